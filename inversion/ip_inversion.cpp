// The sequential IP inversion (inversion/ip_inversion.h).
#include "inversion/ip_inversion.h"
#include "inversion/ip_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "forward/forward_model.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/buffer_files.h"
#include "inversion/run_report.h"
#include "jacobian/ip_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/right_hand_side.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Cutoff of the robust IP model constraint.
constexpr float IP_Model_Cutoff = 0.3f;

// The subtraction is unsigned, so start must come from an earlier Tick_Milliseconds call; a later
// value would wrap to a huge time.
double Seconds_Since(uint64_t start) { return static_cast<double>(Tick_Milliseconds() - start) / 1000.0; }

// Tells the user and nothing more: the caller still has to set st->result and return STAGE_FAILED.
// Both forms of the message are handed over, the box text with its title and the three lines,
// together with the unattended flag.
void Report_IP(IP_Stage* st, const char* text, const char* title)
{
    Error_Beep();
    Report_Run_Message(st->system, st->unattended, text, title, BOX_OK | BOX_ICON_EXCLAMATION,
                       "The following error has occurred.", "Error in IP least-squares subroutine",
                       "The inversion routine will now stop.", st->window);
}

// Forward model of the resistivities rt / (1 - m) of the IP model m into
// ip_app_res, then the IP misfit of the data in use (ipm and ip_residual).
// STAGE_GO_ON, STAGE_STOPPED, or STAGE_FAILED after the forward model's
// report (result kept).
int IP_Forward_Model(IP_Stage* st, const float* ip_model, float* ipm, float* misfit)
{
    Lsq3d* lsq = st->lsq;
    Inversion_Model* model = st->model;
    Survey_Data* survey = st->survey;
    // Fills ip_rt from the fixed resistivity model: a cell of 100 ohm-m with m = 0.2 is modelled
    // as 100 / 0.8 = 125 ohm-m. lsq->rt itself must stay unchanged, because every later IP model
    // starts from it again.
    IP_Apparent_Resistivity(st->cells, lsq->ip_rt, lsq->rt, ip_model);
    // The forward model gets the addresses of these locals, so lsq->rms keeps the misfit of the
    // resistivity model. The IP misfit handed back to the caller is worked out afterwards by
    // IP_Stage_Misfit, over the data in use.
    float rms = lsq->rms, ip_rms = 0;
    const uint64_t start = Tick_Milliseconds();
    // Surface runs only: the borehole run has its own IP stage (inversion/ip_bore.cpp).
    Forward_Model_Request request;
    request.weights = lsq->data_weights;
    request.misfit_norm = lsq->ip_dataconstr;
    // The IP slot, not Jacobian_File_Slot: the resistivity Jacobian must survive, since
    // IP_Jacobian_Of_Model reads it again in every iteration.
    request.jacobian_path = model->buffer_file_names[IP_Matrix_File_Slot];
    request.model_res = lsq->ip_rt;
    // The response goes to ip_app_res, beside the resistivity response in calc_app_res. The
    // calculated IP is formed from the pair, so neither may overwrite the other.
    request.calc = lsq->ip_app_res;
    request.obs = survey->app_res;
    request.data_errors = lsq->error_vector;
    request.ndata = survey->num_data;
    request.rms = &rms;
    request.misfit = st->forward_misfit;
    request.eps = model->data_cutoff;
    request.obs_ip = survey->ip_value;
    request.ip_rms = &ip_rms;
    request.series_present = survey->data_valid;
    request.window = st->window;
    const int rc = Forward_Model_And_Jacobian(st->system, survey, model, &request);
    Show_Run_Report(Forward_Model_Report(model), st->system, st->window);
    Active_Run_Timing.forward += Seconds_Since(start);
    // This compares pointers, not values: the response counts as current only for a successful run
    // on lsq->ip_model itself. A run on another array, such as the trial model of
    // Extra_Damping_Trial, clears the flag, because ip_app_res then belongs to that other model.
    st->response_current = rc == 0 && ip_model == lsq->ip_model;
    // Tested before the general error, so that a stop by the user is not reported as a failed
    // forward model. Either sign of a stop sets the flag, which the callers test as well.
    if (User_Abort_Flag == 1 || rc == Forward_Stopped_By_User) {
        User_Abort_Flag = 1;
        return STAGE_STOPPED;
    }
    if (rc != 0) {
        Report_Apparent_Resistivity_Error(st->unattended != 0 ? 1 : 0, st->window);
        st->result = rc;
        return STAGE_FAILED;
    }
    *misfit = IP_Stage_Misfit(st, ipm);
    return STAGE_GO_ON;
}

// m and p back to the copies of the start of the iteration, then the step dm.
void Apply_IP_Step(IP_Stage* st, const float* step)
{
    Apply_IP_Step_To_Saved_Model(st->model, st->lsq, st->cells, step);
}

// The limits themselves are allowed. The two values must be the extremes of the whole model, as
// Data_Range returns them, for the answer to hold for all cells.
bool IP_Range_Ok(const IP_Stage* st, float minimum, float maximum)
{
    return !(minimum < st->model->ip_lower_limit) && !(maximum > st->model->ip_upper_limit);
}

// dm := factor x dm_last applied to the saved models, and its forward model.
int Try_Step(IP_Stage* st, float factor, float* misfit)
{
    // The factor refers to the full step in dm_last and to the model at the start of the
    // iteration, so tries do not add up: 0.381966 followed by 0.145898 leaves 0.145898 of the
    // step, not 0.527864. Model, parameters, dm, ipm and residuals are left as those of this try,
    // so the last call decides what the iteration keeps.
    Lsq3d* lsq = st->lsq;
    for (int64_t i = 0; i < st->params; ++i)
        lsq->dm[i] = factor * lsq->dm_last[i];
    Apply_IP_Step(st, lsq->dm);
    return IP_Forward_Model(st, lsq->ip_model, lsq->ipm, misfit);
}

// The misfit is a fraction and is shown times 100: 0.0523 appears as 5.23. The suffix tells a
// shortened step (s) from the final one of the line search (q).
void Show_Step_Line(const IP_Stage* st, const char* suffix, float misfit)
{
    char text[128];
    std::snprintf(text, sizeof text, "Iteration %d  %s %6.2f%s", st->lsq->nitcount,
                  st->lsq->ip_dataconstr == 1 ? "Abs. error" : "RMS error", 100.0 * misfit, suffix);
    Show_Status_Progress(text, 0.0f);
}

// The IP roughness filter of the current IP model into filter_values_ip.
int Build_IP_Filter(IP_Stage* st, int robust)
{
    // The filter is built on the same vector the solver is given, chargeability or transformed
    // parameter, as IP_Stage_Model_Vector chooses.
    Show_Status_Message("Calculating flatness filter");
    return Calculate_IP_Model_Filter(st->model, st->survey, st->lsq, IP_Stage_Model_Vector(st), robust);
}

