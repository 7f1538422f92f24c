// The IP parameters of an IP inversion and the IP line search.
//
// The least-squares step of an IP inversion works on transformed IP
// parameters p, not on the chargeabilities m (fractions, V/V) themselves; m
// is recomputed from p so that it stays in the range the transform chooses
// (ip_transform of Inversion_Model: 0 none, 1 square root, 2 logarithm, 3
// range between ip_lower_limit and ip_upper_limit; any other value acts as 0).
//
// The IP line search predicts the IP misfit of a step of length s from three
// residual vectors of the N data (observed minus calculated IP): r0 before the
// step, r1 after the full step and d = J x step, the linearised change of the
// calculated IP (Calculate_Line_Search):
//     f(s) = sqrt(sum of t_i^2 / N),  t_i = r0_i + s d_i + s^2 (r1_i - r0_i - d_i),
// a parabola in s through r0 and r1 with slope d at 0. Bracketing and Brent's
// method minimise f without any further Jacobian product or forward model.
// Order of use: r0, r1, d zeroed; Calculate_Line_Search; the bracket from 0
// and 1; Brent with tol 0.01 inside the bracket; the caller decides whether
// to take the step found.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;
struct System_Info_Record;

// direction 1: parameter to IP value; any other value: IP value to parameter.
// Square root and logarithm take 1e-7 for m <= 0. The range transform keeps
// t = (m - lo) / (hi - lo) within [-1, 1], so that a value beyond a limit
// gives the parameter of that limit (no NaN): p = asin(sqrt(t)) for t > 0,
// asin(t) otherwise; back, m = lo + (hi - lo) sin^2 p.
float Transform_IP_Parameter(const Inversion_Model* model, int direction, float value);

// One least-squares step on series_count x nmodel_blocks entries: p += step
// and m follows from p; types 0 (m += step, apart from p), 1 and 2 keep m
// within (0, 0.9] (1e-6 and 0.9), type 1 also pins |p| at 0.9. Returns 0.
int Update_IP_Model(const Inversion_Model* model, int64_t series_count, float* ip_model,
                    float* ip_param, const float* step);

// The predicted IP misfit f(s) above.
float Predicted_IP_Misfit(float s, int64_t ndata, const float* r0, const float* r1, const float* d);

// Three step lengths x1, x2, x3 of the line search and the predicted misfits
// f1, f2, f3 there.
struct Line_Search_Bracket {
    float x1 = 0, x2 = 1, x3 = 0;
    float f1 = 0, f2 = 0, f3 = 0;
};

// Golden-ratio bracketing with parabolic extrapolation from the step lengths
// x1 and x2 of the bracket (callers: 0 and 1): on return x1, x2, x3 bracket a
// minimum of f (f2 below f1 and f3) with f1, f2, f3 the misfits there.
void Bracket_Line_Search_Minimum(Line_Search_Bracket* bracket, int64_t ndata, const float* r0, const float* r1,
                                 const float* d);

// Brent's method inside the bracket (x1, x2, x3) with relative tolerance tol
// (callers: 0.01), at most 100 iterations; *best_step receives the step
// length of the smallest misfit found, which is returned.
float Brent_Line_Search_Minimum(float x1, float x2, float x3, float tol, float* best_step,
                                int64_t ndata, const float* r0, const float* r1, const float* d);

// Which IP Jacobian Calculate_Line_Search reads.
struct IP_Line_Search_Jacobian {
    const Inversion_Model* model = nullptr;  // Jacobian compression of the run
    int row_files = 0;           // non-zero: data-order rows (row_path), one row of nparameters per datum
    int storage_mode = 0;        // model-order file (matrix_path): > 2 streamed, else read whole
    const char* matrix_path = nullptr;  // model-order IP Jacobian, one record of ndata per parameter
    const char* row_path = nullptr;     // data-order IP Jacobian rows (grrowtip)
    int64_t ndata = 0;
    int64_t nparameters = 0;
};

// d = J x step for the ndata data. The row form assigns d; the model-order
// forms add to it (the caller zeroes d first). 0 done; 1 a file could not be
// opened or read or no memory (reported: "Line search error <file>"; an
// unattended run shows the temporary message while messages are on), d then
// unchanged for the row form; otherwise the result of Read_Matrix_File.
// The wavelet-compressed IP Jacobian is refused (1, reported).
int Calculate_Line_Search(System_Info_Record* system, const IP_Line_Search_Jacobian* jacobian,
                          int unattended, float* d, const float* step, Window_Handle window);
