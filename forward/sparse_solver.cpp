// The sparse direct solver behind Call_Sparse_Solver: for systems up to
// Sparse_Shared_Factor_Limit equations one double-precision supernodal
// factor shared by the solving threads on CHOLMOD's symbolic analysis (real
// or complex symmetric, supernodal_factor.h), else the sequential MUMPS
// library, single-precision real (SPD, sym = 1) or complex symmetric
// (sym = 2), its solutions refined in double. This is the only file that
// knows either library.
//
// MUMPS takes the matrix as coordinates (row, column, value) with 32-bit
// indexes and a 64-bit entry count; the compressed rows of the record are
// expanded into two int32 arrays kept with the solver state from the
// analysis to the release, as MUMPS reads them again in the factorisation.
// The solution overwrites the right-hand sides, so the solve copies b into x
// and solves in x.
#include "forward/sparse_solver.h"

#include <dlfcn.h>
#include <unistd.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <cmumps_c.h>
#include <smumps_c.h>
#include <suitesparse/cholmod.h>

#include "forward/supernodal_factor.h"
#include "forward/thread_team.h"
#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/run_report.h"
#include "shell/thread_count.h"

namespace {

constexpr int USE_COMM_WORLD = -987654;
constexpr int JOB_INIT = -1, JOB_END = -2, JOB_ANALYSE = 1, JOB_FACTOR = 2, JOB_SOLVE = 3;
constexpr int ORDERING_SCOTCH = 3;
constexpr int MAX_FACTOR_RETRIES = 3;

struct Cholmod_Part;

// The solver state of one system: MUMPS, or CHOLMOD when chol is set
// (Use_Shared_Factor).
struct Mumps_State {
    Cholmod_Part* chol;
    int complex_matrix;
    int initialised;
    int analysed;
    int factorised;
    SMUMPS_STRUC_C real_id;
    CMUMPS_STRUC_C complex_id;
    MUMPS_INT* irn;
    MUMPS_INT* jcn;
    int64_t structure_bytes;
    // The pattern analysed: equations, entries and a hash of both index
    // arrays.
    int64_t n;
    int64_t entry_count;
    uint64_t key;
    int64_t iparm_forecast[4];   // iparm(15) .. iparm(18) after the analysis
};

// MUMPS fields by 1-based index, as its documentation numbers them.
#define ICNTL(I) icntl[(I) - 1]
#define INFOG(I) infog[(I) - 1]

// Megabytes of MUMPS (1e6 bytes) to kilobytes of 1024 bytes.
int64_t Mb_To_Kb(int64_t mb)
{
    return (mb * 1000000 + 1023) / 1024;
}

// MUMPS reports large counts negated, in millions.
int64_t Mumps_Count(int value)
{
    return value < 0 ? -static_cast<int64_t>(value) * 1000000 : value;
}

// The ordering library splits its work over threads of its own unless told
// otherwise, and then orders the same matrix differently from run to run
// (and the factors round differently); it also draws pseudo-random numbers
// from one sequence per process. One ordering thread, and the sequence
// started anew for each analysis: the same matrix always gets the same
// factors, whatever ran before and however many threads the program has.
// The ordering takes a small part of a forward model.
void Set_Ordering_Deterministic()
{
    setenv("SCOTCH_PTHREAD_NUMBER", "1", 1);
    using Reset = void (*)();
    static Reset reset = reinterpret_cast<Reset>(dlsym(RTLD_DEFAULT, "SCOTCH_randomReset"));
    if (reset)
        reset();
}

template <class Id>
void Run_Job(Id* id, int job);
template <>
void Run_Job(SMUMPS_STRUC_C* id, int job)
{
    id->job = job;
    smumps_c(id);
}
template <>
void Run_Job(CMUMPS_STRUC_C* id, int job)
{
    id->job = job;
    cmumps_c(id);
}

// No error, diagnostic or statistics output.
template <class Id>
void Silence_Instance(Id* id)
{
    id->ICNTL(1) = -1;
    id->ICNTL(2) = -1;
    id->ICNTL(3) = -1;
    id->ICNTL(4) = 0;
}

template <class Id>
int Init_Instance(Id* id, int sym)
{
    id->comm_fortran = USE_COMM_WORLD;
    id->par = 1;
    id->sym = sym;
    Run_Job(id, JOB_INIT);
    if (id->INFOG(1) < 0)
        return id->INFOG(1);
    Silence_Instance(id);
    id->ICNTL(7) = ORDERING_SCOTCH;
    return 0;
}

// The identity of a pattern: a hash of the row starts and column indexes,
// taken by every analysis that may keep or take a kept one, so once a
// forward model. The values are hashed in parts of PATTERN_KEY_PART, each
// part on its own (FNV-1a over whole 64-bit values, each mixed first), and
// the parts' hashes then in their order: the key is the same on any thread
// count, and large patterns share the parts out over the threads. On the
// 30 x 30 mesh's pattern (115,600 rows, 452,455 entries) it takes 0.6-0.8 ms
// where FNV-1a byte by byte took 5.8-6.0 ms on one thread; on the bundled
// example's 0.2 ms against 1.6-1.7 ms.
constexpr int64_t PATTERN_KEY_PART = 1 << 16;

inline uint64_t Key_Mix(uint64_t v)
{
    v ^= v >> 31;
    v *= 0x7fb5d329728ea185ULL;
    v ^= v >> 27;
    v *= 0x81dadef4bc2dd44dULL;
    return v ^ (v >> 33);
}

uint64_t Pattern_Key(const Sparse_Solver_Data* s)
{
    const int64_t starts = s->n + 1, total = starts + s->entry_count;
    const int64_t parts = (total + PATTERN_KEY_PART - 1) / PATTERN_KEY_PART;
    uint64_t* part_key = nullptr;
    if (Alloc_Array(&part_key, std::max<int64_t>(parts, 1)) != 0)
        return 0;   // no key: the analysis is not kept
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(total, 4 * PATTERN_KEY_PART))
    for (int64_t p = 0; p < parts; ++p) {
        uint64_t h = 1469598103934665603ULL ^ Key_Mix(static_cast<uint64_t>(p));
        const int64_t end = std::min(total, (p + 1) * PATTERN_KEY_PART);
        for (int64_t q = p * PATTERN_KEY_PART; q < end; ++q) {
            const int64_t v = q < starts ? s->ia[q] : s->ja[q - starts];
            h = (h ^ Key_Mix(static_cast<uint64_t>(v))) * 1099511628211ULL;
        }
        part_key[p] = h;
    }
    uint64_t h = 1469598103934665603ULL ^ Key_Mix(static_cast<uint64_t>(s->n)) ^
                 Key_Mix(static_cast<uint64_t>(s->entry_count) + 1);
    for (int64_t p = 0; p < parts; ++p)
        h = (h ^ Key_Mix(part_key[p])) * 1099511628211ULL;
    Free_Array(&part_key);
    return h == 0 ? 1 : h;   // 0 means no key
}

template <class Id>
int Analyse(Sparse_Solver_Data* s, Mumps_State* st, Id* id, void* values)
{
    id->n = static_cast<MUMPS_INT>(s->n);
    id->nnz = s->entry_count;
    id->irn = st->irn;
    id->jcn = st->jcn;
    id->a = static_cast<decltype(id->a)>(values);
    Set_Ordering_Deterministic();
    Run_Job(id, JOB_ANALYSE);
    if (id->INFOG(1) < 0)
        return id->INFOG(1);
    st->analysed = 1;
    // Forecast: INFOG(16) is the peak on the one process, INFOG(17) the total
    // (equal in the sequential library); both in MB and both covering the
    // in-core factorisation and the solve.
    s->iparm[14] = Mb_To_Kb(id->INFOG(16));
    s->iparm[15] = (st->structure_bytes + 1023) / 1024;
    s->iparm[16] = Mb_To_Kb(id->INFOG(17));
    s->iparm[17] = Mumps_Count(id->INFOG(20));
    std::copy(s->iparm + 14, s->iparm + 18, st->iparm_forecast);
    return 0;
}

template <class Id>
int Factorise(Sparse_Solver_Data* s, Mumps_State* st, Id* id, void* values)
{
    id->a = static_cast<decltype(id->a)>(values);
    // The BLAS threads carry the parallelism of the factorisation (the
    // sequential MUMPS runs on the calling thread); their number follows the
    // size of the system, as the fronts of a small mesh are too small to
    // share out: one below 150,000 equations, else never below two (see
    // Factorisation_Threads).
    Kernel_Set_Blas_Threads(Factorisation_Threads(s->n));
    for (int attempt = 0;; attempt++) {
        Run_Job(id, JOB_FACTOR);
        const int e = id->INFOG(1);
        // -8 and -9: a work array estimated in the analysis was too small;
        // MUMPS succeeds with a larger relaxation of its estimate.
        if ((e == -8 || e == -9) && attempt < MAX_FACTOR_RETRIES) {
            id->ICNTL(14) = std::max(20, 2 * id->ICNTL(14));
            continue;
        }
        if (e < 0)
            return e;
        break;
    }
    st->factorised = 1;
    s->iparm[17] = Mumps_Count(id->INFOG(29));
    return 0;
}

// One single-precision solve of nrhs columns on one instance: x holds the
// right-hand sides on entry and the solution on return.
template <class Id>
int Solve_In_Place(Id* id, int64_t n, int64_t nrhs, float* x)
{
    id->rhs = reinterpret_cast<decltype(id->rhs)>(x);
    id->nrhs = static_cast<MUMPS_INT>(nrhs);
    id->lrhs = static_cast<MUMPS_INT>(n);
    id->ICNTL(20) = 0;   // dense right-hand sides
    id->ICNTL(21) = 0;   // solution returned in rhs
    Run_Job(id, JOB_SOLVE);
    return id->INFOG(1) < 0 ? id->INFOG(1) : 0;
}

// r = b - A x in double for one column of the assembled matrix (its upper
// triangle, values as the solver factorised them); complex columns are
// value pairs, real part first. Rows are taken in order, so the sums are the
// same on every machine.
void Column_Residual(const Sparse_Solver_Data* s, const float* b, const double* x, double* r)
{
    const int64_t n = s->n;
    const int64_t* ia = s->ia;
    const int64_t* ja = s->ja;
    if (!s->complex_matrix) {
        const float* a = s->a;
        for (int64_t i = 0; i < n; ++i)
            r[i] = b[i];
        for (int64_t row = 0; row < n; ++row) {
            const double xr = x[row];
            double sum = r[row];
            for (int64_t p = ia[row] - 1; p < ia[row + 1] - 1; ++p) {
                const int64_t c = ja[p] - 1;
                const double v = a[p];
                sum -= v * x[c];
                if (c != row)
                    r[c] -= v * xr;
            }
            r[row] = sum;
        }
        return;
    }
    const float* a = s->a_cmplx;
    for (int64_t i = 0; i < 2 * n; ++i)
        r[i] = b[i];
    for (int64_t row = 0; row < n; ++row) {
        const double xr = x[2 * row], xi = x[2 * row + 1];
        double sr = r[2 * row], si = r[2 * row + 1];
        for (int64_t p = ia[row] - 1; p < ia[row + 1] - 1; ++p) {
            const int64_t c = ja[p] - 1;
            const double vr = a[2 * p], vi = a[2 * p + 1];
            sr -= vr * x[2 * c] - vi * x[2 * c + 1];
            si -= vr * x[2 * c + 1] + vi * x[2 * c];
            if (c != row) {
                r[2 * c] -= vr * xr - vi * xi;
                r[2 * c + 1] -= vr * xi + vi * xr;
            }
        }
        r[2 * row] = sr;
        r[2 * row + 1] = si;
    }
}

// Refinement of the single-precision solutions. The factors are rounded
// to single precision, and where the matrix is nearly singular (a tank's
// walls, whose outer cells conduct a thousand times less) a plain solve is
// wrong in the third digit, and wrong differently with every rounding order
// of the BLAS. The residual of the assembled matrix is therefore formed in
// double, solved with the same factors, and the correction added in double
// until it falls below REFINE_TOLERANCE of the solution (or stops shrinking):
// the solutions are then those of the assembled matrix, whatever the
// processor, and rounded to single precision once at the end.
constexpr double REFINE_TOLERANCE = 1e-10;
constexpr int REFINE_MAX_STEPS = 12;

// nrhs columns of n values (float pairs when floats_per_value is 2) from b
// into x on the one instance of the factors. The instance is not copied:
// the blocks of a system are solved one after another, the residuals of a
// block's columns on the program's threads, each column on one thread in
// one order. Calls on the instance are serialised. The solves run on one
// BLAS thread: the threaded triangular and matrix-vector kernels split
// their sums over the threads (the potentials would change in the last
// digits with the thread count), and their many small calls gained nothing
// on more: 100 sources of the fd mesh of 984,312 nodes took 49 s on one
// thread and 395 s on eight BLAS threads of a busy machine.
std::mutex solve_mutex;

