// Time-lapse IP data through a batch list, read back by the results reader:
// two series of the example layout on a 6 x 6 grid over a 100 ohm.m ground,
// inverted by the sequential IP method and by the complex resistivity model.
//
// Truth: a ground of uniform chargeability m has the apparent chargeability
// m for every array (the potentials of a uniformly chargeable ground are the
// DC ones scaled, by 1 / (1 - m) in the sequential method's rho / (1 - m) and
// by (1 + i m) in the complex one), so the data of uniform series are
// written down by hand. The series 2 of a chargeable box is computed on the
// forward model's finer mesh (4 nodes per spacing against the run's 2).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "datafile/datafile.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"

namespace {

constexpr int Lines = 6;
constexpr int Series = 2;

// One datum of the data set: electrode count and positions in metres.
struct Datum {
    int count;
    double c1x, c1y, c2x, c2y, p1x, p1y, p2x, p2y;
};

std::vector<Datum> File_Layout()
{
    std::vector<Datum> d;
    for (const example::Datum& e : example::Survey_Data_Points(Lines))
        d.push_back({e.count, e.c1x, e.c1y, e.c2x, e.c2y, e.p1x, e.p1y, e.p2x, e.p2y});
    return d;
}

std::string Electrodes(const Datum& d)
{
    char line[200];
    if (d.count == 4)
        std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f", d.c1x, d.c1y, d.c2x, d.c2y,
                      d.p1x, d.p1y, d.p2x, d.p2y);
    else
        std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f", d.c1x, d.c1y, d.p1x, d.p1y, d.p2x,
                      d.p2y);
    return line;
}

const char* Header = "Time-lapse IP\n6,6\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";

// A data file of two series of the data d over 100 ohm.m (apparent
// resistivity 100 for every array), with the chargeability ip[t][i] in mV/V
// of datum i in series t; a NaN is written as "*" (not measured).
std::string Series_IP_Text(const std::vector<std::vector<double>>& ip, const std::vector<Datum>& d = File_Layout())
{
    std::string text = Header;
    text += std::to_string(d.size()) + "\nIP present\nChargeability\nmV/V\n0.12,1.0\n"
            "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n2\n"
            "Time unit\nDays\nTime series 2\n5.00\n";
    char value[40];
    for (size_t i = 0; i < d.size(); ++i) {
        text += Electrodes(d[i]);
        for (int t = 0; t < Series; ++t)
            text += " 100.0";
        for (int t = 0; t < Series; ++t) {
            if (std::isnan(ip[t][i])) {
                text += " *";
            } else {
                std::snprintf(value, sizeof value, " %.5f", ip[t][i]);
                text += value;
            }
        }
        text += "\n";
    }
    return text + "0\n0\n0\n0\n0\n";
}

struct Method {
    const char* name;
    int complex_model;  // 1: the complex resistivity model, 0: sequential
    int icg;
};

