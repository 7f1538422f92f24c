// Contour bands of one triangle and the fill routines of the pseudosection
// painter (the numbers along the axes: shell/plot_primitives.h).
//
// Contour values t[0] < t[1] < ... < t[n-1] divide the values into n + 1
// bands: band b holds the values v with exactly b contour values strictly
// below v, so band 0 lies below t[0], band n above t[n-1], and a value equal
// to a contour value belongs to the band below it. Band b is drawn with
// brushes[b] and pens[b].
//
// A triangle is given by its three corners: integer pixels x[0..2], y[0..2]
// and single-precision values v[0..2]. The crossing point of a contour value
// on an edge lies at the fraction f = (t - v_start) / (v_end - v_start) from
// the lower corner, each pixel coordinate rounded (halves away from zero)
// from f times the edge's pixel difference.
#pragma once

#include <cstdint>

struct Draw_Context;
struct Draw_Object;
struct Draw_Point;
struct Draw_Rect;
struct Graphics_Settings_Record;

// The band of a value among n ascending contour values.
int Contour_Band(float value, int n, const float* contours);

// The band pieces of one triangle: polygons of 3 to 5 vertices, lowest band
// first. A triangle inside one band (or with three equal values) is one
// piece with its corners in the given order. Pieces whose vertices all
// coincide are left out. Returns the number of pieces (at most n + 1).
struct Band_Piece {
    int32_t band = 0;
    int32_t count = 0;   // vertices, 3 to 5; 2 for a recorded boundary segment
    int32_t x[5] = {};
    int32_t y[5] = {};
};
int Triangle_Band_Pieces(int n, const int* x, const int* y, const float* v, const float* contours,
                         Band_Piece* pieces);

// Colours one triangle of a plot grid: each band piece as a filled polygon
// with its band's pen and brush. Returns the number of polygons drawn.
int Fill_Contour_Triangle(int n, const int* x, const int* y, const float* v, const float* contours,
                          Draw_Context* dc, Draw_Object* const* brushes, Draw_Object* const* pens);

// The triangle fill of the pseudosection painter, method 2 (band pieces as
// polygons) or method 1 (band boundaries as lines in the pen the caller
// selected, the bands flood-filled afterwards).
//
// count is the running count: method 2 adds the pieces of a triangle that a
// contour value crosses (a triangle in one band adds nothing); method 1 adds
// one per boundary segment drawn and stores the contour index + 1 at
// segment_contours[new count] while that lies below segment_capacity.
//
// Method 1 also records every band piece of the triangle and every segment
// in pieces (while piece_count < piece_capacity; overflow is set when one
// did not fit), so that Fill_Band_Pieces can colour the strips that no
// flood fill from a data point reaches.
struct Triangle_Band_Record {
    int32_t method = 2;
    int64_t count = 0;
    int32_t* segment_contours = nullptr;
    int64_t segment_capacity = 0;
    Band_Piece* pieces = nullptr;
    int64_t piece_capacity = 0;
    int64_t piece_count = 0;
    int32_t overflow = 0;
};
int64_t Fill_Triangle_Bands(int n, const int* x, const int* y, const float* v, const float* contours,
                            Triangle_Band_Record* record, Draw_Context* dc, Draw_Object* const* brushes,
                            Draw_Object* const* pens);
// Fills every recorded band piece with its band's pen and brush, then draws
// the recorded boundary segments again with segment_pen (both end pixels).
void Fill_Band_Pieces(const Triangle_Band_Record* record, Draw_Context* dc, Draw_Object* const* brushes,
                      Draw_Object* const* pens, Draw_Object* segment_pen);

// The outline barrier of the data area of a pseudosection: levels of points
// x[], y[] (0-based arrays), level l (1-based) from point level_start[l-1] to
// level_start[l] - 1 (1-based point numbers, level_start[levels] = n + 1).
// Each line is drawn 6 times, one pixel further away from the data area each
// time. Mode 1 draws with pens[19], mode 2 with pens[18]; pens[19] stays selected.
void Draw_Thick_Polyline(const int* x, const int* y, const int32_t* level_start, int levels, int64_t n,
                         int mode, Draw_Context* dc, Draw_Object* const* pens);

// What the band fills of a panel's data points share: the n contour values,
// the values of the points, the band brushes and the panel's bounds.
struct Point_Band_Fill {
    int n = 0;
    const float* values = nullptr;
    const float* contours = nullptr;
    Draw_Object* const* brushes = nullptr;
    const Draw_Rect* bounds = nullptr;
};

// Flood fill of the band of data point `point` (1-based) around (x, y): each
// pixel of the 3 x 3 square that still has the unfilled colour (probe_colour
// for schemes 2 and 3, else background_colour) and lies strictly inside
// bounds starts a fill with the point's brush, up to fill_border_colour when
// section_style (the fill method) is not 0, else over the unfilled colour.
void Fill_Pseudosection_Band(const Graphics_Settings_Record* gs, const Point_Band_Fill* fill, int x, int y,
                             int64_t point, Draw_Context* dc);

// Single-precision floor, natural logarithm and power.
float Floor_Float(float value);
float Log_Float(float value);
float Power_Float(float value, float power);