// One least-squares step of the IP parameters with the given damping:
// the normal equations (standard method) come from hessarra.bpp.
int Solve_IP_Step(IP_Stage* st, int dataconstr, const float* model_vector, float* update, float damping)
{
    const uint64_t start = Tick_Milliseconds();
    // The matrix is read from the file before each solve because Solve_IP_Least_Squares frees it.
    // That lets Extra_Damping_Trial solve again with another damping without forming the normal
    // equations a second time.
    int rc = Read_IP_Normal_Equations(st->survey, st->model, st->lsq, st->params);
    if (rc != 0)
        return rc;
    rc = Solve_IP_Least_Squares(st->survey, st->model, st->lsq, st->n, dataconstr, model_vector, update, damping,
                                st->window);
    Active_Run_Timing.solve += Seconds_Since(start);
    return rc;
}

// With transform 3 the advice also names the model IP range, since widening it is a further way
// out there. The error code is put in the text; the caller keeps it in st->result.
void Report_Least_Squares_Failure(IP_Stage* st, int rc)
{
    char text[400];
    if (st->model->ip_transform == 3)
        std::snprintf(text, sizeof text,
                      "Error %d in least-squares routine in IP inversion!\nTry using higher damping factors or\n"
                      "increase the model IP range.",
                      rc);
    else
        std::snprintf(text, sizeof text,
                      "Error %d in least-squares routine in IP inversion!\nTry using higher damping factors.", rc);
    Report_IP(st, text, "Error Message");
}

// The IP Jacobian of the current IP model, the right-hand side and (standard
// method) the normal equations in hessarra.bpp.
int IP_Equations(IP_Stage* st)
{
    // The steps hand over through files and memory: the IP Jacobian is written to its file, read
    // back whole for icg below 2, used for the right-hand side and the normal equations, and then
    // freed. For icg of 2 or more no matrix is held in memory and no normal equations are formed.
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    Show_Status_Message("Calculating IP Jacobian");
    float mean_ip = 0, mean_res = 0;
    uint64_t start = Tick_Milliseconds();
    int rc = IP_Jacobian_Of_Model(st, &mean_ip, &mean_res);
    Active_Run_Timing.jacobian += Seconds_Since(start);
    if (rc != 0)
        return rc;  // reported by the IP Jacobian or the compression
    start = Tick_Milliseconds();
    // A matrix left from before is released first, so that two of them are never held together.
    Free_Array(&lsq->jacobian);
    if (model->icg < 2) {
        Show_Status_Message("Reading IP Jacobian");
        rc = Read_IP_Jacobian_Matrix(model, lsq, st->n, st->params);
        if (rc != 0)
            return rc;  // reported by the allocation or the reader
    }
    Show_Status_Message("End calculating IP Jacobian");
    // Automatic damping is set once, in the first iteration, from the squared ratio of the two
    // means, kept within 0.01 and 2. A ratio of 0.5 gives 0.25; 0.05 gives 0.0025, raised to 0.01;
    // 2 gives 4, cut to 2. The test on mean_res guards the division.
    if (lsq->nitcount == 1 && model->auto_ip_damping == 1 && mean_res > 0.0f) {
        float r = mean_ip / mean_res;
        r *= r;
        r = std::min(r, 2.0f);
        r = std::max(r, 0.01f);
        model->dampip = r;
        // Replaces the damping IP_Iteration set from fmarq, and uses the full fmarq_initial rather
        // than the quarter of it that the first iteration starts with. Later iterations multiply
        // their own fmarq by the new dampip.
        lsq->fmarq_ip = lsq->fmarq_initial * r;
    }
    // Needs the residuals of the model at the start of the iteration. It therefore runs before the
    // new step is forward-modelled, which overwrites ip_residual.
    rc = IP_Stage_Rhs(st);
    if (rc == 0 && model->icg < 2) {
        Show_Status_Message("Normal equations being calculated..");
        rc = normhbuf(lsq->rd_ip, lsq->ip_dataconstr, st->params, lsq->jacobian, st->n,
                      model->buffer_file_names[IP_Hessian_File_Slot], &lsq->report);
        Show_Run_Report(&lsq->report, st->system, st->window);
    }
    // Freed after both users, calrhs and normhbuf, are done with it, and also when one of them
    // failed.
    Free_Array(&lsq->jacobian);
    Active_Run_Timing.normal_equations += Seconds_Since(start);
    return rc;  // calrhs and normhbuf report their own failures
}

