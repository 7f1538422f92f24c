// Left-looking supernodal Cholesky factorisation, the supernodes of separate
// branches of the elimination tree on separate threads (see the header).
//
// The factor's layout is the library's: supernode s holds columns
// super[s] .. super[s + 1] - 1; its row indexes are ls[pi[s] ..] (its own
// columns first, then the rows below in ascending order), its values a
// column-major block of (pi[s + 1] - pi[s]) rows from lx[px[s]], the lower
// triangle of the diagonal block and the rows below it.
#include "forward/supernodal_factor.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/blas_lapack.h"
#include "shell/thread_count.h"

typedef std::complex<double> Complex;

extern "C" {
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
            const blas_int* ldb, size_t side_len, size_t uplo_len, size_t transa_len, size_t diag_len);
// The complex routines with "T" transpose without conjugating, and zsyrk
// forms A A' unconjugated (zherk is the conjugated one): the products of a
// complex symmetric factor.
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const blas_int* m,
            const blas_int* n, const Complex* alpha, const Complex* a, const blas_int* lda, Complex* b,
            const blas_int* ldb, size_t side_len, size_t uplo_len, size_t transa_len, size_t diag_len);
void zsyrk_(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const Complex* alpha,
            const Complex* a, const blas_int* lda, const Complex* beta, Complex* c, const blas_int* ldc,
            size_t uplo_len, size_t trans_len);
void zgemm_(const char* transa, const char* transb, const blas_int* m, const blas_int* n, const blas_int* k,
            const Complex* alpha, const Complex* a, const blas_int* lda, const Complex* b, const blas_int* ldb,
            const Complex* beta, Complex* c, const blas_int* ldc, size_t transa_len, size_t transb_len);
}

struct Supernodal_Plan {
    int64_t n = 0;
    int64_t nsuper = 0;
    std::vector<int64_t> parent;        // -1 for a root
    std::vector<int32_t> children;      // supernodes directly below
    // The supernodes d that update supernode s, ascending, from
    // update_start[s]; the first of d's rows in s's columns and their count.
    std::vector<int64_t> update_start;
    std::vector<int64_t> update_from;
    std::vector<int32_t> update_first;
    std::vector<int32_t> update_rows;
    // The matrix entries of supernode s from entry_start[s]: the index of
    // the value in A and its place in the factor's values.
    std::vector<int64_t> entry_start;
    std::vector<int64_t> entry_source;
    std::vector<int64_t> entry_target;
    // The index in A of the diagonal entry of each column of the factor
    // (-1 when A has none): the scale a complex pivot is judged by.
    std::vector<int64_t> diagonal_source;
    int64_t panel = 1;                  // the largest product of an update
    // Supernodes shared out over the threads in tiles (the ones of much
    // work and their ancestors), in ascending order; each of the others is
    // taken whole by one thread.
    std::vector<int64_t> shared;
    std::vector<unsigned char> is_shared;
};

namespace {

typedef SuiteSparse_long Index;

// Updates of fewer than this many products are summed by the loops below:
// a call of the BLAS costs more than such a product.
constexpr int64_t SMALL_UPDATE = 4096;
// The blocks into which a supernode's columns are cut, each block one task,
// the cut by the supernode alone: the updates it takes are added in blocks
// of ASSEMBLY_BLOCK columns; its own factor is made in steps of STEP columns,
// each step's update of the later columns in blocks of UPDATE_BLOCK. Narrower
// blocks would share a supernode out more finely, but every block packs its
// rows for the BLAS once more.
constexpr int64_t ASSEMBLY_BLOCK = 256;
constexpr int64_t STEP = 128;
constexpr int64_t UPDATE_BLOCK = 256;
// A shared supernode's tasks take at most this many rows of their columns.
constexpr int64_t TILE_ROWS = 512;
// Rows of one triangular solve of a supernode's rows below its columns.
constexpr int64_t ROW_CHUNK = 256;
// Supernodes of at most this many columns are factorised by the loops below.
constexpr int64_t SMALL_SUPERNODE = 16;
// Supernodes of more work than this (products) are shared out over the
// threads in tiles, and so are their ancestors.
constexpr double SHARED_WORK = 2e7;

template <class T>
struct Factor_View {
    const Index* super;
    const Index* pi;
    const Index* px;
    const Index* ls;
    T* lx;
    // For the pivots of a complex factor: A's values and the plan's
    // diagonal entries.
    const T* ax;
    const int64_t* diagonal;
};

template <class T>
struct Worker_Space {
    int32_t* map = nullptr;    // row index -> row of the supernode `mapped`
    int64_t mapped = -1;
    T* panel = nullptr;        // one product of an update
    ~Worker_Space()
    {
        Free_Array(&map);
        Free_Array(&panel);
    }
};

// A complex pivot whose modulus is below this share of its column's
// diagonal entry of A has lost every digit to cancellation: the matrix is
// taken as singular there.
constexpr double PIVOT_TOLERANCE = 1e-13;

// A pivot the factor cannot take: a real one not positive, a complex one
// zero or tiny against its column's diagonal entry (column is the column of
// the factor), or either not finite.
bool Pivot_Fails(const Factor_View<double>&, int64_t, double d)
{
    return !(d > 0.0) || !std::isfinite(d);
}

bool Pivot_Fails(const Factor_View<Complex>& f, int64_t column, Complex d)
{
    if (!std::isfinite(d.real()) || !std::isfinite(d.imag()))
        return true;
    const int64_t q = f.diagonal[column];
    const double scale = q >= 0 ? std::abs(f.ax[q]) : 0.0;
    return !(std::abs(d) > PIVOT_TOLERANCE * scale);
}

// The products of the small loops: a complex one written out, so that it
// takes the same four products and two sums everywhere.
inline double Multiply(double a, double b)
{
    return a * b;
}

inline Complex Multiply(Complex a, Complex b)
{
    return Complex(a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real());
}

// The dense products of the blocks: the real ones, or the complex ones
// unconjugated (A = L L' with plain transposes).
void Syrk(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const double* alpha,
          const double* a, const blas_int* lda, const double* beta, double* c, const blas_int* ldc, size_t ul,
          size_t tl)
{
    dsyrk_(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, ul, tl);
}

void Syrk(const char* uplo, const char* trans, const blas_int* n, const blas_int* k, const Complex* alpha,
          const Complex* a, const blas_int* lda, const Complex* beta, Complex* c, const blas_int* ldc, size_t ul,
          size_t tl)
{
    zsyrk_(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, ul, tl);
}

void Gemm(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
          const double* alpha, const double* a, const blas_int* lda, const double* b, const blas_int* ldb,
          const double* beta, double* c, const blas_int* ldc, size_t al, size_t bl)
{
    dgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, al, bl);
}

