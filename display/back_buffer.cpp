/*
 * Keeps the picture in an off-screen image that is copied to the window, so that a repaint needs
 * no new drawing.
 */
#include "display/back_buffer.h"

#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/system_info.h"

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
    // The image is whitened before the copy, so window and image agree.
    if (System_Info.Screen_DC)
        Fill_Image(System_Info.Screen_DC, Rgb(255, 255, 255));
    Show_Back_Buffer(window);
}

void Paint_Back_Buffer(Window_Handle window)
{
    // While painting, the context comes from Begin_Paint, and End_Paint closes the cycle.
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
