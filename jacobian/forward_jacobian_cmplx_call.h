// The call point of the complex Jacobian after a complex (IP) forward model.
//
// Forward_Model_Complex calls Forward_Model_Complex_Jacobian_Steps once the
// calculated data and misfits of the model are known and valid, when the
// Jacobian is asked. The forward model has left for it: the node potentials
// of every source in potentials_nodes.bin and potentials_nodes_i.bin
// (fd->nodes_path, fd->nodes_i_path, one offset fd->node_offsets for both),
// for finite elements the element coefficients in fd->jacobfx_path, and the
// complex potential difference of every datum (diff_re, diff_im) with its
// geometric factor. Under the complex layered references
// (fd->paired_node_files 1, source_mode 2) the node files hold u + w, their
// ".minus" twins u - w, and the rows follow jacobian/complex_source_terms.h. The steps: the derivative rows by data values or by
// electrode pairs (fast_jacobian), converted into the resistivity and IP
// blocks of the run's layout, in place (direct_ip_jacobian 1) or from the
// row files (jacobian/complex_jacobian.h). Current and potential roles are
// exchanged by reciprocity only for four-electrode data without far
// electrodes, as in the resistivity Jacobian.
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
int Forward_Model_Complex_Jacobian_Steps(const Forward_Complex_Jacobian_Request* request);
