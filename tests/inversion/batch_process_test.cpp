// The program itself, started as users start it on a server: several batch
// runs at once on one buffer drive, runs stopped by SIGTERM at several
// moments, and a run in a decimal-comma locale. Each run is a separate
// process of the built program (quorvelx64 beside the tests folder) on the
// small fixture survey, with its own settings folder and one single thread.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examples/example_records.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/inversion_model.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "program_path.h"
#include "small_survey_records.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The entries of a folder other than "." and "..".
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// One run of the program: its folder holds the survey, the settings, the
// list, the settings folder ($XDG_CONFIG_HOME) and its home.
struct Program_Run {
    std::string folder;
    pid_t pid = -1;
    int exit_code = -1;
    std::vector<std::string> extra_env;  // NAME=value given to the program besides the fixed ones

    // A run whose survey carries its own title, and whose quorvel.ini names
    // the shared buffer drive; its input folder is written without the final
    // "/" so that the file written at exit can be told from the one given.
    void Prepare(const std::string& base, const std::string& title, int iterations, const std::string& drive)
    {
        folder = base;
        const std::string data_dir = std::string(QUORVEL_TEST_DATA) + "/inversion/";
        std::string data = Read_All(data_dir + "small.dat");
        data.replace(0, data.find('\n'), title);
        Write(folder + "small.dat", data);
        std::string settings = Read_All(data_dir + "small.ivp");
        const std::string key = "Number of iterations\n1\n";
        const size_t at = settings.find(key);
        if (at != std::string::npos)
            settings.replace(at, key.size(), "Number of iterations\n" + std::to_string(iterations) + "\n");
        Write(folder + "small.ivp", settings);
        Write(folder + "list.bth", "N\n1\nIN\nS\n0\nSmall\nsmall.dat\nsmall.inv\nsmall.ivp\n");
        Write_Settings_Folders(drive);
    }

    // A run of the bundled example as the README gives it: its list, data
    // and settings files copied into the run's folder.
    void Prepare_Example(const std::string& base, const std::string& drive)
    {
        folder = base;
        const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
        for (const char* name : {"survey3d.bth", "survey3d.dat", "survey3d.ivp"})
            Write(folder + name, Read_All(examples + name));
        Write_Settings_Folders(drive);
    }

    void Write_Settings_Folders(const std::string& drive)
    {
        mkdir((folder + "config").c_str(), 0700);
        mkdir((folder + "config/quorvel").c_str(), 0700);
        mkdir((folder + "home").c_str(), 0700);
        Write(folder + "config/quorvel/quorvel.ini", "[files]\ninput=/nowhere\nbuffer=" + drive + "\n");
    }

    void Start(const std::string& program, const char* locale = "C", const char* list_name = "list.bth",
               const char* display = nullptr)
    {
        const std::string log = folder + "output.txt";
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",      "HOME=" + folder + "home",   "XDG_CONFIG_HOME=" + folder + "config",
            "TMPDIR=" + folder + "home", "OMP_NUM_THREADS=1",
            "OPENBLAS_NUM_THREADS=1",   std::string("LC_ALL=") + locale, std::string("LANG=") + locale,
            "XDG_RUNTIME_DIR=" + folder + "home",
        };
        // Without a display the program picks offscreen itself; with one
        // (display given) it is left to choose.
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        if (display)
            env.push_back(std::string("DISPLAY=") + display);
        else
            env.push_back("QT_QPA_PLATFORM=offscreen");
        // A sanitizer build's settings go to the program too.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        pid = fork();
        if (pid == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> envp;
            for (std::string& e : env)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(list_name), nullptr};
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }

    void Wait()
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid = -1;
    }
};

