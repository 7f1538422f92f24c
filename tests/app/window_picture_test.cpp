// What the main window shows when a box closes over it, on a user's path
// through its menu: read a small data file (201), invert it (501). Every
// box is answered by a stand-in for the window system that also takes a
// picture of the window as it was when the box came up; the window's
// picture after the command must be that picture, and not blank.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "inversion/iteration_steps.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "app/dispatch.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell_fixture.h"

namespace {

struct Box_Shot {
    std::string title;
    std::string text;
    Draw_Context* picture = nullptr;
};
std::vector<Box_Shot> shots;

// The window's own picture, without the status line and buttons that a
// run shows over it and hides at its end.
Draw_Context* Own_Picture(Window_Handle w)
{
    const Draw_Context* own = Get_Window_DC(w);
    Draw_Context* copy = own ? Create_Image_Context(Image_Width(own), Image_Height(own)) : nullptr;
    if (copy)
        Bit_Blt(copy, 0, 0, Image_Width(own), Image_Height(own), own, 0, 0);
    return copy;
}

int Picture_Then_Answer(const char* text, const char* title, int style)
{
    shots.push_back({title ? title : "", text ? text : "", Own_Picture(Main_Window)});
    return Default_Box_Answer(style);
}
void No_Beep() {}
const Reporter_Backend picture_taker = {Picture_Then_Answer, No_Beep};

void Forget_Shots()
{
    for (Box_Shot& s : shots)
        Delete_Image_Context(s.picture);
    shots.clear();
}

// Pixels that differ between two pictures of one size (all when the sizes
// differ); with drawn_only, only pixels drawn in before (not the window's
// white): what a command draws after its box onto blank parts is not lost.
int64_t Pixels_Differing(const Draw_Context* after, const Draw_Context* before, bool drawn_only = false)
{
    if (Image_Width(after) != Image_Width(before) || Image_Height(after) != Image_Height(before))
        return INT64_MAX;
    int64_t n = 0;
    for (int y = 0; y < Image_Height(before); ++y)
        for (int x = 0; x < Image_Width(before); ++x) {
            const Colour b = Get_Pixel(before, x, y);
            if (drawn_only && b == Rgb(255, 255, 255))
                continue;
            n += Get_Pixel(after, x, y) != b;
        }
    return n;
}

// Pixels that are not the window's white.
int64_t Pixels_Drawn(const Draw_Context* picture)
{
    int64_t n = 0;
    for (int y = 0; y < Image_Height(picture); ++y)
        for (int x = 0; x < Image_Width(picture); ++x)
            n += Get_Pixel(picture, x, y) != Rgb(255, 255, 255);
    return n;
}

const Box_Shot* Last_Shot(const char* text_part)
{
    for (auto it = shots.rbegin(); it != shots.rend(); ++it)
        if (it->text.find(text_part) != std::string::npos)
            return &*it;
    return nullptr;
}

// After the command: the window still shows what it showed under the box
// (the read goes on writing lines below its report after its box).
void Expect_Picture_Kept(const char* text_part)
{
    const Box_Shot* shot = Last_Shot(text_part);
    ASSERT_NE(shot, nullptr) << "no box \"" << text_part << "\"";
    ASSERT_NE(shot->picture, nullptr);
    EXPECT_GT(Pixels_Drawn(shot->picture), 2000) << "blank under \"" << text_part << "\"";
    Drain_Messages();   // the paints a closed box leads to
    Draw_Context* after = Own_Picture(Main_Window);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(Pixels_Drawn(after), 2000) << "blank after \"" << text_part << "\"";
    EXPECT_EQ(Pixels_Differing(after, shot->picture, true), 0) << "after \"" << text_part << "\"";
    Delete_Image_Context(after);
}

}  // namespace

TEST(Window_Picture, ReadReportAndModelStayAfterTheirBoxes)
{
    Start_Shell_Once();
    Start_Box_Recording();
    Window_Handle w = Create_Main_Window("quorvelx64");
    ASSERT_NE(w, nullptr);
    Drain_Messages();
    Set_Reporter_Backend(&picture_taker);
    Set_Platform_Headless(1);   // boxes answered by the stand-in, dialogs by scripts

    const std::string data = std::string(QUORVEL_TEST_DATA) + "/datafile/normal_wenner.dat";
    Script_File_Dialog_Answers({data});
    Send_Message(w, MSG_COMMAND, Make_Param(201, 0), 0);
    ASSERT_EQ(Survey_Data_1.data_loaded, 1);
    Expect_Picture_Kept("Reading of data file completed");
    // A repaint the window system asks for (the box gone) changes nothing.
    Draw_Context* read_report = Grab_Window_Image(w);
    Invalidate_Window(w, 1);
    Update_Window(w);
    Draw_Context* repainted = Grab_Window_Image(w);
    EXPECT_EQ(Pixels_Differing(repainted, read_report), 0);
    Delete_Image_Context(read_report);
    Delete_Image_Context(repainted);

    // Two iterations of the small survey, the model drawn after each.
    Inversion_Model_1.max_iterations = 2;
    Inversion_Model_1.display_each_iteration = 1;
    Script_File_Dialog_Answers({Shell_Test_Folder() + "/window_picture.inv"});
    const uint64_t run_start = Tick_Milliseconds();
    Send_Message(w, MSG_COMMAND, Make_Param(501, 0), 0);
    const double run_seconds = static_cast<double>(Tick_Milliseconds() - run_start) / 1000.0;
    EXPECT_EQ(Count_Boxes("Message", "Inversion completed"), 1);
    Expect_Picture_Kept("Inversion completed");
    // The last page alone, as the run kept it in the off-screen bitmap: no
    // line of the run's report shows through it.
    Draw_Context* page = Grab_Window_Image(w);
    ASSERT_NE(page, nullptr);
    Draw_Context* kept = Create_Image_Context(Image_Width(page), Image_Height(page));
    Bit_Blt(kept, 0, 0, Image_Width(page), Image_Height(page), System_Info.Screen_DC, 0, 0);
    EXPECT_EQ(Pixels_Differing(page, kept), 0);
    Delete_Image_Context(page);
    Delete_Image_Context(kept);

    // The results file lists the run's time at the end of each iteration
    // (a running total): it keeps its milliseconds (a fraction of a second
    // here, not whole seconds cut down), grows, and stays within the time
    // the run took as the test saw it.
    {
        std::ifstream in(Shell_Test_Folder() + "/window_picture.inv");
        std::string line;
        std::vector<double> times;
        while (std::getline(in, line)) {
            int k = 0;
            double seconds = 0;
            if (std::sscanf(line.c_str(), "Iteration %d - Time taken in seconds %lf", &k, &seconds) == 2)
                times.push_back(seconds);
        }
        ASSERT_GE(times.size(), 1u);
        int fractional = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            fractional += times[i] != std::floor(times[i]);
            if (i > 0)
                EXPECT_GE(times[i], times[i - 1]);
        }
        EXPECT_GE(fractional, 1);
        EXPECT_GT(times.back(), 0.0);
        EXPECT_LE(times.back(), run_seconds + 0.01);
    }

    Set_Reporter_Backend(nullptr);
    Set_Platform_Headless(-1);
    Forget_Shots();
    Close_Main_Window();
}
