/*
 * Turns a command id from the main window into a call of the handler that does the work.
 * Main_Window_Proc hands the id to Dispatch_Command, which finds its table entry, checks for a run
 * in progress, then for a display waiting for a key, and after that calls the handler. The
 * handlers are thin adapters: they share one signature and pass the global records on to routines
 * of the other subsystems. Program_State is shared with the window's painting, so what the
 * dispatcher stores there also affects later repaints. While a long task pumps messages,
 * Shell_Pump_Filter decides what becomes of commands and close requests before they get here.
 */
#include "app/dispatch.h"

#include <omp.h>

#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "borehole/borehole_conversion.h"
#include "datafile/collate_files.h"
#include "datafile/combine_files.h"
#include "datafile/import_gdd.h"
#include "dataset/data_import.h"
#include "display/display_window.h"
#include "grid/grid_design_window.h"
#include "grid/grid_extend.h"
#include "grid/grid_rotation.h"
#include "grid/grid_spacing.h"
#include "grid/trapezoidal_display.h"
#include "inversion/batch_inversion.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/voi.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "settings/read_command.h"
#include "settings/settings_dialogs.h"
#include "settings/settings_file_commands.h"
#include "shell/buffer_folder.h"
#include "shell/graphics_settings.h"
#include "shell/help.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Returns 1 for a message it has dealt with and 0 to leave the message to the dialog's own
// handling. OK and Cancel end the box alike: their ids differ as the dialog's result, but
// Program_Info drops that result.
intptr_t ProgramInfoDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    if (message == MSG_INITDIALOG)
        return 1;
    if (message == MSG_COMMAND && (Low_Word(wparam) == ID_OK || Low_Word(wparam) == ID_CANCEL)) {
        End_Dialog(dialog, Low_Word(wparam));
        return 1;
    }
    return 0;
}

int Program_Info(const Command_Entry*, Window_Handle window)
{
    Dialog_Box_Id(103, window, ProgramInfoDiaProc);
    return 0;
}

int Exit_Program(const Command_Entry*, Window_Handle window)
{
    // Destroying the window leads to Destroy_Main_Window, which frees the data and model arrays,
    // so the run check has to come first. A non-zero answer means the close has been put off until
    // the run ends, and the window must stay.
    if (Close_When_Run_Ends())
        return 0;
    omp_set_num_threads(1);
    Destroy_Window(window);
    return 0;
}

int Convert_Borehole_Option(const Command_Entry*, Window_Handle window)
{
    return Set_Convert_Borehole_Option(&Program_State, &Survey_Data_1, window);
}

int Data_Model_Limits(const Command_Entry*, Window_Handle window)
{
    return Show_Data_Model_Limits(&System_Info, &Program_State, window);
}

int Help(const Command_Entry*, Window_Handle window)
{
    Show_Help_File(&Program_State, window);
    return 0;
}

// Reading, combining and collating work on the data arrays for a long time
// and pump messages meanwhile: like a run they hold the run guard, so that
// Exit (or a close) waits for their end instead of freeing the arrays under
// them, and no other task starts in the middle.
int Read_Data(const Command_Entry*, Window_Handle window)
{
    // A non-zero Begin_Run means the guard was not obtained, so this path leaves without End_Run;
    // calling it here would end a guard that belongs to another task. The result is 0 and no box
    // is shown at this point.
    if (Begin_Run() != 0)
        return 0;
    Read_Data_File_Command(&Program_State, &System_Info, &Survey_Data_1, &Inversion_Model_1, window);
    // Must follow each successful Begin_Run. Were it skipped, Run_In_Progress would go on refusing
    // commands after the reading had finished, so an early return added between the two calls
    // needs its own End_Run.
    End_Run();
    return 0;
}

int Combine_Files(const Command_Entry*, Window_Handle window)
{
    if (Begin_Run() != 0)
        return 0;
    Combine_Data_Files(&Program_State, &System_Info, &Survey_Data_1, &Inversion_Model_1, window);
    End_Run();
    return 0;
}

