// The mesh of a trapezoidal model grid: every grid electrode has its own x
// and y, so the surface nodes inside each quadrilateral of four electrodes are
// interpolated from its corners, the edge nodes continue the rows and columns
// outwards, and every vertical node line keeps its surface node's x and y.
// Positions are those of the electrode table (unit spacings from the grid
// origin, no shift of origin); trapezoidal meshes are finite-element meshes.
#include <algorithm>
#include <cmath>

#include "forward/mesh.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

namespace {

int64_t Column(const Forward_Mesh* m, int i, int j)  // 0-based
{
    return i + static_cast<int64_t>(m->lx) * j;
}

// The surface node nearest to (x, y) in a search x fastest; 0-based indexes.
void Nearest_Surface_Node(const Forward_Mesh* m, double x, double y, int* bi, int* bj)
{
    double best = -1.0;
    *bi = *bj = 0;
    for (int j = 0; j < m->ly; ++j) {
        for (int i = 0; i < m->lx; ++i) {
            const int64_t q = Column(m, i, j);
            const double dx = m->surface_xnode[q] - x, dy = m->surface_ynode[q] - y;
            const double d = dx * dx + dy * dy;
            if (best < 0.0 || d < best) {
                best = d;
                *bi = i;
                *bj = j;
            }
        }
    }
}

}  // namespace

void Set_Trapezoidal_Grid_Nodes(const Survey_Data* survey, Forward_Mesh* mesh)
{
    const int n = mesh->nodes_per_spacing;
    const int ngx = survey->ngridx, ngy = survey->ngridy;
    const Electrode_Position_Record* e = survey->elec_pos;
    for (int j = 0; j + 1 < ngy; ++j) {
        for (int i = 0; i + 1 < ngx; ++i) {
            const Electrode_Position_Record& p00 = e[static_cast<int64_t>(j) * ngx + i];
            const Electrode_Position_Record& p10 = e[static_cast<int64_t>(j) * ngx + i + 1];
            const Electrode_Position_Record& p01 = e[static_cast<int64_t>(j + 1) * ngx + i];
            const Electrode_Position_Record& p11 = e[static_cast<int64_t>(j + 1) * ngx + i + 1];
            const int a_end = i + 2 == ngx ? n : n - 1;
            const int b_end = j + 2 == ngy ? n : n - 1;
            for (int b = 0; b <= b_end; ++b) {
                for (int a = 0; a <= a_end; ++a) {
                    const double s = static_cast<double>(a) / n, t = static_cast<double>(b) / n;
                    const double w00 = (1 - s) * (1 - t), w10 = s * (1 - t), w01 = (1 - s) * t, w11 = s * t;
                    const int64_t q = Column(mesh, mesh->ixfirst - 1 + n * i + a, mesh->jyfirst - 1 + n * j + b);
                    mesh->surface_xnode[q] = static_cast<float>(w00 * p00.x + w10 * p10.x + w01 * p01.x + w11 * p11.x);
                    mesh->surface_ynode[q] = static_cast<float>(w00 * p00.y + w10 * p10.y + w01 * p01.y + w11 * p11.y);
                }
            }
        }
    }
}

