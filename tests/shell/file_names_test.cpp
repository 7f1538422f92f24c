/*
 * Checks the routines that change file extensions, join paths, trim blanks and search text,
 * together with a few small helpers for flags, waiting and positivity settings. Many path routines
 * come in two forms, one on std::string and one on a character buffer with its size, and the
 * tables run both against the same expected text. The buffer forms return 0 on success and 1 when
 * the result does not fit. The last test copies positivity settings into an inversion model.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shell/file_names.h"
#include "shell/inversion_model.h"

TEST(FileNames, ExtensionsComeFromTheLastComponentOnly)
{
    // A dot counts only in the last component, and only the last dot there, so the one in "v1.2"
    // is left alone and "survey.tar.gz" loses just ".gz". The name ".." has no extension, so the
    // ending is appended and gives "...inv". An ending need not begin with a dot, as "_s.dat"
    // shows.
    struct Case {
        const char* path;
        const char* ending;
        const char* replaced;  // Replace_File_Extension and Replace_Last_Extension
        const char* stripped;
        const char* defaulted; // Add_Default_Extension
    } cases[] = {
        {"/data/v1.2/survey", ".inv", "/data/v1.2/survey.inv", "/data/v1.2/survey", "/data/v1.2/survey.inv"},
        {"/data/v1.2/survey.dat", ".inv", "/data/v1.2/survey.inv", "/data/v1.2/survey", "/data/v1.2/survey.dat"},
        {"/run.1/data", "_s.dat", "/run.1/data_s.dat", "/run.1/data", "/run.1/data_s.dat"},
        {"survey.tar.gz", ".inv", "survey.tar.inv", "survey.tar", "survey.tar.gz"},
        {"survey", ".dat", "survey.dat", "survey", "survey.dat"},
        {"survey.txt", ".dat", "survey.dat", "survey", "survey.txt"},
        {"./model", ".xyz", "./model.xyz", "./model", "./model.xyz"},
        {"../x.y/..", ".inv", "../x.y/...inv", "../x.y/..", "../x.y/...inv"},
        {"/data/v1.2/", ".inv", "/data/v1.2/.inv", "/data/v1.2/", "/data/v1.2/.inv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Replace_File_Extension(c.path, c.ending), c.replaced) << c.path;
        EXPECT_EQ(Replace_Last_Extension(c.path, c.ending), c.replaced) << c.path;
        EXPECT_EQ(Strip_File_Extension(c.path), c.stripped) << c.path;
        std::string p = c.path;
        // The default goes on only where there is no extension: "survey.txt" keeps its ".txt"
        // although ".dat" is offered.
        Add_Default_Extension(&p, c.ending);
        EXPECT_EQ(p, c.defaulted) << c.path;
        p = c.path;
        Replace_Extension_In_Place(&p, c.ending);
        EXPECT_EQ(p, c.replaced) << c.path;

        char buf[256];
        EXPECT_EQ(Replace_File_Extension(buf, sizeof buf, c.path, c.ending), 0);
        EXPECT_STREQ(buf, c.replaced);
        EXPECT_EQ(Replace_Last_Extension(buf, sizeof buf, c.path, c.ending), 0);
        EXPECT_STREQ(buf, c.replaced);
        EXPECT_EQ(Strip_File_Extension(buf, sizeof buf, c.path), 0);
        EXPECT_STREQ(buf, c.stripped);
        // The in-place forms read their input from buf, which still holds the previous result, so
        // the path has to be copied in again before each of them.
        std::strcpy(buf, c.path);
        EXPECT_EQ(Add_Default_Extension(buf, sizeof buf, c.ending), 0);
        EXPECT_STREQ(buf, c.defaulted);
        std::strcpy(buf, c.path);
        EXPECT_EQ(Replace_Extension_In_Place(buf, sizeof buf, c.ending), 0);
        EXPECT_STREQ(buf, c.replaced);
    }
}

TEST(FileNames, JoinsAndBuffersThatAreTooSmall)
{
    EXPECT_EQ(Make_File_Path("/data", "x.bin"), "/data/x.bin");
    EXPECT_EQ(Make_File_Path("/data/", "x.bin"), "/data/x.bin");
    // An empty folder adds no "/", which would turn a relative name into one at the root.
    EXPECT_EQ(Make_File_Path("", "x.bin"), "x.bin");
    char buf[16];
    EXPECT_EQ(Make_File_Path("/data", "x.bin", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/data/x.bin");

    // A result that does not fit is refused whole, never cut short.
    EXPECT_EQ(Make_File_Path("/a/long/folder", "name.bin", buf, sizeof buf), 1);
    // The joined path has 23 characters and the buffer 16 bytes. The buffer is emptied, so the
    // "/data/x.bin" from the call before cannot be taken for the result.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Replace_File_Extension(buf, sizeof buf, "/data/survey.dat", "_trim_pos.dat"), 1);
    EXPECT_STREQ(buf, "");
    // Nine characters, four for ".dat" and the closing null make 14 bytes, more than the 12 here.
    // Unlike the forms with a separate output, a failed in-place call keeps the old text, which is
    // also its input.
    char small[12] = "/d/survey";
    EXPECT_EQ(Add_Default_Extension(small, sizeof small, ".dat"), 1);
    EXPECT_STREQ(small, "/d/survey");  // unchanged
    // The new name has 13 characters and fills the 14 bytes exactly with its null, so the size
    // check must not be one too strict.
    char exact[14] = "/d/survey.dat";
    EXPECT_EQ(Replace_Extension_In_Place(exact, sizeof exact, ".inv"), 0);
    EXPECT_STREQ(exact, "/d/survey.inv");
}

TEST(FileNames, TextRoutines)
{
    // Each routine trims its own end only and leaves blanks inside the text. The buffer forms
    // return the new length, which is 0 for a text of nothing but blanks.
    struct Case {
        const char* text;
        const char* leading;
        const char* trailing;
    } cases[] = {
        {"  ab", "ab", "  ab"},
        {"ab  ", "ab  ", "ab"},
        {"   ", "", ""},
        {"", "", ""},
        {" a b ", "a b ", " a b"},
        {"\tab\t", "\tab\t", "\tab\t"},  // tabs are not blanks here
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.text);
        EXPECT_EQ(Trim_Leading_Blanks(buf), static_cast<int>(std::strlen(c.leading)));
        EXPECT_STREQ(buf, c.leading);
        std::strcpy(buf, c.text);
        EXPECT_EQ(Trim_Trailing_Blanks(buf), static_cast<int>(std::strlen(c.trailing)));
        EXPECT_STREQ(buf, c.trailing);
        std::string s = c.text;
        Trim_Leading_Blanks(&s);
        EXPECT_EQ(s, c.leading);
        s = c.text;
        Trim_Trailing_Blanks(&s);
        EXPECT_EQ(s, c.trailing);
    }
    // The search respects case, and an empty pattern is found in a text.
    EXPECT_EQ(Text_Contains("Topography in", "graph"), 1);
    EXPECT_EQ(Text_Contains("Topography", "Graph"), 0);
    EXPECT_EQ(Text_Contains("abc", ""), 1);
    EXPECT_EQ(Text_Contains("", "a"), 0);

    // Only values above zero become 1. A negative flag turns into 0, unlike the usual C reading of
    // any nonzero value as true.
    int flags[] = {5, 1, 0, -3};
    for (int& f : flags)
        Make_Flag_Boolean(&f);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 0);

    EXPECT_EQ(Wait_Ticks(0), 0);
    // The return value is the time actually waited, which may exceed the request, so only a lower
    // bound can be tested.
    EXPECT_GE(Wait_Ticks(20), 20);
}

TEST(FileNames, PositivitySettingsFromTheDataFile)
{
    Inversion_Model model;
    int32_t list[Positivity_Series_Count] = {};
    // The model borrows this local array. It is declared before the array and so destroyed after
    // it, which is why the pointer has to be cleared at the end.
    model.positivity.positivity_series = list;
    const int32_t series[3] = {1, 0, 1};
    // With a setting of 0 the series are not taken over: list[0] stays 0 although series[0] is 1.
    Copy_Positivity_Constraint_Settings(&model, 3, 0, series);
    EXPECT_EQ(model.positivity_used, 0);
    EXPECT_EQ(list[0], 0);
    // The setting is kept as the number 2, not reduced to 0 or 1, and now the three series flags
    // are copied as well.
    Copy_Positivity_Constraint_Settings(&model, 3, 2, series);
    EXPECT_EQ(model.positivity_used, 2);
    EXPECT_EQ(model.positivity_in_file, 2u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 0);
    EXPECT_EQ(list[2], 1);
    model.positivity.positivity_series = nullptr;  // the record does not own the test's list
}
