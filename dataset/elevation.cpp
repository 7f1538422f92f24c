#include "dataset/elevation.h"

#include <cmath>
#include <cstdint>

#include "shell/survey_data.h"

namespace {

// A set of scattered points with elevations, read through the record.
struct Source_Points {
    const Survey_Data* s;
    bool electrodes;  // point electrodes, else the topography list
    int64_t count;

    double X(int64_t i) const { return electrodes ? s->point_elec[i].x : s->topo_x[i]; }
    double Y(int64_t i) const { return electrodes ? s->point_elec[i].y : s->topo_y[i]; }
    double Z(int64_t i) const { return electrodes ? s->point_elec[i].z : s->topo_z[i]; }
};

Source_Points Electrode_Points(const Survey_Data* s)
{
    return {s, true, s->point_elec ? (int64_t)s->num_point_elecs : 0};
}

Source_Points Topography_Points(const Survey_Data* s)
{
    return {s, false, s->topo_x ? (int64_t)s->num_topo_points : 0};
}

// Single-precision distance from the query point, 0 within 1e-5 in both x and y.
float Point_Distance(const Source_Points& p, int64_t i, double x, double y)
{
    const float dx = (float)(x - p.X(i));
    const float dy = (float)(y - p.Y(i));
    if (std::fabs(dx) <= 1e-5f && std::fabs(dy) <= 1e-5f)
        return 0.0f;
    return std::sqrt(dx * dx + dy * dy);
}

// Two source points coincide when their squared horizontal distance is not
// above 1e-5.
bool Coincide(const Source_Points& p, int64_t a, int64_t b)
{
    const float dx = (float)(p.X(a) - p.X(b));
    const float dy = (float)(p.Y(a) - p.Y(b));
    return dx * dx + dy * dy <= 1e-5f;
}

// The points in ascending order of distance (ties in index order), walked one
// at a time without a work array: the next point after (d, i) is the smallest
// (distance, index) above it.
struct Distance_Order {
    const Source_Points& p;
    double x, y;

