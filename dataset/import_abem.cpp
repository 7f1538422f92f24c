// Conversion of ABEM SAS4000 list and data files into one survey data file.
//
// The list file has the layout of the BGS list (number of files, array
// type, x and y grid sizes and spacings, for borehole arrays 12 and 13 the
// electrodes per measurement and the boreholes, then one unused line and
// one path line per data file). A SAS4000 data file has 26 header lines
// (line 5 after its colon: three integers, the second the number of
// readings; line 6 after its colon: the acquisition mode, 3 for IP; line
// 8 the electrode layout; line 9 an "X" for XYZ mode; line 10 after its
// colon: the electrode spacing; lines 12 to 26 shown as they stand), then
// the readings: two integers, x y z of C1, C2, P1 and P2 in centimetres,
// the measured quantities a and b, one number, in mode 3 one number, the
// two IP window values and the chargeability, and one last number.
//
// Positions are written in metres (x 0.01, depths as |z|), the resistance
// is 1000 b / a. Borehole arrays get the geometric factor of buried
// electrodes with their images; each reading's distances and factor go to
// the listing "abembor.txt" in the buffer folder.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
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
#include "shell/file_names.h"
#include "shell/numeric.h"
#include "shell/screen_bitmap.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

// Gathers the readings of all listed files in one Abem_Store and writes them out in a single step
// at the end. Convert_ABEM_SAS_Data drives this: the list header comes first, then each data file
// is appended to the store, then the grid is sized and the output name asked for, and only then
// does Write_Abem_File open the output. A file that cannot be read is skipped, while a garbled one
// or one of a different kind ends the whole run before anything is written. Import_Wait_Ms sets
// the pause after each file, and 0 or less turns it off.
int Import_Wait_Ms = 1500;

