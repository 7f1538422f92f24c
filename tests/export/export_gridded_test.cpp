// The regular output grid and the interpolation onto it, the Slicer/Dicer
// header and volume, the depth-slice volume and the CTech table, against
// hand-computed grids and models of known values.
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/export_work.h"
#include "export_fixture.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"

namespace {

std::vector<float> Read_Float_File(const std::string& path)
{
    std::vector<float> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return v;
    float x;
    while (std::fread(&x, 4, 1, f) == 1)
        v.push_back(x);
    std::fclose(f);
    return v;
}

// An Export_Work over the corners of a call, as the engine holds them (z
// elevations: minus the depths of a flat model).
struct Work_Copy {
    Export_Work w;
    std::vector<double> x, y, z;
    explicit Work_Copy(const Model_Export_Call* c)
    {
        const int64_t n = 8 * c->cell_count;
        x.assign(c->corner_x, c->corner_x + n);
        y.assign(c->corner_y, c->corner_y + n);
        z.resize(n);
        for (int64_t k = 0; k < n; ++k)
            z[k] = -c->corner_z[k];
        w.call = c;
        w.cells = c->cell_count;
        w.corner_x = x.data();
        w.corner_y = y.data();
        w.corner_z = z.data();
    }
};

TEST(Export_Output_Grid, SpacingAndCountsFollowTheWorkedCases)
{
    EXPECT_FLOAT_EQ(Export_Output_Spacing(30, 12, 1.0f), 0.2f);
    EXPECT_FLOAT_EQ(Export_Output_Spacing(100, 40, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(Export_Output_Spacing(12, 160, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(Export_Output_Spacing(5, 3, 2.0f), 0.1f);
    // (high - low) / s of 10.5 along x, 7.5 and 7.4 along z.
    EXPECT_EQ(Export_Output_Count(0.0f, 5.25f, 0.5f, 0), 11);
    EXPECT_EQ(Export_Output_Count(0.0f, 3.75f, 0.5f, 1), 7);
    EXPECT_EQ(Export_Output_Count(0.0f, 3.7f, 0.5f, 1), 7);
    // A whole number of steps: the far edge itself is not a point along x,
    // but is a level along z.
    EXPECT_EQ(Export_Output_Count(0.0f, 5.0f, 0.5f, 0), 10);
    EXPECT_EQ(Export_Output_Count(-2.0f, 0.0f, 0.1f, 1), 20);
}

TEST_F(Export_Test, SurfaceSetOfThreeByTwoCellsHasTwelveQuadrilaterals)
{
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, Path("q.gm"),
                                         {3, 2, {0.0f, 1.0f, 2.5f}, 1.0f, 0.0, 0.0}, std::vector<float>(12, 10.0f));
    for (int grid_type : {0, 2}) {
        c.grid_type = grid_type;
        Work_Copy k(&c);
        Export_Grid g;
        ASSERT_EQ(Set_Export_Output_Grid(&k.w, &g), 0);
        ASSERT_EQ(Allocate_Export_Columns(&g), 0);
        ASSERT_EQ(Build_Export_Surfaces(&k.w, &g), 0);
        EXPECT_EQ(g.surface_count, grid_type == 2 ? 6 : 12);
        EXPECT_EQ(g.base_count, grid_type == 2 ? 6 : 12);
        // A flat top and base: every column inside, top 0 and base -2.5.
        for (int64_t q = 0; q < g.nX * g.nY; ++q) {
            EXPECT_EQ(g.inside[q], 1);
            EXPECT_FLOAT_EQ(g.model_top[q], 0.0f);
            EXPECT_FLOAT_EQ(g.model_bottom[q], -2.5f);
        }
        Free_Export_Grid(&g);
    }
}

// A model of cells whose values rise with x: a level point on a cell centre
// takes the value of that cell, a homogeneous model its value everywhere
// inside, and 1, 4 and 16 threads give the same bits.
TEST_F(Export_Test, LevelFillMatchesTheModelAndDoesNotDependOnThreads)
{
    // 130 grid lines along x: the windowed search with 6 halving steps.
    const int cx = 129, cy = 2;
    std::vector<float> values(cx * cy * 2);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 10.0f + static_cast<float>(k % cx) + 0.25f * static_cast<float>(k / (cx * cy));
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, Path("p.gm"),
                                         {cx, cy, {0.0f, 1.0f, 2.0f}, 1.0f, 0.0, 0.0}, values);
    Work_Copy k(&c);
    Export_Grid g;
    ASSERT_EQ(Set_Export_Output_Grid(&k.w, &g), 0);
    EXPECT_FLOAT_EQ(g.s, 0.5f);   // 129 cells along x: d = 2
    ASSERT_EQ(Allocate_Export_Columns(&g), 0);
    ASSERT_EQ(Build_Export_Surfaces(&k.w, &g), 0);
    ASSERT_EQ(Build_Interpolation_Points(&k.w, &g, values.data(), nullptr, 16), 0);
    EXPECT_EQ(g.narrow, 1);
    const int64_t plane = g.nX * g.nY;
    std::vector<float> reference;
    for (int threads : {1, 4, 16}) {
        g.threads = threads;
        for (float z : {-0.5f, -1.5f, -1.0f}) {
            Fill_Export_Level(&g, z);
            std::vector<float> level(g.level, g.level + plane);
            if (threads == 1)
                reference.insert(reference.end(), level.begin(), level.end());
            else
                for (int64_t q = 0; q < plane; ++q)
                    ASSERT_EQ(level[q], reference[(z == -0.5f ? 0 : z == -1.5f ? 1 : 2) * plane + q]) << q;
        }
    }
    Free_Export_Grid(&g);
}

TEST_F(Export_Test, LevelPointsOnCellCentresTakeTheCellValues)
{
    // 4 x 3 cells of two layers 1 unit thick, values by cell; the centres
    // (i + 0.5, j + 0.5, -0.5 - layer) lie on output points of s = 0.1.
    std::vector<float> values(24);
    for (int k = 0; k < 24; ++k)
        values[k] = 5.0f + 3.0f * k;
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, Path("c.gm"), {4, 3, {0.0f, 1.0f, 2.0f}, 1.0f, 0.0, 0.0}, values);
    Work_Copy k(&c);
    Export_Grid g;
    ASSERT_EQ(Set_Export_Output_Grid(&k.w, &g), 0);
    ASSERT_FLOAT_EQ(g.s, 0.1f);
    ASSERT_EQ(Allocate_Export_Columns(&g), 0);
    ASSERT_EQ(Build_Export_Surfaces(&k.w, &g), 0);
    ASSERT_EQ(Build_Interpolation_Points(&k.w, &g, values.data(), nullptr, 2), 0);
    for (int layer = 0; layer < 2; ++layer) {
        Fill_Export_Level(&g, -0.5f - layer);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                const int64_t q = (5 + 10 * i) + (5 + 10 * j) * g.nX;
                EXPECT_FLOAT_EQ(g.level[q], values[layer * 12 + j * 4 + i]) << i << " " << j << " " << layer;
            }
    }
    // Above the surface: 1.05 x the largest value.
    Fill_Export_Level(&g, 0.3f);
    EXPECT_FLOAT_EQ(g.level[0], 1.05f * 74.0f);
    Free_Export_Grid(&g);
}

// The .gm header parsed line by line and the volume read back: a
// homogeneous model is its value at every point between top and base.
TEST_F(Export_Test, SlicerDicerHeaderAndVolumeOfAHomogeneousModel)
{
    const std::string out = Path("model.gm");
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, out, {3, 2, {0.0f, 1.0f, 2.0f}, 2.0f, 100.0, 200.0},
                       std::vector<float>(12, 40.0f));
    settings.log_values = 0;
    ASSERT_EQ(modelxyzc(&c), 1);
    EXPECT_EQ(Boxes_Titled("Message"), 1);   // the advice box
    const std::vector<std::string> lines = Lines_Of(File_Text(out));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "\"generic metadata\"");
    EXPECT_EQ(lines[1], "\"" + Path("model.bin") + "\"");
    EXPECT_EQ(lines[2], "\"Resistivity\"");
    EXPECT_EQ(lines[3], "\"float\"");
    EXPECT_EQ(Numbers_Of(lines[4]), (std::vector<double>{40.0, 42.0}));
    EXPECT_EQ(lines[5], "3");
    // s = 0.1 units: 20 levels from the base, 30 x 20 columns.
    EXPECT_EQ(lines[6], "\"Z\" 20  0 0");
    EXPECT_EQ(lines[7], "\"Y\" 20  0 0");
    EXPECT_EQ(lines[8], "\"X\" 30  0 0");
    EXPECT_EQ(lines[9], "Survey line Synthetic model");
    EXPECT_EQ(lines[10], "X unit spacing 0.2000");
    const std::vector<double> z = Numbers_Of(lines[13]);
    ASSERT_EQ(z.size(), 20u);
    EXPECT_NEAR(z[0], -4.0, 1e-4);
    EXPECT_NEAR(z[19], -0.2, 1e-4);
    EXPECT_EQ(lines[14], "Relative scale factors");
    EXPECT_EQ(lines[15], "X 1.00");
    EXPECT_EQ(lines[17], "Z 1.0");
    EXPECT_EQ(lines[18], "X Start 100.000  End 106.000  values");
    EXPECT_EQ(lines[19], "Y Start 200.000  End 204.000  values");
    EXPECT_EQ(lines[20], "Z Start -4.000  End 0.000  values");
    EXPECT_EQ(lines[21], "End Data");
    const std::vector<float> volume = Read_Float_File(Path("model.bin"));
    ASSERT_EQ(volume.size(), 20u * 20u * 30u);
    for (float v : volume)
        ASSERT_FLOAT_EQ(v, 40.0f);
}

