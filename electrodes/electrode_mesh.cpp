#include "electrodes/electrode_mesh.h"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "forward/fe_element.h"
#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"

namespace {

// Corner offsets (x, y, level) of the corners 1 .. 8.
constexpr int CORNER[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                              {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

// The table of element (i, j, l) of the request's box and (when list is not
// null) its corner nodes.
int Element_Table(const Electrode_Element_Request* rq, int i, int j, int l, float* table, int32_t* list)
{
    const Forward_Mesh* m = rq->mesh;
    // Every level of the mesh, the water levels of an underwater survey
    // included: their columns move with the ground's.
    const int lx = m->lx, ly = m->ly, lz = Mesh_Level_Count(m);
    const int64_t plane = static_cast<int64_t>(lx) * ly;
    float x[8], y[8], z[8];
    for (int q = 0; q < 8; ++q) {
        const int a = i + CORNER[q][0], b = j + CORNER[q][1], c = l + CORNER[q][2];
        const int64_t at = (a - 1) + static_cast<int64_t>(lx) * (b - 1) + plane * (c - 1);
        x[q] = m->node_x[at];
        y[q] = m->node_y[at];
        z[q] = m->node_z[at];
        if (list)
            list[q] = Mesh_Node_Number_In(1, lx, ly, lz, a, b, c);
    }
    const double s = rq->sigma[(i - 1) + static_cast<int64_t>(lx - 1) * (j - 1) +
                               static_cast<int64_t>(lx - 1) * (ly - 1) * (l - 1)];
    double e[8][8];
    const int flat = FE_Cell_Stiffness(x, y, z, e);
    for (int r = 0; r < 8; ++r)
        for (int c = r; c < 8; ++c)
            e[r][c] *= 0.5 * s;
    // Cells on the sides and the bottom of the mesh carry the boundary
    // condition, whose faces move with the edge nodes too.
    if (rq->boundary) {
        FE_Boundary_Cell cell;
        cell.cell_x = i;
        cell.x_cells = lx - 1;
        cell.cell_y = j;
        cell.y_cells = ly - 1;
        cell.xs = rq->xs;
        cell.ys = rq->ys;
        cell.sigma = s;
        cell.x = x;
        cell.y = y;
        cell.z = z;
        Cell_Boundary_Matrix(&cell, l == lz - 1, e);
    }
    for (int p = 0; p < ELEC_ELEMENT_TABLE; ++p)
        table[p] = 0.0f;
    for (int r = 0; r < 8; ++r)
        for (int c = r; c < 8; ++c)
            table[Element_Node_Pair_Index(r + 1, c + 1)] = static_cast<float>(e[r][c]);
    return flat;
}

}  // namespace

void Mesh_Source_Point(const Forward_Mesh* mesh, float* xs, float* ys)
{
    // The mean node position, summed in single precision in storage order,
    // as the mesh assembly takes it.
    const int64_t nodes = static_cast<int64_t>(mesh->lx) * mesh->ly * Mesh_Level_Count(mesh);
    float sx = 0.0f, sy = 0.0f;
    for (int64_t p = 0; p < nodes; ++p) {
        sx += mesh->node_x[p];
        sy += mesh->node_y[p];
    }
    *xs = sx / static_cast<float>(nodes);
    *ys = sy / static_cast<float>(nodes);
}

int64_t Electrode_Element_Tables(const Electrode_Element_Request* rq)
{
    const Forward_Mesh* mesh = rq->mesh;
    const int ix1 = rq->ix1, ix2 = rq->ix2, iy1 = rq->iy1, iy2 = rq->iy2;
    if (ix2 < ix1 || iy2 < iy1 || Mesh_Level_Count(mesh) < 2)
        return 0;
    const bool outer_x = mesh->ly < mesh->lx;
    const int o1 = outer_x ? ix1 : iy1, o2 = outer_x ? ix2 : iy2;
    const int i1 = outer_x ? iy1 : ix1, i2 = outer_x ? iy2 : ix2;
    const int64_t inner = i2 - i1 + 1, levels = Mesh_Level_Count(mesh) - 1;
    const int64_t outer = o2 - o1 + 1;
    // A box is narrow: a few threads share its outer lines.
    int threads = std::min<int>(omp_get_max_threads(), static_cast<int>(outer / 3));
    if (threads < 1)
        threads = 1;
    int flat = 0;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : flat)
    for (int64_t o = 0; o < outer; ++o) {
        for (int64_t in = 0; in < inner; ++in) {
            const int oo = static_cast<int>(o1 + o), ii = static_cast<int>(i1 + in);
            const int i = outer_x ? oo : ii, j = outer_x ? ii : oo;
            for (int l = 1; l <= levels; ++l) {
                const int64_t e = (o * inner + in) * levels + (l - 1);
                flat += Element_Table(rq, i, j, l, rq->tables + ELEC_ELEMENT_TABLE * e,
                                      rq->build_list == 1 ? rq->list + ELEC_ELEMENT_NODES * e : nullptr);
            }
        }
    }
    return flat > 0 ? -1 : outer * inner * levels;
}

void Electrode_Grid_Extent(const Survey_Data* survey, float extent[4])
{
    const int64_t g = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    float x0 = static_cast<float>(survey->elec_pos[0].x), x1 = x0;
    float y0 = static_cast<float>(survey->elec_pos[0].y), y1 = y0;
    for (int64_t k = 1; k < g; ++k) {
        x0 = std::min(x0, static_cast<float>(survey->elec_pos[k].x));
        x1 = std::max(x1, static_cast<float>(survey->elec_pos[k].x));
        y0 = std::min(y0, static_cast<float>(survey->elec_pos[k].y));
        y1 = std::max(y1, static_cast<float>(survey->elec_pos[k].y));
    }
    extent[0] = x0;
    extent[1] = x1;
    extent[2] = y0;
    extent[3] = y1;
}

void Build_Shifted_Mesh_Nodes(const Survey_Data* survey, const Inversion_Model* model,
                              const float extent[4], int array_subtype, float* elevation,
                              Forward_Mesh* mesh, float* long_sigma)
{
    const int lx = mesh->lx, ly = mesh->ly, lz = mesh->lz;
    const int n = mesh->nodes_per_spacing;
    const int ngx = survey->ngridx, ngy = survey->ngridy;
    Set_Trapezoidal_Grid_Nodes(survey, mesh);
    Set_Mesh_Edge_Nodes(survey, model, mesh, extent[0], extent[1], extent[2], extent[3]);
    Set_Remote_Electrode_Nodes_Distorted(survey, const_cast<Inversion_Model*>(model), mesh, array_subtype);
    Copy_Surface_Nodes_To_Columns(mesh);

    // Ground elevation: bilinear in each electrode cell from the electrodes'
    // z, as the mesh set-up takes it from the grid topography; outside the
    // grid area that of the nearest grid-area column.
    const int cx = mesh->ixfirst, cy = mesh->jyfirst;
    const int ax = cx + n * (ngx - 1), ay = cy + n * (ngy - 1);
    for (int j = 0; j < ngy; ++j)
        for (int i = 0; i < ngx; ++i)
            elevation[(cx + n * i - 1) + static_cast<int64_t>(lx) * (cy + n * j - 1)] =
                static_cast<float>(survey->elec_pos[static_cast<int64_t>(j) * ngx + i].z);
    Interpolate_Grid_Area_Nodes(lx, cx, cy, n, ngx, ngy, elevation);
    Extend_Grid_Area_Border(lx, ly, cx, cy, ax, ay, elevation);
    // Every ground level hangs from its column's ground but the flat bottom;
    // the water levels above it (and the air of land above the water) are
    // spread between the water surface and the ground, as the mesh set-up
    // spreads them (Set_Water_Level_Depths). Which columns hold water stays
    // that of the forward model's mesh.
    const int64_t columns = static_cast<int64_t>(lx) * ly;
    const int W = mesh->water_levels;
    for (int l = 1; l < lz; ++l) {
        float* level = mesh->node_z + columns * (W + l - 1);
        for (int64_t q = 0; q < columns; ++q)
            level[q] = mesh->znode[l - 1] - elevation[q];
    }
    if (model->topo_modelling == 2)
        Set_Damped_Topography_Depths(mesh, elevation, model->topo_damping_factor);
    if (survey->underwater >= 1 && W > 0)
        Set_Water_Level_Depths(survey, mesh, elevation, nullptr);

    // Point electrodes off the grid stand on the surface node column nearest
    // to them, which the mesh set-up moves (with its neighbours) onto the
    // electrode: the same search on the rebuilt nodes, so that the element
    // matrices around a moved grid electrode see the columns the forward
    // model's mesh has.
    for (int p = 0; p < survey->num_point_elecs; ++p) {
        const Point_Electrode_Record* r = &survey->point_elec[p];
        if (r->used != 1)
            continue;
        int bx = 1, by = 1;
        Nearest_Surface_Column(mesh, r->x, r->y, &bx, &by);
        Pin_Point_Electrode_Column(survey, mesh, bx, by, r->x, r->y);
    }

    // Long electrodes keep the surface node the mesh set-up gave them, which
    // moves with the electrodes around it: their cells carry the rod's
    // conductance over the cells' area on the rebuilt mesh, and in the
    // smaller mesh the nodes beside them are pulled towards them again, each
    // in the order of Set_Long_Electrode_Cells.
    for (int l = 0; l < survey->num_long; ++l) {
        const Long_Electrode_Record* r = &survey->long_elec[l];
        const int e = static_cast<int>(r->mesh_values[8]);
        if (long_sigma)
            long_sigma[l] = e > 1 ? Long_Electrode_Cell_Conductivity(survey, model, mesh, l, mesh->znode[e - 1])
                                  : 0.0f;
        if (model->long_elec_mesh == 1 && r->close_mark == 0)
            for (int k = 1; k <= e; ++k)
                Shrink_Long_Electrode_Cells(survey, model, mesh, l, k + W);
    }
}

void Long_Electrode_Cell_Values(const Survey_Data* survey, const Forward_Mesh* mesh, const float* value,
                                float* sigma)
{
    const int W = mesh->water_levels;
    for (int l = 0; l < survey->num_long; ++l) {
        const int e = static_cast<int>(survey->long_elec[l].mesh_values[8]);
        for (int k = 1; k <= e - 1; ++k) {
            int64_t cells[4];
            const int count = Long_Electrode_Level_Cells(survey, mesh, l, k + W, cells);
            for (int c = 0; c < count; ++c)
                sigma[cells[c]] = value[l];
        }
    }
}
