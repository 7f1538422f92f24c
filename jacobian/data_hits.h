// Runs of data that share their source electrodes, and the side-block
// restriction of the model blocks, as the sensitivity kernels use them.
//
// Hit codes (one per datum):
//   0  single datum: source and receiver fields built for it alone, no cache;
//   1  first datum of a run (also run members among the last three data):
//      the source field is built and the kernel fills the product cache;
//   2  later member of a run: the previous source field and the cached
//      products are reused;
//   4  later member of a run that starts a group of four: data i .. i + 3
//      are computed in one pass with the run's source field and cache.
//
// Model blocks: 1-based mesh node bounds xn1, xn2, yn1, yn2, zn1, zn2; a
// block covers the mesh cells xn1 .. xn2 - 1 (cell i lies between nodes i and
// i + 1), likewise in y and z, z counted over every node level of the mesh.
// The blocks at the sides and bottom reach the mesh boundary; the side-block
// mode limits how far their sensitivity integral reaches (and always keeps it
// off the two outermost cell columns and layers, which carry the boundary
// condition).
#pragma once

#include <cstdint>

// Side-block modes: the "Reduce effect of side blocks?" setting.
enum {
    SIDE_BLOCKS_NONE = 0,
    SIDE_BLOCKS_SLIGHT = 1,
    SIDE_BLOCKS_MODERATE = 2,
    SIDE_BLOCKS_SEVERE = 3,
    SIDE_BLOCKS_JACOBIAN_NONE = 4,  // set for one Jacobian; acts as None
    SIDE_BLOCKS_TRUNCATE = 5,
};

// Writes the n hit codes; E electrodes per datum (2, 3 or 4), A and B the
// first and second source electrode (B compared only when E is 4). Returns
// the number of data i <= n - 2 that share their sources with both
// neighbours.
int Classify_Data_Hits(int n, const int32_t* E, const int32_t* A, const int32_t* B,
                       int32_t* codes);

// The mesh whose model blocks a side-block mode restricts.
struct Side_Block_Mesh {
    int mode = SIDE_BLOCKS_NONE;  // side-block mode
    int nx = 0, ny = 0, nz = 0;   // mesh nodes (nz over every node level)
    int d = 2;                    // mesh intervals per unit spacing
};

// The node bounds of one model block.
struct Block_Bounds {
    int xn1 = 0, xn2 = 0;
    int yn1 = 0, yn2 = 0;
    int zn1 = 0, zn2 = 0;
};

// Restricts one block's bounds in place for the mesh.
void Restrict_Side_Block_Range(const Side_Block_Mesh* mesh, Block_Bounds* bounds);

// The model blocks whose restricted bounds and cache offsets
// Build_Block_Table writes.
struct Block_Table_Request {
    Side_Block_Mesh mesh;
    int m = 0;                       // model blocks
    const int32_t* xn1 = nullptr;    // unrestricted bounds, one per block
    const int32_t* xn2 = nullptr;
    const int32_t* yn1 = nullptr;
    const int32_t* yn2 = nullptr;
    const int32_t* zn1 = nullptr;
    const int32_t* zn2 = nullptr;
    int cache = 0;                   // non-zero: the product cache is used
    int32_t* table = nullptr;        // out (when not null): six bounds per block
    int64_t* ijk_vals = nullptr;     // out (with the cache): each block's first cache entry
};

// For every block b of the m blocks: the restricted bounds into table[6 b ..
// 6 b + 5] (xn1, xn2, yn1, yn2, zn1, zn2) when table is not null, and, when
// cache is non-zero, ijk_vals[b] = the block's first entry in the product
// cache (8 doubles per mesh cell of its restricted box). Returns the cache
// entry count (0 when the cache is off). The bound arrays are not changed.
int64_t Build_Block_Table(const Block_Table_Request* request);
