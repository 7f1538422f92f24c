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
        // Both ways of a pair: the products of both source fields per cell,
        // and the difference of their sums.
        const float* um = in->u_minus;
        const float* wm = in->w_minus;
        double minus[4] = {0, 0, 0, 0};
        if (hit == 0) {
            for (int z = z0; z < z1; ++z)
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        if (in->mask && in->mask[Index_3D(x, y, z, ncx, ncy)] != 1)
                            continue;
                        int64_t c[8];
                        FDF_Cell_Corners(nx, in->ny, x, y, z, c);
                        sum[0] += FDF_Cell_Paired_Edges(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], u, w, um,
                                                        wm, c);
                    }
        } else {
            for (int z = z0; z < z1; ++z)
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        int64_t c[8];
                        FDF_Cell_Corners(nx, in->ny, x, y, z, c);
                        const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                        double q[8], qm[8];
                        if (hit <= 1) {
                            double s[8], sm[8];
                            for (int a = 0; a < 8; ++a) {
                                s[a] = u[c[a]];
                                sm[a] = um[c[a]];
                            }
                            FDF_Cell_Products_Of_Two(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], s, sm, q, qm);
                        }
                        Cache_Cell_Products(hit, cache, &j, q);
                        Cache_Cell_Products(hit, cache, &j, qm);
                        if (mask != 1)
                            continue;
                        Add_Cell_Sensitivity(hit, w, c, q, sum);
                        Add_Cell_Sensitivity(hit, wm, c, qm, minus);
                    }
        }
        for (int k = 0; k < 4; ++k)
            sum[k] = 0.25 * (sum[k] - minus[k]);
    } else {
        for (int z = z0; z < z1; ++z)
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    int64_t c[8];
                    FDF_Cell_Corners(nx, in->ny, x, y, z, c);
                    const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                    double q[8];
                    if (hit <= 1) {
                        double s[8];
                        for (int a = 0; a < 8; ++a)
                            s[a] = u[c[a]];
                        FDF_Cell_Products(in->wx[x - 1], in->wy[y - 1], in->wz[z - 1], s, q);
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
