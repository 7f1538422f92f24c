/*
 * Shows up to three lines of text for a given time in a modal dialog that closes itself. The text
 * and the wait are left in file-level variables before the dialog opens, and the dialog procedure
 * picks them up at its first paint. One set of variables serves every call, so messages must not
 * overlap.
 */
#include "settings/message_dialog.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/dialog.h"
#include "shell/temporary_message.h"

namespace {

std::string lines[3];
int wait_ms = 0;
int first_paint = 0;   // -1 until the first paint has shown the lines

void Show_With_Dialog(Window_Handle window, const char* line1, const char* line2, const char* line3,
                      int milliseconds)
{
    Show_Temporary_Message_Dialog(window, line1, line2, line3, milliseconds);
}

const Temporary_Message_Backend dialog_backend = {Show_With_Dialog};

}  // namespace

intptr_t MesspDiaProc(Window_Handle dialog, int message, intptr_t, intptr_t)
{
    switch (message) {
    case MSG_INITDIALOG:
        first_paint = -1;
        return 1;
    case MSG_PAINT:
        if (first_paint == -1) {
            // Cleared before the texts are set, so a further paint does not fill and wait again.
            first_paint = 0;
            for (int i = 0; i < 3; ++i)
                Set_Dlg_Item_Text(dialog, 966 + i, lines[i].c_str());
            // Pushes the lines to the screen before the sleep blocks this thread.
            Flush_Window_System();
            if (wait_ms > 0 && !Platform_Is_Headless())
                std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
        End_Dialog(dialog, 1);
        return 0;   // the paint itself is left to the default processing
    default:
        return 0;
    }
}

intptr_t Show_Temporary_Message_Dialog(Window_Handle window, const char* line1, const char* line2,
                                       const char* line3, int milliseconds)
{
    // A null line becomes empty text, since a std::string cannot be assigned from a null pointer.
    lines[0] = line1 ? line1 : "";
    lines[1] = line2 ? line2 : "";
    lines[2] = line3 ? line3 : "";
    wait_ms = milliseconds;
    return Dialog_Box("MesspDiaBox", window, MesspDiaProc);
}

void Use_Temporary_Message_Dialog() { Set_Temporary_Message_Backend(&dialog_backend); }
