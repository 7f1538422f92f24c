/*
 * Keeps the windows, their classes, timers and message queue, and drives the window procedures on
 * top of an optional back end. Peek_Message lets the back end handle its events and then takes the
 * next message; Dispatch_Message hands it through Send_Message to the window's procedure or to the
 * dialog procedure. Painting goes into an image owned by each window, and the back end is told
 * through Notify when that image or the window's state changes. The shared lists have no lock, so
 * calls must come from one thread. Handles are checked against the live list, which lets callers
 * hold a handle after its window is gone.
 */
#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/backend.h"
#include "platform/kernel.h"
#include "platform/window_internal.h"

namespace {

struct Timer {
    Window_Handle window;
    int id;
    int interval;
    // Tick_Milliseconds value at or after which the timer fires.
    uint64_t due;
};

std::vector<Window_Class> classes;
std::vector<std::string> class_names;   // owned copies of the class names
std::vector<Window_Handle> windows;      // live windows in creation order
std::vector<Window_Handle> released;     // destroyed records, freed at exit
std::deque<Message> queue;
std::vector<Timer> timers;
int quit_posted = 0;
int quit_code = 0;
// -1 means no override; 0 or more is returned as it stands by Platform_Is_Headless.
int headless_override = -1;

// Frees the window records at program exit. Defined after the lists, so it
// is destroyed (and runs) before them; no window procedure runs by then.
struct Window_Records_At_Exit {
    ~Window_Records_At_Exit()
    {
        // Destroy_Window has already deleted the images of these records, so only the records are
        // left to free. Live windows below still own theirs.
        for (Window_Handle w : released)
            delete w;
        released.clear();
        for (Window_Handle w : windows) {
            Delete_Image_Context(w->image);
            delete w;
        }
        windows.clear();
    }
} window_records_at_exit;

const Platform_Backend* Backend() { return Platform_Backend_In_Use(); }

const Window_Class* Find_Class(const char* name)
{
    for (const Window_Class& c : classes)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// One hidden ancestor is enough to hide the window, and hidden windows get no MSG_PAINT. They stay
// invalid and are painted once the whole chain is visible.
bool Shown_On_Screen(Window_Handle w)
{
    for (; w; w = w->parent)
        if (!w->visible)
            return false;
    return true;
}

// Does nothing for a window without a native counterpart, so callers need not test for a back end.
void Notify(Window_Handle w, int change)
{
    const Platform_Backend* b = Backend();
    if (b && b->window_changed && w->native)
        b->window_changed(w, change);
}

// Climbs only through WINDOW_CHILD windows: a window that has a parent but lacks that style is its
// own top level.
Window_Handle Top_Level(Window_Handle w)
{
    while (w && w->parent && (w->style & WINDOW_CHILD))
        w = w->parent;
    return w;
}

// Fixed priority: posted messages, then quit, then due timers, then painting. Quit therefore
// arrives only after the queue has drained, and a window is painted only when nothing else is
// waiting.
int Take_Message(Message* msg)
{
    if (!queue.empty()) {
        *msg = queue.front();
        queue.pop_front();
        return 1;
    }
    if (quit_posted) {
        quit_posted = 0;
        *msg = Message{nullptr, MSG_QUIT, quit_code, 0};
        return 1;
    }
    uint64_t now = Tick_Milliseconds();
    for (Timer& t : timers) {
        if (t.due <= now) {
            // Counted from now and not from the old due time, so missed ticks merge. With interval
            // 100, due 1000 and now 1350, one message is given and the next is due at 1450.
            t.due = now + static_cast<uint64_t>(t.interval);
            *msg = Message{t.window, MSG_TIMER, t.id, 0};
            return 1;
        }
    }
    for (Window_Handle w : windows) {
        // The flag is left set here. The same window is offered again until Begin_Paint, End_Paint
        // or Validate_Window clears it.
        if (w->invalid && Shown_On_Screen(w)) {
            *msg = Message{w, MSG_PAINT, 0, 0};
            return 1;
        }
    }
    return 0;
}

// Milliseconds until the next timer is due, -1 without timers.
int Next_Timer_Wait()
{
    if (timers.empty())
        return -1;
    uint64_t now = Tick_Milliseconds(), first = UINT64_MAX;
    for (const Timer& t : timers)
        first = std::min(first, t.due);
    // A due time already past gives 0, which also keeps the unsigned subtraction from wrapping.
    // The cap of 1 << 30 keeps the result within int.
    return first <= now ? 0 : static_cast<int>(std::min<uint64_t>(first - now, 1u << 30));
}

}  // namespace

int Register_Window_Class(const Window_Class* window_class)
{
    // Null, unnamed and already registered classes are refused with 1, so the first registration
    // of a name stands.
    if (!window_class || !window_class->name || !window_class->name[0] || Find_Class(window_class->name))
        return 1;
    class_names.emplace_back(window_class->name);
    Window_Class c = *window_class;
    // Matches the eight word slots that Get_Window_Word and Set_Window_Word accept.
    c.extra_words = std::clamp(c.extra_words, 0, 8);
    classes.push_back(c);
    // Point the stored classes at the owned names (the vector of names may have moved).
    for (size_t i = 0; i < classes.size(); ++i)
        classes[i].name = class_names[i].c_str();
    return 0;
}

void Unregister_All_Window_Classes()
{
    classes.clear();
    class_names.clear();
}

// Returns nullptr for an unknown class, a dead parent, a failed image, or a window refused or
// destroyed during MSG_CREATE. The window is in the live list before that message, because
// Send_Message ignores handles that are not.
Window_Handle Create_Window(const char* class_name, const char* title, int style, int x, int y,
                            int width, int height, Window_Handle parent)
{
    const Window_Class* c = class_name ? Find_Class(class_name) : nullptr;
    if (!c || (parent && !Is_Window(parent)))
        return nullptr;
    Window_Handle w = new Platform_Window;
    // The window gets its own copy of the class and its name, so Unregister_All_Window_Classes
    // does not leave it with dangling pointers.
    w->window_class = *c;
    w->class_name = c->name;
    w->window_class.name = w->class_name.c_str();
    w->title = title ? title : "";
    w->style = style;
    w->parent = parent;
    int sw = 1024, sh = 768;
    Get_Screen_Size(&sw, &sh);
    w->x = x == USE_DEFAULT ? 0 : x;
    w->y = y == USE_DEFAULT ? 0 : y;
    // The default size is cut to the screen: 800 by 600 on 1024 by 768, but 640 by 480 on a screen
    // of that size. Negative sizes become 0.
    w->width = width == USE_DEFAULT ? std::min(800, sw) : std::max(width, 0);
    w->height = height == USE_DEFAULT ? std::min(600, sh) : std::max(height, 0);
    w->menu = c->menu_id ? Find_Menu(c->menu_id) : nullptr;
    w->image = Create_Image_Context(w->width, w->height);
    if (!w->image) {
        delete w;
        return nullptr;
    }
    w->image->window = w;
    Fill_Image(w->image, c->background);
    w->invalid = 1;
    w->erase_pending = 1;
    windows.push_back(w);
    if (parent)
        parent->children.push_back(w);
    const Platform_Backend* b = Backend();
    if (b && b->window_created)
        b->window_created(w);
    // A result of -1 from the procedure vetoes the window. Destroy_Window is harmless if the
    // procedure has already destroyed it, as the record still exists.
    if (Send_Message(w, MSG_CREATE, 0, 0) == -1) {
        Destroy_Window(w);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling its creation.
    if (!Is_Window(w))
        return nullptr;
    if (style & WINDOW_VISIBLE)
        Show_Window(w, SHOW_NORMAL);
    return w;
}

// Compares the pointer without following it, so any stale value may be passed. Destroyed records
// stay allocated until exit, so a new window cannot take over an old handle's address.
int Is_Window(Window_Handle window)
{
    return window && std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Sends MSG_DESTROY to the window first, then destroys its children, then drops its own resources.
// Returns 1 if the handle is dead or destruction is already under way.
int Destroy_Window(Window_Handle window)
{
    if (!Is_Window(window) || !window->alive)
        return 1;
    // Cleared before the message so that a procedure calling Destroy_Window again while handling
    // it returns at once. The window is still in the live list, so the message is delivered.
    window->alive = 0;
    Send_Message(window, MSG_DESTROY, 0, 0);
    // A copy is needed because each destroyed child erases itself from its parent's list.
    std::vector<Window_Handle> children = window->children;
    for (Window_Handle child : children)
        Destroy_Window(child);
    const Platform_Backend* b = Backend();
    // The back end hears of it while the image still exists; clearing native afterwards stops
    // further Notify calls.
    if (b && b->window_destroyed && window->native)
        b->window_destroyed(window);
    window->native = nullptr;
    if (window->parent && Is_Window(window->parent)) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    // Pending messages and timers go with the window, so the loop hands out none for a dead
    // handle.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [window](const Message& m) { return m.window == window; }),
                queue.end());
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [window](const Timer& t) { return t.window == window; }),
                 timers.end());
    Delete_Image_Context(window->image);
    window->image = nullptr;
    // The record itself stays until exit: a procedure that destroyed its own
    // window may still be running with the handle.
    released.push_back(window);
    return 0;
}

