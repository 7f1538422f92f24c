// The singularity-free sources of the electrode solves (source_field.h).
#include "forward/source_field.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <utility>
#include <vector>
#include <cstdlib>

#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_mesh.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "forward/source_layered.h"
#include "forward/source_buried.h"
#include "forward/source_point.h"
#include "shell/alloc.h"
#include "shell/run_report.h"
#include "shell/thread_count.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// Point currents of one electrode whose depth below the water is kept.
constexpr int Electrode_Node_Max_Field = 8;
// Horizontal distance (in mesh units) within which the water layer's series
// is summed at every node, and the logarithmic step of its table beyond.
constexpr double WATER_TABLE_NEAR = 1.0;
constexpr double WATER_TABLE_STEP = 0.01;

// Node (ix, iy, iz), 1-based, of node number k + 1 in the numbering of the
// finite-difference (fem 0) or finite-element (fem 1) system.
void Node_Lines(const Forward_Mesh* m, int fem, int64_t k, int* ix, int* iy, int* iz)
{
    Mesh_Node_Lines_In(fem, m->lx, m->ly, Mesh_Level_Count(m), k + 1, ix, iy, iz);
}

// The potential of a unit current at node c seen at node p, both 0-based,
// in the half-space whose surface is the top of c's node column.
inline double Field_Value(const Source_Field* f, int64_t c, int64_t p)
{
    return Half_Space_Field_Value(f, f->px[c], f->py[c], f->pz[c], f->top[c], p);
}

// The reference entry e of row level `level`: K(1)'s with a contact
// reference c, the cells above c's contact level at up, those below at low.
inline double Reference_Entry(const Source_Field* f, const Contact_Reference* c, double up, double low,
                              int level, int64_t e)
{
    if (c == nullptr)
        return f->val[e];
    if (level < c->contact_level)
        return up * f->val[e];
    if (level > c->contact_level)
        return low * f->val[e];
    return up * f->up[e] + low * (f->val[e] - f->up[e]);
}

// The current of the analytic potential leaving the tank through its walls
// and bottom, given to the wall nodes. The reference of a tank insulates
// outside it, so its rows of the wall nodes hold the current g brings to the
// walls; the tank's own field takes it back there, and this flux is what the
// walls take of it. Each wall face is integrated by Gauss points of its four
// quarters; finite differences give a quarter's current to the node at its
// corner (the node's box), finite elements share it by the face's bilinear
// functions. The whole flux is made the electrode's current, so that a
// source of the tank puts exactly its current into it.
void Put_Tank_Wall_Flux(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                        float* b, int64_t stride)
{
    const int* t = f->tank;
    double current = 0.0;
    for (int q = 0; q < count; ++q)
        current += weights[q];
    // Faces: normal axis a (0 x, 1 y, 2 depth), the wall's node line or level
    // and the outward sign.
    struct Wall { int axis, line, sign; };
    const Wall walls[5] = {{0, t[0], -1}, {0, t[1], 1}, {1, t[2], -1}, {1, t[3], 1}, {2, t[4], 1}};
    const double gauss[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
    const int ranges[3][2] = {{t[0], t[1]}, {t[2], t[3]}, {1, t[4]}};
    // Face shares, kept until the flux is scaled.
    std::vector<std::pair<int64_t, double>> share;
    double flux = 0.0;
    for (const Wall& w : walls) {
        const int u = w.axis == 0 ? 1 : 0, v = w.axis == 2 ? 1 : 2;
        for (int a = ranges[u][0]; a < ranges[u][1]; ++a)
            for (int c = ranges[v][0]; c < ranges[v][1]; ++c) {
                int64_t corner[2][2];
                for (int da = 0; da < 2; ++da)
                    for (int dc = 0; dc < 2; ++dc) {
                        int l[3];
                        l[w.axis] = w.line;
                        l[u] = a + da;
                        l[v] = c + dc;
                        corner[da][dc] = Mesh_Node_Number_In(f->fem, f->lx, f->ly, f->levels, l[0], l[1], l[2]) - 1;
                    }
                const int64_t c00 = corner[0][0], c11 = corner[1][1];
                const double* P[3] = {f->px, f->py, f->pz};
                const double u0 = P[u][c00], u1 = P[u][c11], v0 = P[v][c00], v1 = P[v][c11];
                const double at = P[w.axis][c00];
                double part[2][2] = {};
                for (int qa = 0; qa < 2; ++qa)
                    for (int qc = 0; qc < 2; ++qc)
                        for (int ga = 0; ga < 2; ++ga)
                            for (int gc = 0; gc < 2; ++gc) {
                                const double s = 0.5 * (qa + gauss[ga]), r = 0.5 * (qc + gauss[gc]);
                                double x[3];
                                x[w.axis] = at;
                                x[u] = u0 + s * (u1 - u0);
                                x[v] = v0 + r * (v1 - v0);
                                // Outward current density of the potential.
                                double jn = 0.0;
                                for (int q = 0; q < count; ++q) {
                                    const int64_t k = nodes[q] - 1;
                                    const double top = f->top[k];
                                    const double d[3] = {x[0] - f->px[k], x[1] - f->py[k], x[2] - f->pz[k]};
                                    const double e[3] = {d[0], d[1], x[2] + f->pz[k] - 2.0 * top};
                                    const double r1 = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                                    const double r2 = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                                    jn += weights[q] * (d[w.axis] / (r1 * r1 * r1) + e[w.axis] / (r2 * r2 * r2));
                                }
                                jn *= w.sign / (4.0 * PI);
                                const double area = 0.25 * std::fabs((u1 - u0) * (v1 - v0)) * 0.25;
                                const double i = jn * area;
                                flux += i;
                                if (f->fem == 0) {
                                    part[qa][qc] += i;
                                } else {
                                    part[0][0] += i * (1 - s) * (1 - r);
                                    part[1][0] += i * s * (1 - r);
                                    part[0][1] += i * (1 - s) * r;
                                    part[1][1] += i * s * r;
                                }
                            }
                for (int da = 0; da < 2; ++da)
                    for (int dc = 0; dc < 2; ++dc)
                        share.push_back({corner[da][dc], part[da][dc]});
            }
    }
    const double scale = flux != 0.0 ? current / flux : 0.0;
    for (const auto& [p, i] : share)
        b[stride * p] = static_cast<float>(b[stride * p] + scale * i);
}

// The image series of the water layer at horizontal distance squared r2
// and depth z of a unit current on the bottom, h below the surface: water
// of resistivity (1 - k) / (1 + k) over ground of 1, in the water and in
// the ground, down to a millionth of the first term.
double Water_Series(double r2, double z, double h, double k)
{
    auto R = [&](double a) {
        const double s = r2 + a * a;
        return s > 1e-18 ? 1.0 / std::sqrt(s) : 0.0;
    };
    const int terms = std::fabs(k) < 1e-12 ? 0 : std::min(400, static_cast<int>(std::log(1e-6) / std::log(std::fabs(k))) + 1);
    double sum = 0.0, kn = 1.0;
    if (z <= h) {
        sum = R(z - h) + R(z + h);
        for (int n = 1; n <= terms; ++n) {
            kn *= k;
            const double a = 2.0 * n * h;
            sum += kn * (R(a + z - h) + R(a - z + h) + R(a + z + h) + R(a - z - h));
        }
    } else {
        for (int n = 0; n <= terms; ++n) {
            const double a = 2.0 * n * h;
            sum += kn * (R(z - h + a) + R(z + h + a));
            kn *= k;
        }
        sum *= 1.0 + k;
    }
    return (1.0 - k) / (1.0 + k) * sum / (4.0 * PI);
}

// The potential at node p of a unit current at node c on the bottom of the
// water, h below its surface, in the reference of an underwater survey.
// Beyond WATER_TABLE_NEAR of the source on a flat mesh it is interpolated
// (cubic in the logarithm of the distance) from the series tabulated at
// the depths of the node levels (Build_Source_Field).
double Water_Field_Value(const Source_Field* f, int64_t c, int64_t p, double h)
{
    const double dx = f->px[p] - f->px[c], dy = f->py[p] - f->py[c];
    const double r2 = dx * dx + dy * dy;
    if (f->water_table && std::fabs(h - f->water_h) < 1e-6 && r2 >= f->water_r0 * f->water_r0) {
        const int level = Source_Node_Level(f, p) - 1;
        const double x = 0.5 * std::log(r2 / (f->water_r0 * f->water_r0)) / f->water_step;
        int j = static_cast<int>(x) - 1;
        j = std::max(0, std::min(j, f->water_table_count - 4));
        const double t = x - j;
        const double* v = f->water_table + static_cast<int64_t>(level) * f->water_table_count + j;
        // Lagrange weights of the points j .. j + 3 at t.
        return v[0] * (-(t - 1) * (t - 2) * (t - 3) / 6.0) + v[1] * (t * (t - 2) * (t - 3) / 2.0) +
               v[2] * (-t * (t - 1) * (t - 3) / 2.0) + v[3] * (t * (t - 1) * (t - 2) / 6.0);
    }
    return Water_Series(r2, f->pz[p] - f->top[c], h, f->water_k);
}

// The table of the water layer's series (Water_Field_Value) when every
// electrode lies on the bottom at one depth below the surface and every node
// level at one depth. 0, or 1 after a message (memory) in report.
int Build_Water_Table(Source_Field* f, const Forward_Mesh* m, Run_Report* report)
{
    if (f->water_k == 0.0 || m->electrode_count < 1)
        return 0;
    double h = -1.0;
    for (int e = 0; e < m->electrode_count; ++e) {
        const int64_t c = m->electrode_node[e] - 1;
        if (c < 0 || c >= f->n)
            continue;
        const double d = f->pz[c] - f->top[c];
        if (h < 0.0)
            h = d;
        else if (std::fabs(d - h) > 1e-6 * (1.0 + h))
            return 0;
    }
    if (!(h > 0.0))
        return 0;
    const int L = f->levels;
    std::vector<double> depth(static_cast<size_t>(L), -1.0);
    double xa = f->px[0], xb = f->px[0], ya = f->py[0], yb = f->py[0];
    for (int64_t p = 0; p < f->n; ++p) {
        const int level = Source_Node_Level(f, p) - 1;
        const double z = f->pz[p] - f->top[p];
        if (depth[level] < 0.0)
            depth[level] = z;
        else if (std::fabs(z - depth[level]) > 1e-6 * (1.0 + std::fabs(z)) ||
                 std::fabs(f->top[p] - f->top[0]) > 1e-6)
            return 0;
        xa = std::min(xa, f->px[p]);
        xb = std::max(xb, f->px[p]);
        ya = std::min(ya, f->py[p]);
        yb = std::max(yb, f->py[p]);
    }
    const double r0 = WATER_TABLE_NEAR;
    const double reach = std::max(2.0 * r0, std::hypot(xb - xa, yb - ya));
    const int J = static_cast<int>(std::ceil(std::log(reach / r0) / WATER_TABLE_STEP)) + 4;
    if (Alloc_Array(&f->water_table, static_cast<int64_t>(L) * J) != 0) {
        Report_Allocation(report, "the source field", sizeof(double) * static_cast<size_t>(L) * J);
        return 1;
    }
    const double k = f->water_k;
#pragma omp parallel for schedule(dynamic) num_threads(f->threads)
    for (int level = 0; level < L; ++level)
        for (int j = 0; j < J; ++j) {
            const double r = r0 * std::exp(j * WATER_TABLE_STEP);
            f->water_table[static_cast<int64_t>(level) * J + j] = Water_Series(r * r, depth[level], h, k);
        }
    f->water_table_count = J;
    f->water_h = h;
    f->water_r0 = r0;
    f->water_step = WATER_TABLE_STEP;
    return 0;
}

// The contact references of the buried point electrodes by a contact
// (Choose_Buried_Contact), and the part of K(1) the cell layers above its rows give
// (source_field.h): a second assembly with the odd cell layers at 1 and the
// even ones at 0 gives each row the part of one of its two cell layers. 0,
// or 1 after a message (memory, assembly).
int Build_Contacts(Source_Field* f, const Forward_Mesh* m, int fem, const float* sigma, int every_buried,
                   Run_Report* report)
{
    const int nz = Mesh_Level_Count(m);
    if (sigma == nullptr || m->water_levels > 0 || f->tank[1] > 0 || m->electrode_count < 1)
        return 0;
    std::vector<Contact_Reference> list;
    for (int e = 0; e < m->electrode_count; ++e) {
        const int64_t node = m->electrode_node[e] - 1;
        if (node < 0 || node >= f->n || !(f->pz[node] - f->top[node] > 1e-9))
            continue;
        bool listed = false;
        for (const Contact_Reference& c : list)
            listed = listed || c.node == node;
        int ix, iy, iz;
        Node_Lines(m, fem, node, &ix, &iy, &iz);
        if (listed || iz <= 1 || iz >= nz)
            continue;
        Contact_Reference c;
        c.node = node;
        if (Choose_Buried_Contact(f, sigma, ix, iy, iz, &c) != 0)
            continue;
        if (c.up == c.low && every_buried == 0)
            continue;
        list.push_back(c);
    }
    // Buried electrodes off the node lines (their point sources are there
    // under the layered references alone): the contact beside the node lines
    // of their first node, the one they were placed by, from a level below
    // the surface; node -1.
    for (int i = 0; i < f->point_count; ++i) {
        const Point_Source* ps = &f->points[i];
        if (ps->count < 2 || !(ps->at.z - ps->at.top > 1e-9))
            continue;
        int ix, iy, iz;
        Node_Lines(m, fem, ps->nodes[0] - 1, &ix, &iy, &iz);
        for (int q = 1; q < ps->count && iz <= 1; ++q) {
            int jx, jy, jz;
            Node_Lines(m, fem, ps->nodes[q] - 1, &jx, &jy, &jz);
            iz = std::max(iz, jz);
        }
        if (iz <= 1 || iz >= nz)
            continue;
        Contact_Reference c;
        c.node = -1;
        c.point = ps;
        if (Choose_Buried_Contact(f, sigma, ix, iy, iz, &c) != 0)
            continue;
        if (c.up == c.low && every_buried == 0)
            continue;
        list.push_back(c);
    }
    if (list.empty())
        return 0;
    if (Build_Layer_Split(f, m, fem, report) != 0)
        return 1;
    if (Alloc_Array(&f->contacts, static_cast<int64_t>(list.size())) != 0) {
        Report_Allocation(report, "the contact references", sizeof(Contact_Reference) * list.size());
        return 1;
    }
    for (size_t i = 0; i < list.size(); ++i)
        f->contacts[i] = list[i];
    f->contact_count = static_cast<int>(list.size());
    return 0;
}

}  // namespace