// The shared records, for the results reader only.
class Batch_Process : public ::testing::Test {
protected:
    static inline std::string records_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        records_folder = Make_Temp_Folder("batch_process_records");
        ASSERT_FALSE(records_folder.empty());
        ASSERT_EQ(Build_Small_Survey_Records(records_folder), 0);
        System_Info_Record& si = System_Info;
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &si, &failure), 0);
        ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &si), 0);
    }

    static void TearDownTestSuite()
    {
        Free_Model_Arrays(&Inversion_Model_2);
        Free_Data_Arrays(&Survey_Data_2);
        Release_Shared_Records();
        example::Remove_Example_Folder(records_folder);
    }

    void SetUp() override
    {
        program = Program_Path();
        if (program.empty())
            GTEST_SKIP() << "the program quorvelx64 is not built beside the tests";
        folder = Make_Temp_Folder("batch_process");
        ASSERT_FALSE(folder.empty());
        drive = folder + "drive/";
        mkdir(drive.c_str(), 0700);
    }
    void TearDown() override
    {
        if (!folder.empty())
            example::Remove_Example_Folder(folder);
    }

    // The results reader's verdict: iterations read, or -1.
    int Iterations_In(const std::string& path)
    {
        if (Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, path.c_str(), nullptr) != 1)
            return -1;
        return Results_Display(&Inversion_Model_2)->iterations_read;
    }

    std::string program, folder, drive;
};

// Two and then four runs started together on one buffer drive: each ends
// with its own results, nothing of any run is left in the drive, and neither
// the stale folder of a dead process nor a user's file there stops them.
TEST_F(Batch_Process, SeveralRunsAtOnceEachFinishWithTheirOwnResults)
{
    // What earlier runs and the user left: the folder of a process that has
    // ended, and the user's own diagnostic file beside the buffer folder.
    mkdir((drive + "temp_buffer").c_str(), 0700);
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string me;
    for (const char* p = host; *p && me.size() < 32; ++p)
        me += (*p == '/' || *p == '.') ? '_' : *p;
    const std::string stale = drive + "temp_buffer/run." + std::to_string(dead) + "." + me + ".Stale1";
    mkdir(stale.c_str(), 0700);
    Write(stale + "/v_file.tmp", "old");
    Write(drive + "dump3d0.txt", "the user's");

    for (int count : {2, 4}) {
        std::vector<Program_Run> runs(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const std::string base = folder + std::to_string(count) + "_" + std::to_string(k) + "/";
            mkdir(base.c_str(), 0700);
            runs[k].Prepare(base, "Survey of run " + std::to_string(k), 1, drive);
        }
        for (Program_Run& r : runs)
            r.Start(program);
        for (Program_Run& r : runs)
            r.Wait();
        for (int k = 0; k < count; ++k) {
            const Program_Run& r = runs[k];
            EXPECT_EQ(r.exit_code, 0) << r.folder << "\n" << Read_All(r.folder + "output.txt");
            const std::string results = Read_All(r.folder + "small.inv");
            EXPECT_EQ(results.substr(0, results.find('\n')), "Survey of run " + std::to_string(k));
            EXPECT_GE(Iterations_In(r.folder + "small.inv"), 1) << r.folder;
        }
        EXPECT_TRUE(Entries(drive + "temp_buffer").empty()) << count << " runs left files in the buffer drive";
    }
    EXPECT_FALSE(Exists(stale));
    EXPECT_EQ(Read_All(drive + "dump3d0.txt"), "the user's");
}

