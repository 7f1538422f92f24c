// Assembly, factorisation and solution of the homogeneous-model matrix of the
// forward models for meshes of growing size.
//
//   sparse_bench [fd|fe|both] [nodes ...] [--sources N] [--folder PATH]
//                [--parallel T1,T2,...] [--all-threads] [--complex]
//                [--shared-limit N] [--team T1,T2,...]
//
// Defaults: both discretisations, 1e4, 1e5 and 1e6 nodes, 100 sources,
// tempfile.bin in /tmp/. For each mesh it prints the nodes, the non-zeros of
// the matrix, the times of assembly, compaction (with the write and read of
// tempfile.bin), analysis, factorisation and of one source's solve (sources
// solved in blocks of the program's block size), the entries and size of the
// factors, and the solver's memory forecast against the measured peak: the
// growth of the resident set from just before the analysis to its highest
// point up to the end of the factorisation (and of the solves, with the
// right-hand-side blocks). The factorisation threads are those of the BLAS,
// as many as the size of the mesh keeps busy; each stage prints its threads
// and CPU use ((user + system) / wall), on the mesh's row and again, with
// every stage's threads, wall seconds and CPU use, on the line below it. The
// peaks are the growth of the resident set over the case's own start.
// --parallel: after the solves, the same sources solved again on each
// thread count given, every thread on its own instance (Parallel_Solves):
// the shared factor's workspaces; the single-precision factor has its one
// instance alone, so its blocks are solved one after another on any count.
// --team: after the solves, the same sources solved again on one instance
// of the shared real factor, the sweeps of each block shared by a team of
// each thread count given (Team_Solves).
// --complex: the matrix made complex symmetric, as of a complex conductivity
// of phase 0.05 (every value times 1 + 0.05 i), and factorised and solved as
// the complex resistivity models' systems are.
// --shared-limit N: systems of up to N equations on the shared
// double-precision factor, larger ones on the single-precision one
// (Sparse_Shared_Factor_Limit; 0 sends every mesh to the single-precision
// factor), to set the two against each other on the same mesh.
#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include "bench_common.h"
#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/thread_count.h"

