// Volumes of the model cells from their mesh nodes, and the cell-corner file
// of the damped topography model.
//
// coord_topo.bin (raw little-endian float32, no header): one record of 24
// values per model cell, in model-cell order. With the cell's corners clipped
// to the grid lines, (x1, y1), (x1, y2), (x2, y2), (x2, y1):
//   0-3   x of the four corners (top face)      4-7   the same (bottom face)
//   8-11  y of the four corners (top face)      12-15 the same (bottom face)
//   16-19 depth of the four corners at the top level
//   20-23 depth of the four corners at the bottom level
// x and y are measured from the surface node of the first grid electrode.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"

double Hexahedron_Volume(const double* x, const double* y, const double* z)
{
    // Five tetrahedra (corners numbered from 1), each |det| / 6.
    static const int tets[5][4] = {{1, 2, 3, 6}, {1, 3, 4, 8}, {1, 3, 6, 8}, {1, 5, 6, 8}, {3, 6, 7, 8}};
    double volume = 0.0;
    for (const auto& t : tets) {
        const int a = t[0] - 1, b = t[1] - 1, c = t[2] - 1, d = t[3] - 1;
        const double ux = x[b] - x[a], uy = y[b] - y[a], uz = z[b] - z[a];
        const double vx = x[c] - x[a], vy = y[c] - y[a], vz = z[c] - z[a];
        const double wx = x[d] - x[a], wy = y[d] - y[a], wz = z[d] - z[a];
        const double det = ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx);
        volume += std::fabs(det) / 6.0;
    }
    return volume;
}

