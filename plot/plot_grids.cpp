/*
 * Turns the display blocks of one vertical section or one layer into a grid of points with
 * coordinates, values and optional resolution. Block corners are averaged to place the points,
 * while a layout of running block counts finds the model cell behind each display block. Where
 * deeper layers were split to match finer top layers, smoothed values are first written to a work
 * array, and the section grid reads from it. In block mode the grid holds four corners per block
 * instead of one centre point, which changes the coordinate order and the capacity needed.
 */
#include "plot/plot_grids.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "plot/contour_fill.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

namespace {

// Rows and columns count from 1, and the grid's rows and columns must be set beforehand since both
// indices depend on them. Coordinates run down the columns, values along the rows: in a grid of 3
// rows and 4 columns, point r = 2, i = 3 has its coordinates at 2 * 3 + 1 = 7 and its value at 1 *
// 4 + 2 = 6.
void Store_Point(Plot_Grid* g, int r, int i, float x, float z, float value, const float* resolution,
                 int64_t cell)
{
    const int64_t at_xz = static_cast<int64_t>(i - 1) * g->rows + (r - 1);
    const int64_t at_v = static_cast<int64_t>(r - 1) * g->columns + (i - 1);
    g->x[at_xz] = x;
    g->z[at_xz] = z;
    g->values[at_v] = value;
    if (g->resolution && resolution)
        g->resolution[at_v] = resolution[cell];
}

// Mean of the listed corners of display block b of one coordinate array.
float Corner_Mean(const float* c, int64_t b, std::initializer_list<int> corners)
{
    double sum = 0;
    for (int k : corners)
        sum += c[8 * b + k];
    return static_cast<float>(sum / static_cast<double>(corners.size()));
}

// Mean of count corners listed in ks.
float Corner_Set(const float* c, int64_t b, const int* ks, int count)
{
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += c[8 * b + ks[k]];
    return static_cast<float>(sum / count);
}

// The corner lists in this file follow one numbering: 0 to 3 are the top face and 4 to 7 the
// bottom one below them. Corners 0, 1, 4, 5 lie on the near side in x, and 0, 3, 4, 7 on the near
// side in y. The mean of all eight is the block centre.
float All_Corners(const float* c, int64_t b) { return Corner_Mean(c, b, {0, 1, 2, 3, 4, 5, 6, 7}); }

// Block positions of the display blocks and of the model cells they show.
struct Layout {
    // Only the pointer is kept, so the input must outlive the layout.
    const Section_Grid_Input* in;
    std::vector<int64_t> display_start;   // first display block of every layer
    std::vector<int64_t> cell_start;      // first model cell of every layer