void Release_Source_Field(Source_Field* f)
{
    Free_Array(&f->row);
    Free_Array(&f->col);
    Free_Array(&f->val);
    Free_Array(&f->px);
    Free_Array(&f->py);
    Free_Array(&f->pz);
    Free_Array(&f->top);
    Free_Array(&f->outside);
    f->n = 0;
    f->water_levels = 0;
    f->water_k = 0.0;
    Free_Array(&f->water_table);
    f->water_table_count = 0;
    Free_Array(&f->up);
    Free_Array(&f->contacts);
    f->contact_count = 0;
    Release_Layered_Columns(f);
    Free_Array(&f->points);
    f->point_count = 0;
}

int Build_Layer_Split(Source_Field* f, const Forward_Mesh* m, int fem, Run_Report* report)
{
    if (f->up != nullptr)
        return 0;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    const int64_t n = f->n;
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = report;
    float* layers = nullptr;
    int rc = Allocate_Sparse_Slots(&s, fem, nx, ny, nz) == SPARSE_OK ? 0 : 1;
    if (rc == 0 && (Alloc_Array(&layers, n + 1) != 0 || Alloc_Array(&f->up, f->row[n] + 1) != 0)) {
        Report_Allocation(report, "the contact references", 8 * static_cast<size_t>(f->row[n] + 1));
        rc = 1;
    }
    if (rc == 0) {
        const int64_t per_layer = static_cast<int64_t>(nx - 1) * (ny - 1);
        for (int64_t c = 0; c < per_layer * (nz - 1); ++c)
            layers[c] = (c / per_layer) % 2 == 0 ? 1.0f : 0.0f;   // cell layer 1, 3, ...
        if (fem == 0) {
            const FD_Stencil_Mesh mesh = FD_Stencil_Mesh_Of(m, layers);
            rc = fdiff3d_coo_ll_omp(&s, &mesh);
        } else {
            int no_save = 0;
            const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, layers);
            rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, "", &no_save, 0) == 3 ? 1 : 0;
        }
    }
    Free_Array(&layers);
    int64_t* fill = nullptr;
    if (rc == 0 && Alloc_Array(&fill, n + 1) != 0) {
        Report_Allocation(report, "the contact references", 8 * static_cast<size_t>(n));
        rc = 1;
    }
    if (rc == 0) {
        // The entries in the order of the full rows (Build_Source_Field).
        const int S = s.slots_per_row;
        for (int64_t r = 0; r < n; ++r)
            fill[r] = f->row[r] + 1;
        for (int64_t r = 0; r < n; ++r) {
            f->up[f->row[r]] = s.slot_value[S * r];
            for (int k = 1; k < S; ++k) {
                if (!s.slot_used[S * r + k])
                    continue;
                const int64_t c = r + s.slot_offset[k];
                const double v = s.slot_value[S * r + k];
                f->up[fill[r]++] = v;
                f->up[fill[c]++] = v;
            }
        }
        // Row r of level l: its cell layers are l - 1 (above) and l; the odd
        // one of them is in the second assembly.
        for (int64_t r = 0; r < n; ++r) {
            const int level = Source_Node_Level(f, r);
            if ((level - 1) % 2 == 0)   // the layer above is even: the second assembly holds the one below
                for (int64_t e = f->row[r]; e < f->row[r + 1]; ++e)
                    f->up[e] = f->val[e] - f->up[e];
        }
    }
    Free_Array(&fill);
    Release_Sparse_Solver(&s);
    if (rc != 0)
        Free_Array(&f->up);
    return rc;
}


