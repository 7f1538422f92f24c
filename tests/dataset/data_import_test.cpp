// The Data Import submenu: the three notices and the BGS conversion, run
// as the menu runs them (scripted Open and Save answers), each converted
// file read back by the survey data file reader and checked against values
// worked out here from the readings.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "datafile/reader_test_setup.h"
#include "dataset/data_import.h"
#include "platform/files.h"
#include "app/dispatch.h"
#include "shell/inversion_model.h"
#include "app/main_window.h"

namespace {

bool Has_Box(const std::string& title, const std::string& text)
{
    for (const auto& b : Recorded_Boxes())
        if (b.title == title && b.text == text)
            return true;
    return false;
}

bool File_Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

int Boxes_Titled(const std::string& title)
{
    int n = 0;
    for (const auto& b : Recorded_Boxes())
        n += b.title == title;
    return n;
}

// One BGS reading: value, then P1, P2, C1, C2 as x, y, z, then eight integers.
struct Bgs_Line {
    double value;
    double e[4][3];
};

std::string Bgs_Text(const std::vector<Bgs_Line>& lines, const std::string& before = "")
{
    std::string text = "BGS readings  header line\r\n" + before;
    char buf[512];
    for (const Bgs_Line& l : lines) {
        std::snprintf(buf, sizeof buf, "%g 0.1 0.2 %g %g %g %g %g %g %g %g %g %g %g %g\r\n1 2 3 4 5 6 7 8\r\n",
                      l.value, l.e[0][0], l.e[0][1], l.e[0][2], l.e[1][0], l.e[1][1], l.e[1][2], l.e[2][0],
                      l.e[2][1], l.e[2][2], l.e[3][0], l.e[3][1], l.e[3][2]);
        text += buf;
    }
    return text;
}

double Dist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// k x R from the four horizontal distances, k = 6.2832 / (1/C1P1 - 1/C1P2 - 1/C2P1 + 1/C2P2)
// (C1 = electrode 3, C2 = 4, P1 = 1, P2 = 2).
double Apparent(const Bgs_Line& l)
{
    const double* p1 = l.e[0];
    const double* p2 = l.e[1];
    const double* c1 = l.e[2];
    const double* c2 = l.e[3];
    double g = 1 / Dist(c1, p1) - 1 / Dist(c1, p2) - 1 / Dist(c2, p1) + 1 / Dist(c2, p2);
    return 6.2832 / g * l.value;
}

class Data_Import_Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!App_Strings[3])
            Init_Program_Strings();
    }
    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Take_Report_Lines();
        Data_Read_Wait_Ms = 0;
        Set_Reader_Test_Limits(&si);
        Set_Default_File_Dialog(&si);
        base = ::testing::TempDir() + "bgs_" + std::to_string(getpid()) + "_";
        survey.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
        model.reset(new Inversion_Model());
    }
    void TearDown() override
    {
        Script_File_Dialog_Answers({});
        for (const std::string& p : made)
            std::remove(p.c_str());
        Release_Survey_Data_Record(survey.get());
    }

    std::string Make(const std::string& name, const std::string& text)
    {
        std::string path = base + name;
        Write_Text(path, text);
        made.push_back(path);
        return path;
    }
    std::string Output() { made.push_back(base + "out.dat"); return base + "out.dat"; }

    // The BGS command with the list file and the output name as the dialogs' answers.
    void Run_Bgs(const std::string& list, const std::string& output)
    {
        Script_File_Dialog_Answers({list, output});
        Start_Box_Recording();
        Take_Report_Lines();
        state = 0;
        Import_BGS_Command(&state, &si, survey.get(), nullptr);
    }

    int Read_Back(const std::string& path)
    {
        int y = 0;
        Start_Box_Recording();
        int rc = Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, path.c_str(), 0);
        for (const auto& b : Recorded_Boxes())
            if (b.title != "Select inversion data type" && b.title != "Message" &&
                b.title != "Apparent resistivity range")
                ADD_FAILURE() << "read back: " << b.title << ": " << b.text;
        return rc;
    }
    // The reading whose electrodes (shifted by x0, y0) stand where datum i
    // of the record stands; C2 compared when with_c2, depths when with_z.
    // -1 when none does. The reader may sort the data, so data are matched
    // by position, not by order.
    // The reader may also exchange P1 and P2 of a datum whose geometric
    // factor is negative (*exchanged is then 1).
    int Match(const std::vector<Bgs_Line>& readings, int i, double x0, double y0, bool with_c2, bool with_z,
              int* exchanged = nullptr) const
    {
        const Survey_Data* r = survey.get();
        auto near = [&](const double* e, const double* xs, const double* ys, const double* zs) {
            return std::fabs(X(xs, i) - (e[0] - x0)) < 1e-6 && std::fabs(Y(ys, i) - (e[1] - y0)) < 1e-6 &&
                   (!with_z || std::fabs(std::fabs(zs[i] * r->spxx) - e[2]) < 1e-6);
        };
        for (size_t k = 0; k < readings.size(); ++k) {
            const Bgs_Line& l = readings[k];
            if (!near(l.e[2], r->c1_x, r->c1_y, r->c1_z) || (with_c2 && !near(l.e[3], r->c2_x, r->c2_y, r->c2_z)))
                continue;
            for (int swap = 0; swap < (exchanged ? 2 : 1); ++swap) {
                const double* p1 = l.e[swap];
                const double* p2 = l.e[1 - swap];
                if (near(p1, r->p1_x, r->p1_y, r->p1_z) &&
                    (r->data_nelec[i] < 3 || near(p2, r->p2_x, r->p2_y, r->p2_z))) {
                    if (exchanged)
                        *exchanged = swap;
                    return static_cast<int>(k);
                }
            }
        }
        return -1;
    }
    double X(const double* v, int i) const { return v[i] * survey->spxx + survey->xmin; }
    double Y(const double* v, int i) const { return v[i] * survey->spxx + survey->ymin; }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    std::string base;
    std::vector<std::string> made;
    int state = 0;
};

