// Modal dialogs built from the dialog templates of resources/.
//
// A dialog procedure has the window procedure's form. It receives
// MSG_INITDIALOG once the controls exist, MSG_COMMAND with the control id in
// the low word and the notification in the high word when a button is
// pressed or a control changes, and MSG_PAINT; it answers 1 for what it
// handled. The control values are kept here, so the get/set calls behave the
// same with and without a display.
//
// With no display nobody can click: a dialog then runs the script queued for
// its template (tests and unattended use), or, without one, is given its
// first paint and then ends as if Cancel were pressed, saying so on
// standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window.h"

enum { NOTIFY_CLICKED = 0, NOTIFY_SELECTION_CHANGE = 1, NOTIFY_EDIT_CHANGE = 0x300 };
enum { CHECK_OFF = 0, CHECK_ON = 1 };

// The dialog's result given to End_Dialog; -1 when the template is missing.
intptr_t Dialog_Box(const char* template_name, Window_Handle owner, Window_Proc proc);
intptr_t Dialog_Box_Id(int template_id, Window_Handle owner, Window_Proc proc);
int End_Dialog(Window_Handle dialog, intptr_t result);
int Is_Dialog(Window_Handle window);

int Set_Dlg_Item_Text(Window_Handle dialog, int id, const char* text);
// Copies at most size - 1 characters; the length copied.
int Get_Dlg_Item_Text(Window_Handle dialog, int id, char* buffer, int size);
int Set_Dlg_Item_Int(Window_Handle dialog, int id, int value);
// The integer the text starts with; *translated (if given) 0 when it is not one.
int Get_Dlg_Item_Int(Window_Handle dialog, int id, int* translated);
// Writes the value with a printf format such as "%.3f".
int Set_Dlg_Item_Float(Window_Handle dialog, int id, double value, const char* format);
// Reads at most limit - 1 characters of the text as a decimal number (C
// locale); a text that is not a number reads as 0.
double Get_Dlg_Item_Float(Window_Handle dialog, int id, int limit);
int Check_Dlg_Button(Window_Handle dialog, int id, int state);
int Is_Dlg_Button_Checked(Window_Handle dialog, int id);
// Checks id and clears the other buttons first..last.
int Check_Radio_Button(Window_Handle dialog, int first, int last, int id);
int Enable_Dlg_Item(Window_Handle dialog, int id, int enable);
int Is_Dlg_Item_Enabled(Window_Handle dialog, int id);
int Set_Dlg_Item_Focus(Window_Handle dialog, int id);
int Get_Dlg_Focus(Window_Handle dialog);
// List and combo boxes.
int Add_Dlg_List_Item(Window_Handle dialog, int id, const char* text);
int Clear_Dlg_List(Window_Handle dialog, int id);
int Set_Dlg_List_Selection(Window_Handle dialog, int id, int index);
int Get_Dlg_List_Selection(Window_Handle dialog, int id);
int Get_Dlg_List_Count(Window_Handle dialog, int id);
// Scroll bars.
int Set_Dlg_Scroll(Window_Handle dialog, int id, int minimum, int maximum, int position);
int Get_Dlg_Scroll_Position(Window_Handle dialog, int id);

// Acting as the user: a press toggles a check box, checks a radio button
// within its group and sends MSG_COMMAND; typing sets an edit's text and
// sends its change notification. 1 when the control is missing or disabled.
int Press_Dlg_Button(Window_Handle dialog, int id);
int Type_Dlg_Item_Text(Window_Handle dialog, int id, const char* text);
int Choose_Dlg_List_Item(Window_Handle dialog, int id, int index);
// Enter: presses the dialog's default button (1 when it has none or it is
// disabled).
int Press_Dlg_Enter(Window_Handle dialog);
// The button Enter presses: the template's default button, else OK, else
// Yes, else the first push button; 0 when the dialog has no button.
int Default_Dlg_Button(Window_Handle dialog);

// A static control shown as a patch of one colour (a swatch); COLOUR_INVALID
// makes it text again.
int Set_Dlg_Item_Colour(Window_Handle dialog, int id, Colour colour);
Colour Get_Dlg_Item_Colour(Window_Handle dialog, int id);

using Dialog_Script = std::function<void(Window_Handle dialog)>;
// Queues a script for the next opening of the named template.
void Script_Dialog(const char* template_name, Dialog_Script script);
void Clear_Dialog_Scripts();

// For the back end: what a control shows, and the user's changes.
struct Dialog_Control_View {
    int id = 0;
    int kind = 0;
    int flags = 0;
    const char* text = "";
    int checked = 0;
    int enabled = 1;
    int x = 0, y = 0, width = 0, height = 0;   // pixels in the dialog's client area
    Colour fill = COLOUR_INVALID;              // a static's swatch colour
    int is_default = 0;                        // the button Enter presses
};
// The font of the dialog's controls (the one its units come from).
const Draw_Object* Dialog_Font(Window_Handle dialog);
// A control text as shown: the '&' mnemonic markers taken out.
std::string Dialog_Shown_Text(const char* text);
int Dialog_Control_Count(Window_Handle dialog);
int Dialog_Control_At(Window_Handle dialog, int index, Dialog_Control_View* view);
const char* Dialog_List_Item(Window_Handle dialog, int id, int index);
int Dialog_Scroll_Range(Window_Handle dialog, int id, int* minimum, int* maximum, int* position);
void Dialog_User_Clicked(Window_Handle dialog, int id);
void Dialog_User_Edited(Window_Handle dialog, int id, const char* text);
void Dialog_User_Selected(Window_Handle dialog, int id, int index);
void Dialog_User_Scrolled(Window_Handle dialog, int id, int position);
