// Extending and refining the model grid, and turning a trapezoidal grid
// into point electrodes: the lines against hand-computed ones, topography
// carried to the new nodes, the dialogs' limits and the files read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "grid/grid_extend.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "results/results_fixture.h"

namespace {

std::string Roundtrip_Fixture(const char* name)
{
    return std::string(QUORVEL_TEST_DATA) + "/datafile/roundtrip/" + name;
}

using Datum_Positions = std::array<double, 8>;

// Every datum's electrode positions in file coordinates, rounded to
// millimetres and sorted (a reader may number and order the data anew).
std::vector<Datum_Positions> Data_Positions(const Survey_Data* s)
{
    std::vector<Datum_Positions> out;
    for (int i = 0; i < s->num_data; ++i) {
        const double v[8] = {s->c1_x[i], s->c1_y[i], s->c2_x[i], s->c2_y[i],
                             s->p1_x[i], s->p1_y[i], s->p2_x[i], s->p2_y[i]};
        Datum_Positions d;
        for (int k = 0; k < 8; ++k)
            d[k] = std::round((v[k] * s->spxx + (k % 2 ? s->ymin : s->xmin)) * 1000) / 1000;
        out.push_back(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Grid_Extend : public Results_Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        start_folder = std::filesystem::current_path();
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Clear_Dialog_Scripts();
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
        const int read = Read_Data_File(nullptr, &si, run_model.get(), s, &y, file.c_str(), 1);
        if (read != 1)
            for (const Recorded_Box& b : Recorded_Boxes())
                ADD_FAILURE() << b.title << ": " << b.text;
        ASSERT_EQ(read, 1) << file;
    }
    // Elevation in file units of node (i, j).
    static double Height(const Survey_Data* s, int i, int j)
    {
        return (s->topo_grid[static_cast<size_t>(j) * s->ngridx + i] + s->zaverage) * s->spxx;
    }
    std::filesystem::path start_folder;
};

// x lines 0..14 then 15.5, y lines 0, 2, 4; the topography is the plane
// 100 + 0.25 x + 0.25 y (file units), which bilinear interpolation keeps.
TEST_F(Grid_Extend, LinesContinueTheEndIntervalsAndTopographyFollowsTheNodes)
{
    Survey_Data* s = run_survey.get();
    Read(s, Roundtrip_Fixture("topography_grid.dat"));
    ASSERT_EQ(s->ngridx, 16);
    const double h_old = Height(s, 3, 1);
    ASSERT_EQ(Extend_Model_Grid(s, 2, 1, 1, 0), 0);
    // 2 lines each side, then every interval halved: 2 (16 + 4) - 1.
    ASSERT_EQ(s->ngridx, 39);
    EXPECT_DOUBLE_EQ(s->xgrid[0], -2.0);    // the first interval, 1
    EXPECT_DOUBLE_EQ(s->xgrid[1], -1.5);
    EXPECT_DOUBLE_EQ(s->xgrid[38], 18.5);   // the last interval, 1.5
    EXPECT_DOUBLE_EQ(s->xgrid[37], 17.75);
    ASSERT_EQ(s->ngridy, 5);
    EXPECT_DOUBLE_EQ(s->ygrid[0], -2.0);
    EXPECT_DOUBLE_EQ(s->ygrid[4], 6.0);
    EXPECT_EQ(s->grid_type, 1u);
    // Old node (3, 2): now column 10 (x 3), row 2 (y 2), unchanged.
    EXPECT_NEAR(Height(s, 10, 2), h_old, 1e-4);
    // A new node inside: the plane; outside: the nearest edge node's value.
    EXPECT_NEAR(Height(s, 11, 2) - Height(s, 10, 2), 0.125, 1e-4);   // x 3.5
    EXPECT_NEAR(Height(s, 0, 0), Height(s, 4, 1), 1e-4);            // (-2, -2) takes (0, 0)
}

TEST_F(Grid_Extend, NormalGridBecomesNonuniformAndTrapezoidalGridGainsARing)
{
    Survey_Data* s = run_survey.get();
    Read(s, Results_Fixture("normal_wenner.dat"));
    ASSERT_EQ(s->grid_type, 0u);
    const int nx = s->ngridx, ny = s->ngridy;
    ASSERT_EQ(Extend_Model_Grid(s, 0, 0, 0, 0), 0);
    EXPECT_EQ(s->grid_type, 1u);
    EXPECT_EQ(s->ngridx, nx);
    EXPECT_EQ(s->ngridy, ny);
    EXPECT_DOUBLE_EQ(s->xgrid[nx - 1], (nx - 1) * s->spx);

    Survey_Data* t = show_survey.get();
    Read(t, Roundtrip_Fixture("trapezoidal.dat"));
    ASSERT_EQ(t->grid_type, 2u);
    const int tx = t->ngridx, ty = t->ngridy;
    const Electrode_Position_Record first = t->elec_pos[0];
    const double w = t->spyy / t->spxx;
    ASSERT_EQ(Extend_Model_Grid(t, 0, 0, 0, 0), 0);
    ASSERT_EQ(t->ngridx, tx + 2);
    ASSERT_EQ(t->ngridy, ty + 2);
    const int mx = tx + 2;
    // The old first electrode is at (1, 1); one before it in its row, and the
    // new first row copies the extended row one row spacing lower.
    EXPECT_NEAR(t->elec_pos[mx + 1].x, first.x, 1e-5);
    EXPECT_NEAR(t->elec_pos[mx].x, first.x - 1, 1e-5);
    EXPECT_NEAR(t->elec_pos[mx].z, first.z, 1e-5);
    EXPECT_NEAR(t->elec_pos[1].y, first.y - w, 1e-5);
    EXPECT_NEAR(t->elec_pos[1].x, first.x, 1e-5);
}

TEST_F(Grid_Extend, CommandLimitsTheDialogValuesAndTheFileKeepsEveryDatum)
{
    Survey_Data* s = run_survey.get();
    Read(s, Roundtrip_Fixture("topography_grid.dat"));
    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", Path("survey.dat").c_str());
    const std::vector<Datum_Positions> before = Data_Positions(s);
    const double h_old = Height(s, 3, 1);
    Script_Dialog("ExtendModelGridDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 5583, "7");    // above 4: 2
        Type_Dlg_Item_Text(d, 5584, "-3");   // below 1: 0
        Type_Dlg_Item_Text(d, 5585, "3");    // above 1: 1
        Type_Dlg_Item_Text(d, 5586, "0");
        Press_Dlg_Button(d, ID_OK);
    });
    const std::string out = Path("chosen");   // ".dat" is added
    Script_File_Dialog_Answers({out});
    int state = 0;
    Extend_Refine_Model_Grid(&state, &si, s, nullptr);
    EXPECT_EQ(state, 225);
    EXPECT_EQ(s->grid_extend[0], 2);
    EXPECT_EQ(s->grid_extend[1], 0);
    EXPECT_EQ(s->grid_extend[2], 1);
    EXPECT_EQ(s->grid_extend[3], 0);
    EXPECT_EQ(s->data_loaded, 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text.rfind("The extended grid data set was saved in the file\n", 0), 0u);

    Survey_Data* r = show_survey.get();
    Read(r, out + ".dat");
    EXPECT_EQ(r->ngridx, 2 * (16 + 4) - 1);
    EXPECT_EQ(r->ngridy, 3);
    EXPECT_EQ(Data_Positions(r), before);
    EXPECT_NEAR(Height(r, 10, 1), h_old, 1e-3);
}

TEST_F(Grid_Extend, CancelledSaveChangesNothingAndOneDatumIsRefused)
{
    Survey_Data* s = run_survey.get();
    Read(s, Results_Fixture("normal_wenner.dat"));
    Script_File_Dialog_Answers({""});
    int state = 0;
    Extend_Refine_Model_Grid(&state, &si, s, nullptr);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(s->grid_type, 0u);
    EXPECT_EQ(s->data_loaded, 1);
    const int count = s->num_data;
    s->num_data = 1;
    Extend_Refine_Model_Grid(&state, &si, s, nullptr);
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(), "You need to first read in a data file.");
    s->num_data = count;
}

