// The threaded supernodal factorisation against the matrix it factorises
// and against the library's own factorisation on the same analysis, on one
// and many threads, and its report of a matrix that is not positive
// definite; the complex symmetric one against the matrix it factorises, on
// one and many threads, and its report of a zero pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include <suitesparse/cholmod.h>

#include "forward/supernodal_factor.h"
#include "platform/kernel.h"

namespace {

// A 7-point operator on nx x ny x nz nodes, conductivities spanning three
// decades, tied to a fixed potential beyond the faces and by a weak
// diagonal; its lower triangle by columns.
cholmod_sparse* Grid_Operator(int nx, int ny, int nz, cholmod_common* c)
{
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> exponent(0.0, 3.0);
    std::vector<double> sigma(static_cast<size_t>(n));
    for (double& s : sigma)
        s = std::pow(10.0, exponent(rng));
    cholmod_sparse* A = cholmod_l_allocate_sparse(static_cast<size_t>(n), static_cast<size_t>(n),
                                                  static_cast<size_t>(4 * n), 1, 1, -1, CHOLMOD_REAL, c);
    SuiteSparse_long* p = static_cast<SuiteSparse_long*>(A->p);
    SuiteSparse_long* i = static_cast<SuiteSparse_long*>(A->i);
    double* x = static_cast<double*>(A->x);
    int64_t q = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int a = 0; a < nx; ++a) {
                const int64_t node = a + static_cast<int64_t>(nx) * (j + static_cast<int64_t>(ny) * k);
                const int64_t up[3] = {a + 1 < nx ? node + 1 : -1, j + 1 < ny ? node + nx : -1,
                                       k + 1 < nz ? node + static_cast<int64_t>(nx) * ny : -1};
                const int64_t down[3] = {a > 0 ? node - 1 : -1, j > 0 ? node - nx : -1,
                                         k > 0 ? node - static_cast<int64_t>(nx) * ny : -1};
                double diagonal = 0.05;
                for (int d = 0; d < 3; ++d)
                    diagonal += (up[d] >= 0 ? std::sqrt(sigma[node] * sigma[up[d]]) : sigma[node]) +
                                (down[d] >= 0 ? std::sqrt(sigma[node] * sigma[down[d]]) : sigma[node]);
                p[node] = q;
                i[q] = node;
                x[q++] = diagonal;
                for (int64_t r : up)
                    if (r >= 0) {
                        i[q] = r;
                        x[q++] = -std::sqrt(sigma[node] * sigma[r]);
                    }
            }
    p[n] = q;
    A->sorted = 1;
    return A;
}

// y = A x for the symmetric A held by its lower triangle, in long double.
std::vector<long double> Product(const cholmod_sparse* A, const std::vector<double>& x)
{
    const int64_t n = static_cast<int64_t>(A->ncol);
    const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->p);
    const SuiteSparse_long* i = static_cast<const SuiteSparse_long*>(A->i);
    const double* v = static_cast<const double*>(A->x);
    std::vector<long double> y(static_cast<size_t>(n), 0.0L);
    for (int64_t c = 0; c < n; ++c)
        for (int64_t q = p[c]; q < p[c + 1]; ++q) {
            y[i[q]] += static_cast<long double>(v[q]) * x[c];
            if (i[q] != c)
                y[c] += static_cast<long double>(v[q]) * x[i[q]];
        }
    return y;
}

struct Cholmod {
    cholmod_common c;
    Cholmod()
    {
        Kernel_Set_Blas_Threads(1);   // the library's factorisation and solve on one thread
        cholmod_l_start(&c);
        c.print = 0;
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_METIS;
        c.supernodal = CHOLMOD_SUPERNODAL;
    }
    ~Cholmod() { cholmod_l_finish(&c); }
};

