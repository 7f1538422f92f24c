// Model resolution and point-spread values (see model_resolution.h).
#include "lsq/model_resolution.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/jacobian_files.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/blas_lapack.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

// Computes how well each model cell is resolved from the damped normal equations, through two
// entry routines that meet in Resolution_Products. One builds the undamped matrix from
// sensitivities on disk, keeps a copy and adds the damping to the original; the other reads both
// matrices from files. Each factors and inverts the damped matrix in place and then fills it out
// to a full square, because LAPACK leaves just one triangle valid while the products read whole
// columns. A cheaper estimate skips the matrices and uses column sums of squares. Stage times add
// up in the global below, which is written only outside the parallel loops.
Resolution_Stage_Seconds Resolution_Timing;

namespace {

// Wall and CPU seconds at the start of a stage of Resolution_Timing.
struct Stage_Start {
    // The member initialisers read both clocks, so merely constructing a Stage_Start marks the
    // present moment. Stage_End and the resets between stages rely on this.
    double wall = omp_get_wtime();
    double cpu = Kernel_Process_Cpu_Seconds();
};

// Adds the seconds since *start to a stage's figures; the next stage starts
// there.
void Stage_End(Stage_Start* start, double* wall, double* cpu)
{
    // One reading both closes this stage and opens the next, so back-to-back stages leave no gap
    // and the cost of the bookkeeping is not lost between them.
    const Stage_Start now;
    *wall += now.wall - start->wall;
    *cpu += now.cpu - start->cpu;
    *start = now;
}

// Index into buffer_file_names of the data-major sensitivities: n values for each datum in turn.
constexpr int Grrowt_Slot = 0;
// Index of the model-major sensitivities: one value per datum for each cell in turn. This file is
// used only after its size has been checked, with slot 0 as the fallback.
constexpr int Gradmatrix_Slot = 11;

// n x n floats (plus one spare), or null; the size product is checked.
float* Alloc_Square(int64_t n)
{
    float* a = nullptr;
    // The limit keeps 2n at or below 3037000499, whose square is just under 2^63. The byte count 4
    // n^2 = (2n)^2 therefore still fits in int64_t, and so does n * n + 1.
    if (n <= 0 || n > 3037000499LL / 2)
        return nullptr;
    if (Alloc_Array(&a, n * n + 1) != 0)
        return nullptr;
    return a;
}

// Diagonal element k (1-based) of a column-major n x n matrix, 0 outside 1..n
// (the neighbours of a failed pivot at either end of the matrix).
template <typename T>
double Diagonal_Or_Zero(const T* a, int64_t n, int64_t k)
{
    return (k >= 1 && k <= n) ? static_cast<double>(a[(k - 1) * n + (k - 1)]) : 0.0;
}

// Row i of the n x n column-major matrix r into row.
void Copy_Row(const float* r, int64_t n, int64_t i, float* row)
{
    // In column-major storage the neighbours in a row lie n floats apart, so the row is gathered
    // into contiguous memory before the spread loop runs over it.
    for (int64_t k = 0; k < n; ++k)
        row[k] = r[k * n + i];
}

void Copy_Lower_To_Upper(int64_t n, float* a)
{
#pragma omp parallel for schedule(static)
    // Threads share no element: each c writes only row c of the upper triangle and reads only
    // column c of the lower one. For n = 3 and c = 0, elements 1 and 2 are copied to elements 3
    // and 6.
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c + 1; r < n; ++r)
            a[r * n + c] = a[c * n + r];
}

