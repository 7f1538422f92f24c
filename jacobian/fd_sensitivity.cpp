// Finite-difference sensitivity kernel and the normalising factor of a datum.
#include <cmath>

#include "jacobian/sensitivity_kernel.h"
#include "shell/sorting.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

float Jacobian_Normalising_Factor(int ohminv, int error_type, int i, const float* geofac,
                                  const float* calc, const float* errors, float scale,
                                  const float* weights)
{
    float f;
    if (ohminv == 0) {
        // The reciprocal of the calculated potential.
        const double v = static_cast<double>(geofac[i]) * static_cast<double>(calc[i]);
        f = v != 0.0 ? static_cast<float>(1.0 / v) : 0.0f;
    } else if (ohminv == 1) {
        f = weights[i] * scale;
    } else {
        f = geofac[i] != 0.0f ? weights[i] / geofac[i] : 0.0f;
    }
    if (error_type >= 1)
        f = errors[i] != 0.0f ? f / errors[i] : 0.0f;
    return std::isfinite(f) ? f : 0.0f;
}

void Jacobian_Data_Factors(const Sensitivity_Kernel_Inputs* in, int datum, int hit, double f[4])
{
    for (int k = 0; k < 4; ++k)
        f[k] = 1.0;
    if (in->unit_factor == 1)
        return;
    const int groups = hit == 4 ? 4 : 1;
    for (int k = 0; k < groups; ++k)
        f[k] = Jacobian_Normalising_Factor(in->ohminv, in->error_type, datum + k, in->geofac,
                                           in->calc, in->errors, in->scale, in->weights);
}

namespace {

// Corner pairs of a cell along x, y and z (the kernels' corner order).
constexpr int Edge_Pairs[3][4][2] = {{{0, 1}, {2, 3}, {4, 5}, {6, 7}},
                                     {{0, 2}, {1, 3}, {4, 6}, {5, 7}},
                                     {{0, 4}, {1, 5}, {2, 6}, {3, 7}}};

// w' k u - wm' k um of one cell (without the quarter of the cell's share),
// formed over its twelve edges: each row of k sums to zero, so
//   w' k u = K sum over x edges (w_i - w_j)(u_i - u_j) + L (y edges) + M (z edges).
// A datum without cached products takes this form: it needs two fifths
// fewer operations than the products and their dot product.
inline double FDF_Cell_Paired_Edges(double dx, double dy, double dz, const float* u, const float* w,
                                    const float* um, const float* wm, const int64_t c[8])
{
    const double K = dy * dz / dx, L = dx * dz / dy, M = dx * dy / dz;
    const double factor[3] = {K, L, M};
    double a[8], b[8], am[8], bm[8];
    for (int k = 0; k < 8; ++k) {
        a[k] = u[c[k]];
        b[k] = w[c[k]];
        am[k] = um[c[k]];
        bm[k] = wm[c[k]];
    }
    double total = 0;
    for (int d = 0; d < 3; ++d) {
        double sum = 0;
        for (int e = 0; e < 4; ++e) {
            const int i = Edge_Pairs[d][e][0], j = Edge_Pairs[d][e][1];
            sum += (b[i] - b[j]) * (a[i] - a[j]) - (bm[i] - bm[j]) * (am[i] - am[j]);
        }
        total += factor[d] * sum;
    }
    return total;
}

// Lanes of the paired kernels: the two fields of a pair side by side, and
// under code 4 their four receivers each.
typedef double Pair_Lanes __attribute__((vector_size(16)));
typedef double Quad_Lanes __attribute__((vector_size(32)));
typedef float Quad_Floats __attribute__((vector_size(16)));

// The sums of block b for both ways of a pair (the block's w' k u -
// wm' k um over four, one per receiver field under code 4) into sum.
// The cache holds a cell's products of u and um side by side, corner by
// corner. Each lane is one field's (and receiver's) sum over the cells and
// corners in the order of the single-field kernel, so the vector clones
// (no fused multiply-adds) give the plain code's sums on every processor;
// the two fields share the cell's corner indexes and widths' ratios.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void FDF_Paired_Block_Sums(const Sensitivity_Kernel_Inputs* in, int b, int hit, double sum[4])
{
    const int32_t* t = in->table + 6 * static_cast<int64_t>(b);
    const int x0 = t[0], x1 = t[1], y0 = t[2], y1 = t[3], z0 = t[4], z1 = t[5];
    const int64_t nx = in->nx, ny = in->ny;
    const int64_t ncx = in->nx - 1, ncy = in->ny - 1;
    const float* __restrict u = in->u;
    const float* __restrict w = in->w;
    const float* __restrict um = in->u_minus;
    const float* __restrict wm = in->w_minus;
    const int32_t* mask = in->mask;
    Pair_Lanes* __restrict cache =
        in->cp18 ? reinterpret_cast<Pair_Lanes*>(in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0)) : nullptr;
    if (hit == 0) {
        double total = 0;
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    if (mask && mask[(x - 1) + ncx * ((y - 1) + ncy * (z - 1))] != 1)
                        continue;
                    int64_t c[8];
                    FDF_Cell_Corners(nx, ny, x, y, z, c);
                    total += FDF_Cell_Paired_Edges(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], u, w, um, wm, c);
                }
        sum[0] = 0.25 * total;
        return;
    }
    Quad_Lanes plus4 = {0, 0, 0, 0}, minus4 = {0, 0, 0, 0};
    Pair_Lanes both = {0, 0};
    int64_t j = 0;
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y) {
            const double dy = in->wy[y - 1], dz = in->wz[z - 1];
            for (int x = x0; x < x1; ++x, j += 8) {
                int64_t c[8];
                FDF_Cell_Corners(nx, ny, x, y, z, c);
                Pair_Lanes q[8];
                if (hit == 1 || cache == nullptr) {
                    double s[8], sm[8], p[8], pm[8];
                    for (int a = 0; a < 8; ++a) {
                        s[a] = u[c[a]];
                        sm[a] = um[c[a]];
                    }
                    // The widths' ratios dy dz / dx, dx dz / dy, dx dy / dz
                    // in one division of lanes.
                    const double dx = in->wx[x - 1];
                    const Quad_Lanes ratios = Quad_Lanes{dy * dz, dx * dz, dx * dy, 1.0} / Quad_Lanes{dx, dy, dz, 1.0};
                    const double K = ratios[0], L = ratios[1], M = ratios[2], N = M + K + L;
                    FDF_Products_Of_Ratios(K, L, M, N, s, p);
                    FDF_Products_Of_Ratios(K, L, M, N, sm, pm);
                    for (int a = 0; a < 8; ++a)
                        q[a] = Pair_Lanes{p[a], pm[a]};
                    if (cache)
                        for (int a = 0; a < 8; ++a)
                            cache[j + a] = q[a];
                }
                if (mask && mask[(x - 1) + ncx * ((y - 1) + ncy * (z - 1))] != 1)
                    continue;
                if (hit > 1 && cache)
                    for (int a = 0; a < 8; ++a)
                        q[a] = cache[j + a];
                if (hit == 4) {
                    Quad_Lanes term = {0, 0, 0, 0}, termm = {0, 0, 0, 0};
                    for (int a = 0; a < 8; ++a) {
                        Quad_Floats r, rm;
                        __builtin_memcpy(&r, w + 4 * c[a], sizeof r);
                        __builtin_memcpy(&rm, wm + 4 * c[a], sizeof rm);
                        term += __builtin_convertvector(r, Quad_Lanes) * q[a][0];
                        termm += __builtin_convertvector(rm, Quad_Lanes) * q[a][1];
                    }
                    plus4 += term;
                    minus4 += termm;
                } else {
                    Pair_Lanes term = {0, 0};
                    for (int a = 0; a < 8; ++a)
                        term += Pair_Lanes{static_cast<double>(w[c[a]]), static_cast<double>(wm[c[a]])} * q[a];
                    both += term;
                }
            }
        }
    if (hit == 4) {
        for (int k = 0; k < 4; ++k)
            sum[k] = 0.25 * (plus4[k] - minus4[k]);
    } else {
        sum[0] = 0.25 * (both[0] - both[1]);
    }
}

}  // namespace

