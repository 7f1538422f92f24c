// Contour band fill checked on rendered images: a grid of triangles carries
// a linear field, and every pixel away from the contour lines must show the
// band that barycentric interpolation of the corner values gives its centre.
#include <algorithm>
#include <cmath>
#include <vector>

#include "plot/contour_fill.h"
#include "plot_fixture.h"

namespace {

constexpr int Width = 190, Height = 150;
constexpr int X0 = 20, Y0 = 15, Step = 30, Nx = 6, Ny = 5;   // grid nodes
const Colour White = Rgb(255, 255, 255);
const Colour Black = Rgb(0, 0, 0);

// The field: linear in the pixel position, so that the corner values of any
// triangle interpolate it exactly.
double Field(double x, double y) { return 1.0 + 0.05 * (x - X0) + 0.08 * (y - Y0); }

struct Grid_Triangle {
    int x[3], y[3];
    float v[3];
};

// Each grid cell in four triangles through its centre, as the section
// painter splits it; the centre value is the mean of the four corners.
std::vector<Grid_Triangle> Triangles()
{
    std::vector<Grid_Triangle> out;
    for (int j = 0; j + 1 < Ny; ++j)
        for (int i = 0; i + 1 < Nx; ++i) {
            const int xa = X0 + i * Step, xb = xa + Step, ya = Y0 + j * Step, yb = ya + Step;
            const int xc = (xa + xb) / 2, yc = (ya + yb) / 2;
            const float fa = static_cast<float>(Field(xa, ya)), fb = static_cast<float>(Field(xb, ya));
            const float fc = static_cast<float>(Field(xa, yb)), fd = static_cast<float>(Field(xb, yb));
            const float fm = static_cast<float>((static_cast<double>(fa) + fb + fc + fd) / 4.0);
            out.push_back({{xa, xb, xc}, {ya, ya, yc}, {fa, fb, fm}});
            out.push_back({{xa, xa, xc}, {ya, yb, yc}, {fa, fc, fm}});
            out.push_back({{xb, xb, xc}, {ya, yb, yc}, {fb, fd, fm}});
            out.push_back({{xa, xb, xc}, {yb, yb, yc}, {fc, fd, fm}});
        }
    return out;
}

// Contours at node values too (1.0 + 0.05 x 60 = 4.0 and 1 + 0.08 x 30 = 3.4
// are values of grid nodes), so crossings at corners are exercised.
const float contours[] = {1.7f, 2.5f, 3.4f, 4.0f, 5.2f, 6.1f, 7.3f, 8.0f};
constexpr int Nc = 8;

class Band_Fill : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        dc = Create_Image_Context(Width, Height);
        ASSERT_NE(dc, nullptr);
        Set_Poly_Fill_Mode(dc, FILL_WINDING);
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Plot_Test::TearDown();
    }

    // Every pixel whose centre lies more than 1.5 pixels from every contour
    // line shows its band's colour; every pixel of the grid is painted and
    // none outside it.
    void Check_Image()
    {
        int checked = 0;
        for (int py = 0; py < Height; ++py)
            for (int px = 0; px < Width; ++px) {
                const Colour c = Get_Pixel(dc, px, py);
                const bool inside = px >= X0 && px <= X0 + (Nx - 1) * Step && py >= Y0 && py <= Y0 + (Ny - 1) * Step;
                if (!inside) {
                    ASSERT_EQ(c, White) << "painted outside the grid at " << px << ", " << py;
                    continue;
                }
                ASSERT_NE(c, White) << "left unpainted at " << px << ", " << py;
                // The field's range over the square 1.5 pixels around the centre.
                const double cx = px + 0.5, cy = py + 0.5;
                double lo = 1e30, hi = -1e30;
                for (double dx : {-1.5, 1.5})
                    for (double dy : {-1.5, 1.5}) {
                        lo = std::min(lo, Field(cx + dx, cy + dy));
                        hi = std::max(hi, Field(cx + dx, cy + dy));
                    }
                if (Contour_Band(static_cast<float>(lo), Nc, contours) !=
                    Contour_Band(static_cast<float>(hi), Nc, contours))
                    continue;   // next to a contour line
                const int band = Contour_Band(static_cast<float>(Field(cx, cy)), Nc, contours);
                ASSERT_EQ(c, gs.colours[band]) << "band " << band << " at " << px << ", " << py;
                ++checked;
            }
        EXPECT_GT(checked, (Nx - 1) * Step * (Ny - 1) * Step / 2);   // most of the grid was checked
    }
    Draw_Context* dc = nullptr;
};

TEST_F(Band_Fill, ContourTrianglesPaintEveryBandInItsColour)
{
    for (const Grid_Triangle& t : Triangles())
        Fill_Contour_Triangle(Nc, t.x, t.y, t.v, contours, dc, gs.colour_brushes, gs.colour_pens);
    Check_Image();
}

