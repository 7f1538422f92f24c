// The ground surface on the model grid: grid elevations estimated from the
// point electrodes or interpolated from the listed topography points, the
// finer elevation grid of the forward-modelling mesh, and the topography of a
// trapezoidal grid from its electrode records. Model units throughout.
//
// The finer grid has factor N nodes per grid interval: (ngridx - 1) N + 1
// columns by (ngridy - 1) N + 1 rows, column k N + l at
// xgrid(k) + l (xgrid(k + 1) - xgrid(k)) / N, row-major with x fastest.
#include <cmath>
#include <cstdint>

#include "datafile/read_checks.h"
#include "datafile/read_report.h"
#include "datafile/topography_steps.h"
#include "dataset/dataset.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Position of finer-grid line j along grid lines g[0 .. lines - 1].
double Finer_Position(const double* g, int lines, int factor, int64_t j)
{
    // Quotient and remainder split j into a grid interval and a step inside it. With factor 4, j =
    // 6 gives k = 1 and l = 2, halfway between g[1] and g[2].
    const int64_t k = j / factor;
    const int64_t l = j % factor;
    // The last finer line, j = (lines - 1) * factor, has no interval to its right. Returning the
    // end line here avoids reading g[lines].
    if (k >= lines - 1)
        return g[lines - 1];
    return g[k] + static_cast<double>(l) * (g[k + 1] - g[k]) / factor;
}

// Fills the finer grid with elevation(x, y), in parallel over its rows.
template <class Elevation>
void Fill_Finer_Grid(Survey_Data* s, uint32_t factor, Elevation elevation)
{
    const int N = static_cast<int>(factor);
    const int64_t cols = static_cast<int64_t>(s->ngridx - 1) * N + 1;
    const int64_t rows = static_cast<int64_t>(s->ngridy - 1) * N + 1;
#pragma omp parallel for schedule(static)
    // Each row writes its own stretch of topo_nodes, so the rows need no locking. The elevation
    // callable runs on several threads at once and must not change shared state.
    for (int64_t r = 0; r < rows; ++r) {
        const double y = Finer_Position(s->ygrid, s->ngridy, N, r);
        for (int64_t j = 0; j < cols; ++j)
            s->topo_nodes[j + r * cols] = elevation(Finer_Position(s->xgrid, s->ngridx, N, j), y);
    }
}

void Report_Coloured(Section_Reader* rd, int r, int g, int b, const char* text)
{
    // Without a drawing context the text is still reported, just uncoloured. The colour goes back
    // to black afterwards so that later lines don't inherit it.
    if (rd->dc)
        Set_Text_Colour(rd->dc, Rgb(r, g, b));
    Report_Line(rd, "%s", text);
    if (rd->dc)
        Set_Text_Colour(rd->dc, Rgb(0, 0, 0));
}

// Estimated grid elevations rising faster than 4 units per unit of distance
// between neighbouring nodes: one warning for the whole grid.
void Check_Estimated_Slopes(Survey_Data* s, Section_Reader* rd)
{
    const int nx = s->ngridx, ny = s->ngridy;
    auto z = [&](int i, int l) { return s->topo_grid[static_cast<int64_t>(i) * nx + l]; };
    for (int i = 0; i < ny; ++i)
        for (int l = 0; l < nx; ++l) {
            char dir = 0;
            // The rise is compared with 4 times the spacing instead of being divided by it, so
            // coinciding grid lines cause no division by zero. The last column and row have no
            // further neighbour and skip that direction. A node too steep both ways is reported as
            // x.
            if (l + 1 < nx && std::fabs(z(i, l + 1) - z(i, l)) > 4 * std::fabs(s->xgrid[l + 1] - s->xgrid[l]))
                dir = 'x';
            else if (i + 1 < ny && std::fabs(z(i + 1, l) - z(i, l)) > 4 * std::fabs(s->ygrid[i + 1] - s->ygrid[i]))
                dir = 'y';
            if (!dir)
                continue;
            char text[512], l1[128];
            Format_Text(text, sizeof text,
                        "Possible error in estimated topography data point\non x-line %d and y-line %d.\nThe "
                        "slope of the ground in the %c-direction is\ngreater than 80 degrees!\nSelect the "
                        "option to use all point electrodes to\nestimate topography instead of nearest 4 "
                        "electrodes.",
                        l + 1, i + 1, dir);
            // A message box is shown only outside batch mode. A batch run gets the temporary
            // three-line message instead.
            if (rd->batch == 0)
                Message_Box(text, "Data Error?", BOX_OK | BOX_ICON_EXCLAMATION);
            else
                Tell_Temporary(rd, Format_Text(l1, sizeof l1, "Error in estimated topography x-line %d y-line %d.",
                                               l + 1, i + 1),
                               "The slope of the ground is greater than 90 degrees!",
                               "Use option with all point electrodes to estimate topography.");
            // Leaving at the first steep node in row order is what limits the output to one
            // warning.
            return;
        }
}

}  // namespace

