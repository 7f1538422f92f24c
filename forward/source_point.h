// Point electrodes off the node lines under the singularity-free sources.
//
// Such an electrode's current is spread over the nodes around it with the
// weights of its position in their cell (forward/mesh_electrodes.cpp). The
// sum of point currents at those nodes is not the electrode: its potential
// differs from that of a current at the electrode's position by the second
// moments of the spread (a quarter of a node interval squared for an
// electrode half-way between two nodes), 0.55 % at 2.25 spacings at the
// default mesh, in a uniform ground as in any other. Its source is
// therefore made from the analytic potential of a current at the point
// itself (the weighted mean of the node positions, which the weights
// reproduce), with the treatment next to the source that every other one
// has.
//
// The potential at such an electrode is read from the nodes around it by
// interpolation that is exact for cubics along each axis in which it lies
// off the node lines (Lagrange weights of the four nearest node lines, three
// or two at the edges of the mesh, none across a tank's wall, a water
// bottom or the contact of the electrode's reference): the linear weights leave the same second-moment error, of the
// same sign, in the potentials of every other source, and the mean of both
// ways of a pair was 1.1 % off with both. The unit current of the electrode
// (the Jacobian's adjoint source) takes the same weights, so the Jacobian
// of the mean of both ways of its pairs follows.
//
// Under the layered references (source mode 2) such an electrode takes the
// reference at its own point that an electrode at one node takes at its
// node: on the surface the layered column of the cells around the point
// (forward/source_layered.h, Layered_Point_Cells), buried the contact of
// two half-spaces beside it (forward/source_buried.h) with the source at
// the point's depth. With the half-space reference, over 10 ohm m on 100
// (the interface 2 spacings down) the pairs of an off-grid electrode were
// 1.3-4.6 % low, while those of electrodes at one node were exact; in
// source mode 1 it keeps the half-space reference.
#pragma once

#include <cstdint>
#include <vector>

struct Forward_Mesh;
struct Inversion_Model;
struct Source_Field;

// The point a current spread over count nodes (1-based) with the given
// weights stands for: the weighted mean of the nodes' positions and of the
// tops of their node columns.
struct Field_Point {
    double x = 0.0, y = 0.0, z = 0.0, top = 0.0;
};
void Spread_Point(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                  Field_Point* point);

// An electrode off the node lines as a source of the field: the nodes
// (1-based) and weights its current is spread over, and its point (set by
// Build_Source_Field).
constexpr int POINT_SOURCE_NODES = 8;
struct Point_Source {
    int count = 0;
    int32_t nodes[POINT_SOURCE_NODES] = {};
    float weights[POINT_SOURCE_NODES] = {};
    Field_Point at;
};

// The point source of the field f whose current enters by nodes (count of
// them, as listed at the field's build), nullptr when it has none.
const Point_Source* Find_Point_Source(const Source_Field* f, const int32_t* nodes, int count);

// The sum of the source's weights (its current).
double Point_Source_Current(const Point_Source* s);

// The potential at node p (0-based) of a unit current at point s in the
// half-space whose surface is s's top.
double Point_Field_Value(const Source_Field* f, const Field_Point* s, int64_t p);

// Nodes of the read of a point electrode: at most four lines in each of the
// three axes.
constexpr int POINT_READ_MAX = 64;

// The nodes (1-based) and weights of the read at the point electrode whose
// current enters by nodes and spread (count of them, 2 or more, the weights
// of its position in its cell) on mesh m: the tensor product of the Lagrange weights of the
// nearest node lines, up to four, in each axis where the spread has two
// lines. Their count (at most POINT_READ_MAX); 0 when the nodes do not span
// one cell of a rectangular node array (the caller keeps the spread).
// contact_level (a node level, 0: none), when it is one of the two levels of
// the electrode's cell, is the contact of its reference: the read's levels
// then stay on the electrode's side of it, where the potential is smooth
// (across it the vertical gradient jumps by the contrast; over 100 ohm m on
// 10 with the interface 0.2 under an electrode the cubic across it left
// its pairs 0.9-2.5 % low, the read on its side 0.2-0.7 % high).
int Point_Read_Nodes(const Forward_Mesh* m, const int32_t* nodes, const float* spread, int count,
                     int32_t* read_nodes, float* read_weights, int contact_level = 0);

// The electrodes 1 to nelec of model on mesh m whose current is spread over
// two or more nodes (not the long electrodes with line sources, nor on a
// distorted grid), as point sources for Build_Source_Field.
std::vector<Point_Source> Point_Sources_Of(const Inversion_Model* model, const Forward_Mesh* m, int nelec);
