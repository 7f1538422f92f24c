// Block corners lowered by the surface elevation of the nearest grid node.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "plot/box_model.h"
#include "results/topography_plot.h"
#include "shell/survey_data.h"

namespace {

TEST(Topography_Plot, CornersFollowTheNearestNodeElevation)
{
    Survey_Data* s = new Survey_Data();
    double xg[3] = {0, 1, 2}, yg[2] = {0, 1};
    s->ngridx = 3;
    s->ngridy = 2;
    s->xgrid = xg;
    s->ygrid = yg;
    const float elevation[6] = {2, 4, 6, 8, 10, 12};   // metres, unit spacing 2
    Box_Model m({2}, {1}, {0, 1}, 2, 1);
    float nx[6], ny[6], nz[6], lo = 0, hi = 0;
    int subdivision = 2;
    const int32_t cx[1] = {2}, cy[1] = {1};
    std::vector<float> z = m.cz;
    Prepare_Topography_Plot(s, 1, 3, &subdivision, 2.0f, elevation, &lo, &hi, nx, ny, nz, m.cx.data(), m.cy.data(),
                            z.data(), 1, cx, cy);
    EXPECT_EQ(subdivision, 3);
    EXPECT_FLOAT_EQ(lo, 1.0f);
    EXPECT_FLOAT_EQ(hi, 6.0f);
    EXPECT_FLOAT_EQ(nx[4], 1.0f);
    EXPECT_FLOAT_EQ(ny[4], 1.0f);
    EXPECT_FLOAT_EQ(nz[4], 5.0f);
    // Block 2 (x 1..2), corner 2 at (2, 1): node (3, 2) at 6; corner 4 of block 1 at (0, 0), depth 1: 1 - 1.
    EXPECT_FLOAT_EQ(z[8 + 2], 0.0f - 6.0f);
    EXPECT_FLOAT_EQ(z[4], 1.0f - 1.0f);
    // A distorted grid keeps its corners; the node arrays are still filled.
    std::vector<float> z2 = m.cz;
    nz[0] = -99;
    Prepare_Topography_Plot(s, 2, 2, &subdivision, 2.0f, elevation, &lo, &hi, nx, ny, nz, m.cx.data(), m.cy.data(),
                            z2.data(), 1, cx, cy);
    EXPECT_EQ(z2, m.cz);
    EXPECT_FLOAT_EQ(nz[0], 1.0f);
    s->xgrid = nullptr;
    s->ygrid = nullptr;
    delete s;
}

}  // namespace
