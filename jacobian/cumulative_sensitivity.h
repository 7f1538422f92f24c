// Cumulative sensitivity and model uncertainty of every model parameter from
// the run's Jacobian file.
//
// For parameter j with Jacobian column J_1j .. J_nj:
//   S_j = sum |J_ij| (single-precision sum), the cumulative sensitivity,
//         divided by the mean over the parameters when normalised;
//   Q_j = sum J_ij^2 (+ damping x the diagonal entry of the parameter's
//         roughness-filter row, model-order file only);
//   U_j = (exp(rms / sqrt(Q_j)) - 1) x 100, the relative change (percent) of
//         the parameter's resistivity that changes the data by the RMS misfit.
// The model-order file gradmatrix.bin (slot 11) is read unless the run keeps
// its Jacobian in data order (slot 0, grrowt).
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Run_Report;

// A parameter the data do not see (Q_j = 0) has no finite uncertainty; it
// gets this value instead of infinity.
constexpr float Sensitivity_Uncertainty_Limit = 1e10f;

struct Sensitivity_Summary {
    float mean = 0;   // mean of S_j before the normalisation
    float max = 0;    // largest and smallest S_j after it
    float min = 0;
    int ready = 0;    // 1 when the values are valid
};

// values receives S_j at 0 .. P - 1 and U_j at P .. 2P - 1 (2P floats). n
// data, P parameters, damping the run's damping factor (the roughness term is
// added when above 0), rms the current RMS misfit. Reads the Jacobian file and
// options (data order, normalisation, roughness filter, unattended flag) of
// model. Returns 0, 1, or the code of the whole-matrix read (the error of the
// calculation; summary->ready stays 0).
int Calculate_Sensitivity_From_Jacobian(const Inversion_Model* model, int64_t n, int64_t P,
                                        float damping, float rms, float* values,
                                        Sensitivity_Summary* summary, Run_Report* report);
