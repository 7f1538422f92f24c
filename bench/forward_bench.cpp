// Benchmark of the resistivity forward model of whole data sets.
//
// First table: dipole-dipole and pole-dipole data on square electrode grids of
// 10 x 10, 20 x 20 and 30 x 30 electrodes over a half-space, by finite
// differences and finite elements: mesh size, seconds of each stage (memory
// check; mesh and conductivities; assembly, factorisation and electrode
// solves; calculated data and checks), the seconds of the homogeneous
// reference solve of the discretisation correction (first forward model of a
// mesh only; the correction column) and the peak resident memory.
// Second table: the accuracy tables: apparent resistivity error against the
// half-space value by array (pole-dipole data with a far current electrode on
// the mesh among them), separations 1 to 6, method and mesh intervals per
// unit electrode spacing, as calculated (corrected) and, for 2 intervals, of
// the mesh potential alone (uncorrected); then over two layers against their
// image series and over buried boxes against a finer mesh, for the runs'
// model and the singularity-free sources.
//
// Third table: the complex (IP) forward model beside the resistivity model on
// the same mesh (10 x 10 and 20 x 20 grids, both methods): threads, seconds
// and CPU use of the assembly, the factorisation and the electrode solves
// (and of the whole drivers), the peak memory of the solves, the
// solver's memory forecast and factor entries beside the forecast of the
// memory check before a run, and the complex / real ratios.
//
// Each stage prints its threads, wall seconds and CPU use; each case its own
// peak memory.
//
// Usage: forward_bench [largest grid, default 30] [complex: the third table only]
//        forward_bench --only G     (the timing of the G x G grid alone)
//        forward_bench --only G fd-dd  (its dipole-dipole finite-difference case)
//        forward_bench --accuracy   (the accuracy tables alone, with the tank, water and long-electrode tables)
//        forward_bench --boxes      (the box table alone)
//        forward_bench --box-case SCALE NODES T V FE MODE BOX [TOP]
//                                   (one box case on a scaled mesh, every datum; see Box_Run)
//        forward_bench --ip         (the complex model over two chargeable layers alone)
//        forward_bench --layered [nodes [vertical mesh size]]
//                                   (the two-layer table of the runs' model alone)
//        forward_bench --tank       (the tank and water tables alone)
//                                   (FORWARD_BENCH_MODES picks the sources of the
//                                   tank, water and long-electrode tables too)
//        forward_bench --water [nodes [vertical mesh size]]
//                                   (the water table alone, on that mesh)
//        forward_bench --long       (the long-electrode table alone)
//        forward_bench --refine [mesh] (local refinement measured, see Refine_Table)
//        forward_bench --refine-cost MESH GRID FE MODE (one cost case of it)
//        forward_bench --sources    (unit and singularity-free sources compared)
//        forward_bench --memory-check GRID FE REPS (the memory check alone, REPS times)
//        forward_bench --first-cost GRID FE MODE KIND (one first forward model's cost;
//                      KIND 0 uniform, 1 two layers, 2 every column different)
//        forward_bench --jacobian-cost GRID FE MODE KIND (the same with the Jacobian)
//        forward_bench --ip-cost GRID FE MODE KIND JACOBIAN LINEAR (a complex model's
//                      cost in source mode MODE, or with LINEAR 1 that of two
//                      resistivity models at rho exp(+-K) in that mode)
//        FORWARD_BENCH_MODES=012 picks the sources of the layered and box tables,
//        FORWARD_BENCH_REF_MODE the source of the boxes' fine-mesh reference
//        forward_bench --all-threads ...  (any of the above, every stage on the
//                                          program's threads whatever the load)
//        forward_bench --flat       (the bare mesh potential as the layers thin)
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_common.h"
#include "complex_fixture.h"
#include "rod_survey.h"
#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_complex.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "shell/binary_io.h"
#include "shell/thread_count.h"

namespace {

// One case of the timing table; the grid sizes in `only` (0: all); with
// first_only the dipole-dipole finite-difference case alone.
void Timing_Table(int largest, int only, bool first_only = false)
{
    std::printf("Forward model of a data set over a half-space of 100 ohm m (%d threads, source mode %d)\n",
                omp_get_max_threads(), Default_Source_Mode);
    std::printf("Each stage: threads (of the solve: of the factorisation), wall seconds and CPU use\n"
                "((user + system) / wall). Peak: the highest resident memory of the case.\n"
                "In source mode 0 the mesh stage includes the reference solve of the discretisation\n"
                "correction, shown apart under corr s (first forward model of a mesh only; a uniform\n"
                "model is its own reference, so its corr s is the making of the factors alone).\n");
    std::printf("%-7s %-14s %-4s %7s %15s %7s | %-17s | %-17s | %-17s | %-17s | %8s %9s %9s %9s\n", "grid",
                "array", "mesh", "data", "nodes", "sources", "memchk " STAGE_HEADER, "mesh " STAGE_HEADER,
                "solve " STAGE_HEADER, "data " STAGE_HEADER, "corr s", "total s", "max err %", "peak MiB");
    for (int g = 10; g <= largest; g += 10) {
        if (only > 0 && g != only)
            continue;
        for (int pole = 0; pole <= (first_only ? 0 : 1); ++pole) {
            for (int fem = 0; fem <= (first_only ? 0 : 1); ++fem) {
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
                            Stage_Text(st[2], sizeof st[2], Sparse_Factorisation_Threads(n, 0), fd->stage_seconds[1],
                                       fd->stage_cpu_seconds[1]),
                            Stage_Text(st[3], sizeof st[3], all, fd->stage_seconds[2], fd->stage_cpu_seconds[2]),
                            fd->correction_seconds, total, worst, Peak_Memory_MiB());
                std::fflush(stdout);
            }
        }
    }
}

// The far current electrode of pole-dipole data 3 spacings behind the line,
// on the mesh, and the mesh edges widened for it.
void Set_Far_Current_Electrode(Forward_Fixture* f, double x, double y)
{
    Survey_Data* s = f->survey.get();
    Inversion_Model* m = f->model.get();
    s->num_remote = 1;
    s->exact_geofac = 1;
    s->c2_remote_x = x;
    s->c2_remote_y = y;
    s->p2_remote = 0;
    s->p2_remote_x = s->p2_remote_y = 999999.0;
    s->array_subtype = 0;
    Set_Mesh_Edge_Counts(s, m);
    m->lz = Calculate_Vertical_Mesh_Nodes(m, 1, 0.0f, 0, static_cast<float>(s->grid_extent));
    f->Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
}

