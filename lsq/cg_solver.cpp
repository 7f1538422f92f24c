// Conjugate-gradient solution with the Jacobian rows in memory.
#include "lsq/cg_solver.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/jacobian_files.h"
#include "lsq/cg_truncated.h"
#include "lsq/cg_wavelet.h"
#include "lsq/least_squares.h"
#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/blas_lapack.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

// Solves the regularised least-squares step by preconditioned conjugate gradients with the
// Jacobian held whole in memory, and passes compressed Jacobians on to their own solvers. The row
// solver rounds the right-hand side to float, reads the matrix, builds the inverse diagonal and
// then iterates; the order is fixed, because the diagonal needs the matrix and the iteration needs
// both. In an iteration AmultxDF_ll applies the operator to the search direction, and CG_Step uses
// that product to move solution, residual and direction together. The step, the filter product and
// the slice products also serve the truncated solver, so a change to them alters its results too.
int CG_Preconditioner_Off_Wait_Ms = 1000;
int CG_Read_Error_Wait_Ms = 2000;

namespace {

// Columns summed together by one thread in the preconditioner: a tile's
// accumulators live on the stack and every row contributes one contiguous
// run of the tile, so the sums read the row-major Jacobian row by row.
constexpr int64_t Column_Tile = 256;

// Rows or columns of the Jacobian per BLAS call in the products of the
// conjugate gradients.
constexpr int64_t Matvec_Slice = 256;

// 4 (count + 4) bytes, or INT64_MAX when that overflows (for the message).
long long Block_Bytes(int64_t count)
{
    int64_t bytes = 0;
    // The 4 extra elements match the padding of the Jacobian allocation, so the message gives the
    // size really asked for: a count of 6 gives (6 + 4) * 4 = 40 bytes. A negative count has no
    // size and is reported as the largest value.
    if (count < 0 || __builtin_add_overflow(count, int64_t{4}, &bytes) ||
        __builtin_mul_overflow(bytes, int64_t{4}, &bytes))
        return LLONG_MAX;
    return static_cast<long long>(bytes);
}

// y := v rounded to float, element by element.
void To_Float(int64_t n, const double* v, float* y)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] = static_cast<float>(v[i]);
}

void Trace_Triple(const char* format, const float* v, int64_t n)
{
    // Gives the first, second and last element. The guard on n keeps v[n - 1] inside the vector;
    // with one element the middle figure is 0 and the outer two are the same value.
    if (Trace_Log.enabled == 1 && n > 0)
        Trace_Format(&Trace_Log, format, v[0], n > 1 ? v[1] : 0.0f, v[n - 1]);
}

}  // namespace

void Elementwise_Product(int64_t n, float* out, const float* a, const float* b)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

int CG_Step(int64_t n, float* x, float* r, float* d, const float* q, float* s, const float* M, double* delta,
            double* alpha_out)
{
    // For the 1 x 1 system 2 x = 4 with M = 0.5, the start is r = 4, d = 2, delta = 8 and q = 4.
    // Then d'q = 8, alpha = 1, x becomes 2 and r becomes 0, so one step solves it.
    const double dq = Dot_Product(d, q, n);
    // Written as a negated comparison so that a NaN product is refused as well as a zero or
    // negative one. The test comes before the first write, which is what lets a caller go on using
    // x after a refusal.
    if (!(dq > 0.0))
        return 1;
    const double alpha = *delta / dq;
    if (alpha_out != nullptr)
        *alpha_out = alpha;
    // The residual is updated from q and not formed again from b - A x, so x and r must take the
    // same alpha; changing one without the other would make the convergence ratio describe a
    // different solution.
    for (int64_t k = 0; k < n; ++k) {
        x[k] = static_cast<float>(x[k] + alpha * d[k]);
        r[k] = static_cast<float>(r[k] - alpha * q[k]);
    }
    Elementwise_Product(n, s, M, r);
    // The old value has to be saved before delta is overwritten, because beta is the quotient of
    // the new one by the old one.
    const double delta_old = *delta;
    *delta = Dot_Product(r, s, n);
    const double beta = *delta / delta_old;
    // The new direction is the scaled residual plus a share of the old direction. This update
    // comes last because alpha and the updates of x and r still need the old d.
    for (int64_t k = 0; k < n; ++k)
        d[k] = static_cast<float>(s[k] + beta * d[k]);
    return 0;
}

