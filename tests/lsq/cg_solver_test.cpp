// The conjugate-gradient solution with the Jacobian rows in memory against a
// dense Cholesky solution (LAPACK) of the same regularised normal equations,
// its preconditioner against the dense diagonal, and its failures.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "jacobian/compressed_jacobian.h"
#include "jacobian/jacobian_truncation.h"
#include "jacobian/wavelet.h"
#include "lsq/cg_solver.h"
#include "lsq/cg_truncated.h"
#include "lsq/cg_wavelet.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq_fixture.h"
#include "shell/blas_lapack.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"
#include "run_report_capture.h"

namespace {

// A small regularised system: J (m x n, row per datum), robust weights w, and
// A = lambda R + diag(t) with R the first-difference roughness of a chain
// (row i stores (i, i) and (i, i + 1)), in the 1-based rows of the filter.
struct Cg_System {
    int64_t m, n;
    std::vector<float> J, w, a;
    std::vector<int32_t> rs, cols;
    std::vector<double> b;

    Cg_System(int64_t rows, int64_t params, uint32_t seed) : m(rows), n(params)
    {
        J = Pseudo_Random(m * n, seed);
        w = Pseudo_Random(m, seed + 1);
        for (float& v : w)
            v = 1.0f + 0.5f * v;  // 0.5 .. 1.5
        const auto rhs = Pseudo_Random(n, seed + 2);
        b.assign(rhs.begin(), rhs.end());
        const float lambda = 0.3f, t = 0.05f;
        rs.push_back(1);
        for (int64_t i = 1; i <= n; ++i) {
            const bool last = i == n;
            cols.push_back(static_cast<int32_t>(i));
            a.push_back(lambda * (last ? 1.0f : 2.0f) + t);
            if (!last) {
                cols.push_back(static_cast<int32_t>(i + 1));
                a.push_back(-lambda);
            }
            rs.push_back(static_cast<int32_t>(cols.size() + 1));
        }
    }

    // (J' D J + A), D = w when weighted, as a dense column-major matrix.
    std::vector<double> Dense(bool weighted) const
    {
        std::vector<double> h = Dense_From_Rows(n, rs.data(), cols.data(), a.data());
        for (int64_t i = 0; i < m; ++i) {
            const double d = weighted ? w[i] : 1.0;
            for (int64_t r = 0; r < n; ++r)
                for (int64_t c = 0; c < n; ++c)
                    h[c * n + r] += d * static_cast<double>(J[i * n + r]) * J[i * n + c];
        }
        return h;
    }

    std::vector<double> Cholesky_Solution(bool weighted) const
    {
        std::vector<double> h = Dense(weighted), x = b;
        const blas_int nn = static_cast<blas_int>(n);
        EXPECT_EQ(Lapack_Dpotrf('L', nn, h.data(), nn), 0);
        EXPECT_EQ(Lapack_Dpotrs('L', nn, 1, h.data(), nn, x.data(), nn), 0);
        return x;
    }

    // The weights and filter of this system in the solvers' record.
    CG_Weights_And_Filter Terms(int dataconstr) const
    {
        CG_Weights_And_Filter terms;
        terms.dataconstr = dataconstr;
        terms.weights = w.data();
        terms.a_values = a.data();
        terms.a_row_starts = rs.data();
        terms.a_columns = cols.data();
        return terms;
    }

    // An iterative solve of this system from the Jacobian file path, with
    // right-hand side rhs into x (n values each).
    Iterative_Solve_Args Args(Inversion_Model* model, int dataconstr, const char* path, const double* rhs,
                              double* x) const
    {
        Iterative_Solve_Args args;
        args.model = model;
        args.dataconstr = dataconstr;
        args.data_weights = w.data();
        args.jacobian_file = path;
        args.rows = m;
        args.n = n;
        args.rhs = rhs;
        args.x = x;
        args.regularisation = a.data();
        args.row_starts = rs.data();
        args.columns = cols.data();
        args.report = &Test_Report;
        return args;
    }

