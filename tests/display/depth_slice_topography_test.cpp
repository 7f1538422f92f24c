// Depth slices of a model with topography: the depth-slice volume written
// once by the model export and cut at the chosen elevation, the points above
// the ground left out of the list.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/depth_slice_commands.h"
#include "export/export_fixture.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "plot/depth_slice.h"
#include "shell/graphics_settings.h"
#include "shell/survey_data.h"

namespace {

const std::string start_folder = std::filesystem::current_path().string();

class Topography_Slice : public Export_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Export_Test::SetUp();
        if (!App_Strings[3])
            Init_Program_Strings();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
        Init_Graphics_Objects(&gs);
        dc = Create_Image_Context(900, 600);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::current_path(start_folder, ignored);
        Clear_Dialog_Scripts();
        Delete_Image_Context(dc);
        Release_Graphics_Objects(&gs);
        Export_Test::TearDown();
    }
    static std::vector<std::string> Lines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Names the depth-slice volume and the slice file in the test folder and
    // fills the request for the loaded results of one iteration with
    // topography.
    void Prepare_Slice()
    {
        std::snprintf(settings.blksfile_name, sizeof settings.blksfile_name, "%s", Path("blksfile").c_str());
        std::snprintf(settings.slicefile_name, sizeof settings.slicefile_name, "%s", Path("slicefile").c_str());
        rq.results_loaded = 1;
        rq.iterations_read = 1;
        rq.topography = 1;
        rq.scale = &scale;
        rq.results_file = "";
    }
    Graphics_Settings_Record gs;
    Draw_Context* dc = nullptr;
    Depth_Slice_Request rq;
    float scale = 0;
};

TEST_F(Topography_Slice, VolumeIsWrittenOnceAndCutAtTheChosenElevation)
{
    Make_Results(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat", {0.0f, 0.5f, 1.1f, 1.8f},
                 1, [](int64_t, int64_t) { return 50.0f; });
    Survey_Data* s = show_survey.get();
    ASSERT_EQ(s->topo_type, 1);
    Prepare_Slice();
    // An elevation between the lowest and the highest ground: some points
    // of the level lie above the ground.
    Script_Dialog("DepthSliceDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2232, "11.5");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &settings, s, show_model.get(), dc, nullptr), 0);
    Save_Image_File(dc, (start_folder + "/depth_slice_topography.png").c_str(), IMAGE_PNG);
    EXPECT_EQ(settings.slice_files_written, 1);
    EXPECT_EQ(std::string(settings.current_slice_file), Path("blksfile.bin"));
    EXPECT_FALSE(File_Exists(Path("blksfile")));
    EXPECT_FLOAT_EQ(settings.slice_elevation, 11.5f);
    EXPECT_GT(settings.model_elev_max, 12.0f);
    EXPECT_LT(settings.model_elev_min, 10.0f);
    const std::vector<std::string> lines = Lines(settings.slicefile_name);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[5], "/        X             Y        Elevation  Resistivity");
    // The volume's level 11.5 m: the grid is 11 x 6 m at 0.1 units of 1 m.
    const int listed = static_cast<int>(lines.size()) - 6;
    EXPECT_GT(listed, 0);
    EXPECT_LT(listed, 110 * 60);
    for (size_t i = 6; i < lines.size(); ++i) {
        const std::vector<double> v = Numbers_Of(lines[i]);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[2], 11.5, 1e-4);
        EXPECT_NEAR(v[3], 50.0, 1e-3);
    }

    // The volume is reused: a second slice does not export again.
    std::remove(Path("blksfile.bin").c_str());
    Script_Dialog("DepthSliceDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    EXPECT_NE(Show_Depth_Slice(&rq, &gs, &si, &settings, s, show_model.get(), dc, nullptr), 0);
}

}  // namespace

namespace {

// A model of two values, 10 ohm.m in every seventh cell and 100 ohm.m in the
// others, cut at 10.2 m: each point of the slice shows the value of a cell
// (no rings of values between them round each cell's centre), and both appear.
TEST_F(Topography_Slice, EveryPointShowsTheValueOfACell)
{
    Make_Results(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat", {0.0f, 0.5f, 1.1f, 1.8f},
                 1, [](int64_t c, int64_t) { return c % 7 == 3 ? 10.0f : 100.0f; });
    Survey_Data* s = show_survey.get();
    Prepare_Slice();
    Script_Dialog("DepthSliceDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2232, "10.2");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &settings, s, show_model.get(), dc, nullptr), 0);
    Save_Image_File(dc, (start_folder + "/depth_slice_topography_cells.png").c_str(), IMAGE_PNG);
    const std::vector<std::string> lines = Lines(settings.slicefile_name);
    ASSERT_GT(lines.size(), 6u);
    int low = 0, high = 0;
    for (size_t i = 6; i < lines.size(); ++i) {
        const std::vector<double> v = Numbers_Of(lines[i]);
        ASSERT_EQ(v.size(), 4u);
        const bool is_low = std::fabs(v[3] - 10.0) < 1e-3, is_high = std::fabs(v[3] - 100.0) < 1e-2;
        EXPECT_TRUE(is_low || is_high) << lines[i];
        low += is_low;
        high += is_high;
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, low);
}

}  // namespace
