// The Model Export commands of the Display Window (menu 111) and their
// option dialogs. Each command takes one iteration of the results file that
// the window has read (the display records and the display buffer files
// rt2file_x.bin and rm2file_x.bin), asks for the output name and hands the
// work to the export engine, which writes the file and reports the outcome.
// Every choice lives in Export_Settings, so the dialogs open on the choices
// made last and the commands share them.
#include "display/display_export.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "display/display_common.h"
#include "display/display_window.h"
#include "export/export.h"
#include "export/export_rockworks.h"
#include "export/export_slicer_dicer.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Shared by each command that needs results: Begin_Results_Command, Name_Model_Export and
// Export_Data_Voxler show this same refusal.
constexpr const char* No_Results_Text = "You must first read a file\nwith the inversion results!";

// Copies of the fields a dialog puts back on Cancel (one modal dialog at a
// time).
struct Dialog_Copies {
    // A dialog fills these at MSG_INITDIALOG and reads them back on ID_CANCEL, using just the
    // fields it edits. The Slicer/Dicer topography dialog, the RockWorks dialog and the Voxler
    // data dialog share them; SDDiaProc keeps its own array.
    int log_values = 0;
    // Holds model_kind for SDTDiaProc and RWDiaProc, but value_kind for VoxlerDataDiaProc.
    int kind = 0;
    int points = 0;
    int iteration = 0;
} copies;

// The control id sits in the low word; comparing the whole wparam would fail whenever the high
// word is not zero.
int Command_Id(intptr_t wparam) { return Low_Word(wparam); }

