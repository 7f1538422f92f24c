// Right-hand side J'Wr from every Jacobian source against a dense product,
// robust weights against hand values, and file failures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <unistd.h>

#include "jacobian/compressed_jacobian.h"
#include "jacobian/wavelet.h"
#include "lsq/normal_equations.h"
#include "lsq/right_hand_side.h"
#include "lsq_fixture.h"
#include "shell/system_info.h"
#include "run_report_capture.h"

namespace {

// The file holds the bare 4-byte floats with no header, and mode "wb" replaces earlier content, so
// one path can serve several layouts in turn. The ASSERT macros need a void function, and a
// failure here returns from the helper only, not from the calling test.
void Write_Floats(const std::string& path, const std::vector<float>& v)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(v.data(), 4, v.size(), f), v.size());
    fclose(f);
}

// g (n values) of rows misfits into *g, robust weights into *w, without
// robust weighting (cut-off 0.1); no Jacobian source yet.
Rhs_Request Request(std::vector<float>* w, const std::vector<float>& misfit, int64_t n, int64_t rows,
                    std::vector<double>* g)
{
    // The request stores raw pointers into the caller's vectors, so w, misfit and g must outlive
    // it and must not be resized while it is in use. A temporary misfit vector would leave a
    // dangling pointer.
    Rhs_Request request;
    request.weights = w->data();
    request.eps = 0.1f;
    request.n = n;
    request.rows = rows;
    request.misfit = misfit.data();
    request.rhs = g->data();
    return request;
}

// With the first argument 1 the weight is 1 / sqrt(y^2 + eps^2). For eps 4, y = 3 gives 1/5 = 0.2,
// y = -4 gives 1/sqrt(32), and y = 0 gives the largest weight, 1/4.
TEST(RobustWeights, HandValues)
{
    const double y[3] = {3, -4, 0};
    float w[3];
    Calculate_rd_dbl(1, 3, 4.0f, y, w);
    EXPECT_FLOAT_EQ(w[0], 0.2f);
    EXPECT_FLOAT_EQ(w[1], 1.0f / std::sqrt(32.0f));
    EXPECT_FLOAT_EQ(w[2], 0.25f);
    // w[0] still holds 0.2 from the call above, so reading exactly 1 shows that the unweighted
    // mode writes the array as well.
    Calculate_rd_dbl(2, 3, 4.0f, y, w);  // only exactly 1 weights
    EXPECT_EQ(w[0], 1.0f);
    const float yf[2] = {0.3f, 0.0f};
    // The float variant follows the same formula: 0.3 with eps 0.4 gives 1/0.5 = 2, and a zero
    // misfit gives 1/0.4 = 2.5.
    Calculate_rd_flt(1, 2, 0.4f, yf, w);
    EXPECT_NEAR(w[0], 2.0f, 1e-6);
    EXPECT_NEAR(w[1], 2.5f, 1e-6);
}

