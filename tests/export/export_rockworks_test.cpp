// The RockWorks writer's pieces with hand-computed truths: the value
// formats, the horizontal projection of grid lines measured along the
// ground and the refined heights grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/export_rockworks.h"

namespace {

TEST(XYZG_Values, FormatsFollowTheSizeOfTheValue)
{
    struct Case {
        int kind;
        float value;
        const char* text;
    } cases[] = {
        {0, 100.0f, "    100.0000 "},
        {1, 2.5f, "         2.500"},
        {1, 1.0f, "        1.0000"},
        {1, 0.05f, "       0.05000"},
        {1, 0.005f, "      0.005000"},
        {1, 5e-5f, "    0.00005000"},
        {1, 5e-7f, "  0.0000005000"},
        {2, 1.5f, "         1.500"},
        {2, 1.0f, "        1.0000"},
        {2, 0.0125f, "        0.0125"},
    };
    for (const Case& c : cases) {
        char out[64];
        Format_XYZG_Value(out, sizeof out, c.kind, c.value);
        EXPECT_EQ(std::string(out), c.text) << c.kind << " " << c.value;
    }
}

TEST(XYZG_Positions, HorizontalProjectionOfGroundDistances)
{
    // Three lines each way, one unit apart from 0; heights rise 0.6 per
    // line along x, so each x step of 1 along the ground is 0.8 across.
    const float gx[3] = {0, 1, 2}, gy[3] = {0, 1, 2};
    std::vector<float> flat(9, 0.0f), slope(9), hx(9), hy(9);
    // The node tables hx, hy with and without fine layers, halves and thirds.
    const Grid_Node_Tables fine_halves{3, 3, gx, gy, hx.data(), hy.data(), 1, 2};
    const Grid_Node_Tables fine_thirds{3, 3, gx, gy, hx.data(), hy.data(), 1, 3};
    const Grid_Node_Tables coarse_halves{3, 3, gx, gy, hx.data(), hy.data(), 0, 2};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            slope[i + 3 * j] = 0.6f * i;
    Horizontal_Grid_Positions(3, 3, gx, gy, slope.data(), hx.data(), hy.data());
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(hx[i + 3 * j], 0.8f * i, 1e-6f);
            EXPECT_NEAR(hy[i + 3 * j], 1.0f * j, 1e-6f);
        }
    // A corner on a node takes the node's position; between nodes with
    // thirds, the blend at the snapped third.
    float x = 2, y = 1;
    Surface_To_Horizontal_XY(&fine_halves, &x, &y);
    EXPECT_NEAR(x, 1.6f, 1e-6f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    x = 1.0f / 3.0f, y = 0.5f;
    Surface_To_Horizontal_XY(&fine_thirds, &x, &y);
    EXPECT_NEAR(x, 0.8f / 3.0f, 1e-5f);
    EXPECT_NEAR(y, 2.0f / 3.0f, 1e-5f);   // 0.5 snaps to two thirds

    // A flat surface keeps every position, halves included, and a corner
    // beyond the last line is held at the edge.
    Horizontal_Grid_Positions(3, 3, gx, gy, flat.data(), hx.data(), hy.data());
    for (float p : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        float px = p, py = 2.0f - p;
        Surface_To_Horizontal_XY(&coarse_halves, &px, &py);
        EXPECT_NEAR(px, std::ceil(p - 0.5f), 1e-6f) << p;   // without fine layers: the first nearest node
        px = p, py = 2.0f - p;
        Surface_To_Horizontal_XY(&fine_halves, &px, &py);
        EXPECT_NEAR(px, p, 1e-6f) << p;
        EXPECT_NEAR(py, 2.0f - p, 1e-6f) << p;
    }
    x = 2.5f, y = 2.5f;
    Surface_To_Horizontal_XY(&fine_halves, &x, &y);
    EXPECT_NEAR(x, 2.0f, 1e-6f);
    EXPECT_NEAR(y, 2.0f, 1e-6f);
}

TEST(XYZG_Positions, RefinedHeightsGridInterpolatesBetweenNodes)
{
    const float gx[2] = {0, 3}, gy[3] = {0, 1, 2};
    // h = x + 10 y at the nodes: bilinear refinement reproduces it.
    std::vector<float> h = {0, 3, 10, 13, 20, 23};
    std::vector<float> rx, ry, rh;
    ASSERT_EQ(Refined_Heights_Grid(2, 3, gx, gy, h.data(), 3, &rx, &ry, &rh), 0);
    ASSERT_EQ(rx.size(), 4u);
    ASSERT_EQ(ry.size(), 7u);
    for (size_t j = 0; j < ry.size(); ++j)
        for (size_t i = 0; i < rx.size(); ++i)
            EXPECT_NEAR(rh[i + rx.size() * j], rx[i] + 10 * ry[j], 1e-5f);
    EXPECT_FLOAT_EQ(rx[1], 1.0f);
    EXPECT_FLOAT_EQ(ry[3], 1.0f);
    EXPECT_NE(Refined_Heights_Grid(1, 3, gx, gy, h.data(), 2, &rx, &ry, &rh), 0);
}

}  // namespace
