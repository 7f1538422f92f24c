// The surface elevations that make the sections of a results file follow the
// topography.
#pragma once

#include <cstdint>

struct Survey_Data;

// What Prepare_Topography_Plot reads and fills. The node arrays hold
// ngridx x ngridy values (x fastest); the corner arrays 8 per block of the
// layers x counts_x x counts_y blocks.
struct Topography_Plot_Request {
    int32_t topo_model_type = 0;      // 2: a distorted grid, whose corners follow the surface already
    int32_t nodes_per_spacing = 2;    // 3 sets subdivision to 3
    float unit_spacing = 1;           // metres per unit spacing (0 taken as 1)
    const float* surface_elevations = nullptr;   // metres, one per grid node
    float* node_x = nullptr;          // receive the node positions and elevations (unit spacings)
    float* node_y = nullptr;
    float* node_z = nullptr;
    const float* corner_x = nullptr;
    const float* corner_y = nullptr;
    float* corner_z = nullptr;        // lowered in place by the nearest node's elevation
    int32_t layers = 0;
    const int32_t* counts_x = nullptr;
    const int32_t* counts_y = nullptr;
    int32_t subdivision = 2;          // in and out: becomes 3 with 3 nodes per spacing
    float lowest = 0;                 // out: the elevation range of the nodes (unit spacings)
    float highest = 0;
};

// The surface elevation (unit spacings) of every grid node and the block
// corners lowered by it. node_x, node_y and node_z receive the positions
// survey->xgrid, ygrid and surface_elevations / unit_spacing. Unless
// topo_model_type is 2 every corner is lowered by the elevation of the grid
// node nearest to it. lowest and highest receive the elevation range.
void Prepare_Topography_Plot(const Survey_Data* survey, Topography_Plot_Request* rq);
