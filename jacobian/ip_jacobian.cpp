// The IP Jacobian of the sequential IP inversion (jacobian/ip_jacobian.h).
#include "jacobian/ip_jacobian.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "jacobian/jacobian_files.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/system_info.h"

// Turns the resistivity Jacobian of a model into the IP Jacobian by scaling each element with a
// factor of its cell and a factor of its datum. Calculate_IP_Jacobian tabulates the factors, then
// takes one of three routes: a row file converted in blocks, a cell-ordered matrix file converted
// in blocks, or that matrix held whole in memory. The routes add to one shared Sums, from which
// the two mean absolute values are formed, and they delete an output they could not finish.
// IP_Parameter_Factor supplies the cell factor, the slope of the transformed IP parameter; an
// unlisted transform counts as the identity, with slope 1.
float IP_Parameter_Factor(int transform, float lower, float upper, float x)
{
    switch (transform) {
    case 1:
        return 2.0f * x;
    case 2:
        return std::exp(x);
    case 3:
        // Slope of lower + (upper - lower) sin^2 x. It is 0 at x = 0, where the parameter sits on
        // its lower limit, so the cell's whole column becomes 0 there.
        return static_cast<float>((static_cast<double>(upper) - lower) * std::sin(2.0f * x));
    default:
        return 1.0f;
    }
}