void Accuracy_Table()
{
    constexpr int SEPARATIONS = 6;
    std::printf("\nAccuracy over a half-space of 100 ohm m: error %% of the apparent resistivity\n"
                "(2 uncorr.: the mesh potential of 2 nodes alone, before the discretisation correction of the\n"
                "unit source; nan for the layered sources, which make none)\n");
    std::printf("%-15s %4s %6s %8s %8s %8s %12s\n", "array", "sep", "method", "2 nodes", "3 nodes",
                "4 nodes", "2 uncorr.");
    struct Array {
        const char* name;
        int type;
    };
    // Type 0: equatorial; 9: general (a gradient-like arrangement); 16:
    // pole-dipole with the far current electrode on the mesh.
    const Array arrays[] = {{"pole-pole", 4}, {"pole-dipole", 6}, {"dipole-dipole", 5},
                            {"Wenner", 1},    {"Schlumberger", 7}, {"equatorial", 0},
                            {"general", 9},   {"pole-dip. far", 16}};
    const double far_x = 0.0, far_y = -3.0;
    // Data along the line y = 4 of a 20 x 8 grid (the equatorial dipoles
    // across it).
    auto datum = [](int type, int s) -> Test_Datum {
        switch (type) {
        case 4: return {{4, 4}, {0, 0}, {4 + s, 4}, {0, 0}, 2};
        case 6: case 16: return {{3, 4}, {0, 0}, {3 + s, 4}, {4 + s, 4}, 3};
        case 5: return {{3, 4}, {2, 4}, {3 + s, 4}, {4 + s, 4}, 4};
        case 1: return {{1, 4}, {1 + 3 * s, 4}, {1 + s, 4}, {1 + 2 * s, 4}, 4};
        case 0: return {{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4};
        case 9: return {{1, 3}, {18, 5}, {2 + s, 4}, {3 + s, 5}, 4};
        default: return {{9 - s, 4}, {10 + s, 4}, {9, 4}, {10, 4}, 4};
        }
    };
    for (const Array& a : arrays) {
        std::vector<Test_Datum> data;
        for (int s = 1; s <= SEPARATIONS; ++s)
            data.push_back(datum(a.type, s));
        double err[2][3][SEPARATIONS] = {}, raw[2][SEPARATIONS] = {};
        for (int fem = 0; fem <= 1; ++fem)
            for (int n = 2; n <= 4; ++n) {
                Forward_Fixture f(20, 8, Layer_Depths(0.5f, 1.15f, 7), n, fem);
                const int type = a.type == 0 || a.type == 9 ? 11 : a.type == 16 ? 6 : a.type;
                f.Set_Data(data, type);
                if (a.type == 16)
                    Set_Far_Current_Electrode(&f, far_x, far_y);
                if (f.Run() != 0)
                    continue;
                const float* c = f.model->forward_data->datum_correction;
                for (int s = 0; s < SEPARATIONS; ++s) {
                    // The geometric factor of the data leaves the far
                    // electrode out: the true value is 100 times the ratio of
                    // the two point-source sums.
                    double truth = 100.0;
                    if (a.type == 16) {
                        const Test_Datum& d = data[static_cast<size_t>(s)];
                        auto inv = [](double x0, double y0, double x1, double y1) {
                            return 1.0 / std::hypot(x0 - x1, y0 - y1);
                        };
                        const double ideal = inv(d.c1[0], d.c1[1], d.p1[0], d.p1[1]) -
                                             inv(d.c1[0], d.c1[1], d.p2[0], d.p2[1]);
                        const double exact = ideal - inv(far_x, far_y, d.p1[0], d.p1[1]) +
                                             inv(far_x, far_y, d.p2[0], d.p2[1]);
                        truth = 100.0 * exact / ideal;
                    }
                    err[fem][n - 2][s] = (f.calc[s] - truth) / truth * 100.0;
                    // The layered sources make no correction: no bare value.
                    if (n == 2)
                        raw[fem][s] = c ? (f.calc[s] / c[s] - truth) / truth * 100.0 : NAN;
                }
            }
        for (int s = 0; s < SEPARATIONS; ++s)
            for (int fem = 0; fem <= 1; ++fem)
                std::printf("%-15s %4d %6s %+8.2f %+8.2f %+8.2f %+12.2f\n", a.name, s + 1,
                            fem ? "FE" : "FD", err[fem][0][s], err[fem][1][s], err[fem][2][s],
                            raw[fem][s]);
    }
}

// Accuracy of the bare mesh potential over a half-space of 100 ohm m as the
// model layers thin (the cells flatten): pole-pole and equatorial data, 2 and
// 4 nodes per spacing, the first layer t thick and growing by 1.15, as many
// layers as reach the depth of the 0.5 m mesh (so the mesh depth stays).
void Flat_Cell_Table()
{
    constexpr int SEPARATIONS = 6;
    std::printf("\nBare mesh potential over a half-space as the layers thin: error %% of the apparent "
                "resistivity\n(before the discretisation correction; layers from t, growing by 1.15)\n");
    std::printf("%-11s %5s %6s %6s %8s %8s %8s %8s %8s %8s\n", "array", "nodes", "t", "method", "sep 1",
                "sep 2", "sep 3", "sep 4", "sep 5", "sep 6");
    auto datum = [](int type, int s) -> Test_Datum {
        if (type == 4)
            return {{4, 4}, {0, 0}, {4 + s, 4}, {0, 0}, 2};
        return {{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4};
    };
    const std::vector<float> deepest = Layer_Depths(0.5f, 1.15f, 7);
    for (int type : {4, 0})
        for (int n : {2, 4})
            for (float t : {0.5f, 0.25f, 0.125f}) {
                int count = 1;
                while (Layer_Depths(t, 1.15f, count).back() < deepest.back() - 1e-3f)
                    ++count;
                std::vector<Test_Datum> data;
                for (int s = 1; s <= SEPARATIONS; ++s)
                    data.push_back(datum(type, s));
                for (int fem = 0; fem <= 1; ++fem) {
                    Forward_Fixture f(20, 8, Layer_Depths(t, 1.15f, count), n, fem);
                    f.Set_Data(data, type == 0 ? 11 : type);
                    // The bare mesh potential is the unit source's, before its
                    // discretisation correction.
                    Get_Forward_Model_Data(f.model.get())->source_mode = 0;
                    if (f.Run() != 0) {
                        std::printf("forward model failed\n");
                        continue;
                    }
                    const float* c = f.model->forward_data->datum_correction;
                    std::printf("%-11s %5d %6.3f %6s", type == 4 ? "pole-pole" : "equatorial", n,
                                static_cast<double>(t), fem ? "FE" : "FD");
                    for (int s = 0; s < SEPARATIONS; ++s)
                        std::printf(" %+8.2f", (f.calc[s] / c[s] - 100.0) / 100.0 * 100.0);
                    std::printf("\n");
                    std::fflush(stdout);
                }
            }
}

struct Stage_Seconds {
    Stage_Clock assembly, factor, solve;
    double peak_mib = 0, forecast_mib = 0, check_mib = 0;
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
    Start_Case_Peak_Memory();
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    if (cmplx) {
        s.complex_matrix = 1;
        s.mtype = 6;
    }
    r.assembly.Restart();
    r.assembly.threads = fem ? Assembly_Threads(std::max(nx, ny) - 1, static_cast<int64_t>(std::min(nx, ny)) * nz)
                             : Assembly_Threads(ny, static_cast<int64_t>(nx) * nz);
    r.rc = Allocate_Sparse_Slots(&s, fem, nx, ny, nz);
    for (int part = 0; r.rc == 0 && part <= cmplx; ++part) {
        const float* sigma = cmplx ? (part == 0 ? re.data() : im.data()) : fd->sigma;
        int save = 0;
        s.entry_count = 0;
        const FE_Assembly_Mesh fe_mesh = FE_Assembly_Mesh_Of(m, sigma);
        const FD_Stencil_Mesh fd_mesh = FD_Stencil_Mesh_Of(m, sigma);
        r.rc = fem ? (fdiffem3dav1bnd_coo_ll_omp(&s, &fe_mesh, fd->jacobfx_path, &save, 0) == 3)
                   : fdiff3d_coo_ll_omp(&s, &fd_mesh);
        if (cmplx)
            Move_Sparse_Slots_To_Complex(&s, part);
    }
    r.assembly.Stop();
    // Compaction, analysis (one thread) and factorisation.
    r.factor.Restart();
    r.factor.threads = Sparse_Factorisation_Threads(static_cast<int64_t>(nx) * ny * nz, cmplx ? 1 : 0);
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
    r.factor.Stop();
    r.solve.Restart();
    if (r.rc == 0)
        r.rc = Electrode_Loop(&s, f->model.get(), fd, fem, 0, nullptr);
    r.solve.Stop();
    Release_Sparse_Solver(&s);
    r.peak_mib = Peak_Memory_MiB();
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
    std::printf("Each stage: threads (of the factor stage: of the factorisation), wall seconds and CPU use\n"
                "((user + system) / wall). Peak: the highest resident memory of the stages' case.\n");
    std::printf("%-6s %-4s %-8s | %-18s | %-18s | %-18s | %9s %10s %10s %12s | %-18s\n", "grid", "mesh", "model",
                "assem " STAGE_HEADER, "factor " STAGE_HEADER, "solve " STAGE_HEADER, "peak MiB", "forecast",
                "check MiB", "factor nnz", "driver " STAGE_HEADER);
    for (int g = 10; g <= largest && g <= 20; g += 10) {
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture f(g, g, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
            f.Set_Data(Line_Data(g, 0), 5);
            Stage_Clock real_driver;
            if (f.Run() != 0) {
                std::printf("%dx%d: forward model failed\n", g, g);
                continue;
            }
            real_driver.Stop();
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
            Stage_Clock complex_driver;
            Forward_Model_Request request = f.Request();
            request.model_res = model.data();
            request.calc = calc2.data();
            request.data_errors = errors2.data();
            request.misfit = misfit2.data();
            request.obs_ip = obs_ip.data();
            request.res_rms = &res_rms;
            request.ip_rms = &ip_rms;
            request.series_present = f.valid.data();
            const int rc = Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request);
            complex_driver.Stop();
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
                char st[4][48];
                std::printf("%-6s %-4s %-8s | %-18s | %-18s | %-18s | %9.1f %10.1f %10.1f %12lld | %-18s\n", grid,
                            fem ? "FE" : "FD", c ? "complex" : "real", Stage_Text(st[0], sizeof st[0], &r.assembly),
                            Stage_Text(st[1], sizeof st[1], &r.factor), Stage_Text(st[2], sizeof st[2], &r.solve),
                            r.peak_mib, r.forecast_mib, r.check_mib, static_cast<long long>(r.factor_entries),
                            Stage_Text(st[3], sizeof st[3], c ? &complex_driver : &real_driver));
            }
            // The ratios of the wall seconds (and of the memory figures).
            auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%-6s %-4s %-8s | %10.2f %7s | %10.2f %7s | %10.2f %7s | %9.2f %10.2f %10.2f %12.2f | %10.2f\n",
                        grid, fem ? "FE" : "FD", "ratio", ratio(cmplx.assembly.wall, real.assembly.wall), "",
                        ratio(cmplx.factor.wall, real.factor.wall), "", ratio(cmplx.solve.wall, real.solve.wall), "",
                        ratio(cmplx.peak_mib, real.peak_mib), ratio(cmplx.forecast_mib, real.forecast_mib),
                        ratio(cmplx.check_mib, real.check_mib),
                        ratio(static_cast<double>(cmplx.factor_entries), static_cast<double>(real.factor_entries)),
                        ratio(complex_driver.wall, real_driver.wall));
        }
    }
}


// The electrode sources the tables compare: 0 the unit source with the
// discretisation correction, 1 the singularity-free source of a uniform
// reference, 2 that of the layered ground under each surface electrode
// (forward/source_layered.h). FORWARD_BENCH_MODES (e.g. "0,2") picks some.
std::vector<int> Bench_Modes()
{
    std::vector<int> modes;
    const char* v = std::getenv("FORWARD_BENCH_MODES");
    for (const char* c = v ? v : "0,1,2"; *c; ++c)
        if (*c >= '0' && *c <= '2')
            modes.push_back(*c - '0');
    return modes;
}

const char* Mode_Name(int mode)
{
    return mode == 0 ? "unit+corr" : mode == 1 ? "field" : "layered";
}

// The electrode sources compared (--sources): the unit source with the
// discretisation correction (mode 0, the runs' model) against the
// singularity-free sources (mode 1, forward/source_field.h). First over two
// layers, 10:1 both ways, the interface at 0.5, 1 and 2 spacings, against
// the image series: the largest error (%) of each array over separations 1
// to 6 and the separation where it falls. Then a source on the vertical
// contact of two quarter-spaces (100 and 10 ohm m), whose potential is that
// of a uniform ground of the mean conductivity, and one 2 spacings from the
// contact (images). Then the seconds of a 20 x 20 dipole-dipole forward
// model (first model of a mesh, and with the Jacobian) in both modes.
double Image_Series(double rho1, double rho2, double h, double r)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    double sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * M_PI) * sum;
}

void Source_Tables()
{
    const char* names[7] = {"pole-pole", "pole-dip.", "dip.-dip.", "Wenner", "W.-Schl.", "equat.", "general"};
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{8, 4}, {0, 0}, {8 + s, 4}, {0, 0}, 2});
        data.push_back({{7, 4}, {0, 0}, {7 + s, 4}, {8 + s, 4}, 3});
        data.push_back({{7, 4}, {6, 4}, {7 + s, 4}, {8 + s, 4}, 4});
        data.push_back({{5, 4}, {5 + 3 * s, 4}, {5 + s, 4}, {5 + 2 * s, 4}, 4});
        data.push_back({{14 - s, 4}, {15 + s, 4}, {14, 4}, {15, 4}, 4});
        data.push_back({{10, 1}, {11, 1}, {10, 1 + s}, {11, 1 + s}, 4});
        data.push_back({{7, 1}, {7 + s, 7}, {9, 3}, {10 + s, 6}, 4});
    }
    std::printf("\nTwo layers on a 28 x 9 grid, 2 nodes per spacing: largest error %% (separation)\n");
    std::printf("%-4s %-8s %4s %-3s", "mode", "layers", "h", "");
    for (const char* a : names)
        std::printf(" %13s", a);
    std::printf("\n");
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    for (int mode = 0; mode <= 1; ++mode)
        for (const auto& rho : models)
            for (double h : {0.5, 1.0, 2.0})
                for (int fem = 0; fem <= 1; ++fem) {
                    Forward_Fixture f(28, 9, Layer_Depths(0.5f, 1.0f, 9), 2, fem);
                    f.Set_Data(data, 11);
                    Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                    f.Set_Layers_From(0, static_cast<float>(rho[0]));
                    f.Set_Layers_From(static_cast<int>(std::lround(h / 0.5)), static_cast<float>(rho[1]));
                    if (f.Run() != 0) {
                        std::printf("%d %g/%g %.1f %s: forward model failed\n", mode, rho[0], rho[1], h,
                                    fem ? "FE" : "FD");
                        continue;
                    }
                    double worst[7] = {};
                    int at[7] = {};
                    for (size_t i = 0; i < data.size(); ++i) {
                        const Test_Datum& d = data[i];
                        auto G = [&](const int* a, const int* b) {
                            return Image_Series(rho[0], rho[1], h, std::hypot(a[0] - b[0], a[1] - b[1]));
                        };
                        const double v = Datum_Transfer(d, G);
                        const double exact = v / f.geofac[i];
                        const double e = 100.0 * (f.calc[i] - exact) / exact;
                        if (std::fabs(e) > std::fabs(worst[i % 7])) {
                            worst[i % 7] = e;
                            at[i % 7] = static_cast<int>(i / 7) + 1;
                        }
                    }
                    char layers[32];
                    std::snprintf(layers, sizeof layers, "%g/%g", rho[0], rho[1]);
                    std::printf("%-4d %-8s %4.1f %-3s", mode, layers, h, fem ? "FE" : "FD");
                    for (int a = 0; a < 7; ++a)
                        std::printf("   %+7.1f (%d)", worst[a], at[a]);
                    std::printf("\n");
                    std::fflush(stdout);
                }

    // The contact of two quarter-spaces at x = 6 (model cells from column 6
    // on at 10 ohm m).
    std::printf("\nVertical contact (100 | 10 ohm m at x = 6 on a 13 x 7 grid): error %% of pole-pole data\n");
    std::printf("%-4s %-3s %-5s %s\n", "mode", "", "nodes", "C on the contact, P at 6+s (s = 1..4) | P at 6-s | C at 4, P at 3, 2, 7, 8, 9");
    const double r1 = 100.0, r2 = 10.0, k = (r2 - r1) / (r2 + r1);
    std::vector<Test_Datum> pairs;
    std::vector<double> truth;
    for (int s = 1; s <= 4; ++s) {
        pairs.push_back({{6, 3}, {0, 0}, {6 + s, 3}, {0, 0}, 2});
        truth.push_back(2 * r1 * r2 / (r1 + r2));
    }
    for (int s = 1; s <= 4; ++s) {
        pairs.push_back({{6, 3}, {0, 0}, {6 - s, 3}, {0, 0}, 2});
        truth.push_back(2 * r1 * r2 / (r1 + r2));
    }
    for (int s = 1; s <= 2; ++s) {
        pairs.push_back({{4, 3}, {0, 0}, {4 - s, 3}, {0, 0}, 2});
        truth.push_back(r1 * (1.0 + k * s / (4.0 + s)));
    }
    for (int s = 3; s <= 5; ++s) {
        pairs.push_back({{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2});
        truth.push_back(2 * r1 * r2 / (r1 + r2));
    }
    for (int mode = 0; mode <= 1; ++mode)
        for (int nodes : {2, 4})
            for (int fem = 0; fem <= 1; ++fem) {
                Forward_Fixture f(13, 7, Layer_Depths(0.5f, 1.15f, 7), nodes, fem);
                f.Set_Data(pairs, 11);
                Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                for (int64_t c = 0; c < f.Model_Cells(); ++c)
                    if ((c % 72) % 12 >= 6)
                        f.resistivity[static_cast<size_t>(c)] = static_cast<float>(r2);
                const int rc = f.Run();
                std::printf("%-4d %-3s %-5d", mode, fem ? "FE" : "FD", nodes);
                for (size_t i = 0; i < pairs.size(); ++i)
                    std::printf(" %+6.1f", rc == 0 ? 100.0 * (f.calc[i] - truth[i]) / truth[i] : 0.0);
                std::printf("\n");
            }

    std::printf("\nSeconds of a 20 x 20 dipole-dipole forward model (first of the mesh), without and with\n"
                "the Jacobian (busy machine: wall clock)\n");
    for (int fem = 0; fem <= 1; ++fem)
        for (int mode = 0; mode <= 1; ++mode) {
            double seconds[2] = {};
            for (int jac = 0; jac <= 1; ++jac) {
                Forward_Fixture f(20, 20, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(Line_Data(20, 0), 5);
                Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                const std::string jacobian = f.folder + "gradmatrix.bin";
                const std::string rows = f.folder + "grrowt";
                std::snprintf(f.model->buffer_file_names[0], sizeof f.model->buffer_file_names[0], "%s",
                              rows.c_str());
                const Forward_Model_Request request = f.Request(jacobian.c_str(), 1);
                const double t0 = omp_get_wtime();
                const int rc = jac ? Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request)
                                   : f.Run();
                seconds[jac] = rc == 0 ? omp_get_wtime() - t0 : -1.0;
                unlink(jacobian.c_str());
                unlink(rows.c_str());
                unlink(f.model->forward_data->nodes_path);
            }
            std::printf("%s mode %d: %8.2f s   with Jacobian %8.2f s\n", fem ? "FE" : "FD", mode, seconds[0],
                        seconds[1]);
        }
}

