// The linear algebra of the Gauss-Newton iterations of a run: the Jacobian
// of the starting model, the normal equations J'WJ, the least-squares step
// and the normal equations of each new model.
//
// The standard method keeps the Jacobian in memory only while it forms the
// right-hand side and J'WJ, and J'WJ (doubles, n x n so that the solver can
// expand the packed triangle in place) only from then until the solution.
#include <unistd.h>

#include <cstdio>

#include "electrodes/electrode_parameters.h"
#include "forward/forward_model.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/buffer_files.h"
#include "inversion/run_report.h"
#include "jacobian/jacobian_files.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/right_hand_side.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Carries the linear algebra of an iteration from the Jacobian to the model update.
// Calculate_Initial_Jacobian comes first, running the forward model and forming the right-hand
// side; Calculate_Normal_Equations then forms J'WJ, Solve_Resistivity_Least_Squares uses it up,
// and Recalculate_Normal_Equations rebuilds both sides for the next solution. The steps hand their
// results on through lsq (jacobian, rhs, hessian, dm) and through the files named in
// buffer_file_names. With icg 2 or more no J'WJ is formed, and time-block storage avoids a whole
// Jacobian in memory. A nonzero return means that the step failed.
double Seconds_Since(uint64_t start) { return static_cast<double>(Tick_Milliseconds() - start) / 1000.0; }

// Rows of the run's Jacobian: the data of every series.
int64_t Jacobian_Rows(const Survey_Data* survey, const Lsq3d* lsq)
{
    return Run_Data_Total(survey) * lsq->data_factor;
}

// Columns of the run's Jacobian: the parameters of every series (and the
// shifts that several series share).
int64_t Jacobian_Columns(const Survey_Data* survey, const Inversion_Model* model)
{
    // The cast comes before the multiplication, so the product is formed in 64 bits. Three series
    // of 2000 parameters give 6000 columns plus any shared shifts; an ntime of 0 or 1 counts as
    // one series.
    return static_cast<int64_t>(survey->ntime >= 2 ? survey->ntime : 1) * model->nparams +
           Shared_Series_Shift_Count(model, survey);
}

// The right-hand side of the resistivity step: the run's Jacobian files (or
// the Jacobian in memory) and the misfit of the current model.
Rhs_Request Resistivity_Rhs_Request(const Survey_Data* survey, const Inversion_Model* model, const Lsq3d* lsq)
{
    // The request borrows the arrays of lsq and copies their pointers as they are now. Build it
    // after Load_Jacobian, which frees and reallocates lsq->jacobian; an earlier request would
    // hold the old address.
    Rhs_Request request;
    request.weights = lsq->rd;
    request.eps = model->data_cutoff;
    request.dataconstr = model->robust_data;
    request.column_file = model->buffer_file_names[Jacobian_File_Slot];
    request.row_file = model->buffer_file_names[Jacobian_Row_File_Slot];
    request.n = model->nparams;
    request.rows = Jacobian_Rows(survey, lsq);
    request.jacobian = lsq->jacobian;
    request.misfit = lsq->residuals;
    request.rhs = lsq->rhs;
    return request;
}

// Time-lapse data with the Hessian built block by block from gradtime.bin:
// no whole Jacobian in memory.
bool Hessian_Time_Blocks(const Survey_Data* survey, const Inversion_Model* model)
{
    // Where this holds the callers skip Load_Jacobian, and Form_Normal_Equations works from the
    // time Jacobian file instead of lsq->jacobian.
    return survey->ntime >= 2 && model->time_block_storage == 1;
}

// The Jacobian of the last forward call into lsq->jacobian.
int Load_Jacobian(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                  int unattended, Window_Handle window)
{
    // The old Jacobian goes before the new one is allocated, so that two of them are never held at
    // once.
    Free_Array(&lsq->jacobian);
    const int64_t rows = Jacobian_Rows(survey, lsq);
    const int64_t columns = Jacobian_Columns(survey, model);
    const int64_t count = rows * columns;
    if (Alloc_Array(&lsq->jacobian, count + 1) != 0) {
        char text[256];
        snprintf(text, sizeof text,
                 "Jacobian memory allocation error for size %lld.\nSelect the incomplete Gauss-Newton method.\n",
                 static_cast<long long>(count));
        // An unattended run gets a status line, as nobody is there to close a message box.
        if (unattended == 0)
            Message_Box(text, "Jacobian memory allocation error message", BOX_OK | BOX_ICON_EXCLAMATION);
        else
            Show_Status_Message("Insufficient memory. Use the incomplete Gauss-Newton method.");
        (void)system;
        (void)window;
        return 1;
    }
    // Model order: one row of num_data values per parameter (a column of J).
    const int rc =
        Read_Matrix_File(model->buffer_file_names[Jacobian_File_Slot], lsq->jacobian, columns, rows, &lsq->report);
    // Shown before rc is tested, so that what the reader reported about a failure reaches the user
    // too.
    Show_Run_Report(&lsq->report, system, window);
    if (rc != 0)
        Free_Array(&lsq->jacobian);  // reported by the reader
    return rc;
}

