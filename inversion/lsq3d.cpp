// The least-squares work record: set-up for a run and release.
#include "inversion/lsq3d.h"

#include <algorithm>
#include <cmath>

#include "inversion/ip_update.h"
#include "inversion/misfit.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Allocates count + extra floats set to value. On failure the amount is
// reported once per run set-up and *failed is set.
void Make_Array(float** array, int64_t count, float value, const char* what, int* failed)
{
    // Once one array has failed, each later call returns here and leaves its pointer untouched.
    // The set-up can therefore list its arrays in a row, but it must test the flag before using
    // one of them.
    if (*failed != 0)
        return;
    // An empty size still asks for one element, so a run without data or cells gets a real block.
    if (count < 1)
        count = 1;
    if (Alloc_Array(array, count) != 0) {
        size_t bytes = 0;
        Checked_Block_Size(count, sizeof(float), &bytes);
        Report_Allocation_Failure(what, bytes);
        *failed = 1;
        return;
    }
    // Nothing is written for a value of 0, so zero start contents rest on what Alloc_Array
    // delivers.
    if (value != 0.0f)
        std::fill(*array, *array + count, value);
}

// Same failure chain as Make_Array, but without a fill value.
void Make_Double_Array(double** array, int64_t count, const char* what, int* failed)
{
    if (*failed != 0)
        return;
    if (count < 1)
        count = 1;
    if (Alloc_Array(array, count) != 0) {
        size_t bytes = 0;
        Checked_Block_Size(count, sizeof(double), &bytes);
        Report_Allocation_Failure(what, bytes);
        *failed = 1;
    }
}

}  // namespace

void Set_IP_Damping_Settings(Inversion_Model* model, int ip_type)
{
    if (ip_type < 1)
        return;
    if (model->ip_same_reference_damping == 1)
        model->ip_reference_damping = model->reference_damping;
    // Must come before the automatic damping below, which forces use_reference_model to 1. With a
    // setting of 0 and automatic damping on, this copy stays 0, and LS_Set_Initial_Settings then
    // builds the resistivity reference but sets no IP reference.
    model->reference_model_in_use = model->use_reference_model;
    // The upper limit is applied last, so it wins if the two limits ever cross.
    if (model->dampip < model->ip_damping_min)
        model->dampip = model->ip_damping_min;
    if (model->dampip > model->ip_damping_max)
        model->dampip = model->ip_damping_max;
    if (model->auto_ip_damping == 1) {
        model->use_reference_model = 1;
        if (model->ip_reference_damping < 0.001f)
            model->ip_reference_damping = 0.001f;
    }
}