void Gemm(const char* ta, const char* tb, const blas_int* m, const blas_int* n, const blas_int* k,
          const Complex* alpha, const Complex* a, const blas_int* lda, const Complex* b, const blas_int* ldb,
          const Complex* beta, Complex* c, const blas_int* ldc, size_t al, size_t bl)
{
    zgemm_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, al, bl);
}

void Trsm(const char* side, const char* uplo, const char* ta, const char* diag, const blas_int* m,
          const blas_int* n, const double* alpha, const double* a, const blas_int* lda, double* b,
          const blas_int* ldb, size_t sl, size_t ul, size_t tl, size_t dl)
{
    dtrsm_(side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb, sl, ul, tl, dl);
}

void Trsm(const char* side, const char* uplo, const char* ta, const char* diag, const blas_int* m,
          const blas_int* n, const Complex* alpha, const Complex* a, const blas_int* lda, Complex* b,
          const blas_int* ldb, size_t sl, size_t ul, size_t tl, size_t dl)
{
    ztrsm_(side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb, sl, ul, tl, dl);
}

// The rows below a pivot's root divided by it: the real ones so, the
// complex ones multiplied by the root's inverse.
inline void Divide_Below(double* c, int64_t from, int64_t to, double root)
{
    for (int64_t i = from; i < to; ++i)
        c[i] /= root;
}

inline void Divide_Below(Complex* c, int64_t from, int64_t to, Complex root)
{
    const Complex inverse = 1.0 / root;
    for (int64_t i = from; i < to; ++i)
        c[i] = Multiply(c[i], inverse);
}