// A trapezoidal grid as point electrodes: spacings rounded for wide surveys,
// limited to 0.25-4 times the proposal, the unused electrodes kept or listed
// as topography as the user answers.
TEST_F(Grid_Extend, TrapezoidalGridBecomesPointElectrodes)
{
    struct Case {
        double extent;     // file units of the survey area in x
        double expected;   // x spacing
    };
    for (const Case c : {Case{150, 2.5}, Case{250, 2.0}}) {
        Survey_Data* s = run_survey.get();
        Read(s, Roundtrip_Fixture("trapezoidal.dat"));
        // Mean electrode spacing 2.3 along the rows.
        for (int e = 0; e < s->ngridx * s->ngridy; ++e)
            s->elec_pos[e].x *= 2.3;
        s->xmax = s->xmin + c.extent;
        Script_Dialog("ChangeArbGridDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
        ASSERT_EQ(Convert_Trapezoidal_Grid(s), 0);
        EXPECT_NEAR(s->xgrid[1] - s->xgrid[0], c.expected / s->spxx, 1e-5) << c.extent;
        EXPECT_EQ(s->grid_type, 1u);
        EXPECT_EQ(s->num_point_elecs, 48);
        Clear_Dialog_Scripts();
    }
    // A narrow survey keeps the smallest position and the mean spacing; a
    // spacing typed ten times the proposal becomes four times.
    Survey_Data* s = run_survey.get();
    Read(s, Roundtrip_Fixture("trapezoidal.dat"));
    double xmin = 1e30, mean = 0;
    for (int e = 0; e < 48; ++e)
        xmin = std::min(xmin, s->elec_pos[e].x);
    for (int j = 0; j < 3; ++j)
        mean += (s->elec_pos[16 * j + 15].x - s->elec_pos[16 * j].x) / 15 / 3;
    // The data of the fixture use the first row only: count every electrode
    // used but one, so that the electrodes kept span the grid.
    for (int e = 0; e < 48; ++e)
        s->elec_used[e] = 1;
    s->elec_used[5] = 0;
    Script_Dialog("ChangeArbGridDiaBox", [](Window_Handle d) {
        char text[64] = "";
        Get_Dlg_Item_Text(d, 5401, text, sizeof text);
        const double proposal = std::atof(text);
        std::snprintf(text, sizeof text, "%.3f", 10 * proposal);
        Type_Dlg_Item_Text(d, 5401, text);
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Box_Answers({ANSWER_NO});
    const int topo_before = s->num_topo_points;
    ASSERT_EQ(Convert_Trapezoidal_Grid(s), 0) << Recorded_Boxes().back().text;
    EXPECT_DOUBLE_EQ(s->xgrid[0], xmin);
    EXPECT_NEAR(s->xgrid[1] - s->xgrid[0], 4 * mean, 1e-5);
    EXPECT_EQ(s->num_point_elecs, 47);
    EXPECT_EQ(s->num_topo_points, topo_before + 1);
    EXPECT_EQ(s->topo_type, 1);
}

TEST_F(Grid_Extend, ConvertCommandSavesPointElectrodesThatReadBackWithEveryDatum)
{
    Survey_Data* s = run_survey.get();
    Read(s, Roundtrip_Fixture("trapezoidal.dat"));
    const std::vector<Datum_Positions> before = Data_Positions(s);
    Script_Box_Answers({ANSWER_YES});   // keep the unused electrodes
    const std::string out = Path("points.dat");
    Script_File_Dialog_Answers({out});
    Convert_Trapezoidal_Grid_Command(&si, s, nullptr);
    EXPECT_EQ(s->data_loaded, 0);
    EXPECT_STREQ(Recorded_Boxes().back().text.c_str(), "You need to read the file with the\nchanged format to use it.");
    Survey_Data* r = show_survey.get();
    Read(r, out);
    EXPECT_EQ(r->grid_type, 1u);
    EXPECT_EQ(Data_Positions(r), before);
}

}  // namespace
