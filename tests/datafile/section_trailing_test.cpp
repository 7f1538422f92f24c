// The optional trailing sections of a survey data file (topography, fixed
// regions, underwater and floating electrodes, sharp boundaries, temperature,
// global coordinates), read after the data lines of a 20 x 3 Wenner line with
// unit spacings (so file units and model units agree, the origin at 0).
#include <cmath>
#include <cstdio>
#include <string>

#include "datafile/read_checks.h"
#include "read_fixture.h"

namespace {

// The Wenner fixture up to its last data line, then the sections, then the
// closing zeros that the writers put at the end of a file.
std::string With_Sections(const std::string& sections)
{
    std::string text = Read_Fixture_Text("normal_wenner.dat");
    const std::string last = "134.00\n";
    return text.substr(0, text.find(last) + last.size()) + sections + "0\n0\n0\n0\n0\n";
}

// Grid-form topography of the 20 x 3 grid: elevation base + slope x ix, with
// one node (ix, iy) replaced.
std::string Grid_Topography(int type, double base, double slope, int ix = -1, int iy = -1, double value = 0)
{
    std::string t = "Topography present\n" + std::to_string(type) + "\n";
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 20; ++i) {
            double v = (i == ix && j == iy) ? value : base + slope * i;
            t += std::to_string(v) + " ";
        }
        t += "\n";
    }
    return t;
}

int Count_Titled(const std::string& title)
{
    int n = 0;
    for (const auto& b : Recorded_Boxes())
        n += b.title == title;
    return n;
}

bool Has_Line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l == text)
            return true;
    return false;
}

const char* TEMPERATURE = "Temperature data present\nReference temperature\n20.0\nNumber of values\n2\n"
                          "Series 1\n1.0 10.0\n3.0 14.0\n";
const char* GLOBAL = "Global coordinates information present\nType of global coordinates information "
                     "(0=point-to-point)\n0\nNumber of points\n3\n   Local x-y     Global x-y\n"
                     "0,0 1000,2000\n100,0 1100,2000\n0,100 1000,2100\n";

}  // namespace

TEST_F(Data_File_Test, GridTopographySlopesAndMeanElevation)
{
    struct Case {
        const char* what;
        int type;
        double slope;      // elevation step per unit spacing along x
        int ix;            // one node replaced (-1 none)
        double value;
        int warnings;      // "Data Error?" boxes
        int errors;        // "Data Error" boxes
        int topo_type;     // kept afterwards
    } cases[] = {
        {"flat", 1, 0.0, -1, 0, 0, 0, 1},
        // The raised node also stands 1.8 above its neighbours along y: each
        // direction warns once.
        {"step 1.8 warns once per direction", 1, 0.0, 5, 1.8, 2, 0, 1},
        {"step 1.7 is fine", 1, 0.0, 5, 1.7, 0, 0, 1},
        {"two steep places warn once", 1, 1.8, -1, 0, 1, 0, 1},
        {"slope grid step 1.0 is an error", 2, 0.0, 5, 1.0, 0, 1, 0},
        {"slope grid step 0.9 warns", 2, 0.0, 5, 0.9, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ASSERT_EQ(Read_Text(With_Sections(Grid_Topography(c.type, 100.0, c.slope, c.ix, 1, 100.0 + c.value))), 1);
        const Survey_Data& s = *survey;
        EXPECT_EQ(s.topo_type, c.topo_type);
        EXPECT_EQ(s.topo_on_grid, 1u);
        EXPECT_EQ(s.num_topo_points, 60);
        EXPECT_EQ(Count_Titled("Data Error?"), c.warnings);
        EXPECT_EQ(Count_Titled("Data Error"), c.errors);
        // The mean of the 60 elevations, and every node relative to it.
        double sum = 0;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 20; ++i)
                sum += (i == c.ix && j == 1) ? 100.0 + c.value : 100.0 + c.slope * i;
        EXPECT_NEAR(s.zaverage, sum / 60, 1e-3);
        EXPECT_NEAR(s.topo_grid[0] + s.zaverage, 100.0, 1e-3);
        EXPECT_NEAR(s.topo_z[21] + s.zaverage, 100.0 + c.slope, 1e-3);
    }
}

