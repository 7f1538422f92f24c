// The section display driver on a data set read from a fixture: a page of
// panels drawn from handed values, the contour choice when the values are
// not kept, and the choice of the first section.
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

#include <unistd.h>

#include "platform/dialog.h"
#include "display/display_commands.h"
#include "display/display_window.h"
#include "platform/draw.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "plot/contour_fill.h"
#include "plot/contour_values.h"
#include "plot/section_display.h"
#include "results/results_fixture.h"
#include "shell/graphics_settings.h"
#include "shell/numeric.h"

namespace {

class Section_Display : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Clear_Dialog_Scripts();
        Init_Graphics_Objects(&gs);
        dc = Create_Image_Context(900, 640);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override
    {
        Record_Texts(false);
        Delete_Image_Context(dc);
        Release_Graphics_Objects(&gs);
        Clear_Dialog_Scripts();
        Results_Test::TearDown();
    }
    std::set<Colour> Band_Colours_Drawn(int n) const
    {
        std::set<Colour> found;
        for (int y = 0; y < Image_Height(dc); ++y)
            for (int x = 0; x < Image_Width(dc); ++x) {
                const Colour c = Get_Pixel(dc, x, y);
                for (int b = 0; b <= n; ++b)
                    if (c == gs.colours[b] && c != Rgb(255, 255, 255))
                        found.insert(c);
            }
        return found;
    }
    // A request to draw the handed cell values with the contours (kept as
    // handed when keep is 1, else chosen in the dialogs) at the scale.
    static Model_Sections_Request Handed_Values(const std::vector<float>& values, float* contours, int keep,
                                                float* scale, const char* title)
    {
        Model_Sections_Request rq;
        rq.direct_values = 1;
        rq.cell_values = values.data();
        rq.keep_contours = keep;
        rq.contours = contours;
        rq.scale = scale;
        rq.title = title;
        return rq;
    }
    Graphics_Settings_Record gs;
    Display_Window_Record dw;
    Draw_Context* dc = nullptr;
};

TEST_F(Section_Display, PageOfLayersFromHandedValues)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Start_Box_Recording();   // the boxes of the display from here on
    Inversion_Model* m = run_model.get();
    ASSERT_GT(m->nmodel_blocks, 0);
    std::vector<float> values(m->nmodel_blocks);
    for (int64_t c = 0; c < m->nmodel_blocks; ++c)
        values[c] = 10.0f + 5.0f * static_cast<float>(c % 7) + 20.0f * static_cast<float>(c / (m->nmodel_blocks / 3 + 1));
    float contours[32];
    float maximum = 0;
    const float minimum = Data_Range(m->nmodel_blocks, values.data(), &maximum);
    Set_Contour_Values(&gs, 16, contours, 2, maximum, minimum, nullptr);
    float scale = 50;
    Model_Sections_Request rq = Handed_Values(values, contours, 1, &scale, "Test page");
    rq.misfit = 0.0325f;
    rq.iteration = 2;
    rq.max_sections = 6;
    rq.sections_per_row = 3;
    si.Busy_Flag = 0;
    Record_Texts(true);
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr), 0);
    EXPECT_EQ(si.Busy_Flag, 0);
    // The page's title, the misfit title that ends the spacing line under the
    // last panel, and a caption over each layer with its depth range (1 m
    // spacing, layers from 0 to 0.5, 1.1 and 1.8).
    const Recorded_Text* title = Find_Recorded_Text("Test page");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 2);
    const Recorded_Text* spacing = Find_Recorded_Text("Iteration 2 - RMS Error 3.25%", true);
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(std::string(spacing->text).rfind("X Unit Electrode Spacing 1.000m.", 0), 0u) << spacing->text;
    EXPECT_EQ(std::string(spacing->text).substr(std::strlen(spacing->text) - 29), "Iteration 2 - RMS Error 3.25%");
    const char* captions[3] = {"Layer 1, Depth: 0.00-0.50 m.", "Layer 2, Depth: 0.50-1.10 m.",
                               "Layer 3, Depth: 1.10-1.80 m."};
    int previous_x = -1;
    for (const char* c : captions) {
        const Recorded_Text* t = Find_Recorded_Text(c);
        ASSERT_NE(t, nullptr) << c;
        EXPECT_GT(t->x, previous_x) << c;   // the panels of one row, left to right
        EXPECT_GT(t->y, title->y) << c;
        previous_x = t->x;
    }
    Record_Texts(false);
    EXPECT_GT(scale, 0.5f);
    // Several bands of the values appear on the page; nothing was asked.
    EXPECT_GE(Band_Colours_Drawn(16).size(), 3u);
    EXPECT_TRUE(Recorded_Boxes().empty());
    // The title row is written.
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 900; ++x)
            dark += Get_Pixel(dc, x, y) == Rgb(0, 0, 0);
    EXPECT_GT(dark, 0);
    if (const char* keep = std::getenv("SECTION_DISPLAY_IMAGE"))
        Save_Image_File(dc, (std::string(keep) + "_layers.png").c_str(), IMAGE_PNG);

    // Vertical X-Z sections of the same values.
    Fill_Image(dc, Rgb(255, 255, 255));
    rq.vertical_sections = 1;
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr), 0);
    if (const char* keep = std::getenv("SECTION_DISPLAY_IMAGE"))
        Save_Image_File(dc, (std::string(keep) + "_sections.png").c_str(), IMAGE_PNG);
    EXPECT_GE(Band_Colours_Drawn(16).size(), 3u);
}

