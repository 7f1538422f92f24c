// Further commands of the Display Window's menu 111: the screen image, the
// contour values file, the colour schemes and the fonts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_types.h"

struct Display_Window_Record;
struct Graphics_Settings_Record;
struct System_Info_Record;

// Runs command id when it is one of these commands: 1 when it was, 0 when
// the id belongs to someone else.
int Run_Display_Extra_Command(int id, Window_Handle window);

// Command 1140: the back buffer (the part the window shows) as a picture of
// the chosen graphics file type, offered under the last results file's name
// with the type's ending. 0 when saved, 1 when cancelled or refused (any
// failure is reported; an existing file is replaced only when the user says
// so, and in one step).
// results_name is the results file shown (null or empty: none read yet).
int Save_Screen_Image(System_Info_Record* si, const char* results_name, Window_Handle window);

// The name the Save dialog proposes: the results file's name ("*.inv"
// when none was read) with the ending of the graphics file type.
std::string Proposed_Image_Name(int type, const char* results_name);

// Command 1047: the contour boundary values of the last model display.
int Save_Contour_Values(System_Info_Record* si, const Graphics_Settings_Record* gs, Window_Handle window);
// The contour values file: the count, then one value a line with 5, 4, 3 or
// 2 decimals as |v| is below 0.01, 0.1, 1 or not. 0 when the whole file was
// written; 1 otherwise, with nothing left at path.
int Write_Contour_Values_File(const char* path, const float* values, int count);

// ---- Colours and fonts (display_colours.cpp)

// The rainbow ramp through violet, blue, green, yellow, orange and red: 32
// colours when colours_in_use is 32 (the extended scheme), else 17 (and
// colours_in_use becomes 17).
void Set_Voxler_Rainbow_Colours(Graphics_Settings_Record* gs);
// Exchanges entries j and n - j of the colour table for 0 <= j < n - j.
void Reverse_Colour_Table(Graphics_Settings_Record* gs, int n);
// The colour scheme file: n (the boundary count) as a little-endian 32-bit
// integer, then entries 0 to n of the colour table, 4 bytes each. Written
// complete or not at all: 0, or 1 when it could not be written.
int Write_Colour_Scheme_File(const char* path, const Graphics_Settings_Record* gs, int n);
// Reads a colour scheme file of 16 to 256 bytes with 5 <= n <= 31 (the
// table holds 32 colours, so n = 31 is the largest that fits). 0 with the
// n + 1 colours in the table and n in *n; 1 with the table unchanged.
int Read_Colour_Scheme_File(const char* path, Graphics_Settings_Record* gs, int* n);

// The commands (each sets Display_State to its id).
int Choose_Colour_Or_BW(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window);
int Customise_Colour_Scheme(System_Info_Record* si, Graphics_Settings_Record* gs, Display_Window_Record* dw,
                            Window_Handle window);
int Read_Colour_Scheme(System_Info_Record* si, Graphics_Settings_Record* gs, Display_Window_Record* dw,
                       Window_Handle window);
int Reverse_Colour_Scheme(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window);
int Use_Voxler_Rainbow(Graphics_Settings_Record* gs, Window_Handle window);

intptr_t BWChoiceExtProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t ColDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// ---- Fonts (display_fonts.cpp)

// The display font's choice lives in Graphics_Settings: font_option_a the
// face (0 Arial, 1 the fixed-pitch system font, 2 Courier New, 3 Times New
// Roman), font_option_b bold (0 or 1), font_choice the size (0 small,
// 1 normal, 2 large).
// The height of the display font for a face other than the system font, by
// the window's client height; the symbol font's height in *symbol_height.
int Display_Font_Height(int face, int size, int client_height, int* symbol_height);
// The family that draws a face: the metric-compatible Liberation fonts.
const char* Display_Font_Family(int face);
// Command 1420.
int Choose_Display_Font(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window);
intptr_t FontChoiceProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// ---- Faded low-resolution blocks (display_fade.cpp)

struct Results_Display_Data;
// The per-cell values that fade the block display: the resolution per unit
// volume (times the cell count) when fading is on and the results carry it;
// otherwise null.
const float* Fade_Resolution_Values(const Results_Display_Data* rd);
// Command 5380 and its dialog (switch and limit of Graphics_Settings).
int Choose_Fade_Out(Window_Handle window);
intptr_t FadeMrDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