int Collate_Files(const Command_Entry*, Window_Handle window)
{
    if (Begin_Run() != 0)
        return 0;
    Collate_Time_Lapse_Files(&Program_State, &System_Info, &Survey_Data_1, &Inversion_Model_1, window);
    End_Run();
    return 0;
}

int Save_Settings(const Command_Entry*, Window_Handle window)
{
    // The returned value goes no further than the dispatcher: entries 416 and 417 have
    // stores_result 0, so neither saving nor reading the parameters changes Program_State through
    // its result.
    return Save_Inversion_Parameters(&Program_State, &System_Info, &Inversion_Model_1, &Survey_Data_1,
                                     System_Info.Input_Folder, window);
}

int Read_Settings(const Command_Entry*, Window_Handle window)
{
    return Read_Inversion_Parameters(&Program_State, &System_Info, &Inversion_Model_1, &Survey_Data_1,
                                     System_Info.Input_Folder, window);
}

int Voi_Parameters_Command(const Command_Entry*, Window_Handle window)
{
    // Set_VOI_Parameters is not handed Program_State. Its return value gets there through the
    // dispatcher instead, because entry 1916 has stores_result 1, so the result must be passed on
    // unchanged.
    return Set_VOI_Parameters(&Inversion_Model_1, &Survey_Data_1, System_Info.Max_Model_Layers, window);
}

int Voi_Command(const Command_Entry*, Window_Handle window)
{
    // The same guard pairing as in Read_Data: the calculation runs with the guard held, so a
    // command other than the view commands that arrives while it pumps messages is refused.
    if (Begin_Run() != 0)
        return 0;
    Calculate_VOI(&Program_State, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1, window);
    End_Run();
    return 0;
}

int Batch_Command(const Command_Entry*, Window_Handle window)
{
    Batch_Inversion(&Program_State, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1, window);
    return 0;
}

int Display_Results(const Command_Entry*, Window_Handle window)
{
    return Show_Display_Window(&Program_State, &Graphics_Settings, &Inversion_Model_1, window);
}

int AGI_Notice(const Command_Entry*, Window_Handle window)
{
    return Import_AGI_Notice(&Program_State, &System_Info, window);
}

int Campus_Notice(const Command_Entry*, Window_Handle window)
{
    return Import_Campus_Notice(&Program_State, &System_Info, window);
}

int Other_Notice(const Command_Entry*, Window_Handle window)
{
    return Import_Other_Notice(&Program_State, &System_Info, window);
}

int Import_BGS(const Command_Entry*, Window_Handle window)
{
    Import_BGS_Command(&Program_State, &System_Info, &Survey_Data_1, window);
    return 0;
}

int Import_ABEM_SAS(const Command_Entry*, Window_Handle window)
{
    Import_ABEM_SAS_Command(&System_Info, &Survey_Data_1, &Program_State, window);
    return 0;
}

int Import_GDD(const Command_Entry*, Window_Handle window)
{
    return Import_GDD_Command(&Program_State, &System_Info, &Survey_Data_1, window);
}

int Rotate_Grid_Min_Size(const Command_Entry*, Window_Handle window)
{
    // Both rotation commands share one routine and differ in the third argument: 0 here for
    // command 409, 1 in Rotate_Grid_User_Angle for command 410.
    Rotate_Model_Grid_Command(&System_Info, &Survey_Data_1, 0, window);
    return 0;
}

int Rotate_Grid_User_Angle(const Command_Entry*, Window_Handle window)
{
    Rotate_Model_Grid_Command(&System_Info, &Survey_Data_1, 1, window);
    return 0;
}

int Optimize_Grid_Spacings(const Command_Entry*, Window_Handle window)
{
    Optimize_Grid_Spacings_Command(&System_Info, &Survey_Data_1, &Inversion_Model_1, window);
    return 0;
}

int Change_Grid_Spacings(const Command_Entry*, Window_Handle window)
{
    Change_Grid_Spacings_Command(&System_Info, &Survey_Data_1, &Inversion_Model_1, &Program_State, window);
    return 0;
}

int Extend_Refine_Grid(const Command_Entry*, Window_Handle window)
{
    Extend_Refine_Model_Grid(&Program_State, &System_Info, &Survey_Data_1, window);
    return 0;
}

