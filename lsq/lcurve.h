// L-curve choice of the damping factor.
//
// The inversion is linearised at the current model m0 (natural logarithms of
// the resistivities): for 25 trial damping factors lambda_k spread evenly on
// a logarithmic scale around the current factor b (b x 0.01 .. b x 100) the
// step
//     (J' W J + lambda_k F + 0.001 I) dm = J' W r - lambda_k (F + 0.001 I)(m0 - mean m0)
// is solved by preconditioned conjugate gradients with the Jacobian held in
// memory (read once and lent to every trial; a time-lapse Jacobian by its
// blocks of one series' rows and columns, the zeros of the other series
// skipped). Each trial gives the misfit
// phi_k of the predicted data d_calc x exp(J dm) and the roughness rho_k of
// m0 + dm measured with the x, y and z roughness operators; the factor at the
// corner of the curve (phi, rho), both scaled to 0 .. 1, is the result.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Run_Report;

constexpr int L_Curve_Trials = 25;

// lambda_k = base x exp(ln lo + (ln hi - ln lo) (k - 1) / 24), k = 1 .. 25.
void L_Curve_Trial_Factors(double base, float lo, float hi, double* lambda);

// True when the misfit falls somewhere as the factor grows (mu_k > mu_k+1) or
// the roughness rises (nu_k+1 > nu_k), by more than L_Curve_Swap_Tolerance of
// the scaled curve (both scaled to 0 .. 1).
constexpr double L_Curve_Swap_Tolerance = 0.01;

// The trial solves of a curve run together, with one pass over the Jacobian
// per step for all trials still iterating (true, the default), or one after
// the other (false; the same iterations, for comparison).
extern bool L_Curve_Trials_Together;
bool L_Curve_Not_Monotone(const double* mu, const double* nu);

// The corner of a monotone curve from its smoothed curvature (misfit on the
// horizontal axis): (lambda_k + 2 lambda_k+1 + lambda_k+2) / 4 for the k in
// 5 .. 19 of the largest |curvature| (the first of equals; k = 5 when none
// compares larger, as with a flat curve).
double Optimum_Damping_From_Curvature(const double* lambda, const double* mu, const double* nu);

// The chosen factor from the 25 misfits and roughnesses: the trial closest to
// the origin in scaled coordinates when the curve is not monotone (the base
// when no trial qualifies), otherwise the curvature corner.
double L_Curve_Corner(const double* lambda, const double* phi, const double* rho, double base);

// One curve. The caller's arrays are only read.
//
// Time-lapse data (series >= 2): the Jacobian holds one row of series x
// nparams values per datum (zeros outside the datum's own series), the model
// vector the series one after another, and the filter is the spatial filter
// Fs plus a time part Ft in one pattern. A trial of the damping factor
// (time_step 0) solves with delta Fs + c Ft, c = time_factor (x delta with
// reduce_time); a trial of the cross-time factor lambda (time_step 1) keeps
// delta = damping and takes c = lambda (x delta with reduce_time), and its
// roughness is that of the changes between successive series.
//
// Movable electrodes: the last `shifts` columns are the electrode-shift
// parameters (after the cells of every series), and log_model holds their
// current shifts there. They take no part in the mean m_bar, enter the
// filter product and the smallness term about 0 (as the run's own
// right-hand side takes them), and a row of any series may reach them, so
// the trial solves take the Jacobian as one block.
struct L_Curve_Problem {
    const float* jacobian = nullptr;    // rows x n, one row per datum
    int64_t rows = 0;
    int64_t n = 0;                      // model parameters (columns)
    const float* measured = nullptr;    // rows values
    const float* calculated = nullptr;  // rows values of the current model
    const float* weights = nullptr;     // robust data weights (rows), used when robust_data
    int robust_data = 0;                // 1: L1 misfit and the weights in the step
    int robust_model = 0;               // 1: L1 roughness
    int ohminv = 0;                     // 0: logarithmic data misfit, else relative
    const double* log_model = nullptr;  // m0, n values
    double base = 0;                    // trial base: the current damping factor (0.1 for time_step 1)
    float range_lo = 0.01f, range_hi = 100.0f;  // the trials span base x lo .. base x hi
    const float* filter_values = nullptr;  // the roughness filter F (model's pattern)
    const float* time_values = nullptr;    // Ft in the same pattern, or null
    // IP data: the residuals r of the current model (rows values, 0 for data
    // out of use) in place of measured and calculated data; the predicted
    // residuals of a trial are r - J dm (the IP response is linear in the
    // parameters) and its misfit is their RMS (mean magnitude when robust).
    const float* residuals = nullptr;
    int series = 1;
    int64_t shifts = 0;                 // trailing electrode-shift columns
    int time_step = 0;                  // 1: the curve chooses the cross-time factor
    double damping = 0;                 // delta of every trial with time_step 1
    double time_factor = 0;             // the run's cross-time factor (time_step 0)
    int reduce_time = 1;                // 1: the time part is not divided by delta
    int blocky_time = 0;                // 1: L1 time roughness
    Run_Report* report = nullptr;       // takes the message of a failure
};

// Fills phi and rho (25 each, may be null) and *factor. 0, or 1 when the
// work memory cannot be had (filled into p->report; *factor = base).
int Calculate_L_Curve(const Inversion_Model* model, const L_Curve_Problem* p, double* factor, double* phi,
                      double* rho);

// The misfit of predicted against measured data: sqrt(sum r^2 / T), or
// sum |r| / T when robust, with r = ln(d / q) (ohminv 0) or (d - q) / d.
double Data_Misfit_Norm(const float* measured, const double* predicted, int64_t count, int ohminv, int robust);

// The roughness of the log model m (n values) with the x, y and z operators
// the filter build kept (use_lcurve on) and the smallness weight 0.001
// about the mean m_bar: sqrt(total / n), or total / n when robust.
// Several series (n - shifts = series x nparams): the operators act on each
// series. The last `shifts` values (electrode shifts) add their smallness
// about 0.
double Model_Roughness_Norm(const Inversion_Model* model, const double* m, int64_t n, int robust, double m_bar,
                            int64_t shifts = 0);

// The roughness in time of series models of n values each: over every cell
// and pair of successive series, sqrt(sum (m_s - m_s+1)^2 / ((S - 1) n)), or
// sum |m_s - m_s+1| / ((S - 1) n) when blocky; 0 for one series.
double Time_Roughness_Norm(const double* m, int series, int64_t n, int blocky);
