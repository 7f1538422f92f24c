/*
 * Checks the texts that report bad apparent resistivities and failed least-squares steps, and the
 * header lines written to the trace log. The range check is tested through its return value and
 * the text it puts in the caller's buffer. The reporting routines are followed one step further,
 * into the reporter, whose recording is started first and then read back in call order. The trace
 * routines depend on the global Trace_Log record, which the last test points at a scratch file and
 * puts back at the end.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cmath>
#include <vector>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/reporter.h"
#include "shell/error_boxes.h"
#include "shell/trace_log.h"

TEST(ErrorBoxes, ApparentResistivityRangeCheck)
{
    // The first value out of range decides the result, and values are numbered from 1: in the
    // first row number 2 is too small and the larger number 3 is not reached. The lower limit
    // itself, 0.000001, is refused, while 10000000 is accepted. A NaN passes as in range.
    struct Case {
        std::vector<float> values;
        int result;
        const char* first_line;
    } cases[] = {
        {{5.0f, 0.000001f, 2e7f}, 1, "Calculated apparent resistivity number 2 too small!"},
        {{5.0f, 2e7f, -1.0f}, 2, "Calculated apparent resistivity number 2 too large!"},
        {{10000000.0f}, 0, ""},
        {{1.0f, std::nanf(""), 3.0f}, 0, ""},
        {{-4.0f}, 1, "Calculated apparent resistivity number 1 too small!"},
    };
    for (const Case& c : cases) {
        char text[768] = "";
        EXPECT_EQ(Check_Apparent_Resistivity_Range(static_cast<int64_t>(c.values.size()),
                                                   c.values.data(), text, sizeof text),
                  c.result);
        // Only as many characters as first_line holds are compared, so the rest of the message may
        // change without touching the table.
        EXPECT_EQ(std::string(text).substr(0, std::strlen(c.first_line)), c.first_line);
    }
    char text[768];
    // Eight decimals are needed here, since six would lose the digits of a value this small.
    const float tiny[] = {5e-7f};
    ASSERT_EQ(Check_Apparent_Resistivity_Range(1, tiny, text, sizeof text), 1);
    EXPECT_NE(std::strstr(text, "The value is 0.00000050.\n"), nullptr);
}

TEST(ErrorBoxes, BoxesGoThroughTheReporter)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    char text[512];
    // A lowest value of 0 already counts as negative. The highest value of 5e6 is reported only by
    // the second call, so the low side is looked at first and a call shows one box at most.
    Report_Apparent_Resistivity_Limits(0.0f, 5e6f, text, sizeof text, nullptr);
    Report_Apparent_Resistivity_Limits(2.0f, 5e6f, text, sizeof text, nullptr);
    char lsq[1024];
    Report_Least_Squares_Error(3, 7, lsq, sizeof lsq, nullptr);
    EXPECT_EQ(Report_Apparent_Resistivity_Error(0, nullptr), 0);
    std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    for (const Recorded_Box& b : boxes) {
        EXPECT_EQ(b.title, "Error Message");
        EXPECT_EQ(b.style, BOX_OK | BOX_ICON_EXCLAMATION);
    }
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(boxes[0].text.rfind("Negative apparent resistivity values.\nThe lowest value is 0.000\n", 0), 0u);
    EXPECT_EQ(boxes[1].text.rfind("Very high apparent resistivity values.\nThe highest value is 5000000.000\n", 0), 0u);
    EXPECT_NE(boxes[1].text.find("\n\nThe inversion routine will now stop."), std::string::npos);
    EXPECT_EQ(boxes[2].text,
              "Error 3 in subroutine 7.\nThere has been an error in the\nleast-squares subroutine.\n");
    EXPECT_EQ(boxes[3].text.rfind("There has been an error in calculating the apparent\n", 0), 0u);
    EXPECT_NE(boxes[3].text.find("It should be at least 1 GB."), std::string::npos);
    // The status-line form shows no box.
    EXPECT_EQ(Report_Apparent_Resistivity_Error(1, nullptr), 0);
    EXPECT_EQ(Recorded_Boxes().size(), 4u);
}

TEST(ErrorBoxes, TraceHeadersOnlyWhileTracing)
{
    namespace fs = std::filesystem;
    // The process number keeps test programs running at the same time from sharing a file.
    fs::path file = fs::temp_directory_path() /
                    ("quorvel_trace_headers_" + std::to_string(::getpid()) + ".txt");
    fs::remove(file);
    Trace_Log_Record saved = Trace_Log;
    std::snprintf(Trace_Log.path, sizeof Trace_Log.path, "%s", file.c_str());

    // With tracing off the file must not even be created, not merely stay empty.
    Trace_Log.enabled = 0;
    Trace_Rhs_Start(10, 20);
    Trace_Hits_Reset_Header();
    EXPECT_FALSE(fs::exists(file));

    // The calls add to one file, so their order is the order of the expected text. The two
    // Jacobian headers take indices from 0 and print them from 1 (0 gives "Data 1", 41 gives
    // "Model 42"), whereas the rhs headers print their numbers as given.
    Trace_Log.enabled = 1;
    Trace_Rhs_Start(10, 20);
    Trace_Rhs_End(20);
    Trace_Block_Table_Header();
    Trace_Jacobian_By_Data_Header(0);
    Trace_Jacobian_By_Model_Header(41);
    Trace_Hits_Reset_Header();
    // Tracing is still on while the file is read, so each call must have its text in the file by
    // the time it returns.
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(),
              "\nCalculating rhs vector start.\ncalrhs model 20 data 10\nd vector\n"
              " i      da[]      rd[]      d[]\n"
              "\nCalculating rhs vector end. model 20\n"
              " i      ca[]\n"
              "\nBlock  xn1 xn2  yn1 yn2  zn1 zn2            ijk_vals             ksort_block\n"
              "\nData 1\nBlock    Jacobian\n"
              "\nModel 42\nData    Jacobian\n"
              "\nResetting hits to 0\nData   Hit\n");
    Trace_Log = saved;
    fs::remove(file);
}