int Convert_Trapezoidal_Grid_To_Points(const Command_Entry*, Window_Handle window)
{
    Convert_Trapezoidal_Grid_Command(&System_Info, &Survey_Data_1, window);
    return 0;
}

int Trapezoidal_Grid_Picture(const Command_Entry*, Window_Handle window)
{
    // The result matters here: entry 5270 stores it in Program_State, and the main window's Paint
    // restores the picture from the off-screen bitmap when that state is 5270. Returning a
    // constant 0 would lose this.
    return Display_Trapezoidal_Grid(&Graphics_Settings, &System_Info, &Survey_Data_1, window);
}

int Grid_Design(const Command_Entry*, Window_Handle window)
{
    Grid_Design_Window_Command(&Program_State, window);
    return 0;
}

// One-letter forms of the busy rules, to keep the table's fourth column narrow. They are visible
// throughout this unnamed namespace, so a handler added below must not count on these letters
// being free.
constexpr int R = BUSY_RUNS, X = BUSY_REFUSES, D = BUSY_REFUSES_DOT, I = BUSY_IGNORES;
#define NOT_BUILT Command_Not_Built_Yet
// The settings commands and the trace dialog, on the main records.
#define SETTINGS(handler) [](const Command_Entry*, Window_Handle w) -> int { return handler(&Program_State, w); }

