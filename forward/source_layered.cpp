// Layered references of surface electrodes (source_layered.h).
#include "forward/source_layered.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "forward/forward_mesh.h"
#include "forward/source_field.h"
#include "forward/source_point.h"
#include "shell/alloc.h"
#include "shell/run_report.h"
#include "shell/thread_count.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// Horizontal reach of a column's cell layer, in multiples of the layer's
// depth: each layer's conductivity is the area-weighted geometric mean of the
// cells around the electrode's node and of those whose centres lie within
// this reach. Over a buried box 4 x 3 spacings wide at 0.5-2 deep, the four
// cells around the node alone (reach 0) left the pole-dipole data of the
// electrodes at the box's edge 10-11 % off at 2 nodes per spacing, a reach of
// twice the depth 8 % (the uniform reference's 7-8 %): a narrow column makes
// the reference's slab of the box laterally infinite, and the secondary field
// of all the ground beside the box is left to the mesh. A laterally uniform
// ground gets its own layers whatever the reach.
constexpr double LAYERED_FOOTPRINT = 2.0;

// ---- The Hankel filter ----------------------------------------------------
// With r = e^x and lambda = e^-y the transform f(r) = int K(lambda)
// J0(lambda r) dlambda becomes a convolution, r f(r) = int K(e^-y) h(x - y)
// dy with h(u) = e^u J0(e^u), whose Fourier transform is the Mellin
// transform of J0: H(w) = 2^-iw Gamma((1 - iw) / 2) / Gamma((1 + iw) / 2).
// A kernel sampled at lambda_i = e^(s_i) / r, s_i = S0 + i D, and
// interpolated by sinc functions then gives r f(r) = sum_i w_i K(lambda_i)
// with w(s) = (D / pi) int_0^(pi / D) Re[H(w) e^(iws)] W(w) dw, W a smooth
// window over the upper half of the band (the kernels' spectra are
// negligible there). Its error is 1e-7 of 1 / sqrt(r^2 + a^2) for the
// kernel e^(-lambda a) over eight decades of r / a.
constexpr double FILTER_STEP = 0.2;
constexpr double FILTER_S0 = -20.0;
constexpr int FILTER_TAPS = 201;
// Logarithmic step of the tables (half the filter's, so that tables and
// filter share one grid of lambda).
constexpr double TABLE_STEP = 0.5 * FILTER_STEP;

std::complex<double> Log_Gamma(std::complex<double> z)
{
    // Stirling's series after a shift of 10.
    std::complex<double> shift = 0.0;
    for (int k = 0; k < 10; ++k)
        shift += std::log(z + static_cast<double>(k));
    const std::complex<double> w = z + 10.0, w2 = w * w;
    const std::complex<double> s = (w - 0.5) * std::log(w) - w + 0.5 * std::log(2.0 * PI) + 1.0 / (12.0 * w) -
                                   1.0 / (360.0 * w * w2) + 1.0 / (1260.0 * w * w2 * w2) -
                                   1.0 / (1680.0 * w * w2 * w2 * w2);
    return s - shift;
}

double filter_weight[FILTER_TAPS];
std::once_flag filter_once;

void Make_Filter()
{
    constexpr int M = 4000;   // Simpson intervals over the band
    const double band = PI / FILTER_STEP, dw = band / M;
    std::vector<std::complex<double>> hw(M + 1);
    for (int i = 0; i <= M; ++i) {
        const double w = i * dw;
        const double t = (w - 0.5 * band) / (0.5 * band);
        const double window = t <= 0.0 ? 1.0 : t >= 1.0 ? 0.0 : 1.0 / (1.0 + std::exp(1.0 / (1.0 - t) - 1.0 / t));
        const double simpson = (i == 0 || i == M) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        hw[i] = std::exp(std::complex<double>(0.0, -w * std::log(2.0)) + Log_Gamma({0.5, -0.5 * w}) -
                         Log_Gamma({0.5, 0.5 * w})) *
                (window * simpson * dw / 3.0);
    }
    for (int k = 0; k < FILTER_TAPS; ++k) {
        const double s = FILTER_S0 + k * FILTER_STEP;
        double sum = 0.0;
        for (int i = 0; i <= M; ++i)
            sum += std::real(hw[i] * std::polar(1.0, i * dw * s));
        filter_weight[k] = FILTER_STEP / PI * sum;
    }
}

// The filter over the kernels of every level (by lambda, nzp each, nzp a
// multiple of eight) into the tables of the nz levels (J distances each):
// each level's sum over the taps in order, eight levels at a time. Each
// lane takes a product, then a sum (the arithmetic of one level at a time,
// without fused multiply-adds), so that every processor's vectors give the
// same sums.
typedef double Lanes __attribute__((vector_size(64)));
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Filter_Levels(const double* __restrict kernels, int nz, int nzp, int J, double r0, double* __restrict to)
{
    constexpr int LANES = 8, DISTANCES = 4;
    // Four distances at a time, each its own sums (independent chains of
    // additions); distance j + q takes the rows q before those of j.
    for (int j0 = 0; j0 < J; j0 += DISTANCES) {
        const int count = std::min(DISTANCES, J - j0);
        for (int l0 = 0; l0 < nzp; l0 += LANES) {
            Lanes a[DISTANCES] = {};
            if (count == DISTANCES) {
                for (int i = 0; i < FILTER_TAPS; ++i) {
                    const double* row = kernels + static_cast<size_t>(2 * i + J - 1 - j0) * nzp + l0;
                    Lanes v0, v1, v2, v3;
                    std::memcpy(&v0, row, sizeof v0);
                    std::memcpy(&v1, row - nzp, sizeof v1);
                    std::memcpy(&v2, row - 2 * nzp, sizeof v2);
                    std::memcpy(&v3, row - 3 * nzp, sizeof v3);
                    const double fw = filter_weight[i];
                    a[0] += fw * v0;
                    a[1] += fw * v1;
                    a[2] += fw * v2;
                    a[3] += fw * v3;
                }
            } else {
                for (int q = 0; q < count; ++q)
                    for (int i = 0; i < FILTER_TAPS; ++i) {
                        const double* row = kernels + static_cast<size_t>(2 * i + J - 1 - j0 - q) * nzp + l0;
                        Lanes v;
                        std::memcpy(&v, row, sizeof v);
                        a[q] += filter_weight[i] * v;
                    }
            }
            for (int q = 0; q < count; ++q) {
                const int j = j0 + q;
                const double r = r0 * std::exp(j * TABLE_STEP);
                double sum[LANES];
                std::memcpy(sum, &a[q], sizeof sum);
                for (int l = 0; l < LANES && l0 + l < nz; ++l)
                    to[static_cast<int64_t>(l0 + l) * J + j] = sum[l] / r;
            }
        }
    }
}