// The extra damping trial of the second iteration under the robust model
// constraint: a step from the model of the start of the iteration with 0.45
// of the damping, kept when its IP misfit is lower.
int Extra_Damping_Trial(IP_Stage* st, int dataconstr)
{
    // Runs after the full step has been applied and modelled. The trial lives in arrays of its
    // own, so the full step stays in ip_model, ip_param, dm and ipm until the trial proves better.
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    const int64_t cells = st->cells;
    // A full-step damping of 0.02 is tried again with 0.009. fmarq_ip itself is not changed,
    // whatever the outcome.
    lsq->trial_damping = 0.45f * lsq->fmarq_ip;
    if (Alloc_Array(&lsq->trial_ip_model, cells + 1) != 0 || Alloc_Array(&lsq->trial_ip_param, cells + 1) != 0 ||
        Alloc_Array(&lsq->trial_ipm, st->n + 1) != 0) {
        Report_Allocation_Failure("the IP damping trial", static_cast<size_t>(4 * (2 * cells + st->n + 3)));
        Free_Array(&lsq->trial_ip_model);
        Free_Array(&lsq->trial_ip_param);
        Free_Array(&lsq->trial_ipm);
        // st->result is not set here; Invert_IP_Model returns 1 for a failed stage whose result is
        // still 0.
        return STAGE_FAILED;
    }
    // The start is ip_model_old, not ip_model, which already contains the full step. The
    // transformed parameters are derived again from the chargeabilities so that the two trial
    // arrays agree.
    for (int64_t i = 0; i < cells; ++i) {
        lsq->trial_ip_model[i] = lsq->ip_model_old[i];
        lsq->trial_ip_param[i] = Transform_IP_Parameter(model, 0, lsq->ip_model_old[i]);
    }
    const float* vector = model->ip_transform == 0 ? lsq->trial_ip_model : lsq->trial_ip_param;
    int outcome = STAGE_GO_ON;
    // The update goes to dm_step, because dm still holds the full step that is kept if the trial
    // loses.
    const int rc = Solve_IP_Step(st, dataconstr, vector, lsq->dm_step, lsq->trial_damping);
    float minimum = 0, maximum = 0;
    if (rc == 0) {
        Update_IP_Model(model, 1, lsq->trial_ip_model, lsq->trial_ip_param, lsq->dm_step);
        minimum = Data_Range(cells, lsq->trial_ip_model, &maximum);
    }
    // Unlike the full step, a trial outside the IP range is not halved: it ends the stage. After a
    // solver error the range was not calculated, and the message shows it as 0.
    if (rc != 0 || !IP_Range_Ok(st, minimum, maximum)) {
        char text[400];
        if (model->ip_transform == 3)
            std::snprintf(text, sizeof text,
                          "Error %d in least-squares routine in IP inversion!\nTry using higher damping factors or\n"
                          "increase the model IP range.\nRange of IP values are %.1f and %.1f.",
                          rc, 1000.0 * minimum, 1000.0 * maximum);
        else
            std::snprintf(text, sizeof text,
                          "Error %d in least-squares routine in IP inversion!\nTry using higher damping factors.\n"
                          "Range of IP values are %.1f and %.1f.\nTry using the IP Range Bound Transformation "
                          "method.",
                          rc, 1000.0 * minimum, 1000.0 * maximum);
        Report_IP(st, text, "IP Error Message 2");
        // A range failure comes with rc 0, so it is turned into 1 to be seen as an error by the
        // caller.
        st->result = rc != 0 ? rc : 1;
        outcome = STAGE_FAILED;
    } else {
        float trial = 0;
        outcome = IP_Forward_Model(st, lsq->trial_ip_model, lsq->trial_ipm, &trial);
        if (outcome == STAGE_GO_ON) {
            lsq->rms_ip_trial = trial;
            // The trial must be strictly lower; with equal misfits the full step stays.
            if (lsq->rms_ip > trial) {
                std::memcpy(lsq->ip_model, lsq->trial_ip_model, sizeof(float) * static_cast<size_t>(cells));
                std::memcpy(lsq->ip_param, lsq->trial_ip_param, sizeof(float) * static_cast<size_t>(cells));
                std::memcpy(lsq->dm, lsq->dm_step, sizeof(float) * static_cast<size_t>(st->params));
                std::memcpy(lsq->ipm, lsq->trial_ipm, sizeof(float) * static_cast<size_t>(st->n));
                lsq->rms_ip = trial;
                // ip_app_res holds the trial's response, and the trial is now lsq->ip_model, so
                // the next iteration can skip its first forward model. After a rejected trial the
                // flag stays cleared by IP_Forward_Model, and the next iteration models the kept
                // model again.
                st->response_current = true;
            } else {
                // The trial's forward model wrote its residuals: those of the
                // kept model again (its calculated IP is still in ipm).
                for (int64_t i = 0; i < st->n; ++i)
                    lsq->ip_residual[i] = st->use[i] == 1 ? st->survey->ip_value[i] - lsq->ipm[i] : 0.0f;
            }
        }
    }
    Free_Array(&lsq->trial_ip_model);
    Free_Array(&lsq->trial_ip_param);
    Free_Array(&lsq->trial_ipm);
    return outcome;
}

// After the full step (misfit f1 against f0 at the start of the iteration):
// with a higher misfit, shorter steps (0.381966, then 0.145898, then
// -0.145898) until one is below f0, then the vertex of the parabola through
// the last two tried and f0, within the bounds of Choose_Line_Search_Step.
// The step tried that was best is taken when the vertex does worse. A full
// step that lowered the misfit is kept.
int IP_Line_Search(IP_Stage* st, float f1)
{
    // Each try costs one forward model. The search can take up to five of them: three shorter
    // steps, the vertex, and the best step once more.
    Lsq3d* lsq = st->lsq;
    const float f0 = lsq->rms_ip_start;
    lsq->rms0 = f0;
    lsq->rms1 = f1;
    // An equal misfit also counts as good enough, so the search starts only when the full step
    // made things worse.
    if (!(f1 > f0))
        return STAGE_GO_ON;
    // The second length is the square of the first (0.381966 x 0.381966 = 0.145898). The third
    // goes the same distance backwards, for the case that the misfit rises along the whole forward
    // direction.
    const float steps[3] = {0.381966f, 0.14589803f, -0.14589803f};
    float x1 = 1.0f, fx1 = f1, x2 = 0, fx2 = 0;
    float best_step = 1.0f, best = f1;
    // (x1, fx1) and (x2, fx2) are the last two lengths tried. If 0.381966 already succeeds they
    // are 1 and 0.381966; if 0.145898 is the one that does, they are 0.381966 and 0.145898.
    for (int k = 0; k < 3; ++k) {
        Error_Beep();
        float f = 0;
        const int rc = Try_Step(st, steps[k], &f);
        if (rc != STAGE_GO_ON)
            return rc;
        if (k > 0)
            Show_Step_Line(st, "s", f);
        x2 = steps[k];
        fx2 = f;
        // Tracks the lowest misfit of all tries, the full step included, even while all of them
        // are above f0.
        if (f < best) {
            best = f;
            best_step = x2;
        }
        if (!(f > f0))
            break;
        // No shift after the third try: x1 stays at 0.145898 and x2 is -0.145898, so the parabola
        // has a point on either side of zero.
        if (k < 2) {
            x1 = x2;
            fx1 = f;
        }
    }
    // From here rms1 and rms2 describe the last two lengths tried, no longer the full step.
    lsq->rms1 = fx1;
    lsq->rms2 = fx2;
    // The parabola through (0, f0), (x1, f1), (x2, f2) in units of x1.
    const float factor = x1 * Choose_Line_Search_Step(f0, fx1, x2 / x1, fx2);
    float f = 0;
    int rc = Try_Step(st, factor, &f);
    if (rc != STAGE_GO_ON)
        return rc;
    // The vertex is an estimate, and its forward model has already replaced the model and its
    // response. Going back to the best step therefore means applying and modelling it again. When
    // the vertex fell on that very length there is nothing to repeat.
    if (f > best && factor != best_step) {
        rc = Try_Step(st, best_step, &f);
        if (rc != STAGE_GO_ON)
            return rc;
    }
    lsq->rms_ip = f;
    Show_Step_Line(st, " q", f);
    return STAGE_GO_ON;
}

// One results-file block: the run's resistivity model with the current IP model.
int Save_IP_Block(IP_Stage* st, int iteration, const float* ip_model, const float* ipm)
{
    // Misfit, model and response are those of the resistivity run as kept in the stage, not the
    // ones now in lsq, which the approximate method replaces with a homogeneous ground.
    Results_Step step;
    step.iteration = iteration;
    step.rms = st->true_rms;
    step.model = st->block_rt;
    step.model_stride = st->cells;
    step.ip_model = ip_model;
    step.ip_model_stride = st->cells;
    step.calculated = st->true_calc;
    step.calculated_ip = ipm;
    const int rc = Save_IP_Results_Block(st->survey, st->model, st->lsq, st->path, &step);
    // Counts written blocks only. While the count is 0, Invert_IP_Model still has to write a block
    // with the starting model if the stage fails or is stopped.
    if (rc == 0)
        ++st->blocks;
    return rc;
}