TEST_F(Section_Display, NewContoursAreChosenAndACancelDrawsNothing)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    std::vector<float> values(m->nmodel_blocks, 40.0f);
    values[0] = 400.0f;
    float contours[32];
    float scale = 50;
    Model_Sections_Request rq = Handed_Values(values, contours, 0, &scale, "");
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr);
    EXPECT_TRUE(Band_Colours_Drawn(16).empty());
    EXPECT_FLOAT_EQ(gs.contour_min, 40.0f);
    EXPECT_FLOAT_EQ(gs.contour_max, 400.0f);
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr);
    EXPECT_NEAR(contours[0], 40.0 * std::pow(10.0, 0.5 / 17), 1e-3);
    EXPECT_FALSE(Band_Colours_Drawn(16).empty());
}

TEST_F(Section_Display, ValuesReadBackFromTheDisplayBufferFiles)
{
    // A results file written and read back: the page of iteration 2 is read
    // from rt2file_x.bin; a file cut short draws nothing after its message.
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    const int64_t cells = run_model->nmodel_blocks, n = run_survey->num_data;
    for (int it = 0; it <= 2; ++it) {
        std::vector<float> model(cells + 1), calc(n + 1);
        for (int64_t c = 0; c < cells; ++c)
            model[c] = 10.0f + 3.0f * static_cast<float>(c) + 5.0f * it;
        for (int64_t k = 0; k < n; ++k)
            calc[k] = 50.0f;
        Results_Step step;
        step.iteration = it;
        step.rms = 0.05f;
        step.model = model.data();
        step.calculated = calc.data();
        float misfit = 0;
        ASSERT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, Path("run.inv").c_str(), &misfit), 0);
    }
    ASSERT_EQ(Read_Results(Path("run.inv")), 1);
    Start_Box_Recording();
    float contours[32];
    Set_Contour_Values(&gs, 16, contours, 1, 10.0f + 3.0f * cells + 10.0f, 10.0f, nullptr);
    float scale = 50;
    Model_Sections_Request rq;
    rq.keep_contours = 1;
    rq.contours = contours;
    rq.scale = &scale;
    rq.model_file = si.Rt2file_X_Path;
    rq.data_file = si.Rm2file_X_Path;
    rq.model_count = 2;
    rq.iterations_read = 2;
    rq.iteration = 2;
    rq.title = "Read back";
    Display_Model_Sections(&rq, &gs, &dw, &si, show_survey.get(), show_model.get(), dc, nullptr);
    EXPECT_GE(Band_Colours_Drawn(16).size(), 4u);
    EXPECT_TRUE(Recorded_Boxes().empty());

    Fill_Image(dc, Rgb(255, 255, 255));
    ASSERT_EQ(truncate(si.Rt2file_X_Path, 8), 0);
    Display_Model_Sections(&rq, &gs, &dw, &si, show_survey.get(), show_model.get(), dc, nullptr);
    EXPECT_TRUE(Band_Colours_Drawn(16).empty());
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text, "Error in reading temporary file\nwith model resistivity values.");
    EXPECT_EQ(si.Busy_Flag, 0);
}