void Set_Precond_Matrix_ll(int mode, const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n,
                           float* M)
{
    const int dataconstr = terms->dataconstr;
    const float* weights = terms->weights;
    const float* a_values = terms->a_values;
    const int32_t* a_row_starts = terms->a_row_starts;
    const int32_t* a_columns = terms->a_columns;
    // With M all ones the scaled residual equals the residual, so the same iteration runs as plain
    // conjugate gradients and needs no separate code path.
    if (mode != 1) {
        Show_Status_Progress("No scaling Jacobian", 1);
        std::fill(M, M + n, 1.0f);
        Show_Status_Progress("End scaling", 1);
        return;
    }
    Show_Status_Progress("Scaling Jacobian - diagonal", 0);
    const bool weighted = dataconstr != 0 && weights != nullptr;
    // Rounded up so that a partial last tile is included: n = 600 gives 3 tiles, the last with 600
    // - 512 = 88 columns.
    const int64_t tiles = (n + Column_Tile - 1) / Column_Tile;
    const int threads = Stage_Threads(m * n, 1 << 20);
    // The diagonal of J' D J: each tile of columns is summed by one thread
    // over the rows in order, so the sums do not depend on the threads.
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t tile = 0; tile < tiles; ++tile) {
        const int64_t j0 = tile * Column_Tile;
        const int64_t width = std::min(Column_Tile, n - j0);
        // One thread reports, so that the status line is not written from several at once. The
        // static schedule gives thread 0 the first run of tiles, about n / threads columns, hence
        // the factor threads: with n = 1024, 2 threads and j0 = 256 the share is 256 * 2 / 1024 =
        // 0.5.
        if (omp_get_thread_num() == 0) {
            const double share = static_cast<double>(j0) * threads / static_cast<double>(n);
            char text[64];
            snprintf(text, sizeof text, "Scaling Jacobian %.2f", 100.0 * share);
            Show_Status_Progress(text, static_cast<float>(share));
        }
        double sum[Column_Tile];
        for (int64_t k = 0; k < width; ++k)
            sum[k] = 0.0;
        // Rows are the outer loop because J is stored by rows; with the columns outside, each
        // addition would jump n floats through memory.
        for (int64_t i = 0; i < m; ++i) {
            const float* row = J + i * n + j0;
            const double w = weighted ? static_cast<double>(weights[i]) : 1.0;
            for (int64_t k = 0; k < width; ++k)
                sum[k] += static_cast<double>(row[k]) * row[k] * w;
        }
        // Tiles cover disjoint ranges of M, so the threads store their results without locking.
        for (int64_t k = 0; k < width; ++k)
            M[j0 + k] = static_cast<float>(sum[k]);
    }
    Show_Status_Progress("Scaling Jacobian - roughness filter", 1);
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(n, 20000))
    // Adds the diagonal of A. Row starts and columns count from 1, hence the shifts by one: starts
    // 1, 3, 4 put entries k = 0 and 1 in row 1 and k = 2 in row 2. An iteration writes just M[i -
    // 1], which makes the loop fit to run in parallel.
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t k = a_row_starts[i - 1] - 1; k < a_row_starts[i] - 1; ++k)
            if (a_columns[k] == i)
                M[i - 1] += a_values[k];
    Show_Status_Progress("Scaling Jacobian", 1);
    float largest = 0;
    const float smallest = Data_Range(n, M, &largest);
    // The bound also limits the inverse: no scale can exceed about 1e8. A single element at or
    // below it switches the scaling off for the whole vector, not for that parameter alone.
    if (smallest > 1e-8f) {
        for (int64_t j = 0; j < n; ++j)
            M[j] = 1.0f / M[j];
    } else {
        // A parameter that neither the data nor the regularisation see (or a
        // NaN) would make its scale infinite: plain conjugate gradients.
        Show_Status_Progress("Scaling Jacobian off", 1);
        std::fill(M, M + n, 1.0f);
        Wait_Ticks(CG_Preconditioner_Off_Wait_Ms);
    }
    Show_Status_Progress("End scaling", 1);
}

