// The contoured pseudosection of one survey line: the data points placed at
// (midpoint, pseudodepth), joined into triangles between neighbouring depth
// levels, each triangle coloured by contour bands, with its frame, the
// position axis along the top, the depth axis at both sides and, on the
// last panel of a page, the colour bar and its legend.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_types.h"

struct Draw_Context;
struct Graphics_Settings_Record;

struct Pseudosection_Panel {
    const float* grid_positions = nullptr;   // electrode grid lines along the line (unit spacings)
    int32_t grid_count = 0;
    float line_length = 0;                   // the last grid position
    int32_t bar_y = 0;                       // top of the colour bar, 0 for its default place
    int32_t window_width = 0;
    float scale = 1;                         // pixels per unit along the line
    int32_t last_panel = 0;                  // 1: the colour bar and the legend
    int32_t contour_count = 0;
    float* contours = nullptr;               // replaced by automatic values after an overflow
    int32_t colour_scheme = 1;
    float metres_per_unit = 1;
    int64_t n = 0;                           // points, level after level, each by rising midpoint
    const float* midpoints = nullptr;
    const float* depths = nullptr;           // pseudodepths
    const float* values = nullptr;
    int32_t levels = 0;
    const int32_t* level_counts = nullptr;
    int32_t x0 = 0, y0 = 0;                  // upper-left corner of the panel
    float ratio = 1;                         // horizontal-to-vertical scale ratio
    const char* legend = "";
    float origin = 0;                        // survey coordinate of position 0 (metres)
};

// Draws the panel into dc with gs's band brushes and pens (18, 19, 21, 24 and
// 25 are fixed colours). *text_bottom receives the first free row below the
// legend when the colour bar is drawn. Returns the number of triangles drawn.
int Draw_Pseudosection_Panel(Graphics_Settings_Record* gs, Pseudosection_Panel* panel, Draw_Context* dc,
                             Window_Handle window, int* text_bottom);

// The triangles between neighbouring levels, as triples of 0-based point
// indexes, for points whose pixel x positions are x (see the painter's rules:
// one triangle per segment of the longer row, fans over the short-row points
// those leave out).
void Pseudosection_Triangles(int levels, const int32_t* level_counts, const double* x,
                             std::vector<int64_t>* triangles);
