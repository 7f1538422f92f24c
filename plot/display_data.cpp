#include "plot/display_data.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/reporter.h"
#include "plot/contour_fill.h"
#include "shell/binary_io.h"

namespace {

const char* const model_values_error = "Error in reading temporary file\nwith model resistivity values.";
const char* const data_values_error = "Error in reading temporary file\nwith model apparent resistivity values.";

// Reads count floats from position `first` (in floats) of an open file; 1 when all were read.
int Read_At(FILE* file, int64_t first, int64_t count, float* out)
{
    if (count <= 0)
        return 1;
    if (fseeko(file, static_cast<off_t>(first) * static_cast<off_t>(sizeof(float)), SEEK_SET) != 0)
        return 0;
    return std::fread(out, sizeof(float), static_cast<size_t>(count), file) == static_cast<size_t>(count);
}

// Floats in a file, -1 when it cannot be examined.
int64_t Float_Count(FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size) / static_cast<int64_t>(sizeof(float));
}

// One time series: the iteration's values of a file that holds model_count x
// per_iteration values, twice that when the data carry IP (has_ip), the IP
// half wanted when ip is 1. A file shorter than that was written for fewer
// iterations, or cut short, and is refused whichever half is wanted.
int Read_Single_Series(const char* path, int64_t per_iteration, int model_count, int iteration, int has_ip,
                       int ip, float* out)
{
    if (!out)
        return 1;
    FILE* file = Open_Buffer_File(path, "rb");
    if (!file)
        return 0;
    const int64_t block = static_cast<int64_t>(model_count) * per_iteration;
    const int64_t needed = has_ip || ip ? 2 * block : block;
    int ok = Float_Count(file) >= needed &&
             Read_At(file, (ip ? block : 0) + static_cast<int64_t>(iteration - 1) * per_iteration, per_iteration, out);
    std::fclose(file);
    return ok;
}

}  // namespace

