// Plot grids of the model sections: the points, values and block outlines
// that the section painter draws for one panel (the surface elevations that
// make sections follow the topography: results/topography_plot.h).
//
// Block corners: 8 floats per block, corners 0 to 3 on the top face in the
// order (x0, y0), (x0, y1), (x1, y1), (x1, y0), then 4 to 7 on the bottom
// face in the same order; x, y and depth z in unit spacings, depth positive
// downwards. Blocks layer after layer, each layer row by row, x fastest.
//
// A plot grid has rows x columns points, counted from 1. Point (r, i) has
// its coordinates at (i - 1) rows + (r - 1) of x and z (row index fastest)
// and its value at (r - 1) columns + (i - 1) of values (column index
// fastest), with its resolution companion at the same place of resolution.
// For a vertical section the horizontal coordinate is x (X-Z) or y (Y-Z) and
// the vertical one the depth; for a layer they are x and y.
#pragma once

#include <cstdint>

struct Survey_Data;

struct Plot_Grid {
    int32_t rows = 0;
    int32_t columns = 0;
    float* x = nullptr;
    float* z = nullptr;
    float* values = nullptr;
    float* resolution = nullptr;   // null when the model carries no resolution values
    int64_t capacity = 0;          // points each array holds (4 per block in block display)
};

// Stores x and z at point (r, i) of the grid, the value of model cell `cell`
// at (r, i) of values, and, when both resolution arrays are given, the
// cell's resolution beside it.
void Store_Plot_Point(const float* cell_values, const float* cell_resolution, Plot_Grid* grid, int64_t cell,
                      int r, int i, float x, float z);

// What the section builders read.
struct Section_Grid_Input {
    int32_t extended_section = 0;    // 1: a border of edge points around the blocks
    int32_t water_layer_type = 0;    // above 0: block outlines for the water layer
    int32_t show_blocks = 0;         // not 0: block display (4 outline points per block)
    int32_t yz_sections = 0;         // 1: Y-Z sections, else X-Z
    int32_t layers = 0;
    int32_t fine_layers = 0;         // finer top layers; the deeper ones were split
    int32_t subdivision = 2;         // display blocks across a coarse block (2 or 3)
    const int32_t* display_nx = nullptr;   // display blocks in x and y of every layer
    const int32_t* display_ny = nullptr;
    const int32_t* nblocks_x = nullptr;    // the model's own blocks in x and y of every layer
    const int32_t* nblocks_y = nullptr;
    const float* cell_values = nullptr;
    const float* cell_resolution = nullptr;   // null without resolution values
    const float* corner_x = nullptr;          // display block corners
    const float* corner_y = nullptr;
    const float* corner_z = nullptr;
    float* display_work = nullptr;            // display values of split layers (display block order)
    int64_t display_work_capacity = 0;
};

// The plot grid of vertical section j (1-based: the j-th row of blocks in y
// for X-Z, the j-th column in x for Y-Z) with its outline points (4 per block
// for block display and water layers). 0 on success; 1 when the grid or
// work arrays are too small (nothing usable is stored).
int Set_Section_Plot_Grid(const Section_Grid_Input* in, int j, Plot_Grid* grid, float* outline_x,
                          float* outline_z);
// The plot grid of layer j (1-based) in x and y. 0 or 1 as above.
int Set_Layer_Plot_Grid(const Section_Grid_Input* in, int j, Plot_Grid* grid, float* outline_x,
                        float* outline_z);
// The display values of a model with finer top layers (step 3 of the
// section grid), written into in->display_work. A value near a neighbouring
// coarse block mixes the block's value V with its neighbours A (across x) and
// B (across y): exp(0.75 ln V + 0.125 ln A + 0.125 ln B), or with one
// neighbour exp(0.75 ln V + 0.25 ln A). When a value is not above 0 the same
// weights mix the values linearly. 0, or 1 when the work array is too small.
int Set_Fine_Display_Values(const Section_Grid_Input* in);
