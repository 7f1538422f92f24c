// Model cell volumes and the cell-corner file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "mesh_test_fixture.h"

namespace {

using Point = std::array<double, 3>;

// Volume of a closed polyhedron by the divergence theorem: the sum over its
// outward-oriented triangles of a . (b x c) / 6. Faces of the hexahedron
// (corners 0 .. 7 as Hexahedron_Volume numbers them 1 .. 8) are split into
// triangles; for planar faces the split does not matter.
double Divergence_Volume(const Point* p)
{
    static const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    double v = 0.0;
    for (const auto& f : faces) {
        for (int t = 1; t <= 2; ++t) {
            const Point& a = p[f[0]];
            const Point& b = p[f[t]];
            const Point& c = p[f[t + 1]];
            v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                 a[2] * (b[0] * c[1] - b[1] * c[0]);
        }
    }
    return std::fabs(v) / 6.0;
}

double Hex(const Point* p)
{
    double x[8], y[8], z[8];
    for (int k = 0; k < 8; ++k) {
        x[k] = p[k][0];
        y[k] = p[k][1];
        z[k] = p[k][2];
    }
    return Hexahedron_Volume(x, y, z);
}

struct Cells {
    std::vector<int32_t> ix1, ix2, iy1, iy2, iz1, iz2;
    void add(int a, int b, int c, int d, int e, int f)
    {
        ix1.push_back(a); ix2.push_back(b); iy1.push_back(c);
        iy2.push_back(d); iz1.push_back(e); iz2.push_back(f);
    }
    Model_Cell_Nodes view() const
    {
        return {ix1.data(), ix2.data(), iy1.data(), iy2.data(), iz1.data(), iz2.data()};
    }
    int64_t size() const { return static_cast<int64_t>(ix1.size()); }
};

}  // namespace