// Approximate resolution from the diagonal of J'J (no data weights, no
// roughness; damping only in the denominator).
int Approximate_Resolution(const Survey_Data* survey, const Inversion_Model* model,
                           const Resolution_Reporter* reporter, float damp, float* resolution)
{
    const int64_t n = model->nmodel_blocks;
    const int64_t nd = survey->num_data;
    // The model-major file gives each cell's sensitivities as one run of
    // values; the data-major one gives the squares row by row. Neither needs
    // J in memory.
    const char* gradmatrix = model->buffer_file_names[Gradmatrix_Slot];
    int64_t size = 0;
    // The model-major file is chosen only when the data are uncompressed and the file holds at
    // least nd * n four-byte floats. A missing or short file falls through to the data-major one
    // without a message.
    const bool by_cell = model->data_compression == 0 && Get_File_Size(gradmatrix, &size) == 0 && size >= 4 * nd * n;
    const char* path = by_cell ? gradmatrix : model->buffer_file_names[Grrowt_Slot];
    // Both layouts share one read loop: runs is the number of records and length the values in
    // each, so the row buffer is sized for whichever layout was picked.
    const int64_t runs = by_cell ? n : nd;
    const int64_t length = by_cell ? nd : n;
    double* d = nullptr;
    float* row = nullptr;
    // row is the last allocation tried, so on failure only d can be holding memory.
    if (Alloc_Array(&d, n + 1) != 0 || Alloc_Array(&row, length + 1) != 0) {
        Free_Array(&d);
        Resolution_Message(reporter, "Insufficient memory for model resolution calculations!", "Memory Limit");
        return 1;
    }
    // The sums must start from zero because the data-major branch adds to every d[i] once per
    // datum; the model-major branch simply assigns them.
    for (int64_t i = 0; i < n; ++i)
        d[i] = 0;
    FILE* f = Open_Buffer_File(path, "rb");
    int rc = 0;
    if (!f) {
        char text[700];
        snprintf(text, sizeof text, "Error in opening file\n%s", path);
        Resolution_Message(reporter, text, "File error");
        rc = 1;
    }
    for (int64_t k = 0; rc == 0 && k < runs; ++k) {
        if ((k & 63) == 0)
            Show_Status_Progress("Resorting Partial Derivatives..", static_cast<float>(k) / static_cast<float>(runs));
        if (Fread_Float32_ll(f, row, length) != length) {
            char text[700];
            snprintf(text, sizeof text, "Error in reading file\n%s", path);
            Resolution_Message(reporter, text, "File error");
            rc = 1;
            break;
        }
        // A model-major record is one whole column of J, so its sum of squares completes d[k] at
        // once. A data-major record adds one term to each of the n sums, which are complete only
        // after the last datum.
        if (by_cell) {
            double sum = 0;
            for (int64_t i = 0; i < length; ++i)
                sum += static_cast<double>(row[i]) * row[i];
            d[k] = sum;
        } else {
            for (int64_t i = 0; i < n; ++i)
                d[i] += static_cast<double>(row[i]) * row[i];
        }
    }
    if (f)
        std::fclose(f);
    // After a failed open or a short read the sums are incomplete, so resolution is left untouched
    // and only the buffers are released.
    if (rc == 0) {
        double dmax = 0;
        for (int64_t i = 0; i < n; ++i)
            dmax = d[i] > dmax ? d[i] : dmax;
        const double lambda = damp;
        for (int64_t i = 0; i < n; ++i) {
            double v = 0;
            switch (model->approximate_resolution_mode) {
            case 0:
                // Damped ratio of the diagonal: with d = 3 and lambda = 1 the value is 0.75. The
                // test avoids 0 / 0 when a cell has no sensitivity and the damping is zero.
                v = d[i] + lambda > 0 ? d[i] / (d[i] + lambda) : 0.0;
                break;
            case 1:
                // Sensitivity relative to the strongest cell, so the largest value is 1 and the
                // damping plays no part.
                v = dmax > 0 ? d[i] / dmax : 0.0;
                break;
            default: {
                // A data set with no sensitivity at all has no resolution.
                const double r = dmax > 0 ? d[i] / dmax : 0.0;
                // Mean of the relative sensitivity and its damped ratio. With r = 0.5 and lambda =
                // 0.75 the ratio is 0.5 / 1.25 = 0.4 and the value 0.45. Here lambda is compared
                // with the scaled r, not with d itself.
                v = lambda + r > 0 ? (r + r / (lambda + r)) * 0.5 : 0.0;
                break;
            }
            }
            resolution[i] = static_cast<float>(v);
        }
    }
    Free_Array(&d);
    Free_Array(&row);
    return rc;
}

