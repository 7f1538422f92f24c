// The Read data file command (menu items 201 and 204) and the inversion
// settings that follow from the data set just read.
#pragma once

#include <cstddef>

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;
struct Inversion_Model;

// The command: the Open dialog ("3D Resistivity Data File", Data_Extension,
// in Input_Folder), Read_Data_File interactively into survey, the settings
// from the data set, and, when save_sorted_data is on (or the file's
// resistances were turned into apparent resistivities, after the
// "Data conversion message"), the offer to save the data set as it now
// stands under "<name>_s.dat" ("File Name for Sorted Data"). Program_State
// becomes 201 for both menu items. The outcome is data_loaded (1 loaded, 0
// not). While Busy_Flag is set only "Please press ESC or Q\nto exit the
// current mode." is shown.
void Read_Data_File_Command(int* program_state, System_Info_Record* system, Survey_Data* survey,
                            Inversion_Model* model, Window_Handle window);

// The same after the Open dialog: reads path (the file chosen) and goes on
// as the command does. Used by the command and by tests.
void Read_Chosen_Data_File(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                           Window_Handle window, const char* path);

// The default name of the sorted-data file: the last component's extension
// replaced by "_s", then ".dat" (site.north.dat -> site.north_s.dat).
void Sorted_Data_File_Name(const char* data_file, char* out, size_t capacity);

// Adapts the inversion settings to the data set just read: mesh options,
// the first-layer thickness by array type (or PolePole3D.ivp for pole-pole
// data), the model layers and cells, the method offer for large problems,
// the data dump dumpdata.bin, the data file's name and folder and the main
// window's title. It can refuse the data set (data_loaded 0): mesh too large,
// method -1, dumpdata.bin not writable. *report_y is the report position
// below the reader's lines; the layer set-up continues its report there.
void Set_Inversion_Settings_From_Data(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                                      int* report_y, Window_Handle window);
