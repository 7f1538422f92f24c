// The ABEM SAS4000 conversion: list and data files written here after the
// instrument's layout (26 header lines, then readings with positions in
// centimetres), converted through the menu command's path; the surface
// set read back by the survey data file reader, the borehole lines and the
// "abembor.txt" listing checked against values worked out here.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/reader_test_setup.h"
#include "dataset/data_import.h"
#include "platform/files.h"
#include "app/dispatch.h"
#include "shell/inversion_model.h"
#include "app/main_window.h"

namespace {

struct Sas_Reading {
    double e[4][3];   // C1, C2, P1, P2 in centimetres as the file gives them
    double a, b;      // current (mA) and voltage (mV): R = 1000 b / a
    double ip;
};

std::string Sas_File(const std::vector<Sas_Reading>& readings, int mode, int announced = -1)
{
    if (announced < 0)
        announced = static_cast<int>(readings.size());
    std::string text = "ABEM Terrameter SAS4000\r\nTest survey\r\nOperator\r\nDate\r\n";
    text += "Readings: 1 " + std::to_string(announced) + " 0\r\n";
    text += "Acquisition mode: " + std::to_string(mode) + "\r\n";
    text += "Protocol\r\nLayout: grid\r\nXYZ coordinates\r\nElectrode spacing: -2.5\r\nComments\r\n";
    for (int k = 12; k <= 26; ++k)
        text += "Header line " + std::to_string(k) + "\r\n";
    char buf[512];
    int n = 0;
    for (const Sas_Reading& r : readings) {
        std::snprintf(buf, sizeof buf, "%d 1 %g %g %g %g %g %g %g %g %g %g %g %g %g %g 0.5", ++n, r.e[0][0],
                      r.e[0][1], r.e[0][2], r.e[1][0], r.e[1][1], r.e[1][2], r.e[2][0], r.e[2][1], r.e[2][2],
                      r.e[3][0], r.e[3][1], r.e[3][2], r.a, r.b);
        text += buf;
        if (mode == 3) {
            std::snprintf(buf, sizeof buf, " 7 20 260 %g", r.ip);
            text += buf;
        }
        text += " 3\r\n";
    }
    return text;
}

std::string List(int type, const std::vector<std::string>& files, const std::string& boreholes = "")
{
    std::string text = "Number of data files\n" + std::to_string(files.size()) + "\nArray type\n" +
                       std::to_string(type) + "\nX grid\n3 1.0\nY grid\n3 1.0\n" + boreholes + "Data files\n";
    for (const std::string& f : files)
        text += "file\n" + f + "\n";
    return text;
}

double Resistance(const Sas_Reading& r) { return 1000.0 * r.b / r.a; }

// k x R in metres: C1 = 0, C2 = 1, P1 = 2, P2 = 3.
double Apparent(const Sas_Reading& r)
{
    auto d = [&](int i, int j) { return std::hypot((r.e[i][0] - r.e[j][0]) * 0.01, (r.e[i][1] - r.e[j][1]) * 0.01); };
    return 6.2832 / (1 / d(0, 2) - 1 / d(0, 3) - 1 / d(1, 2) + 1 / d(1, 3)) * Resistance(r);
}

// The index in all of the reading (positions in centimetres) that datum i of
// the survey read back (in metres) stands for, or -1. Datum and reading agree
// in C1 and in P1 and P2; for the general array also in C2, with the
// potential electrodes in either order.
int Reading_Of_Datum(const Survey_Data* s, int i, const std::vector<Sas_Reading>& all, bool general_array)
{
    for (size_t j = 0; j < all.size(); ++j) {
        const Sas_Reading& r = all[j];
        const double p1 = general_array ? std::min(s->p1_x[i], s->p2_x[i]) : s->p1_x[i];
        const double p2 = general_array ? std::max(s->p1_x[i], s->p2_x[i]) : s->p2_x[i];
        if (std::fabs(s->c1_x[i] * s->spxx + s->xmin - r.e[0][0] * 0.01) < 1e-6 &&
            std::fabs(s->c1_y[i] * s->spxx + s->ymin - r.e[0][1] * 0.01) < 1e-6 &&
            (!general_array || std::fabs(s->c2_x[i] * s->spxx + s->xmin - r.e[1][0] * 0.01) < 1e-6) &&
            std::fabs(p1 * s->spxx + s->xmin - r.e[2][0] * 0.01) < 1e-6 &&
            std::fabs(p2 * s->spxx + s->xmin - r.e[3][0] * 0.01) < 1e-6)
            return static_cast<int>(j);
    }
    return -1;
}

// Pole-dipole readings in centimetres on lines y = y0 .. y0 + 200, C2 remote at (-5000, 0).
std::vector<Sas_Reading> Pole_Dipole(double first_ip)
{
    std::vector<Sas_Reading> out;
    for (int y = 0; y <= 200; y += 100)
        for (int n = 1; n <= 3; ++n)
            for (int c = 0; c + 100 * n + 100 <= 800; c += 100) {
                double k = static_cast<double>(out.size());
                out.push_back({{{c + 0.0, y + 0.0, 0}, {-5000, 0, 0}, {c + 100.0 * n, y + 0.0, 0},
                                {c + 100.0 * n + 100, y + 0.0, 0}},
                               100 + k, 20 + 0.5 * k, first_ip + 0.1 * k});
            }
    return out;
}

class Abem_Import_Test : public ::testing::Test {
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
        Import_Wait_Ms = 0;
        Set_Reader_Test_Limits(&si);
        Set_Default_File_Dialog(&si);
        folder = ::testing::TempDir() + "abem_" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        std::snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s/", folder.c_str());
        survey.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
        model.reset(new Inversion_Model());
    }
    void TearDown() override
    {
        Script_File_Dialog_Answers({});
        made.push_back(folder + "/abembor.txt");
        made.push_back(folder + "/out.dat");
        for (const std::string& p : made)
            std::remove(p.c_str());
        rmdir(folder.c_str());
        Release_Survey_Data_Record(survey.get());
    }
    std::string Make(const std::string& name, const std::string& text)
    {
        std::string path = folder + "/" + name;
        Write_Text(path, text);
        made.push_back(path);
        return path;
    }
    std::string Run(const std::string& list)
    {
        std::string out = folder + "/out.dat";
        std::remove(out.c_str());
        Script_File_Dialog_Answers({list, out});
        Start_Box_Recording();
        Take_Report_Lines();
        state = 0;
        Import_ABEM_SAS_Command(&si, survey.get(), &state, nullptr);
        return out;
    }
    std::string Box_Text(const std::string& title, const std::string& start = "")
    {
        for (const auto& b : Recorded_Boxes())
            if (b.title == title && b.text.rfind(start, 0) == 0)
                return b.text;
        return "";
    }
    int Read_Back(const std::string& path)
    {
        int y = 0;
        Start_Box_Recording();
        int rc = Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, path.c_str(), 0);
        for (const auto& b : Recorded_Boxes())
            if (b.title != "Message" && b.title != "Apparent resistivity range")
                ADD_FAILURE() << "read back: " << b.title << ": " << b.text;
        return rc;
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    std::string folder;
    std::vector<std::string> made;
    int state = 0;
};

}  // namespace