// The data of the layered and box tables on a grid of 28 x 9 (layered) or
// 20 x 9 (boxes) electrodes one unit apart, by separation s = 1 .. 6, seven
// arrays each: pole-pole, pole-dipole, dipole-dipole, Wenner,
// Wenner-Schlumberger, equatorial dipole-dipole (across the line) and a
// general non-collinear set. shift moves the collinear arrays along x.
std::vector<Test_Datum> Seven_Array_Data(int shift)
{
    std::vector<Test_Datum> data;
    const int d = shift;
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{8 + d, 4}, {0, 0}, {8 + d + s, 4}, {0, 0}, 2});
        data.push_back({{7 + d, 4}, {0, 0}, {7 + d + s, 4}, {8 + d + s, 4}, 3});
        data.push_back({{7 + d, 4}, {6 + d, 4}, {7 + d + s, 4}, {8 + d + s, 4}, 4});
        data.push_back({{5 + d, 4}, {5 + d + 3 * s, 4}, {5 + d + s, 4}, {5 + d + 2 * s, 4}, 4});
        data.push_back({{14 + d - s, 4}, {15 + d + s, 4}, {14 + d, 4}, {15 + d, 4}, 4});
        data.push_back({{10 + d, 1}, {11 + d, 1}, {10 + d, 1 + s}, {11 + d, 1 + s}, 4});
        data.push_back({{7 + d, 1}, {7 + d + s, 7}, {9 + d, 3}, {10 + d + s, 6}, 4});
    }
    return data;
}

// The largest error of each of the seven arrays over the separations, with
// the separation where it falls; one table row.
void Print_Worst_Row(const char* lead, const std::vector<double>& error, const char* tail = "")
{
    double worst[7] = {};
    int at[7] = {};
    for (size_t i = 0; i < error.size(); ++i)
        if (std::fabs(error[i]) > std::fabs(worst[i % 7])) {
            worst[i % 7] = error[i];
            at[i % 7] = static_cast<int>(i / 7) + 1;
        }
    std::printf("%s", lead);
    for (int a = 0; a < 7; ++a)
        std::printf("   %+7.1f (%d)", worst[a], at[a]);
    std::printf("%s\n", tail);
    std::fflush(stdout);
}

const char* const SEVEN_ARRAY_NAMES[7] = {"pole-pole", "pole-dip.", "dip.-dip.", "Wenner",
                                          "W.-Schl.", "equat.", "general"};

// Two layers, 10:1 both ways, the interface at 0.5, 1 and 2 spacings, against
// the image series: the largest error (%) of each array over separations 1
// to 6 at 2 nodes per spacing (or `nodes`, with the vertical mesh size
// `vertical`), for the unit source with the discretisation correction, the
// singularity-free sources (forward/source_field.h) and the layered
// references (forward/source_layered.h, the runs'; FORWARD_BENCH_MODES picks),
// each on the mesh of 9 model layers of 0.5 and on one with 16 more layers
// (8 spacings deeper model cells): the difference between the two is what
// is left of the error of the mesh's extent. Each row ends with the mesh's
// node counts. runs_model_only: the runs' sources (Default_Source_Mode) on
// the first mesh alone.
void Layered_Accuracy_Table(int nodes = 2, unsigned vertical = 0, bool runs_model_only = false)
{
    const std::vector<Test_Datum> data = Seven_Array_Data(0);
    std::printf("\nTwo layers on a 28 x 9 grid, %d nodes per spacing, vertical mesh size %u, against the image "
                "series: largest error %% (separation)\n", nodes, vertical);
    std::printf("%-10s %-5s %-8s %4s %-3s", "source", "mesh", "layers", "h", "");
    for (const char* a : SEVEN_ARRAY_NAMES)
        std::printf(" %13s", a);
    std::printf("  nodes\n");
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    for (int mode : runs_model_only ? std::vector<int>{Default_Source_Mode} : Bench_Modes())
        for (int extra : {0, 16})
            for (const auto& rho : models)
                for (double h : {0.5, 1.0, 2.0})
                    for (int fem = 0; fem <= 1; ++fem) {
                        if (runs_model_only && extra > 0)
                            continue;
                        Forward_Fixture f(28, 9, Layer_Depths(0.5f, 1.0f, 9 + extra), nodes, fem);
                        if (vertical != 0) {
                            f.model->vertical_mesh_size = vertical;
                            f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 0, 0.0f, 0,
                                                                        static_cast<float>(f.survey->grid_extent));
                        }
                        f.Set_Data(data, 11);
                        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                        f.Set_Layers_From(0, static_cast<float>(rho[0]));
                        f.Set_Layers_From(static_cast<int>(std::lround(h / 0.5)), static_cast<float>(rho[1]));
                        char lead[96];
                        std::snprintf(lead, sizeof lead, "%-10s %-5s %3g/%-4g %4.1f %-3s",
                                      Mode_Name(mode), extra ? "deep" : "std", rho[0], rho[1],
                                      h, fem ? "FE" : "FD");
                        if (f.Run() != 0) {
                            std::printf("%s forward model failed\n", lead);
                            continue;
                        }
                        std::vector<double> error(data.size());
                        for (size_t i = 0; i < data.size(); ++i) {
                            const Test_Datum& d = data[i];
                            auto G = [&](const int* a, const int* b) {
                                return Image_Series(rho[0], rho[1], h, std::hypot(a[0] - b[0], a[1] - b[1]));
                            };
                            const double v = Datum_Transfer(d, G);
                            const double exact = v / f.geofac[i];
                            error[i] = 100.0 * (f.calc[i] - exact) / exact;
                        }
                        const Forward_Mesh* m = &f.model->forward_data->mesh;
                        char tail[64];
                        std::snprintf(tail, sizeof tail, "  %dx%dx%d", m->lx, m->ly, m->lz);
                        Print_Worst_Row(lead, error, tail);
                    }
}

// The potential of a unit current at distance r on the surface of two
// layers of complex resistivity (rho (1 + iK)): the image series, whose
// reflection coefficient is complex.
std::complex<double> Complex_Image_Series(std::complex<double> rho1, std::complex<double> rho2, double h,
                                          double r)
{
    const std::complex<double> k = (rho2 - rho1) / (rho2 + rho1);
    std::complex<double> sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * M_PI) * sum;
}