// Returns whether the window was visible before, not success; a dead handle also gives 0.
int Show_Window(Window_Handle window, int mode)
{
    if (!Is_Window(window))
        return 0;
    int was_visible = window->visible;
    window->visible = mode != SHOW_HIDE;
    window->show_mode = mode;
    // Without a native window nobody else reports the maximized size, so it is applied here, which
    // also sends MSG_SIZE.
    if (mode == SHOW_MAXIMIZED && !(window->style & WINDOW_CHILD) && !window->native) {
        int sw = 0, sh = 0;
        if (Get_Screen_Size(&sw, &sh) == 0)
            Window_Resized(window, sw, sh);
    }
    if (window->visible && !was_visible) {
        window->invalid = 1;
        window->erase_pending = 1;
    }
    Notify(window, CHANGE_SHOWN);
    return was_visible;
}

int Is_Window_Visible(Window_Handle window) { return Is_Window(window) && Shown_On_Screen(window); }

// The position is stored and announced first, while the old size is still in place. Window_Resized
// then announces a changed size; a pure move sends no MSG_SIZE.
int Move_Window(Window_Handle window, int x, int y, int width, int height)
{
    if (!Is_Window(window))
        return 1;
    window->x = x;
    window->y = y;
    Notify(window, CHANGE_GEOMETRY);
    Window_Resized(window, width, height);
    return 0;
}

