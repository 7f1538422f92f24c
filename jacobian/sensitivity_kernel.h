// The sensitivity kernels of the resistivity Jacobian by the adjoint
// (reciprocity) method.
//
// For a datum with source field u (the node potentials of a unit current at
// the current electrodes, C1 or C1 - C2) and receiver field w (those of the
// potential electrodes, P1 or P1 - P2), the derivative of the measured
// potential V = w . q with respect to the conductivity of a mesh cell is
// -w' k u, k the cell's part of the mesh matrix per unit conductivity. The
// kernels return, per model block, the derivative of the fitted quantity with
// respect to the logarithm of the block's resistivity:
//     J = f / rho x sum over the block's mesh cells of w' k u,
// f the datum's normalising factor (Jacobian_Normalising_Factor); for
// logarithmic apparent-resistivity data f = 1 / V, so J = d ln rho_a / d ln rho.
//
// Finite differences: k of a mesh cell couples each corner to its neighbour
// along x, y and z with 0.25 dy dz / dx, 0.25 dx dz / dy, 0.25 dx dy / dz (the
// quarter of the cell's share of the seven-point stencil); node (x, y, z) of
// the potential vectors is (x - 1) + nx ((y - 1) + ny (z - 1)).
// Finite elements: k is the cell's saved element matrix (32 coefficients,
// Element_Coefficient_Index); node (x, y, z) is z + sx (x - 1) + sy (y - 1)
// (1-based; the potential of node number k is element k - 1).
//
// Products of the source field with k (8 doubles per mesh cell) are kept in
// the cache cp18 under hit code 1 and reused under codes 2 and 4
// (jacobian/data_hits.h). Potentials and widths are single precision, every
// product and sum double, the output single.
//
// Each call runs one OpenMP loop over the model blocks of [first, end); a
// block is summed by one thread in a fixed order and writes only its own row
// entries and cache run, so the result does not depend on the thread count.
#pragma once

#include <cstdint>

struct Block_Bounds;

// Everything a kernel call reads (and the two arrays it writes).
struct Sensitivity_Kernel_Inputs {
    int unit_factor = 0;      // 1: every normalising factor is 1
    int m = 0;                // model blocks (the row length)
    int nx = 0, ny = 0, nz = 0;  // mesh nodes (nz over every node level)
    int d = 2;                // mesh intervals per unit spacing
    int side_mode = 0;        // side-block mode (finite elements restrict each block)

    // Finite differences: the restricted bounds, six per block (Build_Block_Table).
    const int32_t* table = nullptr;
    // Finite elements: the unrestricted bounds.
    const int32_t *xn1 = nullptr, *xn2 = nullptr, *yn1 = nullptr, *yn2 = nullptr,
                  *zn1 = nullptr, *zn2 = nullptr;
    const int64_t* ijk_vals = nullptr;  // cache offsets (with the cache)

    // Normalising factors.
    int ohminv = 0;           // 0 log apparent resistivity, 1 resistance, 2 apparent resistivity
    int error_type = 0;       // >= 1: divided by the data error
    float scale = 1.0f;       // resistance scale
    const float* geofac = nullptr;   // potential / apparent resistivity of each datum
    const float* calc = nullptr;
    const float* errors = nullptr;
    const float* weights = nullptr;  // misfit multiplier of resistance data

    const float* resistivity = nullptr;  // per block, ohm m
    const float *wx = nullptr, *wy = nullptr, *wz = nullptr;  // cell widths (finite differences)
    // 1 where a mesh cell takes its block's conductivity, 0 where it is fixed;
    // Index_3D(x, y, z, nx - 1, ny - 1) with z over every level. Null: all 1.
    const int32_t* mask = nullptr;

    int64_t sx = 0, sy = 0;              // finite-element node steps along x and y
    const float* coefficients = nullptr; // finite-element coefficients, 32 per mesh cell

    const float* u = nullptr;  // source field, one value per node
    const float* w = nullptr;  // receiver field, one per node (four per node under code 4)
    // Paired fields (both set, or both null): the sum of a block is then
    // (w' k u - w_minus' k u_minus) / 4, and the cache holds the products of
    // both source fields, 16 doubles per mesh cell (ijk_vals counts them;
    // finite differences keep the two side by side corner by corner,
    // finite elements the products of u first).
    const float* u_minus = nullptr;
    const float* w_minus = nullptr;
    double* cp18 = nullptr;    // product cache
    float* gtemp = nullptr;    // row buffer
};

// The factor that turns the sensitivity of the potential into that of the
// fitted quantity: 1 / (K calc) for logarithmic data (rounded to single),
// w s for resistances, w / K otherwise; divided by the data error when
// error_type >= 1. A zero divisor gives 0 (the datum then adds nothing)
// rather than an infinity that would spoil the whole least-squares system.
float Jacobian_Normalising_Factor(int ohminv, int error_type, int i, const float* geofac,
                                  const float* calc, const float* errors, float scale,
                                  const float* weights);

// The normalising factors of datum (f[0]) and, under hit code 4, of datum + 1
// .. + 3 (f[1] .. f[3]); every factor 1 with unit_factor, and the factors a
// call does not use 1.
void Jacobian_Data_Factors(const Sensitivity_Kernel_Inputs* in, int datum, int hit, double f[4]);

// The cache step of one mesh cell in the kernels' loop over a block's cells:
// under hit code 1 the products q of the cell are kept at cache + *j, under
// codes 2 and 4 they are taken from there (q need not be computed); *j
// moves on by 8 either way. Nothing under code 0 (no cache).
inline void Cache_Cell_Products(int hit, double* cache, int64_t* j, double q[8])
{
    if (hit == 1) {
        for (int a = 0; a < 8; ++a)
            cache[*j + a] = q[a];
        *j += 8;
    } else if (hit > 1) {
        for (int a = 0; a < 8; ++a)
            q[a] = cache[*j + a];
        *j += 8;
    }
}

