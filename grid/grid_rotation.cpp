/*
 * Turns a data set about its local origin so that a regular grid along the turned axes needs few
 * nodes. The turn gathers the distinct electrodes, tries a coarse fan of angles and then a fine
 * one, and builds the new grid lines, point electrodes and topography list in local vectors. The
 * limits are checked on those vectors, so a refusal leaves the record as it was. After that the
 * record is overwritten, and three reference points tie the new local coordinates to the old ones.
 * The angle dialog shares its values with the search through a pointer that is set just while the
 * dialog is open.
 */
#include "grid/grid_rotation.h"

#include "grid/grid_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafile/write_data_file.h"
#include "dataset/coordinate_transforms.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The grid-line arrays hold 1025 positions and the reader takes 1024 lines.
constexpr int Max_Grid_Lines = 1024;

// A null context makes this a no-op, so the search can also run without a window.
void Progress(Draw_Context* dc, int y, const char* text)
{
    if (dc)
        Text_Out(dc, 10, y, text);
}

bool Within(double a, double b, double tol) { return Within_Tolerance(a, b, tol); }

// The angle dialog's values: the automatic angle, the line counts before the
// turn and those the search found for the automatic angle.
struct Angle_Dialog_Values {
    double angle = 0;   // radians; the answer is written back here
    int old_x = 0, old_y = 0, new_x = 0, new_y = 0;
};
// The dialog procedure gets no data argument of its own, so the caller points this at its values
// before Dialog_Box and clears it afterwards. It must be set before the first message arrives.
Angle_Dialog_Values* angle_values = nullptr;

