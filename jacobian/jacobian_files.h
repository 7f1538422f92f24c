// Jacobian buffer files: layout, row buffers, whole-matrix reads and writes,
// and the re-sort from data order to model order.
//
// Layout of every Jacobian matrix file (grrowt, grrowt_i, grrowtip,
// gradmatrix.bin, gradmatrix.bpp, gradarra*.bin, gradtime*.bin): raw
// little-endian float32, no header, no padding; a matrix of R rows and Q
// columns has element (r, q) at byte (r Q + q) x 4. Data order (the row files
// written by the Jacobian routines, slot 0 grrowt): one row of m values per
// datum, the derivatives of that datum with respect to the m model parameters.
// Model order (slot 11 gradmatrix.bin): one row of n values per model
// parameter, the transpose. Readers read exactly R x Q values from offset 0;
// the file length is not part of the format.
//
// Slots of Inversion_Model::buffer_file_names used here.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;
struct Run_Report;

constexpr int Slot_Grrowt = 0;       // grrowt
constexpr int Slot_Grrowt_I = 1;     // grrowt_i
constexpr int Slot_Grrowtip = 2;    // grrowtip
constexpr int Slot_Potentials_Nodes = 9;     // potentials_nodes.bin
constexpr int Slot_Gradmatrix = 11;    // gradmatrix.bin
constexpr int Slot_Gradmatrix_Bpp = 18; // gradmatrix.bpp

// Rows per row buffer for m model parameters and n data (8192 for m up to
// 25 000, down to 128 above 800 000; at most (n + 1) / 2; at least 1), and in
// *elements the buffer size m (R + 8) + 1.
int Jacobian_Row_Buffer_Size(int64_t m, int64_t n, int64_t* elements);

// Reads R x Q floats of path into buffer. 0 read; 1 no buffer; 2 the file
// cannot be opened for its size; 3 short read; 4 the file cannot be opened
// for reading. Each failure fills its message into report.
int Read_Matrix_File(const char* path, float* buffer, int64_t R, int64_t Q, Run_Report* report);

// Writes a x b values to path from its start (created when missing), in
// chunks of 2 Mi values. 0 written; 1 short write; 2 the file cannot be
// created. The failures fill their message into report.
int Save_Jacobian_Matrix_File(const char* path, const float* values, int64_t a, int64_t b, Run_Report* report);

// When *rows >= R or i is the last datum (n - 1): writes the *rows rows of m
// values of buffer to the open row file *fd and sets *rows to 0. A short write
// fills its message into report, closes the file (*fd = -1) and returns 1.
int Save_Jacobian_Row_Buffer(int* fd, int64_t m, int64_t n, int64_t i, int64_t R, int64_t* rows,
                             const float* buffer, Run_Report* report);
// Writes the *rows rows left in the buffer; as above.
int Save_Final_Jacobian_Rows(int* fd, int64_t m, int64_t* rows, const float* buffer,
                             Run_Report* report);

// The data-order file source (n rows of m values) becomes the model-order
// file target (m rows of n values, element (j, i) = source (i, j)); the source
// is removed. With in_data_order non-zero nothing is done (0). 0, or 1 after
// a message in report (the source is then kept).
int Resort_Jacobian(int in_data_order, int64_t m, int64_t n, const char* source,
                    const char* target, Run_Report* report);

// Whether the run's Jacobian of jacobian_bytes (all of its copies) fits the
// memory budget of System_Info (Block_Budget_Bytes; the figures decide, not a
// trial allocation, which an overcommitting kernel always grants). A run
// of one data set whose solver holds the whole Jacobian (every solver but
// the truncated one) where it does not fit, and a standard-method run whose
// matrices would have to go to disk (botharray 3), switch to the disk buffer: botharray 3, the incomplete Gauss-Newton method
// (icg 2) and data compression by truncated rows, after "Memory check 1" (a
// box, or the temporary message in unattended runs, filled into report). A run with the complex
// IP model keeps its settings. Returns 1 when the run was switched, else 0.
int Check_Jacobian_Memory(System_Info_Record* si, Inversion_Model* model, int64_t jacobian_bytes, int unattended,
                          Run_Report* report);