void FDF_Block_Sensitivity(const Sensitivity_Kernel_Inputs* in, int b, int64_t row_offset,
                           int hit, const double f[4])
{
    const int32_t* t = in->table + 6 * static_cast<int64_t>(b);
    const int x0 = t[0], x1 = t[1], y0 = t[2], y1 = t[3], z0 = t[4], z1 = t[5];
    const int64_t nx = in->nx;
    const int64_t ncx = in->nx - 1, ncy = in->ny - 1;
    const float* u = in->u;
    const float* w = in->w;
    double* cache = in->cp18 ? in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0) : nullptr;
    int64_t j = 0;
    double sum[4] = {0, 0, 0, 0};
    if (in->u_minus != nullptr) {
        FDF_Paired_Block_Sums(in, b, hit, sum);
    } else {
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    int64_t c[8];
                    FDF_Cell_Corners(nx, in->ny, x, y, z, c);
                    const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                    double q[8];
                    if (hit <= 1 || cache == nullptr) {
                        double s[8];
                        for (int a = 0; a < 8; ++a)
                            s[a] = u[c[a]];
                        FDF_Cell_Products(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], s, q);
                    }
                    if (cache)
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
            static_cast<float>(0.25 * sum[k] * f[k] / rho);
}

void Jacobian_FDF_One_Block_Range_OMP(const Sensitivity_Kernel_Inputs* in, int first, int end,
                                      int datum, int64_t row_offset, int hit)
{
    double f[4];
    Jacobian_Data_Factors(in, datum, hit, f);
    if (datum == 0)
        Trace_Format(&Trace_Log, "Jacobian_FDF_One_Block_Range_OMP nblocks %d\n", in->m);
    // Blocks differ in size (the side blocks reach the mesh edge): dynamic
    // shares; each block's sum is still formed by one thread in loop order.
    // One datum is little work: a small mesh keeps it on this thread.
    const int threads =
        Sensitivity_Threads(1, static_cast<int64_t>(in->nx) * in->ny * static_cast<int64_t>(in->nz));
#pragma omp parallel for schedule(dynamic, 4) num_threads(threads)
    for (int b = first; b < end; ++b)
        FDF_Block_Sensitivity(in, b, row_offset, hit, f);
}
