// The borehole model layers and the size of the borehole mesh.
#include <numeric>

#include "borehole/borehole_layers.h"
#include "borehole_fixture.h"
#include "forward/mesh_borehole.h"
#include "platform/files.h"
#include "settings/settings_file_commands.h"
#include "shell/settings_file.h"
#include "shell/status.h"

namespace {

// ---- Spacing series ---------------------------------------------------------

float Sum(const float* v, int n)
{
    return std::accumulate(v, v + n, 0.0f);
}

TEST(Spacing_Series, DeepSurveyGradesUpToTheSurfaceAndFillsTheLength)
{
    struct Case {
        float length, spacing;
    };
    // From a few intervals to far more than the capacity could grade.
    for (const Case c : {Case{6.0f, 1.0f}, Case{20.0f, 1.0f}, Case{80.0f, 2.0f}, Case{5000.0f, 1.0f}}) {
        float out[BORE_SPACING_SERIES_MAX] = {};
        const int n = Set_Mesh_Spacing_Series(2, BORE_SPACING_SERIES_MAX, 1, c.length, c.spacing, out);
        SCOPED_TRACE(c.length);
        ASSERT_GE(n, 1);
        EXPECT_LE(n, 19);
        EXPECT_NEAR(Sum(out, n), c.length, 1e-4 * c.length);
        // The finest interval lies next to the electrodes (the last entry
        // before the remainder pair, which sits at the surface).
        EXPECT_FLOAT_EQ(out[n - 1], c.spacing / 2) << "finest next to the electrodes";
    }
}

TEST(Spacing_Series, HandComputedDeepSeries)
{
    // s = 0.5: four of 0.5, one of 0.675 (sum 2.675); next would be 1.0125 >
    // 2.5 - ... remaining 0.325 after? Lay it out: remaining 3 - 0.5 x 4 = 1,
    // 1 - 0.675 = 0.325 > 0 so 0.675 is written; then 0.325 - 1.0125 < 0
    // stops. Halving starts at 1.0125 x 0.5 / 1.5 = 0.3375 < 1: none. The
    // remainder 0.325 is at most 0.5: one entry.
    float out[BORE_SPACING_SERIES_MAX] = {};
    const int n = Set_Mesh_Spacing_Series(2, BORE_SPACING_SERIES_MAX, 1, 3.0f, 1.0f, out);
    ASSERT_EQ(n, 6);
    const float expected[6] = {0.325f, 0.675f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(out[k], expected[k], 1e-5f) << k;

    // A remainder of exactly 0.5 stays one entry: 1.5 = 1.0 + 0.5 with s = 1.
    const int m = Set_Mesh_Spacing_Series(2, BORE_SPACING_SERIES_MAX, 1, 1.5f, 2.0f, out);
    ASSERT_EQ(m, 2);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
}

TEST(Spacing_Series, ShallowSurveyTakesEqualParts)
{
    float out[BORE_SPACING_SERIES_MAX] = {};
    ASSERT_EQ(Set_Mesh_Spacing_Series(2, BORE_SPACING_SERIES_MAX, 0, 2.0f, 1.0f, out), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out[k], 0.5f);
    ASSERT_EQ(Set_Mesh_Spacing_Series(3, BORE_SPACING_SERIES_MAX, 0, 1.0f, 1.0f, out), 3);
    EXPECT_FLOAT_EQ(out[2], 1.0f / 3);
    EXPECT_EQ(Set_Mesh_Spacing_Series(0, BORE_SPACING_SERIES_MAX, 0, 1.0f, 1.0f, out), 0);
}

// ---- Node levels ------------------------------------------------------------

TEST(Setlzbor, LevelCountsByNodesPerIntervalAndTankDepth)
{
    Inversion_Model m;
    float depths[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    m.layer_depth = depths;
    m.nlevels = 5;
    m.top_nodes_bore = 2;
    m.mesh_growth = 1.5f;
    struct Case {
        unsigned per;
        int top;
        float tank;
        int lz, bottom;
    };
    const Case cases[] = {
        {2, 2, 0.0f, 2 + 5 * 2 + 11, 10},
        {3, 2, 0.0f, 2 + 3 * 6 + 9, 11},
        {2, 4, 0.0f, 4 + 5 * 2 + 11 + 2, 12},
        {2, 2, 10.5f, 2 + 5 * 2 + 11 + 5, 15},  // deeper than twice the last boundary
        {2, 2, 6.5f, 2 + 5 * 2 + 11 + 1, 11},   // past 1.2 x 5 only
    };
    for (const Case& c : cases) {
        m.nenodes_bor = c.per;
        m.top_nodes_bore = c.top;
        SCOPED_TRACE(c.lz);
        const int lz = setlzbor(&m, 10, 0, c.tank);
        EXPECT_EQ(lz, c.lz);
        EXPECT_EQ(m.bore_bottom_nodes, c.bottom);
    }
    // The bottom intervals grow from the last layer's thickness.
    m.nenodes_bor = 2;
    m.top_nodes_bore = 2;
    setlzbor(&m, 10, 0, 0.0f);
    double z = 5.0, s = 1.0;
    for (int k = 0; k < 10; ++k) {
        z += s;
        s *= 1.5;
    }
    EXPECT_NEAR(m.bore_zbottom, z, 1e-3 * z);
    m.layer_depth = nullptr;
}

// ---- Model layers -----------------------------------------------------------

TEST_F(Bore_Test, LayersFollowTheElectrodesOfTheFirstBorehole)
{
    std::vector<double> first, second;
    for (int k = 1; k <= 10; ++k) {
        first.push_back(0.5 * k);
        second.push_back(0.75 * k);  // deeper, and ignored by the layers
    }
    std::vector<Bore_Datum> data;
    for (int k = 0; k + 1 < 10; ++k)
        data.push_back({2, {0, 1, first[k]}, {}, {2, 1, second[k + 1]}, {}});
    ASSERT_TRUE(Read("layers.dat", Bore_Data_File(3, 3, {{0, 1, first}, {2, 1, second}}, Padded(data, {{0, 1, first}, {2, 1, second}}),
                                                  [](int) { return 100.0; })))
        << why;
    Inversion_Model& m = Inversion_Model_1;
    EXPECT_EQ(m.nlevels, 10);
    EXPECT_EQ(m.nblocks, 4);
    EXPECT_EQ(m.nmodel_blocks, 40);
    for (int k = 1; k <= 10; ++k)
        EXPECT_FLOAT_EQ(m.layer_depth[k], 0.5f * k) << k;
    // Below the deepest electrode the thickness grows by 15 per cent.
    EXPECT_NEAR(m.layer_depth[11], 5.0f + 0.5f * 1.15f, 1e-5f);

    // The report, and the cut at the cell limit.
    Take_Report_Lines();
    int y = 10;
    System_Info.Max_Model_Cells = 4 * 7 + 3;
    EXPECT_EQ(setmodelbor(&Survey_Data_1, &m, &System_Info, 1, &y, nullptr), 28);
    EXPECT_EQ(m.nlevels, 7);
    std::string text;
    for (const std::string& line : Take_Report_Lines())
        text += line + "\n";
    EXPECT_NE(text.find("Number of layers has been reduced from 10 to 7."), std::string::npos) << text;
    EXPECT_NE(text.find("Number of model blocks is 28."), std::string::npos) << text;
    EXPECT_NE(text.find("Depth of last layer is  3.00 to  3.50."), std::string::npos) << text;

    // Not one layer within the limit: the data set cannot be laid out.
    System_Info.Max_Model_Cells = 3;
    Start_Box_Recording();
    EXPECT_EQ(setmodelbor(&Survey_Data_1, &m, &System_Info, 0, &y, nullptr), 0);
    EXPECT_EQ(m.nlevels, 0);
    EXPECT_EQ(Recorded_Boxes().size(), 1u);
}

TEST_F(Bore_Test, DataSetsThatCannotBeLaidOutAreRefused)
{
    // A first borehole of one electrode has no interval to continue the
    // layers with; one of 40 electrodes needs more boundaries than allowed.
    std::vector<double> many;
    for (int k = 1; k <= 40; ++k)
        many.push_back(k);
    std::vector<double> second;
    for (int k = 1; k <= 36; ++k)
        second.push_back(0.25 * k);
    const std::vector<Bore_Hole> one = {{0, 1, {1.0}}, {2, 1, second}};
    const std::vector<Bore_Hole> deep = {{0, 1, many}, {2, 1, {1, 2, 3}}};
    const std::vector<Bore_Datum> data = {{2, {0, 1, 1}, {}, {2, 1, 2}, {}}, {2, {0, 1, 1}, {}, {2, 1, 3}, {}}};
    for (const auto* holes : {&one, &deep}) {
        Start_Box_Recording();
        EXPECT_FALSE(Read("refused.dat", Bore_Data_File(3, 3, *holes, Padded(data, *holes), [](int) { return 100.0; })));
        bool told = false;
        std::string boxes;
        for (const auto& box : Recorded_Boxes()) {
            told |= box.text.find("first borehole") != std::string::npos;
            boxes += box.text + "\n";
        }
        EXPECT_TRUE(told) << boxes;
    }
}

}  // namespace

namespace {

// Reading an inversion settings file lays the borehole layers out again.
TEST_F(Bore_Test, SettingsFileReadLaysOutTheBoreholeLayersAgain)
{
    const std::vector<Bore_Hole> holes = {{0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {2, 1, {1, 2, 3, 4, 5}}};
    ASSERT_TRUE(Read("layers.dat", Bore_Data_File(3, 3, holes, Padded({}, holes), [](int) { return 100.0; })))
        << why;
    Inversion_Model& m = Inversion_Model_1;
    const std::string path = folder + "s.ivp";
    ASSERT_EQ(Write_Inversion_Settings(&m, path.c_str(), &Survey_Data_1), 0);
    m.nlevels = 3;
    m.nmodel_blocks = 12;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    Start_Box_Recording();
    Script_File_Dialog_Answers({path});
    Script_Box_Answers({ANSWER_OK, ANSWER_NO});
    int state = 0;
    EXPECT_EQ(Read_Inversion_Parameters(&state, &System_Info, &m, &Survey_Data_1, folder.c_str(), nullptr), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(m.nlevels, 10);
    EXPECT_EQ(m.nmodel_blocks, 40);
}

}  // namespace
