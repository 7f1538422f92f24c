/*
 * Turns the range of a data set, or numbers typed or read from a file, into ascending contour
 * boundary values. The interactive path loops: the choice dialog stores the kind of interval in
 * the graphics settings, the colour scheme sets how many values are needed, and one of the rules
 * then fills the caller's array. A refused repeat or a missing file can lead back to the first
 * dialog, while Cancel ends with a count of 0. Set_Contour_Values uses the same range set-up and
 * the first two rules without asking anything. The range must be stored before a rule runs,
 * because the rules read contour_min and contour_max and not the caller's arguments.
 */
#include "plot/contour_values.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/reporter.h"
#include "shell/colour_table.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/graphics_settings.h"
#include "shell/sorting.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// Rule 4 factors by contour_option (10 and any other value: the typed factor).
float Log_Factor(const Graphics_Settings_Record* gs)
{
    // The factor is applied once per contour, so options 0, 2 and 3 double the value after four,
    // two and one contours, and option 6 multiplies it by ten after four. Option 11 never gets
    // here: User_Log_Values handles it first.
    switch (gs->contour_option) {
    case 0: return 1.1892071f;
    case 1: return 1.2599181f;   // as the program always had it, not 2^(1/3) = 1.2599211
    case 2: return 1.4142135f;
    case 3: return 2.0f;
    case 4: return 1.3335215f;
    case 5: return 1.4677993f;
    case 6: return 1.7782794f;
    case 7: return 1.1486983f;
    case 8: return 1.2115277f;
    default: return gs->contour_ratio;
    }
}

// Range set-up: the ends in contour_min and contour_max, exchanged when
// reversed, and a range of 100 above an equal minimum.
void Set_Contour_Range(Graphics_Settings_Record* gs, float minimum, float maximum)
{
    gs->contour_min = minimum;
    gs->contour_max = maximum;
    // Ordered ends give the rules a positive step or a ratio above 1, which is what makes their
    // values ascend.
    if (gs->contour_min > gs->contour_max) {
        float t = gs->contour_min;
        gs->contour_min = gs->contour_max;
        gs->contour_max = t;
    }
    // Equal ends would give a step of 0 and n identical values. A range 50..50 becomes 50..150, so
    // ten linear values run 55, 65, ... 145.
    if (gs->contour_min == gs->contour_max)
        gs->contour_max = gs->contour_min + 100.0f;
}

// Rule 1: the centres of n equal classes.
void Linear_Values(const Graphics_Settings_Record* gs, int n, float* values)
{
    // The values stay half a step clear of both ends: 0..100 with n = 5 gives a step of 20 and the
    // values 10, 30, 50, 70, 90.
    const float step = (gs->contour_max - gs->contour_min) / static_cast<float>(n);
    values[0] = gs->contour_min + step / 2.0f;
    for (int k = 1; k < n; ++k)
        values[k] = values[k - 1] + step;
}

// Rule 2, in single precision.
void Log_Values(const Graphics_Settings_Record* gs, int n, float* values)
{
    // Needs contour_min above 0, which both callers see to. For 1..1000 and n = 2 the ratio is
    // 1000^(1/3) = 10 and the values are 3.16 and 31.6: the first lies half a ratio step above the
    // minimum, the last one and a half below the maximum.
    const float r = std::pow(gs->contour_max / gs->contour_min, 1.0f / static_cast<float>(n + 1));
    values[0] = gs->contour_min * std::sqrt(r);
    for (int k = 1; k < n; ++k)
        values[k] = values[k - 1] * r;
}

// Starts on the minimum itself, unlike rule 1, and adds the typed spacing. A spacing of 0 or less
// is replaced by the n-th part of the range. The maximum does not stop the series: from 10 with
// spacing 10, five values end at 50 whatever contour_max holds.
void User_Linear_Values(const Graphics_Settings_Record* gs, int n, float* values)
{
    float step = gs->contour_ratio;
    if (step <= 0)
        step = (gs->contour_max - gs->contour_min) / static_cast<float>(n);
    values[0] = gs->contour_min;
    for (int k = 1; k < n; ++k)
        values[k] = values[k - 1] + step;
}

