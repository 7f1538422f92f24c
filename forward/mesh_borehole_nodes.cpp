// Electrodes on the nodes of distorted (borehole-type) meshes, node
// coordinates from spacings, and the mesh-cell conductivities of a model.
#include <algorithm>
#include <cmath>

#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"

namespace {

// Node numbers of the z-fastest numbering (x inner when lx <= ly).
int32_t Z_Fastest_Node(const Forward_Mesh* m, int ix, int iy, int iz)
{
    // The leading 1 selects this numbering, whereas Mesh_Node_Number is given no such choice. The
    // level count includes the water levels.
    return Mesh_Node_Number_In(1, m->lx, m->ly, Mesh_Level_Count(m), ix, iy, iz);
}

}  // namespace

void Set_Grid_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model,
                              Forward_Mesh* mesh, int* next, const float* line_x,
                              const float* line_y, float* ex, float* ey)
{
    const int d = mesh->nodes_per_spacing;
    const int iz = mesh->water_levels + 1;
    for (int gy = 1; gy <= survey->ngridy; ++gy) {
        const int iy = mesh->jyfirst + d * (gy - 1);
        for (int gx = 1; gx <= survey->ngridx; ++gx, ++*next) {
            const int ix = mesh->ixfirst + d * (gx - 1);
            Place_Electrode_On_Node(model, mesh, *next, Mesh_Node_Number(mesh, ix, iy, iz));
            ex[*next - 1] = line_x[ix - 1];
            ey[*next - 1] = line_y[iy - 1];
        }
    }
}

// Places the electrodes on the same lines as Set_Grid_Electrode_Nodes, but numbers the nodes
// z-fastest and takes the positions from the survey. The running number also indexes elec_pos, so
// next must be 1 on entry.
void Set_Grid_Electrode_Nodes_From_Table(const Survey_Data* survey, Inversion_Model* model,
                                         Forward_Mesh* mesh, int* next, float* ex, float* ey)
{
    const int d = mesh->nodes_per_spacing;
    const int iz = mesh->water_levels + 1;
    for (int gy = 1; gy <= survey->ngridy; ++gy) {
        const int iy = mesh->jyfirst + d * (gy - 1);
        for (int gx = 1; gx <= survey->ngridx; ++gx, ++*next) {
            const int ix = mesh->ixfirst + d * (gx - 1);
            Place_Electrode_On_Node(model, mesh, *next, Z_Fastest_Node(mesh, ix, iy, iz));
            // The grid electrodes lead the electrode table, in row order.
            ex[*next - 1] = static_cast<float>(survey->elec_pos[*next - 1].x);
            ey[*next - 1] = static_cast<float>(survey->elec_pos[*next - 1].y);
        }
    }
}

// Puts each long electrode on the surface node nearest in plan to its top, by a search over the
// whole level; the first of equally near nodes wins. Needs node_x and node_y to be filled.
void Set_Long_Electrode_Nodes_Nearest(Survey_Data* survey, Inversion_Model* model,
                                      Forward_Mesh* mesh, int* next, float* ex, float* ey)
{
    const int iz = mesh->water_levels + 1;
    // Number of nodes stored above the surface level: 0 without water levels, 546 for a 21 by 13
    // mesh with two of them.
    const int64_t base = static_cast<int64_t>(mesh->lx) * mesh->ly * (iz - 1);
    for (int l = 0; l < survey->num_long; ++l, ++*next) {
        Long_Electrode_Record* r = &survey->long_elec[l];
        const float x = static_cast<float>(r->top_x), y = static_cast<float>(r->top_y);
        float best = 100000.0f;
        int bx = 1, by = 1;
        for (int iy = 1; iy <= mesh->ly; ++iy) {
            for (int ix = 1; ix <= mesh->lx; ++ix) {
                const int64_t q = base + (ix - 1) + static_cast<int64_t>(mesh->lx) * (iy - 1);
                const float dx = mesh->node_x[q] - x, dy = mesh->node_y[q] - y;
                // The products are formed in double and only the sum is rounded to float, the
                // precision in which best is compared.
                const float d = static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
                if (d < best) {
                    best = d;
                    bx = ix;
                    by = iy;
                }
            }
        }
        const int64_t q = base + (bx - 1) + static_cast<int64_t>(mesh->lx) * (by - 1);
        Place_Electrode_On_Node(model, mesh, *next, Z_Fastest_Node(mesh, bx, by, iz));
        Set_Electrode_Rod(mesh, *next, r);
        // Coordinates are written only when both arrays are given; the distorted borehole mesh
        // passes null for both.
        if (ex && ey) {
            ex[*next - 1] = mesh->node_x[q];
            ey[*next - 1] = mesh->node_y[q];
        }
        // The chosen line, row and level stay with the electrode as 1-based numbers, which is why
        // survey is not const.
        r->mesh_values[0] = bx;
        r->mesh_values[1] = by;
        r->mesh_values[2] = iz;
    }
}

// Finds the largest electrode gap along x and along y, each divided by the mesh intervals per gap.
// spacing gets the x value unless the y value is smaller and above 0.01. Gaps of 2 in x and 1 in y
// with d = 4 give 0.5 and 0.25, so both results are 0.25.
void Largest_Node_Spacing(const Survey_Data* survey, const Inversion_Model* model, float* spacing,
                          float* y_spacing)
{
    // A count that is not set would divide by zero, so 2 intervals are assumed.
    const int d = model->nenodes > 0 ? model->nenodes : 2;
    const int ngx = survey->ngridx, ngy = survey->ngridy;
    const Electrode_Position_Record* e = survey->elec_pos;
    float sx = 0.0f, sy = 0.0f;
    for (int j = 0; j < ngy; ++j)
        for (int i = 0; i + 1 < ngx; ++i) {
            const int64_t k = static_cast<int64_t>(j) * ngx + i;
            sx = std::max(sx, static_cast<float>(std::fabs(e[k + 1].x - e[k].x) / d));
        }
    // A single row has no pair of rows: its y spacing is 0.
    for (int j = 0; j + 1 < ngy; ++j)
        for (int i = 0; i < ngx; ++i) {
            const int64_t k = static_cast<int64_t>(j) * ngx + i;
            sy = std::max(sy, static_cast<float>(std::fabs(e[k + ngx].y - e[k].y) / d));
        }
    *y_spacing = sy;
    *spacing = sy < sx && sy > 0.01f ? sy : sx;
}

// Running sums from 0 at the first node: spacings 0.5, 0.5 and 0.675 give 0, 0.5, 1 and 1.675. The
// lengths come from the model, so each output array needs room for lx, ly or lz values, one more
// than its spacings.
void Cumulative_Node_Coordinates(const Inversion_Model* model, const float* dx, const float* dy,
                                 const float* dz, float* x, float* y, float* z)
{
    const float* spacing[3] = {dx, dy, dz};
    float* position[3] = {x, y, z};
    const int intervals[3] = {model->lx - 1, model->ly - 1, model->lz - 1};
    for (int a = 0; a < 3; ++a) {
        position[a][0] = 0.0f;
        for (int i = 0; i < intervals[a]; ++i)
            position[a][i + 1] = position[a][i] + spacing[a][i];
    }
}

// Passes the result of the shared routine on unchanged; the second argument has no effect.
int Set_Mesh_Conductivity_Or_Uniform(Forward_Model_Data* fd, int unused, int64_t model_cells,
                                     float* resistivity, float* conductivity)
{
    (void)unused;
    // The borehole model turns resistivities into cell conductivities by the
    // rule of every other forward model.
    return Set_Mesh_Conductivity(fd, model_cells, resistivity, conductivity);
}