int Build_Source_Field(Source_Field* f, const Forward_Mesh* m, int fem, const float* sigma, Run_Report* report,
                       int every_buried, int layered, const Point_Source* points, int point_count)
{
    Release_Source_Field(f);
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = report;
    int rc = Allocate_Sparse_Slots(&s, fem, nx, ny, nz);
    float* ones = nullptr;
    if (rc == SPARSE_OK && Alloc_Array(&ones, n + 1) != 0) {
        Report_Allocation(report, "the reference conductivities", sizeof(float) * static_cast<size_t>(n));
        rc = SPARSE_ERROR_MEMORY;
    }
    // In a closed tank the reference is the tank itself: its cells at 1,
    // those outside it insulating.
    const int32_t* tank = m->tank_lines;
    if (rc == SPARSE_OK) {
        for (int64_t c = 0; c <= n; ++c)
            ones[c] = 1.0f;
        // Under water: the water cells relative to the ground under the
        // electrodes (the geometric mean of the cells below their nodes).
        const int W = m->water_levels;
        double ground = 0.0;
        int ground_count = 0;
        for (int e = 0; W > 0 && sigma && e < m->electrode_count; ++e) {
            int ix, iy, iz;
            if (m->electrode_node[e] < 1)
                continue;
            Node_Lines(m, fem, m->electrode_node[e] - 1, &ix, &iy, &iz);
            for (int j = iy - 1; j <= iy && iz == W + 1 && iz < nz; ++j)
                for (int i = ix - 1; i <= ix; ++i)
                    if (i >= 1 && i < nx && j >= 1 && j < ny) {
                        const float v = sigma[(i - 1) + static_cast<int64_t>(nx - 1) * ((j - 1) + static_cast<int64_t>(ny - 1) * (iz - 1))];
                        if (v > 0.0f) {
                            ground += std::log(static_cast<double>(v));
                            ++ground_count;
                        }
                    }
        }
        if (ground_count > 0) {
            ground = std::exp(ground / ground_count);
            double water = 0.0;
            int water_count = 0;
            for (int64_t c = 0; c < static_cast<int64_t>(nx - 1) * (ny - 1) * W; ++c)
                if (sigma[c] > 0.0f) {
                    water = std::max(water, static_cast<double>(sigma[c]));
                    ++water_count;
                }
            for (int64_t c = 0; c < static_cast<int64_t>(nx - 1) * (ny - 1) * W; ++c)
                ones[c] = static_cast<float>(sigma[c] / ground);
            if (water_count > 0) {
                f->water_levels = W;
                f->water_k = (water - ground) / (water + ground);
            }
        }
        int64_t c = 0;
        for (int k = 1; k < nz && tank[1] > 0; ++k)
            for (int j = 1; j < ny; ++j)
                for (int i = 1; i < nx; ++i, ++c)
                    if (i < tank[0] || i >= tank[1] || j < tank[2] || j >= tank[3] || k >= tank[4])
                        ones[c] = 0.0f;
        if (fem == 0) {
            const FD_Stencil_Mesh mesh = FD_Stencil_Mesh_Of(m, ones);
            rc = fdiff3d_coo_ll_omp(&s, &mesh);
        } else {
            int no_save = 0;
            const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, ones);
            rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, "", &no_save, 0) == 3 ? 1 : 0;
        }
    }
    Free_Array(&ones);
    if (rc == 0 && (Alloc_Array(&f->row, n + 1) != 0 || Alloc_Array(&f->px, n) != 0 ||
                    Alloc_Array(&f->py, n) != 0 || Alloc_Array(&f->pz, n) != 0 ||
                    Alloc_Array(&f->top, n) != 0)) {
        Report_Allocation(report, "the source field", 40 * static_cast<size_t>(n));
        rc = 1;
    }
    // The full rows of the symmetric matrix from its upper-triangle slots.
    const int S = s.slots_per_row;
    if (rc == 0) {
        std::memset(f->row, 0, sizeof(int64_t) * static_cast<size_t>(n + 1));
        for (int64_t r = 0; r < n; ++r)
            for (int k = 0; k < S; ++k)
                if (k == 0 || s.slot_used[S * r + k]) {
                    f->row[r + 1] += 1;
                    if (k > 0)
                        f->row[r + s.slot_offset[k] + 1] += 1;
                }
        for (int64_t r = 0; r < n; ++r)
            f->row[r + 1] += f->row[r];
        if (Alloc_Array(&f->col, f->row[n] + 1) != 0 || Alloc_Array(&f->val, f->row[n] + 1) != 0) {
            Report_Allocation(report, "the source field", 12 * static_cast<size_t>(f->row[n]));
            rc = 1;
        }
    }
    if (rc == 0) {
        int64_t* fill = nullptr;
        if (Alloc_Array(&fill, n + 1) != 0) {
            Report_Allocation(report, "the source field", 8 * static_cast<size_t>(n));
            rc = 1;
        } else {
            for (int64_t r = 0; r < n; ++r)
                fill[r] = f->row[r] + 1;   // the diagonal goes first
            for (int64_t r = 0; r < n; ++r) {
                f->col[f->row[r]] = static_cast<int32_t>(r);
                f->val[f->row[r]] = s.slot_value[S * r];
                for (int k = 1; k < S; ++k) {
                    if (!s.slot_used[S * r + k])
                        continue;
                    const int64_t c = r + s.slot_offset[k];
                    const double v = s.slot_value[S * r + k];
                    f->col[fill[r]] = static_cast<int32_t>(c);
                    f->val[fill[r]++] = v;
                    f->col[fill[c]] = static_cast<int32_t>(r);
                    f->val[fill[c]++] = v;
                }
            }
            Free_Array(&fill);
        }
    }
    Release_Sparse_Solver(&s);
    if (rc != 0) {
        Release_Source_Field(f);
        return 1;
    }
    f->n = n;
    f->fem = fem;
    f->lx = nx;
    f->ly = ny;
    f->levels = nz;
    f->threads = Stage_Threads(n, 20000);
    if (tank[1] > 0 && Alloc_Array(&f->outside, n) != 0) {
        Report_Allocation(report, "the source field", static_cast<size_t>(n));
        Release_Source_Field(f);
        return 1;
    }
    for (int w = 0; w < 5; ++w)
        f->tank[w] = tank[w];
    for (int64_t k = 0; k < n; ++k) {
        int ix, iy, iz;
        Node_Lines(m, fem, k, &ix, &iy, &iz);
        if (f->outside)
            f->outside[k] = ix < tank[0] || ix > tank[1] || iy < tank[2] || iy > tank[3] || iz > tank[4];
        if (fem == 0) {
            f->px[k] = m->xnode[ix - 1];
            f->py[k] = m->ynode[iy - 1];
            f->pz[k] = m->znode[iz - 1];
            f->top[k] = m->znode[0];
        } else {
            const int64_t at = Mesh_Node_Index(m, ix, iy, iz);
            f->px[k] = m->node_x[at];
            f->py[k] = m->node_y[at];
            f->pz[k] = m->node_z[at];
            f->top[k] = m->node_z[Mesh_Node_Index(m, ix, iy, 1)];
        }
    }
    // The electrodes off the node lines at their points (under the layered
    // references).
    if (layered != 0 && sigma != nullptr && points != nullptr && point_count > 0) {
        if (Alloc_Array(&f->points, point_count) != 0) {
            Report_Allocation(report, "the source field", sizeof(Point_Source) * static_cast<size_t>(point_count));
            Release_Source_Field(f);
            return 1;
        }
        for (int i = 0; i < point_count; ++i) {
            f->points[i] = points[i];
            Spread_Point(f, points[i].nodes, points[i].weights, points[i].count, &f->points[i].at);
        }
        f->point_count = point_count;
    }
    if (Build_Contacts(f, m, fem, sigma, every_buried, report) != 0 ||
        (layered != 0 && Build_Layered_Columns(f, m, fem, sigma, report, layered == 2 ? 1 : 0) != 0)) {
        Release_Source_Field(f);
        return 1;
    }
    return Build_Water_Table(f, m, report);
}

