// Conjugate-gradient solution with a truncated Jacobian (lsq/cg_truncated.h).
#include "lsq/cg_truncated.h"

#include <fcntl.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/jacobian_truncation.h"
#include "lsq/cg_solver.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/packed_rows.h"
#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// Solves the same regularised system as the row solver, but with a Jacobian that is either thinned
// to its larger entries or split into one dense block per time-lapse series. Solve_A_CGJDF_trunc
// zeroes x, sends surveys of two or more times to the block path, and otherwise finds a cut-off
// that fits the memory budget, packs the kept entries and solves. Both paths fill one
// Truncated_Jacobian, and a non-null blocks pointer tells the preconditioner and the product which
// layout they have. That record borrows its arrays from a work struct, which must stay alive until
// the iteration has ended. Element counts, row starts and columns of the packed layout are
// 1-based.
int64_t Truncated_Elements_Held = 0;

namespace {

// The largest block the run may hold, from the memory figures (never by
// allocating: an overcommitting kernel grants any trial allocation).
int64_t Budget_Bytes(const System_Info_Record* si)
{
    // A figure of zero or less counts as no budget, so the sizes derived from it cannot be
    // negative.
    return si->Block_Budget_Bytes > 0 ? si->Block_Budget_Bytes : 0;
}

// Column of packed position p (1-based).
inline int64_t Column(const Truncated_Jacobian* J, int64_t p)
{
    // One of the two column arrays is set, depending on the number of parameters. The column
    // returned is 1-based like p, so callers subtract 1 before they index a vector.
    return J->columns16 ? J->columns16[p - 1] : J->columns32[p - 1];
}

// A failure that stops the run: the box of an attended run, the temporary
// message of an unattended one; the error beep either way.
void Report_Solver_Failure(const char* text, const char* line1, const char* line2, const char* line3,
                           int unattended, Run_Report* report)
{
    // The status line is set in both cases; the three short lines carry the wording for an
    // unattended run, where no one is there to answer a box.
    Show_Status_Message(text);
    if (unattended == 0)
        Report_Error(report, text, "Error Message");
    else
        Report_Temporary(report, REPORT_BEEP_BEFORE, line1, line2, line3);
}

// The preconditioner M of J and the iteration from x = 0 (Solve_LSQ_CG_Trunc).
int Precondition_And_Solve(const Truncated_Jacobian* J, const Inversion_Model* model,
                           const CG_Weights_And_Filter* terms, const float* b, float* x, float* M, Run_Report* report)
{
    Show_Status_Message("Set preconditioner");
    // M must be complete before the iteration starts, because the first search direction is
    // already scaled by it.
    Set_Precond_Matrix_Trunc(J, static_cast<int>(model->scale_incomplete_gn), terms, M);
    Show_Status_Message("Start iterative solution");
    return Solve_LSQ_CG_Trunc(J, terms, x, b, M, model->ncg_convlim, report);
}

// The arrays of the block solution, released on every path.
struct Series_Block_Work {
    int64_t* rows = nullptr;    // per series: its data
    int64_t* first = nullptr;   // per series: its first datum
    float* blocks = nullptr;    // the series blocks of the Jacobian
    float* bf = nullptr;        // right-hand side, solution and preconditioner in single precision
    float* xf = nullptr;
    float* M = nullptr;
    ~Series_Block_Work()
    {
        Free_Array(&rows);
        Free_Array(&first);
        Free_Array(&blocks);
        Free_Array(&bf);
        Free_Array(&xf);
        Free_Array(&M);
    }
};

// The arrays of the truncated solution, released on every path.
struct Truncated_Solve_Work {
    int64_t* starts = nullptr;       // the kept rows of the Jacobian
    uint16_t* columns16 = nullptr;
    int32_t* columns32 = nullptr;
    float* values = nullptr;
    float* bf = nullptr;             // right-hand side, solution and preconditioner in single precision
    float* xf = nullptr;
    float* M = nullptr;
    ~Truncated_Solve_Work()
    {
        Free_Array(&starts);
        Free_Array(&columns16);
        Free_Array(&columns32);
        Free_Array(&values);
        Free_Array(&bf);
        Free_Array(&xf);
        Free_Array(&M);
    }
};

// The time-lapse data set: the series blocks of the time-lapse file
// args->jacobian_file (gradtime.bin, or the IP step's gradtime_ip.bin) held
// whole, solved in the block layout.
int Solve_Series_Blocks(const Iterative_Solve_Args* args)
{
    const Survey_Data* survey = args->survey;
    const Inversion_Model* model = args->model;
    const char* path = args->jacobian_file;
    const int64_t m = args->rows, n = args->n;
    const double* b = args->rhs;
    double* x = args->x;
    Run_Report* report = args->report;
    const CG_Weights_And_Filter terms = CG_Terms_Of(args);
    const int S = survey->ntime;
    // Each series has its own P parameters, so n has to be a multiple of S. Integer division hides
    // a remainder and the check P * S == n finds it: n = 100 with S = 3 gives P = 33 and 99, which
    // is refused.
    const int64_t P = n / S;
    Series_Block_Work w;
    int64_t total_rows = 0, values = 0;
    Truncated_Jacobian J;
    bool counts_ok = survey->series_data_count != nullptr && m == survey->num_data_total && P >= 1 && P * S == n &&
                     P <= INT_MAX;
    // The loop condition stops at the first bad count, and also keeps a null count array from
    // being read, since counts_ok is then already false.
    for (int s = 0; s < S && counts_ok; ++s) {
        const int64_t c = survey->series_data_count[s];
        counts_ok = c >= 0 && c <= INT_MAX && !__builtin_add_overflow(total_rows, c, &total_rows);
    }
    // Every value of a block is one element of the m x P data rows.
    if (!counts_ok || total_rows != m || __builtin_mul_overflow(m, P, &values)) {
        // Returning without touching x is enough on this path: the caller has set x to zero before
        // coming here.
        Report_Error(report, "The time-lapse data counts do not match the Jacobian\nof the least-squares step.",
                     "Error Message");
        return CG_JACOBIAN_FAILED;
    }
    if (Alloc_Array(&w.rows, S + 1) != 0 || Alloc_Array(&w.first, S + 1) != 0 || Alloc_Array(&w.bf, n + 1) != 0 ||
        Alloc_Array(&w.xf, n + 1) != 0 || Alloc_Array(&w.M, n + 1) != 0) {
        Report_Allocation(report, "the truncated conjugate-gradient solution", static_cast<size_t>(12 * (n + 1)));
        return CG_NO_WORK_MEMORY;
    }
    // The blocks take m P values and not m n, because a datum has sensitivities just for the
    // parameters of its own series. With 300 data, 3 series and P = 400 that is 120000 values
    // instead of 360000.
    if (Alloc_Array(&w.blocks, values + 1) != 0) {
        Report_Allocation(report, "the time-lapse Jacobian blocks", static_cast<size_t>(4 * (values + 1)));
        return CG_NO_WORK_MEMORY;
    }
    for (int64_t i = 0; i < n; ++i)
        w.bf[i] = static_cast<float>(b[i]);
    Show_Status_Message("Reading Jacobian");
    // Blocks are stored one after another in series order without gaps, which is the layout the
    // product and the preconditioner walk through.
    if (Read_Jacobian_Block(path, S,
                            survey->series_data_count, P, 0,
                            model->time_jacobian_indexes == 1 ? 1 : 0, w.blocks, report) != 0) {
        return CG_JACOBIAN_FAILED;
    }
    Show_Status_Message("Setting model pointers");
    // The data of series s follow those of the earlier series.
    for (int64_t s = 0, at = 0; s < S; ++s) {
        // block_first is the running sum of the counts before a series: counts 5, 3, 4 give first
        // data 0, 5, 8. The product uses it to find the weights and the part of t that belong to
        // the series.
        w.rows[s] = survey->series_data_count[s];
        w.first[s] = at;
        at += survey->series_data_count[s];
    }
    J.m = m;
    J.n = n;
    // Nothing is dropped in the block layout, so the full number of block values is recorded.
    Truncated_Elements_Held = values;
    // Setting this pointer selects the block layout in the routines that take J; the packed arrays
    // are not read then.
    J.blocks = w.blocks;
    J.series = S;
    J.P = P;
    J.block_rows = w.rows;
    J.block_first = w.first;
    const int status = Precondition_And_Solve(&J, model, &terms, w.bf, w.xf, w.M, report);
    // Copied back on success alone; otherwise x keeps the zeros it had on entry.
    if (status == 0)
        for (int64_t i = 0; i < n; ++i)
            x[i] = static_cast<double>(w.xf[i]);
    return status;
}

}  // namespace

