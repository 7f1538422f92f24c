// Benchmark of the resistivity forward model of whole data sets.
//
// First table: dipole-dipole and pole-dipole data on square electrode grids of
// 10 x 10, 20 x 20 and 30 x 30 electrodes over a half-space, by finite
// differences and finite elements: mesh size, seconds of each stage (memory
// check; mesh and conductivities; assembly, factorisation and electrode
// solves; calculated data and checks) and the peak resident memory.
// Second table: the accuracy table: apparent resistivity error against the
// half-space value by array, separation, method and mesh intervals per unit
// electrode spacing.
//
// Each stage prints its threads, wall seconds and CPU use; each case its own
// peak memory.
//
// Usage: forward_bench [largest grid, default 30]
//        forward_bench --only G     (the timing of the G x G grid alone)
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "shell/thread_count.h"

namespace {

// One case of the timing table; the grid sizes in `only` (0: all).
void Timing_Table(int largest, int only)
{
    std::printf("Forward model of a data set over a half-space of 100 ohm m (%d threads)\n",
                omp_get_max_threads());
    std::printf("Each stage: threads (of the solve: of the factorisation), wall seconds and CPU use\n"
                "((user + system) / wall). Peak: the highest resident memory of the case.\n");
    std::printf("%-7s %-14s %-4s %7s %15s %7s | %-17s | %-17s | %-17s | %-17s | %9s %9s %9s\n", "grid",
                "array", "mesh", "data", "nodes", "sources", "memchk " STAGE_HEADER, "mesh " STAGE_HEADER,
                "solve " STAGE_HEADER, "data " STAGE_HEADER, "total s", "max err %", "peak MiB");
    for (int g = 10; g <= largest; g += 10) {
        if (only > 0 && g != only)
            continue;
        for (int pole = 0; pole <= 1; ++pole) {
            for (int fem = 0; fem <= 1; ++fem) {
                Start_Case_Peak_Memory();
                Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(g, pole), pole ? 6 : 5);
                Stage_Clock memchk;
                const int mem = Calculate_Forward_Model_Routine_Grid_Memory_Check(
                    &System_Info, f.model.get(), 0, 0, nullptr);
                memchk.Stop();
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
                const int64_t n = static_cast<int64_t>(fd->mesh.lx) * fd->mesh.ly * fd->mesh.lz;
                const int all = omp_get_max_threads();
                char st[4][48];
                const double total = memchk.wall + fd->stage_seconds[0] + fd->stage_seconds[1] + fd->stage_seconds[2];
                std::printf("%-7s %-14s %-4s %7d %15s %7d | %-17s | %-17s | %-17s | %-17s | %9.2f %9.2f %9.1f\n",
                            grid, pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD",
                            f.survey->num_data, nodes, fd->source_count,
                            Stage_Text(st[0], sizeof st[0], all, memchk.wall, memchk.cpu),
                            Stage_Text(st[1], sizeof st[1], all, fd->stage_seconds[0], fd->stage_cpu_seconds[0]),
                            Stage_Text(st[2], sizeof st[2], Factorisation_Threads(n), fd->stage_seconds[1],
                                       fd->stage_cpu_seconds[1]),
                            Stage_Text(st[3], sizeof st[3], all, fd->stage_seconds[2], fd->stage_cpu_seconds[2]),
                            total, worst, Peak_Memory_KiB() / 1024.0);
                std::fflush(stdout);
            }
        }
    }
}

void Accuracy_Table()
{
    std::printf("\nAccuracy over a half-space of 100 ohm m: error %% of the apparent resistivity\n");
    std::printf("%-15s %4s %6s %8s %8s %8s\n", "array", "sep", "method", "2 nodes", "3 nodes",
                "4 nodes");
    struct Array {
        const char* name;
        int type;
    };
    const Array arrays[] = {{"pole-pole", 4}, {"pole-dipole", 6}, {"dipole-dipole", 5},
                            {"Wenner", 1}, {"Schlumberger", 7}};
    // Data along the line y = 3 of a 16 x 7 grid.
    auto datum = [](int type, int s) -> Test_Datum {
        switch (type) {
        case 4: return {{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2};
        case 6: return {{3, 3}, {0, 0}, {3 + s, 3}, {4 + s, 3}, 3};
        case 5: return {{3, 3}, {2, 3}, {3 + s, 3}, {4 + s, 3}, 4};
        case 1: return {{1, 3}, {1 + 3 * s, 3}, {1 + s, 3}, {1 + 2 * s, 3}, 4};
        default: return {{7 - s, 3}, {8 + s, 3}, {7, 3}, {8, 3}, 4};
        }
    };
    for (const Array& a : arrays) {
        std::vector<Test_Datum> data;
        for (int s = 1; s <= 4; ++s)
            data.push_back(datum(a.type, s));
        double err[2][3][4] = {};
        for (int fem = 0; fem <= 1; ++fem)
            for (int n = 2; n <= 4; ++n) {
                Forward_Fixture f(16, 7, Layer_Depths(0.5f, 1.15f, 7), n, fem);
                f.Set_Data(data, a.type);
                if (f.Run() != 0)
                    continue;
                for (int s = 0; s < 4; ++s)
                    err[fem][n - 2][s] = (f.calc[s] - 100.0) / 100.0 * 100.0;
            }
        for (int s = 0; s < 4; ++s)
            for (int fem = 0; fem <= 1; ++fem)
                std::printf("%-15s %4d %6s %+8.2f %+8.2f %+8.2f\n", a.name, s + 1, fem ? "FE" : "FD",
                            err[fem][0][s], err[fem][1][s], err[fem][2][s]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    // --only G: the timing of the G x G grid alone (for the scaling table).
    if (argc > 2 && std::strcmp(argv[1], "--only") == 0) {
        Timing_Table(std::atoi(argv[2]), std::atoi(argv[2]));
        return 0;
    }
    const int largest = argc > 1 ? std::atoi(argv[1]) : 30;
    Timing_Table(largest, 0);
    Accuracy_Table();
    return 0;
}
