// The checks and derivations that Read_Data_File runs after the data lines,
// and the optional trailing sections of the file, in the order of the read.
//
// The checks and section readers take the record and the reader state (text,
// cursor, report position, mode, System_Info in rd->system, Inversion_Model
// in rd->model, the inversion data type in rd->ohminv) and return 1 to go on,
// 0 to stop the read (the routine has then told the user and set num_data to
// 0). Routines whose result the read ignores are marked so. The derivations
// that cannot fail take the record alone, so that the results-file reader and
// the grid tools can call them too.
//
// From Check_Survey_Grid on, every position of the record is in model units:
// (v - origin) / spxx, the origin xmin for x and ymin for y, y divided by
// spxx too; depths and elevations divided by spxx.
#pragma once

#include <cstdint>

#include "datafile/datafile.h"
#include "platform/window_types.h"

// ---- Survey grid, positions and electrode numbers

// Settles the grid (lines, origin, extent), tests its size, the tank walls,
// the long and point electrodes (widening the grid for point electrodes
// outside it), turns every position into model units, places the far C2 and
// P2 of two- and three-electrode data and sets the borehole survey values.
int Check_Survey_Grid(Survey_Data* survey, Section_Reader* rd);
// Every datum electrode on a grid line (or a long or point electrode) and
// inside the grid; normal and nonuniform grids only.
int Check_Data_Positions(Survey_Data* survey, Section_Reader* rd);
// 1 when (x, y) lies within 0.01 of a long electrode's top, or of a point
// electrode (and, with subsurface point electrodes, z within 0.01 of its depth).
int Is_Long_Or_Point_Electrode(const Survey_Data* survey, double x, double y, double z);

// The electrode numbers of every datum (c1_index .. p2_index); fails when an
// electrode stands on no electrode.
int Find_Electrode_Numbers(Survey_Data* survey, Section_Reader* rd);
// The parallel loop over the data; the number of failed lookups. rd may be
// null (no progress text).
int Find_Electrode_Numbers_Loop(Survey_Data* survey, Section_Reader* rd);
// Normal and nonuniform grids: long and point electrodes (within
// node_tolerance; the position is snapped onto the electrode when it is more
// than a tenth of that away), then the grid nodes. *nearest receives the
// smallest distance met (10000 when none). The number, or -1.
int Find_Nearest_Grid_Electrode(const Survey_Data* survey, double* x, double* y, double* z, double* nearest);
// Surveys with boreholes: a buried position (z not 0) takes the nearest
// borehole electrode (squared distance at most 0.1); a surface position the
// last long or point electrode within 0.01, else the nearest grid node (both
// line distances at most 0.1). The number, or -1.
int Find_Electrode_At_Position(const Survey_Data* survey, float x, float y, float z, int ngridx, int ngridy,
                               int issbor);

// ---- Optional trailing sections of the file (recognised by their label line)

// Topography: grid form or unstructured list, or estimated from the point
// electrodes; trapezoidal grids take it from their electrode records.
int Check_Topography_Data(Survey_Data* survey, Section_Reader* rd);
int Read_Fixed_Regions(Survey_Data* survey, Section_Reader* rd);
int Read_Underwater_Survey(Survey_Data* survey, Section_Reader* rd);
// The next three: results ignored.
int Read_Sharp_Boundaries(Survey_Data* survey, Section_Reader* rd);
int Read_Temperature_Data(Survey_Data* survey, Section_Reader* rd);
int Read_Global_Coordinates(Survey_Data* survey, Section_Reader* rd);

// Depth at (x, y) from m listed boundary points (model units): the nearest
// point's depth when it lies within 0.01, else a weighted mean of four points
// at distinct positions (weights 1/d, squared when power_flag is 1). k selects
// the trace of the first electrode.
float Interpolate_Boundary_Depth(int power_flag, int m, const float* x, const float* y, const float* depth,
                                 float at_x, float at_y, int64_t k);

