// The two questions the survey data file reader puts to the user while it
// reads: whether resistance values are inverted as they are, and what to do
// with data whose geometric factor is so large that the potential to be
// measured is tiny. Both are dialogs of the settings (data_read_dialogs.h),
// a floor above the reader: Install_Run_Dialogs sets them at start-up. While
// one is unset the reader keeps the choice it holds.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

// Large-geometric-factor choices.
enum {
    LARGE_GEOFAC_ABORT = 0,      // "Abort reading of file and remove some data points manually."
    LARGE_GEOFAC_REMOVE = 1,     // "Read the file and remove some data points automatically."
    LARGE_GEOFAC_ACCEPT = 2,     // "Read the file and accept all data points."
};

// The data type of resistance data (OhmInvDiaBox): *ohminv 1 for resistance.
// Result 1 for OK, 0 for Cancel.
extern int (*Ask_Resistance_Data_Type)(Window_Handle window, uint32_t* ohminv);

// Large geometric factors (CheckGF0DiaBox while reading, during_read 1, or
// CheckGFDiaBox after the data lines, 0): *choice one of LARGE_GEOFAC_*.
// Result 1 for OK, 0 for Cancel.
extern int (*Ask_Large_Geometric_Factors)(Window_Handle window, int during_read, uint32_t* choice);
