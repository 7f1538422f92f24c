// The steps of a borehole run that differ from those of a surface run
// (inversion/borehole_steps.h).
#include "inversion/borehole_steps.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "borehole/borehole_forward.h"
#include "dataset/electrode_checks.h"
#include "forward/forward_model.h"
#include "inversion/buffer_files.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_inversion.h"
#include "inversion/iteration_steps.h"
#include "inversion/run_report.h"
#include "jacobian/jacobian_files.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_checks.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Two_Pi_Bore is exactly half of Four_Pi and the two must stay in step. For points on the surface
// 1/r and 1/r' are equal, so rho (1/r + 1/r') / Four_Pi is the same as rho / (Two_Pi_Bore r), and
// the code below mixes both forms.
constexpr double Four_Pi = 12.5663706;
constexpr double Two_Pi_Bore = 6.2831853;

// Distance of two electrodes, and to the image of the second above the
// surface (depths summed), model units.
float Distance(double x1, double y1, double z1, double x2, double y2, double z2)
{
    const double dx = x1 - x2, dy = y1 - y2, dz = z1 - z2;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}
// Mirrors the second point in the plane z = 0. For two points on one vertical line at depths 3 and
// 1 it gives 4 where Distance gives 2; with both at depth 0 the two agree.
float Image_Distance(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return Distance(x1, y1, z1, x2, y2, -z2);
}
float Horizontal(double x1, double y1, double x2, double y2)
{
    return static_cast<float>(std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2)));
}

// 1/r + 1/r' between two points.
double Pair_Term(double x1, double y1, double z1, double x2, double y2, double z2)
{
    // In a half-space of resistivity rho the potential for unit current is rho times this sum over
    // Four_Pi. Two surface points 10 apart give 0.1 + 0.1 = 0.2.
    return 1.0 / Distance(x1, y1, z1, x2, y2, z2) + 1.0 / Image_Distance(x1, y1, z1, x2, y2, z2);
}

// The far-electrode message for datum i.
void Report_Far_Electrode(System_Info_Record* system, const Survey_Data* s, int i, int unattended,
                          Window_Handle window)
{
    if (unattended != 0)
        return;
    const double u = s->spxx;
    // Positions are kept in units of spxx counted from xmin and ymin. A stored 4 with spxx 2.5 and
    // xmin 10 is shown to the user as 20.
    auto X = [&](double x) { return x * u + s->xmin; };
    auto Y = [&](double y) { return y * u + s->ymin; };
    char text[1600];
    if (s->data_nelec[i] == 3)
        snprintf(text, sizeof text,
                 "There could be an error in the location\nof the far reference electrode C2. The\n"
                 "datum point with the C1 electrode at\n(%.2f,%.2f), P1 at (%.2f,%.2f) and P2\n"
                 "at (%.2f,%.2f) results in a 4-array\ngeometric factor which is very large or\n"
                 "negative. Please check this data file. You could try\nto invert this data set after "
                 "removing the\nfar electrodes information so that the\nprogram will treat it as a normal "
                 "ideal\npole-dipole array data set.\n",
                 X(s->c1_x[i]), Y(s->c1_y[i]), X(s->p1_x[i]), Y(s->p1_y[i]), X(s->p2_x[i]), Y(s->p2_y[i]));
    else
        snprintf(text, sizeof text,
                 "There could be an error in the location\nof the far reference electrodes C2 and P2.\n"
                 "The datum point with the C1 electrode at\n(%.2f,%.2f) and P1 at (%.2f,%.2f) results\n"
                 "in a 4-array geometric factor which is very\nlarge or negative.\n"
                 "Please check this data file. You could try\nto invert this data set after removing the\n"
                 "far electrodes information so that the\nprogram will treat it as a normal pole-pole\n"
                 "array data set.\n",
                 X(s->c1_x[i]), Y(s->c1_y[i]), X(s->p1_x[i]), Y(s->p1_y[i]));
    Error_Beep();
    Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION, nullptr, nullptr,
                       nullptr, window);
}

// Passes the data norm and the Jacobian switches through lsq, where they stay set after the call.
// The callers take the new misfit from lsq->rms, so a misfit still needed must be copied out
// before the next call.
int Forward_At(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, int norm,
               int jacobian, Window_Handle window)
{
    lsq->dataconstr = norm;
    lsq->final_step = jacobian;
    lsq->save_jacobian = jacobian;
    return LS_Forward_Model_Call(system, model, survey, lsq, window);
}

}  // namespace

