// The section display driver: one page of panels (vertical X-Z or Y-Z
// sections, or horizontal layers) of a per-cell quantity of the model, with
// the same contour values and scales, a caption under each panel and the
// data set's title at the top.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Draw_Context;
struct Display_Window_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

struct Model_Sections_Request {
    int32_t show_grid_lines = 0;
    int32_t show_grid_electrodes = 0;   // cleared for vertical sections and handed values
    int32_t series = 1;                 // time series shown, from 1
    int32_t distance_range = 1;         // 1: captions give the block's range, 0 its middle
    int32_t yz_sections = 0;
    int32_t sections_per_row = 3;
    int32_t fixed_scale = 0;
    float* scale = nullptr;             // pixels per unit spacing, read and written back
    int32_t topo_model_type = 0;
    const float* topo_x = nullptr;      // corners of a distorted grid (topo_model_type 2)
    const float* topo_y = nullptr;
    const float* topo_z = nullptr;
    int32_t direct_values = 0;          // 1: cell_values are handed in, else the display buffer files
    const float* cell_values = nullptr;
    int32_t keep_contours = 0;          // 0: the contour values are chosen here (dialogs)
    float* contours = nullptr;          // 32 values
    // Per-cell resolution of the faded block display (fade_low_resolution
    // of Graphics_Settings), or null.
    const float* resolution = nullptr;
    int32_t absolute_error = 0;
    float vh_scale_ratio = 1.0f;
    int32_t flip_slices = 1;
    int32_t show_topography = 0;
    int32_t quantity = 0;               // 0 resistivity, 1 IP, other values other quantities
    int32_t ip_type = 0;
    const char* legend_suffix = "";
    int32_t model_count = 1;
    int32_t iteration = 1;
    int32_t max_sections = 6;
    int32_t vertical_sections = 0;
    const char* model_file = "";        // rt2file_x.bin and rm2file_x.bin
    const char* data_file = "";
    const char* title = "";
    float misfit = 0;
    int32_t show_blocks = 0;
    int32_t voi_display_type = 0;
    int32_t show_model_change = 0;
    int32_t change_type = 1;
    int32_t iterations_read = 0;
    int32_t series_display = 0;         // 1 while several series are shown page after page
};

// Draws the page into dc, sized to the window's client area (or to the
// image when there is no window). Returns 0; nothing is drawn after a
// reading error (reported), a cancelled contour choice or work memory that
// could not be had. System_Info Busy_Flag is 1 while it runs.
int Display_Model_Sections(const Model_Sections_Request* request, Graphics_Settings_Record* gs,
                           const Display_Window_Record* dw, System_Info_Record* si, Survey_Data* survey,
                           Inversion_Model* model, Draw_Context* dc, Window_Handle window);

// The first section (0-based) to draw when total exist and fit can be shown:
// asks in PlaneNoBox, the number typed limited to 1 .. total - fit + 1.
int Choose_Sections_To_Display(int total, int fit, Window_Handle window);
