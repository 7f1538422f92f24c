// Building the forward-modelling mesh (the record is in forward/forward_mesh.h).
//
// Before every forward model the driver
//   1. has the mesh sizes in Inversion_Model (Set_Surface_Topography_Nodes at
//      model set-up; lz from setmodelh through Calculate_Vertical_Mesh_Nodes),
//   2. calls setmesh (model grid types 0 and 1) or Set_Forward_Mesh (any other
//      type, the trapezoidal grid) and stops on a non-zero result,
//   3. fills its per-model-cell node ranges and calls Volume_Calculations.
//
// Routines that build a mesh return MESH_OK (0) or a MESH_ERROR_ code; a
// mesh whose node levels cross (MESH_ERROR_Z_REVERSAL, reported once as
// "Z coordinate reversal at node %d %d %d") is completed but must not be
// solved: every driver ends its forward model on that result.
//
// Fields of the records read here under the system's mesh names:
//   nodes_per_spacing            Inversion_Model::nenodes
//   fem_mesh                     Inversion_Model::use_fem
//   distorted_grid (setting)     Inversion_Model::point_elec_mesh
//   long_electrode_smaller_mesh  Inversion_Model::long_elec_mesh
//   edge_expansion_factor        Inversion_Model::mesh_growth (in use),
//                                mesh_growth_default (its setting)
//   max_node_spacing             Inversion_Model::edge_distance (in use),
//                                topo_edge_distance (its setting)
//   tank edge count and factor   Inversion_Model::topo_grid_counts[0], depth_growth_default
//   mesh_extension_fd            Inversion_Model::mesh_extension_factor, mesh_extension_depth
//   mesh_extension_fem           Inversion_Model::mesh_extension_count, mesh_extension_count_z
//   vertical_edge_nodes          Inversion_Model::vertical_nodes_per_layer
//   topography_modelling, damped_topography_factor
//                                Inversion_Model::topo_modelling, topo_damping_factor
//   refined_topography_used, refined_topography_nodes
//                                Inversion_Model::topo_refined, topo_refine_factor
//   surface_offset               Inversion_Model::node_depth (see forward_mesh.h)
//   unit_spacing, grid_spacing_x, grid_spacing_y
//                                Survey_Data::spxx, spx, spy
//   grid_x, grid_y, electrode_positions
//                                Survey_Data::xgrid, ygrid, elec_pos
//   grid_topography, refined_topography, topography_type
//                                Survey_Data::topo_grid, topo_nodes, topo_type
//   far_current_x/_y, far_potential_x/_y
//                                Survey_Data::c2_remote_x/_y, p2_remote_x/_y
//   tank walls and bottom        Survey_Data::tank_xmin, tank_xmax, tank_ymin, tank_ymax, tank_zmax
//   tank margins                 Survey_Data::tank_dist_xmin, _xmax, _ymin, _ymax
//   tank_walls                   tank_model 1 (a tank always has its walls)
//   underwater_survey, land_present, water_surface, land_top
//                                Survey_Data::underwater (1 or more), water_mesh, zwater, water_bottom
//   max_grid_extent              Survey_Data::grid_extent
//   max_point_depth, deep_borehole
//                                Survey_Data::subsurface_depth_max, deep_borehole_survey
#pragma once

#include <cstdint>

#include "forward/forward_mesh.h"
#include "grid/mesh_levels.h"
#include "platform/window_types.h"

struct Survey_Data;
struct Long_Electrode_Record;
struct Inversion_Model;
struct System_Info_Record;
struct Forward_Model_Data;

// ---- Mesh size (model set-up) ------------------------------------------------

// The level count (Calculate_Vertical_Mesh_Nodes) and the far padding rules
// are in grid/mesh_levels.h, included above: the model layers count the
// levels too.

// First-grid-node indexes, edge factor and vertical spacing limit in use, lx
// and ly; widens the edges so that far electrodes lie on the mesh, and sets
// remote_electrodes_on_mesh (0 when they would need more than 35 edge nodes).
void Set_Mesh_Edge_Counts(Survey_Data* survey, Inversion_Model* model);
// Set_Mesh_Edge_Counts, the size check against Max_Mesh_Plane_Nodes and the
// elevation of every surface node column. Returns 0, or 1 when the mesh is
// refused ("Mesh grid size is too large!", caption "Data Error"): data_loaded
// and num_data of the survey are then 0. The box goes to the model's forward
// report, which the caller shows.
int Set_Surface_Topography_Nodes(Survey_Data* survey, Inversion_Model* model,
                                 const System_Info_Record* system, Window_Handle window);
