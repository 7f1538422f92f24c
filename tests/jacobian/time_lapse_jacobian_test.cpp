// The time-lapse Jacobian file: merge of the series' Jacobians in every
// layout, the copy of one series' block back out of it, the run's Jacobian
// made after the last series, and the electrode-shift columns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_report_capture.h"
#include "jacobian/time_lapse_jacobian.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

namespace {

std::vector<float> Read_Floats(const std::string& path)
{
    std::vector<float> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return v;
    float x;
    while (std::fread(&x, 4, 1, f) == 1)
        v.push_back(x);
    std::fclose(f);
    return v;
}

void Write_Floats(const std::string& path, const std::vector<float>& v)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(v.data(), 4, v.size(), f), v.size());
    std::fclose(f);
}

// Element (datum i of series s, parameter j): a value that names all three.
float Value(int s, int i, int j) { return 100.0f * (s + 1) + 10.0f * i + j + 0.5f; }

class Time_Lapse_Jacobian : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        char pattern[] = "/tmp/time_lapse_jacobian_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        series_path = folder + "/grrowt";
        merged_path = folder + "/gradtime.bin";
        final_path = folder + "/final.bin";
        copy_path = folder + "/copy.bin";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The data set of the series counts (data of series s after those of the
    // earlier series).
    void Set_Series(const std::vector<int32_t>& c)
    {
        counts = c;
        counts.push_back(0);
        firsts.assign(counts.size(), 0);
        for (size_t s = 1; s < counts.size(); ++s)
            firsts[s] = firsts[s - 1] + counts[s - 1];
        survey.ntime = static_cast<int32_t>(c.size());
        survey.num_data = c[0];
        survey.num_data_total = firsts[c.size()];
        survey.series_data_count = counts.data();
        survey.series_first = firsts.data();
    }

    // Merges every series of m parameters, each series' file written as the
    // forward model writes it for the method.
    void Merge_All(int m)
    {
        const bool data_order = model.icg >= 2;
        for (int s = 0; s < survey.ntime; ++s) {
            std::vector<float> v;
            const int n = counts[s];
            if (data_order) {
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < m; ++j)
                        v.push_back(Value(s, i, j));
            } else {
                for (int j = 0; j < m; ++j)
                    for (int i = 0; i < n; ++i)
                        v.push_back(Value(s, i, j));
            }
            Write_Floats(series_path, v);
            ASSERT_EQ(Merge_Jacobian_Files(&survey, &model, s, m, series_path.c_str(), merged_path.c_str(),
                                           final_path.c_str(), &Test_Report),
                      0);
        }
    }

    Survey_Data survey;
    Inversion_Model model;
    std::vector<int32_t> counts, firsts;
    std::string folder, series_path, merged_path, final_path, copy_path;
};

