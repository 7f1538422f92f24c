// The regular-grid interpolation of the Slicer/Dicer export on the model of a
// 20 x 20-electrode survey with topography (19 x 19 cells in each of 8
// layers under rolling ground): the time of the surface, base and column
// steps, of the interpolation points, and of the fill of the levels, with 1,
// 4 and 16 threads: each stage's threads (the surfaces and the points are
// built on one), wall seconds and CPU use ((user + system) / wall), and the
// peak memory of each thread count's case (one level is held at a time).
//
//     gridded_export_bench [levels]     (default 12 spread over the grid's depth;
//                                        0: every level)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "export/export.h"
#include "export/export_work.h"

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
    Print_Stage_Header("threads: stage");
    double one_thread_fill = 0;
    for (int threads : {1, 4, 16}) {
        Start_Case_Peak_Memory();
        Export_Grid g;
        Stage_Clock surfaces;
        surfaces.threads = 1;
        if (Set_Export_Output_Grid(&w, &g) != 0 || Allocate_Export_Columns(&g) != 0) {
            std::printf("no output grid\n");
            return 1;
        }
        const long wanted = argc > 1 ? std::atol(argv[1]) : 12;
        const int64_t levels = wanted > 0 ? std::min<int64_t>(g.nZ, wanted) : g.nZ;
        if (Build_Export_Surfaces(&w, &g) != 0)
            return 1;
        surfaces.Stop();
        Stage_Clock points;
        points.threads = 1;
        if (Build_Interpolation_Points(&w, &g, values.data(), nullptr, threads) != 0)
            return 1;
        points.Stop();
        Stage_Clock fill;
        fill.threads = threads;
        double checksum = 0;
        // The levels spread evenly over the grid's depth.
        for (int64_t l = 0; l < levels; ++l) {
            const int64_t k = l * g.nZ / levels;
            Fill_Export_Level(&g, static_cast<float>(g.zmin + static_cast<double>(k) * g.s));
            checksum += g.level[(g.nX * g.nY) / 2];
        }
        fill.Stop();
        if (threads == 1)
            one_thread_fill = fill.wall;
        char name[48], rest[160];
        std::printf("threads %d: grid %lld x %lld x %lld (s = %.3f units), check %.3f\n", threads,
                    static_cast<long long>(g.nX), static_cast<long long>(g.nY), static_cast<long long>(g.nZ),
                    static_cast<double>(g.s), checksum);
        std::snprintf(name, sizeof name, "%2d: steps 1-3 (surfaces)", threads);
        Print_Stage_Line(name, &surfaces);
        std::snprintf(name, sizeof name, "%2d: step 4 (points)", threads);
        Print_Stage_Line(name, &points);
        std::snprintf(name, sizeof name, "%2d: fill", threads);
        std::snprintf(rest, sizeof rest, "%lld levels, %.4f s a level, speed-up %.2f", static_cast<long long>(levels),
                      fill.wall / static_cast<double>(levels), fill.wall > 0 ? one_thread_fill / fill.wall : 0.0);
        Print_Stage_Line(name, &fill, rest);
        std::snprintf(name, sizeof name, "%2d threads", threads);
        Print_Case_Peak(name);
        Free_Export_Grid(&g);
    }
    return 0;
}
