#include "inversion/positivity_step.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_parameters.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/normal_equations.h"
#include "lsq/positivity_limits.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

constexpr int Copy_Slot_First = 14;   // gradarra4.bin
constexpr int Copy_Slot_Second = 13;  // gradarra3.bin

// How one Jacobian file is laid out with respect to the parameters.
// SERIES_BLOCKS: per series n_s rows of the series' nparams values, each
// block followed by its index arrays when the file has them (the compressed
// layout of the time-lapse file).
enum { ROWS_ARE_PARAMETERS = 0, COLUMNS_ARE_PARAMETERS = 1, SERIES_BLOCKS = 2 };

struct File_Shape {
    int kind = ROWS_ARE_PARAMETERS;
    int per_series_rows = 0;  // rows of a parameter: the data of its own series (else of all series)
};

File_Shape Shape_Of(const Inversion_Model* model, int index)
{
    File_Shape shape;
    if (model->icg >= 2 && Time_Lapse_Jacobian_Layout(model) == TIME_LAPSE_COMPRESSED) {
        shape.kind = SERIES_BLOCKS;
    } else if (model->icg >= 2) {
        shape.kind = COLUMNS_ARE_PARAMETERS;  // one row of S nparams values per datum
    } else if (model->time_block_storage == 1) {
        shape.per_series_rows = 1;            // per series, nparams rows of that series' data
    } else {
        shape.per_series_rows = 0;            // S nparams rows of all data (block-diagonal)
    }
    (void)index;
    return shape;
}

int64_t Expected_Bytes(const Survey_Data* survey, const Inversion_Model* model, File_Shape shape)
{
    const int S = survey->ntime;
    const int64_t P = model->nparams, total = Run_Data_Total(survey);
    if (shape.kind == SERIES_BLOCKS)
        return Time_Lapse_Block_Offset(survey, model, S, P);  // every block with its indexes
    if (shape.kind == COLUMNS_ARE_PARAMETERS)
        return 4 * total * S * P;
    if (shape.per_series_rows == 0)  // and the rows of the shifts the series share
        return 4 * total * (S * P + Shared_Series_Shift_Count(model, survey));
    return 4 * total * P;  // sum over the series of n_s P
}

// Copies count bytes of in to out unchanged. 0, or 1 short read or write.
int Copy_Bytes(FILE* in, FILE* out, int64_t count)
{
    char buffer[65536];
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count, sizeof buffer));
        if (std::fread(buffer, 1, want, in) != want || std::fwrite(buffer, 1, want, out) != want)
            return 1;
        count -= static_cast<int64_t>(want);
    }
    return 0;
}

// Streams copy into path, multiplying the values of parameter p by d[p].
int Write_Scaled(const Survey_Data* survey, const Inversion_Model* model, File_Shape shape, const float* d,
                 const char* copy, const char* path)
{
    const int S = survey->ntime;
    const int64_t P = model->nparams, total = Run_Data_Total(survey);
    FILE* in = Open_Buffer_File(copy, "rb");
    if (!in)
        return 1;
    FILE* out = Open_Buffer_File(path, "wb");
    if (!out) {
        std::fclose(in);
        return 1;
    }
    const int64_t width = shape.kind == COLUMNS_ARE_PARAMETERS ? S * P : shape.kind == SERIES_BLOCKS ? P : total;
    float* row = nullptr;
    int bad = Alloc_Array(&row, width + 1) != 0 ? 1 : 0;
    if (!bad && shape.kind == SERIES_BLOCKS) {
        // The values of series s act on parameters s P .. s P + P - 1; the
        // row starts and column numbers stay as they are.
        for (int s = 0; s < S && !bad; ++s) {
            const int64_t n = survey->series_data_count[s];
            for (int64_t i = 0; i < n && !bad; ++i) {
                bad = Fread_Float32(in, row, P) != P;
                for (int64_t k = 0; k < P && !bad; ++k)
                    row[k] *= d[s * P + k];
                bad = bad || Fwrite_Float32(out, row, P) != P;
            }
            if (!bad && model->time_jacobian_indexes == 1)
                bad = Copy_Bytes(in, out, n * (8 + 4 * P));
        }
    } else if (!bad && shape.kind == COLUMNS_ARE_PARAMETERS) {
        for (int64_t i = 0; i < total && !bad; ++i) {
            bad = Fread_Float32(in, row, width) != width;
            for (int64_t p = 0; p < width && !bad; ++p)
                row[p] *= d[p];
            bad = bad || Fwrite_Float32(out, row, width) != width;
        }
    } else if (!bad) {
        for (int s = 0; s < S && !bad; ++s)
            for (int64_t k = 0; k < P && !bad; ++k) {
                const int64_t n = shape.per_series_rows ? survey->series_data_count[s] : total;
                const float f = d[s * P + k];
                bad = Fread_Float32(in, row, n) != n;
                for (int64_t i = 0; i < n && !bad; ++i)
                    row[i] *= f;
                bad = bad || Fwrite_Float32(out, row, n) != n;
            }
        // The shifts that the series share keep their own parameters.
        if (!bad && shape.per_series_rows == 0)
            bad = Copy_Bytes(in, out, 4 * total * Shared_Series_Shift_Count(model, survey));
    }
    Free_Array(&row);
    std::fclose(in);
    if (std::fclose(out) != 0)
        bad = 1;
    return bad;
}

