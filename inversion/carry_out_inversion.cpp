// The Carry out inversion command and the choices made before a run.
#include "inversion/carry_out_inversion.h"

#include <cstdio>
#include <cstring>

#include "borehole/borehole_layers.h"
#include "inversion/borehole_tank.h"
#include "inversion/invert_data_set.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/invert_data_set.h"
#include "inversion/run_report.h"
#include "lsq/roughness_filter.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/atomic_file.h"
#include "shell/colour_table.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/run_guard.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

// Takes a loaded data set from the menu command through method choice, model layers, mesh and user
// consent to the inversion itself. The command holds the run guard around Carry_Out_Inversion,
// which checks for data and hands over to Set_Up_And_Invert; that function then calls either the
// borehole inversion or Check_Grid_And_Invert. The helpers share icg and the two compression
// fields of the model, so their order counts: electrode shifts first, then compression, then the
// layers that fix nparams, and last the memory test. A refusal or cancelled dialog before the run
// gives RUN_NOT_STARTED and leaves the data set loaded.
int Select_Optimisation_Method(Inversion_Model* m, int ntime, int num_data, int ip_type, int64_t memory_bytes)
{
    // The resolution case goes on to the memory test, which can still switch it to method 2.
    // Otherwise a method already at 2 returns at once with its compression fields untouched.
    if (m->model_resolution == 1 && ntime <= 1)
        m->icg = 0;  // the resolution needs the standard method
    else if (m->icg == 2)
        return num_data;
    int64_t F = static_cast<int64_t>(ntime) * num_data;
    int64_t G = static_cast<int64_t>(ntime) * m->nparams;
    // The complex IP model doubles data and parameters, while IP data in the resistivity inversion
    // doubles the data only. Two series of 1000 data and 500 parameters give F = 2000 and G =
    // 1000, or 4000 and 2000 with the complex model.
    if (ip_type > 0) {
        if (m->complex_ip_model == 1) {
            F *= 2;
            G *= 2;
        } else if (m->apparent_ip_in_res == 1) {
            F *= 2;
        }
    }
    // The products in double: 40 F G overflows 64 bits only for absurd sizes,
    // but G^2 of a large model comes close.
    const double jacobian = 40.0 * static_cast<double>(F) * static_cast<double>(G) / 9.0;
    const double hessian = 80.0 * static_cast<double>(G) * static_cast<double>(G) / 9.0;
    // Either matrix alone can force the switch. For F = 1000 and G = 2000 the estimates are about
    // 8.9 and 35.6 million bytes; the Hessian is the larger one whenever G exceeds F / 2.
    if (static_cast<double>(memory_bytes) < jacobian || static_cast<double>(memory_bytes) < hessian) {
        // The old value must be read before it is overwritten. It also goes into
        // data_compression_choice, from which Carry_Out_Inversion puts it back at the end.
        const int previous = static_cast<int>(m->data_compression);
        m->data_compression_choice = m->data_compression;
        m->icg = 2;
        m->data_compression = 1;
        return previous;
    }
    m->data_compression = 0;
    m->data_compression_choice = 0;
    // Method 2 has already returned above, so this concerns only values greater than 2.
    if (m->icg > 1)
        m->data_compression = 1;
    return 0;
}

double Choose_Optimisation_Method_By_Memory(Inversion_Model* m, double memory_mb, int64_t num_data, int64_t nparam)
{
    // Uses 85% of the memory and 4 bytes a value. With 100 MB the budget is 89,128,960 bytes: 1000
    // data and 5000 parameters give J = 20,000,000, which fits, but H = 100,000,000, so method 2
    // is chosen without compression.
    const double budget = 0.85 * memory_mb * 1024.0 * 1024.0;
    const double J = 4.0 * static_cast<double>(num_data) * static_cast<double>(nparam);
    const double H = 4.0 * static_cast<double>(nparam) * static_cast<double>(nparam);
    if (J > budget || H > budget) {
        m->icg = 2;
        if (J > budget)
            m->data_compression = 1;
    }
    return H;
}

// Under method 2 the current compression moves to data_compression_choice before being forced on.
// Call it once for each set-up, after icg is settled: a second call would save the forced 1 as the
// choice.
void Set_Data_Compression_For_Method(Inversion_Model* m)
{
    if (m->icg == 2) {
        m->data_compression_choice = m->data_compression;
        m->data_compression = 1;
    } else if (m->icg < 2) {
        m->data_compression_choice = 0;
        m->data_compression = 0;
    } else {
        m->data_compression_choice = 0;
        m->data_compression = 1;
    }
}

