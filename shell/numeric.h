// Small numerical routines shared across the program: rounding, value ranges,
// medians, the vertex of the line-search parabola, a dot product, the IP unit
// conversions, the median depth of investigation of an electrode array,
// nearest-value look-ups, polygon orientation, the angle of an electrode pair
// and normally distributed noise.
//
// Data values, coordinates and distances are single precision unless a name
// ends in _Dbl or Double.
#pragma once

#include <cstdint>

// Nearest integer, halves away from zero for both signs (2.5 -> 3,
// -2.5 -> -3). NaN gives 0; values beyond the 32-bit range give INT32_MAX or
// INT32_MIN.
int Round_To_Int(float value);
int Round_Double_To_Int(double value);

// Minimum of values[0 .. n-1], with the maximum in *maximum. An undefined
// (NaN) value stops the scan: the maximum is then 1e10 and the minimum the
// smaller of the minimum so far and 9.9e-7, so that a caller drawing a scale
// gets a range it can use. n of 1 gives the value for both; n below 1 gives 0
// for both.
float Data_Range(int64_t n, const float* values, float* maximum);
// The same on the absolute values.
float Data_Range_Abs(int64_t n, const float* values, float* maximum);
// Minimum and maximum with no NaN guard; n below 1 gives 0 for both.
double Min_Max_Double(int64_t n, const double* values, double* maximum);

// The median of |values[i]| over the data whose flag byte is 1: the entry at
// position count/2 of the values sorted descending (for an even count the
// smaller middle value). 0 when no datum is flagged.
float Median_Absolute_Value(int64_t n, const float* values, const uint8_t* flags);

// Abscissa of the vertex of the parabola through (0, y0), (x1, y1), (x2, y2).
// Three collinear points give a zero denominator (an infinite or NaN result);
// the line search tests the result.
float Parabola_Minimum(float y0, float x1, float y1, float x2, float y2);
double Parabola_Minimum_Dbl(double y0, double x1, double y1, double x2, double y2);

// Sum of a[i] b[i] in double precision.
double Dot_Product(const float* a, const float* b, int64_t n);

// out[i] = resistivity[i] / (1 - chargeability[i]): the apparent resistivity
// of a chargeable ground.
void IP_Apparent_Resistivity(int64_t n, float* out, const float* resistivity,
                             const float* chargeability);

// IP quantity codes (ip_type of the survey record).
enum {
    IP_TYPE_CHARGEABILITY = 1,
    IP_TYPE_METAL_FACTOR = 2,
    IP_TYPE_PERCENT_FREQUENCY_EFFECT = 3,
    IP_TYPE_PHASE_ANGLE = 4,
};

// Chargeability (a fraction) from a value in the survey's IP quantity, and
// back. Chargeability and phase angle are held in mV/V and mrad (x 1000); the
// metal factor is chargeability x 1e5 / apparent resistivity; the percent
// frequency effect uses the two measurement frequencies when they are known.
float Chargeability_From_IP_Value(float value, float apparent_resistivity, int ip_type,
                                  float first_frequency, float second_frequency);
float IP_Value_From_Chargeability(float chargeability, float apparent_resistivity, int ip_type,
                                  float first_frequency, float second_frequency);

// Median depth of investigation of a four-, three- or two-electrode array
// from the distances r11 (C1-P1), r12 (C1-P2), r21 (C2-P1) and r22 (C2-P2),
// in the unit of the distances. Distances of 10000 and more stand for remote
// electrodes; a three-electrode array passes equal distances for the absent
// electrode so that their terms cancel.
float Median_Depth_Of_Investigation(float r11, float r12, float r21, float r22,
                                    int electrode_count);

// Value at the grid node nearest to (x, y): the first nearest x position and
// the first nearest y position; values are x fastest.
float Nearest_Grid_Value(float x, float y, int64_t nx, int64_t ny, const float* grid_x,
                         const float* grid_y, const float* values);
// Value of the first point with the smallest distance to (x, y); 0 when n < 1.
float Nearest_Point_Value(float x, float y, int64_t n, const float* point_x,
                          const float* point_y, const float* values);

// Polygon of n vertices given as (x, y) pairs (xy[2i], xy[2i+1]): -1 when
// every turn is positive (counter-clockwise and convex), 1 when every turn is
// negative, 0 otherwise (mixed or zero turns, fewer than 3 vertices).
int Polygon_Convexity(const float* xy, int64_t n);

// Puts vertices 1 .. n-1 in reverse order (vertex 0 stays) when the first
// non-degenerate turn of the polygon is negative, so that it becomes positive.
void Orient_Polygon(int64_t n, int32_t* x, int32_t* y);

// Angle of an electrode pair, atan(dx / dy), or pi/2 when dy is not above
// 1e-4 dx; raises the running maxima to dx and dy.
float Electrode_Pair_Angle(float dx, float dy, float* max_dx, float* max_dy);

// Fills values with normally distributed noise scaled to a root mean square
// of 1. The generator is seeded from the clock at its first use and keeps its
// state (and one cached normal value) for the life of the process, so two
// calls in the same second give different noise.
void Fill_Gaussian_Noise(int64_t n, float* values);
// Restarts the noise generator from a fixed seed (for reproducible tests).
void Seed_Gaussian_Noise(uint64_t seed);

// observed[i] := calculated[i], residuals[i] := 0: a datum that is not valid
// in the current time series.
void Fill_Missing_Datum(float* observed, const float* calculated, float* residuals, int64_t i);