namespace {

constexpr int LINE_CAPACITY = 128;   // 127 characters of a line are kept

// One reading as the data file gives it. Coordinates enter in centimetres and are scaled to metres
// once the reading loop of their file has ended, so code inside that loop must not treat them as
// metres.
struct Abem_Reading {
    // Resistance with its sign; Write_Abem_File negates it when it exchanges P1 and P2 of an array
    // 12 reading.
    float res;
    // Chargeability, or 0 when the file was not recorded in mode 3.
    float ip;
    float x[4], y[4], z[4];   // C1, C2, P1, P2
};

// Holds the readings of every file in the list together with the borehole electrodes.
// Convert_ABEM_SAS_Data owns it and calls Release on each way out once it exists, so the functions
// that fill it simply return 1 and leave their partial contents behind.
struct Abem_Store : Import_Store<Abem_Reading> {
    // The -1 means that no file with readings has been met yet, so the first such file sets the
    // mode without being compared.
    int mode = -1;              // acquisition mode of the files
    // Each kept mode 3 reading overwrites these, so the output carries the window values of the
    // last one for the whole data set.
    float window1 = 0, window2 = 0;
};

void Release(Abem_Store* st)
{
    Release_Import_Store(st);
}

// Room for one more reading: 0, or 1 when the memory is not there.
int Grow(Abem_Store* st)
{
    return Grow_Import_Store(st, "the ABEM readings");
}

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 4 and the values start at parameter 5.
void Line_At(Draw_Context* dc, int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Line_At(Draw_Context* dc, int x, int y, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // A line longer than 1023 characters is cut here, not overrun; this matters because callers
    // pass in file paths.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Draw_Import_Line(dc, x, y, text);
}

// 1 when a number starts at or after the cursor.
bool Number_Ahead(const char* t, int64_t cursor, int64_t n)
{
    // strchr also matches the terminating zero of its search string, so a zero byte in the data
    // would count as a number without the second test. A lone sign or point does count.
    for (int64_t i = cursor; i < n; ++i)
        if (std::strchr("+-.0123456789", t[i]) && t[i] != '\0')
            return true;
    return false;
}

// The differences are taken in double and only the result is rounded to float.
float Distance(float x1, float y1, float x2, float y2)
{
    double dx = static_cast<double>(x1) - x2, dy = static_cast<double>(y1) - y2;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Geometric factor 2 pi / S of four surface electrodes; depths are ignored and the sign is kept.
// With C1, P1, P2, C2 at x = 0, 1, 2, 3 the sum is 1 - 0.5 - 0.5 + 1 = 1 and the factor is 6.2832.
// Exchanging P1 and P2 turns it negative.
float Surface_Factor(const Abem_Reading& r)
{
    float c1p1 = Distance(r.x[0], r.y[0], r.x[2], r.y[2]);
    float c1p2 = Distance(r.x[0], r.y[0], r.x[3], r.y[3]);
    float c2p1 = Distance(r.x[1], r.y[1], r.x[2], r.y[2]);
    float c2p2 = Distance(r.x[1], r.y[1], r.x[3], r.y[3]);
    double sum = 1.0 / c1p1 - 1.0 / c1p2 - 1.0 / c2p1 + 1.0 / c2p2;
    return static_cast<float>(6.2832 / static_cast<float>(sum));
}

// Items 1 to 5 of the list file.
struct Abem_List_Header {
    int files = 0;
    int array_type = 0;
    int gx = 0;                  // grid size and spacing in x and y
    float dx = 0;
    int gy = 0;
    float dy = 0;
    // Stays 0 for surface arrays, where it is not read from the list.
    int per_measurement = 0;     // electrodes per measurement (borehole arrays only)
};

// The list header (items 1 to 5) with its report. 0, or 1 when the conversion ends (told).
int Read_List_Header(System_Info_Record* system, const Text_Buffer& list, int64_t* cursor, Draw_Context* dc,
                     Abem_Store* st, Abem_List_Header* header)
{
    // Labels and values are taken through the one cursor, so these calls must stay in the order of
    // the list. On return the cursor stands behind the last header value, where the caller goes on
    // to the file entries.
    const char* t = list.bytes.data();
    const int64_t n = list.length;
    char line[LINE_CAPACITY];
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 24, "%s", line);
    header->files = Get_Next_Integer(t, cursor, n);
    Line_At(dc, 10, 40, "Number of files is %d.", header->files);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 56, "%s", line);
    header->array_type = Get_Next_Integer(t, cursor, n);
    Line_At(dc, 10, 72, "Array type number is %d.", header->array_type);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 88, "%s", line);
    header->gx = Get_Next_Integer(t, cursor, n);
    header->dx = static_cast<float>(Get_Next_Float(t, cursor, n));
    Line_At(dc, 10, 104, "X grid size and spacing is is %d %.2f.", header->gx, header->dx);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 120, "%s", line);
    header->gy = Get_Next_Integer(t, cursor, n);
    header->dy = static_cast<float>(Get_Next_Float(t, cursor, n));
    Line_At(dc, 10, 136, "Y grid size and spacing is is %d %.2f.", header->gy, header->dy);
    // Surface arrays end here; the borehole items exist in the list only for types 12 and 13.
    if (header->array_type != 12 && header->array_type != 13)
        return 0;
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 152, "%s", line);
    header->per_measurement = Get_Next_Integer(t, cursor, n);
    Line_At(dc, 10, 168, "Number of electrodes per measurement is %d.", header->per_measurement);
    Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
    Line_At(dc, 10, 184, "%s", line);
    st->boreholes = Get_Next_Integer(t, cursor, n);
    Line_At(dc, 10, 200, "Number of boreholes is %d.", st->boreholes);
    char text[512];
    // The count is checked before it sizes an array and before it drives the loop below.
    if (st->boreholes < 1 || st->boreholes > 7) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "Number of boreholes given as %d is wrong.\nIt must be more than 0 and less than 8.",
                      st->boreholes);
        Message_Box(text, "Version Limit", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // The limit covers the electrodes of all boreholes together, since bx, by and bz hold them one
    // borehole after another.
    const int64_t limit = system->Max_Borehole_Electrodes;
    if (Alloc_Array(&st->borehole_count, st->boreholes) != 0 || Alloc_Array(&st->bx, limit) != 0 ||
        Alloc_Array(&st->by, limit) != 0 || Alloc_Array(&st->bz, limit) != 0) {
        Report_Allocation_Failure("the borehole electrodes", static_cast<size_t>(limit) * 3 * sizeof(float));
        return 1;
    }
    for (int b = 0; b < st->boreholes; ++b) {
        Get_Next_Text_Line(t, line, cursor, n, LINE_CAPACITY);
        int count = Get_Next_Integer(t, cursor, n);
        Line_At(dc, 10, 216 + 16 * b, "Borehole %d has %d electrodes.", b + 1, count);
        if (Add_Import_Borehole(st, b, count, limit, t, cursor, n) != 0)
            return 1;
    }
    return 0;
}

