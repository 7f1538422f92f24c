/*
 * Fills the 32 colour slots of a settings record from fixed tables and, on demand, derives one
 * whitened colour from a slot. A scheme change writes the table first, then the scheme number and
 * boundary counts, and rebuilds the drawing objects last, when everything they may depend on is in
 * place. The faded colour is separate from that path: it reads the current table without altering
 * it, and its brush and pen live in the record's object array until they are deleted or replaced.
 */
#include "shell/colour_table.h"

#include <cmath>

#include "platform/draw.h"
#include "shell/graphics_settings.h"

namespace {

// Slots 0 to 16 are the 17 band colours, dark blue through blue, cyan,
// green, yellow, orange and red to purple; 17 to 31 are fixed drawing colours.
const unsigned char standard[32][3] = {
    {0, 0, 128},   {0, 0, 170},   {0, 0, 211},   {0, 0, 255},   {0, 128, 255}, {0, 255, 255},
    {0, 192, 128}, {0, 255, 0},   {0, 128, 0},   {128, 192, 0}, {255, 255, 0}, {191, 128, 0},
    {255, 128, 0}, {255, 0, 0},   {211, 0, 0},   {132, 0, 64},  {96, 0, 96},   {255, 0, 255},
    {255, 255, 255}, {0, 0, 0},   {0, 0, 0},     {0, 0, 128},   {0, 165, 0},   {255, 255, 255},
    {0, 0, 0},     {255, 255, 255}, {255, 0, 0}, {0, 255, 0},   {0, 0, 255},   {255, 0, 255},
    {255, 255, 0}, {0, 255, 255},
};

// 32 band colours of the extended scheme.
const unsigned char extended[32][3] = {
    {0, 0, 128},   {0, 0, 211},   {0, 0, 255},   {0, 32, 255},  {0, 64, 255},  {0, 96, 255},
    {0, 128, 255}, {0, 160, 255}, {0, 192, 255}, {0, 224, 255}, {0, 255, 255}, {0, 224, 192},
    {0, 192, 128}, {0, 224, 64},  {0, 255, 0},   {0, 192, 0},   {0, 128, 0},   {64, 160, 0},
    {128, 192, 0}, {192, 224, 0}, {255, 255, 0}, {223, 192, 0}, {191, 128, 0}, {223, 128, 0},
    {255, 128, 0}, {255, 64, 0},  {255, 0, 0},   {233, 0, 0},   {211, 0, 0},   {172, 0, 32},
    {132, 0, 64},  {96, 0, 96},
};

// Fixed drawing colours of slots 16 to 31 of the grey table.
const unsigned char grey_fixed[16][3] = {
    {0, 0, 0},       {255, 0, 255}, {255, 255, 255}, {0, 0, 0},   {0, 0, 0},     {0, 0, 128},
    {0, 0, 192},     {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {255, 255, 0},   {0, 255, 255},
};

// Both indexes point into colour_brushes, which holds the pen as well as the brush. Selecting and
// deleting must use the same pair, or the old objects would be left behind.
constexpr int Faded_Brush_Slot = 38;
constexpr int Faded_Pen_Slot = 41;

}  // namespace

void Set_Default_Colours(Graphics_Settings_Record* gs)
{
    for (int i = 0; i < 32; ++i)
        gs->colours[i] = Rgb(standard[i][0], standard[i][1], standard[i][2]);
    gs->colours_in_use = 17;
}

void Set_Extended_Colours(Graphics_Settings_Record* gs)
{
    for (int i = 0; i < 32; ++i)
        gs->colours[i] = Rgb(extended[i][0], extended[i][1], extended[i][2]);
    gs->colours_in_use = 32;
}

void Set_Grey_Shades(Graphics_Settings_Record* gs)
{
    // The ramp runs from 250 in slot 0 down to 11 in slot 15 (250 - 239.0625 = 10.9375), so no
    // band is pure white or pure black.
    for (int i = 0; i < 16; ++i) {
        // 122.5 becomes 123: halves go up.
        int g = static_cast<int>(std::floor(250.0 - 15.9375 * i + 0.5));
        gs->colours[i] = Rgb(g, g, g);
    }
    for (int i = 16; i < 32; ++i)
        gs->colours[i] = Rgb(grey_fixed[i - 16][0], grey_fixed[i - 16][1], grey_fixed[i - 16][2]);
}

int Set_Contour_Boundary_Count(Graphics_Settings_Record* gs, int scheme)
{
    // Boundaries lie between bands, so scheme 5 has 31 for its 32 colours and scheme 1 has 16 for
    // its 17.
    int count = scheme == 2 ? 10 : scheme == 3 ? 11 : scheme == 5 ? 31 : 16;
    gs->contour_count = count;
    gs->contour_count_2 = count;
    return count;
}

// The scheme number is stored without a range check: 7, for example, gives the grey table, 16
// boundaries and a colour_scheme of 7.
int Apply_Colour_Scheme(Graphics_Settings_Record* gs, int scheme)
{
    if (scheme == 1)
        Set_Default_Colours(gs);
    else if (scheme == 5)
        Set_Extended_Colours(gs);
    else
        Set_Grey_Shades(gs);
    gs->colour_scheme = scheme;
    int count = Set_Contour_Boundary_Count(gs, scheme);
    Rebuild_Colour_Objects(gs);
    return count;
}

unsigned int Faded_Colour(const Graphics_Settings_Record* gs, int band, float value)
{
    if (band < 0)
        band = 0;
    if (band > Colour_Table_Size - 1)
        band = Colour_Table_Size - 1;
    Colour k = gs->colours[band];
    if (gs->fade_low_resolution == 0)
        return k;
    const double limit = gs->fade_threshold;
    double a = 0.75;
    // Written as a negated test so that a NaN value enters the division branch, where the isnan
    // test turns it into 0.75. A limit and value that are both 0 take the same way, since 0 / 0 is
    // NaN.
    if (!(limit > 10.0 * value)) {
        a = limit / value;
        if (a > 0.75 || std::isnan(a))
            a = 0.75;
        if (a < 0)   // a negative limit or value: no fading
            a = 0;
    }
    // With a limit of 5 and a value of 20, a is 0.25 and b is 0.5, so a channel of 0 becomes 128
    // and one of 255 stays 255. At the cap of 0.75 a channel of 0 becomes 221.
    const double b = std::sqrt(a);
    auto fade = [b](int x) { return static_cast<int>(std::lround(x + (255 - x) * b)) & 0xFF; };
    return Rgb(fade(Red_Of(k)), fade(Green_Of(k)), fade(Blue_Of(k)));
}

int Select_Faded_Colour(Graphics_Settings_Record* gs, int band, float value, Draw_Context* dc)
{
    Colour c = Faded_Colour(gs, band, value);
    // The old pair goes before the new one is made, so after a failure both slots are null while
    // faded_colour still holds the earlier colour.
    Delete_Faded_Colour(gs);
    Draw_Object* brush = Create_Solid_Brush(c);
    Draw_Object* pen = Create_Pen(PEN_SOLID, 1, c);
    // Both objects are kept or neither is: when one creation fails, the other object is deleted
    // here because no slot owns it yet.
    if (!brush || !pen) {
        Delete_Object(brush);
        Delete_Object(pen);
        return 1;
    }
    gs->colour_brushes[Faded_Brush_Slot] = brush;
    gs->colour_brushes[Faded_Pen_Slot] = pen;
    gs->faded_colour = c;
    // A null dc is allowed; the pair is then stored in the record without being selected.
    if (dc) {
        Select_Object(dc, brush);
        Select_Object(dc, pen);
    }
    return 0;
}

void Delete_Faded_Colour(Graphics_Settings_Record* gs)
{
    Delete_Object(gs->colour_brushes[Faded_Pen_Slot]);
    // Clearing the slot keeps a later call, such as the one at the start of the next selection,
    // from deleting the same object twice.
    gs->colour_brushes[Faded_Pen_Slot] = nullptr;
    Delete_Object(gs->colour_brushes[Faded_Brush_Slot]);
    gs->colour_brushes[Faded_Brush_Slot] = nullptr;
}
