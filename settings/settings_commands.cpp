// The settings commands of the main menu, the dialogs that the data reader
// and the run open, and the three dialogs that are not a table: the layer
// depths, the buffer folder and the trace file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "borehole/borehole_layers.h"
#include "datafile/read_checks.h"
#include "dataset/data_selection.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/iteration_steps.h"
#include "inversion/run_report.h"
#include "inversion/suggest_method.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "settings/data_read_dialogs.h"
#include "settings/dialog_engine.h"
#include "settings/read_command.h"
#include "settings/settings_dialogs.h"
#include "shell/buffer_folder.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

Inversion_Model* Model() { return Settings_Dialog_Records()->model; }
Survey_Data* Survey() { return Settings_Dialog_Records()->survey; }
System_Info_Record* System() { return Settings_Dialog_Records()->system; }

enum Command_Flags {
    NO_COPY = 0x1,        // the window image is not copied before the dialog
    REFUSE_NO_DATA = 0x2, // "You need to read in a data file!"
    REFUSE_BOREHOLE = 0x4,// "This option is not applicable\nto borehole data sets!"
    RETURNS_ID = 0x8,     // the dispatcher stores the returned id
    RETURNS_RESULT = 0x10 // the dialog's result is returned
};

void Tell(const char* text) { Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION); }

// The start of a settings command: Program_State, the window image, the
// refusals. 1 to go on, 0 after a refusal.
int Begin_Settings_Command(int id, int flags, int* program_state, Window_Handle window)
{
    if (program_state)
        *program_state = id;
    if (!(flags & NO_COPY))
        Copy_Window_To_Buffer(window);
    if ((flags & REFUSE_NO_DATA) && Survey()->data_loaded < 1) {
        Tell("You need to read in a data file!");
        return 0;
    }
    if ((flags & REFUSE_BOREHOLE) && Survey()->num_boreholes != 0) {
        Tell("This option is not applicable\nto borehole data sets!");
        return 0;
    }
    return 1;
}

// The common steps of a settings command: its start and the dialog.
// *opened is 0 after a refusal.
intptr_t Open_Settings_Command(int id, const char* template_name, Window_Proc proc, int flags, int* program_state,
                               Window_Handle window, int* opened = nullptr)
{
    const int go_on = Begin_Settings_Command(id, flags, program_state, window);
    if (opened)
        *opened = go_on;
    return go_on ? Dialog_Box(template_name, window, proc) : 0;
}

int Command_Result(int id, int flags, intptr_t result)
{
    if (flags & RETURNS_ID)
        return id;
    if (flags & RETURNS_RESULT)
        return static_cast<int>(result);
    return 0;
}

// The model cells from the layers: setmodelbor with boreholes (unless
// surface_only), else setmodelh, each reporting on the window.
void Recount_Model_Cells(Window_Handle window, int surface_only)
{
    Survey_Data* s = Survey();
    Inversion_Model* m = Model();
    int y = 19;
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    if (s->num_boreholes > 0 && !surface_only)
        m->nmodel_blocks = setmodelbor(s, m, System(), 1, &y, dc);
    else
        m->nmodel_blocks = setmodelh(s, m, System(), 1, &y, dc);
}

void Suggest_Method(Window_Handle window)
{
    Survey_Data* s = Survey();
    System_Info_Record* si = System();
    Suggest_Incomplete_Gauss_Newton(Model(), s->num_data, si->Largest_Block_MiB, si->Suggestion_Memory_Bytes,
                                    static_cast<int>(s->array_type), window);
}

// ---- The layer-depth dialog (both templates)

int dly_fields = 40;    // edit fields of the template in use
int dly_current = 0;    // index of the field with the focus
int dly_count = 0;      // fields that hold a depth

}  // namespace

