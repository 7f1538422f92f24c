// The XYZ model file against models of known values: the block rows, the
// interpolated grid points, the time-lapse change, the depth sign and the
// elevation headings; and the engine's failures (buffer file, folder, a
// device as the name).
#include <unistd.h>

#include "export_fixture.h"

namespace {

const char* Block_Heading = "/       X            Y        Depth       Resistivity";
const char* Grid_Heading = "/       X            Y           Depth  Resistivity";

TEST_F(Export_Test, BlockRowsHoldTheModelAtTheCellCentres)
{
    Make_Results(Results_Fixture("normal_wenner.dat"), {0.0f, 0.5f, 1.1f, 1.8f}, 2,
                 [](int64_t c, int64_t) { return 10.0f + 0.5f * static_cast<float>(c); });
    const std::string out = Path("model.xyz");
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_XYZ, out);
    call.topography_mode = 0;
    Script_Box_Answers({ANSWER_NO});
    ASSERT_EQ(modelxyzc(&call), 1);
    EXPECT_EQ(Boxes_Titled("Negative depths"), 1);
    EXPECT_EQ(Boxes_Titled("XYZ output file"), 1);
    const std::string text = File_Text(out);
    EXPECT_NE(text.find("/Results for iteration 2\n"), std::string::npos);
    const std::vector<std::string> rows = Section_Rows(text, Block_Heading);
    const Inversion_Model* m = show_model.get();
    const Survey_Data* s = show_survey.get();
    ASSERT_EQ(static_cast<int64_t>(rows.size()), m->nmodel_blocks);
    for (int64_t c = 0; c < m->nmodel_blocks; ++c) {
        const std::vector<double> v = Numbers_Of(rows[c]);
        ASSERT_GE(v.size(), 6u) << rows[c];
        // Rectangular cells: the centre is the middle of opposite corners.
        const double x = 0.5 * (m->block_corner_x[8 * c] + m->block_corner_x[8 * c + 2]) * s->spxx + s->xmin;
        const double y = 0.5 * (m->block_corner_y[8 * c] + m->block_corner_y[8 * c + 2]) * s->spxx + s->ymin;
        const double z = 0.5 * (m->block_corner_z[8 * c] + m->block_corner_z[8 * c + 4]) * s->spxx;
        EXPECT_NEAR(v[0], x, 1e-4) << c;
        EXPECT_NEAR(v[1], y, 1e-4) << c;
        EXPECT_NEAR(v[2], z, 1e-4) << c;
        EXPECT_NEAR(v[3], 10.0 + 0.5 * c, 1e-3) << c;
        EXPECT_NEAR(v[4], 1.0 / (10.0 + 0.5 * c), 1e-6) << c;
    }
    // The data listing closes the file.
    EXPECT_NE(text.find("/This section has the measured and calculated apparent resistivity values"),
              std::string::npos);
}

