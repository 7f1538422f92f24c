// The end of every iteration: the damping factor of the next one, the
// convergence test and the iteration limit.
#include <cstdio>

#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int (*Ask_Iterations_To_Add)(Inversion_Model* model, Window_Handle window) = nullptr;
void (*Ask_Convergence_Limit)(Inversion_Model* model, Window_Handle window) = nullptr;

namespace {

// The user's last answer at the iteration limit; with a large mesh and
// automatic continuation a later limit adds as many without asking.
int iterations_to_add = 0;

}  // namespace

float Relative_Misfit_Change(float rms_old, float rms)
{
    // An exact fit (a misfit of 0) would make the change 0/0.
    if (!(rms_old > 0.0f))
        return rms > 0.0f ? -100.0f : 0.0f;
    // Misfits at the rounding of the single-precision solves (below
    // 0.001 %) are both exact fits: their relative change is that rounding's
    // noise, tens of per cent from one iteration to the next, and would keep
    // a run on exact data going to its last iteration.
    constexpr float EXACT_FIT = 1e-5f;
    if (rms_old < EXACT_FIT && rms < EXACT_FIT)
        return 0.0f;
    return (rms_old - rms) * 100.0f / rms_old;
}

int Check_Convergence(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                      int unattended, Window_Handle window)
{
    Set_Cursor(CURSOR_WAIT);
    const float next = 0.55f * lsq->fmarq;
    lsq->fmarq = next > lsq->fmarq_min ? next : lsq->fmarq_min;
    const bool quiet = unattended != 0 || model->silent_run != 0;

    if (Next_Step_Flag != 1 && lsq->nitcount > 1 && lsq->nitcount < lsq->nitcap) {
        lsq->rms_change = Relative_Misfit_Change(lsq->rms_old, lsq->rms);
        // IP inverted with the resistivity: the larger of the two changes
        // (Relative_Misfit_Change guards an IP misfit of 0).
        if (survey->ip_type > 0 && model->use_complex_model == 1) {
            const float ip_change = Relative_Misfit_Change(lsq->rms_ip_old, lsq->rms_ip);
            if (ip_change > lsq->rms_change)
                lsq->rms_change = ip_change;
        }
        if (lsq->rms_change < model->convergence_limit && lsq->nitcount > 2) {
            if (!quiet) {
                char text[400];
                snprintf(text, sizeof text,
                         "Relative change in RMS error on last\n2 iterations was %3.1f percent.\n"
                         "This is less than the minimum relative\nchange that was set at %3.1f percent.\n"
                         "Do you want to continue with the inversion?",
                         lsq->rms_change, model->convergence_limit);
                if (Message_Box(text, "Convergence Warning", BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES) {
                    Show_Status_Message("Program has converged.");
                    return 1;
                }
                // Yes continues, whether or not the limit is lowered; a
                // kept limit asks again after the next iteration.
                lsq->saved_convergence_limit = model->convergence_limit;
                if (Ask_Convergence_Limit)
                    Ask_Convergence_Limit(model, window);
            } else {
                {
                    char line3[80];
                    snprintf(line3, sizeof line3, "two iterations was %.3f.", lsq->rms_change);
                    Report_Run_Message(system, 1, "", "", 0, "Program has converged!",
                                       "Relative change in RMS error on last", line3, window);
                }
                return 1;
            }
        }
    }

    lsq->nitcount += 1;

    if (Next_Step_Flag != 1 && lsq->nitcount > lsq->nitmax && lsq->nitcount < lsq->nitcap &&
        !(model->positivity_used != 0 && survey->ntime > 1)) {
        if (quiet) {
            Report_Run_Message(system, 1, "", "", 0, "Program has completed the", "maximum number of iterations.",
                               "It will now stop this inversion.", window);
            lsq->nitcount -= 1;
            return 1;
        }
        const double nodes = static_cast<double>(model->lx) * model->ly * model->lz;
        const bool automatic = iterations_to_add >= 1 && nodes >= model->large_mesh_nodes && model->auto_continue != 0;
        if (!automatic) {
            iterations_to_add = Ask_Iterations_To_Add ? Ask_Iterations_To_Add(model, window) : 0;
            Redraw_Status_Windows();
            if (iterations_to_add < 1) {
                Show_Status_Message("Reached maximum iterations");
                lsq->nitcount -= 1;
                return 1;
            }
        }
        Show_Status_Message("Reached maximum iterations.");
        int limit = lsq->nitmax + iterations_to_add;
        if (limit > 40)
            limit = 40;
        lsq->nitmax = limit < lsq->nitcap ? limit : lsq->nitcap;
    }
    Set_Cursor(CURSOR_WAIT);
    return 0;
}