// The remainder kernel at lambda for every depth of z (count), the layered
// ground of n layers: in layer k (top d_k, bottom d_k+1) the potential is
// D_k [e^-lambda(z - d_k) + R_k e^-lambda(2 d_k+1 - d_k - z)], R_k the
// reflection at its bottom from the layers below, D_0 = 1 / (2 pi sigma_0
// (1 - R_0 e^(-2 lambda t_0))), D_k+1 = D_k e^(-lambda t_k) (1 + R_k) /
// (1 + R_k+1 e^(-2 lambda t_k+1)); less e^(-lambda z) / (2 pi sigma_0).
// The kernels' derivatives by the logarithm of each layer's conductivity
// differentiate this recursion forward (Kernel_Derivatives), so that the
// tables of the derivatives are those of the values differentiated, to
// rounding.

// e^x, 0 below the smallest double's exponent without the library's
// underflow path (the same value: e^x rounds to 0 there).
inline double Decay(double x)
{
    return x < -745.5 ? 0.0 : std::exp(x);
}

// The recursion's work arrays for a column of n layers: the reflection
// coefficients R, the amplitudes D of the downgoing terms and the tops of
// the layers.
template <typename T>
struct Kernel_Scratch {
    explicit Kernel_Scratch(int n)
        : R(static_cast<size_t>(n)), D(static_cast<size_t>(n)), top(static_cast<size_t>(n))
    {
    }
    std::vector<T> R, D;
    std::vector<double> top;
};

// The exponentials of the recursion at one lambda, which depend on the
// layers' thicknesses and the depths alone (not on the conductivities):
// twice[k] = e^(-2 lambda t_k), once[k] = e^(-lambda t_k) and, for each
// depth i, e^(-lambda z), the upgoing term's and the downgoing term's.
struct Kernel_Decays {
    std::vector<double> twice, once, at_z, up, down;
};

void Put_Kernel_Decays(const double* thick, int n, double lambda, const double* z, const int* layer_of, int count,
                       Kernel_Decays* d)
{
    d->twice.resize(static_cast<size_t>(n));
    d->once.resize(static_cast<size_t>(n));
    d->at_z.resize(static_cast<size_t>(count));
    d->up.resize(static_cast<size_t>(count));
    d->down.resize(static_cast<size_t>(count));
    for (int k = 0; k < n; ++k) {
        d->twice[static_cast<size_t>(k)] = k < n - 1 || n == 1 ? Decay(-2.0 * lambda * thick[k]) : 0.0;
        d->once[static_cast<size_t>(k)] = k < n - 1 ? Decay(-lambda * thick[k]) : 0.0;
    }
    double top = 0.0, bottom = 0.0;
    for (int i = 0; i < count; ++i) {
        const int k = layer_of[i];
        const double zz = z[i];
        d->at_z[static_cast<size_t>(i)] = Decay(-lambda * zz);
        if (k == 0) {
            d->up[static_cast<size_t>(i)] = n > 1 ? Decay(-lambda * (2.0 * thick[0] - zz)) : 0.0;
            d->down[static_cast<size_t>(i)] = 0.0;
        } else {
            top = 0.0;
            for (int m = 0; m < k; ++m)
                top = top + thick[m];
            bottom = k < n - 1 ? top + thick[k] : 0.0;
            d->up[static_cast<size_t>(i)] = k < n - 1 ? Decay(-lambda * (2.0 * bottom - top - zz)) : 0.0;
            d->down[static_cast<size_t>(i)] = Decay(-lambda * (zz - top));
        }
    }
}

template <typename T>
void Remainder_Kernel_Of(const T* sigma, int n, const Kernel_Decays* d, const int* layer_of, int count, T* out,
                         Kernel_Scratch<T>* work)
{
    T* R = work->R.data();
    T* D = work->D.data();
    R[n - 1] = 0.0;
    for (int k = n - 2; k >= 0; --k) {
        const T rp = R[k + 1] * d->twice[static_cast<size_t>(k + 1 < n - 1 ? k + 1 : k)];
        const T below = k + 1 == n - 1 ? T(0.0) : rp;
        const T y = sigma[k + 1] * (1.0 - below) / (1.0 + below);
        R[k] = (sigma[k] - y) / (sigma[k] + y);
    }
    const T e0 = n > 1 ? R[0] * d->twice[0] : T(0.0);
    D[0] = 1.0 / (2.0 * PI * sigma[0] * (1.0 - e0));
    for (int k = 0; k + 1 < n; ++k) {
        const T next = k + 1 < n - 1 ? R[k + 1] * d->twice[static_cast<size_t>(k + 1)] : T(0.0);
        D[k + 1] = D[k] * d->once[static_cast<size_t>(k)] * (1.0 + R[k]) / (1.0 + next);
    }
    for (int i = 0; i < count; ++i) {
        const int k = layer_of[i];
        if (k == 0) {
            // D_0 - 1 / (2 pi sigma_0) without the cancellation.
            const T first = e0 / (2.0 * PI * sigma[0] * (1.0 - e0)) * d->at_z[static_cast<size_t>(i)];
            const T up = n > 1 ? D[0] * R[0] * d->up[static_cast<size_t>(i)] : T(0.0);
            out[i] = first + up;
        } else {
            const T up = k < n - 1 ? R[k] * d->up[static_cast<size_t>(i)] : T(0.0);
            out[i] = D[k] * (d->down[static_cast<size_t>(i)] + up) - d->at_z[static_cast<size_t>(i)] / (2.0 * PI * sigma[0]);
        }
    }
}

template <typename T>
void Remainder_Kernel(const T* sigma, const double* thick, int n, double lambda, const double* z,
                      const int* layer_of, int count, T* out, Kernel_Scratch<T>* work)
{
    Kernel_Decays d;
    Put_Kernel_Decays(thick, n, lambda, z, layer_of, count, &d);
    Remainder_Kernel_Of(sigma, n, &d, layer_of, count, out, work);
}

int Layer_Of(const double* thick, int n, double z)
{
    double d = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        d += thick[k];
        if (z < d - 1e-9 * (1.0 + d))
            return k;
    }
    return n - 1;
}

// The exponentials of the recursion at every lambda of the tables' grid
// (lambda_m = e^(S0 + m TABLE_STEP) / r_last) for one set of node levels:
// they depend on the levels' depths and the distances alone, so that the
// tables of every column, and of the derivatives, take them from here.
struct Grid_Decays {
    std::vector<double> depth;
    int J = 0;
    double r0 = 0.0;
    std::vector<double> thick;
    std::vector<int> layer_of;
    std::vector<Kernel_Decays> at;
};
std::mutex grid_decays_mutex;
std::shared_ptr<const Grid_Decays> grid_decays_kept;   // those of the last levels asked for

