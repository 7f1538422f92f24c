// The sparse direct solver against dense LAPACK solves, the block-size rule of
// the right-hand sides, and the phase order.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "forward/thread_team.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/thread_count.h"

extern "C" {
void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, int* info, size_t uplo_len);
void zgesv_(const int* n, const int* nrhs, std::complex<double>* a, const int* lda, int* ipiv,
            std::complex<double>* b, const int* ldb, int* info);
}

namespace {

// Columns of right-hand sides stored one after another, handed to the
// block solves column by column from the one at first on.
struct Columns {
    const float* b;
    int64_t n, first = 0;
    static void Put(void* context, int64_t h, float* column)
    {
        const Columns* c = static_cast<const Columns*>(context);
        std::copy(c->b + (c->first + h) * c->n, c->b + (c->first + h + 1) * c->n, column);
    }
};

TEST(SparseSolverRhsCount, BlockSizeRule)
{
    struct Case {
        int threads;
        int64_t n;
        int complex_matrix;
        int sources;
        int64_t nrhs;
    };
    const Case cases[] = {
        {4, 100000, 0, 50, 25},
        {24, 6000000, 0, 1000, 104},
        {24, 6000000, 1, 1000, 52},
        {1, 100, 0, 2, 8},
        {1, 100, 0, 3, 2},
        {32, 1100000, 0, 400, 192},
        {32, 11000000, 0, 400, 44},
        {8, 80000000, 0, 0, 8},
        {8, 200000000, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sparse_Solver_Rhs_Count(c.threads, c.n, c.complex_matrix, c.sources), c.nrhs)
            << "t " << c.threads << " n " << c.n << " complex " << c.complex_matrix;
}

// A random sparse symmetric matrix, its upper triangle as 1-based compressed
// rows with the diagonal first, made diagonally dominant (and so positive
// definite in the real case). Also the full dense matrix, column-major.
template <class T>
void Random_Symmetric(int n, std::mt19937& rng, std::vector<int64_t>* ia, std::vector<int64_t>* ja,
                      std::vector<T>* values, std::vector<T>* dense)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::bernoulli_distribution keep(0.15);
    auto draw = [&]() -> T {
        if constexpr (std::is_same_v<T, double>)
            return u(rng);
        else
            return T(u(rng), u(rng));
    };
    dense->assign(static_cast<size_t>(n) * n, T(0));
    for (int r = 0; r < n; r++)
        for (int c = r + 1; c < n; c++)
            if (keep(rng)) {
                T v = draw();
                (*dense)[r + static_cast<size_t>(c) * n] = v;
                (*dense)[c + static_cast<size_t>(r) * n] = v;
            }
    ia->assign(1, 1);
    ja->clear();
    values->clear();
    for (int r = 0; r < n; r++) {
        double off = 0.0;
        for (int c = 0; c < n; c++)
            if (c != r)
                off += std::abs((*dense)[r + static_cast<size_t>(c) * n]);
        (*dense)[r + static_cast<size_t>(r) * n] = T(off + 1.0) + (draw() * 0.1);
        for (int c = r; c < n; c++) {
            T v = (*dense)[r + static_cast<size_t>(c) * n];
            if (c == r || v != T(0)) {
                ja->push_back(c + 1);
                values->push_back(v);
            }
        }
        ia->push_back(static_cast<int64_t>(ja->size()) + 1);
    }
}

void Load_Rows(Sparse_Solver_Data* s, const std::vector<int64_t>& ia, const std::vector<int64_t>& ja)
{
    s->n = static_cast<int64_t>(ia.size()) - 1;
    s->entry_count = static_cast<int64_t>(ja.size());
    ASSERT_EQ(Alloc_Array(&s->ia, s->n + 1), 0);
    ASSERT_EQ(Alloc_Array(&s->ja, s->entry_count + 1), 0);
    std::copy(ia.begin(), ia.end(), s->ia);
    std::copy(ja.begin(), ja.end(), s->ja);
}

// Loads the rows of a complex symmetric system and its values (as
// single-precision pairs).
template <class C>
void Load_Complex_Rows(Sparse_Solver_Data* s, const std::vector<int64_t>& ia, const std::vector<int64_t>& ja,
                       const std::vector<C>& values)
{
    Init_Sparse_Solver_Parameters(s);
    s->complex_matrix = 1;
    s->mtype = 6;
    Load_Rows(s, ia, ja);
    ASSERT_EQ(Alloc_Array(&s->a_cmplx, 2 * (s->entry_count + 1)), 0);
    for (size_t p = 0; p < values.size(); ++p) {
        s->a_cmplx[2 * p] = static_cast<float>(values[p].real());
        s->a_cmplx[2 * p + 1] = static_cast<float>(values[p].imag());
    }
}

// The two libraries of the solver layer: the single-precision factor with
// refinement (limit 0) and the shared double-precision factor.
const int64_t Libraries[2] = {0, 1000000};

// The limit of the shared factor set for a scope.
struct Library_Scope {
    int64_t saved = Sparse_Shared_Factor_Limit;
    explicit Library_Scope(int64_t limit) { Sparse_Shared_Factor_Limit = limit; }
    ~Library_Scope() { Sparse_Shared_Factor_Limit = saved; }
};

// The upper triangle of a dense symmetric matrix (column-major) as 1-based
// compressed rows, the diagonal first, in single precision.
void Upper_Rows(int n, const std::vector<double>& dense, std::vector<int64_t>* ia, std::vector<int64_t>* ja,
                std::vector<float>* values)
{
    ia->assign(1, 1);
    ja->clear();
    values->clear();
    for (int r = 0; r < n; ++r) {
        for (int c = r; c < n; ++c) {
            const double v = dense[r + static_cast<size_t>(c) * n];
            if (c == r || v != 0.0) {
                ja->push_back(c + 1);
                values->push_back(static_cast<float>(v));
            }
        }
        ia->push_back(static_cast<int64_t>(ja->size()) + 1);
    }
}

// The dense matrix as the solver record holds it (its single-precision
// values), column-major.
std::vector<double> Held_Matrix(const Sparse_Solver_Data& s)
{
    const int64_t n = s.n;
    std::vector<double> held(static_cast<size_t>(n * n), 0.0);
    for (int64_t r = 0; r < n; ++r)
        for (int64_t p = s.ia[r] - 1; p < s.ia[r + 1] - 1; ++p) {
            const int64_t c = s.ja[p] - 1;
            held[static_cast<size_t>(r + c * n)] = s.a[p];
            held[static_cast<size_t>(c + r * n)] = s.a[p];
        }
    return held;
}

// Loads rows of a lattice of nx x ny x nz nodes (0: no lattice given) with
// the solver's node ordering, and analyses and factorises them on the
// shared factor; held is the matrix the solver holds, for the dense checks.
void Factorise_Shared(Sparse_Solver_Data* s, int ordering, int64_t nx, int64_t ny, int64_t nz,
                      const std::vector<int64_t>& ia, const std::vector<int64_t>& ja,
                      const std::vector<float>& values, std::vector<double>* held)
{
    Init_Sparse_Solver_Parameters(s);
    s->node_ordering = ordering;
    s->nx = nx;
    s->ny = ny;
    s->nz = nz;
    Load_Rows(s, ia, ja);
    ASSERT_EQ(Alloc_Array(&s->a, s->entry_count + 1), 0);
    std::copy(values.begin(), values.end(), s->a);
    *held = Held_Matrix(*s);
    ASSERT_EQ(Call_Sparse_Solver(s, SPARSE_PHASE_ANALYSIS), 0);
    ASSERT_EQ(Call_Sparse_Solver(s, SPARSE_PHASE_FACTOR), 0);
    ASSERT_EQ(Sparse_Solver_Shares_Factor(s), 1);
}

// The solver's block columns got against LAPACK's solve of the held matrix
// with the right-hand sides rhs: within one unit of the last single-precision
// place of each column's largest value.
void Expect_Dense_Solution(const std::vector<double>& held, int n, int block, std::vector<double> rhs,
                           const float* got, const std::string& what)
{
    std::vector<double> a = held;
    int info = 0, lda = n;
    dposv_("U", &lda, &block, a.data(), &lda, rhs.data(), &lda, &info, 1);
    ASSERT_EQ(info, 0);
    for (int h = 0; h < block; ++h) {
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, std::fabs(rhs[static_cast<size_t>(h) * n + i]));
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(h) * n + i;
            ASSERT_NEAR(got[k], rhs[k], std::ldexp(largest, -23)) << what << " column " << h << " row " << i;
        }
    }
}

// A nearly singular matrix: the Laplacian of the random pattern (weights
// |a_rc|) plus 1e-5 on the diagonal, as a conductor joined to its fixed
// potential by a thousand times weaker cells: condition about 1e6, so that a
// single-precision factor alone is wrong in the second digit.
void Make_Nearly_Singular(int n, std::vector<int64_t>* ia, std::vector<double>* values, std::vector<double>* dense)
{
    for (int r = 0; r < n; r++) {
        double sum = 0.0;
        for (int c = 0; c < n; c++)
            if (c != r) {
                double& v = (*dense)[r + static_cast<size_t>(c) * n];
                v = -std::fabs(v);
                sum -= v;
            }
        (*dense)[r + static_cast<size_t>(r) * n] = sum + 1e-5;
        for (int64_t p = (*ia)[r] - 1; p < (*ia)[r + 1] - 1; ++p)
            (*values)[static_cast<size_t>(p)] = -std::fabs((*values)[static_cast<size_t>(p)]);
        (*values)[static_cast<size_t>((*ia)[r] - 1)] = sum + 1e-5;
    }
}

// Real systems on both libraries, well and nearly singular, against a
// double-precision dense solve of the very matrix the solver was given (its
// values rounded to single precision): the solutions are those of that
// matrix rounded once to single precision, within one unit of the last
// place of the largest value, however badly the matrix is conditioned.
TEST(SparseSolver, RealSpdMatchesDenseSolveForSeveralBlocks)
{
    for (int64_t library : Libraries)
        for (int singular = 0; singular <= 1; ++singular) {
            Library_Scope scope(library);
            std::mt19937 rng(7);
            const int n = 80;
            std::vector<int64_t> ia, ja;
            std::vector<double> values, dense;
            Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
            if (singular)
                Make_Nearly_Singular(n, &ia, &values, &dense);

            Sparse_Solver_Data s;
            Init_Sparse_Solver_Parameters(&s);
            Load_Rows(&s, ia, ja);
            ASSERT_EQ(Alloc_Array(&s.a, s.entry_count + 1), 0);
            for (size_t p = 0; p < values.size(); p++)
                s.a[p] = static_cast<float>(values[p]);
            // The dense matrix as the solver holds it.
            for (int r = 0; r < n; r++)
                for (int64_t p = ia[r] - 1; p < ia[r + 1] - 1; ++p) {
                    const int c = static_cast<int>(ja[p] - 1);
                    dense[r + static_cast<size_t>(c) * n] = s.a[p];
                    dense[c + static_cast<size_t>(r) * n] = s.a[p];
                }

            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
            EXPECT_GT(Sparse_Solver_Memory_Forecast(&s), 0);
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
            EXPECT_GE(s.iparm[17], s.entry_count);   // the factor holds at least the matrix
            ASSERT_EQ(Alloc_Sparse_Rhs(&s, 21), 0);

            // Blocks narrower than, as wide as and wider than the shared
            // factor's solve block of 16 columns.
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (int block : {5, 1, 3, 16, 21}) {
                s.nrhs = block;
                std::vector<double> rhs(static_cast<size_t>(n) * block);
                for (size_t i = 0; i < rhs.size(); i++) {
                    s.b[i] = static_cast<float>(u(rng));
                    rhs[i] = s.b[i];
                }
                ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);

                std::vector<double> a = dense, x = rhs;
                int info = 0, lda = n;
                dposv_("U", &n, &block, a.data(), &lda, x.data(), &lda, &info, 1);
                ASSERT_EQ(info, 0);
                for (int h = 0; h < block; ++h) {
                    double largest = 0.0;
                    for (int i = 0; i < n; i++)
                        largest = std::max(largest, std::fabs(x[h * n + i]));
                    for (int i = 0; i < n; i++) {
                        const size_t k = static_cast<size_t>(h * n + i);
                        EXPECT_NEAR(s.x[k], x[k], std::ldexp(largest, -23))
                            << "library " << library << " singular " << singular << " block " << block << " at " << k;
                        EXPECT_EQ(s.b[k], static_cast<float>(rhs[k]));   // the right-hand sides are kept
                    }
                }
            }
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_RELEASE), 0);
            EXPECT_EQ(s.pt, nullptr);
            Release_Sparse_Solver(&s);
            EXPECT_EQ(s.ia, nullptr);
        }
}

