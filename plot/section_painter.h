// The section painter: one panel of a model display page, a vertical
// section (X-Z, or Y-Z with y across) or a horizontal layer, with its axes,
// its contour bands (four triangles per grid cell) or one colour per block,
// the colour bar, legend and title of the page's last panel, the water layer
// of underwater surveys and the electrodes of trapezoidal grids.
//
// Positions are in unit electrode spacings; z grows down the page (depth,
// or y for a layer), so the elevation of a level is minus its z. Pixel
// positions are rounded halves away from zero.
#pragma once

#include <cstdint>

struct Draw_Context;
struct Graphics_Settings_Record;

struct Section_Panel {
    int32_t vertical = 1;          // 1 vertical section, 0 horizontal layer
    int32_t yz_section = 0;        // the horizontal axis is y
    int32_t flip = 0;              // layers only: y increases upward on the page
    int32_t elevation_axis = 0;    // vertical sections with topography
    float elevation_offset = 0;    // unit spacings added to the elevation labels (the survey's mean height)
    int32_t block_display = 0;     // one colour per block instead of contour bands
    int32_t five_ticks = 0;        // both axes use five ticks relative to the origin
    float x_scale = 1, z_scale = 1;   // pixels per unit spacing across and down
    float extents[4] = {0, 1, 0, 1};  // x minimum, x maximum, z minimum, z maximum
    int32_t top = 0, left = 0;        // pixel row and column of the panel origin
    // The plot grid (rows x columns, coordinates row index fastest, values
    // column index fastest), or for block display 4 corners per block.
    int32_t rows = 0, columns = 0;
    const float* grid_x = nullptr;
    const float* grid_z = nullptr;
    const float* values = nullptr;
    const float* block_x = nullptr;   // 4 corners per block (block display and water layer)
    const float* block_z = nullptr;
    const float* resolution = nullptr;   // per-block resolution for faded colours, or null
    int32_t contour_count = 0;
    const float* contours = nullptr;
    int32_t colour_scheme = 1;
    int32_t title_mode = 0;        // 0 panel only; 1 bar, legend, spacings and title; 2 bar, legend, title
    const char* legend = "";
    int32_t iteration = 0;
    float misfit = 0;
    int32_t absolute_error = 0;
    int32_t plain_error = 0;       // 1: the misfit is shown as it is, else as a percentage
    float x_origin = 0, y_origin = 0;  // metres added to the tick labels
    int32_t x_tick_count = 0, y_tick_count = 0;
    const float* x_ticks = nullptr;
    const float* y_ticks = nullptr;
    float unit_spacing = 1, unit_spacing_y = 1;   // metres
    int32_t font_bold = 0;
    int32_t page_width = 0;        // pixels across the page (0: the drawing's width)
    // Water layer (vertical sections of underwater surveys).
    int32_t water_layer_type = 0;
    int32_t electrodes_above_water = 0;
    float water_elevation = 0;
    // Electrodes (unit spacings), marked when show_electrodes is 1 and
    // joined as a grid of y_tick_count rows of x_tick_count when show_grid_lines is 1.
    int32_t show_electrodes = 0;
    int32_t show_grid_lines = 0;
    int64_t electrode_count = 0;
    const float* electrode_x = nullptr;
    const float* electrode_y = nullptr;
};

// Paints the panel with the band brushes and pens of gs (colour_brushes and
// colour_pens; 3, 18, 19, 21 and 24 also serve as fixed colours). top_out and
// bottom_out receive the rows painted. Returns the panel height in pixels,
// negative for a flipped layer, 0 when nothing could be drawn. Sets
// section_label_mode (2 for schemes 2 and 3, else 1) and, for scheme 2, the
// probe_colour found at the panel centre after its flood fill.
int Draw_Model_Section(Graphics_Settings_Record* gs, const Section_Panel* panel, Draw_Context* dc, int* top_out,
                       int* bottom_out);

// The title line of the page: "Iteration %d - RMS Error %.1f%%" and its forms.
void Format_Iteration_Title(char* text, int size, int iteration, float misfit, int absolute_error,
                            int plain_error);
// A colour-bar label; *shift receives the leftward shift in character widths.
void Format_Colour_Bar_Label(char* text, int size, float value, int* shift);
