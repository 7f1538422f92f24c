// The GDD conversion: data lines written here field by field as the
// receiver's export lays them out, converted through the menu command's
// path, and the written file checked as text and read back by the survey
// data file reader.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/main_window.h"
#include "datafile/import_gdd.h"
#include "datafile/reader_test_setup.h"
#include "dataset/data_import.h"
#include "platform/files.h"
#include "shell/inversion_model.h"

namespace {

struct Gdd_Reading {
    const char* array;
    double h, i;
    bool north_south;
    double pos[4];          // C1, C2, P1, P2 along the line
    std::string check;      // "0.3", "--", "INFINI"
    double rho, ip;
};

// One data line, padded with blanks to width characters (at least its own length);
// the receiver's lines are longer than 100 characters.
std::string Gdd_Line(int n, const Gdd_Reading& r, bool xy, size_t width = 120)
{
    char buf[600];
    std::snprintf(buf, sizeof buf, "%d\t10:22:%02d\t%s\t%g\t%g\t%s\t1.5\t%g\t%g\t%g\t%g\t", n, n % 60, r.array, r.h,
                  r.i, r.north_south ? "N-S" : "E-W", r.pos[0], r.pos[1], r.pos[2], r.pos[3]);
    std::string line = buf;
    if (xy)
        line += "5.5\t6.5\t";
    // A text check field fills seven characters from the tab before it.
    line += r.check == "--" ? "--    " : r.check;
    std::snprintf(buf, sizeof buf, "\t%g\t1.1\t2.2\t3.3\t4.4\t5.5\t7\t%g\t9.9", r.rho, r.ip);
    line += buf;
    while (line.size() < width)
        line += ' ';
    return line + "\r\n";
}

// Dipole-dipole readings (C2 C1 P1 P2, 5 m apart) on east-west lines y = 0, 10, 20: 45 readings.
std::vector<Gdd_Reading> Dipole_Lines()
{
    std::vector<Gdd_Reading> out;
    for (int y = 0; y <= 20; y += 10)
        for (int n = 1; n <= 3; ++n)
            for (int x = 0; x + 10 + 5 * n <= 40; x += 5) {
                double rho = 100 + static_cast<double>(out.size());
                out.push_back({"DP-DP", y + 0.0, y + 0.0, false, {x + 5.0, x + 0.0, x + 5.0 + 5 * n, x + 10.0 + 5 * n},
                               "0.3", rho, 2.0 + 0.1 * static_cast<double>(out.size())});
            }
    return out;
}

std::string Header() { return "GDD Version 2.1\r\nProject Quarry north\r\nWin 3\r\n"; }

class Gdd_Import_Test : public ::testing::Test {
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
        folder = ::testing::TempDir() + "gdd_" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        survey.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
        model.reset(new Inversion_Model());
    }
    void TearDown() override
    {
        Script_File_Dialog_Answers({});
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            std::remove(it->c_str());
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
    // The GDD command with the file as the Open dialog's answer; the output's path.
    std::string Convert(const std::string& path)
    {
        Script_File_Dialog_Answers({path});
        Start_Box_Recording();
        state = 0;
        EXPECT_EQ(Import_GDD_Command(&state, &si, survey.get(), nullptr), 209);
        std::string out = path.substr(0, path.rfind('.')) + "_3d.dat";
        made.push_back(out);
        return out;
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
    std::string Box_Text(const std::string& start)
    {
        for (const auto& b : Recorded_Boxes())
            if (b.text.rfind(start, 0) == 0)
                return b.text;
        return "";
    }
    // Datum i of the record matches reading r (positions in metres, C2 compared for 4 electrodes).
    bool Same(int i, const Gdd_Reading& r) const
    {
        const Survey_Data* s = survey.get();
        double x[4], y[4];
        for (int e = 0; e < 4; ++e) {
            x[e] = r.north_south ? (e < 2 ? r.h : r.i) : r.pos[e];
            y[e] = r.north_south ? r.pos[e] : (e < 2 ? r.h : r.i);
        }
        auto at = [&](const double* xs, const double* ys, int e) {
            return std::fabs(xs[i] * s->spxx + s->xmin - x[e]) < 1e-4 &&
                   std::fabs(ys[i] * s->spxx + s->ymin - y[e]) < 1e-4;
        };
        return at(s->c1_x, s->c1_y, 0) && at(s->p1_x, s->p1_y, 2) &&
               (s->data_nelec[i] < 3 || at(s->p2_x, s->p2_y, 3)) && (s->data_nelec[i] < 4 || at(s->c2_x, s->c2_y, 1));
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    std::string folder;
    std::vector<std::string> made;
    int state = 0;
};

}  // namespace

// A dipole-dipole export read back: title, positions, resistivities and
// chargeabilities; "INFINI" dropped and not counted, "--" kept, a zero
// resistivity told in the warning and left out, lines up to 100
// characters passed over, the closing box counting lines and readings.
TEST_F(Gdd_Import_Test, DipoleDipoleExportReadsBack)
{
    std::vector<Gdd_Reading> data = Dipole_Lines();
    data[4].check = "--";
    std::string text = Header();
    int n = 0;
    for (const Gdd_Reading& r : data)
        text += Gdd_Line(++n, r, false);
    Gdd_Reading dropped = data[0];
    dropped.check = "INFINI";
    text += Gdd_Line(++n, dropped, false);
    Gdd_Reading zero = data[1];
    zero.rho = 0;
    text += Gdd_Line(++n, zero, false);
    // A line of exactly 100 characters is not a data line.
    std::string short_line = Gdd_Line(++n, data[2], false, 0);
    short_line = short_line.substr(0, short_line.size() - 2);
    ASSERT_LE(short_line.size(), 100u);
    short_line.resize(100, ' ');
    text += short_line + "\r\n";
    std::string out = Convert(Make("quarry.gdd", text));
    EXPECT_EQ(state, 209);
    EXPECT_EQ(Box_Text("Warning!"), "Warning!\nThere were 1 measurements out\nof a total of 46 with zero apparent\n"
                                    "resistivity values. Only the 45 data\npoints with non-zero values will be\n"
                                    "saved in the output data file.");
    EXPECT_EQ(Box_Text("Data saved"), "Data saved in file\n" + out + "\n");
    EXPECT_EQ(Box_Text("Total"), "Total number of lines 51\nTotal number of data lines 45\nX Y info 0\n");
    EXPECT_EQ(survey->num_data, 0);
    EXPECT_EQ(survey->data_loaded, 0);

    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_STREQ(survey->title, "Project Quarry north");
    EXPECT_EQ(survey->array_type, 5u);   // dipole-dipole, written as 3
    EXPECT_EQ(survey->ip_type, 1);
    EXPECT_EQ(survey->ngridx, 9);
    EXPECT_EQ(survey->ngridy, 3);
    ASSERT_EQ(survey->num_data, 45);
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        int k = -1;
        for (int j = 0; j < 45 && k < 0; ++j)
            if (Same(i, data[j]))
                k = j;
        ASSERT_GE(k, 0);
        EXPECT_NEAR(survey->app_res[i], data[k].rho, 1e-3);
        EXPECT_NEAR(survey->ip_value[i], data[k].ip / 1000, 1e-6);   // msec. held as V/V
    }
}

// North-south pole-dipole lines whose C1 is given as the remote 9999999:
// the pairs exchanged, the remote C2 no grid line (in y either); a "Mem"
// line with x, tab, y adds two numbers to the lines after it only; a
// negative resistivity is kept; a line of 101 characters is parsed.
TEST_F(Gdd_Import_Test, NorthSouthPoleDipoleWithRemoteAndXyColumns)
{
    std::vector<Gdd_Reading> data;
    for (int x = 0; x <= 20; x += 10)
        for (int n = 1; n <= 3; ++n)
            for (int y = 0; y + 5 * n + 5 <= 40; y += 5)
                data.push_back({"P-DP", x + 0.0, x + 0.0, true, {9999999, y + 0.0, y + 5.0 * n + 5, y + 5.0 * n},
                                "0.2", 50 + static_cast<double>(data.size()), 1.0});
    data[7].rho = -12.5;
    std::string text = Header();
    int n = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        if (k == 20)
            text += "Mem\tx\ty\tcoordinates\r\n";
        text += Gdd_Line(++n, data[k], k >= 20, k == 3 ? 101 : 120);
    }
    std::string out = Convert(Make("ns.gdd", text));
    EXPECT_EQ(Box_Text("Total"), "Total number of lines " + std::to_string(4 + data.size()) +
                                     "\nTotal number of data lines " + std::to_string(data.size()) + "\nX Y info 1\n");
    std::string written = File_Text(out);
    EXPECT_NE(written.find("-12.5"), std::string::npos);
    // Grid: x lines 0, 10, 20; y lines 0 .. 40 every 5 (the remote 9999999 is none).
    int nx = 0, ny = 0;
    size_t second = written.find('\n') + 1;
    ASSERT_EQ(std::sscanf(written.c_str() + second, "%d%*[ ,\r\n]%d", &nx, &ny), 2) << written;
    EXPECT_EQ(nx, 3);
    EXPECT_EQ(ny, 9);
    data[7].rho = 12.5;   // the reader does not take the negative one: a positive file for the read-back
    text = Header();
    n = 0;
    for (size_t k = 0; k < data.size(); ++k)
        text += Gdd_Line(++n, data[k], false);
    out = Convert(Make("ns2.gdd", text));
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 6u);
    ASSERT_EQ(survey->num_data, static_cast<int>(data.size()));
    // After the exchange: C1 at the second position, P1 and P2 exchanged.
    std::vector<Gdd_Reading> swapped = data;
    for (Gdd_Reading& r : swapped) {
        std::swap(r.pos[0], r.pos[1]);
        std::swap(r.pos[2], r.pos[3]);
    }
    for (int i = 0; i < survey->num_data; ++i) {
        SCOPED_TRACE(i);
        bool found = false;
        for (size_t j = 0; j < swapped.size() && !found; ++j)
            found = Same(i, swapped[j]) && std::fabs(survey->app_res[i] - swapped[j].rho) < 1e-3;
        EXPECT_TRUE(found);
    }
}

