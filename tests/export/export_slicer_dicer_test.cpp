// The Slicer/Dicer resampling with its worked examples (slice thickness and
// count, the slice layers, the brackets, the regular grid), two exact
// resampling truths (a constant plane, a field linear in x and y), and the
// value texts and file names of the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "export/export_slicer_dicer.h"

namespace {

TEST(SD_Slices, ThicknessCountAndLayers)
{
    struct Case {
        float top, bottom;
        float dz;
        int64_t nz;
    } cases[] = {
        {1.0f, 10.1f, 0.125f, 81}, {1.0f, 10.05f, 0.125f, 80}, {0.1f, 2.0f, 0.05f, 40}, {0.3f, 3.0f, 0.075f, 40},
    };
    for (const Case& c : cases) {
        const float bounds[3] = {0.0f, c.top, c.bottom};
        float dz = 0;
        int64_t nz = 0;
        Slice_Geometry(bounds, 2, &dz, &nz);
        EXPECT_FLOAT_EQ(dz, c.dz) << c.top;
        EXPECT_EQ(nz, c.nz) << c.bottom;
    }

    // Boundaries 0, 1, 2.5: slices above 1.0 take layer 0, from 1.0 layer 1.
    const float bounds[3] = {0.0f, 1.0f, 2.5f};
    const float model[2] = {10.0f, 20.0f};   // one cell per layer
    std::vector<float> slices(20, -1.0f);
    Make_Depth_Slices(model, 2, 1, 1, bounds, 0.125f, 20, slices.data());
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(slices[k], k * 0.125f < 1.0f ? 10.0f : 20.0f) << k;
}

TEST(SD_Slices, BracketsAndRegularGrid)
{
    const float a[3] = {0.5f, 1.5f, 2.5f};
    struct Case {
        float x;
        int64_t low, high;
    } cases[] = {{0.2f, 0, 0}, {0.5f, 0, 1}, {1.5f, 1, 2}, {2.5f, 1, 2}, {2.6f, 2, 2}, {1.0f, 0, 1}};
    for (const Case& c : cases) {
        int64_t low = -1, high = -1;
        Find_Bracket(c.x, a, 3, &low, &high);
        EXPECT_EQ(low, c.low) << c.x;
        EXPECT_EQ(high, c.high) << c.x;
    }

    // 10 x 5 cells of 1 unit, dz 0.125: 80 x 40 points.
    SD_Regular_Grid g;
    const SD_Grid_Request uniform{0, 1, 1.0, 1.0, nullptr, nullptr, 11, 6, 0.125f};
    ASSERT_EQ(Regular_Grid_Geometry(&uniform, &g), 0);
    EXPECT_EQ(g.mx, 80);
    EXPECT_EQ(g.my, 40);
    EXPECT_FLOAT_EQ(g.xc[0], 0.5f);
    EXPECT_FLOAT_EQ(g.yc[4], 4.5f);
    const SD_Grid_Request not_uniform{0, 0, 1.0, 1.0, nullptr, nullptr, 11, 6, 0.125f};
    EXPECT_NE(Regular_Grid_Geometry(&not_uniform, &g), 0);
    // Grid lines with thirds of the spacing on the non-uniform choice.
    const double gx[4] = {0, 1, 2, 4}, gy[3] = {0, 1, 3};
    const SD_Grid_Request lines{1, 0, 1.5, 1.5, gx, gy, 4, 3, 0.125f};
    ASSERT_EQ(Regular_Grid_Geometry(&lines, &g), 0);
    EXPECT_FLOAT_EQ(g.stepx, 0.5f);
    EXPECT_EQ(g.mx, 9);
    EXPECT_EQ(g.my, 7);
    EXPECT_FLOAT_EQ(g.xc[2], 3.0f);
    EXPECT_FLOAT_EQ(g.yc[1], 2.0f);
}

TEST(SD_Slices, ResamplingReproducesConstantAndLinearFields)
{
    SD_Regular_Grid g;
    const SD_Grid_Request uniform{0, 1, 1.0, 1.0, nullptr, nullptr, 11, 6, 0.125f};
    ASSERT_EQ(Regular_Grid_Geometry(&uniform, &g), 0);
    const int64_t nx = 10, ny = 5;
    std::vector<float> planes(static_cast<size_t>(2 * nx * ny));
    for (int64_t j = 0; j < ny; ++j)
        for (int64_t i = 0; i < nx; ++i) {
            planes[j * nx + i] = 7.5f;
            planes[nx * ny + j * nx + i] = 2.0f * g.xc[i] - 3.0f * g.yc[j] + 1.0f;
        }
    std::vector<float> volume(static_cast<size_t>(2 * g.mx * g.my));
    Resample_Regular_Grid(planes.data(), 2, nx, ny, &g, volume.data());
    for (int64_t k = 0; k < g.mx * g.my; ++k)
        ASSERT_FLOAT_EQ(volume[k], 7.5f) << k;
    for (int64_t j = 0; j < g.my; ++j)
        for (int64_t i = 0; i < g.mx; ++i) {
            const float x = i * 0.125f, y = j * 0.125f;
            const float* v = volume.data() + g.mx * g.my;
            // Inside the hull of the centres the linear field is exact;
            // outside, the edge value is held.
            const float cx = std::fmin(std::fmax(x, 0.5f), 9.5f), cy = std::fmin(std::fmax(y, 0.5f), 4.5f);
            EXPECT_NEAR(v[j * g.mx + i], 2.0f * cx - 3.0f * cy + 1.0f, 1e-4f) << x << " " << y;
        }
    // x = 0.625: one eighth of the way from the first centre to the second.
    EXPECT_NEAR(volume[g.mx * g.my + 8 * g.mx + 5], 2.0f * 0.625f - 3.0f * 1.0f + 1.0f, 1e-5f);
}

TEST(SD_Values, TextFormatsAndFileNames)
{
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {100.0f, "       100.0 "}, {99.99f, "      99.990 "}, {1.0f, "       1.000 "}, {0.05f, "     0.05000 "},
        {0.0099f, "   0.0099000 "}, {0.0f, "   0.0000000 "}, {0.01f, "   0.0100000 "}, {-2.30103f, "      -2.301 "},
        {0.005f, "   0.0050000 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SD_Value_Text(c.value), c.text) << c.value;

    std::string gm, bin;
    SD_File_Names("/d/x.bin", &gm, &bin);
    EXPECT_EQ(gm, "/d/x.gm");
    EXPECT_EQ(bin, "/d/x.bin");
    SD_File_Names("/d.v2/model", &gm, &bin);
    EXPECT_EQ(gm, "/d.v2/model.gm");
    EXPECT_EQ(bin, "/d.v2/model.bin");
    SD_File_Names("/d/m.gm", &gm, &bin);
    EXPECT_EQ(gm, "/d/m.gm");
}

}  // namespace
