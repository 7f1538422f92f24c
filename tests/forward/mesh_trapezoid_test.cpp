// The mesh of a trapezoidal grid: interpolated surface nodes, edge series,
// far electrodes pulling nodes, electrode numbering; and the tank walls.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_fixture.h"

namespace {

float Sx(const Mesh_Test_Setup& t, int i, int j) { return t.mesh.surface_xnode[i + t.mesh.lx * j]; }
float Sy(const Mesh_Test_Setup& t, int i, int j) { return t.mesh.surface_ynode[i + t.mesh.lx * j]; }

}  // namespace

TEST(MeshTrapezoid, RectangularTableGivesTheGridNodesAndAnUngrownFirstEdge)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});  // lx = ly = 11, first 4
    t.survey->grid_type = 2;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Set_Forward_Mesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            EXPECT_FLOAT_EQ(Sx(t, 3 + i, 3 + j), 0.5f * i);
            EXPECT_FLOAT_EQ(Sy(t, 3 + i, 3 + j), 0.5f * j);
        }
    // Edge series 1/n, then growing by 1.2; the outermost line at the sum.
    EXPECT_FLOAT_EQ(Sx(t, 2, 5), -0.5f);
    EXPECT_FLOAT_EQ(Sx(t, 1, 5), -1.1f);
    EXPECT_FLOAT_EQ(Sx(t, 0, 5), -1.82f);
    EXPECT_FLOAT_EQ(Sx(t, 10, 5), 2.0f + 1.82f);
    EXPECT_FLOAT_EQ(Sy(t, 5, 0), -1.82f);
    // Corner blocks: x of the row edge, y of the column edge.
    EXPECT_FLOAT_EQ(Sx(t, 0, 0), -1.82f);
    EXPECT_FLOAT_EQ(Sy(t, 0, 0), -1.82f);
    // Grid electrode 5 (the centre) on node (6, 6) in the finite-element
    // numbering (lx = ly: x inner).
    EXPECT_EQ(t.mesh.fem_mesh, 1);
    EXPECT_EQ(t.mesh.electrode_node[4], ((6 - 1) * 11 + (6 - 1)) * t.mesh.lz + 1);
    EXPECT_FLOAT_EQ(t.Node_X(6, 6, t.mesh.lz), 1.0f);
}

TEST(MeshTrapezoid, ThirdsInterpolateTheCornerElectrodes)
{
    Mesh_Test_Setup t(2, 2, {0.0f, 0.5f, 1.075f}, 3, 4);
    t.survey->grid_type = 2;
    const double px[4] = {0.0, 3.0, 0.4, 3.5}, py[4] = {0.0, 0.5, 2.0, 3.0};
    for (int k = 0; k < 4; ++k) {
        t.elec[k].x = px[k];
        t.elec[k].y = py[k];
    }
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Set_Forward_Mesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    EXPECT_NEAR(Sx(t, 4, 3), (2 * px[0] + px[1]) / 3, 1e-6);
    EXPECT_NEAR(Sy(t, 4, 3), (2 * py[0] + py[1]) / 3, 1e-6);
    EXPECT_NEAR(Sx(t, 4, 4), (4 * px[0] + 2 * px[1] + 2 * px[2] + px[3]) / 9, 1e-6);
    EXPECT_NEAR(Sy(t, 4, 4), (4 * py[0] + 2 * py[1] + 2 * py[2] + py[3]) / 9, 1e-6);
    // The upper row starts right of the smallest x, yet ends on the outer line.
    EXPECT_FLOAT_EQ(Sx(t, 0, 6), Sx(t, 0, 3));
    EXPECT_FLOAT_EQ(Sx(t, 2, 6) - Sx(t, 1, 6), Sx(t, 2, 3) - Sx(t, 1, 3));
    EXPECT_GT(Sx(t, 1, 6) - Sx(t, 0, 6), Sx(t, 1, 3) - Sx(t, 0, 3));
}

TEST(MeshTrapezoid, FarElectrodesAndElectrodeNumbers)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    t.survey->grid_type = 2;
    t.longs[0].top_x = 1.1;
    t.longs[0].top_y = 0.9;
    t.longs[0].bottom_z = 0.2;
    t.longs[0].resistivity = 1.0f;
    t.longs[0].area = 1e-4;
    t.survey->num_long = 1;
    t.points[0].x = 2.0;
    t.points[0].y = 2.0;
    t.survey->num_point_elecs = 1;
    t.model->remote_electrodes_on_mesh = 1;
    t.survey->p2_remote = 1;
    t.survey->c2_remote_x = t.survey->p2_remote_x = 50.0;
    t.survey->c2_remote_y = t.survey->p2_remote_y = 40.0;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    // Both far electrodes nearest to the same corner node: nothing moves.
    ASSERT_EQ(Set_Forward_Mesh(t.survey.get(), t.model.get(), &t.mesh, 4), MESH_OK);
    const int lx = t.mesh.lx, ly = t.mesh.ly, lz = t.mesh.lz;
    EXPECT_FLOAT_EQ(Sx(t, lx - 1, ly - 1), 2.0f + 1.82f);
    EXPECT_EQ(t.mesh.electrode_node[11], t.mesh.electrode_node[12]);
    EXPECT_EQ(t.mesh.electrode_count, 13);
    // The long electrode is electrode 10 on its nearest surface node (1, 1).
    EXPECT_EQ(t.mesh.electrode_node[9], ((6 - 1) * ly + (6 - 1)) * lz + 1);
    EXPECT_EQ(t.mesh.electrode_node[10], ((8 - 1) * ly + (8 - 1)) * lz + 1);
    // One far electrode pulls its nearest edge node out to itself.
    ASSERT_EQ(Set_Forward_Mesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    EXPECT_FLOAT_EQ(Sx(t, lx - 1, ly - 1), 50.0f);
    EXPECT_FLOAT_EQ(t.Node_Y(lx, ly, lz), 40.0f);
    EXPECT_DOUBLE_EQ(t.mesh.remote_node_x[0], 50.0);
    EXPECT_EQ(t.mesh.electrode_count, 12);
}

