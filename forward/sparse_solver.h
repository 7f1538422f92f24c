// The sparse direct solver of the forward models.
//
// Every forward model factorises its mesh matrix once and then solves for
// blocks of current electrodes. The solver works on the compressed rows of a
// Sparse_Solver_Data record (sparse_system.h), with the library chosen for
// the system (Sparse_Shared_Factor_Limit below), real
// symmetric positive definite (mtype 2) or complex symmetric, not Hermitian
// (mtype 6), in four phases called in this order:
//
//   SPARSE_PHASE_ANALYSIS (11)  fill-reducing ordering (nested dissection)
//                               and symbolic factorisation; afterwards the
//                               memory forecast is available
//   SPARSE_PHASE_FACTOR   (22)  numerical factorisation, threaded through the
//                               multithreaded BLAS on iparm(3) threads
//   SPARSE_PHASE_SOLVE    (33)  solution of nrhs right-hand sides: column h of
//                               b (b_cmplx) gives column h of x (x_cmplx); b
//                               is kept
//   SPARSE_PHASE_RELEASE  (-1)  release of all solver memory
//
// The record's iparm array keeps its conventional meaning, counted from 1:
// the settings of Init_Sparse_Solver_Parameters, and after the analysis
// iparm(15) the solver's forecast peak, iparm(16) the memory the solver keeps
// for the matrix structure and iparm(17) the forecast memory of the numerical
// factorisation and solution, all in kilobytes; iparm(18) the number of
// entries of the factors (estimated after the analysis, exact after the
// factorisation).
//
// Error codes (the record's error field and the result of Call_Sparse_Solver):
// 0 success; the solver's own negative codes; and the codes below for calls
// out of order or impossible requests.
#pragma once

#include <cstdint>

#include "forward/sparse_system.h"

struct Thread_Team;

enum {
    SPARSE_PHASE_ANALYSIS = 11,
    SPARSE_PHASE_FACTOR = 22,
    SPARSE_PHASE_SOLVE = 33,
    SPARSE_PHASE_RELEASE = -1,
};

enum {
    SPARSE_SOLVER_ERROR_ORDER = -1001,   // phase called before the phase it needs
    SPARSE_SOLVER_ERROR_MEMORY = -1002,  // the solver's state could not be allocated (in report)
    SPARSE_SOLVER_ERROR_INPUT = -1003,   // missing or inconsistent rows, or nrhs outside the blocks
    SPARSE_SOLVER_ERROR_PHASE = -1004,   // unknown phase
    SPARSE_SOLVER_ERROR_FACTOR = -1005,  // the double-precision factorisation failed
    SPARSE_SOLVER_ERROR_NOT_POSITIVE = -1006,  // the matrix is not positive definite
};

// The analysis of one sparsity pattern, kept between the forward models of a
// run: every model on the same mesh has the same pattern (only the
// conductivities change), and the ordering and symbolic factorisation take a
// good part of a forward model. An analysis whose record points to a holder
// with the solver state of its pattern (same n, entry count and key, and
// the same kind of values, or either kind when both get the shared factor:
// the real reference solve and the complex model of an IP run) takes that
// state and does nothing more; its forecast is the one of the record's kind,
// and the factorisation then works on the new values. The analysis depends on
// the pattern alone, so the factors, and the results, are the same as after
// an analysis made anew. The state holds
// the factors of the last system until the next one replaces them, so it is
// kept only while the solver's forecast peak is a small share of the
// machine's memory (Keep_Sparse_Analysis).
struct Sparse_Kept_Analysis {
    void* state = nullptr;       // the solver's state, opaque; null when none is kept
    int64_t reuses = 0;          // analyses that took a kept state
};
// After the solves of a record: hands its analysed solver state to
// s->kept for the next system of the same pattern (s->pt becomes null), when
// the solver's forecast peak is at most 1/16 of the physical memory; else
// leaves it to the record's release. Nothing happens without a holder.
void Keep_Sparse_Analysis(Sparse_Solver_Data* s);
// Frees the kept state; safe on an empty holder.
void Release_Kept_Sparse_Analysis(Sparse_Kept_Analysis* kept);

