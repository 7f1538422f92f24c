// The section painter on rendered images: contour bands inside the grid
// against the interpolated field, block colours, the colour bar, flipped
// layers, and the title and bar label texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plot/contour_fill.h"
#include "plot/section_painter.h"
#include "plot_fixture.h"
#include "shell/colour_table.h"

namespace {

const Colour White = Rgb(255, 255, 255);

class Section_Painter : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        dc = Create_Image_Context(520, 360);
        ASSERT_NE(dc, nullptr);
        Select_Object(dc, gs.colour_brushes[46]);   // the display font
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Plot_Test::TearDown();
    }
    Draw_Context* dc = nullptr;
};

// A vertical section of 4 depth levels by 6 positions; the field is linear
// in x and depth.
double Field(double x, double z) { return 10.0 + 4.0 * x + 9.0 * z; }

// Hands the panel its grid of rows x columns points: their positions gx, gz
// and the values v, held by the caller.
void Set_Grid(Section_Panel* p, int rows, int columns, const std::vector<float>& gx, const std::vector<float>& gz,
              const std::vector<float>& v)
{
    p->rows = rows;
    p->columns = columns;
    p->grid_x = gx.data();
    p->grid_z = gz.data();
    p->values = v.data();
}

TEST_F(Section_Painter, ContouredSectionFillsItsGridWithTheBandsOfTheField)
{
    const int rows = 4, columns = 6;
    std::vector<float> gx(rows * columns), gz(rows * columns), v(rows * columns);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) {
            const float x = j - 0.5f, z = 0.25f + 0.5f * (i - 1);
            gx[(j - 1) * rows + i - 1] = x;
            gz[(j - 1) * rows + i - 1] = z;
            v[(i - 1) * columns + j - 1] = static_cast<float>(Field(x, z));
        }
    const float contours[6] = {14, 18, 22, 26, 30, 34};
    const float ticks[7] = {0, 1, 2, 3, 4, 5, 6};
    Section_Panel p;
    p.x_scale = p.z_scale = 60;
    p.extents[0] = 0;
    p.extents[1] = 6;
    p.extents[2] = 0;
    p.extents[3] = 2;
    p.top = 40;
    p.left = 60;
    Set_Grid(&p, rows, columns, gx, gz, v);
    p.contour_count = 6;
    p.contours = contours;
    p.title_mode = 1;
    p.legend = "Resistivity in Ohm.m";
    p.iteration = 3;
    p.misfit = 0.05f;
    p.x_tick_count = 7;
    p.x_ticks = ticks;
    int top = 0, bottom = 0;
    const int h = Draw_Model_Section(&gs, &p, dc, &top, &bottom);
    if (const char* keep = std::getenv("SECTION_PAINTER_IMAGE"))
        Save_Image_File(dc, keep, IMAGE_PNG);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(bottom, 160);
    EXPECT_EQ(gs.section_label_mode, 1);
    // Inside the grid (the point centres from x 0.5 to 5.5 and depth 0.25 to
    // 1.75), away from contour lines, every pixel has its band's colour.
    int checked = 0;
    for (int py = 40 + 15 + 2; py < 40 + 105 - 2; ++py)
        for (int px = 60 + 30 + 2; px < 60 + 330 - 2; ++px) {
            const double x = (px + 0.5 - 60) / 60.0, z = (py + 0.5 - 40) / 60.0;
            const double lo = Field(x - 2.0 / 60, z - 2.0 / 60), hi = Field(x + 2.0 / 60, z + 2.0 / 60);
            const int band = Contour_Band(static_cast<float>(Field(x, z)), 6, contours);
            if (Contour_Band(static_cast<float>(lo), 6, contours) != Contour_Band(static_cast<float>(hi), 6, contours))
                continue;
            ASSERT_EQ(Get_Pixel(dc, px, py), gs.colours[band]) << px << ", " << py;
            ++checked;
        }
    EXPECT_GT(checked, 10000);
    // The colour bar below the panel: box k filled with band k - 1.
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int bar = 160 + tm.height + tm.height / 2;
    const int pitch = std::max(36, 4 * tm.ave_char_width + 4);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(Get_Pixel(dc, 10 + (k - 1) * pitch + 12, bar + 5), gs.colours[k - 1]) << k;
    // Left of the axis and right of the panel nothing but text and ticks: no band colour there.
    for (int py = 60; py < 150; ++py)
        EXPECT_NE(Get_Pixel(dc, 420, py), gs.colours[5]);
}