TEST(Text_After_Colon_Test, CutsAfterTheColon)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"Electrode spacing: -2.5", "2.5"}, {"Mode:3", "3"}, {"No colon here", ""}, {"a: :", ""},
                 {"Name:  Quarry: north", "Quarry: north"}};
    for (const Case& c : cases) {
        char line[128];
        std::snprintf(line, sizeof line, "%s", c.in);
        EXPECT_EQ(Text_After_Colon(line), static_cast<int>(std::strlen(c.out))) << c.in;
        EXPECT_STREQ(line, c.out);
    }
}

// Two IP files of a pole-dipole survey: coordinates x 0.01 in both, k x
// 1000 b / a, the chargeabilities and the window values of the IP section;
// the header report; the set read back.
TEST_F(Abem_Import_Test, PoleDipoleIpFilesReadBack)
{
    std::vector<Sas_Reading> all = Pole_Dipole(2.0);
    std::vector<Sas_Reading> a(all.begin(), all.begin() + 20), b(all.begin() + 20, all.end());
    std::string fa = Make("a.txt", Sas_File(a, 3));
    std::string fb = Make("b.txt", Sas_File(b, 3));
    std::string out = Run(Make("list.txt", List(6, {fa, fb})));
    EXPECT_EQ(state, 208);
    EXPECT_NE(Box_Text("Message", "Conversion completed"), "");
    EXPECT_EQ(Box_Text("Error Message"), "Data conversion completed.\nData saved in file\n" + out + ".");
    std::vector<std::string> lines = Take_Report_Lines();
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("Number of files is 2."));
    EXPECT_TRUE(has("Array type number is 6."));
    EXPECT_TRUE(has("Number of data points is 20  "));
    EXPECT_TRUE(has("Aquisition Mode is 3  "));
    EXPECT_TRUE(has("XYZ Mode 1  "));
    EXPECT_TRUE(has("Electrode spacing is 2.50   "));
    EXPECT_TRUE(has("Header line 26"));
    std::string text = File_Text(out);
    EXPECT_NE(text.find("\nIP present\nChargeability\nmsec\n20.00  260.00\n"), std::string::npos) << text;

    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 6u);
    ASSERT_EQ(survey->num_data, static_cast<int>(all.size()));
    EXPECT_NEAR(survey->ip_param1, 20, 1e-6);
    EXPECT_NEAR(survey->ip_param2, 260, 1e-6);
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        const Survey_Data* s = survey.get();
        const int k = Reading_Of_Datum(s, i, all, false);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(s->app_res[i], Apparent(all[k]), 0.006 + 2e-6 * Apparent(all[k]));
        EXPECT_NEAR(s->ip_value[i], all[k].ip / 1000, 1e-6);
    }
}

