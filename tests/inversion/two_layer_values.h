// Exact apparent resistivities of a two-layer earth for the batch-run tests
// (the image series of a point source at the surface), and the random
// electrode sets of their general-array surveys.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "examples/example_survey.h"

// Apparent resistivity of a surface set (count 3: the pole C1 with P1, P2;
// count 4: C1, C2, P1, P2) over rho1 of thickness h on rho2 (image series),
// and its geometric sum (1/m).
inline double Two_Layer_Value(const example::Datum& d, double rho1, double rho2, double h, double* sum)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    const double c[2][2] = {{d.c1x, d.c1y}, {d.c2x, d.c2y}};
    const double p[2][2] = {{d.p1x, d.p1y}, {d.p2x, d.p2y}};
    // Terms: C1P1 - C1P2 (- C2P1 + C2P2).
    double S = 0.0, layered = 0.0;
    for (int a = 0; a < (d.count == 4 ? 2 : 1); ++a)
        for (int b = 0; b < 2; ++b) {
            const double sign = (a == b) ? 1.0 : -1.0;
            const double r = std::hypot(c[a][0] - p[b][0], c[a][1] - p[b][1]);
            double series = 0.0, kn = 1.0;
            for (int n = 1; n < 4000 && std::fabs(kn) > 1e-16; ++n) {
                kn *= k;
                series += kn / std::sqrt(r * r + 4.0 * n * n * h * h);
            }
            S += sign / r;
            layered += sign * (1.0 / r + 2.0 * series);
        }
    *sum = S;
    return rho1 * layered / S;
}

// Adds d with its exact value, the potential electrodes exchanged where the
// transfer is negative. Returns the value; *sum (when given) its geometric
// sum after the exchange.
inline double Add_Two_Layer_Datum(example::Datum d, double rho1, double rho2, double h,
                                  std::vector<example::Datum>* data, std::vector<float>* values,
                                  double* sum = nullptr)
{
    double S = 0;
    double v = Two_Layer_Value(d, rho1, rho2, h, &S);
    if (S < 0) {
        std::swap(d.p1x, d.p2x);
        std::swap(d.p1y, d.p2y);
        v = Two_Layer_Value(d, rho1, rho2, h, &S);
    }
    data->push_back(d);
    values->push_back(static_cast<float>(v));
    if (sum)
        *sum = S;
    return v;
}

// Random electrode sets (splitmix64, the same on every library).
struct Electrode_Picks {
    uint64_t state = 0x5DEECE66DULL;
    int Next(int n)
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return static_cast<int>(z % static_cast<uint64_t>(n));
    }
};
