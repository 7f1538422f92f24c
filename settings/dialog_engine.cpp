/*
 * Runs a settings dialog from its table, reaching the records through field references that are
 * read and written as doubles. Opening takes copies of the restore fields and edit values. Radio
 * and check box clicks then write to the records at once, while edits wait for OK, which converts
 * and clamps their text. Cancel puts the copies back. The copies, the records in use and the
 * external address are shared by all dialogs, so the records must not be switched while a dialog
 * is open.
 */
#include "settings/dialog_engine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/dialog.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

Settings_Records records_in_use = {&Inversion_Model_1, &Survey_Data_1, &Survey_Data_2, &System_Info};

// The copies of the dialog that is open. Settings dialogs are modal and never
// open one another, so one set serves them all.
const Settings_Dialog* saved_for = nullptr;
// Parallel to the table's restore list, as edit_at_opening is to its edit list. Entries past the
// array sizes are neither saved nor restored, and such edits are neither filled nor read.
double saved[Max_Saved_Fields] = {};
double edit_at_opening[Max_Edits] = {};
void* external_field = nullptr;

// Turns a field reference into an address in the records in use at this moment. Null means the
// record is absent, no external address is set or the kind is unknown; Field_Get then gives 0 and
// Field_Set does nothing. An external field ignores its offset, and no kind leads to
// display_survey.
char* Field_Address(const Field_Ref& f)
{
    switch (f.record) {
    case FIELD_MODEL:
        return records_in_use.model ? reinterpret_cast<char*>(records_in_use.model) + f.offset : nullptr;
    case FIELD_SURVEY:
        return records_in_use.survey ? reinterpret_cast<char*>(records_in_use.survey) + f.offset : nullptr;
    case FIELD_SYSTEM:
        return records_in_use.system ? reinterpret_cast<char*>(records_in_use.system) + f.offset : nullptr;
    case FIELD_EXTERNAL:
        return static_cast<char*>(external_field);
    default:
        return nullptr;
    }
}

}  // namespace

Settings_Records* Settings_Dialog_Records() { return &records_in_use; }

// The variable must outlive the dialog, because clicks and Cancel write through this address. Null
// withdraws it.
void Use_External_Field(void* address) { external_field = address; }

Settings_Records Use_Settings_Records(const Settings_Records& records)
{
    Settings_Records previous = records_in_use;
    records_in_use = records;
    return previous;
}