TEST_F(Export_Test, SliceVolumeHoldsLogResistivityAndIPWhateverTheLogOption)
{
    const std::string out = Path("blksfile");
    std::vector<float> rho(12), ip(12);
    for (int k = 0; k < 12; ++k) {
        rho[k] = k < 6 ? 100.0f : 1000.0f;   // two layers
        ip[k] = 0.02f;
    }
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_SLICE_VOLUME, out, {3, 2, {0.0f, 1.0f, 2.0f}, 1.0f, 0.0, 0.0}, rho, ip);
    settings.log_values = 1;   // left by a log Slicer/Dicer export
    ASSERT_EQ(modelxyzc(&c), 1);
    EXPECT_EQ(std::string(file_name), Path("blksfile.bin"));
    EXPECT_FALSE(File_Exists(out));
    EXPECT_TRUE(Recorded_Boxes().empty());
    const std::vector<float> v = Read_Float_File(Path("blksfile.bin"));
    ASSERT_GE(v.size(), 3u);
    int32_t n[3];
    std::memcpy(n, v.data(), 12);
    ASSERT_EQ(n[0], 20);
    ASSERT_EQ(n[1], 20);
    ASSERT_EQ(n[2], 30);
    const int64_t plane = 20 * 30, header = 3 + 3 + 2 + 2 + 20 + 6;
    ASSERT_EQ(static_cast<int64_t>(v.size()), header + 2 * 20 * plane);
    EXPECT_FLOAT_EQ(v[3], 0.1f);
    EXPECT_FLOAT_EQ(v[6], 2.0f);            // log10 100
    EXPECT_FLOAT_EQ(v[7], 1.05f * 3.0f);    // 1.05 log10 1000
    EXPECT_FLOAT_EQ(v[8], 0.02f);
    EXPECT_FLOAT_EQ(v[9], 1.05f * 0.02f);
    EXPECT_FLOAT_EQ(v[10], -2.0f);          // lowest level
    EXPECT_FLOAT_EQ(v[header - 2], -2.0f);  // zmin, zmax
    EXPECT_FLOAT_EQ(v[header - 1], 0.0f);
    // Level 5 (z = -1.5) in the lower layer, level 15 (z = -0.5) in the
    // upper, at the cell centres: values then IP values of the level.
    for (int level : {5, 15}) {
        const float* values = v.data() + header + level * 2 * plane;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int64_t q = (5 + 10 * i) + (5 + 10 * j) * 30;
                EXPECT_FLOAT_EQ(values[q], level == 5 ? 3.0f : 2.0f) << level << " " << q;
                EXPECT_FLOAT_EQ(values[plane + q], 0.02f);
            }
    }
}