// For every layout and for equal and unequal series: the merged file has the
// size of its layout, and the block copied out of it for each series is that
// series' Jacobian exactly (data order for the incomplete method, model
// order for the standard one).
TEST_F(Time_Lapse_Jacobian, MergeThenCopyReturnsEverySeries)
{
    struct Case {
        const char* name;
        int icg, compressed, indexes, blocks;
        int64_t bytes_per_value_row;  // 0: computed below
    } cases[] = {
        {"block rows", 2, 0, 1, 0, 0},
        {"compressed with index arrays", 2, 1, 1, 0, 0},
        {"compressed without index arrays", 2, 1, 0, 0, 0},
        {"standard, Hessian time blocks", 0, 0, 1, 1, 0},
        {"standard, block-diagonal", 0, 0, 1, 0, 0},
    };
    const std::vector<std::vector<int32_t>> series_sets = {{4, 4, 4}, {3, 5, 2}};
    const int m = 3;
    for (const Case& c : cases) {
        for (const auto& set : series_sets) {
            SCOPED_TRACE(std::string(c.name) + (set[0] == set[1] ? " equal" : " unequal"));
            model.icg = c.icg;
            model.jacobian_compressed = c.compressed;
            model.time_jacobian_indexes = c.indexes;
            model.time_block_storage = c.blocks;
            Set_Series(set);
            Merge_All(m);
            const int S = survey.ntime;
            const int64_t N = survey.num_data_total;
            int64_t expected = 0;
            for (int s = 0; s < S; ++s) {
                const int64_t n = counts[s];
                expected += c.icg < 2 ? 4 * n * m : !c.compressed ? 4 * n * m * S
                                                                  : 4 * n * m + (c.indexes ? 8 * n + 4 * n * m : 0);
            }
            EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(merged_path)), expected);
            EXPECT_EQ(Time_Lapse_Block_Offset(&survey, &model, S, m), expected);
            for (int s = 0; s < S; ++s) {
                ASSERT_EQ(Copy_Jacobian_File_Block(&survey, &model, s, m, copy_path.c_str(), merged_path.c_str(), &Test_Report),
                          0);
                const std::vector<float> got = Read_Floats(copy_path);
                const int n = counts[s];
                ASSERT_EQ(got.size(), static_cast<size_t>(n * m));
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < m; ++j)
                        EXPECT_EQ(c.icg >= 2 ? got[i * m + j] : got[j * n + i], Value(s, i, j))
                            << "series " << s << " datum " << i << " parameter " << j;
            }
            // The run's Jacobian after the last series.
            const std::vector<float> final_values = Read_Floats(final_path);
            if (c.icg >= 2 && !c.compressed) {
                ASSERT_EQ(final_values.size(), static_cast<size_t>(N * m * S));
                for (int s = 0; s < S; ++s)
                    for (int i = 0; i < counts[s]; ++i)
                        for (int k = 0; k < m * S; ++k) {
                            const int owner = k / m;
                            EXPECT_EQ(final_values[(firsts[s] + i) * m * S + k], owner == s ? Value(s, i, k % m) : 0.0f);
                        }
            } else if (c.icg < 2 && !c.blocks) {
                ASSERT_EQ(final_values.size(), static_cast<size_t>(N * m * S));
                for (int s = 0; s < S; ++s)
                    for (int j = 0; j < m; ++j)
                        for (int64_t k = 0; k < N; ++k) {
                            const bool own = k >= firsts[s] && k < firsts[s] + counts[s];
                            EXPECT_EQ(final_values[(s * m + j) * N + k],
                                      own ? Value(s, static_cast<int>(k - firsts[s]), j) : 0.0f);
                        }
            }
            std::filesystem::remove(final_path);
        }
    }
}

// The whole Jacobian as block rows from the merged file of each incomplete
// layout: row g_s + i holds series s's datum i in columns s m .. s m + m - 1
// and zeros elsewhere. The standard method's file has no rows to give, and
// a short file fails with its message.
TEST_F(Time_Lapse_Jacobian, BlockRowsFromEveryIncompleteLayout)
{
    struct Case {
        const char* name;
        int compressed, indexes;
    } cases[] = {{"block rows", 0, 1}, {"compressed with index arrays", 1, 1}, {"compressed without", 1, 0}};
    const int m = 3;
    for (const Case& c : cases)
        for (const std::vector<int32_t>& set : {std::vector<int32_t>{4, 4, 4}, std::vector<int32_t>{3, 5, 2}}) {
            SCOPED_TRACE(std::string(c.name) + (set[0] == set[1] ? " equal" : " unequal"));
            model.icg = 2;
            model.jacobian_compressed = c.compressed;
            model.time_jacobian_indexes = c.indexes;
            Set_Series(set);
            Merge_All(m);
            const int S = survey.ntime;
            const int64_t N = survey.num_data_total, W = int64_t{m} * S;
            std::vector<float> rows(static_cast<size_t>(N * W), -1.0f);
            ASSERT_EQ(Read_Time_Lapse_Block_Rows(&survey, &model, m, merged_path.c_str(), rows.data(), &Test_Report), 0);
            for (int s = 0; s < S; ++s)
                for (int i = 0; i < counts[s]; ++i)
                    for (int64_t k = 0; k < W; ++k)
                        EXPECT_EQ(rows[static_cast<size_t>((firsts[s] + i) * W + k)],
                                  k / m == s ? Value(s, i, static_cast<int>(k % m)) : 0.0f)
                            << "series " << s << " datum " << i << " column " << k;
        }
    std::filesystem::resize_file(merged_path, std::filesystem::file_size(merged_path) - 4);
    std::vector<float> rows(static_cast<size_t>(survey.num_data_total * m * survey.ntime));
    Start_Report_Recording();
    EXPECT_EQ(Read_Time_Lapse_Block_Rows(&survey, &model, m, merged_path.c_str(), rows.data(), &Test_Report), 1);
    const std::vector<Recorded_Box> boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("gradtime.bin"), std::string::npos);
    model.icg = 0;
    EXPECT_EQ(Read_Time_Lapse_Block_Rows(&survey, &model, m, merged_path.c_str(), rows.data(), &Test_Report), 1);
}