void Window_Resized(Window_Handle window, int width, int height)
{
    if (!Is_Window(window))
        return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    // An unchanged size ends here, so repeated reports of the same size cause neither a repaint
    // nor another MSG_SIZE.
    if (width == window->width && height == window->height)
        return;
    window->width = width;
    window->height = height;
    Resize_Image_Context(window->image, width, height, window->window_class.background);
    window->invalid = 1;
    window->erase_pending = 1;
    Notify(window, CHANGE_GEOMETRY);
    // Sent last, so the procedure already finds the new size and image.
    Send_Message(window, MSG_SIZE, 0, Make_Param(width, height));
}

int Set_Window_Text(Window_Handle window, const char* text)
{
    if (!Is_Window(window))
        return 1;
    window->title = text ? text : "";
    Notify(window, CHANGE_TITLE);
    return 0;
}

// The pointer refers to the window's own title and may become invalid at the next Set_Window_Text.
const char* Get_Window_Text(Window_Handle window)
{
    return Is_Window(window) ? window->title.c_str() : "";
}

Window_Handle Get_Parent(Window_Handle window) { return Is_Window(window) ? window->parent : nullptr; }

const char* Get_Class_Name(Window_Handle window)
{
    return Is_Window(window) ? window->class_name.c_str() : "";
}

int Get_Client_Rect(Window_Handle window, Draw_Rect* rect)
{
    if (!Is_Window(window) || !rect)
        return 1;
    *rect = Draw_Rect{0, 0, window->width, window->height};
    return 0;
}

int Get_Window_Position(Window_Handle window, int* x, int* y)
{
    if (!Is_Window(window))
        return 1;
    if (x)
        *x = window->x;
    if (y)
        *y = window->y;
    return 0;
}

// Valid indexes are 0 to 7. A result of 0 may be a stored 0 or a bad handle or index.
intptr_t Get_Window_Word(Window_Handle window, int index)
{
    if (!Is_Window(window) || index < 0 || index >= 8)
        return 0;
    return window->words[index];
}

intptr_t Set_Window_Word(Window_Handle window, int index, intptr_t value)
{
    if (!Is_Window(window) || index < 0 || index >= 8)
        return 0;
    intptr_t old = window->words[index];
    window->words[index] = value;
    return old;
}