TEST_F(Export_Test, GridPointsTakeTheGeometricMeanOfTheCellsAround)
{
    // 2 x 2 cells of 1, 10, 100 and 1000 ohm.m in one layer.
    Model_Export_Call call =
        Synthetic_Call(EXPORT_FORMAT_XYZ, Path("grid.xyz"), {2, 2, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {1, 10, 100, 1000});
    Script_Box_Answers({ANSWER_NO});
    ASSERT_EQ(modelxyzc(&call), 1);
    const std::vector<std::string> rows = Section_Rows(File_Text(Path("grid.xyz")), Grid_Heading);
    ASSERT_EQ(rows.size(), 9u);   // (2 + 1) x (2 + 1) grid points
    // Front edge, then the back edge of each row; x, y, depth, resistivity.
    const double expected[9][4] = {{0, 0, 0.5, 1},           {1, 0, 0.5, std::sqrt(10.0)},
                                   {2, 0, 0.5, 10},          {0, 1, 0.5, std::sqrt(100.0)},
                                   {1, 1, 0.5, 31.6228},     {2, 1, 0.5, std::sqrt(10000.0)},
                                   {0, 2, 0.5, 100},         {1, 2, 0.5, std::sqrt(100000.0)},
                                   {2, 2, 0.5, 1000}};
    for (int p = 0; p < 9; ++p) {
        const std::vector<double> v = Numbers_Of(rows[p]);
        ASSERT_GE(v.size(), 5u);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(v[k], expected[p][k], 1e-4 * std::fmax(1.0, expected[p][k])) << "point " << p << " column " << k;
    }
    EXPECT_NE(rows[4].find("31.6228"), std::string::npos) << rows[4];
}

TEST_F(Export_Test, TimeLapseChangeFollowsTheChosenType)
{
    Make_Results(Results_Fixture("normal_wenner_timelapse.dat"), {0.0f, 0.5f, 1.2f}, 1,
                 [](int64_t, int64_t t) { return t == 0 ? 10.0f : t == 1 ? 20.0f : 40.0f; });
    ASSERT_EQ(show_survey->ntime, 3);
    struct {
        int type;
        double second, third;
    } cases[] = {{1, 69.315, 138.629}, {0, 100.0, 300.0}};
    for (const auto& k : cases) {
        settings.timelapse_change_type = k.type;
        Model_Export_Call call = Display_Call(EXPORT_FORMAT_XYZ, Path("change.xyz"));
        call.topography_mode = 0;
        Script_Box_Answers({ANSWER_NO});
        ASSERT_EQ(modelxyzc(&call), 1);
        const std::string text = File_Text(Path("change.xyz"));
        const std::vector<std::string> rows =
            Section_Rows(text, "/       X            Y        Depth        % Res. Change 2  % Res. Change 3");
        ASSERT_EQ(static_cast<int64_t>(rows.size()), show_model->nmodel_blocks) << "type " << k.type;
        for (const std::string& row : rows) {
            const std::vector<double> v = Numbers_Of(row);
            ASSERT_EQ(v.size(), 5u);
            EXPECT_NEAR(v[3], k.second, 5e-4) << row;
            EXPECT_NEAR(v[4], k.third, 5e-4) << row;
        }
    }
}

TEST_F(Export_Test, NegativeDepthsAnswerNegatesAllButTheCornerSection)
{
    auto export_with = [&](int answer, const std::string& name) {
        Model_Export_Call call = Synthetic_Call(EXPORT_FORMAT_XYZ, Path(name),
                                                {2, 1, {0.0f, 1.0f, 2.5f}, 2.0f, 100.0, 50.0}, {5, 6, 7, 8});
        Script_Box_Answers({answer});
        EXPECT_EQ(modelxyzc(&call), 1);
        return File_Text(Path(name));
    };
    const std::string positive = export_with(ANSWER_NO, "no.xyz");
    const std::string negative = export_with(ANSWER_YES, "yes.xyz");
    for (const char* heading : {Block_Heading, Grid_Heading}) {
        const std::vector<std::string> a = Section_Rows(positive, heading), b = Section_Rows(negative, heading);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_FALSE(a.empty()) << heading;
        for (size_t r = 0; r < a.size(); ++r) {
            const std::vector<double> u = Numbers_Of(a[r]), v = Numbers_Of(b[r]);
            EXPECT_GT(u[2], 0) << a[r];
            EXPECT_DOUBLE_EQ(v[2], -u[2]) << b[r];
            EXPECT_DOUBLE_EQ(v[3], u[3]);
        }
    }
    // The corner section keeps positive depths: a deepest corner 2.5 x 2 m down.
    const std::string corners = "/Cell         Coordinates of Corner 1";
    EXPECT_EQ(Section_Rows(positive, corners), Section_Rows(negative, corners));
    const std::vector<double> first = Numbers_Of(Section_Rows(negative, corners)[0]);
    EXPECT_DOUBLE_EQ(first[3], 0.0);       // corner 1 at the surface
    EXPECT_DOUBLE_EQ(first[15], 2.0);      // corner 5, the bottom of the first layer
}

TEST_F(Export_Test, TopographyGivesElevationsWithoutAQuestion)
{
    // The fixture has topography (10 m at (0, 0)) and global coordinates.
    Make_Results(Results_Fixture("../datafile/writer_trailing_sections.dat"), {0.0f, 0.6f, 1.3f}, 1,
                 [](int64_t c, int64_t) { return 30.0f + static_cast<float>(c); });
    ASSERT_GT(show_survey->topo_type, 0);
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_XYZ, Path("topo.xyz"));
    ASSERT_EQ(modelxyzc(&call), 1);
    EXPECT_EQ(Boxes_Titled("Negative depths"), 0);
    const std::string text = File_Text(Path("topo.xyz"));
    EXPECT_EQ(text.find("Depth"), std::string::npos);
    const std::vector<std::string> rows =
        Section_Rows(text, "/       X            Y       Elevation    Resistivity     Conductivity      Sensitivity");
    ASSERT_EQ(static_cast<int64_t>(rows.size()), show_model->nmodel_blocks);
    EXPECT_NE(Section_Rows(text, "/       X            Y       Elevation  Resistivity  Conductivity").size(), 0u);
    // The first cell's top corner 1 sits on the surface at (0, 0): 10 m.
    const std::vector<double> corner = Numbers_Of(Section_Rows(text, "/Cell         Coordinates of Corner 1")[0]);
    EXPECT_NEAR(corner[1], 0.0, 1e-3);
    EXPECT_NEAR(corner[2], 0.0, 1e-3);
    EXPECT_NEAR(corner[3], 10.0, 1e-3);
    // And the model once more in global coordinates (a shift by 1000, 2000).
    const size_t global = text.find("/This section gives the model in global coordinates");
    ASSERT_NE(global, std::string::npos);
    const std::vector<std::string> global_rows = Section_Rows(
        text.substr(global), "/       X            Y       Elevation    Resistivity     Conductivity      Sensitivity");
    ASSERT_EQ(global_rows.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<double> a = Numbers_Of(rows[r]), b = Numbers_Of(global_rows[r]);
        EXPECT_NEAR(b[0], a[0] + 1000.0, 2e-3);
        EXPECT_NEAR(b[1], a[1] + 2000.0, 2e-3);
        EXPECT_DOUBLE_EQ(b[2], a[2]);
        EXPECT_DOUBLE_EQ(b[3], a[3]);
    }
}

