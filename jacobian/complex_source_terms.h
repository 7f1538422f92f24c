// The complex Jacobian under the complex layered references of the
// electrode sources (forward/source_layered_cmplx.h).
//
// A datum keeps the mean of both ways of its pairs, e_P' u*_C and e_C' u*_P,
// u*_a = K*^-1 q*_a the potential of electrode a's source q*_a = K_ref* g*_a,
// w*_a = K*^-1 e_a that of its unit current (read as its potential is). Its
// derivative by the complex conductivity sigma*_j of model cell j is, per
// pair (complex symmetric K*, no conjugates),
//   -(w*_P' dK* u*_C + w*_C' dK* u*_P) / 2 + (w*_P' dq*_C + w*_C' dq*_P) / 2.
// The first part is the unit source's complex rows run once on the node
// files of u* + w* and once on those of u* - w*, the rows of both combined
// as (plus - minus) / 4. The second part follows the layered column of each
// source: q*_a depends on the column's complex layer conductivities sigma_k,
// each the area-weighted geometric mean of its footprint cells, so that
// d ln sigma_k / d sigma*_j is the area share of the cells of j over
// sigma*_j. dq*_a / d ln sigma_k is taken by central differences of the
// whole source (its complex table, g* and K_ref* g*, the values next to the
// source included), which is holomorphic in sigma_k.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

struct Forward_Complex_Jacobian_Request;
struct Complex_Jacobian_Request;
struct Run_Report;

// One addition to a derivative row: datum, model cell, dV* / d sigma*.
struct Complex_Row_Entry {
    int datum = 0;
    int64_t cell = 0;
    std::complex<double> value;
};

// The source terms of every datum (in data order, cells ascending), read
// from the paired node files the complex layered loop left. 0 (none when
// the model does not take the layered references), or 1 after a message.
int Complex_Layered_Source_Entries(const Forward_Complex_Jacobian_Request* q, std::vector<Complex_Row_Entry>* entries);

// The entries added to the derivative row files (rows of m floats, real
// and imaginary parts). 0, or 1 after a message.
int Add_Complex_Row_Entries(const std::vector<Complex_Row_Entry>& entries, int64_t m, const char* row_path,
                            const char* row_i_path, Run_Report* report);

// The derivative rows (row_path, row_i_path of request) of a complex model
// under the layered references: the source terms, rows (one of the row
// drivers of complex_jacobian.h, run with direct 0) on the u + w and the
// u - w node files, their combination and the source terms added. The node
// files are removed. 0, or 1 after a message.
int Paired_Complex_Rows(const Forward_Complex_Jacobian_Request* q, const Complex_Jacobian_Request* request,
                        int (*rows)(const Complex_Jacobian_Request*));
