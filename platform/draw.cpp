/*
 * Holds drawing contexts and their pixel blocks, and carries out drawing calls in one of two ways.
 * Pixel access, fills, flood fill and block copies write straight into the context's pixels, while
 * lines, shapes, text and image saving are passed to the back end held in one shared pointer. That
 * back end may be absent or lack a single hook, so callers test both before the call and otherwise
 * fall back to doing nothing, a fixed text cell or, for saving, failure. Selecting a pen, brush or
 * font copies it into the context, and later drawing works from that copy. A second shared state,
 * the text record behind a mutex, collects what Text_Out was asked to draw, whether or not a back
 * end exists.
 */
#include "platform/draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/backend.h"

namespace {

// Null means no back end. The object is not owned here and must stay alive for as long as it is
// set, because the drawing calls read its hooks through this pointer.
const Platform_Backend* current_backend = nullptr;

// The text record of the tests; the mutex keeps it whole should texts be
// drawn from more than one thread.
bool text_record_on = false;
std::vector<Recorded_Text> text_record;
std::mutex text_record_lock;

// Swaps red and blue between the two layouts and sets the top byte to FF. Rgb(255, 128, 0) is the
// colour 0x000080FF and becomes the pixel 0xFFFF8000. Flood_Fill and Image_Is_Uniform compare
// whole 32-bit values, so the top byte has to be the same for equal colours.
uint32_t Pixel_Of(Colour c)
{
    return 0xFF000000u | (static_cast<uint32_t>(Red_Of(c)) << 16) |
           (static_cast<uint32_t>(Green_Of(c)) << 8) | static_cast<uint32_t>(Blue_Of(c));
}

// The reverse of Pixel_Of; the top byte is dropped, so a pixel read back compares equal to the
// Colour that was written.
Colour Colour_Of(uint32_t p)
{
    return Rgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF));
}

// Builds a stock object by value. Setting stock to 1 is what makes Delete_Object leave it alone,
// which matters because these objects live in a static array and not on the heap.
Draw_Object Make_Stock(int which)
{
    Draw_Object o;
    o.stock = 1;
    switch (which) {
    case STOCK_WHITE_BRUSH: o.kind = OBJECT_BRUSH; o.colour = Rgb(255, 255, 255); break;
    case STOCK_LTGRAY_BRUSH: o.kind = OBJECT_BRUSH; o.colour = Rgb(192, 192, 192); break;
    case STOCK_GRAY_BRUSH: o.kind = OBJECT_BRUSH; o.colour = Rgb(128, 128, 128); break;
    case STOCK_BLACK_BRUSH: o.kind = OBJECT_BRUSH; o.colour = 0; break;
    case STOCK_NULL_BRUSH: o.kind = OBJECT_BRUSH; o.null_object = 1; break;
    case STOCK_WHITE_PEN: o.kind = OBJECT_PEN; o.colour = Rgb(255, 255, 255); break;
    case STOCK_BLACK_PEN: o.kind = OBJECT_PEN; o.colour = 0; break;
    case STOCK_NULL_PEN: o.kind = OBJECT_PEN; o.style = PEN_NULL; o.null_object = 1; break;
    case STOCK_SYSTEM_FONT:
        o.kind = OBJECT_FONT;
        o.height = 16;
        o.weight = FONT_BOLD;
        std::strcpy(o.face, "Liberation Sans");
        break;
    case STOCK_SYSTEM_FIXED_FONT:
        o.kind = OBJECT_FONT;
        o.height = 15;
        o.fixed_pitch = 1;
        std::strcpy(o.face, "Liberation Mono");
        break;
    default: break;
    }
    return o;
}

