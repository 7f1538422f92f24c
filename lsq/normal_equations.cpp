// Normal equations J'WJ through DSYRK, and the Hessian buffer files.
#include "lsq/normal_equations.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/blas_lapack.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

static void Fail(Run_Report* report, const char* text, const char* title)
{
    Report_Error(report, text, title);
}

// Rows of J taken per DSYRK update: fewer as the problem grows, so that the
// block of n x block doubles stays small beside the n x n result.
static int64_t Normal_Equation_Block_Rows(int64_t n, int64_t rows)
{
    int64_t block = 512;
    if (rows <= 50000 && n <= 50000)
        block = 2048;
    else if (rows <= 100000 && n <= 100000)
        block = 1024;
    block = std::min(block, rows / 4);
    return block < 1 ? 1 : block;
}

// Width of the column panels of the normal-equation update and of the
// Cholesky factor.
constexpr int64_t Panel_Columns = 128;
// Orders up to this are factored by one LAPACK call (one thread); larger
// ones by panels over the threads.
constexpr int64_t Cholesky_Blocked_Order = 1024;

// Threads that update tiles at the same time. Measured on the example (21
// tiles) on 16 threads: peak memory 109 MiB with a thread a tile, 107 MiB
// with 8 (105 MiB with the panels on two), in the same time.
constexpr int Tile_Threads = 8;

// Tiles of the lower triangle of an order-n matrix: Panel_Columns square,
// the last row and column of tiles narrower.
static int64_t Lower_Tiles(int64_t n)
{
    const int64_t panels = (n + Panel_Columns - 1) / Panel_Columns;
    return panels * (panels + 1) / 2;
}

// C += A'A, lower triangle, for the k x n column-major block A, tile by
// tile: tile (q, p) holds rows q and columns p of Panel_Columns each,
// q >= p; a diagonal tile is one DSYRK, a tile below it one DGEMM. The tiles
// are fixed, so every element is formed by the same call whichever thread
// runs it, and the tiles of the panels near the right are as much work as
// those near the left.
static void Update_Lower_Tiles(int64_t n, int64_t k, const double* a, double* c, int threads)
{
    const int64_t panels = (n + Panel_Columns - 1) / Panel_Columns;
    const int64_t tiles = Lower_Tiles(n);
    const blas_int ldk = static_cast<blas_int>(k), ldn = static_cast<blas_int>(n);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int64_t t = 0; t < tiles; ++t) {
        // Tile t in column-panel order: panel p holds panels - p tiles.
        int64_t p = 0, first = 0;
        while (first + (panels - p) <= t) {
            first += panels - p;
            ++p;
        }
        const int64_t q = p + (t - first);
        const int64_t c0 = p * Panel_Columns, r0 = q * Panel_Columns;
        const int64_t w = std::min(Panel_Columns, n - c0), h = std::min(Panel_Columns, n - r0);
        if (q == p) {
            Blas_Dsyrk('L', 'T', static_cast<blas_int>(w), ldk, 1.0, a + c0 * k, ldk, 1.0, c + c0 * n + c0, ldn);
        } else {
            const blas_int mb = static_cast<blas_int>(h), nb = static_cast<blas_int>(w);
            const double one = 1.0;
            dgemm_("T", "N", &mb, &nb, &ldk, &one, a + r0 * k, &ldk, a + c0 * k, &ldk, &one, c + c0 * n + r0, &ldn,
                   1, 1);
        }
    }
}

extern "C" void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
                       const blas_int* m, const blas_int* n, const double* alpha, const double* a,
                       const blas_int* lda, double* b, const blas_int* ldb, size_t, size_t, size_t,
                       size_t);

