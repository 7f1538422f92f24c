// Set-up shared by the tests of the survey data file reader and writers
// (tests/datafile) and of the results file (tests/results): the small
// limits of their records, the recorders of boxes and report lines, and
// whole-file text in and out.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "datafile/datafile.h"
#include "platform/reporter.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// The whole file as text ("" when it cannot be read).
inline std::string File_Text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void Write_Text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Boxes recorded and not shown, report lines taken, no waits after the
// reader's notices.
inline void Start_Reader_Test_Recording()
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    Take_Report_Lines();
    Data_Read_Wait_Ms = 0;
}

// The small limits of the reader tests, messages shown in unattended reads,
// no data buffer files.
inline void Set_Reader_Test_Limits(System_Info_Record* si)
{
    si->Max_Data_Points = 2000;
    si->Max_Electrode_Positions = 1500;
    si->Max_Time_Series = 12;
    si->Max_Model_Layers = 40;
    si->Max_Point_Electrodes = 100;
    si->Max_Long_Electrodes = 20;
    si->Max_Boreholes = 20;
    si->Max_Borehole_Electrodes = 400;
    si->Show_Messages_Flag = 1;
    si->Dumpdata_Path[0] = '\0';
    si->Nodesfile_X_Path[0] = '\0';
}

// The sizes of a survey record for those limits.
inline Survey_Limits Reader_Test_Survey_Limits(const System_Info_Record& si)
{
    Survey_Limits limits;
    limits.data_points = si.Max_Data_Points;
    limits.electrode_positions = si.Max_Electrode_Positions;
    limits.time_series = si.Max_Time_Series;
    limits.point_electrodes = 100;
    limits.long_electrodes = 20;
    limits.boreholes = 20;
    limits.borehole_electrodes = 400;
    limits.fixed_regions = 100;
    return limits;
}
