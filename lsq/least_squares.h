// One regularised Gauss-Newton step:
//     (J'WJ + damp R + T) dm = J'W(d - f) - damp R (m~ - m~ref)
// R the roughness filter (lsq/roughness_filter.h), T the diagonal damping
// terms (Marquardt, fixed regions, limits), m~ the model as the smoothness
// term uses it (log resistivity, or the values themselves with ipflag).
//
// Direct methods (icg < 2) take J'WJ from the caller's buffer (packed lower
// triangle, or band for time-lapse blocks; the buffer holds n x n doubles so
// the packed triangle can be expanded in place), damp it and solve by
// Cholesky (LAPACK DPOTRF/DPOTRS, SPOTRF/SPOTRS, DPBTRF/DPBTRS); every
// factorisation is checked. Iterative methods (icg >= 2) pass the damped
// regularisation values (damp R + T in the pattern of R) to the
// conjugate-gradient solver registered in Least_Squares_Iterative_Solver.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Results of Least_squares besides 0 and those of an iterative solver.
enum {
    LS_NO_MEMORY = 1,               // a work vector could not be allocated
    LS_NOT_POSITIVE_DEFINITE = 2,   // the Cholesky factorisation failed (reported)
    LS_SOLVE_FAILED = 3,            // the triangular solution reported an error (reported)
    LS_NO_ITERATIVE_SOLVER = 4,     // no conjugate-gradient solver is registered (reported)
    LS_BAD_FILTER = 5,              // the filter arrays do not cover the parameters (reported)
};

// Which conjugate-gradient solver the iterative path asks for.
enum { ITERATIVE_ROWS = 0, ITERATIVE_TRUNCATED = 1, ITERATIVE_WAVELET = 2 };

// Everything an iterative solver gets: it solves (J'WJ + A) x = rhs, A the
// symmetric matrix with the stored triangle `regularisation` in the pattern
// row_starts / columns (1-based, n rows), and returns x in place.
struct Iterative_Solve_Args {
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    int method = ITERATIVE_ROWS;
    int dataconstr = 0;
    const float* data_weights = nullptr;
    int botharray = 2;
    const char* jacobian_file = nullptr;
    int64_t rows = 0;
    int64_t n = 0;
    const double* rhs = nullptr;
    double* x = nullptr;
    const float* regularisation = nullptr;
    const int32_t* row_starts = nullptr;
    const int32_t* columns = nullptr;
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;   // takes the solver's messages
};
using Iterative_Solver_Function = int (*)(const Iterative_Solve_Args* args);
// Least_Squares_CG_Solver (lsq/cg_solver.h) from the start; null makes the
// iterative path fail with LS_NO_ITERATIVE_SOLVER.
extern Iterative_Solver_Function Least_Squares_Iterative_Solver;

// The damping of a step: the factor of the filter and what the diagonal
// terms (Marquardt, fixed regions, limits) are taken from.
struct Damping_Terms {
    int limit_flag = 0;                          // 1: the limits term, about limit_references
    const float* limit_references = nullptr;
    const float* fixed_region_weights = nullptr;
    const float* model_vector = nullptr;         // the current model (resistivity, or IP values with ipflag)
    float damp = 0;
};

// What Least_squares asks: the step's right-hand side J'W(d - f) and J'WJ
// (direct methods) or Jacobian file (iterative ones), its damping, and
// where the update goes.
struct Least_Squares_Request {
    Damping_Terms damping;
    const float* reference_model = nullptr;  // m~ref (used when the model's reference flag is set)
    int dataconstr = 0;                       // robust data weighting of the iterative solvers
    const float* data_weights = nullptr;      // one per Jacobian row
    const char* jacobian_file = nullptr;      // iterative methods: the Jacobian rows
    int64_t jacobian_rows = 0;
    int ipflag = 0;                           // non-zero: the IP step (m~ the values themselves)
    const double* rhs = nullptr;              // J'W(d - f), n values
    float* update = nullptr;                  // out: dm, n values
    double* matrix = nullptr;                 // direct methods: J'WJ, damped and factorised in place
    Window_Handle window = nullptr;
};

// The messages of a failure go into report, for the caller to show.
int Least_squares(Survey_Data* survey, Inversion_Model* model, const Least_Squares_Request* request,
                  Run_Report* report);

// Adds damp R and the diagonal damping terms to the stored J'WJ (packed, or
// band when the data set has several series and time_block_storage,
// time_block_hessian and time_block_band_width are all set). Each stored
// entry (i, j) of R, in either triangle, goes to the lower element
// (max(i,j), min(i,j)).
void Add_Damping_And_Filter(const Survey_Data* survey, const Inversion_Model* model, const Damping_Terms* damping,
                            int64_t n, const float* values, const int32_t* row_starts, const int32_t* columns,
                            double* matrix);

// The diagonal damping term (Marquardt, fixed regions, limits) that
// Add_Damping_And_Filter adds to row i (1-based) of a one-series direct
// solution, so that other routines rebuild the same damped matrix.
double Direct_Damping_Diagonal_Term(const Survey_Data* survey, const Inversion_Model* model,
                                    const Damping_Terms* damping, int64_t i);

// Diagonal weight that keeps a model value d inside [L g, U g]: about 0.15
// well inside, rising to 200.15 outside.
double Limits_Damping_Weight(float upper, float lower, float reference, float value);

// Expands the packed lower triangle at the start of the buffer into the full
// symmetric n x n column-major matrix in place.
void Fill_Hessian_Double(int64_t n, double* matrix);

// Single-precision Cholesky solution of the full matrix (converted to float
// in place in the first half of the buffer); x is the right-hand side on
// entry and the solution on return. 0, or LS_NO_MEMORY,
// LS_NOT_POSITIVE_DEFINITE, LS_SOLVE_FAILED (not reported here).
int Solve_Normal_Equations_Single(int64_t n, double* matrix, double* x);
