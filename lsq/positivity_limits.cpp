/*
 * Keeps the cells of a time-lapse model in order from series to series by bounding the logarithm
 * of each value and replacing it with an unbounded variable u. A table allocated for series times
 * cells entries is first filled by Set_Positivity_Limit_Table with a reference, two limits and a
 * type per entry. Positivity_Transform_Derivatives then reads those to fill u and its derivative,
 * so it must run after the table is set. Log_Bounded_Inverse_Transform leads from u back to a
 * model value. Truncate_Positivity_Model works on the model array itself and needs no table.
 */
#include "lsq/positivity_limits.h"

#include <algorithm>
#include <cmath>

#include "shell/alloc.h"

// Precision: logarithms, square roots, sines and arcsines of the transforms
// are single precision; the quotient of type 0 is formed in double precision
// and rounded; sin 2u of the derivative is double precision. Limits are
// floats and a geometric mean is the single-precision root of the
// single-precision product.

namespace {

// Types 1 and 3 use the upper limit alone and types 2 and 4 the lower alone; any other value falls
// through to the two-sided arcsine form.
inline bool Upper_Only(int type) { return type == 1 || type == 3; }
inline bool Lower_Only(int type) { return type == 2 || type == 4; }

// The midpoint in log space, so it lies between two positive values: 100 and 81 give 90.
inline float Geometric_Mean(float a, float b) { return std::sqrt(a * b); }

// Tables and models share this layout: all cells of series 0, then all of series 1, so
// neighbouring series of one cell are cells entries apart.
inline int64_t At(int s, int64_t cells, int64_t k) { return static_cast<int64_t>(s) * cells + k; }

// Leaves u and derivative untouched; they stay out of date until Positivity_Transform_Derivatives
// runs again.
void Set(Positivity_Limits* t, int64_t p, float reference, float lower, float upper, int type)
{
    t->reference[p] = reference;
    t->lower[p] = lower;
    t->upper[p] = upper;
    t->type[p] = type;
}

float Largest_Later(int S, int64_t cells, int64_t k, const float* m)
{
    // Series 1 is read without a check, so S must be at least 2 here and in every table setter
    // that calls this.
    float v = m[At(1, cells, k)];
    for (int s = 2; s < S; ++s)
        v = std::max(v, m[At(s, cells, k)]);
    return v;
}

float Smallest_Later(int S, int64_t cells, int64_t k, const float* m)
{
    float v = m[At(1, cells, k)];
    for (int s = 2; s < S; ++s)
        v = std::min(v, m[At(s, cells, k)]);
    return v;
}

}  // namespace

// Returns u such that ln m = ln lo + u² (lower only), ln hi - u² (upper only) or ln lo + (ln hi -
// ln lo) sin² u (two-sided). With lo = 1, hi = 100 and m = 10 the two-sided fraction is 0.5 and u
// = pi/4.
float Log_Bounded_Transform(float m, float lo, float hi, int type)
{
    const float L = std::log(m), Llo = std::log(lo), Lhi = std::log(hi);
    if (Lower_Only(type) || Upper_Only(type)) {
        const float a = Lower_Only(type) ? L - Llo : Lhi - L;
        // The absolute value keeps the root real when m lies beyond its limit; the inverse then
        // gives the mirror point inside it. With lo = 1 and ln m = -1, u is 1 and the inverse
        // returns e.
        return a == 0.0f ? 0.0f : std::sqrt(std::fabs(a));
    }
    if (!(Lhi > Llo))
        return 0.0f;  // no interval to move in
    float q = static_cast<float>((static_cast<double>(L) - Llo) / (static_cast<double>(Lhi) - Llo));
    q = std::fabs(q);
    if (q > 1.0f)
        q = 1.0f;  // above hi: taken as hi (its arcsine would not be a number)
    return q == 0.0f ? 0.0f : std::asin(std::sqrt(q));
}

float Log_Bounded_Inverse_Transform(float u, float lo, float hi, int type)
{
    const float Llo = std::log(lo), Lhi = std::log(hi);
    // Only the square of u, or of its sine, enters, so a step of any size or sign in u cannot
    // carry the result past the limit in use, apart from rounding.
    const double u2 = static_cast<double>(u) * u;
    if (Lower_Only(type))
        return static_cast<float>(std::exp(Llo + u2));
    if (Upper_Only(type))
        return static_cast<float>(std::exp(Lhi - u2));
    const double s = std::sin(u);
    return static_cast<float>(std::exp(Llo + (static_cast<double>(Lhi) - Llo) * s * s));
}

