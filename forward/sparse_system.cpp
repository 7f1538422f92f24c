/*
 * Assembles a sparse symmetric matrix in a fixed number of slots per row, squeezes these into
 * compressed rows, and carries the rows through a temporary file to the arrays that the solver
 * reads. The order is Allocate_Sparse_Slots, Add_Sparse_Entry for the contributions (for a complex
 * matrix with Move_Sparse_Slots_To_Complex after each part), Compact_Sparse_Index,
 * Read_Sparse_Index, then Alloc_Sparse_Rhs. The steps share the Sparse_Solver_Data record, whose
 * n, entry_count and complex_matrix must stay unchanged between writing and reading the file. Only
 * the diagonal and the upper triangle are stored, with rows, columns and nodes counted from 1. The
 * last functions put point sources into the right-hand side and add solved potentials to the
 * caller's sums.
 */
#include "forward/sparse_system.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "forward/sparse_solver.h"
#include "shell/alloc.h"
#include "shell/run_report.h"
#include "shell/binary_io.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

// The header is two 64-bit integers, n and the entry count.
constexpr int64_t HEADER_BYTES = 16;
constexpr int64_t CONVERT_CHUNK = 1 << 20;   // values converted to float per write

// Allocates count elements or fills the failure with what into report and
// returns 1.
template <class T>
int Alloc_Reported(T** array, int64_t count, const char* what, Run_Report* report)
{
    if (Alloc_Array(array, count) == 0)
        return 0;
    size_t bytes = 0;
    // A size that is still 0 after this call is reported as SIZE_MAX, so that the message does not
    // speak of a request for 0 bytes.
    Checked_Block_Size(count, sizeof(T), &bytes);
    Report_Allocation(report, what, bytes ? bytes : SIZE_MAX);
    return 1;
}

// The file size that n rows and nnz entries give.
int64_t Index_File_Bytes(int64_t n, int64_t nnz, int complex_matrix)
{
    // Header, n + 1 row starts and nnz columns of 8 bytes, then 4-byte values, two per entry when
    // complex. For n = 3 and nnz = 5 that is 16 + 32 + 40 + 20 = 108 bytes real and 128 complex.
    return HEADER_BYTES + 8 * (n + 1) + 8 * nnz + (complex_matrix ? 8 : 4) * nnz;
}

// Writes count doubles as float32 through a conversion buffer of
// CONVERT_CHUNK floats; returns 0 when everything was written.
int Write_Values_As_Float(FILE* f, const double* values, int64_t count, float* buffer)
{
    // 2,500,000 values go out as two chunks of 1,048,576 and one of 402,848. A count of 0 writes
    // nothing and succeeds.
    for (int64_t done = 0; done < count;) {
        int64_t m = std::min(CONVERT_CHUNK, count - done);
        for (int64_t i = 0; i < m; i++)
            buffer[i] = static_cast<float>(values[done + i]);   // the one rounding to single precision
        if (Fwrite_Float32_ll(f, buffer, m) != m)
            return 1;
        done += m;
    }
    return 0;
}

}  // namespace