// Complex symmetric systems on both libraries (the refined single-precision
// factor and the shared double-complex one), well conditioned and nearly
// singular with a small phase (a conductor with a complex conductivity,
// weakly tied to its fixed potential), against LAPACK's dense symmetric
// (unconjugated) solve of the matrix the solver was given: the parts of the
// solution within one unit of the last single-precision place of the
// column's largest part, in blocks narrower than, as wide as and wider than
// the shared factor's complex block of 16 columns.
TEST(SparseSolver, ComplexSymmetricMatchesDenseSolve)
{
    for (int64_t library : Libraries)
        for (int singular = 0; singular <= 1; ++singular) {
            Library_Scope scope(library);
            std::mt19937 rng(11);
            const int n = 70;
            std::vector<int64_t> ia, ja;
            std::vector<std::complex<double>> values, dense;
            Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
            if (singular) {
                // The Laplacian of the pattern with weights |a_rc| (1 + 0.05 i),
                // plus 1e-5 (1 + 0.05 i) on the diagonal.
                const std::complex<double> phase(1.0, 0.05);
                for (int r = 0; r < n; ++r) {
                    std::complex<double> sum = 1e-5 * phase;
                    for (int64_t p = ia[r]; p < ia[r + 1] - 1; ++p) {
                        values[static_cast<size_t>(p)] = -std::abs(values[static_cast<size_t>(p)]) * phase;
                    }
                    for (int c = 0; c < n; ++c)
                        if (c != r)
                            sum += std::abs(dense[r + static_cast<size_t>(c) * n]) * phase;
                    values[static_cast<size_t>(ia[r] - 1)] = sum;
                }
            }

            Sparse_Solver_Data s;
            Init_Sparse_Solver_Parameters(&s);
            s.complex_matrix = 1;
            s.mtype = 6;
            Load_Rows(&s, ia, ja);
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);   // pattern only
            EXPECT_GT(Sparse_Solver_Memory_Forecast(&s), 0);
            ASSERT_EQ(Alloc_Array(&s.a_cmplx, 2 * (s.entry_count + 1)), 0);
            for (size_t p = 0; p < values.size(); p++) {
                s.a_cmplx[2 * p] = static_cast<float>(values[p].real());
                s.a_cmplx[2 * p + 1] = static_cast<float>(values[p].imag());
            }
            std::fill(dense.begin(), dense.end(), std::complex<double>(0.0));
            for (int r = 0; r < n; r++)
                for (int64_t p = ia[r] - 1; p < ia[r + 1] - 1; ++p) {
                    const int c = static_cast<int>(ja[p] - 1);
                    const std::complex<double> v(s.a_cmplx[2 * p], s.a_cmplx[2 * p + 1]);
                    dense[r + static_cast<size_t>(c) * n] = v;
                    dense[c + static_cast<size_t>(r) * n] = v;
                }
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
            EXPECT_GE(s.iparm[17], s.entry_count);   // the factor holds at least the matrix
            ASSERT_EQ(Alloc_Sparse_Rhs(&s, 21), 0);

            std::uniform_real_distribution<double> u(-1.0, 1.0);
            for (int block : {4, 2, 8, 11, 16, 21}) {
                s.nrhs = block;
                std::vector<std::complex<double>> rhs(static_cast<size_t>(n) * block);
                for (size_t i = 0; i < rhs.size(); i++) {
                    s.b_cmplx[2 * i] = static_cast<float>(u(rng));
                    s.b_cmplx[2 * i + 1] = static_cast<float>(u(rng));
                    rhs[i] = {s.b_cmplx[2 * i], s.b_cmplx[2 * i + 1]};
                }
                ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);

                std::vector<std::complex<double>> a = dense, x = rhs;
                std::vector<int> ipiv(n);
                int info = 0, lda = n;
                // The full matrix by LU: the library's symmetric solve (zsysv)
                // reads past its arrays now and then in its zgemv_n kernels.
                zgesv_(&n, &block, a.data(), &lda, ipiv.data(), x.data(), &lda, &info);
                ASSERT_EQ(info, 0);
                for (int h = 0; h < block; ++h) {
                    double largest = 0.0;
                    for (int i = 0; i < n; i++)
                        largest = std::max({largest, std::fabs(x[h * n + i].real()), std::fabs(x[h * n + i].imag())});
                    const double tol = std::ldexp(largest, -23);
                    for (int i = 0; i < n; i++) {
                        const size_t k = static_cast<size_t>(h * n + i);
                        EXPECT_NEAR(s.x_cmplx[2 * k], x[k].real(), tol)
                            << "library " << library << " singular " << singular << " block " << block << " at " << k;
                        EXPECT_NEAR(s.x_cmplx[2 * k + 1], x[k].imag(), tol)
                            << "library " << library << " singular " << singular << " block " << block << " at " << k;
                    }
                }
            }
            Release_Sparse_Solver(&s);   // releases the solver state too
            EXPECT_EQ(s.pt, nullptr);
        }
}

// The dense seven-point operator of a side x side x side lattice (by
// columns): every link between neighbours with the conductance link()
// gives, drawn node by node, and tie on the diagonal of every node.
template <class T, class Link>
std::vector<T> Lattice_Operator(int side, Link link, T tie)
{
    const size_t n = static_cast<size_t>(side) * side * side;
    std::vector<T> dense(n * n, T(0.0));
    auto node = [&](int i, int j, int k) { return i + side * (j + side * k); };
    for (int k = 0; k < side; ++k)
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                const int a = node(i, j, k);
                const int next[3] = {i + 1 < side ? node(i + 1, j, k) : -1, j + 1 < side ? node(i, j + 1, k) : -1,
                                     k + 1 < side ? node(i, j, k + 1) : -1};
                for (int b : next) {
                    if (b < 0)
                        continue;
                    const T g = link();
                    dense[a + static_cast<size_t>(b) * n] -= g;
                    dense[b + static_cast<size_t>(a) * n] -= g;
                    dense[a + static_cast<size_t>(a) * n] += g;
                    dense[b + static_cast<size_t>(b) * n] += g;
                }
                dense[a + static_cast<size_t>(a) * n] += tie;
            }
    return dense;
}

// Point sources, as the forward models put them: a unit current at one
// node, or a pair of opposite ones, in a 9 x 9 x 9 grid of cells whose
// complex conductances (magnitudes over three decades, phases up to 0.1)
// tie it weakly to its fixed potential. The sources sit in one corner of
// the grid, so that most supernodes of the factor hold none of them and no
// ancestor of a supernode that does; one column has no source at all. Both
// libraries against LAPACK's dense symmetric (unconjugated) solve, in
// blocks as wide as and narrower than the shared factor's complex block;
// on the shared factor the same columns also come out bit for bit as they
// do beside a column of values at every node, which reaches every
// supernode.
TEST(SparseSolver, ComplexPointSourcesMatchDenseSolve)
{
    const int side = 9, n = side * side * side;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> exponent(0.0, 3.0), phase(0.0, 0.1), u(-1.0, 1.0);
    auto node = [&](int i, int j, int k) { return i + side * (j + side * k); };
    std::vector<std::complex<double>> dense = Lattice_Operator<std::complex<double>>(
        side, [&] { return std::pow(10.0, exponent(rng)) * std::complex<double>(1.0, -phase(rng)); },
        std::complex<double>(0.05, -0.0025));
    // The upper rows in single precision, and the matrix they hold.
    std::vector<int64_t> ia(1, 1), ja;
    std::vector<std::complex<float>> values;
    for (int r = 0; r < n; ++r) {
        for (int c = r; c < n; ++c) {
            const std::complex<double> v = dense[r + static_cast<size_t>(c) * n];
            if (c == r || v != 0.0) {
                ja.push_back(c + 1);
                values.emplace_back(static_cast<float>(v.real()), static_cast<float>(v.imag()));
            }
        }
        ia.push_back(static_cast<int64_t>(ja.size()) + 1);
    }
    std::fill(dense.begin(), dense.end(), std::complex<double>(0.0));
    for (int r = 0; r < n; ++r)
        for (int64_t p = ia[r] - 1; p < ia[r + 1] - 1; ++p) {
            const int c = static_cast<int>(ja[p] - 1);
            const std::complex<double> v(values[p].real(), values[p].imag());
            dense[r + static_cast<size_t>(c) * n] = v;
            dense[c + static_cast<size_t>(r) * n] = v;
        }
    // Column h: a unit current at a node of the 3 x 3 x 3 corner, the odd
    // ones with the opposite current at another; column 6 none.
    const int total = 16;
    std::uniform_int_distribution<int> corner(0, 2);
    std::vector<float> b(static_cast<size_t>(2 * n * total), 0.0f);
    for (int h = 0; h < total; ++h) {
        if (h == 6)
            continue;
        b[2 * (static_cast<size_t>(h) * n + node(corner(rng), corner(rng), corner(rng)))] += 1.0f;
        if (h % 2 == 1)
            b[2 * (static_cast<size_t>(h) * n + node(corner(rng), corner(rng), corner(rng)))] -= 1.0f;
    }
    std::vector<std::complex<double>> x(static_cast<size_t>(n) * total);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = {b[2 * i], b[2 * i + 1]};
    {
        std::vector<std::complex<double>> a = dense;
        std::vector<int> ipiv(n);
        int info = 0, lda = n, nrhs = total;
        // The full matrix by LU: the library's symmetric solve (zsysv)
        // reads past its arrays now and then in its zgemv_n kernels.
        zgesv_(&lda, &nrhs, a.data(), &lda, ipiv.data(), x.data(), &lda, &info);
        ASSERT_EQ(info, 0);
    }
    for (int64_t library : Libraries) {
        Library_Scope scope(library);
        Sparse_Solver_Data s;
        ASSERT_NO_FATAL_FAILURE(Load_Complex_Rows(&s, ia, ja, values));
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, total + 1), 0);
        std::vector<float> whole(b.size());
        for (int width : {16, 5}) {
            for (int first = 0; first < total; first += width) {
                const int w = std::min(width, total - first);
                s.nrhs = w;
                std::copy(b.begin() + 2 * static_cast<size_t>(first) * n,
                          b.begin() + 2 * static_cast<size_t>(first + w) * n, s.b_cmplx);
                ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
                std::copy(s.x_cmplx, s.x_cmplx + 2 * static_cast<size_t>(w) * n,
                          whole.begin() + 2 * static_cast<size_t>(first) * n);
            }
            for (int h = 0; h < total; ++h) {
                double largest = 0.0;
                for (int i = 0; i < n; ++i)
                    largest = std::max({largest, std::fabs(x[static_cast<size_t>(h) * n + i].real()),
                                        std::fabs(x[static_cast<size_t>(h) * n + i].imag())});
                const double tol = std::ldexp(largest, -23);
                for (int i = 0; i < n; ++i) {
                    const size_t k = static_cast<size_t>(h) * n + i;
                    ASSERT_NEAR(whole[2 * k], x[k].real(), tol)
                        << "library " << library << " width " << width << " column " << h << " row " << i;
                    ASSERT_NEAR(whole[2 * k + 1], x[k].imag(), tol)
                        << "library " << library << " width " << width << " column " << h << " row " << i;
                }
            }
        }
        if (library != 0) {
            // Columns 0 .. 14 beside a column of values everywhere.
            s.nrhs = total;
            std::copy(b.begin(), b.end() - 2 * n, s.b_cmplx);
            for (int i = 0; i < 2 * n; ++i)
                s.b_cmplx[2 * static_cast<size_t>(total - 1) * n + i] = static_cast<float>(u(rng));
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
            for (size_t i = 0; i < 2 * static_cast<size_t>(total - 1) * n; ++i)
                ASSERT_EQ(s.x_cmplx[i], whole[i]) << "at " << i;
        }
        Release_Sparse_Solver(&s);
    }
}