template <class Id>
int Solve_Columns(Id* id, const Sparse_Solver_Data* s, int64_t nrhs, const float* b, float* x,
                  int floats_per_value)
{
    std::lock_guard<std::mutex> lock(solve_mutex);
    const int64_t n = s->n;
    const int64_t column = n * floats_per_value;
    const int64_t count = column * nrhs;
    Kernel_Set_Blas_Threads(1);
    std::copy(b, b + count, x);
    int rc = Solve_In_Place(id, n, nrhs, x);
    if (rc != 0)
        return rc;
    const bool have_matrix = s->ia && s->ja && (floats_per_value == 2 ? s->a_cmplx : s->a);
    if (!have_matrix)
        return 0;
    double* xd = nullptr;
    double* r = nullptr;
    if (Alloc_Array(&xd, count) != 0 || Alloc_Array(&r, count) != 0) {
        Free_Array(&xd);
        Report_Allocation(s->report, "the refinement of the sparse solutions",
                          static_cast<size_t>(16 * count));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    for (int64_t i = 0; i < count; ++i)
        xd[i] = x[i];
    const int residual_threads = Stage_Threads(nrhs * s->entry_count, 1 << 20);
    double last = HUGE_VAL;
    for (int step = 0; step < REFINE_MAX_STEPS; ++step) {
        // The residuals go into x, which the solve turns into corrections.
#pragma omp parallel for schedule(dynamic, 1) num_threads(residual_threads)
        for (int64_t h = 0; h < nrhs; ++h) {
            Column_Residual(s, b + h * column, xd + h * column, r + h * column);
            for (int64_t i = 0; i < column; ++i)
                x[h * column + i] = static_cast<float>(r[h * column + i]);
        }
        rc = Solve_In_Place(id, n, nrhs, x);
        if (rc != 0)
            break;
        // The largest correction of a column against its largest value.
        double worst = 0.0;
        for (int64_t h = 0; h < nrhs; ++h) {
            double dmax = 0.0, xmax = 0.0;
            for (int64_t i = 0; i < column; ++i) {
                xd[h * column + i] += x[h * column + i];
                dmax = std::max(dmax, std::fabs(static_cast<double>(x[h * column + i])));
                xmax = std::max(xmax, std::fabs(xd[h * column + i]));
            }
            if (dmax > 0.0)
                worst = std::max(worst, xmax > 0.0 ? dmax / xmax : HUGE_VAL);
        }
        if (worst <= REFINE_TOLERANCE || worst > 0.5 * last)
            break;
        last = worst;
    }
    for (int64_t i = 0; i < count; ++i)
        x[i] = static_cast<float>(xd[i]);
    Free_Array(&xd);
    Free_Array(&r);
    return rc;
}

void Free_Workers(Cholmod_Part* ch);
void Free_Solve_Set(Cholmod_Part* ch);
// The solve workspaces beside a shared factor (made for one system's
// block solves) and the nodes their solves are held to.
void Release_Workers(Mumps_State* st)
{
    if (st->chol) {
        Free_Workers(st->chol);
        Free_Solve_Set(st->chol);
    }
}


// ---- CHOLMOD: one double-precision supernodal factor shared by all solves

// Real systems of up to Sparse_Shared_Factor_Limit equations get a
// supernodal factor in double precision on CHOLMOD's symbolic analysis
// (nested dissection: the lattice's own, else METIS), factorised by the
// program's tree-parallel factorisation; the factor is read by every solving
// thread at once, each with a workspace of its own, so the block solves of a
// forward model spread over the cores without copies of the factors. Larger
// systems go to MUMPS in single precision, whose factor takes about half the
// memory (the figures at Sparse_Shared_Factor_Limit).
// A complex symmetric system of up to SPARSE_COMPLEX_SHARED_FACTOR_LIMIT
// equations is factorised the same way on the same symbolic factor, in
// double complex with unconjugated products (Factorise_Supernodal_Complex):
// no library factorises such a matrix unconjugated and shares the factor,
// and its solutions need no refinement.
// The widest block of right-hand sides solved at once on a shared factor.
constexpr int64_t SHARED_FACTOR_BLOCK = 16;

// The widest block of complex right-hand sides solved at once. The sweeps
// take about four floating-point operations per entry of the factor and
// column, and a row of the block twice the doubles of a real one's: on the
// homogeneous 52,992-node mesh (`sparse_bench fd 55000 --complex --sources
// 400`, one thread) a source took 9.6 ms in blocks of 8 and 6.6 ms in blocks
// of 16, the gathers of the rows below each supernode and the loads of its
// entries shared by twice the columns. Blocks of 32 are slower again (5.9 to
// 6.0 ms against 5.3 to 5.4 ms for 16, run in turn on a loaded machine).
constexpr int64_t COMPLEX_FACTOR_BLOCK = 16;

typedef std::complex<double> Complex;

bool Use_Shared_Factor(const Sparse_Solver_Data* s)
{
    return Sparse_Shared_Factor_Of(s->n, s->complex_matrix) != 0;
}

// The solve workspace of one thread: its own CHOLMOD common block and dense
// arrays, kept from block to block.
struct Cholmod_Worker {
    cholmod_common common;
    int started;
    cholmod_dense* B;
    cholmod_dense* X;
    cholmod_dense* Y;
    cholmod_dense* E;
    double* rows;      // row_count rows of up to `columns` columns
    int64_t row_count; // n, or the rows of the factor's sweep set
    double* below;     // the rows below one supernode's columns
    int64_t below_rows;
    int64_t columns;   // the widest block the rows hold
    float* column;     // one right-hand side being written (Cholmod_Solve_Put)
    int64_t held;      // the columns of the solutions held in rows
    int back_held;     // 1: those were swept back at the read set's supernodes alone
    int threads;       // the threads of a block's sweeps (Set_Sparse_Block_Threads; 0: one)
    Thread_Team* team_of;   // the team that sweeps them instead (Set_Sparse_Block_Team; null: none)
    double* team;      // the rows below a supernode for each of them
    unsigned char* reach;   // complex solves: 1 for the supernodes a block's sources reach
    int64_t team_threads;
    int64_t team_columns;
    int64_t* schedule;      // the queue of the tasks of a block's sweeps on the team (Planned_Sweeps)
    int64_t schedule_size;
};

struct Sweep_Plan;
void Free_Sweep_Plan(Sweep_Plan** plan);
struct Sweep_Set;
void Free_Sweep_Set(Sweep_Set** set);

struct Cholmod_Part {
    cholmod_common common;       // the analysis and factorisation's
    int started;
    cholmod_sparse* A;           // lower triangle by columns (the record's upper rows)
    cholmod_factor* L;
    // The plan of the threaded factorisation, made at the first
    // factorisation of the pattern (null when the factor does not take it).
    Supernodal_Plan* plan;
    int plan_tried;
    // A complex system: A's values in double (its pattern's order) and the
    // factor's values in L's layout; L->x stays unused.
    Complex* zx;
    Complex* zl;
    // The supernode of every column of the factor and the parent of every
    // supernode (-1 at a root), made with the complex factor.
    int64_t* super_of;
    int64_t* super_parent;
    int worker_count;            // workers[0] serves the record's own instance
    int64_t* place;              // the row of the factor's order of each node (L->Perm inverted)
    int64_t* order;              // the node of each row of that order (L->Perm)
    Cholmod_Worker* workers;
    // The split of the real factor's supernodes for the sweeps of one block
    // on several threads (made at the first such solve; null when it
    // cannot be made).
    Sweep_Plan* sweep_plan;
    int sweep_plan_tried;
    // The supernodes the block solves through Solve_Sparse_Block_Put are
    // held to (Set_Sparse_Solve_Nodes); null: all of them.
    Sweep_Set* sweep_set;
    // The supernodes the backward sweeps of those solves are held to, their
    // forward sweeps and rows whole (Set_Sparse_Read_Nodes); null: all.
    Sweep_Set* read_set;
    int64_t lnz;                 // the entries of the factor, by the analysis
};

void Start_Common(cholmod_common* c)
{
    cholmod_l_start(c);
    c->print = 0;
    c->error_handler = nullptr;
}

void Free_Workers(Cholmod_Part* ch)
{
    for (int w = 0; w < ch->worker_count; ++w) {
        Cholmod_Worker* k = &ch->workers[w];
        if (!k->started)
            continue;
        cholmod_l_free_dense(&k->B, &k->common);
        cholmod_l_free_dense(&k->X, &k->common);
        cholmod_l_free_dense(&k->Y, &k->common);
        cholmod_l_free_dense(&k->E, &k->common);
        Free_Array(&k->rows);
        Free_Array(&k->below);
        Free_Array(&k->column);
        Free_Array(&k->team);
        Free_Array(&k->schedule);
        Free_Array(&k->reach);
        cholmod_l_finish(&k->common);
    }
    Free_Array(&ch->workers);
    ch->worker_count = 0;
}

// count workspaces (the old ones freed); 0 or SPARSE_SOLVER_ERROR_MEMORY.
int Make_Workers(Cholmod_Part* ch, int count)
{
    Free_Workers(ch);
    if (Alloc_Array(&ch->workers, static_cast<int64_t>(count)) != 0)
        return SPARSE_SOLVER_ERROR_MEMORY;
    for (int w = 0; w < count; ++w) {
        Start_Common(&ch->workers[w].common);
        ch->workers[w].started = 1;
    }
    ch->worker_count = count;
    return 0;
}

void Free_Cholmod(Cholmod_Part** part)
{
    Cholmod_Part* ch = *part;
    if (!ch)
        return;
    Free_Workers(ch);
    Free_Sweep_Set(&ch->sweep_set);
    Free_Sweep_Set(&ch->read_set);
    Free_Sweep_Plan(&ch->sweep_plan);
    Free_Supernodal_Plan(&ch->plan);
    Free_Array(&ch->place);
    Free_Array(&ch->order);
    Free_Array(&ch->zx);
    Free_Array(&ch->zl);
    Free_Array(&ch->super_of);
    Free_Array(&ch->super_parent);
    if (ch->started) {
        cholmod_l_free_factor(&ch->L, &ch->common);
        cholmod_l_free_sparse(&ch->A, &ch->common);
        cholmod_l_finish(&ch->common);
    }
    Free_Array(part);
}

int Cholmod_Error(const cholmod_common* c)
{
    return c->status == CHOLMOD_OUT_OF_MEMORY || c->status == CHOLMOD_TOO_LARGE
               ? SPARSE_SOLVER_ERROR_MEMORY
               : SPARSE_SOLVER_ERROR_FACTOR;
}

// Nested dissection of the nodes of a box of a lattice of d[0] x d[1] x
// d[2] nodes (node a + d[0] (b + d[1] c), 0-based) into perm from *next on:
// the two halves on either side of the middle plane across the box's longest
// side, each in turn, then the plane. A small box keeps its natural order.
void Lattice_Dissection(const int64_t d[3], const int64_t lo[3], const int64_t hi[3], SuiteSparse_long* perm,
                        int64_t* next)
{
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (hi[k] - lo[k] > hi[axis] - lo[axis])
            axis = k;
    const int64_t volume = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    if (volume <= 0)
        return;
    if (volume <= 8 || hi[axis] - lo[axis] < 3) {
        for (int64_t c = lo[2]; c < hi[2]; ++c)
            for (int64_t b = lo[1]; b < hi[1]; ++b)
                for (int64_t a = lo[0]; a < hi[0]; ++a)
                    perm[(*next)++] = static_cast<SuiteSparse_long>(a + d[0] * (b + d[1] * c));
        return;
    }
    const int64_t mid = lo[axis] + (hi[axis] - lo[axis]) / 2;
    int64_t part_lo[3] = {lo[0], lo[1], lo[2]}, part_hi[3] = {hi[0], hi[1], hi[2]};
    part_hi[axis] = mid;
    Lattice_Dissection(d, part_lo, part_hi, perm, next);
    part_lo[axis] = mid + 1;
    part_hi[axis] = hi[axis];
    Lattice_Dissection(d, part_lo, part_hi, perm, next);
    part_lo[axis] = mid;
    part_hi[axis] = mid + 1;
    for (int64_t c = part_lo[2]; c < part_hi[2]; ++c)
        for (int64_t b = part_lo[1]; b < part_hi[1]; ++b)
            for (int64_t a = part_lo[0]; a < part_hi[0]; ++a)
                perm[(*next)++] = static_cast<SuiteSparse_long>(a + d[0] * (b + d[1] * c));
}

// The level-set directions of Diagonal_Dissection: every w with entries
// -1, 0 or 1 (one of each pair w, -w), the three axes first.
constexpr int DIAGONAL_DIRECTIONS = 13;
constexpr int DIAGONAL_DIRECTION[DIAGONAL_DIRECTIONS][3] = {
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}, {1, 0, -1},
    {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
// Pieces of at most this many nodes keep their order.
constexpr int64_t DIAGONAL_LEAF = 16;

struct Diagonal_Work {
    const int32_t* place;   // lattice coordinates of node v at place[3 v] ..
    int64_t range;          // |w . x| < range for every node and direction
    SuiteSparse_long* base; // the order being made (n nodes)
    SuiteSparse_long* spare;   // n nodes: the nodes of base[i] .. are moved through spare[i] ..
};

// Pieces of more nodes than this have their halves ordered as tasks of
// their own, each on the thread that takes it.
constexpr int64_t DIAGONAL_TASK_NODES = 8192;

inline int64_t Diagonal_Level(const int32_t* x, int w)
{
    return DIAGONAL_DIRECTION[w][0] * x[0] + DIAGONAL_DIRECTION[w][1] * x[1] + DIAGONAL_DIRECTION[w][2] * x[2];
}

// Nested dissection of the m nodes v[0 .. m) of a seven-point lattice
// matrix (each node coupled only to its six axis neighbours), in place: the
// nodes with w . x < k, then those with w . x > k, each ordered so in turn,
// then the separator w . x = k. Every step of w . x along an axis is at most
// 1 for such w, so no entry couples the two sides. Of the thirteen
// directions and their levels k, the smallest separator that leaves at least
// 3/10 of the nodes on either side is taken (the first direction, then the
// more even split, among equals). The diagonal planes cut a box with fewer
// nodes than the planes across it, and the pieces they leave are cut
// cheaply again: on a 85 x 85 x 16 lattice 19.3 million entries of the
// factor against 22.7 million by the graph partitioner (and 35.3 million by
// planes across the axes alone). The levels counted for a direction are
// those of the piece's bounding box alone. The two sides are ordered apart
// (a large one as a task, within the caller's parallel region): each piece's
// order depends on its nodes alone, so the order is the same on any thread
// count. count: DIAGONAL_DIRECTIONS x (2 range + 1) values of the caller's.
void Diagonal_Dissection(const Diagonal_Work* k, int64_t* count, SuiteSparse_long* v, int64_t m)
{
    const int64_t span = 2 * k->range + 1;
    while (m > DIAGONAL_LEAF) {
        int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = hi[a] = k->place[3 * v[0] + a];
        for (int64_t q = 1; q < m; ++q) {
            const int32_t* x = k->place + 3 * v[q];
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], x[a]);
                hi[a] = std::max(hi[a], x[a]);
            }
        }
        // The levels of each direction over the box: from[w] .. to[w].
        int64_t from[DIAGONAL_DIRECTIONS], to[DIAGONAL_DIRECTIONS];
        for (int w = 0; w < DIAGONAL_DIRECTIONS; ++w) {
            from[w] = to[w] = k->range;
            for (int a = 0; a < 3; ++a) {
                const int d = DIAGONAL_DIRECTION[w][a];
                from[w] += d > 0 ? d * lo[a] : d * hi[a];
                to[w] += d > 0 ? d * hi[a] : d * lo[a];
            }
            std::fill(count + w * span + from[w], count + w * span + to[w] + 1, 0);
        }
        for (int64_t q = 0; q < m; ++q) {
            const int32_t* x = k->place + 3 * v[q];
            for (int w = 0; w < DIAGONAL_DIRECTIONS; ++w)
                ++count[w * span + Diagonal_Level(x, w) + k->range];
        }
        int best = -1;
        int64_t level = 0, smallest = m + 1, even = 0;
        for (int w = 0; w < DIAGONAL_DIRECTIONS; ++w) {
            const int64_t* c = count + w * span;
            int64_t below = 0;
            for (int64_t f = from[w]; f <= to[w] && below < m; ++f) {
                const int64_t on = c[f], side = std::min(below, m - below - on);
                if (10 * side >= 3 * m && (on < smallest || (on == smallest && side > even))) {
                    best = w;
                    level = f - k->range;
                    smallest = on;
                    even = side;
                }
                below += on;
            }
        }
        if (best < 0)
            return;
        int64_t low = 0, high = 0;
        for (int64_t q = 0; q < m; ++q) {
            const int64_t f = Diagonal_Level(k->place + 3 * v[q], best);
            low += f < level;
            high += f > level;
        }
        SuiteSparse_long* spare = k->spare + (v - k->base);
        int64_t at_low = 0, at_high = low, at_separator = low + high;
        for (int64_t q = 0; q < m; ++q) {
            const int64_t f = Diagonal_Level(k->place + 3 * v[q], best);
            spare[f < level ? at_low++ : f > level ? at_high++ : at_separator++] = v[q];
        }
        std::copy(spare, spare + m, v);
        int64_t* own = nullptr;
        if (low > DIAGONAL_TASK_NODES && omp_in_parallel() && Alloc_Array(&own, DIAGONAL_DIRECTIONS * span) == 0) {
#pragma omp task firstprivate(v, low, own)
            {
                Diagonal_Dissection(k, own, v, low);
                Free_Array(&own);
            }
        } else {
            Diagonal_Dissection(k, count, v, low);
        }
        v += low;
        m = high;
    }
}

// The fill-reducing order of a mesh matrix whose nodes form a lattice of
// the record's nx, ny and nz, when its entries fit the lattice: of a
// finite-element mesh (node_ordering 1) whose every entry couples nodes at
// most one node line apart along each direction, nested dissection by the
// lattice's planes (Lattice_Dissection), which separates such a matrix as
// well as the graph partitioner does, at a small part of its cost (measured
// on a 59 x 59 x 29 mesh of 100,949 nodes: 43.0 million entries of the
// factor against 43.7 million, analysis 0.09 s against 1.08 s); of a
// finite-difference mesh (node_ordering 0) whose every entry couples a node
// with itself or one axis neighbour, Diagonal_Dissection, which fills less
// than the partitioner (59 x 59 x 29: 19.6 million entries against 25.9
// million; 85 x 85 x 16: 19.3 against 22.7; 120 x 120 x 20: 66.5 against
// 83.9) in a twentieth of its time (0.08 s against 1.2 s at 85 x 85 x 16).
// False, with perm untouched, for any other matrix (or when the work
// arrays cannot be had): it goes to the partitioner.
bool Lattice_Order(const Sparse_Solver_Data* s, SuiteSparse_long* perm)
{
    if (s->node_ordering != 0 && s->node_ordering != 1)
        return false;
    const bool fd = s->node_ordering == 0;
    const int64_t d[3] = {fd ? s->nx : s->nz, fd ? s->ny : std::min(s->nx, s->ny),
                          fd ? s->nz : std::max(s->nx, s->ny)};
    if (d[0] < 1 || d[1] < 1 || d[2] < 1 || d[0] * d[1] * d[2] != s->n)
        return false;
    // The lattice coordinates of every node, plane by plane, then every
    // entry checked against them, rows shared out over the threads: no
    // divisions per entry (with them the check and the coordinates took
    // about 5 ms of the 30 x 30 mesh's 36-40 ms order on one thread). The
    // coordinates take 12 bytes a node until the order is made.
    const int64_t n = s->n, plane = d[0] * d[1];
    int32_t* place = nullptr;
    if (Alloc_Array(&place, 3 * n) != 0)
        return false;
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(n, 1 << 16))
    for (int64_t c = 0; c < d[2]; ++c)
        for (int64_t b = 0; b < d[1]; ++b)
            for (int64_t a = 0; a < d[0]; ++a) {
                int32_t* x = place + 3 * (a + d[0] * b + plane * c);
                x[0] = static_cast<int32_t>(a);
                x[1] = static_cast<int32_t>(b);
                x[2] = static_cast<int32_t>(c);
            }
    int apart = 0;
#pragma omp parallel for schedule(static) reduction(+ : apart) \
    num_threads(Stage_Threads(s->entry_count, 1 << 17))
    for (int64_t r = 0; r < n; ++r) {
        const int32_t* x = place + 3 * r;
        for (int64_t q = s->ia[r] - 1; q < s->ia[r + 1] - 1 && !apart; ++q) {
            const int64_t c = s->ja[q] - 1;
            if (c < 0 || c >= n) {
                apart = 1;
                break;
            }
            const int32_t* y = place + 3 * c;
            const int da = std::abs(y[0] - x[0]), db = std::abs(y[1] - x[1]), dc = std::abs(y[2] - x[2]);
            if (fd ? da + db + dc > 1 : da > 1 || db > 1 || dc > 1)
                apart = 1;
        }
    }
    if (apart != 0) {
        Free_Array(&place);
        return false;
    }
    if (!fd) {
        Free_Array(&place);
        const int64_t lo[3] = {0, 0, 0};
        int64_t next = 0;
        Lattice_Dissection(d, lo, d, perm, &next);
        return next == s->n;
    }
    const int64_t range = d[0] + d[1] + d[2];
    int64_t* count = nullptr;
    SuiteSparse_long* spare = nullptr;
    bool done = false;
    if (Alloc_Array(&count, DIAGONAL_DIRECTIONS * (2 * range + 1)) == 0 && Alloc_Array(&spare, n) == 0) {
        for (int64_t v = 0; v < n; ++v)
            perm[v] = static_cast<SuiteSparse_long>(v);
        const Diagonal_Work work{place, range, perm, spare};
#pragma omp parallel num_threads(Stage_Threads(n, 4 * DIAGONAL_TASK_NODES))
#pragma omp single
        Diagonal_Dissection(&work, count, perm, n);
        done = true;
    }
    Free_Array(&place);
    Free_Array(&count);
    Free_Array(&spare);
    return done;
}

// The forecast of a symbolic factor for the record's kind of values, in
// kilobytes (iparm(15) .. iparm(18), also kept in the state): the matrix
// structure (with the complex values in double beside the pattern), the
// factor's values and integer structure and the factorisation's largest
// update matrix and workspace.
void Cholmod_Forecast(Sparse_Solver_Data* s, Mumps_State* st)
{
    const Cholmod_Part* ch = st->chol;
    const cholmod_factor* L = ch->L;
    const int64_t n = s->n, nnz = s->entry_count;
    st->structure_bytes = static_cast<int64_t>(8 * (n + 1) + 16 * nnz) + (s->complex_matrix ? 16 * nnz : 0);
    const double value_bytes = s->complex_matrix ? 16.0 : 8.0;
    const double factor = value_bytes * static_cast<double>(L->xsize) + 8.0 * static_cast<double>(L->ssize) +
                          24.0 * static_cast<double>(L->nsuper + 1) + 32.0 * static_cast<double>(n);
    const double work = value_bytes * static_cast<double>(L->maxcsize) + 48.0 * static_cast<double>(n);
    s->iparm[14] = static_cast<int64_t>((static_cast<double>(st->structure_bytes) + factor + work) / 1024.0) + 1;
    s->iparm[15] = (st->structure_bytes + 1023) / 1024;
    s->iparm[16] = static_cast<int64_t>((factor + work) / 1024.0) + 1;
    s->iparm[17] = ch->lnz;
    std::copy(s->iparm + 14, s->iparm + 18, st->iparm_forecast);
}