// The complex (IP) forward model over two chargeable layers, 10:1 both ways
// in resistivity, the interface at 0.5, 1 and 2 spacings, the IP value K
// (imaginary / real part of the complex resistivity) 0.05 in one layer and
// 0.005 in the other, against the complex image series: the largest error
// (%) of each array over separations 1 to 6 of the apparent resistivity (k
// times the real potential difference) and of the apparent IP (imaginary /
// real potential difference), at 2 nodes per spacing on the mesh of 9 model
// layers of 0.5; first over a uniform 100 ohm m with the two IP values.
// Each case's first row ends with the CPU seconds of its forward models.
// FORWARD_BENCH_MODES picks the source mode of the record (0 unless named:
// the complex model takes the unit source in every mode); FORWARD_BENCH_IP_MODEL the resistivity of the top layer
// (that model alone); FORWARD_BENCH_IP_LINEAR the IP to first order in K
// from two resistivity models at rho exp(+-K) instead of the complex model
// (the apparent IP is the sum over the cells of K times the logarithmic
// sensitivity, here by a central difference).
void Complex_Layered_Table()
{
    const std::vector<Test_Datum> data = Seven_Array_Data(0);
    std::printf("\nComplex model over two chargeable layers on a 28 x 9 grid, 2 nodes per spacing, against the "
                "complex image series:\nlargest error %% (separation) of the apparent resistivity (rho) and "
                "of the apparent IP (IP, relative)\n");
    std::printf("%-10s %-14s %4s %-3s %-3s", "source", "layers (K)", "h", "", "");
    for (const char* a : SEVEN_ARRAY_NAMES)
        std::printf(" %13s", a);
    std::printf("\n");
    // A uniform 100 ohm m first: the contrast of the IP values alone.
    const double models[3][2] = {{100.0, 100.0}, {20.0, 200.0}, {200.0, 20.0}};
    const double charge[2][2] = {{0.005, 0.05}, {0.05, 0.005}};
    const char* only = std::getenv("FORWARD_BENCH_IP_MODEL");
    const bool linear = std::getenv("FORWARD_BENCH_IP_LINEAR") != nullptr;
    // The runs' complex source (the unit source) alone unless the modes are
    // named: 2 takes the complex layered references (a model without a
    // Jacobian), any other mode the unit source.
    const std::vector<int> modes = std::getenv("FORWARD_BENCH_MODES") ? Bench_Modes() : std::vector<int>{0};
    for (int mode : modes)
        for (const auto& rho : models)
            for (const auto& K : charge)
                for (double h : {0.5, 1.0, 2.0})
                    for (int fem = 0; fem <= 1; ++fem) {
                        if (only != nullptr && std::atof(only) != rho[0])
                            continue;
                        Complex_Fixture f(28, 9, Layer_Depths(0.5f, 1.0f, 9), fem);
                        f.Set_Complex_Data(data, 11, static_cast<float>(K[0]));
                        Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
                        const int top = static_cast<int>(std::lround(h / 0.5));
                        f.Set_Layers_From(0, static_cast<float>(rho[0]));
                        f.Set_Layers_From(top, static_cast<float>(rho[1]));
                        const int64_t per_layer =
                            static_cast<int64_t>(f.survey->ngridx - 1) * (f.survey->ngridy - 1);
                        for (int64_t c = per_layer * top; c < f.Model_Cells(); ++c)
                            f.ip_model[static_cast<size_t>(c)] = static_cast<float>(K[1]);
                        char lead[96];
                        std::snprintf(lead, sizeof lead, "%-10s %3g/%-4g(%g/%g) %4.1f %-3s",
                                      linear ? (mode == 2 ? "lin.layer" : mode == 1 ? "lin.field" : "lin.unit")
                                             : Mode_Name(mode),
                                      rho[0], rho[1], K[0], K[1], h, fem ? "FE" : "FD");
                        Stage_Clock clock;
                        std::vector<double> calc(data.size()), calc_ip(data.size());
                        int rc = 0;
                        if (!linear) {
                            rc = f.Run_Complex();
                            for (size_t i = 0; i < data.size(); ++i) {
                                calc[i] = f.calc2[i];
                                calc_ip[i] = f.Calc_IP(i);
                            }
                        } else {
                            // Two resistivity models at rho exp(+-K): the
                            // apparent IP is half the difference of the
                            // logarithms of their apparent resistivities,
                            // the apparent resistivity their geometric mean.
                            const std::vector<float> base = f.resistivity;
                            std::vector<double> plus(data.size());
                            for (int sign : {1, -1}) {
                                for (size_t c = 0; c < base.size(); ++c)
                                    f.resistivity[c] = static_cast<float>(
                                        base[c] * std::exp(sign * static_cast<double>(f.ip_model[c])));
                                rc |= f.Run_Resistivity();
                                for (size_t i = 0; i < data.size(); ++i)
                                    if (sign == 1) {
                                        plus[i] = f.calc[i];
                                    } else {
                                        calc[i] = std::sqrt(plus[i] * f.calc[i]);
                                        calc_ip[i] = 0.5 * std::log(plus[i] / f.calc[i]);
                                    }
                            }
                            f.resistivity = base;
                        }
                        clock.Stop();
                        if (rc != 0) {
                            std::printf("%s forward model failed\n", lead);
                            continue;
                        }
                        const std::complex<double> r1(rho[0], rho[0] * K[0]), r2(rho[1], rho[1] * K[1]);
                        std::vector<double> error(data.size()), ip_error(data.size());
                        for (size_t i = 0; i < data.size(); ++i) {
                            const Test_Datum& d = data[i];
                            auto G = [&](const int* a, const int* b) {
                                return Complex_Image_Series(r1, r2, h, std::hypot(a[0] - b[0], a[1] - b[1]));
                            };
                            std::complex<double> v = G(d.c1, d.p1);
                            if (d.count >= 3)
                                v -= G(d.c1, d.p2);
                            if (d.count == 4)
                                v += -G(d.c2, d.p1) + G(d.c2, d.p2);
                            const double exact = v.real() / f.geofac[i];
                            const double exact_ip = v.imag() / v.real();
                            error[i] = 100.0 * (calc[i] - exact) / exact;
                            ip_error[i] = 100.0 * (calc_ip[i] - exact_ip) / exact_ip;
                        }
                        char row[128], tail[64];
                        std::snprintf(row, sizeof row, "%s rho", lead);
                        std::snprintf(tail, sizeof tail, "  CPU %.2f s", clock.cpu);
                        Print_Worst_Row(row, error, tail);
                        std::snprintf(row, sizeof row, "%s IP ", lead);
                        Print_Worst_Row(row, ip_error);
                    }
}

// The survey of the box table over a buried box of resistivity `box` in 100
// ohm m (model cells x 8-12, y 3-6, depth 0.5-2 on a 20 x 9 grid), scaled by
// `scale`: a grid of 19 scale + 1 by 8 scale + 1 lines with every electrode,
// cell and depth times scale, so that `nodes` nodes per grid spacing are
// scale x nodes per electrode spacing of the table (apparent resistivities
// do not change with the scale; `top` moves the box's top, at a model layer
// boundary, from 0.5 down); model layers of t (table units) down to 2.5
// and of 0.5 down to 4, vertical mesh size v. The apparent resistivities go
// to out; with `info` the mesh, the seconds, the peak memory and the box's
// mesh cells with their extent.
struct Box_Mesh {
    int scale, nodes;
    float t;
    unsigned v;
};

int Box_Run(const Box_Mesh& b, float box, int fem, int mode, std::vector<float>* out, bool info = false,
            float top = 0.5f)
{
    const int S = b.scale;
    std::vector<Test_Datum> data = Seven_Array_Data(-4);
    for (Test_Datum& d : data)
        for (int* p : {d.c1, d.c2, d.p1, d.p2})
            for (int a = 0; a < 2; ++a)
                p[a] *= S;
    std::vector<float> depths = {0.0f};
    const int thin = static_cast<int>(std::lround(2.5f / b.t));
    for (int k = 1; k <= thin; ++k)
        depths.push_back(static_cast<float>(S) * static_cast<float>(k) * b.t);
    for (int k = 1; k <= 3; ++k)
        depths.push_back(static_cast<float>(S) * (2.5f + 0.5f * static_cast<float>(k)));
    const int gx = 19 * S + 1, gy = 8 * S + 1;
    Forward_Fixture f(gx, gy, depths, b.nodes, fem);
    if (b.v != 0) {
        f.model->vertical_mesh_size = b.v;
        f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 0, 0.0f, 0,
                                                    static_cast<float>(f.survey->grid_extent));
    }
    f.Set_Data(data, 11);
    Get_Forward_Model_Data(f.model.get())->source_mode = mode;
    const int cx = gx - 1, cy = gy - 1;
    for (size_t layer = 0; layer + 1 < depths.size(); ++layer) {
        const float mid = 0.5f * (depths[layer] + depths[layer + 1]) / static_cast<float>(S);
        if (mid < top || mid > 2.0f)
            continue;
        for (int j = 3 * S; j < 6 * S; ++j)
            for (int i = 8 * S; i < 12 * S; ++i)
                f.resistivity[static_cast<size_t>(cx * cy * static_cast<int>(layer) + cx * j + i)] = box;
    }
    const double t0 = omp_get_wtime();
    const int rc = f.Run();
    const double seconds = omp_get_wtime() - t0;
    *out = f.calc;
    if (!info || rc != 0)
        return rc;
    // The mesh cells of the box's conductivity and their extent (table
    // units, from the first electrode).
    const Forward_Mesh* m = &f.model->forward_data->mesh;
    const float* sigma = f.model->forward_data->sigma;
    const int64_t nxc = m->lx - 1, nyc = m->ly - 1, nzc = Mesh_Level_Count(m) - 1;
    const double origin[3] = {m->xnode[m->ixfirst - 1], m->ynode[m->jyfirst - 1], 0.0};
    int64_t cells = 0;
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (int64_t k = 0; k < nzc; ++k)
        for (int64_t j = 0; j < nyc; ++j)
            for (int64_t i = 0; i < nxc; ++i) {
                if (std::fabs(sigma[i + nxc * (j + nyc * k)] * box - 1.0f) > 1e-4f)
                    continue;
                ++cells;
                const double low[3] = {m->xnode[i], m->ynode[j], m->znode[k]};
                const double high[3] = {m->xnode[i + 1], m->ynode[j + 1], m->znode[k + 1]};
                for (int d = 0; d < 3; ++d) {
                    lo[d] = std::fmin(lo[d], (low[d] - origin[d]) / S);
                    hi[d] = std::fmax(hi[d], (high[d] - origin[d]) / S);
                }
            }
    std::printf("case scale %d nodes %d t %g v %u %s mode %d box %g: mesh %dx%dx%d, %.2f s, %.1f MiB; "
                "%lld box cells at x %g-%g y %g-%g z %g-%g\n",
                S, b.nodes, static_cast<double>(b.t), b.v, fem ? "FE" : "FD", mode, static_cast<double>(box), m->lx,
                m->ly, m->lz, seconds, Peak_Memory_MiB(), static_cast<long long>(cells), lo[0], hi[0], lo[1], hi[1],
                lo[2], hi[2]);
    // The discretisation correction's factor of every datum (the unit source).
    const float* factor = f.model->forward_data->datum_correction;
    if (mode == 0 && factor != nullptr) {
        std::printf("factors:");
        for (size_t i = 0; i < data.size(); ++i)
            std::printf(" %.5f", static_cast<double>(factor[i]));
        std::printf("\n");
    }
    return rc;
}

// One box case (--box-case): Box_Run's report and every apparent
// resistivity, for convergence studies one mesh a process.
void Box_Case(const Box_Mesh& b, int fem, int mode, float box, float top)
{
    Start_Case_Peak_Memory();
    std::vector<float> calc;
    const int rc = Box_Run(b, box, fem, mode, &calc, true, top);
    std::printf("values%s:", rc ? " (failed)" : "");
    for (float c : calc)
        std::printf(" %.7g", static_cast<double>(c));
    std::printf("\n");
}

// The converged values of the box survey over a box of `box` (see
// Box_Accuracy_Table): finite differences in source mode `mode` at 1/4 and
// 1/6 spacing in every direction, extrapolated to zero interval; with f6 the
// values at 1/6 too. Non-zero when a forward model failed.
int Box_Reference(float box, int mode, std::vector<double>* truth, std::vector<float>* f6_out = nullptr)
{
    const Box_Mesh fine4 = {1, 4, 0.5f, 1}, fine6 = {2, 3, 0.5f, 2};
    std::vector<float> f4, f6;
    if (Box_Run(fine4, box, 0, mode, &f4) != 0 || Box_Run(fine6, box, 0, mode, &f6) != 0)
        return 1;
    const double w = (1.0 / 36.0) / (1.0 / 16.0 - 1.0 / 36.0);
    truth->assign(f6.size(), 0.0);
    for (size_t i = 0; i < f6.size(); ++i)
        (*truth)[i] = f6[i] + w * (static_cast<double>(f6[i]) - f4[i]);
    if (f6_out)
        *f6_out = f6;
    return 0;
}

