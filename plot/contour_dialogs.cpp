// Procedures of the contour interval dialogs and of PlaneNoBox.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dialog.h"
#include "plot/contour_values.h"
#include "shell/colour_table.h"
#include "shell/graphics_settings.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// The record the open dialog works on (one modal dialog at a time).
Graphics_Settings_Record* dialog_gs = nullptr;
// Set by Contour_Choice_Dialog before the box opens, because Contour_Type_Proc reads it while
// handling MSG_INITDIALOG. Quantity 0 starts with type 2, the others with type 1.
int dialog_quantity = 0;

// The high word of wparam carries the notification, so focus, typing and clicks in one control all
// give the same id.
int Command_Id(intptr_t wparam) { return Low_Word(wparam); }

const char* Heading(int quantity)
{
    return quantity == 0 ? "Set Resistivity Contour Values"
                         : quantity == 1 ? "Set I.P. Contour Values" : "Set Contour Values";
}

// ContourChoiceBox and ContourNegBox: radio id -> contour type.
int Choice_Type(int id, int negative)
{
    // Radios 190 to 195 give types 1 to 6. The answer 0 means "no radio", which lets the caller go
    // on to test for ID_OK and ID_CANCEL.
    if (id < 190 || id > 195)
        return 0;
    // Types 2 and 4 are not offered in the negative box.
    if (negative && (id == 191 || id == 193))
        return 0;
    return id - 189;
}

