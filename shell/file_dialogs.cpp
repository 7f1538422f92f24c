#include "shell/file_dialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/reporter.h"
#include "shell/system_info.h"

namespace {

int Run_Shared_Dialog(int save, Window_Handle owner, File_Dialog_Block* block, char* file_name, char* title,
                      const char* folder, int filter_index)
{
    if (!block || !file_name || !title)
        return 0;
    block->owner = owner;
    block->filter_index = filter_index + 1;   // the dialog counts from 1
    block->file_buffer = file_name;
    block->file_title = title;
    block->initial_folder = folder;
    block->title = title;
    if (folder && folder[0] && chdir(folder) != 0) {
        // A folder that is gone: the dialog starts where it can.
    }
    std::vector<const char*> filters;
    for (int i = 0; i < block->filter_count; ++i) {
        filters.push_back(block->filters[i].description);
        filters.push_back(block->filters[i].pattern);
    }
    std::string dialog_title = title;
    File_Dialog_Request request;
    request.save = save;
    request.owner = owner;
    request.title = dialog_title.c_str();
    request.folder = folder ? folder : "";
    request.filters = filters.data();
    request.filter_count = block->filter_count;
    request.filter_index = filter_index;
    request.initial_name = file_name;
    // Room for any name the dialog can return, so that a name too long for
    // the program is told, not taken for a Cancel.
    std::vector<char> answer(65536);
    if (!Run_File_Dialog(&request, answer.data(), static_cast<int>(answer.size())))
        return 0;
    const char* chosen = answer.data();
    // The program keeps file names of up to 1023 characters (and the
    // caller's buffer may be smaller): a cut name would name another file.
    const int size = block->file_buffer_size > 0 ? block->file_buffer_size : 260;
    const size_t longest = static_cast<size_t>(size < 1024 ? size : 1024) - 1;
    const size_t length = std::strlen(chosen);
    if (length > longest) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "The file name you chose has %zu characters.\nFile names of up to %zu characters can be "
                      "used.\nPlease choose a shorter name or a folder nearer the top.",
                      length, longest);
        Error_Beep();
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    std::strcpy(file_name, chosen);
    const char* slash = std::strrchr(chosen, '/');
    const char* base = slash ? slash + 1 : chosen;
    Copy_Text(title, static_cast<size_t>(block->file_title_size > 0 ? block->file_title_size : 512), base);
    if (slash) {
        std::string dir(chosen, static_cast<size_t>(slash - chosen));
        if (chdir(dir.empty() ? "/" : dir.c_str()) != 0) {
            // The file's folder could not be entered; the current one stays.
        }
    }
    return 1;
}

}  // namespace

int Choose_Save_File(Window_Handle owner, File_Dialog_Block* block, char* file_name, char* title,
                     const char* folder, int filter_index)
{
    return Run_Shared_Dialog(1, owner, block, file_name, title, folder, filter_index);
}

int Choose_Open_File(Window_Handle owner, File_Dialog_Block* block, char* file_name, char* title,
                     const char* folder, int filter_index)
{
    return Run_Shared_Dialog(0, owner, block, file_name, title, folder, filter_index);
}
