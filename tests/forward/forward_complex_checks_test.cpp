// Checks of the calculated complex data on a data set read from a file:
// resistance or apparent-resistivity data x automatic removal x which values
// are out of range, with the flags, result, boxes and the trimmed data set
// read back by the data-file reader; the misfits of Cal_App_Resis_Diff_cmplx
// by hand; the complex cell conductivities with their guards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "datafile/read_fixture.h"
#include "forward/forward_complex.h"
#include "forward/forward_model.h"
#include "run_report_capture.h"

namespace {

class Complex_Check_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        Data_File_Test::SetUp();
        Forward_Check_Wait_Ms = 0;
        char pattern[] = "/tmp/complex_check_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A copy of the fixture, so that the trimmed file lands beside it.
        path = folder + "/survey.dat";
        // A copy of the fixture with five more data, so that a trimmed copy
        // still has the 35 data a data file needs.
        std::string text = Read_Fixture_Text("nonuniform_dipole_ip.dat");
        const std::string count = "Number of data points\r\n35\r\n";
        const std::string last = "9 2 8 2 10 2 11 2 84.0 1.50 44.0 0.5\r\n";
        ASSERT_NE(text.find(count), std::string::npos);
        ASSERT_NE(text.find(last), std::string::npos);
        text.replace(text.find(count), count.size(), "Number of data points\r\n40\r\n");
        text.insert(text.find(last) + last.size(),
                    "1 0 0 0 2 0 3 0 90.0 1.50 10.0 0.5\r\n2 0 1 0 3 0 4 0 91.0 1.50 11.0 0.5\r\n"
                    "1 4 0 4 2 4 3 4 92.0 1.50 12.0 0.5\r\n2 4 1 4 3 4 4 4 93.0 1.50 13.0 0.5\r\n"
                    "3 4 2 4 4 4 5 4 94.0 1.50 14.0 0.5\r\n");
        Write_Text(path, text);
        ASSERT_EQ(Read_File(path, 0), 1);  // 1: read
        n = survey->num_data;
        ASSERT_EQ(n, 40);
        for (int i = 0; i < n; ++i)
            survey->data_kept[i] = 1;
        second.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(second.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(second.get(), &limits), 0);
        Start_Box_Recording();
    }
    void TearDown() override
    {
        Release_Survey_Data_Record(second.get());
        unlink((folder + "/survey_trim_pos.dat").c_str());
        unlink(path.c_str());
        rmdir(folder.c_str());
        Data_File_Test::TearDown();
    }

    int Read_Second(const std::string& file)
    {
        int y = 0;
        return Read_Data_File(nullptr, &si, model.get(), second.get(), &y, file.c_str(), 1);
    }

    std::unique_ptr<Survey_Data> second;
    std::string folder, path;
    int n = 0;
};