// Borehole array 12 with four electrodes: |z| x 0.01 (z = -150 gives 1.5),
// the image geometric factor, P1 and P2 exchanged where S < 0 with the
// value 12.5663 R / S, 0 where S = 0; the "abembor.txt" lines.
TEST_F(Abem_Import_Test, BoreholeFactorsExchangeAndListing)
{
    std::vector<Sas_Reading> r = {
        // S > 0 and S < 0 in one borehole (x 0, depths 1 .. 5 m).
        {{{0, 0, -100}, {0, 0, -500}, {0, 0, -200}, {0, 0, -300}}, 100, 50, 0},
        {{{0, 0, -100}, {0, 0, -150}, {0, 0, -200}, {0, 0, -300}}, 100, 50, 0},
        // S = 0: P1 and P2 together, reciprocals exact.
        {{{0, 0, 0}, {-100, 0, 0}, {100, 0, 0}, {100, 0, 0}}, 100, 50, 0},
    };
    // The three taken 12 times over: enough readings for a data file.
    const int kinds = static_cast<int>(r.size()), repeats = 12;
    for (int k = kinds; k < kinds * repeats; ++k)
        r.push_back(r[static_cast<size_t>(k % kinds)]);
    std::string fa = Make("a.txt", Sas_File(r, 1));
    std::string bore =
        "Electrodes per measurement\n4\nBoreholes\n1\nBorehole 1\n5\n0 0 1\n0 0 2\n0 0 3\n0 0 4\n0 0 5\n";
    std::string out = Run(Make("list.txt", List(12, {fa}, bore)));
    std::string text = File_Text(out);
    EXPECT_NE(text.find("12\nNumber of boreholes\n1\nBorehole 1\n5\n0.00  0.00  1.00\n"), std::string::npos) << text;

    auto s_of = [](const double p[4][3]) {
        auto d = [&](int i, int j, int sign) {
            double dx = (p[i][0] - p[j][0]) * 0.01, dy = (p[i][1] - p[j][1]) * 0.01;
            double dz = (std::fabs(p[i][2]) + sign * std::fabs(p[j][2])) * 0.01;
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        };
        double s = 0;
        const int pairs[4][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};
        const double sign[4] = {1, -1, -1, 1};
        for (int k = 0; k < 4; ++k)
            s += sign[k] * (1 / d(pairs[k][0], pairs[k][1], -1) + 1 / d(pairs[k][0], pairs[k][1], 1));
        return s;
    };
    double s0 = s_of(r[0].e), s1 = s_of(r[1].e);
    ASSERT_GT(s0, 0);
    ASSERT_LT(s1, 0);
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("4  ", 0) == 0) {
            std::istringstream f(line);
            std::vector<double> v;
            double x;
            while (f >> x)
                v.push_back(x);
            rows.push_back(v);
        }
    ASSERT_EQ(rows.size(), r.size());
    for (int rep = 0; rep < repeats; ++rep) {
        SCOPED_TRACE(rep);
        const size_t at = static_cast<size_t>(rep * kinds);
        // 4, C1 xyz, C2 xyz, P1 xyz, P2 xyz, value.
        EXPECT_NEAR(rows[at][3], 1.0, 1e-9);
        EXPECT_NEAR(rows[at][13], 12.5663 * 500 / s0, 1e-3 * std::fabs(12.5663 * 500 / s0));
        EXPECT_NEAR(rows[at + 1][6], 1.5, 1e-9);                       // C2 z = -150 cm
        EXPECT_NEAR(rows[at + 1][9], 3.0, 1e-9);                       // P1 takes P2's depth
        EXPECT_NEAR(rows[at + 1][12], 2.0, 1e-9);
        EXPECT_NEAR(rows[at + 1][13], 12.5663 * 500 / s1, 1e-3 * std::fabs(12.5663 * 500 / s1));
        EXPECT_EQ(rows[at + 2][13], 0.0);
    }

    std::string listing = File_Text(folder + "/abembor.txt");
    std::istringstream lin(listing);
    std::vector<std::string> llines;
    while (std::getline(lin, line))
        llines.push_back(line);
    ASSERT_EQ(llines.size(), r.size()) << listing;
    for (int rep = 0; rep < repeats; ++rep) {
        SCOPED_TRACE(rep);
        const size_t row = static_cast<size_t>(rep * kinds);
        float gf = 0, res = 0, value = 0;
        size_t at = llines[row + 1].find("gf ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(llines[row + 1].c_str() + at, "gf %f,%f %f", &gf, &res, &value), 3);
        EXPECT_NEAR(gf, s1, 1e-5);
        EXPECT_NEAR(res, 500, 1e-4);   // the resistance as read
        EXPECT_NEAR(value, 12.5663 * 500 / s1, 2e-3);
        EXPECT_EQ(llines[row].rfind("4    0.000   0.000   1.000", 0), 0u) << llines[row];
    }
}

