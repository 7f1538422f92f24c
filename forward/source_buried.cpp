// The two-layer references of buried point electrodes (source_buried.h).
#include "forward/source_buried.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "forward/forward_mesh.h"
#include "forward/source_field.h"
#include "forward/source_point.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// Terms of the image series: until the reflection coefficient's power falls
// below CONTACT_SERIES_TOL (a 10:1 contrast takes about 100 terms), at most
// CONTACT_SERIES_MAX.
constexpr double CONTACT_SERIES_TOL = 1e-9;
constexpr int CONTACT_SERIES_MAX = 4000;
// Horizontal distance (mesh units) within which the series is summed at
// every node, and the logarithmic step of its table beyond.
constexpr double CONTACT_TABLE_NEAR = 1.0;
constexpr double CONTACT_TABLE_STEP = 0.02;

// The cells of cell layer k (1-based) around node lines (ix, iy) and the
// mean of their logarithms into *mean; the count, -1 when a cell is not
// positive.
int Layer_Cells(const Source_Field* f, const float* sigma, int ix, int iy, int k, int64_t* cells, double* mean)
{
    const int nx = f->lx, ny = f->ly;
    int count = 0;
    double sum = 0.0;
    for (int j = iy - 1; j <= iy; ++j)
        for (int i = ix - 1; i <= ix; ++i) {
            if (i < 1 || i >= nx || j < 1 || j >= ny)
                continue;
            const int64_t cell = (i - 1) + static_cast<int64_t>(nx - 1) * ((j - 1) + static_cast<int64_t>(ny - 1) * (k - 1));
            const double v = sigma[cell];
            if (!(v > 0.0) || !std::isfinite(v))
                return -1;
            sum += std::log(v);
            cells[count++] = cell;
        }
    *mean = count > 0 ? sum / count : 0.0;
    return count;
}

}  // namespace

int Choose_Buried_Contact(const Source_Field* f, const float* sigma, int ix, int iy, int iz, Contact_Reference* c)
{
    const int nz = f->levels;
    if (iz <= 1 || iz >= nz)
        return 1;
    // The candidates from the electrode's level outwards, above before
    // below: the first of the largest weighed ratios wins.
    double best = -1.0;
    for (int d = 0; d <= CONTACT_REACH; ++d)
        for (int side = 0; side < (d == 0 ? 1 : 2); ++side) {
            const int level = side == 0 ? iz - d : iz + d;
            if (level <= 1 || level >= nz)
                continue;
            int64_t up_cells[4], low_cells[4];
            double up = 0.0, low = 0.0;
            const int nu = Layer_Cells(f, sigma, ix, iy, level - 1, up_cells, &up);
            const int nl = Layer_Cells(f, sigma, ix, iy, level, low_cells, &low);
            if (nu < 0 || nl < 0) {
                if (d == 0)
                    return 1;
                continue;
            }
            if (nu < 1 || nl < 1)
                continue;
            const double ratio = up - low;
            const double weight = std::fabs(ratio) / (1.0 + d);
            if (!(weight > best))
                continue;
            best = weight;
            c->level = iz;
            c->contact_level = level;
            const int64_t at = Mesh_Node_Number_In(f->fem, f->lx, f->ly, nz, ix, iy, level) - 1;
            c->contact_depth = f->pz[at] - f->top[at];
            c->cells_up = nu;
            c->cells_low = nl;
            for (int q = 0; q < nu; ++q)
                c->cells[q] = up_cells[q];
            for (int q = 0; q < nl; ++q)
                c->cells[nu + q] = low_cells[q];
            c->up = std::exp(0.5 * ratio);
            c->low = std::exp(-0.5 * ratio);
        }
    return best >= 0.0 ? 0 : 1;
}