int Source_Zone(const Source_Field* f, const int32_t* nodes, int count, int64_t* zone)
{
    int zone_count = 0;
    Forward_Mesh shape;
    shape.lx = f->lx;
    shape.ly = f->ly;
    shape.lz = f->levels;
    for (int q = 0; q < count; ++q) {
        int l[3];
        Node_Lines(&shape, f->fem, nodes[q] - 1, &l[0], &l[1], &l[2]);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ix = l[0] + dx, iy = l[1] + dy, iz = l[2] + dz;
                    if (ix < 1 || ix > f->lx || iy < 1 || iy > f->ly || iz < 1 || iz > f->levels ||
                        zone_count >= SOURCE_NEAR_MAX)
                        continue;
                    const int64_t j = Mesh_Node_Number_In(f->fem, f->lx, f->ly, f->levels, ix, iy, iz) - 1;
                    bool listed = false;
                    for (int t = 0; t < zone_count && !listed; ++t)
                        listed = zone[t] == j;
                    if (!listed)
                        zone[zone_count++] = j;
                }
    }
    return zone_count;
}

namespace {

// Calls run(p0, p1, level) for runs of rows p0 .. p1 - 1 covering the field
// on `threads` threads, level the node level (1-based) of row p0: runs of
// one level's nodes (finite differences, every row of the run at that
// level) or of whole node columns (finite elements, the level stepping by
// row from 1). Each row's work is its own, so the runs change nothing of
// its result.
template <typename Run>
void For_Row_Runs(const Source_Field* f, int threads, const Run& run)
{
    const int64_t plane = static_cast<int64_t>(f->lx) * f->ly;
    const int levels = f->levels;
    if (f->fem == 0) {
        constexpr int64_t RUN = 2048;
        const int64_t runs = (plane + RUN - 1) / RUN;
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t q = 0; q < runs * levels; ++q) {
            const int l = static_cast<int>(q / runs);
            const int64_t p0 = l * plane + (q % runs) * RUN;
            run(p0, std::min(p0 + RUN, (l + 1) * plane), l + 1);
        }
    } else {
        constexpr int64_t COLUMNS = 64;
        const int64_t runs = (plane + COLUMNS - 1) / COLUMNS;
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t q = 0; q < runs; ++q)
            run(q * COLUMNS * levels, std::min((q + 1) * COLUMNS, plane) * levels, 1);
    }
}

// Calls row(p, level) for every node p (0-based) of the field, level its
// node level (1-based), on `threads` threads, by the runs of For_Row_Runs,
// so that no node needs a division to find its level. Each row's work is
// its own, so the order changes nothing of its result.
template <typename Row>
void For_Rows_By_Level(const Source_Field* f, int threads, const Row& row)
{
    const int levels = f->levels;
    const bool fem = f->fem != 0;
    For_Row_Runs(f, threads, [&](int64_t p0, int64_t p1, int level0) {
        int level = level0;
        for (int64_t p = p0; p < p1; ++p) {
            row(p, level);
            if (fem)
                level = level == levels ? 1 : level + 1;
        }
    });
}

// The reference of a source's analytic potential: the half-space, the rod
// of a line source, the contact reference of conductivities up and low, or
// a layered column.
struct Field_Reference {
    const Field_Line* line = nullptr;
    const Contact_Reference* contact = nullptr;
    double up = 1.0, low = 1.0;
    const Layered_Column* column = nullptr;
};

// The analytic potential g of a source (source_field.h) in work, with the
// values next to the source that make the rows there carry its current
// under the reference ref.
void Field_Potential(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                     double* work, const Field_Reference* ref)
{
    const Field_Line* line = ref->line;
    const Contact_Reference* contact = ref->contact;
    const double up = ref->up, low = ref->low;
    const Layered_Column* column = ref->column;
    const int64_t n = f->n;
    double* g = work;
    const int threads = f->threads > 0 ? f->threads : 1;
    // A column whose table the field does not hold: its table formed here.
    Layered_Column own_table;
    std::vector<double> table;
    if (column != nullptr && column->table >= 0 && column->values == nullptr && f->tables_deferred) {
        table.resize(static_cast<size_t>(f->levels) * static_cast<size_t>(f->column_table_count));
        if (Layered_Column_Table(f, column, table.data()) == 0) {
            own_table = *column;
            own_table.values = table.data();
            column = &own_table;
        }
    }
    // The analytic potential of every point current, each without its own
    // node; a source on the bottom of an underwater survey's water that of
    // the water layer (its depth below the surface in bottom[q], else -1).
    double bottom[Electrode_Node_Max_Field];
    for (int q = 0; q < count && q < Electrode_Node_Max_Field; ++q) {
        bottom[q] = -1.0;
        if (f->water_k != 0.0) {
            int l[3];
            Forward_Mesh lines;
            lines.lx = f->lx;
            lines.ly = f->ly;
            lines.lz = f->levels;
            Node_Lines(&lines, f->fem, nodes[q] - 1, &l[0], &l[1], &l[2]);
            const double h = f->pz[nodes[q] - 1] - f->top[nodes[q] - 1];
            if (l[2] == f->water_levels + 1 && h > 0.0)
                bottom[q] = h;
        }
    }
    // The current of a source at an electrode's point (its spread's).
    double current = weights[0];
    if ((contact && contact->point) || (column && column->point))
        current = Point_Source_Current(contact ? contact->point : column->point);
    if (contact)
        Put_Contact_Potential(f, contact, up, low, current, g);
    // A layered column's values take one place in its tables per node
    // column (the same values).
    const bool by_columns = column != nullptr && column->point == nullptr && f->columns_vertical;
    if (by_columns)
        Layered_Column_Values(f, column, weights[0], g);
    // A current spread over the nodes around an electrode off the node
    // lines: the potential of the electrode's own point (source_point.h).
    bool spread = !contact && !line && !column && count > 1;
    for (int q = 0; q < count && q < Electrode_Node_Max_Field; ++q)
        spread = spread && bottom[q] <= 0.0;
    Field_Point point;
    if (spread)
        Spread_Point(f, nodes, weights, count, &point);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < (by_columns ? 0 : n); ++p) {
        double sum = 0.0;
        if (contact)
            continue;
        if (line) {
            g[p] = Line_Field_Value(f, line, p);
            continue;
        }
        if (column) {
            g[p] = column->point ? current * Layered_Point_Value(f, column, p)
                   : column->node != p ? weights[0] * Layered_Column_Value(f, column, p) : 0.0;
            continue;
        }
        if (spread) {
            g[p] = Point_Field_Value(f, &point, p);
            continue;
        }
        for (int q = 0; q < count; ++q) {
            const int64_t c = nodes[q] - 1;
            if (c != p)
                sum += weights[q] * (q < Electrode_Node_Max_Field && bottom[q] > 0.0
                                         ? Water_Field_Value(f, c, p, bottom[q])
                                         : Field_Value(f, c, p));
        }
        g[p] = sum;
    }
    // Next to the source the analytic values give way to the ones that make
    // the rows of those nodes carry the electrode's current and nothing else:
    // with the values beyond kept, a small system in the nodes around the
    // source nodes (source_field.h).
    int64_t zone[SOURCE_NEAR_MAX];
    const int zone_count = Source_Zone(f, nodes, count, zone);
    {
        const int Z = zone_count;
        double A[SOURCE_NEAR_MAX * SOURCE_NEAR_MAX];
        double r[SOURCE_NEAR_MAX];
        for (int a = 0; a < Z; ++a) {
            const int64_t p = zone[a];
            r[a] = 0.0;
            for (int q = 0; q < count; ++q)
                if (nodes[q] - 1 == p)
                    r[a] += weights[q];
            for (int c = 0; c < Z; ++c)
                A[a * Z + c] = 0.0;
            const int level = contact || column ? Source_Node_Level(f, p) : 0;
            for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
                const int64_t j = f->col[e];
                const double v = column ? Layered_Column_Entry(f, column, level, e)
                                        : Reference_Entry(f, contact, up, low, level, e);
                int in = -1;
                for (int t = 0; t < Z && in < 0; ++t)
                    if (zone[t] == j)
                        in = t;
                if (in >= 0)
                    A[a * Z + in] += v;
                else
                    r[a] -= v * g[j];
            }
        }
        Solve_Zone(A, r, Z);
        for (int a = 0; a < Z; ++a)
            g[zone[a]] = r[a];
    }
}

