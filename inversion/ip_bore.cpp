// The IP inversion of a borehole run (inversion/ip_bore.h).
#include "inversion/ip_bore.h"
#include "inversion/ip_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "borehole/borehole_forward.h"
#include "forward/forward_bore.h"
#include "forward/forward_model.h"
#include "inversion/buffer_files.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_inversion.h"
#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/run_report.h"
#include "jacobian/ip_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/right_hand_side.h"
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

// Runs the sequential IP inversion of borehole data on a finished resistivity model, fitting the
// IP model with repeated damped least-squares steps. Each iteration computes the forward response,
// forms and solves the IP equations, applies the step, searches along it when needed and stores
// the result; a separate step then decides whether to continue and lowers the damping. The stage
// record, the Lsq3d arrays and the user's Quit and Next flags carry the state between these steps.
// Time-lapse data pass through the same single-set loop one series at a time, by exchanging each
// series into the first position and back, and their results blocks are written after the last
// series.
constexpr float Golden_Fraction = 0.381966f;

// Forward model of rt / (1 - m) into ip_app_res, the range check of its
// calculated values with the listing `listing`, and the IP misfit of the
// data in use into *misfit (ipm and ip_residual). line_search selects the
// message of a failed forward model.
int IP_Forward(IP_Stage* st, const char* listing, bool line_search, float* misfit)
{
    Lsq3d* lsq = st->lsq;
    Inversion_Model* model = st->model;
    Survey_Data* survey = st->survey;
    IP_Apparent_Resistivity(st->cells, lsq->ip_rt, lsq->rt, lsq->ip_model);
    Bore_Forward_Request q;
    q.si = st->system;
    q.survey = survey;
    q.model = model;
    q.weights = lsq->data_weights;
    q.data_errors = lsq->error_vector;
    q.dataconstr = lsq->ip_dataconstr;
    q.model_res = lsq->ip_rt;
    q.obs = survey->app_res;
    q.calc = lsq->ip_app_res;
    // The residual argument gets an array of the stage, not the residuals of the run, which belong
    // to the resistivity fit. The IP misfit is formed separately by IP_Stage_Misfit.
    q.residual = st->forward_misfit;
    q.ndata = static_cast<int>(st->n);
    q.window = st->window;
    const uint64_t start = Tick_Milliseconds();
    const int rc = Calresishbor_res(&q);
    Show_Run_Report(Forward_Model_Report(model), st->system, st->window);
    Active_Run_Timing.forward += static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    // A stop can show in the flag or in the return code, so both are tested and the flag is set to
    // make them agree. This comes before the error test so that a Quit is not reported as a failed
    // forward model.
    if (User_Abort_Flag == 1 || rc == Forward_Stopped_By_User) {
        User_Abort_Flag = 1;
        return STAGE_STOPPED;
    }
    if (rc != 0) {
        Error_Beep();
        if (line_search) {
            if (!IP_Stage_Quiet(st))
                Message_Box("Error in forward modelling!", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        } else {
            Report_Apparent_Resistivity_Error(st->unattended != 0 ? 1 : 0, st->window);
        }
        // The code is kept in the stage record because the STAGE_ values only say how the step
        // ended; Invert_IP_Model_Bore returns this result to its caller.
        st->result = rc;
        return STAGE_FAILED;
    }
    if (model->ohminv == 0) {
        char path[1100], text[512];
        std::snprintf(path, sizeof path, "%s%s", st->system->Buffer_Folder, listing);
        if (checkresis(survey, path, text, sizeof text, st->unattended, 0, lsq->ip_app_res, st->n, st->window) != 0) {
            st->result = 1;
            return STAGE_FAILED;
        }
    }
    *misfit = IP_Stage_Misfit(st, lsq->ipm);
    return STAGE_GO_ON;
}

// The IP Jacobian of the current IP model, the IP damping of the step, the
// right-hand side and the normal equations.
int IP_Equations(IP_Stage* st)
{
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    Show_Status_Message("Calculating IP Jacobian");
    float mean_ip = 0, mean_res = 0;
    int rc = IP_Jacobian_Of_Model(st, &mean_ip, &mean_res);
    if (rc != 0)
        return rc;  // reported
    // The damping of the IP step: in the first iteration with automatic
    // damping the squared ratio of the mean Jacobians (0.1 to 1.0) times
    // the damping factor, otherwise a quarter of it times the IP ratio.
    if (lsq->nitcount <= 1 && model->auto_ip_damping == 1 && mean_res > 0.0f) {
        // With mean Jacobians of 0.02 and 0.05 the ratio is 0.4 and its square 0.16, so a damping
        // factor of 0.1 gives an IP damping of 0.016. A ratio of 0.2 squares to 0.04 and is raised
        // to 0.1. The ratio is stored in dampip because later iterations use it in the other
        // branch, where the same factor would give 0.25 * 0.1 * 0.16 = 0.004.
        float r = mean_ip / mean_res;
        r = std::clamp(r * r, 0.1f, 1.0f);
        model->dampip = r;
        lsq->fmarq_ip = lsq->fmarq * r;
    } else {
        lsq->fmarq_ip = (0.25f * lsq->fmarq) * model->dampip;
    }
    Free_Array(&lsq->jacobian);
    // Below 2, icg selects the path with the whole Jacobian in memory and explicit normal
    // equations. From 2 upwards both are skipped here, and the line search is told whether to use
    // the row file instead.
    if (model->icg < 2) {
        if (model->botharray > 2)
            return 1;
        rc = Read_IP_Jacobian_Matrix(model, lsq, st->n, st->params);
        if (rc != 0)
            return rc;
    }
    rc = IP_Stage_Rhs(st);
    // A Quit during the right-hand side leaves rc at 0, so it is turned into the stop code here.
    // That also skips the normal equations, and Iteration then returns a stop.
    if (rc == 0 && User_Abort_Flag == 1)
        rc = Forward_Stopped_By_User;
    if (rc == 0 && model->icg < 2) {
        Show_Status_Message("Normal equations being calculated..");
        rc = normhbuf(lsq->rd_ip, lsq->ip_dataconstr, st->params, lsq->jacobian, st->n,
                      model->buffer_file_names[IP_Hessian_File_Slot], &lsq->report);
        Show_Run_Report(&lsq->report, st->system, st->window);
    }
    // The matrix is not needed once the normal equations are in their buffer file: the solver
    // loads those and the line search works from the Jacobian files. Early returns above leave the
    // array to Release.
    Free_Array(&lsq->jacobian);
    return rc;
}

int Solve_IP_Step(IP_Stage* st)
{
    Lsq3d* lsq = st->lsq;
    const int rc = Read_IP_Normal_Equations(st->survey, st->model, lsq, st->params);
    if (rc != 0)
        return rc;
    // The first iteration solves with its own data constraint setting, because ip_dataconstr is
    // still 0 then; End_Of_Iteration can switch it on from the second.
    const int dataconstr = lsq->nitcount == 1 ? lsq->ip_dataconstr_first : lsq->ip_dataconstr;
    return Solve_IP_Least_Squares(st->survey, st->model, lsq, st->n, dataconstr, IP_Stage_Model_Vector(st), lsq->dm,
                                  lsq->fmarq_ip, st->window);
}

// m and p from the copies of the start of the iteration and the step dm.
void Apply_Step(IP_Stage* st)
{
    // The step is added to the saved start of the iteration and not to the current model. It can
    // therefore be applied again after dm was shortened, replacing the first attempt instead of
    // adding to it.
    Apply_IP_Step_To_Saved_Model(st->model, st->lsq, st->cells, st->lsq->dm);
}

void Report_Range_Error(IP_Stage* st)
{
    Lsq3d* lsq = st->lsq;
    char text[500];
    // The model values are fractions, so 0.05 is shown as 50.00. The advice depends on the
    // transformation in use: with ip_transform 3 the user is told to widen the range, otherwise to
    // change to the range bound method.
    std::snprintf(text, sizeof text,
                  "Maximum and minimum model IP value are %8.2f and %8.2f\nError in least-squares routine in IP "
                  "inversion!\nTry using higher damping factors or\n%s",
                  1000.0 * lsq->ip_model_max, 1000.0 * lsq->ip_model_min,
                  st->model->ip_transform == 3 ? "increase the model IP range."
                                               : "the Range bound IP transformation method.");
    Error_Beep();
    Report_Run_Message(st->system, st->unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                       "The following error has occurred.", "Error in IP least-squares subroutine",
                       "The inversion routine will now stop.", st->window);
}

// The line search of the step dm on the predicted IP misfit; prev is the
// misfit before the step.
int Line_Search(IP_Stage* st, float prev)
{
    Lsq3d* lsq = st->lsq;
    Inversion_Model* model = st->model;
    Survey_Data* survey = st->survey;
    const int64_t n = st->n;
    // r0 holds the residuals at step length 0 and r1 those at length 1, which is the step now
    // applied, including one already shortened by Iteration. Data not in use get 0 in both, so
    // they add nothing to the predicted misfit. The calculated values are also copied, to be put
    // back if the search fails.
    for (int64_t i = 0; i < n; ++i) {
        const bool in = st->use[i] == 1;
        st->r0[i] = in ? survey->ip_value[i] - st->ipm_prev[i] : 0.0f;
        st->r1[i] = in ? survey->ip_value[i] - lsq->ipm[i] : 0.0f;
        st->d[i] = 0.0f;
        st->ls_ipm[i] = lsq->ipm[i];
    }
    IP_Line_Search_Jacobian jac;
    jac.model = model;
    jac.row_files = model->icg >= 2 ? model->jacobian_in_data_order : 0;
    jac.storage_mode = model->botharray;
    jac.matrix_path = model->buffer_file_names[IP_Matrix_File_Slot];
    jac.row_path = model->buffer_file_names[IP_Row_File_Slot];
    jac.ndata = n;
    jac.nparameters = st->params;
    // Fills d with the change of the data that the Jacobian predicts for the step dm. The trial
    // lengths below are judged from r0, r1 and d alone, so that only the chosen length costs a
    // forward model.
    int rc = Calculate_Line_Search(st->system, &jac, st->unattended, st->d, lsq->dm, st->window);
    if (rc != 0) {
        st->result = rc;
        return STAGE_FAILED;
    }
    // Rows of data not in use are zero in the Jacobian; the predicted
    // misfit is over the data in use.
    Line_Search_Bracket bracket;
    float s = 1.0f;
    Bracket_Line_Search_Minimum(&bracket, n, st->r0, st->r1, st->d);
    float fs = Brent_Line_Search_Minimum(bracket.x1, bracket.x2, bracket.x3, 0.01f, &s, n, st->r0, st->r1, st->d);
    // The prediction averages over all n data while rms_ip covers just those in use, so it is
    // rescaled to be comparable. With 64 of 100 data in use the factor is sqrt(100/64) = 1.25, and
    // a predicted 0.08 becomes 0.10.
    if (st->used > 0 && st->used < n)
        fs *= static_cast<float>(std::sqrt(static_cast<double>(n) / static_cast<double>(st->used)));
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "IP line search iteration %d step %.4f predicted %.5f rms %.5f\n", lsq->nitcount, s,
                     fs, lsq->rms_ip);
    // A new length is tried when it differs from 1 by more than 0.25, when the predicted gain is
    // large enough, when the present step is worse than the start, in the first two iterations, or
    // when the option asks for it. Misfits are fractions and min_rms_change is a percentage, hence
    // the 0.01: a setting of 0.5 needs a gain above 0.005.
    const bool take = std::fabs(s - 1.0f) > 0.25f || lsq->rms_ip - fs > model->min_rms_change * 0.01f ||
                      lsq->rms_ip > prev || lsq->nitcount <= 2 || model->line_search == 1;
    // Leaving here keeps the step already applied, with its model, calculated values and misfit
    // unchanged. A length that is not finite must not reach the model.
    if (!take || !std::isfinite(s))
        return STAGE_GO_ON;
    const float before = lsq->rms_ip;
    std::memcpy(st->ls_model, lsq->ip_model, sizeof(float) * static_cast<size_t>(st->cells));
    std::memcpy(st->ls_param, lsq->ip_param, sizeof(float) * static_cast<size_t>(st->cells));
    // The new length is measured from the start of the iteration in the transformed parameter,
    // then converted back to an IP value. A saved parameter of 1.0 with a step of 0.2 and s = 1.5
    // gives 1.3, whatever was applied before.
    for (int64_t j = 0; j < st->cells; ++j) {
        lsq->ip_param[j] = static_cast<float>(lsq->ip_param_old[j] + static_cast<double>(s) * lsq->dm[j]);
        lsq->ip_model[j] = Transform_IP_Parameter(model, 1, lsq->ip_param[j]);
    }
    float f = 0;
    rc = IP_Forward(st, "chkres12.txt", true, &f);
    if (rc != STAGE_GO_ON)
        return rc;
    lsq->rms_ip = f;
    // The test is against the misfit at the start of the iteration, not against that of the step
    // before the search. On failure the model, parameters, calculated values, residuals and misfit
    // go back together, since the results block and the next iteration read them as one state.
    if (f > prev) {
        Show_Status_Message("Line search failed!");
        std::memcpy(lsq->ip_model, st->ls_model, sizeof(float) * static_cast<size_t>(st->cells));
        std::memcpy(lsq->ip_param, st->ls_param, sizeof(float) * static_cast<size_t>(st->cells));
        for (int64_t i = 0; i < n; ++i) {
            lsq->ipm[i] = st->ls_ipm[i];
            lsq->ip_residual[i] = st->use[i] == 1 ? survey->ip_value[i] - lsq->ipm[i] : 0.0f;
        }
        lsq->rms_ip = before;
    }
    return STAGE_GO_ON;
}

