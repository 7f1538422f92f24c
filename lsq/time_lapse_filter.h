// Time-lapse roughness filter, its merge into the spatial filter, and the
// stacked filter of a combined resistivity-and-IP parameter vector.
//
// With S time series of n = nparams parameters inverted together, the model
// vector holds the series one after another: cell u of series t (from 1) is
// at (t - 1) n + u. The time-difference operator T has N = S n rows; row
// (t - 1) n + u (t < S) holds -1 at cell u of series t and +1 at cell u of
// series t + 1; the rows of the last series are empty. The time filter is
// P = T' W T (W = 1, or 1/sqrt(r^2 + eps^2) of r = T m for the blocky
// constraint), stored like the spatial filter: upper triangle, diagonal
// first, 1-based CSR in time_filter_row_starts / _columns / _values.
//
// Files tmfilfl.bin (P) and tpfilfl.bin (the merged filter, written by the
// L-curve), raw little-endian:
//     int32 R; int32 row starts[R + 1]; int32 columns[row starts[R]];
//     float values[row starts[R]]      (the last column and value: padding)
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Builds P from the model vector (N values). 0; 1 when the time-filter
// arrays are missing or too small (reported; nothing written past them).
int Time_Flat_Build(const Survey_Data* survey, Inversion_Model* model, const float* model_vector, Run_Report* report);

// Adds factor * P to the spatial filter given by filter_row_starts,
// filter_columns and `values` (filter_values or filter_values_ip), row by
// row as a sorted merge of the two rows, so the time diagonal lands on the
// diagonal whichever triangle the spatial rows hold. With save_filters 1 the
// spatial filter and P are first written to space_filter_file.bin and
// tmfilfl.bin. 0 on success; 1 when the merged filter does not fit the
// filter arrays or a work array cannot be allocated (reported; the spatial
// filter is then left as it was); 2 when a filter file cannot be written
// (reported; the merge is still done).
int Merge_Space_Time_Filters(Inversion_Model* model, int series, float* values, float factor, Run_Report* report);

// Stacks filter_values (rows 1 .. m) and filter_values_ip (rows m+1 .. 2m,
// columns shifted by m) into one block-diagonal filter of 2m rows in
// filter_values, m = S model cells. 0; 1 when the filter arrays are too small
// (reported; nothing changed).
int Build_Complex_IP_Filter(Inversion_Model* model, const Survey_Data* survey, Run_Report* report);
