// The error analysis of an inversion result: misfits of the measured
// against the calculated values, their L1 and L2 statistics, the measured
// errors raised by a floor or errors estimated from the misfits, and the
// Display Window's command 5230 that saves the data with the misfits as
// errors.
#include "display/statistics.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "display/display_common.h"
#include "display/display_window.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/sorting.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// IP readings of this magnitude or more mark a missing value.
constexpr float Invalid_IP = 800.0f;

}  // namespace

// Returns the root mean square about zero, not about the mean. For 3 and 4 the mean is 3.5 and the
// result is the square root of 12.5, about 3.54. The mean keeps signs, so it is an L1 measure only
// because the callers here pass absolute misfits.
float RMS_And_Mean(int64_t count, const float* values, float* mean)
{
    *mean = 0;
    if (count < 1)
        return 0;
    double sum = 0, squares = 0;
    for (int64_t i = 0; i < count; ++i) {
        sum += values[i];
        squares += static_cast<double>(values[i]) * values[i];
    }
    *mean = static_cast<float>(sum / count);
    return static_cast<float>(std::sqrt(squares / count));
}

// Measures each misfit in units of its error, then gives the mean (L1) through the pointer and the
// root mean square (L2) as the result. Values 10 and 12 with an error of 0.5 count as 4. The sign
// of the error does not matter, and no data gives 0 for both.
float Relative_Misfit_Statistics(int64_t count, const float* first, const float* second, const float* divisor,
                                 float* mean)
{
    *mean = 0;
    if (count < 1)
        return 0;
    double sum = 0, squares = 0;
    for (int64_t i = 0; i < count; ++i) {
        // A datum without an error counts as a misfit of one error.
        const double r = divisor[i] == 0 ? 1.0
                                         : std::fabs(std::fabs(static_cast<double>(first[i]) - second[i]) / divisor[i]);
        sum += r;
        squares += r * r;
    }
    *mean = static_cast<float>(sum / count);
    return static_cast<float>(std::sqrt(squares / count));
}

// Replaces each value by its magnitude plus a common floor, which is a tenth of the mean of the
// first k sorted magnitudes. With 100 values and a fraction of 0.05, k is 5; if those five average
// 2, each value grows by 0.2. The floor is added to whatever the array holds, so a second call on
// the same array raises it again. After a failed allocation the values stay unchanged and 0 is
// returned.
float Add_Error_Floor(int64_t count, float* values, float fraction)
{
    if (count < 1)
        return 0;
    float* sorted = nullptr;
    int32_t* index = nullptr;
    if (Alloc_Array(&sorted, count) != 0 || Alloc_Array(&index, count) != 0) {
        Free_Array(&sorted);
        Report_Allocation_Failure("the sorted data errors", static_cast<size_t>(count) * 8);
        return 0;
    }
    // The magnitudes are sorted in a copy because the caller's values must stay in data order,
    // matching the other arrays of the record.
    for (int64_t i = 0; i < count; ++i)
        sorted[i] = std::fabs(values[i]);
    Sort_Floats_With_Index(1, sorted, index, count);
    // At least one error: a small data set times the fraction may round to 0.
    int64_t k = Round_To_Int(static_cast<float>(count) * fraction);
    if (k < 1)
        k = 1;
    if (k > count)
        k = count;
    double sum = 0;
    for (int64_t i = 0; i < k; ++i)
        sum += sorted[i];
    const float floor_value = static_cast<float>(0.1 * sum / static_cast<double>(k));
    for (int64_t i = 0; i < count; ++i)
        values[i] = std::fabs(values[i]) + floor_value;
    Free_Array(&index);
    Free_Array(&sorted);
    return floor_value;
}

