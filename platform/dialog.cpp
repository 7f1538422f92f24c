/*
 * Runs modal dialogs as ordinary windows with an attached Dialog_State that holds the controls and
 * the result. Dialog_Box builds the state from a template, lets the dialog's procedure initialise
 * it, widens it to fit its texts, and then hands over to a queued script or a message loop until
 * End_Dialog marks it ended. The item functions read and change the stored controls, and changes
 * made by the program are passed on to the back end. Scripted actions send their command to the
 * procedure at once, whereas actions of the user post it. The controls can be reached only while
 * the state is attached, from just before MSG_INITDIALOG until Dialog_Box cleans up.
 */
#include "platform/dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/window_internal.h"

// The stored state of one control, which stays authoritative whether or not a native control
// mirrors it. Look-ups go by id and stop at the first match, so a control that shares its id with
// an earlier one is out of their reach.
struct Dialog_Control {
    int id = 0;
    int kind = 0;
    int flags = 0;
    std::string text;
    int checked = 0;
    int enabled = 1;
    std::vector<std::string> items;
    // -1 means that nothing is selected; otherwise an index into items.
    int selection = -1;
    // The functions that set the position clamp it to this range.
    int scroll_min = 0, scroll_max = 100, scroll_pos = 0;
    Colour fill = COLOUR_INVALID;   // a static shown as a patch of this colour
    // In pixels, converted from dialog units and possibly widened later by Fit_Controls_To_Text.
    Draw_Rect rect;
};

// Created and deleted by Dialog_Box. A window counts as a dialog exactly while its `dialog` member
// points to one of these.
struct Dialog_State {
    const Dialog_Template* dialog_template = nullptr;
    Window_Proc proc = nullptr;
    std::vector<Dialog_Control> controls;
    // Stays 0 if the message loop stops before End_Dialog has been called.
    intptr_t result = 0;
    // Set by End_Dialog while Dialog_Box is still running; Dialog_Box tests it after each step
    // that may have run the dialog's procedure.
    int ended = 0;
    // The first edit control with a nonzero id, until Set_Dlg_Item_Focus changes it.
    int focus_id = 0;
    int default_id = 0;
    Draw_Object* font = nullptr;   // the dialog font: its units and its controls' text
};

