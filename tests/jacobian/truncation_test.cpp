// Truncation of the Jacobian rows for the truncated solver: the counts and
// the chosen limit against brute force, the tie between counting and
// packing, the budget cases, the packed rows, the column width and the
// refusal of a short file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jacobian/jacobian_truncation.h"
#include "platform/reporter.h"
#include "run_report_capture.h"

namespace {

struct Truncation_Files {
    std::string dir;
    Truncation_Files()
    {
        dir = ::testing::TempDir() + "truncXXXXXX";
        if (!mkdtemp(dir.data()))
            dir.clear();
        Truncation_Read_Error_Wait_Ms = 0;
    }
    ~Truncation_Files()
    {
        unlink(Path().c_str());
        rmdir(dir.c_str());
    }
    std::string Path() const { return dir + "/grrowt"; }
    void Write(const std::vector<float>& v, size_t count) const
    {
        FILE* f = fopen(Path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(v.data(), 4, count, f);
        fclose(f);
    }
};

// Rows of mixed magnitudes: a pseudo-random row, a row of zeros, and a row
// whose largest magnitude is 100 with an element of exactly 1 (the limit
// 0.01 counts it and does not keep it).
std::vector<float> Sample_Rows(int64_t R, int64_t N)
{
    std::vector<float> v(static_cast<size_t>(R * N));
    uint32_t s = 12345;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        const double u = (s >> 8) / 16777216.0;
        x = static_cast<float>((u - 0.5) * std::pow(10.0, -3.0 * u));   // spread over three decades
    }
    for (int64_t j = 0; j < N; ++j)
        v[static_cast<size_t>(N + j)] = 0.0f;
    v[static_cast<size_t>(2 * N)] = 100.0f;
    v[static_cast<size_t>(2 * N + 1)] = -1.0f;
    return v;
}

// Elements at least (counted) or strictly above (kept) the limit times the
// row's largest magnitude.
int64_t Brute_Count(const std::vector<float>& v, int64_t R, int64_t N, float c, bool strict)
{
    int64_t count = 0;
    for (int64_t i = 0; i < R; ++i) {
        float top = 0;
        for (int64_t j = 0; j < N; ++j)
            top = std::max(top, std::fabs(v[static_cast<size_t>(i * N + j)]));
        const float t = top * c;
        for (int64_t j = 0; j < N; ++j) {
            const float a = std::fabs(v[static_cast<size_t>(i * N + j)]);
            count += strict ? a > t : a >= t;
        }
    }
    return count;
}

}  // namespace

TEST(Truncation, LimitCountsAndPackingAgainstBruteForce)
{
    Truncation_Files f;
    const int64_t R = 40, N = 30;
    const std::vector<float> v = Sample_Rows(R, N);
    f.Write(v, v.size());
    std::vector<int64_t> counts;
    for (float c : Truncation_Candidates)
        counts.push_back(1 + Brute_Count(v, R, N, c, false));
    // The zero row counts N for every candidate; the 100 / 1 row's 1 is
    // counted at 0.01.
    ASSERT_GT(counts[4], counts[5]);
    // Budgets just above each count choose that candidate; one at the count
    // itself the next larger one.
    for (int c = 0; c < Truncation_Candidate_Count; ++c)
        for (int64_t budget : {counts[c] + 1, counts[c]}) {
            float limit = -1;
            int64_t count = -1;
            const int rc = Truncation_Test_Limit(R, N, f.Path().c_str(), &limit, budget, &count, &Test_Report);
            const int want = budget > counts[c] ? c : c + 1;
            if (want >= Truncation_Candidate_Count) {
                EXPECT_EQ(rc, 1) << budget;
                continue;
            }
            ASSERT_EQ(rc, 0) << budget;
            EXPECT_EQ(limit, Truncation_Candidates[want]) << budget;
            EXPECT_EQ(count, counts[want]) << budget;
        }
    // A budget of 0 or 1 fits nothing (every count starts at 1).
    for (int64_t budget : {0, 1}) {
        float limit = 0;
        int64_t count = 0;
        EXPECT_EQ(Truncation_Test_Limit(R, N, f.Path().c_str(), &limit, budget, &count, &Test_Report), 1);
    }

    // Packing at 0.01: every element strictly above the threshold, in column
    // order, with 1-based positions and columns.
    const float L = 0.01f;
    const int64_t storage = counts[4];
    std::vector<int64_t> starts(R + 1);
    std::vector<uint16_t> columns(static_cast<size_t>(storage + N + 1));
    std::vector<float> values(columns.size());
    const std::string path = f.Path();
    Truncation_Data_Request packing;
    packing.R = R;
    packing.N = N;
    packing.path = path.c_str();
    packing.limit = L;
    packing.storage = storage;
    packing.starts = starts.data();
    packing.columns16 = columns.data();
    packing.values = values.data();
    ASSERT_EQ(Truncation_Data(&packing, &Test_Report), 0);
    EXPECT_EQ(starts[0], 1);
    EXPECT_EQ(starts[R] - 1, Brute_Count(v, R, N, L, true));
    EXPECT_EQ(starts[2], starts[1]);               // the zero row keeps nothing
    EXPECT_EQ(starts[3] - starts[2], 1);           // 100 kept, the 1 on the threshold dropped
    for (int64_t i = 0; i < R; ++i) {
        float top = 0;
        for (int64_t j = 0; j < N; ++j)
            top = std::max(top, std::fabs(v[static_cast<size_t>(i * N + j)]));
        int64_t p = starts[i];
        for (int64_t j = 0; j < N; ++j) {
            const float a = v[static_cast<size_t>(i * N + j)];
            if (!(std::fabs(a) > L * top))
                continue;
            ASSERT_LT(p, starts[i + 1]) << i;
            EXPECT_EQ(columns[static_cast<size_t>(p - 1)], j + 1);
            EXPECT_EQ(values[static_cast<size_t>(p - 1)], a);
            ++p;
        }
        EXPECT_EQ(p, starts[i + 1]) << i;
    }
}

