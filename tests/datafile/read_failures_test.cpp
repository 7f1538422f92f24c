// Malformed survey data files: each failure is told once, in its box when
// interactive and in the temporary message lines when unattended, and no
// data set is left loaded.
#include "read_fixture.h"

namespace {

// Reads survey files that are each spoiled in one place and checks how the reader reports the
// refusal. A row of the table names a fixture, the edit that spoils it and the report expected,
// and three tests walk the same rows: interactive, unattended, and unattended with messages turned
// off. Every row starts from a rebuilt test state, so its boxes and lines can be judged alone. Two
// further tests cover a path that cannot be read and the 500-byte size limit, which need no row.
struct Failure_Case {
    const char* name;
    const char* fixture;
    // Has to match the fixture's text exactly, line ends included. Neighbouring characters are
    // part of the match to pin the place: "\n35\n" is the count standing alone on its line, not a
    // 35 inside some other number.
    const char* from;   // replaced in the fixture's text ...
    const char* to;     // ... by this
    // Compared whole and with case, so "Data error" and "Data Error" in the rows are different
    // titles.
    const char* title;  // interactive box
    const char* text;   // part of its text
    // Compared with the whole first message line, not searched for as a part; even the double
    // space in "Error in data point  number 1." counts.
    const char* line1;  // first unattended message line; "" when unattended reads are silent
    bool always_box;    // shown as a box in unattended reads too
};

const char* const WENNER = "normal_wenner.dat";
// This fixture has CRLF line ends, so edits of it that cross a line end must be written with \r\n,
// in the replacement text too.
const char* const DIPOLE = "nonuniform_dipole_ip.dat";
const char* const TRAPEZOID = "trapezoidal_general_resistance.dat";
const char* const INDEX = "trapezoidal_polepole_index.dat";

// Rows sit just past a limit or break one rule. 1000 x 3 grid positions make 3000, over 1500,
// though neither count is refused by itself. 1000 data pass the limit of 2000, but three time
// series make 3000. The x interval from 11.0 to 70.0 is 59, over 50 times the 1.00 spacing. The
// slanted electrode's 5.00 and 5.001 differ, yet both print as 5.00 in the box.
const Failure_Case failure_cases[] = {
    {"too few x electrodes", WENNER, "20,3", "2,3", "Version Limit",
     "Too few electrodes in x direction.\nNumber of electrodes in x direction is 2.\nIt must be more than 2.",
     "2 electrodes in x direction.", false},
    {"too many y electrodes", WENNER, "20,3", "20,1025", "Computer Memory Limit",
     "Too many electrodes in y direction.\nNumber of electrodes in y direction is 1025.",
     "1025 electrodes in y direction.", false},
    {"too many grid positions", WENNER, "20,3", "1000,3", "Computer Memory Limit",
     "Too many electrodes.\nNumber of electrodes is 3000.\nMaximum number of electrodes is 1500", "", false},
    {"x grid lines not rising", DIPOLE, "2.0 3.0 4.0", "2.0 1.5 4.0", "X-grid error",
     "Error in x-grid lines 3 and 4.\nValues are 2.00 and 1.50.", "", false},
    {"x grid interval too wide", DIPOLE, "11.0 12.5", "11.0 70.0", "X-grid error",
     "The distance between them is more than\n50 times the minimum x-spacing of 1.00.", "", false},
    {"zero unit spacing", WENNER, "1.0,1.0\n1\n", "0.0,1.0\n1\n", "Data error", "Both must be more than 0.",
     "", false},
    {"trapezoidal x not rising", TRAPEZOID, "\n1.0 0.0 0.0\n", "\n0.0 0.0 0.0\n", "Trapezoidal grid data error",
     "Error in x location of electrode 2 on line 1.", "", false},
    {"Wenner Gamma", WENNER, "1.0,1.0\n1\n", "1.0,1.0\n5\n", "Data error",
     "Array number 5.\nSorry, the Wenner Gamma array is not directly supported!",
     "Wenner Gamma array is not supported!", false},
    {"unknown array", WENNER, "1.0,1.0\n1\n", "1.0,1.0\n9\n", "Data error",
     "Array number 9.\nSorry, this array is not supported!", "Wrong array number.", false},
    {"resistance with user factors", TRAPEZOID, "defined)\n0\n11", "defined)\n2\n11", "Data error",
     "You cannot have a combination of resistance\ndata and user defined geometric factor!",
     "You cannot have a combination of", false},
    {"no boreholes", WENNER, "1.0,1.0\n1\n35\n", "1.0,1.0\n12\nNumber of boreholes\n0\n35\n", "Version Limit",
     "Number of boreholes given as 0 is wrong.", "Wrong number of boreholes.", false},
    {"long electrodes on a normal grid", WENNER, "1.0,1.0\n1\n35\n",
     "1.0,1.0\n1\nLong Electrodes Present\nNumber of long electrodes\n1\nLong Electrode\nTop Location\n"
     "5 0 0\nBottom Location\n5 0 2\nResistivity and cross-sectional area\n0.01 0.0001\n35\n",
     "Data Error", "You must use the non-uniform or trapezoidal\ngrid format",
     "You must use the non-uniform or", false},
    {"no long electrodes", DIPOLE, "\r\n3\r\n", "\r\n3\r\nLong Electrodes Present\r\nNumber of long electrodes\r\n0\r\n",
     "Version Limit", "Number of long electrode given as 0 is wrong.", "Wrong number of long electrodes.", false},
    {"slanted long electrode", DIPOLE, "\r\n3\r\n",
     "\r\n3\r\nLong Electrodes Present\r\nNumber of long electrodes\r\n1\r\nLong Electrode\r\nTop Location\r\n"
     "5 0 0\r\nBottom Location\r\n5.001 0 2\r\nResistivity and cross-sectional area\r\n0.01 0.0001\r\n",
     "Version Limit", "The x-positions of the top and bottom of long\nelectrode 1 are 5.00 and 5.00", "", true},
    {"one point electrode", DIPOLE, "\r\n3\r\n",
     "\r\n3\r\nPoint Electrodes outside grid present\r\nNumber of point electrodes\r\n1\r\n", "Version Limit",
     "Number of point electrode given as 1 is wrong.\nIt must be at least 2.", "Wrong number of point electrodes.",
     false},
    {"point electrode far above", DIPOLE, "\r\n3\r\n",
     "\r\n3\r\nPoint Electrodes outside grid present\r\nNumber of point electrodes\r\n2\r\nCompressed\r\n"
     "1, 2.5, 1.0, 0.0\r\n2, 3.5, 1.0, 12000.0\r\n",
     "Error in elevation", "Point electrode number 2 has\nan elevation of 12000.0 meters!",
     "Point electrode number 2", false},
    {"too few data", WENNER, "\n35\n", "\n34\n", "Data error",
     "Too few data points.\nYou only have 34 data points.\nMinimum number is 35\n", "Too few data points.", false},
    {"too many data", WENNER, "\n35\n", "\n2001\n", "Data error", "Too many data points. Maximum number is 2000\n",
     "Too many data points.", false},
    {"too many data over the series", WENNER, "\n35\n",
     "\n1000\nTime lapse data\nType of time lapse data\n0\nNumber of time sections\n3\nTime unit\ndays\n",
     "Data error", "Number of time series is 3 and data points is 1000.\nThe total data set is too large.",
     "Too many data points.", false},
    {"one time series", WENNER, "\n35\n", "\n35\nTime lapse data\nType of time lapse data\n0\nNumber of time sections\n1\n",
     "Data Error", "Number of time series is 1!\nIt must be between 2 and 12.", "Number of time series is 1!",
     false},
    {"more series than the arrays hold", WENNER, "\n35\n",
     "\n35\nTime lapse data\nType of time lapse data\n0\nNumber of time sections\n13\n", "Data Error",
     "Number of time series is 13!\nIt must be between 2 and 12.", "Number of time series is 13!", false},
    {"decay curve IP", WENNER, "\n35\n", "\n35\nIP present\nFull decay curve\nmsec\n1,2\n", "I.P. data Error",
     "The data format with the full decay curve values is not supported in this version.",
     "The data format with the full decay", false},
    {"negative IP parameter", WENNER, "\n35\n", "\n35\nIP present\nChargeability\nmsec\n-1,2\n", "I.P. data Error",
     "There is an error in the value for first IP parameter!", "Error in value for first IP parameter.", false},
    {"falling IP frequencies", WENNER, "\n35\n", "\n35\nIP present\nPercent Frequency Effect\npercent\n4,1\n",
     "Data Error", "There is an error in IP measurement frequency values!", "There is an error in the IP", false},
    {"five electrodes", TRAPEZOID, "4 0 0 3 0 1 0 2 0 1.000000", "5 0 0 3 0 1 0 2 0 1.000000", "Data Error",
     "Error in data point 1!\nNumber of electrodes is 5.\nThere can only be 2 to 4 electrodes.",
     "Error in data point  number 1.", false},
    {"electrode index outside the table", INDEX, "\n1 0.0 2 0.0 200.0", "\n1 0.0 41 0.0 200.0", "Data Error",
     "Error in data point 1!\nThe P1 electrode index is 41.\nIt must be between 1 and 40.",
     "Error in data point  number 1.", false},
    {"C1 at P1", WENNER, "0.0,0.0  3.0,0.0  1.0,0.0", "0.0,0.0  3.0,0.0  0.0,0.0", "Data Error",
     "The C1 and P1 electrodes for data point\nnumber 1 are at the same location!", "", false},
    {"C2 at P2", WENNER, "1.0,0.0  4.0,0.0  2.0,0.0  3.0,0.0", "1.0,0.0  4.0,0.0  2.0,0.0  4.0,0.0",
     "Data Error", "The C2 and P2 electrodes for data point\nnumber 2 are at the same location!", "", false},
    {"zero value", WENNER, "100.00", "0.00", "Data error",
     "Data point number 1 has a zero\napparent resistivity value!\nThe value is 0.0000.\n",
     "Data point 1 has a zero or negative", false},
    {"zero resistance", TRAPEZOID, "4 0 0 3 0 1 0 2 0 1.000000", "4 0 0 3 0 1 0 2 0 0.0", "Data error",
     "Data point number 1 has a\nzero apparent resistivity value!", "Data point 1 has a zero or negative", false},
    {"negative two-electrode value", INDEX, "\n1 0.0 2 0.0 200.0", "\n1 0.0 2 0.0 -200.0", "Data error",
     "Data point number 1 has a zero or\nnegative apparent resistivity value!\nThe value is -200.0000.\n",
     "Data point 1 has a zero or negative", false},
};

// Title and part must be found in the same box. All recorded boxes are searched, not just the
// last, so other boxes may come before or after the one wanted.
bool Has_Box(const std::string& title, const std::string& part)
{
    for (const auto& b : Recorded_Boxes())
        if (b.title == title && b.text.find(part) != std::string::npos)
            return true;
    return false;
}

// Gives a number rather than a yes or no, so that a test can demand exactly one box and catch a
// failure told twice.
int Count_Title(const std::string& title)
{
    int n = 0;
    for (const auto& b : Recorded_Boxes())
        n += b.title == title;
    return n;
}

}  // namespace