// SIGTERM at several moments of a run: the program removes its buffer
// folder, writes quorvel.ini and ends with 128 + 15; once the first model is
// in the results file, that file is readable.
TEST_F(Batch_Process, SigtermRemovesTheBufferFolderAndKeepsTheResultsReadable)
{
    // The moments: the program has made its buffer folder (it is starting),
    // the results file exists, the first model is in it.
    enum Moment { BUFFER_FOLDER_MADE, RESULTS_FILE_MADE, FIRST_MODEL_WRITTEN };
    for (Moment moment : {BUFFER_FOLDER_MADE, RESULTS_FILE_MADE, FIRST_MODEL_WRITTEN}) {
        const std::string base = folder + "term" + std::to_string(moment) + "/";
        mkdir(base.c_str(), 0700);
        Program_Run r;
        r.Prepare(base, "Stopped survey", 8, drive);
        r.Start(program);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        bool reached = false;
        while (!reached && std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (waitpid(r.pid, &status, WNOHANG) == r.pid) {
                // Ended before the moment came (a fast machine): nothing to stop.
                r.pid = -1;
                r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            const std::string text = Read_All(base + "small.inv");
            if (moment == BUFFER_FOLDER_MADE)
                reached = !Entries(drive + "temp_buffer").empty();
            else if (moment == RESULTS_FILE_MADE)
                reached = Exists(base + "small.inv");
            else
                reached = text.find("\nMODEL\n") != std::string::npos &&
                          text.find("CALCULATED APPARENT RESISTIVITY") != std::string::npos;
            if (!reached)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (r.pid > 0) {
            ASSERT_TRUE(reached) << moment;
            kill(r.pid, SIGTERM);
            r.Wait();
            EXPECT_EQ(r.exit_code, 128 + SIGTERM) << moment << "\n" << Read_All(base + "output.txt");
        } else {
            EXPECT_EQ(r.exit_code, 0);
        }
        EXPECT_TRUE(Entries(drive + "temp_buffer").empty()) << moment;
        const std::string ini = Read_All(base + "config/quorvel/quorvel.ini");
        EXPECT_NE(ini.find("input=/nowhere/\n"), std::string::npos) << moment << ": quorvel.ini not written\n" << ini;
        EXPECT_NE(ini.find("buffer=" + drive + "\n"), std::string::npos) << ini;
        if (moment == FIRST_MODEL_WRITTEN)
            EXPECT_GE(Iterations_In(base + "small.inv"), 1);
    }
}

// A list that cannot be used, with no display or with a DISPLAY that names
// a server that is gone: the program says why and ends with exit code 1
// instead of opening a window nobody can reach (or aborting).
TEST_F(Batch_Process, UnusableListWithoutAUsableDisplayEndsWithExitCode1)
{
    Program_Run r;
    r.Prepare(folder, "Survey", 1, drive);
    for (const char* display : {static_cast<const char*>(nullptr), ":97"}) {
        r.Start(program, "C", "missing.bth", display);
        r.Wait();
        const std::string output = Read_All(folder + "output.txt");
        EXPECT_EQ(r.exit_code, 1) << (display ? display : "no display") << "\n" << output;
        EXPECT_NE(output.find("missing.bth"), std::string::npos) << output;
        EXPECT_NE(output.find("There is no display, so the program ends."), std::string::npos) << output;
        EXPECT_TRUE(Entries(drive + "temp_buffer").empty());
    }
}

// Compares two results files written by runs that differ only in the
// locale: the same lines and words, numbers equal to the rounding of the
// solver (runs on one survey differ in the last printed digit), every
// number written with a decimal point. The lines of the machine's free
// memory and disk space and of the run's own buffer folder differ by nature.
void Expect_Same_Results_Text(const std::string& a, const std::string& b)
{
    // Runs are reproducible, so every line is the same to the letter except
    // those that describe the machine at the moment of the run: free memory
    // and disk, and the seconds an iteration took (the misfits after them
    // are compared).
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    int line = 0;
    while (std::getline(sa, la)) {
        ++line;
        ASSERT_TRUE(static_cast<bool>(std::getline(sb, lb))) << "line " << line << " missing";
        if (la.find("Free Physical Memory") != std::string::npos || la.find("Free Disk Space") != std::string::npos)
            continue;
        if (la.find("Time taken in seconds") != std::string::npos) {
            la = la.substr(la.find(',') == std::string::npos ? la.size() : la.find(','));
            lb = lb.substr(lb.find(',') == std::string::npos ? lb.size() : lb.find(','));
        }
        EXPECT_EQ(la, lb) << "line " << line;
    }
    EXPECT_FALSE(static_cast<bool>(std::getline(sb, lb))) << "more lines after " << line;
}

TEST_F(Batch_Process, AGermanLocaleWritesTheSameFilesAsC)
{
    const char* german = "de_DE.UTF-8";
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string before = saved ? saved : "C";
    const bool available = std::setlocale(LC_ALL, german) != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    if (!available)
        GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps makes one)";

    // One after the other in one folder, so that the folders the program
    // notes in quorvel.ini are the same.
    Program_Run run;
    std::string ini[2], results[2];
    const char* locales[2] = {"C", german};
    for (int i = 0; i < 2; ++i) {
        run.Prepare(folder, "Locale survey", 2, drive);
        run.Start(program, locales[i]);
        run.Wait();
        ASSERT_EQ(run.exit_code, 0) << locales[i] << "\n" << Read_All(folder + "output.txt");
        ini[i] = Read_All(folder + "config/quorvel/quorvel.ini");
        results[i] = Read_All(folder + "small.inv");
        ASSERT_EQ(std::rename((folder + "small.inv").c_str(), (folder + locales[i] + ".inv").c_str()), 0);
    }
    // The settings file at exit: byte for byte.
    EXPECT_EQ(ini[1], ini[0]);
    Expect_Same_Results_Text(results[0], results[1]);
    EXPECT_GE(Iterations_In(folder + german + ".inv"), 1);
}

// The cell resistivities of the first table of a batch run's XYZ file (the
// model of the last iteration: X, Y, depth, resistivity, ...), read without
// the program's own readers.
std::vector<double> Xyz_Cell_Resistivities(const std::string& path)
{
    std::istringstream in(Read_All(path));
    std::vector<double> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '/') {
            if (!values.empty())
                break;
            continue;
        }
        std::istringstream fields(line);
        double x, y, depth, resistivity;
        if (!(fields >> x >> y >> depth >> resistivity))
            break;
        values.push_back(resistivity);
    }
    return values;
}