TEST_F(Section_Painter, BlockDisplayColoursEachBlockByItsBand)
{
    // Two layers of three blocks; the outline corners: top near, bottom
    // near, bottom far, top far.
    std::vector<float> bx, bz, v;
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < 3; ++i) {
            const float x0 = static_cast<float>(i), x1 = x0 + 1, z0 = static_cast<float>(l), z1 = z0 + 1;
            const float xs[4] = {x0, x0, x1, x1}, zs[4] = {z0, z1, z1, z0};
            for (int c = 0; c < 4; ++c) {
                bx.push_back(xs[c]);
                bz.push_back(zs[c]);
            }
            v.push_back(5.0f + 10.0f * (3 * l + i));   // 5, 15, ..., 55
        }
    const float contours[5] = {10, 20, 30, 40, 45};
    const float ticks[4] = {0, 1, 2, 3};
    std::vector<float> resolution(6, 100.0f);
    resolution[4] = 0.0f;   // faded 0.866 of the way to white, the others by sqrt(0.1)
    Section_Panel p;
    p.block_display = 1;
    p.x_scale = p.z_scale = 50;
    p.extents[1] = 3;
    p.extents[3] = 2;
    p.top = 30;
    p.left = 50;
    p.rows = 2;
    p.columns = 3;
    p.block_x = bx.data();
    p.block_z = bz.data();
    p.values = v.data();
    p.resolution = resolution.data();
    p.contour_count = 5;
    p.contours = contours;
    p.x_tick_count = 4;
    p.x_ticks = ticks;
    gs.fade_low_resolution = 1;
    gs.fade_threshold = 10.0f;
    int top = 0, bottom = 0;
    EXPECT_EQ(Draw_Model_Section(&gs, &p, dc, &top, &bottom), 100);
    const int bands[6] = {0, 1, 2, 3, 4, 5};   // 45 equals the last contour: the band below it
    for (int b = 0; b < 6; ++b) {
        const int l = b / 3, i = b % 3;
        const Colour c = Get_Pixel(dc, 50 + 50 * i + 25, 30 + 50 * l + 25);
        EXPECT_EQ(c, Faded_Colour(&gs, bands[b], resolution[b])) << b;
    }
    EXPECT_NE(Faded_Colour(&gs, 5, 0.0f), Faded_Colour(&gs, 5, 100.0f));
    // Without fading the band colours themselves.
    gs.fade_low_resolution = 0;
    Draw_Model_Section(&gs, &p, dc, &top, &bottom);
    for (int b = 0; b < 6; ++b)
        EXPECT_EQ(Get_Pixel(dc, 50 + 50 * (b % 3) + 25, 30 + 50 * (b / 3) + 25), gs.colours[bands[b]]) << b;
    EXPECT_EQ(gs.colour_brushes[38], nullptr);   // the faded objects are deleted after each block
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    EXPECT_EQ(top, 31 - tm.height / 2);   // the corner rows, widened by half a character
}

TEST_F(Section_Painter, FlippedLayerReturnsANegativeHeight)
{
    const int rows = 3, columns = 3;
    std::vector<float> gx(9), gz(9), v(9, 50.0f);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) {
            gx[(j - 1) * rows + i - 1] = j - 0.5f;
            gz[(j - 1) * rows + i - 1] = i - 0.5f;
        }
    const float contours[2] = {10, 100};
    const float ticks[4] = {0, 1, 2, 3};
    Section_Panel p;
    p.vertical = 0;
    p.flip = 1;
    p.x_scale = p.z_scale = 40;
    p.extents[1] = 3;
    p.extents[3] = 3;
    p.top = 30;
    p.left = 60;
    Set_Grid(&p, rows, columns, gx, gz, v);
    p.contour_count = 2;
    p.contours = contours;
    p.x_tick_count = p.y_tick_count = 4;
    p.x_ticks = p.y_ticks = ticks;
    int top = 0, bottom = 0;
    EXPECT_EQ(Draw_Model_Section(&gs, &p, dc, &top, &bottom), -120);
    // The first row of points lies near the bottom edge now: y 0.5 at row 150 - 20.
    EXPECT_EQ(Get_Pixel(dc, 110, 128), gs.colours[1]);
    EXPECT_EQ(Get_Pixel(dc, 110, 50), gs.colours[1]);
}

