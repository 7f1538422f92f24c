// Format 7, Voxler XYZC: the model surface (centres of the top faces of the
// top layer, with the outer corners of the top layer) and every cell centre,
// in metres, with the value, the I.P. value when the survey has IP, and
// (modelxyzc) the normalised sensitivity and resolution per volume.
//
// Beside the main file: for time-lapse results the model and change file of
// every later series (M%d, T%d) and the changes of all series at the cells
// (T_All) and at the nodes between four cells (T_All_aver4); with
// topography the Surfer grids of the model top and base ("_top.grd",
// "_bot.grd"); without topography the electrodes file.
//
// Z is an elevation with topography and minus the depth without it, in
// every file. Every side file is checked; the first that cannot be written
// is named and the export ends with result 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/coordinate_transforms.h"
#include "export/export.h"
#include "export/export_work.h"
#include "platform/reporter.h"
#include "plot/contour_fill.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/export_settings.h"
#include "shell/file_names.h"
#include "shell/format_value.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/atomic_file.h"

namespace {

// Fills the %s pairs around the column titles, which keeps escaped quotes out of the format
// strings.
const char* Q = "\"";

// A side file: written through Export_Print's checks, put in place by
// Finish_Side_File; one given up on the way is removed with its record.
struct Side_File {
    Export_Work out;
    Side_File() = default;
    // A copy would hold the same FILE pointer, and both destructors would then give up the same
    // file.
    Side_File(const Side_File&) = delete;
    Side_File& operator=(const Side_File&) = delete;
    ~Side_File()
    {
        // Covers every early return: a file still open here was never finished, so it is given up,
        // not put in place.
        if (out.file)
            Abandon_Output_File(out.file);
    }
    // Builds the path from the main file's path with its last extension replaced by ending, then
    // opens it. On false the callers pass out.path to Tell_Side_File_Failed.
    bool open(const Export_Work* w, const char* ending)
    {
        out.call = w->call;
        if (Replace_Last_Extension(out.path, sizeof out.path, w->path, ending) != 0)
            return false;
        out.file = Open_Output_File(out.path, "w");
        return out.file != nullptr;
    }
};

void Tell_Side_File_Failed(const char* path)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The file\n%s\ncould not be written.\nThe disk may be full or not available.\n"
                  "The Voxler export was not completed.",
                  path);
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Closes the side file; 0, or 1 after naming it.
int Finish_Side_File(Side_File* f)
{
    // The writers do not look at single Export_Print calls; this close is the one place where a
    // side file's success is decided, so each one must end here.
    if (Close_Export_Output(&f->out) != 0) {
        Tell_Side_File_Failed(f->out.path);
        return 1;
    }
    return 0;
}

// Filled once by Write_Voxler_Model and read by the helpers, so that the main and the side files
// agree on value, sign and coordinates. After that only global changes, when the Surfer grids have
// to stay local.
struct Voxler_State {
    Export_Work* w = nullptr;
    int kind = 0;
    int log_option = 0;
    int ip_column = 0;
    int global = 0;          // modelxyzc with the global transform
    int dbl = 0;             // modelxyzc_dbl
    // Multiplies the corner z: +1 when it is an elevation, -1 when it is a depth.
    double zsign = -1;
    const Results_Display_Data* results = nullptr;
    int resolution = 0;
};

void Position(const Voxler_State* v, double x, double y, double* gx, double* gy)
{
    // Takes metres with the origin already added, so callers must scale and shift before calling
    // it.
    if (v->global) {
        Local_To_Global_XY(v->w->call->survey, x, y, gx, gy);
    } else {
        *gx = x;
        *gy = y;
    }
}

// Written as 0 when within 1e-8 of it, so that a flat top reads 0.0000.
double Clean_Zero(float z) { return std::fabs(z) < 1e-8f ? 0.0 : static_cast<double>(z); }

double Cell_Value(const Voxler_State* v, int64_t series, int64_t cell)
{
    const Export_Work* w = v->w;
    // Values are stored series after series, counted from 0 here: with 1000 cells, cell 5 of
    // series 2 is entry 2005. Write_Series_Files counts from 1 and passes k - 1.
    const int64_t at = series * w->cells + cell;
    if (v->kind == 2)
        return w->ip_values[at];
    float value = w->values[at];
    // The inversion comes before the logarithm: a resistivity of 100 becomes 0.01 and then -2.
    // I.P. values have already returned above, unchanged.
    if (v->kind == 1)
        value = 1.0f / value;
    if (v->log_option)
        value = Log10_Float(value);
    return value;
}

