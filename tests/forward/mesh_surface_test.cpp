// The surface plane of the mesh: edge counts, the mesh-size refusal, the
// ground elevation of every node column, distances along sloping ground and
// the damped topography model.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh_test_fixture.h"
#include "shell/system_info.h"

TEST(MeshSurface, EdgeCountsAndFarElectrodes)
{
    Mesh_Test_Setup t(10, 5, {0.0f, 0.5f, 1.075f});
    Survey_Data* s = t.survey.get();
    Inversion_Model* m = t.model.get();
    // Default edge indexes by nodes per spacing.
    for (const auto& [d, first] : {std::pair{2, 14}, {3, 15}, {4, 17}}) {
        m->nenodes = d;
        Set_Mesh_Edge_Counts(s, m);
        EXPECT_EQ(m->ixfirst, first);
        EXPECT_EQ(m->lx, 2 * first + d * 9 - 1);
    }
    m->nenodes = 2;
    // A far electrode 100 spacings beyond the last x line, edge factor 1.1:
    // (1/2)(1.1^n - 1)/0.1 first exceeds 100 at n = 32, plus 3.
    m->mesh_growth_default = 1.1f;
    s->num_remote = 1;
    s->c2_remote_x = s->xgrid_last + 100.0;
    s->c2_remote_y = 1.0;
    Set_Mesh_Edge_Counts(s, m);
    EXPECT_EQ(m->ixfirst, 35);
    EXPECT_EQ(m->jyfirst, 35);
    EXPECT_EQ(m->remote_electrodes_on_mesh, 1);
    // At 200 the index would pass 35: the far electrodes leave the mesh.
    s->c2_remote_x = s->xgrid_last + 200.0;
    Set_Mesh_Edge_Counts(s, m);
    EXPECT_EQ(m->ixfirst, 23);
    EXPECT_EQ(m->remote_electrodes_on_mesh, 0);

    // Extended boundaries reaching 1.35 x the grid extent (finite
    // differences, factor 2 becomes 3 x 0.45); a small extent keeps the default.
    s->num_remote = 0;
    m->mesh_growth_default = 1.2f;
    m->extended_mesh_buffer_nodes = 1;
    s->grid_extent = 100.0;
    Set_Mesh_Edge_Counts(s, m);
    EXPECT_EQ(m->ixfirst, 19);
    EXPECT_FLOAT_EQ(m->mesh_growth, 1.26f);
    EXPECT_FLOAT_EQ(m->edge_distance, 375.0f);
    s->grid_extent = 1.0;
    Set_Mesh_Edge_Counts(s, m);
    EXPECT_EQ(m->ixfirst, 14);
}

