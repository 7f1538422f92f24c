// Helpers shared by the section parsers of the survey data file reader: the
// cursor calls on the reader's text, the report lines drawn in the main
// window, and the way a finding is told in each mode.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "datafile/datafile.h"

// The next line into rd->label (consumed).
int Take_Line(Section_Reader* rd);
// The next line into rd->label without moving the cursor.
int Peek_Line(Section_Reader* rd);
double Next_Float(Section_Reader* rd);
int Next_Int(Section_Reader* rd);

// A report line at the current position, which then moves down one step.
void Report_Line(Section_Reader* rd, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A progress text drawn in place (the next text covers it).
void Report_In_Place(Section_Reader* rd, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Tells a finding once. beep: Error_Beep first. Interactive: box_text in a
// box titled title (exclamation icon, OK). Unattended: the three lines into
// Message_Lines, shown by MesspDiaBox while Show_Messages_Flag is 1; a null
// line1 means the finding is silent when unattended.
void Tell_Finding(Section_Reader* rd, int beep, const char* title, const char* box_text,
                  const char* line1, const char* line2, const char* line3);
// The same box in both modes (the findings that must be seen in unattended runs too).
void Tell_Box_Always(Section_Reader* rd, int beep, const char* title, const char* box_text);
// Fills Message_Lines and opens the temporary message.
void Tell_Temporary(Section_Reader* rd, const char* line1, const char* line2, const char* line3);

// A number read must be one that single precision holds: a token beyond its
// range (1e39) would be stored as an infinity and stop the inversion later.
// 1 when value is such a number; otherwise the finding "<what> is not a
// valid number (<token value>)." is told (with the datum's number when
// datum is 0 or more), num_data is set to 0 and the result is 0.
int Valid_Number(Survey_Data* survey, Section_Reader* rd, double value, const char* what, int64_t datum);

// The box of a file too short to be what its reader takes ("File Format
// Error"): size is the file's length in bytes, -1 when it could not be read.
void Tell_File_Size_Error(const char* path, int64_t size);

// snprintf into a fixed buffer, always terminated.
const char* Format_Text(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Case-insensitive test of the characters at positions first .. last of text
// (0-based, within the text) against letter.
int Letter_Among(const char* text, int first, int last, char letter);
int Contains(const char* text, const char* part);