// The pattern into CHOLMOD's form and its ordering and symbolic factor.
int Cholmod_Analyse(Sparse_Solver_Data* s, Mumps_State* st)
{
    if (Alloc_Array(&st->chol, 1) != 0) {
        Report_Allocation(s->report, "the sparse solver", sizeof(Cholmod_Part));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    Cholmod_Part* ch = st->chol;
    cholmod_common* c = &ch->common;
    Start_Common(c);
    ch->started = 1;
    c->nmethods = 1;
    c->method[0].ordering = CHOLMOD_METIS;
    c->postorder = 1;
    c->supernodal = CHOLMOD_SUPERNODAL;
    const int64_t n = s->n, nnz = s->entry_count;
    ch->A = cholmod_l_allocate_sparse(static_cast<size_t>(n), static_cast<size_t>(n),
                                      static_cast<size_t>(nnz), 1, 1, -1, CHOLMOD_REAL, c);
    if (!ch->A) {
        Report_Allocation(s->report, "the sparse solver's matrix",
                          static_cast<size_t>(16 * nnz + 8 * (n + 1)));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    SuiteSparse_long* p = static_cast<SuiteSparse_long*>(ch->A->p);
    SuiteSparse_long* i = static_cast<SuiteSparse_long*>(ch->A->i);
    double* x = static_cast<double*>(ch->A->x);
    for (int64_t r = 0; r <= n; ++r)
        p[r] = s->ia[r] - 1;
    for (int64_t q = 0; q < nnz; ++q) {
        i[q] = s->ja[q] - 1;
        x[q] = 0.0;
    }
    // Rows of each column in ascending order, as the record keeps them
    // (diagonal first, then increasing slot offsets).
    ch->A->sorted = 1;
    SuiteSparse_long* order = nullptr;
    if (Alloc_Array(&order, n) == 0 && Lattice_Order(s, order)) {
        c->method[0].ordering = CHOLMOD_GIVEN;
        ch->L = cholmod_l_analyze_p(ch->A, order, nullptr, 0, c);
    } else {
        Set_Ordering_Deterministic();
        ch->L = cholmod_l_analyze(ch->A, c);
    }
    Free_Array(&order);
    if (!ch->L)
        return Cholmod_Error(c);
    st->analysed = 1;
    ch->lnz = static_cast<int64_t>(c->lnz);
    Cholmod_Forecast(s, st);
    return 0;
}

// A symbolic factor analysed for a real system serves the complex system
// of the same pattern, and the other way round: the ordering and the
// supernodes depend on the pattern alone, and the values of either kind
// live beside them (the real ones in A and L, the complex ones in zx and
// zl). The values of the kind left are freed and the forecast is the one
// an analysis of the new kind gives.
void Cholmod_Change_Kind(Sparse_Solver_Data* s, Mumps_State* st)
{
    Cholmod_Part* ch = st->chol;
    Free_Array(&ch->zx);
    Free_Array(&ch->zl);
    Free_Array(&ch->super_of);
    Free_Array(&ch->super_parent);
    cholmod_factor* L = ch->L;
    if (L->xtype != CHOLMOD_PATTERN)
        cholmod_l_change_factor(CHOLMOD_PATTERN, L->is_ll, L->is_super, 1, 1, L, &ch->common);
    st->complex_matrix = s->complex_matrix ? 1 : 0;
    st->factorised = 0;
    Cholmod_Forecast(s, st);
}

// After a factorisation: the solve's first worker, the factorised mark and
// the entries of the factor (the lower triangles of the supernodes).
static int Finish_Cholmod_Factorisation(Sparse_Solver_Data* s, Mumps_State* st)
{
    Cholmod_Part* ch = st->chol;
    if (ch->worker_count < 1 && Make_Workers(ch, 1) != 0)
        return SPARSE_SOLVER_ERROR_MEMORY;
    if (!ch->place) {
        if (Alloc_Array(&ch->place, s->n) != 0 || Alloc_Array(&ch->order, s->n) != 0) {
            Free_Array(&ch->place);
            Report_Allocation(s->report, "the sparse solver's order", static_cast<size_t>(16 * s->n));
            return SPARSE_SOLVER_ERROR_MEMORY;
        }
        const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(ch->L->Perm);
        for (int64_t i = 0; i < s->n; ++i) {
            ch->place[perm ? perm[i] : i] = i;
            ch->order[i] = perm ? perm[i] : i;
        }
    }
    st->factorised = 1;
    s->iparm[17] = static_cast<int64_t>(ch->common.lnz);
    return 0;
}

// The supernode of every column of L and the parent of every supernode:
// the supernode of the first row below its columns (CHOLMOD keeps those
// rows ascending), -1 when it has none. Depends on L's pattern alone.
int Make_Supernode_Tree(const cholmod_factor* L, Cholmod_Part* ch)
{
    const int64_t n = static_cast<int64_t>(L->n), nsuper = static_cast<int64_t>(L->nsuper);
    if (Alloc_Array(&ch->super_of, std::max<int64_t>(n, 1)) != 0 ||
        Alloc_Array(&ch->super_parent, std::max<int64_t>(nsuper, 1)) != 0) {
        Free_Array(&ch->super_of);
        Free_Array(&ch->super_parent);
        return 1;
    }
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const SuiteSparse_long* ls = static_cast<const SuiteSparse_long*>(L->s);
    for (int64_t q = 0; q < nsuper; ++q)
        for (int64_t k = super[q]; k < super[q + 1]; ++k)
            ch->super_of[k] = q;
    for (int64_t q = 0; q < nsuper; ++q) {
        const int64_t ncol = super[q + 1] - super[q], nrow = pi[q + 1] - pi[q];
        ch->super_parent[q] = nrow > ncol ? ch->super_of[ls[pi[q] + ncol]] : -1;
    }
    return 0;
}

// A complex system on the shared factor: its values in double complex and
// the factor made in its own values array beside the symbolic L.
int Cholmod_Factorise_Complex(Sparse_Solver_Data* s, Mumps_State* st)
{
    Cholmod_Part* ch = st->chol;
    const int64_t nnz = s->entry_count;
    if (!ch->zx && Alloc_Array(&ch->zx, nnz) != 0) {
        Report_Allocation(s->report, "the sparse solver's matrix", static_cast<size_t>(16 * nnz));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    const float* a = s->a_cmplx;
    for (int64_t q = 0; q < nnz; ++q)
        ch->zx[q] = Complex(a[2 * q], a[2 * q + 1]);
    cholmod_factor* L = ch->L;
    if (!ch->plan_tried) {
        ch->plan = Make_Supernodal_Plan(ch->A, L);
        ch->plan_tried = 1;
    }
    if (!ch->plan) {
        Report_Allocation(s->report, "the sparse factorisation's plan", static_cast<size_t>(16 * nnz));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    const int64_t size = static_cast<int64_t>(L->xsize);
    if (!ch->zl && Alloc_Array(&ch->zl, std::max<int64_t>(size, 1)) != 0) {
        Report_Allocation(s->report, "the sparse solver's factor", static_cast<size_t>(16 * size));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    int64_t minor = s->n;
    const int rc = Factorise_Supernodal_Complex(ch->plan, L, ch->zx, ch->zl, Sparse_Factorisation_Threads(s->n, 1),
                                                &minor);
    if (rc < 0) {
        Report_Allocation(s->report, "the sparse factorisation's work space", static_cast<size_t>(4 * s->n));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    if (rc > 0)
        return SPARSE_SOLVER_ERROR_NOT_POSITIVE;
    if (!ch->super_of && Make_Supernode_Tree(L, ch) != 0) {
        Report_Allocation(s->report, "the sparse solver's supernode tree", static_cast<size_t>(8 * (s->n + 1)));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    return Finish_Cholmod_Factorisation(s, st);
}

int Cholmod_Factorise(Sparse_Solver_Data* s, Mumps_State* st)
{
    Cholmod_Part* ch = st->chol;
    if (st->complex_matrix)
        return Cholmod_Factorise_Complex(s, st);
    double* x = static_cast<double*>(ch->A->x);
    const float* a = s->a;
    for (int64_t q = 0; q < s->entry_count; ++q)
        x[q] = a[q];
    cholmod_factor* L = ch->L;
    if (!ch->plan_tried) {
        ch->plan = Make_Supernodal_Plan(ch->A, L);
        ch->plan_tried = 1;
    }
    if (ch->plan) {
        // The supernodes of separate branches on separate threads, each
        // computed alike whatever the thread count (supernodal_factor.h);
        // every product runs on one BLAS thread.
        if (L->xtype == CHOLMOD_PATTERN && !cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, &ch->common))
            return Cholmod_Error(&ch->common);
        L->is_ll = 1;
        const int rc = Factorise_Supernodal(ch->plan, ch->A, L, Sparse_Factorisation_Threads(s->n, 0));
        if (rc < 0) {
            Report_Allocation(s->report, "the sparse factorisation's work space",
                              static_cast<size_t>(4 * s->n));
            return SPARSE_SOLVER_ERROR_MEMORY;
        }
        if (rc > 0)
            return SPARSE_SOLVER_ERROR_NOT_POSITIVE;
        return Finish_Cholmod_Factorisation(s, st);
    }
    Kernel_Set_Blas_Threads(Factorisation_Threads(s->n));
    // The library opens a parallel region of its own fixed thread count for
    // the assembly of each large supernode; on a busy machine the threads of
    // those thousands of short regions wait for their turn at every join
    // (a 30,000-node mesh then factorises a hundred times slower). Its
    // parallelism is the BLAS's: the regions run on this thread alone.
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    const int factorised = cholmod_l_factorize(ch->A, ch->L, &ch->common);
    omp_set_max_active_levels(levels);
    if (!factorised)
        return Cholmod_Error(&ch->common);
    if (ch->L->minor < ch->L->n)
        return SPARSE_SOLVER_ERROR_NOT_POSITIVE;
    return Finish_Cholmod_Factorisation(s, st);
}

// The supernodal factor's two triangular solves on r columns held by rows
// (x[k * r + c], the permuted order), below holding the rows beneath a
// supernode's columns. The library's own solve calls the BLAS for every
// supernode, and the BLAS serialises concurrent calls on its buffer lock:
// threads solving on one factor then waited for each other (16 threads ran
// slower than 4). These loops take no lock, and their sums run in one fixed
// order whatever the thread count or the BLAS kernel. Columns are taken
// four at a time so that each row of the right-hand sides is read and
// written once for four entries of the factor.

// Eight doubles; rows of the right-hand sides are read through it at any
// alignment. A processor without such wide vectors takes it in parts.
typedef double Lane8 __attribute__((vector_size(64), aligned(8)));

// target[i] -= sum over t < NB of col_t[i] * src_t, for rows i of [0, m):
// the columns col_t of the factor, the rows src_t already solved.
template <int R, int NB>
[[gnu::always_inline]] inline void Rows_Update(int64_t r_runtime, int64_t m, const double* const* col,
                                              const double* const* src, double* target)
{
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = R / 8;
        Lane8 s[NB][V];
        #pragma GCC unroll 8
        for (int q = 0; q < NB; ++q)
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                s[q][u] = *reinterpret_cast<const Lane8*>(src[q] + 8 * u);
        for (int64_t i = 0; i < m; ++i) {
            Lane8* t = reinterpret_cast<Lane8*>(target + i * R);
            Lane8 sum[V];
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                sum[u] = col[0][i] * s[0][u];
            #pragma GCC unroll 8
            for (int q = 1; q < NB; ++q)
                #pragma GCC unroll 8
                for (int u = 0; u < V; ++u)
                    sum[u] += col[q][i] * s[q][u];
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                t[u] -= sum[u];
        }
    } else {
        const int64_t r = R > 0 ? R : r_runtime;
        for (int64_t i = 0; i < m; ++i) {
            double* t = target + i * r;
            for (int64_t c = 0; c < r; ++c) {
                double sum = col[0][i] * src[0][c];
                #pragma GCC unroll 8
                for (int q = 1; q < NB; ++q)
                    sum += col[q][i] * src[q][c];
                t[c] -= sum;
            }
        }
    }
}

// dest_t -= sum over rows i of [0, m) of col_t[i] * rows[i], t < NB.
template <int R, int NB>
[[gnu::always_inline]] inline void Columns_Update(int64_t r_runtime, int64_t m, const double* const* col,
                                                 const double* rows, double* const* dest)
{
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = R / 8;
        Lane8 acc[NB][V];
        #pragma GCC unroll 8
        for (int q = 0; q < NB; ++q)
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                acc[q][u] = Lane8{};
        for (int64_t i = 0; i < m; ++i) {
            const Lane8* x = reinterpret_cast<const Lane8*>(rows + i * R);
            Lane8 xi[V];
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                xi[u] = x[u];
            #pragma GCC unroll 8
            for (int q = 0; q < NB; ++q)
                #pragma GCC unroll 8
                for (int u = 0; u < V; ++u)
                    acc[q][u] += col[q][i] * xi[u];
        }
        #pragma GCC unroll 8
        for (int q = 0; q < NB; ++q)
            #pragma GCC unroll 8
            for (int u = 0; u < V; ++u)
                *reinterpret_cast<Lane8*>(dest[q] + 8 * u) -= acc[q][u];
    } else {
        const int64_t r = R > 0 ? R : r_runtime;
        #pragma GCC unroll 8
        for (int q = 0; q < NB; ++q)
            for (int64_t c = 0; c < r; ++c) {
                double sum = 0.0;
                for (int64_t i = 0; i < m; ++i)
                    sum += col[q][i] * rows[i * r + c];
                dest[q][c] -= sum;
            }
    }
}

// to -= l * from, and to /= d, over a row of r values.
[[gnu::always_inline]] inline void Subtract_Scaled_Row(int64_t r, double l, const double* from, double* to)
{
    for (int64_t c = 0; c < r; ++c)
        to[c] -= l * from[c];
}

[[gnu::always_inline]] inline void Divide_Row(int64_t r, double d, double* to)
{
    for (int64_t c = 0; c < r; ++c)
        to[c] /= d;
}

// The rows below a supernode, count rows of w values each, held apart in
// below: added into their rows of x after the forward sweep's updates, and
// gathered from them before the backward sweep's.
// With map, factor row k is held at row map[k] of x (Sweep_Factor).
[[gnu::always_inline]] inline void Add_Rows_Below(int64_t count, int64_t w, const SuiteSparse_long* rows,
                                                  const double* below, double* x, const int32_t* map = nullptr)
{
    for (int64_t i = 0; i < count; ++i) {
        double* xi = x + (map ? map[rows[i]] : rows[i]) * w;
        const double* bi = below + i * w;
        for (int64_t c = 0; c < w; ++c)
            xi[c] += bi[c];
    }
}

[[gnu::always_inline]] inline void Gather_Rows_Below(int64_t count, int64_t w, const SuiteSparse_long* rows,
                                                     const double* x, double* below, const int32_t* map = nullptr)
{
    for (int64_t i = 0; i < count; ++i) {
        const double* xi = x + (map ? map[rows[i]] : rows[i]) * w;
        std::copy(xi, xi + w, below + i * w);
    }
}

// f(std::integral_constant<int, nb>) for nb of 1 to 4 columns.
template <class F>
[[gnu::always_inline]] inline void With_Block_Columns(int nb, F f)
{
    switch (nb) {
    case 4: f(std::integral_constant<int, 4>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    default: f(std::integral_constant<int, 1>{}); break;
    }
}

// The factor's arrays as the sweeps read them. With row set, the sweeps
// hold the rows of a set of supernodes alone (Sweep_Rows_Set): factor row k
// at row row[k] of x, and they take those supernodes alone.
struct Sweep_Factor {
    const SuiteSparse_long* super;
    const SuiteSparse_long* pi;
    const SuiteSparse_long* px;
    const SuiteSparse_long* ls;
    const double* lx;
    const int32_t* row = nullptr;
};

[[gnu::always_inline]] inline Sweep_Factor Sweep_Factor_Of(const cholmod_factor* L)
{
    return {static_cast<const SuiteSparse_long*>(L->super), static_cast<const SuiteSparse_long*>(L->pi),
            static_cast<const SuiteSparse_long*>(L->px), static_cast<const SuiteSparse_long*>(L->s),
            static_cast<const double*>(L->x)};
}

// The row of x that holds factor row k.
[[gnu::always_inline]] inline int64_t Row_Of(const Sweep_Factor& f, int64_t k)
{
    return f.row ? f.row[k] : k;
}

// Forward, columns c0 .. c1 - 1 of supernode q (c0 a multiple of 4, c1 one
// too or its last): L y = b on them, four at a time, the updates of each
// block of four added into the rows of its columns up to c1 and into the
// first `pushed` rows below the supernode, held in below.
template <int R>
[[gnu::always_inline]] inline void Forward_Columns(const Sweep_Factor& f, int64_t q, int64_t r, double* x,
                                                  int64_t c0, int64_t c1, int64_t pushed, double* below)
{
    const int64_t k1 = f.super[q], ncol = f.super[q + 1] - k1;
    const int64_t nrow = f.pi[q + 1] - f.pi[q];
    const double* v = f.lx + f.px[q];   // nrow x ncol by columns
    double* xs = x + Row_Of(f, k1) * r;
    for (int64_t jb = c0; jb < c1; jb += 4) {
        const int nb = static_cast<int>(std::min<int64_t>(4, ncol - jb));
        const double* col[4] = {};
        const double* src[4] = {};
        for (int t = 0; t < nb; ++t) {
            const int64_t j = jb + t;
            const double* cj = v + j * nrow;
            double* xj = xs + j * r;
            for (int u = 0; u < t; ++u)
                Subtract_Scaled_Row(r, v[(jb + u) * nrow + j], xs + (jb + u) * r, xj);
            Divide_Row(r, cj[j], xj);
            col[t] = cj + jb + nb;
            src[t] = xj;
        }
        With_Block_Columns(nb, [&](auto width) __attribute__((always_inline)) {
            Rows_Update<R, width()>(r, c1 - jb - nb, col, src, xs + (jb + nb) * r);
            if (pushed > 0) {
                for (int t = 0; t < nb; ++t)
                    col[t] += ncol - jb - nb;
                Rows_Update<R, width()>(r, pushed, col, src, below);
            }
        });
    }
}

// 1 when the rows of supernode q's columns in x hold zeros alone (of
// either sign). Its forward step then changes nothing but the sign of a
// zero, and is left out: a block of unit currents, nonzero at a few nodes,
// sweeps forward only the supernodes above those nodes. The test depends on
// the values alone, so every sweep of a block leaves out the same steps.
[[gnu::always_inline]] inline bool Supernode_Rows_Zero(const Sweep_Factor& f, int64_t q, int64_t r,
                                                      const double* x)
{
    const double* xs = x + Row_Of(f, f.super[q]) * r;
    const int64_t count = (f.super[q + 1] - f.super[q]) * r;
    for (int64_t i = 0; i < count; i += 8) {
        bool zero = true;
        for (int64_t c = i; c < std::min(count, i + 8); ++c)
            zero &= xs[c] == 0.0;
        if (!zero)
            return false;
    }
    return true;
}

// Forward, supernode q: all its columns, and the updates of its first
// `pushed` rows below added into their rows of x.
template <int R>
[[gnu::always_inline]] inline void Forward_Supernode(const Sweep_Factor& f, int64_t q, int64_t r, double* x,
                                                    int64_t pushed, double* below)
{
    if (Supernode_Rows_Zero(f, q, r, x))
        return;
    const int64_t ncol = f.super[q + 1] - f.super[q];
    std::fill(below, below + pushed * r, 0.0);
    Forward_Columns<R>(f, q, r, x, 0, ncol, pushed, below);
    Add_Rows_Below(pushed, r, f.ls + f.pi[q] + ncol, below, x, f.row);
}

// Forward, the updates of the solved supernode q to its rows below at
// .. at + m - 1 (counted from its first row below), made in target and
// added into their rows of x: each row gets the very values the sweep
// over q adds into it.
template <int R>
[[gnu::always_inline]] inline void Forward_Below(const Sweep_Factor& f, int64_t q, int64_t r, int64_t at,
                                                int64_t m, double* x, double* target)
{
    if (Supernode_Rows_Zero(f, q, r, x))
        return;
    const int64_t k1 = f.super[q], ncol = f.super[q + 1] - k1;
    const int64_t nrow = f.pi[q + 1] - f.pi[q];
    const double* v = f.lx + f.px[q];
    const double* xs = x + Row_Of(f, k1) * r;
    std::fill(target, target + m * r, 0.0);
    for (int64_t jb = 0; jb < ncol; jb += 4) {
        const int nb = static_cast<int>(std::min<int64_t>(4, ncol - jb));
        const double* col[4];
        const double* src[4];
        for (int t = 0; t < nb; ++t) {
            col[t] = v + (jb + t) * nrow + ncol + at;
            src[t] = xs + (jb + t) * r;
        }
        With_Block_Columns(nb, [&](auto width) __attribute__((always_inline)) {
            Rows_Update<R, width()>(r, m, col, src, target);
        });
    }
    Add_Rows_Below(m, r, f.ls + f.pi[q] + ncol + at, target, x, f.row);
}

// Forward, the updates of the solved columns c0 .. c1 - 1 of supernode q to
// the rows of its columns lo .. hi - 1 (all at c1 or beyond), block by
// block as Forward_Columns adds them.
template <int R>
[[gnu::always_inline]] inline void Forward_Panel_Rows(const Sweep_Factor& f, int64_t q, int64_t r, double* x,
                                                     int64_t c0, int64_t c1, int64_t lo, int64_t hi)
{
    const int64_t k1 = f.super[q], ncol = f.super[q + 1] - k1;
    const int64_t nrow = f.pi[q + 1] - f.pi[q];
    const double* v = f.lx + f.px[q];
    double* xs = x + Row_Of(f, k1) * r;
    for (int64_t jb = c0; jb < c1; jb += 4) {
        const int nb = static_cast<int>(std::min<int64_t>(4, ncol - jb));
        const double* col[4];
        const double* src[4];
        for (int t = 0; t < nb; ++t) {
            col[t] = v + (jb + t) * nrow + lo;
            src[t] = xs + (jb + t) * r;
        }
        With_Block_Columns(nb, [&](auto width) __attribute__((always_inline)) {
            Rows_Update<R, width()>(r, hi - lo, col, src, xs + lo * r);
        });
    }
}

// Backward, the products of the block of columns jb .. jb + 3 of supernode
// q with the rows below it (held in below) taken from their rows of x.
template <int R>
[[gnu::always_inline]] inline void Backward_Below(const Sweep_Factor& f, int64_t q, int64_t jb, int64_t r,
                                                 double* x, const double* below)
{
    const int64_t k1 = f.super[q], ncol = f.super[q + 1] - k1;
    const int64_t nrow = f.pi[q + 1] - f.pi[q], nbelow = nrow - ncol;
    const double* v = f.lx + f.px[q];
    double* xs = x + Row_Of(f, k1) * r;
    const int nb = static_cast<int>(std::min<int64_t>(4, ncol - jb));
    const double* col[4];
    double* dest[4];
    for (int t = 0; t < nb; ++t) {
        col[t] = v + (jb + t) * nrow + ncol;
        dest[t] = xs + (jb + t) * r;
    }
    With_Block_Columns(nb, [&](auto width) __attribute__((always_inline)) {
        Columns_Update<R, width()>(r, nbelow, col, below, dest);
    });
}

// Backward, supernode q: L' x = y on its columns, the blocks of four in
// reverse; with below_done the products with the rows below were taken
// already (Backward_Below, on the rows gathered into below).
template <int R>
[[gnu::always_inline]] inline void Backward_Supernode(const Sweep_Factor& f, int64_t q, int64_t r, double* x,
                                                     double* below, bool below_done)
{
    const int64_t k1 = f.super[q], ncol = f.super[q + 1] - k1;
    const int64_t nrow = f.pi[q + 1] - f.pi[q], nbelow = nrow - ncol;
    const SuiteSparse_long* rows = f.ls + f.pi[q];
    const double* v = f.lx + f.px[q];
    double* xs = x + Row_Of(f, k1) * r;
    if (!below_done)
        Gather_Rows_Below(nbelow, r, rows + ncol, x, below, f.row);
    for (int64_t jb = ((ncol - 1) / 4) * 4; jb >= 0; jb -= 4) {
        const int nb = static_cast<int>(std::min<int64_t>(4, ncol - jb));
        if (!below_done)
            Backward_Below<R>(f, q, jb, r, x, below);
        const double* col[4];
        double* dest[4];
        for (int t = 0; t < nb; ++t) {
            col[t] = v + (jb + t) * nrow + jb + nb;
            dest[t] = xs + (jb + t) * r;
        }
        With_Block_Columns(nb, [&](auto width) __attribute__((always_inline)) {
            Columns_Update<R, width()>(r, ncol - jb - nb, col, xs + (jb + nb) * r, dest);
        });
        for (int t = nb - 1; t >= 0; --t) {
            const int64_t j = jb + t;
            const double* cj = v + j * nrow;
            double* xj = xs + j * r;
            for (int u = t + 1; u < nb; ++u)
                Subtract_Scaled_Row(r, cj[jb + u], xs + (jb + u) * r, xj);
            Divide_Row(r, cj[j], xj);
        }
    }
}

// The supernodes a block's sweeps are held to (Set_Sparse_Solve_Nodes):
// those of the nodes where its right-hand sides may be nonzero and its
// solutions are read, and every supernode above them on the path to the
// root. The forward sweep changes nothing outside them (the right-hand
// sides are zero below every other supernode, and the sweep leaves such a
// supernode out, Supernode_Rows_Zero), and the solution at a supernode's
// columns depends on its own rows and on those of the supernodes above it
// alone: so the sweeps over the set alone give the nodes in it the very
// values of the sweeps over the whole factor, in the same operations.
// Their rows are held alone, the supernodes' columns in ascending order.
//
// A read set (Set_Sparse_Read_Nodes) holds the backward sweep alone: the
// forward sweep takes every supernode over the whole rows, as right-hand
// sides nonzero everywhere need, and the backward sweep then the set's
// supernodes from the root down. The solution at a supernode's columns
// depends on the forward sweep's rows there and on the solution at the
// supernodes above it alone, so the nodes of the set get the very values of
// the whole backward sweep, in the same operations.
struct Sweep_Set {
    int32_t* row;       // per row of the factor: its row in the set's rows, -1 outside
    int64_t* supers;    // the supernodes of the set, ascending
    unsigned char* in;  // per supernode: 1 in the set
    int64_t count;      // of them
    int64_t rows;       // the rows they hold
};

void Free_Sweep_Set(Sweep_Set** set)
{
    if (!*set)
        return;
    Free_Array(&(*set)->row);
    Free_Array(&(*set)->supers);
    Free_Array(&(*set)->in);
    Free_Array(set);
}

// With back (a read set) the forward sweep takes the whole rows and the
// backward sweep the supernodes of back alone.
template <int R>
[[gnu::always_inline]] inline void Supernodal_Sweeps(const cholmod_factor* L, int64_t r_runtime, double* x,
                                                    double* below, const Sweep_Set* set, const Sweep_Set* back)
{
    const int64_t r = R > 0 ? R : r_runtime;
    Sweep_Factor f = Sweep_Factor_Of(L);
    if (back && !set) {
        const int64_t nsuper = static_cast<int64_t>(L->nsuper);
        for (int64_t q = 0; q < nsuper; ++q)
            Forward_Supernode<R>(f, q, r, x, (f.pi[q + 1] - f.pi[q]) - (f.super[q + 1] - f.super[q]), below);
        for (int64_t i = back->count - 1; i >= 0; --i)
            Backward_Supernode<R>(f, back->supers[i], r, x, below, false);
        return;
    }
    if (set) {
        f.row = set->row;
        for (int64_t i = 0; i < set->count; ++i) {
            const int64_t q = set->supers[i];
            Forward_Supernode<R>(f, q, r, x, (f.pi[q + 1] - f.pi[q]) - (f.super[q + 1] - f.super[q]), below);
        }
        for (int64_t i = set->count - 1; i >= 0; --i)
            Backward_Supernode<R>(f, set->supers[i], r, x, below, false);
        return;
    }
    const int64_t nsuper = static_cast<int64_t>(L->nsuper);
    for (int64_t q = 0; q < nsuper; ++q)
        Forward_Supernode<R>(f, q, r, x, (f.pi[q + 1] - f.pi[q]) - (f.super[q + 1] - f.super[q]), below);
    for (int64_t q = nsuper - 1; q >= 0; --q)
        Backward_Supernode<R>(f, q, r, x, below, false);
}

// Compiled for the processor's widest vectors at run time. Each column of
// the right-hand sides takes the same operations in the same order whatever
// the width of its block, so its solution is the same to the last bit in a
// block of any width.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Supernodal_Solve_Block(const cholmod_factor* L, double* x, double* below, const Sweep_Set* set,
                            const Sweep_Set* back)
{
    Supernodal_Sweeps<SHARED_FACTOR_BLOCK>(L, SHARED_FACTOR_BLOCK, x, below, set, back);
}


__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Supernodal_Solve_Columns(const cholmod_factor* L, int64_t r, double* x, double* below, const Sweep_Set* set,
                              const Sweep_Set* back)
{
    Supernodal_Sweeps<0>(L, r, x, below, set, back);
}

// ---- The two sweeps of one block on several threads
//
// The supernodes (in postorder: a subtree is a run of them ending at its
// root) are split once per factor into parts, whole subtrees of at most
// 1/SWEEP_PARTS of the factor's entries (or a single supernode), and the
// top supernodes above them. Each part and each top is a task, scheduled
// over the tree: forward, a part may start at once and a top when every
// task below it is done; backward, a task starts when the top above it is
// done. The threads of the team take the tasks from one queue as they
// become ready, each task on one thread: the parts' supernodes add their
// updates into the rows of their own part as the sweep above does, and a
// top takes the updates of every supernode below it into its rows, in
// ascending order of those supernodes as the sweep above adds them, then
// solves its columns. The team tops (those of much work, near the root,
// where the tree has too few branches for the threads, and every top above
// them) come between the two queues, one after another, each shared out by
// the whole team: forward its rows (and a wide one's columns a panel at a
// time), backward the products of its columns with the rows below it by
// blocks of four columns. Every row and every column of the block takes the
// same operations in the same order as in Supernodal_Sweeps, so the
// solution is the same to the last bit on any number of threads and in any
// order the tasks are taken; the split depends on the factor alone.
constexpr int64_t SWEEP_PARTS = 64;
// The columns of a wide top supernode solved on one thread at a time in the
// forward sweep (a multiple of 4).
constexpr int64_t SWEEP_PANEL = 64;
// A top of more than 1/SWEEP_TEAM_SHARE of the factor's entries (its own
// and those of the updates it takes) is swept by the whole team, and so is
// every top above it.
constexpr int64_t SWEEP_TEAM_SHARE = 8;

struct Sweep_Plan {
    int64_t parts;
    int64_t* part_first;   // part p: supernodes part_first[p] .. part_last[p]
    int64_t* part_last;
    int64_t tops;
    int64_t* top;          // the top supernodes, ascending
    int64_t* pushed;       // per supernode: the rows below it that it adds into itself
    int64_t* pull_start;   // top supernode t takes entries pull_start[t] .. pull_start[t + 1] - 1:
    int32_t* pull_super;   // the updates of this supernode
    int32_t* pull_at;      // to its rows below from this one (counted from its first row below)
    int32_t* pull_count;   // this many
    // The schedule of the sweeps over the tree: task p < parts is part p,
    // task parts + t top t. The team tops (the tops of much work and every
    // top above them) are swept by the whole team, one after another; every
    // other task by one thread, as soon as the tasks it waits for are done.
    int64_t* task_parent;  // per task: the task of the top above it (-1: none)
    int32_t* children;     // per task: the tasks directly below it
    int64_t* child_start;  // task k's children: child[child_start[k] .. child_start[k + 1] - 1],
    int32_t* child;        // the heaviest first
    unsigned char* team;   // per task: a team top
    int64_t team_tops;
    int64_t* team_top;     // the team tops, ascending
    int64_t team_panels;   // the most panels of SWEEP_PANEL columns of one of them
    int64_t forward_first; // the tasks that start the forward sweep: first[0 .. forward_first - 1],
    int64_t backward_first;// those that start the backward sweep: first[forward_first ..
    int32_t* first;        //  forward_first + backward_first - 1], each the heaviest first
};

void Free_Sweep_Plan(Sweep_Plan** plan)
{
    Sweep_Plan* p = *plan;
    if (!p)
        return;
    Free_Array(&p->part_first);
    Free_Array(&p->part_last);
    Free_Array(&p->top);
    Free_Array(&p->pushed);
    Free_Array(&p->pull_start);
    Free_Array(&p->pull_super);
    Free_Array(&p->pull_at);
    Free_Array(&p->pull_count);
    Free_Array(&p->task_parent);
    Free_Array(&p->children);
    Free_Array(&p->child_start);
    Free_Array(&p->child);
    Free_Array(&p->team);
    Free_Array(&p->team_top);
    Free_Array(&p->first);
    Free_Array(plan);
}

// The plan of a supernodal factor; null when it cannot be made (too few
// supernodes, a tree not in postorder, no memory): the sweeps then run on
// one thread.
Sweep_Plan* Make_Sweep_Plan(const cholmod_factor* L)
{
    const int64_t ns = static_cast<int64_t>(L->nsuper), n = static_cast<int64_t>(L->n);
    if (ns < 2 || ns >= INT32_MAX || !L->is_super)
        return nullptr;
    const Sweep_Factor f = Sweep_Factor_Of(L);
    std::vector<int64_t> owner(static_cast<size_t>(n)), parent(static_cast<size_t>(ns), -1),
        first(static_cast<size_t>(ns)), size(static_cast<size_t>(ns), 1);
    std::vector<double> weight(static_cast<size_t>(ns));
    for (int64_t q = 0; q < ns; ++q)
        for (int64_t c = f.super[q]; c < f.super[q + 1]; ++c)
            owner[static_cast<size_t>(c)] = q;
    for (int64_t q = 0; q < ns; ++q) {
        const int64_t ncol = f.super[q + 1] - f.super[q], nrow = f.pi[q + 1] - f.pi[q];
        first[static_cast<size_t>(q)] = q;
        weight[static_cast<size_t>(q)] += static_cast<double>(nrow) * static_cast<double>(ncol);
        if (nrow > ncol) {
            const int64_t p = owner[static_cast<size_t>(f.ls[f.pi[q] + ncol])];
            if (p <= q)
                return nullptr;
            parent[static_cast<size_t>(q)] = p;
        }
    }
    for (int64_t q = 0; q < ns; ++q) {
        const int64_t p = parent[static_cast<size_t>(q)];
        if (size[static_cast<size_t>(q)] != q - first[static_cast<size_t>(q)] + 1)
            return nullptr;   // not a run: not in postorder
        if (p >= 0) {
            first[static_cast<size_t>(p)] = std::min(first[static_cast<size_t>(p)], first[static_cast<size_t>(q)]);
            size[static_cast<size_t>(p)] += size[static_cast<size_t>(q)];
            weight[static_cast<size_t>(p)] += weight[static_cast<size_t>(q)];
        }
    }
    // Children, for the split.
    std::vector<int64_t> child_start(static_cast<size_t>(ns) + 1, 0), children(static_cast<size_t>(ns));
    double total = 0.0;
    for (int64_t q = 0; q < ns; ++q) {
        if (parent[static_cast<size_t>(q)] >= 0)
            ++child_start[static_cast<size_t>(parent[static_cast<size_t>(q)]) + 1];
        else
            total += weight[static_cast<size_t>(q)];
    }
    for (int64_t q = 0; q < ns; ++q)
        child_start[static_cast<size_t>(q) + 1] += child_start[static_cast<size_t>(q)];
    {
        std::vector<int64_t> fill(child_start.begin(), child_start.end() - 1);
        for (int64_t q = 0; q < ns; ++q)
            if (parent[static_cast<size_t>(q)] >= 0)
                children[static_cast<size_t>(fill[static_cast<size_t>(parent[static_cast<size_t>(q)])]++)] = q;
    }
    // The heaviest subtree is split (its root to the top) until each part
    // holds at most 1/SWEEP_PARTS of the entries or is a single supernode.
    std::vector<char> is_top(static_cast<size_t>(ns), 0);
    std::vector<std::pair<double, int64_t>> heap;
    std::vector<int64_t> final_parts;
    for (int64_t q = 0; q < ns; ++q)
        if (parent[static_cast<size_t>(q)] < 0)
            heap.push_back({weight[static_cast<size_t>(q)], q});
    std::make_heap(heap.begin(), heap.end());
    const double limit = total / static_cast<double>(SWEEP_PARTS);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end());
        const auto [w, q] = heap.back();
        heap.pop_back();
        if (w <= limit) {
            final_parts.push_back(q);
            for (const auto& h : heap)
                final_parts.push_back(h.second);
            heap.clear();
            break;
        }
        if (child_start[static_cast<size_t>(q) + 1] == child_start[static_cast<size_t>(q)]) {
            final_parts.push_back(q);
            continue;
        }
        is_top[static_cast<size_t>(q)] = 1;
        for (int64_t c = child_start[static_cast<size_t>(q)]; c < child_start[static_cast<size_t>(q) + 1]; ++c) {
            const int64_t k = children[static_cast<size_t>(c)];
            heap.push_back({weight[static_cast<size_t>(k)], k});
            std::push_heap(heap.begin(), heap.end());
        }
    }
    std::sort(final_parts.begin(), final_parts.end());
    Sweep_Plan* plan = nullptr;
    if (Alloc_Array(&plan, 1) != 0)
        return nullptr;
    int64_t tops = 0;
    for (int64_t q = 0; q < ns; ++q)
        tops += is_top[static_cast<size_t>(q)];
    plan->parts = static_cast<int64_t>(final_parts.size());
    plan->tops = tops;
    bool ok = Alloc_Array(&plan->part_first, plan->parts) == 0 && Alloc_Array(&plan->part_last, plan->parts) == 0 &&
              Alloc_Array(&plan->top, tops) == 0 && Alloc_Array(&plan->pushed, ns) == 0 &&
              Alloc_Array(&plan->pull_start, tops + 1) == 0;
    std::vector<int64_t> top_index(static_cast<size_t>(ns), -1);
    if (ok) {
        for (int64_t q = 0, t = 0; q < ns; ++q)
            if (is_top[static_cast<size_t>(q)]) {
                top_index[static_cast<size_t>(q)] = t;
                plan->top[t++] = q;
            }
        for (int64_t p = 0; p < plan->parts; ++p) {
            const int64_t root = final_parts[static_cast<size_t>(p)];
            plan->part_first[p] = first[static_cast<size_t>(root)];
            plan->part_last[p] = root;
            // A part's rows end at its root's last column: the rows below
            // beyond are the top's.
            for (int64_t q = first[static_cast<size_t>(root)]; q <= root; ++q) {
                const int64_t ncol = f.super[q + 1] - f.super[q], nrow = f.pi[q + 1] - f.pi[q];
                const SuiteSparse_long* below = f.ls + f.pi[q] + ncol;
                plan->pushed[q] = std::lower_bound(below, below + (nrow - ncol),
                                                   static_cast<SuiteSparse_long>(f.super[root + 1])) - below;
            }
        }
        // The entries of each top supernode: a run of the rows below a
        // supernode that fall in its columns.
        std::vector<int64_t> counts(static_cast<size_t>(tops) + 1, 0);
        for (int pass = 0; pass < 2 && ok; ++pass) {
            std::vector<int64_t> fill;
            if (pass == 1) {
                for (int64_t t = 0; t < tops; ++t)
                    counts[static_cast<size_t>(t) + 1] += counts[static_cast<size_t>(t)];
                std::copy(counts.begin(), counts.end(), plan->pull_start);
                const int64_t entries = counts[static_cast<size_t>(tops)];
                ok = Alloc_Array(&plan->pull_super, entries) == 0 && Alloc_Array(&plan->pull_at, entries) == 0 &&
                     Alloc_Array(&plan->pull_count, entries) == 0;
                fill.assign(counts.begin(), counts.end() - 1);
                if (!ok)
                    break;
            }
            for (int64_t q = 0; q < ns && ok; ++q) {
                const int64_t ncol = f.super[q + 1] - f.super[q], nbelow = f.pi[q + 1] - f.pi[q] - ncol;
                const SuiteSparse_long* below = f.ls + f.pi[q] + ncol;
                for (int64_t i = is_top[static_cast<size_t>(q)] ? 0 : plan->pushed[q]; i < nbelow;) {
                    const int64_t a = owner[static_cast<size_t>(below[i])];
                    const int64_t t = top_index[static_cast<size_t>(a)];
                    int64_t j = i + 1;
                    while (j < nbelow && below[j] < f.super[a + 1])
                        ++j;
                    if (t < 0) {
                        ok = false;   // a row outside the part that is not the top's
                        break;
                    }
                    if (pass == 0) {
                        ++counts[static_cast<size_t>(t) + 1];
                    } else {
                        const int64_t e = fill[static_cast<size_t>(t)]++;
                        plan->pull_super[e] = static_cast<int32_t>(q);
                        plan->pull_at[e] = static_cast<int32_t>(i);
                        plan->pull_count[e] = static_cast<int32_t>(j - i);
                    }
                    i = j;
                }
            }
        }
    }
    // The schedule: each part and top a task, waiting in the forward sweep
    // for the tasks below it and in the backward sweep for the one above.
    const int64_t parts = ok ? plan->parts : 0, tasks = parts + tops;
    if (ok)
        ok = Alloc_Array(&plan->task_parent, tasks) == 0 && Alloc_Array(&plan->children, tasks) == 0 &&
             Alloc_Array(&plan->child_start, tasks + 1) == 0 && Alloc_Array(&plan->child, tasks) == 0 &&
             Alloc_Array(&plan->team, tasks) == 0 && Alloc_Array(&plan->first, 2 * tasks) == 0;
    if (ok) {
        std::vector<double> task_weight(static_cast<size_t>(tasks));
        auto task_of = [&](int64_t q) -> int64_t {
            const int64_t p = parent[static_cast<size_t>(q)];
            return p < 0 ? -1 : top_index[static_cast<size_t>(p)] < 0 ? -2 : parts + top_index[static_cast<size_t>(p)];
        };
        for (int64_t p = 0; p < parts; ++p) {
            const int64_t root = final_parts[static_cast<size_t>(p)];
            plan->task_parent[p] = task_of(root);
            task_weight[static_cast<size_t>(p)] = weight[static_cast<size_t>(root)];
        }
        // A top's work: its own entries and those of its pulls.
        const double team_work = total / static_cast<double>(SWEEP_TEAM_SHARE);
        for (int64_t t = 0; t < tops; ++t) {
            const int64_t a = plan->top[t], k = parts + t;
            plan->task_parent[k] = task_of(a);
            task_weight[static_cast<size_t>(k)] = weight[static_cast<size_t>(a)];
            double work = static_cast<double>(f.pi[a + 1] - f.pi[a]) * static_cast<double>(f.super[a + 1] - f.super[a]);
            for (int64_t e = plan->pull_start[t]; e < plan->pull_start[t + 1]; ++e) {
                const int64_t q = plan->pull_super[e];
                work += static_cast<double>(plan->pull_count[e]) * static_cast<double>(f.super[q + 1] - f.super[q]);
            }
            plan->team[k] = work > team_work ? 1 : 0;
        }
        for (int64_t k = 0; k < tasks && ok; ++k) {
            const int64_t p = plan->task_parent[k];
            if (p == -2 || p >= tasks || (p >= 0 && p <= k)) {
                ok = false;   // not a tree of tasks in ascending order
                break;
            }
            if (p >= 0) {
                plan->children[p]++;
                // Every top above a team top is one too.
                if (plan->team[k])
                    plan->team[p] = 1;
            }
        }
        if (ok) {
            auto heavier = [&](int32_t a, int32_t b) {
                return task_weight[static_cast<size_t>(a)] > task_weight[static_cast<size_t>(b)] ||
                       (task_weight[static_cast<size_t>(a)] == task_weight[static_cast<size_t>(b)] && a < b);
            };
            plan->child_start[0] = 0;
            for (int64_t k = 0; k < tasks; ++k)
                plan->child_start[k + 1] = plan->child_start[k] + plan->children[k];
            std::vector<int64_t> fill(plan->child_start, plan->child_start + tasks);
            for (int64_t k = 0; k < tasks; ++k)
                if (plan->task_parent[k] >= 0)
                    plan->child[fill[static_cast<size_t>(plan->task_parent[k])]++] = static_cast<int32_t>(k);
            for (int64_t k = 0; k < tasks; ++k)
                std::sort(plan->child + plan->child_start[k], plan->child + plan->child_start[k + 1], heavier);
            std::vector<int32_t> forward, backward;
            for (int64_t k = 0; k < tasks; ++k) {
                if (plan->team[k])
                    continue;
                if (plan->children[k] == 0)
                    forward.push_back(static_cast<int32_t>(k));
                const int64_t p = plan->task_parent[k];
                if (p < 0 || plan->team[p])
                    backward.push_back(static_cast<int32_t>(k));
            }
            std::sort(forward.begin(), forward.end(), heavier);
            std::sort(backward.begin(), backward.end(), heavier);
            plan->forward_first = static_cast<int64_t>(forward.size());
            plan->backward_first = static_cast<int64_t>(backward.size());
            std::copy(forward.begin(), forward.end(), plan->first);
            std::copy(backward.begin(), backward.end(), plan->first + forward.size());
            plan->team_tops = 0;
            for (int64_t t = 0; t < tops; ++t)
                plan->team_tops += plan->team[parts + t];
            ok = Alloc_Array(&plan->team_top, std::max<int64_t>(1, plan->team_tops)) == 0;
            plan->team_panels = 1;
            for (int64_t t = 0, i = 0; t < tops && ok; ++t)
                if (plan->team[parts + t]) {
                    plan->team_top[i++] = t;
                    const int64_t a = plan->top[t];
                    plan->team_panels =
                        std::max<int64_t>(plan->team_panels, (f.super[a + 1] - f.super[a] + SWEEP_PANEL - 1) / SWEEP_PANEL);
                }
        }
    }
    if (!ok)
        Free_Sweep_Plan(&plan);
    return plan;
}

// One step of the planned sweeps (Planned_Sweeps) on a block of r columns.
struct Sweep_Job {
    const cholmod_factor* L;
    const Sweep_Plan* plan;
    int64_t r;
    double* x;
    double* shared;   // the rows below a top supernode, for all the threads
    const unsigned char* back;   // per supernode: 1 when swept backward (null: every one)
};

enum {
    SWEEP_PART_FORWARD,    // item: a part
    SWEEP_TOP_PULL,        // item: top supernode top, its columns lo .. hi - 1 (counted from its first)
    SWEEP_TOP_PANEL,       // item: its columns panel .. hi - 1
    SWEEP_TOP_PANEL_ROWS,  // item: the updates of those to its columns item .. hi - 1 (end: the panel's end)
    SWEEP_TOP_GATHER,      // item: top supernode top
    SWEEP_TOP_BELOW,       // item: a block of four columns of top supernode top
    SWEEP_TOP_BACKWARD,    // item: top supernode top
    SWEEP_PART_BACKWARD,   // item: a part
    SWEEP_TASK_FORWARD,    // item: top supernode top, pulled and solved on one thread
    SWEEP_TASK_BACKWARD,   // item: top supernode top, on one thread
};

// Forward, the updates of the supernodes below top supernode `top` to the
// rows of its columns lo .. hi - 1 (counted from its first), in ascending
// order of those supernodes, made in own.
template <int R>
[[gnu::always_inline]] inline void Pull_Top(const Sweep_Factor& f, const Sweep_Plan* plan, int64_t top, int64_t lo,
                                           int64_t hi, int64_t r, double* x, double* own)
{
    const int64_t a = plan->top[top];
    const SuiteSparse_long from = f.super[a] + lo, end = f.super[a] + hi;
    for (int64_t e = plan->pull_start[top]; e < plan->pull_start[top + 1]; ++e) {
        const int64_t q = plan->pull_super[e];
        const SuiteSparse_long* below = f.ls + f.pi[q] + (f.super[q + 1] - f.super[q]);
        const SuiteSparse_long* run = below + plan->pull_at[e];
        const SuiteSparse_long* b0 = std::lower_bound(run, run + plan->pull_count[e], from);
        const SuiteSparse_long* b1 = std::lower_bound(b0, run + plan->pull_count[e], end);
        if (b1 > b0)
            Forward_Below<R>(f, q, r, b0 - below, b1 - b0, x, own);
    }
}

template <int R>
[[gnu::always_inline]] inline void Sweep_Step(const Sweep_Job* job, int kind, int64_t top, int64_t item,
                                             int64_t hi, double* own, int64_t panel, int64_t end)
{
    const Sweep_Factor f = Sweep_Factor_Of(job->L);
    const Sweep_Plan* plan = job->plan;
    const int64_t r = R > 0 ? R : job->r;
    double* x = job->x;
    const int64_t a = top >= 0 ? plan->top[top] : -1;
    switch (kind) {
    case SWEEP_PART_FORWARD:
        for (int64_t q = plan->part_first[item]; q <= plan->part_last[item]; ++q)
            Forward_Supernode<R>(f, q, r, x, plan->pushed[q], own);
        break;
    case SWEEP_TOP_PULL:
        Pull_Top<R>(f, plan, top, item, hi, r, x, own);
        break;
    case SWEEP_TOP_PANEL:
        Forward_Columns<R>(f, a, r, x, panel, hi, 0, nullptr);
        break;
    case SWEEP_TOP_PANEL_ROWS:
        Forward_Panel_Rows<R>(f, a, r, x, panel, end, item, hi);
        break;
    case SWEEP_TOP_GATHER: {
        if (job->back && !job->back[a])
            break;
        const int64_t ncol = f.super[a + 1] - f.super[a];
        Gather_Rows_Below(f.pi[a + 1] - f.pi[a] - ncol, r, f.ls + f.pi[a] + ncol, x, job->shared);
        break;
    }
    case SWEEP_TOP_BELOW:
        if (!job->back || job->back[a])
            Backward_Below<R>(f, a, 4 * item, r, x, job->shared);
        break;
    case SWEEP_TOP_BACKWARD:
        if (!job->back || job->back[a])
            Backward_Supernode<R>(f, a, r, x, job->shared, true);
        break;
    case SWEEP_PART_BACKWARD:
        for (int64_t q = plan->part_last[item]; q >= plan->part_first[item]; --q)
            if (!job->back || job->back[q])
                Backward_Supernode<R>(f, q, r, x, own, false);
        break;
    case SWEEP_TASK_FORWARD:
        Pull_Top<R>(f, plan, top, 0, f.super[a + 1] - f.super[a], r, x, own);
        Forward_Supernode<R>(f, a, r, x, 0, own);
        break;
    case SWEEP_TASK_BACKWARD:
        if (!job->back || job->back[a])
            Backward_Supernode<R>(f, a, r, x, own, false);
        break;
    }
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Sweep_Step_Block(const Sweep_Job* job, int kind, int64_t top, int64_t item, int64_t hi, double* own,
                      int64_t panel, int64_t end)
{
    Sweep_Step<SHARED_FACTOR_BLOCK>(job, kind, top, item, hi, own, panel, end);
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Sweep_Step_Columns(const Sweep_Job* job, int kind, int64_t top, int64_t item, int64_t hi, double* own,
                        int64_t panel, int64_t end)
{
    Sweep_Step<0>(job, kind, top, item, hi, own, panel, end);
}

// The two sweeps over r columns in x on `threads` threads (Sweep_Plan);
// own holds threads x (widest rows below) x r values, shared that much
// again, schedule Sweep_Schedule_Size(plan) values. With back (per
// supernode) the backward sweep takes the supernodes marked there alone
// (a read set, closed towards the root): the tasks run as before and leave
// the others out.
int64_t Sweep_Schedule_Size(const Sweep_Plan* plan)
{
    return 16 + 2 * (plan->parts + plan->tops) + 8 * plan->team_panels;
}

// One turn of a wait for another thread: a spin first, then the processor
// left to others.
inline void Wait_A_Little(int spin)
{
    if (spin < 256)
        __builtin_ia32_pause();
    else
        std::this_thread::yield();
}

void Wait_Until_Set(int64_t* flag)
{
    const std::atomic_ref<int64_t> at(*flag);
    for (int spin = 0; at.load(std::memory_order_acquire) == 0; ++spin)
        Wait_A_Little(spin);
}

// A barrier of the parallel region the calling thread is in.
void Region_Barrier()
{
#pragma omp barrier
}

void Planned_Sweeps(const cholmod_factor* L, const Sweep_Plan* plan, int64_t r, double* x, double* shared,
                    double* own, int64_t below_rows, int threads, int64_t* schedule, const unsigned char* back,
                    Thread_Team* team)
{
    const Sweep_Job job{L, plan, r, x, shared, back};
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    auto step = r == SHARED_FACTOR_BLOCK ? Sweep_Step_Block : Sweep_Step_Columns;
    const int64_t parts = plan->parts, tasks = parts + plan->tops, queued = tasks - plan->team_tops;
    // The queue of the tasks ready: slot h holds task + 1 once it is put in
    // (0 before), head the next slot to take, tail the next to fill, each on
    // a cache line of its own; waiting, per task, the tasks below it not yet
    // done in the forward sweep.
    int64_t* head = schedule;
    int64_t* tail = schedule + 8;
    int64_t* waiting = schedule + 16;
    int64_t* slot = waiting + tasks;
    int64_t* solved = slot + tasks;   // per panel of a team top (a cache line each): 1 once solved
    auto start = [&](bool forward) {
        const int64_t count = forward ? plan->forward_first : plan->backward_first;
        const int32_t* from = plan->first + (forward ? 0 : plan->forward_first);
        std::fill(slot, slot + tasks, 0);
        for (int64_t i = 0; i < count; ++i)
            slot[i] = from[i] + 1;
        *head = 0;
        *tail = count;
        if (forward)
            for (int64_t k = 0; k < tasks; ++k)
                waiting[k] = plan->children[k];
    };
    auto put = [&](int64_t k) {
        const int64_t e = std::atomic_ref<int64_t>(*tail).fetch_add(1, std::memory_order_relaxed);
        std::atomic_ref<int64_t>(slot[e]).store(k + 1, std::memory_order_release);
    };
    // Takes the tasks off the queue as they come, until every one but the
    // team tops' has been taken. A slot taken is filled in the end: the tasks
    // before it in the queue are being swept, and each one done puts in the
    // tasks it was the last to wait for.
    auto run_queue = [&](bool forward, double* mine) {
        for (;;) {
            const int64_t h = std::atomic_ref<int64_t>(*head).fetch_add(1, std::memory_order_relaxed);
            if (h >= queued)
                break;
            const std::atomic_ref<int64_t> at(slot[h]);
            int64_t task;
            for (int spin = 0; (task = at.load(std::memory_order_acquire)) == 0; ++spin)
                Wait_A_Little(spin);
            --task;
            if (forward) {
                if (task < parts)
                    step(&job, SWEEP_PART_FORWARD, -1, task, 0, mine, 0, 0);
                else
                    step(&job, SWEEP_TASK_FORWARD, task - parts, 0, 0, mine, 0, 0);
                const int64_t p = plan->task_parent[task];
                if (p >= 0 && !plan->team[p] &&
                    std::atomic_ref<int64_t>(waiting[p]).fetch_sub(1, std::memory_order_acq_rel) == 1)
                    put(p);
            } else {
                if (task < parts)
                    step(&job, SWEEP_PART_BACKWARD, -1, task, 0, mine, 0, 0);
                else
                    step(&job, SWEEP_TASK_BACKWARD, task - parts, 0, 0, mine, 0, 0);
                for (int64_t c = plan->child_start[task]; c < plan->child_start[task + 1]; ++c)
                    put(plan->child[c]);
            }
        }
    };
    // Member me of g: on a team (Thread_Team) or in a parallel region of
    // its own; the work is shared out alike either way.
    auto member = [&](int me, int g) {
        auto barrier = [&] {
            if (team)
                Team_Barrier(team);
            else
                Region_Barrier();
        };
        double* mine = own + static_cast<int64_t>(me) * below_rows * r;
        run_queue(true, mine);
        barrier();
        for (int64_t i = 0; i < plan->team_tops; ++i) {
            const int64_t t = plan->team_top[i];
            const int64_t ncol = super[plan->top[t] + 1] - super[plan->top[t]];
            const int64_t panels = (ncol + SWEEP_PANEL - 1) / SWEEP_PANEL;
            // Panel p of its columns is thread p mod g's: the rows of its
            // columns take the updates of the panels before it, in
            // ascending order, each as soon as it is solved, and then its
            // own columns are solved.
            for (int64_t p = me; p < panels; p += g)
                std::atomic_ref<int64_t>(solved[8 * p]).store(0, std::memory_order_relaxed);
            // The rows of its columns in g pieces, piece c thread c's.
            const int64_t pieces = std::min<int64_t>(ncol, g);
            for (int64_t c = me; c < pieces; c += g)
                step(&job, SWEEP_TOP_PULL, t, c * ncol / pieces, (c + 1) * ncol / pieces, mine, 0, 0);
            barrier();
            // Its rows all zero: left out, as Forward_Supernode leaves it
            // out (every thread reads the same rows after the barrier).
            if (Supernode_Rows_Zero(Sweep_Factor_Of(L), plan->top[t], r, x))
                continue;
            for (int64_t p = me; p < panels; p += g) {
                const int64_t lo = p * SWEEP_PANEL, hi = std::min(ncol, lo + SWEEP_PANEL);
                for (int64_t q = 0; q < p; ++q) {
                    Wait_Until_Set(&solved[8 * q]);
                    step(&job, SWEEP_TOP_PANEL_ROWS, t, lo, hi, mine, q * SWEEP_PANEL, q * SWEEP_PANEL + SWEEP_PANEL);
                }
                step(&job, SWEEP_TOP_PANEL, t, 0, hi, mine, lo, 0);
                std::atomic_ref<int64_t>(solved[8 * p]).store(1, std::memory_order_release);
            }
            barrier();
        }
        for (int64_t i = plan->team_tops - 1; i >= 0; --i) {
            const int64_t t = plan->team_top[i];
            const int64_t ncol = super[plan->top[t] + 1] - super[plan->top[t]];
            if (me == 0)
                step(&job, SWEEP_TOP_GATHER, t, 0, 0, mine, 0, 0);
            barrier();
            // Its blocks of four columns in g runs, run c thread c's.
            const int64_t blocks = (ncol + 3) / 4;
            for (int64_t b = me * blocks / g; b < (me + 1) * blocks / g; ++b)
                step(&job, SWEEP_TOP_BELOW, t, b, 0, mine, 0, 0);
            barrier();
            if (me == 0)
                step(&job, SWEEP_TOP_BACKWARD, t, 0, 0, mine, 0, 0);
            barrier();
        }
        if (me == 0)
            start(false);
        barrier();
        run_queue(false, mine);
    };
    start(true);
    if (team) {
        Team_Run(team, member);
        return;
    }
#pragma omp parallel num_threads(threads) if (threads > 1)
    member(omp_get_thread_num(), omp_get_num_threads());
}

// nrhs columns from b into x with the shared factor on workspace w; x may be
// b (each group of columns is read whole before its solution is written).
bool Own_Supernodal_Solve(const cholmod_factor* L)
{
    return L->is_super && L->is_ll && L->xtype == CHOLMOD_REAL;
}

// The rows of worker k for the own supernodal solve of blocks of up to r
// columns, made at its first solve and made anew when a wider block or
// another count of rows comes: n rows (count of them, the rows of a sweep
// set) of r columns and the rows below the widest supernode. 0 or
// SPARSE_SOLVER_ERROR_MEMORY.
int Worker_Rows(const Sparse_Solver_Data* s, const cholmod_factor* L, Cholmod_Worker* k, int64_t r,
                int64_t count)
{
    if (k->rows && k->columns >= r && k->row_count == count)
        return 0;
    Free_Array(&k->rows);
    Free_Array(&k->below);
    k->columns = 0;
    k->row_count = 0;
    const int64_t n = count;
    int64_t widest = 0;
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    for (size_t q = 0; q < L->nsuper; ++q)
        widest = std::max<int64_t>(widest, (pi[q + 1] - pi[q]) - (super[q + 1] - super[q]));
    if (Alloc_Array(&k->rows, n * r) != 0 || Alloc_Array(&k->below, std::max<int64_t>(1, widest) * r) != 0) {
        Free_Array(&k->rows);
        Free_Array(&k->below);
        Report_Allocation(s->report, "the sparse solver's right-hand sides",
                          static_cast<size_t>(8 * (n + widest) * r));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    k->below_rows = widest;
    k->columns = r;
    k->row_count = count;
    return 0;
}

// The sweep plan of the factor, made at the first call.
const Sweep_Plan* Sweep_Plan_Of(Cholmod_Part* ch)
{
    static std::mutex making;
    std::lock_guard<std::mutex> lock(making);
    if (!ch->sweep_plan_tried) {
        ch->sweep_plan = Make_Sweep_Plan(ch->L);
        ch->sweep_plan_tried = 1;
    }
    return ch->sweep_plan;
}

// The two sweeps over the r columns in the rows of worker k, on the
// factor's block threads when it has a plan for them (the same values
// either way); with back (a read set, the rows whole) the backward sweep
// held to its supernodes.
void Sweep_Rows(Cholmod_Part* ch, Cholmod_Worker* k, int64_t r, const Sweep_Set* set, const Sweep_Set* back)
{
    const cholmod_factor* L = ch->L;
    Thread_Team* team = k->team_of && k->team_of->members > 1 ? k->team_of : nullptr;
    const int threads = team ? team->members : std::max(1, k->threads);
    // A sweep set's rows are swept on the instance's thread alone.
    const Sweep_Plan* plan = threads > 1 && !set ? Sweep_Plan_Of(ch) : nullptr;
    if (plan && (!k->team || k->team_threads < threads || k->team_columns < r)) {
        Free_Array(&k->team);
        k->team_threads = 0;
        if (Alloc_Array(&k->team, static_cast<int64_t>(threads) * std::max<int64_t>(1, k->below_rows) * r) == 0) {
            k->team_threads = threads;
            k->team_columns = r;
        }
    }
    if (plan && (!k->schedule || k->schedule_size < Sweep_Schedule_Size(plan))) {
        Free_Array(&k->schedule);
        k->schedule_size = 0;
        if (Alloc_Array(&k->schedule, Sweep_Schedule_Size(plan)) == 0)
            k->schedule_size = Sweep_Schedule_Size(plan);
    }
    if (plan && k->team && k->schedule)
        Planned_Sweeps(L, plan, r, k->rows, k->below, k->team, std::max<int64_t>(1, k->below_rows), threads,
                       k->schedule, back ? back->in : nullptr, team);
    else if (r == SHARED_FACTOR_BLOCK)
        Supernodal_Solve_Block(L, k->rows, k->below, set, set ? nullptr : back);
    else
        Supernodal_Solve_Columns(L, r, k->rows, k->below, set, set ? nullptr : back);
    k->held = r;
    k->back_held = back && !set ? 1 : 0;
}

// r <= SHARED_FACTOR_BLOCK right-hand sides written by put straight into the
// rows of worker w, one column at a time through the worker's float column,
// then solved there; the solutions stay in the rows (Cholmod_Solution). The
// values are those of Cholmod_Solve on the same columns. With dense the
// columns are taken whole, row by row in the factor's order.
int Cholmod_Solve_Put(const Sparse_Solver_Data* s, Cholmod_Part* ch, int w, int64_t r, Sparse_Column_Writer put,
                      bool dense, void* context)
{
    Cholmod_Worker* k = &ch->workers[w];
    const int64_t n = s->n;
    const cholmod_factor* L = ch->L;
    if (!Own_Supernodal_Solve(L) || r < 1 || r > SHARED_FACTOR_BLOCK)
        return SPARSE_SOLVER_ERROR_INPUT;
    const Sweep_Set* set = ch->sweep_set;
    const int64_t count = set ? set->rows : n;
    // Dense columns fill the whole rows.
    if (dense && set)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (Worker_Rows(s, L, k, r, count) != 0)
        return SPARSE_SOLVER_ERROR_MEMORY;
    if (!k->column && Alloc_Array(&k->column, n) != 0) {
        Report_Allocation(s->report, "the sparse solver's right-hand sides", static_cast<size_t>(4 * n));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    k->held = 0;
    if (dense) {
        // Each row of the block is written once, in order, from the column
        // read where its node lies (the column, n floats, stays in the
        // cache): the rows need no zeroing and take no scattered writes.
        // Every value goes in as it is, zeros of either sign too, so the
        // rows hold exactly what the scan below would put in them.
        const int64_t* order = ch->order;
        double* rows = k->rows;
        float* column = k->column;
        for (int64_t c = 0; c < r; ++c) {
            put(context, c, column);
            for (int64_t i = 0; i < n; ++i)
                rows[i * r + c] = column[order[i]];
            std::fill(column, column + n, 0.0f);
        }
        Sweep_Rows(ch, k, r, nullptr, ch->read_set);
        return 0;
    }
    // The column stays zeroed between right-hand sides: only the values put
    // in are moved to the rows (a source of a few nodes costs a scan of the
    // column, not a pass over the rows), and zeroed again. A value is moved
    // unless all its bits are zero, so that the rows hold exactly what was
    // put in.
    // With a sweep set a value outside it is refused (the column zeroed
    // all the same).
    const int64_t* place = ch->place;
    const int32_t* in_set = set ? set->row : nullptr;
    double* rows = k->rows;
    float* column = k->column;
    bool outside = false;
    std::fill(rows, rows + count * r, 0.0);
    for (int64_t c = 0; c < r; ++c) {
        put(context, c, column);
        for (int64_t i = 0; i < n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, column + i, sizeof bits);
            if (bits != 0) {
                const int64_t at = in_set ? in_set[place[i]] : place[i];
                if (at >= 0)
                    rows[at * r + c] = column[i];
                else
                    outside = true;
                column[i] = 0.0f;
            }
        }
    }
    if (outside)
        return SPARSE_SOLVER_ERROR_INPUT;
    Sweep_Rows(ch, k, r, set, ch->read_set);
    return 0;
}

// Solution h of the last Cholmod_Solve_Put on worker w into x (n floats),
// at the listed nodes alone when nodes is given; h -1: all of them, column
// c at x + c n.
int Cholmod_Solution(const Sparse_Solver_Data* s, const Cholmod_Part* ch, int w, int64_t h, const int64_t* nodes,
                     int64_t count, float* x)
{
    const Cholmod_Worker* k = &ch->workers[w];
    if (h < -1 || h >= k->held || (h == -1 && k->held < 1))
        return SPARSE_SOLVER_ERROR_INPUT;
    const int64_t n = s->n, r = k->held;
    const int64_t* place = ch->place;
    const double* rows = k->rows + h;
    // Swept back at a read set: the nodes in it alone.
    if (k->back_held) {
        const Sweep_Set* back = ch->read_set;
        if (!back || !nodes || h < 0)
            return SPARSE_SOLVER_ERROR_INPUT;
        for (int64_t q = 0; q < count; ++q)
            if (nodes[q] < 0 || nodes[q] >= n || back->row[place[nodes[q]]] < 0)
                return SPARSE_SOLVER_ERROR_INPUT;
        for (int64_t q = 0; q < count; ++q)
            x[nodes[q]] = static_cast<float>(rows[place[nodes[q]] * r]);
        return 0;
    }
    // Rows of a sweep set: the nodes in it alone.
    if (k->row_count != n) {
        const Sweep_Set* set = ch->sweep_set;
        if (!set || set->rows != k->row_count || !nodes || h < 0)
            return SPARSE_SOLVER_ERROR_INPUT;
        for (int64_t q = 0; q < count; ++q)
            if (nodes[q] < 0 || nodes[q] >= n || set->row[place[nodes[q]]] < 0)
                return SPARSE_SOLVER_ERROR_INPUT;
        for (int64_t q = 0; q < count; ++q)
            x[nodes[q]] = static_cast<float>(rows[set->row[place[nodes[q]]] * r]);
        return 0;
    }
    if (h == -1) {
        // Every column, the rows read once in order.
        const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(ch->L->Perm);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t p = perm ? perm[i] : i;
            for (int64_t c = 0; c < r; ++c)
                x[c * n + p] = static_cast<float>(k->rows[i * r + c]);
        }
        return 0;
    }
    if (nodes) {
        for (int64_t q = 0; q < count; ++q) {
            if (nodes[q] < 0 || nodes[q] >= n)
                return SPARSE_SOLVER_ERROR_INPUT;
            x[nodes[q]] = static_cast<float>(rows[place[nodes[q]] * r]);
        }
        return 0;
    }
    for (int64_t p = 0; p < n; ++p)
        x[p] = static_cast<float>(rows[place[p] * r]);
    return 0;
}

void Free_Solve_Set(Cholmod_Part* ch)
{
    Free_Sweep_Set(&ch->sweep_set);
    Free_Sweep_Set(&ch->read_set);
}

// The supernode of factor row k (super ascending, nsuper + 1 of them).
int64_t Supernode_Of_Row(const SuiteSparse_long* super, int64_t nsuper, int64_t k)
{
    return (std::upper_bound(super, super + nsuper + 1, static_cast<SuiteSparse_long>(k)) - super) - 1;
}

// The sweep set of the count nodes (0-based) on the real shared factor
// (Sweep_Set), in *made (ch->sweep_set or ch->read_set); none (the whole
// rows) when it holds every supernode. 0, SPARSE_SOLVER_ERROR_INPUT for a
// node outside 0 .. n - 1 or SPARSE_SOLVER_ERROR_MEMORY.
int Make_Solve_Set(const Sparse_Solver_Data* s, Cholmod_Part* ch, const int64_t* nodes, int64_t count,
                   Sweep_Set** made)
{
    Free_Sweep_Set(made);
    const cholmod_factor* L = ch->L;
    const int64_t n = s->n, nsuper = static_cast<int64_t>(L->nsuper);
    if (!ch->place || !L->is_super)
        return 0;
    for (int64_t i = 0; i < count; ++i)
        if (nodes[i] < 0 || nodes[i] >= n)
            return SPARSE_SOLVER_ERROR_INPUT;
    if (n >= INT32_MAX)
        return 0;
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const SuiteSparse_long* ls = static_cast<const SuiteSparse_long*>(L->s);
    unsigned char* in = nullptr;
    if (Alloc_Array(&in, std::max<int64_t>(nsuper, 1)) != 0)
        return SPARSE_SOLVER_ERROR_MEMORY;
    std::fill(in, in + nsuper, static_cast<unsigned char>(0));
    // Each node's supernode and those on its path to the root (the
    // supernode of the first row below each one's columns).
    int64_t supers = 0, rows = 0;
    for (int64_t i = 0; i < count; ++i) {
        for (int64_t q = Supernode_Of_Row(super, nsuper, ch->place[nodes[i]]); q >= 0 && !in[q];) {
            in[q] = 1;
            ++supers;
            const int64_t ncol = super[q + 1] - super[q];
            rows += ncol;
            q = pi[q + 1] - pi[q] > ncol ? Supernode_Of_Row(super, nsuper, ls[pi[q] + ncol]) : -1;
        }
    }
    if (rows >= n) {
        Free_Array(&in);
        return 0;
    }
    Sweep_Set* set = nullptr;
    if (Alloc_Array(&set, 1) != 0 || Alloc_Array(&set->row, n) != 0 ||
        Alloc_Array(&set->supers, std::max<int64_t>(supers, 1)) != 0) {
        if (set)
            Free_Sweep_Set(&set);
        Free_Array(&in);
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    std::fill(set->row, set->row + n, -1);
    int64_t at = 0;
    for (int64_t q = 0; q < nsuper; ++q) {
        if (!in[q])
            continue;
        set->supers[set->count++] = q;
        for (int64_t k = super[q]; k < super[q + 1]; ++k)
            set->row[k] = static_cast<int32_t>(at++);
    }
    set->rows = at;
    set->in = in;
    *made = set;
    return 0;
}

int Cholmod_Solve(const Sparse_Solver_Data* s, Cholmod_Part* ch, int w, int64_t nrhs, const float* b, float* x)
{
    Cholmod_Worker* k = &ch->workers[w];
    const int64_t n = s->n;
    const cholmod_factor* L = ch->L;
    if (Own_Supernodal_Solve(L)) {
        if (Worker_Rows(s, L, k, std::min<int64_t>(nrhs, SHARED_FACTOR_BLOCK), n) != 0)
            return SPARSE_SOLVER_ERROR_MEMORY;
        k->held = 0;
        const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L->Perm);
        for (int64_t first = 0; first < nrhs; first += SHARED_FACTOR_BLOCK) {
            const int64_t r = std::min<int64_t>(SHARED_FACTOR_BLOCK, nrhs - first);
            double* rows = k->rows;
            for (int64_t i = 0; i < n; ++i) {
                const int64_t from = perm ? perm[i] : i;
                for (int64_t c = 0; c < r; ++c)
                    rows[i * r + c] = b[(first + c) * n + from];
            }
            Sweep_Rows(ch, k, r, nullptr, nullptr);
            k->held = 0;
            for (int64_t i = 0; i < n; ++i) {
                const int64_t to = perm ? perm[i] : i;
                for (int64_t c = 0; c < r; ++c)
                    x[(first + c) * n + to] = static_cast<float>(rows[i * r + c]);
            }
        }
        return 0;
    }
    if (!k->B || static_cast<int64_t>(k->B->ncol) != nrhs) {
        cholmod_l_free_dense(&k->B, &k->common);
        k->B = cholmod_l_allocate_dense(static_cast<size_t>(n), static_cast<size_t>(nrhs),
                                        static_cast<size_t>(n), CHOLMOD_REAL, &k->common);
        if (!k->B) {
            Report_Allocation(s->report, "the sparse solver's right-hand sides",
                              static_cast<size_t>(8 * n * nrhs));
            return SPARSE_SOLVER_ERROR_MEMORY;
        }
    }
    double* bd = static_cast<double*>(k->B->x);
    for (int64_t q = 0; q < n * nrhs; ++q)
        bd[q] = b[q];
    if (!cholmod_l_solve2(CHOLMOD_A, ch->L, k->B, nullptr, &k->X, nullptr, &k->Y, &k->E, &k->common))
        return Cholmod_Error(&k->common);
    const double* xd = static_cast<const double*>(k->X->x);
    for (int64_t q = 0; q < n * nrhs; ++q)
        x[q] = static_cast<float>(xd[q]);
    return 0;
}

// ---- The complex shared factor's solves

// The two triangular solves of the complex factor (L L', no conjugates) on
// r columns held by rows: row k holds the real parts of its r values, then
// their imaginary parts (x[k * 2r + c] and x[k * 2r + r + c]), below the
// rows beneath a supernode's columns. Every column of the right-hand sides
// takes the same operations in the same order whichever thread solves its
// block, so its solution is the same to the last bit on any thread count.

// Each product is taken into t by its own fused step, t -= a u, then
// t += b v, in that order for every lane of every block width, so that a
// column's solution does not depend on the block it was solved in.

// t -= l u over a row of r complex values (a block of a multiple of 8 by
// whole vectors).
template <int R>
[[gnu::always_inline]] inline void Complex_Row_Update(int64_t r_runtime, Complex l, const double* __restrict__ u,
                                                     double* __restrict__ t)
{
    const double a = l.real(), b = l.imag();
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = R / 8;
        const Lane8* U = reinterpret_cast<const Lane8*>(u);
        Lane8* T = reinterpret_cast<Lane8*>(t);
        for (int v = 0; v < V; ++v) {
            const Lane8 ur = U[v], ui = U[V + v];
            Lane8 tr = T[v], ti = T[V + v];
            tr -= a * ur;
            tr += b * ui;
            ti -= a * ui;
            ti -= b * ur;
            T[v] = tr;
            T[V + v] = ti;
        }
        return;
    }
    const int64_t r = R > 0 ? R : r_runtime;
    for (int64_t c = 0; c < r; ++c) {
        const double ur = u[c], ui = u[r + c];
        double tr = t[c], ti = t[r + c];
        tr -= a * ur;
        tr += b * ui;
        ti -= a * ui;
        ti -= b * ur;
        t[c] = tr;
        t[r + c] = ti;
    }
}

// t -= l0 u0 + l1 u1 over a row of r complex values (l0 u0 first).
template <int R>
[[gnu::always_inline]] inline void Complex_Row_Update_Two(int64_t r_runtime, Complex l0, const double* __restrict__ u0,
                                                         Complex l1, const double* __restrict__ u1,
                                                         double* __restrict__ t)
{
    const double a0 = l0.real(), b0 = l0.imag(), a1 = l1.real(), b1 = l1.imag();
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = R / 8;
        const Lane8* U0 = reinterpret_cast<const Lane8*>(u0);
        const Lane8* U1 = reinterpret_cast<const Lane8*>(u1);
        Lane8* T = reinterpret_cast<Lane8*>(t);
        for (int v = 0; v < V; ++v) {
            const Lane8 ur0 = U0[v], ui0 = U0[V + v], ur1 = U1[v], ui1 = U1[V + v];
            Lane8 tr = T[v], ti = T[V + v];
            tr -= a0 * ur0;
            tr += b0 * ui0;
            tr -= a1 * ur1;
            tr += b1 * ui1;
            ti -= a0 * ui0;
            ti -= b0 * ur0;
            ti -= a1 * ui1;
            ti -= b1 * ur1;
            T[v] = tr;
            T[V + v] = ti;
        }
        return;
    }
    const int64_t r = R > 0 ? R : r_runtime;
    for (int64_t c = 0; c < r; ++c) {
        const double ur0 = u0[c], ui0 = u0[r + c], ur1 = u1[c], ui1 = u1[r + c];
        double tr = t[c], ti = t[r + c];
        tr -= a0 * ur0;
        tr += b0 * ui0;
        tr -= a1 * ur1;
        tr += b1 * ui1;
        ti -= a0 * ui0;
        ti -= b0 * ur0;
        ti -= a1 * ui1;
        ti -= b1 * ur1;
        t[c] = tr;
        t[r + c] = ti;
    }
}

// t0 -= l0 u and t1 -= l1 u over a row of r complex values.
template <int R>
[[gnu::always_inline]] inline void Complex_Row_Update_Into_Two(int64_t r_runtime, Complex l0, Complex l1,
                                                              const double* __restrict__ u, double* __restrict__ t0,
                                                              double* __restrict__ t1)
{
    Complex_Row_Update<R>(r_runtime, l0, u, t0);
    Complex_Row_Update<R>(r_runtime, l1, u, t1);
}

// t /= d over a row of r complex values (times d's inverse).
template <int R>
[[gnu::always_inline]] inline void Complex_Row_Divide(int64_t r_runtime, Complex d, double* t)
{
    const double m = d.real() * d.real() + d.imag() * d.imag();
    const double ir = d.real() / m, ii = -d.imag() / m;
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = R / 8;
        Lane8* T = reinterpret_cast<Lane8*>(t);
        for (int v = 0; v < V; ++v) {
            const Lane8 tr = T[v], ti = T[V + v];
            Lane8 yr = tr * ir, yi = tr * ii;
            yr -= ti * ii;
            yi += ti * ir;
            T[v] = yr;
            T[V + v] = yi;
        }
        return;
    }
    const int64_t r = R > 0 ? R : r_runtime;
    for (int64_t c = 0; c < r; ++c) {
        const double tr = t[c], ti = t[r + c];
        double yr = tr * ir, yi = tr * ii;
        yr -= ti * ii;
        yi += ti * ir;
        t[c] = yr;
        t[r + c] = yi;
    }
}

// The rows below a complex supernode added into their rows of x after the
// forward sweep's updates, and gathered from them before the backward
// sweep's (count rows of r complex values): a block of a multiple of 8 by
// whole vectors.
template <int R>
[[gnu::always_inline]] inline void Complex_Add_Rows_Below(int64_t count, int64_t r_runtime,
                                                         const SuiteSparse_long* rows, const double* below, double* x)
{
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = 2 * R / 8;
        for (int64_t i = 0; i < count; ++i) {
            Lane8* xi = reinterpret_cast<Lane8*>(x + rows[i] * 2 * R);
            const Lane8* bi = reinterpret_cast<const Lane8*>(below + i * 2 * R);
            for (int v = 0; v < V; ++v)
                xi[v] += bi[v];
        }
    } else {
        Add_Rows_Below(count, 2 * r_runtime, rows, below, x);
    }
}

