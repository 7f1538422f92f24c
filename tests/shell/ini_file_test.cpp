/*
 * Checks how settings travel between a System_Info_Record and its text file, mostly by way of real
 * files in a temporary folder. Format_Ini_Text makes the text, Write_Ini_File_At stores it, and
 * Read_Ini_File_At fills a record from it, with 0 for success and 1 for failure. Parse_Ini_Text is
 * the layer below: it yields bare entries and counts the lines it passed over. A new record is
 * made before a file is read, so a value left from an earlier read cannot make a check pass.
 */
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/ini_file.h"
#include "shell/system_info.h"
#include "temp_folder.h"

namespace {

// The caller owns the record and has to delete it. Just the program folder is set here; the other
// fields keep whatever a new record starts with.
System_Info_Record* New_Record(const char* program_folder = "/opt/quorvel/")
{
    System_Info_Record* si = new System_Info_Record;
    Copy_Text(si->Program_Folder, sizeof si->Program_Folder, program_folder);
    return si;
}

}  // namespace

// The text is compared whole, so the order of sections and keys and their exact spelling are fixed
// too, not just the values.
TEST(IniFile, WrittenTextLineByLine)
{
    System_Info_Record* si = New_Record();
    Copy_Text(si->Paint_Program, sizeof si->Paint_Program, "gimp");
    Copy_Text(si->Editor_Program, sizeof si->Editor_Program, "/usr/bin/vi");
    // The input folder has no closing slash and the output folder has one. Both come out with
    // exactly one: /data/in becomes /data/in/, while /data/out/ is left alone.
    Copy_Text(si->Input_Folder, sizeof si->Input_Folder, "/data/in");
    Copy_Text(si->Output_Folder, sizeof si->Output_Folder, "/data/out/");
    si->Graphics_File_Type = 3;
    EXPECT_EQ(Format_Ini_Text(si),
              "[programs]\npaint=gimp\neditor=/usr/bin/vi\n[files]\nextension=*.dat\n"
              "input=/data/in/\noutput=/data/out/\n[Settings]\nPentium 4 Optimisation=Yes\n"
              "Graphics file type=tiff\n");
    // The buffer line depends on this flag, which is why the first text had none. Its folder is
    // written as given, without the slash that is added to the input folder.
    si->Ini_Buffer_Flag = 1;
    Copy_Text(si->Ini_Buffer_Folder, sizeof si->Ini_Buffer_Folder, "/scratch");
    // Types 0 to 4 have names of their own; a number outside that range, such as 7, is written as
    // bmp.
    si->Graphics_File_Type = 7;
    std::string text = Format_Ini_Text(si);
    EXPECT_NE(text.find("output=/data/out/\nbuffer=/scratch\n[Settings]"), std::string::npos) << text;
    EXPECT_NE(text.find("Graphics file type=bmp\n"), std::string::npos);
    delete si;
}