std::string Surface_List(int type, const std::vector<std::string>& files)
{
    std::string text = "Number of data files\n" + std::to_string(files.size()) + "\nArray type\n" +
                       std::to_string(type) + "\nX grid\n8 1.0\nY grid\n2 1.0\nData files\n";
    for (const std::string& f : files)
        text += "file\n" + f + "\n";
    return text;
}

}  // namespace

// Each notice: its text and caption once, Program_State set; while a paged
// display runs only the ESC-or-Q box and the state kept. Through the
// dispatcher the items reach the same notices.
TEST_F(Data_Import_Test, NoticesAndTheirBusyRefusal)
{
    struct Case {
        int id;
        int (*notice)(int*, const System_Info_Record*, Window_Handle);
        const char* caption;
        const char* start;
    } cases[] = {
        {203, Import_AGI_Notice, "Error Message", "Hello, you need to use the AGI Administrator\nprogram"},
        {223, Import_Campus_Notice, "Message", "Hello, you need to use the conversion program that came with "
                                               "your\nCampus system"},
        {211, Import_Other_Notice, "Message", "Hello, you need to use the conversion program that came with "
                                              "your\nresistivity meter system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        si.Busy_Flag = 0;
        state = 7;
        Start_Box_Recording();
        EXPECT_EQ(c.notice(&state, &si, nullptr), 0);
        EXPECT_EQ(state, c.id);
        auto boxes = Recorded_Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, c.caption);
        EXPECT_EQ(boxes[0].text.rfind(c.start, 0), 0u) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.back(), '.');

        si.Busy_Flag = 1;
        state = 7;
        Start_Box_Recording();
        EXPECT_EQ(c.notice(&state, &si, nullptr), 1);
        EXPECT_EQ(state, 7);
        boxes = Recorded_Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Please press ESC or Q\nto exit the current mode");
        EXPECT_EQ(boxes[0].title, "Message");

        const Command_Entry* entry = Find_Command(c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_NE(entry->handler, Command_Not_Built_Yet);
    }
    EXPECT_NE(Find_Command(206)->handler, Command_Not_Built_Yet);
}

// Pole-dipole readings along y lines y0 .. y0+lines-1 from x 100 (P1 = C1 + n, P2 = P1 + 1
// for n = 1, 2, C1 up to 107), C2 at (60, 80): 15 readings a line.
std::vector<Bgs_Line> Pole_Dipole_Lines(int y0, int lines)
{
    std::vector<Bgs_Line> out;
    for (int y = y0; y < y0 + lines; ++y)
        for (int n = 1; n <= 2; ++n)
            for (int c = 100; c + n + 1 <= 109; ++c) {
                double v = 0.5 + 0.01 * static_cast<double>(out.size());
                out.push_back({v, {{c + n + 0.0, y + 0.0, 0}, {c + n + 1.0, y + 0.0, 0}, {c + 0.0, y + 0.0, 0},
                                   {60, 80, 0}}});
            }
    return out;
}