intptr_t DlyDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Inversion_Model* m = Model();
    const double spacing = Survey()->spx > 0 ? Survey()->spx : 1.0;
    const int64_t capacity = m->layer_values ? m->array_sizes.layer_values : 0;
    if (message == MSG_INITDIALOG) {
        int maxlayers = System()->Max_Model_Layers;
        if (maxlayers > dly_fields)
            maxlayers = dly_fields;
        for (int k = 1; k <= maxlayers; ++k) {
            if (k <= m->nlevels && k < capacity) {
                const double depth = m->layer_values[k] * spacing;
                char text[48];
                std::snprintf(text, sizeof text, depth < 1 ? "%.5f" : depth < 10 ? "%.4f" : depth < 100 ? "%.3f" : "%.2f",
                              depth);
                Set_Dlg_Item_Text(d, 800 + k - 1, text);
                Set_Dlg_Item_Text(d, 1800 + k - 1, text);
            } else {
                Set_Dlg_Item_Text(d, 1800 + k - 1, "None");
            }
        }
        dly_current = 0;
        dly_count = m->nlevels;
        Set_Dlg_Item_Focus(d, 800);
        return 1;
    }
    if (message != MSG_COMMAND)
        return 0;
    const int id = Low_Word(wparam);
    // Enter and Esc move between the fields instead of closing.
    if ((id == ID_OK || id == ID_CANCEL) && dly_count > 0) {
        dly_current = id == ID_OK ? (dly_current + 1) % dly_count : (dly_current + dly_count - 1) % dly_count;
        Set_Dlg_Item_Focus(d, 800 + dly_current);
        return 1;
    }
    if (id >= 800 && id < 800 + dly_fields) {
        dly_current = id - 800;
        return 1;
    }
    if (id == 1321) {
        End_Dialog(d, 0);
        return 1;
    }
    if (id != 1320)
        return 0;
    Trace_Format(&Trace_Log, "dlydia maxlayers %d nlevels %d\n", System()->Max_Model_Layers, m->nlevels);
    int maxlayers = System()->Max_Model_Layers;
    if (maxlayers > dly_fields)
        maxlayers = dly_fields;
    float depths[64];
    int count = 0;
    bool valid = capacity > 1;
    double previous = capacity > 0 ? m->layer_values[0] : 0.0;
    for (int k = 1; k <= maxlayers && k < capacity; ++k) {
        char text[32];
        if (Get_Dlg_Item_Text(d, 800 + k - 1, text, sizeof text) == 0)
            break;
        const double v = static_cast<float>(std::atof(text));
        if (!(v > 0))
            break;
        const double units = v / spacing;
        if (!(units > previous))
            valid = false;
        depths[count++] = static_cast<float>(units);
        previous = units;
    }
    Trace_Format(&Trace_Log, "nlevels new %d\n", count);
    // No boundary at all is not a layering either.
    if (count == 0)
        valid = false;
    if (valid) {
        m->nlevels = count;
        for (int k = 1; k <= count; ++k)
            m->layer_values[k] = depths[k - 1];
        m->user_depth = 1;
    } else {
        Tell("The layer depths must increase downwards");
    }
    Trace_Format(&Trace_Log, "nlevels %d\n", m->nlevels);
    End_Dialog(d, 1);
    return 1;
}

// ---- Buffer folder

namespace {
int buffer_drive_status = 0;
}

intptr_t BufferDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    if (message == MSG_INITDIALOG) {
        buffer_drive_status = 0;
        char folder[256];
        Copy_Buffer_Folder(System(), folder);
        Set_Dlg_Item_Text(d, 1091, folder);
        Set_Dlg_Item_Focus(d, 1092);
        return 1;
    }
    if (message != MSG_COMMAND)
        return 0;
    const int id = Low_Word(wparam);
    if (id == ID_CANCEL) {
        End_Dialog(d, 0);
        return 1;
    }
    if (id != ID_OK)
        return 0;
    char folder[256];
    Get_Dlg_Item_Text(d, 1092, folder, sizeof folder);
    // A folder in place of a drive letter: an absolute path to a directory
    // that exists. Its private buffer folder is checked by the command.
    struct stat st;
    if (folder[0] != '/' || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        char text[400];
        std::snprintf(text, sizeof text, "%s is not a usable folder", folder);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        End_Dialog(d, 1);
        return 1;
    }
    Copy_Text(System()->Buffer_Folder, sizeof System()->Buffer_Folder, folder, 256);
    buffer_drive_status = 1;
    End_Dialog(d, 1);
    return 1;
}

