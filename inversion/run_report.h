// Showing the messages the numerical routines filled into a report.
#pragma once

#include "platform/window_types.h"
#include "shell/run_report.h"

struct System_Info_Record;

// Shows the messages of report in the order they were filled, each as the
// routine that found it would have: a box through Message_Box (printed to
// standard error when there is no window), the temporary message through the
// three message lines while system->Show_Messages_Flag is 1, the error beep
// before or after as asked. Empties the report. Returns the number of
// messages it held.
int Show_Run_Report(Run_Report* report, System_Info_Record* system, Window_Handle window);

// Installs the question a forward model puts while it runs
// (Installed_Forward_Question, forward/forward_model.h): the messages the
// forward model filled so far, through Show_Run_Report, then the box.
void Install_Forward_Questions();
