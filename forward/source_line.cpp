// Long electrodes as line sources of the singularity-free solves
// (source_field.h).
#include <algorithm>
#include <cmath>

#include "forward/forward_mesh.h"
#include "forward/source_field.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Position of node (ix, iy, iz) as the solve sees it: finite differences the
// node lines, finite elements the node coordinates.
void Node_Place(const Forward_Mesh* m, int ix, int iy, int iz, double* p)
{
    if (m->fem_mesh == 0) {
        p[0] = m->xnode[ix - 1];
        p[1] = m->ynode[iy - 1];
        p[2] = m->znode[iz - 1];
        return;
    }
    const int64_t at = Mesh_Node_Index(m, ix, iy, iz);
    p[0] = m->node_x[at];
    p[1] = m->node_y[at];
    p[2] = m->node_z[at];
}

// (1 / 4 pi L) times the integral from a to b of 1 / r to a point at
// horizontal distance d and depth z: on the axis (d = 0) in closed form
// outside the rod, HUGE_VAL on it.
double Line_Term(double d, double a, double b, double z)
{
    const double L = b - a;
    if (d > 1e-9 * (1.0 + L))
        return (std::asinh((b - z) / d) - std::asinh((a - z) / d)) / (4.0 * PI * L);
    if (z > b)
        return std::log((z - a) / (z - b)) / (4.0 * PI * L);
    if (z < a)
        return std::log((b - z) / (a - z)) / (4.0 * PI * L);
    return HUGE_VAL;
}

}  // namespace

double Line_Field_Value(const Source_Field* f, const Field_Line* line, int64_t p)
{
    const double d = std::hypot(f->px[p] - line->x, f->py[p] - line->y);
    const double z = f->pz[p] - line->top;
    if (!(line->b > line->a)) {
        const double r = std::sqrt(d * d + (z - line->a) * (z - line->a));
        const double ri = std::sqrt(d * d + (z + line->a) * (z + line->a));
        return (r > 1e-9 ? 1.0 / r : HUGE_VAL) / (4.0 * PI) + (ri > 1e-9 ? 1.0 / ri : HUGE_VAL) / (4.0 * PI);
    }
    // The rod and its image in the surface (from -b to -a).
    return Line_Term(d, line->a, line->b, z) + Line_Term(d, -line->b, -line->a, z);
}