// The tests at the end of an IP iteration. STAGE_GO_ON for another iteration.
int End_Of_Iteration(IP_Stage* st)
{
    // The order matters: a stop by the user first, then convergence, then the iteration limit,
    // then the Next button. The damping and nitcount change only after these, so a stage that ends
    // keeps the number of its last finished iteration.
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    const bool quiet = IP_Stage_Quiet(st);
    // The first iteration has no earlier IP iteration to compare with. At nitcap the question
    // whether to continue is left out.
    if (lsq->nitcount > 1 && lsq->nitcount < lsq->nitcap) {
        lsq->rms_change = Relative_Misfit_Change(lsq->rms_ip_old, lsq->rms_ip);
        // The right-hand call may open a message box, so it must be reached only once the change
        // is below the limit.
        if (lsq->rms_change < model->convergence_limit &&
            IP_Convergence_Ends_Iterations(st->system, model, lsq, quiet, st->window))
            return STAGE_END;
    }
    // Reached when the allowed iterations are used up but nitcap still leaves room for more.
    if (lsq->nitlimit <= lsq->nitcount && lsq->nitcount < lsq->nitcap) {
        if (quiet) {
            Report_Run_Message(st->system, 1, "", "", 0, "Program has completed the", "maximum number of iterations.",
                               "It will now stop this inversion.", st->window);
            return STAGE_END;
        }
        // The first factor is converted to double, so the whole product is formed in double and a
        // large mesh cannot overflow an int.
        const double nodes = static_cast<double>(model->lx) * model->ly * model->lz;
        // A large mesh is extended without asking, so that a long run does not stand waiting for
        // an answer.
        if (model->iterations_to_add > 0 && nodes >= model->large_mesh_nodes) {
            lsq->nitlimit += model->iterations_to_add;
        } else {
            Set_Cursor(CURSOR_ARROW);
            // Without an installed dialog the answer is 0, which ends the iterations just as a
            // user who adds none does.
            const int add = Ask_Iterations_To_Add ? Ask_Iterations_To_Add(model, st->window) : 0;
            Redraw_Status_Windows();
            if (add < 1)
                return STAGE_END;
            lsq->nitlimit = std::min(lsq->nitlimit + add, IP_Iteration_Ceiling);
        }
        // Holds for both ways of extending: an added count that would pass nitcap is cut to it.
        lsq->nitlimit = std::min(lsq->nitlimit, lsq->nitcap);
        Set_Cursor(CURSOR_WAIT);
    }
    // The Next button ends the stage as a normal end with result 0; the blocks written so far
    // stand. It is read again here because it may be pressed while a dialog is open or an
    // iteration runs.
    if (Next_Step_Flag == 1)
        return STAGE_END;
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    // Halved per iteration down to fmarq_min. With fmarq_initial 0.16 and a minimum of 0.015, the
    // iterations use 0.04, 0.02, 0.015, 0.015. The minimum applies before the factor dampip, so
    // fmarq_ip can be lower still.
    lsq->fmarq = std::max(lsq->fmarq_min, 0.5f * lsq->fmarq);
    if (lsq->nitcount + 1 > lsq->nitlimit)
        return STAGE_END;
    lsq->nitcount += 1;
    return STAGE_GO_ON;
}

