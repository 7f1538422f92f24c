// Ground elevation at a point from scattered elevations: the point electrodes
// or the unstructured topography list.
//
// Two methods: nearest 4 (all_points 0), a weighted mean of the nearest
// points at distinct positions (the nearest alone when it lies within 0.01),
// and all points (all_points 1), inverse-distance weighting with the fourth
// power of the distance. Positions are model units; elevations are returned
// in the unit of the source. The routines only read the record and allocate
// nothing, so parallel loops over grid or mesh nodes may call them.
//
// With fewer than four distinct points the nearest-4 mean uses the points
// there are; with no point at all the elevation is the grid topography
// (topo_grid, bilinear over the grid lines) when the record holds one, else 0.
#pragma once

struct Survey_Data;

// distance_flag 1: the smallest horizontal distance from (x, y) to a point
// electrode (0 when there is none); otherwise the elevation at (x, y) from the
// point electrodes.
float Interpolate_Elevation_From_Electrodes(const Survey_Data* survey, int distance_flag,
                                            int all_points, double x, double y);

// The elevation at (x, y) from the num_topo_points listed topography points. A
// point on the line of constant x or y through the two nearest points gets
// their inverse-distance mean.
float Interpolate_Elevation_From_Topography(const Survey_Data* survey, int all_points, double x,
                                            double y);

// The smallest horizontal distance from (x, y) to a listed topography point, in
// double precision; 0 when the list is empty.
double Min_Distance_To_Topography_Points(const Survey_Data* survey, double x, double y);