TEST_F(Export_Test, TimeLapseIPFileCarriesHeadingsForItsRows)
{
    // Two series with IP: the change table has its title and column line,
    // and the grid-point heading names the columns its rows carry.
    Make_Results(Results_Fixture("writer_general_ip_timelapse.dat"), {0.0f, 0.6f, 1.3f}, 2,
                 [](int64_t, int64_t t) { return t == 0 ? 10.0f : 20.0f; },
                 [](int64_t, int64_t) { return 0.02f; });
    ASSERT_EQ(show_survey->ntime, 2);
    ASSERT_GT(show_survey->ip_type, 0);
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_XYZ, Path("tl_ip.xyz"));
    call.topography_mode = 0;
    Script_Box_Answers({ANSWER_NO});
    ASSERT_EQ(modelxyzc(&call), 1);
    const std::string text = File_Text(Path("tl_ip.xyz"));
    EXPECT_NE(text.find("/The percentage resistivity change of each block is given below.\n"
                        "/       X            Y        Depth        % Res. Change 2  \n"),
              std::string::npos);
    const std::string grid_heading = "/       X            Y           Depth  Resistivity 1  Resistivity 2  "
                                     "Conductivity 1  Conductivity 2   Sensitivity";
    const std::vector<std::string> rows = Section_Rows(text, grid_heading);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(Numbers_Of(rows[0]).size(), Numbers_Of(grid_heading).size() + 3 + 1);   // x, y, z, sensitivity
    EXPECT_EQ(Numbers_Of(rows[0]).size(), 8u);

    // The data listing takes the calculated values of the chosen iteration
    // and the first series: iteration 2 wrote 62 + 0.5 k for datum k.
    const std::vector<std::string> listing = Section_Rows(text, "/Elec.      XC1");
    ASSERT_GE(listing.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const std::vector<double> v = Numbers_Of(listing[k]);
        ASSERT_GE(v.size(), 15u) << listing[k];   // count, x y z of four electrodes, measured, calculated
        EXPECT_NEAR(v[14], 62.0 + 0.5 * k, 1e-2) << listing[k];
    }
}