int Volume_Calculations(Inversion_Model* model, Forward_Mesh* mesh, int topo_flag,
                        const Model_Cell_Nodes* cells, int64_t model_cells)
{
    if (model_cells > mesh->max_model_cells) {
        char text[256];
        snprintf(text, sizeof text, "%lld model cells exceed the %lld cell volumes of the mesh.",
                 static_cast<long long>(model_cells), static_cast<long long>(mesh->max_model_cells));
        Report_Box(mesh->report, REPORT_NO_BEEP, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return MESH_ERROR_CAPACITY;
    }
    Show_Status_Message("Volume calculations");
    const int lx = mesh->lx, ly = mesh->ly, lz = Mesh_Level_Count(mesh);
    const int n = mesh->nodes_per_spacing;
    const unsigned mode = model->reduce_side_blocks;
    // Side and bottom cells reach the far mesh edges; only their part near
    // the grid counts towards the volume.
    auto limit_side = [&](int* c1, int* c2, int last) {
        switch (mode) {
        case 1:
            if (*c1 == 1) *c1 = std::max(1, *c2 - 3 * n - 2);
            if (*c2 >= last - 1) *c2 = std::min(*c1 + 3 * n + 2, last - 1);
            break;
        case 2:
            if (*c1 == 1) *c1 = std::max(1, *c2 - 2 * n);
            if (*c2 >= last - 1) *c2 = std::min(*c1 + 2 * n, last - 1);
            break;
        case 3:
            if (*c1 == 1) *c1 = std::max(1, *c2 - 2 * n + 1);
            if (*c2 >= last - 1) *c2 = std::min(*c1 + 2 * n - 1, last - 1);
            break;
        default:
            if (*c1 < 2) *c1 = 3;
            if (*c2 >= last - 1) *c2 = last - 2;
            break;
        }
    };
    auto limit_bottom = [&](int z1, int* z2) {
        if (*z2 < lz - 1)
            return;
        switch (mode) {
        case 1: *z2 = std::min(z1 + 5, lz - 1); break;
        case 2: *z2 = std::min(z1 + 3, lz - 1); break;
        case 3: *z2 = std::min(z1 + 2, lz - 1); break;
        default: *z2 = lz - 2; break;
        }
    };
    auto at = [&](const float* a, int ix, int iy, int iz) {
        return static_cast<double>(a[Mesh_Node_Index(mesh, ix, iy, iz)]);
    };
    double smallest = 1.0;
    for (int64_t i = 0; i < model_cells; ++i) {
        int x1 = cells->ix1[i], x2 = cells->ix2[i];
        int y1 = cells->iy1[i], y2 = cells->iy2[i];
        const int z1 = cells->iz1[i];
        int z2 = cells->iz2[i];
        limit_side(&x1, &x2, lx);
        limit_side(&y1, &y2, ly);
        limit_bottom(z1, &z2);
        double volume;
        if (topo_flag == 0) {
            volume = std::fabs((at(mesh->node_x, x2, y2, z2) - at(mesh->node_x, x1, y1, z1)) *
                               (at(mesh->node_y, x2, y2, z2) - at(mesh->node_y, x1, y1, z1)) *
                               (at(mesh->node_z, x2, y2, z2) - at(mesh->node_z, x1, y1, z1)));
        } else {
            const int cx[8] = {x1, x2, x2, x1, x1, x2, x2, x1};
            const int cy[8] = {y1, y1, y2, y2, y1, y1, y2, y2};
            double hx[8], hy[8], hz[8];
            for (int c = 0; c < 8; ++c) {
                const int cz = c < 4 ? z1 : z2;
                hx[c] = at(mesh->node_x, cx[c], cy[c], cz);
                hy[c] = at(mesh->node_y, cx[c], cy[c], cz);
                hz[c] = at(mesh->node_z, cx[c], cy[c], cz);
            }
            volume = Hexahedron_Volume(hx, hy, hz);
        }
        // A cell far larger than the others would dominate the volume weights.
        if (volume > 10000.0 * smallest)
            volume = 10000.0 * smallest;
        mesh->cell_volume[i] = static_cast<float>(volume);
        if (i == 0) {
            model->min_cell_volume = model->max_cell_volume = static_cast<float>(volume);
            smallest = volume;
        } else {
            model->min_cell_volume = std::min(model->min_cell_volume, static_cast<float>(volume));
            model->max_cell_volume = std::max(model->max_cell_volume, static_cast<float>(volume));
            smallest = std::min(smallest, volume);
        }
    }
    Show_Status_Message("Volume cal end");
    return MESH_OK;
}

int Write_Cell_Corner_File(const char* path, const Forward_Mesh* mesh, int64_t model_cells,
                           int ngridx, int ngridy, const Model_Cell_Nodes* cells)
{
    // A buffer file is never written through a link planted under its name.
    const int handle = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE* file = handle >= 0 ? fdopen(handle, "wb") : nullptr;
    if (!file && handle >= 0)
        close(handle);
    if (!file) {
        char text[1200];
        snprintf(text, sizeof text, "Unable to create the file\n%s", path);
        Report_Box(mesh->report, REPORT_NO_BEEP, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const int n = mesh->nodes_per_spacing;
    const int levels = Mesh_Level_Count(mesh);
    auto column = [&](int ix, int iy) { return (ix - 1) + static_cast<int64_t>(mesh->lx) * (iy - 1); };
    const int64_t origin = column(mesh->ixfirst, mesh->jyfirst);
    const float x0 = mesh->surface_xnode[origin], y0 = mesh->surface_ynode[origin];
    bool ok = true;
    for (int64_t i = 0; i < model_cells && ok; ++i) {
        const int x1 = std::max(cells->ix1[i], mesh->ixfirst);
        const int x2 = std::min(cells->ix2[i], mesh->ixfirst + n * (ngridx - 1));
        const int y1 = std::max(cells->iy1[i], mesh->jyfirst);
        const int y2 = std::min(cells->iy2[i], mesh->jyfirst + n * (ngridy - 1));
        const int top = cells->iz1[i];
        const int bottom = cells->iz2[i] == levels ? top + 1 : cells->iz2[i];
        const int cx[4] = {x1, x1, x2, x2};
        const int cy[4] = {y1, y2, y2, y1};
        float record[24];
        for (int c = 0; c < 4; ++c) {
            const int64_t q = column(cx[c], cy[c]);
            record[c] = record[c + 4] = mesh->surface_xnode[q] - x0;
            record[c + 8] = record[c + 12] = mesh->surface_ynode[q] - y0;
            record[c + 16] = mesh->node_z[Mesh_Node_Index(mesh, cx[c], cy[c], top)];
            record[c + 20] = mesh->node_z[Mesh_Node_Index(mesh, cx[c], cy[c], bottom)];
        }
        ok = fwrite(record, sizeof record, 1, file) == 1;
    }
    if (fclose(file) != 0)
        ok = false;
    if (!ok) {
        remove(path);
        char text[1200];
        snprintf(text, sizeof text, "Error in writing the file\n%s", path);
        Report_Box(mesh->report, REPORT_NO_BEEP, text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    return 0;
}
