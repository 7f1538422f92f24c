// The new model of an iteration and its line search.
//
// The update dm of the least-squares step changes the logarithm of every
// cell's resistivity: the model at step length s is rtold x exp(s dm). The
// full step is tried first; when the line search is on, or the full step made
// the fit worse, one trial step follows and the final step is taken from the
// misfits at 0, 1 and the trial step.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_parameters.h"
#include "forward/forward_model.h"
#include "inversion/ip_inversion.h"
#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

int64_t Series(const Survey_Data* survey) { return survey->ntime > 0 ? survey->ntime : 1; }

// The update holds electrode shifts after the cells of every series: inside
// nparams for one data set, shared by all series after them otherwise.
bool Shifts_In_Update(const Inversion_Model* model, const Survey_Data* survey)
{
    const int64_t shifts = 3 * static_cast<int64_t>(model->movable_electrodes);
    if (model->electrodes_move < 1 || shifts < 1)
        return false;
    return Shared_Series_Shift_Count(model, survey) > 0 || model->nparams >= model->nmodel_blocks + shifts;
}

// Values of the update: the parameters of every series and the shared shifts.
int64_t Update_Length(const Inversion_Model* model, const Survey_Data* survey)
{
    return Series(survey) * model->nparams + Shared_Series_Shift_Count(model, survey);
}

int Forward_At(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, int norm,
               int final_step, Window_Handle window)
{
    lsq->dataconstr = norm;
    lsq->final_step = final_step;
    lsq->save_jacobian = final_step;
    // The step's final model is a trial until Update_Model_Forward_Jacobian
    // keeps it.
    lsq->trial_jacobian = final_step;
    const int rc = LS_Forward_Model_Call(system, model, survey, lsq, window);
    lsq->trial_jacobian = 0;
    return rc;
}

// True when the last forward model left a calculated apparent resistivity
// out of the valid range (logarithmic data only).
bool Trial_Out_Of_Range(const Inversion_Model* model, const Survey_Data* survey, const Lsq3d* lsq)
{
    if (model->ohminv != 0)
        return false;
    const int64_t n = survey->num_data_total > 0 ? survey->num_data_total : survey->num_data;
    float maximum = 0;
    const float minimum = Data_Range(n, lsq->calc_app_res, &maximum);
    return !(minimum > APP_RES_VALID_MIN && maximum <= APP_RES_VALID_MAX);
}

}  // namespace

void Clamp_Values(int64_t count, float* values, float limit)
{
    for (int64_t i = 0; i < count; ++i) {
        if (std::fabs(values[i]) > limit)
            values[i] = values[i] > 0 ? limit : -limit;
    }
}

void Apply_Model_Step(float step, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq)
{
    const int64_t cells = Series(survey) * model->nmodel_blocks;
    for (int64_t i = 0; i < cells; ++i) {
        lsq->dm_step[i] = step * lsq->dm[i];
        lsq->rt[i] = lsq->rtold[i] * std::exp(lsq->dm_step[i]);
    }
    // The electrode shifts follow the cells; every trial moves the
    // electrodes from their positions at the start of the iteration.
    const int64_t shifts = 3 * static_cast<int64_t>(model->movable_electrodes);
    if (Shifts_In_Update(model, survey)) {
        for (int64_t i = cells; i < cells + shifts; ++i)
            lsq->dm_step[i] = step * lsq->dm[i];
        Update_Electrode_Positions(model, survey, lsq->dm_step + cells);
    }
    // Resistivity and IP in one vector: the changes of the transformed IP
    // parameters follow the cells; every trial moves the IP model from its
    // state at the start of the step, the IP value by the transform.
    if (survey->ip_type > 0 && model->complex_ip_model > 0 && lsq->ip_model && lsq->ip_param &&
        lsq->ip_model_old && lsq->ip_param_old) {
        float* ip_step = lsq->dm_step + cells;
        for (int64_t i = 0; i < cells; ++i)
            ip_step[i] = step * lsq->dm[cells + i];
        std::memcpy(lsq->ip_model, lsq->ip_model_old, sizeof(float) * static_cast<size_t>(cells));
        std::memcpy(lsq->ip_param, lsq->ip_param_old, sizeof(float) * static_cast<size_t>(cells));
        Update_IP_Model(model, Series(survey), lsq->ip_model, lsq->ip_param, ip_step);
    }
}

