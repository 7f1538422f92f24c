/*
 * Holds the status text, the progress bar and the Next and Quit requests of a long task in global
 * records, and paints them from window procedures. The status functions fill the record,
 * invalidate the windows and call Pump_Messages, which dispatches the paints and the button
 * clicks. Called inside a parallel region, they only store text and fraction under a mutex for the
 * next pump outside it. Classes must be registered before the windows are created, and the windows
 * created before they are shown or placed. Report lines take a separate path, stored under their
 * own mutex and drawn when a context is given.
 */
#include "shell/status.h"

#include <algorithm>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/reporter.h"
#include "shell/graphics_settings.h"

Status_Window_Record Status_Window_Data;
Flag_Window_Record Next_Window_Data = {"Next Window", 0, 0, 0, nullptr};
Flag_Window_Record Quit_Window_Data = {"Quit Window", 0, 0, 0, nullptr};

// Bound to the record fields themselves, so a click handled by the window procedure and a test in
// a task's loop see the same int. Resetting the record by assignment clears the flag and keeps the
// binding.
int& User_Abort_Flag = Quit_Window_Data.flag;
int& Next_Step_Flag = Next_Window_Data.flag;

namespace {

std::mutex report_mutex;
std::vector<std::string> report_lines;

// A status text asked for inside a parallel region, shown by the next pump.
std::mutex pending_mutex;
// One slot, not a queue: a later request replaces an earlier one that no pump has shown yet. The
// three pending values change together under pending_mutex.
bool status_pending = false;
std::string pending_text;
float pending_fraction = 0.0f;

int (*pump_filter)(const Message* msg) = nullptr;

// Null counts as an empty text. With the default maximum of 71, a text of 80 bytes loses its last
// 9; a negative maximum, or one beyond the buffer, leaves the buffer size as the only limit.
void Set_Status_Text(const char* text)
{
    std::strncpy(Status_Window_Data.status_text, text ? text : "",
                 sizeof Status_Window_Data.status_text - 1);
    // strncpy writes no terminator when the text fills the space, and strlen below needs one.
    Status_Window_Data.status_text[sizeof Status_Window_Data.status_text - 1] = '\0';
    int cut = Status_Window_Data.max_text_length;
    if (cut >= 0 && cut < static_cast<int>(sizeof Status_Window_Data.status_text) &&
        static_cast<int>(std::strlen(Status_Window_Data.status_text)) > cut)
        Status_Window_Data.status_text[cut] = '\0';
}

// The bar length for a fraction: clamped to 0..1 of the full bar, rounded to
// the nearest pixel with halves away from zero.
void Set_Bar(float fraction)
{
    double f = fraction;
    // The negated comparison also catches NaN, which would otherwise reach the conversion to int.
    if (!(f > 0.0))
        f = 0.0;
    if (f > 1.0)
        f = 1.0;
    // With bar_width 535, a fraction of 0.25 gives 133.75 + 0.5, floored to 134.
    Status_Window_Data.bar_length = static_cast<int>(std::floor(f * Status_Window_Data.bar_width + 0.5));
}

// Returns 1 (and notes the text) when called inside a parallel region.
int Defer_If_Parallel(const char* text, float fraction)
{
    // True only in an active region, so a region run by a single thread draws at once.
    if (!omp_in_parallel())
        return 0;
    std::lock_guard<std::mutex> lock(pending_mutex);
    status_pending = true;
    pending_text = text ? text : "";
    pending_fraction = fraction;
    return 1;
}

// Moves the noted status into locals under the lock and draws after releasing it. Clearing
// status_pending in the same lock means that a note is shown at most once.
void Show_Pending_Status()
{
    std::string text;
    float fraction;
    {
        std::lock_guard<std::mutex> lock(pending_mutex);
        if (!status_pending)
            return;
        status_pending = false;
        text.swap(pending_text);
        fraction = pending_fraction;
    }
    Set_Status_Text(text.c_str());
    Set_Bar(fraction);
    Redraw_Status_Windows();
}

bool Is_Flag_Window(Window_Handle w)
{
    // Before the windows exist both handles are null, and a message without a window would match
    // them but for the first test.
    return w && (w == Next_Window_Data.window || w == Quit_Window_Data.window);
}

void Paint_Flag_Window(Window_Handle window, Flag_Window_Record* rec, int brush, const char* label)
{
    Draw_Context* dc = Begin_Paint(window);
    // One byte less than the buffer is written, so the zero left there by the initialiser still
    // ends the string. The class name in the label is lost with the first paint.
    std::strncpy(rec->label, label, sizeof rec->label - 1);
    Draw_Object* old = Select_Object(dc, Graphics_Settings.colour_brushes[brush]);
    Rectangle(dc, 0, 0, rec->width, rec->height);
    Set_Bk_Mode(dc, BK_TRANSPARENT);
    Text_Out(dc, 1, 0, rec->label);
    Set_Bk_Mode(dc, BK_OPAQUE);
    Select_Object(dc, old);
    End_Paint(window);
}

}  // namespace