// Indexed by the Stock_Object values, so the entries must follow the order of that enum. A new
// stock object needs a case in Make_Stock and an entry here: an entry left out would have kind 0,
// which Select_Object refuses, and stock 0, which Delete_Object would try to free.
Draw_Object stock_objects[STOCK_COUNT] = {
    Make_Stock(0), Make_Stock(1), Make_Stock(2), Make_Stock(3), Make_Stock(4),
    Make_Stock(5), Make_Stock(6), Make_Stock(7), Make_Stock(8), Make_Stock(9)};

// Also false for a null context and for an image with no width or height, so callers need no other
// test before they index the pixels.
bool Inside(const Draw_Context* dc, int x, int y)
{
    return dc && x >= 0 && y >= 0 && x < dc->image.width && y < dc->image.height;
}

}  // namespace

void Set_Platform_Backend(const Platform_Backend* backend) { current_backend = backend; }
const Platform_Backend* Platform_Backend_In_Use() { return current_backend; }

Draw_Object* Create_Pen(int style, int width, Colour colour)
{
    Draw_Object* o = new Draw_Object;
    o->kind = OBJECT_PEN;
    o->style = style;
    // Widths of zero or less become 1, so a pen asked for with width 0 is one pixel wide.
    o->width = width < 1 ? 1 : width;
    o->colour = colour;
    o->null_object = style == PEN_NULL;
    return o;
}

Draw_Object* Create_Solid_Brush(Colour colour)
{
    Draw_Object* o = new Draw_Object;
    o->kind = OBJECT_BRUSH;
    o->colour = colour;
    return o;
}

Draw_Object* Create_Font(int height, int char_width, int weight, int italic, int fixed_pitch,
                         const char* face)
{
    Draw_Object* o = new Draw_Object;
    o->kind = OBJECT_FONT;
    o->height = height;
    o->char_width = char_width;
    o->weight = weight;
    o->italic = italic;
    o->fixed_pitch = fixed_pitch;
    // Copies at most 31 characters. The last byte of face is already zero from the new object's
    // initial value, so a longer name is cut but still terminated.
    std::strncpy(o->face, face ? face : "", sizeof o->face - 1);
    return o;
}

// Returns the shared object itself, not a copy. A change made through this pointer would show up
// in each context that selects the object afterwards.
Draw_Object* Get_Stock_Object(int which)
{
    if (which < 0 || which >= STOCK_COUNT)
        return nullptr;
    return &stock_objects[which];
}

void Delete_Object(Draw_Object* object)
{
    if (object && !object->stock)
        delete object;
}

Draw_Context* Create_Image_Context(int width, int height)
{
    Draw_Context* dc = new Draw_Context;
    dc->pen_handle = Get_Stock_Object(STOCK_BLACK_PEN);
    dc->brush_handle = Get_Stock_Object(STOCK_WHITE_BRUSH);
    dc->font_handle = Get_Stock_Object(STOCK_SYSTEM_FONT);
    dc->pen = *dc->pen_handle;
    dc->brush = *dc->brush_handle;
    dc->font = *dc->font_handle;
    // The resize allocates the first pixel block. If it fails, the context has no pixels yet, so
    // deleting the context alone releases everything.
    if (Resize_Image_Context(dc, width, height, Rgb(255, 255, 255)) != 0) {
        delete dc;
        return nullptr;
    }
    return dc;
}

void Delete_Image_Context(Draw_Context* dc)
{
    if (!dc)
        return;
    // The pixels come from malloc and the context from new, so each is released by its own
    // counterpart.
    std::free(dc->image.pixels);
    delete dc;
}

