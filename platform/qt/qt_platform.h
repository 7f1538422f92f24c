// Start of the Qt back end. The program and the tests that show windows
// call this once, before any window is made.
#pragma once

// Makes the application object and installs the Qt back end. With neither
// DISPLAY nor WAYLAND_DISPLAY set (and no QT_QPA_PLATFORM chosen) it selects
// Qt's offscreen platform; the layer is then headless (boxes and dialogs never
// wait). Returns 1 when headless, 0 with a display. Later calls do nothing
// and return the first answer.
int Start_Qt_Platform(int argc, char** argv);

// Message boxes shown by Qt (installed by Start_Qt_Platform with a display).
void Use_Qt_Reporter();