// Two BLAS kernels that this processor can run and that round their sums in
// different orders (their vector widths differ); empty where it has neither.
std::vector<std::string> Two_Blas_Kernels()
{
    std::istringstream cpuinfo(Read_All("/proc/cpuinfo"));
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            flags = " " + line.substr(line.find(':') + 1) + " ";
            break;
        }
    auto has = [&flags](const char* f) { return flags.find(std::string(" ") + f + " ") != std::string::npos; };
    if (has("avx512f") && has("avx512bw") && has("avx512dq") && has("avx512vl"))
        return {"Haswell", "SkylakeX"};
    if (has("avx2") && has("fma"))
        return {"Haswell", "Sandybridge"};
    if (has("avx"))
        return {"Sandybridge", "Nehalem"};
    return {};
}

// The bundled example inverted by the program under two BLAS kernels: the
// models of the last iteration agree cell by cell to 0.1 %. (Measured: some
// 0.004 %; a result that follows the kernel's rounding moves by percents.)
TEST_F(Batch_Process, TheExampleGivesTheSameModelUnderTwoBlasKernels)
{
    const std::vector<std::string> kernels = Two_Blas_Kernels();
    if (kernels.empty())
        GTEST_SKIP() << "this processor runs no two BLAS kernels that round apart";
    Program_Run runs[2];
    for (int k = 0; k < 2; ++k) {
        const std::string base = folder + kernels[k] + "/";
        mkdir(base.c_str(), 0700);
        runs[k].Prepare_Example(base, drive);
        runs[k].extra_env.push_back("OPENBLAS_CORETYPE=" + kernels[k]);
        runs[k].Start(program, "C", "survey3d.bth");
    }
    std::vector<double> model[2];
    for (int k = 0; k < 2; ++k) {
        runs[k].Wait();
        ASSERT_EQ(runs[k].exit_code, 0) << kernels[k] << "\n" << Read_All(runs[k].folder + "output.txt");
        model[k] = Xyz_Cell_Resistivities(runs[k].folder + "survey3d.xyz");
    }
    ASSERT_EQ(model[0].size(), 726u);
    ASSERT_EQ(model[1].size(), model[0].size());
    double worst = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < model[0].size(); ++i) {
        const double d = std::fabs(model[1][i] - model[0][i]) / model[0][i];
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    EXPECT_LT(100.0 * worst, 0.1) << "cell " << at << ": " << model[0][at] << " under " << kernels[0] << ", "
                                  << model[1][at] << " under " << kernels[1];
}

}  // namespace
