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
// or two at the edges of the mesh, none across a tank's wall or a water
// bottom): the linear weights leave the same second-moment error, of the
// same sign, in the potentials of every other source, and the mean of both
// ways of a pair was 1.1 % off with both. The unit current of the electrode
// (the Jacobian's adjoint source) takes the same weights, so the Jacobian
// of the mean of both ways of its pairs follows.
//
// What is not solved yet: such an electrode keeps the half-space reference
// in every source mode (the layered and the contact references are those of
// electrodes at one node), so over a conductive first layer its data keep
// the half-space reference's error (10 over 100 ohm m, the interface 2
// spacings down: 1.5-2.7 % in source mode 2, where the electrodes at one
// node are exact).
#pragma once

#include <cstdint>

struct Forward_Mesh;
struct Source_Field;

// The point a current spread over count nodes (1-based) with the given
// weights stands for: the weighted mean of the nodes' positions and of the
// tops of their node columns.
struct Field_Point {
    double x = 0.0, y = 0.0, z = 0.0, top = 0.0;
};
void Spread_Point(const Source_Field* f, const int32_t* nodes, const float* weights, int count,
                  Field_Point* point);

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
int Point_Read_Nodes(const Forward_Mesh* m, const int32_t* nodes, const float* spread, int count,
                     int32_t* read_nodes, float* read_weights);