TEST_F(Data_File_Test, EveryTrailingSectionReadInOrder)
{
    const std::string sections =
        Grid_Topography(1, 10.0, 0.0) +
        "FIXED REGIONS\n2\nR\n20 5 8\n10 15 2\n250\n0.5\nR\n1 1 -5\n2 2 -10\n0.001\n250000\n"
        "Sharp layers present\nNumber of boundaries\n1\nBoundary 1 parameters\nBoundary type\nLayer\n"
        "Group weight\n0\nFix resistivity of model cells above boundary (0=No.1=Yes)\n1\nResistivity value\n"
        "50\nNumber of points on boundary\n4\nx and y and z coordinates of points\n0,0,3\n19,0,3\n0,2,5\n19,2,5\n" +
        TEMPERATURE + GLOBAL;
    ASSERT_EQ(Read_Text(With_Sections(sections)), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.topo_type, 1);
    EXPECT_FLOAT_EQ(s.zaverage, 10.0f);

    ASSERT_EQ(s.num_fixed, 2);
    const float box0[6] = {10, 20, 5, 15, 2, 8};
    const float got0[6] = {s.fixed_x[0], s.fixed_x[1], s.fixed_y[0], s.fixed_y[1], s.fixed_z[0], s.fixed_z[1]};
    for (int k = 0; k < 6; ++k)
        EXPECT_FLOAT_EQ(got0[k], box0[k]) << k;
    EXPECT_FLOAT_EQ(s.fixed_res[0], 250.0f);
    EXPECT_FLOAT_EQ(s.fixed_weight[0], 1.0f);       // 0.5 raised
    EXPECT_FLOAT_EQ(s.fixed_z[2], 0.0f);            // depth -5 from the surface
    EXPECT_FLOAT_EQ(s.fixed_z[3], 10.0f);           // depth -10 made positive
    EXPECT_FLOAT_EQ(s.fixed_res[1], 0.01f);
    EXPECT_FLOAT_EQ(s.fixed_weight[1], 100000.0f);

    EXPECT_EQ(s.num_boundary_groups, 2);
    EXPECT_EQ(s.boundary_points_total, 60);
    EXPECT_FLOAT_EQ(s.boundary_weight[0], 0.2f);    // 0 raised to the least weight
    EXPECT_EQ(s.boundary_fix[0], 1u);
    EXPECT_EQ(s.fix_above_boundary, 1);
    EXPECT_FLOAT_EQ(s.boundary_res[0], 50.0f);
    EXPECT_DOUBLE_EQ(s.boundary_z[0], 3.0);          // the electrode at a listed point
    EXPECT_DOUBLE_EQ(s.boundary_z[19], 3.0);
    EXPECT_DOUBLE_EQ(s.boundary_z[2 * 20], 5.0);     // y 2 row, x 0

    EXPECT_EQ(s.temperature_count, 2);
    EXPECT_FLOAT_EQ(s.reference_temperature, 20.0f);
    EXPECT_FLOAT_EQ(s.average_temperature, 12.0f);
    EXPECT_FLOAT_EQ(s.temperature_depth[1], 3.0f);

    EXPECT_EQ(s.global_coords, 1);
    EXPECT_EQ(s.num_global_points, 3);
    auto lines = Take_Report_Lines();
    EXPECT_TRUE(Has_Line(lines, "Number of fixed regions is 2."));
    EXPECT_TRUE(Has_Line(lines, "Fixed region 1 : Resistivity 250.000   Weight 1.0"));
    double mean = 0;
    for (int k = 0; k < 60; ++k)
        mean += s.boundary_z[k] / 60;
    char line[128];
    std::snprintf(line, sizeof line, "Boundary 1 has 60 points with average depth %.3f.", mean);
    EXPECT_TRUE(Has_Line(lines, line));
    EXPECT_TRUE(Has_Line(lines, "Average temperature value is 12.00."));
}

TEST_F(Data_File_Test, LabelsThatNameAnotherSectionLeaveTheCursor)
{
    // The temperature label begins with "Te": not topography; a small f
    // followed by a capital I is no fixed-regions label; "GL" is no global
    // label. Each is left for the sections after it.
    ASSERT_EQ(Read_Text(With_Sections(std::string(TEMPERATURE) + GLOBAL)), 1);
    EXPECT_EQ(survey->topo_type, 0);
    EXPECT_EQ(survey->temperature_count, 2);
    EXPECT_EQ(survey->global_coords, 1);

    ASSERT_EQ(Read_Text(With_Sections("fIXED\n1\nR\n0 0 0 1 1 1\n10\n5\n" + std::string(TEMPERATURE))), 1);
    EXPECT_EQ(survey->num_fixed, 0);
    EXPECT_EQ(survey->temperature_count, 0);  // the unread line stands before it

    ASSERT_EQ(Read_Text(With_Sections("GLOBAL coordinates\n0\n3\n0,0 1,1\n")), 1);
    EXPECT_EQ(survey->global_coords, 0);
}

