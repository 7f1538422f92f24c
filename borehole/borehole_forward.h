// The range check of the calculated values of a borehole run, with its
// listing (the forward model of the run is Bore_Forward_Model_Call,
// inversion/iteration_steps.h).
//
// Check listing (chkres2.txt and its kin, text): the header line
// " No.  xc1   yc1   xp1   yp1  rm", then one line per datum i (0-based):
// "%5d %8.2f %8.2f %8.2f %8.2f %8.3f %8.3f" with i, the x and y of C1 and P1
// (model units) and the observed and calculated values, followed by "****"
// when the calculated value is 1e-6 or less or 1e8 or more.
#pragma once

#include <cstddef>

#include "platform/window_types.h"

struct Survey_Data;

// The range check of n calculated values: 0 in range (or skip non-zero);
// 1 after writing the listing to path (and, unless silent, showing the
// check's text, which goes to text as well).
int checkresis(const Survey_Data* survey, const char* path, char* text, size_t text_size, int silent, int skip,
               const float* calc, int n, Window_Handle window);
