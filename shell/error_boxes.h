// The error boxes that the forward-modelling and inversion code share, the
// check of calculated apparent resistivities, and the headers written into
// the trace file before the Jacobian and right-hand-side tables.
//
// Error_Beep (the sound before almost every error or warning box) is in
// platform/reporter.h. The boxes here are modal, with one OK button and the
// exclamation icon, titled "Error Message"; the window argument names the
// owner where the window system uses one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_types.h"

// Unattended runs pass status_line_flag 1: the one-line text goes to the
// status line. Interactive runs pass 0: the error box. Returns 0.
int Report_Apparent_Resistivity_Error(int status_line_flag, Window_Handle window);

// "Error <error_number> in subroutine <routine_number>." and the least-squares
// text, into text (text_size bytes), shown as the error box.
void Report_Least_Squares_Error(int error_number, int routine_number, char* text,
                                size_t text_size, Window_Handle window);

// The negative-values text with the lowest value when that is 0 or less,
// otherwise the very-high-values text with the highest, into text and shown.
void Report_Apparent_Resistivity_Limits(float lowest, float highest, char* text,
                                        size_t text_size, Window_Handle window);

// Tests the calculated apparent resistivities in order: the first value of
// 1e-6 or less returns 1, the first above 1e7 returns 2, each with its text
// (naming the 1-based value number) in text; 0 when all are in range. A NaN
// passes both tests. Nothing is shown: the caller shows the text.
int Check_Apparent_Resistivity_Range(int64_t n, const float* apparent_resistivity, char* text,
                                     size_t text_size);

// Trace headers; each writes only while tracing is on.
void Trace_Rhs_Start(int64_t data_count, int64_t model_count);
void Trace_Rhs_End(int64_t model_count);
void Trace_Block_Table_Header();
void Trace_Jacobian_By_Data_Header(int64_t datum);    // 0-based; written 1-based
void Trace_Jacobian_By_Model_Header(int64_t cell);    // 0-based; written 1-based
void Trace_Hits_Reset_Header();