void Print_Value(Export_Work* out, const Voxler_State* v, double value, const char* dbl_format)
{
    // Fixed formats serve the dbl variant; otherwise the text comes ready-made and goes through
    // "%s", so it is not itself read as a format.
    if (v->dbl)
        Export_Print(out, dbl_format, value);
    else
        Export_Print(out, "%s", Format_Value_Text(value).c_str());
}

const char* Value_Column(int kind, int log_option)
{
    // The results are printf formats with two %s places, so every caller has to pass exactly two
    // strings, the quotes.
    if (kind == 0)
        return log_option ? ",%sLog Resistivity%s" : ",%sResistivity%s";
    if (kind == 1)
        return log_option ? ",%sLog Conductivity%s" : ",%sConductivity%s";
    return ",%sI.P.%s";
}

// Surface position of top-layer cell: the centre of its top face.
void Surface_Position(const Voxler_State* v, int64_t cell, double* x, double* y, double* z)
{
    const Export_Work* w = v->w;
    const Model_Export_Call* c = w->call;
    double sx = 0, sy = 0;
    float sz = 0;
    // Corners 0 to 3 are the top face of a cell and 4 to 7 its bottom face. Heights of 12, 12, 13
    // and 13 with a unit of 2 m and topography give 50 * 0.25 * 2 = 25 m.
    for (int k = 0; k < 4; ++k) {
        sx += w->corner_x[8 * cell + k];
        sy += w->corner_y[8 * cell + k];
        sz += static_cast<float>(w->corner_z[8 * cell + k]);
    }
    Position(v, sx * 0.25 * c->unit_spacing + c->x_origin, sy * 0.25 * c->unit_spacing + c->y_origin, x, y);
    *z = Clean_Zero(static_cast<float>(sz * (v->zsign * 0.25) * c->unit_spacing));
}

void Centre_Position(const Voxler_State* v, int64_t cell, double* x, double* y, double* z)
{
    const Export_Work* w = v->w;
    const Model_Export_Call* c = w->call;
    double sx = 0, sy = 0;
    float sz = 0;
    // All eight corners are averaged. Without topography, a cell from depth 0 to 1 with a unit of
    // 2 m sums to 4, which gives 1 m and is written as -1.
    for (int k = 0; k < 8; ++k) {
        sx += w->corner_x[8 * cell + k];
        sy += w->corner_y[8 * cell + k];
        sz += static_cast<float>(w->corner_z[8 * cell + k]);
    }
    Position(v, sx * 0.125 * c->unit_spacing + c->x_origin, sy * 0.125 * c->unit_spacing + c->y_origin, x, y);
    *z = static_cast<float>(sz * 0.125 * c->unit_spacing) * v->zsign;
}

void Value_Columns(Export_Work* out, const Voxler_State* v, int64_t cell)
{
    const Export_Work* w = v->w;
    // The column order has to match the headings written by Write_Voxler_Model: value, I.P.,
    // sensitivity, resolution. The row's newline is added here too, so callers print only the
    // position.
    Print_Value(out, v, Cell_Value(v, 0, cell), "%14.5e");
    if (v->ip_column > 0)
        Export_Print(out, " %14.5e", static_cast<double>(w->ip_values[cell]));
    if (!v->dbl) {
        // Without sensitivities a 0 is printed instead of leaving the column out, which keeps the
        // later columns under their headings.
        const float* sv = v->results ? v->results->cell_sensitivity_per_volume : nullptr;
        Export_Print(out, " %12.4e", sv ? static_cast<double>(sv[cell]) : 0.0);
        // The flag is set only when the results and their resolution array exist, so neither
        // pointer needs a test here.
        if (v->resolution)
            Export_Print(out, " %12.4e", static_cast<double>(v->results->cell_resolution_per_volume[cell]));
    }
    Export_Print(out, "\n");
}

// ---- Time-lapse files

// The Z of a T_All row: the elevation with topography, minus the depth
// without it, and never a negative zero.
double Signed_Z(double z) { return std::fabs(z) < 5e-5 ? 0.0 : z; }