// Estimates one noise level in resistance and turns it into an error for each datum. With factors
// 10, 20 and 50 the limit is 41, so only the first two count; misfits of 2 and 6 give 0.2 and 0.3,
// a noise of 0.25 and errors of 2.5, 5 and 12.5. Resistance data use the misfits directly and get
// the same error throughout. A return of 1 means that no error was written.
int Set_Errors_From_Mean_Misfit(int64_t count, int resistance, const float* observed, const float* calculated,
                                const float* geofac, float* errors, float* mean)
{
    *mean = 0;
    if (count < 1)
        return 1;
    // The data of the smallest geometric factors carry the least noise
    // amplification; their misfit in resistance stands for the noise.
    float g_min = std::fabs(geofac[0]);
    for (int64_t i = 1; i < count; ++i)
        if (std::fabs(geofac[i]) < g_min)
            g_min = std::fabs(geofac[i]);
    double sum = 0;
    int64_t used = 0;
    for (int64_t i = 0; i < count; ++i) {
        const float g = std::fabs(geofac[i]);
        // A factor of 0 anywhere makes g_min 0, so no datum passes and the function returns 1; the
        // division by g below therefore never meets a zero. Written as a negated comparison, the
        // test also skips a factor that is not a number.
        if (!(g < 4.1f * g_min))
            continue;
        const double d = std::fabs(static_cast<double>(observed[i]) - calculated[i]);
        sum += resistance ? d : d / g;
        ++used;
    }
    if (used == 0)
        return 1;
    const double noise = sum / static_cast<double>(used);
    for (int64_t i = 0; i < count; ++i)
        errors[i] = static_cast<float>(resistance ? noise : std::fabs(geofac[i]) * noise);
    *mean = static_cast<float>(noise);
    return 0;
}

// Picks a width that grows with the misfit m. Each resistivity limit is thirty times its width
// (0.3 with 0.01, 3.0 with 0.1), so a range ending at m needs at most about thirty bins until m
// passes 3.0. Resistivity limits are inclusive and IP limits exclusive: m = 0.3 gives 0.01 for
// resistivity but 0.02 for IP. When adding a limit, keep both tables in step and the limits
// ascending.
float Misfit_Bin_Width(float m, int ip)
{
    if (!ip) {
        const float top[8] = {0.3f, 0.6f, 0.9f, 1.2f, 1.5f, 1.8f, 2.1f, 3.0f};
        const float width[8] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.1f};
        for (int k = 0; k < 8; ++k)
            if (m <= top[k])
                return width[k];
        return 0.2f;
    }
    const float top[10] = {0.2f, 0.3f, 0.6f, 0.9f, 1.2f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f};
    const float width[10] = {0.015f, 0.01f, 0.02f, 0.03f, 0.04f, 0.1f, 0.2f, 0.4f, 0.8f, 1.6f};
    for (int k = 0; k < 10; ++k)
        if (m < top[k])
            return width[k];
    return 5.0f;
}