TEST_F(Complex_Check_Test, TableOfCases)
{
    enum { RES = 1, IP = 2, BOTH = 3 };
    struct Case {
        int ohminv, remove, bad, unattended;
        int result, removed;
        bool kept5, kept7, ip5, ip7;  // flags after the check
        int trimmed;                  // data in the trimmed file (-1: none written)
    };
    const Case cases[] = {
        // Resistance data: only the IP values are checked.
        {1, 0, RES, 0, 0, 0, true, true, true, true, -1},
        {1, 0, IP, 0, 0, 1, true, true, true, false, -1},
        {1, 1, IP, 0, 0, 1, true, true, true, false, -1},
        {1, 1, BOTH, 0, 0, 1, true, true, true, false, -1},
        // Apparent resistivities.
        {0, 1, RES, 0, 0, 1, false, true, false, true, -1},
        {0, 1, IP, 0, 0, 1, true, false, true, false, -1},
        {0, 1, BOTH, 0, 0, 1, false, false, false, false, -1},
        {0, 0, IP, 0, 0, 1, true, true, true, false, -1},
        {0, 0, RES, 0, 1, 0, true, true, true, true, 39},
        {0, 0, BOTH, 0, 1, 0, true, true, true, true, 38},
        // Unattended: the same stop, no question, no file.
        {0, 0, BOTH, 1, 1, 0, true, true, true, true, -1},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<char> present(survey->data_valid, survey->data_valid + n);
    const std::vector<char> ip_start(survey->ip_valid, survey->ip_valid + n);
    for (const Case& c : cases) {
        SCOPED_TRACE("ohminv " + std::to_string(c.ohminv) + " remove " + std::to_string(c.remove) +
                     " bad " + std::to_string(c.bad) + " unattended " + std::to_string(c.unattended));
        for (int i = 0; i < n; ++i) {
            survey->data_kept[i] = 1;
            survey->ip_valid[i] = ip_start[i];
        }
        unlink((folder + "/survey_trim_pos.dat").c_str());
        std::vector<float> obs(survey->app_res, survey->app_res + n);
        std::vector<float> obs_ip(n, 0.02f), calc(n), calc_ip(n, 0.05f);
        for (int i = 0; i < n; ++i)
            calc[i] = 1.1f * obs[i];
        if (c.bad & RES)
            calc[5] = -3.0f;
        if (c.bad & IP)
            calc_ip[7] = nan;  // NaN counts as out of range
        model->ohminv = static_cast<uint32_t>(c.ohminv);
        model->remove_negative_calc = static_cast<uint32_t>(c.remove);
        model->unattended_runs = c.unattended;
        Forward_Model_Data fd;
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_OK, ANSWER_YES, ANSWER_OK});
        const int previous = Set_Unattended_Boxes(c.unattended);
        Complex_Data_Values values;
        values.n = n;
        values.calc = calc.data();
        values.obs = obs.data();
        values.calc_ip = calc_ip.data();
        values.obs_ip = obs_ip.data();
        EXPECT_EQ(Check_Negative_Apparent_Resistivity_Out_Range_IP(&si, survey.get(), model.get(), &fd, &values,
                                                                   nullptr),
                  c.result);
        Set_Unattended_Boxes(previous);
        EXPECT_EQ(fd.data_removed, c.removed);
        EXPECT_EQ(survey->data_kept[5] == 1, c.kept5);
        EXPECT_EQ(survey->data_kept[7] == 1, c.kept7);
        EXPECT_EQ(survey->ip_valid[5] == 1, c.ip5);
        EXPECT_EQ(survey->ip_valid[7] == 1, c.ip7);
        // Removed values take the measured ones; the rest stay.
        EXPECT_EQ(calc[5], c.kept5 ? (c.bad & RES ? -3.0f : 1.1f * obs[5]) : obs[5]);
        if (!c.ip7)
            EXPECT_EQ(calc_ip[7], obs_ip[7]);
        EXPECT_EQ(calc_ip[10], 0.05f);
        // The data set's presence flags are never touched.
        EXPECT_TRUE(std::equal(present.begin(), present.end(), survey->data_valid));

        // The run shows what the check left in the forward report.
        Show_Run_Report(Forward_Model_Report(model.get()), &si, nullptr);
        const auto boxes = Recorded_Boxes();
        if (c.result == 0) {
            EXPECT_TRUE(boxes.empty());
        } else if (c.unattended) {
            // Only the temporary message, which closes itself.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find("The inversion routine will now stop."), std::string::npos);
        } else {
            ASSERT_EQ(boxes.size(), 3u);
            EXPECT_EQ(boxes[0].title, "Error in calculated apparent complex resistivity values");
            EXPECT_EQ(boxes[1].title, "Negative Apparent Resistivity");
            EXPECT_NE(boxes[1].text.find(c.bad == BOTH ? "has 2 dodgy" : "has 1 dodgy"),
                      std::string::npos)
                << boxes[1].text;
            EXPECT_EQ(boxes[2].title, "Message");
            EXPECT_NE(boxes[2].text.find("survey_trim_pos.dat"), std::string::npos);
        }
        const std::string trimmed = folder + "/survey_trim_pos.dat";
        struct stat st;
        EXPECT_EQ(stat(trimmed.c_str(), &st) == 0, c.trimmed >= 0);
        if (c.trimmed >= 0) {
            ASSERT_EQ(Read_Second(trimmed), 1);
            EXPECT_EQ(second->num_data, c.trimmed);
            EXPECT_EQ(second->ip_type, survey->ip_type);
            // The reader sorts the data; each datum is found by its unique
            // measured value. The offending ones are gone, the others keep
            // their IP values.
            for (int i = 0; i < n; ++i) {
                int found = -1;
                for (int j = 0; j < second->num_data; ++j)
                    if (second->app_res[j] == survey->app_res[i])
                        found = j;
                const bool dropped = i == 5 || (i == 7 && c.bad == BOTH);
                EXPECT_EQ(found < 0, dropped) << "datum " << i + 1;
                if (found >= 0)
                    EXPECT_NEAR(second->ip_value[found], survey->ip_value[i], 1e-5) << "datum " << i + 1;
            }
        }
    }
}

// A failed write of the trimmed data set is told by the writer's own box,
// never followed by "Trimmed data set saved".
TEST_F(Complex_Check_Test, UnwritableTrimmedFile)
{
    std::vector<float> calc(n, 100.0f), calc_ip(n, 0.01f);
    calc[0] = -1.0f;
    snprintf(survey->data_file_name, sizeof survey->data_file_name,
             "/nonexistent-quorvel-folder/site.v2.dat");
    Script_Box_Answers({ANSWER_YES});
    Save_Postive_App_Res_IP(&si, survey.get(), calc.data(), calc_ip.data(), n, 0, &Test_Report, nullptr);
    const auto boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, "File Error");
}