namespace {

const char* const dialog_class_name = "#Dialog";
// Answers waiting for dialogs, by template name. Dialog_Box takes the oldest match and removes it,
// so two scripts for one template answer two successive dialogs.
std::deque<std::pair<std::string, Dialog_Script>> scripts;

// Returns null for a window that is not a dialog as well as for an unknown id, so callers need
// only one test. The pointer leads into the dialog's state and must not be kept beyond the dialog.
Dialog_Control* Find_Control(Window_Handle dialog, int id)
{
    if (!Is_Dialog(dialog))
        return nullptr;
    for (Dialog_Control& c : dialog->dialog->controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Tells the back end that a control has new contents. Without a back end or a native window it
// does nothing, and the stored state alone counts.
void Changed(Window_Handle dialog, int id)
{
    const Platform_Backend* b = Platform_Backend_In_Use();
    if (b && b->dialog_item_changed && dialog->native)
        b->dialog_item_changed(dialog, id);
}

// The radio group of the button at index i: from the nearest button flagged
// as a group start (or the first control) to before the next group start.
void Check_In_Group(Window_Handle dialog, size_t i)
{
    std::vector<Dialog_Control>& cs = dialog->dialog->controls;
    size_t first = i;
    // Also stops where the control before is not a radio button. With radio buttons at 3 to 6 and
    // group flags on 3 and 5, a click on 4 goes back to 3, and the loop below ends at 5.
    while (first > 0 && !(cs[first].flags & CONTROL_GROUP) && cs[first - 1].kind == CONTROL_RADIO)
        --first;
    for (size_t j = first; j < cs.size() && cs[j].kind == CONTROL_RADIO; ++j) {
        // The first button may carry the group flag itself, so only a later flag ends the group.
        if (j > first && (cs[j].flags & CONTROL_GROUP))
            break;
        int want = j == i ? 1 : 0;
        // Only buttons whose state really changes are reported to the back end.
        if (cs[j].checked != want) {
            cs[j].checked = want;
            Changed(dialog, cs[j].id);
        }
    }
}

// A press on a control: the change of state a click makes; 1 when refused.
int Click(Window_Handle dialog, int id)
{
    if (!Is_Dialog(dialog))
        return 1;
    std::vector<Dialog_Control>& cs = dialog->dialog->controls;
    for (size_t i = 0; i < cs.size(); ++i) {
        if (cs[i].id != id)
            continue;
        // A disabled control refuses the press, and the callers then send no command.
        if (!cs[i].enabled)
            return 1;
        // A check box toggles and a radio button clears the rest of its group. Other kinds have no
        // state to change, but the press still counts as accepted.
        if (cs[i].kind == CONTROL_CHECKBOX) {
            cs[i].checked = !cs[i].checked;
            Changed(dialog, id);
        } else if (cs[i].kind == CONTROL_RADIO) {
            Check_In_Group(dialog, i);
        }
        return 0;
    }
    return 1;
}

// The text a control shows: a single '&' marks the mnemonic and is not
// drawn, "&&" is drawn as one '&'.
std::string Shown_Text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and lets the next character through, whatever it is: "&File" becomes
        // "File" and "A&&B" becomes "A&B". A lone '&' at the end is dropped.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        out += text[i];
    }
    return out;
}

// Pixels a control needs across for its text in the dialog font beyond
// the text itself: the box of a check box or radio button and the gap to
// its text, the frame and margins of a push button, the indent of a group
// box title.
int Text_Padding(int kind)
{
    switch (kind) {
    case CONTROL_CHECKBOX:
    case CONTROL_RADIO: return 26;
    case CONTROL_BUTTON:
    case CONTROL_DEFAULT_BUTTON: return 14;
    case CONTROL_GROUPBOX: return 20;
    default: return 2;
    }
}

// The ratio by which a control is too narrow for its text (1 when it fits).
// A multi-line static may wrap its text over the lines its height holds.
double Width_Shortfall(const Dialog_Control& c, Draw_Context* probe, int line_height)
{
    // Other kinds, such as edit fields and lists, place no demand on the width.
    if (c.kind != CONTROL_STATIC && c.kind != CONTROL_BUTTON && c.kind != CONTROL_DEFAULT_BUTTON &&
        c.kind != CONTROL_CHECKBOX && c.kind != CONTROL_RADIO && c.kind != CONTROL_GROUPBOX)
        return 1.0;
    if (c.fill != COLOUR_INVALID)
        return 1.0;
    const std::string shown = Shown_Text(c.text);
    const int width = c.rect.right - c.rect.left;
    // A control without width has to be left out here, as the width is the divisor below.
    if (shown.empty() || width <= 0)
        return 1.0;
    Text_Size size;
    Get_Text_Extent(probe, shown.c_str(), static_cast<int>(shown.size()), &size);
    double need = size.width + Text_Padding(c.kind);
    if (c.kind == CONTROL_STATIC && (c.flags & CONTROL_MULTILINE)) {
        // A text of 300 pixels in a static 100 wide and 39 high, with lines of 13, has 3 lines:
        // 302 * 1.2 / 3 = 120.8, a shortfall of about 1.21. Both limits of 1 guard against a
        // division by zero.
        const int lines = std::max(1, (c.rect.bottom - c.rect.top) / std::max(1, line_height));
        // Words do not break evenly: a fifth more than the even share.
        need = lines == 1 ? need : need * 1.2 / lines;
    }
    return std::max(1.0, need / width);
}

// Widens the dialog and its controls by one factor, so that every text
// fits its control in the dialog font (the dialog units follow the font's
// real widths, not its average character); positions scale with the
// widths, so nothing comes to overlap.
void Fit_Controls_To_Text(Window_Handle dialog)
{
    Dialog_State* state = dialog->dialog;
    // One pixel is enough, because the context only serves to measure text.
    Draw_Context* probe = Create_Image_Context(1, 1);
    if (!probe)
        return;
    Select_Object(probe, state->font);
    Text_Metrics tm;
    Get_Text_Metrics(probe, &tm);
    double factor = 1.0;
    for (const Dialog_Control& c : state->controls)
        factor = std::max(factor, Width_Shortfall(c, probe, tm.height));
    Delete_Image_Context(probe);
    if (factor <= 1.0)
        return;
    int screen_w = 0, screen_h = 0;
    Get_Screen_Size(&screen_w, &screen_h);
    // The dialog may grow to 95% of the screen width: one of 400 pixels on a screen of 1000 gets
    // at most the factor 2.375. The limit of 1 below keeps a dialog that is already wider from
    // being shrunk.
    const double widest = dialog->width > 0 ? 0.95 * screen_w / dialog->width : factor;
    factor = std::min(factor, std::max(1.0, widest));
    // Edges are scaled rather than widths, so two controls that meet at the same x still meet
    // after rounding up.
    auto scale = [factor](int x) { return static_cast<int>(std::ceil(x * factor)); };
    for (Dialog_Control& c : state->controls) {
        c.rect.left = scale(c.rect.left);
        c.rect.right = scale(c.rect.right);
    }
    Move_Window(dialog, dialog->x, dialog->y, scale(dialog->width), dialog->height);
}

// The button that Enter presses: the template's default button, else OK,
// else Yes, else the first push button.
int Find_Default_Button(const Dialog_State* state)
{
    for (const Dialog_Control& c : state->controls)
        if (c.kind == CONTROL_DEFAULT_BUTTON)
            return c.id;
    // The ids form the outer loop, so OK wins even when Yes comes earlier in the template.
    for (int wanted : {static_cast<int>(ID_OK), static_cast<int>(ID_YES)})
        for (const Dialog_Control& c : state->controls)
            if (c.kind == CONTROL_BUTTON && c.id == wanted)
                return c.id;
    for (const Dialog_Control& c : state->controls)
        if (c.kind == CONTROL_BUTTON)
            return c.id;
    // 0 stands for no button, and Press_Dlg_Enter then reports failure.
    return 0;
}

void Register_Dialog_Class()
{
    Window_Class c;
    c.name = dialog_class_name;
    c.proc = Dialog_Window_Proc;
    c.background = MENU_COLOUR;
    Register_Window_Class(&c);   // refused harmlessly when registered before
}

}  // namespace