// Fills the misfit, plot and error arrays of the record from its observed and calculated values.
// Arrays with several series hold them one after another, so datum i of series t is at i + t * n.
// The steps depend on their order: IP gaps are repaired before IP misfits are taken, and
// resistivity errors are settled before IP errors are derived from them. The minimum and maximum
// first hold the data range and end as the range of the shown misfits.
void Compute_Error_Analysis(Statistics_Window_Record* st)
{
    const int64_t n = st->num_data;
    const int64_t T = st->ntime > 1 ? st->ntime : 1;
    const bool ip = st->ip_type > 0;
    float* const* a = st->value_arrays;
    float* obs = a[STAT_OBS_RES];
    float* cal = a[STAT_CAL_RES];
    float* misfit = a[STAT_RES_MISFIT];
    float* res_err = a[STAT_RES_ERROR];

    // 1. Missing IP readings: a calculated value takes the observed one; a
    //    missing observed value makes both 0. Every series.
    if (ip)
        for (int64_t k = 0; k < n * T; ++k) {
            // These are references, so the repair changes the record's arrays. An observed 5 with
            // a calculated 999 becomes 5 and 5, and an observed 999 becomes 0 and 0; either way
            // the misfit of that datum is 0 instead of a huge number.
            float& o = a[STAT_OBS_IP][k];
            float& c = a[STAT_CAL_IP][k];
            if (std::fabs(o) < Invalid_IP) {
                if (std::fabs(c) >= Invalid_IP)
                    c = o;
            } else {
                o = 0;
                c = 0;
            }
        }

    // 2. The range of both, and the middle of the four extremes.
    float obs_max = 0, cal_max = 0;
    // Data_Range returns the minimum and writes the maximum through the pointer. Only the first n
    // values, the first series, are looked at.
    const float obs_min = Data_Range(n, obs, &obs_max);
    const float cal_min = Data_Range(n, cal, &cal_max);
    const float middle = (obs_min + obs_max + cal_min + cal_max) / 4.0f;
    st->minimum = obs_min < cal_min ? obs_min : cal_min;
    st->maximum = obs_max > cal_max ? obs_max : cal_max;
    Trace_Format(&Trace_Log, "Copy rmz amin %12.3f amax %12.3f\n", st->minimum, st->maximum);

    // 3, 4. Log misfits when every value is positive, else relative ones.
    st->log_misfits = st->minimum > 0 ? 1 : 0;
    if (st->log_misfits == 0)
        Trace_Format(&Trace_Log, "Using relative misfits\n i    meas   cal  meas-cal  misfit\n");
    for (int64_t i = 0; i < n; ++i) {
        const float o = obs[i], c = cal[i];
        if (T == 1) {
            if (st->log_misfits) {
                misfit[i] = std::fabs(std::log(o / c));
            } else {
                // The mean magnitude u is 0 only when both values are 0, and the misfit is then 0.
                // With an observed 0 and a calculated 4, u is 2 and the misfit is 2. Otherwise the
                // observed value is the divisor: 10 against 8 gives 0.2.
                const float u = (std::fabs(o) + std::fabs(c)) * 0.5f;
                misfit[i] = u == 0 ? 0.0f : o != 0 ? std::fabs(o - c) / std::fabs(o) : std::fabs(o - c) / u;
            }
        } else {
            double sum = 0;
            for (int64_t t = 0; t < T; ++t) {
                const float ot = obs[i + t * n], ct = cal[i + t * n];
                // A later series with a value that is not positive adds
                // nothing in log mode; a zero adds nothing in relative mode.
                if (st->log_misfits) {
                    if (ot > 0 && ct > 0)
                        sum += std::fabs(std::log(static_cast<double>(ot) / ct));
                } else if (ot != 0 && ct != 0) {
                    // With several series the divisor is the sum of both magnitudes, so 10 against
                    // 8 adds 2/18, about 0.11, not the 0.2 of the single-series formula. Skipped
                    // series still count in the division by T below.
                    sum += std::fabs(static_cast<double>(ot) - ct) / (std::fabs(ot) + std::fabs(ct));
                }
            }
            misfit[i] = static_cast<float>(sum / static_cast<double>(T));
        }
        if (st->log_misfits) {
            // In log mode the first series has a minimum above 0 for both arrays, so these
            // logarithms are defined.
            a[STAT_PLOT_MEASURED][i] = std::log10(o);
            a[STAT_PLOT_CALCULATED][i] = std::log10(c);
        } else if (T > 1 && obs[i + (T - 1) * n] == 0) {
            a[STAT_PLOT_MEASURED][i] = middle;
            a[STAT_PLOT_CALCULATED][i] = middle;
        } else {
            a[STAT_PLOT_MEASURED][i] = o;
            a[STAT_PLOT_CALCULATED][i] = c;
        }
        if (st->log_misfits == 0 && i < 20)
            Trace_Format(&Trace_Log, "%3lld %10.3f %10.3f %10.3f %10.4f\n", static_cast<long long>(i), o, c, o - c,
                         misfit[i]);
    }

    // 5. L1 and L2.
    st->res_rms = RMS_And_Mean(n, misfit, &st->res_mean);

    // 6. The errors: measured ones raised by a floor, or estimated from the
    //    misfits of each series.
    Trace_Format(&Trace_Log, "Resistivity estimated errors %d\n", st->show_noise_estimate);
    // Remembers that the resistivity errors were estimated here. Step 7 needs this to derive IP
    // errors, while data_errors is raised only after that step; raised sooner, it would send the
    // IP errors down the measured branch, which adds a floor.
    bool estimated = false;
    st->res_norm_l1 = st->res_norm_l2 = 0;
    if (st->data_errors > 0) {
        // Runs from the last series to the first, so res_floor ends with the floor of the first
        // series, the same series that the L1 and L2 values below are taken from.
        for (int64_t t = T - 1; t >= 0; --t)
            st->res_floor = Add_Error_Floor(n, res_err + t * n, st->floor_fraction);
        st->res_norm_l2 = Relative_Misfit_Statistics(n, obs, cal, res_err, &st->res_norm_l1);
    } else if (st->show_noise_estimate == 1) {
        Trace_Format(&Trace_Log, "Resistivity estimated errors\n");
        const float* g = a[STAT_GEOFAC];
        float noise = 0;
        estimated = true;
        for (int64_t t = 0; t < T && estimated; ++t)
            if (Set_Errors_From_Mean_Misfit(n, st->resistance_data, obs + t * n, cal + t * n, g + t * n,
                                            res_err + t * n, &noise) != 0)
                estimated = false;
        if (estimated) {
            st->res_norm_l2 = Relative_Misfit_Statistics(n, obs, cal, res_err, &st->res_norm_l1);
        } else {
            Warning_Box("The noise could not be estimated from the misfits:\nno data point has a usable "
                        "geometric factor.\nThe data errors are left as they were.");
        }
    }

    // 7. IP misfits and errors.
    if (ip) {
        Trace_Format(&Trace_Log, "IP misfits\n");
        for (int64_t k = 0; k < n * T; ++k) {
            a[STAT_OBS_IP_COPY][k] = a[STAT_OBS_IP][k];
            a[STAT_CAL_IP_COPY][k] = a[STAT_CAL_IP][k];
        }
        for (int64_t i = 0; i < n; ++i)
            a[STAT_IP_MISFIT][i] = std::fabs(a[STAT_OBS_IP_COPY][i] - a[STAT_CAL_IP_COPY][i]);
        st->ip_rms = RMS_And_Mean(n, a[STAT_IP_MISFIT], &st->ip_mean);
        float* ip_err = a[STAT_IP_ERROR];
        if (st->data_errors > 0) {
            for (int64_t t = T - 1; t >= 0; --t)
                st->ip_floor = Add_Error_Floor(n, ip_err + t * n, st->floor_fraction);
        } else {
            Trace_Format(&Trace_Log, "IP misfits use_estimated_data_err %d\n", st->show_noise_estimate);
            // IP errors are estimated only when the resistivity ones were, because each takes over
            // the relative error of its resistivity datum.
            if (estimated) {
                Trace_Format(&Trace_Log, "IP misfits use_estimated_data_err calculate\n");
                for (int64_t k = 0; k < n * T; ++k) {
                    const float m = a[STAT_OBS_IP][k];
                    // A resistivity error of 2 on a value of 100 gives an IP reading of 10 an
                    // error of 0.2. Where the resistivity is practically 0 the ratio has no
                    // meaning, and the error becomes the size of the IP reading itself.
                    ip_err[k] = std::fabs(obs[k]) > 1e-5f ? std::fabs(res_err[k] * m / obs[k]) : std::fabs(m);
                    if (k < 20)
                        Trace_Format(&Trace_Log, "%3lld rmz_err %.5f rmz %.6f mip %.5f mip_err %.6f\n",
                                     static_cast<long long>(k), res_err[k], obs[k], m, ip_err[k]);
                }
            }
        }
    }

    // 8, 9.
    if (estimated)
        st->data_errors = 1;
    // The IP misfit is shown only when there are IP data and it was asked for; a show_ip_misfit
    // left at 1 has no effect on data without IP.
    const float* source = ip && st->show_ip_misfit == 1 ? a[STAT_IP_MISFIT] : misfit;
    for (int64_t i = 0; i < n; ++i)
        a[STAT_SHOWN_MISFIT][i] = std::fabs(source[i]);
    float maximum = 0;
    st->minimum = Data_Range(n, a[STAT_SHOWN_MISFIT], &maximum);
    st->maximum = maximum;
}

