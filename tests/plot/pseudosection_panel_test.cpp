// The pseudosection panel: triangulation between depth levels, band fill on
// the rendered panel against the interpolated field, the colour bar, and the
// fallback contour values after too many pieces.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "plot/contour_fill.h"
#include "plot/pseudosection_panel.h"
#include "plot_fixture.h"
#include "shell/numeric.h"

namespace {

TEST(Pseudosection_Triangles, RowsOfDifferentLengthsAreJoined)
{
    // Levels of 5 and 3 points: 4 triangles along the long row, fans over
    // the short-row points they leave out; every point is used.
    {
        const int32_t counts[2] = {5, 3};
        const double x[8] = {0, 10, 20, 30, 40, 5, 20, 35};
        std::vector<int64_t> t;
        Pseudosection_Triangles(2, counts, x, &t);
        ASSERT_EQ(t.size() % 3, 0u);
        EXPECT_GE(t.size() / 3, 4u);
        std::set<int64_t> used(t.begin(), t.end());
        for (int64_t i = 0; i < 8; ++i)
            EXPECT_TRUE(used.count(i)) << i;
        // The triangles do not overlap: their areas add up to the trapezoid's.
        double area = 0;
        const double y[8] = {0, 0, 0, 0, 0, 10, 10, 10};
        for (size_t k = 0; k < t.size(); k += 3)
            area += std::fabs((x[t[k + 1]] - x[t[k]]) * (y[t[k + 2]] - y[t[k]]) -
                              (x[t[k + 2]] - x[t[k]]) * (y[t[k + 1]] - y[t[k]])) / 2;
        EXPECT_NEAR(area, (40.0 + 30.0) / 2 * 10, 1e-9);
    }
    // One point below six: a fan of 5 triangles meeting at the single point.
    {
        const int32_t counts[2] = {6, 1};
        const double x[7] = {0, 10, 20, 30, 40, 50, 25};
        std::vector<int64_t> t;
        Pseudosection_Triangles(2, counts, x, &t);
        ASSERT_EQ(t.size(), 15u);
        for (size_t k = 2; k < t.size(); k += 3)
            EXPECT_EQ(t[k], 6);
    }
    // Two single points: nothing; an empty level: nothing.
    {
        const int32_t counts[3] = {1, 1, 0};
        const double x[2] = {0, 10};
        std::vector<int64_t> t;
        Pseudosection_Triangles(3, counts, x, &t);
        EXPECT_TRUE(t.empty());
    }
}

class Pseudosection_Panel_Test : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        dc = Create_Image_Context(700, 300);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Plot_Test::TearDown();
    }
    Draw_Context* dc = nullptr;
};

// A field linear in position and pseudodepth.
double Field(double x, double z) { return 20.0 + 3.0 * x + 12.0 * z; }

