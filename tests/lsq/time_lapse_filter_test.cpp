// Time filter P = T'WT, its merge into the spatial filter, and the stacked
// resistivity-and-IP filter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsq/roughness_filter.h"
#include "lsq/time_lapse_filter.h"
#include "lsq_fixture.h"
#include "run_report_capture.h"

namespace {

// Dense T'WT from the definition of T (rows of series t < S: -1 at cell u of
// series t, +1 at cell u of series t + 1).
std::vector<double> Dense_Time_Filter(int S, int n, const std::vector<float>& m, int blocky, float eps)
{
    const int N = S * n;
    std::vector<double> p(N * N, 0.0);
    // Blocky weights apply only if some cell changes by more than 0.001 between neighbouring
    // series; otherwise all weights stay 1. With one series neither loop runs and the matrix is
    // zero.
    bool differ = false;
    for (int k = 0; k + n < N; ++k)
        differ |= std::fabs(m[k + n] - m[k]) > 0.001f;
    for (int r = 0; r + n < N; ++r) {
        double w = 1;
        if (blocky && differ) {
            const double d = static_cast<double>(m[r + n]) - m[r];
            w = 1 / std::sqrt(d * d + static_cast<double>(eps) * eps);
        }
        // A row of T has two entries, -1 and +1, so it adds w to two diagonals and -w to the two
        // places linking them. With unit weights and three series, a cell of the middle series
        // collects 2 on its diagonal and those at the ends 1.
        p[r * N + r] += w;
        p[(r + n) * N + r + n] += w;
        p[r * N + r + n] -= w;
        p[(r + n) * N + r] -= w;
    }
    return p;
}

TEST(TimeFilter, SmoothBlockyAndSingleSeries)
{
    for (int blocky = 0; blocky <= 1; ++blocky) {
        for (int S : {1, 2, 3}) {
            Lsq_Records rec;
            Inversion_Model* m = rec.model.get();
            rec.Grid(2, 2, 1);
            const int n = 4, N = S * n;
            rec.survey->ntime = S;
            m->timelapse_constraint = blocky ? 2 : 1;
            // A single series still allocates for two, since the checks below read the row starts
            // after the build.
            ASSERT_EQ(Allocate_Filter_Arrays(m, S < 2 ? 2 : S, 1, 3, 3, &Test_Report), 0);
            std::vector<float> mv = Pseudo_Random(N, 11);
            ASSERT_EQ(Time_Flat_Build(rec.survey.get(), m, mv.data(), &Test_Report), 0);
            const int32_t* rs = m->time_filter_row_starts;
            // One series has nothing to be compared with in time, so all row starts stay at 1 and
            // every row is empty.
            if (S == 1) {
                for (int i = 0; i <= N; ++i)
                    EXPECT_EQ(rs[i], 1);
                continue;
            }
            if (!blocky && S == 2) {
                EXPECT_EQ(rs[N] - 1, N + n);  // every diagonal and one -1 per cell of series 1
            }
            // Upper triangle, diagonal first.
            for (int i = 1; i <= N; ++i) {
                // Even the last series, which has no later one to link to, must keep its diagonal
                // entry.
                ASSERT_LT(rs[i - 1], rs[i]);
                EXPECT_EQ(m->time_filter_columns[rs[i - 1] - 1], i);
            }
            const auto got = Dense_From_Rows(N, rs, m->time_filter_columns, m->time_filter_values);
            const auto want = Dense_Time_Filter(S, n, mv, blocky, m->time_l1_cutoff);
            for (int k = 0; k < N * N; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-5 * (1 + std::fabs(want[k]))) << blocky << " " << S << " " << k;
            // Equal series: the blocky filter is the smooth one.
            std::vector<float> flat(N, 0.5f);
            ASSERT_EQ(Time_Flat_Build(rec.survey.get(), m, flat.data(), &Test_Report), 0);
            const auto same = Dense_From_Rows(N, rs, m->time_filter_columns, m->time_filter_values);
            // The cutoff passed here plays no part because blocky is 0. All entries are small
            // whole numbers, which float holds exactly, so the comparison can be exact.
            const auto smooth = Dense_Time_Filter(S, n, flat, 0, 0.001f);
            for (int k = 0; k < N * N; ++k)
                EXPECT_EQ(same[k], smooth[k]);
            Free_Filter_Arrays(m);
        }
    }
}

// The merged filter is spatial + factor P, for spatial rows in either
// triangle and with a spatial row that has no diagonal entry.
TEST(TimeFilter, MergeAddsTheTimeFilterToEitherTriangle)
{
    for (int storage : {2, 5}) {
        Lsq_Records rec;
        Inversion_Model* m = rec.model.get();
        rec.Grid(3, 2, 2);
        const int S = 3, n = 12, N = S * n;
        rec.survey->ntime = S;
        // The constraint is on while the arrays are allocated, although the first flatfilch run
        // below has it off: the second run puts the larger merged filter into the same arrays.
        m->timelapse_constraint = 2;
        m->reduce_timelapse_damping = 0;
        m->save_filters = 1;
        ASSERT_EQ(Allocate_Filter_Arrays(m, S, 1, 4, 3, &Test_Report), 0);
        std::vector<float> mv = Pseudo_Random(N, 5);
        Flatfilch_Args a;
        a.model_vector = mv.data();
        a.storage_mode = storage;
        a.values = m->filter_values;
        a.damping = 0.5f;
        a.time_damping = 0.2f;

        // Spatial filter alone (no time constraint), then the merged one.
        m->timelapse_constraint = 0;
        m->save_filters = 0;
        ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
        // Copied to dense form now, because the second run overwrites the same row starts, columns
        // and values.
        const auto spatial = Dense_From_Rows(N, m->filter_row_starts, m->filter_columns, m->filter_values);
        m->timelapse_constraint = 2;
        m->save_filters = 1;
        ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
        const auto merged = Dense_From_Rows(N, m->filter_row_starts, m->filter_columns, m->filter_values);
        const auto time = Dense_From_Rows(N, m->time_filter_row_starts, m->time_filter_columns, m->time_filter_values);
        // The time part is stored relative to the spatial damping: 0.2 / 0.5 = 0.4, so that
        // multiplying the whole filter by 0.5 later leaves 0.2 on the time part.
        const double factor = 0.2 / 0.5;  // constant time weight after damping
        for (int k = 0; k < N * N; ++k)
            EXPECT_NEAR(merged[k], spatial[k] + factor * time[k], 1e-5 * (1 + std::fabs(merged[k]))) << storage << " " << k;
        // Columns must rise strictly within a row, so an entry present in both filters is added up
        // and not stored twice. Rows with one entry or none have no pair to compare.
        for (int i = 1; i <= N; ++i)
            for (int32_t k = m->filter_row_starts[i - 1]; k < m->filter_row_starts[i] - 1; ++k)
                EXPECT_LT(m->filter_columns[k - 1], m->filter_columns[k]);
        // Both filters were saved before the merge, and the flag cleared.
        EXPECT_EQ(m->save_filters, 0);
        int32_t count = 0;
        FILE* f = fopen(m->buffer_file_names[27], "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fread(&count, 4, 1, f), 1u);
        fclose(f);
        // The count covers all three series, 3 * 12 = 36 rows.
        EXPECT_EQ(count, N);
        Free_Filter_Arrays(m);
    }

    // Hand case: one series pair of one cell, spatial row 1 without diagonal.
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(1, 1, 1);
    rec.survey->ntime = 2;
    m->timelapse_constraint = 1;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 2, 1, 2, 2, &Test_Report), 0);
    std::vector<float> mv = {1, 2};
    ASSERT_EQ(Time_Flat_Build(rec.survey.get(), m, mv.data(), &Test_Report), 0);
    int32_t* rs = m->filter_row_starts;
    rs[0] = 1;
    rs[1] = 1;  // row 1 empty
    rs[2] = 2;
    m->filter_columns[0] = 2;
    m->filter_values[0] = 3.0f;
    // The time filter is 1, -1 in row 1 and 1 in row 2, and factor 2 makes it 2, -2 and 2. Row 1
    // gains both entries although it was empty, and the diagonal of row 2 becomes 3 + 2 = 5. The
    // spatial entry moves from the first place to the third, so it must not be overwritten before
    // it has been merged.
    ASSERT_EQ(Merge_Space_Time_Filters(m, 2, m->filter_values, 2.0f, &Test_Report), 0);
    EXPECT_EQ(rs[1], 3);
    EXPECT_EQ(rs[2], 4);
    EXPECT_EQ(m->filter_columns[0], 1);
    EXPECT_EQ(m->filter_values[0], 2.0f);
    EXPECT_EQ(m->filter_columns[1], 2);
    EXPECT_EQ(m->filter_values[1], -2.0f);
    EXPECT_EQ(m->filter_columns[2], 2);
    EXPECT_EQ(m->filter_values[2], 5.0f);
    Free_Filter_Arrays(m);
}

