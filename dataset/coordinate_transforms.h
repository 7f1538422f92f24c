// Conversions between model units, survey (file) coordinates and global
// (map) coordinates.
//
// Model units: (survey value - grid origin) / spxx, y divided by spxx too;
// vertical positions divided by spxx. Global coordinates: the affine map
//   global x = a sx + b sy + e,  global y = c sx + d sy + f
// of survey coordinates (sx, sy), with (a, b, c, d, e, f) = global_transform.
#pragma once

struct Survey_Data;

// Sets global_transform so that the first three reference points (local_x,
// local_y) map exactly onto their global points (global_x, global_y); computed
// and stored in double precision. Points beyond the third do not enter.
// The reader refuses collinear reference points before calling it.
void Set_Global_Transform(Survey_Data* survey);

// Global position of survey coordinates (sx, sy); the outputs may alias the inputs.
void Local_To_Global_XY(const Survey_Data* survey, double sx, double sy, double* gx, double* gy);

// Model units to survey coordinates: sx = x spxx + xmin, sy = y spxx + ymin,
// sz = z spxx.
void To_Survey_Coordinates(const Survey_Data* survey, double x, double y, double z, double* sx,
                           double* sy, double* sz);
// The same with sz = (z + zaverage) spxx: surface elevations held relative to
// the mean elevation (the data-file writer).
void To_Survey_Coordinates_Z_Shift(const Survey_Data* survey, double x, double y, double z,
                                   double* sx, double* sy, double* sz);

// In place: x = (x - global_offset_x) / spxx, y = (y - global_offset_y) / spxx,
// z = z / spxx (the offsets are 0 after every data read; the display and
// export code set them).
void To_Model_Units(const Survey_Data* survey, double* x, double* y, double* z);
