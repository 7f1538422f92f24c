// Benchmark of the large-model methods: one dipole-dipole survey (a = 1, n =
// 1 .. 6 along every x grid line of a G x G grid of electrodes one metre
// apart) over a 10 ohm m block in a 100 ohm m half-space, inverted four
// times: by the standard Gauss-Newton method, and by the incomplete method
// with the Jacobian rows in memory, with truncated rows ("Simple" data
// compression) and with wavelet-compressed rows ("Aggressive", at the
// default cut-off).
//
// Per iteration it prints the seconds of the forward models, the Jacobian
// (without its compression), the compression, the right-hand side (with the
// normal equations of the standard method) and the solution, the Jacobian
// bytes the solver holds, the kept elements with their cut-off, and the
// misfit, with the threads, wall seconds and CPU use ((user + system) /
// wall) of the iteration; per method (each run in a process of its own) the
// peak resident memory and the final misfit; at the end the three targets: compressed
// final misfit within 10 % of the standard method's, wavelet arrays at most
// a quarter of the full Jacobian's bytes, compression under 20 % of the
// Jacobian time.
//
// Usage: large_model_bench [--all-threads] [grid lines, default 30]
//                          [iterations, default 5]
//                          [methods, default "srtw": s standard, r rows in
//                           memory, t truncated, w wavelet]
// --all-threads: every stage on the program's threads whatever the load of
// the machine (for the memory figures of a thread count on a busy machine).
#include <omp.h>
#include <sys/wait.h>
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

#include "bench_common.h"
#include "datafile/datafile.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "jacobian/compressed_jacobian.h"
#include "lsq/cg_truncated.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"

namespace {

enum Method { STANDARD, ROWS, TRUNCATED, WAVELET };
const char* const Method_Name[] = {"standard", "incomplete, rows in memory", "incomplete, truncated",
                                   "incomplete, wavelet-compressed"};

std::string Data_File(int grid)
{
    std::string body;
    int count = 0;
    char line[200];
    for (const Test_Datum& d : Line_Data(grid, 0)) {
        body += "4 " + Electrode_Text(d) + " 100\n";
        ++count;
    }
    snprintf(line, sizeof line,
             "Large model benchmark\n%d,%d\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n"
             "0\n%d\n",
             grid, grid, count);
    return line + body + "0\n0\n0\n0\n0\n";
}

// What the stage observer saw of the run in progress.
struct Watch {
    Method method = STANDARD;
    const Inversion_Model* model = nullptr;
    int64_t full_elements = 0;   // rows x parameters
    Run_Timing last;
    double compression_last = 0;
    double jacobian_seconds = 0, compression_seconds = 0;
    double final_misfit = 0;
    int64_t largest_held = 0;    // bytes
    double largest_fraction = 0; // of the full Jacobian's bytes
    float cutoff = 0;
    int64_t kept = 0;
    Stage_Clock clock;           // of the iteration in progress
};
Watch watch;

// Bytes of the Jacobian the solver of the run holds, with the kept elements
// and the cut-off of the compressed forms.
int64_t Held_Bytes(const Lsq3d* lsq, int64_t* kept, float* cutoff)
{
    const Inversion_Model* m = watch.model;
    *kept = watch.full_elements;
    *cutoff = 0;
    switch (watch.method) {
    case TRUNCATED:
        *kept = Truncated_Elements_Held;
        *cutoff = m->truncation_limit_used;
        return *kept * (m->nparams <= 65534 ? 6 : 8);
    case WAVELET:
        if (m->compressed_row_starts != nullptr)
            *kept = m->compressed_row_starts[lsq->run_data_count];
        *cutoff = m->compression_cutoff_run;
        return *kept * Compressed_Element_Bytes(m->wavelet_size);
    default:
        return 4 * watch.full_elements;
    }
}

void Print_Stage(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* t, void*)
{
    if (stage != STAGE_STARTING_MODEL && stage != STAGE_ITERATION_SAVED)
        return;
    const double compression = Compression_Seconds - watch.compression_last;
    const double jacobian = t->jacobian - watch.last.jacobian - compression;
    int64_t kept = 0;
    float cutoff = 0;
    const int64_t held = stage == STAGE_STARTING_MODEL ? 0 : Held_Bytes(lsq, &kept, &cutoff);
    char label[16];
    snprintf(label, sizeof label, stage == STAGE_STARTING_MODEL ? "start" : "%d", iteration);
    char stage_text[48];
    std::printf("%-6s %8.2f %8.2f %8.2f %8.2f %8.2f %9.1f %11lld %7.4f %9.3f %s\n", label,
                t->forward - watch.last.forward, jacobian, compression,
                t->normal_equations - watch.last.normal_equations, t->solve - watch.last.solve, held / 1048576.0,
                static_cast<long long>(kept), cutoff, 100.0 * lsq->rmslog_res,
                Next_Stage_Text(stage_text, sizeof stage_text, &watch.clock));
    watch.jacobian_seconds += jacobian;
    watch.compression_seconds += compression;
    watch.final_misfit = 100.0 * lsq->rmslog_res;
    if (held > watch.largest_held) {
        watch.largest_held = held;
        watch.largest_fraction = static_cast<double>(held) / (4.0 * static_cast<double>(watch.full_elements));
        watch.kept = kept;
        watch.cutoff = cutoff;
    }
    watch.last = *t;
    watch.compression_last = Compression_Seconds;
}

struct Outcome {
    bool completed = false;
    double misfit = 0, fraction = 0, jacobian = 0, compression = 0;
};

Outcome Run_Method(System_Info_Record* si, const std::string& folder, int grid, int iterations, Method method)
{
    Outcome out;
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
        return out;
    }
    const std::string data_path = folder + "/large.dat";
    std::ofstream(data_path) << Data_File(grid);
    int y = 0;
    if (Read_Data_File(nullptr, si, model.get(), survey.get(), &y, data_path.c_str(), 1) != 1) {
        std::fprintf(stderr, "data file not read\n");
        return out;
    }
    snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", data_path.c_str());
    Set_Inversion_Settings_From_Data(si, survey.get(), model.get(), &y, nullptr);
    Survey_Data* s = survey.get();
    Inversion_Model* m = model.get();
    m->icg = method == STANDARD ? 0 : 2;
    m->data_compression = m->data_compression_choice = method == TRUNCATED || method == WAVELET ? 1 : 0;
    m->compression_type = method == WAVELET ? 1 : 0;
    m->max_iterations = iterations;

