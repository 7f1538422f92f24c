// Electrodes on mesh nodes: interpolation weights, node shifts of the
// distorted grid, far electrodes and long-electrode cells.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_fixture.h"

namespace {

const std::vector<float> Depths = {0.0f, 0.5f, 1.075f, 1.73625f};

}  // namespace

TEST(MeshElectrodes, InterpolationWeightsOfEveryElectrodeSumToOne)
{
    Mesh_Test_Setup t(4, 3, Depths);
    // (x, y, depth, expected node count): on a node, within sqrt(0.001) of
    // it, on a node line, between four nodes; buried between eight, and
    // buried on a node level (the four of the other level drop out).
    const struct { double x, y, depth; int count; } cases[] = {
        {1.0, 1.0, 0.0, 1}, {1.01, 1.0, 0.0, 1}, {1.2, 1.0, 0.0, 2}, {1.2, 0.9, 0.0, 4},
        {1.2, 0.9, 0.6, 8}, {1.2, 0.9, 0.5, 4}, {2.9, 1.45, 0.9, 8},
    };
    const int count = static_cast<int>(std::size(cases));
    for (int p = 0; p < count; ++p) {
        t.points[p].x = cases[p].x;
        t.points[p].y = cases[p].y;
        t.points[p].depth = cases[p].depth;
        t.points[p].used = 1;
    }
    t.survey->num_point_elecs = count;
    t.survey->sub_point_elecs = 3;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    EXPECT_EQ(t.mesh.interpolate_point_electrodes, 1);
    for (int p = 0; p < count; ++p) {
        const Electrode_Node_Entry& e = t.nodes[12 + p];
        EXPECT_EQ(e.node_count, cases[p].count) << "electrode " << p;
        EXPECT_NEAR(Weight_Sum(e), 1.0, 1e-6) << "electrode " << p;
        EXPECT_EQ(e.nodes[0], t.mesh.electrode_node[12 + p]);
    }
    // Hand values: on the line, 0.2 from the node and 0.3 from its neighbour.
    EXPECT_NEAR(t.nodes[14].weights[0], 0.6, 1e-6);
    EXPECT_NEAR(t.nodes[14].weights[1], 0.4, 1e-6);
    // Bilinear: fx = 0.4, fy = 0.2 in the order (ix,iy), (ix,iy'), (ix',iy'), (ix',iy).
    const float bilinear[4] = {0.48f, 0.12f, 0.08f, 0.32f};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(t.nodes[15].weights[k], bilinear[k], 1e-6);
    // Buried 0.1 below the level at 0.5, whose neighbour below is 1.075.
    const double below = 0.1 / 0.575;
    EXPECT_NEAR(t.nodes[16].weights[0], 0.48 * (1 - below), 1e-6);
    EXPECT_NEAR(t.nodes[16].weights[4], 0.48 * below, 1e-6);
}

TEST(MeshElectrodes, DistortedGridPullsNodesOntoUsedElectrodes)
{
    Mesh_Test_Setup t(3, 3, Depths);
    t.xgrid = {0.0, 2.0, 4.0};
    t.ygrid = {0.0, 2.0, 4.0};
    t.survey->xgrid = t.xgrid.data();
    t.survey->ygrid = t.ygrid.data();
    t.model->point_elec_mesh = 1;
    // 0.5 from its node (a tie between two node lines keeps the first), 0.005
    // from its node, and an unused one 0.4 away.
    t.points[0] = Point_Electrode_Record{};
    t.points[0].x = 2.5;
    t.points[0].y = 2.0;
    t.points[0].used = 1;
    t.points[1].x = 0.005;
    t.points[1].y = 4.0;
    t.points[1].used = 1;
    t.points[2].x = 4.0;
    t.points[2].y = 0.4;
    t.points[2].used = 0;
    t.survey->num_point_elecs = 3;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    EXPECT_EQ(t.mesh.interpolate_point_electrodes, 0);
    const int ix = 4 + 2, iy = 4 + 2;  // node of (2, 2); node lines 1 apart
    EXPECT_FLOAT_EQ(t.Node_X(ix, iy, 1), 2.5f);
    for (int level : {1, t.mesh.lz}) {
        EXPECT_NEAR(t.Node_X(ix + 1, iy, level), 3.0 + 0.3625, 1e-5);
        EXPECT_NEAR(t.Node_X(ix - 1, iy, level), 1.0 + 0.3625, 1e-5);
        EXPECT_NEAR(t.Node_X(ix, iy + 1, level), 2.0 + 0.3625, 1e-5);
        EXPECT_NEAR(t.Node_X(ix + 1, iy - 1, level), 3.0 + 0.725 * 0.3625, 1e-5);
        EXPECT_FLOAT_EQ(t.Node_Y(ix + 1, iy, level), 2.0f);
    }
    // The small offset and the unused electrode move nothing.
    EXPECT_FLOAT_EQ(t.Node_X(4, 8, 1), 0.0f);
    EXPECT_FLOAT_EQ(t.Node_Y(8, 4, 1), 0.0f);
    EXPECT_FLOAT_EQ(t.Node_Y(8, 5, 1), 1.0f);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(t.nodes[9 + p].node_count, 1);
}