// This is d(ln m)/du, not dm/du. It vanishes at a limit: u = 0 for the one-sided types, u = 0 or
// pi/2 for the two-sided one.
float Log_Bounded_Transform_Derivative(float u, float lo, float hi, int type)
{
    if (Lower_Only(type))
        return 2.0f * u;
    if (Upper_Only(type))
        return -2.0f * u;
    const float Llo = std::log(lo), Lhi = std::log(hi);
    return static_cast<float>((static_cast<double>(Lhi) - Llo) * std::sin(2.0 * static_cast<double>(u)));
}

int Allocate_Positivity_Limits(Positivity_Limits* t, int64_t count)
{
    // Frees the old arrays first, so a table can be sized again; its pointers must already be null
    // or owned by it.
    Free_Positivity_Limits(t);
    if (count < 1)
        return 1;
    if (Alloc_Array(&t->reference, count + 1) != 0 || Alloc_Array(&t->lower, count + 1) != 0 ||
        Alloc_Array(&t->upper, count + 1) != 0 || Alloc_Array(&t->type, count + 1) != 0 ||
        Alloc_Array(&t->u, count + 1) != 0 || Alloc_Array(&t->derivative, count + 1) != 0) {
        // The chain of allocations stops at the first failure, so any arrays already obtained are
        // released here.
        Free_Positivity_Limits(t);
        return 1;
    }
    // Set last: after a failure count stays 0 and the derivative loop has nothing to visit.
    t->count = count;
    return 0;
}

void Free_Positivity_Limits(Positivity_Limits* t)
{
    Free_Array(&t->reference);
    Free_Array(&t->lower);
    Free_Array(&t->upper);
    Free_Array(&t->type);
    Free_Array(&t->u);
    Free_Array(&t->derivative);
    t->count = 0;
}

void Set_Model_Limit_Table(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    for (int64_t k = 0; k < cells; ++k) {
        const float m0 = m[k], M = Largest_Later(S, cells, k, m);
        // With d = 0.1 and m0 = 100, a largest later value of 98 passes the test (102.9 > 100) and
        // the lower limit is 95. A value of 81 fails it (85.05), and the limit is the geometric
        // mean, 90.
        const float lower = (1.0f + 0.5f * d) * M > m0 ? (1.0f - 0.5f * d) * m0 : Geometric_Mean(m0, M);
        Set(t, k, m0, lower, 10.0f * m0, POSITIVITY_INCREASE_FROM_FIRST);
    }
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float m0 = m[k], ms = m[At(s, cells, k)];
            // For the same cell with ms = 81 the upper limit is also 90, so the first and later
            // series meet there and cannot cross. Values nearer than d get a margin of d/2
            // instead.
            const float upper = ms > (1.0f - d) * m0 ? (1.0f + 0.5f * d) * m0 : Geometric_Mean(ms, m0);
            Set(t, At(s, cells, k), ms, 0.1f * ms, upper, POSITIVITY_DECREASE_FROM_FIRST);
        }
}

void Set_Model_Limit_Table_Increase(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    for (int64_t k = 0; k < cells; ++k) {
        const float m0 = m[k], N = Smallest_Later(S, cells, k, m);
        // The smallest later value sets the limit because it is the first one that a rising m0
        // would meet. With d = 0.1, m0 = 100 and N = 121, 114.95 is not below 100, so the limit is
        // 110.
        const float upper = (1.0f - 0.5f * d) * N < m0 ? (1.0f + 0.5f * d) * m0 : Geometric_Mean(m0, N);
        Set(t, k, m0, 0.1f * m0, upper, POSITIVITY_DECREASE_FROM_FIRST);
    }
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float m0 = m[k], ms = m[At(s, cells, k)];
            // With ms = 121 and m0 = 100 this gives 110 as well, the same meeting point as the
            // first series' upper limit.
            const float lower = ms < (1.0f + d) * m0 ? (1.0f - 0.5f * d) * m0 : Geometric_Mean(ms, m0);
            Set(t, At(s, cells, k), ms, lower, 10.0f * ms, POSITIVITY_INCREASE_FROM_FIRST);
        }
}

