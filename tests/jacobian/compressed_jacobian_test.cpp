// The wavelet-compressed Jacobian files: rows rebuilt from every coefficient
// equal the Jacobian rows; a cut-off drops exactly the coefficients at or
// below it and keeps each rebuilt row within sqrt(k) t (largest coefficient)
// of the original (k dropped); the worked cut-off cases of a compression and
// a recompression; the memory rule's three passes (the run's cut-off only);
// the same files on one and eight threads; a short Jacobian file refused.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jacobian/compressed_jacobian.h"
#include "jacobian/wavelet.h"
#include "platform/reporter.h"
#include "run_report_capture.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

std::vector<char> Read_Bytes(const std::string& path)
{
    std::vector<char> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        v.insert(v.end(), buffer, buffer + got);
    fclose(f);
    return v;
}

// A model block of nx x ny cells and nl layers with its survey grid, the run's
// wavelet buffers for R rows and the buffer files in a folder of its own.
struct Compression_Fixture {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    std::string dir, jacobian;
    int64_t R, N, L;
    int64_t saved_budget = System_Info.Block_Budget_Bytes;

    Compression_Fixture(int nx, int ny, int nl, int64_t rows) : R(rows)
    {
        Compression_Error_Wait_Ms = 0;
        dir = ::testing::TempDir() + "wavecompXXXXXX";
        EXPECT_NE(mkdtemp(dir.data()), nullptr);
        survey->ngridx = nx + 1;
        survey->ngridy = ny + 1;
        model->nlevels = nl;
        model->nmodel_blocks = nx * ny * nl;
        model->nparams = model->nmodel_blocks;
        N = model->nmodel_blocks;
        for (int slot : {Slot_Gradcomp, Slot_Gradcomp_I, Slot_Gradtemp, Slot_Gradtemp_I})
            snprintf(model->buffer_file_names[slot], sizeof model->buffer_file_names[slot], "%s/slot%d.bin",
                     dir.c_str(), slot);
        jacobian = dir + "/grrowt";
        EXPECT_EQ(Allocate_Wavelet_Buffers(model.get(), R, 1, &Test_Report), 0);
        L = model->wavelet_size;
        model->compression_cutoff_run = model->compression_cutoff = 0.003f;
    }
    ~Compression_Fixture()
    {
        System_Info.Block_Budget_Bytes = saved_budget;
        Free_Wavelet_Buffers(model.get());
        for (int slot : {Slot_Gradcomp, Slot_Gradcomp_I, Slot_Gradtemp, Slot_Gradtemp_I})
            unlink(model->buffer_file_names[slot]);
        unlink(jacobian.c_str());
        rmdir(dir.c_str());
    }
    void Write_Jacobian(const std::vector<float>& J, size_t count) const
    {
        FILE* f = fopen(jacobian.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(J.data(), 4, count, f);
        fclose(f);
    }
    int Compress() { return Compress_Jacobian_File_One(&System_Info, survey.get(), model.get(), R, jacobian.c_str(), &Test_Report); }

    // The kept positions and values of row r, from the files.
    void Row(int64_t r, std::vector<int32_t>* positions, std::vector<float>* values) const
    {
        const std::vector<char> p = Read_Bytes(model->buffer_file_names[Slot_Gradcomp_I]);
        const std::vector<char> v = Read_Bytes(model->buffer_file_names[Slot_Gradcomp]);
        positions->clear();
        values->clear();
        for (int64_t k = model->compressed_row_starts[r]; k < model->compressed_row_starts[r + 1]; ++k) {
            uint16_t q;
            float x;
            std::memcpy(&q, p.data() + 2 * k, 2);
            std::memcpy(&x, v.data() + 4 * k, 4);
            positions->push_back(q);
            values->push_back(x);
        }
    }
    // Row r rebuilt here: the kept coefficients in an L-vector, the inverse
    // transform, back to cell order.
    std::vector<float> Rebuilt(int64_t r) const
    {
        std::vector<int32_t> positions;
        std::vector<float> values;
        Row(r, &positions, &values);
        std::vector<float> c(static_cast<size_t>(L), 0.0f), cells(static_cast<size_t>(L));
        for (size_t k = 0; k < positions.size(); ++k)
            c[static_cast<size_t>(positions[k])] = values[k];
        EXPECT_EQ(Wavelet_Transform(c.data(), L, -1), 0);
        for (int64_t p = 0; p < L; ++p)
            cells[static_cast<size_t>(model->wavelet_index[p])] = c[static_cast<size_t>(p)];
        cells.resize(static_cast<size_t>(N));
        return cells;
    }
};

std::vector<float> Smooth_Rows(int64_t R, int64_t N)
{
    std::vector<float> J(static_cast<size_t>(R * N));
    for (int64_t i = 0; i < R; ++i)
        for (int64_t j = 0; j < N; ++j)
            J[static_cast<size_t>(i * N + j)] =
                static_cast<float>(std::exp(-0.1 * std::abs(j - 3 * i)) * std::cos(0.3 * j + i) + (i == 2 ? 0 : 1e-3 * j));
    for (int64_t j = 0; j < N; ++j)
        J[static_cast<size_t>(4 * N + j)] = 0.0f;   // a row of zeros keeps nothing
    return J;
}

}  // namespace

