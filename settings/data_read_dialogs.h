// The two choices the survey data file reader puts to the user.
//
// OhmInvDiaBox, "Select inversion data type": for resistance data, invert the
// resistances themselves or the apparent resistivities formed from them.
// CheckGF0DiaBox / CheckGFDiaBox, "Data points with large geometric factors
// (present)": what to do with data whose geometric factor is so large that the
// potential to be measured is tiny.
//
// Both are dialogs of settings/settings_dialogs.h: a click writes the choice
// at once, Cancel puts back the value at opening. Tests script them with
// Script_Dialog.
#pragma once

#include <cstdint>

#include "datafile/read_questions.h"
#include "platform/window_types.h"

// Asks whether resistance values are inverted as they are. *ohminv becomes 1
// for resistance; for apparent resistivity it returns to its value at opening
// when that was 0 or 2, else 0. Result 1 for OK, 0 for Cancel (which puts
// back the value at opening). Radios 1481 "Use Apparent resistivity values",
// 1482 "Use resistance values".
int OhmInvDiaBox(Window_Handle window, uint32_t* ohminv);

// Sets *choice to one of the reader's LARGE_GEOFAC_* (datafile/read_questions.h).
// during_read 1: "CheckGF0DiaBox" (a datum met while reading), 0: "CheckGFDiaBox"
// (the check after the data lines). Radios 1491 to 1493 set *choice to 0 to
// 2 at once; Cancel puts back the value at opening. Result 1 OK, 0 Cancel.
int CheckGFDiaBox(Window_Handle window, int during_read, uint32_t* choice);

// Installs the two above as the data file reader's questions.
void Install_Data_Read_Questions();

// SaveTrimDataDiaBox, "Save data file after removing negative values": after
// a run that removed data with negative calculated values, what to do with
// the data set (the dialog of dataset/data_selection.h, registered at
// start-up). Radios 5571 to 5573: 0 do not save, 1 save it without them, 2
// save it with their values negated. Returns the mode chosen (Cancel: the
// mode it was given).
int SaveTrimDataDiaBox(Window_Handle window, int dropped_count, int trim_mode);