// A complex matrix whose factor meets a zero pivot (a node with no diagonal
// value and no couplings) fails on the shared factor as a real matrix that
// is not positive definite fails.
TEST(SparseSolver, ComplexZeroPivotIsReportedAsSingular)
{
    Library_Scope scope(Libraries[1]);
    std::mt19937 rng(13);
    const int n = 40;
    std::vector<int64_t> ia, ja;
    std::vector<std::complex<double>> values, dense;
    Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
    const int dead = 17;
    for (int r = 0; r < n; ++r)
        for (int64_t p = ia[r] - 1; p < ia[r + 1] - 1; ++p)
            if (r == dead || ja[p] - 1 == dead)
                values[static_cast<size_t>(p)] = 0.0;
    Sparse_Solver_Data s;
    ASSERT_NO_FATAL_FAILURE(Load_Complex_Rows(&s, ia, ja, values));
    ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
    EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), SPARSE_SOLVER_ERROR_NOT_POSITIVE);
    EXPECT_STREQ(Sparse_Solver_Error_Text(s.error), "the matrix is singular");
    EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), SPARSE_SOLVER_ERROR_ORDER);
    Release_Sparse_Solver(&s);
}

// Blocks solved at the same time on copies of the factorised system (or on
// workspaces of the one shared factor) give the very numbers the one solver
// gives block after block; the copies go with the next factorisation and
// leave no files behind.
// The seven-point operator of a 9 x 9 x 9 grid of cells whose conductances
// span three decades, tied to its fixed potential by a weak diagonal: its
// nested-dissection factor has wide supernodes with many rows below them,
// as a mesh's has. Both libraries against the dense solve, in blocks of 16,
// 7 and 33 columns; on the shared factor also with the right-hand sides
// written straight into the solver's workspace, in blocks of any width.
TEST(SparseSolver, GridOperatorMatchesDenseSolve)
{
    const int side = 9, n = side * side * side;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> exponent(0.0, 3.0);
    const std::vector<double> dense =
        Lattice_Operator<double>(side, [&] { return std::pow(10.0, exponent(rng)); }, 0.05);
    for (int64_t library : Libraries) {
        Library_Scope scope(library);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Upper_Rows(n, dense, &ia, &ja, &values);
        Sparse_Solver_Data s;
        Init_Sparse_Solver_Parameters(&s);
        Load_Rows(&s, ia, ja);
        ASSERT_EQ(Alloc_Array(&s.a, s.entry_count + 1), 0);
        std::copy(values.begin(), values.end(), s.a);
        const std::vector<double> held = Held_Matrix(s);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, 33), 0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int block : {16, 7, 33}) {
            s.nrhs = block;
            std::vector<double> x(static_cast<size_t>(n) * block);
            for (size_t i = 0; i < x.size(); ++i) {
                s.b[i] = static_cast<float>(u(rng));
                x[i] = s.b[i];
            }
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
            ASSERT_NO_FATAL_FAILURE(Expect_Dense_Solution(
                held, n, block, x, s.x, "library " + std::to_string(library) + " block " + std::to_string(block)));
        }
        if (Sparse_Solver_Shares_Factor(&s)) {
            // Right-hand sides written straight into the workspace of each of
            // two instances: the dense solve's solutions, and bit for bit
            // those of the same columns solved from a block of floats,
            // however the columns are grouped into blocks.
            const int64_t total = 16;
            std::vector<float> b(static_cast<size_t>(n * total)), whole(b.size());
            for (float& v : b)
                v = static_cast<float>(u(rng));
            std::vector<double> x(b.begin(), b.end());
            s.nrhs = total;
            ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 2), 2);
            ASSERT_EQ(Solve_Sparse_Block(&s, 0, b.data(), whole.data(), total), 0);
            ASSERT_NO_FATAL_FAILURE(Expect_Dense_Solution(held, n, total, x, whole.data(), "float block"));
            // Each block's sweeps on one thread or shared out over several
            // (the factor's supernodes split into parts and the top above
            // them): the same values.
            for (int threads : {1, 3})
                for (int width : {16, 8, 5, 3, 1}) {
                    Set_Sparse_Block_Threads(&s, 0, threads);
                    Set_Sparse_Block_Threads(&s, 1, threads);
                    std::vector<float> put(b.size(), -1.0f);
                    for (int64_t first = 0; first < total; first += width) {
                        const int64_t w = std::min<int64_t>(width, total - first);
                        const int copy = static_cast<int>((first / width) % 2);
                        Columns columns{b.data(), n, first};
                        ASSERT_EQ(Solve_Sparse_Block_Put(&s, copy, w, Columns::Put, &columns), 0);
                        for (int64_t h = 0; h < w; ++h)
                            ASSERT_EQ(Sparse_Block_Solution(&s, copy, h, put.data() + (first + h) * n), 0);
                        EXPECT_EQ(Sparse_Block_Solution(&s, copy, w, put.data()), SPARSE_SOLVER_ERROR_INPUT);
                    }
                    EXPECT_EQ(std::memcmp(put.data(), whole.data(), sizeof(float) * put.size()), 0)
                        << "width " << width << ", " << threads << " threads";
                }
            Set_Sparse_Block_Threads(&s, 0, 1);
            Set_Sparse_Block_Threads(&s, 1, 1);
            // The whole of a block at once.
            {
                Columns columns{b.data(), n, 0};
                std::vector<float> all(b.size(), -1.0f);
                ASSERT_EQ(Solve_Sparse_Block_Put(&s, 0, total, Columns::Put, &columns), 0);
                ASSERT_EQ(Sparse_Block_Solution(&s, 0, -1, all.data()), 0);
                EXPECT_EQ(std::memcmp(all.data(), whole.data(), sizeof(float) * all.size()), 0);
            }
            // The values of the last block at a few nodes alone, the rest
            // of the column left as it was.
            const int64_t nodes[3] = {0, n / 2, n - 1};
            std::vector<float> some(static_cast<size_t>(n), -1.0f);
            ASSERT_EQ(Sparse_Block_Solution(&s, 1, 0, some.data(), nodes, 3), 0);
            for (int64_t p = 0; p < n; ++p)
                EXPECT_EQ(some[p], p == 0 || p == n / 2 || p == n - 1 ? whole[(total - 1) * n + p] : -1.0f) << p;
            const int64_t outside = n;
            EXPECT_EQ(Sparse_Block_Solution(&s, 1, 0, some.data(), &outside, 1), SPARSE_SOLVER_ERROR_INPUT);
            EXPECT_EQ(Solve_Sparse_Block_Put(&s, 2, 1, Columns::Put, nullptr), SPARSE_SOLVER_ERROR_INPUT);
            EXPECT_EQ(Solve_Sparse_Block_Put(&s, 0, total + 1, Columns::Put, nullptr), SPARSE_SOLVER_ERROR_INPUT);
        } else {
            // Copies of the factors solve from blocks of floats only.
            auto put = [](void*, int64_t, float*) {};
            EXPECT_EQ(Solve_Sparse_Block_Put(&s, 0, 1, put, nullptr), SPARSE_SOLVER_ERROR_INPUT);
        }
        Release_Sparse_Solver(&s);
    }
}

// A finite-element lattice operator (every node coupled to its 26
// neighbours, node k + nz (s + m l), depth fastest) on the shared factor,
// ordered by the lattice's planes when the record describes the lattice and
// by the partitioner when it does not (no lattice given, or a coupling two
// node lines long), against a double-precision dense solve of the matrix
// as held in single precision. A block solved in place (x the very b) gives
// the same solution, bit for bit, as one solved into another array.
TEST(SparseSolver, LatticeOrderedElementOperatorMatchesDenseSolve)
{
    const int nz = 6, m = 5, lines = 7, n = nz * m * lines;
    struct Case {
        int nx, ny;      // the record's lattice (0: none)
        bool far_link;   // one coupling two node lines long
    };
    const Case cases[] = {{lines, m, false}, {m, lines, false}, {0, 0, false}, {lines, m, true}};
    Library_Scope scope(Libraries[1]);
    int64_t entries[4] = {};
    for (int c = 0; c < 4; ++c) {
        const Case& k = cases[c];
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> exponent(0.0, 2.0);
        std::vector<double> dense(static_cast<size_t>(n) * n, 0.0);
        auto node = [&](int a, int b, int l) { return a + nz * (b + m * l); };
        auto link = [&](int p, int q, double g) {
            dense[p + static_cast<size_t>(q) * n] -= g;
            dense[q + static_cast<size_t>(p) * n] -= g;
            dense[p + static_cast<size_t>(p) * n] += g;
            dense[q + static_cast<size_t>(q) * n] += g;
        };
        for (int l = 0; l < lines; ++l)
            for (int b = 0; b < m; ++b)
                for (int a = 0; a < nz; ++a) {
                    for (int dl = 0; dl <= 1; ++dl)
                        for (int db = -1; db <= 1; ++db)
                            for (int da = -1; da <= 1; ++da) {
                                const int a2 = a + da, b2 = b + db, l2 = l + dl;
                                const bool forward = dl > 0 || db > 0 || (db == 0 && da > 0);
                                if (!forward || a2 < 0 || a2 >= nz || b2 < 0 || b2 >= m || l2 >= lines)
                                    continue;
                                link(node(a, b, l), node(a2, b2, l2), std::pow(10.0, exponent(rng)));
                            }
                    dense[node(a, b, l) + static_cast<size_t>(node(a, b, l)) * n] += 0.05;
                }
        if (k.far_link)
            link(node(0, 0, 0), node(2, 0, 0), 1.0);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Upper_Rows(n, dense, &ia, &ja, &values);
        Sparse_Solver_Data s;
        std::vector<double> held;
        ASSERT_NO_FATAL_FAILURE(Factorise_Shared(&s, 1, k.nx, k.ny, k.nx > 0 ? nz : 0, ia, ja, values, &held));
        entries[c] = s.iparm[17];
        int block = 19;
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, block), 0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> x(static_cast<size_t>(n) * block);
        std::vector<float> in_place(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            s.b[i] = static_cast<float>(u(rng));
            x[i] = in_place[i] = s.b[i];
        }
        s.nrhs = block;
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 1), 1);
        ASSERT_EQ(Solve_Sparse_Block(&s, 0, in_place.data(), in_place.data(), block), 0);
        EXPECT_EQ(std::memcmp(in_place.data(), s.x, sizeof(float) * in_place.size()), 0) << "case " << c;
        ASSERT_NO_FATAL_FAILURE(Expect_Dense_Solution(held, n, block, x, s.x, "case " + std::to_string(c)));
        Release_Sparse_Solver(&s);
    }
    // Both lattice descriptions give the one order of the planes; without a
    // lattice, and with the long coupling, the partitioner orders another way.
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_NE(entries[0], entries[2]);
}

