#include "dataset/geometric_factors.h"

#include <cmath>
#include <cstdint>

#include "shell/survey_data.h"

namespace {

// One electrode of a datum: horizontal position, the per-datum z (depth below
// the surface for buried electrodes) and the elevation of its electrode record.
struct Electrode_Point {
    double x, y, d, e;
};

// C1, C2, P1, P2 of datum i (elevations only when asked, since the electrode
// numbers may not be set yet when they are not needed).
void Datum_Electrodes(const Survey_Data* s, int64_t i, bool elevations, Electrode_Point p[4])
{
    p[0] = {s->c1_x[i], s->c1_y[i], s->c1_z[i], 0};
    p[1] = {s->c2_x[i], s->c2_y[i], s->c2_z[i], 0};
    p[2] = {s->p1_x[i], s->p1_y[i], s->p1_z[i], 0};
    p[3] = {s->p2_x[i], s->p2_y[i], s->p2_z[i], 0};
    if (elevations && s->elec_pos) {
        // Only the electrodes the datum has: the numbers of absent ones are not set.
        const int nelec = s->data_nelec[i];
        const bool present[4] = {true, nelec >= 4, true, nelec >= 3};
        const int32_t* index[4] = {s->c1_index, s->c2_index, s->p1_index, s->p2_index};
        const int64_t limit = s->capacity.electrode_positions;
        for (int k = 0; k < 4; ++k) {
            if (!present[k] || !index[k])
                continue;
            const int32_t e = index[k][i];
            if (e >= 0 && (limit <= 0 || e <= limit))
                p[k].e = s->elec_pos[e].z;
        }
    }
}

enum { C1 = 0, C2 = 1, P1 = 2, P2 = 3 };

// The signed pairs of the sums, in the order of the terms: +C1P1, -C1P2,
// -C2P1, +C2P2. A datum of n electrodes uses the first 1 (n = 2), 2 (n = 3) or
// 4 of them.
struct Pair_Term {
    int a, b;
    double sign;
};
constexpr Pair_Term pair_terms[4] = {{C1, P1, 1.0}, {C1, P2, -1.0}, {C2, P1, -1.0}, {C2, P2, 1.0}};

int Terms_For_Count(int nelec)
{
    return nelec == 3 ? 2 : (nelec >= 4 ? 4 : 1);
}

double Horizontal_Distance(const Electrode_Point& a, const Electrode_Point& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Buried sum of the first nterms pair terms, each 1/r + 1/r' (direct and image).
// With elevations the vertical offsets are (eA - dA) - (eB - dB) for the direct
// and (eA - dA) - (eB + dB) for the image distance, else dA - dB and dA + dB.
double Buried_Sum(const Electrode_Point p[4], int nterms, bool elevations)
{
    double sum = 0.0;
    for (int t = 0; t < nterms; ++t) {
        const Electrode_Point& a = p[pair_terms[t].a];
        const Electrode_Point& b = p[pair_terms[t].b];
        const double h = Horizontal_Distance(a, b);
        double direct, image;
        if (elevations) {
            direct = (a.e - a.d) - (b.e - b.d);
            image = (a.e - a.d) - (b.e + b.d);
        } else {
            direct = a.d - b.d;
            image = a.d + b.d;
        }
        const double r = std::sqrt(h * h + direct * direct);
        const double ri = std::sqrt(h * h + image * image);
        sum += pair_terms[t].sign * (1.0 / r + 1.0 / ri);
    }
    return sum;
}

// Single-precision distance, each step rounded to float (the factors of the
// inversion drivers are formed this way).
float Horizontal_Distance_Sgl(float ax, float ay, float bx, float by)
{
    const float dx = ax - bx;
    const float dy = ay - by;
    const float sq = dx * dx + dy * dy;
    return std::sqrt(sq);
}

float Distance_Sgl(float h, float dz)
{
    const float sq = h * h + dz * dz;
    return std::sqrt(sq);
}

}  // namespace

void Calculate_Geometric_Factors(const Survey_Data* s, float* out)
{
    const float two_pi = 6.2831850f;
    const float four_pi = 12.566370f;
    const int64_t n = s->num_data_total > 0 ? s->num_data_total : s->num_data;
    const bool buried = s->sub_point_elecs > 0;
    for (int64_t i = 0; i < n; ++i) {
        const int nelec = s->data_nelec[i];
        int count;
        if (s->array_type == 6 || nelec == 3)
            count = 3;
        else if (s->array_type == 1 || s->array_type == 5 || s->array_type == 7 ||
                 s->array_type == 8 || nelec == 4)
            count = 4;
        else
            count = 2;
        const float x[4] = {(float)s->c1_x[i], (float)s->c2_x[i], (float)s->p1_x[i], (float)s->p2_x[i]};
        const float y[4] = {(float)s->c1_y[i], (float)s->c2_y[i], (float)s->p1_y[i], (float)s->p2_y[i]};
        const float d[4] = {(float)s->c1_z[i], (float)s->c2_z[i], (float)s->p1_z[i], (float)s->p2_z[i]};
        const int nterms = Terms_For_Count(count);
        float k;
        if (buried) {
            float sum = 0.0f;
            for (int t = 0; t < nterms; ++t) {
                const int a = pair_terms[t].a, b = pair_terms[t].b;
                const float h = Horizontal_Distance_Sgl(x[a], y[a], x[b], y[b]);
                const float r = Distance_Sgl(h, d[a] - d[b]);
                const float ri = Distance_Sgl(h, d[a] + d[b]);
                const float term = 1.0f / r + 1.0f / ri;
                sum += pair_terms[t].sign > 0 ? term : -term;
            }
            k = four_pi / sum;
        } else if (count == 2) {
            k = two_pi * Horizontal_Distance_Sgl(x[C1], y[C1], x[P1], y[P1]);
        } else if (count == 3) {
            const float h11 = Horizontal_Distance_Sgl(x[C1], y[C1], x[P1], y[P1]);
            const float h12 = Horizontal_Distance_Sgl(x[C1], y[C1], x[P2], y[P2]);
            k = two_pi * h11 * h12 / std::fabs(h12 - h11);
        } else {
            float sum = 0.0f;
            for (int t = 0; t < 4; ++t) {
                const int a = pair_terms[t].a, b = pair_terms[t].b;
                const float term = 1.0f / Horizontal_Distance_Sgl(x[a], y[a], x[b], y[b]);
                sum += pair_terms[t].sign > 0 ? term : -term;
            }
            k = two_pi / std::fabs(sum);
        }
        out[i] = 1.0f / k;
    }
}

void Geometric_Factors_Buried(Survey_Data* s)
{
    const double four_pi = 12.5663706;
    for (int64_t i = 0; i < s->num_data; ++i) {
        Electrode_Point p[4];
        Datum_Electrodes(s, i, false, p);
        const double sum = Buried_Sum(p, Terms_For_Count(s->data_nelec[i]), false);
        const double k = four_pi / sum;
        s->geofac[i] = (float)(1.0 / k);
    }
}

void Geometric_Factors_And_Position_Errors(Survey_Data* s)
{
    const double two_pi = 6.2831853;
    const double four_pi = 12.5663706;
    const bool linear = s->geofac_type == 1;
    const bool buried = s->sub_point_elecs > 0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        Electrode_Point p[4];
        Datum_Electrodes(s, i, linear, p);
        const int nelec = s->data_nelec[i];
        const int nterms = Terms_For_Count(nelec);
        double k;
        if (buried) {
            k = four_pi / Buried_Sum(p, nterms, linear);
        } else {
            double r[4];
            for (int t = 0; t < nterms; ++t) {
                const Electrode_Point& a = p[pair_terms[t].a];
                const Electrode_Point& b = p[pair_terms[t].b];
                const double h = Horizontal_Distance(a, b);
                const double v = linear ? a.e - b.e : 0.0;
                r[t] = std::sqrt(h * h + v * v);
            }
            if (nterms == 1) {
                k = two_pi * r[0];
            } else if (nterms == 2) {
                k = two_pi / (1.0 / r[0] - 1.0 / r[1]);
            } else {
                const double sum = 1.0 / r[0] - 1.0 / r[1] - 1.0 / r[2] + 1.0 / r[3];
                k = two_pi / std::fabs(sum);
            }
        }
        s->geofac_rel_error[i] = Geometric_Factor_Position_Error(s, (int)i, 0);
        s->geofac[i] = (float)(1.0 / k);
    }
    // Range with the guard for undefined values: a NaN ends the scan.
    float lo = 0.0f, hi = 0.0f;
    if (s->num_data > 0) {
        lo = hi = s->geofac_rel_error[0];
        for (int64_t i = 1; i < s->num_data; ++i) {
            const float v = s->geofac_rel_error[i];
            if (v < lo)
                lo = v;
            else if (v > hi)
                hi = v;
            if (std::isnan(v)) {
                hi = 1e10f;
                lo = std::fmin(lo, 9.9e-7f);
                break;
            }
        }
    }
    s->geofac_rel_error_min = lo;
    s->geofac_rel_error_max = hi;
}

