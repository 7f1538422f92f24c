// The regular output grid of the Slicer/Dicer, CTech and depth-slice
// exports, and the interpolation of the model's top, base and cell values
// onto it.
//
// Positions are in units of the unit spacing, x and y relative to the survey
// origin, z the corner elevation (surface height minus depth, growing
// upwards). An output column (x_i, y_j) is inside the model when it lies
// under the surface quadrilaterals; a level point is inside when it also lies
// between the model's top and base there. Inside points take the
// inverse-distance mean of the four nearest cell centres (sorted by x so that
// only a window of them is searched); outside points take 1.05 times the
// largest value, which the viewers blank out.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "export/export_work.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/numeric.h"
#include "shell/sorting.h"
#include "shell/status.h"

// The more cells the top layer has along its longer side, the fewer output points fall in one unit
// spacing: 30 cells give d = 5. A ratio below 1 tightens the spacing, so 0.5 gives 0.1, while a
// ratio of 1 or more counts as 1 and gives 0.2. The result never exceeds 1, which keeps the lines
// XE and YE in Build_Export_Surfaces beyond the model's edge.
float Export_Output_Spacing(int64_t top_cells_x, int64_t top_cells_y, float ratio)
{
    const int64_t m = std::max(top_cells_x, top_cells_y);
    const float d = m < 20 ? 10.0f : m < 40 ? 5.0f : m < 80 ? 3.0f : m < 160 ? 2.0f : 1.0f;
    return ratio >= 1.0f ? 1.0f / d : ratio / d;
}

// Divides the range by the spacing, rounds, and then corrects by one where needed. With low 0,
// high 1.1 and s 0.3 the quotient 3.67 rounds to 4: columns keep 4, standing at 0, 0.3, 0.6 and
// 0.9, while levels drop to 3 because 1.2 lies above the range.
int64_t Export_Output_Count(float low, float high, float s, int levels)
{
    // Written as negated comparisons so that a NaN spacing or bound also ends here with 0.
    if (!(s > 0) || !(high >= low))
        return 0;
    const double span = (static_cast<double>(high) - low) / s;
    // Larger quotients are turned away before the integer conversion. The caller asks for counts
    // of at least 1, so -1 fails there just as 0 does.
    if (span > 2e9)
        return -1;
    // Single precision, as the output points are placed.
    int64_t n = Round_To_Int(static_cast<float>(span));
    if (!levels) {
        if (low + static_cast<float>(n + 1) * s <= high)
            ++n;
    } else if (low + static_cast<float>(n) * s > high) {
        --n;
    }
    return n;
}

// Takes the bounds over the corners of all cells, then derives the spacing and the three counts
// from them. It must run before Allocate_Export_Columns and Build_Export_Surfaces, which size
// their work by nX, nY and s. The model needs at least one cell, since the first corner is read as
// the starting value. Returns 1 when a count comes out below 1.
int Set_Export_Output_Grid(const Export_Work* w, Export_Grid* g)
{
    const Model_Export_Call* c = w->call;
    const int64_t corners = 8 * w->cells;
    double x0 = w->corner_x[0], x1 = x0, y0 = w->corner_y[0], y1 = y0, z0 = w->corner_z[0], z1 = z0;
    for (int64_t k = 1; k < corners; ++k) {
        x0 = std::min(x0, w->corner_x[k]);
        x1 = std::max(x1, w->corner_x[k]);
        y0 = std::min(y0, w->corner_y[k]);
        y1 = std::max(y1, w->corner_y[k]);
        z0 = std::min(z0, w->corner_z[k]);
        z1 = std::max(z1, w->corner_z[k]);
    }
    g->xmin = static_cast<float>(x0);
    g->xmax = static_cast<float>(x1);
    g->ymin = static_cast<float>(y0);
    g->ymax = static_cast<float>(y1);
    g->zmin = static_cast<float>(z0);
    g->zmax = static_cast<float>(z1);
    // The spacing follows the cells of the top layer, not the survey grid lines; a ratio of zero
    // or less stands for 1.
    g->s = Export_Output_Spacing(c->layer_nx[0], c->layer_ny[0], c->spacing_ratio > 0 ? c->spacing_ratio : 1.0f);
    g->nX = Export_Output_Count(g->xmin, g->xmax, g->s, 0);
    g->nY = Export_Output_Count(g->ymin, g->ymax, g->s, 0);
    g->nZ = Export_Output_Count(g->zmin, g->zmax, g->s, 1);
    g->grid_lines_x = c->nx;
    return g->nX >= 1 && g->nY >= 1 && g->nZ >= 1 ? 0 : 1;
}

