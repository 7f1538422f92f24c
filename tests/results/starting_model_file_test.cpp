// The starting model of a run taken from an earlier results file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/reporter.h"
#include "results/results_file.h"
#include "results/results_fixture.h"
#include "results/starting_model_file.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Fixture that writes a results file with a known value in each model cell and then reads a
// starting model back from it. Load_Run has to come first in a test, since Write_Results takes its
// cell and data counts from run_model and run_survey.
class Model_For_Input : public Results_Test {
protected:
    void SetUp() override
    {
        Results_Test::SetUp();
        Set_Quiet_Boxes(true);
        // The folder is stored with its closing slash; the first test looks in this same folder
        // for buffer files left behind.
        std::snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s/", folder.c_str());
    }
    // A results file of the fixture with iterations whose model is
    // 10 + iteration + cell / 100.
    void Write_Results(const std::string& path, int iterations)
    {
        const int64_t cells = run_model->nmodel_blocks, n = run_survey->num_data;
        // Iteration 0 is saved too, so a count of 3 writes four models and a count of 0 writes
        // one.
        for (int it = 0; it <= iterations; ++it) {
            std::vector<float> model(static_cast<size_t>(cells) + 1), calc(static_cast<size_t>(n) + 1, 50.0f);
            // The value tells both iteration and cell: cell 7 of iteration 3 holds 13.07.
            for (int64_t c = 0; c < cells; ++c)
                model[c] = 10.0f + it + c / 100.0f;
            Results_Step step;
            step.iteration = it;
            step.rms = 0.05f;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            ASSERT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 0);
        }
    }
};

TEST_F(Model_For_Input, TheLastModelOfAMatchingFile)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f, 2.6f});
    const std::string path = Path("earlier.inv");
    Write_Results(path, 3);
    const int64_t cells = run_model->nmodel_blocks;
    // The file's models hold 10 or more, so a cell still at -1 was not copied.
    std::vector<float> start(static_cast<size_t>(cells), -1.0f);
    run_model->model_from_file = 0;
    ASSERT_EQ(Read_Inversion_Model_From_File(&si, path.c_str(), run_survey.get(), run_model.get(), start.data(),
                                             nullptr),
              0);
    EXPECT_EQ(run_model->model_from_file, 1);
    // 13 is 10 plus iteration 3; a model of an earlier iteration would be off by at least 1.
    for (int64_t c = 0; c < cells; ++c)
        ASSERT_NEAR(start[c], 13.0f + c / 100.0f, 1e-3f) << c;
    // Its own buffer files are gone again, the run's were never touched.
    EXPECT_FALSE(std::ifstream(folder + "/start_rt2file_x.bin").good());
}

TEST_F(Model_For_Input, AnotherGridOrNoIterationCopiesNothing)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f, 2.6f});
    const std::string none = Path("none.inv");
    // A file that holds iteration 0 alone is refused as invalid.
    Write_Results(none, 0);
    const std::string other = Path("other.inv");
    Write_Results(other, 2);
    // The count is taken before the run's model is made smaller below, so the buffer covers the
    // file's whole model.
    const int64_t cells = run_model->nmodel_blocks;
    std::vector<float> start(static_cast<size_t>(cells), -1.0f);
    run_model->model_from_file = 0;
    Start_Box_Recording();
    EXPECT_EQ(Read_Inversion_Model_From_File(&si, none.c_str(), run_survey.get(), run_model.get(), start.data(),
                                             nullptr),
              1);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_NE(Recorded_Boxes().back().text.find("Invalid inversion output file!"), std::string::npos);
    // The run's model has one layer less than the file's.
    run_model->nmodel_blocks -= run_model->layer_blocks_x[0] * run_model->layer_blocks_y[0];
    EXPECT_EQ(Read_Inversion_Model_From_File(&si, other.c_str(), run_survey.get(), run_model.get(), start.data(),
                                             nullptr),
              1);
    EXPECT_NE(Recorded_Boxes().back().text.find("Inversion model does not have same"), std::string::npos);
    // The same buffer served both refused reads, so one pass shows that neither wrote to it.
    for (float v : start)
        ASSERT_EQ(v, -1.0f);
    EXPECT_EQ(run_model->model_from_file, 0);
}

}  // namespace
