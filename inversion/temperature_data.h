// The temperature-corrected data file written at the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;
struct Lsq3d;

// Depth of the centre of cell (1-based) in unit spacings: the mean of the
// depths of its eight corners.
float Block_Depth_For_Temperature(const Inversion_Model* model, int64_t cell);

// "<data file>_tc.dat" path for the data file (its last extension, within its
// last path component, replaced). 0, or 1 when it does not fit.
int Temperature_Data_File_Name(const char* data_file, char* out, size_t capacity);

// When the data carry a temperature profile: the final model of the run
// corrected cell by cell to the reference temperature, its forward model,
// and the measured apparent resistivities scaled by calculated(corrected) /
// calculated(final) written to "<data file>_tc.dat". The measured values and
// the run's calculated values are left as they were. 0 when written or when
// there is no temperature section; otherwise the forward model's result
// ("Error 1 in forward model" in an attended run) or 1 when the file cannot
// be written.
int Save_Temperature_Corrected_Data(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                                    Lsq3d* lsq, const char* data_file, int unattended, Window_Handle window);
