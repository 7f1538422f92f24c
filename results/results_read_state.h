// State shared by the parts of one results-file read: the text cursor with
// its checked number and line reads, and the growing value arrays of the
// iterations. Internal to results/.
#pragma once

#include <cstdint>

#include "datafile/datafile.h"
#include "results/results_file.h"

// A float array that grows as iterations are read, up to a fixed limit.
struct Results_Value_Array {
    float* values = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
};
// Room for extra more values; 0, or 1 when the limit would be passed or the
// memory is not there (*bytes then holds what was asked for).
int Reserve_Values(Results_Value_Array* array, int64_t extra, int64_t limit, size_t* bytes);
void Release_Values(Results_Value_Array* array);

struct Results_Read_State {
    Section_Reader* rd = nullptr;       // text, cursor, report lines
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    System_Info_Record* system = nullptr;
    Results_Display_Data* data = nullptr;
    Results_Value_Array model_values;
    Results_Value_Array ip_model_values;
    Results_Value_Array calculated_values;
    Results_Value_Array calculated_ip_values;
    int64_t value_limit = Results_Value_Capacity;
    char problem[512] = "";            // what is wrong with the file, for the refusal message
};

// Checked reads: 0 when the text ends before a number (or a line), with the
// problem noted as "The results file ends inside <where>."
int Take_Number(Results_Read_State* st, double* value, const char* where);
int Take_Float(Results_Read_State* st, float* value, const char* where);
int Take_Integer(Results_Read_State* st, int64_t* value, const char* where);
int Take_Text_Line(Results_Read_State* st, char* line, int capacity, const char* where);
int Peek_Text_Line(Results_Read_State* st, char* line, int capacity);
// Notes a problem (printf format) and returns 0.
int Results_Problem(Results_Read_State* st, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The model layers, starting misfit and iteration blocks; 1 or 0.
int Read_Inversion_Models(Results_Read_State* st);
// The closing sections, in file order; a section out of place ends them.
void Read_Closing_Sections(Results_Read_State* st);
