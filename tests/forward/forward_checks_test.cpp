// Guards of the forward model: model cells cover the whole mesh, the clamp of
// model resistivities, the range check of calculated apparent resistivities
// with its removal and stop, and the trimmed data file name.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "forward_fixture.h"
#include "run_report_capture.h"

namespace {

// Cell node ranges of a small mesh: every mesh cell belongs to exactly one
// model cell, also for grids of one interval and models of one layer.
TEST(ForwardCells, ModelCellsCoverEveryMeshCell)
{
    struct Case {
        int ngx, ngy, nlevels, K, first, S, lx, ly, levels;
    };
    const Case cases[] = {
        {5, 4, 3, 2, 4, 0, 2 * 4 + 2 * 4 - 1, 2 * 4 + 2 * 3 - 1, 12},
        {2, 2, 1, 2, 4, 0, 9, 9, 8},     // one interval each way, one layer
        {2, 6, 1, 3, 5, 2, 12, 24, 10},  // one x interval, one layer
        {4, 2, 4, 4, 3, 3, 17, 9, 30},
        {3, 3, 2, 2, 2, 1, 7, 7, 9},
    };
    for (const Case& c : cases) {
        Forward_Model_Data fd;
        const int64_t cells = static_cast<int64_t>(c.ngx - 1) * (c.ngy - 1) * c.nlevels;
        std::vector<int32_t> r[6];
        for (auto& v : r)
            v.assign(static_cast<size_t>(cells), 0);
        fd.cell_ix1 = r[0].data();
        fd.cell_ix2 = r[1].data();
        fd.cell_iy1 = r[2].data();
        fd.cell_iy2 = r[3].data();
        fd.cell_iz1 = r[4].data();
        fd.cell_iz2 = r[5].data();
        fd.cell_capacity = cells;
        fd.mesh.nodes_per_spacing = c.K;
        fd.mesh.ixfirst = c.first;
        fd.mesh.jyfirst = c.first;
        fd.mesh.lx = c.lx;
        fd.mesh.ly = c.ly;
        fd.mesh.lz = c.levels;
        ASSERT_EQ(Set_Model_Cell_Node_Ranges(&fd, c.ngx, c.ngy, c.nlevels, c.S), cells);
        // Paint each model cell's mesh cells with its number + 1; every mesh
        // cell must be painted once.
        const int64_t mesh_cells = static_cast<int64_t>(c.lx - 1) * (c.ly - 1) * (c.levels - 1);
        std::vector<int> hits(static_cast<size_t>(mesh_cells), 0);
        for (int64_t j = 0; j < cells; ++j)
            for (int iz = r[4][j]; iz < r[5][j]; ++iz)
                for (int iy = r[2][j]; iy < r[3][j]; ++iy)
                    for (int ix = r[0][j]; ix < r[1][j]; ++ix)
                        ++hits[(ix - 1) + (c.lx - 1) * ((iy - 1) + static_cast<int64_t>(c.ly - 1) * (iz - 1))];
        for (int64_t q = 0; q < mesh_cells; ++q)
            ASSERT_EQ(hits[q], 1) << "grid " << c.ngx << "x" << c.ngy << " layers " << c.nlevels
                                  << " mesh cell " << q;
        // Interior cells span one grid interval (K node lines).
        if (c.ngx > 3) {
            EXPECT_EQ(r[1][1] - r[0][1], c.K);
        }
        // The first layer spans 2, 3 or 4 levels by the subdivision option.
        if (c.nlevels > 1) {
            EXPECT_EQ(r[5][0] - r[4][0], c.S == 2 ? 3 : c.S == 3 ? 4 : 2);
        }
    }
}

TEST(ForwardCells, ResistivityClampAndNaN)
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
    float sigma[3];

    float inside[3] = {1.1e-4f, 50.0f, 9e5f};  // the limits themselves stay
    Set_Mesh_Conductivity(&fd, 3, inside, sigma);
    EXPECT_EQ(inside[0], 1.1e-4f);
    EXPECT_EQ(inside[2], 9e5f);
    EXPECT_FLOAT_EQ(sigma[1], 1.0f / 50.0f);

    float model[3] = {1e-6f, std::numeric_limits<float>::quiet_NaN(), 2e6f};
    Set_Mesh_Conductivity(&fd, 3, model, sigma);
    EXPECT_EQ(model[0], MODEL_RES_CLAMP_MIN);
    EXPECT_EQ(model[1], MODEL_RES_CLAMP_MAX);  // a NaN never reaches the matrix
    EXPECT_EQ(model[2], MODEL_RES_CLAMP_MAX);
    for (float s : sigma)
        EXPECT_TRUE(std::isfinite(s) && s > 0.0f);
}

