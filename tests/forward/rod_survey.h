// The long-electrode survey of the forward tests and of bench/forward_bench
// --long, and its reference: rods that give off their current uniformly
// along their length, the point-source potentials of a half-space and of a
// two-layer earth (image series) averaged over the rods by quadrature.
#pragma once

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "forward_fixture.h"

namespace rod_survey {

inline constexpr double PI = 3.14159265358979323846;

// The mean of f over [a, b]: composite five-point Gauss-Legendre.
template <class F>
inline double Mean(F f, double a, double b, int parts = 64)
{
    static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0,
                                0.5384693101056831, 0.9061798459386640};
    static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                                0.4786286704993665, 0.2369268850561891};
    const double h = (b - a) / parts;
    double sum = 0.0;
    for (int p = 0; p < parts; ++p)
        for (int q = 0; q < 5; ++q)
            sum += w[q] * f(a + h * (p + 0.5 + 0.5 * x[q]));
    return 0.5 * sum / parts;
}

// Potential on the surface at horizontal distance r of a unit current at
// depth z in the first layer (resistivity rho1, thickness h, reflection
// coefficient k; k = 0 for a half-space).
inline double Buried_Source(double r, double z, double rho1, double h, double k)
{
    auto R = [r](double d) { return 1.0 / std::sqrt(r * r + d * d); };
    double sum = R(z), kn = 1.0;
    for (int n = 1; n < 400 && k != 0.0; ++n) {
        kn *= k;
        sum += kn * (R(2 * n * h - z) + R(2 * n * h + z));
    }
    return rho1 * sum / (2.0 * PI);
}

// Potential at horizontal distance r and depth z of a unit current at depth
// zs, both in the first layer (as above): the source and its image in the
// surface, and the images of both in the interface and the surface.
inline double Layer_Pair(double r, double z, double zs, double rho1, double h, double k)
{
    auto R = [r](double d) { return 1.0 / std::sqrt(r * r + d * d); };
    double sum = R(z - zs) + R(z + zs), kn = 1.0;
    for (int n = 1; n < 400 && k != 0.0; ++n) {
        kn *= k;
        const double a = 2 * n * h;
        sum += kn * (R(a + z - zs) + R(a - z + zs) + R(a + z + zs) + R(a - z - zs));
    }
    return rho1 * sum / (4.0 * PI);
}

// An electrode of a test datum: grid position and its rod's length (0 for a
// point electrode on the surface).
struct Test_Electrode {
    int x, y;
    double rod;
    int number;  // electrode number in the fixture
};

// Potential at P of a unit current at C over the two-layer earth (rods in the
// first layer): the mean over the rods of the point potentials.
inline double Pair_Potential(const Test_Electrode& c, const Test_Electrode& p, double rho1, double h,
                             double k)
{
    const double r = std::hypot(c.x - p.x, c.y - p.y);
    if (c.rod > 0 && p.rod > 0)
        return Mean([&](double z1) {
            return Mean([&](double z2) { return Layer_Pair(r, z2, z1, rho1, h, k); }, 0.0, p.rod, 32);
        }, 0.0, c.rod, 32);
    const double L = c.rod > 0 ? c.rod : p.rod;
    if (L <= 0)
        return Buried_Source(r, 0.0, rho1, h, k);
    return Mean([&](double z) { return Buried_Source(r, z, rho1, h, k); }, 0.0, L);
}

struct Rod_Datum {
    Test_Electrode c1, c2, p1, p2;
    int count;
};

// The datum's potential as a share of the sum of its terms' magnitudes over
// a uniform ground (small near a null).
inline double Null_Share(const Rod_Datum& d)
{
    const double t[4] = {Pair_Potential(d.c1, d.p1, 1, 1, 0),
                         d.count >= 3 ? -Pair_Potential(d.c1, d.p2, 1, 1, 0) : 0.0,
                         d.count == 4 ? -Pair_Potential(d.c2, d.p1, 1, 1, 0) : 0.0,
                         d.count == 4 ? Pair_Potential(d.c2, d.p2, 1, 1, 0) : 0.0};
    return std::fabs(t[0] + t[1] + t[2] + t[3]) /
           (std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2]) + std::fabs(t[3]));
}

inline double Rod_Transfer(const Rod_Datum& d, double rho1, double h, double k)
{
    double v = Pair_Potential(d.c1, d.p1, rho1, h, k);
    if (d.count >= 3)
        v -= Pair_Potential(d.c1, d.p2, rho1, h, k);
    if (d.count == 4)
        v += -Pair_Potential(d.c2, d.p1, rho1, h, k) + Pair_Potential(d.c2, d.p2, rho1, h, k);
    return v;
}

// A rod that conducts far better than the ground around it (the rods of the
// survey below: 0.15 ohm along a rod against some 10 ohm into 20 ohm m
// ground) stands at one potential, and its current leaves it mostly near its
// ends, not evenly. Thin-wire boundary elements: the rod in segments of
// uniform current, the potential on its surface (radius a) at each
// segment's middle the same, the currents summing to 1. Point potentials of
// the two-layer earth as above.
struct Conducting_Rod {
    std::vector<double> edge, current;
};

