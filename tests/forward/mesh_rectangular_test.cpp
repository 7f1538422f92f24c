// The rectangular-grid mesh: node spacings, edge growth, vertical intervals,
// node numbering of the grid electrodes and the node-order check.
#include <gtest/gtest.h>

#include <cmath>

#include "grid/model_layers.h"
#include "mesh_test_fixture.h"

TEST(MeshSpacing, IntervalsPerGridSpacingAndGrowingEdges)
{
    // (nenodes, interior spacing): values other than 3 and 4 give halves.
    const struct { int nenodes; float spacing; } cases[] = {{2, 0.5f}, {3, 1.0f / 3}, {4, 0.25f}, {5, 0.5f}};
    for (const auto& c : cases) {
        Mesh_Test_Setup t(4, 3, {0.0f, 0.5f, 1.075f, 1.73625f}, c.nenodes == 5 ? 2 : c.nenodes, 4);
        t.model->nenodes = c.nenodes;
        ASSERT_EQ(t.Allocate(), MESH_OK);
        ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
        const int n = t.mesh.nodes_per_spacing;
        for (int k = 0; k < n * 3; ++k)
            EXPECT_FLOAT_EQ(t.mesh.dxnode[3 + k], c.spacing) << c.nenodes;
        // Edges grow from the adjacent interior spacing by 1.2 on both sides.
        EXPECT_FLOAT_EQ(t.mesh.dxnode[2], c.spacing * 1.2f);
        EXPECT_FLOAT_EQ(t.mesh.dxnode[0], c.spacing * 1.2f * 1.2f * 1.2f);
        EXPECT_FLOAT_EQ(t.mesh.dxnode[3 + 3 * n], c.spacing * 1.2f);
        // Grid electrode k = j ngridx + i + 1 sits on node (4 + n i, 4 + n j).
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(t.mesh.electrode_node[j * 4 + i], (4 + n * i) + t.mesh.lx * (4 + n * j - 1));
        // The first grid electrode is the horizontal origin at every level.
        for (int level = 1; level <= t.mesh.lz; ++level) {
            EXPECT_EQ(t.Node_X(4, 4, level), 0.0f);
            EXPECT_EQ(t.Node_Y(4, 4, level), 0.0f);
        }
        EXPECT_EQ(t.mesh.electrode_count, 12);
    }
}

TEST(MeshSpacing, CapNonUniformGridAndTankSides)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f}, 2, 7);
    t.xgrid = {0.0, 1.0, 3.0};
    t.survey->xgrid = t.xgrid.data();
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Prepare_Mesh_Build(t.survey.get(), t.model.get(), &t.mesh, 2), MESH_OK);
    Set_Mesh_Node_Spacing(t.survey.get(), t.model.get(), &t.mesh);
    // Each grid interval its own sub-spacing; the high edge starts from the last.
    EXPECT_FLOAT_EQ(t.mesh.dxnode[6], 0.5f);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[8], 1.0f);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[10], 1.2f);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[5], 0.6f);
    // The spacing limit: 1200 x smallest grid interval / nodes per spacing.
    EXPECT_FLOAT_EQ(t.model->edge_distance, 600.0f);
    t.model->mesh_growth = 1000.0f;
    Set_Mesh_Node_Spacing(t.survey.get(), t.model.get(), &t.mesh);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[5], 500.0f);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[4], 600.0f);
    EXPECT_FLOAT_EQ(t.mesh.dxnode[0], 600.0f);

    // Tank, extended_mesh_buffer_nodes 2: five ungrown intervals at high x
    // and low y, three at low x and high y.
    t.model->mesh_growth = 1.2f;
    t.survey->tank_model = 1;
    t.model->extended_mesh_buffer_nodes = 2;
    Set_Mesh_Node_Spacing(t.survey.get(), t.model.get(), &t.mesh);
    auto ungrown = [](const float* s, int from, int step, float b) {
        int k = 0;
        while (std::fabs(s[from + k * step] - b) < 1e-6f)
            ++k;
        return k;
    };
    EXPECT_EQ(ungrown(t.mesh.dxnode, 5, -1, 0.5f), 3);
    EXPECT_EQ(ungrown(t.mesh.dxnode, 10, 1, 1.0f), 5);
    EXPECT_EQ(ungrown(t.mesh.dynode, 5, -1, 0.5f), 5);
    EXPECT_EQ(ungrown(t.mesh.dynode, 10, 1, 0.5f), 3);
}