TEST(MeshVolume, HexahedronAgainstTheDivergenceTheorem)
{
    const Point cube[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    EXPECT_DOUBLE_EQ(Hex(cube), 1.0);
    // A sheared, stretched cube (|det| = 6.105) and a frustum with planar faces
    // under a tilted top: vertical edges, top plane z = 0.2 x + 0.1 y - 1.
    Point sheared[8], frustum[8];
    for (int k = 0; k < 8; ++k) {
        const Point& c = cube[k];
        sheared[k] = {2 * c[0] + 0.5 * c[1], 3 * c[1] + 0.3 * c[2], c[2] + 0.7 * c[0]};
        const double x = 1 + 2 * c[0] + 0.5 * c[1] * c[0], y = 3 * c[1];
        frustum[k] = {x, y, c[2] > 0 ? 4.0 : 0.2 * x + 0.1 * y - 1};
    }
    EXPECT_NEAR(Hex(sheared), 6.105, 1e-12);
    EXPECT_NEAR(Hex(frustum), Divergence_Volume(frustum), 1e-12);
}

TEST(MeshVolume, CellsArePositiveAndFillTheMeshUnderTiltedGround)
{
    Mesh_Test_Setup t(4, 3, {0.0f, 0.5f, 1.075f, 1.73625f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    // Ground on the plane 0.1 x - 0.05 y: top faces stay planar.
    const int lx = t.mesh.lx, ly = t.mesh.ly, lz = t.mesh.lz;
    for (int j = 0; j < ly; ++j)
        for (int i = 0; i < lx; ++i)
            t.offset[lx * j + i] = 0.1f * t.mesh.surface_xnode[lx * j + i] - 0.05f * t.mesh.surface_ynode[lx * j + i];
    ASSERT_EQ(Set_Mesh_Node_Depths(t.survey.get(), t.model.get(), &t.mesh), MESH_OK);
    // Every mesh cell away from the sides and the bottom is a model cell.
    Cells c;
    for (int k = 1; k <= lz - 3; ++k)
        for (int j = 3; j <= ly - 3; ++j)
            for (int i = 3; i <= lx - 3; ++i)
                c.add(i, i + 1, j, j + 1, k, k + 1);
    const auto view = c.view();
    ASSERT_EQ(Volume_Calculations(t.model.get(), &t.mesh, 1, &view, c.size()), MESH_OK);
    double sum = 0.0;
    for (int64_t i = 0; i < c.size(); ++i) {
        ASSERT_GT(t.mesh.cell_volume[i], 0.0f);
        sum += t.mesh.cell_volume[i];
    }
    // The region is a prism of constant thickness znode[lz - 3] under the plane.
    const double width = t.Node_X(lx - 2, 1, 1) - t.Node_X(3, 1, 1);
    const double depth = t.Node_Y(1, ly - 2, 1) - t.Node_Y(1, 3, 1);
    EXPECT_NEAR(sum, width * depth * t.mesh.znode[lz - 3], 1e-4 * sum);
    EXPECT_FLOAT_EQ(t.model->min_cell_volume, *std::min_element(t.mesh.cell_volume, t.mesh.cell_volume + c.size()));
    EXPECT_FLOAT_EQ(t.model->max_cell_volume, *std::max_element(t.mesh.cell_volume, t.mesh.cell_volume + c.size()));
}

TEST(MeshVolume, SideBlocksAndTheVolumeCap)
{
    Mesh_Test_Setup t(4, 3, {0.0f, 0.5f, 1.075f, 1.73625f}, 2, 5);  // lx 15
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    const int lx = t.mesh.lx;
    ASSERT_EQ(lx, 15);
    auto width = [&](int a, int b) { return double(t.Node_X(b, 1, 1)) - t.Node_X(a, 1, 1); };
    const double dy = double(t.Node_Y(1, 6, 1)) - t.Node_Y(1, 5, 1);
    const double dz = t.mesh.znode[1];
    // Moderate (2), n = 2: a cell over lines 1 .. 9 counts from line 5; one
    // reaching line lx counts four lines from its first, at most to lx - 1.
    Cells c;
    c.add(1, 9, 5, 6, 1, 2);
    c.add(12, lx, 5, 6, 1, 2);
    c.add(9, lx, 5, 6, 1, 2);
    t.model->reduce_side_blocks = 2;
    auto view = c.view();
    ASSERT_EQ(Volume_Calculations(t.model.get(), &t.mesh, 0, &view, c.size()), MESH_OK);
    EXPECT_NEAR(t.mesh.cell_volume[0], width(5, 9) * dy * dz, 1e-5);
    EXPECT_NEAR(t.mesh.cell_volume[1], width(12, lx - 1) * dy * dz, 1e-5);
    EXPECT_NEAR(t.mesh.cell_volume[2], width(9, 13) * dy * dz, 1e-5);

    // A cell more than 10000 times the smallest before it is capped at that.
    const int64_t columns = int64_t(lx) * t.mesh.ly;
    for (int64_t q = 0; q < columns; ++q)
        t.mesh.node_z[columns + q] = 1e-6f;
    Cells d;
    d.add(6, 7, 6, 7, 1, 2);
    d.add(6, 8, 6, 8, 1, 3);
    view = d.view();
    ASSERT_EQ(Volume_Calculations(t.model.get(), &t.mesh, 0, &view, d.size()), MESH_OK);
    EXPECT_FLOAT_EQ(t.mesh.cell_volume[1], static_cast<float>(10000.0 * double(t.mesh.cell_volume[0])));
    // The first cell is compared with 1.
    for (int64_t q = 0; q < columns; ++q)
        t.mesh.node_z[2 * columns + q] = 1e5f;
    Cells e;
    e.add(6, 8, 6, 8, 1, 3);
    view = e.view();
    ASSERT_EQ(Volume_Calculations(t.model.get(), &t.mesh, 0, &view, e.size()), MESH_OK);
    EXPECT_FLOAT_EQ(t.mesh.cell_volume[0], 10000.0f);
}

TEST(MeshVolume, CellCornerFileRoundTripAndRefusal)
{
    Mesh_Test_Setup t(3, 3, {0.0f, 0.5f, 1.075f});
    ASSERT_EQ(t.Allocate(), MESH_OK);
    ASSERT_EQ(setmesh(t.survey.get(), t.model.get(), &t.mesh, 0), MESH_OK);
    Cells c;
    c.add(1, 6, 4, 6, 1, 3);           // reaches the mesh edge: clipped to the first grid line
    c.add(6, 8, 6, t.mesh.ly, 3, t.mesh.lz);  // bottom at the last level: one level deep
    const auto view = c.view();
    const std::string path = testing::TempDir() + "mesh_coord_topo.bin";
    ASSERT_EQ(Write_Cell_Corner_File(path.c_str(), &t.mesh, c.size(), 3, 3, &view), 0);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    float r[48];
    ASSERT_EQ(fread(r, sizeof(float), 48, f), 48u);
    EXPECT_EQ(fgetc(f), EOF);
    fclose(f);
    remove(path.c_str());
    // Cell 0: x 0 .. 1 (lines 4 .. 6), y 0 .. 1, depths of levels 1 and 3.
    const float x0[4] = {0, 0, 1, 1}, y0[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(r[k], x0[k]);
        EXPECT_FLOAT_EQ(r[k + 4], x0[k]);
        EXPECT_FLOAT_EQ(r[k + 8], y0[k]);
        EXPECT_FLOAT_EQ(r[k + 16], 0.0f);
        EXPECT_FLOAT_EQ(r[k + 20], t.mesh.znode[2]);
    }
    // Cell 1: y clipped to the last grid line (2), bottom one level below 3.
    EXPECT_FLOAT_EQ(r[24 + 1], 1.0f);
    EXPECT_FLOAT_EQ(r[24 + 8 + 1], 2.0f);
    EXPECT_FLOAT_EQ(r[24 + 20], t.mesh.znode[3]);

    // A file that cannot be created is reported and fails.
    const std::string bad = testing::TempDir() + "no_such_folder/coord_topo.bin";
    EXPECT_EQ(Write_Cell_Corner_File(bad.c_str(), &t.mesh, c.size(), 3, 3, &view), 1);
    const auto boxes = t.Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(bad), std::string::npos);

    // A link planted under the file's name is not followed: the file it
    // points to keeps its content and the write fails.
    const std::string target = testing::TempDir() + "mesh_link_target.txt";
    const std::string link = testing::TempDir() + "mesh_link_coord_topo.bin";
    FILE* t_out = fopen(target.c_str(), "w");
    ASSERT_NE(t_out, nullptr);
    fputs("keep", t_out);
    fclose(t_out);
    remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Write_Cell_Corner_File(link.c_str(), &t.mesh, c.size(), 3, 3, &view), 1);
    char kept[8] = {};
    FILE* t_in = fopen(target.c_str(), "r");
    ASSERT_NE(t_in, nullptr);
    EXPECT_EQ(fread(kept, 1, 7, t_in), 4u);
    fclose(t_in);
    EXPECT_STREQ(kept, "keep");
    remove(link.c_str());
    remove(target.c_str());
}
