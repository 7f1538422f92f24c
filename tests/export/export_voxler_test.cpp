// The Voxler XYZC model file, its time-lapse change files, the Surfer grids
// of the model top and bottom, and the Voxler data and electrodes files,
// parsed back and compared with models and data of known values.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "shell/file_names.h"
#include "shell/survey_data.h"

namespace {

// A parsed DSAA grid.
struct Surfer_Grid {
    int ncols = 0, nrows = 0;
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    std::vector<double> values;
};

bool Read_Surfer_Grid(const std::string& text, Surfer_Grid* g)
{
    const std::vector<std::string> lines = Lines_Of(text);
    if (lines.size() < 6 || lines[0] != "DSAA")
        return false;
    const std::vector<double> n = Numbers_Of(lines[1]), x = Numbers_Of(lines[2]), y = Numbers_Of(lines[3]),
                              z = Numbers_Of(lines[4]);
    if (n.size() != 2 || x.size() != 2 || y.size() != 2 || z.size() != 2)
        return false;
    g->ncols = static_cast<int>(n[0]);
    g->nrows = static_cast<int>(n[1]);
    g->x0 = x[0], g->x1 = x[1], g->y0 = y[0], g->y1 = y[1], g->z0 = z[0], g->z1 = z[1];
    if (static_cast<int>(lines.size()) != 5 + g->nrows)
        return false;
    for (int j = 0; j < g->nrows; ++j) {
        const std::vector<double> row = Numbers_Of(lines[5 + j]);
        if (static_cast<int>(row.size()) != g->ncols)
            return false;
        g->values.insert(g->values.end(), row.begin(), row.end());
    }
    return true;
}

TEST_F(Export_Test, VoxlerRowsAreSurfaceCornersAndCentres)
{
    // Top-layer layouts: rows = top cells + grid corners + all cells.
    const struct {
        int cx, cy, corners;
    } layouts[] = {{3, 2, 4}, {3, 1, 2}, {1, 3, 2}, {1, 1, 1}};
    for (const auto& l : layouts) {
        const int cells = l.cx * l.cy * 2;
        std::vector<float> rho(cells);
        for (int k = 0; k < cells; ++k)
            rho[k] = 10.0f * (k + 1);
        const std::string out = Path("vox.dat");
        Model_Export_Call c =
            Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {l.cx, l.cy, {0.0f, 1.0f, 3.0f}, 2.0f, 50.0, 60.0}, rho);
        c.value_kind = 1;
        settings.log_values = 1;
        ASSERT_EQ(modelxyzc(&c), 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(out));
        ASSERT_EQ(static_cast<int>(lines.size()), 1 + l.cx * l.cy + l.corners + cells) << l.cx << "x" << l.cy;
        EXPECT_EQ(lines[0], "\"X\",\"Y\",\"Z\",\"Log Conductivity\",\"Normalized sensitivity/vol\"");
        // First surface row: the top-face centre of cell 0 at Z 0, then
        // log10(1/10) = -1.
        const std::vector<double> first = Numbers_Of(lines[1]);
        ASSERT_EQ(first.size(), 5u);
        EXPECT_NEAR(first[0], 51.0, 1e-4);
        EXPECT_NEAR(first[1], 61.0, 1e-4);
        EXPECT_EQ(lines[1].substr(26, 13), "      0.0000 ");
        EXPECT_NEAR(first[3], -1.0, 1e-5);
        // Cell-centre rows: the last one is the last cell, 2 m below the top
        // of its layer (depth 1 to 3 units, 2 m units).
        const std::vector<double> last = Numbers_Of(lines.back());
        EXPECT_NEAR(last[2], -4.0, 1e-4);
        EXPECT_NEAR(last[3], std::log10(1.0 / (10.0 * cells)), 1e-5);
        // Without topography the electrodes file follows (no survey: none).
        EXPECT_FALSE(File_Exists(Path("vox_top.grd")));
    }
}

