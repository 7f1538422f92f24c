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

#include <cctype>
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

struct Run_Outcome {
    bool ended = false;       // within the time allowed
    int status = 0;           // waitpid's status
    double seconds = 0;
    std::string output;       // standard output and error
};

// Runs the program on the batch list list.bth in folder as a user starts it
// (the machine's default thread counts), under a limit of its address space
// of the given size (0: none); killed after timeout seconds.
Run_Outcome Run_Batch(const std::string& folder, long megabytes, int timeout)
{
    Run_Outcome r;
    const std::string program = Program_Path();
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
        if (megabytes > 0) {
            struct rlimit space;
            space.rlim_cur = space.rlim_max = static_cast<rlim_t>(megabytes) * 1000 * 1024;
            setrlimit(RLIMIT_AS, &space);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char list[] = "list.bth";
        char* argv[] = {const_cast<char*>(program.c_str()), list, nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid <= 0)
        return r;
    pid_t done = 0;
    while ((done = waitpid(pid, &r.status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(timeout))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &r.status, 0);
    }
    r.ended = done == pid;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.output = Read_All(log);
    return r;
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
    if (Program_Path().empty())
        GTEST_SKIP() << "the program quorvelx64 is not built beside the tests";
    Temp_Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string folder = dir.path + "/";
    const std::string data = std::string(QUORVEL_TEST_DATA) + "/inversion/";
    Copy_File(data + "small.dat", folder + "small.dat");
    Copy_File(data + "small.ivp", folder + "small.ivp");
    std::ofstream(folder + "list.bth") << "N\n1\nIN\nS\n0\nSmall\nsmall.dat\nsmall.inv\nsmall.ivp\n";
    const Run_Outcome r = Run_Batch(folder, megabytes, 60);
    const std::string& output = r.output;
    ASSERT_TRUE(r.ended) << megabytes << " MB: still running after 60 s\n" << output;
    ASSERT_TRUE(WIFEXITED(r.status)) << megabytes << " MB: ended by signal " << WTERMSIG(r.status) << "\n" << output;
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << megabytes << " MB\n" << output;
    EXPECT_NE(output.find("Unable to allocate memory for "), std::string::npos) << megabytes << " MB\n" << output;
    EXPECT_NE(output.find(" bytes needed."), std::string::npos) << megabytes << " MB\n" << output;
    EXPECT_LT(r.seconds, 20.0) << megabytes << " MB";
}

// The lines of a results file that do not tell the run's times, memory or
// free disk space, which differ from run to run.
std::vector<std::string> Result_Lines(const std::string& text)
{
    std::vector<std::string> kept;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("time") != std::string::npos || lower.find("memory") != std::string::npos ||
            lower.find("free disk") != std::string::npos)
            continue;
        kept.push_back(line);
    }
    return kept;
}

// The bundled example (726 model cells) needs some 150 MB: it runs through
// the batch list of the example under a limit of 1 GB of address space and
// writes the results file of a run without a limit.
TEST(MemoryLimit, ExampleRunsUnderOneGigabyteWithTheResultsOfAnUnlimitedRun)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitizer build cannot start under a limit of the address space";
#endif
    if (Program_Path().empty())
        GTEST_SKIP() << "the program quorvelx64 is not built beside the tests";
    const std::string example = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
    std::string results[2];
    const long limits[2] = {0, 1000};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(limits[k]);
        Temp_Folder dir;
        ASSERT_FALSE(dir.path.empty());
        const std::string folder = dir.path + "/";
        for (const char* name : {"survey3d.dat", "survey3d.ivp"})
            Copy_File(example + name, folder + name);
        Copy_File(example + "survey3d.bth", folder + "list.bth");
        const Run_Outcome r = Run_Batch(folder, limits[k], 240);
        ASSERT_TRUE(r.ended) << "still running after 240 s\n" << r.output;
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.output;
        ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.output;
        results[k] = Read_All(folder + "survey3d.inv");
        ASSERT_FALSE(results[k].empty());
    }
    const std::vector<std::string> unlimited = Result_Lines(results[0]), limited = Result_Lines(results[1]);
    ASSERT_EQ(unlimited.size(), limited.size());
    for (size_t i = 0; i < unlimited.size(); ++i)
        ASSERT_EQ(unlimited[i], limited[i]) << "line " << i + 1;
}

TEST(MemoryLimit, TooSmallAddressSpaceEndsTheRunWithItsMessageAndStatusTwo)
{
    // 450 MB: the threads and the BLAS's buffer fit, the data arrays do not.
    Expect_Run_Ends_With_Its_Message(450);
}

// Near 300 MB, below the BLAS's threads on a many-core machine: the threads
// that fit beside the BLAS's buffer start, and the arrays fail after them.
TEST(MemoryLimit, AddressSpaceBelowTheBlasThreads)
{
    Expect_Run_Ends_With_Its_Message(300);
}

// Below the BLAS's buffer: the run ends before it starts.
TEST(MemoryLimit, AddressSpaceBelowTheBlasBuffer)
{
    Expect_Run_Ends_With_Its_Message(250);
}

}  // namespace
