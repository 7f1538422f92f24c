// Contour boundary values of the contoured displays, and the dialogs with
// which the user chooses them.
//
// The choice lives in Graphics_Settings and persists between displays:
// contour_interval_type (1 linear, 2 logarithmic, 3 user-defined linear,
// 4 user-defined logarithmic, 5 typed values, 6 values from a file),
// contour_option (the factor choice of the logarithmic dialog, or 0 spacing /
// 1 minimum-maximum range of the linear one), contour_min, contour_max,
// contour_ratio (the typed spacing or factor), user_contours and the
// boundary counts contour_count / contour_count_2 of the colour scheme.
//
// Results are at most 32 ascending single-precision values written from
// values[0]; the count is returned, 0 when the user cancelled or nothing
// usable was chosen (the caller then draws nothing).
#pragma once

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct System_Info_Record;

constexpr int Contour_Value_Capacity = 32;
// Contour values files must not be longer than this.
constexpr long Contour_File_Max_Bytes = 1999;

// Lets the user choose the kind of interval and builds the values for the
// range minimum..maximum: type dialog, rules 1 to 4 (3 and 4 listed in
// "Retain Contour Values"), typed values (rule 5) or a contour values file
// (rule 6, "contour.val" for schemes 1 and 4, else "contour.vbw", offered in
// the program folder). quantity is the contour_quantity of the display (0
// resistivity, 1 IP, other values another quantity); scheme decides the
// default file name and the value dialog.
int Select_Contour_Intervals(Graphics_Settings_Record* gs, const System_Info_Record* si, int quantity,
                             float minimum, float maximum, float* values, int scheme, Window_Handle window);
// The same operation for depth slices and pseudosections.
int Select_Slice_Contour_Intervals(Graphics_Settings_Record* gs, const System_Info_Record* si, int quantity,
                                   float minimum, float maximum, float* values, int scheme,
                                   Window_Handle window);
// count linear (type 1) or logarithmic (type 2) values for the range, with
// no dialog: value 0 = min + step / 2 and step (max - min) / count, or value
// 0 = min sqrt(r) and ratio r = (max / min)^(1 / (count + 1)). Equal ends
// become min..min + 100; a logarithmic range that does not lie above 0 is
// spaced linearly. Stores the range in contour_min and contour_max.
// Returns 1 (count is limited to 32).
int Set_Contour_Values(Graphics_Settings_Record* gs, int count, float* values, int type, float maximum,
                       float minimum, Window_Handle window);

// Reads a contour values file: the count, then count values, sorted
// ascending into values. Refuses (with its box, result 0) a file that cannot
// be read, is longer than 1999 bytes or does not hold count values, and a
// count of 0 or more than boundaries. Repeated values are reported and kept.
int Read_Contour_Values_File(const char* path, int boundaries, float* values, Window_Handle window);

// The dialogs. Each opens the named template modally with the procedure of
// that template, working on gs (and quantity for the type dialogs); 1 for
// OK, 0 for Cancel.
int Contour_Choice_Dialog(Graphics_Settings_Record* gs, int quantity, int negative, Window_Handle owner);
int Contour_Linear_Dialog(Graphics_Settings_Record* gs, Window_Handle owner);
int Contour_Log_Dialog(Graphics_Settings_Record* gs, Window_Handle owner);
// UdfBWDiaBox for scheme 2, UdfExtDiaBox when the scheme has more than 16
// boundaries, else UdfDiaBox. Message_Lines 0 and 1 hold the texts shown as
// the minimum and maximum.
int Contour_Value_Dialog(Graphics_Settings_Record* gs, int scheme, Window_Handle owner);
// PlaneNoBox: shows Message_Lines 0 and 1; on OK a number text typed into
// the field goes to Message_Lines 2 (any other text leaves it as it was).
int Plane_Number_Dialog(Window_Handle owner);
// The id of value field k (0-based) of the value dialogs.
int Contour_Value_Field_Id(int k);