TEST(Section_Texts, TitlesAndColourBarLabels)
{
    char text[128];
    const struct {
        float misfit;
        int absolute, plain;
        const char* text;
    } titles[] = {{0.05f, 0, 0, "Iteration 2 - RMS Error 5.00%"},
                  {0.123f, 0, 0, "Iteration 2 - RMS Error 12.3%"},
                  {12.5f, 0, 1, "Iteration 2 - RMS Error 12.5"},
                  {3.25f, 1, 1, "Iteration 2 - Abs. Error 3.25"},
                  {0.5f, 1, 0, "Iteration 2 - Abs. Error 50.0%"}};
    for (const auto& c : titles) {
        Format_Iteration_Title(text, sizeof text, 2, c.misfit, c.absolute, c.plain);
        EXPECT_STREQ(text, c.text);
    }
    const struct {
        float value;
        const char* text;
        int shift;
    } labels[] = {{0.005f, "0.0050", 1}, {0.0f, "0.000", 0}, {0.0005f, "0.00050", 2}, {150.0f, "150", 0},
                  {12.34f, "12.3", 0}, {0.5f, "0.50", 0}, {0.05f, "0.050", 0}, {-250.0f, "-250", 0}};
    for (const auto& c : labels) {
        int shift = -1;
        Format_Colour_Bar_Label(text, sizeof text, c.value, &shift);
        EXPECT_STREQ(text, c.text) << c.value;
        EXPECT_EQ(shift, c.shift) << c.value;
    }
}

}  // namespace

namespace {

// The text boxes of the labels drawn on dc since the record was turned on,
// each as wide as the font in which it was drawn measures it.
struct Box {
    int left, top, right, bottom;
    std::string text;
};
std::vector<Box> Drawn_Boxes(Draw_Context* dc)
{
    std::vector<Box> boxes;
    for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
        const Recorded_Text* r = Recorded_Text_At(i);
        if (r->dc != dc || !r->font)
            continue;
        Draw_Object* before = Select_Object(dc, const_cast<Draw_Object*>(r->font));
        Text_Size size;
        Get_Text_Extent(dc, r->text, static_cast<int>(std::strlen(r->text)), &size);
        Select_Object(dc, before);
        boxes.push_back(Box{r->x, r->y, r->x + size.width, r->y + size.height, r->text});
    }
    return boxes;
}
// Every pair of boxes that share a pixel.
std::string Overlaps(const std::vector<Box>& boxes)
{
    std::string found;
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b)
            if (boxes[a].left < boxes[b].right && boxes[b].left < boxes[a].right && boxes[a].top < boxes[b].bottom &&
                boxes[b].top < boxes[a].bottom)
                found += "\"" + boxes[a].text + "\" and \"" + boxes[b].text + "\"; ";
    return found;
}

// A layer of 3 x 3 unit cells at 40 pixels a spacing from column 60, row 30,
// with electrodes at the cell centres of the first two rows.
struct Layer_Fixture {
    std::vector<float> gx, gz, v, ex, ey;
    float contours[2] = {10, 100};
    float ticks[4] = {0, 1, 2, 3};
    Section_Panel p;
    Layer_Fixture(int flip)
    {
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) {
                gx.push_back(j - 0.5f);
                gz.push_back(i - 0.5f);
            }
        v.assign(9, 50.0f);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) {
                ex.push_back(c + 0.5f);
                ey.push_back(r + 0.5f);
            }
        p.vertical = 0;
        p.flip = flip;
        p.x_scale = p.z_scale = 40;
        p.extents[1] = 3;
        p.extents[3] = 3;
        p.top = 30;
        p.left = 60;
        Set_Grid(&p, 3, 3, gx, gz, v);
        p.contour_count = 2;
        p.contours = contours;
        p.x_tick_count = 3;
        p.y_tick_count = 2;
        p.x_ticks = p.y_ticks = ticks;
        p.show_electrodes = 1;
        p.show_grid_lines = 1;
        p.electrode_count = 6;
        p.electrode_x = ex.data();
        p.electrode_y = ey.data();
    }
};

