// Geometric factors of the data of a survey record.
//
// The geometric factor k of a datum turns a measured resistance into an
// apparent resistivity (apparent resistivity = k x resistance). Every routine
// here stores the reciprocal 1/k in single precision, never k: a small 1/k is
// a datum whose potential is small. With positions in model units (x electrode
// spacings) 1/k in model units equals spxx / k in metres.
//
// Electrodes at the surface give k = 2 pi / S with
//   S = 1/r(C1,P1) - 1/r(C1,P2) - 1/r(C2,P1) + 1/r(C2,P2)
// (terms of absent electrodes left out); buried electrodes (sub_point_elecs
// above 0) add for every pair the image term of the half-space surface and
// give k = 4 pi / Sb, where each pair contributes 1/r + 1/r' with r' the
// distance to the mirror image above the surface (per-datum z is the depth).
//
// None of these routines reports anything; coincident electrodes give an
// infinite term, which the survey data reader has rejected before they run.
#pragma once

struct Survey_Data;

// 1/k of every entry 0 .. num_data_total - 1 (all series, compact layout) into
// out, in single precision, with horizontal distances only. Surface pole-dipole
// and four-electrode factors are made positive; buried factors keep their sign.
// The case is chosen by array_type first (6 pole-dipole: three electrodes;
// 1, 5, 7, 8: four electrodes), then by the datum's electrode count.
void Calculate_Geometric_Factors(const Survey_Data* survey, float* out);

// 1/k of the num_data data into geofac with the buried-electrode formulas
// (double precision, per-datum depths, no elevations), keeping the sign. For
// electrodes at depth 0 this is the surface factor.
void Geometric_Factors_Buried(Survey_Data* survey);

// 1/k into geofac and the position-error sensitivity into geofac_rel_error for
// the num_data data, then geofac_rel_error_min and geofac_rel_error_max. With
// geofac_type 1 (linear distance) the elevation differences of the electrodes
// (elec_pos z through c1_index .. p2_index) enter the distances. Surface
// three-electrode factors keep their sign; four-electrode ones are positive.
void Geometric_Factors_And_Position_Errors(Survey_Data* survey);

// Relative sensitivity |grad k| / |k| of one datum's geometric factor to errors
// in the horizontal electrode positions (depths and images ignored): for two
// electrodes 1 / (2 pi r(C1,P1)); 1000000 when the three- or four-electrode sum
// is at most 1e-6 in magnitude. With mode 1 every x and y is first divided by
// min_elec_separation x spxx, so that on positions still in file units the
// smallest electrode separation of the data set becomes 1 (the reader's call);
// with mode 0 the positions are used as they are.
float Geometric_Factor_Position_Error(const Survey_Data* survey, int datum, int mode = 1);
