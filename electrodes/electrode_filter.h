// Roughness rows of the electrode-shift parameters.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Appends the 3n rows of the electrode parameters (n = movable_electrodes; x
// rows, then y rows, then z rows) to the roughness filter that flatfilch is
// filling: filter_row_starts and filter_columns of the model (1-based
// positions and parameter numbers, upper triangle of a symmetric matrix) and
// values. *next is the 1-based position of the next entry; on return it is one
// past the last entry, filter_row_starts[cells + 3n] equals it and the entry
// there is a zero padding entry. cells is the number of model cells.
//
// Constraint (elec_shift_damping_type): 0 a diagonal damping d^2 per
// coordinate; 1 smoothness between neighbouring electrodes of the grid,
// d^2 (Dx'Dx + Dy'Dy); 2 its blocky form, reweighted from the current shifts
// by 1 / sqrt(r^2 + cut-off^2) per difference row (the smoothness form while
// no electrode has moved). d is the damping factor of the axis in use
// (elec_damping_transformed). The diagonal of each electrode carries its place
// in the grid (interior, edge, corner) and its own damping factor from the data
// file (elec_filter_type 1). Returns 0, or 1 after a message when the work
// memory is missing or the filter arrays are too small.
int Electrode_Shift_Roughness_Filter(Survey_Data* survey, Inversion_Model* model, int64_t cells,
                                     int64_t* next, float* values, int64_t value_capacity, Run_Report* report);
