// Depth slices: a flat model's layer cut at a chosen depth, or a model with
// topography cut at a chosen elevation from the depth-slice volume of the
// model export (written once per results file), drawn in plan as coloured
// cells with the electrode grid as ticks and a colour bar, and written as a
// list of cell centres with their values (with topography only the points
// under the ground). The two Display Window commands that show the slice, or
// show it and offer to save the list: display/depth_slice_commands.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_types.h"

struct Draw_Context;
struct Export_Settings_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

struct Depth_Slice_Request {
    int32_t results_loaded = 0;         // 1 once a results file was read
    int32_t iterations_read = 0;        // the iteration shown (the last one read)
    const char* model_file = "";        // rt2file_x.bin
    const char* results_file = "";      // the results file read (default name of the saved list)
    int32_t sections_per_row = 1;
    int32_t fixed_scale = 0;
    float* scale = nullptr;             // pixels per unit spacing, read with fixed_scale, written back
    int32_t flip_slices = 1;
    int32_t topography = 0;             // 1: the model has topography (sliced from the volume)
};

// A plan cell of the slice: four corners (x then y, unit spacings), its values.
struct Slice_Cell {
    float x[4] = {}, y[4] = {};
    float value = 0, ip = 0;
};

struct Depth_Slice_Panel {
    const Slice_Cell* cells = nullptr;
    int64_t count = 0;
    float xmin = 0, xmax = 1, ymin = 0, ymax = 1;   // extents (unit spacings)
    float scale = 1;                                // pixels per unit spacing
    int32_t left = 0, top = 0;                      // panel's upper-left corner
    const float* contours = nullptr;
    int32_t contour_count = 0;
    float limit = 0;                                // cells above it are left out (0: none)
    int32_t ip = 0;                                 // 1: the IP values are drawn
    int32_t flip = 1;                               // 1: y upward from the lower edge
    const double* grid_x = nullptr;                 // ticks (unit spacings)
    int32_t ngridx = 0;
    const double* grid_y = nullptr;
    int32_t ngridy = 0;
    float unit_spacing = 1, origin_x = 0, origin_y = 0;
    const char* legend = "";
};

// Draws the panel, its ticks and labels and its colour bar. Returns the panel
// height in pixels.
int Draw_Depth_Slice(Graphics_Settings_Record* gs, const Depth_Slice_Panel* panel, Draw_Context* dc);

// The slice of a flat model: reads the values of the shown iteration, asks
// for the depth in LayerSliceDiaBox (Cancel keeps the proposed depth),
// chooses the contour values, draws and writes text_file. With topography
// (rq->topography 1) it reads the volume named by es->current_slice_file and
// asks for the elevation in DepthSliceDiaBox (Cancel draws nothing). 0 when
// drawn and written, 1 when nothing was drawn (reported, or the contour
// choice cancelled).
int Display_Depth_Slices(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                         Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                         Window_Handle window);

// The level typed in LayerSliceDiaBox limited to the range: below minimum it
// becomes minimum + 0.00001, above maximum maximum - 0.00001.
float Limit_Slice_Level(float value, float minimum, float maximum);