TEST_F(Pseudosection_Panel_Test, BandsFollowTheFieldAndTheBarHasItsBoxes)
{
    // Levels of 19, 17, 15 and 13 points (a dipole-dipole-like trapezoid).
    std::vector<float> mid, depth, val;
    std::vector<int32_t> counts;
    for (int l = 0; l < 4; ++l) {
        const int n = 19 - 2 * l;
        counts.push_back(n);
        for (int i = 0; i < n; ++i) {
            const float x = 1.0f + l + i, z = 0.5f + 0.7f * l;
            mid.push_back(x);
            depth.push_back(z);
            val.push_back(static_cast<float>(Field(x, z)));
        }
    }
    std::vector<float> grid(21);
    for (int i = 0; i <= 20; ++i)
        grid[i] = static_cast<float>(i);
    float contours[16];
    for (int k = 0; k < 16; ++k)
        contours[k] = 25.0f + 5.0f * k;
    Pseudosection_Panel p;
    p.grid_positions = grid.data();
    p.grid_count = 21;
    p.line_length = 20;
    p.window_width = 700;
    p.scale = 30;
    p.last_panel = 1;
    p.contour_count = 16;
    p.contours = contours;
    p.n = static_cast<int64_t>(mid.size());
    p.midpoints = mid.data();
    p.depths = depth.data();
    p.values = val.data();
    p.levels = 4;
    p.level_counts = counts.data();
    p.x0 = 40;
    p.y0 = 60;
    p.legend = "Apparent Resistivity in ohm.m";
    int text_bottom = 0;
    const int triangles = Draw_Pseudosection_Panel(&gs, &p, dc, nullptr, &text_bottom);
    if (const char* keep = std::getenv("PSEUDOSECTION_IMAGE"))
        Save_Image_File(dc, keep, IMAGE_PNG);
    EXPECT_GT(triangles, 3 * 12);
    // The frame: the top line and both sides in pen 24, no bottom line in colour.
    EXPECT_EQ(Get_Pixel(dc, 300, 59), gs.colours[24]);
    EXPECT_EQ(Get_Pixel(dc, 39, 100), gs.colours[24]);
    EXPECT_EQ(Get_Pixel(dc, 641, 100), gs.colours[24]);
    EXPECT_EQ(Get_Pixel(dc, 300, 60 + Round_To_Int(2.6f * 30) + 2), Rgb(255, 255, 255));
    EXPECT_GT(text_bottom, 0);
    EXPECT_EQ(gs.section_style, 2);   // restored
    // Inside the data area (the trapezoid of the points), away from contour
    // lines, every pixel has the band of the interpolated field.
    int checked = 0;
    for (int py = 60 + 15 + 2; py < 60 + Round_To_Int(2.6f * 30) - 2; ++py)
        for (int px = 40; px < 40 + 600; ++px) {
            const double x = (px + 0.5 - 40) / 30.0, z = (py + 0.5 - 60) / 30.0;
            const double l = (z - 0.5) / 0.7;   // level position
            if (x < 1.0 + l + 0.15 || x > 19.0 - l - 0.15)
                continue;                        // outside the trapezoid or at its slanted sides
            const double lo = Field(x - 2.0 / 30, z - 2.0 / 30), hi = Field(x + 2.0 / 30, z + 2.0 / 30);
            if (Contour_Band(static_cast<float>(lo), 16, contours) != Contour_Band(static_cast<float>(hi), 16, contours))
                continue;
            ASSERT_EQ(Get_Pixel(dc, px, py), gs.colours[Contour_Band(static_cast<float>(Field(x, z)), 16, contours)])
                << px << ", " << py;
            ++checked;
        }
    EXPECT_GT(checked, 3000);
    // The colour bar: 17 boxes from x = 24 to 561.
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    const int yb = 60 + Round_To_Int(2.6f * 30), top = yb + tm.height + 7;
    for (int m = 1; m <= 17; ++m)
        EXPECT_EQ(Get_Pixel(dc, 24 + 32 * (m - 1) + 12, top + 5), gs.colours[m - 1]) << m;
    EXPECT_EQ(Get_Pixel(dc, 561, top + 5), Rgb(255, 255, 255));
}

TEST_F(Pseudosection_Panel_Test, TooManyPiecesFallBackToAutomaticContours)
{
    // A rough line: neighbouring values jump across many closely spaced
    // contours, so that the pieces pass the limit of 10000.
    std::vector<float> mid, depth, val;
    std::vector<int32_t> counts;
    for (int l = 0; l < 4; ++l) {
        counts.push_back(60);
        for (int i = 0; i < 60; ++i) {
            mid.push_back(0.5f + 0.3f * i);
            depth.push_back(0.5f + 0.5f * l);
            val.push_back((i + l) % 2 ? 12.0f : 900.0f);
        }
    }
    std::vector<float> grid = {0, 5, 10, 15, 18};
    float contours[31];
    for (int k = 0; k < 31; ++k)
        contours[k] = 12.5f + 28.0f * k;
    Pseudosection_Panel p;
    p.grid_positions = grid.data();
    p.grid_count = 5;
    p.line_length = 18;
    p.window_width = 700;
    p.scale = 30;
    p.contour_count = 31;
    p.contours = contours;
    p.n = static_cast<int64_t>(mid.size());
    p.midpoints = mid.data();
    p.depths = depth.data();
    p.values = val.data();
    p.levels = 4;
    p.level_counts = counts.data();
    p.x0 = 40;
    p.y0 = 60;
    int text_bottom = 0;
    Draw_Pseudosection_Panel(&gs, &p, dc, nullptr, &text_bottom);
    // Minimum 12 > 10: 10, then factors of sqrt 2.
    EXPECT_FLOAT_EQ(contours[0], 10.0f);
    EXPECT_NEAR(contours[1], 14.142135f, 1e-4f);
    EXPECT_NEAR(contours[4], 40.0f, 1e-3f);
}

}  // namespace
