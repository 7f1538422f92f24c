// The Jacobian of a resistivity forward model, computed right after the
// forward model from its node potentials (called by the forward-model driver
// through Forward_Model_Jacobian_Steps, jacobian/forward_jacobian_call.h).
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Forward_Jacobian_Request;
struct Forward_Model_Data;
struct Inversion_Model;
struct Jacobian_Data_Request;
struct Survey_Data;
struct System_Info_Record;

// Fractions of the first n data whose current electrodes (C1, and C2 of
// four-electrode data), and whose potential electrodes (P1, and P2 of data
// with three or more electrodes), equal those of the datum before.
void Electrode_Repeat_Ratios(const Survey_Data* survey, int n, float* current, float* potential);

// The fields of a Jacobian request taken from the forward request q (its
// last forward model q->fd, survey and model) alike by every caller: data,
// errors and weights of the first q->ndata data, m model blocks, the
// electrode roles (array code q->array_code, or the survey's when it is
// negative), the mesh geometry and the buffer files of the potentials, the
// coefficients and the rows. q->jacobian_path, misfit, eps and report are not
// read; the caller sets jacobian_path, report and what its own method needs.
void Set_Jacobian_Request_From_Forward(Jacobian_Data_Request* r, const Forward_Jacobian_Request* q, int m);

// The Jacobian by data values on the mesh of the last forward model (finite
// differences or finite elements) into the row file grrowt (buffer-file slot
// 0), re-sorted into request->jacobian_path unless the run keeps the
// Jacobian in data order; records the Jacobian time. 0, or the error number
// of the failing step (reported there).
// With minus_nodes_path (the u - w vectors of singularity-free sources,
// jacobian/jacobian_by_data.h) the rows are those of the means of both ways
// of every pair, from both node files in one pass.
int Calculate_Forward_Model_Jacobian(const Forward_Jacobian_Request* request, const char* minus_nodes_path = nullptr);

// 1 when the Jacobian of the request's forward model takes the columns of
// movable electrodes (finite elements, moving electrodes of a grid survey).
int Jacobian_Has_Electrode_Columns(const Forward_Jacobian_Request* request);

// The columns of the movable electrodes' shifts after the model-cell columns
// of the Jacobian of the request's data (request->m cells): the derivatives
// of the finite-element matrix of the mesh of fd with cell conductivities
// sigma with respect to every electrode coordinate, the data derivatives
// from the node potentials of request->nodes_path, and those columns
// appended to request->row_path (incomplete method) or request->jacobian_path
// (model order). With ip_rows > 0 the model-order Jacobian has ip_rows
// rows of IP data after the request's data (the IP data in the resistivity
// step), whose shift derivatives are 0. 0, or the error number of the
// failing step (reported).
int Append_Electrode_Shift_Columns(const Jacobian_Data_Request* request, Forward_Model_Data* fd, float* sigma,
                                   int64_t ip_rows);