// The product of the reference matrix with g at node p.
inline double Reference_Product(const Source_Field* f, const double* g, int64_t p,
                                const Contact_Reference* contact, double up, double low,
                                const Layered_Column* column = nullptr)
{
    double sum = 0.0;
    if (column) {
        // Layered_Column_Entry with the row's two layers taken once.
        const int level = Source_Node_Level(f, p), layers = f->levels - 1;
        const int above = level - 2 < 0 ? 0 : level - 2;
        const int below = level - 1 > layers - 1 ? layers - 1 : level - 1;
        const double sa = column->sigma[above], sb = column->sigma[below];
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            sum += (sa * f->up[e] + sb * (f->val[e] - f->up[e])) * g[f->col[e]];
        return sum;
    }
    if (contact == nullptr) {
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            sum += f->val[e] * g[f->col[e]];
        return sum;
    }
    const int level = Source_Node_Level(f, p);
    for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
        sum += Reference_Entry(f, contact, up, low, level, e) * g[f->col[e]];
    return sum;
}

}  // namespace

const Contact_Reference* Find_Contact(const Source_Field* f, int32_t node)
{
    for (int i = 0; i < f->contact_count; ++i)
        if (f->contacts[i].node == node - 1 && f->contacts[i].point == nullptr)
            return &f->contacts[i];
    return nullptr;
}

const Contact_Reference* Find_Point_Contact(const Source_Field* f, const Point_Source* s)
{
    for (int i = 0; s && i < f->contact_count; ++i)
        if (f->contacts[i].point == s)
            return &f->contacts[i];
    return nullptr;
}

const Layered_Column* Find_Point_Column(const Source_Field* f, const Point_Source* s)
{
    for (int i = 0; s && i < f->column_count; ++i)
        if (f->columns[i].point == s)
            return &f->columns[i];
    return nullptr;
}

namespace {
Field_Reference Source_Reference(const Source_Field* f, const int32_t* nodes, int count, const Field_Line* line);
}  // namespace

void Put_Field_Source(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                      float* b, int64_t stride, double* work, const Field_Line* line)
{
    const Field_Reference ref = Source_Reference(f, nodes, count, line);
    const Contact_Reference* contact = ref.contact;
    const double up = ref.up, low = ref.low;
    const Layered_Column* column = ref.column;
    Field_Potential(f, nodes, weights, count, work, &ref);
    const int threads = f->threads > 0 ? f->threads : 1;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < f->n; ++p) {
        if (f->outside && f->outside[p])
            continue;
        const double sum = Reference_Product(f, work, p, contact, up, low, column);
        b[stride * p] = static_cast<float>(b[stride * p] + sum);
    }
    if (f->outside)
        Put_Tank_Wall_Flux(f, nodes, weights, count, b, stride);
}

namespace {

// The reference of the source at nodes (Put_Field_Source's choice).
Field_Reference Source_Reference(const Source_Field* f, const int32_t* nodes, int count, const Field_Line* line)
{
    const Contact_Reference* contact = line == nullptr && count == 1 ? Find_Contact(f, nodes[0]) : nullptr;
    const Layered_Column* column =
        line == nullptr && count == 1 && contact == nullptr ? Find_Layered_Column(f, nodes[0]) : nullptr;
    // An electrode off the node lines: the references at its point.
    const Point_Source* ps = line == nullptr && count > 1 ? Find_Point_Source(f, nodes, count) : nullptr;
    if (ps != nullptr) {
        contact = Find_Point_Contact(f, ps);
        column = contact == nullptr ? Find_Point_Column(f, ps) : nullptr;
    }
    const double up = contact ? contact->up : 1.0, low = contact ? contact->low : 1.0;
    return Field_Reference{line, contact, up, low, column};
}

// Entry e of row p (node level `level`) of the reference, rounded as the
// model matrix's entries are.
inline double Rounded_Reference_Entry(const Source_Field* f, const Field_Reference* ref, int level, int64_t e)
{
    const double v = ref->column ? Layered_Column_Entry(f, ref->column, level, e)
                                 : Reference_Entry(f, ref->contact, ref->up, ref->low, level, e);
    return static_cast<double>(static_cast<float>(v));
}

}  // namespace

int Model_Matrix_Entries(const Source_Field* f, const int64_t* ia, const int64_t* ja, const float* a,
                         float* model)
{
    const int64_t n = f->n;
    const int64_t entries = f->row[n];
    for (int64_t e = 0; e < entries; ++e)
        model[e] = std::numeric_limits<float>::quiet_NaN();
    for (int64_t i = 0; i < n; ++i)
        for (int64_t k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int64_t j = ja[k] - 1;
            if (j < 0 || j >= n)
                return 1;
            // Entry (i, j) and, off the diagonal, (j, i) of the full rows.
            for (int side = 0; side < (j == i ? 1 : 2); ++side) {
                const int64_t r = side == 0 ? i : j, c = side == 0 ? j : i;
                int64_t at = -1;
                for (int64_t e = f->row[r]; e < f->row[r + 1] && at < 0; ++e)
                    if (f->col[e] == c)
                        at = e;
                if (at < 0)
                    return 1;
                model[at] = a[k];
            }
        }
    // An entry of the field's rows that the model lacks is a zero of it.
    for (int64_t e = 0; e < entries; ++e)
        if (model[e] != model[e])
            model[e] = 0.0f;
    return 0;
}

int Source_Matches_Model(const Source_Field* f, const float* model, const int32_t* nodes, int count,
                         const Field_Line* line)
{
    if (f->outside)
        return 0;
    const Field_Reference ref = Source_Reference(f, nodes, count, line);
    const int layers = f->levels - 1;
    for (int64_t p = 0; p < f->n; ++p) {
        const int level = Source_Node_Level(f, p);
        if (ref.column) {
            // Layered_Column_Entry with the row's two layers taken once.
            const int above = level - 2 < 0 ? 0 : level - 2;
            const int below = level - 1 > layers - 1 ? layers - 1 : level - 1;
            const double sa = ref.column->sigma[above], sb = ref.column->sigma[below];
            for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
                if (static_cast<float>(sa * f->up[e] + sb * (f->val[e] - f->up[e])) != model[e])
                    return 0;
            continue;
        }
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            if (Rounded_Reference_Entry(f, &ref, level, e) != static_cast<double>(model[e]))
                return 0;
    }
    return 1;
}

namespace {


// Four sources' sums side by side, each lane its own in row order.
typedef double Source_Lanes __attribute__((vector_size(32)));

// r = (K_ref - K) g of rows p0 .. p1 - 1 (row p0 at node level level0) for
// up to four sources of layered columns, one lane each: sa and sb hold, per
// node level, four values: each lane's conductivities of the layers above and below the
// rows of that level. Each entry of a row is read once for every lane; each
// lane's sum is the one source's alone, in the row's order, and its
// arithmetic that of the plain loop: no fused multiply-adds, so that every
// processor's copy gives the same sums.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Layered_Secondary_Rows(const Source_Field* f, const float* __restrict model, int count,
                            const double* const* g, const double* sa, const double* sb,
                            const Secondary_Source* s, int64_t p0, int64_t p1, int level0)
{
    static_assert(SECONDARY_SOURCE_GROUP == 4, "one lane per source");
    // Lanes past count repeat the first source and are not kept.
    const double* __restrict g0 = g[0];
    const double* __restrict g1 = g[count > 1 ? 1 : 0];
    const double* __restrict g2 = g[count > 2 ? 2 : 0];
    const double* __restrict g3 = g[count > 3 ? 3 : 0];
    const int64_t* __restrict row = f->row;
    const int32_t* __restrict col = f->col;
    const double* __restrict val = f->val;
    const double* __restrict upper = f->up;
    const int levels = f->levels, step = f->fem;
    int level = level0;
    for (int64_t p = p0; p < p1; ++p) {
        const double* ua = sa + 4 * (level - 1);
        const double* ub = sb + 4 * (level - 1);
        const Source_Lanes a = {ua[0], ua[1], ua[2], ua[3]}, b = {ub[0], ub[1], ub[2], ub[3]};
        Source_Lanes sum = {0, 0, 0, 0};
        for (int64_t e = row[p]; e < row[p + 1]; ++e) {
            const double up = upper[e], low = val[e] - upper[e], m = static_cast<double>(model[e]);
            const int64_t j = col[e];
            const Source_Lanes x = {g0[j], g1[j], g2[j], g3[j]};
            sum += (a * up + b * low - m) * x;
        }
        for (int i = 0; i < count; ++i)
            if (sum[i] != 0.0) {
                float* to = s[i].b + s[i].stride * p;
                *to = static_cast<float>(*to + sum[i]);
            }
        if (step && ++level > levels)
            level = 1;
    }
}

