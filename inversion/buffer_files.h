// The buffer files of an inversion run and the run settings prepared with
// their names.
//
// Set_Buffer_File_Names is called once at the start of every run: it
// prepares the run-dependent settings of Inversion_Model that the later steps
// read, builds the names of the run's buffer files in the current buffer
// folder (so a change of buffer drive takes effect at the next run) and the
// number of vertical mesh nodes. The run's mesh and water-layer arrays belong
// to the forward-model mesh record, which allocates them itself.
//
// A run lowers three damping settings while it works: the reference damping
// factors (resistivity and IP) to a tenth for the first iteration, and the
// minimum damping factor to 0.7 of its setting under the robust model
// constraint; a run on data without IP also switches the complex resistivity
// model off. Set_Buffer_File_Names keeps the user's values in the model
// (run_damping_saved and the *_saved fields), and the run's clean-up calls
// Restore_Run_Damping_Settings on every path, so that a run that fails,
// is stopped or completes leaves those settings as the user set them.
//
// Field names (run name: record field): ip_reference_damping,
// reference_damping and minimum_damping: ip_reference_damping,
// reference_damping, min_damping; complex_resistivity: use_complex_model;
// use_ip_data: apparent_ip_in_res; save_space_filter: save_filters;
// time_damping_run: run_cross_time_damping; time_filter_count:
// time_filter_builds; time_block_hessian (in use): time_block_storage;
// time_block_width: time_block_band_width; both L-curve dampings:
// lcurve_damping, lcurve_damping_ip; memory_budget (System_Info):
// Block_Budget_Bytes.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// Run set-up of the settings and the buffer-file names (see above). 0, or 1
// when a buffer-file path does not fit its name field (nothing is named then;
// the run must not start).
int Set_Buffer_File_Names(Inversion_Model* model, System_Info_Record* system,
                          Survey_Data* survey, Window_Handle window);

// Puts back the settings that the run lowered (see above) when a run saved
// them; does nothing otherwise, so it may run more than once.
void Restore_Run_Damping_Settings(Inversion_Model* model);

// Number of Hessian values of the run: n x n with n = nparam_all (doubled for
// the complex IP model), or the band form n x (nparams + 1) for time-lapse
// data with the block Hessian in use; sets time_block_band_width.
int64_t Get_Hessian_Size(Inversion_Model* model, int ntime, int ip_type);
void Set_Time_Block_Hessian_Width(Inversion_Model* model, int ntime);

// Empties and deletes the run's buffer files and the program's work files of
// System_Info (dumpdata.bin, temp.bmp, rjxxxxxx.bin, coord_topo.bin,
// nodesfile_x.bin), at the end of an inversion run.
void Reset_Buffer_Files(System_Info_Record* si, Inversion_Model* model);