inline Conducting_Rod Solve_Conducting_Rod(double L, double a, double rho1, double h, double k,
                                           int segments = 40)
{
    Conducting_Rod rod;
    const int n = segments;
    for (int j = 0; j <= n; ++j)
        rod.edge.push_back(L * j / n);
    // Unknowns: the n segment currents and the rod's potential.
    std::vector<std::vector<double>> M(n + 1, std::vector<double>(n + 2, 0.0));
    for (int i = 0; i < n; ++i) {
        const double z = 0.5 * (rod.edge[i] + rod.edge[i + 1]);
        for (int j = 0; j < n; ++j)
            M[i][j] = Mean([&](double zs) { return Layer_Pair(a, z, zs, rho1, h, k); }, rod.edge[j],
                           rod.edge[j + 1], std::abs(i - j) < 2 ? 8 : 1);
        M[i][n] = -1.0;
    }
    for (int j = 0; j < n; ++j)
        M[n][j] = 1.0;
    M[n][n + 1] = 1.0;
    for (int c = 0; c <= n; ++c) {
        int pivot = c;
        for (int r = c + 1; r <= n; ++r)
            if (std::fabs(M[r][c]) > std::fabs(M[pivot][c]))
                pivot = r;
        std::swap(M[c], M[pivot]);
        for (int r = c + 1; r <= n; ++r) {
            const double f = M[r][c] / M[c][c];
            for (int q = c; q <= n + 1; ++q)
                M[r][q] -= f * M[c][q];
        }
    }
    std::vector<double> x(n + 1, 0.0);
    for (int r = n; r >= 0; --r) {
        double v = M[r][n + 1];
        for (int q = r + 1; q <= n; ++q)
            v -= M[r][q] * x[q];
        x[r] = v / M[r][r];
    }
    rod.current.assign(x.begin(), x.begin() + n);
    return rod;
}

// The datum of one rod (the only rod of the datum) as the conducting rod
// gives it: its terms with the rod from the rod's segment currents.
inline double Conducting_Rod_Transfer(const Rod_Datum& d, const Conducting_Rod& rod, double rho1, double h,
                                      double k)
{
    auto G = [&](const Test_Electrode& c, const Test_Electrode& p) {
        if (c.rod <= 0 && p.rod <= 0)
            return Pair_Potential(c, p, rho1, h, k);
        const double r = std::hypot(c.x - p.x, c.y - p.y);
        double v = 0.0;
        for (size_t j = 0; j < rod.current.size(); ++j)
            v += rod.current[j] * Mean([&](double z) { return Buried_Source(r, z, rho1, h, k); }, rod.edge[j],
                                       rod.edge[j + 1], 4);
        return v;
    };
    double v = G(d.c1, d.p1);
    if (d.count >= 3)
        v -= G(d.c1, d.p2);
    if (d.count == 4)
        v += -G(d.c2, d.p1) + G(d.c2, d.p2);
    return v;
}

// A 13 x 7 grid with two rods of 1.5 units at (4, 3) and (11, 6): data
// with a rod as current electrode, as potential electrode, four-electrode
// data on and off the line, and the two rods in one datum (the second rod
// stands away from the other data, whose reference leaves it out). The rods
// conduct 1000 times better than 100 ohm m ground (1e-3 ohm m, 0.01
// square units).
struct Rod_Survey {
    std::vector<Rod_Datum> data;
    std::vector<bool> both_rods;

    void Build(Forward_Fixture* f, double rho1, double h, double k)
    {
        const double L = 1.5;
        auto P = [f](int x, int y) { return Test_Electrode{x, y, 0.0, y * f->survey->ngridx + x}; };
        const Test_Electrode A{4, 3, L, f->Add_Long_Electrode(4, 3, L, 1e-3f, 0.01)};
        const Test_Electrode B{11, 6, L, f->Add_Long_Electrode(11, 6, L, 1e-3f, 0.01)};
        for (int n = 1; n <= 4; ++n) {
            data.push_back({A, {}, P(4 + n, 4), P(5 + n, 4), 3});          // rod current, pole-dipole
            data.push_back({P(4 + n, 2), {}, A, P(5 + n, 2), 3});          // rod potential
            data.push_back({A, P(3, 3), P(4 + n, 3), P(5 + n, 3), 4});     // dipole-dipole
            data.push_back({P(5 + n, 1), P(6 + n, 1), A, P(3, 3), 4});     // rod potential dipole
            data.push_back({A, P(0, 3), P(4 - n, 5), P(5 - n, 6), 4});     // general, across the line
        }
        both_rods.assign(data.size(), false);
        data.push_back({A, {}, B, P(0, 6), 3});
        data.push_back({B, P(9, 6), A, P(0, 3), 4});
        both_rods.resize(data.size(), true);
        std::vector<Test_Datum> placeholders(data.size(), Test_Datum{{0, 0}, {1, 0}, {2, 0}, {3, 0}, 4});
        f->Set_Data(placeholders, 11);
        for (size_t i = 0; i < data.size(); ++i) {
            const Rod_Datum& d = data[i];
            f->c1[i] = d.c1.number;
            f->c2[i] = d.count == 4 ? d.c2.number : 0;
            f->p1[i] = d.p1.number;
            f->p2[i] = d.count >= 3 ? d.p2.number : 0;
            f->count[i] = d.count;
            // 1/k over a uniform ground: that ground's apparent resistivity
            // is its resistivity.
            f->geofac[i] = static_cast<float>(Rod_Transfer(d, 1.0, 1.0, 0.0));
            f->app_res[i] = static_cast<float>(Rod_Transfer(d, rho1, h, k) / f->geofac[i]);
        }
    }
};

}  // namespace rod_survey
