// Survey data file (.dat) reader.
//
// Read_Data_File loads the whole file into memory and takes it apart section
// by section, in file order, into a Survey_Data record: title, grid sizes,
// grid (normal, nonuniform or trapezoidal), array code, remote electrodes,
// tank, boreholes, long and point electrodes, user layer depths, the data
// count with its index line, the IP, time-lapse and error-estimate headers,
// and the data lines. Then come the checks and derivations of the data set
// (datafile/read_checks.h) and the closing statistics.
//
// Every section is read by one parser of the form
//     int Parser(Survey_Data*, Section_Reader*)   -> 1 go on, 0 stop the read
// sharing one Section_Reader: the text, its cursor, the report position and
// the way findings are told (message boxes when interactive, the three
// Message_Lines and the temporary message when unattended). A parser that
// returns 0 has told the user itself. An optional section is recognised by
// the first letters (or a key text) of its label line; when the line does not
// name the section the cursor is left where it was and the section's fields
// keep their absent values. The results-file reader runs the same parsers on
// the copy of the data file at the head of a results file.
//
// Positions stay in the file's units (metres) until the survey grid check
// turns them into model units.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;
struct Inversion_Model;

// Longest label line kept for testing (259 characters and the terminator).
constexpr int DATA_LABEL_CAPACITY = 260;
// Report lines are 18 pixels apart, starting 20 pixels from the top.
constexpr int DATA_REPORT_STEP = 18;
constexpr int DATA_REPORT_TOP = 20;
// The IP value that marks a missing IP reading ("*" in the file) and replaces
// IP values at or beyond the valid range.
constexpr float MISSING_IP_VALUE = 0.901f;

// The state shared by the section parsers of one read.
struct Section_Reader {
    const char* text = nullptr;   // the whole file; at least one zero byte follows it
    int64_t length = 0;           // bytes of the file
    int64_t cursor = 0;           // parse position
    int capacity = DATA_LABEL_CAPACITY;
    int report_y = DATA_REPORT_TOP;
    int step = DATA_REPORT_STEP;
    Draw_Context* dc = nullptr;
    Window_Handle window = nullptr;
    int batch = 0;                           // 0 interactive, else unattended
    System_Info_Record* system = nullptr;    // limits and Show_Messages_Flag
    Inversion_Model* model = nullptr;        // data-dependent inversion choices
    uint32_t* ohminv = nullptr;              // the inversion data type in force
    uint32_t ohminv_saved = 0;               // its value before this read
    char label[1024] = "";                   // scratch text of the label lines
};

// Milliseconds that an unattended read waits after its completion notice and
// after "Error in reading data file %s" (1500). Tests set it to 0.
extern int Data_Read_Wait_Ms;

// The survey record as an empty data set, as both the data-file reader and
// the results-file reader start: no data, unit spacings, no electrodes of
// any kind, the absent values of the optional sections. Remote-electrode
// positions, the grid type and sizes and the array codes are left: the
// sections that set them always run. Each reader clears its own fields too.
void Reset_Survey_Before_Read(Survey_Data* survey);
// The reader state of a new read: window (and its drawing context when there
// is one), mode (0 interactive, else unattended), limits and inversion record.
void Start_Section_Reader(Section_Reader* rd, Window_Handle window, int batch, System_Info_Record* system,
                          Inversion_Model* model);

// Reads the survey data file at path into *survey. batch 0: interactive
// (message boxes and dialogs), otherwise unattended. *report_y_out receives
// the position 18 pixels below the last report line. Result 1 when the data
// set was read and passed every check, 0 otherwise.
//
// The read replaces the data set held in the record: data_loaded is cleared
// before anything is parsed and set to 1 only when the whole read succeeded;
// after any failure num_data and data_loaded are 0. (The previous data set
// cannot be kept: its arrays are the ones being filled.)
int Read_Data_File(Window_Handle window, System_Info_Record* system, Inversion_Model* model,
                   Survey_Data* survey, int* report_y_out, const char* path, int batch);

// ---- Section parsers, in file order.

// Title and grid sizes (always 1).
int Read_Data_File_Header(Survey_Data* survey, Section_Reader* rd);
// Limits on ngridx, ngridy and their product; every failing test is told.
int Check_Grid_Size_Limits(Survey_Data* survey, Section_Reader* rd);
// Normal, nonuniform or trapezoidal grid with its geometric-factor type.
int Read_Grid_Type(Survey_Data* survey, Section_Reader* rd);
// The rules for the n grid lines of one direction (axis 'X' or 'Y') of a
// nonuniform grid: they rise strictly and no interval exceeds 50 times the
// smallest. 0 when they hold, with the smallest interval in *spacing;
// otherwise 1 with the reason, in the reader's words, in text.
int Check_Grid_Lines(const double* lines, int n, char axis, char* text, int size, double* spacing);
// The five keyword lines of a trapezoidal grid, in this order.
void Read_Electrode_Damping_Keyword(Survey_Data* survey, Section_Reader* rd);
void Read_Electrode_Range_Keyword(Survey_Data* survey, Section_Reader* rd);
void Read_Automatic_Range_Keyword(Survey_Data* survey, Section_Reader* rd);
void Read_Range_Enable_Keyword(Survey_Data* survey, Section_Reader* rd);
void Read_Movement_Type_Keyword(Survey_Data* survey, Section_Reader* rd);
// Array code (mapped to the internal codes), general-array arrangement and
// data type.
int Read_Array_Type(Survey_Data* survey, Section_Reader* rd);
// Internal codes of a file array code and of a general-array arrangement;
// -1 for a code the reader refuses.
int Internal_Array_Code(int file_code);
int Internal_Arrangement_Code(int file_arrangement);

void Read_Remote_Electrodes(Survey_Data* survey, Section_Reader* rd);
int Read_Tank_Boundaries(Survey_Data* survey, Section_Reader* rd);
// Boreholes, long and point electrodes, the electrode totals and the user
// layer depths.
int Read_Electrode_Sections(Survey_Data* survey, Section_Reader* rd);
int Read_User_Layer_Depths(Survey_Data* survey, int layer_limit, Section_Reader* rd);

int Read_Number_Of_Data(Survey_Data* survey, Section_Reader* rd);
void Read_Index_Keyword(Survey_Data* survey, Section_Reader* rd);
int Read_IP_Section(Survey_Data* survey, Section_Reader* rd);
int Read_Time_Series_Section(Survey_Data* survey, Section_Reader* rd);
int Read_Error_Estimate_Type(Survey_Data* survey, Section_Reader* rd);
void Read_Z_Coordinates_Keyword(Survey_Data* survey, Section_Reader* rd);

// The data lines, with the geometric factors and statistics of the data read.
int Get_Data_Points(Survey_Data* survey, Section_Reader* rd);

// ---- Data-line helpers (also used by the results-file reader).

// The next number, or the missing marker: a token holding "*" gives
// missing_value and result 1; otherwise the number (single precision) and 0.
int Get_Next_Float_Or_Missing(const char* text, int64_t* cursor, int64_t length, float* value,
                              float missing_value);
// Values (and errors) of series 2 .. ntime of datum i.
void Read_Series_Values(Survey_Data* survey, const char* text, int64_t* cursor, int64_t length,
                        int64_t i);
// IP values (and IP errors) of series 2 .. ntime of datum i.
void Read_Series_IP_Values(Survey_Data* survey, const char* text, int64_t* cursor,
                           int64_t length, int64_t i);
// Zeroes the first ntime x num_data + 1 entries of the per-datum arrays and
// sets the statistics of the data read to their starting values.
void Reset_Data_Arrays(Survey_Data* survey);