TEST_F(Section_Display, FirstSectionIsAskedForAndLimited)
{
    if (!App_Strings[3])
        Init_Program_Strings();
    const struct {
        const char* typed;
        int first;
    } cases[] = {{"50", 34}, {"0", 0}, {"", 0}, {"12", 11}, {"abc", 0}};
    for (const auto& c : cases) {
        Script_Dialog("PlaneNoBox", [c](Window_Handle d) {
            char text[64];
            Get_Dlg_Item_Text(d, 740, text, sizeof text);
            EXPECT_STREQ(text, "Your model has 40 sections");
            Get_Dlg_Item_Text(d, 741, text, sizeof text);
            EXPECT_STREQ(text, "Number of sections you can display is 6.");
            Type_Dlg_Item_Text(d, 742, c.typed);
            Press_Dlg_Button(d, ID_OK);
        });
        EXPECT_EQ(Choose_Sections_To_Display(40, 6, nullptr), c.first) << c.typed;
    }
    Script_Dialog("PlaneNoBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    EXPECT_EQ(Choose_Sections_To_Display(40, 6, nullptr), 0);
}

}  // namespace

namespace {

int Pixels_Of(Draw_Context* dc, Colour c)
{
    int n = 0;
    for (int y = 0; y < Image_Height(dc); ++y)
        for (int x = 0; x < Image_Width(dc); ++x)
            n += Get_Pixel(dc, x, y) == c;
    return n;
}

}  // namespace

// Vertical sections with topography of an underwater survey whose shore
// rises above the water: the water over the low ground is painted in its own
// colour, and nothing of it when the survey has no water layer.
TEST_F(Section_Display, WaterOverTheGroundOfAnUnderwaterSurvey)
{
    Load_Run("../datafile/roundtrip/underwater.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Survey_Data* s = run_survey.get();
    ASSERT_GT(s->underwater, 0);
    ASSERT_EQ(s->water_mesh, 1);   // the shore nodes lie above the water
    Inversion_Model* m = run_model.get();
    std::vector<float> values(static_cast<size_t>(m->nmodel_blocks), 100.0f);
    float contours[32];
    for (int i = 0; i < 16; ++i)
        contours[i] = 1000.0f * static_cast<float>(i + 1);   // every cell in band 0
    gs.contour_count = 16;
    float scale = 30;
    Model_Sections_Request rq = Handed_Values(values, contours, 1, &scale, "Water");
    rq.vertical_sections = 1;
    rq.show_topography = 1;
    rq.max_sections = 1;
    rq.sections_per_row = 1;
    ASSERT_NE(gs.colours[3], gs.colours[0]);
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, s, m, dc, nullptr), 0);
    if (const char* keep = std::getenv("SECTION_DISPLAY_IMAGE"))
        Save_Image_File(dc, (std::string(keep) + "_water.png").c_str(), IMAGE_PNG);
    const int water = Pixels_Of(dc, gs.colours[3]);
    EXPECT_GT(water, 50);

    Fill_Image(dc, Rgb(255, 255, 255));
    const int type = s->underwater;
    s->underwater = 0;
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, s, m, dc, nullptr), 0);
    s->underwater = type;
    EXPECT_LT(Pixels_Of(dc, gs.colours[3]), water / 10);
}

// Horizontal sections labelled in global coordinates: five ticks per axis at
// whole unit spacings of the global frame, from the model's extent.
TEST_F(Section_Display, GlobalAxesCarryGlobalCoordinates)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Survey_Data* s = run_survey.get();
    s->global_origin_x = 500000.0f;
    s->global_origin_y = 4200000.0f;
    Inversion_Model* m = run_model.get();
    std::vector<float> values(static_cast<size_t>(m->nmodel_blocks), 100.0f);
    float contours[32];
    for (int i = 0; i < 16; ++i)
        contours[i] = 10.0f * static_cast<float>(i + 1);
    gs.contour_count = 16;
    float scale = 30;
    Model_Sections_Request rq = Handed_Values(values, contours, 1, &scale, "Global");
    rq.max_sections = 1;
    rq.sections_per_row = 1;
    dw.global_axes = 1;
    Record_Texts(true);
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, s, m, dc, nullptr), 0);
    // The model spans x 0-19 and y 0-2 unit spacings of 1 m: the end ticks are
    // the global coordinates of its edges, the middle ones halfway between.
    for (const char* label : {"500000.0", "500009.5", "500019.0", "4200000.0", "4200001.0", "4200002.0"})
        EXPECT_NE(Find_Recorded_Text(label), nullptr) << label;
    Record_Texts(false);

    // Without global axes the same page is labelled in survey coordinates.
    dw.global_axes = 0;
    Fill_Image(dc, Rgb(255, 255, 255));
    Record_Texts(true);
    EXPECT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, s, m, dc, nullptr), 0);
    EXPECT_EQ(Find_Recorded_Text("500000.0"), nullptr);
    EXPECT_EQ(Find_Recorded_Text("4200000.0"), nullptr);
    Record_Texts(false);
}