// Returns the node count of the finer grid, or 0 if it can't be built. Callers take 0 as the
// signal to skip the refinement. An 11 by 6 grid with factor 4 gives 41 * 21 = 861 nodes.
int64_t Finer_Topography_Size(const Survey_Data* s, uint32_t factor)
{
    if (factor < 1 || s->ngridx < 1 || s->ngridy < 1)
        return 0;
    const int64_t cols = static_cast<int64_t>(s->ngridx - 1) * factor + 1;
    const int64_t rows = static_cast<int64_t>(s->ngridy - 1) * factor + 1;
    const int64_t capacity = 144 * s->capacity.electrode_positions + 1;
    // A capacity of zero or less turns the limit off. With 100 electrode positions, up to 14401
    // nodes are accepted.
    if (s->capacity.electrode_positions > 0 && cols * rows > capacity)
        return 0;
    return cols * rows;
}

void Estimate_Topography_From_Point_Electrodes(Survey_Data* s, Section_Reader* rd, Topography_Settings* ts,
                                               float lo, float hi)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const int64_t G = static_cast<int64_t>(nx) * ny;
    const double sc = s->spxx;
    Report_Line(rd, "Calculating topography");
    // For method 0, topo_grid first serves as scratch space for distances. The elevation loop
    // further down overwrites them, so the grid holds no elevations until then.
    if (*ts->method == 0) {
        // The largest distance of a grid node from its nearest point
        // electrode, against the length of the grid.
#pragma omp parallel for schedule(static)
        for (int i = 0; i < ny; ++i)
            for (int l = 0; l < nx; ++l)
                s->topo_grid[static_cast<int64_t>(i) * nx + l] =
                    Interpolate_Elevation_From_Electrodes(s, 1, 0, s->xgrid[l], s->ygrid[i]);
        float far = 0;
        Data_Range(G, s->topo_grid, &far);
        const float dx = static_cast<float>(s->xgrid[nx - 1] - s->xgrid[0]);
        const float dy = static_cast<float>(s->ygrid[ny - 1] - s->ygrid[0]);
        // This is the squared diagonal of the grid until the root is taken. It stays 0 for a grid
        // of a single node, and the tests below then avoid dividing by it.
        float length = dx * dx + dy * dy;
        if (length > 0)
            length = std::sqrt(length);
        char text[256];
        // Both limits must be passed before the method changes: a tenth of the diagonal and 4
        // model units. A distance of 6 on a diagonal of 50 switches to method 1 and reports 0.12;
        // a distance of 3 on a diagonal of 20 doesn't switch.
        if (far > 0.1f * length && length > 0 && far > 4.0f) {
            *ts->method = 1;
            Report_Coloured(rd, 255, 0, 0,
                            Format_Text(text, sizeof text,
                                        "Maximum distance of a model grid point from nearest electrodes is %.2f "
                                        "times grid length. Method to estimate elevations changed.",
                                        far / length));
        } else {
            Report_Line(rd, "Maximum distance of a model grid point from nearest electrodes is %.2f times grid length.",
                        length > 0 ? far / length : 0.0f);
        }
    }
    s->topo_from_points = 1;
    s->topo_type = 1;
    // Read only after the distance test, which may have changed the setting. The change is made
    // through the pointer, so the caller's setting changes too.
    const int method = static_cast<int>(*ts->method);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < ny; ++i)
        for (int l = 0; l < nx; ++l)
            s->topo_grid[static_cast<int64_t>(i) * nx + l] =
                Interpolate_Elevation_From_Electrodes(s, 0, method, s->xgrid[l], s->ygrid[i]);
    Report_Line(rd,
                "Topography for point electrodes with average height %.2f, minimum height %.2f and maximum height "
                "%.2f.",
                s->zaverage * sc, lo * sc, hi * sc);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Estimated topography\n");
    // The finer nodes are interpolated directly from the electrodes with the same method as the
    // coarse grid, not from the coarse elevations. The refined flag is raised only once they are
    // filled.
    if (*ts->refine == 1 && Finer_Topography_Size(s, *ts->factor) > 0) {
        Fill_Finer_Grid(s, *ts->factor, [s, method](double x, double y) {
            return Interpolate_Elevation_From_Electrodes(s, 0, method, x, y);
        });
        *ts->refined = 1;
    }
    // The warning advises changing to all electrodes, so it applies only while method 0 is in
    // force, not after a switch to method 1.
    if (*ts->method == 0)
        Check_Estimated_Slopes(s, rd);
}

