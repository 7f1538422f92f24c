// The steps of a borehole run that differ from those of a surface run.
//
// A borehole run is the main driver (inversion/invert_data_set.h, deconbor)
// with these steps in place of the surface ones: the borehole mesh
// (forward/mesh_borehole.h) and forward model (Bore_Forward_Model_Call),
// the homogeneous starting model (with the data corrected for far
// electrodes), the weights of resistance data, the mesh warning, the line
// search, the range check of the calculated values and the end of each
// iteration. IP data are inverted after the resistivity iterations by the
// borehole IP inversion (inversion/ip_bore.h), time-lapse IP data series by
// series. Time-lapse data are inverted as in the main run, by either method:
// one model per series, the series' Jacobians merged into the time-lapse
// Jacobian (jacobian/time_lapse_jacobian.h). Sharp boundaries of the data
// file cut the roughness filter between the regions, as in the main run.
#pragma once

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// IP data of a borehole run are inverted by the sequential method, never
// with the complex resistivity model: the model is set so.
void Set_Borehole_IP_Method(Inversion_Model* model, const Survey_Data* survey);

// The removal of data with negative calculated values is not built for
// borehole data: a message, and the option is switched off for the run.
void Refuse_Borehole_Data_Removal(Inversion_Model* model);

// After LS_Set_Initial_Settings: resistance data (ohminv non-zero) take the
// weights 1 / (|d| + F), F a hundredth of the mean |d|, and the robust data
// constraint; with the robust model constraint the minimum damping becomes
// 0.4 of itself (the driver puts it back at its end).
void Set_Borehole_Data_Weights(Inversion_Model* model, const Survey_Data* survey, Lsq3d* lsq);

// After the starting forward model of an interactive run: when the smallest
// mesh spacing is below 1/1500 of the largest on a rectangular grid, asks
// whether to go on. false when the user does not answer Yes.
bool Borehole_Mesh_Accepted(const Inversion_Model* model, const Survey_Data* survey, int unattended);

// The range check of the calculated values of the new model (resistivity
// data only): 1 when a value is 0 or less or above 1e20, after dump3d4.txt
// in the buffer folder (interactive runs) or the temporary message; else 0.
int Check_Borehole_Response(System_Info_Record* system, const Inversion_Model* model, const Survey_Data* survey,
                            const Lsq3d* lsq, int unattended, Window_Handle window);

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