TEST_F(Data_File_Test, RefusedSectionsAndTheirMessages)
{
    struct Case {
        const char* what;
        std::string sections;
        int batch;
        int result;
        const char* title;   // the box shown ("" none)
        const char* text;    // its text, or a report line when no box
    } cases[] = {
        {"list of 2 points without point electrodes",
         "Topography\n1\nTopography in unstructured list\nNumber of topography data points\n2\nheader\n"
         "1 0 0 1\n2 1 0 1\n",
         0, 0, "Data Error",
         "Number of topography data points is 2.\nToo few topography data points.\nMinimum required is 3."},
        {"list of -5 points", "Topography\n1\nT list\nNumber\n-5\n", 0, 0, "Data Error",
         "Number of topography data points is -5.\nToo few topography data points.\nMinimum required is 3."},
        {"no fixed region", "FIXED REGIONS\n0\n", 0, 0, "Data Error", "Too few fixed regions!\nMinimum number is 1."},
        {"underwater without topography", "Underwater survey parameters\n", 0, 0, "Data Error",
         "Sorry, you must have topographical data\nfor an underwater survey in this version.\nPlease contact "
         "the supplier of the program\nfor the latest developments."},
        {"floating electrodes with topography",
         Grid_Topography(1, 0, 0) + "Floating electrodes survey\n", 1, 0, "Data Error",
         "Sorry, for a floating electrodes survey the water bottom topographical\ndata must be given after the "
         "water parameters setcion."},
        {"four sharp boundaries", "Sharp layers present\nNumber of boundaries\n4\n", 0, 1, "Error Message",
         "Number of sharp boundaries is 4.\nThe present version is limited to one sharp boundary.\nPlease "
         "contact the supplier of the program for an update."},
        {"negative sharp-boundary count", "Sharp layers present\nNumber of boundaries\n-1\n", 0, 1, "Error Message",
         "Number of sharp boundaries is -1.\nThe present version is limited to one sharp boundary.\nPlease "
         "contact the supplier of the program for an update."},
        {"boundary of 3 points", "Sharp layers present\nNumber\n1\nB\nB\nL\nG\n1\nN\n3\nxyz\n0,0,1\n1,0,1\n2,0,1\n",
         0, 1, "", "The boundary must have at least 4 points."},
        {"too many temperature values", "Temperature\nReference\n20\nNumber\n10000\n", 0, 1, "",
         "Too many temperature values, maximum allowed is 10000."},
        {"collinear local points",
         "Global coordinates\nType\n0\nNumber\n3\nheader\n0,0 0,0\n1,1 1,0\n2,2 0,1\n", 1, 1, "Error Message",
         "Coordinates of first local point is         0.00,        0.00.\nCoordinates of second local point is "
         "        1.00,        1.00.\nCoordinates of third local point is         2.00,        2.00.\nThe 3 "
         "points must not be colinear!"},
        {"2048 reference points", "Global coordinates\nType\n0\nNumber\n2048\n", 1, 1, "Error Message",
         "Number of global coordinates points is 2048.\nIt must be at least 3 and not more than 2047."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start_Box_Recording();
        Take_Report_Lines();
        EXPECT_EQ(Read_Text(With_Sections(c.sections), c.batch), c.result);
        if (c.title[0]) {
            bool found = false;
            for (const auto& b : Recorded_Boxes())
                found = found || (b.title == c.title && b.text == c.text);
            EXPECT_TRUE(found);
        } else {
            EXPECT_TRUE(Has_Line(Take_Report_Lines(), c.text));
        }
        EXPECT_EQ(survey->num_data == 0, c.result == 0);
    }
    EXPECT_EQ(survey->num_boundary_groups, 1);
    EXPECT_EQ(survey->num_global_points, 0);
}

TEST_F(Data_File_Test, GlobalAreasMustAgree)
{
    const std::string scaled = "Global coordinates\nType\n0\nNumber\n3\nheader\n0,0 1000,2000\n100,0 1101,2000\n"
                               "0,100 1000,2101\n";
    ASSERT_EQ(Read_Text(With_Sections(scaled)), 1);
    EXPECT_EQ(survey->global_coords, 0);
    ASSERT_EQ(Count_Titled("Error Message"), 1);
    EXPECT_NE(Recorded_Boxes()[0].text.find("Difference in areas is -2.01 percent."), std::string::npos);

    ASSERT_EQ(Read_Text(With_Sections("Global coordinates\nType\n1\nOrigin location\n500 600\nAngle\n30\n")), 1);
    EXPECT_EQ(survey->global_coords, 0);
    EXPECT_EQ(survey->global_type, 1u);
    EXPECT_FLOAT_EQ(survey->global_origin_y, 600.0f);
    EXPECT_FLOAT_EQ(survey->global_angle, 30.0f);
}

TEST_F(Data_File_Test, UnderwaterAndFloatingElectrodeSurveys)
{
    // Ground at 95 on the first row and 99 on the others, water surface at 100.
    std::string ground = "Topography present\n1\n";
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 20; ++i)
            ground += j == 0 ? "95 " : "99 ";
    ground += "\n";
    const std::string water = "Underwater survey parameters\nResistivity of water layer\n20\nRectangular limits of "
                              "water layer\n0 0 19 2\nElevation of water surface\n100\nType of geometric factor "
                              "(1=surface,0=exact)\n1\n";
    ASSERT_EQ(Read_Text(With_Sections(ground + water)), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.underwater, 1);
    EXPECT_FLOAT_EQ(s.water_depth, 5.0f);
    EXPECT_FLOAT_EQ(s.water_depth_min, 1.0f);
    EXPECT_EQ(s.water_mesh, 0);
    EXPECT_FLOAT_EQ(s.water_bottom, 0.0f);
    EXPECT_NEAR(s.zwater + s.zaverage, 100.0f, 1e-4);
    EXPECT_EQ(model->nenodes, 2);

    // Every node above the water: the layer is dropped.
    const std::string low = "Underwater\nRes\n20\nLimits\n0 0 19 2\nElevation\n90\nType\n0\n";
    ASSERT_EQ(Read_Text(With_Sections(ground + low)), 1);
    EXPECT_EQ(s.underwater, 0);
    EXPECT_TRUE(Has_Line(Take_Report_Lines(), "All of the electrodes are above the water level!"));

    // Floating electrodes: the bottom 3 below the surface everywhere but one node.
    auto floating = [](double damping, double odd_bottom) {
        std::string t = "Floating electrodes survey\nResistivity of water layer\n20\nLimits\n0 0 19 2\n"
                        "Elevation of water surface\n10\nDamping\n" +
                        std::to_string(damping) + "\nBottom\n";
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 20; ++i)
                t += std::to_string(i) + " " + std::to_string(j) + " " +
                     std::to_string(i == 4 && j == 1 ? odd_bottom : 7.0) + "\n";
        return t;
    };
    ASSERT_EQ(Read_Text(With_Sections(floating(500, 6))), 1);
    EXPECT_EQ(s.underwater, 3);
    EXPECT_FLOAT_EQ(model->water_damping_weight, 100.0f);
    EXPECT_EQ(s.num_boundary_groups, 2);
    EXPECT_EQ(s.boundary_points_total, 60);
    EXPECT_DOUBLE_EQ(s.boundary_z[0], 3.0);
    EXPECT_DOUBLE_EQ(s.boundary_z[24], 4.0);
    EXPECT_FLOAT_EQ(s.boundary_weight[0], 100.0f);
    EXPECT_FLOAT_EQ(s.boundary_res[0], 20.0f);
    EXPECT_EQ(s.boundary_fix[0], 1u);  // the water is held, the ground below it free
    EXPECT_EQ(s.boundary_fix[1], 0u);
    EXPECT_EQ(s.fix_above_boundary, 1);

    // A bottom above the water fails the read with a box, unattended too.
    EXPECT_EQ(Read_Text(With_Sections(floating(0.2, 11)), 1), 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_NE(Recorded_Boxes().back().text.find("of 4.00,1.00 is 11.00 is above the water elevation\nof 10.00."),
              std::string::npos);
}

