/*
 * Checks how a survey of two time series is rearranged into the per-datum arrays, either
 * compactly, with missing data dropped, or in full, with every series holding every datum. Each
 * test fills a fresh record through Two_Series, indexes it once, then reads counts, start
 * positions and arrays back from that same record.
 */
#include <gtest/gtest.h>

#include "dataset/time_series.h"
#include "survey_fixture.h"

namespace {

// Two series of three data; values 10 + datum in series 1, 20 + datum in
// series 2; the datum records carry the datum number in C1 x.
void Two_Series(Survey_Data* s, bool second_missing_in_series_2)
{
    s->num_data = 3;
    s->ntime = 2;
    for (int t = 0; t < 2; ++t)
        for (int m = 0; m < 3; ++m) {
            s->app_res[t * 3 + m] = (float)(10 * (t + 1) + m);
            s->data_valid[t * 3 + m] = 1;
        }
    // Only the flag changes: the value 21 stays in app_res, so a layout that ignored the flag
    // would show it.
    if (second_missing_in_series_2)
        s->data_valid[3 + 1] = 0;
    for (int m = 0; m < 3; ++m) {
        s->datum_records[m].nelec = 4;
        s->datum_records[m].c1_x = m;
        // Different offsets per field expose a mix-up of fields as well as of data: datum 1
        // carries 1, 101 and 1.5.
        s->datum_records[m].p2 = 100 + m;
        s->datum_records[m].geofac = 0.5f + m;
    }
}

}  // namespace

TEST(TimeSeries, CompactLayoutKeepsOnlyDataPresent)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Two_Series(s, true);
    Index_Time_Series_Data(s, 1);
    EXPECT_EQ(s->complete_series, 0u);
    EXPECT_EQ(s->series_data_count[0], 3);
    EXPECT_EQ(s->series_data_count[1], 2);
    EXPECT_EQ(s->series_first[0], 0);
    EXPECT_EQ(s->series_first[1], 3);
    EXPECT_EQ(s->num_data_total, 5);
    EXPECT_EQ(s->num_data_present, 5);
    const float values[5] = {10, 11, 12, 20, 22};
    const int datum[5] = {0, 1, 2, 0, 2};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s->app_res[k], values[k]);
        EXPECT_EQ(s->c1_x[k], datum[k]);
        EXPECT_EQ(s->p2_index[k], 100 + datum[k]);
        EXPECT_EQ(s->geofac[k], 0.5f + datum[k]);
        EXPECT_EQ(s->data_nelec[k], 4);
    }
    // Back to the full layout: the missing datum gets 0.
    float full[6];
    // Needs the compact index built above: the 22 at position 4 moves to 5.
    Expand_Time_Series_Values(s, 1, full, s->app_res);
    const float expected[6] = {10, 11, 12, 20, 0, 22};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(full[k], expected[k]);
}

TEST(TimeSeries, FullLayoutFillsMissingValuesWithTheMean)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Two_Series(s, true);
    Index_Time_Series_Data(s, 0);
    EXPECT_EQ(s->num_data_total, 6);
    EXPECT_EQ(s->series_data_count[1], 3);
    EXPECT_EQ(s->series_first[1], 3);
    EXPECT_EQ(s->series_data_count_saved[1], 2);  // the counts of the compact layout are kept
    // The gap takes 11, datum 1's value in series 1, not 21, which is also the mean of 20 and 22.
    const float expected[6] = {10, 11, 12, 20, 11, 22};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(s->app_res[k], expected[k]);
    EXPECT_EQ(s->c1_x[4], 1.0);
}

TEST(TimeSeries, CompleteSeriesGiveTheFullLayout)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    Two_Series(s, false);
    // Compact is requested, but with nothing missing series 2 still starts at 3.
    Index_Time_Series_Data(s, 1);
    EXPECT_EQ(s->series_first[1], 3);
    EXPECT_EQ(s->series_data_count[1], 3);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(s->app_res[k], (float)(10 * (k / 3 + 1) + k % 3));
}
