// The temporary message of unattended runs ("Temporary Message", MesspDiaBox).
//
// Batch inversions, the volume-of-investigation run and the combining and
// collating commands never wait for the user: their findings are written into
// the three Message_Lines and shown in this dialog, which closes itself after
// 2 seconds, and only while Show_Messages_Flag is 1 (with the flag off it
// closes at once and shows nothing).
//
// The windowed program registers a back end that shows the lines in a
// self-closing window. Without one (no display, tests) the message goes to the
// box reporter as an information box titled "Temporary Message" whose text is
// the three lines joined by line ends; that box is answered at once, so
// nothing waits, and tests see it among the recorded boxes.
#pragma once

#include "platform/window_types.h"

struct System_Info_Record;

constexpr const char* Temporary_Message_Title = "Temporary Message";
constexpr int Temporary_Message_Ms = 2000;

// Shows Message_Lines when system->Show_Messages_Flag is 1. Result 1 when
// shown, 0 when the flag kept it hidden.
int MesspDiaBox(Window_Handle window, const System_Info_Record* system);

struct Temporary_Message_Backend {
    // Shows three lines on window for about milliseconds and returns.
    void (*show)(Window_Handle window, const char* line1, const char* line2, const char* line3,
                 int milliseconds);
};
// nullptr puts back the headless form.
void Set_Temporary_Message_Backend(const Temporary_Message_Backend* backend);
