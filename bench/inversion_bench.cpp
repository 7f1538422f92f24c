// Benchmark of a whole inversion run: the dipole-dipole survey of the forward
// benchmark (a = 1, n = 1 .. 6 along every x grid line of a 20 x 20 grid of
// electrodes one metre apart), data of a 10 ohm m block in a 100 ohm m
// half-space, inverted by the standard Gauss-Newton method. Prints the
// seconds of each iteration split into forward models, Jacobian, merge of the
// time series' Jacobians, normal equations (with the right-hand side; the
// conjugate gradients of the incomplete method are in the solution) and
// least-squares solution, the threads, wall seconds and CPU use ((user +
// system) / wall) of the iteration, and the peak resident memory of the run
// against the run's own forecast of it.
//
// With several series the same survey is a time-lapse data set whose block
// is 10, 20, 40 .. ohm m in series 1, 2, 3 ..; the one-series run of the
// same survey goes first, and the mean seconds of an iteration of both runs
// and their ratio close the listing.
//
// With ip 1 the one-series survey also carries the chargeability of a
// chargeable block (0.1 in 0.01) and is inverted by the sequential IP method
// after the resistivity run of the same survey: the IP iterations are listed
// with their stages (forward models of the IP model, IP Jacobian,
// right-hand side and normal equations, solution), and the mean seconds of
// an IP iteration and its ratio to a resistivity iteration close the listing.
//
// With ip 1 the same survey is then inverted a third time by the complex
// resistivity method, with IP data of the complex model (K 0.1 in the
// block, 0.01 elsewhere): each iteration's line is followed by the seconds of
// its IP step (forward models, IP normal equations and solution, also
// counted in the stage columns), and the mean seconds of an iteration and
// its ratio to a resistivity iteration close the listing, then the same in
// CPU seconds of the process (with one thread the figure to compare on a
// busy machine).
//
// With ip 1 and several series the time-lapse survey is inverted once more
// with IP data (the run takes the complex resistivity model for time-lapse
// IP data): the chargeability of a uniformly chargeable ground, 0.01 in
// series 1, 0.02 in series 2 ..; each iteration's line is followed by the
// seconds of its IP step, and the mean seconds of an iteration and its ratio
// to a time-lapse resistivity iteration close the listing.
//
// With icg 2 the compression argument chooses the data compression of the
// incomplete method: 0 the Jacobian rows in memory, 1 truncated rows
// ("Simple"), 2 wavelet-compressed rows ("Aggressive"; the compression is
// counted with the Jacobian). The kept elements and the cut-off close the run.
//
// --no-defer (anywhere): the Jacobian of every trial model is formed with its
// forward model (Defer_Trial_Jacobians 0, the flow before the Jacobians of
// trial models waited until the model was kept). --keep-results DIR
// (anywhere): each run's results file is copied into DIR as
// resistivity_S.inv, sequential_ip_S.inv or complex_S.inv (S the series).
//
// --source-mode N (anywhere) gives the forward models, those of the data
// among them, the electrode sources N (Forward_Model_Data::source_mode: 0
// the unit source with the ratio correction, 1 the singularity-free sources
// of a uniform reference, 2 the layered references, the runs' own).
//
// Usage: inversion_bench [--all-threads] [--source-mode N] [grid lines, default 20] [iterations, default 5]
//                        [series, default 1] [icg 0 or 2, default 0]
//                        [Hessian time blocks 0 or 1, default 1] [ip 0 or 1, default 0]
//                        [compression 0, 1 or 2, default 0]
//                        [L-curve 0 or 1, default 0: with 1 (and icg 2) each
//                         iteration also prints the seconds of its L-curve
//                         against those of its least-squares step and the
//                         factors it chose]
//                        [trials together 0 or 1, default 1: with 0 the
//                         L-curve's trial solves run one after the other]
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

#include "bench_common.h"
#include "datafile/datafile.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "lsq/lcurve.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/thread_count.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