// The seven-point operator of a lattice of nx x ny x nz nodes (node
// i + nx (j + ny k), x fastest; every node coupled to its six axis
// neighbours by conductances between 1 and 100, and 0.05 more on the
// diagonal), as the upper triangle in 1-based compressed rows, the diagonal
// first; with `diagonal_link` one coupling of node 0 to its diagonal
// neighbour across a cell face, which the seven-point planes do not
// separate.
void Seven_Point_Rows(int nx, int ny, int nz, bool diagonal_link, std::mt19937& rng, std::vector<int64_t>* ia,
                      std::vector<int64_t>* ja, std::vector<float>* values)
{
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    std::uniform_real_distribution<double> exponent(0.0, 2.0);
    std::vector<double> diagonal(static_cast<size_t>(n), 0.05);
    std::vector<std::vector<std::pair<int64_t, double>>> upper(static_cast<size_t>(n));
    auto link = [&](int64_t p, int64_t q, double g) {
        upper[static_cast<size_t>(p)].push_back({q, -g});
        diagonal[static_cast<size_t>(p)] += g;
        diagonal[static_cast<size_t>(q)] += g;
    };
    const int64_t step[3] = {1, nx, static_cast<int64_t>(nx) * ny};
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                const int64_t p = i + step[1] * j + step[2] * k;
                if (p == 0 && diagonal_link && nx > 1 && ny > 1)
                    link(0, 1 + nx, 1.0);
                if (i + 1 < nx)
                    link(p, p + step[0], std::pow(10.0, exponent(rng)));
                if (j + 1 < ny)
                    link(p, p + step[1], std::pow(10.0, exponent(rng)));
                if (k + 1 < nz)
                    link(p, p + step[2], std::pow(10.0, exponent(rng)));
            }
    ia->assign(1, 1);
    ja->clear();
    values->clear();
    for (int64_t r = 0; r < n; ++r) {
        std::vector<std::pair<int64_t, double>>& row = upper[static_cast<size_t>(r)];
        std::sort(row.begin(), row.end());
        ja->push_back(r + 1);
        values->push_back(static_cast<float>(diagonal[static_cast<size_t>(r)]));
        for (const auto& [c, v] : row) {
            ja->push_back(c + 1);
            values->push_back(static_cast<float>(v));
        }
        ia->push_back(static_cast<int64_t>(ja->size()) + 1);
    }
}

// A finite-difference lattice operator (seven points, x fastest) on the
// shared factor, ordered by the diagonal planes of the lattice when the
// record describes it: the solution of a block against a double-precision
// dense solve of the matrix as held in single precision, on the lattice's
// order, on the partitioner's (no lattice given) and with a coupling the
// planes do not separate (which goes to the partitioner, and is solved as
// well).
TEST(SparseSolver, DiagonalOrderedSevenPointOperatorMatchesDenseSolve)
{
    struct Case {
        bool lattice;         // the record gives nx, ny, nz
        bool diagonal_link;   // one coupling across a cell face
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}};
    const int nx = 8, ny = 7, nz = 6, n = nx * ny * nz;
    Library_Scope scope(Libraries[1]);
    int64_t entries[3] = {};
    for (int c = 0; c < 3; ++c) {
        std::mt19937 rng(29);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Seven_Point_Rows(nx, ny, nz, cases[c].diagonal_link, rng, &ia, &ja, &values);
        Sparse_Solver_Data s;
        std::vector<double> held;
        const bool given = cases[c].lattice;
        ASSERT_NO_FATAL_FAILURE(
            Factorise_Shared(&s, 0, given ? nx : 0, given ? ny : 0, given ? nz : 0, ia, ja, values, &held));
        entries[c] = s.iparm[17];
        const int block = 11;
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, block), 0);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> x(static_cast<size_t>(n) * block);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = s.b[i] = static_cast<float>(u(rng));
        s.nrhs = block;
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
        ASSERT_NO_FATAL_FAILURE(Expect_Dense_Solution(held, n, block, x, s.x, "case " + std::to_string(c)));
        Release_Sparse_Solver(&s);
    }
    // The lattice's order is another than the partitioner's.
    EXPECT_NE(entries[0], entries[1]);
}

// The fill of the diagonal planes' order of seven-point lattices against
// the graph partitioner's order of the same matrices (the record without
// its lattice): never more than 1.1 times its entries of the factor, on
// boxes, slabs and bars, and fewer on the box-like lattices.
TEST(SparseSolver, DiagonalOrderFillsNoMoreThanThePartitioner)
{
    struct Case {
        int nx, ny, nz;
        bool fewer;   // fewer entries than the partitioner's
    };
    const Case cases[] = {{24, 20, 10, true}, {16, 16, 16, true}, {12, 40, 9, true}, {30, 30, 8, false},
                          {50, 6, 4, false}};
    Library_Scope scope(Libraries[1]);
    for (const Case& k : cases) {
        std::mt19937 rng(31);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Seven_Point_Rows(k.nx, k.ny, k.nz, false, rng, &ia, &ja, &values);
        int64_t entries[2] = {};
        for (int lattice = 0; lattice < 2; ++lattice) {
            Sparse_Solver_Data s;
            Init_Sparse_Solver_Parameters(&s);
            s.node_ordering = 0;
            s.nx = lattice ? k.nx : 0;
            s.ny = lattice ? k.ny : 0;
            s.nz = lattice ? k.nz : 0;
            Load_Rows(&s, ia, ja);
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
            entries[lattice] = s.iparm[17];
            Release_Sparse_Solver(&s);
        }
        const std::string what =
            std::to_string(k.nx) + " x " + std::to_string(k.ny) + " x " + std::to_string(k.nz);
        EXPECT_LE(static_cast<double>(entries[1]), 1.1 * static_cast<double>(entries[0])) << what;
        if (k.fewer)
            EXPECT_LT(entries[1], entries[0]) << what;
    }
}

// Unit currents (one or two nonzero values a column, as at the electrodes;
// one column all zeros) on the shared factor of a lattice operator, whose
// forward sweep leaves out the supernodes with zero rows: the dense solve's
// solutions, zeros for the zero column, and the same values bit for bit
// when each block's sweeps are shared out over several threads.
TEST(SparseSolver, UnitCurrentsMatchDenseSolveOnAnyBlockThreads)
{
    const int nx = 10, ny = 9, nz = 8, n = nx * ny * nz;
    const int64_t total = 16;
    Library_Scope scope(Libraries[1]);
    std::mt19937 rng(37);
    std::vector<int64_t> ia, ja;
    std::vector<float> values;
    Seven_Point_Rows(nx, ny, nz, false, rng, &ia, &ja, &values);
    Sparse_Solver_Data s;
    std::vector<double> held;
    ASSERT_NO_FATAL_FAILURE(Factorise_Shared(&s, 0, nx, ny, nz, ia, ja, values, &held));
    // Columns 0 .. 9 a unit current at a surface node, 10 .. 14 a current
    // in at one node and out at another, 15 nothing.
    std::vector<float> b(static_cast<size_t>(n * total), 0.0f);
    std::uniform_int_distribution<int> surface(0, nx * ny - 1), any(0, n - 1);
    for (int64_t h = 0; h < 15; ++h) {
        b[static_cast<size_t>(h * n + surface(rng))] = 1.0f;
        if (h >= 10)
            b[static_cast<size_t>(h * n + any(rng))] -= 1.0f;
    }
    std::vector<double> x(b.begin(), b.end());
    s.nrhs = total;
    ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 1), 1);
    std::vector<float> one;
    for (int threads : {1, 3}) {
        Set_Sparse_Block_Threads(&s, 0, threads);
        Columns columns{b.data(), n};
        ASSERT_EQ(Solve_Sparse_Block_Put(&s, 0, total, Columns::Put, &columns), 0);
        std::vector<float> got(b.size(), -1.0f);
        ASSERT_EQ(Sparse_Block_Solution(&s, 0, -1, got.data()), 0);
        for (int64_t p = 0; p < n; ++p)
            ASSERT_EQ(got[static_cast<size_t>((total - 1) * n + p)], 0.0f) << p;
        ASSERT_NO_FATAL_FAILURE(Expect_Dense_Solution(held, n, static_cast<int>(total - 1), x, got.data(),
                                                      std::to_string(threads) + " threads"));
        if (threads == 1)
            one = got;
        else
            EXPECT_EQ(std::memcmp(got.data(), one.data(), sizeof(float) * got.size()), 0);
    }
    Set_Sparse_Block_Threads(&s, 0, 1);
    Release_Sparse_Solver(&s);
}

