// The GDD instrument import: the export read and written as a survey data
// file (the other imports: dataset/data_import.h).
#pragma once

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;

// GDD: Open dialog for the export ("*.gdd", filter 14), then Convert_GDD_Data.
// Returns Program_State (209).
int Import_GDD_Command(int* program_state, System_Info_Record* system, Survey_Data* survey,
                       Window_Handle window);

// Converts the GDD text export at path into "<path less its extension>_3d.dat"
// through the survey record, which is cleared first and holds no data set
// afterwards (num_data 0, data_loaded 0). Files under 500 bytes are refused
// with "File Format Error"; a reading with "INFINI" in its check field is
// dropped, one with apparent resistivity 0 is dropped and counted in a
// warning box; the closing box gives the lines examined, the readings kept
// and whether x, y columns were announced. Returns 0.
int Convert_GDD_Data(Survey_Data* survey, const char* path, Window_Handle window);
