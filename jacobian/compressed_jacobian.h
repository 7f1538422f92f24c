// The wavelet-compressed Jacobian of the incomplete Gauss-Newton method with
// "Aggressive" data compression.
//
// Every row of the Jacobian row file (R rows of N float32 values, data
// order) is put into wavelet order, padded to the wavelet length L and
// transformed by the D4 wavelet (jacobian/wavelet.h); the coefficients whose
// magnitude exceeds t x the row's largest coefficient are kept:
//   gradcomp.bin    float32, the kept coefficients, row after row, in
//                   increasing position order
//   gradcomp_i.bin  uint16 when L <= 65534, else int32: the position
//                   (0 .. L - 1) of each kept coefficient in its row
// The row starts are held in Inversion_Model::compressed_row_starts (R + 1
// int64: start[0] = 0, start[R] the kept total). Row r is rebuilt by placing
// its coefficients in an L-vector of zeros, the inverse transform and the
// return to model-cell order.
//
// t is the run's copy of the cut-off (compression_cutoff_run, set from the
// user's compression_cutoff when the run starts): the memory rules raise the
// run's copy only. Memory is judged against System_Info's memory figures,
// never by trial allocation (an overcommitting kernel grants those anyway).
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;
struct Run_Report;

constexpr int Slot_Gradcomp = 3;     // gradcomp.bin
constexpr int Slot_Gradcomp_I = 4;   // gradcomp_i.bin
constexpr int Slot_Gradtemp = 6;     // gradtemp.bin
constexpr int Slot_Gradtemp_I = 7;   // gradtemp_i.bin

// Widest wavelet length whose positions fit 16 bits.
constexpr int64_t Wavelet_Narrow_Positions = 65534;

// Bytes of one kept coefficient in memory: the value and its position.
inline int64_t Compressed_Element_Bytes(int64_t L)
{
    return L <= Wavelet_Narrow_Positions ? 6 : 8;
}

// Milliseconds a failure stays on the status line before its box (tests set 0).
extern int Compression_Error_Wait_Ms;

// Wall seconds spent compressing and re-thresholding since the program
// started (the large-model benchmark splits them from the Jacobian time).
extern double Compression_Seconds;

// Rows per block of the compression for wavelet length L.
int64_t Compression_Block_Rows(int64_t L);

// Compresses the R rows of the Jacobian file at path with the cut-off
// compression_cutoff_run into the files of slots 3 and 4 and the model's row
// starts (which must have room for R + 1). The work is done in blocks of
// rows; the transforms of a block run in parallel, the thresholding and the
// writes in row order, so the files do not depend on the thread count. 0, or
// 1 after a message in report (the compressed files are then removed).
int Compress_Jacobian_File_One(const System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model,
                               int64_t R, const char* path, Run_Report* report);

// Compress_Jacobian_File_One under the memory rule: while the kept
// coefficients (Compressed_Element_Bytes each) exceed the memory budget, the
// run's cut-off is raised by 0.003, then by 0.002, for at most three
// compressions. The result of the last compression.
int Compress_Jacobian_To_Memory_Limit(const System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model,
                                      int64_t R, const char* path, Run_Report* report);

// Re-thresholds both compressed files in place: t = 1.5 t, then every row
// keeps the coefficients of at least t x its largest kept one (through the
// temporary files, renamed over the originals); rewrites the row starts. The
// new kept total, or -1 after a message in report (files and starts then as before,
// t stays raised).
int64_t Recompress_Jacobian_Matrix(int64_t L, int64_t R, const char* values_path, const char* positions_path,
                                   const char* temp_values_path, const char* temp_positions_path, int64_t* starts,
                                   float* t, Run_Report* report);

// Whether the kept coefficients fit the memory budget; when they do not, the
// files are re-thresholded up to three times. 0 with *kept the total that
// fits; 1 after a message in report (nothing kept, or still too large).
int Compress_Jacobian_With_Refilter(const System_Info_Record* si, Inversion_Model* model, int64_t R, int64_t* kept,
                                    Run_Report* report);

// Reads all start[R] - start[0] positions (into positions16 when L <=
// 65534, else positions32) and values. 0; 1 the values file, 2 the
// positions file cannot be opened; 3 a file is short.
int Read_Compressed_Jacobian_Block(int64_t L, int64_t R, const int64_t* starts, uint16_t* positions16,
                                   int32_t* positions32, float* values, const char* values_path,
                                   const char* positions_path);

// The compressed form of the Jacobian in memory.
struct Compressed_Jacobian {
    int64_t m = 0;                       // rows
    int64_t N = 0;                       // model cells
    int64_t L = 0;                       // wavelet length
    const int64_t* starts = nullptr;     // m + 1
    const uint16_t* positions16 = nullptr;
    const int32_t* positions32 = nullptr;
    const float* values = nullptr;
    const int32_t* index = nullptr;      // wavelet order of the cells
};

// Row r rebuilt in model-cell order into out (room for L + 1; the first N
// values are the row); work: L + 1 floats.
void Rebuild_Compressed_Row(const Compressed_Jacobian* G, int64_t r, float* out, float* work);
