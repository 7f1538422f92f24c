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
// Third table: the complex (IP) forward model beside the resistivity model on
// the same mesh (10 x 10 and 20 x 20 grids, both methods): seconds of the
// assembly, the factorisation and the electrode solves, peak memory, the
// solver's memory forecast and factor entries beside the forecast of the
// memory check before a run, and the complex / real ratios.
//
// Each stage prints its threads, wall seconds and CPU use; each case its own
// peak memory.
//
// Usage: forward_bench [largest grid, default 30] [complex: the third table only]
//        forward_bench --only G     (the timing of the G x G grid alone)
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_complex.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "shell/binary_io.h"
#include "shell/thread_count.h"

namespace {

// One case of the timing table; the grid sizes in `only` (0: all).
void Timing_Table(int largest, int only)
{
    std::printf("Forward model of a data set over a half-space of 100 ohm m (%d threads)\n",
                omp_get_max_threads());
    std::printf("Each stage: threads (of the solve: of the factorisation), wall seconds and CPU use\n"
                "((user + system) / wall). Peak: the highest resident memory of the case.\n"
                "The mesh stage includes the reference solve of the discretisation correction,\n"
                "shown apart under corr s (first forward model of a mesh only).\n");
    std::printf("%-7s %-14s %-4s %7s %15s %7s | %-17s | %-17s | %-17s | %-17s | %8s %9s %9s %9s\n", "grid",
                "array", "mesh", "data", "nodes", "sources", "memchk " STAGE_HEADER, "mesh " STAGE_HEADER,
                "solve " STAGE_HEADER, "data " STAGE_HEADER, "corr s", "total s", "max err %", "peak MiB");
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
                std::printf("%-7s %-14s %-4s %7d %15s %7d | %-17s | %-17s | %-17s | %-17s | %8.2f %9.2f %9.2f %9.1f\n",
                            grid, pole ? "pole-dipole" : "dipole-dipole", fem ? "FE" : "FD",
                            f.survey->num_data, nodes, fd->source_count,
                            Stage_Text(st[0], sizeof st[0], all, memchk.wall, memchk.cpu),
                            Stage_Text(st[1], sizeof st[1], all, fd->stage_seconds[0], fd->stage_cpu_seconds[0]),
                            Stage_Text(st[2], sizeof st[2], Factorisation_Threads(n), fd->stage_seconds[1],
                                       fd->stage_cpu_seconds[1]),
                            Stage_Text(st[3], sizeof st[3], all, fd->stage_seconds[2], fd->stage_cpu_seconds[2]),
                            fd->correction_seconds, total, worst, Peak_Memory_KiB() / 1024.0);
                std::fflush(stdout);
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

// Starts a new peak of the resident memory (VmHWM) where the kernel allows
// it (writing 5 to /proc/self/clear_refs).
void Reset_Peak_Memory()
{
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f) {
        fputs("5", f);
        fclose(f);
    }
}

struct Stage_Seconds {
    double assembly = 0, factor = 0, solve = 0, peak_mib = 0, forecast_mib = 0, check_mib = 0;
    int64_t factor_entries = 0;
    int rc = 0;
};

// The stages of one real or complex solve of the mesh of a fixture that has
// run a forward model: assembly (two for the complex system), compaction,
// analysis and factorisation, the electrode loop.
Stage_Seconds Solve_Stages(Forward_Fixture* f, int cmplx)
{
    Stage_Seconds r;
    Forward_Model_Data* fd = f->model->forward_data;
    const Forward_Mesh* m = &fd->mesh;
    const int fem = fd->fem, nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    std::vector<float> re(static_cast<size_t>(fd->sigma_capacity)), im(re.size());
    std::vector<float> res = f->resistivity, ip(res.size(), 0.1f);
    Set_Mesh_Conductivity_cmplx(fd, static_cast<int64_t>(res.size()), res.data(), ip.data(),
                                re.data(), im.data());
    const std::string path_i = std::string(System_Info.Buffer_Folder) + "v_file_i.tmp";
    std::snprintf(fd->v_file_i_path, sizeof fd->v_file_i_path, "%s", path_i.c_str());
    Reset_Peak_Memory();
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    if (cmplx) {
        s.complex_matrix = 1;
        s.mtype = 6;
    }
    double t = omp_get_wtime();
    r.rc = Allocate_Sparse_Slots(&s, fem, nx, ny, nz);
    for (int part = 0; r.rc == 0 && part <= cmplx; ++part) {
        const float* sigma = cmplx ? (part == 0 ? re.data() : im.data()) : fd->sigma;
        int save = 0;
        s.entry_count = 0;
        r.rc = fem ? (fdiffem3dav1bnd_coo_ll_omp(&s, m->node_x, m->node_y, m->node_z,
                                                 fd->jacobfx_path, &save, nx, ny, nz, sigma, 0) == 3)
                   : fdiff3d_coo_ll_omp(&s, nx, ny, nz, m->xnode, m->ynode, m->znode, m->dxnode,
                                        m->dynode, m->dznode, sigma);
        if (cmplx)
            Move_Sparse_Slots_To_Complex(&s, part);
    }
    r.assembly = omp_get_wtime() - t;
    t = omp_get_wtime();
    if (r.rc == 0)
        r.rc = Compact_Sparse_Index(&s, System_Info.Buffer_Folder);
    if (r.rc == 0) {
        Free_Sparse_Slots(&s);
        r.rc = Read_Sparse_Index(&s);
    }
    if (r.rc == 0)
        r.rc = Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS);
    if (r.rc == 0) {
        r.forecast_mib = static_cast<double>(Sparse_Solver_Memory_Forecast(&s)) / 1024.0;
        Set_Sparse_Solver_Rhs_Count(&s, fd->source_count);
        r.rc = Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR);
        r.factor_entries = s.iparm[17];
    }
    r.factor = omp_get_wtime() - t;
    t = omp_get_wtime();
    if (r.rc == 0)
        r.rc = Electrode_Loop(&s, f->model.get(), fd, fem, 0, nullptr);
    r.solve = omp_get_wtime() - t;
    Release_Sparse_Solver(&s);
    r.peak_mib = Peak_Memory_KiB() / 1024.0;
    // The memory check before a run forecasts the same system from its
    // pattern alone.
    const double block = System_Info.Largest_Block_MiB;
    System_Info.Largest_Block_MiB = 1e9;
    Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f->model.get(), cmplx, 0,
                                                      nullptr, &r.check_mib);
    System_Info.Largest_Block_MiB = block;
    Delete_Buffer_File(fd->v_file_path);
    Delete_Buffer_File(fd->v_file_i_path);
    return r;
}

