// The colour tables of the section displays, the contour boundary counts of
// the colour schemes, and the faded colour of a low-resolution model block.
//
// Colour schemes: 1 colour (the standard table), 2 black and white,
// 3 black-white halftones, 4 grey scale (the grey table for 2 to 4),
// 5 extended colours (32 band colours).
#pragma once

struct Graphics_Settings_Record;
struct Draw_Context;

// Writes the standard table into slots 0 to 31 and sets colours_in_use to 17.
void Set_Default_Colours(Graphics_Settings_Record* gs);
// Writes the 32 extended band colours into slots 0 to 31 (the fixed drawing
// colours of slots 17 to 31 are overwritten) and sets colours_in_use to 32.
void Set_Extended_Colours(Graphics_Settings_Record* gs);
// Writes the grey table: slots 0 to 15 grey g = 250 - 15.9375 i (rounded,
// halves up), slots 16 to 31 the fixed drawing colours. colours_in_use is
// left as it is.
void Set_Grey_Shades(Graphics_Settings_Record* gs);
// The number of contour boundaries of a colour scheme (10 for scheme 2, 11
// for 3, 31 for 5, 16 otherwise), stored in contour_count and contour_count_2.
int Set_Contour_Boundary_Count(Graphics_Settings_Record* gs, int scheme);
// A scheme change: the scheme's table (1 standard, 5 extended, any other the
// grey table), colour_scheme, the boundary count, and the band pens and
// brushes made again. Returns the boundary count.
int Apply_Colour_Scheme(Graphics_Settings_Record* gs, int scheme);

// The colour of band `band` (0 to 31) for a model block whose resolution is
// `value`: the band colour, moved towards white by the square root of
// min(0.75, fade_threshold / value) when fade_low_resolution is on (0.75
// when fade_threshold > 10 value, so a value of 0 needs no division).
unsigned int Faded_Colour(const Graphics_Settings_Record* gs, int band, float value);
// Makes a solid brush and a one-pixel pen of Faded_Colour, keeps them as
// drawing objects 38 and 41 (after deleting what those held), the colour in
// faded_colour, and selects both into dc. 0, or 1 when an object could not
// be made (nothing is selected then).
int Select_Faded_Colour(Graphics_Settings_Record* gs, int band, float value, Draw_Context* dc);
// Deletes drawing objects 41 and 38. The caller selects its own pen and
// brush afterwards (the context keeps copies, so drawing stays safe).
void Delete_Faded_Colour(Graphics_Settings_Record* gs);