TEST_F(Export_Test, VoxlerWithIPHasTheIPColumnWhateverTheValueKind)
{
    std::vector<float> rho(4, 100.0f), ip(4, 0.03f);
    const std::string out = Path("ip.dat");
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {2, 2, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, rho, ip);
    for (int kind : {0, 2}) {
        c.value_kind = kind;
        settings.log_values = 0;
        ASSERT_EQ(modelxyzc(&c), 1);
        EXPECT_EQ(settings.ip_column, 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(out));
        EXPECT_EQ(lines[0], kind == 0 ? "\"X\",\"Y\",\"Z\",\"Resistivity\",\"I.P.\",\"Normalized sensitivity/vol\""
                                      : "\"X\",\"Y\",\"Z\",\"I.P.\",\"I.P.\",\"Normalized sensitivity/vol\"");
        const std::vector<double> v = Numbers_Of(lines.back());
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[3], kind == 0 ? 100.0 : 0.03, 1e-6);
        EXPECT_NEAR(v[4], 0.03, 1e-7);
    }
}

TEST_F(Export_Test, VoxlerWithTopographyWritesConstantGridsOfAFlatSurface)
{
    std::vector<float> heights(4 * 3, 7.0f);
    std::vector<double> lines_x = {0, 1, 2, 3}, lines_y = {0, 1, 2};
    const std::string out = Path("flat.dat");
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {3, 2, {0.0f, 1.0f, 2.5f}, 2.0f, 10.0, 20.0},
                                         std::vector<float>(12, 30.0f));
    c.topography = heights.data();
    c.grid_x = lines_x.data();
    c.grid_y = lines_y.data();
    c.topography_mode = 1;
    settings.with_topography = 1;
    ASSERT_EQ(modelxyzc(&c), 1);
    for (const char* ending : {"_top.grd", "_bot.grd"}) {
        Surfer_Grid g;
        ASSERT_TRUE(Read_Surfer_Grid(File_Text(Replace_File_Extension(out, ending)), &g)) << ending;
        EXPECT_EQ(g.ncols, 4);
        EXPECT_EQ(g.nrows, 3);
        EXPECT_NEAR(g.x0, 10.0, 1e-4);
        EXPECT_NEAR(g.x1, 16.0, 1e-4);
        EXPECT_NEAR(g.y0, 20.0, 1e-4);
        EXPECT_NEAR(g.y1, 24.0, 1e-4);
        // Heights of 7 m; the model 2.5 units of 2 m deep.
        const double level = std::string(ending) == "_top.grd" ? 7.0 : 7.0 - 5.0;
        EXPECT_NEAR(g.z0, level, 1e-4);
        EXPECT_NEAR(g.z1, level, 1e-4);
        for (double v : g.values)
            EXPECT_NEAR(v, level, 1e-4);
    }
    // Surface rows at the elevation, cell centres below it.
    const std::vector<std::string> lines = Lines_Of(File_Text(out));
    EXPECT_NEAR(Numbers_Of(lines[1])[2], 7.0, 1e-4);
    EXPECT_NEAR(Numbers_Of(lines.back())[2], 7.0 - 3.5, 1e-4);
    // The dialog's "Model without topography": depths and no grids.
    settings.with_topography = 0;
    const std::string flat = Path("plain.dat");
    std::snprintf(file_name, sizeof file_name, "%s", flat.c_str());
    ASSERT_EQ(modelxyzc(&c), 1);
    EXPECT_FALSE(File_Exists(Path("plain_top.grd")));
    EXPECT_NEAR(Numbers_Of(Lines_Of(File_Text(flat)).back())[2], -3.5, 1e-4);
}