namespace {

// The per-datum factor of the conversion (0 for an invalid datum or a zero
// divisor).
double Datum_Factor(const IP_Jacobian_Request* q, int64_t i)
{
    // A null valid array lets all data through; otherwise only the value 1 does.
    if (q->valid && q->valid[i] != 1)
        return 0.0;
    const double dc = q->rho_dc[i], ip = q->rho_ip[i];
    const int ohminv = static_cast<int>(q->model->ohminv);
    double v;
    // With dc = 90 and ip = 100, mode 0 gives 8100 / 10000 = 0.81. Mode 1 with w = 1 gives 90 /
    // 10000 = 0.009, and mode 2 with K = 50 gives 0.45. The weight w plays no part in mode 0.
    if (ohminv == 0) {
        v = ip != 0.0 ? dc * dc / (ip * ip) : 0.0;
    } else {
        const double w = q->w ? q->w[i] : 1.0;
        const double d = w * ip * ip;
        v = d != 0.0 ? dc / d : 0.0;
        if (ohminv == 2)
            v *= q->K[i];
    }
    // An overflow or a NaN response would otherwise spread through the datum's whole row and into
    // the means.
    return std::isfinite(v) ? v : 0.0;
}

// Running sums of absolute values, before (res) and after (ip) the conversion, over all blocks of
// one run.
struct Sums {
    float res = 0, ip = 0;
};

// Converts count values of one datum's row (case A) or of one cell's
// column (cases B and C) in place.
void Convert_Row(const IP_Jacobian_Request* q, const float* f, int64_t datum, float* row, int64_t N,
                 Sums* s)
{
    // The datum is fixed along a row, so g is taken once and only f changes with the cell.
    const double g = Datum_Factor(q, datum);
    for (int64_t j = 0; j < N; ++j) {
        // Must come before the scaling, which overwrites the resistivity value. An element 2 with
        // f = 1 and g = 0.81 adds 2 to res and 1.62 to ip.
        s->res += std::fabs(row[j]);
        row[j] = static_cast<float>(static_cast<double>(row[j]) * f[j] * g);
        s->ip += std::fabs(row[j]);
    }
}
// The cell is fixed along a column, so here f is the constant and g runs over the data.
void Convert_Column(float f, const double* g, float* column, int64_t R,
                    Sums* s)
{
    for (int64_t i = 0; i < R; ++i) {
        s->res += std::fabs(column[i]);
        column[i] = static_cast<float>(static_cast<double>(column[i]) * f * g[i]);
        s->ip += std::fabs(column[i]);
    }
}

// An interactive run gets text as an error message; an unattended one gets the three short lines
// instead. Both show text in the status.
void Report(const IP_Jacobian_Request* q, const char* text, const char* line1, const char* line2,
            const char* line3)
{
    Show_Status_Progress(text, 0.0f);
    if (q->unattended == 0)
        Report_Error(q->report, text, "Error Message");
    else
        Report_Temporary(q->report, REPORT_BEEP_BEFORE, line1, line2, line3);
}

int Create_Output(const char* path)
{
    // O_EXCL makes open fail on an existing name, so an earlier output has to be removed first.
    unlink(path);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Case A: the row file, block by block, into the IP row file.
int Convert_Row_File(const IP_Jacobian_Request* q, const float* f, Sums* s)
{
    const int64_t R = q->R, N = q->N;
    // Half the data per block, at most 1024 rows and at least 1: R = 300 gives two blocks of 150,
    // R = 5000 gives four of 1024 and one of 904.
    int64_t rows = R / 2 < 1024 ? R / 2 : 1024;
    if (rows < 1)
        rows = 1;
    float* block = nullptr;
    if (Alloc_Array(&block, rows * N + 1) != 0) {
        Report(q, "Insufficient free memory for\nIP calculations.", "There is insufficient memory to carry",
               "out IP inversion as well. Try to free", "up some memory by closing other programs.");
        return 1;
    }
    const int in = open(q->row_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        char text[1200];
        snprintf(text, sizeof text, "IP Jacobian error %s\n", q->row_path);
        Report(q, text, "The following error has occurred.", text, "The inversion routine will now stop.");
        Free_Array(&block);
        return 1;
    }
    const int out = Create_Output(q->ip_row_path);
    // bad is 0 while all is well, 1 for a failure of the input and 2 for one of the output; it
    // selects the path named in the message.
    int bad = out < 0 ? 2 : 0;
    const bool sums = q->column_sums != nullptr && q->model->icg == 2 && q->model->scale_incomplete_gn == 1;
    // Cleared here because the blocks below add to it.
    if (sums)
        for (int64_t j = 0; j < N; ++j)
            q->column_sums[j] = 0;
    for (int64_t first = 0; first < R && bad == 0; first += rows) {
        const int64_t count = R - first < rows ? R - first : rows;
        char text[96];
        snprintf(text, sizeof text, "Calculating IP Jacobian %.2f%%", 100.0 * first / R);
        Show_Status_Progress(text, static_cast<float>(first) / R);
        // The count returned is in bytes, 4 per value, so a short file fails here instead of
        // leaving old values in the block.
        if (Read_File_Float32_ll(in, block, count * N) != 4 * count * N) {
            bad = 1;
            break;
        }
        for (int64_t r = 0; r < count; ++r) {
            float* row = block + r * N;
            Convert_Row(q, f, first + r, row, N, s);
            if (sums) {
                // Runs after Convert_Row, so the squares are of IP values. A robust weight
                // multiplies the square, not the value; without robust weights it is 1.
                const double rw = q->robust && q->robust_weights ? q->robust_weights[first + r] : 1.0;
                for (int64_t j = 0; j < N; ++j)
                    q->column_sums[j] += static_cast<double>(row[j]) * row[j] * rw;
            }
        }
        if (Write_File_Int32_ll(out, block, count * N) != 4 * count * N)
            bad = 2;
    }
    close(in);
    // A delayed write error may show only at close. An earlier failure keeps its own code.
    if (out >= 0 && close(out) != 0 && bad == 0)
        bad = 2;
    Free_Array(&block);
    if (bad) {
        char text[1200];
        snprintf(text, sizeof text, "IP Jacobian error %s\n", bad == 1 ? q->row_path : q->ip_row_path);
        Report(q, text, "The following error has occurred.", text, "The inversion routine will now stop.");
        Delete_Buffer_File(q->ip_row_path);
        return 1;
    }
    Show_Status_Progress("IP Jacobian saved", 0.0f);
    return 0;
}

// Case B: the whole-matrix file streamed 1024 cells at a time.
int Convert_Matrix_Stream(const IP_Jacobian_Request* q, const float* f, const double* g, Sums* s)
{
    // A file row holds the R values of one cell, so the buffer takes 1024 * R floats whatever N
    // is: about 8.2 MB for R = 2000.
    const int64_t R = q->R, N = q->N, load = 1024;
    float* buffer = nullptr;
    if (Alloc_Array(&buffer, load * R + 1) != 0) {
        Report(q, "Insufficient free memory for\nIP calculations. If you have other\nactive programs in "
                  "memory, please\nexit from them.",
               "There is insufficient memory to carry", "out IP inversion as well. Try to free",
               "up some memory by closing other programs.");
        return 1;
    }
    Show_Status_Progress("Converting partial derivatives.", 0.0f);
    const int in = open(q->matrix_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Without an input no output is created, and the error stays 1, naming the matrix file.
    const int out = in >= 0 ? Create_Output(q->output_path) : -1;
    int bad = in < 0 ? 1 : out < 0 ? 2 : 0;
    for (int64_t first = 0; first < N && bad == 0; first += load) {
        const int64_t cells = N - first < load ? N - first : load;
        char text[96];
        snprintf(text, sizeof text, "Calculating IP Jacobian %.2f%%", 100.0 * first / N);
        Show_Status_Progress(text, static_cast<float>(first) / N);
        if (Read_File_Float32_ll(in, buffer, cells * R) != 4 * cells * R) {
            bad = 1;
            break;
        }
        // Cell c of this block is cell first + c of the model, which is the index f needs.
        for (int64_t c = 0; c < cells; ++c)
            Convert_Column(f[first + c], g, buffer + c * R, R, s);
        if (Write_File_Int32_ll(out, buffer, cells * R) != 4 * cells * R)
            bad = 2;
    }
    if (in >= 0)
        close(in);
    if (out >= 0 && close(out) != 0 && bad == 0)
        bad = 2;
    Free_Array(&buffer);
    if (bad) {
        char text[1200];
        snprintf(text, sizeof text, "IP Jacobian error %s\n", bad == 1 ? q->matrix_path : q->output_path);
        Report(q, text, "The following error has occurred.", text, "The inversion routine will now stop.");
        Delete_Buffer_File(q->output_path);
        return 1;
    }
    return 0;
}

// Case C: the whole matrix in memory.
int Convert_Matrix_In_Memory(const IP_Jacobian_Request* q, const float* f, const double* g, Sums* s)
{
    const int64_t R = q->R, N = q->N;
    float* all = nullptr;
    if (Alloc_Array(&all, R * N + 1) != 0) {
        Report(q, "Insufficient free memory for\nIP calculations. If you have other\nactive programs in "
                  "memory, please\nexit from them.",
               "There is insufficient memory to carry", "out IP inversion as well. Try to free",
               "up some memory by closing other programs.");
        return 1;
    }
    // The file has N rows of R values, hence N before R here, while the save below takes R before
    // N.
    if (Read_Matrix_File(q->matrix_path, all, N, R, q->report) != 0) {
        Free_Array(&all);
        return 1;
    }
    for (int64_t j = 0; j < N; ++j)
        Convert_Column(f[j], g, all + j * R, R, s);
    // Done only once the matrix is completely in memory.
    Delete_Buffer_File(q->output_path);
    const int rc = Save_Jacobian_Matrix_File(q->output_path, all, R, N, q->report);
    Free_Array(&all);
    if (rc != 0) {
        Delete_Buffer_File(q->output_path);
        return 1;
    }
    Show_Status_Progress("IP Jacobian saved", 0.0f);
    return 0;
}

}  // namespace

// Returns 0 with both means set, or 1 with both left at 0. The caller's x must hold N values, and
// rho_dc and rho_ip R values; K is read only for ohminv 2.
int Calculate_IP_Jacobian(const IP_Jacobian_Request* q, float* mean_ip, float* mean_res)
{
    *mean_ip = 0;
    *mean_res = 0;
    const Inversion_Model* model = q->model;
    // Also keeps the divisions by N and R at the end from dividing by 0.
    if (q->R < 1 || q->N < 1)
        return 1;
    // The rows stay plain: a wavelet-compressed solver gets them compressed
    // by the IP stage that asked for them.
    float* f = nullptr;
    double* g = nullptr;
    if (Alloc_Array(&f, q->N + 1) != 0 || Alloc_Array(&g, q->R + 1) != 0) {
        Free_Array(&f);
        Report_Allocation(q->report, "the IP Jacobian factors", static_cast<size_t>(4 * q->N + 8 * q->R));
        return 1;
    }
    for (int64_t j = 0; j < q->N; ++j)
        f[j] = IP_Parameter_Factor(static_cast<int>(model->ip_transform), model->ip_lower_limit,
                                   model->ip_upper_limit, q->x[j]);
    // Cases B and C pass over all data once per cell and so reuse this table; case A asks
    // Datum_Factor once per row.
    for (int64_t i = 0; i < q->R; ++i)
        g[i] = Datum_Factor(q, i);
    Sums s;
    int rc;
    // row_files takes precedence: storage_mode is looked at only when it is 0.
    if (q->row_files)
        rc = Convert_Row_File(q, f, &s);
    else if (q->storage_mode >= 3)
        rc = Convert_Matrix_Stream(q, f, g, &s);
    else
        rc = Convert_Matrix_In_Memory(q, f, g, &s);
    // Released before rc is tested, so success and failure share the same cleanup.
    Free_Array(&f);
    Free_Array(&g);
    if (rc != 0)
        return 1;
    *mean_ip = s.ip / static_cast<float>(q->N) / static_cast<float>(q->R);
    *mean_res = s.res / static_cast<float>(q->N) / static_cast<float>(q->R);
    return 0;
}
