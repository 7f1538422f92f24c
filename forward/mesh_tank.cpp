// Tank walls in the forward mesh: node lines moved onto the walls and the
// bottom, and the mesh cells outside the tank given a fixed conductivity
// instead of the model's. Wall positions are relative to the first grid lines,
// in unit spacings; the data-file checks keep the walls outside the grid.
//
// The walls and the bottom insulate. Cells outside them at the exterior
// conductivity of the run (the conductivity of the most resistive model
// allowed, often a thousandth of the tank's) still carry current
// round the tank through the wide mesh beyond it: far dipole-dipole data of a
// tank with walls one spacing out came out 5 % high. Made a thousand times
// smaller still, the leak goes but each electrode's solve then has nowhere to
// send its current: the tank floats on that tiny conductance at a potential
// so high that the potentials' rounding swamps the far data. So the outside
// cells conduct a hundredth of the exterior conductivity, and the cells of
// the one corner of the mesh that lies beyond the low x wall, the low y wall
// and the bottom together conduct well: they touch the tank at the single
// node of its corner, which thus takes the current of every electrode's
// solve back to the mesh's outer boundary. A return shared by every solve
// cancels from every datum whose current leaves at one electrode and comes
// back at another; data with a single current electrode in a closed tank
// are measured against that corner.
#include <cmath>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"

namespace {

// Positions P from the n - 1 spacings; the node nearest to each wall is moved
// onto it when it is more than 1e-4 away (the second wall last, so that a
// node nearest to both ends on the second), and the spacings follow.
void Align_Lines(float* spacing, float* P, int n, const double* walls, int wall_count)
{
    P[0] = 0.0f;
    for (int k = 1; k < n; ++k)
        P[k] = P[k - 1] + spacing[k - 1];
    int nearest[2] = {0, 0};
    bool move = false;
    for (int w = 0; w < wall_count; ++w) {
        int best = 0;
        for (int k = 1; k < n; ++k)
            if (std::fabs(P[k] - walls[w]) < std::fabs(P[best] - walls[w]))
                best = k;
        nearest[w] = best;
        if (std::fabs(P[best] - walls[w]) > 1e-4)
            move = true;
    }
    if (!move)
        return;
    for (int w = 0; w < wall_count; ++w)
        P[nearest[w]] = static_cast<float>(walls[w]);
    for (int k = 0; k < n - 1; ++k)
        spacing[k] = P[k + 1] - P[k];
}

}  // namespace

void Align_Mesh_To_Tank_Boundaries(const Survey_Data* survey, Forward_Mesh* mesh)
{
    if (survey->tank_model != 1)
        return;
    // xnode, ynode and znode serve as the position arrays; the builders
    // recompute them from the aligned spacings.
    float x0 = 0.0f;
    for (int k = 0; k < mesh->ixfirst - 1; ++k)
        x0 += mesh->dxnode[k];
    const double wx[2] = {x0 + survey->tank_xmin, x0 + survey->tank_xmax};
    Align_Lines(mesh->dxnode, mesh->xnode, mesh->lx, wx, 2);
    float y0 = 0.0f;
    for (int k = 0; k < mesh->jyfirst - 1; ++k)
        y0 += mesh->dynode[k];
    const double wy[2] = {y0 + survey->tank_ymin, y0 + survey->tank_ymax};
    Align_Lines(mesh->dynode, mesh->ynode, mesh->ly, wy, 2);
    const double wz[1] = {survey->tank_zmax};
    Align_Lines(mesh->dznode, mesh->znode, mesh->lz, wz, 1);
}

// Outside cells against the exterior conductivity, and the conductivity of
// the corner that returns the current (siemens per metre: that of 1 ohm m,
// far above any tank's exterior conductivity).
constexpr float TANK_OUTSIDE_SHARE = 0.01f;
constexpr float TANK_RETURN_CONDUCTIVITY = 1.0f;

