// Start-up of the main window: the command line, the first paint with the
// status windows and the "System Resources" box, and the boxes' texts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "inversion/batch_inversion.h"
#include "shell/graphics_settings.h"
#include "shell/status.h"
#include "shell_fixture.h"

namespace {

class Main_Window_Start : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Shell_Once();
        Start_Box_Recording();
    }
    void TearDown() override { Close_Main_Window(); }
};

TEST(Command_Line, BatchFileNameAfterTheProgramName)
{
    System_Info_Record si;
    struct Case {
        const char* line;
        const char* file;
        int length;
    };
    const Case cases[] = {
        {"/opt/q/quorvelx64 LIST.bth", "LIST.bth", 8},
        {"\"/opt/q/Quorvelx64\"  list one.bth  ", "list one.bth", 12},   // blanks trimmed, inner kept
        {"./build/quorvelx64", "", 0},
        {"QUORVELX64", "", 0},
    };
    for (const Case& c : cases) {
        Take_Batch_File_Name(&si, c.line);
        EXPECT_STREQ(si.Command_Line_File, c.file) << c.line;
        EXPECT_EQ(si.Command_Line_Length, c.length) << c.line;
    }
    std::string long_name = "quorvelx64 " + std::string(255, 'a');
    Take_Batch_File_Name(&si, long_name.c_str());
    EXPECT_EQ(si.Command_Line_Length, 255);   // kept, and so ruled out
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    EXPECT_EQ(Check_Command_Line_Batch(&si), 0);
    EXPECT_EQ(Beep_Count(), 0);   // silently: no beep
}

TEST(Command_Line, MissingFileBeepsAndAnExistingOneIsTaken)
{
    Start_Shell_Once();
    System_Info_Record si;
    Start_Box_Recording();
    Take_Batch_File_Name(&si, "quorvelx64 /nonexistent/missing.bth");
    EXPECT_EQ(Check_Command_Line_Batch(&si), 0);
    EXPECT_EQ(si.Command_Line_Batch_Flag, 0);
    EXPECT_EQ(Beep_Count(), 1);

    std::string path = Shell_Test_Folder() + "/LIST.bth";
    std::ofstream(path) << "1\n";
    // The name ends at a blank followed by a control character.
    std::string line = "quorvelx64 " + path + " \x01";
    Take_Batch_File_Name(&si, line.c_str());
    EXPECT_EQ(Check_Command_Line_Batch(&si), 1);
    EXPECT_EQ(si.Command_Line_Batch_Flag, 1);
    EXPECT_STREQ(si.Command_Line_File, path.c_str());
}

TEST_F(Main_Window_Start, MissingBatchFileBeepsThenStartsNormally)
{
    // With a display the program starts as usual after the beep.
    const int headless = Platform_Is_Headless();
    Set_Platform_Headless(0);
    Window_Handle w = Create_Main_Window("quorvelx64 missing.bth");
    Set_Platform_Headless(headless);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Beep_Count(), 1);
    EXPECT_EQ(Program_State, 0);   // the first paint has run
    EXPECT_EQ(System_Info.Max_Iterations_Cap, 100);
    EXPECT_STREQ(Get_Window_Text(w), "QUORVELx64 ver. 3.14.20");
    EXPECT_EQ(Count_Boxes("System Resources", "Number of CPU Cores is"), 1);
    EXPECT_EQ(Count_Boxes("Message", "not built yet"), 0);
    EXPECT_NE(System_Info.Screen_DC, nullptr);   // the off-screen bitmap exists
}