TEST_F(Data_File_Test, EachFailureIsToldInteractively)
{
    for (const Failure_Case& c : failure_cases) {
        // Names the row in any failure output; the EXPECT checks below let the loop go on, so one
        // run shows every row that fails.
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for this test, so it is torn down first and built
        // anew. The SetUp of the last pass is matched by the framework's own closing TearDown.
        TearDown();
        SetUp();
        // The last argument selects the mode, 0 for interactive and 1 for unattended; the expected
        // result 0 means refused.
        EXPECT_EQ(Read_Text(Edited(c.fixture, c.from, c.to), 0), 0);
        EXPECT_TRUE(Has_Box(c.title, c.text));
        // Matters most for rows that fail late: "C2 at P2" is refused at data point 2, after the
        // count of 35 has been read.
        EXPECT_EQ(survey->num_data, 0);
        EXPECT_EQ(survey->data_loaded, 0);
        EXPECT_EQ(Count_Title("Message"), 0);  // no completion notice
    }
}

TEST_F(Data_File_Test, EachFailureIsToldInTheTemporaryMessageWhenUnattended)
{
    for (const Failure_Case& c : failure_cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Neighbouring rows can expect the same line, as "zero value" and "zero resistance" do, so
        // a line left from an earlier read could pass for this one's.
        Set_Message_Line(0, "");
        EXPECT_EQ(Read_Text(Edited(c.fixture, c.from, c.to), 1), 0);
        EXPECT_EQ(survey->num_data, 0);
        EXPECT_EQ(survey->data_loaded, 0);
        // An empty line1 marks a failure without a temporary message, and then the absence of that
        // box is what is checked.
        if (c.line1[0]) {
            EXPECT_STREQ(Message_Lines[0], c.line1);
            EXPECT_EQ(Count_Title("Temporary Message"), 1);
        } else {
            EXPECT_EQ(Count_Title("Temporary Message"), 0);
        }
        // Checks both directions: a row with always_box false fails if its interactive box does
        // appear. Only the slanted long electrode has it true.
        EXPECT_EQ(Has_Box(c.title, c.text), c.always_box);
    }
}

