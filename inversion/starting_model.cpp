// The starting model of a run read from an earlier run's results file.
#include <cmath>
#include <cstring>

#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "results/starting_model_file.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

int Read_Starting_Model(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                        int unattended, Window_Handle window)
{
    model->model_from_file = 0;
    if (model->read_initial_model <= 0)
        return 0;
    // Nobody is there to choose the file: the run starts homogeneous.
    if (unattended) {
        Report_Run_Message(system, unattended, "The starting model is not read from a results file\n"
                           "in an unattended run: the run starts with a homogeneous model.",
                           "Message", BOX_OK | BOX_ICON_EXCLAMATION, "The starting model is not read from",
                           "a results file in an unattended run.", "The run starts with a homogeneous model.",
                           window);
        return 0;
    }
    const int64_t cells = model->nmodel_blocks;
    float* values = nullptr;
    if (Alloc_Array(&values, cells + 1) != 0) {
        Report_Run_Message(system, unattended, "Not enough memory to read the starting model.", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Not enough memory to read",
                           "the starting model.", "The inversion routine will now stop.", window);
        return 1;
    }
    // Cancelled or refused (with a message): the run starts homogeneous.
    if (Read_Inversion_Model_For_Input(system, survey, model, values, window) != 0) {
        Free_Array(&values);
        return 0;
    }
    // The logarithm of the model is worked on: a value of zero or less, or
    // one that is not a number, cannot start a run.
    for (int64_t c = 0; c < cells; ++c) {
        if (!(values[c] > 0.0f) || !std::isfinite(values[c])) {
            Free_Array(&values);
            model->model_from_file = 0;
            Report_Run_Message(system, unattended,
                               "The model in the results file has resistivity values of zero\n"
                               "or less. The run starts with a homogeneous model.",
                               "Message", BOX_OK | BOX_ICON_EXCLAMATION, "The model in the results file has",
                               "resistivity values of zero or less.",
                               "The run starts with a homogeneous model.", window);
            return 0;
        }
    }
    std::memcpy(lsq->rt, values, sizeof(float) * static_cast<size_t>(cells));
    Free_Array(&values);
    // The model of the file starts every time series and is the reference
    // model of the run.
    const int series = survey->ntime > 0 ? survey->ntime : 1;
    for (int s = 1; s < series; ++s)
        for (int64_t c = 0; c < cells; ++c)
            lsq->rt[s * cells + c] = lsq->rt[c];
    double sum = 0;
    for (int64_t c = 0; c < cells; ++c)
        sum += std::log(static_cast<double>(lsq->rt[c]));
    if (cells > 0)
        model->reference_log_mean = static_cast<float>(sum / static_cast<double>(cells));
    if (lsq->ref_log_model)
        for (int64_t i = 0; i < series * cells; ++i)
            lsq->ref_log_model[i] = std::log(lsq->rt[i]);
    return 0;
}
