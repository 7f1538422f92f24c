// Checks of the calculated apparent resistivities of a forward model, and the
// trimmed data file without the data whose calculated value is invalid.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "datafile/write_data_file.h"
#include "forward/forward_model.h"
#include "shell/alloc.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

int Forward_Check_Wait_Ms = 1500;

Forward_Question Installed_Forward_Question = nullptr;

int Ask_Forward_Question(System_Info_Record* si, Run_Report* report, Window_Handle window, const char* text,
                         const char* title, int style)
{
    if (Installed_Forward_Question == nullptr)
        return ANSWER_NO;
    return Installed_Forward_Question(si, report, window, text, title, style);
}

namespace {

// Minimum and maximum of n values; a NaN ends the scan with the minimum at
// most 9.9e-7 and the maximum 1e10, so that it always shows as out of range.
void Value_Range(int64_t n, const float* v, float* minimum, float* maximum)
{
    float lo = n > 0 ? v[0] : 0.0f, hi = lo;
    for (int64_t i = 0; i < n; ++i) {
        if (std::isnan(v[i])) {
            if (!(lo <= 9.9e-7f))
                lo = 9.9e-7f;
            hi = 1e10f;
            break;
        }
        if (v[i] < lo)
            lo = v[i];
        else if (v[i] > hi)
            hi = v[i];
    }
    *minimum = lo;
    *maximum = hi;
}

}  // namespace

float IP_File_Value(const Survey_Data* s, float m, float rho)
{
    switch (s->ip_type) {
    case 1:
    case 4:
        return 1000.0f * m;
    case 2:
        return 1e5f * m / rho;
    case 3: {
        if (m >= 0.9f)
            return 1000.0f;
        const float f1 = s->ip_param1, f2 = s->ip_param2;
        if (f1 > 0.0f && f1 < f2) {
            const float t = m / 1.32f, q = f2 / f1;
            if (t < 10.0f && q < 200.0f)
                return (std::pow(q, t) - 1.0f) * 100.0f;
            return m / (1.0f - m) * 100.0f;
        }
        return m < 1.0f ? m / (1.0f - m) * 100.0f : 1000.0f;
    }
    default:
        return m;
    }
}

void Trimmed_Data_File_Name(const char* data_file, char* out, int size)
{
    char base[1024];
    snprintf(base, sizeof base, "%s", data_file);
    char* dot = std::strrchr(base, '.');
    char* slash = std::strrchr(base, '/');
    if (dot && (slash == nullptr || dot > slash))
        *dot = '\0';
    snprintf(out, static_cast<size_t>(size), "%s_trim_pos.dat", base);
}

