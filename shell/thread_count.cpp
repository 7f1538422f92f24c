#include "shell/thread_count.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/kernel.h"

int Choose_Program_Threads(int processors, int env_threads, int ini_threads)
{
    int threads = processors < 1 ? 1 : processors;
    if (env_threads > 0)
        threads = env_threads;
    else if (ini_threads > 0)
        threads = std::min(ini_threads, threads);
    return std::clamp(threads, 1, 160);
}

int Environment_Thread_Count()
{
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || (*end != '\0' && *end != ',') || n < 1)
        return 0;
    return n > 100000 ? 100000 : static_cast<int>(n);
}

bool Stage_Threads_Ignore_Work = false;
bool Stage_Threads_Follow_Load = true;

int Stage_Threads(int64_t work, int64_t grain, int limit)
{
    const bool program_limit = limit < 1;
    if (program_limit)
        limit = omp_get_max_threads();
    if (limit < 1)
        limit = 1;
    if (Stage_Threads_Ignore_Work)
        return limit;
    if (program_limit && Stage_Threads_Follow_Load)
        limit = std::min(limit, Kernel_Idle_Processors());
    const int64_t t = grain > 0 ? work / grain : work;
    return static_cast<int>(std::clamp<int64_t>(t, 1, limit));
}

int Threads_Within_Room(int threads, double per_thread, int first_free, double one_thread_peak, double held)
{
    threads = std::max(1, threads);
    if (per_thread <= 0.0)
        return threads;
    const double room = std::max(0.0, (1.0 + Peak_Growth_Share) * one_thread_peak - held);
    first_free = std::clamp(first_free, 0, threads);
    const double fit = static_cast<double>(first_free) + std::floor(room / per_thread);
    return static_cast<int>(std::clamp(fit, 1.0, static_cast<double>(threads)));
}

namespace {
// What a run on one thread would have held at most so far (bytes): the
// process's peak until a stage was first given threads of their own beyond
// one, and after that the memory held as each such stage starts (their
// buffers are not yet made, nor those of a stage before, which are freed).
double One_Thread_Peak = 0.0;
bool Threads_Given = false;
double Last_Peak = 0.0;
}  // namespace

int Threads_Within_Peak(int threads, double per_thread, int first_free, double* room_left)
{
    threads = std::max(1, threads);
    if (room_left)
        *room_left = threads == 1 ? 0.0 : -1.0;
    if (threads == 1 || per_thread <= 0.0)
        return threads;
    const double peak = Kernel_Peak_Resident_Bytes(), held = Kernel_Resident_Bytes();
    if (peak <= 0.0 || held <= 0.0)
        return threads;
    // A peak counter started again (Kernel_Reset_Peak_Memory): a new count.
    if (peak < Last_Peak) {
        One_Thread_Peak = 0.0;
        Threads_Given = false;
    }
    Last_Peak = peak;
    if (!Threads_Given)
        One_Thread_Peak = std::max(One_Thread_Peak, peak);
    One_Thread_Peak = std::max(One_Thread_Peak, held);
    const int chosen = Threads_Within_Room(threads, per_thread, first_free, One_Thread_Peak, held);
    if (chosen > std::max(1, first_free))
        Threads_Given = true;
    if (room_left) {
        const double room = (1.0 + Peak_Growth_Share) * One_Thread_Peak - held;
        *room_left = std::max(0.0, room - static_cast<double>(chosen - std::clamp(first_free, 0, chosen)) * per_thread);
    }
    return chosen;
}

int Assembly_Threads(int64_t lines, int64_t line_nodes)
{
    // At least three lines per thread (neighbouring chunks then never touch
    // the same slots at once) and some 20,000 nodes per thread.
    const int by_lines = Stage_Threads(lines, 3);
    return std::min(by_lines, Stage_Threads(lines * line_nodes, 20000));
}

int Factorisation_Threads(int64_t n)
{
    // Below some 150,000 equations the fronts are too small for a second
    // BLAS thread to gain anything (measured: 3e4 and 1e5 nodes factorise no
    // faster on two), and on a busy machine the first thread would spin
    // waiting for the second: one thread, whatever the program's count.
    // Above, the BLAS adds up the matrix-matrix products of the fronts in
    // one order on one thread and in another on two or more (the same on any
    // count from two up), so the count never falls to one there: the factors
    // of a mesh are the same on any machine load and thread count.
    // A thread per 125,000 equations: a 10^6-node mesh factorises as fast
    // on 8 threads as on 16 (42 s; 94 s on two), with two thirds of the CPU.
    if (n < 150000)
        return 1;
    return std::max(2, Stage_Threads(n, 125000));
}

int Sensitivity_Threads(int64_t data, int64_t nodes)
{
    // One datum costs some 60 operations per node.
    return Stage_Threads(data * nodes, 200000);
}

int Blas_Caller_Threads(int threads)
{
    static const int budget = Kernel_Blas_Caller_Budget();
    if (threads < 1)
        threads = 1;
    return budget > 0 ? std::min(threads, budget) : threads;
}

int Dense_Threads(int64_t n)
{
    // A Cholesky factor of order n costs n^3 / 3 operations.
    return Stage_Threads(n, 300);
}