// The top grid of ground rising along x, read by the test's own parser
// and by GDAL's Surfer ASCII driver: the same size, extent and values, and
// the node elevations of the survey where nodes and corners coincide.
TEST_F(Export_Test, SurferGridOfSlopingGroundReadByGdal)
{
    std::vector<float> heights(4 * 3);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            heights[j * 4 + i] = 5.0f + static_cast<float>(i);
    std::vector<double> lines_x = {0, 1, 2, 3}, lines_y = {0, 1, 2};
    const std::string out = Path("slope.dat");
    Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {3, 2, {0.0f, 1.0f}, 2.0f, 10.0, 20.0},
                                         std::vector<float>(6, 30.0f));
    c.topography = heights.data();
    c.grid_x = lines_x.data();
    c.grid_y = lines_y.data();
    c.topography_mode = 1;
    settings.with_topography = 1;
    ASSERT_EQ(modelxyzc(&c), 1);
    const std::string grid = Path("slope_top.grd");
    Surfer_Grid g;
    ASSERT_TRUE(Read_Surfer_Grid(File_Text(grid), &g));
    ASSERT_EQ(g.values.size(), 12u);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(g.values[j * 4 + i], 5.0 + i, 1e-4) << i << " " << j;
    EXPECT_NEAR(g.z0, 5.0, 1e-4);
    EXPECT_NEAR(g.z1, 8.0, 1e-4);
    if (std::system("gdalinfo --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "GDAL (gdal-bin) is not installed";
    const std::string info = Path("gdalinfo.txt"), xyz = Path("gdal.xyz");
    ASSERT_EQ(std::system(("gdalinfo '" + grid + "' > '" + info + "' 2>&1").c_str()), 0);
    const std::string text = File_Text(info);
    EXPECT_NE(text.find("Driver: GSAG/"), std::string::npos) << text;
    EXPECT_NE(text.find("Size is 4, 3"), std::string::npos) << text;
    ASSERT_EQ(std::system(("gdal_translate -q -of XYZ '" + grid + "' '" + xyz + "' > /dev/null 2>&1").c_str()), 0);
    const std::vector<std::string> rows = Lines_Of(File_Text(xyz));
    ASSERT_EQ(rows.size(), 12u);
    // GDAL lists the rows from the top (largest y) down; pixel centres are
    // the grid nodes, 2 m apart from (10, 20).
    for (const std::string& r : rows) {
        const std::vector<double> v = Numbers_Of(r);
        ASSERT_EQ(v.size(), 3u) << r;
        const int i = static_cast<int>(std::lround((v[0] - 10.0) / 2.0));
        const int j = static_cast<int>(std::lround((v[1] - 20.0) / 2.0));
        ASSERT_TRUE(i >= 0 && i < 4 && j >= 0 && j < 3) << r;
        EXPECT_NEAR(v[0], 10.0 + 2.0 * i, 1e-3);
        EXPECT_NEAR(v[1], 20.0 + 2.0 * j, 1e-3);
        EXPECT_NEAR(v[2], g.values[j * 4 + i], 1e-3) << r;
    }
}

// The batch twin with global corners in double precision: map
// coordinates of millions of metres keep their centimetres, the value is
// written "%14.5e", and no sensitivity column follows.
TEST_F(Export_Test, GlobalTwinKeepsMapCoordinatesAndItsShortRows)
{
    const std::string out = Path("map.dat");
    Model_Export_Call c =
        Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {2, 2, {0.0f, 1.0f}, 0.5f, 0.0, 0.0}, {10.0f, 20.0f, 30.0f, 40.0f});
    // Global corners: the local ones shifted by 4e6 units (2e6 m) in x, 1e6
    // units in y, about a global offset of (1234567.89, 7654321.01) m.
    std::vector<double> gx(syn_x.begin(), syn_x.end()), gy(syn_y.begin(), syn_y.end());
    for (double& x : gx)
        x += 4e6;
    for (double& y : gy)
        y += 1e6;
    c.corner_x_dbl = gx.data();
    c.corner_y_dbl = gy.data();
    c.x_origin = 1234567.89;
    c.y_origin = 7654321.01;
    ASSERT_EQ(modelxyzc_dbl(&c), 1);
    const std::vector<std::string> lines = Lines_Of(File_Text(out));
    ASSERT_EQ(lines.size(), 1u + 4u + 4u + 4u);
    EXPECT_EQ(lines[0], "\"X\",\"Y\",\"Z\",\"Resistivity\"");
    const std::vector<double> first = Numbers_Of(lines[1]);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_NEAR(first[0], 1234567.89 + 2e6 + 0.25, 1e-4);
    EXPECT_NEAR(first[1], 7654321.01 + 5e5 + 0.25, 1e-4);
    EXPECT_NE(lines[1].find(" 1.00000e+01"), std::string::npos) << lines[1];
    EXPECT_FALSE(File_Exists(Path("map_electrodes.dat")));
}

