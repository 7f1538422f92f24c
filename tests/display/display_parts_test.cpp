// Parts of the Display Window tested on their own: the iteration model file
// temp.txt against hand-written files and the clamps of its dialogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/plot_positions.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty string, not a failure, so a missing file shows up as a mismatch in the caller's
// comparison.
std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- temp.txt

class Iteration_Model_File : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/temp_txt_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        Init_Survey_Data_Record(&s);
        Construct_Inversion_Model(&m);
        // A 3 x 3 grid of 2 m spacing, two layers, one iteration.
        std::snprintf(s.title, sizeof s.title, "Three by three");
        s.ngridx = s.ngridy = 3;
        s.grid_type = 0;
        s.spxx = 2.0;
        s.spyy = 2.0;
        s.ntime = 1;
        // Three grid lines each way leave 2 x 2 blocks per layer, and two layers make 8. The count
        // has to agree with the eight values written to the buffer file below.
        m.nmodel_blocks = 8;
        m.nlevels = 2;
        // Depths are in units of the 2 m spacing: 0.7 comes out as 1.4 and 1.4 as 2.8 in the
        // expected text.
        depth[0] = 0.0f;
        depth[1] = 0.7f;
        depth[2] = 1.4f;
        m.layer_depth = depth;
        m.results_display = new Results_Display_Data();
        m.results_display->iterations_read = 1;
        // Raw floats, the top layer first and each layer row by row. The tenfold step between the
        // layers makes a level taken from the wrong layer visible in the output.
        const float values[8] = {1, 2, 3, 4, 10, 20, 30, 40};
        FILE* f = std::fopen((folder + "rt2file_x.bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(values, 4, 8, f), 8u);
        // Closed before any test calls Write, so that the buffered bytes are in the file when it
        // is read.
        std::fclose(f);
    }
    void TearDown() override
    {
        // The fixture provides both the display record and the depth array. They are detached from
        // the model first, so that Destroy_Inversion_Model meets neither a freed pointer nor an
        // array that is a member of this fixture.
        delete m.results_display;
        m.results_display = nullptr;
        m.layer_depth = nullptr;
        Destroy_Inversion_Model(&m);
        Release_Survey_Data_Record(&s);
        std::remove((folder + "rt2file_x.bin").c_str());
        std::remove((folder + "temp.txt").c_str());
        // rmdir removes only an empty folder, hence the files go first. A test that leaves another
        // file here must remove it too.
        rmdir(folder.c_str());
    }
    int Write()
    {
        return Write_Iteration_Model_File(&s, &m, 1, 0, 1, (folder + "rt2file_x.bin").c_str(),
                                          (folder + "temp.txt").c_str(), nullptr);
    }
    Survey_Data s;
    Inversion_Model m;
    float depth[3];
    std::string folder;
};

// The rows of a level: each row line written M times, each value repeated.
std::string Level(int n, const std::vector<std::vector<const char*>>& rows, int lines, int repeat)
{
    std::string text = "Level " + std::to_string(n) + "\n";
    for (const auto& row : rows) {
        std::string line;
        for (const char* v : row)
            for (int r = 0; r < repeat; ++r)
                line += (line.empty() ? "" : ",") + std::string(v);
        for (int k = 0; k < lines; ++k)
            text += line + "\n";
    }
    return text;
}

// Two model layers give three levels, because the top layer is split at 0.6 m: levels 1 and 2 both
// carry its values and level 3 those of the bottom layer. The second half checks what four nodes
// and the other grid type change: a node count section appears, the spacing line goes, and the
// depths stay the same.
TEST_F(Iteration_Model_File, TwoAndFourNodesPerSpacing)
{
    // "%11.4e": ten characters and a blank before them.
    const std::vector<std::vector<const char*>> top = {{" 1.0000e+00", " 2.0000e+00"}, {" 3.0000e+00", " 4.0000e+00"}};
    const std::vector<std::vector<const char*>> bottom = {{" 1.0000e+01", " 2.0000e+01"},
                                                          {" 3.0000e+01", " 4.0000e+01"}};
    const std::string depths = "1\n   0.6000\n   1.4000\n   2.8000\n";

    m.nenodes = 2;
    ASSERT_EQ(Write(), 0);
    const std::string two = "Three by three\n3,3\n2.000,2.000\nArbitrary resistivity values format used\n3\n" +
                            Level(1, top, 2, 2) + Level(2, top, 2, 2) + Level(3, bottom, 2, 2) + depths;
    EXPECT_EQ(Text_Of(folder + "temp.txt"), two);

    m.nenodes = 4;
    s.grid_type = 1;   // no spacing line
    ASSERT_EQ(Write(), 0);
    const std::string four = "Three by three\n3,3\nArbitrary resistivity values format used\n3\n"
                             "Number of nodes in x and y direction\n4,4\n" +
                             Level(1, top, 4, 4) + Level(2, top, 4, 4) + Level(3, bottom, 4, 4) + depths;
    EXPECT_EQ(Text_Of(folder + "temp.txt"), four);
}

TEST_F(Iteration_Model_File, AShortBufferFileWritesNothing)
{
    // Two iterations of 8 floats need 64 bytes, and SetUp wrote 32.
    m.results_display->iterations_read = 2;   // the file holds one
    std::remove((folder + "temp.txt").c_str());
    Write_Iteration_Model_File(&s, &m, 1, 0, 2, (folder + "rt2file_x.bin").c_str(), (folder + "temp.txt").c_str(),
                               nullptr);
    EXPECT_FALSE(std::ifstream(folder + "temp.txt").good());
    // The partly written file must not stay behind under its working name either.
    EXPECT_FALSE(std::ifstream(folder + "temp.txt.part").good());
    // A fatal check, since back() on an empty list is undefined.
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "Error in reading temporary file\nwith model resistivity values.");
}