// Without a display a list that cannot be used ends the program with exit
// code 1 and says why, instead of opening a window nobody can reach: a
// missing list, a named pipe, a folder, and a name over 254 characters.
TEST_F(Main_Window_Start, UnusableBatchListWithoutDisplayEndsWithExitCode1)
{
    ASSERT_TRUE(Platform_Is_Headless());
    const std::string folder = Shell_Test_Folder();
    const std::string pipe = folder + "/pipe.bth";
    unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string name;
        const char* reason;
    } cases[] = {
        {folder + "/missing.bth", "No such file or directory"},
        {pipe, "not a regular file"},
        {folder, "not a regular file"},
        {folder + "/" + std::string(260, 'a') + ".bth", "longer than 254 characters"},
    };
    for (const Case& c : cases) {
        Start_Box_Recording();
        Batch_Exit_Code = 0;
        EXPECT_EQ(Create_Main_Window(("quorvelx64 " + c.name).c_str()), nullptr) << c.name;
        EXPECT_EQ(Main_Window, nullptr);
        EXPECT_EQ(Count_Boxes("Message", c.reason), 1) << c.name;
        EXPECT_EQ(Count_Boxes("Message", "There is no display, so the program ends."), 1);
        EXPECT_EQ(Count_Boxes("System Resources"), 0);
        Message m;
        int code = -1;
        while (Peek_Message(&m))
            if (m.message == MSG_QUIT)
                code = static_cast<int>(m.wparam);
        EXPECT_EQ(code, 1) << c.name;
        System_Info.Command_Line_Batch_Flag = 0;
    }
    unlink(pipe.c_str());
}

TEST_F(Main_Window_Start, CommandLineBatchRunsCommand502AndEnds)
{
    // A list that announces one entry and names no files: the batch runs
    // during start-up, fails that entry and closes the program.
    std::string path = Shell_Test_Folder() + "/RUN.bth";
    std::ofstream(path) << "1\n";
    std::string line = "/usr/local/bin/quorvelx64 " + path;
    const int saved_wait = Batch_Wait_Ms;
    Batch_Wait_Ms = 0;
    EXPECT_EQ(Create_Main_Window(line.c_str()), nullptr);
    Batch_Wait_Ms = saved_wait;
    EXPECT_EQ(Main_Window, nullptr);
    EXPECT_EQ(Count_Boxes("Message", "not built yet"), 0);
    EXPECT_EQ(Count_Boxes("System Resources"), 0);   // no first paint
    Message m;
    bool quit = false;
    while (Peek_Message(&m))
        if (m.message == MSG_QUIT) {
            quit = true;
            EXPECT_EQ(m.wparam, 2);   // an entry failed
        }
    EXPECT_TRUE(quit);
    System_Info.Command_Line_Batch_Flag = 0;
}

TEST_F(Main_Window_Start, FirstPaintPutsTheStatusWindowsWhereTheLayoutSays)
{
    Window_Handle w = Create_Main_Window("quorvelx64");
    ASSERT_NE(w, nullptr);
    Draw_Rect client;
    Get_Client_Rect(w, &client);
    Text_Size q, n, s;
    Draw_Context* dc = Get_Window_DC(w);
    Get_Text_Extent(dc, "Quitting ", -1, &q);
    Get_Text_Extent(dc, "Exit Next ", -1, &n);
    Get_Text_Extent(dc, Status_Window_Data.initial_text, -1, &s);
    int h = Graphics_Settings.text_height + 3;
    EXPECT_GT(Graphics_Settings.text_height, 8);
    struct Expect {
        Window_Handle window;
        int x, width;
    } expected[] = {{Quit_Window_Data.window, client.right - q.width, q.width},
                    {Next_Window_Data.window, client.right - q.width - n.width - 1, n.width},
                    {Status_Window_Data.window, 0, s.width + 35}};
    for (const Expect& e : expected) {
        ASSERT_TRUE(Is_Window(e.window));
        EXPECT_FALSE(Is_Window_Visible(e.window));   // hidden until a run shows them
        int x = -1, y = -1;
        Get_Window_Position(e.window, &x, &y);
        Draw_Rect r;
        Get_Client_Rect(e.window, &r);
        EXPECT_EQ(x, e.x);
        EXPECT_EQ(y, client.bottom - h);
        EXPECT_EQ(r.right, e.width);
        EXPECT_EQ(r.bottom, h);
    }
    EXPECT_EQ(Status_Window_Data.bar_width, s.width + 35);

    // Shown by a run: the grabbed picture has the green bar at half length,
    // yellow Next and red Quit in their places along the bottom.
    Show_Status_Windows();
    Show_Status_Progress("Half way", 0.5f);
    Drain_Messages();
    Draw_Context* grab = Grab_Window_Image(w);
    ASSERT_NE(grab, nullptr);
    int y = client.bottom - h + h / 2 + 1;
    auto pixel = [&](int x) { return Get_Pixel(grab, x, y); };
    EXPECT_EQ(pixel(client.right - q.width / 4), Rgb(255, 0, 0));
    EXPECT_EQ(pixel(client.right - q.width - n.width / 6), Rgb(255, 255, 0));
    EXPECT_EQ(pixel(Status_Window_Data.bar_width / 4 - 3), Rgb(0, 255, 0));
    EXPECT_EQ(pixel(Status_Window_Data.bar_width - 3), MENU_COLOUR);
    EXPECT_EQ(Get_Pixel(grab, client.right / 2, client.bottom / 2), Rgb(255, 255, 255));
    Delete_Image_Context(grab);
    Hide_Status_Windows();
}