    void Write_Jacobian(const std::string& path) const
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(J.data(), sizeof(float), J.size(), f), J.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
};

double Max_Abs(const std::vector<double>& v)
{
    double x = 0;
    for (double e : v)
        x = std::max(x, std::fabs(e));
    return x;
}

class Cg_Solver : public ::testing::Test {
protected:
    void SetUp() override
    {
        CG_Preconditioner_Off_Wait_Ms = 0;
        CG_Read_Error_Wait_Ms = 0;
    }
    Lsq_Records rec;
};

}  // namespace

// The solution equals the dense Cholesky solution of (J'DJ + A) x = b to the
// solver's tolerance, for each way of using the robust weights, with and
// without the preconditioner; a limit below 0.005 is raised for good.
TEST_F(Cg_Solver, MatchesDenseCholeskySolve)
{
    struct Case {
        int dataconstr;
        unsigned scale;
        bool weighted;  // whether the products use the weights
    } cases[] = {{0, 1, false}, {1, 1, true}, {2, 1, false}, {1, 0, true}};
    const Cg_System sys(60, 25, 7);
    const std::string path = rec.Path("grrowt");
    sys.Write_Jacobian(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dataconstr " << c.dataconstr << " scale " << c.scale);
        Inversion_Model* model = rec.model.get();
        model->ncg_convlim = 0.001f;
        model->scale_incomplete_gn = c.scale;
        std::vector<double> x(sys.n, 99.0);
        const Iterative_Solve_Args args = sys.Args(model, c.dataconstr, path.c_str(), sys.b.data(), x.data());
        ASSERT_EQ(Solve_A_CGJDF_flt_row_ll(&args), 0);
        EXPECT_FLOAT_EQ(model->ncg_convlim, 0.005f);
        const std::vector<double> want = sys.Cholesky_Solution(c.weighted);
        const double scale = Max_Abs(want);
        for (int64_t i = 0; i < sys.n; ++i)
            EXPECT_NEAR(x[i], want[i], 0.01 * scale) << i;
        // The residual of the dense system is within the limit.
        const std::vector<double> h = sys.Dense(c.weighted);
        double r2 = 0, b2 = 0;
        for (int64_t r = 0; r < sys.n; ++r) {
            double s = sys.b[r];
            for (int64_t k = 0; k < sys.n; ++k)
                s -= h[k * sys.n + r] * x[k];
            r2 += s * s;
            b2 += sys.b[r] * sys.b[r];
        }
        EXPECT_LT(std::sqrt(r2 / b2), 0.05);
    }
}

// Least_squares hands its iterative step to the registered solver, which
// reads the row file it is given.
TEST_F(Cg_Solver, RegisteredSolverReadsTheRowFile)
{
    const Cg_System sys(30, 12, 11);
    const std::string path = rec.Path("rows.bin");
    sys.Write_Jacobian(path);
    Iterative_Solve_Args args;
    args.model = rec.model.get();
    args.method = ITERATIVE_ROWS;
    args.dataconstr = 0;
    args.data_weights = sys.w.data();
    args.jacobian_file = path.c_str();
    args.rows = sys.m;
    args.n = sys.n;
    std::vector<double> rhs = sys.b, x(sys.n, 0.0);
    args.rhs = rhs.data();
    args.x = x.data();
    args.regularisation = sys.a.data();
    args.row_starts = sys.rs.data();
    args.columns = sys.cols.data();
    ASSERT_EQ(Least_Squares_CG_Solver(&args), 0);
    const std::vector<double> want = sys.Cholesky_Solution(false);
    for (int64_t i = 0; i < sys.n; ++i)
        EXPECT_NEAR(x[i], want[i], 0.01 * Max_Abs(want)) << i;
}

