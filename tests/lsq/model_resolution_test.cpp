// Model resolution of a small full-rank problem against a dense long-double
// reference, the two routes against each other, and the point-spread norm.
#include "lsq/model_resolution.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "lsq/lsq_fixture.h"
#include "lsq/normal_equations.h"
#include "shell/alloc.h"
#include "run_report_capture.h"

namespace {

// Compares the resolution matrix R = M^-1 H, with H = J'J and M = H + damp F, as the program
// computes it with one worked out in long double. Resolution_Problem writes one random Jacobian to
// two buffer files in opposite orders and sets up the filter and cell corners. Its Run method goes
// from the Jacobian files to the diagonal of R and the spread values, while Write_Hessians stores
// H and M for the route that starts from saved matrices. Tests switch routes through flags on the
// model record, so the flags must be set before the call they are meant for.
constexpr int Cells = 20;  // 5 x 2 cells, 2 layers
constexpr int Data = 60;

using LD = long double;

struct Resolution_Problem {
    Lsq_Records rec;
    std::vector<float> j;  // Data x Cells, model-major (cell c at c * Data)
    std::vector<float> volumes = std::vector<float>(Cells, 1.0f);

    // Leaves the record ready for Run: grid, data count, both Jacobian files, filter and corners.
    // Failures are recorded with EXPECT, as ASSERT cannot return from a constructor.
    Resolution_Problem()
    {
        rec.Grid(5, 2, 2);
        rec.survey->num_data = Data;
        Inversion_Model* m = rec.model.get();
        // A well-conditioned random Jacobian.
        std::mt19937 gen(12345);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        j.resize(static_cast<size_t>(Data) * Cells);
        for (auto& v : j)
            v = u(gen);
        Write(m->buffer_file_names[11], j);  // gradmatrix.bin, model-major
        std::vector<float> rows(j.size());
        // Transposes the Jacobian: datum 2 of cell 3 moves from j[3 * 60 + 2] = j[182] to rows[2 *
        // 20 + 3] = rows[43].
        for (int d = 0; d < Data; ++d)
            for (int c = 0; c < Cells; ++c)
                rows[d * Cells + c] = j[c * Data + d];
        Write(m->buffer_file_names[0], rows);  // grrowt, data-major
        // A plain first-difference filter along the cell numbers: row i holds
        // the diagonal and its right neighbour.
        EXPECT_EQ(Alloc_Array(&m->filter_row_starts, Cells + 1), 0);
        EXPECT_EQ(Alloc_Array(&m->filter_columns, 2 * Cells + 1), 0);
        EXPECT_EQ(Alloc_Array(&m->filter_values, 2 * Cells + 1), 0);
        int k = 0;
        // Only the upper triangle is stored, with 1-based row starts and columns. Taken with its
        // mirrored half each row sums to zero (-1 + 2 - 1 inside, 1 - 1 at the ends), so a
        // constant model has no roughness.
        for (int i = 1; i <= Cells; ++i) {
            m->filter_row_starts[i - 1] = k + 1;
            m->filter_columns[k] = i;
            m->filter_values[k++] = (i == 1 || i == Cells) ? 1.0f : 2.0f;
            if (i < Cells) {
                m->filter_columns[k] = i + 1;
                m->filter_values[k++] = -1.0f;
            }
        }
        // The closing entry is one past the last value: 20 diagonals and 19 neighbours make 39
        // values, so it is 40. Readers take the end of the last row from it.
        m->filter_row_starts[Cells] = k + 1;
        // Cell corners: cell (ix, iy, l) spans [ix, ix+1] x [iy, iy+1] x [l, l+1].
        EXPECT_EQ(Alloc_Array(&m->block_corner_x, 8 * Cells), 0);
        EXPECT_EQ(Alloc_Array(&m->block_corner_y, 8 * Cells), 0);
        EXPECT_EQ(Alloc_Array(&m->block_corner_z, 8 * Cells), 0);
        for (int c = 0; c < Cells; ++c) {
            // Cell numbers run along x first, then y, then layers: cell 13 gives ix = 3, iy = 0, l
            // = 1. Reference_Psf uses the same numbering for its centres.
            const int ix = c % 5, iy = (c / 5) % 2, l = c / 10;
            for (int q = 0; q < 8; ++q) {
                // Corners 0 to 3 go round the square as (0,0), (1,0), (1,1), (0,1), and 4 to 7
                // repeat them at the next z.
                m->block_corner_x[8 * c + q] = static_cast<float>(ix + ((q == 1 || q == 2 || q == 5 || q == 6) ? 1 : 0));
                m->block_corner_y[8 * c + q] = static_cast<float>(iy + ((q == 2 || q == 3 || q == 6 || q == 7) ? 1 : 0));
                m->block_corner_z[8 * c + q] = static_cast<float>(l + (q >= 4 ? 1 : 0));
            }
        }
    }
    // The body runs before rec is destroyed, so the model is still there to free from;
    // ~Lsq_Records then calls Free_Filter_Arrays on the same model.
    ~Resolution_Problem()
    {
        Free_Array(&rec.model->block_corner_x);
        Free_Array(&rec.model->block_corner_y);
        Free_Array(&rec.model->block_corner_z);
        Free_Array(&rec.model->filter_row_starts);
        Free_Array(&rec.model->filter_columns);
    }
    // Returns void because the ASSERT macros need it. A failure leaves only this function, and the
    // caller carries on with the failure recorded.
    static void Write(const char* path, const std::vector<float>& v)
    {
        FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(v.data(), sizeof(float), v.size(), f), v.size());
        std::fclose(f);
    }
    // H = J'J and M = H + damp F in long double, row-major.
    void Dense(LD damp, std::vector<LD>* h, std::vector<LD>* mm) const
    {
        h->assign(Cells * Cells, 0);
        for (int a = 0; a < Cells; ++a)
            for (int b = 0; b < Cells; ++b) {
                // One factor is widened before multiplying, so products and sum are carried in
                // long double and not rounded to float.
                LD s = 0;
                for (int d = 0; d < Data; ++d)
                    s += static_cast<LD>(j[a * Data + d]) * j[b * Data + d];
                (*h)[a * Cells + b] = s;
            }
        const Inversion_Model* m = rec.model.get();
        std::vector<double> f = Dense_From_Rows(Cells, m->filter_row_starts, m->filter_columns, m->filter_values);
        *mm = *h;
        for (int k = 0; k < Cells * Cells; ++k)
            (*mm)[k] += damp * f[k];
    }
    // R = M^-1 H by Gauss-Jordan elimination in long double.
    std::vector<LD> Reference_R(LD damp) const
    {
        std::vector<LD> h, a;
        Dense(damp, &h, &a);
        std::vector<LD> r = h;
        const int n = Cells;
        // Reduces a to the identity and applies the same row operations to r, which starts as H.
        // It therefore ends as M^-1 H without the inverse being formed.
        for (int c = 0; c < n; ++c) {
            int p = c;
            for (int i = c + 1; i < n; ++i)
                if (std::fabs(a[i * n + c]) > std::fabs(a[p * n + c]))
                    p = i;
            for (int k = 0; k < n; ++k) {
                std::swap(a[c * n + k], a[p * n + k]);
                std::swap(r[c * n + k], r[p * n + k]);
            }
            // Copied first, because the loop below overwrites the pivot element itself with 1.
            const LD piv = a[c * n + c];
            for (int k = 0; k < n; ++k) {
                a[c * n + k] /= piv;
                r[c * n + k] /= piv;
            }
            for (int i = 0; i < n; ++i) {
                if (i == c)
                    continue;
                // Read before the loop, which sets this element to zero when k reaches c and would
                // otherwise spoil the factor for later columns.
                const LD f = a[i * n + c];
                for (int k = 0; k < n; ++k) {
                    a[i * n + k] -= f * a[c * n + k];
                    r[i * n + k] -= f * r[c * n + k];
                }
            }
        }
        return r;
    }
    // Both outputs are resized and filled with -1, a value that neither an absolute diagonal nor a
    // square root can take, so unwritten cells stand out. Returns the status of the calculation.
    int Run(float damp, std::vector<float>* res, std::vector<float>* psf)
    {
        res->assign(Cells, -1.0f);
        psf->assign(Cells, -1.0f);
        Resolution_Request request;
        request.damp = damp;
        request.psf = 1;
        request.volumes = volumes.data();
        request.resolution = res->data();
        request.spread = psf->data();
        return Calculate_Model_Resolution(rec.survey.get(), rec.model.get(), nullptr, &request);
    }
    // The packed lower triangles of H and M written as the run's Hessian files.
    void Write_Hessians(LD damp)
    {
        std::vector<LD> h, mm;
        Dense(damp, &h, &mm);
        std::vector<double> ph, pm;
        // Columns of the lower triangle follow one another, each starting at its diagonal: 20
        // entries, then 19, down to 1, or 210 in all.
        for (int c = 0; c < Cells; ++c)
            for (int r = c; r < Cells; ++r) {
                ph.push_back(static_cast<double>(h[r * Cells + c]));
                pm.push_back(static_cast<double>(mm[r * Cells + c]));
            }
        Inversion_Model* m = rec.model.get();
        // hess_save writes nothing while this flag is off. Its second argument selects the file: 0
        // for H, 1 for the damped M.
        m->model_resolution = 1;
        ASSERT_EQ(hess_save(m, 0, 0, ph.data(), Cells, &Test_Report), 0);
        ASSERT_EQ(hess_save(m, 1, 0, pm.data(), Cells, &Test_Report), 0);
    }
};

