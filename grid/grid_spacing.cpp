/*
 * Gives data sets with point electrodes a new set of model grid lines and has the result written
 * to a new file. One way keeps the mean spacing, leaves out lines where no electrode is near and
 * tightens intervals around electrode pairs that stand too close. The other lays uniform lines
 * between limits set in a dialog; electrodes on the old nodes become point electrodes first, and
 * those that land on new nodes are removed afterwards. The dialog command can run the first way on
 * the result of the second. In both, the new lines are built aside and checked against the limits
 * before they replace the old ones.
 */
#include "grid/grid_spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datafile/read_checks.h"
#include "datafile/write_data_file.h"
#include "dataset/electrode_checks.h"
#include "dataset/elevation.h"
#include "platform/dialog.h"
#include "grid/grid_tools.h"
#include "platform/reporter.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Checked before new lines are copied into the record's grid arrays, because std::copy does not
// check their room.
constexpr int Max_Grid_Lines = 1024;

// Position of mesh node `node` of the present grid, n mesh intervals per grid
// interval (node n k + j lies j/n of the way through interval k).
double Mesh_Node_Position(const double* g, int lines, int n, int node)
{
    const int k = std::min(node / n, lines - 2);
    return g[k] + (g[k + 1] - g[k]) * (node - n * k) / n;
}

// New lines along one axis from the first present line to past the end:
// the next line h on, or up to three further 0.75 h steps out while no
// electrode lies near; an interval holding the middle of a too-close pair
// of point electrodes is shortened to 0.75 of itself. Returns false when
// more than Max_Grid_Lines lines would be needed.
bool Place_Lines(double first, double end, double h, double window, const std::vector<double>& electrodes,
                 const std::vector<double>& close_centres, std::vector<double>* lines)
{
    // The first present line is kept, and the loop ends with a line at or past end, so the span is
    // covered.
    lines->assign(1, first);
    while (lines->back() < end) {
        const double prev = lines->back();
        double c = prev;
        for (int k = 0; k < 4; ++k) {
            // The steps tried are 1, 1.75, 2.5 and 3.25 times h. With h = 1, window 0.7425, a line
            // at 0 and the next electrode at 1.9, the first try reaches only 1.7425; the second
            // reaches 2.4925, so the line goes to 1.75.
            c = prev + h + 0.75 * h * k;
            bool near = false;
            for (double e : electrodes)
                if (e >= prev - window && e <= c + window) {
                    near = true;
                    break;
                }
            // The first candidate with an electrode near is taken, so wide intervals arise where
            // the ground is empty. If none is near in four tries, the widest one stands.
            if (near || c >= end)
                break;
        }
        // Applied once for each interval, however many pairs it holds: from 4 to 5 with a pair
        // centred at 4.6, the new line goes to 4.75.
        for (double u : close_centres)
            if (u >= prev && u <= c) {
                c = prev + 0.75 * (c - prev);
                break;
            }
        lines->push_back(c);
        // Also stops the loop early when h is very small against the span.
        if (static_cast<int>(lines->size()) > Max_Grid_Lines)
            return false;
    }
    return true;
}

}  // namespace

