// The pseudosection page: titles by array code and direction, the panels'
// places, the colour of each level, the colour bar with the last panel only,
// "Nothing to display" for a line of one level, the measured and calculated
// rows, and a cancelled contour choice that leaves the page untouched.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plot/contour_values.h"
#include "plot/pseudosection_display.h"
#include "plot_fixture.h"
#include "shell/numeric.h"

namespace {

TEST(Pseudosection_Title, FollowsTheArrayCodeAndTheDirection)
{
    const struct {
        int code;
        int direction;
        const char* title;
    } cases[] = {
        {1, Pseudosection_Lines_Along_X, "Wenner x-direction"},
        {1, Pseudosection_Lines_Along_Y, "Wenner y-direction"},
        {4, Pseudosection_Lines_Along_Y, "Pole-pole y-direction"},
        {5, Pseudosection_Lines_Along_X, "Dipole-dipole x-direction"},
        {6, Pseudosection_Lines_Along_Y, "Pole-dipole y-direction"},
        {7, Pseudosection_Lines_Along_X, "Wenner-Schlumberger x-direction"},
        {8, Pseudosection_Lines_Along_Y, "Equa. Dipole-dipole y-direction"},
        // An unknown code is titled in the direction drawn.
        {11, Pseudosection_Lines_Along_X, "Pole-pole x-direction"},
        {11, Pseudosection_Lines_Along_Y, "Pole-pole y-direction"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Pseudosection_Title(c.code, c.direction), c.title) << c.code << " " << c.direction;
}

// Dipole-dipole lines along x over grid 0..20: levels of 17, 16, 15 and 14
// points whose value doubles with each level (10, 20, 40, 80). A line given
// `single` has only its first level.
struct Survey_Lines {
    std::vector<float> grid, mid, depth, measured, calculated, positions;
    std::vector<int32_t> points, levels, forward, reverse, counts;
    void Add_Line(float y, bool single)
    {
        const int nl = single ? 1 : 4;
        int n = 0;
        for (int l = 0; l < nl; ++l) {
            const int c = 17 - l;
            counts.push_back(c);
            for (int i = 0; i < c; ++i) {
                mid.push_back(1.5f + 0.5f * l + i);
                depth.push_back(0.4f + 0.7f * l);
                measured.push_back(10.0f * std::pow(2.0f, static_cast<float>(l)));
                calculated.push_back(80.0f / std::pow(2.0f, static_cast<float>(l)));
            }
            n += c;
        }
        points.push_back(n);
        levels.push_back(nl);
        forward.push_back(nl);
        reverse.push_back(0);
        positions.push_back(y);
    }
    Pseudosection_Lines Request()
    {
        grid.clear();
        for (int i = 0; i <= 20; ++i)
            grid.push_back(static_cast<float>(i));
        Pseudosection_Lines rq;
        rq.grid_x = grid.data();
        rq.ngridx = 21;
        rq.grid_y = grid.data();
        rq.ngridy = 21;
        rq.array_code = 5;
        rq.unit_spacing = 2.0f;
        rq.origin_y = 100.0f;
        rq.line_count = static_cast<int32_t>(points.size());
        rq.points = points.data();
        rq.levels = levels.data();
        rq.forward_levels = forward.data();
        rq.reverse_points = reverse.data();
        rq.line_positions = positions.data();
        rq.total_points = static_cast<int64_t>(mid.size());
        rq.midpoints = mid.data();
        rq.depths = depth.data();
        rq.measured = measured.data();
        rq.calculated = calculated.data();
        rq.total_levels = static_cast<int64_t>(counts.size());
        rq.level_counts = counts.data();
        return rq;
    }
};

class Pseudosection_Display_Test : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        dc = Create_Image_Context(900, 700);
        ASSERT_NE(dc, nullptr);
        Text_Metrics tm;
        Get_Text_Metrics(dc, &tm);
        cw = tm.ave_char_width > 0 ? tm.ave_char_width : 8;
        th = tm.height > 0 ? tm.height : 16;
        K = (900.0 - 20.0 * cw) / 60.0;
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Plot_Test::TearDown();
    }
    int Band(Colour c, int n) const
    {
        for (int b = 0; b <= n; ++b)
            if (c == gs.colours[b])
                return b;
        return -1;
    }
    int Dark_Pixels(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Get_Pixel(dc, x, y) == Rgb(0, 0, 0);
        return n;
    }
    // Level l of a panel at (x0, y0): each level's row has the band colour of
    // its value, and every pixel between the first and last level is painted.
    void Expect_Levels(int x0, int y0, int n, const float* contours, bool halving)
    {
        const int x = x0 + Round_To_Int(static_cast<float>(10.0 * K));
        for (int l = 0; l < 4; ++l) {
            const float v = halving ? 80.0f / std::pow(2.0f, static_cast<float>(l))
                                    : 10.0f * std::pow(2.0f, static_cast<float>(l));
            // A pixel row shows the field at its centre, half a pixel below the level.
            const float next = l < 3 ? (halving ? v / 2 : 2 * v) : v;
            const float below = v + (next - v) * static_cast<float>(0.5 / (0.7 * K));
            auto band_of = [&](float value) {
                int b = 0;
                while (b < n && contours[b] < value)
                    ++b;
                return b;
            };
            const int y = Round_To_Int(static_cast<float>((0.4 + 0.7 * l) * K + y0));
            const int b = Band(Get_Pixel(dc, x, y), n);
            EXPECT_TRUE(b == band_of(v) || b == band_of(below))
                << "level " << l << " at " << x << "," << y << ": band " << b << ", value " << v;
        }
        const int top = Round_To_Int(static_cast<float>(0.4 * K + y0));
        const int bottom = Round_To_Int(static_cast<float>(2.5 * K + y0));
        for (int y = top + 1; y < bottom; ++y)
            for (int dx = -20; dx <= 20; dx += 5)
                ASSERT_GE(Band(Get_Pixel(dc, x + dx, y), n), 0) << x + dx << "," << y;
    }
    System_Info_Record si;
    Draw_Context* dc = nullptr;
    int cw = 8, th = 16;
    double K = 1;
};

