// Conjugate-gradient solution with the wavelet-compressed Jacobian
// (lsq/cg_wavelet.h).
#include "lsq/cg_wavelet.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/compressed_jacobian.h"
#include "jacobian/wavelet.h"
#include "lsq/cg_solver.h"
#include "lsq/least_squares.h"
#include "lsq/packed_rows.h"
#include "shell/alloc.h"
#include "shell/error_boxes.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// The three failure exits around the compressed Jacobian in Solve_A_CGJDF_wave go through here:
// status goes to the status line, text into the report, followed by a timed wait. It neither
// returns a code nor frees anything, so the caller still has to return its own error.
void Wave_Failure(const char* status, const char* text, Run_Report* report)
{
    Show_Status_Message(status);
    Report_Error(report, text, "Error Message");
    Report_Wait(report, Compression_Error_Wait_Ms);
}

}  // namespace

// Computes out = (A + J~' D J~) v without forming the matrix. Work sizes: t holds m floats, work L
// floats, and buffer one slice of L floats for each OpenMP thread. The regularisation product goes
// first because it sets out, to which the data part is added at the end.
void Amultx_wave(const Compressed_Jacobian* G, const CG_Weights_And_Filter* terms, const float* v, float* out,
                 float* t, float* buffer, float* work)
{
    const int64_t n = G->N, L = G->L, m = G->m;
    Regularisation_Product(n, terms->a_values, terms->a_row_starts, terms->a_columns, v, out);
    // u = W P v in the first L floats of the buffer, P the gather into
    // wavelet order with zeros in the padding places: then the product with
    // G is the exact transpose of the one with G' below (the first n values
    // of P' W' G' t), and the operator is the symmetric J~' D J~ of the rows
    // J~ rebuilt from the kept coefficients.
    for (int64_t p = 0; p < L; ++p)
        buffer[p] = p < n ? v[G->index[p]] : 0.0f;
    Wavelet_Transform(buffer, L, 1, work);
    const int threads = omp_get_max_threads();
    const Packed_Rows rows = {m, 0, G->starts, G->positions16, G->positions32, G->values};
    // G' t: each thread adds into its own slice of L floats; the slices are
    // summed in thread order.
    Packed_Rows_Products(&rows, terms->dataconstr, terms->weights, buffer, t, buffer, L, threads);
    // Summing in place works because place j is overwritten only after its own value has been
    // read, and the other slices start at L. With L = 4 and two threads, buffer[1] becomes
    // buffer[1] + buffer[5]. The sum runs in double to limit rounding over many threads.
    for (int64_t j = 0; j < L; ++j) {
        double sum = 0;
        for (int k = 0; k < threads; ++k)
            sum += buffer[static_cast<int64_t>(k) * L + j];
        buffer[j] = static_cast<float>(sum);
    }
    Wavelet_Transform(buffer, L, -1, work);
    Wavelet_To_Model_Order(G->index, static_cast<int>(L), buffer, work);
    // Only the first n values belong to model cells; the padding places up to L are dropped.
    for (int64_t i = 0; i < n; ++i)
        out[i] += buffer[i];
}

