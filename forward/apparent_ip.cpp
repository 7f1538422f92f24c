// Apparent resistivity and apparent IP from complex potentials, their
// misfits, and the checks of the calculated complex data.
//
// The potential difference of a datum is formed from the real and from the
// imaginary electrode potentials by the same superposition as for the
// resistivity model (Datum_Potential_Difference). With unit currents in a
// homogeneous chargeable ground both parts are the real potential times
// (1, K), so im / re gives back K and k re the resistivity.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/write_data_file.h"
#include "forward/forward_complex.h"
#include "forward/forward_model.h"
#include "shell/alloc.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// 1 when a calculated IP value lies outside +-limit or is not a number.
inline bool IP_Invalid(float v, float limit)
{
    // NaN compares false with everything, so the negated form catches it; fabs(v) > limit would
    // let it through. A value equal to the limit is still valid.
    return !(std::fabs(v) <= limit);
}

// Adds d to a misfit sum held in single precision (each square formed and
// added in double).
inline void Accumulate(float* sum, float d, int misfit_norm)
{
    // A misfit_norm of 0 squares the difference, other values take its size. The sum is rounded to
    // float after each datum, so its last digits depend on the order of the data.
    const double t = misfit_norm == 0 ? static_cast<double>(d) * d : std::fabs(static_cast<double>(d));
    *sum = static_cast<float>(*sum + t);
}

// Turns a sum from Accumulate into the root mean square for norm 0 and the mean absolute
// difference otherwise. A sum of 0.08 over 2 data gives sqrt(0.04) = 0.2 for norm 0 and 0.04 for
// the others.
inline float Finish(float sum, int64_t count, int misfit_norm)
{
    if (count <= 0)
        return 0.0f;
    const double mean = static_cast<double>(sum) / static_cast<double>(count);
    return static_cast<float>(misfit_norm == 0 ? std::sqrt(mean) : mean);
}

}  // namespace

// Leaves unscaled potential differences in diff_re and diff_im; the multiplier to resistivity goes
// separately into factor, for App_Resis_IP_From_Potentials_cmplx to apply. Both parts use the
// electrodes of the same datum i.
void Cal_App_Resis_cmplx(const Survey_Data* survey, int ohminv, const Complex_Electrode_Potentials* potentials,
                         int ndata, float* diff_re, float* diff_im, float* factor)
{
    const Complex_Electrode_Potentials* p = potentials;
    for (int i = 0; i < ndata; ++i) {
        // geofac divides a potential, so its reciprocal is the multiplier and it must not be 0.
        // With ohminv 1 one common scale serves every datum and geofac is not read.
        factor[i] = ohminv == 1 ? survey->geofac_scale : 1.0f / survey->geofac[i];
        diff_re[i] = Datum_Potential_Difference(survey, p->remote, p->matrix_re, p->remote_re, p->nelec, i);
        diff_im[i] = Datum_Potential_Difference(survey, p->remote, p->matrix_im, p->remote_im, p->nelec, i);
    }
}

// calc and calc_ip are both input and output: they enter as real and imaginary potential
// differences and leave as apparent resistivity and apparent IP. The potentials survive only in
// keep_re and keep_im, so a second call on the same arrays would convert values that are already
// converted.
void App_Resis_IP_From_Potentials_cmplx(int amplitude, int ndata, float* keep_re, float* keep_im,
                                        float* calc, float* calc_ip, const float* factor)
{
    for (int i = 0; i < ndata; ++i) {
        // Both parts are copied first because calc and calc_ip are overwritten below. With re =
        // 0.02, im = 0.002 and factor 100, amplitude 0 gives IP 0.1 and resistivity 2.0; the other
        // branch gives about 0.0995 and 2.01.
        const float re = calc[i], im = calc_ip[i];
        keep_re[i] = re;
        keep_im[i] = im;
        if (amplitude == 0) {
            // A real part of zero or NaN gives IP 0 instead of a division result. The sign of re,
            // or its NaN, still reaches calc in the next step, where the range checks can see it.
            calc_ip[i] = std::fabs(re) > 0.0f ? im / re : 0.0f;
            calc[i] = factor[i] * re;
        } else {
            const float a = std::sqrt(static_cast<float>(static_cast<double>(re) * re +
                                                         static_cast<double>(im) * im));
            calc_ip[i] = a > 0.0f ? im / a : 0.0f;
            // The amplitude has no sign and fabs drops that of factor, so this mode cannot produce
            // a negative resistivity.
            calc[i] = std::fabs(factor[i] * a);
        }
    }
}