// surface_offset of every column from the grid topography (0 without
// topography); edge columns take the nearest grid-area column.
void Set_Mesh_Surface_Elevations(const Survey_Data* survey, Inversion_Model* model);
// Values of the grid-area surface nodes (columns cx .. cx + d (ngx - 1), rows
// cy .. cy + d (ngy - 1), 1-based, lx columns per row) bilinear in each grid
// cell from the values already at the grid nodes (cx + d i, cy + d j); d node
// intervals per grid interval.
void Interpolate_Grid_Area_Nodes(int lx, int cx, int cy, int d, int ngx, int ngy, float* values);
// Every surface node outside the grid area (columns cx .. ax, rows cy .. ay)
// takes the value of the nearest grid-area node.
void Extend_Grid_Area_Border(int lx, int ly, int cx, int cy, int ax, int ay, float* values);
// The two edge factors of the mesh: mesh_extension_count and _z with finite
// elements, else mesh_extension_factor and _depth; with
// extended_mesh_buffer_nodes 1 each becomes (factor + 1) x 0.45.
void Get_Mesh_Extension_Factors(const Inversion_Model* model, float* first, float* second);

// ---- Mesh builders --------------------------------------------------------

// The mesh of a rectangular model grid (grid types 0 and 1). array_subtype is
// the data set's general-array arrangement (4: pole-pole).
int setmesh(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh, int array_subtype);
// The mesh of a trapezoidal model grid (finite-element numbering).
int Set_Forward_Mesh(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                     int array_subtype);

// Horizontal node spacings of a rectangular mesh and the spacing limit in use
// (sets min_spacing of the survey).
void Set_Mesh_Node_Spacing(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh);
// The checks both builders run first: Set_Forward_Mesh_Sizes, the grid lines
// within the node lines, the surface elevations and the electrode table large
// enough; resets every mesh cell to active. MESH_OK or MESH_ERROR_CAPACITY
// (reported).
int Prepare_Mesh_Build(const Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                       int nodes_per_spacing);
// node_x and node_y of every level := surface_xnode and surface_ynode: the
// nodes lie on vertical lines.
void Copy_Surface_Nodes_To_Columns(Forward_Mesh* mesh);
// dznode from the model layers (lz - 1 intervals).
int Set_Vertical_Node_Spacing(const Survey_Data* survey, const Inversion_Model* model,
                              Forward_Mesh* mesh);
// node_z of every node from znode, surface_offset and the water layer;
// returns Check_Node_Depth_Order.
int Set_Mesh_Node_Depths(const Survey_Data* survey, const Inversion_Model* model,
                         Forward_Mesh* mesh);
// node_z of the water levels (0 .. water_levels - 1) of every column from the
// ground elevation offset of the columns; wet (null: not written) receives
// which columns hold water where land rises above it.
void Set_Water_Level_Depths(const Survey_Data* survey, Forward_Mesh* mesh, const float* offset, uint8_t* wet);
// MESH_ERROR_Z_REVERSAL (reported once) when some node is not 1e-4 below the
// node above it, else MESH_OK; the same in z_reversal (1 or 0).
int Check_Node_Depth_Order(Forward_Mesh* mesh);

// ---- Electrodes on nodes --------------------------------------------------
// next is the running 1-based electrode number; each routine takes the next
// numbers and leaves it after its last electrode. The entries go to
// Inversion_Model::elec_nodes (the offset field receives the electrode's
// position relative to its first node).

// Electrode on exactly one node: electrode_node and an entry of one node
// with weight 1 (the rest of the entry cleared).
void Place_Electrode_On_Node(Inversion_Model* model, Forward_Mesh* mesh, int electrode, int node);
// Records electrode's rod (the long electrode r) in mesh->electrode_rod;
// Place_Electrode_On_Node clears it.
void Set_Electrode_Rod(Forward_Mesh* mesh, int electrode, const Long_Electrode_Record* r);

