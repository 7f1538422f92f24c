// Data error weights and misfit statistics.
#include "inversion/misfit.h"

#include <algorithm>
#include <cmath>

#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"

// Turns measurement errors into divisors for the residuals, and reduces residuals to single misfit
// numbers. set_error_vec builds the error vector and ends by calling Normalise_Error_Vector;
// Calculate_RMS_Resistivity is the one misfit function here that divides by it. The Calculate_RMS
// functions pass their residuals one at a time to Accumulate and close the sum with Finish, except
// that Calculate_RMS_Time_Lapse forms two of its results itself. No state is kept between calls:
// results go to the caller's arrays, and some inputs, such as the calculated data and the IP-model
// values, are changed in place.
int64_t Run_Data_Total(const Survey_Data* survey)
{
    int64_t n = survey->num_data;
    if (survey->ntime <= 1)
        return n;
    if (survey->num_data_total > 0)
        return survey->num_data_total;
    return n * survey->ntime;
}

// The layout is recognised by its count: 100 data in 3 series make 300 entries in the full layout,
// so a total of 280 means a compact one, where data_valid would not line up with the entries.
const char* Run_Present_Flags(const Survey_Data* survey)
{
    if (survey->ntime < 2)
        return nullptr;
    const int64_t full = static_cast<int64_t>(survey->num_data) * survey->ntime;
    return Run_Data_Total(survey) == full ? survey->data_valid : nullptr;
}

namespace {

// Adds |r| (mode not 0) or r^2 to a single-precision sum.
inline void Accumulate(float* sum, float r, float mode)
{
    *sum += mode != 0.0f ? std::fabs(r) : r * r;
}

inline float Finish(float sum, int64_t count, float mode)
{
    // A count of 0 gives a misfit of 0 instead of a division by zero. For residuals 3 and 4, mode
    // 0 gives sqrt(25 / 2) = 3.54 and any other mode 7 / 2 = 3.5.
    if (count < 1)
        return 0.0f;
    float q = sum / static_cast<float>(count);
    return mode != 0.0f ? q : std::sqrt(q);
}

// Scale of one half of the error vector: the mean weight (type 0) or the
// largest weight (type 1).
float Weight_Scale(const float* e, int64_t n, int type)
{
    // An empty half gets scale 1, which leaves it unchanged. Otherwise no entry may be 0, since
    // both branches form 1 / e[i]; set_error_vec fills absent errors before it scales.
    if (n < 1)
        return 1.0f;
    if (type == 1) {
        float largest = 0.0f;
        for (int64_t i = 0; i < n; ++i)
            largest = std::max(largest, 1.0f / e[i]);
        return largest;
    }
    // Errors 0.5 and 0.25 have weights 2 and 4, mean 3. Multiplied by 3 they become 1.5 and 0.75,
    // whose weights 0.667 and 1.333 average 1. Type 1 would return 4 and bring the larger weight
    // to 1.
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i)
        sum += 1.0f / e[i];
    return sum / static_cast<float>(n);
}

// Replaces absent (zero) errors of one half by the mean of the present ones;
// returns that mean, 0 when no error is present (the half then holds 1.0).
float Fill_Absent_Errors(float* e, int64_t n)
{
    double sum = 0.0;
    int64_t present = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (e[i] > 0.0f) {
            sum += e[i];
            ++present;
        }
    }
    if (present == 0) {
        for (int64_t i = 0; i < n; ++i)
            e[i] = 1.0f;
        return 0.0f;
    }
    float mean = static_cast<float>(sum / static_cast<double>(present));
    // The negated test also catches a NaN, which e[i] <= 0 would let through. Errors 0.02, 0 and
    // 0.04 become 0.02, 0.03 and 0.04.
    for (int64_t i = 0; i < n; ++i)
        if (!(e[i] > 0.0f))
            e[i] = mean;
    return mean;
}

}  // namespace