// 31 x 29 x 17 nodes: the top separators are supernodes of several hundred
// columns, wide enough to be shared out over the threads in tiles, below
// them thousands of small supernodes, each taken whole.
TEST(SupernodalFactor, SolvesTheMatrixAndMatchesTheLibraryOnAnyThreadCount)
{
    Cholmod lib;
    cholmod_common* c = &lib.c;
    cholmod_sparse* A = Grid_Operator(31, 29, 17, c);
    const int64_t n = static_cast<int64_t>(A->nrow);
    cholmod_factor* reference = cholmod_l_analyze(A, c);
    ASSERT_NE(reference, nullptr);
    cholmod_factor* L = cholmod_l_copy_factor(reference, c);
    ASSERT_EQ(cholmod_l_factorize(A, reference, c), 1);
    ASSERT_EQ(reference->minor, reference->n);
    Supernodal_Plan* plan = Make_Supernodal_Plan(A, L);
    ASSERT_NE(plan, nullptr);
    EXPECT_GT(Supernodal_Plan_Shared_Count(plan), 3);
    ASSERT_EQ(cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, c), 1);
    ASSERT_EQ(L->xsize, reference->xsize);

    std::vector<double> first;
    for (int threads : {1, 3, 16}) {
        std::fill_n(static_cast<double*>(L->x), L->xsize, 7.0);   // nothing left from the last run
        ASSERT_EQ(Factorise_Supernodal(plan, A, L, threads), 0) << threads;
        EXPECT_EQ(L->minor, L->n);
        const double* lx = static_cast<const double*>(L->x);
        if (first.empty()) {
            first.assign(lx, lx + L->xsize);
            continue;
        }
        EXPECT_EQ(std::memcmp(first.data(), lx, sizeof(double) * L->xsize), 0) << threads << " threads";
    }

    // Against the library's factor of the same analysis: the same entries to
    // rounding, relative to the largest entry of each supernode's column.
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const SuiteSparse_long* px = static_cast<const SuiteSparse_long*>(L->px);
    const double* own = static_cast<const double*>(L->x);
    const double* lib_x = static_cast<const double*>(reference->x);
    double worst = 0.0;
    for (size_t s = 0; s < L->nsuper; ++s) {
        const int64_t ncol = super[s + 1] - super[s], nrow = pi[s + 1] - pi[s];
        for (int64_t j = 0; j < ncol; ++j) {
            double size = 0.0, diff = 0.0;
            for (int64_t r = j; r < nrow; ++r) {
                const int64_t e = px[s] + j * nrow + r;
                size = std::max(size, std::fabs(lib_x[e]));
                diff = std::max(diff, std::fabs(own[e] - lib_x[e]));
            }
            worst = std::max(worst, diff / size);
        }
    }
    EXPECT_LT(worst, 1e-11);

    // The solution of A x = b through the factor: its residual in long double
    // against the matrix itself.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    cholmod_dense* b = cholmod_l_allocate_dense(static_cast<size_t>(n), 1, static_cast<size_t>(n), CHOLMOD_REAL, c);
    double* bx = static_cast<double*>(b->x);
    for (int64_t k = 0; k < n; ++k)
        bx[k] = u(rng);
    cholmod_dense* x = cholmod_l_solve(CHOLMOD_A, L, b, c);
    ASSERT_NE(x, nullptr);
    std::vector<double> xv(static_cast<const double*>(x->x), static_cast<const double*>(x->x) + n);
    const std::vector<long double> ax = Product(A, xv);
    long double residual = 0.0L, rhs = 0.0L, size = 0.0L;
    for (int64_t k = 0; k < n; ++k) {
        residual = std::max(residual, std::fabs(ax[k] - bx[k]));
        rhs = std::max(rhs, static_cast<long double>(std::fabs(bx[k])));
        size = std::max(size, static_cast<long double>(std::fabs(xv[k])));
    }
    EXPECT_LT(static_cast<double>(residual / rhs), 1e-11) << "solution size " << static_cast<double>(size);

    cholmod_l_free_dense(&x, c);
    cholmod_l_free_dense(&b, c);
    Free_Supernodal_Plan(&plan);
    cholmod_l_free_factor(&L, c);
    cholmod_l_free_factor(&reference, c);
    cholmod_l_free_sparse(&A, c);
}