// The dialog's own procedure sees each message first, and a nonzero return ends the handling.
// Messages that arrive while no state is attached, as during creation and destruction, get the
// default treatment.
intptr_t Dialog_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    Dialog_State* state = window->dialog;
    if (!state)
        return Default_Window_Proc(window, message, wparam, lparam);
    intptr_t handled = state->proc ? state->proc(window, message, wparam, lparam) : 0;
    // The procedure may have destroyed the window, so it is checked again before the defaults
    // below use it.
    if (handled || !Is_Window(window))
        return handled;
    switch (message) {
    case MSG_PAINT:
        Begin_Paint(window);
        End_Paint(window);
        return 0;
    case MSG_CLOSE:
        // Closing the window acts as a press of Cancel. The dialog goes away only if its procedure
        // answers that command with End_Dialog.
        Send_Message(window, MSG_COMMAND, Make_Param(ID_CANCEL, NOTIFY_CLICKED), 0);
        return 0;
    default:
        return 0;
    }
}

intptr_t Dialog_Box_Id(int template_id, Window_Handle owner, Window_Proc proc)
{
    const Dialog_Template* t = Find_Dialog_Template_Id(template_id);
    return t ? Dialog_Box(t->name, owner, proc) : -1;
}

// Returns what End_Dialog was given, or -1 when the template is unknown or the window cannot be
// created. The call comes back only when the dialog is over, and it owns the state and the font
// throughout.
intptr_t Dialog_Box(const char* template_name, Window_Handle owner, Window_Proc proc)
{
    const Dialog_Template* t = Find_Dialog_Template(template_name);
    if (!t)
        return -1;
    Register_Dialog_Class();

    // Dialog units from the dialog font: a quarter of its average character
    // width across and an eighth of its height down.
    Draw_Object* font = Create_Font(-(t->font_points * 96 + 36) / 72, 0, FONT_NORMAL, 0, 0, t->font_face);
    Draw_Context* probe = Create_Image_Context(1, 1);
    Select_Object(probe, font);
    Text_Metrics tm;
    Get_Text_Metrics(probe, &tm);
    Delete_Image_Context(probe);
    int bx = tm.ave_char_width > 0 ? tm.ave_char_width : 6;
    int by = tm.height > 0 ? tm.height : 13;
    // Adding half the divisor rounds to the nearest pixel: 7 units at a character width of 6 give
    // (42 + 2) / 4 = 11.
    auto px = [bx](int du) { return (du * bx + 2) / 4; };
    auto py = [by](int du) { return (du * by + 4) / 8; };

    Window_Handle dialog = Create_Window(dialog_class_name, t->caption, WINDOW_OVERLAPPED, px(t->x), py(t->y),
                                         px(t->width), py(t->height), owner);
    // No state owns the font yet, so it has to be released here.
    if (!dialog) {
        Delete_Object(font);
        return -1;
    }
    Dialog_State* state = new Dialog_State;
    state->dialog_template = t;
    state->proc = proc;
    state->font = font;
    for (int i = 0; i < t->count; ++i) {
        const Dialog_Control_Template& ct = t->controls[i];
        Dialog_Control c;
        c.id = ct.id;
        c.kind = ct.kind;
        c.flags = ct.flags;
        c.text = ct.text ? ct.text : "";
        c.enabled = !(ct.flags & CONTROL_DISABLED);
        // The right and bottom edges are converted from the summed units, not from a rounded width
        // added to the left edge, so neighbours that share an edge in the template share it in
        // pixels.
        c.rect = Draw_Rect{px(ct.x), py(ct.y), px(ct.x + ct.width), py(ct.y + ct.height)};
        if (c.kind == CONTROL_EDIT && !state->focus_id)
            state->focus_id = c.id;
        state->controls.push_back(c);
    }
    state->default_id = Find_Default_Button(state);
    // From here on Is_Dialog holds and the item functions work, which the procedure needs during
    // MSG_INITDIALOG.
    dialog->dialog = state;

    // The controls are laid out for the texts the dialog starts with, so
    // the window system builds them after the initialisation.
    Send_Message(dialog, MSG_INITDIALOG, state->focus_id, 0);
    // The procedure may already have ended the dialog or destroyed its window while initialising.
    if (Is_Window(dialog) && !state->ended)
        Fit_Controls_To_Text(dialog);
    const Platform_Backend* b = Platform_Backend_In_Use();
    if (b && b->dialog_created && dialog->native && Is_Window(dialog))
        b->dialog_created(dialog);
    std::string name = t->name;
    Dialog_Script script;
    // The script is moved out and erased before it runs, so a dialog of the same template opened
    // from within it takes the next one in the queue. It is used up even if the dialog ended
    // during initialisation.
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
        if (it->first == name) {
            script = std::move(it->second);
            scripts.erase(it);
            break;
        }
    }
    if (!state->ended)
        Show_Window(dialog, SHOW_NORMAL);
    // A script takes the place of the message loop, also when a back end is present.
    if (script || Platform_Is_Headless()) {
        // No loop runs on this path to deliver a paint message, so one is sent directly.
        if (!state->ended)
            Send_Message(dialog, MSG_PAINT, 0, 0);
        if (!state->ended && script)
            script(dialog);
        // With nobody to answer, Cancel is pressed first so that the procedure can react as it
        // would to a user.
        if (!state->ended && !script) {
            std::fprintf(stderr, "[%s] cancelled: no one can answer this dialog here\n", t->caption);
            Send_Message(dialog, MSG_COMMAND, Make_Param(ID_CANCEL, NOTIFY_CLICKED), 0);
        }
        // Ends the dialog by force if the script or the Cancel press left it open; otherwise it
        // would stay up with no loop to serve it.
        if (!state->ended && Is_Window(dialog))
            End_Dialog(dialog, ID_CANCEL);
    } else {
        // Modal loop: messages of every window go on being dispatched (the
        // window system keeps input away from the others).
        Message msg;
        while (!state->ended && Is_Window(dialog)) {
            // A zero return stops this loop as well, and the message goes back to the queue so
            // that the loop outside receives it too.
            if (!Get_Message(&msg)) {
                Push_Back_Message(&msg);
                break;
            }
            Dispatch_Message(&msg);
        }
    }
    intptr_t result = state->result;
    // Detached before the window is destroyed, so that messages sent during destruction do not
    // reach the procedure or the deleted state.
    dialog->dialog = nullptr;
    Delete_Object(state->font);
    delete state;
    Destroy_Window(dialog);
    return result;
}