template <class T>
void Map_Rows(const Factor_View<T>& f, int64_t s, Worker_Space<T>* w)
{
    if (w->mapped == s)
        return;
    const Index* rows = f.ls + f.pi[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    for (int64_t i = 0; i < nsrow; ++i)
        w->map[rows[i]] = static_cast<int32_t>(i);
    w->mapped = s;
}

// Columns t0 .. t1 - 1 of supernode s: zeroed, the matrix entries put in and
// the updates of the supernodes below subtracted, in ascending order of
// those.
template <class T>
void Assemble_Columns(const Factor_View<T>& f, const Supernodal_Plan* plan, const T* ax, int64_t s,
                      int64_t t0, int64_t t1, Worker_Space<T>* w)
{
    Map_Rows(f, s, w);
    const int64_t k1 = f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    T* target = f.lx + f.px[s];
    std::fill(target + t0 * nsrow, target + t1 * nsrow, 0.0);
    // The entries are listed by their place in the factor, column by column.
    const int64_t* first = plan->entry_target.data() + plan->entry_start[s];
    const int64_t* last = plan->entry_target.data() + plan->entry_start[s + 1];
    const int64_t* from = std::lower_bound(first, last, f.px[s] + t0 * nsrow);
    const int64_t* to = std::lower_bound(from, last, f.px[s] + t1 * nsrow);
    for (const int64_t* e = from; e < to; ++e)
        f.lx[*e] = ax[plan->entry_source[e - plan->entry_target.data()]];
    const int32_t* map = w->map;
    for (int64_t u = plan->update_start[s]; u < plan->update_start[s + 1]; ++u) {
        const int64_t d = plan->update_from[u];
        const int64_t ndcol = f.super[d + 1] - f.super[d];
        const int64_t ndrow = f.pi[d + 1] - f.pi[d];
        const Index* drows = f.ls + f.pi[d];
        const Index* in_first = drows + plan->update_first[u];
        const Index* in_last = in_first + plan->update_rows[u];
        const int64_t a = std::lower_bound(in_first, in_last, static_cast<Index>(k1 + t0)) - drows;
        const int64_t b = std::lower_bound(drows + a, in_last, static_cast<Index>(k1 + t1)) - drows;
        const int64_t count = b - a;
        if (count < 1)
            continue;
        const Index* rows = drows + a;
        const T* ld = f.lx + f.px[d] + a;   // leading dimension ndrow
        const int64_t below = ndrow - a;
        if (count * below * ndcol <= SMALL_UPDATE) {
            for (int64_t j = 0; j < count; ++j) {
                T* column = target + (rows[j] - k1) * nsrow;
                for (int64_t i = j; i < below; ++i) {
                    T sum = 0.0;
                    for (int64_t k = 0; k < ndcol; ++k)
                        sum += Multiply(ld[i + k * ndrow], ld[j + k * ndrow]);
                    column[map[rows[i]]] -= sum;
                }
            }
            continue;
        }
        const T one = 1.0, zero = 0.0;
        const blas_int k = static_cast<blas_int>(ndcol), lda = static_cast<blas_int>(ndrow);
        const blas_int bw = static_cast<blas_int>(count), ldc = static_cast<blas_int>(below);
        T* c = w->panel;
        Syrk("L", "N", &bw, &k, &one, ld, &lda, &zero, c, &ldc, 1, 1);
        if (below > count) {
            const blas_int rest = static_cast<blas_int>(below - count);
            Gemm("N", "T", &rest, &bw, &k, &one, ld + count, &lda, ld, &lda, &zero, c + count, &ldc, 1, 1);
        }
        for (int64_t j = 0; j < count; ++j) {
            T* column = target + (rows[j] - k1) * nsrow;
            const T* cj = c + j * below;
            for (int64_t i = j; i < below; ++i)
                column[map[rows[i]]] -= cj[i];
        }
    }
}

// The tile of rows r0 .. r1 - 1 (of the supernode's rows, at least t0) of
// columns t0 .. t1 - 1 of a shared supernode s: zeroed (the rows above t0
// too, with the tile at t0), its matrix entries put in and the updates of the
// supernodes below subtracted, in ascending order of those, each by one
// product of the rows of the tile and the columns of the block.
template <class T>
void Assemble_Tile(const Factor_View<T>& f, const Supernodal_Plan* plan, const T* ax, int64_t s, int64_t t0,
                   int64_t t1, int64_t r0, int64_t r1, Worker_Space<T>* w)
{
    Map_Rows(f, s, w);
    const int64_t k1 = f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    const Index* srows = f.ls + f.pi[s];
    T* target = f.lx + f.px[s];
    const int64_t z0 = r0 == t0 ? 0 : r0;
    for (int64_t c = t0; c < t1; ++c)
        std::fill(target + c * nsrow + z0, target + c * nsrow + r1, 0.0);
    const int64_t* entries = plan->entry_target.data();
    const int64_t* first = entries + plan->entry_start[s];
    const int64_t* last = entries + plan->entry_start[s + 1];
    for (int64_t c = t0; c < t1; ++c) {
        const int64_t* from = std::lower_bound(first, last, f.px[s] + c * nsrow + r0);
        const int64_t* to = std::lower_bound(from, last, f.px[s] + c * nsrow + r1);
        for (const int64_t* e = from; e < to; ++e)
            f.lx[*e] = ax[plan->entry_source[e - entries]];
        first = to;
    }
    const int32_t* map = w->map;
    const Index row_first = srows[r0], row_end = r1 < nsrow ? srows[r1] : static_cast<Index>(plan->n);
    for (int64_t u = plan->update_start[s]; u < plan->update_start[s + 1]; ++u) {
        const int64_t d = plan->update_from[u];
        const int64_t ndcol = f.super[d + 1] - f.super[d];
        const int64_t ndrow = f.pi[d + 1] - f.pi[d];
        const Index* drows = f.ls + f.pi[d];
        const Index* in_first = drows + plan->update_first[u];
        const Index* in_last = in_first + plan->update_rows[u];
        // The columns: d's rows in t0 .. t1 - 1; the rows: d's rows in the tile.
        const int64_t a = std::lower_bound(in_first, in_last, static_cast<Index>(k1 + t0)) - drows;
        const int64_t b = std::lower_bound(drows + a, in_last, static_cast<Index>(k1 + t1)) - drows;
        if (b <= a)
            continue;
        const int64_t ia = std::lower_bound(drows + a, drows + ndrow, row_first) - drows;
        const int64_t ib = std::lower_bound(drows + ia, drows + ndrow, row_end) - drows;
        if (ib <= ia)
            continue;
        const int64_t count = b - a, rows = ib - ia;
        const T* ld = f.lx + f.px[d];   // leading dimension ndrow
        if (count * rows * ndcol <= SMALL_UPDATE) {
            for (int64_t j = a; j < b; ++j) {
                T* column = target + (drows[j] - k1) * nsrow;
                for (int64_t i = std::max(ia, j); i < ib; ++i) {
                    T sum = 0.0;
                    for (int64_t k = 0; k < ndcol; ++k)
                        sum += Multiply(ld[i + k * ndrow], ld[j + k * ndrow]);
                    column[map[drows[i]]] -= sum;
                }
            }
            continue;
        }
        const T one = 1.0, zero = 0.0;
        const blas_int m = static_cast<blas_int>(rows), n = static_cast<blas_int>(count);
        const blas_int k = static_cast<blas_int>(ndcol), lda = static_cast<blas_int>(ndrow);
        T* c = w->panel;
        Gemm("N", "T", &m, &n, &k, &one, ld + ia, &lda, ld + a, &lda, &zero, c, &m, 1, 1);
        for (int64_t j = a; j < b; ++j) {
            T* column = target + (drows[j] - k1) * nsrow;
            const T* cj = c + (j - a) * rows;
            for (int64_t i = std::max(ia, j); i < ib; ++i)
                column[map[drows[i]]] -= cj[i - ia];
        }
    }
}

// ncol columns of nrow rows (leading dimension ld, the first the factor's
// column `first`), column by column: the Cholesky factor of their diagonal
// block and the rows below it divided by it. 0, or 1 with *minor the column
// that failed.
template <class T>
int Factor_Block(const Factor_View<T>& f, T* block, int64_t ld, int64_t ncol, int64_t nrow, int64_t first,
                 int64_t* minor)
{
    for (int64_t j = 0; j < ncol; ++j) {
        T* cj = block + j * ld;
        for (int64_t k = 0; k < j; ++k) {
            const T* ck = block + k * ld;
            const T l = ck[j];
            for (int64_t i = j; i < nrow; ++i)
                cj[i] -= Multiply(ck[i], l);
        }
        const T d = cj[j];
        if (Pivot_Fails(f, first + j, d)) {
            *minor = first + j;
            return 1;
        }
        const T root = std::sqrt(d);
        cj[j] = root;
        Divide_Below(cj, j + 1, nrow, root);
    }
    return 0;
}

// A supernode of few columns, column by column over the whole block: the
// diagonal block's factor and the rows below it together. 0, or 1 with
// *minor the column that failed.
template <class T>
int Factor_Small(const Factor_View<T>& f, int64_t s, int64_t* minor)
{
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    return Factor_Block(f, f.lx + f.px[s], nsrow, f.super[s + 1] - f.super[s], nsrow, f.super[s], minor);
}

// The three kinds of task of step kb (columns kb .. kb + STEP - 1) of the
// blocked factor of a wide supernode: the diagonal block's factor (the
// library's for a real one; LAPACK has no unconjugated complex Cholesky
// factor, so a complex one is made column by column as a small supernode
// is); the triangular solve of row chunk c below it; the update of the
// later column block j by the step's columns.
int Step_Diagonal(const Factor_View<double>& f, int64_t s, int64_t kb, int64_t* minor)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    double* block = f.lx + f.px[s];
    const blas_int wb = static_cast<blas_int>(std::min(STEP, nscol - kb)), ld = static_cast<blas_int>(nsrow);
    blas_int info = 0;
    dpotrf_("L", &wb, block + kb + kb * nsrow, &ld, &info, 1);
    if (info != 0) {
        *minor = f.super[s] + kb + std::max<blas_int>(info, 1) - 1;
        return 1;
    }
    return 0;
}

