// Right-hand side g = J'W r of the Gauss-Newton equations and the robust
// data weights.
//
// r is the caller's (weighted) data misfit, one value per Jacobian row; W the
// diagonal of robust data weights 1/sqrt(r^2 + eps^2) when the robust data
// constraint (dataconstr exactly 1) is on, else 1. g has one double per model
// parameter, one block of nparams per series for time-lapse data.
//
// Jacobian sources, first that applies:
//   one series:   in memory (column by column, rows values per parameter);
//                 wavelet-compressed rows (jacobian_compressed with
//                 wavelet_compression 1): the kept coefficients of
//                 gradcomp.bin / gradcomp_i.bin, accumulated in the wavelet
//                 domain and transformed back once (the transpose of the
//                 compressed solver's product; no sensitivity sums);
//                 data_compression on otherwise: the row file (one row of n
//                 floats per datum);
//                 otherwise the dense column file (n columns of rows floats).
//   time series:  in memory (S n columns of num_data_total values);
//                 otherwise by the layout of the time-lapse file
//                 (jacobian/time_lapse_jacobian.h): compressed, per series m
//                 rows of n floats (index records of m (4n + 8) bytes skipped
//                 when time_jacobian_indexes is set); block rows, one row of
//                 S n floats per datum; model order with time_block_storage,
//                 per series n columns of m floats; otherwise the column file
//                 of S n columns of num_data_total floats.
// Data of series s follow those of the earlier series: series s starts at the
// sum of the earlier series' own counts.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Results of calrhs (0 success).
enum {
    RHS_NO_MEMORY = 1,           // one-series work arrays
    RHS_NO_MEMORY_SERIES = 2,    // time-lapse row buffer
    RHS_FILE_ERROR = 3,          // a one-series Jacobian file (or compressed file) cannot be opened or is short
    RHS_SERIES_FILE_ERROR = 4,   // the time-lapse Jacobian file cannot be opened or is short
    RHS_NOT_SUPPORTED = 5,       // combined IP refinement rows of time-lapse data
};

// What calrhs asks: the Jacobian of the step (the sources above), the
// misfit, and where g and the robust weights go.
struct Rhs_Request {
    float* weights = nullptr;           // out: robust data weights, one per Jacobian row
    float eps = 0;                      // their cut-off
    int dataconstr = 0;                 // exactly 1: robust data weights
    const char* column_file = nullptr;  // the dense column file (n columns of rows floats)
    const char* row_file = nullptr;     // the row file (one row of n floats per datum)
    int64_t n = 0;                      // parameters (of one series)
    int64_t rows = 0;                   // Jacobian rows
    const float* jacobian = nullptr;    // in memory, column by column (null: from the files)
    const float* misfit = nullptr;      // r, one per row
    double* rhs = nullptr;              // out: g
    int ipflag = 0;                     // 1: the IP step (its time-lapse file and sensitivity sums)
};

// Every failure is filled into report and leaves g incomplete.
int calrhs(const Survey_Data* survey, Inversion_Model* model, const Rhs_Request* request, Run_Report* report);

// weight(i) = 1/sqrt(y(i)^2 + eps^2) when flag is exactly 1, else 1.
void Calculate_rd_dbl(int flag, int64_t count, float eps, const double* y, float* weights);
// The same from floats, with y^2 + eps^2 rounded to single precision first.
void Calculate_rd_flt(int flag, int64_t count, float eps, const float* y, float* weights);

// Rows of a Jacobian row buffer for n columns and rows rows.
int64_t Rhs_Row_Block(int64_t n, int64_t rows);
