// The IP step of every iteration of a complex-resistivity IP run
// (LS_Refine_IP_Model) and the IP forward call it uses.
//
// The IP block of the Jacobian of the iteration's final resistivity model
// (the change of the apparent IP with the transformed IP parameter of every
// cell: gradmatrix.bpp in model order for the standard method, grrowtip in
// data order for the incomplete one) is written before the step: by its
// complex forward model, or, when that model was a trial, once it was kept.
// One damped, roughness-constrained least-squares step on those parameters
// follows, with the damping doubled once when the step takes an IP value
// close to its upper limit, then the full step, at most one trial length and
// the length chosen from the three IP misfits. The complex Jacobian of the
// model the iteration ends with is formed once that model is kept; the
// models a trial length replaces form none.
#include "inversion/ip_inversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "inversion/buffer_files.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_report.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/compressed_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/right_hand_side.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int IP_Row_File_Slot = 2;       // grrowtip: IP Jacobian rows, data order
constexpr int IP_Matrix_File_Slot = 18;   // gradmatrix.bpp: IP Jacobian, model order
constexpr int IP_Hessian_File_Slot = 19;  // hessarra.bpp
constexpr int Complex_File_Slot = 15;     // gradarra_cmplx.bin

// Cutoff of the robust IP data constraint (the model's is the IP filter's).
constexpr float IP_Data_Cutoff = 0.3f;

double Seconds_Since(uint64_t start) { return static_cast<double>(Tick_Milliseconds() - start) / 1000.0; }

struct Refine {
    System_Info_Record* system = nullptr;
    Inversion_Model* model = nullptr;
    Survey_Data* survey = nullptr;
    Lsq3d* lsq = nullptr;
    int unattended = 0;
    Window_Handle window = nullptr;
    int64_t n = 0;        // data (of all series)
    int64_t cells = 0;    // model cells (of all series)
    int64_t params = 0;   // parameters of the IP step (of all series)
    int series = 1;       // time series: the IP model of series s follows that of s - 1
    float* update = nullptr;  // the IP step of the least squares
    float* scaled = nullptr;  // the step at the length being tried
};

void Report(Refine* r, const char* text, const char* title)
{
    Error_Beep();
    Report_Run_Message(r->system, r->unattended, text, title, BOX_OK | BOX_ICON_EXCLAMATION,
                       "The following error has occurred.", "Error in IP least-squares subroutine",
                       "The inversion routine will now stop.", r->window);
}

// The IP rows of the data whose IP takes no part (no valid value, or
// dropped by the range check) carry no information: zero in the Jacobian,
// as their residual is. Model order in memory (params records of n), or the
// data-order row file.
int Zero_Unused_IP_Rows(Refine* r, float* in_memory)
{
    const Survey_Data* s = r->survey;
    const char* present = Run_Present_Flags(s);  // a datum missing from its series
    auto unused = [&](int64_t i) {
        return s->ip_valid[i] != 1 || (r->model->remove_negative_calc == 1 && s->data_kept && s->data_kept[i] == 0) ||
               (present && present[i] != 1);
    };
    if (in_memory) {
        for (int64_t i = 0; i < r->n; ++i)
            if (unused(i))
                for (int64_t j = 0; j < r->params; ++j)
                    in_memory[j * r->n + i] = 0.0f;
        return 0;
    }
    bool any = false;
    for (int64_t i = 0; i < r->n && !any; ++i)
        any = unused(i);
    if (!any)
        return 0;
    // Several series: the solvers read the IP rows of gradtime_ip.bin, whose
    // layout is that of the time-lapse Jacobian (jacobian/time_lapse_jacobian.h):
    // block rows of every series' parameters, or per series its rows of one
    // series' parameters.
    const bool series = r->series >= 2;
    const bool blocks = series && Time_Lapse_Jacobian_Layout(r->model) == TIME_LAPSE_COMPRESSED;
    const int64_t m = r->params / r->series;
    const int64_t width = blocks ? m : r->params;
    const char* path = r->model->buffer_file_names[series ? Time_Jacobian_IP_File_Slot : IP_Row_File_Slot];
    FILE* f = Open_Buffer_File(path, "r+b");
    if (!f)
        return 1;
    float* zeros = nullptr;
    if (Alloc_Array(&zeros, width + 1) != 0) {
        std::fclose(f);
        return 1;
    }
    std::fill(zeros, zeros + width, 0.0f);
    int rc = 0;
    int t = 0;  // series of datum i (compressed blocks)
    for (int64_t i = 0; i < r->n && rc == 0; ++i) {
        if (!unused(i))
            continue;
        int64_t offset = i * r->params * 4;
        if (blocks) {
            while (t + 1 < r->series && i >= s->series_first[t + 1])
                ++t;
            offset = Time_Lapse_Block_Offset(s, r->model, t, m) + (i - s->series_first[t]) * m * 4;
        }
        if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0 ||
            std::fwrite(zeros, 4, static_cast<size_t>(width), f) != static_cast<size_t>(width))
            rc = 1;
    }
    Free_Array(&zeros);
    if (std::fclose(f) != 0)
        rc = 1;
    return rc;
}

