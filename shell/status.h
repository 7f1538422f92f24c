// The status line with its progress bar, the Next and Quit flags, the message
// pump of long tasks and the line printer of the on-screen reports.
//
// Long tasks run on the user-interface thread and call these once per stage;
// without a window system (tests, batch runs with no display) the status text
// is kept in the record and the pump has nothing to do.
#pragma once

#include <string>
#include <vector>

#include "platform/window_types.h"

struct Status_Window_Record {
    int bar_width = 0;
    int bar_height = 0;
    int bar_length = 0;
    int max_text_length = 71;
    char status_text[4096] = "Status window line during inversion of data set with progress messages.";
    char initial_text[256] = "Status window line during inversion of data set with progress messages.";
    char class_name[104] = "Status Window";
    Window_Handle window = nullptr;
};

struct Flag_Window_Record {
    char label[4096] = "";
    int width = 0;
    int height = 0;
    int flag = 0;   // Next: Next_Step_Flag; Quit: User_Abort_Flag
    Window_Handle window = nullptr;
};

extern Status_Window_Record Status_Window_Data;
extern Flag_Window_Record Next_Window_Data;
extern Flag_Window_Record Quit_Window_Data;

// The Quit and Next requests, tested by every long loop after each stage.
extern int& User_Abort_Flag;
extern int& Next_Step_Flag;

int Show_Status_Progress(const char* text, float fraction);
int Show_Status_Message(const char* text);
// 1 when a quit message was seen (User_Abort_Flag is then set), else 0.
int Pump_Messages();

// Writes text at x 10 and *y, then moves *y down by step.
int Print_Report_Line(int* y, int step, const char* text, Draw_Context* dc);
int Print_Report_Line_If(int flag, int* y, int step, const char* text, Draw_Context* dc);

// What the window system does for the status routines; the windowed program
// registers these at start-up.
struct Status_Backend {
    void (*redraw_status_windows)();
    int (*pump_messages)();
    int (*draw_report_text)(Draw_Context* dc, int x, int y, const char* text);
};
void Set_Status_Backend(const Status_Backend* backend);

// Report lines printed since the last call (kept for tests and unattended logs).
std::vector<std::string> Take_Report_Lines();
