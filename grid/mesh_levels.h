// How many node levels the forward mesh has below the surface, and the rules
// of its far padding. The model layers count the levels when they are set up
// (setmodelh); the mesh builders of forward/ lay the nodes out by the same
// rules, so both take them from here.
#pragma once

struct Inversion_Model;

// The far padding of the default mesh (extended_mesh_buffer_nodes 0, no tank).
// The edge intervals that grow by edge_expansion_factor end a few spacings
// beyond the grid and under the model, where the mixed boundary condition,
// exact only for a uniform ground seen from afar, still acts inside the
// survey's sensitivity (over layered ground its error is no longer the one
// the discretisation correction takes out). The outermost of those intervals
// grow instead by Mesh_Far_Growth(), and further such intervals follow where
// they are not enough, so that the boundary lies Mesh_Far_Reach_Side() times
// the grid extent beyond each side and Mesh_Far_Reach_Depth() times it below
// the model: few or no extra nodes.
constexpr int MESH_FAR_PADDING_MAX = 8;
float Mesh_Far_Growth();
float Mesh_Far_Reach_Side();
float Mesh_Far_Reach_Depth();
// The padding of `standard` intervals after one of length first, each the
// previous times growth: how many of the outermost (at most standard - keep,
// then up to MESH_FAR_PADDING_MAX with extra intervals) grow by far_growth
// instead so that their sum reaches target; *extra receives the intervals
// added. 0 (and no extra) when the padding reaches the target as it is.
int Far_Padding_Split(double first, double growth, int standard, int keep, double target,
                      double far_growth, int* extra);

// Node levels below the surface (the value for lz); sets
// vertical_nodes_per_layer, mesh_bottom and far_padding_levels. remote_count
// is the number of far electrodes, tank_depth the tank bottom, tank_data the
// tank flag and grid_diagonal the largest extent of the model grid.
int Calculate_Vertical_Mesh_Nodes(Inversion_Model* model, int remote_count, float tank_depth,
                                  int tank_data, float grid_diagonal);