// Set complex_matrix before the call, since it decides whether the complex value array is made.
// Slots from an earlier matrix are freed even when the new size is then refused. After a failed
// allocation no slot array is left behind.
int Allocate_Sparse_Slots(Sparse_Solver_Data* s, int node_ordering, int nx, int ny, int nz)
{
    Free_Sparse_Slots(s);
    if (nx < 1 || ny < 1 || nz < 1)
        return SPARSE_ERROR_SIZE;
    int64_t n = static_cast<int64_t>(nx) * ny * nz;
    if (n > INT_MAX)   // the solver and the assembly number nodes in 32 bits
        return SPARSE_ERROR_SIZE;

    s->nx = nx;
    s->ny = ny;
    s->nz = nz;
    s->n = n;
    s->node_ordering = node_ordering;
    std::fill(s->slot_offset, s->slot_offset + SPARSE_MAX_SLOTS, 0);
    // Each slot stands for one fixed distance between a node and a higher-numbered neighbour. With
    // ordering 0 nodes run along x first, then y, then z, so nx = 10 and ny = 5 give the distances
    // 0, 1, 10 and 50.
    if (node_ordering == 0) {
        s->slots_per_row = 4;
        const int64_t off[4] = {0, 1, nx, static_cast<int64_t>(nx) * ny};
        std::copy(off, off + 4, s->slot_offset);
    } else {
        // Here nodes run along z first and then along the shorter of x and y. For nz = 4 and m = 5
        // the distances are 0, 1, 3, 4, 5, 16, 19, 20, 21 and 24. On thin meshes some coincide (nz
        // = 2 gives 1 twice); the search in Add_Sparse_Entry stops at the first match, so the
        // later twin stays unused.
        s->slots_per_row = 10;
        int64_t m = std::min(nx, ny);
        int64_t z = nz;
        const int64_t off[10] = {0, 1, z - 1, z, z + 1, z * (m - 1), z * m - 1, z * m, z * m + 1,
                                 z * (m + 1)};
        std::copy(off, off + 10, s->slot_offset);
    }
    s->slot_total = n * s->slots_per_row;
    s->slot_capacity = s->slot_total;
    s->entry_count = 0;

    const int64_t cap = s->slot_capacity + 1;
    if (Alloc_Reported(&s->slot_used, cap, "the sparse matrix slot flags", s->report) != 0 ||
        Alloc_Reported(&s->column_index, cap, "the sparse matrix column indexes", s->report) != 0 ||
        Alloc_Reported(&s->slot_value, cap, "the sparse matrix values", s->report) != 0 ||
        (s->complex_matrix &&
         Alloc_Reported(&s->slot_value_cmplx, 2 * cap, "the complex sparse matrix values", s->report) != 0)) {
        Free_Sparse_Slots(s);
        return SPARSE_ERROR_MEMORY;
    }
    return SPARSE_OK;
}

// Takes i and j in either order and folds them onto the upper triangle, so a symmetric pair must
// be added once, not as (i, j) and again as (j, i). Returns 1 and changes nothing when a node is
// out of range or the distance has no slot.
int Add_Sparse_Entry(Sparse_Solver_Data* s, int i, int j, double value)
{
    int64_t r = std::min(i, j);
    int64_t d = static_cast<int64_t>(std::max(i, j)) - r;
    if (r < 1 || r + d > s->n)
        return 1;
    int slot = 0;
    if (d > 0) {
        slot = -1;
        for (int k = 1; k < s->slots_per_row; k++) {
            if (s->slot_offset[k] == d) {
                slot = k;
                break;
            }
        }
        if (slot < 0)
            return 1;
    }
    // With ordering 0, nx = 10 and ny = 5, the pair (13, 3) gives r = 3 and d = 10, hence slot 2
    // and q = 4 x 2 + 2 = 10.
    int64_t q = s->slots_per_row * (r - 1) + slot;
    // Contributions to the same pair add up, which relies on the slot holding zero before its
    // first one.
    s->slot_value[q] += value;
    s->slot_used[q] = 1;
    return 0;
}

// Moves the assembled values into the real (part 0) or imaginary (part 1) halves of the complex
// pairs and clears the slots, ready for assembling the other part. The target is overwritten, not
// added to, so each part must be complete before its move. The slot_used flags stay, so the final
// pattern is the union of both parts. Without either array nothing happens.
void Move_Sparse_Slots_To_Complex(Sparse_Solver_Data* s, int part)
{
    if (!s->slot_value_cmplx || !s->slot_value)
        return;
    const int64_t total = s->slot_total;
    double* v = s->slot_value;
    double* c = s->slot_value_cmplx + (part ? 1 : 0);
#pragma omp parallel for schedule(static) num_threads(Stage_Threads(total, 1 << 20))
    for (int64_t q = 0; q < total; q++) {
        c[2 * q] = v[q];
        v[q] = 0.0;
    }
}

