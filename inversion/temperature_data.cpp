// The temperature-corrected data file (see temperature_data.h).
#include "inversion/temperature_data.h"

#include <cstdio>
#include <cstring>

#include "dataset/temperature.h"
#include "datafile/write_data_file.h"
#include "forward/forward_model.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// Corrects the final resistivities of a run for temperature, computes the response of the
// corrected model and writes the measured data scaled by the change in response.
// Save_Temperature_Corrected_Data drives the work, taking the path from Temperature_Data_File_Name
// and the depth of each cell from Block_Depth_For_Temperature. The scaled values reach the writer
// through survey->app_res itself, so the measured values are copied out first and copied back
// last. lsq->rt and lsq->calc_app_res must belong to the same final model, because the scaling
// compares the new response with calc_app_res.
float Block_Depth_For_Temperature(const Inversion_Model* model, int64_t cell)
{
    // A model without corner depths, or a cell number below 1, counts as depth 0 instead of being
    // read out of range.
    if (!model->block_corner_z || cell < 1)
        return 0.0f;
    // The corners lie eight to a cell, so cell 3 reads entries 16 to 23. The sum is kept in double
    // and rounded once, on return.
    double sum = 0;
    for (int q = 0; q < 8; ++q)
        sum += model->block_corner_z[8 * (cell - 1) + q];
    return static_cast<float>(0.125 * sum);
}

int Temperature_Data_File_Name(const char* data_file, char* out, size_t capacity)
{
    return Replace_Last_Extension(out, capacity, data_file, "_tc.dat");
}

