// The L-curve step after an iteration: the damping floor of the run from the
// corner of the curve at the new model.
#include <cmath>

#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "jacobian/jacobian_files.h"
#include "lsq/lcurve.h"
#include "lsq/roughness_filter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"

constexpr int Space_Filter_Slot = 26;

float L_Curve_Damping_Resistivity(System_Info_Record*, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                                  int iteration, Window_Handle)
{
    if (model->use_lcurve != 1)
        return 0.0f;
    const uint64_t start = Tick_Milliseconds();
    const bool same_norm = iteration > 1 && model->lcurve_same_norm == 1;
    const int64_t n = model->nparams, T = survey->num_data;
    // The curve is measured with the L2 filter of the starting model unless
    // it follows the robust norms of the run; only the robust model
    // constraint has reweighted the filter in memory (the next iteration
    // builds it again).
    if (!same_norm && model->robust_model > 0)
        if (Read_Space_Filter_File(model->buffer_file_names[Space_Filter_Slot], model->filter_row_starts,
                                   model->filter_columns, model->filter_values, model->filter_row_capacity,
                                   model->filter_entry_capacity) < 0)
            return lsq->fmarq;   // reported; the iteration goes on with its own floor
    // The Jacobian of the new model is read once and lent to every trial.
    float* J = nullptr;
    double* m0 = nullptr;
    if (n < 1 || T < 1 || Alloc_Array(&J, T * n + 1) != 0 || Alloc_Array(&m0, n + 1) != 0) {
        Free_Array(&J);
        Free_Array(&m0);
        return lsq->fmarq;
    }
    double v = lsq->fmarq;
    if (Read_Matrix_File(model->buffer_file_names[Jacobian_Row_File_Slot], J, T, n) == 0) {
        for (int64_t j = 0; j < n; ++j)
            m0[j] = std::log(static_cast<double>(lsq->rt[j]));
        L_Curve_Problem p;
        p.jacobian = J;
        p.rows = T;
        p.n = n;
        p.measured = survey->app_res;
        p.calculated = lsq->calc_app_res;
        p.weights = lsq->rd;
        p.robust_data = same_norm ? model->robust_data : 0;
        p.robust_model = same_norm ? model->robust_model : 0;
        p.ohminv = model->ohminv;
        p.log_model = m0;
        p.base = lsq->fmarq;
        p.filter_values = model->filter_values;
        if (Calculate_L_Curve(model, &p, &v, nullptr, nullptr) != 0)
            v = lsq->fmarq;
    }
    Free_Array(&J);
    Free_Array(&m0);
    Active_Run_Timing.lcurve += static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    model->lcurve_damping = static_cast<float>(v);
    // A corner below the damping so far lowers the floor the iterations
    // approach; the user's minimum comes back at the end of the run.
    if (v > 0.001 && v < lsq->lcurve_bound && v < model->initial_damping) {
        model->min_damping = static_cast<float>(v);
        lsq->fmarq_min = static_cast<float>(v);
        lsq->lcurve_bound = static_cast<float>(v);
    }
    return static_cast<float>(v);
}