// Point-spread value of row i of a row-major dense R, by the definition.
double Reference_Psf(const std::vector<LD>& r, int i, double volume)
{
    auto centre = [](int c, double* x, double* y, double* z) {
        *x = c % 5 + 0.5;
        *y = (c / 5) % 2 + 0.5;
        *z = c / 10 + 0.5;
    };
    double xi, yi, zi;
    centre(i, &xi, &yi, &zi);
    // The small start value keeps the division finite when the whole row is zero.
    double d = 0.0001, s = 0;
    for (int k = 0; k < Cells; ++k) {
        const double v = static_cast<double>(r[i * Cells + k]);
        d += v * v;
        if (k == i)
            continue;
        double x, y, z;
        centre(k, &x, &y, &z);
        s += (1 + std::sqrt((x - xi) * (x - xi) + (y - yi) * (y - yi) + (z - zi) * (z - zi))) * v * v;
    }
    const double rii = static_cast<double>(r[i * Cells + i]);
    // The cell itself counts by how far its diagonal is from 1, at a distance taken from its
    // volume: for volume 1 the factor is 1 + 0.5 * cbrt(0.5), about 1.397.
    s += (1 + 0.5 * std::cbrt(0.5 * volume)) * (rii - 1) * (rii - 1);
    return std::sqrt(s / d);
}

