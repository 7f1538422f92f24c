// Derivatives of the finite-element mesh matrix with respect to the
// coordinates of the movable electrodes, and the data derivatives that follow
// from them.
//
// cap_matrix_elec_file.bin (little-endian, every item 4 bytes, no padding):
//   nmov, ncomp (27), lx, ly, lz, nrows (3 nmov), nnz      int32 x 7
//   movable electrodes (elec_pos rows 1 .. nmov)            int32 x nmov
//   row starts (0-based offsets into the node list; the     int32 x nrows + 1
//     first 0, the last nnz)
//   listed nodes (1-based node numbers, finite-element      int32 x nnz
//     order, increasing within a row)
//   values: the 27 slot values of each listed node          float32 x 27 nnz
// Row 3k + d belongs to movable electrode k and direction d (0 x, 1 y, 2 z):
// it lists the mesh nodes whose matrix row changes when that coordinate
// moves, with the derivative of each coefficient of the node's row per unit
// electrode spacing. Slot s = 14 + 9a + 3b + c (1 .. 27) of node N holds the
// coupling with neighbour N + a S + b lz + c, a, b, c in {-1, 0, 1}, S = lz
// times the node lines of the horizontal direction with fewer lines: a steps
// along the slow horizontal direction, b along the other, c along z. The
// derivative is the central difference over +-0.005 spacings of the element
// matrices of the box of cells around the electrode, with the mesh nodes
// rebuilt from the moved electrode table both times.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Run_Report;
struct Inversion_Model;
struct Forward_Mesh;
struct Jacobian_Data_Request;

constexpr int ELEC_COEFFICIENT_SLOTS = 27;

// The part of the derivative that reaches beyond the box of an electrode: the
// boundary condition of every side and bottom face of the mesh looks at one
// source point, the mean node position, and moving an electrode moves that
// point a little. dK/ds = (rows of the file) + dxs/ds Bx + dys/ds By, with Bx
// and By the derivatives of all boundary-face terms with respect to the
// source point's x and y. Filled by Write_Electrode_Coefficient_Matrix,
// used by FEM_Electrode_Jacobian, released by the caller.
struct Electrode_Source_Terms {
    int64_t rows = 0;              // 3 nmov
    double* motion = nullptr;      // per coefficient row: dxs/ds, dys/ds
    int64_t count[2] = {0, 0};     // listed nodes of Bx and By
    int32_t* nodes[2] = {};        // 1-based node numbers, increasing
    float* values[2] = {};         // 27 slot values per listed node
};
void Release_Electrode_Source_Terms(Electrode_Source_Terms* terms);

// Writes cap_matrix_elec_file.bin (path) for the movable electrodes of the
// mesh (built by Set_Forward_Mesh from the current electrode table) with cell
// conductivities sigma. elec_pos and the node coordinates are bit for bit as
// they were on return. The rows hold the box cells with the source point of
// the boundary condition held where it is; terms (when not null) receives its
// motion and the boundary derivatives. 0; 1 after a message (no memory, a
// flat element, the file cannot be created or written; no file is left then).
int Write_Electrode_Coefficient_Matrix(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                                       const float* sigma, int array_subtype, const char* path,
                                       Electrode_Source_Terms* terms, Run_Report* report);

// The derivatives of every datum with respect to the coordinates of the
// movable electrodes, by the adjoint method: -f w' (dK/ds) u with the source
// field u and receiver field w of the datum (the request of the model
// Jacobian, whose node potentials and normalising factors it shares) and dK/ds
// from coefficient_path and, when terms is not null, the source-point terms
// written with it. The sums over the coefficient rows depend on the source
// field only: data that share their current electrodes with the datum before
// reuse them, four data in one pass where the run goes on (the hit codes of
// jacobian/data_hits.h). With ranges of movement every value is multiplied by
// the derivative of its position mapping. Writes output_path: per datum the
// 3n values (x block, y block, z block; n = movable_electrodes), float32, no
// header. lx, ly, lz are the mesh's node lines and levels (every level, the
// water levels included: Mesh_Level_Count). 0; 1 after a message (a file
// of another mesh, missing or short files, no memory, a failed write; no
// output file is left then).
int FEM_Electrode_Jacobian(const Jacobian_Data_Request* request, const Survey_Data* survey,
                           const Inversion_Model* model, int lx, int ly, int lz,
                           const char* coefficient_path, const Electrode_Source_Terms* terms,
                           const char* output_path);
