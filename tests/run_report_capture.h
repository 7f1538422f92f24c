// For the tests of the numerical routines: the report they fill in, shown
// as the run shows it, so that a test sees the boxes and beeps the user
// would have seen.
#pragma once

#include <vector>

#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "shell/system_info.h"

inline Run_Report Test_Report;

// Empties the report and starts recording the boxes.
inline void Start_Report_Recording()
{
    Clear_Run_Report(&Test_Report);
    Start_Box_Recording();
}

// The boxes shown so far, after the run has shown what the report holds.
inline std::vector<Recorded_Box> Shown_Boxes()
{
    Show_Run_Report(&Test_Report, &System_Info, nullptr);
    return Recorded_Boxes();
}

inline int Shown_Beeps()
{
    Show_Run_Report(&Test_Report, &System_Info, nullptr);
    return Beep_Count();
}
