// The potential of a point current on the surface of two quarter-spaces
// that meet in a vertical plane (a vertical contact), by the method of
// images, and a table of data on, beside and across such a contact.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "forward_fixture.h"

// The potential at b of a unit current at a (grid positions, both on the
// surface), resistivity rho1 for x < xc and rho2 for x > xc. A current in
// one side gives there its own half-space term and an image mirrored in
// the contact with the reflection k = (rho2 - rho1) / (rho2 + rho1) (its
// sign turned from the other side); across the contact it passes with
// 1 + k. On the contact the potential is 2 rho1 rho2 / (rho1 + rho2) over
// 2 pi r on both sides (the flux of 1 / r does not cross a plane through
// the current). Complex resistivities (T std::complex<double>) make k
// complex.
template <typename T>
T Contact_Potential(T rho1, T rho2, double xc, const int* a, const int* b)
{
    const double r = std::hypot(a[0] - b[0], a[1] - b[1]);
    auto side = [&](double x) { return x < xc - 1e-9 ? 1 : x > xc + 1e-9 ? 2 : 0; };
    const int sa = side(a[0]), sb = side(b[0]);
    const T k = (rho2 - rho1) / (rho2 + rho1);
    if (sa == 0 || sb == 0 || sa != sb)
        return 2.0 * rho1 * rho2 / (rho1 + rho2) / (2.0 * M_PI * r);
    const T rho = sa == 1 ? rho1 : rho2;
    const T kk = sa == 1 ? k : -k;
    const double mirror = std::hypot(2.0 * xc - a[0] - b[0], a[1] - b[1]);
    return rho / (2.0 * M_PI) * (1.0 / r + kk / mirror);
}

// Data along the line y = 3 of a 13 x 7 grid with the contact at x = 6: the
// current on the contact and the potential 1 and 2 spacings off it on
// either side, both electrodes on one side, across the contact, along it,
// and dipole-dipole sets across it and from it.
inline std::vector<Named_Datum> Contact_Table()
{
    return {{"pole-pole on", {{6, 3}, {0, 0}, {4, 3}, {0, 0}, 2}},
            {"pole-pole on", {{6, 3}, {0, 0}, {5, 3}, {0, 0}, 2}},
            {"pole-pole on", {{6, 3}, {0, 0}, {7, 3}, {0, 0}, 2}},
            {"pole-pole on", {{6, 3}, {0, 0}, {8, 3}, {0, 0}, 2}},
            {"pole-pole side 1", {{5, 3}, {0, 0}, {3, 3}, {0, 0}, 2}},
            {"pole-pole side 2", {{7, 3}, {0, 0}, {9, 3}, {0, 0}, 2}},
            {"pole-pole across", {{5, 3}, {0, 0}, {7, 3}, {0, 0}, 2}},
            {"pole-pole along", {{6, 1}, {0, 0}, {6, 5}, {0, 0}, 2}},
            {"dipole-dipole across", {{5, 3}, {4, 3}, {7, 3}, {8, 3}, 4}},
            {"dipole-dipole from", {{6, 3}, {5, 3}, {7, 3}, {8, 3}, 4}},
            {"dipole-dipole to", {{3, 3}, {2, 3}, {5, 3}, {6, 3}, 4}}};
}
