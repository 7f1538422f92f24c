// The inversion driver: set-up, the Gauss-Newton iterations, the final steps
// and the one clean-up that every path of a run reaches.
#include "inversion/invert_data_set.h"
#include "inversion/borehole_steps.h"
#include "inversion/run_report.h"
#include "inversion/temperature_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "inversion/ip_bore.h"
#include "dataset/electrode_checks.h"
#include "electrodes/electrode_parameters.h"
#include "forward/forward_model.h"
#include "forward/mesh_borehole.h"
#include "inversion/buffer_files.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/ip_inversion.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/misfit.h"
#include "inversion/positivity_step.h"
#include "inversion/run_checks.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/wavelet.h"
#include "lsq/roughness_filter.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"
#include "shell/trace_log.h"

namespace {

Run_Stage_Observer stage_observer = nullptr;
void* stage_context = nullptr;

void Notify(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* timing)
{
    if (stage_observer)
        stage_observer(stage, iteration, lsq, timing, stage_context);
}

}  // namespace

void Take_Run_Settings(Run_Settings_Copy* c, const Inversion_Model* m, const Survey_Data* s)
{
    c->data_compression_choice = m->data_compression_choice;
    c->model_resolution = m->model_resolution;
    c->damping_depth_factor = m->damping_depth_factor;
    c->dampip = m->dampip;
    c->use_complex_model = m->use_complex_model;
    for (int k = 0; k < 3; ++k)
        c->elec_damping[k] = m->elec_damping[k];
    c->elec_damping_run = m->elec_damping_run;
    c->electrodes_move = m->electrodes_move;
    c->shift_rhs_smoothing = m->shift_rhs_smoothing;
    c->num_data = s->num_data;
    c->data_scale = s->data_scale;
    c->geofac_scale = s->geofac_scale;
    c->num_data_total = s->num_data_total;
    c->jacobian_in_data_order = m->jacobian_in_data_order;
}

void Put_Back_Run_Settings(const Run_Settings_Copy* c, Inversion_Model* m, Survey_Data* s)
{
    m->model_resolution = c->model_resolution;
    m->damping_depth_factor = c->damping_depth_factor;
    m->dampip = c->dampip;
    m->use_complex_model = c->use_complex_model;
    for (int k = 0; k < 3; ++k)
        m->elec_damping[k] = c->elec_damping[k];
    m->elec_damping_run = c->elec_damping_run;
    m->electrodes_move = c->electrodes_move;
    m->shift_rhs_smoothing = c->shift_rhs_smoothing;
    m->data_compression = c->data_compression_choice;
    m->data_compression_choice = c->data_compression_choice;
    s->num_data = c->num_data;
    s->data_scale = c->data_scale;
    s->geofac_scale = c->geofac_scale;
    s->num_data_total = c->num_data_total;
    m->jacobian_in_data_order = c->jacobian_in_data_order;
    if (c->memory_fallback) {
        m->icg = c->icg;
        m->compression_type = c->compression_type;
    }
    m->jacobian_compressed = 0;
    m->wavelet_compression = 0;
    Restore_Run_Damping_Settings(m);
}

// The forward model's own files, which the run's buffer-file table does not name.
void Delete_Forward_Files(Inversion_Model* model)
{
    if (!model->forward_data)
        return;
    const Forward_Model_Data* fd = model->forward_data;
    const char* paths[] = {fd->v_file_path,   fd->jacobfx_path, fd->nodes_path,
                           fd->minus_nodes_path, fd->v_file_i_path, fd->nodes_i_path};
    for (const char* p : paths)
        if (p[0] != '\0')
            Delete_Buffer_File(p);
    // The u - w twins of both parts' node files under the singularity-free
    // sources, named after the node files: a model that stops between their
    // writing and the Jacobian that reads them has not named the real twin
    // in minus_nodes_path yet, and never names the imaginary one.
    Delete_Node_File_Twins(fd);
}

