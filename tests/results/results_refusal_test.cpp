// Results files that are cut short or malformed are refused with a message
// naming what is wrong; the closing sections are read only when complete.
#include <cmath>
#include <cstring>

#include "results_fixture.h"

namespace {

// Each test writes a results file through the run survey and model, reads it back into the
// separate show survey and model, and judges the outcome by the return value, the last recorded
// message box and the display data. Write_Good_File supplies the text that the tests cut or edit.
class Refusal : public Results_Test {
protected:
    // A normal-grid run of two iterations; returns the file text.
    std::string Write_Good_File(const std::string& path, bool closing)
    {
        Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f});
        const int64_t cells = run_model->nmodel_blocks, n = run_survey->num_data;
        std::vector<float> model(cells + 1), calc(n + 1);
        // The loop includes iteration 0, the starting model, so three saves go to the same path
        // and the last block in the file is iteration 2.
        for (int it = 0; it <= 2; ++it) {
            for (int64_t c = 0; c < cells; ++c)
                model[c] = 30.0f + c + it;
            for (int64_t i = 0; i < n; ++i)
                calc[i] = run_survey->app_res[i] * 1.02f;
            Results_Step step;
            step.iteration = it;
            step.rms = 0.04f;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            // The method returns a string, so the checks must be EXPECT; the ASSERT macros compile
            // only in functions returning void.
            EXPECT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 0);
        }
        if (closing) {
            run_model->nenodes = 4;  // the settings block names the mesh nodes per spacing
            // Resolution holds two runs of values, one per cell each: the first climbs from 0.1 by
            // 0.001 per cell, the second, starting at index cells, is 3.0 throughout.
            std::vector<float> sens(cells), volumes(cells, 2.0f), resolution(2 * cells);
            for (int64_t c = 0; c < cells; ++c) {
                sens[c] = 0.5f + 0.01f * c;
                resolution[c] = 0.1f + 0.001f * c;
                resolution[c + cells] = 3.0f;
            }
            // Append mode keeps the header and iteration blocks already saved; opening with "w"
            // would discard them.
            FILE* f = std::fopen(path.c_str(), "a");
            EXPECT_NE(f, nullptr);
            EXPECT_EQ(Print_Topography_Removal(run_survey.get(), f), 0);
            EXPECT_EQ(Print_Sensitivity_Section(run_survey.get(), cells, sens.data(), volumes.data(), 1, f), 0);
            EXPECT_EQ(Print_Reference_Model_Section(100.0f, -1.0f, f), 0);
            EXPECT_EQ(Print_Resolution_Table(cells, resolution.data(), nullptr, volumes.data(), 2.0f, 1, 0, f), 0);
            EXPECT_EQ(Print_Settings_Section(run_model.get(), run_survey.get(), f), 0);
            EXPECT_EQ(Print_System_Section(&si, 1, 10, 10, 10, f), 0);
            // Closing flushes the buffered sections to disk, which File_Text needs in order to
            // return the whole file.
            std::fclose(f);
        }
        return File_Text(path);
    }

    std::string Last_Box() const
    {
        const auto boxes = Recorded_Boxes();
        // With no box recorded this gives an empty string, so a search for message text fails the
        // test instead of calling back() on an empty list.
        return boxes.empty() ? std::string() : boxes.back().text;
    }
};

TEST_F(Refusal, Closing_Sections_Are_Read_When_Complete)
{
    const std::string path = Path("closing.inv");
    Write_Good_File(path, true);
    // This must stop the test on failure, since a refused file leaves results_display null and the
    // lines below dereference it.
    ASSERT_EQ(Read_Results(path), 1) << Last_Box();
    const Results_Display_Data* d = show_model->results_display;
    const int64_t cells = show_model->nmodel_blocks;
    EXPECT_EQ(d->sensitivity_present, 1);
    EXPECT_EQ(d->sensitivity_per_volume, 1);
    EXPECT_NEAR(d->cell_sensitivity[cells - 1], 0.5f + 0.01f * (cells - 1), 1e-6);
    // Cell 3 was written with sensitivity 0.5 + 0.03 = 0.53 and volume 2.0, so the value per
    // volume is 0.265.
    EXPECT_NEAR(d->cell_sensitivity_per_volume[3], (0.5f + 0.03f) / 2.0f, 1e-6);
    EXPECT_EQ(d->use_reference_model, 1);
    // The reference is written as 100 but held as its natural logarithm, about 4.605.
    EXPECT_NEAR(d->reference_resistivity, std::log(100.0f), 1e-5);
    EXPECT_EQ(d->resolution_present, 1);
    EXPECT_EQ(d->psf_present, 1);
    EXPECT_NEAR(d->cell_resolution[5], 0.105f, 1e-6);
    EXPECT_NEAR(d->cell_resolution[cells + 5], 3.0f, 1e-6);
    EXPECT_EQ(d->nodes_per_spacing, 4);
}