int Save_Block(IP_Stage* st)
{
    Lsq3d* lsq = st->lsq;
    // A null path is the sign that this is one series of a time-lapse run, set by
    // Invert_One_Data_Set. Iteration 3 is then kept at index 2, so with 50 cells its model starts
    // at offset 100. An index outside the history is refused because it would write past the
    // arrays.
    if (!st->path) {
        // A series of time-lapse data: the blocks of every series follow
        // the last series.
        const int j = lsq->nitcount - 1;
        if (j < 0 || j >= st->history_size)
            return 1;
        std::memcpy(st->history_model + j * st->cells, lsq->ip_model, sizeof(float) * static_cast<size_t>(st->cells));
        std::memcpy(st->history_ipm + j * st->n, lsq->ipm, sizeof(float) * static_cast<size_t>(st->n));
        return 0;
    }
    Results_Step step;
    step.iteration = lsq->nitcount;
    step.rms = lsq->rms;
    step.model = lsq->rt;
    step.model_stride = st->cells;
    step.ip_model = lsq->ip_model;
    step.ip_model_stride = st->cells;
    step.calculated = lsq->calc_app_res;
    step.calculated_ip = lsq->ipm;
    const int rc = Save_IP_Results_Block(st->survey, st->model, lsq, st->path, &step);
    if (rc == 0)
        ++st->blocks;
    return rc;
}

