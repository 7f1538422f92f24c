// The L-curve step after an iteration: the damping floor of the run from the
// corner of the curve at the new model and, for time-lapse data with a time
// constraint, the cross-time damping factor from a second curve.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_parameters.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_stage.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_report.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/lcurve.h"
#include "lsq/normal_equations.h"
#include "lsq/roughness_filter.h"
#include "lsq/time_lapse_filter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Space_Filter_Slot = 26;
constexpr int Time_Filter_Slot = 27;

// The filter arrays of the run as they stood before the curve, and the
// spatial and time parts of the merged filter in one pattern.
struct Split_Filter {
    int64_t rows = 0, entries = 0, time_entries = 0;
    int32_t *rs = nullptr, *cols = nullptr, *trs = nullptr, *tcols = nullptr;
    float *vals = nullptr, *tvals = nullptr;
    float *space = nullptr, *time = nullptr;  // Fs and Ft in the merged pattern
    bool kept = false;

    void release()
    {
        Free_Array(&rs);
        Free_Array(&cols);
        Free_Array(&vals);
        Free_Array(&trs);
        Free_Array(&tcols);
        Free_Array(&tvals);
        Free_Array(&space);
        Free_Array(&time);
    }
};

// Keeps the run's merged filter and time filter, then reads the spatial and
// time filters of their files and merges them twice (time factor 0 and 1)
// into one pattern, leaving that pattern in the model's filter arrays. N is
// the filter's row count (the parameters of every series and the shifts
// they share). 0; 1 when a file cannot be read or no memory (the run's
// filter is then put back).
int Split_Space_Time_Filter(Inversion_Model* model, int S, int64_t N, Split_Filter* f)
{
    f->rows = N + 1;
    f->entries = model->filter_row_starts[N];             // entries + the padding one
    f->time_entries = model->time_filter_row_starts[N];
    if (Alloc_Array(&f->rs, f->rows) != 0 || Alloc_Array(&f->cols, f->entries) != 0 ||
        Alloc_Array(&f->vals, f->entries) != 0 || Alloc_Array(&f->trs, f->rows) != 0 ||
        Alloc_Array(&f->tcols, f->time_entries) != 0 || Alloc_Array(&f->tvals, f->time_entries) != 0)
        return 1;
    std::memcpy(f->rs, model->filter_row_starts, sizeof(int32_t) * f->rows);
    std::memcpy(f->cols, model->filter_columns, sizeof(int32_t) * f->entries);
    std::memcpy(f->vals, model->filter_values, sizeof(float) * f->entries);
    std::memcpy(f->trs, model->time_filter_row_starts, sizeof(int32_t) * f->rows);
    std::memcpy(f->tcols, model->time_filter_columns, sizeof(int32_t) * f->time_entries);
    std::memcpy(f->tvals, model->time_filter_values, sizeof(float) * f->time_entries);
    f->kept = true;

    const int64_t entry_capacity = std::min(model->filter_entry_capacity, model->filter_value_capacity);
    const int save = model->save_filters;
    model->save_filters = 0;  // the files stay as the run wrote them
    int rc = 0;
    Run_Report report;
    for (int pass = 0; pass < 2 && rc == 0; ++pass) {
        const bool read =
            Read_Space_Filter_File(model->buffer_file_names[Space_Filter_Slot], model->filter_row_starts,
                                   model->filter_columns, model->filter_values, model->filter_row_capacity,
                                   entry_capacity, &report) == N &&
            Read_Space_Filter_File(model->buffer_file_names[Time_Filter_Slot], model->time_filter_row_starts,
                                   model->time_filter_columns, model->time_filter_values,
                                   model->filter_row_capacity, model->time_filter_entry_capacity, &report) == N &&
            Merge_Space_Time_Filters(model, S, model->filter_values, pass == 0 ? 0.0f : 1.0f, &report) == 0;
        Show_Run_Report(&report, &System_Info, nullptr);
        if (!read) {
            rc = 1;
            break;
        }
        const int64_t merged = model->filter_row_starts[N];
        if (pass == 0) {
            if (Alloc_Array(&f->space, merged) != 0 || Alloc_Array(&f->time, merged) != 0) {
                rc = 1;
                break;
            }
            std::memcpy(f->space, model->filter_values, sizeof(float) * merged);
        } else {
            for (int64_t e = 0; e < merged; ++e)
                f->time[e] = model->filter_values[e] - f->space[e];
        }
    }
    model->save_filters = save;
    return rc;
}

