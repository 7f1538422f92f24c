// The model-resolution settings dialog (command 1930).
#include "inversion/resolution_dialogs.h"

#include "platform/dialog.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"

namespace {

// Check_Radio_Button gets each No/Yes pair as the two ends of an id range, so the ids of a pair
// must stay adjacent and the pairs must not overlap.
enum {
    RESOLUTION_NO = 1931,
    RESOLUTION_YES = 1932,
    PSF_NO = 1933,
    PSF_YES = 1934,
};

// CONTROL_GROUP on each No button starts a new radio group, and on OK it ends the second one,
// which keeps the two questions independent.
const Dialog_Control_Template resolution_controls[] = {
    {-1, CONTROL_STATIC, "For data sets with less than 46000 model cells and", 10, 8, 220, 9, 0},
    {-1, CONTROL_STATIC, "than 50000 data points, you can choose to calculate", 10, 17, 220, 9, 0},
    {-1, CONTROL_STATIC, "the model resolution at the end of an inversion. The", 10, 26, 220, 9, 0},
    {-1, CONTROL_STATIC, "calculation needs memory and time that grow quickly", 10, 35, 220, 9, 0},
    {-1, CONTROL_STATIC, "with the number of model cells.", 10, 44, 220, 9, 0},
    {-1, CONTROL_GROUPBOX, "Calculate model resolution?", 10, 58, 105, 40, 0},
    {RESOLUTION_NO, CONTROL_RADIO, "No", 18, 70, 60, 10, CONTROL_GROUP},
    {RESOLUTION_YES, CONTROL_RADIO, "Yes", 18, 82, 60, 10, 0},
    {-1, CONTROL_GROUPBOX, "Calculate point spread function?", 125, 58, 115, 40, 0},
    {PSF_NO, CONTROL_RADIO, "No", 133, 70, 60, 10, CONTROL_GROUP},
    {PSF_YES, CONTROL_RADIO, "Yes", 133, 82, 60, 10, 0},
    {ID_OK, CONTROL_DEFAULT_BUTTON, "OK", 60, 108, 50, 14, CONTROL_GROUP},
    {ID_CANCEL, CONTROL_BUTTON, "Cancel", 140, 108, 50, 14, 0},
};

// The control count is computed from the array, 13 entries at present, so a control can be added
// or removed without touching this template.
const Dialog_Template resolution_template = {
    "MR1CalDiaBox",
    0,
    "Calculate model resolution?",
    30,
    30,
    250,
    130,
    "MS Sans Serif",
    8,
    resolution_controls,
    static_cast<int>(sizeof resolution_controls / sizeof resolution_controls[0]),
};

// Set only while Set_Model_Resolution runs the dialog. The state is shared by the whole file, so
// it serves one open dialog at a time.
Inversion_Model* dialog_model = nullptr;
uint32_t resolution_at_opening = 0;
int32_t psf_at_opening = 0;

}  // namespace

// Clicks are written to the model at once, so OK only closes the dialog while Cancel has to put
// the opening values back. Returns 1 for a message it handled, otherwise 0.
intptr_t MRCalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Inversion_Model* m = dialog_model;
    if (m == nullptr)
        return 0;
    switch (message) {
    case MSG_INITDIALOG:
        resolution_at_opening = m->model_resolution;
        psf_at_opening = m->point_spread;
        // Any setting other than 1 is shown as No but not changed: a stored 2 stays 2 unless a
        // button is clicked.
        Check_Radio_Button(dialog, RESOLUTION_NO, RESOLUTION_YES, m->model_resolution == 1 ? RESOLUTION_YES : RESOLUTION_NO);
        Check_Radio_Button(dialog, PSF_NO, PSF_YES, m->point_spread == 1 ? PSF_YES : PSF_NO);
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case RESOLUTION_NO:
        case RESOLUTION_YES:
            m->model_resolution = Low_Word(wparam) == RESOLUTION_YES ? 1 : 0;
            Check_Radio_Button(dialog, RESOLUTION_NO, RESOLUTION_YES, Low_Word(wparam));
            return 1;
        case PSF_NO:
        case PSF_YES:
            m->point_spread = Low_Word(wparam) == PSF_YES ? 1 : 0;
            Check_Radio_Button(dialog, PSF_NO, PSF_YES, Low_Word(wparam));
            return 1;
        case ID_OK:
            End_Dialog(dialog, 1);
            return 1;
        case ID_CANCEL:
            m->model_resolution = resolution_at_opening;
            m->point_spread = psf_at_opening;
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

int Set_Model_Resolution(Inversion_Model* model, Window_Handle window)
{
    // The initializer of a function-local static runs once, so later calls skip the registration.
    static const bool registered = [] {
        if (Find_Dialog_Template(resolution_template.name) == nullptr)
            Add_Dialog_Template(&resolution_template);
        return true;
    }();
    (void)registered;
    Copy_Window_To_Buffer(window);
    // Must be set before Dialog_Box, since the procedure ignores every message, MSG_INITDIALOG
    // included, while it is null.
    dialog_model = model;
    Dialog_Box(resolution_template.name, window, MRCalDiaProc);
    dialog_model = nullptr;
    Copy_Window_To_Buffer(window);
    // The result is the same after OK and Cancel; a caller learns of a change only from the
    // model's fields.
    return 1930;
}