// The complex (IP) forward model beside the resistivity model on the same
// mesh: stage seconds, peak memory, the solver's memory forecast and factor
// size, and the complex / real ratios; then the whole drivers.
void Complex_Table(int largest)
{
    std::printf("\nComplex (IP) forward model beside the resistivity model, dipole-dipole data, "
                "K = 0.1 (%d threads)\n",
                omp_get_max_threads());
    std::printf("%-6s %-4s %-8s %8s %8s %8s %9s %10s %10s %12s %9s\n", "grid", "mesh", "model",
                "assem s", "factor s", "solve s", "peak MiB", "forecast", "check MiB",
                "factor nnz", "driver s");
    for (int g = 10; g <= largest && g <= 20; g += 10) {
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
            f.Set_Data(Line_Data(g, 0), 5);
            double t = omp_get_wtime();
            if (f.Run() != 0) {
                std::printf("%dx%d: forward model failed\n", g, g);
                continue;
            }
            const double real_driver = omp_get_wtime() - t;
            // The whole complex driver on the same data.
            std::vector<float> obs_ip(f.calc.size(), 0.1f), calc2(2 * f.calc.size()),
                misfit2(2 * f.calc.size()), errors2(2 * f.calc.size(), 1.0f);
            std::vector<char> ip_valid(f.calc.size(), 1);
            std::vector<float> model = f.resistivity;
            model.insert(model.end(), f.resistivity.size(), 0.1f);
            f.survey->ip_type = 1;
            f.survey->ip_value = obs_ip.data();
            f.survey->ip_valid = ip_valid.data();
            f.model->use_complex_model = 1;
            float res_rms = 0, ip_rms = 0;
            t = omp_get_wtime();
            const int rc = Forward_Model_And_Jacobian(
                &System_Info, f.survey.get(), f.model.get(), errors2.data(), nullptr,
                f.weights.data(), 0, "", 0, model.data(), calc2.data(), f.app_res.data(),
                f.survey->num_data, &f.rms, misfit2.data(), 0.05f, nullptr, obs_ip.data(),
                &res_rms, &ip_rms, f.valid.data(), f.kept.data(), nullptr);
            const double complex_driver = omp_get_wtime() - t;
            f.survey->ip_type = 0;
            if (rc != 0) {
                std::printf("%dx%d: complex forward model failed\n", g, g);
                continue;
            }
            const Stage_Seconds real = Solve_Stages(&f, 0);
            const Stage_Seconds cmplx = Solve_Stages(&f, 1);
            if (real.rc != 0 || cmplx.rc != 0) {
                std::printf("%dx%d: stages failed\n", g, g);
                continue;
            }
            char grid[32];
            std::snprintf(grid, sizeof grid, "%dx%d", g, g);
            const Stage_Seconds* rows[2] = {&real, &cmplx};
            for (int c = 0; c <= 1; ++c) {
                const Stage_Seconds& r = *rows[c];
                std::printf("%-6s %-4s %-8s %8.3f %8.3f %8.3f %9.1f %10.1f %10.1f %12lld %9.3f\n",
                            grid, fem ? "FE" : "FD", c ? "complex" : "real", r.assembly, r.factor,
                            r.solve, r.peak_mib, r.forecast_mib, r.check_mib,
                            static_cast<long long>(r.factor_entries),
                            c ? complex_driver : real_driver);
            }
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%-6s %-4s %-8s %8.2f %8.2f %8.2f %9.2f %10.2f %10.2f %12.2f %9.2f\n",
                        grid, fem ? "FE" : "FD", "ratio", ratio(cmplx.assembly, real.assembly),
                        ratio(cmplx.factor, real.factor), ratio(cmplx.solve, real.solve),
                        ratio(cmplx.peak_mib, real.peak_mib),
                        ratio(cmplx.forecast_mib, real.forecast_mib),
                        ratio(cmplx.check_mib, real.check_mib),
                        ratio(static_cast<double>(cmplx.factor_entries),
                              static_cast<double>(real.factor_entries)),
                        ratio(complex_driver, real_driver));
        }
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
    // "complex" as the second argument: the complex table alone.
    const bool complex_only = argc > 2 && std::strcmp(argv[2], "complex") == 0;
    if (!complex_only) {
        Timing_Table(largest, 0);
        Accuracy_Table();
    }
    Complex_Table(largest);
    return 0;
}
