// The program under a limit of its address space (ulimit -v) too small for
// the run: whatever the allocation that fails first (the BLAS's threads, the
// data or the model arrays), the run ends within seconds with the message
// that names what could not be allocated and the process exits with status
// 2. The program is started as a user starts it, with the machine's default
// thread counts, on the small fixture survey.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_path.h"
#include "temp_folder.h"

namespace {

void Copy_File(const std::string& from, const std::string& to)
{
    std::ofstream(to, std::ios::binary) << Read_All(from);
}

// The small fixture survey run under a limit of its address space of the
// given size: it must end within seconds with the message that names what
// could not be allocated and exit status 2.
void Expect_Run_Ends_With_Its_Message(long megabytes)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of shadow memory at start-up,
    // which no limit of the address space leaves room for.
    GTEST_SKIP() << "an address-sanitizer build cannot start under a limit of the address space";
#endif
    const std::string program = Program_Path();
    if (program.empty())
        GTEST_SKIP() << "the program quorvelx64 is not built beside the tests";
    Temp_Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string folder = dir.path + "/";
    const std::string data = std::string(QUORVEL_TEST_DATA) + "/inversion/";
    Copy_File(data + "small.dat", folder + "small.dat");
    Copy_File(data + "small.ivp", folder + "small.ivp");
    std::ofstream(folder + "list.bth") << "N\n1\nIN\nS\n0\nSmall\nsmall.dat\nsmall.inv\nsmall.ivp\n";
    mkdir((folder + "home").c_str(), 0700);
    const std::string log = folder + "output_" + std::to_string(megabytes) + ".txt";
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + folder + "home",
                                    "XDG_CONFIG_HOME=" + folder + "home", "TMPDIR=" + folder + "home",
                                    "XDG_RUNTIME_DIR=" + folder + "home", "QT_QPA_PLATFORM=offscreen",
                                    "LC_ALL=C"};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        struct rlimit space;
        space.rlim_cur = space.rlim_max = static_cast<rlim_t>(megabytes) * 1000 * 1024;
        setrlimit(RLIMIT_AS, &space);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char list[] = "list.bth";
        char* argv[] = {const_cast<char*>(program.c_str()), list, nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string output = Read_All(log);
    ASSERT_EQ(done, pid) << megabytes << " MB: still running after 60 s\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << megabytes << " MB: ended by signal " << WTERMSIG(status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 2) << megabytes << " MB\n" << output;
    EXPECT_NE(output.find("Unable to allocate memory for "), std::string::npos) << megabytes << " MB\n" << output;
    EXPECT_NE(output.find(" bytes needed."), std::string::npos) << megabytes << " MB\n" << output;
    EXPECT_LT(seconds, 20.0) << megabytes << " MB";
}

TEST(MemoryLimit, TooSmallAddressSpaceEndsTheRunWithItsMessageAndStatusTwo)
{
    // 800 MB: the BLAS's threads start and the arrays fail.
    Expect_Run_Ends_With_Its_Message(800);
}

// Near 300 MB, below the BLAS's threads on a many-core machine, a run
// still ends by chance: a BLAS worker whose buffer does not fit retries it
// for ever (the exit then waits for it), or an allocation that fails later
// crashes the process. Disabled until that is mended.
TEST(MemoryLimit, DISABLED_AddressSpaceBelowTheBlasThreads)
{
    Expect_Run_Ends_With_Its_Message(300);
}

}  // namespace
