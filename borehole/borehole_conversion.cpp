/*
 * Lets the user choose whether borehole data sets are converted on reading, and keeps the choice
 * in the survey record. Set_Convert_Borehole_Option registers the dialog template, passes the
 * survey to the dialog procedure through a file-level pointer and runs the dialog. A click on a
 * radio button changes the record at once, so OK has nothing left to store and Cancel has to put
 * back the value saved at opening. The pointer is shared state, set just for the time the dialog
 * runs, which allows one such dialog at a time.
 */
#include "borehole/borehole_conversion.h"

#include <cstdint>

#include "platform/dialog.h"
#include "resources/resources.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"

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
    // Messages that come while no survey is set are left unhandled.
    if (s == nullptr)
        return 0;
    switch (message) {
    case MSG_INITDIALOG:
        // Saved before a click can change the record; Cancel depends on it.
        option_at_opening = s->convert_borehole;
        // Any non-zero option shows as Yes.
        Check_Radio_Button(dialog, CONVERT_BOREHOLE_NO, CONVERT_BOREHOLE_YES,
                           s->convert_borehole != 0 ? CONVERT_BOREHOLE_YES : CONVERT_BOREHOLE_NO);
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case CONVERT_BOREHOLE_NO:
        case CONVERT_BOREHOLE_YES: {
            const int id = Low_Word(wparam);
            // Stores exactly 1 or 0: button 5628 gives 1, button 5627 gives 0.
            s->convert_borehole = id == CONVERT_BOREHOLE_YES ? 1 : 0;
            Check_Radio_Button(dialog, CONVERT_BOREHOLE_NO, CONVERT_BOREHOLE_YES, id);
            return 1;
        }
        case ID_OK:
            End_Dialog(dialog, 1);
            return 1;
        case ID_CANCEL:
            // Puts back the saved value itself, not a value worked out from the buttons.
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
    // The initialiser of a static local runs once, at the first call. The lookup by name keeps a
    // template that is already registered from being added again.
    static const bool registered = [] {
        if (Find_Dialog_Template(convert_borehole_template.name) == nullptr)
            Add_Dialog_Template(&convert_borehole_template);
        return true;
    }();
    (void)registered;
    Clear_Window_To_Buffer(window);
    *program_state = 227;
    // Must be set before Dialog_Box, because the procedure reads the survey from here as early as
    // MSG_INITDIALOG.
    dialog_survey = survey;
    const intptr_t result =
        Dialog_Box(convert_borehole_template.name, window, ConvertBoreholeToSubsurfacePointsDiaProc);
    dialog_survey = nullptr;
    Clear_Window_To_Buffer(window);
    return static_cast<int>(result);
}
