// Drawing on images through the Qt back end (offscreen platform).
#include <gtest/gtest.h>

#include "platform/draw.h"
#include "platform/qt/qt_platform.h"

namespace {

class Draw : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        dc = Create_Image_Context(120, 80);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override { Delete_Image_Context(dc); }
    int Count(Colour c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const
    {
        if (x1 < 0) x1 = Image_Width(dc);
        if (y1 < 0) y1 = Image_Height(dc);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Get_Pixel(dc, x, y) == c;
        return n;
    }
    Draw_Context* dc = nullptr;
};

const Colour red = Rgb(255, 0, 0), blue = Rgb(0, 0, 255), green = Rgb(0, 255, 0);
const Colour white = Rgb(255, 255, 255), black = Rgb(0, 0, 0);

TEST_F(Draw, RectangleCoversLeftTopToRightBottomExclusive)
{
    Draw_Object* pen = Create_Pen(PEN_SOLID, 1, blue);
    Draw_Object* brush = Create_Solid_Brush(red);
    Draw_Object* old_pen = Select_Object(dc, pen);
    Select_Object(dc, brush);
    Rectangle(dc, 10, 20, 30, 35);
    // Outline on the border of 10..29 x 20..34, fill inside.
    EXPECT_EQ(Get_Pixel(dc, 10, 20), blue);
    EXPECT_EQ(Get_Pixel(dc, 29, 34), blue);
    EXPECT_EQ(Get_Pixel(dc, 30, 34), white);
    EXPECT_EQ(Get_Pixel(dc, 29, 35), white);
    EXPECT_EQ(Get_Pixel(dc, 20, 27), red);
    EXPECT_EQ(Count(red), 18 * 13);
    EXPECT_EQ(Count(blue), 2 * 20 + 2 * 13);
    // The pen can be deleted while the context still holds its copy.
    Select_Object(dc, old_pen);
    Delete_Object(pen);
    Delete_Object(brush);
}

TEST_F(Draw, PolygonFillFollowsTheFillMode)
{
    // A square walked twice over: winding number 2 inside, so the winding
    // rule fills it and the alternate rule leaves it empty.
    Draw_Point twice[] = {{20, 20}, {60, 20}, {60, 60}, {20, 60}, {20, 20},
                          {60, 20}, {60, 60}, {20, 60}};
    Select_Object(dc, Get_Stock_Object(STOCK_NULL_PEN));
    Draw_Object* brush = Create_Solid_Brush(green);
    Select_Object(dc, brush);
    Set_Poly_Fill_Mode(dc, FILL_ALTERNATE);
    Polygon(dc, twice, 8);
    EXPECT_EQ(Get_Pixel(dc, 40, 40), white);
    Set_Poly_Fill_Mode(dc, FILL_WINDING);
    Polygon(dc, twice, 8);
    EXPECT_EQ(Get_Pixel(dc, 40, 40), green);
    EXPECT_EQ(Get_Pixel(dc, 70, 40), white);
    Delete_Object(brush);
}

TEST_F(Draw, EllipseLinesAndPolylines)
{
    Draw_Object* brush = Create_Solid_Brush(blue);
    Select_Object(dc, brush);
    Select_Object(dc, Get_Stock_Object(STOCK_NULL_PEN));
    Ellipse(dc, 0, 0, 41, 41);
    EXPECT_EQ(Get_Pixel(dc, 20, 20), blue);   // centre
    EXPECT_EQ(Get_Pixel(dc, 1, 1), white);    // corner of the bounding box
    // An ellipse covers about pi/4 of its box.
    EXPECT_NEAR(Count(blue) / (40.0 * 40.0), 3.14159 / 4, 0.05);

    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    Move_To(dc, 50, 70);
    Line_To(dc, 100, 70);
    EXPECT_EQ(Get_Pixel(dc, 75, 70), black);
    Draw_Point zig[] = {{50, 10}, {60, 10}, {60, 30}};
    Polyline(dc, zig, 3);
    EXPECT_EQ(Get_Pixel(dc, 55, 10), black);
    EXPECT_EQ(Get_Pixel(dc, 60, 20), black);
    Delete_Object(brush);
}

TEST_F(Draw, TextIsMeasuredAlignedAndDrawnInItsColour)
{
    Draw_Object* arial = Create_Font(15, 0, 600, 0, 0, "Arial");
    Select_Object(dc, arial);
    Text_Metrics tm;
    ASSERT_EQ(Get_Text_Metrics(dc, &tm), 0);
    EXPECT_NEAR(tm.height, 15, 1);   // a positive height is the cell height
    Text_Size wide, narrow;
    Get_Text_Extent(dc, "WWWW", -1, &wide);
    Get_Text_Extent(dc, "iiii", -1, &narrow);
    EXPECT_GT(wide.width, narrow.width);   // proportional, not a fixed cell
    EXPECT_EQ(wide.height, tm.height);

    Set_Bk_Mode(dc, BK_TRANSPARENT);
    Set_Text_Colour(dc, red);
    Set_Text_Align(dc, ALIGN_RIGHT | ALIGN_TOP);
    Text_Out(dc, 110, 5, "Rho");
    Text_Size s;
    Get_Text_Extent(dc, "Rho", -1, &s);
    // Every drawn pixel lies left of the reference point, within the cell.
    EXPECT_GT(Count(red, 110 - s.width, 5, 110, 5 + s.height), 5);
    EXPECT_EQ(Count(red) - Count(red, 110 - s.width, 5, 110, 5 + s.height), 0);

    // The Symbol face draws its letters as Greek ones (r is rho).
    Draw_Object* symbol = Create_Font(20, 0, 32, 0, 0, "Symbol");
    Select_Object(dc, symbol);
    Set_Text_Align(dc, ALIGN_LEFT | ALIGN_TOP);
    Set_Text_Colour(dc, blue);
    Text_Out(dc, 10, 40, "r");
    EXPECT_GT(Count(blue), 5);
    Delete_Object(arial);
    Delete_Object(symbol);
}

TEST_F(Draw, FloodFillsStopAtTheBorderOrKeepToTheSurface)
{
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    Select_Object(dc, Get_Stock_Object(STOCK_NULL_BRUSH));
    Rectangle(dc, 10, 10, 40, 40);   // black outline, white inside
    Draw_Object* brush = Create_Solid_Brush(red);
    Select_Object(dc, brush);
    ASSERT_EQ(Flood_Fill(dc, 20, 20, black, FLOOD_BORDER), 0);
    EXPECT_EQ(Count(red), 28 * 28);
    EXPECT_EQ(Get_Pixel(dc, 5, 5), white);

    Draw_Object* brush2 = Create_Solid_Brush(green);
    Select_Object(dc, brush2);
    ASSERT_EQ(Flood_Fill(dc, 0, 0, white, FLOOD_SURFACE), 0);   // everything white outside
    EXPECT_EQ(Count(white), 0);
    EXPECT_EQ(Count(red), 28 * 28);
    EXPECT_EQ(Flood_Fill(dc, 20, 20, white, FLOOD_SURFACE), 1);   // the seed is not white
    Delete_Object(brush);
    Delete_Object(brush2);
}

TEST_F(Draw, CopiesBetweenImagesAreClipped)
{
    Draw_Context* src = Create_Image_Context(30, 30);
    Draw_Rect all{0, 0, 30, 30};
    Draw_Object* brush = Create_Solid_Brush(blue);
    Fill_Rect(src, &all, brush);
    Set_Pixel(src, 0, 0, red);
    ASSERT_EQ(Bit_Blt(dc, 100, 60, 30, 30, src, 0, 0), 0);
    EXPECT_EQ(Get_Pixel(dc, 100, 60), red);
    EXPECT_EQ(Count(blue), 20 * 20 - 1);   // clipped at 120 x 80
    EXPECT_EQ(Get_Pixel(dc, 500, 5), COLOUR_INVALID);
    Delete_Image_Context(src);
    Delete_Object(brush);
}

}  // namespace
