// J'WJ through DSYRK against a dense product, packed and band files, the
// Hessian file reader and the resolution copies.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "lsq/normal_equations.h"
#include "lsq_fixture.h"
#include "shell/thread_count.h"
#include "run_report_capture.h"

namespace {

// Dense J'WJ, J rows x n column by column.
std::vector<double> Dense_JtWJ(const std::vector<float>& j, int64_t rows, int64_t n, const float* w)
{
    std::vector<double> a(n * n, 0.0);
    for (int64_t r = 0; r < n; ++r)
        for (int64_t c = 0; c < n; ++c) {
            double s = 0;
            for (int64_t i = 0; i < rows; ++i)
                s += static_cast<double>(j[r * rows + i]) * j[c * rows + i] * (w ? w[i] : 1.0);
            a[r * n + c] = s;
        }
    return a;
}

std::vector<double> Read_Doubles(const char* path)
{
    std::vector<double> v;
    FILE* f = fopen(path, "rb");
    if (!f)
        return v;
    double x;
    while (fread(&x, 8, 1, f) == 1)
        v.push_back(x);
    fclose(f);
    return v;
}

TEST(NormalEquations, PackedFileEqualsDenseProduct)
{
    Lsq_Records rec;
    struct Case {
        int64_t rows, n;
    } cases[] = {
        {97, 13},    // rows not a multiple of the block (rows / 4 = 24 rows a block); one tile
        {130, 300},  // tiles of 128 columns: two whole and a narrow third in each direction
    };
    for (const Case& size : cases) {
        for (int robust = 0; robust <= 1; ++robust) {
            SCOPED_TRACE(testing::Message() << size.rows << " rows, " << size.n << " columns, robust " << robust);
            const int64_t rows = size.rows, n = size.n;
            const std::vector<float> jac = Pseudo_Random(rows * n, 1);
            std::vector<float> w(rows);
            for (int64_t i = 0; i < rows; ++i)
                w[i] = 0.5f + static_cast<float>(i % 7) * 0.25f;
            const std::string path = rec.Path("hessarra.bin");
            std::vector<float> j = jac;
            ASSERT_EQ(normhbuf(w.data(), robust, n, j.data(), rows, path.c_str(), &Test_Report), 0);
            EXPECT_EQ(j, jac);  // the Jacobian is left as it was
            const auto packed = Read_Doubles(path.c_str());
            ASSERT_EQ(static_cast<int64_t>(packed.size()), n * (n + 1) / 2);
            const auto want = Dense_JtWJ(jac, rows, n, robust ? w.data() : nullptr);
            for (int64_t c = 0; c < n; ++c)
                for (int64_t r = c; r < n; ++r)
                    EXPECT_NEAR(packed[Packed_Index(n, r, c)], want[r * n + c], 1e-10 * (1 + std::fabs(want[r * n + c])));
            // Read back into a buffer.
            std::vector<double> buf(n * n, -1.0);
            EXPECT_EQ(Read_Hessian_File(path.c_str(), buf.data(), n, 0, 0, &Test_Report), 0);
            EXPECT_EQ(std::vector<double>(buf.begin(), buf.begin() + packed.size()), packed);
        }
    }
}

TEST(NormalEquations, ReadFailuresAreReported)
{
    Lsq_Records rec;
    std::vector<double> buf(16);
    EXPECT_EQ(Read_Hessian_File(rec.Path("none.bin").c_str(), buf.data(), 4, 0, 0, &Test_Report), 2);
    const std::string path = rec.Path("short.bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(buf.data(), 8, 9, f);  // 10 needed for n = 4
    fclose(f);
    EXPECT_EQ(Read_Hessian_File(path.c_str(), buf.data(), 4, 0, 0, &Test_Report), 1);
    const auto boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "Hessian File Open Error Message");
    EXPECT_EQ(boxes[1].title, "Hessian file read error message");
    EXPECT_NE(boxes[1].text.find("Number of values read is 9."), std::string::npos);
}

// Time-lapse blocks: series of different data counts; weights indexed by
// each series' own first datum.
TEST(NormalEquations, TimeBlocksPackedAndBand)
{
    for (int band = 0; band <= 1; ++band) {
        Lsq_Records rec;
        Inversion_Model* m = rec.model.get();
        rec.Grid(5, 1, 1);
        const int64_t n = 5, S = 3;
        int32_t counts[4] = {9, 6, 11, 0};
        rec.survey->ntime = S;
        rec.survey->series_data_count = counts;
        rec.survey->num_data = 11;
        m->time_block_hessian = 1;
        m->time_block_storage = band;
        const int64_t total = 26;
        std::vector<float> w(total);
        for (int64_t i = 0; i < total; ++i)
            w[i] = 1.0f + 0.1f * i;
        // File: per series, per parameter, that series' data.
        std::vector<std::vector<float>> blocks;
        const std::string jpath = rec.Path("gradtime.bin");
        FILE* f = fopen(jpath.c_str(), "wb");
        for (int s = 0; s < S; ++s) {
            blocks.push_back(Pseudo_Random(counts[s] * n, 20 + s));
            fwrite(blocks[s].data(), 4, blocks[s].size(), f);
        }
        fclose(f);
        const std::string hpath = rec.Path("hess.bin");
        ASSERT_EQ(
            Calculate_Hessian_Time_Blocks(rec.survey.get(), m, w.data(), 1, jpath.c_str(), hpath.c_str(), &Test_Report),
            0);
        const auto got = Read_Doubles(hpath.c_str());
        const int64_t N = S * n;
        const int64_t width = n + 1;
        EXPECT_EQ(m->time_block_band_width, band ? width : 0);
        ASSERT_EQ(static_cast<int64_t>(got.size()), band ? N * width : N * (N + 1) / 2);
        int64_t first = 0;
        std::vector<double> dense(N * N, 0.0);
        for (int s = 0; s < S; ++s) {
            const auto b = Dense_JtWJ(blocks[s], counts[s], n, w.data() + first);
            for (int64_t r = 0; r < n; ++r)
                for (int64_t c = 0; c < n; ++c)
                    dense[(s * n + r) * N + s * n + c] = b[r * n + c];
            first += counts[s];
        }
        for (int64_t c = 0; c < N; ++c)
            for (int64_t r = c; r < N; ++r) {
                double v;
                if (band) {
                    if (r - c >= width)
                        continue;
                    v = got[c * width + (r - c)];
                } else {
                    v = got[Packed_Index(N, r, c)];
                }
                EXPECT_NEAR(v, dense[r * N + c], 1e-10 * (1 + std::fabs(dense[r * N + c]))) << r << "," << c;
            }
        rec.survey->series_data_count = nullptr;
    }
}

TEST(NormalEquations, HessianCopiesForResolution)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    const int64_t n = 4;
    std::vector<double> packed(n * (n + 1) / 2);
    for (size_t k = 0; k < packed.size(); ++k)
        packed[k] = 1.0 + k;
    EXPECT_EQ(hess_save(m, 0, 0, packed.data(), n, &Test_Report), 0);
    EXPECT_TRUE(Read_Doubles(m->buffer_file_names[Hessian_File_Slot]).empty());  // resolution off: nothing
    m->model_resolution = 1;
    EXPECT_EQ(hess_save(m, 1, 1, packed.data(), n, &Test_Report), 0);
    EXPECT_EQ(Read_Doubles(m->buffer_file_names[Hessian_Damped_IP_File_Slot]), packed);
    m->approximate_resolution = 1;
    EXPECT_EQ(hess_save(m, 0, 0, packed.data(), n, &Test_Report), 0);
    const std::vector<double> diag = {packed[0], packed[4], packed[7], packed[9]};
    EXPECT_EQ(Read_Doubles(m->buffer_file_names[Hessian_File_Slot]), diag);
}

}  // namespace