// One data file's header and readings, appended to the store. 0 to go on,
// 1 when the conversion ends (told).
int Read_Abem_File(const char* data_path, const Text_Buffer& data, Abem_Store* st, Draw_Context* dc, int y0)
{
    C_Locale_Scope c_locale;
    const char* t = data.bytes.data();
    const int64_t n = data.length;
    int64_t cursor = 0;
    char line[LINE_CAPACITY];
    char text[1024];
    int announced = 0, mode = 0, layout = 0, xyz = 0;
    float spacing = 0;
    // All 26 lines are consumed whatever they contain, which leaves the cursor at the readings. A
    // value whose line has no colon, or nothing usable after it, keeps its starting 0.
    for (int k = 1; k <= 26; ++k) {
        int length = Get_Next_Text_Line(t, line, &cursor, n, LINE_CAPACITY);
        int64_t c = 0;
        if (k == 5 && Text_After_Colon(line) > 0) {
            // Text_After_Colon has shortened the line in place, so its length is taken again. From
            // "1 120 3" the first integer is read and dropped, and 120 becomes the announced
            // count.
            length = static_cast<int>(std::strlen(line));
            Get_Next_Integer(line, &c, length);
            announced = Get_Next_Integer(line, &c, length);
        } else if (k == 6 && Text_After_Colon(line) > 0) {
            mode = Get_Next_Integer(line, &c, static_cast<int64_t>(std::strlen(line)));
        } else if (k == 8) {
            layout = length;
        } else if (k == 9) {
            xyz = std::strchr(line, 'X') ? 1 : 0;
        } else if (k == 10 && Text_After_Colon(line) > 0) {
            spacing = static_cast<float>(Get_Next_Float(line, &c, static_cast<int64_t>(std::strlen(line))));
        } else if (k >= 12) {
            Draw_Import_Line(dc, 8, y0 + 96 + 16 * (k - 12), line);
        }
    }
    Line_At(dc, 8, y0 + 16, "Number of data points is %d  ", announced);
    Line_At(dc, 8, y0 + 32, "Aquisition Mode is %d  ", mode);
    Line_At(dc, 8, y0 + 48, "Electrode layout %d  ", layout);
    Line_At(dc, 8, y0 + 64, "XYZ Mode %d  ", xyz);
    Line_At(dc, 8, y0 + 80, "Electrode spacing is %.2f   ", spacing);
    // A file that announces no readings adds nothing and does not end the run. It returns before
    // the mode test, so it cannot fix the mode for the files after it.
    if (announced <= 0)
        return 0;
    // The readings of one list must all carry IP or all not.
    if (st->mode >= 0 && (mode == 3) != (st->mode == 3)) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "The file\n%s\nwas recorded in acquisition mode %d,\nthe files before it in mode %d.\n"
                      "All files of the list must have the same mode.\nNothing was converted.",
                      data_path, mode, st->mode);
        Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    st->mode = mode;
    // Skips integers below 1 until one of at least 1 turns up, then steps back in front of it so
    // that it is read again as the first number of the first reading. Number_Ahead ends the search
    // when no number is left.
    for (;;) {
        int64_t before = cursor;
        if (!Number_Ahead(t, cursor, n))
            break;
        if (Get_Next_Integer(t, &cursor, n) >= 1) {
            cursor = before;
            break;
        }
    }
    Draw_Import_Line(dc, 8, y0 + 336, "Converting Data");
    // Two integers, twelve coordinates, a, b and two more numbers make 18. Mode 3 adds one number,
    // two window values and the chargeability, which makes 22.
    const int numbers = mode == 3 ? 22 : 18;
    // Marks where this file's readings begin in the shared store, so that the scaling to metres
    // below leaves those of earlier files alone.
    const int64_t first = st->count;
    int held = 0, no_current = 0;
    std::string token;
    // held counts every complete reading, including those dropped for zero current, because it is
    // compared with the announced count.
    for (; held < announced; ++held) {
        double v[22];
        int got = 0, rc = 1;
        int64_t before = cursor;
        for (; got < numbers; ++got) {
            // Remembers where the search for this number began, so that the message can name the
            // line of a bad token.
            before = cursor;
            if ((rc = Next_Import_Number(t, n, &cursor, &v[got], &token)) != 1)
                break;
        }
        if (rc == -1) {
            // A token that is no number would shift every later reading.
            Error_Beep();
            std::snprintf(text, sizeof text,
                          "The file\n%s\nis garbled: \"%.40s\" in line %lld is not a number.\nNothing was converted.",
                          data_path, token.c_str(), static_cast<long long>(Import_Line_Of(t, before + 1)));
            Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
        // A reading cut off by the end of the file is dropped and not counted. With 100 announced
        // and the file ending inside the 61st, held stays 60 and the message below reports it.
        if (got < numbers)
            break;   // the end of the file, inside a reading or before one
        if (v[14] == 0) {
            // No current: the resistance 1000 b / a is no number.
            ++no_current;
            continue;
        }
        if (Grow(st) != 0)
            return 1;
        Abem_Reading& r = st->readings[st->count++];
        for (int e = 0; e < 4; ++e) {
            // The coordinates start at v[2], three per electrode: P1 (e = 2) takes v[8], v[9] and
            // v[10].
            r.x[e] = static_cast<float>(v[2 + 3 * e]);
            r.y[e] = static_cast<float>(v[3 + 3 * e]);
            r.z[e] = static_cast<float>(std::fabs(v[4 + 3 * e]));
        }
        // The divisor v[14] was found nonzero above. With a = 20 and b = 5 the resistance is 1000
        // x 5 / 20 = 250.
        r.res = static_cast<float>(1000.0 * v[15] / v[14]);
        r.ip = 0;
        if (mode == 3) {
            st->window1 = static_cast<float>(v[18]);
            st->window2 = static_cast<float>(v[19]);
            r.ip = static_cast<float>(v[20]);
        }
    }
    // Runs once per file, over the new readings only; a second pass over the same ones would
    // shrink them a hundredfold again.
    for (int64_t i = first; i < st->count; ++i)
        for (int e = 0; e < 4; ++e) {
            st->readings[i].x[e] *= 0.01f;
            st->readings[i].y[e] *= 0.01f;
            st->readings[i].z[e] *= 0.01f;
        }
    if (held < announced) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "The file\n%s\ngives %d readings but holds %d.\nThe %d readings it holds are converted.",
                      data_path, announced, held, held);
        Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    if (no_current > 0) {
        Error_Beep();
        std::snprintf(text, sizeof text,
                      "%d readings of the file\n%s\nhave a current of 0.\nThey are left out.", no_current,
                      data_path);
        Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return 0;
}