class Time_Lapse_IP : public ::testing::TestWithParam<Method> {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("tlip_buffer", &buffer_folder));
    }

    static void TearDownTestSuite()
    {
        Release_Batch_Run_Records(buffer_folder);
    }

    void SetUp() override
    {
        folder = Make_Temp_Folder("tlip_case");
        ASSERT_FALSE(folder.empty());
        Start_Box_Recording();
    }
    void TearDown() override
    {
        if (!folder.empty())
            example::Remove_Example_Folder(folder);
    }

    // Settings of the method with `iterations` iterations, written as a
    // settings file for the batch list.
    void Write_Settings(const std::string& name, const Method& method, int iterations)
    {
        Inversion_Model* m = &Inversion_Model_1;
        m->icg = method.icg;
        m->data_compression = 0;
        m->data_compression_choice = 0;
        m->max_iterations = iterations;
        m->ohminv_setting = 0;
        m->thick1 = 0.35f;
        m->layer_thickness_factor = 1.15f;
        m->use_complex_model = static_cast<uint32_t>(method.complex_model);
        m->ip_method = 1;
        ASSERT_EQ(Write_Inversion_Settings(m, (folder + name).c_str(), &Survey_Data_1), 0);
    }

    // Runs the data file through a batch list and reads the results back:
    // true when the entry completed and the reader took the file.
    bool Run(const std::string& data_text, const Method& method, int iterations)
    {
        Write(folder + "series.dat", data_text);
        Write_Settings("series.ivp", method, iterations);
        Write(folder + "list.bth", "N\n1\nIN\nS\n0\nEntry 1\nseries.dat\nseries.inv\nseries.ivp\n");
        Batch_Summary summary;
        const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                          (folder + "list.bth").c_str(), nullptr, &summary);
        for (const Recorded_Box& b : Recorded_Boxes())
            ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
        if (status != BATCH_ALL_COMPLETED || summary.completed != 1)
            return false;
        return Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                   (folder + "series.inv").c_str(), nullptr) == 1;
    }

    // The IP models (mV/V) of the last iteration read, series after series.
    std::vector<float> Last_IP_Models()
    {
        const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
        EXPECT_NE(d, nullptr);
        if (!d)
            return {};
        EXPECT_EQ(d->series, Series);
        const int64_t per = d->values_per_iteration;
        const int64_t blocks = d->iterations_read;
        std::vector<float> all(static_cast<size_t>(2 * blocks * per));
        FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
        EXPECT_NE(f, nullptr);
        if (!f)
            return {};
        const size_t got = std::fread(all.data(), 4, all.size(), f);
        std::fclose(f);
        EXPECT_EQ(got, all.size());
        return std::vector<float>(all.begin() + (2 * blocks - 1) * per, all.begin() + 2 * blocks * per);
    }

    int64_t Cells() const { return Results_Display(&Inversion_Model_2)->model_cells; }

    // The apparent chargeability (mV/V) of every datum of a ground of 100
    // ohm.m whose cells have the chargeability ip(cell) (V/V), computed on
    // the forward model's mesh of 4 nodes per spacing (the runs use 2) as
    // 1 - rho_dc / rho_ip, rho_ip the response of 100 / (1 - m): the linear
    // perturbation the sequential method starts from, which the complex
    // model's phase matches to first order in m. *layout receives the data
    // in the order of the loaded data set, *cells the model cells.
    template <class F>
    std::vector<double> Fine_Mesh_IP(F ip, std::vector<Datum>* layout, int64_t* cells)
    {
        const std::vector<Datum> file = File_Layout();
        std::vector<std::vector<double>> flat(1, std::vector<double>(file.size(), 20.0));
        std::string text = Header;
        text += std::to_string(file.size()) + "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
        for (const Datum& d : file)
            text += Electrodes(d) + " 100.0 20.0\n";
        text += "0\n0\n0\n0\n0\n";
        Write(folder + "one.dat", text);
        Survey_Data* s = &Survey_Data_1;
        Inversion_Model* m = &Inversion_Model_1;
        Write_Settings("one.ivp", Method{"", 1, 0}, 1);
        int y = 0;
        EXPECT_EQ(Read_Data_File(nullptr, &System_Info, m, s, &y, (folder + "one.dat").c_str(), 1), 1);
        snprintf(s->dialog_path, sizeof s->dialog_path, "%s", (folder + "one.dat").c_str());
        Set_Inversion_Settings_From_Data(&System_Info, s, m, &y, nullptr);
        *cells = m->nmodel_blocks;
        layout->clear();
        for (int i = 0; i < s->num_data; ++i)
            layout->push_back({s->data_nelec[i], s->c1_x[i], s->c1_y[i], s->c2_x[i], s->c2_y[i], s->p1_x[i],
                               s->p1_y[i], s->p2_x[i], s->p2_y[i]});
        const int saved_nodes = m->nenodes;
        m->nenodes = 4;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &System_Info, nullptr), 0);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                              static_cast<float>(s->grid_extent));
        const int n = s->num_data;
        auto forward = [&](std::vector<float> rho) {
            std::vector<float> calc(n), misfit(n), weights(n, 1.0f), errors(n, 1.0f);
            float rms = 0;
            const Forward_Model_Request request =
                Plain_Forward_Request(rho.data(), s->app_res, n, calc.data(),
                                      misfit.data(), &rms, weights.data(), errors.data());
            EXPECT_EQ(Forward_Model_Resistivity(&System_Info, s, m, &request), 0);
            return calc;
        };
        std::vector<float> dc(static_cast<size_t>(*cells), 100.0f), charged(dc);
        for (int64_t j = 0; j < *cells; ++j)
            charged[j] = 100.0f / (1.0f - static_cast<float>(ip(j)));
        const std::vector<float> a = forward(dc), b = forward(charged);
        Release_Forward_Model_Data(m);
        m->nenodes = saved_nodes;
        // Back to the order of the file, each loaded datum found by its set
        // of electrode positions (the reader may reorder a datum's electrodes).
        // (Its current and its potential electrodes, each pair in either
        // order, and the two pairs in either role.)
        auto key = [](const Datum& d) {
            using Pairs = std::vector<std::pair<double, double>>;
            Pairs c = {{d.c1x, d.c1y}}, p = {{d.p1x, d.p1y}, {d.p2x, d.p2y}};
            if (d.count == 4)
                c.push_back({d.c2x, d.c2y});
            std::sort(c.begin(), c.end());
            std::sort(p.begin(), p.end());
            return std::min(std::make_pair(c, p), std::make_pair(p, c));
        };
        std::vector<double> result(file.size(), std::nan(""));
        EXPECT_EQ(static_cast<size_t>(n), file.size());
        for (int i = 0; i < n; ++i) {
            int found = -1;
            for (size_t k = 0; k < file.size(); ++k)
                if (file[k].count == (*layout)[i].count && key(file[k]) == key((*layout)[i])) {
                    EXPECT_EQ(found, -1) << "two data of the layout share their electrodes";
                    found = static_cast<int>(k);
                }
            EXPECT_GE(found, 0) << "datum " << i;
            if (found >= 0)
                result[found] = 1000.0 * (1.0 - static_cast<double>(a[i]) / b[i]);
        }
        for (size_t k = 0; k < file.size(); ++k)
            EXPECT_FALSE(std::isnan(result[k])) << "datum " << k << " of the file was not found";
        *layout = file;
        Start_Box_Recording();
        return result;
    }

    std::string folder;
};