void Normalise_Error_Vector(const Survey_Data* survey, float* e)
{
    const int64_t nt = Run_Data_Total(survey);
    const bool ip = survey->ip_type >= 1;
    // With two or more series error_scaling is not looked at; the mean weight is used whatever its
    // value.
    if (survey->ntime >= 2) {
        // Time-lapse data: mean weight 1 over all series, each half apart.
        float s = Weight_Scale(e, nt, 0);
        for (int64_t i = 0; i < nt; ++i)
            e[i] *= s;
        if (ip) {
            s = Weight_Scale(e + nt, nt, 0);
            for (int64_t i = 0; i < nt; ++i)
                e[nt + i] *= s;
        }
        return;
    }
    const int64_t n = survey->num_data;
    const int type = survey->error_scaling == 1 ? 1 : 0;
    float s = Weight_Scale(e, n, type);
    for (int64_t i = 0; i < n; ++i)
        e[i] *= s;
    if (ip) {
        s = Weight_Scale(e + n, n, type);
        for (int64_t i = 0; i < n; ++i)
            e[n + i] *= s;
    }
}

float set_error_vec(const Inversion_Model* model, const Survey_Data* survey, float* error_floor,
                    float* ip_error_mean, float* e)
{
    // The order of the steps matters: the floor is taken from the present errors, then the gaps
    // are filled, then the floor is added, and scaling comes last, when no entry is 0.
    const int64_t nt = Run_Data_Total(survey);
    const bool ip = survey->ip_type >= 1;
    float floor = 0.0f;
    float ip_mean = 0.0f;

    // Relative resistivity errors; a measured value of 0 keeps its absolute error.
    bool any_error = false;
    for (int64_t i = 0; i < nt; ++i) {
        float err = std::fabs(survey->data_error[i]);
        float value = std::fabs(survey->app_res[i]);
        // An error of 0.5 on a value of 25 gives 0.02. The test also prevents a division by zero.
        e[i] = value > 0.0f ? err / value : err;
        any_error = any_error || e[i] > 0.0f;
    }

    // Noise floor: 0.1 x the mean of the smallest fraction of the present
    // relative errors. The fraction is used within 0.3 .. 0.7 for IP data.
    float fraction = model->error_vector_value;
    if (ip)
        fraction = std::min(0.7f, std::max(0.3f, fraction));
    if (any_error) {
        float* sorted = nullptr;
        int64_t present = 0;
        // If the sorted copy cannot be allocated the floor stays 0 and the weights come from the
        // errors alone. Sorting a copy keeps e in data order.
        if (Alloc_Array(&sorted, nt + 1) == 0) {
            for (int64_t i = 0; i < nt; ++i)
                if (e[i] > 0.0f)
                    sorted[present++] = e[i];
            std::sort(sorted, sorted + present);
            // With 10 present errors and fraction 0.3, b is 3; if the smallest are 0.01, 0.02 and
            // 0.03, the floor is 0.06 x 0.1 / 3 = 0.002. The upper bound keeps a fraction above 1
            // inside the filled part of sorted.
            int64_t b = Round_To_Int(static_cast<float>(present) * fraction);
            b = std::max<int64_t>(1, std::min(b, present));  // one datum still has a floor
            float sum = 0.0f;
            for (int64_t i = 0; i < b; ++i)
                sum += sorted[i];
            floor = sum * 0.1f / static_cast<float>(b);
            Free_Array(&sorted);
        }
        Fill_Absent_Errors(e, nt);
        for (int64_t i = 0; i < nt; ++i)
            e[i] = std::fabs(e[i]) + floor;
    } else {
        for (int64_t i = 0; i < nt; ++i)
            e[i] = 1.0f;
    }

    if (ip) {
        float* eip = e + nt;
        for (int64_t i = 0; i < nt; ++i)
            eip[i] = std::fabs(survey->ip_error[i]);
        bool any_ip = false;
        double sum = 0.0;
        for (int64_t i = 0; i < nt; ++i) {
            sum += eip[i];
            any_ip = any_ip || eip[i] > 0.0f;
        }
        if (any_ip) {
            // This mean counts absent errors as 0, while Fill_Absent_Errors averages the present
            // ones. Errors 2, 0, 4 give ip_mean 2, are filled to 2, 3, 4 and end as 2, 2.5, 3.
            ip_mean = static_cast<float>(sum / static_cast<double>(nt));
            Fill_Absent_Errors(eip, nt);
            for (int64_t i = 0; i < nt; ++i)
                eip[i] = (eip[i] + ip_mean) * 0.5f;
        } else {
            for (int64_t i = 0; i < nt; ++i)
                eip[i] = 1.0f;
        }
    }

    // Scaling changes e alone: the floor and the IP mean handed back are the values from before
    // it.
    Normalise_Error_Vector(survey, e);
    *error_floor = floor;
    *ip_error_mean = ip_mean;
    return floor;
}

