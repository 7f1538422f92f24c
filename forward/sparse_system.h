// One sparse symmetric linear system of a forward model, from its assembly to
// its release: the matrix of the potential equation on the modelling mesh
// (one equation per mesh node), the right-hand-side and solution blocks of the
// solves, and the state of the sparse direct solver.
//
// Life of a system, all within one forward model:
//   1. Init_Sparse_Solver_Parameters (sparse_solver.h) resets the record; a
//      complex owner then sets complex_matrix = 1 and mtype = 6.
//   2. Allocate_Sparse_Slots installs the slot layout of the mesh numbering and
//      allocates the fixed-slot rows.
//   3. The assembly routines (fd_stencil.h, fe_assembly.h) add coefficients
//      through Add_Sparse_Entry only; the owner then sets entry_count to
//      slot_total.
//   4. Compact_Sparse_Index turns the used slots into compressed rows and
//      writes them to tempfile.bin; Free_Sparse_Slots releases the slot
//      arrays; Read_Sparse_Index reads the compressed rows back. The slot
//      arrays and the compressed arrays are thus never held together.
//   5. Analysis, factorisation and solves (sparse_solver.h).
//   6. Free_Sparse_Rows, the solver's release phase, Release_Sparse_Solver
//      (which also deletes tempfile.bin). Release_Sparse_Solver is safe on
//      every path and releases whatever is still held.
//
// The matrix is stored as its upper triangle: entry (i, j) of the symmetric
// matrix lives in row min(i, j), column max(i, j), with 1-based node numbers.
//
// Fixed-slot rows. Row r (1-based) owns the S = slots_per_row slots at 0-based
// positions S (r - 1) + s, s = 0 .. S - 1; slot s holds the entry in column
// r + slot_offset[s], slot 0 being the diagonal. Two slot layouts exist:
//   node_ordering 0 (finite differences, node i + nx (j - 1) + nx ny (k - 1)):
//     S = 4, offsets 0, 1, nx, nx ny;
//   node_ordering 1 (finite elements, depth fastest, node
//     k + nz (s - 1) + nz m (l - 1), s along the horizontal direction with
//     fewer node lines, m = min(nx, ny)): S = 10, offsets 0, 1, nz - 1, nz,
//     nz + 1, nz (m - 1), nz m - 1, nz m, nz m + 1, nz (m + 1).
// Slot values are accumulated in double precision and rounded to single
// precision once, when the rows are compressed (the solver factorises in
// single precision).
//
// tempfile.bin (little-endian, written by Compact_Sparse_Index):
//   offset 0             int64  n
//   offset 8             int64  nnz
//   offset 16            int64  row starts, n + 1 values, 1-based (1 .. nnz + 1)
//   offset 16 + 8(n + 1) int64  column indexes, nnz values, 1-based, row after
//                               row, the diagonal first in each row
//   then                 float32 values, nnz (real), or nnz float32 pairs,
//                               real part first (complex)
// File size: 16 + 8 (n + 1) + 12 nnz bytes (real), 16 + 8 (n + 1) + 16 nnz
// (complex). The counts are 64-bit like the indexes, so meshes with more than
// 2^31 entries keep a readable file.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SPARSE_MAX_SLOTS = 15;
constexpr int SPARSE_PATH_SIZE = 1024;

// Results of the compaction, read-back and allocation routines.
enum {
    SPARSE_OK = 0,
    SPARSE_ERROR_MEMORY = 1,      // an array could not be allocated (in report)
    SPARSE_ERROR_CREATE = 2,      // tempfile.bin could not be created
    SPARSE_ERROR_WRITE = 3,       // tempfile.bin could not be written whole
    SPARSE_ERROR_OPEN = 4,        // tempfile.bin could not be opened for reading
    SPARSE_ERROR_READ = 5,        // tempfile.bin is short or unreadable
    SPARSE_ERROR_FORMAT = 6,      // tempfile.bin does not hold this system
    SPARSE_ERROR_SIZE = 7,        // the mesh is too large for the solver's indexes
};

struct Sparse_Solver_Data {
    char work_text[SPARSE_PATH_SIZE] = "";

