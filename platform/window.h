// Windows, their procedures, the message queue and the message loop.
//
// Every window belongs to a registered class whose procedure receives the
// program's own messages (below). A window draws into its own image (its
// drawing context); painting a window means drawing into that image between
// Begin_Paint and End_Paint, after which the window system shows it. Child
// windows sit at their position inside their parent's client area.
//
// One user-interface thread: messages are posted to one queue; paint
// messages are made when the queue is empty and a window is invalid, timer
// messages when a timer is due. Sent messages call the procedure at once.
#pragma once

#include <cstdint>

#include "platform/draw.h"
#include "platform/window_types.h"

using Window_Proc = intptr_t (*)(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);

// Message ids.
enum {
    MSG_NULL = 0x0000,
    MSG_CREATE = 0x0001,
    MSG_DESTROY = 0x0002,
    MSG_SIZE = 0x0005,       // lparam: client width | height << 16
    MSG_PAINT = 0x000F,
    MSG_CLOSE = 0x0010,
    MSG_QUIT = 0x0012,       // wparam: exit code
    MSG_KEYDOWN = 0x0100,    // wparam: key code (KEY_*, or the upper-case letter / digit)
    MSG_KEYUP = 0x0101,
    MSG_CHAR = 0x0102,       // wparam: the character
    MSG_SYSCHAR = 0x0106,    // a character typed with Alt held
    MSG_INITDIALOG = 0x0110,
    MSG_COMMAND = 0x0111,    // wparam: id | notification << 16; lparam: the control, or 0
    MSG_TIMER = 0x0113,      // wparam: timer id
    MSG_MOUSEMOVE = 0x0200,  // lparam: x | y << 16 in client pixels
    MSG_LBUTTONDOWN = 0x0201,
    MSG_LBUTTONUP = 0x0202,
    MSG_RBUTTONDOWN = 0x0204,
    MSG_RBUTTONUP = 0x0205,
    MSG_USER = 0x0400,
};

// Key codes of MSG_KEYDOWN besides letters and digits.
enum {
    KEY_BACK = 0x08, KEY_TAB = 0x09, KEY_RETURN = 0x0D, KEY_ESCAPE = 0x1B, KEY_SPACE = 0x20,
    KEY_PRIOR = 0x21, KEY_NEXT = 0x22, KEY_END = 0x23, KEY_HOME = 0x24,
    KEY_LEFT = 0x25, KEY_UP = 0x26, KEY_RIGHT = 0x27, KEY_DOWN = 0x28, KEY_DELETE = 0x2E,
    KEY_F1 = 0x70,
};

// Command ids of the standard buttons.
enum { ID_OK = 1, ID_CANCEL = 2, ID_YES = 6, ID_NO = 7 };