// Pole-dipole, two data files and a missing one between them: every
// electrode shifted by the smallest x, y of P1, P2, C1 (C2 too, so k is
// that of the file's own positions), k x R from the four distances, a
// first number not above 0 passed over, the missing file told once.
TEST_F(Data_Import_Test, BgsPoleDipoleShiftsEveryElectrodeAndAppliesK)
{
    std::vector<Bgs_Line> a = Pole_Dipole_Lines(50, 1);
    std::vector<Bgs_Line> b = Pole_Dipole_Lines(51, 2);
    std::string fa = Make("a.txt", Bgs_Text(a, "-3.5 0\n"));
    std::string fb = Make("b.txt", Bgs_Text(b));
    std::string missing = base + "missing.txt";
    std::string list = Make("list.txt", Surface_List(6, {fa, missing, fb}));
    std::string out = Output();
    Run_Bgs(list, out);
    EXPECT_EQ(state, 206);
    EXPECT_STREQ(survey->dialog_path, out.c_str());
    EXPECT_TRUE(Has_Box("Error Message", "I cannot find the file\n" + missing +
                                             ".\nPlease make sure that you have enter\nthe correct path and file "
                                             "name\nin the auxillary file\n" + list + "."));
    EXPECT_TRUE(Has_Box("Error Message", "Data conversion completed.\nData saved in file\n" + out + "."));
    EXPECT_EQ(Boxes_Titled("File Error"), 0);
    std::vector<std::string> lines = Take_Report_Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Reading auxillary file " + list + ".");
    EXPECT_EQ(lines[1], "Converting file " + fa + ".");
    EXPECT_EQ(lines[2], "Converting file " + fb + ".");

    std::string text = File_Text(out);
    EXPECT_EQ(text.rfind("BGS data set\n10 3\n1.00  1.00\n6\n45\n", 0), 0u) << text;
    ASSERT_EQ(Read_Back(out), 1);
    ASSERT_EQ(survey->num_data, 45);
    EXPECT_EQ(survey->array_type, 6u);
    std::vector<Bgs_Line> all = a;
    all.insert(all.end(), b.begin(), b.end());
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        int k = Match(all, i, 100, 50, false, false);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(survey->app_res[i], Apparent(all[k]), 0.006);
    }
}

// A general four-electrode list (C1, C2, P1, P2 in a row): C2 written in
// the same frame as the others, k from the four distances.
TEST_F(Data_Import_Test, BgsFourElectrodeKeepsC2InTheFrame)
{
    std::vector<Bgs_Line> a;
    for (int y = 20; y < 23; ++y)
        for (int n = 1; n <= 3; ++n)
            for (int c = 11; c + n + 2 <= 20; ++c)
                a.push_back({1.0 + 0.1 * static_cast<double>(a.size()),
                             {{c + n + 1.0, y + 0.0, 0}, {c + n + 2.0, y + 0.0, 0}, {c + 0.0, y + 0.0, 0},
                              {c + 1.0, y + 0.0, 0}}});
    std::string fa = Make("a.txt", Bgs_Text(a));
    std::string list = Make("list.txt", Surface_List(3, {fa}));
    std::string out = Output();
    Run_Bgs(list, out);
    ASSERT_EQ(Read_Back(out), 1);
    ASSERT_EQ(survey->num_data, static_cast<int>(a.size()));
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        int exchanged = 0;
        int k = Match(a, i, 11, 20, true, false, &exchanged);
        ASSERT_GE(k, 0);
        // In a row C1 C2 P1 P2 the factor is negative: the reader exchanges P1 and P2.
        EXPECT_EQ(exchanged, 1);
        EXPECT_NEAR(std::fabs(survey->app_res[i]), std::fabs(Apparent(a[k])), 0.006 + 2e-6 * std::fabs(Apparent(a[k])));
    }
}

