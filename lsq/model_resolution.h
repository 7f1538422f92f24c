// Model resolution and point-spread values of the final model of a run.
//
// The resolution matrix of the damped least-squares step is
//     R = M^-1 H,   H = J'WJ,   M = H + damp (F + T),
// F the roughness filter and T the diagonal damping terms of the run
// (lsq/least_squares.h). The resolution value of a cell is |R_ii|; its
// point-spread value measures how far row i of R spreads from the cell:
//     D = 0.0001 + sum_k R_ik^2
//     S = sum_{k != i} (1 + d_ik) R_ik^2 + (1 + 0.5 cbrt(0.5 V_i)) (R_ii - 1)^2
//     psf_i = sqrt(S / D)
// d_ik the distance between the cell centres and V_i the cell volume, both in
// unit electrode spacings.
//
// Two routes give the same values: Calculate_Model_Resolution forms H again
// from the run's Jacobian file and adds the damping terms (single precision
// throughout); Model_Quorv_Files_Dbl_Sgl reads H and M from the Hessian files
// that the least-squares steps saved (hess_file.bin, hess_file_damp.bin),
// inverts M in double precision and forms the products in single precision.
// All n x n matrices are full and column-major.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Run_Report;

// Where the resolution routines put their messages: into report, as boxes
// in an attended run, as the temporary message (the text's first three
// lines) in an unattended one. The run shows them.
struct Resolution_Reporter {
    int unattended = 0;
    Run_Report* report = nullptr;
};

// Fills one resolution message into the reporter's report (a null reporter
// takes nothing).
void Resolution_Message(const Resolution_Reporter* reporter, const char* text, const char* title);

// Point-spread value of cell i (0-based) from row i of R (n values) and the
// cell centres x, y, z; volumes null counts every cell as volume 1.
float Resolution_Spread_Norm(int64_t n, int64_t i, const float* x, const float* y, const float* z,
                             const float* row, const float* volumes);

// out[i] = sum_k A(k,i) B(k,i): the diagonal of A'B, which is that of A B
// when A is symmetric (double sums).
void Diagonal_Multiply_ACinv_A_full(float* out, const float* a, const float* b, int64_t n);

// Point-spread values of the first `cells` cells from the full n x n
// resolution matrix R (n >= cells), with the centres of the model's block
// corners. 0, or 1 when the corners are missing or a buffer cannot be
// allocated (not reported).
int Calculate_Spread_From_Full_Single(const Inversion_Model* model, const float* r, int64_t n, int64_t cells,
                                      const float* volumes, float* spread);

// What a resolution calculation asks: the weights and damping of the step
// whose resolution it gives, and the values wanted.
struct Resolution_Request {
    int robust = 0;                               // non-zero: W = diag(data_weights)
    const float* data_weights = nullptr;
    const float* limit_references = nullptr;      // the damping terms (Direct_Damping_Diagonal_Term)
    const float* fixed_region_weights = nullptr;
    const float* model_vector = nullptr;
    float damp = 0;
    int psf = 0;                                  // non-zero: the point-spread values too
    const float* volumes = nullptr;               // cell volumes (null: every cell 1)
    float* resolution = nullptr;                  // out
    float* spread = nullptr;                      // out, with psf
};

// The reconstructed-Hessian route over the model cells: J from
// gradmatrix.bin (model-major) when it holds them, else from grrowt
// (data-major) in blocks; W of the request; the damping terms of
// Direct_Damping_Diagonal_Term with the request's limit_references,
// fixed_region_weights and model_vector (the limits term when the model's
// limit_resistivity is set); the filter arrays of the model. With
// approximate_resolution set, the estimate from the diagonal of J'J alone.
// resolution receives n = nmodel_blocks values, spread (when psf) n more.
// 0, or non-zero after its message.
int Calculate_Model_Resolution(const Survey_Data* survey, Inversion_Model* model,
                               const Resolution_Reporter* reporter, const Resolution_Request* request);

// Whether the two Hessian files of type (0 resistivity, 1 IP) both exist and
// hold full matrices of n (packed or band) that the saved-Hessian route can
// use: 1 yes; 0 a file is missing; -1 a file is there but its size does not
// match (files of the approximate resolution hold only diagonals).
int Hessian_Files_Usable(const Inversion_Model* model, int type, int64_t n);

// The saved-Hessian route: n = the larger of nparams and nmodel_blocks
// values into resolution; spread (when psf) receives nmodel_blocks values.
// 0; 1 a file cannot be read; otherwise the LAPACK info (each reported).
int Model_Quorv_Files_Dbl_Sgl(Inversion_Model* model, int type, int psf, const float* volumes,
                              const Resolution_Reporter* reporter, float* resolution, float* spread);

// Wall seconds of the stages of the last resolution calculations (added up;
// the benchmark clears it): normal equations (SSYRK) or reading the Hessian
// files, factorisation, inverse, diagonal and full products, point spread;
// and the CPU seconds (user + system, all threads) of each.
struct Resolution_Stage_Seconds {
    double normal = 0, factor = 0, inverse = 0, products = 0, spread = 0;
    double normal_cpu = 0, factor_cpu = 0, inverse_cpu = 0, products_cpu = 0, spread_cpu = 0;
};
extern Resolution_Stage_Seconds Resolution_Timing;
