// Borehole data sets written as survey data files and read through the
// program's read command into the main records, which are built as at
// start-up with limits for small surveys.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datafile/datafile.h"
#include "forward/forward_bore.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "settings/read_command.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"

// An electrode: x, y on the surface grid, z its depth (0 on the surface).
struct Bore_Point {
    double x, y, z;
};

// One datum: 2 (C1 P1), 3 (C1 P1 P2) or 4 electrodes.
struct Bore_Datum {
    int count;
    Bore_Point c1, c2, p1, p2;
};

struct Bore_Hole {
    double x, y;
    std::vector<double> depths;
};

// The reader takes data sets of 35 data or more: data appends one datum
// from the surface into the first hole, then pole-pole data between the
// first two holes (every electrode of the first against
// the electrodes of the second) until there are count.
inline std::vector<Bore_Datum> Padded(std::vector<Bore_Datum> data, const std::vector<Bore_Hole>& holes,
                                      size_t count = 36)
{
    const Bore_Hole& a = holes[0];
    const Bore_Hole& b = holes[holes.size() > 1 ? 1 : 0];
    // A normal grid needs some surface electrode in use.
    data.push_back({2, {0, a.y, 0}, {}, {a.x, a.y, a.depths[0]}, {}});
    for (size_t k = 0; data.size() < count && k < a.depths.size() * b.depths.size(); ++k) {
        const double za = a.depths[k % a.depths.size()], zb = b.depths[(k / a.depths.size()) % b.depths.size()];
        if (holes.size() < 2 && za == zb)
            continue;
        data.push_back({2, {a.x, a.y, za}, {}, {b.x, b.y, zb}, {}});
    }
    return data;
}

inline std::string Bore_Temp_Folder(const char* stem)
{
    std::string p = ::testing::TempDir() + stem + "XXXXXX";
    std::vector<char> name(p.begin(), p.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) + "/" : std::string();
}

inline void Remove_Bore_Folder(const std::string& folder)
{
    if (folder.empty())
        return;
    const std::string command = "rm -rf '" + folder + "'";
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << "could not remove " << folder;
}

// The x and y that the last data file written by Bore_Data_File has at the
// origin of the survey record.
inline double Bore_File_Origin[2] = {0, 0};

// The text of a borehole data file (array code 12) on an nx x ny grid of unit
// spacing; data values value(i), time series when series is 2 or more
// (value(i + k N) for series k); after_array (a tank section) follows the
// array code.
template <class Value>
std::string Bore_Data_File(int nx, int ny, const std::vector<Bore_Hole>& holes, const std::vector<Bore_Datum>& data,
                           Value value, int series = 1, const std::string& after_array = "")
{
    std::ostringstream f;
    f.precision(6);
    f << std::fixed;
    f << "Borehole test survey\n" << nx << "," << ny << "\n1.0,1.0\n12\n" << after_array;
    f << "Number of boreholes\n" << holes.size() << "\n";
    for (size_t b = 0; b < holes.size(); ++b) {
        f << "Borehole " << b + 1 << "\n" << holes[b].depths.size() << "\n";
        for (double z : holes[b].depths)
            f << holes[b].x << " " << holes[b].y << " " << z << "\n";
    }
    // The reader measures x and y from the smallest of the data's electrodes.
    Bore_File_Origin[0] = Bore_File_Origin[1] = 1e30;
    for (const Bore_Datum& d : data)
        for (int k = 0; k < 4; ++k) {
            const Bore_Point* p[4] = {&d.c1, &d.p1, &d.c2, &d.p2};
            if (k == 2 && d.count < 4)
                continue;
            if (k == 3 && d.count < 3)
                continue;
            Bore_File_Origin[0] = std::min(Bore_File_Origin[0], p[k]->x);
            Bore_File_Origin[1] = std::min(Bore_File_Origin[1], p[k]->y);
        }
    f << "Number of data points\n" << data.size() << "\n";
    if (series > 1) {
        f << "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n"
          << series << "\nTime unit\nDays\n";
        for (int k = 2; k <= series; ++k)
            f << "Time series " << k << "\n" << k - 1 << ".0\n";
    }
    auto point = [&](const Bore_Point& p) { f << p.x << " " << p.y << " " << p.z << " "; };
    for (size_t i = 0; i < data.size(); ++i) {
        const Bore_Datum& d = data[i];
        f << d.count << " ";
        point(d.c1);
        if (d.count == 4)
            point(d.c2);
        point(d.p1);
        if (d.count >= 3)
            point(d.p2);
        for (int k = 0; k < series; ++k)
            f << value(static_cast<int>(i + k * data.size())) << " ";
        f << "\n";
    }
    f << "0\n0\n0\n0\n0\n";
    return f.str();
}

