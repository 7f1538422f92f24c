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
    float nx[6], ny[6], nz[6];
    const int32_t cx[1] = {2}, cy[1] = {1};
    std::vector<float> z = m.cz;
    Topography_Plot_Request rq;
    rq.topo_model_type = 1;
    rq.nodes_per_spacing = 3;
    rq.unit_spacing = 2.0f;
    rq.surface_elevations = elevation;
    rq.node_x = nx;
    rq.node_y = ny;
    rq.node_z = nz;
    rq.corner_x = m.cx.data();
    rq.corner_y = m.cy.data();
    rq.corner_z = z.data();
    rq.layers = 1;
    rq.counts_x = cx;
    rq.counts_y = cy;
    Prepare_Topography_Plot(s, &rq);
    EXPECT_EQ(rq.subdivision, 3);
    EXPECT_FLOAT_EQ(rq.lowest, 1.0f);
    EXPECT_FLOAT_EQ(rq.highest, 6.0f);
    EXPECT_FLOAT_EQ(nx[4], 1.0f);
    EXPECT_FLOAT_EQ(ny[4], 1.0f);
    EXPECT_FLOAT_EQ(nz[4], 5.0f);
    // Block 2 (x 1..2), corner 2 at (2, 1): node (3, 2) at 6; corner 4 of block 1 at (0, 0), depth 1: 1 - 1.
    EXPECT_FLOAT_EQ(z[8 + 2], 0.0f - 6.0f);
    EXPECT_FLOAT_EQ(z[4], 1.0f - 1.0f);
    // A distorted grid keeps its corners; the node arrays are still filled.
    std::vector<float> z2 = m.cz;
    nz[0] = -99;
    rq.topo_model_type = 2;
    rq.nodes_per_spacing = 2;
    rq.corner_z = z2.data();
    Prepare_Topography_Plot(s, &rq);
    EXPECT_EQ(z2, m.cz);
    EXPECT_FLOAT_EQ(nz[0], 1.0f);
    s->xgrid = nullptr;
    s->ygrid = nullptr;
    delete s;
}

}  // namespace
