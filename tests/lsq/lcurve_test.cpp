// The corner of the L-curve on synthetic curves of known shape, the trial
// factors and the misfit norm.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lsq/lcurve.h"

namespace {

TEST(L_Curve, TrialFactorsSpanTwoDecadesEachSide)
{
    double lambda[L_Curve_Trials];
    L_Curve_Trial_Factors(0.2, 0.01f, 100.0f, lambda);
    EXPECT_NEAR(lambda[0], 0.002, 1e-9);
    EXPECT_NEAR(lambda[12], 0.2, 1e-7);
    EXPECT_NEAR(lambda[24], 20.0, 1e-5);
    for (int k = 1; k < L_Curve_Trials; ++k)
        EXPECT_NEAR(lambda[k] / lambda[k - 1], std::pow(10.0, 4.0 / 24.0), 1e-6);
}

// Misfit rising and roughness falling along the hyperbola phi rho = 1, both
// exponential in the trial number about trial c. With c = 12 the scaled
// curve is symmetric about its vertex, the corner, at trial 12: the pick lies
// within one trial of it. Any monotone curve gives a weighted mean of three
// neighbouring trials between lambda5 and lambda21.
TEST(L_Curve, MonotoneCurvePicksTheCorner)
{
    double lambda[L_Curve_Trials];
    L_Curve_Trial_Factors(1.0, 0.01f, 100.0f, lambda);
    const double step = std::log(lambda[1] / lambda[0]);
    for (int c : {12, 6, 18}) {
        double phi[L_Curve_Trials], rho[L_Curve_Trials];
        for (int k = 0; k < L_Curve_Trials; ++k) {
            phi[k] = std::exp(0.6 * (k - c));
            rho[k] = 1.0 / phi[k];
        }
        const double pick = L_Curve_Corner(lambda, phi, rho, 1.0);
        if (c == 12)
            EXPECT_LE(std::fabs(std::log(pick / lambda[12])), step * 1.001);
        EXPECT_GE(pick, lambda[4]) << c;
        EXPECT_LE(pick, lambda[20]) << c;
    }
}

// A misfit that falls somewhere as the factor grows: the trial closest to
// the origin in scaled coordinates, the first of equals.
TEST(L_Curve, NotMonotoneCurvePicksTheClosestTrial)
{
    double lambda[L_Curve_Trials], phi[L_Curve_Trials], rho[L_Curve_Trials];
    L_Curve_Trial_Factors(0.5, 0.01f, 100.0f, lambda);
    for (int k = 0; k < L_Curve_Trials; ++k) {
        phi[k] = k;
        rho[k] = 24 - k;
    }
    // The misfit falls from trial 6 to trial 7, which lies nearest the origin.
    phi[7] = 1.0;
    rho[7] = 1.0;
    EXPECT_DOUBLE_EQ(L_Curve_Corner(lambda, phi, rho, 0.5), lambda[7]);
}

// Equal misfits for every trial: no scale, no closest trial, the curve counts
// as monotone and the pick is (lambda5 + 2 lambda6 + lambda7) / 4. Equal
// misfits with a roughness that rises somewhere: not monotone and no closest
// trial, so the current factor stays.
TEST(L_Curve, FlatCurves)
{
    double lambda[L_Curve_Trials], phi[L_Curve_Trials], rho[L_Curve_Trials];
    L_Curve_Trial_Factors(0.3, 0.01f, 100.0f, lambda);
    for (int k = 0; k < L_Curve_Trials; ++k) {
        phi[k] = 0.07;
        rho[k] = 24 - k;
    }
    EXPECT_DOUBLE_EQ(L_Curve_Corner(lambda, phi, rho, 0.3), (lambda[4] + 2 * lambda[5] + lambda[6]) / 4);
    rho[10] = 30;
    EXPECT_DOUBLE_EQ(L_Curve_Corner(lambda, phi, rho, 0.3), 0.3);
}

TEST(L_Curve, MisfitNormsByHand)
{
    const float measured[3] = {100.0f, 50.0f, 20.0f};
    const double predicted[3] = {100.0, 100.0, 10.0};
    const double l = std::log(2.0);
    EXPECT_NEAR(Data_Misfit_Norm(measured, predicted, 3, 0, 0), std::sqrt(2 * l * l / 3), 1e-12);
    EXPECT_NEAR(Data_Misfit_Norm(measured, predicted, 3, 0, 1), 2 * l / 3, 1e-12);
    // Relative residuals (d - q) / d: 0, -1, 0.5.
    EXPECT_NEAR(Data_Misfit_Norm(measured, predicted, 3, 1, 0), std::sqrt(1.25 / 3), 1e-12);
}

// The time roughness of three series of two cells: the changes between
// successive series, L2 and L1; one series has none.
TEST(L_Curve, TimeRoughnessByHand)
{
    const double m[6] = {1.0, 2.0, 1.5, 2.0, 0.5, 4.0};  // series 1, 2, 3
    // Changes: (0.5, 0), (1.0, 2.0) over (3 - 1) x 2 = 4 terms.
    EXPECT_NEAR(Time_Roughness_Norm(m, 3, 2, 0), std::sqrt((0.25 + 1.0 + 4.0) / 4), 1e-12);
    EXPECT_NEAR(Time_Roughness_Norm(m, 3, 2, 1), (0.5 + 1.0 + 2.0) / 4, 1e-12);
    EXPECT_EQ(Time_Roughness_Norm(m, 1, 6, 0), 0.0);
    const double same[4] = {3.0, 1.0, 3.0, 1.0};
    EXPECT_EQ(Time_Roughness_Norm(same, 2, 2, 0), 0.0);
}

}  // namespace