// Draws on the export's window while that is visible and yields a drawing context; otherwise the
// text goes to the status message, so progress is reported either way.
void Export_Progress(const Export_Work* w, const char* text)
{
    Window_Handle window = w->call->window;
    if (window && Is_Window_Visible(window)) {
        Draw_Context* dc = Get_Window_DC(window);
        if (dc) {
            Text_Out(dc, 8, 8, text);
            Present_Window(window);
            return;
        }
    }
    Show_Status_Message(text);
}

// Allocates one entry per output column for the tables that Build_Export_Surfaces fills and the
// level arrays that Interpolate_Row_Values writes. Both index them as i + j * nX, so the extra row
// and column in the size are spare. When one allocation fails the later ones are not tried, and
// the arrays already made stay in g until Free_Export_Grid.
int Allocate_Export_Columns(Export_Grid* g)
{
    const int64_t n = (g->nX + 1) * (g->nY + 1);
    int failed = Alloc_Array(&g->model_top, n) || Alloc_Array(&g->model_bottom, n) || Alloc_Array(&g->inside, n) ||
                 Alloc_Array(&g->level, n) || Alloc_Array(&g->level_ip, n);
    if (failed) {
        char text[160];
        std::snprintf(text, sizeof text, "Insufficient memory space for this option\nNumber of array values needed is %lld.",
                      static_cast<long long>(n));
        Message_Box(text, "SD output file", BOX_OK | BOX_ICON_INFORMATION);
        return 1;
    }
    return 0;
}

namespace {

// The corner arrays hold eight consecutive entries per cell, so corner k of a cell is at 8 * cell
// + k. Only the position is set here.
Export_Point Corner_Point(const Export_Work* w, int64_t cell, int k)
{
    Export_Point p;
    p.x = static_cast<float>(w->corner_x[8 * cell + k]);
    p.y = static_cast<float>(w->corner_y[8 * cell + k]);
    p.z = static_cast<float>(w->corner_z[8 * cell + k]);
    return p;
}

// Moves a copy of the point in plan and keeps its elevation, which is what makes the extension
// faces continue level from the model's edge.
Export_Point At(Export_Point p, float x, float y)
{
    p.x = x;
    p.y = y;
    return p;
}

// Appends at *count without a capacity check; the caller must have sized both arrays for the whole
// face set. The corners are stored before the bounds are set for the same index, and the four
// points handed back by that call are not used.
void Add_Quad(Export_Quad* quads, Quad_Bounds* bounds, int64_t* count, Export_Point a, Export_Point b,
              Export_Point c, Export_Point d)
{
    Export_Quad& q = quads[*count];
    q.corner[0] = a;
    q.corner[1] = b;
    q.corner[2] = c;
    q.corner[3] = d;
    Export_Point c0, c1, c2, c3;
    Set_Quadrilateral_Bounds(quads, bounds, *count, &c0, &c1, &c2, &c3);
    ++*count;
}

// One face of a layer of cx x cy cells whose first cell is first: corner
// offset 0 takes the top faces, 4 the bottom faces; XE and YE are the lines
// the faces are extended to. text_format ("... %d/%d") reports the rows.
struct Face_Set {
    // Cell index in the whole model, not within the layer.
    int64_t first = 0;
    int64_t cx = 0;
    int64_t cy = 0;
    int offset = 0;
    float XE = 0;
    float YE = 0;
    // Used directly as a printf format with two int arguments, the row and the row count, so a
    // replacement must keep exactly two %d.
    const char* text_format = "";
};

// The quadrilaterals of the face set, with the extensions out to the lines XE
// and YE unless the grid is trapezoidal.
void Build_Face_Set(const Export_Work* w, const Face_Set* face, Export_Quad* quads, Quad_Bounds* bounds,
                    int64_t* count)
{
    const int64_t first = face->first, cx = face->cx, cy = face->cy;
    const int offset = face->offset;
    const float XE = face->XE, YE = face->YE;
    const char* text_format = face->text_format;
    // With the extensions, a layer of cx x cy cells yields (cx + 1) * (cy + 1) faces: 3 x 2 cells
    // give 6 of their own, 3 beyond the last row, 2 beyond the last column and 1 in the corner, 12
    // in all. quad_capacity is sized by this, so another kind of extension needs a larger
    // capacity.
    const bool extend = w->call->grid_type != 2;
    char text[512];
    *count = 0;
    for (int64_t r = 0; r < cy; ++r) {
        std::snprintf(text, sizeof text, text_format, static_cast<int>(r), static_cast<int>(cy));
        Export_Progress(w, text);
        for (int64_t i = 0; i < cx; ++i) {
            const int64_t cell = first + r * cx + i;
            const Export_Point p0 = Corner_Point(w, cell, offset), p1 = Corner_Point(w, cell, offset + 1);
            const Export_Point p2 = Corner_Point(w, cell, offset + 2), p3 = Corner_Point(w, cell, offset + 3);
            Add_Quad(quads, bounds, count, p0, p1, p2, p3);
            if (!extend)
                continue;
            const bool last_row = r == cy - 1, last_cell = i == cx - 1;
            // Corners 1 and 2 form the edge of the cell towards YE; the strip keeps their
            // elevations out to that line.
            if (last_row)
                Add_Quad(quads, bounds, count, p1, At(p1, p1.x, YE), At(p2, p2.x, YE), p2);
            // Corners 2 and 3 form the edge towards XE, extended in the same way.
            if (last_cell)
                Add_Quad(quads, bounds, count, p3, p2, At(p2, XE, p2.y), At(p3, XE, p3.y));
            // The two strips leave a rectangle open beyond corner 2. It is closed by a flat face
            // at that corner's elevation.
            if (last_row && last_cell)
                Add_Quad(quads, bounds, count, p2, At(p2, p2.x, YE), At(p2, XE, YE), At(p2, XE, p2.y));
        }
    }
}

}  // namespace

