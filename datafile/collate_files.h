// Collating the survey data files of a time-lapse series into one
// time-lapse data file (menu 6136).
//
// The collate list file (text, read whole; labels are lines of their own and
// every number stands alone on its line):
//   any text
//   label
//   time unit (becomes the output's "Time unit")
//   label
//   number of files N
//   N times: label, data file path, label, time of the file
//   label
//   output data file path
//
// Every listed file is read unattended into the survey record; the files
// must have the same number of grid and borehole electrodes and the same
// unit spacings as the first file read. Every distinct electrode
// configuration (electrode count and the four electrode numbers, an absent
// C2 or P2 counting as -1) becomes one datum; every file read becomes one
// time series, in which a configuration it did not measure has the value 0.
// The set is written with Write_Data_File on the grid and sections of the
// last file read. A file that cannot be read is left out together with its
// time.
#pragma once

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;
struct Inversion_Model;

// The command: the Open dialog for the list file, then
// Collate_Listed_Files. Program_State becomes 6136.
void Collate_Time_Lapse_Files(int* program_state, System_Info_Record* system, Survey_Data* survey,
                              Inversion_Model* model, Window_Handle window);

// Collates the files of the list file at list_path. 0 when the output was
// written; 1 otherwise (refusals have been told: too many files for the
// record's time series, files that disagree with the first, a collated set
// larger than the record holds). After assembly data_loaded is 0: the record
// holds the set as written, not a checked data set.
int Collate_Listed_Files(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                         Window_Handle window, const char* list_path);
