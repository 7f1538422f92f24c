// Lsq3d: the least-squares work record of one inversion run.
//
// The inversion driver owns one record for the length of a run (a local of
// the run, never a shared global): it sets the run defaults (the member
// initialisers below), has LS_Set_Initial_Settings fill it from the model and
// the survey, hands it by pointer to every step and releases its arrays with
// Release_Lsq3d in the clean-up that every path of the run reaches.
//
// Sizes used in the comments: N data of one series (Survey_Data::num_data),
// NT data of all series (num_data_total, N when there is one series), NS
// series (ntime), NC model cells (nmodel_blocks), NP model parameters of one
// series (nparams), K model components (1, or 2 when the data carry IP), E
// electrode-position parameters (3 x num_elec_positions when electrodes move,
// else 0). Every owned array is one block of shell/alloc.h, one element
// longer than its contents (two for rt and joint_model); a "view" points into
// another array of the record and is never released by itself.
//
// IP values are fractions (V/V) throughout; misfits are fractions (the
// results file shows them x 100).
#pragma once

#include <cstdint>

#include "shell/run_report.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

constexpr int Lsq3d_History_Size = 512;

struct Lsq3d {
    Run_Report report;             // the messages of the last numerical call, shown by the run after it
    char message_text[2048] = "";  // message text of the steps (memory and file warnings)
    int32_t final_step = 0;        // 1: the pending forward call models the step's final model
    int32_t max_dim = 0;           // max(N, NP); sizes rhs
    int32_t range_flag = 0;        // set by the new-model step, cleared by the filter step
    int32_t history_offset = 0;    // iterations already in the histories
    int32_t last_iteration = 0;    // last iteration of the sequential IP inversion
    int32_t nitcount = 0;          // current iteration, from 1
    int32_t nitmax = 0;            // iteration limit of the run
    int32_t nitlimit = 0;          // iteration limit of the sequential IP iterations
    int32_t nitcap = 0;            // hard cap on the iteration number
    int32_t resolution_scratch[4] = {0, 1, 0, 0};
    int32_t dataconstr_first = 0;  // data-constraint mode of the first iteration
    int32_t ip_dataconstr_first = 0;
    int32_t ip_dataconstr = 0;     // 0 L2, 1 robust, for the current IP iteration
    int32_t ip_modelconstr = 0;
    int32_t run_data_count = 0;    // N at the start; restored into num_data at the end
    int32_t skip_sensitivity_section = 1;
    int32_t ip_step_flag = 0;
    int32_t survey_flag_saved = 0;
    int32_t modelconstr = 0;       // robust model constraint of the current iteration
    int32_t dataconstr = 0;        // misfit norm of the forward-model and misfit calls
    int32_t save_jacobian = 0;     // 1: the next forward call also stores the Jacobian
    // 1: the next forward call with the Jacobian is of a trial model of the
    // iteration's step: its Jacobian waits until the model is kept (see
    // Update_Model_Forward_Jacobian).
    int32_t trial_jacobian = 0;
    int64_t jacobian_elements = 0; // N x NP
    int64_t jacobian_bytes = 0;    // N x NP x 4 + 4
    int64_t hessian_size = 0;      // doubles of the stored Hessian
    float fmarq_ip = 0;
    float fmarq_start = 0;
    float trial_damping = 0;
    float fmarq = 0;               // damping factor of the current step
    float fmarq_initial = 0;
    float fmarq_min = 0;
    float fmarq_initial_saved = 0;
    float fmarq_min_saved = 0;
    float fmarq_last = 0;
    float lcurve_bound = 0;        // an L-curve factor below it lowers the damping floor
    float rms_old = 0;
    float rms_ip = 0;              // IP misfit of the current IP model
    float rms_ip_start = 0;
    float rms_ip_old = 0;
    float rms_ip_trial = 0;
    float rms0 = 0, rms1 = 0, rms2 = 0;  // line-search misfits at step 0, 1 and the trial step
    float rms = 0;                 // misfit of the last forward-model call
    float ip_misfit = 0;           // IP misfit in the data's IP unit
    float rmslog_res = 0;          // misfit of the current resistivity model
    float time_sums[2] = {0, 0};
    float max_log_change = 0;      // largest change of one log-resistivity update element
    float rms_change = 0;          // relative misfit change over the last iteration, percent
    float saved_convergence_limit = 0;
    float depth_damping_saved = 1.05f;
    double homogeneous_log = 4.605170185988092;  // ln 100
    float ip_model_max = 0;
    float ip_model_min = 999.0f;
    float rms_history[Lsq3d_History_Size] = {};     // percent
    float rms_ip_history[Lsq3d_History_Size] = {};  // percent