// Fills the per-datum differences in two passes, resistivity then IP, and returns the misfit of
// both together. It expects calc and calc_ip already converted from potentials, and overwrites the
// entries of invalid data with the observed values.
float Cal_App_Resis_Diff_cmplx(const Complex_Misfit_Input* in, float* calc, float* calc_ip,
                               float* res_diff, float* ip_diff, float* res_misfit,
                               float* ip_misfit)
{
    const Survey_Data* s = in->survey;
    // The series_present flags count only for a survey of two or more times whose series are not
    // all complete; otherwise they are ignored.
    const bool series = s->ntime >= 2 && in->all_series_complete != 1;
    const bool scaled = s->data_err > 0;
    float sum_res = 0.0f;
    int64_t n_res = 0;
    for (int i = 0; i < in->ndata; ++i) {
        // A null mask means that every datum is valid; with a mask, only the value 1 is.
        bool valid = in->datum_valid == nullptr || in->datum_valid[i] == 1;
        if (valid && series && in->series_present && in->series_present[i] != 1)
            valid = false;
        float d;
        if (!valid) {
            // With the observed value in place, a skipped datum shows no difference to later users
            // of calc either.
            calc[i] = in->obs[i];
            d = 0.0f;
        } else if (in->ohminv == 1) {
            // Resistances can be negative, so the difference stays linear here, with weight 1 when
            // no weights are given.
            d = (in->obs[i] - calc[i]) * (in->weights ? in->weights[i] : 1.0f);
        } else if (calc[i] > 0.0f) {
            // The logarithm measures the relative difference: obs 110 and calc 100 give ln 1.1 =
            // 0.095. obs must be positive here.
            d = std::log(in->obs[i] / calc[i]);
        } else {
            // Reached when calc is zero, negative or NaN, where no usable logarithm exists. obs
            // 100 and calc -50 give 1.5, so a wrong sign still counts as a large difference.
            d = (in->obs[i] - calc[i]) / in->obs[i];
        }
        // Skipped data are divided too; their 0 stays 0 as long as the error is not 0.
        if (scaled && in->errors)
            d /= in->errors[i];
        res_diff[i] = d;
        if (valid) {
            // Sum and count must grow together, or skipped data would dilute the mean.
            Accumulate(&sum_res, d, in->misfit_norm);
            ++n_res;
        }
    }
    *res_misfit = Finish(sum_res, n_res > 0 ? n_res : in->ndata, in->misfit_norm);

    float sum_ip = 0.0f;
    int64_t n_ip = 0;
    // When this pass does not run, ip_diff is left untouched and the IP misfit comes out as 0.
    if (in->ip_part != 0 && s->ip_type > 0) {
        for (int i = 0; i < in->ndata; ++i) {
            // An IP datum needs its own flag and that of its resistivity, so removing a
            // resistivity also takes its IP out of the sum.
            const bool valid = (in->ip_valid == nullptr || in->ip_valid[i] == 1) &&
                               (in->datum_valid == nullptr || in->datum_valid[i] == 1);
            // IP values may be zero or negative, so the difference is linear, never logarithmic.
            float e = 0.0f;
            if (valid)
                e = in->obs_ip[i] - calc_ip[i];
            else
                calc_ip[i] = in->obs_ip[i];
            if (scaled && in->ip_errors)
                e /= in->ip_errors[i];
            ip_diff[i] = e;
            if (valid) {
                Accumulate(&sum_ip, e, in->misfit_norm);
                ++n_ip;
            }
        }
    }
    // Without a valid IP datum the IP misfit is 0, not 0 / 0.
    *ip_misfit = Finish(sum_ip, n_ip, in->misfit_norm);
    // The joint count uses the survey's number of present data when it is set, which need not
    // equal n_res.
    const int64_t present = s->num_data_present > 0 ? s->num_data_present : in->ndata;
    // The two sums are pooled before the mean is taken; the result is not the average of the two
    // misfits. Sums of 0.5 and 0.3 over 10 + 10 data give sqrt(0.8 / 20) = 0.2 for norm 0.
    return Finish(static_cast<float>(static_cast<double>(sum_res) + sum_ip), n_ip + present,
                  in->misfit_norm);
}

