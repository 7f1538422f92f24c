// The messages a numerical routine has for the user.
//
// The forward model, the Jacobian, the electrode and the least-squares
// routines show nothing themselves: where one finds a fault (or something the
// user should know and carries on) it fills its text into the report it was
// handed and returns its code. The run shows the report, in the order the
// messages were filled, once the routine has returned
// (Show_Run_Report, inversion/run_report.h), and empties it.
//
// A message is a box (text, title, style of platform/reporter.h) or the
// temporary message of an unattended run (three lines, shown only while
// messages are on), with or without the error beep before or after it, or
// the beep alone.
#pragma once

#include <cstddef>

#include "platform/reporter.h"   // the style bits of a box

enum { REPORT_BOX = 1, REPORT_TEMPORARY = 2 };
enum { REPORT_NO_BEEP = 0, REPORT_BEEP_BEFORE = 1, REPORT_BEEP_AFTER = 2 };

struct Run_Report_Message {
    int kind = 0;    // REPORT_BOX, REPORT_TEMPORARY, or 0: the beep alone
    int beep = 0;    // REPORT_NO_BEEP, REPORT_BEEP_BEFORE or REPORT_BEEP_AFTER
    int style = 0;   // the box's style bits
    int wait_ms = 0; // a pause between the beep before it and the box
    char title[96] = {};
    char text[1600] = {};
    char lines[3][200] = {};   // the temporary message
};

// A report may be filled from several threads at once (each message goes
// whole into its own place); it is shown and emptied on one.
//
// Room for the messages of one call; a routine that fills more keeps the
// first ones and counts the rest in lost.
constexpr int Run_Report_Capacity = 8;

struct Run_Report {
    int count = 0;
    int lost = 0;
    Run_Report_Message messages[Run_Report_Capacity];
};

// Empties the report.
void Clear_Run_Report(Run_Report* report);

// A box: text under title in style, the error beep as beep says.
void Report_Box(Run_Report* report, int beep, const char* text, const char* title, int style);

// The common form: the error beep, then text as an exclamation box.
void Report_Error(Run_Report* report, const char* text, const char* title);

// The error beep alone, between the messages around it.
void Report_Beep(Run_Report* report);

// The temporary message of an unattended run: three lines (null: empty).
void Report_Temporary(Run_Report* report, int beep, const char* line1, const char* line2, const char* line3);

// The last message filled waits milliseconds after its beep before it shows.
void Report_Wait(Run_Report* report, int milliseconds);

// "Unable to allocate memory for <what>.\n<bytes> bytes needed." after the
// error beep, titled "Memory Allocation Error" (shell/alloc.h shows the same).
void Report_Allocation(Run_Report* report, const char* what, size_t bytes);