// Borehole array 13 with three electrodes per measurement: the boreholes
// shifted with the readings, the depths from positions 6, 9 and 12, the
// measured value as read; a list whose boreholes hold more electrodes than
// the limit is refused with nothing converted.
TEST_F(Data_Import_Test, BgsBoreholeThreeElectrodesAndLimit)
{
    // Borehole 1 at (100, 50), borehole 2 at (102, 52), electrodes at depths 1 .. 8.
    const double h[2][2] = {{100, 50}, {102, 52}};
    std::vector<Bgs_Line> a;
    auto add = [&](int hc, double dc, int hp, double dp1, double dp2) {
        double v = 1.5 + 0.25 * static_cast<double>(a.size());
        a.push_back({v, {{h[hp][0], h[hp][1], dp1}, {h[hp][0], h[hp][1], dp2}, {h[hc][0], h[hc][1], dc}, {0, 0, 0}}});
    };
    for (int b = 0; b < 2; ++b)
        for (int d = 1; d <= 6; ++d)
            add(b, d, b, d + 1, d + 2);
    for (int d = 1; d <= 7; ++d) {
        add(0, d, 1, d, d + 1);
        add(1, d, 0, d, d + 1);
    }
    for (int d = 1; d <= 6; ++d)
        add(0, d, 1, d + 1, d + 2);
    for (int d = 1; d <= 4; ++d)
        add(1, d, 0, d + 1, d + 2);
    // C1 on the surface grid, the potential pair in borehole 1.
    for (int x = 100; x <= 102; ++x)
        for (int y = 50; y <= 52; ++y)
            a.push_back({2.0 + x - 100 + 0.5 * (y - 50),
                         {{100, 50, 1}, {100, 50, 2}, {x + 0.0, y + 0.0, 0}, {0, 0, 0}}});
    std::string fa = Make("a.txt", Bgs_Text(a));
    std::string list_text = "Files\n1\nArray\n13\nX grid\n3 1.0\nY grid\n3 1.0\nElectrodes per measurement\n3\n"
                            "Boreholes\n2\n";
    for (int b = 0; b < 2; ++b) {
        list_text += "Borehole " + std::to_string(b + 1) + "\n8\n";
        for (int d = 1; d <= 8; ++d)
            list_text += std::to_string(h[b][0]) + " " + std::to_string(h[b][1]) + " " + std::to_string(d) + "\n";
    }
    list_text += "Data files\nfile\n" + fa + "\n";
    std::string list = Make("list.txt", list_text);
    std::string out = Output();
    Run_Bgs(list, out);
    std::vector<std::string> lines = Take_Report_Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Number of boreholes is 2.");
    EXPECT_EQ(lines[3], "Borehole 2 has 8 electrodes.");
    std::string text = File_Text(out);
    EXPECT_NE(text.find("Number of boreholes\n2\nBorehole 1\n8\n0.00  0.00  1.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Borehole 2\n8\n2.00  2.00  1.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n3          0.00         0.00         1.00         0.00         0.00         2.00"
                        "         0.00         0.00         3.00         1.50\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->num_boreholes, 2);
    ASSERT_EQ(survey->num_data, static_cast<int>(a.size()));
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(survey->data_nelec[i], 3);
        EXPECT_GE(Match(a, i, 100, 50, false, true), 0);
    }

    // Three boreholes of 150 electrodes against a limit of 400.
    std::string big = "Files\n1\nArray\n12\nX grid\n2 1.0\nY grid\n1 1.0\nElectrodes\n4\nBoreholes\n3\n";
    for (int b = 0; b < 3; ++b) {
        big += "Borehole\n150\n";
        for (int e = 0; e < 150; ++e)
            big += std::to_string(b) + " 0 " + std::to_string(e + 1) + "\n";
    }
    big += "Data files\nfile\n" + fa + "\n";
    std::remove(out.c_str());
    Run_Bgs(Make("big.txt", big), out);
    EXPECT_TRUE(Has_Box("Version Limit", "Borehole 3 has 150 electrodes.\nThe boreholes may have at most 400 "
                                         "electrodes in all."));
    EXPECT_EQ(File_Text(out), "");
    EXPECT_EQ(Boxes_Titled("Message"), 0);
}

// The ends without output: a list of 0 files (no Save dialog, no box), a
// missing list file (its box), a cancelled Save dialog, and an output that
// cannot be written (File Error, no completion box).
TEST_F(Data_Import_Test, BgsEndsWithoutOutput)
{
    std::string out = Output();
    Run_Bgs(Make("empty.txt", Surface_List(6, {})), out);
    EXPECT_TRUE(Recorded_Boxes().empty());
    EXPECT_EQ(Take_Report_Lines().size(), 1u);
    EXPECT_EQ(File_Text(out), "");

    std::string missing = base + "nolist.txt";
    Run_Bgs(missing, out);
    EXPECT_TRUE(Has_Box("Error Message", "I cannot find the file\n" + missing +
                                             ".\nPlease make sure that you have enter\nthe correct path and file "
                                             "name."));

    // One reading, taken 35 times over (the fewest a data file holds), on a
    // grid of 3 x 3 lines.
    std::vector<Bgs_Line> a(35, {2.0, {{1, 0, 0}, {2, 2, 0}, {0, 1, 0}, {-50, 0, 0}}});
    std::string list = Make("list.txt", Surface_List(6, {Make("a.txt", Bgs_Text(a))}));
    Run_Bgs(list, "");
    EXPECT_EQ(Boxes_Titled("Message"), 1);   // the notice before the Save dialog
    EXPECT_STREQ(survey->dialog_path, list.c_str());

    std::string bad = base + "no_such_folder/out.dat";
    Run_Bgs(list, bad);
    EXPECT_TRUE(Has_Box("File Error", "There is a problem in writing the following file\n" + bad +
                                          "\nThe file was not saved."));
    EXPECT_EQ(Boxes_Titled("Error Message"), 0);
}

// The menu item: the dispatcher runs the BGS command with the shared
// records and the scripted dialog answers, and the file is written.
TEST_F(Data_Import_Test, BgsMenuItemConvertsThroughTheDispatcher)
{
    Set_Default_File_Dialog(&System_Info);
    std::string fa = Make("a.txt", Bgs_Text(Pole_Dipole_Lines(50, 3)));
    std::string list = Make("list.txt", Surface_List(6, {fa}));
    std::string out = Output();
    Script_File_Dialog_Answers({list, out});
    Start_Box_Recording();
    ASSERT_EQ(Dispatch_Command(nullptr, 206), 0);
    EXPECT_EQ(Program_State, 206);
    EXPECT_STREQ(Survey_Data_1.dialog_path, out.c_str());
    EXPECT_TRUE(Has_Box("Error Message", "Data conversion completed.\nData saved in file\n" + out + "."));
    EXPECT_EQ(File_Text(out).rfind("BGS data set\n10 3\n1.00  1.00\n6\n45\n", 0), 0u);
}

// A data file that ends inside a reading, or holds a token that is not a
// number, or a reading whose electrodes coincide, is refused with its reason
// and nothing is written: no datum of inf or of a shifted reading.
TEST_F(Data_Import_Test, BgsTruncatedOrGarbledFileWritesNothing)
{
    const std::string good = Bgs_Text(Pole_Dipole_Lines(50, 3));
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 9), "is truncated: its last reading holds 19 of the 23 numbers"},
        {"garbled", good.substr(0, 200) + " 1.2x5 " + good.substr(200), "is garbled: \"1.2x5\" in line "},
        {"same_place", good + "2.0 0 0 1 0 0 1 0 0 0 0 0 5 5 0 1 2 3 4 5 6 7 8\n",
         "has electrodes at the same place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = Make(std::string(c.name) + ".txt", c.text);
        const std::string out = base + c.name + "_out.dat";
        made.push_back(out);
        Run_Bgs(Make("list.txt", Surface_List(6, {data})), out);
        bool told = false;
        for (const auto& b : Recorded_Boxes())
            told = told || (b.title == "Data Error" && b.text.find(c.reason) != std::string::npos &&
                            b.text.find("Nothing was converted.") != std::string::npos);
        EXPECT_TRUE(told);
        EXPECT_EQ(Boxes_Titled("Error Message"), 0);   // no "Data saved"
        EXPECT_FALSE(File_Exists(out));
    }
}

