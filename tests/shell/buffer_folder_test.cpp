#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/buffer_folder.h"
#include "shell/system_info.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

unsigned Mode_Of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct Quiet_Boxes {
    Quiet_Boxes()
    {
        Start_Box_Recording();
        Set_Quiet_Boxes(true);
    }
};

}  // namespace

TEST(BufferFolder, PrivateFolderIsMadeOrTightened)
{
    Temp_Folder tmp;
    bool created = false;
    ASSERT_EQ(Make_Private_Folder(tmp / "new/", &created), 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(Mode_Of(tmp / "new"), 0700u);

    mkdir((tmp / "loose").c_str(), 0777);
    chmod((tmp / "loose").c_str(), 0777);
    ASSERT_EQ(Make_Private_Folder(tmp / "loose", &created), 0);
    EXPECT_FALSE(created);
    EXPECT_EQ(Mode_Of(tmp / "loose"), 0700u);
}

TEST(BufferFolder, PrivateFolderRefusesLinksFilesAndOtherOwners)
{
    Temp_Folder tmp;
    bool created = false;
    // A link planted at the folder's name, pointing at a folder of the victim.
    mkdir((tmp / "victim").c_str(), 0755);
    chmod((tmp / "victim").c_str(), 0755);
    symlink((tmp / "victim").c_str(), (tmp / "link").c_str());
    EXPECT_EQ(Make_Private_Folder(tmp / "link/", &created), 1);
    EXPECT_EQ(Mode_Of(tmp / "victim"), 0755u);   // not tightened through the link

    Write_Text_File(tmp / "file", "x");
    EXPECT_EQ(Make_Private_Folder(tmp / "file", &created), 1);
    EXPECT_EQ(Make_Private_Folder(tmp / "no/such/parent", &created), 1);
}

TEST(BufferFolder, FolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another owner needs root to make";
    Quiet_Boxes quiet;
    Temp_Folder tmp;
    mkdir((tmp / "shared").c_str(), 01777);
    mkdir((tmp / "shared/temp_buffer_qvt").c_str(), 0700);
    ASSERT_EQ(chown((tmp / "shared/temp_buffer_qvt").c_str(), 12345, 12345), 0);
    mkdir((tmp / "home").c_str(), 0700);
    bool created = false;
    EXPECT_EQ(Make_Private_Folder(tmp / "shared/temp_buffer_qvt", &created), 1);

    System_Info_Record* si = new System_Info_Record;
    Find_Buffer_Folder_Among(si, {tmp / "shared", tmp / "home"});
    EXPECT_STREQ(si->Buffer_Folder, (tmp / "home/temp_buffer_qvt/").c_str());
    delete si;
}

// The probe can fail even for root: a folder in the way of the probe file.
TEST(BufferFolder, ProbeFile)
{
    Temp_Folder tmp;
    EXPECT_EQ(Create_Probe_File(tmp.path + "/"), 0);
    EXPECT_FALSE(fs::exists(tmp / "testxxx.fil"));   // deleted again
    mkdir((tmp / "testxxx.fil").c_str(), 0700);
    EXPECT_EQ(Create_Probe_File(tmp.path), 1);
}

TEST(BufferFolder, SearchSkipsRefusedCandidates)
{
    Quiet_Boxes quiet;
    Temp_Folder tmp;
    for (const char* d : {"linked", "probe_fails", "good"})
        mkdir((tmp / d).c_str(), 0755);
    mkdir((tmp / "elsewhere").c_str(), 0700);
    symlink((tmp / "elsewhere").c_str(), (tmp / "linked/temp_buffer_qvt").c_str());
    mkdir((tmp / "probe_fails/temp_buffer_qvt").c_str(), 0700);
    mkdir((tmp / "probe_fails/temp_buffer_qvt/testxxx.fil").c_str(), 0700);

    System_Info_Record* si = new System_Info_Record;
    Find_Buffer_Folder_Among(si, {tmp / "missing", tmp / "linked", tmp / "probe_fails", tmp / "good"});
    EXPECT_STREQ(si->Buffer_Folder, (tmp / "good/temp_buffer_qvt/").c_str());
    EXPECT_EQ(Mode_Of(tmp / "good/temp_buffer_qvt"), 0700u);
    EXPECT_GT(si->Buffer_Free_Bytes, 200000);   // the file system's free space, not the initial 64 GiB
    EXPECT_NE(si->Buffer_Free_Bytes, 68719476736LL);
    EXPECT_DOUBLE_EQ(si->Buffer_Free_MiB, si->Buffer_Free_Bytes / 1048576.0);
    EXPECT_FALSE(fs::exists(tmp / "missing"));
    delete si;
}

TEST(BufferFolder, SearchTakesTheFolderWithMostFreeSpace)
{
    // Two file systems of different free space: the scratch folder's and
    // /dev/shm (memory-backed) where the machine has one.
    Temp_Folder tmp;
    std::string shm_dir = "/dev/shm/quorvel_test_" + std::to_string(getpid());
    if (mkdir(shm_dir.c_str(), 0700) != 0)
        GTEST_SKIP() << "no /dev/shm";
    uint64_t free_tmp = 0, free_shm = 0;
    Kernel_Disk_Free(tmp.path.c_str(), &free_tmp, nullptr, nullptr);
    Kernel_Disk_Free(shm_dir.c_str(), &free_shm, nullptr, nullptr);
    const std::string small = free_shm > free_tmp ? tmp.path : shm_dir;
    const std::string large = free_shm > free_tmp ? shm_dir : tmp.path;
    if (std::min(free_shm, free_tmp) < 200000 || std::max(free_shm, free_tmp) < 67108864 || free_shm == free_tmp) {
        fs::remove_all(shm_dir);
        GTEST_SKIP() << "free space does not tell the two apart";
    }

    Quiet_Boxes quiet;
    System_Info_Record* si = new System_Info_Record;
    // The smaller comes first, is taken, then loses: the folder the search
    // made there is removed again.
    Find_Buffer_Folder_Among(si, {small, large});
    EXPECT_STREQ(si->Buffer_Folder, (large + "/temp_buffer_qvt/").c_str());
    EXPECT_FALSE(fs::exists(small + "/temp_buffer_qvt"));
    // One that was there before the search stays.
    mkdir((small + "/temp_buffer_qvt").c_str(), 0700);
    Find_Buffer_Folder_Among(si, {small, large});
    EXPECT_STREQ(si->Buffer_Folder, (large + "/temp_buffer_qvt/").c_str());
    EXPECT_TRUE(fs::exists(small + "/temp_buffer_qvt"));
    delete si;
    std::error_code ec;
    fs::remove_all(shm_dir, ec);
}

TEST(BufferFolder, CheckMakesTheTempBufferFolder)
{
    Quiet_Boxes quiet;
    Temp_Folder tmp;
    System_Info_Record* si = new System_Info_Record;
    Copy_Text(si->Output_Folder, sizeof si->Output_Folder, "/out/");
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, tmp.path.c_str());
    ASSERT_EQ(Check_Buffer_Drive(si), 0);
    const std::string folder = tmp / "temp_buffer/";
    // The run works in a private folder of its own inside the checked one.
    EXPECT_STREQ(si->Buffer_Drive_Folder, folder.c_str());
    const std::string run = si->Buffer_Folder;
    EXPECT_EQ(run.rfind(folder + "run.", 0), 0u) << run;
    EXPECT_EQ(Mode_Of(tmp / "temp_buffer"), 0700u);
    EXPECT_EQ(Mode_Of(run), 0700u);
    EXPECT_STREQ(si->Rm2file_X_Path, (run + "rm2file_x.bin").c_str());
    EXPECT_STREQ(si->Data_Folder, "/out/");
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Message");
    EXPECT_EQ(boxes[0].text.rfind("Buffer drive selected is " + folder + ".\nSpace available is ", 0), 0u)
        << boxes[0].text;

    // Checking the folder again (as the callers do, with the drive's folder)
    // keeps it rather than nesting another one in it; the new run folder
    // replaces the old one.
    char drive[256];
    Copy_Buffer_Folder(si, drive);
    EXPECT_STREQ(drive, folder.c_str());
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, drive);
    ASSERT_EQ(Check_Buffer_Drive(si), 0);
    EXPECT_STREQ(si->Buffer_Drive_Folder, folder.c_str());
    EXPECT_EQ(std::string(si->Buffer_Folder).rfind(folder + "run.", 0), 0u);
    EXPECT_FALSE(fs::exists(run));
    Remove_Run_Folder();
    EXPECT_FALSE(fs::exists(si->Buffer_Folder));
    delete si;
}