struct Range_Fixture : Forward_Fixture {
    Forward_Model_Data fd;
    Range_Fixture() : Forward_Fixture(3, 3, Layer_Depths(0.5f, 1.15f, 2))
    {
        std::vector<Test_Datum> data(5, Test_Datum{{0, 1}, {0, 0}, {1, 1}, {0, 0}, 2});
        Set_Data(data, 4);
        survey->ntime = 1;
        snprintf(survey->data_file_name, sizeof survey->data_file_name, "%ssite.a.dat",
                 folder.c_str());
    }
};

TEST(ForwardRangeCheck, LimitsNaNAndResistanceData)
{
    struct Case {
        float value;
        int ohminv;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1e7f, 0, 0},   // the upper limit is valid
        {1e-6f, 0, 1},  // the lower limit is not
        {-5.0f, 0, 1},
        {nan, 0, 1},
        {2e7f, 0, 1},
        {-5.0f, 1, 0},  // resistances are not checked
        {nan, 2, 0},
    };
    for (const Case& c : cases) {
        Range_Fixture f;
        f.model->ohminv = static_cast<uint32_t>(c.ohminv);
        f.calc.assign(5, 100.0f);
        f.calc[2] = c.value;
        Script_Box_Answers({ANSWER_OK, ANSWER_OK, ANSWER_NO});
        EXPECT_EQ(Check_App_Res_Range(&System_Info, f.survey.get(), f.model.get(), &f.fd, 5,
                                      f.calc.data(), f.app_res.data(), nullptr),
                  c.expected)
            << c.value << " ohminv " << c.ohminv;
        if (c.expected == 1) {
            // Interactive stop: the two boxes, then the offer of a trimmed file;
            // the loaded data set's valid flags are not changed.
            const auto boxes = Recorded_Boxes();
            ASSERT_EQ(boxes.size(), 3u);
            EXPECT_EQ(boxes[0].title, "Error in calculated apparent resistivity values");
            EXPECT_EQ(boxes[1].title, "Error in resistivity forward modeliing");
            EXPECT_EQ(boxes[2].title, "Negative Apparent Resistivity");
            EXPECT_NE(boxes[2].text.find("has 1 dodgy"), std::string::npos);
            EXPECT_NE(boxes[2].text.find("Do you want to save a trimmed data set"), std::string::npos);
            EXPECT_EQ(f.valid, std::vector<char>(5, 1));
        }
    }
}

TEST(ForwardRangeCheck, AutomaticRemovalKeepsTheRunGoing)
{
    Range_Fixture f;
    f.model->remove_negative_calc = 1;
    f.calc = {100.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 120.0f, 90.0f};
    f.app_res = {101.0f, 102.0f, 103.0f, 104.0f, 105.0f};
    f.kept[4] = 0;  // already out of use: takes its observed value too
    EXPECT_EQ(Check_App_Res_Range(&System_Info, f.survey.get(), f.model.get(), &f.fd, 5,
                                  f.calc.data(), f.app_res.data(), nullptr),
              0);
    EXPECT_EQ(f.fd.data_removed, 1);
    const std::vector<char> kept = {1, 0, 0, 1, 0};
    const std::vector<float> calc = {100.0f, 102.0f, 103.0f, 120.0f, 105.0f};
    EXPECT_EQ(f.kept, kept);
    EXPECT_EQ(f.calc, calc);
    EXPECT_TRUE(Recorded_Boxes().empty());
}

// A trial model of a step: its invalid values stay for the step to judge,
// with no box, no removal and no stop; the automatic removal still removes.
TEST(ForwardRangeCheck, TrialModelLeavesInvalidValuesToItsStep)
{
    for (int removal = 0; removal <= 1; ++removal) {
        Range_Fixture f;
        f.fd.trial_model = 1;
        f.model->remove_negative_calc = static_cast<uint32_t>(removal);
        f.calc = {100.0f, -3.0f, 110.0f, 120.0f, 90.0f};
        const std::vector<float> before = f.calc;
        EXPECT_EQ(Check_App_Res_Range(&System_Info, f.survey.get(), f.model.get(), &f.fd, 5,
                                      f.calc.data(), f.app_res.data(), nullptr),
                  0);
        EXPECT_TRUE(Recorded_Boxes().empty());
        EXPECT_EQ(f.fd.data_removed, removal);
        EXPECT_EQ(f.kept[1], removal == 1 ? 0 : 1);
        if (removal == 0)
            EXPECT_EQ(f.calc, before);
    }
}

