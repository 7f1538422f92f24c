// The conjugate-gradient solution with the Jacobian rows in memory against a
// dense Cholesky solution (LAPACK) of the same regularised normal equations,
// its preconditioner against the dense diagonal, and its failures.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lsq/cg_solver.h"
#include "lsq/least_squares.h"
#include "lsq_fixture.h"
#include "shell/blas_lapack.h"
#include "shell/thread_count.h"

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
        ASSERT_EQ(Solve_A_CGJDF_flt_row_ll(model, c.dataconstr, sys.w.data(), 2, path.c_str(), sys.m, sys.n,
                                           sys.b.data(), x.data(), sys.a.data(), sys.rs.data(), sys.cols.data()),
                  0);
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

    // A compressed Jacobian asks for a solver this version does not have.
    args.method = ITERATIVE_WAVELET;
    Start_Box_Recording();
    EXPECT_EQ(Least_Squares_CG_Solver(&args), CG_NOT_AVAILABLE);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    EXPECT_EQ(Recorded_Boxes().size(), 1u);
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
        Set_Precond_Matrix_ll(1, sys.m, sys.n, dataconstr, sys.w.data(), sys.J.data(), M.data(), sys.a.data(),
                              sys.rs.data(), sys.cols.data());
        const std::vector<double> h = sys.Dense(dataconstr != 0);
        for (int64_t j = 0; j < sys.n; ++j)
            EXPECT_NEAR(M[j], 1.0 / h[j * sys.n + j], 1e-5 / h[j * sys.n + j]) << dataconstr << " " << j;
    }
    Set_Precond_Matrix_ll(0, sys.m, sys.n, 1, sys.w.data(), sys.J.data(), M.data(), sys.a.data(), sys.rs.data(),
                          sys.cols.data());
    EXPECT_EQ(M, std::vector<float>(sys.n, 1.0f));
    // Column 5 without data sensitivity and without a diagonal entry in A.
    for (int64_t i = 0; i < sys.m; ++i)
        sys.J[i * sys.n + 4] = 0.0f;
    for (int64_t k = sys.rs[4] - 1; k < sys.rs[5] - 1; ++k)
        if (sys.cols[k] == 5)
            sys.a[k] = 0.0f;
    Set_Precond_Matrix_ll(1, sys.m, sys.n, 0, sys.w.data(), sys.J.data(), M.data(), sys.a.data(), sys.rs.data(),
                          sys.cols.data());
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
    Start_Box_Recording();
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(model, 0, sys.w.data(), 2, rec.Path("missing").c_str(), sys.m, sys.n,
                                       sys.b.data(), x.data(), sys.a.data(), sys.rs.data(), sys.cols.data()),
              CG_JACOBIAN_FAILED);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));
    bool read_box = false;
    for (const Recorded_Box& box : Recorded_Boxes())
        read_box |= box.title == "Jacobian read error" &&
                    box.text.find("reading Jacobian file") != std::string::npos;
    EXPECT_TRUE(read_box);

    const std::string path = rec.Path("grrowt");
    sys.Write_Jacobian(path);
    const std::vector<double> zero_rhs(sys.n, 0.0);
    x.assign(sys.n, 3.0);
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(model, 1, sys.w.data(), 2, path.c_str(), sys.m, sys.n, zero_rhs.data(),
                                       x.data(), sys.a.data(), sys.rs.data(), sys.cols.data()),
              0);
    EXPECT_EQ(x, std::vector<double>(sys.n, 0.0));

    // J = 0 and A = 0: every direction has d'q = 0.
    std::fill(sys.J.begin(), sys.J.end(), 0.0f);
    std::fill(sys.a.begin(), sys.a.end(), 0.0f);
    sys.Write_Jacobian(path);
    x.assign(sys.n, 3.0);
    EXPECT_EQ(Solve_A_CGJDF_flt_row_ll(model, 0, sys.w.data(), 2, path.c_str(), sys.m, sys.n, sys.b.data(),
                                       x.data(), sys.a.data(), sys.rs.data(), sys.cols.data()),
              0);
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
        AmultxDF_ll(1, w.data(), J.data(), m, n, a_values.data(), starts.data(), columns.data(), v.data(),
                    out.data(), t.data());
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
