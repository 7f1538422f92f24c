#include "shell/run_guard.h"

#include <cstdio>

#include "shell/status.h"

int Program_State = 0;
Window_Handle Main_Window = nullptr;
int Batch_Exit_Code = 1;

namespace {

int run_depth = 0;
int close_pending = 0;

}  // namespace

int Begin_Run()
{
    if (run_depth > 0)
        return 1;
    ++run_depth;
    return 0;
}

void End_Run()
{
    if (run_depth > 0)
        --run_depth;
    if (run_depth == 0 && close_pending) {
        close_pending = 0;
        if (Is_Window(Main_Window))
            Post_Message(Main_Window, MSG_CLOSE, 0, 0);
    }
}

int Run_In_Progress() { return run_depth > 0; }

int Close_Requested() { return close_pending; }

int Close_When_Run_Ends()
{
    if (!Run_In_Progress())
        return 0;
    User_Abort_Flag = 1;
    close_pending = 1;
    // Only the text: this runs inside the pump, which must not pump again.
    std::snprintf(Status_Window_Data.status_text, sizeof Status_Window_Data.status_text,
                  "Stopping the run; the program closes when it has ended.");
    Redraw_Status_Windows();
    return 1;
}

void Shell_Termination_Hook(int signal)
{
    if (Run_In_Progress()) {
        // The run stops at its next stage and the window closes after it.
        User_Abort_Flag = 1;
        close_pending = 1;
    } else if (Main_Window && Is_Window(Main_Window)) {
        Post_Message(Main_Window, MSG_CLOSE, 0, 0);
    } else {
        Post_Quit_Message(128 + signal);
    }
}
