/*
 * Estimates an error for each datum from assumed resistance and position errors, then summarises
 * errors against the data values. The geometric factor and its sensitivity to electrode positions
 * are computed first, and the estimate combines them with the measured value. data_err links the
 * steps: the estimate runs only while it is 0 and sets it to 1, and both summary routines give
 * zeros until it is positive. The summaries read data_error as it stands, so after scaling they
 * describe the scaled errors.
 */
#include "dataset/error_estimates.h"

#include <cmath>
#include <cstdint>

#include "dataset/dataset_trace.h"
#include "shell/survey_data.h"

namespace {

constexpr double TWO_PI = 6.2831853;

// Horizontal positions of C1, C2, P1, P2.
struct Datum_Layout {
    double x[4];
    double y[4];
};
// Indices into Datum_Layout; the order must match the initialiser lists in
// Numeric_Geometric_Factor_Error.
enum { C1 = 0, C2 = 1, P1 = 2, P2 = 3 };

double Distance(const Datum_Layout& g, int a, int b)
{
    const double dx = g.x[a] - g.x[b], dy = g.y[a] - g.y[b];
    return std::sqrt(dx * dx + dy * dy);
}

// Geometric factor of a configuration, sign kept; 1000000 for a zero sum.
double Factor(const Datum_Layout& g, int nelec)
{
    if (nelec < 3)
        return TWO_PI * Distance(g, C1, P1);
    // With C1, P1, P2 and C2 at x = 0, 1, 2 and 3, the first two terms give 0.5 and the C2 terms
    // add 0.5, so d = 1 and the factor is 6.283. Without C2, d = 0.5 and the factor is 12.566.
    double d = 1.0 / Distance(g, C1, P1) - 1.0 / Distance(g, C1, P2);
    if (nelec >= 4)
        d += -1.0 / Distance(g, C2, P1) + 1.0 / Distance(g, C2, P2);
    if (d == 0.0)
        return 1000000.0;
    return TWO_PI / d;
}

}  // namespace

double Numeric_Geometric_Factor_Error(const Survey_Data* s, int i, double* k_out)
{
    Datum_Layout g = {{s->c1_x[i], s->c2_x[i], s->p1_x[i], s->p2_x[i]},
                      {s->c1_y[i], s->c2_y[i], s->p1_y[i], s->p2_y[i]}};
    const int nelec = s->data_nelec[i];
    // Tied to the array size so that the relative shift is the same for short and long arrays:
    // 0.0005 for a C1-P1 distance of 5.
    const double step = 0.0001 * Distance(g, C1, P1);
    const double k0 = Factor(g, nelec);

    // Ordered so that the first nperturbed entries are exactly the electrodes Factor uses: C1 and
    // P1, then P2 from three electrodes, then C2 from four.
    int perturbed[4] = {C1, P1, P2, C2};
    const int nperturbed = nelec < 3 ? 2 : (nelec == 3 ? 3 : 4);
    double sum_sq = 0.0;
    for (int u = 0; u < nperturbed; ++u) {
        const int e = perturbed[u];
        for (int axis = 0; axis < 2; ++axis) {
            double* coordinate = axis == 0 ? &g.x[e] : &g.y[e];
            // One coordinate moves at a time. Putting back the saved value, rather than
            // subtracting the step, leaves no rounding residue for the next derivative.
            const double saved = *coordinate;
            *coordinate = saved + step;
            const double diff = (Factor(g, nelec) - k0) / step;
            *coordinate = saved;
            sum_sq += diff * diff;
        }
    }
    const double gnorm = std::sqrt(sum_sq);
    // For two electrodes 5 apart along x, the two x derivatives are about -6.283 and 6.283 and the
    // y ones almost 0, so gnorm is about 8.886, k0 is 31.416 and the result about 0.283.
    const double rel = gnorm / k0;
    if (Dataset_Tracing() && i < 100) {
        const double value = s->app_res[i];
        Dataset_Trace("%5d %12.3f %12.3f %12.4f app.res.err= %10.2f,%8.2f\n", i, k0, gnorm, rel,
                      value, std::fabs(rel * value));
    }
    *k_out = k0;
    return rel;
}