// The misfits by hand: a log ratio, a relative difference for a negative
// value, an invalid datum and an invalid IP value; no valid IP value at all
// gives an IP misfit of 0.
TEST(ComplexMisfits, ByHand)
{
    auto record = std::make_unique<Survey_Data>();
    Survey_Data& s = *record;
    s.ip_type = 1;
    s.ntime = 1;
    const float obs[4] = {100.0f, 50.0f, 20.0f, 10.0f};
    const float obs_ip[4] = {0.05f, 0.04f, 0.03f, 0.02f};
    float calc[4] = {90.0f, -5.0f, 25.0f, 11.0f};
    float calc_ip[4] = {0.04f, 0.02f, 0.09f, 0.5f};
    const char kept[4] = {1, 1, 0, 1};
    const char ip_valid[4] = {1, 1, 1, 0};
    Complex_Misfit_Input in;
    in.survey = &s;
    in.ndata = 4;
    in.datum_valid = kept;
    in.ip_valid = ip_valid;
    in.obs = obs;
    in.obs_ip = obs_ip;
    float diff[4], ip_diff[4], res = 0, ip = 0;
    const float combined = Cal_App_Resis_Diff_cmplx(&in, calc, calc_ip, diff, ip_diff, &res, &ip);
    const double d0 = std::log(100.0 / 90.0), d1 = (50.0 + 5.0) / 50.0, d3 = std::log(10.0 / 11.0);
    EXPECT_NEAR(diff[0], d0, 1e-6);
    EXPECT_NEAR(diff[1], d1, 1e-6);
    EXPECT_EQ(diff[2], 0.0f);
    EXPECT_EQ(calc[2], 20.0f);
    EXPECT_NEAR(res, std::sqrt((d0 * d0 + d1 * d1 + d3 * d3) / 3), 1e-6);
    EXPECT_NEAR(ip_diff[0], 0.01, 1e-7);
    EXPECT_NEAR(ip_diff[1], 0.02, 1e-7);
    EXPECT_EQ(calc_ip[2], 0.03f);  // the datum is out of use
    EXPECT_EQ(calc_ip[3], 0.02f);  // its IP value is
    EXPECT_NEAR(ip, std::sqrt((0.0001 + 0.0004) / 2), 1e-7);
    // n_ip + the data present (4 without a count in the record).
    EXPECT_NEAR(combined, std::sqrt((d0 * d0 + d1 * d1 + d3 * d3 + 0.0005) / 6), 1e-6);

    const char none[4] = {0, 0, 0, 0};
    in.ip_valid = none;
    in.misfit_norm = 1;
    Cal_App_Resis_Diff_cmplx(&in, calc, calc_ip, diff, ip_diff, &res, &ip);
    EXPECT_EQ(ip, 0.0f);
    EXPECT_TRUE(std::isfinite(ip));
}

// Complex conductivities of two model cells: 1 / (rho (1 + iK)); a NaN
// resistivity takes the upper clamp and a NaN IP value counts as 0, so that
// nothing undefined reaches the matrix; fixed cells keep their real value.
TEST(ComplexConductivity, InverseOfTheComplexResistivity)
{
    Forward_Model_Data fd;
    int32_t ix1[3] = {1, 2, 3}, ix2[3] = {2, 3, 4}, one[3] = {1, 1, 1}, two[3] = {2, 2, 2};
    fd.cell_ix1 = ix1;
    fd.cell_ix2 = ix2;
    fd.cell_iy1 = one;
    fd.cell_iy2 = two;
    fd.cell_iz1 = one;
    fd.cell_iz2 = two;
    fd.mesh.lx = 4;
    fd.mesh.ly = 2;
    fd.mesh.lz = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float rho[3] = {50.0f, nan, 20.0f};
    const float K[3] = {0.2f, 0.1f, nan};
    float re[3], im[3];
    EXPECT_EQ(Set_Mesh_Conductivity_cmplx(&fd, 3, rho, K, re, im), 0);
    EXPECT_NEAR(re[0], 1.0 / (50.0 * 1.04), 1e-8);
    EXPECT_NEAR(im[0], -0.2 / (50.0 * 1.04), 1e-8);
    EXPECT_EQ(rho[1], MODEL_RES_CLAMP_MAX);
    EXPECT_NEAR(re[1], 1.0 / (9e5 * 1.01), 1e-12);
    EXPECT_NEAR(re[2], 1.0 / 20.0, 1e-8);
    EXPECT_EQ(im[2], 0.0f);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isfinite(re[c]) && std::isfinite(im[c]));

    int32_t active[3] = {1, 0, 1};
    float fixed[3] = {0, 7.0f, 0};
    fd.mesh.mesh_cell_active = active;
    fd.mesh.mesh_cell_fixed_value = fixed;
    Set_Mesh_Conductivity_cmplx(&fd, 3, rho, K, re, im);
    EXPECT_EQ(re[1], 7.0f);
    EXPECT_EQ(im[1], 0.0f);
    fd.mesh.mesh_cell_active = nullptr;
    fd.mesh.mesh_cell_fixed_value = nullptr;
}

}  // namespace
