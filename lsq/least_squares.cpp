// The regularised Gauss-Newton step and its damping terms.
#include "lsq/least_squares.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_parameters.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/cg_solver.h"
#include "lsq/normal_equations.h"
#include "shell/alloc.h"
#include "shell/blas_lapack.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

// The conjugate-gradient solvers of lsq/cg_solver.h.
Iterative_Solver_Function Least_Squares_Iterative_Solver = Least_Squares_CG_Solver;

// Works on value / reference, so upper and lower are factors about the reference, not absolute
// values. p falls from 1 to 0 as the ratio passes upper, q rises from 0 to 1 as it passes lower,
// and their product is near 1 just between the two. With upper 10 and lower 0.1, a ratio of 1
// gives about 0.19, and a ratio of 10 makes p = 0.5 and gives about 100.15.
double Limits_Damping_Weight(float upper, float lower, float reference, float value)
{
    const float rho = value / reference;
    const float a = rho / upper, b = rho / lower;
    const float p = 1.0f / (1.0f + a * a * a * a);
    const float q = 1.0f - 1.0f / (1.0f + b * b * b * b);
    const float pq = p * q;
    return 200.0 * (1.0 - pq) + 0.15;
}

namespace {

// Which rows get which diagonal damping parts.
enum Damping_Path { PATH_DIRECT_ONE, PATH_DIRECT_SERIES, PATH_ITERATIVE, PATH_ITERATIVE_SERIES };

// Borrows its pointers from the caller and owns nothing. A null fixed_weights or limit_references
// switches that part of the damping off; model_vector is read for the limits alone.
struct Damping_Context {
    const Survey_Data* survey;
    const Inversion_Model* model;
    int limit_flag;
    const float* limit_references;
    const float* fixed_weights;
    const float* model_vector;
    double lambda;
};

// t(i) for row i (1-based) on the given path.
double Diagonal_Term(const Damping_Context* c, Damping_Path path, int64_t i)
{
    const Inversion_Model* m = c->model;
    const int64_t cells = m->nmodel_blocks;
    // A series or IP half takes params rows, cells first. Taking the larger value keeps params at
    // least cells even when nparams is smaller.
    const int64_t params = m->nparams > cells ? m->nparams : cells;
    const bool fixed = (c->survey->num_fixed > 0 || c->survey->boundary_cells > 0) && c->fixed_weights;
    double lambda = c->lambda;
    bool limits = c->limit_flag == 1 && c->limit_references != nullptr;
    switch (path) {
    case PATH_DIRECT_ONE:
        // With 100 cells and 120 params, rows 101 to 120 get 0. In a combined vector rows 121 to
        // 220 are the IP cells and rows 221 to 240 get 0 again.
        if (i > cells) {
            // The IP half of a combined resistivity-and-IP vector.
            if (!(c->survey->ip_type > 0 && m->complex_ip_model > 0 && i > params && i <= params + cells))
                return 0;
            // The IP half scales the step's damping by dampip and drops the limits. The fixed
            // weights stay active and are still indexed by the full row number, so their array
            // must reach params + cells entries here.
            lambda = static_cast<double>(m->dampip) * c->lambda;
            limits = false;
        }
        break;
    case PATH_DIRECT_SERIES:
        // The shifts that several series share have no cell damping.
        if (i > static_cast<int64_t>(c->survey->ntime) * params)
            return 0;
        break;
    case PATH_ITERATIVE:
        if (i > cells)
            return 0;
        break;
    case PATH_ITERATIVE_SERIES:
        if (i > static_cast<int64_t>(c->survey->ntime) * cells)
            return 0;
        break;
    }
    double t = 0;
    if (m->marquardt_occam == 1)
        t += m->marquardt_weight * lambda;
    // The weight enters as w - 1, so a weight of 1 adds nothing. A weight of 3 with lambda 0.1
    // adds 0.2.
    if (fixed)
        t += (c->fixed_weights[i - 1] - 1.0) * lambda;
    // The limits were switched off in the IP half, so c->lambda equals the local lambda whenever
    // this branch runs. A model value at its upper limit adds about 100 lambda, against about 0.15
    // lambda well inside the range.
    if (limits)
        t += Limits_Damping_Weight(m->upper_limit_factor, m->lower_limit_factor, c->limit_references[i - 1],
                                   c->model_vector[i - 1]) * c->lambda;
    return t;
}

// Decides the matrix layout for both Add_Damping_And_Filter and the solver choice in
// Least_squares. The two must agree, or one would write packed positions into a matrix the other
// reads as a band.
bool Band_Storage(const Survey_Data* survey, const Inversion_Model* model)
{
    return survey->ntime >= 2 && model->time_block_storage && model->time_block_hessian &&
           model->time_block_band_width > 0;
}

void Failure_Box(Run_Report* report, const char* text)
{
    Report_Error(report, text, "Least-squares solution error message");
}

}  // namespace