const char* const Statistics_Arrays_Missing =
    "The statistics arrays are not allocated.\nPlease close the Display Window and open it again.";

// Returns null when the analysis may go ahead, else the text to show. The calculated values must
// cover each series: 50 data in 3 series need 150 entries. IP data also need both IP arrays.
// Callers rely on these tests before they use the results data.
const char* Error_Analysis_Refusal(const Survey_Data* s, Inversion_Model* model, int results_loaded)
{
    const Results_Display_Data* rd = Results_Display(model);
    const int64_t n = s->num_data;
    const int64_t T = s->ntime > 1 ? s->ntime : 1;
    const bool ip = s->ip_type > 0;
    if (results_loaded == 1 && rd && rd->calculated_values && rd->datum_entries >= n * T && n >= 1 &&
        (!ip || (rd->calculated_ip && rd->measured_ip_raw)))
        return nullptr;
    return n < 1 ? "Hello, you must first read in a data file!"
                 : "Hello, there are no calculated apparent\nresistivity values to generate the error analysis!";
}

int Save_Data_With_Estimated_Errors(int* state, Survey_Data* survey, Inversion_Model* model,
                                    Statistics_Window_Record* st, Window_Handle window)
{
    *state = 5230;
    Survey_Data* s = survey;
    const Results_Display_Data* rd = Results_Display(model);
    const int64_t n = s->num_data;
    const int64_t T = s->ntime > 1 ? s->ntime : 1;
    const bool ip = s->ip_type > 0;
    // Passing this check guarantees that rd and the arrays read below are not null, which is why
    // the loop does not test them again.
    if (const char* refusal = Error_Analysis_Refusal(s, model, Display_Window_Data.results_loaded)) {
        Warning_Box(refusal);
        return 1;
    }
    if (!st->selected_flags) {
        Warning_Box(Statistics_Arrays_Missing);
        return 1;
    }
    float* res_err = nullptr;
    float* ip_err = nullptr;
    if (Alloc_Array(&res_err, n * T) != 0 || Alloc_Array(&ip_err, n * T) != 0) {
        // The second allocation is tried only after the first succeeds, so res_err is the only
        // array that can need freeing here.
        Free_Array(&res_err);
        Report_Allocation_Failure("the estimated data errors", static_cast<size_t>(n * T) * 2 * sizeof(float));
        return 1;
    }
    // Every series gets the misfits of its own data; the display survey's
    // errors stay as they are.
    for (int64_t k = 0; k < n * T; ++k) {
        // A measured 100 against a calculated 96 gets an error of 4, and a datum that fits exactly
        // gets 0; no floor is added. The IP difference is taken between the raw values first and
        // only then converted, using the survey's IP type and parameters.
        res_err[k] = std::fabs(s->app_res[k] - rd->calculated_values[k]);
        ip_err[k] = ip ? Chargeability_From_IP_Value(std::fabs(rd->measured_ip_raw[k] - rd->calculated_ip[k]),
                                                     s->app_res[k], s->ip_type, s->ip_param1, s->ip_param2)
                       : 0.0f;
    }
    // Flags left over from earlier use are overwritten, so each datum goes to the file as
    // selected.
    for (int64_t i = 0; i < n; ++i)
        st->selected_flags[i] = 1;
    const std::string initial = Replace_File_Extension(s->data_file_name, "_err_est.dat");
    // A null IP error array tells the save that there are no IP errors, although ip_err itself was
    // allocated and zeroed. Both arrays must live until this call returns, and its result is
    // passed on to the caller.
    const int rc = Save_Edited_Data(s, rd->measured_ip_raw ? rd->measured_ip_raw : s->ip_value, st->selected_flags,
                                    res_err, ip ? ip_err : nullptr, 1, initial.c_str(), "Data saved in file\n%s",
                                    window);
    Free_Array(&ip_err);
    Free_Array(&res_err);
    return rc;
}
