// Conjugate-gradient solution of the regularised Gauss-Newton step with a
// truncated Jacobian: the incomplete Gauss-Newton method for a Jacobian that
// is not held in memory whole ("Simple" data compression, and the run that
// falls back to a disk buffer when the Jacobian does not fit in memory).
//
// Solves (J' D J + A) x = b as Solve_A_CGJDF_flt_row_ll (lsq/cg_solver.h)
// does, with J read from its row file and truncated row by row
// (jacobian/jacobian_truncation.h): the limit is the smallest candidate whose
// kept elements fit an element budget taken from the memory figures of
// System_Info (6 bytes an element up to 65,534 columns, 8 beyond, less 2n; a
// Jacobian that would fit whole is still cut to nine tenths of its
// elements). The chosen limit goes to truncation_limit_used.
//
// The incomplete method on a time-lapse data set is solved here too: its
// Jacobian is block-diagonal, one dense block per series, and the blocks are
// held whole (series block layout) and multiplied by the BLAS.
#pragma once

#include <cstdint>


struct CG_Weights_And_Filter;
struct Iterative_Solve_Args;
struct System_Info_Record;
struct Run_Report;

// Element budgets of the packed Jacobian from the largest block the memory
// figures allow: elements of 6 bytes (16-bit columns) and of 8 bytes.
int64_t CG_Buffer_Size(const System_Info_Record* si);
// Elements of the Jacobian the last truncated solve held (packed elements, or
// every value of the series blocks), for the large-model benchmark.
extern int64_t Truncated_Elements_Held;
int64_t CG_Buffer_Size_Half(const System_Info_Record* si);

// The Jacobian of the truncated solver: either packed rows
// (jacobian/jacobian_truncation.h) or, for a time-lapse data set, the series
// block layout: block s holds the block_rows[s] rows of series s, P floats
// each (row-major), the blocks one after the other; its rows are rows
// block_first[s] .. of the data and act on parameters s P .. s P + P - 1
// (n = series P). The blocks are held whole, without truncation.
struct Truncated_Jacobian {
    int64_t m = 0, n = 0;
    const int64_t* starts = nullptr;   // m + 1, 1-based positions
    const uint16_t* columns16 = nullptr;  // n <= 65534
    const int32_t* columns32 = nullptr;   // otherwise
    const float* values = nullptr;
    // Series block layout (in use when blocks is not null).
    const float* blocks = nullptr;
    int series = 0;
    int64_t P = 0;
    const int64_t* block_rows = nullptr;   // series
    const int64_t* block_first = nullptr;  // series
};

// out := (A + J' D J) v (n floats); t (m floats) and partial (threads x n
// doubles, threads the OpenMP maximum) as work.
void Amultx_trunc(const Truncated_Jacobian* J, const CG_Weights_And_Filter* terms, const float* v, float* out,
                  float* t, double* partial);

// M := the inverse of the diagonal of J' D J + A (mode 1), or all ones.
void Set_Precond_Matrix_Trunc(const Truncated_Jacobian* J, int mode, const CG_Weights_And_Filter* terms, float* M);

// The iteration from x = 0 (at most max(1000, n/5) steps, never stopping
// on convergence before the ninth); x = 0 for a zero right-hand side. 0, or
// CG_NO_WORK_MEMORY (reported).
int Solve_LSQ_CG_Trunc(const Truncated_Jacobian* J, const CG_Weights_And_Filter* terms, float* x, const float* b,
                       const float* M, float convergence_limit, Run_Report* report);

// Entry, on the record of Least_squares (lsq/least_squares.h; method and
// window are not used). One data set: m = args->rows rows of n = args->n
// values in jacobian_file, truncated. A time-lapse data set (survey with two
// series or more): m = num_data_total rows and n = series x P parameters,
// the series blocks read whole from jacobian_file, the time-lapse file
// (buffer-file slot 24, compressed layout of
// jacobian/time_lapse_jacobian.h). x (n doubles) is written in full on
// every return (zeros on failure). 0, or non-zero after a report
// (CG_JACOBIAN_FAILED when no limit fits or a file cannot be read,
// CG_NO_WORK_MEMORY), the messages in args->report. unattended: the run's
// flag (temporary messages instead of boxes where the run stops).
int Solve_A_CGJDF_trunc(const Iterative_Solve_Args* args, const System_Info_Record* si, int unattended);

// The series blocks of a time-lapse Jacobian file (gradtime.bin, or
// gradtime_ip.bin in the IP refinement) into destination, series after
// series: counts[s] rows of P floats each (twice the rows with ip_rows: the
// resistivity rows, then the IP rows). With with_indexes (and without
// ip_rows) every block in the file is followed by counts[s] 64-bit row
// starts and counts[s] P 32-bit columns, which are skipped. The caller sizes
// destination for the sum of the blocks plus one. 0; 1 the file cannot be
// opened, 2 it is short (each filled into report with the file name).
int Read_Jacobian_Block(const char* path, int series, const int32_t* counts, int64_t P, int ip_rows, int with_indexes,
                        float* destination, Run_Report* report);