// Marks data with unusable calculated values invalid and replaces those values by the observed
// ones, all in place. Either mask may be null; the values are then still replaced but no flag
// records it. Any enable other than 1 leaves everything unchanged.
void Auto_Remove_Neg_App_Res(int ohminv, const Complex_Data_Values* values, float limit, int enable,
                             char* datum_valid, char* ip_valid)
{
    if (enable != 1)
        return;
    const int n = values->n;
    float* calc = values->calc;
    const float* obs = values->obs;
    float* calc_ip = values->calc_ip;
    const float* obs_ip = values->obs_ip;
    const bool trace = Trace_Log.enabled == 1;
    int removed = 0;
    for (int i = 0; i < n; ++i) {
        const float r = calc[i], m = calc_ip[i];
        if (ohminv == 1) {
            // Resistances may be negative: only the IP part is checked.
            if (IP_Invalid(m, limit) || (ip_valid && ip_valid[i] == 0)) {
                if (ip_valid)
                    ip_valid[i] = 0;
                calc_ip[i] = obs_ip[i];
                // Data whose IP flag was already 0 are counted again, so the traced number is a
                // total, not only the new removals.
                ++removed;
                if (trace)
                    Trace_Format(&Trace_Log, "Remove IP data point b %d %15.2f ip %15.5f %15.5f\n",
                                 i + 1, 0.0, static_cast<double>(m),
                                 static_cast<double>(obs_ip[i]));
            }
            continue;
        }
        // Data removed earlier are not tested or traced again, but they still pass through the
        // replacement below, since calc may hold new values for them.
        const bool was_valid = datum_valid == nullptr || datum_valid[i] == 1;
        bool remove = false;
        if (was_valid && App_Res_Invalid(r)) {
            remove = true;
            if (trace)
                Trace_Format(&Trace_Log, "Remove resistivity data point %d %15.2f %15.2f ip %15.5f %15.5f\n",
                             i + 1, static_cast<double>(r), static_cast<double>(obs[i]),
                             static_cast<double>(m), static_cast<double>(obs_ip[i]));
        }
        // Not an else branch: a datum that fails both tests is traced for both. In this mode a bad
        // IP value removes the resistivity as well.
        if (was_valid && IP_Invalid(m, limit)) {
            remove = true;
            if (trace)
                Trace_Format(&Trace_Log, "Remove IP data point %d %15.2f ip %15.2f %15.5f\n", i + 1,
                             static_cast<double>(r), static_cast<double>(m),
                             static_cast<double>(obs_ip[i]));
        }
        if (remove || !was_valid) {
            if (datum_valid)
                datum_valid[i] = 0;
            if (ip_valid)
                ip_valid[i] = 0;
            calc[i] = obs[i];
            calc_ip[i] = obs_ip[i];
        }
        // With a mask this counts all data now marked 0, including earlier removals; without one,
        // only those found in this call.
        if (datum_valid == nullptr ? remove : datum_valid[i] == 0)
            ++removed;
    }
    if (trace)
        Trace_Format(&Trace_Log,
                     ohminv == 1
                         ? "End Auto_Remove_Neg_App_Res calculated app resis range number invalid IP %d out of %d\n"
                         : "End Auto_Remove_Neg_App_Res calculated app resis range number negative %d out of %d\n",
                     removed, n);
}

