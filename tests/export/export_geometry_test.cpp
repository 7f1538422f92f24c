// The geometric interpolation of the export engine against hand-computed
// values: linear fields reproduced in quadrilaterals, the nearest-corner
// fall-back, inverse distances, and grid nodes read at thirds and halves;
// and the small services of the Voxler writer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "export/export.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/inversion_model.h"

namespace {

double Linear(double x, double y) { return 2.0 + 3.0 * x - 1.5 * y; }

TEST(Export_Geometry, LinearFieldIsExactInConvexQuadrilateralsOfEitherOrientation)
{
    const float ccw_x[4] = {0.0f, 2.0f, 2.5f, -0.3f}, ccw_y[4] = {0.0f, 0.2f, 1.8f, 1.5f};
    for (bool reversed : {false, true}) {
        for (int ix = 1; ix < 10; ++ix)
            for (int iy = 1; iy < 10; ++iy) {
                const float px = -0.2f + 0.27f * ix, py = 0.05f + 0.17f * iy;
                float x[5], y[5], v[5];
                for (int k = 0; k < 4; ++k) {
                    const int s = reversed ? (4 - k) % 4 : k;
                    x[k] = ccw_x[s];
                    y[k] = ccw_y[s];
                    v[k] = static_cast<float>(Linear(x[k], y[k]));
                }
                float value = 0;
                const int inside = Interpolate_In_Quadrilateral(x, y, v, px, py, &value);
                // Points of the sample grid outside the quadrilateral are refused.
                if (!inside) {
                    EXPECT_EQ(value, -9999.0f);
                    continue;
                }
                EXPECT_NEAR(value, Linear(px, py), 2e-5 * std::fabs(Linear(px, py)) + 1e-5) << px << " " << py;
                EXPECT_EQ(x[4], x[0]);
            }
    }
}

TEST(Export_Geometry, QuadrilateralSetsAndTheNearestCornerFallBack)
{
    Export_Quad quads[2];
    Quad_Bounds bounds[2];
    const float xs[2][4] = {{0, 0, 1, 1}, {1, 1, 2, 2}}, ys[2][4] = {{0, 1, 1, 0}, {0, 1, 1, 0}};
    for (int q = 0; q < 2; ++q)
        for (int k = 0; k < 4; ++k)
            quads[q].corner[k] = {xs[q][k], ys[q][k], static_cast<float>(Linear(xs[q][k], ys[q][k])), 0, 0};
    Export_Point c[4];
    for (int q = 0; q < 2; ++q)
        Set_Quadrilateral_Bounds(quads, bounds, q, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(bounds[1].xmin, 1.0f);
    EXPECT_EQ(bounds[1].xmax, 2.0f);
    EXPECT_EQ(c[2].x, 2.0f);
    float value = 0;
    int found = 0;
    // Inside the second quadrilateral (given clockwise): the linear field.
    EXPECT_EQ(Find_Quadrilateral_Value(1.6f, 0.3f, quads, bounds, 2, &value, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_NEAR(value, Linear(1.6, 0.3), 1e-5);
    // On a corner: that corner's value.
    EXPECT_EQ(Find_Quadrilateral_Value(1.0f, 1.0f, quads, bounds, 2, &value, &found), 1);
    EXPECT_NEAR(value, Linear(1, 1), 1e-5);
    // Outside: distances in whole units, so a corner 0.9 away in x and y
    // counts 0 and the first such corner (0, 0) wins over (0, 1).
    EXPECT_EQ(Find_Quadrilateral_Value(-0.9f, 0.1f, quads, bounds, 2, &value, &found), 1);
    EXPECT_EQ(value, static_cast<float>(Linear(0, 0)));
    // Nothing nearer than 1,000,000 units: not found, value unchanged.
    value = 7.0f;
    EXPECT_EQ(Find_Quadrilateral_Value(3.0e6f, 0.0f, quads, bounds, 2, &value, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 7.0f);
}

TEST(Export_Geometry, InverseDistanceTakesANearPointAsItIs)
{
    const float x[3] = {0, 1, 0}, y[3] = {0, 0, 2}, v[3] = {10, 20, 40};
    // 0.05 units from the first point (0.05^4 < 1e-5): its value exactly.
    EXPECT_EQ(Inverse_Distance_Value(3, 0.05f, 0.0f, x, y, v), 10.0f);
    // 0.06 units: the mean with weights 1 / d^4.
    double sum = 0, weights = 0;
    for (int i = 0; i < 3; ++i) {
        const double dx = 0.06 - x[i], dy = 0.0 - y[i];
        const double w = 1.0 / std::pow(dx * dx + dy * dy, 2.0);
        sum += w * v[i];
        weights += w;
    }
    EXPECT_NEAR(Inverse_Distance_Value(3, 0.06f, 0.0f, x, y, v), sum / weights, 1e-4);
    EXPECT_GT(Inverse_Distance_Value(3, 0.06f, 0.0f, x, y, v), 10.0f);
}

TEST(Export_Geometry, GridNodesReadAtThirdsAndHalves)
{
    // 3 x 2 nodes; A = 100 i + 10 j, B = 1000 + i - j.
    const float gx[3] = {0, 1, 3}, gy[2] = {0, 2};
    float a[6], b[6];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            a[j * 3 + i] = 100.0f * i + 10.0f * j;
            b[j * 3 + i] = 1000.0f + i - j;
        }
    struct Case {
        double x, y;
        int finer, division;
        double a, b;
    } cases[] = {
        // Thirds: 0.5 across x (fx = 2/3) and 0.1 across y (fy = 1/3).
        {0.5, 0.2, 0, 3, 100.0 * 2 / 3 + 10.0 / 3, 1000.0 + 2.0 / 3 - 1.0 / 3},
        // On the last x line: the last interval with fx = 1.
        {3.0, 0.0, 0, 3, 200.0, 1002.0},
        // Before the first line and beyond the last: clamped to the outer intervals.
        {-1.0, 0.0, 0, 3, 0.0, 1000.0},
        {5.0, 3.0, 0, 3, 210.0, 1001.0},
        // Halves without finer layers: the nearest node.
        {1.4, 0.3, 0, 2, 100.0, 1001.0},
        // Halves with finer layers, half-way between x lines on a y line: the mean.
        {2.0, 0.0, 1, 2, 150.0, 1001.5},
        // Off both lines: the quarter cell on the point's side.
        {1.6, 0.4, 1, 2, 0.25 * (100 + 200 + 110 + 210), 0.25 * (1001 + 1002 + 1000 + 1001)},
        // Beyond the last x line: the node stands in for the missing neighbour.
        {3.5, 0.0, 1, 2, 200.0, 1002.0},
    };
    for (const Case& c : cases) {
        double x = c.x, y = c.y;
        const Grid_Node_Tables tables{3, 2, gx, gy, a, b, c.finer, c.division};
        Bilinear_Grid_Value(&tables, &x, &y);
        EXPECT_NEAR(x, c.a, 1e-4) << c.x << " " << c.y << " division " << c.division;
        EXPECT_NEAR(y, c.b, 1e-4) << c.x << " " << c.y << " division " << c.division;
    }
}

}  // namespace

// ---- The small services of the Voxler writer.

namespace {

TEST(Export_Services, SensitivitiesNormalisedOnceAndTheIPColumnFlag)
{
    std::unique_ptr<Inversion_Model> m(new Inversion_Model());
    Results_Display_Data d;
    float sensitivity[3] = {0.5f, 4.0f, 2.0f}, per_volume[3] = {1.0f, 2.0f, 8.0f};
    d.model_cells = 3;
    d.cell_sensitivity = sensitivity;
    d.cell_sensitivity_per_volume = per_volume;
    m->results_display = &d;
    Normalise_Sensitivity(m.get());
    EXPECT_EQ(d.sensitivity_normalised, 1);
    EXPECT_FLOAT_EQ(sensitivity[0], 0.125f);
    EXPECT_FLOAT_EQ(sensitivity[1], 1.0f);
    EXPECT_FLOAT_EQ(per_volume[2], 1.0f);
    EXPECT_FLOAT_EQ(per_volume[0], 0.125f);
    // A maximum of 1 already: nothing changes.
    Normalise_Sensitivity(m.get());
    EXPECT_FLOAT_EQ(sensitivity[0], 0.125f);
    m->results_display = nullptr;
    d.cell_sensitivity = d.cell_sensitivity_per_volume = nullptr;

    Export_Settings_Record e;
    for (int type : {0, 1, 4}) {
        Set_Export_IP_Flag(&e, type);
        EXPECT_EQ(e.ip_column, type >= 1 ? 1 : 0);
    }
    EXPECT_FLOAT_EQ(Log10_Float(1000.0f), 3.0f);
}

}  // namespace