    explicit Layout(const Section_Grid_Input* input) : in(input)
    {
        // One entry more than there are layers: the last one holds the total number of blocks,
        // which the capacity check of the work array uses.
        display_start.assign(static_cast<size_t>(in->layers) + 1, 0);
        cell_start.assign(static_cast<size_t>(in->layers) + 1, 0);
        for (int l = 0; l < in->layers; ++l) {
            display_start[l + 1] = display_start[l] + static_cast<int64_t>(in->display_nx[l]) * in->display_ny[l];
            // Without separate model block counts the display blocks are taken as the model cells,
            // and both running sums agree.
            const int32_t* bx = in->nblocks_x ? in->nblocks_x : in->display_nx;
            const int32_t* by = in->nblocks_y ? in->nblocks_y : in->display_ny;
            cell_start[l + 1] = cell_start[l] + static_cast<int64_t>(bx[l]) * by[l];
        }
    }
    // The model cell of display block (column a, row b, 0-based) of layer l.
    int64_t Cell(int l, int a, int b) const
    {
        // Here a display block is itself a cell, so its own position serves as the cell index.
        if (in->fine_layers <= 0 || l < in->fine_layers || !in->nblocks_x)
            return display_start[l] + static_cast<int64_t>(b) * in->display_nx[l] + a;
        const int k = in->subdivision > 0 ? in->subdivision : 2;
        // Integer division takes the k x k display blocks of a split block back to their one cell.
        // With k = 2 and 6 blocks in x, column 5 of row 3 belongs to block column 2 of row 1,
        // which is cell 1 * 6 + 2 = 8 of the layer.
        return cell_start[l] + static_cast<int64_t>(b / k) * in->nblocks_x[l] + a / k;
    }
    float Value(int64_t display_block, int64_t cell) const
    {
        // The two arrays are indexed differently, one by display block and one by model cell. With
        // fine layers the work array must have been filled by Set_Fine_Display_Values before this
        // is called.
        return in->fine_layers > 0 && in->display_work ? in->display_work[display_block] : in->cell_values[cell];
    }
};

// Weighted mean of a block value and up to two neighbours, where v gets the weight that wa and wb
// leave. On the logarithmic path v = 10 and a = 1000 with wa = 0.25 give 10^(0.75 + 0.75), about
// 31.6, where a linear mean would give 257.5.
float Mix(double v, double a, double wa, double b, double wb)
{
    // Logarithms need positive values; otherwise the same weights mix linearly.
    const double w = 1.0 - wa - wb;
    // A neighbour of weight 0 is not tested, so the 0 passed for a missing neighbour does not
    // force the linear mix.
    if (v > 0 && (wa == 0 || a > 0) && (wb == 0 || b > 0))
        return static_cast<float>(std::exp(w * Log_Float(static_cast<float>(v)) +
                                           (wa > 0 ? wa * Log_Float(static_cast<float>(a)) : 0.0) +
                                           (wb > 0 ? wb * Log_Float(static_cast<float>(b)) : 0.0)));
    return static_cast<float>(w * v + wa * a + wb * b);
}

void Trace_Grid(const Plot_Grid* g)
{
    if (Trace_Log.enabled != 1)
        return;
    Trace_Format(&Trace_Log, "Number of plot points %d by %d\n i j  xrt  yrt rmz   a\n", g->columns, g->rows);
    // Three rows at most are written, which keeps the log short for deep models. The indices must
    // match the storage order of Store_Point.
    for (int r = 1; r <= g->rows && r <= 3; ++r)
        for (int i = 1; i <= g->columns; ++i) {
            const int64_t at_xz = static_cast<int64_t>(i - 1) * g->rows + (r - 1);
            const int64_t at_v = static_cast<int64_t>(r - 1) * g->columns + (i - 1);
            Trace_Format(&Trace_Log, "%2d %2d %8.4f %8.4f  %8.4f\n", r, i, static_cast<double>(g->x[at_xz]),
                         static_cast<double>(g->z[at_xz]), static_cast<double>(g->values[at_v]));
        }
}

}  // namespace

// The value comes straight from cell_values, past the smoothed work array, so cell must be a model
// cell index and not a display block.
void Store_Plot_Point(const float* cell_values, const float* cell_resolution, Plot_Grid* grid, int64_t cell,
                      int r, int i, float x, float z)
{
    Store_Point(grid, r, i, x, z, cell_values[cell], cell_resolution, cell);
}

