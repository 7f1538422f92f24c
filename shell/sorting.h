// Sorts with an index array, permutations by that index, and the 1-based
// grid-index arithmetic shared by the data checks, grid tools, plotting,
// export, Jacobian and solver code.
//
// Indexes that cross these interfaces are 1-based, as the file formats and
// the grid loops of the program count from 1.
#pragma once

#include <cstdint>

// Shell sorts of keys[0 .. n-1] in place (gaps n/2, n/4, ..., 1). direction
// 0 sorts descending, any other value ascending. Afterwards index[k] holds
// the former 1-based position of the key now at position k, so the same
// order can be applied to other arrays with Permute_*_By_Index. Equal keys
// keep no particular order. n below 1 changes nothing.
//
// A NaN key compares false both ways and so stays where the passes leave it;
// callers sort values they have checked.
void Sort_Ints_With_Index(int direction, int32_t* keys, int32_t* index, int64_t n);
void Sort_Floats_With_Index(int direction, float* keys, int32_t* index, int64_t n);
void Sort_Doubles_With_Index(int direction, double* keys, int32_t* index, int64_t n);

// values[i] := old values[index[i] - 1] for i in 0 .. n-1; work (at least n
// entries) receives the old values. n below 1 does nothing.
void Permute_Floats_By_Index(float* values, float* work, const int32_t* index, int64_t n);
void Permute_Doubles_By_Index(double* values, double* work, const int32_t* index, int64_t n);

// 0-based linear positions of 1-based grid coordinates, x fastest.
// (i - 1) + nx (j - 1)
int64_t Index_2D(int64_t i, int64_t j, int64_t nx);
// (i - 1) + nx (j - 1) + nx ny (k - 1), in 64 bits: a model of 1000 x 1000 x
// 3000 nodes is beyond 32 bits.
int64_t Index_3D(int64_t i, int64_t j, int64_t k, int64_t nx, int64_t ny);

// Exchanges the two when second < first, so that first <= second afterwards.
void Order_Int_Pair(int32_t* first, int32_t* second);
void Swap_Ints(int32_t* first, int32_t* second);
void Swap_Floats(float* first, float* second);