// One IP iteration, up to its results block.
int IP_Iteration(IP_Stage* st)
{
    // The order is fixed by shared state: the response of the current model gives the residuals,
    // these the equations, these the step. The step is then modelled, refined and saved. Copies
    // taken at the start let any step be applied afresh.
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    const uint64_t start = Tick_Milliseconds();
    Show_Status_Message("IP model inversion");
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "IP iteration %d dampip %.2f\n", lsq->nitcount, model->dampip);
    // The first iteration uses the least-squares norms; the robust ones start with the second, and
    // only for ip_constraint_type 1.
    lsq->ip_dataconstr = 0;
    lsq->ip_modelconstr = 0;
    if (lsq->nitcount >= 2 && model->ip_constraint_type == 1) {
        lsq->ip_dataconstr = model->robust_data > 0 ? 1 : 0;
        lsq->ip_modelconstr = model->robust_model > 0 ? 1 : 0;
    }
    lsq->fmarq_ip = lsq->fmarq * model->dampip;
    lsq->rms_ip_old = lsq->rms_ip;
    // These two copies are the origin for every step of this iteration, including those of the
    // line search and the damping trial, so they must be taken before any step is applied.
    std::memcpy(lsq->ip_model_old, lsq->ip_model, sizeof(float) * static_cast<size_t>(st->cells));
    std::memcpy(lsq->ip_param_old, lsq->ip_param, sizeof(float) * static_cast<size_t>(st->cells));
    lsq->final_step = 0;
    Show_Status_Message("IP model calculations");
    float f0 = 0;
    int rc = STAGE_GO_ON;
    if (st->response_current)
        // The resistivity model is fixed: the response of the IP model that
        // ended the last iteration still holds; only the misfit norm may
        // have changed.
        f0 = IP_Stage_Misfit(st, lsq->ipm);
    else
        rc = IP_Forward_Model(st, lsq->ip_model, lsq->ipm, &f0);
    if (rc != STAGE_GO_ON)
        return rc;
    // rms_ip_start stays at the misfit of the starting model, the value IP_Line_Search compares
    // with; rms_ip moves on with the accepted step.
    lsq->rms_ip = lsq->rms_ip_start = f0;

    rc = IP_Equations(st);
    if (rc != 0) {
        // The code is stored even after a stop, but it counts only for STAGE_FAILED, since a
        // stopped stage returns 1.
        st->result = rc;
        return User_Abort_Flag == 1 ? STAGE_STOPPED : STAGE_FAILED;
    }
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    Set_Cursor(CURSOR_WAIT);
    std::memcpy(lsq->ipm_saved, lsq->ipm, sizeof(float) * static_cast<size_t>(st->n));
    std::memcpy(lsq->ip_model_start, lsq->ip_model, sizeof(float) * static_cast<size_t>(st->cells));
    // Without the robust constraint the filter of the first iteration serves the later ones too.
    // It is built after IP_Equations because automatic damping may change fmarq_ip there, and the
    // filter takes that value.
    if (lsq->nitcount == 1 || lsq->ip_modelconstr > 0) {
        if (Build_IP_Filter(st, lsq->ip_modelconstr) != 0) {
            st->result = 1;
            return STAGE_FAILED;  // reported by the filter
        }
    }

    // The return value is dropped, so the iteration goes on whatever the L-curve returns. fmarq_ip
    // is read after this call, in the solve below.
    if (model->use_lcurve == 1 && lsq->nitcount <= 2)
        (void)L_Curve_Damping_IP(st);
    // ip_dataconstr is 0 in the first iteration, so the solver takes its norm from
    // ip_dataconstr_first there. The same choice is passed on to the damping trial.
    const int dataconstr = lsq->nitcount == 1 ? lsq->ip_dataconstr_first : lsq->ip_dataconstr;
    rc = Solve_IP_Step(st, dataconstr, IP_Stage_Model_Vector(st), lsq->dm, lsq->fmarq_ip);
    if (rc != 0) {
        // A solver interrupted by the user also returns an error, which must not be shown as a
        // failed solution.
        if (User_Abort_Flag == 1)
            return STAGE_STOPPED;
        Report_Least_Squares_Failure(st, rc);
        st->result = rc;
        return STAGE_FAILED;
    }
    Notify_Run_Stage(STAGE_IP_LEAST_SQUARES, lsq->nitcount, lsq);
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;

    // The step, halved once when it leaves the IP range.
    Apply_IP_Step(st, lsq->dm);
    if (!IP_Range_Ok(st, lsq->ip_model_min, lsq->ip_model_max)) {
        // The half step is applied to the saved model, not on top of the full one: a cell going
        // from 0.10 to 0.90 ends at 0.50 when no transformation is used. If that is still outside
        // the limits, the stage fails.
        for (int64_t i = 0; i < st->params; ++i)
            lsq->dm[i] *= 0.5f;
        Apply_IP_Step(st, lsq->dm);
        if (!IP_Range_Ok(st, lsq->ip_model_min, lsq->ip_model_max)) {
            char text[500];
            std::snprintf(text, sizeof text,
                          "Maximum and minimum model IP value are %8.2f and %8.2f\nError in least-squares routine "
                          "in IP inversion!\nTry using higher damping factors or\n%s",
                          1000.0 * lsq->ip_model_max, 1000.0 * lsq->ip_model_min,
                          model->ip_transform == 3 ? "increase the model IP range."
                                                   : "the Range bound IP transformation method.");
            Report_IP(st, text, "IP Error Message 1");
            st->result = 1;
            return STAGE_FAILED;
        }
    }
    // The line search writes its scaled steps into dm, so it needs this untouched copy. After a
    // halving the copy holds the halved step, and a factor of 1 means that one.
    std::memcpy(lsq->dm_last, lsq->dm, sizeof(float) * static_cast<size_t>(st->params));
    float f1 = 0;
    rc = IP_Forward_Model(st, lsq->ip_model, lsq->ipm, &f1);
    if (rc != STAGE_GO_ON)
        return rc;
    lsq->rms_ip = lsq->rms1 = f1;
    lsq->rms0 = f0;
    // Either the trial or the line search runs, not both: the trial needs a misfit that fell,
    // while the line search returns at once unless it rose.
    if (f1 < f0 && model->robust_model > 0 && lsq->nitcount == 2)
        rc = Extra_Damping_Trial(st, dataconstr);
    else
        rc = IP_Line_Search(st, f1);
    if (rc != STAGE_GO_ON)
        return rc;

    Show_Status_Message("Saving results");
    // Saving comes before the histories and the progress line because it also brings ip_misfit up
    // to date, and both read that value.
    if (Save_IP_Block(st, lsq->nitcount, lsq->ip_model, lsq->ipm) != 0) {
        st->result = 1;
        return STAGE_FAILED;  // reported by the writer
    }
    Show_Status_Message("Results saved");
    Notify_Run_Stage(STAGE_IP_ITERATION_SAVED, lsq->nitcount, lsq);
    // IP iterations follow the resistivity iterations: with a history_offset of 6, the first IP
    // iteration takes slot 7 for the misfits and slot 6 for the time. The lower bound protects the
    // h - 1 below; past the end the values are dropped and the run goes on.
    const int h = st->history_first + lsq->nitcount - 1;
    if (h >= 1 && h < Lsq3d_History_Size) {
        lsq->rms_history[h] = lsq->ip_misfit;
        lsq->rms_ip_history[h] = lsq->ip_misfit;
        lsq->time_history[h - 1] = static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    }
    lsq->last_iteration = lsq->nitcount;
    char text[128];
    std::snprintf(text, sizeof text,
                  lsq->ip_dataconstr == 1 ? "Iteration %d  IP Abs. error %6.2f   " : "Iteration %d  IP RMS error %6.2f   ",
                  lsq->nitcount, static_cast<double>(lsq->ip_misfit));
    Show_Status_Progress(text, 0.0f);
    Display_IP_Model_Iteration(st->system, st->gs, model, st->survey, lsq, st->window);
    return STAGE_GO_ON;
}

// The approximate method: the IP of a homogeneous ground of the mean
// apparent resistivity, chosen by the user or automatically when a
// calculated apparent resistivity is not positive.
int Choose_Approximate_Method(IP_Stage* st)
{
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    Survey_Data* survey = st->survey;
    float maximum = 0;
    // The calculated apparent resistivity is a divisor in the calculated IP, so its minimum
    // decides here. Zero counts as not positive.
    const float minimum = Data_Range(st->n, lsq->calc_app_res, &maximum);
    if (!(minimum > 0.0f) && model->ohminv != 1 && !IP_Stage_Quiet(st) && model->approximate_ip == 0) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "Warning!\nThe minimum calculated apparent resistivity value is %.3f.\n\nIt is recommended "
                      "you should use the\napproximate I.P. inversion method.\n\nUse approximate I.P. inversion "
                      "method?",
                      minimum);
        if (Message_Box(text, "Message", BOX_YES_NO | BOX_ICON_EXCLAMATION) == ANSWER_YES)
            model->approximate_ip = 1;
    }
    // The automatic choice needs both ip_approx_option 1 and ohminv 2. It applies in quiet runs as
    // well, where the question above is not asked.
    if (model->approximate_ip == 0 && model->ip_approx_option == 1 && model->ohminv == 2 && !(minimum > 0.0f))
        model->approximate_ip = 1;
    if (model->approximate_ip != 1)
        return STAGE_GO_ON;

    // The run's model and response are kept for the results file.
    if (Alloc_Array(&st->true_rt, st->cells + 1) != 0) {
        Report_Allocation_Failure("the resistivity model", static_cast<size_t>(4 * (st->cells + 1)));
        return STAGE_FAILED;
    }
    std::memcpy(st->true_rt, lsq->rt, sizeof(float) * static_cast<size_t>(st->cells));
    std::memcpy(lsq->saved_app_res, lsq->calc_app_res, sizeof(float) * static_cast<size_t>(st->n));
    // calc_app_res is about to receive the response of the homogeneous ground, so the results
    // blocks are pointed to the copy.
    st->true_calc = lsq->saved_app_res;
    // Set only once both copies exist, because Release_Stage restores from them whenever this flag
    // is true. A failed allocation above leaves it false and nothing is restored.
    st->approximate = true;
    lsq->final_step = 1;
    lsq->rms_old = lsq->rms;
    std::fill(lsq->rt, lsq->rt + st->cells, static_cast<float>(survey->data_scale));
    // The IP Jacobian is formed from the resistivity Jacobian, so that of the homogeneous ground
    // has to be kept along with its response.
    lsq->save_jacobian = 1;
    // nitcount is still the resistivity iteration count at this point; Invert_IP_Model sets it to
    // 1 later.
    lsq->dataconstr = lsq->nitcount <= 1 ? lsq->dataconstr_first : model->robust_data;
    const int rc = LS_Forward_Model_Call(st->system, model, survey, lsq, st->window);
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    if (rc != 0) {
        Report_Apparent_Resistivity_Error(st->unattended != 0 ? 1 : 0, st->window);
        st->result = rc;
        return STAGE_FAILED;
    }
    return STAGE_GO_ON;
}