// With topography the global twin takes each corner's height from the grid
// node under its local position: its elevations are those of the local
// export, row by row, whatever the global positions.
TEST_F(Export_Test, GlobalTwinWithTopographyKeepsTheLocalElevations)
{
    // Node heights 10 + 2i + 5j m on 4 x 3 grid lines one unit (2 m) apart.
    std::vector<float> heights;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            heights.push_back(10.0f + 2.0f * i + 5.0f * j);
    std::vector<double> lines_x = {0, 1, 2, 3}, lines_y = {0, 1, 2};
    std::vector<std::vector<double>> rows[2];
    for (int twin : {0, 1}) {
        const std::string out = Path(twin ? "global.dat" : "local.dat");
        Model_Export_Call c =
            Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {3, 2, {0.0f, 1.0f}, 2.0f, 0.0, 0.0}, {1, 2, 3, 4, 5, 6});
        c.topography = heights.data();
        c.grid_x = lines_x.data();
        c.grid_y = lines_y.data();
        c.topography_mode = 1;
        settings.with_topography = 1;
        // Global corners: the local ones turned to the axis (0.8, 0.6) and
        // moved 1000 units along both axes.
        std::vector<double> gx(syn_x.size()), gy(syn_y.size());
        for (size_t k = 0; k < gx.size(); ++k) {
            gx[k] = 1000.0 + 0.8 * syn_x[k] - 0.6 * syn_y[k];
            gy[k] = 1000.0 + 0.6 * syn_x[k] + 0.8 * syn_y[k];
        }
        c.corner_x_dbl = gx.data();
        c.corner_y_dbl = gy.data();
        ASSERT_EQ(twin ? modelxyzc_dbl(&c) : modelxyzc(&c), 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(out));
        for (size_t k = 1; k < lines.size(); ++k)
            if (!lines[k].empty())
                rows[twin].push_back(Numbers_Of(lines[k]));
    }
    ASSERT_EQ(rows[0].size(), rows[1].size());
    ASSERT_GE(rows[0].size(), 6u);
    for (size_t r = 0; r < rows[0].size(); ++r)
        EXPECT_NEAR(rows[1][r][2], rows[0][r][2], 1e-4) << r;
    // The last cell (x 2..3, y 1..2): nodes of 19, 21, 24 and 26 m, its
    // centre 1 m deep.
    EXPECT_NEAR(rows[1].back()[2], 22.5 - 1.0, 1e-4);
}

// In global coordinates the rows go through the transform; the Surfer
// grids too when it only shifts, but a rotated survey keeps them local and
// says so.
TEST_F(Export_Test, SurferGridsOfARotatedSurveyStayLocal)
{
    std::unique_ptr<Survey_Data> survey(new Survey_Data());
    survey->global_coords = 1;
    std::vector<float> heights(4 * 3, 7.0f);
    std::vector<double> lines_x = {0, 1, 2, 3}, lines_y = {0, 1, 2};
    const struct {
        double t[6];
        double x0, y0;   // grid header origin expected
        int boxes;
        double row_x, row_y;   // first surface row, local (11, 21)
    } cases[] = {{{1, 0, 0, 1, 500, 700}, 510, 720, 0, 511, 721},
                 {{0, -1, 1, 0, 1000, 2000}, 10, 20, 1, 979, 2011}};
    for (const auto& k : cases) {
        Start_Box_Recording();
        std::copy(k.t, k.t + 6, survey->global_transform);
        const std::string out = Path("global.dat");
        Model_Export_Call c = Synthetic_Call(EXPORT_FORMAT_VOXLER, out, {3, 2, {0.0f, 1.0f}, 2.0f, 10.0, 20.0},
                                             std::vector<float>(6, 30.0f));
        c.survey = survey.get();
        c.topography = heights.data();
        c.grid_x = lines_x.data();
        c.grid_y = lines_y.data();
        c.topography_mode = 1;
        settings.with_topography = 1;
        settings.save_global = 1;
        ASSERT_EQ(modelxyzc(&c), 1);
        const std::vector<double> row = Numbers_Of(Lines_Of(File_Text(out))[1]);
        EXPECT_NEAR(row[0], k.row_x, 1e-4);
        EXPECT_NEAR(row[1], k.row_y, 1e-4);
        Surfer_Grid g;
        ASSERT_TRUE(Read_Surfer_Grid(File_Text(Path("global_top.grd")), &g));
        EXPECT_NEAR(g.x0, k.x0, 1e-4);
        EXPECT_NEAR(g.y0, k.y0, 1e-4);
        EXPECT_NEAR(g.x1 - g.x0, 6.0, 1e-4);
        EXPECT_NEAR(g.y1 - g.y0, 4.0, 1e-4);
        EXPECT_EQ(Boxes_Titled("Message"), k.boxes);
    }
}

