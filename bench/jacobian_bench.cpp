// Benchmark of the resistivity Jacobian of the forward-model benchmark's
// surveys: dipole-dipole and pole-dipole data along every x grid line of
// square electrode grids of 10 x 10, 20 x 20 and 30 x 30 electrodes over a
// half-space, finite differences and finite elements, node potentials in
// memory. Prints data, model cells, mesh nodes, the threads, seconds and CPU
// use ((user + system) / wall) of the forward model and of the Jacobian (from
// the node potentials to the model-order file), and the peak resident memory
// of each case.
//
// Usage: jacobian_bench [largest grid, default 30]
//        jacobian_bench --only G     (the G x G grid alone)
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "jacobian/jacobian_files.h"
#include "shell/thread_count.h"

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    const bool only = argc > 2 && std::strcmp(argv[1], "--only") == 0;
    const int largest = only ? std::atoi(argv[2]) : argc > 1 ? std::atoi(argv[1]) : 30;
    std::printf("Jacobian of a data set over a half-space of 100 ohm m (%d threads)\n",
                omp_get_max_threads());
    std::printf("%-7s %-14s %-4s %7s %8s %15s | %-20s | %-22s | %9s\n", "grid", "array", "mesh", "data",
                "cells", "nodes", "forward " STAGE_HEADER, "jacobian " STAGE_HEADER, "peak MiB");
    for (int g = only ? largest : 10; g <= largest; g += 10)
        for (int pole = 0; pole <= 1; ++pole)
            for (int fem = 0; fem <= 1; ++fem) {
                Start_Case_Peak_Memory();
                Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(g, pole), pole ? 6 : 5);
                const std::string rows = f.folder + "grrowt", columns = f.folder + "gradmatrix.bin";
                snprintf(f.model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", rows.c_str());
                const int rc = Forward_Model_And_Jacobian(
                    &System_Info, f.survey.get(), f.model.get(), f.errors.data(), nullptr,
                    f.weights.data(), 0, columns.c_str(), 1, f.resistivity.data(), f.calc.data(),
                    f.app_res.data(), f.survey->num_data, &f.rms, f.misfit.data(), 0.05f, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                const Forward_Model_Data* fd = f.model->forward_data;
                char grid[32], nodes[64];
                std::snprintf(grid, sizeof grid, "%dx%d", g, g);
                std::snprintf(nodes, sizeof nodes, "%dx%dx%d", fd->mesh.lx, fd->mesh.ly, fd->mesh.lz);
                if (rc != 0)
                    std::printf("%-7s %-14s %-4s: forward model or Jacobian failed\n", grid,
                                pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD");
                else {
                    const int64_t n = static_cast<int64_t>(fd->mesh.lx) * fd->mesh.ly * fd->mesh.lz;
                    double wall = 0, cpu = 0;
                    for (int k = 0; k < 3; ++k) {
                        wall += fd->stage_seconds[k];
                        cpu += fd->stage_cpu_seconds[k];
                    }
                    char a[48], b[48];
                    std::printf("%-7s %-14s %-4s %7d %8lld %15s | %-20s | %-22s | %9.1f\n", grid,
                                pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD",
                                f.survey->num_data, static_cast<long long>(f.Model_Cells()), nodes,
                                Stage_Text(a, sizeof a, omp_get_max_threads(), wall, cpu),
                                Stage_Text(b, sizeof b, Sensitivity_Threads(f.survey->num_data, n),
                                           fd->jacobian_time, fd->jacobian_cpu_seconds),
                                Peak_Memory_KiB() / 1024.0);
                    std::fflush(stdout);
                }
                unlink(rows.c_str());
                unlink(columns.c_str());
                unlink(fd->nodes_path);
            }
    return 0;
}