void Regularisation_Product(int64_t n, const float* a_values, const int32_t* a_row_starts,
                            const int32_t* a_columns, const float* v, float* out)
{
    // Clearing has to come before the loop, since row i adds to entries of other rows, and these
    // may be visited earlier or later.
    std::fill(out, out + n, 0.0f);
    // A v from the stored triangle: an off-diagonal entry also stands for its
    // mirror, which is scattered into the other row.
    for (int64_t i = 1; i <= n; ++i) {
        // Take A with rows (2, -1) and (-1, 3), stored as values 2, -1, 3, columns 1, 2, 2 and
        // starts 1, 3, 4, and v = (1, 2). Row 1 sums 2 - 2 = 0 and scatters -1 into out[1]; row 2
        // adds 6 to it, which gives (0, 5).
        double row_sum = 0.0;
        for (int64_t k = a_row_starts[i - 1] - 1; k < a_row_starts[i] - 1; ++k) {
            const int64_t j = a_columns[k];
            const double a = a_values[k];
            row_sum += a * v[j - 1];
            // The diagonal is left out here because it has no mirror and would count twice. These
            // writes into other rows are also why the outer loop cannot simply be shared among
            // threads.
            if (j != i)
                out[j - 1] = static_cast<float>(out[j - 1] + a * v[i - 1]);
        }
        // Added and not assigned: mirrored entries from other rows may already have put their part
        // into this element.
        out[i - 1] = static_cast<float>(out[i - 1] + row_sum);
    }
}

void Jacobian_Rows_Times(int dataconstr, const float* weights, const float* J, int64_t m, int64_t n,
                         const float* v, float* t)
{
    // With no rows t is left as it is; the transposed product returns on the same condition, so t
    // is then not read either.
    if (m < 1 || n < 1)
        return;
    const blas_int rows = static_cast<blas_int>(n), one = 1;
    const float alpha = 1.0f, zero = 0.0f;
    // Fixed slices, each one single-threaded BLAS call, so that every value
    // is summed alike on any thread count (a threaded BLAS splits some sums
    // over its threads). The row-major m x n block is the column-major n x m
    // matrix of the BLAS.
    const int threads = Blas_Caller_Threads(Stage_Threads(m * n, 1 << 20));
    const int64_t data_slices = (m + Matvec_Slice - 1) / Matvec_Slice;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < data_slices; ++p) {
        const int64_t i0 = p * Matvec_Slice;
        const blas_int w = static_cast<blas_int>(std::min(Matvec_Slice, m - i0));
        // "T" makes the BLAS form one dot product of length n per Jacobian row. With the zero
        // factor on the result, old contents of t are overwritten, so t needs no clearing between
        // iterations.
        sgemv_("T", &rows, &w, &alpha, J + i0 * n, &rows, v, &one, &zero, t + i0, &one, 1);
        // The weights enter once, here: t becomes D J v, and multiplying that by J' gives J' D J
        // v. Weighting again in the transposed product would square them.
        if (dataconstr == 1 && weights != nullptr)
            for (int64_t i = i0; i < i0 + w; ++i)
                t[i] = t[i] * weights[i];
    }
}

void Jacobian_Rows_Transpose_Times(const float* J, int64_t m, int64_t n, const float* t, float* out)
{
    if (m < 1 || n < 1)
        return;
    const blas_int rows = static_cast<blas_int>(n), columns = static_cast<blas_int>(m), one = 1;
    const float alpha = 1.0f;
    const int threads = Blas_Caller_Threads(Stage_Threads(m * n, 1 << 20));
    const int64_t cell_slices = (n + Matvec_Slice - 1) / Matvec_Slice;
    // By slices of the parameters, each slice's sums over all rows on one thread.
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < cell_slices; ++p) {
        // Starting at J + j0 and keeping the leading dimension n selects columns j0 to j0 + h - 1
        // of each Jacobian row. The slices write disjoint parts of out, so no two threads add to
        // the same element.
        const int64_t j0 = p * Matvec_Slice;
        const blas_int h = static_cast<blas_int>(std::min(Matvec_Slice, n - j0));
        // The factor 1 is passed for the result as well, so the product is added to what out
        // already holds. AmultxDF_ll depends on this to keep its A v part.
        sgemv_("N", &h, &columns, &alpha, J + j0, &rows, t, &one, &alpha, out + j0, &one, 1);
    }
}

void AmultxDF_ll(const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n, const float* v,
                 float* out, float* t)
{
    // This call must come first: it clears out and fills it with A v, and the transposed product
    // then adds J' D J v on top. In the other order the data part would be wiped.
    Regularisation_Product(n, terms->a_values, terms->a_row_starts, terms->a_columns, v, out);
    Trace_Triple("AmultxDF_ll ax a %12.4e %12.4e %12.4e\n", out, n);
    Jacobian_Rows_Times(terms->dataconstr, terms->weights, J, m, n, v, t);
    Jacobian_Rows_Transpose_Times(J, m, n, t, out);
    Trace_Triple("AmultxDF_ll ax b %12.4e %12.4e %12.4e\n", out, n);
}