int Step_Diagonal(const Factor_View<Complex>& f, int64_t s, int64_t kb, int64_t* minor)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    const int64_t wb = std::min(STEP, nscol - kb);
    return Factor_Block(f, f.lx + f.px[s] + kb + kb * nsrow, nsrow, wb, wb, f.super[s] + kb, minor);
}

template <class T>
int64_t Step_Chunks(const Factor_View<T>& f, int64_t s, int64_t kb)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t rows = f.pi[s + 1] - f.pi[s] - std::min(nscol, kb + STEP);
    return (rows + ROW_CHUNK - 1) / ROW_CHUNK;
}

template <class T>
void Step_Solve(const Factor_View<T>& f, int64_t s, int64_t kb, int64_t chunk)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    T* block = f.lx + f.px[s];
    const int64_t r0 = std::min(nscol, kb + STEP) + chunk * ROW_CHUNK;
    const blas_int m = static_cast<blas_int>(std::min(ROW_CHUNK, nsrow - r0));
    const blas_int wb = static_cast<blas_int>(std::min(STEP, nscol - kb)), ld = static_cast<blas_int>(nsrow);
    const T one = 1.0;
    Trsm("R", "L", "T", "N", &m, &wb, &one, block + kb + kb * nsrow, &ld, block + r0 + kb * nsrow, &ld, 1, 1, 1,
           1);
}