TEST(MeshElectrodes, FarElectrodesOnTheMeshKeepClearOfItsEdge)
{
    Mesh_Test_Setup t(4, 3, Depths);
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    const Forward_Mesh& m = t.mesh;
    const double x0 = m.xnode[3], y0 = m.ynode[3];
    t.model->remote_electrodes_on_mesh = 1;
    // On y node line 2 (0-based), 0.2 above it: the far current electrode is
    // accepted with the node above, the far potential electrode is not.
    t.survey->c2_remote_x = t.survey->p2_remote_x = m.xnode[5] - x0;
    t.survey->c2_remote_y = t.survey->p2_remote_y = m.ynode[2] + 0.2 - y0;
    Set_Remote_Electrode_Nodes(t.survey.get(), t.model.get(), &t.mesh, 4);
    const int32_t* table = m.remote_electrode_nodes;
    EXPECT_EQ(table[0], 2);
    EXPECT_EQ(table[1], 5);
    EXPECT_EQ(table[2], 2);
    EXPECT_EQ(table[3], 5);
    EXPECT_EQ(table[4], 3);
    EXPECT_EQ(table[5], 0);
    EXPECT_EQ(t.model->remote_electrodes_on_mesh, 1);
    EXPECT_DOUBLE_EQ(m.remote_node_y[1], m.ynode[3]);
    // Each listed node becomes one more electrode after the grid electrodes.
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 4), MESH_OK);
    EXPECT_EQ(m.electrode_count, 14);
    EXPECT_EQ(m.electrode_node[12], 6 + m.lx * 2);
    EXPECT_EQ(m.electrode_node[13], 6 + m.lx * 3);
    // Another arrangement, far current electrode rejected: no far electrodes at all.
    t.survey->c2_remote_y = m.ynode[1] - y0;
    Set_Remote_Electrode_Nodes(t.survey.get(), t.model.get(), &t.mesh, 0);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(t.model->remote_electrodes_on_mesh, 0);
}

TEST(MeshElectrodes, LongElectrodeCellsCarryTheRodConductance)
{
    for (int smaller : {0, 1}) {
        Mesh_Test_Setup t(4, 3, Depths);
        Long_Electrode_Record& r = t.longs[0];
        r.top_x = r.top_y = 1.0;
        r.top_z = 0.0;
        r.bottom_z = 1.3;  // nearest level 1.075, the fourth
        r.resistivity = 0.01f;
        r.area = 1e-4;
        t.survey->num_long = 1;
        t.model->long_elec_mesh = smaller;
        ASSERT_EQ(t.Allocate(), MESH_OK);
        ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
        const int ix = 6, iy = 6;
        EXPECT_EQ(r.mesh_values[0], ix);
        EXPECT_EQ(r.mesh_values[8], 4);
        EXPECT_EQ(t.mesh.electrode_node[12], ix + t.mesh.lx * (iy - 1));
        // sigma A4 zb = length x section / resistivity, A4 the 2 x 2 cells
        // around the node (1.0), times 0.1 squared in the smaller mesh.
        const double a4 = smaller ? 0.01 : 1.0;
        const double expected = 1.3 * 1e-4 / 0.01 / (a4 * t.mesh.znode[3]);
        const Forward_Mesh& m = t.mesh;
        for (int k = 1; k <= 4; ++k) {
            for (int j = iy - 1; j <= iy; ++j) {
                for (int i = ix - 1; i <= ix; ++i) {
                    const int64_t c = (i - 1) + int64_t(m.nx_cells) * ((j - 1) + int64_t(m.ny_cells) * (k - 1));
                    EXPECT_EQ(m.mesh_cell_active[c], k < 4 ? 0 : 1);
                    if (k < 4) {
                        EXPECT_NEAR(m.mesh_cell_fixed_value[c], expected, expected * 1e-5);
                    }
                }
            }
        }
        // The smaller mesh pulls the neighbours to 0.1 of their distance.
        EXPECT_NEAR(t.Node_X(ix + 1, iy, 2) - t.Node_X(ix, iy, 2), smaller ? 0.05 : 0.5, 1e-6);
        EXPECT_NEAR(t.Node_Y(ix, iy - 1, 4) - t.Node_Y(ix, iy, 4), smaller ? -0.05 : -0.5, 1e-6);
    }
}

TEST(MeshElectrodes, LongElectrodeBottomMidwayEndsOnTheUpperLevel)
{
    Mesh_Test_Setup t(4, 3, Depths);
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    Long_Electrode_Record& r = t.longs[0];
    r.top_x = r.top_y = 1.0;
    r.bottom_z = (static_cast<double>(t.mesh.znode[2]) + t.mesh.znode[3]) / 2;
    r.resistivity = 1.0f;
    r.area = 1e-4;
    t.survey->num_long = 1;
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    EXPECT_EQ(r.mesh_values[8], 3);
}