// The Jacobi preconditioner is the inverse diagonal of J'DJ + A (weights
// whenever dataconstr is non-zero), all ones without scaling, and all ones
// when a parameter is seen by neither the data nor the regularisation.
TEST_F(Cg_Solver, PreconditionerIsTheInverseDiagonal)
{
    // More columns than one tile of the column sums, so that several tiles
    // (and threads) take part.
    Cg_System sys(7, 300, 3);
    std::vector<float> M(sys.n);
    for (int dataconstr : {0, 2}) {
        const CG_Weights_And_Filter terms = sys.Terms(dataconstr);
        Set_Precond_Matrix_ll(1, &terms, sys.J.data(), sys.m, sys.n, M.data());
        const std::vector<double> h = sys.Dense(dataconstr != 0);
        for (int64_t j = 0; j < sys.n; ++j)
            EXPECT_NEAR(M[j], 1.0 / h[j * sys.n + j], 1e-5 / h[j * sys.n + j]) << dataconstr << " " << j;
    }
    const CG_Weights_And_Filter weighted = sys.Terms(1), unweighted = sys.Terms(0);
    Set_Precond_Matrix_ll(0, &weighted, sys.J.data(), sys.m, sys.n, M.data());
    EXPECT_EQ(M, std::vector<float>(sys.n, 1.0f));
    // Column 5 without data sensitivity and without a diagonal entry in A.
    for (int64_t i = 0; i < sys.m; ++i)
        sys.J[i * sys.n + 4] = 0.0f;
    for (int64_t k = sys.rs[4] - 1; k < sys.rs[5] - 1; ++k)
        if (sys.cols[k] == 5)
            sys.a[k] = 0.0f;
    Set_Precond_Matrix_ll(1, &unweighted, sys.J.data(), sys.m, sys.n, M.data());
    EXPECT_EQ(M, std::vector<float>(sys.n, 1.0f));
}

// Failures return x all zeros: a Jacobian file that cannot be read (with its
// message), a zero right-hand side (no 0/0), and a system the operator does
// not see at all (no infinite step).
TEST_F(Cg_Solver, FailuresAndDegenerateSystemsGiveZeros)
{
    Cg_System sys(20, 10, 5);
    Inversion_Model* model = rec.model.get();
    std::vector<double> x(sys.n, 3.0);
    Start_Report_Recording();
    const std::string missing = rec.Path("missing");
    const Iterative_Solve_Args unreadable = sys.Args(model, 0, missing.c_str(), sys.b.data(), x.data());
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(&unreadable), CG_JACOBIAN_FAILED);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    bool read_box = false;
    for (const Recorded_Box& box : Shown_Boxes())
        read_box |= box.title == "Jacobian read error" &&
                    box.text.find("reading Jacobian file") != std::string::npos;
    EXPECT_TRUE(read_box);

    const std::string path = rec.Path("grrowt");
    sys.Write_Jacobian(path);
    const std::vector<double> zero_rhs(sys.n, 0.0);
    x.assign(sys.n, 3.0);
    const Iterative_Solve_Args zero = sys.Args(model, 1, path.c_str(), zero_rhs.data(), x.data());
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(&zero), 0);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));

    // J = 0 and A = 0: every direction has d'q = 0.
    std::fill(sys.J.begin(), sys.J.end(), 0.0f);
    std::fill(sys.a.begin(), sys.a.end(), 0.0f);
    sys.Write_Jacobian(path);
    x.assign(sys.n, 3.0);
    const Iterative_Solve_Args blind = sys.Args(model, 0, path.c_str(), sys.b.data(), x.data());
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(&blind), 0);
    for (double v : x)
        EXPECT_EQ(v, 0.0);
}