// Two series, the second with every resistivity halved: T2 holds
// 100 ln 0.5 at every cell and T_All the same in its one change column.
TEST_F(Export_Test, TimeLapseChangeFilesOfAHalvedModel)
{
    Make_Results(Results_Fixture("normal_wenner_timelapse.dat"), {0.0f, 0.5f, 1.2f}, 1,
                 [](int64_t c, int64_t t) { return (40.0f + c) / static_cast<float>(1 << t); });
    const int64_t series = show_survey->ntime;
    ASSERT_GE(series, 2);
    const std::string out = Path("tl.dat");
    Model_Export_Call c = Display_Call(EXPORT_FORMAT_VOXLER, out);
    c.topography_mode = 0;
    ASSERT_EQ(modelxyzc(&c), 1);
    const int64_t cells = show_model->nmodel_blocks;
    const int64_t top = static_cast<int64_t>(show_model->layer_blocks_x[0]) * show_model->layer_blocks_y[0];
    for (int64_t k = 2; k <= series; ++k) {
        const std::vector<std::string> t = Lines_Of(File_Text(Path("tlT" + std::to_string(k) + ".dat")));
        ASSERT_EQ(static_cast<int64_t>(t.size()), 1 + top + cells);
        EXPECT_EQ(t[0].rfind("\"X\",\"Y\",\"Z\",\"% change Resistivity at ", 0), 0u) << t[0];
        for (size_t r = 1; r < t.size(); ++r)
            ASSERT_NEAR(Numbers_Of(t[r])[3], 100.0 * std::log(std::pow(0.5, k - 1)), 1e-3) << r;
        const std::vector<std::string> m = Lines_Of(File_Text(Path("tlM" + std::to_string(k) + ".dat")));
        ASSERT_EQ(m.size(), t.size());
        EXPECT_NEAR(Numbers_Of(m.back())[3], (40.0 + cells - 1) / std::pow(2.0, k - 1), 1e-3);
    }
    const std::vector<std::string> all = Lines_Of(File_Text(Path("tlT_All.dat")));
    ASSERT_EQ(static_cast<int64_t>(all.size()), 2 + top + cells);
    EXPECT_EQ(all[1].substr(0, 38), std::string(38, ' '));
    for (size_t r = 2; r < all.size(); ++r) {
        const std::vector<double> v = Numbers_Of(all[r]);
        ASSERT_EQ(static_cast<int64_t>(v.size()), 3 + series - 1);
        EXPECT_NEAR(v[3], -69.3147, 1e-3);
        // Minus the depth without topography, never "-0.0000".
        EXPECT_LE(v[2], 0.0);
        EXPECT_EQ(all[r].find("-0.0000"), std::string::npos) << all[r];
    }
    EXPECT_TRUE(File_Exists(Path("tlT_All_aver4.dat")));
    EXPECT_TRUE(File_Exists(Path("tl_electrodes.dat")));
}

TEST_F(Export_Test, UncreatableSideFileIsNamedAndEndsTheExport)
{
    Make_Results(Results_Fixture("normal_wenner_timelapse.dat"), {0.0f, 0.5f, 1.2f}, 1,
                 [](int64_t c, int64_t t) { return 30.0f + c + t; });
    // A folder in the way of the change file of series 2, then of the
    // electrodes file.
    for (const char* blocked : {"sideT2.dat", "side_electrodes.dat"}) {
        Start_Box_Recording();
        const std::string dir = Path(blocked);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        Model_Export_Call c = Display_Call(EXPORT_FORMAT_VOXLER, Path("side.dat"));
        c.topography_mode = 0;
        EXPECT_EQ(modelxyzc(&c), 0) << blocked;
        bool named = false;
        for (const Recorded_Box& b : Recorded_Boxes())
            named = named || b.text.find(dir) != std::string::npos;
        EXPECT_TRUE(named) << blocked;
        EXPECT_EQ(Boxes_Titled("Message"), 0);
        rmdir(dir.c_str());
    }
}