// Overwrites the slot values with the compacted rows, so it can run only once per assembly. The
// column array is filled here from the slot distances. On success the file holds the matrix and
// entry_count its entries, which Read_Sparse_Index checks against.
int Compact_Sparse_Index(Sparse_Solver_Data* s, const char* folder)
{
    const int64_t n = s->n;
    const int S = s->slots_per_row;
    const bool cmplx = s->complex_matrix != 0;
    int64_t* ia = nullptr;
    float* buffer = nullptr;
    if (Alloc_Reported(&ia, n + 1, "the sparse matrix row starts", s->report) != 0)
        return SPARSE_ERROR_MEMORY;
    if (Alloc_Reported(&buffer, CONVERT_CHUNK, "the sparse matrix value buffer", s->report) != 0) {
        Free_Array(&ia);
        return SPARSE_ERROR_MEMORY;
    }
    Show_Status_Progress("Cleaning index 64", 0.0f);

    // One pass in place: the output position never overtakes the slot being
    // read, as every row writes at most its own S slots.
    double* v = s->slot_value;
    double* vc = s->slot_value_cmplx;
    int64_t* col = s->column_index;
    int64_t p = 0;
    ia[0] = 1;
    for (int64_t r = 1; r <= n; r++) {
        const int64_t q = S * (r - 1);
        const int64_t row_start = p;
        for (int k = 0; k < S; k++) {
            // The diagonal is kept even if nothing was added to it, so no row is empty and each
            // starts with its diagonal, as Read_Sparse_Index demands. Other slots go by their flag
            // and not by their value: an entry that sums to zero stays, and the pattern does not
            // depend on the numbers.
            if (k > 0 && !s->slot_used[q + k])
                continue;
            if (cmplx) {
                vc[2 * p] = vc[2 * (q + k)];
                vc[2 * p + 1] = vc[2 * (q + k) + 1];
            } else {
                v[p] = v[q + k];
            }
            col[p] = r + s->slot_offset[k];
            p++;
        }
        // Starts count from 1: rows of 4 and 3 entries give 1, 5, 8.
        ia[r] = ia[r - 1] + (p - row_start);
    }
    s->entry_count = p;
    Show_Status_Progress("End Cleaning Index 64", 0.0f);
    Show_Status_Progress("Saving Index", 0.0f);

    // The folder is joined as it stands, so it must end with its separator. The file name is
    // fixed: a second system compacted into the same folder replaces the file, so read the first
    // one back before that.
    std::snprintf(s->index_file_path, sizeof s->index_file_path, "%stempfile.bin",
                  folder ? folder : "");
    int rc = SPARSE_OK;
    s->index_file = Open_Buffer_File(s->index_file_path, "wb");
    if (!s->index_file) {
        rc = SPARSE_ERROR_CREATE;
    } else {
        const int64_t header[2] = {n, p};
        bool ok = Fwrite_Float64_ll(s->index_file, header, 2) == 2 &&
                  Fwrite_Float64_ll(s->index_file, ia, n + 1) == n + 1 &&
                  Fwrite_Float64_ll(s->index_file, col, p) == p &&
                  Write_Values_As_Float(s->index_file, cmplx ? vc : v, cmplx ? 2 * p : p, buffer) == 0;
        // Buffered data may reach the disk only at the close, so a failure here counts as a failed
        // write.
        if (std::fclose(s->index_file) != 0)
            ok = false;
        s->index_file = nullptr;
        if (!ok) {
            // A partial index file must not be read back as a matrix.
            Delete_Buffer_File(s->index_file_path);
            rc = SPARSE_ERROR_WRITE;
        }
    }
    Free_Array(&buffer);
    Free_Array(&ia);
    Show_Status_Progress("End Index Set", 0.0f);
    return rc;
}

// Reading the file back needs none of these arrays, so they can be freed between
// Compact_Sparse_Index and Read_Sparse_Index, and the slots and the rows then never occupy memory
// together.
void Free_Sparse_Slots(Sparse_Solver_Data* s)
{
    Free_Array(&s->slot_used);
    Free_Array(&s->column_index);
    Free_Array(&s->slot_value);
    Free_Array(&s->slot_value_cmplx);
}

