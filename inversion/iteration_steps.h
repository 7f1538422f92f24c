// The steps of one inversion run between its set-up and its closing
// sections: the roughness filter, the forward model and Jacobian of the
// starting model, the normal equations, the least-squares step, the new model
// with its line search, the forward model of the new model with its shorter
// steps, the display lines and the convergence test.
//
// Every step works on the run's Lsq3d record and returns 0 to go on; a
// non-zero result has been reported by the step (or by the routine it called)
// and ends the run (the driver's clean-up) unless the driver says otherwise.
// `unattended` is non-zero in batch and volume-of-investigation runs: their
// messages go to the temporary message and never wait for a click.
//
// Buffer files (slots of Inversion_Model::buffer_file_names): the Jacobian
// gradmatrix.bin (11), one float32 column of num_data values per model
// parameter (time-lapse data: the layouts of jacobian/time_lapse_jacobian.h,
// with the time-lapse file gradtime.bin, slot 24); the normal-equation file
// hessarra.bin (16). The incomplete
// Gauss-Newton method (icg 2) forms no J'WJ: it keeps the Jacobian in the
// data-order row file grrowt (0), one float32 row of nparams values per
// datum, from which the right-hand side and the conjugate-gradient step read.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct IP_Stage;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

constexpr int Jacobian_File_Slot = 11;
constexpr int Jacobian_Row_File_Slot = 0;
constexpr int Hessian_Array_File_Slot = 16;

// ---- The results file of a run (iteration_results.cpp) -------------------

// The run's calls: the header after the starting model (clears
// results_save_failed first), and one block after every iteration. They take
// the run's arrays from the Lsq3d record: rt (resistivity), ip_model,
// calc_app_res, ipm, remote_factors, ip_data_copy; Save_Iteration_Model
// keeps rms_history[n] (percent) and rms_ip_history[n] (the IP misfit) of
// iteration n = nitcount, sets history_offset to n (the iterations that the
// closing summary lists; their times are time_history[0 .. n-1]) and writes
// no block for the resistivity iterations of a sequential IP run.
int Save_Results_Header(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                        Lsq3d* lsq, const char* path);
int Save_Iteration_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                         Lsq3d* lsq, const char* path);

// ---- Messages of a run ------------------------------------------------------

// Interactive run: text in a box titled title (style of platform/reporter.h).
// Unattended run: the three lines as the temporary message, only while
// Show_Messages_Flag is 1. A null line is left empty.
void Report_Run_Message(System_Info_Record* system, int unattended, const char* text,
                        const char* title, int style, const char* line1, const char* line2,
                        const char* line3, Window_Handle window);

// ---- Starting model ---------------------------------------------------------

// With read_initial_model on, after the misfit of the homogeneous model: asks
// for a results file and starts every series from the last model in it,
// which also becomes the run's reference model (reference_log_mean its mean
// logarithm). A cancelled dialog, a file of another grid or a model with
// values of zero or less leaves the homogeneous start; an unattended run
// says so and starts homogeneous. 0, or 1 after a message (no memory).
int Read_Starting_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                        int unattended, Window_Handle window);

// ---- L-curve ----------------------------------------------------------------

// With use_lcurve 1, after the normal equations of the new model: the corner
// of the L-curve at the new model (lsq/lcurve.h) into lcurve_damping; a
// corner above 0.001 and below both the initial damping and every earlier
// corner of the run becomes the floor of the damping factor (min_damping and
// lsq->fmarq_min; the run puts the user's minimum back at its end).
// iteration > 1 with lcurve_same_norm lets the curve use the run's robust
// norms. Returns the corner (the current factor when the curve could not be
// calculated); the run goes on either way.
// time_step 1 (time-lapse data with a time constraint): a second curve over
// the cross-time factor at the run's damping factor, whose corner v sets the
// run's cross-time factor A: 0.05 A when v < 0.1 A, 10 A when v > 10 A,
// else v (unchanged when the curve could not be calculated).
// The curve reads the Jacobian rows of the incomplete method, or the whole
// Jacobian of the standard method, which a run moving the electrodes of
// several series or of the complex resistivity model keeps; the electrode
// shifts (after the cells) enter as their current shift parameters.
float L_Curve_Damping_Resistivity(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                                  Lsq3d* lsq, int iteration, int time_step, Window_Handle window);