void End_Message(System_Info_Record* system, const Inversion_Model* model, int outcome,
                 int unattended, Window_Handle window)
{
    if (outcome == RUN_STOPPED)
        return;  // the stop message has said how the run ended
    const bool quiet = unattended != 0 || model->silent_run != 0;
    if (outcome == RUN_COMPLETED) {
        if (!quiet) {
            Message_Box("Inversion completed.\nClick OK to continue.", "Message",
                        BOX_OK | BOX_ICON_INFORMATION);
        } else if (system->Show_Messages_Flag == 1) {
            Set_Message_Line(0, "The inversion process has completed. The");
            Set_Message_Line(1, "program will now proceed to the next data");
            Set_Message_Line(2, "set or exit the batch file inversion.");
            MesspDiaBox(window, system);
        }
        return;
    }
    if (outcome == RUN_FAILED) {
        if (!quiet) {
            Message_Box("The inversion did not complete: it was stopped\nby the error reported."
                        "\nClick OK to continue.",
                        "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        } else if (system->Show_Messages_Flag == 1) {
            Set_Message_Line(0, "The inversion process was stopped by");
            Set_Message_Line(1, "an error. The program will now proceed to");
            Set_Message_Line(2, "the next data set or exit the batch file.");
            MesspDiaBox(window, system);
        }
    }
}

// Puts the run's results file in place of the one the user named (once; later
// calls do nothing). 0, or 1 after telling the user why it failed.
int Put_Results_In_Place(System_Info_Record* system, Results_File_Target* results, int unattended,
                         Window_Handle window)
{
    int error_number = 0;
    if (Commit_Results_File(results, &error_number) == 0)
        return 0;
    char text[2400];
    snprintf(text, sizeof text, "Error in creating file\n%s.\n%s.", results->path, std::strerror(error_number));
    char line2[300];
    snprintf(line2, sizeof line2, "%.250s.", results->path);
    Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                       "Error in creating the following file,", line2, std::strerror(error_number), window);
    return 1;
}

Run_Timing Active_Run_Timing;

void Notify_Run_Stage(int stage, int iteration, const Lsq3d* lsq) { Notify(stage, iteration, lsq, &Active_Run_Timing); }

void Set_Run_Stage_Observer(Run_Stage_Observer observer, void* context)
{
    stage_observer = observer;
    stage_context = context;
}

void Set_Time_Lapse_Block_Flag(Inversion_Model* model, int ntime)
{
    model->time_block_storage = (ntime > 1 && model->icg < 1 && model->time_block_hessian != 0) ? 1 : 0;
}

void Report_Inversion_Stopped(System_Info_Record* system, int unattended, Window_Handle window)
{
    Set_Cursor(CURSOR_ARROW);
    Report_Run_Message(system, unattended, "Inversion terminated by user!", "Message",
                       BOX_OK | BOX_ICON_EXCLAMATION, "The inversion process was terminated",
                       "by the user.", "The inversion routine will now stop.", window);
}

void Report_Run_Message(System_Info_Record* system, int unattended, const char* text,
                        const char* title, int style, const char* line1, const char* line2,
                        const char* line3, Window_Handle window)
{
    if (unattended == 0) {
        Message_Box(text, title, style);
        return;
    }
    if (system->Show_Messages_Flag == 1) {
        Set_Message_Line(0, line1 ? line1 : "");
        Set_Message_Line(1, line2 ? line2 : "");
        Set_Message_Line(2, line3 ? line3 : "");
        MesspDiaBox(window, system);
    }
}

void Show_Inversion_Info(System_Info_Record* system, Inversion_Model* model,
                         const Survey_Data* survey, const char* data_file_name,
                         Window_Handle window)
{
    char lines[7][600];
    int count = 0;
    snprintf(lines[count++], sizeof lines[0], "Inversion of data set %s", data_file_name);
    snprintf(lines[count++], sizeof lines[0], "Number of data points and model parameters are %d and %d",
             survey->num_data, model->nparams);
    snprintf(lines[count++], sizeof lines[0], "Number of model layers is %d", model->nlevels);
    snprintf(lines[count++], sizeof lines[0], "Model XY grid size is %dx%d = %d", survey->ngridx,
             survey->ngridy, survey->ngridx * survey->ngridy);
    snprintf(lines[count++], sizeof lines[0], "Number of electrodes used is %d", survey->num_elecs_used);
    const long long nodes = static_cast<long long>(model->lx) * model->ly * model->lz;
    snprintf(lines[count++], sizeof lines[0], "Mesh size is %dx%dx%d = %lld nodes", model->lx, model->ly,
             model->lz, nodes);
    if (survey->ntime > 1)
        snprintf(lines[count++], sizeof lines[0], "Number of time series is %d", survey->ntime);
    if (App_Strings[13])
        Copy_Text(App_Strings[13], App_String_Bytes(13), lines[0]);

    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    int y = 10;
    for (int i = 0; i < count; ++i)
        Print_Report_Line(&y, 18, lines[i], dc);
    if (window)
        Present_Window(window);
    system->Bitmap_Drawing_Flag = 1;
    if (system->Screen_DC) {
        Clear_Screen_Bitmap(system);
        for (int i = 0; i < count; ++i)
            Text_Out(system->Screen_DC, 10, 10 + 18 * i, lines[i]);
    }
    Set_Run_Text_Position(10, y);
}

