#include "plot/colour_table.h"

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

}  // namespace

void Set_Default_Colours(Graphics_Settings_Record* gs)
{
    for (int i = 0; i < 32; ++i)
        gs->colours[i] = Rgb(standard[i][0], standard[i][1], standard[i][2]);
    gs->colours_in_use = 17;
}

int Set_Contour_Boundary_Count(Graphics_Settings_Record* gs, int scheme)
{
    int count = scheme == 2 ? 10 : scheme == 3 ? 11 : scheme == 5 ? 31 : 16;
    gs->contour_count = count;
    gs->contour_count_2 = count;
    return count;
}