// Returns 1 when the grid was replaced, 0 when there is nothing to work on, and -1 when refused
// with a message. quiet suppresses the closing message of a success, not the refusals.
int Find_Optimum_Model_Grid(Survey_Data* s, int quiet, int nodes_per_spacing)
{
    Trace_Format(&Trace_Log, "Find_Optimum_Model_Grid num data %d spx %.2f spy %.2f\n", s->num_data, s->spx, s->spy);
    if (s->num_point_elecs < 1 || s->ngridx < 2 || s->ngridy < 2)
        return 0;
    const int a = nodes_per_spacing >= 1 ? nodes_per_spacing : 2;
    // The node count is lent to the record for this one call, so that the node numbers it yields
    // match the count a passed to Mesh_Node_Position below. The record's own value is put back at
    // once.
    const uint32_t saved_nodes = s->nenodes;
    s->nenodes = static_cast<uint32_t>(a);
    Point_Elec_Nearest(s, 1, nullptr);
    s->nenodes = saved_nodes;

    Unique_Electrodes table;
    int row = 0;
    Build_Unique_Electrodes(s, &table, nullptr, &row);
    const int64_t n = table.count;
    const std::vector<double> ux(table.x.begin(), table.x.begin() + n);
    const std::vector<double> uy(table.y.begin(), table.y.begin() + n);
    // The far end is the last present line or the furthest electrode beyond it, so the new grid
    // does not end short of the old one.
    double x_end = s->xgrid[s->ngridx - 1], y_end = s->ygrid[s->ngridy - 1];
    for (int64_t k = 0; k < n; ++k) {
        x_end = std::max(x_end, ux[k]);
        y_end = std::max(y_end, uy[k]);
    }
    // The mean interval, also for uneven lines: 21 lines from 0 to 20 give 1, wherever the lines
    // between them lie. At least two lines are needed, which the test at the top ensures.
    const double hx = (s->xgrid[s->ngridx - 1] - s->xgrid[0]) / (s->ngridx - 1);
    const double hy = (s->ygrid[s->ngridy - 1] - s->ygrid[0]) / (s->ngridy - 1);

    // Middles of the point electrodes that stand too close to another of the
    // same datum, on the present grid's mesh nodes.
    std::vector<double> close_x, close_y;
    if (s->close_same_array >= 1 && s->point_nodes)
        for (int k = 0; k < s->num_point_elecs; ++k) {
            if (s->point_elec[k].same_datum != 1)
                continue;
            const Point_Electrode_Nodes& p = s->point_nodes[k];
            // Node numbers refer to the present grid, so they have to be turned into positions
            // before the record's lines are replaced.
            close_x.push_back((Mesh_Node_Position(s->xgrid, s->ngridx, a, p.node_x_lo) +
                               Mesh_Node_Position(s->xgrid, s->ngridx, a, p.node_x_hi)) / 2);
            close_y.push_back((Mesh_Node_Position(s->ygrid, s->ngridy, a, p.node_y_lo) +
                               Mesh_Node_Position(s->ygrid, s->ngridy, a, p.node_y_hi)) / 2);
        }
    // The y window is the wider one: y lines spread out less readily.
    std::vector<double> gx, gy;
    // The x window stays just under one 0.75 step, so a step is held back when the following one
    // would about reach an electrode. The y lines are not tried once the x lines have failed.
    const bool fits = Place_Lines(s->xgrid[0], x_end, hx, 0.99 * 0.75 * hx, ux, close_x, &gx) &&
                      Place_Lines(s->ygrid[0], y_end, hy, 0.99 * hy, uy, close_y, &gy);
    char text[1024];
    if (!fits) {
        std::snprintf(text, sizeof text,
                      "The new model grid would need more than %d grid lines in one direction.\nThe data set was "
                      "not changed.",
                      Max_Grid_Lines);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return -1;
    }

    // Electrodes on and off the new nodes.
    const double tol = s->node_tolerance;
    // x and y can be tested apart because each x line crosses each y line in a node.
    auto on_grid = [&](double x, double y) {
        bool in_x = false, in_y = false;
        for (double g : gx)
            in_x = in_x || Within_Tolerance(g, x, tol);
        for (double g : gy)
            in_y = in_y || Within_Tolerance(g, y, tol);
        return in_x && in_y;
    };
    std::vector<int64_t> off, on;
    // Taken before anything is appended, so the searches below look through the old records alone.
    const int present = s->num_point_elecs;
    for (int64_t k = 0; k < n; ++k) {
        if (on_grid(ux[k], uy[k])) {
            on.push_back(k);
            continue;
        }
        // An electrode that already has a point record within the tolerance needs no second one.
        bool covered = false;
        for (int q = 0; q < present && !covered; ++q)
            covered = Within_Tolerance(s->point_elec[q].x, ux[k], tol) &&
                      Within_Tolerance(s->point_elec[q].y, uy[k], tol);
        if (!covered)
            off.push_back(k);
    }
    // Electrodes on nodes whose elevation the topography list does not hold yet. They are
    // collected first, so that the final length is known before the capacity test.
    std::vector<int64_t> listed;
    const int topo_present = s->num_topo_points;
    for (int64_t k : on) {
        bool there = false;
        for (int m = 0; m < topo_present && !there; ++m)
            there = Within_Tolerance(s->topo_x[m], ux[k], tol) && Within_Tolerance(s->topo_y[m], uy[k], tol);
        if (!there)
            listed.push_back(k);
    }
    // A capacity of 0 switches its test off. Both tests use the full final counts, so the
    // appending below cannot overrun a table that has a limit.
    const int64_t point_capacity = s->capacity.point_electrodes;
    const int64_t topo_capacity = 2 * s->capacity.electrode_positions;
    if ((point_capacity > 0 && present + static_cast<int64_t>(off.size()) > point_capacity) ||
        (topo_capacity > 0 && topo_present + static_cast<int64_t>(listed.size()) > topo_capacity)) {
        Message_Box("The new model grid needs more point electrodes or topography points\nthan the data set can "
                    "hold. The data set was not changed.",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return -1;
    }

    // From here on the record changes.
    s->ngridx_saved = static_cast<uint32_t>(s->ngridx);
    s->ngridy_saved = static_cast<uint32_t>(s->ngridy);
    // The closing message compares old and new counts, and the record's own are overwritten next.
    const int old_x = s->ngridx, old_y = s->ngridy;
    s->ngridx = static_cast<int32_t>(gx.size());
    s->ngridy = static_cast<int32_t>(gy.size());
    std::copy(gx.begin(), gx.end(), s->xgrid);
    std::copy(gy.begin(), gy.end(), s->ygrid);
    s->xgrid_last = static_cast<float>(gx.back());
    s->ygrid_last = static_cast<float>(gy.back());
    // New records follow the present ones. They get a position and the table's z; the other fields
    // keep their initial values.
    for (int64_t k : off) {
        Point_Electrode_Record p;
        p.x = ux[k];
        p.y = uy[k];
        p.z = table.z[k];
        s->point_elec[s->num_point_elecs++] = p;
    }
    // The flags are set as soon as one electrode lies on a node, even if the list already held its
    // point and nothing is added.
    if (!on.empty()) {
        for (int64_t k : listed) {
            s->topo_x[s->num_topo_points] = ux[k];
            s->topo_y[s->num_topo_points] = uy[k];
            s->topo_z[s->num_topo_points] = table.h[k];
            ++s->num_topo_points;
        }
        s->topo_list_set = 1;
        s->topo_on_grid = 0;
    }
    if (quiet == 0) {
        std::snprintf(text, sizeof text,
                      "\nThe original model grid has %d by %d nodes.\nThe new model grid has %d by %d nodes\nThe data "
                      "with the new model grid will\nnow be saved into a new file.\nYou need to provide the name of "
                      "the file.",
                      old_x, old_y, s->ngridx, s->ngridy);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return 1;
}

void Optimize_Grid_Spacings_Command(System_Info_Record* system, Survey_Data* s, const Inversion_Model* model,
                                    Window_Handle window)
{
    // The grid is changed in place, so all refusals have to come before the save, which also
    // unloads the data set.
    if (!Point_Electrode_Grid_Ready(s))
        return;
    if (Find_Optimum_Model_Grid(s, 0, model->nenodes) != 1)
        return;   // refused with its message; nothing changed
    Save_Changed_Grid_And_Unload(system, s, "_m.dat", window);
}

namespace {

// Straight-line distance in unit spacings with a fixed limit, unlike the node tolerance used
// above. Turning nodes into point electrodes and removing them again both use this test, so they
// agree on what lies on a node.
bool Near_Node(double x, double y, double gx, double gy) { return std::hypot(x - gx, y - gy) < 1e-4; }

// Uniform lines from first to last (reached exactly, or passed by less than
// a step), plus two edge lines each side when asked.
std::vector<double> Uniform_Lines(double first, double last, double step, int edges)
{
    std::vector<double> g(1, first);
    // From 0 to 10 with step 3 this gives 0, 3, 6, 9 and 12. The size test ends the loop one line
    // past the limit, which the caller then refuses, so a tiny step cannot fill the memory.
    while (g.back() < last && g.size() <= static_cast<size_t>(Max_Grid_Lines))
        g.push_back(g.back() + step);
    // The line nearer the grid is inserted first so that the order stays ascending: 0 to 12 with
    // step 3 becomes -6 to 18.
    if (edges) {
        g.push_back(g.back() + step);
        g.push_back(g.back() + step);
        g.insert(g.begin(), first - step);
        g.insert(g.begin(), first - 2 * step);
    }
    return g;
}

// The dialog's proposal, kept between uses (file units for the spacings,
// unit spacings for the limits), and the options found on opening.
struct Spacing_Dialog_State {
    // Must be set before the dialog opens, since its procedure reads the grid through it on each
    // message.
    Survey_Data* survey = nullptr;
    double spx_new = 1, spy_new = 1, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The three choices as they stood on opening, for Cancel to put back.
    int options[3] = {};
    // The dialog closes with 1 even when the new grid was refused, so the command needs this flag
    // to tell the two cases apart.
    int refused = 0;
};
Spacing_Dialog_State spacing_dialog;

// The radio buttons write their choice straight into the survey, while the typed numbers are read
// when OK is pressed. Cancel therefore has to restore the choices but not the grid, which nothing
// has touched by then.
intptr_t ChangeGridSpacingsDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Spacing_Dialog_State* d = &spacing_dialog;
    Survey_Data* s = d->survey;
    char text[512];
    // Grid positions count in x spacings on both axes, so spxx scales y as well: with ymin 100,
    // spxx 2 and a last line at 20, the grid ends at 140.
    const double last_x = s->xmin + s->xgrid[s->ngridx - 1] * s->spxx;
    const double last_y = s->ymin + s->ygrid[s->ngridy - 1] * s->spxx;
    switch (message) {
    case MSG_INITDIALOG:
        d->options[0] = s->use_uniform_grid;
        d->options[1] = s->add_edge_lines;
        d->options[2] = s->adjust_spacings;
        std::snprintf(text, sizeof text,
                      "Current X and Y model grid spacings are %.2f and %.2f. Minimum electrode spacing is %.2f.",
                      s->spxx, s->spyy, s->min_spacing * s->spxx);
        Set_Dlg_Item_Text(dialog, 5651, text);
        std::snprintf(text, sizeof text,
                      "Current X model grid limits : %.2f, %.2f   Current Y model grid limits : %.2f, %.2f", s->xmin,
                      last_x, s->ymin, last_y);
        Set_Dlg_Item_Text(dialog, 5652, text);
        Check_Radio_Button(dialog, 5653, 5654, s->use_uniform_grid ? 5654 : 5653);
        Check_Radio_Button(dialog, 5661, 5662, s->add_edge_lines ? 5662 : 5661);
        Check_Radio_Button(dialog, 5663, 5664, s->adjust_spacings ? 5664 : 5663);
        Set_Dlg_Item_Float(dialog, 5655, s->spxx, "%.2f");
        Set_Dlg_Item_Float(dialog, 5656, s->spyy, "%.2f");
        Set_Dlg_Item_Float(dialog, 5657, s->xmin, "%.2f");
        Set_Dlg_Item_Float(dialog, 5658, last_x, "%.2f");
        Set_Dlg_Item_Float(dialog, 5659, s->ymin, "%.2f");
        Set_Dlg_Item_Float(dialog, 5660, last_y, "%.2f");
        Set_Dlg_Item_Focus(dialog, 5655);
        return 0;
    case MSG_COMMAND: {
        const int id = Low_Word(wparam);
        // Each pair is one yes or no option: the first button stores 0 in the field and the second
        // 1.
        struct Pair {
            int first, second;
            int32_t* field;
        } pairs[3] = {{5653, 5654, &s->use_uniform_grid},
                      {5661, 5662, &s->add_edge_lines},
                      {5663, 5664, &s->adjust_spacings}};
        for (const Pair& p : pairs)
            if (id == p.first || id == p.second) {
                *p.field = id == p.second ? 1 : 0;
                Check_Radio_Button(dialog, p.first, p.second, id);
                return 1;
            }
        if (id == ID_OK) {
            auto read = [dialog](int control, int limit) {
                // The buffer must hold limit + 1 characters with the closing zero; the largest
                // limit used here is 44.
                char t[48] = "";
                Get_Dlg_Item_Text(dialog, control, t, limit + 1);
                return std::atof(t);   // a non-number reads as 0
            };
            // Half the present spacing is the least accepted. With 2 now, a typed 0.5 becomes 1,
            // and so does an empty or unreadable entry, which reads as 0.
            d->spx_new = std::max(read(5655, 40), 0.5 * s->spxx);
            d->spy_new = std::max(read(5656, 40), 0.5 * s->spyy);
            // The grid can only widen.
            d->x1 = std::min((read(5657, 44) - s->xmin) / s->spxx, s->xgrid[0]);
            // With xmin 100, spxx 2 and a last line at 20, a typed 150 becomes 25 and widens the
            // grid, while 120 becomes 10 and is held at 20.
            d->x2 = std::max((read(5658, 44) - s->xmin) / s->spxx, s->xgrid[s->ngridx - 1]);
            d->y1 = std::min((read(5659, 44) - s->ymin) / s->spxx, s->ygrid[0]);
            d->y2 = std::max((read(5660, 44) - s->ymin) / s->spxx, s->ygrid[s->ngridy - 1]);
            // Cleared on each OK because the state outlives the dialog, and a refusal from an
            // earlier use would otherwise stop the command.
            d->refused = 0;
            if (s->use_uniform_grid == 1 &&
                Set_Uniform_X_Y_Spacings(s, d->spx_new, d->spy_new, d->x1, d->x2, d->y1, d->y2) != 0)
                d->refused = 1;
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            s->use_uniform_grid = d->options[0];
            s->add_edge_lines = d->options[1];
            s->adjust_spacings = d->options[2];
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

// Gives each grid node used by a datum a point electrode of its own, so that its position survives
// when the lines move. Returns the number added, or -1 with nothing added when they do not fit.
int Check_Electrodes_On_Grid_Used(Survey_Data* s)
{
    const int nx = s->ngridx, ny = s->ngridy;
    const int64_t D = s->num_data;
    // One char per node rather than vector<bool>, whose packed bits would make threads write to
    // the same byte.
    std::vector<char> used(static_cast<size_t>(nx) * ny, 0);
    // One y line per iteration: each writes only the flags of its own row.
#pragma omp parallel for schedule(static)
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const double gx = s->xgrid[i], gy = s->ygrid[j];
            bool hit = false;
            // The search stops at the first datum that uses the node, so unused nodes cost the
            // most: they are compared with all the data.
            for (int64_t k = 0; k < D && !hit; ++k) {
                const int ne = s->data_nelec[k];
                hit = Near_Node(s->c1_x[k], s->c1_y[k], gx, gy) || Near_Node(s->p1_x[k], s->p1_y[k], gx, gy) ||
                      (ne > 2 && (Near_Node(s->p2_x[k], s->p2_y[k], gx, gy) || Near_Node(s->c2_x[k], s->c2_y[k], gx, gy)));
            }
            used[static_cast<size_t>(j) * nx + i] = hit;
        }
    // Collected in one thread in ascending node order, so the new electrodes come in the same
    // order for any number of threads.
    std::vector<int64_t> nodes;
    for (int64_t m = 0; m < static_cast<int64_t>(used.size()); ++m)
        if (used[m])
            nodes.push_back(m);
    const int64_t capacity = s->capacity.point_electrodes;
    if (capacity > 0 && s->num_point_elecs + static_cast<int64_t>(nodes.size()) > capacity)
        return -1;
    const int first = s->num_point_elecs;
#pragma omp parallel for schedule(static)
    // Each iteration fills its own slot after the present records, and the count is raised once
    // the loop is done.
    for (int64_t k = 0; k < static_cast<int64_t>(nodes.size()); ++k) {
        Point_Electrode_Record p;
        p.x = s->xgrid[nodes[k] % nx];
        p.y = s->ygrid[nodes[k] / nx];
        p.z = Interpolate_Elevation_From_Topography(s, 1, p.x, p.y);
        s->point_elec[first + k] = p;
    }
    s->num_point_elecs += static_cast<int32_t>(nodes.size());
    return static_cast<int>(nodes.size());
}

// Removes point electrodes that the new grid lines make needless because a node now lies at their
// position. It has to run after the new lines are in the record.
void Check_Point_Electrodes_On_New_Grid(Survey_Data* s)
{
    const int n = s->num_point_elecs;
    std::vector<char> on(static_cast<size_t>(n), 0);
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        const Point_Electrode_Record& p = s->point_elec[k];
        // An electrode with a depth other than 0 keeps its record, even directly below a node.
        if (p.depth != 0)
            continue;
        for (int j = 0; j < s->ngridy && !on[k]; ++j)
            for (int i = 0; i < s->ngridx && !on[k]; ++i)
                on[k] = Near_Node(p.x, p.y, s->xgrid[i], s->ygrid[j]);
    }
    // The survivors move down in place and keep their order. kept does not run ahead of k, so no
    // record is overwritten before it has been read.
    int kept = 0;
    for (int k = 0; k < n; ++k)
        if (!on[k])
            s->point_elec[kept++] = s->point_elec[k];
    s->num_point_elecs = kept;
}

int Set_Uniform_X_Y_Spacings(Survey_Data* s, double spx_new, double spy_new, double x1, double x2, double y1,
                             double y2)
{
    // Both steps are divided by the x spacing, the unit of both axes: with spxx 2, new spacings of
    // 3 and 4 become steps of 1.5 and 2.
    const double step_x = spx_new / s->spxx, step_y = spy_new / s->spxx;
    Trace_Format(&Trace_Log, "x1 %.2f x2 %.2f spxx_new %.2f spyy_new %.2f step %.2f\n", x1, x2, spx_new, spy_new,
                 step_x);
    const std::vector<double> gx = Uniform_Lines(x1, x2, step_x, s->add_edge_lines == 1);
    const std::vector<double> gy = Uniform_Lines(y1, y2, step_y, s->add_edge_lines == 1);
    char text[512];
    if (gx.size() < 3 || gy.size() < 3) {
        // A data file needs more than two grid lines each way.
        std::snprintf(text, sizeof text,
                      "The new model grid would have %zu by %zu grid lines.\nAt least 3 lines in each direction are "
                      "needed.\nThe model grid was not changed.",
                      gx.size(), gy.size());
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    if (static_cast<int>(gx.size()) > Max_Grid_Lines || static_cast<int>(gy.size()) > Max_Grid_Lines) {
        std::snprintf(text, sizeof text,
                      "The new model grid would need %zu by %zu grid lines.\nAt most %d lines in each direction are "
                      "allowed.\nThe model grid was not changed.",
                      gx.size(), gy.size(), Max_Grid_Lines);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // This call changes the record, so it follows the checks on the line counts, and it must
    // precede the new lines, because it finds the used electrodes on the old nodes.
    if (Check_Electrodes_On_Grid_Used(s) < 0) {
        Message_Box("The electrodes on the model grid do not fit in the table of point electrodes.\nThe model grid "
                    "was not changed.",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    s->ngridx = static_cast<int32_t>(gx.size());
    s->ngridy = static_cast<int32_t>(gy.size());
    std::copy(gx.begin(), gx.end(), s->xgrid);
    std::copy(gy.begin(), gy.end(), s->ygrid);
    s->xgrid_last = static_cast<float>(gx.back());
    s->ygrid_last = static_cast<float>(gy.back());
    // An electrode on both an old and a new node was given a point record above and loses it again
    // here; one between the new lines keeps it.
    Check_Point_Electrodes_On_New_Grid(s);
    return 0;
}

void Change_Grid_Spacings_Command(System_Info_Record* system, Survey_Data* s, const Inversion_Model* model,
                                  int* program_state, Window_Handle window)
{
    *program_state = 5650;
    if (s->data_loaded != 1 || s->num_data < 1) {
        Message_Box("You must read in a data file before using this option!", "Message",
                    BOX_OK | BOX_ICON_INFORMATION);
        return;
    }
    // Long electrodes will do in place of point electrodes, but the grid type must be 1 in either
    // case.
    if ((s->num_point_elecs < 1 && s->num_long < 1) || s->grid_type != 1) {
        Message_Box("This option can only be used for data sets with\npoint electrodes and non-uniform model grid!",
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
    spacing_dialog.survey = s;
    if (Dialog_Box("ChangeGridSpacingsDiaBox", window, ChangeGridSpacingsDiaProc) != 1)
        return;
    if (spacing_dialog.refused)
        return;   // told; the grid is as it was
    // This step also runs when the uniform grid was not chosen, and then works on the present
    // lines. Its result is not tested: after a refusal the grid stands as it was and is still
    // offered for saving. The product is formed in 64 bits before it is compared with the cell
    // limit.
    if (s->adjust_spacings == 1 && s->ngridx < 1024 && s->ngridy < 1024 &&
        static_cast<int64_t>(s->ngridx) * s->ngridy < system->Max_Model_Cells)
        Find_Optimum_Model_Grid(s, 1, model->nenodes);
    char name[512];
    char title[512] = "File Name for modified grid file";
    Replace_File_Extension(name, sizeof name, s->data_file_name, "_m.dat");
    // Stays false when the Save dialog is cancelled, since no write was tried.
    bool failed = false;
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0) != 0)
        failed = Save_Data_File(s, name, sizeof name) != 0;   // a failure has been told
    // The data set is unloaded whatever became of the save. The counts are cleared together with
    // the loaded flag, so commands that test either of them find no data.
    s->num_data = 0;
    s->num_point_elecs = 0;
    s->num_long = 0;
    s->data_loaded = 0;
    if (!failed)
        Message_Box("You need to read in the new file to\nmake use of the changed model grid!", "Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
}