// The sweeps of a block shared by a team of threads, scheduled over the
// elimination tree (whole subtrees and the separators above them each on
// one thread as soon as the ones below are done, the widest separators at
// the top by the whole team): on lattices of some 1,300 nodes ordered by
// the diagonal planes of a seven-point operator, by the partitioner and by
// the planes of a finite-element (27-point) operator, so that each order's
// tree has all three kinds of task. Columns of unit currents (most of the
// forward sweep left out), of dipoles and of values at every node, in
// blocks of 16 (the sweeps of the program's width), 7 and 1. Truth: LAPACK's
// dense solve of the held matrix; and on every team of 2 to 8 threads the
// values of one thread's sweeps, bit for bit, the team's threads either
// those of the sweeps' own region or a Thread_Team of 2, 3 and 5 whose
// leader calls the solves while its helpers serve it.
TEST(SparseSolver, TeamSweepsOverTheTreeMatchDenseSolveOnAnyTeam)
{
    struct Case {
        int ordering;   // node_ordering: 0 finite differences, 1 finite elements
        bool lattice;   // the record gives the lattice (its planes' order), else the partitioner's
    };
    const Case cases[] = {{0, true}, {0, false}, {1, true}};
    const int nx = 12, ny = 11, nz = 10, n = nx * ny * nz;
    const int64_t total = 16;
    Library_Scope scope(Libraries[1]);
    for (const Case& k : cases) {
        const std::string what = "ordering " + std::to_string(k.ordering) + (k.lattice ? " lattice" : " partitioner");
        std::mt19937 rng(41);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        if (k.ordering == 0) {
            Seven_Point_Rows(nx, ny, nz, false, rng, &ia, &ja, &values);
        } else {
            // Depth fastest: node a + nz (b + ny l), every node coupled to its
            // 26 neighbours.
            std::uniform_real_distribution<double> exponent(0.0, 2.0);
            std::vector<double> dense(static_cast<size_t>(n) * n, 0.0);
            auto node = [&](int a, int b, int l) { return a + nz * (b + ny * l); };
            for (int l = 0; l < nx; ++l)
                for (int b = 0; b < ny; ++b)
                    for (int a = 0; a < nz; ++a) {
                        const int p = node(a, b, l);
                        for (int dl = 0; dl <= 1; ++dl)
                            for (int db = -1; db <= 1; ++db)
                                for (int da = -1; da <= 1; ++da) {
                                    const int a2 = a + da, b2 = b + db, l2 = l + dl;
                                    const bool ahead = dl > 0 || db > 0 || (db == 0 && da > 0);
                                    if (!ahead || a2 < 0 || a2 >= nz || b2 < 0 || b2 >= ny || l2 >= nx)
                                        continue;
                                    const int q = node(a2, b2, l2);
                                    const double g = std::pow(10.0, exponent(rng));
                                    dense[p + static_cast<size_t>(q) * n] -= g;
                                    dense[q + static_cast<size_t>(p) * n] -= g;
                                    dense[p + static_cast<size_t>(p) * n] += g;
                                    dense[q + static_cast<size_t>(q) * n] += g;
                                }
                        dense[p + static_cast<size_t>(p) * n] += 0.05;
                    }
            Upper_Rows(n, dense, &ia, &ja, &values);
        }
        Sparse_Solver_Data s;
        std::vector<double> held;
        ASSERT_NO_FATAL_FAILURE(Factorise_Shared(&s, k.ordering, k.lattice ? nx : 0, k.lattice ? ny : 0,
                                                 k.lattice ? nz : 0, ia, ja, values, &held));
        // Columns 0 .. 5 a unit current at one node, 6 .. 9 a dipole,
        // 10 .. 15 values at every node.
        std::vector<float> b(static_cast<size_t>(n * total), 0.0f);
        std::uniform_int_distribution<int> any(0, n - 1);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int64_t h = 0; h < total; ++h) {
            float* column = b.data() + h * n;
            if (h < 10) {
                column[any(rng)] = 1.0f;
                if (h >= 6)
                    column[any(rng)] -= 1.0f;
            } else {
                for (int i = 0; i < n; ++i)
                    column[i] = static_cast<float>(u(rng));
            }
        }
        const std::vector<double> x(b.begin(), b.end());
        s.nrhs = total;
        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 1), 1);
        std::vector<float> one;
        // Each count on threads of the sweeps' own region, and (led) on a
        // Thread_Team whose leader solves while its helpers serve it, as
        // in the electrode loops.
        struct Team_Case {
            int threads;
            bool led;
        };
        const Team_Case teams[] = {{1, false}, {2, false}, {3, false}, {5, false}, {8, false},
                                   {2, true},  {3, true},  {5, true}};
        for (const Team_Case& team_case : teams) {
            const int threads = team_case.threads;
            Set_Sparse_Block_Threads(&s, 0, team_case.led ? 1 : threads);
            for (int width : {16, 7, 1}) {
                std::vector<float> got(b.size(), -1.0f);
                auto solve_all = [&]() -> int {
                    for (int64_t first = 0; first < total; first += width) {
                        const int64_t w = std::min<int64_t>(width, total - first);
                        Columns columns{b.data(), n, first};
                        if (const int rc = Solve_Sparse_Block_Put(&s, 0, w, Columns::Put, &columns))
                            return rc;
                        for (int64_t h = 0; h < w; ++h)
                            if (const int rc = Sparse_Block_Solution(&s, 0, h, got.data() + (first + h) * n))
                                return rc;
                    }
                    return 0;
                };
                int solved = -1, members = 1;
                if (team_case.led) {
                    Thread_Team team;
                    Set_Sparse_Block_Team(&s, 0, &team);
#pragma omp parallel num_threads(threads)
                    {
#pragma omp single
                        team.members = members = omp_get_num_threads();
                        if (omp_get_thread_num() == 0) {
                            solved = solve_all();
                            Team_End(&team);
                        } else {
                            Team_Serve(&team, omp_get_thread_num());
                        }
                    }
                    Set_Sparse_Block_Team(&s, 0, nullptr);
                    EXPECT_EQ(members, threads) << what;
                } else {
                    solved = solve_all();
                }
                ASSERT_EQ(solved, 0) << what;
                const std::string how = what + ", " + std::to_string(threads) +
                                        (team_case.led ? " threads of a led team" : " threads") +
                                        ", blocks of " + std::to_string(width);
                if (threads == 1 && width == 16) {
                    ASSERT_NO_FATAL_FAILURE(
                        Expect_Dense_Solution(held, n, static_cast<int>(total), x, got.data(), how));
                    one = got;
                } else {
                    EXPECT_EQ(std::memcmp(got.data(), one.data(), sizeof(float) * got.size()), 0) << how;
                }
            }
        }
        Set_Sparse_Block_Threads(&s, 0, 1);
        Release_Sparse_Solver(&s);
    }
}

// Solves held to a few nodes (Set_Sparse_Solve_Nodes), as the forward model
// without a Jacobian holds them to its electrodes: point sources and
// dipoles at those nodes, read there alone, on a seven-point lattice
// operator in each order of the shared factor (the diagonal planes', the
// lattice planes' of a finite-element mesh, the graph partitioner's).
// Truth: LAPACK's dense solve of the held matrix at those nodes. The
// instances hold a part of the rows, more of them fit the bytes of the whole
// rows' instances, and the values are bit for bit those of the whole
// sweeps; a source or a read outside the nodes is refused, and the hold
// ends on request.
TEST(SparseSolver, SolvesHeldToReadNodesMatchDenseSolveThere)
{
    const int nx = 10, ny = 8, nz = 9, n = nx * ny * nz;
    const int64_t total = 12;
    struct Case {
        int ordering;
        int64_t lattice[3];   // the record's nx, ny, nz (0: none)
    };
    // The lattice planes' order numbers the nodes depth first, then along
    // the shorter side: the seven-point rows' fastest index is its depth,
    // the next its shorter side.
    const Case cases[] = {{0, {nx, ny, nz}}, {1, {nz, ny, nx}}, {0, {0, 0, 0}}};
    Library_Scope scope(Libraries[1]);
    int64_t entries[3] = {};
    for (int c = 0; c < 3; ++c) {
        const Case& k = cases[c];
        std::mt19937 rng(41);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Seven_Point_Rows(nx, ny, nz, false, rng, &ia, &ja, &values);
        Sparse_Solver_Data s;
        std::vector<double> held;
        ASSERT_NO_FATAL_FAILURE(
            Factorise_Shared(&s, k.ordering, k.lattice[0], k.lattice[1], k.lattice[2], ia, ja, values, &held));
        entries[c] = s.iparm[17];
        // Eight surface nodes (the first layer) and two deep ones.
        const int64_t nodes[10] = {0, 7, 23, 41, 55, 68, 74, 79, 4 * nx * ny + 45, n - 1};
        const int64_t count = 10;
        // Columns 0 .. 7 a unit current at one node, 8 .. 11 a current in
        // at one node and out at another.
        std::vector<float> b(static_cast<size_t>(n * total), 0.0f);
        for (int64_t h = 0; h < total; ++h) {
            b[static_cast<size_t>(h * n + nodes[h % count])] += 1.0f;
            if (h >= 8)
                b[static_cast<size_t>(h * n + nodes[(3 * h + 1) % count])] -= 1.0f;
        }
        std::vector<double> dense_x(b.begin(), b.end());
        {
            std::vector<double> a = held;
            int info = 0, lda = n, nrhs = static_cast<int>(total);
            dposv_("U", &lda, &nrhs, a.data(), &lda, dense_x.data(), &lda, &info, 1);
            ASSERT_EQ(info, 0);
        }
        s.nrhs = 16;
        // The whole rows first: every node's value, for the bitwise check.
        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 2), 2);
        std::vector<float> whole(b.size(), -1.0f);
        {
            Columns columns{b.data(), n, 0};
            ASSERT_EQ(Solve_Sparse_Block_Put(&s, 0, total, Columns::Put, &columns), 0);
            ASSERT_EQ(Sparse_Block_Solution(&s, 0, -1, whole.data()), 0);
        }
        const int whole_instances = Sparse_Shared_Solve_Instances(&s, 16);
        EXPECT_EQ(whole_instances, static_cast<int>(SPARSE_SHARED_FACTOR_COLUMNS / 16));
        ASSERT_EQ(Set_Sparse_Solve_Nodes(&s, nodes, count), 0);
        const int64_t rows = Sparse_Solve_Rows(&s);
        EXPECT_LT(rows, n) << "case " << c;
        EXPECT_GT(Sparse_Shared_Solve_Instances(&s, 16), whole_instances) << "case " << c;
        auto listed = [&](int64_t p) { return std::find(nodes, nodes + count, p) != nodes + count; };
        // Blocks of 5 on the two instances in turn.
        for (int64_t first = 0; first < total; first += 5) {
            const int64_t w = std::min<int64_t>(5, total - first);
            const int copy = static_cast<int>((first / 5) % 2);
            Columns columns{b.data(), n, first};
            ASSERT_EQ(Solve_Sparse_Block_Put(&s, copy, w, Columns::Put, &columns), 0);
            for (int64_t h = 0; h < w; ++h) {
                std::vector<float> got(static_cast<size_t>(n), -2.0f);
                ASSERT_EQ(Sparse_Block_Solution(&s, copy, h, got.data(), nodes, count), 0);
                double largest = 0.0;
                for (int64_t p = 0; p < n; ++p)
                    largest = std::max(largest, std::fabs(dense_x[static_cast<size_t>((first + h) * n + p)]));
                for (int64_t q = 0; q < count; ++q) {
                    const int64_t p = nodes[q];
                    const size_t at = static_cast<size_t>((first + h) * n + p);
                    EXPECT_NEAR(got[static_cast<size_t>(p)], dense_x[at], std::ldexp(largest, -23))
                        << "case " << c << " column " << first + h << " node " << p;
                    EXPECT_EQ(std::memcmp(&got[static_cast<size_t>(p)], &whole[at], sizeof(float)), 0)
                        << "case " << c << " column " << first + h << " node " << p;
                }
                // The other nodes are left as they were.
                for (int64_t p = 0; p < n; ++p)
                    if (!listed(p))
                        ASSERT_EQ(got[static_cast<size_t>(p)], -2.0f) << p;
            }
            // Whole solutions are refused, and so is a read at any of the
            // nodes whose rows are not held (the set holds whole supernodes,
            // so some nodes not listed are among them).
            std::vector<float> x(static_cast<size_t>(n * w));
            EXPECT_EQ(Sparse_Block_Solution(&s, copy, -1, x.data()), SPARSE_SOLVER_ERROR_INPUT);
            EXPECT_EQ(Sparse_Block_Solution(&s, copy, 0, x.data()), SPARSE_SOLVER_ERROR_INPUT);
            int64_t refused = 0;
            for (int64_t p = 0; p < n; ++p)
                refused += Sparse_Block_Solution(&s, copy, 0, x.data(), &p, 1) == SPARSE_SOLVER_ERROR_INPUT;
            EXPECT_EQ(refused, n - rows) << "case " << c;
        }
        // A source at a node outside them.
        {
            std::vector<float> x(static_cast<size_t>(n));
            int64_t outside = 0;
            while (outside < n && Sparse_Block_Solution(&s, 0, 0, x.data(), &outside, 1) == 0)
                ++outside;
            ASSERT_LT(outside, n);
            std::vector<float> off(static_cast<size_t>(n), 0.0f);
            off[static_cast<size_t>(outside)] = 1.0f;
            Columns columns{off.data(), n, 0};
            EXPECT_EQ(Solve_Sparse_Block_Put(&s, 0, 1, Columns::Put, &columns), SPARSE_SOLVER_ERROR_INPUT);
        }
        const int64_t bad = n;
        EXPECT_EQ(Set_Sparse_Solve_Nodes(&s, &bad, 1), SPARSE_SOLVER_ERROR_INPUT);
        EXPECT_EQ(Sparse_Solve_Rows(&s), n);
        // The hold ended: whole solutions again.
        ASSERT_EQ(Set_Sparse_Solve_Nodes(&s, nodes, count), 0);
        ASSERT_EQ(Set_Sparse_Solve_Nodes(&s, nullptr, 0), 0);
        EXPECT_EQ(Sparse_Solve_Rows(&s), n);
        {
            Columns columns{b.data(), n, 0};
            std::vector<float> again(b.size(), -1.0f);
            ASSERT_EQ(Solve_Sparse_Block_Put(&s, 1, total, Columns::Put, &columns), 0);
            ASSERT_EQ(Sparse_Block_Solution(&s, 1, -1, again.data()), 0);
            EXPECT_EQ(std::memcmp(again.data(), whole.data(), sizeof(float) * again.size()), 0) << "case " << c;
        }
        Release_Sparse_Solver(&s);
    }
    // Three orders, each another.
    EXPECT_NE(entries[0], entries[1]);
    EXPECT_NE(entries[0], entries[2]);
    EXPECT_NE(entries[1], entries[2]);
}

