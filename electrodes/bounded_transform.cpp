#include "electrodes/bounded_transform.h"

#include <cmath>

// Precision: the quotient of mode 0 is formed in double precision and rounded
// to single; square roots, sines and arcsines of the transforms are single
// precision; sin 2u of the derivative and the final sums are double precision
// rounded to single.

float Bounded_Transform(float x, float lo, float hi, int mode, int on)
{
    if (on != 1)
        return x;
    if (mode == 0) {
        if (hi == lo)
            return 0.0f;
        const float r = static_cast<float>((static_cast<double>(x) - lo) / (static_cast<double>(hi) - lo));
        if (r == 0.0f)
            return 0.0f;
        return std::asin(std::sqrt(std::fabs(r)));
    }
    const float d = mode == 1 ? x - lo : hi - x;
    if (d == 0.0f)
        return 0.0f;
    return std::sqrt(std::fabs(d));
}

float Bounded_Inverse_Transform(float u, float lo, float hi, int mode, int on)
{
    if (on != 1)
        return u;
    if (mode == 0) {
        const float s = std::sin(u);
        return static_cast<float>(lo + (static_cast<double>(hi) - lo) * static_cast<double>(s * s));
    }
    const double u2 = static_cast<double>(u * u);
    return static_cast<float>(mode == 1 ? lo + u2 : hi - u2);
}

float Bounded_Transform_Derivative(float x, float lo, float hi, int mode, int on)
{
    if (on != 1)
        return 1.0f;
    if (mode == 0) {
        if (hi == lo)
            return 0.0f;
        const float u = Bounded_Transform(x, lo, hi, 0, 1);
        return static_cast<float>((static_cast<double>(hi) - lo) * std::sin(2.0 * static_cast<double>(u)));
    }
    const float d = std::sqrt(std::fabs(mode == 1 ? x - lo : hi - x));
    return mode == 1 ? 2.0f * d : -2.0f * d;
}