// Checks each cell against the reference, then the sum of the diagonal, which damping must keep
// below the 20 that perfect resolution would give.
TEST(ModelResolution, MatchesDenseReferenceAndTendsToIdentity)
{
    Resolution_Problem p;
    std::vector<float> res, psf;
    ASSERT_EQ(p.Run(0.1f, &res, &psf), 0);
    const std::vector<LD> r = p.Reference_R(0.1L);
    double trace = 0, want_trace = 0;
    for (int i = 0; i < Cells; ++i) {
        const double want = std::fabs(static_cast<double>(r[i * Cells + i]));
        EXPECT_NEAR(res[i], want, 1e-4) << "cell " << i;
        EXPECT_NEAR(psf[i], Reference_Psf(r, i, 1.0), 1e-3 * (1 + Reference_Psf(r, i, 1.0))) << "cell " << i;
        trace += res[i];
        want_trace += want;
    }
    EXPECT_NEAR(trace, want_trace, 1e-3);
    EXPECT_LT(trace, Cells);

    // Less damping: the resolution rises to 1, the spread falls to 0.
    double last_mean = 0, last_psf = 1e30;
    // Each damping must improve on the one before, so the values have to run downwards; the start
    // values 0 and 1e30 let the first pass succeed.
    for (float damp : {1e-2f, 1e-4f, 1e-6f}) {
        ASSERT_EQ(p.Run(damp, &res, &psf), 0);
        double mean = 0, spread = 0;
        for (int i = 0; i < Cells; ++i) {
            mean += res[i] / Cells;
            spread += psf[i] / Cells;
        }
        EXPECT_GT(mean, last_mean) << damp;
        EXPECT_LT(spread, last_psf) << damp;
        last_mean = mean;
        last_psf = spread;
    }
    EXPECT_NEAR(last_mean, 1.0, 1e-3);
    EXPECT_LT(last_psf, 0.01);

    // The data-major file gives the same matrix as the model-major one.
    std::vector<float> res_rows, psf_rows;
    ASSERT_EQ(p.Run(0.1f, &res, &psf), 0);
    p.rec.model->data_compression = 1;
    ASSERT_EQ(p.Run(0.1f, &res_rows, &psf_rows), 0);
    for (int i = 0; i < Cells; ++i) {
        EXPECT_NEAR(res_rows[i], res[i], 1e-5);
        EXPECT_NEAR(psf_rows[i], psf[i], 1e-4);
    }
}

