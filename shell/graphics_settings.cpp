/*
 * Creates and frees the drawing objects of a graphics record, and defines the shared window
 * records with their resets. Pens and brushes below Colour_Table_Size follow the colours array and
 * are remade by Rebuild_Colour_Objects. The slots of colour_brushes from there up also hold pens
 * and fonts, which a rebuild leaves alone and Release_Graphics_Objects frees.
 */
#include "shell/graphics_settings.h"

#include "platform/window.h"
#include "shell/colour_table.h"

Graphics_Settings_Record Graphics_Settings;
Display_Window_Record Display_Window_Data;
Grid_Design_Window_Record Grid_Design_Window_Data;
Res_Display_Window_Record Res_Display_Window_Data;
Statistics_Window_Record Statistics_Window_Data;

namespace {

void Delete_Colour_Objects(Graphics_Settings_Record* gs)
{
    for (int i = 0; i < Colour_Table_Size; ++i) {
        Delete_Object(gs->colour_pens[i]);
        // Cleared at once, so that no slot keeps pointing to a deleted object.
        gs->colour_pens[i] = nullptr;
        Delete_Object(gs->colour_brushes[i]);
        gs->colour_brushes[i] = nullptr;
    }
}

}  // namespace

void Rebuild_Colour_Objects(Graphics_Settings_Record* gs)
{
    // Clears the whole table, not just num_colours slots, so a smaller count leaves no old objects
    // behind.
    Delete_Colour_Objects(gs);
    // Keeps the loop inside the arrays: a negative count gives 0, one above the table size gives
    // the table size.
    int n = gs->num_colours < 0 ? 0 : gs->num_colours > Colour_Table_Size ? Colour_Table_Size : gs->num_colours;
    for (int i = 0; i < n; ++i) {
        gs->colour_brushes[i] = Create_Solid_Brush(gs->colours[i]);
        gs->colour_pens[i] = Create_Pen(PEN_SOLID, 1, gs->colours[i]);
    }
}

int Init_Graphics_Objects(Graphics_Settings_Record* gs)
{
    // Objects still held are freed before the reset wipes their pointers, so the record must
    // already hold its defaults or earlier objects.
    Release_Graphics_Objects(gs);
    *gs = Graphics_Settings_Record{};
    int w = 0, h = 0;
    Get_Screen_Size(&w, &h);
    gs->screen_width = gs->screen_width_2 = w;
    gs->screen_height = gs->screen_height_2 = h;
    gs->num_colours = Colour_Table_Size;
    Set_Default_Colours(gs);
    gs->colour_scheme = 1;
    Set_Contour_Boundary_Count(gs, 1);
    Draw_Object** o = gs->colour_brushes;
    o[RED_BRUSH] = Create_Solid_Brush(Rgb(255, 0, 0));
    o[GREEN_BRUSH] = Create_Solid_Brush(Rgb(0, 255, 0));
    o[YELLOW_BRUSH] = Create_Solid_Brush(Rgb(255, 255, 0));
    o[LIGHT_GREEN_BRUSH] = Create_Solid_Brush(Rgb(150, 255, 150));
    o[GREEN_PEN] = Create_Pen(PEN_INSIDEFRAME, 1, Rgb(0, 255, 63));
    o[YELLOW_PEN] = Create_Pen(PEN_INSIDEFRAME, 1, Rgb(255, 255, 0));
    o[RED_PEN] = Create_Pen(PEN_INSIDEFRAME, 1, Rgb(255, 0, 0));
    o[BLACK_PEN] = Create_Pen(PEN_INSIDEFRAME, 1, Rgb(0, 0, 0));
    o[ARIAL_FONT] = Create_Font(15, 0, 600, 0, 0, "Arial");
    o[SYMBOL_FONT] = Create_Font(20, 0, 32, 0, 0, "Symbol");
    o[SYSTEM_FIXED_FONT] = Get_Stock_Object(STOCK_SYSTEM_FIXED_FONT);
    // Comes last because it reads num_colours and colours, which must be set by then.
    Rebuild_Colour_Objects(gs);
    return 0;
}

void Release_Graphics_Objects(Graphics_Settings_Record* gs)
{
    Delete_Colour_Objects(gs);
    for (int i = Colour_Table_Size; i < Graphics_Object_Count; ++i) {
        Delete_Object(gs->colour_brushes[i]);   // the stock font is not deleted
        gs->colour_brushes[i] = nullptr;
    }
}

void Init_Display_Window_Record(Display_Window_Record* rec) { *rec = Display_Window_Record{}; }
void Init_Grid_Design_Window_Record(Grid_Design_Window_Record* rec) { *rec = Grid_Design_Window_Record{}; }
void Init_Res_Display_Window_Record(Res_Display_Window_Record* rec) { *rec = Res_Display_Window_Record{}; }
void Init_Statistics_Window_Record(Statistics_Window_Record* rec) { *rec = Statistics_Window_Record{}; }

// The floor is 0.5: 0.2 becomes 0.5 and 3 stays 3. A NaN is returned unchanged, since the
// comparison is false.
float Clamp_Pixels_Per_Spacing(float pixels) { return pixels < 0.5f ? 0.5f : pixels; }
