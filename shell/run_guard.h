// The run-in-progress guard, the command in progress and the main window's
// handle: the state that the long tasks (an inversion, a batch, a long read)
// share with the main window and its command dispatch (app/).
//
// While a task runs (between Begin_Run and End_Run) it pumps messages, so
// commands can arrive in the middle of it; the dispatcher refuses them and a
// close waits until the run has ended.
#pragma once

#include "platform/window.h"

// The id of the command in progress: -1 from the main window's creation
// until its first paint, then 0, then each command's id.
extern int Program_State;
extern Window_Handle Main_Window;
// The exit code of a batch run from the command line: the batch handler sets
// 0 when it worked through its list; it stays 1 when the batch did not run.
extern int Batch_Exit_Code;

// Run guard. Begin_Run: 0, or 1 when a run is already in progress (nothing
// changes then).
int Begin_Run();
void End_Run();
int Run_In_Progress();
// Closing during a run: User_Abort_Flag := 1 and the window closes after
// End_Run. Outside a run: 0, and the caller closes at once.
int Close_When_Run_Ends();
// 1 while a close waits for the run to end: runs of several steps (a batch)
// stop before their next step.
int Close_Requested();

// SIGINT or SIGTERM (called once, on the user-interface thread): a run is
// stopped at its next stage and the program closes after it; outside a run
// the main window is closed. Either way the records are released and
// quorvel.ini written; the exit code is 128 + the signal.
void Shell_Termination_Hook(int signal);