TEST(CompressedJacobian, CutOffZeroRebuildsEveryRowAndACutOffBoundsTheError)
{
    Compression_Fixture f(5, 4, 3, 9);   // N = 60, L = 64
    ASSERT_EQ(f.L, 64);
    const std::vector<float> J = Smooth_Rows(f.R, f.N);
    f.Write_Jacobian(J, J.size());
    f.model->compression_cutoff_run = 0.0f;
    ASSERT_EQ(f.Compress(), 0);
    EXPECT_EQ(f.model->compressed_row_starts[5], f.model->compressed_row_starts[4]);   // the zero row
    for (int64_t r = 0; r < f.R; ++r) {
        const std::vector<float> row = f.Rebuilt(r);
        for (int64_t j = 0; j < f.N; ++j)
            EXPECT_NEAR(row[static_cast<size_t>(j)], J[static_cast<size_t>(r * f.N + j)], 1e-6) << r << " " << j;
    }
    const std::vector<int64_t> all(f.model->compressed_row_starts, f.model->compressed_row_starts + f.R + 1);

    const float t = 0.05f;
    f.model->compression_cutoff_run = t;
    ASSERT_EQ(f.Compress(), 0);
    EXPECT_LT(f.model->compressed_row_starts[f.R], all[static_cast<size_t>(f.R)]);
    for (int64_t r = 0; r < f.R; ++r) {
        if (r == 4)
            continue;
        // The full transform of the row (cut-off 0 kept every coefficient).
        std::vector<float> c(static_cast<size_t>(f.L));
        std::copy(J.begin() + r * f.N, J.begin() + (r + 1) * f.N, c.begin());
        std::vector<float> work(static_cast<size_t>(f.L + 1));
        Pad_Row_For_Wavelet(f.model->wavelet_index, static_cast<int>(f.N), static_cast<int>(f.L), c.data(), work.data());
        ASSERT_EQ(Wavelet_Transform(c.data(), f.L, 1), 0);
        double top = 0;
        for (float x : c)
            top = std::max(top, static_cast<double>(std::fabs(x)));
        int64_t dropped = 0;
        for (float x : c)
            dropped += std::fabs(x) <= t * top;
        EXPECT_EQ(f.model->compressed_row_starts[r + 1] - f.model->compressed_row_starts[r], f.L - dropped) << r;
        const std::vector<float> row = f.Rebuilt(r);
        double error2 = 0;
        for (int64_t j = 0; j < f.N; ++j) {
            const double e = row[static_cast<size_t>(j)] - J[static_cast<size_t>(r * f.N + j)];
            error2 += e * e;
        }
        EXPECT_LE(std::sqrt(error2), std::sqrt(static_cast<double>(dropped)) * t * top + 1e-6) << r;
    }
    EXPECT_FLOAT_EQ(f.model->compression_cutoff, 0.003f);
}