// Backward sweeps held to the nodes read (Set_Sparse_Read_Nodes), as the
// forward model without a Jacobian holds those of its singularity-free and
// secondary sources: right-hand sides nonzero at every node, read at a few
// surface and deep nodes alone, on a seven-point lattice operator in each
// order of the shared factor, each block's sweeps on teams of 1, 2 and 5
// threads, the columns put one value at a time or taken whole in the
// factor's order (Solve_Sparse_Block_Put_Dense). Truth: LAPACK's dense solve
// of the held matrix at those nodes; and there, bit for bit, the whole
// sweeps' values. The other nodes are left as they were, whole solutions
// and reads off the set are refused, and the hold ends on request.
TEST(SparseSolver, BackwardSweepsHeldToReadNodesMatchDenseSolveThere)
{
    const int nx = 12, ny = 10, nz = 9, n = nx * ny * nz;
    const int64_t total = 20;
    struct Case {
        int ordering;
        int64_t lattice[3];   // the record's nx, ny, nz (0: none)
    };
    const Case cases[] = {{0, {nx, ny, nz}}, {1, {nz, ny, nx}}, {0, {0, 0, 0}}};
    Library_Scope scope(Libraries[1]);
    for (int c = 0; c < 3; ++c) {
        const Case& k = cases[c];
        std::mt19937 rng(43);
        std::vector<int64_t> ia, ja;
        std::vector<float> values;
        Seven_Point_Rows(nx, ny, nz, false, rng, &ia, &ja, &values);
        Sparse_Solver_Data s;
        std::vector<double> held;
        ASSERT_NO_FATAL_FAILURE(
            Factorise_Shared(&s, k.ordering, k.lattice[0], k.lattice[1], k.lattice[2], ia, ja, values, &held));
        const int64_t nodes[9] = {0, 9, 30, 57, 88, 119, 5 * nx * ny + 61, 7 * nx * ny + 2, n - 1};
        const int64_t count = 9;
        // Columns 0 .. 15 values at every node, 16 .. 19 a unit current at
        // a node not read.
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<float> b(static_cast<size_t>(n * total), 0.0f);
        for (int64_t h = 0; h < total; ++h)
            if (h < 16)
                for (int64_t p = 0; p < n; ++p)
                    b[static_cast<size_t>(h * n + p)] = static_cast<float>(u(rng));
            else
                b[static_cast<size_t>(h * n + 3 * nx * ny + 17 * h)] = 1.0f;
        std::vector<double> dense_x(b.begin(), b.end());
        {
            std::vector<double> a = held;
            int info = 0, lda = n, nrhs = static_cast<int>(total);
            dposv_("U", &lda, &nrhs, a.data(), &lda, dense_x.data(), &lda, &info, 1);
            ASSERT_EQ(info, 0);
        }
        s.nrhs = 16;
        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 2), 2);
        // The whole sweeps on one thread: every node's value.
        std::vector<float> whole(b.size(), -1.0f);
        for (int64_t first = 0; first < total; first += 16) {
            const int64_t w = std::min<int64_t>(16, total - first);
            Columns columns{b.data(), n, first};
            ASSERT_EQ(Solve_Sparse_Block_Put(&s, 0, w, Columns::Put, &columns), 0);
            ASSERT_EQ(Sparse_Block_Solution(&s, 0, -1, whole.data() + first * n), 0);
        }
        ASSERT_EQ(Set_Sparse_Read_Nodes(&s, nodes, count), 0);
        EXPECT_EQ(Sparse_Solve_Rows(&s), n);   // the rows stay whole
        auto listed = [&](int64_t p) { return std::find(nodes, nodes + count, p) != nodes + count; };
        for (int threads : {1, 2, 5})
            for (int ordered = 0; ordered < 2; ++ordered)
                for (int width : {16, 7}) {
                    Set_Sparse_Block_Threads(&s, 0, threads);
                    Set_Sparse_Block_Threads(&s, 1, threads);
                    const std::string how = "case " + std::to_string(c) + ", " + std::to_string(threads) +
                                            " threads, blocks of " + std::to_string(width) +
                                            (ordered ? ", taken whole" : ", value by value");
                    for (int64_t first = 0; first < total; first += width) {
                        const int64_t w = std::min<int64_t>(width, total - first);
                        const int copy = static_cast<int>((first / width) % 2);
                        Columns columns{b.data(), n, first};
                        if (ordered)
                            ASSERT_EQ(Solve_Sparse_Block_Put_Dense(&s, copy, w, Columns::Put, &columns), 0);
                        else
                            ASSERT_EQ(Solve_Sparse_Block_Put(&s, copy, w, Columns::Put, &columns), 0);
                        for (int64_t h = 0; h < w; ++h) {
                            std::vector<float> got(static_cast<size_t>(n), -2.0f);
                            ASSERT_EQ(Sparse_Block_Solution(&s, copy, h, got.data(), nodes, count), 0);
                            double largest = 0.0;
                            for (int64_t p = 0; p < n; ++p)
                                largest = std::max(largest, std::fabs(dense_x[static_cast<size_t>((first + h) * n + p)]));
                            for (int64_t q = 0; q < count; ++q) {
                                const int64_t p = nodes[q];
                                const size_t at = static_cast<size_t>((first + h) * n + p);
                                EXPECT_NEAR(got[static_cast<size_t>(p)], dense_x[at], std::ldexp(largest, -23))
                                    << how << " column " << first + h << " node " << p;
                                EXPECT_EQ(std::memcmp(&got[static_cast<size_t>(p)], &whole[at], sizeof(float)), 0)
                                    << how << " column " << first + h << " node " << p;
                            }
                            for (int64_t p = 0; p < n; ++p)
                                if (!listed(p))
                                    ASSERT_EQ(got[static_cast<size_t>(p)], -2.0f) << how << " node " << p;
                        }
                        // Whole solutions are refused, and so are reads at
                        // the nodes whose supernodes were not swept back.
                        std::vector<float> x(static_cast<size_t>(n * w));
                        EXPECT_EQ(Sparse_Block_Solution(&s, copy, -1, x.data()), SPARSE_SOLVER_ERROR_INPUT);
                        EXPECT_EQ(Sparse_Block_Solution(&s, copy, 0, x.data()), SPARSE_SOLVER_ERROR_INPUT);
                        int64_t refused = 0;
                        for (int64_t p = 0; p < n; ++p)
                            refused += Sparse_Block_Solution(&s, copy, 0, x.data(), &p, 1) == SPARSE_SOLVER_ERROR_INPUT;
                        EXPECT_GT(refused, 0) << how;
                    }
                }
        Set_Sparse_Block_Threads(&s, 0, 1);
        Set_Sparse_Block_Threads(&s, 1, 1);
        const int64_t bad = n;
        EXPECT_EQ(Set_Sparse_Read_Nodes(&s, &bad, 1), SPARSE_SOLVER_ERROR_INPUT);
        // Dense columns fill the whole rows: refused while the solves hold
        // fewer.
        ASSERT_EQ(Set_Sparse_Solve_Nodes(&s, nodes, count), 0);
        {
            Columns columns{b.data(), n, 16};
            EXPECT_EQ(Solve_Sparse_Block_Put_Dense(&s, 0, 1, Columns::Put, &columns), SPARSE_SOLVER_ERROR_INPUT);
        }
        ASSERT_EQ(Set_Sparse_Solve_Nodes(&s, nullptr, 0), 0);
        // The hold ended: whole solutions again, straight into the rows.
        ASSERT_EQ(Set_Sparse_Read_Nodes(&s, nodes, count), 0);
        ASSERT_EQ(Set_Sparse_Read_Nodes(&s, nullptr, 0), 0);
        {
            Columns columns{b.data(), n, 0};
            std::vector<float> again(static_cast<size_t>(16 * n), -1.0f);
            ASSERT_EQ(Solve_Sparse_Block_Put_Dense(&s, 1, 16, Columns::Put, &columns), 0);
            ASSERT_EQ(Sparse_Block_Solution(&s, 1, -1, again.data()), 0);
            EXPECT_EQ(std::memcmp(again.data(), whole.data(), sizeof(float) * again.size()), 0) << "case " << c;
        }
        Release_Sparse_Solver(&s);
    }
}