int Write_Series_Files(Voxler_State* v)
{
    Export_Work* w = v->w;
    const Model_Export_Call* c = w->call;
    const Survey_Data* s = c->survey;
    const int64_t n = w->series, cells = w->cells;
    const int L = c->layers;
    // The cells of the top layer come first in the numbering, so the indices below top are exactly
    // those with a surface row.
    const int64_t top = static_cast<int64_t>(c->layer_nx[0]) * c->layer_ny[0];
    int64_t nodes = 0;
    // A node lies between four cells, so a layer has one fewer than its cells in each direction:
    // three layers of 10 x 8 cells have 9 * 7 * 3 = 189. The max keeps an empty layer from
    // counting negatively.
    for (int k = 0; k < L; ++k)
        nodes += std::max<int64_t>(0, c->layer_nx[k] - 1) * std::max<int64_t>(0, c->layer_ny[k] - 1);
    const float* times = s ? s->time_interval : nullptr;
    const char* unit_text = s ? s->time_unit : "";
    // Series are counted from 1 and the array from 0, so series 2 reads entry 1; without a survey
    // the time reads 0.
    auto time_of = [&](int64_t k) { return times ? static_cast<double>(times[k - 1]) : 0.0; };
    std::vector<float> change, averaged;
    try {
        // One block for each series from the second on, with series k at block k - 2. The extra
        // element in averaged keeps it non-empty when no layer has a node.
        change.assign(static_cast<size_t>((n - 1) * cells), 0.0f);
        averaged.assign(static_cast<size_t>((n - 1) * nodes + 1), 0.0f);
    } catch (...) {
        Report_Allocation_Failure("the time-lapse change values", static_cast<size_t>((n - 1) * (cells + nodes)) * 4);
        return 1;
    }
    // Change against the first series: a plain difference for I.P., otherwise 100 times the
    // logarithm of the resistivity ratio. No change gives 0, and 100 to 200 differs from 200 to
    // 100 only in sign. It uses the stored resistivities even when conductivity or logarithms are
    // exported.
    auto cell_change = [&](int64_t k, int64_t cell) {
        if (v->kind == 2)
            return w->ip_values[(k - 1) * cells + cell] - w->ip_values[cell];
        return 100.0f * Log_Float(w->values[(k - 1) * cells + cell] / w->values[cell]);
    };
    char ending[64];
    // Starts at 2 because the first series is the model in the main file and the reference for the
    // changes.
    for (int64_t k = 2; k <= n; ++k) {
        // Model file of series k.
        Side_File m;
        std::snprintf(ending, sizeof ending, "M%d.dat", static_cast<int>(k));
        if (!m.open(w, ending)) {
            Tell_Side_File_Failed(m.out.path);
            return 1;
        }
        Export_Print(&m.out, "%sX%s,%sY%s,%sZ%s", Q, Q, Q, Q, Q, Q);
        Export_Print(&m.out, Value_Column(v->kind, v->log_option), Q, Q);
        Export_Print(&m.out, "\n");
        auto model_row = [&](int64_t cell, double x, double y, double z) {
            Export_Print(&m.out, "%12.4f %12.4f %12.4f ", x, y, z);
            Print_Value(&m.out, v, Cell_Value(v, k - 1, cell), "%14.5e");
            if (v->ip_column > 0)
                Export_Print(&m.out, " %14.5e", static_cast<double>(w->ip_values[(k - 1) * cells + cell]));
            Export_Print(&m.out, "\n");
        };
        // The surface rows repeat the top layer's values on the ground, so that the data reach the
        // surface and do not stop at the first cell centres. The corner rows of the main file are
        // not repeated here.
        for (int64_t cell = 0; cell < top; ++cell) {
            double x, y, z;
            Surface_Position(v, cell, &x, &y, &z);
            model_row(cell, x, y, z);
        }
        for (int64_t cell = 0; cell < cells; ++cell) {
            double x, y, z;
            Centre_Position(v, cell, &x, &y, &z);
            model_row(cell, x, y, z);
        }
        if (Finish_Side_File(&m) != 0)
            return 1;

        // Change file of series k.
        Side_File t;
        std::snprintf(ending, sizeof ending, "T%d.dat", static_cast<int>(k));
        if (!t.open(w, ending)) {
            Tell_Side_File_Failed(t.out.path);
            return 1;
        }
        Export_Print(&t.out, "%sX%s,%sY%s,%sZ%s", Q, Q, Q, Q, Q, Q);
        if (v->kind == 2)
            Export_Print(&t.out, ",%sChange in I.P. at %6.1f %s %s", Q, time_of(k), unit_text, Q);
        else
            Export_Print(&t.out, ",%s%% change Resistivity at %.1f %s%s", Q, time_of(k), unit_text, Q);
        Export_Print(&t.out, "\n");
        auto change_row = [&](int64_t cell, double x, double y, double z, float value) {
            Export_Print(&t.out, "%12.4f %12.4f %12.4f ", x, y, z);
            Print_Value(&t.out, v, value, "%14.5f");
            if (v->ip_column > 0)
                Export_Print(&t.out, " %14.5e", static_cast<double>(w->ip_values[cell]));
            Export_Print(&t.out, "\n");
        };
        // Calculated directly, because the stored block of this series is filled only by the loop
        // after this one.
        for (int64_t cell = 0; cell < top; ++cell) {
            double x, y, z;
            Surface_Position(v, cell, &x, &y, &z);
            change_row(cell, x, y, z, cell_change(k, cell));
        }
        float* block = change.data() + (k - 2) * cells;
        for (int64_t cell = 0; cell < cells; ++cell) {
            double x, y, z;
            Centre_Position(v, cell, &x, &y, &z);
            // Kept as well as printed: the node averages below and the T_All files read it after
            // this file is finished.
            block[cell] = cell_change(k, cell);
            change_row(cell, x, y, z, block[cell]);
        }
        if (Finish_Side_File(&t) != 0)
            return 1;

        // Averaged changes at the nodes between four cells.
        float* nodes_k = averaged.data() + (k - 2) * nodes;
        // first is the index of the layer's first cell, while node runs on through all layers; the
        // T_All_aver4 rows must be written in this same order.
        int64_t first = 0, node = 0;
        for (int layer = 0; layer < L; ++layer) {
            const int64_t mx = c->layer_nx[layer], my = c->layer_ny[layer];
            for (int64_t r = 0; r + 1 < my; ++r)
                for (int64_t i = 0; i + 1 < mx; ++i) {
                    const int64_t a = first + r * mx + i;
                    // The four cells are neighbours in two adjacent rows. With mx = 10, row 2 and
                    // column 3 of the top layer give cells 23, 24, 33 and 34.
                    nodes_k[node++] = 0.25f * (block[a] + block[a + 1] + block[a + mx] + block[a + mx + 1]);
                }
            first += mx * my;
        }
    }

    // Changes of all series at the cells, and at the nodes.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass writes the cell file, the second the node file. Both come after the
        // series loop, since each row needs the changes of all series.
        Side_File f;
        if (!f.open(w, pass == 0 ? "T_All.dat" : "T_All_aver4.dat")) {
            Tell_Side_File_Failed(f.out.path);
            return 1;
        }
        Export_Print(&f.out, "%sX%s,%sY%s,%sZ%s", Q, Q, Q, Q, Q, Q);
        Export_Print(&f.out, v->kind == 2 ? ",%sAveraged change in I.P.%s" : ",%sAveraged %% change Resistivity%s", Q, Q);
        // The three coordinates of a row take 3 * 12 + 2 = 38 characters, so these blanks put the
        // time headings above the value columns.
        Export_Print(&f.out, "\n%38s", "");
        for (int64_t j = 2; j <= n; ++j)
            Export_Print(&f.out, j <= 10 ? "   %5.1f%s(%1d)" : j <= 100 ? "  %5.1f%s(%2d)" : " %5.1f%s(%3d)", time_of(j),
                         unit_text, static_cast<int>(j));
        Export_Print(&f.out, "\n");
        auto row = [&](double x, double y, double z, const float* values, int64_t stride, int64_t at) {
            Export_Print(&f.out, "%12.4f %12.4f %12.4f", x, y, Signed_Z(z));
            // stride is the length of one series' block, so it must match the array: cells for
            // change, nodes for averaged. Series 3 of cell 5 with 1000 cells is entry 1005.
            for (int64_t j = 2; j <= n; ++j)
                Export_Print(&f.out, " %14.5f", static_cast<double>(values[(j - 2) * stride + at]));
            Export_Print(&f.out, "\n");
        };
        if (pass == 0) {
            for (int64_t cell = 0; cell < top; ++cell) {
                double x, y, z;
                Surface_Position(v, cell, &x, &y, &z);
                row(x, y, z, change.data(), cells, cell);
            }
            for (int64_t cell = 0; cell < cells; ++cell) {
                double x, y, z;
                Centre_Position(v, cell, &x, &y, &z);
                row(x, y, z, change.data(), cells, cell);
            }
        } else {
            // Top rows at the surface between the top layer's cells, then
            // the nodes of every layer at the mean of the four centres.
            for (int top_rows = 1; top_rows >= 0; --top_rows) {
                // Both counters restart for the second round. The surface rows therefore use the
                // first entries of averaged, the top layer's nodes, and the layer rows use them
                // again at the depth of the cell centres.
                int64_t first = 0, node = 0;
                for (int layer = 0; layer < (top_rows ? 1 : L); ++layer) {
                    const int64_t mx = c->layer_nx[layer], my = c->layer_ny[layer];
                    for (int64_t r = 0; r + 1 < my; ++r)
                        for (int64_t i = 0; i + 1 < mx; ++i, ++node) {
                            const int64_t a = first + r * mx + i;
                            double x = 0, y = 0, z = 0;
                            // The node's position is the mean of the same four cells whose changes
                            // were averaged, so position and value belong together.
                            for (int64_t b : {a, a + 1, a + mx, a + mx + 1}) {
                                double px, py, pz;
                                if (top_rows)
                                    Surface_Position(v, b, &px, &py, &pz);
                                else
                                    Centre_Position(v, b, &px, &py, &pz);
                                x += 0.25 * px;
                                y += 0.25 * py;
                                z += 0.25 * pz;
                            }
                            row(x, y, z, averaged.data(), nodes, node);
                        }
                    first += mx * my;
                }
            }
        }
        if (Finish_Side_File(&f) != 0)
            return 1;
    }
    return 0;
}