// The products of the conjugate gradients are the same, bit for bit, on 1,
// 4 and 16 threads (fixed slices, one single-threaded BLAS call each); the
// sizes are not multiples of the slices.
TEST(CgProducts, SameOnAnyThreadCount)
{
    const int64_t m = 1300, n = 610;
    const std::vector<float> J = Pseudo_Random(m * n, 7);
    const std::vector<float> w = Pseudo_Random(m, 8);
    const std::vector<float> v = Pseudo_Random(n, 9);
    // A one-entry-per-row filter: the diagonal only.
    std::vector<float> a_values(n, 0.5f);
    std::vector<int32_t> starts(n + 1), columns(n);
    for (int64_t i = 0; i < n; ++i) {
        starts[i] = static_cast<int32_t>(i + 1);
        columns[i] = static_cast<int32_t>(i + 1);
    }
    starts[n] = static_cast<int32_t>(n + 1);
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    std::vector<float> first;
    for (int threads : {1, 4, 16}) {
        omp_set_num_threads(threads);
        std::vector<float> out(n), t(m + 1);
        CG_Weights_And_Filter terms;
        terms.dataconstr = 1;
        terms.weights = w.data();
        terms.a_values = a_values.data();
        terms.a_row_starts = starts.data();
        terms.a_columns = columns.data();
        AmultxDF_ll(&terms, J.data(), m, n, v.data(), out.data(), t.data());
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(std::memcmp(out.data(), first.data(), 4 * n), 0) << threads << " threads";
    }
    // Against a plain double-precision product.
    for (int64_t j = 0; j < n; j += 97) {
        double want = 0.5 * v[j];
        for (int64_t i = 0; i < m; ++i) {
            double ti = 0;
            for (int64_t k = 0; k < n; ++k)
                ti += static_cast<double>(J[i * n + k]) * v[k];
            want += J[i * n + j] * ti * w[i];
        }
        EXPECT_NEAR(first[j], want, 1e-3 * (1 + std::fabs(want))) << j;
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}

namespace {

// The memory budget of System_Info that gives the truncated solver an
// element budget of B (16-bit columns: 6 bytes an element, less 2n).
struct Budget_Scope {
    int64_t saved = System_Info.Block_Budget_Bytes;
    Budget_Scope(int64_t B, int64_t n) { System_Info.Block_Budget_Bytes = 6 * (B + 2 * n); }
    ~Budget_Scope() { System_Info.Block_Budget_Bytes = saved; }
};

// The smallest candidate limit whose count (elements at least the limit
// times their row's largest magnitude, plus 1) is below B; -1 when none.
float Brute_Limit(const Cg_System& sys, int64_t B)
{
    for (float c : Truncation_Candidates) {
        int64_t count = 1;
        for (int64_t i = 0; i < sys.m; ++i) {
            float top = 0;
            for (int64_t j = 0; j < sys.n; ++j)
                top = std::max(top, std::fabs(sys.J[i * sys.n + j]));
            for (int64_t j = 0; j < sys.n; ++j)
                count += std::fabs(sys.J[i * sys.n + j]) >= c * top;
        }
        if (count < B)
            return c;
    }
    return -1;
}

}  // namespace

// The truncated solver (through Least_squares' solver entry) solves the
// regularised system of the truncated Jacobian, rebuilt here from the limit
// that the budget allows, to the solver's tolerance; the limit is the run's
// copy of the cut-off, found by brute force. A Jacobian that would fit whole
// is still cut to nine tenths of its elements. A zero right-hand side gives x
// = 0, and a budget no limit fits stops with the three-line message.
TEST_F(Cg_Solver, TruncatedSolverSolvesTheTruncatedSystem)
{
    Cg_System sys(60, 25, 17);
    // Magnitudes over three decades, so that the limits matter.
    for (int64_t k = 0; k < sys.m * sys.n; ++k)
        sys.J[k] *= static_cast<float>(std::pow(10.0, -2.0 * std::fabs(sys.J[(k * 7919) % (sys.m * sys.n)])));
    const std::string path = rec.Path("grrowt");
    sys.Write_Jacobian(path);
    Inversion_Model* model = rec.model.get();
    for (int64_t B : {sys.m * sys.n * 8 / 10, sys.m * sys.n * 2}) {
        SCOPED_TRACE(B);
        const Budget_Scope budget(B, sys.n);
        const float limit = Brute_Limit(sys, std::min(B, sys.m * sys.n * 9 / 10));
        ASSERT_GT(limit, 0);
        Cg_System cut = sys;
        for (int64_t i = 0; i < sys.m; ++i) {
            float top = 0;
            for (int64_t j = 0; j < sys.n; ++j)
                top = std::max(top, std::fabs(sys.J[i * sys.n + j]));
            for (int64_t j = 0; j < sys.n; ++j)
                if (!(std::fabs(sys.J[i * sys.n + j]) > limit * top))
                    cut.J[i * sys.n + j] = 0.0f;
        }
        ASSERT_NE(cut.J, sys.J);
        Iterative_Solve_Args args;
        args.model = model;
        args.survey = rec.survey.get();
        args.method = ITERATIVE_TRUNCATED;
        args.dataconstr = 1;
        args.data_weights = sys.w.data();
        args.jacobian_file = path.c_str();
        args.rows = sys.m;
        args.n = sys.n;
        std::vector<double> rhs = sys.b, x(sys.n, 5.0);
        args.rhs = rhs.data();
        args.x = x.data();
        args.regularisation = sys.a.data();
        args.row_starts = sys.rs.data();
        args.columns = sys.cols.data();
        model->ncg_convlim = 0.001f;
        ASSERT_EQ(Least_Squares_CG_Solver(&args), 0);
        EXPECT_EQ(model->truncation_limit_used, limit);
        EXPECT_FLOAT_EQ(model->ncg_convlim, 0.005f);
        const std::vector<double> want = cut.Cholesky_Solution(true);
        for (int64_t i = 0; i < sys.n; ++i)
            EXPECT_NEAR(x[i], want[i], 0.01 * Max_Abs(want)) << i;

        std::fill(rhs.begin(), rhs.end(), 0.0);
        ASSERT_EQ(Least_Squares_CG_Solver(&args), 0);
        EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    }
    // Even the largest limit keeps too much.
    const Budget_Scope tiny(10, sys.n);
    std::vector<double> x(sys.n, 5.0);
    Start_Report_Recording();
    Iterative_Solve_Args args = sys.Args(model, 0, path.c_str(), sys.b.data(), x.data());
    args.survey = rec.survey.get();
    EXPECT_NE(Solve_A_CGJDF_trunc(&args, &System_Info, 0), 0);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    ASSERT_EQ(Shown_Boxes().size(), 1u);
    EXPECT_NE(Shown_Boxes()[0].text.find("Insufficient memory. Try using"), std::string::npos);
}

// The wavelet solver against a dense solve of the system whose Jacobian is
// the compressed one rebuilt row by row (cut-off 0.05), and against the row
// solver when every coefficient is kept (cut-off 0); a missing positions
// file stops it with zeros.
TEST_F(Cg_Solver, WaveletSolverSolvesTheRebuiltSystem)
{
    Cg_System sys(50, 24, 23);
    Inversion_Model* model = rec.model.get();
    Survey_Data* survey = rec.survey.get();
    survey->ngridx = 5;   // 4 x 3 cells, 2 layers
    survey->ngridy = 4;
    model->nlevels = 2;
    model->nmodel_blocks = 24;
    model->nparams = 24;
    for (int slot : {Slot_Gradcomp, Slot_Gradcomp_I, Slot_Gradtemp, Slot_Gradtemp_I})
        snprintf(model->buffer_file_names[slot], sizeof model->buffer_file_names[slot], "%s",
                 rec.Path(("slot" + std::to_string(slot)).c_str()).c_str());
    const std::string path = rec.Path("grrowt");
    sys.Write_Jacobian(path);
    ASSERT_EQ(Allocate_Wavelet_Buffers(model, sys.m, 1, &Test_Report), 0);
    Compression_Error_Wait_Ms = 0;
    auto solve = [&](std::vector<double>* x) {
        Iterative_Solve_Args args = sys.Args(model, 1, path.c_str(), sys.b.data(), x->data());
        args.survey = survey;
        return Solve_A_CGJDF_wave(&args, &System_Info, 0);
    };
    for (float t : {0.0f, 0.05f}) {
        SCOPED_TRACE(t);
        model->compression_cutoff_run = t;
        ASSERT_EQ(Compress_Jacobian_File_One(&System_Info, survey, model, sys.m, path.c_str(), &Test_Report), 0);
        const int64_t kept = model->compressed_row_starts[sys.m];
        std::vector<uint16_t> positions(static_cast<size_t>(kept + 1));
        std::vector<float> values(static_cast<size_t>(kept + 1));
        ASSERT_EQ(Read_Compressed_Jacobian_Block(model->wavelet_size, sys.m, model->compressed_row_starts,
                                                 positions.data(), nullptr, values.data(),
                                                 model->buffer_file_names[Slot_Gradcomp],
                                                 model->buffer_file_names[Slot_Gradcomp_I]),
                  0);
        Compressed_Jacobian G;
        G.m = sys.m;
        G.N = sys.n;
        G.L = model->wavelet_size;
        G.starts = model->compressed_row_starts;
        G.positions16 = positions.data();
        G.values = values.data();
        G.index = model->wavelet_index;
        Cg_System rebuilt = sys;
        std::vector<float> row(static_cast<size_t>(G.L + 1)), work(static_cast<size_t>(G.L + 1));
        for (int64_t i = 0; i < sys.m; ++i) {
            Rebuild_Compressed_Row(&G, i, row.data(), work.data());
            std::copy(row.begin(), row.begin() + sys.n, rebuilt.J.begin() + i * sys.n);
        }
        if (t > 0)
            ASSERT_GT(kept, 0);
        std::vector<double> x(sys.n, 7.0);
        model->ncg_convlim = 0.001f;
        ASSERT_EQ(solve(&x), 0);
        std::vector<double> want = rebuilt.Cholesky_Solution(true);
        if (t == 0) {
            // Every coefficient kept: the row solver's system.
            std::vector<double> rows_x(sys.n);
            Iterative_Solve_Args args = sys.Args(model, 1, path.c_str(), sys.b.data(), rows_x.data());
            args.botharray = 3;
            ASSERT_EQ(Solve_A_CGJDF_flt_row_ll(&args), 0);
            for (int64_t i = 0; i < sys.n; ++i)
                EXPECT_NEAR(x[i], rows_x[i], 0.01 * Max_Abs(want)) << i;
        }
        for (int64_t i = 0; i < sys.n; ++i)
            EXPECT_NEAR(x[i], want[i], 0.01 * Max_Abs(want)) << i;
    }
    unlink(model->buffer_file_names[Slot_Gradcomp_I]);
    std::vector<double> x(sys.n, 7.0);
    Start_Report_Recording();
    EXPECT_NE(solve(&x), 0);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    EXPECT_EQ(Shown_Boxes().size(), 1u);
    Free_Wavelet_Buffers(model);
}

// The series blocks of a time-lapse Jacobian file: two series of 3 and 2
// rows of P = 4 values, each block followed by its row starts and columns
// (skipped), come back block after block; a file short of the last block
// fails with its box, as does a missing file.
TEST_F(Cg_Solver, SeriesBlocksOfTheTimeLapseFile)
{
    const int32_t counts[2] = {3, 2};
    const int64_t P = 4;
    std::vector<float> file, want;
    for (int s = 0; s < 2; ++s) {
        for (int64_t k = 0; k < counts[s] * P; ++k) {
            file.push_back(static_cast<float>(100 * s + k));
            want.push_back(static_cast<float>(100 * s + k));
        }
        for (int64_t k = 0; k < counts[s] * (P + 2); ++k)
            file.push_back(-1.0f);   // 64-bit row starts and 32-bit columns: 4 (P + 2) bytes a row
    }
    const std::string path = rec.Path("gradtime.bin");
    auto write = [&](size_t count) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 4, count, f);
        std::fclose(f);
    };
    write(file.size());
    std::vector<float> got(want.size() + 1, 0.0f);
    ASSERT_EQ(Read_Jacobian_Block(path.c_str(), 2, counts, P, 0, 1, got.data(), &Test_Report), 0);
    got.pop_back();
    EXPECT_EQ(got, want);
    // Without the index parts the blocks follow each other directly.
    write(want.size());
    std::fill(got.begin(), got.end(), 0.0f);
    const std::vector<float> file_copy = file;
    file = want;
    write(want.size());
    ASSERT_EQ(Read_Jacobian_Block(path.c_str(), 2, counts, P, 0, 0, got.data(), &Test_Report), 0);
    EXPECT_EQ(got, want);
    file = file_copy;
    write(static_cast<size_t>(counts[0] * (2 * P + 2)));   // the first block and its indexes only
    Start_Report_Recording();
    got.push_back(0.0f);
    EXPECT_EQ(Read_Jacobian_Block(path.c_str(), 2, counts, P, 0, 1, got.data(), &Test_Report), 2);
    unlink(path.c_str());
    EXPECT_EQ(Read_Jacobian_Block(path.c_str(), 2, counts, P, 0, 1, got.data(), &Test_Report), 1);
    EXPECT_EQ(Shown_Boxes().size(), 2u);
}