// With use_lcurve 1, before the least-squares step of the first two IP
// iterations of the sequential IP inversion: the corner of the L-curve of
// the IP step of the stage at its current IP parameters (st->n IP data,
// st->params parameters, the residuals lsq->ip_residual of the IP data in
// use) sets the IP damping factor of the step, lsq->fmarq_ip, to the corner limited to 0.005 .. 5. Returns the
// corner (the step's own factor, unchanged, when the curve could not be
// calculated).
float L_Curve_Damping_IP(const IP_Stage* st);

// ---- Roughness filter -------------------------------------------------------

// Once per run, before the starting model's Jacobian: the sharp-boundary
// regions, the damping factors of the first step, the resistivity roughness
// filter of the starting model (not yet cut at the sharp boundaries), the
// resistivity and weight of sharp-boundary regions of fixed resistivity, and
// the fixed regions. 0, or 1 after a message.
int Calculate_Roughness_Filter(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window);
// First step of every iteration: keeps the misfit and model of the start of
// the iteration, rebuilds the filter when the robust model constraint, a
// time-lapse data set, sharp boundaries or movable electrodes (every
// iteration, so the shift rows follow the positions) ask for it (with 0.85 of the
// damping factor in iteration 2), and sets the reference of the resistivity
// limits. 0, or 1 when the user stopped the run or the
// filter could not be built.
int Calculate_Flatness_Filter(System_Info_Record* system, Inversion_Model* model,
                              Survey_Data* survey, Lsq3d* lsq, int unattended,
                              Window_Handle window);
// The roughness filter of the log model already in lsq->joint_model, with
// the damping factors as they stand (the positivity refinement). 0, or 1
// when the filter could not be built (reported).
int Calculate_Positivity_Filters(Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq);
// The sharp-boundary region of every model cell (model->cell_regions, which
// it allocates; Release_Sharp_Boundary frees it): 0 above every boundary,
// else the number of the deepest boundary above the cell's centre, the
// boundary depth at a cell being the mean of the depths under its four plan
// corners. Without boundaries every cell is in region 0. When the boundaries
// cannot be used (too many cells, no memory, a boundary without a depth
// under every grid node) they are removed from the data set with the message
// "Sharp boundary removed" and the result is 1; otherwise 0.
int Set_Sharp_Boundary(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                       int unattended, Window_Handle window);
void Release_Sharp_Boundary(Inversion_Model* model);
// Sensitivity damping: the damping weight of every cell from its sensitivity
// s (cells values) relative to the reference r, the sensitivity that 16
// cells per layer exceed (the largest when the model has no more cells than
// that, or when r is 0): sensitivity_weight_max x min(1, exp((s/r) ^
// sensitivity_weight_power) / 2.7183) when s/r exceeds
// sensitivity_weight_threshold, else 1; all 1 when every sensitivity is 0.
// 0, or 1 when its work copy cannot be allocated (nothing changed).
int Set_Sensitivity_Damping_Weights(Inversion_Model* model, const float* sensitivity, int64_t cells);
// With use_sensitivity_damping on, after the starting model's Jacobian: the
// sensitivities from the Jacobian file, the weights, and the first step's
// filter built again with them. 0, or 1 after a message.
int Apply_Sensitivity_Damping(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                              Lsq3d* lsq, int unattended, Window_Handle window);
// Every weight back to 1 (a run starts without the weights of the last).
void Reset_Sensitivity_Damping_Weights(Inversion_Model* model);
// Blends the fixed regions of the data file into the model, its cell weights
// and (with a reference model) the reference model. 0, or 1 after a message.
int Set_Fixed_Regions(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                      Lsq3d* lsq, int unattended, float* resistivity, float* cell_weights,
                      Window_Handle window);
// An axis-parallel box [x0, x1] x [y0, y1] x [z0, z1]: a model cell or a
// fixed region.
struct Box_Extent {
    float x0 = 0, x1 = 0;
    float y0 = 0, y1 = 0;
    float z0 = 0, z1 = 0;
};