// Preconditioned conjugate gradients from x = 0, keeping the best iterate seen. M holds the
// inverse diagonal, applied by elementwise multiplication. A return of 0 means that the iteration
// ran, not that it reached convergence_limit.
int Linear_CG_comp(const Compressed_Jacobian* G, const CG_Weights_And_Filter* terms, float* x, const float* b,
                   const float* M, float convergence_limit, Run_Report* report)
{
    const int64_t n = G->N, m = G->m, L = G->L;
    // This count sizes buffer, while Amultx_wave asks OpenMP for the count again on each call. The
    // maximum must not be raised between here and the last product, or the slices would run past
    // the end.
    const int threads = omp_get_max_threads();
    Show_Status_Message("Solving compressed least-squares equation");
    float *best = nullptr, *r = nullptr, *d = nullptr, *q = nullptr, *s = nullptr, *t = nullptr, *buffer = nullptr,
          *work = nullptr;
    if (Alloc_Array(&best, n + 1) != 0 || Alloc_Array(&r, n + 1) != 0 || Alloc_Array(&d, n + 1) != 0 ||
        Alloc_Array(&q, n + 1) != 0 || Alloc_Array(&s, n + 1) != 0 || Alloc_Array(&t, m + 1) != 0 ||
        Alloc_Array(&buffer, static_cast<int64_t>(threads) * (L + 2)) != 0 || Alloc_Array(&work, L + 1) != 0) {
        for (float** p : {&best, &r, &d, &q, &s, &t, &buffer, &work})
            Free_Array(p);
        std::fill(x, x + n, 0.0f);
        Report_Allocation(report, "the compressed conjugate-gradient work vectors",
                                  static_cast<size_t>(4 * (5 * (n + 1) + m + threads * (L + 2) + L)));
        return CG_NO_WORK_MEMORY;
    }
    std::fill(x, x + n, 0.0f);
    // With x = 0 the product is zero, so r starts as b.
    Amultx_wave(G, terms, x, q, t, buffer, work);
    for (int64_t i = 0; i < n; ++i)
        r[i] = b[i] - q[i];
    Elementwise_Product(n, d, M, r);
    // delta is r' M r, a squared residual norm weighted by the preconditioner. Ratios of it are
    // therefore squared reductions, and their square root is taken before any comparison with
    // convergence_limit.
    const double delta0 = Dot_Product(r, d, n);
    double delta = delta0, ratio = 1.0;
    float best_ratio = 1.0f;
    std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
    // The step limit grows with the model only beyond 5000 parameters: n = 3000 gives 1000 steps,
    // n = 20000 gives 4000.
    const int64_t K = std::max<int64_t>(1000, n / 5);
    char text[128];
    // A zero right-hand side makes delta0 zero and every ratio 0/0; x = 0
    // solves that system.
    for (int64_t i = 0; i < K && delta0 > 0.0; ++i) {
        // The text shows the state before this step, so the first line reads 1.000 (1.000). The
        // progress value is the limit over the best reduction: a limit of 0.01 and a best_ratio of
        // 0.04 give 0.01 / 0.2 = 0.05, and it nears 1 at convergence.
        snprintf(text, sizeof text, "Least-squares solution iteration %d %5.3f (%5.3f)", static_cast<int>(i + 1),
                 std::sqrt(ratio), std::sqrt(static_cast<double>(best_ratio)));
        Show_Status_Progress(text, static_cast<float>(convergence_limit / std::sqrt(static_cast<double>(best_ratio))));
        Amultx_wave(G, terms, d, q, t, buffer, work);
        // A non-zero return ends the iteration without an error. ratio then still belongs to the
        // last completed step, and the choice after the loop is made from that.
        if (CG_Step(n, x, r, d, q, s, M, &delta, nullptr) != 0)
            break;
        ratio = delta / delta0;
        // A limit of 0.01 is met once ratio falls below 0.0001.
        if (std::sqrt(ratio) < convergence_limit) {
            best_ratio = static_cast<float>(ratio);
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
            break;
        }
        // The residual norm of conjugate gradients can rise from one step to the next, so the best
        // iterate is copied aside. best_ratio starts at 1 with x = 0 stored, so if no step lowers
        // the residual the result is the zero vector.
        if (best_ratio > ratio) {
            best_ratio = static_cast<float>(ratio);
            std::memcpy(best, x, sizeof(float) * static_cast<size_t>(n));
        }
    }
    // best_ratio is rounded to float and can lie just under ratio even when the last step was the
    // best one; best then equals x and the copy changes nothing.
    if (delta0 > 0.0 && ratio > best_ratio) {
        snprintf(text, sizeof text, "Least-squares best solution %5.3f", std::sqrt(static_cast<double>(best_ratio)));
        Show_Status_Progress(text, static_cast<float>(convergence_limit / std::sqrt(static_cast<double>(best_ratio))));
        std::memcpy(x, best, sizeof(float) * static_cast<size_t>(n));
    }
    for (float** p : {&best, &r, &d, &q, &s, &t, &buffer, &work})
        Free_Array(p);
    return 0;
}

