// Exact apparent resistivities of a two-layer earth for the batch-run tests
// (the image series of a point source at the surface).
#pragma once

#include <cmath>

#include "examples/example_survey.h"

// Apparent resistivity of a surface four-electrode set over rho1 of
// thickness h on rho2 (image series), and its geometric sum (1/m).
inline double Two_Layer_Value(const example::Datum& d, double rho1, double rho2, double h, double* sum)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    const double ex[4][3] = {{d.c1x, d.c1y, 0}, {d.c2x, d.c2y, 0}, {d.p1x, d.p1y, 0}, {d.p2x, d.p2y, 0}};
    // Terms: C1P1 - C1P2 - C2P1 + C2P2.
    const int terms[4][3] = {{0, 2, 1}, {0, 3, -1}, {1, 2, -1}, {1, 3, 1}};
    double S = 0.0, layered = 0.0;
    for (const auto& t : terms) {
        const double r = std::hypot(ex[t[0]][0] - ex[t[1]][0], ex[t[0]][1] - ex[t[1]][1]);
        S += t[2] / r;
        double series = 0.0, kn = 1.0;
        for (int n = 1; n < 2000; ++n) {
            kn *= k;
            series += kn / std::sqrt(r * r + 4.0 * n * n * h * h);
        }
        layered += t[2] * (1.0 / r + 2.0 * series);
    }
    *sum = S;
    return rho1 * layered / S;
}
