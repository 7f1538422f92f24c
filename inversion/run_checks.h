// Pre-checks of an inversion run: buffer disk space with the memory layout of
// the Jacobian and Hessian, and the misfit of the homogeneous starting model.
//
// Survey_Data fields (run name: record field): mean_app_res: data_scale
// (geometric mean of the data), remote_count: num_remote, exact geometric
// factor flag: exact_geofac, tank_walls: tank_model, datum_present:
// data_valid, num_present: num_data_present, the remote electrodes: c2_remote_*
// and p2_remote_*, electrodes per datum: data_nelec; data_scale of the run
// (resistance scale factor): geofac_scale.
#pragma once

#include "platform/window_types.h"

struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// Refuses a run whose buffer drive cannot hold its Jacobian files and
// settles botharray (2 in memory, 3 on disk), icg and data_compression for
// the memory of the machine. 0 to go on, 1 when the drive is too small (the
// user has been told; unattended runs use the temporary message).
int Check_Buffer_Disk_Space(System_Info_Record* system, Inversion_Model* model,
                            Survey_Data* survey, Lsq3d* lsq, int unattended, Window_Handle window);

// Starting model (a homogeneous half-space of the data's mean resistivity),
// the remote-electrode checks and conversion, the calculated values,
// residuals and misfit of the starting model (resistivity, IP, time-lapse).
// When the logarithm of the apparent resistivity is inverted (ohminv 0) a
// measured value of 0 or less is refused, with a message naming the datum,
// before anything is computed. 0 to go on, 1 when the run must stop.
int Calculate_Initial_Misfit(Lsq3d* lsq, System_Info_Record* system, Inversion_Model* model,
                             Survey_Data* survey, int unattended, Window_Handle window);