float Calculate_RMS_Resistivity(const Survey_Data* survey, float mode, const Resistivity_Misfit_Request* request)
{
    const float* e = request->error_vector;
    const int all_data_present = request->all_data_present;
    const int ntime = request->ntime;
    const char* datum_present = request->datum_present;
    const int64_t n = request->n;
    const int ohminv = request->ohminv;
    float* calculated = request->calculated;
    const float* measured = request->measured;
    const float* weights = request->weights;
    float* residuals = request->residuals;
    float sum = 0.0f;
    int64_t used = 0;
    const bool errors = survey->error_type > 0 && e != nullptr;
    for (int64_t j = 0; j < n; ++j) {
        float r = 0.0f;
        // For time-lapse data with null flags the caller has to set all_data_present to 1,
        // otherwise each datum is taken as missing.
        if (ntime < 2 || all_data_present == 1 || (datum_present != nullptr && datum_present[j] == 1)) {
            if (ohminv != 0) {
                r = (measured[j] - calculated[j]) * weights[j];
            } else if (calculated[j] > 0.0f) {
                // A measured 110 against a calculated 100 gives ln 1.1 = 0.095. The logarithm has
                // no value for a calculated value of 0 or less, so the branch below takes over:
                // 100 against -5 gives 1.05.
                r = std::log(measured[j] / calculated[j]);
            } else {
                r = static_cast<float>((static_cast<double>(measured[j]) - calculated[j]) /
                                       measured[j]);
            }
            ++used;
        } else {
            calculated[j] = measured[j];
        }
        if (errors)
            r /= e[j];
        residuals[j] = r;
        Accumulate(&sum, r, mode);
    }
    // Missing data add 0 to the sum, so dividing by n would make the misfit look smaller than that
    // of the data present.
    return Finish(sum, used > 0 ? used : n, mode);
}

float Calculate_RMS_IP_Pairs(float mode, int ohminv, const IP_Pairs* pairs)
{
    const int64_t n = pairs->n;
    float* ip_res = pairs->ip_resistivity;
    const float* g = pairs->geometric_factors;
    float* ipm = pairs->ipm;
    const float* dc = pairs->dc_resistivity;
    float* ip_residual = pairs->ip_residual;
    const float* measured_ip = pairs->measured_ip;
    const int range_switch = pairs->range_switch;
    const char* range_ok = pairs->range_ok;
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        // The factors are applied in place, so a second call on the same array would apply them
        // twice. The DC values are used as passed and must already be in the same unit.
        if (ohminv != 1)
            ip_res[i] *= g[i];
        // A DC value of 95 and an IP-model value of 100 give 1 - 0.95 = 0.05. An entry marked out
        // of range takes the measured IP, so its residual is 0, but it still counts in n.
        if (range_switch == 0 || range_ok == nullptr || range_ok[i] == 1)
            ipm[i] = static_cast<float>(1.0 - static_cast<double>(dc[i]) / ip_res[i]);
        else
            ipm[i] = measured_ip[i];
        ip_residual[i] = measured_ip[i] - ipm[i];
        Accumulate(&sum, ip_residual[i], mode);
    }
    return Finish(sum, n, mode);
}