// A row built in the wavelet domain (N = L = 16, no padding): largest
// coefficient 100, others 0.29, 0.31, 0.44, 0.46. At t = 0.003 the 0.29 goes,
// the rest stay; the recompression (t = 0.0045) drops the 0.31 and 0.44 and
// keeps the 0.46.
TEST(CompressedJacobian, CutOffCasesOfCompressionAndRecompression)
{
    Compression_Fixture f(4, 2, 2, 1);
    ASSERT_EQ(f.L, 16);
    Set_Wavelet_Length(f.model.get(), f.survey->ngridx, f.survey->ngridy);
    Set_Wavelet_Ordering(f.model.get());
    std::vector<float> c(16, 0.0f), work(17);
    c[0] = 100.0f;
    c[3] = 0.29f;
    c[6] = 0.31f;
    c[9] = 0.44f;
    c[12] = 0.46f;
    ASSERT_EQ(Wavelet_Transform(c.data(), 16, -1), 0);
    Wavelet_To_Model_Order(f.model->wavelet_index, 16, c.data(), work.data());
    f.Write_Jacobian(c, 16);
    ASSERT_EQ(f.Compress(), 0);
    std::vector<int32_t> positions;
    std::vector<float> values;
    f.Row(0, &positions, &values);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 6, 9, 12}));
    float t = 0.003f;
    EXPECT_EQ(Recompress_Jacobian_Matrix(
                  16, 1, f.model->buffer_file_names[Slot_Gradcomp], f.model->buffer_file_names[Slot_Gradcomp_I],
                  f.model->buffer_file_names[Slot_Gradtemp], f.model->buffer_file_names[Slot_Gradtemp_I],
                  f.model->compressed_row_starts, &t, &Test_Report),
              2);
    EXPECT_FLOAT_EQ(t, 0.0045f);
    f.Row(0, &positions, &values);
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 12}));
    EXPECT_NEAR(values[1], 0.46f, 1e-5);
    EXPECT_TRUE(Read_Bytes(f.model->buffer_file_names[Slot_Gradtemp]).empty());

    // The refilter leaves what fits alone; a budget below it fails after the
    // three re-thresholdings (each raising the run's cut-off by half).
    int64_t kept = 0;
    System_Info.Block_Budget_Bytes = 1 << 20;
    EXPECT_EQ(Compress_Jacobian_With_Refilter(&System_Info, f.model.get(), 1, &kept, &Test_Report), 0);
    EXPECT_EQ(kept, 2);
    System_Info.Block_Budget_Bytes = 12 + 6 * 1 - 1;   // not even one coefficient
    f.model->compression_cutoff_run = 0.003f;
    Start_Report_Recording();
    EXPECT_EQ(Compress_Jacobian_With_Refilter(&System_Info, f.model.get(), 1, &kept, &Test_Report), 1);
    EXPECT_NEAR(f.model->compression_cutoff_run, 0.003f * 1.5f * 1.5f * 1.5f, 1e-7);
    EXPECT_EQ(kept, 1);   // the largest coefficient is always kept
}

// Under a budget no compression meets, the memory rule compresses three
// times with the run's cut-off raised to 0.006 and 0.008; the user's stays.
// One and eight threads write the same files; a short Jacobian file is
// refused with a box and leaves no compressed files.
TEST(CompressedJacobian, MemoryRuleThreadsAndShortFile)
{
    Compression_Fixture f(5, 4, 3, 40);
    const std::vector<float> J = Smooth_Rows(f.R, f.N);
    f.Write_Jacobian(J, J.size());
    System_Info.Block_Budget_Bytes = 6 * 10;
    ASSERT_EQ(Compress_Jacobian_To_Memory_Limit(&System_Info, f.survey.get(), f.model.get(), f.R, f.jacobian.c_str(), &Test_Report), 0);
    EXPECT_NEAR(f.model->compression_cutoff_run, 0.008f, 1e-7);
    EXPECT_FLOAT_EQ(f.model->compression_cutoff, 0.003f);
    System_Info.Block_Budget_Bytes = f.saved_budget;

    f.model->compression_cutoff_run = 0.003f;
    const int saved = omp_get_max_threads();
    std::vector<char> files[2][2];
    for (int k = 0; k < 2; ++k) {
        omp_set_num_threads(k == 0 ? 1 : 8);
        ASSERT_EQ(f.Compress(), 0);
        files[k][0] = Read_Bytes(f.model->buffer_file_names[Slot_Gradcomp]);
        files[k][1] = Read_Bytes(f.model->buffer_file_names[Slot_Gradcomp_I]);
    }
    omp_set_num_threads(saved);
    EXPECT_FALSE(files[0][0].empty());
    EXPECT_EQ(files[0][0], files[1][0]);
    EXPECT_EQ(files[0][1], files[1][1]);

    f.Write_Jacobian(J, J.size() - 1);
    Start_Report_Recording();
    EXPECT_EQ(f.Compress(), 1);
    ASSERT_EQ(Shown_Boxes().size(), 1u);
    EXPECT_EQ(Shown_Boxes()[0].title, "File Size");
    EXPECT_TRUE(Read_Bytes(f.model->buffer_file_names[Slot_Gradcomp]).empty());
}