int Set_Fine_Display_Values(const Section_Grid_Input* in)
{
    // Without fine layers there is nothing to smooth, and the work array may be missing.
    if (in->fine_layers <= 0)
        return 0;
    Layout lay(in);
    if (!in->display_work || lay.display_start[in->layers] > in->display_work_capacity)
        return 1;
    const int k = in->subdivision == 3 ? 3 : 2;
    for (int l = 0; l < in->layers; ++l) {
        const int64_t d0 = lay.display_start[l];
        if (l < in->fine_layers) {
            const int64_t n = lay.display_start[l + 1] - d0;
            // The fine layers are not split, so their cells are copied one to one.
            for (int64_t c = 0; c < n; ++c)
                in->display_work[d0 + c] = in->cell_values[lay.cell_start[l] + c];
            continue;
        }
        const int bx = in->nblocks_x[l], by = in->nblocks_y[l];
        const int dnx = in->display_nx[l];
        for (int r = 0; r < by; ++r)
            for (int i = 0; i < bx; ++i) {
                const int64_t cell = lay.cell_start[l] + static_cast<int64_t>(r) * bx + i;
                const double v = in->cell_values[cell];
                for (int b = 0; b < k; ++b) {
                    // The first display row leans on the block one row before (S),
                    // the later ones on the block one row after (N).
                    const bool has_y = b == 0 ? r > 0 : r < by - 1;
                    const double yv = has_y ? in->cell_values[b == 0 ? cell - bx : cell + bx] : 0.0;
                    for (int a = 0; a < k; ++a) {
                        float out;
                        // In block display the parts of a split block keep its own value, so it
                        // still looks like one block. With three parts the middle column also
                        // keeps it, as it touches neither side neighbour.
                        if (in->show_blocks > 0 || (k == 3 && a == 1)) {
                            out = static_cast<float>(v);
                        } else {
                            const bool west = a == 0;
                            const bool has_x = west ? i > 0 : i < bx - 1;
                            const double xv = has_x ? in->cell_values[west ? cell - 1 : cell + 1] : 0.0;
                            // The block's own value has weight 0.75 whether one neighbour or two
                            // share the remaining 0.25. With v = 10, xv = 1000 and yv = 10 the
                            // result is 10^1.25, about 17.8.
                            if (has_x && has_y)
                                out = Mix(v, xv, 0.125, yv, 0.125);
                            else if (has_x)
                                out = Mix(v, xv, 0.25, 0, 0);
                            else if (has_y)
                                out = Mix(v, yv, 0.25, 0, 0);
                            else
                                out = static_cast<float>(v);
                        }
                        // Needs a display row of k * bx blocks. With k = 2 and dnx = 20, part a =
                        // 1, b = 0 of block i = 3, r = 1 goes to row 2, column 7, which is
                        // position 47 of the layer.
                        in->display_work[d0 + static_cast<int64_t>(k * r + b) * dnx + (k * i + a)] = out;
                    }
                }
            }
    }
    return 0;
}