TEST(MeshVertical, IntervalsByVerticalMeshSize)
{
    const float t1 = 0.7f, d1 = 0.8f;
    const std::vector<std::vector<float>> expected = {
        {t1 * 0.3f / 0.7f, t1 * 0.4f / 0.7f, d1},
        {t1 * 0.3f / 0.7f, t1 * 0.4f / 0.7f, d1 / 2, d1 / 2},
        {t1 / 3, t1 / 3, t1 / 3, d1 / 3, d1 / 3, d1 - 2 * (d1 / 3)},
        {t1 / 4, t1 / 4, t1 / 4, t1 / 4, d1 / 4, d1 / 4, d1 / 4, d1 - 3 * (d1 / 4)},
    };
    for (unsigned size = 0; size < 4; ++size) {
        Mesh_Test_Setup t(3, 3, {0.0f, 0.7f, 1.5f});
        t.model->vertical_mesh_size = size;
        t.model->lz = Calculate_Vertical_Mesh_Nodes(t.model.get(), 0, 0.0f, 0, 0.0f);
        ASSERT_EQ(t.Allocate(), MESH_OK);
        ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
        const auto& e = expected[size];
        for (size_t k = 0; k < e.size(); ++k)
            EXPECT_FLOAT_EQ(t.mesh.dznode[k], e[k]) << "size " << size << " interval " << k;
        EXPECT_NEAR(t.mesh.znode[e.size()], 1.5f, 1e-6f);
        // Below the model the intervals grow by the edge factor.
        EXPECT_FLOAT_EQ(t.mesh.dznode[e.size()], e.back() * 1.2f);
        // Flat ground: every column has the depths of znode.
        for (int k = 1; k <= t.mesh.lz; ++k)
            EXPECT_EQ(t.Node_Z(2, 3, k), t.mesh.znode[k - 1]);
    }
}

TEST(MeshNumbering, FiniteDifferenceAndFiniteElementNumbers)
{
    Mesh_Test_Setup t(4, 3, {0.0f, 0.5f, 1.075f, 1.73625f}, 2, 4);  // lx 13, ly 11, lz 9
    ASSERT_EQ(t.model->lz, 9);
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    // Electrode 6 (second x line, second y line) on node (6, 6, 1).
    EXPECT_EQ(t.mesh.electrode_node[5], 6 + 13 * 5);
    t.model->use_fem = 1;
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    // lx > ly: depth fastest, then y, then x: column (6 - 1) 11 + (6 - 1).
    EXPECT_EQ(t.mesh.electrode_node[5], (5 * 11 + 5) * 9 + 1);
    // With lx <= ly x is the inner direction.
    EXPECT_EQ(Mesh_Node_Number_In(1, 11, 11, 9, 6, 7, 2), ((7 - 1) * 11 + 5) * 9 + 2);
}

TEST(MeshDepthOrder, CrossingLevelsAreReportedOnceAndStopTheMesh)
{
    // An underwater survey whose water surface lies below the ground of a
    // column puts that column's water levels upside down.
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    float table[SUBDIVIDE_BOUNDARIES_MAX];
    int extra = 0;
    const int levels = Subdivide_Thickness(&extra, 2.0f, table, 0);
    t.mesh.water_levels = levels;
    std::copy(table, table + levels + 1, t.mesh.water_level_table);
    t.survey->underwater = 1;
    t.survey->zwater = 0.0f;
    for (float& o : t.offset)
        o = -2.0f;
    t.offset[20] = 0.5f;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    EXPECT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_ERROR_Z_REVERSAL);
    EXPECT_EQ(t.mesh.z_reversal, 1);
    const auto boxes = t.Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error Message");
    EXPECT_EQ(boxes[0].text.rfind("Z coordinate reversal at node ", 0), 0u);

    // Two levels only 1e-5 apart in every column: one message.
    Start_Box_Recording();
    t.mesh.water_levels = 0;
    t.survey->underwater = 0;
    for (float& o : t.offset)
        o = 0.0f;
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    const int64_t columns = static_cast<int64_t>(t.mesh.lx) * t.mesh.ly;
    for (int64_t q = 0; q < columns; ++q)
        t.mesh.node_z[columns * 2 + q] = t.mesh.node_z[columns + q] + 1e-5f;
    EXPECT_EQ(Check_Node_Depth_Order(&t.mesh), MESH_ERROR_Z_REVERSAL);
    ASSERT_EQ(t.Shown_Boxes().size(), 1u);
    EXPECT_EQ(t.Shown_Boxes()[0].text, "Z coordinate reversal at node 1 1 2");
}

TEST(MeshCapacity, SizesBeyondTheArraysAreRefused)
{
    Mesh_Test_Setup t(4, 3, {0.0f, 0.5f, 1.075f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    t.model->lx += 1;  // one node line more than allocated
    EXPECT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_ERROR_CAPACITY);
    t.model->lx -= 1;
    t.model->array_sizes.electrodes = 11;  // 12 grid electrodes
    EXPECT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_ERROR_CAPACITY);
    EXPECT_EQ(t.Shown_Boxes().size(), 2u);
}
