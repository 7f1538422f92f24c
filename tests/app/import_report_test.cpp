// The report of an instrument-file conversion on the main window: drawn
// while it runs and still there after a repaint (the picture saved as
// "bgs_import_report.png" in the test's working folder).
#include <unistd.h>

#include <fstream>
#include <string>

#include "dataset/data_import.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "shell/survey_data.h"
#include "shell_fixture.h"

namespace {

void Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Non-white pixels in the band of rows [top, top + 12) from x 8 to 400.
int Text_Pixels(const Draw_Context* image, int top)
{
    int n = 0;
    for (int y = top; y < top + 12; ++y)
        for (int x = 8; x < 400; ++x)
            n += Get_Pixel(image, x, y) != Rgb(255, 255, 255);
    return n;
}

}  // namespace

TEST(Import_Report, BgsReportSurvivesARepaint)
{
    Start_Shell_Once();
    Start_Box_Recording();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string png = std::string(cwd) + "/bgs_import_report.png";
    const std::string dir = Shell_Test_Folder();
    Write(dir + "/bgs_a.txt", "Header\n2.5 0 0 1 0 0 2 0 0 0 0 0 -50 0 0 1 2 3 4 5 6 7 8\n"
                              "1.5 0 0 2 1 0 3 1 0 1 1 0 -50 0 0 1 2 3 4 5 6 7 8\n");
    Write(dir + "/bgs_list.txt", "Files\n1\nArray\n6\nX\n4 1.0\nY\n2 1.0\nData files\nfile\n" + dir + "/bgs_a.txt\n");

    Window_Handle w = Create_Main_Window("quorvelx64");
    ASSERT_NE(w, nullptr);
    Drain_Messages();
    Script_File_Dialog_Answers({dir + "/bgs_list.txt", dir + "/bgs_out.dat"});
    int state = 0;
    Import_BGS_Command(&state, &System_Info, &Survey_Data_1, w);
    EXPECT_EQ(state, 206);

    Invalidate_Window(w, 1);
    Update_Window(w);
    Drain_Messages();
    Draw_Context* grab = Grab_Window_Image(w);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(Save_Image_File(grab, png.c_str(), IMAGE_PNG), 0);
    // "Reading auxillary file ..." at y 8, "Converting file ..." at y 24; nothing at y 56.
    EXPECT_GT(Text_Pixels(grab, 8), 20);
    EXPECT_GT(Text_Pixels(grab, 24), 20);
    EXPECT_EQ(Text_Pixels(grab, 56), 0);
    Delete_Image_Context(grab);
    Close_Main_Window();
}