TEST(ForwardRangeCheck, TrimmedFileNameAndUnwrittenFile)
{
    char name[256];
    Trimmed_Data_File_Name("/data/site.a.dat", name, sizeof name);
    EXPECT_STREQ(name, "/data/site.a_trim_pos.dat");
    Trimmed_Data_File_Name("/data.v2/site", name, sizeof name);
    EXPECT_STREQ(name, "/data.v2/site_trim_pos.dat");

    // The user asks for the trimmed file: its failure is told, not reported
    // as saved.
    Range_Fixture f;
    f.calc.assign(5, 100.0f);
    f.calc[0] = -1.0f;
    snprintf(f.survey->data_file_name, sizeof f.survey->data_file_name,
             "/nonexistent-folder/site.a.dat");
    Script_Box_Answers({ANSWER_YES});
    Save_Postive_App_Res(&System_Info, f.survey.get(), f.calc.data(), 5, 0, &Test_Report, nullptr);
    const auto boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].title, "Message");
    // Without a data file name nothing is offered and no file is made in
    // the current folder.
    Start_Report_Recording();
    f.survey->data_file_name[0] = '\0';
    f.valid.assign(5, 1);
    Script_Box_Answers({ANSWER_YES});
    Save_Postive_App_Res(&System_Info, f.survey.get(), f.calc.data(), 5, 0, &Test_Report, nullptr);
    EXPECT_TRUE(Shown_Boxes().empty());
    EXPECT_EQ(f.valid[0], 1);
    EXPECT_NE(access("_trim_pos.dat", F_OK), 0);
    Script_Box_Answers({});
    // The survey of this fixture is built in memory without electrode
    // positions: the writer refuses it instead of reading through a null
    // array, and leaves no file (nor a temporary one) behind.
    {
        char folder_template[] = "/tmp/trim_writeXXXXXX";
        ASSERT_NE(mkdtemp(folder_template), nullptr);
        const std::string folder = std::string(folder_template) + "/";
        snprintf(f.survey->data_file_name, sizeof f.survey->data_file_name, "%ssite.dat", folder.c_str());
        Start_Report_Recording();
        Script_Box_Answers({ANSWER_YES});
        Save_Postive_App_Res(&System_Info, f.survey.get(), f.calc.data(), 5, 0, &Test_Report, nullptr);
        const auto told = Shown_Boxes();
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1].title, "File Error");
        DIR* d = opendir(folder.c_str());
        ASSERT_NE(d, nullptr);
        int entries = 0;
        while (dirent* e = readdir(d))
            entries += e->d_name[0] != '.';
        closedir(d);
        EXPECT_EQ(entries, 0);
        rmdir(folder.c_str());
    }
    // Unattended runs neither ask nor mark.
    Start_Report_Recording();
    f.valid.assign(5, 1);
    Save_Postive_App_Res(&System_Info, f.survey.get(), f.calc.data(), 5, 1, &Test_Report, nullptr);
    EXPECT_TRUE(Shown_Boxes().empty());
    EXPECT_EQ(f.valid[0], 1);
}

// The valid flags of a time-lapse set mark its missing values: the offer of a
// trimmed file leaves them as they were, and a missing value (its calculated
// value is the observed 0) is not counted as a dodgy configuration.
TEST(ForwardRangeCheck, TrimmedFileOfferKeepsMissingValueFlags)
{
    struct Case {
        bool compact;   // only the present values are calculated
        int64_t count;
    };
    const Case cases[] = {{false, 10}, {true, 8}};
    for (const Case& c : cases) {
        Range_Fixture f;
        f.survey->ntime = 2;
        f.survey->complete_series = 0;
        // Five data in two series; datum 1 of series 0 and datum 3 of series 1
        // are missing.
        f.valid.assign(10, 1);
        f.valid[1] = 0;
        f.valid[8] = 0;
        const std::vector<char> flags = f.valid;
        f.survey->data_valid = f.valid.data();
        std::vector<float> calc;
        for (int k = 0; k < 10; ++k) {
            if (c.compact && f.valid[k] != 1)
                continue;
            calc.push_back(f.valid[k] != 1 ? 0.0f : k == 6 ? -2.0f : 100.0f);
        }
        ASSERT_EQ(static_cast<int64_t>(calc.size()), c.count);
        Start_Report_Recording();
        Script_Box_Answers({ANSWER_NO});
        Save_Postive_App_Res(&System_Info, f.survey.get(), calc.data(), c.count, 0, &Test_Report, nullptr);
        const auto boxes = Shown_Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.compact;
        EXPECT_NE(boxes[0].text.find("has 1 dodgy"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(f.valid, flags) << c.compact;
        Script_Box_Answers({});
    }
}

}  // namespace