void Set_Mesh_Edge_Nodes(const Survey_Data* survey, const Inversion_Model* model,
                         Forward_Mesh* mesh, float x_low, float x_high, float y_low,
                         float y_high)
{
    const int n = mesh->nodes_per_spacing;
    const float growth = model->mesh_growth;
    float* ex = mesh->dxnode;
    float* ey = mesh->dynode;
    // The outermost far_padding_lines intervals grow by the far factor.
    const int far = std::clamp(model->far_padding_lines, 0, MESH_FAR_PADDING_MAX);
    const float far_growth = Mesh_Far_Growth();
    ex[0] = ey[0] = 1.0f / n;
    for (int k = 1; k < mesh->ixfirst; ++k)
        ex[k] = ex[k - 1] * (k >= mesh->ixfirst - 1 - far ? far_growth : growth);
    for (int k = 1; k < mesh->jyfirst; ++k)
        ey[k] = ey[k - 1] * (k >= mesh->jyfirst - 1 - far ? far_growth : growth);
    float sum_x = 0.0f, sum_y = 0.0f;
    for (int k = 0; k + 1 < mesh->ixfirst; ++k)
        sum_x += ex[k];
    for (int k = 0; k + 1 < mesh->jyfirst; ++k)
        sum_y += ey[k];
    const float X_low = x_low - sum_x, X_high = x_high + sum_x;
    const float Y_low = y_low - sum_y, Y_high = y_high + sum_y;

    float* sx = mesh->surface_xnode;
    float* sy = mesh->surface_ynode;
    const int lx = mesh->lx, ly = mesh->ly;
    const int c0 = mesh->ixfirst - 1, c1 = c0 + n * (survey->ngridx - 1);
    const int r0 = mesh->jyfirst - 1, r1 = r0 + n * (survey->ngridy - 1);
    // Rows inside the grid continue outwards with the series; the outermost
    // node lies on the outer line.
    for (int r = r0; r <= r1; ++r) {
        float x = sx[Column(mesh, c0, r)];
        for (int k = 0; k < c0; ++k) {
            const int c = c0 - 1 - k;
            x -= ex[k];
            sx[Column(mesh, c, r)] = c == 0 ? X_low : x;
            sy[Column(mesh, c, r)] = sy[Column(mesh, c0, r)];
        }
        x = sx[Column(mesh, c1, r)];
        for (int c = c1 + 1, k = 0; c < lx; ++c, ++k) {
            x += ex[k];
            sx[Column(mesh, c, r)] = c == lx - 1 ? X_high : x;
            sy[Column(mesh, c, r)] = sy[Column(mesh, c1, r)];
        }
    }
    for (int c = c0; c <= c1; ++c) {
        float y = sy[Column(mesh, c, r0)];
        for (int k = 0; k < r0; ++k) {
            const int r = r0 - 1 - k;
            y -= ey[k];
            sy[Column(mesh, c, r)] = r == 0 ? Y_low : y;
            sx[Column(mesh, c, r)] = sx[Column(mesh, c, r0)];
        }
        y = sy[Column(mesh, c, r1)];
        for (int r = r1 + 1, k = 0; r < ly; ++r, ++k) {
            y += ey[k];
            sy[Column(mesh, c, r)] = r == ly - 1 ? Y_high : y;
            sx[Column(mesh, c, r)] = sx[Column(mesh, c, r1)];
        }
    }
    // Corner blocks: x from the row-edge node of the nearest interior row, y
    // from the column-edge node of the nearest interior column.
    for (int r = 0; r < ly; ++r) {
        if (r >= r0 && r <= r1)
            continue;
        const int rr = r < r0 ? r0 : r1;
        for (int c = 0; c < lx; ++c) {
            if (c >= c0 && c <= c1)
                continue;
            const int cc = c < c0 ? c0 : c1;
            sx[Column(mesh, c, r)] = sx[Column(mesh, c, rr)];
            sy[Column(mesh, c, r)] = sy[Column(mesh, cc, r)];
        }
    }
}

void Set_Remote_Electrode_Nodes_Distorted(const Survey_Data* survey, Inversion_Model* model,
                                          Forward_Mesh* mesh, int array_subtype)
{
    int32_t* table = mesh->remote_electrode_nodes;
    table[0] = table[1] = 0;
    if (model->remote_electrodes_on_mesh != 1)
        return;
    const int surface = mesh->water_levels + 1;
    const int first = survey->ngridx * survey->ngridy + survey->num_long + survey->num_point_elecs;
    int ci, cj, pi = 0, pj = 0;
    Nearest_Surface_Node(mesh, survey->c2_remote_x, survey->c2_remote_y, &ci, &cj);
    table[0] = 1;
    table[1] = ci;
    table[2] = cj;
    table[3] = 0;
    mesh->electrode_node[first] = Mesh_Node_Number(mesh, ci + 1, cj + 1, surface);
    // The far P2 exists only when the data file gave one; without it its
    // position is a placeholder far away, which must not pull a node out.
    const bool pole_pole = array_subtype == 4 && survey->p2_remote == 1;
    if (pole_pole) {
        Nearest_Surface_Node(mesh, survey->p2_remote_x, survey->p2_remote_y, &pi, &pj);
        table[3] = 1;
        table[4] = pi;
        table[5] = pj;
        mesh->electrode_node[first + 1] = Mesh_Node_Number(mesh, pi + 1, pj + 1, surface);
    }
    // A far electrode outside the mesh pulls its nearest edge node out to it.
    if (pole_pole && ci == pi && cj == pj)
        return;
    const int64_t qc = Column(mesh, ci, cj);
    mesh->surface_xnode[qc] = static_cast<float>(survey->c2_remote_x);
    mesh->surface_ynode[qc] = static_cast<float>(survey->c2_remote_y);
    mesh->remote_node_x[0] = mesh->surface_xnode[qc];
    mesh->remote_node_y[0] = mesh->surface_ynode[qc];
    if (pole_pole) {
        const int64_t qp = Column(mesh, pi, pj);
        mesh->surface_xnode[qp] = static_cast<float>(survey->p2_remote_x);
        mesh->surface_ynode[qp] = static_cast<float>(survey->p2_remote_y);
        mesh->remote_node_x[1] = mesh->surface_xnode[qp];
        mesh->remote_node_y[1] = mesh->surface_ynode[qp];
    }
}

