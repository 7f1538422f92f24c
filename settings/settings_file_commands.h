// The menu commands 416 and 417 on the inversion settings file (the file
// itself: shell/settings_file.h).
#pragma once

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// Menu 416 "Save inversion parameters": Save dialog, write, then a box that
// says where the settings went, or that they could not be written. 0 when
// saved or cancelled, 1 when the write failed.
int Save_Inversion_Parameters(int* program_state, System_Info_Record* system,
                              Inversion_Model* model, Survey_Data* survey,
                              const char* input_folder, Window_Handle window);

// Menu 417 "Read inversion parameters": Open dialog, read with the listing,
// then a box that says the settings were restored, or why the file was
// refused; with a data set loaded the model layers are set up anew. Sets
// Settings_From_Data_Flag of System_Info (the next data read keeps the
// first-layer thickness). 0 when read or cancelled, 1 when the read failed.
int Read_Inversion_Parameters(int* program_state, System_Info_Record* system,
                              Inversion_Model* model, Survey_Data* survey,
                              const char* input_folder, Window_Handle window);