void Set_Long_Electrode_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                              int* next);
void Set_Point_Electrode_Nodes(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                               int* next);
// Interpolation nodes and weights of one electrode at (ex, ey) near surface
// node (ix, iy) on level iz (1, 2 or 4 nodes; bilinear weights summing to 1).
void Set_Electrode_Node(Inversion_Model* model, Forward_Mesh* mesh, int electrode, int ix,
                        int iy, int iz, double ex, double ey);
// The same for a buried electrode at depth below ground: up to 8 nodes.
void Set_Electrode_Node_3D(Inversion_Model* model, Forward_Mesh* mesh, int electrode,
                           int ix, int iy, int iz, double ex, double ey, double depth);
// Pull surface node (ix, iy) onto the electrode and its eight neighbours part
// of the way (distorted grids only, distance above 0.01).
void Shift_Nodes_To_Electrode(Forward_Mesh* mesh, double distance, int ix, int iy, double ex,
                              double ey);
// The same on node_x / node_y for the whole vertical node lines.
void Shift_Node_Column_To_Electrode(Forward_Mesh* mesh, double distance, int ix, int iy,
                                    double ex, double ey);
// The same for a point electrode beside a trapezoidal grid while the inversion
// moves the grid electrodes: the column always goes onto the electrode, and
// the columns of grid electrodes around it stay where their electrodes are.
void Pin_Point_Electrode_Column(const Survey_Data* survey, Forward_Mesh* mesh, int ix, int iy, double ex,
                                double ey);
// The node column (ix, iy) on the ground's top level (below any water)
// nearest to (x, y) in plan: its squared distance (100000 and column (1, 1)
// when none is nearer).
double Nearest_Surface_Column(const Forward_Mesh* mesh, double x, double y, int* ix, int* iy);
// Point electrodes of distorted meshes: the nearest surface node.
void Set_Point_Electrode_Nodes_Nearest(Survey_Data* survey, Inversion_Model* model,
                                       Forward_Mesh* mesh, int* next);
// Far electrodes on a rectangular mesh (remote_electrode_nodes).
void Set_Remote_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model,
                                Forward_Mesh* mesh, int array_subtype);
// The cells of long electrode `electrode` at cell level `level` (the cells
// round its node column, up to four, inside the mesh) into cells; their count.
int Long_Electrode_Level_Cells(const Survey_Data* survey, const Forward_Mesh* mesh, int electrode, int level,
                               int64_t cells[4]);
// Mesh cells of fixed conductivity along every long electrode.
void Set_Long_Electrode_Cells(Survey_Data* survey, const Inversion_Model* model,
                              Forward_Mesh* mesh);
float Long_Electrode_Cell_Conductivity(const Survey_Data* survey, const Inversion_Model* model,
                                       const Forward_Mesh* mesh, int electrode, float bottom);
void Shrink_Long_Electrode_Cells(const Survey_Data* survey, const Inversion_Model* model,
                                 Forward_Mesh* mesh, int electrode, int level);

// ---- Trapezoidal grids ----------------------------------------------------

void Set_Trapezoidal_Grid_Nodes(const Survey_Data* survey, Forward_Mesh* mesh);
// A finite-element mesh on a trapezoidal grid: node levels from the vertical
// spacings, the grid electrodes' node columns and the edge columns around
// them (Set_Mesh_Edge_Nodes).
void Set_Trapezoidal_Mesh_Columns(const Survey_Data* survey, const Inversion_Model* model, Forward_Mesh* mesh);
void Set_Mesh_Edge_Nodes(const Survey_Data* survey, const Inversion_Model* model,
                         Forward_Mesh* mesh, float x_low, float x_high, float y_low,
                         float y_high);
void Set_Remote_Electrode_Nodes_Distorted(const Survey_Data* survey, Inversion_Model* model,
                                          Forward_Mesh* mesh, int array_subtype);

// ---- Topography and tank --------------------------------------------------

// surface_xnode / surface_ynode from the spacings (along the ground when
// topo_type is 2).
void Set_Topography_Node_Distances(const Survey_Data* survey, const Inversion_Model* model,
                                   Forward_Mesh* mesh);