// The IP roughness filter of the current IP model with damping fmarq_ip.
int Build_Filter(Refine* r)
{
    Inversion_Model* model = r->model;
    Lsq3d* lsq = r->lsq;
    Set_Cursor(CURSOR_WAIT);
    Show_Status_Message("Calculating IP roughness filter");
    return Calculate_IP_Model_Filter(model, r->survey, lsq, model->ip_transform != 0 ? lsq->ip_param : lsq->ip_model,
                                     lsq->ip_modelconstr);
}

// One least-squares step of the IP parameters into r->update; the normal
// equations of the standard method come from hessarra.bpp, read anew for
// every solve (the solution adds its damping to them).
int Solve(Refine* r, int dataconstr)
{
    Inversion_Model* model = r->model;
    Lsq3d* lsq = r->lsq;
    const uint64_t start = Tick_Milliseconds();
    Free_Array(&lsq->hessian);
    if (model->icg < 2) {
        const int64_t size = r->params * r->params;
        if (Alloc_Array(&lsq->hessian, size + 1) != 0) {
            Report_Allocation_Failure("the IP normal equations", static_cast<size_t>(8 * (size + 1)));
            return LS_NO_MEMORY;
        }
        const int rc = Read_Hessian_File(model->buffer_file_names[IP_Hessian_File_Slot], lsq->hessian, r->params,
                                         0, 0, &lsq->report);
        Show_Run_Report(&lsq->report, r->system, r->window);
        if (rc != 0) {
            char text[120];
            std::snprintf(text, sizeof text, "Error %d in loading IP Hessian", rc);
            Report(r, text, "IP Hessian loading error message");
            Free_Array(&lsq->hessian);
            return rc;
        }
    }
    Show_Status_Message("Solving IP least-squares equation IP.");
    const int saved_joint = model->complex_ip_model;
    const int saved_time_lapse = model->complex_time_lapse;
    model->complex_ip_model = 0;
    model->complex_time_lapse = 0;
    const int slot = model->icg >= 2 ? IP_Row_File_Slot : IP_Matrix_File_Slot;
    const float* vector = model->ip_transform != 0 ? lsq->ip_param : lsq->ip_model;
    Least_Squares_Request request;
    request.damping.fixed_region_weights = lsq->param_weights;
    request.damping.model_vector = vector;
    request.damping.damp = lsq->fmarq_ip;
    request.reference_model = lsq->ref_ip_model;
    request.dataconstr = dataconstr;
    request.data_weights = lsq->rd_ip;
    request.jacobian_file = model->buffer_file_names[slot];
    request.jacobian_rows = r->n;
    request.ipflag = 1;
    request.rhs = lsq->rhs;
    request.update = r->update;
    request.matrix = lsq->hessian;
    request.window = r->window;
    const int rc = Least_squares(r->survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, r->system, r->window);
    model->complex_ip_model = saved_joint;
    model->complex_time_lapse = saved_time_lapse;
    Free_Array(&lsq->hessian);
    Active_Run_Timing.solve += Seconds_Since(start);
    return rc;
}

