// Hit codes of data runs and the side-block restriction, on hand-worked
// cases.
#include <gtest/gtest.h>

#include <vector>

#include "jacobian/data_hits.h"

namespace {

TEST(DataHits, CodesAndCounts)
{
    struct Case {
        std::vector<int32_t> E, A, B, codes;
        int count;
    } cases[] = {
        {{4}, {1}, {2}, {0}, 0},
        {{4, 4}, {1, 1}, {2, 2}, {1, 2}, 0},
        // A run of five, then other sources: datum 0 alone, 1 .. 4 in one pass.
        {{3, 3, 3, 3, 3, 3, 3, 3}, {5, 5, 5, 5, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0},
         {1, 4, 2, 2, 2, 0, 0, 0}, 3},
        // Five sharing their sources make up the whole list.
        {{2, 2, 2, 2, 2}, {3, 3, 3, 3, 3}, {9, 8, 7, 6, 5}, {1, 4, 1, 1, 2}, 3},
        // Same A but another B (four electrodes), or another electrode count: no run.
        {{4, 4, 3, 4}, {1, 1, 1, 1}, {2, 3, 3, 3}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> codes(c.E.size(), -1);
        EXPECT_EQ(Classify_Data_Hits(static_cast<int>(c.E.size()), c.E.data(), c.A.data(), c.B.data(),
                                     codes.data()),
                  c.count);
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(DataHits, SideBlockRestriction)
{
    // Mesh of 30 x 25 x 20 nodes, d = 2; bounds in and out.
    struct Case {
        int mode, d;
        int in[6], out[6];
    } cases[] = {
        {SIDE_BLOCKS_MODERATE, 2, {1, 9, 5, 7, 3, 5}, {5, 9, 5, 7, 3, 5}},
        {SIDE_BLOCKS_MODERATE, 2, {9, 30, 1, 25, 12, 20}, {9, 13, 21, 24, 12, 15}},
        {SIDE_BLOCKS_SEVERE, 2, {1, 10, 5, 7, 3, 19}, {7, 10, 5, 7, 3, 5}},
        {SIDE_BLOCKS_NONE, 2, {1, 3, 5, 7, 3, 20}, {3, 3, 5, 7, 3, 18}},
        {SIDE_BLOCKS_JACOBIAN_NONE, 2, {20, 30, 20, 25, 3, 5}, {20, 28, 20, 23, 3, 5}},
        {SIDE_BLOCKS_TRUNCATE, 3, {1, 10, 5, 7, 3, 18}, {6, 10, 5, 7, 3, 5}},
        {SIDE_BLOCKS_TRUNCATE, 2, {1, 10, 5, 7, 3, 18}, {8, 10, 5, 7, 3, 4}},
        {SIDE_BLOCKS_SLIGHT, 2, {1, 12, 5, 7, 3, 20}, {4, 12, 5, 7, 3, 8}},
        // A block off the sides and the bottom stays as it is in every mode.
        {SIDE_BLOCKS_SEVERE, 4, {5, 9, 5, 9, 1, 9}, {5, 9, 5, 9, 1, 9}},
    };
    for (const Case& c : cases) {
        Side_Block_Mesh mesh;
        mesh.mode = c.mode;
        mesh.nx = 30;
        mesh.ny = 25;
        mesh.nz = 20;
        mesh.d = c.d;
        Block_Bounds box;
        box.xn1 = c.in[0];
        box.xn2 = c.in[1];
        box.yn1 = c.in[2];
        box.yn2 = c.in[3];
        box.zn1 = c.in[4];
        box.zn2 = c.in[5];
        Restrict_Side_Block_Range(&mesh, &box);
        const int b[6] = {box.xn1, box.xn2, box.yn1, box.yn2, box.zn1, box.zn2};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(b[k], c.out[k]) << "mode " << c.mode << " bound " << k;
    }
    // Cache offsets: 8 values per mesh cell of each restricted box; an
    // emptied block adds nothing.
    const int32_t x1[2] = {1, 5}, x2[2] = {3, 7}, y1[2] = {5, 5}, y2[2] = {7, 7}, z1[2] = {2, 2}, z2[2] = {4, 4};
    int32_t table[12];
    int64_t ijk[2];
    Block_Table_Request blocks;
    blocks.mesh.mode = SIDE_BLOCKS_NONE;
    blocks.mesh.nx = 30;
    blocks.mesh.ny = 25;
    blocks.mesh.nz = 20;
    blocks.mesh.d = 2;
    blocks.m = 2;
    blocks.xn1 = x1;
    blocks.xn2 = x2;
    blocks.yn1 = y1;
    blocks.yn2 = y2;
    blocks.zn1 = z1;
    blocks.zn2 = z2;
    blocks.cache = 1;
    blocks.table = table;
    blocks.ijk_vals = ijk;
    EXPECT_EQ(Build_Block_Table(&blocks), 8 * 2 * 2 * 2);
    EXPECT_EQ(ijk[0], 0);
    EXPECT_EQ(ijk[1], 0);
    EXPECT_EQ(table[0], 3);
    blocks.cache = 0;
    EXPECT_EQ(Build_Block_Table(&blocks), 0);
}

}  // namespace