// A file of mixed arrays becomes a general array, each datum with its own
// electrode count; grid lines 0.00005 apart merge, 0.0002 apart do not.
TEST_F(Gdd_Import_Test, MixedArraysWriteGeneralArray)
{
    std::vector<Gdd_Reading> data = Dipole_Lines();
    for (int k = 0; k < 6; ++k)
        data.push_back({"P-P", 0, 0, false, {5.0 * k, 9999999, 5.0 * k + 10, 9999999}, "0.3", 80, 1.5});
    data[0].pos[0] += 0.00005;   // C1 of 5 at 5.00005: no new grid line
    std::string text = Header();
    int n = 0;
    for (const Gdd_Reading& r : data)
        text += Gdd_Line(++n, r, false);
    std::string out = Convert(Make("mixed.gdd", text));
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 11u);
    EXPECT_EQ(survey->array_subtype, 0u);
    EXPECT_EQ(survey->ngridx, 9);
    ASSERT_EQ(survey->num_data, static_cast<int>(data.size()));
    int two = 0;
    for (int i = 0; i < survey->num_data; ++i)
        two += survey->data_nelec[i] == 2;
    EXPECT_EQ(two, 6);

    data[0].pos[0] += 0.00015;   // now 5.0002: a grid line of its own
    text = Header();
    n = 0;
    for (const Gdd_Reading& r : data)
        text += Gdd_Line(++n, r, false);
    out = Convert(Make("mixed2.gdd", text));
    std::string written = File_Text(out);
    int nx = 0, ny = 0;
    ASSERT_EQ(std::sscanf(written.c_str() + written.find('\n') + 1, "%d%*[ ,\r\n]%d", &nx, &ny), 2);
    EXPECT_EQ(nx, 10);
}

