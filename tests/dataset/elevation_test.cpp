/*
 * Checks elevations interpolated at a point (x, y) from scattered electrodes or from a topography
 * list with the grid topography behind it. The tests load points into the survey record and
 * rebuild the expected weighted mean independently through Dist. For the electrode routine, the
 * first number after the record chooses between elevation (0) and distance to the nearest point
 * (1), and the second between the nearest four points (0) and all points (1).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dataset/elevation.h"
#include "survey_fixture.h"

namespace {

// Overwrites the first n points and sets the count; the index order matters, because it settles
// ties in distance.
void Set_Points(Survey_Data* s, int n, const double p[][3])
{
    for (int e = 0; e < n; ++e) {
        s->point_elec[e].x = p[e][0];
        s->point_elec[e].y = p[e][1];
        s->point_elec[e].z = p[e][2];
    }
    s->num_point_elecs = n;
}

double Dist(double x, double y, const double p[3])
{
    // The squared distance is rounded to float before the root, so the expected weights carry
    // single precision; comparisons against them need a tolerance.
    return std::sqrt((float)((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1])));
}

// The corners of a 2 x 2 square, a far point, and a repeat of the first corner with another
// elevation. Tests load a prefix of this table, so its order must stay.
const double square[6][3] = {{0, 0, 10}, {2, 0, 20}, {0, 2, 30}, {2, 2, 40}, {5, 5, 100}, {0, 0, 50}};

}  // namespace

TEST(Elevation, NearestFourWeightedMean)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Set_Points(s, 5, square);
    // Within 0.01 of a point: that point's elevation.
    EXPECT_EQ(Interpolate_Elevation_From_Electrodes(s, 0, 0, 0.005, 0.0), 10.0f);
    // Nearest in order 0, 1 (tie kept in index order), 2, 3; c shares b's weight.
    const double x = 1, y = 0.5;
    const double wa = 1 / Dist(x, y, square[0]), wb = 1 / Dist(x, y, square[1]),
                 we = 1 / Dist(x, y, square[3]);
    // Gives about 23.43. Weighting point 2 by its own distance would give about 22.66, so the
    // check tells the two rules apart.
    const double expected = (10 * wa + 20 * wb + 30 * wb + 40 * we) / (wa + 2 * wb + we);
    EXPECT_NEAR(Interpolate_Elevation_From_Electrodes(s, 0, 0, x, y), expected, 1e-4);
    EXPECT_NEAR(Interpolate_Elevation_From_Electrodes(s, 1, 0, x, y), std::sqrt(1.25), 1e-6);
}

TEST(Elevation, RepeatedPositionCountsOnce)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Set_Points(s, 6, square);  // point 5 repeats point 0 with another elevation
    const double x = -0.5, y = 0;
    // a = 0; its twin 5 is passed over for b = 2; then c = 1, e = 3.
    const double wa = 1 / Dist(x, y, square[0]), wb = 1 / Dist(x, y, square[2]),
                 we = 1 / Dist(x, y, square[3]);
    // Distances are 0.5, 2.06, 2.5 and 3.20, giving about 17.29. Counting the twin as well would
    // pull the mean towards its elevation of 50.
    const double expected = (10 * wa + 30 * wb + 20 * wb + 40 * we) / (wa + 2 * wb + we);
    EXPECT_NEAR(Interpolate_Elevation_From_Electrodes(s, 0, 0, x, y), expected, 1e-4);
}

TEST(Elevation, FewerThanFourPointsUseThePointsThereAre)
{
    const double x = 1, y = 0.5;
    const double wa = 1 / Dist(x, y, square[0]), wb = 1 / Dist(x, y, square[1]);
    struct Case {
        int n;
        double expected;
    };
    const Case cases[] = {
        {1, 10.0},
        {2, (10 * wa + 20 * wb) / (wa + wb)},
        {3, (10 * wa + 20 * wb + 30 * wb) / (wa + 2 * wb)},
    };
    for (const Case& c : cases) {
        Test_Survey t;
        Survey_Data* s = t.s;
        Set_Points(s, c.n, square);
        EXPECT_NEAR(Interpolate_Elevation_From_Electrodes(s, 0, 0, x, y), c.expected, 1e-4) << c.n;
    }
    // Two points at one position are one distinct point.
    Test_Survey t;
    const double twins[2][3] = {{0, 0, 10}, {0, 0, 50}};
    Set_Points(t.s, 2, twins);
    // The lower index wins, so the elevation is exactly 10 however far away the query lies.
    EXPECT_EQ(Interpolate_Elevation_From_Electrodes(t.s, 0, 0, 3, 3), 10.0f);
}

TEST(Elevation, AllPointsInverseFourthPowerStaysWithinTheElevations)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Set_Points(s, 5, square);
    EXPECT_EQ(Interpolate_Elevation_From_Electrodes(s, 0, 1, 2, 2), 40.0f);
    std::mt19937 rng(3);
    // The range reaches beyond the points on both sides, so positions outside them are tried too.
    // Positive weights keep even those results between 10 and 100.
    std::uniform_real_distribution<double> u(-3, 8);
    for (int k = 0; k < 50; ++k) {
        const double x = u(rng), y = u(rng);
        double sw = 0, szw = 0;
        for (int i = 0; i < 5; ++i) {
            const double w = std::pow(Dist(x, y, square[i]), 4);
            sw += 1 / w;
            szw += square[i][2] / w;
        }
        const float z = Interpolate_Elevation_From_Electrodes(s, 0, 1, x, y);
        EXPECT_GE(z, 10.0f);
        EXPECT_LE(z, 100.0f);
        EXPECT_NEAR(z, szw / sw, 1e-3 * std::fabs(szw / sw));
    }
}

TEST(Elevation, TopographyListLinesAndEmptyList)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    // Empty list: distance 0, elevation 0 (no grid topography).
    EXPECT_EQ(Min_Distance_To_Topography_Points(s, 3, 4), 0.0);
    EXPECT_EQ(Interpolate_Elevation_From_Topography(s, 0, 3, 4), 0.0f);
    EXPECT_EQ(Interpolate_Elevation_From_Topography(s, 1, 3, 4), 0.0f);
    EXPECT_EQ(Interpolate_Elevation_From_Electrodes(s, 0, 0, 3, 4), 0.0f);
    EXPECT_EQ(Interpolate_Elevation_From_Electrodes(s, 1, 0, 3, 4), 0.0f);

    // ... or the grid topography when the record holds one.
    s->topo_type = 1;
    s->grid_type = 0;
    s->ngridx = 2;
    s->ngridy = 2;
    s->xgrid[0] = 0, s->xgrid[1] = 1;
    s->ygrid[0] = 0, s->ygrid[1] = 1;
    const float grid[4] = {0, 1, 2, 3};
    for (int k = 0; k < 4; ++k)
        s->topo_grid[k] = grid[k];
    EXPECT_NEAR(Interpolate_Elevation_From_Topography(s, 0, 0.5, 0.5), 1.5, 1e-6);
    // Outside the grid the nearest edge applies: (5, -5) becomes the corner (1, 0). Its value is
    // topo_grid[1], so x runs fastest in the array.
    EXPECT_NEAR(Interpolate_Elevation_From_Topography(s, 0, 5, -5), 1.0, 1e-6);

    // Halfway between two points on a line of constant y: their mean.
    const double list[3][3] = {{0, 0, 1}, {4, 0, 3}, {2, 3, 50}};
    for (int i = 0; i < 3; ++i) {
        s->topo_x[i] = list[i][0];
        s->topo_y[i] = list[i][1];
        s->topo_z[i] = list[i][2];
    }
    // From here the list takes precedence over the grid topography still stored in the record.
    s->num_topo_points = 3;
    // The third point, with elevation 50, must not enter: (1 + 3) / 2 = 2.
    EXPECT_NEAR(Interpolate_Elevation_From_Topography(s, 0, 2, 0), 2.0, 1e-6);
    // The nearest is (2, 3), 2 away; the other two lie at about 2.24.
    EXPECT_NEAR(Min_Distance_To_Topography_Points(s, 2, 1), 2.0, 1e-12);
}
