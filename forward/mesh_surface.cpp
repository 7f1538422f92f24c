// The surface plane of the forward mesh: how many edge nodes it has on each
// side, the refusal of a plane larger than the system allows, the ground
// elevation of every node column and the horizontal node positions along
// sloping ground; and the damped topography model.
//
// Surface node (i, j), i = 1 .. lx along x and j = 1 .. ly along y, is
// element (j - 1) lx + i - 1 of the per-column arrays. With d nodes per grid
// interval, grid line g (0-based) lies on node line ixfirst + d g in x and
// jyfirst + d g in y.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Outside distance of a position beyond [0, last].
double Outside_Distance(double v, double last)
{
    if (v < 0.0)
        return -v;
    if (v > last)
        return v - last;
    return 0.0;
}

// Edge intervals next to the grid that always keep the edge factor.
constexpr int MESH_FAR_SIDE_KEEP = 9;

int Default_Edge_Index(int d)
{
    return d == 4 ? 17 : d == 3 ? 15 : 14;
}

}  // namespace

void Get_Mesh_Extension_Factors(const Inversion_Model* model, float* first, float* second)
{
    double a, b;
    if (model->use_fem == 1) {
        a = model->mesh_extension_count;
        b = model->mesh_extension_count_z;
    } else {
        a = model->mesh_extension_factor;
        b = model->mesh_extension_depth;
    }
    if (model->extended_mesh_buffer_nodes == 1) {
        a = (a + 1.0) * 0.45;
        b = (b + 1.0) * 0.45;
    }
    *first = static_cast<float>(a);
    *second = static_cast<float>(b);
}

void Set_Mesh_Edge_Counts(Survey_Data* survey, Inversion_Model* model)
{
    const int d = model->nenodes;
    model->far_padding_lines = 0;
    if (survey->tank_model == 1) {
        model->ixfirst = model->jyfirst = model->topo_grid_counts[0];
        model->mesh_growth = model->depth_growth_default;
    } else if (survey->tank_model == 0) {
        const int p = Default_Edge_Index(d);
        model->ixfirst = model->jyfirst = p;
        if (model->extended_mesh_buffer_nodes < 1) {
            model->mesh_growth = model->mesh_growth_default;
            model->edge_distance = model->topo_edge_distance;
            // The far padding beyond the p - 1 grown edge intervals (not for
            // far electrodes on the mesh, whose widening below reaches them).
            // A borehole mesh turns the outermost of its own edge intervals
            // into far padding without adding any: over a conductive layer
            // the potential of a buried source still falls off slower than
            // 1 / r at the edges of the grown intervals, and the mixed
            // boundary condition there took 5-10 % off the pole-pole and
            // cross-hole pole-pole data.
            const bool borehole = survey->num_boreholes > 0 ||
                                  survey->borehole_format_converted_to_subsurface_point != 0;
            if (survey->num_remote != 1 && borehole)
                model->far_padding_lines = std::clamp(p - 1 - MESH_FAR_SIDE_KEEP, 0, MESH_FAR_PADDING_MAX);
            if (survey->num_remote != 1 && !borehole) {
                const double extent = std::max({survey->grid_extent, static_cast<double>(survey->xgrid_last),
                                                static_cast<double>(survey->ygrid_last)});
                int extra = 0;
                model->far_padding_lines = Far_Padding_Split(1.0 / std::max(d, 1), model->mesh_growth, p - 1,
                                                             MESH_FAR_SIDE_KEEP, Mesh_Far_Reach_Side() * extent,
                                                             Mesh_Far_Growth(), &extra);
                model->ixfirst = model->jyfirst = p + extra;
            }
        } else {
            // Extended boundaries: enough edge nodes to reach e times the grid extent.
            float e = 0.0f, unused = 0.0f;
            Get_Mesh_Extension_Factors(model, &e, &unused);
            const float f = model->mesh_growth_default * 1.05f;
            model->mesh_growth = f;
            model->edge_distance = model->topo_edge_distance * 1.25f;
            const double target = static_cast<double>(e) * survey->grid_extent;
            int n = 1;
            double s = 1.0 / d, step = 1.0 / d;
            for (int k = 2; k <= 5 * p; ++k) {
                s += step;
                step *= f;
                if (target > s)
                    n = k;
            }
            if (n >= p)
                model->ixfirst = model->jyfirst = n;
        }
    }

    // Far electrodes: widen the edges until they lie on the mesh.
    model->remote_electrodes_on_mesh = survey->num_remote == 1 ? 1 : 0;
    if (survey->num_remote == 1) {
        const double f = model->mesh_growth;
        const double last_x = survey->xgrid_last, last_y = survey->ygrid_last;
        double Lx = Outside_Distance(survey->c2_remote_x, last_x);
        double Ly = Outside_Distance(survey->c2_remote_y, last_y);
        if (survey->p2_remote == 1) {
            Lx = std::max(Lx, Outside_Distance(survey->p2_remote_x, last_x));
            Ly = std::max(Ly, Outside_Distance(survey->p2_remote_y, last_y));
        }
        double S = 0.0, power = 1.0;
        for (int k = 0; k < model->ixfirst; ++k) {
            S += power / d;
            power *= f;
        }
        double step = power / d;
        while (Lx > S || Ly > S * survey->spy) {
            ++model->ixfirst;
            ++model->jyfirst;
            S += step;
            step *= f;
            if (model->ixfirst > 35) {
                // Too far to reach: the far electrodes are left off the mesh.
                model->remote_electrodes_on_mesh = 0;
                model->ixfirst = model->jyfirst = 20;
                break;
            }
        }
        model->ixfirst += 3;
        model->jyfirst += 3;
    }
    model->lx = 2 * model->ixfirst + d * (survey->ngridx - 1) - 1;
    model->ly = 2 * model->jyfirst + d * (survey->ngridy - 1) - 1;
}

