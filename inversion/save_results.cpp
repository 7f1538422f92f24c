// The closing sections of the results file of a completed run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dataset/data_selection.h"
#include "forward/forward_model.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "jacobian/cumulative_sensitivity.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/model_resolution.h"
#include "lsq/normal_equations.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/c_locale_scope.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The volumes of the model cells (cubed unit spacings) that the last
// forward model computed, or null when it kept none.
const float* Cell_Volumes(const Inversion_Model* model)
{
    // An array with room for fewer cells than nmodel_blocks counts as none, because the sections
    // below are handed it together with that cell count. The array stays with the forward model
    // data, so callers do not free it.
    const Forward_Model_Data* fd = model->forward_data;
    if (!fd || !fd->mesh.cell_volume || fd->mesh.max_model_cells < model->nmodel_blocks)
        return nullptr;
    return fd->mesh.cell_volume;
}


// The model resolution of the final model (section 6): into *table, 2 x
// cells floats (resolution, then the point-spread values), or null when it
// is not asked for, not possible or failed (each case told to the user).
void Model_Resolution_Step(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                           const float* volumes, int unattended, Window_Handle window, float** table,
                           float** ip_table)
{
    *table = nullptr;
    // Both outputs are null before the first return, so the caller can test them whichever way the
    // step ends.
    if (ip_table)
        *ip_table = nullptr;
    if (model->model_resolution != 1)
        return;
    // The numerical routines and Tell write into the same lsq->report. Each call of such a routine
    // is therefore followed by Show_Run_Report; without it the messages would wait and come up
    // with a later, unrelated one.
    const Resolution_Reporter reporter{unattended, &lsq->report};
    // Each message is shown where it is found.
    const auto Tell = [&](const char* message, const char* title) {
        Resolution_Message(&reporter, message, title);
        Show_Run_Report(&lsq->report, system, window);
    };
    char text[1400];
    if (model->nparams > system->Max_Resolution_Cells) {
        snprintf(text, sizeof text, "Resolution values not calculated.\nNumber of model parameters %d.\nMaximum allowed is %d.",
                 model->nparams, system->Max_Resolution_Cells);
        Tell(text, "Error Message");
    }
    if (survey->ntime > 1)
        Tell("Resolution values not calculated for time series data.\n"
             "You can calculate for an individual data set.",
             "Error Message");
    // Repeats the two tests instead of returning inside them, so that a time series that also has
    // too many parameters gets both messages.
    if (model->nparams > system->Max_Resolution_Cells || survey->ntime > 1)
        return;
    Show_Status_Message("Calculating model resolution");
    const int64_t cells = model->nmodel_blocks;
    // The larger of the two counts sizes the work array: 1200 parameters on 1000 cells give n =
    // 1200, so values has 1201 floats, while spread, used per cell, has 1001.
    const int64_t n = model->nparams > cells ? model->nparams : cells;
    float* values = nullptr;
    float* spread = nullptr;
    if (cells <= 0 || Alloc_Array(&values, n + 1) != 0 || Alloc_Array(&spread, cells + 1) != 0) {
        // Only values can hold memory here: spread is the last allocation tried, so it has either
        // failed or not been reached.
        Free_Array(&values);
        Tell("Insufficient memory for model resolution calculations!", "Error Message");
        return;
    }
    int psf = model->point_spread == 1 ? 1 : 0;
    // Starts as a failure, so that a refused filter file, which runs no calculation, leaves *table
    // null.
    int rc = 1;
    // Approximate values do not use the saved Hessian: usable is forced to -1 without looking at
    // the files. The message about unfit files therefore tests approximate_resolution too, and
    // appears just when Hessian_Files_Usable itself returned -1.
    const int usable = model->approximate_resolution ? -1 : Hessian_Files_Usable(model, 0, n);
    if (usable == 1) {
        Show_Status_Message("Calculating model resolution with saved Hessian");
        rc = Model_Quorv_Files_Dbl_Sgl(model, 0, psf, volumes, &reporter, values, spread);
        Show_Run_Report(&lsq->report, system, window);
    } else {
        if (usable == -1 && !model->approximate_resolution) {
            snprintf(text, sizeof text,
                     "The saved Hessian files do not hold the matrices of\n%lld model parameters.\n"
                     "The resolution is calculated from the Jacobian.",
                     static_cast<long long>(n));
            Tell(text, "Model Resolution Calculation Message");
        }
        Show_Status_Message("Calculating model resolution with reconstructed Hessian");
        // The resistivity filter that the run's non-robust builds copied
        // aside (IP filter builds overwrite space_filter_file.bin).
        const char* filter_path = model->flatfil_res_name;
        // The smaller capacity is passed on, so that a number of entries within it fits the column
        // array and the value array alike: capacities of 5000 and 4000 give 4000.
        const int64_t entries = model->filter_entry_capacity < model->filter_value_capacity
                                    ? model->filter_entry_capacity
                                    : model->filter_value_capacity;
        // A missing filter array gives -1, which differs from nparams and so ends in the error
        // message below without a read.
        const int v = model->filter_row_starts && model->filter_columns && model->filter_values
                          ? Read_Space_Filter_File(filter_path, model->filter_row_starts, model->filter_columns,
                                                   model->filter_values, model->filter_row_capacity, entries,
                                                   &lsq->report)
                          : -1;
        Show_Run_Report(&lsq->report, system, window);
        if (v != model->nparams) {
            // Without the run's filter the values would be those of another
            // matrix: no section.
            if (v >= 0 || v == -2 || v == -3) {
                snprintf(text, sizeof text,
                         "Error in reading space filter file\n%s\nNumber of model parameters in file is %d.\n"
                         "Actual number should be %d.\n",
                         filter_path, v, model->nparams);
            } else {
                snprintf(text, sizeof text,
                         "Error in reading space filter file\n%s\nThe model resolution is not calculated.",
                         filter_path);
            }
            Tell(text, "Model Resolution Error Message");
        } else {
            // The approximate route delivers no point-spread values; with psf at 0 the copy below
            // fills the second half of the table with zeros instead of reading spread.
            if (model->approximate_resolution == 1)
                psf = 0;
            // The filter read above comes from the non-robust builds, so both robust options are
            // off during the calculation. They are put back whether it succeeds or not, since
            // Save_Results still passes the model to the settings section and robust_data to the
            // iteration summary. A return added in between would leave the run's settings changed.
            const int32_t robust_data = model->robust_data, robust_model = model->robust_model;
            model->robust_data = 0;
            model->robust_model = 0;
            Resolution_Request request;
            request.limit_references = lsq->rt_start;
            request.fixed_region_weights = lsq->param_weights;
            request.model_vector = lsq->rt;
            request.damp = lsq->fmarq_min;
            request.psf = psf;
            request.volumes = volumes;
            request.resolution = values;
            request.spread = spread;
            rc = Calculate_Model_Resolution(survey, model, &reporter, &request);
            Show_Run_Report(&lsq->report, system, window);
            model->robust_data = robust_data;
            model->robust_model = robust_model;
        }
    }
    if (rc == 0) {
        float* out = nullptr;
        if (Alloc_Array(&out, 2 * cells + 1) == 0) {
            for (int64_t c = 0; c < cells; ++c) {
                out[c] = values[c];
                // The table is two runs of cells values: with 500 cells, cell 0 has its resolution
                // in out[0] and its point-spread value in out[500].
                out[cells + c] = psf ? spread[c] : 0.0f;
            }
            *table = out;
        }
    }
    // A calculation that succeeded but left no table can only mean that the allocation of out
    // failed.
    if (rc == 0 && !*table)
        Tell("Insufficient memory for model resolution calculations!", "Error Message");
    // The IP model's resolution from the IP Hessians that the IP
    // least-squares steps saved (the saved-Hessian route only).
    if (*table && ip_table && usable == 1 && survey->ip_type > 0 && Hessian_Files_Usable(model, 1, n) == 1) {
        Show_Status_Message("Calculating model resolution for IP");
        // Writes over values and spread, which the resistivity part no longer needs because its
        // figures are already copied into *table. A failure here costs only the IP table.
        const int ip_rc = Model_Quorv_Files_Dbl_Sgl(model, 1, psf, volumes, &reporter, values, spread);
        Show_Run_Report(&lsq->report, system, window);
        float* out = nullptr;
        if (ip_rc != 0)
            Tell("Error in calculating model resolution for IP\n", "Model Resolution Calculation Message");
        else if (Alloc_Array(&out, 2 * cells + 1) == 0) {
            for (int64_t c = 0; c < cells; ++c) {
                out[c] = values[c];
                out[cells + c] = psf ? spread[c] : 0.0f;
            }
            *ip_table = out;
        }
    }
    Free_Array(&values);
    Free_Array(&spread);
}

}  // namespace