// Runs the same 41 x 9 matrix through three sources, with and without robust weights. All three
// must agree with a product summed directly in double.
TEST(RightHandSide, OneSeriesFromMemoryRowFileAndColumnFile)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    const int64_t rows = 41, n = 9;
    rec.survey->ntime = 1;
    rec.survey->num_data = rows;
    const std::vector<float> jac = Pseudo_Random(rows * n, 2);  // column by column
    std::vector<float> misfit = Pseudo_Random(rows, 3);
    std::vector<float> by_rows(rows * n);
    // Transposes the column-ordered matrix: entry (i, j) moves from j * rows + i to i * n + j, the
    // order of the row file.
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < n; ++j)
            by_rows[i * n + j] = jac[j * rows + i];
    const std::string row_file = rec.Path("grrowt"), column_file = rec.Path("gradmatrix.bin");
    Write_Floats(row_file, by_rows);
    Write_Floats(column_file, jac);
    std::vector<double> sums(n);
    // The model only borrows this storage. The pointer is cleared at the end of the test because
    // sums is destroyed before rec.
    m->sensitivity_sums = sums.data();
    const float eps = 0.3f;
    for (int dataconstr : {0, 1}) {
        std::vector<double> want(n, 0.0), want_sums(n, 0.0);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t i = 0; i < rows; ++i) {
                const double y = misfit[i];
                // The weight enters the right-hand side once, as J'Wr, while the sums of squares
                // below stay unweighted for both settings of dataconstr.
                const double w = dataconstr == 1 ? 1 / std::sqrt(y * y + eps * eps) : 1;
                want[j] += jac[j * rows + i] * y * w;
                want_sums[j] += static_cast<double>(jac[j * rows + i]) * jac[j * rows + i];
            }
        // Source 0 is the matrix in memory, 1 the row file and 2 the column file. Both file names
        // are set in every pass; only data_compression and the jacobian pointer differ.
        for (int source = 0; source < 3; ++source) {
            m->data_compression = source == 1;
            // The fill values -7 and -1 expose a call that adds to old content or leaves entries
            // unwritten.
            std::vector<double> g(n, -7.0);
            std::vector<float> w(rows);
            std::fill(sums.begin(), sums.end(), -1.0);
            Rhs_Request request = Request(&w, misfit, n, rows, &g);
            request.eps = eps;
            request.dataconstr = dataconstr;
            request.column_file = column_file.c_str();
            request.row_file = row_file.c_str();
            request.jacobian = source == 0 ? jac.data() : nullptr;
            ASSERT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), 0);
            for (int64_t j = 0; j < n; ++j)
                EXPECT_NEAR(g[j], want[j], 1e-5) << source << " " << j;
            // The sums of squared column entries are compared for the memory and row-file passes
            // only.
            if (source < 2) {
                for (int64_t j = 0; j < n; ++j)
                    EXPECT_NEAR(sums[j], want_sums[j], 1e-5) << source;
            }
            if (dataconstr == 1) {
                EXPECT_NEAR(w[5], 1 / std::sqrt(misfit[5] * misfit[5] + eps * eps), 1e-6);
            } else {
                EXPECT_EQ(w[5], 1.0f);
            }
        }
    }
    m->sensitivity_sums = nullptr;
}

// Each failure must come back as a return code: RHS_FILE_ERROR for the one-series files and
// RHS_SERIES_FILE_ERROR for the time-lapse file.
TEST(RightHandSide, MissingOrShortFilesFail)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    const int64_t rows = 10, n = 4;
    rec.survey->ntime = 1;
    rec.survey->num_data = rows;
    std::vector<float> misfit(rows, 1.0f), w(rows);
    std::vector<double> g(n);
    const std::string missing = rec.Path("none"), short_file = rec.Path("short");
    // 39 floats instead of 10 x 4 = 40. The count is one short in either storage order, so the
    // same file serves as row file and as column file.
    Write_Floats(short_file, std::vector<float>(rows * n - 1, 1.0f));
    for (int compression : {0, 1}) {
        m->data_compression = compression;
        for (const std::string& path : {missing, short_file}) {
            Rhs_Request request = Request(&w, misfit, n, rows, &g);
            request.column_file = path.c_str();
            request.row_file = path.c_str();
            EXPECT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), RHS_FILE_ERROR) << compression << path;
        }
    }
    // Time-lapse file missing.
    int32_t counts[3] = {5, 5, 0};
    // Two series of 5 data each make up the 10 rows. The right-hand side then needs n values per
    // series, which is why g2 has 8 entries.
    rec.survey->ntime = 2;
    rec.survey->num_data_total = 10;
    rec.survey->series_data_count = counts;
    std::vector<double> g2(2 * n);
    const Rhs_Request series_request = Request(&w, misfit, n, rows, &g2);
    EXPECT_EQ(calrhs(rec.survey.get(), m, &series_request, &Test_Report), RHS_SERIES_FILE_ERROR);
    // counts is a local array, so the survey must not keep pointing to it when the test ends.
    rec.survey->series_data_count = nullptr;
    EXPECT_FALSE(Shown_Boxes().empty());
}