// A one-cell model has two interpolation points (its centre and the one
// below it): the points there are are weighted.
TEST_F(Export_Test, OneCellModelFillsItsVolumeWithItsValue)
{
    const std::string out = Path("one.gm");
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, out, {1, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {25.0f});
    ASSERT_EQ(modelxyzc(&c), 1);
    const std::vector<float> volume = Read_Float_File(Path("one.bin"));
    ASSERT_EQ(volume.size(), 10u * 10u * 10u);
    for (float v : volume)
        ASSERT_FLOAT_EQ(v, 25.0f);
}

TEST_F(Export_Test, OnlyTrapezoidalGridsAreAskedWhetherToExtend)
{
    for (int grid_type : {0, 1, 2}) {
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_YES});
        Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, Path("ext.gm"),
                                             {2, 2, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, std::vector<float>(4, 10.0f));
        c.grid_type = grid_type;
        ASSERT_EQ(modelxyzc(&c), 1);
        EXPECT_EQ(Boxes_Titled("XYZ output file"), grid_type == 2 ? 1 : 0) << grid_type;
    }
}

TEST_F(Export_Test, VolumeNameEndingInBinIsRefused)
{
    const std::string out = Path("model.bin");
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_SLICER_DICER, out, {2, 2, {0.0f, 1.0f}, 1.0f, 0.0, 0.0},
                                         std::vector<float>(4, 10.0f));
    EXPECT_EQ(modelxyzc(&c), 0);
    EXPECT_FALSE(File_Exists(out));
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_NE(Recorded_Boxes()[0].text.find(".bin"), std::string::npos);
}

