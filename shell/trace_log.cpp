#include "shell/trace_log.h"

#include <cstdarg>
#include <cstring>

#include "platform/reporter.h"
#include "shell/system_info.h"

Trace_Log_Record Trace_Log;

int Trace_Print(Trace_Log_Record* trace)
{
    if (trace->enabled != 1) {
        trace->status = 1;
        return 0;
    }
    trace->status = 0;
    trace->stream = std::fopen(trace->path, "a");
    if (!trace->stream) {
        // The buffer folder may have gone; the run goes on without tracing.
        trace->enabled = 0;
        return 0;
    }
    trace->text[sizeof trace->text - 1] = '\0';
    std::fputs(trace->text, trace->stream);
    std::fflush(trace->stream);
    int rc = std::fclose(trace->stream);
    trace->stream = nullptr;
    return rc;
}

int Trace_Format(Trace_Log_Record* trace, const char* format, ...)
{
    if (trace->enabled != 1)
        return 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(trace->text, sizeof trace->text, format, args);
    va_end(args);
    return Trace_Print(trace);
}

void Set_Trace_File(Trace_Log_Record* trace, const System_Info_Record* si)
{
    trace->enabled = 0;
    // The trace outlives the run (it is read after a failure), so it goes to
    // the buffer drive's folder, not to the run's own folder.
    Copy_Text(trace->path, sizeof trace->path, si->Buffer_Drive_Folder[0] ? si->Buffer_Drive_Folder : si->Buffer_Folder,
              256);
    size_t n = std::strlen(trace->path);
    Copy_Text(trace->path + n, sizeof trace->path - n, Trace_File_Name);
    trace->stream = nullptr;
}

void Init_Trace_Record(Trace_Log_Record* trace, const System_Info_Record* si)
{
    Set_Trace_File(trace, si);
    trace->status = 0;
    trace->enabled = 0;
    trace->stream = nullptr;
}

int Apply_Trace_Choice(Trace_Log_Record* trace, const System_Info_Record* si, int entry_enabled)
{
    if (trace->enabled != 1 || entry_enabled == 1)
        return 1;   // off, or already on: an existing file is kept and appended to

    Set_Trace_File(trace, si);
    char text[1400];
    FILE* f = std::fopen(trace->path, "w");
    bool created = f != nullptr;
    if (f) {
        std::fputs("3D trace file\n\n", f);
        created = std::fclose(f) == 0;   // a full disk shows up here
    }
    if (!created) {
        std::snprintf(text, sizeof text,
                      "Could not create trace file\n%s\nYou need to check the buffer drive set is valid.",
                      trace->path);
        Message_Box(text, "Trace File Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        trace->enabled = 0;
        return 1;
    }
    trace->enabled = 1;
    trace->status = 0;
    Copy_Text(trace->text, sizeof trace->text, "\nTemporary buffer files\n");
    Trace_Print(trace);   // turns tracing off again if the file cannot be reopened
    std::snprintf(text, sizeof text, "Program trace file\n%s\nwas created.", trace->path);
    Message_Box(text, "Trace File Message", BOX_OK | BOX_ICON_EXCLAMATION);
    return 1;
}