// J'WJ of the first n cells into the lower triangle of h (zero on entry).
int Form_Normal_Matrix(const Survey_Data* survey, const Inversion_Model* model,
                       const Resolution_Reporter* reporter, int robust, const float* weights, float* h)
{
    const int64_t n = model->nmodel_blocks;
    const int64_t nd = survey->num_data;
    const blas_int bn = static_cast<blas_int>(n);
    const float one = 1.0f, zero = 0.0f;
    const char* gradmatrix = model->buffer_file_names[Gradmatrix_Slot];
    int64_t size = 0;
    float* j = nullptr;
    // The whole of J is held in memory only if the file is large enough and the allocation
    // succeeds. Failing to get the memory is not an error here: the block-wise route below needs
    // far less.
    if (model->data_compression == 0 && Get_File_Size(gradmatrix, &size) == 0 && size >= 4 * nd * n &&
        Alloc_Array(&j, nd * n + 1) == 0) {
        Show_Status_Progress("Reading Partial Derivatives..", 0.0f);
        if (Read_Matrix_File(gradmatrix, j, nd, n, reporter ? reporter->report : nullptr) != 0) {
            Free_Array(&j);
            return 1;
        }
        // Scaling each datum's row by the root of its weight makes the plain product J'J equal
        // J'WJ. A weight of 4 doubles the row, and the product then carries the factor 4.
        if (robust)
            for (int64_t c = 0; c < n; ++c)
                for (int64_t d = 0; d < nd; ++d)
                    j[c * nd + d] *= std::sqrt(weights[d]);
        Show_Status_Message("Calculating Equations.");
        const blas_int k = static_cast<blas_int>(nd);
        // Only the lower triangle is formed; the caller mirrors it. With beta zero the earlier
        // contents of h do not matter on this path, unlike the block-wise one.
        ssyrk_("L", "T", &bn, &k, &one, j, &k, &zero, h, &bn, 1, 1);
        Free_Array(&j);
        return 0;
    }

    // Block-wise from the data-major file: rows of n values per datum.
    const char* path = model->buffer_file_names[Grrowt_Slot];
    Trace_Format(&Trace_Log, "No resort Jacobian file grrow %s\n", path);
    FILE* f = Open_Buffer_File(path, "rb");
    if (!f) {
        char text[700];
        snprintf(text, sizeof text, "Error in opening file\n%s", path);
        Resolution_Message(reporter, text, "File error");
        return 1;
    }
    // Fewer rows are taken as n grows, to bound the two work buffers: 4096 rows of 25000 cells are
    // about 102 million floats each, and 2048 rows of 45000 about 92 million. Above 60000 cells
    // the buffers grow with n again.
    int64_t rows = n <= 25000 ? 4096 : n <= 45000 ? 2048 : n <= 60000 ? 1024 : 512;
    // At least two blocks are used whenever there are two or more data. With nd = 1000 the 4096
    // rows drop to 500; with nd = 1 the half is 0, which the next test raises to 1.
    if (rows > nd / 2)
        rows = nd / 2;
    if (rows < 1)
        rows = 1;
    // Rounds up so that a short last block is counted: 10001 data in rows of 4096 give 3 blocks,
    // the last holding 10001 - 8192 = 1809 rows.
    const int64_t blocks = (nd + rows - 1) / rows;
    float* raw = nullptr;
    float* block = nullptr;
    if (Alloc_Array(&raw, rows * n + 1) != 0 || Alloc_Array(&block, rows * n + 1) != 0) {
        Free_Array(&raw);
        std::fclose(f);
        Resolution_Message(reporter, "Insufficient memory for model resolution calculations!", "Error Message");
        return 1;
    }
    int rc = 0;
    char text[160];
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t first = b * rows;
        const int64_t count = first + rows <= nd ? rows : nd - first;
        const float fraction = static_cast<float>(b) / static_cast<float>(blocks);
        snprintf(text, sizeof text, "Calculating normal equations %lld/%lld resolution", static_cast<long long>(b),
                 static_cast<long long>(blocks));
        Show_Status_Progress(text, fraction);
        // The file is read strictly in sequence, so block b must be consumed before block b + 1. A
        // short read ends the loop with h only partly summed, and the non-zero return tells the
        // caller to discard it.
        if (Fread_Float32_ll(f, raw, count * n) != count * n) {
            char message[700];
            snprintf(message, sizeof message, "Error in reading file\n%s", path);
            Resolution_Message(reporter, message, "File error");
            rc = 1;
            break;
        }
        // Transpose to model-major (count x n, leading dimension count),
        // weighting each datum's row by the root of its weight.
        for (int64_t d = 0; d < count; ++d) {
            // Weights are indexed by the datum's number in the whole survey, hence first + d and
            // not d alone.
            const float w = robust ? std::sqrt(weights[first + d]) : 1.0f;
            for (int64_t c = 0; c < n; ++c)
                block[c * count + d] = raw[d * n + c] * w;
        }
        const blas_int k = static_cast<blas_int>(count);
        // Beta is one here, so each block's product is added to the earlier ones. This gives J'WJ
        // because the product is a sum over data, and it is why h has to be zero on entry.
        ssyrk_("L", "T", &bn, &k, &one, block, &k, &one, h, &bn, 1, 1);
    }
    Show_Status_Progress("Calculating normal equations copy", 1.0f);
    std::fclose(f);
    Free_Array(&raw);
    Free_Array(&block);
    return rc;
}