// The boxes of 10 and 1000 ohm m (Box_Run): the largest difference (%) of
// each array over separations 1 to 6 from the converged values of the same
// survey, at 2 nodes per spacing. The reference: finite differences on two
// meshes whose intervals are 1/4 and 1/6 spacing in every direction (4 and
// 6 nodes per spacing, 2 and 3 node intervals per model layer of 0.5),
// extrapolated to zero interval by their second order,
//     f0 = f(1/6) + (f(1/6) - f(1/4)) (1/6)^2 / ((1/4)^2 - (1/6)^2).
// Measured (conductive box, mode 1): the intervals 1/4, 1/6 and 1/8 converge
// at order 1.9-2.5 on every datum that moves, and this f0 is within 0.15 %
// of the three-mesh extrapolation; the former reference (4 nodes per
// spacing, layers of 0.125 without vertical refinement) was 2.9 % low on
// the dipole-dipole datum over the box's edge (s = 5), so that the table
// showed the default mesh's -10.9 % there as -8.3 %. The finite elements are
// not used for the reference: their split of each cell into five
// tetrahedra loses accuracy on the flat cells of thin layers. The spread
// rows: the 1/6 mesh and the former reference against f0.
void Box_Accuracy_Table()
{
    std::printf("\nBoxes on a 20 x 9 grid, 2 nodes per spacing, against finite differences extrapolated from "
                "4 and 6 nodes per spacing:\nlargest difference %% (separation)\n");
    std::printf("%-10s %-6s %-3s", "source", "box", "");
    for (const char* a : SEVEN_ARRAY_NAMES)
        std::printf(" %13s", a);
    std::printf("\n");
    const Box_Mesh former = {1, 4, 0.125f, 0}, standard = {1, 2, 0.5f, 0};
    auto row = [](const char* lead, const std::vector<float>& calc, const std::vector<double>& truth) {
        std::vector<double> error(truth.size());
        for (size_t i = 0; i < truth.size(); ++i)
            error[i] = 100.0 * (calc[i] - truth[i]) / truth[i];
        Print_Worst_Row(lead, error);
    };
    for (float box : {10.0f, 1000.0f}) {
        // The reference's source (FORWARD_BENCH_REF_MODE, 1 unless set).
        const char* ref_mode = std::getenv("FORWARD_BENCH_REF_MODE");
        const int mode_ref = ref_mode ? std::atoi(ref_mode) : 1;
        std::vector<float> f6, calc;
        std::vector<double> truth;
        if (Box_Reference(box, mode_ref, &truth, &f6) != 0) {
            std::printf("box %g: reference forward model failed\n", static_cast<double>(box));
            continue;
        }
        char lead[64];
        std::snprintf(lead, sizeof lead, "%-10s %-6g %-3s", "ref. 1/6", static_cast<double>(box), "FD");
        row(lead, f6, truth);
        if (Box_Run(former, box, 0, mode_ref, &calc) == 0) {
            std::snprintf(lead, sizeof lead, "%-10s %-6g %-3s", "4n, 0.125", static_cast<double>(box), "FD");
            row(lead, calc, truth);
        }
        for (int mode : Bench_Modes())
            for (int fem = 0; fem <= 1; ++fem) {
                std::snprintf(lead, sizeof lead, "%-10s %-6g %-3s", Mode_Name(mode),
                              static_cast<double>(box), fem ? "FE" : "FD");
                if (Box_Run(standard, box, fem, mode, &calc) != 0) {
                    std::printf("%s forward model failed\n", lead);
                    continue;
                }
                row(lead, calc, truth);
            }
    }
}

// The tank and water tables (--accuracy): the largest error (%) of each
// array against its independent reference, by method and electrode source
// (mode 0 the unit source with the discretisation correction, 1 the
// singularity-free sources), at 2 mesh intervals per spacing.
// Closed tank (insulating walls and bottom) against its image lattice:
// dipole-dipole data along three lines by n, and Wenner, Wenner-Schlumberger,
// equatorial and non-collinear sets. Floating electrodes on water of
// 20 ohm m over rock of 100 ohm m (the water is the model cells above the
// bottom) and an underwater survey (electrodes on the bottom of the same
// water) against the image series of a surface source and of a source on
// the bottom of the layer; the observed values are the exact ones (the
// correction's reference of floating electrodes takes their mean as its
// ground).
double Tank_Lattice(const int* c, const int* p, double x0, double x1, double y0, double y1, double z1)
{
    const int N = 24;  // within 0.02 % of the limit (N = 8: 0.2 %)
    double sum = 0.0;
    for (int n = -N; n <= N; ++n)
        for (int m = -N; m <= N; ++m)
            for (int k = -N; k <= N; ++k)
                for (int sx = 0; sx < 2; ++sx)
                    for (int sy = 0; sy < 2; ++sy) {
                        const double x = (sx ? 2 * x0 - c[0] : c[0]) + 2.0 * n * (x1 - x0);
                        const double y = (sy ? 2 * y0 - c[1] : c[1]) + 2.0 * m * (y1 - y0);
                        const double z = 2.0 * k * z1;
                        sum += 2.0 / std::sqrt((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + z * z);
                    }
    return 100.0 / (4.0 * M_PI) * sum;
}

double Bottom_Series(double rho1, double rho2, double h, double r)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    auto R = [&](double a) { return 1.0 / std::sqrt(r * r + a * a); };
    double sum = R(0.0) + R(2.0 * h), kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
        kn *= k;
        sum += kn * (2.0 * R(2.0 * n * h) + R(2.0 * (n + 1) * h) + R(2.0 * (n - 1) * h));
    }
    return rho1 / (4.0 * M_PI) * sum;
}

// Long electrodes (--long): the rod survey of the forward tests
// (tests/forward/rod_survey.h: two rods of 1.5 units on a 13 x 7 grid, rods
// as current and potential electrodes) over a uniform ground and two layers
// of 10:1 both ways (interface 2.5 units down), against rods that give off
// their current uniformly (the image series averaged over the rods): the
// largest error of the data with a rod, by method, mesh intervals per unit
// spacing and source (unit: the unit current with the ratio correction;
// line: the singularity-free sources, a long electrode a line source; layer:
// the same with the layered references of the surface electrodes;
// FORWARD_BENCH_MODES picks). Near-null data over layers are left out as in the test, and so
// are data the run removes as negative (their count after the error, "n-":
// a conducting rod makes the one general set near its null over 20/200
// negative at 4 nodes per spacing, see the test).
void Long_Electrode_Table()
{
    using namespace rod_survey;
    std::printf("\nLong electrodes: largest error %% against rods of uniform current\n");
    std::printf("%-6s %-3s %-5s %10s %10s %10s\n", "source", "", "nodes", "100/100", "20/200", "200/20");
    const double rhos[3][2] = {{100.0, 100.0}, {20.0, 200.0}, {200.0, 20.0}};
    const double h = 2.5;
    const std::vector<float> depths = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.2f, 4.1f, 5.3f, 6.9f, 9.0f};
    for (int mode : Bench_Modes())
        for (int nodes : {2, 4}) {
            for (int fem = 0; fem <= 1; ++fem) {
                std::printf("%-6s %-3s %-5d", mode == 0 ? "unit" : mode == 1 ? "line" : "layer", fem ? "FE" : "FD", nodes);
                for (const auto& c : rhos) {
                    const double k = (c[1] - c[0]) / (c[1] + c[0]);
                    const bool uniform = c[0] == c[1];
                    Forward_Fixture f(13, 7, depths, nodes, fem);
                    Rod_Survey survey;
                    survey.Build(&f, c[0], h, k);
                    f.Set_Layers_From(0, static_cast<float>(c[0]));
                    f.Set_Layers_From(5, static_cast<float>(c[1]));
                    Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                    f.model->remove_negative_calc = 1;
                    if (f.Run() != 0) {
                        std::printf(" %10s", "failed");
                        if (!Recorded_Boxes().empty())
                            std::printf(" (%s)", Recorded_Boxes().back().text.c_str());
                        continue;
                    }
                    double worst = 0.0;
                    int removed = 0;
                    for (size_t i = 0; i < survey.data.size(); ++i) {
                        removed += f.survey->data_kept[i] == 0 ? 1 : 0;
                        if (f.survey->data_kept[i] == 0 || (!uniform && Null_Share(survey.data[i]) < 0.1))
                            continue;
                        worst = std::max(worst, 100.0 * std::fabs(f.calc[i] - f.app_res[i]) / f.app_res[i]);
                    }
                    if (removed > 0)
                        std::printf(" %5.2f (%d-)", worst, removed);
                    else
                        std::printf(" %10.2f", worst);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
}

// nodes and vertical (0: the default) set the mesh of the water table; with
// water_only the tank table is left out.
void Tank_And_Water_Tables(int nodes = 2, unsigned vertical = 0, bool water_only = false)
{
    if (!water_only) {
        std::printf("\nClosed tank of 100 ohm m on a 9 x 7 grid against its image lattice: largest error %% of\n"
                    "dipole-dipole data (lines y = 1, 3, 5) by n, and of Wenner (a = 1, 2), Wenner-Schlumberger\n"
                    "(n = 1-3), equatorial dipole-dipole (n = 1-6) and non-collinear four-electrode sets\n");
        std::printf("%-6s %-4s %-3s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n", "walls", "mode", "", "n=1", "n=2", "n=3",
                    "n=4", "n=5", "n=6", "Wenner", "W-S", "equat.", "general");
    }
    // Kinds: 0-5 dipole-dipole by n, 6 Wenner, 7 Wenner-Schlumberger,
    // 8 equatorial, 9 general.
    std::vector<Test_Datum> data;
    std::vector<int> kind;
    for (int line = 1; line <= 5; line += 2)
        for (int s = 1; s <= 6; ++s) {
            data.push_back({{1, line}, {0, line}, {1 + s, line}, {2 + s, line}, 4});
            kind.push_back(s - 1);
        }
    for (int a = 1; a <= 2; ++a)
        for (int x = 0; x + 3 * a <= 8; ++x) {
            data.push_back({{x, 3}, {x + 3 * a, 3}, {x + a, 3}, {x + 2 * a, 3}, 4});
            kind.push_back(6);
        }
    for (int n = 1; n <= 3; ++n)
        for (int x = 0; x + 2 * n + 1 <= 8; x += 2) {
            data.push_back({{x, 3}, {x + 2 * n + 1, 3}, {x + n, 3}, {x + n + 1, 3}, 4});
            kind.push_back(7);
        }
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{1, 1}, {1, 5}, {1 + s, 1}, {1 + s, 5}, 4});
        kind.push_back(8);
    }
    const int general[4][8] = {{1, 1, 6, 5, 3, 4, 7, 2}, {0, 0, 8, 6, 2, 5, 6, 1},
                               {2, 3, 4, 6, 7, 0, 8, 4}, {0, 6, 3, 0, 5, 5, 8, 1}};
    for (const auto& q : general) {
        data.push_back({{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}, 4});
        kind.push_back(9);
    }
    const double tanks[2][5] = {{-1, 9, -1, 7, 5}, {-3, 11, -3, 9, 6}};
    for (const auto& t : tanks) {
        if (water_only)
            break;
        for (int mode : Bench_Modes())
            for (int fem = 0; fem <= 1; ++fem) {
                Forward_Fixture f(9, 7, Layer_Depths(0.5f, 1.15f, 6), 2, fem);
                f.Set_Data(data, 11);
                Survey_Data* s = f.survey.get();
                s->tank_model = 1;
                s->tank_xmin = t[0];
                s->tank_xmax = t[1];
                s->tank_ymin = t[2];
                s->tank_ymax = t[3];
                s->tank_zmax = t[4];
                s->tank_dist_xmin = std::fabs(t[0]);
                s->tank_dist_xmax = t[1] - 8;
                s->tank_dist_ymin = std::fabs(t[2]);
                s->tank_dist_ymax = t[3] - 6;
                Set_Mesh_Edge_Counts(s, f.model.get());
                f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 0, static_cast<float>(t[4]), 1,
                                                            static_cast<float>(s->grid_extent));
                f.Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
                Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), 100.0f);
                if (f.Run() != 0) {
                    std::printf("tank: forward model failed\n");
                    continue;
                }
                double worst[10] = {};
                for (size_t i = 0; i < data.size(); ++i) {
                    const Test_Datum& q = data[i];
                    auto G = [&](const int* c, const int* p) { return Tank_Lattice(c, p, t[0], t[1], t[2], t[3], t[4]); };
                    const double exact = (G(q.c1, q.p1) - G(q.c1, q.p2) - G(q.c2, q.p1) + G(q.c2, q.p2)) / f.geofac[i];
                    const double e = 100.0 * (f.calc[i] - exact) / exact;
                    if (std::fabs(e) > std::fabs(worst[kind[i]]))
                        worst[kind[i]] = e;
                }
                std::printf("%-6g %-4d %-3s", -t[0], mode, fem ? "FE" : "FD");
                for (double w : worst)
                    std::printf(" %+7.2f", w);
                std::printf("\n");
                std::fflush(stdout);
            }
    }

    std::printf("\nWater of 20 ohm m over rock of 100 ohm m, %d nodes per spacing, vertical mesh size %u: largest\n"
                "error %% over separations 1 to 6\n", nodes, vertical);
    std::printf("%-11s %5s %-4s %-3s %11s %11s %11s %11s\n", "survey", "water", "mode", "", "pole-pole", "pole-dip.",
                "dip.-dip.", "Wenner");
    data.clear();
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2});
        data.push_back({{3, 3}, {0, 0}, {3 + s, 3}, {4 + s, 3}, 3});
        data.push_back({{3, 3}, {2, 3}, {3 + s, 3}, {4 + s, 3}, 4});
        data.push_back({{1, 3}, {1 + 3 * s, 3}, {1 + s, 3}, {1 + 2 * s, 3}, 4});
    }
    const double water = 20.0, rock = 100.0;
    for (int floating = 1; floating >= 0; --floating)
        for (double h : {0.5, 1.0})
            for (int mode : Bench_Modes())
                for (int fem = floating ? 0 : 1; fem <= 1; ++fem) {
                    Forward_Fixture f(20, 7, Layer_Depths(0.5f, 1.15f, 8), nodes, fem);
                    if (vertical != 0) {
                        f.model->vertical_mesh_size = vertical;
                        f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 0, 0.0f, 0,
                                                                    static_cast<float>(f.survey->grid_extent));
                    }
                    Survey_Data* s = f.survey.get();
                    std::vector<float> bottom(static_cast<size_t>(s->ngridx) * s->ngridy, static_cast<float>(-h));
                    if (floating) {
                        s->underwater = 3;
                        s->zwater = 0.0f;
                        s->float_bottom_z = bottom.data();
                        const float* d = f.model->layer_depth;
                        const int64_t per_layer = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
                        for (int64_t c = 0; c < f.Model_Cells(); ++c) {
                            const int k = static_cast<int>(c / per_layer);
                            f.resistivity[static_cast<size_t>(c)] =
                                static_cast<float>(0.5 * (d[k] + d[k + 1]) < h ? water : rock);
                        }
                    } else {
                        s->underwater = 2;
                        s->water_mesh = 0;
                        s->water_depth = static_cast<float>(h);
                        s->zwater = static_cast<float>(h);
                        s->topo_type = 1;
                        Set_Mesh_Surface_Elevations(s, f.model.get());
                        f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), static_cast<float>(rock));
                    }
                    s->water_res = static_cast<float>(water);
                    f.Set_Data(data, 11);
                    Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                    // The observed values are the exact ones (the ground the
                    // run starts from is their mean).
                    std::vector<double> truth(data.size());
                    for (size_t i = 0; i < data.size(); ++i) {
                        auto G = [&](const int* a, const int* b) {
                            const double r = std::hypot(a[0] - b[0], a[1] - b[1]);
                            return floating ? Image_Series(water, rock, h, r) : Bottom_Series(water, rock, h, r);
                        };
                        truth[i] = Datum_Transfer(data[i], G) / f.geofac[i];
                        f.app_res[i] = static_cast<float>(truth[i]);
                    }
                    const int rc = f.Run();
                    s->float_bottom_z = nullptr;
                    if (rc != 0) {
                        std::printf("water: forward model failed\n");
                        continue;
                    }
                    double worst[4] = {};
                    int at[4] = {};
                    for (size_t i = 0; i < data.size(); ++i) {
                        const double exact = truth[i];
                        const double e = 100.0 * (f.calc[i] - exact) / exact;
                        if (std::fabs(e) > std::fabs(worst[i % 4])) {
                            worst[i % 4] = e;
                            at[i % 4] = static_cast<int>(i / 4) + 1;
                        }
                    }
                    std::printf("%-11s %5.1f %-4d %-3s", floating ? "floating" : "underwater", h, mode,
                                fem ? "FE" : "FD");
                    for (int a = 0; a < 4; ++a)
                        std::printf("  %+6.2f (%d)", worst[a], at[a]);
                    std::printf("\n");
                    std::fflush(stdout);
                }

    // Under water over rock that the sources' reference does not hold: 100
    // ohm m down to 1.5 below the bottom and 20 below, against the same
    // survey at 4 intervals per spacing (singularity-free sources).
    std::printf("\nUnder water of 20 ohm m over rock of 100 ohm m down to 1.5 below the bottom and 20 ohm m\n"
                "below: largest difference %% from the survey at 4 intervals per spacing\n");
    std::printf("%-11s %5s %-4s %-3s %11s %11s %11s %11s\n", "survey", "water", "mode", "", "pole-pole", "pole-dip.",
                "dip.-dip.", "Wenner");
    for (double h : {0.5, 1.0}) {
        auto run = [&](int mode, int nodes, std::vector<float>* calc) {
            Forward_Fixture f(20, 7, Layer_Depths(0.5f, 1.15f, 8), nodes, 1);
            Survey_Data* s = f.survey.get();
            s->underwater = 2;
            s->water_mesh = 0;
            s->water_depth = static_cast<float>(h);
            s->zwater = static_cast<float>(h);
            s->topo_type = 1;
            Set_Mesh_Surface_Elevations(s, f.model.get());
            f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), static_cast<float>(rock));
            f.Set_Layers_From(3, 20.0f);
            s->water_res = static_cast<float>(water);
            f.Set_Data(data, 11);
            Get_Forward_Model_Data(f.model.get())->source_mode = mode;
            const int rc = f.Run();
            *calc = f.calc;
            return rc;
        };
        std::vector<float> fine;
        if (run(1, 4, &fine) != 0) {
            std::printf("water: forward model failed\n");
            continue;
        }
        for (int mode : Bench_Modes()) {
            std::vector<float> calc;
            if (run(mode, 2, &calc) != 0) {
                std::printf("water: forward model failed\n");
                continue;
            }
            double worst[4] = {};
            int at[4] = {};
            for (size_t i = 0; i < data.size(); ++i) {
                const double e = 100.0 * (calc[i] - fine[i]) / fine[i];
                if (std::fabs(e) > std::fabs(worst[i % 4])) {
                    worst[i % 4] = e;
                    at[i % 4] = static_cast<int>(i / 4) + 1;
                }
            }
            std::printf("%-11s %5.1f %-4d %-3s", "underwater", h, mode, "FE");
            for (int a = 0; a < 4; ++a)
                std::printf("  %+6.2f (%d)", worst[a], at[a]);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}


