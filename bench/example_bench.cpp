// Benchmark of the bundled example's batch run (examples/survey3d.bth, its
// data and settings files copied into a private folder), run in this
// process as the program runs it from the command line. Prints the wall and
// CPU seconds of each stage of the run and its share of the wall time:
//
//   set-up       reading the list, settings and data file, checks, model and
//                mesh set-up, up to the first forward model
//   forward      forward models (factorisation, solves, apparent resistivity)
//   jacobian     the Jacobian stages after the forward models
//   normal eq    right-hand sides and normal equations
//   solve        least-squares solutions
//   iteration    the rest of the iterations (line search bookkeeping, model
//                updates, the iteration appended to the results file)
//   closing      from the last iteration saved to the end of the batch (the
//                closing blocks of the results file, the XYZ export)
//
// then the forward models of the run (those that also formed their Jacobian)
// and the peak resident memory against the run's own forecast of it. The
// stage walls of the run's own record (Run_Timing) are split into CPU
// seconds by the process clock at each stage point the run reports; within
// an interval the CPU is shared among its stages by their wall seconds.
//
// Usage: example_bench [--all-threads] [--source-mode N]
//   --all-threads  every stage takes the program's threads whatever the load
//                  of the machine (OMP_NUM_THREADS sets the count).
//   --source-mode  the electrode sources of the run's forward models
//                  (Forward_Model_Data::source_mode: 0 the unit source with
//                  the ratio correction, 1 the singularity-free sources of a
//                  uniform reference, 2 the layered references, the runs'
//                  own); the misfit of each iteration follows the table.
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"

#ifndef QUORVEL_SOURCE_DIR
#define QUORVEL_SOURCE_DIR "."
#endif

namespace {

enum { SETUP, FORWARD, JACOBIAN, NORMAL, SOLVE, ITERATION, CLOSING, STAGES };
const char* const Stage_Names[STAGES] = {"set-up", "forward", "jacobian", "normal eq", "solve", "iteration",
                                         "closing"};
double wall[STAGES], cpu[STAGES];

// The last stage point: its clock and the run's timing record then.
double point_wall = 0, point_cpu = 0;
Run_Timing point_timing;
bool first_point = true;

// Shares the wall and CPU seconds since the last point among the stages of
// the run's record; the rest goes to `rest`.
void Close_Interval(const Run_Timing* t, int rest)
{
    const double now_wall = omp_get_wtime(), now_cpu = Kernel_Process_Cpu_Seconds();
    const double w = now_wall - point_wall, c = now_cpu - point_cpu;
    double part[STAGES] = {};
    if (t) {
        part[FORWARD] = t->forward - point_timing.forward;
        part[JACOBIAN] = t->jacobian - point_timing.jacobian;
        part[NORMAL] = t->normal_equations - point_timing.normal_equations;
        part[SOLVE] = t->solve - point_timing.solve;
        point_timing = *t;
    }
    double staged = 0;
    for (double p : part)
        staged += p;
    if (staged > w)
        staged = w;
    part[rest] = w - staged;
    for (int k = 0; k < STAGES; ++k) {
        wall[k] += part[k];
        cpu[k] += w > 0 ? c * part[k] / w : 0.0;
    }
    point_wall = now_wall;
    point_cpu = now_cpu;
}

// The misfit (%) of the starting model and of each iteration saved.
std::vector<double> iteration_rms;

void Observe(int stage, int, const Lsq3d* lsq, const Run_Timing* t, void*)
{
    Close_Interval(t, first_point ? SETUP : ITERATION);
    first_point = false;
    if ((stage == STAGE_STARTING_MODEL || stage == STAGE_ITERATION_SAVED) && lsq != nullptr)
        iteration_rms.push_back(100.0 * lsq->rmslog_res);
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--all-threads") == 0) {
            Stage_Threads_Follow_Load = false;
        } else if (std::strcmp(argv[a], "--source-mode") == 0 && a + 1 < argc &&
                   Bench_Source_Mode(argv[a + 1]) == 0) {
            ++a;
        } else {
            std::fprintf(stderr, "usage: example_bench [--all-threads] [--source-mode 0|1|2]\n");
            return 1;
        }
    }
    const std::string folder = Start_Bench_Records("example_bench");
    if (folder.empty() || Allocate_Bench_Records() != 0)
        return 1;
    Set_Quiet_Boxes(true);
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    Batch_Wait_Ms = 0;
    const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
    std::error_code error;
    for (const char* name : {"survey3d.bth", "survey3d.dat", "survey3d.ivp"})
        std::filesystem::copy_file(examples + name, folder + name, error);
    if (error) {
        std::fprintf(stderr, "the example's files were not copied: %s\n", error.message().c_str());
        return 1;
    }
    System_Info.Command_Line_Batch_Flag = 1;
    std::snprintf(System_Info.Command_Line_File, sizeof System_Info.Command_Line_File, "%s",
                  (folder + "survey3d.bth").c_str());

    Start_Case_Peak_Memory();
    Set_Run_Stage_Observer(Observe, nullptr);
    const double start_wall = omp_get_wtime(), start_cpu = Kernel_Process_Cpu_Seconds();
    point_wall = start_wall;
    point_cpu = start_cpu;
    int state = 0;
    const int status = Batch_Inversion(&state, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                       nullptr);
    Close_Interval(&Active_Run_Timing, CLOSING);
    Set_Run_Stage_Observer(nullptr, nullptr);
    const double total_wall = omp_get_wtime() - start_wall, total_cpu = Kernel_Process_Cpu_Seconds() - start_cpu;

    std::printf("Example batch run on %d threads (%s), source mode %d, batch status %d\n", omp_get_max_threads(),
                Stage_Threads_Follow_Load ? "stages follow the load" : "every stage on all threads",
                Default_Source_Mode, status);
    std::printf("%-10s %9s %9s %6s %7s\n", "stage", "wall s", "cpu s", "cpu", "share");
    for (int k = 0; k < STAGES; ++k)
        std::printf("%-10s %9.3f %9.3f %6.1f %6.1f%%\n", Stage_Names[k], wall[k], cpu[k],
                    wall[k] > 0 ? cpu[k] / wall[k] : 0.0, total_wall > 0 ? 100.0 * wall[k] / total_wall : 0.0);
    std::printf("%-10s %9.3f %9.3f %6.1f\n", "total", total_wall, total_cpu,
                total_wall > 0 ? total_cpu / total_wall : 0.0);
    std::printf("forward models %d, of them %d with the Jacobian\n", Active_Run_Timing.forward_models,
                Active_Run_Timing.jacobians);
    const double forecast = Inversion_Model_1.run_memory_forecast_mib;
    std::printf("peak memory %.1f MiB, forecast %.1f MiB (peak / forecast %.2f)\n", Peak_Memory_MiB(), forecast,
                forecast > 0 ? Peak_Memory_MiB() / forecast : 0.0);
    std::printf("RMS misfit %% (starting model, then each iteration):");
    for (double r : iteration_rms)
        std::printf(" %.2f", r);
    std::printf("\n");
    Release_Bench_Records(folder);
    return status == BATCH_ALL_COMPLETED ? 0 : 1;
}