// The finite-element mesh of a trapezoidal grid: the node levels from the
// vertical spacings, the grid electrodes' columns, and the edge columns
// beyond the electrodes' extent.
void Set_Trapezoidal_Mesh_Columns(const Survey_Data* survey, const Inversion_Model* model, Forward_Mesh* mesh)
{
    // Point electrodes are always placed by moving nodes.
    mesh->fem_mesh = 1;
    mesh->interpolate_point_electrodes = 0;
    mesh->distorted_grid = 1;
    Set_Vertical_Node_Spacing(survey, model, mesh);
    mesh->znode[0] = 0.0f;
    for (int k = 1; k < mesh->lz; ++k)
        mesh->znode[k] = mesh->znode[k - 1] + mesh->dznode[k - 1];
    Set_Trapezoidal_Grid_Nodes(survey, mesh);
    const int64_t grid_count = static_cast<int64_t>(survey->ngridx) * survey->ngridy;
    double x_low = survey->elec_pos[0].x, x_high = x_low;
    double y_low = survey->elec_pos[0].y, y_high = y_low;
    for (int64_t k = 1; k < grid_count; ++k) {
        x_low = std::min(x_low, survey->elec_pos[k].x);
        x_high = std::max(x_high, survey->elec_pos[k].x);
        y_low = std::min(y_low, survey->elec_pos[k].y);
        y_high = std::max(y_high, survey->elec_pos[k].y);
    }
    Set_Mesh_Edge_Nodes(survey, model, mesh, static_cast<float>(x_low), static_cast<float>(x_high),
                        static_cast<float>(y_low), static_cast<float>(y_high));
}

int Set_Forward_Mesh(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                     int array_subtype)
{
    const int n = model->nenodes == 2 || model->nenodes == 3 ? model->nenodes : 4;
    int rc = Prepare_Mesh_Build(survey, model, mesh, n);
    if (rc != MESH_OK)
        return rc;
    Set_Trapezoidal_Mesh_Columns(survey, model, mesh);

    const int surface = mesh->water_levels + 1;
    int next = 1;
    for (int j = 0; j < survey->ngridy; ++j) {
        for (int i = 0; i < survey->ngridx; ++i, ++next) {
            const int node = Mesh_Node_Number(mesh, mesh->ixfirst + n * i, mesh->jyfirst + n * j, surface);
            Place_Electrode_On_Node(model, mesh, next, node);
        }
    }
    // Far electrodes may move surface nodes, so they come before the copy to
    // the node columns.
    Set_Remote_Electrode_Nodes_Distorted(survey, model, mesh, array_subtype);
    Copy_Surface_Nodes_To_Columns(mesh);
    rc = Set_Mesh_Node_Depths(survey, model, mesh);

    // Long electrodes on the nearest surface node.
    Set_Long_Electrode_Nodes_Nearest(survey, model, mesh, &next, nullptr, nullptr);
    Set_Point_Electrode_Nodes_Nearest(survey, model, mesh, &next);
    const int far = model->remote_electrodes_on_mesh == 1 ? (array_subtype == 4 ? 2 : 1) : 0;
    mesh->electrode_count = next - 1 + far;
    Set_Long_Electrode_Cells(survey, model, mesh);
    return rc;
}