void Init_Status_Window_Record(Status_Window_Record* rec) { *rec = Status_Window_Record{}; }
void Init_Next_Window_Record(Flag_Window_Record* rec) { *rec = Flag_Window_Record{"Next Window", 0, 0, 0, nullptr}; }
void Init_Quit_Window_Record(Flag_Window_Record* rec) { *rec = Flag_Window_Record{"Quit Window", 0, 0, 0, nullptr}; }

// A deferred call returns 0 without pumping, so it cannot report a quit. Otherwise text and bar
// are set before the windows are invalidated, and the pump then handles the paints.
int Show_Status_Progress(const char* text, float fraction)
{
    if (Defer_If_Parallel(text, fraction))
        return 0;
    Set_Status_Text(text);
    Set_Bar(fraction);
    Redraw_Status_Windows();
    return Pump_Messages();
}

int Show_Status_Message(const char* text)
{
    if (Defer_If_Parallel(text, 1.0f))
        return 0;
    Set_Status_Text(text);
    // The same length as the deferred path gets from fraction 1, since floor(bar_width + 0.5) is
    // bar_width.
    Status_Window_Data.bar_length = Status_Window_Data.bar_width;
    Redraw_Status_Windows();
    return Pump_Messages();
}

void Set_Pump_Filter(int (*filter)(const Message* msg)) { pump_filter = filter; }

int Pump_Messages()
{
    if (omp_in_parallel())
        return 0;
    // Done before the loop, so that the paints it asks for can be handled by this same pump.
    Show_Pending_Status();
    Flush_Queued_Boxes();
    int result = 0;
    std::vector<Message> kept;
    Message msg;
    while (Peek_Message(&msg)) {
        if (msg.message == MSG_QUIT) {
            // Not lost: posted again for the main loop.
            result = 1;
            User_Abort_Flag = 1;
            Post_Quit_Message(static_cast<int>(msg.wparam));
            // The quit message is back in the queue, so peeking on would meet it again without
            // end.
            break;
        }
        int action = PUMP_DROP;
        // Paints and clicks on Next and Quit bypass the filter, so a task can be interrupted
        // whatever the filter answers. Without a filter, commands and close requests are kept.
        if (msg.message == MSG_PAINT || (Is_Flag_Window(msg.window) && msg.message == MSG_LBUTTONDOWN))
            action = PUMP_DISPATCH;
        else if (pump_filter)
            action = pump_filter(&msg);
        else if (msg.message == MSG_COMMAND || msg.message == MSG_CLOSE)
            action = PUMP_KEEP;
        if (action == PUMP_DISPATCH)
            Dispatch_Message(&msg);
        else if (action == PUMP_KEEP)
            kept.push_back(msg);
    }
    // Kept messages go back only after the loop, or it would fetch them again endlessly. Last to
    // first preserves their order: of A then B, B is pushed back first and A lands ahead of it.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        Push_Back_Message(&*it);
    return result;
}

void Redraw_Status_Windows()
{
    Invalidate_Window(Status_Window_Data.window, 0);
    Invalidate_Window(Quit_Window_Data.window, 0);
    Invalidate_Window(Next_Window_Data.window, 0);
}

