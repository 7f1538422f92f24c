// The dialogs of the Display Window: the iteration dialogs of the model
// displays, the pseudosection dialogs and the display settings. Each edits
// the shared records directly (Display_Window_Data, Export_Settings,
// System_Info and the display model's confirmed flag); Cancel puts back
// what the dialog found.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_window.h"
#include "platform/dialog.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// What the open dialog found on opening (one modal dialog at a time).
struct Remembered {
    // One instance serves all the dialogs here, and each gives the slots its own meaning when it
    // opens. Radio_Proc uses one slot per group, so a dialog built on it can have at most four
    // groups.
    int ints[4] = {};
    // Holds pixels_per_spacing for ScalexDiaProc, the one dialog here that has a float to put
    // back.
    float value = 0;
} saved;

// The control id sits in the low word of a command message; the high word carries the notification
// code, which is dropped here, so every notification from a control reaches the same branch.
int Command_Id(intptr_t wparam) { return Low_Word(wparam); }

// The number typed in an edit: 1 with the value when the text is one.
int Read_Number(Window_Handle dialog, int id, int limit, double* value)
{
    // On a return of 0 *value is left untouched, which lets callers keep the setting they already
    // had. The read is bounded by both limit and this buffer, whichever is smaller.
    char text[64];
    Get_Dlg_Item_Text(dialog, id, text, std::min<int>(limit + 1, sizeof text));
    if (!Is_Number_Text(text))
        return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod leaves end at the start of the text when it converted nothing, so this catches text
    // that passed the first test but holds no usable number.
    if (end == text)
        return 0;
    *value = v;
    return 1;
}

int Largest_Section(const Display_Window_Record* dw)
{
    // Sections of type 0 are counted by levels, and vertical_direction plays no part. For the
    // other type the direction picks the count: with 20 x cells and 12 y cells, direction 0 gives
    // 12 and direction 1 gives 20.
    if (dw->section_type == 0)
        return dw->levels;
    return dw->vertical_direction == 0 ? dw->y_cells : dw->x_cells;
}

void Show_Section_Range(Window_Handle dialog, const char* format)
{
    // Besides filling label 732 this refreshes largest_section in the shared record, so it must
    // run after section_type or vertical_direction changes, not before. The format must hold
    // exactly one %d.
    Display_Window_Record* dw = &Display_Window_Data;
    dw->largest_section = Largest_Section(dw);
    char text[64];
    std::snprintf(text, sizeof text, format, dw->largest_section);
    Set_Dlg_Item_Text(dialog, 732, text);
}

void Check_Iteration_Buttons(Window_Handle dialog, int ip)
{
    // The buttons are set purely from the shared record, so this can be repeated at any time
    // without changing a setting. Pass a nonzero ip only for the dialog that handles buttons 979
    // and 980.
    const Display_Window_Record* dw = &Display_Window_Data;
    Check_Radio_Button(dialog, 734, 735, dw->section_type == 0 ? 734 : 735);
    Check_Radio_Button(dialog, 736, 737, dw->vertical_direction == 0 ? 736 : 737);
    if (ip)
        Check_Radio_Button(dialog, 979, 980, dw->display_ip == 1 ? 980 : 979);
}