void Report_File(const char* format, const char* name, int unattended)
{
    char text[1200];
    std::snprintf(text, sizeof text, format, name);
    if (unattended == 0)
        Message_Box(text, "Error message", BOX_OK | BOX_ICON_EXCLAMATION);
    else
        Show_Status_Message(text);
}

}  // namespace

void Positivity_Jacobian_File_Set(const Inversion_Model* model, const Survey_Data*, Positivity_Jacobian_Files* f)
{
    *f = Positivity_Jacobian_Files{};
    f->copy[0] = model->buffer_file_names[Copy_Slot_First];
    f->copy[1] = model->buffer_file_names[Copy_Slot_Second];
    if (model->icg >= 2 && Time_Lapse_Jacobian_Layout(model) == TIME_LAPSE_COMPRESSED) {
        // The right-hand side and the truncated solver read the series
        // blocks of gradtime.bin; the row file holds one series only.
        f->path[0] = model->buffer_file_names[Time_Jacobian_File_Slot];
        f->count = 1;
    } else if (model->icg >= 2) {
        // The right-hand side reads gradtime.bin, the solver the row file.
        f->path[0] = model->buffer_file_names[Time_Jacobian_File_Slot];
        f->path[1] = model->buffer_file_names[Jacobian_Row_File_Slot];
        f->count = 2;
    } else if (model->time_block_storage == 1) {
        // The Hessian blocks and the right-hand side read gradtime.bin.
        f->path[0] = model->buffer_file_names[Time_Jacobian_File_Slot];
        f->count = 1;
    } else {
        f->path[0] = model->buffer_file_names[Jacobian_File_Slot];
        f->count = 1;
    }
}

int Transform_Jacobian_Files(const Survey_Data* survey, const Inversion_Model* model, const float* derivative,
                             Positivity_Jacobian_Files* f, int unattended)
{
    if (f->scaled)
        Restore_Jacobian_Files(f);
    for (int i = 0; i < f->count; ++i) {
        const File_Shape shape = Shape_Of(model, i);
        int64_t size = 0;
        if (Get_File_Size(f->path[i], &size) != 0 || size != Expected_Bytes(survey, model, shape)) {
            Report_File("The Jacobian file\n%s\ndoes not hold the Jacobian of the run.", f->path[i], unattended);
            for (int j = 0; j < i; ++j)
                std::rename(f->copy[j], f->path[j]);
            return 1;
        }
        // The original moves to the copy's name and the rescaled file is
        // written in its place.
        Delete_Buffer_File(f->copy[i]);
        if (std::rename(f->path[i], f->copy[i]) != 0) {
            Report_File("Error in copying file\n%s", f->path[i], unattended);
            for (int j = 0; j < i; ++j)
                std::rename(f->copy[j], f->path[j]);
            return 1;
        }
        if (Write_Scaled(survey, model, shape, derivative, f->copy[i], f->path[i]) != 0) {
            Report_File("Error in writing file\n%s", f->path[i], unattended);
            for (int j = 0; j <= i; ++j)
                std::rename(f->copy[j], f->path[j]);
            return 1;
        }
    }
    f->scaled = 1;
    return 0;
}