// One IP iteration up to its results block and display.
int Iteration(IP_Stage* st, int history_first)
{
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    const uint64_t start = Tick_Milliseconds();
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "rtip values\n");
    // These copies are the fixed starting point of the iteration: Apply_Step and Line_Search both
    // measure their steps from them, so they must be taken before the model changes.
    std::memcpy(lsq->ip_model_old, lsq->ip_model, sizeof(float) * static_cast<size_t>(st->cells));
    std::memcpy(lsq->ip_param_old, lsq->ip_param, sizeof(float) * static_cast<size_t>(st->cells));
    float f0 = 0;
    int rc = IP_Forward(st, "chkres7ip.txt", false, &f0);
    if (rc != STAGE_GO_ON)
        return rc;
    lsq->rms_ip = lsq->rms_ip_start = f0;

    rc = IP_Equations(st);
    if (User_Abort_Flag == 1 || rc == Forward_Stopped_By_User)
        return STAGE_STOPPED;
    if (rc != 0) {
        st->result = rc;
        return STAGE_FAILED;
    }
    // Keeps the response of the starting model, which the next IP_Forward overwrites in ipm.
    // Line_Search needs it for the residuals at step length 0.
    std::memcpy(st->ipm_prev, lsq->ipm, sizeof(float) * static_cast<size_t>(st->n));
    // The filter is made once in the first iteration and reused, except with the robust model
    // constraint on, when it is made again from the current model in every iteration.
    if (lsq->nitcount == 1 || lsq->ip_modelconstr == 1) {
        // The damping is lowered once, in the iteration where the robust model constraint first
        // takes effect. IP_Equations has already derived fmarq_ip from fmarq, so both are scaled
        // to keep them in step: 0.10 becomes 0.085.
        if (lsq->nitcount == 2 && lsq->ip_modelconstr == 1) {
            lsq->fmarq *= 0.85f;
            lsq->fmarq_ip *= 0.85f;
        }
        Show_Status_Progress("Calculating flatness filter", 0.0f);
        if (Calculate_IP_Model_Filter(model, st->survey, lsq, IP_Stage_Model_Vector(st), lsq->ip_modelconstr) != 0) {
            st->result = 1;
            return STAGE_FAILED;
        }
    }
    if (model->botharray >= 4) {
        st->result = 1;
        return STAGE_FAILED;
    }
    rc = Solve_IP_Step(st);
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    Notify_Run_Stage(STAGE_IP_LEAST_SQUARES, lsq->nitcount, lsq);
    if (rc == 0)
        Apply_Step(st);
    // The solver's code is tested first because the step is applied only after a successful solve.
    // A model outside the permitted IP limits ends the inversion before a forward model is run
    // with it.
    if (rc != 0 || lsq->ip_model_min < model->ip_lower_limit || lsq->ip_model_max > model->ip_upper_limit) {
        Report_Range_Error(st);
        st->result = 2;
        return STAGE_FAILED;
    }
    float f1 = 0;
    rc = IP_Forward(st, "chkres8.txt", false, &f1);
    if (rc != STAGE_GO_ON)
        return rc;
    const float prev = lsq->rms_ip_start;
    lsq->rms_ip_old = prev;
    lsq->rms_ip = f1;
    const bool worse = f1 > prev;
    if (worse) {
        // The step is shortened once before the line search.
        Error_Beep();
        // Shortening dm itself keeps the line search consistent, as its length 1 then means the
        // shortened step. A length of 2 found there is about 0.76 of the step that the solver
        // gave.
        for (int64_t i = 0; i < st->params; ++i)
            lsq->dm[i] *= Golden_Fraction;
        Apply_Step(st);
        rc = IP_Forward(st, "chkres10.txt", false, &f1);
        if (rc != STAGE_GO_ON)
            return rc;
        lsq->rms_ip = f1;
        char text[128];
        std::snprintf(text, sizeof text, "Iteration %d  RMS error %6.2f ", lsq->nitcount, 100.0 * f1);
        Show_Status_Message(text);
    }
    if (model->line_search == 1 || worse || lsq->rms_ip > prev || lsq->nitcount <= 2) {
        rc = Line_Search(st, prev);
        if (rc != STAGE_GO_ON)
            return rc;
    }
    Show_Status_Message("Saving results");
    if (Save_Block(st) != 0) {
        st->result = 1;
        return STAGE_FAILED;  // reported by the writer
    }
    if (st->path)
        Notify_Run_Stage(STAGE_IP_ITERATION_SAVED, lsq->nitcount, lsq);
    // The IP iterations continue the history behind the entries already there: with a
    // history_offset of 6 the first one goes to index 7 and its time to index 6. Iterations beyond
    // the array are left out of the history but still carried out.
    const int h = history_first + lsq->nitcount - 1;
    if (h >= 1 && h < Lsq3d_History_Size) {
        lsq->rms_history[h] = lsq->ip_misfit;
        lsq->rms_ip_history[h] = lsq->ip_misfit;
        lsq->time_history[h - 1] = static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    }
    lsq->last_iteration = lsq->nitcount;
    Display_IP_Model_Iteration(st->system, st->gs, model, st->survey, lsq, st->window);
    if (st->n > 3000) {
        Show_Status_Progress("Results saved", 0.0f);
        Show_Status_Progress(" ", 0.0f);
    }
    return STAGE_GO_ON;
}

