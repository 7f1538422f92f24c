// Entry of every test program: the tests run without a display, with the
// program's text handling in the C locale, with the steps the program
// installs at start-up for its lower floors, and with a scratch folder of their
// own (CTest runs the cases of one program side by side in separate
// processes, so ::testing::TempDir() must differ between them).
// Idle OpenMP threads sleep, as the program's do (platform/kernel.h).
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/startup.h"

int main(int argc, char** argv)
{
    // Left to itself the OpenMP runtime spins for a while in every idle
    // thread; on a loaded machine the spinning threads of the test programs
    // run side by side took the cores their working threads needed (a team
    // test of 2 s took 28 s). The runtime reads its wait policy once, as it
    // is loaded, before main: the program starts itself again with the
    // policy set, and so does a test program (a policy or spin count the
    // caller gave is kept; a failed restart goes on as it is).
    if (!getenv("OMP_WAIT_POLICY") && !getenv("GOMP_SPINCOUNT") && setenv("OMP_WAIT_POLICY", "passive", 0) == 0)
        execv("/proc/self/exe", argv);
    setlocale(LC_ALL, "C");
    Install_Program_Steps();
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel_test_XXXXXX").string();
    const char* scratch = mkdtemp(pattern.data());
    if (scratch)
        setenv("TEST_TMPDIR", scratch, 1);
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (scratch) {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
    return result;
}
