#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dataset/error_estimates.h"
#include "dataset/geometric_factors.h"
#include "survey_fixture.h"

namespace {

const double PI = 3.14159265358979323846;

struct Textbook_Array {
    const char* name;
    int nelec;
    double c1, c2, p1, p2;  // positions on a line
    double k;               // textbook geometric factor
};

// Standard formulas with unit a (or the a given): Wenner 2 pi a, pole-dipole
// 2 pi n (n + 1) a, pole-pole 2 pi a, dipole-dipole pi n (n + 1) (n + 2) a,
// Wenner-Schlumberger pi n (n + 1) a.
const std::vector<Textbook_Array> textbook = {
    {"Wenner a=1", 4, 0, 3, 1, 2, 2 * PI},
    {"Wenner a=2.5", 4, 0, 7.5, 2.5, 5, 2 * PI * 2.5},
    {"pole-dipole n=1", 3, 0, 0, 1, 2, 2 * PI * 1 * 2},
    {"pole-dipole n=3 a=2", 3, 0, 0, 6, 8, 2 * PI * 3 * 4 * 2},
    {"pole-pole a=1", 2, 0, 0, 1, 0, 2 * PI},
    {"pole-pole a=7", 2, 0, 0, 7, 0, 2 * PI * 7},
    {"dipole-dipole n=1", 4, 1, 0, 2, 3, PI * 1 * 2 * 3},
    {"dipole-dipole n=4", 4, 1, 0, 5, 6, PI * 4 * 5 * 6},
    {"Wenner-Schlumberger n=2", 4, 0, 5, 2, 3, PI * 2 * 3},
};

}  // namespace

TEST(GeometricFactors, SurfaceArraysMatchTextbookFormulas)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->array_type = 11;  // general array: the case follows the electrode count
    const int n = (int)textbook.size();
    for (int i = 0; i < n; ++i)
        t.Set_Line_Datum(i, textbook[i].nelec, textbook[i].c1, textbook[i].c2, textbook[i].p1,
                         textbook[i].p2);
    s->num_data = s->num_data_total = n;

    std::vector<float> single(n);
    Calculate_Geometric_Factors(s, single.data());
    Geometric_Factors_Buried(s);  // all depths 0: the image terms double the surface sum
    std::vector<float> buried(s->geofac, s->geofac + n);
    Geometric_Factors_And_Position_Errors(s);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(textbook[i].name);
        const double inv_k = 1.0 / textbook[i].k;
        EXPECT_NEAR(single[i], inv_k, 1e-6 * inv_k + 1e-8);
        EXPECT_NEAR(buried[i], inv_k, 1e-7 * inv_k);
        EXPECT_NEAR(s->geofac[i], inv_k, 1e-7 * inv_k);
    }
}

TEST(GeometricFactors, ReversedPoleDipoleIsPositiveOnlyInTheAbsoluteVariant)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->array_type = 6;
    t.Set_Line_Datum(0, 3, 0, 0, 2, 1);  // P2 nearer to C1 than P1
    s->num_data = s->num_data_total = 1;
    float single = 0;
    Calculate_Geometric_Factors(s, &single);
    Geometric_Factors_And_Position_Errors(s);
    EXPECT_NEAR(single, 1.0 / (4 * PI), 1e-7);
    EXPECT_NEAR(s->geofac[0], -1.0 / (4 * PI), 1e-7);
}

TEST(GeometricFactors, BuriedElectrodesFollowTheImageFormula)
{
    // Independent image-method sums: each pair adds 1/r + 1/r', r' the distance
    // from the first electrode to the mirror image of the second above the surface.
    struct Case {
        int nelec;
        double e[4][3];  // C1, C2, P1, P2: x, y, depth
    };
    const std::vector<Case> cases = {
        {2, {{0, 0, 1}, {0, 0, 0}, {2, 0, 1}, {0, 0, 0}}},
        {3, {{0.5, 1, 2}, {0, 0, 0}, {1, 0, 0.5}, {3, 1, 4}}},
        {4, {{0, 0, 1}, {3, 0.5, 1.5}, {1, 0, 2}, {2, 0.2, 0.25}}},
    };
    for (const Case& c : cases) {
        Test_Survey t;
        Survey_Data* s = t.s;
        s->sub_point_elecs = 1;
        s->array_type = 11;
        t.Set_Datum(0, c.nelec, c.e[0], c.e[1], c.e[2], c.e[3]);
        s->num_data = s->num_data_total = 1;
        auto term = [&](int a, int b) {
            const double dx = c.e[a][0] - c.e[b][0], dy = c.e[a][1] - c.e[b][1];
            const double r = std::sqrt(dx * dx + dy * dy + std::pow(c.e[a][2] - c.e[b][2], 2));
            const double ri = std::sqrt(dx * dx + dy * dy + std::pow(c.e[a][2] + c.e[b][2], 2));
            return 1 / r + 1 / ri;
        };
        double sum = term(0, 2);
        if (c.nelec >= 3)
            sum -= term(0, 3);
        if (c.nelec == 4)
            sum += -term(1, 2) + term(1, 3);
        const double inv_k = sum / (4 * PI);
        SCOPED_TRACE(c.nelec);
        float single = 0;
        Calculate_Geometric_Factors(s, &single);
        EXPECT_NEAR(single, inv_k, 1e-6 * std::fabs(inv_k));
        Geometric_Factors_Buried(s);
        EXPECT_NEAR(s->geofac[0], inv_k, 1e-7 * std::fabs(inv_k));
        Geometric_Factors_And_Position_Errors(s);
        EXPECT_NEAR(s->geofac[0], inv_k, 1e-7 * std::fabs(inv_k));
    }
}