Draw_Context* Get_Window_DC(Window_Handle window) { return Is_Window(window) ? window->image : nullptr; }

int Invalidate_Window(Window_Handle window, int erase)
{
    if (!Is_Window(window))
        return 1;
    window->invalid = 1;
    // A zero erase does not cancel an erase requested earlier.
    if (erase)
        window->erase_pending = 1;
    return 0;
}

int Validate_Window(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    // A pending erase is kept and takes effect at the next Begin_Paint.
    window->invalid = 0;
    return 0;
}

// Fills at once, even for keep_picture classes, and leaves the invalid flag alone.
int Erase_Window(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    Fill_Image(window->image, window->window_class.background);
    window->erase_pending = 0;
    Notify(window, CHANGE_IMAGE);
    return 0;
}

int Update_Window(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    // Calls the procedure directly, ahead of anything queued. Clearing the invalid flag is left to
    // the procedure's painting.
    if (window->invalid && Shown_On_Screen(window))
        Send_Message(window, MSG_PAINT, 0, 0);
    return 0;
}

// Erases only if asked for and the class does not keep its picture. Returns the window's own
// image, which the caller must not delete.
Draw_Context* Begin_Paint(Window_Handle window)
{
    if (!Is_Window(window))
        return nullptr;
    if (window->erase_pending && !window->window_class.keep_picture)
        Fill_Image(window->image, window->window_class.background);
    window->erase_pending = 0;
    window->invalid = 0;
    return window->image;
}

int End_Paint(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    // An invalidation made between Begin_Paint and End_Paint is cleared too, so it brings no
    // further MSG_PAINT.
    window->invalid = 0;
    Notify(window, CHANGE_IMAGE);
    return 0;
}

int Present_Window(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    Notify(window, CHANGE_IMAGE);
    return 0;
}

// Builds a new image that the caller must delete. Visible WINDOW_CHILD windows are grabbed
// recursively and copied over it in list order, so later ones cover earlier ones; a child whose
// grab fails is left out.
Draw_Context* Grab_Window_Image(Window_Handle window)
{
    if (!Is_Window(window))
        return nullptr;
    Draw_Context* out = Create_Image_Context(window->width, window->height);
    if (!out)
        return nullptr;
    Bit_Blt(out, 0, 0, window->width, window->height, window->image, 0, 0);
    for (Window_Handle child : window->children) {
        if (!child->visible || !(child->style & WINDOW_CHILD))
            continue;
        Draw_Context* part = Grab_Window_Image(child);
        if (part) {
            Bit_Blt(out, child->x, child->y, child->width, child->height, part, 0, 0);
            Delete_Image_Context(part);
        }
    }
    return out;
}

intptr_t Send_Message(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    if (!Is_Window(window))
        return 0;
    // Dialogs go through Dialog_Window_Proc whatever their class says.
    Window_Proc proc = window->dialog ? Dialog_Window_Proc : window->window_class.proc;
    if (!proc)
        return Default_Window_Proc(window, message, wparam, lparam);
    return proc(window, message, wparam, lparam);
}

int Post_Message(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    // A null window is accepted: the message comes out of Get_Message, but Dispatch_Message drops
    // it.
    if (window && !Is_Window(window))
        return 1;
    queue.push_back(Message{window, message, wparam, lparam});
    return 0;
}

void Post_Quit_Message(int exit_code)
{
    // A flag and not a queue entry: several calls before it is taken yield one MSG_QUIT with the
    // last code.
    quit_posted = 1;
    quit_code = exit_code;
}

intptr_t Default_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    (void)wparam;
    (void)lparam;
    switch (message) {
    case MSG_PAINT:
        // The pair clears the invalid flag; without it Take_Message would return this paint
        // message over and over.
        Begin_Paint(window);
        End_Paint(window);
        return 0;
    case MSG_CLOSE:
        Destroy_Window(window);
        return 0;
    default:
        return 0;
    }
}

constexpr int Termination_Check_Ms = 200;

// Back-end events are handled first, so messages they post can be returned by this same call.
// Returns 1 for MSG_QUIT as well.
int Peek_Message(Message* msg)
{
    Check_Termination();
    const Platform_Backend* b = Backend();
    if (b && b->process_events)
        b->process_events(0);
    return Take_Message(msg);
}