// Diagonal products, then (psf) the full R and its point-spread values, then
// absolute values. inverse holds M^-1 in full, h0 the undamped matrix.
// The request gives psf, volumes and where resolution and spread go.
int Resolution_Products(const Inversion_Model* model, const Resolution_Reporter* reporter, const float* inverse,
                        const float* h0, int64_t n, const Resolution_Request* request, const char* diagonal_text,
                        const char* full_text, const char* psf_text)
{
    const int psf = request->psf;
    const float* volumes = request->volumes;
    float* resolution = request->resolution;
    float* spread = request->spread;
    Stage_Start start;
    Show_Status_Message(diagonal_text);
    // The diagonal is always computed this way, without forming R. It reads column i of the
    // inverse in place of row i, which is valid only because the inverse is symmetric and both its
    // triangles are filled.
    Diagonal_Multiply_ACinv_A_full(resolution, inverse, h0, n);
    int rc = 0;
    if (psf) {
        Show_Status_Message(full_text);
        float* r = Alloc_Square(n);
        if (!r) {
            char text[160];
            snprintf(text, sizeof text, "Insufficient memory for resolution matrix.\nNumber of model cells %lld\n",
                     static_cast<long long>(n));
            Resolution_Message(reporter, text, "Full model resolution error");
        } else {
            const blas_int bn = static_cast<blas_int>(n);
            const float one = 1.0f, zero = 0.0f;
            // R = M^-1 H, with the symmetric inverse on the left and read from its upper triangle,
            // while h0 is read as a general full matrix. R is generally not symmetric even though
            // both factors are, so rows and columns of r must not be swapped.
            ssymm_("L", "U", &bn, &bn, &one, inverse, &bn, h0, &bn, &zero, r, &bn, 1, 1);
            Stage_End(&start, &Resolution_Timing.products, &Resolution_Timing.products_cpu);
            Show_Status_Message(psf_text);
            if (Calculate_Spread_From_Full_Single(model, r, n, model->nmodel_blocks, volumes, spread) != 0) {
                Resolution_Message(reporter,
                                   "The point-spread values cannot be calculated:\n"
                                   "the cell positions or the memory for them are missing.",
                                   "Full model resolution error");
                rc = 1;
            }
            Free_Array(&r);
            Stage_End(&start, &Resolution_Timing.spread, &Resolution_Timing.spread_cpu);
        }
    } else {
        Stage_End(&start, &Resolution_Timing.products, &Resolution_Timing.products_cpu);
    }
    // The product of two symmetric matrices can have a negative diagonal element, so the magnitude
    // is what is handed back.
    for (int64_t i = 0; i < n; ++i)
        resolution[i] = std::fabs(resolution[i]);
    return rc;
}

// The Cholesky failure text with the pivot and its neighbours.
template <typename T>
void Report_Factor_Failure(const Resolution_Reporter* reporter, const char* routine, int info, const T* a,
                           int64_t n)
{
    // A positive info from LAPACK is the order of the leading minor that is not positive definite;
    // a negative one names a bad argument. The matrix is factored in place, so the diagonal values
    // printed are those the routine left behind. With info = 1 the left neighbour prints as 0.
    const int64_t k = info < 0 ? -info : info;
    char text[400];
    snprintf(text, sizeof text,
             "Error %d in %s routine\nNew values %12.4e %12.4e %12.4e\n"
             "Error in direct solution of least-squares equation.",
             info, routine, Diagonal_Or_Zero(a, n, k - 1), Diagonal_Or_Zero(a, n, k), Diagonal_Or_Zero(a, n, k + 1));
    Show_Status_Message(text);
    Resolution_Message(reporter, text, "Error Message");
}

// Expected size in bytes of a full Hessian file of order n.
int64_t Hessian_File_Bytes(const Inversion_Model* model, int64_t n)
{
    // The band layout stores w doubles for every row, even where the last rows run past the
    // matrix; the packed layout stores one triangle. For n = 4 that is 64 bytes with w = 2, and 80
    // bytes packed.
    const int64_t w = model->time_block_band_width;
    if (model->time_block_hessian && w > 0)
        return 8 * n * w;
    return 8 * (n * (n + 1) / 2);
}

// Reads a saved Hessian (packed or band doubles) into the full n x n matrix:
// doubles into a (when a), floats into s (when s). 0, or 1 when the file
// cannot be opened or read or a diagonal value is not positive.
int Read_Hessian_Full(const Inversion_Model* model, const char* path, int64_t n, double* a, float* s,
                      const char* progress_text)
{
    FILE* f = Open_Buffer_File(path, "rb");
    if (!f)
        return 1;
    const int64_t w = model->time_block_band_width;
    const bool band = model->time_block_hessian && w > 0;
    double* rec = nullptr;
    // One record at a time is buffered; the first packed row, with n values, is the longest.
    if (Alloc_Array(&rec, (band ? w : n) + 1) != 0) {
        std::fclose(f);
        return 1;
    }
    int bad = 0;
    for (int64_t i = 0; i < n; ++i) {
        if ((i & 255) == 1)
            Show_Status_Progress(progress_text, static_cast<float>(i - 1) / static_cast<float>(n));
        // Each record starts at the diagonal. Packed rows shrink from n values to 1, while band
        // rows keep w values throughout.
        const int64_t len = band ? w : n - i;
        if (Fread_Float64_ll(f, rec, len) != len) {
            bad = 1;
            break;
        }
        // Written as a negated comparison so that a NaN is rejected along with zero and negative
        // values. A positive diagonal is necessary for the Cholesky factorisation that follows.
        if (!(rec[0] > 0)) {
            bad = 1;
            break;
        }
        // Drops the band values that lie past the last column but were still read to keep the file
        // position right. With n = 5 and w = 3, row 3 uses 2 values and row 4 uses 1.
        const int64_t inside = n - i < len ? n - i : len;
        for (int64_t k = 0; k < inside; ++k) {
            // Both triangles are written from each value. Elements outside the band are never
            // touched, so the caller must zero the matrix first. Exactly one target is used, and s
            // must be valid when a is null.
            if (a) {
                a[i * n + i + k] = rec[k];
                a[(i + k) * n + i] = rec[k];
            } else {
                s[i * n + i + k] = static_cast<float>(rec[k]);
                s[(i + k) * n + i] = static_cast<float>(rec[k]);
            }
        }
    }
    std::fclose(f);
    Free_Array(&rec);
    return bad;
}

}  // namespace

