// The XYZ model file of every batch entry. While System_Info's Batch_Save_XYZ
// is 1 (always in a command-line batch), a batch sets up the display records
// without a window, and after each entry whose run saved its results reads
// that results file back and writes the last iteration's XYZ model file
// beside it (the results path with ".xyz"), with no dialog, question or box.
// Batch_XYZ_Active, the quiet flag, is on from the start to the end.
#pragma once

#include "platform/window_types.h"

struct System_Info_Record;

// Start of a batch: Batch_Save_XYZ := 1 for a command-line batch; with it on,
// Batch_XYZ_Active := 1 and the display records are set up. 1 when the
// batch exports, 0 when it does not, -1 when it should but the records could
// not be set up (the memory needed has been reported): no entry can then get
// the XYZ file it was promised.
int Begin_Batch_XYZ_Export(System_Info_Record* system, Window_Handle window);

// After an entry whose run completed: reads results_file and writes its last
// iteration as the XYZ file. 0 when written; 1 when the results could not be
// read (no iteration) or the file could not be written, told in the
// temporary message.
int Export_Batch_Entry_XYZ(System_Info_Record* system, const char* results_file, Window_Handle window);

// End of a batch that exported: releases the display records and clears
// Batch_XYZ_Active.
void End_Batch_XYZ_Export(System_Info_Record* system, Window_Handle window);

// Installs the three above as the batch run's XYZ export (Batch_XYZ_Export).
void Install_Batch_XYZ_Export();