std::shared_ptr<const Grid_Decays> Column_Grid_Decays(const double* depth, int nz, int J, double r0)
{
    {
        const std::lock_guard<std::mutex> lock(grid_decays_mutex);
        const Grid_Decays* k = grid_decays_kept.get();
        if (k != nullptr && k->J == J && k->r0 == r0 && static_cast<int>(k->depth.size()) == nz &&
            std::equal(k->depth.begin(), k->depth.end(), depth))
            return grid_decays_kept;
    }
    auto g = std::make_shared<Grid_Decays>();
    g->depth.assign(depth, depth + nz);
    g->J = J;
    g->r0 = r0;
    const int layers = nz - 1;
    g->thick.resize(static_cast<size_t>(layers));
    for (int k = 0; k < layers; ++k)
        g->thick[k] = depth[k + 1] - depth[k];
    g->layer_of.resize(static_cast<size_t>(nz));
    for (int l = 0; l < nz; ++l)
        g->layer_of[l] = Layer_Of(g->thick.data(), layers, depth[l]);
    const int Mk = 2 * (FILTER_TAPS - 1) + J;
    const double r_last = r0 * std::exp((J - 1) * TABLE_STEP);
    g->at.resize(static_cast<size_t>(Mk));
    for (int mk = 0; mk < Mk; ++mk) {
        const double lambda = std::exp(FILTER_S0 + mk * TABLE_STEP) / r_last;
        Put_Kernel_Decays(g->thick.data(), layers, lambda, depth, g->layer_of.data(), nz, &g->at[static_cast<size_t>(mk)]);
    }
    const std::lock_guard<std::mutex> lock(grid_decays_mutex);
    grid_decays_kept = g;
    return g;
}

// Node (0-based) of level l (0-based) of node column h (0-based; the
// columns in the order of the numbering's level-1 nodes).
inline int64_t Column_Node(const Source_Field* f, int64_t h, int l)
{
    return f->fem == 0 ? h + static_cast<int64_t>(f->lx) * f->ly * l : h * f->levels + l;
}

// The cells of cell layer k (1-based) of the column of the surface node
// `node` (0-based) and their horizontal areas: the cells around the node and
// those whose centres lie within LAYERED_FOOTPRINT times the layer's depth
// (depth: of each node level). The count; cells holds (lx - 1) (ly - 1).
int Column_Footprint(const Source_Field* f, int fem, int64_t node, const double* depth, int k, int64_t* cells,
                     double* areas)
{
    const int nx = f->lx, ny = f->ly, nz = f->levels;
    int ix, iy, iz;
    Mesh_Node_Lines_In(fem, nx, ny, nz, node + 1, &ix, &iy, &iz);
    const double x0 = f->px[node], y0 = f->py[node];
    // The node lines' positions, taken once.
    std::vector<double> xs(static_cast<size_t>(nx) + 1), ys(static_cast<size_t>(ny) + 1);
    for (int i = 1; i <= nx; ++i)
        xs[static_cast<size_t>(i)] = f->px[Mesh_Node_Number_In(fem, nx, ny, nz, i, 1, 1) - 1];
    for (int j = 1; j <= ny; ++j)
        ys[static_cast<size_t>(j)] = f->py[Mesh_Node_Number_In(fem, nx, ny, nz, 1, j, 1) - 1];
    auto line_x = [&](int i) { return xs[static_cast<size_t>(i)]; };
    auto line_y = [&](int j) { return ys[static_cast<size_t>(j)]; };
    const double zc = 0.5 * (depth[k - 1] + depth[k]);
    const double reach = LAYERED_FOOTPRINT * zc;
    // The cells whose centres lie farther than the reach along x are passed
    // over without a look: the node lines rise along x, so those within it
    // are one run of cells (found by halving), and the node's own two.
    auto centre_x = [&](int i) { return 0.5 * (line_x(i) + line_x(i + 1)); };
    int i_first = 1, i_last = nx - 1;
    bool rising = nx > 2;
    for (int i = 1; i < nx && rising; ++i)
        rising = centre_x(i) < (i + 1 < nx ? centre_x(i + 1) : HUGE_VAL);
    if (rising) {
        int a = 1, b = nx;   // first cell with centre_x >= x0 - reach in [a, b)
        while (a < b) {
            const int c = a + (b - a) / 2;
            if (centre_x(c) - x0 < -reach)
                a = c + 1;
            else
                b = c;
        }
        i_first = a;
        a = i_first;
        b = nx;   // first cell with centre_x > x0 + reach
        while (a < b) {
            const int c = a + (b - a) / 2;
            if (centre_x(c) - x0 <= reach)
                a = c + 1;
            else
                b = c;
        }
        i_last = a - 1;
        // A margin of one cell each way: the run's ends are decided by the
        // tests below, as for every other cell.
        i_first = std::max(1, std::min(i_first - 1, ix - 1));
        i_last = std::min(nx - 1, std::max(i_last + 1, ix));
    }
    int count = 0;
    for (int j = 1; j < ny; ++j) {
        const double yc = 0.5 * (line_y(j) + line_y(j + 1));
        if (!(j == iy - 1 || j == iy) && std::fabs(yc - y0) > reach)
            continue;
        for (int i = i_first; i <= i_last; ++i) {
            const double xc = 0.5 * (line_x(i) + line_x(i + 1));
            const bool own = (i == ix - 1 || i == ix) && (j == iy - 1 || j == iy);
            // (hypot is never below either distance, and the square of the
            // distance decides it but within a millionth of the reach: the
            // first tests only spare it.)
            if (!own) {
                const double dx = xc - x0, dy = yc - y0, d2 = dx * dx + dy * dy;
                if (std::fabs(dx) > reach || d2 > reach * reach * (1.0 + 1e-6))
                    continue;
                if (d2 >= reach * reach * (1.0 - 1e-6) && std::hypot(dx, dy) > reach)
                    continue;
            }
            cells[count] = (i - 1) + static_cast<int64_t>(nx - 1) * ((j - 1) + static_cast<int64_t>(ny - 1) * (k - 1));
            areas[count] = (line_x(i + 1) - line_x(i)) * (line_y(j + 1) - line_y(j));
            ++count;
        }
    }
    return count;
}

