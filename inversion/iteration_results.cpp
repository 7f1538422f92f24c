// The run's results file, iteration by iteration: the run's arrays of the
// Lsq3d record handed to the results writer (results/results_file.h) as one
// step.
#include "inversion/iteration_steps.h"

#include "grid/model_layers.h"
#include "inversion/lsq3d.h"
#include "results/results_file.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

namespace {

// Gathers pointers into the run's own arrays without copying them, so the step is usable only
// while the Lsq3d arrays stay allocated. Without IP data (ip_type 0 or less) the three IP pointers
// are null. Both strides are nmodel_blocks, the distance from one time series' model to the next.
Results_Step Step_From_Run(const Inversion_Model* model, const Survey_Data* survey, Lsq3d* lsq)
{
    Results_Step step;
    step.iteration = lsq->nitcount;
    step.rms = lsq->rms;
    step.model = lsq->rt;
    step.model_stride = model->nmodel_blocks;
    const bool ip = survey->ip_type > 0;
    step.ip_model = ip ? lsq->ip_model : nullptr;
    step.ip_model_stride = model->nmodel_blocks;
    step.calculated = lsq->calc_app_res;
    step.calculated_ip = ip ? lsq->ipm : nullptr;
    step.geofac_ratio = lsq->remote_factors;
    step.measured_ip = ip ? lsq->ip_data_copy : nullptr;
    step.dataconstrip = lsq->ip_dataconstr;
    step.data_count = lsq->run_data_count;
    return step;
}

}  // namespace

int Save_Results_Header(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                        const char* path)
{
    (void)system;
    model->results_save_failed = 0;
    Show_Status_Progress("Saving model data", 0.0f);
    Results_Step step = Step_From_Run(model, survey, lsq);
    // Replaces the nitcount that Step_From_Run put there; Save_Iteration_Model turns 0 into 1, so
    // only the header call passes 0.
    step.iteration = 0;
    float misfit = 0;
    return Save_Model_Data(survey, model, &step, path, &misfit);
}

int Save_Iteration_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                         const char* path)
{
    (void)system;
    const int n = lsq->nitcount;
    // Guards the fixed-size history arrays: an iteration beyond them can still get its results
    // block, but history_offset stays at the last one recorded.
    const bool in_history = n >= 0 && n < Lsq3d_History_Size;
    if (in_history) {
        lsq->rms_history[n] = lsq->rms * 100.0f;
        // Provisional value, which stands when the early return below is taken; otherwise the
        // misfit from the writer replaces it, stored without the factor of 100.
        lsq->rms_ip_history[n] = lsq->rms_ip * 100.0f;
        // The closing summary lists iterations 1 .. history_offset.
        lsq->history_offset = n;
    }
    // The resistivity iterations of a sequential IP inversion write no block.
    if (survey->ip_type > 0 && model->ip_method != 0 && model->use_complex_model == 0)
        return 0;
    if (model->electrodes_move > 0 && model->block_corner_x) {
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(survey, model, model->nlayers, survey->deep_borehole_survey, &corners);
        Set_Model_Block_Corners(survey, &written, &corners);
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "printmodelh iteration %d IP RMS %.5f %.5f\n", n,
                     static_cast<double>(lsq->ip_misfit), static_cast<double>(lsq->rms_ip));
    Results_Step step = Step_From_Run(model, survey, lsq);
    // Only the header call hands over the measured IP.
    step.measured_ip = nullptr;
    if (step.iteration == 0)
        step.iteration = 1;
    // Starts from the current misfit, so lsq->ip_misfit keeps its value if the writer sets none.
    float misfit = lsq->ip_misfit;
    const int rc = Save_Model_Data(survey, model, &step, path, &misfit);
    lsq->ip_misfit = misfit;
    if (in_history)
        lsq->rms_ip_history[n] = misfit;
    // The misfit and history above are updated even when rc reports a failure.
    return rc;
}
