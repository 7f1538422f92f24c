// The forward model of a borehole run over its time series, and the range
// check of its calculated values (borehole/borehole_forward.h).
#include "borehole/borehole_forward.h"

#include <cstdio>

#include "forward/forward_bore.h"
#include "inversion/iteration_steps.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/normal_equations.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_report.h"
#include "forward/forward_model.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

void Error_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

// Returns 0 when the check is skipped or all n values pass, and 1 when the range check fails,
// whether or not the listing could be written. A non-zero silent holds back just the box with the
// range message; the listing is still made.
int checkresis(const Survey_Data* survey, const char* path, char* text, size_t text_size, int silent, int skip,
               const float* calc, int n, Window_Handle window)
{
    (void)window;
    if (skip != 0)
        return 0;
    Show_Status_Message("checkresis");
    if (Check_Apparent_Resistivity_Range(n, calc, text, text_size) == 0) {
        Show_Status_Message("end checkresis");
        return 0;
    }
    if (silent == 0)
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    FILE* f = Open_Buffer_File(path, "wb");
    // Follows the file through opening, writing and closing, so that a failure at any of these
    // steps ends in the same message below.
    bool written = f != nullptr;
    if (f) {
        written = fputs(" No.  xc1   yc1   xp1   yp1  rm\n", f) >= 0;
        // At least 1, since the remainder below would otherwise divide by zero.
        const int per_series = survey->num_data > 0 ? survey->num_data : 1;
        for (int i = 0; i < n && written; ++i) {
            // With 100 data per series, i = 250 takes its electrodes from d = 50, while the
            // measured and calculated values are still taken at 250.
            const int d = i % per_series;  // series share the electrodes of the first
            const float c = calc[i];
            written = fprintf(f, "%5d %8.2f %8.2f %8.2f %8.2f %8.3f %8.3f%s\n", i, survey->c1_x[d], survey->c1_y[d],
                              survey->p1_x[d], survey->p1_y[d], survey->app_res[i], c,
                              c <= 1e-6f || c >= 1e8f ? "****" : "") > 0;
        }
        // Buffered output may reach the disk only on closing, so a full disk can show up first
        // here.
        if (fclose(f) != 0)
            written = false;
    }
    if (!written) {
        char message[1200];
        snprintf(message, sizeof message, "The check listing\n%s\ncould not be written.", path);
        Error_Box(message);
    }
    Show_Status_Message("end checkresis");
    return 1;
}

// Fills lsq->calc_app_res and the misfit by one of two routes: a loop over the time series, or a
// single call when there is one series. Returns 0 on success and non-zero when modelling, merging
// or the range check fails.
int Bore_Forward_Model_Call(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                            Window_Handle window)
{
    // An ntime of 0 or 1 counts as a single data set.
    const int ntime = survey->ntime > 1 ? survey->ntime : 1;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Bore_Forward_Model_Call ntime %d\n", ntime);
    const int unattended = model->unattended_runs != 0 ? 1 : 0;
    int rc = 0;
    // The fields set here hold for the whole run; the time-series loop changes just first, series
    // and model_res.
    Bore_Forward_Request q;
    q.si = si;
    q.survey = survey;
    q.model = model;
    q.weights = lsq->data_weights;
    q.data_errors = lsq->error_vector;
    q.dataconstr = lsq->dataconstr;
    q.jacobian_path = model->buffer_file_names[Jacobian_File_Slot];
    q.jacobian_wanted = lsq->save_jacobian == 1 ? 1 : 0;
    q.obs = survey->app_res;
    q.calc = lsq->calc_app_res;
    q.residual = lsq->residuals;
    q.data_cutoff = model->data_cutoff;
    q.ndata = survey->num_data;
    q.window = window;
    if (ntime > 1) {
        for (int i = 0; i < ntime; ++i) {
            // With 200 data per series, i = 2 gives first = 400 and series = 3, and the model
            // values start 2 * nparams into lsq->rt. The cast makes that product 64-bit.
            q.first = i * survey->num_data;
            q.series = i + 1;
            q.model_res = lsq->rt + static_cast<int64_t>(i) * model->nparams;
            rc = Calresishbor(&q);
            // Shown before rc is tested, so the report of a failed series appears too.
            Show_Run_Report(Forward_Model_Report(model), si, window);
            if (rc != 0) {
                char text[160];
                snprintf(text, sizeof text, "Error in calculating initial Jacobian\nnumerically for time series %d",
                         i);
                Error_Box(text);
                break;
            }
            // The series' Jacobian (model order for the standard method,
            // the row file of the incomplete one) joins those of the
            // earlier series in the time-lapse Jacobian; after the last
            // series the merged file takes the place of the series' file.
            if (q.jacobian_wanted == 1) {
                const char* series_path =
                    model->buffer_file_names[model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot];
                // Has to run before the next pass, because the request gives the same
                // jacobian_path to each series.
                rc = Merge_Jacobian_Files(survey, model, i, model->nparams, series_path,
                                          model->buffer_file_names[Time_Jacobian_File_Slot], series_path,
                                          &lsq->report);
                Show_Run_Report(&lsq->report, si, window);
                if (rc != 0) {
                    char text[160];
                    snprintf(text, sizeof text, "Error in saving initial Jacobian\nfor time series %d", i);
                    Error_Box(text);
                    break;
                }
            }
        }
    } else if (survey->ip_type > 0 && model->use_complex_model == 1) {
        // IP data with the complex resistivity model are not modelled here.
        return 0;
    } else {
        // A single data set takes its misfit straight from the request; for several series it is
        // calculated further down, once all are modelled.
        q.model_res = lsq->rt;
        rc = Calresishbor_res(&q);
        Show_Run_Report(Forward_Model_Report(model), si, window);
        lsq->rms = q.rms;
    }
    const int total = survey->num_data * ntime;
    // The range check is made only when ohminv is 0 and covers the values of all series together,
    // for example 3 * 200 = 600. A failed check returns before rmslog_res is updated.
    if (rc == 0 && model->ohminv == 0) {
        char path[1100];
        char text[512];
        snprintf(path, sizeof path, "%schkres2.txt", si->Buffer_Folder);
        if (checkresis(survey, path, text, sizeof text, unattended, 0, lsq->calc_app_res, total, window) != 0)
            return 1;
    }
    // One misfit over all series, which needs calc_app_res filled by every pass of the loop.
    if (rc == 0 && ntime > 1) {
        lsq->rms = Calculate_RMS_Resistivity(survey, lsq->error_vector, model->all_data_present, ntime,
                                             survey->data_valid, total, static_cast<int>(model->ohminv),
                                             static_cast<float>(lsq->dataconstr), lsq->calc_app_res, survey->app_res,
                                             lsq->data_weights, lsq->residuals);
    }
    // Copied on success only, so a failed run leaves the earlier value in place.
    if (rc == 0)
        lsq->rmslog_res = lsq->rms;
    // Follows the more specific box of a failed series, and is held back in unattended runs.
    if (rc != 0 && unattended == 0)
        Message_Box("Error in borehole forward\nmodeling routine!", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return rc;
}