// The wavelet variant reads the compressed files: with every coefficient
// kept (cut-off 0) it gives the row file's right-hand side, and with a
// cut-off the exact transpose G' f of the rows rebuilt from the kept
// coefficients. A missing or short compressed file fails with its message.
TEST(RightHandSide, WaveletCompressedRows)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    rec.Grid(3, 2, 2);   // N = 12, L = 16
    const int64_t rows = 30, n = 12;
    rec.survey->num_data = rows;
    std::vector<float> J = Pseudo_Random(rows * n, 8);   // row by row
    // The factor is at most 1 and varies from entry to entry, which spreads the magnitudes and
    // gives the cut-off small coefficients to drop. J is changed in place, so some exponents use
    // entries that are already scaled.
    for (int64_t k = 0; k < rows * n; ++k)
        J[k] *= static_cast<float>(std::pow(10.0, -1.5 * std::fabs(J[(k * 31) % (rows * n)])));
    const std::vector<float> misfit = Pseudo_Random(rows, 9);
    const std::string row_file = rec.Path("grrowt");
    Write_Floats(row_file, J);
    ASSERT_EQ(Allocate_Wavelet_Buffers(m, rows, 1, &Test_Report), 0);
    Compression_Error_Wait_Ms = 0;
    m->data_compression = 1;
    m->jacobian_compressed = 1;
    for (float t : {0.0f, 0.1f}) {
        SCOPED_TRACE(t);
        m->compression_cutoff_run = t;
        ASSERT_EQ(Compress_Jacobian_File_One(&System_Info, rec.survey.get(), m, rows, row_file.c_str(), &Test_Report), 0);
        // G' f from the rebuilt rows, in double.
        const int64_t kept = m->compressed_row_starts[rows];
        // The last row start is the total number of kept coefficients. The extra element keeps the
        // vectors non-empty even if nothing is kept.
        std::vector<uint16_t> positions(static_cast<size_t>(kept + 1));
        std::vector<float> values(static_cast<size_t>(kept + 1));
        ASSERT_EQ(Read_Compressed_Jacobian_Block(m->wavelet_size, rows, m->compressed_row_starts, positions.data(),
                                                 nullptr, values.data(), m->buffer_file_names[Slot_Gradcomp],
                                                 m->buffer_file_names[Slot_Gradcomp_I]),
                  0);
        // G owns nothing: it points into the two local vectors and the model's row starts and
        // index, all of which must stay alive while rows are rebuilt.
        Compressed_Jacobian G;
        G.m = rows;
        G.N = n;
        G.L = m->wavelet_size;
        G.starts = m->compressed_row_starts;
        G.positions16 = positions.data();
        G.values = values.data();
        G.index = m->wavelet_index;
        std::vector<double> want(n, 0.0), exact(n, 0.0);
        std::vector<float> row(static_cast<size_t>(G.L + 1)), work(static_cast<size_t>(G.L + 1));
        // want uses the rows rebuilt from kept coefficients, exact the original rows. They may
        // differ once the cut-off drops something, so each variant is checked against its own
        // reference.
        for (int64_t i = 0; i < rows; ++i) {
            Rebuild_Compressed_Row(&G, i, row.data(), work.data());
            for (int64_t j = 0; j < n; ++j) {
                want[j] += static_cast<double>(row[j]) * misfit[i];
                exact[j] += static_cast<double>(J[i * n + j]) * misfit[i];
            }
        }
        std::vector<double> g(n, -7.0), rows_g(n, -7.0);
        std::vector<float> w(rows);
        m->wavelet_compression = 1;
        Rhs_Request request = Request(&w, misfit, n, rows, &g);
        request.row_file = row_file.c_str();
        ASSERT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), 0);
        // The same request now goes through the plain row file. Its result is sent to rows_g so
        // that g stays available for the comparison.
        m->wavelet_compression = 0;
        request.rhs = rows_g.data();
        ASSERT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), 0);
        for (int64_t j = 0; j < n; ++j) {
            EXPECT_NEAR(g[j], want[j], 1e-5) << j;
            EXPECT_NEAR(rows_g[j], exact[j], 1e-5) << j;
            if (t == 0)
                EXPECT_NEAR(g[j], rows_g[j], 1e-5) << j;
        }
        if (t > 0)
            EXPECT_LT(kept, rows * n);
    }
    m->wavelet_compression = 1;
    std::vector<double> g(n);
    std::vector<float> w(rows);
    Start_Report_Recording();
    // Four bytes leave a single float of the values file, far fewer than the row starts call for.
    ASSERT_EQ(truncate(m->buffer_file_names[Slot_Gradcomp], 4), 0);
    Rhs_Request request = Request(&w, misfit, n, rows, &g);
    request.row_file = row_file.c_str();
    EXPECT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), RHS_FILE_ERROR);
    // With the second compressed file gone too, the same request must fail again. One message per
    // failed call makes the two boxes expected below.
    unlink(m->buffer_file_names[Slot_Gradcomp_I]);
    EXPECT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), RHS_FILE_ERROR);
    EXPECT_EQ(Shown_Boxes().size(), 2u);
    Free_Wavelet_Buffers(m);
}