// Collects the top and base faces, then looks up both elevations at each output column. Needs the
// bounds and counts of Set_Export_Output_Grid and the arrays of Allocate_Export_Columns. Returns 0
// on success, 1 when memory runs out and 2 when a column of a grid that is not trapezoidal has no
// face above or below it.
int Build_Export_Surfaces(const Export_Work* w, Export_Grid* g)
{
    const Model_Export_Call* c = w->call;
    const int L = c->layers;
    const int64_t cx = c->layer_nx[0], cy = c->layer_ny[0];
    const int64_t bx = c->layer_nx[L - 1], by = c->layer_ny[L - 1];
    int64_t deepest_first = 0;
    // Cells are numbered layer by layer, so the deepest layer starts after the cells of all layers
    // above it: with layers of 50, 50 and 15 cells it starts at 100.
    for (int k = 0; k < L - 1; ++k)
        deepest_first += static_cast<int64_t>(c->layer_nx[k]) * c->layer_ny[k];
    // The top and the deepest layer may differ in cell counts; all four arrays take the larger
    // size so that either face set fits.
    g->quad_capacity = std::max((cx + 1) * (cy + 1), (bx + 1) * (by + 1));
    if (Alloc_Array(&g->surface, g->quad_capacity) || Alloc_Array(&g->surface_bounds, g->quad_capacity) ||
        Alloc_Array(&g->base, g->quad_capacity) || Alloc_Array(&g->base_bounds, g->quad_capacity)) {
        Report_Allocation_Failure("the model surface quadrilaterals",
                                  static_cast<size_t>(g->quad_capacity) * 2 * (sizeof(Export_Quad) + sizeof(Quad_Bounds)));
        return 1;
    }
    // The rounded column count can end up to half a spacing short of the model's edge. As s is at
    // most 1, adding one unit puts the line past both the edge and the last column.
    const float XE = static_cast<float>(g->xmin + static_cast<double>(g->nX) * g->s + 1);
    const float YE = static_cast<float>(g->ymin + static_cast<double>(g->nY) * g->s + 1);

    // Steps 1 and 2: the top faces of the top layer, the bottom faces of the
    // deepest layer.
    Export_Progress(w, "Interpolating surface topography");
    Face_Set top;
    top.cx = cx;
    top.cy = cy;
    top.XE = XE;
    top.YE = YE;
    top.text_format = "Interpolating surface topography %d/%d  ";
    Build_Face_Set(w, &top, g->surface, g->surface_bounds, &g->surface_count);
    // Copying the top set carries XE and YE over, so both surfaces reach the same lines.
    Face_Set base = top;
    base.first = deepest_first;
    base.cx = bx;
    base.cy = by;
    base.offset = 4;
    base.text_format = "Interpolating bottom topography %d/%d           ";
    Build_Face_Set(w, &base, g->base, g->base_bounds, &g->base_count);

    // Step 3: the model's top and base at every output column.
    char text[512];
    Export_Progress(w, "Calculating model topography              ");
    bool failed = false;
    const bool trapezoid = c->grid_type == 2;
    double y = g->ymin;
    for (int64_t j = 0; j < g->nY; ++j, y += g->s) {
        std::snprintf(text, sizeof text, "Calculating model topography %d/%d              ", static_cast<int>(j + 1),
                      static_cast<int>(g->nY));
        Export_Progress(w, text);
        double x = g->xmin;
        for (int64_t i = 0; i < g->nX; ++i, x += g->s) {
            const int64_t q = i + j * g->nX;
            // Starting values for a column without a face. The inside flag below depends on the
            // top alone, and where it is 0 Interpolate_Row_Values writes the outside value without
            // looking at these heights.
            float top = -100.0f, bottom = -200.0f;
            int found_top = 0, found_bottom = 0;
            Find_Quadrilateral_Value(static_cast<float>(x), static_cast<float>(y), g->surface, g->surface_bounds,
                                     g->surface_count, &top, &found_top);
            Find_Quadrilateral_Value(static_cast<float>(x), static_cast<float>(y), g->base, g->base_bounds,
                                     g->base_count, &bottom, &found_bottom);
            g->model_top[q] = top;
            g->model_bottom[q] = bottom;
            g->inside[q] = static_cast<int16_t>(found_top ? 1 : 0);
            // Only a trapezoidal grid may have columns without a face, because its faces are not
            // extended. For other grids a miss ends this row; the remaining rows are still worked
            // through before the error is reported.
            if ((!found_top || !found_bottom) && !trapezoid) {
                failed = true;
                break;
            }
        }
    }
    std::snprintf(text, sizeof text, "Calculating model topography %d/%d              ", static_cast<int>(g->nY),
                  static_cast<int>(g->nY));
    Export_Progress(w, text);
    if (failed) {
        Message_Box("Error in interpolating topography", "Message", BOX_OK | BOX_ICON_QUESTION);
        return 2;
    }
    return 0;
}