void User_Log_Values(const Graphics_Settings_Record* gs, int n, float* values)
{
    values[0] = gs->contour_min;
    if (gs->contour_option == 11) {
        // First and last values are the typed ends; between them even steps
        // of the natural logarithm, accumulated in single precision.
        if (n < 2)
            return;
        const float d = (std::log(gs->contour_max) - std::log(gs->contour_min)) / static_cast<float>(n - 1);
        float running = std::log(gs->contour_min);
        for (int k = 1; k < n - 1; ++k) {
            running += d;
            values[k] = static_cast<float>(std::exp(static_cast<double>(running)));
        }
        // The last value is copied rather than accumulated, so the rounding of the running sum
        // cannot move it off the maximum.
        values[n - 1] = gs->contour_max;
        return;
    }
    const float f = Log_Factor(gs);
    for (int k = 1; k < n; ++k)
        values[k] = values[k - 1] * f;
}

// The listing of rules 3 and 4; 1 when the user keeps the values.
int Confirm_Values(const Graphics_Settings_Record* gs, int n, const float* values)
{
    std::string text = "You have choosen the following boundary values :-\nBoundary    Resistivity value\n";
    char line[96];
    for (int k = 0; k < n; ++k) {
        std::snprintf(line, sizeof line, "%6d  %10.4f\n", k + 1, static_cast<double>(values[k]));
        text += line;
    }
    // Compares the height of the top contour above the minimum with a quarter of the range: for
    // 0..400 a last value of 80 brings the warning, since 100 > 80. It only adds text, and the
    // user can still keep the values.
    if (0.25f * (gs->contour_max - gs->contour_min) > values[n - 1] - gs->contour_min) {
        Error_Beep();
        text += "\nWarning! The maximum contour value is less than\n";
        text += "one-quarter within the range between the largest\n";
        text += "and smallest resistivity values. In some cases,\n";
        text += "this could cause problems in plotting the section.\n";
    }
    text += "\nIf you wish to use the above boundary values, click Yes.\n";
    text += "If you wish to change the above boundary values, click No.\n";
    return Message_Box(text.c_str(), "Retain Contour Values", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES;
}

void Sort_Ascending(float* values, int n)
{
    // The index array exists for the sorting call and its contents are not used afterwards. Its
    // size limits n to Contour_Value_Capacity.
    int32_t index[Contour_Value_Capacity];
    Sort_Floats_With_Index(1, values, index, n);
}

int Has_Repeats(const float* values, int n)
{
    // Compares neighbours only, so the values must be sorted first: 10, 20, 20 is caught, 20, 10,
    // 20 would not be.
    for (int k = 1; k < n; ++k)
        if (values[k] == values[k - 1])
            return 1;
    return 0;
}

// Whether a number starts anywhere in text[cursor .. length-1].
bool Number_Ahead(const char* text, int64_t cursor, int64_t length)
{
    // strchr also finds the terminating zero of its search string, so a zero byte in the text has
    // to be ruled out separately.
    for (int64_t i = cursor; i < length; ++i)
        if (std::strchr("+-.0123456789", text[i]) && text[i] != '\0')
            return true;
    return false;
}

// Result codes of the operation's steps.
enum { DONE = 0, AGAIN = 1 };

// Each pass of the outer loop starts again at the choice dialog, and continue is the way back to
// it. The result is the number of values written, or 0 when the user gives up.
int Select_Intervals(Graphics_Settings_Record* gs, const System_Info_Record* si, int quantity, float minimum,
                     float maximum, float* values, int scheme, Window_Handle window)
{
    for (;;) {
        if (!Contour_Choice_Dialog(gs, quantity, minimum <= 0 ? 1 : 0, window))
            return 0;
        // Rules 2 and 4 need a minimum above 0. For a minimum of -2 the stored choice itself
        // changes to linear, so the settings keep type 1 for later displays.
        if (minimum <= 0 && (gs->contour_interval_type == 2 || gs->contour_interval_type == 4))
            gs->contour_interval_type = 1;
        int n = Set_Contour_Boundary_Count(gs, gs->colour_scheme);
        // Keeps n inside the 32 entries of the value arrays.
        if (n > 31)
            n = 31;
        const int type = gs->contour_interval_type;
        if (type >= 1 && type <= 4) {
            // Set once, before the inner loop, so that answering No reopens the dialog with what
            // it last stored in gs and not with the data range again.
            Set_Contour_Range(gs, minimum, maximum);
            if (type == 1) {
                Linear_Values(gs, n, values);
                return n;
            }
            if (type == 2) {
                Log_Values(gs, n, values);
                return n;
            }
            for (;;) {
                int ok = type == 3 ? Contour_Linear_Dialog(gs, window) : Contour_Log_Dialog(gs, window);
                if (!ok)
                    return 0;
                if (type == 3)
                    User_Linear_Values(gs, n, values);
                else
                    User_Log_Values(gs, n, values);
                if (Confirm_Values(gs, n, values))
                    return n;
            }
        }
        if (type == 5) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(minimum));
            Set_Message_Line(0, text);
            std::snprintf(text, sizeof text, "%.2f", static_cast<double>(maximum));
            Set_Message_Line(1, text);
            if (!Contour_Value_Dialog(gs, scheme, window))
                return 0;
            // Sorted in place: the typed values persist in gs, and the test for repeats needs them
            // in order.
            Sort_Ascending(gs->user_contours, n);
            // Two equal boundaries would enclose a band that no value can fall into.
            if (Has_Repeats(gs->user_contours, n)) {
                Error_Beep();
                if (Message_Box("At least two of the contours have the same value!\n"
                                "Do you want to select the contour intervals again?",
                                "Select contour intervals again", BOX_YES_NO | BOX_ICON_QUESTION) == ANSWER_YES)
                    continue;
                return 0;
            }
            for (int k = 0; k < n; ++k)
                values[k] = gs->user_contours[k];
            return n;
        }
        // Type 6 and above: a contour values file.
        char path[1024];
        std::string offered = Make_File_Path(std::string(si->Program_Folder),
                                             scheme == 1 || scheme == 4 ? "contour.val" : "contour.vbw");
        Copy_Text(path, sizeof path, offered.c_str());
        char title[512];
        Copy_Text(title, sizeof title, "Read contour values file");
        // The buffer size is changed in a local copy of the block, and it has to match the array
        // that receives the path.
        File_Dialog_Block block = si->File_Dialog;
        block.file_buffer_size = static_cast<int>(sizeof path);
        if (!Choose_Open_File(window, &block, path, title, si->Program_Folder, 4))
            return 0;
        // Opened only to tell a missing file, after which the user may choose again, from one with
        // bad contents, for which the reader below shows its own box and returns 0.
        FILE* probe = std::fopen(path, "rb");
        if (!probe) {
            Error_Beep();
            std::string text = "I cannot find the file with the contour values\n";
            text += path;
            text += ".\nDo you want to select the contour intervals again?";
            if (Message_Box(text.c_str(), "Select contour intervals again", BOX_YES_NO | BOX_ICON_QUESTION) ==
                ANSWER_YES)
                continue;
            return 0;
        }
        std::fclose(probe);
        // The file's own count is returned, which may be smaller than n.
        return Read_Contour_Values_File(path, n, values, window);
    }
}

}  // namespace