// Offers to write a copy of the data set without the data whose calculated values are unusable. It
// needs an answer from the user, so unattended runs return at once.
void Save_Postive_App_Res_IP(System_Info_Record* si, Survey_Data* survey, const float* calc, const float* calc_ip,
                             int64_t count, int unattended, Run_Report* report, Window_Handle window)
{
    if (unattended != 0 || count < 1)
        return;
    float* ip = nullptr;
    char* keep = nullptr;
    if (Alloc_Array(&ip, count + 1) != 0 || Alloc_Array(&keep, count + 1) != 0) {
        Free_Array(&ip);
        // Five bytes per element: a four-byte float in ip and one byte in keep.
        Report_Allocation(report, "the trimmed data set", static_cast<size_t>(count + 1) * 5);
        return;
    }
    // Keep flags of its own: the loaded data set stays as it is.
    int64_t invalid = 0;
    // The range starts inverted so that the first accepted value sets both ends.
    float ip_lo = 10000.0f, ip_hi = -10000.0f;
    for (int64_t i = 0; i < count; ++i) {
        const bool bad = App_Res_Invalid(calc[i]) || IP_Invalid(calc_ip[i], APP_IP_VALID_MAX);
        keep[i] = bad ? 0 : 1;
        if (bad)
            ++invalid;
        // The file receives the observed IP, converted with its observed resistivity; the
        // calculated values only decide which data are kept.
        ip[i] = (survey->ip_value && survey->app_res)
                    ? IP_File_Value(survey, survey->ip_value[i], survey->app_res[i])
                    : 0.0f;
        // Large values and NaN stay out of the displayed range. The message multiplies by 1000, so
        // 0.05 is shown as 50.0.
        if (std::fabs(calc_ip[i]) < 0.9f) {
            if (calc_ip[i] < ip_lo)
                ip_lo = calc_ip[i];
            if (calc_ip[i] > ip_hi)
                ip_hi = calc_ip[i];
        }
    }
    float hi = 0.0f;
    const float lo = Data_Range(count, calc, &hi);
    // Also reused for the closing message, where it must hold a name of up to 1099 characters plus
    // the fixed words.
    char text[1400];
    snprintf(text, sizeof text,
             "Your original data set with %lld data points\nhas %lld dodgy array configurations "
             "that will\ngive negative apparent resistivity values or\nvery large apparent I.P "
             "values.\nRange of resistivity values are %12.4e and %12.4e.\nRange of I.P. values "
             "are %.1f and %.1f.\n\nDo you want to saved a trimmed data set\nwithout the dodgy "
             "array configurations?",
             static_cast<long long>(count), static_cast<long long>(invalid),
             static_cast<double>(lo), static_cast<double>(hi), 1000.0 * ip_lo, 1000.0 * ip_hi);
    if (Ask_Forward_Question(si, report, window, text, "Negative Apparent Resistivity",
                             BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
        char name[1100];
        Trimmed_Data_File_Name(survey->data_file_name, name, sizeof name);
        // On failure the writer has shown its "File Error" box, naming the file.
        if (Write_Data_File(survey, 0, keep, ip, name) == 0) {
            snprintf(text, sizeof text, "Trimmed data set saved in\n%s file.", name);
            Report_Box(report, REPORT_NO_BEEP, text, "Message", BOX_OK | BOX_ICON_INFORMATION);
        }
    }
    Free_Array(&keep);
    Free_Array(&ip);
}

// Tests the calculated ranges and returns 0 when the run can go on, 1 when resistivities fail and
// automatic removal is off. When it returns 0, fd->data_removed tells whether the removal path was
// taken.
int Check_Negative_Apparent_Resistivity_Out_Range_IP(System_Info_Record* si, Survey_Data* survey,
                                                     Inversion_Model* model, Forward_Model_Data* fd,
                                                     const Complex_Data_Values* values, Window_Handle window)
{
    const int n = values->n;
    float* calc = values->calc;
    float* calc_ip = values->calc_ip;
    const float* obs_ip = values->obs_ip;
    fd->data_removed = 0;
    float hi = 0.0f;
    const float lo = Data_Range(n, calc, &hi);
    float ip_lo = 100000.0f, ip_hi = -100000.0f;
    bool ip_nan = false;
    for (int i = 0; i < n; ++i) {
        if (survey->ip_valid && survey->ip_valid[i] != 1)
            continue;
        // NaN fails both range comparisons and would go unnoticed, so it is flagged separately.
        if (std::isnan(calc_ip[i])) {
            ip_nan = true;
            continue;
        }
        if (calc_ip[i] < ip_lo)
            ip_lo = calc_ip[i];
        if (calc_ip[i] > ip_hi)
            ip_hi = calc_ip[i];
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "Check_Negative_Apparent_Resistivity_Out_Range_IP a calculated app. "
                     "resistivity range %12.4e %12.4e IP range %.5f %.5f mip_max %.5f ohminv %d\n",
                     static_cast<double>(lo), static_cast<double>(hi), static_cast<double>(ip_lo),
                     static_cast<double>(ip_hi), static_cast<double>(model->ip_upper_limit),
                     static_cast<int>(model->ohminv));
    // Data_Range returns the NaN marks (minimum 9.9e-7, maximum 1e10), which
    // fail the test below.
    const bool res_failed = model->ohminv == 0 && !(lo > APP_RES_VALID_MIN && hi <= APP_RES_VALID_MAX);
    // The size of ip_lo is tested to catch large negative values, which ip_hi cannot show.
    const bool ip_failed =
        ip_nan || ip_hi > APP_IP_VALID_MAX || std::fabs(ip_lo) > APP_IP_VALID_MAX;
    if (!res_failed && !ip_failed)
        return 0;

    Run_Report* report = Forward_Model_Report(model);
    Report_Beep(report);
    Show_Status_Progress("Negative calculated apparent resistivity or large range of resistivity values",
                         0.0f);
    Wait_Ticks(Forward_Check_Wait_Ms);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Start Auto_Remove_Neg_App_Res_Out_Range_IP b ohminv %d\n",
                     static_cast<int>(model->ohminv));

    if (model->remove_negative_calc == 1) {
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Start Auto_Remove_Neg_App_Res_Out_Range_IP ohminv %d\n",
                         static_cast<int>(model->ohminv));
        // The limit passed is the model's own ip_upper_limit, not the APP_IP_VALID_MAX used in the
        // test above.
        Auto_Remove_Neg_App_Res(static_cast<int>(model->ohminv), values, model->ip_upper_limit, 1,
                                survey->data_kept, survey->ip_valid);
        fd->data_removed = 1;
        return 0;
    }
    // With ohminv other than 0 res_failed is false, so the stop below is reached only for apparent
    // resistivities.
    if (!res_failed) {
        // Only IP values are out of range: those IP data leave the inversion,
        // their resistivities stay.
        for (int i = 0; i < n; ++i) {
            if (survey->ip_valid && survey->ip_valid[i] != 1)
                continue;
            if (IP_Invalid(calc_ip[i], APP_IP_VALID_MAX)) {
                if (survey->ip_valid)
                    survey->ip_valid[i] = 0;
                // The observed value replaces the bad one, so this datum's IP difference becomes
                // 0.
                calc_ip[i] = obs_ip[i];
            }
        }
        fd->data_removed = 1;
        return 0;
    }

    // From here on the result is 1 in every case; the branches only choose how it is announced. An
    // unattended run with messages switched off shows neither.
    if (model->unattended_runs == 0) {
        char text[512];
        snprintf(text, sizeof text,
                 "Minimum and maximum calculated apparent resistivity values are %12.4e and "
                 "%12.4e\nMinimum and maximum calculated apparent I.P. values are %12.4e and "
                 "%12.4e\nInvalid range of apparent resistivity values.",
                 static_cast<double>(lo), static_cast<double>(hi), 1000.0 * ip_lo,
                 1000.0 * ip_hi);
        Report_Box(report, REPORT_NO_BEEP, text, "Error in calculated apparent complex resistivity values",
                   BOX_OK | BOX_ICON_QUESTION);
        Show_Status_Progress("Dumping negative values", 0.0f);
    } else if (si->Show_Messages_Flag == 1) {
        Report_Temporary(report, REPORT_NO_BEEP, "Negative apparent resistivity", "values.",
                         "The inversion routine will now stop.");
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Save_Postive_App_Res_IP b\n");
    Save_Postive_App_Res_IP(si, survey, calc, calc_ip, n, model->unattended_runs, report, window);
    return 1;
}
