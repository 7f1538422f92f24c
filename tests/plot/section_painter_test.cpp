// The section painter on rendered images: contour bands inside the grid
// against the interpolated field, block colours, the colour bar, flipped
// layers, and the title and bar label texts.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "plot/colour_table.h"
#include "plot/contour_fill.h"
#include "plot/section_painter.h"
#include "plot_fixture.h"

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
    p.rows = rows;
    p.columns = columns;
    p.grid_x = gx.data();
    p.grid_z = gz.data();
    p.values = v.data();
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
    p.rows = rows;
    p.columns = columns;
    p.grid_x = gx.data();
    p.grid_z = gz.data();
    p.values = v.data();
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