// r of row p (node level `level`) for the source of reference ref and
// potential g.
inline double Secondary_Row_Sum(const Source_Field* f, const float* model, const Field_Reference* ref,
                                const double* g, int64_t p, int level)
{
    double sum = 0.0;
    const int layers = f->levels - 1;
    if (f->outside && f->outside[p]) {
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            sum -= static_cast<double>(model[e]) * g[f->col[e]];
    } else if (ref->column) {
        // Layered_Column_Entry with the row's two layers taken once.
        const int above = level - 2 < 0 ? 0 : level - 2;
        const int below = level - 1 > layers - 1 ? layers - 1 : level - 1;
        const double sa = ref->column->sigma[above], sb = ref->column->sigma[below];
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
            sum += (sa * f->up[e] + sb * (f->val[e] - f->up[e]) - static_cast<double>(model[e])) *
                   g[f->col[e]];
        }
    } else {
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            sum += (Reference_Entry(f, ref->contact, ref->up, ref->low, level, e) - static_cast<double>(model[e])) *
                   g[f->col[e]];
    }
    return sum;
}

}  // namespace

namespace {

// The references of a group's sources and g of each in its work. A column
// whose table the field does not hold (tables_deferred) has its table formed
// here, once for the columns of the group with the same conductivities (a
// table follows from the column's conductivities alone): own and tables
// hold those columns and their tables while the references are in use.
void Group_Potentials(const Source_Field* f, int count, const Secondary_Source* s, Field_Reference* ref,
                      Layered_Column* own, std::vector<double>* tables)
{
    const int layers = f->levels - 1;
    const size_t values = static_cast<size_t>(f->levels) * static_cast<size_t>(std::max(0, f->column_table_count));
    for (int i = 0; i < count; ++i) {
        ref[i] = Source_Reference(f, s[i].nodes, s[i].count, s[i].line);
        const Layered_Column* c = ref[i].column;
        if (c == nullptr || c->table < 0 || c->values != nullptr || !f->tables_deferred)
            continue;
        const double* table = nullptr;
        for (int j = 0; j < i && table == nullptr; ++j)
            if (ref[j].column == &own[j] && std::equal(c->sigma, c->sigma + layers, own[j].sigma))
                table = own[j].values;
        if (table == nullptr) {
            tables[i].resize(values);
            if (Layered_Column_Table(f, c, tables[i].data()) != 0)
                continue;
            table = tables[i].data();
        }
        own[i] = *c;
        own[i].values = table;
        ref[i].column = &own[i];
    }
    for (int i = 0; i < count; ++i)
        Field_Potential(f, s[i].nodes, s[i].weights, s[i].count, s[i].work, &ref[i]);
}

}  // namespace

void Put_Field_Potentials(const Source_Field* f, int count, const Secondary_Source* s)
{
    for (int i0 = 0; i0 < count; i0 += SECONDARY_SOURCE_GROUP) {
        Field_Reference ref[SECONDARY_SOURCE_GROUP];
        Layered_Column own[SECONDARY_SOURCE_GROUP];
        std::vector<double> tables[SECONDARY_SOURCE_GROUP];
        Group_Potentials(f, std::min(SECONDARY_SOURCE_GROUP, count - i0), s + i0, ref, own, tables);
    }
}

void Put_Secondary_Sources(const Source_Field* f, const float* model, int count, const Secondary_Source* s)
{
    if (count < 1)
        return;
    if (count > SECONDARY_SOURCE_GROUP) {
        for (int i0 = 0; i0 < count; i0 += SECONDARY_SOURCE_GROUP)
            Put_Secondary_Sources(f, model, std::min(SECONDARY_SOURCE_GROUP, count - i0), s + i0);
        return;
    }
    Field_Reference ref[SECONDARY_SOURCE_GROUP];
    Layered_Column own[SECONDARY_SOURCE_GROUP];
    std::vector<double> tables[SECONDARY_SOURCE_GROUP];
    Group_Potentials(f, count, s, ref, own, tables);
    const double* g[SECONDARY_SOURCE_GROUP];
    bool layered = f->outside == nullptr && f->up != nullptr;
    for (int i = 0; i < count; ++i) {
        g[i] = s[i].work;
        layered = layered && ref[i].column != nullptr;
    }
    const int threads = f->threads > 0 ? f->threads : 1;
    if (layered) {
        // Each level's conductivities of the rows' two layers, one lane a
        // source (Layered_Column_Entry).
        const int levels = f->levels, layers = levels - 1;
        std::vector<double> sa(static_cast<size_t>(4 * levels)), sb(static_cast<size_t>(4 * levels));
        for (int level = 1; level <= levels; ++level) {
            const int above = level - 2 < 0 ? 0 : level - 2;
            const int below = level - 1 > layers - 1 ? layers - 1 : level - 1;
            for (int i = 0; i < SECONDARY_SOURCE_GROUP; ++i) {
                const Layered_Column* c = ref[i < count ? i : 0].column;
                sa[static_cast<size_t>(4 * (level - 1) + i)] = c->sigma[above];
                sb[static_cast<size_t>(4 * (level - 1) + i)] = c->sigma[below];
            }
        }
        For_Row_Runs(f, threads, [&](int64_t p0, int64_t p1, int level0) {
            Layered_Secondary_Rows(f, model, count, g, sa.data(), sb.data(), s, p0, p1, level0);
        });
    } else {
        For_Rows_By_Level(f, threads, [&](int64_t p, int level) {
            for (int i = 0; i < count; ++i) {
                const double sum = Secondary_Row_Sum(f, model, &ref[i], g[i], p, level);
                if (sum != 0.0) {
                    float* to = s[i].b + s[i].stride * p;
                    *to = static_cast<float>(*to + sum);
                }
            }
        });
    }
    if (f->outside)
        for (int i = 0; i < count; ++i)
            Put_Tank_Wall_Flux(f, s[i].nodes, s[i].weights, s[i].count, s[i].b, s[i].stride);
}

void Put_Field_Potential(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                         double* work, const Field_Line* line)
{
    const Field_Reference ref = Source_Reference(f, nodes, count, line);
    Field_Potential(f, nodes, weights, count, work, &ref);
}

void Put_Contact_Source_Derivative(const Source_Field* f, const Contact_Reference* c, double* b, double* work)
{
    // Central difference in ln(up / low) at a fixed geometric mean (the
    // source does not depend on the mean).
    constexpr double STEP = 1e-4;
    const int64_t n = f->n;
    std::vector<double> minus(static_cast<size_t>(n));
    const int32_t node = static_cast<int32_t>(c->node + 1);
    const float weight = 1.0f;
    // A source at an electrode's point enters by its spread.
    const int32_t* nodes = c->point ? c->point->nodes : &node;
    const float* weights = c->point ? c->point->weights : &weight;
    const int count = c->point ? c->point->count : 1;
    const double s = std::exp(0.25 * STEP);
    const double up[2] = {c->up * s, c->up / s}, low[2] = {c->low / s, c->low * s};
    const int threads = f->threads > 0 ? f->threads : 1;
    const Field_Reference minus_ref{nullptr, c, up[1], low[1], nullptr};
    Field_Potential(f, nodes, weights, count, work, &minus_ref);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < n; ++p)
        minus[p] = Reference_Product(f, work, p, c, up[1], low[1]);
    const Field_Reference plus_ref{nullptr, c, up[0], low[0], nullptr};
    Field_Potential(f, nodes, weights, count, work, &plus_ref);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < n; ++p) {
        const double plus = Reference_Product(f, work, p, c, up[0], low[0]);
        b[p] = (plus - minus[p]) / STEP;
    }
}



namespace {

// The node column (0-based) of node p: the level-1 nodes' order.
inline int64_t Node_Column(const Source_Field* f, int64_t p)
{
    return f->fem == 0 ? p % (static_cast<int64_t>(f->lx) * f->ly) : p / f->levels;
}

// Node p's place among values by node column and padded level.
inline int64_t Column_Level_Index(const Source_Field* f, int64_t p, int nzp)
{
    return Node_Column(f, p) * nzp + (Source_Node_Level(f, p) - 1);
}

// The layers above (first) and below (second) the rows of node level l
// (0-based) among the column's cell layers.
inline void Row_Layers(int l, int layers, int* above, int* below)
{
    *above = l - 1 < 0 ? 0 : l - 1;
    *below = l > layers - 1 ? layers - 1 : l;
}

}  // namespace