TEST_F(Export_Test, CornerElevationsFollowTheTopographyGrid)
{
    // Four cells of 1 unit between x lines 0, 2 and 4 (finer than the grid),
    // heights 0, 3 and 3 m: a corner at x = 1 takes 1.5 m from the halves
    // grid and 1 m from the thirds grid (its nearest third, 2/3, comes first).
    const double lines_x[3] = {0, 2, 4}, lines_y[2] = {0, 1};
    const float heights[6] = {0, 3, 3, 0, 3, 3};
    for (int division : {2, 3}) {
        Model_Export_Call call = Synthetic_Call(EXPORT_FORMAT_INTERNAL_TEXT, Path("finer.txt"),
                                                {4, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {1, 2, 3, 4});
        call.nx = 3;
        call.ny = 2;
        call.grid_x = lines_x;
        call.grid_y = lines_y;
        call.topography = heights;
        call.topography_mode = 1;
        call.mesh_division = division;
        ASSERT_EQ(modelxyzc(&call), 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(Path("finer.txt")));
        const std::vector<double> cell2 = Numbers_Of(lines[15]);   // the second cell: x from 1 to 2
        ASSERT_EQ(cell2.size(), 26u);
        EXPECT_DOUBLE_EQ(cell2[1], 1.0);
        EXPECT_NEAR(cell2[3], division == 3 ? 1.0 : 1.5, 1e-4) << "division " << division;
        EXPECT_NEAR(cell2[15], (division == 3 ? 1.0 : 1.5) - 1.0, 1e-4);   // corner 5, 1 m down
    }
}

TEST_F(Export_Test, SurfaceDistancesBecomeHorizontalDistances)
{
    // Grid lines 1 unit apart along a surface rising 0.6 units over the
    // first interval: horizontally 0.8, then 1 more.
    const double lines_x[3] = {0, 1, 2}, lines_y[2] = {0, 1};
    const float sloped[6] = {0, 0.6f, 0.6f, 0, 0.6f, 0.6f}, flat[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (const float* heights : {sloped, flat}) {
        Model_Export_Call call = Synthetic_Call(EXPORT_FORMAT_INTERNAL_TEXT, Path("slope.txt"),
                                                {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {1, 2});
        call.grid_x = lines_x;
        call.grid_y = lines_y;
        call.topography = heights;
        call.topography_mode = 2;
        ASSERT_EQ(modelxyzc(&call), 1);
        const std::vector<std::string> lines = Lines_Of(File_Text(Path("slope.txt")));
        const std::vector<double> a = Numbers_Of(lines[14]), b = Numbers_Of(lines[15]);
        ASSERT_EQ(a.size(), 26u);
        const bool is_flat = heights == flat;
        // Corner 3 (high x, high y) of each cell, and its elevation.
        EXPECT_NEAR(a[7], is_flat ? 1.0 : 0.8, 1e-5);
        EXPECT_NEAR(b[7], is_flat ? 2.0 : 1.8, 1e-5);
        EXPECT_NEAR(a[8], 1.0, 1e-5);   // y unchanged along a level row
        EXPECT_NEAR(a[9], is_flat ? 0.5 : 0.6, 1e-5);
        EXPECT_NEAR(a[3], is_flat ? 0.5 : 0.0, 1e-5);
    }
}

TEST_F(Export_Test, GlobalSectionKeepsMillimetresOfMapCoordinates)
{
    // The fixture's reference points moved to map coordinates of 6e6 m and
    // turned by 90 degrees: X = 512345.67 - y, Y = 6170450.12 + x.
    std::string text = File_Text(Results_Fixture("../datafile/writer_trailing_sections.dat"));
    const std::string local = "0,0 1000,2000\n100,0 1100,2000\n0,100 1000,2100\n";
    const size_t at = text.find(local);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, local.size(), "0,0 512345.67,6170450.12\n100,0 512345.67,6170550.12\n0,100 512245.67,6170450.12\n");
    Write_Text(Path("map.dat"), text);
    Make_Results(Path("map.dat"), {0.0f, 0.6f, 1.3f}, 1, [](int64_t c, int64_t) { return 30.0f + c; });
    Model_Export_Call call = Display_Call(EXPORT_FORMAT_XYZ, Path("map.xyz"));
    ASSERT_EQ(modelxyzc(&call), 1);
    const std::string out = File_Text(Path("map.xyz"));
    const std::string heading = "/       X            Y       Elevation    Resistivity";
    const std::vector<std::string> rows = Section_Rows(out, heading);
    const size_t global = out.find("/This section gives the model in global coordinates");
    ASSERT_NE(global, std::string::npos);
    const std::vector<std::string> global_rows = Section_Rows(out.substr(global), heading);
    ASSERT_EQ(global_rows.size(), rows.size());
    ASSERT_FALSE(rows.empty());
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::vector<double> a = Numbers_Of(rows[r]), b = Numbers_Of(global_rows[r]);
        EXPECT_NEAR(b[0], 512345.67 - a[1], 1e-3) << rows[r];
        EXPECT_NEAR(b[1], 6170450.12 + a[0], 1e-3) << rows[r];
    }
}

// ---- Failures: each leaves no output file behind and shows no success box.

TEST_F(Export_Test, ShortModelBufferFileIsRefused)
{
    Model_Export_Call call =
        Synthetic_Call(EXPORT_FORMAT_XYZ, Path("short.xyz"), {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
    Write_Floats(syn_rt2, {5.0f});   // one value of the two
    EXPECT_EQ(modelxyzc(&call), 0);
    EXPECT_FALSE(File_Exists(Path("short.xyz")));
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "Error in reading temporary file\nwith model resistivity values.");
    EXPECT_EQ(Boxes_Titled("XYZ output file"), 0);
}

TEST_F(Export_Test, LayersThatDoNotHoldTheCellsAreRefused)
{
    Model_Export_Call call =
        Synthetic_Call(EXPORT_FORMAT_XYZ, Path("layers.xyz"), {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
    syn_nx[0] = 3;   // 3 x 1 cells claimed, 2 held
    EXPECT_EQ(modelxyzc(&call), 0);
    EXPECT_FALSE(File_Exists(Path("layers.xyz")));
    EXPECT_EQ(Boxes_Titled("Error Message"), 1);
}

TEST_F(Export_Test, MissingFolderAsksToTryAgain)
{
    Model_Export_Call call =
        Synthetic_Call(EXPORT_FORMAT_XYZ, Path("no/such/folder/m.xyz"), {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
    EXPECT_EQ(modelxyzc(&call), 0);
    EXPECT_EQ(Boxes_Titled("Try again"), 1);
    EXPECT_EQ(Boxes_Titled("XYZ output file"), 0);
}

// A device typed as the name is refused before anything is written (the
// full disk itself: export_file_safety_test.cpp).
TEST_F(Export_Test, DeviceAsTheNameIsRefusedForEveryFormat)
{
    if (!File_Exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    const struct {
        int format;
        const char* success_title;
    } formats[] = {{EXPORT_FORMAT_XYZ, "XYZ output file"},
                   {EXPORT_FORMAT_VTK, "VTK output file"},
                   {EXPORT_FORMAT_INTERNAL_TEXT, "Internal text file"},
                   {EXPORT_FORMAT_INTERNAL_BINARY, "Internal binary file"},
                   {EXPORT_FORMAT_CTECH, "CSV output file"},
                   {EXPORT_FORMAT_VOXLER, "Message"}};
    for (const auto& f : formats) {
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_NO});
        Model_Export_Call call = Synthetic_Call(f.format, "/dev/full", {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
        EXPECT_EQ(modelxyzc(&call), 0) << f.format;
        EXPECT_EQ(Boxes_Titled(f.success_title), 0) << f.format;
        bool told = false;
        for (const Recorded_Box& b : Recorded_Boxes())
            told = told || b.text.find("Cannot create the file /dev/full.\nIt is not a regular file") == 0;
        EXPECT_TRUE(told) << f.format;
        struct stat st;
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));   // a device is never removed
    }
}

TEST_F(Export_Test, UnknownFormatsAreRefusedWithoutAFile)
{
    for (int format : {-1, 8, 9}) {
        Start_Box_Recording();
        Model_Export_Call call =
            Synthetic_Call(format, Path("later.out"), {2, 1, {0.0f, 1.0f}, 1.0f, 0.0, 0.0}, {5, 6});
        EXPECT_EQ(modelxyzc(&call), 0);
        EXPECT_FALSE(File_Exists(Path("later.out")));
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_NE(Recorded_Boxes()[0].text.find("is not available"), std::string::npos);
    }
}

}  // namespace
