/*
 * Derives lengths from a survey record: the closest electrode spacing of one datum or of the whole
 * set, the range of median depths, and the smallest grid interval. Both separation routines use
 * the same helper, so a datum gets the same value from either. Results are stored in the record,
 * apart from the depth range, which is returned, and the length list, which is divided in place.
 * Positions and spxx are read as they stand at the call, so stored values go stale when those
 * change later.
 */
#include "dataset/electrode_separations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shell/numeric.h"
#include "shell/survey_data.h"

namespace {

// Left squared so that pairs can be compared without a root; Datum_Min_Separation takes one root
// at the end.
double Squared_Distance(double ax, double ay, double az, double bx, double by, double bz)
{
    const double dx = ax - bx, dy = ay - by, dz = az - bz;
    return dx * dx + dy * dy + dz * dz;
}

double Datum_Min_Separation(const Survey_Data* s, int64_t i)
{
    const double c1[3] = {s->c1_x[i], s->c1_y[i], s->c1_z[i]};
    const double c2[3] = {s->c2_x[i], s->c2_y[i], s->c2_z[i]};
    const double p1[3] = {s->p1_x[i], s->p1_y[i], s->p1_z[i]};
    const double p2[3] = {s->p2_x[i], s->p2_y[i], s->p2_z[i]};
    auto sq = [](const double* a, const double* b) {
        return Squared_Distance(a[0], a[1], a[2], b[0], b[1], b[2]);
    };
    // C1-P1 is the starting value without a test. If it is 0, no later pair can replace it,
    // because take needs 0 < d < candidate.
    double candidate = sq(c1, p1);
    auto take = [&](double d) {
        if (d < candidate && d > 0.0)
            candidate = d;
    };
    const int nelec = s->data_nelec[i];
    if (nelec >= 3) {
        take(sq(c1, p2));
        take(sq(p1, p2));
    }
    if (nelec >= 4) {
        take(sq(c2, p1));
        take(sq(c2, p2));
        take(sq(c2, c1));
    }
    // With C1, P1 and P2 at x = 0, 2 and 3, the squares are 4, 9 and 1; the root of 1 divided by
    // an spxx of 2 gives 0.5.
    const double separation = candidate > 0.0 ? std::sqrt(candidate) : candidate;
    return separation / s->spxx;
}

double Horizontal(double ax, double ay, double bx, double by)
{
    const double dx = ax - bx, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

void Min_Electrode_Separation_Datum(Survey_Data* s, int i)
{
    s->elec_separation[i] = (float)Datum_Min_Separation(s, i);
}

void Min_Electrode_Separation(Survey_Data* s)
{
    double smallest = 10000.0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        // Rounded to float before the comparison, so the minimum equals a stored value exactly.
        const float separation = (float)Datum_Min_Separation(s, i);
        s->elec_separation[i] = separation;
        if (s->datum_work3)
            s->datum_work3[i] = separation;
        smallest = std::min(smallest, (double)separation);
    }
    s->min_elec_separation = smallest;
}

double Data_Depth_Range(const Survey_Data* s, double* largest)
{
    double smallest_depth = 0.0, largest_depth = 0.0, depth = 0.0;
    const uint32_t type = s->array_type;
    for (int64_t i = 0; i < s->num_data; ++i) {
        const double r11 = Horizontal(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
        const double r12 = Horizontal(s->c1_x[i], s->c1_y[i], s->p2_x[i], s->p2_y[i]);
        const double r21 = Horizontal(s->c2_x[i], s->c2_y[i], s->p1_x[i], s->p1_y[i]);
        const double r22 = Horizontal(s->c2_x[i], s->c2_y[i], s->p2_x[i], s->p2_y[i]);
        const int nelec = s->data_nelec[i];
        if (nelec == 2) {
            depth = 0.8 * r11;
        } else if (nelec == 3 || type == 6) {
            // No second current electrode: its two distances are equal and cancel.
            if (std::fabs(r11 - r12) > 0.1)
                depth = Median_Depth_Of_Investigation((float)r11, (float)r12, 10000.0f, 10000.0f, 3);
            else
                depth = 0.35 * r11;
            // The cap tests the magnitude: with distances 10 and 20 the limit is 7, and a depth of
            // 9 or -9 becomes 7.
            const double limit = 0.35 * std::max(r11, r12);
            if (std::fabs(depth) > limit)
                depth = limit;
        } else if (nelec == 4 || type == 1 || type == 2 || type == 3 || type == 5 || type == 7 ||
                   type == 8) {
            depth = Median_Depth_Of_Investigation((float)r11, (float)r12, (float)r21, (float)r22, 4);
            const double limit = 0.2 * std::max(std::max(r11, r12), std::max(r21, r22));
            if (std::fabs(depth) > limit)
                depth = limit;
        }
        // A datum of none of these kinds keeps the depth of the datum before.
        if (i == 0 || depth < smallest_depth)
            smallest_depth = depth;
        if (i == 0 || depth > largest_depth)
            largest_depth = depth;
    }
    *largest = 1.1 * largest_depth;
    return smallest_depth;
}

void Find_Minimum_Grid_Spacing(Survey_Data* s)
{
    if (s->grid_type == 2) {
        s->min_spacing = 1.0f;
        return;
    }
    // Stays infinite when no interval is found, which the final isfinite test detects. Grid lines
    // must ascend, or a negative interval would win.
    double smallest = HUGE_VAL;
    for (int k = 0; k + 1 < s->ngridx; ++k)
        smallest = std::min(smallest, s->xgrid[k + 1] - s->xgrid[k]);
    if (s->ngridy >= 2)
        for (int k = 0; k + 1 < s->ngridy; ++k)
            smallest = std::min(smallest, s->ygrid[k + 1] - s->ygrid[k]);
    // A grid of one line has no interval: keep the unit spacing.
    s->min_spacing = std::isfinite(smallest) ? (float)smallest : 1.0f;
}

// Works in place, so a second call divides again; divisor must not be 0.
void Normalise_Length_List(int count, float* lengths, float divisor)
{
    for (int k = 0; k < count; ++k)
        lengths[k] = lengths[k] / divisor;
}
