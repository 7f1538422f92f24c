// The Data Import submenu of the File menu: the notices of the instruments
// whose makers' programs convert their files, and the conversions of
// instrument files into a survey data file.
//
// The notices show one box each; while a paged model-section display runs
// (Busy_Flag) they show "Please press ESC or Q\nto exit the current mode"
// instead and change nothing. The conversion commands ask for the input
// with the shared Open dialog and hand it to their converter; a cancelled
// dialog ends the command without a word.
//
// A converter reads every file whole, draws its progress lines straight
// onto the main window (and records them as report lines), shows its own
// boxes, and writes the output through a temporary file that replaces the
// target only when it was written whole: a failed write shows "File Error"
// and no completion box.
#pragma once

#include "platform/window_types.h"

struct System_Info_Record;
struct Survey_Data;
struct Draw_Context;

// Ids of the commands (their Program_State values).
enum {
    IMPORT_AGI_ID = 203,
    IMPORT_ABEM_SAS_ID = 208,
    IMPORT_BGS_ID = 206,
    IMPORT_GDD_ID = 209,
    IMPORT_OTHER_ID = 211,
    IMPORT_CAMPUS_ID = 223,
};

// The three notices. 0 when shown, 1 when refused (busy).
int Import_AGI_Notice(int* program_state, const System_Info_Record* system, Window_Handle window);
int Import_Campus_Notice(int* program_state, const System_Info_Record* system, Window_Handle window);
int Import_Other_Notice(int* program_state, const System_Info_Record* system, Window_Handle window);

// BGS: Open dialog for the list file ("*.txt", filter 8), then Convert_BGS_Data.
// survey->dialog_path ends holding the output path (or the list path when no
// file was written), as the converter leaves it.
void Import_BGS_Command(int* program_state, System_Info_Record* system, Survey_Data* survey,
                        Window_Handle window);

// Converts the BGS data files named in the list file list_path (512-byte
// buffer, which receives the path of the written file) into one survey data
// file chosen with the Save dialog, whose first folder is system->Input_Folder.
// Progress lines go to dc (none when null). 0 once the output stage was
// reached (written or not), 1 otherwise.
int Convert_BGS_Data(System_Info_Record* system, char* list_path, Window_Handle window,
                     Draw_Context* dc);

// ABEM SAS4000 (ids 205 and 208): Open dialog for the list file ("*.txt",
// filter 8), then Convert_ABEM_SAS_Data.
void Import_ABEM_SAS_Command(System_Info_Record* system, Survey_Data* survey, int* program_state,
                             Window_Handle window);

// Converts the SAS4000 data files named in the list file list_path (512-byte
// buffer, which receives the written file's path) into one survey data file
// chosen with the Save dialog. Every file of a list must have the same
// acquisition mode (3 carries IP); a file holding fewer readings than it
// announces gives those it holds, and says so. Borehole arrays list their
// geometric factors in "abembor.txt" in the buffer folder. Between files
// the converter waits Import_Wait_Ms so that the report can be read.
// 0 once the output stage was reached, 1 otherwise.
int Convert_ABEM_SAS_Data(System_Info_Record* system, char* list_path, Window_Handle window,
                          Draw_Context* dc);
extern int Import_Wait_Ms;   // 1500; tests set 0

// Moves the text after the first ":" of line, from its first letter or
// digit on, to the start of line and returns its length; a line without
// ":" becomes empty (0).
int Text_After_Colon(char* line);

// Before a converter's progress lines: the off-screen bitmap cleared and
// the window blank. After them: the window's picture copied into the bitmap,
// which later paints restore, so the report stays until another command
// draws.
void Start_Import_Report(System_Info_Record* system, Window_Handle window);
void Keep_Import_Report(System_Info_Record* system, Window_Handle window);

// Draws a progress line of a converter at x, y of dc (when there is one) and
// records it as a report line.
void Draw_Import_Line(Draw_Context* dc, int x, int y, const char* text);
