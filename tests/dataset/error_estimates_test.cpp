/*
 * Checks the error estimated for each datum and the summaries drawn from those errors. An estimate
 * adds a resistance term, noise per current times the geometric factor k, to a term for electrode
 * position error; the IP error carries the same relative error over to the IP value. The first
 * test isolates the resistance term, the second adds the position term and scaling, and the third
 * sets errors by hand to check the mean and the statistics. The flag data_err marks whether errors
 * are present and governs both estimating and summarising.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dataset/error_estimates.h"
#include "survey_fixture.h"

namespace {
const double PI = 3.14159265358979323846;
}

TEST(ErrorEstimates, ResistanceTermAloneGivesNoiseOverCurrentTimesK)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    // 0.1 mV background noise over 100 mA: 0.001 ohm.
    s->background_noise = 0.1f;
    s->current_ma = 100.0f;
    s->noise_per_current = s->background_noise / s->current_ma;
    // Removes the position term, so the error is just 0.001 x |k|: 0.1 for k = 100.
    s->elec_position_error = 0;
    s->ip_type = 1;
    // Pole-pole with k = 100 and a Wenner of spacing 1 (k = 2 pi).
    t.Set_Line_Datum(0, 2, 0, 0, 100 / (2 * PI), 0);
    t.Set_Line_Datum(1, 4, 0, 3, 1, 2);
    s->app_res[0] = 50.0f;
    s->app_res[1] = 20.0f;
    s->ip_value[0] = 10.0f;
    s->ip_value[1] = 4.0f;
    s->num_data = 2;
    Estimate_Error_Data(s);
    EXPECT_NEAR(s->data_error[0], 0.1, 1e-6);
    EXPECT_NEAR(s->data_error[1], 0.001 * 2 * PI, 1e-7);
    // The relative error 0.1 / 50 = 0.002 applied to an IP value of 10 gives 0.02.
    EXPECT_NEAR(s->ip_error[0], 0.1 / 50.0 * 10.0, 1e-6);
    EXPECT_NEAR(s->ip_error[1], 0.001 * 2 * PI / 20.0 * 4.0, 1e-7);
    EXPECT_EQ(s->data_err, 1);
    EXPECT_EQ(s->error_type, 1u);
    EXPECT_EQ(s->errors_scaled, 0u);

    // Errors present: a second call changes nothing.
    s->noise_per_current = 1.0f;
    Estimate_Error_Data(s);
    EXPECT_NEAR(s->data_error[0], 0.1, 1e-6);
}

TEST(ErrorEstimates, PositionTermAndScaling)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->noise_per_current = 0.001f;
    s->elec_position_error = 0.05;
    s->error_scaling = 1;
    s->ip_type = 1;
    t.Set_Line_Datum(0, 3, 0, 0, 2, 1);  // reversed pole-dipole: negative k
    t.Set_Line_Datum(1, 4, 0, 3, 1, 2);
    t.Set_Line_Datum(2, 4, 0, 9, 3, 6);
    const float values[3] = {80, 120, 95};
    const float ips[3] = {5, 7, 12};
    for (int i = 0; i < 3; ++i) {
        s->app_res[i] = values[i];
        s->ip_value[i] = ips[i];
    }
    s->num_data = 3;

    double raw[3], raw_ip[3];
    for (int i = 0; i < 3; ++i) {
        double k = 0;
        const double e = Numeric_Geometric_Factor_Error(s, i, &k);
        if (i == 0) {
            EXPECT_LT(k, 0);
            EXPECT_LT(e, 0);  // negative factor, negative relative error
        }
        // Each term is taken as a magnitude before adding. With k = -4 pi in datum 0, signed terms
        // could cancel or give a negative error.
        raw[i] = std::fabs(0.001 * k) + std::fabs(0.05 * e * values[i]);
        raw_ip[i] = raw[i] / values[i] * ips[i];
    }
    Estimate_Error_Data(s);
    const double smallest = std::fmin(raw[0], std::fmin(raw[1], raw[2]));
    // Data and IP errors are scaled by separate minima, so the smallest of each kind becomes 1.
    const double smallest_ip = std::fmin(raw_ip[0], std::fmin(raw_ip[1], raw_ip[2]));
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(s->data_error[i], 0.0f);
        EXPECT_NEAR(s->data_error[i], raw[i] / smallest, 1e-5 * raw[i] / smallest);
        EXPECT_NEAR(s->ip_error[i], raw_ip[i] / smallest_ip, 1e-5 * raw_ip[i] / smallest_ip);
    }
    EXPECT_EQ(s->errors_scaled, 1u);
}

TEST(ErrorEstimates, MeanRelativeErrorAndStatistics)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const float values[4] = {100, -200, 0, 1};
    const float errors[4] = {5, 10, 1, 200};  // the last two are skipped: value not above 1% of error
    for (int i = 0; i < 4; ++i) {
        s->app_res[i] = values[i];
        s->data_error[i] = errors[i];
    }
    s->num_data = 4;
    // With no errors marked present, the stored values are ignored and both summaries report 0.
    s->data_err = 0;
    Mean_Relative_Error(s);
    EXPECT_EQ(s->mean_rel_error, 0.0f);
    Error_Estimate_Statistics(s);
    EXPECT_EQ(s->error_rel_max, 0.0f);

    s->data_err = 1;
    Mean_Relative_Error(s);
    // Magnitudes are used, so -200 with error 10 counts as 0.05, the same as 100 with error 5.
    EXPECT_NEAR(s->mean_rel_error, 0.05, 1e-7);
    EXPECT_NEAR(s->mean_rel_error_percent, 5.0, 1e-5);

    Error_Estimate_Statistics(s);  // ratios 0.05, 0.05, 1 (zero value), 200
    EXPECT_NEAR(s->error_rel_min, 0.05, 1e-7);
    EXPECT_NEAR(s->error_rel_max, 200.0, 1e-4);
    // Unlike the mean above, the statistics keep all four data; the two outliers lift the mean
    // ratio to about 50.3.
    EXPECT_NEAR(s->error_rel_mean, (0.05 + 0.05 + 1 + 200) / 4, 1e-4);
    EXPECT_EQ(s->error_rel_above_4pct, 4);
}