void Resolution_Message(const Resolution_Reporter* reporter, const char* text, const char* title)
{
    if (!reporter)
        return;
    if (reporter->unattended == 0) {
        Report_Error(reporter->report, text, title);
        return;
    }
    // The temporary message shows the first three lines of the text.
    char lines[3][200] = {};
    const char* p = text;
    // Lines are cut to 199 characters to leave room for the terminator. A text with fewer than
    // three lines leaves the rest as the empty strings they were initialised to.
    for (int l = 0; l < 3 && *p; ++l) {
        const char* e = std::strchr(p, '\n');
        const size_t len = e ? static_cast<size_t>(e - p) : std::strlen(p);
        snprintf(lines[l], sizeof lines[l], "%.*s", static_cast<int>(len < 199 ? len : 199), p);
        p = e ? e + 1 : p + len;
    }
    Report_Temporary(reporter->report, REPORT_NO_BEEP, lines[0], lines[1], lines[2]);
}

float Resolution_Spread_Norm(int64_t n, int64_t i, const float* x, const float* y, const float* z,
                             const float* row, const float* volumes)
{
    // The small start value keeps the division finite for a row of zeros. With a volume of 2 such
    // a row gives sqrt(1.5 / 0.0001), about 122, whereas a perfect row (1 at i, 0 elsewhere) gives
    // 0.
    float d = 0.0001f;
    float s = 0.0f;
    for (int64_t k = 0; k < n; ++k) {
        const double r2 = static_cast<double>(row[k]) * row[k];
        d += static_cast<float>(r2);
        // The cell's own element counts in d but not in this distance-weighted sum; it enters s
        // below through its departure from 1.
        if (k == i)
            continue;
        const double dx = x[k] - x[i], dy = y[k] - y[i], dz = z[k] - z[i];
        const float dist2 = static_cast<float>(dx * dx + dy * dy + dz * dz);
        const double dist = dist2 > 0 ? std::sqrt(static_cast<double>(dist2)) : 0.0;
        s += static_cast<float>((1.0 + dist) * r2);
    }
    const double v = volumes ? volumes[i] : 1.0;
    const double self = static_cast<double>(row[i]) - 1.0;
    // Worked case: row {0.5, 0.1}, i = 0, centres 1 apart, volume 2. The neighbour adds 2 * 0.01 =
    // 0.02 and the cell itself 1.5 * 0.25 = 0.375, so s = 0.395, d = 0.2601 and the result is
    // about 1.23.
    s += static_cast<float>((1.0 + 0.5 * std::cbrt(0.5 * v)) * self * self);
    return static_cast<float>(std::sqrt(static_cast<double>(s) / static_cast<double>(d)));
}

void Diagonal_Multiply_ACinv_A_full(float* out, const float* a, const float* b, int64_t n)
{
#pragma omp parallel for schedule(static)
    // Column i of both matrices is contiguous, and each thread writes only its own out[i]. Summing
    // in double limits the rounding that builds up over n float products.
    for (int64_t i = 0; i < n; ++i) {
        double sum = 0;
        const float* ac = a + i * n;
        const float* bc = b + i * n;
        for (int64_t k = 0; k < n; ++k)
            sum += static_cast<double>(ac[k]) * bc[k];
        out[i] = static_cast<float>(sum);
    }
}