int Read_Display_Values(const Display_Values_Request* rq, float* cell_values, float* calculated, Window_Handle)
{
    const int ip = rq->quantity == 1 && rq->ip_type > 0 ? 1 : 0;
    if (rq->iteration < 1 || rq->iteration > rq->model_count || rq->nmodel < 1) {
        Error_Beep();
        Message_Box(model_values_error, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    if (rq->ntime < 2) {
        if (!Read_Single_Series(rq->model_file, rq->nmodel, rq->model_count, rq->iteration, rq->ip_type > 0, ip,
                                cell_values)) {
            Error_Beep();
            Message_Box(model_values_error, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 0;
        }
        if (!Read_Single_Series(rq->data_file, rq->num_data, rq->model_count, rq->iteration, rq->ip_type > 0, ip,
                                calculated)) {
            Error_Beep();
            Message_Box(data_values_error, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 0;
        }
        return 1;
    }

    // Time-lapse data: blocks of ntime x nmodel values, resistivity blocks of
    // iterations_read iterations first. A file too short for the iteration
    // asked for is reported rather than shown as zeros.
    const int ip_tl = rq->ip_type != 0 && rq->quantity != 0 ? 1 : 0;
    const int64_t block = static_cast<int64_t>(rq->ntime) * rq->nmodel;
    const int64_t first = (ip_tl ? static_cast<int64_t>(rq->iterations_read) * block : 0) +
                          static_cast<int64_t>(rq->iteration - 1) * block;
    const int series = rq->series < 1 ? 1 : rq->series > rq->ntime ? rq->ntime : rq->series;
    FILE* file = Open_Buffer_File(rq->model_file, "rb");
    int ok = file != nullptr;
    if (ok)
        ok = Float_Count(file) >= first + block &&
             Read_At(file, first + static_cast<int64_t>(series - 1) * rq->nmodel, rq->nmodel, cell_values);
    if (ok && rq->show_model_change == 1) {
        // The base values (series 1) of the same iteration, through the
        // calculated array's place when it is large enough is not assumed:
        // read them value by value in chunks.
        float chunk[4096];
        for (int64_t c0 = 0; ok && c0 < rq->nmodel; c0 += 4096) {
            const int64_t m = rq->nmodel - c0 < 4096 ? rq->nmodel - c0 : 4096;
            ok = Read_At(file, first + c0, m, chunk);
            for (int64_t c = 0; ok && c < m; ++c) {
                const float b = chunk[c];
                float& v = cell_values[c0 + c];
                if (ip_tl)
                    v = v - b;
                else if (!(v > 0 && b > 0))
                    v = v - b;   // no logarithm or ratio of values that are not above 0
                else if (rq->change_type == 1)
                    v = 100.0f * Log_Float(v / b);
                else
                    v = 100.0f * (v - b) / b;
            }
        }
    }
    if (file)
        std::fclose(file);
    if (!ok) {
        Error_Beep();
        Message_Box(model_values_error, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    return 1;
}

int Build_Display_Blocks(const Display_Blocks_Input* in, int32_t* display_nx, int32_t* display_ny,
                         float* display_x, float* display_y, float* display_z)
{
    const int L = in->model_layers;
    int fine = 0;
    for (int l = 0; l < L; ++l)
        if (in->nblocks_x[l] >= in->ngridx || in->nblocks_y[l] >= in->ngridy)
            ++fine;
    // Models on a distorted grid carry their own corners for every block.
    const bool distorted = in->topo_model_type == 2 && in->topo_x && in->topo_y && in->topo_z;
    const float* sx = distorted ? in->topo_x : in->corner_x;
    const float* sy = distorted ? in->topo_y : in->corner_y;
    const float* sz = distorted ? in->topo_z : in->corner_z;
    const bool split = fine > 0 && in->vertical_sections != 0;
    const int k = in->subdivision == 3 ? 3 : 2;

    int64_t total = 0;
    for (int l = 0; l < L; ++l)
        total += split ? static_cast<int64_t>(in->nblocks_x[0]) * in->nblocks_y[0]
                       : static_cast<int64_t>(in->nblocks_x[l]) * in->nblocks_y[l];
    if (total > in->display_capacity)
        return -1;

    int64_t source = 0, target = 0;
    for (int l = 0; l < L; ++l) {
        const int bx = in->nblocks_x[l], by = in->nblocks_y[l];
        const int64_t blocks = static_cast<int64_t>(bx) * by;
        if (!split || l < fine) {
            display_nx[l] = split ? in->nblocks_x[0] : bx;
            display_ny[l] = split ? in->nblocks_y[0] : by;
            std::memcpy(display_x + 8 * target, sx + 8 * source, static_cast<size_t>(8 * blocks) * sizeof(float));
            std::memcpy(display_y + 8 * target, sy + 8 * source, static_cast<size_t>(8 * blocks) * sizeof(float));
            std::memcpy(display_z + 8 * target, sz + 8 * source, static_cast<size_t>(8 * blocks) * sizeof(float));
            source += blocks;
            target += blocks;
            continue;
        }
        const int dnx = in->nblocks_x[0], dny = in->nblocks_y[0];
        display_nx[l] = dnx;
        display_ny[l] = dny;
        for (int r = 0; r < by; ++r)
            for (int i = 0; i < bx; ++i) {
                const int64_t cb = source + static_cast<int64_t>(r) * bx + i;
                for (int b = 0; b < k; ++b)
                    for (int a = 0; a < k; ++a) {
                        const int row = k * r + b, col = k * i + a;
                        if (row >= dny || col >= dnx)
                            continue;   // a coarse layer wider than the top layers' blocks
                        const int64_t db = target + static_cast<int64_t>(row) * dnx + col;
                        // Corners 0..3 at the fractions (s, t) of the top face, s along
                        // corner 0 -> 3 (x), t along corner 0 -> 1 (y); 4..7 the same
                        // on the bottom face.
                        const double fs[4] = {static_cast<double>(a) / k, static_cast<double>(a) / k,
                                              static_cast<double>(a + 1) / k, static_cast<double>(a + 1) / k};
                        const double ft[4] = {static_cast<double>(b) / k, static_cast<double>(b + 1) / k,
                                              static_cast<double>(b + 1) / k, static_cast<double>(b) / k};
                        for (int face = 0; face < 2; ++face)
                            for (int c = 0; c < 4; ++c) {
                                const double s = fs[c], t = ft[c];
                                const double w[4] = {(1 - s) * (1 - t), (1 - s) * t, s * t, s * (1 - t)};
                                const float* src[3] = {sx, sy, sz};
                                float* dst[3] = {display_x, display_y, display_z};
                                for (int d = 0; d < 3; ++d) {
                                    double p = 0;
                                    for (int q = 0; q < 4; ++q)
                                        p += w[q] * src[d][8 * cb + 4 * face + q];
                                    dst[d][8 * db + 4 * face + c] = static_cast<float>(p);
                                }
                            }
                    }
            }
        source += blocks;
        target += static_cast<int64_t>(dnx) * dny;
    }
    return fine;
}

void Model_Legend_Text(int quantity, int voi_display_type, int show_model_change, const char* legend_suffix,
                       char* text, size_t size)
{
    const char* suffix = legend_suffix ? legend_suffix : "";
    std::string legend;
    if (show_model_change == 1) {
        legend = quantity == 0 ? "Percentage change in resistivity " : "Change in IP ";
        legend += suffix;
    } else {
        switch (quantity) {
        case 1: legend = "IP in "; break;
        case 2: legend = "Sensitivity "; break;
        case 3:
            legend = voi_display_type == 1   ? "Smoothed VOI values "
                     : voi_display_type == 2 ? "Original VOI values "
                     : voi_display_type == 3 ? "Smoothed normalized VOI values "
                                             : "Normalized VOI values ";
            break;
        case 4: legend = "Model resolution values "; break;
        case 5: legend = "Spread function values "; break;
        default: legend = "Resistivity in Ohm.m"; break;
        }
        if (quantity >= 1 && quantity <= 5)
            legend += suffix;
    }
    if (size > 0) {
        std::snprintf(text, size, "%s", legend.c_str());
    }
}