void Set_Tank_Boundary_Cells(const Survey_Data* survey, Forward_Mesh* mesh)
{
    for (int32_t& t : mesh->tank_lines)
        t = 0;
    if (survey->tank_model != 1)
        return;
    const int n = mesh->nodes_per_spacing;
    // Positions of the first and last grid lines.
    auto line = [](const float* spacing, int count) {
        float s = 0.0f;
        for (int k = 0; k < count; ++k)
            s += spacing[k];
        return s;
    };
    const float xa = line(mesh->dxnode, mesh->ixfirst - 1);
    const float xb = line(mesh->dxnode, mesh->ixfirst - 1 + n * (survey->ngridx - 1));
    const float ya = line(mesh->dynode, mesh->jyfirst - 1);
    const float yb = line(mesh->dynode, mesh->jyfirst - 1 + n * (survey->ngridy - 1));
    const float x_low = xa - static_cast<float>(survey->tank_dist_xmin);
    const float x_high = xb + static_cast<float>(survey->tank_dist_xmax);
    const float y_low = ya - static_cast<float>(survey->tank_dist_ymin);
    const float y_high = yb + static_cast<float>(survey->tank_dist_ymax);
    const float bottom = static_cast<float>(survey->tank_zmax);
    const int W = mesh->water_levels;
    // The node lines of the walls and the level of the bottom.
    auto nearest = [](const float* spacing, int count, float at) {
        float p = 0.0f;
        int best = 1;
        float gap = std::fabs(at);
        for (int k = 1; k < count; ++k) {
            p += spacing[k - 1];
            if (std::fabs(p - at) < gap) {
                gap = std::fabs(p - at);
                best = k + 1;
            }
        }
        return best;
    };
    mesh->tank_lines[0] = nearest(mesh->dxnode, mesh->lx, x_low);
    mesh->tank_lines[1] = nearest(mesh->dxnode, mesh->lx, x_high);
    mesh->tank_lines[2] = nearest(mesh->dynode, mesh->ly, y_low);
    mesh->tank_lines[3] = nearest(mesh->dynode, mesh->ly, y_high);
    mesh->tank_lines[4] = nearest(mesh->dznode, mesh->lz, bottom) + W;
    const float outside = mesh->exterior_conductivity * TANK_OUTSIDE_SHARE;
    float z = 0.0f;
    for (int k = 1; k < mesh->lz; ++k) {
        const float cz = z + 0.5f * mesh->dznode[k - 1];
        z += mesh->dznode[k - 1];
        float y = 0.0f;
        for (int j = 1; j < mesh->ly; ++j) {
            const float cy = y + 0.5f * mesh->dynode[j - 1];
            y += mesh->dynode[j - 1];
            float x = 0.0f;
            for (int i = 1; i < mesh->lx; ++i) {
                const float cx = x + 0.5f * mesh->dxnode[i - 1];
                x += mesh->dxnode[i - 1];
                if (cx < x_low || cx > x_high || cy < y_low || cy > y_high || cz > bottom) {
                    const int64_t cell = Index_3D(i, j, k + W, mesh->nx_cells, mesh->ny_cells);
                    mesh->mesh_cell_active[cell] = 0;
                    const bool corner = cx < x_low && cy < y_low && cz > bottom;
                    mesh->mesh_cell_fixed_value[cell] = corner ? TANK_RETURN_CONDUCTIVITY : outside;
                }
            }
        }
    }
}

int Water_Bottom_Level(const Survey_Data* survey, const Inversion_Model* model, const Forward_Mesh* mesh,
                       float* depth)
{
    const int64_t nodes = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    if (survey->underwater != 3 || survey->float_bottom_z == nullptr || nodes < 1 || model->nlevels < 1 ||
        model->layer_depth == nullptr || survey->num_boreholes > 0 ||
        survey->borehole_format_converted_to_subsurface_point != 0)
        return 0;
    // The mean depth of the bottom below the water surface over the grid
    // nodes (the reader keeps every bottom below the surface).
    double sum = 0.0;
    for (int64_t i = 0; i < nodes; ++i)
        sum += static_cast<double>(survey->zwater) - survey->float_bottom_z[i];
    const double bottom = sum / static_cast<double>(nodes);
    // The layer boundary nearest to it, below the surface.
    int layer = 0;
    for (int k = 1; k <= model->nlevels; ++k)
        if (std::fabs(model->layer_depth[k] - bottom) < std::fabs(model->layer_depth[layer] - bottom))
            layer = k;
    if (layer == 0 || !(bottom > 0.0))
        return 0;
    // Its node level: the first layer's intervals, then those of each deeper
    // layer (Set_Vertical_Node_Spacing).
    const unsigned size = model->vertical_mesh_size;
    const int first = size <= 1 ? 2 : size == 2 ? 3 : 4;
    const int per = size == 1 ? 2 : size == 2 ? 3 : size == 3 ? 4 : 1;
    const int level = first + (layer - 1) * per;
    if (level >= mesh->lz - 1)
        return 0;
    *depth = static_cast<float>(bottom);
    return level;
}

void Align_Mesh_To_Water_Bottom(const Survey_Data* survey, const Inversion_Model* model, Forward_Mesh* mesh)
{
    float bottom = 0.0f;
    const int level = Water_Bottom_Level(survey, model, mesh, &bottom);
    if (level < 1)
        return;
    // Depths of the levels from the spacings; the levels between the moved
    // one and the layer boundaries above and below it keep their shares of
    // the two layers.
    float* z = mesh->znode;
    z[0] = 0.0f;
    for (int k = 1; k < mesh->lz; ++k)
        z[k] = z[k - 1] + mesh->dznode[k - 1];
    const unsigned size = model->vertical_mesh_size;
    const int first = size <= 1 ? 2 : size == 2 ? 3 : 4;
    const int per = size == 1 ? 2 : size == 2 ? 3 : size == 3 ? 4 : 1;
    const int above = level == first ? 0 : level - per;
    const int below = level + per;
    if (std::fabs(z[level] - bottom) <= 1e-4f || below >= mesh->lz)
        return;
    const float top = z[above], old = z[level], base = z[below];
    if (!(bottom > top && bottom < base))
        return;
    for (int k = above + 1; k < level; ++k)
        z[k] = top + (z[k] - top) * (bottom - top) / (old - top);
    for (int k = level + 1; k < below; ++k)
        z[k] = bottom + (z[k] - old) * (base - bottom) / (base - old);
    z[level] = bottom;
    for (int k = 0; k < mesh->lz - 1; ++k)
        mesh->dznode[k] = z[k + 1] - z[k];
}
