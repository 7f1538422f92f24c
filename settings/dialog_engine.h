// The one procedure behind every settings dialog, driven by a table per
// dialog (settings/ only).
//
// A table names the fields that the dialog's radio groups, check boxes and
// edits show and set, how each edit is formatted, read and clamped, and the
// fields that Cancel writes back. The common behaviour of all of them:
//   - on opening, the fields of the restore list are saved, each edit is
//     filled with its format, each radio group selects first id + value
//     (none when the value has no button) and each check box is ticked from
//     its 0/1 field;
//   - a click on a radio button or a check box writes its field at once;
//   - OK reads every edit as a decimal (a text that is not a number reads as
//     0), clamps it in double precision with the edit's test limits and
//     stores it, then closes with the OK result;
//   - Cancel writes the saved fields back and closes with the Cancel result.
// Dialogs with rules of their own add them through the table's hooks, which
// run after the common steps of the same message.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/window.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// The records the dialogs edit: the main records, or those a caller (a run,
// a test) hands in.
struct Settings_Records {
    Inversion_Model* model = nullptr;
    Survey_Data* survey = nullptr;
    Survey_Data* display_survey = nullptr;   // takes the IP cut-off as well
    System_Info_Record* system = nullptr;
};
// The records in use (the main window's records unless changed).
Settings_Records* Settings_Dialog_Records();
// Puts other records in use; returns the previous ones for the caller to put back.
Settings_Records Use_Settings_Records(const Settings_Records& records);

// FIELD_EXTERNAL is the value that a caller outside the records hands in
// with Use_External_Field (the data reader's choices).
enum Field_Record { FIELD_NONE = 0, FIELD_MODEL, FIELD_SURVEY, FIELD_SYSTEM, FIELD_EXTERNAL };
enum Field_Type { FIELD_I32 = 0, FIELD_U32, FIELD_FLOAT, FIELD_DOUBLE };
struct Field_Ref {
    int record = FIELD_NONE;
    int type = FIELD_I32;
    size_t offset = 0;
};

template <class T>
constexpr int Field_Type_Of()
{
    if constexpr (std::is_same_v<T, float>)
        return FIELD_FLOAT;
    else if constexpr (std::is_same_v<T, double>)
        return FIELD_DOUBLE;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return FIELD_U32;
    else
        return FIELD_I32;
}

#define MODEL_FIELD(f)                                                                          \
    Field_Ref{FIELD_MODEL, Field_Type_Of<std::remove_cvref_t<decltype(std::declval<Inversion_Model>().f)>>(), \
              offsetof(Inversion_Model, f)}
#define SURVEY_FIELD(f)                                                                         \
    Field_Ref{FIELD_SURVEY, Field_Type_Of<std::remove_cvref_t<decltype(std::declval<Survey_Data>().f)>>(), \
              offsetof(Survey_Data, f)}
#define SYSTEM_FIELD(f)                                                                          \
    Field_Ref{FIELD_SYSTEM,                                                                     \
              Field_Type_Of<std::remove_cvref_t<decltype(std::declval<System_Info_Record>().f)>>(),  \
              offsetof(System_Info_Record, f)}

void Use_External_Field(void* address);
constexpr Field_Ref External_U32_Field() { return Field_Ref{FIELD_EXTERNAL, FIELD_U32, 0}; }

double Field_Get(const Field_Ref& field);
// Integers take the value cut towards zero.
void Field_Set(const Field_Ref& field, double value);

// A radio group: buttons first .. last set the field to id - first + offset.
struct Radio_Spec {
    int first = 0;
    int last = 0;
    Field_Ref field;
    int offset = 0;
};
// A check box toggling a 0/1 field.
struct Check_Spec {
    int id = 0;
    Field_Ref field;
};

enum Edit_Flags {
    EDIT_INTEGER = 0x1,        // shown with %d, read as a whole number
    EDIT_KEEP_NONPOSITIVE = 0x2,  // a value of 0 or below leaves the field as it is
    EDIT_KEEP_ZERO = 0x4,      // exactly 0 (or no number) becomes the value at opening
    EDIT_CLAMP_TYPED = 0x8,    // clamp the typed value, then divide by the scale
    EDIT_DIGITS_ONLY = 0x10,   // a whole number without sign; anything else reads as 0
    EDIT_ABSOLUTE = 0x20,      // the absolute value of the typed number
    EDIT_CUSTOM = 0x40,        // shown here, stored by the dialog's own OK hook
};
constexpr double NO_LIMIT = HUGE_VAL;

// An edit: the field times scale is shown with format; OK reads at most
// limit - 1 characters, divides by scale (unless EDIT_CLAMP_TYPED) and then
// replaces a value below low_test by low_value and above high_test by
// high_value.
struct Edit_Spec {
    int id = 0;
    Field_Ref field;
    const char* format = "%.2f";
    double scale = 1.0;
    int limit = 32;
    double low_test = -NO_LIMIT, low_value = -NO_LIMIT;
    double high_test = NO_LIMIT, high_value = NO_LIMIT;
    int flags = 0;
};

// Applies an edit's conversion and clamp to a typed text; the value to store
// (or, for EDIT_KEEP_*, the field's value when the text keeps it).
double Convert_Edit_Text(const Edit_Spec& edit, const char* text, double current, double at_opening);

constexpr int Max_Saved_Fields = 24;
constexpr int Max_Edits = 16;

struct Settings_Dialog {
    const char* name = "";
    const Radio_Spec* radios = nullptr;
    int radio_count = 0;
    const Check_Spec* checks = nullptr;
    int check_count = 0;
    const Edit_Spec* edits = nullptr;
    int edit_count = 0;
    const Field_Ref* restore = nullptr;   // what Cancel writes back
    int restore_count = 0;
    int focus_id = 0;
    int ok_id = ID_OK;
    int cancel_id = ID_CANCEL;
    intptr_t ok_result = 1;
    intptr_t cancel_result = 0;
    void (*on_init)(Window_Handle dialog) = nullptr;
    // Before the common handling of a command; 1 when it took the command.
    int (*on_command)(Window_Handle dialog, int id) = nullptr;
    // After a click's common handling (a radio or check box of the tables).
    void (*on_click)(Window_Handle dialog, int id) = nullptr;
    // After the edits were stored, before the dialog closes.
    void (*on_ok)(Window_Handle dialog) = nullptr;
    void (*on_cancel)(Window_Handle dialog) = nullptr;
    void (*on_paint)(Window_Handle dialog) = nullptr;
};

// The dialog procedure of every table.
intptr_t Settings_Dialog_Proc(const Settings_Dialog* table, Window_Handle dialog, int message,
                              intptr_t wparam);
// The value an edit's field had when the dialog opened.
double Edit_Value_At_Opening(const Settings_Dialog* table, int id);
// The saved copy of a restore-list field.
double Saved_Field_Value(const Settings_Dialog* table, int index);
// Shows the radio of a group's present value (none when it has no button).
void Select_Radio_Of(Window_Handle dialog, const Radio_Spec& radio);