template <class T>
void Step_Update(const Factor_View<T>& f, int64_t s, int64_t kb, int64_t j0)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    T* block = f.lx + f.px[s];
    const blas_int wb = static_cast<blas_int>(std::min(STEP, nscol - kb)), ld = static_cast<blas_int>(nsrow);
    const blas_int wj = static_cast<blas_int>(std::min(UPDATE_BLOCK, nscol - j0));
    const T minus = -1.0, one = 1.0;
    Syrk("L", "N", &wj, &wb, &minus, block + j0 + kb * nsrow, &ld, &one, block + j0 + j0 * nsrow, &ld, 1, 1);
    if (nsrow > j0 + wj) {
        const blas_int rest = static_cast<blas_int>(nsrow - j0 - wj);
        Gemm("N", "T", &rest, &wj, &wb, &minus, block + j0 + wj + kb * nsrow, &ld, block + j0 + kb * nsrow, &ld,
               &one, block + j0 + wj + j0 * nsrow, &ld, 1, 1);
    }
}

// The rows r0 .. r1 - 1 (at least j0) of the later column block j0 of step
// kb of a shared supernode.
template <class T>
void Step_Update_Tile(const Factor_View<T>& f, int64_t s, int64_t kb, int64_t j0, int64_t r0, int64_t r1)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    T* block = f.lx + f.px[s];
    const blas_int wb = static_cast<blas_int>(std::min(STEP, nscol - kb)), ld = static_cast<blas_int>(nsrow);
    const int64_t wj = std::min(UPDATE_BLOCK, nscol - j0);
    const T minus = -1.0, one = 1.0;
    int64_t r = r0;
    if (r0 == j0) {
        const blas_int bw = static_cast<blas_int>(wj);
        Syrk("L", "N", &bw, &wb, &minus, block + j0 + kb * nsrow, &ld, &one, block + j0 + j0 * nsrow, &ld, 1, 1);
        r = j0 + wj;
    }
    if (r1 > r) {
        const blas_int m = static_cast<blas_int>(r1 - r), bw = static_cast<blas_int>(wj);
        Gemm("N", "T", &m, &bw, &wb, &minus, block + r + kb * nsrow, &ld, block + j0 + kb * nsrow, &ld, &one,
               block + r + j0 * nsrow, &ld, 1, 1);
    }
}

// Tiles of TILE_ROWS rows of the column block at t0 of a supernode with
// nsrow rows.
int64_t Tiles_Below(int64_t nsrow, int64_t t0)
{
    return (nsrow - t0 + TILE_ROWS - 1) / TILE_ROWS;
}

// Supernode s whole on the calling thread.
template <class T>
int Factorise_One(const Factor_View<T>& f, const Supernodal_Plan* plan, const T* ax, int64_t s,
                  Worker_Space<T>* w, int64_t* minor)
{
    const int64_t nscol = f.super[s + 1] - f.super[s];
    for (int64_t t0 = 0; t0 < nscol; t0 += ASSEMBLY_BLOCK)
        Assemble_Columns(f, plan, ax, s, t0, std::min(nscol, t0 + ASSEMBLY_BLOCK), w);
    if (nscol <= SMALL_SUPERNODE)
        return Factor_Small(f, s, minor);
    for (int64_t kb = 0; kb < nscol; kb += STEP) {
        if (Step_Diagonal(f, s, kb, minor) != 0)
            return 1;
        for (int64_t c = 0, chunks = Step_Chunks(f, s, kb); c < chunks; ++c)
            Step_Solve(f, s, kb, c);
        for (int64_t j0 = kb + STEP; j0 < nscol; j0 += UPDATE_BLOCK)
            Step_Update(f, s, kb, j0);
    }
    return 0;
}

}  // namespace