// Refusals: a file announcing more readings than it holds gives those it
// holds and says so; a list mixing acquisition modes is refused naming the
// file, with nothing written; line 5 without a colon gives no readings; the
// menu items 205 and 208 reach the command.
TEST_F(Abem_Import_Test, ShortFileMixedModesAndMenuItems)
{
    std::vector<Sas_Reading> all = Pole_Dipole(1.0);
    std::string fa = Make("a.txt", Sas_File(all, 1, static_cast<int>(all.size()) + 5));
    std::string out = Run(Make("list.txt", List(6, {fa})));
    EXPECT_EQ(Box_Text("Data Error"), "The file\n" + fa + "\ngives 59 readings but holds 54.\nThe 54 readings it "
                                      "holds are converted.");
    std::string text = File_Text(out);
    EXPECT_EQ(text.rfind("ABEM SAS4000 data set\n9 3\n1.00  1.00\n6\n54\n", 0), 0u) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos);

    // A reading without current gives no resistance: left out and told.
    std::vector<Sas_Reading> zero = all;
    zero[3].a = 0;
    out = Run(Make("zero.txt", List(6, {Make("z.txt", Sas_File(zero, 1))})));
    EXPECT_EQ(Box_Text("Data Error"), "1 readings of the file\n" + folder + "/z.txt\nhave a current of 0.\n"
                                      "They are left out.");
    text = File_Text(out);
    EXPECT_EQ(text.rfind("ABEM SAS4000 data set\n9 3\n1.00  1.00\n6\n53\n", 0), 0u) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos);

    std::string fb = Make("b.txt", Sas_File(all, 3));
    out = Run(Make("mixed.txt", List(6, {fa, fb})));
    EXPECT_NE(Box_Text("Data Error", "The file\n" + fb + "\nwas recorded in acquisition mode 3,"), "");
    EXPECT_EQ(File_Text(out), "");

    std::string nocolon = Sas_File(all, 1);
    nocolon.replace(nocolon.find("Readings:"), 9, "Readings ");
    out = Run(Make("nocolon.txt", List(6, {Make("c.txt", nocolon)})));
    EXPECT_NE(Box_Text("Message", "Conversion completed"), "");
    EXPECT_EQ(File_Text(out), "");

    for (int id : {205, 208}) {
        Set_Default_File_Dialog(&System_Info);
        std::string list = Make("menu.txt", List(6, {fb}));
        Script_File_Dialog_Answers({list, out});
        Start_Box_Recording();
        ASSERT_EQ(Dispatch_Command(nullptr, id), 0);
        EXPECT_EQ(Program_State, 208);
        EXPECT_EQ(Box_Text("Error Message"), "Data conversion completed.\nData saved in file\n" + out + ".");
        std::remove(out.c_str());
    }
}

