// The corner of the L-curve on synthetic curves of known shape, the trial
// factors and the misfit norm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "lsq/lcurve.h"
#include "shell/inversion_model.h"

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

// The monotone curve of the corner test with the two smallest trials'
// misfits swapped by a thousandth of the curve's span (what a trial solve
// ended at its convergence limit leaves): still monotone, the same corner.
// Swapped by a twentieth, the curve turns and the closest trial is taken.
TEST(L_Curve, SwapWithinTheSolveToleranceIsNoTurn)
{
    double lambda[L_Curve_Trials], phi[L_Curve_Trials], rho[L_Curve_Trials];
    L_Curve_Trial_Factors(1.0, 0.01f, 100.0f, lambda);
    for (int k = 0; k < L_Curve_Trials; ++k) {
        phi[k] = std::exp(0.3 * (k - 12));
        rho[k] = 1.0 / phi[k];
    }
    const double corner = L_Curve_Corner(lambda, phi, rho, 1.0);
    const double span = phi[L_Curve_Trials - 1] - phi[0];
    double swapped[L_Curve_Trials];
    std::copy(phi, phi + L_Curve_Trials, swapped);
    swapped[0] = phi[1] + 0.001 * span;
    EXPECT_DOUBLE_EQ(L_Curve_Corner(lambda, swapped, rho, 1.0), corner);
    swapped[0] = phi[1] + 0.05 * span;
    double closest = 0, best = 1e300;
    double mu[L_Curve_Trials], nu[L_Curve_Trials];
    const double lo = *std::min_element(swapped, swapped + L_Curve_Trials);
    const double hi = *std::max_element(swapped, swapped + L_Curve_Trials);
    for (int k = 0; k < L_Curve_Trials; ++k) {
        mu[k] = (swapped[k] - lo) / (hi - lo);
        nu[k] = (rho[k] - rho[L_Curve_Trials - 1]) / (rho[0] - rho[L_Curve_Trials - 1]);
        if (mu[k] + nu[k] < best) {
            best = mu[k] + nu[k];
            closest = lambda[k];
        }
    }
    EXPECT_DOUBLE_EQ(L_Curve_Corner(lambda, swapped, rho, 1.0), closest);
    EXPECT_NE(closest, corner);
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

// IP residuals on a diagonal problem solved exactly: J = I, F = I, m0 = 0,
// so that a trial with damping delta steps dm = r / (1 + delta + 0.001) and
// leaves the residuals r (delta + 0.001) / (1 + delta + 0.001). A time part
// of the filter (time step 1 at damping delta = 1, reduce_time 0) adds its
// weight lambda to the diagonal the same way.
TEST(L_Curve, ResidualMisfitsOfADiagonalProblem)
{
    constexpr int n = 6;
    auto model = std::make_unique<Inversion_Model>();
    std::vector<int32_t> rs(n + 1), cols(n + 1, 0);
    std::vector<float> ones(n + 1, 1.0f), J(n * n, 0.0f), r(n), weights(n, 1.0f);
    std::vector<double> m0(n, 0.0);
    double r2 = 0;
    for (int i = 0; i < n; ++i) {
        rs[i] = i + 1;
        cols[i] = i + 1;
        J[i * n + i] = 1.0f;
        r[i] = 0.01f * (i + 1) * (i % 2 ? -1.0f : 1.0f);
        r2 += static_cast<double>(r[i]) * r[i];
    }
    rs[n] = n + 1;
    model->filter_row_starts = rs.data();
    model->filter_columns = cols.data();
    model->nparams = n;
    model->nmodel_blocks = n;
    const double rms = std::sqrt(r2 / n);
    for (int time_step : {0, 1}) {
        SCOPED_TRACE(time_step);
        L_Curve_Problem p;
        p.jacobian = J.data();
        p.rows = n;
        p.n = n;
        p.residuals = r.data();
        p.weights = weights.data();
        p.log_model = m0.data();
        p.filter_values = ones.data();
        p.base = 0.5;
        if (time_step == 1) {
            // Two series of three cells; the "time part" is the identity too.
            p.series = 2;
            p.time_values = ones.data();
            p.time_step = 1;
            p.damping = 1.0;
            p.reduce_time = 0;
        }
        double factor = 0, phi[L_Curve_Trials], rho[L_Curve_Trials], lambda[L_Curve_Trials];
        ASSERT_EQ(Calculate_L_Curve(model.get(), &p, &factor, phi, rho), 0);
        L_Curve_Trial_Factors(p.base, 0.01f, 100.0f, lambda);
        for (int k = 0; k < L_Curve_Trials; ++k) {
            const double a = (time_step == 1 ? 1.0 + lambda[k] : lambda[k]) + 0.001;
            EXPECT_NEAR(phi[k], rms * a / (1.0 + a), 1e-4 * rms) << k;
        }
    }
    model->filter_row_starts = nullptr;
    model->filter_columns = nullptr;
}

// Electrode shifts after the cells, on a diagonal problem solved exactly:
// J = I, F = I, the residuals r, four cells of one value (m0 - mean = 0)
// and three shift parameters s. A trial with damping delta steps
// dm = (r - delta (1 + 0.001) c) / (1 + delta + 0.001), c being a cell's
// distance from the mean of the cells (0 here) or a shift itself (the
// shifts are taken about 0, never about the mean of the log cells), and
// leaves the residuals r - dm; the roughness (no direction operators) is
// the smallness 0.001 (m1 - centre) over all seven values.
TEST(L_Curve, ShiftColumnsAreTakenAboutZero)
{
    constexpr int n = 7, shifts = 3;
    auto model = std::make_unique<Inversion_Model>();
    std::vector<int32_t> rs(n + 1), cols(n + 1, 0);
    std::vector<float> ones(n + 1, 1.0f), J(n * n, 0.0f), r(n), weights(n, 1.0f);
    std::vector<double> m0 = {4.6, 4.6, 4.6, 4.6, 0.2, -0.1, 0.05};
    for (int i = 0; i < n; ++i) {
        rs[i] = i + 1;
        cols[i] = i + 1;
        J[i * n + i] = 1.0f;
        r[i] = 0.01f * (i + 1) * (i % 2 ? -1.0f : 1.0f);
    }
    rs[n] = n + 1;
    model->filter_row_starts = rs.data();
    model->filter_columns = cols.data();
    model->nparams = n;
    model->nmodel_blocks = n - shifts;
    L_Curve_Problem p;
    p.jacobian = J.data();
    p.rows = n;
    p.n = n;
    p.residuals = r.data();
    p.weights = weights.data();
    p.log_model = m0.data();
    p.filter_values = ones.data();
    p.base = 0.5;
    p.shifts = shifts;
    double factor = 0, phi[L_Curve_Trials], rho[L_Curve_Trials], lambda[L_Curve_Trials];
    ASSERT_EQ(Calculate_L_Curve(model.get(), &p, &factor, phi, rho), 0);
    L_Curve_Trial_Factors(p.base, 0.01f, 100.0f, lambda);
    for (int k = 0; k < L_Curve_Trials; ++k) {
        double misfit = 0, rough = 0;
        for (int i = 0; i < n; ++i) {
            const double c = i < n - shifts ? 0.0 : m0[i];
            const double dm = (r[i] - lambda[k] * 1.001 * c) / (1.0 + lambda[k] + 0.001);
            misfit += (r[i] - dm) * (r[i] - dm);
            rough += 0.001 * (c + dm) * 0.001 * (c + dm);
        }
        EXPECT_NEAR(phi[k], std::sqrt(misfit / n), 1e-4 * std::sqrt(misfit / n)) << k;
        EXPECT_NEAR(rho[k], std::sqrt(rough / n), 1e-3 * std::sqrt(rough / n)) << k;
    }
    model->filter_row_starts = nullptr;
    model->filter_columns = nullptr;
}

// A model on the roughness filter f and the x-direction first differences d
// (1-based compressed rows, n rows, their ends closed here).
std::unique_ptr<Inversion_Model> Filtered_Model(int n, std::vector<int32_t>* f_rs, std::vector<int32_t>* f_cols,
                                               std::vector<int32_t>* d_rs, std::vector<int32_t>* d_cols,
                                               std::vector<float>* d_vals)
{
    (*d_rs)[n] = static_cast<int32_t>(d_cols->size()) + 1;
    (*f_rs)[n] = static_cast<int32_t>(f_cols->size()) + 1;
    auto model = std::make_unique<Inversion_Model>();
    model->filter_row_starts = f_rs->data();
    model->filter_columns = f_cols->data();
    model->direction_filter_row_starts_x = d_rs->data();
    model->direction_filter_columns_x = d_cols->data();
    model->direction_filter_values_x = d_vals->data();
    model->direction_filter_row_capacity = n + 1;
    return model;
}

// A smooth profile of 40 cells seen through a blurring kernel, data with
// noise of a known RMS (2 % in the logarithm). The exact fit needs the
// noise too, a heavily damped model misses the profile; the corner of the
// curve lies between, where the predicted misfit is that of the noise (the
// true model's misfit is the noise exactly; a model of fewer degrees of
// freedom than data fits somewhat below it). The predicted misfit at the
// chosen factor (interpolated between the trials in the logarithm of the
// factor) lies within 0.5 .. 1.5 times the noise (0.62 .. 0.82 over ten
// noise sequences); for comparison the smallest trial overfits far below it
// and the largest misses far above it.
TEST(L_Curve, CornerOfDataWithKnownNoiseFitsToTheNoise)
{
    constexpr int n = 40;
    constexpr double sigma = 0.02;
    std::vector<float> J(n * n);
    for (int i = 0; i < n; ++i) {
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += std::exp(-0.5 * (i - j) * (i - j) / 0.5);
        for (int j = 0; j < n; ++j)
            J[i * n + j] = static_cast<float>(std::exp(-0.5 * (i - j) * (i - j) / 0.5) / sum);
    }
    // Noise from a fixed sequence, scaled to RMS sigma exactly and mean 0.
    std::vector<double> e(n);
    uint32_t state = 12345;
    double mean = 0;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        e[i] = static_cast<double>(state) / 4294967296.0 - 0.5;
        mean += e[i] / n;
    }
    double ss = 0;
    for (int i = 0; i < n; ++i) {
        e[i] -= mean;
        ss += e[i] * e[i];
    }
    for (int i = 0; i < n; ++i)
        e[i] *= sigma / std::sqrt(ss / n);
    std::vector<float> measured(n), calculated(n, 100.0f), weights(n, 1.0f);
    for (int i = 0; i < n; ++i) {
        double d = 0;
        for (int j = 0; j < n; ++j)
            d += J[i * n + j] * 0.7 * std::exp(-0.5 * (j - 20.0) * (j - 20.0) / 36.0);
        measured[i] = static_cast<float>(100.0 * std::exp(d + e[i]));
    }
    // Roughness: first differences D (row i: cell i+1 minus cell i), the
    // filter D'D from its upper triangle, both 1-based.
    std::vector<int32_t> d_rs(n + 1), d_cols, f_rs(n + 1), f_cols;
    std::vector<float> d_vals, f_vals;
    for (int i = 0; i < n; ++i) {
        d_rs[i] = static_cast<int32_t>(d_cols.size()) + 1;
        if (i + 1 < n) {
            d_cols.insert(d_cols.end(), {i + 1, i + 2});
            d_vals.insert(d_vals.end(), {-1.0f, 1.0f});
        }
        f_rs[i] = static_cast<int32_t>(f_cols.size()) + 1;
        f_cols.push_back(i + 1);
        f_vals.push_back(i == 0 || i == n - 1 ? 1.0f : 2.0f);
        if (i + 1 < n) {
            f_cols.push_back(i + 2);
            f_vals.push_back(-1.0f);
        }
    }
    auto model = Filtered_Model(n, &f_rs, &f_cols, &d_rs, &d_cols, &d_vals);
    model->nparams = n;
    model->nmodel_blocks = n;
    model->ncg_convlim = 0.005f;
    std::vector<double> m0(n, std::log(100.0));
    L_Curve_Problem p;
    p.jacobian = J.data();
    p.rows = n;
    p.n = n;
    p.measured = measured.data();
    p.calculated = calculated.data();
    p.weights = weights.data();
    p.log_model = m0.data();
    p.filter_values = f_vals.data();
    p.base = 0.1;
    double factor = 0, phi[L_Curve_Trials], rho[L_Curve_Trials], lambda[L_Curve_Trials];
    ASSERT_EQ(Calculate_L_Curve(model.get(), &p, &factor, phi, rho), 0);
    L_Curve_Trial_Factors(p.base, 0.01f, 100.0f, lambda);
    ASSERT_GE(factor, lambda[0]);
    ASSERT_LE(factor, lambda[L_Curve_Trials - 1]);
    int k = 0;
    while (k + 2 < L_Curve_Trials && lambda[k + 1] < factor)
        ++k;
    const double t = std::log(factor / lambda[k]) / std::log(lambda[k + 1] / lambda[k]);
    const double at = phi[k] + t * (phi[k + 1] - phi[k]);
    EXPECT_GT(at, 0.5 * sigma);
    EXPECT_LT(at, sigma * 1.5);
    EXPECT_LT(phi[0], 0.5 * sigma);
    EXPECT_GT(phi[L_Curve_Trials - 1], 2.0 * sigma);
    model->filter_row_starts = nullptr;
    model->filter_columns = nullptr;
    model->direction_filter_row_starts_x = nullptr;
    model->direction_filter_columns_x = nullptr;
    model->direction_filter_values_x = nullptr;
}

