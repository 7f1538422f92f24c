// The program's entry, the main window and its message loop.
//
// The entry registers the eight window classes, takes a batch list file
// name from the command line, creates the main window (whose creation runs
// the start-up sequence and, with a batch file, the whole batch), shows it
// maximised and runs the message loop with accelerator table 109. The first
// paint makes the Status, Next and Quit windows and shows the "System
// Resources" box; later paints restore the picture from the off-screen
// bitmap.
#pragma once

#include <cstddef>

#include "platform/window.h"
#include "shell/run_guard.h"

struct System_Info_Record;
struct Survey_Data;
struct Inversion_Model;
struct Graphics_Settings_Record;

// Program_State, Main_Window and Batch_Exit_Code: shell/run_guard.h.

constexpr const char* Main_Class_Name = "DOZUVOZ64";

// Registers the eight classes: the main window with menu 109, the three
// status windows and the four result and design windows.
int Register_Program_Classes();

// Registers the classes, takes the batch file name, creates the main window
// (running the start-up sequence and a command-line batch), shows it
// maximised and gives it its first paint. Null when the window could not be
// made or a command-line batch closed it.
Window_Handle Create_Main_Window(const char* command_line);
// The entry: command_line is the whole command line, the program's own name
// first. Returns the exit code of the message loop (a command-line batch
// ends the program with Batch_Exit_Code).
int Quorvel_Main(const char* command_line);

// Takes the text after the program's name and the first blank into
// Command_Line_File and its length into Command_Line_Length (trimmed when it
// has 1 to 254 characters; a longer text keeps its length, which rules it out).
void Take_Batch_File_Name(System_Info_Record* si, const char* command_line);
// The batch file check of the start-up: 1 when Command_Line_File names a
// file that opens (Command_Line_Batch_Flag := 1); 0 otherwise, with the
// error beep when a name was given but does not open.
int Check_Command_Line_Batch(System_Info_Record* si);
// After a failed check: with no display, a box saying why (the name too long,
// or the system's reason) and 1, and the program is to end as a batch whose
// list could not be read (Command_Line_Batch_Flag 1, Batch_Exit_Code 1).
// With a display 0: the program starts normally.
int Refuse_Command_Line_Batch_Without_Display(System_Info_Record* si);

intptr_t Main_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
void Initialize_Main_Window(int* program_state, System_Info_Record* si, Survey_Data* survey,
                            Inversion_Model* model, Window_Handle window);

// The text of the "System Resources" box.
void Format_System_Resources(const System_Info_Record* si, const Graphics_Settings_Record* gs, char* text,
                             size_t size);
// The first paint's boxes: "System Resources", then "Graphics Resolution"
// when the screen is narrower than 1000 pixels and "Buffer drive
// limitation" when the free buffer space is under 4 times the memory.
void Show_System_Resources(const System_Info_Record* si, const Graphics_Settings_Record* gs);
