// The program's resources as data: menus, accelerator tables, the string
// table and dialog templates. The tables themselves live in resources/; the
// window system builds menu bars and dialogs from them.
#pragma once

// A menu is a flat list: MENU_POPUP opens a submenu with its text, MENU_END
// closes the innermost one.
enum Menu_Entry_Kind { MENU_ITEM = 0, MENU_SEPARATOR = 1, MENU_POPUP = 2, MENU_END = 3 };
struct Menu_Entry {
    int kind = MENU_ITEM;
    int id = 0;
    const char* text = "";
};
struct Menu_Resource {
    int id = 0;
    const Menu_Entry* entries = nullptr;
    int count = 0;
};

// An accelerator matches a character typed with the given modifiers.
enum { ACCEL_ALT = 0x1, ACCEL_CONTROL = 0x2 };
struct Accelerator {
    int character = 0;
    int modifiers = 0;
    int command = 0;
};
struct Accelerator_Table {
    int id = 0;
    const Accelerator* entries = nullptr;
    int count = 0;
};

struct String_Resource {
    int id = 0;
    const char* text = "";
};

// Dialog templates: positions and sizes in dialog units (a quarter of the
// dialog font's average character width across, an eighth of its height down).
enum Control_Kind {
    CONTROL_STATIC = 1, CONTROL_EDIT, CONTROL_BUTTON, CONTROL_DEFAULT_BUTTON, CONTROL_CHECKBOX,
    CONTROL_RADIO, CONTROL_LISTBOX, CONTROL_COMBOBOX, CONTROL_SCROLLBAR, CONTROL_GROUPBOX,
    CONTROL_ICON
};
enum Control_Flags {
    CONTROL_GROUP = 0x1,       // starts a group of radio buttons
    CONTROL_DISABLED = 0x2,
    CONTROL_MULTILINE = 0x4,
    CONTROL_CENTRE = 0x8,      // centred text of a static
    CONTROL_RIGHT = 0x10,
    CONTROL_VERTICAL = 0x20,   // vertical scroll bar
    CONTROL_READONLY = 0x40,
};
struct Dialog_Control_Template {
    int id = 0;
    int kind = CONTROL_STATIC;
    const char* text = "";
    int x = 0, y = 0, width = 0, height = 0;
    int flags = 0;
};
struct Dialog_Template {
    const char* name = "";          // e.g. "MesspDiaBox"
    int id = 0;                     // numeric resource id, 0 when named only
    const char* caption = "";
    int x = 0, y = 0, width = 0, height = 0;
    const char* font_face = "Arial";
    int font_points = 8;
    const Dialog_Control_Template* controls = nullptr;
    int count = 0;
};

const Menu_Resource* Find_Menu(int id);
// The text of a command in a menu, with its '&' markers; null when absent.
const char* Find_Menu_Text(int menu_id, int command_id);
const Accelerator_Table* Find_Accelerators(int id);
// Copies string resource id into buffer (at most size - 1 characters); its length, 0 when absent.
int Load_String(int id, char* buffer, int size);
const Dialog_Template* Find_Dialog_Template(const char* name);
const Dialog_Template* Find_Dialog_Template_Id(int id);
// Adds a template that is not in the program's tables (made at run time);
// the caller keeps it alive. Found before the built-in ones.
void Add_Dialog_Template(const Dialog_Template* dialog);
// The Display Window's templates (resources/display_templates.cpp).
const Dialog_Template* Find_Display_Dialog_Template(const char* name);
const Dialog_Template* Display_Dialog_Template_At(int index);
// Every template known now, by index from 0 (the program's tables, then
// those added at run time); null past the last.
const Dialog_Template* Dialog_Template_At(int index);

// The Display Window's dialog templates that are added when a command first
// needs them (resources/display_colour_templates.cpp,
// display_analysis_templates.cpp and statistics_templates.cpp); each adds its
// templates once.
void Register_Display_Colour_Templates();
void Register_Display_Analysis_Templates();
void Register_Statistics_Templates();
