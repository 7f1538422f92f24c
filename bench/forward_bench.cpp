// Benchmark of the resistivity forward model of whole data sets.
//
// First table: dipole-dipole and pole-dipole data on square electrode grids of
// 10 x 10, 20 x 20 and 30 x 30 electrodes over a half-space, by finite
// differences and finite elements: mesh size, seconds of each stage (memory
// check; mesh and conductivities; assembly, factorisation and electrode
// solves; calculated data and checks), the seconds of the homogeneous
// reference solve of the discretisation correction (first forward model of a
// mesh only; the correction column) and the peak resident memory.
// Second table: the accuracy table: apparent resistivity error against the
// half-space value by array, separation, method and mesh intervals per unit
// electrode spacing, as calculated (corrected) and, for 2 intervals, of the
// mesh potential alone (uncorrected).
//
// Usage: forward_bench [largest grid, default 30]
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"

namespace {

void Timing_Table(int largest)
{
    std::printf("Forward model of a data set over a half-space of 100 ohm m (%d threads)\n",
                omp_get_max_threads());
    std::printf("%-7s %-14s %-4s %7s %15s %9s %8s %8s %8s %8s %8s %10s %9s\n", "grid", "array",
                "mesh", "data", "nodes", "sources", "memchk s", "mesh s", "solve s", "data s",
                "corr s", "max err %", "peak MiB");
    for (int g = 10; g <= largest; g += 10) {
        for (int pole = 0; pole <= 1; ++pole) {
            for (int fem = 0; fem <= 1; ++fem) {
                Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(g, pole), pole ? 6 : 5);
                double t = omp_get_wtime();
                const int mem = Calculate_Forward_Model_Routine_Grid_Memory_Check(
                    &System_Info, f.model.get(), 0, 0, nullptr);
                const double memchk = omp_get_wtime() - t;
                if (mem != 0 || f.Run() != 0) {
                    std::printf("%dx%d: forward model failed\n", g, g);
                    continue;
                }
                double worst = 0;
                for (float c : f.calc)
                    worst = std::fmax(worst, std::fabs(c - 100.0) / 100.0 * 100.0);
                const Forward_Model_Data* fd = f.model->forward_data;
                char nodes[64];
                std::snprintf(nodes, sizeof nodes, "%dx%dx%d", fd->mesh.lx, fd->mesh.ly, fd->mesh.lz);
                char grid[32];
                std::snprintf(grid, sizeof grid, "%dx%d", g, g);
                // The mesh stage includes the reference solve of the
                // correction; shown apart.
                const double correction = fd->correction_seconds;
                std::printf("%-7s %-14s %-4s %7d %15s %9d %8.2f %8.2f %8.2f %8.2f %8.2f %10.2f %9.1f\n",
                            grid, pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD",
                            f.survey->num_data, nodes, fd->source_count, memchk,
                            fd->stage_seconds[0] - correction, fd->stage_seconds[1],
                            fd->stage_seconds[2], correction, worst, Peak_Memory_KiB() / 1024.0);
            }
        }
    }
}

void Accuracy_Table()
{
    std::printf("\nAccuracy over a half-space of 100 ohm m: error %% of the apparent resistivity\n");
    std::printf("%-15s %4s %6s %8s %8s %8s %12s\n", "array", "sep", "method", "2 nodes", "3 nodes",
                "4 nodes", "2 uncorr.");
    struct Array {
        const char* name;
        int type;
    };
    const Array arrays[] = {{"pole-pole", 4}, {"pole-dipole", 6}, {"dipole-dipole", 5},
                            {"Wenner", 1}, {"Schlumberger", 7}, {"equatorial", 0}};
    // Data along the line y = 3 of a 16 x 7 grid (the equatorial dipoles
    // across it).
    auto datum = [](int type, int s) -> Test_Datum {
        switch (type) {
        case 4: return {{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2};
        case 6: return {{3, 3}, {0, 0}, {3 + s, 3}, {4 + s, 3}, 3};
        case 5: return {{3, 3}, {2, 3}, {3 + s, 3}, {4 + s, 3}, 4};
        case 1: return {{1, 3}, {1 + 3 * s, 3}, {1 + s, 3}, {1 + 2 * s, 3}, 4};
        case 0: return {{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4};
        default: return {{7 - s, 3}, {8 + s, 3}, {7, 3}, {8, 3}, 4};
        }
    };
    for (const Array& a : arrays) {
        std::vector<Test_Datum> data;
        for (int s = 1; s <= 4; ++s)
            data.push_back(datum(a.type, s));
        double err[2][3][4] = {}, raw[2][4] = {};
        for (int fem = 0; fem <= 1; ++fem)
            for (int n = 2; n <= 4; ++n) {
                Forward_Fixture f(16, 7, Layer_Depths(0.5f, 1.15f, 7), n, fem);
                f.Set_Data(data, a.type == 0 ? 11 : a.type);
                if (f.Run() != 0)
                    continue;
                const float* c = f.model->forward_data->datum_correction;
                for (int s = 0; s < 4; ++s) {
                    err[fem][n - 2][s] = (f.calc[s] - 100.0) / 100.0 * 100.0;
                    if (n == 2)
                        raw[fem][s] = (f.calc[s] / c[s] - 100.0) / 100.0 * 100.0;
                }
            }
        for (int s = 0; s < 4; ++s)
            for (int fem = 0; fem <= 1; ++fem)
                std::printf("%-15s %4d %6s %+8.2f %+8.2f %+8.2f %+12.2f\n", a.name, s + 1,
                            fem ? "FE" : "FD", err[fem][0][s], err[fem][1][s], err[fem][2][s],
                            raw[fem][s]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 30;
    Timing_Table(largest);
    Accuracy_Table();
    return 0;
}