// Convergence, the iteration limit and the damping of the next iteration.
int End_Of_Iteration(IP_Stage* st)
{
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    // Next is tested before Quit, so it wins when both are set: the stage ends normally and its
    // results are kept.
    if (Next_Step_Flag == 1)
        return STAGE_END;
    if (User_Abort_Flag == 1)
        return STAGE_STOPPED;
    const bool quiet = IP_Stage_Quiet(st);
    if (lsq->nitcount > 1 && lsq->nitcount < lsq->nitcap) {
        // The improvement is a percentage of the starting misfit: from 0.10 to 0.095 is 5. It is
        // negative when the iteration made the fit worse, and a starting misfit of 0 gives 0
        // instead of a division by zero.
        lsq->rms_change = lsq->rms_ip_start > 0.0f
                              ? (lsq->rms_ip_start - lsq->rms_ip) * 100.0f / lsq->rms_ip_start
                              : 0.0f;
        if (lsq->rms_change < model->convergence_limit &&
            IP_Convergence_Ends_Iterations(st->system, model, lsq, quiet, st->window))
            return STAGE_END;
    }
    // At nitcap no question is asked, since no iteration could be added; the test after the
    // damping update ends the loop then.
    if (lsq->nitcount >= lsq->nitlimit && lsq->nitcount < lsq->nitcap) {
        if (quiet) {
            Report_Run_Message(st->system, 1, "", "", 0, "Program has completed the", "maximum number of iterations.",
                               "It will now stop this inversion.", st->window);
            return STAGE_END;
        }
        Set_Cursor(CURSOR_ARROW);
        const int add = Ask_Iterations_To_Add ? Ask_Iterations_To_Add(model, st->window) : 0;
        Redraw_Status_Windows();
        if (add < 1)
            return STAGE_END;
        // The added iterations are cut to both the fixed ceiling and nitcap. The limit may
        // therefore not grow at all, which the later test of nitcount + 1 catches.
        lsq->nitlimit = std::min({lsq->nitlimit + add, IP_Iteration_Ceiling, lsq->nitcap});
        Set_Cursor(CURSOR_WAIT);
    }
    // IP_Equations derives the next IP damping from this value. With a minimum of 0.02, a factor
    // of 0.10 falls to 0.035 and then stays at 0.02.
    lsq->fmarq = std::max(lsq->fmarq_min, 0.35f * lsq->fmarq);
    if (lsq->nitcount + 1 > lsq->nitlimit)
        return STAGE_END;
    lsq->nitcount += 1;
    // The robust constraints start at 0 for each data set and are switched on here, so they act
    // from the second iteration, when residuals and a model of the IP inversion exist to base them
    // on.
    if (model->ip_constraint_type == 1) {
        if (model->robust_data > 0)
            lsq->ip_dataconstr = 1;
        if (model->robust_model > 0)
            lsq->ip_modelconstr = 1;
    }
    return STAGE_GO_ON;
}

