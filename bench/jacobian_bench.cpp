// Benchmark of the resistivity Jacobian of the forward-model benchmark's
// surveys: dipole-dipole and pole-dipole data along every x grid line of
// square electrode grids of 10 x 10, 20 x 20 and 30 x 30 electrodes over a
// half-space, finite differences and finite elements, node potentials in
// memory. Prints data, model cells, mesh nodes, the threads, seconds and CPU
// use ((user + system) / wall) of the forward model and of the Jacobian (from
// the node potentials to the model-order file), and the peak resident memory
// of each case.
//
// A second table times the complex (IP) Jacobian of the same surveys and
// meshes over a chargeable half-space (grids up to 20 x 20): the rows by
// data values and by electrode pairs, node potentials in memory and read
// from the file, converted into the resistivity and IP blocks from the row
// files or in place; seconds of the rows, of the block conversion (for the
// in-place conversion the time spent in it between the row loads) and of the
// whole, the ratio of the whole to the resistivity Jacobian of the same
// case, the threads, seconds and CPU use of the whole call (forward model
// and Jacobian), and the peak resident memory.
//
// Usage: jacobian_bench [largest grid, default 30]
//        jacobian_bench --only G     (the G x G grid alone)
//        jacobian_bench --only G fd-dd  (its dipole-dipole finite-difference case)
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_common.h"
#include "forward/forward_model.h"
#include "jacobian/jacobian_files.h"
#include "shell/numeric.h"
#include "shell/thread_count.h"

namespace {

// One Jacobian of the fixture's survey (complex when ip is not null):
// seconds, or -1 when it failed.
double Jacobian_Seconds(Forward_Fixture* f, std::vector<float>* ip)
{
    std::vector<float> model = f->resistivity;
    std::vector<float> calc(2 * f->calc.size()), misfit(2 * f->calc.size()), errors(2 * f->calc.size(), 1.0f);
    std::vector<float> obs_ip(f->calc.size(), 0.05f);
    float res_rms = 0, ip_rms = 0;
    if (ip)
        model.insert(model.end(), ip->begin(), ip->end());
    const std::string columns = f->folder + "gradmatrix.bin";
    Forward_Model_Request request = f->Request(columns.c_str(), 1);
    request.model_res = model.data();
    request.calc = calc.data();
    request.data_errors = errors.data();
    request.misfit = misfit.data();
    request.obs_ip = ip ? obs_ip.data() : nullptr;
    request.res_rms = &res_rms;
    request.ip_rms = &ip_rms;
    request.series_present = f->valid.data();
    const int rc = Forward_Model_And_Jacobian(&System_Info, f->survey.get(), f->model.get(), &request);
    return rc == 0 ? f->model->forward_data->jacobian_time : -1.0;
}

void Complex_Table(int first, int largest)
{
    std::printf("\nComplex (IP) Jacobian over a half-space of 100 ohm m and K 0.05 (%d threads)\n",
                omp_get_max_threads());
    std::printf("Seconds of the rows, of the block conversion and of the whole Jacobian; driver: threads, wall\n"
                "seconds and CPU use ((user + system) / wall) of the forward model and Jacobian call.\n");
    std::printf("%-7s %-14s %-4s %7s %8s | %-6s %-6s %-8s | %9s %9s %9s %7s | %-16s | %9s\n", "grid", "array", "mesh",
                "data", "cells", "method", "nodes", "blocks", "rows s", "blocks s", "total s", "ratio",
                "driver " STAGE_HEADER, "peak MiB");
    for (int g = first; g <= largest; g += 10)
        for (int pole = 0; pole <= 1; ++pole)
            for (int fem = 0; fem <= 1; ++fem) {
                Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(g, pole), pole ? 6 : 5);
                if (Build_Buffer_File_Names(f.model.get(), f.folder.c_str()) != 0)
                    return;
                f.model->jacobian_in_data_order = 1;
                const double real = Jacobian_Seconds(&f, nullptr);
                std::vector<float> ip(f.resistivity.size(), 0.05f);
                std::vector<float> obs_ip(f.calc.size(), 0.05f);
                std::vector<char> ip_valid(f.calc.size(), 1);
                f.survey->ip_type = IP_TYPE_CHARGEABILITY;
                f.survey->ip_value = obs_ip.data();
                f.survey->ip_valid = ip_valid.data();
                f.survey->num_data_total = f.survey->num_data;
                f.model->use_complex_model = 1;
                for (int pairs = 0; pairs <= 1; ++pairs)
                    for (int in_ram = 1; in_ram >= 0; --in_ram)
                        for (int direct = 0; direct <= 1; ++direct) {
                            f.model->fast_jacobian = static_cast<uint32_t>(pairs);
                            f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
                            f.model->direct_ip_jacobian = static_cast<uint32_t>(direct);
                            Start_Case_Peak_Memory();
                            Stage_Clock driver;
                            const double t = Jacobian_Seconds(&f, &ip);
                            driver.Stop();
                            char grid[32];
                            std::snprintf(grid, sizeof grid, "%dx%d", g, g);
                            std::printf("%-7s %-14s %-4s %7d %8lld | %-6s %-6s %-8s | ", grid,
                                        pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD",
                                        f.survey->num_data, static_cast<long long>(f.Model_Cells()),
                                        pairs ? "pairs" : "data", in_ram ? "memory" : "file",
                                        direct ? "in place" : "files");
                            if (t < 0 || real <= 0)
                                std::printf("failed\n");
                            else {
                                char text[48];
                                std::printf("%9.2f %9.2f %9.2f %7.2f | %-16s | %9.1f\n",
                                            t - f.model->complex_conversion_seconds,
                                            f.model->complex_conversion_seconds, t, t / real,
                                            Stage_Text(text, sizeof text, &driver), Peak_Memory_MiB());
                            }
                            std::fflush(stdout);
                        }
                Delete_All_Buffer_Files(f.model.get());
                unlink(f.model->forward_data->nodes_path);
                unlink(f.model->forward_data->nodes_i_path);
                unlink((f.folder + "gradmatrix.bin").c_str());
            }
}

}  // namespace