TEST(BufferFolder, CheckFailsWhenNoFileCanBeMade)
{
    Quiet_Boxes quiet;
    Temp_Folder tmp;
    mkdir((tmp / "temp_buffer").c_str(), 0700);
    mkdir((tmp / "temp_buffer/testxxx.fil").c_str(), 0700);
    System_Info_Record* si = new System_Info_Record;
    const int64_t free_before = si->Buffer_Free_Bytes;
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp.path + "/").c_str());
    EXPECT_EQ(Check_Buffer_Drive(si), 1);
    EXPECT_EQ(si->Buffer_Free_Bytes, free_before);
    EXPECT_EQ(si->Dumpdata_Path[0], '\0');   // names not rebuilt
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to create file\n" + (tmp / "temp_buffer/testxxx.fil") + ".");

    // A folder that is not there fails too; silently when asked.
    Start_Box_Recording();
    si->Silent_Buffer_Check = 1;
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp / "missing").c_str());
    EXPECT_EQ(Check_Buffer_Drive(si), 1);
    EXPECT_TRUE(Recorded_Boxes().empty());
    delete si;
}

TEST(BufferFolder, NamesAndStaleFiles)
{
    Temp_Folder tmp;
    System_Info_Record* si = new System_Info_Record;
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp.path + "/").c_str());
    Write_Text_File(tmp / "dump3d1.txt", "old");
    Write_Text_File(tmp / "coord_topo.bin", "old");
    Write_Text_File(tmp / "dumpdata.bin", "kept");
    Set_System_Buffer_File_Names(si);
    EXPECT_FALSE(fs::exists(tmp / "dump3d1.txt"));
    EXPECT_FALSE(fs::exists(tmp / "coord_topo.bin"));
    EXPECT_TRUE(fs::exists(tmp / "dumpdata.bin"));
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {si->Temp_Bmp_Path, "temp.bmp"},       {si->Dumpdata_Path, "dumpdata.bin"},
        {si->Rjxxxxxx_Path, "rjxxxxxx.bin"},   {si->Nodesfile_X_Path, "nodesfile_x.bin"},
        {si->Coord_Topo_Path, "coord_topo.bin"}, {si->Rm2file_X_Path, "rm2file_x.bin"},
        {si->Rt2file_X_Path, "rt2file_x.bin"}, {si->Sortfile_X_Path, "sortfile_x.bin"},
        {si->Sortfile_Y_Path, "sortfile_y.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.path), tmp / c.name);
    delete si;
}

