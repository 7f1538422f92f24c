// The statistics windows of the Display Window and what they compute and
// save: the apparent-resistivity histogram with its two selection lines
// (command 1130, "Res Display Window"), the error analysis of an inversion's
// misfits, the misfit histogram with the correlation plot (command 1131,
// "RMS Display Window"), the data file with the misfits as errors (5230)
// and the forward model file of the last model (5630).
//
// Both windows work on Statistics_Window_Data (shell/graphics_settings.h):
// its selection flags and per-datum arrays are allocated with the Display
// Window and released with it; a window refuses to open without them.
// Saved data files are written from the display survey with the chosen
// errors put in place only for the write: the display survey keeps its own.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Display_Window_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Statistics_Window_Record;
struct Survey_Data;
struct System_Info_Record;

// ---- Apparent-resistivity statistics (statistics_window.cpp)

// Command 1130: opens the "Res Display Window" over the display survey's
// apparent resistivities. 0 when the window opened, 1 when refused.
int Show_Res_Statistics_Window(int* state, Survey_Data* survey, Inversion_Model* model,
                               Statistics_Window_Record* st, Window_Handle display_window);
intptr_t Res_Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);

// The histogram bins of n values in doubling bins: the lowest boundary is
// the power of ten just below the minimum, each boundary doubles the one
// before, the top one is the maximum + 1; up to three empty first bins and
// one empty last bin are dropped while more than two bins remain. Fills
// minimum, maximum, num_bars, bounds and bin_count of st.
void Build_Stat_Bins(const float* values, int64_t n, Statistics_Window_Record* st);
// Draws the histogram, its percentage axis, the texts and the two lines into
// dc; places the lines on the first drawing (limits_placed 0), sets the
// value limits and returns the number of data inside them.
int Draw_Stat_Histogram(Statistics_Window_Record* st, const char* title, const Graphics_Settings_Record* gs,
                        Draw_Context* dc);
// The percentage axis left of a histogram whose base line is base_y and
// whose tallest bar (largest of n data) is height pixels high: ticks at 10,
// 5, 2 or 1 per cent labelled with format (of the percentage), and the
// three-line title "Percentage" / "of total" / "data points".
void Draw_Percentage_Axis(Draw_Context* dc, int axis_x, int base_y, int height, int largest, int64_t n, int cw,
                          int ch, const char* format);
// A key of the window (Left, Right move the upper line, Home, PgUp the
// lower one): 1 when a line moved (drawn again, flags recomputed).
int Move_Stat_Line(Statistics_Window_Record* st, int key);

// The saves of both windows: the Save dialog "Output edited data file"
// offering initial_name, ".dat" forced, the selected data written with the
// given errors (null: the survey's own) in place for the write only. 0 when
// the file was written (and said so with ok_text, "%s" the name); 1 when
// cancelled, refused (nothing selected) or not written (reported).
int Save_Edited_Data(Survey_Data* survey, const float* ip_values, const unsigned char* selected,
                     const float* res_errors, const float* ip_errors, int error_type, const char* initial_name,
                     const char* ok_text, Window_Handle window);

// What both windows do alike. 1 when a statistics window is open already
// (it is brought forward): one at a time, as they share their record.
int Raise_Open_Statistics_Window(const Statistics_Window_Record* st);
// The first paint's set-up: the window erased into the back buffer, and its
// character size (8 x 16 when unknown) and client size kept in st.
void Measure_Statistics_Window(Statistics_Window_Record* st, Window_Handle window);
// 1 for the keys that leave a window (Esc, Q, F2).
int Is_Statistics_Exit_Key(int key);
// The trace of a window's creation (when the trace is on): title, then the
// first 20 of the n values.
void Trace_Statistics_Create(const char* title, const float* values, int64_t n);
// A paint message: the first one after creation (first_paint_state -1)
// validates the window and runs first_paint; later ones show the back buffer.
void Paint_Statistics_Window(Statistics_Window_Record* st, Window_Handle window, int first_paint_state,
                             void (*first_paint)(Statistics_Window_Record*, Window_Handle));
