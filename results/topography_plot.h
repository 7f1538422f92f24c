// The surface elevations that make the sections of a results file follow the
// topography.
#pragma once

#include <cstdint>

struct Survey_Data;

// The surface elevation (unit spacings) of every grid node and the block
// corners lowered by it. node_x, node_y and node_z receive ngridx x ngridy
// values (x fastest) from survey->xgrid, ygrid and surface_elevations /
// unit_spacing. Unless topo_model_type is 2 every corner of the layers x
// counts_x x counts_y blocks is lowered by the elevation of the grid node
// nearest to it. *subdivision becomes 3 when nodes_per_spacing is 3.
// *lowest and *highest receive the elevation range.
void Prepare_Topography_Plot(const Survey_Data* survey, int topo_model_type, int nodes_per_spacing,
                             int* subdivision, float unit_spacing, const float* surface_elevations,
                             float* lowest, float* highest, float* node_x, float* node_y, float* node_z,
                             float* corner_x, float* corner_y, float* corner_z, int layers,
                             const int32_t* counts_x, const int32_t* counts_y);
