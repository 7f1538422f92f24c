// L-curve choice of the damping factor: the trial solves, the two norms and
// the corner of the curve.
#include "lsq/lcurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "lsq/cg_solver.h"
#include "platform/kernel.h"
#include "shell/blas_lapack.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

// The misfit residual of one datum.
inline double Residual(float measured, double calculated, int ohminv)
{
    if (!(calculated > 0.0) && ohminv == 0)
        return 0.0;
    if (ohminv == 0)
        return std::log(static_cast<double>(measured) / calculated);
    return measured != 0.0f ? (measured - calculated) / measured : 0.0;
}

// g = J' u (n values), row by row in order (once per curve).
void Jacobian_Transpose_Times_Vector(const float* J, int64_t rows, int64_t n, const double* u, double* g)
{
    std::fill(g, g + n, 0.0);
    for (int64_t i = 0; i < rows; ++i) {
        const float* row = J + i * n;
        for (int64_t j = 0; j < n; ++j)
            g[j] += static_cast<double>(row[j]) * u[i];
    }
}

// d = the diagonal of J' D J (n values), row by row in order (once per curve).
void Weighted_Column_Squares(const float* J, int64_t rows, int64_t n, const float* w, double* d)
{
    std::fill(d, d + n, 0.0);
    for (int64_t i = 0; i < rows; ++i) {
        const float* row = J + i * n;
        for (int64_t j = 0; j < n; ++j)
            d[j] += static_cast<double>(row[j]) * row[j] * w[i];
    }
}

// y = a (m - m_bar) + F (m - m_bar), F symmetric from its stored triangle.
void Filter_Times_Model(const int32_t* rs, const int32_t* cols, const float* F, int64_t n, double a,
                        const double* m, double m_bar, double* y)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] = a * (m[i] - m_bar);
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t k = rs[i - 1] - 1; k < rs[i] - 1; ++k) {
            const int64_t j = cols[k];
            if (j < 1 || j > n)
                continue;
            y[i - 1] += F[k] * (m[j - 1] - m_bar);
            if (j != i)
                y[j - 1] += F[k] * (m[i - 1] - m_bar);
        }
}

void Normalise(const double* v, double* out)
{
    const double lo = *std::min_element(v, v + L_Curve_Trials);
    const double hi = *std::max_element(v, v + L_Curve_Trials);
    // Equal values have no scale: the quotient is left undefined (NaN), so
    // that no trial is closest and the curve counts as monotone.
    for (int k = 0; k < L_Curve_Trials; ++k)
        out[k] = (v[k] - lo) / (hi - lo);
}

// The Jacobian of a curve by blocks of rows: a time-lapse row holds the
// parameters of its own series only (the other series' columns are zero), so
// the products of the trial solves take each block of rows of one series
// with that series' columns alone. One block of every row and column for a
// single series.
struct Row_Block {
    int64_t first_row, rows, first_column, columns;
};

// What the trial systems of a curve share: the T x n Jacobian rows in their
// blocks, the data weights (one per row) and the pattern of the
// regularisation (1-based row starts and columns of the filter); each trial
// brings its own regularisation values.
struct Trial_System {
    const float* J = nullptr;
    int64_t T = 0, n = 0;
    const std::vector<Row_Block>* blocks = nullptr;
    const float* w = nullptr;
    const int32_t* rs = nullptr;
    const int32_t* cols = nullptr;
};

// The blocks of J (rows in series order); false when the rows do not keep to
// their series' columns in that order (one block of everything is used then).
bool Series_Row_Blocks(const float* J, int64_t T, int64_t n, int series, std::vector<Row_Block>* blocks)
{
    blocks->clear();
    const int64_t per = series >= 2 && n % series == 0 ? n / series : n;
    if (per == n) {
        blocks->push_back({0, T, 0, n});
        return true;
    }
    int last = 0;
    for (int64_t i = 0; i < T; ++i) {
        const float* row = J + i * n;
        int64_t a = 0, b = n;
        while (a < n && row[a] == 0.0f)
            ++a;
        while (b > a && row[b - 1] == 0.0f)
            --b;
        // A row of zeros stays in the block it falls in.
        const int s = a < b ? static_cast<int>(a / per) : last;
        if (a < b && (b - 1) / per != s)
            return false;   // a row across two series
        if (s < last)
            return false;   // the series out of order
        if (blocks->empty() || s != last) {
            blocks->push_back({i, 0, s * per, per});
            last = s;
        }
        blocks->back().rows += 1;
    }
    return true;
}

