// The Jacobian terms of the electrode sources that follow the model's cells
// (forward/source_field.h): the contact references of buried electrodes and
// the layered references of surface electrodes (forward/source_layered.h).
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
//
// A surface electrode a with a layered reference has the source
// q_a = K_ref g_a, K_ref = sum_k sigma_k K_k over the column's cell layers
// (K_k the part of K(1) of layer k) and g_a the layered ground's potential,
// so that per pair (a, b)
//   w_b^T dq_a / d ln sigma_k = sigma_k w_b^T K_k g_a + (K_ref w_b)^T dg_a / d ln sigma_k,
// dg_a the derivative of the remainder's recursion carried through the same
// filter and tables, next to the source the values that keep the rows there
// carrying its current alone (Layered_Source_Products forms these products
// without forming dq_a or dg_a, forward/source_field.h). sigma_k is the
// area-weighted geometric mean of the layer's footprint cells, so cell c of
// it changes ln sigma_k by its area share per unit of ln sigma_c.
//
// An electrode off the node lines under the layered references takes the
// same terms from the reference at its own point (the column of the cells
// around the point on the surface, the contact beside it when buried;
// forward/source_point.h), its source entering by its spread's nodes.
#pragma once

struct Forward_Jacobian_Request;
struct Survey_Data;

// The electrode pairs of datum i as the calculated value forms it (a, b,
// sign), slots 0-based (nelec, nelec + 1 the far electrodes): four-electrode
// data of array code 12 take their first pair alone, as the surface model's
// Datum_Potential_Difference does; the borehole model gives code 11. The
// count of pairs.
int Datum_Terms(const Survey_Data* survey, int array_code, int remote, int nelec, int i, int terms[4][3]);

// Adds the terms to the Jacobian files the paired steps left: the rows in
// data order in data_order_path, the columns in column_path (either may be
// null or missing). 0 (also when no electrode has such a reference), or 1
// after a message.
int Add_Source_Reference_Terms(const Forward_Jacobian_Request* request, const char* data_order_path,
                               const char* column_path);
