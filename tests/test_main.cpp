// Entry of every test program: the tests run without a display, with the
// program's text handling in the C locale, with the steps the program
// installs at start-up for its lower floors, and with a scratch folder of their
// own (CTest runs the cases of one program side by side in separate
// processes, so ::testing::TempDir() must differ between them).
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/startup.h"

int main(int argc, char** argv)
{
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