int Calculate_Spread_From_Full_Single(const Inversion_Model* model, const float* r, int64_t n, int64_t cells,
                                      const float* volumes, float* spread)
{
    // All three corner arrays are needed, and R must cover at least the requested cells. The
    // function only returns 1; the message is left to the caller.
    if (!model->block_corner_x || !model->block_corner_y || !model->block_corner_z || cells > n)
        return 1;
    float* centres = nullptr;
    if (Alloc_Array(&centres, 3 * cells + 1) != 0)
        return 1;
    float* x = centres;
    float* y = centres + cells;
    float* z = centres + 2 * cells;
    for (int64_t c = 0; c < cells; ++c) {
        double sx = 0, sy = 0, sz = 0;
        // Each cell owns eight consecutive corner entries, and its centre is their mean. Summing
        // in double before the division by eight keeps small cells far from the origin distinct
        // for longer.
        for (int q = 0; q < 8; ++q) {
            sx += model->block_corner_x[8 * c + q];
            sy += model->block_corner_y[8 * c + q];
            sz += model->block_corner_z[8 * c + q];
        }
        x[c] = static_cast<float>(0.125 * sx);
        y[c] = static_cast<float>(0.125 * sy);
        z[c] = static_cast<float>(0.125 * sz);
    }
    // One row buffer a thread, allocated before the parallel region.
    const int threads = omp_get_max_threads();
    float* rows = nullptr;
    if (Alloc_Array(&rows, static_cast<int64_t>(threads) * cells + 1) != 0) {
        Free_Array(&centres);
        return 1;
    }
#pragma omp parallel num_threads(threads)
    {
        float* row = rows + static_cast<int64_t>(omp_get_thread_num()) * cells;
#pragma omp for schedule(static)
        for (int64_t i = 0; i < cells; ++i) {
            // The spread is taken over the model cells: parameters beyond
            // them have no position.
            Copy_Row(r, n, i, row);
            spread[i] = Resolution_Spread_Norm(cells, i, x, y, z, row, volumes);
        }
    }
    Free_Array(&rows);
    Free_Array(&centres);
    return 0;
}

int Calculate_Model_Resolution(const Survey_Data* survey, Inversion_Model* model,
                               const Resolution_Reporter* reporter, const Resolution_Request* request)
{
    const float damp = request->damp;
    float* resolution = request->resolution;
    const int64_t n = model->nmodel_blocks;
    // An empty model or survey returns 1 without a message, and resolution is not written.
    if (n <= 0 || survey->num_data <= 0)
        return 1;
    // With more parameters than cells the full calculation is forced. The flag is cleared in the
    // model itself, so the change outlasts this call.
    if (model->nmodel_blocks < model->nparams)
        model->approximate_resolution = 0;
    if (model->approximate_resolution == 1)
        return Approximate_Resolution(survey, model, reporter, damp, resolution);

    float* h = Alloc_Square(n);
    if (!h) {
        char text[400];
        const double gb = (4.0 * static_cast<double>(n) * n + 4.0) / 1073741824.0;
        snprintf(text, sizeof text,
                 "Insufficient memory for model resolution calculations!\nYou will need at least %.3f GB RAM "
                 "for this data set\nwith %d data points and %lld model cells.",
                 gb, survey->num_data, static_cast<long long>(n));
        Resolution_Message(reporter, text, "Error Message");
        return 1;
    }
    // Required by the block-wise path of Form_Normal_Matrix, which adds each block's product to
    // what h already holds.
    std::memset(h, 0, sizeof(float) * static_cast<size_t>(n * n));
    Stage_Start start;
    if (Form_Normal_Matrix(survey, model, reporter, request->robust, request->data_weights, h) != 0) {
        Free_Array(&h);
        return 1;
    }
    // The rank-k update filled only the lower triangle, but the factorisation below reads the
    // upper one and the products read whole columns of the copy h0.
    Copy_Lower_To_Upper(n, h);
    Stage_End(&start, &Resolution_Timing.normal, &Resolution_Timing.normal_cpu);
    Show_Status_Message("End Calculating Equations.");
    Trace_Format(&Trace_Log, "Calculate_Model_Resolution\n");

    Show_Status_Message("Copying matrics");
    // H has to be copied before the damping is added: h becomes M and then its inverse, while the
    // products still need the undamped matrix.
    float* h0 = Alloc_Square(n);
    if (!h0) {
        char text[160];
        snprintf(text, sizeof text, "Insufficient memory for Hessian matrix.\nNumber of model cells %lld\n",
                 static_cast<long long>(n));
        Resolution_Message(reporter, text, "Model resolution error");
        Free_Array(&h);
        return 1;
    }
    std::memcpy(h0, h, sizeof(float) * static_cast<size_t>(n * n));

    // M = H + damp (F + T), each addition formed in double. Filter entries
    // beyond the model cells are not used.
    Show_Status_Message("Modifying Hessian");
    Damping_Terms damping;
    damping.limit_flag = static_cast<int>(model->limit_resistivity);
    damping.limit_references = request->limit_references;
    damping.fixed_region_weights = request->fixed_region_weights;
    damping.model_vector = request->model_vector;
    damping.damp = damp;
    for (int64_t i = 1; i <= n; ++i) {
        // The damping factor travels inside the damping record and t is added as returned; only
        // the filter values are multiplied by damp here. The index i is 1-based, as in the filter
        // arrays.
        const double t = Direct_Damping_Diagonal_Term(survey, model, &damping, i);
        float* mi = h + (i - 1) * n;
        mi[i - 1] = static_cast<float>(mi[i - 1] + t);
        // Without a complete set of filter arrays the damping consists of the diagonal term alone.
        if (!model->filter_row_starts || !model->filter_columns || !model->filter_values)
            continue;
        // Row starts are 1-based: starts of 1 and 4 give k = 0, 1, 2.
        for (int64_t k = model->filter_row_starts[i - 1] - 1; k < model->filter_row_starts[i] - 1; ++k) {
            const int64_t m = model->filter_columns[k];
            if (m < 1 || m > n)
                continue;
            const double v = static_cast<double>(damp) * model->filter_values[k];
            h[(i - 1) * n + (m - 1)] = static_cast<float>(h[(i - 1) * n + (m - 1)] + v);
            // Each off-diagonal entry goes into both triangles, so a pair (i, m) stored in both
            // directions would be added twice. Since column m is written as well as column i, the
            // outer loop cannot simply be split among threads.
            if (m != i)
                h[(m - 1) * n + (i - 1)] = static_cast<float>(h[(m - 1) * n + (i - 1)] + v);
        }
    }

    const blas_int bn = static_cast<blas_int>(n);
    blas_int info = 0;
    Show_Status_Message("Factoring matrix single precision");
    // Restarts the clock so that copying the matrix and adding the damping are not charged to the
    // factorisation.
    start = Stage_Start();
    // h is overwritten by its factor, which spotri then overwrites with the inverse. Only the
    // upper triangle is meaningful after either step.
    spotrf_("U", &bn, h, &bn, &info, 1);
    Stage_End(&start, &Resolution_Timing.factor, &Resolution_Timing.factor_cpu);
    if (info != 0) {
        Report_Factor_Failure(reporter, "Lapack spotrf", info, h, n);
    } else {
        Show_Status_Message("Inverting matrix");
        spotri_("U", &bn, h, &bn, &info, 1);
        if (info != 0) {
            char text[80];
            snprintf(text, sizeof text, "Error %d in spotri routine", info);
            Show_Status_Message(text);
            Resolution_Message(reporter, text, "Error Message");
        }
    }
    Stage_End(&start, &Resolution_Timing.inverse, &Resolution_Timing.inverse_cpu);
    // A failure in either LAPACK step has already been reported; its info value becomes the return
    // code, the products are skipped and control still passes through the release of both
    // matrices.
    int rc = info;
    if (rc == 0) {
        Show_Status_Message("Copying matrix float");
#pragma omp parallel for schedule(static)
        // Fills the lower triangle, which still holds values of M, from the valid upper one.
        // Threads write only below the diagonal and read only above it, so they do not interfere.
        for (int64_t c = 0; c < n; ++c)
            for (int64_t r = c + 1; r < n; ++r)
                h[c * n + r] = h[r * n + c];
        Show_Status_Message("Copying matrix float end");
        rc = Resolution_Products(model, reporter, h, h0, n, request,
                                 "Calculating resolution matrix diagonal", "Calculating full resolution matrix",
                                 "Calculating PSF");
    }
    Free_Array(&h0);
    Free_Array(&h);
    return rc;
}

