/*
 * Keeps the off-screen picture in step with a window. Create_Screen_Bitmap must come first: it
 * fills Screen_DC and the sizes and registers Delete_Screen_Bitmap as their release. The two
 * window copies then use the global System_Info, while blit and fill use the record they are
 * handed. With a null Screen_DC, blit and fill return 0 and draw nothing.
 */
#include "shell/screen_bitmap.h"

#include "shell/graphics_settings.h"
#include "shell/system_info.h"

int Create_Screen_Bitmap(System_Info_Record* si, Window_Handle window)
{
    (void)window;
    if (si->Bitmap_Made == 1)
        return 0;
    si->Bitmap_Made = 1;
    int w = 0, h = 0;
    Get_Screen_Size(&w, &h);
    si->Screen_Width = w;
    si->Screen_Height = h;
    si->Screen_DC = Create_Image_Context(w, h);   // filled white
    if (!si->Screen_DC)
        return 1;
    si->Bitmap_Width = w;
    si->Bitmap_Height = h;
    Set_Screen_Bitmap_Release(Delete_Screen_Bitmap);
    return 0;
}

int Copy_Window_To_Buffer(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    if (!System_Info.Screen_DC)
        return 0;
    return Bit_Blt(System_Info.Screen_DC, 0, 0, System_Info.Screen_Width, System_Info.Screen_Height,
                   Get_Window_DC(window), 0, 0);
}

int Clear_Window_To_Buffer(Window_Handle window)
{
    if (!Is_Window(window))
        return 1;
    Erase_Window(window);
    return Copy_Window_To_Buffer(window);
}

int Blit_Screen_Bitmap(System_Info_Record* si, Draw_Context* dc)
{
    if (si->Bitmap_Drawing_Flag != 1 || si->Busy_Flag != 0 || !si->Screen_DC)
        return 0;
    // The flag is lowered while copying, so a nested call for the same record returns at the test
    // above. It goes back to 1 even when Bit_Blt fails; rc carries that result to the caller.
    si->Bitmap_Drawing_Flag = 0;
    int rc = Bit_Blt(dc, 0, 0, si->Screen_Width, si->Screen_Height, si->Screen_DC, 0, 0);
    si->Bitmap_Drawing_Flag = 1;
    return rc;
}

int Clear_Screen_Bitmap(System_Info_Record* si)
{
    if (si->Bitmap_Drawing_Flag != 1 || !si->Screen_DC)
        return 0;
    return Fill_Image(si->Screen_DC, Rgb(255, 255, 255));
}

void Delete_Screen_Bitmap(System_Info_Record* si)
{
    Delete_Image_Context(si->Screen_DC);
    // Null makes later blits and fills do nothing, and Bitmap_Made = 0 lets Create_Screen_Bitmap
    // build a new image.
    si->Screen_DC = nullptr;
    si->Bitmap_Made = 0;
}

int Get_Screen_Text_Metrics(Graphics_Settings_Record* gs, Window_Handle window)
{
    Draw_Context* dc = Get_Window_DC(window);
    Draw_Rect client;
    if (!dc || Get_Client_Rect(window, &client) != 0)
        return 1;
    Text_Metrics tm;
    Get_Text_Metrics(dc, &tm);
    gs->device_colours = -1;   // true colour: no palette
    gs->char_width = gs->char_width_2 = tm.ave_char_width;
    gs->text_height = gs->text_height_2 = tm.height;
    gs->screen_width_2 = client.right;
    gs->screen_height_2 = client.bottom;
    return 0;
}
