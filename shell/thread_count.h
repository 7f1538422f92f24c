// How many threads the program and each of its parallel stages use.
//
// The program's thread count is set once at start-up: OMP_NUM_THREADS when
// the user set it, else the Threads key of quorvel.ini, else every core.
// Each stage then takes no more threads than its work keeps busy: a thread
// costs a wake-up and a share of the memory bandwidth, and on a machine that
// other programs also use a thread that gets no core holds up the others at
// every barrier.
#pragma once

#include <cstdint>

// The program's thread count: env_threads (OMP_NUM_THREADS, 0 when unset or
// not a positive number) wins; else ini_threads when above 0; else every
// processor. Never more than the processors unless the user's environment
// asks for it, never more than 160 and never below 1.
int Choose_Program_Threads(int processors, int env_threads, int ini_threads);

// OMP_NUM_THREADS as a positive count (its first entry for a list); 0 when
// unset or not a number above 0.
int Environment_Thread_Count();

// Threads for a stage of `work` units when each thread should get at least
// `grain` units: work / grain, at least 1 and at most `limit`. With limit < 1
// the limit is the program's thread count, lowered to the processors that
// other programs leave idle at the moment (a thread without a core holds up
// the others at every barrier; the results do not depend on the count).
int Stage_Threads(int64_t work, int64_t grain, int limit = 0);
// When set, every stage takes its limit whatever its work and the machine's
// load (the tests run their small meshes on many threads so).
extern bool Stage_Threads_Ignore_Work;
// When clear, the machine's load does not lower the stages' threads.
extern bool Stage_Threads_Follow_Load;

// Threads of a stage whose threads each hold per_thread bytes of their own:
// at most `threads`, and no more than keep the process within
// (1 + Peak_Growth_Share) of the peak resident memory a run on one thread
// would have reached so far, the first `first_free` threads counted as held
// already (a run on one thread holds them too); at least 1. That peak is
// the process's peak until a stage is first given more threads than one,
// and then the largest memory held as such a stage starts, so that one
// stage's share is not taken again on top of another's. Without the
// kernel's figures: `threads`. Called outside parallel regions. room_left
// (when not null): the bytes still within that bound beside the chosen
// threads (-1 without the kernel's figures, 0 for one thread).
int Threads_Within_Peak(int threads, double per_thread, int first_free, double* room_left = nullptr);
// The count Threads_Within_Peak takes from its figures: first_free plus
// the threads of per_thread bytes that fit between held (the bytes held now)
// and (1 + Peak_Growth_Share) one_thread_peak, within 1 .. threads.
int Threads_Within_Room(int threads, double per_thread, int first_free, double one_thread_peak, double held);
constexpr double Peak_Growth_Share = 0.15;

// Stage rules by work size. The grains are set so that a thread's share
// takes a few milliseconds at least (measured with the benchmarks).
// Finite-difference rows or finite-element columns of one assembly (each a
// line of the mesh of `line_nodes` nodes).
int Assembly_Threads(int64_t lines, int64_t line_nodes);
// BLAS threads of the sparse factorisation of n equations: one below
// 150,000 equations, else at least two whatever the program's count, so that
// the factors of a mesh are the same on any.
int Factorisation_Threads(int64_t n);
// Jacobian kernels: data x mesh nodes.
int Sensitivity_Threads(int64_t data, int64_t nodes);
// Dense normal equations and their Cholesky factor of order n.
int Dense_Threads(int64_t n);
// The thread count for a parallel region whose threads call the BLAS: at
// most Kernel_Blas_Caller_Budget under a limit of the address space.
int Blas_Caller_Threads(int threads);
