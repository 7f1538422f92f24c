// The off-screen bitmap: an image of the screen's size into which every
// painter draws as well as into its window, so that a paint can restore the
// main window's picture. It lives in System_Info (Screen_DC and its sizes).
#pragma once

#include "platform/window.h"

struct System_Info_Record;
struct Graphics_Settings_Record;

// Makes the bitmap once (later calls return at once), white, of the screen's
// size. 0, or 1 when there is no memory for it.
int Create_Screen_Bitmap(System_Info_Record* si, Window_Handle window);
// Copies the window's picture as it shows it into the bitmap (before a
// dialog or a box: the window keeps its picture, and a later paint or a
// screen image finds it in the bitmap).
int Copy_Window_To_Buffer(Window_Handle window);
// Erases the window to its class background and copies the blank client
// area into the bitmap, so both show the same empty picture: the start of
// a new report or drawing.
int Clear_Window_To_Buffer(Window_Handle window);
// Copies the bitmap into dc while Bitmap_Drawing_Flag is 1 and Busy_Flag 0.
int Blit_Screen_Bitmap(System_Info_Record* si, Draw_Context* dc);
// Fills the bitmap white while Bitmap_Drawing_Flag is 1.
int Clear_Screen_Bitmap(System_Info_Record* si);
// Deletes the bitmap (at exit).
void Delete_Screen_Bitmap(System_Info_Record* si);
// Stores the main window's device colours, character width and height and
// its client size in the graphics settings.
int Get_Screen_Text_Metrics(Graphics_Settings_Record* gs, Window_Handle window);