// Refusals and names: a file of 499 bytes gets "File Format Error" and no
// output; an output that cannot be written is told as "File Error" with no
// "Data saved" box; a folder named "data.old" keeps the output beside the input; the
// menu item reaches the command through the dispatcher.
TEST_F(Gdd_Import_Test, ShortFileFolderWithPointAndMenuItem)
{
    std::string small = Make("small.gdd", std::string(499, 'a'));
    std::string out = Convert(small);
    EXPECT_EQ(Box_Text("Error in reading"), "Error in reading GDD file\n" + small + ".\nFile size is 499 bytes.");
    EXPECT_EQ(File_Text(out), "");

    std::string text = Header();
    int n = 0;
    for (const Gdd_Reading& r : Dipole_Lines())
        text += Gdd_Line(++n, r, false);
    std::string blocked = folder + "/blocked_3d.dat";   // a folder where the output would go
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    Convert(Make("blocked.gdd", text));
    rmdir(blocked.c_str());
    EXPECT_NE(Box_Text("There is a problem in writing"), "");
    EXPECT_EQ(Box_Text("Data saved"), "");

    std::string sub = folder + "/data.old";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string input = sub + "/survey";
    Write_Text(input, text);
    Set_Default_File_Dialog(&System_Info);
    ASSERT_EQ(Init_Survey_Data_Record(&Survey_Data_1), 0);
    Survey_Limits limits = Reader_Test_Survey_Limits(si);
    ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &limits), 0);
    Script_File_Dialog_Answers({input});
    Start_Box_Recording();
    ASSERT_EQ(Dispatch_Command(nullptr, 209), 0);
    EXPECT_EQ(Program_State, 209);
    std::string expected = sub + "/survey_3d.dat";
    EXPECT_EQ(Box_Text("Data saved"), "Data saved in file\n" + expected + "\n");
    EXPECT_NE(File_Text(expected), "");
    EXPECT_EQ(Survey_Data_1.num_data, 0);
    Release_Survey_Data_Record(&Survey_Data_1);
    std::remove(expected.c_str());
    std::remove(input.c_str());
    rmdir(sub.c_str());
}