// Text and bar are set before Update_Window so that the first paint shows them. Clearing the flags
// keeps a request left from an earlier run from stopping the new one.
void Show_Status_Windows()
{
    Set_Status_Text("Inversion status window");
    Status_Window_Data.bar_length = 0;
    Window_Handle ws[3] = {Status_Window_Data.window, Quit_Window_Data.window, Next_Window_Data.window};
    for (Window_Handle w : ws) {
        Show_Window(w, SHOW_NORMAL);
        Update_Window(w);
    }
    User_Abort_Flag = 0;
    Next_Step_Flag = 0;
}

void Hide_Status_Windows()
{
    Show_Window(Status_Window_Data.window, SHOW_HIDE);
    Show_Window(Quit_Window_Data.window, SHOW_HIDE);
    Show_Window(Next_Window_Data.window, SHOW_HIDE);
    User_Abort_Flag = 0;
    Next_Step_Flag = 0;
}

intptr_t Status_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case MSG_CREATE:
        Invalidate_Window(window, 0);
        return 0;
    case MSG_PAINT: {
        Invalidate_Window(window, 1);
        Draw_Context* dc = Begin_Paint(window);
        Draw_Object* old = Select_Object(dc, Graphics_Settings.colour_brushes[GREEN_BRUSH]);
        // At length 0 no rectangle is drawn, so an empty bar leaves no outline at the left edge.
        if (Status_Window_Data.bar_length > 0)
            Rectangle(dc, 0, 0, Status_Window_Data.bar_length, Status_Window_Data.bar_height);
        Set_Bk_Mode(dc, BK_TRANSPARENT);
        Text_Out(dc, 2, 0, Status_Window_Data.status_text);
        Set_Bk_Mode(dc, BK_OPAQUE);
        Select_Object(dc, old);
        End_Paint(window);
        return 0;
    }
    case MSG_DESTROY:
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}

intptr_t Quit_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case MSG_CREATE:
        Set_Window_Word(window, 0, 0);
        Invalidate_Window(window, 0);
        return 0;
    case MSG_PAINT:
        Paint_Flag_Window(window, &Quit_Window_Data, RED_BRUSH, User_Abort_Flag == 1 ? "Quitting" : "    Quit");
        return 0;
    case MSG_LBUTTONDOWN:
        // Toggles between 0 and 1, which relies on the flag holding no other value. The
        // invalidation then brings a paint with the changed label.
        User_Abort_Flag = 1 - User_Abort_Flag;
        Invalidate_Window(window, 1);
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}

intptr_t Next_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case MSG_CREATE:
        Set_Window_Word(window, 0, 0);
        Invalidate_Window(window, 0);
        return 0;
    case MSG_PAINT:
        if (Next_Step_Flag == 1)
            Paint_Flag_Window(window, &Next_Window_Data, RED_BRUSH, "Exit Next");
        else
            Paint_Flag_Window(window, &Next_Window_Data, YELLOW_BRUSH, "    Next");
        return 0;
    case MSG_LBUTTONDOWN:
        Next_Step_Flag = 1 - Next_Step_Flag;
        Invalidate_Window(window, 1);
        return 0;
    default:
        return Default_Window_Proc(window, message, wparam, lparam);
    }
}

int Register_Status_Window_Classes()
{
    Window_Class c;
    c.background = MENU_COLOUR;
    // The MSG_CREATE handlers of Next and Quit write word 0, so their classes must reserve it.
    c.extra_words = 1;
    c.name = Status_Window_Data.class_name;
    c.proc = Status_Window_Proc;
    int rc = Register_Window_Class(&c);
    // The labels serve as class names here, so registration has to come before the first paint
    // replaces them with button texts. Create_Status_Windows uses literals and does not depend on
    // them.
    c.name = Next_Window_Data.label;
    c.proc = Next_Window_Proc;
    rc |= Register_Window_Class(&c);
    c.name = Quit_Window_Data.label;
    c.proc = Quit_Window_Proc;
    rc |= Register_Window_Class(&c);
    return rc;
}

