// Label formats, tick steps and the small marks and contour lines of the
// plot primitives.
#include <cstring>
#include <string>

#include "plot/plot_fixture.h"
#include "shell/plot_primitives.h"

namespace {

// From 0.0005 up the cases keep four significant digits, so decimals drop as the magnitude grows:
// 0.05000, 5.000, 150.0, 1000. Zero has its own text, and 0.00005 is cut to three decimals, which
// leaves only zeros. The sign does not affect the choice.
TEST(Axis_Labels, ValueLabelTakesTheFormatOfItsMagnitude)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.0f, "0.0"},         {1000.0f, "1000"},      {999.9f, "999.9"},   {12.345f, "12.35"},
                 {-0.5f, "-0.5000"},    {0.00005f, "0.000"},    {0.0005f, "0.0005000"}, {5.0f, "5.000"},
                 {0.05f, "0.05000"},    {0.005f, "0.005000"},   {150.0f, "150.0"},   {-2500.0f, "-2500"}};
    for (const auto& c : cases) {
        char text[64];
        int n = Format_Value_Label(text, c.value);
        EXPECT_STREQ(text, c.text) << c.value;
        // The result is the length of the text without its terminating null.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }
}

TEST(Axis_Labels, LabelValueDecimalsAndTickSteps)
{
    char text[256];
    // Halves round away from zero: 12.5 gives 13 and -12.5 gives -13. More than five decimals
    // gives six, so 9 prints the same as 6, and -1 prints like 0.
    const struct {
        float value;
        int decimals;
        const char* text;
    } labels[] = {{12.5f, 0, "13"}, {-12.5f, 0, "-13"}, {3.14159f, 1, "3.1"}, {3.14159f, 2, "3.14"},
                  {3.14159f, 3, "3.142"}, {3.14159f, 4, "3.1416"}, {3.14159f, 5, "3.14159"},
                  {3.14159f, 6, "3.141590"}, {3.14159f, 9, "3.141590"}, {7.0f, -1, "7"}};
    for (const auto& c : labels) {
        int n = Format_Label_Value(text, c.value, c.decimals);
        EXPECT_STREQ(text, c.text) << c.value << " " << c.decimals;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
    }

    // Below 3 in magnitude a label gets two decimals, from 3 to below 100 one, and from 100 none;
    // 2.99 and 3.0, 99.99 and 100 stand on either side of the limits.
    const struct {
        float value;
        int decimals;
    } decimals[] = {{2.99f, 2}, {-2.5f, 2}, {3.0f, 1}, {99.99f, 1}, {100.0f, 0}, {-250.0f, 0}};
    for (const auto& c : decimals)
        EXPECT_EQ(Choose_Label_Decimals(c.value), c.decimals) << c.value;

    // The step follows the span, upper less lower: 40 to 12 spans 28 and gives 5, 30 to 12 spans
    // 18 and gives 2. A span on a limit takes the larger step, so 10000 gives 2000 but 9999 gives
    // 1000. The reversed pair 12, 13 spans -1 and falls to the smallest step here, 0.02.
    const struct {
        float upper, lower, step;
    } ticks[] = {{40, 12, 5},        {30, 12, 2},       {10000, 0, 2000},   {0.19f, 0, 0.02f}, {12, 13, 0.02f},
                 {9999, 0, 1000},    {5000, 0, 1000},   {2000, 0, 500},     {1000, 0, 200},    {500, 0, 100},
                 {200, 0, 50},       {100, 0, 20},      {50, 0, 10},        {10, 0, 2},        {5, 0, 1},
                 {2, 0, 0.5f},       {1, 0, 0.2f},      {0.5f, 0, 0.1f},    {0.2f, 0, 0.05f}};
    for (const auto& c : ticks)
        EXPECT_FLOAT_EQ(Choose_Tick_Interval(c.upper, c.lower), c.step) << c.upper << " " << c.lower;
}