// Whether the run's solver holds a truncated or wavelet-compressed Jacobian
// (the incomplete Gauss-Newton method with data compression) rather than the
// whole matrix. Such a run is one that saves memory: the Jacobian stage then
// keeps its node potentials on disk and a row buffer of Lean_Row_Buffer_Rows.
bool Jacobian_Held_Reduced(const Inversion_Model* model);

// Rows of the Jacobian row buffer of a run that holds a reduced Jacobian:
// the rows of Jacobian_Row_Buffer_Size (R), at most what 32 MiB holds of m
// values a row and at least 64 (never more than R); *elements (when not null)
// becomes the buffer's size as Jacobian_Row_Buffer_Size gives it.
int64_t Lean_Row_Buffer_Rows(int64_t R, int64_t m, int64_t* elements);

// Bytes of one thread's buffers when the Jacobian's rows are computed on
// several threads (each takes a run of data that share their source): its
// source and receiver fields (four receivers a node when data share their
// sources with both neighbours, hits >= 1), its product cache of Q doubles
// (Q 0: none), in file mode (memory 0) its potential vectors, and for paired
// node files (paired 1) the same fields and vectors of the u - w potentials,
// which are always read from their file.
int64_t Jacobian_Row_Thread_Bytes(int64_t n, int64_t Q, int hits, int memory, int paired);

// The sizes a forecast of a run's memory is made from.
struct Run_Memory_Sizes {
    double resident = 0;          // bytes the program holds when the run starts
    double solver_bytes = 0;      // the forward-model memory check's forecast of the factorisation
    int shared_factor = 1;        // 1: the threads' solves share one factor (no copies kept between models)
    int complex_system = 0;       // 1: complex IP run, a complex system of double-complex workspaces
    int64_t nodes = 0;            // mesh nodes
    int64_t sources = 0;          // electrodes solved as sources
    int64_t rhs_block = 16;       // right-hand sides of a solver instance's block
    int threads = 1;              // the program's threads
    int64_t data = 0;             // Jacobian rows (data, twice with complex IP data)
    int64_t params = 0;           // Jacobian columns
    int row_factor = 1;           // copies of the Jacobian (jacobian_row_factor)
    int icg = 2;                  // optimisation method
    int reduced = 0;              // 1: the solver holds a truncated or compressed Jacobian
    int potentials_in_ram = 1;    // the setting that lets the Jacobian hold the node potentials
    double potentials_limit = 0;  // bytes under which the node potentials are held whole
    // The electrode sources of the run's forward models
    // (Forward_Model_Data::source_mode as the forward model takes it: 0 the
    // unit source, 1 the singularity-free sources, 2 the layered references).
    int source_mode = 0;
    int fem = 0;                  // 1: finite-element mesh (27 matrix entries a node, else 7)
    int64_t mesh_cells = 0;       // mesh cells (0: taken as the nodes)
    int levels = 1;               // node levels of the mesh (z)
};

// The forecast of a run's peak memory, in bytes: what the program holds when
// the run starts plus the largest of the three stages of an iteration.
struct Run_Memory_Forecast {
    double forward = 0;    // factorisation and electrode solves
    double jacobian = 0;   // sensitivities: node potentials, row buffer, the threads' fields
    double solution = 0;   // the least-squares step: the Jacobian its solver holds, normal equations
    double peak = 0;       // resident + the largest stage
};

// The forecast from the sizes (no system call).
void Forecast_Run_Memory(const Run_Memory_Sizes* sizes, Run_Memory_Forecast* forecast);

// The sizes of a run from its records (the forward-model memory check has
// stored its forecast in forward_memory_mib; row_factor is the run's copies of
// the Jacobian, its jacobian_row_factor) and the forecast, which also goes to
// run_memory_forecast_mib of the model and to the trace.
void Forecast_Run_Memory_Of(const System_Info_Record* si, Inversion_Model* model, const Survey_Data* survey,
                            int row_factor, Run_Memory_Forecast* forecast);

// The run's compressed-Jacobian flags from its method: jacobian_compressed
// for the incomplete Gauss-Newton method with data compression (time-lapse
// data sets: the series blocks of the truncated solver), wavelet_compression
// when its compression type is 1 ("Aggressive") on one data set of model
// cells only, truncation otherwise.
void Set_Jacobian_Compression_Flags(Inversion_Model* model, int ntime);