// The columns follow the order of the fields in Command_Entry, so a new field there shifts all the
// rows. Ids must be unique, since Find_Command stops at the first match, but handlers may repeat:
// 201 and 204 both read a data file, 501 and 506 both start the inversion. The SETTINGS lambdas
// capture nothing, which is what lets them convert to the plain function pointer of the last
// column. Set stores_result to 1 just for a handler whose return value is meant as the new
// Program_State.
const Command_Entry table[] = {
    {201, "Read_Data_File_Command", 2, D, 0, Read_Data},
    {11560, "Set_Electrode_Switching", 10, X, 0, SETTINGS(Set_Electrode_Switching)},
    {2070, "Set_Data_Cutoff_Factor", 10, X, 0, SETTINGS(Set_Data_Cutoff_Factor)},
    {5330, "Set_Topography_Estimation", 10, R, 0, SETTINGS(Set_Topography_Estimation)},
    {203, "Import_AGI_Notice", 3, X, 0, AGI_Notice},
    {204, "Read_Data_File_Command", 2, D, 0, Read_Data},
    {206, "Import_BGS_Command", 3, R, 0, Import_BGS},
    {223, "Import_Campus_Notice", 3, X, 0, Campus_Notice},
    {205, "Import_ABEM_SAS_Command", 3, R, 0, Import_ABEM_SAS},
    {208, "Import_ABEM_SAS_Command", 3, R, 0, Import_ABEM_SAS},
    {209, "Import_GDD_Command", 3, R, 0, Import_GDD},
    {211, "Import_Other_Notice", 3, X, 0, Other_Notice},
    {6135, "Combine_Data_Files", 2, R, 0, Combine_Files},
    {6136, "Collate_Time_Lapse_Files", 2, R, 0, Collate_Files},
    {225, "Extend_Refine_Model_Grid", 4, X, 0, Extend_Refine_Grid},
    {226, "Convert_Trapezoidal_Grid_Command", 4, R, 0, Convert_Trapezoidal_Grid_To_Points},
    {227, "Set_Convert_Borehole_Option", 15, R, 0, Convert_Borehole_Option},
    {228, "Show_Data_Model_Limits", 1, R, 0, Data_Model_Limits},
    {5410, "Set_Save_Sorted_Data", 10, R, 0, SETTINGS(Set_Save_Sorted_Data)},
    {220, "Change_Buffer_Drive", 10, X, 0, SETTINGS(Change_Buffer_Drive)},
    {1240, "Show_Trace_Dialog", 1, R, 0, SETTINGS(Show_Trace_Dialog)},
    {105, "Exit", 1, R, 0, Exit_Program},
    {401, "Change_Inversion_Parameters", 10, R, 0, SETTINGS(Change_Inversion_Parameters)},
    {404, "Change_Model_Depth_Range", 10, X, 0, SETTINGS(Change_Model_Depth_Range)},
    {860, "Modify_Layer_Depths", 10, X, 0, SETTINGS(Modify_Layer_Depths)},
    {1871, "Choose_Model_Depth_Method", 10, X, 0, SETTINGS(Choose_Model_Depth_Method)},
    {406, "Reduce_Side_Blocks", 10, X, 0, SETTINGS(Reduce_Side_Blocks)},
    {408, "Grid_Design_Window_Command", 4, I, 0, Grid_Design},
    {409, "Rotate_Grid_Min_Size_Command", 4, R, 0, Rotate_Grid_Min_Size},
    {410, "Rotate_Grid_User_Angle_Command", 4, R, 0, Rotate_Grid_User_Angle},
    {411, "Optimize_Grid_Spacings_Command", 4, R, 0, Optimize_Grid_Spacings},
    {5650, "Change_Grid_Spacings_Command", 4, R, 0, Change_Grid_Spacings},
    {5430, "Set_Topography_Refinement", 10, X, 0, SETTINGS(Set_Topography_Refinement)},
    {5270, "Display_Trapezoidal_Grid", 4, R, 1, Trapezoidal_Grid_Picture},
    {2050, "Set_Flatness_Filter_Ratio", 10, X, 0, SETTINGS(Set_Flatness_Filter_Ratio)},
    {2760, "Set_Damping_Depth_Increase", 10, X, 0, SETTINGS(Set_Damping_Depth_Increase)},
    {5190, "Set_Diagonal_Filter", 10, X, 0, SETTINGS(Set_Diagonal_Filter)},
    {5590, "Set_Sensitivity_Damping", 10, R, 1, SETTINGS(Set_Sensitivity_Damping)},
    {5300, "Set_L_Curve", 10, R, 1, SETTINGS(Set_L_Curve)},
    {6110, "Set_Pole_Pole_Reset", 10, R, 0, SETTINGS(Set_Pole_Pole_Reset)},
    {402, "Select_Robust_Inversion", 10, X, 0, SETTINGS(Select_Robust_Inversion)},
    {1650, "Set_Optimisation_Method", 10, R, 0, SETTINGS(Set_Optimisation_Method)},
    {1890, "Set_Model_Optimisation", 10, R, 0, SETTINGS(Set_Model_Optimisation)},
    {1860, "Set_Reference_Model", 10, X, 0, SETTINGS(Set_Reference_Model)},
    {5580, "Set_Combined_Inversion", 10, X, 0, SETTINGS(Set_Combined_Inversion)},
    {403, "Limit_Resistivity_Range", 10, X, 0, SETTINGS(Limit_Resistivity_Range)},
    {1580, "Set_Log_Apparent_Resistivity", 10, X, 0, SETTINGS(Set_Log_Apparent_Resistivity)},
    {5320, "Set_Jacobian_Options", 10, X, 0, SETTINGS(Set_Jacobian_Options)},
    {1900, "Set_Time_Lapse_Settings", 10, X, 0, SETTINGS(Set_Time_Lapse_Settings)},
    {1930, "Set_Model_Resolution", 10, R, 1, SETTINGS(Set_Model_Resolution)},
    {5450, "Set_Variable_Electrodes", 10, R, 1, SETTINGS(Set_Variable_Electrodes)},
    {5610, "Set_Positivity_Constraint", 10, X, 0, SETTINGS(Set_Positivity_Constraint)},
    {504, "Set_Forward_Modelling_Options", 10, R, 0, SETTINGS(Set_Forward_Modelling_Options)},
    {5230, "Set_Point_Electrode_Settings", 10, R, 0, SETTINGS(Set_Point_Electrode_Settings)},
    {5250, "Set_IP_Calculation_Method", 10, R, 0, SETTINGS(Set_IP_Calculation_Method)},
    {1470, "Set_IP_Damping_Factor", 10, X, 0, SETTINGS(Set_IP_Damping_Factor)},
    {1475, "Set_IP_Cutoff_Value", 10, R, 0, SETTINGS(Set_IP_Cutoff_Value)},
    {3160, "Set_IP_Model_Range", 10, R, 1, SETTINGS(Set_IP_Model_Range)},
    {3170, "Set_IP_Transform", 10, R, 1, SETTINGS(Set_IP_Transform)},
    {1337, "Set_IP_Smoothness_Constraint", 10, X, 0, SETTINGS(Set_IP_Smoothness_Constraint)},
    {1330, "Set_IP_Perturbation_Settings", 10, X, 0, SETTINGS(Set_IP_Perturbation_Settings)},
    {5220, "Set_Approximate_IP", 10, R, 0, SETTINGS(Set_Approximate_IP)},
    {2220, "Set_Resort_Data_Points", 10, X, 0, SETTINGS(Set_Resort_Data_Points)},
    {1880, "Set_Resort_Electrodes", 10, X, 0, SETTINGS(Set_Resort_Electrodes)},
    {501, "Carry_Out_Inversion", 9, R, 0, Carry_Out_Inversion_Command},
    {502, "Batch_Inversion", 9, I, 0, Batch_Command},
    {503, "Set_Batch_XYZ_Saving", 10, R, 0, SETTINGS(Set_Batch_XYZ_Saving)},
    {506, "Carry_Out_Inversion", 9, R, 0, Carry_Out_Inversion_Command},
    {1931, "Calculate_VOI", 9, R, 0, Voi_Command},
    {1916, "Set_VOI_Parameters", 9, R, 1, Voi_Parameters_Command},
    {416, "Save_Inversion_Parameters", 10, R, 0, Save_Settings},
    {417, "Read_Inversion_Parameters", 10, R, 0, Read_Settings},
    {1100, "Show_Display_Window", 12, I, 0, Display_Results},
    {104, "Program Information dialog", 1, R, 0, Program_Info},
    {602, "Show_Help_File", 1, I, 0, Help},
    {5202, "Set_Long_Electrode_Settings", 10, R, 0, SETTINGS(Set_Long_Electrode_Settings)},
    {5680, "Set_Data_Error_Estimation", 10, R, 0, SETTINGS(Set_Data_Error_Estimation)},
};