// Turns each cell into a point at its mean corner position, adds a second point for each cell of
// the deepest layer, and stores the points sorted by x for the window search. It also sets the
// maxima, window width, thread count and distance buffer that the level routines use. The arrays
// must hold values for w->cells cells, and the layer sizes must add up to that number, or the copy
// buffer would not match N.
int Build_Interpolation_Points(const Export_Work* w, Export_Grid* g, const float* values, const float* ip_values,
                               int threads)
{
    const Model_Export_Call* c = w->call;
    const int L = c->layers;
    const int64_t deepest = static_cast<int64_t>(c->layer_nx[L - 1]) * c->layer_ny[L - 1];
    const int64_t N = w->cells + deepest;
    // The sort index is 32-bit and starts at 1, so the number of points has to fit it.
    if (N > INT32_MAX - 1) {
        Report_Allocation_Failure("the model interpolation points", SIZE_MAX);
        return 1;
    }
    g->threads = threads > 0 ? threads : 1;
    Export_Point* copy = nullptr;
    float* keys = nullptr;
    int32_t* index = nullptr;
    // The distance buffer gives each thread N + 1 entries, the stride Fill_Export_Level uses.
    if (Alloc_Array(&g->points, N) || Alloc_Array(&copy, N) || Alloc_Array(&keys, N) || Alloc_Array(&index, N) ||
        Alloc_Array(&g->distances, (N + 1) * g->threads)) {
        Free_Array(&copy);
        Free_Array(&keys);
        Free_Array(&index);
        Report_Allocation_Failure("the model interpolation points",
                                  static_cast<size_t>(N) * (2 * sizeof(Export_Point) + 8) +
                                      static_cast<size_t>(N + 1) * g->threads * sizeof(float));
        return 1;
    }
    g->ip = ip_values ? 1 : 0;
    Data_Range(w->cells, values, &g->value_max);
    if (ip_values)
        Data_Range(w->cells, ip_values, &g->ip_max);

    char text[512];
    Export_Progress(w, "Interpolating model values");
    float extent = 0;
    int64_t cell = 0, n = 0;
    for (int k = 0; k < L; ++k) {
        std::snprintf(text, sizeof text, "Interpolating model values %d/%d              ", k + 1, L);
        Export_Progress(w, text);
        const int64_t layer_cells = static_cast<int64_t>(c->layer_nx[k]) * c->layer_ny[k];
        for (int64_t b = 0; b < layer_cells; ++b, ++cell) {
            float sx = 0, sy = 0, sz = 0, lo = 0, hi = 0, bottom = 0;
            for (int q = 0; q < 8; ++q) {
                const float x = static_cast<float>(w->corner_x[8 * cell + q]);
                sx += x;
                sy += static_cast<float>(w->corner_y[8 * cell + q]);
                sz += static_cast<float>(w->corner_z[8 * cell + q]);
                if (q >= 4)
                    bottom += static_cast<float>(w->corner_z[8 * cell + q]);
                lo = q == 0 ? x : std::min(lo, x);
                hi = q == 0 ? x : std::max(hi, x);
            }
            // Tracks the widest cell in x; half of it, with a small margin, becomes the search
            // half-width. A widest cell of 2 gives 1.002.
            extent = std::max(extent, hi - lo);
            Export_Point p;
            p.x = sx / 8;
            p.y = sy / 8;
            p.z = sz / 8;
            p.value = values[cell];
            p.value2 = ip_values ? ip_values[cell] : 0.0f;
            copy[n++] = p;
            if (k == L - 1) {
                // Half-way between the cell's base and 0.1 units below the
                // lowest corner: it carries the deepest values down when the
                // model is extended to the bottom of the grid.
                p.z = 0.5f * (bottom / 4 + g->zmin - 0.1f);
                // Position in plan and values are still those of the cell; only the height
                // differs. With a mean base of -10 and zmin of -12 it is 0.5 * (-10 - 12 - 0.1) =
                // -11.05.
                copy[n++] = p;
            }
        }
    }
    std::snprintf(text, sizeof text, "Interpolating model values %d/%d              ", L, L);
    Export_Progress(w, text);
    g->point_count = n;
    g->half_width = 0.501f * extent;
    // Models with 8 grid lines or fewer skip the window and have all their points searched.
    g->narrow = c->nx > 8 ? 1 : 0;
    g->grid_lines_x = c->nx;
    for (int64_t i = 0; i < n; ++i)
        keys[i] = copy[i].x;
    Sort_Floats_With_Index(1, keys, index, n);
    // The index entries count from 1, hence the subtraction.
    for (int64_t i = 0; i < n; ++i)
        g->points[i] = copy[index[i] - 1];
    Free_Array(&copy);
    Free_Array(&keys);
    Free_Array(&index);
    return 0;
}

