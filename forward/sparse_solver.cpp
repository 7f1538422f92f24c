// The sparse direct solver behind Call_Sparse_Solver: the sequential MUMPS
// library, single-precision real (SPD, sym = 1) or complex symmetric
// (sym = 2). This is the only file that knows MUMPS.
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
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <cmumps_c.h>
#include <smumps_c.h>

#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/thread_count.h"

namespace {

constexpr int USE_COMM_WORLD = -987654;
constexpr int JOB_INIT = -1, JOB_END = -2, JOB_ANALYSE = 1, JOB_FACTOR = 2, JOB_SOLVE = 3;
constexpr int JOB_SAVE = 7, JOB_RESTORE = 8, JOB_REMOVE_SAVED = -3;
constexpr int ORDERING_SCOTCH = 3;
constexpr int MAX_FACTOR_RETRIES = 3;

struct Mumps_State {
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
    // Further solvers for the same factors (Prepare_Sparse_Solver_Copies);
    // copy c of the count is element c - 1 and holds the factors once
    // restored[c - 1] is set. saved: the factors' files are in the folder.
    int copies;
    SMUMPS_STRUC_C* real_copies;
    CMUMPS_STRUC_C* complex_copies;
    unsigned char* restored;
    int saved;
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

// FNV-1a over the row starts and column indexes: the identity of a pattern.
uint64_t Pattern_Key(const Sparse_Solver_Data* s)
{
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](int64_t v) {
        for (int k = 0; k < 8; ++k) {
            h ^= static_cast<uint64_t>(v >> (8 * k)) & 0xffU;
            h *= 1099511628211ULL;
        }
    };
    for (int64_t r = 0; r <= s->n; ++r)
        mix(s->ia[r]);
    for (int64_t p = 0; p < s->entry_count; ++p)
        mix(s->ja[p]);
    return h;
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

// nrhs columns of n values (float pairs when floats_per_value is 2) from b
// into x on one solver instance. Touches nothing but the instance, b and x:
// different instances may solve at the same time.
template <class Id>
int Solve_Columns(Id* id, int64_t n, int64_t nrhs, const float* b, float* x, int floats_per_value)
{
    const int64_t count = n * nrhs * floats_per_value;
    std::copy(b, b + count, x);
    id->rhs = reinterpret_cast<decltype(id->rhs)>(x);
    id->nrhs = static_cast<MUMPS_INT>(nrhs);
    id->lrhs = static_cast<MUMPS_INT>(n);
    id->ICNTL(20) = 0;   // dense right-hand sides
    id->ICNTL(21) = 0;   // solution returned in rhs
    Run_Job(id, JOB_SOLVE);
    return id->INFOG(1) < 0 ? id->INFOG(1) : 0;
}

template <class Id>
int Solve(Sparse_Solver_Data* s, Id* id, const float* b, float* x, int floats_per_value)
{
    // One BLAS thread: the threaded triangular and matrix-vector kernels
    // split their sums over the threads, and the potentials would then change
    // in the last digits with the thread count.
    Kernel_Set_Blas_Threads(1);
    return Solve_Columns(id, s->n, s->nrhs, b, x, floats_per_value);
}

template <class Id>
void Free_Copies(Id** copies, int* count)
{
    if (*copies) {
        for (int c = 0; c < *count; ++c)
            Run_Job(&(*copies)[c], JOB_END);
        Free_Array(copies);
    }
    *count = 0;
}

// Removes the saved factors' files.
void Remove_Saved(Mumps_State* st)
{
    if (!st->saved)
        return;
    if (st->complex_matrix)
        Run_Job(&st->complex_id, JOB_REMOVE_SAVED);
    else
        Run_Job(&st->real_id, JOB_REMOVE_SAVED);
    st->saved = 0;
}

void Release_Copies(Mumps_State* st)
{
    int count = st->copies;
    Free_Copies(&st->real_copies, &count);
    count = st->copies;
    Free_Copies(&st->complex_copies, &count);
    st->copies = 0;
    Free_Array(&st->restored);
    Remove_Saved(st);
}

// The factors of the factorised instance id saved once into folder, and up
// to wanted - 1 new instances made ready to take them (Restore_Copy). The
// solver library keeps its table of instances in shared state, so the
// instances are made one after another on this thread. Result: the instances
// made (0 when the save failed; the saved files are then gone again).
template <class Id>
int Prepare_Copies(Id* id, int sym, int wanted, const char* folder, Id** copies)
{
    const size_t length = std::strlen(folder);
    if (wanted < 2 || length == 0 || length >= sizeof id->save_dir)
        return 0;
    std::snprintf(id->save_dir, sizeof id->save_dir, "%s", folder);
    std::snprintf(id->save_prefix, sizeof id->save_prefix, "solver_copy");
    // The library opens the files of the save by name: whatever stands under
    // those names (a link among them) is removed first, not written through.
    for (const char* ending : {"_0.mumps", "_0.info"})
        unlink((std::string(folder) + "/solver_copy" + ending).c_str());
    Run_Job(id, JOB_SAVE);
    int made = 0;
    if (id->INFOG(1) >= 0 && Alloc_Array(copies, static_cast<int64_t>(wanted - 1)) == 0) {
        for (int c = 0; c < wanted - 1; ++c) {
            Id* copy = &(*copies)[c];
            std::memset(copy, 0, sizeof *copy);
            if (Init_Instance(copy, sym) != 0) {
                Run_Job(copy, JOB_END);
                break;
            }
            std::memcpy(copy->save_dir, id->save_dir, sizeof id->save_dir);
            std::memcpy(copy->save_prefix, id->save_prefix, sizeof id->save_prefix);
            made++;
        }
        if (made == 0)
            Free_Array(copies);
    }
    if (made == 0)
        Run_Job(id, JOB_REMOVE_SAVED);
    return made;
}

// Restores run one at a time (the library finds free file units of its own
// for them), but beside the solves of other instances.
std::mutex restore_mutex;

// Loads the saved factors into a prepared instance.
template <class Id>
int Restore_Copy(Id* copy)
{
    std::lock_guard<std::mutex> lock(restore_mutex);
    Run_Job(copy, JOB_RESTORE);
    if (copy->INFOG(1) < 0)
        return copy->INFOG(1);
    // Restored settings are the saved ones; the output stays off.
    Silence_Instance(copy);
    return 0;
}


void Free_State(Mumps_State** state)
{
    Mumps_State* st = *state;
    if (!st)
        return;
    Release_Copies(st);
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
        Report_Allocation_Failure("the sparse solver's matrix indexes",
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
        if (kept->analysed && kept->complex_matrix == (cmplx ? 1 : 0) && kept->n == s->n &&
            kept->entry_count == s->entry_count && kept->key == key) {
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
        Report_Allocation_Failure("the sparse solver", sizeof(Mumps_State));
        return SPARSE_SOLVER_ERROR_MEMORY;
    }
    st->complex_matrix = cmplx ? 1 : 0;
    st->n = s->n;
    st->entry_count = s->entry_count;
    st->key = key;
    s->pt = st;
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
    Release_Copies(st);   // they hold the factors of the last system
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
    if (st->complex_matrix)
        return (s->b_cmplx && s->x_cmplx) ? Solve(s, &st->complex_id, s->b_cmplx, s->x_cmplx, 2)
                                          : SPARSE_SOLVER_ERROR_INPUT;
    return (s->b && s->x) ? Solve(s, &st->real_id, s->b, s->x, 1) : SPARSE_SOLVER_ERROR_INPUT;
}

}  // namespace

void Keep_Sparse_Analysis(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (st)
        Release_Copies(st);   // the copies serve this system's solves only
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
    case -6: case -10:
        return "the matrix is singular";
    default:
        return "sparse solver error";
    }
}

int Prepare_Sparse_Solver_Copies(Sparse_Solver_Data* s, int instances, const char* folder)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised || !folder)
        return 1;
    if (st->copies > 0)
        return st->copies + 1;
    if (instances < 2)
        return 1;
    const int made = st->complex_matrix
                         ? Prepare_Copies(&st->complex_id, 2, instances, folder, &st->complex_copies)
                         : Prepare_Copies(&st->real_id, 1, instances, folder, &st->real_copies);
    st->copies = made;
    st->saved = made > 0;
    if (made > 0 && Alloc_Array(&st->restored, static_cast<int64_t>(made)) != 0) {
        Release_Copies(st);
        Remove_Saved(st);
    }
    return st->copies + 1;
}