// Adds w' q of one mesh cell (corner nodes c) to the block's sums: one sum,
// or under code 4 one per receiver field (w holds four values per node).
inline void Add_Cell_Sensitivity(int hit, const float* w, const int64_t c[8], const double q[8], double sum[4])
{
    if (hit == 4) {
        // The four sums side by side, each over the corners in order.
        double term[4] = {0, 0, 0, 0};
        for (int a = 0; a < 8; ++a) {
            const float* at = w + 4 * c[a];
            for (int k = 0; k < 4; ++k)
                term[k] += static_cast<double>(at[k]) * q[a];
        }
        for (int k = 0; k < 4; ++k)
            sum[k] += term[k];
    } else {
        double term = 0;
        for (int a = 0; a < 8; ++a)
            term += static_cast<double>(w[c[a]]) * q[a];
        sum[0] += term;
    }
}

// Finite differences: the corner nodes (value indexes) of mesh cell (x, y,
// z), 1-based, of a mesh of nx x ny node lines, in the kernels' corner order.
inline void FDF_Cell_Corners(int64_t nx, int64_t ny, int x, int y, int z, int64_t c[8])
{
    const int64_t P = nx * ny;
    const int64_t n = (x - 1) + nx * ((y - 1) + ny * static_cast<int64_t>(z - 1));
    c[0] = n;
    c[1] = n + 1;
    c[2] = n + nx;
    c[3] = n + nx + 1;
    c[4] = n + P;
    c[5] = n + P + 1;
    c[6] = n + P + nx;
    c[7] = n + P + nx + 1;
}

// Finite differences: the products q of a cell of widths dx, dy, dz with the
// field values s at its corners, without the quarter of the cell's share.
// K, L, M: the widths' ratios dy dz / dx, dx dz / dy, dx dy / dz; N their sum.
inline void FDF_Products_Of_Ratios(double K, double L, double M, double N, const double s[8], double q[8])
{
    q[0] = N * s[0] - K * s[1] - L * s[2] - M * s[4];
    q[1] = N * s[1] - K * s[0] - L * s[3] - M * s[5];
    q[2] = N * s[2] - L * s[0] - K * s[3] - M * s[6];
    q[3] = N * s[3] - L * s[1] - K * s[2] - M * s[7];
    q[4] = N * s[4] - M * s[0] - K * s[5] - L * s[6];
    q[5] = N * s[5] - M * s[1] - K * s[4] - L * s[7];
    q[6] = N * s[6] - M * s[2] - L * s[4] - K * s[7];
    q[7] = N * s[7] - M * s[3] - L * s[5] - K * s[6];
}

inline void FDF_Cell_Products(double dx, double dy, double dz, const double s[8], double q[8])
{
    const double K = dy * dz / dx, L = dx * dz / dy, M = dx * dy / dz;
    FDF_Products_Of_Ratios(K, L, M, M + K + L, s, q);
}

// The same for two fields s and t of one cell at once (the widths' ratios
// formed once): p = the products of s, q those of t.
inline void FDF_Cell_Products_Of_Two(double dx, double dy, double dz, const double s[8], const double t[8],
                                     double p[8], double q[8])
{
    const double K = dy * dz / dx, L = dx * dz / dy, M = dx * dy / dz;
    const double N = M + K + L;
    FDF_Products_Of_Ratios(K, L, M, N, s, p);
    FDF_Products_Of_Ratios(K, L, M, N, t, q);
}

// Finite elements: the corner nodes (value indexes) of mesh cell (x, y, z),
// 1-based, in the local corner order of the element matrix.
void FEM_Cell_Corners(const Sensitivity_Kernel_Inputs* in, int x, int y, int z, int64_t c[8]);
// Finite elements: the bounds of block b restricted by the side-block mode.
void FEM_Restricted_Block(const Sensitivity_Kernel_Inputs* in, int b, Block_Bounds* box);
// Finite elements: q = k s for the cell's 32 coefficients k.
void FEM_Cell_Products(const float* k, const double s[8], double q[8]);

// Finite differences: the rows of datum `datum` (and datum + 1 .. + 3 under
// code 4, at + m, + 2m, + 3m) for the blocks [first, end) into
// gtemp[row_offset + b].
void Jacobian_FDF_One_Block_Range_OMP(const Sensitivity_Kernel_Inputs* in, int first, int end,
                                      int datum, int64_t row_offset, int hit);
// One block of the above with the four factors f.
void FDF_Block_Sensitivity(const Sensitivity_Kernel_Inputs* in, int b, int64_t row_offset,
                           int hit, const double f[4]);

// Finite elements: as Jacobian_FDF_One_Block_Range_OMP, each block restricted
// by the side-block mode first.
void Calculate_Jacobian_One_Data_Point_Hit_OMP(const Sensitivity_Kernel_Inputs* in, int first,
                                               int end, int datum, int64_t row_offset, int hit);
void FEM_Block_Sensitivity(const Sensitivity_Kernel_Inputs* in, int b, int64_t row_offset,
                           int hit, const double f[4]);

// Position of the coefficients of mesh cell (x, y, z), 1-based, of an
// ncx x ncy x ncz cell mesh: count ((z - 1) + ncz X), X = (y - 1) + ncy (x - 1)
// when ncx > ncy, else (x - 1) + ncx (y - 1).
int64_t Element_Coefficient_Index(int count, int x, int y, int z, int ncx, int ncy, int ncz);
// Position of the pair (i, j), 1-based local nodes, in a table of 8 places
// per row: 7 min + max - 8.
int Element_Node_Pair_Index(int i, int j);
