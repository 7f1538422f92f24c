// The sequential IP inversion: after the resistivity iterations, an IP model
// (one chargeability per cell, V/V) is fitted to the measured IP with the
// resistivity model held fixed.
//
// The apparent IP of a datum is 1 - rho_dc / rho_ip, rho_dc the calculated
// apparent resistivity of the resistivity model and rho_ip that of the model
// whose cell resistivities are divided by (1 - m). The IP Jacobian follows
// from the resistivity Jacobian of the last model (jacobian/ip_jacobian.h),
// each IP iteration solves the regularised least-squares step on the IP
// parameters (inversion/ip_update.h), shortens it when the IP misfit rises,
// writes one block to the results file and tests convergence.
//
// Only the data whose IP value is usable take part: a datum without a valid
// IP value, or one dropped by the range check of its calculated apparent
// resistivity, keeps calculated IP = measured IP (residual 0) and a zero row
// of the IP Jacobian, so that the step is that of the usable data alone. The
// data arrays of the survey and of the run are never reordered or cut, so
// whatever ends the stage (its end, an error, a stop by the user) leaves every
// array as the closing sections of the results file expect it.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct IP_Stage;
struct Lsq3d;
struct Results_Step;
struct Survey_Data;
struct System_Info_Record;

// Runs the IP iterations when the data carry IP (ip_type > 0), ip_method is 1
// and the complex resistivity model is off; 0 at once otherwise. path is the
// results file the run appends to. 0 when the iterations ended normally
// (convergence, limit, Next); 1 after an error (reported) or a stop by the
// user (User_Abort_Flag set; the caller reports the stop). The resistivity
// iteration count of the run is kept in nitcount; last_iteration receives
// the number of IP iterations written to the results file, whose misfits
// (in the survey's IP unit) and times follow the resistivity iterations in
// rms_history and time_history.
int Invert_IP_Model(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window);

// The IP step of every iteration of a complex-resistivity IP run
// (use_complex_model 1), after the resistivity step of the iteration: one
// damped least-squares step on the transformed IP parameters from the IP
// block of the iteration's complex Jacobian (twice the IP damping, kept for
// the run, when the step takes an IP value above 0.95 of ip_upper_limit),
// the full step and a short line search through IP_Forward_Model_Call, the
// last call of which writes the Jacobian of the model kept, and the text
// line of the IP model. 0; 1 after a reported error or a stop by the user
// (User_Abort_Flag set); or the error of a forward call. The IP update is
// left after the resistivity one in dm_last; dampip may be doubled.
int LS_Refine_IP_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                       int unattended, Window_Handle window);

// A run whose solver reads wavelet-compressed Jacobian rows keeps one
// compressed store (gradcomp*.bin): the IP steps compress their IP rows
// into it before they use it, and the resistivity rows go back into it
// after every new Jacobian and after each IP step. Compresses the first
// rows rows of the data-order file of slot into the store; 0 (nothing to do
// for other runs), or 1 after the compression's report.
int Compress_Rows_For_Solver(System_Info_Record* system, const Survey_Data* survey, Inversion_Model* model,
                             int slot, int64_t rows);

// The IP Jacobian of the IP parameters of the stage's lsq (st->params of
// them, st->n data of which those marked in st->use take part) from the
// resistivity Jacobian of the last model into the IP matrix file, its rows
// compressed for a solver that reads compressed rows; mean_ip and mean_res
// receive the mean magnitudes of the IP and resistivity Jacobians. 0, or the
// error of the failing step (reported there).
int IP_Jacobian_Of_Model(const IP_Stage* st, float* mean_ip, float* mean_res);

// The IP matrix file (n by params) into a new lsq->jacobian. 0; 1 after a
// reported allocation failure, or the reader's error (reported, nothing kept).
int Read_IP_Jacobian_Matrix(Inversion_Model* model, Lsq3d* lsq, int64_t n, int64_t params);