std::string Data_File(int grid, int series, int ip)
{
    std::string body;
    int count = 0;
    char line[200];
    for (const Test_Datum& d : Line_Data(grid, 0)) {
        body += "4 " + Electrode_Text(d);
        for (int t = 0; t < series; ++t)
            body += " 100";
        for (int t = 0; ip && t < series; ++t)
            body += " 10";
        body += "\n";
        ++count;
    }
    snprintf(line, sizeof line, "Inversion benchmark\n%d,%d\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n0\n%d\n",
             grid, grid, count);
    std::string head = line;
    if (ip)
        head += "IP present\nChargeability\nmV/V\n0.12,1.0\n";
    if (series > 1) {
        snprintf(line, sizeof line,
                 "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n%d\n"
                 "Time unit\nDays\n",
                 series);
        head += line;
        for (int t = 2; t <= series; ++t) {
            snprintf(line, sizeof line, "Time series %d\n%d.00\n", t, t - 1);
            head += line;
        }
    }
    return head + body + "0\n0\n0\n0\n0\n";
}

Run_Timing last;
// Threads, wall seconds and CPU use since the last printed stage.
Stage_Clock iteration_clock;
char iteration_text[48];
double stage_cpu = 0;   // CPU seconds of the stage Iteration_Text closed last
const char* Iteration_Text()
{
    iteration_clock.Stop();
    stage_cpu = iteration_clock.cpu;
    return Next_Stage_Text(iteration_text, sizeof iteration_text, &iteration_clock);
}

double Total(const Run_Timing* t) { return t->forward + t->jacobian + t->merge + t->normal_equations + t->solve; }

// Seconds and count of the iterations printed by the run in progress; the
// CPU seconds of the process over the same iterations (on one thread a
// measure that other work on the machine changes less than the wall time).
double iteration_seconds = 0;
double iteration_cpu_seconds = 0;
int iterations_done = 0;
int iteration_models = 0, iteration_jacobians = 0;  // forward models and Jacobians of those iterations
double last_cpu_mean = 0;   // CPU seconds of an iteration of the last run
double ip_iteration_seconds = 0;
int ip_iterations_done = 0;
int lcurve_run = 0;   // the run chooses its damping by the L-curve
double lcurve_seconds = 0, lcurve_solve_seconds = 0;  // over the iterations that had a curve
int lcurve_count = 0;

// --keep-results DIR: each run's results file is copied there.
std::string kept_results;

// The wavelet-compressed Jacobian of the run in progress, as last seen.
int64_t kept_coefficients = 0;
float kept_cutoff = 0;

void Print_Stage(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* t, void* context)
{
    const auto* m = static_cast<const Inversion_Model*>(context);
    if (m && m->wavelet_compression && m->compressed_row_starts) {
        kept_coefficients = m->compressed_row_starts[lsq->run_data_count];
        kept_cutoff = m->compression_cutoff_run;
    }
    if (stage == STAGE_STARTING_MODEL) {
        std::printf("%-10s %9.2f %9.2f %9.2f %9.2f %9.2f %9s %10.3f %s\n", "start", t->forward, t->jacobian,
                    t->merge, t->normal_equations, t->solve, "", 100.0 * lsq->rmslog_res, Iteration_Text());
        last = *t;
    } else if (stage == STAGE_ITERATION_SAVED) {
        // The normal equations of iteration k are formed after its save, so
        // they are counted with iteration k + 1.
        const double total = Total(t) - Total(&last);
        std::printf("%-10d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %10.3f %s\n", iteration, t->forward - last.forward,
                    t->jacobian - last.jacobian, t->merge - last.merge, t->normal_equations - last.normal_equations,
                    t->solve - last.solve, total, 100.0 * lsq->rmslog_res, Iteration_Text());
        iteration_seconds += total;
        iteration_cpu_seconds += stage_cpu;
        ++iterations_done;
        iteration_models += t->forward_models - last.forward_models;
        iteration_jacobians += t->jacobians - last.jacobians;
        std::printf("%-10s forward models %d (%d with Jacobian)", "", t->forward_models - last.forward_models,
                    t->jacobians - last.jacobians);
        if (t->ip_step_models > last.ip_step_models)
            std::printf(", of them in the IP step %d (%d)", t->ip_step_models - last.ip_step_models,
                        t->ip_step_jacobians - last.ip_step_jacobians);
        std::printf("\n");
        if (t->ip_refine > last.ip_refine)
            std::printf("%-10s IP step %.2f s, IP misfit %.3f %%\n", "", t->ip_refine - last.ip_refine,
                        100.0 * lsq->rms_ip);
        // The curve runs after the save, so it is counted with the next.
        if (lcurve_run && iteration > 1) {
            std::printf("%-10s L-curve %.2f s against the least-squares step %.2f s: ratio %.1f; "
                        "chosen damping %.5f, cross-time factor %.5f\n", "",
                        t->lcurve - last.lcurve, t->solve - last.solve,
                        t->solve > last.solve ? (t->lcurve - last.lcurve) / (t->solve - last.solve) : 0.0,
                        m ? m->lcurve_damping : 0.0f, m ? m->run_cross_time_damping : 0.0f);
            lcurve_seconds += t->lcurve - last.lcurve;
            lcurve_solve_seconds += t->solve - last.solve;
            ++lcurve_count;
        }
        last = *t;
    } else if (stage == STAGE_IP_ITERATION_SAVED) {
        const double total = Total(t) - Total(&last);
        char label[16];
        snprintf(label, sizeof label, "IP %d", iteration);
        std::printf("%-10s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %10.3f %s\n", label, t->forward - last.forward,
                    t->jacobian - last.jacobian, t->merge - last.merge, t->normal_equations - last.normal_equations,
                    t->solve - last.solve, total, 100.0 * lsq->rms_ip, Iteration_Text());
        ip_iteration_seconds += total;
        ++ip_iterations_done;
        last = *t;
    }
}