TEST(TimeFilter, MergeThatDoesNotFitLeavesTheSpatialFilter)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(2, 2, 1);
    rec.survey->ntime = 2;
    m->timelapse_constraint = 1;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 2, 1, 3, 3, &Test_Report), 0);
    std::vector<float> mv(8, 1.0f);
    Flatfilch_Args a;
    a.model_vector = mv.data();
    a.values = m->filter_values;
    m->timelapse_constraint = 0;
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
    m->timelapse_constraint = 1;
    ASSERT_EQ(Time_Flat_Build(rec.survey.get(), m, mv.data(), &Test_Report), 0);
    // The merge works in place, so copies of the 8 + 1 row starts and the values are kept to show
    // that a refused merge changed nothing.
    const std::vector<int32_t> rs(m->filter_row_starts, m->filter_row_starts + 9);
    const int32_t e = rs[8] - 1;
    const std::vector<float> vals(m->filter_values, m->filter_values + e);
    // The merge needs at least e + 4 places, because the links from the four cells of series 1 to
    // series 2 lie outside the spatial blocks. Two spare places are therefore too few.
    m->filter_entry_capacity = e + 2;  // too small for the merged entries
    Start_Report_Recording();
    EXPECT_EQ(Merge_Space_Time_Filters(m, 2, m->filter_values, 1.0f, &Test_Report), 1);
    EXPECT_EQ(Shown_Boxes().size(), 1u);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m->filter_row_starts[i], rs[i]);
    for (int32_t k = 0; k < e; ++k)
        EXPECT_EQ(m->filter_values[k], vals[k]);
    Free_Filter_Arrays(m);
}