void Restore_Jacobian_Files(Positivity_Jacobian_Files* f)
{
    if (f->scaled == 1)
        for (int i = 0; i < f->count; ++i)
            std::rename(f->copy[i], f->path[i]);
    Drop_Jacobian_Copies(f);
}

void Drop_Jacobian_Copies(Positivity_Jacobian_Files* f)
{
    for (int i = 0; i < f->count; ++i)
        if (f->copy[i])
            Delete_Buffer_File(f->copy[i]);
    f->scaled = 0;
}

namespace {

// The run's settings that the refinement changes, put back when it ends.
struct Positivity_Saved {
    uint32_t sm = 0, limit_resistivity = 0;
    float reference_damping = 0, cross_time_damping = 0, fmarq = 0, fmarq_min = 0;
};

struct Positivity_Work {
    System_Info_Record* system;
    Graphics_Settings_Record* gs;
    Inversion_Model* model;
    Survey_Data* survey;
    Lsq3d* lsq;
    Results_File_Target* results;
    int unattended;
    Window_Handle window;
    Positivity_Limits table;
    Positivity_Jacobian_Files files;
    float* u_start = nullptr;   // the transformed parameters at the start of a step
    uint64_t clock = 0;
    int S = 0;
    int64_t cells = 0, count = 0;
};

// The model of the parameters u + step dm.
void Set_Trial_Model(Positivity_Work* w, double step)
{
    const Positivity_Limits* t = &w->table;
    const int64_t P = w->model->nparams;
    for (int s = 0; s < w->S; ++s)
        for (int64_t k = 0; k < w->cells; ++k) {
            const int64_t p = s * w->cells + k;
            const float u = static_cast<float>(w->u_start[p] + step * w->lsq->dm[s * P + k]);
            w->lsq->rt[p] = Log_Bounded_Inverse_Transform(u, t->lower[p], t->upper[p], t->type[p]);
        }
}

// One forward model of lsq->rt; with_jacobian writes the Jacobian files
// anew (the rescaled ones and their copies are then obsolete).
int Forward(Positivity_Work* w, int with_jacobian, const char* tag)
{
    Lsq3d* lsq = w->lsq;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Call LS_Forward_Model_Call %s dataconstr %d\n", tag, lsq->dataconstr);
    lsq->save_jacobian = with_jacobian;
    const int rc = LS_Forward_Model_Call(w->system, w->model, w->survey, lsq, w->window);
    lsq->save_jacobian = 1;
    if (rc == 0 && with_jacobian == 1)
        Drop_Jacobian_Copies(&w->files);
    return rc;
}

// The accepted model goes into the results file and onto the screen.
int Keep_Iteration(Positivity_Work* w)
{
    Lsq3d* lsq = w->lsq;
    if (lsq->nitcount + 1 >= Lsq3d_History_Size)
        return 0;  // no room left in the histories: the model stays, unsaved
    lsq->nitcount += 1;
    lsq->time_history[lsq->nitcount - 1] = static_cast<double>(Tick_Milliseconds() - w->clock) / 1000.0;
    Display_Model_Iteration(w->system, w->gs, w->model, w->survey, lsq, w->window);
    if (Save_Iteration_Model(w->system, w->model, w->survey, lsq, Results_Write_Path(w->results)) != 0 ||
        Put_Results_In_Place(w->system, w->results, w->unattended, w->window) != 0)
        return 1;
    Notify_Run_Stage(STAGE_ITERATION_SAVED, lsq->nitcount, lsq);
    return 0;
}

// The limit table of the current model, its transform and derivatives;
// returns the mean magnitude of d(ln m)/du.
double Build_Table(Positivity_Work* w)
{
    const Inversion_Model* m = w->model;
    Set_Positivity_Limit_Table(&w->table, m->positivity_used, static_cast<int>(m->positivity_in_file), w->S, w->cells,
                               w->lsq->rt, m->positivity_overshoot);
    const double a = Positivity_Transform_Derivatives(&w->table);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "sum %.5f\naverage transform jacobian %.5f\nDamping factor adjustment factor %.5f\n"
                     "Model limits\naverage_jacobian_resistivity_constraint_squared %.5f\n",
                     a, a, a * a, a * a);
    return a;
}

