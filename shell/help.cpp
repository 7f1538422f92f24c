/*
 * Shows the help page in the desktop's viewer, giving one message for a page that is missing and
 * another for a viewer that fails.
 */
#include "shell/help.h"

#include <unistd.h>

#include <cstdio>

#include "platform/files.h"
#include "platform/reporter.h"
#include "shell/screen_bitmap.h"
#include "shell/system_info.h"

int Show_Help_File(int* program_state, Window_Handle window)
{
    if (System_Info.Busy_Flag != 0)
        return 1;
    Copy_Window_To_Buffer(window);
    *program_state = 602;
    if (System_Info.Program_Folder[0] && chdir(System_Info.Program_Folder) != 0) {
        // The page is opened by its full path; the folder change only mirrors
        // where the user's next file dialogs start.
    }
    char path[1100];
    // No separator is put in, so Program_Folder has to end in '/'.
    std::snprintf(path, sizeof path, "%s%s", System_Info.Program_Folder, Help_File_Name);
    // Opened just to learn whether the page can be read; the program state is already 602 and
    // stays so on either failure.
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        char text[1200];
        std::snprintf(text, sizeof text, "The help file\n%s\nis missing.", path);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    std::fclose(f);
    if (Open_Document(path) != 0) {
        char text[1200];
        std::snprintf(text, sizeof text, "The help file\n%s\ncould not be opened.", path);
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    return 0;
}