TEST_F(Section_Painter, ElectrodesStandOnTheirCellsOfFlippedAndUnflippedLayers)
{
    const Colour mark = gs.colours[19], fill = gs.colours[1];
    ASSERT_NE(mark, fill);
    // Electrode (x, y) at column 60 + 40 x; row 30 + 40 y from the top edge
    // unflipped, 150 - 40 y from the bottom edge flipped.
    for (int flip : {0, 1}) {
        Fill_Image(dc, White);
        Layer_Fixture f(flip);
        int top = 0, bottom = 0;
        Draw_Model_Section(&gs, &f.p, dc, &top, &bottom);
        for (int e = 0; e < 6; ++e) {
            const int x = 60 + static_cast<int>(40 * f.ex[e]);
            const int y = flip ? 150 - static_cast<int>(40 * f.ey[e]) : 30 + static_cast<int>(40 * f.ey[e]);
            // The large plus: arms 4 pixels across and 5 up, the cell's colour 8 pixels off its diagonal.
            for (const auto& d : {std::pair{0, 0}, std::pair{-4, 0}, std::pair{4, 0}, std::pair{0, -5}, std::pair{0, 3}})
                EXPECT_EQ(Get_Pixel(dc, x + d.first, y + d.second), mark) << flip << " electrode " << e;
            EXPECT_EQ(Get_Pixel(dc, x + (x < 120 ? 8 : -8), y + (y < 90 ? 8 : -8)), fill) << flip << " electrode " << e;
        }
        // The grid line between the electrodes of the first row runs in its row;
        // nothing is drawn above the panel's labels.
        const int row = flip ? 130 : 50;
        EXPECT_EQ(Get_Pixel(dc, 60 + 40, row), mark) << flip;
        EXPECT_EQ(Get_Pixel(dc, 60 + 40, row + (flip ? -10 : 10)), fill) << flip;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 520; ++x)
                ASSERT_EQ(Get_Pixel(dc, x, y), White) << flip << ": " << x << ", " << y;
    }
}