int main(int argc, char** argv)
{
    Install_Program_Steps();
    Kernel_Thread_Environment_Defaults(argv);
    const bool only = argc > 2 && std::strcmp(argv[1], "--only") == 0;
    const int largest = only ? std::atoi(argv[2]) : argc > 1 ? std::atoi(argv[1]) : 30;
    // fd-dd after the grid: the dipole-dipole finite-difference case alone.
    const int last_case = only && argc > 3 && std::strcmp(argv[3], "fd-dd") == 0 ? 0 : 1;
    std::printf("Jacobian of a data set over a half-space of 100 ohm m (%d threads)\n",
                omp_get_max_threads());
    std::printf("%-7s %-14s %-4s %7s %8s %15s | %-20s | %-22s | %9s\n", "grid", "array", "mesh", "data",
                "cells", "nodes", "forward " STAGE_HEADER, "jacobian " STAGE_HEADER, "peak MiB");
    for (int g = only ? largest : 10; g <= largest; g += 10)
        for (int pole = 0; pole <= last_case; ++pole)
            for (int fem = 0; fem <= last_case; ++fem) {
                Start_Case_Peak_Memory();
                Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(g, pole), pole ? 6 : 5);
                const std::string rows = f.folder + "grrowt", columns = f.folder + "gradmatrix.bin";
                snprintf(f.model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", rows.c_str());
                const Forward_Model_Request request = f.Request(columns.c_str(), 1);
                const int rc = Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request);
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
                                Peak_Memory_MiB());
                    std::fflush(stdout);
                }
                unlink(rows.c_str());
                unlink(columns.c_str());
                unlink(fd->nodes_path);
            }
    // The dipole-dipole finite-difference case alone has no complex table.
    if (last_case == 1)
        Complex_Table(only ? largest : 10, largest < 20 ? largest : 20);
    return 0;
}
