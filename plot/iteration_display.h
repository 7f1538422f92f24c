// The model drawn in the main window after each iteration of a run: a page
// of layers with logarithmic contours for resistivity (linear for IP), one
// page per time series shown a second apart, and the same page (the first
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