int Resize_Image_Context(Draw_Context* dc, int width, int height, Colour fill)
{
    if (!dc || width < 0 || height < 0)
        return 1;
    // With an unchanged size the picture is kept as it is and fill is not used. The test for
    // pixels is needed for a new 0 by 0 context, whose size already matches although it has no
    // block yet.
    if (dc->image.pixels && width == dc->image.width && height == dc->image.height)
        return 0;
    // Counts at least one pixel, since malloc may answer a request for zero bytes with null, which
    // would be taken for lack of memory.
    size_t count = static_cast<size_t>(width > 0 ? width : 1) * static_cast<size_t>(height > 0 ? height : 1);
    uint32_t* pixels = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    if (!pixels)
        return 1;
    std::fill(pixels, pixels + count, Pixel_Of(fill));
    // The part common to both sizes is kept. Going from 100 by 50 to 80 by 60 copies 50 rows of 80
    // pixels and leaves rows 50 to 59 in the fill colour. Rows are copied one at a time because
    // the row length differs between the two blocks.
    int keep_w = std::min(width, dc->image.width);
    int keep_h = std::min(height, dc->image.height);
    for (int y = 0; y < keep_h; ++y)
        std::memcpy(pixels + static_cast<size_t>(y) * width,
                    dc->image.pixels + static_cast<size_t>(y) * dc->image.width,
                    static_cast<size_t>(keep_w) * sizeof(uint32_t));
    // The old block is freed after the copy, so a failed allocation above leaves the picture
    // untouched. Pixel pointers taken before the resize are no longer valid after it.
    std::free(dc->image.pixels);
    dc->image.pixels = pixels;
    dc->image.width = width;
    dc->image.height = height;
    return 0;
}

int Image_Width(const Draw_Context* dc) { return dc ? dc->image.width : 0; }

int Image_Is_Uniform(const Draw_Context* dc)
{
    if (!dc || !dc->image.pixels || dc->image.width <= 0 || dc->image.height <= 0)
        return 1;
    const uint32_t* p = dc->image.pixels;
    const size_t n = static_cast<size_t>(dc->image.width) * static_cast<size_t>(dc->image.height);
    for (size_t i = 1; i < n; ++i)
        if (p[i] != p[0])
            return 0;
    return 1;
}
int Image_Height(const Draw_Context* dc) { return dc ? dc->image.height : 0; }

// Stores both the address, to hand back at the next selection, and a copy to draw with. Changing
// an object after it was selected therefore has no effect on this context until it is selected
// again. An object of unknown kind gives null and leaves the context as it was.
Draw_Object* Select_Object(Draw_Context* dc, Draw_Object* object)
{
    if (!dc || !object)
        return nullptr;
    const Draw_Object* previous = nullptr;
    switch (object->kind) {
    case OBJECT_PEN: previous = dc->pen_handle; dc->pen_handle = object; dc->pen = *object; break;
    case OBJECT_BRUSH: previous = dc->brush_handle; dc->brush_handle = object; dc->brush = *object; break;
    case OBJECT_FONT: previous = dc->font_handle; dc->font_handle = object; dc->font = *object; break;
    default: return nullptr;
    }
    return const_cast<Draw_Object*>(previous);
}

Colour Set_Text_Colour(Draw_Context* dc, Colour colour)
{
    if (!dc)
        return COLOUR_INVALID;
    Colour old = dc->text_colour;
    dc->text_colour = colour;
    return old;
}

Colour Set_Bk_Colour(Draw_Context* dc, Colour colour)
{
    if (!dc)
        return COLOUR_INVALID;
    Colour old = dc->bk_colour;
    dc->bk_colour = colour;
    return old;
}

