#include <omp.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/kernel.h"

namespace {

std::string Fixture(const char* name)
{
    std::ifstream in(std::string(QUORVEL_TEST_DATA) + "/platform/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Kernel, ParsesMeminfo)
{
    Kernel_Memory_Status m;
    ASSERT_EQ(Kernel_Parse_Meminfo(Fixture("meminfo.txt").c_str(), &m), 0);
    EXPECT_EQ(m.length, 64u);
    EXPECT_EQ(m.total_physical, 16303340ULL * 1024);
    EXPECT_EQ(m.available_physical, 9876544ULL * 1024);
    EXPECT_EQ(m.total_page_file, (16303340ULL + 2097148ULL) * 1024);
    EXPECT_EQ(m.available_page_file, (9876544ULL + 2000000ULL) * 1024);
    EXPECT_EQ(m.memory_load, 39u);   // (16303340 - 9876544) / 16303340 = 39.4 %

    // Old kernels lack MemAvailable: free plus the caches the kernel can drop.
    ASSERT_EQ(Kernel_Parse_Meminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\n"
                                   "Cached: 300 kB\nSReclaimable: 30 kB",
                                   &m),
              0);
    EXPECT_EQ(m.available_physical, 450ULL * 1024);

    EXPECT_EQ(Kernel_Parse_Meminfo("MemFree: 100 kB\n", &m), 1);
    EXPECT_EQ(m.total_physical, 0u);
    EXPECT_EQ(Kernel_Parse_Meminfo("", &m), 1);
}

TEST(Kernel, MachineQueries)
{
    Kernel_Memory_Status m;
    ASSERT_EQ(Kernel_Query_Memory_Status(&m), 0);
    EXPECT_GT(m.total_physical, 0u);
    EXPECT_LE(m.available_physical, m.total_physical);

    EXPECT_GE(Kernel_Processor_Count(), 1);

    char text[256];
    EXPECT_EQ(Kernel_System_Version_Text(text, sizeof text), 0);
    EXPECT_EQ(std::strncmp(text, "Linux ", 6), 0) << text;
    EXPECT_EQ(text[std::strlen(text) - 1], '\n');

    uint64_t caller = 0, total = 0, all_free = 0;
    ASSERT_EQ(Kernel_Disk_Free("/", &caller, &total, &all_free), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(caller, all_free);
    EXPECT_LE(all_free, total);
    EXPECT_EQ(Kernel_Disk_Free("/no/such/folder", &caller, &total, &all_free), 1);
    EXPECT_EQ(caller + total + all_free, 0u);

    uint64_t t0 = Kernel_Tick_Ms();
    EXPECT_GE(Kernel_Tick_Ms(), t0);

    std::string exe = Kernel_Program_Path();
    struct stat st;
    EXPECT_EQ(stat(exe.c_str(), &st), 0) << exe;
}

TEST(Kernel, PriorityClasses)
{
    struct Case {
        int priority_class, nice_value;
    } cases[] = {{PRIORITY_CLASS_IDLE, 19}, {PRIORITY_CLASS_BELOW_NORMAL, 10}, {PRIORITY_CLASS_NORMAL, 0},
                 {PRIORITY_CLASS_ABOVE_NORMAL, -5}, {PRIORITY_CLASS_HIGH, -10},
                 {PRIORITY_CLASS_REALTIME, -20}, {12345, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Kernel_Nice_Of_Priority_Class(c.priority_class), c.nice_value) << c.priority_class;
}

// The test programs' idle OpenMP threads sleep, as the program's do: the
// runtime itself reports a spin count of 0 (what the passive policy sets;
// its own default spins for 300000 turns) whenever the environment holds the
// passive policy and no spin count, so the policy reached the runtime before
// it was loaded rather than after (tests/test_main.cpp).
TEST(Kernel, TestProgramsIdleThreadsSleep)
{
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    if (std::getenv("GOMP_SPINCOUNT") || !policy || strcasecmp(policy, "passive") != 0)
        GTEST_SKIP() << "the caller chose how idle threads wait";
    testing::internal::CaptureStderr();
    omp_display_env(1);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("GOMP_SPINCOUNT = '0'"), std::string::npos) << shown;
}
