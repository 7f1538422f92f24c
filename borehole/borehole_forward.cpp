// The range check of the calculated values of a borehole run and its
// listing (borehole/borehole_forward.h).
#include "borehole/borehole_forward.h"

#include <cstdio>

#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

void Error_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

int checkresis(const Survey_Data* survey, const char* path, char* text, size_t text_size, int silent, int skip,
               const float* calc, int n, Window_Handle window)
{
    (void)window;
    if (skip != 0)
        return 0;
    Show_Status_Message("checkresis");
    if (Check_Apparent_Resistivity_Range(n, calc, text, text_size) == 0) {
        Show_Status_Message("end checkresis");
        return 0;
    }
    if (silent == 0)
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    FILE* f = Open_Buffer_File(path, "wb");
    bool written = f != nullptr;
    if (f) {
        written = fputs(" No.  xc1   yc1   xp1   yp1  rm\n", f) >= 0;
        const int per_series = survey->num_data > 0 ? survey->num_data : 1;
        for (int i = 0; i < n && written; ++i) {
            const int d = i % per_series;  // series share the electrodes of the first
            const float c = calc[i];
            written = fprintf(f, "%5d %8.2f %8.2f %8.2f %8.2f %8.3f %8.3f%s\n", i, survey->c1_x[d], survey->c1_y[d],
                              survey->p1_x[d], survey->p1_y[d], survey->app_res[i], c,
                              c <= 1e-6f || c >= 1e8f ? "****" : "") > 0;
        }
        if (fclose(f) != 0)
            written = false;
    }
    if (!written) {
        char message[1200];
        snprintf(message, sizeof message, "The check listing\n%s\ncould not be written.", path);
        Error_Box(message);
    }
    Show_Status_Message("end checkresis");
    return 1;
}