// Column_Footprint about the point (x0, y0): its own cells those whose
// horizontal extent holds it (one to four).
int Point_Footprint(const Source_Field* f, int fem, double x0, double y0, const double* depth, int k,
                    int64_t* cells, double* areas)
{
    const int nx = f->lx, ny = f->ly, nz = f->levels;
    auto line_x = [&](int i) { return f->px[Mesh_Node_Number_In(fem, nx, ny, nz, i, 1, 1) - 1]; };
    auto line_y = [&](int j) { return f->py[Mesh_Node_Number_In(fem, nx, ny, nz, 1, j, 1) - 1]; };
    auto holds = [](double a, double b, double v) {
        const double t = 1e-9 * (1.0 + std::fabs(a) + std::fabs(b));
        return v >= std::fmin(a, b) - t && v <= std::fmax(a, b) + t;
    };
    const double zc = 0.5 * (depth[k - 1] + depth[k]);
    const double reach = LAYERED_FOOTPRINT * zc;
    int count = 0;
    for (int j = 1; j < ny; ++j) {
        const double yc = 0.5 * (line_y(j) + line_y(j + 1));
        const bool own_y = holds(line_y(j), line_y(j + 1), y0);
        if (!own_y && std::fabs(yc - y0) > reach)
            continue;
        for (int i = 1; i < nx; ++i) {
            const double xc = 0.5 * (line_x(i) + line_x(i + 1));
            const bool own = own_y && holds(line_x(i), line_x(i + 1), x0);
            if (!own && (std::fabs(xc - x0) > reach || std::hypot(xc - x0, yc - y0) > reach))
                continue;
            cells[count] = (i - 1) + static_cast<int64_t>(nx - 1) * ((j - 1) + static_cast<int64_t>(ny - 1) * (k - 1));
            areas[count] = (line_x(i + 1) - line_x(i)) * (line_y(j + 1) - line_y(j));
            ++count;
        }
    }
    return count;
}

// The area-weighted geometric mean of count cells of sigma into *value;
// false when a cell is not positive or there is none. Cells of one
// conductivity give it exactly: the mean of their logarithms would move it
// by a rounding, and columns over the same layers would differ.
// logs, when given, holds the logarithm of every cell's conductivity (the
// value std::log gives it).
bool Footprint_Mean(const float* sigma, const int64_t* cells, const double* areas, int count, double* value,
                    const double* logs = nullptr)
{
    double sum = 0.0, weight = 0.0;
    bool equal = count > 0;
    for (int i = 0; i < count; ++i) {
        const double v = sigma[cells[i]];
        if (!(v > 0.0) || !std::isfinite(v))
            return false;
        equal = equal && sigma[cells[i]] == sigma[cells[0]];
        sum += areas[i] * (logs ? logs[cells[i]] : std::log(v));
        weight += areas[i];
    }
    if (!(weight > 0.0))
        return false;
    *value = equal ? static_cast<double>(sigma[cells[0]]) : std::exp(sum / weight);
    return true;
}

}  // namespace

double Layered_Remainder(const double* sigma, const double* thick, int n, double r, double z)
{
    std::call_once(filter_once, Make_Filter);
    Kernel_Scratch<double> work(n);
    const int layer = Layer_Of(thick, n, z);
    double sum = 0.0;
    for (int k = 0; k < FILTER_TAPS; ++k) {
        double v = 0.0;
        Remainder_Kernel(sigma, thick, n, std::exp(FILTER_S0 + k * FILTER_STEP) / r, &z, &layer, 1, &v, &work);
        sum += filter_weight[k] * v;
    }
    return sum / r;
}

std::complex<double> Layered_Remainder_cmplx(const std::complex<double>* sigma, const double* thick, int n, double r,
                                             double z)
{
    std::call_once(filter_once, Make_Filter);
    Kernel_Scratch<std::complex<double>> work(n);
    const int layer = Layer_Of(thick, n, z);
    std::complex<double> sum = 0.0;
    for (int k = 0; k < FILTER_TAPS; ++k) {
        std::complex<double> v = 0.0;
        Remainder_Kernel(sigma, thick, n, std::exp(FILTER_S0 + k * FILTER_STEP) / r, &z, &layer, 1, &v, &work);
        sum += filter_weight[k] * v;
    }
    return sum / r;
}

void Release_Layered_Columns(Source_Field* f)
{
    f->tables_deferred = 0;
    Free_Array(&f->columns);
    Free_Array(&f->column_sigma);
    Free_Array(&f->column_table);
    Free_Array(&f->level_depth);
    f->column_count = 0;
    f->column_table_count = 0;
}

