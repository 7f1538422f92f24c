// The model drawn in the main window after each iteration of a run: a page
// of layers with logarithmic contours for resistivity (linear for IP), one
// page per time series shown a second apart (no wait when nobody watches:
// no display, or a command-line batch run), and the same page (the first
// series) drawn into the off-screen bitmap so that a repaint keeps it.
#pragma once

#include <cstdint>

#include "inversion/iteration_page.h"
#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;


// The pages of Iteration_Page: draws them into the window (nothing without one). Returns 0.
int Display_Iteration_Model(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                            Survey_Data* survey, const Iteration_Page* page, Window_Handle window);


// Fills ip_display and draws its page(s) as Display_Iteration_Model does, or
// writes the line "Iteration %d, RMS error %.2f". Returns 0, 1 when the page
// record lacks its arrays.
int Display_IP_Model_Iteration(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                               Survey_Data* survey, const IP_Iteration_Page* page, Window_Handle window);

// Installs the two above as the run's drawing of each iteration.
void Install_Iteration_Drawing();
