// Survey grid, data positions and electrode numbers of a data set just read:
// grid-size refusals, the far electrodes of pole-pole data, the grid-line and
// range tests with their messages, and the electrode numbering table.
#include <cmath>
#include <limits>
#include <string>

#include "datafile/read_checks.h"
#include "read_fixture.h"

namespace {

// A pole-pole line on a normal grid of 11 x 3 lines 2 m apart: every pair of
// C1 at 0 .. 8 m and P1 beyond it up to 20 m, and one datum on the second row.
std::string Pole_Pole_File(double last_p1 = 20.0)
{
    std::string t = "Pole-pole line on a normal grid\n11,3\n2.0,2.0\n2\n41\n";
    int value = 100;
    for (int c = 0; c <= 4; ++c)
        for (int p = c + 1; p <= 10; ++p) {
            const double x = (c == 0 && p == 10) ? last_p1 : 2.0 * p;
            t += std::to_string(2.0 * c) + ",0.0  " + std::to_string(x) + ",0.0  " + std::to_string(++value) + "\n";
        }
    t += "4.0,2.0  8.0,2.0  300\n0\n0\n0\n0\n0\n";
    return t;
}

bool Has_Report(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l == text)
            return true;
    return false;
}

bool Has_Box(const std::string& title, const std::string& text)
{
    for (const auto& b : Recorded_Boxes())
        if (b.title == title && b.text == text)
            return true;
    return false;
}

}  // namespace

TEST_F(Data_File_Test, PolePoleFarElectrodesAndNumbers)
{
    ASSERT_EQ(Read_Text(Pole_Pole_File()), 1);
    const Survey_Data& s = *survey;
    const int G = 11 * 3;
    for (int i = 0; i < s.num_data; ++i) {
        // Far C2 from the spans taken when xmax is already in model units
        // (10) and xmin still 0: (10 + 20 x 10) / 2 = 105; far P2 at
        // (0 - 20 x 10) / 2 = -100; y likewise with ymax 2 and ymin 0.
        EXPECT_DOUBLE_EQ(s.c2_x[i], 105.0);
        EXPECT_DOUBLE_EQ(s.c2_y[i], 21.0);
        EXPECT_DOUBLE_EQ(s.p2_y[i], -20.0);
        EXPECT_DOUBLE_EQ(s.p2_x[i], -100.0);
        EXPECT_EQ(s.c2_index[i], G + 1);
        EXPECT_EQ(s.p2_index[i], G + 2);
        // Grid numbers row by row from the positions in model units.
        EXPECT_EQ(s.c1_index[i], static_cast<int>(std::lround(s.c1_y[i])) * 11 + std::lround(s.c1_x[i]));
        EXPECT_EQ(s.p1_index[i], static_cast<int>(std::lround(s.p1_y[i])) * 11 + std::lround(s.p1_x[i]));
    }
    EXPECT_DOUBLE_EQ(s.xmax, 10.0);
    EXPECT_TRUE(Has_Report(Take_Report_Lines(), "Finding electrode numbers 41 completed"));
}

TEST_F(Data_File_Test, GridTooSmallForTheElectrodes)
{
    // P1 at 21.2 m spans 10.6 spacings: 12 lines are needed where 11 are given.
    EXPECT_EQ(Read_Text(Pole_Pole_File(21.2)), 0);
    EXPECT_TRUE(Has_Box("Data Error",
                        "There appears to be an error in the survey\ngrid size in the x-direction.\nThe data file "
                        "has a grid size value of 11\nbut there seems to be actually 12\nelectrode positions.\n"
                        "Please correct your data file."));
    // 20.8 m rounds to 10 spacings and passes the size test; it then lies on
    // no grid line.
    EXPECT_EQ(Read_Text(Pole_Pole_File(20.8)), 0);
    EXPECT_TRUE(Has_Box("Data Error",
                        "Inconsistent x-location of electrode P1 for data point number 10 with apparent "
                        "resistivity 110.000.\nIt is located at 20.800 which is not on a grid line in the "
                        "x-direction. The y-location is 0.000 and depth is 0.000."));
    // Unattended: no box for the grid size, and the data set is empty.
    Start_Box_Recording();
    EXPECT_EQ(Read_Text(Pole_Pole_File(21.2), 1), 0);
    EXPECT_EQ(survey->num_data, 0);
    EXPECT_FALSE(Has_Box("Data Error",
                         "There appears to be an error in the survey\ngrid size in the x-direction.\nThe data file "
                         "has a grid size value of 11\nbut there seems to be actually 12\nelectrode positions.\n"
                         "Please correct your data file."));
}

