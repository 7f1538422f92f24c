// The temporary message dialog of unattended runs shown as a real dialog:
// template "MesspDiaBox" ("Temporary Message"), three static lines 966 to
// 968 and no buttons. On its first paint it shows the three lines, keeps
// them on the screen for the given time (the user-interface thread does
// nothing else meanwhile) and closes itself.
//
// MesspDiaBox (shell/temporary_message.h) decides whether to show the
// lines at all; the windowed program installs this dialog as its way of
// showing them.
#pragma once

#include <cstdint>

#include "platform/window.h"

// Shows the lines in the dialog over window for milliseconds; the dialog's
// result (1), or -1 when the template is missing.
intptr_t Show_Temporary_Message_Dialog(Window_Handle window, const char* line1, const char* line2,
                                       const char* line3, int milliseconds);
intptr_t MesspDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
// Makes MesspDiaBox use the dialog (with a display).
void Use_Temporary_Message_Dialog();
