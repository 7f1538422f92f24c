// Conversion of BGS list and data files into one survey data file.
//
// The list file gives, after a label line each, the number of data files,
// the array type, the x and y grid sizes and spacings, for borehole arrays
// (12, 13) the electrodes per measurement and the boreholes with their
// electrodes, and then one unused line and one path line per data file.
// A data file holds a header line and readings of 23 numbers: the measured
// value (a reading starts only at a number above 0), then x, y, z of its
// four electrodes at positions 4-6, 7-9, 10-12 and 13-15 (electrodes 1
// and 2 are P1 and P2, 3 and 4 are C1 and C2), then eight integers.
//
// Every position (C2 and the list's borehole electrodes too) is shifted
// by the smallest x and y of the written electrodes, so that the whole file keeps
// one frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataset/data_import.h"
#include "dataset/import_store.h"
#include "platform/draw.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/alloc.h"
#include "shell/atomic_file.h"
#include "shell/c_locale_scope.h"
#include "shell/file_dialogs.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

constexpr int LINE_CAPACITY = 80;   // 79 characters of a line are kept

struct Bgs_Reading {
    float value;
    float x[4], y[4], z[4];   // electrodes 1 .. 4 of the data line
};

struct Bgs_Store : Import_Store<Bgs_Reading> {};

void Release(Bgs_Store* st)
{
    Release_Import_Store(st);
}

// Room for one more reading: 0, or 1 when the memory is not there.
int Grow(Bgs_Store* st)
{
    return Grow_Import_Store(st, "the BGS readings");
}

void Not_Found_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Single-precision distance of the double-precision sum of squares.
float Distance(float x1, float y1, float x2, float y2)
{
    double dx = static_cast<double>(x1) - x2, dy = static_cast<double>(y1) - y2;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float Geometric_Factor(const Bgs_Reading& r)
{
    // C1 = electrode 3, C2 = 4, P1 = 1, P2 = 2.
    float c1p1 = Distance(r.x[2], r.y[2], r.x[0], r.y[0]);
    float c1p2 = Distance(r.x[2], r.y[2], r.x[1], r.y[1]);
    float c2p1 = Distance(r.x[3], r.y[3], r.x[0], r.y[0]);
    float c2p2 = Distance(r.x[3], r.y[3], r.x[1], r.y[1]);
    double sum = 1.0 / c1p1 - 1.0 / c1p2 - 1.0 / c2p1 + 1.0 / c2p2;
    return static_cast<float>(6.2832 / static_cast<float>(sum));
}

// Items 1 to 5 of the list file (the grid sizes are read past).
struct Bgs_List_Header {
    int files = 0;
    int array_type = 0;
    float dx = 0;                // grid spacing in x and y
    float dy = 0;
    int per_measurement = 0;     // electrodes per measurement (borehole arrays only)
};

// The list file's items 1 to 5. 0, or 1 when the conversion ends (told).
int Read_List_Header(System_Info_Record* system, const Text_Buffer& list, int64_t* cursor, Draw_Context* dc,
                     Bgs_Store* st, Bgs_List_Header* header)
{
    const char* t = list.bytes.data();
    const int64_t n = list.length;
    char line[LINE_CAPACITY];
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    header->files = Get_Next_Integer(t, cursor, n);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    header->array_type = Get_Next_Integer(t, cursor, n);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Get_Next_Integer(t, cursor, n);
    header->dx = static_cast<float>(Get_Next_Float(t, cursor, n));
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Get_Next_Integer(t, cursor, n);
    header->dy = static_cast<float>(Get_Next_Float(t, cursor, n));
    if (header->array_type != 12 && header->array_type != 13)
        return 0;
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    header->per_measurement = Get_Next_Integer(t, cursor, n);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    st->boreholes = Get_Next_Integer(t, cursor, n);
    char text[256];
    std::snprintf(text, sizeof text, "Number of boreholes is %d.", st->boreholes);
    Draw_Import_Line(dc, 10, 24, text);
    if (st->boreholes < 1 || st->boreholes > 7) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "Number of boreholes given as %d is wrong.\nIt must be more than 0 and less than 8.",
                      st->boreholes);
        Message_Box(text, "Version Limit", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const int64_t limit = system->Max_Borehole_Electrodes;
    if (Alloc_Array(&st->borehole_count, st->boreholes) != 0 || Alloc_Array(&st->bx, limit) != 0 ||
        Alloc_Array(&st->by, limit) != 0 || Alloc_Array(&st->bz, limit) != 0) {
        Report_Allocation_Failure("the borehole electrodes", static_cast<size_t>(limit) * 3 * sizeof(float));
        return 1;
    }
    for (int b = 0; b < st->boreholes; ++b) {
        Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
        int count = Get_Next_Integer(t, cursor, n);
        std::snprintf(text, sizeof text, "Borehole %d has %d electrodes.", b + 1, count);
        Draw_Import_Line(dc, 10, 40 + 16 * b, text);
        if (Add_Import_Borehole(st, b, count, limit, t, cursor, n) != 0)
            return 1;
    }
    return 0;
}

// The array types this conversion writes in a layout the survey data file
// reader takes: surface arrays of 2, 3 or 4 electrodes, the general array
// and the borehole arrays.
bool Supported_Array_Type(int type)
{
    switch (type) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 11: case 12: case 13:
        return true;
    default:
        return false;
    }
}

