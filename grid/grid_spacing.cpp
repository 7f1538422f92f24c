#include "grid/grid_spacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "datafile/read_checks.h"
#include "datafile/write_data_file.h"
#include "dataset/electrode_checks.h"
#include "grid/grid_tools.h"
#include "platform/reporter.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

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
    lines->assign(1, first);
    while (lines->back() < end) {
        const double prev = lines->back();
        double c = prev;
        for (int k = 0; k < 4; ++k) {
            c = prev + h + 0.75 * h * k;
            bool near = false;
            for (double e : electrodes)
                if (e >= prev - window && e <= c + window) {
                    near = true;
                    break;
                }
            if (near || c >= end)
                break;
        }
        for (double u : close_centres)
            if (u >= prev && u <= c) {
                c = prev + 0.75 * (c - prev);
                break;
            }
        lines->push_back(c);
        if (static_cast<int>(lines->size()) > Max_Grid_Lines)
            return false;
    }
    return true;
}

}  // namespace

int Find_Optimum_Model_Grid(Survey_Data* s, int quiet, int nodes_per_spacing)
{
    Trace_Format(&Trace_Log, "Find_Optimum_Model_Grid num data %d spx %.2f spy %.2f\n", s->num_data, s->spx, s->spy);
    if (s->num_point_elecs < 1 || s->ngridx < 2 || s->ngridy < 2)
        return 0;
    const int a = nodes_per_spacing >= 1 ? nodes_per_spacing : 2;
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
    double x_end = s->xgrid[s->ngridx - 1], y_end = s->ygrid[s->ngridy - 1];
    for (int64_t k = 0; k < n; ++k) {
        x_end = std::max(x_end, ux[k]);
        y_end = std::max(y_end, uy[k]);
    }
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
            close_x.push_back((Mesh_Node_Position(s->xgrid, s->ngridx, a, p.node_x_lo) +
                               Mesh_Node_Position(s->xgrid, s->ngridx, a, p.node_x_hi)) / 2);
            close_y.push_back((Mesh_Node_Position(s->ygrid, s->ngridy, a, p.node_y_lo) +
                               Mesh_Node_Position(s->ygrid, s->ngridy, a, p.node_y_hi)) / 2);
        }
    // The y window is the wider one: y lines spread out less readily.
    std::vector<double> gx, gy;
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
    auto on_grid = [&](double x, double y) {
        bool in_x = false, in_y = false;
        for (double g : gx)
            in_x = in_x || Within_Tolerance(g, x, tol);
        for (double g : gy)
            in_y = in_y || Within_Tolerance(g, y, tol);
        return in_x && in_y;
    };
    std::vector<int64_t> off, on;
    const int present = s->num_point_elecs;
    for (int64_t k = 0; k < n; ++k) {
        if (on_grid(ux[k], uy[k])) {
            on.push_back(k);
            continue;
        }
        bool covered = false;
        for (int q = 0; q < present && !covered; ++q)
            covered = Within_Tolerance(s->point_elec[q].x, ux[k], tol) &&
                      Within_Tolerance(s->point_elec[q].y, uy[k], tol);
        if (!covered)
            off.push_back(k);
    }
    std::vector<int64_t> listed;
    const int topo_present = s->num_topo_points;
    for (int64_t k : on) {
        bool there = false;
        for (int m = 0; m < topo_present && !there; ++m)
            there = Within_Tolerance(s->topo_x[m], ux[k], tol) && Within_Tolerance(s->topo_y[m], uy[k], tol);
        if (!there)
            listed.push_back(k);
    }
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
    const int old_x = s->ngridx, old_y = s->ngridy;
    s->ngridx = static_cast<int32_t>(gx.size());
    s->ngridy = static_cast<int32_t>(gy.size());
    std::copy(gx.begin(), gx.end(), s->xgrid);
    std::copy(gy.begin(), gy.end(), s->ygrid);
    s->xgrid_last = static_cast<float>(gx.back());
    s->ygrid_last = static_cast<float>(gy.back());
    for (int64_t k : off) {
        Point_Electrode_Record p;
        p.x = ux[k];
        p.y = uy[k];
        p.z = table.z[k];
        s->point_elec[s->num_point_elecs++] = p;
    }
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
    const unsigned box = BOX_OK | BOX_ICON_INFORMATION;
    if (s->data_loaded != 1 || s->num_data < 1) {
        Message_Box("You must read in a data file before using this option!", "Message", box);
        return;
    }
    if (s->grid_type != 1 || s->num_point_elecs < 1) {
        Message_Box(s->num_point_elecs < 1 ? "This option is only used for data with arbitrary point electrodes!"
                                           : "The non-uniform grid format must be used!",
                    "Message", box);
        return;
    }
    if (Find_Optimum_Model_Grid(s, 0, model->nenodes) != 1)
        return;   // refused with its message; nothing changed
    char name[512];
    char title[512] = "File Name for modified grid file";
    Replace_File_Extension(name, sizeof name, s->data_file_name, "_m.dat");
    bool failed = false;
    if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Input_Folder, 0) != 0)
        failed = Save_Data_File(s, name, sizeof name) != 0;   // a failure has been told
    if (!failed)
        Message_Box("You need to read the file with the\ntransformed coordinates to use it.", "Message", box);
    // The record now holds a grid that no other command expects.
    s->num_data = 0;
    s->data_loaded = 0;
}
