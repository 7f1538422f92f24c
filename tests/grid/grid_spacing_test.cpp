// New model grid lines over point electrodes: the placement rules on a grid
// with a gap, the data read back at their old coordinates, and the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/write_data_file.h"
#include "grid/grid_spacing.h"
#include "grid_file_fixture.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/results_fixture.h"

namespace {

// Unit grid lines x 0..10, y 0..2; electrodes at x 0-3 and 9-10 along y = 0
// (nothing between 3 and 9) and point electrodes at (1.5, 1) and (2.5, 1)
// that data use.
std::string Gap_File()
{
    std::vector<double> xl, yl = {0, 1, 2};
    for (int i = 0; i <= 10; ++i)
        xl.push_back(i);
    // Every choice of four of the six line electrodes, in three pairings,
    // and one datum on the point electrode.
    const double line[6] = {0, 1, 2, 3, 9, 10};
    std::vector<Grid_Datum> data;
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            for (int c = b + 1; c < 6; ++c)
                for (int d = c + 1; d < 6; ++d) {
                    const double e[4] = {line[a], line[b], line[c], line[d]};
                    data.push_back({e[0], 0, e[1], 0, e[2], 0, e[3], 0});
                    data.push_back({e[0], 0, e[3], 0, e[1], 0, e[2], 0});
                    data.push_back({e[0], 0, e[2], 0, e[1], 0, e[3], 0});
                }
    data.push_back({1.5, 1, 0, 0, 2, 0, 3, 0});
    data.push_back({2.5, 1, 0, 0, 2, 0, 3, 0});
    return General_Array_File("Gap", xl, yl, {{1.5, 1.0}, {2.5, 1.0}, {5.5, 2.0}}, data);   // the last unused
}

class Grid_Spacing : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        start_folder = std::filesystem::current_path();
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        path = Path("gap.dat");
        std::ofstream(path) << Gap_File();
        Read(run_survey.get(), path);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::current_path(start_folder, ignored);   // the Save dialog moves it
        Results_Test::TearDown();
    }
    void Read(Survey_Data* s, const std::string& file)
    {
        int y = 0;
        const int read = Read_Data_File(nullptr, &si, run_model.get(), s, &y, file.c_str(), 1);
        if (read != 1)
            for (const Recorded_Box& b : Recorded_Boxes())
                ADD_FAILURE() << b.title << ": " << b.text;
        ASSERT_EQ(read, 1) << file;
    }
    std::string path;
    std::filesystem::path start_folder;
};