// The IP model and parameters of lsq (cells of each) back to their copies of
// the start of the iteration, the IP step applied, and the range of the model.
void Apply_IP_Step_To_Saved_Model(Inversion_Model* model, Lsq3d* lsq, int64_t cells, const float* step);

// The IP normal equations (standard method: params parameters) into a new
// lsq->hessian, which is released first. 0; LS_NO_MEMORY or the reader's
// error after its report.
int Read_IP_Normal_Equations(const Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, int64_t params);

// The damped least-squares step of the IP parameters (n data, the rows of
// the IP matrix file or of the IP row file) from model_vector into update;
// lsq->hessian is released after it. The solver's result.
int Solve_IP_Least_Squares(Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, int64_t n, int dataconstr,
                           const float* model_vector, float* update, float damping, Window_Handle window);

// One IP iteration's block appended to the results file path: the block
// of step (iteration, the resistivity model with its misfit and calculated
// data, the IP model and its calculated IP), whose geometric-factor ratios,
// IP misfit norm and data count are taken from lsq; lsq->ip_misfit takes the
// misfit the writer gives back. The writer's result.
int Save_IP_Results_Block(Survey_Data* survey, Inversion_Model* model, Lsq3d* lsq, const char* path,
                          const Results_Step* step);

// At an IP iteration whose relative misfit change (lsq->rms_change) fell
// below the convergence limit: a quiet run reports the convergence and
// ends; otherwise the user is asked whether to go on and for a lower limit.
// true when the iterations end there.
bool IP_Convergence_Ends_Iterations(System_Info_Record* system, Inversion_Model* model, Lsq3d* lsq, bool quiet,
                                    Window_Handle window);

// One forward model of the run's resistivity and IP model with the misfit
// norm misfit_mode, the Jacobian when final_step is 1; rms_ip and the IP
// misfit in the survey's IP unit (ip_misfit) follow. The forward call's result.
int IP_Forward_Model_Call(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                          int misfit_mode, int final_step, Window_Handle window);

// The IP model after an IP iteration: with display_each_iteration 1 and a
// window, its page of layers in mV/V (the window and its off-screen copy);
// otherwise the text line "Iteration %d, RMS error %.2f" (the IP misfit in
// percent) under the run's earlier lines.
void Display_IP_Model_Iteration(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                                Survey_Data* survey, Lsq3d* lsq, Window_Handle window);

// The IP roughness filter (flatfilch, model kind 1) of the IP vector
// ip_vector with damping fmarq_ip into filter_values_ip; robust selects the
// blocky form. The IP filter is never saved for the model resolution.
int Calculate_IP_Model_Filter(Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, float* ip_vector,
                              int robust);

// The data whose IP value takes part in the IP inversion: use[i] = 1 when
// ip_valid[i] is 1 and the datum was not dropped by the range check
// (remove_negative_calc 1 and data_kept 0). Returns their number.
int64_t Mark_IP_Data_In_Use(const Inversion_Model* model, const Survey_Data* survey, int64_t n, char* use);

// The calculated IP ipm = 1 - dc / ip of the data in use (measured IP for
// the others), the residuals measured - ipm (0 for the others) and the IP
// misfit over the data in use (mode 0 RMS, else mean absolute); 0 when none
// is in use. The request holds the n data and where the results go.
struct IP_Misfit_Request {
    int64_t n = 0;
    const float* dc = nullptr;         // calculated apparent resistivities of the resistivity model
    const float* ip = nullptr;         // those of the IP model
    const float* measured = nullptr;   // measured IP
    const char* use = nullptr;         // per datum: 1 when its IP takes part
    int64_t used = 0;                  // data in use
    float* work = nullptr;             // n: scratch
    float* ipm = nullptr;              // out: calculated IP
    float* residual = nullptr;         // out: measured - calculated
};
float IP_Misfit_Of_Data_In_Use(float mode, const IP_Misfit_Request* request);
