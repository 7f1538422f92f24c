// The Jacobian term of the contact references of buried electrodes
// (forward/source_field.h).
//
// The source of a buried electrode C whose cells above and below differ
// follows tau_C = ln(up / low), the difference of the mean logarithmic
// conductivities of its four cells above and its four cells below. A
// datum keeps the mean of both ways of its pairs, so that besides the
// kernels' -(w_P^T dK u_C + w_C^T dK u_P) / 2 its potential difference
// changes with tau_C by (w_P^T dq_C / dtau_C) / 2 per pair (C, P), w_P the
// potential of P's unit current and q_C C's source. The cell c above C
// changes tau_C by 1 / 4 per unit of ln sigma_c, the cell below by -1 / 4;
// the Jacobian entry of the model cell holding c (d ln value / d ln rho)
// gains minus the datum's normalising factor times that change.
#pragma once

struct Forward_Jacobian_Request;

// Adds the term to the Jacobian files the paired steps left: the rows in
// data order in data_order_path, the columns in column_path (either may be
// null or missing). 0 (also when no electrode has a contact reference), or
// 1 after a message.
int Add_Contact_Reference_Terms(const Forward_Jacobian_Request* request, const char* data_order_path,
                                const char* column_path);