namespace {

// How a part of a run ends: the run goes on to its next part, or it ends
// through the clean-up alone, as failed, as stopped by the user, or as
// stopped when the user asked to stop and as failed otherwise.
enum { EXIT_GO_ON = 0, EXIT_CLEAN_UP, EXIT_FAILED, EXIT_STOPPED, EXIT_FAILED_OR_STOPPED };

// What a run holds from its start to its clean-up: the records and choices
// it was given and what each part hands on to the next and to the clean-up.
struct Run_State {
    System_Info_Record* system = nullptr;
    Graphics_Settings_Record* gs = nullptr;
    Inversion_Model* model = nullptr;
    Survey_Data* survey = nullptr;
    const char* data_file_name = nullptr;
    int unattended = 0;
    const char* results_file_name = nullptr;
    Window_Handle window = nullptr;
    bool borehole = false;
    int ntime = 1;

    Lsq3d lsq;
    Run_Settings_Copy saved;           // the settings put back at the end
    Results_File_Target results;
    // A borehole run lowers the minimum damping with the robust model
    // constraint (Set_Borehole_Data_Weights).
    float min_damping_saved = 0;
    int outcome = RUN_NOT_STARTED;
    bool filters_made_here = false;
    bool began = false;   // the results file exists (the run has begun)
    bool moving = false;  // the run inverts electrode positions
    uint64_t timer = 0;   // start of the iteration's time
};

// The set-up of a run up to the normal equations of the starting model.
int Set_Up_Run(Run_State* run)
{
    System_Info_Record* system = run->system;
    Inversion_Model* model = run->model;
    Survey_Data* survey = run->survey;
    const char* data_file_name = run->data_file_name;
    const int unattended = run->unattended;
    const char* results_file_name = run->results_file_name;
    Window_Handle window = run->window;
    const bool borehole = run->borehole;
    Lsq3d& lsq = run->lsq;
    Run_Settings_Copy& saved = run->saved;
    Results_File_Target& results = run->results;
    int& outcome = run->outcome;
    bool& filters_made_here = run->filters_made_here;
    bool& began = run->began;
    bool& moving = run->moving;
    uint64_t& timer = run->timer;
    const int ntime = run->ntime;
    char text[1400];

    if (borehole && Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "deconbor-new Borehole inversion routine lx %d ly %d  extended_mesh_buffer_nodes %d\n"
                     "ohminv %d\n",
                     model->lx, model->ly, model->extended_mesh_buffer_nodes, static_cast<int>(model->ohminv));
    Show_Status_Windows();
    Set_Cursor(CURSOR_WAIT);
    Set_Time_Lapse_Block_Flag(model, ntime);

    // Data and geometric factors of the run.
    if (!borehole)
        survey->ip_type_saved = survey->ip_type;
    survey->geofac_scale = 1.0f;
    if (ntime == 1)
        survey->num_data_total = survey->num_data;
    if (!borehole)
        survey->mean_app_ip = 0;
    // The use flags of every datum of every series.
    if (survey->data_kept)
        for (int64_t i = 0; i < Run_Data_Total(survey); ++i)
            survey->data_kept[i] = 1;
    Check_Electrode_Pair_Option(survey, &model->fast_jacobian, model->nparams,
                                system->Block_Less_1MiB_Bytes);

    if (borehole)
        Refuse_Borehole_Data_Removal(model);
    // The model resolution needs n x n matrices: above the limit the run
    // goes on without it (the user's option is put back afterwards).
    if (!borehole && model->model_resolution == 1 && model->nparams > system->Max_Resolution_Cells) {
        snprintf(text, sizeof text,
                 "Number of model cells is %d.\nMaximum allowed for model resolution calculations is %d.\n"
                 "The model resolution calculations will not be carried out.",
                 model->nparams, system->Max_Resolution_Cells);
        char line1[80], line3[80];
        snprintf(line1, sizeof line1, "Number of model cells is %d.", model->nparams);
        snprintf(line3, sizeof line3, "resolution calculations is %d.", system->Max_Resolution_Cells);
        Report_Run_Message(system, unattended, text, "Message", BOX_OK | BOX_ICON_EXCLAMATION, line1,
                           "Maximum allowed for model", line3, window);
        model->model_resolution = 0;
    }

    if (!borehole && model->electrodes_move > 0) {
        // Shifts are measured from the positions at the start of the run;
        // the run settles its method and its parameters as the Carry out
        // inversion command does (batch runs come here directly).
        moving = true;
        Set_Electrode_Shift_Mode(model, survey);
        if (model->electrodes_move > 0) {
            // Several series share one set of shifts after the cells of all
            // series (Shared_Series_Shift_Count); their normal equations are
            // one matrix, without the Hessian time blocks.
            model->nparams = model->nmodel_blocks + (ntime > 1 ? 0 : 3 * model->movable_electrodes);
            if (ntime > 1)
                model->time_block_storage = 0;
            const int started = Start_Electrode_Shift_Run(survey, model, &lsq.report);
            Show_Run_Report(&lsq.report, system, window);
            if (started != 0)
                return EXIT_CLEAN_UP;
            // Without an initial model the shifts enter the right-hand side
            // through the roughness filter.
            if (model->read_initial_model == 0)
                model->shift_rhs_smoothing = 1;
        }
    }
    if (Set_Buffer_File_Names(model, system, survey, window) != 0) {
        Report_Run_Message(system, unattended,
                           "The buffer folder's path is too long for the\nnames of the buffer files.",
                           "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                           "The buffer folder's path is too long", "for the names of the buffer files.",
                           "The inversion routine will now stop.", window);
        return EXIT_CLEAN_UP;
    }
    if (borehole) {
        // The settings taken since the start may have set the IP method again.
        Set_Borehole_IP_Method(model, survey);
        // The names' set-up lowers the reference dampings to a tenth for the
        // first iteration of a surface run, which puts them back after it. A
        // borehole run builds its filter once, with the user's dampings.
        model->reference_damping = model->reference_damping_saved;
        model->ip_reference_damping = model->ip_reference_damping_saved;
    }
    if (LS_Set_Initial_Settings(&lsq, system, model, survey) != 0)
        return EXIT_CLEAN_UP;
    if (!borehole && Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log,
                     "LS_Set_Initial_Settings 1 solve %d botharray %d  rmslog_res %9.6f mesh lx %d ly %d lz %d  "
                     "quad interpolate %d extended_mesh_buffer_nodes %d\n",
                     model->icg, model->botharray, lsq.rmslog_res, model->lx, model->ly, model->lz,
                     model->line_search, model->extended_mesh_buffer_nodes);
    if (borehole)
        Set_Borehole_Data_Weights(model, survey, &lsq);

    if (model->filter_row_starts == nullptr) {
        const int rc = Allocate_Filter_Arrays(model, ntime, 1, survey->ngridx, survey->ngridy, &lsq.report);
        Show_Run_Report(&lsq.report, system, window);
        if (rc != 0)
            return EXIT_CLEAN_UP;
        filters_made_here = true;
    }

    // A borehole run shows its information after its mesh.
    if (!borehole)
        Show_Inversion_Info(system, model, survey, data_file_name, window);

    // The results file: a new file beside the named one, which keeps any
    // earlier results until this run has its first complete iteration.
    {
        int error_number = 0;
        if (Begin_Results_File(&results, results_file_name, &error_number) != 0) {
            if (borehole && error_number != Results_File_Busy)
                snprintf(text, sizeof text, "Error in creating file\n%s.\nThere is probably some sort of disk error.",
                         results_file_name);
            else
                snprintf(text, sizeof text, "Error in creating file\n%s.\n%s.", results_file_name,
                         Results_File_Error_Text(error_number));
            char line2[300];
            snprintf(line2, sizeof line2, "%.250s.", results_file_name);
            Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                               "Error in creating the following file,", line2, Results_File_Error_Text(error_number),
                               window);
            if (borehole)
                outcome = RUN_FAILED;
            return EXIT_CLEAN_UP;
        }
        began = true;
    }

