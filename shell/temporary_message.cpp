/*
 * Sends the current Message_Lines to the registered back end, or to the box reporter when there is
 * none.
 */
#include "shell/temporary_message.h"

#include <string>

#include "platform/reporter.h"
#include "shell/system_info.h"

namespace {
const Temporary_Message_Backend* temporary_backend = nullptr;

const char* Line(int i)
{
    // Entries are null before Init_Program_Strings, and std::string cannot be built from null.
    return (Message_Lines && Message_Lines[i]) ? Message_Lines[i] : "";
}
}  // namespace

void Set_Temporary_Message_Backend(const Temporary_Message_Backend* backend)
{
    // Only the pointer is kept, so the back end must outlive its registration.
    temporary_backend = backend;
}

int MesspDiaBox(Window_Handle window, const System_Info_Record* system)
{
    if (!system || system->Show_Messages_Flag != 1)
        return 0;
    if (temporary_backend && temporary_backend->show) {
        temporary_backend->show(window, Line(0), Line(1), Line(2), Temporary_Message_Ms);
        return 1;
    }
    std::string text = std::string(Line(0)) + "\n" + Line(1) + "\n" + Line(2);
    Message_Box(text.c_str(), Temporary_Message_Title, BOX_OK | BOX_ICON_INFORMATION);
    return 1;
}