    // Fixed-slot rows (assembly).
    uint8_t* slot_used = nullptr;         // 1 when the slot received an addition
    int64_t* column_index = nullptr;      // compressed column indexes, written in place
    double* slot_value = nullptr;         // real slot values; compressed values in place
    double* slot_value_cmplx = nullptr;   // complex slot values, real part first
    int64_t slot_capacity = 0;            // elements of each slot array (n S)
    int slots_per_row = 4;                // S
    int node_ordering = 0;                // 0 x fastest (finite differences), 1 depth fastest
    int64_t slot_total = 0;               // n S
    int64_t slot_offset[SPARSE_MAX_SLOTS] = {};
    int counting = 0;                     // non-zero: the assembly only counts its coefficients
    int complex_matrix = 0;               // 1 complex symmetric, 0 real symmetric positive definite
    int nx = 0, ny = 0, nz = 0;           // node lines in x and y, node levels

    int64_t n = 0;                        // equations = mesh nodes
    int64_t entry_count = 0;              // upper bound during assembly, nnz after compaction

    FILE* index_file = nullptr;           // tempfile.bin while it is written or read
    char index_file_path[SPARSE_PATH_SIZE] = "";

    // Sparse direct solver (sparse_solver.h). pt is the solver's own state,
    // opaque outside the solver file; null before the analysis and after the
    // release.
    void* pt = nullptr;
    // An analysis kept by the caller between systems of the same pattern
    // (sparse_solver.h), or null: every analysis starts anew.
    struct Sparse_Kept_Analysis* kept = nullptr;
    // Where the assembly, the system files and the solver fill their
    // messages (the forward model's report); the owner shows it once the
    // call has returned. Null: the messages are dropped.
    struct Run_Report* report = nullptr;
    int64_t maxfct = 1, mnum = 1, mtype = 2, phase = 0, nrhs = 8, error = 0, msglvl = 0;
    int64_t iparm[64] = {};               // iparm[k - 1] is parameter k

    // Compressed rows, 1-based, from Read_Sparse_Index.
    int64_t* ia = nullptr;                // n + 1 row starts
    int64_t* ja = nullptr;                // nnz column indexes
    float* a = nullptr;                   // nnz real values
    float* a_cmplx = nullptr;             // nnz complex values, float pairs

    // Right-hand-side and solution blocks: column h (0-based) holds n values
    // from position h n; complex blocks hold float pairs. Allocated by
    // Alloc_Sparse_Rhs for rhs_columns columns.
    float* b = nullptr;
    float* x = nullptr;
    float* b_cmplx = nullptr;
    float* x_cmplx = nullptr;
    int64_t rhs_columns = 0;

    double dummy_rhs = 0.0;
};

// Installs the slot layout of node_ordering (0 finite differences, 1 finite
// elements) for a mesh of nx x ny x nz nodes, sets n, slots_per_row,
// slot_offset, slot_total, slot_capacity and entry_count = 0, and allocates
// the slot arrays (slot_value_cmplx too when complex_matrix is 1). Returns
// SPARSE_OK, SPARSE_ERROR_SIZE (the mesh exceeds the solver's 32-bit node
// numbers) or SPARSE_ERROR_MEMORY (reported).
int Allocate_Sparse_Slots(Sparse_Solver_Data* s, int node_ordering, int nx, int ny, int nz);

// Adds value to entry (i, j) of the upper triangle; i and j are 1-based node
// numbers in either order. Returns 0, or 1 when |i - j| is not among the slot
// offsets: then nothing is added (such a coefficient is a program error and
// the assembly fails). Only the real slot values are addressed. Not atomic:
// two calls on the same slot must not overlap in time.
int Add_Sparse_Entry(Sparse_Solver_Data* s, int i, int j, double value);
inline int Add_Sparse_Slot_Entry(Sparse_Solver_Data* s, int i, int j, double value)
{
    return Add_Sparse_Entry(s, i, j, value);
}

// Moves the real slot values into the real (part 0) or imaginary (part 1)
// halves of slot_value_cmplx and clears slot_value, so that a complex owner
// can build its matrix from two real assemblies. Slot-used marks are kept.
void Move_Sparse_Slots_To_Complex(Sparse_Solver_Data* s, int part);

// Compresses the used slots into rows (diagonal first, then the used slots in
// slot order; a used slot is kept even when its value is 0, an unused one is
// dropped), sets entry_count to nnz and writes tempfile.bin into folder (a
// path ending in a separator, or empty for the current folder), keeping its
// path in index_file_path. Requires entry_count >= the entries kept. Returns
// SPARSE_OK, SPARSE_ERROR_MEMORY, SPARSE_ERROR_CREATE or SPARSE_ERROR_WRITE;
// after a write error the partial file is removed. Nothing is reported here.
int Compact_Sparse_Index(Sparse_Solver_Data* s, const char* folder);

