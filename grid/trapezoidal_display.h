// The picture of a trapezoidal grid: cells to scale, those of poor shape
// coloured (green: a corner between 10 and 25 or 155 and 170 degrees; red:
// degenerate), the nodes the data use marked, and the spacing and shape
// statistics of the cells.
#pragma once

#include "platform/window_types.h"

struct Draw_Context;
struct Graphics_Settings_Record;
struct Survey_Data;
struct System_Info_Record;

// Draws into dc, sized to the window's client area (or the image without a
// window). Sets degenerate_cells and small_angle_cells of the survey and
// returns the number of degenerate cells; 0 after the "Error Message" box
// when the grid is not trapezoidal.
int Draw_Trapezoidal_Grid(Graphics_Settings_Record* gs, Survey_Data* survey, Window_Handle window, Draw_Context* dc);

// The command "Display trapezoidal grid": into the off-screen bitmap, then
// the window. Returns 5270, the program state whose paints show the bitmap.
int Display_Trapezoidal_Grid(Graphics_Settings_Record* gs, System_Info_Record* system, Survey_Data* survey,
                             Window_Handle window);