TEST(Boundary_Depth, NearestPointAndWeightedMean)
{
    const float x[5] = {0, 10, 0, 10, 5};
    const float y[5] = {0, 0, 10, 10, 5};
    const float d[5] = {1, 2, 3, 4, 9};
    EXPECT_FLOAT_EQ(Interpolate_Boundary_Depth(1, 5, x, y, d, 10.005f, 0.0f, 1), 2.0f);
    // At (5, 0): (0,0), (10,0) and (5,5) all at 5, then (0,10) and (10,10) at
    // 11.18 (either may come first). Inverse squared weights; the third point
    // takes the second's weight, which here equals its own.
    const float got = Interpolate_Boundary_Depth(1, 5, x, y, d, 5.0f, 0.0f, 1);
    const double w = 1 / 25.0, w4 = 1 / 125.0;
    const double a = (w * (1 + 2 + 9) + w4 * 3) / (3 * w + w4);
    const double b = (w * (1 + 2 + 9) + w4 * 4) / (3 * w + w4);
    EXPECT_TRUE(std::fabs(got - a) < 1e-4 || std::fabs(got - b) < 1e-4) << got;
    // One point only: its depth.
    EXPECT_FLOAT_EQ(Interpolate_Boundary_Depth(1, 1, x + 4, y + 4, d + 4, 0.0f, 0.0f, 1), 9.0f);
}