TEST(IniFile, RoundTrip)
{
    Temp_Folder tmp;
    const std::string path = tmp / "conf/quorvel/quorvel.ini";   // folders made on writing
    System_Info_Record* a = New_Record();
    Copy_Text(a->Paint_Program, sizeof a->Paint_Program, "gimp");
    Copy_Text(a->Editor_Program, sizeof a->Editor_Program, "kate");
    Copy_Text(a->Data_Extension, sizeof a->Data_Extension, "*.DAT");
    Copy_Text(a->Input_Folder, sizeof a->Input_Folder, "/data/in with blanks/");
    Copy_Text(a->Output_Folder, sizeof a->Output_Folder, "/data/out/");
    Copy_Text(a->Ini_Buffer_Folder, sizeof a->Ini_Buffer_Folder, "/scratch/");
    a->Ini_Buffer_Flag = 1;
    // Goes through the five named types. The first pass creates the file and its folders, the
    // later ones replace a file that is already there.
    for (int type = 0; type <= 4; ++type) {
        a->Graphics_File_Type = type;
        ASSERT_EQ(Write_Ini_File_At(a, path), 0);
        System_Info_Record* b = New_Record();
        ASSERT_EQ(Read_Ini_File_At(b, path), 0);
        EXPECT_STREQ(b->Paint_Program, "gimp");
        EXPECT_STREQ(b->Editor_Program, "kate");
        EXPECT_STREQ(b->Data_Extension, "*.DAT");
        EXPECT_STREQ(b->Input_Folder, "/data/in with blanks/");
        EXPECT_STREQ(b->Output_Folder, "/data/out/");
        EXPECT_STREQ(b->Ini_Buffer_Folder, "/scratch/");
        EXPECT_EQ(b->Ini_Buffer_Flag, 1);
        EXPECT_EQ(b->Graphics_File_Type, type);
        // Reading also stores the path in the record. Write_Ini_File takes no path, so it depends
        // on such an earlier read.
        EXPECT_STREQ(b->Ini_Path, path.c_str());
        delete b;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    delete a;
}

TEST(IniFile, MissingFileAndMissingKeys)
{
    Temp_Folder tmp;
    System_Info_Record* si = New_Record();
    // The result 1 tells the caller that there was no file, but the record is still filled with
    // usable defaults.
    EXPECT_EQ(Read_Ini_File_At(si, tmp / "none.ini"), 1);
    EXPECT_EQ(si->Graphics_File_Type, 1);   // no file: JPEG
    // No setting: the folder the program was started from, not its own.
    const std::string start = std::filesystem::current_path().string() + "/";
    EXPECT_STREQ(si->Input_Folder, start.c_str());
    EXPECT_STREQ(si->Output_Folder, start.c_str());
    EXPECT_STRNE(si->Input_Folder, si->Program_Folder);
    EXPECT_STREQ(si->Data_Extension, "*.dat");
    EXPECT_STREQ(si->Paint_Program, Default_Paint_Program().c_str());
    delete si;

    // An empty file counts as read, so the result is 0. The graphics default then differs from the
    // one for a missing file: 0 here against 1 above.
    Write_Text_File(tmp / "empty.ini", "");
    si = New_Record();
    EXPECT_EQ(Read_Ini_File_At(si, tmp / "empty.ini"), 0);
    EXPECT_EQ(si->Graphics_File_Type, 0);   // a file without the key: BMP
    EXPECT_STREQ(si->Editor_Program, Default_Editor_Program().c_str());
    EXPECT_EQ(si->Ini_Buffer_Flag, 0);
    delete si;
}

TEST(IniFile, GraphicsTypeAndBufferValues)
{
    Temp_Folder tmp;
    // Values are matched by exact case although key names are not: png gives 2, but Png is unknown
    // and falls back to 0, as an empty value does.
    struct Case {
        const char* type;
        int expected;
    } types[] = {{"jpeg", 1}, {"png", 2}, {"Png", 0}, {"tiff", 3}, {"gif", 4}, {"bmp", 0}, {"", 0}};
    for (const Case& c : types) {
        Write_Text_File(tmp / "q.ini", std::string("[Settings]\nGraphics file type=") + c.type + "\n");
        System_Info_Record* si = New_Record();
        Read_Ini_File_At(si, tmp / "q.ini");
        EXPECT_EQ(si->Graphics_File_Type, c.expected) << c.type;
        delete si;
    }
    // A value that starts with a capital C: leaves the flag at 0, whatever follows it. The test is
    // on the exact letter, so c: counts as a buffer folder.
    struct Buffer_Case {
        const char* value;
        int flag;
    } buffers[] = {{"C:", 0}, {"C:\\temp", 0}, {"c:", 1}, {"/scratch", 1}, {"", 0}};
    for (const Buffer_Case& c : buffers) {
        Write_Text_File(tmp / "q.ini", std::string("[files]\nbuffer=") + c.value + "\n");
        System_Info_Record* si = New_Record();
        Read_Ini_File_At(si, tmp / "q.ini");
        EXPECT_EQ(si->Ini_Buffer_Flag, c.flag) << c.value;
        // Only a buffer setting that counts is written back.
        EXPECT_EQ(Format_Ini_Text(si).find("buffer=") != std::string::npos, c.flag == 1) << c.value;
        delete si;
    }
}

TEST(IniFile, ReaderAcceptsTheFormatsVariants)
{
    // CR LF and CR line ends, blanks round names and values, names in any
    // case, comments, quotes, and the first of two equal keys.
    Temp_Folder tmp;
    // The first three bytes are the UTF-8 byte order mark. The reader has to skip them, or the
    // first line would not start with the semicolon that makes it a comment. The lone CR after
    // [files] must end a line as well, or the section and its two keys would run together.
    Write_Text_File(tmp / "q.ini",
                    "\xEF\xBB\xBF; written by hand\r\n[ PROGRAMS ]\r\n  Paint = \"my paint\"  \r\n"
                    "[files]\rINPUT=/a/\rinput=/b/\r\n# end\n[settings]\ngraphics FILE type = png");
    System_Info_Record* si = New_Record();
    ASSERT_EQ(Read_Ini_File_At(si, tmp / "q.ini"), 0);
    EXPECT_STREQ(si->Paint_Program, "my paint");
    EXPECT_STREQ(si->Input_Folder, "/a/");
    EXPECT_EQ(si->Graphics_File_Type, 2);   // the last line without a line end counts
    delete si;

    // Values are cut to 255 characters.
    Write_Text_File(tmp / "q.ini", "[programs]\neditor=" + std::string(400, 'e') + "\n");
    si = New_Record();
    Read_Ini_File_At(si, tmp / "q.ini");
    EXPECT_EQ(std::string(si->Editor_Program), std::string(255, 'e'));
    delete si;
}

TEST(IniFile, ABadLineIsPassedOverAndEveryGoodLineKept)
{
    Temp_Folder tmp;
    // One bad line among the user's settings; the good ones around it stay.
    const std::string good_before = "[programs]\npaint=gimp\n";
    const std::string good_after = "[Settings]\nGraphics file type=png\n";
    struct Case {
        // A std::string and not a char pointer, because one case holds a zero byte, at which a C
        // string would end.
        std::string bad;
        int lines;   // lines passed over
    } cases[] = {
        {"[files\ninput=/x/\n", 2},                     // section line not closed: its keys have no section
        {"[files]\ninput /x/\n", 1},                    // neither section nor key=value
        {"[files]\n=/x/\n", 1},                         // empty key
        {"[]\ninput=/x/\n", 2},                         // empty section name
        {std::string("[files]\ninput=/x/\0\n", 18), 1}, // binary
    };
    for (const Case& c : cases) {
        const std::string& bad = c.bad;
        // The [files] line comes again after the bad text because a broken section line leaves no
        // section open; output=/kept/ would then be passed over as well.
        Write_Text_File(tmp / "bad.ini", good_before + bad + "[files]\noutput=/kept/\n" + good_after);
        System_Info_Record* si = New_Record();
        EXPECT_EQ(Read_Ini_File_At(si, tmp / "bad.ini"), 0) << bad;
        EXPECT_STREQ(si->Paint_Program, "gimp") << bad;
        EXPECT_STREQ(si->Output_Folder, "/kept/") << bad;
        EXPECT_EQ(std::string(si->Input_Folder), Start_Folder("")) << bad;   // the bad line's value is not taken
        EXPECT_EQ(si->Graphics_File_Type, 2) << bad;
        // Written back at exit with the good values, not the defaults.
        const std::string text = Format_Ini_Text(si);
        EXPECT_NE(text.find("paint=gimp\n"), std::string::npos);
        EXPECT_NE(text.find("output=/kept/\n"), std::string::npos);
        EXPECT_NE(text.find("Graphics file type=png\n"), std::string::npos);
        delete si;
        Ini_File ini;
        int count = 0;
        // Parsing still returns 0 when lines are passed over; the count reports them. In the first
        // case the unclosed [files is one, and input=/x/, left without a section, is the second.
        ASSERT_EQ(Parse_Ini_Text(good_before + bad + good_after, &ini, &count), 0);
        EXPECT_EQ(count, c.lines) << bad;
    }
    // A key before any section belongs nowhere.
    Ini_File ini;
    int count = 0;
    ASSERT_EQ(Parse_Ini_Text("input=/x/\n[files]\noutput=/o/\n", &ini, &count), 0);
    EXPECT_EQ(count, 1);
    // Asserted before the entry is indexed, so that an empty list ends the test instead of being
    // read out of bounds.
    ASSERT_EQ(ini.entries.size(), 1u);
    EXPECT_EQ(ini.entries[0].key, "output");
}

TEST(IniFile, UnreadableOrHugeFilesLeaveTheDefaults)
{
    Temp_Folder tmp;
    // Apart from its size the text is well formed: one good key, then 2 << 20 = 2097152 semicolons
    // that form a comment. The refusal therefore comes from the size, and the good key in front
    // must not be taken either.
    Write_Text_File(tmp / "bad.ini", "[files]\ninput=/x/\n" + std::string(2 << 20, ';'));
    {
        System_Info_Record* si = New_Record();
        EXPECT_EQ(Read_Ini_File_At(si, tmp / "bad.ini"), 1);
        EXPECT_EQ(std::string(si->Input_Folder), Start_Folder(""));
        EXPECT_EQ(si->Graphics_File_Type, 1);
        delete si;
    }
    // A folder where the file should be.
    mkdir((tmp / "dir.ini").c_str(), 0700);
    System_Info_Record* si = New_Record();
    EXPECT_EQ(Read_Ini_File_At(si, tmp / "dir.ini"), 1);
    EXPECT_EQ(si->Graphics_File_Type, 1);
    delete si;
}

TEST(IniFile, LinkedFileIsWrittenWhereItLives)
{
    Temp_Folder tmp;
    mkdir((tmp / "dotfiles").c_str(), 0700);
    Write_Text_File(tmp / "dotfiles/quorvel.ini", "[files]\n");
    // Renaming a new file onto the link would put a plain file in its place and leave the real one
    // unchanged. The write has to follow the link first, which the two checks after it confirm
    // from both ends.
    symlink((tmp / "dotfiles/quorvel.ini").c_str(), (tmp / "quorvel.ini").c_str());
    System_Info_Record* si = New_Record();
    si->Graphics_File_Type = 2;
    ASSERT_EQ(Write_Ini_File_At(si, tmp / "quorvel.ini"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "quorvel.ini"));
    EXPECT_EQ(Read_Text_File(tmp / "dotfiles/quorvel.ini"), Format_Ini_Text(si));
    delete si;
}

TEST(IniFile, WriteFailsQuietlyAndKeepsTheOldFile)
{
    Temp_Folder tmp;
    // A plain file stands where a folder is needed, so the missing folders cannot be made and the
    // write must report 1.
    Write_Text_File(tmp / "not_a_folder", "x");
    System_Info_Record* si = New_Record();
    EXPECT_EQ(Write_Ini_File_At(si, tmp / "not_a_folder/quorvel.ini"), 1);
    EXPECT_EQ(Write_Ini_File(si), 1);   // no file was read: nothing to write to

    // The new text cannot be written (a folder is in the way): the old file stays whole.
    Write_Text_File(tmp / "quorvel.ini", "[files]\ninput=/old/\n");
    // The folder must have exactly the name the writer uses for its new text, which ends in the
    // process id. If that naming changes, nothing is in the way and the write succeeds.
    mkdir((tmp / ("quorvel.ini.new" + std::to_string(getpid()))).c_str(), 0700);
    EXPECT_EQ(Write_Ini_File_At(si, tmp / "quorvel.ini"), 1);
    EXPECT_EQ(Read_Text_File(tmp / "quorvel.ini"), "[files]\ninput=/old/\n");
    delete si;
}

TEST(IniFile, PathFollowsTheUsersConfigFolder)
{
    {
        Scoped_Env xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(Ini_File_Path(), "/cfg/quorvel/quorvel.ini");
    }
    Scoped_Env home("HOME", "/home/someone");
    // A null, empty or relative value is ignored and HOME is used instead. The cast gives the list
    // a single element type; a bare nullptr beside string literals would not compile here.
    for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
        Scoped_Env xdg("XDG_CONFIG_HOME", xdg_value);
        EXPECT_EQ(Ini_File_Path(), "/home/someone/.config/quorvel/quorvel.ini");
    }
}

