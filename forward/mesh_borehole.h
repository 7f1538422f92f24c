// The mesh of a data set with borehole electrodes.
//
// A borehole mesh is the surface mesh (forward/mesh.h) with its own node
// levels: first top_nodes_bore intervals down to the first layer boundary
// (the graded series of Set_Mesh_Spacing_Series above a deep borehole array,
// else equal parts of the first layer), then nenodes_bor equal intervals in
// every deeper layer, then growing intervals below the model. The electrodes
// are numbered grid, borehole, long, point; every borehole electrode sits on
// the node nearest to it. Far electrodes take their place in the mesh's
// far-electrode table, which the electrode loops read.
//
// Sizing (once per run: Calculate_Finite_Grid_Memory_Bore, or
// Set_Borehole_Mesh_Size alone) fixes top_nodes_bore, lz and the bottom
// intervals; before every forward model the node set-up
// (Set_Borehole_Rectangular_Mesh_Nodes, or the distorted form on trapezoidal
// grids) and the model-cell node ranges (setmeshbor) are made again.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Forward_Mesh;
struct Forward_Model_Data;

// Capacity of Inversion_Model::bore_spacing_series.
constexpr int BORE_SPACING_SERIES_MAX = 20;

// z intervals between the surface and the shallowest borehole electrode.
// Mode 1 (deep survey): graded from spacing / count up towards the surface,
// finest next to the electrodes, never more than capacity - 1 entries; other
// modes: equal parts of length (Round_To_Int(2 length) of them when length is
// at least 1.5, else count). The entries sum to length. Returns their number.
int Set_Mesh_Spacing_Series(int count, int capacity, int mode, float length, float spacing, float* out);

// Node levels of the borehole mesh (the value for lz); sets
// bore_bottom_nodes and bore_zbottom. tank_bottom is the depth of a tank's
// bottom (0 without a tank): each of 1.2, 1.4, ... 2.0 times the deepest
// layer boundary that it passes adds one bottom interval.
int setlzbor(Inversion_Model* model, int bore_electrodes, int remote_flag, float tank_bottom);

// The spacing series into bore_spacing_series, top_nodes_bore, and lz.
void Set_Borehole_Mesh_Size(const Survey_Data* survey, Inversion_Model* model);

// The sizing, then the forward-model memory check of the run's mesh. 0 to go
// on, else the refusal of the memory check (the user has been told).
int Calculate_Finite_Grid_Memory_Bore(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                                      int unattended, Window_Handle window);

// First and last node line (x, y) and level (z) of every model cell into the
// cell arrays of fd, layer by layer; layer 1 spans top_nodes_bore intervals,
// each later layer nenodes_bor, the last reaches the mesh bottom. With volumes
// 1 also the cell volumes. Returns the model-cell count (0 when the arrays of
// fd are too small or there is no model).
int64_t setmeshbor(const Survey_Data* survey, Inversion_Model* model, Forward_Model_Data* fd, int volumes);

// The node set-up of a rectangular (grid types 0 and 1) and of a trapezoidal
// grid. MESH_OK or the MESH_ERROR_ code of the failing step (reported).
int Set_Borehole_Rectangular_Mesh_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh);
int Set_Borehole_Distorted_Mesh_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh);

// Every borehole electrode of a rectangular mesh on its nearest node: the
// nearest x and y node lines once per hole, the nearest level per electrode.
// next is the running 1-based electrode number.
void Set_Borehole_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh, int* next);

// Far electrode which (0 current, 1 potential) at (px, py), relative to the
// first grid electrode, into the mesh's far-electrode table: the nearest node
// column, alone when within 0.1 of it, with its neighbour towards the point
// when the point lies on one of its node lines, else the four columns of the
// cell around the point. Returns the node count; 0 (not modelled) when the
// nearest column is on the mesh boundary.
int Remote_Electrode_Node_Weights(Forward_Mesh* mesh, int which, float px, float py);

// Smallest over largest of the nx, ny and nz spacings.
float Mesh_Spacing_Ratio(int nx, int ny, int nz, const float* dx, const float* dy, const float* dz);