// The derivative of every parameter in the Jacobian's column order (S
// nparams columns; parameters beyond the cells keep 1).
int Column_Derivatives(Positivity_Work* w, float* d)
{
    const int64_t P = w->model->nparams;
    for (int s = 0; s < w->S; ++s)
        for (int64_t k = 0; k < P; ++k)
            d[s * P + k] = k < w->cells ? w->table.derivative[s * w->cells + k] : 1.0f;
    return 0;
}

// One refinement step. 0 accepted; non-zero ends the refinement (reported).
int Refine(Positivity_Work* w, float* column_derivative)
{
    Inversion_Model* model = w->model;
    Survey_Data* survey = w->survey;
    Lsq3d* lsq = w->lsq;
    w->clock = Tick_Milliseconds();
    const float rms_start = lsq->rms;
    Show_Status_Progress("Calculating transformed constrained model", 0);
    const double a = Build_Table(w);
    if (!(a > 0) || !std::isfinite(a))
        return -1;  // every parameter sits on its limit: nothing can move
    Column_Derivatives(w, column_derivative);
    if (Transform_Jacobian_Files(survey, model, column_derivative, &w->files, w->unattended) != 0)
        return 1;
    std::memcpy(w->u_start, w->table.u, sizeof(float) * static_cast<size_t>(w->count));

    Show_Status_Progress("Calculating new transformed model", 0);
    for (int64_t p = 0; p < w->count; ++p)
        lsq->joint_model[p] = std::log(w->table.reference[p]);
    if (Calculate_Positivity_Filters(model, survey, lsq) != 0) {
        Restore_Jacobian_Files(&w->files);
        return 1;
    }
    int rc = Recalculate_Normal_Equations(w->system, model, survey, lsq, w->unattended, w->window);
    if (rc != 0) {
        Restore_Jacobian_Files(&w->files);
        return rc;
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "LS_Positivity_Constraint_Call_Iter_Lsq3d\nIteration %d first lsq  klnz %d fmarq %.3f\n"
                     "Solving resistivity least squares equation 1.\nicg %d botharray %d\n",
                     lsq->nitcount, model->filter_row_starts[model->nparam_all], lsq->fmarq, model->icg,
                     model->botharray);
    rc = Solve_Resistivity_Least_Squares(w->system, model, survey, lsq, w->unattended, w->window);
    if (rc != 0) {
        Restore_Jacobian_Files(&w->files);
        return rc;
    }

    // Line search: the full step, and when it does worse than the start
    // the half step and the vertex of the parabola through the three.
    Show_Status_Progress("Calculating new model", 0);
    Set_Trial_Model(w, 1.0);
    if ((rc = Forward(w, 1, "g")) != 0)
        return rc;
    const float rms_full = lsq->rms;
    if (rms_full > rms_start) {
        Set_Trial_Model(w, 0.5);
        if ((rc = Forward(w, 1, "h")) != 0)
            return rc;
        const float rms_half = lsq->rms;
        // A vertex counts only on a parabola that opens upwards and within
        // the step tried; otherwise the better of the two steps stays.
        const double curvature = static_cast<double>(rms_full) - 2.0 * rms_half + rms_start;
        const double t = Parabola_Minimum_Dbl(rms_start, 1.0, rms_full, 0.5, rms_half);
        if (curvature > 0 && std::isfinite(t) && t > 0 && t <= 1.0 && t != 0.5) {
            Set_Trial_Model(w, t);
            if ((rc = Forward(w, 1, "i")) != 0)
                return rc;
        } else if (rms_full < rms_half) {
            Set_Trial_Model(w, 1.0);
            if ((rc = Forward(w, 1, "i")) != 0)
                return rc;
        }
    }
    return Keep_Iteration(w);
}

}  // namespace