int Layered_Padded_Levels(const Source_Field* f)
{
    return (f->levels + 7) / 8 * 8;
}

namespace {
// Four partners' sums side by side, each lane its own in row order.
typedef double Partner_Lanes __attribute__((vector_size(32)));
}  // namespace

namespace {

// The rows first_row .. end_row - 1 of Put_Layered_Partner_Columns into out.
// No fused multiply-adds, so that every processor gives the same sums.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Layered_Partner_Rows(const Source_Field* f, int count, const double* const* w, double* const* out,
                          int64_t first_row, int64_t end_row)
{
    static_assert(LAYERED_PARTNER_GROUP == 4, "one lane per partner");
    const int nzp = Layered_Padded_Levels(f);
    // Lanes past count repeat the first partner and are not kept.
    const double* __restrict w0 = w[0];
    const double* __restrict w1 = w[count > 1 ? 1 : 0];
    const double* __restrict w2 = w[count > 2 ? 2 : 0];
    const double* __restrict w3 = w[count > 3 ? 3 : 0];
    const int64_t* __restrict row = f->row;
    const int32_t* __restrict col = f->col;
    const double* __restrict val = f->val;
    const double* __restrict upper = f->up;
    // One pass over the rows for every partner: each row's entries once.
    for (int64_t p = first_row; p < end_row; ++p) {
        Partner_Lanes u = {0, 0, 0, 0}, l = {0, 0, 0, 0};
        for (int64_t e = row[p]; e < row[p + 1]; ++e) {
            const double up = upper[e], low = val[e] - upper[e];
            const int64_t j = col[e];
            const Partner_Lanes x = {w0[j], w1[j], w2[j], w3[j]};
            u += up * x;
            l += low * x;
        }
        const int64_t at = 2 * Node_Column(f, p) * nzp + (Source_Node_Level(f, p) - 1);
        for (int b = 0; b < count; ++b) {
            out[b][at] = u[b];
            out[b][at + nzp] = l[b];
        }
    }
}

}  // namespace

void Put_Layered_Partner_Columns(const Source_Field* f, int count, const double* const* w, double* const* out,
                                 int64_t first_column, int64_t end_column)
{
    const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
    if (f->fem != 0) {
        // Levels fastest: the columns' rows are one run.
        Layered_Partner_Rows(f, count, w, out, first_column * f->levels, end_column * f->levels);
        return;
    }
    for (int level = 0; level < f->levels; ++level)
        Layered_Partner_Rows(f, count, w, out, level * columns + first_column, level * columns + end_column);
}

int Prepare_Layered_Source(const Source_Field* f, const Layered_Column* c, Layered_Source* s, double* work)
{
    const int64_t n = f->n;
    const int nzp = Layered_Padded_Levels(f);
    if (f->column_table_count < 4 || f->level_depth == nullptr)
        return 1;
    const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
    s->column = c;
    s->nzp = nzp;
    const int32_t node = static_cast<int32_t>(c->node + 1);
    const float unit = 1.0f;
    // A column at an electrode's point: its source enters by its spread.
    const int32_t* nodes = c->point ? c->point->nodes : &node;
    const float* weights = c->point ? c->point->weights : &unit;
    const int count = c->point ? c->point->count : 1;
    const Field_Reference ref{nullptr, nullptr, 1.0, 1.0, c};
    Field_Potential(f, nodes, weights, count, work, &ref);
    s->g.assign(static_cast<size_t>(columns * nzp), 0.0);
    for (int64_t p = 0; p < n; ++p)
        s->g[static_cast<size_t>(Column_Level_Index(f, p, nzp))] = work[p];
    s->per_node = f->columns_vertical ? 0 : 1;
    const int64_t places = s->per_node ? columns * nzp : columns;
    s->first.assign(static_cast<size_t>(places), 0);
    s->weight.assign(static_cast<size_t>(4 * places), 0.0);
    for (int64_t p = 0; p < n; ++p) {
        if (!s->per_node && Source_Node_Level(f, p) != 1)
            continue;
        const int64_t at = s->per_node ? Column_Level_Index(f, p, nzp) : Node_Column(f, p);
        if (c->point)
            Layered_Point_Place(f, &c->point->at, p, &s->first[static_cast<size_t>(at)],
                                &s->weight[static_cast<size_t>(4 * at)]);
        else
            Layered_Column_Place(f, c, p, &s->first[static_cast<size_t>(at)], &s->weight[static_cast<size_t>(4 * at)]);
    }
    int64_t zone[SOURCE_NEAR_MAX];
    const int Z = Source_Zone(f, nodes, count, zone);
    s->zone.assign(static_cast<size_t>(Z), 0);
    s->block.assign(static_cast<size_t>(Z) * Z, 0.0);
    s->zone_up.assign(static_cast<size_t>(Z), 0.0);
    s->zone_low.assign(static_cast<size_t>(Z), 0.0);
    s->couplings.clear();
    for (int a = 0; a < Z; ++a) {
        const int64_t p = zone[a];
        s->zone[static_cast<size_t>(a)] = Column_Level_Index(f, p, nzp);
        const int level = Source_Node_Level(f, p);
        double u = 0.0, l = 0.0;
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
            const int64_t j = f->col[e];
            const double v = Layered_Column_Entry(f, c, level, e);
            int in = -1;
            for (int t = 0; t < Z && in < 0; ++t)
                if (zone[t] == j)
                    in = t;
            if (in >= 0)
                s->block[static_cast<size_t>(a) * Z + in] += v;
            else
                s->couplings.push_back({a, Column_Level_Index(f, j, nzp), v});
            u += f->up[e] * work[j];
            l += (f->val[e] - f->up[e]) * work[j];
        }
        s->zone_up[static_cast<size_t>(a)] = u;
        s->zone_low[static_cast<size_t>(a)] = l;
    }
    return 0;
}

int Layered_Source_Tables(const Source_Field* f, const Layered_Column* c, double* out)
{
    const int nz = f->levels, layers = nz - 1, J = f->column_table_count, nzp = Layered_Padded_Levels(f);
    if (J < 4)
        return 1;
    std::vector<double> d(static_cast<size_t>(layers) * nz * J);
    if (Layered_Column_Derivative_Table(f, c, d.data()) != 0)
        return 1;
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < J; ++j)
            for (int l = 0; l < nzp; ++l) {
                double v = 0.0;
                if (l < nz) {
                    v = d[(static_cast<size_t>(k) * nz + l) * J + j];
                    if (k == 0 && c->table >= 0)
                        v += f->column_table[(static_cast<int64_t>(c->table) * nz + l) * J + j];
                }
                out[(static_cast<int64_t>(k) * J + j) * nzp + l] = v;
            }
    return 0;
}