// Builds the grid of vertical section j, counted from 1, along x or, for yz_sections, along y.
// Returns 1 when the request is invalid or an array is missing or too small, and then the grid
// must not be drawn, although its rows and columns may already have changed.
int Set_Section_Plot_Grid(const Section_Grid_Input* in, int j, Plot_Grid* grid, float* outline_x,
                          float* outline_z)
{
    if (in->layers < 1 || j < 1)
        return 1;
    const bool yz = in->yz_sections == 1;
    const float* hc = yz ? in->corner_y : in->corner_x;
    const float* zc = in->corner_z;
    const int nx0 = in->display_nx[0];
    // The column count of layer 0 is used for every layer, so the layers must have equal display
    // counts.
    const int n = yz ? in->display_ny[0] : nx0;
    const int L = in->layers;
    if (in->fine_layers > 0 && Set_Fine_Display_Values(in) != 0)
        return 1;
    Layout lay(in);
    // Display block i (0-based) of section j in layer l, and its position in the layer.
    auto block = [&](int l, int i) -> int64_t {
        // A section along y keeps the column and steps through the rows. With 10 blocks in x,
        // section 3 takes blocks 20, 21, 22 and on along x, but 2, 12, 22 and on along y.
        return yz ? lay.display_start[l] + (j - 1) + static_cast<int64_t>(i) * in->display_nx[l]
                  : lay.display_start[l] + static_cast<int64_t>(j - 1) * nx0 + i;
    };
    auto cell_of = [&](int l, int i) -> int64_t { return yz ? lay.Cell(l, j - 1, i) : lay.Cell(l, i, j - 1); };
    auto store = [&](int r, int c, float x, float z, int l, int i) {
        const int64_t b = block(l, i), cell = cell_of(l, i);
        Store_Point(grid, r, c, x, z, lay.Value(b, cell), in->cell_resolution, cell);
    };

    // The extended grid adds a ring of points on the section's outer edge, so that the contours
    // reach the edge instead of stopping at the outermost block centres. It is not used with fine
    // layers or a water layer.
    const bool extended = in->extended_section == 1 && in->show_blocks != 1 && in->fine_layers < 1 &&
                          in->water_layer_type < 1;
    if (extended) {
        // One extra row or column on each side: 8 layers of 12 blocks give 10 x 14 points.
        grid->rows = L + 2;
        grid->columns = n + 2;
        if (static_cast<int64_t>(grid->rows) * grid->columns > grid->capacity)
            return 1;
        // Corner sets of the near (first) and far (last) side of a block in the section plane.
        static const int near_xz[4] = {0, 1, 4, 5}, near_yz[4] = {0, 3, 4, 7};
        static const int far_xz[4] = {2, 3, 6, 7}, far_yz[4] = {1, 2, 5, 6};
        const int* near4 = yz ? near_yz : near_xz;
        const int* far4 = yz ? far_yz : far_xz;
        for (int l = 0; l < L; ++l) {
            for (int i = 0; i < n; ++i) {
                const int64_t b = block(l, i);
                // Centres start at row 2 and column 2, since the first and last rows and columns
                // belong to the edge ring.
                store(l + 2, i + 2, All_Corners(hc, b), All_Corners(zc, b), l, i);
            }
            const int64_t first = block(l, 0), last = block(l, n - 1);
            // An edge point lies on the block's side face but carries that block's own value, so
            // nothing is extrapolated.
            store(l + 2, 1, Corner_Set(hc, first, near4, 4), Corner_Set(zc, first, near4, 4), l, 0);
            store(l + 2, n + 2, Corner_Set(hc, last, far4, 4), Corner_Set(zc, last, far4, 4), l, n - 1);
        }
        static const int top_near_xz[2] = {0, 1}, top_near_yz[2] = {0, 3};
        static const int top_far_xz[2] = {2, 3}, top_far_yz[2] = {1, 2};
        static const int bottom_near_xz[2] = {4, 5}, bottom_near_yz[2] = {4, 7};
        static const int bottom_far_xz[2] = {6, 7}, bottom_far_yz[2] = {5, 6};
        const int* top_near = yz ? top_near_yz : top_near_xz;
        const int* top_far = yz ? top_far_yz : top_far_xz;
        const int* bottom_near = yz ? bottom_near_yz : bottom_near_xz;
        const int* bottom_far = yz ? bottom_far_yz : bottom_far_xz;
        for (int i = 0; i < n; ++i) {
            const int64_t b = block(0, i);
            store(1, i + 2, Corner_Mean(hc, b, {0, 1, 2, 3}), Corner_Mean(zc, b, {0, 1, 2, 3}), 0, i);
        }
        // The four grid corners average just two block corners, which puts them on the section's
        // outer edge at mid thickness.
        store(1, 1, Corner_Set(hc, block(0, 0), top_near, 2), Corner_Set(zc, block(0, 0), top_near, 2), 0, 0);
        store(1, n + 2, Corner_Set(hc, block(0, n - 1), top_far, 2), Corner_Set(zc, block(0, n - 1), top_far, 2), 0,
              n - 1);
        // The bottom row from the last layer (also for a single layer, so
        // that no point of the grid is left unset).
        const int lb = L - 1;
        for (int i = 0; i < n; ++i) {
            const int64_t b = block(lb, i);
            store(L + 2, i + 2, Corner_Mean(hc, b, {4, 5, 6, 7}), Corner_Mean(zc, b, {4, 5, 6, 7}), lb, i);
        }
        store(L + 2, 1, Corner_Set(hc, block(lb, 0), bottom_near, 2), Corner_Set(zc, block(lb, 0), bottom_near, 2),
              lb, 0);
        store(L + 2, n + 2, Corner_Set(hc, block(lb, n - 1), bottom_far, 2),
              Corner_Set(zc, block(lb, n - 1), bottom_far, 2), lb, n - 1);
        if (j == 1)   // only the first section of a page
            Trace_Grid(grid);
        return 0;
    }

    grid->rows = L;
    grid->columns = n;
    const int64_t points = static_cast<int64_t>(L) * n;
    // A water layer needs the outlines even when the grid itself holds block centres.
    const bool outlines = in->show_blocks != 0 || in->water_layer_type > 0;
    // Block mode stores four points per block, so 8 layers of 12 blocks need room for 384 points
    // rather than 96.
    if ((in->show_blocks != 0 ? 4 * points : points) > grid->capacity || (outlines && (!outline_x || !outline_z)))
        return 1;
    // Outline points: top near, bottom near, bottom far, top far edge of the
    // block in the section plane.
    const int pairs_xz[4][2] = {{0, 1}, {4, 5}, {6, 7}, {2, 3}};
    const int pairs_yz[4][2] = {{0, 3}, {4, 7}, {5, 6}, {1, 2}};
    const int (*pairs)[2] = yz ? pairs_yz : pairs_xz;
    for (int l = 0; l < L; ++l)
        for (int i = 0; i < n; ++i) {
            const int64_t b = block(l, i), cell = cell_of(l, i);
            // Outlines are ordered block by block along the rows, unlike the column order of
            // Store_Point. With n = 12, block i = 2 of layer l = 1 starts at 4 * 14 = 56.
            const int64_t q = 4 * (static_cast<int64_t>(l) * n + i);
            if (outlines)
                for (int k = 0; k < 4; ++k) {
                    // Each pair differs only across the section, so its mean lies in the middle of
                    // the block's thickness.
                    outline_x[q + k] = Corner_Mean(hc, b, {pairs[k][0], pairs[k][1]});
                    outline_z[q + k] = Corner_Mean(zc, b, {pairs[k][0], pairs[k][1]});
                }
            if (in->show_blocks != 0) {
                for (int k = 0; k < 4; ++k) {
                    grid->x[q + k] = outline_x[q + k];
                    grid->z[q + k] = outline_z[q + k];
                }
                const int64_t at_v = static_cast<int64_t>(l) * n + i;
                grid->values[at_v] = lay.Value(b, cell);
                if (grid->resolution && in->cell_resolution)
                    grid->resolution[at_v] = in->cell_resolution[cell];
            } else {
                store(l + 1, i + 1, All_Corners(hc, b), All_Corners(zc, b), l, i);
            }
        }
    // Block mode is not traced, because Trace_Grid reads the coordinates in the column order of
    // the centre points.
    if (in->show_blocks == 0 && j == 1)
        Trace_Grid(grid);
    return 0;
}

