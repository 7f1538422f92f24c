#include "shell/thread_count.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"

TEST(ThreadCount, ProgramThreadsFromEnvironmentSettingAndCores)
{
    struct Case {
        int processors, env, ini, threads;
    } cases[] = {
        {16, 0, 0, 16},     // nothing set: every core
        {16, 0, 4, 4},      // quorvel.ini limits
        {16, 0, 32, 16},    // ... never above the cores
        {16, 2, 8, 2},      // OMP_NUM_THREADS wins over the setting
        {16, 32, 0, 32},    // ... also above the cores, as the user asked
        {256, 0, 0, 160},   // at most 160
        {16, 500, 0, 160},
        {0, 0, 0, 1},       // a runtime that reports no processor
        {1, 0, 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choose_Program_Threads(c.processors, c.env, c.ini), c.threads)
            << c.processors << " " << c.env << " " << c.ini;
}

TEST(ThreadCount, EnvironmentValueIsReadAsTheRuntimeReadsIt)
{
    const char* saved = std::getenv("OMP_NUM_THREADS");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* text;
        int threads;
    } cases[] = {{"8", 8}, {"3,2", 3}, {"0", 0}, {"-4", 0}, {"many", 0}, {"", 0}, {"6x", 0}};
    for (const Case& c : cases) {
        setenv("OMP_NUM_THREADS", c.text, 1);
        EXPECT_EQ(Environment_Thread_Count(), c.threads) << c.text;
    }
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(Environment_Thread_Count(), 0);
    if (saved)
        setenv("OMP_NUM_THREADS", keep.c_str(), 1);
}