Supernodal_Plan* Make_Supernodal_Plan(const cholmod_sparse* A, const cholmod_factor* L)
{
    if (!L->is_super || A->stype >= 0 || !A->packed || L->n != A->nrow || A->nrow != A->ncol ||
        L->n > static_cast<size_t>(INT32_MAX))
        return nullptr;
    Supernodal_Plan* plan = new (std::nothrow) Supernodal_Plan;
    if (!plan)
        return nullptr;
    try {
        const int64_t n = static_cast<int64_t>(L->n);
        const int64_t nsuper = static_cast<int64_t>(L->nsuper);
        const Index* super = static_cast<const Index*>(L->super);
        const Index* pi = static_cast<const Index*>(L->pi);
        const Index* px = static_cast<const Index*>(L->px);
        const Index* ls = static_cast<const Index*>(L->s);
        const Index* perm = static_cast<const Index*>(L->Perm);
        plan->n = n;
        plan->nsuper = nsuper;
        std::vector<int64_t> super_of(static_cast<size_t>(n));
        for (int64_t s = 0; s < nsuper; ++s) {
            for (int64_t c = super[s]; c < super[s + 1]; ++c)
                super_of[c] = s;
            const int64_t nscol = super[s + 1] - super[s], nsrow = pi[s + 1] - pi[s];
            // The rows: the supernode's own columns in order, then ascending.
            if (nsrow < nscol)
                throw 0;
            for (int64_t i = 0; i < nsrow; ++i) {
                if (i < nscol ? ls[pi[s] + i] != super[s] + i : ls[pi[s] + i] <= ls[pi[s] + i - 1])
                    throw 0;
            }
        }
        plan->parent.assign(static_cast<size_t>(nsuper), -1);
        plan->update_start.assign(static_cast<size_t>(nsuper + 1), 0);
        // Pass 1 counts the updates of each supernode, pass 2 lists them.
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int64_t> next;
            if (pass == 1) {
                for (int64_t s = 0; s < nsuper; ++s)
                    plan->update_start[s + 1] += plan->update_start[s];
                const size_t total = static_cast<size_t>(plan->update_start[nsuper]);
                plan->update_from.resize(total);
                plan->update_first.resize(total);
                plan->update_rows.resize(total);
                next.assign(plan->update_start.begin(), plan->update_start.end() - 1);
            }
            for (int64_t d = 0; d < nsuper; ++d) {
                const int64_t nscol = super[d + 1] - super[d], nsrow = pi[d + 1] - pi[d];
                if (nsrow > nscol)
                    plan->parent[d] = super_of[ls[pi[d] + nscol]];
                for (int64_t i = nscol; i < nsrow;) {
                    const int64_t s = super_of[ls[pi[d] + i]];
                    int64_t j = i;
                    while (j < nsrow && ls[pi[d] + j] < super[s + 1])
                        ++j;
                    if (pass == 0) {
                        plan->update_start[s + 1]++;
                    } else {
                        const int64_t u = next[s]++;
                        plan->update_from[u] = d;
                        plan->update_first[u] = static_cast<int32_t>(i);
                        plan->update_rows[u] = static_cast<int32_t>(j - i);
                    }
                    i = j;
                }
            }
        }
        // The entries of A by the supernode of their column in the factor.
        const Index* ap = static_cast<const Index*>(A->p);
        const Index* ai = static_cast<const Index*>(A->i);
        std::vector<int64_t> iperm(static_cast<size_t>(n));
        for (int64_t k = 0; k < n; ++k)
            iperm[perm ? perm[k] : k] = k;
        const int64_t nnz = ap[n];
        plan->entry_start.assign(static_cast<size_t>(nsuper + 1), 0);
        plan->diagonal_source.assign(static_cast<size_t>(n), -1);
        std::vector<int64_t> column(static_cast<size_t>(nnz)), row(static_cast<size_t>(nnz));
        for (int64_t k = 0; k < n; ++k)
            for (int64_t q = ap[k]; q < ap[k + 1]; ++q) {
                if (ai[q] < k)
                    throw 0;   // not the lower triangle
                const int64_t r = iperm[ai[q]], c = iperm[k];
                if (r == c)
                    plan->diagonal_source[r] = q;
                column[q] = std::min(r, c);
                row[q] = std::max(r, c);
                plan->entry_start[super_of[column[q]] + 1]++;
            }
        for (int64_t s = 0; s < nsuper; ++s)
            plan->entry_start[s + 1] += plan->entry_start[s];
        plan->entry_source.resize(static_cast<size_t>(nnz));
        plan->entry_target.resize(static_cast<size_t>(nnz));
        std::vector<int64_t> next(plan->entry_start.begin(), plan->entry_start.end() - 1);
        // The entries are placed on several threads, each supernode's in
        // any order, then sorted by their place in the factor (every entry
        // has a place of its own): the same plan on any thread count.
        const int threads = Stage_Threads(nnz, 100000);
        int outside = 0, short_of_memory = 0;
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t q = 0; q < nnz; ++q) {
            const int64_t s = super_of[column[q]];
            const Index* first = ls + pi[s];
            const Index* last = ls + pi[s + 1];
            const Index* at = std::lower_bound(first, last, static_cast<Index>(row[q]));
            if (at == last || *at != row[q]) {
#pragma omp atomic write
                outside = 1;   // an entry outside the factor's pattern
                continue;
            }
            int64_t e;
#pragma omp atomic capture
            e = next[s]++;
            plan->entry_source[e] = q;
            plan->entry_target[e] = px[s] + (at - first) + (pi[s + 1] - pi[s]) * (column[q] - super[s]);
        }
        if (outside)
            throw 0;
        // Each supernode's entries by their place in the factor.
