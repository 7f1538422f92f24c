// A results file belongs to one run at a time, and the temporary file a
// killed run left beside it is removed by the next run that holds it.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "results/results_file.h"

namespace {

std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names_In(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class Results_Lock : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/results_lockXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        results = folder + "/run.inv";
        std::ofstream(results) << "the results of an earlier run\n";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string folder, results;
};

// Begin_Results_File in a child process: its result, or the error number
// + 100 when refused.
int Begin_In_Child(const std::string& path)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        Results_File_Target t;
        int e = 0;
        const int rc = Begin_Results_File(&t, path.c_str(), &e);
        Abandon_Results_File(&t);
        _exit(rc == 0 ? 0 : 100 + (e > 100 ? 99 : e));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Results_Lock, SecondRunOnTheSameFileIsRefusedUntilTheFirstEnds)
{
    Results_File_Target first;
    int e = 0;
    ASSERT_EQ(Begin_Results_File(&first, results.c_str(), &e), 0);
    // Another process, and another run of this process, are refused at once.
    EXPECT_EQ(Begin_In_Child(results), 100 + Results_File_Busy);
    Results_File_Target second;
    EXPECT_EQ(Begin_Results_File(&second, results.c_str(), &e), 1);
    EXPECT_EQ(e, Results_File_Busy);
    EXPECT_NE(std::string(Results_File_Error_Text(e)).find("in use by another run"), std::string::npos);
    // The refused run made nothing and took nothing away from the first.
    EXPECT_EQ(Text_Of(results), "the results of an earlier run\n");
    EXPECT_EQ(second.temp_path[0], '\0');
    EXPECT_TRUE(access(first.temp_path, F_OK) == 0);
    // Writing through a link to the file is the same file: refused too.
    ASSERT_EQ(symlink("run.inv", (folder + "/alias.inv").c_str()), 0);
    EXPECT_EQ(Begin_In_Child(folder + "/alias.inv"), 100 + Results_File_Busy);

    // The first run ends: the file is free, and no lock file stays behind.
    Abandon_Results_File(&first);
    EXPECT_EQ(Names_In(folder), (std::set<std::string>{"run.inv", "alias.inv"}));
    EXPECT_EQ(Begin_In_Child(results), 0);
    EXPECT_EQ(Text_Of(results), "the results of an earlier run\n");
}