int Create_Status_Windows(Window_Handle main_window, const Graphics_Settings_Record* gs)
{
    Draw_Context* dc = Get_Window_DC(main_window);
    Draw_Rect client;
    if (!dc || Get_Client_Rect(main_window, &client) != 0)
        return 1;
    int h = gs->text_height + 3;
    Text_Size quit, next, status;
    // Each button is measured with the longer of its two labels, so toggling needs no resize.
    Get_Text_Extent(dc, "Quitting ", -1, &quit);
    Get_Text_Extent(dc, "Exit Next ", -1, &next);
    Get_Text_Extent(dc, Status_Window_Data.initial_text, -1, &status);
    const int style = WINDOW_CHILD | WINDOW_BORDER;
    Quit_Window_Data.window = Create_Window("Quit Window", "", style, client.right - quit.width,
                                            client.bottom - h, quit.width, h, main_window);
    // Next stands left of Quit with a gap of 1. In a client area 1000 wide, with Quit 60 and Next
    // 66, Quit starts at 940 and Next at 1000 - 60 - 66 - 1 = 873.
    Next_Window_Data.window = Create_Window("Next Window", "", style, client.right - quit.width - next.width - 1,
                                            client.bottom - h, next.width, h, main_window);
    Status_Window_Data.window = Create_Window(Status_Window_Data.class_name, "", style, 0, client.bottom - h,
                                              status.width + 35, h, main_window);
    Quit_Window_Data.width = quit.width;
    Quit_Window_Data.height = h;
    Next_Window_Data.width = next.width;
    Next_Window_Data.height = h;
    Status_Window_Data.bar_width = status.width + 35;
    Status_Window_Data.bar_height = h;
    User_Abort_Flag = 0;
    Next_Step_Flag = 0;
    // One missing window is enough for the result 1; the windows that were created stay in their
    // records.
    return Quit_Window_Data.window && Next_Window_Data.window && Status_Window_Data.window ? 0 : 1;
}

void Place_Status_Windows(Window_Handle main_window)
{
    Draw_Rect client;
    if (Get_Client_Rect(main_window, &client) != 0 || !Is_Window(Quit_Window_Data.window))
        return;
    int h = Status_Window_Data.bar_height;
    int wq = Quit_Window_Data.width, wn = Next_Window_Data.width;
    Move_Window(Quit_Window_Data.window, client.right - wq, client.bottom - h, wq, h);
    Move_Window(Next_Window_Data.window, client.right - wq - wn - 1, client.bottom - h, wn, h);
    Move_Window(Status_Window_Data.window, 0, client.bottom - h, Status_Window_Data.bar_width, h);
}

int Print_Report_Line(int* y, int step, const char* text, Draw_Context* dc)
{
    {
        std::lock_guard<std::mutex> lock(report_mutex);
        report_lines.emplace_back(text ? text : "");
        if (report_lines.size() > 100000)
            report_lines.erase(report_lines.begin(), report_lines.begin() + 50000);
    }
    int result = 1;
    if (dc) {
        // A line drawn where a report line was (a line told in place, then
        // its outcome) replaces it whole: the old line's tail would show
        // past a shorter new one.
        Text_Metrics tm;
        Get_Text_Metrics(dc, &tm);
        const Draw_Rect line{10, *y, Image_Width(dc), *y + std::max(tm.height, 1)};
        if (Draw_Object* blank = Create_Solid_Brush(dc->bk_colour)) {
            Fill_Rect(dc, &line, blank);
            Delete_Object(blank);
        }
        result = Text_Out(dc, 10, *y, text ? text : "") == 0 ? 1 : 0;
        if (dc->window)
            Present_Window(dc->window);
    }
    *y += step;
    // *y has moved even when drawing failed, so the following lines keep their places.
    return result;
}

// With flag 0 the line is neither stored nor drawn and *y stays; the 0 returned is the same value
// as for a failed draw.
int Print_Report_Line_If(int flag, int* y, int step, const char* text, Draw_Context* dc)
{
    if (flag == 0)
        return 0;
    return Print_Report_Line(y, step, text, dc);
}

std::vector<std::string> Take_Report_Lines()
{
    std::lock_guard<std::mutex> lock(report_mutex);
    std::vector<std::string> lines;
    // The swap hands over the lines and empties the store in one step under the lock, so a line
    // printed meanwhile goes to the next call.
    lines.swap(report_lines);
    return lines;
}