// Share (0 to 1) of the cell inside the box, bounds inclusive: 1 when the
// cell lies wholly inside, otherwise the share of 10 x 10 x 10 sample points
// inside.
float Cell_Fraction_In_Box(const Box_Extent* cell, const Box_Extent* box);

// ---- Jacobian and normal equations ------------------------------------------

// Forward model and Jacobian of the starting model, the check of its
// calculated values, the Jacobian in memory and the first right-hand side.
int Calculate_Initial_Jacobian(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window);
// The first J'WJ into hessarra.bin and into lsq->hessian; releases the
// Jacobian held in memory.
int Calculate_Normal_Equations(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window);
// One least-squares step into lsq->dm; releases lsq->hessian.
int Solve_Resistivity_Least_Squares(System_Info_Record* system, Inversion_Model* model,
                                    Survey_Data* survey, Lsq3d* lsq, int unattended,
                                    Window_Handle window);
// Right-hand side and J'WJ of the new model from the Jacobian that the last
// forward call wrote (the right-hand side alone for icg 2). Non-zero ends the iterations (the final steps follow).
int Recalculate_Normal_Equations(System_Info_Record* system, Inversion_Model* model,
                                 Survey_Data* survey, Lsq3d* lsq, int unattended,
                                 Window_Handle window);

// ---- Forward model of a new model -------------------------------------------

// One forward model of lsq->rt with the misfit norm lsq->dataconstr, and the
// Jacobian when lsq->save_jacobian is 1; the misfits of the calculated data.
// Time-lapse data: every series in turn (its model at s x nmodel_blocks in
// rt), each series' Jacobian merged into gradtime.bin (slot 24) and, after
// the last, the run's Jacobian file made from it; lsq->rms becomes the misfit
// of all series. The first failure stops the series and is returned.
int LS_Forward_Model_Call(System_Info_Record* system, Inversion_Model* model,
                          Survey_Data* survey, Lsq3d* lsq, Window_Handle window);
// The forward model of a borehole run (LS_Forward_Model_Call for borehole
// electrodes): one forward model of lsq->rt (one block of nparams per time
// series) into lsq->calc_app_res, lsq->residuals and lsq->rms (the misfit of all series),
// with the Jacobian into buffer-file slot 11 when lsq->save_jacobian is 1
// (with several series the merged Jacobian of all series, built through the
// time-lapse Jacobian file of slot 24).
// Series are modelled in order; the first failing one ends the call with
// its status. 0 success; 1 the calculated values failed the range check
// (resistivity data: listing chkres2.txt in the buffer folder); otherwise
// the status of the forward model (reported).
int Bore_Forward_Model_Call(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                            Window_Handle window);

// After the new model of an iteration: shortens the step (x0.35, then x0.25)
// when the model is worse than at the start of the iteration or its
// calculated values are out of range, then forms the Jacobian of the model
// kept when its forward model left it waiting (below). 0 accepted, 1 invalid
// calculated values (the run ends), or the error of a forward call or of the
// Jacobian.
int Update_Model_Forward_Jacobian(System_Info_Record* system, Inversion_Model* model,
                                  Survey_Data* survey, Lsq3d* lsq, int unattended,
                                  Window_Handle window);
// The Jacobian of a trial model (the step's final model and its shorter
// steps, lsq->trial_jacobian 1) of one data set, on the resistivity path and
// in both steps of a complex-IP iteration: its forward model writes the node
// potentials but leaves the Jacobian waiting, so that a model replaced by a
// shorter step or a trial length costs no Jacobian; the Jacobian of the
// model kept is then formed from that model's own node potentials and mesh,
// as its forward model would have formed it. 1 (the default) puts the
// Jacobian off; 0 forms it with every such forward model.
extern int Defer_Trial_Jacobians;
// Forgets a Jacobian left waiting (and deletes what was kept for it); safe
// when none waits.
void Drop_Deferred_Jacobian();
// True while the last forward model's Jacobian waits.
bool Jacobian_Waiting();
// The waiting Jacobian of the model kept, formed now (with the complex
// model, also its resistivity block and the compression of its resistivity
// rows). 0 (also when none waits), or the error of its steps (reported;
// Next_Step_Flag set).
int Form_Waiting_Jacobian(System_Info_Record* system, Inversion_Model* model, Window_Handle window);
// dump3d4.txt: the model, the data and their calculated values.
void Write_Model_Response_Dump(const Survey_Data* survey, int64_t model_values, int64_t data_count,
                               float minimum, float maximum, const float* calculated,
                               const float* model_values_array, const char* path,
                               Window_Handle window);

