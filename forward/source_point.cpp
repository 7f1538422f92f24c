// Point electrodes off the node lines under the singularity-free sources
// (source_point.h).
#include "forward/source_point.h"

#include <algorithm>
#include <cmath>

#include "forward/forward_mesh.h"
#include "forward/source_field.h"
#include "shell/inversion_model.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Position along axis a (0 x, 1 y, 2 depth) of node line i of that axis
// through node (ix, iy, iz), as the solve sees it: finite differences the
// node lines, finite elements the node coordinates.
double Line_Position(const Forward_Mesh* m, int a, int i, const int* at)
{
    if (m->fem_mesh == 0)
        return a == 0 ? m->xnode[i - 1] : a == 1 ? m->ynode[i - 1] : m->znode[i - 1];
    const int64_t k = Mesh_Node_Index(m, a == 0 ? i : at[0], a == 1 ? i : at[1], a == 2 ? i : at[2]);
    return a == 0 ? m->node_x[k] : a == 1 ? m->node_y[k] : m->node_z[k];
}

}  // namespace

void Spread_Point(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                  Field_Point* point)
{
    double w = 0.0, x = 0.0, y = 0.0, z = 0.0, top = 0.0;
    for (int q = 0; q < count; ++q) {
        const int64_t c = nodes[q] - 1;
        const double s = weights[q];
        w += s;
        x += s * f->px[c];
        y += s * f->py[c];
        z += s * f->pz[c];
        top += s * f->top[c];
    }
    if (w == 0.0)
        w = 1.0;
    point->x = x / w;
    point->y = y / w;
    point->z = z / w;
    point->top = top / w;
}

const Point_Source* Find_Point_Source(const Source_Field* f, const int32_t* nodes, int count)
{
    for (int i = 0; i < f->point_count; ++i) {
        const Point_Source* s = &f->points[i];
        bool same = s->count == count;
        for (int q = 0; q < count && same; ++q)
            same = s->nodes[q] == nodes[q];
        if (same)
            return s;
    }
    return nullptr;
}

double Point_Source_Current(const Point_Source* s)
{
    double w = 0.0;
    for (int q = 0; q < s->count; ++q)
        w += s->weights[q];
    return w;
}

double Point_Field_Value(const Source_Field* f, const Field_Point* s, int64_t p)
{
    return Half_Space_Field_Value(f, s->x, s->y, s->z, s->top, p);
}

int Point_Read_Nodes(const Forward_Mesh* m, const int32_t* nodes, const float* spread, int count,
                     int32_t* read_nodes, float* read_weights, int contact_level)
{
    if (count < 2)
        return 0;
    const int levels = Mesh_Level_Count(m);
    const int size[3] = {m->lx, m->ly, levels};
    // The cell the nodes span and the electrode's fraction across it in each
    // axis (the share of the current at the cell's upper line).
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    double upper[3] = {0.0, 0.0, 0.0}, total = 0.0;
    for (int q = 0; q < count; ++q) {
        int l[3];
        Mesh_Node_Lines(m, nodes[q], &l[0], &l[1], &l[2]);
        for (int a = 0; a < 3; ++a) {
            lo[a] = q == 0 ? l[a] : std::min(lo[a], l[a]);
            hi[a] = q == 0 ? l[a] : std::max(hi[a], l[a]);
        }
    }
    for (int a = 0; a < 3; ++a)
        if (hi[a] - lo[a] > 1)
            return 0;
    for (int q = 0; q < count; ++q) {
        int l[3];
        Mesh_Node_Lines(m, nodes[q], &l[0], &l[1], &l[2]);
        total += spread[q];
        for (int a = 0; a < 3; ++a)
            if (l[a] == hi[a] && hi[a] > lo[a])
                upper[a] += spread[q];
    }
    if (!(total > 0.0))
        return 0;
    // The lines each axis may take: the mesh, within a closed tank its
    // walls and bottom, and on the electrode's side of a water bottom.
    int first[3] = {1, 1, 1}, last[3] = {size[0], size[1], size[2]};
    const int32_t* tank = m->tank_lines;
    if (tank[1] > 0) {
        first[0] = std::max(first[0], static_cast<int>(tank[0]));
        last[0] = std::min(last[0], static_cast<int>(tank[1]));
        first[1] = std::max(first[1], static_cast<int>(tank[2]));
        last[1] = std::min(last[1], static_cast<int>(tank[3]));
        last[2] = std::min(last[2], static_cast<int>(tank[4]));
    }
    const int bottom = m->water_levels + 1;
    if (m->water_levels > 0) {
        if (lo[2] >= bottom)
            first[2] = bottom;
        else
            last[2] = bottom;
    }
    // Nor across the contact of the electrode's reference when it is a line
    // of the cell the electrode lies in.
    if (contact_level == lo[2] && hi[2] > lo[2])
        first[2] = std::max(first[2], contact_level);
    else if (contact_level == hi[2] && hi[2] > lo[2])
        last[2] = std::min(last[2], contact_level);
    // Per axis: the lines and their Lagrange weights at the electrode.
    int line[3][4];
    double weight[3][4];
    int lines[3];
    for (int a = 0; a < 3; ++a) {
        if (hi[a] == lo[a] || lo[a] < first[a] || hi[a] > last[a]) {
            if (hi[a] != lo[a])
                return 0;
            line[a][0] = lo[a];
            weight[a][0] = 1.0;
            lines[a] = 1;
            continue;
        }
        const int at[3] = {lo[0], lo[1], lo[2]};
        const double t = upper[a] / total;
        const double x0 = Line_Position(m, a, lo[a], at), x1 = Line_Position(m, a, hi[a], at);
        const double x = x0 + t * (x1 - x0);
        int k = 0;
        for (int i = lo[a] - 1; i <= hi[a] + 1; ++i)
            if (i >= first[a] && i <= last[a])
                line[a][k++] = i;
        lines[a] = k;
        double position[4];
        for (int j = 0; j < k; ++j)
            position[j] = Line_Position(m, a, line[a][j], at);
        for (int j = 0; j < k; ++j) {
            double v = 1.0;
            for (int i = 0; i < k; ++i)
                if (i != j)
                    v *= (x - position[i]) / (position[j] - position[i]);
            weight[a][j] = v;
        }
    }
    int out = 0;
    for (int k = 0; k < lines[2]; ++k)
        for (int j = 0; j < lines[1]; ++j)
            for (int i = 0; i < lines[0]; ++i) {
                read_nodes[out] = Mesh_Node_Number(m, line[0][i], line[1][j], line[2][k]);
                read_weights[out++] = static_cast<float>(weight[0][i] * weight[1][j] * weight[2][k]);
            }
    return out;
}

std::vector<Point_Source> Point_Sources_Of(const Inversion_Model* model, const Forward_Mesh* m, int nelec)
{
    std::vector<Point_Source> out;
    if (model->elec_nodes == nullptr || m->distorted_grid != 0)
        return out;
    for (int k = 1; k <= nelec; ++k) {
        const Electrode_Node_Entry* e = &model->elec_nodes[k - 1];
        if (e->node_count < 2)
            continue;
        int32_t axis[ROD_NODE_MAX];
        float share[ROD_NODE_MAX];
        if (m->rod_sources && Rod_Nodes(m, k, axis, share) > 0)
            continue;
        Point_Source s;
        s.count = std::min(e->node_count, std::min(Electrode_Node_Max, POINT_SOURCE_NODES));
        for (int q = 0; q < s.count; ++q) {
            s.nodes[q] = e->nodes[q];
            s.weights[q] = e->weights[q];
        }
        out.push_back(s);
    }
    return out;
}