// kind 0 DisplayIterBox, 1 DisplayIterIPBox, 2 DisplayIterTimeBox.
intptr_t Iteration_Proc(Window_Handle dialog, int message, intptr_t wparam, int kind)
{
    // One procedure runs all three dialogs because they share control ids 730 to 737. Radio clicks
    // go into the shared record at once, while the typed numbers are read only on OK.
    Display_Window_Record* dw = &Display_Window_Data;
    Export_Settings_Record* es = &Export_Settings;
    Inversion_Model* m = &Inversion_Model_2;
    const Iteration_Dialog_State& st = Iteration_Dialog;
    char text[96];
    switch (message) {
    case MSG_INITDIALOG:
        saved.ints[0] = dw->vertical_direction;
        saved.ints[1] = dw->display_ip;
        // The result starts as cancelled and the model display as unconfirmed; only the OK branch
        // turns both round, so a dialog that ends in some other way does not count as accepted.
        dw->dialog_result = 2;
        m->display_confirmed = 0;
        std::snprintf(text, sizeof text, kind == 0 ? " 1 to %d" : kind == 1 ? " Max. %d" : "Maximum iteration no. %d",
                      st.iterations);
        Set_Dlg_Item_Text(dialog, 730, text);
        Set_Dlg_Item_Int(dialog, 731, es->selected_iteration);
        Show_Section_Range(dialog, "2 to %d");
        Set_Dlg_Item_Int(dialog, 733, dw->num_sections);
        if (kind == 2) {
            std::snprintf(text, sizeof text, "Number of time series is %d", st.series);
            Set_Dlg_Item_Text(dialog, 738, text);
            Set_Dlg_Item_Int(dialog, 739, es->selected_series);
        }
        Check_Iteration_Buttons(dialog, kind == 1);
        return 1;
    case MSG_PAINT:
        // The checks are drawn again from the record on each paint. Returning 0 reports the
        // message as not handled, so normal painting still goes on.
        Check_Iteration_Buttons(dialog, kind == 1);
        return 0;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        switch (id) {
        case 734:
        case 735:
            // The new type must be stored before the range is shown, since Largest_Section reads
            // it from the record. With 8 levels, choosing 734 makes the label read "1 to 8".
            dw->section_type = id == 734 ? 0 : 1;
            Check_Radio_Button(dialog, 734, 735, id);
            Show_Section_Range(dialog, "1 to %d");
            return 1;
        case 736:
        case 737:
            dw->vertical_direction = id == 736 ? 0 : 1;
            Check_Radio_Button(dialog, 736, 737, id);
            Show_Section_Range(dialog, "1 to %d");
            return 1;
        case 979:
        case 980:
            // Only the kind 1 dialog sets display_ip, which is also why Cancel restores that field
            // for kind 1 alone.
            if (kind != 1)
                return 0;
            dw->display_ip = id == 980 ? 1 : 0;
            Check_Radio_Button(dialog, 979, 980, id);
            return 1;
        case ID_OK: {
            double v = 0;
            // These start from the current settings so that, in the two dialogs that use
            // Read_Number, an empty or unreadable edit leaves its setting as it was.
            int iteration = es->selected_iteration, sections = dw->num_sections;
            if (kind == 2) {
                // The time-lapse dialog takes the numbers as they are typed.
                Get_Dlg_Item_Text(dialog, 731, text, 21);
                // atoi gives 0 for text that is not a number, and the limits below turn that into
                // 1. Here an empty edit therefore means 1, not the previous setting.
                iteration = std::atoi(text);
                Get_Dlg_Item_Text(dialog, 733, text, 21);
                sections = std::atoi(text);
                Get_Dlg_Item_Text(dialog, 739, text, 21);
                int series = std::atoi(text);
                // The series number is held between 1 and the number of series: with 4 series,
                // typing 7 selects 4 and typing 0 selects 1.
                series = series < 2 ? 1 : std::min(series, st.series);
                es->selected_series = series;
            } else {
                if (Read_Number(dialog, 731, 15, &v))
                    iteration = static_cast<int>(v);
                if (Read_Number(dialog, 733, 15, &v))
                    sections = static_cast<int>(v);
            }
            // The inner max keeps the upper limit at 1 or more even when no iterations are
            // recorded. With 5 iterations, 9 becomes 5 and -3 becomes 1; with 0 iterations every
            // entry becomes 1.
            iteration = iteration < 2 ? 1 : std::min(iteration, std::max(1, st.iterations));
            es->selected_iteration = iteration;
            dw->num_sections = sections < 2 ? 1 : sections;
            dw->dialog_result = 1;
            m->display_confirmed = 1;
            End_Dialog(dialog, 1);
            return 1;
        }
        case ID_CANCEL:
            dw->dialog_result = 2;
            dw->vertical_direction = saved.ints[0];
            if (kind == 1)
                dw->display_ip = saved.ints[1];
            m->display_confirmed = 0;
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

}  // namespace

intptr_t Radio_Proc(Window_Handle dialog, int message, intptr_t wparam, const Radio_Group* groups, int count)
{
    // Shared handler for dialogs made up of radio groups. Callers rebuild the groups array for
    // each message, so it must list the same groups in the same order every time: the saved value
    // of group g is found again by its index alone.
    switch (message) {
    case MSG_INITDIALOG:
        for (int g = 0; g < count; ++g) {
            saved.ints[g] = *groups[g].field;
            // Button ids in a group run in step with the field values, starting at base. With
            // first 5601 and base 0, a value of 3 checks button 5604. A value outside the group
            // checks nothing and stays in the field unless a button is clicked.
            const int id = groups[g].first + (*groups[g].field - groups[g].base);
            if (id >= groups[g].first && id <= groups[g].last)
                Check_Radio_Button(dialog, groups[g].first, groups[g].last, id);
        }
        return 1;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        // A click writes the field immediately, so OK has nothing left to store and Cancel must
        // write the old values back. The first group whose range holds the id takes it, so ranges
        // must not overlap each other or the ids of OK and Cancel.
        for (int g = 0; g < count; ++g)
            if (id >= groups[g].first && id <= groups[g].last) {
                *groups[g].field = groups[g].base + (id - groups[g].first);
                Check_Radio_Button(dialog, groups[g].first, groups[g].last, id);
                return 1;
            }
        if (id == ID_OK) {
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            for (int g = 0; g < count; ++g)
                *groups[g].field = saved.ints[g];
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t DisplayIterProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    return Iteration_Proc(d, message, wparam, 0);
}

intptr_t DisplayIterIPProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    return Iteration_Proc(d, message, wparam, 1);
}

intptr_t DisplayIterTimeProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    return Iteration_Proc(d, message, wparam, 2);
}

intptr_t TimeLapseChangeDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    // Button 5321 stores 0 and 5322 stores 1. The array is local, but it points at a global field,
    // so the setting outlives the call.
    const Radio_Group g[] = {{5321, 5322, &Export_Settings.timelapse_change_type, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t DisplayGlobalDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    const Radio_Group g[] = {{5361, 5362, &Display_Window_Data.display_global, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t SaveGlobalDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    const Radio_Group g[] = {{5371, 5372, &Export_Settings.save_global, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t ShowTrapezoidalGridDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    // Two independent settings in one dialog: the first is saved in slot 0 and the second in slot
    // 1, and Cancel restores both.
    const Radio_Group g[] = {{5531, 5532, &Display_Window_Data.show_trap_electrodes, 0},
                             {5533, 5534, &Display_Window_Data.trap_electrode_option, 0}};
    return Radio_Proc(d, message, wparam, g, 2);
}

intptr_t DispResIPDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    // These are the same button ids and the same field as in the kind 1 iteration dialog, with 979
    // for 0 and 980 for 1, so a choice made in either dialog shows in the other.
    const Radio_Group g[] = {{979, 980, &Display_Window_Data.display_ip, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t TypeBitmapFormatDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    // Five buttons map to the values 0 to 4, so 5605 stores 4.
    const Radio_Group g[] = {{5601, 5605, &System_Info.Graphics_File_Type, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t FlipDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    const Radio_Group g[] = {{1311, 1312, &Display_Window_Data.flip_slices, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t DisplayModelExtProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    // The label describes the form in use when the dialog opened. It is written before Radio_Proc
    // handles the same message, and later clicks on 1172 or 1173 do not change it.
    if (message == MSG_INITDIALOG)
        Set_Dlg_Item_Text(d, 1171, dw->show_blocks == 1 ? " block form." : " contoured form.");
    const Radio_Group g[] = {{1172, 1173, &dw->show_blocks, 0}, {1174, 1175, &dw->extended_section, 0}};
    return Radio_Proc(d, message, wparam, g, 2);
}

intptr_t DispNegDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    // The text reports the direction found on opening and stays as it is while the buttons are
    // clicked.
    if (message == MSG_INITDIALOG)
        Set_Dlg_Item_Text(d, 996, dw->pole_dipole_reverse == 1 ? "Measurements in reverse direction is displayed"
                                                               : "Measurements in forward direction is displayed");
    const Radio_Group g[] = {{997, 998, &dw->pole_dipole_reverse, 0}};
    return Radio_Proc(d, message, wparam, g, 1);
}

intptr_t VtsfDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    char text[96];
    switch (message) {
    case MSG_INITDIALOG:
        // The record holds the inverse of the number shown to the user: a vh_scale of 0.5 appears
        // as 2.00, and OK inverts the typed number again.
        std::snprintf(text, sizeof text, "Vertical/horizontal display scaling factor is %.2f.",
                      1.0 / static_cast<double>(dw->vh_scale));
        Set_Dlg_Item_Text(d, 1051, text);
        Set_Dlg_Item_Float(d, 1052, 1.0 / static_cast<double>(dw->vh_scale), "%.2f");
        Set_Dlg_Item_Focus(d, 1052);
        // Returning 0 tells the dialog manager to leave the focus on edit 1052, where it was just
        // put; returning 1 would let it move to the default control.
        return 0;
    case MSG_COMMAND:
        if (Command_Id(wparam) == ID_OK) {
            double v = 0;
            // The lower bound keeps zero and negative entries out of the division. An entry that
            // fails either test leaves the earlier scale in place.
            if (Read_Number(d, 1052, 20, &v) && v > 0.1)
                dw->vh_scale = static_cast<float>(1.0 / v);
            // The limits apply to the stored inverse, so the factor the user sees also ends up
            // between 0.2 and 5. Typing 10 gives 0.1, which is raised to 0.2 and shows as 5.00
            // next time.
            dw->vh_scale = std::max(0.2f, std::min(dw->vh_scale, 5.0f));
            End_Dialog(d, 1);
            return 1;
        }
        if (Command_Id(wparam) == ID_CANCEL) {
            // Nothing is stored before OK, so there is nothing to put back here.
            End_Dialog(d, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

intptr_t ScalexDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    switch (message) {
    case MSG_INITDIALOG:
        saved.value = dw->pixels_per_spacing;
        saved.ints[0] = dw->user_scale;
        saved.ints[1] = dw->show_blocks;
        // Kept for comparison on OK rather than for Cancel, since sections_per_row is not changed
        // until OK.
        saved.ints[2] = dw->sections_per_row;
        Set_Dlg_Item_Float(d, 2021, dw->pixels_per_spacing, "%.2f");
        Set_Dlg_Item_Int(d, 2022, dw->sections_per_row);
        Check_Radio_Button(d, 1172, 1173, dw->show_blocks == 1 ? 1173 : 1172);
        return 1;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        if (id == 1172 || id == 1173) {
            // The block setting changes at the click, not on OK, which is why Cancel has to
            // restore it.
            dw->show_blocks = id == 1173 ? 1 : 0;
            Check_Radio_Button(d, 1172, 1173, id);
            return 1;
        }
        if (id == ID_OK) {
            dw->pixels_per_spacing = Clamp_Pixels_Per_Spacing(static_cast<float>(Get_Dlg_Item_Float(d, 2021, 31)));
            char text[32];
            Get_Dlg_Item_Text(d, 2022, text, sizeof text);
            // Held to 1 to 6: typing 9 gives 6, and an empty or unreadable edit reads as 0 and
            // gives 1.
            dw->sections_per_row = std::max(1, std::min(std::atoi(text), 6));
            // The scale is marked as the user's own only when the sections per row stayed the
            // same. If that count changed, user_scale keeps its earlier value, although the typed
            // spacing is stored either way.
            if (dw->sections_per_row == saved.ints[2])
                dw->user_scale = 1;
            End_Dialog(d, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            dw->pixels_per_spacing = saved.value;
            dw->user_scale = saved.ints[0];
            dw->show_blocks = saved.ints[1];
            End_Dialog(d, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t DisplayAppResProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    Display_Window_Record* dw = &Display_Window_Data;
    Inversion_Model* m = &Inversion_Model_2;
    switch (message) {
    case MSG_INITDIALOG:
        saved.ints[0] = dw->measurement_direction;
        dw->dialog_result = 2;
        m->display_confirmed = 0;
        dw->app_res_sections = std::min(dw->app_res_sections, 6);
        Set_Dlg_Item_Int(d, 1033, dw->app_res_sections);
        Set_Dlg_Item_Int(d, 1038, dw->first_section);
        // Unlike the other radio settings here, measurement_direction stores the button id itself,
        // 1034 or 1035. Any other value, such as 0, is shown as 1034.
        Check_Radio_Button(d, 1034, 1035, dw->measurement_direction == 1035 ? 1035 : 1034);
        return 1;
    case MSG_PAINT:
        Check_Radio_Button(d, 1034, 1035, dw->measurement_direction == 1035 ? 1035 : 1034);
        return 0;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        if (id == 1034 || id == 1035) {
            dw->measurement_direction = id;
            Check_Radio_Button(d, 1034, 1035, id);
            return 1;
        }
        if (id == ID_OK) {
            dw->dialog_result = 1;
            m->display_confirmed = 1;
            double v = 0;
            // An edit that does not hold a number leaves its setting alone, and fractions are cut
            // off, so 3.7 gives 3. The checks that follow raise anything below 1 to 1.
            if (Read_Number(d, 1033, 15, &v))
                dw->app_res_sections = static_cast<int>(v);
            if (Read_Number(d, 1038, 15, &v))
                dw->first_section = static_cast<int>(v);
            if (dw->app_res_sections < 2)
                dw->app_res_sections = 1;
            if (dw->first_section < 2)
                dw->first_section = 1;
            // The iteration is not typed in this dialog; OK selects the number held in max_text,
            // or 1 when that text is empty, not a number or below 2.
            const int count = std::atoi(Iteration_Dialog.max_text);
            Export_Settings.selected_iteration = count < 2 ? 1 : count;
            End_Dialog(d, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            dw->dialog_result = 2;
            m->display_confirmed = 0;
            // Only the direction needs restoring, because the two typed numbers are read on OK
            // alone.
            dw->measurement_direction = saved.ints[0];
            End_Dialog(d, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}