int Dense_Cholesky_Factor(int64_t n, double* a)
{
    const blas_int ldn = static_cast<blas_int>(n);
    Kernel_Set_Blas_Threads(1);
    if (n <= Cholesky_Blocked_Order) {
        blas_int info = 0;
        dpotrf_("L", &ldn, a, &ldn, &info, 1);
        return info;
    }
    // Right-looking by column panels: the diagonal block factored, the panel
    // below it solved by fixed slices of rows, and the trailing matrix
    // updated by the fixed column panels of the normal equations. Every call
    // is single-threaded and the slices do not depend on the threads.
    const int threads = Blas_Caller_Threads(Dense_Threads(n));
    for (int64_t k0 = 0; k0 < n; k0 += Panel_Columns) {
        const int64_t kb = std::min(Panel_Columns, n - k0);
        double* a11 = a + k0 * n + k0;
        blas_int info = 0;
        const blas_int bk = static_cast<blas_int>(kb);
        dpotrf_("L", &bk, a11, &ldn, &info, 1);
        if (info != 0)
            return static_cast<int>(k0) + info;
        const int64_t below = n - k0 - kb;
        if (below <= 0)
            break;
        double* a21 = a11 + kb;
        const double one = 1.0;
        const int64_t slices = (below + Panel_Columns - 1) / Panel_Columns;
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t p = 0; p < slices; ++p) {
            const blas_int h = static_cast<blas_int>(std::min(Panel_Columns, below - p * Panel_Columns));
            dtrsm_("R", "L", "T", "N", &h, &bk, &one, a11, &ldn, a21 + p * Panel_Columns, &ldn, 1, 1, 1, 1);
        }
        // A22 -= A21 A21', lower triangle, panel by panel.
        double* a22 = a + (k0 + kb) * n + (k0 + kb);
        const double minus = -1.0;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
        for (int64_t p = 0; p < slices; ++p) {
            const int64_t c0 = p * Panel_Columns;
            const int64_t w = std::min(Panel_Columns, below - c0);
            const blas_int bw = static_cast<blas_int>(w);
            dsyrk_("L", "N", &bw, &bk, &minus, a21 + c0, &ldn, &one, a22 + c0 * n + c0, &ldn, 1, 1);
            const int64_t rest = below - c0 - w;
            if (rest > 0) {
                const blas_int br = static_cast<blas_int>(rest);
                dgemm_("N", "T", &br, &bw, &bk, &minus, a21 + c0 + w, &ldn, a21 + c0, &ldn, &one,
                       a22 + c0 * n + c0 + w, &ldn, 1, 1);
            }
        }
    }
    return 0;
}

int Normal_Equations_MKL(const char* path, int64_t n, int64_t rows, const float* jacobian,
                         const double* sqrt_weights, double* matrix, Run_Report* report)
{
    const int64_t block = Normal_Equation_Block_Rows(n, rows);
    double* buffer = nullptr;
    if (Alloc_Array(&buffer, n * block + 1) != 0) {
        Report_Allocation(report, "the normal equations", static_cast<size_t>(n * block + 1) * 8);
        return 3;
    }
    Show_Status_Progress("Calculating normal equations block", 1);
    // The threads share out fixed tiles of J'WJ, each updated by one
    // single-threaded BLAS call; a threaded BLAS would split the sums over
    // its threads and change the last digits with the thread count. A tile
    // of the 726-cell example (2,304 rows, four blocks of 576) is some 9
    // million products: a thread a tile, but at most Tile_Threads, since
    // every thread that calls the BLAS keeps its own work buffer (half a
    // megabyte of it touched here) for the rest of the run.
    const int threads = Blas_Caller_Threads(std::min(Stage_Threads(Lower_Tiles(n), 1), Tile_Threads));
    Kernel_Set_Blas_Threads(1);
    for (int64_t s = 0; s < rows; s += block) {
        const int64_t k = std::min(block, rows - s);
        char text[96];
        snprintf(text, sizeof text, "Calculating normal equations block %.2f%%", 100.0 * s / rows);
        Show_Status_Progress(text, static_cast<float>(s) / rows);
        // Rows s .. s+k-1 of every column, weighted, as a k x n double matrix.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t j = 0; j < n; ++j) {
            const float* col = jacobian + j * rows + s;
            double* out = buffer + j * k;
            if (sqrt_weights)
                for (int64_t i = 0; i < k; ++i)
                    out[i] = static_cast<double>(col[i]) * sqrt_weights[s + i];
            else
                for (int64_t i = 0; i < k; ++i)
                    out[i] = col[i];
        }
        Update_Lower_Tiles(n, k, buffer, matrix, threads);
    }
    Free_Array(&buffer);
    Show_Status_Progress("Arranging normal equations", 1);
    // Pack the lower triangle in place, column after column.
    for (int64_t j = 0; j < n; ++j)
        std::memmove(matrix + Packed_Index(n, j, j), matrix + j * n + j, sizeof(double) * (n - j));

    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        char text[700];
        snprintf(text, sizeof text, "Error in creating Hessian file\n%s", path);
        Fail(report, text, "Hessian file error message");
        return 1;
    }
    Show_Status_Progress("Saving normal equations", 1);
    const int64_t count = n * (n + 1) / 2;
    const int64_t written = Write_File_Float64_ll(fd, matrix, count);
    const int closed = close(fd);
    if (written != count * 8 || closed != 0) {
        char text[700];
        snprintf(text, sizeof text, "Error in writing Hessian file\n%s", path);
        Fail(report, text, "Hessian file error message");
        return 1;
    }
    return 0;
}

