// The model page a run draws after each iteration. The drawing is the
// plots', a floor above the run: Install_Iteration_Drawing (plot/) sets the
// two steps at start-up; while they are unset the run writes its text line.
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

// The resistivity page(s) of an iteration (Display_Iteration_Model). 0 when drawn.
extern int (*Draw_Iteration_Model)(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                                   Survey_Data* survey, const Iteration_Page* page, Window_Handle window);

// The IP page(s) of an iteration (Display_IP_Model_Iteration). 0 when drawn.
extern int (*Draw_IP_Iteration_Model)(System_Info_Record* si, Graphics_Settings_Record* gs, Inversion_Model* model,
                                      Survey_Data* survey, const IP_Iteration_Page* page, Window_Handle window);