template <int R>
[[gnu::always_inline]] inline void Complex_Gather_Rows_Below(int64_t count, int64_t r_runtime,
                                                            const SuiteSparse_long* rows, const double* x,
                                                            double* below)
{
    if constexpr (R > 0 && R % 8 == 0) {
        constexpr int V = 2 * R / 8;
        for (int64_t i = 0; i < count; ++i) {
            const Lane8* xi = reinterpret_cast<const Lane8*>(x + rows[i] * 2 * R);
            Lane8* bi = reinterpret_cast<Lane8*>(below + i * 2 * R);
            for (int v = 0; v < V; ++v)
                bi[v] = xi[v];
        }
    } else {
        Gather_Rows_Below(count, 2 * r_runtime, rows, x, below);
    }
}

template <int R>
[[gnu::always_inline]] inline void Complex_Sweeps(const cholmod_factor* L, const Complex* lx, int64_t r_runtime,
                                                 const unsigned char* reach, double* x, double* below)
{
    const int64_t r = R > 0 ? R : r_runtime;
    const int64_t w = 2 * r;   // doubles of a row
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const SuiteSparse_long* px = static_cast<const SuiteSparse_long*>(L->px);
    const SuiteSparse_long* ls = static_cast<const SuiteSparse_long*>(L->s);
    const int64_t nsuper = static_cast<int64_t>(L->nsuper);
    // Forward: L y = b, two columns of a supernode at a time (the last
    // alone when their count is odd), so that each row below them is read
    // and written once for both. A supernode no source reaches (none in its
    // subtree) has rows of zeros, which stay zeros: it is passed over.
    for (int64_t q = 0; q < nsuper; ++q) {
        if (!reach[q])
            continue;
        const int64_t k1 = super[q], ncol = super[q + 1] - k1;
        const int64_t nrow = pi[q + 1] - pi[q], nbelow = nrow - ncol;
        const SuiteSparse_long* rows = ls + pi[q];
        const Complex* v = lx + px[q];   // nrow x ncol by columns
        double* xs = x + k1 * w;
        std::fill(below, below + nbelow * w, 0.0);
        int64_t j = 0;
        for (; j + 1 < ncol; j += 2) {
            const Complex* c0 = v + j * nrow;
            const Complex* c1 = c0 + nrow;
            double* x0 = xs + j * w;
            double* x1 = x0 + w;
            Complex_Row_Divide<R>(r, c0[j], x0);
            Complex_Row_Update<R>(r, c0[j + 1], x0, x1);
            Complex_Row_Divide<R>(r, c1[j + 1], x1);
            for (int64_t i = j + 2; i < ncol; ++i)
                Complex_Row_Update_Two<R>(r, c0[i], x0, c1[i], x1, xs + i * w);
            for (int64_t i = 0; i < nbelow; ++i)
                Complex_Row_Update_Two<R>(r, c0[ncol + i], x0, c1[ncol + i], x1, below + i * w);
        }
        if (j < ncol) {
            const Complex* cj = v + j * nrow;
            double* xj = xs + j * w;
            Complex_Row_Divide<R>(r, cj[j], xj);
            for (int64_t i = 0; i < nbelow; ++i)
                Complex_Row_Update<R>(r, cj[ncol + i], xj, below + i * w);
        }
        Complex_Add_Rows_Below<R>(nbelow, r, rows + ncol, below, x);
    }
    // Backward: L' x = y, the columns in reverse.
    for (int64_t q = nsuper - 1; q >= 0; --q) {
        const int64_t k1 = super[q], ncol = super[q + 1] - k1;
        const int64_t nrow = pi[q + 1] - pi[q], nbelow = nrow - ncol;
        const SuiteSparse_long* rows = ls + pi[q];
        const Complex* v = lx + px[q];
        double* xs = x + k1 * w;
        Complex_Gather_Rows_Below<R>(nbelow, r, rows + ncol, x, below);
        // The last column alone when their count is odd, then pairs.
        int64_t j = ncol - 1;
        if (ncol % 2 == 1) {
            const Complex* cj = v + j * nrow;
            double* xj = xs + j * w;
            for (int64_t i = 0; i < nbelow; ++i)
                Complex_Row_Update<R>(r, cj[ncol + i], below + i * w, xj);
            Complex_Row_Divide<R>(r, cj[j], xj);
            --j;
        }
        for (; j >= 1; j -= 2) {
            const Complex* c0 = v + (j - 1) * nrow;
            const Complex* c1 = c0 + nrow;
            double* x0 = xs + (j - 1) * w;
            double* x1 = x0 + w;
            for (int64_t i = 0; i < nbelow; ++i)
                Complex_Row_Update_Into_Two<R>(r, c0[ncol + i], c1[ncol + i], below + i * w, x0, x1);
            for (int64_t i = j + 1; i < ncol; ++i)
                Complex_Row_Update_Into_Two<R>(r, c0[i], c1[i], xs + i * w, x0, x1);
            Complex_Row_Divide<R>(r, c1[j], x1);
            Complex_Row_Update<R>(r, c0[j], x1, x0);
            Complex_Row_Divide<R>(r, c0[j - 1], x0);
        }
    }
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Complex_Solve_Block(const cholmod_factor* L, const Complex* lx, const unsigned char* reach, double* x,
                         double* below)
{
    Complex_Sweeps<COMPLEX_FACTOR_BLOCK>(L, lx, COMPLEX_FACTOR_BLOCK, reach, x, below);
}

__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
void Complex_Solve_Columns(const cholmod_factor* L, const Complex* lx, int64_t r, const unsigned char* reach,
                           double* x, double* below)
{
    Complex_Sweeps<0>(L, lx, r, reach, x, below);
}

// nrhs complex columns (n float pairs each, real part first) from b into x
// with the shared complex factor on workspace w, in blocks of up to
// COMPLEX_FACTOR_BLOCK; x may be b.
int Cholmod_Solve_Complex(const Sparse_Solver_Data* s, Cholmod_Part* ch, int w, int64_t nrhs, const float* b,
                          float* x)
{
    Cholmod_Worker* k = &ch->workers[w];
    const int64_t n = s->n;
    const cholmod_factor* L = ch->L;
    if (!ch->zl || !ch->place || nrhs < 1)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (Worker_Rows(s, L, k, 2 * std::min<int64_t>(nrhs, COMPLEX_FACTOR_BLOCK), s->n) != 0)
        return SPARSE_SOLVER_ERROR_MEMORY;
    const int64_t nsuper = static_cast<int64_t>(L->nsuper);
    if (!ch->super_of || (!k->reach && Alloc_Array(&k->reach, std::max<int64_t>(nsuper, 1)) != 0))
        return SPARSE_SOLVER_ERROR_MEMORY;
    k->held = 0;
    // The columns are read and written in node order, a run of
    // Complex_Node_Run nodes of one column after another, so that each
    // column is a stream of its own while the rows of the run stay in
    // cache; the rows of the factor's order are taken whole where the nodes
    // place them (ch->place inverts L->Perm). Reading all the columns at one
    // node at a time instead jumps by a whole column from value to value.
    constexpr int64_t Complex_Node_Run = 256;
    const int64_t* place = ch->place;
    for (int64_t first = 0; first < nrhs; first += COMPLEX_FACTOR_BLOCK) {
        const int64_t r = std::min<int64_t>(COMPLEX_FACTOR_BLOCK, nrhs - first);
        double* rows = k->rows;
        // The supernodes of the rows with a value and their ancestors.
        std::fill(k->reach, k->reach + nsuper, static_cast<unsigned char>(0));
        for (int64_t j0 = 0; j0 < n; j0 += Complex_Node_Run) {
            const int64_t j1 = std::min(n, j0 + Complex_Node_Run);
            for (int64_t c = 0; c < r; ++c) {
                const float* v = b + (first + c) * 2 * n;
                for (int64_t j = j0; j < j1; ++j) {
                    double* row = rows + place[j] * 2 * r;
                    row[c] = v[2 * j];
                    row[r + c] = v[2 * j + 1];
                }
            }
            for (int64_t j = j0; j < j1; ++j) {
                const int64_t i = place[j];
                const double* row = rows + i * 2 * r;
                bool value = false;
                for (int64_t c = 0; c < 2 * r; ++c)
                    value |= row[c] != 0.0;
                for (int64_t q = value ? ch->super_of[i] : -1; q >= 0 && !k->reach[q]; q = ch->super_parent[q])
                    k->reach[q] = 1;
            }
        }
        if (r == COMPLEX_FACTOR_BLOCK)
            Complex_Solve_Block(L, ch->zl, k->reach, rows, k->below);
        else
            Complex_Solve_Columns(L, ch->zl, r, k->reach, rows, k->below);
        for (int64_t j0 = 0; j0 < n; j0 += Complex_Node_Run) {
            const int64_t j1 = std::min(n, j0 + Complex_Node_Run);
            for (int64_t c = 0; c < r; ++c) {
                float* v = x + (first + c) * 2 * n;
                for (int64_t j = j0; j < j1; ++j) {
                    const double* row = rows + place[j] * 2 * r;
                    v[2 * j] = static_cast<float>(row[c]);
                    v[2 * j + 1] = static_cast<float>(row[r + c]);
                }
            }
        }
    }
    return 0;
}

void Free_State(Mumps_State** state)
{
    Mumps_State* st = *state;
    if (!st)
        return;
    Release_Workers(st);
    Free_Cholmod(&st->chol);
    if (st->initialised) {
        if (st->complex_matrix)
            Run_Job(&st->complex_id, JOB_END);
        else
            Run_Job(&st->real_id, JOB_END);
    }
    Free_Array(&st->irn);
    Free_Array(&st->jcn);
    Free_Array(state);
}

// The coordinate form of the compressed rows (upper triangle).
int Build_Coordinates(Sparse_Solver_Data* s, Mumps_State* st)
{
    const int64_t n = s->n, nnz = s->entry_count;
    if (Alloc_Array(&st->irn, nnz + 1) != 0 || Alloc_Array(&st->jcn, nnz + 1) != 0) {
        Report_Allocation(s->report, "the sparse solver's matrix indexes",
                          static_cast<size_t>(2 * sizeof(MUMPS_INT) * (nnz + 1)));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    st->structure_bytes = 2 * static_cast<int64_t>(sizeof(MUMPS_INT)) * nnz;
    const int64_t* ia = s->ia;
    const int64_t* ja = s->ja;
    MUMPS_INT* irn = st->irn;
    MUMPS_INT* jcn = st->jcn;
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(nnz, 1 << 20))
    for (int64_t r = 1; r <= n; r++)
        for (int64_t p = ia[r - 1] - 1; p < ia[r] - 1; p++) {
            irn[p] = static_cast<MUMPS_INT>(r);
            jcn[p] = static_cast<MUMPS_INT>(ja[p]);
        }
    return 0;
}

int Phase_Analysis(Sparse_Solver_Data* s)
{
    Release_Sparse_Solver_State(s);
    const bool cmplx = s->complex_matrix != 0;
    // The values may be absent here (a memory forecast needs the pattern
    // only); the factorisation needs them.
    if (s->n < 1 || s->n > INT_MAX || !s->ia || !s->ja || s->ia[s->n] - 1 != s->entry_count)
        return SPARSE_SOLVER_ERROR_INPUT;
    const uint64_t key = s->kept ? Pattern_Key(s) : 0;
    if (s->kept && s->kept->state) {
        Mumps_State* kept = static_cast<Mumps_State*>(s->kept->state);
        s->kept->state = nullptr;
        // A shared factor's analysis serves either kind of values.
        const bool kind = kept->complex_matrix == (cmplx ? 1 : 0) || (kept->chol && Use_Shared_Factor(s));
        if (kept->analysed && kind && kept->n == s->n && kept->entry_count == s->entry_count &&
            kept->key == key) {
            if (kept->complex_matrix != (cmplx ? 1 : 0))
                Cholmod_Change_Kind(s, kept);
            kept->factorised = 0;
            s->pt = kept;
            std::copy(kept->iparm_forecast, kept->iparm_forecast + 4, s->iparm + 14);
            s->kept->reuses++;
            return 0;
        }
        Free_State(&kept);  // another mesh: its analysis is of no use
    }

    Mumps_State* st = nullptr;
    if (Alloc_Array(&st, 1) != 0) {
        Report_Allocation(s->report, "the sparse solver", sizeof(Mumps_State));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    st->complex_matrix = cmplx ? 1 : 0;
    st->n = s->n;
    st->entry_count = s->entry_count;
    st->key = key;
    s->pt = st;
    if (Use_Shared_Factor(s))
        return Cholmod_Analyse(s, st);
    int rc = Build_Coordinates(s, st);
    if (rc != 0)
        return rc;
    // Complex symmetric (not Hermitian) is MUMPS's general symmetric type;
    // the real matrices are symmetric positive definite.
    rc = cmplx ? Init_Instance(&st->complex_id, 2) : Init_Instance(&st->real_id, 1);
    if (rc != 0)
        return rc;
    st->initialised = 1;
    return cmplx ? Analyse(s, st, &st->complex_id, s->a_cmplx)
                 : Analyse(s, st, &st->real_id, s->a);
}

int Phase_Factor(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->analysed)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (st->complex_matrix ? !s->a_cmplx : !s->a)
        return SPARSE_SOLVER_ERROR_INPUT;
    st->factorised = 0;
    Release_Workers(st);   // sized for the solves of the last system
    if (st->chol)
        return Cholmod_Factorise(s, st);
    return st->complex_matrix ? Factorise(s, st, &st->complex_id, s->a_cmplx)
                              : Factorise(s, st, &st->real_id, s->a);
}

int Phase_Solve(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (s->nrhs < 1 || s->nrhs > s->rhs_columns || s->nrhs > INT_MAX)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (st->chol) {
        Kernel_Set_Blas_Threads(1);
        if (st->complex_matrix)
            return (s->b_cmplx && s->x_cmplx) ? Cholmod_Solve_Complex(s, st->chol, 0, s->nrhs, s->b_cmplx, s->x_cmplx)
                                              : SPARSE_SOLVER_ERROR_INPUT;
        return (s->b && s->x) ? Cholmod_Solve(s, st->chol, 0, s->nrhs, s->b, s->x) : SPARSE_SOLVER_ERROR_INPUT;
    }
    if (st->complex_matrix)
        return (s->b_cmplx && s->x_cmplx) ? Solve_Columns(&st->complex_id, s, s->nrhs, s->b_cmplx, s->x_cmplx, 2)
                                          : SPARSE_SOLVER_ERROR_INPUT;
    return (s->b && s->x) ? Solve_Columns(&st->real_id, s, s->nrhs, s->b, s->x, 1) : SPARSE_SOLVER_ERROR_INPUT;
}

}  // namespace