int Change_Buffer_Drive(int* program_state, Window_Handle window)
{
    System_Info_Record* si = System();
    char kept[sizeof si->Buffer_Folder];
    std::memcpy(kept, si->Buffer_Folder, sizeof kept);
    buffer_drive_status = 0;
    const intptr_t result = Open_Settings_Command(220, "BufferDiaBox", BufferDiaProc, 0, program_state, window);
    if (result == 1 && buffer_drive_status == 1 && Check_Buffer_Drive(si) == 0)
        return 1;
    std::memcpy(si->Buffer_Folder, kept, sizeof kept);
    return 0;
}

// ---- Trace file

namespace {
int trace_entry_enabled = 0;
}

intptr_t TraceDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    if (message == MSG_INITDIALOG) {
        trace_entry_enabled = Trace_Log.enabled;
        Check_Radio_Button(d, 1241, 1242, 1241 + (Trace_Log.enabled == 1 ? 1 : 0));
        return 1;
    }
    if (message != MSG_COMMAND)
        return 0;
    switch (Low_Word(wparam)) {
    case 1241:
    case 1242:
        Trace_Log.enabled = Low_Word(wparam) == 1242 ? 1 : 0;
        Check_Radio_Button(d, 1241, 1242, Low_Word(wparam));
        return 1;
    case ID_OK:
        End_Dialog(d, Apply_Trace_Choice(&Trace_Log, System(), trace_entry_enabled));
        return 1;
    case ID_CANCEL:
        Trace_Log.enabled = trace_entry_enabled;
        End_Dialog(d, 0);
        return 1;
    default:
        return 0;
    }
}

int Show_Trace_Dialog(int* program_state, Window_Handle window)
{
    Open_Settings_Command(1240, "TraceDiaBox", TraceDiaProc, 0, program_state, window);
    return 0;
}

// ---- Commands with only the common steps

#define SIMPLE_COMMAND(name, id, template_name, proc, flags)                                   \
    int name(int* program_state, Window_Handle window)                                         \
    {                                                                                          \
        const intptr_t result = Open_Settings_Command(id, template_name, proc, flags, program_state, window); \
        return Command_Result(id, flags, result);                                              \
    }

SIMPLE_COMMAND(Select_Robust_Inversion, 402, "DataConstrainDiaBox", DataConstrainDiaProc, 0)
SIMPLE_COMMAND(Limit_Resistivity_Range, 403, "RangeDiaBox", RangeDiaProc, 0)
SIMPLE_COMMAND(Reduce_Side_Blocks, 406, "ReduceSide2DiaBox", ReduceSide2DiaProc, 0)
SIMPLE_COMMAND(Set_Batch_XYZ_Saving, 503, "BatchXYZDiaBox", BatchXYZDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Perturbation_Settings, 1330, "IPInvDiaBox", IPInvDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Smoothness_Constraint, 1337, "IPNormDiaBox", IPNormDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Damping_Factor, 1470, "IPDampDiaBox", IPDampDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Cutoff_Value, 1475, "IPCutOffDiaBox", IPCutOffDiaProc, 0)
SIMPLE_COMMAND(Set_Log_Apparent_Resistivity, 1580, "OhminvADiaBox", OhminvADiaProc, 0)
SIMPLE_COMMAND(Set_Optimisation_Method, 1650, "CGDiaBox", CGDiaProc, 0)
SIMPLE_COMMAND(Set_Reference_Model, 1860, "InvRefModelADiaBox", InvRefModelADiaProc, 0)
SIMPLE_COMMAND(Set_Resort_Electrodes, 1880, "SortElecDiaBox", SortElecDiaProc, 0)
SIMPLE_COMMAND(Set_Model_Optimisation, 1890, "InexactOptDiaBox", InexactOptDiaProc, 0)
SIMPLE_COMMAND(Set_Time_Lapse_Settings, 1900, "TimeLapseDiaBox", TimeLapseDiaProc, 0)
SIMPLE_COMMAND(Set_Model_Resolution, 1930, "MR1CalDiaBox", MRCalDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_Flatness_Filter_Ratio, 2050, "VhfDiaBox", VhfDiaProc, 0)
SIMPLE_COMMAND(Set_Data_Cutoff_Factor, 2070, "GcutDiaBox", GcutDiaProc, 0)
SIMPLE_COMMAND(Set_Damping_Depth_Increase, 2760, "DampVertDiaBox", DampVertDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Model_Range, 3160, "IPRangeDiaBox", IPRangeDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_IP_Transform, 3170, "IPTransDiaBox", IPTransDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_Diagonal_Filter, 5190, "DiagonalFilterXYZExtDiaBox", DiagonalFilterXYZExtDiaProc, 0)
SIMPLE_COMMAND(Set_Long_Electrode_Settings, 5202, "LongElecDiaBox", LongElecDiaProc, 0)
SIMPLE_COMMAND(Set_Approximate_IP, 5220, "IPApproxDiaBox", IPApproxDiaProc, 0)
SIMPLE_COMMAND(Set_Point_Electrode_Settings, 5230, "ShiftPointElecDiaBox", ShiftPointElecDiaProc, 0)
SIMPLE_COMMAND(Set_IP_Calculation_Method, 5250, "Complex_IP_App_Values_DiaBox", Complex_IP_App_Values_DiaProc, 0)
SIMPLE_COMMAND(Set_L_Curve, 5300, "LCurveDiaBox", LCurveDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_Topography_Estimation, 5330, "TypeEstimateTopoDiaBox", TypeEstimateTopoDiaProc, 0)
SIMPLE_COMMAND(Set_Save_Sorted_Data, 5410, "SaveSortedDataDiaBox", SaveSortedDataDiaProc, 0)
SIMPLE_COMMAND(Set_Variable_Electrodes, 5450, "VariableElectrodesDiaBox", VariableElectrodesDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_Combined_Inversion, 5580, "InvCombinedDiaBox", InvCombinedDiaProc, 0)
SIMPLE_COMMAND(Set_Sensitivity_Damping, 5590, "DampSensDiaBox", DampSensDiaProc, RETURNS_ID)
SIMPLE_COMMAND(Set_Positivity_Constraint, 5610, "PositivityConstraintDiaBox", PositivityConstraintDiaProc, 0)
SIMPLE_COMMAND(Set_Data_Error_Estimation, 5680, "EstimateDataErrorsDiaBox", EstimateDataErrorsDiaProc,
               NO_COPY | RETURNS_RESULT)
