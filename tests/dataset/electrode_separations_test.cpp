/*
 * Checks lengths derived from electrode and grid positions: the smallest separation per datum and
 * overall, the depth range the data reach, the smallest grid spacing and the scaling of a length
 * list. The tests fill the survey record held by Test_Survey, call the function under test and
 * compare what it returns or stores with values worked out by hand. Only the first num_data
 * entries count, so a test lowers that number to leave out data that stay stored.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dataset/electrode_separations.h"
#include "survey_fixture.h"

TEST(ElectrodeSeparations, SmallestSeparationPerDatumAndOverall)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->spxx = 2.0;
    t.Set_Line_Datum(0, 4, 0, 6, 2, 4);        // Wenner of spacing 2: 2 / spxx = 1
    const double c1[3] = {0, 0, 0}, p1[3] = {3, 0, 4}, p2[3] = {0, 0, 0};
    t.Set_Datum(1, 3, c1, nullptr, p1, p2);    // C1-P2 coincide: ignored, C1-P1 = 5
    s->num_data = 2;
    Min_Electrode_Separation(s);
    EXPECT_FLOAT_EQ(s->elec_separation[0], 1.0f);
    EXPECT_FLOAT_EQ(s->elec_separation[1], 2.5f);
    EXPECT_DOUBLE_EQ(s->min_elec_separation, 1.0);
    // C1 and P1 at one place: the C1-P1 term counts even when 0.
    t.Set_Line_Datum(1, 4, 0, 3, 0, 2);
    // Refreshes datum 1 alone; the overall minimum is still 1.0 until the full pass below runs.
    Min_Electrode_Separation_Datum(s, 1);
    EXPECT_EQ(s->elec_separation[1], 0.0f);
    Min_Electrode_Separation(s);
    EXPECT_EQ(s->min_elec_separation, 0.0);
    // An empty set gives 10000, which keeps it distinct from the true 0 of the coincident pair
    // just above.
    s->num_data = 0;
    Min_Electrode_Separation(s);
    EXPECT_EQ(s->min_elec_separation, 10000.0);
}

TEST(ElectrodeSeparations, MedianDepthsMatchEdwards)
{
    // Edwards (1977) median depths of investigation, in units of a: the
    // dipole-dipole and pole-dipole values where the depth limits do not cut.
    struct Case {
        const char* name;
        int nelec;
        // Positions on one line; c2 is only a filler 0 where nelec is 3, as the second current
        // electrode is then remote.
        double c1, c2, p1, p2;
        double depth;
    };
    const Case cases[] = {
        {"dipole-dipole n=1", 4, 1, 0, 2, 3, 0.416},
        {"dipole-dipole n=2", 4, 1, 0, 3, 4, 0.697},
        {"dipole-dipole n=3", 4, 1, 0, 4, 5, 0.962},
        {"pole-dipole n=1", 3, 0, 0, 1, 2, 0.519},
        {"pole-dipole n=2", 3, 0, 0, 2, 3, 0.925},
        {"pole-dipole n=3", 3, 0, 0, 3, 4, 1.318},
        {"pole-dipole n=4", 3, 0, 0, 4, 5, 1.706},
        {"pole-dipole n=2, a=3", 3, 0, 0, 6, 9, 3 * 0.925},
    };
    for (const Case& c : cases) {
        Test_Survey t;
        Survey_Data* s = t.s;
        s->array_type = 11;
        t.Set_Line_Datum(0, c.nelec, c.c1, c.c2, c.p1, c.p2);
        s->num_data = 1;
        // With a single datum the shallowest and deepest depths are the same, so largest must be
        // 1.1 times the returned value.
        double largest = 0;
        const double depth = Data_Depth_Range(s, &largest);
        EXPECT_NEAR(depth, c.depth, 0.001 * std::fmax(1.0, c.depth)) << c.name;
        EXPECT_NEAR(largest, 1.1 * depth, 1e-9);
    }
}

TEST(ElectrodeSeparations, DepthRangeLimitsAndSimpleCases)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->array_type = 11;
    t.Set_Line_Datum(0, 2, 0, 0, 10, 0);        // pole-pole: 0.8 r
    t.Set_Line_Datum(1, 3, 0, 0, 10, 10.05);    // P1 and P2 within 0.1: 0.35 r
    t.Set_Line_Datum(2, 4, 0, 3, 1, 2);         // Wenner: median 0.519 cut to 0.2 x 2
    t.Set_Line_Datum(3, 2, 0, 0, 25, 0);        // the deepest: 20
    s->num_data = 4;
    double largest = 0;
    EXPECT_NEAR(Data_Depth_Range(s, &largest), 0.4, 1e-6);
    EXPECT_NEAR(largest, 22.0, 1e-9);
    // Leaves the first two data: the smallest depth is 0.35 x 10 = 3.5 and the largest 1.1 x 0.8 x
    // 10 = 8.8.
    s->num_data = 2;
    EXPECT_NEAR(Data_Depth_Range(s, &largest), 3.5, 1e-9);
    EXPECT_NEAR(largest, 8.8, 1e-9);
    s->num_data = 0;
    EXPECT_EQ(Data_Depth_Range(s, &largest), 0.0);
    EXPECT_EQ(largest, 0.0);
}

TEST(ElectrodeSeparations, MinimumGridSpacingAndLengthList)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const double x[4] = {0, 1, 2, 2.5}, y[3] = {0, 2, 2.25};
    for (int k = 0; k < 4; ++k)
        s->xgrid[k] = x[k];
    for (int k = 0; k < 3; ++k)
        s->ygrid[k] = y[k];
    s->ngridx = 4;
    s->ngridy = 3;
    // The x gaps are 1, 1 and 0.5 and the y gaps 2 and 0.25, so a y gap decides.
    Find_Minimum_Grid_Spacing(s);
    EXPECT_FLOAT_EQ(s->min_spacing, 0.25f);
    // A single y line has no gap, which leaves the smallest x gap, 0.5.
    s->ngridy = 1;
    Find_Minimum_Grid_Spacing(s);
    EXPECT_FLOAT_EQ(s->min_spacing, 0.5f);
    s->grid_type = 2;
    Find_Minimum_Grid_Spacing(s);
    EXPECT_FLOAT_EQ(s->min_spacing, 1.0f);

    float depths[3] = {1.0f, 2.5f, 7.0f};
    Normalise_Length_List(3, depths, 2.0f);
    EXPECT_FLOAT_EQ(depths[0], 0.5f);
    EXPECT_FLOAT_EQ(depths[1], 1.25f);
    EXPECT_FLOAT_EQ(depths[2], 3.5f);
}