// The general array (11) is written with its arrangement and measure lines
// and a count of electrodes on every data line: the reader takes it and
// finds every reading with its apparent resistivity.
TEST_F(Data_Import_Test, BgsGeneralArrayReadsBack)
{
    std::vector<Bgs_Line> a;
    for (int y = 20; y < 23; ++y)
        for (int n = 1; n <= 3; ++n)
            for (int c = 11; c + 2 * n + 1 <= 20; ++c)
                a.push_back({1.0 + 0.1 * static_cast<double>(a.size()),
                             {{c + n + 0.0, y + 0.0, 0}, {c + 2.0 * n, y + 0.0, 0}, {c + 0.0, y + 0.0, 0},
                              {c + 2.0 * n + 1, y + 0.0, 0}}});
    std::string list = Make("list.txt", Surface_List(11, {Make("a.txt", Bgs_Text(a))}));
    std::string out = Output();
    Run_Bgs(list, out);
    EXPECT_TRUE(Has_Box("Error Message", "Data conversion completed.\nData saved in file\n" + out + "."));
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 11u);
    ASSERT_EQ(survey->num_data, static_cast<int>(a.size()));
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        int exchanged = 0;
        int k = Match(a, i, 11, 20, true, false, &exchanged);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(std::fabs(survey->app_res[i]), std::fabs(Apparent(a[k])), 0.006 + 2e-6 * std::fabs(Apparent(a[k])));
    }
}