namespace {

// The first series of the decreasing tables of types 3 and file modes:
// bounded from below within d/4.
void Decrease_Monotonic_First(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    for (int64_t k = 0; k < cells; ++k) {
        const float m0 = m[k], M = Largest_Later(S, cells, k, m);
        // The test still uses d/2; only the margin narrows to d/4, so d = 0.1 and m0 = 100 give
        // 97.5 when the series are close.
        const float lower = (1.0f + 0.5f * d) * M > m0 ? (1.0f - 0.25f * d) * m0 : Geometric_Mean(m0, M);
        Set(t, k, m0, lower, 10.0f * m0, POSITIVITY_INCREASE_FROM_FIRST);
    }
}

// Upper limit of series s (from 1) bounded by the first and the previous
// series, within d/4, and from the third series on by the previous upper limit.
float Decrease_Monotonic_Upper(const Positivity_Limits* t, int s, int64_t cells, int64_t k, const float* m, float d)
{
    const float f = 1.0f + 0.25f * d;
    const float m0 = m[k], ms = m[At(s, cells, k)], prev = m[At(s - 1, cells, k)];
    // With d = 0.1, m0 = 100 and prev = 90 the threshold is 85.5: ms = 88 gives min(102.5, 92.25)
    // = 92.25, while ms = 80 gives the geometric mean, 84.85.
    float upper = ms > (1.0f - 0.5f * d) * prev ? std::min(f * m0, f * prev)
                                                : std::min(f * m0, Geometric_Mean(ms, prev));
    // Makes the upper limits non-increasing from series 1 on. Series 1 skips this because the
    // entry before it holds the first series' wide 10 m0.
    if (s >= 2)
        upper = std::min(upper, t->upper[At(s - 1, cells, k)]);
    return upper;
}

}  // namespace

void Set_Model_Limit_Table_Decrease_Monotonic(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    Decrease_Monotonic_First(t, S, cells, m, d);
    // Series must be the outer, ascending loop: each upper limit reads the one already stored for
    // the series before.
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float ms = m[At(s, cells, k)];
            Set(t, At(s, cells, k), ms, 0.1f * ms, Decrease_Monotonic_Upper(t, s, cells, k, m, d),
                POSITIVITY_DECREASE_MONOTONIC);
        }
}

void Set_Model_Limit_Table_Increase_Monotonic(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    // The first series may only move down towards the later ones: its
    // limit is an upper one.
    for (int64_t k = 0; k < cells; ++k) {
        const float m0 = m[k], N = Smallest_Later(S, cells, k, m);
        // With d = 0.1, m0 = 100 and N = 121 the threshold is 117.975, so the limit is the
        // geometric mean, 110.
        const float upper = m0 > (1.0f - 0.25f * d) * N ? (1.0f + 0.25f * d) * m0 : Geometric_Mean(m0, N);
        Set(t, k, m0, 0.1f * m0, upper, POSITIVITY_DECREASE_FROM_FIRST);
    }
    const float g = 1.0f - 0.25f * d;
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float m0 = m[k], ms = m[At(s, cells, k)], prev = m[At(s - 1, cells, k)];
            float lower = ms > (1.0f + 0.25f * d) * prev ? std::max(g * m0, g * prev)
                                                         : std::max(g * m0, Geometric_Mean(ms, prev));
            // Carries the previous series' lower limit forward, so the series have to be filled in
            // ascending order here too.
            if (s >= 2)
                lower = std::max(lower, t->lower[At(s - 1, cells, k)]);
            Set(t, At(s, cells, k), ms, lower, 10.0f * ms, POSITIVITY_INCREASE_MONOTONIC);
        }
}

void Set_Model_Limit_Table_File(Positivity_Limits* t, int S, int64_t cells, const float* m, float d)
{
    // Every later series is bounded from above by the first.
    Decrease_Monotonic_First(t, S, cells, m, d);
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float m0 = m[k], ms = m[At(s, cells, k)];
            const float upper = ms > (1.0f - d) * m0 ? (1.0f + 0.5f * d) * m0 : Geometric_Mean(ms, m0);
            Set(t, At(s, cells, k), ms, 0.1f * ms, upper, POSITIVITY_DECREASE_FROM_FIRST);
        }
}