// Called on each way out once the arrays have been requested, also after a partly failed
// allocation, so pointers that were not filled must be null. The restore has to come before
// true_rt is freed.
void Release_Stage(IP_Stage* st)
{
    Lsq3d* lsq = st->lsq;
    if (st->approximate) {
        // The run's own model and response again.
        std::memcpy(lsq->rt, st->true_rt, sizeof(float) * static_cast<size_t>(st->cells));
        std::memcpy(lsq->calc_app_res, lsq->saved_app_res, sizeof(float) * static_cast<size_t>(st->n));
        lsq->rms = st->true_rms;
        lsq->rmslog_res = st->true_rmslog;
    }
    Free_Array(&st->true_rt);
    Free_Array(&st->use);
    Free_Array(&st->work);
    Free_Array(&st->forward_misfit);
    Free_Array(&st->start_ip_model);
    Free_Array(&st->start_ipm);
    Free_Array(&lsq->jacobian);
    Free_Array(&lsq->hessian);
    Free_Array(&lsq->trial_ip_model);
    Free_Array(&lsq->trial_ip_param);
    Free_Array(&lsq->trial_ipm);
}

}  // namespace

// A quiet stage asks no questions and settles convergence and the iteration limit by itself.
bool IP_Stage_Quiet(const IP_Stage* st) { return st->unattended != 0 || st->model->silent_run != 0; }

// Sets what follows from the arguments; the kept misfits, the response pointer and the working
// arrays are left to the caller.
void Begin_IP_Stage(IP_Stage* st, System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window)
{
    st->system = system;
    st->gs = gs;
    st->model = model;
    st->survey = survey;
    st->lsq = lsq;
    st->unattended = unattended;
    st->path = path;
    st->window = window;
    st->n = survey->num_data;
    st->cells = model->nmodel_blocks;
    // Steps have params entries but models have cells entries, and the two can differ. Without a
    // parameter count there is one parameter per cell.
    st->params = model->nparams > 0 ? model->nparams : st->cells;
}

// Transform 0 solves for the chargeability directly; the others solve for the transformed
// parameter. Solver, filter and trial must agree on this choice.
float* IP_Stage_Model_Vector(const IP_Stage* st)
{
    return st->model->ip_transform == 0 ? st->lsq->ip_model : st->lsq->ip_param;
}

// Uses ip_residual as it stands, so a misfit of the current model must have been calculated just
// before.
int IP_Stage_Rhs(IP_Stage* st)
{
    Lsq3d* lsq = st->lsq;
    Inversion_Model* model = st->model;
    Rhs_Request request;
    request.weights = lsq->rd_ip;
    request.eps = IP_Data_Cutoff;
    request.dataconstr = lsq->ip_dataconstr;
    request.column_file = model->buffer_file_names[IP_Matrix_File_Slot];
    request.row_file = model->buffer_file_names[IP_Row_File_Slot];
    request.n = st->params;
    request.rows = st->n;
    request.jacobian = lsq->jacobian;
    request.misfit = lsq->ip_residual;
    request.rhs = lsq->rhs;
    request.ipflag = 1;
    const int rc = calrhs(st->survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, st->system, st->window);
    return rc;
}

// Writes more than it returns: ipm receives the calculated IP and lsq->ip_residual the residuals.
// As it depends on ip_dataconstr, the same response gives a different misfit once the norm
// changes.
float IP_Stage_Misfit(const IP_Stage* st, float* ipm)
{
    const Lsq3d* lsq = st->lsq;
    IP_Misfit_Request request;
    request.n = st->n;
    request.dc = lsq->calc_app_res;
    request.ip = lsq->ip_app_res;
    request.measured = st->survey->ip_value;
    request.use = st->use;
    request.used = st->used;
    request.work = st->work;
    request.ipm = ipm;
    request.residual = lsq->ip_residual;
    return IP_Misfit_Of_Data_In_Use(static_cast<float>(lsq->ip_dataconstr), &request);
}

// Without an ip_valid array no datum is in use and the count is 0, which makes Invert_IP_Model end
// before its first iteration. data_kept matters only with remove_negative_calc 1.
int64_t Mark_IP_Data_In_Use(const Inversion_Model* model, const Survey_Data* survey, int64_t n, char* use)
{
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i) {
        bool in = survey->ip_valid && survey->ip_valid[i] == 1;
        if (in && model->remove_negative_calc == 1 && survey->data_kept && survey->data_kept[i] == 0)
            in = false;
        use[i] = in ? 1 : 0;
        count += in ? 1 : 0;
    }
    return count;
}

float IP_Misfit_Of_Data_In_Use(float mode, const IP_Misfit_Request* request)
{
    const int64_t n = request->n;
    const float* dc = request->dc;
    const float* ip = request->ip;
    const float* measured = request->measured;
    const char* use = request->use;
    const int64_t used = request->used;
    float* work = request->work;
    float* ipm = request->ipm;
    float* residual = request->residual;
    // With nothing in use the measured IP stands in for the calculated one and the misfit is 0.
    // This also keeps the division by used below from meeting a zero.
    if (used < 1) {
        for (int64_t i = 0; i < n; ++i) {
            ipm[i] = measured[i];
            residual[i] = 0;
        }
        return 0;
    }
    // The pairs routine leaves the resistivities alone for ohminv 1, takes
    // the measured IP for the data not in use (residual 0) and divides by
    // every datum; the misfit of the data in use follows from its sum.
    std::memcpy(work, ip, sizeof(float) * static_cast<size_t>(n));
    IP_Pairs pairs;
    pairs.n = n;
    pairs.ip_resistivity = work;
    pairs.dc_resistivity = dc;
    pairs.measured_ip = measured;
    pairs.range_switch = 1;
    pairs.range_ok = use;
    pairs.ipm = ipm;
    pairs.ip_residual = residual;
    const float all = Calculate_RMS_IP_Pairs(mode, 1, &pairs);
    // Data not in use add nothing to the sum but were counted in the divisor. With 64 of 100 data
    // in use, the RMS is multiplied by sqrt(100 / 64) = 1.25 and the mean absolute misfit by
    // 1.5625.
    const double ratio = static_cast<double>(n) / static_cast<double>(used);
    return static_cast<float>(mode == 0.0f ? all * std::sqrt(ratio) : all * ratio);
}