SIMPLE_COMMAND(Set_Pole_Pole_Reset, 6110, "AutoResetPPDiaBox", AutoResetPPDiaProc, 0)
SIMPLE_COMMAND(Set_Electrode_Switching, 11560, "AutoSwitchDiaBox", AutoSwitchDiaProc, 0)

#undef SIMPLE_COMMAND

// ---- Commands with extras

int Change_Inversion_Parameters(int* program_state, Window_Handle window)
{
    Open_Settings_Command(401, "ChangeParaBox", ChangeParaProc, NO_COPY, program_state, window);
    // The layer settings decide the cell count of a loaded data set.
    if (Model()->change_para_ok == 1 && Survey()->num_data > 0) {
        Recount_Model_Cells(window, 0);
        Copy_Window_To_Buffer(window);
        Suggest_Method(window);
    }
    return 0;
}

int Change_Model_Depth_Range(int* program_state, Window_Handle window)
{
    Begin_Settings_Command(404, 0, program_state, window);
    const bool loaded = Survey()->data_loaded > 0;
    if (loaded)
        Recount_Model_Cells(window, 0);
    Dialog_Box("ScaledepthDiaBox", window, ScaledepthDiaProc);
    if (loaded) {
        Recount_Model_Cells(window, 0);
        Suggest_Method(window);
    }
    return 0;
}

int Modify_Layer_Depths(int* program_state, Window_Handle window)
{
    if (!Begin_Settings_Command(860, REFUSE_NO_DATA | REFUSE_BOREHOLE, program_state, window))
        return 0;
    Recount_Model_Cells(window, 1);
    const bool wide = System()->Max_Model_Layers == 60 && Model()->nlevels > 30;
    dly_fields = wide ? 60 : 40;
    Dialog_Box(wide ? "Dly60DiaBox" : "DlyDiaBox", window, DlyDiaProc);
    Recount_Model_Cells(window, 1);
    Suggest_Method(window);
    return 0;
}

