// Small numerical routines shared across the program.
#include "shell/numeric.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "shell/sorting.h"

namespace {

// Rounds a magnitude (>= 0) half up, saturating at INT_MAX.
int Round_Magnitude(double v)
{
    // The limit is tested before the cast because converting a double outside the int range is
    // undefined.
    if (v >= 2147483647.0)
        return INT_MAX;
    double f = std::floor(v);
    int r = static_cast<int>(f);
    // The fraction is compared instead of flooring v + 0.5, since that addition can itself round
    // up: the double just below 0.5 would then give 1.
    if (v - f >= 0.5)
        r += 1;
    return r;
}

// Rounds the magnitude and puts the sign back, so both signs behave alike: -2.5 becomes 2.5, then
// 3, then -3. A plain half-up rule would give -2.
int Round_Half_Away(double v)
{
    if (std::isnan(v) || v == 0.0)
        return 0;
    if (v > 0.0)
        return Round_Magnitude(v);
    // Tested before the negation because the magnitude 2147483648 has no int value.
    if (v <= -2147483648.0)
        return INT_MIN;
    return -Round_Magnitude(-v);
}

// One scan serves plain and absolute values: get(i) supplies the i-th value already transformed,
// so the NaN rule is the same for both.
template <class Get>
float Range_Scan(int64_t n, Get get, float* maximum)
{
    if (n < 1) {
        *maximum = 0.0f;
        return 0.0f;
    }
    float mn = get(0), mx = mn;
    // A NaN first value would make every later comparison false; it gets the
    // same guard as a NaN met during the scan.
    bool undefined = std::isnan(mn);
    for (int64_t i = 1; i < n && !undefined; ++i) {
        float v = get(i);
        // A NaN fails both comparisons, so mn and mx still describe the values before it when the
        // loop stops. Values after it are not read.
        if (v < mn)
            mn = v;
        else if (v > mx)
            mx = v;
        undefined = std::isnan(v);
    }
    if (undefined) {
        *maximum = 1e10f;
        // The values 5, NaN give 9.9e-7, while -3, NaN give -3. With a NaN in first place there is
        // no minimum so far, and 9.9e-7 is returned.
        return (std::isnan(mn) || mn > 9.9e-7f) ? 9.9e-7f : mn;
    }
    *maximum = mx;
    return mn;
}

// Generator state kept between calls. cached_value means something only while cached is true.
struct Noise_State {
    std::mt19937_64 engine;
    bool seeded = false;
    bool cached = false;
    float cached_value = 0.0f;
};

// The state is built at the first call and lives until the process ends, so seeding and filling
// work on the same generator.
Noise_State& Noise()
{
    static Noise_State state;
    return state;
}

}  // namespace

int Round_To_Int(float value)
{
    return Round_Half_Away(static_cast<double>(value));
}

int Round_Double_To_Int(double value)
{
    return Round_Half_Away(value);
}

float Data_Range(int64_t n, const float* values, float* maximum)
{
    return Range_Scan(n, [values](int64_t i) { return values[i]; }, maximum);
}

// Since absolute values are not negative, a scan stopped by a NaN gives a minimum between 0 and
// 9.9e-7.
float Data_Range_Abs(int64_t n, const float* values, float* maximum)
{
    return Range_Scan(n, [values](int64_t i) { return std::fabs(values[i]); }, maximum);
}

// A NaN after the first place fails both comparisons and is passed over. A NaN in first place
// makes every comparison false and comes back as both results.
double Min_Max_Double(int64_t n, const double* values, double* maximum)
{
    if (n < 1) {
        *maximum = 0.0;
        return 0.0;
    }
    double mn = values[0], mx = values[0];
    for (int64_t i = 1; i < n; ++i) {
        if (values[i] < mn)
            mn = values[i];
        else if (values[i] > mx)
            mx = values[i];
    }
    *maximum = mx;
    return mn;
}

// The flagged magnitudes are copied out first, so sorting leaves the caller's values and their
// order alone. Only a flag of exactly 1 counts, not every non-zero byte.
float Median_Absolute_Value(int64_t n, const float* values, const uint8_t* flags)
{
    std::vector<float> chosen;
    for (int64_t i = 0; i < n; ++i)
        if (flags[i] == 1)
            chosen.push_back(std::fabs(values[i]));
    if (chosen.empty())
        return 0.0f;
    // The sort needs an index array as long as its data; the order it records is not used here.
    std::vector<int32_t> index(chosen.size());
    Sort_Floats_With_Index(0, chosen.data(), index.data(), static_cast<int64_t>(chosen.size()));
    // With four values sorted as 9, 7, 4, 1 the position is 4 / 2 = 2, which gives 4.
    return chosen[chosen.size() / 2];
}

