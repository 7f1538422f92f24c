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
    // For example at[1][2] is 8: row 0 fills 0 to 6 with its seven entries, the diagonal (1, 1)
    // takes 7, and (1, 2) comes next. The last entry (7, 7) is 31.
    int at[8][8];
    constexpr Pair_Table() : at()
    {
        int p = 0;
        for (int a = 0; a < 8; ++a)
            for (int b = a; b < 8; ++b) {
                const bool opposite = (a == 0 && b == 6) || (a == 1 && b == 7) ||
                                      (a == 2 && b == 4) || (a == 3 && b == 5);
                // The counter moves on only for stored pairs, so 36 upper-triangle entries less
                // four give the positions 0 to 31. The mirrored copy lets callers look up either
                // order of corners.
                at[a][b] = opposite ? -1 : p++;
                at[b][a] = at[a][b];
            }
    }
};
constexpr Pair_Table Pairs;

}  // namespace

// Offset of a cell's first coefficient, for cell numbers from 1. Cells run fastest along z, then
// along the horizontal direction with fewer cells, with x the faster one when both are equal. With
// count 32, ncx 10, ncy 4 and ncz 5, cell (3, 2, 1) has X = 1 + 4 * 2 = 9 and starts at 32 * (0 +
// 5 * 9) = 1440.
int64_t Element_Coefficient_Index(int count, int x, int y, int z, int ncx, int ncy, int ncz)
{
    const int64_t X = ncx > ncy ? (y - 1) + static_cast<int64_t>(ncy) * (x - 1)
                                : (x - 1) + static_cast<int64_t>(ncx) * (y - 1);
    return count * ((z - 1) + static_cast<int64_t>(ncz) * X);
}

// Symmetric index for a pair of corners numbered 1 to 8. The formula equals 8 (lo - 1) + (hi -
// lo), so each lo owns eight places, different pairs never meet, and some places stay unused. The
// pair (5, 3) gives 21 + 5 - 8 = 18. This is a different numbering from the packed one in Pairs.
int Element_Node_Pair_Index(int i, int j)
{
    const int lo = i < j ? i : j, hi = i < j ? j : i;
    return 7 * lo + hi - 8;
}

// Turns cell numbers from 1 into 0-based node indexes for the potentials; neighbours along z are
// adjacent, and sx and sy are the steps along x and y. Cell (3, 1, 2) has corner 0 at 1 + 2 sx.
// The corner order must match the one in which the element coefficients were stored.
void FEM_Cell_Corners(const Sensitivity_Kernel_Inputs* in, int x, int y, int z, int64_t c[8])
{
    for (int a = 0; a < 8; ++a)
        c[a] = (z + Corner_Offset[a][2]) + in->sx * (x + Corner_Offset[a][0] - 1) +
               in->sy * (y + Corner_Offset[a][1] - 1) - 1;
}

// Multiplies the symmetric element matrix by the eight corner potentials, expanding the packed
// triangle through Pairs. The sum over e runs in ascending order, which the paired kernel repeats
// so that both round alike.
void FEM_Cell_Products(const float* k, const double s[8], double q[8])
{
    for (int a = 0; a < 8; ++a) {
        double v = 0;
        for (int e = 0; e < 8; ++e) {
            const int p = Pairs.at[a][e];
            // Opposite corners have position -1, which would read in front of the cell's
            // coefficients.
            if (p >= 0)
                v += static_cast<double>(k[p]) * s[e];
        }
        q[a] = v;
    }
}

// Copies the block's bounds into box and lets Restrict_Side_Block_Range adjust the copy, so the
// bound arrays in the inputs stay as they are. The kernels treat the upper bounds as exclusive.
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

