#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "platform/reporter.h"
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
    EXPECT_STREQ(si->Buffer_Folder, folder.c_str());
    EXPECT_EQ(Mode_Of(tmp / "temp_buffer"), 0700u);
    EXPECT_STREQ(si->Rm2file_X_Path, (folder + "rm2file_x.bin").c_str());
    EXPECT_STREQ(si->Data_Folder, "/out/");
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Message");
    EXPECT_EQ(boxes[0].text.rfind("Buffer drive selected is " + folder + ".\nSpace available is ", 0), 0u)
        << boxes[0].text;

    // Checking the folder again keeps it rather than nesting another one in it.
    ASSERT_EQ(Check_Buffer_Drive(si), 0);
    EXPECT_STREQ(si->Buffer_Folder, folder.c_str());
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