// Only records the result and hides the window. The state survives until Dialog_Box resumes, so a
// procedure may call this in the middle of a message and still read its controls afterwards. A
// second call replaces the result.
int End_Dialog(Window_Handle dialog, intptr_t result)
{
    if (!Is_Dialog(dialog))
        return 1;
    dialog->dialog->result = result;
    dialog->dialog->ended = 1;
    Show_Window(dialog, SHOW_HIDE);
    return 0;
}

// The window test must come first, as it decides whether the handle may be followed at all.
int Is_Dialog(Window_Handle window) { return Is_Window(window) && window->dialog != nullptr; }

// Sends no command to the procedure, so a handler can set texts without triggering itself;
// Type_Dlg_Item_Text is the variant that notifies.
int Set_Dlg_Item_Text(Window_Handle dialog, int id, const char* text)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 1;
    c->text = text ? text : "";
    Changed(dialog, id);
    return 0;
}

// Copies at most size - 1 characters and returns their number: "hello" into a buffer of 4 gives
// "hel" and 3. The buffer is emptied first, so an unknown id leaves an empty string.
int Get_Dlg_Item_Text(Window_Handle dialog, int id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 0;
    size_t n = std::min(c->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, c->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int Set_Dlg_Item_Int(Window_Handle dialog, int id, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return Set_Dlg_Item_Text(dialog, id, text);
}

// Reads the leading number and ignores what follows, so "12 m" gives 12. *translated tells a real
// 0 from a text without a number or a missing control.
int Get_Dlg_Item_Int(Window_Handle dialog, int id, int* translated)
{
    char text[64];
    Get_Dlg_Item_Text(dialog, id, text, sizeof text);
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    int ok = end != text;
    if (translated)
        *translated = ok;
    return ok ? static_cast<int>(v) : 0;
}

// The format must take exactly one double; null selects "%g". The result is cut to 63 characters.
int Set_Dlg_Item_Float(Window_Handle dialog, int id, double value, const char* format)
{
    char text[64];
    std::snprintf(text, sizeof text, format ? format : "%g", value);
    return Set_Dlg_Item_Text(dialog, id, text);
}

// `limit` counts the terminator: 5 reads four characters, so "12.345" gives 12.3. A limit outside
// 1 to 256 means the whole buffer, and a text without a number gives 0.
double Get_Dlg_Item_Float(Window_Handle dialog, int id, int limit)
{
    char text[256];
    if (limit <= 0 || limit > static_cast<int>(sizeof text))
        limit = sizeof text;
    Get_Dlg_Item_Text(dialog, id, text, limit);
    return std::atof(text);
}

// Sets this one control and leaves the rest of a radio group alone, which is the task of
// Check_Radio_Button.
int Check_Dlg_Button(Window_Handle dialog, int id, int state)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 1;
    c->checked = state ? 1 : 0;
    Changed(dialog, id);
    return 0;
}

int Is_Dlg_Button_Checked(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? c->checked : 0;
}

// Goes by the range of ids, not by group flags or kinds, so the range must hold nothing but the
// group. An id outside it clears all of them.
int Check_Radio_Button(Window_Handle dialog, int first, int last, int id)
{
    if (!Is_Dialog(dialog))
        return 1;
    for (Dialog_Control& c : dialog->dialog->controls) {
        if (c.id < first || c.id > last)
            continue;
        int want = c.id == id ? 1 : 0;
        if (c.checked != want) {
            c.checked = want;
            Changed(dialog, c.id);
        }
    }
    return 0;
}

// A disabled control refuses presses, typed text and list choices from scripts, while the program
// can still set its contents.
int Enable_Dlg_Item(Window_Handle dialog, int id, int enable)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 1;
    c->enabled = enable ? 1 : 0;
    Changed(dialog, id);
    return 0;
}