void Tell(const char* text)
{
    Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

int Iterations_Read(Inversion_Model* model)
{
    // Missing display records count as zero iterations, so callers need no null test of their own.
    const Results_Display_Data* d = Results_Display(model);
    return d ? d->iterations_read : 0;
}

int Results_Ready(Inversion_Model* model)
{
    // Both conditions are needed: the flag tells that the window has read a file, the count that
    // there is at least one iteration to export. After a 1 from here the range 1 to
    // Iterations_Read is never empty.
    return Display_Window_Data.results_loaded == 1 && Iterations_Read(model) > 0;
}

// Folds any positive ip_type to 1, so the result can be used as a plain flag.
int Survey_IP(const Survey_Data* survey) { return survey->ip_type > 0 ? 1 : 0; }

// What an export command asks of the engine besides the export settings.
struct Engine_Choice {
    int format = 0;            // EXPORT_FORMAT_...
    int selector = 0;          // the value kind of the format
    int topography_mode = 0;
    int iteration = 1;
    int global_corners = 0;    // 1: the corners in global coordinates (the _dbl engine)
};

// The engine call on the display records for the iteration chosen.
int Run_Engine(Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, const Engine_Choice* choice,
               std::string* name, Window_Handle window)
{
    // The engine gets a writable, zero-filled buffer with 64 bytes to spare, because it may be
    // handed a name that it changes. For a name of 20 characters the buffer has 84 bytes, of which
    // the copy fills 21, terminator included. It is a local that lives until after the call, as
    // the call record holds a pointer into it.
    std::string path(name->size() + 64, '\0');
    std::memcpy(&path[0], name->c_str(), name->size() + 1);
    Model_Export_Call call;
    Set_Model_Export_Call(&call, es, survey, model, &System_Info, &path[0], path.size());
    call.format = choice->format;
    call.value_kind = choice->selector;
    call.topography_mode = choice->topography_mode;
    call.iteration = choice->iteration;
    call.window = window;
    int result = 0;
    // The origin is passed only on this path. The global minimum of each axis goes along as the
    // origin, with 0 as the fallback when there are no display records.
    if (choice->global_corners) {
        const Results_Display_Data* d = Results_Display(model);
        call.x_origin = d ? d->global_x_min : 0;
        call.y_origin = d ? d->global_y_min : 0;
        result = modelxyzc_dbl(&call);
    } else {
        result = modelxyzc(&call);
    }
    *name = path.c_str();
    // By now *name has been read back from the buffer up to its first null, so the caller's
    // message shows the path as the engine left it.
    return result;
}

// The common start of a command: the window into the back buffer, the
// command id.
void Begin_Command(int* state, int id, Window_Handle window)
{
    // Done before a dialog can cover the window. A null window, as a run without one may pass,
    // skips the copy but still sets the state.
    if (window)
        Copy_Window_To_Buffer(window);
    *state = id;
}

// The start of a command that needs an iteration of the results: 1 when
// they are there, 0 after the refusal.
int Begin_Results_Command(int* state, int id, Inversion_Model* model, Window_Handle window)
{
    // The state is stored before the check, so a refused command also leaves its id in *state.
    Begin_Command(state, id, window);
    if (Results_Ready(model))
        return 1;
    Warning_Box(No_Results_Text);
    return 0;
}

// The iteration chosen, within the iterations read.
void Bound_Selected_Iteration(Export_Settings_Record* es, int iterations)
{
    // The upper bound comes first so that the lower one wins: with 5 iterations 9 becomes 5 and 0
    // becomes 1, and with none at all the result is still 1, never 0.
    if (es->selected_iteration > iterations)
        es->selected_iteration = iterations;
    if (es->selected_iteration < 1)
        es->selected_iteration = 1;
}

// An engine call on the display records for the chosen iteration, writing
// to *path (which must outlive the call).
void Set_Iteration_Call(Model_Export_Call* call, Export_Settings_Record* es, Survey_Data* survey,
                        Inversion_Model* model, std::string* path, Window_Handle window)
{
    // The size passed is that of the name and its terminator, so there is no room for a longer
    // name here, unlike the buffer in Run_Engine. The call keeps a pointer into *path, so the
    // string must not be changed or destroyed before the writer has returned.
    Set_Model_Export_Call(call, es, survey, model, &System_Info, &(*path)[0], path->size() + 1);
    call->iteration = es->selected_iteration;
    call->window = window;
}

// An I.P. choice of the Voxler and VTK model exports put right: resistivity
// without I.P. data, no logarithms with it.
void Correct_IP_Choice(const Survey_Data* survey, Export_Settings_Record* es)
{
    // value_kind is shared with the Voxler data command, whose dialog can leave it at 2, a value
    // that the two-button dialogs of the model exports cannot show. Without I.P. data it falls
    // back to 0 and log_values stays; with I.P. data the kind stays and log_values is cleared.
    // Kinds 0 and 1 pass through unchanged.
    if (es->value_kind >= 2) {
        if (!Survey_IP(survey))
            es->value_kind = 0;
        else
            es->log_values = 0;
    }
}

// How a model export names its output file.
struct Export_Naming {
    // The pointers are borrowed, not copied: a string built at run time must stay alive until
    // Name_Model_Export has returned.
    const char* batch_ending = "";   // replaces the data file's extension in a batch run
    const char* ending = "";         // offered by the Save dialog
    const char* title = "";
    const char* extension = "";      // added when the typed name has none
    int filter = 0;
};

// What the Voxler and VTK model exports share after their choices are put
// right: the results are checked, the iteration asked for and the output
// named: from the data file's name with batch_ending in a batch run, else
// by the Save dialog (ending offered, extension added when none is typed).
// 1 to go on.
int Name_Model_Export(Survey_Data* survey, Inversion_Model* model, int batch, const Export_Naming* naming,
                      std::string* name, Window_Handle window)
{
    // Checked here and not at the start of the command, since the Voxler and VTK commands begin
    // with Begin_Command alone. Their option dialog has therefore already stored its choices when
    // this refusal appears.
    if (!Results_Ready(model)) {
        Warning_Box(No_Results_Text);
        return 0;
    }
    // A batch run skips this dialog and exports selected_iteration as it stands in the settings.
    if (!batch)
        Dialog_Box("ChooseIterDiaBox", window, ChooseIterDiaProc);   // Cancel keeps the iteration
    if (batch) {
        *name = Replace_File_Extension(survey->data_file_name, naming->batch_ending);
        return 1;
    }
    // Cancelling here returns 0 and the command ends without writing, but the iteration and
    // options chosen so far remain in Export_Settings.
    if (!Ask_Export_Name(window, survey, naming->ending, naming->title, naming->filter, name))
        return 0;
    Add_Default_Extension(name, naming->extension);
    return 1;
}

}  // namespace

