// The forward model of the run's current model, and the shorter steps taken
// when the new model of an iteration is worse or gives invalid values.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "borehole/borehole_forward.h"
#include "electrodes/electrode_parameters.h"
#include "forward/forward_bore.h"
#include "forward/forward_jacobian_steps.h"
#include "forward/forward_model.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_inversion.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/run_report.h"
#include "jacobian/time_lapse_jacobian.h"
#include "lsq/normal_equations.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

int Defer_Trial_Jacobians = 1;

namespace {

// The Jacobian a trial model's forward model left waiting: the request the
// forward model made of its Jacobian steps (its arrays are the run's own,
// which stay as they are until the model is kept or replaced) and, on the
// finite-element mesh, the element coefficients, which the forward model
// deletes as it returns, under another name.
//
// The complex model's request also points at the per-datum potential
// differences and geometric factors of the forward model's own work arrays,
// which it frees as it returns: they are copied. Its Jacobian is followed by
// the resistivity block (which reads the complex Jacobian file) and, for a
// solver that reads compressed rows, the compression of the resistivity
// rows; they wait with it. The forward model takes the unit source where
// its layered references do not apply: the source mode it took is kept for
// the steps.
struct Deferred_Jacobian {
    int pending = 0;
    int complex = 0;
    Forward_Jacobian_Request request;
    int (*steps)(const Forward_Jacobian_Request* request) = nullptr;
    Forward_Complex_Jacobian_Request complex_request;
    Forward_Jacobian_Steps installed;  // the steps of the complex model
    float* complex_values = nullptr;   // 3 x ndata: diff_re, diff_im, factor
    int complex_source_mode = 0;
    int block_series = 0;              // the arguments of the resistivity block
    int64_t block_rows = 0, block_cells = 0;
    char kept_coefficients[FORWARD_PATH_SIZE + 8] = "";
};
Deferred_Jacobian Deferred;

// The element coefficients of fd, which the forward model deletes as it
// returns, put aside under another name; false when they cannot be (then the
// Jacobian is formed at once).
bool Keep_Coefficients(const Forward_Model_Data* fd)
{
    Deferred.kept_coefficients[0] = '\0';
    if (fd != nullptr && fd->jacobfx_path[0] != '\0' && access(fd->jacobfx_path, F_OK) == 0) {
        snprintf(Deferred.kept_coefficients, sizeof Deferred.kept_coefficients, "%s.kept", fd->jacobfx_path);
        Delete_Buffer_File(Deferred.kept_coefficients);
        if (std::rename(fd->jacobfx_path, Deferred.kept_coefficients) != 0) {
            Deferred.kept_coefficients[0] = '\0';
            return false;
        }
    }
    return true;
}

// Stands for the Jacobian steps while a trial model's forward model runs:
// keeps what the Jacobian needs instead of forming it. Coefficients that
// cannot be kept get the Jacobian at once.
int Keep_Jacobian_Request(const Forward_Jacobian_Request* request)
{
    Deferred.request = *request;
    Deferred.complex = 0;
    if (!Keep_Coefficients(request->fd))
        return Deferred.steps(request);
    Deferred.pending = 1;
    return 0;
}

// Keep_Jacobian_Request for the complex model.
int Keep_Complex_Jacobian_Request(const Forward_Complex_Jacobian_Request* request)
{
    const int64_t n = request->ndata;
    Free_Array(&Deferred.complex_values);
    if (n < 1 || request->diff_re == nullptr || request->diff_im == nullptr || request->factor == nullptr ||
        Alloc_Array(&Deferred.complex_values, 3 * n + 1) != 0 || !Keep_Coefficients(request->fd)) {
        Free_Array(&Deferred.complex_values);
        return Deferred.installed.complex(request);
    }
    float* values = Deferred.complex_values;
    std::memcpy(values, request->diff_re, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(values + n, request->diff_im, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(values + 2 * n, request->factor, sizeof(float) * static_cast<size_t>(n));
    Deferred.complex_request = *request;
    Deferred.complex_request.diff_re = values;
    Deferred.complex_request.diff_im = values + n;
    Deferred.complex_request.factor = values + 2 * n;
    Deferred.complex_source_mode = request->fd ? request->fd->source_mode : 0;
    Deferred.complex = 1;
    Deferred.pending = 1;
    return 0;
}

// Stands for the resistivity block of the complex Jacobian: waits with the
// Jacobian (the mean stays that of the last Jacobian formed), or follows a
// Jacobian that was formed at once.
int Keep_Complex_Resistivity_Block(const System_Info_Record* si, Inversion_Model* model, int series, int64_t n,
                                   int64_t m, float* mean, Run_Report* report)
{
    if (Deferred.pending == 0 || Deferred.complex == 0)
        return Deferred.installed.complex_resistivity_block(si, model, series, n, m, mean, report);
    Deferred.block_series = series;
    Deferred.block_rows = n;
    Deferred.block_cells = m;
    *mean = model->mean_abs_jacobian_res;
    return 0;
}

// The waiting complex Jacobian: its steps, its resistivity block and the
// compression of the resistivity rows, as the forward call would have run
// them. 0, or the error of the first failing step (reported).
int Form_Deferred_Complex_Jacobian(System_Info_Record* system, Inversion_Model* model)
{
    const Forward_Complex_Jacobian_Request* q = &Deferred.complex_request;
    Forward_Model_Data* fd = q->fd;
    const int source_mode = fd->source_mode;
    fd->source_mode = Deferred.complex_source_mode;
    int rc = Deferred.installed.complex ? Deferred.installed.complex(q) : 1;
    fd->source_mode = source_mode;
    Free_Array(&Deferred.complex_values);
    if (rc == 0) {
        float mean = 0;
        rc = Deferred.installed.complex_resistivity_block
                 ? Deferred.installed.complex_resistivity_block(q->si, model, Deferred.block_series,
                                                                Deferred.block_rows, Deferred.block_cells, &mean,
                                                                &model->forward_report)
                 : 1;
        if (rc == 0)
            model->mean_abs_jacobian_res = mean;
    }
    if (rc == 0)
        rc = Compress_Rows_For_Solver(system, q->survey, model, Jacobian_Row_File_Slot, q->survey->num_data);
    return rc;
}

// The waiting Jacobian, formed now as the forward model would have formed
// it. 0, or the error of the Jacobian steps (reported; Next_Step_Flag set as
// after a failed forward model).
int Form_Deferred_Jacobian(System_Info_Record* system, Inversion_Model* model, Window_Handle window)
{
    if (Deferred.pending == 0)
        return 0;
    Deferred.pending = 0;
    const uint64_t start = Tick_Milliseconds();
    Forward_Model_Data* fd = Deferred.complex ? Deferred.complex_request.fd : Deferred.request.fd;
    int rc = 0;
    if (Deferred.kept_coefficients[0] != '\0') {
        if (std::rename(Deferred.kept_coefficients, fd->jacobfx_path) != 0) {
            Report_Error(Forward_Model_Report(model), "The element coefficients of the model could not be read back.",
                         "Error Message");
            rc = 1;
        }
        Deferred.kept_coefficients[0] = '\0';
    }
    if (rc == 0 && Deferred.complex)
        rc = Form_Deferred_Complex_Jacobian(system, model);
    else if (rc == 0)
        rc = Installed_Jacobian_Steps.resistivity ? Installed_Jacobian_Steps.resistivity(&Deferred.request) : 1;
    Free_Array(&Deferred.complex_values);
    Delete_Buffer_File(fd->jacobfx_path);
    Show_Run_Report(Forward_Model_Report(model), system, window);
    Active_Run_Timing.jacobians += 1;
    Active_Run_Timing.jacobian += static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    if (rc != 0)
        Next_Step_Flag = 1;
    return rc;
}

void Bore_Error_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

constexpr int IP_Row_File_Slot = 2;      // grrowtip: IP Jacobian rows, data order
constexpr int IP_Matrix_File_Slot = 18;  // gradmatrix.bpp: IP Jacobian, model order

int Forward_Calls(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                  int attempt, Window_Handle window);

// IP data inverted with the complex resistivity model.
bool Complex_IP_Run(const Inversion_Model* model, const Survey_Data* survey)
{
    return survey->ip_type > 0 && model->use_complex_model == 1;
}

bool Values_Out_Of_Range(int64_t n, const float* values, float* minimum, float* maximum)
{
    *minimum = Data_Range(n, values, maximum);
    return *minimum <= APP_RES_VALID_MIN || *maximum > APP_RES_VALID_MAX;
}

// One shorter step: dm := factor x dm, rt := rtold x exp(dm), the movable
// electrodes at their start-of-iteration positions plus the shortened
// shifts, and its forward model with the Jacobian (whatever the line search
// did, the Jacobian of the next normal equations must be that of the model
// kept; it is formed once the model is kept, see Form_Deferred_Jacobian).
int Shorter_Step(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                 float factor, Window_Handle window)
{
    Shorten_Model_Step(factor, model, survey, lsq);
    lsq->dataconstr = lsq->nitcount == 1 ? lsq->dataconstr_first : model->robust_data;
    lsq->final_step = 1;
    lsq->save_jacobian = 1;
    lsq->trial_jacobian = 1;
    const int rc = Forward_Calls(system, model, survey, lsq, factor < 0.3f ? 3 : 2, window);
    lsq->trial_jacobian = 0;
    return rc;
}

// Splits the time of a forward call between the forward model and the
// Jacobian (the stages of the driver are the forward model).
void Add_Forward_Time(Inversion_Model* model, int jacobian, uint64_t start)
{
    const double total = static_cast<double>(Tick_Milliseconds() - start) / 1000.0;
    double forward = total;
    Active_Run_Timing.forward_models += 1;
    Active_Run_Timing.jacobians += jacobian == 1 ? 1 : 0;
    if (jacobian == 1 && model->forward_data) {
        const double* stage = model->forward_data->stage_seconds;
        forward = stage[0] + stage[1] + stage[2];
        if (forward > total)
            forward = total;
        Active_Run_Timing.jacobian += total - forward;
    }
    Active_Run_Timing.forward += forward;
}

// The IP Jacobian block of series s of a complex-resistivity run (the IP
// rows of its complex Jacobian: gradmatrix.bpp in model order for the
// standard method, grrowtip in data order otherwise) merged into
// gradtime_ip.bin; after the last series the IP step's file is the whole IP
// Jacobian of the series: the block-diagonal matrix (standard method: the IP
// normal equations are one dense matrix, without the Hessian time blocks)
// or the block rows. 0, or 1 after a report.
int Merge_IP_Jacobian_Files(const Survey_Data* survey, Inversion_Model* model, int s)
{
    const char* path = model->buffer_file_names[model->icg >= 2 ? IP_Row_File_Slot : IP_Matrix_File_Slot];
    const int32_t storage = model->time_block_storage;
    model->time_block_storage = 0;
    Run_Report report;
    const int rc = Merge_Jacobian_Files(survey, model, s, model->nparams, path,
                                        model->buffer_file_names[Time_Jacobian_IP_File_Slot], path, &report);
    Show_Run_Report(&report, &System_Info, nullptr);
    model->time_block_storage = storage;
    return rc;
}

// Series count for the misfit of all series: the present flags count only
// where they exist (see Run_Present_Flags).
int Misfit_Series(const Survey_Data* survey) { return Run_Present_Flags(survey) ? survey->ntime : 1; }

// The resistivity misfit of the run's data of all series in the norm mode;
// the residuals go to lsq->residuals.
float Run_Resistivity_Misfit(const Survey_Data* survey, const Inversion_Model* model, Lsq3d* lsq, float mode)
{
    Resistivity_Misfit_Request request;
    request.error_vector = lsq->error_vector;
    request.all_data_present = model->all_data_present;
    request.ntime = Misfit_Series(survey);
    request.datum_present = Run_Present_Flags(survey);
    request.n = Run_Data_Total(survey);
    request.ohminv = static_cast<int>(model->ohminv);
    request.calculated = lsq->calc_app_res;
    request.measured = survey->app_res;
    request.weights = lsq->data_weights;
    request.residuals = lsq->residuals;
    return Calculate_RMS_Resistivity(survey, mode, &request);
}

// The forward model of every series of a time-lapse data set and, with the
// Jacobian, the merge of the series' Jacobians (see
// jacobian/time_lapse_jacobian.h). attempt 1 is a plain call, 2 and 3 the
// shorter steps (their own texts). Every series runs; the first failure
// stops the loop and is returned (reported).
int Time_Lapse_Forward_Calls(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                             Lsq3d* lsq, int attempt, Window_Handle window)
{
    const int S = survey->ntime;
    const int unattended = model->unattended_runs;
    const char* series_path = model->buffer_file_names[model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot];
    char text[200];
    model->complex_time_lapse = 0;
    for (int s = 0; s < S; ++s) {
        const uint64_t start = Tick_Milliseconds();
        float rms = lsq->rms;
        Forward_Model_Request request;
        request.weights = lsq->data_weights;
        request.misfit_norm = lsq->dataconstr;
        request.jacobian_path = model->buffer_file_names[Jacobian_File_Slot];
        request.jacobian_flag = lsq->save_jacobian;
        request.model_res = lsq->rt;
        request.calc = lsq->calc_app_res;
        request.obs = survey->app_res;
        request.data_errors = lsq->error_vector;
        request.rms = &rms;
        request.misfit = lsq->residuals;
        request.eps = model->data_cutoff;
        request.window = window;
        int rc = Forward_Model_Select(system, survey, model, s, &request);
        Show_Run_Report(Forward_Model_Report(model), system, window);
        Add_Forward_Time(model, lsq->save_jacobian, start);
        if (rc != 0) {
            if (attempt == 1)
                snprintf(text, sizeof text, "Error in forward modeling\ncalculations for time series %d", s);
            else
                snprintf(text, sizeof text, "Error %d in calculating Jacobian\nnumerically for time series %d",
                         attempt, s);
            if (User_Abort_Flag != 1)
                Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                                   "The following error had occured.", "Error in forward modeling",
                                   "The inversion routine will now stop.", window);
            return rc;
        }
        if (lsq->save_jacobian == 1) {
            const uint64_t merge_start = Tick_Milliseconds();
            // Each series' file ends with the columns of the shifts that
            // the series share.
            rc = Merge_Jacobian_Files_Shared(survey, model, s, model->nparams,
                                             Shared_Series_Shift_Count(model, survey), series_path,
                                             model->buffer_file_names[Time_Jacobian_File_Slot], series_path,
                                             &lsq->report);
            Show_Run_Report(&lsq->report, system, window);
            if (rc == 0 && Complex_IP_Run(model, survey))
                rc = Merge_IP_Jacobian_Files(survey, model, s);
            Active_Run_Timing.merge += static_cast<double>(Tick_Milliseconds() - merge_start) / 1000.0;
            if (rc != 0) {
                if (attempt == 1)
                    snprintf(text, sizeof text, "Error in saving initial Jacobian\nfor time series %d", s);
                else
                    snprintf(text, sizeof text, "Error %d in saving initial Jacobian\nfor time series %d", attempt, s);
                Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                                   "The following error had occured.", "Error in saving the Jacobian",
                                   "The inversion routine will now stop.", window);
                if (attempt == 1) {
                    snprintf(text, sizeof text, "Error in saving Jacobian values\nfor time series %d", s);
                    if (unattended == 0)
                        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
                }
                Next_Step_Flag = 1;
                return 1;
            }
        }
        if (User_Abort_Flag == 1)
            return 1;
    }
    return 0;
}

int Forward_Calls(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                  int attempt, Window_Handle window)
{
    // A new forward model replaces the node potentials a waiting Jacobian
    // would read.
    Drop_Deferred_Jacobian();
    int rc;
    if (survey->num_boreholes > 0) {
        // Borehole electrodes: the borehole mesh and its forward model.
        const uint64_t start = Tick_Milliseconds();
        rc = Bore_Forward_Model_Call(system, model, survey, lsq, window);
        Add_Forward_Time(model, lsq->save_jacobian, start);
    } else if (survey->ntime >= 2) {
        rc = Time_Lapse_Forward_Calls(system, model, survey, lsq, attempt, window);
        // The status texts of later forward models name no series.
        if (model->forward_data)
            model->forward_data->time_series_index = 0;
    } else {
        const uint64_t start = Tick_Milliseconds();
        Forward_Model_Request request;
        request.weights = lsq->data_weights;
        request.misfit_norm = lsq->dataconstr;
        request.jacobian_path = model->buffer_file_names[Jacobian_File_Slot];
        request.jacobian_flag = lsq->save_jacobian;
        request.model_res = lsq->rt;
        request.calc = lsq->calc_app_res;
        request.obs = survey->app_res;
        request.data_errors = lsq->error_vector;
        request.ndata = survey->num_data;
        request.rms = &lsq->rms;
        request.misfit = lsq->residuals;
        request.eps = model->data_cutoff;
        request.obs_ip = survey->ip_value;
        request.ip_rms = &lsq->rms_ip;
        request.series_present = survey->data_valid;
        request.window = window;
        // A trial model's Jacobian waits until the model is kept.
        const Forward_Jacobian_Steps installed = Installed_Jacobian_Steps;
        const bool complex = Complex_IP_Run(model, survey);
        const bool defer = Defer_Trial_Jacobians == 1 && lsq->trial_jacobian == 1 && lsq->save_jacobian == 1 &&
                           (complex ? installed.complex != nullptr && installed.complex_resistivity_block != nullptr
                                    : installed.resistivity != nullptr);
        if (defer && complex) {
            Deferred.installed = installed;
            Installed_Jacobian_Steps.complex = Keep_Complex_Jacobian_Request;
            Installed_Jacobian_Steps.complex_resistivity_block = Keep_Complex_Resistivity_Block;
        } else if (defer) {
            Deferred.steps = installed.resistivity;
            Installed_Jacobian_Steps.resistivity = Keep_Jacobian_Request;
        }
        rc = Forward_Model_And_Jacobian(system, survey, model, &request);
        Installed_Jacobian_Steps = installed;
        if (rc != 0)
            Drop_Deferred_Jacobian();
        Show_Run_Report(Forward_Model_Report(model), system, window);
        // The complex model's resistivity rows for a wavelet-compressed solver
        // (a waiting Jacobian compresses its own).
        if (rc == 0 && lsq->save_jacobian > 0 && complex && Deferred.pending == 0)
            rc = Compress_Rows_For_Solver(system, survey, model, Jacobian_Row_File_Slot, survey->num_data);
        Add_Forward_Time(model, Deferred.pending == 1 ? 0 : lsq->save_jacobian, start);
    }
    lsq->rmslog_res = Run_Resistivity_Misfit(survey, model, lsq, static_cast<float>(lsq->dataconstr));
    // The misfit of all series is the run's misfit; with the complex model
    // the resistivity step is judged by the resistivity misfit alone (the IP
    // step has its own, rms_ip).
    if ((survey->ntime >= 2 || Complex_IP_Run(model, survey)) && rc == 0)
        lsq->rms = lsq->rmslog_res;
    // The IP misfit of all series, from the IP half of the residuals.
    if (survey->ntime >= 2 && Complex_IP_Run(model, survey) && rc == 0) {
        float combined = 0, resistivity = 0;
        Time_Lapse_Misfit_Request halves;
        halves.ip_type = survey->ip_type;
        halves.n = Run_Data_Total(survey);
        halves.r1 = lsq->residuals;
        halves.r2 = lsq->residuals + Run_Data_Total(survey);
        halves.combined = &combined;
        halves.resistivity_misfit = &resistivity;
        halves.ip_misfit = &lsq->rms_ip;
        Calculate_RMS_Time_Lapse(survey, model, static_cast<float>(lsq->dataconstr), &halves);
    }
    return rc;
}

}  // namespace