TEST(IniFile, ThreadLimitReadAndKept)
{
    Temp_Folder tmp;
    // 0 stands for no limit, and zero, negative, non-numeric and absent values end there. Large
    // values are cut: 999 becomes 160.
    struct Case {
        const char* line;
        int limit;
    } cases[] = {{"Threads=4", 4}, {"threads = 12", 12}, {"Threads=0", 0}, {"Threads=-3", 0},
                 {"Threads=lots", 0}, {"Threads=999", 160}, {"", 0}};
    for (const Case& c : cases) {
        Write_Text_File(tmp / "q.ini", std::string("[Settings]\nGraphics file type=png\n") + c.line + "\n");
        System_Info_Record* si = New_Record();
        ASSERT_EQ(Read_Ini_File_At(si, tmp / "q.ini"), 0);
        EXPECT_EQ(si->Ini_Thread_Limit, c.limit) << c.line;
        // Written back only when it limits anything.
        const std::string text = Format_Ini_Text(si);
        EXPECT_EQ(text.find("Threads=") != std::string::npos, c.limit > 0) << text;
        // The second trip shows that leaving the key out loses nothing: a limit of 0 writes no
        // line and reads back as 0, while 999 is stored as 160 and stays 160.
        ASSERT_EQ(Write_Ini_File_At(si, tmp / "w.ini"), 0);
        System_Info_Record* back = New_Record();
        ASSERT_EQ(Read_Ini_File_At(back, tmp / "w.ini"), 0);
        EXPECT_EQ(back->Ini_Thread_Limit, c.limit);
        delete si;
        delete back;
    }
}
