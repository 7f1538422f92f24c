// The messages of a numerical routine, filled for the run to show.
#include "shell/run_report.h"

#include <cstdio>
#include <mutex>

#include "platform/reporter.h"
#include "shell/alloc.h"

namespace {

// Guards the message count: the solves of a forward model fill their
// messages from the threads of a parallel region.
std::mutex Report_Lock;

// The next free message, or null (counted as lost) when the report is full.
Run_Report_Message* Next_Message(Run_Report* report)
{
    if (!report)
        return nullptr;
    std::lock_guard<std::mutex> hold(Report_Lock);
    if (report->count >= Run_Report_Capacity) {
        report->lost += 1;
        return nullptr;
    }
    Run_Report_Message* m = &report->messages[report->count++];
    *m = Run_Report_Message{};
    return m;
}

}  // namespace

void Clear_Run_Report(Run_Report* report)
{
    if (!report)
        return;
    report->count = 0;
    report->lost = 0;
}

void Report_Box(Run_Report* report, int beep, const char* text, const char* title, int style)
{
    Run_Report_Message* m = Next_Message(report);
    if (!m)
        return;
    m->kind = REPORT_BOX;
    m->beep = beep;
    m->style = style;
    std::snprintf(m->title, sizeof m->title, "%s", title ? title : "");
    std::snprintf(m->text, sizeof m->text, "%s", text ? text : "");
}

void Report_Error(Run_Report* report, const char* text, const char* title)
{
    Report_Box(report, REPORT_BEEP_BEFORE, text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}

void Report_Beep(Run_Report* report)
{
    Run_Report_Message* m = Next_Message(report);
    if (m)
        m->beep = REPORT_BEEP_BEFORE;
}

void Report_Temporary(Run_Report* report, int beep, const char* line1, const char* line2, const char* line3)
{
    Run_Report_Message* m = Next_Message(report);
    if (!m)
        return;
    m->kind = REPORT_TEMPORARY;
    m->beep = beep;
    const char* lines[3] = {line1, line2, line3};
    for (int i = 0; i < 3; ++i)
        std::snprintf(m->lines[i], sizeof m->lines[i], "%s", lines[i] ? lines[i] : "");
}

void Report_Wait(Run_Report* report, int milliseconds)
{
    if (report && report->count > 0 && report->lost == 0)
        report->messages[report->count - 1].wait_ms = milliseconds;
}

void Report_Allocation(Run_Report* report, const char* what, size_t bytes)
{
    char text[512];
    Allocation_Failure_Text(text, sizeof text, what, bytes);
    Report_Error(report, text, Allocation_Failure_Title);
}