void Shorten_Model_Step(float factor, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq)
{
    const int64_t params = Update_Length(model, survey);
    const int64_t cells = Series(survey) * model->nmodel_blocks;
    for (int64_t i = 0; i < params; ++i)
        lsq->dm[i] *= factor;
    for (int64_t i = 0; i < cells; ++i)
        lsq->rt[i] = lsq->rtold[i] * std::exp(lsq->dm[i]);
    if (Shifts_In_Update(model, survey))
        Update_Electrode_Positions(model, survey, lsq->dm + cells);
    std::memcpy(lsq->dm_last, lsq->dm, sizeof(float) * static_cast<size_t>(params));
}

int Check_New_Model_Range(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                          int unattended, Window_Handle window)
{
    if (model->ohminv != 0)
        return 0;
    float maximum = 0;
    const float minimum = Data_Range(Series(survey) * model->nmodel_blocks, lsq->rt, &maximum);
    if (minimum > 1e-6f && maximum <= 1e7f)
        return 0;
    lsq->fmarq *= 2.0f;
    lsq->range_flag = 1;
    char text[300];
    snprintf(text, sizeof text,
             "Large range of apparent resistivity values in new model.\n"
             "Minimum and maximum values are %12.4e and %12.4e.",
             minimum, maximum);
    char line2[120];
    snprintf(line2, sizeof line2, "Minimum %.4e, maximum %.4e.", minimum, maximum);
    Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                       "Large range of resistivity values in new model.", line2,
                       "The inversion routine will now stop.", window);
    return 1;
}

float Choose_Line_Search_Step(float rms0, float rms1, float trial, float rms2)
{
    // The misfit still falls at the longer step: go a little beyond it.
    if (rms0 > rms1 && rms1 > rms2)
        return trial + 0.01f;
    const float best_tried = rms2 < rms1 ? trial : 1.0f;
    // Curvature of the parabola y = a s^2 + b s + rms0 through the three
    // points; only an upward-opening parabola has a minimum.
    const double x1 = 1.0, x2 = trial;
    const double a = ((rms1 - rms0) / x1 - (rms2 - rms0) / x2) / (x1 - x2);
    const double scale = std::fabs(rms0) + std::fabs(rms1) + std::fabs(rms2);
    if (!(a > 1e-6 * scale) || !std::isfinite(a))
        return best_tried;
    const float d = Parabola_Minimum(rms0, 1.0f, rms1, trial, rms2);
    if (!std::isfinite(d))
        return best_tried;
    const float upper = (trial > 1.0f ? trial : 1.0f) + 0.01f;
    if (d < -0.1f)
        return -0.1f;
    if (d > upper)
        return upper;
    return d;
}