// Loads the rows written by Compact_Sparse_Index. It first frees the old rows and with them the
// right-hand sides and solutions, so Alloc_Sparse_Rhs has to come afterwards. On any error no row
// arrays remain.
int Read_Sparse_Index(Sparse_Solver_Data* s)
{
    Free_Sparse_Rows(s);
    const int64_t n = s->n;
    const int64_t nnz = s->entry_count;
    const bool cmplx = s->complex_matrix != 0;

    int64_t file_bytes = 0;
    if (Get_File_Size(s->index_file_path, &file_bytes) != 0)
        return SPARSE_ERROR_OPEN;
    // The exact size is known beforehand, so a truncated or foreign file is refused before the
    // large arrays are allocated.
    if (file_bytes != Index_File_Bytes(n, nnz, s->complex_matrix))
        return SPARSE_ERROR_FORMAT;

    if (Alloc_Reported(&s->ia, n + 1, "the sparse matrix row starts", s->report) != 0 ||
        Alloc_Reported(&s->ja, nnz + 1, "the sparse matrix column indexes", s->report) != 0 ||
        (cmplx ? Alloc_Reported(&s->a_cmplx, 2 * (nnz + 1), "the complex sparse matrix values", s->report)
               : Alloc_Reported(&s->a, nnz + 1, "the sparse matrix values", s->report)) != 0) {
        Free_Sparse_Rows(s);
        return SPARSE_ERROR_MEMORY;
    }

    s->index_file = Open_Buffer_File(s->index_file_path, "rb");
    if (!s->index_file) {
        Free_Sparse_Rows(s);
        return SPARSE_ERROR_OPEN;
    }
    int rc = SPARSE_OK;
    int64_t header[2] = {0, 0};
    // The size alone does not identify the matrix: real rows with n = 10, nnz = 20 and with n =
    // 13, nnz = 18 both take 344 bytes. The header tells them apart.
    if (Fread_Float64_ll(s->index_file, header, 2) != 2)
        rc = SPARSE_ERROR_READ;
    else if (header[0] != n || header[1] != nnz)
        rc = SPARSE_ERROR_FORMAT;
    else if (Fread_Float64_ll(s->index_file, s->ia, n + 1) != n + 1 ||
             Fread_Float64_ll(s->index_file, s->ja, nnz) != nnz ||
             (cmplx ? Fread_Float32_ll(s->index_file, s->a_cmplx, 2 * nnz) != 2 * nnz
                    : Fread_Float32_ll(s->index_file, s->a, nnz) != nnz))
        rc = SPARSE_ERROR_READ;
    std::fclose(s->index_file);
    s->index_file = nullptr;

    // The rows must be what the compaction writes: starts from 1 to nnz + 1,
    // every row at least its diagonal, first, and its columns inside the
    // upper triangle.
    if (rc == SPARSE_OK && (s->ia[0] != 1 || s->ia[n] != nnz + 1))
        rc = SPARSE_ERROR_FORMAT;
    for (int64_t r = 1; rc == SPARSE_OK && r <= n; r++) {
        const int64_t b = s->ia[r - 1], e = s->ia[r];
        // The order of the tests matters: once b < e <= nnz + 1 holds, b - 1 is a valid position
        // in ja.
        if (e <= b || e > nnz + 1 || s->ja[b - 1] != r) {
            rc = SPARSE_ERROR_FORMAT;
            break;
        }
        // ia counts from 1 and p from 0. A row with b = 5 and e = 8 has its diagonal at ja[4] and
        // its other columns at ja[5] and ja[6]. The inner break leaves this loop only; the rc test
        // in the outer loop ends the scan.
        for (int64_t p = b; p < e - 1; p++) {
            if (s->ja[p] <= r || s->ja[p] > n) {
                rc = SPARSE_ERROR_FORMAT;
                break;
            }
        }
    }
    if (rc != SPARSE_OK)
        Free_Sparse_Rows(s);
    return rc;
}

void Report_Sparse_Index_Error(const Sparse_Solver_Data* s, int code)
{
    char text[SPARSE_PATH_SIZE + 128];
    const char* path = s->index_file_path;
    switch (code) {
    case SPARSE_ERROR_CREATE:
        std::snprintf(text, sizeof text, "Unable to create the file %s", path);
        break;
    case SPARSE_ERROR_WRITE:
        std::snprintf(text, sizeof text, "Error in writing the file %s", path);
        break;
    case SPARSE_ERROR_OPEN:
        std::snprintf(text, sizeof text, "Unable to open the file %s", path);
        break;
    case SPARSE_ERROR_READ:
        std::snprintf(text, sizeof text, "Error in reading the file %s", path);
        break;
    case SPARSE_ERROR_FORMAT:
        std::snprintf(text, sizeof text, "The file %s does not hold the expected matrix.", path);
        break;
    case SPARSE_ERROR_SIZE:
        std::snprintf(text, sizeof text, "The mesh has too many nodes for the sparse solver.");
        break;
    default:
        return;   // nothing to add (memory failures are reported where they happen)
    }
    Report_Error(s->report, text, "Error Message");
}