// The IP model of the start of the step moved by length x the update.
void Apply(Refine* r, float length)
{
    Lsq3d* lsq = r->lsq;
    for (int64_t i = 0; i < r->params; ++i)
        r->scaled[i] = length * r->update[i];
    std::memcpy(lsq->ip_model, lsq->ip_model_old, sizeof(float) * static_cast<size_t>(r->cells));
    std::memcpy(lsq->ip_param, lsq->ip_param_old, sizeof(float) * static_cast<size_t>(r->cells));
    Update_IP_Model(r->model, r->series, lsq->ip_model, lsq->ip_param, r->scaled);
    lsq->ip_model_min = Data_Range(r->cells, lsq->ip_model, &lsq->ip_model_max);
}

// The right-hand side and (standard method) the normal equations of the IP
// block of the iteration's Jacobian. 0, or non-zero after a message.
int Equations(Refine* r)
{
    Inversion_Model* model = r->model;
    Lsq3d* lsq = r->lsq;
    char text[400];
    uint64_t start = Tick_Milliseconds();
    float mean = 0;
    int rc = 0;
    // Several series: the forward calls have merged the IP blocks of the
    // series into the IP step's file (block-diagonal, or block rows).
    if (r->series < 2) {
        rc = Derive_IP_Jacobian(r->system, model, 1, r->n, r->params, model->buffer_file_names[Complex_File_Slot],
                                &mean, &lsq->report);
        Show_Run_Report(&lsq->report, r->system, r->window);
        if (rc != 0)
            return rc;  // reported by the extraction
        model->mean_abs_jacobian_ip = mean;
    }
    Free_Array(&lsq->jacobian);
    if (model->icg == 0) {
        const int64_t elements = r->n * r->params;
        if (Alloc_Array(&lsq->jacobian, elements + 1) != 0) {
            std::snprintf(text, sizeof text,
                          "Error in allocating I.P. Jacobian array\nNumber of time series %d\n"
                          "Number of data points %lld\nError in number of model parameters %lld\n"
                          "Jacobian size %lld\n",
                          r->series, static_cast<long long>(r->n), static_cast<long long>(r->params),
                          static_cast<long long>(elements));
            Report(r, text, "IP Jacobian memory error message");
            return 1;
        }
        rc = Read_Matrix_File(model->buffer_file_names[IP_Matrix_File_Slot], lsq->jacobian, r->params, r->n,
                              &lsq->report);
        Show_Run_Report(&lsq->report, r->system, r->window);
        if (rc != 0) {
            Report(r, "Error in reading IP Jacobian file", "IP Jacobian read error message");
            return rc;
        }
    }
    if (Zero_Unused_IP_Rows(r, lsq->jacobian) != 0) {
        std::snprintf(text, sizeof text, "Error in writing the IP Jacobian file\n%s",
                      model->buffer_file_names[IP_Row_File_Slot]);
        Report(r, text, "IP Jacobian read error message");
        return 1;
    }
    Active_Run_Timing.jacobian += Seconds_Since(start);
    start = Tick_Milliseconds();
    // The right-hand side of several series counts the parameters of one.
    Rhs_Request request;
    request.weights = lsq->rd_ip;
    request.eps = IP_Data_Cutoff;
    request.dataconstr = lsq->ip_dataconstr;
    request.column_file = model->buffer_file_names[IP_Matrix_File_Slot];
    request.row_file = model->buffer_file_names[IP_Row_File_Slot];
    request.n = r->params / r->series;
    request.rows = r->n;
    request.jacobian = lsq->jacobian;
    request.misfit = lsq->ip_residual;
    request.rhs = lsq->rhs;
    request.ipflag = 1;
    rc = calrhs(r->survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, r->system, r->window);
    if (rc != 0) {
        Report(r, "Error in calculating IP RHS vector", "IP RHS error message");
        return rc;
    }
    lsq->fmarq_ip = lsq->fmarq * model->dampip;
    if (model->icg < 2) {
        Show_Status_Message("Normal equations being calculated..");
        rc = normhbuf(lsq->rd_ip, lsq->ip_dataconstr, r->params, lsq->jacobian, r->n,
                      model->buffer_file_names[IP_Hessian_File_Slot], &lsq->report);
        Show_Run_Report(&lsq->report, r->system, r->window);
        if (rc != 0) {
            std::snprintf(text, sizeof text, "Error %d in calculating IP Hessian", rc);
            Report(r, text, "IP Hessian calculation error message");
            return rc;
        }
    }
    Free_Array(&lsq->jacobian);
    Active_Run_Timing.normal_equations += Seconds_Since(start);
    return 0;
}