// J'WJ of lsq->jacobian into hessarra.bin and lsq->hessian.
int Form_Normal_Equations(System_Info_Record* system, Inversion_Model* model, Survey_Data* survey, Lsq3d* lsq,
                          int robust, int unattended, Window_Handle window)
{
    const char* path = model->buffer_file_names[Hessian_Array_File_Slot];
    // The order of the matrix. The call that writes the file and Read_Hessian_File below must be
    // given the same n and path, as the matrix passes between them through that file.
    const int64_t n = model->nparam_all;
    int rc;
    if (Hessian_Time_Blocks(survey, model))
        rc = Calculate_Hessian_Time_Blocks(survey, model, lsq->rd, robust,
                                           model->buffer_file_names[Time_Jacobian_File_Slot], path, &lsq->report);
    else
        rc = normhbuf(lsq->rd, robust, n, lsq->jacobian, Jacobian_Rows(survey, lsq), path, &lsq->report);
    Show_Run_Report(&lsq->report, system, window);
    // From here J'WJ exists in its file, so the Jacobian can go before the Hessian is allocated,
    // which keeps the two large arrays from being in memory together. It is freed on failure as
    // well.
    Free_Array(&lsq->jacobian);
    if (rc != 0)
        return rc;  // reported by normhbuf
    Free_Array(&lsq->hessian);
    // The size depends on the storage form and the series, so it is asked for and not taken as n x
    // n here.
    const int64_t size = Get_Hessian_Size(model, survey->ntime, survey->ip_type);
    if (Alloc_Array(&lsq->hessian, size + 1) != 0) {
        Report_Run_Message(system, unattended, "Error in allocating memory for Hessian matrix", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Error in allocating memory",
                           "for the Hessian matrix.", "The inversion routine will now stop.", window);
        return 3;
    }
    Show_Status_Message("Loading Hessian..");
    // The storage flag and band width tell the reader how the file is laid out; they must not
    // change between writing and reading it.
    rc =
        Read_Hessian_File(path, lsq->hessian, n, model->time_block_storage, model->time_block_band_width, &lsq->report);
    Show_Run_Report(&lsq->report, system, window);
    if (rc != 0) {
        Report_Run_Message(system, unattended, "Error in loading Hessian matrix", "Hessian Loading Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Error in loading Hessian matrix.", nullptr,
                           "The inversion routine will now stop.", window);
        // A matrix that was only partly read must not reach the solver.
        Free_Array(&lsq->hessian);
    }
    return rc;
}

}  // namespace

