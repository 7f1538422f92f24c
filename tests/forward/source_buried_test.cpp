// The two-layer references of buried electrodes (forward/source_buried.h):
// the image series against the conditions that fix the potential of its
// ground, and the choice of the contact on a small hand-made field.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "forward/source_buried.h"
#include "forward/source_field.h"

namespace {

constexpr double PI = 3.14159265358979323846;

double G(double r, double a, double z, double h, double up, double low)
{
    return Two_Layer_Source_Value(r * r, a, z, h, up, low, 1e-13, 200000);
}

}  // namespace

// A sum of 1 / R terms solves Laplace's equation away from its poles, so the
// series is the potential of its ground when it meets the ground's
// conditions: the insulating surface, the potential and the normal current
// continuous through the contact, the point current's 1 / (4 pi sigma R)
// next to the source, reciprocity; and far away on the surface the
// half-space of the lower ground, 1 / (2 pi low r).
TEST(BuriedSources, TwoLayerSeriesMeetsTheConditionsOfItsGround)
{
    struct Case {
        double a, h, up, low;
    };
    const Case cases[] = {
        {1.0, 2.0, 1.0, 0.1},  {1.0, 2.0, 0.1, 1.0},  {3.0, 2.0, 1.0, 0.1}, {3.0, 2.0, 0.1, 1.0},
        {2.5, 2.0, 0.05, 1.0}, {0.5, 4.0, 1.0, 0.01}, {6.0, 4.0, 3.0, 0.3},
    };
    for (const Case& c : cases) {
        const double h = c.h, a = c.a, up = c.up, low = c.low;
        SCOPED_TRACE(testing::Message() << "source at " << a << ", contact at " << h << ", " << up << " over " << low);
        const double own = a < h ? up : low;
        for (double r : {0.3, 1.0, 2.5}) {
            // The surface: no vertical current (one-sided second order).
            const double d = 1e-3;
            const double g0 = G(r, a, 0.0, h, up, low);
            const double dz0 = (-3.0 * g0 + 4.0 * G(r, a, d, h, up, low) - G(r, a, 2 * d, h, up, low)) / (2 * d);
            EXPECT_NEAR(dz0 * h / g0, 0.0, 1e-5) << r;
            // The contact: the potential and sigma dg/dz from both sides
            // (one-sided second order).
            const double above = G(r, a, h - 1e-12, h, up, low), below = G(r, a, h, h, up, low);
            EXPECT_NEAR(above / below, 1.0, 1e-9) << r;
            const double ja = up * (3.0 * above - 4.0 * G(r, a, h - d, h, up, low) + G(r, a, h - 2 * d, h, up, low)) / (2 * d);
            const double jb = low * (-3.0 * below + 4.0 * G(r, a, h + d, h, up, low) - G(r, a, h + 2 * d, h, up, low)) / (2 * d);
            EXPECT_NEAR(ja, jb, 1e-4 * (std::fabs(ja) + std::fabs(jb)) + 1e-9) << r;
            // Reciprocity, the two points in the same and in different grounds.
            for (double z : {0.2, 0.5 * h, h + 0.7, 2.0 * h + 1.0})
                EXPECT_NEAR(G(r, a, z, h, up, low) / G(r, z, a, h, up, low), 1.0, 1e-9) << r << " " << z;
        }
        // Next to the source.
        const double s = 1e-4;
        EXPECT_NEAR(G(s, a, a, h, up, low) * 4 * PI * own * s, 1.0, 1e-3);
        // Far away on the surface.
        const double far = 2000.0 * (a + h);
        EXPECT_NEAR(G(far, a, 0.0, h, up, low) * 2 * PI * low * far, 1.0, 2e-3);
    }
}