void Report_Range_Failure(Refine* r, int status)
{
    const Lsq3d* lsq = r->lsq;
    char text[400];
    std::snprintf(text, sizeof text,
                  r->model->ip_transform == 3
                      ? "Maximum and minimum model IP value are %8.2f and %8.2f\nError %d in least-squares routine "
                        "in IP inversion!\nTry using higher damping factors or\nincrease the model IP range."
                      : "Maximum and minimum model IP value are %8.2f and %8.2f\nError %d in least-squares routine "
                        "in IP inversion!\nTry using higher damping factors or\nthe Range bound IP "
                        "transformation method.",
                  1000.0 * lsq->ip_model_max, 1000.0 * lsq->ip_model_min, status);
    Report(r, text, "Error Message");
}

// IP_Forward_Model_Call of a model of the step's line search: the Jacobian
// of such a model (final_step 1) waits until the model is kept.
int Trial_Forward_Call(Refine* r, int misfit_mode, int final_step)
{
    r->lsq->trial_jacobian = final_step;
    const int rc = IP_Forward_Model_Call(r->system, r->model, r->survey, r->lsq, misfit_mode, final_step, r->window);
    r->lsq->trial_jacobian = 0;
    return rc;
}

// A stop by the user ends the step; the driver reports it.
bool Stopped() { return User_Abort_Flag == 1; }

