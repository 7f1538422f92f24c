// Display values read from the buffer files of a results file that the
// results writer wrote and Read_Inversion_File read back; legends.
#include <cmath>
#include <cstring>
#include <functional>

#include <unistd.h>

#include "plot/display_data.h"
#include "results/results_fixture.h"

namespace {

// Model value of cell c, series t (from 0), iteration it.
using Model_Rule = std::function<float(int64_t c, int64_t t, int it)>;

class Display_Values : public Results_Test {
protected:
    // An ntime of 0 or 1 both count as one series, so buffer sizes and loops built on this never
    // come out empty for a survey without time-lapse data.
    int64_t Series() const { return run_survey->ntime > 1 ? run_survey->ntime : 1; }
    int64_t Cells() const { return run_model->nmodel_blocks; }

    // Saves steps 0 to iterations inclusive from run_survey and run_model, then has the file read
    // back. The tests call this before Request, which takes its paths and counts from what the
    // read leaves in si, show_survey and show_model.
    void Write_Run(const std::string& path, int iterations, const Model_Rule& res, const Model_Rule& ip)
    {
        const int64_t cells = Cells(), ns = Series(), n = run_survey->num_data;
        const bool has_ip = run_survey->ip_type > 0;
        for (int it = 0; it <= iterations; ++it) {
            std::vector<float> model(cells * ns + 1), ip_model(cells * ns + 1), calc(n * ns + 1), calc_ip(n * ns + 1);
            for (int64_t t = 0; t < ns; ++t)
                for (int64_t c = 0; c < cells; ++c) {
                    // Series follow one another in blocks of cells values: with 10 cells, cell 3
                    // of the second series (t = 1) lies at index 13. The rules get t from 0,
                    // whereas a display request counts series from 1.
                    model[c + t * cells] = res(c, t, it);
                    ip_model[c + t * cells] = ip(c, t, it);
                }
            for (int64_t k = 0; k < n * ns; ++k) {
                // The value differs for each datum and iteration, so a read from the wrong place
                // shows up: datum 4 of iteration 2 is 40 + 2 + 2 = 44.
                calc[k] = 40.0f + 0.5f * k + it;
                calc_ip[k] = 0.02f;
            }
            Results_Step step;
            step.iteration = it;
            step.rms = 0.05f;
            step.model = model.data();
            // A survey without IP passes null here and for calculated_ip, although both buffers
            // are filled in every case.
            step.ip_model = has_ip ? ip_model.data() : nullptr;
            step.calculated = calc.data();
            step.calculated_ip = has_ip ? calc_ip.data() : nullptr;
            float misfit = 0;
            ASSERT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 0);
        }
        ASSERT_EQ(Read_Results(path), 1);
        Start_Box_Recording();   // only the boxes of the display reads count from here
    }

    // Describes one read of the buffer files: series counts from 1, and quantity 0 is resistivity,
    // 1 is IP. The change fields keep their defaults, so a test that wants changes sets them
    // afterwards.
    Display_Values_Request Request(int iteration, int series, int quantity) const
    {
        Display_Values_Request rq;
        rq.model_file = si.Rt2file_X_Path;
        rq.data_file = si.Rm2file_X_Path;
        rq.model_count = show_model->results_display->iterations_read;
        // Both counts start out equal. The truncation test later raises model_count alone to make
        // it disagree with the file.
        rq.iterations_read = rq.model_count;
        rq.iteration = iteration;
        rq.series = series;
        rq.quantity = quantity;
        rq.ip_type = show_survey->ip_type;
        rq.nmodel = show_model->nmodel_blocks;
        rq.num_data = show_survey->num_data;
        rq.ntime = show_survey->ntime;
        return rq;
    }
};

struct Fixture_Case {
    const char* file;
    std::vector<float> depths;
};

class Display_Values_Fixtures : public Display_Values, public ::testing::WithParamInterface<Fixture_Case> {};

