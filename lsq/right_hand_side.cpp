// Right-hand side J'W r and robust data weights.
#include "lsq/right_hand_side.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "electrodes/electrode_parameters.h"
#include "jacobian/compressed_jacobian.h"
#include "jacobian/time_lapse_jacobian.h"
#include "jacobian/wavelet.h"
#include "lsq/normal_equations.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

// Forms the right-hand side of a least-squares step: the transposed Jacobian times the data
// misfit, with robust weights on request. calrhs copies the misfit to double precision, computes
// the weights, multiplies them in, clears the result and passes control to One_Series or, for two
// or more time series, to Time_Series. Those two choose between a Jacobian held in memory and
// several file layouts, and feed file data block by block to small product loops. The loops add to
// the result instead of overwriting it, so it has to be zero beforehand. Errors are reported where
// they occur and travel back as a nonzero status.
void Calculate_rd_dbl(int flag, int64_t count, float eps, const double* y, float* weights)
{
    Trace_Format(&Trace_Log, "Calculate_rd_dbl eps %.4f\n  i      y[]     rd[]\n", eps);
    if (flag == 1) {
        // eps is widened before it is squared, so the sum under the root is formed wholly in
        // double precision. It also caps the weight: with eps 0.05 a misfit of 0 gets 1/0.05 = 20,
        // and a misfit of 0.12 gets 1/sqrt(0.0144 + 0.0025) = 7.69. With eps 0 a misfit of exactly
        // 0 would give an infinite weight.
        const double e2 = static_cast<double>(eps) * eps;
        for (int64_t i = 0; i < count; ++i)
            weights[i] = static_cast<float>(1.0 / std::sqrt(y[i] * y[i] + e2));
        // The listing stops after 20 values, while the weights above are computed for the whole
        // count.
        for (int64_t i = 0; i < count && i < 20; ++i)
            Trace_Format(&Trace_Log, "%4lld %12.4e %12.4e\n", static_cast<long long>(i), y[i], weights[i]);
    } else {
        for (int64_t i = 0; i < count; ++i)
            weights[i] = 1.0f;
    }
}

// Same weighting as Calculate_rd_dbl for a single-precision misfit, without the trace listing. Any
// flag other than 1 gives unit weights, so the output array is filled in both cases.
void Calculate_rd_flt(int flag, int64_t count, float eps, const float* y, float* weights)
{
    if (flag == 1) {
        for (int64_t i = 0; i < count; ++i) {
            // The squares are added in single precision and only the root is taken in double, so
            // the last digits can differ from those of Calculate_rd_dbl.
            const float s = eps * eps + y[i] * y[i];
            weights[i] = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
        }
    } else {
        for (int64_t i = 0; i < count; ++i)
            weights[i] = 1.0f;
    }
}

// Number of Jacobian rows handled per block. The wider the row (n), the fewer rows are taken,
// which holds back the growth of a buffer of w times n values.
int64_t Rhs_Row_Block(int64_t n, int64_t rows)
{
    int64_t w;
    if (n < 25001) w = 8192;
    else if (n < 50001) w = 4096;
    else if (n < 100001) w = 2048;
    else if (n < 200001) w = 1024;
    else if (n < 300001) w = 512;
    else if (n < 400001) w = 256;
    else if (n < 800001) w = 192;
    else w = 128;
    // At most half of the rows, rounded up, go into one block, so two or more rows take at least
    // two passes. For n = 30000 and rows = 1001 the table gives 4096, which is cut to 501, and the
    // blocks hold 501 and 500 rows. With no rows the result would be 0; the next line raises it to
    // 1 so that loops stepping by w still advance.
    w = std::min(w, (rows + 1) / 2);
    return w < 1 ? 1 : w;
}