TEST_F(Refusal, Cut_Sensitivity_Section_Shows_Nothing)
{
    const std::string path = Path("cut_closing.inv");
    std::string text = Write_Good_File(path, true);
    // Cutting at the first "Average Sensitivity" also drops the resolution table, which was
    // written later. The read still succeeds because the iteration blocks before the cut are
    // whole.
    text.resize(text.find("Average Sensitivity"));
    Write_Text(path, text);
    ASSERT_EQ(Read_Results(path), 1);
    EXPECT_EQ(show_model->results_display->sensitivity_present, 0);
    EXPECT_EQ(show_model->results_display->resolution_present, 0);
}

TEST_F(Refusal, Truncated_And_Malformed_Files_Are_Refused)
{
    const std::string path = Path("good.inv");
    const std::string good = Write_Good_File(path, false);
    // Searching from the end finds the blocks of the last iteration, which is why the messages
    // expected below name iteration block 2.
    const size_t second = good.rfind("MODEL\n");
    const size_t calc = good.rfind("CALCULATED");
    // A level count far beyond the layer arrays.
    std::string huge = good;
    // The pattern is the level count, 2 for three depths, followed by the first depth of zero.
    // Only the three characters of the count and its line breaks are replaced, so the depths stay
    // as written.
    const size_t layers_at = huge.find("\n2\n      0.000000");
    ASSERT_NE(layers_at, std::string::npos);
    huge.replace(layers_at, 3, "\n99999\n");
    struct Edit {
        const char* name;
        std::string text;
        const char* message;
    } edits[] = {
        {"cut inside the second iteration", good.substr(0, calc + 40), "ends inside iteration block 2"},
        {"cut inside the model", good.substr(0, second + 60), "ends inside iteration block 2"},
        {"level label missing",
         good.substr(0, second) + "MODEL\nxx 1\n" + good.substr(good.find('\n', second + 6) + 1),
         "no label for model layer 1"},
        {"level count beyond the arrays", huge, "number of model levels (99999)"},
    };
    for (const Edit& e : edits) {
        // Recording is restarted for every edit, ahead of the read whose message is checked.
        Start_Box_Recording();
        const std::string cut = Path("edited.inv");
        Write_Text(cut, e.text);
        EXPECT_EQ(Read_Results(cut), 0) << e.name;
        EXPECT_NE(Last_Box().find(e.message), std::string::npos) << e.name << ": " << Last_Box();
        // A refusal must leave no display data behind, not even the part read before the fault.
        EXPECT_EQ(show_model->results_display, nullptr) << e.name;
    }
}

TEST_F(Refusal, Short_Or_Missing_File)
{
    const std::string path = Path("short.inv");
    Write_Text(path, std::string(499, 'x'));
    EXPECT_EQ(Read_Results(path), 0);
    EXPECT_NE(Last_Box().find("Size of file is 499"), std::string::npos);
    EXPECT_EQ(Read_Results(Path("absent.inv")), 0);
    EXPECT_NE(Last_Box().find("Problem in accesing file"), std::string::npos);
}

TEST_F(Refusal, Unwritable_Results_File_Is_Reported_Once)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f});
    const int64_t cells = run_model->nmodel_blocks, n = run_survey->num_data;
    std::vector<float> model(cells + 1, 10.0f), calc(n + 1, 10.0f);
    Results_Step step;
    step.model = model.data();
    step.calculated = calc.data();
    const std::string path = Path("no_such_folder/run.inv");
    float misfit = 0;
    // Every save must return 1, but the user should see one box, not three; results_save_failed
    // carries the failure between calls.
    for (int it = 0; it < 3; ++it) {
        step.iteration = it;
        EXPECT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 1);
    }
    EXPECT_EQ(run_model->results_save_failed, 1);
    int boxes = 0;
    // Boxes are counted by title, each match adding 1, so boxes with other titles do not affect
    // the result.
    for (const auto& b : Recorded_Boxes())
        boxes += b.title == "File Error";
    EXPECT_EQ(boxes, 1);
}

}  // namespace
