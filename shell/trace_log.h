// The trace file: an optional text log of a run's progress.
//
// Off at start-up. While `enabled` is 1, a routine formats its line into
// `text` and calls Trace_Print, which opens qvltracesx64.txt in the buffer
// folder for appending, writes, flushes and closes it, so a crash loses
// nothing already written. The idiom costs one test when tracing is off:
//
//     if (Trace_Log.enabled == 1) {
//         snprintf(Trace_Log.text, sizeof Trace_Log.text, "Least_squares solver sm %d\n", sm);
//         Trace_Print(&Trace_Log);
//     }
//
// Only the user-interface thread traces; `text` is one shared buffer.
#pragma once

#include <cstdio>

struct System_Info_Record;

struct Trace_Log_Record {
    int status = 0;            // 1 after a Trace_Print while off, 0 after one while on
    char path[1028] = "";      // Buffer_Folder + "qvltracesx64.txt"
    FILE* stream = nullptr;    // open only during a write
    char text[4096] = "";      // the line(s) to write next
    int enabled = 0;           // 1 while tracing is on
};

extern Trace_Log_Record Trace_Log;

constexpr const char* Trace_File_Name = "qvltracesx64.txt";

// Appends `text` when tracing is on (tracing turns itself off, silently, when
// the file cannot be opened). Result: that of closing the file, or 0.
int Trace_Print(Trace_Log_Record* trace);
// Formats into `text` and prints, when tracing is on; nothing otherwise.
int Trace_Format(Trace_Log_Record* trace, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// path := the buffer folder + the trace file name; off, no stream.
void Set_Trace_File(Trace_Log_Record* trace, const System_Info_Record* si);
// Set_Trace_File, then status 0, off, no stream. Touches no file.
void Init_Trace_Record(Trace_Log_Record* trace, const System_Info_Record* si);

// The OK of the trace dialog, with `entry_enabled` the state when the dialog
// opened and `trace->enabled` the choice made. Turning tracing on from off
// creates the file anew ("3D trace file", an empty line, "Temporary buffer
// files") and tells the user where it is, or says it could not be created and
// leaves tracing off. Result 1 (the dialog's end value).
int Apply_Trace_Choice(Trace_Log_Record* trace, const System_Info_Record* si, int entry_enabled);