int Is_Dlg_Item_Enabled(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? c->enabled : 0;
}

int Set_Dlg_Item_Focus(Window_Handle dialog, int id)
{
    if (!Find_Control(dialog, id))
        return 1;
    dialog->dialog->focus_id = id;
    Changed(dialog, id);
    return 0;
}

int Get_Dlg_Focus(Window_Handle dialog) { return Is_Dialog(dialog) ? dialog->dialog->focus_id : 0; }

// Returns the index of the new item, or -1 for an unknown control. The selection does not move.
int Add_Dlg_List_Item(Window_Handle dialog, int id, const char* text)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return -1;
    c->items.emplace_back(text ? text : "");
    Changed(dialog, id);
    return static_cast<int>(c->items.size()) - 1;
}

int Clear_Dlg_List(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 1;
    c->items.clear();
    c->selection = -1;
    Changed(dialog, id);
    return 0;
}

// -1 clears the selection. A combo box also takes over the text of the chosen item, but keeps its
// old text when the selection is cleared.
int Set_Dlg_List_Selection(Window_Handle dialog, int id, int index)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c || index < -1 || index >= static_cast<int>(c->items.size()))
        return 1;
    c->selection = index;
    if (c->kind == CONTROL_COMBOBOX && index >= 0)
        c->text = c->items[static_cast<size_t>(index)];
    Changed(dialog, id);
    return 0;
}