// ---- Dialog clamps

class Display_Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Set_Quiet_Boxes(true);
        Clear_Dialog_Scripts();
        // The tests write to the program's global record, so it is copied here and put back in
        // TearDown. The copy's line_tables is cleared, which leaves the global one null after each
        // test.
        saved = Display_Window_Data;
        saved.line_tables = nullptr;
    }
    void TearDown() override
    {
        Clear_Dialog_Scripts();
        Display_Window_Data = saved;
    }
    void Type_And_OK(const char* name, Window_Proc proc, int id, const char* text)
    {
        // The script is registered before the dialog opens because it plays the user's part while
        // Dialog_Box runs. Callers check the stored value as soon as this returns.
        Script_Dialog(name, [=](Window_Handle d) {
            Type_Dlg_Item_Text(d, id, text);
            Press_Dlg_Button(d, ID_OK);
        });
        Dialog_Box(name, nullptr, proc);
    }
    Display_Window_Record saved;
};

// The record keeps the reciprocal of the typed number, held to 0.2 to 5: "2" gives 0.5, "10" gives
// 0.1 and is raised to 0.2, "0.15" gives 6.67 and is cut to 5. Zero or text leaves the earlier
// value, which is itself held to the range, so 7 becomes 5.
TEST_F(Display_Dialogs, VerticalScaleHeldWithinItsRange)
{
    Display_Window_Record& dw = Display_Window_Data;
    const struct {
        float before;
        const char* typed;
        float stored;
    } cases[] = {{1.0f, "2", 0.5f}, {1.0f, "10", 0.2f}, {1.0f, "0.15", 5.0f},
                 {0.5f, "0", 0.5f}, {0.5f, "tall", 0.5f}, {7.0f, "0", 5.0f}};
    for (const auto& c : cases) {
        dw.vh_scale = c.before;
        Type_And_OK("VtsfDiaBox", VtsfDiaProc, 1052, c.typed);
        EXPECT_FLOAT_EQ(dw.vh_scale, c.stored) << c.typed;
    }
}

TEST_F(Display_Dialogs, ScaleAndSectionsPerRow)
{
    Display_Window_Record& dw = Display_Window_Data;
    dw.sections_per_row = 4;
    dw.user_scale = 0;
    // 0.2 lies below the smallest scale and is raised to 0.5.
    Type_And_OK("ScalexDiaBox", ScalexDiaProc, 2021, "0.2");
    EXPECT_FLOAT_EQ(dw.pixels_per_spacing, 0.5f);
    EXPECT_EQ(dw.user_scale, 1);   // the same sections per row: the typed scale is kept
    const struct {
        const char* typed;
        int stored;
    } rows[] = {{"9", 6}, {"0", 1}, {"many", 1}, {"3", 3}};
    // The record is not reset between rows, so "many" starts from the 1 that "0" left.
    for (const auto& r : rows) {
        Type_And_OK("ScalexDiaBox", ScalexDiaProc, 2022, r.typed);
        EXPECT_EQ(dw.sections_per_row, r.stored) << r.typed;
    }
    // Cancel puts back the scale and the kept mark.
    dw.pixels_per_spacing = 3.0f;
    dw.user_scale = 0;
    // Both the scale and the button 1173 are changed before Cancel, so that either one surviving
    // would be noticed.
    Script_Dialog("ScalexDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2021, "9");
        Press_Dlg_Button(d, 1173);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    dw.show_blocks = 0;
    Dialog_Box("ScalexDiaBox", nullptr, ScalexDiaProc);
    EXPECT_FLOAT_EQ(dw.pixels_per_spacing, 3.0f);
    EXPECT_EQ(dw.show_blocks, 0);
}

TEST_F(Display_Dialogs, IterationAndSectionsTyped)
{
    Display_Window_Record& dw = Display_Window_Data;
    Iteration_Dialog.iterations = 5;
    Export_Settings.selected_iteration = 3;
    const struct {
        const char* typed;
        int stored;
    } cases[] = {{"9", 5}, {"0", 1}, {"-4", 1}, {"four", 3}, {"4", 4}};
    for (const auto& c : cases) {
        // Set again for every case: "four" is no number and must keep this 3, whereas "0" and "-4"
        // are numbers and go to the lower limit 1. "9" is cut to the 5 iterations set above.
        Export_Settings.selected_iteration = 3;
        Type_And_OK("DisplayIterBox", DisplayIterProc, 731, c.typed);
        EXPECT_EQ(Export_Settings.selected_iteration, c.stored) << c.typed;
        EXPECT_EQ(dw.dialog_result, 1);
        EXPECT_EQ(Inversion_Model_2.display_confirmed, 1);
    }
    Type_And_OK("DisplayIterBox", DisplayIterProc, 733, "0");
    EXPECT_EQ(dw.num_sections, 1);
    // Cancel: the direction as it was, the options not confirmed.
    dw.vertical_direction = 0;
    Script_Dialog("DisplayIterBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 737);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Dialog_Box("DisplayIterBox", nullptr, DisplayIterProc);
    EXPECT_EQ(dw.vertical_direction, 0);
    // The OK runs above left 1 in both dialog_result and display_confirmed, so the values here can
    // only come from the cancelled dialog.
    EXPECT_EQ(dw.dialog_result, 2);
    EXPECT_EQ(Inversion_Model_2.display_confirmed, 0);
}

}  // namespace