int Set_Bk_Mode(Draw_Context* dc, int mode)
{
    if (!dc)
        return 0;
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

int Set_Text_Align(Draw_Context* dc, int align)
{
    if (!dc)
        return 0;
    int old = dc->text_align;
    dc->text_align = align;
    return old;
}

int Set_Poly_Fill_Mode(Draw_Context* dc, int mode)
{
    if (!dc)
        return 0;
    int old = dc->fill_mode;
    dc->fill_mode = mode;
    return old;
}

int Move_To(Draw_Context* dc, int x, int y)
{
    if (!dc)
        return 1;
    dc->pos_x = x;
    dc->pos_y = y;
    return 0;
}

// The position moves to the end point before drawing and whatever the result, so a chain of
// Line_To calls stays connected and advances without a back end too.
int Line_To(Draw_Context* dc, int x, int y)
{
    if (!dc)
        return 1;
    Draw_Point p[2] = {{dc->pos_x, dc->pos_y}, {x, y}};
    dc->pos_x = x;
    dc->pos_y = y;
    return Polyline(dc, p, 2);
}

// Bad arguments give 1 even without a back end, but a missing back end counts as success, so
// layout code can run unchanged.
int Polyline(Draw_Context* dc, const Draw_Point* points, int count)
{
    if (!dc || !points || count < 2)
        return 1;
    if (!current_backend || !current_backend->draw_lines)
        return 0;
    return current_backend->draw_lines(dc, points, count);
}

// Shared exit for rectangles, ellipses and polygons. A rectangle or ellipse arrives as two points,
// left top and right bottom, passed on in the order given without sorting.
static int Draw_Shape(Draw_Context* dc, int shape, const Draw_Point* points, int count)
{
    if (!dc || !points)
        return 1;
    if (!current_backend || !current_backend->draw_shape)
        return 0;
    return current_backend->draw_shape(dc, shape, points, count);
}

int Rectangle(Draw_Context* dc, int left, int top, int right, int bottom)
{
    Draw_Point p[2] = {{left, top}, {right, bottom}};
    return Draw_Shape(dc, SHAPE_RECTANGLE, p, 2);
}

int Ellipse(Draw_Context* dc, int left, int top, int right, int bottom)
{
    Draw_Point p[2] = {{left, top}, {right, bottom}};
    return Draw_Shape(dc, SHAPE_ELLIPSE, p, 2);
}

int Polygon(Draw_Context* dc, const Draw_Point* points, int count)
{
    // Checked here because Draw_Shape passes the count on untested.
    if (count < 2)
        return 1;
    return Draw_Shape(dc, SHAPE_POLYGON, points, count);
}

// Paints with the brush passed in, not the one selected in the context. A pen or font gives 1; a
// null brush gives 0 and changes no pixel.
int Fill_Rect(Draw_Context* dc, const Draw_Rect* rect, const Draw_Object* brush)
{
    if (!dc || !rect || !brush || brush->kind != OBJECT_BRUSH)
        return 1;
    if (brush->null_object)
        return 0;
    int x0 = std::max(rect->left, 0), y0 = std::max(rect->top, 0);
    int x1 = std::min(rect->right, dc->image.width), y1 = std::min(rect->bottom, dc->image.height);
    uint32_t p = Pixel_Of(brush->colour);
    for (int y = y0; y < y1; ++y)
        std::fill(dc->image.pixels + static_cast<size_t>(y) * dc->image.width + x0,
                  dc->image.pixels + static_cast<size_t>(y) * dc->image.width + x1, p);
    return 0;
}

int Fill_Image(Draw_Context* dc, Colour colour)
{
    if (!dc)
        return 1;
    std::fill(dc->image.pixels,
              dc->image.pixels + static_cast<size_t>(dc->image.width) * dc->image.height,
              Pixel_Of(colour));
    return 0;
}

int Text_Out(Draw_Context* dc, int x, int y, const char* text, int length)
{
    if (!dc || !text)
        return 1;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    // Recording comes before the back-end test, so texts are kept even when nothing can draw them.
    if (text_record_on) {
        Recorded_Text r;
        r.dc = dc;
        r.font = dc->font_handle;
        r.x = x;
        r.y = y;
        // Leaves room for the terminator: of a 300-character text 255 are recorded, while the back
        // end still receives all 300. The bytes are copied by count because a text given with a
        // length need not be terminated.
        const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), sizeof r.text - 1);
        std::memcpy(r.text, text, n);
        r.text[n] = 0;
        std::lock_guard<std::mutex> hold(text_record_lock);
        text_record.push_back(r);
    }
    if (!current_backend || !current_backend->draw_text)
        return 0;
    return current_backend->draw_text(dc, x, y, text, length);
}