int Refine_Step(Refine* r)
{
    Inversion_Model* model = r->model;
    Lsq3d* lsq = r->lsq;
    Survey_Data* survey = r->survey;

    Show_Status_Message("Refine IP model");
    if (Equations(r) != 0)
        return 1;
    Show_Status_Message("Inverting data set - refine IP model");

    // Constraint modes: L2 in the first iteration (unless the run starts
    // robust), the user's robust constraints from the second on.
    lsq->ip_dataconstr = 0;
    lsq->ip_modelconstr = 0;
    int forward_mode = 0;
    if (lsq->nitcount >= 2 && model->ip_constraint_type == 1) {
        if (model->robust_data > 0)
            lsq->ip_dataconstr = forward_mode = 1;
        if (model->robust_model > 0)
            lsq->ip_modelconstr = 1;
    }
    if (lsq->nitcount == 1)
        forward_mode = lsq->ip_dataconstr_first;
    const int solve_mode = lsq->nitcount == 1 ? lsq->ip_dataconstr_first : lsq->ip_dataconstr;

    lsq->rms0 = lsq->rms_ip_old = lsq->rms_ip;
    std::memcpy(lsq->ip_model_old, lsq->ip_model, sizeof(float) * static_cast<size_t>(r->cells));
    std::memcpy(lsq->ip_model_start, lsq->ip_model, sizeof(float) * static_cast<size_t>(r->cells));
    std::memcpy(lsq->ip_param_old, lsq->ip_param, sizeof(float) * static_cast<size_t>(r->cells));
    std::memcpy(lsq->ipm_saved, lsq->ipm, sizeof(float) * static_cast<size_t>(r->n));
    if (Stopped())
        return 1;

    if (Build_Filter(r) != 0)
        return 1;  // reported by the filter
    int status = Solve(r, solve_mode);
    if (Stopped())
        return 1;
    if (status == 0) {
        Apply(r, 1.0f);
        // A step that takes the IP close to its upper limit is solved again
        // with twice the IP damping, which the run then keeps.
        if (lsq->ip_model_max > 0.95f * model->ip_upper_limit) {
            std::memcpy(lsq->ip_model, lsq->ip_model_old, sizeof(float) * static_cast<size_t>(r->cells));
            std::memcpy(lsq->ip_param, lsq->ip_param_old, sizeof(float) * static_cast<size_t>(r->cells));
            model->dampip *= 2.0f;
            lsq->fmarq_ip = model->dampip * lsq->fmarq;
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "LS_Refine_IP_Model IP damping doubled to %.4f\n", model->dampip);
            if (Build_Filter(r) != 0)
                return 1;
            status = Solve(r, solve_mode);
            if (status != 0) {
                char text[120];
                std::snprintf(text, sizeof text, "Error %d in solving IP least squares equation", status);
                Report(r, text, "Error Message");
                return 1;
            }
            Apply(r, 1.0f);
        }
    }
    if (status != 0 || lsq->ip_model_min < model->ip_lower_limit || lsq->ip_model_max > model->ip_upper_limit) {
        Report_Range_Failure(r, status);
        return 1;
    }
    // The IP update follows the resistivity update in dm_last.
    const int64_t offset = static_cast<int64_t>(std::max(1, survey->ntime)) * model->nparams;
    std::memcpy(lsq->dm_last + offset, r->update, sizeof(float) * static_cast<size_t>(r->params));

    // Line search: the full step, at most one trial length, then the length
    // from the three IP misfits. The Jacobian of the next iteration is that
    // of the model kept; one of a model that a trial length may still
    // replace waits until the model is kept (Form_Waiting_Jacobian below).
    const int search = model->line_search == 1;
    int final_step = search && lsq->nitcount != 2 ? 0 : 1;
    int rc = Trial_Forward_Call(r, forward_mode, final_step);
    if (rc != 0)
        return rc;
    lsq->rms1 = lsq->rms_ip;
    const bool outside = lsq->ip_model_min < model->ip_lower_limit || lsq->ip_model_max > model->ip_upper_limit;
    if (lsq->nitcount > 0 && (search || lsq->rms_ip > lsq->rms0 || outside || final_step == 0)) {
        const float trial = lsq->rms_ip < lsq->rms0 ? 1.1f : 0.5f;
        Apply(r, trial);
        rc = IP_Forward_Model_Call(r->system, model, survey, lsq, forward_mode, 0, r->window);
        if (rc != 0)
            return rc;
        lsq->rms2 = lsq->rms_ip;
        // The bounded parabola rule of the resistivity line search: a
        // concave parabola or a far vertex takes the better length tried.
        const float length = Choose_Line_Search_Step(lsq->rms0, lsq->rms1, trial, lsq->rms2);
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "IP line search rms0 %.6f rms1 %.6f trial %.3f rms2 %.6f step %.4f\n",
                         lsq->rms0, lsq->rms1, trial, lsq->rms2, length);
        Apply(r, length);
        rc = Trial_Forward_Call(r, forward_mode, 1);
        if (rc != 0)
            return rc;
    }
    // The model the step ends with is kept: its Jacobian, the next
    // iteration's.
    if (Jacobian_Waiting()) {
        rc = Form_Waiting_Jacobian(r->system, model, r->window);
        if (rc != 0)
            return rc;
        Active_Run_Timing.ip_step_jacobians += 1;
    }
    Display_IP_Model_Iteration(r->system, &Graphics_Settings, model, r->survey, lsq, r->window);
    return 0;
}

}  // namespace

