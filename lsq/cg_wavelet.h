// Conjugate-gradient solution of the regularised Gauss-Newton step with the
// wavelet-compressed Jacobian (jacobian/compressed_jacobian.h): the
// incomplete Gauss-Newton method with "Aggressive" data compression.
//
// Solves (J' D J + A) x = b as the row solver does (lsq/cg_solver.h), with
// every product by J and J' formed in the wavelet domain: J v = G W P v and
// J' t = P' W' G' t, G the kept coefficients, W the D4 transform (orthogonal,
// so W' is the inverse transform), P the gather of the cells into wavelet
// order with zero padding (so that the operator stays symmetric). The
// kept coefficients are checked against the memory figures first and
// re-thresholded when they do not fit. The Jacobi preconditioner is formed
// from the rebuilt rows.
#pragma once

#include <cstdint>

#include "lsq/cg_truncated.h"

struct CG_Weights_And_Filter;
struct Compressed_Jacobian;
struct Iterative_Solve_Args;
struct Run_Report;

// out := (A + G' D G) v (n floats) with t (m floats) and buffer (threads x
// (L + 2) floats, threads the OpenMP maximum) as work; work: L + 1 floats.
void Amultx_wave(const Compressed_Jacobian* G, const CG_Weights_And_Filter* terms, const float* v, float* out,
                 float* t, float* buffer, float* work);

// The iteration from x = 0 (at most max(1000, n/5) steps); x = 0 for a zero
// right-hand side. 0, or CG_NO_WORK_MEMORY (reported).
int Linear_CG_comp(const Compressed_Jacobian* G, const CG_Weights_And_Filter* terms, float* x, const float* b,
                   const float* M, float convergence_limit, Run_Report* report);

// Entry, on the record of Least_squares: args->rows rows of the compressed
// files of the model's buffer-file slots 3 and 4. When the parameters are
// not the model's cells (the wavelet order covers the cells only) the rows
// of jacobian_file are truncated instead (Solve_A_CGJDF_trunc). x (n
// doubles) is written in full on every return (zeros on failure). 0, or
// non-zero after a report.
int Solve_A_CGJDF_wave(const Iterative_Solve_Args* args, const System_Info_Record* si, int unattended);
