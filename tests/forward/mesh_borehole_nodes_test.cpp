// Electrodes on the nodes of borehole-type meshes, node coordinates from
// spacings and the cell conductivities of the borehole model.
#include <gtest/gtest.h>

#include "forward/forward_model.h"
#include "mesh_test_fixture.h"

TEST(MeshBoreholeNodes, GridElectrodeNumbering)
{
    // 10 x 5 grid, d = 2, first node 14 on both sides: lx = 45, ly = 35.
    Mesh_Test_Setup t(10, 5, {0.0f, 0.5f, 1.075f}, 2, 14);
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Set_Forward_Mesh_Sizes(&t.mesh, t.model.get()), MESH_OK);
    std::vector<float> line_x(45), line_y(35), ex(64), ey(64);
    for (int i = 0; i < 45; ++i)
        line_x[i] = 0.5f * i;
    for (int j = 0; j < 35; ++j)
        line_y[j] = 0.25f * j;
    int next = 1;
    Set_Grid_Electrode_Nodes(t.survey.get(), t.model.get(), &t.mesh, &next, line_x.data(),
                             line_y.data(), ex.data(), ey.data());
    EXPECT_EQ(next, 51);
    EXPECT_EQ(t.mesh.electrode_node[0], 14 + 45 * 13);  // finite differences: 599
    EXPECT_FLOAT_EQ(ex[11], line_x[15]);
    EXPECT_FLOAT_EQ(ey[11], line_y[15]);
    EXPECT_EQ(t.nodes[11].node_count, 1);
    EXPECT_EQ(t.nodes[11].weights[0], 1.0f);
    // From the table: always depth fastest (here y inner, as ly < lx),
    // electrode positions from the table.
    next = 1;
    Set_Grid_Electrode_Nodes_From_Table(t.survey.get(), t.model.get(), &t.mesh, &next, ex.data(), ey.data());
    const int lz = t.mesh.lz;
    EXPECT_EQ(t.mesh.electrode_node[1], ((16 - 1) * 35 + (14 - 1)) * lz + 1);
    EXPECT_FLOAT_EQ(ex[1], 1.0f);
}

TEST(MeshBoreholeNodes, LargestSpacingAndCoordinates)
{
    Mesh_Test_Setup t(3, 2, {0.0f, 0.5f, 1.075f});
    t.elec[1].x = 2.0;  // row spacings 2 and 1, column spacing 1 (d = 2)
    float s = 0, sy = 0;
    Largest_Node_Spacing(t.survey.get(), t.model.get(), &s, &sy);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(sy, 0.5f);
    // All rows at one y: the x spacing.
    for (auto& e : t.elec)
        e.y = 0.0;
    Largest_Node_Spacing(t.survey.get(), t.model.get(), &s, &sy);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(sy, 0.0f);

    t.model->lx = 4;
    t.model->ly = 1;
    t.model->lz = 2;
    const float dx[3] = {1, 1, 2}, dz[1] = {0.5f};
    float x[4], y[1] = {-1.0f}, z[2];
    Cumulative_Node_Coordinates(t.model.get(), dx, nullptr, dz, x, y, z);
    EXPECT_EQ(std::vector<float>(x, x + 4), (std::vector<float>{0, 1, 2, 4}));
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(z[1], 0.5f);
}

TEST(MeshBoreholeNodes, ConductivitiesClampTheModel)
{
    Forward_Model_Data fd;
    fd.mesh.lx = 3;
    fd.mesh.ly = 2;
    fd.mesh.lz = 2;
    std::vector<int32_t> active = {1, 0}, one = {1}, two = {2}, three = {3};
    std::vector<float> fixed = {0.0f, 0.25f}, sigma(2, -1.0f), res = {1e6f};
    fd.mesh.mesh_cell_active = active.data();
    fd.mesh.mesh_cell_fixed_value = fixed.data();
    fd.cell_ix1 = one.data();
    fd.cell_ix2 = three.data();
    fd.cell_iy1 = fd.cell_iz1 = one.data();
    fd.cell_iy2 = fd.cell_iz2 = two.data();
    EXPECT_EQ(Set_Mesh_Conductivity_Or_Uniform(&fd, 0, 1, res.data(), sigma.data()), 0);
    EXPECT_EQ(res[0], 9e5f);
    EXPECT_FLOAT_EQ(sigma[0], 1.0f / 9e5f);
    EXPECT_EQ(sigma[1], 0.25f);
    fd.mesh.mesh_cell_active = nullptr;
    fd.mesh.mesh_cell_fixed_value = nullptr;
}