// Time-lapse sources, series of different data counts.
TEST(RightHandSide, TimeLapseSourcesWithUnequalSeries)
{
    Lsq_Records rec;
    Inversion_Model* m = rec.model.get();
    const int64_t n = 6, S = 3;
    int32_t counts[4] = {7, 4, 9, 0};
    const int64_t total = 20;
    rec.survey->ntime = S;
    rec.survey->num_data = 9;
    rec.survey->num_data_total = total;
    rec.survey->series_data_count = counts;
    // Block-diagonal Jacobian of the whole set: datum i of series s has
    // values only in columns s n .. s n + n - 1.
    std::vector<float> full(total * S * n, 0.0f);  // column by column
    const std::vector<float> vals = Pseudo_Random(total * n, 4);
    std::vector<int64_t> series_of(total), first(S + 1, 0);
    // Running offsets of the series: counts 7, 4 and 9 give first = 0, 7, 11, 20.
    for (int s = 0; s < S; ++s)
        first[s + 1] = first[s] + counts[s];
    for (int s = 0; s < S; ++s)
        for (int64_t i = first[s]; i < first[s + 1]; ++i) {
            // For example datum 8 lies in series 1, so its value for j = 2 goes to column 1 * 6 +
            // 2 = 8, at full[8 * 20 + 8], taken from vals[50].
            series_of[i] = s;
            for (int64_t j = 0; j < n; ++j)
                full[(s * n + j) * total + i] = vals[i * n + j];
        }
    const std::vector<float> misfit = Pseudo_Random(total, 5);
    std::vector<double> want(S * n, 0.0);
    for (int64_t c = 0; c < S * n; ++c)
        for (int64_t i = 0; i < total; ++i)
            want[c] += full[c * total + i] * static_cast<double>(misfit[i]);

    const std::string path = m->buffer_file_names[Time_Jacobian_File_Slot];
    enum { MEMORY, ROWS_COMPRESSED, ROWS_FULL, BLOCKS, DENSE };
    for (int source = MEMORY; source <= DENSE; ++source) {
        std::vector<float> file;
        // The layout follows the method (jacobian/time_lapse_jacobian.h).
        m->icg = source == ROWS_COMPRESSED || source == ROWS_FULL ? 2 : 0;
        // Follows icg, so it has to be set after it: 1 for the two row layouts, 0 for the other
        // sources.
        m->data_compression = m->icg == 2;
        m->jacobian_compressed = source == ROWS_COMPRESSED;
        m->time_jacobian_indexes = 1;
        m->time_block_storage = source == BLOCKS;
        for (int s = 0; s < S; ++s) {
            // Series 0 writes 7 x 6 = 42 values and then 7 x 8 = 56 fillers of 99, which would
            // spoil the sums if they were read as Jacobian values.
            if (source == ROWS_COMPRESSED) {
                for (int64_t i = first[s]; i < first[s + 1]; ++i)
                    for (int64_t j = 0; j < n; ++j)
                        file.push_back(vals[i * n + j]);
                // index records (m (4n + 8) bytes) that must be skipped
                file.insert(file.end(), counts[s] * (n + 2), 99.0f);
            } else if (source == BLOCKS) {
                // Each block runs column by column over its own series only, so its column length
                // changes from 7 to 4 to 9.
                for (int64_t j = 0; j < n; ++j)
                    for (int64_t i = first[s]; i < first[s + 1]; ++i)
                        file.push_back(vals[i * n + j]);
            }
        }
        // Here the zeros outside a series' own columns are stored too: 20 rows of 18 values.
        if (source == ROWS_FULL)
            for (int64_t i = 0; i < total; ++i)
                for (int64_t c = 0; c < S * n; ++c)
                    file.push_back(full[c * total + i]);
        if (source == DENSE)
            file = full;
        if (source != MEMORY)
            Write_Floats(path, file);
        // One right-hand side of 18 values covers all series, n per series in order, although the
        // request's n stays 6.
        std::vector<double> g(S * n, -3.0);
        std::vector<float> w(total);
        // The whole block-diagonal matrix is the run's column file.
        Rhs_Request request = Request(&w, misfit, n, total, &g);
        request.column_file = source == DENSE ? path.c_str() : nullptr;
        request.jacobian = source == MEMORY ? full.data() : nullptr;
        ASSERT_EQ(calrhs(rec.survey.get(), m, &request, &Test_Report), 0) << source;
        for (int64_t c = 0; c < S * n; ++c)
            EXPECT_NEAR(g[c], want[c], 1e-5) << source << " " << c;
    }
    rec.survey->series_data_count = nullptr;
}

}  // namespace