// A small image with black pen and brush selected, so that marks can be read back as black pixels
// on white.
class Primitives : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        dc = Create_Image_Context(40, 40);
        ASSERT_NE(dc, nullptr);
        Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
        Select_Object(dc, Get_Stock_Object(STOCK_BLACK_BRUSH));
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Plot_Test::TearDown();
    }
    // The set pixels of the 11 x 11 square around (20, 20), as rows of '#' and '.'.
    std::string Picture() const
    {
        // The centre (20, 20) is the sixth character of the sixth row. Only pure black counts as
        // '#'; a pixel of another colour shows as '.'.
        std::string s;
        for (int y = 15; y <= 25; ++y) {
            for (int x = 15; x <= 25; ++x)
                s += Get_Pixel(dc, x, y) == Rgb(0, 0, 0) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    Draw_Context* dc = nullptr;
};

TEST_F(Primitives, MarksSetTheirPixels)
{
    Draw_Line_Both_Ways(16, 16, 19, 16, dc);   // both end pixels
    EXPECT_EQ(Get_Pixel(dc, 16, 16), Rgb(0, 0, 0));
    EXPECT_EQ(Get_Pixel(dc, 19, 16), Rgb(0, 0, 0));
    EXPECT_EQ(Get_Pixel(dc, 20, 16), Rgb(255, 255, 255));
    // The line just drawn lies inside the square Picture reads, so without this fill it would
    // appear in the second row of the next picture.
    Fill_Image(dc, Rgb(255, 255, 255));

    // For kind 2 the value picks the shape: 0 gives the plus here, 5 the diagonal cross below.
    Draw_Data_Point_Mark(2, 0.0f, 20, 20, dc);   // a 3-pixel plus
    EXPECT_EQ(Picture(), "...........\n...........\n...........\n...........\n.....#.....\n"
                         "....###....\n.....#.....\n...........\n...........\n...........\n...........\n");
    Fill_Image(dc, Rgb(255, 255, 255));
    Draw_Data_Point_Mark(2, 5.0f, 20, 20, dc);   // a 3-pixel diagonal cross
    EXPECT_EQ(Picture(), "...........\n...........\n...........\n...........\n....#.#....\n"
                         ".....#.....\n....#.#....\n...........\n...........\n...........\n...........\n");
    Fill_Image(dc, Rgb(255, 255, 255));
    // The arms reach 3 pixels each way, from 17 to 23; those of the cross mark below reach only 2.
    Draw_Plus_Mark(20, 20, dc);
    EXPECT_EQ(Picture(), "...........\n...........\n.....#.....\n.....#.....\n.....#.....\n"
                         "..#######..\n.....#.....\n.....#.....\n.....#.....\n...........\n...........\n");
    Fill_Image(dc, Rgb(255, 255, 255));
    Draw_Cross_Mark(20, 20, dc);
    EXPECT_EQ(Picture(), "...........\n...........\n...........\n...#...#...\n....#.#....\n"
                         ".....#.....\n....#.#....\n...#...#...\n...........\n...........\n...........\n");
    Fill_Image(dc, Rgb(255, 255, 255));
    // The shape is not centred on the given point: it reaches 5 pixels up but 3 down, and 4 to
    // either side.
    Draw_Large_Plus_Mark(20, 20, dc);   // (16..24) x (18..20) and (19..21) x (15..23)
    EXPECT_EQ(Picture(), "....###....\n....###....\n....###....\n.#########.\n.#########.\n"
                         ".#########.\n....###....\n....###....\n....###....\n...........\n...........\n");
    // With a value of 0 only the filled plus; otherwise also the star reaching 2 pixels.
    Fill_Image(dc, Rgb(255, 255, 255));
    Draw_Data_Point_Mark(1, 0.0f, 20, 20, dc);
    EXPECT_EQ(Get_Pixel(dc, 18, 18), Rgb(255, 255, 255));
    // Drawn over the previous mark without a fill: (18, 18) was white just before, so its black
    // comes from this call.
    Draw_Electrode_Mark(1.0f, 20, 20, dc);
    EXPECT_EQ(Get_Pixel(dc, 18, 18), Rgb(0, 0, 0));
    EXPECT_EQ(Get_Pixel(dc, 22, 18), Rgb(0, 0, 0));
}

TEST_F(Primitives, TriangleContoursUseOnePenPerContour)
{
    const int x[3] = {2, 38, 2}, y[3] = {2, 2, 38};
    const float v[3] = {0.0f, 10.0f, 10.0f};   // rises along x + y
    // On the edge y = 2 the value is 10 (x - 2) / 36, so 2.5 is reached at x = 11, 5 at x = 20 and
    // 7.5 at x = 29. The edge x = 2 mirrors this in y.
    const float contours[3] = {2.5f, 5.0f, 7.5f};
    Draw_Object* pens[3] = {Create_Pen(PEN_SOLID, 1, Rgb(255, 0, 0)), Create_Pen(PEN_SOLID, 1, Rgb(0, 255, 0)),
                            Create_Pen(PEN_SOLID, 1, Rgb(0, 0, 255))};
    Draw_Triangle_Contours(3, x, y, v, contours, pens, dc);
    // Contour c lies where 10 (x + y - 4) / 36 = c: its two ends on the two
    // edges from the lowest corner.
    EXPECT_EQ(Get_Pixel(dc, 11, 2), Rgb(255, 0, 0));
    EXPECT_EQ(Get_Pixel(dc, 2, 11), Rgb(255, 0, 0));
    EXPECT_EQ(Get_Pixel(dc, 20, 2), Rgb(0, 255, 0));
    EXPECT_EQ(Get_Pixel(dc, 29, 2), Rgb(0, 0, 255));
    EXPECT_EQ(Get_Pixel(dc, 2, 29), Rgb(0, 0, 255));
    // All values below the first contour: nothing.
    Fill_Image(dc, Rgb(255, 255, 255));
    const float low[3] = {0.0f, 1.0f, 2.0f};
    Draw_Triangle_Contours(3, x, y, low, contours, pens, dc);
    // Each pixel that is not white counts, whichever pen drew it.
    int painted = 0;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px)
            painted += Get_Pixel(dc, px, py) != Rgb(255, 255, 255);
    EXPECT_EQ(painted, 0);
    // A contour equal to two corner values along their edge: a zero
    // denominator, skipped without harm.
    const float flat[3] = {5.0f, 5.0f, 10.0f};
    // The equal corners are (2, 2) and (38, 2), both at the second contour's value of 5.
    Draw_Triangle_Contours(3, x, y, flat, contours, pens, dc);
    // The stock pen goes back in first, so that none of the three pens is still selected in dc
    // when it is deleted.
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    for (Draw_Object* p : pens)
        Delete_Object(p);
}

}  // namespace
