// The display font of the section labels and its symbol font (command 1420,
// display_commands.h).
#include "display/display_commands.h"
#include "display/display_window.h"
#include "platform/dialog.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "shell/graphics_settings.h"
#include "shell/screen_bitmap.h"

namespace {

// Holds the three font settings as they stood when the dialog opened. FontChoiceProc writes each
// radio click straight into Graphics_Settings, so Cancel can only undo the clicks by copying this
// record back.
struct Font_Choice {
    int face = 0;
    int bold = 0;
    int size = 1;
} font_saved;

}  // namespace

// Face 0 and any unlisted value take the default. Choose_Display_Font does not call this for face
// 1, which uses the stock fixed font instead.
const char* Display_Font_Family(int face)
{
    switch (face) {
    case 2: return "Liberation Mono";    // Courier New's metrics
    case 3: return "Liberation Serif";   // Times New Roman's metrics
    default: return "Liberation Sans";   // Arial's metrics
    }
}

// Picks the height from bands of the client height, whose lower bounds are exclusive: 1000 still
// belongs to the 780 band. A client 800 high gives 18 for size 1 and 20 for size 2. Size 0, or a
// client of 520 or less, keeps 14.
int Display_Font_Height(int face, int size, int client_height, int* symbol_height)
{
    int height = 14;
    if (size != 0) {
        if (client_height > 1000)
            height = size == 1 ? 20 : 24;
        else if (client_height > 780)
            height = size == 1 ? 18 : 20;
        else if (client_height > 520)
            height = size == 1 ? 16 : (face == 0 ? 16 : 14);
    }
    // Courier New's symbols keep 14 in the middle band of normal size.
    *symbol_height = face == 2 && size == 1 && client_height > 520 && client_height <= 780 ? 14 : height;
    return height;
}

// Returns 1 for a message it has dealt with and 0 for the rest. The settings change on each click,
// not on OK.
intptr_t FontChoiceProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t)
{
    Graphics_Settings_Record* gs = &Graphics_Settings;
    switch (message) {
    case MSG_INITDIALOG:
        font_saved = {gs->font_option_a, gs->font_option_b, gs->font_choice};
        // Each group's control ids run in the order of the option values, so option 2 checks 1424,
        // and a click is turned back by subtracting the same base.
        Check_Radio_Button(dialog, 1422, 1425, 1422 + gs->font_option_a);
        Check_Radio_Button(dialog, 1426, 1427, 1426 + gs->font_option_b);
        Check_Radio_Button(dialog, 1428, 1430, 1428 + gs->font_choice);
        return 1;
    case MSG_COMMAND: {
        const int id = Low_Word(wparam);
        if (id >= 1422 && id <= 1425)
            gs->font_option_a = id - 1422;
        else if (id == 1426 || id == 1427)
            gs->font_option_b = id - 1426;
        else if (id >= 1428 && id <= 1430)
            gs->font_choice = id - 1428;
        else if (id == ID_OK) {
            Display_Window_Data.dialog_result = 1;
            End_Dialog(dialog, 1);
        } else if (id == ID_CANCEL) {
            gs->font_option_a = font_saved.face;
            gs->font_option_b = font_saved.bold;
            gs->font_choice = font_saved.size;
            Display_Window_Data.dialog_result = 2;
            End_Dialog(dialog, 0);
        } else
            return 0;
        return 1;
    }
    default:
        return 0;
    }
}

// Returns 0 once both fonts are replaced and 1 when the present ones stay. The dialog works on the
// globals, so gs and dw must point to Graphics_Settings and Display_Window_Data for the choice to
// be seen here.
int Choose_Display_Font(Graphics_Settings_Record* gs, Display_Window_Record* dw, Window_Handle window)
{
    Display_State = 1420;
    Copy_Window_To_Buffer(window);
    Register_Display_Colour_Templates();
    // Preset to the cancel value, so that only an OK click lets the change go on.
    dw->dialog_result = 2;
    Dialog_Box("FontChoiceBox", window, FontChoiceProc);
    if (dw->dialog_result != 1)
        return 1;
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    if (dc)
        Select_Object(dc, Get_Stock_Object(STOCK_SYSTEM_FIXED_FONT));
    const int face = gs->font_option_a;
    const int size = gs->font_choice;
    const int weight = gs->font_option_b == 1 ? 700 : 500;
    // Without a window the stored window height stands in for the client height.
    Draw_Rect client{0, 0, 0, dw->window_height};
    if (window)
        Get_Client_Rect(window, &client);
    Draw_Object* font = nullptr;
    Draw_Object* symbol = nullptr;
    if (face == 1) {
        font = Get_Stock_Object(STOCK_SYSTEM_FIXED_FONT);
        Text_Metrics tm;
        int char_height = 16;
        if (dc) {
            Select_Object(dc, font);
            // Zero means success here; on failure the assumed height of 16 remains.
            if (Get_Text_Metrics(dc, &tm) == 0) {
                char_height = tm.height;
                dw->char_width = gs->char_width = tm.ave_char_width;
                dw->char_height = tm.height;
            }
        }
        // The symbol height follows the stock font: a character height of 18 gives 20, or 22 at
        // size 1, while 16 or less gives 16.
        int h = 16;
        if (char_height >= 17 && size != 0)
            h = (char_height < 18 ? 18 : char_height < 20 ? 20 : 22) + (size == 1 ? 2 : 0);
        symbol = Create_Font(h, 0, 700, 0, 0, "Symbol");
    } else {
        int symbol_height = 14;
        const int height = Display_Font_Height(face, size, client.bottom - client.top, &symbol_height);
        font = Create_Font(height, 0, weight, 0, face == 2, Display_Font_Family(face));
        symbol = Create_Font(symbol_height, 0, weight, 0, 0, "Symbol");
    }
    // Both fonts must exist before either old one is deleted, so that the labels and their symbols
    // change together or not at all.
    if (!font || !symbol) {
        Delete_Object(font);
        Delete_Object(symbol);
        Message_Box("The font could not be made; the present font is kept.", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    Delete_Object(gs->colour_brushes[ARIAL_FONT]);
    Delete_Object(gs->colour_brushes[SYMBOL_FONT]);
    gs->colour_brushes[ARIAL_FONT] = font;
    gs->colour_brushes[SYMBOL_FONT] = symbol;
    if (dc) {
        Select_Object(dc, font);
        Text_Metrics tm;
        if (Get_Text_Metrics(dc, &tm) == 0) {
            gs->char_width = tm.ave_char_width;
            gs->text_height_2 = tm.height;
        }
        // The new font now belongs to gs and is deleted at the next change, so it is not left
        // selected in the context.
        Select_Object(dc, Get_Stock_Object(STOCK_SYSTEM_FIXED_FONT));
    }
    return 0;
}