void Put_Back_Filter(Inversion_Model* model, Split_Filter* f)
{
    if (f->kept) {
        std::memcpy(model->filter_row_starts, f->rs, sizeof(int32_t) * f->rows);
        std::memcpy(model->filter_columns, f->cols, sizeof(int32_t) * f->entries);
        std::memcpy(model->filter_values, f->vals, sizeof(float) * f->entries);
        std::memcpy(model->time_filter_row_starts, f->trs, sizeof(int32_t) * f->rows);
        std::memcpy(model->time_filter_columns, f->tcols, sizeof(int32_t) * f->time_entries);
        std::memcpy(model->time_filter_values, f->tvals, sizeof(float) * f->time_entries);
    }
    f->release();
}

// The Jacobian of the standard method in data order: its file (the whole
// Jacobian in model order, one run of `per_column` values per parameter:
// the resistivity data of every series, then with the IP data in the
// resistivity step the rows of the IP data) into J, T rows of n values, the
// resistivity data alone. 0; 1 when the file is not of that size or cannot
// be read (filled into report).
int Read_Whole_Jacobian_Rows(const char* path, int64_t T, int64_t n, int64_t per_column, float* J,
                             Run_Report* report)
{
    int64_t size = -1;
    FILE* f = nullptr;
    float* column = nullptr;
    int status = Get_File_Size(path, &size) != 0 || size != 4 * n * per_column ? 1 : 0;
    if (status == 0 && Alloc_Array(&column, per_column + 1) != 0) {
        Report_Allocation(report, "the L curve", static_cast<size_t>(4 * (per_column + 1)));
        return 1;
    }
    if (status == 0 && (f = Open_Buffer_File(path, "rb")) == nullptr)
        status = 1;
    for (int64_t j = 0; j < n && status == 0; ++j) {
        if (Fread_Float32(f, column, per_column) != per_column) {
            status = 1;
            break;
        }
        for (int64_t i = 0; i < T; ++i)
            J[i * n + j] = column[i];
    }
    if (f)
        std::fclose(f);
    Free_Array(&column);
    if (status != 0) {
        char text[700];
        std::snprintf(text, sizeof text, "Error in reading the Jacobian file\n%s\nfor the L curve.", path);
        Report_Error(report, text, "Jacobian read error message");
    }
    return status;
}

}  // namespace