int Hessian_Files_Usable(const Inversion_Model* model, int type, int64_t n)
{
    const char* paths[2] = {
        model->buffer_file_names[type == 1 ? Hessian_IP_File_Slot : Hessian_File_Slot],
        model->buffer_file_names[type == 1 ? Hessian_Damped_IP_File_Slot : Hessian_Damped_File_Slot]};
    const int64_t want = Hessian_File_Bytes(model, n);
    int usable = 1;
    // A missing file returns 0 at once, even if the first file already had the wrong size. A size
    // mismatch is only noted, so that the second file is still checked for existence.
    for (const char* p : paths) {
        FILE* f = Open_Buffer_File(p, "rb");
        if (!f)
            return 0;
        std::fclose(f);
        int64_t size = -1;
        if (Get_File_Size(p, &size) != 0 || size != want)
            usable = -1;
    }
    return usable;
}

int Model_Quorv_Files_Dbl_Sgl(Inversion_Model* model, int type, int psf, const float* volumes,
                              const Resolution_Reporter* reporter, float* resolution, float* spread)
{
    // The saved matrices cover all parameters, which may outnumber the cells, so resolution must
    // have room for the larger count.
    const int64_t n = model->nparams > model->nmodel_blocks ? model->nparams : model->nmodel_blocks;
    Show_Status_Progress("Calculating model resolution double precision", 0.0f);
    Trace_Format(&Trace_Log, "Model_Quorv_Files_Dbl_Sgl model %lld  type_res_ip %d nband %d type %d\n",
                 static_cast<long long>(n), type, model->time_block_band_width, model->time_block_hessian);
    const char* undamped = model->buffer_file_names[type == 1 ? Hessian_IP_File_Slot : Hessian_File_Slot];
    const char* damped =
        model->buffer_file_names[type == 1 ? Hessian_Damped_IP_File_Slot : Hessian_Damped_File_Slot];

    // One buffer of n^2 doubles: the damped matrix, its inverse, then the
    // float inverse in its first half and the float undamped matrix after it.
    double* a = nullptr;
    // The upper limit keeps n * n and its byte count well inside int64_t: 3000000 squared times 8
    // is 7.2e13.
    if (n <= 0 || n > 3000000 || Alloc_Array(&a, n * n + 2) != 0) {
        char text[200];
        snprintf(text, sizeof text,
                 "Insufficient memory for model resolution calculations!\nNeeded %.3f GB for %lld model parameters.",
                 8.0 * static_cast<double>(n) * static_cast<double>(n) / 1073741824.0, static_cast<long long>(n));
        Resolution_Message(reporter, text, "Error Message");
        return 1;
    }
    // A band file sets only the elements inside the band, so the rest must already be zero when
    // the matrix is factored.
    std::memset(a, 0, sizeof(double) * static_cast<size_t>(n * n));
    Stage_Start start;
    char text[800];
    if (Read_Hessian_Full(model, damped, n, a, nullptr, "Reading and Filling Hessian Double") != 0) {
        snprintf(text, sizeof text, "Error in calculating model resolution.\nCannnot read damped Hessian file\n%s",
                 damped);
        Resolution_Message(reporter, text, "Error Message");
        Free_Array(&a);
        return 1;
    }
    const blas_int bn = static_cast<blas_int>(n);
    blas_int info = 0;
    Stage_End(&start, &Resolution_Timing.normal, &Resolution_Timing.normal_cpu);
    Show_Status_Message("Factoring symmetric matrix double precision");
    start = Stage_Start();
    dpotrf_("U", &bn, a, &bn, &info, 1);
    Stage_End(&start, &Resolution_Timing.factor, &Resolution_Timing.factor_cpu);
    if (info != 0) {
        Report_Factor_Failure(reporter, "dpotrf", info, a, n);
        Free_Array(&a);
        return info;
    }
    Show_Status_Message("Inverting symmetric matrix double precision");
    start = Stage_Start();
    dpotri_("U", &bn, a, &bn, &info, 1);
    Stage_End(&start, &Resolution_Timing.inverse, &Resolution_Timing.inverse_cpu);
    if (info != 0) {
        snprintf(text, sizeof text, "Error %d in dpotri routine", info);
        Show_Status_Message(text);
        Resolution_Message(reporter, text, "Error Message");
        Free_Array(&a);
        return info;
    }
    Show_Status_Message("Copying matrix float");
    // Float k of the inverse, element (k mod n, k / n), lies at or before the
    // double it comes from; the upper triangle is the valid one.
    float* fl = reinterpret_cast<float*>(a);
    // Must run serially and upwards. Float k lands in double k / 2, while later steps read only
    // doubles beyond k, since the mirror of a lower element has the larger index. For n = 3, k = 1
    // reads a[3] and writes the second half of a[0]. Another order would overwrite doubles not yet
    // converted.
    for (int64_t k = 0; k < n * n; ++k) {
        const int64_t r = k % n, c = k / n;
        const double v = r <= c ? a[k] : a[r * n + c];
        fl[k] = static_cast<float>(v);
    }
    Show_Status_Message("Copying matrix float end");
    // The float undamped matrix starts after the float inverse, past the
    // doubles still read in the loop above (which has finished).
    float* h0 = fl + n * n + 2;
    // The two float matrices fit in the one buffer: for n = 3 it has 11 doubles, or 22 floats, and
    // h0 takes floats 11 to 19. Clearing is needed again for the elements outside a band, where
    // remains of the doubles still lie.
    std::memset(h0, 0, sizeof(float) * static_cast<size_t>(n * n));
    if (Read_Hessian_Full(model, undamped, n, nullptr, h0, "Read Hessian and convert to single precision full matrix") !=
        0) {
        snprintf(text, sizeof text, "Error in calculating model resolution.\nCannnot read Hessian file\n%s", undamped);
        Resolution_Message(reporter, text, "Error Message");
        Free_Array(&a);
        return 1;
    }
    // Only the output fields, psf and volumes are set. The damping is already contained in the
    // damped file, so the weights and damping inputs keep their defaults and are not read by
    // Resolution_Products.
    Resolution_Request wanted;
    wanted.psf = psf;
    wanted.volumes = volumes;
    wanted.resolution = resolution;
    wanted.spread = spread;
    const int rc = Resolution_Products(model, reporter, fl, h0, n, &wanted,
                                       "Calculating resolution matrix diagonal single precision",
                                       "Calculating full resolution matrix single precision",
                                       "Calculating PSF single precision");
    // fl and h0 point into a, so this releases both matrices and must come after the products.
    Free_Array(&a);
    return rc;
}
