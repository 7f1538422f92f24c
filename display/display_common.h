// What the display windows (the Display Window and its statistics windows)
// share: opening one over its owner, the off-screen bitmap of System_Info
// (showing it in a window, clearing it, restoring a window from it on a
// paint), and the warning box they put up when they refuse a command.
#pragma once

#include "platform/window_types.h"

// Opens a window of class_name titled with the program's version text and
// title_tail, at the owner's place with the owner's client size (800 x 600
// without an owner), and shows it maximised. Null when it was not made.
Window_Handle Open_Display_Window(const char* class_name, const char* title_tail, Window_Handle owner);

// The back buffer into the window, as a paint would show it. Nothing when
// the window has no drawing context or the bitmap is not made yet.
void Show_Back_Buffer(Window_Handle window);
// Fills the back buffer white (when it is made) and shows it.
void Clear_Back_Buffer(Window_Handle window);
// A window's paint from the back buffer: the paint is begun and ended
// whether or not there is a bitmap to copy.
void Paint_Back_Buffer(Window_Handle window);

// The error beep and a modal box with OK and the exclamation icon: a
// refused command or a warning.
void Warning_Box(const char* text, const char* title = "Message");