void Set_Model_Limit_Table_File_Increase(Positivity_Limits* t, int S, int64_t cells, const float* m)
{
    // Fixed factors: the data file's increase is held to a quarter percent.
    for (int64_t k = 0; k < cells; ++k) {
        const float m0 = m[k], N = Smallest_Later(S, cells, k, m);
        // For m0 = 100, N = 100.1 gives the margin limit 100.25, while N = 104 (threshold 103.74)
        // gives the mean, 101.98.
        const float upper = m0 > 0.9975f * N ? 1.0025f * m0 : Geometric_Mean(m0, N);
        Set(t, k, m0, 0.1f * m0, upper, POSITIVITY_DECREASE_FROM_FIRST);
    }
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            const float m0 = m[k], ms = m[At(s, cells, k)];
            const float lower = ms > 1.0025f * m0 ? 0.9975f * m0 : Geometric_Mean(ms, m0);
            Set(t, At(s, cells, k), ms, lower, 10.0f * ms, POSITIVITY_INCREASE_FROM_FIRST);
        }
}

void Set_Positivity_Limit_Table(Positivity_Limits* t, int type, int file_mode, int S, int64_t cells,
                                const float* model, float d)
{
    // A positive file_mode overrides type, and mode 2 also ignores d. Any type not named below
    // gets the table of Set_Model_Limit_Table. The table must already hold S times cells entries,
    // since its count is not checked.
    if (file_mode == 2)
        Set_Model_Limit_Table_File_Increase(t, S, cells, model);
    else if (file_mode > 0)
        Set_Model_Limit_Table_File(t, S, cells, model, d);
    else if (type == POSITIVITY_INCREASE_FROM_FIRST)
        Set_Model_Limit_Table_Increase(t, S, cells, model, d);
    else if (type == POSITIVITY_DECREASE_MONOTONIC)
        Set_Model_Limit_Table_Decrease_Monotonic(t, S, cells, model, d);
    else if (type == POSITIVITY_INCREASE_MONOTONIC)
        Set_Model_Limit_Table_Increase_Monotonic(t, S, cells, model, d);
    else
        Set_Model_Limit_Table(t, S, cells, model, d);
}

void Truncate_Positivity_Model(int type, int S, int64_t cells, float* m)
{
    if (type < 1 || type > 4 || S < 2)
        return;
    // Increase types are the mirror image: "above" becomes "below".
    const bool increase = type == POSITIVITY_INCREASE_FROM_FIRST || type == POSITIVITY_INCREASE_MONOTONIC;
    // Strict comparisons, so equal values count as ordered and are left alone.
    auto wrong_side = [increase](float later, float earlier) { return increase ? later < earlier : later > earlier; };
    for (int64_t k = 0; k < cells; ++k) {
        float h = m[k];
        bool moved = false;
        for (int s = 1; s < S; ++s) {
            const float ms = m[At(s, cells, k)];
            if (wrong_side(ms, h)) {
                // For a decrease h can only rise, and for an increase only fall, so later series
                // already accepted stay on the right side of it.
                h = Geometric_Mean(ms, h);
                moved = true;
            }
        }
        if (!moved)
            continue;
        m[k] = h;
        // Values still beyond the new first value are set to it: 100, 121, 90 under a decrease
        // type becomes 110, 110, 90.
        for (int s = 1; s < S; ++s)
            if (wrong_side(m[At(s, cells, k)], h))
                m[At(s, cells, k)] = h;
    }
    if (type != POSITIVITY_DECREASE_MONOTONIC && type != POSITIVITY_INCREASE_MONOTONIC)
        return;
    for (int s = 1; s < S; ++s)
        for (int64_t k = 0; k < cells; ++k) {
            float& earlier = m[At(s - 1, cells, k)];
            float& later = m[At(s, cells, k)];
            // Both members of a pair take their mean, and the next pair starts from that changed
            // value. Since both already lie on the right side of the first series, so does the
            // mean: 100, 80, 90 becomes 100, 84.85, 84.85.
            if (wrong_side(later, earlier))
                earlier = later = Geometric_Mean(later, earlier);
        }
}

// Returns the mean size of the derivatives, or 0 for an empty table.
double Positivity_Transform_Derivatives(Positivity_Limits* t)
{
    double sum = 0;
    for (int64_t p = 0; p < t->count; ++p) {
        t->u[p] = Log_Bounded_Transform(t->reference[p], t->lower[p], t->upper[p], t->type[p]);
        t->derivative[p] = Log_Bounded_Transform_Derivative(t->u[p], t->lower[p], t->upper[p], t->type[p]);
        // Magnitudes are summed because upper-only entries have derivatives of -2u, which would
        // cancel the positive ones.
        sum += std::fabs(static_cast<double>(t->derivative[p]));
    }
    return t->count > 0 ? sum / static_cast<double>(t->count) : 0.0;
}