// y = J v (rows values) by the row blocks, double sums.
void Block_Times_Vector(const float* J, int64_t n, const std::vector<Row_Block>& blocks, const float* v, double* y)
{
    for (const Row_Block& b : blocks) {
#pragma omp parallel for schedule(static)
        for (int64_t i = b.first_row; i < b.first_row + b.rows; ++i) {
            // Four running sums, added in a fixed order.
            const float* row = J + i * n;
            const int64_t j0 = b.first_column, j1 = b.first_column + b.columns;
            double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            int64_t j = j0;
            for (; j + 3 < j1; j += 4) {
                s0 += static_cast<double>(row[j]) * v[j];
                s1 += static_cast<double>(row[j + 1]) * v[j + 1];
                s2 += static_cast<double>(row[j + 2]) * v[j + 2];
                s3 += static_cast<double>(row[j + 3]) * v[j + 3];
            }
            for (; j < j1; ++j)
                s0 += static_cast<double>(row[j]) * v[j];
            y[i] = (s0 + s1) + (s2 + s3);
        }
    }
}

// The rows and columns of every block in fixed slices, the unit of work of
// the single-threaded BLAS calls below (a block and a first row or column).
constexpr int64_t Slice = 256;
using Slice_Tasks = std::vector<std::pair<int, int64_t>>;

void Block_Slices(const std::vector<Row_Block>& blocks, Slice_Tasks* row_tasks, Slice_Tasks* column_tasks)
{
    for (int g = 0; g < static_cast<int>(blocks.size()); ++g) {
        for (int64_t i = 0; i < blocks[g].rows; i += Slice)
            row_tasks->push_back({g, i});
        for (int64_t j = 0; j < blocks[g].columns; j += Slice)
            column_tasks->push_back({g, j});
    }
}

// t = D J v on the rows of one slice of block b (h rows from i0).
void Row_Slice_Product(const float* J, int64_t n, const Row_Block& b, int64_t i0, const float* v, const float* w,
                       float* t)
{
    const blas_int lda = static_cast<blas_int>(n), one = 1;
    const float alpha = 1.0f, zero = 0.0f;
    const blas_int h = static_cast<blas_int>(std::min(Slice, b.first_row + b.rows - i0));
    const blas_int wc = static_cast<blas_int>(b.columns);
    sgemv_("T", &wc, &h, &alpha, J + i0 * n + b.first_column, &lda, v + b.first_column, &one, &zero, t + i0, &one,
           1);
    for (int64_t i = i0; i < i0 + h; ++i)
        t[i] *= w[i];
}

// out += J' t on the columns of one slice of block b (from j0).
void Column_Slice_Product(const float* J, int64_t n, const Row_Block& b, int64_t j0, const float* t, float* out)
{
    const blas_int lda = static_cast<blas_int>(n), one = 1;
    const float alpha = 1.0f;
    const blas_int wc = static_cast<blas_int>(std::min(Slice, b.first_column + b.columns - j0));
    const blas_int h = static_cast<blas_int>(b.rows);
    sgemv_("N", &wc, &h, &alpha, J + b.first_row * n + j0, &lda, t + b.first_row, &one, &alpha, out + j0, &one, 1);
}

// The start of preconditioned conjugate gradients from x = 0: r = b,
// d = M r; the product r' M r.
double CG_Start(int64_t n, const float* b, const float* M, float* r, float* d)
{
    double delta0 = 0;
    for (int64_t j = 0; j < n; ++j) {
        r[j] = b[j];
        d[j] = M[j] * r[j];
        delta0 += static_cast<double>(r[j]) * d[j];
    }
    return delta0;
}