// Keeps the lines of one file on the screen for a moment before the next file draws over the same
// rows.
void Pause_Between_Files(Window_Handle window)
{
    if (window && Is_Window(window))
        Present_Window(window);
    if (Import_Wait_Ms > 0)
        Wait_Ticks(Import_Wait_Ms);
}

// Writes the header, the boreholes, the count, the IP block and one line per reading, in that
// order. Returns 1 if the output cannot be opened, else the result of closing it. The store is not
// const because readings with a negative buried sum are reversed in place.
int Write_Abem_File(const char* path, FILE* listing, Abem_Store* st, int array_type, int per_measurement,
                    float dx, float dy, int nx, int ny)
{
    Replacement_File out;
    if (Open_Replacement_File(path, ".abemXXXXXX", &out) != 0)
        return 1;
    C_Locale_Scope c_locale;
    FILE* f = out.file;
    std::fprintf(f, "ABEM SAS4000 data set\n%d %d\n%.2f  %.2f\n%d\n", nx, ny, dx, dy, array_type);
    // The general array names its arrangement (none) and its measure
    // (apparent resistivity), and every data line starts with its count of
    // electrodes.
    const bool general = array_type == 11;
    if (general)
        std::fprintf(f, "0\nType of measurement (0=app. resistivity,1=resistance)\n0\n");
    const bool borehole = array_type == 12 || array_type == 13;
    if (borehole) {
        std::fprintf(f, "Number of boreholes\n%d\n", st->boreholes);
        // k runs on across the boreholes and is not reset: with 3 electrodes in the first and 2 in
        // the second, the second uses entries 3 and 4.
        int64_t k = 0;
        for (int b = 0; b < st->boreholes; ++b) {
            std::fprintf(f, "Borehole %d\n%d\n", b + 1, st->borehole_count[b]);
            for (int e = 0; e < st->borehole_count[b]; ++e, ++k)
                std::fprintf(f, "%.2f  %.2f  %.2f\n", st->bx[k], st->by[k], st->bz[k]);
        }
    }
    // The count stands ahead of the data, so the loop below has to write exactly one line for each
    // stored reading.
    std::fprintf(f, "%lld\n", static_cast<long long>(st->count));
    const bool ip = st->mode == 3;
    if (ip)
        std::fprintf(f, "IP present\nChargeability\nmsec\n%.2f  %.2f\n", st->window1, st->window2);
    for (int64_t i = 0; i < st->count; ++i) {
        Abem_Reading& r = st->readings[i];
        if (!borehole) {
            // Apparent resistivity, formed from all four recorded positions even for types 2 and
            // 6, whose lines leave some of them out.
            float value = Surface_Factor(r) * r.res;
            if (array_type == 2)
                std::fprintf(f, "%12.2f %12.2f %12.2f %12.2f %12.2f", r.x[0], r.y[0], r.x[2], r.y[2], value);
            else if (array_type == 6)
                std::fprintf(f, "%12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f", r.x[0], r.y[0], r.x[2],
                             r.y[2], r.x[3], r.y[3], value);
            else
                std::fprintf(f, general ? "4 %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f"
                                        : "%12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f",
                             r.x[0], r.y[0], r.x[1], r.y[1], r.x[2], r.y[2], r.x[3], r.y[3], value);
        } else {
            // The listing shows the electrodes, distances and resistance as recorded, ahead of any
            // exchange of P1 and P2 below; the output line is written after it.
            if (listing)
                std::fprintf(listing, "4  %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f ",
                             r.x[0], r.y[0], r.z[0], r.x[1], r.y[1], r.z[1], r.x[2], r.y[2], r.z[2], r.x[3], r.y[3],
                             r.z[3]);
            // Pairs C1-P1, C1-P2, C2-P1, C2-P2: direct and image distances.
            static const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
            float direct[4], image[4];
            for (int p = 0; p < 4; ++p) {
                int a = pairs[p][0], b = pairs[p][1];
                double ddx = static_cast<double>(r.x[a]) - r.x[b], ddy = static_cast<double>(r.y[a]) - r.y[b];
                // z holds depths as magnitudes, so dz is the offset to the other electrode and sz
                // the offset to its mirror image above the surface. At a horizontal distance of 24
                // with depths 3 and 4, the direct distance is sqrt(576 + 1), about 24.02, and the
                // image distance sqrt(576 + 49) = 25.
                double dz = static_cast<double>(r.z[a]) - r.z[b], sz = static_cast<double>(r.z[a]) + r.z[b];
                direct[p] = std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy + dz * dz));
                image[p] = std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy + sz * sz));
                if (listing)
                    std::fprintf(listing, "r%d %7.3f,%7.3f ", p + 1, direct[p], image[p]);
            }
            // Array 13 keeps the resistance as its value; only array 12 replaces it by an apparent
            // resistivity.
            float value = r.res;
            if (array_type == 12) {
                float s = static_cast<float>(1.0 / direct[0] + 1.0 / image[0] - 1.0 / direct[1] - 1.0 / image[1] -
                                             1.0 / direct[2] - 1.0 / image[2] + 1.0 / direct[3] + 1.0 / image[3]);
                if (listing)
                    std::fprintf(listing, "gf %10.7f,%9.6f", s, r.res);
                if (s > 0) {
                    // Buried electrodes take 4 pi / s, because each pair contributes both a direct
                    // and an image term.
                    value = (12.5663f / s) * r.res;
                } else if (s < 0) {
                    // Exchanging P1 and P2 reverses the sign of both the sum and the resistance,
                    // so the factor becomes positive while the product is unchanged. With s = -0.5
                    // and a resistance of -2, the value is 12.5663 / 0.5 x 2 = 50.2652, the same
                    // as 12.5663 / -0.5 x -2.
                    std::swap(r.x[2], r.x[3]);
                    std::swap(r.y[2], r.y[3]);
                    std::swap(r.z[2], r.z[3]);
                    r.res = -r.res;
                    value = (12.5663f / -s) * r.res;
                } else {
                    // Reached for a sum of exactly 0 and also for a NaN, which fails both
                    // comparisons, as when infinite terms of coincident electrodes cancel.
                    value = 0;
                }
            }
            if (listing)
                std::fprintf(listing, " %10.3f\n", value);
            // The caller admits only 2, 3 or 4 here. Any other value would write no line and leave
            // the file with fewer readings than its count states.
            if (per_measurement == 4)
                std::fprintf(f,
                             "4  %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f "
                             "%12.3f %12.4f",
                             r.x[0], r.y[0], r.z[0], r.x[1], r.y[1], r.z[1], r.x[2], r.y[2], r.z[2], r.x[3], r.y[3],
                             r.z[3], value);
            else if (per_measurement == 3)
                std::fprintf(f, "3  %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.4f",
                             r.x[0], r.y[0], r.z[0], r.x[2], r.y[2], r.z[2], r.x[3], r.y[3], r.z[3], value);
            else if (per_measurement == 2)
                std::fprintf(f, "2  %12.3f %12.3f %12.3f %12.3f %12.3f %12.3f %12.4f", r.x[0], r.y[0], r.z[0],
                             r.x[2], r.y[2], r.z[2], value);
            else
                continue;
        }
        if (ip)
            std::fprintf(f, " %12.2f\n", r.ip);
        else
            std::fputc('\n', f);
    }
    std::fprintf(f, "0\n0\n0\n0\n0\n");
    return Close_Replacement_File(&out);
}

}  // namespace