namespace {

bool complex_systems = false;   // --complex

// Node lines at unit spacing in the middle and growing by 1.2 towards the
// edges, as in the program's meshes.
std::vector<float> Lines(int count, bool from_zero)
{
    std::vector<float> d(count - 1, 1.0f);
    const int edge = std::min(8, (count - 1) / 4);
    for (int e = 0; e < edge; e++) {
        const float step = std::pow(1.2f, static_cast<float>(e + 1));
        if (!from_zero)
            d[edge - 1 - e] = step;
        d[count - 2 - (edge - 1 - e)] = step;
    }
    std::vector<float> lines = {0.0f};
    for (float s : d)
        lines.push_back(lines.back() + s);
    return lines;
}

struct Result {
    int64_t n = 0, nnz = 0;
    // Threads, wall seconds and CPU use ((user + system) / wall) of the
    // stages; the solve clock covers every source.
    Stage_Clock assembly, compaction, analysis, factor, solve;
    int64_t factor_entries = 0;
    double forecast_mb = 0, peak_factor_mb = 0, peak_solve_mb = 0;
    int nrhs = 0;
    int sources = 0;
    int error = 0;
};

// The parallel block solves of one factor: for each thread count, the
// sources solved in blocks of the program's width, each thread its own
// instance and blocks (as the electrode loops do): wall seconds, CPU use and
// the CPU milliseconds per source summed over the threads' own clocks (on a
// busy machine they still show what the threads cost each other: a thread
// waiting on memory is charged, one waiting for a processor is not).
void Parallel_Solves(Sparse_Solver_Data* s, int sources, const std::vector<int>& counts)
{
    const int64_t n = s->n, block = s->nrhs;
    const int64_t width = s->complex_matrix ? 2 : 1;
    for (const int threads : counts) {
        const int instances = Prepare_Sparse_Solver_Instances(s, threads);
        Prepare_Sparse_Block_Solves();
        const int64_t blocks = (sources + block - 1) / block;
        std::vector<float> b(static_cast<size_t>(width * n * block * instances)), x(b.size());
        std::vector<double> thread_cpu(static_cast<size_t>(instances), 0.0);
        int failed = 0;
        int64_t next = 0;
        const long base_kb = Status_KiB("VmRSS");
        Start_Case_Peak_Memory();
        Stage_Clock clock;
#pragma omp parallel num_threads(instances) reduction(+ : failed)
        {
            const int t = omp_get_thread_num();
            timespec t0, t1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            float* bt = b.data() + width * n * block * t;
            float* xt = x.data() + width * n * block * t;
            for (;;) {
                int64_t e;
#pragma omp atomic capture
                e = next++;
                if (e >= blocks)
                    break;
                const int64_t w = std::min<int64_t>(block, sources - e * block);
                std::fill(bt, bt + width * n * w, 0.0f);
                for (int64_t h = 0; h < w; ++h)
                    bt[width * (h * n + (e * block + h) * 7919 % n)] = 1.0f;
                failed += Solve_Sparse_Block(s, t, bt, xt, w) != 0;
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            thread_cpu[static_cast<size_t>(t)] = (t1.tv_sec - t0.tv_sec) + 1e-9 * (t1.tv_nsec - t0.tv_nsec);
        }
        clock.Stop();
        double cpu = 0.0;
        for (double c : thread_cpu)
            cpu += c;
        std::printf("     parallel solves: %2d threads (%2d instances) %8.3f s wall, CPU use %5.2f, "
                    "%7.3f CPU ms per source, peak +%.1f MB%s\n",
                    threads, instances, clock.wall, clock.Use(), 1000.0 * cpu / sources,
                    (Peak_Memory_KiB() - base_kb) / 1024.0, failed ? " FAILED" : "");
        std::fflush(stdout);
    }
}

// The block solves of one instance of a real shared factor, the two sweeps
// of each block shared by a team of each thread count given
// (Set_Sparse_Block_Threads), as the electrode loops of a forward model
// with its Jacobian share them: a unit current at one node in each column,
// every node's solution read. Wall seconds per block (the median of three
// passes over the sources), CPU use, and whether the solutions are those of
// the first count's, bit for bit.
void Team_Solves(Sparse_Solver_Data* s, int sources, const std::vector<int>& counts)
{
    if (!Sparse_Solver_Shares_Factor(s)) {
        std::printf("     team sweeps: not on a shared real factor\n");
        return;
    }
    const int64_t n = s->n, block = s->nrhs;
    const int64_t blocks = (sources + block - 1) / block;
    Prepare_Sparse_Solver_Instances(s, 1);
    Prepare_Sparse_Block_Solves();
    struct Units {
        int64_t first, n;
        static void Put(void* context, int64_t c, float* column)
        {
            const Units* u = static_cast<const Units*>(context);
            column[(u->first + c) * 7919 % u->n] = 1.0f;
        }
    };
    std::vector<float> first_solution, solution(static_cast<size_t>(n * block));
    for (const int threads : counts) {
        Set_Sparse_Block_Threads(s, 0, threads);
        std::vector<double> walls;
        double use = 0.0;
        int failed = 0;
        bool same = true;
        std::vector<float> all;
        for (int pass = 0; pass < 3; ++pass) {
            Stage_Clock clock;
            for (int64_t e = 0; e < blocks; ++e) {
                const int64_t w = std::min<int64_t>(block, sources - e * block);
                Units u{e * block, n};
                failed += Solve_Sparse_Block_Put(s, 0, w, Units::Put, &u) != 0;
                failed += Sparse_Block_Solution(s, 0, -1, solution.data()) != 0;
                if (pass == 0)
                    all.insert(all.end(), solution.begin(), solution.begin() + w * n);
            }
            clock.Stop();
            walls.push_back(clock.wall);
            use = clock.Use();
        }
        if (first_solution.empty())
            first_solution = all;
        else
            same = first_solution == all;
        std::sort(walls.begin(), walls.end());
        std::printf("     team sweeps: %2d threads %8.2f ms a block of %lld (median of 3: %.3f %.3f %.3f s), CPU use "
                    "%5.2f, %s%s\n",
                    threads, 1000.0 * walls[1] / static_cast<double>(blocks), static_cast<long long>(block), walls[0],
                    walls[1], walls[2], use, same ? "the same solutions" : "OTHER SOLUTIONS",
                    failed ? " FAILED" : "");
        std::fflush(stdout);
    }
    Set_Sparse_Block_Threads(s, 0, 1);
}

Result Run(bool fem, int64_t target_nodes, int sources, const std::string& folder,
           const std::vector<int>& parallel = {}, const std::vector<int>& team = {})
{
    Result out;
    const int nx = std::max(5, static_cast<int>(std::lround(std::cbrt(2.0 * target_nodes))));
    const int ny = nx;
    const int nz = std::max(4, static_cast<int>(target_nodes / (static_cast<int64_t>(nx) * ny)));
    const std::vector<float> x = Lines(nx, false), y = Lines(ny, false), z = Lines(nz, true);
    std::vector<float> dx, dy, dz;
    for (size_t i = 1; i < x.size(); i++) dx.push_back(x[i] - x[i - 1]);
    for (size_t i = 1; i < y.size(); i++) dy.push_back(y[i] - y[i - 1]);
    for (size_t i = 1; i < z.size(); i++) dz.push_back(z[i] - z[i - 1]);
    const std::vector<float> sigma(static_cast<size_t>(nx - 1) * (ny - 1) * (nz - 1), 0.01f);

    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    if (Allocate_Sparse_Slots(&s, fem ? 1 : 0, nx, ny, nz) != SPARSE_OK) {
        out.error = 1;
        return out;
    }
    out.n = s.n;
    out.assembly.Restart();
    int rc;
    if (fem) {
        std::vector<float> node_x, node_y, node_z;
        node_x.reserve(s.n);
        node_y.reserve(s.n);
        node_z.reserve(s.n);
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    node_x.push_back(x[i]);
                    node_y.push_back(y[j]);
                    node_z.push_back(z[k]);
                }
        int no_save = 0;
        FE_Assembly_Mesh mesh;
        mesh.node_x = node_x.data();
        mesh.node_y = node_y.data();
        mesh.node_z = node_z.data();
        mesh.nx = nx;
        mesh.ny = ny;
        mesh.nz = nz;
        mesh.sigma = sigma.data();
        out.assembly.Restart();
        rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, "", &no_save, 0);
    } else {
        FD_Stencil_Mesh mesh;
        mesh.nx = nx;
        mesh.ny = ny;
        mesh.nz = nz;
        mesh.x = x.data();
        mesh.y = y.data();
        mesh.z = z.data();
        mesh.dx = dx.data();
        mesh.dy = dy.data();
        mesh.dz = dz.data();
        mesh.sigma = sigma.data();
        rc = fdiff3d_coo_ll_omp(&s, &mesh);
    }
    out.assembly.Stop();
    out.assembly.threads = fem ? Assembly_Threads(std::max(nx, ny) - 1, static_cast<int64_t>(std::min(nx, ny)) * nz)
                               : Assembly_Threads(ny, static_cast<int64_t>(nx) * nz);
    if (rc != 0) {
        out.error = 2;
        Release_Sparse_Solver(&s);
        return out;
    }