TEST_F(Data_File_Test, DataPositionTests)
{
    ASSERT_EQ(Read("normal_wenner.dat"), 1);  // 20 x 3 lines, unit spacings
    Survey_Data* s = survey.get();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double c1_x, c1_y;
        int point;  // a point electrode stands at the position
        int batch;
        int result;
        const char* title;
        const char* text;  // the box (interactive) or the second message line (unattended)
    } cases[] = {
        {"0.009 off a line passes", 0.009, 0.0, 0, 0, 1, "", ""},
        {"0.01 off a line fails", 1.01, 0.0, 0, 0, 0, "Eelectrode position error",
         "Inconsistent x-location of electrode C1 for data point number 1. It is located at 1.01 which is not "
         "on a grid line in the x-direction. y-location is 0.00 and depth is 0.00."},
        {"y between lines", 1.0, 0.5, 0, 0, 0, "Data Error",
         "Inconsistent y-location of electrode C1 for data point number 1. It is located at 0.50 which is not "
         "on a grid line in the y-direction. x-location is 1.00 and depth is 0.00."},
        {"y 2 is the last line", 1.0, 2.0, 0, 0, 1, "", ""},
        {"between lines on a point electrode", 1.5, 0.5, 1, 0, 1, "", ""},
        {"point electrode left of the grid", -1.0, 1.0, 1, 0, 0, "Data Error",
         "Inconsistent x-location of electrode C1 for data point number 1. It is located at -1.00 which is "
         "outside the grid with 20 electrodes in the x-direction. The y-location is 1.00 and depth is 0.00."},
        {"point electrode above the grid", 1.5, 2.5, 1, 0, 0, "Data Error",
         "Inconsistent y-location of electrode C1 for data point number 1. It is located at 2.50 which is "
         "outside the grid with 3 electrodes in the y-direction. The x-location is 1.50."},
        {"x no number", nan, 0.0, 0, 1, 0, "", "C1 for data point number 1."},
        {"y no number on a point electrode", 1.0, nan, 1, 1, 0, "", "C1 for data point number 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = s->num_data;
        const double x = s->c1_x[0], y = s->c1_y[0];
        s->c1_x[0] = c.c1_x;
        s->c1_y[0] = c.c1_y;
        s->num_point_elecs = c.point;
        s->point_elec[0].x = c.c1_x;
        s->point_elec[0].y = c.c1_y;
        Start_Box_Recording();
        Set_Message_Line(1, "");
        Section_Reader rd;
        rd.system = &si;
        rd.batch = c.batch;
        EXPECT_EQ(Check_Data_Positions(s, &rd), c.result);
        if (c.result == 0) {
            EXPECT_EQ(s->num_data, 0);
            if (c.batch == 0)
                EXPECT_TRUE(Has_Box(c.title, c.text));
            else
                EXPECT_STREQ(Message_Lines[1], c.text);
        }
        s->num_data = n;
        s->c1_x[0] = x;
        s->c1_y[0] = y;
    }
}

