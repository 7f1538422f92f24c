// Error estimates of the data and their statistics.
//
// When a survey data file gives no error per datum and the user asked for
// estimated errors, each datum's error is estimated from an assumed resistance
// error (background noise over current, noise_per_current in ohm) and from the
// assumed electrode position error (elec_position_error, in the units of the
// positions: the reader runs the estimate while positions are still in metres):
//
//   error = |noise_per_current x k| + |elec_position_error x e x value|
//
// where k is the datum's geometric factor and e = |grad k| / k its relative
// sensitivity to the horizontal electrode positions (forward differences).
#pragma once

struct Survey_Data;

// Relative error |grad k| / k of datum i's geometric factor by forward
// differences (step 1e-4 x the C1-P1 distance) on the horizontal positions as
// they are; negative when k is. The factor k itself goes to *k. A three- or
// four-electrode configuration whose sum is exactly 0 counts as k = 1000000.
double Numeric_Geometric_Factor_Error(const Survey_Data* survey, int datum, double* k);

// When data_err is 0: estimates data_error (and ip_error = the same relative
// error times the IP value, when ip_type is above 0) of the num_data data,
// sets data_err and error_type to 1, and with error_scaling 1 divides the
// errors (and IP errors) by their smallest value and sets errors_scaled. When
// the data already carry errors, nothing changes.
void Estimate_Error_Data(Survey_Data* survey);

// mean_rel_error = mean of |error / value| over the data whose |value| is above
// 1% of |error| (0 when none), mean_rel_error_percent = 100 x that; both 0 when
// data_err is below 1.
void Mean_Relative_Error(Survey_Data* survey);

// With errors present (data_err above 0): error_rel_min, error_rel_max and
// error_rel_mean of |error / value| (1 for a zero value) over the num_data data
// and error_rel_above_4pct, the number above 0.04; otherwise all four are 0.
void Error_Estimate_Statistics(Survey_Data* survey);
