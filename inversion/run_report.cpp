// Showing a routine's report (inversion/run_report.h).
#include "inversion/run_report.h"

#include "forward/forward_model.h"
#include "inversion/iteration_steps.h"
#include "platform/reporter.h"
#include "shell/file_names.h"

// Replays a filled report message by message and then empties it, so a second call on the same
// report shows nothing. The question a forward model puts takes the same path: Ask_After_Report
// flushes the pending messages first, so they appear ahead of the box that asks.
int Show_Run_Report(Run_Report* report, System_Info_Record* system, Window_Handle window)
{
    if (!report)
        return 0;
    // Taken before Clear_Run_Report empties the report, so that it can still be returned.
    const int count = report->count;
    for (int i = 0; i < count; ++i) {
        const Run_Report_Message& m = report->messages[i];
        if (m.beep == REPORT_BEEP_BEFORE)
            Error_Beep();
        if (m.wait_ms > 0)
            Wait_Ticks(m.wait_ms);
        // A temporary message needs system; without one it is passed over but still counted.
        if (m.kind == REPORT_BOX)
            Message_Box(m.text, m.title, m.style);
        else if (m.kind == REPORT_TEMPORARY && system)
            Report_Run_Message(system, 1, "", "", 0, m.lines[0], m.lines[1], m.lines[2], window);
        if (m.beep == REPORT_BEEP_AFTER)
            Error_Beep();
    }
    Clear_Run_Report(report);
    return count;
}

namespace {

int Ask_After_Report(System_Info_Record* si, Run_Report* report, Window_Handle window, const char* text,
                     const char* title, int style)
{
    Show_Run_Report(report, si, window);
    return Message_Box(text, title, style);
}

}  // namespace

void Install_Forward_Questions()
{
    Installed_Forward_Question = Ask_After_Report;
}