namespace {

// Contour values read from a file of fewer values than the colour scheme
// has boundaries are the ones drawn, kept and saved by "Save contour values".
TEST_F(Section_Display, ContourValuesReadFromAFileAreSavedAsRead)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    std::vector<float> values(m->nmodel_blocks);
    for (int64_t c = 0; c < m->nmodel_blocks; ++c)
        values[c] = 20.0f + 10.0f * static_cast<float>(c % 9);
    const std::string read_from = Path("five.val"), saved = Path("saved.val");
    FILE* f = std::fopen(read_from.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "5\n25\n35\n50\n70\n90\n");
    std::fclose(f);
    float scale = 50;
    Model_Sections_Request rq =
        Handed_Values(values, const_cast<float*>(Display_Section_Contours()), 0, &scale, "Read contours");
    rq.max_sections = 6;
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 195);   // a contour values file
        Press_Dlg_Button(d, ID_OK);
    });
    Script_File_Dialog_Answers({read_from});
    ASSERT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr), 0);
    EXPECT_EQ(gs.contour_count, 5);
    // The value 20 lies below 25 (band 0), 80 between 70 and 90 (band 4); no band beyond 5.
    const std::set<Colour> drawn = Band_Colours_Drawn(16);
    EXPECT_TRUE(drawn.count(gs.colours[0]));
    EXPECT_TRUE(drawn.count(gs.colours[4]));
    for (int b = 6; b <= 16; ++b)
        EXPECT_FALSE(drawn.count(gs.colours[b])) << b;
    Script_File_Dialog_Answers({saved});
    Start_Box_Recording();
    EXPECT_EQ(Save_Contour_Values(&si, &gs, nullptr), 0);
    std::ifstream in(saved);
    int count = 0;
    ASSERT_TRUE(in >> count);
    EXPECT_EQ(count, 5);
    const double expected[5] = {25, 35, 50, 70, 90};
    for (double e : expected) {
        double v = 0;
        ASSERT_TRUE(in >> v);
        EXPECT_DOUBLE_EQ(v, e);
    }
}

}  // namespace

namespace {

// Four layers a row on pages 800, 1024 and 1600 pixels wide: every text of
// the page (captions, axis names and labels, bar labels) ends inside the
// page, and the bands of the values reach the last panel of the row.
TEST_F(Section_Display, FourPanelsARowFitThePage)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    std::vector<float> values(m->nmodel_blocks);
    for (int64_t c = 0; c < m->nmodel_blocks; ++c)
        values[c] = 10.0f + 7.0f * static_cast<float>(c % 11);
    float contours[32];
    float maximum = 0;
    const float minimum = Data_Range(m->nmodel_blocks, values.data(), &maximum);
    for (const int width : {800, 1024, 1600}) {
        Draw_Context* page = Create_Image_Context(width, width * 3 / 4);
        ASSERT_NE(page, nullptr);
        Set_Contour_Values(&gs, 16, contours, 2, maximum, minimum, nullptr);
        float scale = 50;
        Model_Sections_Request rq = Handed_Values(values, contours, 1, &scale, "Four a row");
        rq.max_sections = 4;
        rq.sections_per_row = 4;
        Record_Texts(true);
        ASSERT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, page, nullptr), 0);
        Select_Object(page, gs.colour_brushes[ARIAL_FONT]);
        int captions = 0;
        for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
            const Recorded_Text* r = Recorded_Text_At(i);
            Text_Size size;
            Get_Text_Extent(page, r->text, static_cast<int>(std::strlen(r->text)), &size);
            EXPECT_LE(r->x + size.width, width) << width << ": \"" << r->text << "\"";
            EXPECT_GE(r->x, 0) << width << ": \"" << r->text << "\"";
            captions += std::strstr(r->text, "Depth: ") != nullptr;
        }
        Record_Texts(false);
        EXPECT_EQ(captions, 3) << width;   // the three layers of the model
        if (const char* keep = std::getenv("SECTION_DISPLAY_IMAGE"))
            Save_Image_File(page, (std::string(keep) + "_row" + std::to_string(width) + ".png").c_str(), IMAGE_PNG);
        Delete_Image_Context(page);
    }
}

}  // namespace