// The damped topography model: the relief fades exponentially with depth.
// Overwrites the ground levels of node_z; returns Check_Node_Depth_Order.
int Set_Damped_Topography_Depths(Forward_Mesh* mesh, const float* surface_offset, float factor);
void Align_Mesh_To_Tank_Boundaries(const Survey_Data* survey, Forward_Mesh* mesh);
void Set_Tank_Boundary_Cells(const Survey_Data* survey, Forward_Mesh* mesh);
// Floating electrodes: the water is the model cells above the water bottom
// (the data set's sharp boundary, held at the water resistivity), and a cell
// lies above it when its centre does. The node level of the model layer
// boundary nearest to the bottom's mean depth is moved onto it (the levels
// inside the two layers beside it keep their shares), so that the mesh
// carries the water as thick as it is rather than to the nearest layer
// boundary. Water_Bottom_Level gives that level (0: none) and the depth.
int Water_Bottom_Level(const Survey_Data* survey, const Inversion_Model* model, const Forward_Mesh* mesh,
                       float* depth);
void Align_Mesh_To_Water_Bottom(const Survey_Data* survey, const Inversion_Model* model, Forward_Mesh* mesh);

// ---- Model cells ----------------------------------------------------------

// Per model cell, 1-based node lines and levels: first and last (the cell
// spans the mesh cells from first to last - 1).
struct Model_Cell_Nodes {
    const int32_t* ix1;
    const int32_t* ix2;
    const int32_t* iy1;
    const int32_t* iy2;
    const int32_t* iz1;
    const int32_t* iz2;
};

// cell_volume of every model cell (exact hexahedra when topo_flag is not 0)
// and min_cell_volume / max_cell_volume. MESH_ERROR_CAPACITY (reported) when
// the cells exceed the volume array.
int Volume_Calculations(Inversion_Model* model, Forward_Mesh* mesh, int topo_flag,
                        const Model_Cell_Nodes* cells, int64_t model_cells);
// Volume of the hexahedron with corners 1 = (x1, y1, z1), 2 = (x2, y1, z1),
// 3 = (x2, y2, z1), 4 = (x1, y2, z1), 5 .. 8 the same at z2 (arrays of 8).
double Hexahedron_Volume(const double* x, const double* y, const double* z);
// Writes coord_topo.bin: 24 floats per model cell (x, y of the four clipped
// corners at top and bottom, then their depths). 0, or 1 after reporting a
// file that cannot be created or written (a failed file is removed).
int Write_Cell_Corner_File(const char* path, const Forward_Mesh* mesh, int64_t model_cells,
                           int ngridx, int ngridy, const Model_Cell_Nodes* cells);

// ---- Borehole-type meshes -------------------------------------------------
// Electrodes here sit on one node each; ex, ey receive their x and y (the
// long electrodes' may be null: the trapezoidal mesh places them this way).

void Set_Grid_Electrode_Nodes(const Survey_Data* survey, Inversion_Model* model,
                              Forward_Mesh* mesh, int* next, const float* line_x,
                              const float* line_y, float* ex, float* ey);
void Set_Grid_Electrode_Nodes_From_Table(const Survey_Data* survey, Inversion_Model* model,
                                         Forward_Mesh* mesh, int* next, float* ex, float* ey);
void Set_Long_Electrode_Nodes_Nearest(Survey_Data* survey, Inversion_Model* model,
                                      Forward_Mesh* mesh, int* next, float* ex, float* ey);
void Largest_Node_Spacing(const Survey_Data* survey, const Inversion_Model* model, float* spacing,
                          float* y_spacing);
// Node coordinates from spacings, for lx - 1, ly - 1 and lz - 1 intervals.
void Cumulative_Node_Coordinates(const Inversion_Model* model, const float* dx, const float* dy,
                                 const float* dz, float* x, float* y, float* z);
// Mesh-cell conductivities of the borehole forward model from the model
// resistivities: Set_Mesh_Conductivity (forward/forward_model.h) on the mesh
// and cell ranges of fd. Always 0.
int Set_Mesh_Conductivity_Or_Uniform(Forward_Model_Data* fd, int unused, int64_t model_cells,
                                     float* resistivity, float* conductivity);
