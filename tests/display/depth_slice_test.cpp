// Depth slices of a flat model: the slice of a block in a half-space read
// from the display buffer file, its colours at the block's plan position,
// the XYZ list, the level limits of the dialog, Cancel keeping the proposed
// depth, and the save command that replaces the user's file only by a whole copy.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/depth_slice_commands.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "plot/depth_slice.h"
#include "results/results_fixture.h"
#include "shell/colour_table.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"
#include "shell/system_info.h"

namespace {

// The save dialog moves the current folder; pictures go to the folder the tests started in.
const std::string start_folder = std::filesystem::current_path().string();
std::string Picture(const char* name) { return start_folder + "/" + name; }

class Depth_Slice : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Results_Test::SetUp();
        if (!App_Strings[3])
            Init_Program_Strings();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
        Init_Graphics_Objects(&gs);
        dc = Create_Image_Context(900, 600);
        ASSERT_NE(dc, nullptr);
        // Three layers (0-0.5, 0.5-1.1, 1.1-1.8) of 19 x 2 blocks over a 20 x 3 grid.
        Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
        m = run_model.get();
        const int64_t n = m->nmodel_blocks;
        // Two iterations: all 1, then 100 with 10 ohm.m in the second layer at x 4 to 6.
        std::vector<float> values(static_cast<size_t>(2 * n), 1.0f);
        const int64_t per_layer = static_cast<int64_t>(m->layer_blocks_x[0]) * m->layer_blocks_y[0];
        for (int64_t b = 0; b < n; ++b) {
            float x = 0;
            for (int k = 0; k < 8; ++k)
                x += m->block_corner_x[8 * b + k] / 8;
            values[n + b] = b / per_layer == 1 && x > 4 && x < 6 ? 10.0f : 100.0f;
        }
        model_file = Path("rt2file_x.bin");
        FILE* f = std::fopen(model_file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(values.data(), 4, values.size(), f), values.size());
        std::fclose(f);
        std::snprintf(es.slicefile_name, sizeof es.slicefile_name, "%s", Path("slicefile").c_str());
        rq.results_loaded = 1;
        rq.iterations_read = 2;
        rq.model_file = model_file.c_str();
        rq.results_file = "";
        rq.scale = &scale;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::current_path(start_folder, ignored);
        Clear_Dialog_Scripts();
        Delete_Image_Context(dc);
        Release_Graphics_Objects(&gs);
        Results_Test::TearDown();
    }
    static void Type_Level(const char* text)
    {
        std::string t = text;
        Script_Dialog("LayerSliceDiaBox", [t](Window_Handle d) {
            Type_Dlg_Item_Text(d, 2232, t.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
    }
    static void Choose_Contours()
    {
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    }
    std::vector<std::string> Lines(const std::string& path) const
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Band(Colour c) const
    {
        for (int b = 0; b <= 31; ++b)
            if (c == gs.colours[b])
                return b;
        return -1;
    }
    Graphics_Settings_Record gs;
    Export_Settings_Record es;
    Depth_Slice_Request rq;
    Inversion_Model* m = nullptr;
    Draw_Context* dc = nullptr;
    std::string model_file;
    float scale = 0;
};

TEST_F(Depth_Slice, BlockAppearsAtItsPlanPositionAndInTheList)
{
    Type_Level("0.8");
    Choose_Contours();
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    Save_Image_File(dc, Picture("depth_slice.png").c_str(), IMAGE_PNG);
    EXPECT_FLOAT_EQ(es.slice_elevation, 0.8f);
    EXPECT_FLOAT_EQ(es.model_elev_max, 1.8f);
    ASSERT_GT(scale, 0.0f);

    // The panel: left edge after 7 characters of label room (in the display
    // font), flipped (y up).
    Select_Object(dc, gs.colour_brushes[ARIAL_FONT]);
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int cw = tm.ave_char_width, ch = tm.height;
    const int K = 7 * cw + cw / 2, J = 2 * ch + ch / 2;
    const int height = static_cast<int>(2.0f * scale);
    auto at = [&](float x, float y) {
        return Get_Pixel(dc, K + Round_To_Int(x * scale), J + height - Round_To_Int(y * scale));
    };
    const int block = Band(at(5.0f, 1.0f)), around = Band(at(12.0f, 1.0f));
    ASSERT_GE(block, 0);
    ASSERT_GE(around, 0);
    EXPECT_LT(block, around);
    // Its edges within a pixel of x = 4 and 6.
    EXPECT_EQ(Band(at(4.0f + 1.5f / scale, 1.0f)), block);
    EXPECT_EQ(Band(at(4.0f - 1.5f / scale, 1.0f)), around);
    EXPECT_EQ(Band(at(6.0f - 1.5f / scale, 0.5f)), block);
    EXPECT_EQ(Band(at(6.0f + 1.5f / scale, 0.5f)), around);

    // The list: header, then one line of 4 numbers per block of the layer.
    const std::vector<std::string> lines = Lines(es.slicefile_name);
    ASSERT_EQ(lines.size(), 6u + 38u);
    EXPECT_EQ(lines[0], "/Name of survey line is Wenner line, normal grid");
    EXPECT_EQ(lines[1], "/Number of cells is 38");
    EXPECT_EQ(lines[2], "/Results for iteration 2");
    EXPECT_EQ(lines[5], "/        X             Y         Depth     Resistivity");
    int low = 0;
    for (size_t i = 6; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double v[5];
        int k = 0;
        while (k < 5 && in >> v[k])
            ++k;
        ASSERT_EQ(k, 4) << lines[i];
        EXPECT_DOUBLE_EQ(v[2], 0.8);
        const bool inside = v[0] > 4 && v[0] < 6;
        EXPECT_EQ(v[3], inside ? 10.0 : 100.0) << lines[i];
        low += inside;
    }
    EXPECT_EQ(low, 4);   // two columns of two rows
}

// After a display that left the fixed font selected the slice is drawn in
// the display font, and no two of its labels (16 colour-bar values of four
// characters, the axes, title and legend) share a pixel, measured in the
// font each was drawn in.
TEST_F(Depth_Slice, LabelsInTheDisplayFontDoNotOverlap)
{
    Select_Object(dc, gs.colour_brushes[SYSTEM_FIXED_FONT]);
    Type_Level("0.8");
    Choose_Contours();
    Record_Texts(true);
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    struct Box {
        int left, top, right, bottom;
        std::string text;
    };
    std::vector<Box> boxes;
    int bar_labels = 0;
    for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
        const Recorded_Text* r = Recorded_Text_At(i);
        if (std::strncmp(r->text, "Reading", 7) == 0)
            continue;   // the progress line, written over later
        EXPECT_EQ(r->font, gs.colour_brushes[ARIAL_FONT]) << r->text;
        Draw_Object* before = Select_Object(dc, const_cast<Draw_Object*>(r->font));
        Text_Size size;
        Get_Text_Extent(dc, r->text, static_cast<int>(std::strlen(r->text)), &size);
        Select_Object(dc, before);
        boxes.push_back(Box{r->x, r->y, r->x + size.width, r->y + size.height, r->text});
        const double v = std::atof(r->text);
        bar_labels += v > 10 && v < 100 && std::strlen(r->text) == 4;
    }
    Record_Texts(false);
    Save_Image_File(dc, Picture("depth_slice_labels.png").c_str(), IMAGE_PNG);
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            const Box &p = boxes[a], &q = boxes[b];
            EXPECT_FALSE(p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom)
                << "\"" << p.text << "\" and \"" << q.text << "\"";
        }
    EXPECT_GE(bar_labels, 4);   // labels are dropped, not all of them
}

