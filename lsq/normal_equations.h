// Normal equations J'WJ of the direct (Standard Gauss-Newton) method and the
// Hessian buffer files.
//
// J is the Jacobian in single precision, rows x n, column by column (element
// (i, j) at j rows + i); W the diagonal robust data weights (1 without the
// robust data constraint). J'WJ is formed in double precision by DSYRK on
// blocks of rows and kept in the LAPACK lower-triangle layouts:
//   packed: lower triangle column by column, n(n+1)/2 doubles; column c
//           starts at D(c) = c n - c(c-1)/2, element (r, c), r >= c, at
//           D(c) + r - c;
//   band:   n columns of w doubles (time-lapse block Hessian), element
//           (r, c) at c w + (r - c); zero outside a series block.
// Files: the normal-equation file hessarra.bin (slot 16) and the Hessian
// files of the model resolution hess_file.bin, hess_file_damp.bin,
// hess_file_ip.bin, hess_file_damp_ip.bin (slots 29 to 32): raw doubles, no
// header, packed or band (or only the n diagonal values when
// approximate_resolution is on).
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Slots of buffer_file_names.
constexpr int Normal_Equation_File_Slot = 16;
constexpr int Time_Jacobian_File_Slot = 24;
constexpr int Time_Jacobian_IP_File_Slot = 25;
constexpr int Hessian_File_Slot = 29;
constexpr int Hessian_Damped_File_Slot = 30;
constexpr int Hessian_IP_File_Slot = 31;
constexpr int Hessian_Damped_IP_File_Slot = 32;

// Position of (r, c), r >= c, in the packed lower triangle of order n.
inline int64_t Packed_Index(int64_t n, int64_t r, int64_t c)
{
    return c * n - c * (c - 1) / 2 + (r - c);
}

// Forms J'WJ (W from the robust weights when robust is non-zero; the
// Jacobian is not changed) and writes it packed to the file. 0; 1 the
// calculation or the file failed; 2 no memory for the n x n matrix. Each
// failure is filled into report.
int normhbuf(const float* weights, int robust, int64_t n, const float* jacobian, int64_t rows,
             const char* path, Run_Report* report);

// J'WJ of the weighted Jacobian into matrix (n x n doubles, zero on entry):
// on return its first n(n+1)/2 values hold the packed lower triangle, also
// written to the file. sqrt_weights may be null (W = 1). 0; 1 the file
// cannot be created or written; 3 no memory for the row block (filled into report).
int Normal_Equations_MKL(const char* path, int64_t n, int64_t rows, const float* jacobian,
                         const double* sqrt_weights, double* matrix, Run_Report* report);

// The block-diagonal J'WJ of a time-lapse data set from the time-lapse
// Jacobian file (for each series, for each parameter, that series' data),
// written packed or (time_block_hessian) band. The weights of series s start
// at its first datum (the sum of the earlier series' counts). 0; 1 a file
// cannot be opened or read or written; 3 no memory (each filled into report).
int Calculate_Hessian_Time_Blocks(const Survey_Data* survey, Inversion_Model* model,
                                  const float* weights, int robust, const char* jacobian_path,
                                  const char* path, Run_Report* report);

// Width of the band storage: nparams + 1 with more than one series and
// time_block_hessian set, else 0 (kept in time_block_band_width).
int Set_Time_Block_Width(Inversion_Model* model, int series);

// Loads the normal-equation file: n w values when band is non-zero and
// width > 0, else n(n+1)/2. 0; 1 short read; 2 cannot open (both filled into report).
// The Cholesky factor L (lower triangle, in place) of the n x n column-major
// matrix a, shared out over the threads so that the factor is the same on
// any thread count. 0, or the order of the first leading minor that is not
// positive definite (as DPOTRF).
int Dense_Cholesky_Factor(int64_t n, double* a);

int Read_Hessian_File(const char* path, double* matrix, int64_t n, int band, int64_t width, Run_Report* report);

// Saves the matrix as Least_squares holds it for the model resolution:
// nothing unless model_resolution is 1. 0; 1 short write; 2 cannot create.
int hess_save(const Inversion_Model* model, int damped, int ipflag, const double* matrix, int64_t n,
              Run_Report* report);