// Takes n listed points already stored in topo_x, topo_y and topo_z. Point electrodes either add
// to that list, receive elevations from it, or replace it when it is empty; the model grid is then
// interpolated from the result. The list must therefore be complete before the grid loop starts.
void Interpolate_Listed_Topography(Survey_Data* s, Section_Reader* rd, Topography_Settings* ts, int n)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const int method = static_cast<int>(*ts->method);
    if (s->num_point_elecs > 0 && n >= 1) {
        if (s->point_elevations == 1) {
            Report_In_Place(rd, "Adding topography at point electrodes");
            // Distances to the n points read, before any is appended.
            s->num_topo_points = n;
            int64_t count = n;
            const int64_t room = 2 * static_cast<int64_t>(s->capacity.electrode_positions);
            for (int j = 0; j < s->num_point_elecs; ++j) {
                const Point_Electrode_Record& p = s->point_elec[j];
                s->num_topo_points = n;
                // An electrode within node_tolerance of a listed point is left out, so the listed
                // elevation wins there. Electrodes aren't compared with each other, so two close
                // ones can both be added. A room of zero or less means no limit.
                if (Min_Distance_To_Topography_Points(s, p.x, p.y) > s->node_tolerance &&
                    (room <= 0 || count < room)) {
                    s->topo_x[count] = p.x;
                    s->topo_y[count] = p.y;
                    s->topo_z[count] = p.z;
                    ++count;
                }
            }
            // The larger count is published only after the loop, once the appended entries are in
            // place.
            s->num_topo_points = static_cast<int32_t>(count);
        } else {
            Report_In_Place(rd, "Estimate topography at point electrodes");
            s->num_topo_points = n;
#pragma omp parallel for schedule(static)
            // The list is only a source here and each pass sets the z of its own electrode, so the
            // order of the passes doesn't matter.
            for (int j = 0; j < s->num_point_elecs; ++j)
                s->point_elec[j].z =
                    Interpolate_Elevation_From_Topography(s, method, s->point_elec[j].x, s->point_elec[j].y);
        }
    }
    if (n == 0 && s->num_point_elecs > 0) {
        // An empty list beside point electrodes: the ground is the surface
        // through the electrodes' elevations. (Without any source point the
        // interpolation would fall back on the grid being written below.)
        int64_t count = 0;
        const int64_t room = 2 * static_cast<int64_t>(s->capacity.electrode_positions);
        for (int j = 0; j < s->num_point_elecs && (room <= 0 || count < room); ++j, ++count) {
            s->topo_x[count] = s->point_elec[j].x;
            s->topo_y[count] = s->point_elec[j].y;
            s->topo_z[count] = s->point_elec[j].z;
        }
        s->num_topo_points = static_cast<int32_t>(count);
    }
    Report_Line(rd, "Interpolating Topography for model grid     ");
#pragma omp parallel for schedule(static)
    for (int i = 0; i < ny; ++i)
        for (int l = 0; l < nx; ++l)
            s->topo_grid[static_cast<int64_t>(i) * nx + l] =
                Interpolate_Elevation_From_Topography(s, method, s->xgrid[l], s->ygrid[i]);
}

// Uses method 1 whatever the method setting says. If the finer grid can't be built, topo_nodes and
// the refined flag stay as they were.
void Fill_Finer_Topography_From_List(Survey_Data* s, Section_Reader* rd, Topography_Settings* ts)
{
    Report_Line(rd, "Interpolating finer topography");
    if (Finer_Topography_Size(s, *ts->factor) <= 0)
        return;
    Fill_Finer_Grid(s, *ts->factor,
                    [s](double x, double y) { return Interpolate_Elevation_From_Topography(s, 1, x, y); });
    *ts->refined = 1;
}