TEST_F(Depth_Slice, LevelsAreLimitedAndCancelKeepsTheProposedDepth)
{
    // Below the model: the third layer, all 100.
    Type_Level("7");
    Choose_Contours();
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    EXPECT_NEAR(es.slice_elevation, 1.8f - 0.00001f, 1e-6f);
    std::vector<std::string> lines = Lines(es.slicefile_name);
    ASSERT_EQ(lines.size(), 44u);
    for (size_t i = 6; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("100.0000"), std::string::npos) << lines[i];

    // Cancel: the slice at half the model depth (0.9 m, the second layer) is still drawn.
    Script_Dialog("LayerSliceDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    Choose_Contours();
    Fill_Image(dc, Rgb(255, 255, 255));
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    EXPECT_FLOAT_EQ(es.slice_elevation, 0.9f);
    lines = Lines(es.slicefile_name);
    ASSERT_EQ(lines.size(), 44u);
    int low = 0;
    for (size_t i = 6; i < lines.size(); ++i)
        low += lines[i].find(" 10.0000") != std::string::npos;
    EXPECT_EQ(low, 4);
}

TEST_F(Depth_Slice, WithoutResultsTheCommandSaysSoAndDrawsNothing)
{
    rq.results_loaded = 0;
    Start_Box_Recording();
    Fill_Image(dc, Rgb(1, 2, 3));
    EXPECT_NE(Save_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You must first read a file\nwith the inversion results!");
    EXPECT_EQ(Get_Pixel(dc, 100, 100), Rgb(1, 2, 3));
}

TEST_F(Depth_Slice, SavedListReplacesTheChosenFileOnlyWhenWhole)
{
    const std::string target = Path("chosen.xyz");
    {
        std::ofstream out(target);
        out << "the user's file\n";
    }
    // Yes to the question, the chosen name in the Save dialog.
    Start_Box_Recording();
    Type_Level("0.8");
    Choose_Contours();
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({target});
    rq.results_file = "/data/site.inv";
    ASSERT_EQ(Save_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    rq.results_file = "";
    EXPECT_EQ(Lines(target), Lines(es.slicefile_name));
    // The dialog offers the slice its own name, not the model's XYZ export
    // ("site.xyz"), with the XYZ filter.
    EXPECT_EQ(Last_File_Dialog().initial_name, "/data/site_slice.xyz");
    EXPECT_STREQ(File_Dialog_Filters[Last_File_Dialog().filter_index].pattern, "*.xyz");
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Model values saved in file\n" + target + ".");

    // A name that cannot be written (its folder is missing) is reported, not told as saved.
    const std::string nowhere = Path("missing-folder/chosen.xyz");
    Start_Box_Recording();
    Type_Level("0.8");
    Choose_Contours();
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({nowhere});
    EXPECT_NE(Save_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "The model values could not be saved in file\n" + nowhere + ".");

    // A copy that cannot be made (the list is gone) keeps the user's file.
    {
        std::ofstream out(target);
        out << "the user's file\n";
    }
    std::remove(es.slicefile_name);
    EXPECT_NE(Copy_Replacing(es.slicefile_name, target.c_str()), 0);
    ASSERT_EQ(Lines(target).size(), 1u);
    EXPECT_EQ(Lines(target)[0], "the user's file");
}

TEST_F(Depth_Slice, WithIPValuesTheListHasFiveColumns)
{
    // The IP values of both iterations follow the resistivity blocks: 5 in
    // the block of iteration 2, 1 elsewhere.
    const int64_t n = m->nmodel_blocks;
    std::vector<float> values(static_cast<size_t>(4 * n), 1.0f);
    {
        FILE* f = std::fopen(model_file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(values.data(), 4, static_cast<size_t>(2 * n), f), static_cast<size_t>(2 * n));
        std::fclose(f);
    }
    for (int64_t b = 0; b < n; ++b)
        values[3 * n + b] = values[n + b] == 10.0f ? 5.0f : 1.0f;
    FILE* f = std::fopen(model_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(values.data(), 4, values.size(), f), values.size());
    std::fclose(f);
    run_survey->ip_type = 1;
    std::snprintf(run_survey->ip_unit_text, sizeof run_survey->ip_unit_text, "mV/V");
    Type_Level("0.8");
    Choose_Contours();
    Choose_Contours();
    ASSERT_EQ(Show_Depth_Slice(&rq, &gs, &si, &es, run_survey.get(), m, dc, nullptr), 0);
    Save_Image_File(dc, Picture("depth_slice_ip.png").c_str(), IMAGE_PNG);
    const std::vector<std::string> lines = Lines(es.slicefile_name);
    ASSERT_EQ(lines.size(), 44u);
    EXPECT_EQ(lines[5], "/        X             Y        Depth     Resistivity      I.P");
    for (size_t i = 6; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double v[6];
        int k = 0;
        while (k < 6 && in >> v[k])
            ++k;
        ASSERT_EQ(k, 5) << lines[i];
        EXPECT_EQ(v[4], v[3] == 10.0 ? 5.0 : 1.0) << lines[i];
    }
}

}  // namespace

// Black and white: the panel is flood-filled from its centre before the
// cells, so a cell left out by the display limit keeps the fill colour; the
// fill colour found is remembered, and the labels use the monochrome mode.
TEST_F(Depth_Slice, BlackAndWhitePanelIsPreFilledAndCellsAboveTheLimitKeepTheFill)
{
    Apply_Colour_Scheme(&gs, 2);
    Fill_Image(dc, Rgb(255, 255, 255));
    Slice_Cell cells[2];
    for (int c = 0; c < 2; ++c) {
        const float x0 = 2.0f * c;
        const float xs[4] = {x0, x0, x0 + 2, x0 + 2}, ys[4] = {0, 2, 2, 0};
        for (int k = 0; k < 4; ++k) {
            cells[c].x[k] = xs[k];
            cells[c].y[k] = ys[k];
        }
    }
    cells[0].value = 5;      // drawn
    cells[1].value = 500;    // above the limit: left out
    const float contours[3] = {1, 10, 100};
    const double gx[3] = {0, 2, 4}, gy[2] = {0, 2};
    Depth_Slice_Panel p;
    p.cells = cells;
    p.count = 2;
    p.xmin = 0;
    p.xmax = 4;
    p.ymin = 0;
    p.ymax = 2;
    p.scale = 40;
    p.left = 100;
    p.top = 60;
    p.contours = contours;
    p.contour_count = 3;
    p.limit = 200;
    p.grid_x = gx;
    p.ngridx = 3;
    p.grid_y = gy;
    p.ngridy = 2;
    gs.section_label_mode = 1;
    EXPECT_EQ(Draw_Depth_Slice(&gs, &p, dc), 80);
    Save_Image_File(dc, Picture("depth_slice_bw.png").c_str(), IMAGE_PNG);
    EXPECT_EQ(gs.section_label_mode, 2);
    EXPECT_EQ(gs.probe_colour, gs.colours[21]);
    EXPECT_NE(gs.probe_colour, Rgb(255, 255, 255));
    // The left-out cell (x 2 to 4) carries the pre-fill; the drawn one its band.
    EXPECT_EQ(Get_Pixel(dc, 100 + 120, 60 + 40), gs.colours[21]);
    EXPECT_EQ(Get_Pixel(dc, 100 + 40, 60 + 40), gs.colours[1]);
    // Outside the frame nothing was filled.
    EXPECT_EQ(Get_Pixel(dc, 100 + 200, 60 + 40), Rgb(255, 255, 255));
}