TEST_P(Display_Values_Fixtures, EveryIterationAndSeriesReturnsTheWrittenModel)
{
    Load_Run(GetParam().file, GetParam().depths);
    // Cell, series and iteration each add their own step, so a mixed-up index changes the result.
    // Cell 4, t = 1, iteration 1 gives 20 + 1 + 7 + 3 = 31 ohm.m; the IP rule gives 0.0129 there,
    // expected back as 12.9 mV/V.
    auto res = [](int64_t c, int64_t t, int it) { return 20.0f + 0.25f * c + 7.0f * t + 3.0f * it; };
    auto ip = [](int64_t c, int64_t t, int it) { return 0.011f + 0.0001f * c + 0.0005f * t + 0.001f * it; };
    Write_Run(Path("run.inv"), 2, res, ip);
    const int64_t cells = Cells(), n = run_survey->num_data;
    std::vector<float> values(cells), calculated(n);
    const bool has_ip = run_survey->ip_type > 0;
    // Iteration 0 is written too but not requested, so the reader has to step over it to reach the
    // right values.
    for (int it = 1; it <= 2; ++it)
        for (int t = 1; t <= Series(); ++t)
            for (int quantity : {0, 1}) {
                if (quantity == 1 && !has_ip)
                    continue;
                Display_Values_Request rq = Request(it, t, quantity);
                // Clears what the previous read left, so that old calculated values cannot satisfy
                // the comparison below.
                std::fill(calculated.begin(), calculated.end(), -1.0f);
                ASSERT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 1);
                for (int64_t c = 0; c < cells; ++c) {
                    // IP values are shown in mV/V.
                    const float want = quantity == 1 ? 1000.0f * ip(c, t - 1, it) : res(c, t - 1, it);
                    ASSERT_NEAR(values[c], want, 2e-3f) << "iteration " << it << " series " << t << " cell " << c;
                }
                // Calculated values are compared only for resistivity in a single series, where
                // datum i is simply element i of what was written.
                if (Series() == 1 && quantity == 0)
                    for (int64_t i = 0; i < n; ++i)
                        ASSERT_NEAR(calculated[i], 40.0f + 0.5f * i + it, 1e-3f) << i;
            }
    EXPECT_TRUE(Recorded_Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Results, Display_Values_Fixtures,
                         ::testing::Values(Fixture_Case{"normal_wenner.dat", {0.0f, 0.5f, 1.1f, 1.8f}},
                                           Fixture_Case{"nonuniform_dipole_ip.dat", {0.0f, 0.4f, 0.9f, 1.6f}},
                                           Fixture_Case{"normal_wenner_timelapse.dat", {0.0f, 0.5f, 1.2f}},
                                           Fixture_Case{"writer_general_ip_timelapse.dat", {0.0f, 0.6f, 1.3f}}),
                         [](const ::testing::TestParamInfo<Fixture_Case>& info) {
                             std::string name = info.param.file;
                             // Cuts the name at the first dot, because GoogleTest accepts only
                             // letters, digits and underscores in a parameter name:
                             // normal_wenner.dat becomes normal_wenner.
                             return name.substr(0, name.find('.'));
                         });

TEST_F(Display_Values, TruncatedBufferFilesGiveTheirMessages)
{
    Load_Run("nonuniform_dipole_ip.dat", {0.0f, 0.4f, 0.9f, 1.6f});
    auto res = [](int64_t c, int64_t, int it) { return 30.0f + c + it; };
    auto ip = [](int64_t, int64_t, int) { return 0.01f; };
    Write_Run(Path("run.inv"), 2, res, ip);
    std::vector<float> values(Cells()), calculated(run_survey->num_data);
    // Both lengths are taken while the files are whole; the cuts below are measured from them, and
    // the model file is later brought back to its full length.
    const off_t model_bytes = static_cast<off_t>(File_Text(si.Rt2file_X_Path).size());
    const off_t data_bytes = static_cast<off_t>(File_Text(si.Rm2file_X_Path).size());

    // Files written for fewer iterations than asked for: the resistivity
    // values of iteration 1 are there, but the file is not what the display
    // believes it is.
    Display_Values_Request rq = Request(1, 1, 0);
    // The untouched request succeeds first, which ties the failure that follows to the changed
    // model_count alone.
    EXPECT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 1);
    rq.model_count = 3;
    EXPECT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 0);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text, "Error in reading temporary file\nwith model resistivity values.");
    // rt2file_x.bin cut short, for either quantity.
    ASSERT_EQ(truncate(si.Rt2file_X_Path, model_bytes - 4), 0);
    // The file lacks just its last 4 bytes, one float, yet a request for iteration 1 is refused.
    // An IP request gives the same resistivity message.
    for (int quantity : {0, 1}) {
        Start_Box_Recording();
        rq = Request(1, 1, quantity);
        EXPECT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 0);
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_EQ(Recorded_Boxes()[0].title, "Error Message");
        EXPECT_EQ(Recorded_Boxes()[0].text, "Error in reading temporary file\nwith model resistivity values.");
    }
    // rm2file_x.bin cut short.
    ASSERT_EQ(truncate(si.Rt2file_X_Path, model_bytes), 0);
    // The model file has its full length again, with zeros in the last 4 bytes, since truncate
    // pads a file it lengthens. Only the data file is short from here on, hence the other message.
    Start_Box_Recording();
    ASSERT_EQ(truncate(si.Rm2file_X_Path, data_bytes / 2 - 4), 0);
    rq = Request(2, 1, 0);
    EXPECT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 0);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text, "Error in reading temporary file\nwith model apparent resistivity values.");
    // A missing file counts as a short read.
    Start_Box_Recording();
    rq.model_file = "/nonexistent/rt2file_x.bin";
    EXPECT_EQ(Read_Display_Values(&rq, values.data(), calculated.data(), nullptr), 0);
    // The data file is still cut short as well, but one box is expected, not one for each file.
    EXPECT_EQ(Recorded_Boxes().size(), 1u);
}