// Appends the closing sections in a fixed order to the file that holds the iterations. The
// sensitivities are worked out before the file is opened, the resolution while it is open. It must
// run before End_Run, which releases the forward model data and lsq and resets the buffer files
// read here. It returns 0 when everything was written, and 1 after telling the user that the file
// could not be opened or written.
int Save_Results(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                 const char* results_file_name, int unattended, Window_Handle window)
{
    C_Locale_Scope locale;
    // Set back first, because the number of Jacobian rows to sum is derived from it below.
    survey->num_data = lsq->run_data_count;
    Show_Status_Progress("End Inversion", 0.0f);

    // Cell sensitivities of the last Jacobian (section 4), per unit volume
    // with the volumes of the cells on the mesh.
    float* sensitivity = nullptr;
    const float* volumes = Cell_Volumes(model);
    // Time-lapse data: the sensitivities of the first series, whose block
    // of the time-lapse file becomes the run's Jacobian file.
    // IP data in the resistivity inversion: the Jacobian has the IP rows
    // after the resistivity rows.
    int64_t sensitivity_data = survey->num_data * (lsq->data_factor > 1 ? lsq->data_factor : 1);
    // Stays true for a single data set, which needs no copy.
    bool jacobian_ready = true;
    if (survey->ntime >= 2 && lsq->nitcount > 0 && volumes) {
        // The copied block replaces what this Jacobian file held. The resolution step does not
        // miss the old content, as it returns early for time series.
        const int slot = model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot;
        jacobian_ready = Copy_Jacobian_File_Block(survey, model, 0, model->nparams, model->buffer_file_names[slot],
                                                  model->buffer_file_names[Time_Jacobian_File_Slot],
                                                  &lsq->report) == 0;
        Show_Run_Report(&lsq->report, system, window);
        // Replaces the row count worked out above to match the copied block: series of 200, 210
        // and 190 data give 200 rows.
        sensitivity_data = survey->series_data_count ? survey->series_data_count[0] : survey->num_data;
    }
    // If no iteration was made, the volumes are missing or the copy failed, sensitivity stays null
    // and its section is left out; the run does not fail for it.
    if (lsq->nitcount > 0 && volumes && jacobian_ready) {
        Show_Status_Message("Saving sensitivity information");
        const int64_t P = model->nparams;
        Sensitivity_Summary summary;
        const bool summed = Alloc_Array(&sensitivity, 2 * P + 1) == 0 &&
                            Calculate_Sensitivity_From_Jacobian(model, sensitivity_data, P, 0.0f, lsq->rms,
                                                                sensitivity, &summary, &lsq->report) == 0;
        // Shown before the outcome is tested, so that the messages of a failed calculation reach
        // the user too.
        Show_Run_Report(&lsq->report, system, window);
        if (summed && summary.ready == 1) {
            lsq->skip_sensitivity_section = 0;
            model->average_sensitivity = summary.mean;
        }
    }

    // A closing part that cannot be written whole is cut off again, so that
    // the file still ends with its last iteration, as after a stopped run.
    struct stat before {};
    const bool known_length = stat(results_file_name, &before) == 0 && S_ISREG(before.st_mode);
    FILE* f = std::fopen(results_file_name, "a");
    if (!f) {
        // Copied at once, since the calls that follow may change errno.
        const int error_number = errno;
        Free_Array(&sensitivity);
        char text[1400];
        snprintf(text, sizeof text,
                 "The closing sections could not be written:\nthe results file\n%s\ncannot be opened.\n%s.",
                 results_file_name, std::strerror(error_number));
        Report_Run_Message(system, unattended, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION,
                           "The results file cannot be opened.", "Its closing sections",
                           std::strerror(error_number), window);
        return 1;
    }
    // Collects the failures of all sections. A failed section does not stop the later ones, except
    // the resolution step and the offer to save trimmed data, which are skipped once bad is set.
    int bad = 0;
    bad |= Print_Topography_Removal(survey, f);
    if (model->topo_modelling == 2)
        bad |= Print_Distorted_Topography(survey, model->topo_damping_factor, model->nmodel_blocks,
                                          system->Coord_Topo_Path, f);
    if (survey->topo_type != 0 && survey->grid_type != 2 && model->topo_refined == 1)
        bad |= Print_Finer_Topography(survey, static_cast<int>(model->topo_refine_factor), survey->topo_nodes, f);
    bad |= std::fflush(f) != 0;
    if (lsq->skip_sensitivity_section == 0 && sensitivity)
        bad |= Print_Sensitivity_Section(survey, model->nmodel_blocks, sensitivity, volumes,
                                         model->sensitivity_normalised, f);
    Free_Array(&sensitivity);

    // Has to come before the resolution step, which takes fmarq_min as its damping.
    lsq->fmarq_initial = lsq->fmarq_initial_saved;
    lsq->fmarq_min = lsq->fmarq_min_saved;
    // The reference is kept as a mean of natural logarithms, so exp gives a geometric mean: cells
    // of 10 and 1000 have a mean logarithm of about 4.605, which becomes 100.
    if (model->use_reference_model > 0)
        bad |= Print_Reference_Model_Section(static_cast<float>(std::exp(model->reference_log_mean)),
                                             survey->ip_type > 0 && model->reference_model_in_use > 0
                                                 ? model->reference_ip
                                                 : -1.0f,
                                             f);
    // Brings out a write error before the resolution is calculated; its table would only be cut
    // off again.
    bad |= std::fflush(f) != 0;

    float* resolution = nullptr;
    float* ip_resolution = nullptr;
    if (!bad)
        Model_Resolution_Step(system, model, survey, lsq, volumes, unattended, window, &resolution, &ip_resolution);
    if (resolution) {
        // Follows the rule of the resolution step: approximate values come with zeros in the
        // point-spread half, which must not be presented as results.
        const int psf = model->point_spread == 1 && model->approximate_resolution != 1;
        bad |= Print_Resolution_Table(model->nmodel_blocks, resolution, ip_resolution, volumes,
                                      model->min_cell_volume, psf, model->approximate_resolution == 1, f);
        bad |= std::fflush(f) != 0;
        Free_Array(&resolution);
    }
    Free_Array(&ip_resolution);

    Show_Status_Progress("Saving inversion parameters", 0.0f);
    // Put back before the settings are printed, so that they show the choice and not the value
    // settled for the memory of the machine.
    model->data_compression = model->data_compression_choice;
    bad |= Print_Settings_Section(model, survey, f);
    bad |= Print_Error_Distribution(survey, model, lsq->calc_app_res, survey->ip_type > 0 ? lsq->ipm : nullptr,
                                    lsq->remote_factors, lsq->data_weights, f);
    bad |= std::fflush(f) != 0;

    // Iteration k (from 1) took time_history[k - 1] seconds and ended with
    // the misfit rms_history[k].
    survey->ip_type = survey->ip_type_saved;
    int iterations = lsq->history_offset;
    if (iterations > lsq->nitcount)
        iterations = lsq->nitcount;
    // The misfit of iteration k is at index k, so the last usable iteration is one below the
    // history size: a size of 50 allows 49.
    if (iterations > Lsq3d_History_Size - 1)
        iterations = Lsq3d_History_Size - 1;
    if (iterations < 0)
        iterations = 0;
    // The sequential IP iterations follow the resistivity ones; IP inverted
    // with the resistivity carries a second misfit on every line.
    const bool ip = survey->ip_type > 0;
    const bool sequential_ip = ip && model->ip_method == 1 && model->use_complex_model != 1;
    int ip_first = 0;
    if (sequential_ip && lsq->last_iteration > 0) {
        // Five resistivity iterations and a last_iteration of 3 give ip_first 6 and 8 lines in
        // all.
        ip_first = iterations + 1;
        iterations += lsq->last_iteration;
        if (iterations > Lsq3d_History_Size - 1)
            iterations = Lsq3d_History_Size - 1;
    }
    // Adding 1 to the misfit histories lines them up with the times, so that index 0 of each
    // belongs to iteration 1. Sequential IP passes no second misfit; ip_first marks where its
    // lines begin.
    bad |= Print_Iteration_Summary(iterations, lsq->time_history, lsq->rms_history + 1,
                                   ip && !sequential_ip ? lsq->rms_ip_history + 1 : nullptr,
                                   model->robust_data != 0, ip_first, f);
    bad |= Print_System_Section(system, static_cast<int>(model->use_fem), model->lx, model->ly, model->lz, f);
    if (model->electrodes_move == 1 && survey->elec_pos && survey->elec_pos_saved1)
        bad |= Print_Electrode_Shifts(survey, survey->elec_pos_saved1, survey->elec_pos, f);

    // Data removed for negative calculated values: the user may keep a copy
    // of the data set without them.
    if (!bad && model->remove_negative_calc == 1 && model->silent_run == 0 && unattended == 0 &&
        survey->data_kept) {
        Offer_Save_Trimmed_Data(survey, window);
        // Taken before Save_Trimmed_Data is handed the survey, so the number printed does not
        // depend on what that call leaves in trim_count. It is printed even when trim_mode is 0
        // and nothing is saved.
        const int removed = survey->trim_count;
        if (survey->trim_mode != 0)
            Save_Trimmed_Data(system, survey, window);
        bad |= Print_Removed_Data_Count(removed, f);
    }
    // Cleared so that an older error number is not reported as the reason. ferror also catches
    // earlier failed writes, for which errno may remain 0; the message then gives no reason.
    errno = 0;
    bad |= std::fflush(f) != 0 || std::ferror(f) != 0;
    int error_number = bad ? errno : 0;
    // Closing can still write buffered data, so its failure counts as well, but it does not
    // replace an error number found earlier.
    if (std::fclose(f) != 0 && !bad) {
        bad = 1;
        error_number = errno;
    }
    if (bad) {
        // Done after fclose, so that no buffered bytes can land behind the cut: a file of 80000
        // bytes that grew to 85000 ends at 80000 again.
        if (known_length)
            (void)truncate(results_file_name, before.st_size);
        system->Show_Last_Results = 0;
        char text[1400];
        snprintf(text, sizeof text, "Error in writing the closing sections of the results file\n%s.\n%s",
                 results_file_name, error_number != 0 ? std::strerror(error_number) : "");
        Report_Run_Message(system, unattended, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION,
                           "Error in writing the closing sections", "of the results file.",
                           error_number != 0 ? std::strerror(error_number) : nullptr, window);
        // On 1, Finish_Run does not go on to Put_Results_In_Place and returns RUN_FAILED.
        return 1;
    }
    system->Show_Last_Results = 1;
    double total = 0;
    // Includes the sequential IP iterations; the limit applied above keeps the index inside the
    // history.
    for (int i = 0; i < iterations; ++i)
        total += lsq->time_history[i];
    if (system->Show_Messages_Flag == 1) {
        char text[96];
        snprintf(text, sizeof text, "Time taken was %.1f seconds.", total);
        Show_Status_Progress(text, 0.0f);
    }
    return 0;
}