// Has to run while the matrix is still packed or banded, before Fill_Hessian_Double and before any
// factorisation. An off-diagonal entry is added once for each time it is stored, so the filter
// must hold each pair in one triangle only; both triangles would double it.
void Add_Damping_And_Filter(const Survey_Data* survey, const Inversion_Model* model, const Damping_Terms* damping,
                            int64_t n, const float* values, const int32_t* row_starts, const int32_t* columns,
                            double* matrix)
{
    const bool band = Band_Storage(survey, model);
    const int64_t w = model->time_block_band_width;
    const float damp = damping->damp;
    const Damping_Context c{survey,
                            model,
                            damping->limit_flag,
                            damping->limit_references,
                            damping->fixed_region_weights,
                            damping->model_vector,
                            static_cast<double>(damp)};
    const Damping_Path path = survey->ntime >= 2 ? PATH_DIRECT_SERIES : PATH_DIRECT_ONE;
    auto at = [&](int64_t r, int64_t col) -> double* {  // 0-based, r >= col
        // Band column col starts at col * w with its diagonal element. With w = 3, element (5, 4)
        // lies at 13, while (7, 4) is outside the band and gives null.
        if (band)
            return (r - col < w) ? matrix + col * w + (r - col) : nullptr;
        return matrix + Packed_Index(n, r, col);
    };
    for (int64_t i = 1; i <= n; ++i) {
        const double t = Diagonal_Term(&c, path, i);
        // The diagonal has offset 0 and the band width is at least 1 when the band is in use, so
        // this position is never null.
        if (t != 0)
            *at(i - 1, i - 1) += t;
        // row_starts and columns count from 1, hence the - 1 on both bounds. The loop for row n
        // reads row_starts[n], so the array needs n + 1 entries.
        for (int64_t k = row_starts[i - 1] - 1; k < row_starts[i] - 1; ++k) {
            const int64_t j = columns[k];
            if (j < 1 || j > n)
                continue;
            // Entry (2, 5) and entry (5, 2) both land on the 0-based lower element r = 4, col = 1.
            const int64_t r = (j > i ? j : i) - 1, col = (j > i ? i : j) - 1;
            double* e = at(r, col);
            // A filter entry that couples parameters further apart than the band is left out of
            // the matrix.
            if (e)
                *e += static_cast<double>(damp) * values[k];
        }
    }
}

// Uses the one-series rules whatever the survey's ntime, and goes through the same Diagonal_Term
// as the solver, so a change to the damping reaches both.
double Direct_Damping_Diagonal_Term(const Survey_Data* survey, const Inversion_Model* model,
                                    const Damping_Terms* damping, int64_t i)
{
    const Damping_Context c{survey,
                            model,
                            damping->limit_flag,
                            damping->limit_references,
                            damping->fixed_region_weights,
                            damping->model_vector,
                            static_cast<double>(damping->damp)};
    return Diagonal_Term(&c, PATH_DIRECT_ONE, i);
}