int Choose_Model_Depth_Method(int* program_state, Window_Handle window)
{
    if (!Begin_Settings_Command(1871, REFUSE_NO_DATA | REFUSE_BOREHOLE, program_state, window))
        return 0;
    Recount_Model_Cells(window, 1);
    Dialog_Box("DepthmethodDiaBox", window, DepthmethodDiaProc);
    Recount_Model_Cells(window, 1);
    if (Model()->data_compression == 0)
        Suggest_Method(window);
    return 0;
}

int Set_Forward_Modelling_Options(int* program_state, Window_Handle window)
{
    const uint32_t vertical = Model()->vertical_mesh_size;
    const int32_t nodes = Model()->nenodes;
    Open_Settings_Command(504, "ForwardModelDiaBox", ForwardModelDiaProc, 0, program_state, window);
    if (Model()->vertical_mesh_size == vertical && Model()->nenodes == nodes)
        return 0;
    if (Survey()->data_loaded < 1) {
        // The mesh is built from a data set: read one with the new mesh.
        Tell("Please read in the data file on which you\nwant to apply this option.");
        Read_Data_File_Command(program_state, System(), Survey(), Model(), window);
        return 0;
    }
    Recount_Model_Cells(window, 0);
    Suggest_Method(window);
    Set_Surface_Topography_Nodes(Survey(), Model(), System(), window);
    Show_Run_Report(&Model()->forward_report, System(), window);
    return 0;
}

int Set_Resort_Data_Points(int* program_state, Window_Handle window)
{
    const uint32_t before = Survey()->auto_resort;
    Open_Settings_Command(2220, "OptSortDiaBox", OptSortDiaProc, 0, program_state, window);
    if (Survey()->auto_resort != before && Survey()->num_data > 0) {
        Survey()->data_loaded = 0;
        Tell("You have changed the option to\nautomatically re-sort the data points.\nTo use the option in the "
             "inversion you\nneed to read in the data file again.");
    }
    return 0;
}

int Set_Topography_Refinement(int* program_state, Window_Handle window)
{
    const uint32_t before = Model()->refine_topography;
    Open_Settings_Command(5430, "Refine_Topo_GridDiaBox", Refine_Topo_GridDiaProc, 0, program_state, window);
    if (before == 0 && Model()->refine_topography == 1 && Survey()->num_data > 0) {
        Tell("Please read in the data file again to use the\nfiner topography model grid setting.");
        Survey()->num_data = 0;
    }
    return 0;
}

int Set_Jacobian_Options(int* program_state, Window_Handle window)
{
    if (!Begin_Settings_Command(5320, REFUSE_NO_DATA, program_state, window))
        return 0;
    Check_Elec_Pairs(Survey());
    Dialog_Box("JacobPairDiaBox", window, JacobPairDiaProc);
    return 0;
}

// ---- Dialogs of the reader, the data checks and the run

int Ask_Iterations_Dialog(Inversion_Model* model, Window_Handle window)
{
    Settings_Records records = *Settings_Dialog_Records();
    records.model = model;
    const Settings_Records previous = Use_Settings_Records(records);
    model->iterations_to_add = 0;
    Dialog_Box("IterDiaBox", window, IterDiaProc);
    Use_Settings_Records(previous);
    return model->iterations_to_add;
}

void Ask_Convergence_Limit_Dialog(Inversion_Model* model, Window_Handle window)
{
    Settings_Records records = *Settings_Dialog_Records();
    records.model = model;
    const Settings_Records previous = Use_Settings_Records(records);
    Dialog_Box("RmsDiaBox", window, RmsDiaProc);
    Use_Settings_Records(previous);
}

void Install_Run_Dialogs()
{
    Ask_Iterations_To_Add = Ask_Iterations_Dialog;
    Ask_Convergence_Limit = Ask_Convergence_Limit_Dialog;
    Set_Save_Trimmed_Data_Dialog(SaveTrimDataDiaBox);
}

int Ask_Save_Trimmed_Data(Survey_Data* survey, Window_Handle window)
{
    uint32_t mode = survey->trim_mode > 0 ? static_cast<uint32_t>(survey->trim_mode) : 0u;
    const intptr_t result = Open_Save_Trim_Dialog(window, survey->trim_count, &mode);
    survey->trim_mode = static_cast<int32_t>(mode);
    return result == 1 ? 1 : 0;
}