int64_t CG_Buffer_Size(const System_Info_Record* si)
{
    // Turns bytes into a number of kept entries: a 16-bit column and a float take 2 + 4 = 6 bytes,
    // hence a sixth. A budget of 6000000 bytes allows 1000000 entries.
    return Budget_Bytes(si) / 3 / 2;
}

int64_t CG_Buffer_Size_Half(const System_Info_Record* si)
{
    // With 32-bit columns an entry takes 4 + 4 = 8 bytes, so 6000000 bytes allow 750000 entries.
    return Budget_Bytes(si) / 8;
}

void Amultx_trunc(const Truncated_Jacobian* J, const CG_Weights_And_Filter* terms, const float* v, float* out,
                  float* t, double* partial)
{
    const int64_t m = J->m, n = J->n;
    const int dataconstr = terms->dataconstr;
    const float* weights = terms->weights;
    const float* a_values = terms->a_values;
    const int32_t* a_row_starts = terms->a_row_starts;
    const int32_t* a_columns = terms->a_columns;
    // Clears out and fills it with A v. Both layouts below add their data part to it, so this call
    // has to stay first.
    Regularisation_Product(n, a_values, a_row_starts, a_columns, v, out);
    if (J->blocks != nullptr) {
        // Per series: t_s = B_s v_s weighted, then out_s += B_s' t_s. The
        // BLAS is called single-threaded from the slices of the products.
        Kernel_Set_Blas_Threads(1);
        const float* block = J->blocks;
        for (int s = 0; s < J->series; ++s) {
            // The data of one series multiply just its own P entries of v and out, so J links no
            // two series; a link between them can come from A alone. The weights are offset to the
            // first datum of the series, and a null pointer is passed on as null without an
            // offset.
            const int64_t f = J->block_first[s], rows = J->block_rows[s];
            Jacobian_Rows_Times(dataconstr, weights != nullptr ? weights + f : nullptr, block, rows, J->P,
                                v + s * J->P, t + f);
            Jacobian_Rows_Transpose_Times(block, rows, J->P, t + f, out + s * J->P);
            // Blocks have different numbers of rows, so the pointer moves by the size of the block
            // just used and not by a fixed stride.
            block += rows * J->P;
        }
        return;
    }
    // Has to agree with the count from which Solve_LSQ_CG_Trunc sized partial, threads times n
    // values; raising the OpenMP thread limit during a solve would let the products run past that
    // array.
    const int threads = omp_get_max_threads();
    const Packed_Rows rows = {m, 1, J->starts, J->columns16, J->columns32, J->values};
    // J' t without atomics: each thread sums its rows into its own partial
    // vector; the calling thread adds the partial vectors in thread order.
    Packed_Rows_Products(&rows, dataconstr, weights, v, t, partial, n, threads);
    for (int64_t j = 0; j < n; ++j) {
        // The partial vectors lie end to end: with n = 100 the share of thread 2 in element 5 is
        // partial[205]. The sum starts from A v, is kept in double and is rounded once at the end.
        double sum = out[j];
        for (int k = 0; k < threads; ++k)
            sum += partial[static_cast<int64_t>(k) * n + j];
        out[j] = static_cast<float>(sum);
    }
}

