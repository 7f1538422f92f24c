// Section parsers and data-line helpers on small texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "datafile/datafile.h"
#include "platform/reporter.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Runs the section parsers on short literal texts held in memory and checks the survey record, the
// return value and the cursor they leave. Text_Reader owns the text, and its reader points into
// that string and at the system record beside it, so the object has to outlive every parse and
// must not be copied. Building one also restarts the box recording and drains the report lines,
// which are shared between tests.
struct Text_Reader {
    std::string text;
    Section_Reader rd;
    System_Info_Record si;
    explicit Text_Reader(const std::string& t) : text(t + std::string(8, '\0'))
    {
        // The length leaves out the eight zero bytes appended to the text, so they lie beyond the
        // end the parser is told of.
        rd.text = text.c_str();
        rd.length = static_cast<int64_t>(t.size());
        rd.system = &si;
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Take_Report_Lines();
    }
};

}  // namespace

TEST(Data_File_Sections, MissingMarkerOnlyInItsToken)
{
    // A star counts wherever it stands in the number's token, so "1*2" is missing and yields the
    // substitute 0.901. Leading letters are skipped and D works as an exponent: "abc 1.5D2" gives
    // 150. A blank line gives 0 and is not missing.
    struct Case {
        const char* text;
        float value;
        int missing;
    } cases[] = {{"  12.5 ", 12.5f, 0}, {", * ", 0.901f, 1}, {"abc 1.5D2", 150.0f, 0},
                 {"-2.5e-1x", -0.25f, 0}, {"1*2", 0.901f, 1}, {"   ", 0.0f, 0}};
    for (const Case& c : cases) {
        std::string t = std::string(c.text) + "\n";
        int64_t cursor = 0;
        // No case expects -1, so a value the parser left unset would fail the comparison.
        float v = -1;
        EXPECT_EQ(Get_Next_Float_Or_Missing(t.c_str(), &cursor, static_cast<int64_t>(t.size()), &v, 0.901f),
                  c.missing)
            << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
}

TEST(Data_File_Sections, ArrayCodeTables)
{
    // Codes 3 and 4 both become 5, and 12 and 13 both become 12, so the internal code alone cannot
    // give back the file code; -1 marks a code with no counterpart.
    const int file_codes[][2] = {{1, 1}, {2, 4}, {3, 5}, {4, 5}, {5, -1}, {6, 6}, {7, 7},
                                 {8, 8}, {9, -1}, {11, 11}, {12, 12}, {13, 12}, {0, -1}};
    for (const auto& c : file_codes)
        EXPECT_EQ(Internal_Array_Code(c[0]), c[1]) << c[0];
    // Here 2 and 4 trade places, as do 3 and 5, and an unknown arrangement gives 0 rather than -1.
    const int arrangements[][2] = {{1, 1}, {2, 4}, {3, 5}, {4, 2}, {5, 3}, {6, 6},
                                   {7, 7}, {8, 8}, {9, 0}, {10, 10}, {15, 15}, {0, 0}};
    for (const auto& c : arrangements)
        EXPECT_EQ(Internal_Arrangement_Code(c[0]), c[1]) << c[0];
}

TEST(Data_File_Sections, TitleIsCutAtAControlCharacter)
{
    Survey_Data* s = new Survey_Data();
    // The tab ends the title, but the rest of that line must still be consumed, or the sizes 10
    // and 4 would not be found.
    Text_Reader r("My\tsurvey title\n10,4\n");
    Read_Data_File_Header(s, &r.rd);
    EXPECT_STREQ(s->title, "My");
    EXPECT_EQ(s->ngridx, 10);
    EXPECT_EQ(s->ngridy, 4);
    EXPECT_EQ(s->num_elec_positions, 40);
    delete s;
}

TEST(Data_File_Sections, RemoteSectionWithoutP2KeepsNoP2)
{
    Survey_Data* s = new Survey_Data();
    Text_Reader r("Remote electrodes present\nC2 electrode location\n-25.0,3.0,0.0\nTank Model\n");
    Read_Remote_Electrodes(s, &r.rd);
    EXPECT_EQ(s->num_remote, 1);
    EXPECT_EQ(s->c2_remote_x, -25.0);
    EXPECT_EQ(s->p2_remote, 0u);
    // The tank line has an "a" among its first four characters: it is taken
    // as the approximate-factor line.
    EXPECT_EQ(s->exact_geofac, 0u);
    // The cursor stops on the newline that ends the tank line, ten characters after its start.
    EXPECT_EQ(r.rd.cursor, static_cast<int64_t>(r.text.find("Tank Model") + 10));

    // The same record is read into again, so the second section must overwrite the first:
    // num_remote falls from 1 to 0 and p2_remote rises to 1.
    Text_Reader far("Far electrodes present\nC2\n25000,0,0\nP2 remote\n-30,0,0\nExact\n");
    Read_Remote_Electrodes(s, &far.rd);
    EXPECT_EQ(s->p2_remote, 1u);
    EXPECT_EQ(s->exact_geofac, 1u);
    EXPECT_EQ(s->num_remote, 0);  // C2 beyond 19999.9: infinitely far
    delete s;
}

TEST(Data_File_Sections, IPQuantityFromTheFirstLetters)
{
    // "Phase angle" and "Percent Frequency Effect" share a first letter, so one letter cannot
    // decide; an unknown name such as "Decay" falls back to type 1.
    struct Case {
        const char* quantity;
        int ip_type;
    } cases[] = {{"Chargeability", 1}, {"Metal factor", 2}, {"Phase angle", 4},
                 {"Percent Frequency Effect", 3}, {"PFE", 3}, {"Decay", 1}};
    for (const Case& c : cases) {
        Survey_Data* s = new Survey_Data();
        s->num_data = 40;
        Text_Reader r(std::string("IP present\n") + c.quantity + "\nunit\n1.0,4.0\n");
        EXPECT_EQ(Read_IP_Section(s, &r.rd), 1) << c.quantity;
        EXPECT_EQ(s->ip_type, c.ip_type) << c.quantity;
        delete s;
    }
}

TEST(Data_File_Sections, UserLayerDepthsMustRise)
{
    // Equal depths (1.0 after 1.0) fail although the count 3 is already stored, while two layers
    // are refused with the count left at 0. A line without the label is no error, since the
    // section is optional.
    struct Case {
        const char* text;
        int result;
        int count;
    } cases[] = {{"User defined depths to layers present\nNumber of layers\n3\nDepth of layers\n1 0.5\n2 1.0\n3 1.5\n", 1, 3},
                 {"User defined depths to layers present\nNumber of layers\n3\nDepth of layers\n1 0.5\n2 1.0\n3 1.0\n", 0, 3},
                 {"User defined depths to layers present\nNumber of layers\n2\n", 0, 0},
                 {"35\n", 1, 0}};
    for (const Case& c : cases) {
        Survey_Data* s = new Survey_Data();
        float depths[8] = {};
        s->user_depths = depths;
        Text_Reader r(c.text);
        EXPECT_EQ(Read_User_Layer_Depths(s, 40, &r.rd), c.result) << c.text;
        EXPECT_EQ(s->num_user_depths, c.count) << c.text;
        // The depths live on this stack frame, so the record lets go of them before it is deleted.
        s->user_depths = nullptr;
        delete s;
    }
}