TEST_F(Pseudosection_Display_Test, FourLinesMakeTwoRowsAndOnlyTheLastCarriesTheBar)
{
    Survey_Lines s;
    s.Add_Line(0, false);
    s.Add_Line(1, false);
    s.Add_Line(2, true);
    s.Add_Line(3, false);
    Pseudosection_Lines rq = s.Request();
    rq.panel_count = 4;
    float contours[Contour_Value_Capacity] = {};
    rq.chosen_contours = contours;
    Record_Texts(true);
    const int n = Display_Pseudosection_Lines(&gs, &si, &rq, dc, nullptr);
    Save_Image_File(dc, "pseudosection_page.png", IMAGE_PNG);
    ASSERT_GT(n, 2);
    for (int k = 1; k < n; ++k)
        EXPECT_GT(contours[k], contours[k - 1]);

    const int D = Round_To_Int(static_cast<float>(3.0 * 0.7 * K + 0.4 * K));
    const int step = 6 * cw + Round_To_Int(static_cast<float>(20.0 * K));
    const int y1 = 3 * th, y2 = y1 + D + 3 * th + 16;
    const int xs[4] = {6 * cw, 6 * cw + step, 6 * cw + 2 * step, 6 * cw};
    const int ys[4] = {y1, y1, y1, y2};
    for (int j = 0; j < 4; ++j) {
        // The frame's top line, and the line's position written under it.
        if (j != 2) {
            EXPECT_EQ(Get_Pixel(dc, xs[j] + 30, ys[j] - 1), gs.colours[24]) << j;
            Expect_Levels(xs[j], ys[j], n, contours, false);
        }
        EXPECT_GT(Dark_Pixels(xs[j], ys[j] + D + 3, xs[j] + 150, ys[j] + D + 3 + th), 10) << j;
    }
    // The third line has one level: text in place of a panel, no frame.
    EXPECT_GT(Dark_Pixels(xs[2] + 10, y1 + 10, xs[2] + 160, y1 + 10 + th), 10);
    EXPECT_NE(Get_Pixel(dc, xs[2] + 30, y1 - 1), gs.colours[24]);
    EXPECT_EQ(Band(Get_Pixel(dc, xs[2] + 100, y1 + 30), n), -1);
    // The bar's boxes under the fourth panel only.
    const int bar2 = y2 + D + th + 8, bar1 = y1 + D + th + 8;
    for (int m = 0; m <= n; ++m)
        EXPECT_EQ(Get_Pixel(dc, 24 + 32 * m + 12, bar2 + 5), gs.colours[m]) << m;
    EXPECT_EQ(Get_Pixel(dc, 24 + 32 * 5 + 12, bar1 + 5), Rgb(255, 255, 255));
    // The title centred at the top.
    EXPECT_GT(Dark_Pixels(300, 1, 600, 1 + th), 10);
    EXPECT_EQ(Dark_Pixels(0, 1, 250, th - 5), 0);

    // The texts written: the title by array code and direction, each line's
    // position (2 m spacing from y = 100 m) under its panel, and the note in
    // place of the single-level panel.
    const Recorded_Text* title = Find_Recorded_Text("Dipole-dipole x-direction");
    ASSERT_NE(title, nullptr);
    Text_Size size;
    Get_Text_Extent(dc, title->text, -1, &size);
    EXPECT_EQ(title->y, 1);
    EXPECT_NEAR(title->x, (900 - size.width) / 2, 1);
    const char* line_texts[4] = {"Line Y loc. - 100.0 M.", "Line Y loc. - 102.0 M.", "Line Y loc. - 104.0 M.",
                                 "Line Y loc. - 106.0 M."};
    for (int j = 0; j < 4; ++j) {
        const Recorded_Text* t = Find_Recorded_Text(line_texts[j]);
        ASSERT_NE(t, nullptr) << line_texts[j];
        EXPECT_EQ(t->x, xs[j]) << j;
        EXPECT_EQ(t->y, ys[j] + D + 3) << j;
    }
    const Recorded_Text* nothing = Find_Recorded_Text("Nothing to display");
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->x, xs[2] + 10);
    EXPECT_EQ(nothing->y, y1 + 10);
    Record_Texts(false);
}