// The library by size, measured with the sparse benchmark (100 sources in
// the program's blocks; CPU seconds, as the machine was shared: analysis +
// factorisation + solves, and the peak of the factorisation):
//
//   mesh                 shared factor               single precision
//   fd   296,352 nodes   3.6 + 16.8 +  6.5 =  27 s   6.1 +   7.8 + 11.7 =  26 s
//                        1.38 GB                     0.81 GB
//   fe   296,352 nodes   0.3 + 16.7 +  8.6 =  26 s   7.4 +  18.1 + 13.9 =  39 s
//                        1.91 GB                     1.06 GB
//   fd   984,312 nodes  10.7 + 159 + 34.5 = 205 s   22.8 +  167 + 48.7 = 239 s
//                        7.2 GB                      4.0 GB
//   fe   984,312 nodes   1.4 + 171 + 35.1 = 207 s   24.8 +  113 + 55.0 = 193 s
//                        9.6 GB                      5.4 GB
//
// Up to 10^6 nodes the shared factor costs about as much or less, and its
// solves spread over the threads without copies (100 sources of the fd
// mesh of 984,312 nodes: 34.5 s on one thread, 10.6 s on 16); its factor
// takes 1.8 times the memory, a share that grows with the mesh, and the
// larger meshes go to the single-precision factor.
int64_t Sparse_Shared_Factor_Limit = 1000000;