inline intptr_t Make_Param(int low, int high)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                 ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}
inline int Low_Word(intptr_t v) { return static_cast<int>(v & 0xFFFF); }
inline int High_Word(intptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
inline int Signed_Low(intptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int Signed_High(intptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

struct Window_Class {
    const char* name = "";
    Window_Proc proc = nullptr;
    int menu_id = 0;              // menu resource shown as the window's menu bar, 0 none
    Colour background = WINDOW_COLOUR;
    int extra_words = 0;          // words of Set_Window_Word, at most 8
    // 1: the window's image is its picture, kept until the program draws
    // over it or erases it (Erase_Window); paints of the window system
    // (a box closed over it, a new size, an invalidation with erase) never
    // blank it.
    int keep_picture = 0;
};
// 0 on success; 1 when the name is taken or empty.
int Register_Window_Class(const Window_Class* window_class);
void Unregister_All_Window_Classes();

enum {
    WINDOW_OVERLAPPED = 0x1,      // a top-level window with caption and sizing border
    WINDOW_CHILD = 0x2,
    WINDOW_BORDER = 0x4,          // a thin border
    WINDOW_VISIBLE = 0x8,
};
constexpr int USE_DEFAULT = -32768;

// Creates a window of a registered class and sends it MSG_CREATE; the size
// is that of the client area. Null when the class is unknown or when the
// procedure answers MSG_CREATE with -1.
Window_Handle Create_Window(const char* class_name, const char* title, int style, int x, int y,
                            int width, int height, Window_Handle parent);
// Sends MSG_DESTROY to the window and its children (children after their
// parent) and then releases them.
int Destroy_Window(Window_Handle window);
int Is_Window(Window_Handle window);

enum { SHOW_HIDE = 0, SHOW_NORMAL = 1, SHOW_MAXIMIZED = 3 };
int Show_Window(Window_Handle window, int mode);
int Is_Window_Visible(Window_Handle window);
int Move_Window(Window_Handle window, int x, int y, int width, int height);
int Set_Window_Text(Window_Handle window, const char* text);
const char* Get_Window_Text(Window_Handle window);
Window_Handle Get_Parent(Window_Handle window);
const char* Get_Class_Name(Window_Handle window);
// The client area's size and the position in the parent's client area.
int Get_Client_Rect(Window_Handle window, Draw_Rect* rect);
int Get_Window_Position(Window_Handle window, int* x, int* y);
intptr_t Get_Window_Word(Window_Handle window, int index);
intptr_t Set_Window_Word(Window_Handle window, int index, intptr_t value);

// The window's own image, for drawing outside paint messages as well.
Draw_Context* Get_Window_DC(Window_Handle window);
// Marks the window for a paint message; erase clears it to its class background first.
int Invalidate_Window(Window_Handle window, int erase);
int Validate_Window(Window_Handle window);
// Fills the window's image with its class background now and shows it.
int Erase_Window(Window_Handle window);
// Sends the paint message now when the window is invalid.
int Update_Window(Window_Handle window);
Draw_Context* Begin_Paint(Window_Handle window);
int End_Paint(Window_Handle window);
// Tells the window system that the window's image changed outside a paint.
int Present_Window(Window_Handle window);
// A picture of the window's client area with its visible children drawn
// over it, as the screen shows it; the caller deletes it.
Draw_Context* Grab_Window_Image(Window_Handle window);

intptr_t Send_Message(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
int Post_Message(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
void Post_Quit_Message(int exit_code);
intptr_t Default_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);

struct Message {
    Window_Handle window = nullptr;
    int message = MSG_NULL;
    intptr_t wparam = 0;
    intptr_t lparam = 0;
};
// Waits for the next message; 0 when it is MSG_QUIT, 1 otherwise. With no
// window system and nothing to wait for it answers MSG_QUIT with code -1
// rather than wait for ever.
int Get_Message(Message* msg);
// Takes the next message without waiting; 1 when there was one.
int Peek_Message(Message* msg);
intptr_t Dispatch_Message(const Message* msg);
// Puts a message back at the head of the queue.
void Push_Back_Message(const Message* msg);

struct Accelerator;
// Sends MSG_COMMAND for the accelerator that the message matches; 1 when it did.
int Translate_Accelerator(Window_Handle window, int table_id, const Message* msg);
// The standard loop: until the quit message, returning its exit code.
int Run_Message_Loop(int accelerator_table_id);

int Set_Timer(Window_Handle window, int timer_id, int milliseconds);
int Kill_Timer(Window_Handle window, int timer_id);

enum { CURSOR_ARROW = 0, CURSOR_WAIT = 1 };
void Set_Cursor(int cursor);
int Get_Screen_Size(int* width, int* height);
// 1 when no one can see the windows (no display; the offscreen platform or
// no window system at all): boxes and dialogs then never wait for a click.
int Platform_Is_Headless();
// Lets the window system handle what is pending (paints, geometry) without
// dispatching any of the program's messages.
void Flush_Window_System();
void Set_Platform_Headless(int headless);
// Milliseconds from an arbitrary start.
uint64_t Tick_Milliseconds();
