// The Slicer/Dicer generic-metadata export of the Display Window (without
// topography): a ".gm" text file describing the three axes, with the values
// in it or in a ".bin" file of little-endian float32 beside it. The model
// layers may be replaced by slices of constant thickness, and the slices
// resampled onto a regular horizontal grid, since the viewer samples every
// axis at a constant step.
//
// Positions and depths here are in unit spacings (depth positive down, x and
// y from the first survey grid line); the files hold metres.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_types.h"

struct Model_Export_Call;

// ---- Resampling of the model into a regular volume

// Slice thickness: a quarter of the top layer, held within 0.05..0.125; and
// the number of slices down to the last boundary (rounded, halves away from 0).
void Slice_Geometry(const float* layer_bounds, int nlayers, float* dz, int64_t* nz);
// nz planes of ncellx x ncelly values: slice k (at depth k dz) copies the
// layer that holds its depth (the last layer below its top).
void Make_Depth_Slices(const float* model, int nlayers, int64_t ncellx, int64_t ncelly, const float* layer_bounds,
                       float dz, int64_t nz, float* slices);
// The model grid a regular grid of the resampled volume is laid over: the
// grid type, the uniform-spacing choice, the spacings, the ngridx x ngridy
// grid lines (unit spacings; not read for grid type 0) and the slice step dz.
struct SD_Grid_Request {
    int grid_type = 0;
    int uniform_spacing = 1;
    double spx = 1;
    double spy = 1;
    const double* grid_x = nullptr;
    const double* grid_y = nullptr;
    int64_t ngridx = 0;
    int64_t ngridy = 0;
    float dz = 0;
};
// The regular grid of the resampled volume: steps, point counts and the
// cell-centre positions xc (ncellx), yc (ncelly). 0, or 1 when the grid
// type asks for none with this spacing choice.
struct SD_Regular_Grid {
    float stepx = 0, stepy = 0;
    int64_t mx = 0, my = 0;
    std::vector<float> xc, yc;
};
int Regular_Grid_Geometry(const SD_Grid_Request* rq, SD_Regular_Grid* grid);
// The entries of the increasing array a (n of them) around x: clamped at the
// ends; an x on an inner entry gives the interval above it.
void Find_Bracket(float x, const float* a, int64_t n, int64_t* low, int64_t* high);
// Bilinear resampling of the nz slice planes between the cell centres onto
// the mx x my sample points (x = i stepx, y = j stepy); volume holds
// nz x my x mx values, x fastest.
void Resample_Regular_Grid(const float* slices, int64_t nz, int64_t ncellx, int64_t ncelly, const SD_Regular_Grid* grid,
                           float* volume);

// ---- The writer

struct SD_Export_Options {
    int grid_type = 0;             // 0 regular, 1 grid lines, 2 trapezoidal
    int uniform_spacing = 0;       // 1: the slice thickness in x and y too
    int interpolated_layers = 1;   // 1: slices of constant thickness
    int model_kind = 0;            // 0 resistivity, 1 conductivity, 2 I.P.
    int log_values = 0;            // 1: base-10 logarithms
    int binary_values = 0;         // 1: the values in a ".bin" file
};

// A value of the text file with as many decimals as its size needs
// ("%12.1f " from 100, "%12.3f " from 1, "%12.5f " from 0.01, else "%12.7f ").
std::string SD_Value_Text(float value);
// The names of the two files from the chosen name: the metadata file always
// ends in ".gm", the values file in ".bin".
void SD_File_Names(const char* chosen, std::string* gm, std::string* bin);

// Writes the model of call->iteration (call as Set_Model_Export_Call fills
// it) with the options; the closing box gives the viewer's axis ranges.
// 0 when written; 1 after a reported refusal or failure, with nothing left
// behind.
int Write_SD_Generic_Metadata(const Model_Export_Call* call, const SD_Export_Options* options);