    if (borehole) {
        const int rc = Calculate_Finite_Grid_Memory_Bore(system, survey, model, unattended, window);
        Show_Run_Report(Forward_Model_Report(model), system, window);
        if (rc != 0)
            return EXIT_FAILED_OR_STOPPED;
        Set_Cursor(CURSOR_WAIT);
        Show_Inversion_Info(system, model, survey, data_file_name, window);
    } else {
        const int rc =
            Calculate_Forward_Model_Routine_Grid_Memory_Check(system, model, survey->ip_type, unattended, window);
        Show_Run_Report(Forward_Model_Report(model), system, window);
        if (rc != 0)
            return EXIT_FAILED;
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
    }
    saved.icg = model->icg;
    saved.compression_type = model->compression_type;
    if (Check_Buffer_Disk_Space(system, model, survey, &lsq, unattended, window) != 0)
        return EXIT_FAILED;
    if (borehole && model->icg < 2 && model->botharray > 2) {
        Report_Run_Message(system, unattended,
                           "The Jacobian and normal equations of this data set do not fit\n"
                           "in memory. Select the incomplete Gauss-Newton method.",
                           "Error Message", BOX_OK | BOX_ICON_EXCLAMATION, "The Jacobian matrix does not fit in memory.",
                           "Select the incomplete Gauss-Newton", "method. The inversion will now stop.", window);
        return EXIT_FAILED;
    }
    // Check_Buffer_Disk_Space switched a run whose Jacobian does not fit in
    // memory to the incomplete method (and a surface run to truncated rows on
    // disk): the end of the run puts the user's method back.
    saved.memory_fallback = model->data_compression_choice != saved.data_compression_choice ||
                                    model->icg != saved.icg || model->compression_type != saved.compression_type
                                ? 1
                                : 0;
    if (!borehole) {
        // The shift columns of time-lapse data and of the complex resistivity
        // model exist only in the whole Jacobian: a run whose Jacobian or
        // Hessian does not fit in memory cannot take the incomplete method.
        if (moving && model->icg >= 2 && Shift_Columns_Need_Whole_Jacobian(model, survey)) {
            Report_Run_Message(system, unattended,
                               "The Jacobian matrix of this inversion does not fit in memory.\n"
                               "The electrode shifts of time-lapse data and of the complex resistivity\n"
                               "model need the standard Gauss-Newton method, which holds it whole.",
                               "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                               "The Jacobian matrix does not fit in memory.",
                               "The electrode shifts of this data set need",
                               "the standard Gauss-Newton method.", window);
            return EXIT_FAILED;
        }
        // The wavelet order and the compressed row starts (room for two rows per
        // datum, as an IP run's complex Jacobian has).
        if (model->wavelet_compression) {
            const int rc =
                Allocate_Wavelet_Buffers(model, 2 * static_cast<int64_t>(Run_Data_Total(survey)), ntime, &lsq.report);
            Show_Run_Report(&lsq.report, system, window);
            if (rc != 0)
                return EXIT_FAILED;
        }
    }
    // The incomplete Gauss-Newton method reads the Jacobian row by row
    // (grrowt, one row per datum): the Jacobian routines keep that file and
    // make no model-order copy.
    model->jacobian_in_data_order = model->icg >= 2 ? 1 : 0;
    if (borehole) {
        if (Calculate_Initial_Misfit_Bore(system, model, survey, &lsq, unattended, window) != 0)
            return EXIT_FAILED;
    } else {
        if (Calculate_Initial_Misfit(&lsq, system, model, survey, unattended, window) != 0)
            return EXIT_FAILED;
        if (Read_Starting_Model(system, model, survey, &lsq, unattended, window) != 0)
            return EXIT_FAILED;
    }