void Set_Precond_Matrix_Trunc(const Truncated_Jacobian* J, int mode, const CG_Weights_And_Filter* terms, float* M)
{
    const int64_t n = J->n;
    const int dataconstr = terms->dataconstr;
    const float* weights = terms->weights;
    const float* a_values = terms->a_values;
    const int32_t* a_row_starts = terms->a_row_starts;
    const int32_t* a_columns = terms->a_columns;
    if (mode != 1) {
        std::fill(M, M + n, 1.0f);
        return;
    }
    // The sums are gathered in double and rounded after the filter's diagonal is in. They rely on
    // Alloc_Array returning zeroed memory, as there is no clearing loop here.
    double* diag = nullptr;
    if (Alloc_Array(&diag, n + 1) != 0) {
        // Without room for the sums the iteration runs unscaled.
        std::fill(M, M + n, 1.0f);
        return;
    }
    if (J->blocks != nullptr) {
        // row moves on by P after each datum and runs through all blocks without being reset, so
        // it relies on the blocks being adjacent and in series order.
        const float* row = J->blocks;
        for (int s = 0; s < J->series; ++s)
            for (int64_t i = J->block_first[s]; i < J->block_first[s] + J->block_rows[s]; ++i, row += J->P) {
                const double w = dataconstr != 0 && weights != nullptr ? weights[i] : 1.0;
                // Shifts the sums to the parameters of series s; the column index j inside a block
                // starts again at 0 for each series.
                double* d = diag + s * J->P;
                for (int64_t j = 0; j < J->P; ++j)
                    d[j] += static_cast<double>(row[j]) * row[j] * w;
            }
    } else {
        for (int64_t i = 0; i < J->m; ++i) {
            const double w = dataconstr != 0 && weights != nullptr ? weights[i] : 1.0;
            // Positions count from 1 and the end is exclusive: starts 1, 4, 6 give the first row
            // positions 1 to 3, which are values[0] to values[2], and the second row positions 4
            // and 5.
            for (int64_t p = J->starts[i]; p < J->starts[i + 1]; ++p) {
                const double a = J->values[p - 1];
                // Dropped entries add nothing, so this is the diagonal of the operator that
                // Amultx_trunc applies and not that of the full Jacobian.
                diag[Column(J, p) - 1] += a * a * w;
            }
        }
    }
    // Adds the diagonal entries of A; off-diagonal ones in the stored triangle are passed over.
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t k = a_row_starts[i - 1] - 1; k < a_row_starts[i] - 1; ++k)
            if (a_columns[k] == i)
                diag[i - 1] += a_values[k];
    for (int64_t j = 0; j < n; ++j)
        M[j] = static_cast<float>(diag[j]);
    Free_Array(&diag);
    float largest = 0;
    const float smallest = Data_Range(n, M, &largest);
    // One parameter at or below the bound is enough to give up the scaling for all of them, since
    // its inverse would dominate the directions. M is then all ones.
    if (smallest > 1e-8f)
        for (int64_t j = 0; j < n; ++j)
            M[j] = static_cast<float>(1.0 / static_cast<double>(M[j]));
    else
        std::fill(M, M + n, 1.0f);
}