// A time-lapse data set of two series (4 and 3 data, P = 5 parameters each):
// the truncated solver's entry reads the series blocks of the time-lapse file
// (with their index records) and solves in the block layout. Its solution
// equals the dense solve of the block-diagonal system, and its products and
// preconditioner equal those of the row-packed layout of the same
// block-diagonal rows (every element kept).
TEST_F(Cg_Solver, SeriesBlockAndRowPackedLayoutsAgree)
{
    const int S = 2;
    const int64_t P = 5, n = S * P;
    int32_t counts[S + 1] = {4, 3, 0};
    int32_t firsts[S + 1] = {0, 4, 7};
    const int64_t m = counts[0] + counts[1];
    Cg_System sys(m, n, 41);
    // Block-diagonal rows: series s acts on parameters s P .. s P + P - 1.
    for (int64_t i = 0; i < m; ++i)
        for (int64_t j = 0; j < n; ++j)
            if ((i < counts[0]) != (j < P))
                sys.J[i * n + j] = 0.0f;
    Survey_Data* survey = rec.survey.get();
    Inversion_Model* model = rec.model.get();
    survey->ntime = S;
    survey->num_data_total = static_cast<int32_t>(m);
    survey->series_data_count = counts;
    survey->series_first = firsts;
    // The counts are this test's own arrays: the record must not keep them.
    struct Lend {
        Survey_Data* s;
        ~Lend()
        {
            s->series_data_count = nullptr;
            s->series_first = nullptr;
            s->ntime = 1;
        }
    } lend{survey};
    model->nparams = static_cast<int32_t>(P);
    model->nmodel_blocks = static_cast<int32_t>(P);
    model->time_jacobian_indexes = 1;
    // The time-lapse file: per series its rows of P values, then the row
    // starts (int64) and columns (int32, 1-based) of every row.
    {
        FILE* f = std::fopen(model->buffer_file_names[Time_Jacobian_File_Slot], "wb");
        ASSERT_NE(f, nullptr);
        for (int s = 0; s < S; ++s) {
            for (int64_t i = firsts[s]; i < firsts[s] + counts[s]; ++i)
                ASSERT_EQ(std::fwrite(&sys.J[i * n + s * P], sizeof(float), P, f), static_cast<size_t>(P));
            for (int64_t i = firsts[s]; i < firsts[s] + counts[s]; ++i) {
                const int64_t start = P * i + 1;
                std::fwrite(&start, sizeof start, 1, f);
            }
            for (int64_t i = 0; i < counts[s]; ++i)
                for (int64_t k = 0; k < P; ++k) {
                    const int32_t column = static_cast<int32_t>(s * P + k + 1);
                    std::fwrite(&column, sizeof column, 1, f);
                }
        }
        ASSERT_EQ(std::fclose(f), 0);
    }

    // The row-packed layout of the same rows.
    std::vector<int64_t> starts{1};
    std::vector<uint16_t> columns;
    std::vector<float> values;
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t j = 0; j < n; ++j)
            if (sys.J[i * n + j] != 0.0f) {
                columns.push_back(static_cast<uint16_t>(j + 1));
                values.push_back(sys.J[i * n + j]);
            }
        starts.push_back(static_cast<int64_t>(values.size()) + 1);
    }
    Truncated_Jacobian packed;
    packed.m = m;
    packed.n = n;
    packed.starts = starts.data();
    packed.columns16 = columns.data();
    packed.values = values.data();
    std::vector<float> blocks(static_cast<size_t>(m * P + 1));
    ASSERT_EQ(Read_Jacobian_Block(model->buffer_file_names[Time_Jacobian_File_Slot], S, counts, P, 0, 1,
                                  blocks.data(), &Test_Report),
              0);
    const int64_t rows[S] = {counts[0], counts[1]}, first[S] = {0, counts[0]};
    Truncated_Jacobian blocked;
    blocked.m = m;
    blocked.n = n;
    blocked.blocks = blocks.data();
    blocked.series = S;
    blocked.P = P;
    blocked.block_rows = rows;
    blocked.block_first = first;

    const std::vector<float> v = Pseudo_Random(n, 5);
    std::vector<float> out_packed(n), out_blocked(n), t(m + 1), M_packed(n), M_blocked(n);
    std::vector<double> partial(static_cast<size_t>(omp_get_max_threads() * n));
    const CG_Weights_And_Filter terms = sys.Terms(1);
    Amultx_trunc(&packed, &terms, v.data(), out_packed.data(), t.data(), partial.data());
    Amultx_trunc(&blocked, &terms, v.data(), out_blocked.data(), t.data(), nullptr);
    Set_Precond_Matrix_Trunc(&packed, 1, &terms, M_packed.data());
    Set_Precond_Matrix_Trunc(&blocked, 1, &terms, M_blocked.data());
    for (int64_t j = 0; j < n; ++j) {
        EXPECT_NEAR(out_blocked[j], out_packed[j], 1e-5 * (1 + std::fabs(out_packed[j]))) << j;
        EXPECT_NEAR(M_blocked[j], M_packed[j], 1e-6 * std::fabs(M_packed[j])) << j;
    }

    // The entry: block layout, against the dense solve.
    std::vector<double> x(n, 3.0);
    model->ncg_convlim = 0.001f;
    model->scale_incomplete_gn = 1;
    Iterative_Solve_Args args =
        sys.Args(model, 1, model->buffer_file_names[Time_Jacobian_File_Slot], sys.b.data(), x.data());
    args.survey = survey;
    ASSERT_EQ(Solve_A_CGJDF_trunc(&args, &System_Info, 0), 0);
    EXPECT_EQ(Truncated_Elements_Held, m * P);
    const std::vector<double> want = sys.Cholesky_Solution(true);
    for (int64_t j = 0; j < n; ++j)
        EXPECT_NEAR(x[j], want[j], 0.01 * Max_Abs(want)) << j;

    // A short time-lapse file stops the solver with zeros.
    ASSERT_EQ(truncate(model->buffer_file_names[Time_Jacobian_File_Slot], 4 * P * counts[0]), 0);
    Start_Report_Recording();
    EXPECT_NE(Solve_A_CGJDF_trunc(&args, &System_Info, 0), 0);
    EXPECT_EQ(x, std::vector<double>(n, 0.0));
    EXPECT_EQ(Shown_Boxes().size(), 1u);
}
