// The menu commands on the inversion settings file (see settings_file_commands.h).
#include "settings/settings_file_commands.h"

#include <cstdio>

#include "borehole/borehole_layers.h"
#include "grid/model_layers.h"
#include "inversion/suggest_method.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// The shared Open or Save dialog with the program's file types; 1 with the
// chosen path, 0 on Cancel.
int Choose_Settings_File(int save, Window_Handle window, const char* title, const char* folder,
                         char* path, int size)
{
    // Descriptions sit at even places and their patterns at the odd place after, so filter i fills
    // 2 * i and 2 * i + 1; the array is static and refilled with the same table on every call.
    static const char* filters[2 * File_Dialog_Filter_Count];
    for (int i = 0; i < File_Dialog_Filter_Count; ++i) {
        filters[2 * i] = File_Dialog_Filters[i].description;
        filters[2 * i + 1] = File_Dialog_Filters[i].pattern;
    }
    File_Dialog_Request request;
    request.save = save;
    request.owner = window;
    request.title = title;
    request.folder = folder != nullptr ? folder : "";
    request.filters = filters;
    request.filter_count = File_Dialog_Filter_Count;
    // The number is a position in File_Dialog_Filters, so it must move with the .ivp entry if that
    // table is reordered.
    request.filter_index = 13;  // "Inversion Parameters Files (*.ivp)"
    request.initial_name = "*.ivp";
    // An accepted dialog with an empty path counts as Cancel too, so a caller that gets 1 can use
    // the path unchecked.
    return Run_File_Dialog(&request, path, size) == 1 && path[0] != '\0' ? 1 : 0;
}

}  // namespace

int Save_Inversion_Parameters(int* program_state, System_Info_Record* system,
                              Inversion_Model* model, Survey_Data* survey,
                              const char* input_folder, Window_Handle window)
{
    (void)system;
    // Copied before the dialog opens, so the bitmap holds the main window as it was when the
    // command started.
    Copy_Window_To_Buffer(window);
    if (program_state != nullptr)
        *program_state = 416;
    char path[1024] = "";
    // Cancel returns the same 0 as a finished save, with 416 already stored in *program_state; a
    // caller cannot tell the two apart.
    if (Choose_Settings_File(1, window, "Save inversion parameters file", input_folder, path,
                             static_cast<int>(sizeof path)) == 0)
        return 0;
    // Holds a path of up to 1023 characters plus the longer of the two messages, about 64
    // characters.
    char text[1200];
    if (Write_Inversion_Settings(model, path, survey) != 0) {
        Error_Beep();
        snprintf(text, sizeof text, "Error in creating file\n%s\nThe inversion parameters were not saved.",
                 path);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    snprintf(text, sizeof text, "Inversion parameters saved in file\n%s", path);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}

// The file is read first, then the layers are rebuilt if data are loaded, then the flag is set.
// The result reports the read alone; the later steps do not change it.
int Read_Inversion_Parameters(int* program_state, System_Info_Record* system,
                              Inversion_Model* model, Survey_Data* survey,
                              const char* input_folder, Window_Handle window)
{
    Copy_Window_To_Buffer(window);
    if (program_state != nullptr)
        *program_state = 417;
    char path[1024] = "";
    int result = 0;
    if (Choose_Settings_File(0, window, "Inversion parameters file", input_folder, path,
                             static_cast<int>(sizeof path)) == 1) {
        // Larger than the buffer for saving because a refusal shows settings_text of the model,
        // which holds the reason, in place of the path.
        char text[2300];
        if (Read_Inversion_Settings(model, 1, path, survey, window) == IVP_READ_OK) {
            snprintf(text, sizeof text, "Inversion parameters from file\n%s restored.", path);
            Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
        } else {
            snprintf(text, sizeof text, "%s\n\nThe inversion parameters were not changed.",
                     model->settings_text);
            Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            result = 1;
        }
    }
    // New layer settings take effect on the loaded data set at once.
    if (survey->data_loaded > 0 && system != nullptr) {
        // The copy made at the start predates the dialog and the read, so the image is taken again
        // before the layers are set up.
        Copy_Window_To_Buffer(window);
        int y = 19;
        Draw_Context* dc = window != nullptr ? Get_Window_DC(window) : nullptr;
        // The borehole count picks the layer routine, and its return value becomes the block
        // count. This has to be stored before the suggestion below, which judges the problem from
        // the model.
        model->nmodel_blocks = survey->num_boreholes > 0 ? setmodelbor(survey, model, system, 1, &y, dc)
                                                         : setmodelh(survey, model, system, 1, &y, dc);
        // The new layers may make the problem large enough for the
        // incomplete Gauss-Newton method.
        Suggest_Incomplete_Gauss_Newton(model, survey->num_data, system->Largest_Block_MiB,
                                        system->Suggestion_Memory_Bytes, static_cast<int>(survey->array_type),
                                        window);
    }
    // Set on every path, Cancel and a failed read included, as long as there is a system record.
    if (system != nullptr)
        system->Settings_From_Data_Flag = 1;
    return result;
}