TEST(SparseSolver, BlocksOnSeveralThreadsAreTheSameAsOneAfterAnother)
{
    for (int variant = 0; variant < 3; ++variant) {
        const int cmplx = variant == 2;
        const bool shared = variant == 1;
        Library_Scope scope(shared ? Libraries[1] : Libraries[0]);
        std::mt19937 rng(cmplx ? 5 : 3);
        const int n = 90;
        std::vector<int64_t> ia, ja;
        std::vector<std::complex<double>> cvalues, cdense;
        std::vector<double> values, dense;
        if (cmplx)
            Random_Symmetric(n, rng, &ia, &ja, &cvalues, &cdense);
        else
            Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
        Sparse_Solver_Data s;
        Init_Sparse_Solver_Parameters(&s);
        s.complex_matrix = cmplx;
        s.mtype = cmplx ? 6 : 2;
        Load_Rows(&s, ia, ja);
        const int width = cmplx ? 2 : 1;
        if (cmplx) {
            ASSERT_EQ(Alloc_Array(&s.a_cmplx, 2 * (s.entry_count + 1)), 0);
            for (size_t p = 0; p < cvalues.size(); p++) {
                s.a_cmplx[2 * p] = static_cast<float>(cvalues[p].real());
                s.a_cmplx[2 * p + 1] = static_cast<float>(cvalues[p].imag());
            }
        } else {
            ASSERT_EQ(Alloc_Array(&s.a, s.entry_count + 1), 0);
            for (size_t p = 0; p < values.size(); p++)
                s.a[p] = static_cast<float>(values[p]);
        }
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        EXPECT_EQ(Prepare_Sparse_Solver_Instances(&s, 3), 1);   // no factor yet
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
        // Further instances are workspaces beside the shared factor; the
        // single-precision factor has its one instance, which takes the
        // blocks of all threads one after another.
        const int instances = shared ? 3 : 1;
        EXPECT_EQ(Sparse_Solver_Factor_Bytes(&s) > 0, shared);

        // Three blocks of 4, 4 and 2 columns.
        const int widths[3] = {4, 4, 2};
        const int64_t block_values = static_cast<int64_t>(width) * n * 4;
        std::vector<float> b(3 * block_values), one(3 * block_values), many(3 * block_values, -1.0f);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (float& v : b)
            v = u(rng);
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, 4), 0);
        for (int k = 0; k < 3; ++k) {
            s.nrhs = widths[k];
            const int64_t count = static_cast<int64_t>(width) * n * widths[k];
            float* sb = cmplx ? s.b_cmplx : s.b;
            const float* sx = cmplx ? s.x_cmplx : s.x;
            std::copy(b.begin() + k * block_values, b.begin() + k * block_values + count, sb);
            ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
            std::copy(sx, sx + count, one.begin() + k * block_values);
        }

        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 3), instances) << "complex " << cmplx;
        EXPECT_EQ(Prepare_Sparse_Solver_Instances(&s, 3), instances);   // already made
        EXPECT_EQ(Solve_Sparse_Block(&s, instances, b.data(), many.data(), 1), SPARSE_SOLVER_ERROR_INPUT);
        Prepare_Sparse_Block_Solves();
        int errors[3] = {-1, -1, -1};
        // Three threads at once, each on its own instance where there is one.
#pragma omp parallel for num_threads(3) schedule(static, 1)
        for (int k = 0; k < 3; ++k)
            errors[k] = Solve_Sparse_Block(&s, k < instances ? k : 0, b.data() + k * block_values,
                                           many.data() + k * block_values, widths[k]);
        // Every block as solved alone.
        auto check_blocks = [&](const char* how) {
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(errors[k], 0) << how << " complex " << cmplx << " block " << k;
                const int64_t count = static_cast<int64_t>(width) * n * widths[k];
                EXPECT_EQ(std::memcmp(one.data() + k * block_values, many.data() + k * block_values,
                                      sizeof(float) * static_cast<size_t>(count)),
                          0)
                    << how << " complex " << cmplx << " block " << k;
            }
        };
        check_blocks("made");

        // A new factorisation drops the further instances of the old factor.
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
        EXPECT_EQ(Solve_Sparse_Block(&s, 1, b.data(), many.data(), 1), SPARSE_SOLVER_ERROR_INPUT);
        EXPECT_EQ(Solve_Sparse_Block(&s, 0, b.data(), many.data(), 1), 0);

        // Instances prepared anew for the new factor solve as before.
        ASSERT_EQ(Prepare_Sparse_Solver_Instances(&s, 3), instances);
        std::fill(many.begin(), many.end(), -1.0f);
        std::fill(errors, errors + 3, -1);
#pragma omp parallel for num_threads(3) schedule(static, 1)
        for (int k = 0; k < 3; ++k)
            errors[k] = Solve_Sparse_Block(&s, k < instances ? k : 0, b.data() + k * block_values,
                                           many.data() + k * block_values, widths[k]);
        check_blocks("prepared anew");
        Release_Sparse_Solver(&s);   // with its instances
    }
}

// The potentials of a mesh large enough for the BLAS to share the products of
// its fronts over threads (some 30,000 nodes) are the same, bit for bit,
// whether the program runs on one thread or on many: the BLAS rounds its
// products one way on one thread and another way on two or more.
std::vector<float> Mesh_Potentials(int threads, int cmplx, bool lattice = false)
{
    // A 7-point stencil on 39 x 39 x 19 nodes with conductivities varying by
    // node, its upper triangle in 1-based compressed rows, diagonal first;
    // the diagonal the sum of the six couplings (those beyond the faces to a
    // fixed potential) and 0.01, so that the matrix is positive definite.
    const int nx = 39, ny = 39, nz = 19;
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    auto sigma = [](int64_t p) { return 1.0 + 0.5 * std::sin(0.37 * static_cast<double>(p)); };
    // The complex matrix: the same with conductivities sigma (1 + i phi), the
    // phase phi varying by node from 0 to 0.1.
    auto phase = [](int64_t p) { return 0.05 + 0.05 * std::cos(0.23 * static_cast<double>(p)); };
    std::vector<int64_t> ia(1, 1), ja;
    std::vector<float> values, imag;
    for (int k = 0; k < nz; k++)
        for (int j = 0; j < ny; j++)
            for (int i = 0; i < nx; i++) {
                const int64_t p = i + static_cast<int64_t>(nx) * (j + static_cast<int64_t>(ny) * k);
                const int64_t up[3] = {i + 1 < nx ? p + 1 : -1, j + 1 < ny ? p + nx : -1,
                                       k + 1 < nz ? p + static_cast<int64_t>(nx) * ny : -1};
                const int64_t down[3] = {i > 0 ? p - 1 : -1, j > 0 ? p - nx : -1,
                                         k > 0 ? p - static_cast<int64_t>(nx) * ny : -1};
                double diagonal = 0.01, diagonal_i = 0.01 * phase(p);
                for (int d = 0; d < 3; ++d) {
                    diagonal += (up[d] >= 0 ? 0.5 * (sigma(p) + sigma(up[d])) : sigma(p)) +
                                (down[d] >= 0 ? 0.5 * (sigma(p) + sigma(down[d])) : sigma(p));
                    diagonal_i += (up[d] >= 0 ? 0.5 * (sigma(p) * phase(p) + sigma(up[d]) * phase(up[d]))
                                              : sigma(p) * phase(p)) +
                                  (down[d] >= 0 ? 0.5 * (sigma(p) * phase(p) + sigma(down[d]) * phase(down[d]))
                                                : sigma(p) * phase(p));
                }
                ja.push_back(p + 1);
                values.push_back(static_cast<float>(diagonal));
                imag.push_back(static_cast<float>(diagonal_i));
                for (int64_t q : up)
                    if (q >= 0) {
                        ja.push_back(q + 1);
                        values.push_back(static_cast<float>(-0.5 * (sigma(p) + sigma(q))));
                        imag.push_back(static_cast<float>(-0.5 * (sigma(p) * phase(p) + sigma(q) * phase(q))));
                    }
                ia.push_back(static_cast<int64_t>(ja.size()) + 1);
            }
    omp_set_num_threads(threads);
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    std::vector<float> x;
    Load_Rows(&s, ia, ja);
    if (lattice) {
        // The nodes as the lattice they are (x fastest): the shared factor
        // takes the lattice's own diagonal order, its large pieces ordered
        // on several threads.
        s.node_ordering = 0;
        s.nx = nx;
        s.ny = ny;
        s.nz = nz;
    }
    s.complex_matrix = cmplx;
    s.mtype = cmplx ? 6 : 2;
    const int width = cmplx ? 2 : 1;
    const bool have = cmplx ? Alloc_Array(&s.a_cmplx, 2 * s.entry_count + 1) == 0
                            : Alloc_Array(&s.a, s.entry_count + 1) == 0;
    if (have) {
        for (int64_t p = 0; p < s.entry_count; ++p) {
            if (cmplx) {
                s.a_cmplx[2 * p] = values[static_cast<size_t>(p)];
                s.a_cmplx[2 * p + 1] = imag[static_cast<size_t>(p)];
            } else {
                s.a[p] = values[static_cast<size_t>(p)];
            }
        }
        // A whole block of 16 columns (the widest the shared factor sweeps at
        // once), its top supernodes wide enough to be swept in panels.
        const int rhs = 16;
        if (Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS) == 0 && Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR) == 0 &&
            Alloc_Sparse_Rhs(&s, rhs) == 0) {
            float* b = cmplx ? s.b_cmplx : s.b;
            std::memset(b, 0, sizeof(float) * static_cast<size_t>(width * n * rhs));
            for (int h = 0; h < rhs; h++)
                b[width * (h * n + (h + 1) * n / (rhs + 2))] = 1.0f;
            s.nrhs = rhs;
            // The sweeps of the block shared out over the threads too.
            Set_Sparse_Block_Threads(&s, 0, threads);
            if (Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE) == 0) {
                const float* got = cmplx ? s.x_cmplx : s.x;
                x.assign(got, got + width * n * rhs);
            }
        }
        Call_Sparse_Solver(&s, SPARSE_PHASE_RELEASE);
    }
    Release_Sparse_Solver(&s);
    return x;
}

