// Conjugate-gradient solution of the regularised Gauss-Newton step with the
// Jacobian rows held in memory (the incomplete Gauss-Newton method).
//
// Solves
//     (J' D J + A) x = b
// by Jacobi-preconditioned conjugate gradients without ever forming J'J:
// every product J' D J v is two matrix-vector products with J (SGEMV).
//   J  m x n, read whole from a Jacobian row file (float32, no header, one
//      row of n sensitivities per datum, jacobian/jacobian_files.h), held in
//      one block of m n + 4 floats. For the BLAS it is the column-major
//      n x m matrix with leading dimension n.
//   D  the robust data weights w (one per Jacobian row) when dataconstr is
//      exactly 1, otherwise the identity. The preconditioner uses the weights
//      whenever dataconstr is non-zero.
//   A  the damped regularisation matrix in the pattern of the roughness
//      filter: 1-based row starts (n + 1) and columns, each symmetric pair and
//      each diagonal entry stored once; a stored entry (i, j), j != i, counts
//      as (i, j) and as (j, i).
//
// J and every vector are single precision; dot products and sparse row sums
// accumulate in double, and the vector updates are formed in double and
// rounded to float. Convergence is measured by sqrt(delta / delta0) of the
// preconditioned residual against the model's ncg_convlim (at least 0.005);
// when the iteration stops without converging the best solution found is
// returned.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Iterative_Solve_Args;
struct Run_Report;

// Results of Solve_A_CGJDF_flt_row_ll besides 0 (the iteration ran, converged
// or not). Each is reported where it happens; x is then all zeros.
enum {
    CG_JACOBIAN_FAILED = 1,   // the Jacobian cannot be held in memory or read
    CG_NO_WORK_MEMORY = 2,    // a work vector of the solver cannot be allocated
    CG_NOT_AVAILABLE = 3,     // a compressed Jacobian asks for a solver this version lacks
};

// Smallest convergence limit the solver accepts; a lower ncg_convlim is
// raised to it in the model record and stays raised.
constexpr float CG_Minimum_Convergence_Limit = 0.005f;

// Milliseconds the solver waits after dropping the preconditioner and after a
// Jacobian read error, so that the status line can be read (tests set 0).
extern int CG_Preconditioner_Off_Wait_Ms;
extern int CG_Read_Error_Wait_Ms;

// The terms of the operator A + J' D J that every conjugate-gradient solver
// (rows, truncated, wavelet) takes besides its Jacobian.
struct CG_Weights_And_Filter {
    int dataconstr = 0;                     // 1: D holds the weights; non-zero: the preconditioner uses them
    const float* weights = nullptr;         // robust data weights, one per Jacobian row (may be null)
    const float* a_values = nullptr;        // A, the stored triangle
    const int32_t* a_row_starts = nullptr;  // n + 1, 1-based
    const int32_t* a_columns = nullptr;     // 1-based
};

// The weights and filter of an iterative solve (Least_squares' record).
CG_Weights_And_Filter CG_Terms_Of(const Iterative_Solve_Args* args);

// Entry: raises ncg_convlim, reads the Jacobian file (args->rows rows of
// args->n floats), builds the preconditioner (scale_incomplete_gn) and
// iterates. rhs (n doubles) is read only; x (n doubles) is written in full
// on every return. botharray appears only in the status text; survey,
// method and window are not used. Failures are filled into args->report.
int Solve_A_CGJDF_flt_row_ll(const Iterative_Solve_Args* args);

// M := the inverse of the diagonal of J' D J + A (mode 1), or all ones (any
// other mode, or when the smallest diagonal element is 1e-8 or less).
void Set_Precond_Matrix_ll(int mode, const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n,
                           float* M);

// The preconditioned conjugate-gradient iteration from x = 0; the solution
// in x (n floats). 0, or CG_NO_WORK_MEMORY (reported; x untouched).
int Linear_CG_ll(const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n, float* x,
                 const float* b, const float* M, float convergence_limit, Run_Report* report);

// out := A v (n floats) from the stored triangle of A.
void Regularisation_Product(int64_t n, const float* a_values, const int32_t* a_row_starts,
                            const int32_t* a_columns, const float* v, float* out);

// t := J v for m rows of n floats (row-major), then t(i) := t(i) w(i) when
// dataconstr is 1; out += J' t (n floats). Both by fixed slices, each one
// single-threaded BLAS call, so that the sums do not depend on the threads.
void Jacobian_Rows_Times(int dataconstr, const float* weights, const float* J, int64_t m, int64_t n,
                         const float* v, float* t);
void Jacobian_Rows_Transpose_Times(const float* J, int64_t m, int64_t n, const float* t, float* out);

// out := (A + J' D J) v (n floats), with t (m floats) as work.
void AmultxDF_ll(const CG_Weights_And_Filter* terms, const float* J, int64_t m, int64_t n, const float* v,
                 float* out, float* t);

// out[i] := a[i] b[i] for i < n (nothing when n < 1).
void Elementwise_Product(int64_t n, float* out, const float* a, const float* b);

// One step of the preconditioned conjugate gradients once q = (A + J'DJ) d is
// formed: alpha = delta / d'q, x += alpha d, r -= alpha q, s = M r, delta =
// r's (the old value on entry, the new on return), d = s + beta d. Vector
// updates in double, stored as float. 0, or 1 when d'q is not positive (a
// direction the operator does not see would make the step infinite; nothing
// is changed). *alpha receives the step length when it is not null.
int CG_Step(int64_t n, float* x, float* r, float* d, const float* q, float* s, const float* M, double* delta,
            double* alpha);

// The iterative solver of Least_squares (Least_Squares_Iterative_Solver):
// the row-wise solver above for an uncompressed Jacobian, Solve_A_CGJDF_trunc
// (lsq/cg_truncated.h) for a truncated one, Solve_A_CGJDF_wave
// (lsq/cg_wavelet.h) for a wavelet-compressed one. The System_Info record of
// the program gives the memory figures.
int Least_Squares_CG_Solver(const Iterative_Solve_Args* args);
