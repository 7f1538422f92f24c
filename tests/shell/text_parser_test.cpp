/*
 * Checks the readers that pull numbers and text lines out of a character buffer. A read takes the
 * buffer, its length and a cursor, and moves the cursor on, so the next read continues where the
 * last one stopped; the tests therefore check the cursor as well as the value. Most cases use
 * literals whose length leaves out the closing zero byte, to show that the last byte of the text
 * is still read. The last test takes the whole path, from a file on disk through Text_Buffer to
 * the same readers.
 */
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/text_parser.h"

namespace {

// One read from a given start. The cursor left behind is checked too, since a right value with a
// wrong cursor would spoil the read that follows.
struct Float_Case {
    const char* text;
    int64_t start;
    double value;
    int64_t cursor_after;
};

}  // namespace

TEST(TextParser, FloatTokensAndCursor)
{
    // Cursor positions count from the start of the text: in the first case two blanks and the
    // eight characters of "-12.5e-3" leave it at 10, and the second case starts from there.
    const Float_Case cases[] = {
        {"  -12.5e-3, 7", 0, -0.0125, 10},      // cursor left on the comma
        {"  -12.5e-3, 7", 10, 7.0, 13},        // last value, no line end
        {"rho = 1.5D2 ohm.m\n", 0, 150.0, 11}, // label and unit skipped
        {"2.5d-1\n", 0, 0.25, 6},
        {"1.0E+02\r\n", 0, 100.0, 7},
        {"3e2x", 0, 300.0, 3},
        {"+4.25,", 0, 4.25, 5},
        {"abc", 0, 0.0, 3},                    // no number: cursor at length
        {"12-3 ", 0, 12.0, 4},                 // longest valid prefix, run consumed
        {"- 5", 0, 0.0, 1},                    // lone sign reads 0
        {". 5", 0, 0.0, 1},
        {"+-5", 0, 0.0, 3},
        {"1.2.3", 0, 1.2, 5},
        {"1e", 0, 1.0, 2},
        {"x\t\t;;/7", 0, 7.0, 7},              // junk separators
        {"\xEF\xBB\xBF" "9", 0, 9.0, 4},       // bytes above 127 skipped
        {"7", 0, 7.0, 1},                      // a one-byte file is read
        {"1 2", 3, 0.0, 3},                    // cursor at length: nothing
    };
    for (const Float_Case& c : cases) {
        int64_t cursor = c.start;
        double v = Get_Next_Float(c.text, &cursor, static_cast<int64_t>(std::strlen(c.text)));
        EXPECT_DOUBLE_EQ(v, c.value) << "text: " << c.text;
        EXPECT_EQ(cursor, c.cursor_after) << "text: " << c.text;
    }
}

TEST(TextParser, LastValueWithoutLineEndIsRead)
{
    // The last digit of a file that has no final line end.
    const char text[] = "10 20\n30 4";
    // sizeof counts the closing zero byte, so one is taken off to give 10.
    int64_t length = sizeof(text) - 1, cursor = 0;
    int sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += Get_Next_Integer(text, &cursor, length);
    // 10 + 20 + 30 + 4; losing the unterminated last digit would give 60.
    EXPECT_EQ(sum, 64);
    EXPECT_EQ(cursor, length);
    // A read at the end gives 0 and leaves the cursor alone, so 0 by itself does not tell a value
    // from the end of the text.
    EXPECT_EQ(Get_Next_Integer(text, &cursor, length), 0);
    EXPECT_EQ(cursor, length);
}

TEST(TextParser, LineEndsLfCrlfCrReadAlike)
{
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        // The doubled line end after the title makes a blank line, which the number read has to
        // pass over.
        std::string text = std::string("Title line") + eol + eol + "  1.5, 2" + eol + "Next" + eol +
                           "-3";
        int64_t length = static_cast<int64_t>(text.size()), cursor = 0;
        char line[260];
        EXPECT_EQ(Get_Next_Text_Line(text.data(), line, &cursor, length, 260), 10);
        EXPECT_STREQ(line, "Title line");
        EXPECT_DOUBLE_EQ(Get_Next_Float(text.data(), &cursor, length), 1.5);
        EXPECT_EQ(Get_Next_Integer(text.data(), &cursor, length), 2);
        // The integer read stopped on the line end after "2", so the line reader must skip that
        // before it finds "Next".
        EXPECT_EQ(Get_Next_Text_Line(text.data(), line, &cursor, length, 260), 4);
        EXPECT_STREQ(line, "Next");
        EXPECT_EQ(Get_Next_Integer(text.data(), &cursor, length), -3);
        EXPECT_EQ(cursor, length);
    }
}

// A token is cut at 80 characters and the rest is read as a number of its own: 85 ones give a
// value of 80 digits, then 11111.
TEST(TextParser, TokenOf80Characters)
{
    std::string digits(85, '1');
    int64_t cursor = 0, length = 85;
    double first = Get_Next_Float(digits.c_str(), &cursor, length);
    EXPECT_EQ(cursor, 80);
    EXPECT_DOUBLE_EQ(first, std::stod(std::string(80, '1')));
    EXPECT_DOUBLE_EQ(Get_Next_Float(digits.c_str(), &cursor, length), 11111.0);
    EXPECT_EQ(cursor, 85);
}