int Get_Dlg_List_Selection(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? c->selection : -1;
}

int Get_Dlg_List_Count(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? static_cast<int>(c->items.size()) : 0;
}

int Set_Dlg_Scroll(Window_Handle dialog, int id, int minimum, int maximum, int position)
{
    Dialog_Control* c = Find_Control(dialog, id);
    // An inverted range is refused before std::clamp, whose behaviour is undefined for one.
    if (!c || maximum < minimum)
        return 1;
    c->scroll_min = minimum;
    c->scroll_max = maximum;
    c->scroll_pos = std::clamp(position, minimum, maximum);
    Changed(dialog, id);
    return 0;
}

int Get_Dlg_Scroll_Position(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? c->scroll_pos : 0;
}

// The state changes before the command is sent, so the procedure already sees the new check mark.
// It has dealt with the press by the time this returns.
int Press_Dlg_Button(Window_Handle dialog, int id)
{
    if (Click(dialog, id) != 0)
        return 1;
    Send_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_CLICKED), 0);
    return 0;
}

int Type_Dlg_Item_Text(Window_Handle dialog, int id, const char* text)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c || !c->enabled)
        return 1;
    c->text = text ? text : "";
    Changed(dialog, id);
    Send_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_EDIT_CHANGE), 0);
    return 0;
}

int Choose_Dlg_List_Item(Window_Handle dialog, int id, int index)
{
    Dialog_Control* c = Find_Control(dialog, id);
    // The selection is made as part of the test, so a bad index returns 1 without notifying the
    // procedure.
    if (!c || !c->enabled || Set_Dlg_List_Selection(dialog, id, index) != 0)
        return 1;
    Send_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_SELECTION_CHANGE), 0);
    return 0;
}

void Script_Dialog(const char* template_name, Dialog_Script script)
{
    scripts.emplace_back(template_name ? template_name : "", std::move(script));
}

void Clear_Dialog_Scripts() { scripts.clear(); }

int Dialog_Control_Count(Window_Handle dialog)
{
    return Is_Dialog(dialog) ? static_cast<int>(dialog->dialog->controls.size()) : 0;
}