std::string Offered_Export_Name(const char* results_path, const char* ending)
{
    // The last dot counts: the ending "_res_voxler.dat" gives the pattern "*.dat", and an ending
    // without a dot gives just "*".
    const char* dot = std::strrchr(ending, '.');
    const std::string pattern = std::string("*") + (dot ? dot : "");
    if (!results_path || !results_path[0])
        return pattern;
    // Never the name of the file the user opened (one with this ending).
    const std::string offered = Replace_File_Extension(results_path, ending);
    // Exporting ".xyz" while "line.xyz" is open would offer that same file, so the pattern "*.xyz"
    // is offered in its place; "line.dat" gives "line.xyz".
    return offered == results_path ? pattern : offered;
}

int Ask_Export_Name(Window_Handle window, const Survey_Data* survey, const char* ending, const char* title,
                    int filter, std::string* name)
{
    const std::string offered = Offered_Export_Name(survey->data_file_name, ending);
    // The dialog needs writable buffers of known size, so the offered name and the title are
    // copied into two of 4096 bytes. snprintf cuts anything longer to 4095 characters and still
    // terminates it.
    std::string buffer(4096, '\0');
    std::snprintf(&buffer[0], buffer.size(), "%s", offered.c_str());
    std::string title_buffer(4096, '\0');
    std::snprintf(&title_buffer[0], title_buffer.size(), "%s", title);
    // A copy of the shared block, so the sizes set below apply to this dialog only and System_Info
    // keeps its own.
    File_Dialog_Block block = System_Info.File_Dialog;
    block.file_buffer_size = static_cast<int>(buffer.size());
    block.file_title_size = static_cast<int>(title_buffer.size());
    // On Cancel *name is left untouched; callers must test the result before using it.
    if (Choose_Save_File(window, &block, &buffer[0], &title_buffer[0], System_Info.Data_Folder, filter) == 0)
        return 0;
    *name = buffer.c_str();
    return 1;
}

std::string Voxler_Model_Ending(const Export_Settings_Record* es)
{
    // Both fields must be final before this is called. With log_values and with_topography at 1
    // the result is "_log10_res_voxler_topo.dat"; with both at 0 it is "_res_voxler.dat".
    std::string ending = es->log_values == 1 ? "_log10_res_voxler" : "_res_voxler";
    if (es->with_topography == 1)
        ending += "_topo";
    return ending + ".dat";
}

// ---- Commands

void Export_Model_Voxler(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                         Window_Handle window)
{
    Begin_Command(state, 6120, window);
    // Decides three things below: whether dialogs open, how the file is named and whether global
    // corners may be used.
    const int batch = System_Info.Batch_XYZ_Active == 1;
    es->export_format = EXPORT_FORMAT_VOXLER;
    // The dialog procedures write to the global Export_Settings, so es must point to that record
    // for the choices to reach this command. This holds for the other commands with option dialogs
    // too.
    if (!batch && Dialog_Box("Voxler1DiaBox", window, Voxler1DiaProc) != 1)
        return;
    // This and the I.P. correction must come before Voxler_Model_Ending, which reads
    // with_topography and log_values; otherwise the offered name could promise topography or
    // logarithms that were just switched off.
    if (es->with_topography == 1 && survey->topo_type == 0)
        es->with_topography = 0;
    Correct_IP_Choice(survey, es);
    // Kept in a named variable because naming.ending points into it until the name has been
    // chosen.
    const std::string ending = Voxler_Model_Ending(es);
    Export_Naming naming;
    naming.batch_ending = "_voxler.dat";
    naming.ending = ending.c_str();
    naming.title = "Model values in Voxler format";
    naming.extension = ".dat";
    std::string name;
    if (!Name_Model_Export(survey, model, batch, &naming, &name, window))
        return;
    // Clears the choice in the shared settings, so it stays off for later commands as well until
    // something sets it again.
    if (es->save_global == 1 && survey->global_coords == 0)
        es->save_global = 0;
    // The Voxler writer knows resistivity and conductivity as value columns
    // and adds the I.P. column itself: an I.P. choice writes resistivity
    // beside it.
    const int selector = es->value_kind == 1 ? 1 : 0;
    const Results_Display_Data* d = Results_Display(model);
    // The global corner engine needs a batch run, the save_global choice and both global corner
    // arrays in the display records. If one of them is missing, the export goes through the
    // ordinary engine.
    const int global_corners = batch && es->save_global == 1 && d && d->corner_x_global && d->corner_y_global;
    Engine_Choice choice;
    choice.format = EXPORT_FORMAT_VOXLER;
    choice.selector = selector;
    choice.topography_mode = survey->topo_type;
    choice.iteration = es->selected_iteration;
    choice.global_corners = global_corners;
    const int result = Run_Engine(es, survey, model, &choice, &name, window);
    // A batch run stays silent here, so that no message box stops it; in an interactive run the
    // message follows only a result of 1.
    if (!batch && result == 1) {
        std::string text = "Model values saved in file\n" + name;
        Tell(text.c_str());
    }
}