void Set_Mesh_Surface_Elevations(const Survey_Data* survey, Inversion_Model* model)
{
    const int lx = model->lx, ly = model->ly;
    const int cx = model->ixfirst, cy = model->jyfirst;
    const int ngx = survey->ngridx, ngy = survey->ngridy;
    const int d = model->nenodes == 2 || model->nenodes == 3 ? model->nenodes : 4;
    float* offset = model->node_depth;
    const int64_t columns = static_cast<int64_t>(lx) * ly;
    if (offset == nullptr || columns > model->array_sizes.mesh_nodes)
        return;  // refused by the mesh-size check before any caller gets here
    if (survey->topo_type == 0) {
        for (int64_t q = 0; q < columns; ++q)
            offset[q] = 0.0f;
        return;
    }
    const int ax = cx + d * (ngx - 1), ay = cy + d * (ngy - 1);  // last grid-area node lines
    const bool refined = d == 4 && model->refine_topography == 1 && model->topo_refined == 1 &&
                         model->topo_refine_factor == 4;
    if (refined) {
        const int64_t row = 4 * static_cast<int64_t>(ngx - 1) + 1;
        for (int iy = cy; iy <= ay; ++iy)
            for (int ix = cx; ix <= ax; ++ix)
                offset[(ix - 1) + static_cast<int64_t>(lx) * (iy - 1)] =
                    static_cast<float>(survey->topo_nodes[(iy - cy) * row + (ix - cx)]);
    } else {
        for (int j = 0; j < ngy; ++j)
            for (int i = 0; i < ngx; ++i)
                offset[(cx + d * i - 1) + static_cast<int64_t>(lx) * (cy + d * j - 1)] =
                    survey->topo_grid[static_cast<int64_t>(j) * ngx + i];
        Interpolate_Grid_Area_Nodes(lx, cx, cy, d, ngx, ngy, offset);
    }
    Extend_Grid_Area_Border(lx, ly, cx, cy, ax, ay, offset);
}

void Interpolate_Grid_Area_Nodes(int lx, int cx, int cy, int d, int ngx, int ngy, float* values)
{
    const int ax = cx + d * (ngx - 1), ay = cy + d * (ngy - 1);
    auto V = [&](int i, int j) {
        return static_cast<double>(values[(cx + d * i - 1) + static_cast<int64_t>(lx) * (cy + d * j - 1)]);
    };
    // Position of a grid-area node line: grid interval g and fraction a / d;
    // the last grid line is the end of the last interval.
    auto split = [&](int node, int first, int ngrid, int* g, int* a) {
        *g = (node - first) / d;
        *a = (node - first) % d;
        if (*g >= ngrid - 1 && ngrid > 1) {
            *g = ngrid - 2;
            *a = d;
        } else if (ngrid == 1) {
            *g = 0;
            *a = 0;
        }
    };
    // The grid lines' own nodes are read while the others are written: each
    // grid node keeps its value (weight 1 on itself), so the order is free.
    for (int iy = cy; iy <= ay; ++iy) {
        for (int ix = cx; ix <= ax; ++ix) {
            int i, a, j, b;
            split(ix, cx, ngx, &i, &a);
            split(iy, cy, ngy, &j, &b);
            if (a % d == 0 && b % d == 0)
                continue;
            const double s = static_cast<double>(a) / d, t = static_cast<double>(b) / d;
            const int i1 = std::min(i + 1, ngx - 1), j1 = std::min(j + 1, ngy - 1);
            const double value = (1 - s) * (1 - t) * V(i, j) + s * (1 - t) * V(i1, j) + (1 - s) * t * V(i, j1) +
                                 s * t * V(i1, j1);
            values[(ix - 1) + static_cast<int64_t>(lx) * (iy - 1)] = static_cast<float>(value);
        }
    }
}

void Extend_Grid_Area_Border(int lx, int ly, int cx, int cy, int ax, int ay, float* values)
{
    // Edge columns take the nearest grid-area column: the border values
    // continue unchanged out to the mesh edges.
    for (int iy = 1; iy <= ly; ++iy) {
        const int jy = std::clamp(iy, cy, ay);
        for (int ix = 1; ix <= lx; ++ix) {
            if (ix >= cx && ix <= ax && iy >= cy && iy <= ay)
                continue;
            const int jx = std::clamp(ix, cx, ax);
            values[(ix - 1) + static_cast<int64_t>(lx) * (iy - 1)] =
                values[(jx - 1) + static_cast<int64_t>(lx) * (jy - 1)];
        }
    }
}