    // ---- Arrays (owned unless marked view)
    float* saved_app_res = nullptr;   // NT x K + 1
    float* rtold = nullptr;           // NS x 2 x NC x K + 1
    float* rt = nullptr;              // NS x NC x K + E + 2
    float* jacobian = nullptr;        // allocated and freed by the steps
    float* residuals = nullptr;       // NT x K + 1
    float* dm_last = nullptr;         // NS x NP x K + E + 1
    float* dm = nullptr;              // same size
    float* dm_step = nullptr;         // same size
    float* ip_rt = nullptr;           // NS x NC + 1 (IP)
    float* ip_app_res = nullptr;      // NT + 1 (IP)
    float* ipm = nullptr;             // view: second half of calc_app_res
    float* ip_model = nullptr;        // view: rt from NS x NC
    float* ip_display = nullptr;      // NS x NC + 1 (IP), mV/V
    float* data_work = nullptr;       // NT + 1 (IP)
    float* ip_residual = nullptr;     // view: second half of residuals
    float* ip_model_start = nullptr;  // NS x NC + 1 (IP)
    float* ipm_saved = nullptr;       // NT + 1 (IP)
    float* ip_model_old = nullptr;    // view: rtold from NS x NC
    float* ip_param = nullptr;        // view: joint_model from NS x NC
    float* ip_param_old = nullptr;    // view: joint_model_old from NS x NC
    float* trial_ip_model = nullptr;
    float* trial_ipm = nullptr;
    float* trial_ip_param = nullptr;
    float* param_weights = nullptr;   // NS x NP x K, 1.0
    float* rd = nullptr;              // NT x K robust data weights, 1.0
    float* rd_saved = nullptr;        // NT x K, 1.0
    float* rd_ip = nullptr;           // view: second half of rd
    float* rt_start = nullptr;        // 2 x NS x NP
    float* ip_param_start = nullptr;  // view: rt_start from NS x NC
    float* data_weights = nullptr;    // 2 x NT + 1, 1.0 (resistance data 1 / (|d| + a))
    float* ip_data_weights = nullptr; // view: data_weights from NT
    float* remote_factors = nullptr;  // NT + 1 (one remote set with exact geometric factors)
    float* app_res_view = nullptr;    // view: calc_app_res
    float* calc_app_res = nullptr;    // NT x K + 1; starts as the measured values
    float* ref_log_model = nullptr;   // E + K x NS x NP + 1 (reference model in use)
    float* ref_ip_model = nullptr;    // view: ref_log_model from NS x NC
    float* joint_model = nullptr;     // NS x NC x K + E + 2
    float* joint_model_old = nullptr; // NS x 2 x NC x K + 1
    double* hessian = nullptr;        // allocated and freed by the normal-equation steps
    double* rhs = nullptr;            // E + NS x K x max_dim + 1
    double time_history[Lsq3d_History_Size] = {};

    int32_t ncomp = 1;                // 1, or 2 with IP data
    int32_t data_factor = 1;          // 2 for complex IP with use of the IP data
    int32_t jacobian_row_factor = 1;  // 1, 2 (IP data used), 4 (complex IP model)
    float* error_vector = nullptr;    // max(K x NT, 2 x NT with IP) relative errors, 1.0
    float* ip_error_vector = nullptr; // view: error_vector from NT
    float error_scale = 1.0f;         // noise floor returned by set_error_vec
    float error_flag = 1.0f;          // 1.0 when the data carry no errors
    float error_floor = 0;
    float ip_error_mean = 0;
    float ipdamp_saved = 0.2f;
    float resistivity_scale = 1.0f;
    double mean_app_res_saved = 100.0;
    void* bore_work = nullptr;        // array of the borehole run
    float* bore_arrays[5] = {};       // IP arrays of the borehole run
    int32_t complex_resistivity_saved = 0;
    int32_t large_grid = 0;           // 1 when 8 x ngridx x ngridy >= 10000
    float* ip_data_copy = nullptr;    // NT + 1 measured IP values
    int32_t allocation_failed = 0;    // 1 when LS_Set_Initial_Settings could not get an array
};

// Fills the record for a run from the model and the survey: counts, damping
// factors, sizes, the arrays with their start values, the initial IP misfit
// and the data error weights. Changes in the model: jacobian_size,
// reference_ip, reference_ip_param, ip_method (sequential for partial IP
// data), ip_transform (zero IP reference); in the survey mean_app_ip; in
// System_Info the memory budget. Returns 0; 1 when an array could not be
// allocated (reported once with its size; the arrays got so far stay with
// the record for Release_Lsq3d).
int LS_Set_Initial_Settings(Lsq3d* lsq, System_Info_Record* system, Inversion_Model* model,
                            Survey_Data* survey);

// Frees every array the record owns and nulls every pointer (views too);
// safe to call twice.
void Release_Lsq3d(Lsq3d* lsq);

// IP damping settings of a run (nothing when ip_type < 1): the IP reference
// damping follows the resistivity one when asked, the reference model in use
// follows use_reference_model, the IP damping factor is kept within its
// limits, and automatic IP damping switches the reference model on.
void Set_IP_Damping_Settings(Inversion_Model* model, int ip_type);