// The slope of the fitted parabola is set to zero. For the points (0, 4), (1, 1), (3, 1) of (x -
// 2) squared the numerator is -24 and the denominator -6, so the result is 0.5 * 4 = 2. A parabola
// that opens downwards gives its maximum by the same formula, so the caller has to know which one
// it has.
float Parabola_Minimum(float y0, float x1, float y1, float x2, float y2)
{
    float numerator = (x1 * x1 - x2 * x2) * y0 + x2 * x2 * y1 - x1 * x1 * y2;
    float denominator = (x1 - x2) * y0 + x2 * y1 - x1 * y2;
    return 0.5f * numerator / denominator;
}

double Parabola_Minimum_Dbl(double y0, double x1, double y1, double x2, double y2)
{
    double numerator = (x1 * x1 - x2 * x2) * y0 + x2 * x2 * y1 - x1 * x1 * y2;
    double denominator = (x1 - x2) * y0 + x2 * y1 - x1 * y2;
    return 0.5 * numerator / denominator;
}

// The product of two floats fits a double exactly, so rounding enters only through the sum.
double Dot_Product(const float* a, const float* b, int64_t n)
{
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += static_cast<double>(a[i]) * static_cast<double>(b[i]);
    return sum;
}

void IP_Apparent_Resistivity(int64_t n, float* out, const float* resistivity,
                             const float* chargeability)
{
    // Each step in single precision, as the model values are held.
    for (int64_t i = 0; i < n; ++i) {
        // Resistivity 100 with chargeability 0.2 goes through 0.01 and 0.008 to 125. A
        // chargeability of 1 makes the reduced conductivity 0 and the result infinite. Both inputs
        // of element i are read before out[i] is written, so out may be one of the input arrays.
        float conductivity = 1.0f / resistivity[i];
        float reduced = conductivity * (1.0f - chargeability[i]);
        out[i] = 1.0f / reduced;
    }
}

float Chargeability_From_IP_Value(float value, float apparent_resistivity, int ip_type,
                                  float first_frequency, float second_frequency)
{
    switch (ip_type) {
    case IP_TYPE_CHARGEABILITY:
    case IP_TYPE_PHASE_ANGLE:
        return value / 1000.0f;
    case IP_TYPE_METAL_FACTOR:
        // A metal factor of 500 at 20 apparent resistivity gives 0.1, and
        // IP_Value_From_Chargeability turns 0.1 back into 500.
        return value * apparent_resistivity / 100000.0f;
    case IP_TYPE_PERCENT_FREQUENCY_EFFECT: {
        // Catches the value 1000 that IP_Value_From_Chargeability returns for a chargeability of
        // 0.9 or more; the exact chargeability is not recovered.
        if (std::fabs(value) >= 900.0f)
            return 0.99f;
        float e = value * 0.01f;
        // With both frequencies known, the frequency effect over their ratio
        // gives the chargeability through the Cole-Cole exponent 1/1.32.
        if (first_frequency > 0.0f && second_frequency > first_frequency && 1.0f + e > 0.0f)
            return 1.32f * std::log(1.0f + e) / std::log(second_frequency / first_frequency);
        // Without usable frequencies a value of 25 gives 0.25 / 1.25 = 0.2.
        return e / (1.0f + e);
    }
    default:
        return value;
    }
}

float IP_Value_From_Chargeability(float chargeability, float apparent_resistivity, int ip_type,
                                  float first_frequency, float second_frequency)
{
    switch (ip_type) {
    case IP_TYPE_CHARGEABILITY:
    case IP_TYPE_PHASE_ANGLE:
        return chargeability * 1000.0f;
    case IP_TYPE_METAL_FACTOR:
        return chargeability * 100000.0f / apparent_resistivity;
    case IP_TYPE_PERCENT_FREQUENCY_EFFECT: {
        // The cap keeps the division by 1 - chargeability away from zero. Below 0.9 the formula
        // without frequencies stays under 900, where the reverse conversion has its own limit.
        if (chargeability >= 0.9f)
            return 1000.0f;
        if (first_frequency > 0.0f && second_frequency > first_frequency) {
            float g = chargeability / 1.32f;
            float r = second_frequency / first_frequency;
            // A chargeability of 0.0546 at a frequency ratio of 10 gives g near 0.0414 and a value
            // near 10. A ratio of 200 or more goes on to the formula without frequencies.
            if (g < 10.0f && r < 200.0f)
                return 100.0f * (std::pow(r, g) - 1.0f);
        }
        return 100.0f * chargeability / (1.0f - chargeability);
    }
    default:
        return chargeability;
    }
}