// Local refinement (--refine): the mesh refined under unchanged ground
// against the image series (two layers), a finer mesh (boxes, electrodes on
// block contacts) and the cost of the first forward model of a mesh, for the
// runs' model (unit source with the discretisation correction) and the
// singularity-free sources. The meshes:
//   std       2 nodes per spacing, model layers of 0.5 (today's default)
//   v2, v3    2 or 3 node intervals per model layer (vertical mesh size 1, 2):
//             thinner levels at the surface and at every contact
//   top       the top metre in model layers of 0.25 (the same ground, so the
//             mesh alone is finer there: graded levels under the electrodes)
//   n3, n4    3 or 4 nodes per spacing; on a full electrode grid, lines at
//             +-1/4 spacing round every electrode are the 4-node mesh
//
// Measured: the worst |error| of the layered
// table, unit+corr | field: std 23.7 | 13.1 %, v2 23.0 | 12.6, v3 20.0 |
// 12.0, top 21.3 | 11.6, n3 13.3 | 4.3, n4 9.6 | 2.2. The field sources'
// worst rows (equatorial, 200 over 20 at 0.5) follow the lateral spacing
// alone: thinner levels leave them (-9.6 % std, -11.4 % v3), 3 and 4 nodes
// per spacing take them to -3.6 and -1.7 %. On the block contacts the
// field sources stay far off at every mesh (dd n = 1: -40.7 % std, -27.0 %
// v3, -25.7 % n3, -16.9 % n4), where the unit source with its correction
// gives +1.6 % (and -9.6 % at n = 3, -5.4 % at 3 nodes per spacing).
// Peak memory of the first model (--refine-cost, 20 x 20, FD | FE) against
// std unit+corr (162 | 230 MiB): std field 1.03 | 1.11x, top field 1.14 |
// 1.22x, n3 field 1.88 | 2.05x, v2 field 2.07 | 2.16x, n4 field 4.3 |
// 3.8x; the seconds (noisy on a busy machine) about 0.5-0.7x for std and
// top field, 0.6-1.4x n3, 1.0-1.3x v2, 2-3x n4. No mesh
// within 1.3x the time and 1.2x the memory brings either source within 2 %
// of the whole table, and the field sources at any of these meshes are far
// worse than the runs' model on the block contacts: the runs keep the
// default mesh and the unit source.
// A field source whose secondary part takes the exact flux of g through the
// faces of each node's box (Gauss points) instead of the mesh matrix on the
// nodal g was tried on the equatorial rows (finite differences): worse, -29
// and -39 % at separations 2 and 3 against -9.6 and -9.0 % (still -7 % at 4
// nodes and 4 levels per layer), so the error is the mesh's secondary field
// under the electrode, not the quadrature of its source.
struct Refine_Mesh {
    const char* name;
    int nodes;
    unsigned vertical;
    bool top;
};
const Refine_Mesh REFINE_MESHES[] = {{"std", 2, 0, false}, {"v2", 2, 1, false}, {"v3", 2, 2, false},
                                     {"top", 2, 0, true},  {"n3", 3, 0, false}, {"n4", 4, 0, false}};

// Model layer boundaries of the mesh: `count` layers of `t` from the surface
// (growing by factor), or with `top` the first metre in layers of t / 2.
std::vector<float> Refine_Depths(const Refine_Mesh& r, float t, float factor, int count)
{
    std::vector<float> d = Layer_Depths(t, factor, count);
    if (!r.top)
        return d;
    std::vector<float> out = {0.0f};
    for (size_t k = 1; k < d.size(); ++k) {
        if (d[k] <= 1.0f + 1e-4f)
            out.push_back(0.5f * (d[k - 1] + d[k]));
        out.push_back(d[k]);
    }
    return out;
}

void Refine_Setup(Forward_Fixture* f, const Refine_Mesh& r)
{
    if (r.vertical != 0) {
        f->model->vertical_mesh_size = r.vertical;
        f->model->lz = Calculate_Vertical_Mesh_Nodes(f->model.get(), 0, 0.0f, 0,
                                                     static_cast<float>(f->survey->grid_extent));
    }
}

// The layer index whose top is at depth z (model layer boundaries depths).
int Layer_At(const std::vector<float>& depths, double z)
{
    for (size_t k = 0; k < depths.size(); ++k)
        if (std::fabs(depths[k] - z) < 1e-3)
            return static_cast<int>(k);
    return -1;
}