void Data_Error_Box(const char* text)
{
    Error_Beep();
    Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

// The readings of one data file, appended to the store. A reading is 23
// numbers; a file that ends inside one (truncated), holds a token that is
// not a number (garbled) or, for surface arrays, a reading whose electrodes
// give no geometric factor, is refused whole. 0, or 1 when the conversion
// ends (told).
int Read_Data_Readings(const char* data_path, const Text_Buffer& data, int array_type, Bgs_Store* st)
{
    C_Locale_Scope c_locale;
    const char* t = data.bytes.data();
    const int64_t n = data.length;
    int64_t cursor = 0;
    char line[LINE_CAPACITY];
    char text[1400];
    Get_Next_Text_Line(t, line, &cursor, n, LINE_CAPACITY);
    const int64_t first = st->count;
    const bool surface = array_type != 12 && array_type != 13;
    std::string token;
    for (;;) {
        double v[23];
        int64_t before = cursor;
        int rc = Next_Import_Number(t, n, &cursor, &v[0], &token);
        int got = 0;
        if (rc == 1 && !(v[0] > 0))
            continue;   // a reading starts only at a value above 0
        if (rc == 1)
            for (got = 1; got < 23; ++got) {
                before = cursor;
                if ((rc = Next_Import_Number(t, n, &cursor, &v[got], &token)) != 1)
                    break;
            }
        if (rc == -1) {
            std::snprintf(text, sizeof text,
                          "The BGS data file\n%s\nis garbled: \"%.40s\" in line %lld is not a number.\n"
                          "Nothing was converted.",
                          data_path, token.c_str(), static_cast<long long>(Import_Line_Of(t, before + 1)));
            Data_Error_Box(text);
            st->count = first;
            return 1;
        }
        if (rc == 0 && got == 0)
            break;
        if (rc == 0) {
            std::snprintf(text, sizeof text,
                          "The BGS data file\n%s\nis truncated: its last reading holds %d of the 23 numbers "
                          "of a reading.\nNothing was converted.",
                          data_path, got);
            Data_Error_Box(text);
            st->count = first;
            return 1;
        }
        if (Grow(st) != 0)
            return 1;
        Bgs_Reading& r = st->readings[st->count++];
        r.value = static_cast<float>(v[0]);
        for (int e = 0; e < 4; ++e) {
            r.x[e] = static_cast<float>(v[3 + 3 * e]);
            r.y[e] = static_cast<float>(v[4 + 3 * e]);
            r.z[e] = static_cast<float>(v[5 + 3 * e]);
        }
        if (surface) {
            const float k = Geometric_Factor(r);
            if (!std::isfinite(k) || k == 0 || !std::isfinite(k * r.value)) {
                std::snprintf(text, sizeof text,
                              "The BGS data file\n%s\nis garbled: reading %lld has electrodes at the same "
                              "place,\nso it gives no apparent resistivity.\nNothing was converted.",
                              data_path, static_cast<long long>(st->count - first));
                Data_Error_Box(text);
                st->count = first;
                return 1;
            }
        }
    }
    return 0;
}

// Writes the survey data file. 0 when it was written whole.
int Write_Bgs_File(const char* path, const Bgs_Store& st, int array_type, float dx, float dy, int per_measurement,
                   int nx, int ny)
{
    Replacement_File out;
    if (Open_Replacement_File(path, ".bgsXXXXXX", &out) != 0)
        return 1;
    C_Locale_Scope c_locale;
    FILE* f = out.file;
    std::fprintf(f, "BGS data set\n%d %d\n%.2f  %.2f\n%d\n", nx, ny, dx, dy, array_type);
    // The general array names its arrangement (none) and its measure
    // (apparent resistivity), and every data line starts with its count of
    // electrodes.
    const bool general = array_type == 11;
    if (general)
        std::fprintf(f, "0\nType of measurement (0=app. resistivity,1=resistance)\n0\n");
    const bool borehole = array_type == 12 || array_type == 13;
    if (borehole) {
        std::fprintf(f, "Number of boreholes\n%d\n", st.boreholes);
        int64_t k = 0;
        for (int b = 0; b < st.boreholes; ++b) {
            std::fprintf(f, "Borehole %d\n%d\n", b + 1, st.borehole_count[b]);
            for (int e = 0; e < st.borehole_count[b]; ++e, ++k)
                std::fprintf(f, "%.2f  %.2f  %.2f\n", st.bx[k], st.by[k], st.bz[k]);
        }
    }
    std::fprintf(f, "%lld\n", static_cast<long long>(st.count));
    for (int64_t i = 0; i < st.count; ++i) {
        const Bgs_Reading& r = st.readings[i];
        // Electrode order of the data lines: C1 (3), C2 (4), P1 (1), P2 (2).
        if (!borehole) {
            float rho = Geometric_Factor(r) * r.value;
            if (array_type == 6)
                std::fprintf(f, "%12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n", r.x[2], r.y[2], r.x[0],
                             r.y[0], r.x[1], r.y[1], rho);
            else if (array_type == 2)
                std::fprintf(f, "%12.2f %12.2f %12.2f %12.2f %12.2f\n", r.x[2], r.y[2], r.x[0], r.y[0], rho);
            else
                std::fprintf(f, general ? "4 %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n"
                                        : "%12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n",
                             r.x[2], r.y[2], r.x[3], r.y[3], r.x[0], r.y[0], r.x[1], r.y[1], rho);
        } else if (per_measurement == 4) {
            std::fprintf(f,
                         "4  %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f "
                         "%12.2f\n",
                         r.x[2], r.y[2], r.z[2], r.x[3], r.y[3], r.z[3], r.x[0], r.y[0], r.z[0], r.x[1], r.y[1],
                         r.z[1], r.value);
        } else if (per_measurement == 3) {
            std::fprintf(f, "3  %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n", r.x[2],
                         r.y[2], r.z[2], r.x[0], r.y[0], r.z[0], r.x[1], r.y[1], r.z[1], r.value);
        } else if (per_measurement == 2) {
            std::fprintf(f, "2  %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n", r.x[2], r.y[2], r.z[2],
                         r.x[0], r.y[0], r.z[0], r.value);
        }
    }
    std::fprintf(f, "0\n0\n0\n0\n0\n");
    return Close_Replacement_File(&out);
}

}  // namespace

