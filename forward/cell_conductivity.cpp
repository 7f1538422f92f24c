// Model cells on the forward mesh and the conductivity of every mesh cell.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

int64_t Set_Model_Cell_Node_Ranges(Forward_Model_Data* fd, int ngridx, int ngridy, int nlevels, int S)
{
    const Forward_Mesh* m = &fd->mesh;
    const int K = m->nodes_per_spacing, x_first = m->ixfirst, y_first = m->jyfirst;
    const int W = m->water_levels, lx = m->lx, ly = m->ly, levels = Mesh_Level_Count(m);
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

    // Cells of fixed conductivity (around long electrodes, outside a tank),
    // laid out over all levels: with water levels they are set after the
    // ground cells have moved below them.
    if (W == 0)
        Apply_Fixed_Cell_Conductivity(fd, sigma);
    return 0;
}

void Apply_Fixed_Cell_Conductivity(const Forward_Model_Data* fd, float* sigma)
{
    const Forward_Mesh* m = &fd->mesh;
    if (!m->mesh_cell_active || !m->mesh_cell_fixed_value)
        return;
    const int64_t cells = static_cast<int64_t>(m->lx - 1) * (m->ly - 1) * (Mesh_Level_Count(m) - 1);
    for (int64_t i = 0; i < cells; ++i)
        if (m->mesh_cell_active[i] == 0)
            sigma[i] = m->mesh_cell_fixed_value[i];
}

int Set_Shift_Conductivity(float value, int land_present, const uint8_t* wet_column,
                           int land_levels, int water_levels, float* sigma, int lx, int ly, int lz)
{
    const int W = water_levels, L = land_levels;
    if (W < 1 || lx < 2 || ly < 2 || lz < 2)
        return 0;
    const int64_t nxc = lx - 1, nyc = ly - 1, plane = nxc * nyc;
    // The ground levels move down by W levels (overlapping ranges: memmove).
    std::memmove(sigma + plane * W, sigma, sizeof(float) * static_cast<size_t>(plane * (lz - 1)));
    const float water = 1.0f / value;
    for (int64_t i = 0; i < plane * W; ++i)
        sigma[i] = water;
    if (land_present == 0 || wet_column == nullptr)
        return 0;
    constexpr float AIR = 1e-6f;
    for (int64_t i = 0; i < plane * std::min(L, W); ++i)
        sigma[i] = AIR;
    for (int iy = 1; iy <= nyc; ++iy)
        for (int ix = 1; ix <= nxc; ++ix) {
            // Wet corners of the cell column: 0 or 1 make it dry, 2 or 3 keep
            // water in its lowest water level, 4 in all of them.
            auto wet = [&](int x, int y) { return wet_column[(y - 1) * static_cast<int64_t>(lx) + (x - 1)]; };
            const int d = wet(ix, iy) + wet(ix + 1, iy) + wet(ix, iy + 1) + wet(ix + 1, iy + 1);
            const int last_air = d <= 1 ? W : d <= 3 ? W - 1 : L;
            for (int level = L + 1; level <= last_air; ++level)
                sigma[(ix - 1) + nxc * ((iy - 1) + nyc * static_cast<int64_t>(level - 1))] = AIR;
        }
    return 0;
}