// One step of preconditioned conjugate gradients along d, q the system's
// product with d: x, r, z = M r, d and delta = r' z move on. false, with
// nothing moved, when d is a direction the system does not see.
bool CG_Step(int64_t n, const float* q, const float* M, double* delta, float* x, float* r, float* d, float* z)
{
    double dq = 0;
    for (int64_t j = 0; j < n; ++j)
        dq += static_cast<double>(d[j]) * q[j];
    if (!(dq > 0.0))
        return false;
    const double alpha = *delta / dq;
    double next = 0;
    for (int64_t j = 0; j < n; ++j) {
        x[j] = static_cast<float>(x[j] + alpha * d[j]);
        r[j] = static_cast<float>(r[j] - alpha * q[j]);
        z[j] = M[j] * r[j];
        next += static_cast<double>(r[j]) * z[j];
    }
    const double beta = next / *delta;
    for (int64_t j = 0; j < n; ++j)
        d[j] = static_cast<float>(z[j] + beta * d[j]);
    *delta = next;
    return true;
}

// out = (J' D J + A) v in single precision, J by its row blocks; each BLAS
// call single-threaded on a fixed slice, so that the sums do not depend on
// the thread count (as the solver's own products).
void Block_Product(const Trial_System* sys, const float* a_values, const float* v, float* t, float* out, int threads)
{
    const float* J = sys->J;
    const int64_t n = sys->n;
    const std::vector<Row_Block>& blocks = *sys->blocks;
    const float* w = sys->w;
    Regularisation_Product(n, a_values, sys->rs, sys->cols, v, out);
    Slice_Tasks row_tasks, column_tasks;
    Block_Slices(blocks, &row_tasks, &column_tasks);
    const int64_t rt = static_cast<int64_t>(row_tasks.size()), ct = static_cast<int64_t>(column_tasks.size());
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t k = 0; k < rt; ++k) {
        const Row_Block& b = blocks[static_cast<size_t>(row_tasks[k].first)];
        Row_Slice_Product(J, n, b, b.first_row + row_tasks[k].second, v, w, t);
    }
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t k = 0; k < ct; ++k) {
        const Row_Block& b = blocks[static_cast<size_t>(column_tasks[k].first)];
        Column_Slice_Product(J, n, b, b.first_column + column_tasks[k].second, t, out);
    }
}

// Preconditioned conjugate gradients from x = 0 on the blocks, as the
// row-wise solver of the run iterates: it ends when the preconditioned
// residual falls below limit times its start, keeps the best iterate and
// stops early near the limit after a third of its steps. 0, or 1 when no
// memory.
int Block_CG(const Trial_System* sys, const float* A, const float* b, const float* M, float limit, float* x)
{
    const int64_t T = sys->T, n = sys->n;
    const std::vector<Row_Block>& blocks = *sys->blocks;
    std::vector<float> r(n), d(n), q(n), z(n), best(n, 0.0f), t(T);
    const int threads =
        Blas_Caller_Threads(Stage_Threads(T * n / std::max<int64_t>(1, static_cast<int64_t>(blocks.size())), 1 << 20));
    std::fill(x, x + n, 0.0f);
    const double delta0 = CG_Start(n, b, M, r.data(), d.data());
    if (!(delta0 > 0.0))
        return 0;
    Kernel_Set_Blas_Threads(1);
    const int64_t K = std::min<int64_t>(std::max<int64_t>(1000, n / 3), 15000);
    double delta = delta0, best_ratio = 1.0;
    for (int64_t i = 0; i < K; ++i) {
        Block_Product(sys, A, d.data(), t.data(), q.data(), threads);
        if (!CG_Step(n, q.data(), M, &delta, x, r.data(), d.data(), z.data()))
            break;   // a direction the system does not see: the best so far
        const double ratio = delta / delta0;
        if (ratio < best_ratio) {
            best_ratio = ratio;
            std::copy(x, x + n, best.begin());
        }
        if (std::sqrt(ratio) < limit)
            return 0;
        if (std::sqrt(best_ratio) < 1.35 * limit && i > K / 3)
            break;
    }
    std::copy(best.begin(), best.end(), x);
    return 0;
}

