// Steps of the topography check that put the ground surface onto the model
// grid (datafile/section_topography_grid.cpp), shared with the section reader
// (datafile/section_topography.cpp). Elevations are model units.
#pragma once

#include <cstdint>

#include "datafile/datafile.h"

// The four topography settings of the inversion record, by reference.
struct Topography_Settings {
    uint32_t* method;   // 0 nearest four points, 1 all points (may be switched to 1)
    uint32_t* refine;   // 1: fill the finer grid for the mesh
    uint32_t* refined;  // set to 1 when the finer grid was filled
    uint32_t* factor;   // finer-grid nodes per grid interval
};

// Values of the finer grid with factor nodes per interval, or 0 when it
// would not fit topo_nodes.
int64_t Finer_Topography_Size(const Survey_Data* survey, uint32_t factor);

// Grid elevations from the point electrodes (their elevations already
// relative to zaverage); lo and hi are their extremes before that, model units.
void Estimate_Topography_From_Point_Electrodes(Survey_Data* survey, Section_Reader* rd,
                                               Topography_Settings* ts, float lo, float hi);
// Point electrodes and grid nodes from the n listed points.
void Interpolate_Listed_Topography(Survey_Data* survey, Section_Reader* rd, Topography_Settings* ts, int n);
// The finer grid from the listed points (all points method).
void Fill_Finer_Topography_From_List(Survey_Data* survey, Section_Reader* rd, Topography_Settings* ts);
// The whole topography of a trapezoidal grid, from its electrode records.
void Trapezoidal_Grid_Topography(Survey_Data* survey, Section_Reader* rd, Topography_Settings* ts);
