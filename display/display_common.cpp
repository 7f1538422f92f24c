/*
 * Keeps one off-screen bitmap, System_Info.Screen_DC, as the lasting copy of what a display window
 * shows. Clearing fills the bitmap first and then copies it to the window, and a paint copies it
 * again, so whatever was drawn into the bitmap comes back after the window was covered. The copies
 * start at the top left corner and are skipped while the bitmap is null.
 */
#include "display/display_common.h"

#include <cstdio>

#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/system_info.h"

Window_Handle Open_Display_Window(const char* class_name, const char* title_tail, Window_Handle owner)
{
    char title[1200];
    std::snprintf(title, sizeof title, "%s%s", System_Info.Version_Text, title_tail);
    int x = 0, y = 0;
    Draw_Rect client{0, 0, 800, 600};
    if (owner) {
        Get_Window_Position(owner, &x, &y);
        Get_Client_Rect(owner, &client);
    }
    Window_Handle w = Create_Window(class_name, title, WINDOW_OVERLAPPED | WINDOW_VISIBLE, x, y,
                                    client.right - client.left, client.bottom - client.top, owner);
    // A null handle skips the maximising and goes back as it is, so the caller has to test it.
    if (w)
        Show_Window(w, SHOW_MAXIMIZED);
    return w;
}

void Show_Back_Buffer(Window_Handle window)
{
    Draw_Context* dc = Get_Window_DC(window);
    if (!dc || !System_Info.Screen_DC)
        return;
    Bit_Blt(dc, 0, 0, System_Info.Screen_Width, System_Info.Screen_Height, System_Info.Screen_DC, 0, 0);
    Present_Window(window);
}

void Clear_Back_Buffer(Window_Handle window)
{
    if (System_Info.Screen_DC)
        Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    Show_Back_Buffer(window);
}

void Paint_Back_Buffer(Window_Handle window)
{
    if (Draw_Context* dc = Begin_Paint(window))
        if (System_Info.Screen_DC)
            Bit_Blt(dc, 0, 0, System_Info.Screen_Width, System_Info.Screen_Height, System_Info.Screen_DC, 0, 0);
    End_Paint(window);
}

void Warning_Box(const char* text, const char* title)
{
    Error_Beep();
    Message_Box(text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}