// Closes the window; when its selection changed (changed 1) the user is
// first asked, under title, whether to trim the data set, which sets
// trim_requested (the save runs as the window goes).
void Close_Statistics_Window(Statistics_Window_Record* st, int changed, const char* title, Window_Handle window);

// ---- Error analysis (error_analysis.cpp)

// Misfits, their statistics and the errors of the data in st (run by the
// RMS window's set-up): log or relative misfits of the first series, L1 and
// L2, the error floor or the noise estimate, IP misfits and IP errors, and
// the shown misfits with their range.
void Compute_Error_Analysis(Statistics_Window_Record* st);
// Why the error analysis of the display survey and the results read into
// model (results_loaded the Display Window's flag) cannot be made: no data,
// or no calculated values (IP ones too, for IP data) for every datum of
// every series. Null when it can.
const char* Error_Analysis_Refusal(const Survey_Data* survey, Inversion_Model* model, int results_loaded);
// The refusal of a statistics command whose arrays are not there.
extern const char* const Statistics_Arrays_Missing;
// Raises every value to |value| + floor, the floor being a tenth of the mean
// of the k smallest |values|, k = max(1, round(count x fraction)). Returns
// the floor (0 for no values).
float Add_Error_Floor(int64_t count, float* values, float fraction);
// The data noise from the misfits of the data with the smallest geometric
// factors (|k| below 4.1 times the smallest |k|): their mean |observed -
// calculated| in resistance. The errors become that mean (resistance data)
// or k times it. 0 with the mean in *mean; 1 when no datum qualifies (the
// errors are left as they were).
int Set_Errors_From_Mean_Misfit(int64_t count, int resistance, const float* observed, const float* calculated,
                                const float* geofac, float* errors, float* mean);
// Root mean square of the values, with their mean in *mean (0 for none).
float RMS_And_Mean(int64_t count, const float* values, float* mean);
// r = |first - second| / |divisor| (1 where the divisor is 0): returns the
// root mean square of r with its mean in *mean.
float Relative_Misfit_Statistics(int64_t count, const float* first, const float* second, const float* divisor,
                                 float* mean);
// The histogram bin width for the largest shown misfit (ip: IP misfits).
float Misfit_Bin_Width(float maximum, int ip);

// Command 5230: the data set with |observed - calculated| as its errors,
// offered as "_err_est.dat". 0 when written.
int Save_Data_With_Estimated_Errors(int* state, Survey_Data* survey, Inversion_Model* model,
                                    Statistics_Window_Record* st, Window_Handle window);

// ---- RMS error statistics (rms_window.cpp)

// Command 1131: the dialogs, the error analysis and the "RMS Display
// Window". 0 when the window opened.
int Show_Error_Analysis_Window(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                               Statistics_Window_Record* st, Window_Handle display_window);
intptr_t RMS_Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
intptr_t ChooseRmsIPDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t ChooseEstNoiseDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
// The 31 misfit bins of the shown misfits (first paint).
void Build_Misfit_Bins(Statistics_Window_Record* st);
// The misfit histogram, the selection by the green line (Set_Tag) and the
// correlation plot(s).
void Draw_Misfit_Histogram(Statistics_Window_Record* st, const Graphics_Settings_Record* gs, Draw_Context* dc);
// Selection flags from the upper value limit; the selected count.
int Set_Tag(Statistics_Window_Record* st);
// Mode 0: resistivity without IP; 1: resistivity below, 2: IP above.
void Draw_Correlation_Plot(Statistics_Window_Record* st, int mode, const Graphics_Settings_Record* gs,
                           Draw_Context* dc);
// ---- Forward model file (forward_model_file.cpp)

// Command 5630: asks for the ".mod" name and writes the last model.
int Create_Forward_Model_File(int* state, Survey_Data* survey, Inversion_Model* model, Window_Handle window);
// The model file of the last iteration read from model_file (rt2file_x.bin)
// into path. 0 when written whole; otherwise 1 with the reason in reason
// and nothing left at path.
int Write_Forward_Model_File(const Survey_Data* survey, const Inversion_Model* model, const char* model_file,
                             const char* path, char* reason, int reason_size);
