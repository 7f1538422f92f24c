// Cursor parsers of a text file held whole in memory.
//
// Every text file the program reads (survey data, results, settings, batch and
// combine lists, contour and colour files, instrument exports) is loaded into
// one buffer and taken apart in file order by these routines. The reader owns
// one cursor (a byte position into the text) and passes it to every call; each
// call moves it past what it took.
//
// The parsers know nothing of a file's layout. A number is the next run of
// "+-.0123456789DEde" that begins at one of "+-.0123456789"; every other byte
// (labels, units, blanks, tabs, commas, CR and LF) is passed over, which is
// what lets the readers accept free layouts. Line ends may be LF, CRLF or CR.
// Numbers are always read as in the C locale, whatever the process locale.
//
// Nothing is reported here: a missing number reads as 0, a missing line as the
// empty text with result 0. Readers find the end of their data by the cursor
// reaching the length, or by their own counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Longest number token; a longer run of number characters is cut after this
// many and the rest is read by the next call as a number of its own.
constexpr int MAX_NUMBER_TOKEN = 80;

// The next number of text[0 .. length-1] from *cursor, as a double. "D" and
// "d" are exponent markers like "E" and "e" (1.5D2 is 150). The longest valid
// decimal prefix of the token counts (12-3 reads 12, and is consumed whole);
// a token with no valid prefix ("-", ".", "+-") reads 0. The cursor is left on
// the first byte after the token. With no number before the end, the result
// is 0 and the cursor is set to length.
double Get_Next_Float(const char* text, int64_t* cursor, int64_t length);

// The same token read as a base-10 integer: optional sign and digits, the rest
// of the token ignored (12.7 reads 12, 1E3 reads 1, .5 reads 0); values beyond
// the 32-bit range give INT32_MAX or INT32_MIN.
int Get_Next_Integer(const char* text, int64_t* cursor, int64_t length);

// Copies the next non-blank line into line (capacity bytes, at least 1) and
// returns the number of characters stored. Bytes below "!" (control
// characters, the blank) and bytes from 128 upward are skipped before the
// line, so empty lines and indentation are passed over; inside the line every
// byte is kept, trailing blanks included. At most capacity-1 characters are
// stored and the rest of the line is passed over. The cursor is left on the
// CR or LF that ended the line (or at length).
int Get_Next_Text_Line(const char* text, char* line, int64_t* cursor, int64_t length,
                       int capacity);
// The same into a string, with the same capacity rule.
int Get_Next_Text_Line(const char* text, std::string* line, int64_t* cursor, int64_t length,
                       int capacity);

// The entry test of the dialogs' number fields: 1 when text holds at least
// one character other than "+", else 0.
int Is_Number_Text(const char* text);

// A text file read whole: bytes holds the file and at least one zero byte
// after it (its size is the larger of length + extra and min_size), length is
// the file size.
struct Text_Buffer {
    std::vector<char> bytes;
    int64_t length = 0;
};

// Reads the file whole into *buffer in one pass. 0 on success; 1 when the file
// cannot be opened, 2 when it cannot be read whole, 3 when the memory for it
// is not there. On failure *buffer is emptied.
int Read_Text_File(const char* path, Text_Buffer* buffer, int64_t extra = 1024,
                   int64_t min_size = 0);