namespace {

void Box(Run_Report* report, const char* text, const char* title)
{
    Report_Error(report, text, title);
}

// Formats the message, shows it as progress text and reports it, then hands the status back so
// that a caller can return it in one statement. The format must hold exactly one %s, which takes
// the path; text beyond the 700-byte buffer is cut off.
int File_Failure(Run_Report* report, const char* format, const char* path, int status)
{
    char text[700];
    snprintf(text, sizeof text, format, path);
    Show_Status_Progress(text, 0);
    Box(report, text, status == RHS_SERIES_FILE_ERROR ? "File error" : "Jacobian File Error Message");
    return status;
}

// g(j) = sum over the rows of J(i, j) f(i) for `columns` columns of `rows`
// values each, columns contiguous; sums of squares when sens is given.
void Columns_Times_Vector(const float* j, int64_t rows, int64_t columns, const double* f, double* g,
                          double* sens)
{
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(rows * columns, 1 << 20))
    // The threads divide the columns between them, and each column writes only its own g[c] and
    // sens[c], so no locking or reduction is needed.
    for (int64_t c = 0; c < columns; ++c) {
        const float* col = j + c * rows;
        double s = 0, q = 0;
        for (int64_t i = 0; i < rows; ++i) {
            s += col[i] * f[i];
            // Without the cast the product of two floats would be rounded to single precision
            // before it is added.
            q += static_cast<double>(col[i]) * col[i];
        }
        // Adds to what g already holds; the caller must have cleared it.
        g[c] += s;
        if (sens)
            sens[c] += q;
    }
}

// Rows of `width` floats, of which `n` from column `first`: g(j) += J(i, j) f(i).
void Rows_Times_Vector(const float* block, int64_t k, int64_t width, int64_t first, int64_t n,
                       const double* f, double* g, double* sens)
{
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(k * n, 1 << 20))
    // The loop runs over columns although the block is stored by rows, so that each g[j] belongs
    // to one thread. The price is a stride of `width` floats in the inner loop.
    for (int64_t j = 0; j < n; ++j) {
        // The sums start from the values of the earlier blocks, which is how a matrix read in
        // several row blocks adds up to the full product. f must point at the misfit of the
        // block's first row, not at the start of the data.
        double s = g[j], q = sens ? sens[j] : 0;
        for (int64_t i = 0; i < k; ++i) {
            const float v = block[i * width + first + j];
            s += v * f[i];
            q += static_cast<double>(v) * v;
        }
        g[j] = s;
        if (sens)
            sens[j] = q;
    }
}

// Reads `columns` columns of `rows` floats from the stream, `block_columns`
// at a time, into g.
int Stream_Columns(FILE* file, int64_t rows, int64_t columns, int64_t block_columns, float* buffer,
                   const double* f, double* g)
{
    // Each column holds all rows, so every block uses the whole of f and completes its own entries
    // of g. With 300 columns and blocks of 128 the passes take 128, 128 and 44 columns.
    for (int64_t c = 0; c < columns; c += block_columns) {
        const int64_t k = std::min(block_columns, columns - c);
        // A short read ends the work at once; the entries of g before column c are then finished
        // and the later ones untouched.
        if (Fread_Float32(file, buffer, k * rows) != k * rows)
            return 1;
        Columns_Times_Vector(buffer, rows, k, f, g + c, nullptr);
    }
    return 0;
}

// Lists the first 20 values and the last one. The test for n < 1 protects the access to g[n - 1].
void Trace_Rhs_Values(const char* title, const double* g, int64_t n)
{
    if (Trace_Log.enabled != 1 || n < 1)
        return;
    Trace_Format(&Trace_Log, "%s", title);
    for (int64_t j = 0; j < n && j < 20; ++j)
        Trace_Format(&Trace_Log, "%4lld %13.5e\n", static_cast<long long>(j), g[j]);
    Trace_Format(&Trace_Log, "cal last %13.5e\n", g[n - 1]);
}