void Estimate_Error_Data(Survey_Data* s)
{
    const int64_t n = s->num_data;
    const double resistance_error = s->noise_per_current;
    const double position_error = s->elec_position_error;
    Dataset_Trace("Estimate_Error_Data\nresistance error %12.6f\n", resistance_error);
    // Errors already present are kept, which also stops a second call from estimating or scaling
    // again.
    if (s->data_err != 0)
        return;

    double rel_sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        double k = 0.0;
        const double e = Numeric_Geometric_Factor_Error(s, (int)i, &k);
        const double value = s->app_res[i];
        const double resistance_term = std::fabs(resistance_error * k);
        // The absolute values keep a negative factor or datum from cancelling the other term. With
        // k = 31.4, e = 0.283, a value of 100, a resistance error of 0.001 and a position error of
        // 0.01, the terms are 0.0314 and 0.283, in total about 0.314.
        const double position_term = std::fabs(position_error * e * value);
        const float error = (float)(resistance_term + position_term);
        s->data_error[i] = error;
        // A zero value (possible in a later-series layout) has no relative error.
        const double c = value != 0.0 ? std::fabs(error / value) : 0.0;
        // Uses the relative error before any scaling: 0.00314 on an IP value of 20 gives about
        // 0.063.
        if (s->ip_type > 0)
            s->ip_error[i] = (float)std::fabs(c * s->ip_value[i]);
        rel_sum += c;
        if (Dataset_Tracing()) {
            Dataset_Trace("%1d %11.2f,%11.2f %11.2f,%11.2f %11.2f,%11.2f %11.2f,%11.2f   %10.3f "
                          "gf=%10.2f,%9.3f  gfre=%9.4f,%9.4f  total err=%9.4f\n",
                          s->data_nelec[i], s->c1_x[i], s->c1_y[i], s->c2_x[i], s->c2_y[i],
                          s->p1_x[i], s->p1_y[i], s->p2_x[i], s->p2_y[i], value, k,
                          resistance_term, e, position_term, (double)error);
        }
    }
    Dataset_Trace("average log weight %6.2f\n", n > 0 ? rel_sum / (double)n : 0.0);

    s->data_err = 1;
    s->error_type = 1;
    Dataset_Trace("scale error %d\n", (int)s->error_scaling);
    // Scaling makes the smallest error 1 and keeps the ratios: 0.2 and 0.5 become 1 and 2.5.
    if (s->error_scaling == 1 && n > 0) {
        float smallest = s->data_error[0], largest = s->data_error[0];
        for (int64_t i = 1; i < n; ++i) {
            smallest = std::fmin(smallest, s->data_error[i]);
            largest = std::fmax(largest, s->data_error[i]);
        }
        Dataset_Trace("resis min %12.4e max %12.4e\n", (double)smallest, (double)largest);
        // A zero smallest error (no noise and no position error) leaves the
        // errors as they are rather than dividing by zero.
        if (smallest > 0.0f)
            for (int64_t i = 0; i < n; ++i)
                s->data_error[i] /= smallest;
        // IP errors are divided by their own minimum, independently of the resistivity errors. One
        // zero IP error is enough to leave them all unscaled.
        if (s->ip_type > 0) {
            float ip_smallest = s->ip_error[0];
            for (int64_t i = 1; i < n; ++i)
                ip_smallest = std::fmin(ip_smallest, s->ip_error[i]);
            if (ip_smallest > 0.0f)
                for (int64_t i = 0; i < n; ++i)
                    s->ip_error[i] /= ip_smallest;
        }
        s->errors_scaled = 1;
    }
}

void Mean_Relative_Error(Survey_Data* s)
{
    s->mean_rel_error = 0.0f;
    s->mean_rel_error_percent = 0.0f;
    if (s->data_err < 1)
        return;
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        const double value = s->app_res[i];
        const double error = s->data_error[i];
        // Keeps each ratio below 100 and shuts out zero values, so the division is always defined.
        // A value of 0.5 with an error of 60 is left out, since 0.5 is not above 0.6.
        if (std::fabs(value) > 0.01 * std::fabs(error)) {
            sum += std::fabs(error / value);
            ++count;
        }
    }
    const double mean = count > 0 ? sum / (double)count : 0.0;
    s->mean_rel_error = (float)mean;
    s->mean_rel_error_percent = (float)(100.0 * mean);
}

void Error_Estimate_Statistics(Survey_Data* s)
{
    // Cleared before the early return so that results of a previous data set do not linger.
    s->error_rel_min = s->error_rel_max = s->error_rel_mean = 0.0f;
    s->error_rel_above_4pct = 0;
    if (s->data_err <= 0 || s->num_data < 1)
        return;
    double lo = 0.0, hi = 0.0, sum = 0.0;
    int32_t above = 0;
    for (int64_t i = 0; i < s->num_data; ++i) {
        const double value = s->app_res[i];
        // A zero value counts as a 100% error and so also as above 4%. Unlike in
        // Mean_Relative_Error, no datum is skipped, hence the division by num_data below.
        const double r = value != 0.0 ? std::fabs(s->data_error[i] / value) : 1.0;
        if (i == 0 || r < lo)
            lo = r;
        if (i == 0 || r > hi)
            hi = r;
        sum += r;
        if (r > 0.04)
            ++above;
    }
    s->error_rel_min = (float)lo;
    s->error_rel_max = (float)hi;
    s->error_rel_mean = (float)(sum / (double)s->num_data);
    s->error_rel_above_4pct = above;
}
