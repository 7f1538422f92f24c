// Drawing on images: the off-screen bitmap and every window's own image.
//
// An image is a block of 32-bit pixels owned by its drawing context. Pens,
// brushes and fonts are plain descriptions that a context copies when they
// are selected, so they can be made before the window system starts (the
// graphics records are built before the entry point) and deleted while a
// context still draws with its copy.
//
// Pixel work (get/set, flood fill, copies between images, solid fills) is done
// here; lines, shapes and text are rasterised by the window-system back end.
// Without one they do nothing and text is measured with a fixed cell, so the
// layout code also runs in the tests of the core.
//
// Colours are 0x00BBGGRR values (red in the low byte), as the program's colour
// tables hold them. Routines return 0 on success and 1 on failure.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

using Colour = uint32_t;
constexpr Colour Rgb(int r, int g, int b)
{
    return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int Red_Of(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int Green_Of(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int Blue_Of(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }
// What Get_Pixel answers outside the image.
constexpr Colour COLOUR_INVALID = 0xFFFFFFFFu;

// Background colours of the window classes.
constexpr Colour WINDOW_COLOUR = Rgb(255, 255, 255);
constexpr Colour MENU_COLOUR = Rgb(240, 240, 240);

struct Draw_Point {
    int x = 0;
    int y = 0;
};
struct Draw_Rect {
    int left = 0;
    int top = 0;
    int right = 0;    // exclusive
    int bottom = 0;   // exclusive
};

enum Object_Kind { OBJECT_PEN = 1, OBJECT_BRUSH = 2, OBJECT_FONT = 3 };
enum Pen_Style {
    PEN_SOLID = 0, PEN_DASH = 1, PEN_DOT = 2, PEN_DASHDOT = 3, PEN_DASHDOTDOT = 4,
    PEN_NULL = 5, PEN_INSIDEFRAME = 6
};
enum Stock_Object {
    STOCK_WHITE_BRUSH, STOCK_LTGRAY_BRUSH, STOCK_GRAY_BRUSH, STOCK_BLACK_BRUSH, STOCK_NULL_BRUSH,
    STOCK_WHITE_PEN, STOCK_BLACK_PEN, STOCK_NULL_PEN, STOCK_SYSTEM_FONT, STOCK_SYSTEM_FIXED_FONT,
    STOCK_COUNT
};
enum { FONT_NORMAL = 400, FONT_BOLD = 700 };

// A pen, a brush or a font. For fonts, height > 0 is the height of the
// character cell and height < 0 the character height without internal leading,
// both in pixels; 0 takes a 16-pixel cell.
struct Draw_Object {
    int kind = 0;
    int stock = 0;        // 1 for stock objects, which are never deleted
    int style = PEN_SOLID;
    int width = 1;        // pen width in pixels
    int null_object = 0;  // the null pen or brush draws nothing
    Colour colour = 0;
    int height = 0;
    int char_width = 0;
    int weight = FONT_NORMAL;
    int italic = 0;
    int fixed_pitch = 0;
    char face[32] = "";
};

Draw_Object* Create_Pen(int style, int width, Colour colour);
Draw_Object* Create_Solid_Brush(Colour colour);
Draw_Object* Create_Font(int height, int char_width, int weight, int italic, int fixed_pitch,
                         const char* face);
Draw_Object* Get_Stock_Object(int which);
// Stock objects and null are ignored.
void Delete_Object(Draw_Object* object);

struct Draw_Image {
    int width = 0;
    int height = 0;
    uint32_t* pixels = nullptr;   // 0xFFRRGGBB, row by row from the top
};

enum { BK_TRANSPARENT = 1, BK_OPAQUE = 2 };
enum { FILL_ALTERNATE = 1, FILL_WINDING = 2 };
// Text alignment bits; the reference point of Text_Out is the left, top
// corner of the text cell unless these say otherwise.
enum {
    ALIGN_LEFT = 0, ALIGN_TOP = 0, ALIGN_RIGHT = 2, ALIGN_CENTER = 6,
    ALIGN_BOTTOM = 8, ALIGN_BASELINE = 24, ALIGN_UPDATE_POSITION = 1
};
enum { FLOOD_BORDER = 0, FLOOD_SURFACE = 1 };

struct Draw_Context {
    Draw_Image image;
    const Draw_Object* pen_handle = nullptr;
    const Draw_Object* brush_handle = nullptr;
    const Draw_Object* font_handle = nullptr;
    Draw_Object pen;
    Draw_Object brush;
    Draw_Object font;
    Colour text_colour = 0;
    Colour bk_colour = Rgb(255, 255, 255);
    int bk_mode = BK_OPAQUE;
    int text_align = 0;
    int fill_mode = FILL_ALTERNATE;
    int pos_x = 0;
    int pos_y = 0;
    Window_Handle window = nullptr;   // the window whose image this is, if any
};

// An image context of the given size, filled white; null when out of memory.
Draw_Context* Create_Image_Context(int width, int height);
void Delete_Image_Context(Draw_Context* dc);
// New size; the old picture stays at the top left, new parts are filled with fill.
int Resize_Image_Context(Draw_Context* dc, int width, int height, Colour fill);
int Image_Width(const Draw_Context* dc);
// 1 when every pixel of the image has the same colour (or it has none).
int Image_Is_Uniform(const Draw_Context* dc);
int Image_Height(const Draw_Context* dc);

Draw_Object* Select_Object(Draw_Context* dc, Draw_Object* object);   // the previous one of that kind
Colour Set_Text_Colour(Draw_Context* dc, Colour colour);
Colour Set_Bk_Colour(Draw_Context* dc, Colour colour);
int Set_Bk_Mode(Draw_Context* dc, int mode);
int Set_Text_Align(Draw_Context* dc, int align);
int Set_Poly_Fill_Mode(Draw_Context* dc, int mode);

int Move_To(Draw_Context* dc, int x, int y);
int Line_To(Draw_Context* dc, int x, int y);   // the end point is not drawn
int Polyline(Draw_Context* dc, const Draw_Point* points, int count);
// Outlined with the pen and filled with the brush; right and bottom exclusive.
int Rectangle(Draw_Context* dc, int left, int top, int right, int bottom);
int Ellipse(Draw_Context* dc, int left, int top, int right, int bottom);
int Polygon(Draw_Context* dc, const Draw_Point* points, int count);
// A plain fill, no outline.
int Fill_Rect(Draw_Context* dc, const Draw_Rect* rect, const Draw_Object* brush);
int Fill_Image(Draw_Context* dc, Colour colour);

int Text_Out(Draw_Context* dc, int x, int y, const char* text, int length = -1);
struct Text_Size {
    int width = 0;
    int height = 0;
};
int Get_Text_Extent(Draw_Context* dc, const char* text, int length, Text_Size* size);
struct Text_Metrics {
    int height = 0;        // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internal_leading = 0;
    int ave_char_width = 0;
    int max_char_width = 0;
};
int Get_Text_Metrics(Draw_Context* dc, Text_Metrics* metrics);

Colour Set_Pixel(Draw_Context* dc, int x, int y, Colour colour);
Colour Get_Pixel(const Draw_Context* dc, int x, int y);
// FLOOD_BORDER fills outwards from (x, y) up to pixels of the given colour;
// FLOOD_SURFACE fills the connected pixels that have the given colour.
// The fill colour is the selected brush's.
int Flood_Fill(Draw_Context* dc, int x, int y, Colour colour, int type);
// Copies width x height pixels from src at (sx, sy) to dst at (x, y), clipped to both.
int Bit_Blt(Draw_Context* dst, int x, int y, int width, int height, const Draw_Context* src,
            int sx, int sy);

enum Image_Format { IMAGE_BMP = 0, IMAGE_JPEG = 1, IMAGE_PNG = 2, IMAGE_TIFF = 3, IMAGE_GIF = 4 };
// BMP, JPEG (quality 75) and PNG; TIFF; GIF with at most 256 colours.
int Save_Image_File(const Draw_Context* dc, const char* path, int format);

// A record of the texts drawn, for the tests: while it is on, every Text_Out
// (on any context, with or without a window-system back end) is kept with
// its context, reference point and text, in the order drawn.
struct Recorded_Text {
    const Draw_Context* dc = nullptr;
    const Draw_Object* font = nullptr;   // the font selected when it was drawn
    int x = 0;
    int y = 0;
    char text[256] = "";   // cut at 255 characters
};
// Clears the record and turns it on or off.
void Record_Texts(bool on);
int64_t Recorded_Text_Count();
// Entry i in drawing order; null outside the record.
const Recorded_Text* Recorded_Text_At(int64_t i);
// The first entry whose text equals text, or, with part set, contains it; null if none.
const Recorded_Text* Find_Recorded_Text(const char* text, bool part = false);
