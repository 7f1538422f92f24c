// The inversion of a data set with borehole electrodes.
//
// A borehole run has the phases of the main driver (inversion/
// invert_data_set.h) and shares its steps: the least-squares record, the
// buffer files, the roughness filter and fixed regions, the normal
// equations, the least-squares step, the model display, the results file
// and its closing sections, and the one clean-up that every path reaches.
// Its own are the borehole mesh (forward/mesh_borehole.h) and forward model
// (borehole/borehole_forward.h), the homogeneous starting model (with the
// data corrected for far electrodes), the line search and the end of each
// iteration. IP data are inverted after the resistivity iterations by the
// sequential IP inversion of the main run (inversion/ip_inversion.h), on the
// borehole forward model; time-lapse IP data series by series
// (borehole/ip_bore.h). Time-lapse data are inverted as in the main run, by
// either method: one model per series, the series' Jacobians merged into the
// time-lapse Jacobian (jacobian/time_lapse_jacobian.h). Sharp boundaries of
// the data file cut the roughness filter between the regions, as in the
// main run. The L-curve chooses the damping of the resistivity iterations
// also with IP data; the IP iterations keep their own damping schedule.
//
// Refused at the start with a message naming them: the options that the
// main driver refuses (Unsupported_Run_Option).
#pragma once

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// One borehole inversion run. The borehole model layers (setmodelbor) have
// been laid out; data_file_name is shown to the user; unattended is non-zero
// in batch runs; results_file_name is the full path of the results file.
// Returns how the run ended (Run_Outcome of inversion/invert_data_set.h).
int deconbor(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model, Survey_Data* survey,
             const char* data_file_name, int unattended, const char* results_file_name, Window_Handle window);

// The homogeneous starting model of a borehole run (every time series), its
// calculated values, residuals and misfit. With far electrodes the starting resistivity is the
// geometric mean of the data corrected to their four-electrode geometric
// factor (direct and image terms in the whole space; it becomes data_scale of
// the survey), and a datum whose factor sum is below 1e-6 stops the run with
// a message naming its electrodes. Resistivity data whose starting values
// fail the range check are listed in chkres1.txt in the buffer folder.
// 0, or 1 after a message.
int Calculate_Initial_Misfit_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                                  Lsq3d* lsq, int unattended, Window_Handle window);

// Step length of the borehole line search from the misfits at 0 (rms0), 1
// (rms1) and the trial step (0.5 after a worse full step, else 1.5): 1.65
// when the misfit still falls at 1.5; otherwise the line-search step of the
// main run (the vertex of an upward parabola, held within -0.1 and just past
// the longer step, or the better tried step).
float Bore_Line_Search_Step(float rms0, float rms1, float trial, float rms2);

// The new model of an iteration: the update clamped to the largest change,
// the full step, and (when the line search is on or the full step is worse,
// never in iteration 2) one trial step and the chosen step, replaced by the
// better tried step when it is worse than that. The model kept has its
// forward model and Jacobian. 0, 1 (model out of range; reported) or the
// status of a forward model.
int First_New_Model_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                         int unattended, Window_Handle window);

// The end of an iteration: the damping factor of the next one (x0.35, not
// below the minimum), the convergence test from iteration 3 on (a question
// in interactive runs), the iteration count and the offer of more
// iterations at the limit (at most 30). 1 ends the iterations, 0 goes on.
int Check_Convergence_Bore(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                           int unattended, Window_Handle window);
