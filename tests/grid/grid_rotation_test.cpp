// Turning the model grid of point electrodes: the angle search against a
// layout turned by a known angle, the saved file read back with its data
// and reference points, the tie rule, the angle dialog and the command.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "dataset/coordinate_transforms.h"
#include "grid/grid_rotation.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "grid_file_fixture.h"
#include "results/results_fixture.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// A 12 x 5 layout of unit spacing turned by 30 degrees about (0.3, 0.3),
// every electrode a point electrode on a nonuniform grid of 1 m lines;
// dipole-dipole data along each turned row.
std::string Turned_Layout_File()
{
    const double c = std::cos(Pi / 6), s = std::sin(Pi / 6);
    auto at = [&](int i, int j) {
        return std::array<double, 2>{0.3 + i * c - j * s, 0.3 + i * s + j * c};
    };
    std::vector<double> xl, yl;
    for (int i = 0; i < 13; ++i)
        xl.push_back(i - 2);
    for (int j = 0; j < 11; ++j)
        yl.push_back(j);
    std::vector<std::array<double, 2>> points;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 12; ++i)
            points.push_back(at(i, j));
    std::vector<Grid_Datum> data;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            Grid_Datum d;
            for (int k = 0; k < 4; ++k) {
                d[2 * k] = at(i + k, j)[0];
                d[2 * k + 1] = at(i + k, j)[1];
            }
            data.push_back(d);
        }
    return General_Array_File("Turned layout", xl, yl, points, data);
}

// The six electrode distances of datum i, in file units.
std::vector<double> Distances(const Survey_Data* s, int i)
{
    const double u = s->spxx;
    const double pts[4][2] = {{s->c1_x[i], s->c1_y[i]}, {s->c2_x[i], s->c2_y[i]}, {s->p1_x[i], s->p1_y[i]},
                              {s->p2_x[i], s->p2_y[i]}};
    std::vector<double> d;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            d.push_back(u * std::hypot(pts[a][0] - pts[b][0], pts[a][1] - pts[b][1]));
    return d;
}

class Grid_Rotation : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        start_folder = std::filesystem::current_path();
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Clear_Dialog_Scripts();
        path = Path("turned.dat");
        std::ofstream(path) << Turned_Layout_File();
        Read(run_survey.get(), path);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::current_path(start_folder, ignored);   // the Save dialog moves it
        Clear_Dialog_Scripts();
        Results_Test::TearDown();
    }
    void Read(Survey_Data* s, const std::string& file)
    {
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, run_model.get(), s, &y, file.c_str(), 1), 1) << file;
    }
    std::string path;
    std::filesystem::path start_folder;
};

TEST_F(Grid_Rotation, SearchUndoesAKnownTurnAndTheSavedFileKeepsEveryDatum)
{
    Survey_Data* s = run_survey.get();
    ASSERT_EQ(s->num_data, 45);
    ASSERT_EQ(s->num_point_elecs, 60);
    // The original file coordinates of every datum's electrodes.
    std::vector<std::vector<double>> before;
    std::vector<double> c1x, c1y;
    for (int i = 0; i < s->num_data; ++i) {
        before.push_back(Distances(s, i));
        c1x.push_back(s->c1_x[i] * s->spxx + s->xmin);
        c1y.push_back(s->c1_y[i] * s->spxx + s->ymin);
    }
    const int old_nodes = s->ngridx * s->ngridy;
    double angle = 0;
    ASSERT_EQ(Find_Minimum_Model_Grid(s, 0, nullptr, &angle), 0);
    EXPECT_NEAR(angle * Radians_To_Degrees, -30.0, 0.25);
    EXPECT_LT(s->ngridx * s->ngridy, old_nodes);
    ASSERT_EQ(s->global_coords, 1);
    ASSERT_EQ(s->num_global_points, 3);

    char out[512];
    std::snprintf(out, sizeof out, "%s", Path("turned_r.dat").c_str());
    ASSERT_EQ(Save_Data_File(s, out, sizeof out), 0);
    Survey_Data* r = show_survey.get();
    Read(r, out);
    ASSERT_EQ(r->num_data, 45);
    ASSERT_EQ(r->global_coords, 1);
    for (int i = 0; i < r->num_data; ++i) {
        const std::vector<double> d = Distances(r, i);
        for (size_t k = 0; k < d.size(); ++k)
            EXPECT_NEAR(d[k], before[i][k], 1e-3) << "datum " << i;
        // The reference points take every new position back to the file read.
        double gx = 0, gy = 0;
        Local_To_Global_XY(r, r->c1_x[i] * r->spxx + r->xmin, r->c1_y[i] * r->spxx + r->ymin, &gx, &gy);
        EXPECT_NEAR(gx, c1x[i], 1e-3) << "datum " << i;
        EXPECT_NEAR(gy, c1y[i], 1e-3) << "datum " << i;
    }
}

