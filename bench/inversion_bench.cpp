// Benchmark of a whole inversion run: the dipole-dipole survey of the forward
// benchmark (a = 1, n = 1 .. 6 along every x grid line of a 20 x 20 grid of
// electrodes one metre apart), data of a 10 ohm m block in a 100 ohm m
// half-space, inverted by the standard Gauss-Newton method. Prints the
// seconds of each iteration split into forward models, Jacobian, normal
// equations (with the right-hand side) and least-squares solution, the CPU
// use of the iteration, and the peak resident memory of the run.
//
// Usage: inversion_bench [grid lines, default 20] [iterations, default 5]
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/read_command.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

long Peak_Memory_KiB()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    fclose(f);
    return kib;
}

std::string Data_File(int grid)
{
    std::string body;
    int count = 0;
    char line[200];
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i + 1 < grid; ++i)
            for (int n = 1; n <= 6; ++n)
                if (i + n + 2 < grid) {
                    snprintf(line, sizeof line, "4 %d %d %d %d %d %d %d %d 100\n", i + 1, j, i, j, i + n + 1, j,
                             i + n + 2, j);
                    body += line;
                    ++count;
                }
    snprintf(line, sizeof line, "Inversion benchmark\n%d,%d\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n0\n%d\n",
             grid, grid, count);
    return line + body + "0\n0\n0\n0\n0\n";
}

Run_Timing last;
// Wall clock and process CPU seconds at the last printed stage.
double last_wall = 0, last_cpu = 0;

// CPU use ((user + system) / wall) since the last printed stage.
double Cpu_Use_Since_Last()
{
    const double wall = omp_get_wtime(), cpu = Kernel_Process_Cpu_Seconds();
    const double use = wall > last_wall ? (cpu - last_cpu) / (wall - last_wall) : 0.0;
    last_wall = wall;
    last_cpu = cpu;
    return use;
}

