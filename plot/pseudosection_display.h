// A page of apparent-resistivity or IP pseudosections of the survey lines
// along x or along y: one panel per line, up to six in two rows of three, or
// a row of measured panels above a row of calculated panels of the same lines.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Draw_Context;
struct Graphics_Settings_Record;
struct System_Info_Record;

constexpr int Pseudosection_Lines_Along_X = 1034;
constexpr int Pseudosection_Lines_Along_Y = 1035;

// The per-line plotting data of one direction. The points of all lines follow
// one another in line order, the forward points of a line before its reverse
// points; the level counts likewise.
struct Pseudosection_Lines {
    int32_t mode = 0;                        // 1 measured and calculated, 0 measured only
    const float* grid_x = nullptr;           // electrode grid-line positions (unit spacings)
    int32_t ngridx = 0;
    const float* grid_y = nullptr;
    int32_t ngridy = 0;
    float ratio = 1;                         // horizontal-to-vertical scale ratio
    int32_t direction = Pseudosection_Lines_Along_X;
    int32_t ip = 0;                          // 1: IP values
    int32_t colour_scheme = 1;
    int32_t panel_count = 1;                 // at most 6, at most 3 in mode 1
    int32_t first_line = 1;                  // 1-based
    int32_t array_code = 1;
    float unit_spacing = 1, x_factor = 1, y_factor = 1;
    float origin_x = 0, origin_y = 0;        // survey coordinates of the grid origin (metres)
    int32_t reverse_direction = 0;           // 1: the reverse part of pole-dipole lines
    int32_t line_count = 0;
    const int32_t* points = nullptr;         // per line
    const int32_t* levels = nullptr;         // per line
    const int32_t* forward_levels = nullptr; // per line
    const int32_t* reverse_points = nullptr; // per line
    const float* line_positions = nullptr;   // per line, across its direction (unit spacings)
    int64_t total_points = 0;
    const float* midpoints = nullptr;        // per point
    const float* depths = nullptr;           // per point (pseudodepth)
    const float* measured = nullptr;         // per point
    const float* calculated = nullptr;       // per point, needed in mode 1
    int64_t total_levels = 0;
    const int32_t* level_counts = nullptr;   // per level
    float* chosen_contours = nullptr;        // when given, receives the values used (Contour_Value_Capacity)
};

// The page title of an array code and direction ("Wenner x-direction", ...;
// other codes are titled as pole-pole in the direction drawn).
const char* Pseudosection_Title(int array_code, int direction);

// Chooses the contour values from the measured values (the user's choice),
// then draws the page into dc. Returns the number of contour values used, 0
// when the choice was cancelled (nothing is drawn) or the record is unusable.
int Display_Pseudosection_Lines(Graphics_Settings_Record* gs, const System_Info_Record* si,
                                const Pseudosection_Lines* rq, Draw_Context* dc, Window_Handle window);