// Two series of 30 cells, each series' 45 data seeing only its own cells
// (the block layout of a time-lapse Jacobian), residuals of a known model
// plus a fixed noise sequence, first-difference roughness in each series.
// The trial solves run together and one after the other; each trial's
// predicted misfit is checked against the exact solution of its damped
// system by Gaussian elimination in double precision, and the two ways pick
// the same factor.
TEST(L_Curve, TrialsSolvedTogetherMatchDirectSolves)
{
    constexpr int S = 2, cells = 30, per = 45, n = S * cells, T = S * per;
    std::vector<float> J(static_cast<size_t>(T) * n, 0.0f), r(T), weights(T, 1.0f);
    uint32_t state = 777;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0 - 0.5;
    };
    for (int s = 0; s < S; ++s)
        for (int i = 0; i < per; ++i) {
            const double centre = (i + 0.5) * cells / per;
            for (int j = 0; j < cells; ++j)
                J[static_cast<size_t>(s * per + i) * n + s * cells + j] =
                    static_cast<float>(std::exp(-0.5 * (j - centre) * (j - centre) / 4.0) / 5.0);
        }
    std::vector<double> truth(n);
    for (int j = 0; j < n; ++j)
        truth[j] = 0.4 * std::sin(0.3 * (j % cells)) * (j < cells ? 1.0 : 1.5);
    for (int i = 0; i < T; ++i) {
        double d = 0;
        for (int j = 0; j < n; ++j)
            d += J[static_cast<size_t>(i) * n + j] * truth[j];
        r[i] = static_cast<float>(d + 0.01 * next());
    }
    std::vector<int32_t> d_rs(n + 1), d_cols, f_rs(n + 1), f_cols;
    std::vector<float> d_vals, f_vals;
    for (int i = 0; i < n; ++i) {
        const bool last = i % cells == cells - 1, first = i % cells == 0;
        d_rs[i] = static_cast<int32_t>(d_cols.size()) + 1;
        if (!last) {
            d_cols.insert(d_cols.end(), {i + 1, i + 2});
            d_vals.insert(d_vals.end(), {-1.0f, 1.0f});
        }
        f_rs[i] = static_cast<int32_t>(f_cols.size()) + 1;
        f_cols.push_back(i + 1);
        f_vals.push_back(first || last ? 1.0f : 2.0f);
        if (!last) {
            f_cols.push_back(i + 2);
            f_vals.push_back(-1.0f);
        }
    }
    auto model = Filtered_Model(n, &f_rs, &f_cols, &d_rs, &d_cols, &d_vals);
    model->nparams = cells;
    model->nmodel_blocks = cells;
    model->ncg_convlim = 0.005f;
    std::vector<double> m0(n);
    for (int j = 0; j < n; ++j)
        m0[j] = 0.05 * (j % 7);
    L_Curve_Problem p;
    p.jacobian = J.data();
    p.rows = T;
    p.n = n;
    p.residuals = r.data();
    p.weights = weights.data();
    p.log_model = m0.data();
    p.filter_values = f_vals.data();
    p.series = S;
    p.base = 0.1;
    double lambda[L_Curve_Trials];
    L_Curve_Trial_Factors(p.base, 0.01f, 100.0f, lambda);

    // The exact predicted misfit of each trial d: x solves
    // (J'J + d F + 0.001 I) x = J'r - d (F + 0.001 I)(m0 - mean(m0)).
    double mean = 0;
    for (int j = 0; j < n; ++j)
        mean += m0[j] / n;
    std::vector<double> F(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int e = f_rs[i] - 1; e < f_rs[i + 1] - 1; ++e) {
            const int j = f_cols[e] - 1;
            F[static_cast<size_t>(i) * n + j] = F[static_cast<size_t>(j) * n + i] = f_vals[e];
        }
    double exact[L_Curve_Trials];
    for (int k = 0; k < L_Curve_Trials; ++k) {
        const double delta = lambda[k];
        std::vector<double> a(static_cast<size_t>(n) * n), b(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double jj = 0;
                for (int q = 0; q < T; ++q)
                    jj += static_cast<double>(J[static_cast<size_t>(q) * n + i]) * J[static_cast<size_t>(q) * n + j];
                a[static_cast<size_t>(i) * n + j] = jj + delta * F[static_cast<size_t>(i) * n + j] + (i == j ? 0.001 : 0.0);
            }
            for (int q = 0; q < T; ++q)
                b[i] += static_cast<double>(J[static_cast<size_t>(q) * n + i]) * r[q];
            double y = 0.001 * (m0[i] - mean);
            for (int j = 0; j < n; ++j)
                y += F[static_cast<size_t>(i) * n + j] * (m0[j] - mean);
            b[i] -= delta * y;
        }
        for (int c = 0; c < n; ++c)   // elimination without pivoting (positive definite)
            for (int i = c + 1; i < n; ++i) {
                const double f = a[static_cast<size_t>(i) * n + c] / a[static_cast<size_t>(c) * n + c];
                for (int j = c; j < n; ++j)
                    a[static_cast<size_t>(i) * n + j] -= f * a[static_cast<size_t>(c) * n + j];
                b[i] -= f * b[c];
            }
        std::vector<double> x(n);
        for (int i = n - 1; i >= 0; --i) {
            double v = b[i];
            for (int j = i + 1; j < n; ++j)
                v -= a[static_cast<size_t>(i) * n + j] * x[j];
            x[i] = v / a[static_cast<size_t>(i) * n + i];
        }
        double sum = 0;
        for (int q = 0; q < T; ++q) {
            double pred = 0;
            for (int j = 0; j < n; ++j)
                pred += J[static_cast<size_t>(q) * n + j] * x[j];
            sum += (r[q] - pred) * (r[q] - pred);
        }
        exact[k] = std::sqrt(sum / T);
    }
    const double span = *std::max_element(exact, exact + L_Curve_Trials) - *std::min_element(exact, exact + L_Curve_Trials);
    ASSERT_GT(span, 0.0);
    // The trials from the fifth on (those a corner can be picked from) end
    // within a hundredth of the curve's span of the exact misfit; the four
    // least damped systems converge slowest and end at the solver's limit
    // further off, the same way whether solved together or alone.
    double factors[2], phis[2][L_Curve_Trials];
    for (int together : {1, 0}) {
        SCOPED_TRACE(together);
        L_Curve_Trials_Together = together == 1;
        double rho[L_Curve_Trials];
        ASSERT_EQ(Calculate_L_Curve(model.get(), &p, &factors[together], phis[together], rho), 0);
        for (int k = 4; k < L_Curve_Trials; ++k)
            EXPECT_NEAR(phis[together][k], exact[k], 0.01 * span) << k;
    }
    L_Curve_Trials_Together = true;
    // Together, each trial takes the very steps it takes alone.
    for (int k = 0; k < L_Curve_Trials; ++k)
        EXPECT_EQ(phis[1][k], phis[0][k]) << k;
    EXPECT_EQ(factors[1], factors[0]);
    model->filter_row_starts = nullptr;
    model->filter_columns = nullptr;
    model->direction_filter_row_starts_x = nullptr;
    model->direction_filter_columns_x = nullptr;
    model->direction_filter_values_x = nullptr;
}

}  // namespace
