/*
 * Checks the fitting of a plane affine map from three reference points and the conversion between
 * model units and survey coordinates. Set_Reference loads matching local and global points into
 * the survey record, Set_Global_Transform derives six coefficients from them, and
 * Local_To_Global_XY applies the result, so it must follow the fit. The last test uses no
 * reference points: it sets scale and origin by hand and converts out and back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dataset/coordinate_transforms.h"
#include "survey_fixture.h"

namespace {

// Row i of both arrays must describe the same point. All three pairs are overwritten, so one
// record can serve several fits.
void Set_Reference(Survey_Data* s, const double local[3][2], const double global[3][2])
{
    for (int i = 0; i < 3; ++i) {
        s->local_x[i] = local[i][0];
        s->local_y[i] = local[i][1];
        s->global_x[i] = global[i][0];
        s->global_y[i] = global[i][1];
    }
    s->num_global_points = 3;
}

}  // namespace

TEST(CoordinateTransforms, ShiftAndRotationByThreePoints)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    const double local[3][2] = {{0, 0}, {100, 0}, {0, 100}};
    const double shifted[3][2] = {{1000, 2000}, {1100, 2000}, {1000, 2100}};
    Set_Reference(s, local, shifted);
    Set_Global_Transform(s);
    const float shift[6] = {1, 0, 0, 1, 1000, 2000};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(s->global_transform[k], shift[k], 1e-6);

    // A quarter turn: (100, 0) goes to (1000, 2100), giving a first column of (0, 1), and (0, 100)
    // goes to (900, 2000), giving a second of (-1, 0).
    const double rotated[3][2] = {{1000, 2000}, {1000, 2100}, {900, 2000}};
    Set_Reference(s, local, rotated);
    Set_Global_Transform(s);
    const float rotation[6] = {0, -1, 1, 0, 1000, 2000};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(s->global_transform[k], rotation[k], 1e-6);
}

TEST(CoordinateTransforms, AnyAffineMapIsRecoveredFromItsReferencePoints)
{
    // A rotation by 30 degrees with scale 1.5 and an offset; the first two
    // local points lie on a line of constant x (dx1 = 0).
    const double a = 1.5 * std::cos(0.5236), b = -1.5 * std::sin(0.5236);
    const double c = 1.5 * std::sin(0.5236), d = 1.5 * std::cos(0.5236);
    const double e = 512300.0, f = 6170450.0;
    // Three points not on one line give six equations for the six unknowns; collinear points would
    // leave the map undetermined.
    const double local[3][2] = {{10, 20}, {10, 80}, {55, 35}};
    double global[3][2];
    for (int i = 0; i < 3; ++i) {
        global[i][0] = a * local[i][0] + b * local[i][1] + e;
        global[i][1] = c * local[i][0] + d * local[i][1] + f;
    }
    Test_Survey t;
    Survey_Data* s = t.s;
    Set_Reference(s, local, global);
    Set_Global_Transform(s);
    const double expected[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(s->global_transform[k], expected[k], 1e-6);
    // The coefficients are kept in double precision: map coordinates of
    // 1e6 m keep their millimetres.
    EXPECT_NEAR(s->global_transform[4], e, 1e-6);
    EXPECT_NEAR(s->global_transform[5], f, 1e-6);

    double gx = 0, gy = 0;
    Local_To_Global_XY(s, 40, 60, &gx, &gy);
    EXPECT_NEAR(gx, a * 40 + b * 60 + e, 1e-6);
    EXPECT_NEAR(gy, c * 40 + d * 60 + f, 1e-6);
}

TEST(CoordinateTransforms, SurveyAndModelUnitsRoundTrip)
{
    Test_Survey t;
    Survey_Data* s = t.s;
    s->spxx = 2.5;
    s->xmin = 310.0;
    s->ymin = -45.0;
    s->zaverage = 1.2f;
    s->global_offset_x = s->xmin;
    s->global_offset_y = s->ymin;
    const double model[3][3] = {{0, 0, 0}, {3.2, 7.75, -1.5}, {-4, 12.125, 0.25}};
    for (const auto& p : model) {
        double sx, sy, sz;
        To_Survey_Coordinates(s, p[0], p[1], p[2], &sx, &sy, &sz);
        EXPECT_DOUBLE_EQ(sx, p[0] * 2.5 + 310.0);
        // To_Model_Units converts in place, so it gets copies.
        double x = sx, y = sy, z = sz;
        To_Model_Units(s, &x, &y, &z);
        EXPECT_NEAR(x, p[0], 1e-12);
        EXPECT_NEAR(y, p[1], 1e-12);
        EXPECT_NEAR(z, p[2], 1e-12);
        // The average height is added before scaling: -1.5 gives (-1.5 + 1.2) * 2.5 = -0.75. The
        // tolerance is wider here because 1.2f differs from 1.2 by about 5e-8.
        To_Survey_Coordinates_Z_Shift(s, p[0], p[1], p[2], &sx, &sy, &sz);
        EXPECT_NEAR(sz, (p[2] + 1.2) * 2.5, 1e-6);
    }
}