// Shared by both choice boxes. A click stores its type in the record at once, so OK has nothing
// left to copy and only closes the box.
intptr_t Contour_Type_Proc(Window_Handle dialog, int message, intptr_t wparam, int negative)
{
    Graphics_Settings_Record* gs = dialog_gs;
    switch (message) {
    case MSG_INITDIALOG:
        // The starting type is set afresh at each opening, whatever the record held. The negative
        // box must start with 1 because type 2 belongs to radio 191, which Choice_Type refuses
        // there.
        if (negative)
            gs->contour_interval_type = 1;
        else
            gs->contour_interval_type = dialog_quantity == 0 ? 2 : 1;
        Set_Dlg_Item_Text(dialog, negative ? 197 : 196, Heading(dialog_quantity));
        // The inverse of Choice_Type: type 2 checks radio 191.
        Check_Radio_Button(dialog, 190, 195, 189 + gs->contour_interval_type);
        return 1;
    case MSG_COMMAND: {
        int id = Command_Id(wparam);
        if (int type = Choice_Type(id, negative)) {
            gs->contour_interval_type = type;
            Check_Radio_Button(dialog, 190, 195, id);
            return 1;
        }
        if (id == ID_OK) {
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            // Cancel leaves type 1 in the record, not the type it held before the box opened.
            gs->contour_interval_type = 1;
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

intptr_t ContourChoiceProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    return Contour_Type_Proc(dialog, message, wparam, 0);
}

intptr_t ContourNegProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    return Contour_Type_Proc(dialog, message, wparam, 1);
}

// "%.1f", or "%.3f" below 10 in absolute value.
void Set_Linear_Number(Window_Handle dialog, int id, float value)
{
    Set_Dlg_Item_Float(dialog, id, value, std::fabs(value) < 10.0f ? "%.3f" : "%.1f");
}

// Kept between messages: worked out at MSG_INITDIALOG and used again at OK when the typed maximum
// does not exceed the typed minimum.
float linear_start_spacing = 0;

// Sets up evenly spaced contours. The range and spacing reach the record only at OK, while
// contour_option changes as soon as a radio is clicked. In this box contour_ratio receives a
// difference between contours, not a factor.
intptr_t ContourLinearProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = dialog_gs;
    // The fallback of 16 keeps the division for the starting spacing away from zero when no
    // boundary count has been set.
    const int n = gs->contour_count_2 > 0 ? gs->contour_count_2 : 16;
    switch (message) {
    case MSG_INITDIALOG: {
        gs->contour_option = 0;
        Check_Radio_Button(dialog, 151, 152, 151);
        char text[128];
        std::snprintf(text, sizeof text,
                      std::fabs(gs->contour_min) < 10.0f ? "Minimum value is %.3f" : "Minimum value is %.1f",
                      static_cast<double>(gs->contour_min));
        Set_Dlg_Item_Text(dialog, 160, text);
        std::snprintf(text, sizeof text,
                      std::fabs(gs->contour_max) < 10.0f ? "Maximum value is %.3f" : "Maximum value is %.1f",
                      static_cast<double>(gs->contour_max));
        Set_Dlg_Item_Text(dialog, 161, text);
        // The suggested limits lie one spacing inside the data range. With values from 0 to 160
        // and n = 16 the spacing is 10, and the fields show 10 and 150.
        linear_start_spacing = (gs->contour_max - gs->contour_min) / static_cast<float>(n);
        Set_Linear_Number(dialog, 164, linear_start_spacing);
        Set_Linear_Number(dialog, 162, gs->contour_min + linear_start_spacing);
        Set_Linear_Number(dialog, 163, gs->contour_max - linear_start_spacing);
        return 1;
    }
    case MSG_COMMAND:
        switch (Command_Id(wparam)) {
        case 151:
            gs->contour_option = 0;
            Check_Radio_Button(dialog, 151, 152, 151);
            return 1;
        case 152:
            gs->contour_option = 1;
            Check_Radio_Button(dialog, 151, 152, 152);
            return 1;
        case ID_OK: {
            // The typed minimum replaces the data minimum first, since the test and both
            // calculations below work from the new value.
            gs->contour_min = static_cast<float>(Get_Dlg_Item_Float(dialog, 162, 34));
            float typed_max = static_cast<float>(Get_Dlg_Item_Float(dialog, 163, 34));
            // A maximum not above the minimum is replaced by n starting spacings above it: minimum
            // 50, maximum 20, spacing 10 and n = 16 give 210.
            if (gs->contour_min >= typed_max)
                gs->contour_max = gs->contour_min + linear_start_spacing * static_cast<float>(n);
            else
                gs->contour_max = typed_max;
            // Option 1 derives the spacing from the limits: n boundaries have n - 1 gaps, so 10 to
            // 150 with 16 boundaries gives 140 / 15, about 9.33. Option 0 takes the typed spacing
            // without its sign.
            if (gs->contour_option == 1)
                gs->contour_ratio = (gs->contour_max - gs->contour_min) / static_cast<float>(n > 1 ? n - 1 : 1);
            else
                gs->contour_ratio = std::fabs(static_cast<float>(Get_Dlg_Item_Float(dialog, 164, 34)));
            End_Dialog(dialog, 1);
            return 1;
        }
        case ID_CANCEL:
            End_Dialog(dialog, 0);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// Factor radios of ContourLogBox and the contour_option each sets.
struct Factor_Radio {
    int id;
    int choice;
};
// The ids do not follow the order of the choices (146 gives 7, after 149 gives 6) and no radio
// gives 9, so the choice has to be looked up rather than calculated.
const Factor_Radio factor_radios[] = {{142, 0}, {143, 1}, {144, 2}, {145, 3},  {147, 4}, {148, 5},
                                      {149, 6}, {146, 7}, {150, 8}, {151, 10}, {152, 11}};

void Check_Factor(Window_Handle dialog, int id) { Check_Radio_Button(dialog, 142, 152, id); }

// Works in two passes: the first joins the label and a number format into one format string, the
// second fills in the value. For 5 the format becomes "Maximum value is %.2f" and the text ends in
// 5.00. The label must therefore contain no percent sign.
void Range_Text(Window_Handle dialog, int id, const char* label, float value)
{
    char format[64], text[128];
    std::snprintf(format, sizeof format, "%s %s", label, value > 10 ? "%.1f" : value > 1 ? "%.2f" : "%.5f");
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    Set_Dlg_Item_Text(dialog, id, text);
}

// Sets up contours a constant factor apart. Radios change contour_option at once; the limits and
// the factor are read from their fields at OK, so contour_ratio comes from field 156 whichever
// radio is checked.
intptr_t ContourLogProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = dialog_gs;
    switch (message) {
    case MSG_INITDIALOG: {
        Range_Text(dialog, 140, "Maximum value is", gs->contour_max);
        Range_Text(dialog, 141, "Minimum value is", gs->contour_min);
        // 17 steps whatever the number of boundaries, in single precision.
        const float r0 = std::pow(gs->contour_max / gs->contour_min, 1.0f / 17.0f);
        // Half a step above the minimum on a logarithmic scale. With a range of 2 to 262144 the
        // factor r0 is 2, and the first contour is 2 * 1.414, shown as 2.83.
        float f0 = gs->contour_min * std::sqrt(r0);
        if (f0 > 10)
            Set_Dlg_Item_Float(dialog, 154, f0, "%.1f");
        else if (gs->contour_min > 1)
            Set_Dlg_Item_Float(dialog, 154, f0, "%.2f");
        else
            Set_Dlg_Item_Float(dialog, 154, f0 < 0.00001f ? 0.00001f : f0, "%.5f");
        Set_Dlg_Item_Focus(dialog, 154);
        // 0.00001 is the smallest step that five decimals can show, so field 155 does not start as
        // 0.00000.
        if (gs->contour_max < 0.00001f)
            gs->contour_max = 0.00001f;
        const float mx = gs->contour_max;
        Set_Dlg_Item_Float(dialog, 155, mx, mx > 10 ? "%.1f" : mx > 1 ? "%.2f" : "%.5f");
        Set_Dlg_Item_Float(dialog, 156, r0, "%.3f");
        // The preset nearest to r0, tried in this order, each replacing the
        // current one only when strictly nearer.
        const struct {
            float factor;
            int choice, id;
        } presets[4] = {{1.4142135f, 2, 144}, {2.0f, 3, 145}, {1.1892071f, 0, 142}, {1.2599181f, 1, 143}};
        // For r0 = 1.3 the distances are about 0.114, 0.7, 0.111 and 0.040, so the last preset
        // wins and radio 143 is checked with choice 1.
        int best = 0;
        for (int i = 1; i < 4; ++i)
            if (std::fabs(presets[i].factor - r0) < std::fabs(presets[best].factor - r0))
                best = i;
        gs->contour_option = presets[best].choice;
        Check_Factor(dialog, presets[best].id);
        return 1;
    }
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        for (const Factor_Radio& r : factor_radios)
            if (r.id == id) {
                gs->contour_option = r.choice;
                Check_Factor(dialog, id);
                // Radio 151 stands for a typed factor, so the focus moves to the field where it is
                // typed.
                if (id == 151)
                    Set_Dlg_Item_Focus(dialog, 156);
                return 1;
            }
        if (id == 156) {   // focus or typing in the factor field
            gs->contour_option = 10;
            Check_Factor(dialog, 151);
            return 1;
        }
        // Typing in the limit fields needs no action, as they are read only at OK.
        if (id == 154 || id == 155)
            return 1;
        if (id == ID_OK) {
            // Both limits are kept above zero because the contours grow by multiplication.
            float minimum = static_cast<float>(Get_Dlg_Item_Float(dialog, 154, 34));
            if (minimum < 0.001f)
                minimum = 0.001f;
            gs->contour_min = minimum;
            float v = static_cast<float>(Get_Dlg_Item_Float(dialog, 155, 34));
            if (v < 0.01f)
                v = 0.01f;
            // A maximum not above the minimum becomes twice the minimum: 50 and 20 give 50 and
            // 100.
            gs->contour_max = minimum >= v ? 2.0f * minimum : v;
            float factor = std::fabs(static_cast<float>(Get_Dlg_Item_Float(dialog, 156, 34)));
            // The factor is held between 1.05 and 2.5. A factor of 1 would never move on from the
            // first contour; a typed 3 becomes 2.5.
            gs->contour_ratio = factor < 1.05f ? 1.05f : factor > 2.5f ? 2.5f : factor;
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// The number of value fields in the open box, set at MSG_INITDIALOG. It is the divisor when the
// focus wraps round, so it must not be zero.
int udf_fields = 16;
int udf_current = 0;

// Here ID_OK and ID_CANCEL only move the focus between fields; the box closes through 1320, which
// stores the values, or 1321, which leaves user_contours alone.
intptr_t UdfDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = dialog_gs;
    switch (message) {
    case MSG_INITDIALOG:
        udf_fields = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
        Set_Dlg_Item_Text(dialog, 187, Message_Lines[0] ? Message_Lines[0] : "");
        Set_Dlg_Item_Text(dialog, 188, Message_Lines[1] ? Message_Lines[1] : "");
        udf_current = 0;
        Set_Dlg_Item_Focus(dialog, Contour_Value_Field_Id(0));
        return 1;
    case MSG_COMMAND: {
        const int id = Command_Id(wparam);
        // A command from a field makes it the current one, so Enter and Esc continue from where
        // the user clicked or typed.
        for (int k = 0; k < udf_fields; ++k)
            if (id == Contour_Value_Field_Id(k) && id != ID_OK && id != ID_CANCEL) {
                udf_current = k;
                return 1;
            }
        if (id == ID_OK) {   // Enter: the next field, from the last back to the first
            udf_current = (udf_current + 1) % udf_fields;
            Set_Dlg_Item_Focus(dialog, Contour_Value_Field_Id(udf_current));
            return 1;
        }
        if (id == ID_CANCEL) {   // Esc: the previous field, from the first to the last
            // Adding udf_fields first keeps the remainder from going negative: with 16 fields, 0
            // gives 15 % 16 = 15.
            udf_current = (udf_current + udf_fields - 1) % udf_fields;
            Set_Dlg_Item_Focus(dialog, Contour_Value_Field_Id(udf_current));
            return 1;
        }
        // The values are stored in field order as typed, without sorting. The limit of 31 equals
        // the largest boundary count, that of scheme 5.
        if (id == 1320) {
            for (int k = 0; k < udf_fields && k < 31; ++k)
                gs->user_contours[k] = static_cast<float>(Get_Dlg_Item_Float(dialog, Contour_Value_Field_Id(k), 14));
            End_Dialog(dialog, 1);
            return 1;
        }
        if (id == 1321) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Set again at each opening, so that the first paint of every box fills in its texts.
int plane_first_paint = 1;

// The shared entry test accepts any text with a character other than "+";
// a section number must be a decimal number as well (C locale), so that
// "abc" does not become section 0.
int Is_Section_Number_Text(const char* text)
{
    if (!Is_Number_Text(text))
        return 0;
    char* end = nullptr;
    std::strtod(text, &end);
    if (end == text)
        return 0;
    // Trailing spaces are accepted, so "12 " passes, while "12a" stops at the letter and is
    // refused.
    while (*end == ' ')
        ++end;
    return *end == '\0';
}

intptr_t PlaneNoProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    switch (message) {
    case MSG_INITDIALOG:
        plane_first_paint = 1;
        return 1;
    case MSG_PAINT:
        // Done once per opening; repeating it at later paints would pull the focus back to field
        // 742 while the user is elsewhere.
        if (plane_first_paint) {
            plane_first_paint = 0;
            Set_Dlg_Item_Text(dialog, 740, Message_Lines[0] ? Message_Lines[0] : "");
            Set_Dlg_Item_Text(dialog, 741, Message_Lines[1] ? Message_Lines[1] : "");
            Set_Dlg_Item_Focus(dialog, 742);
        }
        return 0;   // the window system paints the controls
    case MSG_COMMAND:
        if (Command_Id(wparam) == ID_OK) {
            char text[16];
            Get_Dlg_Item_Text(dialog, 742, text, 15);
            if (Is_Section_Number_Text(text))
                Set_Message_Line(2, text);
            End_Dialog(dialog, 1);
            return 1;
        }
        if (Command_Id(wparam) == ID_CANCEL) {
            End_Dialog(dialog, 0);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// Dialog procedures get no pointer of their own, so the record is passed through dialog_gs, which
// must be set before Dialog_Box sends MSG_INITDIALOG. The former record is put back afterwards.
// Any result other than 1 counts as cancelled.
int Run(const char* name, Graphics_Settings_Record* gs, Window_Handle owner, Window_Proc proc)
{
    Graphics_Settings_Record* saved = dialog_gs;
    dialog_gs = gs;
    intptr_t result = Dialog_Box(name, owner, proc);
    dialog_gs = saved;
    return result == 1 ? 1 : 0;
}

}  // namespace

// Fields 0 to 15 have ids 171 to 186 and fields 16 to 30 have 189 to 203. The gap at 187 and 188
// belongs to the two message texts of the same box.
int Contour_Value_Field_Id(int k) { return k < 16 ? 171 + k : 189 + (k - 16); }

int Contour_Choice_Dialog(Graphics_Settings_Record* gs, int quantity, int negative, Window_Handle owner)
{
    dialog_quantity = quantity;
    return negative ? Run("ContourNegBox", gs, owner, ContourNegProc)
                    : Run("ContourChoiceBox", gs, owner, ContourChoiceProc);
}

int Contour_Linear_Dialog(Graphics_Settings_Record* gs, Window_Handle owner)
{
    return Run("ContourLinearBox", gs, owner, ContourLinearProc);
}

int Contour_Log_Dialog(Graphics_Settings_Record* gs, Window_Handle owner)
{
    return Run("ContourLogBox", gs, owner, ContourLogProc);
}

int Contour_Value_Dialog(Graphics_Settings_Record* gs, int scheme, Window_Handle owner)
{
    // Of the boundary counts only 31 exceeds 16, so the extended box serves colour scheme 5. This
    // call also stores the count in the record, before the box opens; UdfDiaProc sets it again at
    // MSG_INITDIALOG.
    const char* name = scheme == 2 ? "UdfBWDiaBox" : Set_Contour_Boundary_Count(gs, gs->colour_scheme) > 16
                                                         ? "UdfExtDiaBox"
                                                         : "UdfDiaBox";
    return Run(name, gs, owner, UdfDiaProc);
}

int Plane_Number_Dialog(Window_Handle owner)
{
    return Dialog_Box("PlaneNoBox", owner, PlaneNoProc) == 1 ? 1 : 0;
}