// Replaces both blocks by new ones for the given number of columns, laid out for the record's n
// and complex_matrix. rhs_columns becomes nonzero only when both exist, so 0 means that there are
// no usable blocks.
int Alloc_Sparse_Rhs(Sparse_Solver_Data* s, int64_t columns)
{
    Free_Array(&s->b);
    Free_Array(&s->x);
    Free_Array(&s->b_cmplx);
    Free_Array(&s->x_cmplx);
    s->rhs_columns = 0;
    // The bound keeps n x columns + 1, and twice that for complex pairs, within 64 bits.
    // Impossible requests are reported like a failed allocation.
    if (columns < 1 || s->n < 1 || columns > (INT64_MAX / 2 - 2) / s->n) {
        Report_Allocation(s->report, "the right-hand sides", SIZE_MAX);
        return 1;
    }
    const int64_t count = s->n * columns + 1;
    int rc;
    if (s->complex_matrix)
        rc = Alloc_Reported(&s->b_cmplx, 2 * count, "the right-hand sides", s->report) ||
             Alloc_Reported(&s->x_cmplx, 2 * count, "the solutions", s->report);
    else
        rc = Alloc_Reported(&s->b, count, "the right-hand sides", s->report) ||
             Alloc_Reported(&s->x, count, "the solutions", s->report);
    if (rc) {
        Free_Array(&s->b);
        Free_Array(&s->x);
        Free_Array(&s->b_cmplx);
        Free_Array(&s->x_cmplx);
        return 1;
    }
    s->rhs_columns = columns;
    return 0;
}

void Free_Sparse_Rows(Sparse_Solver_Data* s)
{
    Free_Array(&s->b);
    Free_Array(&s->x);
    Free_Array(&s->b_cmplx);
    Free_Array(&s->x_cmplx);
    s->rhs_columns = 0;
    Free_Array(&s->a);
    Free_Array(&s->a_cmplx);
    Free_Array(&s->ja);
    Free_Array(&s->ia);
}

// An open file is closed before it is deleted, because some platforms refuse to delete open files.
void Release_Sparse_Solver(Sparse_Solver_Data* s)
{
    Release_Sparse_Solver_State(s);
    if (s->index_file) {
        std::fclose(s->index_file);
        s->index_file = nullptr;
    }
    if (std::strlen(s->index_file_path) > 1)
        Delete_Buffer_File(s->index_file_path);
    // With the path emptied, a repeated call cannot delete a file that another system has since
    // written under the same name.
    s->index_file_path[0] = '\0';
    Free_Sparse_Slots(s);
    Free_Sparse_Rows(s);
}

// ------------------------------------------------------------ node sources

void Set_Node_Source_Rhs(Sparse_Solver_Data* s, int64_t len, int count, int start,
                         const int* nodes, const float* weights)
{
    // Clears len values, then spreads one source over its nodes. start shifts the node list but
    // not the weights, and a node listed twice receives the sum of its weights.
    std::fill(s->b, s->b + len, 0.0f);
    for (int k = 0; k < count; k++)
        s->b[nodes[start + k] - 1] += weights[k];
}

// The source's nodes follow count1 others in the list: with start = 10, count1 = 4 and count2 = 8
// it uses nodes[14] to nodes[21] with weights[0] to weights[7]. It also sets *pos, which
// Gather_Second_Node_Potentials later advances.
void Set_Second_Node_Source_Rhs(Sparse_Solver_Data* s, int64_t len, int count1, int count2,
                                int start, int extra, int* pos, const int* nodes,
                                const float* weights)
{
    *pos = start + extra;
    std::fill(s->b, s->b + len, 0.0f);
    for (int k = 0; k < count2; k++)
        s->b[nodes[start + count1 + k] - 1] += weights[k];
}

// Adds to out and all instead of overwriting them, so contributions of several solves accumulate
// and the caller must clear both before the first.
void Gather_Node_Potentials(const Sparse_Solver_Data* s, int add_all, int64_t n_all, int count,
                            const int* nodes, float* out, float* all)
{
    for (int k = 0; k < count; k++)
        out[k] += s->x[nodes[k] - 1];
    if (add_all)
        for (int64_t i = 0; i < n_all; i++)
            all[i] += s->x[i];
}

