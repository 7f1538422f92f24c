// The Display Window's depth-slice commands: the slice shown, or shown and
// its list offered for saving (the slice itself: plot/depth_slice.h).
#pragma once

#include "platform/window_types.h"

struct Depth_Slice_Request;
struct Draw_Context;
struct Export_Settings_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// Menu commands 1044 and 1045 of the Display Window. With topography the
// first of them after a results file was read writes the depth-slice volume
// of the last iteration (es->slice_files_written keeps it for the next
// ones); a volume that could not be written ends the command. The save command offers
// to save the slice list: it is copied to the chosen name, which is replaced
// only by a complete copy (a failure is reported, the user's file kept).
int Show_Depth_Slice(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                     Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                     Window_Handle window);
int Save_Depth_Slice(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                     Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                     Window_Handle window);

// Copies the file from to the file to, replacing to only once the whole copy
// is written. 0, or 1 with to left as it was.
int Copy_Replacing(const char* from, const char* to);
