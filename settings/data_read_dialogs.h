// The two choices the survey data file reader puts to the user.
//
// OhmInvDiaBox, "Select inversion data type": for resistance data, invert the
// resistances themselves or the apparent resistivities formed from them.
// CheckGF0DiaBox / CheckGFDiaBox, "Data points with large geometric factors
// (present)": what to do with data whose geometric factor is so large that the
// potential to be measured is tiny.
//
// Both go through the box reporter as question boxes, so that they work with
// and without a display and tests can script the answers.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

// Asks whether resistance values are inverted as they are. *ohminv becomes 1
// for resistance; for apparent resistivity it returns to its value at opening
// when that was 0 or 2, else 0. Result 1 (the dialog's OK).
// Box: Yes = "Use resistance values", No (default) = "Use Apparent resistivity values".
int OhmInvDiaBox(Window_Handle window, uint32_t* ohminv);

// Large-geometric-factor choices.
enum {
    LARGE_GEOFAC_ABORT = 0,      // "Abort reading of file and remove some data points manually."
    LARGE_GEOFAC_REMOVE = 1,     // "Read the file and remove some data points automatically."
    LARGE_GEOFAC_ACCEPT = 2,     // "Read the file and accept all data points."
};
// during_read 1: "CheckGF0DiaBox" (a datum met while reading), 0: "CheckGFDiaBox"
// (the check after the data lines). Sets *choice from the answer:
// Yes (default) = remove automatically, No = accept all, Cancel = abort.
int CheckGFDiaBox(Window_Handle window, int during_read, uint32_t* choice);

// SaveTrimDataDiaBox, "Save data file after removing negative values": after
// a run that removed data with negative calculated values, what to do with
// the data set (the dialog of dataset/data_selection.h, registered at
// start-up). Yes = 1, save it without them; No = 2, save it with their values
// negated; Cancel = 0, do not save.
int SaveTrimDataDiaBox(Window_Handle window, int dropped_count, int trim_mode);
