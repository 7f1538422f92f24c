// Finite-element sensitivity kernel: the saved element matrices of the mesh
// cells between the node potentials of the source and the receivers.
#include "jacobian/data_hits.h"
#include "jacobian/sensitivity_kernel.h"
#include "shell/sorting.h"
#include "shell/thread_count.h"

namespace {

// Local corners of a mesh cell: offsets along x, y, z (z downwards).
constexpr int Corner_Offset[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                     {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

// Position of the entry (a, b) of the element matrix among the cell's 32
// coefficients (upper triangle row by row without the four pairs of opposite
// corners, which are zero); -1 for those pairs.
struct Pair_Table {
    int at[8][8];
    constexpr Pair_Table() : at()
    {
        int p = 0;
        for (int a = 0; a < 8; ++a)
            for (int b = a; b < 8; ++b) {
                const bool opposite = (a == 0 && b == 6) || (a == 1 && b == 7) ||
                                      (a == 2 && b == 4) || (a == 3 && b == 5);
                at[a][b] = opposite ? -1 : p++;
                at[b][a] = at[a][b];
            }
    }
};
constexpr Pair_Table Pairs;

}  // namespace

int64_t Element_Coefficient_Index(int count, int x, int y, int z, int ncx, int ncy, int ncz)
{
    const int64_t X = ncx > ncy ? (y - 1) + static_cast<int64_t>(ncy) * (x - 1)
                                : (x - 1) + static_cast<int64_t>(ncx) * (y - 1);
    return count * ((z - 1) + static_cast<int64_t>(ncz) * X);
}

int Element_Node_Pair_Index(int i, int j)
{
    const int lo = i < j ? i : j, hi = i < j ? j : i;
    return 7 * lo + hi - 8;
}

void FEM_Cell_Corners(const Sensitivity_Kernel_Inputs* in, int x, int y, int z, int64_t c[8])
{
    for (int a = 0; a < 8; ++a)
        c[a] = (z + Corner_Offset[a][2]) + in->sx * (x + Corner_Offset[a][0] - 1) +
               in->sy * (y + Corner_Offset[a][1] - 1) - 1;
}

void FEM_Cell_Products(const float* k, const double s[8], double q[8])
{
    for (int a = 0; a < 8; ++a) {
        double v = 0;
        for (int e = 0; e < 8; ++e) {
            const int p = Pairs.at[a][e];
            if (p >= 0)
                v += static_cast<double>(k[p]) * s[e];
        }
        q[a] = v;
    }
}

void FEM_Restricted_Block(const Sensitivity_Kernel_Inputs* in, int b, Block_Bounds* box)
{
    Side_Block_Mesh mesh;
    mesh.mode = in->side_mode;
    mesh.nx = in->nx;
    mesh.ny = in->ny;
    mesh.nz = in->nz;
    mesh.d = in->d;
    box->xn1 = in->xn1[b];
    box->xn2 = in->xn2[b];
    box->yn1 = in->yn1[b];
    box->yn2 = in->yn2[b];
    box->zn1 = in->zn1[b];
    box->zn2 = in->zn2[b];
    Restrict_Side_Block_Range(&mesh, box);
}

void FEM_Block_Sensitivity(const Sensitivity_Kernel_Inputs* in, int b, int64_t row_offset,
                           int hit, const double f[4])
{
    Block_Bounds box;
    FEM_Restricted_Block(in, b, &box);
    const int x0 = box.xn1, x1 = box.xn2, y0 = box.yn1, y1 = box.yn2, z0 = box.zn1, z1 = box.zn2;
    const int ncx = in->nx - 1, ncy = in->ny - 1, ncz = in->nz - 1;
    const float* u = in->u;
    const float* w = in->w;
    double* cache = in->cp18 ? in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0) : nullptr;
    int64_t j = 0;
    double sum[4] = {0, 0, 0, 0};
    if (in->u_minus != nullptr) {
        // Both ways of a pair: the products of both source fields per cell,
        // and the difference of their sums.
        const float* um = in->u_minus;
        const float* wm = in->w_minus;
        double minus[4] = {0, 0, 0, 0};
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                    int64_t c[8];
                    FEM_Cell_Corners(in, x, y, z, c);
                    double q[8], qm[8];
                    if (hit <= 1) {
                        if (mask == 1) {
                            const float* k =
                                in->coefficients + Element_Coefficient_Index(32, x, y, z, ncx, ncy, ncz);
                            double s[8], sm[8];
                            for (int a = 0; a < 8; ++a) {
                                s[a] = u[c[a]];
                                sm[a] = um[c[a]];
                            }
                            FEM_Cell_Products(k, s, q);
                            FEM_Cell_Products(k, sm, qm);
                        } else {
                            for (int a = 0; a < 8; ++a)
                                q[a] = qm[a] = 0;
                        }
                    }
                    Cache_Cell_Products(hit, cache, &j, q);
                    Cache_Cell_Products(hit, cache, &j, qm);
                    if (mask != 1)
                        continue;
                    Add_Cell_Sensitivity(hit, w, c, q, sum);
                    Add_Cell_Sensitivity(hit, wm, c, qm, minus);
                }
        for (int k = 0; k < 4; ++k)
            sum[k] = 0.25 * (sum[k] - minus[k]);
    } else {
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                    int64_t c[8];
                    FEM_Cell_Corners(in, x, y, z, c);
                    double q[8];
                    if (hit <= 1) {
                        if (mask == 1) {
                            const float* k =
                                in->coefficients + Element_Coefficient_Index(32, x, y, z, ncx, ncy, ncz);
                            double s[8];
                            for (int a = 0; a < 8; ++a)
                                s[a] = u[c[a]];
                            FEM_Cell_Products(k, s, q);
                        } else {
                            for (int a = 0; a < 8; ++a)
                                q[a] = 0;
                        }
                    }
                    Cache_Cell_Products(hit, cache, &j, q);
                    if (mask != 1)
                        continue;
                    Add_Cell_Sensitivity(hit, w, c, q, sum);
                }
    }
    const double rho = in->resistivity[b];
    const int groups = hit == 4 ? 4 : 1;
    for (int k = 0; k < groups; ++k)
        in->gtemp[row_offset + b + static_cast<int64_t>(k) * in->m] =
            static_cast<float>(sum[k] * f[k] / rho);
}

void Calculate_Jacobian_One_Data_Point_Hit_OMP(const Sensitivity_Kernel_Inputs* in, int first,
                                               int end, int datum, int64_t row_offset, int hit)
{
    double f[4];
    Jacobian_Data_Factors(in, datum, hit, f);
    const int threads =
        Sensitivity_Threads(1, static_cast<int64_t>(in->nx) * in->ny * static_cast<int64_t>(in->nz));
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads)
    for (int b = first; b < end; ++b)
        FEM_Block_Sensitivity(in, b, row_offset, hit, f);
}
