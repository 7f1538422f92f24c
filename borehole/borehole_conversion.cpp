#include "borehole/borehole_conversion.h"

#include <cstdint>
#include <cstdio>

#include "platform/dialog.h"
#include "platform/reporter.h"
#include "platform/resources.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"

void Convert_Borehole_To_Subsurface_Points(Survey_Data* s, Window_Handle)
{
    if (s->num_boreholes <= 0 || s->convert_borehole == 0)
        return;
    const int64_t total = static_cast<int64_t>(s->num_point_elecs) + s->issbor;
    if (s->capacity.point_electrodes > 0 && total > s->capacity.point_electrodes) {
        char text[400];
        snprintf(text, sizeof text,
                 "The %d borehole electrodes cannot be converted to subsurface point electrodes:\n"
                 "%lld point electrodes would exceed the limit of %lld.\n"
                 "The data set keeps its borehole format.",
                 s->issbor, static_cast<long long>(total), static_cast<long long>(s->capacity.point_electrodes));
        Error_Beep();
        Message_Box(text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
    // Borehole depths are model units from here on (the survey grid check has
    // run); the top elevations are still in metres.
    const bool elevations = s->grid_type == 2 && s->bore_depth_type == 1;
    int64_t k = 0;
    int buried = 0;
    for (int b = 0; b < s->num_boreholes; ++b) {
        for (int e = 0; e < s->bore_nelec[b]; ++e, ++k) {
            Point_Electrode_Record* p = &s->point_elec[s->num_point_elecs++];
            *p = Point_Electrode_Record();
            p->x = s->bore_x[k];
            p->y = s->bore_y[k];
            p->z = s->bore_depth_file[b] / s->spxx;
            p->depth = elevations ? s->bore_depth[k] : s->bore_z[k];
            buried += p->depth > 0;
        }
    }
    s->sub_point_elecs += buried;
    s->subsurface_point_elecs = 1;

    // A normal grid keeps its lines as the lines of a non-uniform grid.
    if (s->grid_type == 0) {
        for (int i = 0; i < s->ngridx; ++i)
            s->xgrid[i] = i * s->spx;
        for (int j = 0; j < s->ngridy; ++j)
            s->ygrid[j] = j * s->spy;
        s->grid_type = 1;
    }
    // The electrode depths of the first borehole become the model depths
    // unless the file gave its own.
    if (s->num_user_depths < 3 && s->user_depths) {
        const int n = s->bore_nelec[0];
        for (int k = 0; k < n; ++k)
            s->user_depths[k] = static_cast<float>(elevations ? s->bore_depth[k] : s->bore_z[k]);
        s->num_user_depths = n;
    }
    s->array_type = 11;
    s->array_subtype = 0;
    for (int b = 0; b < s->num_boreholes; ++b)
        s->bore_nelec[b] = 0;
    s->borehole_format_converted_to_subsurface_point = 1;
    s->num_boreholes = 0;
    s->issbor = 0;
    const int32_t G = s->ngridx * s->ngridy;
    s->first_bore_elec = G;
    s->first_long_elec = G;
    s->first_point_elec = G + s->num_long;
    s->nelec = s->first_point_elec + s->num_point_elecs;
    s->num_elec_positions = s->nelec;
}

namespace {

// ConvertBoreholeToSubsurfacePointsDiaBox (command 227).
const Dialog_Control_Template convert_borehole_controls[] = {
    {-1, CONTROL_STATIC, "The borehole data format is an older format that", 10, 8, 230, 10, 0},
    {-1, CONTROL_STATIC, "is restricted to vertical boreholes. The subsurface", 10, 18, 230, 10, 0},
    {-1, CONTROL_STATIC, "point electrodes format allows inclined boreholes", 10, 28, 230, 10, 0},
    {-1, CONTROL_STATIC, "and electrodes at any position below the surface.", 10, 38, 230, 10, 0},
    {-1, CONTROL_STATIC, "Borehole data sets can be converted to the", 10, 48, 230, 10, 0},
    {-1, CONTROL_STATIC, "subsurface point electrodes format when they are read.", 10, 58, 230, 10, 0},
    {-1, CONTROL_STATIC, "Please choose this option before reading", 10, 68, 230, 10, 0},
    {-1, CONTROL_STATIC, "in the data file.", 10, 78, 230, 10, 0},
    {CONVERT_BOREHOLE_NO, CONTROL_RADIO, "No - do not convert", 16, 94, 220, 10, CONTROL_GROUP},
    {CONVERT_BOREHOLE_YES, CONTROL_RADIO, "Yes - convert to subsurface point electrodes format", 16, 106, 220, 10, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 60, 126, 50, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 140, 126, 50, 14, 0},
};

const Dialog_Template convert_borehole_template = {
    "ConvertBoreholeToSubsurfacePointsDiaBox",
    0,
    "Convert borehole to subsurface point electrodes data format",
    30,
    30,
    250,
    148,
    "MS Sans Serif",
    8,
    convert_borehole_controls,
    static_cast<int>(sizeof convert_borehole_controls / sizeof convert_borehole_controls[0]),
};

// The option the dialog works on, and its value at opening.
Survey_Data* dialog_survey = nullptr;
uint32_t option_at_opening = 0;

}  // namespace

intptr_t ConvertBoreholeToSubsurfacePointsDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Survey_Data* s = dialog_survey;
    if (s == nullptr)
        return 0;
    switch (message) {
    case MSG_INITDIALOG:
        option_at_opening = s->convert_borehole;
        Check_Radio_Button(dialog, CONVERT_BOREHOLE_NO, CONVERT_BOREHOLE_YES,
                           s->convert_borehole != 0 ? CONVERT_BOREHOLE_YES : CONVERT_BOREHOLE_NO);
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case CONVERT_BOREHOLE_NO:
        case CONVERT_BOREHOLE_YES: {
            const int id = Low_Word(wparam);
            s->convert_borehole = id == CONVERT_BOREHOLE_YES ? 1 : 0;
            Check_Radio_Button(dialog, CONVERT_BOREHOLE_NO, CONVERT_BOREHOLE_YES, id);
            return 1;
        }
        case ID_OK:
            End_Dialog(dialog, 1);
            return 1;
        case ID_CANCEL:
            s->convert_borehole = option_at_opening;
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

int Set_Convert_Borehole_Option(int* program_state, Survey_Data* survey, Window_Handle window)
{
    static const bool registered = [] {
        if (Find_Dialog_Template(convert_borehole_template.name) == nullptr)
            Add_Dialog_Template(&convert_borehole_template);
        return true;
    }();
    (void)registered;
    Clear_Window_To_Buffer(window);
    *program_state = 227;
    dialog_survey = survey;
    const intptr_t result =
        Dialog_Box(convert_borehole_template.name, window, ConvertBoreholeToSubsurfacePointsDiaProc);
    dialog_survey = nullptr;
    Clear_Window_To_Buffer(window);
    return static_cast<int>(result);
}