// Fills one row of the level at elevation z. The row's y comes from its index and not from a
// running sum, so rows can be done in any order. distances must have room for point_count entries
// and belong to this call alone, as it is overwritten at each column.
void Interpolate_Row_Values(const Export_Grid* g, int64_t row, float z, float* distances)
{
    const int64_t nX = g->nX, N = g->point_count, offset = row * nX;
    const float y = static_cast<float>(g->ymin + static_cast<double>(row) * g->s);
    const float w = g->half_width, s = g->s;
    const float outside = 1.05f * g->value_max, outside_ip = 1.05f * g->ip_max;
    const Export_Point* P = g->points;
    // More grid lines, more halving steps: the window narrows with the model.
    const int nx = g->grid_lines_x;
    const int halvings = nx <= 16 ? 2 : nx <= 32 ? 3 : nx <= 64 ? 4 : nx <= 128 ? 5 : 6;
    float x = g->xmin;
    for (int64_t i = 0; i < nX; ++i, x += s) {
        const int64_t q = offset + i;
        // With extend equal to 1 the base test is dropped, and columns under the model carry
        // values down to the bottom of the grid, helped by the extra points of the deepest layer.
        const bool inside = g->inside[q] != 0 && z <= g->model_top[q] && (g->extend == 1 || z >= g->model_bottom[q]);
        if (!inside || N < 1) {
            g->level[q] = outside;
            if (g->ip)
                g->level_ip[q] = outside_ip;
            continue;
        }
        // Candidate window of 1-based sorted positions.
        int64_t first = 1, last = N;
        if (g->narrow) {
            int64_t upper = N, lower = 1;
            // Stopping after a few halvings cannot lose points: hi always stays at the end of the
            // list or at a point not below x + w. The bracket is merely wider than necessary,
            // about N / 16 positions after 4 halvings, or 50 of 800.
            if (g->xmax > x + w) {
                int64_t lo = 1, hi = N;
                for (int h = 0; h < halvings; ++h) {
                    const int64_t mid = (lo + hi) / 2;
                    if (x + w > P[mid - 1].x)
                        lo = mid;
                    else
                        hi = mid;
                }
                upper = hi;
            }
            // The mirror search: lo stays at the first point or at one not above x - w. Near the
            // model's low edge the window simply starts at 1.
            if (g->xmin < x - w) {
                int64_t lo = 1, hi = N;
                for (int h = 0; h < halvings; ++h) {
                    const int64_t mid = (lo + hi) / 2;
                    if (P[mid - 1].x > x - w)
                        hi = mid;
                    else
                        lo = mid;
                }
                lower = lo;
            }
            first = std::min(lower, upper);
            last = std::max(lower, upper);
        }
        const int64_t count = last - first + 1;
        int64_t exact = -1;
        for (int64_t k = 0; k < count; ++k) {
            const Export_Point& p = P[first - 1 + k];
            const float dx = p.x - x, dy = p.y - y, dz = p.z - z;
            // Squared distances are enough for ranking; the root is taken only for the closeness
            // test below.
            const float d2 = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                                                static_cast<double>(dz) * dz);
            // On a point itself its value is used unchanged and the rest of the window is skipped.
            if (d2 <= 0) {
                exact = first - 1 + k;
                break;
            }
            distances[k] = d2;
        }
        if (exact >= 0) {
            g->level[q] = P[exact].value;
            if (g->ip)
                g->level_ip[q] = P[exact].value2;
            continue;
        }
        // The (up to) four nearest, nearest first; equal distances go to the
        // earlier sorted position. A one-cell model has fewer than four
        // points: those there are are weighted.
        int64_t chosen[4] = {-1, -1, -1, -1};
        const int take = static_cast<int>(std::min<int64_t>(4, count));
        for (int t = 0; t < take; ++t) {
            int64_t best = -1;
            for (int64_t k = 0; k < count; ++k) {
                bool used = false;
                for (int u = 0; u < t; ++u)
                    used = used || chosen[u] == k;
                if (!used && (best < 0 || distances[k] < distances[best]))
                    best = k;
            }
            chosen[t] = best;
        }
        // Within 5 per cent of the output spacing, 0.01 for a spacing of 0.2, the nearest point's
        // value is taken as it is.
        if (g->nearest || std::sqrt(distances[chosen[0]]) < 0.05f * s) {
            g->level[q] = P[first - 1 + chosen[0]].value;
            if (g->ip)
                g->level_ip[q] = P[first - 1 + chosen[0]].value2;
            continue;
        }
        double sum = 0, sum_ip = 0, weights = 0;
        for (int t = 0; t < take; ++t) {
            // The distance is already squared, so the weight falls with about its fourth power;
            // the 0.001 keeps it bounded near a point. Squared distances 1 and 4 weigh about 0.998
            // and 0.062, so the values 10 and 100 give about 15.3.
            const double d = static_cast<double>(distances[chosen[t]]) + 0.001;
            const double wt = 1.0 / (d * d);
            const Export_Point& p = P[first - 1 + chosen[t]];
            sum += wt * p.value;
            sum_ip += wt * p.value2;
            weights += wt;
        }
        g->level[q] = static_cast<float>(sum / weights);
        if (g->ip)
            g->level_ip[q] = static_cast<float>(sum_ip / weights);
    }
}