    timer = Tick_Milliseconds();
    lsq.modelconstr = 0;
    if (!borehole)
        Reset_Sensitivity_Damping_Weights(model);
    if (Calculate_Roughness_Filter(system, model, survey, &lsq, unattended, window) != 0)
        return EXIT_FAILED_OR_STOPPED;
    if (borehole) {
        Show_Status_Message("Borehole Data Inversion");
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
    }
    if (Calculate_Initial_Jacobian(system, model, survey, &lsq, unattended, window) != 0)
        return EXIT_FAILED_OR_STOPPED;
    if (borehole) {
        if (!Borehole_Mesh_Accepted(model, survey, unattended)) {
            outcome = RUN_FAILED;
            return EXIT_CLEAN_UP;
        }
    } else if (Apply_Sensitivity_Damping(system, model, survey, &lsq, unattended, window) != 0) {
        return EXIT_FAILED_OR_STOPPED;
    }
    // A results file that cannot be written ends the run (the writer has
    // said why): its work could not be kept.
    if (Save_Results_Header(system, model, survey, &lsq, Results_Write_Path(&results)) != 0)
        return EXIT_FAILED;
    if (User_Abort_Flag == 1)
        return EXIT_STOPPED;
    if (Calculate_Normal_Equations(system, model, survey, &lsq, unattended, window) != 0)
        return EXIT_FAILED_OR_STOPPED;
    if (User_Abort_Flag == 1)
        return EXIT_STOPPED;
    Set_Cursor(CURSOR_WAIT);
    Notify(STAGE_STARTING_MODEL, 0, &lsq, &Active_Run_Timing);