// Finds the zero of F(z) by false position between two depths tied to the array size. For r11 =
// r22 = 1 and r12 = r21 = 2, K is 0.5, the bracket runs from 0.002 to 1.998 and the depth comes
// out near 0.519.
float Median_Depth_Of_Investigation(float r11, float r12, float r21, float r22,
                                    int electrode_count)
{
    if (electrode_count <= 2)
        return 0.84133f * r11;
    // The bracket: the widest spacing of the array, remote electrodes excepted.
    float h = r11;
    if (r12 < 10000.0f && r12 > h)
        h = r12;
    if (electrode_count > 3) {
        if (r21 < 10000.0f && r21 > h)
            h = r21;
        if (r22 < 10000.0f && r22 > h)
            h = r22;
    }
    // S(z) is the signal of the ground above depth z for a point-electrode
    // array; S(0) = 2K and S(inf) = 0, so F(z) = K - S(z) vanishes at the depth
    // above which half the signal comes from.
    const float k = 0.5f * (1.0f / r11 - 1.0f / r21 - 1.0f / r12 + 1.0f / r22);
    auto f = [&](float z) {
        float z4 = 4.0f * z * z;
        float s = 1.0f / std::sqrt(r11 * r11 + z4) - 1.0f / std::sqrt(r21 * r21 + z4) -
                  1.0f / std::sqrt(r12 * r12 + z4) + 1.0f / std::sqrt(r22 * r22 + z4);
        return k - s;
    };
    float za = 0.001f * h, zb = 0.999f * h;
    float fa = f(za), fb = f(zb);
    // F runs from about -K near the surface towards K, so a negative K gives the positive end
    // first. After the swap za holds the negative end, which the updates in the loop rely on; za
    // may then be the deeper one.
    if (fa > fb) {
        std::swap(za, zb);
        std::swap(fa, fb);
    }
    // Regula falsi.
    float z = za, previous = za;
    for (int step = 0; step < 30; ++step) {
        // The new depth is where the straight line through both ends crosses zero. It replaces the
        // end whose sign it shares.
        z = za + (zb - za) * fa / (fa - fb);
        float fz = f(z);
        if (fz < 0.0f) {
            za = z;
            fa = fz;
        } else {
            zb = z;
            fb = fz;
        }
        // The tolerance is in the unit of the distances. If it is not met in 30 steps the last
        // estimate is returned.
        if (std::fabs(z - previous) < 1e-5f)
            break;
        previous = z;
    }
    return z;
}

// The axes are searched separately, which suffices because the nodes form a rectangular grid. A
// point outside the grid takes the value of an edge node.
float Nearest_Grid_Value(float x, float y, int64_t nx, int64_t ny, const float* grid_x,
                         const float* grid_y, const float* values)
{
    if (nx < 1 || ny < 1)
        return 0.0f;
    int64_t ix = 0, iy = 0;
    for (int64_t i = 1; i < nx; ++i)
        if (std::fabs(x - grid_x[i]) < std::fabs(x - grid_x[ix]))
            ix = i;
    for (int64_t j = 1; j < ny; ++j)
        if (std::fabs(y - grid_y[j]) < std::fabs(y - grid_y[iy]))
            iy = j;
    // With nx = 5, column 2 of row 1 is entry 2 + 1 * 5 = 7.
    return values[ix + iy * nx];
}