int Rod_Nodes(const Forward_Mesh* m, int k, int32_t* nodes, float* weights, Field_Line* line)
{
    if (!m->electrode_rod || k < 1 || k > m->max_electrodes)
        return 0;
    const double a = m->electrode_rod[2 * (k - 1)], b = m->electrode_rod[2 * (k - 1) + 1];
    if (!(b > a))
        return 0;
    int ix, iy, iz0;
    Mesh_Node_Lines(m, m->electrode_node[k - 1], &ix, &iy, &iz0);
    const int levels = Mesh_Level_Count(m);
    double top[3];
    Node_Place(m, ix, iy, iz0, top);
    // The axis: the levels from the electrode's node to the first at or below
    // the rod's bottom, depths below the electrode's node.
    double z[ROD_NODE_MAX];
    int count = 0;
    for (int iz = iz0; iz <= levels; ++iz) {
        if (count == ROD_NODE_MAX)
            return 0;
        double p[3];
        Node_Place(m, ix, iy, iz, p);
        z[count] = p[2] - top[2];
        nodes[count++] = Mesh_Node_Number(m, ix, iy, iz);
        if (z[count - 1] >= b - 1e-6 * (1.0 + b))
            break;
    }
    if (count < 2)
        return 0;
    // The mean over [a, b] of the interpolant of the node values: on each
    // interval the quadratics through it and its neighbour below and above
    // (their mean where both exist; the line where the axis has two nodes),
    // integrated by three Gauss points.
    double w[ROD_NODE_MAX] = {};
    const double gx[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
    const double gw[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    for (int i = 0; i + 1 < count; ++i) {
        const double lo = std::max(a, z[i]), hi = std::min(b, z[i + 1]);
        if (!(hi > lo))
            continue;
        int firsts[2], fits = 0;
        if (i >= 1)
            firsts[fits++] = i - 1;
        if (i + 2 < count)
            firsts[fits++] = i;
        for (int g = 0; g < 3; ++g) {
            const double t = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[g];
            const double h = 0.5 * (hi - lo) * gw[g];
            if (fits == 0) {
                const double s = (t - z[i]) / (z[i + 1] - z[i]);
                w[i] += h * (1.0 - s);
                w[i + 1] += h * s;
                continue;
            }
            for (int q = 0; q < fits; ++q) {
                const int j = firsts[q];
                for (int c = 0; c < 3; ++c) {
                    double l = 1.0;
                    for (int o = 0; o < 3; ++o)
                        if (o != c)
                            l *= (t - z[j + o]) / (z[j + c] - z[j + o]);
                    w[j + c] += h * l / fits;
                }
            }
        }
    }
    for (int i = 0; i < count; ++i)
        weights[i] = static_cast<float>(w[i] / (b - a));
    if (line) {
        line->x = top[0];
        line->y = top[1];
        // The ground at the rod: the top of its node column.
        double surface[3];
        Node_Place(m, ix, iy, 1, surface);
        line->top = surface[2];
        line->a = a + (top[2] - surface[2]);
        line->b = b + (top[2] - surface[2]);
    }
    return count;
}

int Rod_Beyond_Line_Sources(const Forward_Mesh* m)
{
    if (!m->electrode_rod)
        return 0;
    const int levels = Mesh_Level_Count(m);
    for (int k = 1; k <= m->electrode_count && k <= m->max_electrodes; ++k) {
        const double a = m->electrode_rod[2 * (k - 1)], b = m->electrode_rod[2 * (k - 1) + 1];
        if (!(b > a))
            continue;
        int ix, iy, iz0;
        Mesh_Node_Lines(m, m->electrode_node[k - 1], &ix, &iy, &iz0);
        double top[3];
        Node_Place(m, ix, iy, iz0, top);
        int count = 0;
        for (int iz = iz0; iz <= levels; ++iz) {
            double p[3];
            Node_Place(m, ix, iy, iz, p);
            ++count;
            if (p[2] - top[2] >= b - 1e-6 * (1.0 + b))
                break;
        }
        if (count > ROD_NODE_MAX)
            return k;
    }
    return 0;
}

void Open_Rod_Cells(Forward_Mesh* m)
{
    m->rod_sources = 0;
    if (!m->electrode_rod || !m->mesh_cell_active)
        return;
    const int levels = Mesh_Level_Count(m);
    const int ncx = m->lx - 1, ncy = m->ly - 1;
    for (int k = 1; k <= m->electrode_count && k <= m->max_electrodes; ++k) {
        int32_t nodes[ROD_NODE_MAX];
        float weights[ROD_NODE_MAX];
        const int count = Rod_Nodes(m, k, nodes, weights);
        if (count < 2)
            continue;
        int ix, iy, iz0;
        Mesh_Node_Lines(m, m->electrode_node[k - 1], &ix, &iy, &iz0);
        // The rod's cells: the 2 x 2 columns around its axis down to the
        // level nearest its bottom (Set_Long_Electrode_Cells), at most the
        // axis found above.
        for (int iz = iz0; iz < iz0 + count - 1 && iz < levels; ++iz)
            for (int j = iy - 1; j <= iy; ++j)
                for (int i = ix - 1; i <= ix; ++i)
                    if (i >= 1 && j >= 1 && i <= ncx && j <= ncy)
                        m->mesh_cell_active[(i - 1) + static_cast<int64_t>(ncx) * ((j - 1) + static_cast<int64_t>(ncy) * (iz - 1))] = 1;
        m->rod_sources = 1;
    }
}