// An all-gradient file is a general array of the gradient arrangement,
// written from a cleared record: the remote electrode and tank of the data
// set held before do not reach it.
TEST_F(Gdd_Import_Test, GradientSetFromAClearedRecord)
{
    std::vector<Gdd_Reading> data = Dipole_Lines();
    for (Gdd_Reading& r : data)
        r.array = "GRAD";
    std::string text = Header();
    int n = 0;
    for (const Gdd_Reading& r : data)
        text += Gdd_Line(++n, r, false);
    survey->num_remote = 1;
    survey->c2_remote_x = -500;
    survey->tank_model = 1;
    std::string out = Convert(Make("grad.gdd", text));
    std::string written = File_Text(out);
    EXPECT_EQ(written.find("emote"), std::string::npos) << written;
    ASSERT_EQ(Read_Back(out), 1);
    EXPECT_EQ(survey->array_type, 11u);
    EXPECT_EQ(survey->array_subtype, 15u);
    EXPECT_EQ(survey->num_remote, 0);
    EXPECT_EQ(survey->tank_model, 0);
    ASSERT_EQ(survey->num_data, 45);
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(survey->data_nelec[i], 4);
}

// Readings of a single survey line cannot make a 3-D data set that the
// survey data file reader takes: the conversion says so and writes nothing,
// with no "Data saved" box.
TEST_F(Gdd_Import_Test, SingleLineFileWritesNothing)
{
    // The line surveyed three times over: enough readings for a data file.
    std::vector<Gdd_Reading> data;
    for (int pass = 0; pass < 3; ++pass)
        for (const Gdd_Reading& r : Dipole_Lines())
            if (r.h == 10)
                data.push_back(r);
    ASSERT_GE(data.size(), 35u);
    std::string text = Header();
    int n = 0;
    for (const Gdd_Reading& r : data)
        text += Gdd_Line(++n, r, false);
    std::string out = Convert(Make("line.gdd", text));
    EXPECT_EQ(Box_Text("The GDD readings lie on 1 grid line in y."),
              "The GDD readings lie on 1 grid line in y.\nToo few lines in y: a 3-D data set needs at least 3\n"
              "lines in each direction.\nNothing was written.");
    EXPECT_EQ(Box_Text("Data saved"), "");
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// The survey data file reader takes no file of fewer than 35 readings: a
// GDD file of 34 is refused and nothing written; one of 35 is written and
// read back with every reading.
TEST_F(Gdd_Import_Test, FewestReadingsADataFileHolds)
{
    const std::vector<Gdd_Reading> lines = Dipole_Lines();
    for (int count : {34, 35}) {
        SCOPED_TRACE(count);
        std::string text = Header();
        for (int k = 0; k < count; ++k)
            text += Gdd_Line(k + 1, lines[static_cast<size_t>(k)], false);
        const std::string out = Convert(Make("count" + std::to_string(count) + ".gdd", text));
        if (count == 34) {
            EXPECT_EQ(Box_Text("The GDD file holds"),
                      "The GDD file holds 34 readings.\nA data file needs at least 35.\nNothing was converted.");
            EXPECT_EQ(Box_Text("Data saved"), "");
            EXPECT_NE(access(out.c_str(), F_OK), 0);
            continue;
        }
        EXPECT_EQ(Box_Text("The GDD file holds"), "");
        EXPECT_EQ(Box_Text("Data saved"), "Data saved in file\n" + out + "\n");
        ASSERT_EQ(Read_Back(out), 1);
        ASSERT_EQ(survey->num_data, 35);
        std::vector<int> seen(35, 0);
        for (int i = 0; i < 35; ++i) {
            SCOPED_TRACE(i);
            int k = -1;
            for (int j = 0; j < 35 && k < 0; ++j)
                if (Same(i, lines[static_cast<size_t>(j)]))
                    k = j;
            ASSERT_GE(k, 0);
            ++seen[static_cast<size_t>(k)];
            EXPECT_NEAR(survey->app_res[i], lines[static_cast<size_t>(k)].rho, 1e-3);
        }
        EXPECT_EQ(seen, std::vector<int>(35, 1));
    }
}