int LS_Set_Initial_Settings(Lsq3d* lsq, System_Info_Record* system, Inversion_Model* model,
                            Survey_Data* survey)
{
    const int64_t n = survey->num_data;
    const int64_t nt = Run_Data_Total(survey);
    // A series count of 0 is taken as one series, which keeps the products below from collapsing
    // to zero.
    const int64_t ns = std::max(1, survey->ntime);
    const int64_t nc = model->nmodel_blocks;
    const int64_t np = model->nparams > 0 ? model->nparams : nc;
    // Widened before the array sizes are formed, so that they are computed in 64 bits.
    const int64_t e = model->electrodes_move >= 1 ? 3 * int64_t{survey->num_elec_positions} : 0;
    const bool ip = survey->ip_type >= 1;

    // The 8LL makes the product 64-bit. A 40 x 30 grid gives 9600 and stays 0; 50 x 25 gives
    // exactly 10000 and sets 1.
    lsq->large_grid = 8LL * survey->ngridx * survey->ngridy >= 10000 ? 1 : 0;
    lsq->mean_app_res_saved = survey->data_scale;
    lsq->ipdamp_saved = model->dampip;
    lsq->depth_damping_saved = model->damping_depth_factor;
    lsq->complex_resistivity_saved = static_cast<int32_t>(model->use_complex_model);
    lsq->ncomp = 1;
    lsq->data_factor = 1;
    lsq->jacobian_row_factor = 1;
    if (ip) {
        lsq->ncomp = 2;
        if (model->use_complex_model == 1) {
            if (model->apparent_ip_in_res > 0)
                lsq->jacobian_row_factor = 2;
            // Tested after the IP-data case so that it overrides it: with both settings at 1 the
            // row factor ends at 4, while data_factor becomes 2.
            if (model->complex_ip_model == 1)
                lsq->jacobian_row_factor = 4;
            if (model->apparent_ip_in_res != 0)
                lsq->data_factor = 2;
        }
    }
    const int64_t k = lsq->ncomp;
    const int64_t a = lsq->data_factor;
    // The data factor enters both dimensions, so 2 makes the matrix four times as large. With 100
    // parameters, one series and 50 data the size is 5000 for factor 1 and 20000 for factor 2.
    model->jacobian_size = a * (np * ns) * (a * nt);

    lsq->nitmax = std::min(model->max_iterations, 20);
    lsq->nitcap = system->Max_Iterations_Cap;
    lsq->fmarq_initial = lsq->fmarq_initial_saved = model->initial_damping;
    lsq->fmarq_min = lsq->fmarq_min_saved = model->min_damping;
    lsq->ip_step_flag = lsq->history_offset = lsq->last_iteration = 0;
    lsq->skip_sensitivity_section = 1;
    // Holds 64 MiB back from the largest block: 1024 MiB leaves a budget of 960 MiB, or 1006632960
    // bytes.
    system->Block_Budget_Bytes =
        static_cast<int64_t>((system->Largest_Block_MiB - 64.0) * 1024.0 * 1024.0);
    lsq->run_data_count = static_cast<int32_t>(n);
    // The limit is given as a factor but used on logarithms, so a factor of 10 allows a change of
    // about 2.303. The factor must be positive.
    lsq->max_log_change = std::log(model->max_change_factor);
    lsq->dataconstr_first = lsq->ip_dataconstr = 0;
    lsq->rms_ip = lsq->rms = lsq->ip_misfit = lsq->rms_ip_old = lsq->rms2 = 0.0f;
    lsq->fmarq_last = lsq->fmarq_initial;
    lsq->nitcount = 0;
    lsq->jacobian_bytes = n * np * 4 + 4;
    // Room for one triangle of a symmetric matrix, diagonal included, plus the spare element: 100
    // parameters need 5050 + 1.
    lsq->hessian_size = np * (np + 1) / 2 + 1;
    lsq->max_dim = static_cast<int32_t>(std::max(n, np));
    lsq->jacobian_elements = n * np;

    int failed = 0;
    Make_Array(&lsq->calc_app_res, nt * k + 1, 0.0f, "calculated apparent resistivities", &failed);
    if (failed == 0)
        std::copy(survey->app_res, survey->app_res + nt, lsq->calc_app_res);
    lsq->app_res_view = lsq->calc_app_res;
    // Sized for two halves even without IP data, so the view set below always has storage behind
    // it. The IP half keeps its weights of 1.0.
    Make_Array(&lsq->data_weights, 2 * nt + 1, 1.0f, "data weights", &failed);
    if (failed == 0) {
        lsq->ip_data_weights = lsq->data_weights + nt;
        if (model->ohminv != 0 && nt > 0) {
            // Resistance data: weights 1 / (|d| + a) keep small values from
            // dominating the differences.
            float smallest = std::fabs(survey->app_res[0]);
            double sum = 0.0;
            for (int64_t i = 0; i < nt; ++i) {
                float d = std::fabs(survey->app_res[i]);
                smallest = std::min(smallest, d);
                sum += d;
            }
            // The offset bounds the weight of a datum near zero. If the smallest size is 0.5, the
            // offset is 0.005 and that datum gets 1 / 0.505, about 1.98. If the smallest is 0 and
            // the mean size is 2, the offset is 0.002 and a zero datum gets 500.
            double offset = smallest > 0.001f ? smallest * 0.01 : (sum / nt) * 0.001;
            // Written as a negated test so that a NaN offset is replaced as well.
            if (!(offset > 0.0))
                offset = 1e-6;  // all values zero: keep the weights finite
            for (int64_t i = 0; i < nt; ++i)
                lsq->data_weights[i] =
                    static_cast<float>(1.0 / (std::fabs(survey->app_res[i]) + offset));
        }
    }
    if (survey->num_remote == 1 && survey->exact_geofac == 1)
        Make_Array(&lsq->remote_factors, nt + 1, 1.0f, "remote electrode factors", &failed);

    Make_Array(&lsq->rd, nt * k + 1, 1.0f, "data weights", &failed);
    Make_Array(&lsq->rd_saved, nt * k + 1, 1.0f, "data weights", &failed);
    Make_Array(&lsq->rt_start, 2 * ns * np + 1, 0.0f, "starting model", &failed);
    // Each series and component gets the larger of N and NP, so a vector of either length fits. N
    // = 200, NP = 150, one series, two components and fixed electrodes give 401 doubles.
    Make_Double_Array(&lsq->rhs, e + ns * k * lsq->max_dim + 1, "right-hand side", &failed);
    Make_Array(&lsq->saved_app_res, nt * k + 1, 0.0f, "apparent resistivities", &failed);
    Make_Array(&lsq->rtold, ns * 2 * nc * k + 1, 0.0f, "model", &failed);
    Make_Array(&lsq->joint_model_old, ns * 2 * nc * k + 1, 0.0f, "model", &failed);
    Make_Array(&lsq->dm, ns * np * k + e + 1, 0.0f, "model update", &failed);
    Make_Array(&lsq->dm_step, ns * np * k + e + 1, 0.0f, "model update", &failed);
    Make_Array(&lsq->dm_last, ns * np * k + e + 1, 0.0f, "model update", &failed);
    Make_Array(&lsq->rt, ns * nc * k + e + 2, 0.0f, "model", &failed);
    Make_Array(&lsq->joint_model, ns * nc * k + e + 2, 0.0f, "model", &failed);
    Make_Array(&lsq->residuals, nt * k + 1, 0.0f, "residuals", &failed);
    Make_Array(&lsq->param_weights, ns * np * k + 1, 1.0f, "parameter weights", &failed);

    // The views are offsets into the arrays above, so they may be formed only when all of those
    // exist. Two components are certain here, which gives the arrays their second half.
    if (ip && failed == 0) {
        lsq->ip_dataconstr = (model->robust_data != 0 && model->ip_constraint_type == 1)
                                 ? model->robust_data : 0;
        // IP data that do not cover every datum are inverted by the
        // sequential method unless the complex model is in use.
        if (survey->num_ip_valid != n && model->use_complex_model == 0)
            model->ip_method = 1;
        // Data arrays split at nt and model arrays at ns * nc: with nt = 50, ipm[0] is
        // calc_app_res[50]. Replacing one of the owning arrays means setting its view again.
        lsq->rd_ip = lsq->rd + nt;
        lsq->ip_model = lsq->rt + ns * nc;
        lsq->ip_model_old = lsq->rtold + ns * nc;
        lsq->ip_param = lsq->joint_model + ns * nc;
        lsq->ip_param_old = lsq->joint_model_old + ns * nc;
        lsq->ip_param_start = lsq->rt_start + ns * nc;
        lsq->ipm = lsq->calc_app_res + nt;
        lsq->ip_residual = lsq->residuals + nt;
        Make_Array(&lsq->ip_rt, ns * nc + 1, 0.0f, "IP model", &failed);
        Make_Array(&lsq->ip_app_res, nt + 1, 0.0f, "IP apparent resistivities", &failed);
        Make_Array(&lsq->data_work, nt + 1, 0.0f, "IP work values", &failed);
        Make_Array(&lsq->ipm_saved, nt + 1, 0.0f, "calculated IP", &failed);
        Make_Array(&lsq->ip_data_copy, nt + 1, 0.0f, "measured IP", &failed);
        Make_Array(&lsq->ip_display, ns * nc + 1, 0.0f, "IP display", &failed);
        Make_Array(&lsq->ip_model_start, ns * nc + 1, 0.0f, "IP model", &failed);
    }
    // Tested again because the IP arrays just requested may have failed.
    if (ip && failed == 0) {
        float* measured_ip = survey->ip_value;
        const char* valid = survey->ip_valid;
        lsq->ip_model_max = 0.0f;
        // Without a valid datum these start values remain, and the minimum is then above the
        // maximum.
        lsq->ip_model_min = 999.0f;
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t i = 0; i < nt; ++i) {
            // Copied before the validity test, and before the loop further down overwrites invalid
            // values, so the copy keeps the data as they came in.
            lsq->ip_data_copy[i] = measured_ip[i];
            if (valid[i] != 1)
                continue;
            float v = std::fabs(measured_ip[i]);
            lsq->ip_model_max = std::max(lsq->ip_model_max, v);
            lsq->ip_model_min = std::min(lsq->ip_model_min, v);
            // The sum keeps the sign although the limits use sizes: -0.02 and 0.04 give a mean of
            // 0.01 with limits 0.02 and 0.04.
            sum += measured_ip[i];
            ++count;
        }
        double mean = count > 0 ? sum / static_cast<double>(count) : 0.0;
        // Must precede the transform call, which reads its settings from the model. The reduced
        // mean is also what goes into mean_app_ip and reference_ip.
        if (model->zero_ip_reference == 1) {
            mean *= 0.1;
            model->ip_transform = 3;
        }
        survey->mean_app_ip = mean;
        model->reference_ip = static_cast<float>(mean);
        const float m = static_cast<float>(mean);
        const float t = Transform_IP_Parameter(model, 0, m);
        model->reference_ip_param = t;
        // ip_model holds the plain IP value and the two parameter arrays its transformed value, so
        // both describe the same uniform model.
        for (int64_t i = 0; i < ns * nc; ++i) {
            lsq->ip_model[i] = m;
            lsq->ip_param[i] = t;
            lsq->ip_param_start[i] = t;
        }
        // Misfit of the homogeneous starting IP model.
        float misfit_sum = 0.0f;
        int64_t used = 0;
        for (int64_t i = 0; i < nt; ++i) {
            if (valid[i] == 1) {
                lsq->ipm[i] = m;
                float r = measured_ip[i] - m;
                misfit_sum += model->robust_data != 0 ? std::fabs(r) : r * r;
                // Only valid data enter the misfit. For the complex IP model an invalid datum gets
                // the mean as both measured and calculated value, which makes its difference zero.
                ++used;
            } else if (model->complex_ip_model == 1) {
                lsq->ipm[i] = m;
                measured_ip[i] = m;
            }
        }
        // Residuals of 0.01 and -0.03 give 0.02 as the robust mean size and about 0.0224 as the
        // root mean square. With no valid datum rms_ip stays at the 0 set earlier.
        if (used > 0) {
            float q = misfit_sum / static_cast<float>(used);
            lsq->rms_ip = model->robust_data != 0 ? q : std::sqrt(q);
        }
    }

    // Placed after the IP block because the fill needs the reference_ip_param computed there.
    if (model->use_reference_model >= 1) {
        Make_Array(&lsq->ref_log_model, e + k * ns * np + 1, 0.0f, "reference model", &failed);
        if (failed == 0) {
            std::fill(lsq->ref_log_model, lsq->ref_log_model + ns * nc, model->reference_log_mean);
            if (ip && model->reference_model_in_use > 0) {
                lsq->ref_ip_model = lsq->ref_log_model + ns * nc;
                std::fill(lsq->ref_ip_model, lsq->ref_ip_model + ns * nc, model->reference_ip_param);
            }
        }
    }

    const int64_t error_count = std::max(k * nt, ip ? 2 * nt : 0);
    Make_Array(&lsq->error_vector, error_count + 1, 1.0f, "data errors", &failed);
    // An earlier allocation failure also leads to the else branch, which leaves the neutral scale
    // of 1.
    if (failed == 0 && survey->error_type > 0) {
        lsq->error_scale = set_error_vec(model, survey, &lsq->error_floor, &lsq->ip_error_mean,
                                         lsq->error_vector);
        lsq->error_flag = 0.0f;
        if (ip)
            lsq->ip_error_vector = lsq->error_vector + nt;
    } else {
        lsq->error_scale = 1.0f;
        lsq->error_flag = 1.0f;
    }
    lsq->allocation_failed = failed;
    return failed;
}