void Export_Model_VTK(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                      Window_Handle window)
{
    Begin_Command(state, 1049, window);
    const int batch = System_Info.Batch_XYZ_Active == 1;
    es->export_format = EXPORT_FORMAT_VTK;
    if (!batch && Dialog_Box("VTKDiaBox", window, VTKDiaProc) != 1)
        return;
    // The VTK dialog has buttons for kinds 0 and 1 only, so a 2 met here was left in the settings
    // by another command.
    Correct_IP_Choice(survey, es);
    Export_Naming naming;
    naming.batch_ending = ".vtk";
    naming.ending = ".vtk";
    naming.title = "Model values in VTK format";
    naming.extension = ".vtk";
    naming.filter = VTK_Files_Filter;
    std::string name;
    if (!Name_Model_Export(survey, model, batch, &naming, &name, window))
        return;
    Engine_Choice choice;
    choice.format = EXPORT_FORMAT_VTK;
    // The kind goes to the engine as it is, including 2 for I.P.; the Voxler command folds that
    // value to 0.
    choice.selector = es->value_kind;
    choice.topography_mode = survey->topo_type;
    choice.iteration = es->selected_iteration;
    Run_Engine(es, survey, model, &choice, &name, window);
}

void Export_Model_SD_Topography(int* state, Survey_Data* survey, Inversion_Model* model,
                                Export_Settings_Record* es, Window_Handle window)
{
    if (!Begin_Results_Command(state, 1043, model, window))
        return;
    // Cancel puts the earlier choices back and the export continues with them. The command can
    // still be stopped at the Save dialog.
    Dialog_Box("SDTDiaBox", window, SDTDiaProc);   // either button goes on
    if (es->model_kind == 2 && !Survey_IP(survey))
        es->model_kind = 0;
    // Tested after the dialog, so choices confirmed with OK are kept even when the survey has no
    // topography and the command ends here.
    if (survey->topo_type < 1) {
        Warning_Box("The inversion file does not have topography!");
        return;
    }
    std::string name;
    if (!Ask_Export_Name(window, survey, ".gm", "Model values in Slicer_Dicer format", 7, &name))
        return;
    const int last = Iterations_Read(model);
    // This command exports the last iteration read and has no field for another. Storing it in the
    // settings also means that later dialogs open on this number.
    es->selected_iteration = last;
    Engine_Choice choice;
    choice.format = EXPORT_FORMAT_SLICER_DICER;
    choice.selector = es->model_kind;
    choice.topography_mode = survey->topo_type;
    choice.iteration = last;
    if (Run_Engine(es, survey, model, &choice, &name, window) == 1) {
        std::string text = "Model saved in file\n" + name;
        Warning_Box(text.c_str());
    }
}

void Export_Model_CTech(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                        Window_Handle window)
{
    if (!Begin_Results_Command(state, 1041, model, window))
        return;
    std::string name;
    if (!Ask_Export_Name(window, survey, ".csv", "Model values in CSV format", 12, &name))
        return;
    // The surfaces file takes the table's name with ".gmf": a table named so
    // becomes ".csv", and the two files stay apart.
    const size_t dot = File_Extension_Position(name);
    // The test ignores case: "model.GMF" becomes "model.csv", while "model.txt" and a name without
    // an extension stay as typed.
    if (dot != std::string::npos && strcasecmp(name.c_str() + dot, ".gmf") == 0)
        Replace_Extension_In_Place(&name, ".csv");
    // No option dialog belongs to this command: the selector keeps its default 0 and the iteration
    // is the one that an earlier command left in the settings.
    Engine_Choice choice;
    choice.format = EXPORT_FORMAT_CTECH;
    choice.topography_mode = survey->topo_type;
    choice.iteration = es->selected_iteration;
    Run_Engine(es, survey, model, &choice, &name, window);
}

