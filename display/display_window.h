// The Display Window: the second top-level window, opened by the main
// window's command 1100, in which a results file is read into the display
// records (Survey_Data_2, Inversion_Model_2) and shown as model sections,
// pseudosections and depth slices through menu 111.
//
// Its state lives in the shared records: Display_Window_Data (section
// settings, the pseudosection line tables), Export_Settings (iteration and
// time-series model shown), the display model's display_confirmed and
// show_model_change flags, and Display_State, the window's current command
// id (-1 until the first paint, 0 after it, else the last command that set
// it). Drawn displays leave their picture in the off-screen bitmap, from
// which every paint restores the window.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Display_Window_Record;
struct Export_Settings_Record;
struct Graphics_Settings_Record;
struct Inversion_Model;
struct Statistics_Window_Record;
struct Survey_Data;
struct System_Info_Record;

extern int Display_State;
// The comparison model of the volume-of-investigation commands: built on the
// first message of the Display Window, released at program exit.
extern Inversion_Model* Comparison_Model;

// Command 1100 of the main window. Does nothing while a paged display runs
// (Busy_Flag) or while a Display Window is open (it is brought forward).
int Show_Display_Window(int* program_state, Graphics_Settings_Record* gs, Inversion_Model* main_model,
                        Window_Handle main_window);
// The window procedure of the class "Display Window".
intptr_t Display_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
// The open Display Window, or null.
Window_Handle Display_Window_Handle();
// Releases the comparison model (registered for program exit).
void Release_VOI_Model_Record();

// The Display Window's paint and keys.
void Paint_Display_Window(int* state, Survey_Data* survey, Inversion_Model* model, Graphics_Settings_Record* gs,
                          Display_Window_Record* dw, Window_Handle window);
void Step_Time_Series_Display(int command, int key, Survey_Data* survey, Inversion_Model* model,
                              Display_Window_Record* dw, Window_Handle window);

// ---- Reading results (display_read.cpp)

// Command 1110: the Open dialog, the read, and the window's state after it.
int Read_Inversion_Results_File(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                                Export_Settings_Record* es, Window_Handle window);
// The read of command 1455: the Open dialog and the read as 1110, but the
// chosen path names neither the survey's file nor the window. 0 when read,
// 1 after a failed read (reported), -1 when no file was chosen.
int Read_Second_Results_File(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window);
// The first paint's read of the last completed run's results file (when
// System_Info Show_Last_Results is 1 and Last_Results_File is named).
int Read_Last_Results_File(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                           Export_Settings_Record* es, Window_Handle window);
// Step B: the pixels per unit spacing that fit sections_per_row sections of
// the survey's x extent in the window width.
float Display_X_Scale(const Display_Window_Record* dw, float x_extent);
// Step A after a read: levels, y and x cells and the number of sections.
void Set_Section_Counts(const Survey_Data* survey, const Inversion_Model* model, Display_Window_Record* dw);

// ---- Model sections (display_model.cpp)

// Commands 1120 and 1910 (the command id in *state chooses); 1 when a
// contoured drawing was completed.
int Display_Inversion_Model(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                            Export_Settings_Record* es, Window_Handle window);
int Display_Model_Topography(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window);
int Choose_Iteration_Model_To_Save(int* state, Survey_Data* survey, Inversion_Model* model,
                                   Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window);
// Draws the sections of the shown iteration with the record's settings into
// the off-screen bitmap (and the window). keep_contours 1 keeps the values
// chosen last.
int Draw_Display_Sections(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                          Export_Settings_Record* es, const char* title, float misfit, int keep_contours,
                          Window_Handle window);
// Per-cell values drawn in place of the iteration's model (resolution,
// sensitivity, volume of investigation): time model 1, contour values chosen
// anew, no trapezoidal-grid electrodes or lines.
struct Section_Cell_Values {
    const float* values = nullptr;   // one per model cell
    int32_t quantity = 2;            // quantity code of the legend
    const char* legend = "";         // appended to the quantity's legend
    int32_t voi_display_type = 0;
};
int Draw_Cell_Value_Sections(Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, const Section_Cell_Values* cells, const char* title,
                             float misfit, Window_Handle window);
void Select_Iteration_Block_Coordinates(Inversion_Model* model, int iteration);
// The contour values of the last model display (32 values).
const float* Display_Section_Contours();

// Writes temp.txt in the buffer folder from the model of the iteration and
// time-series model of es (IP with display_ip 1 on IP data). 0 when written
// (a box names the file), 1 after a reported failure; nothing half-written
// stays behind.
int Save_Iteration_Model_File(const Survey_Data* survey, const Inversion_Model* model, int series, int display_ip,
                              int iteration, const char* folder, Window_Handle window);
// The same into a named file (tests).
int Write_Iteration_Model_File(const Survey_Data* survey, const Inversion_Model* model, int series,
                               int display_ip, int iteration, const char* model_file, const char* path,
                               Window_Handle window);

// ---- Pseudosections (display_pseudosection.cpp)

int Display_App_Res_IP(int* state, Survey_Data* survey, Inversion_Model* model, Graphics_Settings_Record* gs,
                       Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window);
int Display_Measured_Calculated_App_Res(int* state, Survey_Data* survey, Inversion_Model* model,
                                        Graphics_Settings_Record* gs, Display_Window_Record* dw,
                                        Export_Settings_Record* es, Window_Handle window);

// ---- Dialog procedures (display_dialogs.cpp)

// A dialog of radio-button groups only: each group sets its field to base +
// (button - first); OK keeps the choices, Cancel restores what the dialog
// found (at most 4 groups).
struct Radio_Group {
    int first, last;
    int* field;
    int base;   // the value of the first button
};
intptr_t Radio_Proc(Window_Handle dialog, int message, intptr_t wparam, const Radio_Group* groups, int count);
intptr_t DisplayIterProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DisplayIterIPProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DisplayIterTimeProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t TimeLapseChangeDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DisplayGlobalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t SaveGlobalDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t ShowTrapezoidalGridDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DisplayAppResProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DispResIPDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t TypeBitmapFormatDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DisplayModelExtProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t VtsfDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t DispNegDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t FlipDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t ScalexDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// What the iteration dialogs work on, set by the command before it opens one.
struct Iteration_Dialog_State {
    int32_t iterations = 0;   // in the results
    int32_t series = 1;       // time series of the data
    int32_t ip_data = 0;      // 1: the IP model can be chosen
    char max_text[64] = "";   // the work text of the pseudosection dialog (the iteration count)
};
extern Iteration_Dialog_State Iteration_Dialog;