int IP_Forward_Model_Call(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                          int misfit_mode, int final_step, Window_Handle window)
{
    lsq->dataconstr = misfit_mode;
    lsq->final_step = final_step;
    lsq->save_jacobian = final_step;
    const int rc = LS_Forward_Model_Call(system, model, survey, lsq, window);
    Active_Run_Timing.ip_step_models += 1;
    Active_Run_Timing.ip_step_jacobians += final_step == 1 && !Jacobian_Waiting() ? 1 : 0;
    if (rc == 0)
        lsq->ip_misfit = Calculate_RMS_IP_Units(survey, static_cast<float>(lsq->ip_dataconstr), survey->app_res,
                                                lsq->calc_app_res, survey->ip_value, lsq->ipm);
    return rc;
}

int Compress_Rows_For_Solver(System_Info_Record* system, const Survey_Data* survey, Inversion_Model* model,
                             int slot, int64_t rows)
{
    if (!(model->icg >= 2 && model->jacobian_compressed && model->wavelet_compression &&
          model->jacobian_in_data_order && rows > 0))
        return 0;
    Run_Report report;
    const int rc = Compress_Jacobian_To_Memory_Limit(system, survey, model, rows, model->buffer_file_names[slot],
                                                     &report);
    Show_Run_Report(&report, system, nullptr);
    return rc;
}

int LS_Refine_IP_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                       int unattended, Window_Handle window)
{
    const uint64_t start = Tick_Milliseconds();
    Free_Array(&lsq->jacobian);
    Free_Array(&lsq->hessian);
    const int64_t nt = Run_Data_Total(survey);
    std::memcpy(lsq->rd_saved, lsq->rd, sizeof(float) * static_cast<size_t>(2 * nt));

    Refine r;
    r.system = system;
    r.model = model;
    r.survey = survey;
    r.lsq = lsq;
    r.unattended = unattended;
    r.window = window;
    // A time-lapse data set: the IP models of all series in one parameter
    // vector, tied by the time roughness of the IP filter; their normal
    // equations are one dense matrix (the Hessian time blocks and their band
    // serve the resistivity step).
    r.series = std::max(1, survey->ntime);
    r.n = nt;
    r.cells = r.series * static_cast<int64_t>(model->nmodel_blocks);
    r.params = r.series * static_cast<int64_t>(model->nparams > 0 ? model->nparams : model->nmodel_blocks);
    const int32_t time_block_storage = model->time_block_storage;
    model->time_block_storage = 0;
    const int robust_data = model->robust_data, robust_model = model->robust_model;
    const int reference_ip = model->use_reference_model_ip;
    model->use_reference_model_ip = model->reference_model_in_use > 0 && lsq->ref_ip_model ? 1 : 0;

    int rc = 0;
    if (Alloc_Array(&r.update, r.params + 1) != 0 || Alloc_Array(&r.scaled, r.params + 1) != 0) {
        Report_Allocation_Failure("the IP step", static_cast<size_t>(8 * (r.params + 1)));
        rc = 1;
    }
    // The IP rows of the iteration's complex Jacobian into the compressed
    // store, and the resistivity rows back after the step.
    if (rc == 0)
        rc = Compress_Rows_For_Solver(system, survey, model, IP_Row_File_Slot, r.n);
    if (rc == 0)
        rc = Refine_Step(&r);
    // A step that ended early keeps no Jacobian waiting.
    if (rc != 0)
        Drop_Deferred_Jacobian();
    if (rc == 0)
        rc = Compress_Rows_For_Solver(system, survey, model, Jacobian_Row_File_Slot, r.n);

    // Every path: the settings and weights of the resistivity step again.
    model->robust_data = robust_data;
    model->robust_model = robust_model;
    model->use_reference_model_ip = reference_ip;
    model->time_block_storage = time_block_storage;
    Set_Time_Block_Hessian_Width(model, survey->ntime);
    std::memcpy(lsq->rd, lsq->rd_saved, sizeof(float) * static_cast<size_t>(2 * nt));
    Free_Array(&r.update);
    Free_Array(&r.scaled);
    Free_Array(&lsq->jacobian);
    Free_Array(&lsq->hessian);
    Active_Run_Timing.ip_refine += Seconds_Since(start);
    Notify_Run_Stage(STAGE_IP_REFINED, lsq->nitcount, lsq);
    return rc;
}