#undef NOT_BUILT
#undef SETTINGS

}  // namespace

// Gives the count through the pointer, which must not be null. The array has static storage, so
// callers may keep the returned pointer and must not free it.
const Command_Entry* Command_Table(int* count)
{
    *count = static_cast<int>(sizeof table / sizeof table[0]);
    return table;
}

// A linear search from the top of the table. The result points into the static table and stays
// valid for the life of the program.
const Command_Entry* Find_Command(int id)
{
    for (const Command_Entry& e : table)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Needs a real entry, since the id and the handler name are read from it. It returns the command
// id, so an entry with stores_result 1 would set Program_State to that id even though nothing was
// done.
int Command_Not_Built_Yet(const Command_Entry* entry, Window_Handle window)
{
    (void)window;
    // May be null for an id without a menu item; the loop below tests for that and then leaves the
    // name empty.
    const char* item = Find_Menu_Text(109, entry->id);
    // The initialiser zeroes the whole array, and the loop stops at 255 characters, so the last
    // byte remains as the terminator and none has to be written. A menu text "&Open" would become
    // "Open".
    char name[256] = "";
    // The menu text without its '&' markers.
    for (size_t i = 0, j = 0; item && item[i] && j + 1 < sizeof name; ++i)
        if (item[i] != '&')
            name[j++] = item[i];
    char text[768];
    // With an empty name both inserted strings are empty, so the line with the command number
    // follows the heading directly, without a blank line. Text too long for the buffer is cut off,
    // still terminated.
    std::snprintf(text, sizeof text,
                  "This command is not built yet:\n%s%s(command %d, %s).",
                  name, name[0] ? "\n" : "", entry->id, entry->handler_name);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return entry->id;
}

// The order of the checks matters: unknown id, then run in progress, then waiting display, then
// the handler. A refused command counts as handled and returns 0, so the window procedure does not
// pass it on to the default one.
int Dispatch_Command(Window_Handle window, int id)
{
    const Command_Entry* entry = Find_Command(id);
    if (!entry)
        return 1;
    // Tested before Busy_Flag, so during a run the table's busy rule is not consulted for a
    // refused command. A view command passes this test but still meets the busy rule below: with a
    // display waiting, 602 is ignored while 104 runs.
    if (Run_In_Progress() && !Is_View_Command(id)) {
        // Exit gets no box during a run. The close is noted for the run's end and the handler is
        // not called, so the arrays stay in place for the running task.
        if (id == 105) {
            Close_When_Run_Ends();
            return 0;
        }
        Message_Box("A run is in progress.\nPress Quit to stop it, or wait until it ends.", "Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    // For example, while a display waits, 203 is refused with a box, 201 gets the box ending in a
    // full stop, 408 does nothing, and 401 falls to the default branch and goes on to its handler.
    if (System_Info.Busy_Flag != 0) {
        switch (entry->busy) {
        case BUSY_REFUSES:
            Message_Box("Please press ESC or Q\nto exit the current mode", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 0;
        case BUSY_REFUSES_DOT:
            Message_Box("Please press ESC or Q\nto exit the current mode.", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 0;
        case BUSY_IGNORES:
            return 0;
        default:
            break;
        }
    }
    // Both read commands set the state to 201, before the handler runs, so the reading routine
    // already finds it there. Their entries have stores_result 0, which keeps the handler's return
    // value of 0 from overwriting it.
    if (id == 201 || id == 204)
        Program_State = 201;
    // Tank data: the inversion command computes correction factors instead.
    int tank = id == 506 && Survey_Data_1.tank_model == 1;
    // Commands 501 and 506 have the same handler, so this flag is how the handler can tell the
    // tank case apart. It is set just for the duration of the call.
    if (tank)
        Inversion_Model_1.tank_correction = 1;
    int result = entry->handler(entry, window);
    // Tests the value worked out before the call, not tank_model again: the flag is thus cleared
    // even if the handler changed the survey record, and a later 501 does not inherit it.
    if (tank)
        Inversion_Model_1.tank_correction = 0;
    // Most handlers return 0 or a value of their own that is no state. Storing those as well would
    // reset Program_State after ordinary commands.
    if (entry->stores_result)
        Program_State = result;
    // Follow-up work for the buffer folder command. It needs the handler's result, so it has to
    // stay after the call.
    if (id == 220) {
        // A new buffer folder: the data must be read again into its files.
        if (result == 1) {
            // Marks the survey as not loaded and empty without freeing its arrays, so a later read
            // can fill them again.
            Survey_Data_1.data_loaded = 0;
            Survey_Data_1.num_data = 0;
        }
        // Done whatever the result was, so it also runs when the folder command did not return 1.
        Copy_Buffer_Folder(&System_Info, Inversion_Model_1.buffer_drive);
    }
    return 0;
}

// Display results (1100) is not one of them: its window works on the second
// records, which a batch run uses for its exports.
int Is_View_Command(int id) { return id == 104 || id == 228 || id == 602; }

// Called while a task pumps messages, and answers with one of three treatments: drop the message,
// keep it for later, or dispatch it at once, in the middle of the task.
int Shell_Pump_Filter(const Message* msg)
{
    // Destroy_Main_Window sets Main_Window to null, so messages for the old window no longer match
    // once it is gone. Messages for other windows are answered with PUMP_DROP too.
    if (msg->window != Main_Window || !Is_Window(Main_Window))
        return PUMP_DROP;
    // During a run the call itself records the request, so the message has done its work and can
    // be dropped. Outside a run nothing was recorded, and the message is kept so that the close is
    // not lost.
    if (msg->message == MSG_CLOSE)
        return Close_When_Run_Ends() ? PUMP_DROP : PUMP_KEEP;
    if (msg->message != MSG_COMMAND)
        return PUMP_DROP;
    // The id is in the low word, as Main_Window_Proc reads it. During a run, 602 is kept until
    // later, while 501 is dispatched now so that the user sees the refusal at once.
    int id = Low_Word(msg->wparam);
    // Outside a run the task that pumps is short: the command waits for it.
    if (!Run_In_Progress() || Is_View_Command(id))
        return PUMP_KEEP;
    return PUMP_DISPATCH;   // refused (or, for Exit, the close is noted) by Dispatch_Command
}
