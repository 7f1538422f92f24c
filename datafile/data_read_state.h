// State of one pass of the data-line reader, shared between the reading of
// the entries (data_lines.cpp) and the geometric factors and statistics of the
// data read (data_statistics.cpp).
#pragma once

#include <cstdint>

#include "datafile/datafile.h"

struct Data_Read_State {
    Survey_Data* survey = nullptr;
    Section_Reader* rd = nullptr;
    // Per datum, N + 1 long: keep flag (1 keep, 0 marked for removal, 2 marked
    // by the check after the loop) and the horizontal geometric sum.
    char* keep = nullptr;
    float* geosum = nullptr;
    int removal_pending = 0;
    // The low-potential threshold T on the geometric sum (1/m): data whose sum
    // is at most T have a very large geometric factor.
    float threshold = 0;
    int first_geosum_set = 0;  // the smallest and largest geometric sum have a value
};

// Steps of one datum i (positions in file units).
// Value sign test, resistance conversion and the logarithm sum: 1 go on, 0 fail.
int Check_Datum_Value(Data_Read_State* st, int64_t i);
// Geometric factor test, separation statistics: 1 go on, 0 fail.
int Check_Datum_Geometry(Data_Read_State* st, int64_t i);
// The summary after the last datum; its result is that of Get_Data_Points.
int Finish_Data_Statistics(Data_Read_State* st);

// Exchanges the positions of two electrodes of datum i ('1' C1, '2' C2,
// 'P' P1, 'Q' P2).
void Swap_Electrodes(Survey_Data* survey, int64_t i, char a, char b);
// The trace line of the first two data: the letter, the datum and its tail.
void Trace_Datum(const Survey_Data* survey, int64_t i, char letter, const char* tail);