TEST_F(Data_File_Test, ElectrodeNumberLookups)
{
    Survey_Data* s = survey.get();
    s->ngridx = 5;
    s->ngridy = 4;
    s->grid_type = 0;
    for (int i = 0; i < 5; ++i)
        s->xgrid[i] = i;
    for (int j = 0; j < 4; ++j)
        s->ygrid[j] = j;
    s->issbor = 0;
    s->num_long = 1;
    s->long_elec[0].top_x = 10.0;
    s->long_elec[0].top_y = 3.0;
    const int G = 20;
    struct Case {
        double x, y;
        int number;
        double x_after;
    } cases[] = {
        {2.003, 1.0, 1 * 5 + 2, 2.003},  // within the node tolerance 0.005, not moved
        {2.006, 1.0, -1, 2.006},
        {4.0, 3.0, 3 * 5 + 4, 4.0},
        {10.004, 3.0, G, 10.0},    // on the long electrode, moved onto it
        {10.0004, 3.0, G, 10.0004},  // within a tenth of the tolerance, left
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y, z = 0, nearest = 0;
        EXPECT_EQ(Find_Nearest_Grid_Electrode(s, &x, &y, &z, &nearest), c.number) << c.x;
        EXPECT_DOUBLE_EQ(x, c.x_after);
    }
    double x = 2.006, y = 1.0, z = 0, nearest = 0;
    Find_Nearest_Grid_Electrode(s, &x, &y, &z, &nearest);
    EXPECT_NEAR(nearest, 0.006, 1e-9);

    // Borehole surveys: the last of two point electrodes on one spot wins;
    // buried positions take the nearest borehole electrode.
    s->num_long = 0;
    s->num_point_elecs = 2;
    s->point_elec[0].x = s->point_elec[1].x = 1.5;
    s->point_elec[0].y = 0.0;
    s->point_elec[1].y = 0.005;
    s->bore_x[0] = s->bore_x[1] = 0.5;
    s->bore_y[0] = s->bore_y[1] = 0.5;
    s->bore_z[0] = 1.0;
    s->bore_z[1] = 2.0;
    EXPECT_EQ(Find_Electrode_At_Position(s, 1.5f, 0.0f, 0.0f, 5, 4, 2), G + 2 + 1);
    EXPECT_EQ(Find_Electrode_At_Position(s, 0.5f, 0.5f, 1.9f, 5, 4, 2), G + 1);
    EXPECT_EQ(Find_Electrode_At_Position(s, 0.5f, 0.5f, 3.0f, 5, 4, 2), -1);  // 1.0 away squared
    EXPECT_EQ(Find_Electrode_At_Position(s, 3.05f, 2.0f, 0.0f, 5, 4, 2), 2 * 5 + 3);
    EXPECT_EQ(Find_Electrode_At_Position(s, 3.2f, 2.0f, 0.0f, 5, 4, 2), -1);
}

TEST_F(Data_File_Test, ElectrodeWithoutNumberFailsTheRead)
{
    // 0.007 off a grid line passes the position test (0.01) but no node lies
    // within the node tolerance (0.005).
    const std::string text = Edited("normal_wenner.dat", "2.0,0.0  5.0,0.0  3.0,0.0  4.0,0.0  102.00",
                                    "2.007,0.0  5.0,0.0  3.0,0.0  4.0,0.0  102.00");
    EXPECT_EQ(Read_Text(text), 0);
    EXPECT_TRUE(Has_Box("Data Error",
                        "There were errors in the electrode positions\nin the data set for 1 data points.\nThe "
                        "program will now skip this data set."));
    EXPECT_TRUE(Has_Box("Data Error",
                        "Error in location of C1 electrode for data point number 3.\nLocation of electrodes is "
                        "2.007,0.000\nDistance of nearest electrode is 0.007.\nIt does not correspond to any of "
                        "the electrodes in the grid.\nThe program will now skip this data set."));
    Start_Box_Recording();
    Take_Report_Lines();
    EXPECT_EQ(Read_Text(text, 1), 0);
    EXPECT_TRUE(Recorded_Boxes().empty());
    EXPECT_TRUE(Has_Report(Take_Report_Lines(), "There were errors in the electrode positions for 1 data points."));
}
