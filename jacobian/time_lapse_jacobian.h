// The Jacobian of a time-lapse data set: the Jacobian of each series, merged
// series after series into the time-lapse file gradtime.bin, the block of one
// series copied back out of it, and the electrode-shift columns appended to
// the model-cell Jacobian.
//
// S series, series s with n_s data whose first datum is g_s (series_first:
// the data of series s follow those of the earlier series), m parameters of
// one series, N = sum of n_s. The layout of gradtime.bin (raw float32, and
// int64 / int32 index arrays where said) depends on the method only, through
// Time_Lapse_Jacobian_Layout, which the writer and every reader (right-hand
// side, least squares, Hessian blocks, block copy) use:
//   TIME_LAPSE_MODEL_ORDER   (standard method, icg < 2): per series m rows of
//       n_s values (the series' model-order file as it is);
//   TIME_LAPSE_BLOCK_ROWS    (incomplete method): per datum one row of m S
//       values, the datum's m values in columns s m .. s m + m - 1 of its
//       series and zeros elsewhere (block-diagonal rows);
//   TIME_LAPSE_COMPRESSED    (incomplete method with jacobian_compressed): per
//       series n_s rows of m values; then, when time_jacobian_indexes is 1,
//       n_s int64 row starts (row j: m (g_s + j) + 1) and n_s copies of the
//       m int32 column numbers s m + 1 .. s m + m (1-based).
// After the last series the run's Jacobian file is made from gradtime.bin:
// block rows are copied over the row file grrowt; the standard method copies
// the file (Hessian time blocks, time_block_storage) or writes the
// block-diagonal model-order matrix of m S rows of N values (row s m + j
// holds series s's parameter j in columns g_s .. g_s + n_s - 1, zeros
// elsewhere) over gradmatrix.bin.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Survey_Data;
struct Run_Report;

enum {
    TIME_LAPSE_MODEL_ORDER = 0,
    TIME_LAPSE_BLOCK_ROWS = 1,
    TIME_LAPSE_COMPRESSED = 2,
};

int Time_Lapse_Jacobian_Layout(const Inversion_Model* model);

// Bytes of the block of series s in gradtime.bin, and where it begins.
int64_t Time_Lapse_Block_Bytes(const Survey_Data* survey, const Inversion_Model* model, int s,
                               int64_t m);
int64_t Time_Lapse_Block_Offset(const Survey_Data* survey, const Inversion_Model* model, int s,
                                int64_t m);

// Appends the Jacobian of series s (series_path: n_s rows of m values in data
// order for the incomplete method, m rows of n_s in model order otherwise) to
// merged_path (series 0 creates it anew); after the last series makes the
// run's Jacobian file final_path from it as described above. Every read and
// write is checked. 0; 1 a file cannot be opened, read or written, or no
// memory (each reported with the file name).
int Merge_Jacobian_Files(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m,
                         const char* series_path, const char* merged_path, const char* final_path, Run_Report* report);

// The same with shared > 0 trailing rows in each series' model-order file
// (the shifts that the series share, standard method only): the merged
// blocks hold m + shared rows of n_s values, and the run's Jacobian file is
// the block-diagonal matrix of the m-row blocks followed by shared rows of N
// values (row k: every series' row m + k in the columns of its data).
int Merge_Jacobian_Files_Shared(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m,
                                int64_t shared, const char* series_path, const char* merged_path,
                                const char* final_path, Run_Report* report);

// Copies the block of series b out of the merged file source into target:
// n_b rows of m values (data order) with the incomplete method, m rows of n_b
// values (model order) with the standard method. 0; 1 a file cannot be
// opened, read or written (its message in report).
int Copy_Jacobian_File_Block(const Survey_Data* survey, const Inversion_Model* model, int b,
                             int64_t m, const char* target, const char* source, Run_Report* report);

// The whole time-lapse Jacobian as block rows, from the merged file
// merged_path in whichever layout the incomplete method wrote it: N rows of
// m S values in data order (the datum's m values in the columns of its
// series, zeros elsewhere) into rows (N m S floats). 0; 1 the layout holds
// no rows (standard method), or the file cannot be opened or is short
// (its message, with the file name, in report).
int Read_Time_Lapse_Block_Rows(const Survey_Data* survey, const Inversion_Model* model, int64_t m,
                               const char* merged_path, float* rows, Run_Report* report);

// With movable electrodes, appends the E = 3 movable_electrodes derivatives
// of every datum (electrode_path: n rows of E values, data order) to the
// model-cell Jacobian of n data and m cells: the incomplete method's row file
// row_path becomes n rows of m + E values; the standard method's model-order
// column_path gets E more rows of n values (the transpose of the electrode
// file). 0 done or nothing to do; 1 failure (its message in report).
int Combine_Jacobian_Blocks_Electrodes(const Inversion_Model* model, int64_t n, int64_t m,
                                       const char* electrode_path, const char* row_path,
                                       const char* column_path, Run_Report* report);