// 65534 columns fit 16 bits, 65535 do not; a row of a short file and a
// missing file are refused with a box.
TEST(Truncation, ColumnWidthAndShortFiles)
{
    Truncation_Files f;
    for (int64_t N : {Truncation_Narrow_Columns, Truncation_Narrow_Columns + 1}) {
        std::vector<float> row(static_cast<size_t>(N), 0.0f);
        row[static_cast<size_t>(N - 1)] = 2.0f;
        row[0] = 1.0f;
        f.Write(row, row.size());
        std::vector<int64_t> starts(2);
        std::vector<uint16_t> narrow(static_cast<size_t>(N + 3), 0);
        std::vector<int32_t> wide(static_cast<size_t>(N + 3), 0);
        std::vector<float> values(static_cast<size_t>(N + 3));
        const std::string path = f.Path();
        Truncation_Data_Request packing;
        packing.R = 1;
        packing.N = N;
        packing.path = path.c_str();
        packing.limit = 0.05f;
        packing.storage = 2;
        packing.starts = starts.data();
        packing.columns16 = narrow.data();
        packing.columns32 = wide.data();
        packing.values = values.data();
        ASSERT_EQ(Truncation_Data(&packing, &Test_Report), 0);
        EXPECT_EQ(starts[1], 3);
        if (N <= Truncation_Narrow_Columns) {
            EXPECT_EQ(narrow[1], 65534);
            EXPECT_EQ(wide[1], 0);
        } else {
            EXPECT_EQ(wide[1], 65535);
            EXPECT_EQ(narrow[1], 0);
        }
    }
    const int64_t R = 5, N = 8;
    const std::vector<float> v = Sample_Rows(R, N);
    f.Write(v, v.size() - 1);
    float limit = 0;
    int64_t count = 0;
    std::vector<int64_t> starts(R + 1);
    std::vector<uint16_t> columns(100);
    std::vector<float> values(100);
    Start_Report_Recording();
    EXPECT_EQ(Truncation_Test_Limit(R, N, f.Path().c_str(), &limit, 1000, &count, &Test_Report), 1);
    const std::string path = f.Path();
    Truncation_Data_Request packing;
    packing.R = R;
    packing.N = N;
    packing.path = path.c_str();
    packing.limit = 0.05f;
    packing.storage = 60;
    packing.starts = starts.data();
    packing.columns16 = columns.data();
    packing.values = values.data();
    EXPECT_EQ(Truncation_Data(&packing, &Test_Report), 1);
    unlink(f.Path().c_str());
    EXPECT_EQ(Truncation_Test_Limit(R, N, f.Path().c_str(), &limit, 1000, &count, &Test_Report), 1);
    EXPECT_EQ(Shown_Boxes().size(), 3u);
}
