// The Display Window: creation and closing, its records, paint, keys and
// the dispatch of menu 111.
#include "display/display_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/depth_slice_commands.h"
#include "display/display_analysis.h"
#include "display/display_commands.h"
#include "display/display_common.h"
#include "display/display_export.h"
#include "display/statistics.h"
#include "grid/trapezoidal_display.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "platform/window.h"
#include "plot/depth_slice.h"
#include "results/display_records.h"
#include "results/plot_positions.h"
#include "results/results_file.h"
#include "settings/settings_dialogs.h"
#include "shell/alloc.h"
#include "shell/buffer_folder.h"
#include "shell/colour_table.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/help.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

// Runs the second top-level window from creation to destruction and turns its menu commands into
// calls on the reading, drawing, export and statistics routines. Show_Display_Window opens the
// window unless one exists; Display_Window_Proc then sets up the records on creation, passes
// command ids to Run_Display_Command and frees the records on destruction. Display_State links the
// parts: outside a batch run creation sets it to -1, the first paint acts on that and sets 0, and
// commands store ids that later paints and key presses consult. The records are globals, so a
// second window would work on the same data.
int Display_State = 0;
Inversion_Model* Comparison_Model = nullptr;
Iteration_Dialog_State Iteration_Dialog;

namespace {

// Set in MSG_CREATE before the records are built, and cleared in MSG_DESTROY or when the setup
// fails. Read it through Display_Window_Handle where a stale handle would matter, since that also
// asks whether the window still exists.
Window_Handle display_window = nullptr;

void Create_Display_Records(Window_Handle window)
{
    Display_Window_Record* dw = &Display_Window_Data;
    // The colour scheme decides the number of contour boundaries, and that count sizes the arrays
    // allocated next, so the two steps cannot be swapped.
    const int count = Set_Contour_Boundary_Count(&Graphics_Settings, Graphics_Settings.colour_scheme);
    dw->colour_count = count;
    Allocate_Display_Arrays(dw, count);   // reports its own failure
    Copy_Text(System_Info.Data_Folder, sizeof System_Info.Data_Folder, System_Info.Output_Folder);
    // In a batch run the state is not set to -1 here, so creation does not ask for the first-paint
    // work: no welcome box that waits for a click and no automatic read of the last results.
    // Otherwise -1 together with the invalidation makes the next paint do both.
    if (System_Info.Batch_XYZ_Active != 1) {
        Display_State = -1;
        Invalidate_Window(window, 0);
    }
}

void Release_Window_Records(Window_Handle window)
{
    // Runs first, while the window and its records are still whole, because the calls below take
    // them apart.
    Ask_Default_Output_Directory(&System_Info, window);
    Release_Display_Records(&Survey_Data_2, &Inversion_Model_2, &Graphics_Settings, &Display_Window_Data,
                            &Export_Settings, &Statistics_Window_Data, window, &System_Info);
    // What a batch run may have found ready (and so left alone) is the
    // window's own: none of it outlives the window.
    Free_Results_Display(&Inversion_Model_2);
    Release_Slice_Buffers(&Export_Settings);
    Free_Display_Arrays(&Display_Window_Data);
    Free_Statistics_Arrays(&Statistics_Window_Data);
    Free_Display_Model_Arrays(&Inversion_Model_2);
    Free_Data_Arrays(&Survey_Data_2);
    // The arrays are gone, so the flags and the count that vouch for them must go too.
    // Error_Analysis_Refusal, for one, trusts results_loaded and num_data before the calculated
    // values are used; left set, they would describe data that no longer exists.
    Display_Window_Data.results_loaded = 0;
    Survey_Data_2.num_data = 0;
    Survey_Data_2.data_loaded = 0;
}

// A dialog command of the window: current command id, the window image into
// the back buffer, the dialog.
void Dialog_Command(int id, const char* name, Window_Proc proc, Window_Handle window)
{
    // The state is stored before the dialog opens, so whatever consults Display_State while the
    // dialog is up already sees this command's id.
    Display_State = id;
    Copy_Window_To_Buffer(window);
    Dialog_Box(name, window, proc);
}

// Gathers the settings of the slice commands into one request, then either shows the slice (1044)
// or saves it (1045). The state has already changed when a missing Screen_DC ends the command
// early, so callers cannot take the new state as proof that something was drawn.
void Depth_Slice_Command(int id, Window_Handle window)
{
    Display_State = id;
    Copy_Window_To_Buffer(window);
    Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    Display_Window_Record* dw = &Display_Window_Data;
    Depth_Slice_Request rq;
    rq.results_loaded = dw->results_loaded;
    // Without results data the count is 0, which also keeps the picture from being cleared below.
    rq.iterations_read = rd ? rd->iterations_read : 0;
    rq.model_file = System_Info.Rt2file_X_Path;
    rq.results_file = Survey_Data_2.data_file_name;
    rq.sections_per_row = dw->sections_per_row;
    rq.fixed_scale = dw->user_scale;
    // This field is passed by address while the settings around it are plain values, so the slice
    // code works on the window's own scale and a change made there would outlast the command.
    rq.scale = &dw->pixels_per_spacing;
    rq.flip_slices = dw->flip_slices;
    rq.topography = Survey_Data_2.topo_type > 0 ? 1 : 0;
    Draw_Context* dc = System_Info.Screen_DC;
    if (!dc)
        return;
    // The image is cleared to white only when there is at least one iteration to draw. With
    // nothing loaded, the window image copied above stays in place and is what Show_Back_Buffer
    // has to work with.
    if (dw->results_loaded == 1 && rd && rd->iterations_read > 0)
        Fill_Image(dc, Rgb(255, 255, 255));
    if (id == 1044)
        Show_Depth_Slice(&rq, &Graphics_Settings, &System_Info, &Export_Settings, &Survey_Data_2, &Inversion_Model_2,
                         dc, window);
    else
        Save_Depth_Slice(&rq, &Graphics_Settings, &System_Info, &Export_Settings, &Survey_Data_2, &Inversion_Model_2,
                         dc, window);
    Show_Back_Buffer(window);
}

const char* Global_Refusal = "This option is only relevant for inversion\nmodel files that also contain the global\n"
                             "coordinates information!";

// The IP display field before a model display: quantity codes of other
// displays become the resistivity model.
void Plain_Model_Quantity()
{
    if (Display_Window_Data.display_ip != 1)
        Display_Window_Data.display_ip = 0;
}

// Maps a menu id to its handler. Handlers that receive &Display_State can set the state
// themselves; the other cases set it here or in a helper. Each case returns, so the code after the
// switch sees only ids that have no case. A new case must return as well, or its id would also be
// offered to Run_Display_Extra_Command.
void Run_Display_Command(int id, Window_Handle window)
{
    Survey_Data* s = &Survey_Data_2;
    Inversion_Model* m = &Inversion_Model_2;
    Display_Window_Record* dw = &Display_Window_Data;
    Export_Settings_Record* es = &Export_Settings;
    switch (id) {
    case 1110:
        // The flag is up only for the duration of the read and is lowered whatever the read
        // returns. The section counts are then recomputed even after a failed or cancelled read,
        // so they follow whatever the records now hold.
        System_Info.Reading_Results_Flag = 1;
        Read_Inversion_Results_File(&Display_State, s, m, dw, es, window);
        System_Info.Reading_Results_Flag = 0;
        Set_Section_Counts(s, m, dw);
        return;
    case 1111:
    case 1160:
        // The close is posted, not carried out here, so this command handler returns before the
        // window is torn down. The records are freed later, when MSG_DESTROY arrives.
        Post_Message(window, MSG_CLOSE, 0, 0);
        return;
    case 1120:
        Plain_Model_Quantity();
        Display_State = 1120;
        // The window is maximized only after a completed contoured drawing; a cancelled or failed
        // display leaves its size alone.
        if (Display_Inversion_Model(&Display_State, s, m, dw, es, window) == 1)
            Show_Window(window, SHOW_MAXIMIZED);
        return;
    case 1183:
        Plain_Model_Quantity();
        Display_Model_Topography(&Display_State, s, m, dw, es, window);
        return;
    case 1910:
        Plain_Model_Quantity();
        Display_State = 1910;
        // Time-lapse display needs at least two series and two data. The text depends on the
        // count: num_data 0 asks for a results file, while a loaded file with ntime 1 is told that
        // it has no time-lapse data.
        if (s->ntime < 2 || s->num_data < 2) {
            Copy_Window_To_Buffer(window);
            Warning_Box(s->num_data < 1 ? "You need to read in a file\nwith the inversion results!"
                                   : "The file with the inversion results\ndoes not have time-lapse data!",
                   "Error Message");
            return;
        }
        Display_Inversion_Model(&Display_State, s, m, dw, es, window);
        return;
    case 5320:
        Plain_Model_Quantity();
        Display_State = 5320;
        Dialog_Box("TimeLapseChangeDiaBox", window, TimeLapseChangeDiaProc);
        return;
    case 5330:
        Choose_Iteration_Model_To_Save(&Display_State, s, m, dw, es, window);
        return;
    case 5360:
    case 5370:
        Display_State = id;
        if (s->global_coords != 1) {
            Message_Box(Global_Refusal, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return;
        }
        Dialog_Box(id == 5360 ? "DisplayGlobalDiaBox" : "SaveGlobalDiaBox", window,
                   id == 5360 ? DisplayGlobalDiaProc : SaveGlobalDiaProc);
        return;
    case 5530:
        Display_State = 5530;
        if (s->grid_type != 2) {
            Message_Box("This option is only relevant for inversion\nmodel with a trapezoidal grid!", "Message",
                        BOX_OK | BOX_ICON_EXCLAMATION);
            return;
        }
        Dialog_Box("ShowTrapezoidalGridDiaBox", window, ShowTrapezoidalGridDiaProc);
        return;
    case 1181:
        Display_App_Res_IP(&Display_State, s, m, &Graphics_Settings, dw, es, window);
        return;
    case 1182:
        Display_Measured_Calculated_App_Res(&Display_State, s, m, &Graphics_Settings, dw, es, window);
        return;
    case 1180:
        Display_State = 1180;
        Copy_Window_To_Buffer(window);
        if (s->ip_type < 1) {
            Message_Box("There is no IP data!", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return;
        }
        Dialog_Box("DispResIPDiaBox", window, DispResIPDiaProc);
        return;
    case 1044:
    case 1045:
        Depth_Slice_Command(id, window);
        return;
    case 5600:
        Dialog_Command(5600, "TypeBitmapFormatDiaBox", TypeBitmapFormatDiaProc, window);
        return;
    case 1170:
        Dialog_Command(1170, "DisplayModelExtBox", DisplayModelExtProc, window);
        return;
    case 1050:
        Dialog_Command(1050, "VtsfDiaBox", VtsfDiaProc, window);
        return;
    case 1310:
        Dialog_Command(1310, "FlipDiaBox", FlipDiaProc, window);
        return;
    case 1524: {
        Display_State = 1524;
        Copy_Window_To_Buffer(window);
        // A null line_tables counts as unmarked, so the command can be chosen before any line
        // tables exist.
        const int marked = dw->line_tables && dw->line_tables->pole_dipole_lines == 1;
        if (s->array_type != 6 || !marked) {
            // The reverse setting is dropped along with the refusal, so a choice made for an
            // earlier data set does not carry over to one it does not suit.
            dw->pole_dipole_reverse = 0;
            Message_Box("Hello, there is option is not relevant to this data set!\nThis is only intended for "
                        "pole-dipole only data sets that\nhave arrays using the normal and reverse pole-dipole\n"
                        "array configurations.",
                        "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return;
        }
        Dialog_Box("DispNegDiaBox", window, DispNegDiaProc);
        return;
    }
    case 2020: {
        // The old value is kept to detect a change across the dialog. Going from 1 to 2 sections
        // per row refits the scale to the window width and clears user_scale; confirming or
        // cancelling with the same number leaves a scale set by the user untouched.
        const int per_row = dw->sections_per_row;
        Dialog_Command(2020, "ScalexDiaBox", ScalexDiaProc, window);
        if (dw->sections_per_row != per_row) {
            dw->pixels_per_spacing = Display_X_Scale(dw, s->grid_x_extent);
            dw->user_scale = 0;
        }
        return;
    }
    case 1150:
        Show_Help_File(&Display_State, window);
        return;
    case 5490:
        Display_Trapezoidal_Grid(&Graphics_Settings, &System_Info, &Survey_Data_2, window);
        return;
    case 1240:
        Show_Trace_Dialog(&Display_State, window);
        return;
    case 6120:
        Export_Model_Voxler(&Display_State, s, m, es, window);
        return;
    case 1049:
        Export_Model_VTK(&Display_State, s, m, es, window);
        return;
    case 1043:
        Export_Model_SD_Topography(&Display_State, s, m, es, window);
        return;
    case 1041:
        Export_Model_CTech(&Display_State, s, m, es, window);
        return;
    case 1040:
    case 1048:
        Export_Model_XYZ_Command(&Display_State, id, s, m, es, window);
        return;
    case 1042:
        Export_Model_SD(&Display_State, s, m, es, window);
        return;
    case 1046:
        Export_Model_RockWorks(&Display_State, s, m, es, window);
        return;
    case 6140:
        Export_Data_Voxler(&Display_State, s, es, window);
        return;
    case 2045:
        Display_Model_Resolution(&Display_State, s, m, dw, es, window);
        return;
    case 1184:
        Display_Model_Sensitivity(&Display_State, s, m, dw, es, window);
        return;
    case 1455:
        Read_Second_Inversion_File(&Display_State, s, m, Comparison_Model, dw, es, window);
        Set_Section_Counts(s, m, dw);
        return;
    case 1456:
        Display_VOI(&Display_State, s, m, dw, es, window);
        return;
    case 2030:
        Call_Display_Sens_Data(&Display_State, s, m, dw, es, window);
        return;
    case 2250:
        Choose_SD_Sensitivity_Output(&Display_State, window);
        return;
    case 1130:
        Show_Res_Statistics_Window(&Display_State, s, m, &Statistics_Window_Data, window);
        return;
    case 1131:
        Show_Error_Analysis_Window(&Display_State, s, m, dw, &Statistics_Window_Data, window);
        return;
    case 5230:
        // No state is set here: Save_Data_With_Estimated_Errors stores 5230 itself before its
        // first check, so the id is current even when it refuses.
        Copy_Window_To_Buffer(window);
        Save_Data_With_Estimated_Errors(&Display_State, s, m, &Statistics_Window_Data, window);
        return;
    case 5630:
        Create_Forward_Model_File(&Display_State, s, m, window);
        return;
    default:
        break;
    }
    if (Run_Display_Extra_Command(id, window))
        return;
    // Ids of other windows' menus are ignored.
}

}  // namespace

Window_Handle Display_Window_Handle() { return display_window && Is_Window(display_window) ? display_window : nullptr; }

void Release_VOI_Model_Record()
{
    if (!Comparison_Model)
        return;
    // The buffer files are deleted through the model, so this has to come before the model's
    // contents are destroyed. Clearing the pointer at the end makes a second call do nothing.
    Delete_All_Buffer_Files(Comparison_Model);
    Free_Results_Display(Comparison_Model);
    Destroy_Inversion_Model(Comparison_Model);
    delete Comparison_Model;
    Comparison_Model = nullptr;
}

// Returns 1 only when opening the window fails. A result of 0 also covers the busy case and the
// window that was already open, so it does not mean that a new window was made.
int Show_Display_Window(int* program_state, Graphics_Settings_Record* gs, Inversion_Model* main_model,
                        Window_Handle main_window)
{
    (void)gs;
    if (System_Info.Busy_Flag != 0)
        return 0;
    if (Display_Window_Handle()) {
        // One Display Window: its records are the program's second records.
        Show_Window(display_window, SHOW_MAXIMIZED);
        return 0;
    }
    // The main window's image is taken before the new window can cover it.
    Copy_Window_To_Buffer(main_window);
    *program_state = 1100;
    main_model->display_confirmed = 0;
    return Open_Display_Window(Display_Window_Data.class_name, " - Display Window", main_window) ? 0 : 1;
}

intptr_t Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    // Checked on every message, so a failed allocation is tried again on the next one and the
    // pointer can still be null when a command runs. The release is registered only when a model
    // was really built.
    if (!Comparison_Model) {
        Comparison_Model = new (std::nothrow) Inversion_Model();
        if (Comparison_Model) {
            Construct_Inversion_Model(Comparison_Model);
            std::atexit(Release_VOI_Model_Record);
        }
    }
    switch (message) {
    case MSG_CREATE:
        display_window = window;
        if (Setup_Display_Records(&Display_State, &Survey_Data_2, &Inversion_Model_2, &Graphics_Settings,
                                  &Display_Window_Data, &Export_Settings, &Statistics_Window_Data, window,
                                  &System_Info) != 0) {
            display_window = nullptr;
            // Returning -1 from the create message makes the window creation fail. The handle was
            // cleared first, so Display_Window_Handle does not report a window that never came up.
            return -1;   // reported; no window
        }
        Create_Display_Records(window);
        return 0;
    case MSG_DESTROY:
        Release_Window_Records(window);
        display_window = nullptr;
        return 0;
    case MSG_PAINT:
        Paint_Display_Window(&Display_State, &Survey_Data_2, &Inversion_Model_2, &Graphics_Settings,
                             &Display_Window_Data, window);
        return 0;
    case MSG_KEYDOWN:
        Step_Time_Series_Display(Display_State, static_cast<int>(wparam), &Survey_Data_2, &Inversion_Model_2,
                                 &Display_Window_Data, window);
        return 0;
    case MSG_COMMAND:
        // Only the low word of wparam holds the command id; the upper part must be cut off before
        // the switch compares it.
        Run_Display_Command(Low_Word(wparam), window);
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}

// ---- The plot and statistics arrays

// ---- Paint and keys

void Paint_Display_Window(int* state, Survey_Data* survey, Inversion_Model* model, Graphics_Settings_Record* gs,
                          Display_Window_Record* dw, Window_Handle window)
{
    (void)gs;
    Draw_Context* dc = Begin_Paint(window);
    switch (*state) {
    // Only the states listed here are restored from the off-screen bitmap. A new command that
    // leaves its picture there must be added to this list, or an uncovered part of the window will
    // not be redrawn.
    case 1044: case 1120: case 1181: case 1182: case 1183: case 1184: case 1456: case 1910: case 2030: case 2045:
        if (dc && System_Info.Screen_DC)
            Bit_Blt(dc, 0, 0, System_Info.Screen_Width, System_Info.Screen_Height, System_Info.Screen_DC, 0, 0);
        break;
    default:
        break;
    }
    // First paint after creation. The bitmap is made before the window is copied into it, and the
    // state leaves -1 before the welcome box and the read, so a paint that arrives during either
    // takes the ordinary path instead of starting all this again.
    if (*state == -1) {
        Create_Screen_Bitmap(&System_Info, window);
        *state = 0;
        End_Paint(window);
        Copy_Window_To_Buffer(window);
        Text_Metrics tm;
        // Zero means success for this call and the next. A metric that is not positive leaves the
        // earlier character size in place.
        if (Get_Text_Metrics(Get_Window_DC(window), &tm) == 0) {
            dw->char_width = tm.ave_char_width > 0 ? tm.ave_char_width : dw->char_width;
            dw->char_height = tm.height > 0 ? tm.height : dw->char_height;
        }
        Draw_Rect client;
        // The size has to be stored before the last results are read, because Display_X_Scale fits
        // the sections to the window width.
        if (Get_Client_Rect(window, &client) == 0) {
            dw->window_width = std::abs(client.right - client.left);
            dw->window_height = std::abs(client.bottom - client.top);
        }
        // The keys that step through a shown model are told here: no menu
        // item names them.
        Message_Box("Welcome to Display Window\nAfter viewing the model or sections,\nclick Exit to return to the "
                    "Main Menu.\n\nWhile a model is shown, Page Up and Page Down\nshow the previous and the next iteration.",
                    "Message", BOX_OK | BOX_ICON_INFORMATION);
        Read_Last_Results_File(survey, model, dw, &Export_Settings, window);
        Validate_Window(window);
        return;
    }
    Validate_Window(window);
    End_Paint(window);
}
