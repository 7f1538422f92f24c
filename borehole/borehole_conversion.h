// Conversion of a borehole data set into subsurface point electrodes.
#pragma once

#include <cstdint>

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

// Radio buttons of ConvertBoreholeToSubsurfacePointsDiaBox.
enum { CONVERT_BOREHOLE_NO = 5627, CONVERT_BOREHOLE_YES = 5628 };

// Command 227, "Convert borehole to subsurface electrodes data format": the
// dialog that sets convert_borehole of survey for the data files read
// afterwards (OK keeps the choice, Cancel puts back the value at opening).
// Sets *program_state to 227. The dialog's result: 1 OK, 0 Cancel.
int Set_Convert_Borehole_Option(int* program_state, Survey_Data* survey, Window_Handle window);
// The dialog procedure of ConvertBoreholeToSubsurfacePointsDiaBox.
intptr_t ConvertBoreholeToSubsurfacePointsDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t);