void Export_Model_XYZ_Command(int* state, int id, Survey_Data* survey, Inversion_Model* model,
                              Export_Settings_Record* es, Window_Handle window)
{
    if (!Begin_Results_Command(state, id, model, window))
        return;
    // The result is not needed: OK stores an iteration already held within range, Cancel leaves
    // the stored one, and the command goes on either way.
    Dialog_Box("ChooseIterDiaBox", window, ChooseIterDiaProc);
    std::string name;
    if (!Ask_Export_Name(window, survey, ".xyz", "Model values in XYZ format", 6, &name))
        return;
    // Replaces whatever extension was typed, where the Voxler and VTK exports only add a missing
    // one: "model.txt" is written as "model.xyz".
    Replace_Extension_In_Place(&name, ".xyz");
    Engine_Choice choice;
    choice.format = EXPORT_FORMAT_XYZ;
    // Two menu commands share this function and differ only here: 1048 writes without topography,
    // another id takes the survey's mode.
    choice.topography_mode = id == 1048 ? 0 : survey->topo_type;
    choice.iteration = es->selected_iteration;
    Run_Engine(es, survey, model, &choice, &name, window);
}

void Export_Model_RockWorks(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                            Window_Handle window)
{
    if (!Begin_Results_Command(state, 1046, model, window))
        return;
    const int iterations = Iterations_Read(model);
    char text[64];
    std::snprintf(text, sizeof text, "Number of iterations is %d", iterations);
    Set_Message_Line(0, text);
    if (Dialog_Box("RWDiaBox", window, RWDiaProc) != 1)
        return;
    // RWDiaProc stores the typed number unchecked, and text that is no number arrives as 0.
    // Bounding it turns 0 into 1 and anything too large into the last iteration.
    Bound_Selected_Iteration(es, iterations);
    if (es->model_kind >= 2 && !Survey_IP(survey))
        es->model_kind = 0;
    std::string name;
    if (!Ask_Export_Name(window, survey, ".xyz", "Model values in RockWorks XYZG format", 6, &name))
        return;
    std::string path = name;
    Model_Export_Call call;
    // path has to stay in scope until Write_Model_XYZG returns, because the call record points
    // into it.
    Set_Iteration_Call(&call, es, survey, model, &path, window);
    Write_Model_XYZG(&call, es->model_kind);
}

void Export_Model_SD(int* state, Survey_Data* survey, Inversion_Model* model, Export_Settings_Record* es,
                     Window_Handle window)
{
    if (!Begin_Results_Command(state, 1042, model, window))
        return;
    // Large models preset the binary format. This happens before the dialog opens, so the user
    // sees the choice and can change it; Cancel restores the 1 set here, not the value from before
    // the command.
    if (model->nmodel_blocks > 1000)
        es->binary_values = 1;
    if (Dialog_Box("SDDiaBox", window, SDDiaProc) != 1)
        return;
    const int iterations = Iterations_Read(model);
    Bound_Selected_Iteration(es, iterations);
    // Comes before the logarithm test on purpose: kind 2 without I.P. data becomes 0 and then
    // keeps log_values at 1, while a genuine I.P. export loses the logarithms in the next step.
    if (es->model_kind == 2 && !Survey_IP(survey))
        es->model_kind = 0;
    if (es->log_values == 1 && es->model_kind == 2)
        es->log_values = 0;
    std::string name;
    if (!Ask_Export_Name(window, survey, ".gm", "Model values in Slicer/Dicer generic text format", 7, &name))
        return;
    std::string path = name;
    Model_Export_Call call;
    Set_Iteration_Call(&call, es, survey, model, &path, window);
    SD_Export_Options options;
    // The options are taken from the settings only now, after all corrections, so the writer sees
    // the final choices.
    options.grid_type = static_cast<int>(survey->grid_type);
    options.uniform_spacing = es->uniform_spacing;
    options.interpolated_layers = es->interpolated_layers;
    options.model_kind = es->model_kind;
    options.log_values = es->log_values;
    options.binary_values = es->binary_values;
    Write_SD_Generic_Metadata(&call, &options);
    // A second copy, after the dialogs and the writer are done; Begin_Results_Command made the
    // first.
    if (window)
        Copy_Window_To_Buffer(window);
}