namespace {

// Eight levels of a node column side by side.
typedef double Bin_Lanes __attribute__((vector_size(64)));

// The pass over node columns h0 to h1 - 1 of the products of one source
// with a partner: the partner's v = K_ref w by node, binned at its places in
// the tables (bins, J x nzp), and the sums by level of g times the
// partner's layer parts (su, sl). No fused multiply-adds, so that every
// processor's vectors give the same sums.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Bin_Partner(const Layered_Source* s, int64_t h0, int64_t h1, int nz, const double* __restrict cu,
                 const double* __restrict cl, const double* __restrict partner, double* __restrict bins,
                 double* __restrict su, double* __restrict sl, double* __restrict v)
{
    const int nzp = s->nzp;
    const double* __restrict gs = s->g.data();
    const int32_t* __restrict first = s->first.data();
    const double* __restrict weight = s->weight.data();
    if (!s->per_node) {
        // Runs of node columns at one place in the tables: over a run, each
        // block of eight levels (nzp is a multiple of eight) keeps the four
        // bin rows and the level sums in registers, each value still taking
        // the columns' terms one after another in column order.
        for (int64_t ha = h0; ha < h1;) {
            int64_t hb = ha + 1;
            while (hb < h1 && first[hb] == first[ha])
                ++hb;
            double* __restrict row = bins + static_cast<int64_t>(first[ha]) * nzp;
            for (int l0 = 0; l0 < nzp; l0 += 8) {
                Bin_Lanes b0, b1, b2, b3, u, l, a, c;
                std::memcpy(&b0, row + l0, sizeof b0);
                std::memcpy(&b1, row + nzp + l0, sizeof b1);
                std::memcpy(&b2, row + 2 * nzp + l0, sizeof b2);
                std::memcpy(&b3, row + 3 * nzp + l0, sizeof b3);
                std::memcpy(&u, su + l0, sizeof u);
                std::memcpy(&l, sl + l0, sizeof l);
                std::memcpy(&a, cu + l0, sizeof a);
                std::memcpy(&c, cl + l0, sizeof c);
                for (int64_t h = ha; h < hb; ++h) {
                    Bin_Lanes U, L, g;
                    std::memcpy(&U, partner + 2 * h * nzp + l0, sizeof U);
                    std::memcpy(&L, partner + 2 * h * nzp + nzp + l0, sizeof L);
                    std::memcpy(&g, gs + h * nzp + l0, sizeof g);
                    const Bin_Lanes x = a * U + c * L;
                    u += g * U;
                    l += g * L;
                    const double* w = weight + 4 * h;
                    b0 += w[0] * x;
                    b1 += w[1] * x;
                    b2 += w[2] * x;
                    b3 += w[3] * x;
                }
                std::memcpy(row + l0, &b0, sizeof b0);
                std::memcpy(row + nzp + l0, &b1, sizeof b1);
                std::memcpy(row + 2 * nzp + l0, &b2, sizeof b2);
                std::memcpy(row + 3 * nzp + l0, &b3, sizeof b3);
                std::memcpy(su + l0, &u, sizeof u);
                std::memcpy(sl + l0, &l, sizeof l);
            }
            ha = hb;
        }
        return;
    }
    for (int64_t h = h0; h < h1; ++h) {
        const double* __restrict U = partner + 2 * h * nzp;
        const double* __restrict L = U + nzp;
        const double* __restrict g = gs + h * nzp;
        // Blocks of eight levels (nzp is a multiple of eight), each lane its
        // own sums.
        for (int l0 = 0; l0 < nzp; l0 += 8)
            for (int l = l0; l < l0 + 8; ++l) {
                v[l] = cu[l] * U[l] + cl[l] * L[l];
                su[l] += g[l] * U[l];
                sl[l] += g[l] * L[l];
            }
        // One place a node: each level its own.
        for (int l = 0; l < nz; ++l) {
            const int64_t q = h * nzp + l;
            const double* w = weight + 4 * q;
            for (int i = 0; i < 4; ++i)
                bins[static_cast<int64_t>(first[q] + i) * nzp + l] += w[i] * v[l];
        }
    }
}

}  // namespace

namespace {

// out[k] = the dot product of table k (length values, a multiple of eight)
// with the bins, for the layers' tables one after another: eight lanes,
// each its own sum in order, added in one fixed order at the end; no fused
// multiply-adds, so that every processor (and BLAS) gives the same sums.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Table_Products(const double* __restrict tables, int64_t length, int layers, const double* __restrict bins,
                    double* __restrict out)
{
    for (int k = 0; k < layers; ++k) {
        const double* __restrict t = tables + static_cast<int64_t>(k) * length;
        double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int64_t i0 = 0; i0 < length; i0 += 8)
            for (int l = 0; l < 8; ++l)
                lane[l] += t[i0 + l] * bins[i0 + l];
        out[k] = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    }
}

}  // namespace

namespace {
// The products of one partner from its bins and sums (Layered_Source_Products).
void Partner_Products(const Source_Field* f, const Layered_Source* s, const double* tables, const double* partner,
                      double* out, double* bins, const double* cu, const double* cl, const double* su,
                      const double* sl);
}  // namespace

void Layered_Source_Products(const Source_Field* f, int count, const Layered_Source* const* sources,
                             const double* const* tables, const double* partner, double* const* out, double* bins)
{
    const int nz = f->levels, nzp = Layered_Padded_Levels(f), J = f->column_table_count;
    const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
    const int layers = nz - 1;
    const size_t values = static_cast<size_t>(count) * nzp;
    std::vector<double> cu(values, 0.0), cl(values, 0.0), su(values, 0.0), sl(values, 0.0), v(static_cast<size_t>(nzp));
    for (int b = 0; b < count; ++b)
        for (int l = 0; l < nz; ++l) {
            int above, below;
            Row_Layers(l, layers, &above, &below);
            cu[static_cast<size_t>(b) * nzp + l] = sources[b]->column->sigma[above];
            cl[static_cast<size_t>(b) * nzp + l] = sources[b]->column->sigma[below];
        }
    const int64_t bin_values = static_cast<int64_t>(J) * nzp;
    std::memset(bins, 0, sizeof(double) * static_cast<size_t>(count * bin_values));
    // The partner's node columns a run at a time, every source taking the
    // run while it is in the cache (each product still summed in column
    // order).
    constexpr int64_t RUN = 512;
    for (int64_t h0 = 0; h0 < columns; h0 += RUN)
        for (int b = 0; b < count; ++b) {
            const size_t at = static_cast<size_t>(b) * nzp;
            Bin_Partner(sources[b], h0, std::min(h0 + RUN, columns), nz, cu.data() + at, cl.data() + at, partner,
                        bins + b * bin_values, su.data() + at, sl.data() + at, v.data());
        }
    for (int b = 0; b < count; ++b) {
        const size_t at = static_cast<size_t>(b) * nzp;
        Partner_Products(f, sources[b], tables[b], partner, out[b], bins + b * bin_values, cu.data() + at,
                         cl.data() + at, su.data() + at, sl.data() + at);
    }
}

namespace {

void Partner_Products(const Source_Field* f, const Layered_Source* s, const double* tables, const double* partner,
                      double* out, double* bins, const double* cu, const double* cl, const double* su,
                      const double* sl)
{
    const int nz = f->levels, layers = nz - 1, nzp = s->nzp, J = f->column_table_count;
    const double* sigma = s->column->sigma;
    // sum over the nodes of v g, by level.
    double gv = 0.0;
    for (int l = 0; l < nz; ++l)
        gv += cu[static_cast<size_t>(l)] * su[static_cast<size_t>(l)] + cl[static_cast<size_t>(l)] * sl[static_cast<size_t>(l)];
    // Takes value times node q's share out of the bins and of gv.
    auto take = [&](int64_t q, double value) {
        const int64_t h = q / nzp;
        const int l = static_cast<int>(q % nzp);
        const int64_t at = s->per_node ? q : h;
        const double* w = &s->weight[static_cast<size_t>(4 * at)];
        const int j = s->first[static_cast<size_t>(at)];
        for (int i = 0; i < 4; ++i)
            bins[static_cast<int64_t>(j + i) * nzp + l] -= w[i] * value;
        gv -= value * s->g[static_cast<size_t>(q)];
    };
    // The zone: its own values leave the bins; y = A^-1 v_Z; the nodes
    // beyond it lose K_(beyond, Z) y.
    const int Z = static_cast<int>(s->zone.size());
    double y[SOURCE_NEAR_MAX];
    double A[SOURCE_NEAR_MAX * SOURCE_NEAR_MAX];
    for (int a = 0; a < Z; ++a) {
        const int64_t q = s->zone[static_cast<size_t>(a)];
        const int64_t h = q / nzp;
        const int l = static_cast<int>(q % nzp);
        y[a] = cu[static_cast<size_t>(l)] * partner[2 * h * nzp + l] +
               cl[static_cast<size_t>(l)] * partner[2 * h * nzp + nzp + l];
        take(q, y[a]);
    }
    std::memcpy(A, s->block.data(), sizeof(double) * static_cast<size_t>(Z) * Z);
    Solve_Zone(A, y, Z);
    for (const Layered_Source::Coupling& c : s->couplings)
        take(c.at, c.value * y[c.z]);
    // v^T dg_k from the tables, then g^T dK_k w and -y^T (dK_k g)_Z.
    Table_Products(tables, static_cast<int64_t>(J) * nzp, layers, bins, out);
    out[0] -= gv;
    for (int l = 0; l < nz; ++l) {
        int above, below;
        Row_Layers(l, layers, &above, &below);
        out[above] += sigma[above] * su[static_cast<size_t>(l)];
        out[below] += sigma[below] * sl[static_cast<size_t>(l)];
    }
    for (int a = 0; a < Z; ++a) {
        int above, below;
        Row_Layers(static_cast<int>(s->zone[static_cast<size_t>(a)] % nzp), layers, &above, &below);
        out[above] -= y[a] * sigma[above] * s->zone_up[static_cast<size_t>(a)];
        out[below] -= y[a] * sigma[below] * s->zone_low[static_cast<size_t>(a)];
    }
}

}  // namespace