// Called for every outcome, including an allocation that failed part of the way. It also releases
// the Jacobian and the normal equations held by the run record, so the next series starts without
// the matrices of this one.
void Release(IP_Stage* st)
{
    Free_Array(&st->use);
    Free_Array(&st->work);
    Free_Array(&st->forward_misfit);
    Free_Array(&st->ipm_prev);
    Free_Array(&st->r0);
    Free_Array(&st->r1);
    Free_Array(&st->d);
    Free_Array(&st->ls_model);
    Free_Array(&st->ls_param);
    Free_Array(&st->ls_ipm);
    Free_Array(&st->lsq->jacobian);
    Free_Array(&st->lsq->hessian);
}

// The IP iterations of one data set (the first series of the survey
// arrays) up to their end; blocks written when write_blocks. *iterations
// receives the number of IP iterations carried out.
int Invert_One_Data_Set(IP_Stage* st, bool write_blocks, int* iterations)
{
    Inversion_Model* model = st->model;
    Survey_Data* survey = st->survey;
    Lsq3d* lsq = st->lsq;
    const int history_first = lsq->history_offset + 1;
    if (!write_blocks)
        st->path = nullptr;
    int outcome = STAGE_GO_ON;
    const int64_t n1 = st->n + 1, c1 = st->cells + 1;
    if (Alloc_Array(&st->use, n1) != 0 || Alloc_Array(&st->work, n1) != 0 ||
        Alloc_Array(&st->forward_misfit, n1) != 0 || Alloc_Array(&st->ipm_prev, n1) != 0 ||
        Alloc_Array(&st->r0, n1) != 0 || Alloc_Array(&st->r1, n1) != 0 || Alloc_Array(&st->d, n1) != 0 ||
        Alloc_Array(&st->ls_ipm, n1) != 0 || Alloc_Array(&st->ls_model, c1) != 0 ||
        Alloc_Array(&st->ls_param, c1) != 0) {
        // The size reported counts eight arrays of data length and two of cell length at 4 bytes a
        // value; 99 data and 49 cells give 4 * (800 + 100) = 3600. The counts must follow any
        // array added above.
        Report_Allocation_Failure("the IP inversion", static_cast<size_t>(4 * (8 * n1 + 2 * c1)));
        outcome = STAGE_FAILED;
        st->result = 1;
    }
    if (outcome == STAGE_GO_ON) {
        st->used = Mark_IP_Data_In_Use(model, survey, st->n, st->use);
        // Without automatic damping the IP iterations restart from a quarter of the initial
        // damping factor. With it they go on from the factor that the caller left in fmarq.
        if (model->auto_ip_damping == 0)
            lsq->fmarq = 0.25f * lsq->fmarq_initial;
        lsq->nitlimit = lsq->nitmax;
        lsq->nitcount = 1;
        lsq->ip_dataconstr = lsq->ip_modelconstr = 0;
        // No permitted iteration or no usable datum is a normal end, not a failure. The iteration
        // count stays 0, by which the time-lapse code knows that this series has no stored models.
        if (lsq->nitlimit < 1 || st->used < 1) {
            lsq->nitcount = 0;
            outcome = STAGE_END;
        }
    }
    *iterations = 0;
    while (outcome == STAGE_GO_ON) {
        outcome = Iteration(st, history_first);
        // The count is taken before End_Of_Iteration, which raises nitcount for the next
        // iteration; read afterwards it could be one too high.
        if (outcome == STAGE_GO_ON)
            *iterations = lsq->nitcount;
        if (outcome == STAGE_GO_ON)
            outcome = End_Of_Iteration(st);
    }
    Release(st);
    return outcome;
}