#pragma omp parallel num_threads(threads)
        {
            std::vector<std::pair<int64_t, int64_t>> pairs;
#pragma omp for schedule(dynamic, 256)
            for (int64_t s = 0; s < nsuper; ++s) {
                const size_t a = static_cast<size_t>(plan->entry_start[s]),
                             b = static_cast<size_t>(plan->entry_start[s + 1]);
                try {
                    pairs.resize(b - a);
                } catch (...) {
#pragma omp atomic write
                    short_of_memory = 1;
                    continue;
                }
                for (size_t e = a; e < b; ++e)
                    pairs[e - a] = {plan->entry_target[e], plan->entry_source[e]};
                std::sort(pairs.begin(), pairs.end());
                for (size_t e = a; e < b; ++e) {
                    plan->entry_target[e] = pairs[e - a].first;
                    plan->entry_source[e] = pairs[e - a].second;
                }
            }
        }
        if (short_of_memory)
            throw 0;
        plan->children.assign(static_cast<size_t>(nsuper), 0);
        for (int64_t s = 0; s < nsuper; ++s)
            if (plan->parent[s] >= 0)
                plan->children[plan->parent[s]]++;
        // The products of each supernode: its own factor and the updates it
        // takes. A supernode of much work is shared out, and so are its
        // ancestors (they cannot start before it).
        plan->is_shared.assign(static_cast<size_t>(nsuper), 0);
        for (int64_t s = 0; s < nsuper; ++s) {
            const double c = static_cast<double>(super[s + 1] - super[s]);
            const double r = static_cast<double>(pi[s + 1] - pi[s]);
            double work = c * c * c / 3.0 + (r - c) * c * c;
            for (int64_t u = plan->update_start[s]; u < plan->update_start[s + 1]; ++u) {
                const int64_t d = plan->update_from[u];
                work += 2.0 * static_cast<double>(super[d + 1] - super[d]) * plan->update_rows[u] *
                        static_cast<double>(pi[d + 1] - pi[d] - plan->update_first[u]);
            }
            if (work > SHARED_WORK)
                plan->is_shared[s] = 1;
        }
        for (int64_t s = 0; s < nsuper; ++s)
            if (plan->is_shared[s] && plan->parent[s] >= 0)
                plan->is_shared[plan->parent[s]] = 1;
        for (int64_t s = 0; s < nsuper; ++s)
            if (plan->is_shared[s])
                plan->shared.push_back(s);
        // The work space of a product: a shared supernode's tile, or the
        // rows of an update below its target's first column of a block.
        for (int64_t s = 0; s < nsuper; ++s) {
            if (plan->is_shared[s]) {
                plan->panel = std::max(plan->panel, TILE_ROWS * ASSEMBLY_BLOCK);
                continue;
            }
            for (int64_t u = plan->update_start[s]; u < plan->update_start[s + 1]; ++u) {
                const int64_t d = plan->update_from[u];
                const int64_t below = pi[d + 1] - pi[d] - plan->update_first[u];
                plan->panel = std::max(plan->panel, below * std::min<int64_t>(plan->update_rows[u], ASSEMBLY_BLOCK));
            }
        }
    } catch (...) {
        delete plan;
        return nullptr;
    }
    return plan;
}

int64_t Supernodal_Plan_Shared_Count(const Supernodal_Plan* plan)
{
    return plan ? static_cast<int64_t>(plan->shared.size()) : 0;
}

void Free_Supernodal_Plan(Supernodal_Plan** plan)
{
    delete *plan;
    *plan = nullptr;
}

namespace {

// The stages of a shared supernode: 0 the assembly of its column blocks;
// then its factor, in one task for a narrow supernode, else three stages per
// step (the diagonal block, the row chunks below it, the later column
// blocks). A supernode taken whole has one stage of one task. Each stage
// starts when the one before it has ended: the tasks of a stage touch
// separate parts of the factor.
template <class T>
int64_t Stage_Tasks(const Factor_View<T>& f, const Supernodal_Plan* plan, int64_t s, int64_t stage)
{
    if (!plan->is_shared[s])
        return stage == 0 ? 1 : -1;
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    if (stage == 0) {
        int64_t tiles = 0;
        for (int64_t t0 = 0; t0 < nscol; t0 += ASSEMBLY_BLOCK)
            tiles += Tiles_Below(nsrow, t0);
        return tiles;
    }
    if (nscol <= SMALL_SUPERNODE)
        return stage == 1 ? 1 : -1;
    const int64_t step = (stage - 1) / 3, kb = step * STEP;
    if (kb >= nscol)
        return -1;
    switch ((stage - 1) % 3) {
    case 0:
        return 1;
    case 1:
        return Step_Chunks(f, s, kb);
    default: {
        int64_t tiles = 0;
        for (int64_t j0 = kb + STEP; j0 < nscol; j0 += UPDATE_BLOCK)
            tiles += Tiles_Below(nsrow, j0);
        return tiles;
    }
    }
}

template <class T>
int Run_Task(const Factor_View<T>& f, const Supernodal_Plan* plan, const T* ax, int64_t s, int64_t stage,
             int64_t task, Worker_Space<T>* w, int64_t* minor)
{
    if (!plan->is_shared[s])
        return Factorise_One(f, plan, ax, s, w, minor);
    const int64_t nscol = f.super[s + 1] - f.super[s];
    const int64_t nsrow = f.pi[s + 1] - f.pi[s];
    if (stage == 0) {
        for (int64_t t0 = 0; t0 < nscol; t0 += ASSEMBLY_BLOCK) {
            const int64_t tiles = Tiles_Below(nsrow, t0);
            if (task < tiles) {
                const int64_t r0 = t0 + task * TILE_ROWS;
                Assemble_Tile(f, plan, ax, s, t0, std::min(nscol, t0 + ASSEMBLY_BLOCK), r0,
                              std::min(nsrow, r0 + TILE_ROWS), w);
                return 0;
            }
            task -= tiles;
        }
        return 0;
    }
    if (nscol <= SMALL_SUPERNODE)
        return Factor_Small(f, s, minor);
    const int64_t kb = (stage - 1) / 3 * STEP;
    switch ((stage - 1) % 3) {
    case 0:
        return Step_Diagonal(f, s, kb, minor);
    case 1:
        Step_Solve(f, s, kb, task);
        return 0;
    default:
        for (int64_t j0 = kb + STEP; j0 < nscol; j0 += UPDATE_BLOCK) {
            const int64_t tiles = Tiles_Below(nsrow, j0);
            if (task < tiles) {
                const int64_t r0 = j0 + task * TILE_ROWS;
                Step_Update_Tile(f, s, kb, j0, r0, std::min(nsrow, r0 + TILE_ROWS));
                return 0;
            }
            task -= tiles;
        }
        return 0;
    }
}

struct Task {
    int64_t s;
    int64_t stage;
    int64_t index;
};

}  // namespace

