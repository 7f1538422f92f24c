// The one routine every writer uses: a file beside the target, put in place
// only whole; what may stand at the name and what is left after a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/atomic_file.h"
#include "temp_folder.h"

namespace {

std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> Names_In(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// Writes text through Open_Output_File / Close_Output_File; the result of
// the close, or -1 when the open was refused (errno in *refusal).
int Write_Through(const std::string& path, const std::string& text, int* refusal)
{
    errno = 0;
    FILE* f = Open_Output_File(path.c_str(), "w");
    if (!f) {
        *refusal = errno;
        return -1;
    }
    std::fputs(text.c_str(), f);
    return Close_Output_File(f);
}

TEST(Atomic_File, WhatMayStandAtTheName)
{
    Temp_Folder t;
    std::ofstream(t / "plain.txt") << "old\n";
    ASSERT_EQ(chmod((t / "plain.txt").c_str(), 0640), 0);
    std::ofstream(t / "real.txt") << "old\n";
    ASSERT_EQ(symlink("real.txt", (t / "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.txt", (t / "dangling.txt").c_str()), 0);
    ASSERT_EQ(mkdir((t / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    const mode_t mask = umask(022);
    struct Case {
        std::string name;
        int refusal;          // 0: written
        std::string written;  // the file that takes the text
    } cases[] = {
        {t / "new.txt", 0, t / "new.txt"},
        {t / "plain.txt", 0, t / "plain.txt"},
        {t / "link.txt", 0, t / "real.txt"},
        {t / "dangling.txt", EINVAL, ""},
        {t / "folder", EISDIR, ""},
        {t / "pipe", EINVAL, ""},
        {"/dev/null", EINVAL, ""},
        {t / "missing/new.txt", ENOENT, ""},
    };
    for (const Case& c : cases) {
        int refusal = 0;
        const int rc = Write_Through(c.name, "new\n", &refusal);
        if (c.refusal == 0) {
            EXPECT_EQ(rc, 0) << c.name;
            EXPECT_EQ(Text_Of(c.written), "new\n") << c.name;
        } else {
            EXPECT_EQ(rc, -1) << c.name;
            EXPECT_EQ(refusal, c.refusal) << c.name;
        }
    }
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((t / "plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);   // the replaced file's permissions
    ASSERT_EQ(stat((t / "new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);   // 0666 less the umask
    ASSERT_EQ(lstat((t / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat((t / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((t / "dangling.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(std::filesystem::exists(t / "nowhere.txt"));
    EXPECT_EQ(Names_In(t.path), (std::set<std::string>{"plain.txt", "real.txt", "link.txt", "dangling.txt",
                                                         "folder", "pipe", "new.txt"}));
}

// A write given up or failed leaves the target as it was and nothing beside
// it; a file placed by a command that fails later is taken back only when
// the command created it.
TEST(Atomic_File, FailuresLeaveTheTargetAndTakeBackOnlyWhatWasCreated)
{
    Temp_Folder t;
    std::ofstream(t / "kept.txt") << "old\n";
    FILE* f = Open_Output_File((t / "kept.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    Abandon_Output_File(f);
    EXPECT_EQ(Text_Of(t / "kept.txt"), "old\n");
    EXPECT_EQ(Names_In(t.path), (std::set<std::string>{"kept.txt"}));

    // A stream whose write failed (reading a write-only stream sets its
    // error flag) is not put in place.
    f = Open_Output_File((t / "kept.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("new\n", f);
    (void)std::fgetc(f);
    EXPECT_EQ(Close_Output_File(f), 1);
    EXPECT_EQ(Text_Of(t / "kept.txt"), "old\n");
    EXPECT_EQ(Names_In(t.path), (std::set<std::string>{"kept.txt"}));

    int refusal = 0;
    ASSERT_EQ(Write_Through(t / "kept.txt", "replaced\n", &refusal), 0);
    ASSERT_EQ(Write_Through(t / "made.txt", "made\n", &refusal), 0);
    Remove_Created_Output((t / "kept.txt").c_str());   // stood there before: stays
    EXPECT_EQ(Text_Of(t / "kept.txt"), "replaced\n");
    // A file put at the created name since then is not the one made.
    ASSERT_EQ(std::rename((t / "made.txt").c_str(), (t / "moved.txt").c_str()), 0);
    std::ofstream(t / "made.txt") << "the user's own\n";
    Remove_Created_Output((t / "made.txt").c_str());
    EXPECT_EQ(Text_Of(t / "made.txt"), "the user's own\n");
    ASSERT_EQ(Write_Through(t / "again.txt", "made\n", &refusal), 0);
    Remove_Created_Output((t / "again.txt").c_str());
    EXPECT_FALSE(std::filesystem::exists(t / "again.txt"));
}

TEST(Atomic_File, SameFileByNameHardLinkAndSymbolicLink)
{
    Temp_Folder t;
    std::ofstream(t / "a.dat") << "a\n";
    std::ofstream(t / "b.dat") << "b\n";
    ASSERT_EQ(link((t / "a.dat").c_str(), (t / "hard.dat").c_str()), 0);
    ASSERT_EQ(symlink("a.dat", (t / "soft.dat").c_str()), 0);
    ASSERT_EQ(mkdir((t / "sub").c_str(), 0755), 0);
    EXPECT_TRUE(Names_Same_File((t / "a.dat").c_str(), (t / "hard.dat").c_str()));
    EXPECT_TRUE(Names_Same_File((t / "a.dat").c_str(), (t / "soft.dat").c_str()));
    EXPECT_TRUE(Names_Same_File((t / "a.dat").c_str(), (t / "sub/../a.dat").c_str()));
    EXPECT_TRUE(Names_Same_File((t / "new.xyz").c_str(), (t / "sub/../new.xyz").c_str()));
    EXPECT_FALSE(Names_Same_File((t / "a.dat").c_str(), (t / "b.dat").c_str()));
    EXPECT_FALSE(Names_Same_File((t / "a.dat").c_str(), (t / "new.dat").c_str()));
    EXPECT_FALSE(Names_Same_File((t / "a.dat").c_str(), ""));
}

}  // namespace