int Sparse_Shared_Factor_Of(int64_t n, int complex_matrix)
{
    const int64_t limit = complex_matrix ? std::min(Sparse_Shared_Factor_Limit, SPARSE_COMPLEX_SHARED_FACTOR_LIMIT)
                                         : Sparse_Shared_Factor_Limit;
    return n <= limit ? 1 : 0;
}

int Sparse_Factorisation_Threads(int64_t n, int complex_matrix)
{
    if (!Sparse_Shared_Factor_Of(n, complex_matrix))
        return Factorisation_Threads(n);
    // Its tasks are taken from one queue under one lock. Each thread that
    // calls the BLAS keeps the BLAS's buffer, about 1.2 MiB, to the end of
    // the run. On the 30 x 30 mesh (115,600 equations, `forward_bench
    // --only 30 fd-dd` on 16 threads, the numerical factorisation alone)
    // four threads took 0.26-0.36 s, eight 0.21-0.30 s, twelve 0.21-0.34 s
    // and sixteen 0.19-0.25 s; timed in pairs, whole runs on eight
    // threads took 0.90 of the wall time of four (12 pairs) and nine 0.90
    // (8 pairs), with 4 MiB more peak (311.8 against 307.6 MiB, 1.13 times
    // the 277 MiB of one thread). A thread per 12,500 equations, of either
    // kind.
    // Smaller real systems still take up to four, a thread per 8,000
    // equations: the bundled example's mesh (33,614 equations) factorised
    // on one thread, five times a run, 0.12-0.18 s each and a sixth of the
    // run's wall time on 16 threads; on four it takes 0.07-0.10 s, and the
    // run's peak on 16 threads rises by 1.5 MiB (105.2-105.9 to
    // 106.6-107.4 MiB, 1.16 times one thread's).
    const int threads = Stage_Threads(n, 12500);
    if (complex_matrix)
        return Blas_Caller_Threads(threads);
    return Blas_Caller_Threads(std::max(threads, std::min(4, Stage_Threads(n, 8000))));
}