void Set_Electrode_Shift_Mode(Inversion_Model* m, Survey_Data* s)
{
    if (m->electrodes_move < 1) {
        m->movable_electrodes = 0;
        return;
    }
    if (s->grid_type != 2) {
        m->electrodes_move = 0;  // positions can be inverted only with the trapezoidal grid
        m->movable_electrodes = 0;
        return;
    }
    // A grid of 10 x 8 gives 79 movable electrodes, which later add 237 parameters to the model.
    m->movable_electrodes = s->ngridx * s->ngridy - 1;  // every grid electrode but the first
    m->compression_type = 0;
    if (s->ntime < 2)
        m->data_compression = 0;
    // Keeps a copy of the electrode positions as they were before the run; it is skipped when
    // either array is absent.
    if (s->elec_pos && s->elec_pos_saved1)
        std::memcpy(s->elec_pos_saved1, s->elec_pos,
                    sizeof(Electrode_Position_Record) * static_cast<size_t>(s->num_elec_positions));
    m->line_search = 0;
    // Overrides any method chosen before, so this function has to run ahead of the steps that
    // derive compression from icg.
    m->icg = 0;
}

void Check_Fast_Jacobian_Memory(Inversion_Model* m, int64_t pair_count, int64_t memory_bytes)
{
    // Allows four fifths of the memory: 1,000,000,000 bytes permit a product of up to 800,000,000.
    // The test can only switch the option off, so a setting of 0 stays 0.
    if (memory_bytes * 4 / 5 < pair_count * static_cast<int64_t>(m->nblocks))
        m->fast_jacobian = 0;
}