// The text in the view is borrowed from the control and holds only until that text changes or the
// dialog ends.
int Dialog_Control_At(Window_Handle dialog, int index, Dialog_Control_View* view)
{
    if (!view || index < 0 || index >= Dialog_Control_Count(dialog))
        return 1;
    const Dialog_Control& c = dialog->dialog->controls[static_cast<size_t>(index)];
    view->id = c.id;
    view->kind = c.kind;
    view->flags = c.flags;
    view->text = c.text.c_str();
    view->checked = c.checked;
    view->enabled = c.enabled;
    view->x = c.rect.left;
    view->y = c.rect.top;
    view->width = c.rect.right - c.rect.left;
    view->height = c.rect.bottom - c.rect.top;
    view->fill = c.fill;
    // Id 0 is excluded because a default_id of 0 means that there is no default button.
    view->is_default = c.id != 0 && c.id == dialog->dialog->default_id;
    return 0;
}

// The string belongs to the list, so the pointer must not be used after items are added or
// cleared.
const char* Dialog_List_Item(Window_Handle dialog, int id, int index)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size()))
        return nullptr;
    return c->items[static_cast<size_t>(index)].c_str();
}

int Dialog_Scroll_Range(Window_Handle dialog, int id, int* minimum, int* maximum, int* position)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return 1;
    *minimum = c->scroll_min;
    *maximum = c->scroll_max;
    *position = c->scroll_pos;
    return 0;
}

// The user's actions arrive from the window system's event handling, so
// their commands are posted rather than sent.
void Dialog_User_Clicked(Window_Handle dialog, int id)
{
    if (Click(dialog, id) == 0)
        Post_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_CLICKED), 0);
}

// Changed is not called, as the new text came from the window system's own side.
void Dialog_User_Edited(Window_Handle dialog, int id, const char* text)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return;
    c->text = text ? text : "";
    Post_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_EDIT_CHANGE), 0);
}

// Checks the index as Set_Dlg_List_Selection does, but only posts the command instead of also
// updating the back end.
void Dialog_User_Selected(Window_Handle dialog, int id, int index)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c || index < -1 || index >= static_cast<int>(c->items.size()))
        return;
    c->selection = index;
    if (c->kind == CONTROL_COMBOBOX && index >= 0)
        c->text = c->items[static_cast<size_t>(index)];
    Post_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_SELECTION_CHANGE), 0);
}

void Dialog_User_Scrolled(Window_Handle dialog, int id, int position)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c)
        return;
    c->scroll_pos = std::clamp(position, c->scroll_min, c->scroll_max);
    // Scrolling has no notification of its own here; the procedure gets the one for a selection
    // change with the id of the scroll control.
    Post_Message(dialog, MSG_COMMAND, Make_Param(id, NOTIFY_SELECTION_CHANGE), 0);
}

// Only statics accept a colour. One set during MSG_INITDIALOG also takes the control out of the
// width fitting, which skips colour patches.
int Set_Dlg_Item_Colour(Window_Handle dialog, int id, Colour colour)
{
    Dialog_Control* c = Find_Control(dialog, id);
    if (!c || c->kind != CONTROL_STATIC)
        return 1;
    c->fill = colour;
    Changed(dialog, id);
    return 0;
}

Colour Get_Dlg_Item_Colour(Window_Handle dialog, int id)
{
    Dialog_Control* c = Find_Control(dialog, id);
    return c ? c->fill : COLOUR_INVALID;
}

int Default_Dlg_Button(Window_Handle dialog) { return Is_Dialog(dialog) ? dialog->dialog->default_id : 0; }

// Goes through Press_Dlg_Button, so Enter does nothing and returns 1 while the default button is
// disabled.
int Press_Dlg_Enter(Window_Handle dialog)
{
    const int id = Default_Dlg_Button(dialog);
    return id ? Press_Dlg_Button(dialog, id) : 1;
}

// The font still belongs to the dialog, which deletes it on closing.
const Draw_Object* Dialog_Font(Window_Handle dialog) { return Is_Dialog(dialog) ? dialog->dialog->font : nullptr; }

std::string Dialog_Shown_Text(const char* text) { return Shown_Text(text ? text : ""); }