int Convert_BGS_Data(System_Info_Record* system, char* list_path, Window_Handle window, Draw_Context* dc)
{
    char text[2048];
    Bgs_Store st;
    Text_Buffer list;
    int rc = Read_Text_File(list_path, &list, 4);
    if (rc == 1) {
        std::snprintf(text, sizeof text,
                      "I cannot find the file\n%s.\nPlease make sure that you have enter\nthe correct path and "
                      "file name.",
                      list_path);
        Not_Found_Box(text);
        return 1;
    }
    std::snprintf(text, sizeof text, "Reading auxillary file %s.", list_path);
    Draw_Import_Line(dc, 8, 8, text);
    if (rc != 0) {
        Error_Beep();
        return 1;
    }
    int64_t cursor = 0;
    Bgs_List_Header header;
    if (Read_List_Header(system, list, &cursor, dc, &st, &header) != 0) {
        Release(&st);
        return 1;
    }
    const int files = header.files, array_type = header.array_type, per_measurement = header.per_measurement;
    const float dx = header.dx, dy = header.dy;
    const bool known = Supported_Array_Type(array_type) &&
                       (array_type < 12 || (per_measurement >= 2 && per_measurement <= 4));
    if (Check_Import_List(list_path, array_type, known, dx, dy) != 0) {
        Release(&st);
        return 1;
    }
    const char* t = list.bytes.data();
    char line[LINE_CAPACITY];
    Get_Next_Text_Line(t, line, &cursor, list.length, LINE_CAPACITY);
    int y = st.boreholes > 0 ? 40 + 16 * st.boreholes : 24;
    int named = 0;
    for (int i = 0; i < files; ++i) {
        char data_path[LINE_CAPACITY];
        Get_Next_Text_Line(t, line, &cursor, list.length, LINE_CAPACITY);
        // The list ends before its announced count: its last entry was read.
        if (Get_Next_Text_Line(t, data_path, &cursor, list.length, LINE_CAPACITY) == 0)
            break;
        ++named;
        Text_Buffer data;
        if (Read_Text_File(data_path, &data, 4) != 0) {
            std::snprintf(text, sizeof text,
                          "I cannot find the file\n%s.\nPlease make sure that you have enter\nthe correct path "
                          "and file name\nin the auxillary file\n%s.",
                          data_path, list_path);
            Not_Found_Box(text);
            continue;
        }
        std::snprintf(text, sizeof text, "Converting file %s.", data_path);
        Draw_Import_Line(dc, 8, y, text);
        y += 16;
        if (Read_Data_Readings(data_path, data, array_type, &st) != 0) {
            Release(&st);
            return 1;
        }
    }
    if (named < files)
        Tell_Short_Import_List(list_path, files, named);
    if (st.count == 0 || Check_Import_Readings("The files hold", st.count) != 0) {
        Release(&st);
        return 1;
    }
    // One frame for every electrode: the smallest x and y of P1, P2, C1 and,
    // where the data lines carry it, C2; the grid spans the same electrodes,
    // so that every written electrode lies on it.
    const bool c2_written = array_type != 2 && array_type != 6 && array_type != 12 && array_type != 13;
    float xmin = st.readings[0].x[0], xmax = xmin, ymin = st.readings[0].y[0], ymax = ymin;
    for (int64_t i = 0; i < st.count; ++i)
        for (int e = 0; e < (c2_written ? 4 : 3); ++e) {
            const Bgs_Reading& r = st.readings[i];
            xmin = r.x[e] < xmin ? r.x[e] : xmin;
            xmax = r.x[e] > xmax ? r.x[e] : xmax;
            ymin = r.y[e] < ymin ? r.y[e] : ymin;
            ymax = r.y[e] > ymax ? r.y[e] : ymax;
        }
    for (int64_t i = 0; i < st.count; ++i)
        for (int e = 0; e < 4; ++e) {
            st.readings[i].x[e] -= xmin;
            st.readings[i].y[e] -= ymin;
        }
    for (int64_t k = 0; k < st.borehole_electrodes; ++k) {
        st.bx[k] -= xmin;
        st.by[k] -= ymin;
    }
    int nx = 0, ny = 0;
    if (Import_Grid_Size(xmax - static_cast<double>(xmin), dx, ymax - static_cast<double>(ymin), dy, 0, 0, &nx,
                         &ny) != 0) {
        Release(&st);
        return 1;
    }

    char out_path[512];
    if (Ask_Import_Output_Name(system, window, out_path, list_path) != 0) {
        Release(&st);
        return 1;
    }

    int failed = Write_Bgs_File(out_path, st, array_type, dx, dy, per_measurement, nx, ny);
    Release(&st);
    Tell_Import_Written(out_path, failed);
    return 0;
}

void Import_BGS_Command(int* program_state, System_Info_Record* system, Survey_Data* survey, Window_Handle window)
{
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    Start_Import_Report(system, window);
    *program_state = IMPORT_BGS_ID;
    std::snprintf(survey->dialog_path, sizeof survey->dialog_path, "*.txt");
    std::snprintf(survey->dialog_title, sizeof survey->dialog_title, "File with list of BGS data files");
    if (Choose_Open_File(window, &system->File_Dialog, survey->dialog_path, survey->dialog_title,
                         system->Input_Folder, 8))
        Convert_BGS_Data(system, survey->dialog_path, window, dc);
    Keep_Import_Report(system, window);
}