TEST(MeshSurface, MeshLargerThanTheLimitIsRefused)
{
    Mesh_Test_Setup t(10, 5, {0.0f, 0.5f, 1.075f});
    auto system = std::make_unique<System_Info_Record>();
    Survey_Data* s = t.survey.get();
    s->data_loaded = 1;
    s->num_data = 7;
    t.offset.assign(100000, 1.0f);
    t.model->node_depth = t.offset.data();
    t.model->array_sizes.mesh_nodes = 100000;
    const int plane = (28 + 18 - 1) * (28 + 8 - 1);  // 45 x 35
    system->Max_Mesh_Plane_Nodes = plane;
    EXPECT_EQ(Set_Surface_Topography_Nodes(s, t.model.get(), system.get(), nullptr), 0);
    EXPECT_EQ(s->data_loaded, 1);
    // Without topography every elevation is 0, edges included.
    for (int q = 0; q < plane; ++q)
        ASSERT_EQ(t.offset[q], 0.0f);
    system->Max_Mesh_Plane_Nodes = plane - 1;
    EXPECT_EQ(Set_Surface_Topography_Nodes(s, t.model.get(), system.get(), nullptr), 1);
    EXPECT_EQ(s->data_loaded, 0);
    EXPECT_EQ(s->num_data, 0);
    const auto boxes = t.Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Data Error");
    EXPECT_NE(boxes[0].text.find("Mesh grid size is too large!"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("45"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("35"), std::string::npos);
}

TEST(MeshSurface, ElevationsInterpolatedOnTheGridAndCarriedToTheEdges)
{
    // 3 x 2 grid; elevations by grid node, x fastest.
    const std::vector<float> topo = {1.0f, 2.0f, 4.0f, 3.0f, 6.0f, 8.0f};
    for (int n : {2, 3, 4}) {
        Mesh_Test_Setup t(3, 2, {0.0f, 0.5f, 1.075f}, n, 4);
        t.topo = topo;
        t.survey->topo_grid = t.topo.data();
        t.survey->topo_type = 1;
        Set_Mesh_Surface_Elevations(t.survey.get(), t.model.get());
        const int lx = t.model->lx;
        auto at = [&](int ix, int iy) { return t.offset[(ix - 1) + lx * (iy - 1)]; };
        // Grid nodes keep their values.
        EXPECT_FLOAT_EQ(at(4, 4), 1.0f);
        EXPECT_FLOAT_EQ(at(4 + 2 * n, 4 + n), 8.0f);
        // One interval k / n along the first cell's lower edge and inside it.
        for (int a = 1; a < n; ++a) {
            const double s = double(a) / n;
            EXPECT_NEAR(at(4 + a, 4), (1 - s) * 1.0 + s * 2.0, 1e-6);
            EXPECT_NEAR(at(4 + a, 4 + a), (1 - s) * (1 - s) * 1.0 + s * (1 - s) * 2.0 + (1 - s) * s * 3.0 + s * s * 6.0, 1e-5);
            // Along the last x grid line only the interpolation along it.
            EXPECT_NEAR(at(4 + 2 * n, 4 + a), (1 - s) * 4.0 + s * 8.0, 1e-6);
        }
        // Edge columns: the corner takes the grid corner, a node level with
        // the middle of the left side the border node of its row.
        EXPECT_FLOAT_EQ(at(1, 1), 1.0f);
        EXPECT_FLOAT_EQ(at(lx, t.model->ly), 8.0f);
        EXPECT_FLOAT_EQ(at(2, 4 + 1), at(4, 4 + 1));
        EXPECT_FLOAT_EQ(at(4 + 1, 1), at(4 + 1, 4));
    }
    // n = 2: the centre of a cell is the mean of its four corners.
    Mesh_Test_Setup t(3, 2, {0.0f, 0.5f, 1.075f}, 2, 4);
    t.topo = topo;
    t.survey->topo_grid = t.topo.data();
    t.survey->topo_type = 1;
    Set_Mesh_Surface_Elevations(t.survey.get(), t.model.get());
    EXPECT_FLOAT_EQ(t.offset[(7 - 1) + t.model->lx * (5 - 1)], (2.0f + 4.0f + 6.0f + 8.0f) / 4);

    // n = 4 with the refined grid: copied one to one.
    Mesh_Test_Setup r(3, 2, {0.0f, 0.5f, 1.075f}, 4, 4);
    std::vector<float> fine(9 * 5);
    for (size_t k = 0; k < fine.size(); ++k)
        fine[k] = 0.5f * k;
    r.survey->topo_nodes = fine.data();
    r.survey->topo_grid = r.topo.data();
    r.survey->topo_type = 1;
    r.model->refine_topography = 1;
    r.model->topo_refined = 1;
    Set_Mesh_Surface_Elevations(r.survey.get(), r.model.get());
    EXPECT_FLOAT_EQ(r.offset[(4 + 3 - 1) + r.model->lx * (4 + 2 - 1)], fine[2 * 9 + 3]);
}

TEST(MeshSurface, NodeDistancesAlongSlopingGround)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(Set_Forward_Mesh_Sizes(&t.mesh, t.model.get()), MESH_OK);
    const int lx = t.mesh.lx, ly = t.mesh.ly;
    for (int k = 0; k < lx - 1; ++k)
        t.mesh.dxnode[k] = 1.0f;
    for (int k = 0; k < ly - 1; ++k)
        t.mesh.dynode[k] = 1.0f;
    // Every row rises by 0.005 between nodes 1 and 2 and by 0.6 between 2
    // and 3: the first step is ignored, the second shortened to 0.8.
    for (int j = 0; j < ly; ++j)
        for (int i = 1; i < lx; ++i)
            t.offset[lx * j + i] = i == 1 ? 0.005f : 0.605f;
    for (int type : {0, 2}) {
        t.survey->topo_type = type;
        Set_Topography_Node_Distances(t.survey.get(), t.model.get(), &t.mesh);
        for (int j = 0; j < ly; ++j) {
            EXPECT_FLOAT_EQ(t.mesh.surface_xnode[lx * j + 1], 1.0f);
            EXPECT_FLOAT_EQ(t.mesh.surface_xnode[lx * j + 2], type == 2 ? 1.8f : 2.0f);
            EXPECT_NEAR(t.mesh.surface_xnode[lx * j + lx - 1], type == 2 ? lx - 1.2f : lx - 1.0f, 1e-5);
        }
        EXPECT_FLOAT_EQ(t.mesh.surface_ynode[lx * (ly - 1)], ly - 1.0f);
    }
}

TEST(MeshSurface, DampedTopographyFollowsTheGroundAndFadesWithDepth)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f, 1.73625f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    const int64_t columns = int64_t(t.mesh.lx) * t.mesh.ly;
    for (int64_t q = 0; q < columns; ++q)
        t.offset[q] = 0.1f * static_cast<float>(q % 7);  // 0 .. 0.6
    ASSERT_EQ(Set_Damped_Topography_Depths(&t.mesh, t.offset.data(), 0.5f), MESH_OK);
    const int lz = t.mesh.lz;
    for (int64_t q = 0; q < columns; ++q) {
        EXPECT_FLOAT_EQ(t.mesh.node_z[q], -t.offset[q]);
        EXPECT_FLOAT_EQ(t.mesh.node_z[columns * (lz - 1) + q], t.mesh.znode[lz - 1]);
    }
    // Column 5 (elevation 0.5), level 3: h - 0.5 exp(-0.5 h / (0.6 - 0.5 + 0.6)).
    const double h = t.mesh.znode[2];
    EXPECT_NEAR(t.mesh.node_z[columns * 2 + 5], h - 0.5 * std::exp(-0.5 * h / 0.7), 1e-6);
}