double Two_Layer_Source_Value(double r2, double a, double z, double h, double up, double low, double tol,
                              int max_terms)
{
    const double k = (up - low) / (up + low);
    auto inv = [r2](double d) {
        const double s = r2 + d * d;
        return s > 1e-18 ? 1.0 / std::sqrt(s) : 0.0;
    };
    // A point in the layer of a source below the contact sees the source
    // in the layer (reciprocity): exchange the two depths.
    if (a >= h && z < h) {
        const double t = a;
        a = z;
        z = t;
    }
    double sum = 0.0, kn = 1.0;
    if (a < h && z < h) {
        // Source and point in the layer: the images of the surface and of
        // the contact, 2 n h above and below.
        sum = inv(z - a) + inv(z + a);
        for (int n = 1; n < max_terms; ++n) {
            kn *= k;
            if (std::fabs(kn) < tol)
                break;
            const double s = 2.0 * n * h;
            sum += kn * (inv(z - a + s) + inv(z + a + s) + inv(z - a - s) + inv(z + a - s));
        }
        return sum / (4.0 * PI * up);
    }
    if (a < h) {
        // Source in the layer, point below the contact.
        for (int n = 0; n < max_terms; ++n) {
            const double s = 2.0 * n * h;
            sum += kn * (inv(z - a + s) + inv(z + a + s));
            kn *= k;
            if (std::fabs(kn) < tol)
                break;
        }
        return (1.0 + k) * sum / (4.0 * PI * up);
    }
    // Source and point below the contact: the contact's image of the
    // source and the images of the surface seen through the layer.
    double series = 0.0;
    for (int n = 0; n < max_terms; ++n) {
        series += kn * inv(z + a + 2.0 * n * h);
        kn *= k;
        if (std::fabs(kn) < tol)
            break;
    }
    sum = inv(z - a) - k * inv(z + a - 2.0 * h) + (1.0 - k * k) * series;
    return sum / (4.0 * PI * low);
}

void Put_Contact_Potential(const Source_Field* f, const Contact_Reference* c, double up, double low, double weight,
                           double* g)
{
    // A source at an electrode's point (node -1) has no node of its own.
    const int64_t n = f->n, s = c->node;
    const Field_Point* at = c->point ? &c->point->at : nullptr;
    const double t = at ? at->top : f->top[s], a = (at ? at->z : f->pz[s]) - t, h = c->contact_depth;
    const double sx = at ? at->x : f->px[s], sy = at ? at->y : f->py[s];
    const int threads = f->threads > 0 ? f->threads : 1;
    const int L = f->levels;
    // The depth of every level, and the farthest distance.
    std::vector<double> depth(static_cast<size_t>(L), 0.0);
    std::vector<char> seen(static_cast<size_t>(L), 0);
    bool flat = true;
    double far2 = 0.0;
    for (int64_t p = 0; p < n; ++p) {
        const int l = Source_Node_Level(f, p) - 1;
        const double z = f->pz[p] - t;
        if (!seen[static_cast<size_t>(l)]) {
            seen[static_cast<size_t>(l)] = 1;
            depth[static_cast<size_t>(l)] = z;
        } else if (std::fabs(z - depth[static_cast<size_t>(l)]) > 1e-9 * (1.0 + std::fabs(z))) {
            flat = false;
        }
        const double dx = f->px[p] - sx, dy = f->py[p] - sy;
        far2 = std::max(far2, dx * dx + dy * dy);
    }
    const double r0 = CONTACT_TABLE_NEAR;
    const int J = flat && far2 > r0 * r0
                      ? static_cast<int>(std::ceil(0.5 * std::log(far2 / (r0 * r0)) / CONTACT_TABLE_STEP)) + 4
                      : 0;
    std::vector<double> table(static_cast<size_t>(L) * J);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t e = 0; e < static_cast<int64_t>(L) * J; ++e) {
        const double r = r0 * std::exp(static_cast<double>(e % J) * CONTACT_TABLE_STEP);
        table[static_cast<size_t>(e)] = Two_Layer_Source_Value(r * r, a, depth[static_cast<size_t>(e / J)], h, up, low,
                                                               CONTACT_SERIES_TOL, CONTACT_SERIES_MAX);
    }
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t p = 0; p < n; ++p) {
        if (p == s) {
            g[p] = 0.0;
            continue;
        }
        const double dx = f->px[p] - sx, dy = f->py[p] - sy;
        const double r2 = dx * dx + dy * dy;
        if (J == 0 || r2 < r0 * r0) {
            g[p] = weight * Two_Layer_Source_Value(r2, a, f->pz[p] - t, h, up, low, CONTACT_SERIES_TOL,
                                                   CONTACT_SERIES_MAX);
            continue;
        }
        const double x = 0.5 * std::log(r2 / (r0 * r0)) / CONTACT_TABLE_STEP;
        int j = static_cast<int>(x) - 1;
        j = std::max(0, std::min(j, J - 4));
        const double u = x - j;
        const double* v = table.data() + static_cast<int64_t>(Source_Node_Level(f, p) - 1) * J + j;
        // Lagrange weights of the points j .. j + 3 at u.
        g[p] = weight * (v[0] * (-(u - 1) * (u - 2) * (u - 3) / 6.0) + v[1] * (u * (u - 2) * (u - 3) / 2.0) +
                         v[2] * (-u * (u - 1) * (u - 3) / 2.0) + v[3] * (u * (u - 1) * (u - 2) / 6.0));
    }
}