// The library of a system, chosen here alone by its size: systems of at
// most Sparse_Shared_Factor_Limit equations get one double-precision
// supernodal factor on CHOLMOD's symbolic analysis that all solving threads
// share (real symmetric positive definite, L L'; complex symmetric in double
// complex, L L' with plain transposes); larger systems get a
// single-precision factor (MUMPS) whose solutions are refined in double
// against the assembled matrix; neither factor is ever copied for the
// solves. The phases, the iparm meanings and the
// results (to rounding) are the same with either; a complex matrix whose
// factor meets a zero or tiny pivot fails as a real one that is not
// positive definite (SPARSE_SOLVER_ERROR_NOT_POSITIVE). Tests set the limit
// to reach both libraries.
extern int64_t Sparse_Shared_Factor_Limit;
// A complex system gets the shared factor up to this many equations at most
// (and not above Sparse_Shared_Factor_Limit). Measured with
// `sparse_bench fd N --complex --sources 200` (phase 0.05), CPU seconds of
// analysis + factorisation + 200 solves on one thread, the peak of the
// factorisation, and the wall seconds of the 200 solves on 4 threads:
//
//   mesh                 shared factor                single precision
//   fd   296,352 nodes   3.3 +  48.5 + 18.2 =  70 s    5.7 +  38.8 +  56.0 = 101 s
//                        2.7 GB, solves 5.7 s          1.6 GB, solves 63.3 s
//   fd   595,508 nodes   7.7 + 205.6 + 49.2 = 262 s   13.6 + 128.3 + 142.0 = 284 s
//                        7.1 GB, solves 16.4 s         4.0 GB, solves 119.2 s
//
// The shared factor costs less from about 40 sources on at 296,352 nodes
// and 150 at 595,508: its solves take a third of the single-precision
// ones' CPU time and spread over the threads, where the single-precision
// factor's one instance solves its blocks one after another. Its factor
// takes 1.7 to 1.8 times the memory, as for the real systems at 10^6.
// Larger systems were not measured and keep the single-precision factor.
constexpr int64_t SPARSE_COMPLEX_SHARED_FACTOR_LIMIT = 600000;
// 1 when a system of n equations (complex_matrix 1: complex symmetric) gets
// the shared factor, else 0: the one place the library is chosen
// (forecasts ask it too).
int Sparse_Shared_Factor_Of(int64_t n, int complex_matrix);
// The threads that factorise a system of n equations: for a shared factor
// the program's threads (at most a thread per 12,500 equations, or for a
// real system up to four at a thread per 8,000; fewer on a busy machine),
// each product on one BLAS
// thread; else the BLAS threads of the single-precision factorisation
// (Factorisation_Threads).
int Sparse_Factorisation_Threads(int64_t n, int complex_matrix);

// Resets the solver fields for a new matrix: maxfct 1, mnum 1, mtype 2
// (real symmetric positive definite; complex owners then set mtype 6 and
// complex_matrix 1), complex_matrix 0, nrhs 8, msglvl 0, error 0, and iparm
// zeroed then set: iparm(1) 1, iparm(2) 3 (nested dissection), iparm(3) the
// OpenMP maximum thread count, iparm(10) 13, iparm(11) 1, iparm(18) -1,
// iparm(24) 1, iparm(25) 1, iparm(28) 1 (single precision). A solver state
// still held is released first.
void Init_Sparse_Solver_Parameters(Sparse_Solver_Data* s);