// Four-digit contour values, an axis of many ticks and the page's texts:
// no two labels share a pixel, whatever the panel kind.
TEST_F(Section_Painter, NoTwoLabelsOverlap)
{
    std::vector<float> contours;
    for (int k = 0; k < 31; ++k)
        contours.push_back(1000.0f + 731.0f * k);
    std::vector<float> ticks;
    for (int k = 0; k <= 24; ++k)
        ticks.push_back(0.5f * k);
    const int rows = 4, columns = 25;
    std::vector<float> gx, gz, v;
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < rows; ++i) {
            gx.push_back(0.5f * j);
            gz.push_back(0.5f * i);
        }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            v.push_back(1000.0f + 500.0f * j);
    // Kinds 0 to 2 with 25 x ticks (every fourth labelled), 3 to 5 with 13
    // (the first, at the corner, labelled); 16 contour values, or 31 that
    // make a bar wider than the 520-pixel page at the usual spacing.
    for (int kind = 0; kind < 6; ++kind) {
        Fill_Image(dc, White);
        const int nc = kind % 2 == 0 ? 16 : 31;
        const int ticks_used = kind < 3 ? columns : 13;
        Apply_Colour_Scheme(&gs, nc == 31 ? 5 : 1);   // 32 colours for 31 values
        ASSERT_NE(gs.colours[nc], White);
        ASSERT_NE(gs.colours[nc], Rgb(0, 0, 0));
        Section_Panel p;
        p.vertical = kind % 3 == 0 ? 1 : 0;
        p.flip = kind % 3 == 2;
        p.x_scale = p.z_scale = 30;
        p.extents[1] = 12;
        p.extents[3] = 1.5f;
        p.top = 50;
        p.left = 70;
        Set_Grid(&p, rows, columns, gx, gz, v);
        p.contour_count = nc;
        p.contours = contours.data();
        p.title_mode = 2;
        p.legend = "Resistivity in Ohm.m";
        p.iteration = 4;
        p.misfit = 0.021f;
        p.x_tick_count = ticks_used;
        p.y_tick_count = rows;
        p.x_ticks = p.y_ticks = ticks.data();
        p.unit_spacing = 1;
        p.x_origin = 1000;
        p.y_origin = 1000;
        Record_Texts(true);
        int top = 0, bottom = 0;
        Draw_Model_Section(&gs, &p, dc, &top, &bottom);
        const std::vector<Box> boxes = Drawn_Boxes(dc);
        Record_Texts(false);
        EXPECT_GT(boxes.size(), 10u) << kind;
        EXPECT_EQ(Overlaps(boxes), "") << "panel kind " << kind;
        for (const Box& b : boxes)
            EXPECT_LE(b.right, 520) << kind << ": \"" << b.text << "\"";
        // The bar's last box, the band above the last value, is on the page.
        bool last_box = false;
        for (int y = bottom; y < 360 && !last_box; ++y)
            for (int x = 0; x < 520 && !last_box; ++x)
                last_box = Get_Pixel(dc, x, y) == gs.colours[nc];
        EXPECT_TRUE(last_box) << kind;
        // Some colour-bar labels are kept: the first and at least three more.
        int bar_labels = 0;
        for (const Box& b : boxes)
            bar_labels += std::atof(b.text.c_str()) >= 1000 && std::strchr(b.text.c_str(), '.') == nullptr &&
                          b.top > bottom;
        EXPECT_GE(bar_labels, 4) << kind;
        if (const char* keep = std::getenv("SECTION_PAINTER_IMAGE"))
            Save_Image_File(dc, (std::string(keep) + "_labels" + std::to_string(kind) + ".png").c_str(), IMAGE_PNG);
    }
}

// A section with topography labels the elevations as the survey gives them:
// the heights are held relative to the mean height, 101.25 m here.
TEST_F(Section_Painter, ElevationAxisShowsTheSurveyHeights)
{
    const int rows = 3, columns = 4;
    std::vector<float> gx, gz, v(rows * columns, 50.0f);
    for (int j = 0; j < columns; ++j)
        for (int i = 0; i < rows; ++i) {
            gx.push_back(static_cast<float>(j));
            gz.push_back(-1.25f + 2.0f * i);   // from 102.5 m down to 98.5 m
        }
    const float contours[2] = {10, 100};
    const float ticks[4] = {0, 1, 2, 3};
    Section_Panel p;
    p.elevation_axis = 1;
    p.elevation_offset = 101.25f;
    p.x_scale = p.z_scale = 40;
    p.extents[1] = 3;
    p.extents[2] = -1.25f;
    p.extents[3] = 2.75f;
    p.top = 60;
    p.left = 80;
    Set_Grid(&p, rows, columns, gx, gz, v);
    p.contour_count = 2;
    p.contours = contours;
    p.x_tick_count = 4;
    p.x_ticks = ticks;
    Record_Texts(true);
    int top = 0, bottom = 0;
    Draw_Model_Section(&gs, &p, dc, &top, &bottom);
    // A 4 m span takes ticks every 0.5 m: at round heights from 102.5 m down.
    std::vector<double> labels;
    for (int64_t i = 0; i < Recorded_Text_Count(); ++i) {
        const Recorded_Text* r = Recorded_Text_At(i);
        if (r->x < 80 && r->y > 60 && std::strchr(r->text, '.'))
            labels.push_back(std::atof(r->text));
    }
    Record_Texts(false);
    ASSERT_GE(labels.size(), 2u);
    for (double e : labels) {
        EXPECT_GE(e, 98.5 - 1e-6);
        EXPECT_LE(e, 102.5 + 1e-6);
        EXPECT_NEAR(2 * e, std::round(2 * e), 1e-6) << "a tick at a round height";
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), 100.0), labels.end());
}

}  // namespace