// Two series of 3 and 2 data and two parameters: the block-diagonal
// model-order Jacobian is the 4 x 5 matrix whose rows 0-1 hold series 0's
// values in columns 0-2 and rows 2-3 series 1's in columns 3-4.
TEST_F(Time_Lapse_Jacobian, ThreeAndTwoDataGiveTheFourByFiveMatrix)
{
    model.icg = 0;
    model.time_block_storage = 0;
    Set_Series({3, 2});
    Merge_All(2);
    const std::vector<float> J = Read_Floats(final_path);
    const float expected[4][5] = {
        {Value(0, 0, 0), Value(0, 1, 0), Value(0, 2, 0), 0, 0},
        {Value(0, 0, 1), Value(0, 1, 1), Value(0, 2, 1), 0, 0},
        {0, 0, 0, Value(1, 0, 0), Value(1, 1, 0)},
        {0, 0, 0, Value(1, 0, 1), Value(1, 1, 1)},
    };
    ASSERT_EQ(J.size(), 20u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(J[r * 5 + c], expected[r][c]) << r << "," << c;
}

// Two cells and one shared shift column per series (series files of 3 rows:
// the cells, then the shift): the run's Jacobian is the block-diagonal 4 x 5
// matrix of the cells and one row of the shift derivatives of every datum of
// both series; the merged file keeps each series' 3 rows, so that the copy of
// series 0's cells is unchanged. The incomplete method refuses shared rows.
TEST_F(Time_Lapse_Jacobian, SharedShiftRowsFollowTheBlockDiagonalCells)
{
    model.icg = 0;
    model.time_block_storage = 0;
    Set_Series({3, 2});
    for (int s = 0; s < 2; ++s) {
        std::vector<float> v;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < counts[s]; ++i)
                v.push_back(Value(s, i, j));
        Write_Floats(series_path, v);
        ASSERT_EQ(Merge_Jacobian_Files_Shared(&survey, &model, s, 2, 1, series_path.c_str(), merged_path.c_str(),
                                              final_path.c_str(), &Test_Report),
                  0);
    }
    const std::vector<float> J = Read_Floats(final_path);
    const float expected[5][5] = {
        {Value(0, 0, 0), Value(0, 1, 0), Value(0, 2, 0), 0, 0},
        {Value(0, 0, 1), Value(0, 1, 1), Value(0, 2, 1), 0, 0},
        {0, 0, 0, Value(1, 0, 0), Value(1, 1, 0)},
        {0, 0, 0, Value(1, 0, 1), Value(1, 1, 1)},
        {Value(0, 0, 2), Value(0, 1, 2), Value(0, 2, 2), Value(1, 0, 2), Value(1, 1, 2)},
    };
    ASSERT_EQ(J.size(), 25u);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(J[r * 5 + c], expected[r][c]) << r << "," << c;
    EXPECT_EQ(Read_Floats(merged_path).size(), 15u);
    ASSERT_EQ(Copy_Jacobian_File_Block(&survey, &model, 0, 2, copy_path.c_str(), merged_path.c_str(), &Test_Report), 0);
    const std::vector<float> copied = Read_Floats(copy_path);
    ASSERT_EQ(copied.size(), 6u);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(copied[j * 3 + i], Value(0, i, j));
    model.icg = 2;
    EXPECT_NE(Merge_Jacobian_Files_Shared(&survey, &model, 0, 2, 1, series_path.c_str(), merged_path.c_str(),
                                          final_path.c_str(), &Test_Report),
              0);
}