// The number of right-hand sides solved together: c = min(8 t, 192) (144 when
// c > 144 and n > 5e6); e = 8 x round(8e7 / n), the quotient formed as
// 1e7 / n x 64 in double, rounded to single and scaled by 0.125 in single
// precision, halves away from zero; e at most 44 when n > 1e7 and halved for
// complex systems; nrhs = min(c, e), at most (sources + 1) / 2 when there are
// more than 2 sources, and at least 1.
int64_t Sparse_Solver_Rhs_Count(int threads, int64_t n, int complex_matrix, int source_count);
// Sets s->nrhs by that rule with the machine's processor count, at most 16
// for a real system of the shared factor and for a complex one.
void Set_Sparse_Solver_Rhs_Count(Sparse_Solver_Data* s, int source_count);
// The columns that the solve workspaces beside a shared factor hold
// together at most: an instance solving blocks of w columns holds n x w
// doubles, so at most this / w instances solve at once (four of 16), and
// the memory of a run stays near that of one thread. On the 30 x 30 mesh
// (10^5 nodes, finite differences in their diagonal order, 16 threads)
// four instances took a peak of 306.5 MiB against 258 MiB on one thread
// (three took 298.5 MiB and solved in 1.1-1.3 s, four in 0.7-1.0 s), with
// the factorisation's threads that keep the BLAS's buffers held to four
// (Sparse_Factorisation_Threads); a fifth would pass 1.2 times the one
// thread's. Narrower blocks on more instances are slower: blocks of 8 or 12
// columns take the generic sweep, and the solves took 5.2-8.1 s where
// blocks of 16 took 2.2 s; so are blocks of 16 held as four slices of four
// columns, each slice swept by a thread of its own (7.8 s on one thread
// against 2.8 s). Instances whose solves are held to the electrodes' nodes
// (Set_Sparse_Solve_Nodes) hold fewer rows, and more of them share the
// bytes of these columns (Sparse_Shared_Solve_Instances): on that mesh
// 22,426 rows of 115,600, fifteen instances for 57 blocks on 16 threads,
// a peak of 295 MiB against 247 MiB on one thread.
constexpr int64_t SPARSE_SHARED_FACTOR_COLUMNS = 64;
// The same bound for the workspaces beside a complex shared factor (its
// blocks of at most 16 columns solve on the instances alone, so that up to
// eight instances solve at once).
constexpr int64_t SPARSE_COMPLEX_FACTOR_COLUMNS = 128;
// The threads that share the sweeps of one instance's blocks in the
// electrode loops (Set_Sparse_Block_Threads). The sweeps of a block run on
// a team as a task graph over the elimination tree (whole subtrees and the
// separators above them each on one thread as soon as the ones below are
// done), the few widest separators at the top shared out by the whole
// team. On the 30 x 30 mesh (`sparse_bench fd 101150 --sources 160 --team
// 1,2,4,8`, a block of 16 unit currents, every node read, some 20 runnable
// threads on the 16 cores) a block took 60 to 80 ms on one thread, 58 to 60
// ms on teams of 4 and 48 to 58 ms on teams of 8: the root separator
// (2,144 columns) and the updates it takes from below hold 43 % of the
// forward sweep's entries and are bound by memory traffic. The forward
// model with its Jacobian (`forward_bench --all-threads --jacobian-cost 30
// 0 0 2`, timed in pairs against teams of one, some 7 runnable threads
// besides) took 0.89 times as long on 16 threads (teams of 4, 5 pairs,
// 9 % more CPU time, 5 MiB more memory) and 0.92 times on 8 (teams of 2).
// On a machine loaded to 60 runnable threads the forced 16 threads took
// 1.21 times as long on teams of 4 and 1.09 on teams of 2, and the same
// (0.96) when the threads follow the load, as the program's do.
constexpr int SPARSE_BLOCK_TEAM_THREADS = 4;

// Runs one phase on the record (values from a or a_cmplx, right-hand sides
// from b or b_cmplx for the solve). Stores phase and error in the record and
// returns the error code, 0 on success.
int Call_Sparse_Solver(Sparse_Solver_Data* s, int64_t phase);

// The forecast memory of factorisation and solution after the analysis, in
// kilobytes: iparm(16) + iparm(17).
int64_t Sparse_Solver_Memory_Forecast(const Sparse_Solver_Data* s);