TEST_F(Band_Fill, MethodTwoPolygonsPaintTheSameBands)
{
    Triangle_Band_Record record;
    record.method = 2;
    for (const Grid_Triangle& t : Triangles())
        Fill_Triangle_Bands(Nc, t.x, t.y, t.v, contours, &record, dc, gs.colour_brushes, gs.colour_pens);
    EXPECT_GT(record.count, 0);
    Check_Image();
}

TEST_F(Band_Fill, MethodOneRecordedPiecesFillStripsWithoutDataPoints)
{
    // Boundary lines only; the strips between them, most of which hold no
    // data point, are filled from the recorded pieces.
    std::vector<Band_Piece> pieces(4000);
    std::vector<int32_t> segments(4000);
    Triangle_Band_Record record;
    record.method = 1;
    record.pieces = pieces.data();
    record.piece_capacity = static_cast<int64_t>(pieces.size());
    record.segment_contours = segments.data();
    record.segment_capacity = static_cast<int64_t>(segments.size());
    Select_Object(dc, gs.colour_pens[19]);
    int64_t drawn = 0;
    for (const Grid_Triangle& t : Triangles()) {
        const int64_t before = record.count;
        drawn = Fill_Triangle_Bands(Nc, t.x, t.y, t.v, contours, &record, dc, gs.colour_brushes, gs.colour_pens);
        for (int64_t k = before + 1; k <= drawn; ++k)
            ASSERT_TRUE(segments[k] >= 1 && segments[k] <= Nc);
    }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(record.overflow, 0);
    // Before the fill only the black boundary lines are there.
    int black = 0;
    for (int py = 0; py < Height; ++py)
        for (int px = 0; px < Width; ++px) {
            Colour c = Get_Pixel(dc, px, py);
            ASSERT_TRUE(c == White || c == Black);
            black += c == Black;
        }
    EXPECT_GT(black, 0);
    Fill_Band_Pieces(&record, dc, gs.colour_brushes, gs.colour_pens, gs.colour_pens[19]);
    Check_Image();
}

