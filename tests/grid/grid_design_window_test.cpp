// The Grid Design Window driven as the user does, offscreen: clicks insert
// grid lines midway between their neighbours, X removes an inner line under
// the pointer, electrodes show in their colours, and Exit after an edit
// saves the data set and unloads it (or keeps it when the file cannot be
// written).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "grid/grid_design_window.h"
#include "grid_file_fixture.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"

namespace {

void Drain()
{
    Message m;
    while (Peek_Message(&m))
        if (m.message != MSG_QUIT)
            Dispatch_Message(&m);
}

// Unit lines x 0..10, y 0..2; dipole-dipole data along y = 0 and two data on
// point electrodes at (1.5, 1) and (6.5, 1), far apart.
std::string Point_Electrode_File()
{
    std::vector<double> xl, yl = {0, 1, 2};
    for (int i = 0; i <= 10; ++i)
        xl.push_back(i);
    std::vector<Grid_Datum> data;
    for (int n = 1; n <= 6; ++n)
        for (int i = 0; i + n + 2 <= 10; ++i)
            data.push_back({double(i), 0, double(i + 1), 0, double(i + 1 + n), 0, double(i + 2 + n), 0});
    data.push_back({1.5, 1, 0, 0, 2, 0, 3, 0});
    data.push_back({6.5, 1, 5, 0, 7, 0, 8, 0});
    return General_Array_File("Grid design", xl, yl, {{1.5, 1.0}, {6.5, 1.0}}, data);
}

class Grid_Design_Window : public ::testing::Test {
protected:
    static inline std::string folder;
    static void SetUpTestSuite()
    {
        Start_Qt_Platform(0, nullptr);
        Set_Quiet_Boxes(true);
        char pattern[] = "/tmp/grid_design_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        ASSERT_EQ(Build_Small_Survey_Records(folder), 0);
        Register_Program_Classes();
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure), 0);
        ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &System_Info), 0);
        FILE* f = std::fopen((folder + "points.dat").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(Point_Electrode_File().c_str(), f);
        std::fclose(f);
    }
    static void TearDownTestSuite()
    {
        if (Window_Handle w = Grid_Design_Window_Handle())
            Destroy_Window(w);
        Free_Model_Arrays(&Inversion_Model_1);
        Free_Data_Arrays(&Survey_Data_1);
        Release_Shared_Records();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void SetUp() override
    {
        start = std::filesystem::current_path();
        Start_Box_Recording();
        Clear_Dialog_Scripts();
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &System_Info, &Inversion_Model_1, &Survey_Data_1, &y,
                                 (folder + "points.dat").c_str(), 1),
                  1);
        int state = 0;
        Grid_Design_Window_Command(&state, nullptr);
        EXPECT_EQ(state, 408);
        window = Grid_Design_Window_Handle();
        ASSERT_NE(window, nullptr);
        Drain();
        Update_Window(window);
        Drain();
    }
    void TearDown() override
    {
        if (Window_Handle w = Grid_Design_Window_Handle())
            Destroy_Window(w);
        std::error_code ignored;
        std::filesystem::current_path(start, ignored);
    }
    void Click(int message, int x, int y) { Send_Message(window, message, 0, Make_Param(x, y)); }
    void Key(int key, int x, int y)
    {
        Send_Message(window, MSG_MOUSEMOVE, 0, Make_Param(x, y));
        Send_Message(window, MSG_KEYDOWN, key, 0);
    }
    Window_Handle window = nullptr;
    std::filesystem::path start;
};