// Releases the solver's state when one is held (the release phase does this;
// Release_Sparse_Solver calls it on every path).
void Release_Sparse_Solver_State(Sparse_Solver_Data* s);

// Blocks of right-hand sides on several threads, without copies of the
// factors. On the shared factor each further instance is a workspace of its
// own beside the one factor, ready at once, and the instances solve at the
// same time. The single-precision factor has its one instance alone, which
// solves the blocks one after another on one BLAS thread (the residuals of
// its refinement on the program's threads); calls from several threads on
// it wait for each other. A block gets the same solution, to the
// last bit, whichever instance solves it. The workspaces are freed with the
// factors (the next factorisation, the release, the hand-over of the
// analysis).
//
// Makes ready up to `instances` instances and returns the instances then
// available, the record's own one (instance 0) included: 1 before the
// factorisation, on the single-precision factor, or when no workspace could
// be made (not an error).
int Prepare_Sparse_Solver_Instances(Sparse_Solver_Data* s, int instances);
// Sets the BLAS up for the block solves; called before the threads start.
void Prepare_Sparse_Block_Solves();
// Solves nrhs columns of n values (float pairs for a complex system) b into
// x on instance `copy` (0 .. instances - 1). Different instances may be used
// by different threads at the same time. On a shared factor
// (Sparse_Solver_Shares_Factor) x may be b: the solution then replaces the
// right-hand sides. 0 or an error code.
int Solve_Sparse_Block(Sparse_Solver_Data* s, int copy, const float* b, float* x, int64_t nrhs);
// On a shared factor only: nrhs right-hand sides (1 .. the record's nrhs,
// at most 16) solved on instance `copy` without a block of floats of the
// caller's: put(context, h, column) writes right-hand side h into column
// (n floats, zeroed; the solver's own, valid during the call), which goes
// straight into the instance's double rows. The solutions stay there until
// the instance's next solve; Sparse_Block_Solution copies solution h into x
// (n floats), or with nodes (0-based, count of them) its values at those
// nodes alone, the rest of x untouched; h -1 copies every solution held,
// solution c to x + c n. Every value is the one Solve_Sparse_Block gives for the same
// columns. 0 or an error code (SPARSE_SOLVER_ERROR_INPUT on the
// single-precision factor).
typedef void (*Sparse_Column_Writer)(void* context, int64_t h, float* column);
int Solve_Sparse_Block_Put(Sparse_Solver_Data* s, int copy, int64_t nrhs, Sparse_Column_Writer put,
                           void* context);
int Sparse_Block_Solution(const Sparse_Solver_Data* s, int copy, int64_t h, float* x,
                          const int64_t* nodes = nullptr, int64_t count = 0);