// Work size -> threads: a stage never takes more threads than its work keeps
// busy, nor more than the program's count.
TEST(ThreadCount, StageThreadsFollowTheWorkSize)
{
    struct Case {
        int64_t work, grain;
        int limit, threads;
    } cases[] = {
        {0, 100, 16, 1},   {99, 100, 16, 1},    {100, 100, 16, 1}, {250, 100, 16, 2},
        {1600, 100, 16, 16}, {1000000, 100, 16, 16}, {1000000, 100, 1, 1}, {500, 0, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Stage_Threads(c.work, c.grain, c.limit), c.threads) << c.work << " " << c.grain;

    const int saved = omp_get_max_threads();
    omp_set_num_threads(16);
    Stage_Threads_Follow_Load = false;
    struct Rule {
        const char* stage;
        int threads, expected;
    } rules[] = {
        // a 30,000-node factorisation does not need 16 threads; a 10^6-node one takes 8
        {"factorisation 3e4", Factorisation_Threads(30000), 1},
        {"factorisation 2e5", Factorisation_Threads(200000), 2},
        {"factorisation 1e6", Factorisation_Threads(1000000), 8},
        {"factorisation 4e6", Factorisation_Threads(4000000), 16},
        // assembly: three lines per thread at least, and 20,000 nodes
        {"assembly 9 lines", Assembly_Threads(9, 1000000), 3},
        {"assembly 60x500", Assembly_Threads(60, 500), 1},
        {"assembly 120x5000", Assembly_Threads(120, 5000), 16},
        {"Jacobian 10 data", Sensitivity_Threads(10, 30000), 1},
        {"Jacobian 1000 data", Sensitivity_Threads(1000, 30000), 16},
        {"Cholesky 500", Dense_Threads(500), 1},
        {"Cholesky 3000", Dense_Threads(3000), 10},
    };
    for (const Rule& r : rules)
        EXPECT_EQ(r.threads, r.expected) << r.stage;
    omp_set_num_threads(4);
    EXPECT_EQ(Factorisation_Threads(1000000), 4);
    // two even where the program has one: the factors round the same; one
    // below 150,000 equations on any count
    omp_set_num_threads(1);
    EXPECT_EQ(Factorisation_Threads(1000000), 2);
    EXPECT_EQ(Factorisation_Threads(150000), 2);
    EXPECT_EQ(Factorisation_Threads(149999), 1);
    EXPECT_EQ(Factorisation_Threads(100), 1);
    Stage_Threads_Follow_Load = true;
    omp_set_num_threads(saved);
}

// The load of the machine: runnable threads from /proc/loadavg, and a stage
// never asks for more threads than the processors left idle.
TEST(ThreadCount, IdleProcessorsFromTheLoad)
{
    EXPECT_EQ(Kernel_Parse_Runnable("0.50 0.40 0.30 3/420 7788\n"), 3);
    EXPECT_EQ(Kernel_Parse_Runnable("215.39 230.11 205.16 250/1200 12345"), 250);
    EXPECT_EQ(Kernel_Parse_Runnable("garbage"), -1);
    EXPECT_EQ(Kernel_Parse_Runnable(""), -1);
    const int idle = Kernel_Idle_Processors();
    EXPECT_GE(idle, 1);
    EXPECT_LE(idle, omp_get_num_procs());
    const int saved = omp_get_max_threads();
    omp_set_num_threads(64);
    EXPECT_LE(Stage_Threads(1LL << 40, 1), std::max(1, Kernel_Idle_Processors()));
    EXPECT_EQ(Stage_Threads(1LL << 40, 1, 64), 64);   // an explicit limit is kept
    omp_set_num_threads(saved);
}

// The program's own busy threads are not load of other work: four threads
// spinning in this process are seen as runnable threads of its own, and the
// state letter is read after the last ')' of a name that holds both.
TEST(ThreadCount, OwnRunnableThreadsAreNotOtherLoad)
{
    EXPECT_EQ(Kernel_Parse_Task_State("4242 (a (b) c) R 1 2 3"), 'R');
    EXPECT_EQ(Kernel_Parse_Task_State("17 (quorvelx64) S 1 17 17 0 -1"), 'S');
    EXPECT_EQ(Kernel_Parse_Task_State("17 quorvelx64"), -1);
    EXPECT_EQ(Kernel_Parse_Task_State(""), -1);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> spinners;
    for (int k = 0; k < 4; ++k)
        spinners.emplace_back([&] {
            started.fetch_add(1);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    while (started.load() < 4) {
    }
    // Every spinner is runnable, and so is the caller; a busy machine can
    // keep some off a processor, never out of the runnable state.
    const int own = Kernel_Own_Runnable_Threads();
    stop = true;
    for (std::thread& t : spinners)
        t.join();
    EXPECT_GE(own, 5);
    // Without the spinners the caller is still counted. The process has other
    // threads too (the BLAS library's pool yields in a loop between calls),
    // which may be runnable at one reading and asleep at the next, so the two
    // readings are not compared with each other.
    EXPECT_GE(Kernel_Own_Runnable_Threads(), 1);
}

// The threads a stage may hold buffers for, worked by hand: 100 MB was the
// one-thread peak, so the stage may reach 115 MB.
TEST(ThreadCount, ThreadsWithinTheRoomOfTheOneThreadPeak)
{
    const double MB = 1e6;
    struct Case {
        int threads;
        double per_thread;
        int first_free;
        double held;
        int expected;
    } cases[] = {
        {16, 5 * MB, 0, 69 * MB, 9},    // 46 MB of room: 9 threads of 5 MB
        {4, 5 * MB, 0, 69 * MB, 4},     // never more than asked
        {16, 7 * MB, 1, 100 * MB, 3},   // 15 MB: 2 instances beside the first
        {16, 7 * MB, 1, 114 * MB, 1},   // 1 MB: the first alone
        {16, 5 * MB, 0, 120 * MB, 1},   // above the bound already: at least 1
        {16, 0.0, 0, 120 * MB, 16},     // threads that hold nothing of their own
    };
    for (const Case& c : cases)
        EXPECT_EQ(Threads_Within_Room(c.threads, c.per_thread, c.first_free, 100 * MB, c.held), c.expected)
            << c.threads << " " << c.per_thread << " " << c.held;
}

// The kernel's figures follow memory the test touches: a block of 64 MB
// written page by page is held while it lives and stays in the peak after.
TEST(ThreadCount, ResidentAndPeakFiguresFollowTouchedMemory)
{
    const double before = Kernel_Resident_Bytes();
    ASSERT_GT(before, 0.0);
    ASSERT_GT(Kernel_Peak_Resident_Bytes(), 0.0);
    const size_t bytes = size_t{64} << 20;
    std::vector<char> block(bytes);
    for (size_t i = 0; i < bytes; i += 4096)
        block[i] = static_cast<char>(i);
    const double during = Kernel_Resident_Bytes();
    EXPECT_GE(during - before, 0.9 * static_cast<double>(bytes));
    EXPECT_GE(Kernel_Peak_Resident_Bytes(), during - 1e6);
    std::vector<char>().swap(block);
    EXPECT_GE(Kernel_Peak_Resident_Bytes(), during - 1e6);
}