// Cuts the line down in place to the text after its first colon and returns the new length.
// Everything before the first letter or digit is dropped, so "Points: 12" becomes "12" and gives
// 2. Without a colon the line becomes empty and the result is 0.
int Text_After_Colon(char* line)
{
    char* colon = std::strchr(line, ':');
    if (!colon) {
        line[0] = '\0';
        return 0;
    }
    char* p = colon + 1;
    while (*p && !std::isalnum(static_cast<unsigned char>(*p)))
        ++p;
    size_t length = std::strlen(p);
    // Source and target overlap, hence memmove; the extra byte carries the terminating zero along.
    std::memmove(line, p, length + 1);
    return static_cast<int>(length);
}

// Returns 1 when the run ends before the writing step, whether by an error, a refused check, no
// readings or no output name, and 0 once writing has been attempted; Tell_Import_Written receives
// the outcome of the writing itself.
int Convert_ABEM_SAS_Data(System_Info_Record* system, char* list_path, Window_Handle window, Draw_Context* dc)
{
    char text[2048];
    Text_Buffer list;
    int rc = Read_Text_File(list_path, &list, 4);
    if (rc == 1) {
        std::snprintf(text, sizeof text,
                      "I cannot find the file\n%s.\nPlease make sure that you have enter\nthe correct path and "
                      "file name.",
                      list_path);
        Error_Beep();
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    Line_At(dc, 8, 8, "Reading auxillary file %s.", list_path);
    if (rc != 0) {
        Error_Beep();
        return 1;
    }
    Abem_Store st;
    int64_t cursor = 0;
    Abem_List_Header header;
    if (Read_List_Header(system, list, &cursor, dc, &st, &header) != 0) {
        Release(&st);
        return 1;
    }
    const int files = header.files, array_type = header.array_type, gx = header.gx, gy = header.gy;
    const int per_measurement = header.per_measurement;
    const float dx = header.dx, dy = header.dy;
    // Surface arrays of 2, 3 or 4 electrodes, the general array and the
    // borehole arrays of 2 to 4 electrodes per measurement.
    const bool known = (array_type >= 1 && array_type <= 4) || (array_type >= 6 && array_type <= 8) ||
                       array_type == 11 ||
                       ((array_type == 12 || array_type == 13) && per_measurement >= 2 && per_measurement <= 4);
    // Tested before any data file is opened, so an unsupported array type costs no reading.
    if (Check_Import_List(list_path, array_type, known, dx, dy) != 0) {
        Release(&st);
        return 1;
    }
    const char* t = list.bytes.data();
    char line[LINE_CAPACITY];
    Get_Next_Text_Line(t, line, &cursor, list.length, LINE_CAPACITY);
    // First free row below the header report. Three boreholes fill rows 216, 232 and 248, so the
    // file report starts at 264; without boreholes the header ends at row 136 and the report
    // starts at 152.
    const int y0 = st.boreholes > 0 ? 216 + 16 * st.boreholes : 152;
    int named = 0;
    for (int i = 0; i < files; ++i) {
        char data_path[LINE_CAPACITY];
        // Each entry takes two lines, and the first is read only to step past it.
        Get_Next_Text_Line(t, line, &cursor, list.length, LINE_CAPACITY);
        // The list ends before its announced count: its last entry was read.
        if (Get_Next_Text_Line(t, data_path, &cursor, list.length, LINE_CAPACITY) == 0)
            break;
        // Counts the entries found in the list, whether or not their files could be read, since it
        // is compared with the announced number of files.
        ++named;
        Text_Buffer data;
        // An unreadable file is reported and the loop goes on, unlike a failure inside
        // Read_Abem_File, which discards everything gathered so far.
        if (Read_Text_File(data_path, &data, 4) != 0) {
            std::snprintf(text, sizeof text,
                          "I cannot find the file\n%s.\nPlease make sure that you have enter\nthe correct path "
                          "and file name\nin the auxillary file\n%s.",
                          data_path, list_path);
            Error_Beep();
            Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        } else {
            // Each file reports on the same rows; the trailing blanks cover what a longer path
            // left behind.
            Line_At(dc, 8, y0, "Converting file %s.                            ", data_path);
            if (Read_Abem_File(data_path, data, &st, dc, y0) != 0) {
                Release(&st);
                return 1;
            }
        }
        Pause_Between_Files(window);
    }
    if (named < files)
        Tell_Short_Import_List(list_path, files, named);
    if (st.count > 0 && Check_Import_Readings("The files hold", st.count) != 0) {
        Release(&st);
        return 1;
    }
    Message_Box("Conversion completed", "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    if (st.count == 0) {
        Release(&st);
        return 1;
    }
    // The grid spans C1, P1, P2 and, where the data lines carry it, C2, so
    // that every written electrode lies on it.
    const bool c2_written = array_type != 2 && array_type != 6 && array_type != 12 && array_type != 13;
    // The first reading exists, since an empty store has already returned, and its C1 gives the
    // range a real starting point.
    float xmin = st.readings[0].x[0], xmax = xmin, ymin = st.readings[0].y[0], ymax = ymin;
    for (int64_t i = 0; i < st.count; ++i)
        for (int e = 0; e < 4; ++e) {
            if (e == 1 && !c2_written)
                continue;
            const Abem_Reading& r = st.readings[i];
            xmin = r.x[e] < xmin ? r.x[e] : xmin;
            xmax = r.x[e] > xmax ? r.x[e] : xmax;
            ymin = r.y[e] < ymin ? r.y[e] : ymin;
            ymax = r.y[e] > ymax ? r.y[e] : ymax;
        }
    int nx = 0, ny = 0;
    if (Import_Grid_Size(xmax - static_cast<double>(xmin), dx, ymax - static_cast<double>(ymin), dy, gx, gy, &nx,
                         &ny) != 0) {
        Release(&st);
        return 1;
    }

    char out_path[512];
    // The name is asked for only after all checks have passed; without one the run ends with no
    // output written.
    if (Ask_Import_Output_Name(system, window, out_path, list_path) != 0) {
        Release(&st);
        return 1;
    }

    // The listing of the borehole geometric factors, private to this run.
    Replacement_File listing;
    std::string listing_path = Make_File_Path(system->Buffer_Folder, "abembor.txt");
    // The listing is optional: with no buffer folder, or when it cannot be opened, the writer gets
    // a null pointer and skips its listing output.
    bool have_listing = system->Buffer_Folder[0] &&
                        Open_Replacement_File(listing_path.c_str(), ".tmpXXXXXX", &listing) == 0;
    int failed = Write_Abem_File(out_path, have_listing ? listing.file : nullptr, &st, array_type, per_measurement,
                                 dx, dy, nx, ny);
    if (have_listing)
        Close_Replacement_File(&listing);
    Release(&st);
    Tell_Import_Written(out_path, failed);
    return 0;
}

// Runs the import from the file dialog to the closing report. The conversion is skipped when no
// file is chosen, but the report started here is still handed to Keep_Import_Report.
void Import_ABEM_SAS_Command(System_Info_Record* system, Survey_Data* survey, int* program_state,
                             Window_Handle window)
{
    Draw_Context* dc = window ? Get_Window_DC(window) : nullptr;
    Start_Import_Report(system, window);
    *program_state = IMPORT_ABEM_SAS_ID;
    // dialog_path goes in as the file pattern and is then used as the path of the chosen list, so
    // it must be set again for each run.
    std::snprintf(survey->dialog_path, sizeof survey->dialog_path, "*.txt");
    std::snprintf(survey->dialog_title, sizeof survey->dialog_title, "File with list of ABEM SAS4000 data files");
    if (Choose_Open_File(window, &system->File_Dialog, survey->dialog_path, survey->dialog_title,
                         system->Input_Folder, 8))
        Convert_ABEM_SAS_Data(system, survey->dialog_path, window, dc);
    Keep_Import_Report(system, window);
}
