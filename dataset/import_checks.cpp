// The checks of the BGS and ABEM list files and of the grid a conversion
// writes (see import_store.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dataset/import_store.h"
#include "platform/reporter.h"
#include "shell/file_dialogs.h"
#include "shell/system_info.h"
#include "shell/numeric.h"

namespace {

// This only informs. Ending the conversion is left to the caller's return value, so
// Tell_Short_Import_List can use the same box for a notice that stops nothing.
void Data_Error(const char* text)
{
    Error_Beep();
    Message_Box(text, "Data Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

// The type is tested before the spacings, so a list with both wrong gets one message, about the
// type. Import_Grid_Size divides by dx and dy, so this check has to pass first.
int Check_Import_List(const char* list_path, int array_type, bool supported, double dx, double dy)
{
    char text[1400];
    if (!supported) {
        std::snprintf(text, sizeof text,
                      "The list file\n%s\ngives array type %d, which this conversion does not support.\n"
                      "Nothing was converted.",
                      list_path, array_type);
        Data_Error(text);
        return 1;
    }
    // The negated comparison also catches NaN, for which dx > 0 is false; the isfinite tests then
    // remain for infinity.
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(dx) || !std::isfinite(dy)) {
        std::snprintf(text, sizeof text,
                      "The list file\n%s\ngives a grid spacing of %g in x and %g in y.\nBoth spacings must be "
                      "more than 0.\nNothing was converted.",
                      list_path, dx, dy);
        Data_Error(text);
        return 1;
    }
    return 0;
}

// Lines are the rounded intervals plus one: a span of 10 with a spacing of 2 gives 5 intervals and
// 6 lines. When the span is refused, *nx and *ny keep their old values; when there are too few
// lines, they have already been set.
int Import_Grid_Size(double span_x, double dx, double span_y, double dy, int at_least_x, int at_least_y, int* nx,
                     int* ny)
{
    const double qx = span_x / dx, qy = span_y / dy;
    char text[512];
    // This has to come before Round_To_Int: a quotient of at most a million fits an int with room
    // for the added line.
    if (!std::isfinite(qx) || !std::isfinite(qy) || qx > 1e6 || qy > 1e6) {
        std::snprintf(text, sizeof text,
                      "The electrodes span %g in x and %g in y,\ntoo many grid lines for the spacings %g and "
                      "%g.\nNothing was written.",
                      span_x, span_y, dx, dy);
        Data_Error(text);
        return 1;
    }
    *nx = Round_To_Int(static_cast<float>(qx)) + 1;
    *ny = Round_To_Int(static_cast<float>(qy)) + 1;
    *nx = *nx < at_least_x ? at_least_x : *nx;
    *ny = *ny < at_least_y ? at_least_y : *ny;
    // The caller's minimum is already applied here, so passing 3 or more makes this test succeed.
    // The BGS conversion passes 0, so electrodes that all share one y give a span of 0, one line,
    // and a refusal. x is tested first, and only the first short axis is reported.
    for (int axis = 0; axis < 2; ++axis) {
        const int lines = axis == 0 ? *nx : *ny;
        if (lines >= 3)
            continue;
        const char name = axis == 0 ? 'x' : 'y';
        std::snprintf(text, sizeof text,
                      "The electrodes lie on %d grid line%s in %c.\nToo few lines in %c: a 3-D data set needs at "
                      "least 3\nlines in each direction.\nNothing was written.",
                      lines, lines == 1 ? "" : "s", name, name);
        Data_Error(text);
        return 1;
    }
    return 0;
}

// The limit itself is accepted: 35 readings pass and 34 do not. The source text opens the
// sentence, as in "The files hold 34 readings."
int Check_Import_Readings(const char* source, int64_t readings)
{
    if (readings >= IMPORT_MIN_READINGS)
        return 0;
    char text[512];
    std::snprintf(text, sizeof text, "%s %lld reading%s.\nA data file needs at least %lld.\nNothing was converted.",
                  source, static_cast<long long>(readings), readings == 1 ? "" : "s",
                  static_cast<long long>(IMPORT_MIN_READINGS));
    Data_Error(text);
    return 1;
}

void Tell_Short_Import_List(const char* list_path, int announced, int named)
{
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The list file\n%s\nannounces %d data files but names %d.\nThe files it names are converted.",
                  list_path, announced, named);
    Data_Error(text);
}

// On success the chosen name replaces the list file's name in list_path, so any message that names
// the list must be shown before this call. On cancel list_path is unchanged, but out_path no
// longer holds what the caller had in it.
int Ask_Import_Output_Name(System_Info_Record* system, Window_Handle window, char* out_path, char* list_path)
{
    Message_Box("Data conversion completed.\nYou will now need to enter\nthe name of the file to store\nthe data "
                "in QUORVEL format.",
                "Message", BOX_OK | BOX_ICON_INFORMATION);
    // out_path goes into the dialog as the file pattern and comes back as the chosen name.
    std::snprintf(out_path, 512, "*.dat");
    char title[512] = "Output file in QUORVEL format";
    if (!Choose_Save_File(window, &system->File_Dialog, out_path, title, system->Input_Folder, 0))
        return 1;
    std::snprintf(list_path, 512, "%s", out_path);
    return 0;
}

void Tell_Import_Written(const char* out_path, int failed)
{
    char text[2048];
    if (failed) {
        std::snprintf(text, sizeof text,
                      "There is a problem in writing the following file\n%s\nThe file was not saved.", out_path);
        Error_Beep();
        Message_Box(text, "File Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
    Error_Beep();
    std::snprintf(text, sizeof text, "Data conversion completed.\nData saved in file\n%s.", out_path);
    Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
}

// The cursor ends just past the token even when the result is -1, so a caller that reports where
// the bad token was must save the cursor first, as Read_Data_Readings does. A run of separators
// counts as one: "1.5,,2" gives 1.5 and then 2, with no empty field between.
int Next_Import_Number(const char* t, int64_t n, int64_t* cursor, double* value, std::string* token)
{
    int64_t i = *cursor;
    // Without the unsigned cast, bytes above 127 could be negative where char is signed and would
    // be skipped as blanks instead of being reported as garbled.
    while (i < n && (static_cast<unsigned char>(t[i]) <= ' ' || t[i] == ','))
        ++i;
    if (i >= n) {
        *cursor = n;
        return 0;
    }
    const int64_t start = i;
    while (i < n && static_cast<unsigned char>(t[i]) > ' ' && t[i] != ',')
        ++i;
    *cursor = i;
    token->assign(t + start, static_cast<size_t>(i - start));
    char* end = nullptr;
    *value = std::strtod(token->c_str(), &end);
    // The number must use up the whole token: "12abc" stops at the a and gives -1, and "1e999"
    // overflows to infinity and gives -1 too. The decimal sign strtod accepts follows the locale,
    // so Read_Data_Readings holds a C_Locale_Scope while it calls this.
    return end && *end == '\0' && !token->empty() && std::isfinite(*value) ? 1 : -1;
}

int64_t Import_Line_Of(const char* t, int64_t at)
{
    int64_t line = 1;
    for (int64_t i = 0; i < at; ++i)
        line += t[i] == '\n' || (t[i] == '\r' && t[i + 1] != '\n');
    return line;
}