int Build_Layered_Columns(Source_Field* f, const Forward_Mesh* m, int fem, const float* sigma, Run_Report* report,
                          int defer_tables)
{
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    // With line sources of long electrodes no column applies: a rod keeps
    // the reference of a uniform ground or contact, and a datum of a rod and
    // a surface electrode is the mean of both ways of the pair, whose errors
    // then no longer cancel against those of its surface pairs (over 20 on
    // 200 ohm m the rod data were 16 % off with the columns, 0.5 % without).
    if (sigma == nullptr || m->water_levels > 0 || f->tank[1] > 0 || m->electrode_count < 1 || nz < 3 ||
        m->rod_sources != 0)
        return 0;
    // Flat levels only: every node of a level at one depth below its top.
    std::vector<double> depth(static_cast<size_t>(nz), -1.0);
    for (int64_t p = 0; p < f->n; ++p) {
        const int l = Source_Node_Level(f, p) - 1;
        const double z = f->pz[p] - f->top[p];
        if (depth[l] < 0.0)
            depth[l] = z;
        else if (std::fabs(z - depth[l]) > 1e-6 * (1.0 + std::fabs(z)))
            return 0;
    }
    f->columns_vertical = 1;
    const int64_t node_columns = static_cast<int64_t>(nx) * ny;
    for (int64_t h = 0; h < node_columns && f->columns_vertical; ++h)
        for (int l = 1; l < nz && f->columns_vertical; ++l) {
            const int64_t p = Column_Node(f, h, l), p1 = Column_Node(f, h, 0);
            f->columns_vertical = f->px[p] == f->px[p1] && f->py[p] == f->py[p1];
        }
    const int layers = nz - 1;
    std::vector<double> thick(static_cast<size_t>(layers));
    for (int k = 0; k < layers; ++k)
        thick[k] = depth[k + 1] - depth[k];
    // The columns: surface point electrodes, each electrode's column on a
    // thread of its own (the logarithms of the cells taken once). Their
    // work goes with the electrodes, not with the nodes (on the 30 x 30
    // mesh 900 columns of 15 footprints each): a thread per 16 of them.
    const int64_t cell_count = static_cast<int64_t>(nx - 1) * (ny - 1) * layers;
    std::vector<double> logs(static_cast<size_t>(cell_count));
    for (int64_t c = 0; c < cell_count; ++c)
        logs[static_cast<size_t>(c)] = sigma[c] > 0.0f ? std::log(static_cast<double>(sigma[c])) : 0.0;
    std::vector<int64_t> surface;
    for (int e = 0; e < m->electrode_count; ++e) {
        const int64_t node = m->electrode_node[e] - 1;
        if (node < 0 || node >= f->n || Source_Node_Level(f, node) != 1)
            continue;
        if (std::find(surface.begin(), surface.end(), node) == surface.end())
            surface.push_back(node);
    }
    const int S = static_cast<int>(surface.size());
    std::vector<double> surface_values(static_cast<size_t>(S) * layers);
    std::vector<char> surface_usable(static_cast<size_t>(S), 0);
#pragma omp parallel num_threads(Stage_Threads(S, 16))
    {
        std::vector<int64_t> own_cells(static_cast<size_t>(nx - 1) * (ny - 1));
        std::vector<double> own_areas(own_cells.size());
#pragma omp for schedule(dynamic, 8)
        for (int i = 0; i < S; ++i) {
            bool usable = true;
            for (int k = 1; k <= layers && usable; ++k) {
                const int count =
                    Column_Footprint(f, fem, surface[static_cast<size_t>(i)], depth.data(), k, own_cells.data(),
                                     own_areas.data());
                usable = Footprint_Mean(sigma, own_cells.data(), own_areas.data(), count,
                                        &surface_values[static_cast<size_t>(i) * layers + (k - 1)], logs.data());
            }
            surface_usable[static_cast<size_t>(i)] = usable ? 1 : 0;
        }
    }
    std::vector<int64_t> cells(static_cast<size_t>(nx - 1) * (ny - 1));
    std::vector<double> areas(cells.size());
    std::vector<int64_t> nodes;
    std::vector<double> values;
    for (int i = 0; i < S; ++i) {
        if (!surface_usable[static_cast<size_t>(i)])
            continue;
        nodes.push_back(surface[static_cast<size_t>(i)]);
        values.insert(values.end(), surface_values.begin() + static_cast<int64_t>(i) * layers,
                      surface_values.begin() + static_cast<int64_t>(i + 1) * layers);
    }
    // The surface electrodes off the node lines: columns at their points
    // (node -1).
    std::vector<const Point_Source*> point_of(nodes.size(), nullptr);
    for (int i = 0; i < f->point_count; ++i) {
        const Point_Source* ps = &f->points[i];
        bool surface = ps->count >= 2;
        for (int q = 0; q < ps->count && surface; ++q)
            surface = Source_Node_Level(f, ps->nodes[q] - 1) == 1;
        if (!surface)
            continue;
        std::vector<double> column(static_cast<size_t>(layers));
        bool usable = true;
        for (int k = 1; k <= layers && usable; ++k) {
            const int count = Point_Footprint(f, fem, ps->at.x, ps->at.y, depth.data(), k, cells.data(), areas.data());
            usable = Footprint_Mean(sigma, cells.data(), areas.data(), count, &column[static_cast<size_t>(k - 1)],
                                    logs.data());
        }
        if (!usable)
            continue;
        nodes.push_back(-1);
        point_of.push_back(ps);
        values.insert(values.end(), column.begin(), column.end());
    }
    if (nodes.empty())
        return 0;
    if (Build_Layer_Split(f, m, fem, report) != 0)
        return 1;
    const int count = static_cast<int>(nodes.size());
    if (Alloc_Array(&f->columns, count) != 0 || Alloc_Array(&f->column_sigma, static_cast<int64_t>(values.size())) != 0 ||
        Alloc_Array(&f->level_depth, nz) != 0) {
        Report_Allocation(report, "the layered references", 8 * values.size());
        Release_Layered_Columns(f);
        return 1;
    }
    std::memcpy(f->column_sigma, values.data(), sizeof(double) * values.size());
    std::memcpy(f->level_depth, depth.data(), sizeof(double) * depth.size());
    // Distinct non-uniform columns get a table each.
    std::vector<int> table_of(static_cast<size_t>(count), -1);
    std::vector<int> tables;   // column of each table
    for (int c = 0; c < count; ++c) {
        const double* s = f->column_sigma + static_cast<int64_t>(c) * layers;
        bool uniform = true;
        for (int k = 1; k < layers && uniform; ++k)
            uniform = std::fabs(s[k] - s[0]) <= 1e-12 * s[0];
        if (uniform)
            continue;
        for (size_t t = 0; t < tables.size() && table_of[c] < 0; ++t)
            if (std::memcmp(s, f->column_sigma + static_cast<int64_t>(tables[t]) * layers, sizeof(double) * layers) == 0)
                table_of[c] = static_cast<int>(t);
        if (table_of[c] < 0) {
            table_of[c] = static_cast<int>(tables.size());
            tables.push_back(c);
        }
    }
    for (int c = 0; c < count; ++c) {
        f->columns[c].node = nodes[c];
        f->columns[c].table = table_of[c];
        f->columns[c].sigma = f->column_sigma + static_cast<int64_t>(c) * layers;
        f->columns[c].point = point_of[static_cast<size_t>(c)];
    }
    f->column_count = count;
    // Distances from a thousandth of the smallest interval to the mesh's
    // diagonal.
    double xa = f->px[0], xb = f->px[0], ya = f->py[0], yb = f->py[0];
    for (int64_t p = 0; p < f->n; ++p) {
        xa = std::fmin(xa, f->px[p]);
        xb = std::fmax(xb, f->px[p]);
        ya = std::fmin(ya, f->py[p]);
        yb = std::fmax(yb, f->py[p]);
    }
    // The smallest interval is that of the positions the solve sees: the
    // node lines of a rectangular mesh are not those of a trapezoidal one,
    // whose xnode stays unset.
    // (The distance of a pair is formed only where its square is within a
    // millionth of the smallest so far: the others cannot be smaller.)
    double small = thick[0];
    for (int64_t p = 0; p < f->n; ++p)
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
            const int64_t q = f->col[e];
            const double dx = f->px[q] - f->px[p], dy = f->py[q] - f->py[p];
            if (dx * dx + dy * dy > small * small * (1.0 + 1e-6))
                continue;
            const double d = std::hypot(dx, dy);
            if (d > 0.0)
                small = std::fmin(small, d);
        }
    const double r0 = 1e-3 * small;
    const double reach = 1.5 * std::hypot(xb - xa, yb - ya);
    const int J = static_cast<int>(std::ceil(std::log(reach / r0) / TABLE_STEP)) + 4;
    // The distances are kept also without a table: the derivatives of a
    // uniform column's potential (Layered_Source_Tables) take them.
    f->column_table_count = J;
    f->column_r0 = r0;
    f->column_step = TABLE_STEP;
    if (tables.empty())
        return 0;
    if (defer_tables) {
        f->tables_deferred = 1;
        return 0;
    }
    if (Alloc_Array(&f->column_table, static_cast<int64_t>(tables.size()) * nz * J) != 0) {
        Report_Allocation(report, "the layered references", 8 * tables.size() * static_cast<size_t>(nz) * J);
        Release_Layered_Columns(f);
        return 1;
    }
    const int T = static_cast<int>(tables.size());
#pragma omp parallel for schedule(dynamic) num_threads(f->threads > 0 ? f->threads : 1)
    for (int t = 0; t < T; ++t)
        Layered_Column_Table(f, &f->columns[tables[t]], f->column_table + static_cast<int64_t>(t) * nz * J);
    return 0;
}

