// Run pre-checks: buffer disk space and the starting-model misfit.
#include "inversion/run_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "inversion/buffer_files.h"
#include "inversion/run_report.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "jacobian/jacobian_files.h"
#include "platform/reporter.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"

namespace {

// 2 pi as the geometric factors of the starting model have always used it.
constexpr double Two_Pi = 6.2832;

// Shows the message one way per run mode: an attended run gets the full text in a modal box and
// the three short lines are ignored. An unattended run gets the short lines through MesspDiaBox,
// and only when Show_Messages_Flag is 1; otherwise nothing appears. It reports no result, so
// callers must still return their own failure code.
void Tell(const char* box_text, const char* title, const char* line1, const char* line2,
          const char* line3, System_Info_Record* system, int unattended, Window_Handle window)
{
    if (unattended == 0) {
        Message_Box(box_text, title, BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
    if (system->Show_Messages_Flag == 1) {
        Set_Message_Line(0, line1);
        Set_Message_Line(1, line2);
        Set_Message_Line(2, line3);
        MesspDiaBox(window, system);
    }
}

// The subtraction is done in double and only the difference is narrowed to float, which keeps
// small spacings between large coordinates. Height plays no part. Callers divide by the result, so
// the two points must differ.
float Distance_XY(double x1, double y1, double x2, double y2)
{
    float dx = static_cast<float>(x1 - x2), dy = static_cast<float>(y1 - y2);
    return std::sqrt(dx * dx + dy * dy);
}

// Any one of the three signs is enough. The answer decides whether the P2 terms enter K and K4, so
// the caller deals with four-electrode data before asking.
bool Is_Pole_Dipole(const Survey_Data* s, int64_t i)
{
    return s->array_type == 6 || s->array_subtype == 6 || s->data_nelec[i] == 3;
}

}  // namespace

// Checks the free buffer space and, in the same pass, settles botharray, icg and data_compression.
// These are set in stages and a later stage may override an earlier one, so the order matters. The
// row factor and jacobian_elements must be set in lsq beforehand. Returns 1 after a message when
// the disk is too small, otherwise 0.
int Check_Buffer_Disk_Space(System_Info_Record* system, Inversion_Model* m, Survey_Data* s,
                            Lsq3d* lsq, int unattended, Window_Handle window)
{
    const int64_t free_bytes = system->Buffer_Free_Bytes;
    const int64_t r = lsq->jacobian_row_factor;
    const int64_t budget = system->Block_Budget_Bytes;
    const int64_t np = m->nparams;
    const int64_t n = s->num_data;
    char text[1400];
    // Set when the memory fallback has already fixed icg, botharray and data_compression together,
    // so the selection by icg is skipped.
    bool go_to_check = false;

    if (s->ntime > 1) {
        if (!(s->ip_type >= 1 && m->use_complex_model != 0))
            m->data_compression = 1;
        // 5.1 bytes per element and row factor, in integers. Multiplying before dividing keeps the
        // fraction: 1000 elements with r = 2 give 102000 / 10 = 10200 bytes.
        int64_t need = lsq->jacobian_elements * 51 * r / 10;
        if (free_bytes < need) {
            snprintf(text, sizeof text,
                     "Insufficient free hard-disk space in drive %s!\nSpace available is %.2fMB.\nSpace needed is %.2fMB.",
                     system->Buffer_Folder, free_bytes / 1048576.0, need / 1048576.0);
            Tell(text, "Error Message", "Insufficient free hard-disk space.",
                 "Please check the default buffer drive", "have sufficient free disk space.", system,
                 unattended, window);
            return 1;
        }
    } else {
        // Below icg 2 the need is that of a full matrix of n + np + 1 rows: n = 1000, np = 500 and
        // r = 1 give 1501 * 500 * 4 + 250000 = 3252000 bytes. From icg 2 on it follows the stored
        // elements, at 6.8 bytes each.
        int64_t need = m->icg < 2 ? (n + np + 1) * r * np * 4 + 250000
                                  : lsq->jacobian_elements * 68 * r / 10 + 250000;
        if (need > free_bytes) {
            Error_Beep();
            snprintf(text, sizeof text,
                     "Insufficient free disk space in drive %s!\nSpace available is %.2fMB.\nSpace needed is %.2fMB.",
                     system->Buffer_Folder, free_bytes / 1048576.0, need / 1048576.0);
            Tell(text, "Error Message", "Insufficient free hard-disk space.",
                 "Please check the default buffer drive", "have sufficient free disk space.", system,
                 unattended, window);
            return 1;
        }
        lsq->jacobian_bytes = n * np * 4 * r + 4;
        const int64_t h = lsq->hessian_size * 8 * r;
        // It is enough that each array fits the budget by itself. With h = 300, a Jacobian of 400
        // and a budget of 500 the sum of 700 fails the first test, but the second passes and
        // botharray becomes 2.
        if (m->icg < 2)
            m->botharray = (budget > h + lsq->jacobian_bytes ||
                            (budget > lsq->jacobian_bytes && budget > h)) ? 2 : 3;
        else
            m->botharray = r * lsq->jacobian_bytes < budget ? 2 : 3;
    }
    // Time-lapse runs reach this test with the botharray they came in with, single data sets with
    // the one just chosen. Mode 2 stays only if an np by np array of 8-byte values and an n by np
    // array of 4-byte values each fit: np = 10000 alone needs a budget above 800000000 bytes.
    if (m->botharray <= 2) {
        if (budget > 8 * np * np && budget > 4 * n * np) {
            lsq->hessian_size = Get_Hessian_Size(m, s->ntime, s->ip_type) * r;
            m->botharray = 2;
        } else {
            // The arrays do not fit, so the run changes method as well as storage: icg becomes 2
            // whatever the user had chosen, and compression goes with it.
            m->botharray = 3;
            m->icg = 2;
            m->data_compression = 1;
            go_to_check = true;
        }
    }
    if (!go_to_check) {
        // icg 2 forces botharray 3 even when the budget test has just granted 2, so mode 2
        // survives only with another icg. Compression is off up to icg 1 and on above it.
        if (m->icg == 2) {
            m->data_compression = 1;
            m->botharray = 3;
        } else if (m->icg <= 1) {
            m->data_compression = 0;
        } else {
            m->data_compression = 1;
        }
    }
    // Must come after the choices above: data_compression, icg and botharray can change right up
    // to this point.
    Set_Jacobian_Compression_Flags(m, s->ntime);
    // jacobian_bytes is worked out only in the branch for a single data set, so time-lapse runs
    // must not use it here.
    if (s->ntime < 2) {
        Check_Jacobian_Memory(system, m, r * lsq->jacobian_bytes, unattended, &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
    }
    // The forecast of the run's memory by its method, for the trace and the
    // benchmarks.
    Run_Memory_Forecast forecast;
    Forecast_Run_Memory_Of(system, m, s, lsq->jacobian_row_factor, &forecast);
    return 0;
}

// Fills the starting model with one mean resistivity, works out its response for each datum from
// electrode distances, and turns the residuals into the first rms. ohminv selects the comparison:
// 0 uses logarithms, 1 values computed from the potential formula, 2 plain apparent resistivity.
// Returns 1 after a message, before rms is set, when the data or the remote electrodes cannot be
// used.
int Calculate_Initial_Misfit(Lsq3d* lsq, System_Info_Record* system, Inversion_Model* m,
                             Survey_Data* s, int unattended, Window_Handle window)
{
    const int64_t nt = Run_Data_Total(s);
    const int64_t n = s->num_data;
    const int64_t cells = static_cast<int64_t>(std::max(1, s->ntime)) * m->nmodel_blocks;
    const bool errors = s->error_type > 0 && lsq->error_vector != nullptr;
    // Robust runs sum absolute residuals instead of squares, and the final step then takes no
    // square root.
    const bool robust = lsq->dataconstr_first != 0;
    float* measured = s->app_res;
    float* calc = lsq->calc_app_res;
    float* res = lsq->residuals;
    const char* present_flags = Run_Present_Flags(s);
    char text[1024];

    // The logarithm of a measured value of 0 or less has no meaning: the
    // misfit would be NaN and every later step would work on it.
    if (m->ohminv == 0) {
        for (int64_t i = 0; i < nt; ++i) {
            bool present = m->all_data_present == 1 || present_flags == nullptr || present_flags[i] == 1;
            // Written as a negated comparison so that NaN is caught along with zero and negative
            // values. Data flagged as missing are passed over, whatever they hold.
            if (present && !(measured[i] > 0.0f)) {
                Error_Beep();
                // The number shown counts from 1 within one series: with n = 100, index 250 is
                // reported as point 51. The lower bound of 1 avoids a division by zero when n is
                // 0.
                snprintf(text, sizeof text,
                         "Data point %lld has a measured apparent resistivity of %g.\n"
                         "The logarithm of the apparent resistivity cannot be used with\n"
                         "values of zero or less. Remove these data points, or invert\n"
                         "the apparent resistivity or resistance values instead.",
                         static_cast<long long>(i % std::max<int64_t>(n, 1) + 1),
                         static_cast<double>(measured[i]));
                Tell(text, "Data Error", "Zero or negative apparent resistivity values.",
                     "The logarithm of the apparent resistivity", "cannot be used with them.", system,
                     unattended, window);
                return 1;
            }
        }
    }

    double mean = s->data_scale;  // geometric mean of the data
    const float a = s->geofac_scale;
    float sum = 0.0f;

    // Last step for each datum in both branches. A missing datum is handed to Fill_Missing_Datum
    // and adds nothing to the sum. Otherwise a residual of 0.2 with an error of 0.1 is stored as 2
    // and adds 4 to the sum, or 2 in a robust run.
    auto finish_datum = [&](int64_t i, float r) {
        if (m->all_data_present == 0 && present_flags != nullptr && present_flags[i] != 1) {
            Fill_Missing_Datum(measured, calc, res, i);
            return;
        }
        if (errors)
            r /= lsq->error_vector[i];
        res[i] = r;
        sum += robust ? std::fabs(r) : r * r;
    };

    if (s->num_remote != 0) {
        // Data with remote electrodes: the four-electrode term K4 of every
        // datum against its ideal term K.
        std::vector<float> k_ideal(static_cast<size_t>(nt)), k_four(static_cast<size_t>(nt));
        // Two passes are needed: the mean depends on the whole data set, and the calculated values
        // depend on the mean. The factors are kept in between so that the second pass need not
        // derive them again.
        double log_sum = 0.0;
        for (int64_t i = 0; i < nt; ++i) {
            if (s->data_nelec[i] >= 4) {
                // A four-electrode datum has its own C2 and P2: the remote
                // electrodes play no part in it, its value is used as measured.
                k_ideal[static_cast<size_t>(i)] = 1.0f;
                k_four[static_cast<size_t>(i)] = 1.0f;
                if (m->ohminv != 1) {
                    if (s->exact_geofac == 1 && lsq->remote_factors != nullptr)
                        lsq->remote_factors[i] = 1.0f;
                    const float value = measured[i];
                    // The absolute value and the floor of 1e-30 keep the logarithm finite, since
                    // with ohminv 2 zero and negative data get this far.
                    log_sum += std::log(std::fabs(value) > 0.0f ? std::fabs(value) : 1e-30f);
                }
                continue;
            }
            const bool pd = Is_Pole_Dipole(s, i);
            float d11 = Distance_XY(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
            float k = 1.0f / d11;
            if (pd)
                k -= 1.0f / Distance_XY(s->c1_x[i], s->c1_y[i], s->p2_x[i], s->p2_y[i]);
            // With C1 at 0, P1 at 1, P2 at 2 and C2 at 100, K is 1 - 0.5 = 0.5 and K4 is 0.5 -
            // 1/99 + 1/98, about 0.5001. The farther the remote electrodes, the closer K4 comes to
            // K. Without a P2 of its own, the datum takes the remote P2 into the sum.
            float k4 = k - 1.0f / Distance_XY(s->c2_remote_x, s->c2_remote_y, s->p1_x[i], s->p1_y[i]);
            if (pd)
                k4 += 1.0f / Distance_XY(s->c2_remote_x, s->c2_remote_y, s->p2_x[i], s->p2_y[i]);
            else
                k4 += -1.0f / Distance_XY(s->c1_x[i], s->c1_y[i], s->p2_remote_x, s->p2_remote_y) +
                      1.0f / Distance_XY(s->c2_remote_x, s->c2_remote_y, s->p2_remote_x,
                                         s->p2_remote_y);
            // K4 is used as a divisor below, so tiny and negative values stop the run; the negated
            // test also stops NaN.
            if (!(k4 >= 1e-6f)) {
                // Coordinates are held shifted and scaled; multiplying by spxx and adding the
                // minimum gives the positions the user knows. With spxx 5 and xmin 100, a stored 3
                // is shown as 115.
                const double u = s->spxx;
                if (pd) {
                    snprintf(text, sizeof text,
                             "There could be an error in the location\nof the remote electrode C2. The\n"
                             "data point with the C1 electrode at\n(%.2f,%.2f), P1 at (%.2f,%.2f) and P2\n"
                             "at (%.2f,%.2f) results in a 4-array\ngeometric factor which is very large or\n"
                             "negative. Please check this data file. You could try\nto invert this data set "
                             "after removing the\nfar electrodes information so that the\nprogram will treat "
                             "it as a normal ideal\npole-dipole array data set.\n",
                             s->c1_x[i] * u + s->xmin, s->c1_y[i] * u + s->ymin, s->p1_x[i] * u + s->xmin,
                             s->p1_y[i] * u + s->ymin, s->p2_x[i] * u + s->xmin, s->p2_y[i] * u + s->ymin);
                    Tell(text, s->exact_geofac == 1 ? "Remote electrode error message"
                                                     : "Remote Electrode Error Message",
                         "Possible error in location of remote", "C2 electrode. Please check its location",
                         "or remove it from the data file.", system, unattended, window);
                } else {
                    snprintf(text, sizeof text,
                             "There could be an error in the location\nof the far reference electrodes C2 and P2.\n"
                             "The data point with the C1 electrode at\n(%.2f,%.2f) and P1 at (%.2f,%.2f) results\n"
                             "in a 4-array geometric factor which is very\nlarge or negative.\n"
                             "Please check this data file. You could try\nto invert this data set after removing the\n"
                             "far electrodes information so that the\nprogram will treat it as a normal pole-pole\n"
                             "array data set.\n",
                             s->c1_x[i] * u + s->xmin, s->c1_y[i] * u + s->ymin, s->p1_x[i] * u + s->xmin,
                             s->p1_y[i] * u + s->ymin);
                    Tell(text, "Error Message", "Possible error in location of remote",
                         "C2 and P2 electrode. Please check the",
                         "locations or remove them from the data file.", system, unattended, window);
                }
                return 1;
            }
            k_ideal[static_cast<size_t>(i)] = k;
            k_four[static_cast<size_t>(i)] = k4;
            if (m->ohminv != 1) {
                float value = measured[i];
                // Both cases put the four-electrode value into the mean. With K = 0.5 and K4 =
                // 0.4, a datum of 100 under exact_geofac is rewritten as 80 and 100 enters the
                // mean; otherwise it stays 100 and 125 enters the mean. The rewrite is done in
                // place, so it must happen once per set of measured values.
                if (s->exact_geofac == 1) {
                    // The inverse of the scaling below: multiplying the rewritten datum by it
                    // gives back the value as read.
                    if (lsq->remote_factors != nullptr)
                        lsq->remote_factors[i] = k / k4;
                    measured[i] = value * k4 / k;  // to the ideal array
                } else {
                    value = value * k / k4;
                }
                log_sum += std::log(std::fabs(value) > 0.0f ? std::fabs(value) : 1e-30f);
            }
        }
        // A geometric mean, so 10 and 1000 give 100. With ohminv 1 no logarithms were summed and
        // the mean stays at data_scale.
        if (m->ohminv != 1 && nt > 0)
            mean = std::exp(log_sum / static_cast<double>(nt));
        for (int64_t c = 0; c < cells; ++c)
            lsq->rt[c] = lsq->rt_start[c] = static_cast<float>(mean);
        for (int64_t i = 0; i < nt; ++i) {
            float r;
            if (m->ohminv == 1) {
                // The remote electrodes stand in for those the datum lacks: P2 with two
                // electrodes, C2 with fewer than four.
                const bool two = s->data_nelec[i] <= 2;
                const bool four = s->data_nelec[i] >= 4;
                double p2x = two ? s->p2_remote_x : s->p2_x[i], p2y = two ? s->p2_remote_y : s->p2_y[i];
                double c2x = four ? s->c2_x[i] : s->c2_remote_x, c2y = four ? s->c2_y[i] : s->c2_remote_y;
                // The potential difference over a homogeneous half-space for unit current is
                // resistivity / (2 pi) times this sum of reciprocal distances. A mean of 100, a
                // scale of 1 and t = 0.5 give about 7.96.
                double t = 1.0 / Distance_XY(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]) -
                           1.0 / Distance_XY(s->c1_x[i], s->c1_y[i], p2x, p2y) -
                           1.0 / Distance_XY(c2x, c2y, s->p1_x[i], s->p1_y[i]) +
                           1.0 / Distance_XY(c2x, c2y, p2x, p2y);
                calc[i] = static_cast<float>(a * mean * t / Two_Pi);
                r = (measured[i] - calc[i]) * lsq->data_weights[i];
            } else {
                float d11 = Distance_XY(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
                float k = k_ideal[static_cast<size_t>(i)], k4 = k_four[static_cast<size_t>(i)];
                calc[i] = static_cast<float>(mean / (Two_Pi * d11));
                // Replaces the default above. Types 4 and 6 scale the mean by K4 / K, which is
                // what a homogeneous ground shows when read with the ideal factor: 100 with K =
                // 0.5 and K4 = 0.4 gives 80. For type 4 the distance d11 takes the place of 1 / K.
                if (s->data_nelec[i] >= 4)
                    calc[i] = static_cast<float>(mean);  // a homogeneous ground's value
                else if (s->array_type == 4)
                    calc[i] = static_cast<float>(mean * d11 * k4);
                else if (s->array_type == 6)
                    calc[i] = static_cast<float>(mean * k4 / k);
                // The logarithmic residual is relative: 110 measured against 100 calculated gives
                // about 0.095. For ohminv 0 the check at the start has already ruled out present
                // values that have no logarithm.
                r = m->ohminv == 2 ? (measured[i] - calc[i]) * lsq->data_weights[i]
                                   : std::log(measured[i] / calc[i]);
            }
            finish_datum(i, r);
        }
        // Tests the first n calculated values only, which in a time-lapse run are those of the
        // first series.
        if (m->ohminv == 0 && Check_Apparent_Resistivity_Range(n, calc, text, sizeof text) != 0) {
            Error_Beep();
            Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
    } else {
        // The two limits are reciprocals of each other: a mean of 50 with a factor of 20 gives
        // 1000 and 0.001.
        if (s->tank_model != 0) {
            m->resistivity_limit = static_cast<float>(mean * m->resistivity_limit_factor);
            m->conductivity_limit = 1.0f / m->resistivity_limit;
        }
        for (int64_t c = 0; c < cells; ++c)
            lsq->rt[c] = lsq->rt_start[c] = static_cast<float>(mean);
        lsq->homogeneous_log = std::log(mean);
        for (int64_t i = 0; i < nt; ++i) {
            float r;
            if (m->ohminv == 1) {
                // Terms are added as the datum has more electrodes. An absent one counts as
                // infinitely far away, where its reciprocal distance is zero.
                double t = 1.0 / Distance_XY(s->c1_x[i], s->c1_y[i], s->p1_x[i], s->p1_y[i]);
                if (s->data_nelec[i] >= 3)
                    t -= 1.0 / Distance_XY(s->c1_x[i], s->c1_y[i], s->p2_x[i], s->p2_y[i]);
                if (s->data_nelec[i] >= 4)
                    t += -1.0 / Distance_XY(s->c2_x[i], s->c2_y[i], s->p1_x[i], s->p1_y[i]) +
                         1.0 / Distance_XY(s->c2_x[i], s->c2_y[i], s->p2_x[i], s->p2_y[i]);
                calc[i] = static_cast<float>(a * mean * t / Two_Pi);
                r = (measured[i] - calc[i]) * lsq->data_weights[i];
            } else if (m->ohminv == 2) {
                // The apparent resistivity of a homogeneous ground is its own resistivity for any
                // array, so no distances are needed here or in the logarithmic case.
                calc[i] = static_cast<float>(mean);
                r = (measured[i] - calc[i]) * lsq->data_weights[i];
            } else {
                calc[i] = static_cast<float>(mean);
                r = static_cast<float>(std::log(measured[i]) - lsq->homogeneous_log);
            }
            finish_datum(i, r);
        }
    }

    // Missing data added nothing to the sum, so they must not count in the divisor. With 300 of
    // 400 values present and a sum of 12, the rms is sqrt(0.04) = 0.2; dividing by 400 would give
    // 0.17. A present count of zero, or one not below nt, is ignored.
    int64_t count = nt;
    if (s->ntime >= 2 && m->all_data_present == 0 && s->num_data_present > 0 && s->num_data_present < nt)
        count = s->num_data_present;
    // With no data the misfit is 0 rather than a division by zero.
    float q = count > 0 ? sum / static_cast<float>(count) : 0.0f;
    lsq->rms = lsq->rmslog_res = robust ? q : std::sqrt(q);
    return 0;
}