// The trials of a curve solved together: the same preconditioned conjugate
// gradients as Block_CG for every trial (its own regularisation A_k,
// preconditioner M_k and right-hand side b_k, columns k of n values), with
// the Jacobian products of all trials still iterating formed in one pass
// over J: each slice of J is taken into cache once for the products of all
// those trials. Every product is the call a trial solved alone makes, so
// each trial's iterates are those of Block_CG to the bit, and each trial
// ends by its own test, as it would alone. 0, or 1 when no memory.
int Block_CG_Trials(const Trial_System* sys, int trials, const float* A, int64_t entries, const float* B,
                    const float* M, const unsigned char* skip, float limit, float* X)
{
    const float* J = sys->J;
    const int64_t T = sys->T, n = sys->n;
    const std::vector<Row_Block>& blocks = *sys->blocks;
    const float* w = sys->w;
    const int32_t* rs = sys->rs;
    const int32_t* cols = sys->cols;
    const size_t nk = static_cast<size_t>(n) * trials;
    std::vector<float> R, D, Z, best, Da, Qa, Tm;
    try {
        R.assign(nk, 0.0f);
        D.assign(nk, 0.0f);
        Z.assign(nk, 0.0f);
        best.assign(nk, 0.0f);
        Da.assign(nk, 0.0f);
        Qa.assign(nk, 0.0f);
        Tm.assign(static_cast<size_t>(T) * trials, 0.0f);
    } catch (...) {
        return 1;
    }
    std::fill(X, X + nk, 0.0f);
    std::vector<double> delta(trials, 0.0), delta0(trials, 0.0), best_ratio(trials, 1.0);
    std::vector<int> state(trials, 0);  // 0 iterating, 1 converged (x kept), 2 ended (best kept)
    const int64_t K = std::min<int64_t>(std::max<int64_t>(1000, n / 3), 15000);
    for (int k = 0; k < trials; ++k) {
        if (skip && skip[k]) {
            state[k] = 1;
            continue;
        }
        float* r = R.data() + static_cast<size_t>(k) * n;
        float* d = D.data() + static_cast<size_t>(k) * n;
        const double s = CG_Start(n, B + static_cast<size_t>(k) * n, M + static_cast<size_t>(k) * n, r, d);
        delta0[k] = delta[k] = s;
        if (!(s > 0.0))
            state[k] = 1;
    }
    const int threads = Stage_Threads(T * n / std::max<int64_t>(1, static_cast<int64_t>(blocks.size())), 1 << 20);
    Kernel_Set_Blas_Threads(1);
    Slice_Tasks row_tasks, column_tasks;
    Block_Slices(blocks, &row_tasks, &column_tasks);
    const int64_t rt = static_cast<int64_t>(row_tasks.size()), ct = static_cast<int64_t>(column_tasks.size());
    std::vector<int> active;
    for (int64_t it = 0; it < K; ++it) {
        active.clear();
        for (int k = 0; k < trials; ++k)
            if (state[k] == 0)
                active.push_back(k);
        if (active.empty())
            break;
        const int na = static_cast<int>(active.size());
        // The directions of the trials still iterating, side by side.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int a = 0; a < na; ++a) {
            const int k = active[static_cast<size_t>(a)];
            std::copy(D.data() + static_cast<size_t>(k) * n, D.data() + static_cast<size_t>(k + 1) * n,
                      Da.data() + static_cast<size_t>(a) * n);
            Regularisation_Product(n, A + static_cast<size_t>(k) * entries, rs, cols,
                                   Da.data() + static_cast<size_t>(a) * n, Qa.data() + static_cast<size_t>(a) * n);
        }
        // Tm = D J rows (W), then Qa += J' Tm, by fixed slices.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t t = 0; t < rt; ++t) {
            const Row_Block& b = blocks[static_cast<size_t>(row_tasks[t].first)];
            const int64_t i0 = b.first_row + row_tasks[t].second;
            // The slice stays in cache for the trials' products, each the
            // very call a trial solved alone makes.
            for (int a = 0; a < na; ++a)
                Row_Slice_Product(J, n, b, i0, Da.data() + static_cast<size_t>(a) * n, w,
                                  Tm.data() + static_cast<size_t>(a) * T);
        }
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t t = 0; t < ct; ++t) {
            const Row_Block& b = blocks[static_cast<size_t>(column_tasks[t].first)];
            const int64_t j0 = b.first_column + column_tasks[t].second;
            for (int a = 0; a < na; ++a)
                Column_Slice_Product(J, n, b, j0, Tm.data() + static_cast<size_t>(a) * T,
                                     Qa.data() + static_cast<size_t>(a) * n);
        }
        // One step of every trial still iterating, as Block_CG takes it.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int a = 0; a < na; ++a) {
            const int k = active[static_cast<size_t>(a)];
            const size_t o = static_cast<size_t>(k) * n;
            float* x = X + o;
            float* r = R.data() + o;
            float* d = D.data() + o;
            float* z = Z.data() + o;
            const float* q = Qa.data() + static_cast<size_t>(a) * n;
            if (!CG_Step(n, q, M + o, &delta[k], x, r, d, z)) {
                state[k] = 2;   // a direction the system does not see: the best so far
                continue;
            }
            const double ratio = delta[k] / delta0[k];
            if (ratio < best_ratio[k]) {
                best_ratio[k] = ratio;
                std::copy(x, x + n, best.begin() + static_cast<std::ptrdiff_t>(o));
            }
            if (std::sqrt(ratio) < limit)
                state[k] = 1;
            else if (std::sqrt(best_ratio[k]) < 1.35 * limit && it > K / 3)
                state[k] = 2;
        }
    }
    for (int k = 0; k < trials; ++k)
        if (state[k] != 1)   // ended without reaching the limit: the best iterate
            std::copy(best.begin() + static_cast<std::ptrdiff_t>(k) * n,
                      best.begin() + static_cast<std::ptrdiff_t>(k + 1) * n, X + static_cast<size_t>(k) * n);
    return 0;
}

}  // namespace