// Overwrites level and level_ip at each call, so the caller must use one level before asking for
// the next. It requires Build_Export_Surfaces and Build_Interpolation_Points to have run. The
// thread limit keeps the thread number below g->threads, for which the distance buffer was sized;
// that count must not be raised afterwards.
void Fill_Export_Level(Export_Grid* g, float z)
{
    const int64_t rows = g->nY, stride = g->point_count + 1;
    const int threads = g->threads > 0 ? g->threads : 1;
    // Each row writes only its own nX entries; the distance work of a row
    // is its thread's slice, taken before the loop.
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t j = 0; j < rows; ++j)
        Interpolate_Row_Values(g, j, z, g->distances + stride * omp_get_thread_num());
}

// Releases the arrays g owns from the three building steps, including those left by a step that
// failed halfway. Counts and bounds keep their old values.
void Free_Export_Grid(Export_Grid* g)
{
    Free_Array(&g->surface);
    Free_Array(&g->surface_bounds);
    Free_Array(&g->base);
    Free_Array(&g->base_bounds);
    Free_Array(&g->model_top);
    Free_Array(&g->model_bottom);
    Free_Array(&g->inside);
    Free_Array(&g->points);
    Free_Array(&g->level);
    Free_Array(&g->level_ip);
    Free_Array(&g->distances);
}