// A data set that already had global coordinates keeps them: the new
// reference points lead to the old global frame, not to the file read.
TEST_F(Grid_Rotation, AnExistingGlobalTransformIsComposed)
{
    Survey_Data* s = run_survey.get();
    s->global_coords = 1;
    s->global_type = 0;
    s->num_global_points = 3;
    const double lx[3] = {0, 10, 0}, ly[3] = {0, 0, 10};
    for (int k = 0; k < 3; ++k) {
        s->local_x[k] = lx[k];
        s->local_y[k] = ly[k];
        s->global_x[k] = 500000 + 2 * lx[k];   // map frame: twice the size, shifted
        s->global_y[k] = 4000000 + 2 * ly[k];
    }
    Set_Global_Transform(s);
    const double x0 = s->c1_x[7] * s->spxx + s->xmin, y0 = s->c1_y[7] * s->spxx + s->ymin;
    ASSERT_EQ(Find_Minimum_Model_Grid(s, 0, nullptr, nullptr), 0);
    double gx = 0, gy = 0;
    Local_To_Global_XY(s, s->c1_x[7] * s->spxx + s->xmin, s->c1_y[7] * s->spxx + s->ymin, &gx, &gy);
    EXPECT_NEAR(gx, 500000 + 2 * x0, 2e-3);
    EXPECT_NEAR(gy, 4000000 + 2 * y0, 2e-3);
}

TEST(Grid_Rotation_Search, FlatMinimumTakesTheMiddleIndexAndTurnsArePlainRotations)
{
    double y = 0;
    EXPECT_NEAR(Rotate_Point(&y, 1, 0, static_cast<float>(Pi / 2)), 0, 1e-7);
    EXPECT_NEAR(y, 1, 1e-7);
    // Two points 1 apart along x, grid spacing 0.6: from +30 to -30 degrees
    // the grid is 3 x 2 lines (floor(cos/0.6) + 2 by floor(|sin|/0.6) + 2),
    // at 45 degrees 3 x 3. The middle of the first and last minimum is 0.
    const double x[2] = {0, 1}, yy[2] = {0, 0};
    double angles[9];
    for (int i = 0; i < 9; ++i)
        angles[i] = (60.0 - 15.0 * i) / Radians_To_Degrees;   // 60 .. -60
    int32_t lx[9], ly[9];
    int64_t nodes[9];
    Grid_Angle_Search search;
    search.x = x;
    search.y = yy;
    search.n = 2;
    search.spacing_x = search.spacing_y = 0.6f;
    search.lines_x = lx;
    search.lines_y = ly;
    search.nodes = nodes;
    Try_Angles_Min_Grid_Size(angles, 9, &search);
    EXPECT_EQ(nodes[1], 9);
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(nodes[i], 6) << i;
    EXPECT_EQ(nodes[7], 9);
    EXPECT_NEAR(search.angle, 0.0, 1e-12);
    EXPECT_EQ(search.nx, 3);
    EXPECT_EQ(search.ny, 2);
}

TEST_F(Grid_Rotation, TypedAnglesOutsideTheRangeFallBackToTheAutomaticOne)
{
    struct Case {
        const char* typed;
        double expected;   // degrees; NAN: the automatic angle
    };
    const Case cases[] = {{"120", NAN}, {"-90", -90.0}, {"90", 90.0}, {"-29", -29.0}};
    for (const Case& c : cases) {
        Survey_Data* s = show_survey.get();
        Read(s, path);
        std::string typed = c.typed;
        std::string seen;
        Script_Dialog("UserAngleMinDiaBox", [typed, &seen](Window_Handle d) {
            char text[256] = "";
            Get_Dlg_Item_Text(d, 5540, text, sizeof text);
            seen = text;
            Type_Dlg_Item_Text(d, 5543, typed.c_str());
            Press_Dlg_Button(d, ID_OK);
        });
        double angle = 0;
        ASSERT_EQ(Find_Minimum_Model_Grid(s, 1, nullptr, &angle), 0) << c.typed;
        EXPECT_EQ(seen, "The original model grid has 13 by 11 grid lines.");
        if (std::isnan(c.expected))
            EXPECT_NEAR(angle * Radians_To_Degrees, -30.0, 1.0) << c.typed;
        else
            EXPECT_NEAR(angle * Radians_To_Degrees, c.expected, 1e-9) << c.typed;
        Clear_Dialog_Scripts();
    }
}

TEST_F(Grid_Rotation, CommandSavesTheTurnedFileAndUnloadsTheDataSet)
{
    Survey_Data* s = run_survey.get();
    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", path.c_str());
    // Refusals first: a data set on a plain nonuniform grid without point
    // electrodes is left as it was.
    Survey_Data* plain = show_survey.get();
    Read(plain, Results_Fixture("normal_wenner.dat"));
    Start_Box_Recording();
    Rotate_Model_Grid_Command(&si, plain, 0, nullptr);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(),
                 "This option is only used for data with arbitrary point electrodes!");
    EXPECT_GT(plain->num_data, 0);

    const std::string out = Path("chosen_r.dat");
    Script_File_Dialog_Answers({out});
    Rotate_Model_Grid_Command(&si, s, 0, nullptr);
    EXPECT_EQ(s->num_data, 0);
    EXPECT_EQ(s->data_loaded, 0);
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(),
                 "You need to read the file with the\ntransformed coordinates to use it.");
    Survey_Data* r = show_survey.get();
    Read(r, out);
    EXPECT_EQ(r->num_data, 45);
    EXPECT_EQ(r->global_coords, 1);
}

}  // namespace