void Set_Borehole_IP_Method(Inversion_Model* model, const Survey_Data* survey)
{
    if (survey->ip_type > 0) {
        model->ip_method = 1;
        model->use_complex_model = 0;
    }
}

// Runs no numerical forward model, as the response of a homogeneous ground follows from the
// electrode positions alone. The starting resistivity must be settled first, because the model,
// the calculated values and the residuals are all filled from it.
int Calculate_Initial_Misfit_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                                  Lsq3d* lsq, int unattended, Window_Handle window)
{
    Survey_Data* s = survey;
    const int n = s->num_data;
    // Time series share the electrodes of the first: datum i of series k is
    // entry k n + i of the value arrays.
    const int series = s->ntime > 1 ? s->ntime : 1;
    const int total = n * series;
    const int64_t cells = model->nmodel_blocks;
    const float* obs = s->app_res;
    float* calc = lsq->calc_app_res;
    float* res = lsq->residuals;
    const bool remote = s->num_remote > 0;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Setting initial model\n");

    if (model->ohminv == 0) {
        for (int i = 0; i < total; ++i) {
            // A datum missing from a later series has no value to check.
            if (i >= n && Run_Present_Flags(s) && Run_Present_Flags(s)[i] == 0)
                continue;
            // The negated test refuses a NaN as well; the logarithm of the residuals needs a
            // positive value. The number in the message runs on over the series: with 100 data,
            // datum 5 of the second series is named 105.
            if (!(obs[i] > 0.0f)) {
                char text[400];
                snprintf(text, sizeof text,
                         "Data point %d has a measured apparent resistivity of %g.\n"
                         "The logarithm of the apparent resistivity cannot be used with\n"
                         "values of zero or less. Remove these data points, or invert\n"
                         "the apparent resistivity or resistance values instead.",
                         i + 1, static_cast<double>(obs[i]));
                Error_Beep();
                Report_Run_Message(system, unattended, text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION,
                                   "Zero or negative apparent resistivity values.",
                                   "The logarithm of the apparent resistivity", "cannot be used with them.", window);
                return 1;
            }
        }
    }

    double rho0 = s->data_scale;
    if (remote) {
        // The data corrected from the ideal array to the four electrodes
        // with the far ones; their geometric mean starts the model.
        double log_sum = 0.0;
        int used = 0;
        for (int i = 0; i < n; ++i) {
            const int count = s->data_nelec[i];
            if (count > 3)
                continue;  // four electrodes of its own: nothing to correct
            const bool dipole = count == 3;
            // A three-electrode datum brings its own P2, a two-electrode datum borrows the far
            // one. C2 is the far electrode for both.
            const double p2x = dipole ? s->p2_x[i] : s->p2_remote_x, p2y = dipole ? s->p2_y[i] : s->p2_remote_y;
            const double p2z = dipole ? s->p2_z[i] : s->p2_remote_z;
            const double c1x = s->c1_x[i], c1y = s->c1_y[i], c1z = s->c1_z[i];
            const double p1x = s->p1_x[i], p1y = s->p1_y[i], p1z = s->p1_z[i];
            const double cx = s->c2_remote_x, cy = s->c2_remote_y, cz = s->c2_remote_z;
            // The four-electrode sum C1P1 - C1P2 - C2P1 + C2P2. With surface electrodes C1 at 0,
            // P1 at 10, P2 at 20 and C2 at 1000 it is 0.2 - 0.1 - 0.00202 + 0.00204 = 0.10002,
            // close to the 0.1 of the ideal array.
            const double g = Pair_Term(c1x, c1y, c1z, p1x, p1y, p1z) - Pair_Term(c1x, c1y, c1z, p2x, p2y, p2z) -
                             Pair_Term(cx, cy, cz, p1x, p1y, p1z) + Pair_Term(cx, cy, cz, p2x, p2y, p2z);
            // Negated so that a NaN is refused too. A sum that passes is positive, so dividing by
            // g below keeps the sign of the datum.
            if (!(g >= 1e-6)) {
                Report_Far_Electrode(system, s, i, unattended, window);
                return 1;
            }
            // Three electrodes: the datum is scaled by its ideal sum over the full one, 0.1 /
            // 0.10002 in the case above. Two electrodes: the ideal factor 2 pi r is divided out
            // and 4 pi / g put in. On the surface at r = 10 with negligible far terms g is 0.2,
            // both factors are 62.83 and the datum is unchanged.
            double corrected;
            if (dipole)
                corrected = obs[i] *
                            (Pair_Term(c1x, c1y, c1z, p1x, p1y, p1z) - Pair_Term(c1x, c1y, c1z, p2x, p2y, p2z)) / g;
            else
                corrected = obs[i] / (Two_Pi_Bore * Distance(c1x, c1y, c1z, p1x, p1y, p1z)) * Four_Pi / g;
            // With ohminv non-zero, values corrected to 0 or less are left out of the mean. With
            // ohminv 0 the magnitude is used, as the ideal sum of a three-electrode datum can be
            // negative while g is positive.
            if (model->ohminv == 0 || corrected > 0.0) {
                log_sum += std::log(std::fabs(corrected));
                ++used;
            }
        }
        // The exponential of the mean logarithm is the geometric mean: 10 and 1000 give 100. When
        // no datum was used, as when all have four electrodes, rho0 keeps the old data_scale.
        if (used > 0)
            rho0 = std::exp(log_sum / used);
        s->data_scale = rho0;
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Average resistivity %.2f\n", rho0);
    }

    const float start = static_cast<float>(rho0);
    // Spacing of the series in the model arrays. With 500 parameters and 480 cells the second
    // series begins at entry 500, and only the first 480 entries of each series are set here.
    const int64_t params = model->nparams > 0 ? model->nparams : cells;
    for (int k = 0; k < series; ++k)
        for (int64_t c = 0; c < cells; ++c) {
            const int64_t at = k * params + c;
            lsq->rt[at] = lsq->rt_start[at] = start;
            lsq->dm[at] = 0.0f;
        }
    lsq->homogeneous_log = std::log(rho0);

    const bool errors = s->error_type > 0 && lsq->error_vector != nullptr;
    double sum = 0.0;
    for (int j = 0; j < total; ++j) {
        const int i = j % n;  // the datum's electrodes
        // A homogeneous ground has the same apparent resistivity for every array, so with ohminv 0
        // the start is already the calculated value.
        float value = start;
        if (model->ohminv == 1) {
            const int count = s->data_nelec[i];
            if (remote && count <= 3) {
                const double c1x = s->c1_x[i], c1y = s->c1_y[i], c1z = s->c1_z[i];
                const double p1x = s->p1_x[i], p1y = s->p1_y[i], p1z = s->p1_z[i];
                const double r = Distance(c1x, c1y, c1z, p1x, p1y, p1z);
                // Potential at P1 from C1 for unit current, direct and image parts. The terms with
                // a far electrode use horizontal distances and the surface form rho0 / (2 pi d),
                // which leaves the depths out.
                double v = rho0 * Pair_Term(c1x, c1y, c1z, p1x, p1y, p1z) / Four_Pi;
                const double cx = s->c2_remote_x, cy = s->c2_remote_y;
                if (count == 2) {
                    v -= rho0 / (Two_Pi_Bore * Horizontal(c1x, c1y, s->p2_remote_x, s->p2_remote_y));
                    v -= rho0 / (Two_Pi_Bore * Horizontal(cx, cy, p1x, p1y));
                    v += rho0 / (Two_Pi_Bore * Horizontal(cx, cy, s->p2_remote_x, s->p2_remote_y));
                    v *= Two_Pi_Bore * r;
                } else {
                    const double d = Horizontal(c1x, c1y, s->p2_x[i], s->p2_y[i]);
                    v -= rho0 / (Two_Pi_Bore * d);
                    v -= rho0 / (Two_Pi_Bore * Horizontal(cx, cy, p1x, p1y));
                    v += rho0 / (Two_Pi_Bore * Horizontal(cx, cy, s->p2_x[i], s->p2_y[i]));
                    // The ideal pole-dipole factor from the same r and d. On the surface with r =
                    // 10 and d = 20, v is rho0 * 0.05 / (2 pi) before the far terms and the factor
                    // is 2 pi / 0.05, so the value comes out near rho0.
                    v *= Two_Pi_Bore / (1.0 / r - 1.0 / d);
                }
                value = static_cast<float>(v);
            } else {
                value = static_cast<float>(rho0 * s->geofac[i] * s->geofac_scale);
            }
        }
        calc[j] = value;
        if (series > 1)
            continue;
        // The logarithmic residual is relative: 110 measured against 100 calculated gives 0.0953.
        // The other form is a weighted difference, so data_weights must be filled before this call
        // when ohminv is non-zero.
        float r = model->ohminv == 0 ? static_cast<float>(std::log(obs[j] / value))
                                     : (obs[j] - value) * lsq->data_weights[j];
        if (errors)
            r /= lsq->error_vector[j];
        res[j] = r;
        sum += static_cast<double>(r) * r;
    }
    if (series > 1) {
        // Data missing from a series are left out of the misfit.
        Resistivity_Misfit_Request request;
        request.error_vector = errors ? lsq->error_vector : nullptr;
        request.all_data_present = model->all_data_present;
        request.ntime = series;
        request.datum_present = Run_Present_Flags(s);
        request.n = total;
        request.ohminv = static_cast<int>(model->ohminv);
        request.calculated = calc;
        request.measured = obs;
        request.weights = lsq->data_weights;
        request.residuals = res;
        lsq->rms = Calculate_RMS_Resistivity(s, 0.0f, &request);
    } else {
        lsq->rms = n > 0 ? static_cast<float>(std::sqrt(sum / n)) : 0.0f;
    }
    lsq->rmslog_res = lsq->rms;

    if (model->ohminv == 0) {
        char path[1100];
        char text[512];
        // The folder and the file name are joined without a separator, so Buffer_Folder must end
        // with one.
        snprintf(path, sizeof path, "%schkres1.txt", system->Buffer_Folder);
        if (checkresis(survey, path, text, sizeof text, unattended, 0, calc, total, window) != 0)
            return 1;
    }
    return 0;
}

