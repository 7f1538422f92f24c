// The closing sections of the results file of a completed run.
#include <cmath>
#include <cstdio>

#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "jacobian/cumulative_sensitivity.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int Save_Results(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                 const char* results_file_name, int unattended, Window_Handle window)
{
    survey->num_data = lsq->run_data_count;
    Show_Status_Progress("End Inversion", 0.0f);

    // Cell sensitivities of the last Jacobian (section 4).
    float* sensitivity = nullptr;
    if (lsq->nitcount > 0) {
        Show_Status_Message("Saving sensitivity information");
        const int64_t P = model->nparams;
        Sensitivity_Summary summary;
        if (Alloc_Array(&sensitivity, 2 * P + 1) == 0 &&
            Calculate_Sensitivity_From_Jacobian(model, survey->num_data, P, 0.0f, lsq->rms, sensitivity,
                                                &summary) == 0 &&
            summary.ready == 1) {
            lsq->skip_sensitivity_section = 0;
            model->average_sensitivity = summary.mean;
        }
    }

    FILE* f = std::fopen(results_file_name, "a");
    if (!f) {
        Free_Array(&sensitivity);
        char text[1200];
        snprintf(text, sizeof text, "The closing sections could not be written:\nthe results file\n%s\ncannot be opened.",
                 results_file_name);
        Report_Run_Message(system, unattended, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION,
                           "The results file cannot be opened.", "Its closing sections", "were not written.", window);
        return 1;
    }
    int bad = 0;
    bad |= Print_Topography_Removal(survey, f);
    if (survey->topo_type != 0 && survey->grid_type != 2 && model->topo_refined == 1)
        bad |= Print_Finer_Topography(survey, static_cast<int>(model->topo_refine_factor), survey->topo_nodes, f);
    std::fflush(f);
    if (lsq->skip_sensitivity_section == 0 && sensitivity)
        bad |= Print_Sensitivity_Section(survey, model->nmodel_blocks, sensitivity, nullptr,
                                         model->sensitivity_normalised, f);
    Free_Array(&sensitivity);

    lsq->fmarq_initial = lsq->fmarq_initial_saved;
    lsq->fmarq_min = lsq->fmarq_min_saved;
    if (model->use_reference_model > 0)
        bad |= Print_Reference_Model_Section(static_cast<float>(std::exp(model->reference_log_mean)), -1.0f, f);
    std::fflush(f);

    Show_Status_Progress("Saving inversion parameters", 0.0f);
    model->data_compression = model->data_compression_choice;
    bad |= Print_Settings_Section(model, survey, f);
    bad |= Print_Error_Distribution(survey, model, lsq->calc_app_res, nullptr, lsq->remote_factors,
                                    lsq->data_weights, f);
    std::fflush(f);

    survey->ip_type = survey->ip_type_saved;
    const int iterations = lsq->history_offset < Lsq3d_History_Size ? lsq->history_offset : Lsq3d_History_Size;
    bad |= Print_Iteration_Summary(iterations, lsq->time_history, lsq->rms_history, nullptr, model->robust_data != 0,
                                   0, f);
    bad |= Print_System_Section(system, static_cast<int>(model->use_fem), model->lx, model->ly, model->lz, f);
    system->Show_Last_Results = 1;
    if (std::fclose(f) != 0)
        bad = 1;
    if (bad) {
        system->Show_Last_Results = 0;
        char text[1200];
        snprintf(text, sizeof text, "Error in writing the closing sections of the results file\n%s.",
                 results_file_name);
        Report_Run_Message(system, unattended, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION,
                           "Error in writing the closing sections", "of the results file.", nullptr, window);
        return 1;
    }
    double total = 0;
    for (int i = 0; i < iterations; ++i)
        total += lsq->time_history[i];
    if (system->Show_Messages_Flag == 1) {
        char text[96];
        snprintf(text, sizeof text, "Time taken was %.1f seconds.", total);
        Show_Status_Progress(text, 0.0f);
    }
    return 0;
}
