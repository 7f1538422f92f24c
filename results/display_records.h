// The display records without a window: the display copies of the survey
// and model records (Survey_Data_2, Inversion_Model_2), the display value
// buffer, the slice buffers of Export_Settings, the statistics arrays and
// the pseudosection line tables of the display window record, sized from the
// limits of System_Info. The Display Window sets them up when
// it opens; a batch run that exports its results sets them up without one.
//
// A set-up allocates only what is not allocated yet and remembers what it
// allocated; the release frees exactly that, so a batch run never takes the
// arrays from under records that were ready before it (an open Display
// Window, or a caller that sized them itself).
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Display_Window_Record;
struct Export_Settings_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Statistics_Window_Record;
struct Survey_Data;
struct System_Info_Record;

// 0, or 1 when some array could not be had (the memory needed reported;
// what this call allocated is released again). display_state is the
// Display Window's command id; a batch run (system->Batch_XYZ_Active 1)
// leaves it as it is.
int Setup_Display_Records(int* display_state, Survey_Data* survey, Inversion_Model* model,
                          Graphics_Settings_Record* gs, Display_Window_Record* display,
                          Export_Settings_Record* settings, Statistics_Window_Record* statistics,
                          Window_Handle window, const System_Info_Record* system);

// Releases what the last Setup_Display_Records allocated, the results read
// into the display model, and deletes the display buffer files
// (rt2file_x.bin, rm2file_x.bin). Safe to call twice.
void Release_Display_Records(Survey_Data* survey, Inversion_Model* model, Graphics_Settings_Record* gs,
                             Display_Window_Record* display, Export_Settings_Record* settings,
                             Statistics_Window_Record* statistics, Window_Handle window,
                             const System_Info_Record* system);

// The plot arrays of the pseudosection displays (the per-line tables) and
// their defaults. 0, or 1 when the memory is not there (reported).
int Allocate_Display_Arrays(Display_Window_Record* dw, int contour_count);
// Safe on a record without arrays.
void Free_Display_Arrays(Display_Window_Record* dw);
// The selection flags and the fourteen per-datum arrays of the statistics
// windows. 0, or 1 when the memory is not there (nothing kept).
int Allocate_Statistics_Arrays(Statistics_Window_Record* statistics, int64_t count);
void Free_Statistics_Arrays(Statistics_Window_Record* statistics);
