/*
 * Sets up the program's global records and connects the calls from lower modules to upper ones,
 * then tears down part of that set at exit. Every build step runs even after one has failed, so a
 * single start can report several allocation failures, and the results are merged into one status.
 * The order matters: the system record is filled before the trace log, which is given its address.
 */
#include "app/startup.h"
#include "dataset/data_selection.h"
#include "export/batch_export.h"
#include "inversion/run_report.h"
#include "jacobian/forward_jacobian_call.h"
#include "plot/iteration_display.h"
#include "settings/data_read_dialogs.h"
#include "settings/settings_dialogs.h"

#include "shell/alloc.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Takes the initialiser as a pointer because each of the two survey records has its own; failure
// is read only after a nonzero result.
int Init_Survey(int (*init)(Survey_Alloc_Failure*))
{
    Survey_Alloc_Failure failure;
    if (init(&failure) == 0)
        return 0;
    Report_Allocation_Failure(failure.what ? failure.what : "the survey data record", failure.bytes);
    return 1;
}

int Init_Model(Inversion_Model* model)
{
    // This call returns no status, so the members are tested afterwards to detect a failed
    // allocation.
    Init_Inversion_Model_Record(model);
    if (Inversion_Model_Members_Ready(model))
        return 0;
    Report_Allocation_Failure("the inversion model record", Inversion_Model_Member_Bytes());
    return 1;
}

}  // namespace

int Build_Shared_Records(const System_Start_Options* options)
{
    int rc = Init_Program_Strings();
    rc |= Init_System_Record(&System_Info, options);
    rc |= Init_Survey(Init_Survey_Data_1);
    rc |= Init_Model(&Inversion_Model_1);
    Init_Status_Window_Record(&Status_Window_Data);
    Init_Next_Window_Record(&Next_Window_Data);
    Init_Quit_Window_Record(&Quit_Window_Data);
    Init_Display_Window_Record(&Display_Window_Data);
    Init_Grid_Design_Window_Record(&Grid_Design_Window_Data);
    rc |= Init_Graphics_Objects(&Graphics_Settings);
    Init_Trace_Record(&Trace_Log, &System_Info);
    Init_Res_Display_Window_Record(&Res_Display_Window_Data);
    Init_Statistics_Window_Record(&Statistics_Window_Data);
    Init_Batch_Record(&Export_Settings);
    rc |= Init_Survey(Init_Survey_Data_2);
    rc |= Init_Model(&Inversion_Model_2);
    // The dialogs that the data checks and the run open.
    Install_Run_Dialogs();
    Install_Program_Steps();
    // Steps may return different nonzero codes; 1 | 2 gives 3, which is returned as 1.
    return rc ? 1 : 0;
}

// Needs no built records: Start_Inversion_Bench calls it alone, which leaves out
// Install_Run_Dialogs.
void Install_Program_Steps()
{
    Install_Data_Read_Questions();
    Install_Iteration_Drawing();
    Install_Batch_XYZ_Export();
    Install_Jacobian_Steps();
    Install_Forward_Questions();
}

void Release_Shared_Records()
{
    // Survey and model arrays are not freed here; Release_Bench_Records frees them before calling
    // this.
    Release_Batch_Record(&Export_Settings);
    Release_Graphics_Objects(&Graphics_Settings);
    Release_System_Record(&System_Info);
    Release_Program_Strings();
}
