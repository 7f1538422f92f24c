// Tank correction of borehole data: the data set is modelled once without
// and once with the tank's walls over the same model; every observed value
// is multiplied by the ratio of the two responses (without / with walls), and
// the corrected data set is written as a survey data file (the tank-mode
// header of the results file, without the tank and closed by "0,0,0,0,0").
// When every datum shares the y positions of the first, the data set is also
// written as a 2D data file next to it, "<name>_2d.dat".
#pragma once

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Lsq3d;

// The correction of the data set with model lsq->rt into results_path,
// which the caller created empty; the 2D data file is named after
// named_path (results_path when null), the name the results will have. Does nothing (0) unless tank_correction of
// the model and tank_model of the survey are both 1. 0 done; 1 refused or
// failed after a message (time-lapse data; a forward model that failed or
// gave a response of 0 or less): nothing is corrected or written then. On
// success the survey's observed values are corrected and tank_model is 0.
int Calculate_Tank_Correction_Bore(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                                   const char* results_path, Window_Handle window,
                                   const char* named_path = nullptr);

// The 2D data file of the borehole data set: results_path with the
// extension of its last component replaced by "_2d.dat". 0 after the box
// "2D data set saved as\n%s\n"; 1 after a message when the file cannot be
// written (a partly written file is removed).
int Save_2D_Data_File(const Inversion_Model* model, const Survey_Data* survey, const char* results_path,
                      Window_Handle window);

// Command 506 on borehole tank data: the model layers, the corrected data
// file name (default "<data file>_corr.dat"), the mesh size and memory
// check, a homogeneous model of the geometric mean of the data, and the
// correction. The outcome of the run (inversion/invert_data_set.h).
int Borehole_Tank_Correction_Command(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                     Window_Handle window);
