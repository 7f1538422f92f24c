// The model drawn in the main window after each iteration of a run: a page
// of layers with logarithmic contours for resistivity (linear for IP), one
// page per time series shown a second apart (no wait when nobody watches:
// no display, or a command-line batch run), and the same page (the first
// series) drawn into the off-screen bitmap so that a repaint keeps it.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

struct Iteration_Page {
    const float* values = nullptr;   // ntime x nmodel cell values, series after series
    int32_t ip = 0;                  // 1: IP values (mV/V), linear contours
    int32_t iteration = 0;
    float misfit = 0;                // a fraction (resistivity) or as shown (IP)
    int32_t robust = 0;              // 1: the misfit is a mean absolute error
    int32_t show_blocks = 0;         // 1 for large grids: one colour per block
};

// Draws the pages into the window (nothing without one). Returns 0.
int Display_Iteration_Model(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                            Survey_Data* survey, const Iteration_Page* page, Window_Handle window);

// The IP model after an iteration of the IP refinement: the model (as
// fractions) shown in mV/V with linear contours, titled " - IP model".
struct IP_Iteration_Page {
    const float* ip_model = nullptr;   // ntime x nmodel IP values as fractions
    float* ip_display = nullptr;       // receives 1000 x ip_model (mV/V), same size
    int32_t display_each_iteration = 1;  // 0: one text line instead of the page
    int32_t iteration = 0;
    float ip_misfit = 0;               // the misfit in the data's IP unit (page title)
    float rms_ip = 0;                  // the misfit as a fraction (text line)
    int32_t robust = 0;
    int32_t show_blocks = 0;
    int32_t text_x = 10;               // where the text line goes; *text_y grows by 18
    int32_t* text_y = nullptr;
};

// Fills ip_display and draws its page(s) as Display_Iteration_Model does, or
// writes the line "Iteration %d, RMS error %.2f". Returns 0, 1 when the page
// record lacks its arrays.
int Display_IP_Model_Iteration(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                               Survey_Data* survey, const IP_Iteration_Page* page, Window_Handle window);