TEST_F(Export_Test, VoxlerDataFileAndItsElectrodes)
{
    Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.1f}, 1, [](int64_t, int64_t) { return 50.0f; });
    Survey_Data* s = show_survey.get();
    ASSERT_GT(s->num_data, 0);
    EXPECT_FLOAT_EQ(Voxler_Data_Value(0.0f, 0, 1, 0), 100.0f);
    EXPECT_FLOAT_EQ(Voxler_Data_Value(0.0f, 0, 1, 1), 2.0f);
    EXPECT_FLOAT_EQ(Voxler_Data_Value(-5.0f, 0, 0, 1), -1.0f);
    EXPECT_FLOAT_EQ(Voxler_Data_Value(5.0f, 0.0125f, 2, 0), 12.5f);
    const struct {
        int kind, log_option;
        const char* ending;
    } names[] = {{0, 0, "_voxler_app_res.dat"},   {0, 1, "_voxler_log10_app_res.dat"},
                 {1, 0, "_voxler_app_cond.dat"},  {1, 1, "_voxler_log10_app_cond.dat"},
                 {2, 1, "_voxler_app_ip.dat"}};
    char name[1024];
    for (const auto& k : names) {
        ASSERT_EQ(Voxler_Data_File_Name(name, sizeof name, Path("survey.dat").c_str(), k.kind, k.log_option), 0);
        EXPECT_EQ(std::string(name), Path(std::string("survey") + k.ending));
    }
    ASSERT_EQ(Voxler_Data_File_Name(name, sizeof name, Path("survey.dat").c_str(), 0, 1), 0);
    ASSERT_EQ(Write_Voxler_Data_File(s, 0, 0, name), 0);
    const std::vector<std::string> lines = Lines_Of(File_Text(name));
    ASSERT_EQ(static_cast<int64_t>(lines.size()), 1 + s->num_data);
    EXPECT_EQ(lines[0], "\"X\",\"Y\",\"Z\",\"Apparent Resistivity\"");
    double deepest = 0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        const Datum_Record& d = s->datum_records[i];
        const std::vector<double> v = Numbers_Of(lines[1 + i]);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0], d.centre_x * s->spxx + s->xmin, 1e-4);
        EXPECT_NEAR(v[2], -d.pseudodepth * s->spxx, 1e-4);
        EXPECT_NEAR(v[3], d.app_res, 1e-4 * d.app_res);
        deepest = std::fmax(deepest, d.pseudodepth * s->spxx);
    }
    const std::vector<std::string> e = Lines_Of(File_Text(Path("survey_voxler_log10_app_res_data_electrodes.dat")));
    ASSERT_GE(e.size(), 4u);
    EXPECT_EQ(e[0], "\"X\",\"Y\",\"Z\",\"Electrode color\"");
    const std::vector<double> bottom = Numbers_Of(e.back());
    EXPECT_NEAR(bottom[2], -1.1 * deepest, 1e-3);
    EXPECT_NEAR(bottom[3], 1000000.0, 1e-6);
    EXPECT_EQ(static_cast<int>(e.size()) - 3, s->num_elecs_in_data);
}

TEST_F(Export_Test, ElectrodesTopoFileSpansTheSurveyBox)
{
    Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.1f}, 1, [](int64_t, int64_t) { return 50.0f; });
    Survey_Data* s = show_survey.get();
    ASSERT_GT(s->num_elecs_in_data, 1);
    ASSERT_EQ(Write_Electrodes_Topo_File(s, Path("dir.v1/survey.dat").c_str()), 1);   // no such folder: told
    ASSERT_EQ(Write_Electrodes_Topo_File(s, Path("survey.dat").c_str()), 0);
    const std::vector<std::string> e = Lines_Of(File_Text(Path("survey_electrodes_topo.dat")));
    ASSERT_EQ(static_cast<int>(e.size()), 1 + s->num_elecs_in_data + 2);
    EXPECT_EQ(e[0], "\"X\",\"Y\",\"Z\",\"Electrode color\"");
    double z_min = 1e30, z_max = -1e30;
    for (size_t k = 1; k + 2 < e.size(); ++k) {
        const std::vector<double> v = Numbers_Of(e[k]);
        ASSERT_EQ(v.size(), 4u);
        z_min = std::min(z_min, v[2]);
        z_max = std::max(z_max, v[2]);
        EXPECT_EQ(v[3], 1000000.0);
    }
    const std::vector<double> low = Numbers_Of(e[e.size() - 2]), high = Numbers_Of(e.back());
    EXPECT_NEAR(low[0], s->xmin - s->spxx, 1e-4);
    EXPECT_NEAR(low[1], s->ymin - s->spxx, 1e-4);
    EXPECT_NEAR(low[2], z_min, 1e-4);
    EXPECT_NEAR(high[0], s->xmax + s->spxx, 1e-4);
    EXPECT_NEAR(high[1], s->ymax + s->spxx, 1e-4);
    EXPECT_NEAR(high[2], z_max, 1e-4);
}