float L_Curve_Damping_Resistivity(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                                  int iteration, int time_step, Window_Handle window)
{
    if (model->use_lcurve != 1)
        return 0.0f;
    const int S = survey->ntime >= 2 ? survey->ntime : 1;
    const bool time_filter = S >= 2 && model->timelapse_constraint >= 1;
    if (time_step == 1 && !time_filter)
        return 0.0f;
    const uint64_t start = Tick_Milliseconds();
    const bool same_norm = iteration > 1 && model->lcurve_same_norm == 1;
    // The parameters of every series, then the electrode shifts that several
    // series share (one data set holds its shifts in nparams).
    const int64_t n = static_cast<int64_t>(S) * model->nparams + Shared_Series_Shift_Count(model, survey);
    const int64_t T = Run_Data_Total(survey);
    const int64_t shifts =
        model->electrodes_move > 0 && model->movable_electrodes > 0
            ? std::max<int64_t>(0, n - static_cast<int64_t>(S) * model->nmodel_blocks)
            : 0;
    const double fallback = time_step == 1 ? 0.1 : lsq->fmarq;
    // The curve is measured with the L2 filter of the starting model unless
    // it follows the robust norms of the run; only the robust model
    // constraint has reweighted the filter in memory (the next iteration
    // builds it again).
    if (S < 2 && !same_norm && model->robust_model > 0) {
        const int read = Read_Space_Filter_File(model->buffer_file_names[Space_Filter_Slot], model->filter_row_starts,
                                                model->filter_columns, model->filter_values,
                                                model->filter_row_capacity, model->filter_entry_capacity,
                                                &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
        if (read < 0)
            return lsq->fmarq;   // reported; the iteration goes on with its own floor
    }
    Split_Filter split;
    if (time_filter && Split_Space_Time_Filter(model, S, n, &split) != 0) {
        Put_Back_Filter(model, &split);
        return static_cast<float>(fallback);
    }
    // The Jacobian of the new model is read once and lent to every trial,
    // one row per datum: the rows of the incomplete method (time-lapse data:
    // one row of all series' parameters per datum, from the time-lapse file
    // in the layout the solver reads), or the whole Jacobian of the standard
    // method, which the electrode shifts of several series and of the
    // complex resistivity model keep (Shift_Columns_Need_Whole_Jacobian).
    float* J = nullptr;
    double* m0 = nullptr;
    double v = fallback;
    bool chosen = false;
    bool read = n >= 1 && T >= 1 && Alloc_Array(&J, T * n + 1) == 0 && Alloc_Array(&m0, n + 1) == 0;
    if (read && model->icg < 2) {
        read = Read_Whole_Jacobian_Rows(model->buffer_file_names[Jacobian_File_Slot], T, n, T * lsq->data_factor, J,
                                        &lsq->report) == 0;
        Show_Run_Report(&lsq->report, system, window);
    } else if (read) {
        read = S >= 2 ? Read_Time_Lapse_Block_Rows(survey, model, model->nparams,
                                                   model->buffer_file_names[Time_Jacobian_File_Slot], J,
                                                   &lsq->report) == 0
                      : Read_Matrix_File(model->buffer_file_names[Jacobian_Row_File_Slot], J, T, n, &lsq->report) == 0;
        Show_Run_Report(&lsq->report, system, window);
    }
    if (read) {
        // The cells in logarithms, the shifts as the parameters they are.
        for (int64_t j = 0; j < n - shifts; ++j)
            m0[j] = std::log(static_cast<double>(lsq->rt[j]));
        if (shifts > 0) {
            const int64_t M = model->movable_electrodes;
            Get_Electrode_Shift_Parameters(model, survey);
            const float* axis[3] = {model->elec_position.elec_shift_x, model->elec_position.elec_shift_y,
                                    model->elec_position.elec_shift_z};
            for (int64_t j = 0; j < shifts; ++j)
                m0[n - shifts + j] = j < 3 * M && axis[j / M] ? axis[j / M][j % M] : 0.0;
        }
        L_Curve_Problem p;
        p.jacobian = J;
        p.rows = T;
        p.n = n;
        p.measured = survey->app_res;
        p.calculated = lsq->calc_app_res;
        p.weights = lsq->rd;
        p.robust_data = same_norm ? model->robust_data : 0;
        p.robust_model = same_norm ? model->robust_model : 0;
        p.ohminv = model->ohminv;
        p.log_model = m0;
        p.series = S;
        p.shifts = shifts;
        p.filter_values = time_filter ? split.space : model->filter_values;
        p.time_values = time_filter ? split.time : nullptr;
        p.time_factor = model->run_cross_time_damping;
        p.reduce_time = model->reduce_timelapse_damping == 1 ? 1 : 0;
        if (time_step == 1) {
            p.time_step = 1;
            p.damping = lsq->fmarq;
            p.base = 0.1;
            if (p.robust_model == 1) {
                p.range_lo = 0.002f;
                p.range_hi = 5.0f;
            }
            p.blocky_time = same_norm && model->timelapse_constraint == 2 ? 1 : 0;
        } else {
            p.base = lsq->fmarq;
        }
        p.report = &lsq->report;
        if (Calculate_L_Curve(model, &p, &v, nullptr, nullptr) == 0)
            chosen = true;
        else
            v = fallback;
        Show_Run_Report(&lsq->report, system, window);
    }
    Free_Array(&J);
    Free_Array(&m0);
    Put_Back_Filter(model, &split);
    Active_Run_Timing.lcurve += static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    if (time_step == 1) {
        if (!chosen)
            return static_cast<float>(v);  // the factor stays as it is
        // The cross-time factor of the next iterations: a corner far below
        // or above the factor moves it by a bounded amount.
        float& a = model->run_cross_time_damping;
        if (v < 0.1 * a)
            a *= 0.05f;
        else if (v > 10.0 * a)
            a *= 10.0f;
        else
            a = static_cast<float>(v);
        return static_cast<float>(v);
    }
    model->lcurve_damping = static_cast<float>(v);
    // A corner below the floor in force lowers the floor the iterations
    // approach; a corner above it changes nothing (the user's minimum is
    // never raised). The user's minimum comes back at the end of the run.
    if (v > 0.001 && v < lsq->lcurve_bound && v < model->initial_damping && v < lsq->fmarq_min) {
        model->min_damping = static_cast<float>(v);
        lsq->fmarq_min = static_cast<float>(v);
        lsq->lcurve_bound = static_cast<float>(v);
    }
    return static_cast<float>(v);
}

float L_Curve_Damping_IP(const IP_Stage* st)
{
    System_Info_Record* system = st->system;
    Inversion_Model* model = st->model;
    Lsq3d* lsq = st->lsq;
    const int iteration = lsq->nitcount;
    const int64_t rows = st->n, params = st->params;
    const float* ip_parameters = IP_Stage_Model_Vector(st);
    const float* residuals = lsq->ip_residual;
    Window_Handle window = st->window;
    if (model->use_lcurve != 1)
        return 0.0f;
    const uint64_t start = Tick_Milliseconds();
    const bool same_norm = iteration > 1 && model->lcurve_same_norm == 1;
    double v = lsq->fmarq_ip;
    bool chosen = false;
    // The IP Jacobian rows (grrowtip) are written by the incomplete method,
    // which an L-curve run uses.
    float* J = nullptr;
    double* m0 = nullptr;
    const bool read = model->icg >= 2 && rows >= 1 && params >= 1 && Alloc_Array(&J, rows * params + 1) == 0 &&
                      Alloc_Array(&m0, params + 1) == 0 &&
                      Read_Matrix_File(model->buffer_file_names[IP_Row_File_Slot], J, rows, params, &lsq->report) == 0;
    Show_Run_Report(&lsq->report, system, window);
    if (read) {
        for (int64_t j = 0; j < params; ++j)
            m0[j] = ip_parameters[j];
        L_Curve_Problem p;
        p.jacobian = J;
        p.rows = rows;
        p.n = params;
        p.residuals = residuals;
        p.weights = lsq->rd_ip;
        p.robust_data = same_norm ? lsq->ip_dataconstr : 0;
        p.robust_model = same_norm ? lsq->ip_modelconstr : 0;
        p.log_model = m0;
        p.base = lsq->fmarq_ip;
        p.filter_values = model->filter_values_ip;
        p.report = &lsq->report;
        chosen = Calculate_L_Curve(model, &p, &v, nullptr, nullptr) == 0;
        Show_Run_Report(&lsq->report, system, window);
    }
    Free_Array(&J);
    Free_Array(&m0);
    Active_Run_Timing.lcurve += static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    if (!chosen)
        return static_cast<float>(v);  // the step keeps its damping
    model->lcurve_damping_ip = static_cast<float>(v);
    lsq->fmarq_ip = static_cast<float>(std::min(5.0, std::max(0.005, v)));
    return static_cast<float>(v);
}
