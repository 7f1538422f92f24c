// The starting model of a run from an earlier results file.
#pragma once

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// The last model of an earlier results file as the starting cell values of
// a run: asks for the file, reads it into records of its own and copies the
// values of the first series of its last iteration into cell_values when
// its grid and cell count equal the run's. Sets model->model_from_file then.
// 0 when copied, 1 otherwise (cancelled or refused with a message).
int Read_Inversion_Model_For_Input(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                   float* cell_values, Window_Handle window);
// The same with the file named (no dialog).
int Read_Inversion_Model_From_File(System_Info_Record* si, const char* path, Survey_Data* survey,
                                   Inversion_Model* model, float* cell_values, Window_Handle window);
