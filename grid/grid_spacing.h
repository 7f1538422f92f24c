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

// Nodes of the present grid that a datum uses as an electrode (within 1e-4
// unit spacings) become point electrodes, at the elevation of the
// topography list. Returns their number, or -1 when the point-electrode
// table cannot take them (nothing changed).
int Check_Electrodes_On_Grid_Used(Survey_Data* survey);
// Removes the surface point electrodes (depth 0) that stand on a node of the
// present grid, within 1e-4 unit spacings.
void Check_Point_Electrodes_On_New_Grid(Survey_Data* survey);
// A uniform grid with spacings spx_new, spy_new (file units) from x1 to x2
// and y1 to y2 (unit spacings), with two edge lines on each side when
// add_edge_lines is 1. The electrodes on used nodes of the old grid are kept
// as point electrodes. 0 on success; 1 when the grid would need more lines
// or point electrodes than the record holds (told, nothing changed).
int Set_Uniform_X_Y_Spacings(Survey_Data* survey, double spx_new, double spy_new, double x1, double x2, double y1,
                             double y2);

// The command "Change model x and y grid spacings": ChangeGridSpacingsDiaBox,
// the optional adjustment, the Save dialog for "<name>_m.dat", then the data
// set is unloaded.
void Change_Grid_Spacings_Command(System_Info_Record* system, Survey_Data* survey, const Inversion_Model* model,
                                  int* program_state, Window_Handle window);
