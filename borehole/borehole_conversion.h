// The option of converting borehole data sets into subsurface point
// electrodes when they are read (the conversion: datafile/subsurface_points.h).
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;

// Radio buttons of ConvertBoreholeToSubsurfacePointsDiaBox.
enum { CONVERT_BOREHOLE_NO = 5627, CONVERT_BOREHOLE_YES = 5628 };

// Command 227, "Convert borehole to subsurface electrodes data format": the
// dialog that sets convert_borehole of survey for the data files read
// afterwards (OK keeps the choice, Cancel puts back the value at opening).
// Sets *program_state to 227. The dialog's result: 1 OK, 0 Cancel.
int Set_Convert_Borehole_Option(int* program_state, Survey_Data* survey, Window_Handle window);
// The dialog procedure of ConvertBoreholeToSubsurfacePointsDiaBox.
intptr_t ConvertBoreholeToSubsurfacePointsDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t);