// The single-precision helpers of the contour values.
TEST(Band_Pieces, SinglePrecisionFloorLogarithmAndPower)
{
    EXPECT_FLOAT_EQ(Floor_Float(-1.5f), -2.0f);
    EXPECT_FLOAT_EQ(Log_Float(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(Power_Float(2.0f, 10.0f), 1024.0f);
}

TEST(Band_Pieces, CountsAndShapesOfOneTriangle)
{
    const int x[3] = {0, 60, 0}, y[3] = {0, 0, 60};
    Band_Piece pieces[33];
    // 1, 2, 3 with contours 1.5 and 2.5: a triangle in band 0, a pentagon in
    // band 1 through the middle corner, a triangle in band 2.
    const float rising[3] = {1.0f, 2.0f, 3.0f};
    const float two[2] = {1.5f, 2.5f};
    ASSERT_EQ(Triangle_Band_Pieces(2, x, y, rising, two, pieces), 3);
    EXPECT_EQ(pieces[0].band, 0);
    EXPECT_EQ(pieces[0].count, 3);
    EXPECT_EQ(pieces[1].band, 1);
    EXPECT_EQ(pieces[1].count, 5);
    EXPECT_EQ(pieces[1].x[2], 60);   // the middle corner
    EXPECT_EQ(pieces[1].y[2], 0);
    EXPECT_EQ(pieces[2].band, 2);
    EXPECT_EQ(pieces[2].count, 3);
    // Crossings: 1.5 at the quarter of the long edge (0, 15) and halfway to the middle corner (30, 0).
    EXPECT_EQ(pieces[0].x[1], 30);
    EXPECT_EQ(pieces[0].y[2], 15);

    const struct {
        float v[3];
        float t[2];
        int pieces, first_band, count_added;
    } cases[] = {
        {{5, 5, 5}, {1, 10}, 1, 1, 0},          // flat inside band 1: one piece, the count unchanged
        {{10, 10, 10}, {1, 10}, 1, 1, 0},       // flat at a contour value: the band below it
        {{0.5f, 0.7f, 0.9f}, {1, 10}, 1, 0, 0}, // below the first value
        {{12, 13, 14}, {1, 10}, 1, 2, 0},       // above the last
        {{1, 2, 10}, {3, 10}, 2, 0, 2},         // the top corner on the last contour: band 1 holds it
        {{1, 2, 10}, {1, 10}, 1, 1, 0},         // a contour at the lowest corner only: no piece below it
        {{3, 3, 10}, {3, 5}, 2, 1, 2},          // a contour at both lower corners' value
        {{2, 1, 1}, {1.5f, 10}, 2, 0, 2},       // low corners 2 and 3, high corner 1
    };
    Draw_Context* dc = Create_Image_Context(80, 80);
    ASSERT_NE(dc, nullptr);
    Draw_Object* brushes[3] = {Create_Solid_Brush(Rgb(255, 0, 0)), Create_Solid_Brush(Rgb(0, 255, 0)),
                               Create_Solid_Brush(Rgb(0, 0, 255))};
    for (const auto& c : cases) {
        int n = Triangle_Band_Pieces(2, x, y, c.v, c.t, pieces);
        EXPECT_EQ(n, c.pieces) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_EQ(pieces[0].band, c.first_band) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        Triangle_Band_Record record;
        record.count = 7;
        EXPECT_EQ(Fill_Triangle_Bands(2, x, y, c.v, c.t, &record, dc, brushes, nullptr), 7 + c.count_added);
    }
    // The running count grows by the three pieces of 1, 2, 3.
    Triangle_Band_Record record;
    EXPECT_EQ(Fill_Triangle_Bands(2, x, y, rising, two, &record, dc, brushes, nullptr), 3);
    // Method 1: two boundary segments, contour numbers 1 and 2.
    int32_t segments[8] = {};
    Triangle_Band_Record lines;
    lines.method = 1;
    lines.segment_contours = segments;
    lines.segment_capacity = 8;
    EXPECT_EQ(Fill_Triangle_Bands(2, x, y, rising, two, &lines, dc, brushes, nullptr), 2);
    EXPECT_EQ(segments[1], 1);
    EXPECT_EQ(segments[2], 2);
    for (Draw_Object* b : brushes)
        Delete_Object(b);
    Delete_Image_Context(dc);
}

TEST_F(Band_Fill, FloodFillFromADataPointTakesTheBandBelowAnEqualValue)
{
    // A black square keeps the fill in; method 1 fills up to the border colour.
    Select_Object(dc, Get_Stock_Object(STOCK_BLACK_PEN));
    Select_Object(dc, Get_Stock_Object(STOCK_NULL_BRUSH));
    Rectangle(dc, 40, 40, 80, 80);
    gs.section_style = 1;
    gs.fill_border_colour = Black;
    const float values[2] = {3.0f, 2.0f};
    const float t[2] = {1.0f, 2.0f};
    Draw_Rect bounds{30, 30, 100, 100};
    const Point_Band_Fill fill{2, values, t, gs.colour_brushes, &bounds};
    Fill_Pseudosection_Band(&gs, &fill, 60, 60, 2, dc);
    EXPECT_EQ(Get_Pixel(dc, 50, 70), gs.colours[1]);   // 2.0 equals t2: band 1
    EXPECT_EQ(Get_Pixel(dc, 90, 90), White);            // outside the square
    // A second fill finds no unfilled pixel there and changes nothing.
    Fill_Pseudosection_Band(&gs, &fill, 60, 60, 1, dc);
    EXPECT_EQ(Get_Pixel(dc, 50, 70), gs.colours[1]);
    // Outside the bounds nothing starts.
    Fill_Pseudosection_Band(&gs, &fill, 20, 20, 1, dc);
    EXPECT_EQ(Get_Pixel(dc, 20, 20), White);
}

TEST_F(Band_Fill, ThickOutlineLiesOutsideTheDataArea)
{
    // Two levels of three points.
    const int x[6] = {50, 80, 110, 60, 80, 100};
    const int y[6] = {40, 40, 40, 70, 70, 70};
    const int32_t starts[3] = {1, 4, 7};
    Draw_Thick_Polyline(x, y, starts, 2, 6, 1, dc, gs.colour_pens);
    // The first level from 15 pixels left of its first point, at rows 41 down to 36.
    for (int dy = 1; dy >= -4; --dy)
        EXPECT_EQ(Get_Pixel(dc, 40, 40 + dy), gs.colours[19]) << dy;
    EXPECT_EQ(Get_Pixel(dc, 40, 42), White);
    EXPECT_EQ(Get_Pixel(dc, 120, 36), gs.colours[19]);
    // The last level, rows 69 to 74; the flanks run outwards.
    EXPECT_EQ(Get_Pixel(dc, 90, 74), gs.colours[19]);
    EXPECT_EQ(Get_Pixel(dc, 90, 68), White);
    EXPECT_EQ(Get_Pixel(dc, 53, 55), gs.colours[19]);
    EXPECT_EQ(Get_Pixel(dc, 107, 55), gs.colours[19]);
    EXPECT_EQ(Get_Pixel(dc, 80, 55), White);
    // Mode 2 wipes it with pen 18 (white).
    Draw_Thick_Polyline(x, y, starts, 2, 6, 2, dc, gs.colour_pens);
    EXPECT_EQ(Get_Pixel(dc, 40, 38), gs.colours[18]);
}

}  // namespace