TEST(System_Resources, TextAndTheTwoWarnings)
{
    Start_Shell_Once();
    System_Info_Record si;
    Graphics_Settings_Record gs;
    si.Processor_Count = 16;
    si.Thread_Count = 8;
    si.Physical_Memory_MiB = 16384;
    si.Largest_Block_MiB = 15360;
    si.Buffer_Free_MiB = 50 * 1024;
    // The drive's folder is shown, not the run's own folder inside it.
    std::snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "/data/temp_buffer_qvt/run.7.host.Ab12Cd/");
    std::snprintf(si.Buffer_Drive_Folder, sizeof si.Buffer_Drive_Folder, "/data/temp_buffer_qvt/");
    std::snprintf(si.Windows_Version_Text, sizeof si.Windows_Version_Text, "Linux 6.1");
    si.Max_Electrode_Positions = 204000;
    si.Max_Data_Points = 900000;
    si.Max_Model_Cells = 900000;
    // The screen is 1920 x 1080; the window's client area at its first
    // paint is smaller, and is not what the box tells.
    gs.screen_width = 1920;
    gs.screen_height = 1080;
    gs.screen_width_2 = 800;
    gs.screen_height_2 = 600;
    char text[4096];
    Format_System_Resources(&si, &gs, text, sizeof text);
    EXPECT_EQ(std::string(text).rfind(
                  "Number of CPU Cores is 16\nNumber of threads used is 8\nTotal Physical Memory 16.00 GB\nFree Physical Memory 15.00 GB\n"
                  "Free Disk Space is 50.00 GB in drive /data/temp_buffer_qvt/.\nScreen view area 1920 by 1080\n"
                  "Maximum number of electrodes is 204000\nMaximum number of data points is 900000\n"
                  "Maximum number of model cells is 900000\nLinux 6.1\n\n",
                  0),
              0u);

    // 16 GB of memory and 50 GB free: 16 > 12.5, so the drive warning.
    Start_Box_Recording();
    Show_System_Resources(&si, &gs);
    EXPECT_EQ(Count_Boxes("System Resources"), 1);
    EXPECT_EQ(Count_Boxes("Graphics Resolution"), 0);
    EXPECT_EQ(Count_Boxes("Buffer drive limitation",
                          "The amount of RAM on your PC is 16.0GB.\nThe amount of free space on the buffer drive "
                          "is 50.0GB."),
              1);
    // 70 GB free and a narrow screen: only the resolution warning, after the box.
    si.Buffer_Free_MiB = 70 * 1024;
    gs.screen_width = 900;
    Start_Box_Recording();
    Show_System_Resources(&si, &gs);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "System Resources");
    EXPECT_EQ(boxes[1].title, "Graphics Resolution");
    EXPECT_EQ(boxes[1].style & 0xF0, BOX_ICON_EXCLAMATION);
}

}  // namespace