double Field_Get(const Field_Ref& f)
{
    char* p = Field_Address(f);
    if (!p)
        return 0.0;
    // A double holds every float and 32-bit integer exactly, so a value saved at opening comes
    // back unchanged on Cancel. memcpy reads the bytes without casting the char pointer to another
    // type.
    switch (f.type) {
    case FIELD_FLOAT: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case FIELD_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case FIELD_U32: {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    }
}

void Field_Set(const Field_Ref& f, double value)
{
    char* p = Field_Address(f);
    if (!p)
        return;
    switch (f.type) {
    case FIELD_FLOAT: {
        float v = static_cast<float>(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    case FIELD_DOUBLE:
        std::memcpy(p, &value, sizeof value);
        break;
    case FIELD_U32: {
        // Converting a negative double to unsigned is undefined in C++, so anything not above 0,
        // NaN included, is stored as 0.
        uint32_t v = value > 0 ? static_cast<uint32_t>(value) : 0u;
        std::memcpy(p, &v, sizeof v);
        break;
    }
    default: {
        int32_t v = static_cast<int32_t>(value);
        std::memcpy(p, &v, sizeof v);
        break;
    }
    }
}

// The order of the steps matters: sign, keep rules, scale, clamp. current is the field's value now
// and at_opening its value when the dialog opened, both in field units, while the typed number is
// in field units times scale.
double Convert_Edit_Text(const Edit_Spec& e, const char* text, double current, double at_opening)
{
    double v;
    if (e.flags & EDIT_DIGITS_ONLY) {
        // Leading blanks, then digits only: a sign or any other character
        // makes the whole text count as 0.
        const char* p = text;
        while (*p == ' ' || *p == '\t')
            ++p;
        v = 0.0;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            long n = 0;
            // Stopping at 100000000 keeps n within nine digits and so within a 32-bit long:
            // 1234567890 is read as 123456789.
            while (std::isdigit(static_cast<unsigned char>(*p)) && n < 100000000)
                n = n * 10 + (*p++ - '0');
            v = static_cast<double>(n);
        }
    } else if (e.flags & EDIT_INTEGER) {
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        v = end != text ? static_cast<double>(n) : 0.0;
    } else {
        // Decimal text narrowed to single precision, as it is stored; the
        // clamps then compare that value in double precision.
        v = static_cast<float>(std::atof(text));
    }
    if (e.flags & EDIT_ABSOLUTE)
        v = std::fabs(v);
    // Returns before scaling and clamping, so the kept value is not altered. The negated test also
    // catches NaN. With EDIT_ABSOLUTE a typed -3 is already 3 here and is stored.
    if ((e.flags & EDIT_KEEP_NONPOSITIVE) && !(v > 0.0))
        return current;
    // Goes back to typed units because the division by scale still follows: an opening value of
    // 0.05 at scale 100 becomes 5, then 0.05 again. The clamps apply to it too.
    if ((e.flags & EDIT_KEEP_ZERO) && v == 0.0)
        v = at_opening * e.scale;
    if (!(e.flags & EDIT_CLAMP_TYPED) && e.scale != 1.0 && e.scale != 0.0)
        v /= e.scale;
    // The limits are in field units, or in typed units with EDIT_CLAMP_TYPED. For scale 100, a
    // high limit of 50 and a typed 80, the plain order tests 0.8 and keeps it; with the flag 80
    // becomes 50 and 0.5 is stored.
    if (v < e.low_test)
        v = e.low_value;
    if (v > e.high_test)
        v = e.high_value;
    if ((e.flags & EDIT_CLAMP_TYPED) && e.scale != 1.0 && e.scale != 0.0)
        v /= e.scale;
    return v;
}

void Select_Radio_Of(Window_Handle dialog, const Radio_Spec& r)
{
    // The inverse of the click rule: with buttons 1491 to 1493 and offset 0, value 2 selects 1493,
    // while value 5 gives 1496, which is no button of the group.
    const int id = r.first + static_cast<int>(Field_Get(r.field)) - r.offset;
    // A value without a button selects none of the group.
    Check_Radio_Button(dialog, r.first, r.last, id >= r.first && id <= r.last ? id : -1);
}

double Edit_Value_At_Opening(const Settings_Dialog* t, int id)
{
    for (int i = 0; i < t->edit_count && i < Max_Edits; ++i)
        if (t->edits[i].id == id)
            return edit_at_opening[i];
    return 0.0;
}

double Saved_Field_Value(const Settings_Dialog* t, int index)
{
    (void)t;
    // The index counts in the restore list of the dialog opened last, whichever table is passed.
    return index >= 0 && index < Max_Saved_Fields ? saved[index] : 0.0;
}

intptr_t Settings_Dialog_Proc(const Settings_Dialog* t, Window_Handle dialog, int message, intptr_t wparam)
{
    if (message == MSG_INITDIALOG) {
        saved_for = t;
        // Saved before on_init runs, so Cancel also undoes changes that the hook makes to these
        // fields.
        for (int i = 0; i < t->restore_count && i < Max_Saved_Fields; ++i)
            saved[i] = Field_Get(t->restore[i]);
        for (int i = 0; i < t->edit_count && i < Max_Edits; ++i) {
            const Edit_Spec& e = t->edits[i];
            edit_at_opening[i] = Field_Get(e.field);
            if (e.flags & (EDIT_INTEGER | EDIT_DIGITS_ONLY))
                Set_Dlg_Item_Int(dialog, e.id, static_cast<int>(edit_at_opening[i]));
            else
                Set_Dlg_Item_Float(dialog, e.id, edit_at_opening[i] * e.scale, e.format);
        }
        for (int i = 0; i < t->radio_count; ++i)
            Select_Radio_Of(dialog, t->radios[i]);
        for (int i = 0; i < t->check_count; ++i)
            Check_Dlg_Button(dialog, t->checks[i].id, Field_Get(t->checks[i].field) != 0 ? CHECK_ON : CHECK_OFF);
        if (t->focus_id)
            Set_Dlg_Item_Focus(dialog, t->focus_id);
        if (t->on_init)
            t->on_init(dialog);
        return 1;
    }
    if (message == MSG_PAINT) {
        if (t->on_paint)
            t->on_paint(dialog);
        return 0;   // the paint itself is left to the default processing
    }
    if (message != MSG_COMMAND)
        return 0;

    const int id = Low_Word(wparam);
    // The hook sees each command first and can take any of them, OK and Cancel included; the
    // common handling is then skipped.
    if (t->on_command && t->on_command(dialog, id))
        return 1;
    for (int i = 0; i < t->radio_count; ++i) {
        const Radio_Spec& r = t->radios[i];
        if (id >= r.first && id <= r.last) {
            Field_Set(r.field, id - r.first + r.offset);
            Check_Radio_Button(dialog, r.first, r.last, id);
            if (t->on_click)
                t->on_click(dialog, id);
            return 1;
        }
    }
    for (int i = 0; i < t->check_count; ++i) {
        if (t->checks[i].id == id) {
            // Toggles from the field, not from the button's state, so the two agree again after
            // the click.
            const int now = Field_Get(t->checks[i].field) != 0 ? 0 : 1;
            Field_Set(t->checks[i].field, now);
            Check_Dlg_Button(dialog, id, now ? CHECK_ON : CHECK_OFF);
            if (t->on_click)
                t->on_click(dialog, id);
            return 1;
        }
    }
    if (id == t->ok_id) {
        for (int i = 0; i < t->edit_count && i < Max_Edits; ++i) {
            const Edit_Spec& e = t->edits[i];
            if (e.flags & EDIT_CUSTOM)
                continue;
            char text[256];
            // A limit outside 1 to 256 falls back to 32, so the text cannot overrun the buffer.
            const int limit = e.limit > 0 && e.limit <= static_cast<int>(sizeof text) ? e.limit : 32;
            Get_Dlg_Item_Text(dialog, e.id, text, limit);
            // Edits are stored in table order, before on_ok, so the hook finds the new values in
            // the records.
            Field_Set(e.field, Convert_Edit_Text(e, text, Field_Get(e.field), edit_at_opening[i]));
        }
        if (t->on_ok)
            t->on_ok(dialog);
        End_Dialog(dialog, t->ok_result);
        return 1;
    }
    if (id == t->cancel_id) {
        // The copies are written back only if they were taken for this table.
        if (saved_for == t)
            for (int i = 0; i < t->restore_count && i < Max_Saved_Fields; ++i)
                Field_Set(t->restore[i], saved[i]);
        if (t->on_cancel)
            t->on_cancel(dialog);
        End_Dialog(dialog, t->cancel_result);
        return 1;
    }
    return 0;
}