void Save_Postive_App_Res(System_Info_Record* si, Survey_Data* survey, const float* calc, int64_t count,
                          int unattended, Run_Report* report, Window_Handle window)
{
    if (unattended != 0 || count < 1)
        return;
    const int64_t N = survey->num_data;
    float* ip = nullptr;
    char* keep = nullptr;
    if (Alloc_Array(&ip, count + 1) != 0 || Alloc_Array(&keep, (N > count ? N : count) + 1) != 0) {
        Free_Array(&ip);
        Report_Allocation(report, "the trimmed data set", static_cast<size_t>(count + 1) * 5);
        return;
    }
    // Keep flags of its own, one per datum: data_valid marks the missing
    // values of a time-lapse set, which the loaded set (and the writer, that
    // writes them as 0) still needs. A datum is left out when one of its
    // present values is invalid; a missing value is not counted as one.
    for (int64_t i = 0; i < N; ++i)
        keep[i] = 1;
    const int64_t series = survey->ntime > 1 ? survey->ntime : 1;
    const bool marked = series >= 2 && survey->complete_series != 1 && survey->data_valid != nullptr;
    // The calculated values are series after series, either every datum of
    // every series or (the compact layout) only the present ones.
    const bool compact = marked && count < N * series;
    int64_t invalid = 0;
    int64_t next = 0;
    for (int64_t k = 0; k < N * series && next < count; ++k) {
        if (marked && survey->data_valid[k] != 1) {
            if (!compact)
                ++next;
            continue;
        }
        if (App_Res_Invalid(calc[next++])) {
            keep[k % N] = 0;
            ++invalid;
        }
    }
    for (int64_t i = 0; i < count; ++i)
        if (survey->ip_value && survey->app_res)
            ip[i] = IP_File_Value(survey, survey->ip_value[i], survey->app_res[i]);
    // Without a data file name (a forward model of a survey built in memory)
    // there is no file to trim and no folder to put it in: nothing is offered.
    if (survey->data_file_name[0] == '\0') {
        Free_Array(&keep);
        Free_Array(&ip);
        return;
    }
    float lo = 0, hi = 0;
    Value_Range(count, calc, &lo, &hi);
    char text[1400];
    snprintf(text, sizeof text,
             "Your original data set with %lld data points\nhas %lld dodgy array configurations "
             "that will\ngive negative apparent resistivity values with\nthe present forward "
             "modeling routine.\nMinimum and maximum values are\n%12.4e and %12.4e.\n\nDo you "
             "want to save a trimmed data set\nwithout the dodgy array configurations?",
             static_cast<long long>(count), static_cast<long long>(invalid), lo, hi);
    if (Ask_Forward_Question(si, report, window, text, "Negative Apparent Resistivity",
                             BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES) {
        char name[1100];
        Trimmed_Data_File_Name(survey->data_file_name, name, sizeof name);
        // On failure the writer has already told the user, naming the file.
        if (Write_Data_File(survey, 0, keep, ip, name) == 0) {
            snprintf(text, sizeof text, "Trimmed data set saved in\n%s file.", name);
            Report_Box(report, REPORT_NO_BEEP, text, "Message", BOX_OK | BOX_ICON_INFORMATION);
        }
    }
    Free_Array(&keep);
    Free_Array(&ip);
}

int Check_App_Res_Range(System_Info_Record* si, Survey_Data* survey, Inversion_Model* model,
                        Forward_Model_Data* fd, int n, float* calc, const float* obs,
                        Window_Handle window, bool offer_trimmed)
{
    fd->data_removed = 0;
    float lo = 0, hi = 0;
    Value_Range(n, calc, &lo, &hi);
    if (model->ohminv != 0)
        return 0;
    if (lo > APP_RES_VALID_MIN && hi <= APP_RES_VALID_MAX)
        return 0;
    // A trial model of a step is no result: the step judges its values.
    if (fd->trial_model == 1 && model->remove_negative_calc != 1)
        return 0;
    Run_Report* report = Forward_Model_Report(model);
    Report_Beep(report);
    Show_Status_Progress("Invalid range of apparent resistivity values", 0.0f);
    Wait_Ticks(Forward_Check_Wait_Ms);

    if (model->remove_negative_calc == 1) {
        for (int j = 0; j < n; ++j) {
            char* kept = survey->data_kept ? &survey->data_kept[j] : nullptr;
            if ((kept == nullptr || *kept == 1) && App_Res_Invalid(calc[j])) {
                if (kept)
                    *kept = 0;
                calc[j] = obs[j];
            }
            if (kept && *kept != 1)
                calc[j] = obs[j];
        }
        fd->data_removed = 1;
        return 0;
    }

    char text[512];
    snprintf(text, sizeof text,
             "Minimum and maximum calculated apparent resistivity values are %12.4e and "
             "%12.4e\nInvalid range of apparent resistivity values.",
             lo, hi);
    if (model->unattended_runs == 0) {
        Report_Box(report, REPORT_NO_BEEP, text, "Error in calculated apparent resistivity values",
                   BOX_OK | BOX_ICON_QUESTION);
        Show_Status_Progress("Dumping negative values", 0.0f);
        Report_Box(report, REPORT_NO_BEEP, text, "Error in resistivity forward modeliing",
                   BOX_OK | BOX_ICON_QUESTION);
    } else if (si->Show_Messages_Flag == 1) {
        Report_Temporary(report, REPORT_NO_BEEP, "Negative apparent resistivity", "values.",
                         "The inversion routine will now stop.");
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Save_Postive_App_Res 1\b");
    if (offer_trimmed)
        Save_Postive_App_Res(si, survey, calc, n, model->unattended_runs, report, window);
    return 1;
}
