// The regular-grid interpolation of the Slicer/Dicer export on the model of a
// 20 x 20-electrode survey with topography (19 x 19 cells in each of 8
// layers under rolling ground): the time of the surface, base and column
// steps, of the interpolation points, and of the fill of one level, with 1,
// 4 and 16 threads, and the peak memory (one level is held at a time).
//
//     gridded_export_bench [levels]     (default: every level of the grid)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "export/export.h"
#include "export/export_work.h"

namespace {

double Seconds_Since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = 20, cells_side = n - 1, layers = 8;
    std::vector<float> depths(layers + 1);
    for (int k = 0; k <= layers; ++k)
        depths[k] = 0.5f * k * (1.0f + 0.1f * k);
    auto ground = [](double x, double y) { return 1.5 * std::sin(0.3 * x) + std::cos(0.2 * y); };
    const int64_t cells = static_cast<int64_t>(cells_side) * cells_side * layers;
    std::vector<double> cx(8 * cells), cy(8 * cells), cz(8 * cells);
    std::vector<float> values(cells);
    std::vector<int32_t> lnx(layers, cells_side), lny(layers, cells_side);
    int64_t b = 0;
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < cells_side; ++j)
            for (int i = 0; i < cells_side; ++i, ++b) {
                const double px[4] = {double(i), double(i), i + 1.0, i + 1.0};
                const double py[4] = {double(j), j + 1.0, j + 1.0, double(j)};
                for (int q = 0; q < 4; ++q) {
                    cx[8 * b + q] = cx[8 * b + q + 4] = px[q];
                    cy[8 * b + q] = cy[8 * b + q + 4] = py[q];
                    cz[8 * b + q] = ground(px[q], py[q]) - depths[k];
                    cz[8 * b + q + 4] = ground(px[q], py[q]) - depths[k + 1];
                }
                values[b] = 10.0f + 5.0f * static_cast<float>(k) + static_cast<float>((i * 7 + j * 3) % 11);
            }
    Model_Export_Call call;
    call.format = EXPORT_FORMAT_SLICER_DICER;
    call.layers = layers;
    call.nx = n;
    call.ny = n;
    call.cell_count = cells;
    call.layer_nx = lnx.data();
    call.layer_ny = lny.data();
    Export_Work w;
    w.call = &call;
    w.cells = cells;
    w.corner_x = cx.data();
    w.corner_y = cy.data();
    w.corner_z = cz.data();

    std::printf("Slicer/Dicer grid of a %d x %d-electrode survey with topography, %lld cells\n", n, n,
                static_cast<long long>(cells));
    double one_thread_fill = 0;
    for (int threads : {1, 4, 16}) {
        Start_Case_Peak_Memory();
        Export_Grid g;
        auto t0 = std::chrono::steady_clock::now();
        if (Set_Export_Output_Grid(&w, &g) != 0 || Allocate_Export_Columns(&g) != 0) {
            std::printf("no output grid\n");
            return 1;
        }
        const int64_t levels = argc > 1 ? std::min<int64_t>(g.nZ, std::atol(argv[1])) : g.nZ;
        if (Build_Export_Surfaces(&w, &g) != 0)
            return 1;
        const double steps_1_to_3 = Seconds_Since(t0);
        t0 = std::chrono::steady_clock::now();
        if (Build_Interpolation_Points(&w, &g, values.data(), nullptr, threads) != 0)
            return 1;
        const double step_4 = Seconds_Since(t0);
        t0 = std::chrono::steady_clock::now();
        double checksum = 0;
        for (int64_t k = 0; k < levels; ++k) {
            Fill_Export_Level(&g, static_cast<float>(g.zmin + static_cast<double>(k) * g.s));
            checksum += g.level[(g.nX * g.nY) / 2];
        }
        const double fill = Seconds_Since(t0);
        if (threads == 1)
            one_thread_fill = fill;
        std::printf("threads %2d: grid %lld x %lld x %lld (s = %.3f units), steps 1-3 %.3f s, step 4 %.3f s, "
                    "fill %.4f s per level (%lld levels, %.2f s), speed-up %.2f, peak %ld KiB, check %.3f\n",
                    threads, static_cast<long long>(g.nX), static_cast<long long>(g.nY), static_cast<long long>(g.nZ),
                    static_cast<double>(g.s), steps_1_to_3, step_4, fill / static_cast<double>(levels),
                    static_cast<long long>(levels), fill, one_thread_fill / fill, Peak_Memory_KiB(), checksum);
        Free_Export_Grid(&g);
    }
    return 0;
}