// A matrix with a negative pivot deep in the elimination (a node of the
// middle plane, in the widest supernode, given a diagonal far below its
// couplings): the factorisation stops and names a column, on one and on many
// threads.
TEST(SupernodalFactor, ReportsAMatrixThatIsNotPositiveDefinite)
{
    Cholmod lib;
    cholmod_common* c = &lib.c;
    const int nx = 31, ny = 29, nz = 17;
    cholmod_sparse* A = Grid_Operator(nx, ny, nz, c);
    const int64_t n = static_cast<int64_t>(A->nrow);
    const int64_t middle = nx / 2 + static_cast<int64_t>(nx) * (ny / 2 + static_cast<int64_t>(ny) * (nz / 2));
    static_cast<double*>(A->x)[static_cast<const SuiteSparse_long*>(A->p)[middle]] = -1.0;
    cholmod_factor* L = cholmod_l_analyze(A, c);
    ASSERT_NE(L, nullptr);
    Supernodal_Plan* plan = Make_Supernodal_Plan(A, L);
    ASSERT_NE(plan, nullptr);
    ASSERT_EQ(cholmod_l_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, L, c), 1);
    for (int threads : {1, 16}) {
        EXPECT_EQ(Factorise_Supernodal(plan, A, L, threads), 1) << threads;
        EXPECT_LT(static_cast<int64_t>(L->minor), n) << threads;
    }
    Free_Supernodal_Plan(&plan);
    cholmod_l_free_factor(&L, c);
    cholmod_l_free_sparse(&A, c);
}

typedef std::complex<double> Complex;
typedef std::complex<long double> Long_Complex;

// The complex values of the grid operator A: each entry times (1 + i phi),
// phi drawn from 0 .. 0.1 for each entry; the real part stays A.
std::vector<Complex> Complex_Values(const cholmod_sparse* A)
{
    const int64_t nnz = static_cast<const SuiteSparse_long*>(A->p)[A->ncol];
    const double* x = static_cast<const double*>(A->x);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> phi(0.0, 0.1);
    std::vector<Complex> values(static_cast<size_t>(nnz));
    for (int64_t q = 0; q < nnz; ++q)
        values[static_cast<size_t>(q)] = x[q] * Complex(1.0, phi(rng));
    return values;
}

// x = A^-1 b through the factor values lx in L's layout (L L', no
// conjugates, rows permuted by L->Perm), column by column.
std::vector<Complex> Solve_With(const cholmod_factor* L, const std::vector<Complex>& lx, const std::vector<Complex>& b)
{
    const int64_t n = static_cast<int64_t>(L->n);
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L->super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L->pi);
    const SuiteSparse_long* px = static_cast<const SuiteSparse_long*>(L->px);
    const SuiteSparse_long* ls = static_cast<const SuiteSparse_long*>(L->s);
    const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L->Perm);
    std::vector<Complex> y(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        y[k] = b[perm[k]];
    for (size_t s = 0; s < L->nsuper; ++s) {
        const int64_t ncol = super[s + 1] - super[s], nrow = pi[s + 1] - pi[s];
        for (int64_t j = 0; j < ncol; ++j) {
            const Complex* col = lx.data() + px[s] + j * nrow;
            const int64_t k = super[s] + j;
            y[k] /= col[j];
            for (int64_t r = j + 1; r < nrow; ++r)
                y[ls[pi[s] + r]] -= col[r] * y[k];
        }
    }
    for (int64_t s = static_cast<int64_t>(L->nsuper) - 1; s >= 0; --s) {
        const int64_t ncol = super[s + 1] - super[s], nrow = pi[s + 1] - pi[s];
        for (int64_t j = ncol - 1; j >= 0; --j) {
            const Complex* col = lx.data() + px[s] + j * nrow;
            const int64_t k = super[s] + j;
            for (int64_t r = j + 1; r < nrow; ++r)
                y[k] -= col[r] * y[ls[pi[s] + r]];
            y[k] /= col[j];
        }
    }
    std::vector<Complex> x(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        x[perm[k]] = y[k];
    return x;
}

// The complex grid operator (the real one's entries with phases of up to
// 0.1) on the same analysis: the factor is the same to the last bit on 1, 3
// and 16 threads, and the solution through it leaves a residual in long
// double, against the matrix itself, at the rounding of double precision.
TEST(SupernodalFactor, ComplexFactorSolvesTheMatrixOnAnyThreadCount)
{
    Cholmod lib;
    cholmod_common* c = &lib.c;
    cholmod_sparse* A = Grid_Operator(31, 29, 17, c);
    const int64_t n = static_cast<int64_t>(A->nrow);
    const std::vector<Complex> ax = Complex_Values(A);
    cholmod_factor* L = cholmod_l_analyze(A, c);
    ASSERT_NE(L, nullptr);
    Supernodal_Plan* plan = Make_Supernodal_Plan(A, L);
    ASSERT_NE(plan, nullptr);
    EXPECT_GT(Supernodal_Plan_Shared_Count(plan), 3);
    std::vector<Complex> lx(L->xsize), first;
    for (int threads : {1, 3, 16}) {
        std::fill(lx.begin(), lx.end(), Complex(7.0, -7.0));   // nothing left from the last run
        int64_t minor = -1;
        ASSERT_EQ(Factorise_Supernodal_Complex(plan, L, ax.data(), lx.data(), threads, &minor), 0) << threads;
        EXPECT_EQ(minor, n);
        if (first.empty()) {
            first = lx;
            continue;
        }
        EXPECT_EQ(std::memcmp(first.data(), lx.data(), sizeof(Complex) * lx.size()), 0) << threads << " threads";
    }

    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> b(static_cast<size_t>(n));
    for (Complex& v : b)
        v = Complex(u(rng), u(rng));
    const std::vector<Complex> x = Solve_With(L, lx, b);
    // A x in long double from the lower triangle.
    const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->p);
    const SuiteSparse_long* i = static_cast<const SuiteSparse_long*>(A->i);
    std::vector<Long_Complex> product(static_cast<size_t>(n));
    for (int64_t col = 0; col < n; ++col)
        for (int64_t q = p[col]; q < p[col + 1]; ++q) {
            const Long_Complex v(ax[q].real(), ax[q].imag());
            product[i[q]] += v * Long_Complex(x[col].real(), x[col].imag());
            if (i[q] != col)
                product[col] += v * Long_Complex(x[i[q]].real(), x[i[q]].imag());
        }
    long double residual = 0.0L, rhs = 0.0L;
    for (int64_t k = 0; k < n; ++k) {
        residual = std::max(residual, std::abs(product[k] - Long_Complex(b[k].real(), b[k].imag())));
        rhs = std::max(rhs, static_cast<long double>(std::abs(b[k])));
    }
    EXPECT_LT(static_cast<double>(residual / rhs), 1e-11);

    Free_Supernodal_Plan(&plan);
    cholmod_l_free_factor(&L, c);
    cholmod_l_free_sparse(&A, c);
}