// The general array (11) read back by the survey data file reader with
// every reading; a list announcing more files than it names stops at its
// last entry with one box; a grid spacing of 0 and an array type the
// conversion does not write are refused with nothing written.
TEST_F(Abem_Import_Test, GeneralArrayShortListAndRefusals)
{
    // Dipole-dipole readings on three lines, in mode 0 (no IP).
    std::vector<Sas_Reading> all;
    for (int y = 0; y <= 200; y += 100)
        for (int n = 1; n <= 3; ++n)
            for (int c = 0; c + 100 * n + 200 <= 800; c += 100) {
                const double k = static_cast<double>(all.size());
                all.push_back({{{c + 0.0, y + 0.0, 0}, {c + 100.0, y + 0.0, 0}, {c + 100.0 * (n + 1), y + 0.0, 0},
                                {c + 100.0 * (n + 2), y + 0.0, 0}},
                               100 + k, 20 + 0.5 * k, 0});
            }
    const std::string fa = Make("a.txt", Sas_File(all, 0));
    std::string list = List(11, {fa});
    list.replace(list.find("\n1\n"), 3, "\n1000\n");
    std::string out = Run(Make("list.txt", list));
    EXPECT_NE(Box_Text("Data Error", "The list file\n"), "");
    EXPECT_NE(Box_Text("Data Error").find("announces 1000 data files but names 1."), std::string::npos);
    EXPECT_EQ(Box_Text("Error Message"), "Data conversion completed.\nData saved in file\n" + out + ".");
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 11u);
    ASSERT_EQ(survey->num_data, static_cast<int>(all.size()));
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        const Survey_Data* s = survey.get();
        const int k = Reading_Of_Datum(s, i, all, true);
        ASSERT_GE(k, 0);
        EXPECT_NEAR(std::fabs(s->app_res[i]), std::fabs(Apparent(all[k])), 0.006 + 2e-6 * std::fabs(Apparent(all[k])));
    }

    std::string zero = List(6, {fa});
    zero.replace(zero.find("3 1.0\nY"), 5, "3 0.0");
    for (const std::string& refused : {zero, List(9, {fa})}) {
        out = Run(Make("refused.txt", refused));
        EXPECT_NE(Box_Text("Data Error").find("Nothing was converted."), std::string::npos) << refused;
        EXPECT_EQ(Box_Text("Error Message"), "");
        struct stat st;
        EXPECT_NE(stat(out.c_str(), &st), 0);
    }
}

// A reading holding a token that is not a number would shift every later
// reading into the wrong columns: the file is refused and nothing written.
TEST_F(Abem_Import_Test, GarbledReadingWritesNothing)
{
    std::string text = Sas_File(Pole_Dipole(2.0), 0);
    const size_t at = text.find(" 0.5 3\r\n", text.size() / 2);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 4, " 0,5x");
    std::string out = Run(Make("list.txt", List(6, {Make("a.txt", text)})));
    EXPECT_NE(Box_Text("Data Error").find("is garbled: \"5x\" in line "), std::string::npos) << Box_Text("Data Error");
    EXPECT_EQ(Box_Text("Error Message"), "");
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0);
}

// The survey data file reader takes no file of fewer than 35 readings: a
// conversion of 34 is refused before the Save dialog and writes nothing; one
// of 35 writes a file the reader takes, with every reading.
TEST_F(Abem_Import_Test, FewestReadingsADataFileHolds)
{
    const std::vector<Sas_Reading> lines = Pole_Dipole(1.0);
    for (int count : {34, 35}) {
        SCOPED_TRACE(count);
        const std::vector<Sas_Reading> a(lines.begin(), lines.begin() + count);
        const std::string n = std::to_string(count);
        const std::string out = Run(Make("list" + n + ".txt", List(6, {Make("a" + n + ".txt", Sas_File(a, 1))})));
        if (count == 34) {
            EXPECT_EQ(Box_Text("Data Error"),
                      "The files hold 34 readings.\nA data file needs at least 35.\nNothing was converted.");
            EXPECT_EQ(Box_Text("Message"), "");         // neither "Conversion completed" nor the Save notice
            EXPECT_EQ(Box_Text("Error Message"), "");   // no "Data saved"
            struct stat st;
            EXPECT_NE(stat(out.c_str(), &st), 0);
            continue;
        }
        EXPECT_EQ(Box_Text("Data Error"), "");
        EXPECT_EQ(Box_Text("Error Message"), "Data conversion completed.\nData saved in file\n" + out + ".");
        ASSERT_EQ(Read_Back(out), 1);
        ASSERT_EQ(survey->num_data, 35);
        std::vector<int> seen(35, 0);
        for (int i = 0; i < 35; ++i) {
            SCOPED_TRACE(i);
            const int k = Reading_Of_Datum(survey.get(), i, a, false);
            ASSERT_GE(k, 0);
            ++seen[static_cast<size_t>(k)];
            EXPECT_NEAR(survey->app_res[i], Apparent(a[static_cast<size_t>(k)]),
                        0.006 + 2e-6 * Apparent(a[static_cast<size_t>(k)]));
        }
        EXPECT_EQ(seen, std::vector<int>(35, 1));
    }
}