TEST_F(Grid_Spacing, LinesFollowTheElectrodesAndBridgeTheGapInLongerSteps)
{
    Survey_Data* s = run_survey.get();
    const int count = s->num_data;
    ASSERT_GE(count, 35);
    std::vector<Grid_Datum> before;
    auto file_xy = [](const Survey_Data* r, int i) {
        const double u = r->spxx;
        return Grid_Datum{r->c1_x[i] * u + r->xmin, r->c1_y[i] * u + r->ymin, r->c2_x[i] * u + r->xmin,
                          r->c2_y[i] * u + r->ymin, r->p1_x[i] * u + r->xmin, r->p1_y[i] * u + r->ymin,
                          r->p2_x[i] * u + r->xmin, r->p2_y[i] * u + r->ymin};
    };
    for (int i = 0; i < s->num_data; ++i)
        before.push_back(file_xy(s, i));
    ASSERT_EQ(Find_Optimum_Model_Grid(s, 1, 2), 1);
    // From 3 (an electrode on the previous line keeps the next at 3 + 1),
    // then no electrode until 9: the fourth candidate 4 + 3.25 is taken, and
    // the window of the next one reaches the electrode at 9.
    const double expected_x[] = {0, 1, 2, 3, 4, 7.25, 9, 10};
    ASSERT_EQ(s->ngridx, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(s->xgrid[i], expected_x[i]) << i;
    ASSERT_EQ(s->ngridy, 3);
    EXPECT_DOUBLE_EQ(s->ygrid[2], 2.0);

    char out[512];
    std::snprintf(out, sizeof out, "%s", Path("gap_m.dat").c_str());
    ASSERT_EQ(Save_Data_File(s, out, sizeof out), 0);
    Survey_Data* r = show_survey.get();
    Read(r, out);
    ASSERT_EQ(r->num_data, count);
    for (int i = 0; i < count; ++i) {
        const Grid_Datum d = file_xy(r, i);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(d[k], before[i][k], 1e-3) << "datum " << i << " value " << k;
    }
}

TEST_F(Grid_Spacing, CommandSavesTheNewGridFileAndUnloadsTheDataSet)
{
    Survey_Data* s = run_survey.get();
    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", path.c_str());
    const int count = s->num_data;
    const std::string out = Path("chosen_m.dat");
    Script_File_Dialog_Answers({out});
    Optimize_Grid_Spacings_Command(&si, s, run_model.get(), nullptr);
    EXPECT_EQ(s->data_loaded, 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(),
                 "You need to read the file with the\ntransformed coordinates to use it.");
    Survey_Data* r = show_survey.get();
    Read(r, out);
    EXPECT_EQ(r->num_data, count);
    EXPECT_EQ(r->ngridx, 8);
}

// A uniform grid: it widens to the maximum asked; electrodes on nodes of
// both grids get no point electrode, a surface point electrode on a new
// node goes, a buried one stays, and those off the new nodes stay.
TEST_F(Grid_Spacing, UniformGridKeepsOnlyThePointElectrodesItNeeds)
{
    Survey_Data* s = run_survey.get();
    ASSERT_EQ(s->num_point_elecs, 3);
    s->point_elec[2].depth = 0.5;   // (5.5, 2) buried
    // Two y lines would make a file the reader refuses.
    EXPECT_EQ(Set_Uniform_X_Y_Spacings(s, 0.5, 2.0, 0, 12, 0, 2), 1);
    EXPECT_EQ(s->ngridx, 11);
    ASSERT_EQ(Set_Uniform_X_Y_Spacings(s, 0.5, 2.0, 0, 12, 0, 4), 0);
    ASSERT_EQ(s->ngridx, 25);   // 0 to 12 by 0.5
    EXPECT_DOUBLE_EQ(s->xgrid[24], 12.0);
    ASSERT_EQ(s->ngridy, 3);    // 0, 2 and 4, reached exactly
    ASSERT_EQ(s->num_point_elecs, 3);
    EXPECT_DOUBLE_EQ(s->point_elec[0].x, 1.5);
    EXPECT_DOUBLE_EQ(s->point_elec[1].x, 2.5);
    EXPECT_DOUBLE_EQ(s->point_elec[2].x, 5.5);
    // At the surface the same electrode goes.
    s->point_elec[2].depth = 0;
    Check_Point_Electrodes_On_New_Grid(s);
    EXPECT_EQ(s->num_point_elecs, 2);
    // Edge lines: two more on each side.
    s->add_edge_lines = 1;
    ASSERT_EQ(Set_Uniform_X_Y_Spacings(s, 1.0, 2.0, 0, 12, 0, 4), 0);
    EXPECT_EQ(s->ngridx, 13 + 4);
    EXPECT_DOUBLE_EQ(s->xgrid[0], -2.0);
}

// The command through its dialog: a spacing below half the unit spacing is
// raised to half, limits inside the grid are ignored; the data read back
// from the saved file lie at their old coordinates.
TEST_F(Grid_Spacing, CommandThroughTheDialogKeepsEveryDatum)
{
    Survey_Data* s = run_survey.get();
    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", path.c_str());
    const int count = s->num_data;
    std::vector<Grid_Datum> before;
    for (int i = 0; i < count; ++i)
        before.push_back({s->c1_x[i], s->c1_y[i], s->c2_x[i], s->c2_y[i], s->p1_x[i], s->p1_y[i], s->p2_x[i],
                          s->p2_y[i]});
    Script_Dialog("ChangeGridSpacingsDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5654);
        Type_Dlg_Item_Text(d, 5655, "0.2");
        Type_Dlg_Item_Text(d, 5656, "1");
        Type_Dlg_Item_Text(d, 5657, "3");
        Type_Dlg_Item_Text(d, 5658, "12");
        Press_Dlg_Button(d, ID_OK);
    });
    const std::string out = Path("uniform_m.dat");
    Script_File_Dialog_Answers({out});
    int state = 0;
    Change_Grid_Spacings_Command(&si, s, run_model.get(), &state, nullptr);
    Clear_Dialog_Scripts();
    EXPECT_EQ(state, 5650);
    EXPECT_EQ(s->use_uniform_grid, 1);
    EXPECT_EQ(s->data_loaded, 0);
    EXPECT_EQ(s->num_point_elecs, 0);   // the counts go with the data set
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(),
                 "You need to read in the new file to\nmake use of the changed model grid!");
    Survey_Data* r = show_survey.get();
    Read(r, out);
    ASSERT_EQ(r->num_data, count);
    EXPECT_EQ(r->ngridx, 25);
    EXPECT_EQ(r->use_uniform_grid, 0);   // a read clears the options
    // The reader may order the data anew (the electrodes are numbered anew):
    // compare the sets of data, rounded to the file's millimetres.
    auto rounded = [](Grid_Datum d) {
        for (double& v : d)
            v = std::round(v * 1000) / 1000;
        return d;
    };
    std::vector<Grid_Datum> after;
    for (int i = 0; i < count; ++i) {
        Grid_Datum d = {r->c1_x[i], r->c1_y[i], r->c2_x[i], r->c2_y[i], r->p1_x[i], r->p1_y[i], r->p2_x[i],
                        r->p2_y[i]};
        for (int k = 0; k < 8; ++k)
            d[k] = d[k] * r->spxx + (k % 2 ? r->ymin : r->xmin);
        after.push_back(rounded(d));
        before[i] = rounded(before[i]);
    }
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(Grid_Spacing, CancelKeepsTheGridAndTheOptions)
{
    Survey_Data* s = run_survey.get();
    s->add_edge_lines = 1;
    Script_Dialog("ChangeGridSpacingsDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5654);
        Press_Dlg_Button(d, 5661);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    int state = 0;
    Change_Grid_Spacings_Command(&si, s, run_model.get(), &state, nullptr);
    EXPECT_EQ(s->use_uniform_grid, 0);
    EXPECT_EQ(s->add_edge_lines, 1);
    EXPECT_EQ(s->ngridx, 11);
    EXPECT_EQ(s->data_loaded, 1);
    Clear_Dialog_Scripts();
}

}  // namespace