// ---- Surfer grids of the model top and base

int Write_Surface_Grid(Voxler_State* v, int bottom, double xmin, double xmax, double ymin, double ymax)
{
    Export_Work* w = v->w;
    const Model_Export_Call* c = w->call;
    const int L = c->layers;
    // The top grid uses the upper faces of the first layer, the bottom grid the lower faces of the
    // last.
    const int layer = bottom ? L - 1 : 0;
    int64_t first = 0;
    for (int k = 0; k < layer; ++k)
        first += static_cast<int64_t>(c->layer_nx[k]) * c->layer_ny[k];
    const int64_t M = c->layer_nx[layer], R = c->layer_ny[layer];
    // Both grids take their size from the corners of the top layer, even when the bottom layer is
    // divided differently, so their nodes coincide.
    const int64_t ncols = c->layer_nx[0] + 1, nrows = c->layer_ny[0] + 1;
    const int offset = bottom ? 4 : 0;
    // A layer of M x R cells has one more corner than cells in each direction.
    const int64_t points = (R + 1) * (M + 1);
    std::vector<float> px, py, pz, grid;
    try {
        px.resize(points);
        py.resize(points);
        pz.resize(points);
        grid.resize(ncols * nrows);
    } catch (...) {
        Report_Allocation_Failure("the Surfer grid", static_cast<size_t>(3 * points + ncols * nrows) * 4);
        return 1;
    }
    // Face corner points, point row after point row along x: the
    // (low x, low y) corner of each cell, the far corners on the last
    // column and row.
    int64_t n = 0;
    for (int64_t r = 0; r <= R; ++r)
        for (int64_t i = 0; i <= M; ++i, ++n) {
            // The last row and column have no cell of their own, so the nearest cell is used with
            // its far corner. With M = 3 and R = 2, the point r = 2, i = 3 takes cell 5 of the
            // layer and its corner 2.
            const int64_t cell = first + std::min(r, R - 1) * M + std::min(i, M - 1);
            // Round each face the corners are 0 low x and low y, 1 low x and high y, 2 high in
            // both, 3 high x and low y; Write_Voxler_Model uses the same order for its corner
            // rows.
            const int k = r < R ? (i < M ? 0 : 3) : (i < M ? 1 : 2);
            px[n] = static_cast<float>(w->corner_x[8 * cell + offset + k]);
            py[n] = static_cast<float>(w->corner_y[8 * cell + offset + k]);
            pz[n] = static_cast<float>(w->corner_z[8 * cell + offset + k]);
        }
    const float gx0 = static_cast<float>(xmin), gy0 = static_cast<float>(ymin);
    // The divisors are the cell counts of the top layer, which must therefore be at least 1 in
    // each direction.
    const float dx = static_cast<float>((xmax - xmin) / (ncols - 1)), dy = static_cast<float>((ymax - ymin) / (nrows - 1));
    for (int64_t j = 0; j < nrows; ++j)
        for (int64_t i = 0; i < ncols; ++i)
            grid[j * ncols + i] = Inverse_Distance_Value(points, gx0 + i * dx, gy0 + j * dy, px.data(), py.data(), pz.data());
    float zmax = 0;
    const float zmin = Data_Range(ncols * nrows, grid.data(), &zmax);
    // Heights are only scaled, not multiplied by zsign, so this function is for models with
    // topography, the one case in which it is called.
    const double unit = c->unit_spacing;
    // Header extent in metres; through the global transform when it keeps
    // the grid's axes (a rotated survey keeps local coordinates).
    double x0 = xmin * unit + c->x_origin, y0 = ymin * unit + c->y_origin;
    double x1 = xmax * unit + c->x_origin, y1 = ymax * unit + c->y_origin;
    if (v->global) {
        double ax, ay, bx, by;
        Local_To_Global_XY(c->survey, x0, y0, &ax, &ay);
        Local_To_Global_XY(c->survey, x1, y1, &bx, &by);
        // A transform can reverse an axis, so the ends are sorted again to keep the low value
        // first in the header.
        x0 = std::min(ax, bx);
        x1 = std::max(ax, bx);
        y0 = std::min(ay, by);
        y1 = std::max(ay, by);
    }
    Side_File f;
    if (!f.open(w, bottom ? "_bot.grd" : "_top.grd")) {
        Tell_Side_File_Failed(f.out.path);
        return 1;
    }
    // The header gives the grid size and then the ranges of x, y and z; the rows follow from the
    // lowest y upwards.
    Export_Print(&f.out, "DSAA\n%12d %12d\n%12.4f %12.4f\n%12.4f %12.4f\n%12.4f %12.4f\n", static_cast<int>(ncols),
                 static_cast<int>(nrows), x0, x1, y0, y1, zmin * unit, zmax * unit);
    for (int64_t j = 0; j < nrows; ++j) {
        for (int64_t i = 0; i < ncols; ++i)
            Export_Print(&f.out, " %12.4f", grid[j * ncols + i] * unit);
        Export_Print(&f.out, "\n");
    }
    return Finish_Side_File(&f);
}

