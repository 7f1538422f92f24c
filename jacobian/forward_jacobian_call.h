// The call point of the Jacobian after a resistivity forward model.
//
// Forward_Model_Resistivity calls Forward_Model_Jacobian_Steps once the
// calculated data, misfits and RMS of the model are known and valid, when the
// Jacobian is asked. The steps behind it: the Jacobian by data values or by
// potential pairs on the finite-difference or finite-element mesh from
// potentials_nodes.bin (fd->node_offsets, fd->nodes_path; for finite elements
// also the element coefficients in fd->jacobfx_path), the electrode-position
// Jacobian of movable electrodes, the Jacobian time, and the compression of
// the Jacobian rows. Current and potential roles may be exchanged by
// reciprocity only for four-electrode data without far electrodes.
#pragma once

#include "forward/forward_jacobian_steps.h"
#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Forward_Model_Data;
struct Run_Report;

// 0 success; otherwise the error number of the failing step (its message in
// request->report).
int Forward_Model_Jacobian_Steps(const Forward_Jacobian_Request* request);

// The rows of both ways of paired sources made one: target = (plus -
// target) / 4, value by value (float32 files of one size); plus is removed.
// 0 success, 1 a file that cannot be read or written or sizes that differ.
int Combine_Paired_Halves(const char* plus, const char* target);

// Hands the Jacobian steps down to the forward model
// (forward/forward_jacobian_steps.h): the resistivity and complex steps and
// the resistivity block of a joint complex Jacobian.
void Install_Jacobian_Steps();