TEST_F(Grid_Design_Window, ClicksInsertLinesMidwayAndXRemovesInnerLines)
{
    Survey_Data* s = &Survey_Data_1;
    ASSERT_EQ(s->ngridx, 11);
    ASSERT_GE(Grid_Line_Pixel_X(10), 0);   // drawn
    const int y_mid = (Grid_Line_Pixel_Y(0) + Grid_Line_Pixel_Y(2)) / 2;
    // Strictly between lines 3 and 4: a line at 3.5.
    const int between = (Grid_Line_Pixel_X(3) + Grid_Line_Pixel_X(4)) / 2;
    Click(MSG_LBUTTONDOWN, between, y_mid);
    ASSERT_EQ(s->ngridx, 12);
    EXPECT_DOUBLE_EQ(s->xgrid[4], 3.5);
    EXPECT_EQ(s->grid_changes, 1);
    // On a line's own pixel: nothing.
    Click(MSG_LBUTTONDOWN, Grid_Line_Pixel_X(2), y_mid);
    EXPECT_EQ(s->ngridx, 12);
    // A right click between the y lines 0 and 1: a y line at 0.5.
    const int x_mid = (Grid_Line_Pixel_X(0) + Grid_Line_Pixel_X(1)) / 2;
    Click(MSG_RBUTTONDOWN, x_mid, (Grid_Line_Pixel_Y(0) + Grid_Line_Pixel_Y(1)) / 2);
    ASSERT_EQ(s->ngridy, 4);
    EXPECT_DOUBLE_EQ(s->ygrid[1], 0.5);
    // X one pixel beside the new inner line removes it; on the first line nothing.
    Key('X', Grid_Line_Pixel_X(4) + 1, y_mid);
    ASSERT_EQ(s->ngridx, 11);
    EXPECT_DOUBLE_EQ(s->xgrid[4], 4.0);
    Key('X', Grid_Line_Pixel_X(0), y_mid);
    EXPECT_EQ(s->ngridx, 11);
    // Outside the grid's y range a click only beeps.
    Click(MSG_LBUTTONDOWN, between, Grid_Line_Pixel_Y(s->ngridy - 1) - 20);   // above the last y line
    EXPECT_EQ(s->ngridx, 11);
}

TEST_F(Grid_Design_Window, PointElectrodesShowInTheirColour)
{
    Draw_Context* dc = Get_Window_DC(window);
    ASSERT_NE(dc, nullptr);
    Save_Image_File(dc, "grid_design_window.png", IMAGE_PNG);
    // (1.5, 1): between x lines 1 and 2 on y line 1; a used point electrode
    // that is close to no other is drawn in the point-electrode red.
    const int x = (Grid_Line_Pixel_X(1) + Grid_Line_Pixel_X(2)) / 2, y = Grid_Line_Pixel_Y(1);
    bool red = false;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            red = red || Get_Pixel(dc, x + dx, y + dy) == Graphics_Settings.colours[26];
    EXPECT_TRUE(red);
}

TEST_F(Grid_Design_Window, ExitAfterAnEditSavesAndUnloads)
{
    Survey_Data* s = &Survey_Data_1;
    const int y_mid = (Grid_Line_Pixel_Y(0) + Grid_Line_Pixel_Y(2)) / 2;
    Click(MSG_LBUTTONDOWN, (Grid_Line_Pixel_X(7) + Grid_Line_Pixel_X(8)) / 2, y_mid);
    ASSERT_EQ(s->ngridx, 12);
    // A file that cannot be written: the window stays with the edits.
    Script_File_Dialog_Answers({folder + "missing/sub/edited.dat"});
    Send_Message(window, MSG_COMMAND, 6101, 0);
    ASSERT_NE(Grid_Design_Window_Handle(), nullptr);
    EXPECT_EQ(s->data_loaded, 1);
    EXPECT_EQ(s->ngridx, 12);
    // Then a good one: written, the window closes, the data set is unloaded.
    const std::string out = folder + "edited.dat";
    Script_File_Dialog_Answers({out});
    Send_Message(window, MSG_COMMAND, 6101, 0);
    Drain();
    EXPECT_EQ(Grid_Design_Window_Handle(), nullptr);
    EXPECT_EQ(s->num_data, 0);
    EXPECT_EQ(s->data_loaded, 0);
    int y = 0;
    ASSERT_EQ(Read_Data_File(nullptr, &System_Info, &Inversion_Model_1, &Survey_Data_1, &y, out.c_str(), 1), 1);
    EXPECT_EQ(Survey_Data_1.ngridx, 12);
    // In file units (the reader takes the new smallest spacing as its unit).
    EXPECT_DOUBLE_EQ(Survey_Data_1.xgrid[8] * Survey_Data_1.spxx + Survey_Data_1.xmin, 7.5);
}

}  // namespace
