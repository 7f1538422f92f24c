// Cursor parsers of a text file held whole in memory.
#include "shell/text_parser.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Is_Number_Start(char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool Is_Number_Char(char c)
{
    return Is_Number_Start(c) || c == 'D' || c == 'E' || c == 'd' || c == 'e';
}

// Takes the next number token into token (terminated, at most
// MAX_NUMBER_TOKEN characters) and moves the cursor past it. Returns the
// token length; 0 when nothing was read.
//
// The whole text up to length - 1 is read: a number standing on the very last
// byte of a file without a final line end is a number like any other.
int Take_Number_Token(const char* text, int64_t* cursor, int64_t length,
                      char token[MAX_NUMBER_TOKEN + 1])
{
    token[0] = '\0';
    int64_t pos = *cursor;
    if (text == nullptr || pos < 0 || pos >= length)
        return 0;
    while (pos < length && !Is_Number_Start(text[pos]))
        ++pos;
    if (pos >= length) {
        *cursor = length;
        return 0;
    }
    int n = 0;
    token[n++] = text[pos++];
    while (pos < length && n < MAX_NUMBER_TOKEN && Is_Number_Char(text[pos]))
        token[n++] = text[pos++];
    token[n] = '\0';
    *cursor = pos;
    return n;
}

// The C locale, so that "1.5" reads the same under any process locale.
locale_t C_Numeric_Locale()
{
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c_locale;
}

// Where the next line of text starts, from *cursor: control characters and
// blanks are skipped (empty lines, line ends and indentation), and so is a
// UTF-8 byte-order mark. Other bytes from 128 upward begin the line: a file
// name such as "Ödaten.dat" keeps its first letter. -1 when no line is left
// (*cursor then moves to the end when only skipped bytes remained).
int64_t Next_Line_Start(const char* text, int64_t* cursor, int64_t length)
{
    int64_t pos = *cursor;
    if (text == nullptr || pos < 0 || pos >= length)
        return -1;
    for (;;) {
        if (pos < length && static_cast<unsigned char>(text[pos]) < 33) {
            ++pos;
        } else if (pos + 2 < length && static_cast<unsigned char>(text[pos]) == 0xEF &&
                   static_cast<unsigned char>(text[pos + 1]) == 0xBB &&
                   static_cast<unsigned char>(text[pos + 2]) == 0xBF) {
            pos += 3;
        } else {
            break;
        }
    }
    if (pos >= length) {
        *cursor = length;
        return -1;
    }
    return pos;
}

}  // namespace

double Get_Next_Float(const char* text, int64_t* cursor, int64_t length)
{
    char token[MAX_NUMBER_TOKEN + 1];
    int n = Take_Number_Token(text, cursor, length, token);
    if (n == 0)
        return 0.0;
    // Fortran-style exponents: 1.5D2 is 1.5E2. The token holds no letter
    // other than the exponent markers, so strtod cannot see "inf", "nan" or a
    // hexadecimal prefix.
    for (int i = 0; i < n; ++i)
        if (token[i] == 'D' || token[i] == 'd')
            token[i] = 'e';
    locale_t c_locale = C_Numeric_Locale();
    if (c_locale != static_cast<locale_t>(0))
        return strtod_l(token, nullptr, c_locale);
    return strtod(token, nullptr);
}

int Get_Next_Integer(const char* text, int64_t* cursor, int64_t length)
{
    char token[MAX_NUMBER_TOKEN + 1];
    int n = Take_Number_Token(text, cursor, length, token);
    if (n == 0)
        return 0;
    int i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') {
        negative = token[i] == '-';
        ++i;
    }
    // Accumulate the magnitude with saturation at the 32-bit limits.
    int64_t magnitude = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
    for (; i < n && token[i] >= '0' && token[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > limit)
            magnitude = limit + 1;  // stays above the limit, cannot overflow
    }
    if (magnitude > limit)
        magnitude = limit;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

int Get_Next_Text_Line(const char* text, char* line, int64_t* cursor, int64_t length,
                       int capacity)
{
    if (line != nullptr && capacity > 0)
        line[0] = '\0';
    int64_t pos = Next_Line_Start(text, cursor, length);
    if (pos < 0)
        return 0;
    int stored = 0;
    const int room = (line != nullptr && capacity > 0) ? capacity - 1 : 0;
    while (pos < length && text[pos] != '\r' && text[pos] != '\n') {
        if (stored < room)
            line[stored++] = text[pos];
        ++pos;
    }
    if (line != nullptr && capacity > 0)
        line[stored] = '\0';
    *cursor = pos;
    return stored;
}

int Get_Next_Text_Line(const char* text, std::string* line, int64_t* cursor, int64_t length,
                       int capacity)
{
    line->clear();
    if (capacity < 1)
        capacity = 1;
    int64_t pos = Next_Line_Start(text, cursor, length);
    if (pos < 0)
        return 0;
    const int64_t start = pos;
    while (pos < length && text[pos] != '\r' && text[pos] != '\n')
        ++pos;
    int64_t stored = pos - start;
    if (stored > capacity - 1)
        stored = capacity - 1;
    line->assign(text + start, static_cast<size_t>(stored));
    *cursor = pos;
    return static_cast<int>(stored);
}

int Is_Number_Text(const char* text)
{
    if (text == nullptr)
        return 0;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '+')
            return 1;
    return 0;
}

int Read_Text_File(const char* path, Text_Buffer* buffer, int64_t extra, int64_t min_size)
{
    buffer->bytes.clear();
    buffer->length = 0;
    // O_NONBLOCK: opening a named pipe put in place of a file would wait
    // for a writer; it is refused below as not a regular file.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 1;
    }
    const int64_t size = st.st_size;
    if (extra < 1)
        extra = 1;  // at least one zero byte follows the text
    int64_t capacity = size + extra;
    if (capacity < min_size)
        capacity = min_size;
    try {
        buffer->bytes.assign(static_cast<size_t>(capacity), '\0');
    } catch (const std::bad_alloc&) {
        close(fd);
        buffer->bytes = std::vector<char>();
        return 3;
    }
    int64_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, buffer->bytes.data() + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    close(fd);
    if (done != size) {
        buffer->bytes = std::vector<char>();
        return 2;
    }
    buffer->length = size;
    return 0;
}