    if (!borehole)
        lsq.ip_dataconstr_first = model->ip_constraint_type == 1 ? lsq.dataconstr_first : 0;
    lsq.fmarq_start = lsq.fmarq_initial;
    if (lsq.nitmax > lsq.nitcap)
        lsq.nitmax = lsq.nitcap;
    return EXIT_GO_ON;
}

// The Gauss-Newton iterations; EXIT_GO_ON when they end without an error or a stop.
int Run_Iterations(Run_State* run)
{
    System_Info_Record* system = run->system;
    Graphics_Settings_Record* gs = run->gs;
    Inversion_Model* model = run->model;
    Survey_Data* survey = run->survey;
    const int unattended = run->unattended;
    Window_Handle window = run->window;
    const bool borehole = run->borehole;
    Lsq3d& lsq = run->lsq;
    Results_File_Target& results = run->results;
    const bool moving = run->moving;
    uint64_t& timer = run->timer;
    const int ntime = run->ntime;

    if (lsq.nitmax < 1) {
        lsq.nitcount = 0;
        return EXIT_GO_ON;
    }
    lsq.nitcount = 1;

    for (;;) {
        // A surface run takes the Next button before an iteration, a
        // borehole run after it (so that its first iteration always runs).
        if (!borehole && Next_Step_Flag == 1) {
            lsq.nitcount -= 1;
            break;
        }
        if (Trace_Log.enabled == 1) {
            if (borehole)
                Trace_Format(&Trace_Log, "/nBegin_Iter_Lsq3d_Bore Lsq3d.nitcount %d dataconstr %d fmarq %.3f\n",
                             lsq.nitcount, lsq.dataconstr, lsq.fmarq);
            else
                Trace_Format(&Trace_Log, "\nITERATION NUMBER %d damping factor %.5f quad\n", lsq.nitcount,
                             lsq.fmarq);
        }
        // The positions at the start of the iteration, from which its trial
        // models move the electrodes.
        if (moving && survey->elec_pos_saved2)
            std::memcpy(survey->elec_pos_saved2, survey->elec_pos,
                        sizeof(Electrode_Position_Record) *
                            static_cast<size_t>(survey->ngridx * survey->ngridy));
        if (Calculate_Flatness_Filter(system, model, survey, &lsq, unattended, window) != 0)
            return EXIT_FAILED_OR_STOPPED;
        if (Solve_Resistivity_Least_Squares(system, model, survey, &lsq, unattended, window) != 0)
            return EXIT_FAILED_OR_STOPPED;
        Notify(STAGE_LEAST_SQUARES, lsq.nitcount, &lsq, &Active_Run_Timing);
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
        Set_Cursor(CURSOR_WAIT);
        if (borehole) {
            if (First_New_Model_Bore(system, model, survey, &lsq, unattended, window) != 0)
                return EXIT_FAILED_OR_STOPPED;
            if (Check_Borehole_Response(system, model, survey, &lsq, unattended, window) != 0)
                return EXIT_FAILED;
        } else {
            if (Trace_Log.enabled == 1)
                Trace_Format(&Trace_Log, "Call First_New_Model() iteration %d damping factor value %.5f\n",
                             lsq.nitcount, lsq.fmarq);
            if (First_New_Model(system, gs, model, survey, &lsq, unattended, window) != 0)
                return EXIT_FAILED_OR_STOPPED;
            if (User_Abort_Flag == 1) {
                Drop_Deferred_Jacobian();
                return EXIT_STOPPED;
            }
            Set_Cursor(CURSOR_WAIT);
            if (Update_Model_Forward_Jacobian(system, model, survey, &lsq, unattended, window) != 0)
                return EXIT_FAILED_OR_STOPPED;
            // The reference dampings are a tenth of the user's only in the first iteration.
            model->reference_damping = model->reference_damping_saved;
            model->ip_reference_damping = model->ip_reference_damping_saved;
        }
        Display_Model_Iteration(system, gs, model, survey, &lsq, window);
        if (lsq.nitcount >= 1 && lsq.nitcount <= Lsq3d_History_Size)
            lsq.time_history[lsq.nitcount - 1] =
                static_cast<double>(Tick_Milliseconds() - timer) / 1000.0;
        if (Save_Iteration_Model(system, model, survey, &lsq, Results_Write_Path(&results)) != 0 ||
            Put_Results_In_Place(system, &results, unattended, window) != 0)
            return EXIT_FAILED;
        Notify(STAGE_ITERATION_SAVED, lsq.nitcount, &lsq, &Active_Run_Timing);
        if (borehole && survey->num_data > 3000) {
            Show_Status_Message("Results saved");
            Show_Status_Message(" ");
        }
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
        if (borehole)
            Set_Cursor(CURSOR_WAIT);
        if (moving)
            Decay_Electrode_Damping(model, lsq.nitcount);
        if (borehole ? Check_Convergence_Bore(system, model, survey, &lsq, unattended, window) != 0
                     : Check_Convergence(system, model, survey, &lsq, unattended, window) != 0)
            break;
        if (borehole && User_Abort_Flag == 1)
            return EXIT_STOPPED;
        timer = Tick_Milliseconds();
        if (Recalculate_Normal_Equations(system, model, survey, &lsq, unattended, window) != 0) {
            if (User_Abort_Flag == 1)
                return EXIT_STOPPED;
            if (borehole)
                return EXIT_FAILED;
            // nitcount was advanced for an iteration that will not run.
            lsq.nitcount -= 1;
            break;
        }
        (void)L_Curve_Damping_Resistivity(system, model, survey, &lsq, lsq.nitcount - 1, 0, window);
        if (ntime > 1 && model->timelapse_constraint > 0)
            (void)L_Curve_Damping_Resistivity(system, model, survey, &lsq, lsq.nitcount - 1, 1, window);
        lsq.modelconstr = model->robust_model;
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
        if (borehole && Next_Step_Flag == 1) {
            lsq.nitcount -= 1;
            break;
        }
        if (lsq.nitcount > lsq.nitmax) {
            lsq.nitcount -= 1;
            break;
        }
    }

    return EXIT_GO_ON;
}