TEST(MeshTrapezoid, AbsentFarP2PullsNoNodeOut)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    t.survey->grid_type = 2;
    t.model->remote_electrodes_on_mesh = 1;
    t.survey->c2_remote_x = 50.0;
    t.survey->c2_remote_y = 40.0;
    // Pole-pole data whose file gave no remote P2: its position is the far
    // placeholder the reader leaves there.
    t.survey->p2_remote = 0;
    t.survey->p2_remote_x = t.survey->p2_remote_y = 999999.0;
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Set_Forward_Mesh(t.survey.get(), t.model.get(), &t.mesh, 4), MESH_OK);
    const int lx = t.mesh.lx, ly = t.mesh.ly;
    for (int i = 0; i < lx; ++i)
        for (int j = 0; j < ly; ++j)
            ASSERT_LT(Sx(t, i, j), 1000.0f) << i << " " << j;
    EXPECT_FLOAT_EQ(Sx(t, lx - 1, ly - 1), 50.0f);   // the far C2 still pulls its node
}

TEST(MeshTank, WallsMoveTheNearestNodeLinesAndCloseTheOutsideCells)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Prepare_Mesh_Build(t.survey.get(), t.model.get(), &t.mesh, 2), MESH_OK);
    Set_Mesh_Node_Spacing(t.survey.get(), t.model.get(), &t.mesh);
    Set_Vertical_Node_Spacing(t.survey.get(), t.model.get(), &t.mesh);
    // Node lines left of the grid at -0.6, -1.32, -2.184; right at 2.6, ...
    Survey_Data* s = t.survey.get();
    s->tank_model = 1;
    s->tank_xmin = -0.9;   // 0.3 from the line at -0.6
    s->tank_xmax = 2.6;    // on a line
    s->tank_ymin = -0.6;
    s->tank_ymax = 2.6;
    s->tank_zmax = 0.5;    // on the third level
    s->tank_dist_xmin = 0.9;
    s->tank_dist_xmax = s->tank_dist_ymin = s->tank_dist_ymax = 0.6;
    const std::vector<float> dy(t.mesh.dynode, t.mesh.dynode + t.mesh.ly - 1);
    const std::vector<float> dz(t.mesh.dznode, t.mesh.dznode + t.mesh.lz - 1);
    Align_Mesh_To_Tank_Boundaries(s, &t.mesh);
    EXPECT_NEAR(t.mesh.dxnode[1], 1.32 - 0.9, 1e-6);
    EXPECT_NEAR(t.mesh.dxnode[2], 0.9, 1e-6);
    EXPECT_NEAR(t.mesh.dxnode[0], 0.864, 1e-6);
    for (size_t k = 0; k < dy.size(); ++k)
        EXPECT_EQ(t.mesh.dynode[k], dy[k]);
    for (size_t k = 0; k < dz.size(); ++k)
        EXPECT_EQ(t.mesh.dznode[k], dz[k]);

    t.mesh.exterior_conductivity = 1e-6f;
    Set_Tank_Boundary_Cells(s, &t.mesh);
    const Forward_Mesh& m = t.mesh;
    auto active = [&](int i, int j, int k) {
        return m.mesh_cell_active[(i - 1) + int64_t(m.nx_cells) * ((j - 1) + int64_t(m.ny_cells) * (k - 1))];
    };
    EXPECT_EQ(active(3, 5, 1), 1);   // inside the left wall
    EXPECT_EQ(active(2, 5, 1), 0);   // beyond it
    EXPECT_EQ(active(8, 5, 1), 1);   // between the last grid line and the right wall
    EXPECT_EQ(active(9, 5, 1), 0);
    EXPECT_EQ(active(5, 3, 2), 1);
    EXPECT_EQ(active(5, 5, 3), 0);   // below the bottom
    // Outside cells insulate (a hundredth of the exterior conductivity); the
    // corner beyond the low x and y walls and the bottom returns the current.
    auto fixed = [&](int i, int j, int k) {
        return m.mesh_cell_fixed_value[(i - 1) + int64_t(m.nx_cells) * ((j - 1) + int64_t(m.ny_cells) * (k - 1))];
    };
    EXPECT_FLOAT_EQ(fixed(5, 5, 3), 1e-8f);
    EXPECT_FLOAT_EQ(fixed(2, 5, 1), 1e-8f);
    EXPECT_EQ(fixed(1, 1, 3), 1.0f);
    EXPECT_FLOAT_EQ(fixed(1, 1, 2), 1e-8f);  // beyond both walls but above the bottom
}
