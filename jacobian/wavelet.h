// The Daubechies-4 wavelet transform of Jacobian rows and model vectors, and
// the wavelet order of the model cells.
//
// A row of N model cells is put on a serpentine path through the model block
// (consecutive cells are neighbours in space: x rows alternate direction, the
// rows of a layer alternate direction from layer to layer), padded to the
// wavelet length L (the smallest power of two >= N, at least 2) and
// transformed by the periodic D4 wavelet pyramid, which is orthogonal: it
// keeps the Euclidean norm, and its detail coefficients vanish on linear
// runs (two vanishing moments), so a smooth row is held by few coefficients.
//
// Model cells are numbered from 0 with x fastest, then y, then layer; the
// ordering assumes N = nx ny nl. Index entry p is the cell at position p of
// the path; entries N .. L - 1 are p itself.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Run_Report;

// Smallest power of two >= n, at least 2.
int32_t Next_Power_Of_Two(uint32_t n);

// nx = x_lines - 1, ny = y_lines - 1, nl = the model's layers, L from the
// model's cells. Returns L.
int32_t Set_Wavelet_Length(Inversion_Model* model, int x_lines, int y_lines);

// The ordering index (L + 2) and the compressed row starts (4 rows + 4) of a
// run, L from the model's cells; the series count is not used. 0, or 1 after
// a message in report (memory). Free_Wavelet_Buffers releases both (safe to repeat).
int Allocate_Wavelet_Buffers(Inversion_Model* model, int64_t rows, int series, Run_Report* report);
void Free_Wavelet_Buffers(Inversion_Model* model);

// The serpentine order into index (L + 2 entries), from nx, ny, nl, N, L.
void Set_Wavelet_Order_Index(int nx, int ny, int nl, int N, int L, int32_t* index);
// The same into the model's index.
void Set_Wavelet_Ordering(Inversion_Model* model);

// Forward (direction 1) or inverse (other) transform in place of v (n a power
// of two; shorter than 4: unchanged). Every product and sum in double, each
// stored value rounded to single. work: n floats of the caller's, or null to
// use a work array of its own. 0, or 1 when no work array could be had (v
// unchanged).
int Wavelet_Transform(float* v, int64_t n, int direction, float* work = nullptr);

// v (room for L) in model-cell order -> wavelet order, padded by halving the
// last value (vectors of the solvers). work: L + 1 floats.
void Model_To_Wavelet_Order(const int32_t* index, int N, int L, float* v, float* work);
// v (L values) in wavelet order -> model-cell order (padding places keep
// their values). work: L + 1 floats.
void Wavelet_To_Model_Order(const int32_t* index, int L, float* v, float* work);
// Row r (room for L, first N in model-cell order) -> wavelet order, padded
// by a straight ramp from the last value down to 0 at L - 1 (Jacobian rows).
// work: L floats.
void Pad_Row_For_Wavelet(const int32_t* index, int N, int L, float* r, float* work);