int Restore_Sparse_Solver_Copy(Sparse_Solver_Data* s, int copy)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || copy < 1 || copy > st->copies)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (st->restored[copy - 1])
        return 0;
    if (!st->saved)
        return SPARSE_SOLVER_ERROR_ORDER;
    const int rc = st->complex_matrix ? Restore_Copy(&st->complex_copies[copy - 1])
                                      : Restore_Copy(&st->real_copies[copy - 1]);
    if (rc == 0)
        st->restored[copy - 1] = 1;
    return rc;
}

void Finish_Sparse_Solver_Copies(Sparse_Solver_Data* s)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (st)
        Remove_Saved(st);
}

int Make_Sparse_Solver_Copies(Sparse_Solver_Data* s, int copies, const char* folder)
{
    const int prepared = Prepare_Sparse_Solver_Copies(s, copies, folder);
    int usable = 1;
    while (usable < prepared && Restore_Sparse_Solver_Copy(s, usable) == 0)
        ++usable;
    Finish_Sparse_Solver_Copies(s);
    return usable;
}

int Solve_Sparse_Block(Sparse_Solver_Data* s, int copy, const float* b, float* x, int64_t nrhs)
{
    Mumps_State* st = static_cast<Mumps_State*>(s->pt);
    if (!st || !st->factorised)
        return SPARSE_SOLVER_ERROR_ORDER;
    if (copy < 0 || copy > st->copies || nrhs < 1 || nrhs > INT_MAX || !b || !x)
        return SPARSE_SOLVER_ERROR_INPUT;
    if (copy > 0 && !st->restored[copy - 1])
        return SPARSE_SOLVER_ERROR_ORDER;
    if (st->complex_matrix)
        return Solve_Columns(copy == 0 ? &st->complex_id : &st->complex_copies[copy - 1], s->n, nrhs, b, x, 2);
    return Solve_Columns(copy == 0 ? &st->real_id : &st->real_copies[copy - 1], s->n, nrhs, b, x, 1);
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
    // INFOG(22): the megabytes the factorisation used, factors included
    // (0 for a small system); at least the entries of the factors (INFOG(29))
    // and their integer structure (INFOG(10)).
    const int* infog = st->complex_matrix ? st->complex_id.infog : st->real_id.infog;
    const int64_t used = static_cast<int64_t>(std::max(0, infog[21])) * 1000000;
    const int64_t entries = Mumps_Count(infog[28]) * 4 * (st->complex_matrix ? 2 : 1) + Mumps_Count(infog[9]) * 4;
    return std::max(used, entries);
}
