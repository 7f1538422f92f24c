// Conversion of a borehole data set into subsurface point electrodes, as the
// data file is read.
#pragma once

#include "platform/window_types.h"

struct Survey_Data;

// When the data set has boreholes and convert_borehole is on, every borehole
// electrode becomes a subsurface point electrode (x, y of the electrode; z the
// top elevation of its borehole; depth its depth below that top, model units)
// and the boreholes are dropped; otherwise nothing changes. A data set whose
// point electrodes would not fit the point-electrode arrays is left as it is,
// with a message. A converted data set has a non-uniform grid in place of a
// normal one, the depths of the first borehole as its model depths unless
// the file gave three or more, and the general array (11, sub-type 0).
void Convert_Borehole_To_Subsurface_Points(Survey_Data* survey, Window_Handle window);