TEST(BufferFolder, OutputFolderQuestion)
{
    Quiet_Boxes quiet;
    Temp_Folder tmp;
    System_Info_Record* si = new System_Info_Record;
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp.path + "/").c_str());
    Set_System_Buffer_File_Names(si);
    Write_Text_File(si->Sortfile_X_Path, "display buffer");

    // Differing only by the trailing "/": no question.
    Copy_Text(si->Output_Folder, sizeof si->Output_Folder, "/data/a/");
    Copy_Text(si->Data_Folder, sizeof si->Data_Folder, "/data/a");
    Ask_Default_Output_Directory(si, nullptr);
    EXPECT_TRUE(Recorded_Boxes().empty());
    EXPECT_FALSE(fs::exists(si->Sortfile_X_Path));

    Copy_Text(si->Data_Folder, sizeof si->Data_Folder, "/data/b");
    Script_Box_Answers({ANSWER_YES});
    Ask_Default_Output_Directory(si, nullptr);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].title, "Default output directory");
    EXPECT_STREQ(si->Output_Folder, "/data/b/");
    delete si;
}

TEST(BufferFolder, DefaultCandidates)
{
    Temp_Folder tmp;
    Scoped_Env tmpdir("TMPDIR", (tmp.path + "//").c_str());
    Scoped_Env home("HOME", "/tmp");
    auto c = Buffer_Folder_Candidates();
    ASSERT_EQ(c.size(), 3u);   // $HOME repeats /tmp
    EXPECT_EQ(c[0], tmp.path);
    EXPECT_EQ(c[1], "/var/tmp");
    EXPECT_EQ(c[2], "/tmp");
}