// Exchanges the values of series k of the run's per-datum and per-cell
// arrays with those of the first series (an exchange undoes itself), so
// that the IP inversion of one data set works on series k.
void Exchange_Series(Survey_Data* s, Lsq3d* lsq, int64_t n, int64_t cells, int k)
{
    if (k == 0)
        return;
    // Swaps block 0 with block k: for 100 data and k = 2, values 0 to 99 with 200 to 299. Arrays
    // that were not allocated are skipped. An array with one block per series that the IP
    // iterations use has to be in the lists below, or series k would work with the values of the
    // first series.
    auto swap_floats = [&](float* a, int64_t count) {
        if (a)
            std::swap_ranges(a, a + count, a + static_cast<int64_t>(k) * count);
    };
    auto swap_chars = [&](char* a) {
        if (a)
            std::swap_ranges(a, a + n, a + static_cast<int64_t>(k) * n);
    };
    for (float* a : {s->app_res, s->data_error, s->ip_value, s->ip_error, lsq->calc_app_res, lsq->residuals,
                     lsq->data_weights, lsq->rd, lsq->rd_ip, lsq->ipm, lsq->ip_residual, lsq->ip_app_res,
                     lsq->ip_data_copy, lsq->ipm_saved, lsq->error_vector, lsq->ip_error_vector,
                     lsq->remote_factors})
        swap_floats(a, n);
    for (char* a : {s->ip_valid, s->data_valid, s->data_kept})
        swap_chars(a);
    for (float* a : {lsq->rt, lsq->ip_model, lsq->ip_param})
        swap_floats(a, cells);
}

