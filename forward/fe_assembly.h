// Parallel assembly of the finite-element matrix and the element coefficient
// file jacobfx.tmp.
//
// Mesh: nx, ny node lines and nz node levels (water levels included). The
// record carries the finite-element slot layout (Allocate_Sparse_Slots with
// node_ordering 1). The inner horizontal direction is the one with fewer node
// lines (x when nx <= ny, else y), the outer the other; node (level k, inner
// line s, outer line l), 1-based, has the number k + nz (s - 1) + nz m (l - 1),
// m the inner node-line count. Node coordinates node_x, node_y, node_z are
// stored x fastest: (i - 1) + nx (j - 1) + nx ny (k - 1). Cell conductivities
// sigma are stored x fastest over the cells: (i - 1) + (nx - 1)(j - 1) +
// (nx - 1)(ny - 1)(k - 1).
//
// Element coefficients: per cell the 32 values 0.5 E (the cell matrix without
// its conductivity) in the order of FE_Cell_Pairs; cells with the level
// fastest, then the inner cell, then the outer cell, so that the block of cell
// (k, c, d) starts at float 32 ((k - 1) + (nz - 1)(c - 1) + (nz - 1) C (d - 1)),
// C the inner cell count. jacobfx.tmp holds them as raw little-endian float32,
// 128 bytes per cell, no header.
#pragma once

#include <cstdint>

#include "forward/sparse_system.h"

constexpr int FEM_COEFFICIENTS_PER_CELL = 32;

// The mesh of one finite-element assembly, as above.
struct FE_Assembly_Mesh {
    const float* node_x = nullptr;  // node coordinates, x fastest
    const float* node_y = nullptr;
    const float* node_z = nullptr;
    int nx = 0;                     // node lines in x
    int ny = 0;                     // node lines in y
    int nz = 0;                     // node levels
    const float* sigma = nullptr;   // cell conductivities, x fastest
};

struct Forward_Mesh;

// The assembly mesh of the forward mesh m (its nodes, water levels included)
// with the cell conductivities sigma.
FE_Assembly_Mesh FE_Assembly_Mesh_Of(const Forward_Mesh* m, const float* sigma);

// What every column of one assembly shares: filled once, before the loop over
// the columns.
struct FE_Column_Request {
    FE_Assembly_Mesh mesh;
    const int* save_flag = nullptr;  // *save_flag 1: keep the element coefficients
    float xs = 0;                    // source point of the boundary condition
    float ys = 0;
};

// Adds the column of cells (inner cell c, outer cell d) from the top down: per
// cell the 32 entries 0.5 sigma E, its coefficients into block[start + 32 (k - 1)]
// when *save_flag is 1, its side faces; after the last cell the bottom face.
// Returns 0, or 1 when a cell failed (a flat cell or an entry without slot);
// the column stops there.
int fem_cap_z_coo_omp(Sparse_Solver_Data* s, const FE_Column_Request* request, int64_t start, float* block,
                      int c, int d);

// Assembles the finite-element matrix of mesh into the record's slots and, when
// *save_flag is 1, writes the element coefficients to coefficient_path. The
// outer cell lines are shared among at most (outer cells) / 3 threads (at
// least one) in two passes, odd lines then even lines: lines of one pass share
// no node, so no slot is written by two threads, and every slot receives its
// additions in the same order whatever the thread count (the matrix is
// bit-identical to a one-thread assembly). Sets entry_count = slot_total.
// With progress 1 the status line shows the progress.
// Returns 0; 3 when cells failed (boxes "Error in fem_cap_z_coo_omp" and
// "Error in parallel finite-element\ncapacitence matrix routine"; the matrix
// must not be solved); 1 when the coefficients could not be kept or written
// (reported; *save_flag becomes 0, the partial file is removed, the matrix is
// complete).
int fdiffem3dav1bnd_coo_ll_omp(Sparse_Solver_Data* s, const FE_Assembly_Mesh* mesh, const char* coefficient_path,
                               int* save_flag, int progress);
