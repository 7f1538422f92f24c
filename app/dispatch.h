// The main window's command dispatch and the run-in-progress guard.
//
// Every command id of menu 109 (and the three ids without a menu item) has
// one entry: the handler that owns the task, and what happens while a paged
// model-section display waits for ESC or Q (Busy_Flag): the command runs,
// is refused with a box, or is ignored. The dispatcher applies that rule, so
// the handlers need not. A handler whose subsystem is not built yet is
// Command_Not_Built_Yet, which says so in a box; each subsystem puts its own
// handler into its entries.
//
// While an inversion, a batch or a long read runs (between Begin_Run and
// End_Run) it pumps messages, so commands can arrive in the middle of it:
// every command but the view commands (which wait until the run ends) is
// then refused with a box, and closing the window asks the run to stop and
// closes the window once it has ended.
#pragma once

#include "platform/window.h"
#include "shell/run_guard.h"

enum Busy_Rule {
    BUSY_RUNS = 0,          // runs as usual
    BUSY_REFUSES = 1,       // "Please press ESC or Q\nto exit the current mode"
    BUSY_REFUSES_DOT = 2,   // the same text ending with a full stop (Read data file)
    BUSY_IGNORES = 3,       // returns without a word
};

struct Command_Entry;
// A handler gets its entry and the main window; the records it needs are the
// shared globals. It returns its result (used only by the entries whose
// handler returns the command id for Program_State).
using Command_Handler = int (*)(const Command_Entry* entry, Window_Handle window);

struct Command_Entry {
    int id;
    const char* handler_name;   // the routine that owns the command
    int subsystem;
    int busy;                   // Busy_Rule
    int stores_result;          // 1: Program_State := the handler's result
    Command_Handler handler;
};

// The table, in menu order; Find_Command is null for an id not in it.
const Command_Entry* Command_Table(int* count);
const Command_Entry* Find_Command(int id);

// Runs the command: 0 when handled, 1 when the id is not in the table (the
// caller then passes the message to the default procedure).
int Dispatch_Command(Window_Handle window, int id);

// The placeholder of a command whose subsystem is not built yet: a box
// titled "Message" naming the command.
int Command_Not_Built_Yet(const Command_Entry* entry, Window_Handle window);

// The view commands, which a run does not refuse: Program Info (104),
// the limits (228) and Help (602).
int Is_View_Command(int id);

// The pump's treatment of commands and close requests (installed by the shell).
int Shell_Pump_Filter(const Message* msg);