bool L_Curve_Trials_Together = true;

void L_Curve_Trial_Factors(double base, float lo, float hi, double* lambda)
{
    const double a = std::log(static_cast<double>(lo)), b = std::log(static_cast<double>(hi));
    for (int k = 0; k < L_Curve_Trials; ++k)
        lambda[k] = base * std::exp(a + (b - a) * k / (L_Curve_Trials - 1));
}

bool L_Curve_Not_Monotone(const double* mu, const double* nu)
{
    // The trial solves end at the solver's convergence limit, so neighbouring
    // trials of a monotone curve can swap by far less than the curve's span
    // (most at the smallest factors, whose systems are the worst
    // conditioned); such a swap moves with the rounding of the products and
    // is no turn of the curve.
    for (int k = 0; k + 1 < L_Curve_Trials; ++k)
        if (mu[k] - mu[k + 1] > L_Curve_Swap_Tolerance || nu[k + 1] - nu[k] > L_Curve_Swap_Tolerance)
            return true;
    return false;
}

double Optimum_Damping_From_Curvature(const double* lambda, const double* mu, const double* nu)
{
    constexpr int K = L_Curve_Trials;
    double s[K - 1], x[K - 1], kappa[K - 2], z[K - 2];
    for (int k = 0; k < K - 1; ++k) {
        s[k] = (nu[k + 1] - nu[k]) / (mu[k + 1] - mu[k]);
        x[k] = 0.5 * (mu[k] + mu[k + 1]);
    }
    for (int k = 0; k < K - 2; ++k) {
        const double g = 0.5 * (s[k] + s[k + 1]);
        kappa[k] = ((s[k + 1] - s[k]) / (x[k + 1] - x[k])) / ((g * g + 1) * std::sqrt(g * g + 1));
    }
    z[0] = 0.5 * (kappa[0] + kappa[1]);
    for (int k = 1; k < K - 3; ++k)
        z[k] = 0.5 * kappa[k] + 0.25 * (kappa[k - 1] + kappa[k + 1]);
    z[K - 3] = 0.5 * (kappa[K - 4] + kappa[K - 3]);
    // Trials 5 .. 19 (0-based 4 .. 18); a later one wins only when strictly
    // larger, and an undefined curvature never wins.
    int best = 4;
    for (int k = 5; k <= 18; ++k)
        if (std::fabs(z[k]) > std::fabs(z[best]))
            best = k;
    return 0.25 * (lambda[best] + 2 * lambda[best + 1] + lambda[best + 2]);
}

double L_Curve_Corner(const double* lambda, const double* phi, const double* rho, double base)
{
    double mu[L_Curve_Trials], nu[L_Curve_Trials];
    Normalise(phi, mu);
    Normalise(rho, nu);
    double best = 2.0, closest = 0.0;
    for (int k = 0; k < L_Curve_Trials; ++k)
        if (mu[k] + nu[k] < best) {
            best = mu[k] + nu[k];
            closest = lambda[k];
        }
    if (L_Curve_Not_Monotone(mu, nu))
        return closest > 0.0 ? closest : base;
    return Optimum_Damping_From_Curvature(lambda, mu, nu);
}

