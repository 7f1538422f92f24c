// The offer of the Incomplete Gauss-Newton method for large problems, made
// after a data set is read.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;

// Nothing when icg is 2 and data_compression is on. Otherwise, when the
// model has more than 160000 parameters (nmodel_blocks), the data set more
// than 160000 points, or memory_bytes is below the square of the parameter
// count, and either icg is not 2 or the Jacobian (4 bytes x parameters x
// data) exceeds 0.85 of the largest block, asks "Incomplete Gauss-Newton
// method" (Yes/No): Yes sets icg to 2 and, when the Jacobian exceeds 0.85 of
// the largest block, data_compression to 1. Never sets icg to another value.
void Suggest_Incomplete_Gauss_Newton(Inversion_Model* model, int64_t num_data, double largest_block_mib,
                                     int64_t memory_bytes, int array_type, Window_Handle window);
