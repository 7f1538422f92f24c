// Model grid tools of the File menu: extending and refining the model grid,
// and turning a trapezoidal grid into point electrodes on a regular grid.
// Both write a new data file and unload the data set.
#pragma once

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;

// Lines added beyond the grid (extend, 0 to 4 each side) and intervals
// halved (refine 1) of a normal or nonuniform grid, which becomes
// nonuniform; grid topography is carried to the new nodes. A trapezoidal
// grid gains one electrode at each end of every row and a row before the
// first and after the last. 0 on success; 1 when the grid would need more
// lines or electrodes than the record holds (told, nothing changed).
int Extend_Model_Grid(Survey_Data* survey, int extend_x, int extend_y, int refine_x, int refine_y);

// The command "Extend or refine model grid": the Save dialog for
// "<name>_ext.dat", ExtendModelGridDiaBox, the new grid and the file.
void Extend_Refine_Model_Grid(int* program_state, System_Info_Record* system, Survey_Data* survey,
                              Window_Handle window);

// Point electrodes on a regular grid over the electrodes of a trapezoidal
// grid, with the spacings proposed from the mean electrode spacings and
// confirmed in ChangeArbGridDiaBox; unused electrodes are kept or listed as
// topography as the user answers. 0 on success; 1 when refused (told,
// nothing changed).
int Convert_Trapezoidal_Grid(Survey_Data* survey);

// The command "Convert trapezoidal grid to arbitrary electrodes format".
void Convert_Trapezoidal_Grid_Command(System_Info_Record* system, Survey_Data* survey, Window_Handle window);
