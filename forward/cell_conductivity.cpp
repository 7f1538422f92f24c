// Model cells on the forward mesh and the conductivity of every mesh cell.
#include <cmath>
#include <cstdint>

#include "forward/forward_model.h"

namespace {

// Cell j (1-based) of n cells along one direction: the first starts at node
// line 1 and ends at first + K, later cells follow one grid interval (K
// lines) each, and the last ends at the mesh edge. A cell that is first and
// last spans the whole mesh, so that no mesh cell is left without a model cell
// (an unassigned cell keeps conductivity 0 and makes the matrix singular).
void Cell_Lines(int j, int n, int K, int first, int edge, int previous_end, int* start, int* end)
{
    *start = j == 1 ? 1 : previous_end;
    if (j == n)
        *end = edge;
    else if (j == 1)
        *end = first + K;
    else
        *end = *start + K;
}

}  // namespace

int64_t Set_Model_Cell_Node_Ranges(Forward_Model_Data* fd, int ngridx, int ngridy, int nlevels,
                                   int K, int x_first, int y_first, int S, int W, int lx, int ly,
                                   int levels)
{
    const int cx = ngridx - 1, cy = ngridy - 1;
    if (cx < 1 || cy < 1 || nlevels < 1)
        return 0;
    const int64_t cells = static_cast<int64_t>(cx) * cy * nlevels;
    if (cells > fd->cell_capacity)
        return 0;
    const int first_span = S == 2 ? 3 : S == 3 ? 4 : 2;
    const int later_span = S == 1 ? 2 : S == 2 ? 3 : S == 3 ? 4 : 1;
    int64_t e = 0;
    int z_end = W + 1;
    for (int k = 1; k <= nlevels; ++k) {
        const int z_start = k == 1 ? W + 1 : z_end;
        if (k == nlevels)
            z_end = levels;  // the last layer reaches the mesh bottom
        else
            z_end = z_start + (k == 1 ? first_span : later_span);
        int y_end = 1;
        for (int j = 1; j <= cy; ++j) {
            int y_start = 0;
            Cell_Lines(j, cy, K, y_first, ly, y_end, &y_start, &y_end);
            int x_end = 1;
            for (int i = 1; i <= cx; ++i) {
                int x_start = 0;
                Cell_Lines(i, cx, K, x_first, lx, x_end, &x_start, &x_end);
                fd->cell_ix1[e] = x_start;
                fd->cell_ix2[e] = x_end;
                fd->cell_iy1[e] = y_start;
                fd->cell_iy2[e] = y_end;
                fd->cell_iz1[e] = z_start;
                fd->cell_iz2[e] = z_end;
                ++e;
            }
        }
    }
    fd->model_cells = cells;
    return cells;
}

int Set_Mesh_Conductivity(Forward_Model_Data* fd, int64_t model_cells, float* model_res,
                          float* sigma)
{
    const Forward_Mesh* m = &fd->mesh;
    // Clamp. A NaN resistivity would give every cell of its model cell a NaN
    // conductivity and wreck the factorisation: it is treated as out of range
    // and takes the upper limit.
    bool out = false;
    for (int64_t j = 0; j < model_cells; ++j) {
        const float r = model_res[j];
        if (std::isnan(r) || static_cast<double>(r) < static_cast<double>(MODEL_RES_CLAMP_MIN) ||
            static_cast<double>(r) > static_cast<double>(MODEL_RES_CLAMP_MAX)) {
            out = true;
            break;
        }
    }
    if (out) {
        for (int64_t j = 0; j < model_cells; ++j) {
            if (std::isnan(model_res[j]))
                model_res[j] = MODEL_RES_CLAMP_MAX;
            else if (model_res[j] < MODEL_RES_CLAMP_MIN)
                model_res[j] = MODEL_RES_CLAMP_MIN;
        }
        for (int64_t j = 0; j < model_cells; ++j)
            if (model_res[j] > MODEL_RES_CLAMP_MAX)
                model_res[j] = MODEL_RES_CLAMP_MAX;
    }

    const int64_t nxc = m->lx - 1, nyc = m->ly - 1;
    const int W = m->water_levels;
    for (int64_t j = 0; j < model_cells; ++j) {
        const float c = 1.0f / model_res[j];
        for (int iz = fd->cell_iz1[j] - W; iz < fd->cell_iz2[j] - W; ++iz)
            for (int iy = fd->cell_iy1[j]; iy < fd->cell_iy2[j]; ++iy)
                for (int ix = fd->cell_ix1[j]; ix < fd->cell_ix2[j]; ++ix)
                    sigma[(ix - 1) + nxc * ((iy - 1) + nyc * (iz - 1))] = c;
    }

    // Cells of fixed conductivity (around long electrodes, outside a tank).
    if (m->mesh_cell_active && m->mesh_cell_fixed_value) {
        const int64_t cells = nxc * nyc * (Mesh_Level_Count(m) - 1);
        for (int64_t i = 0; i < cells; ++i)
            if (m->mesh_cell_active[i] == 0)
                sigma[i] = m->mesh_cell_fixed_value[i];
    }
    return 0;
}
