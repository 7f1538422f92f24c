// Batch mode inversion: a list file (.bth) of data files, each inverted
// without dialogs into its own results file, optionally after reading its own
// inversion settings file.
//
// The list file is read positionally, as the settings files are:
//
//   N                      optional title line(s): any text before the count
//   2                      number of entries: the first line holding only a
//                          number
//   IN                     optional: a line beginning with "IN" (any case)
//                          gives every entry a fourth line, its settings file
//   S                      optional: a line beginning with "S" (any case)
//   0                      followed by a line holding only a number: the
//                          show-messages flag (0 or 1; other values count 1)
//   Entry 1                per entry: a label line (ignored), the data file,
//   site1.dat              the results file and, with the "IN" line, the
//   site1.inv              settings file; each name is the whole line with
//   site1.ivp              its leading and trailing blanks removed
//   ...
//
// A name that is not absolute is taken relative to the folder of the list
// file (not the current folder), so a list and its files can be moved or run
// from anywhere together.
//
// Every finding of a batch goes to the three Message_Lines and the temporary
// message MesspDiaBox, which shows them only while the show-messages flag is
// 1, and to the report lines of the main window; nothing waits for a click.
// An entry that cannot be read or set up is skipped; a run that fails is
// reported by the run itself; either way the batch goes on with the next
// entry and counts the entry as failed.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Graphics_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// Longest name taken from a list line (characters, without the terminator).
constexpr int Batch_Name_Capacity = 260;

// Exit status of a batch (the program's exit code after a command-line batch).
enum {
    BATCH_ALL_COMPLETED = 0,   // every entry was inverted to its end
    BATCH_NOT_RUN = 1,         // the list could not be read, or names no entry
    BATCH_ENTRIES_FAILED = 2,  // one or more entries were skipped or failed
};

// Milliseconds of the pause after a batch message (1000; the system waits
// this long, twice or half as long, after its messages). Tests set 0.
extern int Batch_Wait_Ms;

// The head of a list file.
struct Batch_List_Head {
    int count = 0;             // entries announced (not limited)
    int settings_files = 0;    // 1: each entry names a settings file
    int show_messages = 1;     // the show-messages flag the list asks for
    int64_t cursor = 0;        // where the first entry begins
};

// One entry, its names resolved against the list's folder.
struct Batch_Entry {
    char data_file[1024] = "";
    char results_file[1024] = "";
    char settings_file[1024] = "";
};

// Tally of a batch.
struct Batch_Summary {
    int entries = 0;    // entries worked through
    int completed = 0;  // runs that reached their end and wrote their results
    int failed = 0;     // entries skipped or runs that failed or were stopped
    int missing = 0;    // entries the list announced but does not hold
};

// Parses the head of a list held in text[0 .. length-1]. Always succeeds
// (missing numbers read as 0).
void Parse_Batch_List_Head(const char* text, int64_t length, Batch_List_Head* head);

// Reads the next entry from *cursor. folder (ending with "/", or empty)
// prefixes names that are not absolute. 0; 1 when a resolved name does not
// fit its field (that name is then empty); 2 when the text ends before the
// entry's last line (the list holds no such entry).
int Read_Batch_Entry(const char* text, int64_t length, int64_t* cursor, int settings_files,
                     const char* folder, Batch_Entry* entry);

// The XYZ model file of every entry is written by the exports, a floor above
// the run: Install_Batch_XYZ_Export (export/batch_export.h) sets these three
// steps at start-up, with the meanings of Begin_Batch_XYZ_Export,
// Export_Batch_Entry_XYZ and End_Batch_XYZ_Export. While they are unset a
// batch writes no XYZ files.
struct Batch_XYZ_Export_Steps {
    int (*begin)(System_Info_Record* system, Window_Handle window) = nullptr;
    int (*entry)(System_Info_Record* system, const char* results_file, Window_Handle window) = nullptr;
    void (*end)(System_Info_Record* system, Window_Handle window) = nullptr;
};
extern Batch_XYZ_Export_Steps Batch_XYZ_Export;

// Works through the list file list_path with the first survey and inversion
// records (see above). Show_Messages_Flag of system is set from the list and
// put back to 1 at the end. summary may be null. Returns the exit status.
int Run_Batch_List(System_Info_Record* system, Graphics_Settings_Record* gs, Survey_Data* survey,
                   Inversion_Model* model, const char* list_path, Window_Handle window,
                   Batch_Summary* summary);

// The Batch mode inversion command (502): the list named on the command line
// (Command_Line_Batch_Flag 1) or chosen in the Open dialog ("Enter batch
// file"), then Run_Batch_List. After a command-line batch it sets
// Batch_Exit_Code and closes the main window, which ends the program.
// Returns the exit status (BATCH_NOT_RUN also when the dialog was cancelled).
int Batch_Inversion(int* program_state, System_Info_Record* system, Graphics_Settings_Record* gs,
                    Survey_Data* survey, Inversion_Model* model, Window_Handle window);