// The cells of the box: layers 1 and 2 under the middle nine cells of the
// 5 x 5 cells of a layer.
bool In_Box(int64_t cell)
{
    const int nx = Lines - 1, per_layer = nx * nx;
    const int64_t layer = cell / per_layer, ix = cell % nx, iy = (cell % per_layer) / nx;
    return layer <= 1 && ix >= 1 && ix <= 3 && iy >= 1 && iy <= 3;
}

// Equal IP series give equal IP models: no IP change in any cell, while the
// models show the chargeable box of both series' data.
TEST_P(Time_Lapse_IP, EqualSeriesGiveNoIPChange)
{
    std::vector<Datum> layout;
    int64_t truth_cells = 0;
    const std::vector<double> box = Fine_Mesh_IP([](int64_t j) { return In_Box(j) ? 0.06 : 0.02; }, &layout,
                                                 &truth_cells);
    ASSERT_TRUE(Run(Series_IP_Text({box, box}, layout), GetParam(), 3));
    const std::vector<float> ip = Last_IP_Models();
    const int64_t cells = Cells();
    ASSERT_EQ(cells, truth_cells);
    ASSERT_EQ(static_cast<int64_t>(ip.size()), Series * cells);
    double inside = 0, outside = 0;
    int64_t count_in = 0;
    for (int64_t j = 0; j < cells; ++j) {
        // The solvers hold the Jacobian and the conjugate-gradient vectors in
        // single precision: equal series agree to float rounding, which the
        // iterations carry to about 1e-4 of the IP values (0.02 mV/V here is
        // 1e-3 of the background's 20 mV/V).
        EXPECT_NEAR(ip[cells + j] - ip[j], 0.0f, 0.02f) << "cell " << j;
        (In_Box(j) ? inside : outside) += ip[j];
        count_in += In_Box(j) ? 1 : 0;
    }
    inside /= static_cast<double>(count_in);
    outside /= static_cast<double>(cells - count_in);
    EXPECT_GT(inside, outside + 10.0) << inside << " " << outside;
}

// A uniform rise of the chargeability from 15 to 30 mV/V: every datum's
// calculated apparent chargeability is that of its series (the analytic
// value), every cell's IP rises, and the cells under the electrodes (the top
// two layers) rise by 15 mV/V on average.
TEST_P(Time_Lapse_IP, UniformRiseIsTheChangeOfEveryCell)
{
    const size_t n = File_Layout().size();
    ASSERT_TRUE(Run(Series_IP_Text({std::vector<double>(n, 15.0), std::vector<double>(n, 30.0)}), GetParam(), 3));
    const std::vector<float> ip = Last_IP_Models();
    const int64_t cells = Cells();
    ASSERT_EQ(static_cast<int64_t>(ip.size()), Series * cells);
    const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
    ASSERT_GE(d->datum_entries, static_cast<int64_t>(Series * n));
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(d->calculated_ip[i], 15.0f, 1.0f) << "datum " << i;
        EXPECT_NEAR(d->calculated_ip[n + i], 30.0f, 1.0f) << "datum " << i;
    }
    const int64_t top = 2 * (Lines - 1) * (Lines - 1);
    double rise = 0;
    for (int64_t j = 0; j < cells; ++j) {
        EXPECT_GT(ip[cells + j] - ip[j], 0.0f) << "cell " << j;
        if (j < top)
            rise += ip[cells + j] - ip[j];
    }
    EXPECT_NEAR(rise / static_cast<double>(top), 15.0, 2.25);
}