TEST(TimeFilter, ComplexIPFilterStacksBothBlocks)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(3, 2, 2);
    const int p = 12;
    ASSERT_EQ(Allocate_Filter_Arrays(m, 1, 2, 4, 3, &Test_Report), 0);
    Flatfilch_Args a;
    a.values = m->filter_values;
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
    // Both runs write the same row starts and columns, and only the values go to a separate array.
    // That works because the changed ratio alters the weights but not which cells are linked.
    a.values = m->filter_values_ip;
    m->vh_filter_ratio = 2;  // a different IP filter on the same pattern
    ASSERT_EQ(flatfilch(rec.survey.get(), m, &a), 0);
    const auto res = Dense_From_Rows(p, m->filter_row_starts, m->filter_columns, m->filter_values);
    const auto ip = Dense_From_Rows(p, m->filter_row_starts, m->filter_columns, m->filter_values_ip);
    ASSERT_EQ(Build_Complex_IP_Filter(m, rec.survey.get(), &Test_Report), 0);
    // One more empty row is closed after the 24 stacked ones, so row start 25 repeats row start
    // 24.
    EXPECT_EQ(m->filter_row_starts[2 * p + 1], m->filter_row_starts[2 * p]);
    const auto both = Dense_From_Rows(2 * p, m->filter_row_starts, m->filter_columns, m->filter_values);
    for (int i = 0; i < 2 * p; ++i)
        for (int j = 0; j < 2 * p; ++j) {
            // Anything linking the resistivity cells to the IP cells must stay zero. The IP entry
            // for cell 1 moves to row and column 13, with its value unchanged, so the comparison
            // is exact.
            double want = 0;
            if (i < p && j < p)
                want = res[i * p + j];
            else if (i >= p && j >= p)
                want = ip[(i - p) * p + j - p];
            EXPECT_EQ(both[i * 2 * p + j], want) << i << "," << j;
        }
    Free_Filter_Arrays(m);
}

}  // namespace