// ---- New model and line search ----------------------------------------------

// Every element whose magnitude exceeds limit becomes +limit or -limit.
void Clamp_Values(int64_t count, float* values, float limit);
// rt = rtold x exp(step x dm) over the model cells (dm_step receives step x dm),
// the electrode shifts scaled alike and, with resistivity and IP in one
// vector (complex_ip_model), the IP parameters ip_param_old + step x (the IP
// changes after the cells) with the IP values by Update_IP_Model.
void Apply_Model_Step(float step, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq);
// The shorter step of a worse new model: dm (with the electrode shifts)
// times factor, rt = rtold x exp(dm) over the model cells, the movable
// electrodes moved from their start-of-iteration positions by the shortened
// shifts, dm_last = dm.
void Shorten_Model_Step(float factor, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq);
// 1 (after a message, with the damping factor doubled) when a resistivity of
// rt is 1e-6 or less or above 1e7 and the logarithm of the data is inverted.
int Check_New_Model_Range(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                          Lsq3d* lsq, int unattended, Window_Handle window);
// The step length of the line search from the misfits at steps 0, 1 and
// trial: e + 0.01 while the misfit still falls at the trial step; the vertex
// of the parabola through the three misfits when it opens upwards, held
// within [-0.1, trial + 0.01]; otherwise (a parabola that is a line or opens
// downwards) the better of the two steps tried.
float Choose_Line_Search_Step(float rms0, float rms1, float trial, float rms2);
// The new model of the iteration with its line search (one forward model per
// trial); the last forward call also writes the Jacobian of the chosen model.
int First_New_Model(System_Info_Record* system, Graphics_Settings_Record* gs,
                    Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq, int unattended,
                    Window_Handle window);

// ---- Display and convergence --------------------------------------------------

// The status line of the iteration and the text line "Iteration %d, RMS
// error %.2f" in the main window (and its off-screen copy); the contoured
// sections are drawn by the section display.
void Display_Model_Iteration(System_Info_Record* system, Graphics_Settings_Record* gs,
                             Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                             Window_Handle window);
// Where the next text line of the run goes (pixels); the run's information
// lines set it.
void Set_Run_Text_Position(int x, int y);
int Run_Text_Y();

// The dialogs of the convergence check, set by the settings dialogs. Without
// them the run adds no iterations at the limit and keeps its convergence
// limit.
// Number of iterations to add (0 stops), the dialog opened with the default
// extra_iterations.
extern int (*Ask_Iterations_To_Add)(Inversion_Model* model, Window_Handle window);
// A new convergence limit (percent) is written into the model.
extern void (*Ask_Convergence_Limit)(Inversion_Model* model, Window_Handle window);

// Ends an iteration: the damping factor of the next one, the convergence test
// and the iteration limit; advances nitcount when the run goes on. 1 ends the
// iterations (the final steps follow), 0 goes on.
int Check_Convergence(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                      Lsq3d* lsq, int unattended, Window_Handle window);
// Relative change of the misfit in percent, (old - new) x 100 / old; 0 when
// both are 0 (an exact fit has nothing left to gain) and -100 when the old
// misfit was 0 and the new one is not.
float Relative_Misfit_Change(float rms_old, float rms);

// ---- Closing sections ---------------------------------------------------------

// Appends the closing sections of the results file of a completed run and
// sets results_ready (Show_Last_Results). 0, or 1 when the file could not be
// opened or written (reported).
int Save_Results(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                 Lsq3d* lsq, const char* results_file_name, int unattended, Window_Handle window);
