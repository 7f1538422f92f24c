// Fading the blocks of low model resolution in the block display of the
// model sections (command 5380, display_commands.h).
#include <cstdlib>

#include "display/display_commands.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"

namespace {

// The on/off choice as it was when the dialog opened, for Cancel. The threshold needs no copy
// because it is written only on OK.
int fade_saved = 0;

}  // namespace

const float* Fade_Resolution_Values(const Results_Display_Data* rd)
{
    // A null result tells the caller not to fade. Values are returned only when the option is on,
    // display records exist and they carry resolution per volume; the pointer belongs to those
    // records and is valid only as long as they are.
    if (Graphics_Settings.fade_low_resolution != 1 || !rd || rd->resolution_per_volume != 1)
        return nullptr;
    return rd->resolution_display_values;
}

intptr_t FadeMrDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = &Graphics_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        fade_saved = gs->fade_low_resolution;
        Check_Radio_Button(dialog, 5381, 5382, gs->fade_low_resolution == 1 ? 5382 : 5381);
        // OK reads this text back, so one decimal is all that survives: a threshold of 12.34 is
        // shown and then stored as 12.3.
        Set_Dlg_Item_Float(dialog, 5383, gs->fade_threshold, "%.1f");
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case 5381: gs->fade_low_resolution = 0; return 1;
        case 5382: gs->fade_low_resolution = 1; return 1;
        case ID_OK: {
            char text[31];
            Get_Dlg_Item_Text(dialog, 5383, text, sizeof text);
            // Text that is no number reads as 0 and so becomes the lowest limit.
            float limit = static_cast<float>(std::atof(text));
            // Holds the limit within 5 to 100: 3 becomes 5, 150 becomes 100 and 42.5 stays.
            limit = limit < 5.0f ? 5.0f : limit > 100.0f ? 100.0f : limit;
            gs->fade_threshold = limit;
            End_Dialog(dialog, 1);
            return 1;
        }
        case ID_CANCEL:
            // The buttons change the setting at once, so Cancel has to put it back.
            gs->fade_low_resolution = fade_saved;
            End_Dialog(dialog, 0);
            return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}

int Choose_Fade_Out(Window_Handle window)
{
    Display_State = 5380;
    Copy_Window_To_Buffer(window);
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    if (!rd || rd->resolution_per_volume != 1) {
        Message_Box("This option is only relevant for inversion\nmodel files that also contain the model\n"
                    "resolution information!",
                    "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        // 1 means that the dialog was refused; 0 means that it was shown, whichever button closed
        // it.
        return 1;
    }
    Register_Display_Colour_Templates();
    Dialog_Box("FadeMrDiaBox", window, FadeMrDiaProc);
    return 0;
}