namespace {

// The arrays of the compressed solution, released on every path.
struct Wavelet_Solve_Work {
    float* bf = nullptr;             // right-hand side, solution and preconditioner in single precision
    float* xf = nullptr;
    float* values = nullptr;         // the kept values of the compressed Jacobian and their positions
    uint16_t* positions16 = nullptr;
    int32_t* positions32 = nullptr;
    float* M = nullptr;
    double* diag = nullptr;          // diagonal of the normal equations
    float* row = nullptr;            // one rebuilt row and its work space
    float* work = nullptr;
    ~Wavelet_Solve_Work()
    {
        Free_Array(&bf);
        Free_Array(&xf);
        Free_Array(&values);
        Free_Array(&positions16);
        Free_Array(&positions32);
        Free_Array(&M);
        Free_Array(&diag);
        Free_Array(&row);
        Free_Array(&work);
    }
};

}  // namespace

// Compresses the Jacobian, reads the kept coefficients back from the buffer files, builds the
// preconditioner and runs Linear_CG_comp in single precision. x is zeroed before the first step
// that can fail, so each failure return here leaves zeros in it. When n differs from the number of
// model cells the truncated solver takes over the whole call.
int Solve_A_CGJDF_wave(const Iterative_Solve_Args* args, const System_Info_Record* si, int unattended)
{
    const Survey_Data* survey = args->survey;
    Inversion_Model* model = args->model;
    const int64_t m = args->rows, n = args->n;
    const double* b = args->rhs;
    double* x = args->x;
    const int dataconstr = args->dataconstr;
    const float* weights = args->data_weights;
    const float* a_values = args->regularisation;
    const int32_t* a_row_starts = args->row_starts;
    const int32_t* a_columns = args->columns;
    Run_Report* report = args->report;
    const CG_Weights_And_Filter terms = CG_Terms_Of(args);
    if (n != model->nmodel_blocks)
        // The wavelet order covers the model cells only.
        return Solve_A_CGJDF_trunc(args, si, unattended);
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.0;
    const int64_t L = Set_Wavelet_Length(model, survey->ngridx, survey->ngridy);
    Set_Wavelet_Ordering(model);
    // The raised limit is written back to the model, so it stays in force after this solve.
    if (model->ncg_convlim < CG_Minimum_Convergence_Limit)
        model->ncg_convlim = CG_Minimum_Convergence_Limit;
    const bool narrow = L <= Wavelet_Narrow_Positions;
    Wavelet_Solve_Work arrays;
    int64_t kept = 0;
    char text[400];
    Compressed_Jacobian G;
    // wavelet_index is tested together with the allocations: a null index after
    // Set_Wavelet_Ordering is reported as lack of memory.
    if (model->wavelet_index == nullptr || Alloc_Array(&arrays.bf, n + 1) != 0 ||
        Alloc_Array(&arrays.xf, n + 1) != 0) {
        Report_Allocation(report, "the compressed conjugate-gradient solution", static_cast<size_t>(8 * (n + 1)));
        return CG_NO_WORK_MEMORY;
    }
    for (int64_t i = 0; i < n; ++i)
        arrays.bf[i] = static_cast<float>(b[i]);
    // This has to come before the allocations below, since kept, the number of coefficients
    // retained, sizes them.
    if (Compress_Jacobian_With_Refilter(si, model, m, &kept, report) != 0) {
        snprintf(text, sizeof text, "Solve_A_CGJDF_wave\nNo suitable limit a nwave %lld Jacobian size %lld\nierr %d\n",
                 static_cast<long long>(kept), static_cast<long long>(m * model->nmodel_blocks), 1);
        Wave_Failure("No suitable limit 0 ", text, report);
        return CG_JACOBIAN_FAILED;
    }
    // Just one of the two position arrays is allocated, 16-bit when L is at most
    // Wavelet_Narrow_Positions and 32-bit otherwise; the other stays null.
    if ((narrow ? Alloc_Array(&arrays.positions16, kept + 1) : Alloc_Array(&arrays.positions32, kept + 1)) != 0 ||
        Alloc_Array(&arrays.values, kept + 1) != 0) {
        snprintf(text, sizeof text, "Solve_A_CGJDF_wave\nNo suitable limit n nwave %lld\n", static_cast<long long>(kept));
        Wave_Failure("No suitable limit 1 ", text, report);
        return CG_JACOBIAN_FAILED;
    }
    Show_Status_Message("Read transformed data");
    if (const int rc = Read_Compressed_Jacobian_Block(L, m, model->compressed_row_starts, arrays.positions16,
                                                      arrays.positions32, arrays.values,
                                                      model->buffer_file_names[Slot_Gradcomp],
                                                      model->buffer_file_names[Slot_Gradcomp_I]);
        rc != 0) {
        snprintf(text, sizeof text, "Solve_A_CGJDF_wave\nError in reading reduced data error code %d\n", rc);
        Wave_Failure("Error in reading reduced data", text, report);
        return CG_JACOBIAN_FAILED;
    }
    Show_Status_Message("End data transformation");
    // G owns nothing. Its pointers lead into arrays and the model, so it may be used only while
    // both live and the row starts and index are unchanged.
    G.m = m;
    G.N = n;
    G.L = L;
    G.starts = model->compressed_row_starts;
    G.positions16 = arrays.positions16;
    G.positions32 = arrays.positions32;
    G.values = arrays.values;
    G.index = model->wavelet_index;
    if (Alloc_Array(&arrays.M, n + 1) != 0 || Alloc_Array(&arrays.diag, n + 1) != 0 ||
        Alloc_Array(&arrays.row, L + 1) != 0 || Alloc_Array(&arrays.work, L + 1) != 0) {
        snprintf(text, sizeof text, "Insufficient memory for scaling array with %lld elements.",
                 static_cast<long long>(n));
        Report_Box(report, REPORT_BEEP_AFTER, text, "Error Message", BOX_OK | BOX_ICON_QUESTION);
        return CG_NO_WORK_MEMORY;
    }
    if (model->scale_incomplete_gn == 1) {
        // The diagonal of G' D G + A from the rebuilt rows.
        Show_Status_Message("Calculate preconditioner");
        for (int64_t i = 0; i < m; ++i) {
            Rebuild_Compressed_Row(&G, i, arrays.row, arrays.work);
            const double w = dataconstr != 0 && weights != nullptr ? weights[i] : 1.0;
            // Adds w times the square of each element, the diagonal of J~' D J~. Values 2 and 3 in
            // one column with weights 1 and 0.5 give 4 + 4.5 = 8.5.
            for (int64_t j = 0; j < n; ++j)
                arrays.diag[j] += static_cast<double>(arrays.row[j]) * arrays.row[j] * w;
        }
        // Row starts and columns of A are 1-based, hence the shifts by one. Starts of 1 and 4 put
        // row 1 at k = 0 to 2, and an entry is on the diagonal when its column equals i.
        for (int64_t i = 1; i <= n; ++i)
            for (int64_t k = a_row_starts[i - 1] - 1; k < a_row_starts[i] - 1; ++k)
                if (a_columns[k] == i)
                    arrays.diag[i - 1] += a_values[k];
        for (int64_t j = 0; j < n; ++j)
            arrays.M[j] = static_cast<float>(arrays.diag[j]);
        float largest = 0;
        // The choice is made for the whole vector: either every entry is inverted, so that a
        // diagonal of 4 becomes 0.25, or all become one and the iteration runs without
        // preconditioning. Inverting near-zero entries would give huge factors.
        if (Data_Range(n, arrays.M, &largest) > 1e-8f)
            for (int64_t j = 0; j < n; ++j)
                arrays.M[j] = static_cast<float>(1.0 / static_cast<double>(arrays.M[j]));
        else
            std::fill(arrays.M, arrays.M + n, 1.0f);
    } else {
        Show_Status_Message("Set precond 0");
        std::fill(arrays.M, arrays.M + n, 1.0f);
    }
    Show_Status_Message("End set precond");
    const int status = Linear_CG_comp(&G, &terms, arrays.xf, arrays.bf, arrays.M, model->ncg_convlim, report);
    // On failure x keeps the zeros set at the start.
    if (status == 0)
        for (int64_t i = 0; i < n; ++i)
            x[i] = arrays.xf[i];
    return status;
}
