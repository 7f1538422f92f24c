// Small drawing routines shared by the painters and the grid design window:
// lines drawn both ways, electrode and data-point marks, the value label of
// the grid display, the numbers along the axes and the contour lines of one
// triangle. All draw in integer pixels with the pen
// and brush the caller selected (Draw_Triangle_Contours selects its own
// contour pens and leaves the last one selected).
#pragma once

struct Draw_Context;
struct Draw_Object;

// A line from (x1, y1) to (x2, y2) and back, so that both end pixels are set.
void Draw_Line_Both_Ways(int x1, int y1, int x2, int y2, Draw_Context* dc);
// A plus reaching 3 pixels each way.
void Draw_Plus_Mark(int x, int y, Draw_Context* dc);
// A filled plus of two rectangles (x-4, y-2)-(x+5, y+1) and (x-1, y-5)-(x+2, y+4).
void Draw_Large_Plus_Mark(int x, int y, Draw_Context* dc);
// A diagonal cross reaching 2 pixels each way.
void Draw_Cross_Mark(int x, int y, Draw_Context* dc);
// The small filled plus; with a value other than 0 (or not a number) also the star.
void Draw_Electrode_Mark(float value, int x, int y, Draw_Context* dc);
// Type 1: as Draw_Electrode_Mark. Other types: a 1-pixel plus for the value
// 0, else a 1-pixel diagonal cross.
void Draw_Data_Point_Mark(int type, float value, int x, int y, Draw_Context* dc);
// The value printed with the format of its magnitude (see the table in the
// source); the length of the text. text must hold 64 bytes.
int Format_Value_Label(char* text, float value);
// The contour-line segments of n ascending contour values that cross the
// triangle (x[0..2], y[0..2]) with corner values v[0..2], contour k drawn
// with pens[k]. A contour that meets the triangle only along an edge of
// equal corner values (a zero denominator) draws nothing.
void Draw_Triangle_Contours(int n, const int* x, const int* y, const float* v, const float* contours,
                            Draw_Object* const* pens, Draw_Context* dc);

// Axis numbers. The value printed with decimals places ("%1d" of the rounded
// value for 0 or less, at most 6 places); the length of the text (text holds 256 bytes).
int Format_Label_Value(char* text, float value, int decimals);
// 2 below 3 in absolute value, 1 up to 99.99, 0 above.
int Choose_Label_Decimals(float value);
// The tick step for the range upper - lower (2000 from 10000 down to 0.02 below 0.2).
float Choose_Tick_Interval(float upper, float lower);