// Hessian_Files_Usable is expected to tell three cases apart: 0 without files, 1 when they fit,
// and -1 when they exist but do not fit.
TEST(ModelResolution, SavedHessianRouteAgreesAndChecksFileSizes)
{
    Resolution_Problem p;
    Inversion_Model* m = p.rec.model.get();
    EXPECT_EQ(Hessian_Files_Usable(m, 0, Cells), 0);  // no files yet
    p.Write_Hessians(0.1L);
    ASSERT_EQ(Hessian_Files_Usable(m, 0, Cells), 1);
    std::vector<float> res, psf, saved(Cells, -1.0f), saved_psf(Cells, -1.0f);
    ASSERT_EQ(p.Run(0.1f, &res, &psf), 0);
    ASSERT_EQ(Model_Quorv_Files_Dbl_Sgl(m, 0, 1, p.volumes.data(), nullptr, saved.data(), saved_psf.data()), 0);
    for (int i = 0; i < Cells; ++i) {
        EXPECT_NEAR(saved[i], res[i], 1e-4);
        EXPECT_NEAR(saved_psf[i], psf[i], 1e-3);
    }
    // A file of another order (taken from the record, not the file) and the
    // diagonal-only files of the approximate resolution are refused.
    m->nparams = m->nmodel_blocks = Cells + 1;
    // Order 21 would need 231 packed values, while the files hold the 210 of order 20.
    EXPECT_EQ(Hessian_Files_Usable(m, 0, Cells + 1), -1);
    m->nparams = m->nmodel_blocks = Cells;
    m->approximate_resolution = 1;
    // With approximate_resolution set, hess_save stores just the diagonal, 20 values in place of
    // 210, so the same call now leaves files too short for the full route.
    p.Write_Hessians(0.1L);
    EXPECT_EQ(Hessian_Files_Usable(m, 0, Cells), -1);
    // A damped matrix with a zero diagonal is not read.
    m->approximate_resolution = 0;
    // Full length of 210 values, so it is the zero diagonal and not the size of the damped file
    // that is at issue.
    std::vector<double> zero(Cells * (Cells + 1) / 2, 0.0);
    ASSERT_EQ(hess_save(m, 1, 0, zero.data(), Cells, &Test_Report), 0);
    Start_Report_Recording();
    const Resolution_Reporter reporter{0, &Test_Report};
    EXPECT_EQ(Model_Quorv_Files_Dbl_Sgl(m, 0, 0, nullptr, &reporter, saved.data(), nullptr), 1);
    const auto boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Cannnot read damped Hessian file"), std::string::npos);
}