int Save_Temperature_Corrected_Data(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                                    Lsq3d* lsq, const char* data_file, int unattended, Window_Handle window)
{
    if (survey->temperature_count <= 0)
        return 0;
    char path[1100];
    if (!data_file || data_file[0] == '\0' || Temperature_Data_File_Name(data_file, path, sizeof path) != 0) {
        Report_Run_Message(system, unattended, "The temperature-corrected data file cannot be named.",
                           "Error Message", BOX_OK | BOX_ICON_EXCLAMATION, "The temperature-corrected data",
                           "file cannot be named.", "", window);
        return 1;
    }
    Show_Status_Message("Temperature corrected data");
    const int series = survey->ntime > 1 ? survey->ntime : 1;
    const int64_t cells = model->nmodel_blocks;
    // The length of each array that holds one value per datum: the count over the series for
    // time-lapse data when it is set, otherwise num_data.
    const int64_t total = survey->ntime > 1 && survey->num_data_total > 0 ? survey->num_data_total : survey->num_data;
    // The cell values of every series, series after series (rt's layout).
    const int64_t model_values = static_cast<int64_t>(series) * cells;
    float* corrected = nullptr;
    float* calculated = nullptr;
    float* misfit = nullptr;
    float* measured = nullptr;
    char* flags = nullptr;
    float* ip_values = nullptr;
    const bool ip = survey->ip_type > 0;
    if (Alloc_Array(&corrected, model_values + 1) != 0 ||
        Alloc_Array(&calculated, total + 1) != 0 || Alloc_Array(&misfit, total + 1) != 0 ||
        Alloc_Array(&measured, total + 1) != 0 || Alloc_Array(&flags, total + 1) != 0 ||
        (ip && Alloc_Array(&ip_values, total + 1) != 0)) {
        // ip_values is not freed here because it is the last to be allocated: whenever this branch
        // is entered, it holds nothing.
        Free_Array(&corrected);
        Free_Array(&calculated);
        Free_Array(&misfit);
        Free_Array(&measured);
        Free_Array(&flags);
        // The 17 bytes per datum are four float arrays (calculated, misfit, measured, ip_values)
        // and one flag byte.
        Report_Allocation_Failure("the temperature-corrected data", static_cast<size_t>(total) * 17);
        return 1;
    }
    std::memcpy(measured, survey->app_res, sizeof(float) * static_cast<size_t>(total));
    std::memcpy(corrected, lsq->rt, sizeof(float) * static_cast<size_t>(model_values));
    for (int s = 0; s < series; ++s)
        for (int64_t k = 1; k <= cells; ++k) {
            // k counts from 1 but the arrays from 0: with 500 cells, cell 1 of series s = 1 is
            // entry 500. The temperature routine is given the series counted from 1, hence s + 1.
            float* v = corrected + s * cells + (k - 1);
            *v = Temperature_Corrected_Resistivity(survey, Block_Depth_For_Temperature(model, k), *v, s + 1);
        }
    // Starting from the values of the run gives any entry the forward model leaves unwritten a
    // ratio of 1, so its datum would keep the measured value.
    std::memcpy(calculated, lsq->calc_app_res, sizeof(float) * static_cast<size_t>(total));

    // The forward model of the corrected model, without the Jacobian; the
    // run's misfits are left alone.
    int rc = 0;
    float rms = lsq->rms;
    Forward_Model_Request request;
    request.weights = lsq->data_weights;
    request.misfit_norm = lsq->dataconstr;
    request.jacobian_path = model->buffer_file_names[Jacobian_File_Slot];
    request.model_res = corrected;
    request.calc = calculated;
    request.obs = survey->app_res;
    request.data_errors = lsq->error_vector;
    request.ndata = survey->num_data;
    request.rms = &rms;
    request.misfit = misfit;
    request.eps = model->data_cutoff;
    request.window = window;
    if (survey->ntime >= 2) {
        for (int s = 0; s < series && rc == 0; ++s) {
            // The corrected model of series s.
            Forward_Model_Request part = request;
            part.model_res = corrected + s * cells;
            rc = Forward_Model_Time_Lapse(system, survey, model, s, &part);
            Show_Run_Report(Forward_Model_Report(model), system, window);
        }
        if (model->forward_data)
            model->forward_data->time_series_index = 0;
        // Data absent from their series keep their measured values.
        if (rc == 0 && model->all_data_present != 1 && survey->data_valid)
            for (int64_t i = 0; i < total; ++i)
                if (survey->data_valid[i] == 0)
                    lsq->calc_app_res[i] = calculated[i] = survey->app_res[i];
    } else {
        rc = Forward_Model_Resistivity(system, survey, model, &request);
        Show_Run_Report(Forward_Model_Report(model), system, window);
    }
    if (rc == 0) {
        for (int64_t i = 0; i < total; ++i) {
            const float final_value = lsq->calc_app_res[i];
            // A measured 100 with 90 calculated from the corrected model and 120 from the final
            // one becomes 100 * 90 / 120 = 75. Where the final value is 0 there is no ratio, and
            // the measured value stays.
            if (final_value != 0)
                survey->app_res[i] = static_cast<float>(static_cast<double>(measured[i]) * calculated[i] / final_value);
            flags[i] = 1;
            // This follows the scaling because the conversion is given the resistivity just
            // corrected, not the measured one.
            if (ip)
                ip_values[i] = IP_Value_From_Chargeability(survey->ip_value[i], survey->app_res[i], survey->ip_type,
                                                           survey->ip_param1, survey->ip_param2);
        }
        if (Write_Data_File(survey, 1, flags, ip_values, path) != 0)
            rc = 1;  // the writer has said why
    } else if (unattended == 0) {
        Error_Beep();
        Message_Box("Error 1 in forward model", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    // Reached whether or not the forward model or the writer failed, so the survey leaves with its
    // measured values on each path past the allocations.
    std::memcpy(survey->app_res, measured, sizeof(float) * static_cast<size_t>(total));
    // A failed forward model asks the run to end its iterations; the run has
    // ended them already and goes on to its closing sections.
    Next_Step_Flag = 0;
    Free_Array(&corrected);
    Free_Array(&calculated);
    Free_Array(&misfit);
    Free_Array(&measured);
    Free_Array(&flags);
    Free_Array(&ip_values);
    return rc;
}
