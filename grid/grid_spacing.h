// New model grid lines for data sets with point electrodes on a nonuniform
// grid: lines at the present mean spacing where electrodes are, spread out
// where there are none and closer where point electrodes of one array stand
// too close for the mesh. Electrodes off the new nodes become point
// electrodes; those on them go into the topography list.
#pragma once

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// 1 when the grid was replaced; 0 when the data set has no point electrodes
// (nothing changed); -1 when the new grid would need more lines or point
// electrodes than the record holds (told in a message, nothing changed).
// quiet 0 shows the closing message. nodes_per_spacing: mesh nodes per grid
// interval (2, 3 or 4).
int Find_Optimum_Model_Grid(Survey_Data* survey, int quiet, int nodes_per_spacing);

// The command "Optimize model grid spacings": checks, the new grid, the Save
// dialog for "<name>_m.dat", then the data set is unloaded.
void Optimize_Grid_Spacings_Command(System_Info_Record* system, Survey_Data* survey, const Inversion_Model* model,
                                    Window_Handle window);