// The approximate values need only the diagonal d of J'J, so they are rebuilt here directly from
// the Jacobian. Every mode is run from both file orders and must leave the spread array at -7,
// even though psf is requested.
TEST(ModelResolution, ApproximateModesFollowTheirFormulas)
{
    Resolution_Problem p;
    Inversion_Model* m = p.rec.model.get();
    m->approximate_resolution = 1;
    std::vector<double> d(Cells, 0.0);
    double dmax = 0;
    for (int c = 0; c < Cells; ++c) {
        for (int k = 0; k < Data; ++k)
            d[c] += static_cast<double>(p.j[c * Data + k]) * p.j[c * Data + k];
        dmax = std::max(dmax, d[c]);
    }
    const double lambda = 0.5;
    for (int mode = 0; mode < 3; ++mode) {
        for (int compression = 0; compression < 2; ++compression) {
            m->approximate_resolution_mode = mode;
            m->data_compression = compression;
            std::vector<float> res(Cells, -1.0f), psf(Cells, -7.0f);
            Resolution_Request request;
            request.damp = static_cast<float>(lambda);
            request.psf = 1;
            request.resolution = res.data();
            request.spread = psf.data();
            ASSERT_EQ(Calculate_Model_Resolution(p.rec.survey.get(), m, nullptr, &request), 0);
            for (int c = 0; c < Cells; ++c) {
                const double r = d[c] / dmax;
                // For the cell with the largest d, r is 1: mode 1 gives 1 and mode 2 gives (1 + 1
                // / 1.5) * 0.5 = 0.833.
                const double want = mode == 0 ? d[c] / (d[c] + lambda) : mode == 1 ? r : (r + r / (lambda + r)) * 0.5;
                EXPECT_NEAR(res[c], want, 1e-5) << "mode " << mode << " cell " << c;
                EXPECT_EQ(psf[c], -7.0f);  // no point-spread values
            }
        }
    }
}

TEST(ModelResolution, SpreadNormOfZeroAndIdentityRows)
{
    const float x[3] = {0, 1, 2}, y[3] = {0, 0, 0}, z[3] = {0, 0, 3};
    // Half of 2 and of 16 is 1 and 8, with cube roots 1 and 2, so the own-cell factors below are
    // 1.5 and 2.
    const float volumes[3] = {2.0f, 1.0f, 16.0f};
    const float zero[3] = {0, 0, 0};
    // A zero row: sqrt((1 + 0.5 cbrt(0.5 V)) / 0.0001).
    EXPECT_NEAR(Resolution_Spread_Norm(3, 0, x, y, z, zero, volumes), std::sqrt(1.5 / 0.0001), 1e-2);
    EXPECT_NEAR(Resolution_Spread_Norm(3, 2, x, y, z, zero, volumes), std::sqrt(2.0 / 0.0001), 1e-2);
    const float unit[3] = {0, 1, 0};
    EXPECT_NEAR(Resolution_Spread_Norm(3, 1, x, y, z, unit, volumes), 0.0f, 1e-6);
    // Spread onto cell 2 at distance sqrt(1 + 9).
    const float spread[3] = {0, 1, 0.5f};
    // The diagonal is 1 and adds nothing, which leaves 0.5 squared times one plus the distance.
    // The divisor is 1 + 0.25 + 0.0001 = 1.2501.
    const double s = (1 + std::sqrt(10.0)) * 0.25;
    EXPECT_NEAR(Resolution_Spread_Norm(3, 1, x, y, z, spread, volumes), std::sqrt(s / 1.2501), 1e-5);
}

}  // namespace