void Export_Data_Voxler(int* state, Survey_Data* survey, Export_Settings_Record* es, Window_Handle window)
{
    Begin_Command(state, 6140, window);
    // Only the loaded flag is tested, not the number of iterations, as this command writes data
    // values from the survey and no model iteration.
    if (Display_Window_Data.results_loaded != 1) {
        Warning_Box(No_Results_Text);
        return;
    }
    Dialog_Box("VoxlerDataDiaBox", window, VoxlerDataDiaProc);   // Cancel goes on with resistivity
    // Read after the dialog has settled value_kind. Kinds other than 0 and 1 take the I.P. ending,
    // which has no logarithm variant.
    const int kind = es->value_kind;
    const char* ending = kind == 0 ? (es->log_values == 1 ? "_voxler_log10_app_res.dat" : "_voxler_app_res.dat")
                         : kind == 1 ? (es->log_values == 1 ? "_voxler_log10_app_cond.dat" : "_voxler_app_cond.dat")
                                     : "_voxler_app_ip.dat";
    std::string chosen;
    if (!Ask_Export_Name(window, survey, ending, "Data values in Voxler format", 0, &chosen))
        return;
    Add_Default_Extension(&chosen, ".dat");
    Write_Voxler_Data_File(survey, es->value_kind, es->log_values, chosen.c_str());
}

// ---- Dialogs

