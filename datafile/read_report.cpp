/*
 * Gives the section readers a common way to step through the file's text, print progress lines and
 * tell the user about errors. The shared state is the Section_Reader: Take_Line and the number
 * readers move its cursor, while Peek_Line fills the same label without moving, so a caller can
 * test a line before taking it. The label holds only the latest line. Messages go to a box in
 * interactive reads and otherwise to the temporary message lines.
 */
#include "datafile/read_report.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/reporter.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/temporary_message.h"
#include "shell/text_parser.h"

int Take_Line(Section_Reader* rd)
{
    return Get_Next_Text_Line(rd->text, rd->label, &rd->cursor, rd->length, rd->capacity);
}

int Peek_Line(Section_Reader* rd)
{
    // Only this copy moves on; the label is still overwritten.
    int64_t copy = rd->cursor;
    return Get_Next_Text_Line(rd->text, rd->label, &copy, rd->length, rd->capacity);
}

double Next_Float(Section_Reader* rd)
{
    return Get_Next_Float(rd->text, &rd->cursor, rd->length);
}

int Next_Int(Section_Reader* rd)
{
    return Get_Next_Integer(rd->text, &rd->cursor, rd->length);
}

// Text from the file belongs in an argument for "%s", as with the title, because a percent sign in
// the format would be taken as a placeholder. Output beyond 2047 characters is cut.
void Report_Line(Section_Reader* rd, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Print_Report_Line(&rd->report_y, rd->step, text, rd->dc);
}

void Report_In_Place(Section_Reader* rd, const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Print_Report_Line(&rd->report_y, 0, text, rd->dc);
}

void Tell_Temporary(Section_Reader* rd, const char* line1, const char* line2, const char* line3)
{
    // All three lines are set, with null as empty, so no line of an earlier message remains.
    Set_Message_Line(0, line1 ? line1 : "");
    Set_Message_Line(1, line2 ? line2 : "");
    Set_Message_Line(2, line3 ? line3 : "");
    if (rd->system && rd->system->Show_Messages_Flag == 1)
        MesspDiaBox(rd->window, rd->system);
}

void Tell_Finding(Section_Reader* rd, int beep, const char* title, const char* box_text,
                  const char* line1, const char* line2, const char* line3)
{
    if (beep)
        Error_Beep();
    if (rd->batch == 0) {
        Message_Box(box_text, title, BOX_OK | BOX_ICON_EXCLAMATION);
        return;
    }
    // Without a first line an unattended read shows nothing.
    if (line1)
        Tell_Temporary(rd, line1, line2, line3);
}

void Tell_Box_Always(Section_Reader* rd, int beep, const char* title, const char* box_text)
{
    (void)rd;
    if (beep)
        Error_Beep();
    Message_Box(box_text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}

void Tell_File_Size_Error(const char* path, int64_t size)
{
    char text[1400];
    Message_Box(Format_Text(text, sizeof text,
                            "Error in checking size of file\n%s.\nSize of file is %lld!\nPlease check the format "
                            "of this file with\n a text editor!. It does not follow the format this\nprogram requires.",
                            path, static_cast<long long>(size)),
                "File Format Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

// Returns the buffer so that it can be used inside an argument list. Two calls in one list need
// separate buffers, or one text overwrites the other.
const char* Format_Text(char* buffer, int size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return buffer;
}

int Letter_Among(const char* text, int first, int last, char letter)
{
    int n = static_cast<int>(std::strlen(text));
    char want = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // Both ends are included, and the length stops the search in short labels.
    for (int i = first; i <= last && i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) == want)
            return 1;
    return 0;
}

int Contains(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}

int Valid_Number(Survey_Data* survey, Section_Reader* rd, double value, const char* what, int64_t datum)
{
    // Tested as float, so 1e39, finite as a double, is refused.
    if (std::isfinite(static_cast<float>(value)))
        return 1;
    char text[512], l1[128], l2[128];
    // The index counts from 0 and is shown from 1; a negative one means no particular data point.
    if (datum >= 0) {
        Format_Text(text, sizeof text, "Error in data point %lld!\nThe %s is not a valid number (%g).",
                    static_cast<long long>(datum + 1), what, value);
        Format_Text(l1, sizeof l1, "Error in data point  number %lld.", static_cast<long long>(datum + 1));
    } else {
        Format_Text(text, sizeof text, "Error in the data file!\nThe %s is not a valid number (%g).", what, value);
        Format_Text(l1, sizeof l1, "Error in the data file.");
    }
    Format_Text(l2, sizeof l2, "The %s is not a valid number.", what);
    Tell_Finding(rd, 1, "Data Error", text, l1, l2, "Please check the data file.");
    survey->num_data = 0;
    return 0;
}