TEST(GeometricFactors, DeepBuriedArrayTendsToTheFullSpaceFactor)
{
    // Far below the surface the images vanish: k -> 4 pi a for a Wenner array.
    Test_Survey t;
    Survey_Data* s = t.s;
    s->sub_point_elecs = 1;
    const double depth = 1e5;
    const double c1[3] = {0, 0, depth}, c2[3] = {3, 0, depth}, p1[3] = {1, 0, depth},
                 p2[3] = {2, 0, depth};
    t.Set_Datum(0, 4, c1, c2, p1, p2);
    s->num_data = s->num_data_total = 1;
    Geometric_Factors_Buried(s);
    EXPECT_NEAR(1.0 / s->geofac[0], 4 * PI, 1e-3);
}

TEST(GeometricFactors, LinearDistanceIncludesElevationsOnlyWhereHonoured)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->geofac_type = 1;
    s->elec_pos[0].z = 0;
    s->elec_pos[1].z = 4;
    t.Set_Line_Datum(0, 2, 0, 0, 3, 0);
    s->c1_index[0] = 0;
    s->p1_index[0] = 1;
    s->num_data = s->num_data_total = 1;
    float single = 0;
    Calculate_Geometric_Factors(s, &single);
    EXPECT_NEAR(single, 1.0 / (2 * PI * 3), 1e-7);  // horizontal: 3
    Geometric_Factors_And_Position_Errors(s);
    EXPECT_NEAR(s->geofac[0], 1.0 / (2 * PI * 5), 1e-8);  // linear: 3-4-5
}

TEST(GeometricFactors, AnalyticPositionErrorMatchesNumericGradient)
{
    struct Layout {
        int nelec;
        double e[4][2];  // C1, C2, P1, P2
    };
    const std::vector<Layout> layouts = {
        {4, {{0, 0}, {3, 0}, {1, 0}, {2, 0}}},
        {4, {{0, 0}, {4.5, 1.2}, {1.3, 0.7}, {2.2, -0.4}}},
        {3, {{0, 0}, {0, 0}, {1, 0.5}, {2.5, -1}}},
        {3, {{10, 3}, {0, 0}, {14, 3}, {14, 8}}},
        {4, {{0, 0}, {1, 5}, {3, 1}, {4, 6}}},  // a non-collinear equatorial-like layout
    };
    Test_Survey t;
    Survey_Data* s = t.s;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const Layout& l = layouts[i];
        const double c1[3] = {l.e[0][0], l.e[0][1], 0}, c2[3] = {l.e[1][0], l.e[1][1], 0},
                     p1[3] = {l.e[2][0], l.e[2][1], 0}, p2[3] = {l.e[3][0], l.e[3][1], 0};
        t.Set_Datum((int)i, l.nelec, c1, c2, p1, p2);
    }
    s->num_data = (int)layouts.size();
    for (int i = 0; i < s->num_data; ++i) {
        SCOPED_TRACE(i);
        double k = 0;
        const double numeric = Numeric_Geometric_Factor_Error(s, i, &k);
        const float analytic = Geometric_Factor_Position_Error(s, i, 0);
        EXPECT_NEAR(analytic, std::fabs(numeric), 2e-3 * std::fabs(numeric));
    }
}

TEST(GeometricFactors, PositionErrorSpecialCasesAndScaling)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    // P1 and P2 at the same distance from C1: the sum vanishes.
    const double c1[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
    t.Set_Datum(0, 3, c1, nullptr, p1, p2);
    // Pole-pole: 1 / (2 pi r).
    t.Set_Line_Datum(1, 2, 0, 0, 4, 0);
    // Wenner of spacing 2 (file units) for the scaling.
    t.Set_Line_Datum(2, 4, 0, 6, 2, 4);
    s->num_data = 3;
    EXPECT_EQ(Geometric_Factor_Position_Error(s, 0, 0), 1000000.0f);
    EXPECT_NEAR(Geometric_Factor_Position_Error(s, 1, 0), 1.0 / (2 * PI * 4), 1e-7);
    // Mode 1 divides positions by min separation x spacing; the relative error
    // scales as 1 / length.
    s->min_elec_separation = 1.0;
    s->spxx = 2.0;
    const float unscaled = Geometric_Factor_Position_Error(s, 2, 0);
    EXPECT_NEAR(Geometric_Factor_Position_Error(s, 2, 1), 2.0f * unscaled, 1e-5 * unscaled);

    Geometric_Factors_And_Position_Errors(s);
    EXPECT_FLOAT_EQ(s->geofac_rel_error_max, 1000000.0f);
    EXPECT_FLOAT_EQ(s->geofac_rel_error_min,
                    std::fmin(s->geofac_rel_error[1], s->geofac_rel_error[2]));
}