// Restoring both arrays first makes repeated calls independent of one another. The new range is
// stored in lsq but not checked; that is up to the caller.
void Apply_IP_Step_To_Saved_Model(Inversion_Model* model, Lsq3d* lsq, int64_t cells, const float* step)
{
    std::memcpy(lsq->ip_model, lsq->ip_model_old, sizeof(float) * static_cast<size_t>(cells));
    std::memcpy(lsq->ip_param, lsq->ip_param_old, sizeof(float) * static_cast<size_t>(cells));
    Update_IP_Model(model, 1, lsq->ip_model, lsq->ip_param, step);
    lsq->ip_model_min = Data_Range(cells, lsq->ip_model, &lsq->ip_model_max);
}

int Read_IP_Normal_Equations(const Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, int64_t params)
{
    // Any earlier matrix goes first, for both kinds of solver. For icg of 2 or more that is all
    // that happens, and the solver gets no matrix.
    Free_Array(&lsq->hessian);
    if (model->icg < 2) {
        const int64_t size = Get_Hessian_Size(model, survey->ntime, 0);
        if (Alloc_Array(&lsq->hessian, size + 1) != 0) {
            Report_Allocation_Failure("the IP normal equations", static_cast<size_t>(8 * (size + 1)));
            return LS_NO_MEMORY;
        }
        const int rc =
            Read_Hessian_File(model->buffer_file_names[IP_Hessian_File_Slot], lsq->hessian, params, 0, 0, &lsq->report);
        Show_Run_Report(&lsq->report, &System_Info, nullptr);
        if (rc != 0) {
            // After a failed read no partly filled matrix may stay behind for the solver.
            Free_Array(&lsq->hessian);
            return rc;
        }
    }
    return 0;
}

int Solve_IP_Least_Squares(Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, int64_t n, int dataconstr,
                           const float* model_vector, float* update, float damping, Window_Handle window)
{
    Show_Status_Message("Solving IP least-squares equation IP.");
    // With icg of 2 or more the solver takes the Jacobian from the row file, otherwise from the
    // matrix file. IP_Jacobian_Of_Model must have written both for the current model.
    const int slot = model->icg >= 2 ? IP_Row_File_Slot : IP_Matrix_File_Slot;
    Least_Squares_Request request;
    request.damping.fixed_region_weights = lsq->param_weights;
    request.damping.model_vector = model_vector;
    request.damping.damp = damping;
    request.reference_model = lsq->ref_ip_model;
    request.dataconstr = dataconstr;
    request.data_weights = lsq->rd_ip;
    request.jacobian_file = model->buffer_file_names[slot];
    request.jacobian_rows = n;
    request.ipflag = 1;
    request.rhs = lsq->rhs;
    request.update = update;
    request.matrix = lsq->hessian;
    request.window = window;
    const int rc = Least_squares(survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, &System_Info, window);
    // Released after success and failure alike, so another solve has to read the normal equations
    // again.
    Free_Array(&lsq->hessian);
    return rc;
}

int Save_IP_Results_Block(Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, const char* path,
                          const Results_Step* block)
{
    // Works on a copy, so the caller's block stays as it was while the fields common to all IP
    // blocks are added.
    Results_Step step = *block;
    step.geofac_ratio = lsq->remote_factors;
    step.dataconstrip = lsq->ip_dataconstr;
    step.data_count = lsq->run_data_count;
    // The writer updates this value through the pointer, and ip_misfit takes it over even when the
    // write reports an error.
    float misfit = lsq->ip_misfit;
    const int rc = Save_Model_Data(survey, model, &step, path, &misfit);
    lsq->ip_misfit = misfit;
    return rc;
}