float Calculate_RMS_IP(const Survey_Data* survey, const Inversion_Model* model, float mode,
                       float* dc_out, const float* dc_calculated, float* ip_values,
                       const float* g, float* ipm, float* ip_residual)
{
    const int64_t n = survey->num_data;
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        // With ohminv 1 the factors g are not read and ip_values stays as it was; otherwise
        // ip_values is scaled in place, once per call.
        if (model->ohminv == 1) {
            dc_out[i] = dc_calculated[i];
        } else {
            dc_out[i] = dc_calculated[i] * g[i];
            ip_values[i] *= g[i];
        }
        ipm[i] = static_cast<float>(1.0 - static_cast<double>(dc_out[i]) / ip_values[i]);
        ip_residual[i] = survey->ip_value[i] - ipm[i];
        Accumulate(&sum, ip_residual[i], mode);
    }
    return Finish(sum, n, mode);
}

void Calculate_RMS_Time_Lapse(const Survey_Data* survey, const Inversion_Model* model, float mode,
                              const Time_Lapse_Misfit_Request* request)
{
    const int ip_type = request->ip_type;
    const int64_t n = request->n;
    const float* r1 = request->r1;
    const float* r2 = request->r2;
    float* combined = request->combined;
    float* resistivity_misfit = request->resistivity_misfit;
    float* ip_misfit = request->ip_misfit;
    // On this early return the three outputs are left untouched, so the caller must give them a
    // value beforehand.
    if (ip_type < 1 || survey->ntime < 2 || n < 1)
        return;
    float s1 = 0.0f, s2 = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        Accumulate(&s1, r1[i], mode);
        Accumulate(&s2, r2[i], mode);
    }
    *resistivity_misfit = Finish(s1, n, mode);
    const float fn = static_cast<float>(n);
    // mode decided how s1 and s2 were summed, robust_data decides whether a root is taken, so both
    // must select the same norm. In the squared norm, s1 = 8, s2 = 24 and n = 8 give 1, 1.73 and a
    // combined sqrt(32 / 16) = 1.41.
    if (model->robust_data != 0) {
        *ip_misfit = s2 / fn;
        *combined = (s1 + s2) / (2.0f * fn);
    } else {
        *ip_misfit = std::sqrt(s2 / fn);
        *combined = std::sqrt((s1 + s2) / (2.0f * fn));
    }
}

namespace {

float IP_In_Unit(float x, float resistivity, const Survey_Data* survey)
{
    switch (survey->ip_type) {
    case 1:
    case 4:
        return x * 1000.0f;
    case 2:
        return x * 100000.0f / resistivity;
    case 3: {
        // The cap keeps x away from 1, where x / (1 - x) below has no finite value. Just under 0.9
        // that formula gives about 900.
        if (x >= 0.9f)
            return 1000.0f;
        float f1 = survey->ip_param1, f2 = survey->ip_param2;
        // The power form needs two positive, increasing parameters with a ratio below 200.
        // Parameters 1 and 10 with x = 0.132 give (10^0.1 - 1) x 100 = 25.9; without usable
        // parameters x = 0.2 gives 0.2 / 0.8 x 100 = 25.
        if (f1 > 0.0f && f1 < f2 && x / 1.32f < 10.0f && f2 / f1 < 200.0f)
            return (std::pow(f2 / f1, x / 1.32f) - 1.0f) * 100.0f;
        return x / (1.0f - x) * 100.0f;
    }
    default:
        return x;
    }
}

}  // namespace

float Calculate_RMS_IP_Units(const Survey_Data* survey, float mode, const float* measured_res,
                             const float* calculated_res, const float* measured_ip,
                             const float* calculated_ip)
{
    // The loop runs over the full layout, so ip_valid and the four arrays need num_data x ntime
    // entries, even when num_data_total is smaller.
    const int64_t total = static_cast<int64_t>(survey->num_data) * std::max(1, survey->ntime);
    float sum = 0.0f;
    int64_t valid = 0;
    for (int64_t i = 0; i < total; ++i) {
        if (survey->ip_valid == nullptr || survey->ip_valid[i] != 1)
            continue;
        // Each IP value is converted with the resistivity of its own side, which matters for
        // ip_type 2, where the resistivity is a divisor.
        float g = IP_In_Unit(measured_ip[i], measured_res[i], survey);
        float h = IP_In_Unit(calculated_ip[i], calculated_res[i], survey);
        Accumulate(&sum, g - h, mode);
        ++valid;
    }
    return Finish(sum, valid > 0 ? valid : total, mode);
}