int LS_Positivity_Constraint_Model(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                                   Survey_Data* survey, Lsq3d* lsq, Results_File_Target* results, int unattended,
                                   Window_Handle window)
{
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "\nLS_Positivity_Constraint_Model\n");
    Positivity_Work w{system, gs, model, survey, lsq, results, unattended, window, {}, {}};
    w.S = survey->ntime;
    w.cells = model->nmodel_blocks;
    w.count = static_cast<int64_t>(w.S) * w.cells;
    if (w.S < 2 || model->positivity_used < 1 || w.cells < 1)
        return 0;
    float* column_derivative = nullptr;
    const int64_t columns = static_cast<int64_t>(w.S) * model->nparams;
    if (Allocate_Positivity_Limits(&w.table, w.count) != 0 || Alloc_Array(&w.u_start, w.count + 1) != 0 ||
        Alloc_Array(&column_derivative, columns + 1) != 0) {
        Free_Positivity_Limits(&w.table);
        Free_Array(&w.u_start);
        Free_Array(&column_derivative);
        Report_Run_Message(system, unattended, "Not enough memory for the positivity constraint.", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Not enough memory for the", "positivity constraint.",
                           "The inversion routine will now stop.", window);
        return 1;
    }
    Positivity_Jacobian_File_Set(model, survey, &w.files);
    Positivity_Saved saved;
    saved.sm = model->sm;
    saved.limit_resistivity = model->limit_resistivity;
    saved.reference_damping = model->reference_damping;
    saved.cross_time_damping = model->run_cross_time_damping;
    saved.fmarq = lsq->fmarq;
    saved.fmarq_min = lsq->fmarq_min;

    lsq->save_jacobian = 1;
    lsq->dataconstr = static_cast<int32_t>(model->robust_data);
    w.clock = Tick_Milliseconds();
    Show_Status_Progress("Truncating model", 0);
    Truncate_Positivity_Model(model->positivity_used, w.S, w.cells, lsq->rt);
    int rc = Forward(&w, 1, "f");
    if (rc == 0)
        rc = Keep_Iteration(&w);

    if (rc == 0) {
        model->sm = 0;
        model->limit_resistivity = 0;
        lsq->dataconstr = static_cast<int32_t>(model->robust_data);
        lsq->modelconstr = model->robust_model;
        // The damping of the transformed parameters: the run's floor, scaled
        // by the mean magnitude of d(ln m)/du of the truncated model.
        const double a = Build_Table(&w);
        if (a > 0 && std::isfinite(a)) {
            const float a2 = static_cast<float>(a * a);
            if (lsq->fmarq > lsq->fmarq_min)
                lsq->fmarq = lsq->fmarq_min;
            lsq->fmarq /= a2;
            lsq->fmarq_min = lsq->fmarq;
            model->run_cross_time_damping /= a2;
            model->reference_damping /= a2;
            for (int i = 1; i <= model->positivity_iterations && rc == 0; ++i) {
                if (User_Abort_Flag == 1) {
                    rc = 1;
                    break;
                }
                rc = Refine(&w, column_derivative);
            }
            if (rc < 0)
                rc = 0;  // nothing left to move
        }
    }
    Restore_Jacobian_Files(&w.files);
    model->sm = saved.sm;
    model->limit_resistivity = saved.limit_resistivity;
    model->reference_damping = saved.reference_damping;
    model->run_cross_time_damping = saved.cross_time_damping;
    lsq->fmarq = saved.fmarq;
    lsq->fmarq_min = saved.fmarq_min;
    Free_Positivity_Limits(&w.table);
    Free_Array(&w.u_start);
    Free_Array(&column_derivative);
    return rc;
}