// With the survey's topography, at every output column on a grid node the
// highest level with a model value lies less than s below the ground there,
// and every level above it holds 1.05 x the largest value.
TEST_F(Export_Test, SlicerDicerVolumeFollowsTheSurveyTopography)
{
    Make_Results(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat", {0.0f, 0.5f, 1.1f, 1.8f},
                 1, [](int64_t c, int64_t) { return 20.0f + 0.1f * static_cast<float>(c); });
    const Survey_Data* s = show_survey.get();
    ASSERT_EQ(s->topo_type, 1);
    const std::string out = Path("topo.gm");
    Model_Export_Call c = Display_Call(EXPORT_FORMAT_SLICER_DICER, out);
    c.topography_mode = 1;
    c.value_kind = 0;
    ASSERT_EQ(modelxyzc(&c), 1);
    const std::vector<std::string> lines = Lines_Of(File_Text(out));
    ASSERT_EQ(lines.size(), 22u);
    const int nZ = static_cast<int>(Numbers_Of(lines[6])[0]), nY = static_cast<int>(Numbers_Of(lines[7])[0]),
              nX = static_cast<int>(Numbers_Of(lines[8])[0]);
    const double s_m = Numbers_Of(lines[12])[0];
    const std::vector<double> z = Numbers_Of(lines[13]);
    const std::vector<double> range = Numbers_Of(lines[4]);
    const std::vector<double> xs = Numbers_Of(lines[18]), ys = Numbers_Of(lines[19]);
    const std::vector<float> v = Read_Float_File(Path("topo.bin"));
    ASSERT_EQ(static_cast<int64_t>(v.size()), static_cast<int64_t>(nZ) * nY * nX);
    const float outside = static_cast<float>(range[1]);
    int checked = 0;
    for (int gj = 0; gj < s->ngridy; ++gj)
        for (int gi = 0; gi < s->ngridx; ++gi) {
            const double gx = s->xgrid[gi] * s->spxx + s->xmin, gy = s->ygrid[gj] * s->spxx + s->ymin;
            const double fi = (gx - xs[0]) / s_m, fj = (gy - ys[0]) / s_m;
            const int i = static_cast<int>(std::lround(fi)), j = static_cast<int>(std::lround(fj));
            if (std::fabs(fi - i) > 1e-3 || std::fabs(fj - j) > 1e-3 || i >= nX || j >= nY)
                continue;
            const double ground = (s->topo_grid[gj * s->ngridx + gi] + s->zaverage) * s->spxx;
            int top = -1;
            for (int k = 0; k < nZ; ++k)
                if (std::fabs(v[static_cast<int64_t>(k) * nX * nY + i + j * nX] - outside) > 1e-3f * outside)
                    top = k;
            ASSERT_GE(top, 0) << gi << " " << gj;
            EXPECT_LE(z[top], ground + 1e-3) << gi << " " << gj;
            EXPECT_GT(z[top], ground - s_m) << gi << " " << gj;
            for (int k = top + 1; k < nZ; ++k)
                EXPECT_NEAR(v[static_cast<int64_t>(k) * nX * nY + i + j * nX], outside, 1e-3 * outside);
            ++checked;
        }
    EXPECT_GE(checked, 4);
}

// ---- CTech