int First_New_Model(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, Lsq3d* lsq, int unattended, Window_Handle window)
{
    (void)gs;
    model->complex_time_lapse = 0;
    lsq->rms0 = lsq->rms;
    const int64_t params = Update_Length(model, survey);
    // No cell may change by more than max_change_factor in one step.
    Clamp_Values(params, lsq->dm, lsq->max_log_change);
    Apply_Model_Step(1.0f, model, survey, lsq);
    std::memcpy(lsq->dm_last, lsq->dm, sizeof(float) * static_cast<size_t>(params));
    if (Check_New_Model_Range(system, model, survey, lsq, unattended, window) != 0)
        return 1;

    const int norm = lsq->nitcount == 1 ? lsq->dataconstr_first : model->robust_data;
    const int search = model->line_search != 0;
    // The models of the step are trials: one whose calculated values leave
    // the valid range fails as a trial (it is no better than the model at
    // the start) instead of ending the run; the final model's values are
    // judged by the shorter steps that follow (Update_Model_Forward_Jacobian).
    // With the complex IP model the step's end runs no such check: the
    // forward models keep their own.
    const bool complex_ip = survey->ip_type > 0 && model->use_complex_model == 1;
    Forward_Model_Data* fd = complex_ip ? nullptr : Get_Forward_Model_Data(model);
    Show_Run_Report(Forward_Model_Report(model), system, window);
    struct Trial_Flag {
        Forward_Model_Data* fd;
        Trial_Flag(Forward_Model_Data* f) : fd(f) { if (fd) fd->trial_model = 1; }
        ~Trial_Flag() { if (fd) fd->trial_model = 0; }
    } trial_flag(fd);
    int rc = Forward_At(system, model, survey, lsq, norm, search ? 0 : 1, window);
    if (rc != 0)
        return rc;
    const bool full_failed = fd != nullptr && Trial_Out_Of_Range(model, survey, lsq);
    if (full_failed && !(lsq->rms > lsq->rms0))
        lsq->rms = lsq->rms0 + std::fabs(lsq->rms0) + 1.0f;
    lsq->rms1 = lsq->rms;
    if (lsq->rms < lsq->rms0)
        lsq->fmarq *= 0.55f;

    if (search || lsq->rms > lsq->rms0) {
        float trial = 0.5f;
        if (lsq->rms < lsq->rms0) {
            float maximum = 0;
            const float minimum = Data_Range(model->nparams, lsq->dm, &maximum);
            const float g = std::fabs(minimum) > std::fabs(maximum) ? std::fabs(minimum) : std::fabs(maximum);
            trial = g < 2.0f ? 3.0f : (g < 2.5f ? 2.0f : 1.5f);
        }
        Apply_Model_Step(trial, model, survey, lsq);
        rc = Forward_At(system, model, survey, lsq, norm, 0, window);
        if (rc != 0)
            return rc;
        lsq->rms2 = lsq->rms;
        const bool trial_failed = fd != nullptr && Trial_Out_Of_Range(model, survey, lsq);
        // A failed trial gives no misfit to fit a parabola through: the step
        // is the length tried whose model was valid, the trial's own when
        // neither was (the shorter steps that follow then shorten it).
        float d;
        if (trial_failed)
            d = full_failed ? trial : 1.0f;
        else if (full_failed)
            d = trial;
        else
            d = Choose_Line_Search_Step(lsq->rms0, lsq->rms1, trial, lsq->rms2);
        if (Trace_Log.enabled == 1 && (trial_failed || full_failed))
            Trace_Format(&Trace_Log, "Line search trial out of range (full step %d, trial %d)\n",
                         full_failed ? 1 : 0, trial_failed ? 1 : 0);
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Line search rms0 %.6f rms1 %.6f trial %.3f rms2 %.6f step %.4f\n", lsq->rms0,
                         lsq->rms1, trial, lsq->rms2, d);
        Apply_Model_Step(d, model, survey, lsq);
        rc = Forward_At(system, model, survey, lsq, norm, 1, window);
        if (rc != 0)
            return rc;
    }

    char text[128];
    snprintf(text, sizeof text, model->robust_data == 0 ? "Iteration %d  RMS error %6.2f " : "Iteration %d  Abs. error %6.2f ",
             lsq->nitcount, 100.0 * lsq->rmslog_res);
    Show_Status_Progress(text, 0.0f);
    // With the complex resistivity model every iteration refines the IP
    // model of the new resistivity model.
    if (survey->ip_type > 0 && model->use_complex_model == 1) {
        // The resistivity step's model is kept: the IP step reads the IP
        // block of its Jacobian.
        rc = Form_Waiting_Jacobian(system, model, window);
        if (rc != 0)
            return rc;
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Call LS_Refine_IP_Model damping factor value %.5f\n", lsq->fmarq);
        rc = LS_Refine_IP_Model(system, model, survey, lsq, unattended, window);
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "After Call LS_Refine_IP_Model damping factor value %.5f\n", lsq->fmarq);
        return rc;
    }
    return 0;
}