void Drop_Deferred_Jacobian()
{
    if (Deferred.kept_coefficients[0] != '\0')
        Delete_Buffer_File(Deferred.kept_coefficients);
    Deferred.kept_coefficients[0] = '\0';
    Free_Array(&Deferred.complex_values);
    Deferred.pending = 0;
}

bool Jacobian_Waiting() { return Deferred.pending == 1; }

int Form_Waiting_Jacobian(System_Info_Record* system, Inversion_Model* model, Window_Handle window)
{
    return Form_Deferred_Jacobian(system, model, window);
}

int LS_Forward_Model_Call(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey,
                          Lsq3d* lsq, Window_Handle window)
{
    return Forward_Calls(system, model, survey, lsq, 1, window);
}

int Update_Model_Forward_Jacobian(System_Info_Record* system, Inversion_Model* model,
                                  Survey_Data* survey, Lsq3d* lsq, int unattended,
                                  Window_Handle window)
{
    model->complex_time_lapse = 0;
    const int64_t nt = survey->num_data_total > 0 ? survey->num_data_total : survey->num_data;
    // With the complex model the IP step has already moved on from the
    // resistivity model; its forward call wrote the Jacobian of the model kept.
    if (Complex_IP_Run(model, survey)) {
        const int rc = Form_Deferred_Jacobian(system, model, window);
        if (rc != 0)
            return rc;
        lsq->rmslog_res = Run_Resistivity_Misfit(survey, model, lsq, static_cast<float>(model->robust_data));
        lsq->rms = lsq->rmslog_res;
        return 0;
    }
    const bool check_range = model->ohminv == 0;
    // The shorter steps are trials too: their values are judged here.
    struct Trial_Flag {
        Forward_Model_Data* fd;
        explicit Trial_Flag(Forward_Model_Data* f) : fd(f) { if (fd) fd->trial_model = 1; }
        ~Trial_Flag() { if (fd) fd->trial_model = 0; }
    } trial_flag(check_range ? Get_Forward_Model_Data(model) : nullptr);
    Show_Run_Report(Forward_Model_Report(model), system, window);
    float minimum = 0, maximum = 0;
    bool invalid = Values_Out_Of_Range(nt, lsq->calc_app_res, &minimum, &maximum) && check_range;
    int rc = 0;
    // A model no better than the one at the start of the iteration is
    // replaced by a shorter step.
    if (lsq->rms >= lsq->rms_old || invalid) {
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "Step rejected: rms %.6f rms_old %.6f invalid %d\n", lsq->rms, lsq->rms_old,
                         invalid ? 1 : 0);
        rc = Shorter_Step(system, model, survey, lsq, 0.35f, window);
        if (rc != 0)
            return rc;
        invalid = check_range && Values_Out_Of_Range(nt, lsq->calc_app_res, &minimum, &maximum);
        if (invalid) {
            rc = Shorter_Step(system, model, survey, lsq, 0.25f, window);
            if (rc != 0)
                return rc;
            invalid = Values_Out_Of_Range(nt, lsq->calc_app_res, &minimum, &maximum);
        }
        if (invalid) {
            if (unattended == 0) {
                char path[1100];
                snprintf(path, sizeof path, "%sdump3d4.txt", system->Buffer_Folder);
                Write_Model_Response_Dump(survey, model->nparams, nt, minimum, maximum,
                                          lsq->calc_app_res, lsq->rt, path, window);
            } else {
                Report_Run_Message(system, unattended, "", "", 0, "Negative apparent resistivity",
                                   "values present.", "The inversion routine will now stop.", window);
            }
            Save_Postive_App_Res(system, survey, lsq->calc_app_res, nt, unattended, Forward_Model_Report(model),
                                 window);
            Show_Run_Report(Forward_Model_Report(model), system, window);
            Drop_Deferred_Jacobian();
            return 1;
        }
    }
    // The model is kept: its Jacobian, if its forward model left it waiting.
    rc = Form_Deferred_Jacobian(system, model, window);
    if (rc != 0)
        return rc;
    lsq->rmslog_res = Run_Resistivity_Misfit(survey, model, lsq, static_cast<float>(model->robust_data));
    return 0;
}