// The main records as the program builds them; each test reads its own
// data set into them.
class Bore_Test : public ::testing::Test {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        buffer_folder = Bore_Temp_Folder("bore_buffer");
        ASSERT_FALSE(buffer_folder.empty());
        ASSERT_EQ(Build_Small_Survey_Records(buffer_folder), 0);
        System_Info_Record& si = System_Info;
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &si, &failure), 0);
        ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &si), 0);
        Build_Buffer_File_Names(&Inversion_Model_1, si.Buffer_Folder);
        Data_Read_Wait_Ms = 0;
        Forward_Check_Wait_Ms = 0;
    }

    static void TearDownTestSuite()
    {
        Release_Forward_Model_Data(&Inversion_Model_1);
        Delete_All_Buffer_Files(&Inversion_Model_1);
        Free_Model_Arrays(&Inversion_Model_1);
        Free_Data_Arrays(&Survey_Data_1);
        Release_Shared_Records();
        Remove_Bore_Folder(buffer_folder);
    }

    void SetUp() override
    {
        folder = Bore_Temp_Folder("bore_case");
        ASSERT_FALSE(folder.empty());
        Start_Box_Recording();
        Inversion_Model_1.nenodes = 2;
        Inversion_Model_1.nenodes_bor = 2;
        Inversion_Model_1.use_fem = 0;
        Inversion_Model_1.ohminv = 0;
        // Tests that pick the method or the Jacobian row order pick it for
        // themselves only.
        Inversion_Model_1.icg = Inversion_Model{}.icg;
        Inversion_Model_1.jacobian_in_data_order = 0;
        System_Info.Max_Model_Cells = 90000;
        System_Info.Max_Model_Layers = 40;
    }
    void TearDown() override { Remove_Bore_Folder(folder); }

    // Writes text as name in the case folder and reads it with the read
    // command; true when the data set was taken.
    bool Read(const std::string& name, const std::string& text)
    {
        const std::string path = folder + name;
        std::ofstream(path, std::ios::binary) << text;
        Take_Report_Lines();
        Read_Chosen_Data_File(&System_Info, &Survey_Data_1, &Inversion_Model_1, nullptr, path.c_str());
        if (Survey_Data_1.data_loaded == 1)
            return true;
        // Why, for the test's failure message.
        why.clear();
        for (const Recorded_Box& box : Recorded_Boxes())
            why += "box: " + box.text + "\n";
        for (const std::string& line : Take_Report_Lines())
            why += line + "\n";
        return false;
    }

    // Index of the datum with d's electrodes after the reader's sorting; -1
    // when there is none. P1 and P2 may have been exchanged by the reader.
    int Find_Datum(const Bore_Datum& d) const
    {
        const Survey_Data& s = Survey_Data_1;
        // The record holds x and y from its origin.
        auto at = [](const double* x, const double* y, const double* z, int i, const Bore_Point& p) {
            return x[i] + Bore_File_Origin[0] == p.x && y[i] + Bore_File_Origin[1] == p.y && z[i] == p.z;
        };
        for (int i = 0; i < s.num_data; ++i) {
            if (s.data_nelec[i] != d.count || !at(s.c1_x, s.c1_y, s.c1_z, i, d.c1))
                continue;
            if (d.count == 4 && !at(s.c2_x, s.c2_y, s.c2_z, i, d.c2))
                continue;
            const bool straight = at(s.p1_x, s.p1_y, s.p1_z, i, d.p1) &&
                                  (d.count < 3 || at(s.p2_x, s.p2_y, s.p2_z, i, d.p2));
            if (straight)
                return i;
        }
        return -1;
    }

    int64_t Cells() const
    {
        const Survey_Data& s = Survey_Data_1;
        return static_cast<int64_t>(s.ngridx - 1) * (s.ngridy - 1) * Inversion_Model_1.nlevels;
    }

    // One borehole forward model of a model of resistivity res (one value
    // per cell) into calc; the Jacobian into jacobian_path when given.
    int Forward(std::vector<float> res, std::vector<float>* calc, const char* jacobian_path = nullptr,
                float* rms = nullptr)
    {
        Survey_Data* s = &Survey_Data_1;
        const int n = s->num_data * (s->ntime > 1 ? s->ntime : 1);
        calc->assign(static_cast<size_t>(n), 0.0f);
        residual.assign(static_cast<size_t>(n), 0.0f);
        Bore_Forward_Request q;
        q.si = &System_Info;
        q.survey = s;
        q.model = &Inversion_Model_1;
        q.model_res = res.data();
        q.obs = s->app_res;
        q.calc = calc->data();
        q.residual = residual.data();
        q.ndata = s->num_data;
        q.jacobian_path = jacobian_path;
        q.jacobian_wanted = jacobian_path != nullptr ? 1 : 0;
        const int rc = Calresishbor_res(&q);
        Show_Run_Report(Forward_Model_Report(q.model), &System_Info, nullptr);
        if (rms)
            *rms = q.rms;
        return rc;
    }

    // Values of a display buffer file of the results reader.
    static std::vector<float> Buffer_Values(const char* path)
    {
        std::vector<float> v;
        FILE* f = std::fopen(path, "rb");
        if (!f)
            return v;
        float x;
        while (std::fread(&x, sizeof x, 1, f) == 1)
            v.push_back(x);
        std::fclose(f);
        return v;
    }

    std::string folder;
    std::string why;  // the boxes and report of the last refused read
    std::vector<float> residual;
};