namespace {

// The factorisation of either kind on the view f; *failed the first column
// that failed (else n). The result as Factorise_Supernodal's.
template <class T>
int Run_Factorisation(const Supernodal_Plan* plan, const Factor_View<T>& f, int threads, int64_t* failed)
{
    const T* ax = f.ax;
    const int64_t nsuper = plan->nsuper;
    *failed = plan->n;
    std::vector<int32_t> waiting;       // children not yet done
    std::vector<int64_t> stage_of;      // the stage running
    std::vector<int64_t> left;          // its tasks not yet done
    std::vector<Task> ready;
    try {
        waiting = plan->children;
        stage_of.assign(static_cast<size_t>(nsuper), 0);
        left.assign(static_cast<size_t>(nsuper), 0);
        ready.reserve(static_cast<size_t>(nsuper));
    } catch (...) {
        return -1;
    }
    std::mutex lock;
    std::condition_variable turn;
    int64_t done = 0;
    int result = 0;
    int64_t minor = plan->n;
    // Puts the tasks of the next stage of s that has any (the lock held);
    // false when s has none left: s is done.
    auto start_stage = [&](int64_t s, int64_t stage) -> bool {
        for (;; ++stage) {
            const int64_t count = Stage_Tasks(f, plan, s, stage);
            if (count < 0)
                return false;
            if (count == 0)
                continue;
            stage_of[s] = stage;
            left[s] = count;
            for (int64_t k = count - 1; k >= 0; --k)
                ready.push_back({s, stage, k});
            return true;
        }
    };
    // Leaves last, so that the first taken is the first supernode.
    for (int64_t s = nsuper - 1; s >= 0; --s)
        if (waiting[s] == 0)
            start_stage(s, 0);
    threads = std::max(1, threads);
    // Every product on the thread that calls it: the BLAS's own threads
    // would only wait for each other's.
    Kernel_Set_Blas_Threads(1);
#pragma omp parallel num_threads(threads)
    {
        Worker_Space<T> w;
        const bool have = Alloc_Array(&w.map, plan->n) == 0 &&
                          Alloc_Array(&w.panel, plan->panel) == 0;
        std::unique_lock<std::mutex> hold(lock);
        if (!have && result == 0)
            result = -1;
        for (;;) {
            turn.wait(hold, [&] { return !ready.empty() || done == nsuper || result != 0; });
            if (result != 0 || ready.empty())
                break;
            const Task task = ready.back();
            ready.pop_back();
            hold.unlock();
            int64_t failed_at = 0;
            const int own = Run_Task(f, plan, ax, task.s, task.stage, task.index, &w, &failed_at);
            hold.lock();
            if (own != 0) {
                // The first column that failed, whichever thread saw it.
                if (own == 1)
                    minor = std::min(minor, failed_at);
                if (result != -1)
                    result = own;
                turn.notify_all();
                break;
            }
            const size_t before = ready.size();
            if (--left[task.s] == 0 && !start_stage(task.s, task.stage + 1)) {
                ++done;
                const int64_t p = plan->parent[task.s];
                if (p >= 0 && --waiting[p] == 0)
                    start_stage(p, 0);
            }
            if (ready.size() > before + 1)
                turn.notify_all();
            else if (ready.size() > before)
                turn.notify_one();
            if (done == nsuper)
                turn.notify_all();
        }
    }
    if (result == 1)
        *failed = minor;
    return result;
}

template <class T>
Factor_View<T> View_Of(const Supernodal_Plan* plan, const cholmod_factor* L, T* lx, const T* ax)
{
    return {static_cast<const Index*>(L->super), static_cast<const Index*>(L->pi), static_cast<const Index*>(L->px),
            static_cast<const Index*>(L->s), lx, ax, plan->diagonal_source.data()};
}

}  // namespace

int Factorise_Supernodal(const Supernodal_Plan* plan, const cholmod_sparse* A, cholmod_factor* L, int threads)
{
    int64_t failed = 0;
    const int result = Run_Factorisation(
        plan, View_Of(plan, L, static_cast<double*>(L->x), static_cast<const double*>(A->x)), threads, &failed);
    L->minor = static_cast<size_t>(result == 1 ? failed : static_cast<int64_t>(L->n));
    return result;
}

int Factorise_Supernodal_Complex(const Supernodal_Plan* plan, const cholmod_factor* L, const Complex* ax,
                                 Complex* lx, int threads, int64_t* minor)
{
    return Run_Factorisation(plan, View_Of(plan, L, lx, ax), threads, minor);
}