int Calculate_Initial_Jacobian(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window)
{
    model->complex_time_lapse = 0;
    Free_Array(&lsq->jacobian);
    Show_Status_Message("Calculating partial derivatives numerically");
    // The memory test of the run set-up again (a settings change since then
    // could have grown the Jacobian): a Jacobian that does not fit goes to
    // truncated rows on disk.
    if (survey->ntime < 2) {
        // The cast makes the product 64 bits wide, since the row factor times the Jacobian's bytes
        // can pass the range of int. The check applies to a single series only.
        Check_Jacobian_Memory(system, model, static_cast<int64_t>(lsq->jacobian_row_factor) * lsq->jacobian_bytes,
                              unattended, &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
    }

    // Set before the forward call, because the steps below and the later ones work from the
    // Jacobian files of that call.
    lsq->save_jacobian = 1;
    lsq->dataconstr = 0;
    int rc = LS_Forward_Model_Call(system, model, survey, lsq, window);
    if (rc != 0) {
        // A buffer folder that cannot take the run's files is no fault of
        // the data file.
        const bool buffer_usable = access(system->Buffer_Folder, W_OK | X_OK) == 0;
        // Creating files in a folder takes both write and search permission, hence the two flags
        // tested above. The folder is tested only after a failure, to choose between blaming it
        // and blaming the data file.
        char text[1400];
        if (buffer_usable)
            snprintf(text, sizeof text, "Error in calculating initial Jacobian numerically");
        else
            snprintf(text, sizeof text,
                     "Error in calculating initial Jacobian numerically\nThe buffer folder\n%s\ncannot be "
                     "written. Please check the buffer folder.",
                     system->Buffer_Folder);
        // A user who stopped the run gets no error message, but the error code is still returned
        // so that the caller ends the run.
        if (User_Abort_Flag != 1)
            Report_Run_Message(system, unattended, text, "Jacobian Calculation Error Message",
                               BOX_OK | BOX_ICON_EXCLAMATION, "The following error had occured.",
                               "Error in calculating initial Jacobian numerically",
                               buffer_usable ? "Please check your data file." : "Please check the buffer folder.",
                               window);
        Show_Status_Message("End initial Jacobian");
        return rc;
    }
    // Only with ohminv 0 are the values treated as apparent resistivities, whose misfit is a
    // logarithm and needs positive numbers.
    if (model->ohminv == 0) {
        float maximum = 0;
        const float minimum = Data_Range(Run_Data_Total(survey), lsq->calc_app_res, &maximum);
        // The bounds differ: a value equal to the minimum is refused, one equal to the maximum is
        // accepted.
        if (minimum <= APP_RES_VALID_MIN || maximum > APP_RES_VALID_MAX) {
            char text[400];
            snprintf(text, sizeof text,
                     "Invalid calculated apparent resistivity values encountred!\nMinimum values is %12.4e\n"
                     "Maximum value is %12.4e\n\nThe program will now stop the inversion.",
                     minimum, maximum);
            Report_Run_Message(system, unattended, text, "Calculated Apparent Resistivity Error Message",
                               BOX_OK | BOX_ICON_EXCLAMATION, "Negative apparent resistivity", "values.",
                               "The inversion routine will now stop.", window);
            // The rejected values are passed on to be saved before the run ends, and the report is
            // shown afterwards so that it includes any message from that call.
            Save_Postive_App_Res(system, survey, lsq->calc_app_res, Run_Data_Total(survey), unattended,
                                 Forward_Model_Report(model), window);
            Show_Run_Report(Forward_Model_Report(model), system, window);
            Show_Status_Message("End initial Jacobian");
            return 1;
        }
        Show_Status_Message("Checking resistivity values");
    }
    Show_Status_Message("End calculating partial derivatives numerically");

    const uint64_t start = Tick_Milliseconds();
    // In the other cases lsq->jacobian stays freed, and calrhs has the file names in the request
    // to work from.
    if (model->botharray <= 2 && model->icg == 0 && !Hessian_Time_Blocks(survey, model)) {
        rc = Load_Jacobian(system, model, survey, lsq, unattended, window);
        if (rc != 0)
            return rc;
    }
    Rhs_Request request = Resistivity_Rhs_Request(survey, model, lsq);
    // The first step has its own norm. Solve_Resistivity_Least_Squares picks the same
    // dataconstr_first while nitcount is 1, so that the right-hand side and the solution agree;
    // change both together.
    request.dataconstr = lsq->dataconstr_first;
    rc = calrhs(survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, system, window);
    Active_Run_Timing.normal_equations += Seconds_Since(start);
    Show_Status_Message("End initial Jacobian");
    return rc;  // calrhs reports its own failures
}

int Calculate_Normal_Equations(System_Info_Record* system, Inversion_Model* model,
                               Survey_Data* survey, Lsq3d* lsq, int unattended,
                               Window_Handle window)
{
    // The incomplete Gauss-Newton method solves from the Jacobian row file, so there is nothing to
    // form. Returning 0 lets the run go on with no Hessian in memory.
    if (model->icg > 1) {
        Free_Array(&lsq->jacobian);
        return 0;
    }
    Show_Status_Message("Calculating normal equations.");
    if (model->botharray > 2) {
        Report_Run_Message(system, unattended,
                           "Insufficient memory for Jacobian matrix.\nUse incomplete Gauss-Newton method\n"
                           "with data compression!",
                           "Message", BOX_OK | BOX_ICON_EXCLAMATION, "Insufficient memory for Jacobian matrix.",
                           "Use incomplete Gauss-Newton method", "with data compression!", window);
        return 1;
    }
    Show_Status_Message("Calculating normal equations..");
    // Values below 2 are raised to 2 as well. Later tests look for values above 2, so the
    // following iterations pass them unless something else raises it.
    model->botharray = 2;
    const uint64_t start = Tick_Milliseconds();
    // The robust flag is 0 for this first matrix whatever robust_data says;
    // Recalculate_Normal_Equations passes robust_data for the later ones. The Jacobian loaded by
    // Calculate_Initial_Jacobian is used and freed in this call.
    const int rc = Form_Normal_Equations(system, model, survey, lsq, 0, unattended, window);
    Active_Run_Timing.normal_equations += Seconds_Since(start);
    return rc;
}

int Solve_Resistivity_Least_Squares(System_Info_Record* system, Inversion_Model* model,
                                    Survey_Data* survey, Lsq3d* lsq, int unattended,
                                    Window_Handle window)
{
    Show_Status_Message("Solving resistivity least squares equation.");
    // The limit here is 3, not 2 as in the functions that form the equations, and it does not
    // apply to the incomplete method.
    if (model->botharray > 3 && model->icg < 2) {
        Report_Run_Message(system, unattended, "Error 1 in least squares equations", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION, "Error 1 in least squares equations", nullptr,
                           "The inversion routine will now stop.", window);
        return 1;
    }
    // With dataconstr_first 0 and robust_data 1, iteration 1 is solved with norm 0 and iteration 2
    // onwards with norm 1.
    const int norm = lsq->nitcount == 1 ? lsq->dataconstr_first : model->robust_data;
    const uint64_t start = Tick_Milliseconds();
    // The incomplete Gauss-Newton solver reads the data-order row file.
    const int slot = model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot;
    Least_Squares_Request request;
    request.damping.limit_flag = static_cast<int>(model->limit_resistivity);
    request.damping.limit_references = lsq->rt_start;
    request.damping.fixed_region_weights = lsq->param_weights;
    request.damping.model_vector = lsq->rt;
    request.damping.damp = lsq->fmarq;
    request.reference_model = lsq->ref_log_model;
    request.dataconstr = norm;
    request.data_weights = lsq->rd;
    request.jacobian_file = model->buffer_file_names[slot];
    request.jacobian_rows = Jacobian_Rows(survey, lsq);
    // The right-hand side must come from the latest calrhs call, and the matrix from the latest
    // Form_Normal_Equations call, for the same model. With icg 2 or more the matrix plays no part,
    // as none was formed.
    request.rhs = lsq->rhs;
    request.update = lsq->dm;
    request.matrix = lsq->hessian;
    request.window = window;
    const int rc = Least_squares(survey, model, &request, &lsq->report);
    Show_Run_Report(&lsq->report, system, window);
    Active_Run_Timing.solve += Seconds_Since(start);
    // Freed whether or not the solution worked. Another solution therefore needs
    // Recalculate_Normal_Equations first, which rebuilds the matrix for the new model.
    Free_Array(&lsq->hessian);
    return rc;  // Least_squares reports its own failures
}

int Recalculate_Normal_Equations(System_Info_Record* system, Inversion_Model* model,
                                 Survey_Data* survey, Lsq3d* lsq, int unattended,
                                 Window_Handle window)
{
    Show_Status_Message("Recalculating equations.");
    if (model->icg >= 2) {
        // The incomplete Gauss-Newton method needs the right-hand side alone,
        // from the row file of the new model's Jacobian.
        Free_Array(&lsq->hessian);
        Free_Array(&lsq->jacobian);
        const uint64_t start = Tick_Milliseconds();
        Rhs_Request request = Resistivity_Rhs_Request(survey, model, lsq);
        // Makes it explicit that the right-hand side comes from the files. Unlike in the first
        // step, the request keeps robust_data as its norm.
        request.jacobian = nullptr;
        const int rc = calrhs(survey, model, &request, &lsq->report);
        Show_Run_Report(&lsq->report, system, window);
        Active_Run_Timing.normal_equations += Seconds_Since(start);
        return rc;  // calrhs reports its own failures
    }
    if (model->botharray > 2) {
        char text[128];
        snprintf(text, sizeof text, "Error 1 %d in calrhs", model->icg);
        Report_Run_Message(system, unattended, text, "Message", BOX_OK | BOX_ICON_INFORMATION, text, nullptr,
                           "The inversion routine will now stop.", window);
        return 1;
    }
    // The old matrix goes before the Jacobian is loaded, so that the memory is free for it.
    Free_Array(&lsq->hessian);
    Show_Status_Message("Recalculating equations..");
    const uint64_t start = Tick_Milliseconds();
    // With time blocks there is no Jacobian to load, and 0 lets the right-hand side be formed from
    // the files.
    int rc = Hessian_Time_Blocks(survey, model) ? 0 : Load_Jacobian(system, model, survey, lsq, unattended, window);
    if (rc == 0) {
        const Rhs_Request request = Resistivity_Rhs_Request(survey, model, lsq);
        // The right-hand side has to come before Form_Normal_Equations, which frees the Jacobian
        // that both of them read.
        rc = calrhs(survey, model, &request, &lsq->report);
    }
    Show_Run_Report(&lsq->report, system, window);
    if (rc == 0)
        rc = Form_Normal_Equations(system, model, survey, lsq, model->robust_data, unattended, window);
    // Form_Normal_Equations frees the Jacobian itself; this covers a failure in calrhs, after
    // which that function is not called.
    Free_Array(&lsq->jacobian);
    Active_Run_Timing.normal_equations += Seconds_Since(start);
    return rc;
}