// Without a window system a font is taken as a fixed cell of 8 by 16 pixels.
int Get_Text_Extent(Draw_Context* dc, const char* text, int length, Text_Size* size)
{
    if (!text || !size)
        return 1;
    if (length < 0)
        length = static_cast<int>(std::strlen(text));
    // Without a context the system font is measured, so text can be sized before any image exists.
    const Draw_Object* font = dc ? &dc->font : Get_Stock_Object(STOCK_SYSTEM_FONT);
    if (current_backend && current_backend->measure_text)
        return current_backend->measure_text(font, text, length, size);
    // Five characters measure 40 by 16. The numbers must agree with the fallback in
    // Get_Text_Metrics, which reports the same height and an average width of 8.
    size->width = 8 * length;
    size->height = 16;
    return 0;
}

// The fallback keeps height equal to ascent plus descent, 16 = 13 + 3, as the Text_Metrics fields
// require.
int Get_Text_Metrics(Draw_Context* dc, Text_Metrics* metrics)
{
    if (!metrics)
        return 1;
    const Draw_Object* font = dc ? &dc->font : Get_Stock_Object(STOCK_SYSTEM_FONT);
    if (current_backend && current_backend->font_metrics)
        return current_backend->font_metrics(font, metrics);
    *metrics = Text_Metrics{16, 13, 3, 3, 8, 16};
    return 0;
}

// Returns the colour passed in, not the one it replaced; COLOUR_INVALID tells that the point was
// outside and nothing was written.
Colour Set_Pixel(Draw_Context* dc, int x, int y, Colour colour)
{
    if (!Inside(dc, x, y))
        return COLOUR_INVALID;
    dc->image.pixels[static_cast<size_t>(y) * dc->image.width + x] = Pixel_Of(colour);
    return colour;
}

Colour Get_Pixel(const Draw_Context* dc, int x, int y)
{
    if (!Inside(dc, x, y))
        return COLOUR_INVALID;
    return Colour_Of(dc->image.pixels[static_cast<size_t>(y) * dc->image.width + x]);
}

// Scan-line fill over 4-connected pixels.
int Flood_Fill(Draw_Context* dc, int x, int y, Colour colour, int type)
{
    if (!Inside(dc, x, y))
        return 1;
    if (dc->brush.null_object)
        return 0;
    const int w = dc->image.width, h = dc->image.height;
    uint32_t* px = dc->image.pixels;
    const uint32_t key = Pixel_Of(colour);
    const uint32_t fill = Pixel_Of(dc->brush.colour);
    // Tests the pixel's present value, so pixels already filled are judged by the fill colour. In
    // border mode they usually still differ from the border and look fillable, which is why the
    // done marks are tested beside it.
    auto fillable = [&](int xx, int yy) {
        uint32_t p = px[static_cast<size_t>(yy) * w + xx];
        return type == FLOOD_SURFACE ? p == key : p != key;
    };
    // A start on the border, or on a pixel without the wanted surface colour, is reported as
    // failure.
    if (!fillable(x, y))
        return 1;
    // The connected surface already has the brush's colour, so there is nothing to change.
    if (type == FLOOD_SURFACE && key == fill)
        return 0;
    // Filled pixels are marked so that a fill colour equal to neither the key
    // nor the border cannot make the scan loop for ever.
    std::vector<unsigned char> done(static_cast<size_t>(w) * h, 0);
    std::vector<Draw_Point> stack;
    stack.push_back({x, y});
    while (!stack.empty()) {
        Draw_Point s = stack.back();
        stack.pop_back();
        size_t row = static_cast<size_t>(s.y) * w;
        // The same run can be put on the stack more than once, from the row above and the row
        // below for instance, so a seed may have been filled by the time it is taken off.
        if (done[row + s.x] || !fillable(s.x, s.y))
            continue;
        // Widens the seed to the whole fillable run of its row, from l to r inclusive, before any
        // pixel is written.
        int l = s.x, r = s.x;
        while (l > 0 && !done[row + l - 1] && fillable(l - 1, s.y))
            --l;
        while (r < w - 1 && !done[row + r + 1] && fillable(r + 1, s.y))
            ++r;
        for (int i = l; i <= r; ++i) {
            px[row + i] = fill;
            done[row + i] = 1;
        }
        // Looks at the rows above and below, between l and r, and pushes one seed at the start of
        // each fillable run. If columns 2, 3 and 5 are fillable, seeds go in at 2 and 5. A run
        // that reaches beyond l or r is completed when its seed is widened.
        for (int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h)
                continue;
            size_t nrow = static_cast<size_t>(ny) * w;
            bool in_run = false;
            for (int i = l; i <= r; ++i) {
                bool f = !done[nrow + i] && fillable(i, ny);
                if (f && !in_run)
                    stack.push_back({i, ny});
                in_run = f;
            }
        }
    }
    return 0;
}

