// Model layers of a data set without boreholes.
//
// The model is a stack of layers of rectangular blocks: one block per model
// grid interval in x and y, layer thickness growing with depth. setmodelh
// fits the first-layer thickness to the depth of investigation of the data,
// builds the table of layer boundary depths, counts the layers that reach
// the required depth, cuts the count to the model-cell and data limits,
// reports the result and fills the block corners.
//
// Lengths are in unit electrode spacings; depths are positive downwards from
// the ground surface, without topography.
//
// Block order: layer by layer from the top; within a layer the y intervals in
// increasing order, within each the x intervals. Corner order of the block of
// x interval k and y interval j: 0 (k, j, top), 1 (k, j+1, top),
// 2 (k+1, j+1, top), 3 (k+1, j, top), 4 to 7 the same four at the bottom.
//
// Fields of the records used here under the system's layer names:
//   layer boundary table      Inversion_Model::layer_values (Max_Model_Layers + 1)
//   layer_depth               Inversion_Model::layer_depth (first nlevels + 2 table entries)
//   thickfac                  Inversion_Model::layer_thickness_factor
//   layer_cells, model_cells,
//   model_parameters          Inversion_Model::nblocks, nmodel_blocks (set by
//                             the callers from the result), nparams
//   block_x, block_y, block_z Inversion_Model::block_corner_x, _y, _z
//   maxlayers, max_model_cells System_Info::Max_Model_Layers, Max_Model_Cells
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Electrode_Position_Record;
struct Draw_Context;

// Sets the model layers and blocks from the data (see above). With show 1 the
// report is drawn on dc from *line_y down (one line every 18 pixels) and the
// heading "Inversion Parameters" in blue; with show 0 nothing is drawn.
// *line_y ends 18 pixels below the last report line (18 below its start when
// nothing was drawn). Returns the number of model blocks, which the callers
// store in nmodel_blocks; 0 when not one layer fits the model-cell and data
// limits (then an error box says so and nlevels is 0).
int setmodelh(Survey_Data* survey, Inversion_Model* model, const System_Info_Record* system,
              int show, int* line_y, Draw_Context* dc);

// The electrode positions of count data of one array type (unit spacings),
// as the survey record holds them.
struct Array_Spacing_Data {
    int array_type = 0;
    int64_t count = 0;
    const double* c1_x = nullptr;
    const double* c1_y = nullptr;
    const double* c2_x = nullptr;
    const double* c2_y = nullptr;
    const double* p1_x = nullptr;
    const double* p1_y = nullptr;
    const double* p2_x = nullptr;
    const double* p2_y = nullptr;
};

// The array type, data count and electrode positions of the survey's data.
void Set_Array_Spacing_Data(const Survey_Data* survey, Array_Spacing_Data* data);

// The smallest electrode spacing of the data times the depth factor of the
// array type; the largest, times the same factor, goes to *largest.
double Array_Depth_Range(const Array_Spacing_Data* data, double* largest);

// Median depth of investigation of one datum from its horizontal distances
// C1-P1, C1-P2, C2-P1, C2-P2 (10000 and more: no such electrode).
float Median_Depth_Four_Electrodes(float r11, float r12, float r21, float r22);
float Median_Depth_Three_Electrodes(float r11, float r12, float r21, float r22);

// The eight corners of every block of layers layers under an ngridx x ngridy
// grid (grid_type 0 and 1: the grid lines of survey; 2: the grid electrodes
// of electrodes, ngridx per row), with the layer boundaries depth[0 ..
// layers]. top_flag 1 gives the first layer the top depth[1] - (depth[2] -
// depth[1]). block_capacity is the number of blocks the corner arrays hold
// (8 floats each): when the blocks do not fit, nothing is written, *block_count
// is 0 and the result 0. Otherwise returns layers.
struct Block_Corners_Request {
    int layers = 0;
    int ngridx = 0;
    int ngridy = 0;
    const float* depth = nullptr;                        // layers + 1 boundaries
    const Electrode_Position_Record* electrodes = nullptr;  // grid_type 2
    int grid_type = 0;
    float* block_x = nullptr;                            // out: 8 per block
    float* block_y = nullptr;
    float* block_z = nullptr;
    int32_t* layer_blocks_x = nullptr;                   // out: per layer
    int32_t* layer_blocks_y = nullptr;
    int top_flag = 0;
    int64_t block_capacity = 0;
};
int Set_Model_Block_Corners(const Survey_Data* survey, int* block_count, const Block_Corners_Request* request);

// The request for the corners of layers layers of the model's blocks under
// the survey's grid: the survey's grid size, electrodes and grid type, the
// model's layer depths and corner arrays and the blocks they hold.
void Set_Model_Corners_Request(const Survey_Data* survey, Inversion_Model* model, int layers, int top_flag,
                               Block_Corners_Request* request);

// Levels of the water layer: splits |thickness| into intervals that narrow
// towards the far face, writing n + 1 boundaries from 0 to |thickness| into
// boundaries (at least SUBDIVIDE_BOUNDARIES_MAX entries). With land_flag 1
// *extra_levels is 2 and the result n + 2; otherwise 0 and n.
constexpr int SUBDIVIDE_BOUNDARIES_MAX = 15;
int Subdivide_Thickness(int* extra_levels, float thickness, float* boundaries, int land_flag);