void Keep_Sparse_Analysis(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (st)
        Release_Workers(st);   // the workspaces serve this system's solves only
    if (!s->kept || !st || !st->analysed || st->key == 0)
        return;
    // The factors stay allocated with the state until the next system
    // replaces them, beside whatever the run does in between (the Jacobian,
    // the normal equations): only a small share of the memory is kept so.
    Kernel_Memory_Status memory;
    const int64_t peak_kb = s->iparm[14];
    if (Kernel_Query_Memory_Status(&memory) != 0 ||
        static_cast<double>(peak_kb) * 1024.0 > static_cast<double>(memory.total_physical) / 16.0)
        return;
    // The shared factor's values are not needed until the next system is
    // factorised, which makes them anew on the kept symbolic factor: they
    // are given back now, so that the stages in between (the Jacobian, the
    // normal equations) do not carry them.
    if (st->chol && st->chol->zl) {
        Free_Array(&st->chol->zl);
        st->factorised = 0;
    }
    if (st->chol && st->chol->L && st->chol->L->xtype != CHOLMOD_PATTERN) {
        cholmod_factor* L = st->chol->L;
        if (cholmod_l_change_factor(CHOLMOD_PATTERN, L->is_ll, L->is_super, 1, 1, L, &st->chol->common))
            st->factorised = 0;
    }
    Release_Kept_Sparse_Analysis(s->kept);
    s->kept->state = st;
    s->pt = nullptr;
}

