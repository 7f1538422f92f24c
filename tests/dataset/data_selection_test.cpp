/*
 * Checks, on small survey records, that whole data sets of mostly negative apparent resistivities
 * are negated, and that dropping data leaves the per-datum arrays in step. Fill_Coded writes a
 * value derived from array, series and datum into each entry, the selection runs, and Expect_Coded
 * recomputes the values from the original datum numbers, so an array that was missed or shifted
 * differs. The remaining tests cover the sign-marking mode and the dialog that picks a mode.
 * Recorded boxes and the installed dialog outlive a single call, so the tests start or reset them
 * themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dataset/data_selection.h"
#include "platform/reporter.h"
#include "survey_fixture.h"

TEST(NegativeResistivities, MostlyNegativeDataAreNegated)
{
    // The threshold uses integer division and must be exceeded: 5 of 10 leaves the data alone,
    // while 6 of 11 is enough because 11 / 2 gives 5.
    struct Case {
        int ndata, negative, ohminv, quiet;
        bool negated;
    };
    const Case cases[] = {
        {10, 5, 0, 0, false},  // 5 is not above 10 / 2
        {10, 6, 0, 0, true},
        {11, 6, 0, 0, true},   // 6 is above 11 / 2 = 5
        {10, 10, 1, 0, false}, // resistances inverted as they are: never
        {10, 6, 0, 1, true},   // quiet: negated without a box
    };
    Set_Quiet_Boxes(true);
    for (const Case& c : cases) {
        Test_Survey t;
        Survey_Data* s = t.s;
        s->num_data = c.ndata;
        // Magnitudes run 1, 2, 3 and so on, with the negative values first. For 10 data with 6
        // negative, -1..-6, 7..10 must become 1..6, -7..-10: the whole set changes sign, not just
        // the negative part.
        for (int i = 0; i < c.ndata; ++i)
            s->app_res[i] = i < c.negative ? -(i + 1.0f) : i + 1.0f;
        s->nonpositive_count = c.negative;
        // Recording starts again for each case, so the box count below belongs to this call alone.
        Start_Box_Recording();
        Check_Negative_Resistivities(s, c.quiet, c.ohminv, nullptr);
        for (int i = 0; i < c.ndata; ++i) {
            const float original = i < c.negative ? -(i + 1.0f) : i + 1.0f;
            EXPECT_EQ(s->app_res[i], c.negated ? -original : original);
        }
        const auto boxes = Recorded_Boxes();
        const bool box_expected = c.negated && !c.quiet;
        ASSERT_EQ(boxes.size(), box_expected ? 1u : 0u);
        if (box_expected) {
            EXPECT_EQ(boxes[0].title, "Apparent resistivity data error");
            EXPECT_NE(boxes[0].text.find("less than 10% of the data set"), std::string::npos);
        }
    }
}

namespace {

// A code unique to (array, series, datum) so that a misaligned entry shows.
double Code(int array, int series, int datum)
{
    // Stays unique while there are fewer than 100 series and 100 data: Code(2, 1, 3) is 20104. The
    // values used here are whole numbers far below 2^24, so a float holds them exactly and the
    // tests can compare with EXPECT_EQ.
    return array * 10000.0 + series * 100.0 + datum + 1;
}

// Every per-datum array of the record, filled with its codes.
void Fill_Coded(Survey_Data* s, int n, int ntime)
{
    for (int t = 0; t < ntime; ++t) {
        for (int m = 0; m < n; ++m) {
            // Series are stored one after another, n entries each: with n = 7, datum 3 of series 1
            // is at index 10.
            const int k = t * n + m;
            s->app_res[k] = (float)Code(1, t, m);
            s->ip_value[k] = (float)Code(2, t, m);
            s->data_error[k] = (float)Code(3, t, m);
            s->ip_error[k] = (float)Code(4, t, m);
            s->geofac[k] = (float)Code(5, t, m);
            s->geofac_rel_error[k] = (float)Code(6, t, m);
            s->data_nelec[k] = (int)Code(7, t, m);
            double* positions[12] = {s->c1_x, s->c1_y, s->c1_z, s->c2_x, s->c2_y, s->c2_z,
                                     s->p1_x, s->p1_y, s->p1_z, s->p2_x, s->p2_y, s->p2_z};
            for (int p = 0; p < 12; ++p)
                positions[p][k] = Code(20 + p, t, m);
            s->c1_index[k] = (int)Code(8, t, m);
            s->c2_index[k] = (int)Code(9, t, m);
            s->p1_index[k] = (int)Code(10, t, m);
            s->p2_index[k] = (int)Code(11, t, m);
            s->misaligned[k] = (int)Code(12, t, m);
            s->datum_time[k] = (float)Code(13, t, m);
            // A char cannot hold the codes, so the two validity arrays get small patterns. They
            // repeat between data, but their different periods, 2 and 3, still reveal many shifts.
            s->data_valid[k] = (char)(m % 2 + 2 * t);
            s->ip_valid[k] = (char)(m % 3 + 2 * t);
        }
    }
    // These arrays are filled for one series only, so they are indexed by datum without a series
    // offset.
    for (int m = 0; m < n; ++m) {
        s->elec_separation[m] = (float)Code(14, 0, m);
        s->pseudodepth[m] = (float)Code(15, 0, m);
        s->datum_records[m].app_res = (float)Code(16, 0, m);
    }
}

// Entry j of each series must hold what original datum kept[j] held. The stride is the new count,
// not the old one: with 4 of 7 data kept as 0, 2, 3, 6, entry 2 of series 1 moves from index 10 to
// index 6 and still carries the codes of datum 3.
void Expect_Coded(const Survey_Data* s, int kept_count, const std::vector<int>& kept, int ntime)
{
    for (int t = 0; t < ntime; ++t) {
        for (int j = 0; j < kept_count; ++j) {
            const int m = kept[j];
            const int k = t * kept_count + j;
            SCOPED_TRACE(testing::Message() << "series " << t << " entry " << j);
            EXPECT_EQ(s->app_res[k], (float)Code(1, t, m));
            EXPECT_EQ(s->ip_value[k], (float)Code(2, t, m));
            EXPECT_EQ(s->data_error[k], (float)Code(3, t, m));
            EXPECT_EQ(s->ip_error[k], (float)Code(4, t, m));
            EXPECT_EQ(s->geofac[k], (float)Code(5, t, m));
            EXPECT_EQ(s->geofac_rel_error[k], (float)Code(6, t, m));
            EXPECT_EQ(s->data_nelec[k], (int)Code(7, t, m));
            const double* positions[12] = {s->c1_x, s->c1_y, s->c1_z, s->c2_x, s->c2_y, s->c2_z,
                                           s->p1_x, s->p1_y, s->p1_z, s->p2_x, s->p2_y, s->p2_z};
            for (int p = 0; p < 12; ++p)
                EXPECT_EQ(positions[p][k], Code(20 + p, t, m));
            EXPECT_EQ(s->c1_index[k], (int)Code(8, t, m));
            EXPECT_EQ(s->c2_index[k], (int)Code(9, t, m));
            EXPECT_EQ(s->p1_index[k], (int)Code(10, t, m));
            EXPECT_EQ(s->p2_index[k], (int)Code(11, t, m));
            EXPECT_EQ(s->misaligned[k], (int)Code(12, t, m));
            EXPECT_EQ(s->datum_time[k], (float)Code(13, t, m));
            EXPECT_EQ(s->data_valid[k], (char)(m % 2 + 2 * t));
            EXPECT_EQ(s->ip_valid[k], (char)(m % 3 + 2 * t));
        }
    }
    for (int j = 0; j < kept_count; ++j) {
        EXPECT_EQ(s->elec_separation[j], (float)Code(14, 0, kept[j]));
        EXPECT_EQ(s->pseudodepth[j], (float)Code(15, 0, kept[j]));
        EXPECT_EQ(s->datum_records[j].app_res, (float)Code(16, 0, kept[j]));
    }
}

}  // namespace

TEST(DataSelection, RemovalKeepsEveryArrayAlignedAcrossSeries)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const int n = 7, ntime = 3;
    s->num_data = n;
    s->ntime = ntime;
    Fill_Coded(s, n, ntime);
    const char keep[n] = {1, 0, 1, 1, 0, 0, 1};
    const std::vector<int> kept = {0, 2, 3, 6};
    // One flag per datum serves all three series, and the result is the count per series, 4, not
    // the 12 entries left in total.
    EXPECT_EQ(Apply_Data_Selection(s, keep), 4);
    Expect_Coded(s, 4, kept, ntime);
}

TEST(DataSelection, FlagsMayBeTheRecordsOwnKeptArray)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const int n = 6, ntime = 2;
    s->num_data = n;
    s->ntime = ntime;
    Fill_Coded(s, n, ntime);
    const char keep[n] = {0, 1, 1, 0, 1, 0};
    // The flags are repeated for each series because data_kept is itself laid out series by
    // series. Passing it as the selection means the call compacts a record whose own array it is
    // reading, so a flag overwritten too early would select the wrong data.
    for (int k = 0; k < n * ntime; ++k)
        s->data_kept[k] = keep[k % n];
    EXPECT_EQ(Apply_Data_Selection(s, s->data_kept), 3);
    Expect_Coded(s, 3, {1, 2, 4}, ntime);
    // The first six entries held 0, 1, 1, 0, 1, 0 before the call, so finding 1 in all of them
    // shows that the flags were renewed for the data that remain.
    for (int k = 0; k < 3 * ntime; ++k)
        EXPECT_EQ(s->data_kept[k], 1);
}

TEST(DataSelection, RemovalOfNoneOrAllAndSignMode)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const int n = 5, ntime = 2;
    s->num_data = n;
    s->ntime = ntime;
    Fill_Coded(s, n, ntime);
    const char all[n] = {1, 1, 1, 1, 1};
    const char none[n] = {0, 0, 0, 0, 0};
    EXPECT_EQ(Apply_Data_Selection(s, all), n);
    Expect_Coded(s, n, {0, 1, 2, 3, 4}, ntime);

    const char some[n] = {1, 0, 1, 0, 1};
    // In mode 2 nothing is removed: the count stays n and dropped data are marked by a changed
    // sign, in every series.
    s->trim_mode = 2;
    EXPECT_EQ(Apply_Data_Selection(s, some), n);
    for (int k = 0; k < n * ntime; ++k)
        EXPECT_EQ(s->app_res[k], (some[k % n] ? 1 : -1) * (float)Code(1, k / n, k % n));
    // The same selection applied again flips the marked values back, 10002 to -10002 to 10002, so
    // the mark is a negation and not a forced minus sign.
    EXPECT_EQ(Apply_Data_Selection(s, some), n);
    for (int k = 0; k < n * ntime; ++k)
        EXPECT_EQ(s->app_res[k], (float)Code(1, k / n, k % n));

    // Leaves sign mode, in which the count would still be n, so that dropping everything really
    // returns 0.
    s->trim_mode = 0;
    EXPECT_EQ(Apply_Data_Selection(s, none), 0);
}

namespace {
int dialog_calls = 0;
int dialog_seen = 0;
int Choose_Sign_Mode(Window_Handle, int dropped, int)
{
    ++dialog_calls;
    // Keeps the count handed to the dialog, so the test can compare it with the number of zero
    // flags.
    dialog_seen = dropped;
    return 2;
}
}  // namespace

TEST(DataSelection, OfferSaveTrimmedDataCountsDroppedData)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->num_data = 4;
    const char kept[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i)
        s->data_kept[i] = kept[i];
    // Starts from a mode other than 0, so the reset made when no dialog is installed can be seen.
    s->trim_mode = 1;
    Set_Save_Trimmed_Data_Dialog(nullptr);
    Offer_Save_Trimmed_Data(s, nullptr);
    EXPECT_EQ(s->trim_count, 2);
    EXPECT_EQ(s->trim_mode, 0);

    Set_Save_Trimmed_Data_Dialog(Choose_Sign_Mode);
    Offer_Save_Trimmed_Data(s, nullptr);
    EXPECT_EQ(dialog_calls, 1);
    EXPECT_EQ(dialog_seen, 2);
    // The dialog's return value becomes the trim mode.
    EXPECT_EQ(s->trim_mode, 2);

    // With nothing dropped the dialog is not asked: its call count stays at 1, and the mode chosen
    // before goes back to 0.
    for (int i = 0; i < 4; ++i)
        s->data_kept[i] = 1;
    Offer_Save_Trimmed_Data(s, nullptr);
    EXPECT_EQ(dialog_calls, 1);
    EXPECT_EQ(s->trim_count, 0);
    EXPECT_EQ(s->trim_mode, 0);
    // The installed dialog is not part of the survey record, so it is removed here to keep later
    // tests from calling the stub.
    Set_Save_Trimmed_Data_Dialog(nullptr);
}