    // Data of a block a quarter of the grid wide under its middle, two layers deep.
    const int nx = s->ngridx - 1, ny = s->ngridy - 1;
    m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                          static_cast<float>(s->grid_extent));
    const int n = s->num_data;
    std::vector<float> truth(static_cast<size_t>(m->nmodel_blocks), 100.0f);
    for (int c = 0; c < m->nmodel_blocks; ++c) {
        const int layer = c / (nx * ny), ix = c % nx, iy = (c % (nx * ny)) / nx;
        if (layer <= 1 && std::abs(2 * ix - nx) <= nx / 4 && std::abs(2 * iy - ny) <= ny / 4)
            truth[static_cast<size_t>(c)] = 10.0f;
    }
    std::vector<float> calc(n), misfit(n), ones(n, 1.0f);
    float rms = 0;
    const Forward_Model_Request request =
        Plain_Forward_Request(truth.data(), s->app_res, n, calc.data(),
                              misfit.data(), &rms, ones.data(), ones.data());
    if (Forward_Model_Resistivity(si, s, m, &request) != 0) {
        std::fprintf(stderr, "forward model of the block failed\n");
        return out;
    }
    double log_sum = 0;
    for (int i = 0; i < n; ++i) {
        s->app_res[i] = calc[i];
        log_sum += std::log(calc[i]);
    }
    Release_Forward_Model_Data(m);
    s->data_scale = std::exp(log_sum / n);

    std::printf("\n%s: %d dipole-dipole data on a %d x %d grid, %d model cells, %d threads\n", Method_Name[method], n,
                grid, grid, m->nmodel_blocks, omp_get_max_threads());
    std::printf("Seconds of each stage; thr, wall s, cpu: threads, wall seconds and CPU use ((user + system) / wall)\n"
                "of the iteration.\n");
    std::printf("%-6s %8s %8s %8s %8s %8s %9s %11s %7s %9s %s\n", "iter", "forward", "jacobian", "compress",
                method == STANDARD ? "normal" : "rhs", "solve", "held MiB", "kept", "cut-off", "misfit %", STAGE_HEADER);
    watch = Watch();
    watch.method = method;
    watch.model = m;
    watch.full_elements = static_cast<int64_t>(n) * m->nparams;
    watch.compression_last = Compression_Seconds;
    Active_Run_Timing = Run_Timing();
    Start_Case_Peak_Memory();
    watch.clock.Restart();
    Set_Run_Stage_Observer(Print_Stage, nullptr);
    const int outcome = Invert_Data_Set(si, &Graphics_Settings, m, s, data_path.c_str(), 1,
                                        (folder + "/large.inv").c_str(), nullptr);
    Set_Run_Stage_Observer(nullptr, nullptr);
    std::printf("outcome %d, peak memory %.1f MiB, final misfit %.3f %%, full Jacobian %.1f MiB\n", outcome,
                Peak_Memory_MiB(), watch.final_misfit, 4.0 * watch.full_elements / 1048576.0);
    std::printf("memory forecast %.1f MiB (forward-model check %.1f MiB): peak / forecast %.2f\n",
                m->run_memory_forecast_mib, m->forward_memory_mib,
                m->run_memory_forecast_mib > 0 ? Peak_Memory_MiB() / m->run_memory_forecast_mib : 0.0);
    if (method == TRUNCATED || method == WAVELET)
        std::printf("largest held: %lld elements at cut-off %.4f, %.1f %% of the full Jacobian's bytes\n",
                    static_cast<long long>(watch.kept), watch.cutoff, 100.0 * watch.largest_fraction);
    Free_Model_Arrays(m);
    Release_Survey_Data_Record(s);
    out.completed = outcome == RUN_COMPLETED;
    out.misfit = watch.final_misfit;
    out.fraction = watch.largest_fraction;
    out.jacobian = watch.jacobian_seconds;
    out.compression = watch.compression_seconds;
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    if (argc > 1 && std::strcmp(argv[1], "--all-threads") == 0) {
        Stage_Threads_Follow_Load = false;
        --argc;
        ++argv;
    }
    const int grid = argc > 1 ? std::atoi(argv[1]) : 30;
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string methods = argc > 3 ? argv[3] : "srtw";
    auto si = std::make_unique<System_Info_Record>();
    const std::string folder = Start_Inversion_Bench("large_model_bench", si.get(), 40000, 100000, 4000000);
    if (folder.empty())
        return 1;
    Outcome result[4];
    bool ran[4] = {};
    bool ok = true;
    for (char c : methods) {
        const Method method = c == 's' ? STANDARD : c == 'r' ? ROWS : c == 't' ? TRUNCATED : WAVELET;
        // Each method in a process of its own, so that its peak memory is
        // its own and not what an earlier run left to the allocator.
        int channel[2];
        std::fflush(stdout);
        if (pipe(channel) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const Outcome o = Run_Method(si.get(), folder, grid, iterations, method);
            std::fflush(stdout);
            const bool sent = write(channel[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
            _exit(sent ? 0 : 1);
        }
        close(channel[1]);
        Outcome o;
        const bool got = child > 0 && read(channel[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
        close(channel[0]);
        int wstatus = 0;
        if (child > 0)
            waitpid(child, &wstatus, 0);
        result[method] = got ? o : Outcome();
        ran[method] = true;
        ok = ok && got && result[method].completed;
    }
    std::printf("\nTargets\n");
    for (Method method : {ROWS, TRUNCATED, WAVELET})
        if (ran[STANDARD] && ran[method] && result[STANDARD].misfit > 0)
            std::printf("final misfit %-32s %7.3f %% against standard %7.3f %%: %+.1f %% (target within 10 %%)\n",
                        Method_Name[method], result[method].misfit, result[STANDARD].misfit,
                        100.0 * (result[method].misfit / result[STANDARD].misfit - 1.0));
    if (ran[WAVELET]) {
        std::printf("wavelet arrays %.1f %% of the full Jacobian's bytes (target at most 25 %%)\n",
                    100.0 * result[WAVELET].fraction);
        std::printf("compression %.2f s against Jacobian %.2f s: %.1f %% (target under 20 %%)\n",
                    result[WAVELET].compression, result[WAVELET].jacobian,
                    result[WAVELET].jacobian > 0 ? 100.0 * result[WAVELET].compression / result[WAVELET].jacobian
                                                 : 0.0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok ? 0 : 1;
}