int Linear_CG_ll(const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n, float* x,
                 const float* b, const float* M, float convergence_limit, Run_Report* report)
{
    float *best = nullptr, *r = nullptr, *d = nullptr, *q = nullptr, *s = nullptr, *t = nullptr;
    // t takes one value per Jacobian row; sizing it by the larger of m and n covers both shapes of
    // matrix.
    const int64_t t_size = std::max(m, n) + 1;
    if (Alloc_Array(&best, n + 1) != 0 || Alloc_Array(&r, n + 1) != 0 || Alloc_Array(&d, n + 1) != 0 ||
        Alloc_Array(&q, n + 1) != 0 || Alloc_Array(&s, n + 1) != 0 || Alloc_Array(&t, t_size) != 0) {
        // The pointers start null, so after a failure part way through the chain the arrays never
        // reached hold null and not an indeterminate address.
        Free_Array(&best);
        Free_Array(&r);
        Free_Array(&d);
        Free_Array(&q);
        Free_Array(&s);
        Free_Array(&t);
        Report_Allocation(report, "the conjugate-gradient work vectors",
                          static_cast<size_t>(4 * (5 * (n + 1) + t_size)));
        return CG_NO_WORK_MEMORY;
    }
    const bool tracing = Trace_Log.enabled == 1;
    if (tracing)
        Trace_Format(&Trace_Log, "Linear_CG_ll\n");
    // The products call the BLAS from inside their own parallel loops.
    Kernel_Set_Blas_Threads(1);
    char text[128];

    Show_Status_Progress("Start least-squares solution", 1);
    std::fill(x, x + n, 0.0f);
    Show_Status_Progress("Start least-squares solution mul", 1);
    // For x = 0 the product is zero, so the first residual is b itself.
    AmultxDF_ll(terms, J, m, n, x, q, t);
    Show_Status_Progress("Start least-squares solution mul end", 1);
    for (int64_t i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    // Visits indices 0, 1, 2 and the last one: for n = 10 that is 0, 1, 2, 9, and for n = 1 just
    // 0.
    if (tracing)
        for (int64_t i = 0; i < n; i = (i < 2 && i + 1 < n) ? i + 1 : (i < n - 1 ? n - 1 : n))
            Trace_Format(&Trace_Log, "i %d ca %12.4e ax %12.4e r %12.4e\n", static_cast<int>(i), b[i], q[i], r[i]);
    // The first direction is the scaled residual, so delta0 = r' M r is the reference against
    // which later residuals are measured.
    Elementwise_Product(n, d, M, r);
    const double delta0 = Dot_Product(r, d, n);
    double delta = delta0;
    if (tracing)
        Trace_Format(&Trace_Log, "del %12.4e\n", delta0);

    // The iteration limit is a third of the unknowns, held between 1000 and 15000: n = 300 gives
    // 1000, n = 6000 gives 2000, n = 60000 gives 15000.
    const int64_t K = std::min<int64_t>(std::max<int64_t>(1000, n / 3), 15000);
    int64_t end = K;
    double ratio = 1.0, best_ratio = 1.0, s_ratio = 1.0, best_s_ratio = 1.0;
    // The zero vector is the first best solution, with ratio 1. If no step brings the ratio below
    // 1, zeros are what the caller gets.
    std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
    // A zero right-hand side makes delta0 zero and every ratio 0/0; x = 0
    // solves that system.
    if (!(delta0 > 0.0))
        end = 0;
    else
        Show_Status_Progress("Start iterative least-squares solution", 1);

    for (int64_t i = 0; i < K && delta0 > 0.0; ++i) {
        snprintf(text, sizeof text, "Least-Squares Solution Iteration %d %6.4f (%6.4f)", static_cast<int>(i), s_ratio,
                 best_s_ratio);
        Show_Status_Progress(text, static_cast<float>(convergence_limit / best_s_ratio));
        AmultxDF_ll(terms, J, m, n, d, q, t);
        if (tracing && i < 3)
            Trace_Format(&Trace_Log, "icg %d alpha %9.5f d %9.5f %9.5f %9.5f q %9.5f %9.5f %9.5f ",
                         static_cast<int>(i), delta / Dot_Product(d, q, n), d[0], d[n / 2], d[n - 1], q[0], q[n / 2],
                         q[n - 1]);
        // A direction the operator does not see (a singular or indefinite
        // system) would make the step infinite: keep the best solution.
        if (CG_Step(n, x, r, d, q, s, M, &delta, nullptr) != 0) {
            // CG_Step has left x at the previous iterate, which need not be the best one, so best
            // is copied back. Setting ratio to best_ratio keeps the test after the loop from
            // restoring it a second time.
            end = i;
            ratio = best_ratio;
            std::memcpy(x, best, sizeof(float) * static_cast<size_t>(n));
            break;
        }
        // delta is a squared measure, so the limit is compared with the root: a limit of 0.005 is
        // met once delta has dropped below 0.000025 of delta0.
        ratio = delta / delta0;
        s_ratio = std::sqrt(ratio);
        if (tracing && i < 3)
            Trace_Format(&Trace_Log, " delnew %9.5f  ratio %9.5f s-ratio %9.5f  x %9.5f\n", delta, ratio, s_ratio,
                         x[0]);
        if (s_ratio < convergence_limit) {
            snprintf(text, sizeof text, "Least-squares solution iteration %d %6.4f", static_cast<int>(i + 1), s_ratio);
            Show_Status_Message(text);
            // Recording this ratio as the best makes the test after the loop false, so the
            // converged x is returned as it stands.
            best_ratio = ratio;
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
            end = i;
            break;
        }
        if (ratio < best_ratio) {
            best_ratio = ratio;
            best_s_ratio = s_ratio;
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
        }
        // Past a third of the limit on iterations, a best solution within 35 percent of the goal
        // is accepted. With K = 1000 and a limit of 0.005 this applies from i = 334 on, for a best
        // root ratio below 0.00675.
        if (best_s_ratio < 1.35 * convergence_limit && i > K / 3) {
            ratio = best_ratio;
            std::memcpy(x, best, sizeof(float) * static_cast<size_t>(n));
            end = i;
            break;
        }
    }
    if (tracing)
        Trace_Format(&Trace_Log, "icg %d ratio %10.6f\n", static_cast<int>(end), ratio);
    // Reached with a larger ratio when the iterations ran out on an iterate worse than an earlier
    // one, as the residual need not fall at each step. The small margin skips the copy when x is
    // already the best solution.
    if (ratio > 1.000001 * best_ratio) {
        snprintf(text, sizeof text, "Least-Squares Best Solution %6.4f", std::sqrt(best_ratio));
        Show_Status_Progress(text, static_cast<float>(convergence_limit / std::sqrt(best_ratio)));
        if (tracing)
            Trace_Format(&Trace_Log, "did not converge, using best solution\n");
        std::memcpy(x, best, sizeof(float) * static_cast<size_t>(n));
    }
    Free_Array(&best);
    Free_Array(&r);
    Free_Array(&d);
    Free_Array(&q);
    Free_Array(&s);
    Free_Array(&t);
    return 0;
}

CG_Weights_And_Filter CG_Terms_Of(const Iterative_Solve_Args* args)
{
    // The record borrows the arrays of args and owns nothing, so it must not outlive them.
    CG_Weights_And_Filter terms;
    terms.dataconstr = args->dataconstr;
    terms.weights = args->data_weights;
    terms.a_values = args->regularisation;
    terms.a_row_starts = args->row_starts;
    terms.a_columns = args->columns;
    return terms;
}

namespace {

// The arrays of the solution with the Jacobian in memory, released on every path.
struct Row_Solve_Work {
    float* bf = nullptr;   // right-hand side and solution in single precision
    float* xf = nullptr;
    float* J = nullptr;    // the Jacobian, m rows of n
    float* M = nullptr;    // the preconditioner
    ~Row_Solve_Work()
    {
        Free_Array(&J);
        Free_Array(&M);
        Free_Array(&bf);
        Free_Array(&xf);
    }
};

}  // namespace

int Solve_A_CGJDF_flt_row_ll(const Iterative_Solve_Args* args)
{
    Inversion_Model* model = args->model;
    const int storage_mode = args->botharray;
    const char* jacobian_file = args->jacobian_file;
    const int64_t m = args->rows, n = args->n;
    const double* b = args->rhs;
    double* x = args->x;
    const float* a_values = args->regularisation;
    Run_Report* report = args->report;
    const CG_Weights_And_Filter terms = CG_Terms_Of(args);
    // Returns before anything is allocated or reported; with no unknowns there is no x to write.
    if (n < 1)
        return 0;
    if (model->ncg_convlim < CG_Minimum_Convergence_Limit)
        model->ncg_convlim = CG_Minimum_Convergence_Limit;
    char text[1400];
    Row_Solve_Work w;
    int64_t elements = 0;
    // Every path leaves x the single-precision solution: zeros (the arrays
    // are zero-filled) when the solution failed.
    auto finish = [&](int status) {
        // Has to run while w still holds its arrays. In "return finish(...)" the copy into x is
        // complete before the destructor of w releases xf.
        for (int64_t i = 0; i < n; ++i)
            x[i] = w.xf != nullptr ? static_cast<double>(w.xf[i]) : 0.0;
        return status;
    };

    if (Alloc_Array(&w.bf, n + 1) != 0 || Alloc_Array(&w.xf, n + 1) != 0) {
        Report_Allocation(report, "the conjugate-gradient solution", static_cast<size_t>(8 * (n + 1)));
        return finish(CG_NO_WORK_MEMORY);
    }
    To_Float(n, b, w.bf);
    snprintf(text, sizeof text, "Iterative solution of least-squares equation %d row", storage_mode);
    Show_Status_Message(text);

    // The BLAS takes 32-bit dimensions: a Jacobian beyond them cannot be
    // held either.
    if (m < 0 || m > INT_MAX || n > INT_MAX || __builtin_mul_overflow(m, n, &elements) ||
        Alloc_Array(&w.J, elements + 4) != 0) {
        // The product is formed again because the condition above stops at its first true part and
        // may not have reached it. When it overflows, the message shows the largest value instead
        // of a wrapped number.
        int64_t count = 0;
        const long long need = __builtin_mul_overflow(m, n, &count) ? LLONG_MAX : Block_Bytes(count);
        snprintf(text, sizeof text, "Not enough memory for Jacobian in solver.\nMemory needed %lld bytes.", need);
        Show_Status_Message(text);
        Report_Box(report, REPORT_BEEP_BEFORE, text, "Jacobian memory error", BOX_OK | BOX_ICON_QUESTION);
        return finish(CG_JACOBIAN_FAILED);
    }
    // Without data rows no file is read, and the system solved is A x = b, the regularisation
    // alone.
    if (m > 0) {
        const int rc = Read_Matrix_File(jacobian_file, w.J, m, n, report);
        if (rc != 0) {
            Show_Status_Message("Error reading Jacobian");
            snprintf(text, sizeof text, "Error %d reading Jacobian file\n%s", rc, jacobian_file);
            Report_Box(report, REPORT_BEEP_BEFORE, text, "Jacobian read error", BOX_OK | BOX_ICON_QUESTION);
            Report_Wait(report, CG_Read_Error_Wait_Ms);
            return finish(CG_JACOBIAN_FAILED);
        }
    }
    if (Alloc_Array(&w.M, n + 1) != 0) {
        Report_Allocation(report, "the conjugate-gradient preconditioner", static_cast<size_t>(4 * (n + 1)));
        return finish(CG_NO_WORK_MEMORY);
    }
    // Must follow the read, because the diagonal is summed from the rows just loaded.
    Set_Precond_Matrix_ll(static_cast<int>(model->scale_incomplete_gn), &terms, w.J, m, n, w.M);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "\nSolve_A_CGJDF_flt_row_ll\ncg_convlim %.8f wa %.5f mdata %d n %d\nrscale %12.4e %12.4e %12.4e\n",
                     model->ncg_convlim, a_values[0], static_cast<int>(m), static_cast<int>(n), w.M[0],
                     n > 1 ? w.M[1] : 0.0f, w.M[n - 1]);
    // Linear_CG_ll leaves xf untouched if its work vectors cannot be had; not converging is no
    // failure and gives status 0 with the best solution.
    const int status = Linear_CG_ll(&terms, w.J, m, n, w.xf, w.bf, w.M, model->ncg_convlim, report);
    if (status != 0)
        std::fill(w.xf, w.xf + n, 0.0f);
    return finish(status);
}

int Least_Squares_CG_Solver(const Iterative_Solve_Args* a)
{
    // A method that is neither truncated nor wavelet falls through to the row solver. The
    // compressed solvers also take a 0 or 1 flag, derived from the count of unattended runs.
    if (a->method == ITERATIVE_TRUNCATED)
        return Solve_A_CGJDF_trunc(a, &System_Info, a->model->unattended_runs > 0 ? 1 : 0);
    if (a->method == ITERATIVE_WAVELET)
        return Solve_A_CGJDF_wave(a, &System_Info, a->model->unattended_runs > 0 ? 1 : 0);
    return Solve_A_CGJDF_flt_row_ll(a);
}