int Set_Surface_Topography_Nodes(Survey_Data* survey, Inversion_Model* model,
                                 const System_Info_Record* system, Window_Handle window)
{
    (void)window;
    Set_Mesh_Edge_Counts(survey, model);
    const int64_t plane = static_cast<int64_t>(model->lx) * model->ly;
    // The elevations fill one float per surface node of the mesh-plane array,
    // which grows to this mesh (at most to its limit).
    Model_Array_Limits work;
    work.mesh_plane_nodes = static_cast<int32_t>(std::clamp<int64_t>(plane, 0, INT32_MAX));
    if (Grow_Model_Arrays(model, &work) != 0) {   // reported
        survey->data_loaded = 0;
        survey->num_data = 0;
        return 1;
    }
    const int64_t limit = std::min<int64_t>(system->Max_Mesh_Plane_Nodes, model->array_sizes.mesh_nodes);
    if (plane > limit || model->node_depth == nullptr) {
        char text[512];
        snprintf(text, sizeof text,
                 "Mesh grid size is too large!\n"
                 "Number of nodes in x direction is %d.\n"
                 "Number of nodes in y direction is %d.\n",
                 model->lx, model->ly);
        Report_Error(&model->forward_report, text, "Data Error");
        survey->data_loaded = 0;
        survey->num_data = 0;
        return 1;
    }
    Set_Mesh_Surface_Elevations(survey, model);
    return 0;
}

void Set_Topography_Node_Distances(const Survey_Data* survey, const Inversion_Model* model,
                                   Forward_Mesh* mesh)
{
    const int lx = mesh->lx, ly = mesh->ly;
    float* sx = mesh->surface_xnode;
    float* sy = mesh->surface_ynode;
    const float* offset = model->node_depth;
    const bool along_ground = survey->topo_type == 2;
    // The horizontal step of a node spacing measured along the ground.
    auto step = [&](float spacing, float z0, float z1) {
        const float dz = std::fabs(z1 - z0);
        if (!along_ground || dz < 0.01f)
            return spacing;
        const float h = spacing * spacing - dz * dz;
        return h > 0.0f ? std::sqrt(h) : spacing;
    };
    double mean_end = 0.0;
    for (int j = 0; j < ly; ++j) {
        float* row = sx + static_cast<int64_t>(lx) * j;
        const float* z = offset + static_cast<int64_t>(lx) * j;
        row[0] = 0.0f;
        for (int i = 1; i < lx; ++i)
            row[i] = row[i - 1] + step(mesh->dxnode[i - 1], z[i - 1], z[i]);
        mean_end += row[lx - 1];
    }
    double mean_top = 0.0;
    for (int i = 0; i < lx; ++i) {
        sy[i] = 0.0f;
        for (int j = 1; j < ly; ++j) {
            const int64_t q = i + static_cast<int64_t>(lx) * j, p = q - lx;
            sy[q] = sy[p] + step(mesh->dynode[j - 1], offset[p], offset[q]);
        }
        mean_top += sy[i + static_cast<int64_t>(lx) * (ly - 1)];
    }
    if (along_ground) {
        // All rows end on one line, all columns on another.
        const float end = static_cast<float>(mean_end / ly);
        for (int j = 0; j < ly; ++j)
            sx[static_cast<int64_t>(lx) * j + lx - 1] = end;
        const float top = static_cast<float>(mean_top / lx);
        for (int i = 0; i < lx; ++i)
            sy[i + static_cast<int64_t>(lx) * (ly - 1)] = top;
    }
}

int Set_Damped_Topography_Depths(Forward_Mesh* mesh, const float* surface_offset, float factor)
{
    const int64_t columns = static_cast<int64_t>(mesh->lx) * mesh->ly;
    const int W = mesh->water_levels, lz = mesh->lz;
    float fmax = surface_offset[0], fmin = surface_offset[0];
    for (int64_t q = 1; q < columns; ++q) {
        fmax = std::max(fmax, surface_offset[q]);
        fmin = std::min(fmin, surface_offset[q]);
    }
    const float relief = std::fabs(fmax - fmin);
    for (int64_t q = 0; q < columns; ++q) {
        const float so = surface_offset[q];
        mesh->node_z[columns * W + q] = mesh->znode[0] - so;
        // The relief fades with depth, faster under high ground.
        const float denominator = fmax - so + relief;
        for (int k = 2; k <= lz - 1; ++k) {
            const float h = mesh->znode[k - 1];
            const float damping = denominator > 0.0f
                ? std::exp(static_cast<float>(-(static_cast<double>(factor) * h / denominator)))
                : 1.0f;
            mesh->node_z[columns * (W + k - 1) + q] = h - so * damping;
        }
        mesh->node_z[columns * (W + lz - 1) + q] = mesh->znode[lz - 1] - fmin;
    }
    return Check_Node_Depth_Order(mesh);
}