void Print_Stage(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* t, void*)
{
    if (stage == STAGE_STARTING_MODEL) {
        std::printf("%-10s %9.2f %9.2f %9.2f %9.2f %9s %10.3f %5.1f\n", "start", t->forward, t->jacobian,
                    t->normal_equations, t->solve, "", 100.0 * lsq->rmslog_res, Cpu_Use_Since_Last());
        last = *t;
    } else if (stage == STAGE_ITERATION_SAVED) {
        // The normal equations of iteration k are formed after its save, so
        // they are counted with iteration k + 1.
        std::printf("%-10d %9.2f %9.2f %9.2f %9.2f %9.2f %10.3f %5.1f\n", iteration, t->forward - last.forward,
                    t->jacobian - last.jacobian, t->normal_equations - last.normal_equations,
                    t->solve - last.solve,
                    (t->forward + t->jacobian + t->normal_equations + t->solve) -
                        (last.forward + last.jacobian + last.normal_equations + last.solve),
                    100.0 * lsq->rmslog_res, Cpu_Use_Since_Last());
        last = *t;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    const int grid = argc > 1 ? std::atoi(argv[1]) : 20;
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 5;
    Set_Quiet_Boxes(true);
    Init_Program_Strings();
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    char pattern[] = "/tmp/inversion_benchXXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;
    const std::string buffer = folder + "/buffer/";
    std::filesystem::create_directories(buffer);

    auto si = std::make_unique<System_Info_Record>();
    snprintf(si->Buffer_Folder, sizeof si->Buffer_Folder, "%s", buffer.c_str());
    si->Max_Data_Points = 20000;
    si->Max_Electrode_Positions = 4000;
    si->Max_Time_Series = 12;
    si->Max_Model_Cells = 50000;
    si->Max_Mesh_Plane_Nodes = 2000000;
    auto survey = std::make_unique<Survey_Data>();
    Init_Survey_Data_Record(survey.get());
    Survey_Limits limits;
    limits.data_points = si->Max_Data_Points;
    limits.electrode_positions = si->Max_Electrode_Positions;
    limits.time_series = si->Max_Time_Series;
    limits.point_electrodes = 10;
    limits.long_electrodes = 10;
    limits.boreholes = 2;
    limits.borehole_electrodes = 10;
    limits.fixed_regions = 10;
    auto model = std::make_unique<Inversion_Model>();
    if (Allocate_Data_Arrays(survey.get(), &limits) != 0 ||
        Allocate_Model_Arrays(model.get(), si->Max_Data_Points, si->Max_Electrode_Positions, si->Max_Model_Layers,
                              si->Max_Model_Cells, si->Max_Mesh_Plane_Nodes) != 0) {
        std::fprintf(stderr, "no memory for the records\n");
        return 1;
    }
    const std::string data_path = folder + "/bench.dat";
    std::ofstream(data_path) << Data_File(grid);
    int y = 0;
    if (Read_Data_File(nullptr, si.get(), model.get(), survey.get(), &y, data_path.c_str(), 1) != 1) {
        std::fprintf(stderr, "data file not read\n");
        return 1;
    }
    snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", data_path.c_str());
    Set_Inversion_Settings_From_Data(si.get(), survey.get(), model.get(), &y, nullptr);
    model->icg = 0;
    model->data_compression = model->data_compression_choice = 0;
    model->max_iterations = iterations;

    // Data of a block a quarter of the grid wide under its middle, two layers deep.
    Survey_Data* s = survey.get();
    Inversion_Model* m = model.get();
    const int nx = s->ngridx - 1, ny = s->ngridy - 1;
    std::vector<float> truth(static_cast<size_t>(m->nmodel_blocks), 100.0f);
    for (int c = 0; c < m->nmodel_blocks; ++c) {
        const int layer = c / (nx * ny), ix = c % nx, iy = (c % (nx * ny)) / nx;
        if (layer <= 1 && std::abs(2 * ix - nx) <= nx / 4 && std::abs(2 * iy - ny) <= ny / 4)
            truth[static_cast<size_t>(c)] = 10.0f;
    }
    m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                          static_cast<float>(s->grid_extent));
    const int n = s->num_data;
    std::vector<float> calc(n), misfit(n), ones(n, 1.0f);
    float rms = 0;
    if (Forward_Model_And_Jacobian(si.get(), s, m, ones.data(), nullptr, ones.data(), 0, "", 0, truth.data(),
                                   calc.data(), s->app_res, n, &rms, misfit.data(), 0.05f, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "forward model of the block failed\n");
        return 1;
    }
    Release_Forward_Model_Data(m);
    double log_sum = 0;
    for (int i = 0; i < n; ++i) {
        s->app_res[i] = calc[i];
        log_sum += std::log(calc[i]);
    }
    s->data_scale = std::exp(log_sum / n);

    std::printf("Inversion of %d dipole-dipole data on a %d x %d grid, %d model cells, %d threads\n", n, grid, grid,
                m->nmodel_blocks, omp_get_max_threads());
    std::printf("Seconds of each stage; cpu: CPU use ((user + system) / wall) of the iteration.\n");
    std::printf("%-10s %9s %9s %9s %9s %9s %10s %5s\n", "iteration", "forward", "jacobian", "normal eq", "solve",
                "total", "misfit %", "cpu");
    Kernel_Reset_Peak_Memory();
    last_wall = omp_get_wtime();
    last_cpu = Kernel_Process_Cpu_Seconds();
    Set_Run_Stage_Observer(Print_Stage, nullptr);
    const int outcome = Invert_Data_Set(si.get(), &Graphics_Settings, m, s, data_path.c_str(), 1,
                                        (folder + "/bench.inv").c_str(), nullptr);
    std::printf("outcome %d, mesh %d x %d x %d, peak memory %.1f MiB\n", outcome, m->lx, m->ly, m->lz,
                Peak_Memory_KiB() / 1024.0);
    Free_Model_Arrays(m);
    Release_Survey_Data_Record(s);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return outcome == RUN_COMPLETED ? 0 : 1;
}