int Layered_Column_Table(const Source_Field* f, const Layered_Column* c, double* out)
{
    const int nz = f->levels, layers = nz - 1, J = f->column_table_count;
    if (J < 4 || f->level_depth == nullptr)
        return 1;
    std::call_once(filter_once, Make_Filter);
    // The kernels on the shared grid lambda_m = e^(S0 + m TABLE_STEP) / r_last,
    // r_j = r0 e^(j TABLE_STEP): tap i of distance j takes m = 2 i + (J - 1 - j).
    const int Mk = 2 * (FILTER_TAPS - 1) + J;
    const double r0 = f->column_r0;
    const std::shared_ptr<const Grid_Decays> decays = Column_Grid_Decays(f->level_depth, nz, J, r0);
    const int nzp = (nz + 7) / 8 * 8;
    std::vector<double> kernel(static_cast<size_t>(Mk) * nzp, 0.0);
    Kernel_Scratch<double> work(layers);
    for (int mk = 0; mk < Mk; ++mk)
        Remainder_Kernel_Of(c->sigma, layers, &decays->at[static_cast<size_t>(mk)], decays->layer_of.data(), nz,
                            kernel.data() + static_cast<size_t>(mk) * nzp, &work);
    Filter_Levels(kernel.data(), nz, nzp, J, r0, out);
    return 0;
}

const Layered_Column* Find_Layered_Column(const Source_Field* f, int32_t node)
{
    for (int i = 0; i < f->column_count; ++i)
        if (f->columns[i].node == node - 1 && f->columns[i].point == nullptr)
            return &f->columns[i];
    return nullptr;
}

namespace {

// The place of horizontal distance squared r2 in the tables: the first of
// the four distances of the cubic in the logarithm of the distance and the
// four weights.
void Table_Distance(const Source_Field* f, double r2, int* first, double w[4])
{
    const int J = f->column_table_count;
    const double r0 = f->column_r0;
    const double x = r2 > r0 * r0 ? 0.5 * std::log(r2 / (r0 * r0)) / f->column_step : 0.0;
    int j = static_cast<int>(x) - 1;
    j = j < 0 ? 0 : j > J - 4 ? J - 4 : j;
    const double t = x - j;
    *first = j;
    w[0] = -(t - 1) * (t - 2) * (t - 3) / 6.0;
    w[1] = t * (t - 2) * (t - 3) / 2.0;
    w[2] = -t * (t - 1) * (t - 3) / 2.0;
    w[3] = t * (t - 1) * (t - 2) / 6.0;
}

// The half-space potential of the first layer at unit conductivity of a
// unit current at horizontal distance squared r2 and depth z (0 at the node).
inline double Half_Space_Value(double r2, double z)
{
    const double R2 = r2 + z * z;
    return R2 > 1e-18 ? 1.0 / (2.0 * PI * std::sqrt(R2)) : 0.0;
}

// The table of column c (its levels' rows of column_table_count values).
inline const double* Column_Table_Of(const Source_Field* f, const Layered_Column* c)
{
    return c->values ? c->values
                     : f->column_table + static_cast<int64_t>(c->table) * f->levels * f->column_table_count;
}

// Horizontal distance squared and depth below the column's top of node p.
inline void Column_Offset(const Source_Field* f, const Layered_Column* c, int64_t p, double* r2, double* z)
{
    const int64_t s = c->node;
    const double dx = f->px[p] - f->px[s], dy = f->py[p] - f->py[s];
    *r2 = dx * dx + dy * dy;
    *z = f->pz[p] - f->top[s];
}

// The position of node p in the tables of column c: the half-space
// potential of its first layer at unit conductivity (0 at the node), the
// first of the four distances of the cubic and the four weights.
double Table_Place(const Source_Field* f, const Layered_Column* c, int64_t p, int* first, double w[4])
{
    double r2, z;
    Column_Offset(f, c, p, &r2, &z);
    Table_Distance(f, r2, first, w);
    return Half_Space_Value(r2, z);
}

}  // namespace

double Layered_Column_Value(const Source_Field* f, const Layered_Column* c, int64_t p)
{
    int j;
    double w[4];
    const double g = Table_Place(f, c, p, &j, w) / c->sigma[0];
    if (c->table < 0)
        return g;
    const int J = f->column_table_count;
    const double* v = Column_Table_Of(f, c) + static_cast<int64_t>(Source_Node_Level(f, p) - 1) * J + j;
    return g + v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3];
}