// Returns 0 once msg holds MSG_QUIT, with the exit code in wparam, and 1 for other messages. With
// a back end, a timer due in 1500 ms means repeated waits of at most 200 ms; one due in 50 ms
// means a wait of 50.
int Get_Message(Message* msg)
{
    for (;;) {
        if (Peek_Message(msg))
            return msg->message == MSG_QUIT ? 0 : 1;
        int wait = Next_Timer_Wait();
        const Platform_Backend* b = Backend();
        if (b && b->process_events) {
            // A termination signal does not wake the window system: look
            // for one a few times a second.
            if (wait < 0 || wait > Termination_Check_Ms)
                wait = Termination_Check_Ms;
            b->process_events(wait);
        } else if (wait >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        } else {
            // Nothing can ever arrive: end the loop instead of hanging.
            *msg = Message{nullptr, MSG_QUIT, -1, 0};
            return 0;
        }
    }
}

intptr_t Dispatch_Message(const Message* msg)
{
    if (!msg || !msg->window)
        return 0;
    return Send_Message(msg->window, msg->message, msg->wparam, msg->lparam);
}

// Goes to the front, so it is the next message taken. MSG_QUIT is turned back into the flag and so
// again waits behind the queue.
void Push_Back_Message(const Message* msg)
{
    if (msg && msg->message == MSG_QUIT)
        Post_Quit_Message(static_cast<int>(msg->wparam));
    else if (msg)
        queue.push_front(*msg);
}

int Translate_Accelerator(Window_Handle window, int table_id, const Message* msg)
{
    const Accelerator_Table* table = Find_Accelerators(table_id);
    if (!table || !msg || !Is_Window(window))
        return 0;
    if (msg->message != MSG_SYSCHAR && msg->message != MSG_CHAR)
        return 0;
    int alt = msg->message == MSG_SYSCHAR;
    for (int i = 0; i < table->count; ++i) {
        const Accelerator& a = table->entries[i];
        // Both character and Alt state must match: an entry with ACCEL_ALT fits MSG_SYSCHAR but
        // not MSG_CHAR. The first match wins, and the result 1 tells the caller not to dispatch
        // the key.
        if (a.character == msg->wparam && ((a.modifiers & ACCEL_ALT) != 0) == (alt != 0)) {
            Send_Message(window, MSG_COMMAND, Make_Param(a.command, 1), 0);
            return 1;
        }
    }
    return 0;
}

int Run_Message_Loop(int accelerator_table_id)
{
    Message msg;
    while (Get_Message(&msg)) {
        // Accelerator commands go to the top-level window even when a child received the key.
        if (Translate_Accelerator(Top_Level(msg.window), accelerator_table_id, &msg))
            continue;
        Dispatch_Message(&msg);
    }
    return static_cast<int>(msg.wparam);
}

int Set_Timer(Window_Handle window, int timer_id, int milliseconds)
{
    if (!Is_Window(window) || milliseconds < 0)
        return 1;
    // Setting an existing id again replaces that timer and restarts its interval.
    Kill_Timer(window, timer_id);
    timers.push_back(Timer{window, timer_id, milliseconds,
                           Tick_Milliseconds() + static_cast<uint64_t>(milliseconds)});
    return 0;
}

// Returns 1 if there was no such timer.
int Kill_Timer(Window_Handle window, int timer_id)
{
    size_t before = timers.size();
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.window == window && t.id == timer_id; }),
                 timers.end());
    return timers.size() == before ? 1 : 0;
}

void Set_Cursor(int cursor)
{
    const Platform_Backend* b = Backend();
    if (b && b->set_cursor)
        b->set_cursor(cursor);
}

int Get_Screen_Size(int* width, int* height)
{
    const Platform_Backend* b = Backend();
    // These values stand when no back end supplies a size. Either output pointer may be null.
    int w = 1024, h = 768;
    if (b && b->screen_size)
        b->screen_size(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 0;
}

int Platform_Is_Headless()
{
    if (headless_override >= 0)
        return headless_override;
    return Backend() == nullptr;
}

// Takes nothing from the queue; messages posted meanwhile wait for the loop.
void Flush_Window_System()
{
    const Platform_Backend* b = Backend();
    if (b && b->process_events)
        b->process_events(0);
}

void Set_Platform_Headless(int headless) { headless_override = headless; }

// Uses the steady clock, so changes to the system time do not disturb timers. Only differences
// between two values have meaning.
uint64_t Tick_Milliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