// On a real shared factor: holds the solves of Solve_Sparse_Block_Put to
// the count nodes (0-based) given, where every right-hand side put is zero
// outside them and where alone the solutions are then read
// (Sparse_Block_Solution with nodes, every one of them among these). A
// block's sweeps then take only the supernodes of those nodes and the ones
// above them on the path to the root of the elimination tree, and each
// instance holds the rows of those alone: point sources read at the
// electrodes cost a part of the flops and of the workspace of the whole
// sweeps, with the very values of the whole sweeps at those nodes. A right-
// hand side nonzero elsewhere then fails (SPARSE_SOLVER_ERROR_INPUT), as
// does a solution asked for elsewhere or whole. Null or count 0 ends the
// hold; so do the next factorisation and the release. Set outside the
// solving threads; the block solves of Solve_Sparse_Block keep the whole
// rows. Nothing happens on the other factors. 0 or an error code
// (SPARSE_SOLVER_ERROR_INPUT for a node outside the matrix,
// SPARSE_SOLVER_ERROR_MEMORY; the solves then keep the whole rows).
int Set_Sparse_Solve_Nodes(Sparse_Solver_Data* s, const int64_t* nodes, int64_t count);
// On a real shared factor: holds the backward sweeps of
// Solve_Sparse_Block_Put and Solve_Sparse_Block_Put_Dense to the count nodes
// (0-based) given, where alone the solutions are then read
// (Sparse_Block_Solution with nodes, every one of them among these; whole
// or elsewhere fails, SPARSE_SOLVER_ERROR_INPUT). The right-hand sides may
// be nonzero anywhere: the forward sweep takes every row, and the backward
// sweep the supernodes of those nodes and the ones above them on the path
// to the root alone, with the very values of the whole sweeps at those
// nodes. The instances hold the whole rows. A hold of
// Set_Sparse_Solve_Nodes takes the place of this one while it lasts. Null
// or count 0 ends the hold; so do the next factorisation and the release.
// Set outside the solving threads. Nothing happens on the other factors.
// 0 or an error code (SPARSE_SOLVER_ERROR_INPUT for a node outside the
// matrix, SPARSE_SOLVER_ERROR_MEMORY; the sweeps then stay whole).
int Set_Sparse_Read_Nodes(Sparse_Solver_Data* s, const int64_t* nodes, int64_t count);
// As Solve_Sparse_Block_Put, for right-hand sides nonzero at most nodes
// (the singularity-free and secondary sources): each column is taken into
// the instance's rows whole, row by row in the factor's order, where the
// scan of Solve_Sparse_Block_Put moves the nonzero values one by one to
// their scattered rows. The same rows, the same solutions (taken as there,
// Sparse_Block_Solution). Not while the solves are held to nodes by
// Set_Sparse_Solve_Nodes (SPARSE_SOLVER_ERROR_INPUT). 0 or an error code.
int Solve_Sparse_Block_Put_Dense(Sparse_Solver_Data* s, int copy, int64_t nrhs, Sparse_Column_Writer put,
                                 void* context);
// The rows one column of a further instance's workspace holds: n, or fewer
// while the solves are held to a set of nodes.
int64_t Sparse_Solve_Rows(const Sparse_Solver_Data* s);
// The instances of a real shared factor that solve blocks of `block`
// columns at once: SPARSE_SHARED_FACTOR_COLUMNS / block of them when they
// hold the whole rows, and as many more as fit in the bytes of those (rows
// of n doubles and a column of n floats each, Sparse_Solver_Factor_Bytes)
// when they hold fewer (Set_Sparse_Solve_Nodes); at least 1, at most 64.
int Sparse_Shared_Solve_Instances(const Sparse_Solver_Data* s, int64_t block);
// On a real shared factor: the threads the two sweeps of each block of
// instance `copy` run on (1 until set; instances made afterwards start at
// 1), beside the other instances' solves; the solutions are the same to the
// last bit on any count. Set outside the solving threads.
void Set_Sparse_Block_Threads(Sparse_Solver_Data* s, int copy, int threads);
// On a real shared factor: the sweeps of each block of instance `copy` run
// on the members of team (forward/thread_team.h), whose leader is the
// thread that calls the instance's solves and whose helpers serve it
// meanwhile, in place of the threads of Set_Sparse_Block_Threads; null
// ends it. The same solutions, to the last bit, on any team. Set outside
// the solving threads, or by the leader between its solves.
void Set_Sparse_Block_Team(Sparse_Solver_Data* s, int copy, Thread_Team* team);
// What a further solving instance costs in bytes: on the shared factor its
// workspace; 0 before the factorisation and on the single-precision factor,
// which has no further instances.
int64_t Sparse_Solver_Factor_Bytes(const Sparse_Solver_Data* s);
// 1 when the instances share the record's real factor and take their
// right-hand sides through Solve_Sparse_Block_Put (a further instance costs
// its workspace only), else 0. A complex system on the shared factor gives
// 0 but has further instances too: Prepare makes workspaces beside the one
// factor, and Solve_Sparse_Block solves on them.
int Sparse_Solver_Shares_Factor(const Sparse_Solver_Data* s);

// A short description of a solver error code for messages.
const char* Sparse_Solver_Error_Text(int64_t error);