// A hard link is the same file under another name: a run on either name
// holds it against the other, before and after the first run puts its
// results in place (the committed file is then under the first name only,
// and the other name keeps the earlier file, free again once the rename is
// done). A results file that does not exist yet is held by its name.
TEST_F(Results_Lock, HardLinkNamesShareTheLock)
{
    const std::string other = folder + "/other/hard.inv";
    ASSERT_EQ(mkdir((folder + "/other").c_str(), 0755), 0);
    ASSERT_EQ(link(results.c_str(), other.c_str()), 0);
    struct stat a {}, b {};
    ASSERT_EQ(stat(results.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    ASSERT_EQ(a.st_ino, b.st_ino);

    Results_File_Target first;
    int e = 0;
    ASSERT_EQ(Begin_Results_File(&first, other.c_str(), &e), 0) << e;
    EXPECT_EQ(Begin_In_Child(results), 100 + Results_File_Busy);
    EXPECT_EQ(Begin_In_Child(other), 100 + Results_File_Busy);
    // The first run puts its results in place under its own name: the
    // committed file is held, under that name and under a new link to it;
    // the earlier file, now under the other name only, is free.
    FILE* f = std::fopen(Results_Write_Path(&first), "a");
    ASSERT_NE(f, nullptr);
    std::fputs("iteration 1\n", f);
    std::fclose(f);
    ASSERT_EQ(Commit_Results_File(&first, &e), 0) << e;
    EXPECT_EQ(Text_Of(other), "iteration 1\n");
    EXPECT_EQ(Text_Of(results), "the results of an earlier run\n");
    ASSERT_EQ(link(other.c_str(), (folder + "/late.inv").c_str()), 0);
    EXPECT_EQ(Begin_In_Child(folder + "/late.inv"), 100 + Results_File_Busy);
    EXPECT_EQ(Begin_In_Child(other), 100 + Results_File_Busy);
    EXPECT_EQ(Begin_In_Child(results), 0);
    Abandon_Results_File(&first);
    EXPECT_EQ(Begin_In_Child(folder + "/late.inv"), 0);
    EXPECT_EQ(Text_Of(other), "iteration 1\n");
    EXPECT_EQ(Text_Of(results), "the results of an earlier run\n");

    // A new name: held by its name until the file exists, then by the file.
    const std::string fresh = folder + "/fresh.inv";
    Results_File_Target made;
    ASSERT_EQ(Begin_Results_File(&made, fresh.c_str(), &e), 0) << e;
    EXPECT_EQ(Begin_In_Child(fresh), 100 + Results_File_Busy);
    ASSERT_EQ(Commit_Results_File(&made, &e), 0) << e;
    ASSERT_EQ(link(fresh.c_str(), (folder + "/fresh2.inv").c_str()), 0);
    EXPECT_EQ(Begin_In_Child(folder + "/fresh2.inv"), 100 + Results_File_Busy);
    EXPECT_EQ(Begin_In_Child(fresh), 100 + Results_File_Busy);
    Abandon_Results_File(&made);
    EXPECT_EQ(Begin_In_Child(folder + "/fresh2.inv"), 0);
}

// A run killed before its first iteration leaves its temporary file (and
// its lock file); the next run on the file removes the temporary file once
// it holds the lock, and leaves the earlier results as they were. Only
// regular files of the temporary-file pattern go: a link of that pattern,
// the file it names, and other names stay.
TEST_F(Results_Lock, NextRunRemovesWhatAKilledRunLeft)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Results_File_Target t;
        int e = 0;
        if (Begin_Results_File(&t, results.c_str(), &e) != 0)
            _exit(1);
        FILE* f = std::fopen(Results_Write_Path(&t), "a");
        if (f) {
            std::fputs("a header never finished", f);
            std::fclose(f);
        }
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::set<std::string> left = Names_In(folder);
    int temporaries = 0;
    for (const std::string& n : left)
        temporaries += n.rfind("run.inv.tmp", 0) == 0 && n.size() == std::string("run.inv.tmp").size() + 6;
    ASSERT_EQ(temporaries, 1);

    std::ofstream(folder + "/keep.txt") << "kept\n";
    ASSERT_EQ(symlink("keep.txt", (folder + "/run.inv.tmpLINK01").c_str()), 0);
    std::ofstream(folder + "/run.inv.tmpTOOLONG") << "not of the pattern\n";

    Results_File_Target next;
    int e = 0;
    ASSERT_EQ(Begin_Results_File(&next, results.c_str(), &e), 0) << e;
    const std::string mine = next.temp_path;
    std::set<std::string> now = Names_In(folder);
    std::set<std::string> expected{"run.inv", "run.inv.lock", "keep.txt", "run.inv.tmpLINK01", "run.inv.tmpTOOLONG",
                                   mine.substr(mine.rfind('/') + 1)};
    EXPECT_EQ(now, expected);
    EXPECT_EQ(Text_Of(folder + "/keep.txt"), "kept\n");
    EXPECT_EQ(Text_Of(results), "the results of an earlier run\n");
    Abandon_Results_File(&next);
    EXPECT_EQ(Names_In(folder),
              (std::set<std::string>{"run.inv", "keep.txt", "run.inv.tmpLINK01", "run.inv.tmpTOOLONG"}));
}

// Results names that are not regular files are refused before anything is
// made: a folder, a named pipe, a device, a link to nothing.
TEST_F(Results_Lock, ResultsNameThatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(mkdir((folder + "/dir.inv").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((folder + "/pipe.inv").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere.inv", (folder + "/dangling.inv").c_str()), 0);
    const std::set<std::string> before = Names_In(folder);
    for (const std::string& path :
         {folder + "/dir.inv", folder + "/pipe.inv", folder + "/dangling.inv", std::string("/dev/null")}) {
        Results_File_Target t;
        int e = 0;
        EXPECT_EQ(Begin_Results_File(&t, path.c_str(), &e), 1) << path;
        EXPECT_NE(e, 0) << path;
        Abandon_Results_File(&t);
    }
    EXPECT_EQ(Names_In(folder), before);
    struct stat st;
    ASSERT_EQ(lstat((folder + "/pipe.inv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