float Bore_Line_Search_Step(float rms0, float rms1, float trial, float rms2)
{
    // The exact comparison holds because 1.5 has an exact binary form and First_New_Model_Bore
    // passes the same literal. Misfits of 10, 6 and 5 give 1.65; 10, 6 and 7 go to the choice of
    // the main run.
    if (trial == 1.5f && rms2 < rms1 && rms1 < rms0)
        return 1.65f;
    return Choose_Line_Search_Step(rms0, rms1, trial, rms2);
}

// Runs up to four forward models: the full step, the trial, the chosen step and, when needed, the
// better tried step again. Each replaces lsq->rms, so the misfits are copied to rms0, rms1 and
// rms2 as they come. The Jacobian is asked for only where the model may be the one kept.
int First_New_Model_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                         int unattended, Window_Handle window)
{
    const int64_t params = model->nparams;
    // The clamp must come before the copy, so that dm_last holds the update as limited.
    Clamp_Values(params, lsq->dm, lsq->max_log_change);
    std::memcpy(lsq->dm_last, lsq->dm, sizeof(float) * static_cast<size_t>(params));
    lsq->rms0 = lsq->rms;
    Apply_Model_Step(1.0f, model, survey, lsq);
    if (Check_New_Model_Range(system, model, survey, lsq, unattended, window) != 0)
        return 1;

    const int norm = lsq->nitcount == 1 ? lsq->dataconstr_first : model->robust_data;
    const bool second = lsq->nitcount == 2;
    // Iteration 2 keeps the full step whatever its misfit, so its Jacobian is asked for at once.
    // With the search on, another model is sure to follow and a Jacobian of the full step would be
    // wasted.
    const bool search = model->line_search == 1 && !second;
    int rc = Forward_At(system, model, survey, lsq, norm, search ? 0 : 1, window);
    if (rc != 0)
        return rc;
    lsq->rms1 = lsq->rms;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "rms0 %.5f rms1 %.5f\n", lsq->rms0, lsq->rms1);

    if ((lsq->rms1 > lsq->rms0 || search) && !second) {
        const float trial = lsq->rms1 > lsq->rms0 ? 0.5f : 1.5f;
        Apply_Model_Step(trial, model, survey, lsq);
        rc = Forward_At(system, model, survey, lsq, norm, 0, window);
        if (rc != 0)
            return rc;
        lsq->rms2 = lsq->rms;
        const float step = Bore_Line_Search_Step(lsq->rms0, lsq->rms1, trial, lsq->rms2);
        // A tie goes to the full step, since rms2 must be strictly smaller for the trial to win.
        const float best_step = lsq->rms2 < lsq->rms1 ? trial : 1.0f;
        const float best_rms = lsq->rms2 < lsq->rms1 ? lsq->rms2 : lsq->rms1;
        Apply_Model_Step(step, model, survey, lsq);
        rc = Forward_At(system, model, survey, lsq, norm, 1, window);
        if (rc != 0)
            return rc;
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log,
                         "quadratic interpolation iter %d rms0 %.4f rms1 %.4f rms2 %.4f aa %.4f rms %.4f\n",
                         lsq->nitcount, lsq->rms0, lsq->rms1, lsq->rms2, step, lsq->rms);
        // The chosen step must be no worse than the better step tried.
        if (lsq->rms > best_rms && step != best_step) {
            // With rms1 6 and rms2 7 the full step is the better one; if the chosen step ends at
            // 6.4, the full step is applied and run again with its Jacobian. When the chosen step
            // is the better step itself, a rerun would give the same model and is skipped.
            Apply_Model_Step(best_step, model, survey, lsq);
            rc = Forward_At(system, model, survey, lsq, norm, 1, window);
            if (rc != 0)
                return rc;
        }
    }
    Set_Cursor(CURSOR_WAIT);
    return User_Abort_Flag == 1 ? 1 : 0;
}

