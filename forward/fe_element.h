// Finite-element element matrices of the hexahedral modelling mesh.
//
// Each mesh cell (a general hexahedron, as topography displaces the nodes) is
// split into five linear tetrahedra in two mirrored ways and the two results
// are averaged, so that the cell matrix does not depend on the orientation of
// the split; on flat and stretched cells the part of the matrix that linear
// potentials do not see comes from a finite-volume form instead
// (FE_Cell_Stiffness). Faces on the sides and the bottom of the mesh carry a mixed
// boundary condition for a source at (xs, ys) on the surface.
//
// Corner labels of a cell (index label - 1 in the arrays below); "low" and
// "high" are the smaller and larger node line in x and y, "top" the upper
// node level:
//   1 low x, low y, top      5 low x, high y, top
//   2 low x, low y, bottom   6 low x, high y, bottom
//   3 high x, low y, bottom  7 high x, high y, bottom
//   4 high x, low y, top     8 high x, high y, top
// Coordinates are single precision with z positive down; all element
// arithmetic is double precision. The body diagonals (1, 7), (2, 8), (3, 5)
// and (4, 6) are structurally zero: a cell couples its 12 edges and 12 face
// diagonals.
#pragma once

#include "forward/sparse_system.h"

// Stiffness matrix of a linear tetrahedron for unit conductivity, as K11, K12,
// K13, K14, K22, K23, K24, K33, K34, K44: off-diagonal K_ij = V grad N_i .
// grad N_j = (b_i b_j + c_i c_j + d_i d_j) / (36 V) with the cofactors of the
// matrix of rows (1, x, y, z); each diagonal entry is minus the sum of the
// off-diagonal entries of its row. Each corner is x, y, z. Returns 0, or 1 for
// a tetrahedron of zero (or non-finite) volume, whose entries are then 0.
int Tetra_Element_Stiffness(const float* p1, const float* p2, const float* p3, const float* p4,
                            double k[10]);

// Adds the stiffness of the five tetrahedra of the labelling L (label of the
// corner playing each position 1 .. 8) to the accumulator, upper triangle
// (row = smaller label): positions (1, 3, 6, 2), (3, 1, 8, 4), (6, 8, 1, 5),
// (8, 6, 3, 7) and the central (1, 3, 6, 8). Returns the number of flat
// tetrahedra.
int Brick_Element_Stiffness(const float x[8], const float y[8], const float z[8],
                            const int labels[8], double acc[8][8]);

// The cell stiffness E, upper triangle, in the accumulated form of the two
// splits L = (1 .. 8) and L = (4, 3, 7, 8, 1, 2, 6, 5): the cell matrix of a
// cell of conductivity sigma is 0.5 sigma E. On a cell of even sides E is the
// two splits' sum; as the cell flattens or stretches, whose central
// tetrahedra then degenerate into slivers, the hourglass part of the matrix
// (what a linear potential does not see) is taken from a finite-volume form
// of the cell's metric instead, with a weight that grows smoothly from 0 on a
// cube to 1 (aspect^-8 left to the tetrahedra). A linear potential keeps the
// splits' own fluxes on any cell, the body diagonals stay empty and the
// matrix positive semi-definite (a cell warped so far that it would not be
// keeps the splits). A tapered cell, whose opposite faces differ much in
// size (beside a long electrode on the smaller mesh), goes back smoothly to
// the splits as well. Returns the number of flat tetrahedra (0 for a sound
// cell).
int FE_Cell_Stiffness(const float x[8], const float y[8], const float z[8], double e[8][8]);

// The 32 label pairs of the cell matrix, in the order of the element
// coefficients: (1,1), (1,2), (1,3), (1,4), (1,5), (1,6), (1,8), (2,2) ...
// (7,8), (8,8); 0-based labels.
extern const int FE_Cell_Pairs[32][2];

// Boundary faces of one cell, added to the record through Add_Sparse_Entry:
// with the face's corners (a, b, c, d) in cyclic order, centre (xf, yf, zf),
// area A (two triangles, in the two coordinates spanning the face), normal
// distance dn to the source and R2 = (xs - xf)^2 + (ys - yf)^2 + zf^2,
// w = sigma dn A / R2 is added as w / 9 on each corner's diagonal, w / 18
// between cycle neighbours and w / 36 between opposite corners.
// Side_Face_Boundary adds the x face (x low 1, 2, 6, 5 when the cell's x index
// is 1, else x high 4, 3, 7, 8 when it is x_cells) and then the y face (y low
// 1, 2, 3, 4 when the y index is 1, else y high 5, 6, 7, 8 when it is
// y_cells); Bottom_Face_Boundary adds the bottom face 2, 3, 7, 6. Both return
// the sum of the results of their additions (0 when all found their slot).
struct FE_Boundary_Cell {
    int cell_x = 0;              // the cell's x index, 1-based
    int x_cells = 0;             // cells in x
    int cell_y = 0;              // the cell's y index, 1-based
    int y_cells = 0;             // cells in y
    float xs = 0;                // source point of the boundary condition
    float ys = 0;
    double sigma = 0;            // the cell's conductivity
    const int* nodes = nullptr;  // the corners' node numbers by label (8; not read by Cell_Boundary_Matrix)
    const float* x = nullptr;    // the corners' coordinates by label (8 each)
    const float* y = nullptr;
    const float* z = nullptr;
};
int Side_Face_Boundary(Sparse_Solver_Data* s, const FE_Boundary_Cell* cell);
int Bottom_Face_Boundary(Sparse_Solver_Data* s, const FE_Boundary_Cell* cell);
// The same boundary terms of one cell as an upper-triangle cell matrix, added
// into b: the side faces as Side_Face_Boundary adds them, and the bottom face
// when bottom is not 0 (a cell of the last level).
void Cell_Boundary_Matrix(const FE_Boundary_Cell* cell, int bottom, double b[8][8]);