void Refine_Table(const char* which)
{
    const std::vector<Test_Datum> data = Seven_Array_Data(0);
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    std::printf("\nRefinement: two layers on a 28 x 9 grid against the image series, largest error %% "
                "(separation)\n");
    std::printf("%-5s %-10s %-8s %4s %-3s", "mesh", "source", "layers", "h", "");
    for (const char* a : SEVEN_ARRAY_NAMES)
        std::printf(" %13s", a);
    std::printf("  nodes  seconds\n");
    for (const Refine_Mesh& r : REFINE_MESHES) {
        if (which && std::strcmp(which, r.name) != 0)
            continue;
        double table_worst[2] = {};
        for (int mode = 0; mode <= 1; ++mode)
            for (const auto& rho : models)
                for (double h : {0.5, 1.0, 2.0})
                    for (int fem = 0; fem <= 1; ++fem) {
                        const std::vector<float> depths = Refine_Depths(r, 0.5f, 1.0f, 9);
                        Forward_Fixture f(28, 9, depths, r.nodes, fem);
                        Refine_Setup(&f, r);
                        f.Set_Data(data, 11);
                        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                        f.Set_Layers_From(0, static_cast<float>(rho[0]));
                        f.Set_Layers_From(Layer_At(depths, h), static_cast<float>(rho[1]));
                        char lead[96];
                        std::snprintf(lead, sizeof lead, "%-5s %-10s %3g/%-4g %4.1f %-3s", r.name,
                                      mode ? "field" : "unit+corr", rho[0], rho[1], h, fem ? "FE" : "FD");
                        const double t0 = omp_get_wtime();
                        if (f.Run() != 0) {
                            std::printf("%s forward model failed\n", lead);
                            continue;
                        }
                        const double seconds = omp_get_wtime() - t0;
                        std::vector<double> error(data.size());
                        for (size_t i = 0; i < data.size(); ++i) {
                            const Test_Datum& d = data[i];
                            auto G = [&](const int* a, const int* b) {
                                return Image_Series(rho[0], rho[1], h, std::hypot(a[0] - b[0], a[1] - b[1]));
                            };
                            const double exact = Datum_Transfer(d, G) / f.geofac[i];
                            error[i] = 100.0 * (f.calc[i] - exact) / exact;
                            table_worst[mode] = std::fmax(table_worst[mode], std::fabs(error[i]));
                        }
                        const Forward_Mesh* m = &f.model->forward_data->mesh;
                        char tail[64];
                        std::snprintf(tail, sizeof tail, "  %dx%dx%d %6.2f", m->lx, m->ly, m->lz, seconds);
                        Print_Worst_Row(lead, error, tail);
                    }
        std::printf("%-5s largest |error| of the layered table: unit+corr %.1f %%, field %.1f %%\n", r.name,
                    table_worst[0], table_worst[1]);
    }

    // Electrodes on the contacts of a conductive (5 ohm m) and a resistive
    // (2000 ohm m) block one spacing wide in 100 ohm m (7 x 7 grid):
    // dipole-dipole n = 1..3 across the blocks and pole-pole sets, against
    // finite differences at 4 nodes per spacing and 4 node intervals per
    // model layer.
    std::vector<Test_Datum> contact;
    for (int n = 1; n <= 3; ++n) {
        contact.push_back({{1, 3}, {0, 3}, {1 + n, 3}, {2 + n, 3}, 4});
        contact.push_back({{2, 1}, {0, 0}, {2 + n, 5}, {0, 0}, 2});
    }
    const float block_bottom = Layer_Depths(0.5f, 1.15f, 5)[3];  // the blocks fill the top three layers
    auto contact_run = [&](const Refine_Mesh& r, int fem, int mode, std::vector<float>* out) {
        const std::vector<float> depths = Refine_Depths(r, 0.5f, 1.15f, 5);
        Forward_Fixture f(7, 7, depths, r.nodes, fem);
        Refine_Setup(&f, r);
        f.Set_Data(contact, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        const int layers = static_cast<int>(depths.size()) - 1;
        for (int layer = 0; layer < layers; ++layer) {
            if (depths[static_cast<size_t>(layer)] >= block_bottom - 1e-3f)
                break;
            for (int j = 2; j < 4; ++j) {
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 2)] = 5.0f;
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 4)] = 2000.0f;
            }
        }
        const int rc = f.Run();
        *out = f.calc;
        return rc;
    };
    std::vector<float> truth;
    const Refine_Mesh fine = {"ref", 4, 3, false};
    std::printf("\nElectrodes on block contacts: error %% against FD at 4 nodes, 4 intervals per layer\n"
                "(dd n=1, pp 1, dd n=2, pp 2, dd n=3, pp 3)\n");
    if (contact_run(fine, 0, 0, &truth) != 0) {
        std::printf("reference failed\n");
    } else {
        std::vector<float> other;
        if (contact_run(fine, 0, 1, &other) == 0) {
            std::printf("%-5s %-10s %-3s", "ref", "field", "FD");
            for (size_t i = 0; i < contact.size(); ++i)
                std::printf(" %+7.1f", 100.0 * (other[i] - truth[i]) / truth[i]);
            std::printf("   (spread of the reference)\n");
        }
        for (const Refine_Mesh& r : REFINE_MESHES) {
            if (which && std::strcmp(which, r.name) != 0)
                continue;
            for (int mode = 0; mode <= 1; ++mode)
                for (int fem = 0; fem <= 1; ++fem) {
                    std::vector<float> calc;
                    std::printf("%-5s %-10s %-3s", r.name, mode ? "field" : "unit+corr", fem ? "FE" : "FD");
                    if (contact_run(r, fem, mode, &calc) != 0) {
                        std::printf(" failed\n");
                        continue;
                    }
                    for (size_t i = 0; i < contact.size(); ++i)
                        std::printf(" %+7.1f", 100.0 * (calc[i] - truth[i]) / truth[i]);
                    std::printf("\n");
                    std::fflush(stdout);
                }
        }
    }

    // Boxes (the box table's survey) against its converged values
    // (Box_Reference).
    const std::vector<Test_Datum> box_data = Seven_Array_Data(-4);
    auto box_run = [&](const Refine_Mesh& r, float box, int fem, int mode, float t, std::vector<float>* out) {
        const int per = static_cast<int>(std::lround(0.5f / t));
        std::vector<float> depths = {0.0f};
        for (int k = 1; k <= 5 * per; ++k) {
            if (r.top && per == 1 && k <= 2)
                depths.push_back(static_cast<float>(k) * t - 0.5f * t);
            depths.push_back(static_cast<float>(k) * t);
        }
        for (int k = 1; k <= 3; ++k)
            depths.push_back(2.5f + 0.5f * static_cast<float>(k));
        Forward_Fixture f(20, 9, depths, r.nodes, fem);
        Refine_Setup(&f, r);
        f.Set_Data(box_data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        for (size_t layer = 0; layer + 1 < depths.size(); ++layer) {
            const float mid = 0.5f * (depths[layer] + depths[layer + 1]);
            if (mid < 0.5f || mid > 2.0f)
                continue;
            for (int j = 3; j < 6; ++j)
                for (int i = 8; i < 12; ++i)
                    f.resistivity[static_cast<size_t>(19 * 8 * layer + 19 * j + i)] = box;
        }
        const int rc = f.Run();
        *out = f.calc;
        return rc;
    };
    std::printf("\nBoxes on a 20 x 9 grid against FD extrapolated from 4 and 6 nodes per spacing: largest "
                "difference %%\n");
    for (float box : {10.0f, 1000.0f}) {
        std::vector<float> calc;
        std::vector<double> btruth;
        if (Box_Reference(box, 1, &btruth) != 0)
            continue;
        for (const Refine_Mesh& r : REFINE_MESHES) {
            if (which && std::strcmp(which, r.name) != 0)
                continue;
            for (int mode = 0; mode <= 1; ++mode)
                for (int fem = 0; fem <= 1; ++fem) {
                    char lead[64];
                    std::snprintf(lead, sizeof lead, "%-5s %-10s %-6g %-3s", r.name, mode ? "field" : "unit+corr",
                                  static_cast<double>(box), fem ? "FE" : "FD");
                    if (box_run(r, box, fem, mode, 0.5f, &calc) != 0) {
                        std::printf("%s failed\n", lead);
                        continue;
                    }
                    std::vector<double> error(box_data.size());
                    for (size_t i = 0; i < box_data.size(); ++i)
                        error[i] = 100.0 * (calc[i] - btruth[i]) / btruth[i];
                    Print_Worst_Row(lead, error);
                }
        }
    }

    std::printf("\nCost: forward_bench --refine-cost MESH GRID FE MODE, one case a process\n");
}

// The cost of the first forward model of a mesh (--refine-cost): dipole-dipole
// on a grid x grid survey over a half-space (model layers from 0.5 growing
// by 1.15) on the named mesh of Refine_Table, by method and source: wall
// seconds and peak resident MiB. One case per process: the heap a case
// frees stays resident, so the peak of a later case in the same process
// would be no lower than the earlier ones'.
void Refine_Cost(const char* which, int grid, int fem, int mode)
{
    for (const Refine_Mesh& r : REFINE_MESHES) {
        if (std::strcmp(which, r.name) != 0)
            continue;
        Start_Case_Peak_Memory();
        Forward_Fixture f(grid, grid, Refine_Depths(r, 0.5f, 1.15f, 8), r.nodes, fem);
        Refine_Setup(&f, r);
        f.Set_Data(Line_Data(grid, 0), 5);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        const double t0 = omp_get_wtime();
        const int rc = f.Run();
        const double seconds = omp_get_wtime() - t0;
        double worst = 0;
        for (float c : f.calc)
            worst = std::fmax(worst, std::fabs(c - 100.0));
        const Forward_Mesh* m = &f.model->forward_data->mesh;
        std::printf("%-5s %2dx%-2d %s %-10s %3dx%3dx%3d %8.2f s %8.1f MiB  half-space max err %.2f %%%s\n", r.name,
                    grid, grid, fem ? "FE" : "FD", mode ? "field" : "unit+corr", m->lx, m->ly, m->lz, seconds,
                    Peak_Memory_MiB(), worst, rc ? " FAILED" : "");
    }
}
// The case of a cost measurement: grid x grid dipole-dipole data in one
// source mode over a uniform ground (kind 0), two layers (1) or cells that
// all differ (2).
void Set_Cost_Case(Forward_Fixture* f, int grid, int mode, int kind)
{
    f->Set_Data(Line_Data(grid, 0), 5);
    Get_Forward_Model_Data(f->model.get())->source_mode = mode;
    if (kind == 1) {
        f->Set_Layers_From(0, 200.0f);
        f->Set_Layers_From(2, 20.0f);
    } else if (kind == 2) {
        for (size_t i = 0; i < f->resistivity.size(); ++i)
            f->resistivity[i] = static_cast<float>(100.0 * std::exp(0.7 * std::sin(0.37 * static_cast<double>(i))));
    }
}

