// Plot grids of sections and layers, display blocks of models with finer
// top layers, the mixed display values, and the topography of sections.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "box_model.h"
#include "plot/display_data.h"
#include "plot/plot_grids.h"
#include "shell/survey_data.h"

namespace {

Section_Grid_Input Input_Of(const Box_Model& m)
{
    Section_Grid_Input in;
    in.layers = static_cast<int32_t>(m.nx.size());
    in.display_nx = m.nx.data();
    in.display_ny = m.ny.data();
    in.nblocks_x = m.nx.data();
    in.nblocks_y = m.ny.data();
    in.cell_values = m.values.data();
    in.corner_x = m.cx.data();
    in.corner_y = m.cy.data();
    in.corner_z = m.cz.data();
    return in;
}

struct Grid_Arrays {
    std::vector<float> x, z, v, ox, oz;
    Plot_Grid grid;
    explicit Grid_Arrays(int64_t capacity) : x(capacity), z(capacity), v(capacity), ox(capacity), oz(capacity)
    {
        grid.x = x.data();
        grid.z = z.data();
        grid.values = v.data();
        grid.capacity = capacity;
    }
    float X(int r, int i) const { return x[static_cast<size_t>((i - 1) * grid.rows + r - 1)]; }
    float Z(int r, int i) const { return z[static_cast<size_t>((i - 1) * grid.rows + r - 1)]; }
    float V(int r, int i) const { return v[static_cast<size_t>((r - 1) * grid.columns + i - 1)]; }
};

TEST(Plot_Grids, StandardAndExtendedSectionGrids)
{
    const std::vector<float> depth = {0, 1, 2.5f, 4, 6, 9};
    Box_Model m({10, 10, 10, 10, 10}, {3, 3, 3, 3, 3}, depth, 10, 3);
    Section_Grid_Input in = Input_Of(m);
    Grid_Arrays a(1000);
    // X-Z section 2: the second row of blocks in y.
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 2, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.rows, 5);
    ASSERT_EQ(a.grid.columns, 10);
    for (int l = 1; l <= 5; ++l)
        for (int i = 1; i <= 10; ++i) {
            EXPECT_FLOAT_EQ(a.X(l, i), i - 0.5f);
            EXPECT_FLOAT_EQ(a.Z(l, i), (depth[l - 1] + depth[l]) / 2);
            EXPECT_FLOAT_EQ(a.V(l, i), 1000.0f * (l - 1) + 100 + i);
        }

    in.extended_section = 1;
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 2, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.rows, 7);
    ASSERT_EQ(a.grid.columns, 12);
    for (int l = 1; l <= 5; ++l) {
        // Left edge: corners 0, 1, 4, 5 of the first block; right edge 2, 3, 6, 7 of the last.
        EXPECT_FLOAT_EQ(a.X(l + 1, 1), 0.0f);
        EXPECT_FLOAT_EQ(a.X(l + 1, 12), 10.0f);
        EXPECT_FLOAT_EQ(a.Z(l + 1, 1), (depth[l - 1] + depth[l]) / 2);
        EXPECT_FLOAT_EQ(a.V(l + 1, 1), 1000.0f * (l - 1) + 101);
        EXPECT_FLOAT_EQ(a.V(l + 1, 12), 1000.0f * (l - 1) + 110);
        EXPECT_FLOAT_EQ(a.X(l + 1, 4), 2.5f);
    }
    // Top row at the surface, bottom row at the base of the last layer.
    for (int i = 1; i <= 12; ++i) {
        EXPECT_FLOAT_EQ(a.Z(1, i), 0.0f);
        EXPECT_FLOAT_EQ(a.Z(7, i), 9.0f);
    }
    EXPECT_FLOAT_EQ(a.X(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(a.X(7, 12), 10.0f);
    EXPECT_FLOAT_EQ(a.V(7, 5), 4104.0f);

    // Y-Z section 4: the fourth column in x, horizontal coordinate y.
    in.extended_section = 0;
    in.yz_sections = 1;
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 4, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.columns, 3);
    EXPECT_FLOAT_EQ(a.X(1, 3), 2.5f);
    EXPECT_FLOAT_EQ(a.V(2, 3), 1204.0f);

    // Block display: 4 outline points per block, the first the midpoint of
    // corners 0 and 1 (X-Z) or 0 and 3 (Y-Z).
    in.show_blocks = 1;
    in.yz_sections = 0;
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 1, &a.grid, a.ox.data(), a.oz.data()), 0);
    const int64_t q = 4 * (2 * 10 + 6);   // layer 3, block 7
    EXPECT_FLOAT_EQ(a.ox[q], 6.0f);
    EXPECT_FLOAT_EQ(a.oz[q], 2.5f);
    EXPECT_FLOAT_EQ(a.ox[q + 1], 6.0f);
    EXPECT_FLOAT_EQ(a.oz[q + 1], 4.0f);
    EXPECT_FLOAT_EQ(a.ox[q + 2], 7.0f);
    EXPECT_FLOAT_EQ(a.ox[q + 3], 7.0f);
    EXPECT_FLOAT_EQ(a.oz[q + 3], 2.5f);
    EXPECT_FLOAT_EQ(a.x[q], a.ox[q]);
    in.yz_sections = 1;
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 1, &a.grid, a.ox.data(), a.oz.data()), 0);
    EXPECT_FLOAT_EQ(a.ox[4 * 1], 1.0f);   // layer 1, block 2 in y: y0 = 1
    EXPECT_FLOAT_EQ(a.ox[4 * 1 + 2], 2.0f);

    // Too small a grid is refused.
    Grid_Arrays small(20);
    in.show_blocks = 0;
    in.yz_sections = 0;
    EXPECT_EQ(Set_Section_Plot_Grid(&in, 1, &small.grid, small.ox.data(), small.oz.data()), 1);
}