// J'WJ is the same, bit for bit, whatever the threads: each element is summed
// by one BLAS thread in the same order. Large enough for the BLAS to share
// the work out.
TEST(NormalEquations, SameOnAnyThreadCount)
{
    Lsq_Records rec;
    const int64_t rows = 1200, n = 700;
    const std::vector<float> jac = Pseudo_Random(rows * n, 3);
    std::vector<float> w(rows);
    for (int64_t i = 0; i < rows; ++i)
        w[i] = 0.5f + static_cast<float>(i % 5) * 0.25f;
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    std::vector<double> first;
    for (int threads : {1, 4, 16}) {
        omp_set_num_threads(threads);
        const std::string path = rec.Path("hessarra.bin");
        std::vector<float> j = jac;
        ASSERT_EQ(normhbuf(w.data(), 1, n, j.data(), rows, path.c_str(), &Test_Report), 0);
        const auto packed = Read_Doubles(path.c_str());
        ASSERT_EQ(static_cast<int64_t>(packed.size()), n * (n + 1) / 2);
        if (first.empty())
            first = packed;
        else
            EXPECT_EQ(std::memcmp(packed.data(), first.data(), 8 * first.size()), 0) << threads << " threads";
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}

// The Cholesky factor of a large matrix (panels over the threads) is the same
// on 1, 4 and 16 threads, reproduces the matrix, and a matrix that is not
// positive definite is reported with its first failing minor.
TEST(NormalEquations, CholeskyFactorSameOnAnyThreadCount)
{
    const int64_t n = 1300, k = 200;
    const std::vector<float> g = Pseudo_Random(n * k, 11);
    // A = G G' / k + I: symmetric positive definite, column-major.
    std::vector<double> a(n * n, 0.0);
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c; r < n; ++r) {
            double s = 0;
            for (int64_t i = 0; i < k; ++i)
                s += static_cast<double>(g[r * k + i]) * g[c * k + i];
            a[c * n + r] = a[r * n + c] = s / k + (r == c ? 1.0 : 0.0);
        }
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    std::vector<double> first;
    for (int threads : {1, 4, 16}) {
        omp_set_num_threads(threads);
        std::vector<double> f = a;
        ASSERT_EQ(Dense_Cholesky_Factor(n, f.data()), 0);
        if (first.empty()) {
            first = f;
        } else {
            bool same = true;
            for (int64_t c = 0; c < n && same; ++c)
                same = std::memcmp(&f[c * n + c], &first[c * n + c], 8 * (n - c)) == 0;
            EXPECT_TRUE(same) << threads << " threads";
        }
    }
    // L L' against A on a sample of entries.
    for (int64_t c = 0; c < n; c += 131)
        for (int64_t r = c; r < n; r += 97) {
            double s = 0;
            for (int64_t i = 0; i <= c; ++i)
                s += first[i * n + r] * first[i * n + c];
            EXPECT_NEAR(s, a[c * n + r], 1e-9 * (1 + std::fabs(a[c * n + r])));
        }
    // A negative pivot in the second panel.
    std::vector<double> bad = a;
    bad[200 * n + 200] = -5.0;
    EXPECT_EQ(Dense_Cholesky_Factor(n, bad.data()), 201);
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}