void Fill_Hessian_Double(int64_t n, double* matrix)
{
    // Column c of the packed triangle moves to c n + c; working from the last
    // column, no column overwrites one not yet moved.
    for (int64_t c = n - 1; c >= 0; --c) {
        // Source and destination can overlap, so memmove is required. For n = 3, column 2 goes
        // from 5 to 8, column 1 from 3..4 to 4..5, and column 0 stays where it is.
        std::memmove(matrix + c * n + c, matrix + Packed_Index(n, c, c), sizeof(double) * (n - c));
        if ((c & 255) == 0)
            Show_Status_Progress("Filling Hessian Double", static_cast<float>(n - c) / n);
    }
    // The upper triangle still holds leftovers of the packed form, such as slot 3 for n = 3, until
    // this pass overwrites it. It must wait until the last column has moved, since its targets
    // include packed elements not yet read.
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c + 1; r < n; ++r)
            matrix[r * n + c] = matrix[c * n + r];
}

// Destroys the matrix once the work vector is allocated, so the double values can't be used for a
// second attempt afterwards. x changes only on success.
int Solve_Normal_Equations_Single(int64_t n, double* matrix, double* x)
{
    float* xs = nullptr;
    if (Alloc_Array(&xs, n + 1) != 0)
        return LS_NO_MEMORY;
    Show_Status_Progress("Solving least-squares equation copy Jacobian", 0);
    // Front to back: float k takes bytes 4k..4k+3, which belong to doubles
    // already read, so the float matrix ends up in the first half.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(matrix);
    const int64_t count = n * n;
    // Each double is read whole before its float is written. That matters at k = 0, where bytes
    // 0..3 are part of the double just read; at k = 3 bytes 24..31 are read and 12..15 written.
    for (int64_t k = 0; k < count; ++k) {
        double d;
        std::memcpy(&d, bytes + 8 * k, 8);
        const float f = static_cast<float>(d);
        std::memcpy(bytes + 4 * k, &f, 4);
    }
    float* a = reinterpret_cast<float*>(matrix);
    for (int64_t i = 0; i < n; ++i)
        xs[i] = static_cast<float>(x[i]);
    Show_Status_Progress("Solving least-squares equation factorization s", 0);
    int status = 0;
    const blas_int nn = static_cast<blas_int>(n);
    // The leading dimension is n because the floats keep the full square layout. 'L' makes LAPACK
    // read and overwrite the lower triangle only.
    if (Lapack_Spotrf('L', nn, a, nn) != 0) {
        status = LS_NOT_POSITIVE_DEFINITE;
    } else {
        Show_Status_Progress("Solving least-squares equation solution", 0);
        if (Lapack_Spotrs('L', nn, 1, a, nn, xs, nn) != 0)
            status = LS_SOLVE_FAILED;
        else
            for (int64_t i = 0; i < n; ++i)
                x[i] = xs[i];
    }
    Free_Array(&xs);
    return status;
}

namespace {

// The arrays of Least_squares, released on every path.
struct Least_Squares_Work {
    double* b = nullptr;   // the right-hand side with the smoothness term
    double* v = nullptr;   // the model vector of that term, then the solution
    double* r = nullptr;   // the filter times v
    // Allocated on the iterative path only; the direct path adds its damping to the matrix itself.
    float* A = nullptr;    // the damped filter of the iterative solvers
    ~Least_Squares_Work()
    {
        Free_Array(&A);
        Free_Array(&b);
        Free_Array(&v);
        Free_Array(&r);
    }
};

}  // namespace

