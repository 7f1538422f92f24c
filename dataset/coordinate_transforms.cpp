/*
 * Fits an affine map to three reference points and converts positions between model units, survey
 * and global coordinates. Set_Global_Transform stores the six coefficients in the record, so it
 * has to run before Local_To_Global_XY reads them. The other conversions scale by spxx and shift
 * by an offset held in the same record.
 */
#include "dataset/coordinate_transforms.h"

#include <cmath>

#include "shell/survey_data.h"

void Set_Global_Transform(Survey_Data* s)
{
    // Differences from the first point cancel the two offsets and leave a 2 x 2 system for each
    // global axis.
    const double x0 = s->local_x[0], y0 = s->local_y[0];
    const double X0 = s->global_x[0], Y0 = s->global_y[0];
    const double dx1 = s->local_x[1] - x0, dx2 = s->local_x[2] - x0;
    const double dy1 = s->local_y[1] - y0, dy2 = s->local_y[2] - y0;
    const double dX1 = s->global_x[1] - X0, dX2 = s->global_x[2] - X0;
    const double dY1 = s->global_y[1] - Y0, dY2 = s->global_y[2] - Y0;
    const double det = dx1 * dy2 - dx2 * dy1;

    const double gx_from_y = (dx1 * dX2 - dx2 * dX1) / det;
    const double gy_from_y = (dx1 * dY2 - dx2 * dY1) / det;
    // The x coefficients from the equation with the larger |dx|, so that a
    // first pair on a line of constant x does not divide by zero.
    double gx_from_x, gy_from_x;
    // A nonzero det means dx1 and dx2 are not both zero. With (dx1, dy1) = (0, 10), (dx2, dy2) =
    // (5, 0), dX1 = 0 and dX2 = 5, det is -50, gx_from_y is 0 and the else branch gives gx_from_x
    // = 5 / 5 = 1.
    if (std::fabs(dx1) > std::fabs(dx2)) {
        gx_from_x = (dX1 - dy1 * gx_from_y) / dx1;
        gy_from_x = (dY1 - dy1 * gy_from_y) / dx1;
    } else {
        gx_from_x = (dX2 - dy2 * gx_from_y) / dx2;
        gy_from_x = (dY2 - dy2 * gy_from_y) / dx2;
    }
    // The first point, put back into the solved equations, yields the offsets.
    const double gx_offset = X0 - gx_from_x * x0 - gx_from_y * y0;
    const double gy_offset = Y0 - gy_from_x * x0 - gy_from_y * y0;

    s->global_transform[0] = gx_from_x;
    s->global_transform[1] = gx_from_y;
    s->global_transform[2] = gy_from_x;
    s->global_transform[3] = gy_from_y;
    s->global_transform[4] = gx_offset;
    s->global_transform[5] = gy_offset;
}

void Local_To_Global_XY(const Survey_Data* s, double sx, double sy, double* gx, double* gy)
{
    const double* t = s->global_transform;
    const double x = t[0] * sx + t[1] * sy + t[4];
    const double y = t[2] * sx + t[3] * sy + t[5];
    *gx = x;
    *gy = y;
}

void To_Survey_Coordinates(const Survey_Data* s, double x, double y, double z, double* sx,
                           double* sy, double* sz)
{
    *sx = x * s->spxx + s->xmin;
    *sy = y * s->spxx + s->ymin;
    *sz = z * s->spxx;
}

void To_Survey_Coordinates_Z_Shift(const Survey_Data* s, double x, double y, double z, double* sx,
                                   double* sy, double* sz)
{
    *sx = x * s->spxx + s->xmin;
    *sy = y * s->spxx + s->ymin;
    *sz = (z + s->zaverage) * s->spxx;
}

// Subtracts global_offset_x and global_offset_y, so it undoes To_Survey_Coordinates only while
// these equal xmin and ymin.
void To_Model_Units(const Survey_Data* s, double* x, double* y, double* z)
{
    *x = (*x - s->global_offset_x) / s->spxx;
    *y = (*y - s->global_offset_y) / s->spxx;
    *z = *z / s->spxx;
}