// A hash of the bits of count values (FNV-1a), to tell whether a change left
// a case's results as they were.
uint64_t Bits_Hash(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull)
{
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The hash of a file's bytes (0 when it cannot be read).
uint64_t File_Hash(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    uint64_t h = 1469598103934665603ull;
    std::vector<unsigned char> chunk(1 << 16);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        h = Bits_Hash(chunk.data(), got, h);
    std::fclose(f);
    return h;
}

// The memory check before a run alone, repeated (--memory-check GRID FE
// REPS): the dipole-dipole survey of a GRID x GRID grid, the check made
// REPS times with its analysis made anew each time (the kept one released
// first), and the median and least wall seconds of the check, beside the
// threads and the processors the machine left idle at the end.
void Memory_Check_Cost(int grid, int fem, int reps)
{
    Forward_Fixture f(grid, grid, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
    f.Set_Data(Line_Data(grid, 0), 5);
    Forward_Model_Data* fd = Get_Forward_Model_Data(f.model.get());
    std::vector<double> seconds;
    for (int r = 0; r < std::max(reps, 1); ++r) {
        Release_Kept_Sparse_Analysis(&fd->kept_analysis);
        Stage_Clock check;
        if (Calculate_Forward_Model_Routine_Grid_Memory_Check(&System_Info, f.model.get(), 0, 0, nullptr) != 0) {
            std::printf("%dx%d: memory check failed\n", grid, grid);
            return;
        }
        check.Stop();
        seconds.push_back(check.wall);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("memory check %dx%d %s, %lldx%lldx%lld nodes, %d threads, %d idle processors: median %.4f s, "
                "least %.4f s of %zu\n",
                grid, grid, fem ? "FE" : "FD", static_cast<long long>(f.model->lx),
                static_cast<long long>(f.model->ly), static_cast<long long>(f.model->lz), omp_get_max_threads(),
                Kernel_Idle_Processors(), seconds[seconds.size() / 2], seconds[0], seconds.size());
}

// The cost of the first forward model of a mesh (grid x grid dipole-dipole,
// 2 nodes per spacing) in one source mode over a uniform ground (kind 0),
// two layers (1: every electrode the same column) or cells that all differ
// (2: every electrode its own column): seconds, CPU seconds, peak memory.
void First_Model_Cost(int grid, int fem, int mode, int kind)
{
    Start_Case_Peak_Memory();
    Forward_Fixture f(grid, grid, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
    Set_Cost_Case(&f, grid, mode, kind);
    const double t0 = omp_get_wtime();
    const double c0 = Kernel_Process_Cpu_Seconds();
    const int rc = f.Run();
    const double seconds = omp_get_wtime() - t0, cpu = Kernel_Process_Cpu_Seconds() - c0;
    const Forward_Mesh* m = &f.model->forward_data->mesh;
    std::printf("%2dx%-2d %s %-10s ground %d %3dx%3dx%3d %8.2f s %8.2f s CPU %8.1f MiB  data %016llx%s\n", grid,
                grid, fem ? "FE" : "FD", Mode_Name(mode), kind, m->lx, m->ly, m->lz, seconds, cpu, Peak_Memory_MiB(),
                static_cast<unsigned long long>(Bits_Hash(f.calc.data(), sizeof(float) * f.calc.size())),
                rc ? " FAILED" : "");
}

// The cost of one forward model with its Jacobian (--jacobian-cost), the
// grounds of First_Model_Cost.
void Jacobian_Cost(int grid, int fem, int mode, int kind)
{
    Start_Case_Peak_Memory();
    Forward_Fixture f(grid, grid, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
    Set_Cost_Case(&f, grid, mode, kind);
    const std::string jacobian = f.folder + "gradmatrix.bin";
    const std::string rows = f.folder + "grrowt";
    std::snprintf(f.model->buffer_file_names[0], sizeof f.model->buffer_file_names[0], "%s", rows.c_str());
    const Forward_Model_Request request = f.Request(jacobian.c_str(), 1);
    const double t0 = omp_get_wtime();
    const double c0 = Kernel_Process_Cpu_Seconds();
    const int rc = Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request);
    const double seconds = omp_get_wtime() - t0, cpu = Kernel_Process_Cpu_Seconds() - c0;
    const Forward_Model_Data* fd = f.model->forward_data;
    std::printf("%2dx%-2d %s %-10s ground %d data %d: %8.2f s %8.2f s CPU (Jacobian %6.2f s, %6.2f s CPU) %8.1f MiB"
                "  Jacobian %016llx%s\n",
                grid, grid, fem ? "FE" : "FD", Mode_Name(mode), kind, f.survey->num_data, seconds, cpu,
                fd->jacobian_time, fd->jacobian_cpu_seconds, Peak_Memory_MiB(),
                static_cast<unsigned long long>(File_Hash(jacobian.c_str())), rc ? " FAILED" : "");
    unlink(jacobian.c_str());
    unlink(rows.c_str());
    unlink(fd->nodes_path);
    if (fd->minus_nodes_path[0] != '\0')
        unlink(fd->minus_nodes_path);
}

// The cost of one complex forward model (--ip-cost), with its Jacobian when
// jacobian is 1, over the grounds of First_Model_Cost with IP values K of
// 0.005-0.05 varying from cell to cell; or (linear 1) of what would replace
// it to first order in K: two resistivity models at rho exp(+-K); both in
// source mode `mode` (the complex model with a Jacobian takes mode 0
// whatever the mode), with their Jacobians when asked. Seconds, CPU seconds and the
// peak memory of the whole case.
void IP_Cost(int grid, int fem, int mode, int kind, int jacobian, int linear)
{
    Start_Case_Peak_Memory();
    Complex_Fixture f(grid, grid, Layer_Depths(0.5f, 1.15f, 8), fem);
    f.Set_Complex_Data(Line_Data(grid, 0), 5, 0.0f);
    Set_Cost_Case(&f, grid, mode, kind);
    Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
    if (jacobian && !linear && Build_Buffer_File_Names(f.model.get(), f.folder.c_str()) != 0)
        return;
    f.model->complex_ip_model = 1;
    f.model->ip_transform = 0;
    for (size_t i = 0; i < f.ip_model.size(); ++i)
        f.ip_model[i] = static_cast<float>(0.0275 + 0.0225 * std::sin(0.53 * static_cast<double>(i)));
    const std::string jacobian_path = f.folder + "gradmatrix.bin";
    const double t0 = omp_get_wtime();
    const double c0 = Kernel_Process_Cpu_Seconds();
    int rc = 0;
    if (!linear) {
        rc = f.Run_Complex(jacobian);
    } else {
        const std::vector<float> base = f.resistivity;
        f.survey->ip_type = 0;
        for (int sign : {1, -1}) {
            for (size_t c = 0; c < base.size(); ++c)
                f.resistivity[c] =
                    static_cast<float>(base[c] * std::exp(sign * static_cast<double>(f.ip_model[c])));
            rc |= f.Run(jacobian);
        }
        f.survey->ip_type = IP_TYPE_CHARGEABILITY;
        f.resistivity = base;
    }
    const double seconds = omp_get_wtime() - t0, cpu = Kernel_Process_Cpu_Seconds() - c0;
    std::printf("%2dx%-2d %s %-10s ground %d%s: %8.2f s %8.2f s CPU %8.1f MiB%s\n", grid, grid, fem ? "FE" : "FD",
                linear ? (mode == 2 ? "2 x layered" : "2 x unit") : "complex", kind,
                jacobian ? " with Jacobian" : "", seconds, cpu, Peak_Memory_MiB(), rc ? " FAILED" : "");
    unlink(jacobian_path.c_str());
    unlink((f.folder + "jacobian.bin").c_str());
    if (jacobian && !linear)
        Delete_All_Buffer_Files(f.model.get());
    unlink(f.model->forward_data->nodes_path);
    unlink(f.model->forward_data->nodes_i_path);
}
}  // namespace

int main(int argc, char** argv)
{
    Install_Program_Steps();
    Kernel_Thread_Environment_Defaults(argv);
    // --all-threads first: every stage takes the program's threads whatever
    // the load of the machine (on a busy machine the stages would otherwise
    // leave the processors others use: for the memory and CPU figures of
    // each thread count there).
    if (argc > 1 && std::strcmp(argv[1], "--all-threads") == 0) {
        Stage_Threads_Follow_Load = false;
        --argc;
        ++argv;
    }
    // --sources: the two electrode sources compared.
    if (argc > 1 && std::strcmp(argv[1], "--sources") == 0) {
        Source_Tables();
        return 0;
    }
    // --flat: the bare mesh potential as the model layers thin.
    if (argc > 1 && std::strcmp(argv[1], "--flat") == 0) {
        Flat_Cell_Table();
        return 0;
    }
    // --layered: the two-layer table alone (the runs' model, or the sources
    // of FORWARD_BENCH_MODES).
    if (argc > 1 && std::strcmp(argv[1], "--layered") == 0) {
        const int nodes = argc > 2 ? std::atoi(argv[2]) : 2;
        const unsigned vertical = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0u;
        Layered_Accuracy_Table(nodes, vertical, std::getenv("FORWARD_BENCH_MODES") == nullptr);
        return 0;
    }
    // --tank: the tank and water tables alone.
    if (argc > 1 && std::strcmp(argv[1], "--tank") == 0) {
        Tank_And_Water_Tables();
        return 0;
    }
    // --water [nodes [vertical mesh size]]: the water table alone.
    if (argc > 1 && std::strcmp(argv[1], "--water") == 0) {
        const int nodes = argc > 2 ? std::atoi(argv[2]) : 2;
        const unsigned vertical = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0u;
        Tank_And_Water_Tables(nodes, vertical, true);
        return 0;
    }
    // --long: the long-electrode table alone.
    if (argc > 1 && std::strcmp(argv[1], "--long") == 0) {
        Long_Electrode_Table();
        return 0;
    }
    // --refine-cost MESH GRID FE MODE: one cost case of the refinement table.
    if (argc > 5 && std::strcmp(argv[1], "--refine-cost") == 0) {
        Refine_Cost(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        return 0;
    }
    // --memory-check GRID FE REPS: the memory check alone, repeated.
    if (argc > 4 && std::strcmp(argv[1], "--memory-check") == 0) {
        Memory_Check_Cost(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    // --first-cost GRID FE MODE KIND: the cost of one first forward model.
    if (argc > 5 && std::strcmp(argv[1], "--first-cost") == 0) {
        First_Model_Cost(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        return 0;
    }
    // --jacobian-cost GRID FE MODE KIND: one forward model with its Jacobian.
    if (argc > 5 && std::strcmp(argv[1], "--jacobian-cost") == 0) {
        Jacobian_Cost(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
        return 0;
    }
    // --ip-cost GRID FE MODE KIND JACOBIAN LINEAR: one complex model's cost
    // or that of the two resistivity models of its first-order form.
    if (argc > 7 && std::strcmp(argv[1], "--ip-cost") == 0) {
        IP_Cost(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                std::atoi(argv[7]));
        return 0;
    }
    // --refine [mesh]: the refinement tables (one mesh of them by name).
    if (argc > 1 && std::strcmp(argv[1], "--refine") == 0) {
        Refine_Table(argc > 2 ? argv[2] : nullptr);
        return 0;
    }
    // --ip: the complex model's two-layer table alone (FORWARD_BENCH_MODES
    // picks the source modes).
    if (argc > 1 && std::strcmp(argv[1], "--ip") == 0) {
        Complex_Layered_Table();
        return 0;
    }
    // --box-case SCALE NODES T V FE MODE BOX [TOP]: one box case (Box_Case).
    if (argc > 8 && std::strcmp(argv[1], "--box-case") == 0) {
        const Box_Mesh b = {std::atoi(argv[2]), std::atoi(argv[3]), static_cast<float>(std::atof(argv[4])),
                            static_cast<unsigned>(std::atoi(argv[5]))};
        Box_Case(b, std::atoi(argv[6]), std::atoi(argv[7]), static_cast<float>(std::atof(argv[8])),
                 argc > 9 ? static_cast<float>(std::atof(argv[9])) : 0.5f);
        return 0;
    }
    // --boxes: the box table alone.
    if (argc > 1 && std::strcmp(argv[1], "--boxes") == 0) {
        Box_Accuracy_Table();
        return 0;
    }
    // --accuracy: the accuracy table alone.
    if (argc > 1 && std::strcmp(argv[1], "--accuracy") == 0) {
        Accuracy_Table();
        Layered_Accuracy_Table();
        Box_Accuracy_Table();
        Tank_And_Water_Tables();
        Long_Electrode_Table();
        Complex_Layered_Table();
        return 0;
    }
    // --only G [fd-dd]: the timing of the G x G grid alone; with fd-dd its
    // dipole-dipole finite-difference case alone (the scaling table's row).
    if (argc > 2 && std::strcmp(argv[1], "--only") == 0) {
        Timing_Table(std::atoi(argv[2]), std::atoi(argv[2]), argc > 3 && std::strcmp(argv[3], "fd-dd") == 0);
        return 0;
    }
    const int largest = argc > 1 ? std::atoi(argv[1]) : 30;
    // "complex" as the second argument: the complex table alone.
    const bool complex_only = argc > 2 && std::strcmp(argv[2], "complex") == 0;
    if (!complex_only) {
        Timing_Table(largest, 0);
        Accuracy_Table();
        Layered_Accuracy_Table();
        Box_Accuracy_Table();
    }
    Complex_Table(largest);
    return 0;
}