int normhbuf(const float* weights, int robust, int64_t n, const float* jacobian, int64_t rows,
             const char* path, Run_Report* report)
{
    Delete_Buffer_File(path);
    // Square roots of the weights in double precision: the product then
    // carries the weights themselves to rounding of the double sum.
    double* sqrt_w = nullptr;
    if (robust) {
        if (Alloc_Array(&sqrt_w, rows + 1) != 0) {
            Report_Allocation(report, "the data weights", static_cast<size_t>(rows + 1) * 8);
            return 1;
        }
        for (int64_t i = 0; i < rows; ++i)
            sqrt_w[i] = std::sqrt(static_cast<double>(weights[i]));
    }
    double* matrix = nullptr;
    size_t bytes = 0;
    if (Checked_Block_Size(n * n, sizeof(double), &bytes) != 0 || Alloc_Array(&matrix, n * n) != 0) {
        Free_Array(&sqrt_w);
        Fail(report, "Insufficient memory for Standard Gauss-Newton method!\n"
               "Use the iterative Incomplete Gaus-Newton method.",
               "Error Message");
        return 2;
    }
    // The pages of the matrix are made here, on one thread: left to the
    // threads of the update, whose tiles share them, they would queue on
    // the page-table locks of the few megabytes they all write.
    std::memset(matrix, 0, bytes);
    Show_Status_Progress("Calculating Hessian matrix M", 1);
    int status = Normal_Equations_MKL(path, n, rows, jacobian, sqrt_w, matrix, report);
    Free_Array(&matrix);
    Show_Status_Progress("End calculating Hessian matrix M", 1);
    if (status != 0) {
        Fail(report, "Error in calculations for the Standard Gauss-Newton method!\n"
               "Use the iterative Incomplete Gaus-Newton method.",
               "Error Message");
        status = 1;
    }
    Show_Status_Progress("End normal equations", 1);
    Free_Array(&sqrt_w);
    return status;
}

int Set_Time_Block_Width(Inversion_Model* model, int series)
{
    const int64_t n = model->nparams > model->nmodel_blocks ? model->nparams : model->nmodel_blocks;
    model->time_block_band_width = (series > 1 && model->time_block_hessian) ? static_cast<int32_t>(n + 1) : 0;
    return model->time_block_band_width;
}

namespace {

void File_Error(Run_Report* report, const char* format, const char* path)
{
    char text[700];
    snprintf(text, sizeof text, format, path);
    Show_Status_Progress(text, 0);
    Fail(report, text, "File error");
}

}  // namespace

int Calculate_Hessian_Time_Blocks(const Survey_Data* survey, Inversion_Model* model,
                                  const float* weights, int robust, const char* jacobian_path,
                                  const char* path, Run_Report* report)
{
    const int S = survey->ntime;
    const int64_t n = model->nparams > model->nmodel_blocks ? model->nparams : model->nmodel_blocks;
    if (S < 1 || survey->series_data_count == nullptr || n < 1)
        return 1;
    int64_t max_m = 1;
    for (int s = 0; s < S; ++s)
        max_m = std::max<int64_t>(max_m, survey->series_data_count[s]);
    const bool band = S >= 2 && model->time_block_hessian && model->time_block_storage;
    const int64_t width = band ? Set_Time_Block_Width(model, S) : 0;
    const int64_t out_len = band ? width : S * n;

    float* column = nullptr;
    double* block = nullptr;
    double* hess = nullptr;
    double* out = nullptr;
    if (Alloc_Array(&column, max_m + 1) != 0 || Alloc_Array(&block, max_m * n + 1) != 0 ||
        Alloc_Array(&hess, n * n + 1) != 0 || Alloc_Array(&out, out_len + 1) != 0) {
        Free_Array(&column);
        Free_Array(&block);
        Free_Array(&hess);
        Free_Array(&out);
        Report_Allocation(report, "the time-lapse Hessian blocks",
                                  static_cast<size_t>(max_m * n + n * n + out_len) * 8);
        return 3;
    }
    int status = 0;
    FILE* fo = Open_Buffer_File(path, "wb");
    FILE* fj = nullptr;
    if (fo == nullptr) {
        File_Error(report, "Cal Hess time error in opening hess file %s", path);
        status = 1;
    } else if ((fj = Open_Buffer_File(jacobian_path, "rb")) == nullptr) {
        File_Error(report, "Cal Hess time error in opening grad file %s", jacobian_path);
        status = 1;
    }
    int64_t first = 0;  // first datum of the series: the sum of the earlier series' counts
    for (int s = 0; s < S && status == 0; ++s) {
        const int64_t m = survey->series_data_count[s];
        char text[96];
        snprintf(text, sizeof text, "Calculating Hessian block %d/%d", s, S);
        Show_Status_Progress(text, static_cast<float>(s) / S);
        for (int64_t j = 0; j < n && status == 0; ++j) {
            if (Fread_Float32(fj, column, m) != m) {
                File_Error(report, "Cal Hess time error in reading grad file %s", jacobian_path);
                status = 1;
                break;
            }
            for (int64_t i = 0; i < m; ++i) {
                const double w = robust ? std::sqrt(static_cast<double>(weights[first + i])) : 1.0;
                block[j * m + i] = column[i] * w;
            }
        }
        if (status != 0)
            break;
        Blas_Dsyrk('L', 'T', static_cast<blas_int>(n), static_cast<blas_int>(m), 1.0, block,
                   static_cast<blas_int>(std::max<int64_t>(m, 1)), 0.0, hess, static_cast<blas_int>(n));
        for (int64_t j = 0; j < n && status == 0; ++j) {
            const int64_t len = band ? width : (S - s) * n - j;
            std::fill(out, out + len, 0.0);
            std::memcpy(out, hess + j * n + j, sizeof(double) * (n - j));
            if (Fwrite_Float64_ll(fo, out, len) != len) {
                File_Error(report, "Cal Hess time error in writing hess file %s", path);
                status = 1;
            }
        }
        first += m;
    }
    if (fj)
        std::fclose(fj);
    if (fo && std::fclose(fo) != 0 && status == 0) {
        File_Error(report, "Cal Hess time error in writing hess file %s", path);
        status = 1;
    }
    Free_Array(&column);
    Free_Array(&block);
    Free_Array(&hess);
    Free_Array(&out);
    return status;
}

