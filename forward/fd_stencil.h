// Finite-difference discretisation of the potential equation
// div(sigma grad V) = -I delta on the rectangular modelling mesh: a seven-point
// stencil in which each node is coupled to its six axis neighbours through the
// conductivities of the (up to four) mesh cells around the edge that joins
// them; the sides and the bottom carry a mixed boundary condition for a source
// at the mesh centre on the surface; the ground surface carries none.
//
// Mesh: nx, ny node lines, nz node levels; node (i, j, k), 1-based, has the
// number i + nx (j - 1) + nx ny (k - 1) (x fastest), and the record's slot
// layout is the finite-difference one (Allocate_Sparse_Slots with
// node_ordering 0). Inputs are single precision, indexed from 0 here:
//   x[i - 1], y[j - 1]: positions of the node lines; z[k - 1]: depth of the
//   node levels (positive down, 0 at the surface);
//   dx[i - 1], dy[j - 1], dz[k - 1]: node spacings (nx - 1, ny - 1, nz - 1);
//   qx, qy, qz: 0.25 / spacing, formed in single precision;
//   sigma: conductivity of the mesh cell between node lines i, i + 1, j,
//   j + 1 and levels k, k + 1 at (i - 1) + (nx - 1)(j - 1) + (nx - 1)(ny - 1)(k - 1).
// The coefficients are formed in double precision.
//
// Couplings: an x edge between (i, j, k) and (i + 1, j, k) has
//   Cx = -qx[i] sum sigma(i, j', k') dy[j'] dz[k'] over the existing cells
//   j' in {j - 1, j}, k' in {k - 1, k}; likewise Cy and Cz.
// Boundary term B of a node, with (xc, yc) the middle node lines
// x[(nx + 1) / 2], y[(ny + 1) / 2] and r2 = (x - xc)^2 + (y - yc)^2 + z^2:
//   on the first and last x node line |x - xc| |C| d / r2, C and d being the
//   coupling and spacing of its edge towards the inside; likewise in y; on
//   the bottom level z |Cz| dz / r2; nothing on the top level. A node at
//   r2 = 0 gets no term (every distance factor is 0 there).
// The diagonal is minus the sum of the node's couplings plus B: the matrix is
// symmetric, each row sums to its boundary term, and it is positive definite.
#pragma once

#include <cstdint>

#include "forward/sparse_system.h"

// The mesh of one finite-difference assembly, as above: filled by the caller
// of fdiff3d_coo_ll_omp (all but the quarter inverse spacings, which the
// assembly forms) and read by every row.
struct FD_Stencil_Mesh {
    int nx = 0;                  // node lines in x
    int ny = 0;                  // node lines in y
    int nz = 0;                  // node levels
    const float* x = nullptr;    // positions of the node lines
    const float* y = nullptr;
    const float* z = nullptr;    // depths of the node levels
    const float* dx = nullptr;   // node spacings
    const float* dy = nullptr;
    const float* dz = nullptr;
    const float* sigma = nullptr;  // cell conductivities
    const float* qx = nullptr;   // 0.25 / spacing (formed by the assembly)
    const float* qy = nullptr;
    const float* qz = nullptr;
};

struct Forward_Mesh;

// The assembly mesh of the forward mesh m (its node lines, levels and
// spacings, water levels included) with the cell conductivities sigma.
FD_Stencil_Mesh FD_Stencil_Mesh_Of(const Forward_Mesh* m, const float* sigma);

// Adds the coefficients of every node of y row j (1-based) of the mesh: for
// i = 1 .. nx and within it k = 1 .. nz, the couplings to the node above, the
// node before in x and the node before in y, then the diagonal. Every
// off-diagonal entry is added once, by the higher-numbered node of the pair,
// so the calls of different rows write disjoint slots and may run
// concurrently.
// When s->counting is non-zero nothing is added and *counter (when not null)
// grows by one per coefficient. Returns 0, or 1 when an entry found no slot
// (the row stops there).
int FD_Stencil_Coefficients(Sparse_Solver_Data* s, int j, int64_t* counter, const FD_Stencil_Mesh* mesh);

// Assembles the whole finite-difference matrix of mesh (its qx, qy, qz are
// not read) into the record's slots: the quarter inverse spacings, then a
// parallel loop over the y rows (static schedule, on at most ny / 3 threads
// and at least one), then entry_count = slot_total (the counted coefficients
// in counting mode).
// Returns 0; otherwise the number of rows with coefficients that found no slot
// (after the box "Error in parallel finite-difference routine"), or 1 when the
// spacing arrays could not be allocated (reported). Any non-zero result means
// the matrix is incomplete and must not be solved.
int fdiff3d_coo_ll_omp(Sparse_Solver_Data* s, const FD_Stencil_Mesh* mesh);
