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

namespace {

// The sums of block b (bounds box) for both ways of a pair, w' k u - wm' k
// um (one per receiver field under code 4), into sum. Each receiver's sum
// and each product runs in the order of the single-field kernel, so the
// vector clones (no fused multiply-adds) give the plain code's sums on
// every processor; the two fields share the cell's coefficients and corner
// indexes.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void FEM_Paired_Block_Sums(const Sensitivity_Kernel_Inputs* in, const Block_Bounds* box, int b, int hit,
                           double sum[4])
{
    const int x0 = box->xn1, x1 = box->xn2, y0 = box->yn1, y1 = box->yn2, z0 = box->zn1, z1 = box->zn2;
    const int ncx = in->nx - 1, ncy = in->ny - 1, ncz = in->nz - 1;
    const float* __restrict u = in->u;
    const float* __restrict w = in->w;
    const float* __restrict um = in->u_minus;
    const float* __restrict wm = in->w_minus;
    const int32_t* mask = in->mask;
    double* __restrict cache = in->cp18 ? in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0) : nullptr;
    double plus[4] = {0, 0, 0, 0}, minus[4] = {0, 0, 0, 0};
    int64_t j = 0;
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int64_t at = (x - 1) + static_cast<int64_t>(ncx) * ((y - 1) + static_cast<int64_t>(ncy) * (z - 1));
                const int cell_mask = mask ? mask[at] : 1;
                int64_t c[8];
                for (int a = 0; a < 8; ++a)
                    c[a] = (z + Corner_Offset[a][2]) + in->sx * (x + Corner_Offset[a][0] - 1) +
                           in->sy * (y + Corner_Offset[a][1] - 1) - 1;
                double q[8], qm[8];
                if (hit <= 1) {
                    if (cell_mask == 1) {
                        const float* k = in->coefficients + Element_Coefficient_Index(32, x, y, z, ncx, ncy, ncz);
                        double s[8], sm[8];
                        for (int a = 0; a < 8; ++a) {
                            s[a] = u[c[a]];
                            sm[a] = um[c[a]];
                        }
                        for (int a = 0; a < 8; ++a) {
                            double v = 0, vm = 0;
                            for (int e = 0; e < 8; ++e) {
                                const int p = Pairs.at[a][e];
                                if (p >= 0) {
                                    const double ke = k[p];
                                    v += ke * s[e];
                                    vm += ke * sm[e];
                                }
                            }
                            q[a] = v;
                            qm[a] = vm;
                        }
                    } else {
                        for (int a = 0; a < 8; ++a)
                            q[a] = qm[a] = 0;
                    }
                    if (hit == 1)
                        for (int a = 0; a < 8; ++a) {
                            cache[j + a] = q[a];
                            cache[j + 8 + a] = qm[a];
                        }
                } else if (cell_mask == 1) {
                    for (int a = 0; a < 8; ++a) {
                        q[a] = cache[j + a];
                        qm[a] = cache[j + 8 + a];
                    }
                }
                j += hit >= 1 ? 16 : 0;
                if (cell_mask != 1)
                    continue;
                if (hit == 4) {
                    double term[4] = {0, 0, 0, 0}, termm[4] = {0, 0, 0, 0};
                    for (int a = 0; a < 8; ++a) {
                        const float* at = w + 4 * c[a];
                        const float* atm = wm + 4 * c[a];
                        for (int k = 0; k < 4; ++k) {
                            term[k] += static_cast<double>(at[k]) * q[a];
                            termm[k] += static_cast<double>(atm[k]) * qm[a];
                        }
                    }
                    for (int k = 0; k < 4; ++k) {
                        plus[k] += term[k];
                        minus[k] += termm[k];
                    }
                } else {
                    double term = 0, termm = 0;
                    for (int a = 0; a < 8; ++a) {
                        term += static_cast<double>(w[c[a]]) * q[a];
                        termm += static_cast<double>(wm[c[a]]) * qm[a];
                    }
                    plus[0] += term;
                    minus[0] += termm;
                }
            }
    for (int k = 0; k < 4; ++k)
        sum[k] = 0.25 * (plus[k] - minus[k]);
}

}  // namespace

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
        FEM_Paired_Block_Sums(in, &box, b, hit, sum);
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
