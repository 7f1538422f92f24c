// The RockWorks XYZG file: one line per model cell with the position of its
// centre (x, y in metres, and the elevation, or the negative depth without
// topography) and the cell's resistivity, conductivity or I.P. value.
#include "export/export_rockworks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/atomic_file.h"

namespace {

// The argument completes the sentence. It also serves for files that are shorter than the run
// requires, before anything is read.
void Tell_Read_Failure(const char* what)
{
    char text[160];
    std::snprintf(text, sizeof text, "Error in reading temporary file\nwith %s.", what);
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

// Kind 0 is written with a fixed format and a trailing blank. Kind 1 gains decimals as the value
// shrinks, so that small conductivities keep significant digits: 0.05 is written as 0.05000 and
// 0.005 as 0.005000. Other kinds switch only between three and four decimals. The comparisons are
// strict, so exactly 1 takes four decimals.
void Format_XYZG_Value(char* out, size_t capacity, int model_kind, float value)
{
    if (model_kind == 0) {
        std::snprintf(out, capacity, "%12.4f ", static_cast<double>(value));
        return;
    }
    const double v = value;
    const char* format = "%14.4f";
    if (model_kind == 1)
        format = value > 1.0f ? "%14.3f"
                 : value > 0.1f ? "%14.4f"
                 : value > 0.01f ? "%14.5f"
                 : value > 1e-4f ? "%14.6f"
                 : value > 1e-6f ? "%14.8f"
                                 : "%14.10f";
    else
        format = value > 1.0f ? "%14.3f" : "%14.4f";
    std::snprintf(out, capacity, format, v);
}

void Horizontal_Grid_Positions(int64_t nx, int64_t ny, const float* grid_x, const float* grid_y,
                               const float* heights, float* hx, float* hy)
{
    for (int64_t j = 0; j < ny; ++j) {
        hx[j * nx] = 0.0f;
        for (int64_t i = 1; i < nx; ++i) {
            const float dx = std::fabs(grid_x[i] - grid_x[i - 1]);
            const float dz = heights[i + j * nx] - heights[i - 1 + j * nx];
            // A rise larger than the spacing would give a negative square; it is held at 0, so the
            // node falls on the previous one and positions never run backwards.
            hx[i + j * nx] = hx[i - 1 + j * nx] + std::sqrt(std::fmax(dx * dx - dz * dz, 0.0f));
        }
    }
    for (int64_t i = 0; i < nx; ++i) {
        hy[i] = 0.0f;
        for (int64_t j = 1; j < ny; ++j) {
            const float dy = std::fabs(grid_y[j] - grid_y[j - 1]);
            const float dz = heights[i + j * nx] - heights[i + (j - 1) * nx];
            hy[i + j * nx] = hy[i + (j - 1) * nx] + std::sqrt(std::fmax(dy * dy - dz * dz, 0.0f));
        }
    }
}

namespace {

// The interval of lines g (n of them) that holds v: the first i with
// g[i] <= v < g[i + 1], else the last interval.
int64_t Interval_Of(float v, int64_t n, const float* g)
{
    // A value on an inner line belongs to the interval that starts there. One on the last line
    // matches none and gets the last interval, as its right end.
    for (int64_t i = 0; i + 1 < n; ++i)
        if (g[i] <= v && v < g[i + 1])
            return i;
    return n >= 2 ? n - 2 : 0;
}

// The first nearest line.
int64_t Nearest_Line(float v, int64_t n, const float* g)
{
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
        if (std::fabs(g[i] - v) < std::fabs(g[best] - v))
            best = i;
    return best;
}

// Turns an offset within an interval into exactly 0, 1/3, 2/3 or 1, so rounding in the corner
// positions does not reach the blend weights. The limits 0.4 and 0.8 lie between the thirds: with
// length 1, 0.33 gives 1/3, 0.66 gives 2/3 and 0.99 gives 1. Offsets below zero_below times the
// length count as lying on the line.
float Snap_Third(float offset, float length, float zero_below)
{
    if (offset < zero_below * length)
        return 0.0f;
    if (offset < 0.4f * length)
        return 1.0f / 3.0f;
    if (offset < 0.8f * length)
        return 2.0f / 3.0f;
    return 1.0f;
}

}  // namespace

// Replaces a corner's x and y, given along the surface, by horizontal positions interpolated from
// table_a for x and table_b for y. Division 3 blends at thirds of an interval; otherwise a corner
// lies on a grid line or is treated as midway between two. An empty grid leaves the corner
// unchanged.
void Surface_To_Horizontal_XY(const Grid_Node_Tables* g, float* x, float* y)
{
    const int64_t nx = g->nx, ny = g->ny;
    const float *grid_x = g->grid_x, *grid_y = g->grid_y, *hx = g->table_a, *hy = g->table_b;
    const int fine_layers = g->finer_layers, division = g->division;
    if (nx < 1 || ny < 1)
        return;
    auto at = [nx](int64_t i, int64_t j) { return i + j * nx; };
    if (division == 3 && nx >= 2 && ny >= 2) {
        const int64_t i = Interval_Of(*x, nx, grid_x), j = Interval_Of(*y, ny, grid_y);
        const float lx = grid_x[i + 1] - grid_x[i], ly = grid_y[j + 1] - grid_y[j];
        const float fx = Snap_Third(*x - grid_x[i], lx, 1e-4f), fy = Snap_Third(*y - grid_y[j], ly, 0.001f);
        // Bilinear weights from the snapped fractions. With fx = 1/3 and fy = 0, node values 4 and
        // 4.9 give 4.3.
        auto blend = [&](const float* h) {
            return (1 - fx) * (1 - fy) * h[at(i, j)] + fx * (1 - fy) * h[at(i + 1, j)] +
                   (1 - fx) * fy * h[at(i, j + 1)] + fx * fy * h[at(i + 1, j + 1)];
        };
        const float new_x = blend(hx), new_y = blend(hy);
        *x = new_x;
        *y = new_y;
        return;
    }
    const int64_t i = Nearest_Line(*x, nx, grid_x), j = Nearest_Line(*y, ny, grid_y);
    const float ox = *x - grid_x[i], oy = *y - grid_y[j];
    // The neighbour on the corner's side, held at the grid edge.
    int64_t i2 = ox >= 0 ? i + 1 : i - 1, j2 = oy >= 0 ? j + 1 : j - 1;
    // At the edge the neighbour becomes the node itself, so the mean below returns the node's own
    // value.
    i2 = i2 < 0 ? 0 : i2 >= nx ? nx - 1 : i2;
    j2 = j2 < 0 ? 0 : j2 >= ny ? ny - 1 : j2;
    // Offsets under 0.001 are taken as rounding. Any larger one selects the plain mean with the
    // neighbour, whatever its size, and without finer layers the node's value is used alone.
    const bool use_x = fine_layers > 0 && std::fabs(ox) >= 0.001f;
    const bool use_y = fine_layers > 0 && std::fabs(oy) >= 0.001f;
    auto mean = [&](const float* h) {
        if (use_x && use_y)
            return 0.25f * (h[at(i, j)] + h[at(i2, j)] + h[at(i, j2)] + h[at(i2, j2)]);
        if (use_x)
            return 0.5f * (h[at(i, j)] + h[at(i2, j)]);
        if (use_y)
            return 0.5f * (h[at(i, j)] + h[at(i, j2)]);
        return h[at(i, j)];
    };
    const float new_x = mean(hx), new_y = mean(hy);
    *x = new_x;
    *y = new_y;
}

// Splits each interval into division equal parts and fills lines and heights by linear and
// bilinear interpolation; the original nodes keep their heights. With division 3, 5 lines become
// 13. Fewer than two lines either way returns 1 with the outputs untouched, and the caller then
// uses the survey grid.
int Refined_Heights_Grid(int64_t nx, int64_t ny, const float* grid_x, const float* grid_y, const float* heights,
                         int division, std::vector<float>* rx, std::vector<float>* ry, std::vector<float>* rh)
{
    const int64_t w = division;
    const int64_t mx = w * (nx - 1) + 1, my = w * (ny - 1) + 1;
    if (nx < 2 || ny < 2)
        return 1;
    rx->assign(static_cast<size_t>(mx), 0.0f);
    ry->assign(static_cast<size_t>(my), 0.0f);
    rh->assign(static_cast<size_t>(mx * my), 0.0f);
    for (int64_t i = 0; i < mx; ++i) {
        // The last refined line has no interval of its own, so it is taken as the right end of the
        // one before: for 5 lines and division 3, i = 12 gives a = 3 and f = 1.
        const int64_t a = i / w < nx - 1 ? i / w : nx - 2;
        const float f = static_cast<float>(i - a * w) / static_cast<float>(w);
        (*rx)[i] = grid_x[a] + f * (grid_x[a + 1] - grid_x[a]);
    }
    for (int64_t j = 0; j < my; ++j) {
        const int64_t b = j / w < ny - 1 ? j / w : ny - 2;
        const float f = static_cast<float>(j - b * w) / static_cast<float>(w);
        (*ry)[j] = grid_y[b] + f * (grid_y[b + 1] - grid_y[b]);
    }
    for (int64_t j = 0; j < my; ++j) {
        const int64_t b = j / w < ny - 1 ? j / w : ny - 2;
        const float g = static_cast<float>(j - b * w) / static_cast<float>(w);
        for (int64_t i = 0; i < mx; ++i) {
            const int64_t a = i / w < nx - 1 ? i / w : nx - 2;
            const float f = static_cast<float>(i - a * w) / static_cast<float>(w);
            const float h00 = heights[a + b * nx], h10 = heights[a + 1 + b * nx];
            const float h01 = heights[a + (b + 1) * nx], h11 = heights[a + 1 + (b + 1) * nx];
            (*rh)[i + j * mx] = (1 - f) * (1 - g) * h00 + f * (1 - g) * h10 + (1 - f) * g * h01 + f * g * h11;
        }
    }
    return 0;
}

// Checks the arguments and file sizes, reads the values of one iteration, converts the corners to
// elevations where there is topography, and writes one line per cell. Returns 0 only when the
// finished file is in place, otherwise 1. The iteration counts from 1.
int Write_Model_XYZG(const Model_Export_Call* c, int model_kind)
{
    const int64_t cells = c->cell_count, nx = c->nx, ny = c->ny;
    const int64_t series = c->series > 1 ? c->series : 1;
    if (cells < 1 || nx < 1 || ny < 1 || c->iterations < 1 || c->iteration < 1 || c->iteration > c->iterations ||
        !c->corner_x || !c->corner_y || !c->corner_z || !c->file_name)
        return 1;
    const int ip = c->ip_type > 0;
    const float unit = c->unit_spacing;

    // The model values of the iteration (first series) and its IP values:
    // the model blocks of every iteration and series, then the IP blocks.
    const int64_t block = series * cells;
    // Offsets are in floats. With 2 series of 100 cells and 5 iterations a block is 200 and all is
    // 1000, so iteration 3 starts at 400 and its IP values at 1400.
    const int64_t all = block * c->iterations;
    const int64_t need = all * (ip ? 2 : 1);
    if (Export_File_Bytes(c->model_file) < need * static_cast<int64_t>(sizeof(float))) {
        Tell_Read_Failure("model resistivity values");
        return 1;
    }
    // The data file is checked only for its length; none of its values are used for the output.
    const int64_t data_need = c->data_count * series * c->iterations * (ip ? 2 : 1);
    if (Export_File_Bytes(c->data_file) < data_need * static_cast<int64_t>(sizeof(float))) {
        Tell_Read_Failure("model apparent resistivity values");
        return 1;
    }
    std::vector<float> values, ip_values, x, y, z;
    try {
        values.resize(static_cast<size_t>(cells));
        if (ip)
            ip_values.resize(static_cast<size_t>(cells));
        x.resize(static_cast<size_t>(cells * 8));
        y.resize(static_cast<size_t>(cells * 8));
        z.resize(static_cast<size_t>(cells * 8));
    } catch (...) {
        Report_Allocation_Failure("the RockWorks export", static_cast<size_t>(cells) * 13 * sizeof(float));
        return 1;
    }
    const int64_t at = (c->iteration - 1) * block;
    if (!Read_Export_Floats(c->model_file, at, values.data(), cells) ||
        (ip && !Read_Export_Floats(c->model_file, all + at, ip_values.data(), cells))) {
        Tell_Read_Failure("model resistivity values");
        return 1;
    }

    // Layers with cells finer than the survey grid.
    int fine_layers = 0;
    // A survey grid of 25 lines has 24 intervals, so a layer with 25 or more cells in that
    // direction must have cells narrower than a grid interval. Either direction is enough to count
    // the layer.
    for (int k = 0; k < c->layers && c->layer_nx && c->layer_ny; ++k)
        if (c->layer_nx[k] >= nx || c->layer_ny[k] >= ny)
            ++fine_layers;
    Show_Status_Message("Calculating blocks coordinates..");
    // Works on single precision copies, since the steps below overwrite positions and the caller's
    // corners must stay as they are.
    for (int64_t k = 0; k < cells * 8; ++k) {
        x[k] = c->corner_x[k];
        y[k] = c->corner_y[k];
        z[k] = c->corner_z[k];
    }
    // All three arrays must be present; otherwise the cells are written with negative depths even
    // if a topography mode is set.
    const int topography = c->topography_mode != 0 && c->topography && c->grid_x && c->grid_y;
    if (topography) {
        const int division = c->mesh_division == 3 ? 3 : 2;
        std::vector<float> gx(static_cast<size_t>(nx)), gy(static_cast<size_t>(ny)), h(static_cast<size_t>(nx * ny));
        for (int64_t i = 0; i < nx; ++i)
            gx[i] = static_cast<float>(c->grid_x[i]);
        for (int64_t j = 0; j < ny; ++j)
            gy[j] = static_cast<float>(c->grid_y[j]);
        // Heights in unit spacings.
        for (int64_t k = 0; k < nx * ny; ++k)
            h[k] = (c->topography[k] + c->topography_shift) * c->topography_scale / unit;
        std::vector<float> rx, ry, rh;
        // Cells finer than the grid take their heights from a grid refined
        // the same way; otherwise the survey grid serves.
        if (fine_layers == 0 ||
            Refined_Heights_Grid(nx, ny, gx.data(), gy.data(), h.data(), division, &rx, &ry, &rh) != 0) {
            rx = gx;
            ry = gy;
            rh = h;
        }
        const int64_t mx = static_cast<int64_t>(rx.size()), my = static_cast<int64_t>(ry.size());
        // Until here z is a depth; subtracting it from the surface height makes it an elevation.
        // This must come before the horizontal conversion, because the height is looked up at the
        // corner's original x and y.
        for (int64_t k = 0; k < cells * 8; ++k)
            z[k] = Nearest_Grid_Value(x[k], y[k], mx, my, rx.data(), ry.data(), rh.data()) - z[k];
        // Only mode 2 moves the corners in plan; in other modes the elevation alone changes.
        if (c->topography_mode == 2) {
            std::vector<float> hx(static_cast<size_t>(nx * ny)), hy(static_cast<size_t>(nx * ny));
            Horizontal_Grid_Positions(nx, ny, gx.data(), gy.data(), h.data(), hx.data(), hy.data());
            Grid_Node_Tables tables;
            tables.nx = nx;
            tables.ny = ny;
            tables.grid_x = gx.data();
            tables.grid_y = gy.data();
            tables.table_a = hx.data();
            tables.table_b = hy.data();
            tables.finer_layers = fine_layers;
            tables.division = division;
            // The tables point into the local vectors of this block, so they are usable only while
            // these exist.
            for (int64_t k = 0; k < cells * 8; ++k)
                Surface_To_Horizontal_XY(&tables, &x[k], &y[k]);
        }
    }
    Show_Status_Message(" ");

    FILE* f = Open_Output_File(c->file_name, "w");
    if (!f) {
        Message_Box("Cannot create this file. Either you have used an invalid\nfile name, or the disk drive is not "
                    "available.\nPlease try again with a different drive.",
                    "Try again", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    bool ok = std::fputs(model_kind == 0   ? " X  Y  Z  Resistivity\n"
                         : model_kind == 1 ? " X  Y  Z  Conductivity\n"
                                           : " X  Y  Z  IP\n",
                         f) >= 0;
    // With topography z is already an elevation and keeps its sign. Without it z is still a depth,
    // so a mean of 0.5 with a unit spacing of 2 is written as -1.
    const double sign = topography ? 1.0 : -1.0;
    char value_text[64];
    for (int64_t cell = 0; ok && cell < cells; ++cell) {
        float sx = 0, sy = 0, sz = 0;
        for (int k = 0; k < 8; ++k) {
            sx += x[8 * cell + k];
            sy += y[8 * cell + k];
            sz += z[8 * cell + k];
        }
        // The sum over eight corners times 0.125 is the centre in unit spacings. A sum of 20 with
        // unit 2 and origin 100 gives 2.5 * 2 + 100 = 105.
        const float cx = static_cast<float>(static_cast<double>(sx) * 0.125 * unit + c->x_origin);
        const float cy = static_cast<float>(static_cast<double>(sy) * 0.125 * unit + c->y_origin);
        const float cz = static_cast<float>(static_cast<double>(sz) * 0.125 * unit);
        ok = std::fprintf(f, "%12.4f %12.4f %12.4f ", static_cast<double>(cx), static_cast<double>(cy),
                          sign * static_cast<double>(cz)) > 0;
        // Cleared for each cell because an IP export of a model without IP data formats nothing;
        // the line then ends after the position.
        value_text[0] = '\0';
        if (model_kind == 0)
            Format_XYZG_Value(value_text, sizeof value_text, 0, values[cell]);
        else if (model_kind == 1)
            Format_XYZG_Value(value_text, sizeof value_text, 1, 1.0f / values[cell]);
        else if (ip)
            Format_XYZG_Value(value_text, sizeof value_text, 2, ip_values[cell]);
        // Keeps an earlier failure of the position part, and the loop stops at the first cell that
        // could not be written.
        ok = ok && std::fprintf(f, "%s\n", value_text) > 0;
    }
    // Put in place only when complete; a failure leaves the earlier file.
    if (!ok)
        Abandon_Output_File(f);
    else
        ok = Close_Output_File(f) == 0;
    // Covers failed writes and a failed close alike; buffered output may only reach the disk at
    // the close, so its result counts too.
    if (!ok) {
        std::string text = std::string("The file ") + c->file_name + "\ncould not be written.";
        Message_Box(text.c_str(), "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    Message_Box("Model saved in Rockware XYZG format", "Message", BOX_OK | BOX_ICON_QUESTION);
    return 0;
}