// Run folders: one per process inside the drive's folder, removed with
// everything in it (never through a link), and at start-up only those whose
// process is gone.
TEST(BufferFolder, RunFolderIsPrivateAndStaleOnesOfDeadProcessesGo)
{
    Temp_Folder tmp;
    const std::string drive = tmp.path + "/";
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    std::string me;
    for (const char* p = host; *p && me.size() < 32; ++p)
        me += (*p == '/' || *p == '.') ? '_' : *p;

    // A process that has ended: a child that exited and was reaped.
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    struct Entry {
        std::string name;
        bool stays;
    } entries[] = {
        {"run." + std::to_string(dead) + "." + me + ".aaaaaa", false},     // dead process of this host
        {"run." + std::to_string(getppid()) + "." + me + ".bbbbbb", true},  // a live process
        {"run." + std::to_string(dead) + ".otherhost.cccccc", true},       // another host's
        {"run.x." + me + ".dddddd", true},                                  // not a run folder's name
        {"dump3d0.txt", true},                                              // the user's file
    };
    mkdir((tmp / "victim").c_str(), 0700);
    Write_Text_File(tmp / "victim/keep.txt", "keep");
    for (const Entry& e : entries) {
        if (e.name == "dump3d0.txt") {
            Write_Text_File(tmp / e.name, "user");
            continue;
        }
        mkdir((tmp / e.name).c_str(), 0700);
        Write_Text_File(tmp / (e.name + "/v_file.tmp"), "x");
        // A link inside a stale folder goes as a link; what it names stays.
        symlink((tmp / "victim").c_str(), (tmp / (e.name + "/link")).c_str());
    }

    System_Info_Record* si = new System_Info_Record;
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, drive.c_str());
    ASSERT_EQ(Open_Run_Folder(si), 0);
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(tmp / e.name), e.stays) << e.name;
    EXPECT_TRUE(fs::exists(tmp / "victim/keep.txt"));

    const std::string run = si->Buffer_Folder;
    EXPECT_STREQ(si->Buffer_Drive_Folder, drive.c_str());
    long pid = 0;
    std::string owner;
    const std::string name = run.substr(drive.size(), run.size() - drive.size() - 1);
    ASSERT_EQ(Parse_Run_Folder_Name(name.c_str(), &pid, &owner), 1) << name;
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    EXPECT_EQ(owner, me);
    EXPECT_EQ(Mode_Of(run), 0700u);
    EXPECT_STREQ(Current_Run_Folder(), run.substr(0, run.size() - 1).c_str());

    // Its own files go with it at the end, links as links.
    Write_Text_File(run + "tempfile.bin", "x");
    mkdir((run + "sub").c_str(), 0700);
    Write_Text_File(run + "sub/f", "x");
    symlink((tmp / "victim").c_str(), (run + "v_file.tmp").c_str());
    Remove_Run_Folder();
    EXPECT_FALSE(fs::exists(run));
    EXPECT_TRUE(fs::exists(tmp / "victim/keep.txt"));
    EXPECT_STREQ(Current_Run_Folder(), "");

    // A drive folder that is not absolute gives no run folder.
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, "");
    EXPECT_EQ(Open_Run_Folder(si), 1);
    delete si;
}

// A buffer file is never opened through a link planted under its name.
TEST(BufferFolder, BufferFilesAreNotOpenedThroughLinks)
{
    Temp_Folder tmp;
    Write_Text_File(tmp / "target.txt", "precious");
    symlink((tmp / "target.txt").c_str(), (tmp / "v_file.tmp").c_str());
    EXPECT_EQ(Open_Buffer_File((tmp / "v_file.tmp").c_str(), "rb"), nullptr);
    EXPECT_EQ(Open_Buffer_File((tmp / "v_file.tmp").c_str(), "r+b"), nullptr);
    FILE* f = Open_Buffer_File((tmp / "v_file.tmp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_FALSE(fs::is_symlink(tmp / "v_file.tmp"));
    EXPECT_EQ(Mode_Of(tmp / "v_file.tmp"), 0600u);
    std::ifstream target(tmp / "target.txt");
    std::string text;
    std::getline(target, text);
    EXPECT_EQ(text, "precious");
    f = Open_Buffer_File((tmp / "v_file.tmp").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A named pipe is not a buffer file: refused at once, without waiting.
    ASSERT_EQ(mkfifo((tmp / "tempfile.bin").c_str(), 0600), 0);
    EXPECT_EQ(Open_Buffer_File((tmp / "tempfile.bin").c_str(), "rb"), nullptr);
}
