// Geometric interpolation of the export engine: values in quadrilaterals,
// inverse-distance means and node values of a rectangular grid read at
// thirds or halves of a grid interval. Positions are in units of the unit
// electrode spacing; single-precision inputs, double-precision arithmetic.
#include <cmath>
#include <utility>

#include "export/export.h"

namespace {

// Evaluates scattered or gridded values at a single point in three independent ways. For
// quadrilaterals, Set_Quadrilateral_Bounds must first fill the bounding box of each entry;
// Find_Quadrilateral_Value then uses the boxes to skip candidates, tests the edges and hands the
// first quadrilateral that holds the point to Interpolate_In_Quadrilateral, falling back on the
// nearest corner. Scattered samples are averaged with weights falling as the fourth power of
// distance. Grid tables are read by snapping the position to nodes and to thirds or halves between
// them. Cross gives the orientation sign used by the polygon tests: positive when v lies
// counterclockwise from u.
double Cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// The interval (o, o + 1) of the lines g[0 .. n-1] that holds v, clamped to
// the first and last intervals.
int64_t Grid_Interval(double v, int64_t n, const float* g)
{
    // Intervals are half-open, so a value exactly on an interior line belongs to the interval that
    // starts there. The lines must ascend and n must be at least 2, since callers read both g[o]
    // and g[o + 1].
    for (int64_t o = 0; o + 1 < n; ++o)
        if (g[o] <= v && v < g[o + 1])
            return o;
    // The last line itself also ends up here and gets interval n - 2, where its offset equals the
    // full width.
    return v < g[0] ? 0 : n - 2;
}

// Snaps the offset d within an interval of width w to 0, 1/3, 2/3 or 1.
double Third_Step(double d, double w, double first_limit)
{
    // Expects d already clamped to 0..w. With w = 3, d = 1 is below 1.2 and gives 1/3, d = 2 is
    // below 2.4 and gives 2/3, and d = 2.5 gives 1.
    if (d < first_limit * w)
        return 0.0;
    if (d < 0.4 * w)
        return 1.0 / 3.0;
    if (d < 0.8 * w)
        return 2.0 / 3.0;
    return 1.0;
}

// The offset keeps its sign, positive when v is past the line, because the caller picks the
// neighbouring line from it. The strict comparison gives a tie to the lower index.
int64_t Nearest_Line(double v, int64_t n, const float* g, double* offset)
{
    int64_t best = 0;
    double best_d = std::fabs(v - g[0]);
    for (int64_t i = 1; i < n; ++i) {
        const double d = std::fabs(v - g[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    *offset = v - g[best];
    return best;
}

}  // namespace

// Splits the quadrilateral into four triangles, each joining one edge to the mean of the corners,
// and interpolates linearly in the first that holds the point. Returns 0 and leaves -9999 when
// none does. The arrays need five elements: the fifth is overwritten with the first corner so that
// edge i runs from i to i + 1 without wrapping.
int Interpolate_In_Quadrilateral(float cx[5], float cy[5], float cv[5], float px, float py, float* value)
{
    *value = -9999.0f;
    cx[4] = cx[0];
    cy[4] = cy[0];
    cv[4] = cv[0];
    double sx = 0, sy = 0, sv = 0;
    for (int i = 0; i < 4; ++i) {
        sx += cx[i];
        sy += cy[i];
        sv += cv[i];
    }
    const float mx = static_cast<float>(sx * 0.25), my = static_cast<float>(sy * 0.25);
    const float mv = static_cast<float>(sv * 0.25);
    for (int i = 0; i < 4; ++i) {
        double ax = cx[i], ay = cy[i], av = cv[i];
        double bx = cx[i + 1], by = cy[i + 1], bv = cv[i + 1];
        // Twice the signed area of the triangle centre, a, b. When negative, a and b trade places
        // together with their values, so the tests below can require non-negative products
        // whichever way the corners run.
        const double s = (ax - mx) * (by - ay) - (bx - ax) * (ay - my);
        if (s < 0) {
            std::swap(ax, bx);
            std::swap(ay, by);
            std::swap(av, bv);
        }
        if (Cross(ax - mx, ay - my, px - mx, py - my) < 0 || Cross(bx - ax, by - ay, px - ax, py - ay) < 0 ||
            Cross(mx - bx, my - by, px - bx, py - by) < 0)
            continue;
        const double area = Cross(ax - mx, ay - my, bx - mx, by - my);
        if (area == 0)
            continue;  // a flat triangle holds no interior; the next one decides
        // Weights of a and b are the areas of the opposite sub-triangles over the whole. For
        // corners (0,0) and (2,0), centre (1,1) and point (1,0), area is 2 and both weights are
        // 0.5, so the centre's value cancels and the result is the mean of av and bv.
        const double wa = Cross(px - mx, py - my, bx - mx, by - my) / area;
        const double wb = Cross(ax - mx, ay - my, px - mx, py - my) / area;
        *value = static_cast<float>(mv + wa * (av - mv) + wb * (bv - mv));
        return 1;
    }
    return 0;
}

int Find_Quadrilateral_Value(float px, float py, const Export_Quad* quads, const Quad_Bounds* bounds,
                             int64_t count, float* value, int* found)
{
    for (int64_t q = 0; q < count; ++q) {
        const Quad_Bounds& b = bounds[q];
        if (px < b.xmin || px > b.xmax || py < b.ymin || py > b.ymax)
            continue;
        float x[5], y[5], v[5];
        for (int k = 0; k < 4; ++k) {
            x[k] = quads[q].corner[k].x;
            y[k] = quads[q].corner[k].y;
            v[k] = quads[q].corner[k].z;
        }
        x[4] = x[0];
        y[4] = y[0];
        v[4] = v[0];
        // The turn at corner 1 gives the winding. It is zero when corners 0, 1 and 2 are in line
        // or coincide, and then the turn at corner 2 decides.
        double s = (static_cast<double>(x[1]) - x[0]) * (static_cast<double>(y[2]) - y[1]) -
                   (static_cast<double>(y[1]) - y[0]) * (static_cast<double>(x[2]) - x[1]);
        if (s == 0)
            s = (static_cast<double>(x[2]) - x[1]) * (static_cast<double>(y[3]) - y[2]) -
                (static_cast<double>(x[3]) - x[2]) * (static_cast<double>(y[2]) - y[1]);
        // Exchanging corners 1 and 3 reverses the outline to 0, 3, 2, 1, which makes it
        // counterclockwise as the edge test needs.
        if (s < 0) {
            std::swap(x[1], x[3]);
            std::swap(y[1], y[3]);
            std::swap(v[1], v[3]);
            x[4] = x[0];
            y[4] = y[0];
            v[4] = v[0];
        }
        // Inside means not to the right of any edge. Points on an edge pass, so on a shared edge
        // the quadrilateral with the lower index supplies the value.
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k)
            inside = Cross(static_cast<double>(x[k + 1]) - x[k], static_cast<double>(y[k + 1]) - y[k],
                           static_cast<double>(px) - x[k], static_cast<double>(py) - y[k]) >= 0;
        if (!inside)
            continue;
        float result = -9999.0f;
        Interpolate_In_Quadrilateral(x, y, v, px, py, &result);
        *value = result;
        *found = 1;
        return 1;
    }
    // Outside every quadrilateral: the nearest corner, distances counted in
    // whole units (the first of equally near corners wins).
    int best_distance = 1000000;
    float best_value = 0;
    for (int64_t q = 0; q < count; ++q)
        for (int k = 0; k < 4; ++k) {
            const Export_Point& c = quads[q].corner[k];
            const double dx = std::trunc(static_cast<double>(px) - c.x);
            const double dy = std::trunc(static_cast<double>(py) - c.y);
            // Truncated twice: offsets of 1.9 and 1.9 become 1 and 1, and their root 1.41 becomes
            // 1.
            const double d = std::trunc(static_cast<double>(std::sqrt(static_cast<float>(dx * dx + dy * dy))));
            if (d < best_distance) {
                best_distance = static_cast<int>(d);
                best_value = c.z;
            }
        }
    // Fails when there are no quadrilaterals or no corner lies within 1000000 units; *value is
    // then left untouched.
    if (best_distance < 1000000) {
        *value = best_value;
        *found = 1;
        return 1;
    }
    *found = 0;
    return 0;
}

// Also copies the four corners out to the caller. The box must be set again whenever a corner
// changes, or the search may skip a quadrilateral that holds the point.
void Set_Quadrilateral_Bounds(const Export_Quad* quads, Quad_Bounds* bounds, int64_t index, Export_Point* c0,
                              Export_Point* c1, Export_Point* c2, Export_Point* c3)
{
    const Export_Quad& q = quads[index];
    *c0 = q.corner[0];
    *c1 = q.corner[1];
    *c2 = q.corner[2];
    *c3 = q.corner[3];
    Quad_Bounds b;
    b.xmin = b.xmax = q.corner[0].x;
    b.ymin = b.ymax = q.corner[0].y;
    for (int k = 1; k < 4; ++k) {
        b.xmin = std::fmin(b.xmin, q.corner[k].x);
        b.xmax = std::fmax(b.xmax, q.corner[k].x);
        b.ymin = std::fmin(b.ymin, q.corner[k].y);
        b.ymax = std::fmax(b.ymax, q.corner[k].y);
    }
    bounds[index] = b;
}

// Needs at least one sample, as sample 0 seeds the minimum. At distances 1 and 2 the weights are 1
// and 1/16, so values 10 and 27 give 11.6875 / 1.0625 = 11.
float Inverse_Distance_Value(int64_t n, float px, float py, const float* x, const float* y, const float* values)
{
    // q_i = d_i^4 in single precision, as the weights were always taken; the
    // distances are computed twice rather than kept in a work array.
    auto weight_base = [&](int64_t i) {
        const double dx = static_cast<double>(px) - x[i], dy = static_cast<double>(py) - y[i];
        const double d = (std::fabs(dx) > 1e-5 || std::fabs(dy) > 1e-5) ? std::sqrt(dx * dx + dy * dy) : 0.0;
        const float d2 = static_cast<float>(d * d);
        return d2 * d2;
    };
    float q_min = weight_base(0);
    int64_t nearest = 0;
    for (int64_t i = 1; i < n; ++i) {
        const float q = weight_base(i);
        if (q < q_min) {
            q_min = q;
            nearest = i;
        }
    }
    // Within about 0.056 units of a sample its value is returned as it is, which keeps the
    // division below away from zero. The negated test also catches a NaN minimum.
    if (!(q_min > 1e-5f))
        return values[nearest];
    double sum = 0, weights = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double w = 1.0 / weight_base(i);
        sum += w * values[i];
        weights += w;
    }
    return static_cast<float>(sum / weights);
}

// x and y carry the position in and the values of table_a and table_b out. Both tables are stored
// row by row, node (i, j) at j * nx + i.
void Bilinear_Grid_Value(const Grid_Node_Tables* g, double* x, double* y)
{
    const int64_t nx = g->nx, ny = g->ny;
    const float *gx = g->grid_x, *gy = g->grid_y, *a = g->table_a, *b = g->table_b;
    const int finer_layers = g->finer_layers, division = g->division;
    if (division == 3) {
        const int64_t o = Grid_Interval(*x, nx, gx), t = Grid_Interval(*y, ny, gy);
        const double wx = static_cast<double>(gx[o + 1]) - gx[o], wy = static_cast<double>(gy[t + 1]) - gy[t];
        // Beyond the outer lines the offsets clamp to the interval's ends.
        const double dx = std::fmin(std::fmax(*x - gx[o], 0.0), wx);
        const double dy = std::fmin(std::fmax(*y - gy[t], 0.0), wy);
        const double fx = Third_Step(dx, wx, 0.0001), fy = Third_Step(dy, wy, 0.001);
        // Bilinear weights of the four surrounding nodes; with fx = 1/3 and fy = 0 this is two
        // thirds of the left node plus one third of the right.
        auto blend = [&](const float* n) {
            return (1 - fx) * (1 - fy) * n[t * nx + o] + fx * (1 - fy) * n[t * nx + o + 1] +
                   (1 - fx) * fy * n[(t + 1) * nx + o] + fx * fy * n[(t + 1) * nx + o + 1];
        };
        const double va = blend(a), vb = blend(b);
        *x = va;
        *y = vb;
        return;
    }
    // Any other division works in halves from the nearest node.
    double dx = 0, dy = 0;
    const int64_t i = Nearest_Line(*x, nx, gx, &dx), j = Nearest_Line(*y, ny, gy, &dy);
    const int64_t n = j * nx + i;
    if (finer_layers <= 0) {
        *x = a[n];
        *y = b[n];
        return;
    }
    const double tol = 0.001;
    // The neighbour on the point's side; beyond the outer lines there is
    // none, and the node itself stands in (the point is clamped to the grid).
    int64_t i2 = dx >= 0 ? i + 1 : i - 1;
    int64_t j2 = dy >= 0 ? j + 1 : j - 1;
    if (i2 < 0 || i2 >= nx)
        i2 = i;
    if (j2 < 0 || j2 >= ny)
        j2 = j;
    const bool on_x = std::fabs(dx) < tol, on_y = std::fabs(dy) < tol;
    auto value = [&](const float* v) {
        if (on_x && on_y)
            return static_cast<double>(v[n]);
        if (on_x)
            return 0.5 * (static_cast<double>(v[n]) + v[j2 * nx + i]);
        if (on_y)
            return 0.5 * (static_cast<double>(v[n]) + v[j * nx + i2]);
        return 0.25 * (static_cast<double>(v[n]) + v[j * nx + i2] + v[j2 * nx + i] + v[j2 * nx + i2]);
    };
    const double va = value(a), vb = value(b);
    *x = va;
    *y = vb;
}