int Read_Contour_Values_File(const char* path, int boundaries, float* values, Window_Handle)
{
    const char* format_error = "There is an error in the file with the contour values!\n";
    struct stat st;
    Text_Buffer buffer;
    // The size is tested before reading, so a file that is too long is never loaded.
    if (stat(path, &st) != 0 || st.st_size > Contour_File_Max_Bytes ||
        Read_Text_File(path, &buffer, 1024, 2048) != 0) {
        Error_Beep();
        Message_Box(format_error, "Error Message", BOX_YES_NO | BOX_ICON_QUESTION);
        return 0;
    }
    const char* text = buffer.bytes.data();
    int64_t cursor = 0;
    // Looks ahead before a number is taken, here and in the loop below, so that running out of
    // text is reported as an error and not taken for a value.
    if (!Number_Ahead(text, cursor, buffer.length)) {
        Error_Beep();
        Message_Box(format_error, "Error Message", BOX_YES_NO | BOX_ICON_QUESTION);
        return 0;
    }
    const int count = Get_Next_Integer(text, &cursor, buffer.length);
    // The values go into an array of 32 and stand for the boundaries of the
    // colour scheme: a count outside 1..boundaries would overrun the one or
    // leave bands without colours.
    if (count < 1 || count > boundaries) {
        char message[256];
        std::snprintf(message, sizeof message,
                      "The file with the contour values gives %d values,\n"
                      "but the colour scheme takes 1 to %d contour values.\n",
                      count, boundaries);
        Error_Beep();
        Message_Box(message, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 0;
    }
    // Values gather here first, so a file that ends early leaves the caller's array untouched. The
    // text "3 100 10 30" gives 10, 30, 100 and the result 3.
    float read[Contour_Value_Capacity];
    for (int k = 0; k < count; ++k) {
        if (!Number_Ahead(text, cursor, buffer.length)) {
            Error_Beep();
            Message_Box(format_error, "Error Message", BOX_YES_NO | BOX_ICON_QUESTION);
            return 0;
        }
        read[k] = static_cast<float>(Get_Next_Float(text, &cursor, buffer.length));
    }
    Sort_Ascending(read, count);
    for (int k = 0; k < count; ++k)
        values[k] = read[k];
    // The box only reports: the count is returned whatever the answer.
    if (count > 1 && Has_Repeats(values, count)) {
        Error_Beep();
        Message_Box("At least two of the contours have the same value!\n"
                    "Error in format for file with contour values.",
                    "Error message", BOX_YES_NO | BOX_ICON_QUESTION);
    }
    return count;
}

int Select_Contour_Intervals(Graphics_Settings_Record* gs, const System_Info_Record* si, int quantity,
                             float minimum, float maximum, float* values, int scheme, Window_Handle window)
{
    return Select_Intervals(gs, si, quantity, minimum, maximum, values, scheme, window);
}

// Shares one loop with Select_Contour_Intervals, so a change to Select_Intervals affects both
// kinds of display.
int Select_Slice_Contour_Intervals(Graphics_Settings_Record* gs, const System_Info_Record* si, int quantity,
                                   float minimum, float maximum, float* values, int scheme,
                                   Window_Handle window)
{
    return Select_Intervals(gs, si, quantity, minimum, maximum, values, scheme, window);
}

// Takes the maximum before the minimum, the reverse of the selecting functions. Set_Contour_Range
// puts exchanged ends right, and must run before the sign test on contour_min. For type 2, count 4
// and the range -10..90 the spacing turns linear: 2.5, 27.5, 52.5, 77.5.
int Set_Contour_Values(Graphics_Settings_Record* gs, int count, float* values, int type, float maximum,
                       float minimum, Window_Handle)
{
    if (count > Contour_Value_Capacity)
        count = Contour_Value_Capacity;
    if (count < 1)
        return 1;
    Set_Contour_Range(gs, minimum, maximum);
    // Logarithms of a range reaching 0 or below would give no usable values.
    if (type == 2 && gs->contour_min > 0)
        Log_Values(gs, count, values);
    else
        Linear_Values(gs, count, values);
    return 1;
}