// Lanes of the paired kernel: the two fields of a pair side by side, under
// code 4 their four receivers each, and the cell's eight corners.
typedef double Pair_Lanes __attribute__((vector_size(16)));
typedef double Quad_Lanes __attribute__((vector_size(32)));
typedef float Quad_Floats __attribute__((vector_size(16)));
// Sixteen coefficients, so two of these hold a cell's 32.
typedef float Coefficient_Lanes __attribute__((vector_size(64)));
typedef double Column_Lanes __attribute__((vector_size(64)));
// The corner opposite each corner across the cell (no entry between them).
constexpr int Opposite_Corner[8] = {6, 7, 4, 5, 2, 3, 0, 1};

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
    // Each block has its own stretch of the cache, starting at ijk_vals[b], or at the beginning of
    // cp18 when there are no offsets. Without a cache the products are formed anew under every hit
    // code.
    double* __restrict cache = in->cp18 ? in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0) : nullptr;
    Quad_Lanes plus4 = {0, 0, 0, 0}, minus4 = {0, 0, 0, 0};
    Pair_Lanes both = {0, 0};
    int64_t j = 0;
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // The mask runs fastest along x, then y, then z, unlike the coefficients, which
                // run fastest along z.
                const int64_t at = (x - 1) + ncx * ((y - 1) + ncy * static_cast<int64_t>(z - 1));
                const int cell_mask = mask ? mask[at] : 1;
                int64_t c[8];
                for (int a = 0; a < 8; ++a)
                    c[a] = (z + Corner_Offset[a][2]) + in->sx * (x + Corner_Offset[a][0] - 1) +
                           in->sy * (y + Corner_Offset[a][1] - 1) - 1;
                double q[8], qm[8];
                if (hit <= 1 || cache == nullptr) {
                    if (cell_mask == 1) {
                        const float* k = in->coefficients + Element_Coefficient_Index(32, x, y, z, ncx, ncy, ncz);
                        // Column e of the element matrix (the matrix is
                        // symmetric) against the corners' values, lane a
                        // the product of corner a summed over e in order;
                        // the pairs of opposite corners are zeros.
                        Coefficient_Lanes k0, k1;
                        __builtin_memcpy(&k0, k, sizeof k0);
                        __builtin_memcpy(&k1, k + 16, sizeof k1);
                        Column_Lanes column[8];
                        // Lane a of column e takes position Pairs.at[a][e]; shuffle indexes 0 to
                        // 15 pick from k0 and 16 to 31 from k1. Column 2, for instance, starts
                        // with 2, 8, 13, 14. A change to the packing in Pair_Table needs the same
                        // change in these eight lists.
                        column[0] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 0, 1, 2, 3, 4, 5, 0, 6), Column_Lanes);
                        column[1] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 1, 7, 8, 9, 10, 11, 12, 0), Column_Lanes);
                        column[2] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 2, 8, 13, 14, 0, 15, 16, 17), Column_Lanes);
                        column[3] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 3, 9, 14, 18, 19, 0, 20, 21), Column_Lanes);
                        column[4] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 4, 10, 0, 19, 22, 23, 24, 25), Column_Lanes);
                        column[5] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 5, 11, 15, 0, 23, 26, 27, 28), Column_Lanes);
                        column[6] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 0, 12, 16, 20, 24, 27, 29, 30), Column_Lanes);
                        column[7] = __builtin_convertvector(
                            __builtin_shufflevector(k0, k1, 6, 0, 17, 21, 25, 28, 30, 31), Column_Lanes);
                        // The index 0 listed in the lane of an opposite corner is only a
                        // placeholder that loaded the first coefficient; it has to be cleared
                        // before the products are summed.
                        for (int e = 0; e < 8; ++e)
                            column[e][Opposite_Corner[e]] = 0.0;
                        Column_Lanes v = {0, 0, 0, 0, 0, 0, 0, 0}, vm = {0, 0, 0, 0, 0, 0, 0, 0};
                        for (int e = 0; e < 8; ++e) {
                            v += column[e] * static_cast<double>(u[c[e]]);
                            vm += column[e] * static_cast<double>(um[c[e]]);
                        }
                        for (int a = 0; a < 8; ++a) {
                            q[a] = v[a];
                            qm[a] = vm[a];
                        }
                    } else {
                        for (int a = 0; a < 8; ++a)
                            q[a] = qm[a] = 0;
                    }
                    // A cell takes 16 cache values, eight products of u followed by eight of um.
                    // Masked cells store zeros, so their places are defined too.
                    if (hit == 1 && cache)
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
                // The position advances for masked cells as well, hence before the mask test. If
                // the second of three cells is masked, the third still finds its values at 32 to
                // 47, both when storing and when reading.
                j += hit >= 1 ? 16 : 0;
                if (cell_mask != 1)
                    continue;
                // Under code 4 the receiver potentials are interleaved by node: receiver k of node
                // c is at w[4 c + k]. One load fetches all four, and they share the same product
                // q[a].
                if (hit == 4) {
                    Quad_Lanes term = {0, 0, 0, 0}, termm = {0, 0, 0, 0};
                    for (int a = 0; a < 8; ++a) {
                        Quad_Floats r, rm;
                        __builtin_memcpy(&r, w + 4 * c[a], sizeof r);
                        __builtin_memcpy(&rm, wm + 4 * c[a], sizeof rm);
                        term += __builtin_convertvector(r, Quad_Lanes) * q[a];
                        termm += __builtin_convertvector(rm, Quad_Lanes) * qm[a];
                    }
                    plus4 += term;
                    minus4 += termm;
                } else {
                    Pair_Lanes term = {0, 0};
                    for (int a = 0; a < 8; ++a)
                        term += Pair_Lanes{static_cast<double>(w[c[a]]), static_cast<double>(wm[c[a]])} *
                                Pair_Lanes{q[a], qm[a]};
                    both += term;
                }
            }
    if (hit == 4) {
        // The quarter belongs to the paired form; FEM_Block_Sensitivity applies no such factor of
        // its own.
        for (int k = 0; k < 4; ++k)
            sum[k] = 0.25 * (plus4[k] - minus4[k]);
    } else {
        sum[0] = 0.25 * (both[0] - both[1]);
    }
}

}  // namespace

// Sums w' k u over the block's unmasked cells, then scales by the datum's factor and divides by
// the block's resistivity, which must not be zero. With a cache, codes above 1 reuse stored
// products, so a code 1 call with the same source field, block bounds and cache offsets has to
// come first.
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
                    if (hit <= 1 || cache == nullptr) {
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
                    // This comes before the mask test because nothing else here moves j; skipping
                    // it for a masked cell would shift the cache places of the cells after it.
                    if (cache)
                        Cache_Cell_Products(hit, cache, &j, q);
                    if (mask != 1)
                        continue;
                    Add_Cell_Sensitivity(hit, w, c, q, sum);
                }
    }
    const double rho = in->resistivity[b];
    const int groups = hit == 4 ? 4 : 1;
    // Code 4 fills four rows that lie m apart. With m 100, row_offset 200 and b 7, the values go
    // to 207, 307, 407 and 507.
    for (int k = 0; k < groups; ++k)
        in->gtemp[row_offset + b + static_cast<int64_t>(k) * in->m] =
            static_cast<float>(sum[k] * f[k] / rho);
}

// Fills the columns first to end - 1 of one datum, or of four under code 4. The factors are formed
// once and only read by the threads. Each block writes its own elements of gtemp and is summed by
// a single thread, so the thread count does not alter the result. When products are being cached,
// ijk_vals must keep the stretches of different blocks apart.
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
