// The complex (IP) forward model: apparent resistivity and apparent IP of a
// chargeable model.
//
// Every model cell has a resistivity rho (ohm m) and an IP value K (the
// ratio of the imaginary to the real part of its complex resistivity, V/V);
// its mesh cells get the complex conductivity 1 / (rho (1 + iK)). The mesh
// matrix is assembled twice by the real routines, once from the real and
// once from the imaginary conductivities, into one complex symmetric matrix,
// factorised once and solved for real unit currents by the shared electrode
// loop; with the complex source 2 (Forward_Model_Data::complex_source_mode)
// for the secondary potentials of the complex layered references instead
// (forward/source_layered_cmplx.h), without the discretisation correction,
// and with a Jacobian for the unit currents too (the paired node files of
// jacobian/complex_source_terms.h). For a homogeneous ground the complex matrix is
// the real one divided by (1 + iK), so every potential is the real one times
// (1 + iK).
//
// Order of one complex forward model (Forward_Model_Complex):
//   1. the resistivity driver's mesh steps (Forward_Model_Mesh_Steps);
//   2. the complex cell conductivities (Set_Mesh_Conductivity_cmplx);
//   3. the size and disk checks;
//   4. the complex solve (Forward_Model_FDF_cmplx_MKL_ll or
//      Forward_Model_FEM_cmplx_ll): v_file.tmp and v_file_i.tmp, and with the
//      Jacobian potentials_nodes.bin and potentials_nodes_i.bin, in the
//      layouts of forward/forward_model.h (the imaginary files are the real
//      ones' twins: one offset serves both; under the layered references
//      they hold u + w, their ".minus" twins u - w);
//   5. the two electrode potential matrices (Sort_Potentials), the complex
//      potential difference of every datum (Cal_App_Resis_cmplx), apparent
//      resistivity and IP (App_Resis_IP_From_Potentials_cmplx), the misfits
//      (Cal_App_Resis_Diff_cmplx);
//   6. the checks of the calculated values
//      (Check_Negative_Apparent_Resistivity_Out_Range_IP);
//   7. coord_topo.bin for the damped topography model, once per run;
//   8. when asked, the complex Jacobian (jacobian/forward_jacobian_cmplx_call.h).
//
// Per-datum arrays of a run hold the resistivity part first and the IP part
// from entry ndata_all = max(num_data_total, ndata); the model holds the
// resistivities of ntime x model_cells cells, then their IP values.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Forward_Model_Data;
struct Forward_Model_Request;
struct Run_Report;

// Valid range of a calculated apparent IP value (V/V) in the range check.
constexpr float APP_IP_VALID_MAX = 0.99f;

// The complex forward model of one data set (see the order above), asked by
// a Forward_Model_Request (forward/forward_model.h). model_res holds the
// resistivities and, from entry ntime x model_cells, the IP values; the
// resistivities are clamped in place. calc receives the apparent
// resistivities (resistances when ohminv is 1) and, from ndata_all, the
// apparent IP; misfit the differences likewise; data_errors is read likewise.
// *rms receives the combined misfit, *res_rms (when not null) the
// resistivity misfit, *ip_rms (when not null) the IP misfit. series_present
// (null: survey->data_valid) marks the data present in their series; the
// removal flags are survey->data_kept and survey->ip_valid. jacobian_path
// and eps are not read. Returns 0; 32 or 34 (buffer drive limits); 1 after a
// message; or the error of the solve or of the Jacobian. On any failure
// before the calculated data the caller's arrays keep their contents.
int Forward_Model_Complex(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                          const Forward_Model_Request* request);

// Complex conductivities of every mesh cell: the resistivities are clamped
// as by Set_Mesh_Conductivity (a NaN takes the upper limit), a NaN IP value
// counts as 0; each model cell's mesh cells get re = rho / F and
// im = -q / F with q = rho K, F = rho^2 + q^2; cells of fixed conductivity
// get their value and im = 0 (on a mesh with water levels the driver sets
// them after Set_Shift_Conductivity). Always 0.
int Set_Mesh_Conductivity_cmplx(Forward_Model_Data* fd, int64_t model_cells, float* model_res,
                                const float* model_ip, float* re, float* im);

// The fixed conductivity and im = 0 into every inactive mesh cell (laid out
// over all levels of the mesh).
void Apply_Fixed_Cell_Conductivity_cmplx(const Forward_Model_Data* fd, float* re, float* im);

// The complex finite-difference and finite-element solves of the mesh of fd
// with the conductivities re, im (mesh-cell arrays): two real assemblies into
// one complex symmetric matrix, compaction through tempfile.bin in folder,
// one analysis and factorisation, and the electrode loop. A failed assembly
// fails the model. *want_jacobian as for the real solves. 0, or 1 after a
// message.
int Forward_Model_FDF_cmplx_MKL_ll(Inversion_Model* model, Forward_Model_Data* fd,
                                   const char* folder, const float* re, const float* im,
                                   int want_jacobian, Window_Handle window);
int Forward_Model_FEM_cmplx_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                               const float* re, const float* im, int* want_jacobian,
                               Window_Handle window);