// Frees the slot arrays (after the compaction).
void Free_Sparse_Slots(Sparse_Solver_Data* s);

// Allocates ia, ja and a (or a_cmplx) and reads tempfile.bin back, checking
// every read, the counts against n and entry_count, the file size and the row
// structure. Returns SPARSE_OK or an error code; on error the compressed
// arrays are freed again.
int Read_Sparse_Index(Sparse_Solver_Data* s);

// Fills the box for a non-zero result of Compact_Sparse_Index or
// Read_Sparse_Index, naming tempfile.bin, into s->report.
void Report_Sparse_Index_Error(const Sparse_Solver_Data* s, int code);

// Allocates the right-hand-side and solution blocks for columns columns of n
// values (float pairs for complex systems). 0, or 1 when the memory is not
// there (reported).
int Alloc_Sparse_Rhs(Sparse_Solver_Data* s, int64_t columns);

// Frees the right-hand-side and solution blocks and the compressed rows.
void Free_Sparse_Rows(Sparse_Solver_Data* s);

// The record's release, run on every return path of its owner: releases the
// solver state when it is still held, deletes tempfile.bin when its path is
// set, and frees every array still allocated.
void Release_Sparse_Solver(Sparse_Solver_Data* s);

// The lists of one gather of a second electrode's potentials.
struct Second_Node_Gather {
    int add_all = 0;                 // not 0: add the whole solution column as well
    int64_t n_all = 0;               // values of the whole column
    int count1 = 0;                  // nodes of the first list
    int count2 = 0;                  // weighted nodes of the second list
    int* pos = nullptr;              // position in the list of electrodes, moved on
    const int* nodes = nullptr;      // the first list, then the second (1-based)
    const float* weights = nullptr;  // weights of the second list
};

// Node sources of the far electrodes, one right-hand side in the first column
// of b and x. Node numbers are 1-based, indexes 0-based.
//   Set_Node_Source_Rhs: b[0 .. len - 1] = 0, then b[nodes[start + k] - 1] +=
//     weights[k] for k < count.
//   Set_Second_Node_Source_Rhs: *pos = start + extra; b[0 .. len - 1] = 0, then
//     b[nodes[start + count1 + k] - 1] += weights[k] for k < count2.
//   Gather_Node_Potentials: out[k] += x[nodes[k] - 1] for k < count; when
//     add_all is not 0, all[i] += x[i] for i < n_all.
//   Gather_Second_Node_Potentials: out[count1 + k] += x[nodes[k] - 1] for
//     k < count1; out[2 count1] += weights[k] x[nodes[count1 + k] - 1] for
//     k < count2 (summed in single precision); all[i] += x[i] when add_all;
//     finally *pos += count1 + 1 (all of these but out and all read from
//     its Second_Node_Gather).
// The complex twins zero both parts of b_cmplx, put the weights into the real
// parts, and gather the real parts into the first and the imaginary parts into
// the second list (and whole-column buffer).
void Set_Node_Source_Rhs(Sparse_Solver_Data* s, int64_t len, int count, int start,
                         const int* nodes, const float* weights);
void Set_Second_Node_Source_Rhs(Sparse_Solver_Data* s, int64_t len, int count1, int count2,
                                int start, int extra, int* pos, const int* nodes,
                                const float* weights);
void Gather_Node_Potentials(const Sparse_Solver_Data* s, int add_all, int64_t n_all, int count,
                            const int* nodes, float* out, float* all);
void Gather_Second_Node_Potentials(const Sparse_Solver_Data* s, const Second_Node_Gather* gather, float* out,
                                   float* all);
void Set_Node_Source_Rhs_cmplx(Sparse_Solver_Data* s, int64_t len, int count, int start,
                               const int* nodes, const float* weights);
void Set_Second_Node_Source_Rhs_cmplx(Sparse_Solver_Data* s, int64_t len, int count1,
                                      int count2, int start, int extra, int* pos,
                                      const int* nodes, const float* weights);
void Gather_Node_Potentials_cmplx(const Sparse_Solver_Data* s, int add_all, int64_t n_all,
                                  int count, const int* nodes, float* out_re, float* out_im,
                                  float* all_re, float* all_im);
void Gather_Second_Node_Potentials_cmplx(const Sparse_Solver_Data* s, const Second_Node_Gather* gather,
                                         float* out_re, float* out_im, float* all_re, float* all_im);