float Nearest_Point_Value(float x, float y, int64_t n, const float* point_x,
                          const float* point_y, const float* values)
{
    if (n < 1)
        return 0.0f;
    int64_t best = 0;
    // Squared distances order the points as the distances do, so no root is taken.
    float best_d = (x - point_x[0]) * (x - point_x[0]) + (y - point_y[0]) * (y - point_y[0]);
    for (int64_t i = 1; i < n; ++i) {
        float d = (x - point_x[i]) * (x - point_x[i]) + (y - point_y[i]) * (y - point_y[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return values[best];
}

int Polygon_Convexity(const float* xy, int64_t n)
{
    if (n < 3)
        return 0;
    int64_t positive = 0, negative = 0;
    for (int64_t l = 0; l < n; ++l) {
        const float* a = xy + 2 * l;
        const float* b = xy + 2 * ((l + 1) % n);
        const float* c = xy + 2 * ((l + 2) % n);
        // Cross product of two successive edges, with the indices wrapping so that the last turns
        // use vertices 0 and 1 again. The square (0,0), (1,0), (1,1), (0,1) gives 1 at each corner
        // and so -1 as the result.
        double t = (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(c[1]) - b[1]) -
                   (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(c[0]) - b[0]);
        if (t > 0.0)
            ++positive;
        else if (t < 0.0)
            ++negative;
    }
    if (positive == n)
        return -1;
    if (negative == n)
        return 1;
    return 0;
}

// The polygon (0,0), (0,1), (1,1), (1,0) has a first turn of -1 and becomes (0,0), (1,0), (1,1),
// (0,1).
void Orient_Polygon(int64_t n, int32_t* x, int32_t* y)
{
    if (n < 3)
        return;
    // Products of coordinate differences in 64 bits.
    int64_t t = (int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[1]) -
                (int64_t(y[1]) - y[0]) * (int64_t(x[2]) - x[1]);
    // The turn at vertex 2 decides only when the first three vertices lie on a line. If it is zero
    // too, the order stays as it is.
    if (t == 0 && n >= 4)
        t = (int64_t(x[2]) - x[1]) * (int64_t(y[3]) - y[2]) -
            (int64_t(x[3]) - x[2]) * (int64_t(y[2]) - y[1]);
    if (t >= 0)
        return;
    // Reverse vertices 1 .. n-1 in place (no fixed-size scratch table).
    for (int64_t a = 1, b = n - 1; a < b; ++a, --b) {
        std::swap(x[a], x[b]);
        std::swap(y[a], y[b]);
    }
}

float Electrode_Pair_Angle(float dx, float dy, float* max_dx, float* max_dy)
{
    // The test also keeps a zero dy out of the division when dx is not negative. Equal dx and dy
    // give about 0.785.
    float angle = (dy > 1e-4f * dx) ? std::atan(dx / dy) : 1.5707963f;
    // The maxima are only ever raised, so the caller sets their starting values before the first
    // pair.
    if (dx > *max_dx)
        *max_dx = dx;
    if (dy > *max_dy)
        *max_dy = dy;
    return angle;
}

void Seed_Gaussian_Noise(uint64_t seed)
{
    Noise_State& s = Noise();
    s.engine.seed(seed);
    s.seeded = true;
    // Without this the first value after seeding could be left over from the old sequence.
    s.cached = false;
}

void Fill_Gaussian_Noise(int64_t n, float* values)
{
    Noise_State& s = Noise();
    // Seeding comes before the test of n, so even an empty request seeds the generator.
    if (!s.seeded) {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        s.engine.seed(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        s.seeded = true;
    }
    if (n < 1)
        return;
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double sum_squares = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        float v;
        // Values are made in pairs. A request for three with nothing cached draws two pairs and
        // leaves one value for the next call.
        if (s.cached) {
            v = s.cached_value;
            s.cached = false;
        } else {
            // Marsaglia's polar method: a point in the unit disc gives two
            // independent normal values.
            float p, q, r;
            // Points outside the disc are drawn again, and so is the centre, where the logarithm
            // has no finite value.
            do {
                p = static_cast<float>(uniform(s.engine));
                q = static_cast<float>(uniform(s.engine));
                r = p * p + q * q;
            } while (r >= 1.0f || r <= 0.0f);
            float f = std::sqrt(-2.0f * std::log(r) / r);
            v = q * f;
            s.cached_value = p * f;
            s.cached = true;
        }
        values[i] = v;
        sum_squares += static_cast<double>(v) * v;
    }
    double rms = std::sqrt(sum_squares / static_cast<double>(n));
    // Scaling uses the values of this call only, so a single value becomes 1 or -1 up to rounding.
    // The cached value stays unscaled and is scaled with the call that uses it. The mean is not
    // removed.
    if (rms > 0.0) {
        float scale = static_cast<float>(1.0 / rms);
        for (int64_t i = 0; i < n; ++i)
            values[i] *= scale;
    }
}

// The observed value is overwritten, so a caller that needs it later has to keep a copy.
void Fill_Missing_Datum(float* observed, const float* calculated, float* residuals, int64_t i)
{
    observed[i] = calculated[i];
    residuals[i] = 0.0f;
}