// Takes elevations from the grid's electrode records if any is non-zero, otherwise from the point
// electrodes if there are some. Elevations are stored relative to zaverage, and the shift limits
// move along with them.
void Trapezoidal_Grid_Topography(Survey_Data* s, Section_Reader* rd, Topography_Settings* ts)
{
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    const double sc = s->spxx;
    double sum = 0;
    bool any = false;
    for (int64_t k = 0; k < G; ++k) {
        s->topo_grid[k] = static_cast<float>(s->elec_pos[k].z);
        sum += s->topo_grid[k];
        any = any || s->topo_grid[k] != 0;
    }
    s->zaverage = static_cast<float>(sum / static_cast<double>(G));
    // The mean goes in the slot after the last node, so topo_grid must have room for G + 1 values.
    s->topo_grid[G] = s->zaverage;
    // zaverage is read when the lambda is called, not when it is defined, so the mean must be
    // final by then. Elevations 10, 12 and 14 become -2, 0 and 2. Calling it twice would subtract
    // the mean twice.
    auto reduce_grid = [s, G]() {
        for (int64_t k = 0; k < G; ++k) {
            Electrode_Position_Record* e = &s->elec_pos[k];
            s->topo_grid[k] -= s->zaverage;
            e->z = s->topo_grid[k];
            if (s->elec_shift_type == 1) {
                e->z_shift_min -= s->zaverage;
                e->z_shift_max -= s->zaverage;
            }
        }
    };
    // A single non-zero record counts as topography. An all-zero grid also takes this branch when
    // num_long and num_point_elecs are both zero, and its mean is then 0.
    if (any || (s->num_long == 0 && s->num_point_elecs == 0)) {
        Report_Line(rd, "Topography present. Average height is %.2f.", s->zaverage * sc);
        reduce_grid();
    } else if (s->num_point_elecs > 0) {
        double psum = 0;
        float lo = static_cast<float>(s->point_elec[0].z), hi = lo;
        bool point_any = false;
        for (int j = 0; j < s->num_point_elecs; ++j) {
            const float z = static_cast<float>(s->point_elec[j].z);
            psum += z;
            lo = std::fmin(lo, z);
            hi = std::fmax(hi, z);
            point_any = point_any || z != 0;
        }
        // The electrodes' mean replaces the grid's, which was 0 because this branch is reached
        // only when the records are all zero.
        s->zaverage = static_cast<float>(psum / s->num_point_elecs);
        if (!point_any) {
            Report_Line(rd, "Average topography elevation is %.2f.", s->zaverage * sc);
            reduce_grid();
        } else {
            // The electrodes are reduced before the interpolation, so the values it gives are
            // already relative to the mean. The lo and hi values were taken earlier and remain
            // absolute for the report.
            for (int j = 0; j < s->num_point_elecs; ++j)
                s->point_elec[j].z -= s->zaverage;
            s->topo_from_points = 1;
            s->topo_type = 1;
            const int method = static_cast<int>(*ts->method);
            for (int64_t k = 0; k < G; ++k) {
                Electrode_Position_Record* e = &s->elec_pos[k];
                const float v = Interpolate_Elevation_From_Electrodes(s, 0, method, e->x, e->y);
                // The change must be taken before e->z is overwritten. Moving both limits by it
                // keeps the allowed shift range the same around the new elevation: z from 0 to 1.5
                // turns limits -0.5 and 0.5 into 1.0 and 2.0.
                const double change = v - e->z;
                e->z = v;
                s->topo_grid[k] = v;
                if (s->elec_shift_type == 1) {
                    e->z_shift_min += change;
                    e->z_shift_max += change;
                }
            }
            Report_Line(rd,
                        "Topography for point electrodes with average height %.2f, minimum height %.2f and "
                        "maximum height %.2f.",
                        s->zaverage * sc, lo * sc, hi * sc);
        }
    }
    // Set on every path, even when all elevations are zero.
    s->topo_type = 1;
}

// Averages the elevations of the nearest electrode records, weighted by inverse horizontal
// distance. Each call scans the whole grid.
float Surface_Elevation_From_Grid_Electrodes(const Survey_Data* s, double x, double y)
{
    const int64_t G = static_cast<int64_t>(s->ngridx) * s->ngridy;
    // The four nearest records by squared horizontal distance (first on ties).
    int64_t best[4] = {-1, -1, -1, -1};
    float bd[4] = {0, 0, 0, 0};
    for (int64_t k = 0; k < G; ++k) {
        const float dx = static_cast<float>(x - s->elec_pos[k].x), dy = static_cast<float>(y - s->elec_pos[k].y);
        const float d = dx * dx + dy * dy;
        for (int p = 0; p < 4; ++p)
            if (best[p] < 0 || d < bd[p]) {
                // Farther entries move down one place from the back, dropping the fourth, so best
                // and bd stay sorted by distance. The break that follows stops the same record
                // from filling several slots.
                for (int q = 3; q > p; --q) {
                    best[q] = best[q - 1];
                    bd[q] = bd[q - 1];
                }
                best[p] = k;
                bd[p] = d;
                break;
            }
    }
    if (best[0] < 0)
        return 0.0f;
    // The limit applies to the squared distance, so it means about 0.03 units. Using the record's
    // own elevation there also keeps the weights below from dividing by zero.
    if (bd[0] < 0.001f)
        return static_cast<float>(s->elec_pos[best[0]].z);
    double wsum = 0, zsum = 0;
    // A grid of fewer than four nodes leaves slots at -1, and the sum stops at the first of them.
    for (int p = 0; p < 4 && best[p] >= 0; ++p) {
        // Distances 1 and 2 with elevations 10 and 16 get weights 1 and 0.5, which gives 18 / 1.5
        // = 12.
        const double w = 1.0 / std::sqrt(static_cast<double>(bd[p]));
        wsum += w;
        zsum += w * s->elec_pos[best[p]].z;
    }
    return static_cast<float>(zsum / wsum);
}