// A node of the middle plane (in the widest supernode) with no diagonal
// value and no couplings: its pivot is zero, and the complex factorisation
// stops there and names its column, on one and on many threads.
TEST(SupernodalFactor, ComplexFactorReportsAZeroPivot)
{
    Cholmod lib;
    cholmod_common* c = &lib.c;
    const int nx = 31, ny = 29, nz = 17;
    cholmod_sparse* A = Grid_Operator(nx, ny, nz, c);
    const int64_t n = static_cast<int64_t>(A->nrow);
    const int64_t middle = nx / 2 + static_cast<int64_t>(nx) * (ny / 2 + static_cast<int64_t>(ny) * (nz / 2));
    std::vector<Complex> ax = Complex_Values(A);
    const SuiteSparse_long* p = static_cast<const SuiteSparse_long*>(A->p);
    const SuiteSparse_long* i = static_cast<const SuiteSparse_long*>(A->i);
    for (int64_t col = 0; col < n; ++col)
        for (int64_t q = p[col]; q < p[col + 1]; ++q)
            if (col == middle || i[q] == middle)
                ax[q] = 0.0;
    cholmod_factor* L = cholmod_l_analyze(A, c);
    ASSERT_NE(L, nullptr);
    Supernodal_Plan* plan = Make_Supernodal_Plan(A, L);
    ASSERT_NE(plan, nullptr);
    const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L->Perm);
    int64_t column = -1;
    for (int64_t k = 0; k < n; ++k)
        if (perm[k] == middle)
            column = k;
    std::vector<Complex> lx(L->xsize);
    for (int threads : {1, 16}) {
        int64_t minor = -1;
        EXPECT_EQ(Factorise_Supernodal_Complex(plan, L, ax.data(), lx.data(), threads, &minor), 1) << threads;
        EXPECT_EQ(minor, column) << threads;
    }
    Free_Supernodal_Plan(&plan);
    cholmod_l_free_factor(&L, c);
    cholmod_l_free_sparse(&A, c);
}

}  // namespace