// Sizes the system, subtracts the smoothness term from the right-hand side, then solves by
// conjugate gradients or Cholesky. The request's rhs is copied and stays as it was, but the direct
// path overwrites request->matrix. update is written only when a solution exists.
int Least_squares(Survey_Data* survey, Inversion_Model* model, const Least_Squares_Request* request,
                  Run_Report* report)
{
    const float* reference_model = request->reference_model;
    const int dataconstr = request->dataconstr;
    const float* data_weights = request->data_weights;
    const char* jacobian_file = request->jacobian_file;
    const int64_t jacobian_rows = request->jacobian_rows;
    const int limit_flag = request->damping.limit_flag;
    const float* limit_references = request->damping.limit_references;
    const int ipflag = request->ipflag;
    const float* fixed_region_weights = request->damping.fixed_region_weights;
    const double* rhs = request->rhs;
    const float* model_vector = request->damping.model_vector;
    float* update = request->update;
    const float damp = request->damping.damp;
    double* matrix = request->matrix;
    Window_Handle window = request->window;
    const int botharray_at_entry = model->botharray;
    const int64_t cells = model->nmodel_blocks;
    const int64_t params = model->nparams > cells ? model->nparams : cells;
    const int S = survey->ntime;
    const bool together = S >= 2 && model->separate_time_series == 0;
    Trace_Format(&Trace_Log,
                 "\nLeast_squares solver sm %d icg %d damp %.6f ipflag %d  complex_ip_model %d  nmodel_blocks %d\n",
                 model->sm, model->icg, damp, ipflag, model->complex_ip_model, model->nmodel_blocks);
    // With 110 params, 3 series solved together and 6 shared shifts, n = 3 * 110 + 6 = 336. A
    // combined resistivity-and-IP step doubles that to 672, shared shifts included.
    int64_t n = params;
    if (together)
        n *= S;
    // Several series share one set of shifts after the cells of all series.
    const int64_t shared = together && ipflag == 0 ? Shared_Series_Shift_Count(model, survey) : 0;
    n += shared;
    if (survey->ip_type > 0 && model->complex_ip_model > 0)
        n *= 2;
    // n is later narrowed to blas_int and compared with int32_t filter columns, so larger systems
    // are refused before anything is allocated.
    if (n < 1 || n > INT_MAX)
        return LS_NO_MEMORY;
    const int64_t len = n + 1 + (model->electrodes_move > 0 ? 3 * static_cast<int64_t>(survey->nelec) : 0);
    Least_Squares_Work work;
    if (Alloc_Array(&work.b, len) != 0 || Alloc_Array(&work.v, len) != 0 || Alloc_Array(&work.r, len) != 0)
        return LS_NO_MEMORY;
    // A combined step keeps the resistivity filter and reference flag even with ipflag set; the IP
    // filter serves a separate IP step.
    const bool ip_filter = ipflag != 0 && model->complex_ip_model <= 0;
    const float* fvals = ip_filter ? model->filter_values_ip : model->filter_values;
    const int reference_flag = ip_filter ? model->use_reference_model_ip : model->use_reference_model;
    const int32_t* rs = model->filter_row_starts;
    const int32_t* cols = model->filter_columns;
    const double lambda = damp;
    int status = 0;
    // x shares its memory with the model vector of the smoothness term, so that term has to be
    // finished and the vector reset before x is used.
    double* x = work.v;
    bool solved = false;  // x holds a solution (an iterative solver's best counts, whatever its status)
    // Every path from here ends with the update, when x holds a solution,
    // and the storage choice of the entry put back.
    auto finish = [&](int result) {
        // When no solution exists, update keeps whatever the caller put there.
        if (solved) {
            for (int64_t i = 0; i < n; ++i)
                update[i] = static_cast<float>(x[i]);
            if (Trace_Log.enabled == 1) {
                Trace_Format(&Trace_Log, "Parameter change vector IP flag %d\n i    b[]\n", ipflag);
                for (int64_t i = 0; i < n && i < 20; ++i)
                    Trace_Format(&Trace_Log, "%6lld %10.6f\n", static_cast<long long>(i + 1), update[i]);
                Trace_Format(&Trace_Log, "%6lld %10.6f\n\n", static_cast<long long>(n), update[n - 1]);
            }
        }
        model->botharray = botharray_at_entry;
        return result;
    };

    // Must come before the first read of the filter. The row starts need n + 1 entries because the
    // end of row n is read from rs[n].
    if (rs == nullptr || cols == nullptr || fvals == nullptr || n + 1 > model->filter_row_capacity) {
        Failure_Box(report, "The roughness filter does not cover the model parameters.");
        return finish(LS_BAD_FILTER);
    }

    // Model-smoothness term of the right-hand side.
    {
        std::memcpy(work.b, rhs, sizeof(double) * n);
        const bool series_iterative = together && model->icg >= 2;
        bool smooth = false;
        auto fill = [&](int64_t count) {
            for (int64_t i = 0; i < count; ++i) {
                // Resistivities must be positive here because their logarithm is taken. The
                // reference is subtracted as it stands, so it must already be logarithmic for a
                // resistivity step.
                double m = ipflag ? model_vector[i] : std::log(static_cast<double>(model_vector[i]));
                if (reference_flag > 0 && reference_model)
                    m -= reference_model[i];
                work.v[i] = m;
            }
        };
        if (series_iterative || model->electrodes_move <= 0) {
            if (model->sm == 1) {
                fill(n);
                smooth = true;
            }
        } else if (model->sm == 1 || model->shift_rhs_smoothing == 1) {
            // The shift parameters follow the cells (of every series when
            // several share them): x shifts, y shifts, z shifts.
            std::memset(work.v, 0, sizeof(double) * n);
            // Without shared shifts only the first cells entries are filled and the remaining rows
            // stay zero, apart from the shifts set below.
            const int64_t all_cells = shared > 0 ? n - shared : cells;
            if (model->sm == 1)
                fill(all_cells);
            const int64_t mv = model->movable_electrodes;
            const bool moved = Get_Electrode_Shift_Parameters(model, survey) == 1;
            const Inversion_Model_Part_E* e = &model->elec_position;
            // The shift block must fit inside the system. With all_cells = 100 and 4 movable
            // electrodes, x takes 100..103, y 104..107 and z 108..111, so n must be at least 112.
            if (model->elec_shift_damping_type > 0 && moved && all_cells + 3 * mv <= n) {
                for (int64_t k = 0; k < mv; ++k) {
                    work.v[all_cells + k] = e->elec_shift_x[k];
                    work.v[all_cells + mv + k] = e->elec_shift_y[k];
                    work.v[all_cells + 2 * mv + k] = e->elec_shift_z[k];
                }
            }
            // With sm other than 1 the cell part of v is still zero, and the term then comes from
            // the shifts alone.
            smooth = true;
        }
        if (smooth) {
            // r = R v over the symmetric matrix, each stored pair used both ways.
            std::memset(work.r, 0, sizeof(double) * n);
            for (int64_t i = 1; i <= n; ++i) {
                for (int64_t k = rs[i - 1] - 1; k < rs[i] - 1; ++k) {
                    const int64_t j = cols[k];
                    if (j < 1 || j > n)
                        continue;
                    work.r[i - 1] += fvals[k] * work.v[j - 1];
                    // The j != i test keeps a diagonal entry from counting twice. An entry (3, 5)
                    // of -1 adds -v5 to r3 and -v3 to r5.
                    if (j != i)
                        work.r[j - 1] += fvals[k] * work.v[i - 1];
                }
            }
            // The sensitivity weights add (w - 1) to the diagonal of R. Without a
            // reference model that diagonal would act on ln(rho) itself and pull
            // every damped cell toward 1 ohm m; it damps the update only.
            if (reference_flag <= 0 && model->use_sensitivity_damping > 0 && model->sensitivity_weight) {
                for (int64_t i = 0; i < n - shared; ++i) {
                    // Folds every series, and the IP half, back onto one set of cells. With 110
                    // params and 100 cells, i = 115 is cell 5, while i = 215 gives 105, which is
                    // no cell and is skipped.
                    const int64_t cell = i % params;
                    if (cell < cells)
                        work.r[i] -= (static_cast<double>(model->sensitivity_weight[cell]) - 1.0) * work.v[i];
                }
            }
            if (Trace_Log.enabled == 1 && !series_iterative)
                Trace_Format(&Trace_Log, "Modify rhs with roughness filter term fmarq %.5f\n  i      ca      cc      yy     ca-m\n",
                             lambda);
            for (int64_t i = 0; i < n; ++i) {
                const double before = work.b[i];
                work.b[i] -= lambda * work.r[i];
                if (Trace_Log.enabled == 1 && !series_iterative && i < 20)
                    Trace_Format(&Trace_Log, "%4lld %12.4e %12.4e %12.4e\n", static_cast<long long>(i + 1), before,
                                 work.r[i], work.b[i]);
            }
            // Clears v because x is the same array.
            std::memset(work.r, 0, sizeof(double) * n);
            std::memset(work.v, 0, sizeof(double) * n);
        }
    }

    // A zero right-hand side has the zero update; the iterative solvers
    // would otherwise divide 0 by 0 in their convergence measure.
    {
        // Tested after the smoothness term went in, so a zero data part alone does not end the
        // step. On this exit the caller's matrix is left undamped.
        bool zero = true;
        for (int64_t i = 0; i < n && zero; ++i)
            zero = work.b[i] == 0;
        if (zero) {
            std::memset(x, 0, sizeof(double) * n);
            solved = true;
            return finish(0);
        }
    }

    if (model->icg >= 2) {
        const bool series_path = together;
        if (series_path)
            Show_Status_Message("Iter sol of time-lapse ls equa add filter type");
        else {
            char text[128];
            snprintf(text, sizeof text, "Iterative solution of least-squares equation type %d data %d",
                     model->botharray, dataconstr);
            Show_Status_Message(text);
        }
        // rs[n] is the 1-based position just past the last entry, so rs[n] = 8 means 7 stored
        // entries.
        const int64_t entries = rs[n] - 1;
        if (Alloc_Array(&work.A, entries + 1) != 0)
            return finish(LS_NO_MEMORY);
        const Damping_Context c{survey, model, limit_flag, limit_references, fixed_region_weights,
                                model_vector, lambda};
        for (int64_t i = 1; i <= n; ++i) {
            const double t = Diagonal_Term(&c, series_path ? PATH_ITERATIVE_SERIES : PATH_ITERATIVE, i);
            // The old work.A[k] is part of the sum though nothing here has written it, so the loop
            // depends on Alloc_Array delivering zeros. The diagonal term t reaches the system only
            // through a stored entry with cols[k] == i; each row of the filter needs exactly one.
            for (int64_t k = rs[i - 1] - 1; k < rs[i] - 1; ++k)
                work.A[k] = static_cast<float>(work.A[k] + lambda * fvals[k] + (cols[k] == i ? t : 0.0));
        }
        // The iterative solver returns its result in place, so x starts as the zero update.
        std::memset(x, 0, sizeof(double) * n);
        if (Least_Squares_Iterative_Solver == nullptr) {
            Failure_Box(report, "The iterative least-squares solver is not available.");
            return finish(LS_NO_ITERATIVE_SOLVER);
        }
        Iterative_Solve_Args args;
        args.survey = survey;
        args.model = model;
        args.dataconstr = dataconstr;
        args.data_weights = data_weights;
        args.botharray = model->botharray;
        args.n = n;
        args.rhs = work.b;
        args.x = x;
        args.regularisation = work.A;
        args.row_starts = rs;
        args.columns = cols;
        args.window = window;
        args.report = report;
        if (series_path) {
            // The time-lapse file in the layout its writer chose.
            args.method = Time_Lapse_Jacobian_Layout(model) == TIME_LAPSE_COMPRESSED ? ITERATIVE_TRUNCATED
                                                                                      : ITERATIVE_ROWS;
            // The IP rows of several series are merged into their own file.
            args.jacobian_file = model->buffer_file_names[ipflag != 0 ? Time_Jacobian_IP_File_Slot
                                                                      : Time_Jacobian_File_Slot];
            args.rows = survey->num_data_total;
        } else {
            args.method = model->jacobian_compressed ? (model->wavelet_compression ? ITERATIVE_WAVELET : ITERATIVE_TRUNCATED)
                                                     : ITERATIVE_ROWS;
            args.jacobian_file = jacobian_file;
            args.rows = jacobian_rows;
        }
        status = Least_Squares_Iterative_Solver(&args);
        // The update is delivered even with a non-zero status, so a caller can't take a failure
        // code from this path to mean that update is untouched.
        solved = true;
        if (status != 0 && args.method == ITERATIVE_ROWS && !series_path) {
            char text[96];
            snprintf(text, sizeof text, "Solve_A_CGJDF_flt_row_ll error %d", status);
            Failure_Box(report, text);
        }
        return finish(status);
    }

    // Direct solution.
    {
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "original a[] %10.6f %10.6f %10.6f %10.6f\n", matrix[0], n > 1 ? matrix[1] : 0.0,
                         n > 2 ? matrix[2] : 0.0, n > 3 ? matrix[3] : 0.0);
        // The two saves bracket the damping: stage 0 is J'WJ alone, stage 1 the damped matrix.
        // Both must precede the solution, which overwrites the matrix. With fewer than two series
        // it is always in packed form here.
        if (S < 2)
            hess_save(model, 0, ipflag, matrix, n, report);
        Add_Damping_And_Filter(survey, model, &request->damping, n, fvals, rs, cols, matrix);
        if (S < 2)
            hess_save(model, 1, ipflag, matrix, n, report);
        // The LAPACK solvers replace the right-hand side by the solution, so x starts as a copy of
        // b.
        std::memcpy(x, work.b, sizeof(double) * n);
        const blas_int nn = static_cast<blas_int>(n);
        if (Band_Storage(survey, model)) {
            const blas_int w = model->time_block_band_width;
            Show_Status_Progress("Band Solve Least-Squares equation", 1);
            // The band width w counts the diagonal, whereas LAPACK wants the number of
            // subdiagonals, w - 1. The leading dimension stays w: a width of 3 means 2
            // subdiagonals and 3 stored values per column.
            if (Lapack_Dpbtrf('L', nn, w - 1, matrix, w) != 0)
                status = LS_NOT_POSITIVE_DEFINITE;
            else if (Lapack_Dpbtrs('L', nn, w - 1, 1, matrix, w, x, nn) != 0)
                status = LS_SOLVE_FAILED;
        } else {
            Fill_Hessian_Double(n, matrix);
            if (model->lsq_single_precision) {
                Show_Status_Progress("Solving least-squares equation single", 1);
                status = Solve_Normal_Equations_Single(n, matrix, x);
            } else {
                Show_Status_Progress("Solving least-squares equation double", 1);
                Show_Status_Progress("Solving least-squares equation factorization d", 0);
                if (Dense_Cholesky_Factor(n, matrix) != 0) {
                    status = LS_NOT_POSITIVE_DEFINITE;
                } else {
                    Show_Status_Progress("Solving least-squares equation solution", 0);
                    if (Lapack_Dpotrs('L', nn, 1, matrix, nn, x, nn) != 0)
                        status = LS_SOLVE_FAILED;
                }
            }
            Show_Status_Progress("Solving least-squares equation end", 0);
        }
        if (status == LS_NOT_POSITIVE_DEFINITE)
            Failure_Box(report, "The least-squares equation could not be solved:\n"
                        "its matrix is not positive definite.\nThe model was not changed.");
        else if (status == LS_SOLVE_FAILED)
            Failure_Box(report, "The least-squares equation could not be solved.\nThe model was not changed.");
        else if (status == LS_NO_MEMORY)
            Report_Allocation(report, "the single-precision solution", static_cast<size_t>(n + 1) * 4);
        // After a failed solution x may still hold the right-hand side or a partial result;
        // leaving solved false keeps that out of update.
        solved = status == 0;
    }

    return finish(status);
}