void Write_Model_Response_Dump(const Survey_Data* s, int64_t model_values, int64_t data_count, float minimum,
                               float maximum, const float* calculated, const float* model_array,
                               const char* path, Window_Handle window)
{
    char text[512];
    Report_Apparent_Resistivity_Limits(minimum, maximum, text, sizeof text, window);
    FILE* f = Open_Buffer_File(path, "wb");
    if (!f)
        return;
    const double h = s->spxx;
    std::fprintf(f, "Number of data points %lld\nNumber of model parameters %lld\nUnit spacing %.3f\nType IP %d\n",
                 static_cast<long long>(data_count), static_cast<long long>(model_values), h, s->ip_type);
    std::fprintf(f, "Model values\nBlock no.  Resistivity\n");
    for (int64_t i = 0; i < model_values; ++i)
        std::fprintf(f, " %5lld   %12.6e\n", static_cast<long long>(i + 1), model_array[i]);
    std::fprintf(f, "Apparent resistivity values\nNo. Elec.  xc1    yc1    xc2    yc2    xp1    yp1    xp2    yp2  "
                    "Meas. App. Res.  Cal. App. Res. Inv.Geom.fac. Norm.Geom.fac. Geom. fac.\n");
    auto X = [&](double v) { return v * h + s->xmin; };
    auto Y = [&](double v) { return v * h + s->ymin; };
    int positive = 0;
    for (int64_t i = 0; i < data_count; ++i) {
        const double g = s->geofac[i];
        const double inv = g != 0 ? 1.0 / g : 0.0;
        const int n = s->data_nelec[i];
        if (n == 2)
            std::fprintf(f, "%5lld %13.5e %12.4f %12.4f %10.3f,%10.3f  %10.3f,%10.3f %12.4f %12.4f\n",
                         static_cast<long long>(i + 1), g, inv, h * inv, X(s->c1_x[i]), Y(s->c1_y[i]),
                         X(s->p1_x[i]), Y(s->p1_y[i]), s->app_res[i], calculated[i]);
        else if (n == 3)
            std::fprintf(f, "%5lld %13.5e %12.4f %12.4f %10.3f,%10.3f  %10.3f,%10.3f %10.3f,%10.3f %12.4f %12.4f\n",
                         static_cast<long long>(i + 1), g, inv, h * inv, X(s->c1_x[i]), Y(s->c1_y[i]),
                         X(s->p1_x[i]), Y(s->p1_y[i]), X(s->p2_x[i]), Y(s->p2_y[i]), s->app_res[i], calculated[i]);
        else
            std::fprintf(f,
                         "%5lld %13.5e %12.4f %12.4f %10.3f,%10.3f %10.3f,%10.3f %10.3f,%10.3f %10.3f,%10.3f %12.4f "
                         "%12.4f\n",
                         static_cast<long long>(i + 1), g, inv, h * inv, X(s->c1_x[i]), Y(s->c1_y[i]),
                         X(s->c2_x[i]), Y(s->c2_y[i]), X(s->p1_x[i]), Y(s->p1_y[i]), X(s->p2_x[i]), Y(s->p2_y[i]),
                         s->app_res[i], calculated[i]);
        std::fflush(f);
    }
    std::fprintf(f, "Positive apparent resistivity values subset\n");
    for (int64_t i = 0; i < data_count; ++i) {
        if (!(calculated[i] > 0))
            continue;
        ++positive;
        const int n = s->data_nelec[i];
        if (n == 2)
            std::fprintf(f, "2  %10.2f,%10.2f  %10.2f,%10.2f %12.3f\n", X(s->c1_x[i]), Y(s->c1_y[i]), X(s->p1_x[i]),
                         Y(s->p1_y[i]), s->app_res[i]);
        else if (n == 3)
            std::fprintf(f, "3  %10.2f,%10.2f  %10.2f,%10.2f %10.2f,%10.2f %12.3f\n", X(s->c1_x[i]), Y(s->c1_y[i]),
                         X(s->p1_x[i]), Y(s->p1_y[i]), X(s->p2_x[i]), Y(s->p2_y[i]), s->app_res[i]);
        else
            std::fprintf(f, "4  %10.2f,%10.2f %10.2f,%10.2f %10.2f,%10.2f %10.2f,%10.2f %12.3f\n", X(s->c1_x[i]),
                         Y(s->c1_y[i]), X(s->c2_x[i]), Y(s->c2_y[i]), X(s->p1_x[i]), Y(s->p1_y[i]), X(s->p2_x[i]),
                         Y(s->p2_y[i]), s->app_res[i]);
        std::fflush(f);
    }
    std::fprintf(f, "Number of positive apparent resistivity values %d\n", positive);
    std::fclose(f);
}

