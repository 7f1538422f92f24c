// Trace lines of the data set checks (the program's trace file, when on).
#pragma once

#include "shell/trace_log.h"

inline bool Dataset_Tracing()
{
    return Trace_Log.enabled == 1;
}

// Formats and appends one trace line when tracing is on; only the
// user-interface thread traces (the trace text is one shared buffer).
#define Dataset_Trace(...) Trace_Format(&Trace_Log, __VA_ARGS__)