// The final steps after the iterations: the positivity refinement, the IP
// inversion of a borehole run and the closing sections.
int Final_Steps(Run_State* run)
{
    System_Info_Record* system = run->system;
    Graphics_Settings_Record* gs = run->gs;
    Inversion_Model* model = run->model;
    Survey_Data* survey = run->survey;
    const char* data_file_name = run->data_file_name;
    const int unattended = run->unattended;
    Window_Handle window = run->window;
    const bool borehole = run->borehole;
    Lsq3d& lsq = run->lsq;
    Results_File_Target& results = run->results;
    const float min_damping_saved = run->min_damping_saved;
    int& outcome = run->outcome;
    const int ntime = run->ntime;

    if (borehole) {
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "End section\n");
        Set_Cursor(CURSOR_ARROW);
    }
    // The positivity refinement of a time-lapse run (each model it accepts
    // is saved as an iteration of its own).
    if (!borehole && model->positivity_used > 0 && ntime > 1 &&
        LS_Positivity_Constraint_Model(system, gs, model, survey, &lsq, &results, unattended, window) != 0)
        return EXIT_FAILED_OR_STOPPED;
    lsq.fmarq_last = lsq.fmarq;
    Free_Array(&lsq.hessian);
    model->min_damping = borehole ? min_damping_saved : model->minimum_damping_saved;
    // The IP model of a borehole run, after the resistivity iterations; a
    // failed or stopped IP inversion keeps the iterations it wrote but no
    // closing sections. (Finish_Run runs the IP inversion of a surface run.)
    if (borehole &&
        Invert_IP_Model_Bore(system, gs, model, survey, &lsq, unattended, Results_Write_Path(&results), window) != 0) {
        (void)Put_Results_In_Place(system, &results, unattended, window);
        if (User_Abort_Flag == 1)
            return EXIT_STOPPED;
        return EXIT_FAILED;
    }
    outcome = Finish_Run(system, gs, model, survey, &lsq, &results, data_file_name, unattended, window);
    if (outcome == RUN_STOPPED)
        return EXIT_STOPPED;
    return EXIT_CLEAN_UP;
}

