// The shared records, built in the program's fixed order before the main
// window exists and released in the reverse order at exit.
#pragma once

struct System_Start_Options;

// App_Strings, System_Info, the first Survey_Data and Inversion_Model, the
// Status, Next and Quit records, Display_Window_Data, the Grid Design Window
// record, Graphics_Settings, Trace_Log, the two statistics window records,
// Export_Settings, the second Survey_Data and Inversion_Model. Failures are
// reported; 0 when every record is whole.
int Build_Shared_Records(const System_Start_Options* options = nullptr);
// The steps of the upper floors that the lower ones call: the data file
// reader's questions, the drawing of the model after each iteration, the
// batch run's XYZ export, the Jacobian steps after a forward model and the
// question a forward model puts while it runs.
// Build_Shared_Records installs them.
void Install_Program_Steps();
// The releases that are not registered for program exit by their records.
void Release_Shared_Records();