// Adds count1 nodal potentials from out[count1] on and one interpolated potential at out[2 x
// count1], then moves *pos on by these count1 + 1 values. With count1 = 4 it fills out[4] to
// out[8] and advances by 5. The node list is used from its beginning, without the start offset of
// the setter.
void Gather_Second_Node_Potentials(const Sparse_Solver_Data* s, const Second_Node_Gather* gather, float* out,
                                   float* all)
{
    const int count1 = gather->count1, count2 = gather->count2;
    const int* nodes = gather->nodes;
    const float* weights = gather->weights;
    const int64_t n_all = gather->n_all;
    const int add_all = gather->add_all;
    for (int k = 0; k < count1; k++)
        out[count1 + k] += s->x[nodes[k] - 1];
    // The potential at a point between nodes is the weighted sum over its count2 nodes, gathered
    // in a single output.
    for (int k = 0; k < count2; k++)
        out[2 * count1] += weights[k] * s->x[nodes[count1 + k] - 1];
    if (add_all)
        for (int64_t i = 0; i < n_all; i++)
            all[i] += s->x[i];
    *gather->pos += count1 + 1;
}

void Set_Node_Source_Rhs_cmplx(Sparse_Solver_Data* s, int64_t len, int count, int start,
                               const int* nodes, const float* weights)
{
    // Values are interleaved pairs, so len nodes take 2 x len floats. Sources are real: the
    // weights go to the even positions and the imaginary parts stay zero.
    std::fill(s->b_cmplx, s->b_cmplx + 2 * len, 0.0f);
    for (int k = 0; k < count; k++)
        s->b_cmplx[2 * (nodes[start + k] - 1)] += weights[k];
}

// Picks its nodes and sets *pos as the real version does, with the weights added to the real parts
// alone.
void Set_Second_Node_Source_Rhs_cmplx(Sparse_Solver_Data* s, int64_t len, int count1,
                                      int count2, int start, int extra, int* pos,
                                      const int* nodes, const float* weights)
{
    *pos = start + extra;
    std::fill(s->b_cmplx, s->b_cmplx + 2 * len, 0.0f);
    for (int k = 0; k < count2; k++)
        s->b_cmplx[2 * (nodes[start + count1 + k] - 1)] += weights[k];
}

// Splits the interleaved solution into separate real and imaginary sums: node 3 is read from x[4]
// and x[5]. With add_all set, all_re and all_im must both hold n_all values.
void Gather_Node_Potentials_cmplx(const Sparse_Solver_Data* s, int add_all, int64_t n_all,
                                  int count, const int* nodes, float* out_re, float* out_im,
                                  float* all_re, float* all_im)
{
    const float* x = s->x_cmplx;
    for (int k = 0; k < count; k++) {
        out_re[k] += x[2 * (nodes[k] - 1)];
        out_im[k] += x[2 * (nodes[k] - 1) + 1];
    }
    if (add_all)
        for (int64_t i = 0; i < n_all; i++) {
            all_re[i] += x[2 * i];
            all_im[i] += x[2 * i + 1];
        }
}

// Uses the output layout and the *pos step of the real version, once for each part.
void Gather_Second_Node_Potentials_cmplx(const Sparse_Solver_Data* s, const Second_Node_Gather* gather,
                                         float* out_re, float* out_im, float* all_re, float* all_im)
{
    const int count1 = gather->count1, count2 = gather->count2;
    const int* nodes = gather->nodes;
    const float* weights = gather->weights;
    const int64_t n_all = gather->n_all;
    const int add_all = gather->add_all;
    const float* x = s->x_cmplx;
    for (int k = 0; k < count1; k++) {
        out_re[count1 + k] += x[2 * (nodes[k] - 1)];
        out_im[count1 + k] += x[2 * (nodes[k] - 1) + 1];
    }
    for (int k = 0; k < count2; k++) {
        // The index is widened to 64 bits before doubling, since 2 x q can exceed the int range on
        // the largest meshes.
        const int64_t q = nodes[count1 + k] - 1;
        out_re[2 * count1] += weights[k] * x[2 * q];
        out_im[2 * count1] += weights[k] * x[2 * q + 1];
    }
    if (add_all)
        for (int64_t i = 0; i < n_all; i++) {
            all_re[i] += x[2 * i];
            all_im[i] += x[2 * i + 1];
        }
    *gather->pos += count1 + 1;
}