// The one driver of both runs. A borehole run (borehole true) takes the
// borehole steps where the two differ: its IP method, its mesh and starting
// model, its line search and end of iteration, and its IP inversion before
// the closing sections; a failed recalculation of the normal equations ends
// it as an error where a surface run goes on to its final steps.
int Run_Inversion(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                  Survey_Data* survey, const char* data_file_name, int unattended, const char* results_file_name,
                  Window_Handle window, bool borehole)
{
    if (borehole)
        Set_Borehole_IP_Method(model, survey);

    Run_State state;
    Run_State* run = &state;
    run->system = system;
    run->gs = gs;
    run->model = model;
    run->survey = survey;
    run->data_file_name = data_file_name;
    run->unattended = unattended;
    run->results_file_name = results_file_name;
    run->window = window;
    run->borehole = borehole;
    run->ntime = survey->ntime > 0 ? survey->ntime : 1;
    Active_Run_Timing = Run_Timing{};
    Take_Run_Settings(&run->saved, model, survey);
    run->min_damping_saved = model->min_damping;

    int next = Set_Up_Run(run);
    if (next == EXIT_GO_ON)
        next = Run_Iterations(run);
    if (next == EXIT_GO_ON)
        next = Final_Steps(run);
    if (next == EXIT_FAILED_OR_STOPPED)
        next = User_Abort_Flag == 1 ? EXIT_STOPPED : EXIT_FAILED;
    if (next == EXIT_FAILED) {
        run->outcome = RUN_FAILED;
    } else if (next == EXIT_STOPPED) {
        Report_Inversion_Stopped(system, unattended, window);
        run->outcome = RUN_STOPPED;
    }

    // The clean-up that every path of the run reaches.
    if (borehole) {
        if (Trace_Log.enabled == 1)
            Trace_Format(&Trace_Log, "End subroutine\n");
        model->min_damping = run->min_damping_saved;
    }
    if (run->moving)
        End_Electrode_Shift_Run(survey, model);
    Run_End_Request ending;
    ending.lsq = &run->lsq;
    ending.results = &run->results;
    ending.saved = &run->saved;
    ending.outcome = run->outcome;
    ending.results_begun = run->began;
    ending.free_filters = run->filters_made_here;
    return End_Run(system, model, survey, &ending, unattended, window);
}

}  // namespace

int Invert_Data_Set(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                    Survey_Data* survey, const char* data_file_name, int unattended, const char* results_file_name,
                    Window_Handle window)
{
    return Run_Inversion(system, gs, model, survey, data_file_name, unattended, results_file_name, window, false);
}

int deconbor(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model, Survey_Data* survey,
             const char* data_file_name, int unattended, const char* results_file_name, Window_Handle window)
{
    return Run_Inversion(system, gs, model, survey, data_file_name, unattended, results_file_name, window, true);
}
