// Data error weights and the misfit statistics of a run.
//
// When a data file carries error estimates every datum is weighted by the
// inverse of its error: set_error_vec turns the absolute errors into the
// run's error vector (relative resistivity errors plus a noise floor, then
// smoothed IP errors), and Normalise_Error_Vector scales each half so that the
// weights 1/error average 1 (error_scaling 0) or peak at 1 (error_scaling 1).
// The forward steps divide each residual by its entry.
//
// Misfit convention: a mode argument selects the norm. Mode 0: sum of
// squared residuals, result sqrt(sum / n). Mode not 0 (robust, L1): sum of
// absolute residuals, result sum / n. Sums are kept in single precision, as
// the misfits of the results file were always formed.
//
// Error-vector layout: entries 0 .. NT-1 relative resistivity errors; with IP
// data (ip_type >= 1) entries NT .. 2 NT-1 the IP errors. NT is the number of
// data of all series (Run_Data_Total).
//
// Survey_Data fields used here (misfit name: record field): app_res_error:
// data_error, app_ip: ip_value, app_ip_error: ip_error, datum_present:
// data_valid, num_data_all: num_data_total, error_scaling_type:
// error_scaling, ip_frequency_1/_2: ip_param1/_2. Inversion_Model:
// error_floor_fraction: error_vector_value.
#pragma once

#include <cstdint>

struct Inversion_Model;
struct Survey_Data;

// Number of data of all series: num_data for one series, else num_data_total
// (num_data x ntime when that was not set).
int64_t Run_Data_Total(const Survey_Data* survey);

// The data-present flags of the entries of all series (data_valid), which
// hold in the full layout only (one per datum and series); null for one
// series and for the compact layout, whose entries are all data present.
const char* Run_Present_Flags(const Survey_Data* survey);

// Fills error_vector (2 NT entries with IP data, NT otherwise) and returns
// the noise floor added to the relative resistivity errors (also in
// *error_floor); *ip_error_mean receives the mean absolute IP error (0
// without IP). A zero error counts as absent: it takes no part in the noise
// floor and the datum gets the mean of the present errors; a half whose
// errors are all absent keeps weights of 1. The floor fraction of the model
// is used within 0.3 .. 0.7 with IP data and is never changed.
float set_error_vec(const Inversion_Model* model, const Survey_Data* survey, float* error_floor,
                    float* ip_error_mean, float* error_vector);

// Scales the error vector in place (see above); called by set_error_vec.
void Normalise_Error_Vector(const Survey_Data* survey, float* error_vector);

// Resistivity misfit of n data: residual ln(measured / calculated) (ohminv
// 0; the relative difference when calculated <= 0) or (measured -
// calculated) x weight (ohminv not 0), divided by the error vector entry when
// the survey carries errors. A datum missing from its series (ntime >= 2,
// datum_present 0, all_data_present 0) takes calculated = measured, residual
// 0, and is not counted; the divisor is the number counted (n when none).
// The request holds the data and where the residuals go; mode selects the norm.
struct Resistivity_Misfit_Request {
    const float* error_vector = nullptr;   // null: no error weights
    int all_data_present = 0;              // 1: every datum of every series counts
    int ntime = 1;                         // series of the data
    const char* datum_present = nullptr;   // n flags, 1 for a datum present in its series
    int64_t n = 0;
    int ohminv = 0;
    float* calculated = nullptr;           // missing data take the measured value
    const float* measured = nullptr;
    const float* weights = nullptr;        // ohminv not 0
    float* residuals = nullptr;            // out: n residuals
};
float Calculate_RMS_Resistivity(const Survey_Data* survey, float mode, const Resistivity_Misfit_Request* request);

// The n data of a pair of forward models (DC and IP) for
// Calculate_RMS_IP_Pairs, and where the calculated IP and residuals go.
struct IP_Pairs {
    int64_t n = 0;
    float* ip_resistivity = nullptr;            // times the factors in place (ohminv not 1)
    const float* geometric_factors = nullptr;
    const float* dc_resistivity = nullptr;
    const float* measured_ip = nullptr;
    int range_switch = 0;
    const char* range_ok = nullptr;
    float* ipm = nullptr;                       // out: calculated chargeability
    float* ip_residual = nullptr;               // out: measured - calculated
};

// IP misfit of pairs of forward models: the IP-model values are multiplied
// by the geometric factors (unless ohminv is 1, stored), the calculated
// chargeability is 1 - rho_dc / rho_ip (the measured IP where the range
// switch is on and range_ok is 0), residual = measured - calculated.
float Calculate_RMS_IP_Pairs(float mode, int ohminv, const IP_Pairs* pairs);

// The same over the N data of the first series with the survey's measured
// IP; dc_out receives the calculated DC values times the factors.
float Calculate_RMS_IP(const Survey_Data* survey, const Inversion_Model* model, float mode,
                       float* dc_out, const float* dc_calculated, float* ip_values,
                       const float* geometric_factors, float* ipm, float* ip_residual);

// Combined, resistivity and IP misfit of time-lapse IP data from the two
// residual halves (n each); does nothing unless ip_type >= 1 and ntime >= 2.
// The request holds the halves and where the three misfits go.
struct Time_Lapse_Misfit_Request {
    int ip_type = 0;
    int64_t n = 0;
    const float* r1 = nullptr;             // n resistivity residuals
    const float* r2 = nullptr;             // n IP residuals
    float* combined = nullptr;             // out
    float* resistivity_misfit = nullptr;   // out
    float* ip_misfit = nullptr;            // out
};
void Calculate_RMS_Time_Lapse(const Survey_Data* survey, const Inversion_Model* model, float mode,
                              const Time_Lapse_Misfit_Request* request);

// IP misfit in the unit of the survey's IP quantity over N x ntime entries
// with a valid IP value.
float Calculate_RMS_IP_Units(const Survey_Data* survey, float mode, const float* measured_res,
                             const float* calculated_res, const float* measured_ip,
                             const float* calculated_ip);