// Time-lapse IP data: the IP model of each series by the sequential IP
// inversion of that series alone, on its own resistivity model and the
// Jacobian of it; then one results block per IP iteration with the IP
// models of every series (a series that ended earlier keeps its last).
int Invert_IP_Series_Bore(IP_Stage* base)
{
    Inversion_Model* model = base->model;
    Survey_Data* survey = base->survey;
    Lsq3d* lsq = base->lsq;
    const int T = survey->ntime;
    const int64_t n = survey->num_data;
    const int64_t cells = base->cells;
    const int64_t total = survey->num_data_total;
    const int32_t ip_valid_count = survey->num_ip_valid;
    const int time_blocks = model->time_block_storage;
    const float fmarq = lsq->fmarq, dampip = model->dampip, rms = lsq->rms, rms_res = lsq->rmslog_res;
    const int save_jacobian = lsq->save_jacobian, final_step = lsq->final_step, dataconstr = lsq->dataconstr;
    // The number of iterations that each series can store. Save_Block refuses a later one, so it
    // matches the two upper bounds that End_Of_Iteration puts on added iterations.
    const int size = std::max(1, std::min(IP_Iteration_Ceiling, lsq->nitcap));
    float* history_model = nullptr;
    float* history_ipm = nullptr;
    int* done = nullptr;
    const int64_t model_values = static_cast<int64_t>(T) * size * cells, ipm_values = static_cast<int64_t>(T) * size * n;
    if (Alloc_Array(&history_model, model_values + 1) != 0 || Alloc_Array(&history_ipm, ipm_values + 1) != 0 ||
        Alloc_Array(&done, static_cast<int64_t>(T) + 1) != 0) {
        Report_Allocation_Failure("the IP models of the time series",
                                  static_cast<size_t>(4 * (model_values + ipm_values + T)));
        Free_Array(&history_model);
        Free_Array(&history_ipm);
        Free_Array(&done);
        base->result = 1;
        return STAGE_FAILED;
    }
    int outcome = STAGE_GO_ON, result = 0, most = 0;
    for (int k = 0; k < T && outcome != STAGE_FAILED && outcome != STAGE_STOPPED; ++k) {
        Exchange_Series(survey, lsq, n, cells, k);
        // With its values in the first block, the survey is presented as a single data set, so the
        // counts and the storage option must say so too. The valid IP data are counted after the
        // exchange for the same reason.
        survey->ntime = 1;
        survey->num_data_total = static_cast<int32_t>(n);
        int32_t valid = 0;
        for (int64_t i = 0; i < n; ++i)
            valid += survey->ip_valid && survey->ip_valid[i] == 1 ? 1 : 0;
        survey->num_ip_valid = valid;
        model->time_block_storage = 0;
        // The previous series lowered the damping and may have stored its own ratio in dampip.
        // Every series starts from the values at entry, so its result does not depend on the order
        // of the series.
        lsq->fmarq = fmarq;
        model->dampip = dampip;
        char text[160];
        std::snprintf(text, sizeof text, "IP model of time series %d", k + 1);
        Show_Status_Message(text);
        // The Jacobian of this series' resistivity model, which the IP
        // Jacobian is formed from.
        lsq->save_jacobian = lsq->final_step = 1;
        lsq->dataconstr = model->robust_data;
        done[k] = 0;
        const int rc = LS_Forward_Model_Call(base->system, model, survey, lsq, base->window);
        if (rc != 0) {
            outcome = User_Abort_Flag == 1 ? STAGE_STOPPED : STAGE_FAILED;
            result = rc;
        } else {
            // Each series gets a fresh stage record with its own part of the history. The base
            // record keeps the results path, which Invert_One_Data_Set clears in the record it is
            // given.
            IP_Stage st;
            st.system = base->system;
            st.gs = base->gs;
            st.model = model;
            st.survey = survey;
            st.lsq = lsq;
            st.unattended = base->unattended;
            st.window = base->window;
            st.n = n;
            st.cells = cells;
            st.params = base->params;
            st.history_model = history_model + static_cast<int64_t>(k) * size * cells;
            st.history_ipm = history_ipm + static_cast<int64_t>(k) * size * n;
            st.history_size = size;
            outcome = Invert_One_Data_Set(&st, false, &done[k]);
            result = st.result;
            most = std::max(most, done[k]);
        }
        // Reached after a failed or stopped series as well, so the survey is whole again before
        // the loop ends. The second exchange returns series k to its place and brings the first
        // series back.
        survey->ntime = T;
        survey->num_data_total = static_cast<int32_t>(total);
        survey->num_ip_valid = ip_valid_count;
        model->time_block_storage = time_blocks;
        Exchange_Series(survey, lsq, n, cells, k);
    }
    // The forward models above ran for single series, so the misfits and switches of the whole run
    // are put back. The blocks written below report this misfit as their resistivity misfit.
    lsq->rms = rms;
    lsq->rmslog_res = rms_res;
    lsq->save_jacobian = save_jacobian;
    lsq->final_step = final_step;
    lsq->dataconstr = dataconstr;
    // A stop or failure in one series discards the stored models of all of them; no IP results
    // block is written for a part of the series.
    if (outcome == STAGE_STOPPED || outcome == STAGE_FAILED) {
        Free_Array(&history_model);
        Free_Array(&history_ipm);
        Free_Array(&done);
        base->result = result;
        return outcome;
    }
    Show_Status_Message("Saving results");
    int rc = 0;
    for (int j = 1; j <= most && rc == 0; ++j) {
        for (int k = 0; k < T; ++k) {
            if (done[k] < 1)
                continue;  // no IP data in use: the starting model stays
            // A series that carried out 3 iterations supplies its third, index 2, to block 5 as
            // well. With 20 iterations of 50 cells per series, that model of the second series
            // starts at (1 * 20 + 2) * 50 = 1100.
            const int at = std::min(j, done[k]) - 1;
            std::memcpy(lsq->ip_model + k * cells, history_model + (static_cast<int64_t>(k) * size + at) * cells,
                        sizeof(float) * static_cast<size_t>(cells));
            std::memcpy(lsq->ipm + k * n, history_ipm + (static_cast<int64_t>(k) * size + at) * n,
                        sizeof(float) * static_cast<size_t>(n));
        }
        Results_Step step;
        step.iteration = j;
        step.rms = lsq->rms;
        step.model = lsq->rt;
        step.model_stride = cells;
        step.ip_model = lsq->ip_model;
        step.ip_model_stride = cells;
        step.calculated = lsq->calc_app_res;
        step.calculated_ip = lsq->ipm;
        rc = Save_IP_Results_Block(survey, model, lsq, base->path, &step);
        if (rc == 0) {
            lsq->last_iteration = j;
            Notify_Run_Stage(STAGE_IP_ITERATION_SAVED, j, lsq);
        }
    }
    Free_Array(&history_model);
    Free_Array(&history_ipm);
    Free_Array(&done);
    if (rc != 0) {
        base->result = 1;
        return STAGE_FAILED;  // reported by the writer
    }
    return STAGE_END;
}

}  // namespace