TEST_F(Pseudosection_Display_Test, MeasuredRowAboveCalculatedRowWithTheMeasuredContours)
{
    Survey_Lines s;
    s.Add_Line(0, false);
    s.Add_Line(1, false);
    Pseudosection_Lines rq = s.Request();
    rq.mode = 1;
    rq.panel_count = 6;   // at most three in this mode; two lines here
    float contours[Contour_Value_Capacity] = {};
    rq.chosen_contours = contours;
    const int n = Display_Pseudosection_Lines(&gs, &si, &rq, dc, nullptr);
    Save_Image_File(dc, "pseudosection_measured_calculated.png", IMAGE_PNG);
    ASSERT_GT(n, 2);
    // The range of the measured values: 10 to 80.
    EXPECT_GT(contours[0], 10.0f);
    EXPECT_LT(contours[n - 1], 80.0f);
    const int D = Round_To_Int(static_cast<float>(3.0 * 0.7 * K + 0.4 * K));
    const int step = 6 * cw + Round_To_Int(static_cast<float>(20.0 * K));
    const int y1 = th / 2 + 3 * th, Y = D + y1 + 4 * th + 16;
    for (int j = 0; j < 2; ++j) {
        Expect_Levels(6 * cw + j * step, y1, n, contours, false);
        Expect_Levels(6 * cw + j * step, Y, n, contours, true);
    }
    // The headings of both rows.
    EXPECT_GT(Dark_Pixels(cw, th / 2 - 2, cw + 200, th / 2 - 2 + th), 10);
    EXPECT_GT(Dark_Pixels(cw, Y - 3 * th - 2, cw + 200, Y - 2 * th - 2), 10);
    // The bar goes with the last calculated panel.
    const int bar = Y + D + th + 8;
    for (int m = 0; m <= n; ++m)
        EXPECT_EQ(Get_Pixel(dc, 24 + 32 * m + 12, bar + 5), gs.colours[m]) << m;
}