void Release_Kept_Sparse_Analysis(Sparse_Kept_Analysis* kept)
{
    if (!kept)
        return;
    Mumps_State* st = static_cast<Mumps_State*>(kept->state);
    Free_State(&st);
    kept->state = nullptr;
}

void Init_Sparse_Solver_Parameters(Sparse_Solver_Data* s)
{
    Release_Sparse_Solver_State(s);
    s->maxfct = 1;
    s->mnum = 1;
    s->mtype = 2;
    s->complex_matrix = 0;
    s->nrhs = 8;
    s->msglvl = 0;
    s->error = 0;
    s->phase = 0;
    std::fill(s->iparm, s->iparm + 64, 0);
    s->iparm[0] = 1;
    s->iparm[1] = 3;
    s->iparm[2] = omp_get_max_threads();
    s->iparm[9] = 13;
    s->iparm[10] = 1;
    s->iparm[17] = -1;
    s->iparm[23] = 1;
    s->iparm[24] = 1;
    s->iparm[27] = 1;
}

int64_t Sparse_Solver_Rhs_Count(int threads, int64_t n, int complex_matrix, int source_count)
{
    int64_t c = std::min<int64_t>(8 * static_cast<int64_t>(threads), 192);
    if (c > 144 && n > 5000000)
        c = 144;
    // n x nrhs stays near 6.4e8 values; the rounding steps follow the
    // program's single-precision formula so that block sizes are reproducible.
    float r = static_cast<float>(1e7 / static_cast<double>(std::max<int64_t>(n, 1)) * 64.0);
    r = r * 0.125f;
    int64_t e = 8 * static_cast<int64_t>(std::lround(r));
    if (n > 10000000)
        e = std::min<int64_t>(e, 44);
    if (complex_matrix)
        e /= 2;
    int64_t nrhs = std::min(c, e);
    if (source_count > 2)
        nrhs = std::min<int64_t>(nrhs, (source_count + 1) / 2);
    return nrhs < 2 ? 1 : nrhs;
}

void Set_Sparse_Solver_Rhs_Count(Sparse_Solver_Data* s, int source_count)
{
    // The block of right-hand sides follows the processors of the machine,
    // not the threads of the run: the solver's rounding of a potential
    // depends on how many sources share its block, and the results must not
    // depend on the thread count.
    s->nrhs = Sparse_Solver_Rhs_Count(omp_get_num_procs(), s->n, s->complex_matrix, source_count);
    // A shared factor costs a further thread only its workspace of a block
    // in double: narrower blocks keep that small and give every thread a
    // share of the sources.
    if (Use_Shared_Factor(s))
        s->nrhs = std::min<int64_t>(s->nrhs, s->complex_matrix ? COMPLEX_FACTOR_BLOCK : SHARED_FACTOR_BLOCK);
}

int Call_Sparse_Solver(Sparse_Solver_Data* s, int64_t phase)
{
    s->phase = phase;
    int rc;
    switch (phase) {
    case SPARSE_PHASE_ANALYSIS:
        rc = Phase_Analysis(s);
        break;
    case SPARSE_PHASE_FACTOR:
        rc = Phase_Factor(s);
        break;
    case SPARSE_PHASE_SOLVE:
        rc = Phase_Solve(s);
        break;
    case SPARSE_PHASE_RELEASE:
        Release_Sparse_Solver_State(s);
        rc = 0;
        break;
    default:
        rc = SPARSE_SOLVER_ERROR_PHASE;
        break;
    }
    s->error = rc;
    return rc;
}

int64_t Sparse_Solver_Memory_Forecast(const Sparse_Solver_Data* s)
{
    return s->iparm[15] + s->iparm[16];
}

void Release_Sparse_Solver_State(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    Free_State(&st);
    s->pt = nullptr;
}

const char* Sparse_Solver_Error_Text(int64_t error)
{
    switch (error) {
    case 0:
        return "no error";
    case SPARSE_SOLVER_ERROR_ORDER:
        return "solver phase called out of order";
    case SPARSE_SOLVER_ERROR_MEMORY:
        return "not enough memory for the sparse solver";
    case SPARSE_SOLVER_ERROR_INPUT:
        return "inconsistent matrix or right-hand-side block";
    case SPARSE_SOLVER_ERROR_PHASE:
        return "unknown solver phase";
    case -5: case -7: case -8: case -9: case -11: case -13: case -14: case -15: case -17:
    case -19: case -20:
        return "not enough memory for the factorisation";
    case -6: case -10: case SPARSE_SOLVER_ERROR_NOT_POSITIVE:
        return "the matrix is singular";
    case SPARSE_SOLVER_ERROR_FACTOR:
        return "the sparse factorisation failed";
    default:
        return "sparse solver error";
    }
}

int Prepare_Sparse_Solver_Instances(Sparse_Solver_Data* s, int instances)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised || !st->chol)
        return 1;
    // Workspaces only: every thread reads the one factor. The
    // single-precision factor has none: its one instance solves the blocks
    // one after another (Solve_Columns).
    if (instances > st->chol->worker_count && Make_Workers(st->chol, instances) != 0)
        Make_Workers(st->chol, 1);
    return st->chol->worker_count;
}

int Solve_Sparse_Block(Sparse_Solver_Data* s, int copy, const float* b, float* x, int64_t nrhs)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (st->chol) {
        if (copy < 0 || copy >= st->chol->worker_count || nrhs < 1 || !b || !x)
            return SPARSE_SOLVER_ERROR_INPUT;
        return st->complex_matrix ? Cholmod_Solve_Complex(s, st->chol, copy, nrhs, b, x)
                                  : Cholmod_Solve(s, st->chol, copy, nrhs, b, x);
    }
    if (copy != 0 || nrhs < 1 || nrhs > INT_MAX || !b || !x)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (st->complex_matrix)
        return Solve_Columns(&st->complex_id, s, nrhs, b, x, 2);
    return Solve_Columns(&st->real_id, s, nrhs, b, x, 1);
}

namespace {

// Solve_Sparse_Block_Put and its dense form: the columns scattered into
// zeroed rows or copied whole in the solver's order.
int Block_Put(Sparse_Solver_Data* s, int copy, int64_t nrhs, Sparse_Column_Writer put, bool dense, void* context)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (!st->chol || st->complex_matrix || copy < 0 || copy >= st->chol->worker_count || nrhs < 1 ||
        nrhs > s->nrhs || !put)
        return SPARSE_SOLVER_ERROR_INPUT;
    return Cholmod_Solve_Put(s, st->chol, copy, nrhs, put, dense, context);
}

}  // namespace

int Solve_Sparse_Block_Put(Sparse_Solver_Data* s, int copy, int64_t nrhs, Sparse_Column_Writer put,
                           void* context)
{
    return Block_Put(s, copy, nrhs, put, false, context);
}

int Solve_Sparse_Block_Put_Dense(Sparse_Solver_Data* s, int copy, int64_t nrhs, Sparse_Column_Writer put,
                                 void* context)
{
    return Block_Put(s, copy, nrhs, put, true, context);
}

int Set_Sparse_Solve_Nodes(Sparse_Solver_Data* s, const int64_t* nodes, int64_t count)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised || !st->chol || st->complex_matrix || !Own_Supernodal_Solve(st->chol->L))
        return 0;
    if (count < 1 || !nodes) {
        Free_Sweep_Set(&st->chol->sweep_set);
        return 0;
    }
    return Make_Solve_Set(s, st->chol, nodes, count, &st->chol->sweep_set);
}

int Set_Sparse_Read_Nodes(Sparse_Solver_Data* s, const int64_t* nodes, int64_t count)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised || !st->chol || st->complex_matrix || !Own_Supernodal_Solve(st->chol->L))
        return 0;
    if (count < 1 || !nodes) {
        Free_Sweep_Set(&st->chol->read_set);
        return 0;
    }
    return Make_Solve_Set(s, st->chol, nodes, count, &st->chol->read_set);
}

int64_t Sparse_Solve_Rows(const Sparse_Solver_Data* s)
{
    const Mumps_State* st = static_cast<const Mumps_State*>(s->pt);
    return st && st->chol && st->chol->sweep_set ? st->chol->sweep_set->rows : s->n;
}

int Sparse_Shared_Solve_Instances(const Sparse_Solver_Data* s, int64_t block)
{
    block = std::max<int64_t>(1, block);
    const int64_t whole = std::max<int64_t>(1, SPARSE_SHARED_FACTOR_COLUMNS / block);
    const double n = static_cast<double>(s->n), rows = static_cast<double>(Sparse_Solve_Rows(s));
    const double b = static_cast<double>(block);
    return static_cast<int>(std::clamp<double>(
        std::floor(static_cast<double>(whole) * n * (b + 1.0) / (rows * b + n)), 1.0, 64.0));
}

void Set_Sparse_Block_Threads(Sparse_Solver_Data* s, int copy, int threads)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (st && st->chol && copy >= 0 && copy < st->chol->worker_count)
        st->chol->workers[copy].threads = std::max(1, threads);
}

void Set_Sparse_Block_Team(Sparse_Solver_Data* s, int copy, Thread_Team* team)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (st && st->chol && copy >= 0 && copy < st->chol->worker_count)
        st->chol->workers[copy].team_of = team;
}

int Sparse_Block_Solution(const Sparse_Solver_Data* s, int copy, int64_t h, float* x, const int64_t* nodes,
                          int64_t count)
{
    const Mumps_State* st = static_cast<const Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (!st->chol || st->complex_matrix || copy < 0 || copy >= st->chol->worker_count || !x)
        return SPARSE_SOLVER_ERROR_INPUT;
    return Cholmod_Solution(s, st->chol, copy, h, nodes, count, x);
}

void Prepare_Sparse_Block_Solves()
{
    // One BLAS thread, as for every solve (see Solve); set once before the
    // threads start, as the setting is shared by the whole process.
    Kernel_Set_Blas_Threads(1);
}

int64_t Sparse_Solver_Factor_Bytes(const Sparse_Solver_Data* s)
{
    const Mumps_State* st = static_cast<const Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return 0;
    // A shared factor: a further thread costs its solve workspace (its
    // rows of a block in double and the column its right-hand sides are
    // written through).
    if (st->chol && st->complex_matrix)
        return 16 * s->n * std::min<int64_t>(std::max<int64_t>(s->nrhs, 1), COMPLEX_FACTOR_BLOCK);
    if (st->chol)
        return 8 * (Sparse_Solve_Rows(s) * std::min<int64_t>(std::max<int64_t>(s->nrhs, 1), SHARED_FACTOR_BLOCK) +
                    s->n);
    // The single-precision factor has no further instances.
    return 0;
}

int Sparse_Solver_Shares_Factor(const Sparse_Solver_Data* s)
{
    const Mumps_State* st = static_cast<const Mumps_State*>(s->pt);
    return st && st->chol && !st->complex_matrix ? 1 : 0;
}