// Returns true when the iterations should end. rms_change must have been set by the caller, as the
// messages print it.
bool IP_Convergence_Ends_Iterations(System_Info_Record* system, Inversion_Model* model, Lsq3d* lsq, bool quiet,
                                    Window_Handle window)
{
    Set_Cursor(CURSOR_ARROW);
    if (quiet) {
        // An unattended run stops at convergence whether or not its
        // messages are shown.
        char line3[80];
        std::snprintf(line3, sizeof line3, "two iterations was %.3f.", lsq->rms_change);
        Report_Run_Message(system, 1, "", "", 0, "Program has converged!", "Relative change in RMS error on last",
                           line3, window);
        return true;
    }
    char text[400];
    std::snprintf(text, sizeof text,
                  "Relative change in RMS error on last\n2 iterations was %3.1f percent.\n"
                  "This is less than the minimum relative\nchange that was set at %3.1f percent.\n"
                  "Do you want to continue with the inversion?",
                  lsq->rms_change, model->convergence_limit);
    if (Message_Box(text, "Convergence Warning", BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
        return true;
    lsq->saved_convergence_limit = model->convergence_limit;
    if (Ask_Convergence_Limit)
        Ask_Convergence_Limit(model, window);
    // Going on requires a limit strictly below the old one: with 5 percent before, 2 continues,
    // while 5 or 6 ends the iterations. Without an installed dialog the limit stays the same,
    // which also ends them.
    if (!(model->convergence_limit < lsq->saved_convergence_limit))
        return true;
    Set_Cursor(CURSOR_WAIT);
    return false;
}

// Both responses must belong to the current models: calc_app_res to rt and ip_app_res to the IP
// model. IP_Iteration sees to this before it calls IP_Equations.
int IP_Jacobian_Of_Model(const IP_Stage* st, float* mean_ip, float* mean_res)
{
    System_Info_Record* system = st->system;
    Inversion_Model* model = st->model;
    Survey_Data* survey = st->survey;
    Lsq3d* lsq = st->lsq;
    const int64_t n = st->n, params = st->params;
    const char* use = st->use;
    Window_Handle window = st->window;
    IP_Jacobian_Request q;
    q.model = model;
    q.si = system;
    q.unattended = st->unattended;
    q.row_files = model->jacobian_in_data_order;
    q.storage_mode = model->botharray;
    q.R = n;
    q.N = params;
    q.valid = use;
    q.x = lsq->ip_param;
    q.rho_dc = lsq->calc_app_res;
    q.rho_ip = lsq->ip_app_res;
    q.K = survey->geofac;
    q.w = lsq->data_weights;
    // The first two paths are the resistivity Jacobian, the next two receive the IP Jacobian.
    // Keeping them apart lets each iteration start from the same resistivity Jacobian.
    q.matrix_path = model->buffer_file_names[Jacobian_File_Slot];
    q.row_path = model->buffer_file_names[Jacobian_Row_File_Slot];
    q.ip_row_path = model->buffer_file_names[IP_Row_File_Slot];
    q.output_path = model->buffer_file_names[IP_Matrix_File_Slot];
    q.robust = lsq->ip_dataconstr;
    q.robust_weights = lsq->rd_ip;
    q.column_sums = model->column_square_sums;
    q.window = window;
    q.report = &lsq->report;
    int rc = Calculate_IP_Jacobian(&q, mean_ip, mean_res);
    Show_Run_Report(&lsq->report, system, window);
    // A wavelet-compressed solver reads the IP rows from the compressed
    // store, which the resistivity iterations no longer need.
    if (rc == 0)
        rc = Compress_Rows_For_Solver(system, survey, model, IP_Row_File_Slot, n);
    return rc;
}

// The whole matrix is held in memory: 2000 data and 5000 parameters make 10 million floats, or 40
// MB. After a failure no matrix is left allocated.
int Read_IP_Jacobian_Matrix(Inversion_Model* model, Lsq3d* lsq, int64_t n, int64_t params)
{
    if (Alloc_Array(&lsq->jacobian, n * params + 1) != 0) {
        Report_Allocation_Failure("the IP Jacobian", static_cast<size_t>(4 * (n * params + 1)));
        return 1;
    }
    const int rc = Read_Matrix_File(model->buffer_file_names[IP_Matrix_File_Slot], lsq->jacobian, params, n,
                                    &lsq->report);
    Show_Run_Report(&lsq->report, &System_Info, nullptr);
    if (rc != 0)
        Free_Array(&lsq->jacobian);
    return rc;
}

int Invert_IP_Model(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window)
{
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Sequential IP inversion %d %d ipdamp %.2f\n", survey->ip_type,
                     static_cast<int>(model->ip_method), model->dampip);
    // Returns 0 before anything is changed, so a run this stage does not apply to counts as a
    // success.
    if (!(survey->ip_type > 0 && model->ip_method == 1 && model->use_complex_model == 0))
        return 0;
    Next_Step_Flag = 0;

    IP_Stage st;
    Begin_IP_Stage(&st, system, gs, model, survey, lsq, unattended, path, window);
    // Kept before Choose_Approximate_Method can replace the model and its response; Release_Stage
    // puts the misfits back from here.
    st.true_rms = lsq->rms;
    st.true_rmslog = lsq->rmslog_res;
    st.true_calc = lsq->calc_app_res;
    st.history_first = lsq->history_offset + 1;
    const int resistivity_iterations = lsq->nitcount;
    const int reference_ip = model->use_reference_model_ip;
    // The flag is changed for this stage alone and needs an actual reference IP model. The
    // caller's setting comes back after the loop.
    model->use_reference_model_ip = model->reference_model_in_use > 0 && lsq->ref_ip_model ? 1 : 0;

    int outcome = STAGE_GO_ON;
    if (Alloc_Array(&st.use, st.n + 1) != 0 || Alloc_Array(&st.work, st.n + 1) != 0 ||
        Alloc_Array(&st.forward_misfit, st.n + 1) != 0 || Alloc_Array(&st.start_ip_model, st.cells + 1) != 0 ||
        Alloc_Array(&st.start_ipm, st.n + 1) != 0) {
        Report_Allocation_Failure("the IP inversion", static_cast<size_t>(4 * (4 * st.n + st.cells + 5)));
        outcome = STAGE_FAILED;
        st.result = 1;
    }
    if (outcome == STAGE_GO_ON) {
        st.used = Mark_IP_Data_In_Use(model, survey, st.n, st.use);
        // The starting IP model and its calculated IP, for a results file
        // that must hold a model even when the first IP iteration fails.
        std::memcpy(st.start_ip_model, lsq->ip_model, sizeof(float) * static_cast<size_t>(st.cells));
        // Data not in use carry their measured IP, the same rule the misfit follows, so the block
        // has a value for each datum.
        for (int64_t i = 0; i < st.n; ++i)
            st.start_ipm[i] = st.use[i] == 1 ? lsq->ipm[i] : survey->ip_value[i];
        outcome = Choose_Approximate_Method(&st);
        // Without the approximate method the model in rt is the run's own.
        st.block_rt = st.approximate ? st.true_rt : lsq->rt;
    }
    if (outcome == STAGE_GO_ON) {
        Show_Status_Message("Inverting data set - IP model");
        lsq->fmarq = 0.25f * lsq->fmarq_initial;
        lsq->nitcount = 1;
        lsq->nitlimit = lsq->nitmax;
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "IP inversion %d %d dampip %.2f data %lld of %lld\n", lsq->nitcount,
                         lsq->nitlimit, model->dampip, static_cast<long long>(st.used),
                         static_cast<long long>(st.n));
        // Nothing to iterate is a normal end with result 0, and no block is written for it.
        if (lsq->nitlimit < 1 || st.used < 1) {
            lsq->nitcount = 0;
            outcome = STAGE_END;
        }
    }
    // IP_Iteration yields STAGE_GO_ON when its block is saved; End_Of_Iteration then decides
    // whether another one follows.
    while (outcome == STAGE_GO_ON) {
        outcome = IP_Iteration(&st);
        if (outcome == STAGE_GO_ON)
            outcome = End_Of_Iteration(&st);
    }

    // A stage that ends before its first block leaves the run's model with
    // the starting IP model, so that the results file holds a model.
    if (st.blocks == 0 && st.block_rt && (outcome == STAGE_FAILED || outcome == STAGE_STOPPED)) {
        (void)Save_IP_Block(&st, 1, st.start_ip_model, st.start_ipm);
        // The block carries the number 1, but no IP iteration was completed, and last_iteration
        // says so.
        lsq->last_iteration = 0;
    }
    // Must follow the block above, which may read the model and response through pointers to the
    // kept copies.
    Release_Stage(&st);
    model->use_reference_model_ip = reference_ip;
    lsq->nitcount = resistivity_iterations;
    Set_Cursor(CURSOR_WAIT);
    if (outcome == STAGE_STOPPED) {
        User_Abort_Flag = 1;
        return 1;
    }
    // A failure that set no code of its own, such as an allocation in Choose_Approximate_Method,
    // is returned as 1.
    return outcome == STAGE_FAILED ? (st.result != 0 ? st.result : 1) : 0;
}

int Calculate_IP_Model_Filter(Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, float* ip_vector,
                              int robust)
{
    Flatfilch_Args a;
    a.model_vector = ip_vector;
    a.cutoff = IP_Model_Cutoff;
    a.robust = robust;
    a.storage_mode = model->botharray;
    a.values = model->filter_values_ip;
    a.reference_flag = model->use_reference_model_ip;
    a.reference_damping = model->ip_reference_damping;
    a.reference_value = model->reference_ip_param;
    // The filter takes the damping as it stands at the call, so fmarq_ip must be final for the
    // iteration by then.
    a.damping = lsq->fmarq_ip;
    a.fixed_region_weights = lsq->param_weights;
    a.time_damping = model->ip_cross_time_damping;
    a.model_kind = 1;
    a.reference_model = lsq->ref_ip_model;
    // The IP filter is never the one the model resolution reads back.
    const int save = model->save_filters;
    model->save_filters = 0;
    a.report = &lsq->report;
    const int rc = flatfilch(survey, model, &a);
    Show_Run_Report(&lsq->report, &System_Info, nullptr);
    // Put back before the return code is passed on, so that a failed filter does not leave the
    // option switched off.
    model->save_filters = save;
    return rc;
}
