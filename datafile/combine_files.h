// Combining several survey data files into one data set (menu 6135) and the
// work record it shares with the collating of time-lapse files (menu 6136,
// datafile/collate_files.h).
//
// The combine list file (text, read whole; labels are lines of their own and
// every number stands alone on its line):
//   any text
//   label
//   number of files N (1 to 20)
//   label
//   coordinate type: 0 a shift per file, 1 each file's own local-to-global
//                    transformation, other values neither
//   N times: label, data file path, and with type 0 a label and the three
//            shifts x, y, z in metres
//   label
//   output data file path
//
// Each listed file is read unattended into the survey record; its data,
// point electrodes and topography points are collected in metres of the
// common frame; the combined set is then built in the same record on a
// nonuniform grid through the electrode positions and written with
// Write_Data_File. Everything is checked against the record's capacities
// before anything is written: a set that does not fit is refused with a
// message and nothing is written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_types.h"
#include "shell/text_parser.h"

struct Survey_Data;
struct System_Info_Record;
struct Inversion_Model;

// One datum of a combined or collated data set.
struct Combined_Datum {
    int32_t nelec = 0;                        // 2, 3 or 4
    int32_t c1 = 0, c2 = 0, p1 = 0, p2 = 0;   // electrode numbers of the file
    double c1_pos[3] = {0, 0, 0};             // combining: metres of the common frame;
    double c2_pos[3] = {0, 0, 0};             // collating: model units of the file
    double p1_pos[3] = {0, 0, 0};             // (C2 on C1 below 4 electrodes,
    double p2_pos[3] = {0, 0, 0};             //  P2 on P1 below 3)
    float value = 0;                          // first series; resistances in file units
    float ip_value = 0;                       // in the IP quantity of its file
    float error = 0;
    float ip_error = 0;                       // chargeability, as the record holds it
    double geometric_factor = 0;              // k in metres (user-defined factors)
};

// Milliseconds of the waits after the temporary messages of the combining
// and collating commands (1000). Tests set it to 0.
extern int Combine_Wait_Ms;

// The command: the Open dialog for the list file ("Enter collate file name",
// "*.txt"), then Combine_Listed_Files. Program_State becomes 6135.
void Combine_Data_Files(int* program_state, System_Info_Record* system, Survey_Data* survey,
                        Inversion_Model* model, Window_Handle window);

// Combines the files named in the list file at list_path and writes the
// output file it names. 0 when the output was written; 1 otherwise (every
// refusal has been told; a list file that cannot be read ends silently).
// After assembly the record holds the combined set as written, which is not
// a checked data set: data_loaded is 0.
int Combine_Listed_Files(System_Info_Record* system, Survey_Data* survey, Inversion_Model* model,
                         Window_Handle window, const char* list_path);

// ---- Shared with the collating command.

// A growing list of Combined_Datum (blocks of shell/alloc.h).
struct Combined_Datum_List {
    Combined_Datum* items = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
};
// 0, or 1 when the memory for one more record is not there (reported).
int Append_Combined_Datum(Combined_Datum_List* list, const Combined_Datum& datum);
void Free_Combined_Datum_List(Combined_Datum_List* list);

// Fills the three Message_Lines and opens the temporary message; then waits
// Combine_Wait_Ms when wait is 1.
void Combine_Message(const System_Info_Record* system, Window_Handle window, const char* line1,
                     const char* line2, const char* line3, int wait);

// One record of datum i of the survey record: positions in metres plus the
// shifts (metres = 1) or in model units (metres = 0), value and error in file
// units, IP value in the file's IP quantity.
Combined_Datum Make_Combined_Datum(const Survey_Data* survey, int64_t i, int metres,
                                   const double shift[3]);

// The list file of the command, read whole, and the cursor of its lines.
// Labels are lines of their own; every number stands alone on its line.
struct Combine_List_Reader {
    Text_Buffer buffer;
    int64_t cursor = 0;
};
// The next line (a label; 259 characters at the most).
std::string Next_List_Line(Combine_List_Reader* list);
// The next line without its leading and trailing blanks (a file path).
std::string Next_List_Path(Combine_List_Reader* list);
int Next_List_Integer(Combine_List_Reader* list);
double Next_List_Number(Combine_List_Reader* list);

// The start of the command: reads the list file at list_path (0, or 1 when
// it cannot be read: the command then ends without a message) and puts the
// record in combining mode, with the batch-only writes off.
int Start_Combine_Command(System_Info_Record* system, Survey_Data* survey, const char* list_path,
                          Combine_List_Reader* list);
// The end of the command once the listed files have been gone through:
// leaves combining mode, frees the collected data and redraws the window.
void Finish_Combine_Command(Survey_Data* survey, Combined_Datum_List* data, Window_Handle window);
// The menu command's Open dialog for the list file ("Enter collate file
// name", "*.txt"), after keeping the window's picture and setting
// Program_State to state. 1 when a file was chosen (its path in
// survey->dialog_path), 0 when the user cancelled.
int Choose_Combine_List_File(int* program_state, int state, System_Info_Record* system, Survey_Data* survey,
                             Window_Handle window);

// The smaller of a System_Info limit and a capacity of the record (a
// capacity of 0 means the record was not sized: the limit alone).
int64_t Combine_Limit(int64_t system_limit, int64_t capacity);