namespace {

// The work arrays of Kernel_Derivatives: per layer the reflection R and
// amplitude D and their derivatives by the logarithm of every layer's
// conductivity (np lanes each).
struct Derivative_Scratch {
    Derivative_Scratch(int n, int np)
        : R(static_cast<size_t>(n)), D(static_cast<size_t>(n)), dR(static_cast<size_t>(n) * np),
          dD(static_cast<size_t>(n) * np), dsigma(static_cast<size_t>(n) * np, 0.0), dc(static_cast<size_t>(np)),
          dp(static_cast<size_t>(np)), de0(static_cast<size_t>(np))
    {
    }
    std::vector<double> R, D, dR, dD, dsigma, dc, dp, de0;
};

// The derivatives of the remainder kernel (Remainder_Kernel_Of) at one
// lambda by ln sigma_j of every layer j at once, into out (count x np, the
// np lanes of level i at i np; lane j the derivative by ln sigma_j, lanes
// from n on 0). The recursion's values are formed once; each lane takes the
// operations of a value with its derivative (forward differentiation) in
// the direction of its own layer, d sigma_i / d ln sigma_j = sigma_j when
// i = j, so that lane j is the derivative of the recursion as written, to
// the bit of a one-direction pass (no fused multiply-adds: the same on
// every processor).
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Kernel_Derivatives(const double* sigma, int n, int np, const Kernel_Decays* d, const int* layer_of, int count,
                        double* __restrict out, Derivative_Scratch* w)
{
    double* __restrict R = w->R.data();
    double* __restrict D = w->D.data();
    double* __restrict dR = w->dR.data();
    double* __restrict dD = w->dD.data();
    double* __restrict ds = w->dsigma.data();
    double* __restrict dc = w->dc.data();
    double* __restrict dp = w->dp.data();
    double* __restrict de0 = w->de0.data();
    for (int i = 0; i < n; ++i)
        ds[static_cast<size_t>(i) * np + i] = sigma[i];
    // The reflections, from the bottom up: below = R_k+1 e^(-2 lambda t_k+1)
    // (0 under the last layer), y = sigma_k+1 (1 - below) / (1 + below),
    // R_k = (sigma_k - y) / (sigma_k + y).
    R[n - 1] = 0.0;
    for (int j = 0; j < np; ++j)
        dR[static_cast<size_t>(n - 1) * np + j] = 0.0;
    for (int k = n - 2; k >= 0; --k) {
        const bool last = k + 1 == n - 1;
        const double tw = d->twice[static_cast<size_t>(k + 1 < n - 1 ? k + 1 : k)];
        const double b = last ? 0.0 : R[k + 1] * tw;
        const double* dRn = dR + static_cast<size_t>(k + 1) * np;
        const double* ds1 = ds + static_cast<size_t>(k + 1) * np;
        const double* ds0 = ds + static_cast<size_t>(k) * np;
        double* dRk = dR + static_cast<size_t>(k) * np;
        const double s1 = sigma[k + 1], s0 = sigma[k];
        const double om = 1.0 - b, op = 1.0 + b;
        const double t = s1 * om, y = t / op;
        const double num = s0 - y, den = s0 + y;
        R[k] = num / den;
#pragma omp simd
        for (int j = 0; j < np; ++j) {
            const double dbj = last ? 0.0 : dRn[j] * tw;
            const double dt = ds1[j] * om + s1 * -dbj;
            const double dy = (dt * op - t * dbj) / (op * op);
            const double dnum = ds0[j] - dy, dden = ds0[j] + dy;
            dRk[j] = (dnum * den - num * dden) / (den * den);
        }
    }
    // D_0 = 1 / (2 pi sigma_0 (1 - e0)), e0 = R_0 e^(-2 lambda t_0).
    const double tw0 = d->twice[0];
    const double e0 = n > 1 ? R[0] * tw0 : 0.0;
    const double q = 2.0 * PI * sigma[0];
    const double ome = 1.0 - e0;
    const double p = q * ome;
    D[0] = 1.0 / p;
#pragma omp simd
    for (int j = 0; j < np; ++j) {
        de0[j] = n > 1 ? dR[j] * tw0 : 0.0;
        const double dq = 2.0 * PI * ds[j];
        dp[j] = dq * ome + q * -de0[j];
        dD[j] = (0.0 * p - 1.0 * dp[j]) / (p * p);
    }
    // D_k+1 = D_k e^(-lambda t_k) (1 + R_k) / (1 + R_k+1 e^(-2 lambda t_k+1)).
    for (int k = 0; k + 1 < n; ++k) {
        const bool inner = k + 1 < n - 1;
        const double tw = inner ? d->twice[static_cast<size_t>(k + 1)] : 0.0;
        const double nx = inner ? R[k + 1] * tw : 0.0;
        const double o = d->once[static_cast<size_t>(k)];
        const double a = D[k] * o, bb = 1.0 + R[k], cc = a * bb, e = 1.0 + nx;
        D[k + 1] = cc / e;
        const double* dDk = dD + static_cast<size_t>(k) * np;
        const double* dRk = dR + static_cast<size_t>(k) * np;
        const double* dRn = dR + static_cast<size_t>(k + 1) * np;
        double* dDn = dD + static_cast<size_t>(k + 1) * np;
#pragma omp simd
        for (int j = 0; j < np; ++j) {
            const double daj = dDk[j] * o;
            const double dcj = daj * bb + a * dRk[j];
            const double dej = inner ? dRn[j] * tw : 0.0;
            dDn[j] = (dcj * e - cc * dej) / (e * e);
        }
    }
    // The kernel at each depth less e^(-lambda z) / (2 pi sigma_0).
    const double* ds0 = ds;
#pragma omp simd
    for (int j = 0; j < np; ++j)
        dc[j] = 2.0 * PI * ds0[j];   // d (2 pi sigma_0)
    for (int i = 0; i < count; ++i) {
        const int k = layer_of[i];
        const double az = d->at_z[static_cast<size_t>(i)];
        double* __restrict o = out + static_cast<size_t>(i) * np;
        if (k == 0) {
            // first = e0 / (2 pi sigma_0 (1 - e0)) e^(-lambda z), up = D_0 R_0 e^(...).
            const double u = d->up[static_cast<size_t>(i)];
            const bool has_up = n > 1;
#pragma omp simd
            for (int j = 0; j < np; ++j) {
                const double dfr = (de0[j] * p - e0 * dp[j]) / (p * p);
                const double dfirst = dfr * az;
                const double dm = dD[j] * R[0] + D[0] * dR[j];
                const double dup = has_up ? dm * u : 0.0;
                o[j] = dfirst + dup;
            }
        } else {
            const bool has_up = k < n - 1;
            const double u = d->up[static_cast<size_t>(i)];
            const double up = has_up ? R[k] * u : 0.0;
            const double sdown = d->down[static_cast<size_t>(i)] + up;
            const double Dk = D[k];
            const double* dDk = dD + static_cast<size_t>(k) * np;
            const double* dRk = dR + static_cast<size_t>(k) * np;
#pragma omp simd
            for (int j = 0; j < np; ++j) {
                const double dup = has_up ? dRk[j] * u : 0.0;
                const double dt = dDk[j] * sdown + Dk * dup;
                const double dh = (0.0 * q - az * dc[j]) / (q * q);
                o[j] = dt - dh;
            }
        }
    }
    for (int i = 0; i < n; ++i)
        ds[static_cast<size_t>(i) * np + i] = 0.0;
}

}  // namespace

int Layered_Column_Derivative_Table(const Source_Field* f, const Layered_Column* c, double* out)
{
    const int nz = f->levels, layers = nz - 1, J = f->column_table_count;
    if (J < 4 || f->level_depth == nullptr)
        return 1;
    std::call_once(filter_once, Make_Filter);
    const double r0 = f->column_r0;
    const int Mk = 2 * (FILTER_TAPS - 1) + J;
    // The kernels' derivatives by every layer in one pass per lambda, the
    // exponentials of each lambda those of the levels' grid.
    const std::shared_ptr<const Grid_Decays> decays = Column_Grid_Decays(f->level_depth, nz, J, r0);
    const int nzp = (nz + 7) / 8 * 8;
    const int np = (layers + 3) / 4 * 4;
    std::vector<double> all(static_cast<size_t>(layers) * Mk * nzp, 0.0);
    std::vector<double> kernel(static_cast<size_t>(nz) * np);
    Derivative_Scratch work(layers, np);
    for (int mk = 0; mk < Mk; ++mk) {
        Kernel_Derivatives(c->sigma, layers, np, &decays->at[static_cast<size_t>(mk)], decays->layer_of.data(), nz,
                           kernel.data(), &work);
        for (int l = 0; l < nz; ++l)
            for (int k = 0; k < layers; ++k)
                all[(static_cast<size_t>(k) * Mk + mk) * nzp + l] = kernel[static_cast<size_t>(l) * np + k];
    }
    for (int k = 0; k < layers; ++k)
        Filter_Levels(all.data() + static_cast<size_t>(k) * Mk * nzp, nz, nzp, J, r0,
                      out + static_cast<int64_t>(k) * nz * J);
    return 0;
}