TEST_F(Export_Test, SurfaceElectrodesStandAtZeroExceptInTheTopoFile)
{
    // No grid nodes: long electrodes 1 and 2 (2 unused), then point
    // electrode 3; positions in units of spxx from (xmin, ymin).
    Long_Electrode_Record long_elec[2];
    long_elec[0].top_x = 1, long_elec[0].top_y = 2, long_elec[0].top_z = 3;
    long_elec[1].top_x = 9, long_elec[1].top_y = 9, long_elec[1].top_z = 9;
    Point_Electrode_Record point;
    point.x = 4, point.y = 5, point.z = -1;
    int32_t used[3] = {1, 0, 1};
    Survey_Data s;
    s.spxx = 2, s.xmin = 100, s.ymin = 200, s.xmax = 10, s.ymax = 20;
    s.num_long = 2, s.long_elec = long_elec;
    s.num_point_elecs = 1, s.point_elec = &point;
    s.elec_used = used;

    ASSERT_EQ(Write_Electrodes_File(&s, Path("flat.dat").c_str(), 0.0), 0);
    const std::vector<std::string> flat = Lines_Of(File_Text(Path("flat_electrodes.dat")));
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(Numbers_Of(flat[1]), (std::vector<double>{102, 204, 0, 1000000}));
    EXPECT_EQ(Numbers_Of(flat[2]), (std::vector<double>{108, 210, 0, 1000000}));

    ASSERT_EQ(Write_Electrodes_Topo_File(&s, Path("flat.dat").c_str()), 0);
    const std::vector<std::string> topo = Lines_Of(File_Text(Path("flat_electrodes_topo.dat")));
    ASSERT_EQ(topo.size(), 5u);
    EXPECT_EQ(Numbers_Of(topo[1]), (std::vector<double>{102, 204, 6, 1000000}));
    EXPECT_EQ(Numbers_Of(topo[2]), (std::vector<double>{108, 210, -2, 1000000}));
    EXPECT_EQ(Numbers_Of(topo[3]), (std::vector<double>{98, 198, -2, 1000000}));   // the box spans both heights
    EXPECT_EQ(Numbers_Of(topo[4]), (std::vector<double>{12, 22, 6, 1000000}));
}

TEST(Repeated_Value_Rows, EachRowStartsAgainAndRepeatsEveryValue)
{
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct Case {
        int64_t count;
        int rows;
        const char* text;
        int64_t index_after;
    } cases[] = {
        {3, 2, " 2.0000e+00, 2.0000e+00, 3.0000e+00, 3.0000e+00\n 2.0000e+00, 2.0000e+00, 3.0000e+00, 3.0000e+00\n", 3},
        {2, 4,
         " 2.0000e+00, 2.0000e+00, 2.0000e+00, 2.0000e+00\n 2.0000e+00, 2.0000e+00, 2.0000e+00, 2.0000e+00\n"
         " 2.0000e+00, 2.0000e+00, 2.0000e+00, 2.0000e+00\n 2.0000e+00, 2.0000e+00, 2.0000e+00, 2.0000e+00\n",
         2},
        {1, 2, "\n\n", 1},
        {3, 0, "", 1},
    };
    for (const Case& c : cases) {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        ASSERT_NE(f, nullptr);
        int64_t index = 1;
        EXPECT_EQ(Write_Repeated_Value_Rows(f, values, c.count, c.rows, &index), 0);
        std::fclose(f);
        EXPECT_EQ(std::string(buffer, size), c.text) << c.count << " " << c.rows;
        EXPECT_EQ(index, c.index_after) << c.count << " " << c.rows;
        std::free(buffer);
    }
}

}  // namespace