// One run of the survey with the given number of series: the mean seconds of
// an iteration, or -1 when the run did not complete.
double Run_Survey(System_Info_Record* si, const std::string& folder, int grid, int iterations, int series, int icg,
                  int time_blocks, int ip, int compression)
{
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
        return -1;
    }
    const std::string data_path = folder + "/bench.dat";
    std::ofstream(data_path) << Data_File(grid, series, ip);
    int y = 0;
    if (Read_Data_File(nullptr, si, model.get(), survey.get(), &y, data_path.c_str(), 1) != 1) {
        std::fprintf(stderr, "data file not read\n");
        return -1;
    }
    snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", data_path.c_str());
    Set_Inversion_Settings_From_Data(si, survey.get(), model.get(), &y, nullptr);
    model->icg = icg;
    model->time_block_hessian = time_blocks;
    model->data_compression = model->data_compression_choice = icg == 2 && compression > 0 ? 1 : 0;
    model->compression_type = compression == 2 ? 1 : 0;
    model->max_iterations = iterations;
    model->use_lcurve = lcurve_run;

    // Data of a block a quarter of the grid wide under its middle, two layers deep.
    Survey_Data* s = survey.get();
    Inversion_Model* m = model.get();
    const int nx = s->ngridx - 1, ny = s->ngridy - 1;
    m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                          static_cast<float>(s->grid_extent));
    const int n = s->num_data;
    double log_sum = 0;
    for (int t = 0; t < series; ++t) {
        std::vector<float> truth(static_cast<size_t>(m->nmodel_blocks), 100.0f);
        for (int c = 0; c < m->nmodel_blocks; ++c) {
            const int layer = c / (nx * ny), ix = c % nx, iy = (c % (nx * ny)) / nx;
            if (layer <= 1 && std::abs(2 * ix - nx) <= nx / 4 && std::abs(2 * iy - ny) <= ny / 4)
                truth[static_cast<size_t>(c)] = 10.0f * static_cast<float>(1 << t);
        }
        std::vector<float> calc(n), misfit(n), ones(n, 1.0f);
        float rms = 0;
        const Forward_Model_Request request =
            Plain_Forward_Request(truth.data(), s->app_res, n, calc.data(),
                                  misfit.data(), &rms, ones.data(), ones.data());
        if (Forward_Model_Resistivity(si, s, m, &request) != 0) {
            std::fprintf(stderr, "forward model of the block failed\n");
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            s->app_res[static_cast<int64_t>(t) * n + i] = calc[i];
            log_sum += std::log(calc[i]);
        }
    }
    if (ip == 3) {
        // Time-lapse IP: a uniformly chargeable ground, K 0.01 (t + 1) in
        // series t (the apparent IP of every datum is K).
        int valid = 0;
        for (int t = 0; t < series; ++t)
            for (int i = 0; i < n; ++i) {
                const int64_t k = static_cast<int64_t>(t) * n + i;
                s->ip_value[k] = 0.01f * static_cast<float>(t + 1);
                s->ip_valid[k] = 1;
                valid += t == 0 ? 1 : 0;
            }
        s->num_ip_valid = valid;
        m->use_complex_model = 1;
    } else if (ip == 2) {
        // The complex model: K 0.1 in the block, 0.01 elsewhere.
        std::vector<float> values(2 * static_cast<size_t>(m->nmodel_blocks), 100.0f);
        for (int c = 0; c < m->nmodel_blocks; ++c) {
            const int layer = c / (nx * ny), ix = c % nx, iy = (c % (nx * ny)) / nx;
            const bool block = layer <= 1 && std::abs(2 * ix - nx) <= nx / 4 && std::abs(2 * iy - ny) <= ny / 4;
            if (block)
                values[static_cast<size_t>(c)] = 10.0f;
            values[static_cast<size_t>(m->nmodel_blocks + c)] = block ? 0.1f : 0.01f;
        }
        m->use_complex_model = 1;
        for (int i = 0; i < n; ++i)
            s->data_kept[i] = 1;  // every datum takes part, as in a run
        std::vector<float> calc(2 * n), misfit(2 * n), ones(2 * n, 1.0f);
        float rms = 0, res_rms = 0, ip_rms = 0;
        Forward_Model_Request request =
            Plain_Forward_Request(values.data(), s->app_res, n, calc.data(),
                                  misfit.data(), &rms, ones.data(), ones.data());
        request.obs_ip = s->ip_value;
        request.res_rms = &res_rms;
        request.ip_rms = &ip_rms;
        request.series_present = s->data_valid;
        if (Forward_Model_And_Jacobian(si, s, m, &request) != 0) {
            std::fprintf(stderr, "complex forward model of the chargeable block failed\n");
            return -1;
        }
        int valid = 0;
        log_sum = 0;
        for (int i = 0; i < n; ++i) {
            s->app_res[i] = calc[static_cast<size_t>(i)];
            log_sum += std::log(calc[static_cast<size_t>(i)]);
            s->ip_value[i] = calc[static_cast<size_t>(n + i)];
            s->ip_valid[i] = std::fabs(s->ip_value[i]) < s->ip_cutoff ? 1 : 0;
            valid += s->ip_valid[i];
        }
        s->num_ip_valid = valid;
    } else if (ip) {
        // Chargeability 0.1 in the block, 0.01 elsewhere: 1 - F(rho) / F(rho / (1 - K)).
        std::vector<float> rho(static_cast<size_t>(m->nmodel_blocks), 100.0f), rho_ip(rho.size());
        for (int c = 0; c < m->nmodel_blocks; ++c) {
            const int layer = c / (nx * ny), ix = c % nx, iy = (c % (nx * ny)) / nx;
            const bool block = layer <= 1 && std::abs(2 * ix - nx) <= nx / 4 && std::abs(2 * iy - ny) <= ny / 4;
            if (block)
                rho[static_cast<size_t>(c)] = 10.0f;
            rho_ip[static_cast<size_t>(c)] = rho[static_cast<size_t>(c)] / (block ? 0.9f : 0.99f);
        }
        std::vector<float> calc(n), misfit(n), ones(n, 1.0f);
        float rms = 0;
        const Forward_Model_Request request =
            Plain_Forward_Request(rho_ip.data(), s->app_res, n, calc.data(),
                                  misfit.data(), &rms, ones.data(), ones.data());
        if (Forward_Model_Resistivity(si, s, m, &request) != 0) {
            std::fprintf(stderr, "forward model of the chargeable block failed\n");
            return -1;
        }
        int valid = 0;
        for (int i = 0; i < n; ++i) {
            s->ip_value[i] = 1.0f - s->app_res[i] / calc[i];
            s->ip_valid[i] = std::fabs(s->ip_value[i]) < s->ip_cutoff ? 1 : 0;
            valid += s->ip_valid[i];
        }
        s->num_ip_valid = valid;
        m->use_complex_model = 0;
        m->ip_method = 1;
    }
    Release_Forward_Model_Data(m);
    s->data_scale = std::exp(log_sum / (static_cast<double>(n) * series));

    std::printf("\nInversion of %d series of %d dipole-dipole data on a %d x %d grid, %d model cells, icg %d%s, "
                "%d threads, source mode %d\n",
                series, n, grid, grid, m->nmodel_blocks, icg,
                series > 1 && icg == 0 ? (time_blocks ? " with Hessian time blocks" : " whole Hessian") : "",
                omp_get_max_threads(), Default_Source_Mode);
    std::printf("Seconds of each stage; thr, wall s, cpu: threads, wall seconds and CPU use ((user + system) / wall)\n"
                "of the iteration.\n");
    std::printf("%-10s %9s %9s %9s %9s %9s %9s %10s %s\n", "iteration", "forward", "jacobian", "merge", "normal eq",
                "solve", "total", "misfit %", STAGE_HEADER);
    Start_Case_Peak_Memory();
    iteration_clock.Restart();
    iteration_seconds = 0;
    iteration_cpu_seconds = 0;
    iterations_done = 0;
    iteration_models = iteration_jacobians = 0;
    ip_iteration_seconds = 0;
    ip_iterations_done = 0;
    Set_Run_Stage_Observer(Print_Stage, m);
    const int outcome = Invert_Data_Set(si, &Graphics_Settings, m, s, data_path.c_str(), 1,
                                        (folder + "/bench.inv").c_str(), nullptr);
    Set_Run_Stage_Observer(nullptr, nullptr);
    if (!kept_results.empty()) {
        const char* kind = ip == 2 ? "complex" : (ip == 1 ? "sequential_ip" : "resistivity");
        std::error_code ignored;
        std::filesystem::copy_file(folder + "/bench.inv",
                                   kept_results + "/" + kind + "_" + std::to_string(series) + ".inv",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::printf("outcome %d, mesh %d x %d x %d, peak memory %.1f MiB, forecast %.1f MiB (peak / forecast %.2f)\n",
                outcome, m->lx, m->ly, m->lz, Peak_Memory_MiB(), m->run_memory_forecast_mib,
                m->run_memory_forecast_mib > 0 ? Peak_Memory_MiB() / m->run_memory_forecast_mib : 0.0);
    if (iterations_done > 0)
        std::printf("forward models per iteration %.2f, with Jacobian %.2f\n",
                    static_cast<double>(iteration_models) / iterations_done,
                    static_cast<double>(iteration_jacobians) / iterations_done);
    if (lcurve_run && lcurve_count > 0) {
        const double ratio = lcurve_solve_seconds > 0 ? lcurve_seconds / lcurve_solve_seconds : 0.0;
        std::printf("L-curve %.2f s per iteration, least-squares step %.2f s: ratio %.1f (target at most 30: %s)\n",
                    lcurve_seconds / lcurve_count, lcurve_solve_seconds / lcurve_count, ratio,
                    ratio <= 30.0 ? "met" : "NOT met");
    }
    lcurve_seconds = lcurve_solve_seconds = 0;
    lcurve_count = 0;
    if (compression == 1)
        std::printf("truncation limit of the last solution %.4f, Jacobian %lld elements\n", m->truncation_limit_used,
                    static_cast<long long>(n) * m->nparams);
    if (compression == 2)
        std::printf("wavelet cut-off %.4f, kept %lld of %lld Jacobian elements (%.1f %% of its bytes)\n",
                    kept_cutoff, static_cast<long long>(kept_coefficients), static_cast<long long>(n) * m->nparams,
                    100.0 * 6.0 * static_cast<double>(kept_coefficients) / (4.0 * static_cast<double>(n) * m->nparams));
    Free_Model_Arrays(m);
    Release_Survey_Data_Record(s);
    if (outcome != RUN_COMPLETED || iterations_done < 1)
        return -1;
    last_cpu_mean = iteration_cpu_seconds / iterations_done;
    return iteration_seconds / iterations_done;
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    // --all-threads (anywhere): every stage on the program's threads
    // whatever the load of the machine; --source-mode N (anywhere): the
    // electrode sources; the other arguments keep their places.
    std::vector<char*> kept_args;
    for (int a = 0; a < argc; ++a) {
        if (a > 0 && std::strcmp(argv[a], "--all-threads") == 0) {
            Stage_Threads_Follow_Load = false;
        } else if (a > 0 && std::strcmp(argv[a], "--no-defer") == 0) {
            Defer_Trial_Jacobians = 0;
        } else if (a > 0 && std::strcmp(argv[a], "--keep-results") == 0) {
            if (a + 1 >= argc)
                return 1;
            kept_results = argv[++a];
        } else if (a > 0 && std::strcmp(argv[a], "--source-mode") == 0) {
            if (a + 1 >= argc || Bench_Source_Mode(argv[a + 1]) != 0)
                return 1;
            ++a;
        } else {
            kept_args.push_back(argv[a]);
        }
    }
    argc = static_cast<int>(kept_args.size());
    argv = kept_args.data();
    const int grid = argc > 1 ? std::atoi(argv[1]) : 20;
    const int iterations = argc > 2 ? std::atoi(argv[2]) : 5;
    const int series = argc > 3 ? std::atoi(argv[3]) : 1;
    const int icg = argc > 4 ? std::atoi(argv[4]) : 0;
    const int time_blocks = argc > 5 ? std::atoi(argv[5]) : 1;
    const int ip = argc > 6 ? std::atoi(argv[6]) : 0;
    const int compression = argc > 7 ? std::atoi(argv[7]) : 0;
    lcurve_run = argc > 8 ? std::atoi(argv[8]) : 0;
    L_Curve_Trials_Together = argc > 9 ? std::atoi(argv[9]) != 0 : true;
    auto si = std::make_unique<System_Info_Record>();
    const std::string folder = Start_Inversion_Bench("inversion_bench", si.get(), 20000, 50000, 2000000);
    if (folder.empty())
        return 1;
    const double one = Run_Survey(si.get(), folder, grid, iterations, 1, icg, time_blocks, 0, compression);
    const double one_cpu = last_cpu_mean;
    if (ip) {
        if (Run_Survey(si.get(), folder, grid, iterations, 1, icg, time_blocks, 1, compression) < 0 || ip_iterations_done < 1)
            return 1;
        const double ip_mean = ip_iteration_seconds / ip_iterations_done;
        std::printf("\nmean seconds of an iteration: resistivity %.2f, sequential IP %.2f, ratio %.2f\n", one, ip_mean,
                    one > 0 ? ip_mean / one : 0.0);
        const double complex_mean = Run_Survey(si.get(), folder, grid, iterations, 1, icg, time_blocks, 2, compression);
        if (complex_mean < 0)
            return 1;
        std::printf("\nmean seconds of an iteration: resistivity %.2f, complex resistivity and IP %.2f, ratio %.2f\n",
                    one, complex_mean, one > 0 ? complex_mean / one : 0.0);
        std::printf("mean CPU seconds of an iteration: resistivity %.2f, complex resistivity and IP %.2f, "
                    "ratio %.2f\n",
                    one_cpu, last_cpu_mean, one_cpu > 0 ? last_cpu_mean / one_cpu : 0.0);
    }
    double several = -1;
    if (series > 1) {
        several = Run_Survey(si.get(), folder, grid, iterations, series, icg, time_blocks, 0, compression);
        if (one > 0 && several > 0)
            std::printf("\nmean seconds of an iteration: one series %.2f, %d series %.2f, ratio %.2f\n", one, series,
                        several, several / one);
        if (ip) {
            const double several_ip = Run_Survey(si.get(), folder, grid, iterations, series, icg, time_blocks, 3,
                                                 compression);
            if (several_ip < 0)
                return 1;
            std::printf("\nmean seconds of an iteration: %d series %.2f, %d series with IP (complex model) %.2f, "
                        "ratio %.2f\n",
                        series, several, series, several_ip, several > 0 ? several_ip / several : 0.0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return one > 0 && (series < 2 || several > 0) ? 0 : 1;
}
