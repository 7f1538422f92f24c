// The movable electrodes of a trapezoidal grid as inversion parameters.
//
// Every grid electrode but the first (row 0 of elec_pos, which anchors the
// grid) may move in x, y and z. The k-th movable electrode (k = 0 .. n - 1,
// n = movable_electrodes) is elec_pos row movable_list[k] = k + 1, and adds
// three parameters after the model cells: x at cells + k, y at cells + n + k,
// z at cells + 2n + k. Every per-electrode array here (shifts, derivatives,
// Jacobian columns, filter rows) uses that x block, y block, z block order.
//
// A coordinate v is inverted as a parameter u. When the data file gives
// ranges of movement (elec_shift_type 1) and the axis is range-constrained
// (elec_move_x, _y or _z is 1), u is the bounded transform of v between the
// electrode's own limits (elec_bounded: 0 both limits, 1 lower limit, 2 upper
// limit; electrodes/bounded_transform.h); otherwise u = v. Positions are in unit
// electrode spacings.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Sets movable_electrodes = nelec - 1 and movable_list[k] = k + 1. Returns 0,
// or 1 when nelec - 1 exceeds the capacity of the list (nothing changed).
int Set_Movable_Electrodes(Inversion_Model* model, int nelec);

// u of coordinate axis (0 x, 1 y, 2 z) of elec_pos row electrode at position
// v, with that row's limits; and the inverse. The derivative dv/du at the
// row's current coordinate (1 for an axis that is not bounded; 0 for a
// two-sided range of zero width, which fixes that axis).
float Electrode_Position_Parameter(const Survey_Data* survey, int electrode, int axis, double v);
double Electrode_Position_From_Parameter(const Survey_Data* survey, int electrode, int axis, float u);
float Electrode_Shift_Derivative(const Survey_Data* survey, int electrode, int axis);

// out[k], out[n + k], out[2n + k]: x, y and z derivative of movable electrode k.
void Electrode_Transform_Derivatives(const Survey_Data* survey, const Inversion_Model* model, int n,
                                     float* out);

// mean_derivative of elec_position: the mean magnitude of the derivatives per
// axis; with one-sided limits averaged with the mean at the mid-points of the
// ranges, so that electrodes lying on their limits do not take the damping to
// 0. elec_pos is unchanged. Returns 0, or 1 after filling into report a failed
// allocation.
int Mean_Electrode_Transform_Derivative(const Survey_Data* survey, Inversion_Model* model, Run_Report* report);

// The damping factors in use (elec_damping_transformed) = the user's
// (elec_damping) x the mean derivative of each axis.
void Scale_Electrode_Damping(Inversion_Model* model);

// Fills elec_shift_x, _y and _z of elec_position (pointed at the shift block
// anew) with each movable electrode's parameter now minus its parameter at
// the start of the run (elec_pos_saved1). Returns 1 when some shift exceeds
// 1e-8 in magnitude, else 0.
int Get_Electrode_Shift_Parameters(Inversion_Model* model, Survey_Data* survey);

// Run start of a run with movable electrodes: the movable list, the mean
// derivatives and the scaled damping factors. Returns 0; 1 after a message
// when there are more movable electrodes than the program can hold or the
// work memory is missing (the damping factors are then the user's).
int Start_Electrode_Shift_Run(Survey_Data* survey, Inversion_Model* model, Run_Report* report);

// After an iteration of a run with "Fix electrodes in first iteration": each
// damping factor in use becomes the larger of 0.2 x its value and the user's.
void Decay_Electrode_Damping(Inversion_Model* model, int iteration);

// End of a run (every path): the damping factors in use are the user's again.
void Restore_Electrode_Damping(Inversion_Model* model);

// Moves the movable electrodes by the shift part of an update vector (x
// shifts, y shifts, z shifts of the movable electrodes) from their positions
// at the start of the iteration (elec_pos_saved2): with ranges the sum is
// formed in parameter space. The surface elevation of the grid (topo_grid)
// follows the z of each electrode, and with it the ground of the mesh
// (Set_Mesh_Surface_Elevations). Nothing happens without movable electrodes.
void Update_Electrode_Positions(Inversion_Model* model, Survey_Data* survey, const float* shifts);

// End of a run with movable electrodes, on every path: the damping factors
// in use are the user's, and the grid electrodes (with the ground elevation
// of the grid and of the mesh) are back where the run found them
// (elec_pos_saved1); the run's positions are in its results file.
void End_Electrode_Shift_Run(Survey_Data* survey, Inversion_Model* model);

// A run of several time series inverted together moves the electrodes once
// for all series (they stay where they are throughout a monitoring survey):
// its parameter vector holds the cells of series 0, 1, ... (nparams = the
// cells of one series) and then one x block, y block and z block of shifts
// shared by every series. Each series' Jacobian file holds its cells and
// then the shift columns of its data. Returns 3 x movable_electrodes for
// such a run, else 0 (one data set keeps its shifts inside nparams).
int64_t Shared_Series_Shift_Count(const Inversion_Model* model, const Survey_Data* survey);

// The shift columns of several series (shared after all series' cells) and
// of the complex resistivity model (from the resistivity rows of the complex
// Jacobian) exist only in the whole Jacobian of the standard method: true
// for a run that moves electrodes on the trapezoidal grid with time-lapse
// data or with IP data under the complex resistivity model. Such a run keeps
// the standard method that its shift set-up chose, also for resistance
// values (which one data set inverts by the incomplete method).
bool Shift_Columns_Need_Whole_Jacobian(const Inversion_Model* model, const Survey_Data* survey);