namespace {

// A block of 10 ohm.m in a half-space of 100 ohm.m: the second layer's
// cells from x 4 to 6 (the whole 2 m width of the grid in y). On the page of
// layers and on the page of X-Z sections, both drawn as blocks, each row
// that cuts the block shows it from 4 to 6 spacings along the panel (its
// edges within a pixel of the scale the display reports), the half-space on
// both sides of it; on the X-Z page its rows reach from 0.5 to 1.1 m deep.
TEST_F(Section_Display, BlockInAHalfSpaceWhereTheViewsCutIt)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f});
    Inversion_Model* m = run_model.get();
    const int64_t n = m->nmodel_blocks;
    const int64_t per_layer = static_cast<int64_t>(m->layer_blocks_x[0]) * m->layer_blocks_y[0];
    std::vector<float> values(n);
    for (int64_t b = 0; b < n; ++b) {
        float x = 0;
        for (int k = 0; k < 8; ++k)
            x += m->block_corner_x[8 * b + k] / 8;
        values[b] = b / per_layer == 1 && x > 4 && x < 6 ? 10.0f : 100.0f;
    }
    float contours[32];
    Set_Contour_Values(&gs, 16, contours, 2, 100.0f, 10.0f, nullptr);
    const Colour block = gs.colours[Contour_Band(10.0f, 16, contours)];
    const Colour around = gs.colours[Contour_Band(100.0f, 16, contours)];
    ASSERT_NE(block, around);
    for (const int vertical : {0, 1}) {
        Fill_Image(dc, Rgb(255, 255, 255));
        float scale = 50;
        Model_Sections_Request rq = Handed_Values(values, contours, 1, &scale, "Block");
        rq.max_sections = 6;
        rq.sections_per_row = vertical ? 1 : 3;
        rq.vertical_sections = vertical;
        rq.show_blocks = 1;
        ASSERT_EQ(Display_Model_Sections(&rq, &gs, &dw, &si, run_survey.get(), m, dc, nullptr), 0);
        if (const char* keep = std::getenv("SECTION_DISPLAY_IMAGE"))
            Save_Image_File(dc, (std::string(keep) + "_block" + std::to_string(vertical) + ".png").c_str(), IMAGE_PNG);
        const double s = scale;
        int rows = 0, first_row = -1, last_row = -1;
        for (int y = 0; y < Image_Height(dc); ++y) {
            // The block's run on this row and the half-space run it lies in.
            int b0 = -1, b1 = -1, a0 = -1;
            std::set<Colour> bands;
            for (int x = 0; x < Image_Width(dc); ++x) {
                const Colour c = Get_Pixel(dc, x, y);
                if (c == around && a0 < 0)
                    a0 = x;
                if (c == block) {
                    if (b0 < 0)
                        b0 = x;
                    b1 = x;
                }
                for (int k = 0; k <= 16; ++k)
                    if (c == gs.colours[k])
                        bands.insert(c);
            }
            if (b0 < 0 || bands.size() > 2)
                continue;   // no block, or the colour bar
            ++rows;
            if (first_row < 0)
                first_row = y;
            last_row = y;
            ASSERT_GE(a0, 0) << y;
            a0 = b0;   // the start of the half-space run the block lies in
            while (a0 > 0 && Get_Pixel(dc, a0 - 1, y) == around)
                --a0;
            // The half-space starts one pixel inside the panel's edge at x 0.
            EXPECT_NEAR(b0 - (a0 - 1), 4 * s, 1.0) << vertical << " row " << y;
            EXPECT_NEAR(b1 + 1 - b0, 2 * s, 1.0) << vertical << " row " << y;
            EXPECT_EQ(Get_Pixel(dc, b0 - 2, y), around) << vertical << " row " << y;
            EXPECT_EQ(Get_Pixel(dc, b1 + 2, y), around) << vertical << " row " << y;
            for (int x = b0; x <= b1; ++x)
                ASSERT_EQ(Get_Pixel(dc, x, y), block) << vertical << " row " << y << " x " << x;
        }
        if (!vertical) {
            // The layer's 2 m of y, less the pixel pulled in at each edge.
            EXPECT_NEAR(rows, 2 * s - 1, 2.0);
        } else {
            // Two sections (y 0-1 and 1-2), each 0.6 m of block.
            EXPECT_NEAR(rows, 2 * 0.6 * s, 3.0);
            EXPECT_GT(last_row - first_row, 0.6 * s + 5);
        }
    }
}

}  // namespace