// A chargeable box (60 mV/V in 20) that appears in series 2: the IP change
// is largest in the box, and in the box it is well above the change
// anywhere outside.
TEST_P(Time_Lapse_IP, BoxThatAppearsIsWhereTheChangeIs)
{
    std::vector<Datum> layout;
    int64_t truth_cells = 0;
    const std::vector<double> box = Fine_Mesh_IP([](int64_t j) { return In_Box(j) ? 0.06 : 0.02; }, &layout,
                                                 &truth_cells);
    ASSERT_TRUE(Run(Series_IP_Text({std::vector<double>(box.size(), 20.0), box}, layout), GetParam(), 3));
    const std::vector<float> ip = Last_IP_Models();
    const int64_t cells = Cells();
    ASSERT_EQ(cells, truth_cells);
    ASSERT_EQ(static_cast<int64_t>(ip.size()), Series * cells);
    double inside = 0, outside_max = -1e9;
    int64_t count_in = 0, largest = 0;
    for (int64_t j = 0; j < cells; ++j) {
        const double change = ip[cells + j] - ip[j];
        if (change > ip[cells + largest] - ip[largest])
            largest = j;
        if (In_Box(j)) {
            inside += change;
            ++count_in;
        } else {
            outside_max = std::max(outside_max, change);
        }
        // Series 1 is the uniform ground the data describe exactly.
        EXPECT_NEAR(ip[j], 20.0f, 2.0f) << "cell " << j;
    }
    inside /= static_cast<double>(count_in);
    EXPECT_TRUE(In_Box(largest)) << largest;
    EXPECT_GT(inside, 10.0);
    EXPECT_GT(inside, 1.5 * outside_max) << inside << " " << outside_max;
}

// An IP value not measured ("*") in series 2: the run completes, the
// results file reads back with 0 for that value (as a datum missing from a
// series is written) and the measured values elsewhere, and series 2 still
// gets the chargeability of its other data.
TEST_P(Time_Lapse_IP, MissingIPValueReadsBackAsZero)
{
    const size_t n = File_Layout().size();
    const size_t gap = 7;
    std::vector<double> second(n, 30.0);
    second[gap] = std::nan("");
    ASSERT_TRUE(Run(Series_IP_Text({std::vector<double>(n, 15.0), second}), GetParam(), 2));
    const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
    ASSERT_EQ(Survey_Data_2.ntime, Series);
    ASSERT_EQ(static_cast<size_t>(Survey_Data_2.num_data), n);
    ASSERT_GE(d->datum_entries, static_cast<int64_t>(Series * n));
    // The results reader's data are in the data set's order: the gap is the
    // one datum of series 2 whose value is not 30.
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(d->measured_ip_raw[i], 15.0f) << "datum " << i;
        if (d->measured_ip_raw[n + i] == 0.0f) {
            ++zeros;
        } else {
            EXPECT_FLOAT_EQ(d->measured_ip_raw[n + i], 30.0f) << "datum " << i;
        }
    }
    EXPECT_EQ(zeros, 1);
    const std::vector<float> ip = Last_IP_Models();
    const int64_t cells = Cells();
    ASSERT_EQ(static_cast<int64_t>(ip.size()), Series * cells);
    double mean = 0;
    for (int64_t j = 0; j < 2 * (Lines - 1) * (Lines - 1); ++j)
        mean += ip[cells + j];
    EXPECT_NEAR(mean / (2 * (Lines - 1) * (Lines - 1)), 30.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Methods, Time_Lapse_IP,
                         ::testing::Values(Method{"sequential_setting_standard", 0, 0},
                                           Method{"complex_setting_incomplete", 1, 2}),
                         [](const ::testing::TestParamInfo<Method>& info) { return std::string(info.param.name); });

}  // namespace
