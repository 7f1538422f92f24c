// The status line with its progress bar, the Next and Quit windows and their
// flags, the message pump of long tasks and the line printer of the
// on-screen reports.
//
// Long tasks run on the user-interface thread and call these once per stage.
// The three windows sit along the bottom of the main window; a run shows them
// at its start and hides them at its end. Without windows (tests of the
// core, before the first paint) the status text is kept in the record and
// the pump has nothing to do.
//
// Asked for from inside an OpenMP parallel region, a status text is only
// noted, and shown by the next pump on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

struct Graphics_Settings_Record;

struct Status_Window_Record {
    int bar_width = 0;         // text width of initial_text + 35: the full bar
    int bar_height = 0;        // text height + 3, the height of the three windows
    int bar_length = 0;        // current length of the bar, 0 to bar_width
    int max_text_length = 71;  // longer status texts are cut to this
    char status_text[4096] = "Status window line during inversion of data set with progress messages.";
    char initial_text[256] = "Status window line during inversion of data set with progress messages.";
    char class_name[104] = "Status Window";
    Window_Handle window = nullptr;
};

struct Flag_Window_Record {
    char label[4096] = "";     // the class name until the first paint, then the button text
    int width = 0;
    int height = 0;
    int flag = 0;              // Next: Next_Step_Flag; Quit: User_Abort_Flag
    Window_Handle window = nullptr;
};

extern Status_Window_Record Status_Window_Data;
extern Flag_Window_Record Next_Window_Data;
extern Flag_Window_Record Quit_Window_Data;

// The Quit and Next requests, tested by every long loop after each stage. A
// click on the window toggles its flag; a second click takes the request back.
extern int& User_Abort_Flag;
extern int& Next_Step_Flag;

void Init_Status_Window_Record(Status_Window_Record* rec);
void Init_Next_Window_Record(Flag_Window_Record* rec);
void Init_Quit_Window_Record(Flag_Window_Record* rec);

// Status text (cut to max_text_length) and the bar at fraction (clamped to
// 0..1) of its full length, then a pump; the pump's result.
int Show_Status_Progress(const char* text, float fraction);
// The same with the full bar.
int Show_Status_Message(const char* text);
// Handles what is pending without waiting: paints, clicks on Next and Quit,
// and the menu commands and close requests, which go to the filter set by
// the shell (refused or kept while a run is in progress); other input is
// dropped. 1 when the quit message was met (User_Abort_Flag is then set and
// the message posted again, so that the main loop still ends), else 0.
int Pump_Messages();

// What the pump does with a message that is neither a paint nor a click on
// Next or Quit.
enum { PUMP_DROP = 0, PUMP_DISPATCH = 1, PUMP_KEEP = 2 };
void Set_Pump_Filter(int (*filter)(const Message* msg));

void Redraw_Status_Windows();
// Status text "Inversion status window"; shows Status, Quit and Next; both flags 0.
void Show_Status_Windows();
void Hide_Status_Windows();

// The three window procedures and their classes (named by the records).
intptr_t Status_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
intptr_t Next_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
intptr_t Quit_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
int Register_Status_Window_Classes();
// Creates the Quit, Next and Status windows (hidden) along the bottom edge of
// the main window's client area, sized from the main window's font, and
// clears both flags. Needs text_height of the graphics settings.
int Create_Status_Windows(Window_Handle main_window, const Graphics_Settings_Record* gs);
// Moves the three windows back to the bottom edge (after a resize).
void Place_Status_Windows(Window_Handle main_window);

// Writes text at x 10 and *y, then moves *y down by step. The text output's
// result: 1 when drawn (or when there is nothing to draw on), 0 on failure.
int Print_Report_Line(int* y, int step, const char* text, Draw_Context* dc);
int Print_Report_Line_If(int flag, int* y, int step, const char* text, Draw_Context* dc);
// Report lines printed since the last call (kept for tests and unattended logs).
std::vector<std::string> Take_Report_Lines();
