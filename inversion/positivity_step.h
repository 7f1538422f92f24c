// The positivity-constrained refinement of a time-lapse run.
//
// After the ordinary iterations a run with positivity_used 1 .. 4 and
// several series moves the model of every series into the constraint
// (lsq/positivity_limits.h), then refines it for positivity_iterations
// Gauss-Newton steps in which each parameter is the bounded transform u of
// its resistivity: the Jacobian files of the run are rescaled by d(ln m)/du
// for the normal equations, the damping factors are divided by the square of
// the mean magnitude of d(ln m)/du, the model smoothness of the right-hand
// side and the resistivity limits are off, and the line search tries the
// full step, the half step and the vertex of the parabola through them.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Lsq3d;
struct Results_File_Target;
struct Survey_Data;
struct System_Info_Record;

// The Jacobian files a run's normal equations and solver read, and the
// untransformed copies kept while they are rescaled.
struct Positivity_Jacobian_Files {
    int count = 0;
    const char* path[2] = {nullptr, nullptr};
    const char* copy[2] = {nullptr, nullptr};
    int scaled = 0;   // 1: the files are rescaled and the copies hold the originals
};

// Which files the run's method reads: the standard method gradmatrix.bin
// (with the Hessian time blocks gradtime.bin too), the incomplete method the
// block rows of gradtime.bin and the row file grrowt, or with the compressed
// Jacobian (truncated solver) the series blocks of gradtime.bin alone.
void Positivity_Jacobian_File_Set(const Inversion_Model* model, const Survey_Data* survey,
                                  Positivity_Jacobian_Files* files);

// Multiplies the Jacobian of every parameter p (S nparams columns) in the
// files by derivative[p], keeping each original under its copy name. 0; 1
// when a file cannot be read or written or has not the size of the run's
// Jacobian (reported with the file name; every file is then as it was).
int Transform_Jacobian_Files(const Survey_Data* survey, const Inversion_Model* model, const float* derivative,
                             Positivity_Jacobian_Files* files, int unattended);
// Puts the originals back when the files are rescaled (a step that ends
// before the next Jacobian was written); otherwise removes the copies.
void Restore_Jacobian_Files(Positivity_Jacobian_Files* files);
// The files hold a fresh Jacobian: the copies are removed.
void Drop_Jacobian_Copies(Positivity_Jacobian_Files* files);

// The refinement; the models it accepts are appended to the results file.
// The damping factors, sm and limit_resistivity are the run's own again when
// it returns. 0; non-zero after a failure that has been reported (or a stop
// by the user, User_Abort_Flag set).
int LS_Positivity_Constraint_Model(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                                   Survey_Data* survey, Lsq3d* lsq, Results_File_Target* results, int unattended,
                                   Window_Handle window);