int Bit_Blt(Draw_Context* dst, int x, int y, int width, int height, const Draw_Context* src,
            int sx, int sy)
{
    if (!dst || !src)
        return 1;
    // Clip against the source and the destination together.
    if (sx < 0) { x -= sx; width += sx; sx = 0; }
    if (sy < 0) { y -= sy; height += sy; sy = 0; }
    if (x < 0) { sx -= x; width += x; x = 0; }
    if (y < 0) { sy -= y; height += y; y = 0; }
    // Uses the adjusted starts, so it has to follow the four steps above. With sx 2 and a source
    // 10 pixels wide, at most 8 columns remain.
    width = std::min({width, src->image.width - sx, dst->image.width - x});
    height = std::min({height, src->image.height - sy, dst->image.height - y});
    // No overlap is not an error; the copy simply has nothing to do.
    if (width <= 0 || height <= 0)
        return 0;
    for (int row = 0; row < height; ++row)
        std::memmove(dst->image.pixels + static_cast<size_t>(y + row) * dst->image.width + x,
                     src->image.pixels + static_cast<size_t>(sy + row) * src->image.width + sx,
                     static_cast<size_t>(width) * sizeof(uint32_t));
    return 0;
}

// Unlike the drawing calls, this reports failure without a back end, since no file would be
// written.
int Save_Image_File(const Draw_Context* dc, const char* path, int format)
{
    if (!dc || !path || !current_backend || !current_backend->save_image)
        return 1;
    return current_backend->save_image(dc, path, format);
}

// Clears on turning off as well as on, so entries must be read before recording is stopped.
void Record_Texts(bool on)
{
    std::lock_guard<std::mutex> hold(text_record_lock);
    text_record.clear();
    text_record_on = on;
}

int64_t Recorded_Text_Count()
{
    std::lock_guard<std::mutex> hold(text_record_lock);
    return static_cast<int64_t>(text_record.size());
}

// The pointer leads into the vector and is used after the lock is released. The next recorded text
// or a call of Record_Texts can invalidate it, so copy the entry if it is needed longer.
const Recorded_Text* Recorded_Text_At(int64_t i)
{
    std::lock_guard<std::mutex> hold(text_record_lock);
    if (i < 0 || i >= static_cast<int64_t>(text_record.size()))
        return nullptr;
    return &text_record[static_cast<size_t>(i)];
}

// Compares with the stored text, which is cut at 255 characters, so a longer text is not found by
// equality. The returned pointer has the same limited life as that of Recorded_Text_At.
const Recorded_Text* Find_Recorded_Text(const char* text, bool part)
{
    if (!text)
        return nullptr;
    std::lock_guard<std::mutex> hold(text_record_lock);
    for (const Recorded_Text& r : text_record)
        if (part ? std::strstr(r.text, text) != nullptr : std::strcmp(r.text, text) == 0)
            return &r;
    return nullptr;
}