double Layered_Column_Place(const Source_Field* f, const Layered_Column* c, int64_t p, int* first, double w[4])
{
    return Table_Place(f, c, p, first, w);
}

namespace {

// The values of Layered_Column_Values at node columns h0 to h1 - 1 (at
// most COLUMN_CHUNK), level by level (the nodes of a level of consecutive
// columns lie together in the finite-difference numbering, those of a column
// in the finite-element one). (The file is built without errno for the
// mathematical functions, so that the square roots, of sums of squares,
// take whole vectors; no fused multiply-adds, so that every processor's
// vectors give the values of Layered_Column_Value.)
constexpr int COLUMN_CHUNK = 64;
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"), optimize("fp-contract=off")))
void Column_Values(const Source_Field* f, const Layered_Column* c, double weight, double* g, int64_t h0, int64_t h1)
{
    const int nz = f->levels, J = f->column_table_count;
    const double top = f->top[c->node], sigma0 = c->sigma[0];
    const int count = static_cast<int>(h1 - h0);
    double r2[COLUMN_CHUNK], w[4][COLUMN_CHUNK], z[COLUMN_CHUNK], hs[COLUMN_CHUNK];
    int j[COLUMN_CHUNK];
    for (int i = 0; i < count; ++i) {
        double z1, wi[4];
        Column_Offset(f, c, Column_Node(f, h0 + i, 0), &r2[i], &z1);
        Table_Distance(f, r2[i], &j[i], wi);
        for (int k = 0; k < 4; ++k)
            w[k][i] = wi[k];
    }
    for (int l = 0; l < nz; ++l) {
        for (int i = 0; i < count; ++i)
            z[i] = f->pz[Column_Node(f, h0 + i, l)] - top;
#pragma omp simd
        for (int i = 0; i < count; ++i) {
            const double R2 = r2[i] + z[i] * z[i];
            const double v = 1.0 / (2.0 * PI * std::sqrt(R2));
            hs[i] = (R2 > 1e-18 ? v : 0.0) / sigma0;
        }
        if (c->table >= 0) {
            const double* t = Column_Table_Of(f, c) + static_cast<int64_t>(l) * J;
            for (int i = 0; i < count; ++i) {
                const double* v = t + j[i];
                hs[i] = hs[i] + v[0] * w[0][i] + v[1] * w[1][i] + v[2] * w[2][i] + v[3] * w[3][i];
            }
        }
        for (int i = 0; i < count; ++i) {
            const int64_t p = Column_Node(f, h0 + i, l);
            g[p] = p == c->node ? 0.0 : weight * hs[i];
        }
    }
}

}  // namespace

void Layered_Column_Values(const Source_Field* f, const Layered_Column* c, double weight, double* g)
{
    // One place in the tables per node column: its nodes share the
    // horizontal distance (columns_vertical).
    const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
    const int threads = f->threads > 0 ? f->threads : 1;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t h = 0; h < columns; h += COLUMN_CHUNK)
        Column_Values(f, c, weight, g, h, std::min<int64_t>(h + COLUMN_CHUNK, columns));
}

int Layered_Column_Cells(const Source_Field* f, const Layered_Column* c, int k, int64_t* cells, double* areas)
{
    return Column_Footprint(f, f->fem, c->node, f->level_depth, k + 1, cells, areas);
}


double Layered_Column_Entry(const Source_Field* f, const Layered_Column* c, int level, int64_t e)
{
    const int layers = f->levels - 1;
    const int above = level - 2 < 0 ? 0 : level - 2;
    const int below = level - 1 > layers - 1 ? layers - 1 : level - 1;
    return c->sigma[above] * f->up[e] + c->sigma[below] * (f->val[e] - f->up[e]);
}

int Layered_Point_Cells(const Source_Field* f, const Field_Point* s, int k, int64_t* cells, double* areas)
{
    return Point_Footprint(f, f->fem, s->x, s->y, f->level_depth, k + 1, cells, areas);
}

double Layered_Point_Place(const Source_Field* f, const Field_Point* s, int64_t p, int* first, double w[4])
{
    const double dx = f->px[p] - s->x, dy = f->py[p] - s->y;
    const double r2 = dx * dx + dy * dy;
    Table_Distance(f, r2, first, w);
    return Half_Space_Value(r2, f->pz[p] - s->top);
}

double Layered_Point_Value(const Source_Field* f, const Layered_Column* c, int64_t p)
{
    int j;
    double w[4];
    const double g = Layered_Point_Place(f, &c->point->at, p, &j, w) / c->sigma[0];
    if (c->table < 0)
        return g;
    const int J = f->column_table_count;
    const double* v = Column_Table_Of(f, c) + static_cast<int64_t>(Source_Node_Level(f, p) - 1) * J + j;
    return g + v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3];
}

int Layered_Table_cmplx(const Source_Field* f, const std::complex<double>* sigma, std::complex<double>* out)
{
    const int nz = f->levels, layers = nz - 1, J = f->column_table_count;
    if (J < 4 || f->level_depth == nullptr || layers < 1)
        return 1;
    std::call_once(filter_once, Make_Filter);
    const double r0 = f->column_r0;
    const int Mk = 2 * (FILTER_TAPS - 1) + J;
    const std::shared_ptr<const Grid_Decays> decays = Column_Grid_Decays(f->level_depth, nz, J, r0);
    const int nzp = (nz + 7) / 8 * 8;
    // The complex kernels on the tables' grid; the filter is real, so the
    // real and imaginary parts are filtered apart.
    std::vector<double> part[2] = {std::vector<double>(static_cast<size_t>(Mk) * nzp, 0.0),
                                   std::vector<double>(static_cast<size_t>(Mk) * nzp, 0.0)};
    std::vector<std::complex<double>> kernel(static_cast<size_t>(nz));
    Kernel_Scratch<std::complex<double>> work(layers);
    for (int mk = 0; mk < Mk; ++mk) {
        Remainder_Kernel_Of(sigma, layers, &decays->at[static_cast<size_t>(mk)], decays->layer_of.data(), nz,
                            kernel.data(), &work);
        for (int l = 0; l < nz; ++l) {
            part[0][static_cast<size_t>(mk) * nzp + l] = kernel[static_cast<size_t>(l)].real();
            part[1][static_cast<size_t>(mk) * nzp + l] = kernel[static_cast<size_t>(l)].imag();
        }
    }
    std::vector<double> table[2] = {std::vector<double>(static_cast<size_t>(nz) * J),
                                    std::vector<double>(static_cast<size_t>(nz) * J)};
    for (int q = 0; q < 2; ++q)
        Filter_Levels(part[q].data(), nz, nzp, J, r0, table[q].data());
    for (size_t i = 0; i < table[0].size(); ++i)
        out[i] = {table[0][i], table[1][i]};
    return 0;
}
