// Services of the data set checks that the reader calls and that the checks'
// folder does not declare yet. datafile/dataset_services.cpp holds weak
// stand-ins that a definition in dataset/ replaces at link time; delete the
// stand-in (and the declaration here) once dataset/ declares the routine.
#pragma once

struct Survey_Data;

// Per datum, marks in misaligned the data whose electrode-to-electrode
// directions spread by more than 1 radian.
void Classify_Array_Alignment(Survey_Data* survey);
// Surface slope statistics of a trapezoidal grid; nothing for other grids.
void Trapezoidal_Grid_Slope_Statistics(Survey_Data* survey);
