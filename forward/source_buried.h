// The two-layer references of buried point electrodes (source_buried.cpp).
//
// A buried electrode's source takes the reference of two half-spaces under
// the free surface (Contact_Reference, source_field.h). The contact is the
// one of the node levels within CONTACT_REACH levels of the electrode whose
// cells above and below differ most, weighed by its nearness (the largest
// |ln(up / low)| / (1 + levels away), the nearest and then the upper one of
// equal weights): the electrode's own level (a contact through the electrode) or one above or
// below it, the electrode then inside one of the two grounds. The ground
// above the contact takes the geometric mean of the four cells above the
// contact level in the electrode's node column, the ground below that of the
// four below. g of a source off the contact is the image series of a point
// current in a surface layer over a half-space (source in the layer) or
// under it (source in the half-space).
//
// Over two layers at 10:1 the half-space reference of an electrode one
// spacing from the interface left the in-hole and cross-hole data 2.5-4 %
// off (the mesh's error of the interface's reflection of that source); with
// the two-layer reference the ground equals the reference and the mesh
// carries the potentials to the rounding of the source's near zone.
//
// The choice between two contacts is not smooth in the model: where two
// contacts weigh the same, the reference passes from one to the other, and
// the potentials change by the difference of the mesh's errors of the two
// secondary fields (small next to the half-space's error where the two
// contacts are weak; not measured on strong ones). The Jacobian follows the
// chosen contact's ratio (Put_Contact_Source_Derivative).
#pragma once

#include <cstdint>

struct Contact_Reference;
struct Source_Field;

// Node levels on either side of a buried electrode where its contact may lie.
constexpr int CONTACT_REACH = 4;

// The contact of the buried electrode at node lines (ix, iy) and level iz
// (1-based) of the field's mesh among the cells sigma (mesh cells, x
// fastest, then y, then cell layer) into c: its level, depth, cells and the
// relative conductivities up and low (geometric mean 1); c->node is the
// caller's. 0, or 1 when the electrode has no usable contact (a cell not
// positive, or no cells on a side).
int Choose_Buried_Contact(const Source_Field* f, const float* sigma, int ix, int iy, int iz, Contact_Reference* c);

// The potential at horizontal distance squared r2 and depth z of a unit
// current at depth a in a ground of conductivity up down to the contact at
// depth h and low below it, under an insulating surface at depth 0: the
// image series, summed until the reflection coefficient's power falls below
// tol (at most max_terms terms). A source on the contact (a = h) is the
// limit of either side.
double Two_Layer_Source_Value(double r2, double a, double z, double h, double up, double low, double tol,
                              int max_terms);

// g of a current `weight` at c's node in the reference of contact c with
// the conductivities up and low (those of c or changed ones), at every node
// (0 at the source's own) into g, depths below the top of the source's node
// column. When every node level lies at one depth the series is tabulated
// per level beyond CONTACT_TABLE_NEAR of the source's column (cubic in the
// logarithm of the distance, relative error below 1e-8) and summed at the
// nodes within it; otherwise it is summed at every node.
void Put_Contact_Potential(const Source_Field* f, const Contact_Reference* c, double up, double low, double weight,
                           double* g);
