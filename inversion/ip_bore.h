// The IP inversion of a borehole run: after the resistivity iterations, an IP
// model (one chargeability per cell, V/V) is fitted to the measured IP with
// the resistivity model held fixed, on the transformed IP parameters.
//
// Every IP iteration forward-models rt / (1 - m), forms the IP Jacobian from
// the resistivity Jacobian of the last model, solves the damped least-squares
// step, shortens a step that raises the IP misfit to 0.381966 of itself, and
// (in the first two iterations, after a worse step or with the line-search
// option) searches the step length on the IP misfit predicted from the
// residuals before and after the step and J x step, so that the search costs
// one Jacobian product and one forward model. Each iteration is appended to
// the results file; the damping falls by 0.35 per iteration (not below the
// minimum), and the iterations end at convergence, at the iteration limit or
// on the Next button.
//
// Time-lapse data: the IP model of every series in turn, by these
// iterations on the series alone (its resistivity model, calculated values,
// measured IP and the Jacobian of its model, formed again for it); after the
// last series one results block per IP iteration holds the IP models of
// every series (a series whose iterations ended earlier keeps its last).
#pragma once

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Lsq3d;
struct Survey_Data;
struct System_Info_Record;

// 0 when the IP iterations ran to their end or do not apply (no IP data, or
// the sequential method not selected); 1 after a stop by the user
// (User_Abort_Flag set; the caller reports it) or a failed check, 2 after an
// IP model out of the IP range, otherwise the error of the failing step
// (reported). path is the results file the run appends to. The resistivity
// iteration count is kept in nitcount; last_iteration receives the number of
// IP iterations written, whose misfits and times follow the resistivity
// iterations in the histories.
int Invert_IP_Model_Bore(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                         Survey_Data* survey, Lsq3d* lsq, int unattended, const char* path, Window_Handle window);
