// Negative apparent resistivities and the selection of data.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;

// When more than half of the num_data values were counted non-positive by the
// reader (nonpositive_count above num_data / 2, integer division) and ohminv is
// not 1 (resistances inverted as they are), the data were almost certainly
// recorded with the wrong sign: the first num_data values of app_res are
// negated, after the box "Apparent resistivity data error" unless quiet is set.
void Check_Negative_Resistivities(Survey_Data* survey, int quiet, int ohminv, Window_Handle window);

// Applies one use flag per datum of one series (keep[m] = 1 keeps datum m) to
// the data of every series. With trim_mode 2 the values of the dropped data are
// negated in every series and num_data is returned. Otherwise the dropped data
// are removed: the kept data of series s move, in their order, to entries
// s x n' .. s x n' + n' - 1 (n' = the number kept, the result), and every
// per-datum array moves with them, so that values, errors, IP values and IP
// errors, electrode numbers and positions, electrode counts, geometric factors
// and their errors, validity flags and series times stay with their datum; the
// arrays of one entry per datum (electrode separation, pseudodepth, datum
// records) move in the first series only. Entries behind the new end keep
// their old contents. The caller stores the result in num_data. keep may be
// one of the record's own flag arrays (data_kept): it is copied first. When
// the copy cannot be had, the allocation failure is reported and nothing is
// removed (num_data is returned).
int Apply_Data_Selection(Survey_Data* survey, const char* keep);

// The dialog that asks how to save a data set from which data were dropped
// ("Save data file after removing negative values"): given the number dropped
// and the present trim_mode, returns the chosen trim_mode (0 do not save,
// 1 save after removing them, 2 save with their sign changed; Cancel returns
// the present mode). The settings dialogs register it at start-up.
using Save_Trimmed_Data_Dialog = int (*)(Window_Handle window, int dropped_count, int trim_mode);
void Set_Save_Trimmed_Data_Dialog(Save_Trimmed_Data_Dialog dialog);

// After an inversion run: trim_count = the number of first-series data whose
// data_kept flag is 0; when above 0 the registered dialog sets trim_mode (no
// dialog registered, as in tests and runs without a display: trim_mode 0);
// otherwise trim_mode = 0.
void Offer_Save_Trimmed_Data(Survey_Data* survey, Window_Handle window);
