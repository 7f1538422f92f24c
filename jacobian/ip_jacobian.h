// The IP Jacobian of the sequential IP inversion, derived from the
// resistivity Jacobian of the current model.
//
// The apparent chargeability of a datum is taken as 1 - rho_dc / rho_ip,
// rho_dc its calculated response without and rho_ip with chargeability;
// every element J (datum i, cell j) of the resistivity Jacobian becomes, with
// f = dK/dx of the IP parameter x of the cell (f(x) = 1, 2x, e^x or
// (upper - lower) sin 2x for the transforms 0 .. 3) and by ohminv:
//     0: J f rho_dc^2 / rho_ip^2,
//     1: J f rho_dc / (w rho_ip^2),
//     2: J f rho_dc K / (w rho_ip^2),
// w the datum's weight and K its geometric factor; 0 for a datum that is not
// valid (valid[i] other than 1) or whose divisor is 0.
//
// Three storage cases: A, the row file (data order, one row of N values per
// datum) into the IP row file; B, the whole-matrix file (model order, one row
// of R values per cell) streamed 1024 cells at a time into the output file;
// C, the same matrix read and written whole.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Inversion_Model;
struct System_Info_Record;
struct Run_Report;

struct IP_Jacobian_Request {
    Inversion_Model* model = nullptr;     // transform, limits, ohminv, compression, method
    const System_Info_Record* si = nullptr;
    int unattended = 0;                   // 0 interactive
    int row_files = 0;                    // non-zero: case A
    int storage_mode = 0;                 // cases B (3 or more) and C
    int64_t R = 0;                        // data
    int64_t N = 0;                        // model cells
    const char* valid = nullptr;          // per datum, 1 valid
    const float* x = nullptr;             // per cell, IP parameter
    const float* rho_dc = nullptr;        // per datum
    const float* rho_ip = nullptr;
    const float* K = nullptr;             // geometric factors
    const float* w = nullptr;             // data weights
    const char* matrix_path = nullptr;    // gradmatrix.bin (cases B, C)
    const char* row_path = nullptr;       // grrowt (case A)
    const char* ip_row_path = nullptr;    // grrowtip (case A)
    const char* output_path = nullptr;    // whole-matrix output (cases B, C)
    int robust = 0;
    const float* robust_weights = nullptr;  // per datum, for the column sums (null: 1)
    double* column_sums = nullptr;        // N sums of squares of the IP columns (case A;
                                          // incomplete Gauss-Newton with diagonal scaling)
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;         // takes the messages of a failure, for the run to show
};

// dK / dx of the IP parameter x for the transform of the run.
float IP_Parameter_Factor(int transform, float lower, float upper, float x);

// The IP Jacobian of the request; *mean_ip and *mean_res the mean absolute
// values of the IP and of the resistivity Jacobian. 0, or 1 after a report
// (no output file is left half-written).
int Calculate_IP_Jacobian(const IP_Jacobian_Request* request, float* mean_ip, float* mean_res);