TEST(Plot_Grids, LayerGridsWithTheirEdges)
{
    Box_Model m({4, 4}, {3, 3}, {0, 1, 2}, 4, 3);
    Section_Grid_Input in = Input_Of(m);
    Grid_Arrays a(200);
    ASSERT_EQ(Set_Layer_Plot_Grid(&in, 2, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.rows, 3);
    ASSERT_EQ(a.grid.columns, 4);
    EXPECT_FLOAT_EQ(a.X(2, 3), 2.5f);
    EXPECT_FLOAT_EQ(a.Z(2, 3), 1.5f);
    EXPECT_FLOAT_EQ(a.V(2, 3), 1103.0f);
    in.extended_section = 1;
    ASSERT_EQ(Set_Layer_Plot_Grid(&in, 1, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.rows, 5);
    ASSERT_EQ(a.grid.columns, 6);
    EXPECT_FLOAT_EQ(a.X(1, 1), 0.0f);   // corners 0 and 4 of the first block
    EXPECT_FLOAT_EQ(a.Z(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(a.X(5, 6), 4.0f);   // corners 2 and 6 of the last block
    EXPECT_FLOAT_EQ(a.Z(5, 6), 3.0f);
    EXPECT_FLOAT_EQ(a.Z(1, 3), 0.0f);   // the near edge of the first row
    EXPECT_FLOAT_EQ(a.X(1, 3), 1.5f);
    EXPECT_FLOAT_EQ(a.X(3, 1), 0.0f);
    EXPECT_FLOAT_EQ(a.Z(3, 1), 1.5f);
    EXPECT_FLOAT_EQ(a.V(3, 1), 101.0f);
    EXPECT_FLOAT_EQ(a.V(5, 6), 204.0f);
    // Block display: the top corners as outline points.
    in.extended_section = 0;
    in.show_blocks = 1;
    ASSERT_EQ(Set_Layer_Plot_Grid(&in, 1, &a.grid, a.ox.data(), a.oz.data()), 0);
    EXPECT_FLOAT_EQ(a.ox[4 * 5 + 2], 2.0f);   // block (row 2, column 2), corner 2 = (x1, y1)
    EXPECT_FLOAT_EQ(a.oz[4 * 5 + 2], 2.0f);
}

TEST(Plot_Grids, StoredPointCarriesItsResolution)
{
    std::vector<float> x(6), z(6), v(6), res(6);
    Plot_Grid g;
    g.rows = 2;
    g.columns = 3;
    g.x = x.data();
    g.z = z.data();
    g.values = v.data();
    g.resolution = res.data();
    g.capacity = 6;
    const float cells[4] = {5, 6, 7, 8}, resolution[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Store_Plot_Point(cells, resolution, &g, 2, 2, 3, 1.5f, 2.5f);
    EXPECT_FLOAT_EQ(x[(3 - 1) * 2 + 1], 1.5f);   // row index fastest
    EXPECT_FLOAT_EQ(z[5], 2.5f);
    EXPECT_FLOAT_EQ(v[(2 - 1) * 3 + 2], 7.0f);   // column index fastest
    EXPECT_FLOAT_EQ(res[5], 0.3f);
}

TEST(Plot_Grids, FineLayerValuesMixNeighboursOfCoarseBlocks)
{
    // One fine layer of 8 x 4 blocks over a coarse layer of 4 x 2.
    Box_Model m({8, 4}, {4, 2}, {0, 1, 3}, 8, 4);
    const float coarse[8] = {10, 100, 5, 1000, 1, 1, 10, 100};   // row 0, then row 1
    for (int c = 0; c < 8; ++c)
        m.values[32 + c] = coarse[c];
    const int32_t dnx[2] = {8, 8}, dny[2] = {4, 4};
    std::vector<float> work(64);
    Section_Grid_Input in = Input_Of(m);
    in.display_nx = dnx;
    in.display_ny = dny;
    in.fine_layers = 1;
    in.subdivision = 2;
    in.display_work = work.data();
    in.display_work_capacity = 64;
    ASSERT_EQ(Set_Fine_Display_Values(&in), 0);
    auto display = [&](int col, int row) { return work[32 + row * 8 + col]; };
    EXPECT_FLOAT_EQ(work[5], m.values[5]);   // the fine layer one to one
    // Block (3, 1) = 100 with west 10 and south 1000: its south-west value is 100.
    EXPECT_NEAR(display(6, 2), 100.0, 1e-3);
    // Block (1, 0) = 100 in the first row, west 10: exp(0.75 ln 100 + 0.25 ln 10).
    EXPECT_NEAR(display(2, 0), 56.2341, 1e-3);
    // The corner block keeps its own value.
    EXPECT_FLOAT_EQ(display(0, 0), 10.0f);
    // Block display shows the coarse value everywhere.
    in.show_blocks = 1;
    ASSERT_EQ(Set_Fine_Display_Values(&in), 0);
    EXPECT_FLOAT_EQ(display(2, 0), 100.0f);
    EXPECT_FLOAT_EQ(display(3, 1), 100.0f);
    // Values that are not positive (changes, IP) mix linearly: no NaN.
    in.show_blocks = 0;
    m.values[32 + 0] = -20.0f;
    m.values[32 + 1] = 0.0f;
    ASSERT_EQ(Set_Fine_Display_Values(&in), 0);
    EXPECT_FLOAT_EQ(display(2, 0), 0.75f * 0 + 0.25f * -20);
    for (float v : work)
        EXPECT_FALSE(std::isnan(v));

    // A section through the split layer takes these display values.
    in.nblocks_x = m.nx.data();
    in.nblocks_y = m.ny.data();
    std::vector<float> dx(8 * 64), dy(8 * 64), dz(8 * 64);
    Display_Blocks_Input bin;
    bin.model_layers = 2;
    bin.nblocks_x = m.nx.data();
    bin.nblocks_y = m.ny.data();
    bin.ngridx = 5;   // grid cells as the coarse layer: the top layer is finer
    bin.ngridy = 3;
    bin.corner_x = m.cx.data();
    bin.corner_y = m.cy.data();
    bin.corner_z = m.cz.data();
    bin.display_capacity = 64;
    int32_t bnx[2], bny[2];
    ASSERT_EQ(Build_Display_Blocks(&bin, bnx, bny, dx.data(), dy.data(), dz.data()), 1);
    in.corner_x = dx.data();
    in.corner_y = dy.data();
    in.corner_z = dz.data();
    Grid_Arrays a(100);
    ASSERT_EQ(Set_Section_Plot_Grid(&in, 1, &a.grid, a.ox.data(), a.oz.data()), 0);
    ASSERT_EQ(a.grid.columns, 8);
    EXPECT_FLOAT_EQ(a.V(2, 3), display(2, 0));
    EXPECT_FLOAT_EQ(a.X(2, 3), 2.5f);
    EXPECT_FLOAT_EQ(a.Z(2, 3), 2.0f);
}

TEST(Display_Blocks, CoarseLayersAreSplitForVerticalSections)
{
    // ngridx 11 by ngridy 6; 4 fine layers of 20 x 10 blocks, 2 of 10 x 5.
    Box_Model m({20, 20, 20, 20, 10, 10}, {10, 10, 10, 10, 5, 5}, {0, 1, 2, 3, 4, 6, 9}, 10, 5);
    std::vector<float> dx(8 * 6 * 200), dy(dx.size()), dz(dx.size());
    int32_t nx[6], ny[6];
    Display_Blocks_Input in;
    in.model_layers = 6;
    in.nblocks_x = m.nx.data();
    in.nblocks_y = m.ny.data();
    in.ngridx = 11;
    in.ngridy = 6;
    in.subdivision = 2;
    in.corner_x = m.cx.data();
    in.corner_y = m.cy.data();
    in.corner_z = m.cz.data();
    in.display_capacity = 6 * 200;
    ASSERT_EQ(Build_Display_Blocks(&in, nx, ny, dx.data(), dy.data(), dz.data()), 4);
    for (int l = 0; l < 6; ++l) {
        EXPECT_EQ(nx[l], 20);
        EXPECT_EQ(ny[l], 10);
    }
    // Coarse block (column 3, row 2) of layer 4 spans x 3..4 and y 2..3; its
    // display blocks are columns 6, 7 and rows 4, 5 of that layer.
    const int64_t layer4 = 4 * 200;
    auto corner = [&](const std::vector<float>& c, int col, int row, int k) {
        return c[static_cast<size_t>(8 * (layer4 + row * 20 + col) + k)];
    };
    EXPECT_FLOAT_EQ(corner(dx, 6, 4, 0), 3.0f);
    EXPECT_FLOAT_EQ(corner(dy, 6, 4, 0), 2.0f);
    EXPECT_FLOAT_EQ(corner(dx, 6, 4, 2), 3.5f);
    EXPECT_FLOAT_EQ(corner(dy, 6, 4, 2), 2.5f);
    EXPECT_FLOAT_EQ(corner(dx, 7, 5, 2), 4.0f);
    EXPECT_FLOAT_EQ(corner(dy, 7, 5, 2), 3.0f);
    EXPECT_FLOAT_EQ(corner(dz, 7, 5, 6), 6.0f);
    // A fine layer is copied unchanged.
    EXPECT_FLOAT_EQ(dx[8 * 45 + 3], m.cx[8 * 45 + 3]);
    // Horizontal sections keep the coarse blocks.
    in.vertical_sections = 0;
    ASSERT_EQ(Build_Display_Blocks(&in, nx, ny, dx.data(), dy.data(), dz.data()), 4);
    EXPECT_EQ(nx[5], 10);
    EXPECT_EQ(ny[5], 5);
    EXPECT_FLOAT_EQ(dx[8 * (800 + 50 + 12) + 2], m.cx[8 * (800 + 50 + 12) + 2]);
    // Display arrays too small: nothing written.
    in.vertical_sections = 1;
    in.display_capacity = 100;
    EXPECT_EQ(Build_Display_Blocks(&in, nx, ny, dx.data(), dy.data(), dz.data()), -1);
}

// Area of a quadrilateral face (corners in order) by the shoelace formula.
double Face_Area(const float* x, const float* y, int64_t block, int first)
{
    double a = 0;
    for (int c = 0; c < 4; ++c) {
        const int64_t p = 8 * block + first + c, q = 8 * block + first + (c + 1) % 4;
        a += static_cast<double>(x[p]) * y[q] - static_cast<double>(x[q]) * y[p];
    }
    return std::fabs(a) / 2;
}

TEST(Display_Blocks, SplitBlocksTileTheirCoarseBlock)
{
    // One fine layer of 3 x 3 and one coarse block of skewed plan (a
    // quadrilateral of straight sides, vertical walls, thickness 2), split
    // 3 x 3: the display blocks share their corners and their volumes add
    // up to the coarse block's.
    const float qx[4] = {0.0f, 0.5f, 3.6f, 3.0f}, qy[4] = {0.0f, 3.0f, 3.3f, 0.2f};
    std::vector<float> cx, cy, cz;
    for (int b = 0; b < 9; ++b)   // the fine layer: unit squares
        for (int face = 0; face < 2; ++face)
            for (int c = 0; c < 4; ++c) {
                const int i = b % 3, r = b / 3;
                cx.push_back(static_cast<float>(i + (c >= 2)));
                cy.push_back(static_cast<float>(r + (c == 1 || c == 2)));
                cz.push_back(static_cast<float>(face));
            }
    for (int face = 0; face < 2; ++face)
        for (int c = 0; c < 4; ++c) {
            cx.push_back(qx[c]);
            cy.push_back(qy[c]);
            cz.push_back(1.0f + 2.0f * face);
        }
    const int32_t bx[2] = {3, 1}, by[2] = {3, 1};
    std::vector<float> dx(8 * 18), dy(8 * 18), dz(8 * 18);
    int32_t nx[2], ny[2];
    Display_Blocks_Input in;
    in.model_layers = 2;
    in.nblocks_x = bx;
    in.nblocks_y = by;
    in.ngridx = 2;
    in.ngridy = 2;
    in.subdivision = 3;
    in.corner_x = cx.data();
    in.corner_y = cy.data();
    in.corner_z = cz.data();
    in.display_capacity = 18;
    ASSERT_EQ(Build_Display_Blocks(&in, nx, ny, dx.data(), dy.data(), dz.data()), 1);
    const double coarse = Face_Area(cx.data(), cy.data(), 9, 0) * 2.0;
    double sum = 0;
    for (int b = 9; b < 18; ++b) {
        sum += Face_Area(dx.data(), dy.data(), b, 0) * (dz[8 * b + 4] - dz[8 * b]);
        EXPECT_FLOAT_EQ(Face_Area(dx.data(), dy.data(), b, 0), Face_Area(dx.data(), dy.data(), b, 4));
    }
    EXPECT_NEAR(sum, coarse, 1e-4 * coarse);
    // Neighbours share corners: corner 3 of (a, b) is corner 0 of (a + 1, b),
    // corner 1 of (a, b) is corner 0 of (a, b + 1).
    auto at = [&](int col, int row, int k) { return 8 * (9 + row * 3 + col) + k; };
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (col < 2) {
                EXPECT_FLOAT_EQ(dx[at(col, row, 3)], dx[at(col + 1, row, 0)]);
                EXPECT_FLOAT_EQ(dy[at(col, row, 2)], dy[at(col + 1, row, 1)]);
            }
            if (row < 2) {
                EXPECT_FLOAT_EQ(dx[at(col, row, 1)], dx[at(col, row + 1, 0)]);
                EXPECT_FLOAT_EQ(dy[at(col, row, 2)], dy[at(col, row + 1, 3)]);
            }
        }
    // The outer corners are the coarse block's.
    EXPECT_FLOAT_EQ(dx[at(0, 0, 0)], qx[0]);
    EXPECT_FLOAT_EQ(dx[at(2, 2, 2)], qx[2]);
    EXPECT_FLOAT_EQ(dy[at(0, 2, 1)], qy[1]);
    EXPECT_FLOAT_EQ(dy[at(2, 0, 3)], qy[3]);
    // The innermost point next to corner 0 weighs 4/9, 2/9, 1/9, 2/9.
    EXPECT_NEAR(dx[at(0, 0, 2)], (4 * qx[0] + 2 * qx[1] + qx[2] + 2 * qx[3]) / 9.0, 1e-5);
}

TEST(Display_Blocks, DistortedGridTakesTheTopographyCornersOfEveryBlock)
{
    Box_Model m({3, 3}, {2, 2}, {0, 1, 2}, 3, 2);
    std::vector<float> tx(m.cx), ty(m.cy), tz(m.cz);
    for (float& z : tz)
        z += 0.5f;
    int32_t nx[2], ny[2];
    std::vector<float> dx(8 * 12), dy(8 * 12), dz(8 * 12);
    Display_Blocks_Input in;
    in.model_layers = 2;
    in.nblocks_x = m.nx.data();
    in.nblocks_y = m.ny.data();
    in.ngridx = 4;
    in.ngridy = 3;
    in.topo_model_type = 2;
    in.nmodel = 12;
    in.topo_x = tx.data();
    in.topo_y = ty.data();
    in.topo_z = tz.data();
    in.corner_x = m.cx.data();
    in.corner_y = m.cy.data();
    in.corner_z = m.cz.data();
    in.display_capacity = 12;
    ASSERT_EQ(Build_Display_Blocks(&in, nx, ny, dx.data(), dy.data(), dz.data()), 0);
    for (size_t k = 0; k < dz.size(); ++k)
        ASSERT_FLOAT_EQ(dz[k], tz[k]) << k;   // both layers, not only the first
}

}  // namespace