// The damping is lowered first, even when the iterations then end. The convergence test uses
// nitcount before it is raised, the limit test after. rms_old must hold the misfit of the
// iteration before; it is read here but not updated.
int Check_Convergence_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                           int unattended, Window_Handle window)
{
    (void)survey;
    // From 0.1 with a minimum of 0.02 the factor goes to 0.035; the next step gives 0.01225, which
    // is lifted to 0.02.
    const float next = 0.35f * lsq->fmarq;
    lsq->fmarq = next > lsq->fmarq_min ? next : lsq->fmarq_min;
    const bool quiet = unattended != 0 || model->silent_run != 0;

    if (lsq->nitcount > 2 && lsq->nitcount < lsq->nitcap) {
        // A rise counts like a fall: from 0.050 to 0.048 or to 0.052 is a change of 4 percent. A
        // zero rms_old gives 0 and avoids the division.
        lsq->rms_change = lsq->rms_old > 0.0f ? std::fabs(lsq->rms_old - lsq->rms) * 100.0f / lsq->rms_old : 0.0f;
        // A misfit at the rounding of the single-precision solves (below
        // 0.001 %) is an exact fit: its relative change is that rounding's
        // noise, which would keep a run on exact data going to its last
        // iteration.
        constexpr float EXACT_FIT = 1e-5f;
        if (lsq->rms_old < EXACT_FIT && lsq->rms < EXACT_FIT)
            lsq->rms_change = 0.0f;
        if (model->convergence_limit > lsq->rms_change) {
            if (quiet)
                return 1;
            char text[400];
            snprintf(text, sizeof text,
                     "Relative change in RMS error on last\n2 iterations was %3.1f percent.\n"
                     "This is less than the minimum relative\nchange that was set at %3.1f percent.\n"
                     "Do you want to continue with the inversion?",
                     lsq->rms_change, model->convergence_limit);
            if (Message_Box(text, "Convergence Warning", BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
                return 1;
            // Going on requires that the user lowers the limit below this saved value. When no
            // Ask_Convergence_Limit function is set, the limit stays the same and the iterations
            // end.
            lsq->saved_convergence_limit = model->convergence_limit;
            if (Ask_Convergence_Limit)
                Ask_Convergence_Limit(model, window);
            if (!(model->convergence_limit < lsq->saved_convergence_limit))
                return 1;
        }
    }

    // Both stops below take this increase back, so that nitcount is left at the last iteration
    // done.
    lsq->nitcount += 1;
    if (lsq->nitcount > lsq->nitmax && lsq->nitcount < lsq->nitcap) {
        if (quiet) {
            lsq->nitcount -= 1;
            return 1;
        }
        const int extra = Ask_Iterations_To_Add ? Ask_Iterations_To_Add(model, window) : 0;
        Redraw_Status_Windows();
        if (extra < 1) {
            lsq->nitcount -= 1;
            return 1;
        }
        // A nitmax of 5 with 10 more gives 15, which is within 30; a nitcap of 12 then cuts it to
        // 12.
        int limit = lsq->nitmax + extra;
        if (limit > 30)
            limit = 30;
        lsq->nitmax = limit < lsq->nitcap ? limit : lsq->nitcap;
    }
    (void)system;
    Set_Cursor(CURSOR_WAIT);
    return 0;
}

void Refuse_Borehole_Data_Removal(Inversion_Model* model)
{
    if (model->remove_negative_calc != 1)
        return;
    Error_Beep();
    Message_Box("The option to automatically remove the arrays with negative\n"
                "calculated apparent resistivity values has not yet been\n"
                "implemented for data in the normal cross-borehole format.\n\n"
                "You will need to reformat the data using the subsuface point\nelectrodes data format.",
                "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    model->remove_negative_calc = 0;
}

void Set_Borehole_Data_Weights(Inversion_Model* model, const Survey_Data* survey, Lsq3d* lsq)
{
    if (model->ohminv != 0) {
        // Resistance data: weights 1 / (|d| + F), F a hundredth of the mean
        // |d| over the data of every series, with the robust data constraint.
        const int64_t n = Run_Data_Total(survey);
        // Data of 1 and 3 have a mean of 2, so F is 0.02 and the weights are 0.980 and 0.331. F
        // keeps the weight of a datum near zero bounded: a zero among these would not divide by
        // zero.
        double total = 0.0;
        for (int64_t i = 0; i < n; ++i)
            total += std::fabs(survey->app_res[i]);
        const double f = n > 0 ? 0.01 * total / static_cast<double>(n) : 0.0;
        for (int64_t i = 0; i < n; ++i) {
            const double d = std::fabs(survey->app_res[i]) + f;
            // The sum is 0 only when all data are zero; a weight of 1 then stands in for the
            // division.
            lsq->data_weights[i] = d > 0.0 ? static_cast<float>(1.0 / d) : 1.0f;
        }
        model->robust_data = 1;
    }
    // Changes the stored minimum in place, so a second call in the same run would lower it again:
    // 0.01 becomes 0.004, then 0.0016.
    if (model->robust_model != 0)
        lsq->fmarq_min = model->min_damping = 0.4f * model->min_damping;
}

bool Borehole_Mesh_Accepted(const Inversion_Model* model, const Survey_Data* survey, int unattended)
{
    // A mesh whose spacings differ by very much can give poor solutions.
    if (unattended != 0 || model->silent_run != 0 || !(model->bore_spacing_ratio > 0.0f) || survey->grid_type >= 2 ||
        !(model->bore_spacing_ratio < 1.0f / 1500.0f))
        return true;
    // The ratio is positive here, so its inverse can be shown. A ratio of 0.0005 is shown as
    // 2000.0 and asks; 0.001, a spread of 1000, passes without a question.
    char text[1400];
    snprintf(text, sizeof text,
             "The ratio of the largest to smallest mesh spacing is %.1f.\n"
             "This is relatively large and could cause numerical problems.\n"
             "If the boreholes are not in a simple grid, use the subsurface\n"
             "electrodes format to avoid large differences in the model grid spacings.\n"
             "If you are using the 4 nodes option, try reducing it to 2 nodes.\n\n"
             "Do you want to continue with the inversion?\n",
             1.0 / model->bore_spacing_ratio);
    return Message_Box(text, "Borehole model mesh warning", BOX_YES_NO | BOX_ICON_EXCLAMATION) == ANSWER_YES;
}

int Check_Borehole_Response(System_Info_Record* system, const Inversion_Model* model, const Survey_Data* survey,
                            const Lsq3d* lsq, int unattended, Window_Handle window)
{
    // Resistances can be negative through the electrode geometry alone, so the sign test applies
    // to apparent resistivity only.
    if (model->ohminv != 0)
        return 0;
    float maximum = 0;
    // The calculated values of every series.
    const float minimum = Data_Range(Run_Data_Total(survey), lsq->calc_app_res, &maximum);
    // One value out of range in any series is enough: a minimum of -0.2 or a maximum of 2e20
    // refuses the model.
    if (!(minimum <= 0.0f || maximum > 1e20f))
        return 0;
    if (unattended == 0) {
        char path[1100];
        snprintf(path, sizeof path, "%sdump3d4.txt", system->Buffer_Folder);
        Write_Model_Response_Dump(survey, model->nparams, survey->num_data, minimum, maximum, lsq->calc_app_res,
                                  lsq->rt, path, window);
    } else {
        Report_Run_Message(system, unattended, "", "", 0, "Negative apparent resistivity", "values.",
                           "The inversion routine will now stop.", window);
    }
    return 1;
}