// An integer read consumes the whole number token but keeps only its leading integer: "-12.7"
// gives -12 with the cursor at 5, and "1E3" gives 1, not 1000. Values beyond the int range stop at
// its limits.
TEST(TextParser, Integers)
{
    struct Case {
        const char* text;
        int value;
        int64_t cursor_after;
    } cases[] = {
        {"3.7 ", 3, 3},  {"-12.7", -12, 5},   {"1E3", 1, 3},
        {".5", 0, 2},    {"+42,", 42, 3},      {"-", 0, 1},
        {"99999999999", 2147483647, 11},       {"-99999999999", -2147483647 - 1, 12},
        {"2147483647", 2147483647, 10},        {"-2147483648", -2147483647 - 1, 11},
        {"n = 17\r\n", 17, 6},
    };
    for (const Case& c : cases) {
        int64_t cursor = 0;
        EXPECT_EQ(Get_Next_Integer(c.text, &cursor, static_cast<int64_t>(std::strlen(c.text))),
                  c.value)
            << c.text;
        EXPECT_EQ(cursor, c.cursor_after) << c.text;
    }
}

TEST(TextParser, FloatsIgnoreProcessLocale)
{
    // A locale with a decimal comma must not change how "1.5" reads.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved_name = saved ? saved : "C";
    // The second locale is tried only if the first is not installed.
    bool have = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    const char text[] = "1.5 2,5";
    int64_t cursor = 0;
    double a = Get_Next_Float(text, &cursor, 7);
    double b = Get_Next_Float(text, &cursor, 7);
    // Put back before the checks, so the changed locale does not reach later tests.
    std::setlocale(LC_NUMERIC, saved_name.c_str());
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, 2.0);  // the comma separates: 2, then 5
    if (!have)
        GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked under C only";
}

TEST(TextParser, TextLines)
{
    const char text[] = "\r\n\r\n  Title text  \r\nword";
    int64_t length = sizeof(text) - 1, cursor = 0;
    char line[260];
    // Blank lines and leading blanks are dropped but trailing blanks count: 10 characters of
    // "Title text" and 2 blanks make 12.
    EXPECT_EQ(Get_Next_Text_Line(text, line, &cursor, length, 260), 12);
    EXPECT_STREQ(line, "Title text  ");
    // The cursor rests on the line end, not after it; the next call skips it.
    EXPECT_EQ(text[cursor], '\r');
    // The last line has no line end and is still read.
    EXPECT_EQ(Get_Next_Text_Line(text, line, &cursor, length, 260), 4);
    EXPECT_STREQ(line, "word");
    EXPECT_EQ(cursor, length);
    EXPECT_EQ(Get_Next_Text_Line(text, line, &cursor, length, 260), 0);
    EXPECT_STREQ(line, "");

    // A line longer than the buffer: stored cut, the rest passed over.
    const char seven[] = "abcdefg\nxy";
    cursor = 0;
    char small[5];
    // The size of 5 includes the closing zero byte, so four characters are stored, while the
    // cursor still moves to the line end at 7.
    EXPECT_EQ(Get_Next_Text_Line(seven, small, &cursor, 10, 5), 4);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(cursor, 7);
    std::string s;
    cursor = 0;
    // The std::string form obeys the same limit, although the string could grow.
    EXPECT_EQ(Get_Next_Text_Line(seven, &s, &cursor, 10, 5), 4);
    EXPECT_EQ(s, "abcd");
    EXPECT_EQ(Get_Next_Text_Line(seven, &s, &cursor, 10, 260), 2);
    EXPECT_EQ(s, "xy");

    // Blank lines only: empty, cursor at length.
    const char blanks[] = " \t\r\n  \n";
    cursor = 0;
    EXPECT_EQ(Get_Next_Text_Line(blanks, line, &cursor, 7, 260), 0);
    EXPECT_EQ(cursor, 7);
    // A one-character last line.
    const char one[] = "a\nb";
    // Starts on the line end itself, so the reader has to step over it to reach "b".
    cursor = 1;
    EXPECT_EQ(Get_Next_Text_Line(one, line, &cursor, 3, 260), 1);
    EXPECT_STREQ(line, "b");
}

// A result of 1 does not mean that the text parses as a number: "abc" and "-" give 1 too, while
// empty text and plus signs alone give 0.
TEST(TextParser, IsNumberText)
{
    EXPECT_EQ(Is_Number_Text(""), 0);
    EXPECT_EQ(Is_Number_Text("+"), 0);
    EXPECT_EQ(Is_Number_Text("++"), 0);
    EXPECT_EQ(Is_Number_Text("12"), 1);
    EXPECT_EQ(Is_Number_Text("abc"), 1);
    EXPECT_EQ(Is_Number_Text("-"), 1);
}

TEST(TextParser, ReadTextFileWhole)
{
    // The process id keeps test runs going on at the same time from sharing one file.
    auto path = std::filesystem::temp_directory_path() /
                ("quorvel_text_parser_" + std::to_string(::getpid()) + ".txt");
    const char content[] = "3\r\n1.5 2.5 4";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content, 1, sizeof(content) - 1, f);
    std::fclose(f);

    Text_Buffer buf;
    ASSERT_EQ(Read_Text_File(path.c_str(), &buf, 1024, 4096), 0);
    EXPECT_EQ(buf.length, static_cast<int64_t>(sizeof(content) - 1));
    // The buffer is larger than the 12 bytes of text, so length, not bytes.size(), is the bound to
    // hand to the readers.
    EXPECT_EQ(buf.bytes.size(), 4096u);
    EXPECT_EQ(buf.bytes[buf.length], '\0');
    int64_t cursor = 0;
    // The leading 3 says how many values follow: 1.5 + 2.5 + 4 = 8.
    int n = Get_Next_Integer(buf.bytes.data(), &cursor, buf.length);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += Get_Next_Float(buf.bytes.data(), &cursor, buf.length);
    EXPECT_DOUBLE_EQ(sum, 8.0);
    std::filesystem::remove(path);

    // With the file gone the read returns 1, and the length of 12 left from the first read is
    // reset to 0.
    EXPECT_EQ(Read_Text_File(path.c_str(), &buf), 1);
    EXPECT_EQ(buf.length, 0);
}