TEST_F(Display_Values, TimeLapseChangesAgainstTheFirstSeries)
{
    Load_Run("writer_general_ip_timelapse.dat", {0.0f, 0.6f, 1.3f});
    // The cases below ask for series 2 and for IP, so the data file has to provide both.
    ASSERT_GE(Series(), 2);
    ASSERT_GT(run_survey->ip_type, 0);
    // Series 1 at 100 ohm.m and 2.0 mV/V, the later ones at 120 and 2.5; one
    // cell at 0 ohm.m in every series, where no logarithm or ratio exists.
    auto res = [](int64_t c, int64_t t, int) { return c == 1 ? 0.0f : t == 0 ? 100.0f : 120.0f; };
    auto ip = [](int64_t, int64_t t, int) { return t == 0 ? 0.0020f : 0.0025f; };
    Write_Run(Path("run.inv"), 1, res, ip);
    std::vector<float> values(Cells());
    const struct {
        int series, quantity, change_type;
        float change;
    } cases[] = {{2, 0, 0, 20.0f}, {2, 0, 1, 18.2322f}, {2, 1, 1, 0.5f}, {1, 0, 1, 0.0f}, {1, 1, 0, 0.0f}};
    // With change_type 1 resistivity gives 100 ln(120/100) = 18.2322, while IP gives the plain
    // difference 2.5 - 2.0 = 0.5 mV/V. Series 1 is compared with itself and gives 0. For
    // change_type 0 the base of 100 makes 20 both the difference and the percentage.
    for (const auto& c : cases) {
        Display_Values_Request rq = Request(1, c.series, c.quantity);
        rq.show_model_change = 1;
        rq.change_type = c.change_type;
        // The calculated values are not wanted here, and the read must accept null for them.
        ASSERT_EQ(Read_Display_Values(&rq, values.data(), nullptr, nullptr), 1);
        EXPECT_NEAR(values[0], c.change, 2e-3f) << c.series << " " << c.quantity << " " << c.change_type;
        // Cells 0 and 2 lie on either side of the 0 ohm.m cell, so this also shows that the
        // special case stays within its own cell.
        EXPECT_NEAR(values[2], c.change, 2e-3f);
        EXPECT_FALSE(std::isnan(values[1]));
        // Only the resistivity rule sets cell 1 to 0. Its IP changes like that of the other cells,
        // by 0.5 in series 2.
        if (c.quantity == 0)
            EXPECT_NEAR(values[1], 0.0f, 1e-6f);   // 0 against 0: v - b
    }
    EXPECT_TRUE(Recorded_Boxes().empty());
}

TEST(Model_Legend, TextsByQuantity)
{
    // The unit argument ends each text except plain resistivity, which has its own Ohm.m. The voi
    // value is varied only for quantity 3, and the unlisted quantity 9 falls back to the
    // resistivity text.
    const struct {
        int quantity, voi, change;
        const char* text;
    } cases[] = {{0, 0, 0, "Resistivity in Ohm.m"},
                 {1, 0, 0, "IP in mV/V"},
                 {2, 0, 0, "Sensitivity mV/V"},
                 {3, 0, 0, "Normalized VOI values mV/V"},
                 {3, 1, 0, "Smoothed VOI values mV/V"},
                 {3, 2, 0, "Original VOI values mV/V"},
                 {3, 3, 0, "Smoothed normalized VOI values mV/V"},
                 {4, 0, 0, "Model resolution values mV/V"},
                 {5, 0, 0, "Spread function values mV/V"},
                 {9, 0, 0, "Resistivity in Ohm.m"},
                 {0, 0, 1, "Percentage change in resistivity mV/V"},
                 {1, 0, 1, "Change in IP mV/V"}};
    for (const auto& c : cases) {
        char text[128];
        Model_Legend_Text(c.quantity, c.voi, c.change, "mV/V", text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
