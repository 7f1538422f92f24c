/*
 * Runs the show and save commands for depth slices through one routine told apart by a flag. It
 * requires loaded results, exports the slice volume once if there is topography, and draws the
 * slice. For saving it then copies the file named by es->slicefile_name to a name chosen by the
 * user. That copy is built in a replacement file, so a failure part way does not touch the target.
 */
#include "display/depth_slice_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "export/export.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "plot/depth_slice.h"
#include "shell/atomic_file.h"
#include "shell/binary_io.h"
#include "shell/export_settings.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/screen_bitmap.h"
#include "shell/system_info.h"

int Copy_Replacing(const char* from, const char* to)
{
    FILE* in = Open_Buffer_File(from, "rb");
    if (!in)
        return 1;
    Replacement_File out;
    if (Open_Replacement_File(to, ".XXXXXX", &out) != 0) {
        std::fclose(in);
        return 1;
    }
    char buffer[65536];
    size_t got;
    bool ok = true;
    // A read of 0 bytes ends the loop both at the end of the file and on a read error; the ferror
    // test afterwards tells them apart.
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, got, out.file) == got;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (!ok) {
        Abandon_Replacement_File(&out);
        return 1;
    }
    // Closing can still fail, so its result decides whether the copy succeeded.
    return Close_Replacement_File(&out);
}

namespace {

int Slice_Command(int save, const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                  Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                  Window_Handle window)
{
    if (!save && dc)
        Fill_Image(dc, WINDOW_COLOUR);
    if (rq->results_loaded != 1) {
        Error_Beep();
        Message_Box("You must first read a file\nwith the inversion results!", "Message",
                    BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    if (rq->topography != 1) {
        // No volume is exported without topography; only the flag is set.
        es->slice_files_written = 1;
    } else if (es->slice_files_written == 0) {
        // The depth-slice volume of the last iteration, once per results
        // file: the export leaves its name in current_slice_file.
        std::snprintf(es->current_slice_file, sizeof es->current_slice_file, "%s", es->blksfile_name);
        // The export runs with the last iteration selected. The user's choice is put back before
        // the result is tested, so a failed export does not lose it.
        const int32_t iteration = es->selected_iteration;
        es->selected_iteration = rq->iterations_read;
        Model_Export_Call call;
        Set_Model_Export_Call(&call, es, survey, model, si, es->current_slice_file, sizeof es->current_slice_file);
        call.format = EXPORT_FORMAT_SLICE_VOLUME;
        call.value_kind = 0;
        call.iteration = rq->iterations_read;
        call.window = window;
        // modelxyzc reports success with 1, unlike the 0 used here. After a failure the flag stays
        // 0 and the next command tries the export again.
        es->slice_files_written = modelxyzc(&call) == 1 ? 1 : 0;
        es->selected_iteration = iteration;
        if (es->slice_files_written != 1)
            return 1;
    }
    if (Display_Depth_Slices(rq, gs, si, es, survey, model, dc, window) != 0)
        return 1;
    if (window)
        Invalidate_Window(window, 0);
    if (!save)
        return 0;
    // Declining here or leaving the file dialog still returns 0, since the slice itself was shown.
    if (Message_Box("Do you want to save the model\nvalues into a disk file?", "Save Model Slice",
                    BOX_YES_NO | BOX_ICON_QUESTION) != ANSWER_YES)
        return 0;
    // The suggested name falls back to a pattern when none can be formed or when it would equal
    // the results file, which must not be offered as the target.
    char name[1024];
    // Its own name: the model's XYZ export is "<results>.xyz".
    if (Replace_File_Extension(name, sizeof name, rq->results_file, "_slice.xyz") != 0 ||
        std::strcmp(name, rq->results_file) == 0)
        std::snprintf(name, sizeof name, "%s", "*.xyz");
    char title[1024] = "Output Model File";
    if (Choose_Save_File(window, &si->File_Dialog, name, title, si->Data_Folder, 6) == 0)
        return 0;
    // Longer than name, so that the message fits around a name of full length.
    char text[1200];
    if (Copy_Replacing(es->slicefile_name, name) != 0) {
        std::snprintf(text, sizeof text, "The model values could not be saved in file\n%s.", name);
        Error_Beep();
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    std::snprintf(text, sizeof text, "Model values saved in file\n%s.", name);
    Message_Box(text, "Message", BOX_OK | BOX_ICON_INFORMATION);
    return 0;
}

}  // namespace

int Show_Depth_Slice(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                     Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                     Window_Handle window)
{
    return Slice_Command(0, rq, gs, si, es, survey, model, dc, window);
}

int Save_Depth_Slice(const Depth_Slice_Request* rq, Graphics_Settings_Record* gs, System_Info_Record* si,
                     Export_Settings_Record* es, Survey_Data* survey, Inversion_Model* model, Draw_Context* dc,
                     Window_Handle window)
{
    return Slice_Command(1, rq, gs, si, es, survey, model, dc, window);
}
