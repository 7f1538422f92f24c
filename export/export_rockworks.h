// The RockWorks XYZG writer of the Display Window's RockWorks export: the
// model of one iteration, one line per cell with the centre of the cell (x
// and y in metres, z the elevation with topography, else minus the depth)
// and its resistivity, conductivity or I.P. value. Cell corners follow the
// ground: heights from the nearest node of the survey grid (refined between
// its lines when layers have cells finer than the grid), and, for a survey
// measured along the ground, positions projected onto the horizontal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/export.h"

struct Model_Export_Call;

// Writes call->file_name from the call's records (as Set_Model_Export_Call
// fills it; iteration within 1..iterations). model_kind 0 resistivity, 1
// conductivity, 2 I.P. (no value without IP data). 0 when written (a box
// says so); 1 after a reported failure, nothing left behind.
int Write_Model_XYZG(const Model_Export_Call* call, int model_kind);

// The value text of a line: resistivity "%12.4f " , conductivity and I.P.
// with as many decimals as their size needs.
void Format_XYZG_Value(char* out, size_t capacity, int model_kind, float value);

// Horizontal positions hx, hy (nx x ny, x fastest, unit spacings) of grid
// nodes whose lines were measured along the ground: each step along a row
// or column is the horizontal projection of the surface distance, from 0 at
// the first line. heights in unit spacings.
void Horizontal_Grid_Positions(int64_t nx, int64_t ny, const float* grid_x, const float* grid_y,
                               const float* heights, float* hx, float* hy);
// Replaces a corner position (x, y) in surface distances by its horizontal
// position from the tables (table_a the horizontal x, table_b the horizontal
// y of the nodes): with division 3 from the bilinear blend of the nodes around
// it at the nearest third; otherwise from the nearest node, averaged with the
// neighbour on the corner's side when the model has fine layers (held at the
// grid edge).
void Surface_To_Horizontal_XY(const Grid_Node_Tables* g, float* x, float* y);
// The heights grid refined division times between the grid lines (bilinear
// between the nodes): its lines rx, ry and heights rh. 1 when the grid has
// fewer than two lines in a direction.
int Refined_Heights_Grid(int64_t nx, int64_t ny, const float* grid_x, const float* grid_y, const float* heights,
                         int division, std::vector<float>* rx, std::vector<float>* ry, std::vector<float>* rh);
