// What the section display draws: the cell values of one iteration from the
// display buffer files, the display blocks of every layer, and the legend.
//
// Display buffer files (float32, no header), as the results-file reader
// writes them:
//   rt2file_x.bin, one time series: the cell values of iterations 1 to
//     model_count (nmodel each), then with IP data the IP cell values of the
//     same iterations; time-lapse data: one block of ntime x nmodel values
//     per iteration (series 1 first), the resistivity blocks of
//     iterations_read iterations, then the IP blocks;
//   rm2file_x.bin, one time series: the calculated values of iterations 1 to
//     model_count (num_data each), then the calculated IP values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_types.h"

struct Display_Values_Request {
    const char* model_file = nullptr;   // rt2file_x.bin
    const char* data_file = nullptr;    // rm2file_x.bin
    int32_t model_count = 0;            // iterations whose values are in the file
    int32_t iteration = 1;              // 1 to model_count
    int32_t series = 1;                 // time series shown, from 1
    int32_t quantity = 0;               // 1 with ip_type above 0: the IP values
    int32_t ip_type = 0;
    int64_t nmodel = 0;                 // model cells
    int64_t num_data = 0;
    int32_t ntime = 1;
    int32_t iterations_read = 0;        // iterations of the time-lapse resistivity blocks
    int32_t show_model_change = 0;      // 1: change against series 1 (time-lapse data)
    int32_t change_type = 1;            // 1 logarithmic change, else relative
};

// The nmodel cell values of the iteration into cell_values and, for one time
// series, its num_data calculated values into calculated (may be null).
// Time-lapse changes: resistivity 100 ln(v / b) (logarithmic) or
// 100 (v - b) / b (relative), IP v - b; where v or b is not above 0 the
// resistivity change is v - b. Returns 1 when the values are there, 0 after
// a reading error, which it has reported ("Error Message" box).
int Read_Display_Values(const Display_Values_Request* request, float* cell_values, float* calculated,
                        Window_Handle window);

struct Display_Blocks_Input {
    int32_t model_layers = 0;
    const int32_t* nblocks_x = nullptr;   // the model's blocks in x and y of every layer
    const int32_t* nblocks_y = nullptr;
    int32_t ngridx = 0, ngridy = 0;
    int32_t vertical_sections = 1;
    int32_t subdivision = 2;              // 3 when the mesh has 3 nodes per spacing
    int32_t topo_model_type = 0;          // 2: the corners come from the topography corners
    int64_t nmodel = 0;
    const float* topo_x = nullptr;        // topography corners (topo_model_type 2), 8 per block
    const float* topo_y = nullptr;
    const float* topo_z = nullptr;
    const float* corner_x = nullptr;      // block corners of the shown iteration
    const float* corner_y = nullptr;
    const float* corner_z = nullptr;
    int64_t display_capacity = 0;         // blocks the display corner arrays hold
};

// Fills the display block counts of every layer and the display corners,
// and returns fine_layers (the layers with at least ngridx blocks in x or
// ngridy in y). For vertical sections of a model with finer top layers every
// layer gets the counts of layer 0 and each coarse block of a deeper layer is
// split bilinearly into subdivision x subdivision display blocks; otherwise
// every layer keeps its blocks. With topo_model_type 2 the topography corners
// of all nmodel blocks are used in place of the block corners. Returns -1
// (nothing written) when the display arrays are too small.
int Build_Display_Blocks(const Display_Blocks_Input* in, int32_t* display_nx, int32_t* display_ny,
                         float* display_x, float* display_y, float* display_z);

// The legend of the colour scale.
void Model_Legend_Text(int quantity, int voi_display_type, int show_model_change, const char* legend_suffix,
                       char* text, size_t size);
