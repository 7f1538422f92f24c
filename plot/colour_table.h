// The colour tables of the section displays and the contour boundary counts
// of the colour schemes.
#pragma once

struct Graphics_Settings_Record;

// Writes the standard table into slots 0 to 31 and sets colours_in_use to 17.
void Set_Default_Colours(Graphics_Settings_Record* gs);
// The number of contour boundaries of a colour scheme (10 for scheme 2, 11
// for 3, 31 for 5, 16 otherwise), stored in contour_count and contour_count_2.
int Set_Contour_Boundary_Count(Graphics_Settings_Record* gs, int scheme);