// The contact of a buried electrode: the level within reach whose cells
// above and below differ most, weighed by its nearness, the electrode's own
// level when nothing differs; up and low the two geometric means relative to
// theirs, the cells those of the chosen level.
TEST(BuriedSources, ContactOfABuriedElectrode)
{
    // A 3 x 3 x 12 field of finite differences, levels 0.5 apart: the cells
    // of cell layer k (1-based) are 4 (k - 1) .. 4 k - 1.
    const int lx = 3, ly = 3, levels = 12;
    const int64_t n = static_cast<int64_t>(lx) * ly * levels;
    std::vector<double> px(n), py(n), pz(n), top(n, 0.0);
    for (int64_t p = 0; p < n; ++p) {
        px[p] = static_cast<double>(p % lx);
        py[p] = static_cast<double>((p / lx) % ly);
        pz[p] = 0.5 * static_cast<double>(p / (lx * ly));
    }
    Source_Field f;
    f.n = n;
    f.fem = 0;
    f.lx = lx;
    f.ly = ly;
    f.levels = levels;
    f.px = px.data();
    f.py = py.data();
    f.pz = pz.data();
    f.top = top.data();
    // layer: the cell layers (1-based) from which the cells take value.
    auto ground = [](std::vector<std::pair<int, float>> from) {
        std::vector<float> s(4 * 11, 1.0f);
        for (const auto& [layer, v] : from)
            for (int k = layer; k <= 11; ++k)
                for (int c = 0; c < 4; ++c)
                    s[static_cast<size_t>(4 * (k - 1) + c)] = v;
        return s;
    };
    struct Case {
        std::vector<std::pair<int, float>> from;
        int level;            // the electrode's node level
        int contact;          // the contact expected
        double ratio;         // up / low expected
    };
    const Case cases[] = {
        {{}, 6, 6, 1.0},                         // uniform: its own level
        {{{6, 0.1f}}, 6, 6, 10.0},               // the contact through the electrode
        {{{8, 0.1f}}, 6, 8, 10.0},               // two levels below
        {{{4, 0.1f}}, 6, 4, 10.0},               // two levels above
        {{{11, 0.1f}}, 6, 6, 1.0},               // five levels below: out of reach
        {{{10, 0.1f}}, 6, 10, 10.0},             // four: within it
        {{{6, 0.8f}, {8, 0.08f}}, 6, 8, 10.0},   // ln 1.25 / 1 against ln 10 / 3
        {{{6, 0.4f}, {8, 0.04f}}, 6, 6, 2.5},    // ln 2.5 / 1 against ln 10 / 3
        {{{5, 10.0f}, {7, 1.0f}}, 6, 5, 0.1},    // a tie of two one level away: the one above
    };
    for (const Case& t : cases) {
        const std::vector<float> sigma = ground(t.from);
        Contact_Reference c;
        ASSERT_EQ(Choose_Buried_Contact(&f, sigma.data(), 2, 2, t.level, &c), 0);
        EXPECT_EQ(c.level, t.level);
        EXPECT_EQ(c.contact_level, t.contact) << "contact expected at level " << t.contact;
        EXPECT_NEAR(c.contact_depth, 0.5 * (t.contact - 1), 1e-12);
        EXPECT_NEAR(c.up / c.low, t.ratio, 1e-5 * t.ratio);
        EXPECT_NEAR(c.up * c.low, 1.0, 1e-12);
        ASSERT_EQ(c.cells_up, 4);
        ASSERT_EQ(c.cells_low, 4);
        for (int q = 0; q < 4; ++q) {
            EXPECT_EQ(c.cells[q], 4 * (t.contact - 2) + q);
            EXPECT_EQ(c.cells[4 + q], 4 * (t.contact - 1) + q);
        }
    }
    // The potential of a contact reference: tabulated beyond a unit distance
    // of the source's column, the series itself at every node.
    {
        const std::vector<float> sigma = ground({{8, 0.1f}});
        Contact_Reference c;
        ASSERT_EQ(Choose_Buried_Contact(&f, sigma.data(), 2, 2, 6, &c), 0);
        c.node = 4 + 9 * 5;   // node lines (2, 2), level 6
        std::vector<double> g(static_cast<size_t>(n), -1.0);
        Put_Contact_Potential(&f, &c, c.up, c.low, 2.0, g.data());
        for (int64_t p = 0; p < n; ++p) {
            const double dx = px[p] - 1.0, dy = py[p] - 1.0;
            const double exact = p == c.node ? 0.0
                                             : 2.0 * Two_Layer_Source_Value(dx * dx + dy * dy, 2.5, pz[p], 3.5, c.up,
                                                                            c.low, 1e-13, 200000);
            EXPECT_NEAR(g[static_cast<size_t>(p)], exact, 1e-8 * std::fabs(exact)) << "node " << p;
        }
    }
    // A cell that is not positive next to the electrode: no contact.
    std::vector<float> sigma = ground({});
    sigma[4 * 5] = 0.0f;
    Contact_Reference c;
    EXPECT_EQ(Choose_Buried_Contact(&f, sigma.data(), 2, 2, 6, &c), 1);
}
