// The forward model of a general-array survey whose sets lie mostly off any
// line, some of them close to a null (the geometric sum down to 0.02 per
// unit spacing while its terms add up to 1-3 per spacing), over a uniform
// ground and over two layers, against the half-space and the image series.
// The mesh's error of each term of such a set (several per cent next to the
// electrodes) is larger than the set's potential: corrected as one sum, or
// left uncorrected, these sets came out negative over a uniform ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "forward_fixture.h"
#include "inversion/two_layer_values.h"

namespace {

constexpr int L = 13;

struct General_Set {
    Test_Datum datum;
    double share;  // |geometric sum| / sum of its terms' magnitudes
};

// 259 random sets of four electrodes within 6 spacings of the first, their
// geometric sum at least 0.02 per spacing, the potential pair ordered so that
// the half-space potential is positive (the picks of the batch-run survey).
std::vector<General_Set> General_Sets(uint64_t seed)
{
    Electrode_Picks pick;
    pick.state = seed;
    std::vector<General_Set> sets;
    while (sets.size() < 259) {
        int e[4];
        for (int& v : e)
            v = pick.Next(L * L);
        if (e[0] == e[1] || e[0] == e[2] || e[0] == e[3] || e[1] == e[2] || e[1] == e[3] || e[2] == e[3])
            continue;
        bool near = true;
        for (int q = 1; q < 4; ++q)
            near = near && std::hypot(e[q] % L - e[0] % L, e[q] / L - e[0] / L) <= 6.0;
        if (!near)
            continue;
        Test_Datum d{{e[0] % L, e[0] / L}, {e[1] % L, e[1] / L}, {e[2] % L, e[2] / L}, {e[3] % L, e[3] / L}, 4};
        auto r = [](const int* a, const int* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
        const double S = Datum_Transfer(d, [&](const int* a, const int* b) { return 1.0 / r(a, b); });
        if (std::fabs(S) < 0.02)
            continue;
        if (S < 0)
            std::swap(d.p1, d.p2);
        const double size = 1.0 / r(d.c1, d.p1) + 1.0 / r(d.c1, d.p2) + 1.0 / r(d.c2, d.p1) + 1.0 / r(d.c2, d.p2);
        sets.push_back({d, std::fabs(S) / size});
    }
    return sets;
}

// Potential at the surface, distance r from a unit current on the surface of
// rho1 of thickness h over rho2: the images at depths 2nh of strength k^n,
// k = (rho2 - rho1) / (rho2 + rho1).
double Layered_Potential(double rho1, double rho2, double h, double r)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    double sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000 && std::fabs(kn) > 1e-15; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * M_PI) * sum;
}

// Sets whose geometric sum is below this share of their terms' magnitudes
// count as near a null.
constexpr double NEAR_NULL_SHARE = 0.05;

TEST(ForwardGeneralArray, SetsNearANullOverUniformAndLayeredGround)
{
    // The survey of the batch run that stopped at its uniform start.
    const std::vector<General_Set> sets = General_Sets(3);
    std::vector<Test_Datum> data;
    int near_null = 0;
    for (const General_Set& s : sets) {
        data.push_back(s.datum);
        near_null += s.share < NEAR_NULL_SHARE ? 1 : 0;
    }
    ASSERT_GT(near_null, 5);
    struct Ground {
        double rho1, rho2;
    };
    const Ground grounds[] = {{100, 100}, {200, 20}, {20, 200}};
    const double h = 1.0;
    // The unit source with its correction and the layered references.
    for (int run = 0; run < 4; ++run) {
        const int fem = run % 2, mode = run < 2 ? 0 : 2;
        // Layer boundaries 0, 0.5, 1.0, ...: the interface lies on the third.
        Forward_Fixture f(L, L, Layer_Depths(0.5f, 1.0f, 7), 2, fem);
        f.Set_Data(data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        for (const Ground& g : grounds) {
            f.Set_Layers_From(0, static_cast<float>(g.rho1));
            f.Set_Layers_From(2, static_cast<float>(g.rho2));
            std::vector<double> exact(data.size());
            for (size_t i = 0; i < data.size(); ++i) {
                const double v = Datum_Transfer(data[i], [&](const int* a, const int* b) {
                    return Layered_Potential(g.rho1, g.rho2, h, std::hypot(a[0] - b[0], a[1] - b[1]));
                });
                exact[i] = v / f.geofac[i];
                // The observed data are the exact values, as in a run.
                f.app_res[i] = static_cast<float>(exact[i]);
            }
            // Over the layers values of the wrong sign are counted below,
            // not refused; the uniform ground (the first) must pass the
            // run's own check.
            if (g.rho1 != g.rho2)
                f.model->forward_data->trial_model = 1;
            ASSERT_EQ(f.Run(), 0) << (fem ? "FE " : "FD ") << g.rho1 << "/" << g.rho2;
            double worst[2] = {0, 0};
            int negative = 0, counted = 0;
            for (size_t i = 0; i < data.size(); ++i) {
                const double e = 100.0 * (f.calc[i] - exact[i]) / std::fabs(exact[i]);
                const int null = sets[i].share < NEAR_NULL_SHARE ? 1 : 0;
                // Sets whose value lies within the range of the two
                // layers keep its sign (a near-null set of the layered
                // earth itself has a value near 0 and may not).
                const bool in_range =
                    exact[i] >= 0.999 * std::min(g.rho1, g.rho2) && exact[i] <= 1.001 * std::max(g.rho1, g.rho2);
                negative += in_range && f.calc[i] <= 0 ? 1 : 0;
                if (in_range && std::fabs(e) > std::fabs(worst[null]))
                    worst[null] = e;
                counted += in_range ? 1 : 0;
                if (g.rho1 == g.rho2)
                    EXPECT_LT(std::fabs(e), 0.5) << (fem ? "FE" : "FD") << " uniform datum " << i + 1 << ": "
                                                 << f.calc[i] << " (share " << sets[i].share << ")";
            }
            std::printf("source mode %d, %s %3g/%-3g: %d sets valued within the layers' range: largest error %+.1f %% (share >= "
                        "%.2f), %+.1f %% (nearer a null), %d not positive\n",
                        mode, fem ? "FE" : "FD", g.rho1, g.rho2, counted, worst[0], NEAR_NULL_SHARE, worst[1], negative);
            EXPECT_EQ(negative, 0) << (fem ? "FE " : "FD ") << g.rho1 << "/" << g.rho2;
        }
        // The near-null sets of the unit source take the reference's error
        // as an addition; the layered references need none.
        if (mode == 0)
            EXPECT_GT(f.model->forward_data->null_data_count, 0);
    }
}

}  // namespace