void Release_Lsq3d(Lsq3d* lsq)
{
    // A new owned float array must be added to this list, and a view must not: app_res_view, for
    // one, equals calc_app_res, so its block would be freed twice.
    float** owned[] = {
        &lsq->error_vector, &lsq->ref_log_model, &lsq->remote_factors, &lsq->data_weights,
        &lsq->rt_start, &lsq->rd_saved, &lsq->rd, &lsq->param_weights, &lsq->trial_ip_model,
        &lsq->trial_ipm, &lsq->trial_ip_param, &lsq->ip_data_copy, &lsq->ipm_saved,
        &lsq->ip_model_start, &lsq->data_work, &lsq->ip_display, &lsq->ip_rt, &lsq->ip_app_res,
        &lsq->residuals, &lsq->jacobian, &lsq->rt, &lsq->joint_model, &lsq->dm_last,
        &lsq->dm_step, &lsq->dm, &lsq->saved_app_res, &lsq->rtold, &lsq->joint_model_old,
        &lsq->calc_app_res,
    };
    // The null tests let this run after a set-up that stopped halfway, when later members still
    // hold their initial null.
    for (float** array : owned)
        if (*array != nullptr)
            Free_Array(array);
    for (float*& array : lsq->bore_arrays)
        if (array != nullptr)
            Free_Array(&array);
    if (lsq->bore_work != nullptr)
        Free_Block(&lsq->bore_work);
    if (lsq->rhs != nullptr)
        Free_Array(&lsq->rhs);
    if (lsq->hessian != nullptr)
        Free_Array(&lsq->hessian);
    // Views into the released arrays.
    lsq->ipm = lsq->ip_model = lsq->ip_residual = lsq->ip_model_old = nullptr;
    // These would otherwise point into freed blocks. A new view needs its reset here.
    lsq->ip_param = lsq->ip_param_old = lsq->rd_ip = lsq->ip_param_start = nullptr;
    lsq->ip_data_weights = lsq->app_res_view = lsq->ref_ip_model = lsq->ip_error_vector = nullptr;
}