// Builds the map of layer j, counted from 1, with y coordinates in the grid's z array. Returns 1
// for a layer out of range or arrays that are missing or too small.
int Set_Layer_Plot_Grid(const Section_Grid_Input* in, int j, Plot_Grid* grid, float* outline_x,
                        float* outline_z)
{
    if (j < 1 || j > in->layers)
        return 1;
    // Layers are shown in their own blocks: one value per model cell.
    Section_Grid_Input plain = *in;
    // With fine_layers at 0 in the copy, the layout reads cell_values directly and skips the work
    // array; the caller's input is left as it was. The display counts must then be the layer's own
    // block counts.
    plain.fine_layers = 0;
    in = &plain;
    Layout lay(in);
    const int l = j - 1;
    const int nx = in->display_nx[l], ny = in->display_ny[l];
    const float* cx = in->corner_x;
    const float* cy = in->corner_y;
    auto block = [&](int r, int i) -> int64_t { return lay.display_start[l] + static_cast<int64_t>(r) * nx + i; };
    auto store = [&](int pr, int pc, float x, float y, int r, int i) {
        // Cell takes the column before the row, the reverse of block.
        const int64_t cell = lay.Cell(l, i, r);
        Store_Point(grid, pr, pc, x, y, lay.Value(block(r, i), cell), in->cell_resolution, cell);
    };
    if (in->extended_section == 1 && in->show_blocks != 1) {
        grid->rows = ny + 2;
        grid->columns = nx + 2;
        if (static_cast<int64_t>(grid->rows) * grid->columns > grid->capacity)
            return 1;
        for (int r = 0; r < ny; ++r) {
            for (int i = 0; i < nx; ++i) {
                const int64_t b = block(r, i);
                store(r + 2, i + 2, All_Corners(cx, b), All_Corners(cy, b), r, i);
            }
            const int64_t first = block(r, 0), last = block(r, nx - 1);
            store(r + 2, 1, Corner_Mean(cx, first, {0, 1, 4, 5}), Corner_Mean(cy, first, {0, 1, 4, 5}), r, 0);
            store(r + 2, nx + 2, Corner_Mean(cx, last, {2, 3, 6, 7}), Corner_Mean(cy, last, {2, 3, 6, 7}), r,
                  nx - 1);
        }
        for (int i = 0; i < nx; ++i) {
            // For a layer one block deep in y both are the same block; its near and far faces
            // still give two separate edge rows.
            const int64_t b0 = block(0, i), b1 = block(ny - 1, i);
            store(1, i + 2, Corner_Mean(cx, b0, {0, 3, 4, 7}), Corner_Mean(cy, b0, {0, 3, 4, 7}), 0, i);
            store(ny + 2, i + 2, Corner_Mean(cx, b1, {1, 2, 5, 6}), Corner_Mean(cy, b1, {1, 2, 5, 6}), ny - 1, i);
        }
        // At the map's corners the top and bottom ends of one upright block edge are averaged.
        store(1, 1, Corner_Mean(cx, block(0, 0), {0, 4}), Corner_Mean(cy, block(0, 0), {0, 4}), 0, 0);
        store(1, nx + 2, Corner_Mean(cx, block(0, nx - 1), {3, 7}), Corner_Mean(cy, block(0, nx - 1), {3, 7}), 0,
              nx - 1);
        store(ny + 2, 1, Corner_Mean(cx, block(ny - 1, 0), {1, 5}), Corner_Mean(cy, block(ny - 1, 0), {1, 5}),
              ny - 1, 0);
        store(ny + 2, nx + 2, Corner_Mean(cx, block(ny - 1, nx - 1), {2, 6}),
              Corner_Mean(cy, block(ny - 1, nx - 1), {2, 6}), ny - 1, nx - 1);
        return 0;
    }
    grid->rows = ny;
    grid->columns = nx;
    const int64_t points = static_cast<int64_t>(nx) * ny;
    if ((in->show_blocks != 0 ? 4 * points : points) > grid->capacity ||
        (in->show_blocks != 0 && (!outline_x || !outline_z)))
        return 1;
    for (int r = 0; r < ny; ++r)
        for (int i = 0; i < nx; ++i) {
            const int64_t b = block(r, i);
            if (in->show_blocks != 0) {
                const int64_t q = 4 * (static_cast<int64_t>(r) * nx + i);
                for (int k = 0; k < 4; ++k) {
                    // Corners 0 to 3 run round the top face, so the outline is the block's top as
                    // seen from above, with no averaging.
                    grid->x[q + k] = outline_x[q + k] = cx[8 * b + k];
                    grid->z[q + k] = outline_z[q + k] = cy[8 * b + k];
                }
                const int64_t cell = lay.Cell(l, i, r);
                // Values keep the row order of Store_Point, one per block, while the coordinates
                // beside them take four entries per block.
                const int64_t at_v = static_cast<int64_t>(r) * nx + i;
                grid->values[at_v] = lay.Value(b, cell);
                if (grid->resolution && in->cell_resolution)
                    grid->resolution[at_v] = in->cell_resolution[cell];
            } else {
                store(r + 1, i + 1, All_Corners(cx, b), All_Corners(cy, b), r, i);
            }
        }
    return 0;
}