// The compressed layout with index arrays: row j of series s starts at
// m (g_s + j) + 1, and the column numbers are s m + 1 .. s m + m.
TEST_F(Time_Lapse_Jacobian, IndexArraysNameRowsAndColumns)
{
    model.icg = 2;
    model.jacobian_compressed = 1;
    model.time_jacobian_indexes = 1;
    Set_Series({2, 3});
    const int m = 4;
    Merge_All(m);
    FILE* f = std::fopen(merged_path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const int64_t offset = Time_Lapse_Block_Offset(&survey, &model, 1, m) + 4 * 3 * m;
    ASSERT_EQ(fseeko(f, offset, SEEK_SET), 0);
    int64_t starts[3];
    ASSERT_EQ(std::fread(starts, 8, 3, f), 3u);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(starts[j], m * (2 + j) + 1);
    int32_t columns[3 * 4];
    ASSERT_EQ(std::fread(columns, 4, 12, f), 12u);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < m; ++k)
            EXPECT_EQ(columns[j * m + k], m + k + 1);
    std::fclose(f);
}

// A merged file that cannot be created fails the merge with its message; a
// missing series file too.
TEST_F(Time_Lapse_Jacobian, ShortWritesAndMissingFilesFail)
{
    model.icg = 2;
    Set_Series({2, 2});
    Write_Floats(series_path, std::vector<float>(2 * 3, 1.0f));
    Start_Report_Recording();
    EXPECT_EQ(Merge_Jacobian_Files(&survey, &model, 0, 3, series_path.c_str(), (folder + "/no/gradtime.bin").c_str(),
                                   final_path.c_str(), &Test_Report),
              1);
    EXPECT_EQ(Merge_Jacobian_Files(&survey, &model, 0, 3, (folder + "/none").c_str(), merged_path.c_str(),
                                   final_path.c_str(), &Test_Report),
              1);
    EXPECT_EQ(Shown_Boxes().size(), 2u);
}

// The electrode-shift derivatives appended to the cell Jacobian: after each
// datum's row (incomplete method), or as E more model-order rows (the
// transpose of the electrode file); nothing without movable electrodes.
TEST_F(Time_Lapse_Jacobian, CombineAppendsTheElectrodeColumns)
{
    const int n = 3, m = 2, movable = 1, E = 3 * movable;
    const std::string elec = folder + "/jacobian_elec_file.bin", rows = folder + "/rows.bin",
                      cols = folder + "/cols.bin";
    std::vector<float> shifts, cell_rows, cell_cols;
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < E; ++k)
            shifts.push_back(1000.0f + 10.0f * i + k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            cell_rows.push_back(Value(0, i, j));
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
            cell_cols.push_back(Value(0, i, j));
    Write_Floats(elec, shifts);
    Write_Floats(rows, cell_rows);
    Write_Floats(cols, cell_cols);

    model.electrodes_move = 0;
    EXPECT_EQ(Combine_Jacobian_Blocks_Electrodes(&model, n, m, elec.c_str(), rows.c_str(), cols.c_str(), &Test_Report), 0);
    EXPECT_EQ(Read_Floats(rows), cell_rows);

    model.electrodes_move = 1;
    model.movable_electrodes = movable;
    model.icg = 2;
    ASSERT_EQ(Combine_Jacobian_Blocks_Electrodes(&model, n, m, elec.c_str(), rows.c_str(), cols.c_str(), &Test_Report), 0);
    const std::vector<float> r = Read_Floats(rows);
    ASSERT_EQ(r.size(), static_cast<size_t>(n * (m + E)));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < m; ++j)
            EXPECT_EQ(r[i * (m + E) + j], Value(0, i, j));
        for (int k = 0; k < E; ++k)
            EXPECT_EQ(r[i * (m + E) + m + k], shifts[i * E + k]);
    }

    model.icg = 0;
    ASSERT_EQ(Combine_Jacobian_Blocks_Electrodes(&model, n, m, elec.c_str(), rows.c_str(), cols.c_str(), &Test_Report), 0);
    const std::vector<float> c = Read_Floats(cols);
    ASSERT_EQ(c.size(), static_cast<size_t>((m + E) * n));
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(c[j * n + i], Value(0, i, j));
    for (int k = 0; k < E; ++k)
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(c[(m + k) * n + i], shifts[i * E + k]);
}

}  // namespace