double Data_Misfit_Norm(const float* measured, const double* predicted, int64_t count, int ohminv, int robust)
{
    if (count < 1)
        return 0.0;
    double sum = 0;
    for (int64_t i = 0; i < count; ++i) {
        const double r = Residual(measured[i], predicted[i], ohminv);
        sum += robust ? std::fabs(r) : r * r;
    }
    if (robust)
        return sum / static_cast<double>(count);
    return sum > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

double Model_Roughness_Norm(const Inversion_Model* model, const double* m, int64_t n, int robust, double m_bar,
                            int64_t shifts)
{
    if (n < 1)
        return 0.0;
    shifts = std::clamp<int64_t>(shifts, 0, n - 1);
    const int64_t kept = n - shifts;  // the cells of every series
    double total = 0;
    const int32_t* starts[3] = {model->direction_filter_row_starts_x, model->direction_filter_row_starts_y,
                                model->direction_filter_row_starts_z};
    const int32_t* columns[3] = {model->direction_filter_columns_x, model->direction_filter_columns_y,
                                 model->direction_filter_columns_z};
    const float* values[3] = {model->direction_filter_values_x, model->direction_filter_values_y,
                              model->direction_filter_values_z};
    const int64_t cells = std::min<int64_t>(kept, model->nmodel_blocks);
    const int64_t per_series = model->nparams > 0 ? model->nparams : kept;
    const int64_t series = per_series >= cells ? std::max<int64_t>(1, kept / per_series) : 1;
    for (int64_t s = 0; s < series; ++s) {
        const double* ms = m + s * per_series;
        for (int d = 0; d < 3; ++d) {
            if (!starts[d] || !columns[d] || !values[d] || model->direction_filter_row_capacity < cells + 1)
                continue;
            for (int64_t i = 1; i <= cells; ++i) {
                double y = 0;
                for (int64_t k = starts[d][i - 1] - 1; k < starts[d][i] - 1; ++k) {
                    const int64_t j = columns[d][k];
                    if (j >= 1 && j <= cells)
                        y += values[d][k] * ms[j - 1];
                }
                total += robust ? std::fabs(y) : y * y;
            }
        }
    }
    constexpr double a = 0.001;  // smallness weight
    for (int64_t i = 0; i < n; ++i) {
        const double t = a * (i < kept ? m[i] - m_bar : m[i]);
        total += robust ? std::fabs(t) : t * t;
    }
    total /= static_cast<double>(n);
    if (robust)
        return total;
    return total > 0 ? std::sqrt(total) : 0.0;
}

double Time_Roughness_Norm(const double* m, int series, int64_t n, int blocky)
{
    if (series < 2 || n < 1)
        return 0.0;
    double sum = 0;
    for (int s = 0; s + 1 < series; ++s)
        for (int64_t i = 0; i < n; ++i) {
            const double d = m[s * n + i] - m[(s + 1) * n + i];
            sum += blocky ? std::fabs(d) : d * d;
        }
    sum /= static_cast<double>(series - 1) * static_cast<double>(n);
    if (blocky)
        return sum;
    return sum > 0 ? std::sqrt(sum) : 0.0;
}

int Calculate_L_Curve(const Inversion_Model* model, const L_Curve_Problem* p, double* factor, double* phi_out,
                      double* rho_out)
{
    *factor = p->base;
    Show_Status_Progress("Calculating L curve", 0);
    const int64_t T = p->rows, n = p->n;
    const int32_t* rs = model->filter_row_starts;
    const int32_t* cols = model->filter_columns;
    if (T < 1 || n < 1 || !rs || !cols || !p->filter_values || !p->jacobian)
        return 1;
    const int64_t entries = rs[n] - 1;
    double lambda[L_Curve_Trials], phi[L_Curve_Trials], rho[L_Curve_Trials];
    L_Curve_Trial_Factors(p->base, p->range_lo, p->range_hi, lambda);

    double *u = nullptr, *g = nullptr, *y = nullptr, *yt = nullptr, *m1 = nullptr, *pred = nullptr,
           *diag = nullptr;
    float *A = nullptr, *M = nullptr, *b = nullptr, *dm = nullptr, *ones = nullptr;
    bool failed = Alloc_Array(&u, T + 1) != 0 || Alloc_Array(&g, n + 1) != 0 || Alloc_Array(&y, n + 1) != 0 ||
                  Alloc_Array(&m1, n + 1) != 0 || Alloc_Array(&pred, T + 1) != 0 || Alloc_Array(&diag, n + 1) != 0 ||
                  Alloc_Array(&A, entries + 1) != 0 || Alloc_Array(&M, n + 1) != 0 ||
                  Alloc_Array(&b, n + 1) != 0 || Alloc_Array(&dm, n + 1) != 0 || Alloc_Array(&ones, T + 1) != 0 ||
                  Alloc_Array(&yt, n + 1) != 0;
    int status = 0;
    if (failed) {
        Report_Allocation(p->report, "the L curve",
                          static_cast<size_t>(8 * (2 * T + 5 * n) + 4 * (entries + 3 * n + T)));
        status = 1;
    } else {
        const bool robust = p->robust_data == 1 && p->weights != nullptr;
        const float* w = robust ? p->weights : ones;
        std::fill(ones, ones + T, 1.0f);
        // The mean of the cells; the electrode shifts are taken about 0.
        const int64_t shifts = std::clamp<int64_t>(p->shifts, 0, n - 1);
        const int64_t values = n - shifts;
        double m_bar = 0;
        for (int64_t j = 0; j < values; ++j)
            m_bar += p->log_model[j];
        m_bar /= static_cast<double>(values);
        for (int64_t j = 0; j < n; ++j)
            m1[j] = j < values ? p->log_model[j] - m_bar : p->log_model[j];
        // Gradient of the misfit at the current model.
        for (int64_t i = 0; i < T; ++i)
            u[i] = w[i] * (p->residuals ? p->residuals[i] : Residual(p->measured[i], p->calculated[i], p->ohminv));
        Jacobian_Transpose_Times_Vector(p->jacobian, T, n, u, g);
        // (F + 0.001 I)(m0 - m_bar), the same for every trial.
        Filter_Times_Model(rs, cols, p->filter_values, n, 0.001, m1, 0.0, y);
        // Ft (m0 - m_bar), the time part's share of the right-hand side.
        std::fill(yt, yt + n, 0.0);
        if (p->time_values)
            Filter_Times_Model(rs, cols, p->time_values, n, 0.0, m1, 0.0, yt);
        // The Jacobi preconditioner of a trial is 1 / (diag(J' D J) + diag(A));
        // only the second part changes from trial to trial.
        Weighted_Column_Squares(p->jacobian, T, n, w, diag);
        std::vector<Row_Block> blocks;
        if (shifts > 0 || !Series_Row_Blocks(p->jacobian, T, n, p->series, &blocks)) {
            blocks.clear();
            blocks.push_back({0, T, 0, n});
        }
        // The trials are solved as closely as the run's own steps, all
        // together (their systems differ in the regularisation only).
        const float limit = std::max(model->ncg_convlim, CG_Minimum_Convergence_Limit);
        const int K = L_Curve_Trials;
        const size_t nk = static_cast<size_t>(n) * K;
        std::vector<float> As, Bs, Ms, Xs;
        std::vector<unsigned char> zero(K, 0);
        try {
            As.assign(static_cast<size_t>(entries + 1) * K, 0.0f);
            Bs.assign(nk, 0.0f);
            Ms.assign(nk, 0.0f);
            Xs.assign(nk, 0.0f);
        } catch (...) {
            Report_Allocation(p->report, "the L curve", 4 * (static_cast<size_t>(entries + 1) * K + 4 * nk));
            status = 1;
        }
        for (int k = 0; k < K && status == 0; ++k) {
            // The damping factor of the trial and the weight of the time part.
            const double delta = p->time_step == 1 ? p->damping : lambda[k];
            const double time = p->time_step == 1 ? lambda[k] : p->time_factor;
            const double c = p->time_values ? (p->reduce_time == 1 ? delta * time : time) : 0.0;
            float* Ak = As.data() + static_cast<size_t>(k) * (entries + 1);
            float* bk = Bs.data() + static_cast<size_t>(k) * n;
            float* Mk = Ms.data() + static_cast<size_t>(k) * n;
            for (int64_t i = 1; i <= n; ++i)
                for (int64_t e = rs[i - 1] - 1; e < rs[i] - 1; ++e)
                    Ak[e] = static_cast<float>(delta * p->filter_values[e] + (p->time_values ? c * p->time_values[e] : 0.0) +
                                               (cols[e] == i ? 0.001 : 0.0));
            for (int64_t j = 0; j < n; ++j)
                bk[j] = static_cast<float>(g[j] - delta * y[j] - c * yt[j]);
            // A zero right-hand side (a model that fits and is smooth) has
            // the zero step; the solver's convergence measure would be 0/0.
            bool all_zero = true;
            for (int64_t j = 0; j < n && all_zero; ++j)
                all_zero = bk[j] == 0.0f;
            zero[k] = all_zero ? 1 : 0;
            for (int64_t j = 0; j < n; ++j)
                Mk[j] = static_cast<float>(diag[j]);
            for (int64_t i = 1; i <= n; ++i)
                for (int64_t e = rs[i - 1] - 1; e < rs[i] - 1; ++e)
                    if (cols[e] == i)
                        Mk[i - 1] += Ak[e];
            // A parameter neither the data nor the filter see: plain
            // conjugate gradients, as the solver's own scaling does.
            const float smallest = *std::min_element(Mk, Mk + n);
            for (int64_t j = 0; j < n; ++j)
                Mk[j] = smallest > 1e-8f ? 1.0f / Mk[j] : 1.0f;
        }
        Trial_System trial_system;
        trial_system.J = p->jacobian;
        trial_system.T = T;
        trial_system.n = n;
        trial_system.blocks = &blocks;
        trial_system.w = w;
        trial_system.rs = rs;
        trial_system.cols = cols;
        if (status == 0 && L_Curve_Trials_Together) {
            if (Block_CG_Trials(&trial_system, K, As.data(), entries + 1, Bs.data(), Ms.data(), zero.data(), limit,
                                Xs.data()) != 0) {
                Report_Allocation(p->report, "the L curve", 4 * (6 * nk + static_cast<size_t>(T) * K));
                status = 1;
            }
        } else {
            for (int k = 0; k < K && status == 0; ++k) {
                const size_t o = static_cast<size_t>(k) * n;
                if (zero[k])
                    std::fill(Xs.begin() + static_cast<std::ptrdiff_t>(o), Xs.begin() + static_cast<std::ptrdiff_t>(o + n), 0.0f);
                else if (Block_CG(&trial_system, As.data() + static_cast<size_t>(k) * (entries + 1), Bs.data() + o,
                                  Ms.data() + o, limit, Xs.data() + o) != 0)
                    status = 1;
            }
        }
        for (int k = 0; k < K && status == 0; ++k) {
            Show_Status_Progress("Calculating L curve", static_cast<float>(k) / L_Curve_Trials);
            std::copy(Xs.begin() + static_cast<std::ptrdiff_t>(k) * n, Xs.begin() + static_cast<std::ptrdiff_t>(k + 1) * n,
                      dm);
            Block_Times_Vector(p->jacobian, n, blocks, dm, pred);
            if (p->residuals) {
                double sum = 0;
                for (int64_t i = 0; i < T; ++i) {
                    const double r = p->residuals[i] - pred[i];
                    sum += p->robust_data ? std::fabs(r) : r * r;
                }
                sum /= static_cast<double>(T);
                phi[k] = p->robust_data ? sum : std::sqrt(sum);
            } else {
                for (int64_t i = 0; i < T; ++i)
                    pred[i] = p->calculated[i] * std::exp(pred[i]);
                phi[k] = Data_Misfit_Norm(p->measured, pred, T, p->ohminv, p->robust_data);
            }
            for (int64_t j = 0; j < n; ++j)
                m1[j] = p->log_model[j] + dm[j];
            rho[k] = p->time_step == 1 ? Time_Roughness_Norm(m1, p->series, values / p->series, p->blocky_time)
                                       : Model_Roughness_Norm(model, m1, n, p->robust_model, m_bar, shifts);
        }
        if (status == 0) {
            *factor = L_Curve_Corner(lambda, phi, rho, p->base);
            if (phi_out)
                std::memcpy(phi_out, phi, sizeof phi);
            if (rho_out)
                std::memcpy(rho_out, rho, sizeof rho);
        }
    }
    Free_Array(&u);
    Free_Array(&g);
    Free_Array(&y);
    Free_Array(&yt);
    Free_Array(&m1);
    Free_Array(&pred);
    Free_Array(&diag);
    Free_Array(&A);
    Free_Array(&M);
    Free_Array(&b);
    Free_Array(&dm);
    Free_Array(&ones);
    return status;
}