// Surface elevation at (x, y) from the grid electrode records of a
// trapezoidal grid: the record within sqrt(0.001) when there is one, else the
// inverse-distance mean of the four nearest.
float Surface_Elevation_From_Grid_Electrodes(const Survey_Data* survey, double x, double y);

// ---- Derived data (none of these can fail)

// elec_pos: the grid nodes with their elevations (horizontal positions of a
// grid measured along the slope), then the long and the point electrodes.
void Set_Electrode_Position_Records(Survey_Data* survey);
// Sorts the data so that data sharing their current electrodes follow one
// another; with boreholes or without resorting, numbers borehole data,
// computes geometric factors and screens data of very low potential (asks
// whether to remove them, and whether to invert apparent resistivities).
// 0 when a borehole datum electrode matches no electrode.
int Sort_Data_And_Screen_Low_Potentials(Survey_Data* survey, Section_Reader* rd);
// Applies a 1-based order (order[k] = old position of the datum now at k) to
// every per-datum array of every series. with_c1 0 leaves c1_index as it is.
// 0, or 1 when the work memory could not be had (told; nothing moved).
int Permute_Data_Arrays(Survey_Data* survey, const int32_t* order, int with_c1);
// Geometric factors when missing; the underwater conversion of the values
// (once: underwater is 1 afterwards) and the geometric-mean resistivity.
void Apply_Underwater_Geometric_Factors(Survey_Data* survey);
// k of one datum at the water surface (with_water 0) or under water
// (electrode water depths C1, C2, P1, P2 in water_depth; images in the water
// surface). Distances horizontal, in single precision.
float Underwater_Geometric_Factor(int nelec, int with_water, int underwater, const float water_depth[4],
                                  const float c1[2], const float p1[2], const float c2[2], const float p2[2]);
void Calculate_Datum_Pseudodepths(Survey_Data* survey);
// Numbering offsets, elec_used (0 unused, 1 potential only, 2 current),
// current_elec_flag, the usage counts (num_elecs_in_data, num_current_elecs,
// num_point_elecs_used) and the point-electrode flags.
void Count_Electrodes_Used(Survey_Data* survey);
// IP values valid when below ip_cutoff in magnitude; time-lapse IP data with
// too many gaps fail.
int Check_IP_Data_Validity(Survey_Data* survey, Section_Reader* rd);
// The per-series layout (compact when values are missing, unless
// *layout_option is 0; IP data always take the full layout) and datum_records.
void Copy_Data_Parameters(Survey_Data* survey, int* layout_option);

// ---- Electrode pairs, close point electrodes, trapezoidal cells

// The distinct current-potential electrode pairs of the data, listed per
// electrode, and the work saved by the pair method (pair_ratio, pair_saving).
void Check_Elec_Pairs(Survey_Data* survey);
// Surface point electrodes whose mesh nodes coincide: counts and partners;
// message_flag 0 shows the warning box.
void Point_Elec_Nearest(Survey_Data* survey, int message_flag, Window_Handle window);
// The number of degenerate cells of a trapezoidal grid (0 or more); any other
// grid gives 0 after an "Error Message" box.
int Check_Trapezoidal_Cells(Survey_Data* survey, Window_Handle window);
// The shape of trapezoidal cell (ix, iy), the quadrilateral of nodes (ix, iy),
// (ix + 1, iy), (ix + 1, iy + 1), (ix, iy + 1): class 3 with a side of no
// length or a corner below 10 or above 170 degrees, else 1 with a corner
// below 25 or above 155 degrees, else 0; degenerate with class 3 or a
// crossed or concave outline.
struct Trapezoid_Cell_Shape {
    float corners[8] = {};   // x, y of the four nodes
    float sides[4] = {};     // lower, right, upper, left
    int shape_class = 0;
    bool degenerate = false;
};
void Classify_Trapezoid_Cell(const Survey_Data* survey, int ix, int iy, Trapezoid_Cell_Shape* cell);