TEST_F(Data_File_Test, UnattendedFailureWithMessagesOffIsOneReportLine)
{
    for (const Failure_Case& c : failure_cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Has to be set before the read and again for each row, after SetUp.
        si.Show_Messages_Flag = 0;
        EXPECT_EQ(Read_Text(Edited(c.fixture, c.from, c.to), 1), 0);
        EXPECT_EQ(Count_Title("Temporary Message"), 0);
        auto lines = Take_Report_Lines();
        // Guards the indexing below, since size() - 2 on an unsigned size would wrap round for
        // fewer than two lines. Being an ASSERT, it ends the whole test, not just this row. More
        // than two lines are allowed because the reader may have reported on the file before
        // refusing it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "Error in reading data file " + temp_path);
        EXPECT_EQ(lines[lines.size() - 2], "Check electrodes usage");
    }
}

TEST_F(Data_File_Test, FileThatCannotBeRead)
{
    const std::string missing = ::testing::TempDir() + "no_such_survey.dat";
    // Passes a path straight to the reader, where the table tests hand over text.
    EXPECT_EQ(Read_File(missing, 0), 0);
    EXPECT_TRUE(Has_Box("File Error", "There is a problem in reading the following file\n" + missing));

    TearDown();
    SetUp();
    EXPECT_EQ(Read_File(missing, 1), 0);
    EXPECT_STREQ(Message_Lines[0], "There is a problem in reading the file");
    // The path has a message line to itself, while the interactive box puts it after the sentence
    // in one text.
    EXPECT_EQ(std::string(Message_Lines[1]), missing);

    TearDown();
    SetUp();
    si.Show_Messages_Flag = 0;
    EXPECT_EQ(Read_File(missing, 1), 0);
    auto lines = Take_Report_Lines();
    // Exactly two lines here, as no file contents were read that could add others.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Check electrodes usage");
    EXPECT_EQ(lines[1], "Error in reading data file " + missing);
}

TEST_F(Data_File_Test, FilesUnder500BytesAreRefusedInBothModes)
{
    // A valid small file cut to 499 bytes, and padded to 500.
    std::string text = Read_Fixture_Text("normal_wenner.dat").substr(0, 499);
    // Unlike most table rows, this refusal shows its box in the unattended mode as well, so one
    // set of checks serves both.
    for (int batch : {0, 1}) {
        TearDown();
        SetUp();
        EXPECT_EQ(Read_Text(text, batch), 0);
        EXPECT_TRUE(Has_Box("File Format Error", "Size of file is 499!"));
        // One beep for each read; the count has to start from zero in each pass for this to hold.
        EXPECT_EQ(Beep_Count(), 1);
    }
    TearDown();
    SetUp();
    std::string padded = Read_Fixture_Text("normal_wenner.dat");
    EXPECT_EQ(Read_Text(padded.substr(0, 500), 0), 0);  // parsed: too few whole entries
    // Both sizes return 0, so the result cannot tell the refusals apart. The missing size box
    // shows that 500 bytes got past the size check, which puts the limit between 499 and 500.
    EXPECT_FALSE(Has_Box("File Format Error", "Size of file"));
}
