// The readings of an instrument conversion and the boreholes of its list
// file, shared by the BGS and ABEM conversions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/reporter.h"
#include "platform/window_types.h"
#include "shell/alloc.h"
#include "shell/text_parser.h"

struct System_Info_Record;

template <class Reading>
struct Import_Store {
    Reading* readings = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
    int* borehole_count = nullptr;
    float* bx = nullptr;
    float* by = nullptr;
    float* bz = nullptr;
    int boreholes = 0;
    int64_t borehole_electrodes = 0;
};

template <class Reading>
void Release_Import_Store(Import_Store<Reading>* st)
{
    Free_Array(&st->readings);
    Free_Array(&st->borehole_count);
    Free_Array(&st->bx);
    Free_Array(&st->by);
    Free_Array(&st->bz);
}

// Room for one more reading (the room doubles): 0, or 1 after the memory
// message naming what (for example "the BGS readings").
template <class Reading>
int Grow_Import_Store(Import_Store<Reading>* st, const char* what)
{
    if (st->count < st->capacity)
        return 0;
    const int64_t capacity = st->capacity ? 2 * st->capacity : 1024;
    Reading* more = nullptr;
    if (Alloc_Array(&more, capacity) != 0) {
        size_t bytes = 0;
        Checked_Block_Size(capacity, sizeof(Reading), &bytes);
        Report_Allocation_Failure(what, bytes);
        return 1;
    }
    if (st->count > 0)
        std::memcpy(more, st->readings, static_cast<size_t>(st->count) * sizeof(Reading));
    Free_Array(&st->readings);
    st->readings = more;
    st->capacity = capacity;
    return 0;
}

// Borehole b of the list file with count electrodes, whose x, y and z follow
// at the cursor: refused (told) when the boreholes would hold more than
// limit electrodes in all; 0 with the positions stored, or 1.
template <class Reading>
int Add_Import_Borehole(Import_Store<Reading>* st, int b, int count, int64_t limit, const char* t,
                        int64_t* cursor, int64_t n)
{
    if (count < 0 || st->borehole_electrodes + count > limit) {
        char text[256];
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "Borehole %d has %d electrodes.\nThe boreholes may have at most %lld electrodes "
                      "in all.",
                      b + 1, count, static_cast<long long>(limit));
        Message_Box(text, "Version Limit", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    st->borehole_count[b] = count;
    for (int e = 0; e < count; ++e) {
        const int64_t k = st->borehole_electrodes + e;
        st->bx[k] = static_cast<float>(Get_Next_Float(t, cursor, n));
        st->by[k] = static_cast<float>(Get_Next_Float(t, cursor, n));
        st->bz[k] = static_cast<float>(Get_Next_Float(t, cursor, n));
    }
    st->borehole_electrodes += count;
    return 0;
}

// The checks of an instrument list shared by the BGS and ABEM conversions;
// each tells the user (caption "Data Error") and returns 1 when the
// conversion is to end with nothing written, else 0.
//
// The array type must be one the conversion writes (supported) and both
// grid spacings must be above 0: a spacing of 0 gives no grid size.
int Check_Import_List(const char* list_path, int array_type, bool supported, double dx, double dy);
// The grid size from the span of the electrodes and the spacing in x and y,
// at least at_least_x and at_least_y lines: a survey data file needs 3 lines
// in each direction, and a size must fit an int.
int Import_Grid_Size(double span_x, double dx, double span_y, double dy, int at_least_x, int at_least_y, int* nx,
                     int* ny);
// The fewest readings a survey data file holds: the data file reader refuses
// fewer, surface and borehole data sets alike. A conversion of fewer readings
// tells the user (caption "Data Error", source e.g. "The files hold") and
// returns 1 with nothing written, else 0.
constexpr int64_t IMPORT_MIN_READINGS = 35;
int Check_Import_Readings(const char* source, int64_t readings);
// A list that names fewer data files than it announces: told once; the
// files it names are converted.
void Tell_Short_Import_List(const char* list_path, int announced, int named);
// Tells the user the data are converted and asks for the name of the survey
// data file to write, kept in out_path (512 bytes) and list_path: 0, or 1
// when the user cancels.
int Ask_Import_Output_Name(System_Info_Record* system, Window_Handle window, char* out_path, char* list_path);
// Tells the user whether the converted data were written to out_path.
void Tell_Import_Written(const char* out_path, int failed);
// The next blank- or comma-separated token of t[*cursor .. n-1]: 1 with its
// value, 0 at the end of the text, -1 when it is not a whole finite number
// (the token is kept in *token).
int Next_Import_Number(const char* t, int64_t n, int64_t* cursor, double* value, std::string* token);
// The line number (from 1) of byte at of t.
int64_t Import_Line_Of(const char* t, int64_t at);
