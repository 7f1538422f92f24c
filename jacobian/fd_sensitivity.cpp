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

void FDF_Block_Sensitivity(const Sensitivity_Kernel_Inputs* in, int b, int64_t row_offset,
                           int hit, const double f[4])
{
    const int32_t* t = in->table + 6 * static_cast<int64_t>(b);
    const int x0 = t[0], x1 = t[1], y0 = t[2], y1 = t[3], z0 = t[4], z1 = t[5];
    const int64_t nx = in->nx, P = static_cast<int64_t>(in->nx) * in->ny;
    const int64_t ncx = in->nx - 1, ncy = in->ny - 1;
    const float* u = in->u;
    const float* w = in->w;
    double* cache = in->cp18 ? in->cp18 + (in->ijk_vals ? in->ijk_vals[b] : 0) : nullptr;
    int64_t j = 0;
    double sum[4] = {0, 0, 0, 0};
    for (int z = z0; z < z1; ++z)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const int64_t n = (x - 1) + nx * ((y - 1) + in->ny * static_cast<int64_t>(z - 1));
                const int64_t c[8] = {n, n + 1, n + nx, n + nx + 1, n + P, n + P + 1, n + P + nx,
                                      n + P + nx + 1};
                const int mask = in->mask ? in->mask[Index_3D(x, y, z, ncx, ncy)] : 1;
                double q[8];
                if (hit <= 1) {
                    const double dx = in->wx[x - 1], dy = in->wy[y - 1], dz = in->wz[z - 1];
                    const double K = dy * dz / dx, L = dx * dz / dy, M = dx * dy / dz;
                    const double N = M + K + L;
                    double s[8];
                    for (int a = 0; a < 8; ++a)
                        s[a] = u[c[a]];
                    q[0] = N * s[0] - K * s[1] - L * s[2] - M * s[4];
                    q[1] = N * s[1] - K * s[0] - L * s[3] - M * s[5];
                    q[2] = N * s[2] - L * s[0] - K * s[3] - M * s[6];
                    q[3] = N * s[3] - L * s[1] - K * s[2] - M * s[7];
                    q[4] = N * s[4] - M * s[0] - K * s[5] - L * s[6];
                    q[5] = N * s[5] - M * s[1] - K * s[4] - L * s[7];
                    q[6] = N * s[6] - M * s[2] - L * s[4] - K * s[7];
                    q[7] = N * s[7] - M * s[3] - L * s[5] - K * s[6];
                }
                Cache_Cell_Products(hit, cache, &j, q);
                if (mask != 1)
                    continue;
                Add_Cell_Sensitivity(hit, w, c, q, sum);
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