int Bore_Forward_Model_Call(System_Info_Record* si, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                            Window_Handle window)
{
    const int ntime = survey->ntime > 1 ? survey->ntime : 1;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Bore_Forward_Model_Call ntime %d\n", ntime);
    const int unattended = model->unattended_runs != 0 ? 1 : 0;
    int rc = 0;
    Bore_Forward_Request q;
    q.si = si;
    q.survey = survey;
    q.model = model;
    q.weights = lsq->data_weights;
    q.data_errors = lsq->error_vector;
    q.dataconstr = lsq->dataconstr;
    q.jacobian_path = model->buffer_file_names[Jacobian_File_Slot];
    q.jacobian_wanted = lsq->save_jacobian == 1 ? 1 : 0;
    q.obs = survey->app_res;
    q.calc = lsq->calc_app_res;
    q.residual = lsq->residuals;
    q.data_cutoff = model->data_cutoff;
    q.ndata = survey->num_data;
    q.window = window;
    if (ntime > 1) {
        for (int i = 0; i < ntime; ++i) {
            q.first = i * survey->num_data;
            q.series = i + 1;
            q.model_res = lsq->rt + static_cast<int64_t>(i) * model->nparams;
            rc = Calresishbor(&q);
            Show_Run_Report(Forward_Model_Report(model), si, window);
            if (rc != 0) {
                char text[160];
                snprintf(text, sizeof text, "Error in calculating initial Jacobian\nnumerically for time series %d",
                         i);
                Bore_Error_Box(text);
                break;
            }
            // The series' Jacobian (model order for the standard method,
            // the row file of the incomplete one) joins those of the
            // earlier series in the time-lapse Jacobian; after the last
            // series the merged file takes the place of the series' file.
            if (q.jacobian_wanted == 1) {
                const char* series_path =
                    model->buffer_file_names[model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot];
                rc = Merge_Jacobian_Files(survey, model, i, model->nparams, series_path,
                                          model->buffer_file_names[Time_Jacobian_File_Slot], series_path,
                                          &lsq->report);
                Show_Run_Report(&lsq->report, si, window);
                if (rc != 0) {
                    char text[160];
                    snprintf(text, sizeof text, "Error in saving initial Jacobian\nfor time series %d", i);
                    Bore_Error_Box(text);
                    break;
                }
            }
        }
    } else if (survey->ip_type > 0 && model->use_complex_model == 1) {
        // IP data with the complex resistivity model are not modelled here.
        return 0;
    } else {
        q.model_res = lsq->rt;
        rc = Calresishbor_res(&q);
        Show_Run_Report(Forward_Model_Report(model), si, window);
        lsq->rms = q.rms;
    }
    const int total = survey->num_data * ntime;
    if (rc == 0 && model->ohminv == 0) {
        char path[1100];
        char text[512];
        snprintf(path, sizeof path, "%schkres2.txt", si->Buffer_Folder);
        if (checkresis(survey, path, text, sizeof text, unattended, 0, lsq->calc_app_res, total, window) != 0)
            return 1;
    }
    if (rc == 0 && ntime > 1) {
        Resistivity_Misfit_Request request;
        request.error_vector = lsq->error_vector;
        request.all_data_present = model->all_data_present;
        request.ntime = ntime;
        request.datum_present = survey->data_valid;
        request.n = total;
        request.ohminv = static_cast<int>(model->ohminv);
        request.calculated = lsq->calc_app_res;
        request.measured = survey->app_res;
        request.weights = lsq->data_weights;
        request.residuals = lsq->residuals;
        lsq->rms = Calculate_RMS_Resistivity(survey, static_cast<float>(lsq->dataconstr), &request);
    }
    if (rc == 0)
        lsq->rmslog_res = lsq->rms;
    if (rc != 0 && unattended == 0)
        Message_Box("Error in borehole forward\nmodeling routine!", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return rc;
}