// The same for the lattice's own order on the shared factor, whose large
// pieces are ordered as tasks on the threads, and whose factorisation plan
// is made on them: the potentials of one thread, bit for bit.
TEST(SparseSolver, FactorsAreTheSameOnOneAndManyThreads)
{
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;   // every thread, whatever the mesh size
    for (int64_t library : Libraries)
        for (int cmplx = 0; cmplx <= 1; ++cmplx) {
            Library_Scope scope(library);
            const std::vector<float> one = Mesh_Potentials(1, cmplx);
            ASSERT_FALSE(one.empty());
            for (int threads : {4, 16}) {
                const std::vector<float> many = Mesh_Potentials(threads, cmplx);
                ASSERT_EQ(many.size(), one.size());
                EXPECT_EQ(std::memcmp(many.data(), one.data(), sizeof(float) * one.size()), 0)
                    << threads << " threads, library " << library << " complex " << cmplx;
            }
        }
    {
        Library_Scope scope(Libraries[1]);
        const std::vector<float> one = Mesh_Potentials(1, 0, true);
        ASSERT_FALSE(one.empty());
        const std::vector<float> many = Mesh_Potentials(16, 0, true);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(std::memcmp(many.data(), one.data(), sizeof(float) * one.size()), 0) << "the lattice's order";
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}

// The analysis of one matrix is kept and taken by the next matrix of the same
// pattern, whose values differ: its solution is the dense one, and bit for
// bit the solution after an analysis made anew. A matrix of another pattern
// is analysed anew.
TEST(SparseSolver, KeptAnalysisServesTheNextMatrixOfThePattern)
{
    for (int64_t library : Libraries) {
        Library_Scope scope(library);
        std::mt19937 rng(5);
        const int n = 60;
        Sparse_Kept_Analysis kept;
        auto solve = [&](const std::vector<int64_t>& ia, const std::vector<int64_t>& ja,
                         const std::vector<double>& values, const std::vector<double>& dense,
                         Sparse_Kept_Analysis* holder) {
            std::vector<float> out;
            Sparse_Solver_Data s;
            Init_Sparse_Solver_Parameters(&s);
            s.kept = holder;
            Load_Rows(&s, ia, ja);
            EXPECT_EQ(Alloc_Array(&s.a, s.entry_count + 1), 0);
            for (size_t p = 0; p < values.size(); p++)
                s.a[p] = static_cast<float>(values[p]);
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
            EXPECT_GT(Sparse_Solver_Memory_Forecast(&s), 0);
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
            EXPECT_EQ(Alloc_Sparse_Rhs(&s, 2), 0);
            s.nrhs = 2;
            std::vector<double> x(static_cast<size_t>(2 * n));
            for (size_t i = 0; i < x.size(); i++)
                s.b[i] = static_cast<float>(x[i] = std::sin(0.37 * static_cast<double>(i)));
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
            std::vector<double> a = dense;
            int info = 0, lda = n, nrhs = 2;
            dposv_("U", &n, &nrhs, a.data(), &lda, x.data(), &lda, &info, 1);
            EXPECT_EQ(info, 0);
            for (size_t i = 0; i < x.size(); i++)
                EXPECT_NEAR(s.x[i], x[i], 1e-4 * (1.0 + std::fabs(x[i]))) << i;
            out.assign(s.x, s.x + x.size());
            Keep_Sparse_Analysis(&s);
            Release_Sparse_Solver(&s);
            return out;
        };
        std::vector<int64_t> ia, ja;
        std::vector<double> values, dense;
        Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
        solve(ia, ja, values, dense, &kept);
        EXPECT_NE(kept.state, nullptr);
        EXPECT_EQ(kept.reuses, 0);

        // Same pattern, other values: the diagonal doubled.
        for (int r = 0; r < n; r++) {
            dense[r + static_cast<size_t>(r) * n] *= 2.0;
            values[static_cast<size_t>(ia[r] - 1)] *= 2.0;
        }
        const std::vector<float> again = solve(ia, ja, values, dense, &kept);
        EXPECT_EQ(kept.reuses, 1);
        const std::vector<float> anew = solve(ia, ja, values, dense, nullptr);
        ASSERT_EQ(again.size(), anew.size());
        EXPECT_EQ(std::memcmp(again.data(), anew.data(), sizeof(float) * anew.size()), 0);

        // Another pattern.
        std::vector<int64_t> ia2, ja2;
        std::vector<double> values2, dense2;
        Random_Symmetric(n, rng, &ia2, &ja2, &values2, &dense2);
        solve(ia2, ja2, values2, dense2, &kept);
        EXPECT_EQ(kept.reuses, 1);
        EXPECT_NE(kept.state, nullptr);

        // Patterns of the same size and entry count that differ in one
        // column alone (only the key tells them apart): a chain, every row
        // coupled to the next, then the same with row 1 coupled to row 3
        // instead of row 2 (row 2 then to row 3 as before); diagonal 4,
        // couplings -1. The second is analysed anew, and both solutions
        // are the dense ones.
        for (int moved = 0; moved <= 1; ++moved) {
            std::vector<int64_t> ia3(1, 1), ja3;
            std::vector<double> values3, dense3(static_cast<size_t>(n) * n, 0.0);
            for (int r = 0; r < n; ++r) {
                ja3.push_back(r + 1);
                values3.push_back(4.0);
                dense3[r + static_cast<size_t>(r) * n] = 4.0;
                const int c = r == 0 && moved ? 2 : r + 1;
                if (c < n) {
                    ja3.push_back(c + 1);
                    values3.push_back(-1.0);
                    dense3[r + static_cast<size_t>(c) * n] = dense3[c + static_cast<size_t>(r) * n] = -1.0;
                }
                ia3.push_back(static_cast<int64_t>(ja3.size()) + 1);
            }
            solve(ia3, ja3, values3, dense3, &kept);
            EXPECT_EQ(kept.reuses, 1) << "moved " << moved;
        }
        Release_Kept_Sparse_Analysis(&kept);
        EXPECT_EQ(kept.state, nullptr);
    }
}

// One pattern with real and with complex values: on the shared factor the
// analysis kept from either kind serves the other (the reference solve of
// an IP run is real, its model complex), with the forecast of an analysis
// of the new kind made anew; the solutions are the dense ones and bit for
// bit those after an analysis made anew. The single-precision library
// analyses each kind anew.
TEST(SparseSolver, KeptAnalysisServesRealAndComplexValuesOfThePattern)
{
    for (int64_t library : Libraries) {
        Library_Scope scope(library);
        std::mt19937 rng(9);
        const int n = 64, nrhs = 3;
        std::vector<int64_t> ia, ja;
        std::vector<double> values, dense;
        Random_Symmetric(n, rng, &ia, &ja, &values, &dense);
        // The complex matrix of the pattern: every entry turned by a small
        // phase (diagonally dominant still, so no pivot is small).
        const std::complex<double> phase(1.0, 0.05);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> rhs(static_cast<size_t>(2 * n * nrhs));
        for (double& v : rhs)
            v = static_cast<float>(u(rng));
        struct Result {
            std::vector<float> x;
            int64_t forecast[4];
        };
        auto solve = [&](int cmplx, Sparse_Kept_Analysis* holder) {
            Result r{};
            Sparse_Solver_Data s;
            Init_Sparse_Solver_Parameters(&s);
            s.complex_matrix = cmplx;
            s.mtype = cmplx ? 6 : 2;
            s.kept = holder;
            Load_Rows(&s, ia, ja);
            const int width = cmplx ? 2 : 1;
            EXPECT_EQ(cmplx ? Alloc_Array(&s.a_cmplx, 2 * s.entry_count + 1) : Alloc_Array(&s.a, s.entry_count + 1), 0);
            for (size_t p = 0; p < values.size(); p++) {
                if (cmplx) {
                    const std::complex<double> v = values[p] * phase;
                    s.a_cmplx[2 * p] = static_cast<float>(v.real());
                    s.a_cmplx[2 * p + 1] = static_cast<float>(v.imag());
                } else {
                    s.a[p] = static_cast<float>(values[p]);
                }
            }
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
            std::copy(s.iparm + 14, s.iparm + 18, r.forecast);
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
            EXPECT_EQ(Alloc_Sparse_Rhs(&s, nrhs), 0);
            s.nrhs = nrhs;
            float* b = cmplx ? s.b_cmplx : s.b;
            for (int64_t i = 0; i < width * n * nrhs; ++i)
                b[i] = static_cast<float>(rhs[static_cast<size_t>(i)]);
            EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
            const float* x = cmplx ? s.x_cmplx : s.x;
            r.x.assign(x, x + width * n * nrhs);
            // The dense solve of the matrix as the solver holds it.
            int info = 0, lda = n, cols = nrhs;
            if (cmplx) {
                std::vector<std::complex<double>> a(static_cast<size_t>(n) * n), y(static_cast<size_t>(n) * nrhs);
                for (int row = 0; row < n; row++)
                    for (int64_t p = ia[row] - 1; p < ia[row + 1] - 1; ++p) {
                        const int c = static_cast<int>(ja[p] - 1);
                        const std::complex<double> v(s.a_cmplx[2 * p], s.a_cmplx[2 * p + 1]);
                        a[row + static_cast<size_t>(c) * n] = a[c + static_cast<size_t>(row) * n] = v;
                    }
                for (size_t k = 0; k < y.size(); ++k)
                    y[k] = {b[2 * k], b[2 * k + 1]};
                std::vector<int> ipiv(n);
                // The full matrix by LU: the library's symmetric solve (zsysv)
                // reads past its arrays now and then in its zgemv_n kernels.
                zgesv_(&n, &cols, a.data(), &lda, ipiv.data(), y.data(), &lda, &info);
                EXPECT_EQ(info, 0);
                for (size_t k = 0; k < y.size(); ++k) {
                    EXPECT_NEAR(x[2 * k], y[k].real(), 1e-4 * (1.0 + std::abs(y[k]))) << k;
                    EXPECT_NEAR(x[2 * k + 1], y[k].imag(), 1e-4 * (1.0 + std::abs(y[k]))) << k;
                }
            } else {
                std::vector<double> a = dense, y(b, b + n * nrhs);
                dposv_("U", &n, &cols, a.data(), &lda, y.data(), &lda, &info, 1);
                EXPECT_EQ(info, 0);
                for (size_t k = 0; k < y.size(); ++k)
                    EXPECT_NEAR(x[k], y[k], 1e-4 * (1.0 + std::fabs(y[k]))) << k;
            }
            Keep_Sparse_Analysis(&s);
            Release_Sparse_Solver(&s);
            return r;
        };
        const bool shared = library > 0;
        Sparse_Kept_Analysis kept;
        solve(0, &kept);
        int64_t reuses = 0;
        for (int cmplx : {1, 0, 1}) {
            const Result again = solve(cmplx, &kept);
            reuses += shared ? 1 : 0;
            EXPECT_EQ(kept.reuses, reuses) << "library " << library << " complex " << cmplx;
            const Result anew = solve(cmplx, nullptr);
            EXPECT_TRUE(std::equal(again.forecast, again.forecast + 4, anew.forecast))
                << "library " << library << " complex " << cmplx;
            ASSERT_EQ(again.x.size(), anew.x.size());
            EXPECT_EQ(std::memcmp(again.x.data(), anew.x.data(), sizeof(float) * anew.x.size()), 0)
                << "library " << library << " complex " << cmplx;
        }
        Release_Kept_Sparse_Analysis(&kept);
    }
}

TEST(SparseSolver, PhaseOrderAndFailuresGiveErrorCodes)
{
    for (int64_t library : Libraries) {
        Library_Scope scope(library);
        // 3 x 3 tridiagonal, upper triangle.
        const std::vector<int64_t> ia = {1, 3, 5, 6};
        const std::vector<int64_t> ja = {1, 2, 2, 3, 3};
        Sparse_Solver_Data s;
        Init_Sparse_Solver_Parameters(&s);
        Load_Rows(&s, ia, ja);
        // The memory forecast needs the pattern only; the factorisation needs values.
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        EXPECT_GT(Sparse_Solver_Memory_Forecast(&s), 0);
        EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), SPARSE_SOLVER_ERROR_INPUT);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_RELEASE), 0);
        ASSERT_EQ(Alloc_Array(&s.a, 6), 0);
        const float spd[5] = {2, -1, 2, -1, 2};
        std::copy(spd, spd + 5, s.a);

        EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), SPARSE_SOLVER_ERROR_ORDER);
        EXPECT_EQ(s.error, SPARSE_SOLVER_ERROR_ORDER);
        EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), SPARSE_SOLVER_ERROR_ORDER);
        EXPECT_EQ(Call_Sparse_Solver(&s, 12), SPARSE_SOLVER_ERROR_PHASE);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR), 0);
        ASSERT_EQ(Alloc_Sparse_Rhs(&s, 2), 0);
        s.nrhs = 3;   // more columns than the blocks hold
        EXPECT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), SPARSE_SOLVER_ERROR_INPUT);
        s.nrhs = 1;
        s.b[1] = 1.0f;
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_SOLVE), 0);
        EXPECT_NEAR(s.x[0], 0.5f, 1e-6);
        EXPECT_NEAR(s.x[1], 1.0f, 1e-6);
        EXPECT_NEAR(s.x[2], 0.5f, 1e-6);

        // A singular matrix fails in the factorisation with the solver's code.
        const float singular[5] = {1, -1, 2, -1, 1};
        std::copy(singular, singular + 5, s.a);
        ASSERT_EQ(Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS), 0);
        const int rc = Call_Sparse_Solver(&s, SPARSE_PHASE_FACTOR);
        EXPECT_LT(rc, 0);
        EXPECT_STREQ(Sparse_Solver_Error_Text(rc), "the matrix is singular");
        Release_Sparse_Solver(&s);
        Release_Sparse_Solver(&s);   // safe twice
    }
}

}  // namespace