TEST_F(Pseudosection_Display_Test, ScaleRatioOutsideItsRangeIsOneAndACancelledChoiceDrawsNothing)
{
    Survey_Lines s;
    s.Add_Line(0, false);
    Pseudosection_Lines rq = s.Request();
    std::vector<Colour> one, five, half;
    for (const float r : {1.0f, 5.0f, 0.5f}) {
        rq.ratio = r;
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        ASSERT_GT(Display_Pseudosection_Lines(&gs, &si, &rq, dc, nullptr), 0);
        std::vector<Colour>& image = r == 1.0f ? one : r == 5.0f ? five : half;
        for (int y = 0; y < 700; y += 3)
            for (int x = 0; x < 900; x += 3)
                image.push_back(Get_Pixel(dc, x, y));
    }
    EXPECT_TRUE(one == five);
    EXPECT_FALSE(one == half);

    Fill_Image(dc, Rgb(1, 2, 3));
    Clear_Dialog_Scripts();
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    rq.ratio = 1;
    EXPECT_EQ(Display_Pseudosection_Lines(&gs, &si, &rq, dc, nullptr), 0);
    for (int y = 0; y < 700; y += 7)
        for (int x = 0; x < 900; x += 7)
            ASSERT_EQ(Get_Pixel(dc, x, y), Rgb(1, 2, 3));
}

TEST_F(Pseudosection_Display_Test, OverflowRedrawsThePageWithTheAutomaticValues)
{
    // Two lines of 4 levels x 150 points. The first is smooth (2 to 8) and
    // draws well with the chosen values; in the second neighbours alternate
    // between 1 and 1000, every triangle crosses every contour: too many pieces.
    Survey_Lines s;
    for (int line = 0; line < 2; ++line) {
        for (int l = 0; l < 4; ++l) {
            s.counts.push_back(150);
            for (int i = 0; i < 150; ++i) {
                s.mid.push_back(1.0f + 0.12f * i + 0.06f * l);
                s.depth.push_back(0.4f + 0.7f * l);
                s.measured.push_back(line == 0 ? 2.0f * (l + 1) : (i + l) % 2 ? 1000.0f : 1.0f);
                s.calculated.push_back(1.0f);
            }
        }
        s.points.push_back(600);
        s.levels.push_back(4);
        s.forward.push_back(4);
        s.reverse.push_back(0);
        s.positions.push_back(static_cast<float>(line));
    }
    Pseudosection_Lines rq = s.Request();
    rq.panel_count = 2;
    float contours[Contour_Value_Capacity] = {};
    rq.chosen_contours = contours;
    const int n = Display_Pseudosection_Lines(&gs, &si, &rq, dc, nullptr);
    Save_Image_File(dc, "pseudosection_overflow.png", IMAGE_PNG);
    ASSERT_GT(n, 8);
    // The fallback: from 0.1 (the smallest value is 1) by the square root of 2.
    EXPECT_NEAR(contours[0], 0.1f, 1e-6f);
    for (int k = 1; k < n; ++k)
        EXPECT_NEAR(contours[k] / contours[k - 1], 1.4142135f, 1e-4f) << k;
    int lowest = 1000;
    for (int m = 0; m < n; ++m)
        if (contours[m] < 1.0f)
            lowest = m + 1;
    // The first panel was drawn again with them: its values lie above 1, so
    // no band under the first value above 1 appears in it.
    const int D = Round_To_Int(static_cast<float>(3.0 * 0.7 * K + 0.4 * K));
    const int x0 = 6 * cw, y0 = 3 * th;
    int painted = 0;
    for (int y = y0; y <= y0 + D; ++y)
        for (int x = x0; x < x0 + Round_To_Int(static_cast<float>(20.0 * K)); ++x) {
            const int b = Band(Get_Pixel(dc, x, y), n);
            if (b < 0)
                continue;
            ++painted;
            ASSERT_GE(b, lowest) << x << "," << y;
        }
    EXPECT_GT(painted, 1000);
    // The bar shows the automatic values.
    const int bar = y0 + D + th + 8;
    for (int m = 0; m <= n; ++m)
        EXPECT_EQ(Get_Pixel(dc, 24 + 32 * m + 12, bar + 5), gs.colours[m]) << m;
}

}  // namespace