// Reads fd->potential_count values of v_file.tmp into values and as many of
// v_file_i.tmp after them. 0, or 1 after a "File Error" box in report (a
// short or missing file).
int Read_Electrode_Potentials_cmplx(const Forward_Model_Data* fd, float* values, Run_Report* report);

// For tests: called after a successful complex solve, before the potential
// files are read back (null in the program).
extern void (*Forward_Complex_After_Solve)(const Forward_Model_Data* fd);

// ---- Calculated data (forward/apparent_ip.cpp) -----------------------------

// The real and imaginary electrode potentials of a complex model: the two
// nelec x nelec electrode potential matrices (Sort_Potentials) and, read when
// remote is 1, their remote blocks (2 nelec + 1 values each).
struct Complex_Electrode_Potentials {
    int nelec = 0;
    int remote = 0;
    const float* matrix_re = nullptr;
    const float* matrix_im = nullptr;
    const float* remote_re = nullptr;
    const float* remote_im = nullptr;
};

// The real and imaginary potential difference of the first ndata data from
// the electrode potentials, and factor[i], the geometric factor k
// (geofac_scale for resistance data, ohminv 1).
void Cal_App_Resis_cmplx(const Survey_Data* survey, int ohminv, const Complex_Electrode_Potentials* potentials,
                         int ndata, float* diff_re, float* diff_im, float* factor);

// Apparent resistivity and IP from the differences (in place): amplitude 0
// gives IP = im / re (0 when re is 0) and rho = k re; amplitude 1 gives
// IP = im / a and rho = |k a| with a = |re + i im|. The differences are kept
// in the first ndata entries of keep_re and keep_im (for the Jacobian).
void App_Resis_IP_From_Potentials_cmplx(int amplitude, int ndata, float* keep_re, float* keep_im,
                                        float* calc, float* calc_ip, const float* factor);

// Differences and misfits of the resistivity part (as the resistivity model:
// log ratio, relative difference for calculated values <= 0, weighted
// difference for resistance data) over the data whose datum_valid is 1 (and,
// for time-lapse data, present in their series or all_series_complete), and
// of the IP part (measured - calculated) over the data whose ip_valid and
// datum_valid are 1; invalid data get calc = obs and a 0 difference.
// misfit_norm 0: root mean squares, otherwise mean absolute values. The IP
// misfit is 0 without valid IP data. Returns the combined misfit.
struct Complex_Misfit_Input {
    const Survey_Data* survey = nullptr;
    int ndata = 0;
    int ohminv = 0;
    int misfit_norm = 0;
    int ip_part = 1;                     // 0: the resistivity part only
    int all_series_complete = 0;
    const char* series_present = nullptr;
    const char* datum_valid = nullptr;   // null: every datum valid
    const char* ip_valid = nullptr;      // null: every IP value valid
    const float* obs = nullptr;
    const float* obs_ip = nullptr;
    const float* errors = nullptr;       // resistivity part (null: none)
    const float* ip_errors = nullptr;    // IP part (null: none)
    const float* weights = nullptr;
};
float Cal_App_Resis_Diff_cmplx(const Complex_Misfit_Input* in, float* calc, float* calc_ip,
                               float* res_diff, float* ip_diff, float* res_misfit,
                               float* ip_misfit);

// ---- Checks of the calculated values ---------------------------------------

// The calculated and measured values of the first n data of a complex model.
struct Complex_Data_Values {
    int n = 0;
    float* calc = nullptr;           // calculated apparent resistivities (or resistances)
    const float* obs = nullptr;      // measured
    float* calc_ip = nullptr;        // calculated IP values
    const float* obs_ip = nullptr;   // measured
};

// Range check of the values->n calculated apparent resistivities (not for
// resistance data) and IP values (|IP| <= 0.99 over the data with ip_valid 1; NaN is out
// of range). Passes: 0. Failed and auto_remove (remove_negative_calc) on:
// the offending data are removed (Auto_Remove_Neg_App_Res), fd->data_removed
// = 1, 0. Failed by the IP values only, removal off: ip_valid of the
// offending data is cleared and their calculated IP set to the measured,
// fd->data_removed = 1, 0. Failed by the resistivities, removal off: the
// messages, the offer of the trimmed data set, 1.
int Check_Negative_Apparent_Resistivity_Out_Range_IP(System_Info_Record* si, Survey_Data* survey,
                                                     Inversion_Model* model, Forward_Model_Data* fd,
                                                     const Complex_Data_Values* values, Window_Handle window);

// Removes from the inversion (flags cleared, calculated = measured) the data
// whose calculated resistivity is out of range (ohminv 0) or whose |IP| is
// above limit; with ohminv 1 only the IP part. Nothing when enable is not 1.
void Auto_Remove_Neg_App_Res(int ohminv, const Complex_Data_Values* values, float limit, int enable,
                             char* datum_valid, char* ip_valid);

// Offers to save the data set without the count entries whose calculated
// values are invalid as "<data file without extension>_trim_pos.dat"; keep
// flags of its own, the loaded data set is not changed. Nothing in
// unattended runs. The question goes through Ask_Forward_Question
// (forward/forward_model.h), the other messages into report.
void Save_Postive_App_Res_IP(System_Info_Record* si, Survey_Data* survey, const float* calc, const float* calc_ip,
                             int64_t count, int unattended, Run_Report* report, Window_Handle window);
