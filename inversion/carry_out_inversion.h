// The Carry out inversion command (501) and the entry of the unattended
// runs: the checks of the loaded data set, the model layers, the method
// chosen for the memory of the machine, the confirmation, the results file
// name and the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_types.h"

struct Command_Entry;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// The command (see above). *program_state becomes 501 after a run (a menu run
// also marks the data set as to be read again, except during the
// volume-of-investigation command, 1931). Returns how the run ended
// (Run_Outcome of inversion/invert_data_set.h; RUN_NOT_STARTED when the
// command stopped before the run).
int Carry_Out_Inversion(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                        Survey_Data* survey, Inversion_Model* model, Window_Handle window);
// The dispatcher's handler of command 501 on the shared records, inside the
// run guard (Begin_Run / End_Run).
int Carry_Out_Inversion_Command(const Command_Entry* entry, Window_Handle window);

// Entry of the batch and volume-of-investigation runs (and of the command):
// refuses a trapezoidal grid with degenerate cells ("Model Grid Error
// Message", RUN_NOT_STARTED, nothing written), otherwise switches the line
// search off for time-lapse data and runs Invert_Data_Set.
int Check_Grid_And_Invert(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                          Survey_Data* survey, const char* data_file_name, int unattended,
                          const char* results_file_name, Window_Handle window);


// The standard or the incomplete Gauss-Newton method for the memory of
// the machine (memory_bytes, the largest block): the incomplete method with
// compression when the Jacobian (40 F G / 9 bytes) or the normal equations
// (80 G^2 / 9) do not fit, F data and G parameters of all series.
int Select_Optimisation_Method(Inversion_Model* model, int ntime, int num_data, int ip_type,
                               int64_t memory_bytes);
// The incomplete method when the Jacobian (4 num_data nparam bytes) or the
// Hessian (4 nparam^2) exceeds 0.85 of memory_mb; returns the Hessian bytes.
double Choose_Optimisation_Method_By_Memory(Inversion_Model* model, double memory_mb, int64_t num_data,
                                            int64_t nparam);
// Jacobian compression by method: the user's choice is kept in
// data_compression_choice while the incomplete method compresses.
void Set_Data_Compression_For_Method(Inversion_Model* model);
// Movable electrodes: only with the trapezoidal grid (grid_type 2).
void Set_Electrode_Shift_Mode(Inversion_Model* model, Survey_Data* survey);
// The fast (pair) Jacobian off when its pair rows exceed 4/5 of memory_bytes.
void Check_Fast_Jacobian_Memory(Inversion_Model* model, int64_t pair_count, int64_t memory_bytes);