int Invert_IP_Model_Bore(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                         Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window)
{
    if (!(survey->ip_type > 0 && model->ip_method == 1 && model->use_complex_model == 0))
        return 0;
    char title[400];
    std::snprintf(title, sizeof title, "Inverting data set %.300s - IP model", survey->title);
    Show_Status_Progress(title, 0.0f);
    // A Next that ended the resistivity iterations would still be set and would end the IP stage
    // after its first iteration.
    Next_Step_Flag = 0;

    IP_Stage st;
    Begin_IP_Stage(&st, system, gs, model, survey, lsq, unattended, path, window);
    const int resistivity_iterations = lsq->nitcount;
    const int reference_ip = model->use_reference_model_ip;
    // The IP reference model is used only when a reference model is in use and its IP array
    // exists. The user's own setting is put back after the inversion, whatever its outcome.
    model->use_reference_model_ip = model->reference_model_in_use > 0 && lsq->ref_ip_model ? 1 : 0;

    int iterations = 0;
    const int outcome = survey->ntime > 1 ? Invert_IP_Series_Bore(&st) : Invert_One_Data_Set(&st, true, &iterations);
    model->use_reference_model_ip = reference_ip;
    // The IP iterations counted in the same field, so the number of resistivity iterations is put
    // back for the steps that follow.
    lsq->nitcount = resistivity_iterations;
    if (outcome == STAGE_STOPPED) {
        // The caller reports the stop, as for the resistivity iterations.
        User_Abort_Flag = 1;
        return 1;
    }
    Set_Cursor(CURSOR_WAIT);
    // A failure that left no code still returns 1, so 0 means that the stage completed or was not
    // needed. A stop also returns 1, and the Quit flag tells it from an error.
    return outcome == STAGE_FAILED ? (st.result != 0 ? st.result : 1) : 0;
}