// The wavelet-compressed rows (jacobian/compressed_jacobian.h): g = P' W'
// sum_i f(i) G_i, the rows' kept coefficients accumulated in the wavelet
// domain and transformed back once. This is the exact transpose of the
// compressed solver's product, so the step solves one consistent system.
int Wavelet_Rows(Inversion_Model* model, int64_t n, int64_t rows, const double* f, double* g, Run_Report* report)
{
    const int64_t L = model->wavelet_size;
    const int64_t* starts = model->compressed_row_starts;
    const char* values_path = model->buffer_file_names[Slot_Gradcomp];
    const char* positions_path = model->buffer_file_names[Slot_Gradcomp_I];
    char text[1400];
    Trace_Format(&Trace_Log, "calrhs disk comp C model %lld %lld\n", static_cast<long long>(n),
                 static_cast<long long>(rows));
    Show_Status_Progress("Calculating rhs a", 0);
    // The order of the tests matters: starts[rows] is the entry after the last row, so the
    // capacity must exceed rows before it is read. L may be larger than n but not smaller, as n
    // values are copied out of the back-transformed vector at the end.
    if (starts == nullptr || model->wavelet_index == nullptr || model->compressed_row_capacity <= rows ||
        L < n || starts[0] != 0 || starts[rows] < 0) {
        Box(report, "The compressed Jacobian of the run is not available\nfor calculating the right-hand side.",
            "RHS Error Message");
        return RHS_FILE_ERROR;
    }
    // Rows per block against the memory figures: w (L + 2) coefficients and
    // positions at 8 bytes each at most.
    int64_t w = Rhs_Row_Block(L, rows);
    const int64_t budget = System_Info.Block_Budget_Bytes;
    // Over the budget, the block is halved if half of it fits and quartered otherwise. With L =
    // 998 and w = 8192 the need is 8 * 8192 * 1000 = 65.5 million bytes; against a budget of 40
    // million, w becomes 4096, which needs 32.8 million. Integer division can bring a small w to
    // 0, hence the lower bound that follows. A budget of 0 or less leaves w unchanged.
    if (budget > 0 && 8 * w * (L + 2) > budget)
        w = (2 * L + 4) * 4 * (w / 2) <= budget ? w / 2 : w / 4;
    if (w < 1)
        w = 1;
    // The buffers hold the largest block's kept coefficients.
    int64_t largest = 1;
    // Steps through the same block bounds as the reading loop below, so `largest` covers every
    // read. With starts 0, 3, 3, 8 and w = 2 the blocks hold 3 and 5 coefficients (the second row
    // is empty), and `largest` is 5. If w changes, this has to be computed again.
    for (int64_t s = 0; s < rows; s += w) {
        const int64_t e = std::min(s + w, rows);
        if (starts[e] < starts[s]) {
            Box(report, "The row starts of the compressed Jacobian are damaged.", "RHS Error Message");
            return RHS_FILE_ERROR;
        }
        largest = std::max(largest, starts[e] - starts[s]);
    }
    // Selects the width of a stored position, 2 or 4 bytes. The allocation, the read call, the
    // expected byte count and the lookup all have to follow the same choice.
    const bool narrow = L <= Wavelet_Narrow_Positions;
    float* values = nullptr;
    uint16_t* positions16 = nullptr;
    int32_t* positions32 = nullptr;
    double* sum = nullptr;
    float* back = nullptr;
    float* work = nullptr;
    // Only one of the two position arrays is allocated; the other stays null. sum is not cleared
    // before the accumulation below, so that loop relies on Alloc_Array to deliver zeroed memory.
    if (Alloc_Array(&values, largest + 1) != 0 ||
        (narrow ? Alloc_Array(&positions16, largest + 1) : Alloc_Array(&positions32, largest + 1)) != 0 ||
        Alloc_Array(&sum, L + 1) != 0 || Alloc_Array(&back, L + 1) != 0 || Alloc_Array(&work, L + 1) != 0) {
        Free_Array(&values);
        Free_Array(&positions16);
        Free_Array(&positions32);
        Free_Array(&sum);
        Free_Array(&back);
        Free_Array(&work);
        snprintf(text, sizeof text, "Error in allocating memory for calculating RHS.\nModel %lld Data %lld Buffer %lld",
                 static_cast<long long>(L), static_cast<long long>(rows), static_cast<long long>(w));
        Box(report, text, "RHS Error Message");
        return RHS_NO_MEMORY;
    }
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The second file is opened
    // only if the first one was, so a negative fv identifies the values file in the message.
    const int fv = open(values_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int fp = fv >= 0 ? open(positions_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    int status = 0;
    if (fv < 0 || fp < 0) {
        snprintf(text, sizeof text, "Error in opening file\n%s", fv < 0 ? values_path : positions_path);
        Box(report, text, "Jacobian File Error Message");
        status = RHS_FILE_ERROR;
    }
    for (int64_t s = 0; s < rows && status == 0; s += w) {
        const int64_t k = std::min(w, rows - s);
        snprintf(text, sizeof text, "Calculating rhs a %.2f%% completed", 100.0 * s / rows);
        Show_Status_Progress(text, static_cast<float>(s) / rows);
        // Both files are read strictly forward, and each pass takes the same number of entries
        // from each, which keeps values and positions paired.
        const int64_t count = starts[s + k] - starts[s];
        const int64_t got_positions =
            narrow ? Read_File_Int16_ll(fp, positions16, count) : Read_File_Int32_ll(fp, positions32, count);
        // The read calls are checked in bytes, not in elements: 2 or 4 per position and 4 per
        // value.
        if (got_positions != (narrow ? 2 : 4) * count || Read_File_Float32_ll(fv, values, count) != 4 * count) {
            snprintf(text, sizeof text, "Error in reading the compressed Jacobian files\n%s and\n%s", values_path,
                     positions_path);
            Box(report, text, "Jacobian File Error Message");
            status = RHS_FILE_ERROR;
            break;
        }
        // Row starts count from the beginning of the file, while the buffers hold only this block,
        // hence the subtraction of starts[s]. For starts 0, 3, 3, 8 the block at s = 2 uses buffer
        // entries 0 to 4.
        for (int64_t i = 0; i < k && status == 0; ++i)
            for (int64_t e = starts[s + i] - starts[s]; e < starts[s + i + 1] - starts[s]; ++e) {
                const int64_t p = narrow ? positions16[e] : positions32[e];
                // The position comes from a file and indexes sum, so it is checked before use. The
                // break leaves only the loop over coefficients; the nonzero status then stops the
                // loops over rows and blocks.
                if (p < 0 || p >= L) {
                    snprintf(text, sizeof text, "The compressed Jacobian file\n%s\nholds a position out of range.",
                             positions_path);
                    Box(report, text, "Jacobian File Error Message");
                    status = RHS_FILE_ERROR;
                    break;
                }
                sum[p] += static_cast<double>(values[e]) * f[s + i];
            }
    }
    if (fv >= 0)
        close(fv);
    if (fp >= 0)
        close(fp);
    if (status == 0) {
        // One inverse transform serves all rows because the transform is linear: transforming the
        // weighted sum equals summing the transformed rows. The result must then be put into model
        // order before the first n of the L values are copied. Here g is overwritten, not added
        // to.
        for (int64_t p = 0; p < L; ++p)
            back[p] = static_cast<float>(sum[p]);
        Wavelet_Transform(back, L, -1, work);
        Wavelet_To_Model_Order(model->wavelet_index, static_cast<int>(L), back, work);
        for (int64_t j = 0; j < n; ++j)
            g[j] = back[j];
        Trace_Rhs_Values("rhs values ca nmodel\n", g, n);
    }
    Free_Array(&values);
    Free_Array(&positions16);
    Free_Array(&positions32);
    Free_Array(&sum);
    Free_Array(&back);
    Free_Array(&work);
    return status;
}

// g := J' f (request->rhs) of one series; the sensitivity sums into sens
// when it is not null.
int One_Series(Inversion_Model* model, const Rhs_Request* request, const double* f, double* sens, Run_Report* report)
{
    const char* column_file = request->column_file;
    const char* row_file = request->row_file;
    const int64_t n = request->n, rows = request->rows;
    const float* jacobian = request->jacobian;
    double* g = request->rhs;
    char text[128];
    // A Jacobian in memory takes precedence over every file.
    if (jacobian != nullptr) {
        Show_Status_Progress("Calculating rhs vector in memory.", 0);
        Columns_Times_Vector(jacobian, rows, n, f, g, sens);
        return 0;
    }
    // The wavelet files are used only when n equals the model's block count. With any other n the
    // compressed case falls through to the row file below.
    if (model->data_compression && model->jacobian_compressed && model->wavelet_compression == 1 &&
        n == model->nmodel_blocks)
        return Wavelet_Rows(model, n, rows, f, g, report);
    if (model->data_compression) {
        Trace_Format(&Trace_Log, "calrhs disk comp D %lld %lld\n", static_cast<long long>(n),
                     static_cast<long long>(rows));
        Show_Status_Progress("Calculating rhs b", 0);
        const int64_t w = Rhs_Row_Block(n, rows);
        float* block = nullptr;
        if (Alloc_Array(&block, w * n + 1) != 0) {
            Report_Allocation(report, "calculating the right-hand side", static_cast<size_t>(w * n + 1) * 4);
            return RHS_NO_MEMORY;
        }
        FILE* file = Open_Buffer_File(row_file, "rb");
        if (file == nullptr) {
            Free_Array(&block);
            char msg[700];
            snprintf(msg, sizeof msg, "Error in opening file\n%s", row_file);
            Box(report, msg, "Jacobian File Error Message");
            return RHS_FILE_ERROR;
        }
        int status = 0;
        // The file is read in sequence without seeking, so f + s has to advance together with the
        // file position. The last block may be shorter than w.
        for (int64_t s = 0; s < rows; s += w) {
            const int64_t k = std::min(w, rows - s);
            snprintf(text, sizeof text, "Calculating rhs b %.2f%% completed", 100.0 * s / rows);
            Show_Status_Progress(text, static_cast<float>(s) / rows);
            if (Fread_Float32(file, block, k * n) != k * n) {
                status = RHS_FILE_ERROR;
                break;
            }
            Rows_Times_Vector(block, k, n, 0, n, f + s, g, sens);
        }
        std::fclose(file);
        Free_Array(&block);
        if (status != 0) {
            char msg[700];
            snprintf(msg, sizeof msg, "Error in reading file\n%s", row_file);
            Box(report, msg, "Jacobian File Error Message");
        }
        return status;
    }
    Trace_Format(&Trace_Log, "calrhs disk comp E %lld %lld\n", static_cast<long long>(n),
                 static_cast<long long>(rows));
    // The product selects only the progress text; both cases go through the same column reading.
    Show_Status_Progress(n * rows < 536870908 ? "Calculating rhs c" : "Calculating rhs d", 0);
    // Up to 128 columns are held at a time, and no more than half of them: n = 100 gives 50, n =
    // 1000 gives 128, and n = 1 is raised to 1. If that buffer cannot be had, a quarter of it is
    // tried once (128 becomes 32) before giving up.
    int64_t c = std::min<int64_t>(n / 2, 128);
    if (c < 1)
        c = 1;
    float* buffer = nullptr;
    if (Alloc_Array(&buffer, c * rows + 1) != 0) {
        c = std::max<int64_t>(c / 4, 1);
        if (Alloc_Array(&buffer, c * rows + 1) != 0) {
            const char* msg = "Insufficient free memory 1 for calrhs!";
            Show_Status_Progress(msg, 0);
            Box(report, msg, "Error Message");
            return RHS_NO_MEMORY;
        }
    }
    FILE* file = Open_Buffer_File(column_file, "rb");
    if (file == nullptr) {
        Free_Array(&buffer);
        char msg[700];
        snprintf(msg, sizeof msg, "Error in opening file\n%s", column_file);
        Box(report, msg, "Jacobian File Error Message");
        return RHS_FILE_ERROR;
    }
    const int bad = Stream_Columns(file, rows, n, c, buffer, f, g);
    std::fclose(file);
    Free_Array(&buffer);
    if (bad) {
        char msg[700];
        snprintf(msg, sizeof msg, "Error in reading file\n%s", column_file);
        Box(report, msg, "Jacobian File Error Message");
        return RHS_FILE_ERROR;
    }
    return 0;
}

// The matrix has one row per datum of all series and N columns: n for each series, then the shared
// ones. Series s uses only its own rows of f and the n entries of g from s * n. The caller clears
// g.
int Time_Series(const Survey_Data* survey, Inversion_Model* model, int64_t n, int64_t shared, const float* jacobian,
                const double* f, double* g, const char* path, Run_Report* report)
{
    const int S = survey->ntime;
    const int64_t total = survey->num_data_total;
    const int64_t N = S * n + shared;
    char text[128];
    if (jacobian != nullptr) {
        Show_Status_Progress("Calculating RHS M", 0);
        Columns_Times_Vector(jacobian, total, N, f, g, nullptr);
        return 0;
    }
    int64_t max_m = 1;
    for (int s = 0; s < S; ++s)
        max_m = std::max<int64_t>(max_m, survey->series_data_count[s]);
    // The layout of the time-lapse file is the one its writer chose
    // (jacobian/time_lapse_jacobian.h).
    const int layout = Time_Lapse_Jacobian_Layout(model);
    const bool compressed = layout == TIME_LAPSE_COMPRESSED;
    const bool rows = layout == TIME_LAPSE_BLOCK_ROWS;
    // A null path is treated like a file that cannot be opened.
    FILE* file = path ? Open_Buffer_File(path, "rb") : nullptr;
    if (file == nullptr) {
        const char* format = layout != TIME_LAPSE_MODEL_ORDER ? "Cal RHS error in opening file %s"
                           : model->time_block_storage ? "Cal RHS block error in opening file %s"
                                                       : "Cal RHS dense error in opening file %s";
        return File_Failure(report, format, path ? path : "", RHS_SERIES_FILE_ERROR);
    }
    int status = 0;
    // The buffer follows the layout: all rows of the largest series, one full row of N, one column
    // of the largest series, or a group of full columns.
    float* buffer = nullptr;
    int64_t count = 0;
    if (compressed || rows)
        count = compressed ? n * max_m : N;
    else if (model->time_block_storage)
        count = max_m;
    else
        count = total * std::min<int64_t>(std::max<int64_t>(N / 2, 1), 128);
    if (Alloc_Array(&buffer, count + 1) != 0) {
        std::fclose(file);
        snprintf(text, sizeof text, "Error in allocating memory gt %lld", static_cast<long long>(count));
        Show_Status_Progress(text, 0);
        Box(report, text, "Error Message");
        return RHS_NO_MEMORY_SERIES;
    }
    int64_t first = 0;
    // These layouts store the series one after another, so the file is read forward once, in step
    // with `first`.
    if (compressed || rows || model->time_block_storage) {
        for (int s = 0; s < S && status == 0; ++s) {
            const int64_t m = survey->series_data_count[s];
            double* gs = g + s * n;
            const double* fs = f + first;
            snprintf(text, sizeof text, "Calculating RHS Vector %d/%d%s", s, S,
                     compressed ? " C" : "");
            Show_Status_Progress(text, static_cast<float>(s) / S);
            if (compressed) {
                if (Fread_Float32(file, buffer, m * n) != m * n) {
                    status = RHS_SERIES_FILE_ERROR;
                    break;
                }
                Rows_Times_Vector(buffer, m, n, 0, n, fs, gs, nullptr);
                // With indexes, each series is followed by 4 n + 8 further bytes per row that are
                // not needed here; for m = 10 and n = 100 that is 4080 bytes. Without the seek the
                // next series would be read from the middle of them.
                if (model->time_jacobian_indexes &&
                    fseeko(file, static_cast<off_t>(m * (4 * n + 8)), SEEK_CUR) != 0) {
                    status = RHS_SERIES_FILE_ERROR;
                    break;
                }
            } else if (rows) {
                // Each row is stored over all N columns and is read whole, but only the n columns
                // from s * n enter the product. A break leaves the row loop only; the status ends
                // the loop over series.
                for (int64_t i = 0; i < m; ++i) {
                    if (Fread_Float32(file, buffer, N) != N) {
                        status = RHS_SERIES_FILE_ERROR;
                        break;
                    }
                    Rows_Times_Vector(buffer, 1, N, s * n, n, fs + i, gs, nullptr);
                }
            } else {
                // The block of a series is stored by columns of m values, so one column at a time
                // yields one finished entry of gs.
                for (int64_t j = 0; j < n; ++j) {
                    if (Fread_Float32(file, buffer, m) != m) {
                        status = RHS_SERIES_FILE_ERROR;
                        break;
                    }
                    double sum = 0;
                    for (int64_t i = 0; i < m; ++i)
                        sum += buffer[i] * fs[i];
                    gs[j] += sum;
                }
            }
            // Moves on to the misfit of the next series. With counts 40 and 30, series 1 starts at
            // f[40].
            first += m;
        }
    } else {
        // Must give the same number as the buffer size above, which was computed from the same
        // expression; a larger value here would overrun the buffer.
        const int64_t c = std::min<int64_t>(std::max<int64_t>(N / 2, 1), 128);
        if (Stream_Columns(file, total, N, c, buffer, f, g) != 0)
            status = RHS_SERIES_FILE_ERROR;
    }
    std::fclose(file);
    Free_Array(&buffer);
    if (status != 0)
        return File_Failure(report, "Cal RHS error in reading file %s", path, status);
    return 0;
}

}  // namespace

// Entry point. rhs must have room for n values, or for ntime * n plus the shared shifts with
// time-lapse data; weights and misfit need one entry per datum. On failure rhs may hold zeros or
// partial sums, so the status has to be checked before it is used.
int calrhs(const Survey_Data* survey, Inversion_Model* model, const Rhs_Request* request, Run_Report* report)
{
    float* weights = request->weights;
    const float eps = request->eps;
    const int dataconstr = request->dataconstr;
    const int64_t n = request->n, rows = request->rows;
    const float* misfit = request->misfit;
    double* rhs = request->rhs;
    const int ipflag = request->ipflag;
    const int slot = ipflag == 1 ? Time_Jacobian_IP_File_Slot : Time_Jacobian_File_Slot;
    double* sens = ipflag == 1 ? model->sensitivity_sums_ip : model->sensitivity_sums;
    Show_Status_Progress("Calculating rhs vector", 0);
    const bool series = survey->ntime >= 2;
    const int64_t count = series ? survey->num_data_total : rows;
    // The null test comes first because Time_Series reads the counts of every series. Together
    // with the next test it leaves only time-lapse runs whose data total equals the number of
    // rows.
    if (series && (survey->series_data_count == nullptr || count > rows)) {
        Box(report, "The time-lapse data counts do not match the Jacobian rows.", "RHS Error Message");
        return RHS_NOT_SUPPORTED;
    }
    if (series && count < rows) {
        // Resistivity and IP rows of every series (the combined IP refinement).
        Box(report,
            "The right-hand side of combined resistivity and IP rows\nof time-lapse data cannot be calculated here.",
            "RHS Error Message");
        return RHS_NOT_SUPPORTED;
    }
    double* f = nullptr;
    if (Alloc_Array(&f, count + 1) != 0) {
        Report_Allocation(report, "calculating the right-hand side", static_cast<size_t>(count + 1) * 8);
        return series ? RHS_NO_MEMORY_SERIES : RHS_NO_MEMORY;
    }
    // The weights are applied to this copy, so the caller's misfit stays as it was.
    for (int64_t i = 0; i < count; ++i)
        f[i] = misfit[i];
    // Each weight depends only on its own misfit and on eps, so the two calls give the same
    // weights as a single one would; what differs is the trace, which lists the start of each
    // half.
    if (!series && survey->num_data < rows) {
        // Resistivity rows then IP rows: each half has its own misfit scale.
        const int64_t half = rows / 2;
        Calculate_rd_dbl(dataconstr, half, eps, f, weights);
        Calculate_rd_dbl(dataconstr, rows - half, eps, f + half, weights + half);
    } else {
        Calculate_rd_dbl(dataconstr, count, eps, f, weights);
    }
    if (Trace_Log.enabled == 1) {
        Trace_Format(&Trace_Log, "d vector\n");
        for (int64_t i = 0; i < count && i < 20; ++i)
            Trace_Format(&Trace_Log, "%2lld %12.4e\n", static_cast<long long>(i), f[i]);
    }
    // Needed only for flag 1, as the weights are all 1 otherwise. The effect is to level large
    // misfits: with eps 0.05 a misfit of 0.12 becomes 0.12/0.13 = 0.92, while one of 10 becomes
    // just under 1.
    if (dataconstr == 1)
        for (int64_t i = 0; i < count; ++i)
            f[i] *= weights[i];
    int status;
    if (!series) {
        Trace_Format(&Trace_Log, "Calculating rhs vector start. model %lld data %lld\n",
                     static_cast<long long>(n), static_cast<long long>(rows));
        // The product loops add to rhs and sens, so values left from an earlier call would
        // otherwise enter the new sums.
        std::fill(rhs, rhs + n, 0.0);
        if (sens)
            std::fill(sens, sens + n, 0.0);
        status = One_Series(model, request, f, sens, report);
    } else {
        Show_Status_Progress("Calculating rhs t", 0);
        // The shifts that several series share follow the cells of all
        // series (columns of the whole block-diagonal matrix).
        const int64_t shared = ipflag == 1 ? 0 : Shared_Series_Shift_Count(model, survey);
        // The shared columns lie behind those of all series: 3 series of 100 cells with 4 shared
        // shifts give 304 entries.
        std::fill(rhs, rhs + survey->ntime * n + shared, 0.0);
        // The whole block-diagonal matrix of the standard method is the run's
        // Jacobian file; the other layouts are read from the time-lapse file.
        const bool dense = Time_Lapse_Jacobian_Layout(model) == TIME_LAPSE_MODEL_ORDER && !model->time_block_storage;
        // Only the whole matrix has columns for the shared shifts; the other layouts are read by
        // series and would leave those entries at zero. This exit comes after the allocation and
        // therefore frees f itself.
        if (shared > 0 && !dense) {
            Box(report,
                "The shared electrode shifts of time-lapse data need\nthe whole Jacobian of the standard method.",
                "RHS Error Message");
            Free_Array(&f);
            return RHS_NOT_SUPPORTED;
        }
        status = Time_Series(survey, model, n, shared, request->jacobian, f, rhs,
                             dense ? request->column_file : model->buffer_file_names[slot], report);
    }
    Free_Array(&f);
    if (status == 0) {
        Show_Status_Progress("Calculating RHS Vector completed", 1);
        Trace_Format(&Trace_Log, "Calculating rhs vector end.\n");
    }
    return status;
}