    int64_t Next(int64_t previous) const
    {
        const float dp = previous >= 0 ? Point_Distance(p, previous, x, y) : -1.0f;
        int64_t best = -1;
        float best_d = 0.0f;
        for (int64_t i = 0; i < p.count; ++i) {
            const float d = Point_Distance(p, i, x, y);
            if (d < dp || (d == dp && i <= previous))
                continue;
            if (best < 0 || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        return best;
    }

    // The first point after `from` that does not coincide with `ref`; -1 when none.
    int64_t Next_Distinct(int64_t from, int64_t ref) const
    {
        int64_t i = Next(from);
        while (i >= 0 && Coincide(p, i, ref))
            i = Next(i);
        return i;
    }
};

// Elevation of the grid topography at (x, y), bilinear between grid lines and
// held at the edge beyond them; 0 when the record has no grid topography.
float Grid_Topography_At(const Survey_Data* s, double x, double y)
{
    if (!s->topo_grid || s->topo_type <= 0 || s->grid_type == 2 || s->ngridx < 1 ||
        s->ngridy < 1 || !s->xgrid || !s->ygrid)
        return 0.0f;
    auto bracket = [](const double* g, int lines, double v, int* i0, double* f) {
        *i0 = 0;
        *f = 0.0;
        if (lines < 2 || v <= g[0])
            return;
        if (v >= g[lines - 1]) {
            *i0 = lines - 1;
            return;
        }
        int k = 0;
        while (k < lines - 2 && v > g[k + 1])
            ++k;
        *i0 = k;
        const double w = g[k + 1] - g[k];
        *f = w > 0.0 ? (v - g[k]) / w : 0.0;
    };
    int ix, iy;
    double fx, fy;
    bracket(s->xgrid, s->ngridx, x, &ix, &fx);
    bracket(s->ygrid, s->ngridy, y, &iy, &fy);
    const int nx = s->ngridx;
    const int ix1 = ix + 1 < s->ngridx ? ix + 1 : ix;
    const int iy1 = iy + 1 < s->ngridy ? iy + 1 : iy;
    const float* g = s->topo_grid;
    const double z = (1 - fx) * (1 - fy) * g[ix + nx * iy] + fx * (1 - fy) * g[ix1 + nx * iy] +
                     (1 - fx) * fy * g[ix + nx * iy1] + fx * fy * g[ix1 + nx * iy1];
    return (float)z;
}

float All_Points_Elevation(const Source_Points& p, double x, double y)
{
    int64_t nearest = 0;
    float smallest = 0.0f;
    double sum_zw = 0.0, sum_w = 0.0;
    for (int64_t i = 0; i < p.count; ++i) {
        const float d = Point_Distance(p, i, x, y);
        const float w = d * d * d * d;
        if (i == 0 || w < smallest) {
            smallest = w;
            nearest = i;
        }
        sum_zw += p.Z(i) / w;
        sum_w += 1.0 / w;
    }
    if (smallest > 1e-5f)
        return (float)(sum_zw / sum_w);
    return (float)p.Z(nearest);
}

float Nearest_Four_Elevation(const Source_Points& p, double x, double y, bool line_rule)
{
    const Distance_Order order{p, x, y};
    const int64_t a = order.Next(-1);
    const float da = Point_Distance(p, a, x, y);
    if (da <= 0.01f)
        return (float)p.Z(a);

    if (line_rule) {
        const int64_t s1 = order.Next(a);
        if (s1 >= 0) {
            const double dx0 = std::fabs(x - p.X(a)), dy0 = std::fabs(y - p.Y(a));
            const double dx1 = std::fabs(x - p.X(s1)), dy1 = std::fabs(y - p.Y(s1));
            if ((dx0 < 0.001 && dx1 < 0.001) || (dy0 < 0.001 && dy1 < 0.001)) {
                const double d0 = da, d1 = Point_Distance(p, s1, x, y);
                return (float)((p.Z(a) / d0 + p.Z(s1) / d1) / (1.0 / d0 + 1.0 / d1));
            }
        }
    }

    // Up to four points at distinct positions; a missing one drops out of the
    // mean (point c shares the weight of point b).
    const int64_t b = order.Next_Distinct(a, a);
    if (b < 0)
        return (float)p.Z(a);
    const int64_t c = order.Next_Distinct(b, b);
    const int64_t e = c >= 0 ? order.Next_Distinct(c, c) : -1;
    const double wa = 1.0 / da;
    const double wb = 1.0 / Point_Distance(p, b, x, y);
    double sum = p.Z(a) * wa + p.Z(b) * wb;
    double weight = wa + wb;
    if (c >= 0) {
        sum += p.Z(c) * wb;
        weight += wb;
    }
    if (e >= 0) {
        const double we = 1.0 / Point_Distance(p, e, x, y);
        sum += p.Z(e) * we;
        weight += we;
    }
    return (float)(sum / weight);
}

float Interpolate(const Survey_Data* s, const Source_Points& p, int all_points, double x, double y,
                  bool line_rule)
{
    if (p.count < 1)
        return Grid_Topography_At(s, x, y);
    if (all_points == 1)
        return All_Points_Elevation(p, x, y);
    return Nearest_Four_Elevation(p, x, y, line_rule);
}

}  // namespace

float Interpolate_Elevation_From_Electrodes(const Survey_Data* s, int distance_flag, int all_points,
                                            double x, double y)
{
    const Source_Points p = Electrode_Points(s);
    if (distance_flag == 1) {
        float smallest = 0.0f;
        for (int64_t i = 0; i < p.count; ++i) {
            const float d = Point_Distance(p, i, x, y);
            if (i == 0 || d < smallest)
                smallest = d;
        }
        return smallest;
    }
    return Interpolate(s, p, all_points, x, y, false);
}

float Interpolate_Elevation_From_Topography(const Survey_Data* s, int all_points, double x, double y)
{
    return Interpolate(s, Topography_Points(s), all_points, x, y, true);
}

double Min_Distance_To_Topography_Points(const Survey_Data* s, double x, double y)
{
    const Source_Points p = Topography_Points(s);
    double smallest = 0.0;
    for (int64_t i = 0; i < p.count; ++i) {
        const double dx = x - p.X(i), dy = y - p.Y(i);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (i == 0 || d < smallest)
            smallest = d;
    }
    return smallest;
}