namespace {

// A radio group of an option dialog; a flag group (0 or 1) shows its first
// button for any value but 1.
struct Choice_Group {
    // Control ids, both inclusive and consecutive: the stored value is the button's distance from
    // first, so the buttons must be numbered in the order of the values.
    int first, last;
    // Points straight into the settings, so a click takes effect without waiting for OK.
    int32_t* field;
    int flag;
};

// An option dialog of radio groups only, whose buttons set their fields at
// once: OK and Cancel both keep what was chosen (the command goes on after
// OK only).
intptr_t Choice_Proc(Window_Handle d, int message, intptr_t wparam, const Choice_Group* groups, int count)
{
    switch (message) {
    case MSG_INITDIALOG:
        for (int g = 0; g < count; ++g) {
            const int value = *groups[g].field;
            // For the flag group 6125 to 6126 a 1 selects 6126 and a stray 7 selects 6125. In a
            // plain group 6121 to 6122 a value of 2 gives 6123, which the range test rejects, so
            // no button is marked and the field is left alone.
            const int id = groups[g].first + (groups[g].flag ? value == 1 : value);
            if (id >= groups[g].first && id <= groups[g].last)
                Check_Radio_Button(d, groups[g].first, groups[g].last, id);
        }
        return 1;
    case MSG_PAINT:
        return 1;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        for (int g = 0; g < count; ++g)
            if (id >= groups[g].first && id <= groups[g].last) {
                *groups[g].field = id - groups[g].first;
                Check_Radio_Button(d, groups[g].first, groups[g].last, id);
                return 1;
            }
        if (id == ID_OK || id == ID_CANCEL) {
            // The commands read this as go on (1) or stop (0). Nothing is restored, as no copies
            // were taken.
            End_Dialog(d, id == ID_OK ? 1 : 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

intptr_t Voxler1DiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    // Rebuilt for each message, which costs little since it holds only ids and pointers. The value
    // group ends at 6122: there is no I.P. button, although the data dialog uses 6123 for one.
    const Choice_Group g[] = {{6121, 6122, &es->value_kind, 0},
                              {6125, 6126, &es->log_values, 1},
                              {6127, 6128, &es->with_topography, 1}};
    return Choice_Proc(d, message, wparam, g, 3);
}

intptr_t VTKDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    const Choice_Group g[] = {{6121, 6122, &Export_Settings.value_kind, 0}};
    return Choice_Proc(d, message, wparam, g, 1);
}

namespace {

// Points per unit spacing of the Slicer/Dicer export: 2 to 10.
int Bounded_Points(int points) { return points < 3 ? 2 : points > 10 ? 10 : points; }

// The decimal integer an edit starts with (at most limit characters); 0
// when it does not start with one.
int Edit_Integer(Window_Handle d, int id, int limit)
{
    char text[64];
    // The size includes the terminator, so a limit of 19 asks for 20 bytes; it is capped at the 64
    // of the buffer.
    Get_Dlg_Item_Text(d, id, text, limit + 1 < static_cast<int>(sizeof text) ? limit + 1 : sizeof text);
    // strtol skips leading blanks and stops at the first character that is no digit: "12a" gives
    // 12, "abc" and an empty edit give 0. Callers bound the result.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

}  // namespace

intptr_t SDTDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        // Bounded before the copy is taken, so even Cancel leaves a value within 2 to 10: a stored
        // 0 becomes 2 as soon as the dialog opens.
        es->points_per_spacing = Bounded_Points(es->points_per_spacing);
        copies.log_values = es->log_values;
        copies.kind = es->model_kind;
        copies.points = es->points_per_spacing;
        Set_Dlg_Item_Int(d, 1145, es->points_per_spacing);
        // A model_kind outside 0 to 2 marks the first button, but the field itself changes only
        // when a button is clicked.
        Check_Radio_Button(d, 2200, 2202, 2200 + (es->model_kind >= 0 && es->model_kind <= 2 ? es->model_kind : 0));
        Check_Radio_Button(d, 1205, 1206, 1205 + (es->log_values == 1));
        return 1;
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case 2200: case 2201: case 2202:
            es->model_kind = Command_Id(wparam) - 2200;
            Check_Radio_Button(d, 2200, 2202, Command_Id(wparam));
            return 1;
        case 1205: case 1206:
            es->log_values = Command_Id(wparam) - 1205;
            Check_Radio_Button(d, 1205, 1206, Command_Id(wparam));
            return 1;
        case ID_OK:
            // The edit is read only here, whereas the radio buttons store at each click. An empty
            // or unreadable entry reads as 0 and so becomes 2.
            es->points_per_spacing = Bounded_Points(Edit_Integer(d, 1145, 19));
            End_Dialog(d, 1);
            return 1;
        case ID_CANCEL:
            // Needed because the radio clicks have already changed the live settings.
            es->log_values = copies.log_values;
            es->model_kind = copies.kind;
            es->points_per_spacing = copies.points;
            End_Dialog(d, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

namespace {
// Values of the six fields listed in SDDiaProc, in the same order. It is static because the
// procedure returns between the message that saves them and the one that restores them.
int sd_copies[6];
}

intptr_t SDDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    // Saving and restoring both walk this table, so a new option needs an entry here, a larger
    // sd_copies and both loop limits raised.
    int32_t* fields[6] = {&es->selected_iteration, &es->model_kind, &es->log_values, &es->interpolated_layers,
                          &es->uniform_spacing, &es->binary_values};
    switch (message) {
    case MSG_INITDIALOG: {
        for (int k = 0; k < 6; ++k)
            sd_copies[k] = *fields[k];
        Check_Radio_Button(d, 1200, 1202, 1200 + (es->model_kind >= 0 && es->model_kind <= 2 ? es->model_kind : 0));
        Check_Radio_Button(d, 1205, 1206, 1205 + (es->log_values == 1));
        Check_Radio_Button(d, 1207, 1208, 1207 + (es->interpolated_layers == 1));
        Check_Radio_Button(d, 1209, 1210, 1209 + (es->uniform_spacing == 1));
        Check_Radio_Button(d, 1211, 1212, 1211 + (es->binary_values == 1));
        char text[128];
        // The count comes from the global Inversion_Model_2, not from the model given to the
        // command, so the two must be the same for the text to be right.
        std::snprintf(text, sizeof text, "Number of iterations is %d. Please select an iteration number.",
                      Iterations_Read(&Inversion_Model_2));
        Set_Dlg_Item_Text(d, 1203, text);
        Set_Dlg_Item_Int(d, 1204, es->selected_iteration);
        return 0;
    }
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        // Each click is turned into a value by its distance from the group's first id: 1206 stores
        // 1 in log_values, 1202 stores 2 in model_kind.
        struct Group {
            int first, last;
            int32_t* field;
        } groups[] = {{1200, 1202, &es->model_kind}, {1205, 1206, &es->log_values},
                      {1207, 1208, &es->interpolated_layers}, {1209, 1210, &es->uniform_spacing},
                      {1211, 1212, &es->binary_values}};
        for (const Group& g : groups)
            if (id >= g.first && id <= g.last) {
                *g.field = id - g.first;
                Check_Radio_Button(d, g.first, g.last, id);
                return 1;
            }
        if (id == ID_OK) {
            es->selected_iteration = Edit_Integer(d, 1204, 14);   // the command bounds it
            End_Dialog(d, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            // Undoes the radio clicks. The iteration is among the copies although the edit is read
            // only on OK, so its restoring changes nothing.
            for (int k = 0; k < 6; ++k)
                *fields[k] = sd_copies[k];
            End_Dialog(d, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t RWDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        copies.kind = es->model_kind;
        copies.iteration = es->selected_iteration;
        Check_Radio_Button(d, 1215, 1217, 1215 + (es->model_kind >= 0 && es->model_kind <= 2 ? es->model_kind : 0));
        // Shows the iteration count that Export_Model_RockWorks put there just before opening the
        // dialog; an unset line gives an empty text.
        Set_Dlg_Item_Text(d, 1218, Message_Lines[0] ? Message_Lines[0] : "");
        Set_Dlg_Item_Int(d, 1219, es->selected_iteration);
        return 1;
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case 1215: case 1216: case 1217:
            es->model_kind = Command_Id(wparam) - 1215;
            Check_Radio_Button(d, 1215, 1217, Command_Id(wparam));
            return 1;
        case ID_OK:
            es->selected_iteration = Edit_Integer(d, 1219, 14);   // the command bounds it
            End_Dialog(d, 1);
            return 1;
        case ID_CANCEL:
            es->model_kind = copies.kind;
            es->selected_iteration = copies.iteration;
            End_Dialog(d, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

intptr_t ChooseIterDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    const int iterations = Iterations_Read(&Inversion_Model_2);
    switch (message) {
    case MSG_INITDIALOG: {
        char text[96];
        std::snprintf(text, sizeof text, "The total number of iterations is %d", iterations);
        Set_Dlg_Item_Text(d, 730, text);
        Set_Dlg_Item_Int(d, 731, es->selected_iteration);
        return 1;
    }
    case MSG_PAINT:
        return 1;
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case ID_OK: {
            int iteration = Edit_Integer(d, 731, 28);
            // Unlike the Slicer/Dicer and RockWorks dialogs this one bounds the number itself, so
            // its commands need not. With 5 iterations, 0 becomes 1 and 9 becomes 5. The commands
            // open it only after Results_Ready, which keeps the upper bound from falling below 1.
            if (iteration < 2)
                iteration = 1;
            if (iteration > iterations)
                iteration = iterations;
            es->selected_iteration = iteration;
            End_Dialog(d, 1);
            return 1;
        }
        case ID_CANCEL:
            // Marks the cancel in the window's data as well, since the commands here ignore the
            // dialog's result. selected_iteration was not touched, so no copy has to be restored.
            Display_Window_Data.dialog_result = 2;
            End_Dialog(d, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

intptr_t VoxlerDataDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Export_Settings_Record* es = &Export_Settings;
    // Taken from the global Survey_Data_2, as a dialog procedure does not receive the command's
    // survey.
    const int ip = Survey_IP(&Survey_Data_2);
    switch (message) {
    case MSG_INITDIALOG:
        // The value choice starts at resistivity each time, which also clears a kind left by
        // another command. The copy is 0 too, so Cancel gives resistivity, not the earlier kind;
        // only log_values is remembered.
        es->value_kind = 0;
        copies.kind = 0;
        copies.log_values = es->log_values;
        Check_Radio_Button(d, 6121, 6123, 6121);
        Check_Radio_Button(d, 6125, 6126, 6125 + (es->log_values == 1));
        return 1;
    case MSG_PAINT:
        return 1;
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case 6121: case 6122:
            es->value_kind = Command_Id(wparam) - 6121;
            Check_Radio_Button(d, 6121, 6123, Command_Id(wparam));
            return 1;
        case 6123:
            // I.P. only when the data have it; otherwise the current choice
            // stays selected.
            if (ip)
                es->value_kind = 2;
            // Marks the button from the stored value and not from the click: without I.P. data and
            // with conductivity chosen, clicking 6123 puts the mark back on 6122.
            Check_Radio_Button(d, 6121, 6123, 6121 + (es->value_kind >= 0 && es->value_kind <= 2 ? es->value_kind : 0));
            return 1;
        case 6125: case 6126:
            es->log_values = Command_Id(wparam) - 6125;
            Check_Radio_Button(d, 6125, 6126, Command_Id(wparam));
            return 1;
        case ID_OK:
            if (!ip && es->value_kind == 2)
                es->value_kind = 0;
            End_Dialog(d, 1);
            return 1;
        case ID_CANCEL:
            es->log_values = copies.log_values;
            es->value_kind = copies.kind;
            End_Dialog(d, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}
