// The trapezoidal grid picture rendered offscreen: cells coloured by their
// corner angles and outline, the counts stored in the survey, and the marks
// of the nodes the data use.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "grid/trapezoidal_display.h"
#include "platform/draw.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/results_fixture.h"
#include "shell/graphics_settings.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

class Trapezoidal_Display : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Init_Graphics_Objects(&gs);
        dc = Create_Image_Context(900, 700);
        ASSERT_NE(dc, nullptr);
        Fill_Image(dc, Rgb(255, 255, 255));
    }
    void TearDown() override
    {
        Delete_Image_Context(dc);
        Release_Graphics_Objects(&gs);
        Results_Test::TearDown();
    }
    // A grid of nx x ny nodes at the given positions (x fastest).
    Survey_Data* Grid(int nx, int ny, const std::vector<std::array<double, 2>>& nodes)
    {
        Survey_Data* s = run_survey.get();
        s->grid_type = 2;
        s->ngridx = nx;
        s->ngridy = ny;
        s->spxx = 1;
        for (size_t k = 0; k < nodes.size(); ++k) {
            s->elec_pos[k].x = nodes[k][0];
            s->elec_pos[k].y = nodes[k][1];
            s->elec_used[k] = 0;
        }
        return s;
    }
    // The pixel of position (x, y) of a one-cell grid drawn with its extents.
    Colour At(const Survey_Data* s, double x, double y) const
    {
        (void)s;
        return Get_Pixel(dc, static_cast<int>((x - xmin) * scale + left), static_cast<int>(bottom - (y - ymin) * scale));
    }
    // The layout of Draw_Trapezoidal_Grid for extents ex, ey.
    void Layout(double x0, double y0, double ex, double ey)
    {
        Text_Metrics tm;
        Get_Text_Metrics(dc, &tm);
        const int h = tm.height, cw = tm.ave_char_width;
        const float sy = static_cast<float>((700 - 14.0 * h) / ey), sx = static_cast<float>((900 - 38.0 * cw) / ex);
        xmin = x0;
        ymin = y0;
        if (sy > sx) {
            scale = sx;
            left = 19 * cw;
            top = static_cast<int>((700 - ey * sx) / 2);
        } else {
            scale = sy;
            left = static_cast<int>((900 - ex * sy) / 2);
            top = 4 * h;
        }
        bottom = top + static_cast<int>(ey * scale);
    }
    Graphics_Settings_Record gs;
    Draw_Context* dc = nullptr;
    double xmin = 0, ymin = 0, scale = 1;
    int left = 0, top = 0, bottom = 0;
};

TEST_F(Trapezoidal_Display, CellsAreColouredByTheirShape)
{
    struct Case {
        const char* name;
        double corner_deg;   // parallelogram angle at P0; 0: the bow tie; 90: a rectangle
        Colour colour;
        int degenerate, small;
    };
    const Case cases[] = {
        {"rectangle", 90, Rgb(255, 255, 255), 0, 0},
        {"twenty degrees", 20, Rgb(0, 255, 0), 0, 1},
        {"eight degrees", 8, Rgb(255, 0, 0), 1, 0},
        {"bow tie", 0, Rgb(255, 0, 0), 1, 0},
    };
    for (const Case& c : cases) {
        Fill_Image(dc, Rgb(255, 255, 255));
        std::vector<std::array<double, 2>> nodes;
        double probe[2];
        if (c.corner_deg == 0) {
            // P0 (0,0), P1 (4,0), then row 1: P3 (4,4), P2 (0,4): the outline
            // P0 P1 P2 P3 crosses itself; every angle is 45 degrees.
            nodes = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
            probe[0] = 2;
            probe[1] = 0.7;
        } else {
            const double a = c.corner_deg * Pi / 180, L = 3;
            const double px = L * std::cos(a), py = L * std::sin(a);
            nodes = {{0, 0}, {4, 0}, {px, py}, {4 + px, py}};
            probe[0] = (4 + px) / 2;
            probe[1] = py / 2;
        }
        Survey_Data* s = Grid(2, 2, nodes);
        double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
        for (const auto& n : nodes) {
            x0 = std::min(x0, n[0]);
            x1 = std::max(x1, n[0]);
            y0 = std::min(y0, n[1]);
            y1 = std::max(y1, n[1]);
        }
        Layout(x0, y0, x1 - x0, y1 - y0);
        EXPECT_EQ(Draw_Trapezoidal_Grid(&gs, s, nullptr, dc), c.degenerate) << c.name;
        EXPECT_EQ(s->degenerate_cells, c.degenerate) << c.name;
        EXPECT_EQ(s->small_angle_cells, c.small) << c.name;
        EXPECT_EQ(At(s, probe[0], probe[1]), c.colour) << c.name;
        Save_Image_File(dc, (std::string("trapezoidal_grid_") + (c.corner_deg == 0 ? "bowtie" : std::to_string(static_cast<int>(c.corner_deg))) + ".png").c_str(), IMAGE_PNG);
    }
}

TEST_F(Trapezoidal_Display, UsedNodesAreCirclesOrCrossesOnLargeGrids)
{
    for (int nx : {4, 151}) {
        Fill_Image(dc, Rgb(255, 255, 255));
        const int ny = 3;
        std::vector<std::array<double, 2>> nodes;
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                nodes.push_back({static_cast<double>(i), static_cast<double>(j)});
        Survey_Data* s = Grid(nx, ny, nodes);
        for (int k = 0; k < nx * ny; ++k)
            s->elec_used[k] = 1;
        s->elec_used[1] = 0;   // one node no datum uses
        Layout(0, 0, nx - 1, ny - 1);
        EXPECT_EQ(Draw_Trapezoidal_Grid(&gs, s, nullptr, dc), 0);
        const Colour mark = gs.colours[15];
        // The circle of radius 5 covers 3 pixels right of its node; the
        // cross reaches 2 pixels along the diagonals only.
        auto right_of = [&](int i, int j) {
            return Get_Pixel(dc, static_cast<int>(i * scale + left) + 3, static_cast<int>(bottom - j * scale));
        };
        if (nx == 4) {
            EXPECT_EQ(right_of(0, 0), mark);
            EXPECT_EQ(right_of(3, 2), mark);   // last column and last row are marked too
            EXPECT_NE(right_of(1, 0), mark);   // unused
        } else {
            EXPECT_NE(right_of(0, 0), mark);
            EXPECT_EQ(Get_Pixel(dc, static_cast<int>(left) + 2, static_cast<int>(bottom) - 2), mark);
        }
        Save_Image_File(dc, ("trapezoidal_grid_marks_" + std::to_string(nx) + ".png").c_str(), IMAGE_PNG);
    }
}

TEST_F(Trapezoidal_Display, OtherGridsAreRefused)
{
    Survey_Data* s = run_survey.get();
    s->grid_type = 1;
    s->degenerate_cells = 7;
    EXPECT_EQ(Draw_Trapezoidal_Grid(&gs, s, nullptr, dc), 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "This option can only be used for\ndata sets with trapezoidal grid electrodes!");
    EXPECT_EQ(s->degenerate_cells, 7);
}

}  // namespace
