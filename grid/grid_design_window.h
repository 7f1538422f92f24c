// The Grid Design Window: the model grid of a data set with point (or long)
// electrodes on a nonuniform grid, drawn to scale with its electrodes, where
// a left click inserts an x grid line, a right click a y grid line, the X
// and Y keys remove the line under the pointer and R removes repeated point
// electrodes. The edited data set is saved as a new data file and read
// again; leaving after an edit or a save unloads it.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Draw_Context;
struct Graphics_Settings_Record;
struct Survey_Data;

// Command 408: opens the window over the main window (nothing while a paged
// display is busy; a message without data).
void Grid_Design_Window_Command(int* program_state, Window_Handle main_window);
intptr_t Grid_Design_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
// The open window, or null.
Window_Handle Grid_Design_Window_Handle();

// The whole picture into dc, sized to the window's client area (the image
// without a window). Remembers the pixel of every grid line for the mouse
// and key handlers.
void Call_DisplayPoint_Draw(Graphics_Settings_Record* gs, Survey_Data* survey, Window_Handle window,
                            Draw_Context* dc);

// A grid line midway in the interval under the pointer (x lines) or beside
// it (y lines), or the inner line within a pixel of it removed. The index of
// the interval or line, or -1 when nothing changed (pixels of the last
// drawing).
int Insert_X_Grid_Line(Survey_Data* survey, int mouse_x, int mouse_y, Window_Handle window);
int Insert_Y_Grid_Line(Survey_Data* survey, int mouse_x, int mouse_y, Window_Handle window);
int Remove_X_Grid_Line(Survey_Data* survey, int mouse_x, int mouse_y, Window_Handle window);
int Remove_Y_Grid_Line(Survey_Data* survey, int mouse_x, int mouse_y, Window_Handle window);
// Point electrodes at the x and y of an earlier one (and the same depth)
// are removed, their use counts with them.
void Remove_Repeated_Point_Electrodes(Survey_Data* survey);

// Pixel of grid line i of the last drawing (x lines, y lines); -1 outside.
int Grid_Line_Pixel_X(int i);
int Grid_Line_Pixel_Y(int i);