TEST_F(Export_Test, CTechTableOfAThreeLayerModelWithoutTopography)
{
    for (int with_ip : {0, 1}) {
        Start_Box_Recording();
        const std::string out = Path(with_ip ? "ip.csv" : "model.csv");
        std::vector<float> rho(36), ip;
        for (int k = 0; k < 36; ++k)
            rho[k] = 10.0f + k;
        if (with_ip)
            ip.assign(36, 0.0125f);
        Model_Export_Call c =
            Synthetic_Call(EXPORT_FORMAT_CTECH, out, {4, 3, {0.0f, 1.0f, 2.0f, 4.0f}, 1.0f, 0.0, 0.0}, rho, ip);
        c.title = "Line";
        ASSERT_EQ(modelxyzc(&c), 1);
        EXPECT_EQ(Boxes_Titled("CSV output file"), 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(out));
        ASSERT_EQ(lines.size(), 4u + 60u + 1u);
        EXPECT_EQ(lines[0], with_ip ? "Line @@Resistivity  Chargeability  Sensitivity" : "Line @@Resistivity  Sensitivity");
        EXPECT_EQ(lines[1], "Elevation meters");
        EXPECT_EQ(lines[2], with_ip ? "36 3 Ohm-m          mV/V           Ohm-m/Ohm-m" : "36 2 Ohm-m          Ohm-m/Ohm-m");
        EXPECT_EQ(lines[3], with_ip ? "60 3" : "60 2");
        for (int r = 0; r < 60; ++r) {
            const std::vector<double> v = Numbers_Of(lines[4 + r]);
            ASSERT_EQ(v.size(), with_ip ? 6u : 5u) << lines[4 + r];
            const int cell = r < 12 ? r : r < 48 ? r - 12 : 24 + (r - 48);
            EXPECT_NEAR(v[0], (cell % 4) + 0.5, 1e-4);
            EXPECT_NEAR(v[1], (cell % 12) / 4 + 0.5, 1e-4);
            const int layer = cell / 12;
            const double depth = r < 12 ? 0.0 : r < 48 ? (layer == 2 ? 3.0 : layer + 0.5) : 4.0;
            EXPECT_NEAR(v[2], -depth, 1e-4) << r;
            EXPECT_NEAR(v[3], 10.0 + cell, 1e-4);
            if (with_ip)
                EXPECT_NEAR(v[4], 0.0125, 1e-4);
        }
        EXPECT_EQ(lines.back(), " ");
        const std::vector<std::string> gmf = Lines_Of(File_Text(Replace_File_Extension(out, ".gmf")));
        ASSERT_EQ(gmf.size(), 7u + 12u + 1u + 12u + 2u);
        EXPECT_EQ(gmf[6], "surface Top");
        EXPECT_NEAR(Numbers_Of(gmf[7])[2], 0.0, 1e-4);
        EXPECT_EQ(gmf[19], "surface Bottom");
        EXPECT_NEAR(Numbers_Of(gmf[20])[2], -4.0, 1e-4);
        EXPECT_EQ(gmf[32], "end");
        EXPECT_EQ(gmf[33], " ");
    }
}

TEST_F(Export_Test, CTechWithTopographyWritesEachCellAtItsCentreElevation)
{
    std::vector<float> heights(4 * 3, 0.0f);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            heights[j * 4 + i] = 5.0f + static_cast<float>(i);   // rising along x
    std::vector<double> lines_x = {0, 1, 2, 3}, lines_y = {0, 1, 2};
    const std::string out = Path("topo.csv");
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_CTECH, out, {3, 2, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, std::vector<float>(6, 30.0f));
    c.topography = heights.data();
    c.grid_x = lines_x.data();
    c.grid_y = lines_y.data();
    c.topography_mode = 1;
    ASSERT_EQ(modelxyzc(&c), 1);
    const std::vector<std::string> lines = Lines_Of(File_Text(out));
    ASSERT_EQ(lines.size(), 3u + 6u + 1u);
    EXPECT_EQ(lines[1], "Elevation  meters");
    for (int r = 0; r < 6; ++r) {
        const std::vector<double> v = Numbers_Of(lines[3 + r]);
        ASSERT_EQ(v.size(), 5u);
        // Corners take the height of the nearest node: a cell's top is the
        // mean of its two node columns' heights, its centre 0.5 below.
        const int i = r % 3;
        EXPECT_NEAR(v[2], 5.0 + i + 0.5 - 0.5, 1e-3) << lines[3 + r];
    }
    EXPECT_TRUE(File_Exists(Path("topo.gmf")));
}

}  // namespace