// OK writes the angle back and closes with 1. Cancel closes with 0 and leaves the angle alone, so
// the caller goes on with the automatic one.
intptr_t UserAngleMinDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Angle_Dialog_Values* v = angle_values;
    char text[256];
    switch (message) {
    case MSG_INITDIALOG:
        std::snprintf(text, sizeof text, "The original model grid has %d by %d grid lines.", v->old_x, v->old_y);
        Set_Dlg_Item_Text(dialog, 5540, text);
        std::snprintf(text, sizeof text, "Optimum angle of rotation by found automatic routine was %.2f degree.",
                      v->angle * Radians_To_Degrees);
        Set_Dlg_Item_Text(dialog, 5541, text);
        std::snprintf(text, sizeof text, "The model grid after rotation with this angle has %d by %d grid lines.",
                      v->new_x, v->new_y);
        Set_Dlg_Item_Text(dialog, 5542, text);
        // The box holds two decimals, so OK without typing can still change the angle: 12.3456
        // degrees is shown and read back as 12.35.
        std::snprintf(text, sizeof text, "%.2f", v->angle * Radians_To_Degrees);
        Set_Dlg_Item_Text(dialog, 5543, text);
        Set_Dlg_Item_Focus(dialog, 5543);
        return 0;
    case MSG_COMMAND:
        if (Low_Word(wparam) == ID_OK) {
            char typed[36] = "";
            Get_Dlg_Item_Text(dialog, 5543, typed, 36);
            double degrees = std::atof(typed);   // a non-number reads as 0
            // Written as a negated range test so that a typed NaN fails it too. A value outside
            // -90 to 90 is dropped for the automatic angle, not clamped.
            if (!(degrees >= -90.0 && degrees <= 90.0))
                degrees = v->angle * Radians_To_Degrees;
            v->angle = degrees / Radians_To_Degrees;
            End_Dialog(dialog, 1);
            return 1;
        }
        if (Low_Word(wparam) == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Every stored horizontal position of the record other than the grid
// electrodes, turned by angle.
void Turn_Other_Positions(Survey_Data* s, float a)
{
    // Rotate_Point takes x and y by value, so both results come from the old pair even though the
    // same variables are overwritten.
    auto turn = [a](double* x, double* y) {
        double ny = 0;
        *x = Rotate_Point(&ny, *x, *y, a);
        *y = ny;
    };
    if (s->num_remote > 0) {
        turn(&s->c2_remote_x, &s->c2_remote_y);
        turn(&s->p2_remote_x, &s->p2_remote_y);
    }
    if (s->tank_model == 1) {
        turn(&s->tank_xmin, &s->tank_ymin);
        turn(&s->tank_xmax, &s->tank_ymax);
    }
    // The borehole positions lie one after another in a single array, so the sum of the counts is
    // its length: holes with 5, 8 and 5 electrodes give 18 positions to turn.
    int64_t bore_total = 0;
    for (int b = 0; b < s->num_boreholes && s->bore_nelec; ++b)
        bore_total += s->bore_nelec[b];
    for (int64_t k = 0; k < bore_total && s->bore_x; ++k)
        turn(&s->bore_x[k], &s->bore_y[k]);
    for (int k = 0; k < s->num_long && s->long_elec; ++k) {
        turn(&s->long_elec[k].top_x, &s->long_elec[k].top_y);
        turn(&s->long_elec[k].bottom_x, &s->long_elec[k].bottom_y);
    }
    int64_t boundary_total = 0;
    // The sum runs over the first num_boundary_groups - 1 counts: 3 groups add up entries 0 and 1,
    // while 0 or 1 group leaves nothing to turn.
    for (int b = 0; b + 1 < s->num_boundary_groups && s->boundary_points; ++b)
        boundary_total += s->boundary_points[b];
    for (int64_t k = 0; k < boundary_total && s->boundary_x; ++k)
        turn(&s->boundary_x[k], &s->boundary_y[k]);
}

}  // namespace

double Rotate_Point(double* new_y, double x, double y, float angle)
{
    const double c = std::cos(angle), sn = std::sin(angle);
    const double cf = static_cast<float>(c), sf = static_cast<float>(sn);
    *new_y = x * sf + y * cf;
    // A positive angle turns counterclockwise: (1, 0) at 30 degrees goes to about (0.87, 0.5). As
    // x and y are copies, a caller may pass the address of its own y for new_y.
    return x * cf - y * sf;
}

void Try_Angles_Min_Grid_Size(const double* angles, int m, Grid_Angle_Search* search)
{
    // The caller owns these arrays, and each count array needs room for m entries. A second call
    // with the same search overwrites the counts and the choice of the first.
    const double *x = search->x, *y = search->y;
    const int64_t n = search->n;
    const float spacing_x = search->spacing_x, spacing_y = search->spacing_y;
    int32_t *lines_x = search->lines_x, *lines_y = search->lines_y;
    int64_t* nodes = search->nodes;
    int chosen = 0;
    for (int i = 0; i < m; ++i) {
        const float a = static_cast<float>(angles[i]);
        // Extents of the turned positions: min and max reductions are exact,
        // so the counts are the same for any thread count.
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
#pragma omp parallel for schedule(static) reduction(min : xmin, ymin) reduction(max : xmax, ymax) if (n > 4096)
        for (int64_t k = 0; k < n; ++k) {
            double ty = 0;
            const double tx = Rotate_Point(&ty, x[k], y[k], a);
            xmin = std::min(xmin, tx);
            xmax = std::max(xmax, tx);
            ymin = std::min(ymin, ty);
            ymax = std::max(ymax, ty);
        }
        // Without positions the extents would still be infinite and the casts below undefined.
        // Zero extents give a grid of 2 by 2 lines.
        if (n < 1)
            xmin = xmax = ymin = ymax = 0;
        // One line more than the whole intervals and one beyond the end: a width of 10.3 at
        // spacing 1 gives 10 + 2 = 12 lines, which span 11 and so cover it.
        lines_x[i] = static_cast<int32_t>(std::floor((xmax - xmin) / static_cast<double>(spacing_x))) + 2;
        lines_y[i] = static_cast<int32_t>(std::floor((ymax - ymin) / static_cast<double>(spacing_y))) + 2;
        // The first factor is widened before the multiplication so that the product cannot
        // overflow 32 bits.
        nodes[i] = static_cast<int64_t>(lines_x[i]) * lines_y[i];
        // The strict comparison keeps the earliest of equal minima, which the search for the last
        // one below relies on.
        if (i == 0 || nodes[i] < nodes[chosen])
            chosen = i;
    }
    // A flat minimum: the middle of the first and the last angle that reach it.
    int last = chosen;
    for (int i = chosen + 1; i < m; ++i)
        if (nodes[i] == nodes[chosen])
            last = i;
    // Minima at indices 3 and 7 give index 5. The angles between need not reach the minimum
    // themselves, so the counts are read at k and belong to the angle returned.
    const int k = last > chosen ? (chosen + last) / 2 : chosen;
    search->nx = lines_x[k];
    search->ny = lines_y[k];
    search->angle = angles[k];
}

double Find_Grid_Point_Elevation(const Survey_Data* s, double x, double y)
{
    // The nodes are scanned row by row from the lowest y line, so where several lie within the
    // tolerance the lowest j wins, then the lowest i. The grid array holds x fastest: with 20 x
    // lines, node (3, 2) is entry 3 + 2 * 20 = 43.
    const double tol = s->node_tolerance;
    if (s->topo_grid)
        for (int j = 0; j < s->ngridy; ++j)
            for (int i = 0; i < s->ngridx; ++i)
                if (Within(s->xgrid[i], x, tol) && Within(s->ygrid[j], y, tol))
                    return s->topo_grid[i + static_cast<int64_t>(j) * s->ngridx];
    for (int k = 0; k < s->num_point_elecs; ++k)
        if (Within(s->point_elec[k].x, x, tol) && Within(s->point_elec[k].y, y, tol))
            return s->point_elec[k].z;
    return 0;
}

int Find_Minimum_Model_Grid(Survey_Data* s, int mode, Window_Handle window, double* angle_out)
{
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    // Kept because the record's counts are overwritten further down, while the saved counts and
    // the closing message still need the old ones.
    const int old_x = s->ngridx, old_y = s->ngridy;
    Progress(dc, 20, "Grid rotation");
    Progress(dc, 40, "Setting grid positions");
    // The table gives each electrode a position and two elevations: z goes into new point
    // electrode records, h into the topography list.
    Unique_Electrodes table;
    int y = 60;
    Build_Unique_Electrodes(s, &table, dc, &y);
    const int64_t n = table.count;
    std::vector<double>& ex = table.x;
    std::vector<double>& ey = table.y;
    std::vector<double>& ez = table.z;
    std::vector<double>& eh = table.h;
    const int64_t D = s->num_data;

    // The coarse search, then 40 angles around its choice.
    y += 20;
    Progress(dc, y, "First rotation");
    // Both modes start at 45 degrees and go down through less than a quarter turn: 36 steps of 2.5
    // degrees end at -42.5, and 9 steps of 10 degrees end at -35.
    const double step = (mode == 0 ? 2.5 : 10.0) / Radians_To_Degrees;
    const int coarse = mode == 0 ? 36 : 9;
    // Sized for the second pass, the longer of the two. Raising either pass above 40 angles means
    // enlarging these three arrays as well.
    double angles[40];
    int32_t lines_x[40], lines_y[40];
    int64_t nodes[40];
    for (int i = 0; i < coarse; ++i)
        angles[i] = 45.0 / Radians_To_Degrees - i * step;
    Grid_Angle_Search search;
    search.x = ex.data();
    search.y = ey.data();
    search.n = n;
    search.spacing_x = static_cast<float>(s->spx);
    search.spacing_y = static_cast<float>(s->spy);
    search.lines_x = lines_x;
    search.lines_y = lines_y;
    search.nodes = nodes;
    Try_Angles_Min_Grid_Size(angles, coarse, &search);
    y += 20;
    Progress(dc, y, "Second rotation");
    const double centre = search.angle;
    // The fine pass spans one coarse step either side in twentieths. For a 2.5 degree step that is
    // 0.125 degrees apart, from centre - 2.5 to centre + 2.375, with the centre itself at k = 20.
    for (int k = 0; k < 40; ++k)
        angles[k] = centre - step + k * 0.05 * step;
    Try_Angles_Min_Grid_Size(angles, 40, &search);
    if (mode == 1) {
        Angle_Dialog_Values v;
        v.angle = search.angle;
        v.old_x = old_x;
        v.old_y = old_y;
        v.new_x = search.nx;
        v.new_y = search.ny;
        angle_values = &v;
        Dialog_Box("UserAngleMinDiaBox", window, UserAngleMinDiaProc);
        angle_values = nullptr;
        // An exact comparison is right here: Cancel leaves the very same value. Any other value
        // needs its own line counts, and a search over that single angle supplies them.
        if (v.angle != search.angle) {
            const double one = v.angle;
            Try_Angles_Min_Grid_Size(&one, 1, &search);
        }
    }
    const int32_t nx = search.nx, ny = search.ny;
    const double angle = search.angle;
    // Electrodes, data positions and topography are all turned with this one float, so positions
    // that were equal before the turn stay exactly equal.
    const float a = static_cast<float>(angle);

    // The new regular grid over the turned positions.
    std::vector<double> tx(static_cast<size_t>(n)), ty(static_cast<size_t>(n));
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    for (int64_t k = 0; k < n; ++k) {
        tx[k] = Rotate_Point(&ty[k], ex[k], ey[k], a);
        if (k == 0 || tx[k] < xmin) xmin = tx[k];
        if (k == 0 || tx[k] > xmax) xmax = tx[k];
        if (k == 0 || ty[k] < ymin) ymin = ty[k];
        if (k == 0 || ty[k] > ymax) ymax = ty[k];
    }
    // The grid starts on a whole multiple of the spacing at or below the smallest position, also
    // for negative values: -0.4 at spacing 0.5 starts at -0.5.
    const double x0 = std::floor(xmin / s->spx) * s->spx, y0 = std::floor(ymin / s->spy) * s->spy;
    int lx = nx, ly = ny;
    if (xmax > x0 + (lx - 1) * s->spx)
        ++lx;
    if (ymax > y0 + (ly - 1) * s->spy)
        ++ly;

    // What the record can hold, before anything changes.
    const double tol = s->node_tolerance;
    char text[1024];
    if (lx > Max_Grid_Lines || ly > Max_Grid_Lines) {
        std::snprintf(text, sizeof text,
                      "The rotated model grid would need %d by %d grid lines.\nAt most %d lines in each direction "
                      "are allowed.\nThe data set was not changed.",
                      lx, ly, Max_Grid_Lines);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    std::vector<double> gx(static_cast<size_t>(lx)), gy(static_cast<size_t>(ly));
    for (int i = 0; i < lx; ++i)
        gx[i] = x0 + i * s->spx;
    for (int j = 0; j < ly; ++j)
        gy[j] = y0 + j * s->spy;
    const double X0 = gx.front(), X1 = gx.back(), Y0 = gy.front(), Y1 = gy.back();
    std::vector<char> on_grid(static_cast<size_t>(n), 0);
    int64_t a_count = 0;
    for (int64_t k = 0; k < n; ++k) {
        // Division and rounding give the nearest line directly instead of a scan over the whole
        // grid. The lines next to it are tested too, in case rounding or the tolerance favours a
        // neighbour.
        const int i = static_cast<int>(std::lround((tx[k] - x0) / s->spx));
        const int j = static_cast<int>(std::lround((ty[k] - y0) / s->spy));
        for (int di = -1; di <= 1 && !on_grid[k]; ++di)
            for (int dj = -1; dj <= 1 && !on_grid[k]; ++dj) {
                const int ii = i + di, jj = j + dj;
                if (ii >= 0 && ii < lx && jj >= 0 && jj < ly && Within(gx[ii], tx[k], tol) && Within(gy[jj], ty[k], tol))
                    on_grid[k] = 1;
            }
        // The flag is 0 or 1, so this counts the electrodes that fall on nodes. These get no point
        // record of their own.
        a_count += on_grid[k];
    }
    // Point electrodes: the turned ones inside the new grid, then one for
    // each electrode off the grid nodes that none of them covers.
    std::vector<Point_Electrode_Record> points;
    for (int k = 0; k < s->num_point_elecs; ++k) {
        Point_Electrode_Record p = s->point_elec[k];
        double py = 0;
        const double px = Rotate_Point(&py, p.x, p.y, a);
        // The grid covers every electrode of the table, so a point electrode outside it is none of
        // those and is dropped. One inside passes on its position, elevation and depth; other
        // fields start afresh.
        if (px >= X0 - tol && px <= X1 + tol && py >= Y0 - tol && py <= Y1 + tol) {
            Point_Electrode_Record q;
            q.x = px;
            q.y = py;
            q.z = p.z;
            q.depth = p.depth;
            points.push_back(q);
        }
    }
    // New electrodes are compared with the records carried over, not with those this loop appends,
    // so the bound must be taken before the loop.
    const size_t kept = points.size();
    for (int64_t k = 0; k < n; ++k) {
        if (on_grid[k])
            continue;
        bool covered = false;
        for (size_t q = 0; q < kept && !covered; ++q)
            covered = Within(points[q].x, tx[k], tol) && Within(points[q].y, ty[k], tol);
        if (!covered) {
            Point_Electrode_Record q;
            q.x = tx[k];
            q.y = ty[k];
            q.z = ez[k];
            points.push_back(q);
        }
    }
    // A capacity of 0 means that no limit is checked.
    const int64_t point_capacity = s->capacity.point_electrodes;
    if (point_capacity > 0 && static_cast<int64_t>(points.size()) > point_capacity) {
        std::snprintf(text, sizeof text,
                      "The rotated model grid needs %lld point electrodes.\nAt most %lld are allowed.\nThe data "
                      "set was not changed.",
                      static_cast<long long>(points.size()), static_cast<long long>(point_capacity));
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // The topography list: its points turned, then the electrodes on the
    // new nodes that it does not hold yet.
    const bool topo_list = s->num_topo_points > 0 || a_count > 0 || s->topo_type > 0;
    std::vector<double> lxs, lys, lzs;
    if (topo_list) {
        for (int m = 0; m < s->num_topo_points; ++m) {
            double py = 0;
            lxs.push_back(Rotate_Point(&py, s->topo_x[m], s->topo_y[m], a));
            lys.push_back(py);
            lzs.push_back(s->topo_z[m]);
        }
        const size_t before = lxs.size();
        // An electrode on a node has no point record to hold its elevation, so the elevation is
        // put in the topography list.
        for (int64_t k = 0; k < n; ++k) {
            if (!on_grid[k])
                continue;
            bool present = false;
            // This tolerance is far tighter than the node tolerance: a topography point that is
            // merely close to an electrode does not stand in for it.
            for (size_t m = 0; m < before && !present; ++m)
                present = Within(lxs[m], tx[k], 1e-8) && Within(lys[m], ty[k], 1e-8);
            if (!present) {
                lxs.push_back(tx[k]);
                lys.push_back(ty[k]);
                lzs.push_back(eh[k]);
            }
        }
        const int64_t topo_capacity = 2 * s->capacity.electrode_positions;
        if (topo_capacity > 0 && static_cast<int64_t>(lxs.size()) > topo_capacity) {
            std::snprintf(text, sizeof text,
                          "The rotated data set needs %lld topography points.\nAt most %lld are allowed.\nThe data "
                          "set was not changed.",
                          static_cast<long long>(lxs.size()), static_cast<long long>(topo_capacity));
            Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
    }

    // From here on the record changes.
    s->ngridx_saved = static_cast<uint32_t>(old_x);
    s->ngridy_saved = static_cast<uint32_t>(old_y);
    s->ngridx = lx;
    s->ngridy = ly;
    for (int i = 0; i < lx; ++i)
        s->xgrid[i] = gx[i];
    for (int j = 0; j < ly; ++j)
        s->ygrid[j] = gy[j];
    // These single-precision copies of the last lines must follow each change of the grid arrays.
    s->xgrid_last = static_cast<float>(X1);
    s->ygrid_last = static_cast<float>(Y1);
    // The point electrodes are not among the positions turned here, since their turned records are
    // ready in points and replace the old ones below.
    Turn_Other_Positions(s, a);
    for (size_t q = 0; q < points.size(); ++q)
        s->point_elec[q] = points[q];
    s->num_point_elecs = static_cast<int32_t>(points.size());
    // Positions are stored for each time in turn: 500 data at 3 times are 1500 entries. An ntime
    // of 0 counts as one time.
    const int64_t stored = D * std::max(1, s->ntime);
    for (int64_t i = 0; i < stored; ++i) {
        // The number of electrodes decides which positions hold data: two use C1 and P1, three add
        // P2 and four add C2. Unused entries are left alone.
        const int ne = s->data_nelec[i];
        s->c1_x[i] = Rotate_Point(&s->c1_y[i], s->c1_x[i], s->c1_y[i], a);
        s->p1_x[i] = Rotate_Point(&s->p1_y[i], s->p1_x[i], s->p1_y[i], a);
        if (ne > 2)
            s->p2_x[i] = Rotate_Point(&s->p2_y[i], s->p2_x[i], s->p2_y[i], a);
        if (ne > 3)
            s->c2_x[i] = Rotate_Point(&s->c2_y[i], s->c2_x[i], s->c2_y[i], a);
    }
    if (topo_list) {
        for (size_t m = 0; m < lxs.size(); ++m) {
            s->topo_x[m] = lxs[m];
            s->topo_y[m] = lys[m];
            s->topo_z[m] = lzs[m];
        }
        s->num_topo_points = static_cast<int32_t>(lxs.size());
        // If the list was wanted merely because of topo_type and is still empty, both flags keep
        // their values.
        if (a_count > 0 || !lxs.empty()) {
            s->topo_list_set = 1;
            s->topo_on_grid = 0;
        }
    }

    // Reference points from the new local coordinates to those of the file
    // read, composed with the global transform the data set already had.
    const double u = s->spxx;
    // The turn works in unit spacings, so the extents are divided by u and the results multiplied
    // back. For extents of 100 by 50 and a turn of 90 degrees, the far corner becomes local (-50,
    // 100) and the third point (-50, 0).
    const double X = s->xmax - s->xmin, Y = s->ymax - s->ymin;
    double l2y = 0, l3y = 0;
    const double l2x = u * Rotate_Point(&l2y, X / u, Y / u, a);
    const double l3x = u * Rotate_Point(&l3y, 0, Y / u, a);
    const double local[3][2] = {{0, 0}, {l2x, u * l2y}, {l3x, u * l3y}};
    // The same three corners in the coordinates of the file. An earlier transform must be applied
    // before the fields below are replaced, because it is read from the same record.
    double global[3][2] = {{s->xmin, s->ymin}, {s->xmax, s->ymax}, {s->xmin, s->ymax}};
    if (s->global_coords == 1)
        for (auto& g : global)
            Local_To_Global_XY(s, g[0], g[1], &g[0], &g[1]);
    s->global_coords = 1;
    s->global_type = 0;
    s->num_global_points = 3;
    for (int k = 0; k < 3; ++k) {
        s->local_x[k] = local[k][0];
        s->local_y[k] = local[k][1];
        s->global_x[k] = global[k][0];
        s->global_y[k] = global[k][1];
    }
    Set_Global_Transform(s);
    // The local origin is now 0, 0 and the extents keep their length. The old limits live on in
    // the reference points, so this must come after those are worked out.
    s->xmax = X;
    s->ymax = Y;
    s->xmin = 0;
    s->ymin = 0;

    const double degrees = angle * Radians_To_Degrees;
    // The comparison uses the final line counts, including a line added for coverage. An equal
    // node count gets the longer text with the advice on spacings.
    if (static_cast<int64_t>(lx) * ly < static_cast<int64_t>(old_x) * old_y)
        std::snprintf(text, sizeof text,
                      "The original model grid has %d by %d nodes.\nOptimum angle of rotation was %.2f deg.\nThe new "
                      "model grid has %d by %d nodes\nThe data with the transformed coordinates\nwill now be saved "
                      "into a new file.\n\nYou need to provide the name of the file.",
                      old_x, old_y, degrees, lx, ly);
    else
        std::snprintf(text, sizeof text,
                      "The original model grid has %d by %d nodes.\nOptimum angle of rotation was %.2f deg.\nThe new "
                      "model grid has %d by %d nodes\nThe data with the transformed coordinates\nwill now be saved "
                      "into a new file.\n\nYou might need to manually adjust the spacings\nbetween the model grid "
                      "lines to reduce the mesh\nsize if a non-uniform electrode spacing was used.\n\nYou need to "
                      "provide the name of the file.",
                      old_x, old_y, degrees, lx, ly);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    Clear_Window_To_Buffer(window);
    // Written on success alone; after a refusal the caller's variable is untouched. A null pointer
    // is accepted.
    if (angle_out)
        *angle_out = angle;
    return 0;
}

void Rotate_Model_Grid_Command(System_Info_Record* system, Survey_Data* s, int mode, Window_Handle window)
{
    if (!Point_Electrode_Grid_Ready(s))
        return;
    if (Find_Minimum_Model_Grid(s, mode, window, nullptr) != 0)
        return;   // refused with its message; nothing changed
    Save_Changed_Grid_And_Unload(system, s, "_r.dat", window);
}