int Solve_LSQ_CG_Trunc(const Truncated_Jacobian* J, const CG_Weights_And_Filter* terms, float* x, const float* b,
                       const float* M, float convergence_limit, Run_Report* report)
{
    const int64_t n = J->n, m = J->m;
    const int threads = omp_get_max_threads();
    float *best = nullptr, *r = nullptr, *d = nullptr, *q = nullptr, *s = nullptr, *t = nullptr;
    double* partial = nullptr;
    // The block layout sums straight into out and needs no vector per thread, so partial shrinks
    // to a single element there; in the packed layout it is by far the largest work array.
    if (Alloc_Array(&best, n + 1) != 0 || Alloc_Array(&r, n + 1) != 0 || Alloc_Array(&d, n + 1) != 0 ||
        Alloc_Array(&q, n + 1) != 0 || Alloc_Array(&s, n + 1) != 0 || Alloc_Array(&t, m + 1) != 0 ||
        Alloc_Array(&partial, J->blocks != nullptr ? 1 : static_cast<int64_t>(threads) * n + 1) != 0) {
        for (float** p : {&best, &r, &d, &q, &s, &t})
            Free_Array(p);
        Free_Array(&partial);
        Report_Allocation(report, "the conjugate-gradient work vectors",
                                  static_cast<size_t>(4 * (5 * (n + 1) + m + 1) + 8 * (threads * n + 1)));
        return CG_NO_WORK_MEMORY;
    }
    // Done after the allocations, so a failure above returns with x as the caller passed it.
    std::fill(x, x + n, 0.0f);
    Show_Status_Message("First solution");
    // The start is x = 0, which makes q zero and the first residual equal to b.
    Amultx_trunc(J, terms, x, q, t, partial);
    Show_Status_Message("End first solution");
    for (int64_t i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    Elementwise_Product(n, d, M, r);
    const double delta0 = Dot_Product(r, d, n);
    double delta = delta0;
    // Kept as float while ratio is double, so the two can differ by rounding even when they
    // describe the same iterate.
    float best_ratio = 1.0f;
    double ratio = 1.0;
    std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
    // A fifth of the unknowns with a floor of 1000 and no upper bound: n = 3000 gives 1000
    // iterations, n = 20000 gives 4000.
    const int64_t K = std::max<int64_t>(1000, n / 5);
    char text[128];
    // A zero right-hand side makes delta0 zero and every ratio 0/0; x = 0
    // solves that system.
    for (int64_t i = 0; i < K && delta0 > 0.0; ++i) {
        snprintf(text, sizeof text,
                 J->blocks != nullptr ? "Least-Squares Solve B Iteration %d %6.4f (%6.4f)"
                                      : "Least-Squares Solve T Iteration %d %6.4f (%6.4f)",
                 static_cast<int>(i),
                 std::sqrt(ratio), std::sqrt(static_cast<double>(best_ratio)));
        Show_Status_Progress(text, static_cast<float>(convergence_limit / std::sqrt(static_cast<double>(best_ratio))));
        Amultx_trunc(J, terms, d, q, t, partial);
        // A direction the operator does not see would make the step infinite.
        if (CG_Step(n, x, r, d, q, s, M, &delta, nullptr) != 0)
            break;
        ratio = delta / delta0;
        // Convergence is not accepted before the ninth step (i = 8), however small the ratio is.
        // Earlier iterates are still recorded as best when they improve.
        if (std::sqrt(ratio) < convergence_limit && i >= 8) {
            snprintf(text, sizeof text, "Least-squares solution iteration %d %6.4f", static_cast<int>(i + 1),
                     std::sqrt(ratio));
            Show_Status_Message(text);
            best_ratio = static_cast<float>(ratio);
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
            break;
        }
        if (ratio < best_ratio) {
            best_ratio = static_cast<float>(ratio);
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
        }
    }
    // Restores the best iterate when the last one is worse. The test can also hold through the
    // rounding of best_ratio alone; best then equals x and the copy changes nothing.
    if (delta0 > 0.0 && ratio > best_ratio) {
        snprintf(text, sizeof text, "Least-Squares Best Solution %6.4f", std::sqrt(static_cast<double>(best_ratio)));
        Show_Status_Progress(text, static_cast<float>(convergence_limit / std::sqrt(static_cast<double>(best_ratio))));
        std::memcpy(x, best, sizeof(float) * static_cast<size_t>(n));
    }
    for (float** p : {&best, &r, &d, &q, &s, &t})
        Free_Array(p);
    Free_Array(&partial);
    return 0;
}

int Solve_A_CGJDF_trunc(const Iterative_Solve_Args* args, const System_Info_Record* si, int unattended)
{
    const Survey_Data* survey = args->survey;
    Inversion_Model* model = args->model;
    const char* jacobian_file = args->jacobian_file;
    const int64_t m = args->rows, n = args->n;
    const double* b = args->rhs;
    double* x = args->x;
    Run_Report* report = args->report;
    const CG_Weights_And_Filter terms = CG_Terms_Of(args);
    // Comes before the first check, so each failure below can simply return and leaves the caller
    // a zero step.
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.0;
    if (model->ncg_convlim < CG_Minimum_Convergence_Limit)
        model->ncg_convlim = CG_Minimum_Convergence_Limit;
    // Series blocks are read whole and not thinned, so the search for a cut-off further down does
    // not apply to them. The raised convergence limit is already in the model record.
    if (survey != nullptr && survey->ntime >= 2)
        return Solve_Series_Blocks(args);
    if (m < 1 || n < 1)
        return CG_JACOBIAN_FAILED;
    // Decides the width of the column numbers and with it which of the two budget formulas
    // applies; the limit test, the allocation and the packing must all follow the same choice.
    const bool narrow = n <= Truncation_Narrow_Columns;
    Truncated_Solve_Work w;
    float limit = 0;
    int64_t kept = 0;
    Truncated_Jacobian J;
    Truncation_Data_Request packing;
    // m n of a Jacobian that would fit whole; the products in double cannot
    // overflow.
    const double elements = static_cast<double>(m) * static_cast<double>(n);

    if (Alloc_Array(&w.bf, n + 1) != 0 || Alloc_Array(&w.xf, n + 1) != 0 || Alloc_Array(&w.starts, m + 2) != 0) {
        Report_Allocation(report, "the truncated conjugate-gradient solution",
                                  static_cast<size_t>(8 * (n + 1) + 8 * (m + 2)));
        return CG_NO_WORK_MEMORY;
    }
    for (int64_t i = 0; i < n; ++i)
        w.bf[i] = static_cast<float>(b[i]);
    Show_Status_Message("Reading Jacobian");
    {
        int64_t B = (narrow ? CG_Buffer_Size(si) : CG_Buffer_Size_Half(si)) - 2 * n;
        // When the budget exceeds the whole matrix, the target becomes nine tenths of it: m = 100
        // and n = 1000 give 100000 elements and B = 90000.
        if (static_cast<double>(B) > elements)
            B = static_cast<int64_t>(9.0 * elements / 10.0);
        // Gives the cut-off for the file and the number of entries it keeps; the allocation below
        // is sized from kept and not from B.
        if (Truncation_Test_Limit(m, n, jacobian_file, &limit, B, &kept, report) != 0) {
            Report_Solver_Failure(
                "No suitable limit a \nInsufficient memory. Try using\nthe 'agressive method' for data "
                "compression.",
                "Insufficient memory. Try using", "the 'agressive method' for data", "compression.", unattended,
                report);
            return CG_JACOBIAN_FAILED;
        }
        // Allows two allocations. If the first fails, B is halved and a new cut-off with fewer
        // entries is looked for; if the second fails too, attempt is 1 and the solution is given
        // up.
        for (int attempt = 0;; ++attempt) {
            // Stored on each pass, so after a retry the model record shows the cut-off really used
            // for packing.
            model->truncation_limit_used = limit;
            const int64_t capacity = kept + n + 1;
            if ((narrow ? Alloc_Array(&w.columns16, capacity) : Alloc_Array(&w.columns32, capacity)) == 0 &&
                Alloc_Array(&w.values, capacity) == 0)
                break;
            // Both column arrays and the values are released before the retry: one may have been
            // granted before the other failed, and its memory is needed for the smaller attempt.
            Free_Array(&w.columns16);
            Free_Array(&w.columns32);
            Free_Array(&w.values);
            if (attempt == 1) {
                Report_Solver_Failure("Solve_A_CGJDF_trunc. No suitable limit b ", "Insufficient memory for the",
                                      "truncated Jacobian. The inversion", "will now stop.", unattended, report);
                return CG_JACOBIAN_FAILED;
            }
            B /= 2;
            if (Truncation_Test_Limit(m, n, jacobian_file, &limit, B, &kept, report) != 0) {
                Report_Solver_Failure("Solve_A_CGJDF_trunc. No suitable limit c ", "Insufficient memory for the",
                                      "truncated Jacobian. The inversion", "will now stop.", unattended, report);
                return CG_JACOBIAN_FAILED;
            }
        }
    }
    Show_Status_Message("Data transformation direct");
    // The request hands over the arrays to be filled; they stay owned by w. storage is kept, which
    // is n + 1 less than what was allocated.
    packing.R = m;
    packing.N = n;
    packing.path = jacobian_file;
    packing.limit = limit;
    packing.storage = kept;
    packing.starts = w.starts;
    packing.columns16 = w.columns16;
    packing.columns32 = w.columns32;
    packing.values = w.values;
    if (Truncation_Data(&packing, report) != 0) {
        Report_Solver_Failure("Error in reducing data in solving least-squares equation with truncated Jacobian\n",
                              "Error in reducing the Jacobian for", "the truncated solution. The",
                              "inversion will now stop.", unattended, report);
        return CG_JACOBIAN_FAILED;
    }
    Show_Status_Message("End data transformation");
    // The last row start is one past the last entry, counted from 1: starts 1, 4, 6 for two rows
    // mean 6 - 1 = 5 entries held.
    Truncated_Elements_Held = w.starts[m] - 1;
    if (Alloc_Array(&w.M, n + 1) != 0) {
        Report_Allocation(report, "the conjugate-gradient preconditioner", static_cast<size_t>(4 * (n + 1)));
        return CG_NO_WORK_MEMORY;
    }
    J.m = m;
    J.n = n;
    J.starts = w.starts;
    J.columns16 = w.columns16;
    J.columns32 = w.columns32;
    J.values = w.values;
    // J points into w, so the solution has to finish before this function returns and w releases
    // the arrays.
    const int status = Precondition_And_Solve(&J, model, &terms, w.bf, w.xf, w.M, report);
    if (status != 0)
        std::fill(w.xf, w.xf + n, 0.0f);
    else
        for (int64_t i = 0; i < n; ++i)
            x[i] = static_cast<double>(w.xf[i]);
    return status;
}

int Read_Jacobian_Block(const char* path, int series, const int32_t* counts, int64_t P, int ip_rows, int with_indexes,
                        float* destination, Run_Report* report)
{
    Show_Status_Message("Reading Jacobian time block");
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, which is
    // then reported like a file that cannot be opened.
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    char text[1400];
    // 1 names the IP refinement's file, 2 the resistivity one.
    const size_t length = std::strlen(path);
    // The length is tested first so that a path shorter than the 15 characters of the name is not
    // compared from before its start. The number appears in the messages alone and does not change
    // how the file is read.
    const int which = length >= 15 && std::strcmp(path + length - 15, "gradtime_ip.bin") == 0 ? 1 : 2;
    if (fd < 0) {
        snprintf(text, sizeof text, "Read_Jacobian_Block %d error in reading Jacobian file\n%s\n", which, path);
        Report_Box(report, REPORT_NO_BEEP, text, "Error reading file", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    int rc = 0;
    int64_t at = 0;
    for (int s = 0; s < series && rc == 0; ++s) {
        snprintf(text, sizeof text, "Reading Jacobian Block A %.2f%%", 100.0 * s / series);
        Show_Status_Progress(text, static_cast<float>(s) / static_cast<float>(series));
        // With ip_rows set there are two rows per datum, so destination must have room for twice
        // the sum of the counts times P.
        const int64_t rows = static_cast<int64_t>(counts[s]) * (ip_rows ? 2 : 1);
        const int64_t values = rows * P;
        // A short read is an error just like a failed one: the bytes returned must be exactly 4
        // per value. The sign of the count is tested first, so no read is tried with a negative
        // size.
        if (counts[s] < 0 || Read_File_Float32_ll(fd, destination + at, values) != 4 * values) {
            rc = 2;
            break;
        }
        // The next series goes directly behind this one in destination, while in the file an index
        // part may lie between them. Its size is count * (8 + 4 P) bytes: 10 rows with P = 100
        // skip 4080 bytes.
        at += values;
        // Row starts (8 bytes each) and columns of the block, not used here.
        if (with_indexes && !ip_rows &&
            lseek(fd, static_cast<off_t>(4 * static_cast<int64_t>(counts[s]) * (P + 2)), SEEK_CUR) < 0)
            rc = 2;
    }
    // Reached after success and after a read error alike, so the descriptor is released before the
    // message box is raised. The result is 0, 1 for a file that did not open, or 2 for a failed
    // read or seek.
    close(fd);
    if (rc != 0) {
        snprintf(text, sizeof text, "Read_Jacobian_Block %d error in reading Jacobian file\n%s\n", which, path);
        Report_Box(report, REPORT_NO_BEEP, text, "Error reading file", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return rc;
}