// Refusals of the list: an array type the conversion does not write, a grid
// spacing of 0 and readings on fewer than 3 lines in y write nothing; a
// list that announces more files than it names stops at its last entry.
TEST_F(Data_Import_Test, BgsListRefusalsAndShortList)
{
    const std::string data = Make("a.txt", Bgs_Text(Pole_Dipole_Lines(50, 3)));
    std::string zero = Surface_List(6, {data});
    zero.replace(zero.find("8 1.0"), 5, "8 0.0");
    // One survey line, surveyed three times over: enough readings, one line in y.
    std::vector<Bgs_Line> one_line;
    for (int pass = 0; pass < 3; ++pass)
        for (const Bgs_Line& l : Pole_Dipole_Lines(50, 1))
            one_line.push_back(l);
    struct Case {
        const char* name;
        std::string list;
        std::string reason;
    } cases[] = {
        {"type5", Surface_List(5, {data}), "gives array type 5, which this conversion does not support."},
        {"spacing0", zero, "gives a grid spacing of 0 in x and 1 in y."},
        {"one_line", Surface_List(6, {Make("b.txt", Bgs_Text(one_line))}),
         "Too few lines in y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = base + c.name + "_out.dat";
        made.push_back(out);
        Run_Bgs(Make(std::string(c.name) + "_list.txt", c.list), out);
        bool told = false;
        for (const auto& b : Recorded_Boxes())
            told = told || (b.title == "Data Error" && b.text.find(c.reason) != std::string::npos);
        EXPECT_TRUE(told);
        EXPECT_EQ(Boxes_Titled("Error Message"), 0);
        EXPECT_FALSE(File_Exists(out));
    }

    // A count of 100000 with one entry: one box, the file converted.
    std::string list = Surface_List(6, {data});
    list.replace(list.find("\n1\n"), 3, "\n100000\n");
    const std::string out = Output();
    Run_Bgs(Make("short_list.txt", list), out);
    EXPECT_EQ(Boxes_Titled("Data Error"), 1);
    EXPECT_EQ(Boxes_Titled("Error Message"), 1);   // "Data saved", no box per missing entry
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->num_data, 45);
}

// The survey data file reader takes no file of fewer than 35 readings: a
// conversion of 34 is refused before the Save dialog and writes nothing; one
// of 35 writes a file the reader takes, with every reading.
TEST_F(Data_Import_Test, BgsFewestReadingsADataFileHolds)
{
    const std::vector<Bgs_Line> lines = Pole_Dipole_Lines(50, 3);
    for (int count : {34, 35}) {
        SCOPED_TRACE(count);
        const std::vector<Bgs_Line> a(lines.begin(), lines.begin() + count);
        const std::string list =
            Make("list" + std::to_string(count) + ".txt",
                 Surface_List(6, {Make("a" + std::to_string(count) + ".txt", Bgs_Text(a))}));
        const std::string out = base + "count" + std::to_string(count) + ".dat";
        made.push_back(out);
        Run_Bgs(list, out);
        if (count == 34) {
            EXPECT_TRUE(Has_Box("Data Error",
                                "The files hold 34 readings.\nA data file needs at least 35.\nNothing was converted."));
            EXPECT_EQ(Boxes_Titled("Message"), 0);         // no Save dialog
            EXPECT_EQ(Boxes_Titled("Error Message"), 0);   // no "Data saved"
            EXPECT_FALSE(File_Exists(out));
            continue;
        }
        EXPECT_EQ(Boxes_Titled("Data Error"), 0);
        EXPECT_TRUE(Has_Box("Error Message", "Data conversion completed.\nData saved in file\n" + out + "."));
        ASSERT_EQ(Read_Back(out), 1);
        ASSERT_EQ(survey->num_data, 35);
        std::vector<int> seen(35, 0);
        for (int i = 0; i < 35; ++i) {
            SCOPED_TRACE(i);
            const int k = Match(a, i, 100, 50, false, false);
            ASSERT_GE(k, 0);
            ++seen[static_cast<size_t>(k)];
            EXPECT_NEAR(survey->app_res[i], Apparent(a[static_cast<size_t>(k)]), 0.006);
        }
        EXPECT_EQ(seen, std::vector<int>(35, 1));
    }
}