float Geometric_Factor_Position_Error(const Survey_Data* s, int datum, int mode)
{
    const double two_pi = 6.283185307;
    Electrode_Point p[4];
    Datum_Electrodes(s, datum, false, p);
    if (mode == 1) {
        const double scale = s->min_elec_separation * s->spxx;
        if (scale > 0.0) {
            for (Electrode_Point& q : p) {
                q.x /= scale;
                q.y /= scale;
            }
        }
    }
    const int nelec = s->data_nelec[datum];
    if (nelec < 3)
        return (float)(1.0 / (two_pi * Horizontal_Distance(p[C1], p[P1])));

    const int nterms = Terms_For_Count(nelec);
    double b = 0.0;
    double grad_x[4] = {0, 0, 0, 0}, grad_y[4] = {0, 0, 0, 0};  // dB/dx, dB/dy per electrode
    for (int t = 0; t < nterms; ++t) {
        const int ia = pair_terms[t].a, ib = pair_terms[t].b;
        const double h = Horizontal_Distance(p[ia], p[ib]);
        const double h3 = h * h * h;
        b += pair_terms[t].sign / h;
        // d(1/h)/dxA = -(xA - xB) / h^3, and the opposite for xB.
        const double gx = -(p[ia].x - p[ib].x) / h3 * pair_terms[t].sign;
        const double gy = -(p[ia].y - p[ib].y) / h3 * pair_terms[t].sign;
        grad_x[ia] += gx;
        grad_y[ia] += gy;
        grad_x[ib] -= gx;
        grad_y[ib] -= gy;
    }
    if (std::fabs(b) <= 1e-6)
        return 1000000.0f;
    const double k = two_pi / b;
    const double dk_db = -two_pi / (b * b);
    const int used[4] = {C1, P1, P2, C2};
    const int nused = nelec >= 4 ? 4 : 3;
    double sum_sq = 0.0;
    for (int u = 0; u < nused; ++u) {
        const double dx = dk_db * grad_x[used[u]];
        const double dy = dk_db * grad_y[used[u]];
        sum_sq += dx * dx + dy * dy;
    }
    return (float)(std::sqrt(sum_sq) / std::fabs(k));
}