bool Transform_Rotates(const Survey_Data* s)
{
    const double* t = s->global_transform;
    // Anything up to 1e-12 in these two elements counts as zero, so rounding residue does not pass
    // for a rotation.
    return std::fabs(t[1]) > 1e-12 || std::fabs(t[2]) > 1e-12;
}

}  // namespace

// Writes the main file completely, then the side files. The result is 1 when all are written and 0
// after the first failure; a side file that fails leaves the finished main file in place.
int Write_Voxler_Model(Export_Work* w, int global_corners)
{
    const Model_Export_Call* c = w->call;
    // Stands in when the call has no settings, so es can be used below without a null test.
    Export_Settings_Record fallback;
    Export_Settings_Record* es = c->settings ? c->settings : &fallback;
    Voxler_State v;
    v.w = w;
    // Any value kind other than 0 and 1 is treated as I.P., for which the logarithm is then
    // switched off.
    v.kind = c->value_kind == 0 || c->value_kind == 1 ? c->value_kind : 2;
    v.log_option = es->log_values == 1 && v.kind != 2;
    v.dbl = global_corners;
    v.zsign = w->topography_mode != 0 ? 1.0 : -1.0;
    v.results = w->results;
    // With global_corners set no transform is applied here, and the corner positions are only
    // scaled and shifted.
    v.global = !v.dbl && es->save_global == 1 && c->survey && c->survey->global_coords == 1;
    bool rotated_grids = false;

    // Header.
    Export_Print(w, "%sX%s,%sY%s,%sZ%s", Q, Q, Q, Q, Q, Q);
    // Has to come before ip_column is read on the next line, as the rows and headings depend on
    // that flag.
    Set_Export_IP_Flag(es, c->ip_type);
    v.ip_column = es->ip_column;
    Export_Print(w, Value_Column(v.kind, v.log_option), Q, Q);
    if (v.ip_column == 1)
        Export_Print(w, ",%sI.P.%s", Q, Q);
    if (!v.dbl) {
        // All three conditions together make Value_Columns able to read the resolution array
        // without further tests.
        v.resolution = v.results && v.results->resolution_per_volume == 1 && v.results->cell_resolution_per_volume;
        Export_Print(w, ",%sNormalized sensitivity/vol%s", Q, Q);
        if (v.resolution)
            Export_Print(w, ",%sResolution/vol%s", Q, Q);
        if (c->model)
            Normalise_Sensitivity(c->model);
    }
    Export_Print(w, "\n");

    // Surface rows, each corner cell of the top layer followed by its grid
    // corner; then the cell centres.
    const int64_t cx = c->layer_nx[0], cy = c->layer_ny[0];
    const double unit = c->unit_spacing;
    for (int64_t r = 0; r < cy; ++r)
        for (int64_t i = 0; i < cx; ++i) {
            const int64_t cell = r * cx + i;
            double x, y, z;
            Surface_Position(&v, cell, &x, &y, &z);
            Export_Print(w, "%12.4f %12.4f %12.4f ", x, y, z);
            Value_Columns(w, &v, cell);
            // Only the four outer cells of the top layer get a corner row. With 10 x 8 cells, cell
            // 0 gives corner 0, cell 9 corner 3, cell 70 corner 1 and cell 79 corner 2.
            int corner = -1;
            if (r == 0)
                corner = i == cx - 1 ? 3 : i == 0 ? 0 : -1;
            else if (r == cy - 1)
                corner = i == cx - 1 ? 2 : i == 0 ? 1 : -1;
            if (corner < 0)
                continue;
            // The corner has no value of its own and repeats that of its cell, which extends the
            // surface from the outer cell centres to the edge of the model.
            Position(&v, w->corner_x[8 * cell + corner] * unit + c->x_origin,
                     w->corner_y[8 * cell + corner] * unit + c->y_origin, &x, &y);
            z = Clean_Zero(static_cast<float>(w->corner_z[8 * cell + corner] * v.zsign * unit));
            Export_Print(w, "%12.4f %12.4f %12.4f ", x, y, z);
            Value_Columns(w, &v, cell);
        }
    for (int64_t cell = 0; cell < w->cells; ++cell) {
        double x, y, z;
        Centre_Position(&v, cell, &x, &y, &z);
        Export_Print(w, "%12.4f %12.4f %12.4f ", x, y, z);
        Value_Columns(w, &v, cell);
    }
    // The main file is closed and checked before any side file is begun, so a failure here leaves
    // no side files without their main file.
    if (Close_Export_Output(w) != 0) {
        Report_Export_Write_Failure(w->path);
        Remove_Partial_Export(w->path);
        return 0;
    }

    // Follow-on files.
    if (w->series > 1 && Write_Series_Files(&v) != 0)
        return 0;
    if (w->topography_mode != 0) {
        double xmax = 0, ymax = 0;
        // The extent covers all eight corners of every cell, in unit spacings, and is shared by
        // both grids so that top and base span the same rectangle.
        const double xmin = Min_Max_Double(8 * w->cells, w->corner_x, &xmax);
        const double ymin = Min_Max_Double(8 * w->cells, w->corner_y, &ymax);
        // A rotated survey's model is not a rectangle in global coordinates:
        // its grids stay local.
        if (v.global && Transform_Rotates(c->survey)) {
            // Cleared only now, when the main and series files have been written with the global
            // transform; only the two grids are affected.
            v.global = 0;
            rotated_grids = true;
        }
        if (Write_Surface_Grid(&v, 0, xmin, xmax, ymin, ymax) != 0 ||
            Write_Surface_Grid(&v, 1, xmin, xmax, ymin, ymax) != 0)
            return 0;
        // The change of coordinates is mentioned only after both grids have been written, and not
        // at all in a quiet run.
        if (rotated_grids && !w->quiet)
            Message_Box("The survey's global coordinates are rotated against its grid,\nso the Surfer grids of the "
                        "model top and bottom\n(\"_top.grd\" and \"_bot.grd\") are in local coordinates.",
                        "Message", BOX_OK | BOX_ICON_INFORMATION);
    } else if (!v.dbl && c->survey) {
        if (Write_Electrodes_File(c->survey, w->path, 0.0) != 0)
            return 0;
    }
    return 1;
}