int Read_Hessian_File(const char* path, double* matrix, int64_t n, int band, int64_t width, Run_Report* report)
{
    int64_t size = 0;
    Get_File_Size(path, &size);
    FILE* f = Open_Buffer_File(path, "rb");
    char text[900];
    if (f == nullptr) {
        snprintf(text, sizeof text, "Error in opening to read Hessian\nmatrix file %s.\n", path);
        Fail(report, text, "Hessian File Open Error Message");
        return 2;
    }
    const int64_t count = (band && width > 0) ? n * width : n * (n + 1) / 2;
    const int64_t got = Fread_Float64_ll(f, matrix, count);
    std::fclose(f);
    if (got != count) {
        snprintf(text, sizeof text,
                 "Error in reading Hessian matrix\nfile %s.\n\nNumber of values read is %lld.\n"
                 "Number of values to read is %lld.\nFile size %lld.",
                 path, static_cast<long long>(got), static_cast<long long>(count),
                 static_cast<long long>(size));
        Fail(report, text, "Hessian file read error message");
        return 1;
    }
    return 0;
}

int hess_save(const Inversion_Model* model, int damped, int ipflag, const double* matrix, int64_t n, Run_Report* report)
{
    if (model->model_resolution != 1)
        return 0;
    const int slot = ipflag ? (damped ? Hessian_Damped_IP_File_Slot : Hessian_IP_File_Slot)
                            : (damped ? Hessian_Damped_File_Slot : Hessian_File_Slot);
    const char* path = model->buffer_file_names[slot];
    const int64_t w = model->time_block_band_width;
    const bool band = model->time_block_hessian && w > 0;
    Trace_Format(&Trace_Log, "hess_save n %lld type %d nband %d\n", static_cast<long long>(n),
                 model->time_block_hessian, model->time_block_band_width);
    FILE* f = Open_Buffer_File(path, "wb");
    char text[900];
    if (f == nullptr) {
        snprintf(text, sizeof text, "Error in creating Hessian file\n%s", path);
        Fail(report, text, "Hessian file error message");
        return 2;
    }
    int64_t expected = 0, written = 0;
    if (model->approximate_resolution) {
        double* diag = nullptr;
        if (Alloc_Array(&diag, n + 1) != 0) {
            std::fclose(f);
            Report_Allocation(report, "the Hessian diagonal", static_cast<size_t>(n + 1) * 8);
            return 1;
        }
        for (int64_t c = 0; c < n; ++c)
            diag[c] = band ? matrix[c * w] : matrix[Packed_Index(n, c, c)];
        expected = n;
        written = Fwrite_Float64_ll(f, diag, n);
        Free_Array(&diag);
        Trace_Format(&Trace_Log, "hess_save values read kread %lld nunits %lld ierr %d\n",
                     static_cast<long long>(written), static_cast<long long>(n), written != n);
    } else {
        expected = band ? n * w : n * (n + 1) / 2;
        written = Fwrite_Float64_ll(f, matrix, expected);
    }
    const int closed = std::fclose(f);
    if (written != expected || closed != 0) {
        snprintf(text, sizeof text, "Error in writing Hessian file\n%s\nValues written %lld.\nValues to write %lld.",
                 path, static_cast<long long>(written), static_cast<long long>(expected));
        Fail(report, text, "Hessian file error message");
        return 1;
    }
    return 0;
}