// Last checks for data without boreholes before Invert_Data_Set; borehole data go to deconbor and
// do not pass through here.
int Check_Grid_And_Invert(System_Info_Record* system, Graphics_Settings_Record* gs, Inversion_Model* model,
                          Survey_Data* survey, const char* data_file_name, int unattended,
                          const char* results_file_name, Window_Handle window)
{
    // A trapezoidal grid whose electrodes make a cell fold over itself gives
    // no model to invert.
    if (survey->grid_type == 2 && survey->trap_grid_result > 0) {
        snprintf(survey->message_text, sizeof survey->message_text,
                 "The input trapeziodal grid has %d degenerate cells.\nThe program will now quit from the inversion "
                 "routine.",
                 survey->trap_grid_result);
        Message_Box(survey->message_text, "Model Grid Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return RUN_NOT_STARTED;
    }
    if (model->line_search > 0 && survey->ntime > 1)
        model->line_search = 0;
    return Invert_Data_Set(system, gs, model, survey, data_file_name, unattended, results_file_name, window);
}

namespace {

// The inversion of a loaded data set: the method and the model settled,
// the model layers and mesh, the user's consent and results file, and the
// run.
int Set_Up_And_Invert(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                      Survey_Data* survey, Inversion_Model* model, Window_Handle window)
{
    int outcome = RUN_NOT_STARTED;
    // Comes first because it can reset icg and sets movable_electrodes, both of which are read
    // further down.
    Set_Electrode_Shift_Mode(model, survey);
    if ((survey->num_point_elecs > 0 && model->point_elec_mesh == 1) ||
        (survey->num_long > 0 && model->long_elec_mesh == 1))
        model->use_fem = 1;
    if (survey->ntime > 1) {
        model->compression_type = 0;
        model->time_jacobian_flag = 0;
        model->cg_block_form = 1;
        model->data_compression = 1;
    }
    Set_Data_Compression_For_Method(model);
    if (survey->num_long > 0 && model->nenodes != 4)
        model->nenodes = 4;
    Check_Fast_Jacobian_Memory(model, survey->num_pairs, system->Block_Bytes);
    if (model->ohminv != 0)
        model->remove_negative_calc = 0;
    if (gs->colour_scheme == 5) {
        gs->colour_scheme = 1;
        Set_Default_Colours(gs);
        Rebuild_Colour_Objects(gs);
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Start invert Program version %s ohminv %d\n", system->Version_Text, model->ohminv);

    if (survey->num_boreholes > 0) {
        // Tank data: the correction factors of the borehole model.
        if (model->tank_correction == 1 && survey->tank_model == 1) {
            // The correction replaces the inversion: whatever its outcome, the function returns
            // without going on to the layers and the run below.
            outcome = Borehole_Tank_Correction_Command(system, survey, model, window);
            if (outcome != RUN_NOT_STARTED) {
                // The correction has changed the data set: it must be read again.
                survey->data_loaded = 0;
                survey->num_data = 0;
            }
            return outcome;
        }
    }
    {
        int line_y = 10;
        Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
        // Borehole data have model layers of their own.
        const int cells = survey->num_boreholes > 0 ? setmodelbor(survey, model, system, 1, &line_y, dc)
                                                    : setmodelh(survey, model, system, 1, &line_y, dc);
        if (cells < 1)
            return outcome;  // the layer set-up has said why
        model->nmodel_blocks = cells;
        // Each movable electrode adds three parameters, so 500 cells and 79 electrodes make 737.
        // The total must be known before the limit test and the choice of method.
        model->nparams = cells + 3 * model->movable_electrodes;
        const int mesh_rc = Set_Surface_Topography_Nodes(survey, model, system, window);
        // Shown before the return code is tested, so that messages of a failed mesh set-up still
        // reach the user.
        Show_Run_Report(&model->forward_report, system, window);
        if (mesh_rc != 0)
            return outcome;
    }
    if (model->nparams > system->Max_Model_Cells) {
        Error_Beep();
        Message_Box("Too many model parameters! You need\nto reduce the number of model parameters.\n"
                    "Use the 'Change inversion parameters'\n option and select the 'Block Thickness\n"
                    "Increase' suboption to increase the\nthicknesses of the model layers.\n",
                    "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return outcome;
    }
    // Needs the final nparams. The return value can be ignored because the result is also left in
    // the model's fields.
    Select_Optimisation_Method(model, survey->ntime, survey->num_data, survey->ip_type, system->Block_Bytes);
    if (Message_Box("Do you want to continue with the\ninversion of this data set?", "Continue Inversion",
                    BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
        return outcome;
    {
        // Borehole tank data have returned above, so this is 1 only for tank data without
        // boreholes.
        const int tank = model->tank_correction == 1 && survey->tank_model == 1;
        char name[1024];
        char title[512];
        Default_Results_File_Name(system->Last_Results_File, tank, name, sizeof name);
        snprintf(title, sizeof title, "%s", tank ? "Output QUORVEL data file" : "Output QUORVEL File");
        if (Choose_Save_File(window, &system->File_Dialog, name, title, system->Output_Folder, 1) == 0)
            return outcome;
        char* results = Run_Results_File_Name(model);
        Copy_Text(results, Run_File_Name_Slot, name);
        // The extension is added before the comparison with the data file, so the test sees the
        // name that will really be written.
        Add_Default_Extension(results, Run_File_Name_Slot, ".inv");
        // The run writes its results file: never in place of the data file
        // it inverts (or a link to it).
        if (Names_Same_File(results, survey->data_file_name)) {
            char text[1400];
            snprintf(text, sizeof text,
                     "The results file\n%s\nis the data file being inverted.\nPlease choose another name.", results);
            Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return outcome;
        }

        if (window)
            Clear_Window_To_Buffer(window);
        Set_Cursor(CURSOR_WAIT);
        if (survey->topo_type != 0)
            model->use_fem = 1;
        // After this, ohminv is 1 only for data_type 1; for other types a 1 becomes 2, and other
        // values stay as they are.
        if (survey->data_type == 1)
            model->ohminv = 1;
        else if (model->ohminv == 1)
            model->ohminv = 2;
        Run_Report report;
        // Records whether this call allocated the filter arrays. Only then are they freed after
        // the run; arrays that existed beforehand are left to their owner.
        const int made = model->filter_row_starts == nullptr &&
                         Allocate_Filter_Arrays(model, survey->ntime, 1, survey->ngridx, survey->ngridy, &report) == 0;
        Show_Run_Report(&report, system, window);
        model->unattended_runs = 0;
        if (survey->num_boreholes > 0)
            outcome = deconbor(system, gs, model, survey, survey->data_file_name, 0, results, window);
        else
            outcome = Check_Grid_And_Invert(system, gs, model, survey, survey->data_file_name, 0, results, window);
        if (made)
            Free_Filter_Arrays(model);
        Show_Status_Message("End inversion");
        Copy_Text(system->Last_Results_File, sizeof system->Last_Results_File, results);
        // In state 1931 the data set stays marked as loaded; in any other state the next run is
        // refused until a file has been read.
        if (*program_state != 1931) {
            // The run has changed the data set's arrays: it must be read again.
            survey->data_loaded = 0;
            survey->num_data = 0;
        }
        *program_state = 501;
        Set_Cursor(CURSOR_ARROW);
    }
    return outcome;
}

}  // namespace

int Carry_Out_Inversion(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                        Survey_Data* survey, Inversion_Model* model, Window_Handle window)
{
    int outcome = RUN_NOT_STARTED;
    if (window)
        Copy_Window_To_Buffer(window);
    if (!(survey->data_loaded > 0)) {
        Error_Beep();
        Message_Box("You must first read in a data file!\n", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    } else {
        outcome = Set_Up_And_Invert(program_state, system, gs, survey, model, window);
        // The compression the user chose, whatever the run or its set-up did.
        model->data_compression = model->data_compression_choice;
    }
    if (window) {
        Invalidate_Window(window, 1);
        Update_Window(window);
    }
    return outcome;
}

int Carry_Out_Inversion_Command(const Command_Entry*, Window_Handle window)
{
    // A refused start returns before End_Run, which must only close a run that Begin_Run accepted.
    // After that, every early return inside Carry_Out_Inversion comes back here, so the guard is
    // released once.
    if (Begin_Run() != 0)
        return 0;
    const int outcome =
        Carry_Out_Inversion(&Program_State, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1, window);
    End_Run();
    return outcome;
}
