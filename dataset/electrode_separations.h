// Electrode separations of the data, their depth range and the smallest
// grid interval: small derived quantities that the reader, the model layers
// and the mesh size themselves by.
#pragma once

struct Survey_Data;

// elec_separation[i] = the smallest 3-D distance between two electrodes of
// datum i divided by spxx, in the units of the positions at the time of the
// call: the C1-P1 distance always counts (even when 0); the other pairs (C1-P2,
// P1-P2; with four electrodes C2-P1, C2-P2, C2-C1) only when above 0.
void Min_Electrode_Separation_Datum(Survey_Data* survey, int datum);

// The same for every datum (also into datum_work3), and min_elec_separation =
// the smallest over all data (10000 when there are none).
void Min_Electrode_Separation(Survey_Data* survey);

// The smallest median depth of investigation over the data (horizontal
// distances, model units): 0.8 r(C1,P1) for two electrodes; the median depth
// of the three-electrode array, at most 0.35 x its larger distance (0.35
// r(C1,P1) when both P distances are within 0.1); of the four-electrode array,
// at most 0.2 x its largest distance. *largest = 1.1 x the largest depth (0
// with no data, when the result is 0 too).
double Data_Depth_Range(const Survey_Data* survey, double* largest);

// min_spacing = the smallest interval between adjacent grid lines in x and,
// with two or more y lines, in y; 1 for a trapezoidal grid.
void Find_Minimum_Grid_Spacing(Survey_Data* survey);

// Divides each of the count lengths by divisor in single precision (the
// user-defined layer depths by spxx).
void Normalise_Length_List(int count, float* lengths, float divisor);