    out.compaction.Restart();
    out.compaction.threads = 1;
    if (Compact_Sparse_Index(&s, folder.c_str()) != SPARSE_OK) {
        out.error = 3;
        Release_Sparse_Solver(&s);
        return out;
    }
    Free_Sparse_Slots(&s);
    if (Read_Sparse_Index(&s) != SPARSE_OK) {
        out.error = 4;
        Release_Sparse_Solver(&s);
        return out;
    }
    out.compaction.Stop();
    out.nnz = s.entry_count;
    if (complex_systems) {
        if (Alloc_Array(&s.a_cmplx, 2 * s.entry_count + 1) != 0) {
            out.error = 4;
            Release_Sparse_Solver(&s);
            return out;
        }
        for (int64_t q = 0; q < s.entry_count; ++q) {
            s.a_cmplx[2 * q] = s.a[q];
            s.a_cmplx[2 * q + 1] = 0.05f * s.a[q];
        }
        Free_Array(&s.a);
        s.complex_matrix = 1;
        s.mtype = 6;
    }
    const int64_t width = s.complex_matrix ? 2 : 1;

    // Freed memory of earlier meshes that the allocator still holds would
    // be reused without growing the resident set; give it back first.
    malloc_trim(0);
    const long base_kb = Status_KiB("VmRSS");
    Start_Case_Peak_Memory();
    // The analysis runs on the calling thread (one ordering thread).
    out.analysis.Restart();
    out.analysis.threads = 1;
    if (Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS) != 0) {
        out.error = 5;
        Release_Sparse_Solver(&s);
        return out;
    }
    out.analysis.Stop();
    out.forecast_mb = Sparse_Solver_Memory_Forecast(&s) / 1024.0;
    Set_Sparse_Solver_Rhs_Count(&s, sources);
    out.nrhs = static_cast<int>(s.nrhs);
    out.factor.Restart();
    if (Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR) != 0) {
        out.error = 6;
        Release_Sparse_Solver(&s);
        return out;
    }
    out.factor.Stop();
    out.factor.threads = Sparse_Factorisation_Threads(s.n, s.complex_matrix);
    out.factor_entries = s.iparm[17];
    out.peak_factor_mb = (Peak_Memory_KiB() - base_kb) / 1024.0;

    // Sources at surface nodes spread over the middle of the mesh.
    if (Alloc_Sparse_Rhs(&s, s.nrhs) != 0) {
        out.error = 7;
        Release_Sparse_Solver(&s);
        return out;
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> ui(nx / 4 + 1, 3 * nx / 4), uj(ny / 4 + 1, 3 * ny / 4);
    const int64_t block = s.nrhs;
    // The solves run on one BLAS thread.
    out.solve.Restart();
    out.solve.threads = 1;
    for (int done = 0; done < sources;) {
        const int w = static_cast<int>(std::min<int64_t>(block, sources - done));
        float* b = s.complex_matrix ? s.b_cmplx : s.b;
        std::fill(b, b + width * s.n * w, 0.0f);
        for (int h = 0; h < w; h++) {
            const int i = ui(rng), j = uj(rng);
            const int64_t node = fem ? 1 + nz * static_cast<int64_t>(i - 1) + static_cast<int64_t>(nz) * nx * (j - 1)
                                     : i + static_cast<int64_t>(nx) * (j - 1);
            b[width * (h * s.n + node - 1)] = 1.0f;
        }
        s.nrhs = w;
        if (Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE) != 0) {
            out.error = 8;
            break;
        }
        done += w;
    }
    out.solve.Stop();
    out.sources = sources;
    out.peak_solve_mb = (Peak_Memory_KiB() - base_kb) / 1024.0;
    if (!parallel.empty() && out.error == 0) {
        s.nrhs = block;
        Parallel_Solves(&s, sources, parallel);
    }
    if (!team.empty() && out.error == 0) {
        s.nrhs = block;
        Team_Solves(&s, sources, team);
    }

    Free_Sparse_Rows(&s);
    Call_Sparse_Solver(&s, SPARSE_PHASE_RELEASE);
    Release_Sparse_Solver(&s);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    Set_Quiet_Boxes(false);
    std::vector<int64_t> sizes;
    std::string kinds = "both", folder = "/tmp/";
    int sources = 100;
    std::vector<int> parallel, team;
    // T1,T2,... into counts.
    auto counts_of = [](const char* p, std::vector<int>* counts) {
        while (*p) {
            char* end = nullptr;
            const long t = std::strtol(p, &end, 10);
            if (end == p)
                break;
            counts->push_back(static_cast<int>(std::max(1L, t)));
            p = *end == ',' ? end + 1 : end;
        }
    };
    for (int a = 1; a < argc; a++) {
        const std::string arg = argv[a];
        if (arg == "fd" || arg == "fe" || arg == "both")
            kinds = arg;
        else if (arg == "--complex")
            complex_systems = true;
        else if (arg == "--all-threads")
            Stage_Threads_Follow_Load = false;   // every stage on the program's threads whatever the load
        else if (arg == "--sources" && a + 1 < argc)
            sources = std::atoi(argv[++a]);
        else if (arg == "--parallel" && a + 1 < argc)
            counts_of(argv[++a], &parallel);
        else if (arg == "--team" && a + 1 < argc)
            counts_of(argv[++a], &team);
        else if (arg == "--shared-limit" && a + 1 < argc)
            Sparse_Shared_Factor_Limit = static_cast<int64_t>(std::atof(argv[++a]));
        else if (arg == "--folder" && a + 1 < argc)
            folder = argv[++a];
        else
            sizes.push_back(static_cast<int64_t>(std::atof(arg.c_str())));
    }
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    if (!folder.empty() && folder.back() != '/')
        folder += '/';

    // The first factorisation of the process also sets up the BLAS threads
    // and their buffers; a small warm-up keeps that out of the measured peaks.
    Run(false, 2000, 4, folder);

    std::printf("Sparse solver benchmark: %d OpenMP threads, %d sources\n",
                omp_get_max_threads(), sources);
    std::printf("Each stage: threads, seconds and CPU use ((user + system) / wall); the solves run on one BLAS thread.\n");
    std::printf("%-4s %9s %10s %3s %8s %4s %8s %8s %4s %3s %8s %4s %9s %4s %5s %10s %9s %9s %9s %6s %9s\n", "mesh",
                "nodes", "nnz", "thr", "asm s", "cpu", "cmpct s", "anal s", "cpu", "thr", "fact s", "cpu",
                "solve ms", "cpu", "nrhs", "factor M", "factor MB", "forecast", "peak MB", "ratio", "solve MB");
    for (const char* kind : {"fd", "fe"}) {
        if (kinds != "both" && kinds != kind)
            continue;
        for (int64_t size : sizes) {
            const Result r = Run(std::strcmp(kind, "fe") == 0, size, sources, folder, parallel, team);
            if (r.error) {
                std::printf("%-4s %9lld failed at step %d\n", kind, static_cast<long long>(r.n), r.error);
                continue;
            }
            const double factor_mb = r.factor_entries * 4.0 / (1024.0 * 1024.0);
            const double solve_per_source = r.solve.wall / std::max(r.sources, 1);
            std::printf("%-4s %9lld %10lld %3d %8.2f %4.1f %8.2f %8.2f %4.1f %3d %8.2f %4.1f %9.3f %4.1f %5d %10.1f "
                        "%9.1f %9.1f %9.1f %6.2f %9.1f\n",
                        kind, static_cast<long long>(r.n), static_cast<long long>(r.nnz), r.assembly.threads,
                        r.assembly.wall, r.assembly.Use(), r.compaction.wall, r.analysis.wall, r.analysis.Use(),
                        r.factor.threads, r.factor.wall, r.factor.Use(), 1000.0 * solve_per_source, r.solve.Use(),
                        r.nrhs, r.factor_entries / 1e6, factor_mb, r.forecast_mb, r.peak_factor_mb,
                        r.peak_factor_mb / std::max(r.forecast_mb, 1e-9), r.peak_solve_mb);
            char st[5][48];
            std::printf("     stages (" STAGE_HEADER "): assembly %s | compaction %s | analysis %s | factorisation %s"
                        " | solves %s\n",
                        Stage_Text(st[0], sizeof st[0], &r.assembly), Stage_Text(st[1], sizeof st[1], &r.compaction),
                        Stage_Text(st[2], sizeof st[2], &r.analysis), Stage_Text(st[3], sizeof st[3], &r.factor),
                        Stage_Text(st[4], sizeof st[4], &r.solve));
            std::fflush(stdout);
        }
    }
    return 0;
}
