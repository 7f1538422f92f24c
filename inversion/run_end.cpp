// The last two phases that every inversion driver shares: the final steps
// after the iterations and the clean-up (inversion/invert_data_set.h).
#include "forward/forward_model.h"
#include "inversion/buffer_files.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_inversion.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/temperature_data.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/wavelet.h"
#include "lsq/roughness_filter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int Finish_Run(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
               Survey_Data* survey, Lsq3d* lsq, Results_File_Target* results, const char* data_file_name,
               int unattended, Window_Handle window)
{
    // The sequential IP inversion: its result does not change the course of
    // the run (an error has been reported and the closing sections follow),
    // a stop by the user does; the IP blocks written so far are kept.
    // A borehole run has inverted its IP data already (inversion/ip_bore.h).
    if (survey->ip_type > 0 && model->ip_method == 1 && model->use_complex_model == 0 && survey->num_boreholes == 0) {
        (void)Invert_IP_Model(system, gs, model, survey, lsq, unattended, Results_Write_Path(results), window);
        if (User_Abort_Flag == 1) {
            (void)Put_Results_In_Place(system, results, unattended, window);
            return RUN_STOPPED;
        }
    }
    // The corrected data file is one of the run's files: when it cannot be
    // made (reported), the results are still completed but the run counts as
    // failed where that is counted (a batch entry).
    const int corrected = survey->temperature_count > 0
                              ? Save_Temperature_Corrected_Data(system, model, survey, lsq, data_file_name,
                                                                unattended, window)
                              : 0;
    if (Save_Results(system, model, survey, lsq, Results_Write_Path(results), unattended, window) != 0 ||
        Put_Results_In_Place(system, results, unattended, window) != 0)
        return RUN_FAILED;
    if (corrected != 0)
        model->results_save_failed = 1;
    return RUN_COMPLETED;
}

int End_Run(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, const Run_End_Request* request,
            int unattended, Window_Handle window)
{
    // A results file never put in place leaves the earlier one as it was.
    Abandon_Results_File(request->results);
    Put_Back_Run_Settings(request->saved, model, survey);
    system->Bitmap_Drawing_Flag = 0;
    int outcome = request->outcome;
    if (outcome == RUN_NOT_STARTED && request->results_begun)
        outcome = RUN_FAILED;
    End_Message(system, model, outcome, unattended, window);
    Reset_Buffer_Files(system, model);
    Delete_Forward_Files(model);
    Release_Forward_Model_Data(model);
    if (request->free_filters)
        Free_Filter_Arrays(model);
    Release_Sharp_Boundary(model);
    Free_Wavelet_Buffers(model);
    Release_Lsq3d(request->lsq);
    Hide_Status_Windows();  // clears the Quit and Next flags
    Set_Cursor(CURSOR_ARROW);
    return outcome;
}
