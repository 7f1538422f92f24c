// The statistics windows' computations on hand-made values: the doubling
// bins of the apparent-resistivity histogram, the misfit bin widths, the
// error analysis (floor, normalised misfits, relative misfits, missing IP,
// noise estimate), the correlation plot drawn at hand-computed pixels, and
// the forward model file of a small model.
#include <memory>

#include "display/statistics.h"
#include "display_shell.h"
#include "results/display_records.h"

namespace {

using namespace display_test;

class Statistics : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("statistics"); }

    Statistics_Window_Record st;
    void SetUp() override
    {
        Display_Shell::SetUp();
        st = Statistics_Window_Record();
        ASSERT_EQ(Allocate_Statistics_Arrays(&st, 64), 0);
    }
    void TearDown() override
    {
        Free_Statistics_Arrays(&st);
        Display_Shell::TearDown();
    }
    void Fill(int k, const std::vector<float>& v)
    {
        for (size_t i = 0; i < v.size(); ++i)
            st.value_arrays[k][i] = v[i];
    }
};

TEST_F(Statistics, DoublingBinsDropEmptyEndsAndCountBoundariesBelow)
{
    struct Case {
        std::vector<float> values;
        std::vector<float> lower_edges;
        std::vector<int> counts;
    } cases[] = {
        // b0 = 0.1; 14 bins 0.1 ... 819.2; the two empty bins below 0.4 and
        // the empty top bin go.
        {{0.5f, 700.0f},
         {0.4f, 0.8f, 1.6f, 3.2f, 6.4f, 12.8f, 25.6f, 51.2f, 102.4f, 204.8f, 409.6f},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // All in (b0, 2 b0]: two bins, the second empty, none dropped.
        {{1.5f, 1.9f, 1.2f}, {1.0f, 2.0f}, {3, 0}},
    };
    for (const Case& c : cases) {
        Build_Stat_Bins(c.values.data(), static_cast<int64_t>(c.values.size()), &st);
        ASSERT_EQ(st.num_bars, static_cast<int>(c.lower_edges.size())) << c.values[0];
        for (size_t j = 0; j < c.lower_edges.size(); ++j) {
            EXPECT_NEAR(st.bounds[j], c.lower_edges[j], 1e-4f * c.lower_edges[j]) << j;
            EXPECT_EQ(st.bin_count[j], c.counts[j]) << j;
        }
    }
    // A value on a boundary (the boundaries double in single precision, so
    // the one computed is taken) is counted in the bin below it.
    const float two[2] = {0.5f, 700.0f};
    Build_Stat_Bins(two, 2, &st);
    const float edge = st.bounds[1];
    EXPECT_NEAR(edge, 0.8f, 1e-5f);
    const float four[4] = {0.5f, edge, 1.0f, 700.0f};
    Build_Stat_Bins(four, 4, &st);
    EXPECT_EQ(st.bounds[1], edge);
    EXPECT_EQ(st.bin_count[0], 2);
    EXPECT_EQ(st.bin_count[1], 1);
}

TEST_F(Statistics, MisfitBinWidths)
{
    const struct {
        float maximum;
        int ip;
        float width;
    } cases[] = {{0.3f, 0, 0.01f}, {0.31f, 0, 0.02f}, {3.1f, 0, 0.2f}, {3.0f, 0, 0.1f},
                 {0.2f, 1, 0.01f}, {0.1f, 1, 0.015f}, {50.0f, 1, 5.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Misfit_Bin_Width(c.maximum, c.ip), c.width) << c.maximum << " ip " << c.ip;
}

TEST_F(Statistics, ErrorFloorAndNormalisedMisfitsByHand)
{
    // 8 errors, fraction 0.25: the two smallest |e| are 1 and 2, so the
    // floor is 0.1 x 1.5.
    float e[8] = {4, -1, 3, 2, 8, 6, 5, 7};
    EXPECT_FLOAT_EQ(Add_Error_Floor(8, e, 0.25f), 0.15f);
    const float raised[8] = {4.15f, 1.15f, 3.15f, 2.15f, 8.15f, 6.15f, 5.15f, 7.15f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(e[i], raised[i]);
    // 3 x 0.1 rounds to no datum: the smallest one is used.
    float few[3] = {5, 2, 9};
    EXPECT_FLOAT_EQ(Add_Error_Floor(3, few, 0.1f), 0.2f);
    EXPECT_FLOAT_EQ(few[1], 2.2f);

    // A zero error counts as a misfit of 1.
    const float first[2] = {10, 20}, second[2] = {10, 18}, divisor[2] = {0, 1};
    float mean = 0;
    const float rms = Relative_Misfit_Statistics(2, first, second, divisor, &mean);
    EXPECT_FLOAT_EQ(mean, 1.5f);
    EXPECT_FLOAT_EQ(rms, std::sqrt(2.5f));
}

TEST_F(Statistics, LogRelativeAndIPMisfits)
{
    // Log misfits 0.1 and 0.3: L1 0.2, L2 sqrt(0.05).
    st.num_data = 2;
    Fill(STAT_OBS_RES, {100.0f, 200.0f});
    Fill(STAT_CAL_RES, {100.0f * std::exp(0.1f), 200.0f * std::exp(-0.3f)});
    Compute_Error_Analysis(&st);
    EXPECT_EQ(st.log_misfits, 1);
    EXPECT_NEAR(st.res_mean, 0.2f, 1e-6f);
    EXPECT_NEAR(st.res_rms, std::sqrt(0.05f), 1e-6f);
    EXPECT_NEAR(st.value_arrays[STAT_PLOT_MEASURED][1], std::log10(200.0f), 1e-6f);

    // One value that is not positive: relative misfits |o - c| / |o|, and
    // |o - c| / ((|o| + |c|) / 2) where o is 0.
    st.num_data = 3;
    Fill(STAT_OBS_RES, {100.0f, 0.0f, 50.0f});
    Fill(STAT_CAL_RES, {110.0f, 10.0f, 40.0f});
    Compute_Error_Analysis(&st);
    EXPECT_EQ(st.log_misfits, 0);
    EXPECT_NEAR(st.value_arrays[STAT_RES_MISFIT][0], 0.1f, 1e-6f);
    EXPECT_NEAR(st.value_arrays[STAT_RES_MISFIT][1], 2.0f, 1e-6f);
    EXPECT_NEAR(st.value_arrays[STAT_RES_MISFIT][2], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(st.value_arrays[STAT_PLOT_MEASURED][2], 50.0f);

    // An observed IP of 850 is a missing reading: both IP values count as 0;
    // a calculated 900 beside a valid reading takes the reading.
    st.num_data = 3;
    st.ip_type = 1;
    st.show_ip_misfit = 1;
    Fill(STAT_OBS_RES, {100.0f, 100.0f, 100.0f});
    Fill(STAT_CAL_RES, {100.0f, 100.0f, 100.0f});
    Fill(STAT_OBS_IP, {850.0f, 20.0f, 30.0f});
    Fill(STAT_CAL_IP, {10.0f, 900.0f, 27.0f});
    Compute_Error_Analysis(&st);
    EXPECT_EQ(st.value_arrays[STAT_OBS_IP_COPY][0], 0.0f);
    EXPECT_EQ(st.value_arrays[STAT_CAL_IP_COPY][0], 0.0f);
    EXPECT_EQ(st.value_arrays[STAT_CAL_IP_COPY][1], 20.0f);
    EXPECT_FLOAT_EQ(st.value_arrays[STAT_SHOWN_MISFIT][2], 3.0f);
    EXPECT_FLOAT_EQ(st.ip_mean, 1.0f);
    EXPECT_FLOAT_EQ(st.maximum, 3.0f);
}

TEST_F(Statistics, NoiseEstimateOfAHalfSpace)
{
    // Geometric factors of dipole-dipole arrays (a = 1, n = 1 .. 4 and
    // a = 2, n = 1): pi a n (n + 1) (n + 2). Data of a 100 ohm.m half-space
    // with resistance errors of exactly +-0.01 ohm.
    std::vector<float> k;
    for (int n = 1; n <= 4; ++n)
        k.push_back(static_cast<float>(M_PI * n * (n + 1) * (n + 2)));
    k.push_back(static_cast<float>(M_PI * 2 * 1 * 2 * 3));
    const int64_t count = static_cast<int64_t>(k.size());
    std::vector<float> observed(count), calculated(count, 100.0f), errors(count, -1.0f);
    for (int64_t i = 0; i < count; ++i)
        observed[i] = 100.0f + (i % 2 ? -0.01f : 0.01f) * k[i];
    float mean = 0;
    ASSERT_EQ(Set_Errors_From_Mean_Misfit(count, 0, observed.data(), calculated.data(), k.data(), errors.data(), &mean),
              0);
    EXPECT_NEAR(mean, 0.01f, 1e-5f);
    for (int64_t i = 0; i < count; ++i)
        EXPECT_NEAR(errors[i], 0.01f * k[i], 1e-4f * k[i]) << i;
    // Resistance data: one common error.
    ASSERT_EQ(Set_Errors_From_Mean_Misfit(2, 1, observed.data(), calculated.data(), k.data(), errors.data(), &mean), 0);
    EXPECT_FLOAT_EQ(errors[0], mean);
    EXPECT_FLOAT_EQ(errors[1], mean);
    // Negative factors count by their size; errors are never negative.
    std::vector<float> signed_k = {-k[0], k[1]};
    ASSERT_EQ(Set_Errors_From_Mean_Misfit(2, 0, observed.data(), calculated.data(), signed_k.data(), errors.data(),
                                          &mean),
              0);
    EXPECT_NEAR(mean, 0.01f, 1e-5f);
    EXPECT_GT(errors[0], 0.0f);
    // No factor to go by: the errors stay as they were.
    std::vector<float> zero(count, 0.0f), kept(count, 7.0f);
    EXPECT_EQ(Set_Errors_From_Mean_Misfit(count, 0, observed.data(), calculated.data(), zero.data(), kept.data(), &mean),
              1);
    EXPECT_EQ(kept[0], 7.0f);
}

TEST_F(Statistics, CorrelationPlotAtHandComputedPixels)
{
    // Log misfits 0.1 and 0.3 of three data; the plotted values are set by
    // hand afterwards: measured 1, 2, 3 and calculated 1.5, 2.5, 2 give the
    // range 0.96 .. 3.04 and, on a square of 208 pixels, 100 pixels a unit.
    st.num_data = 3;
    Fill(STAT_OBS_RES, {100.0f, 200.0f, 300.0f});
    Fill(STAT_CAL_RES, {100.0f * std::exp(0.1f), 200.0f * std::exp(-0.3f), 300.0f * std::exp(0.2f)});
    Compute_Error_Analysis(&st);
    Fill(STAT_PLOT_MEASURED, {1.0f, 2.0f, 3.0f});
    Fill(STAT_PLOT_CALCULATED, {1.5f, 2.5f, 2.0f});
    st.selected_flags[0] = 1, st.selected_flags[1] = 0, st.selected_flags[2] = 1;
    st.selected_count = 2;
    st.char_width = 8, st.char_height = 16;
    st.window_width = 1200, st.window_height = 800;
    st.histogram_end = 300, st.histogram_y = 500;
    st.histogram_width = st.histogram_height = 208;
    Draw_Context* dc = Create_Image_Context(1200, 800);
    ASSERT_NE(dc, nullptr);
    Record_Texts(true);
    Draw_Correlation_Plot(&st, 0, &Graphics_Settings, dc);
    Save_Image_File(dc, (start_folder + "/statistics_correlation_plot.png").c_str(), IMAGE_PNG);
    const int x0 = 300 + 24 * 8, y0 = 500;
    EXPECT_EQ(st.plot_x, x0);
    EXPECT_EQ(st.plot_width, 208);
    const Colour black = Graphics_Settings.colours[24], red = Graphics_Settings.colours[26];
    // The diagonal from the bottom-left to the top-right corner.
    for (int t : {20, 80, 150, 200})
        EXPECT_EQ(Get_Pixel(dc, x0 + t, y0 - t), black) << t;
    // Plus signs: datum 0 at (4, 54), datum 2 at (204, 104) black; datum 1,
    // cut off, at (104, 154) red. Their arm ends (3 pixels out) are checked.
    const struct {
        int dx, dy;
        Colour c;
    } marks[] = {{4, 54, black}, {204, 104, black}, {104, 154, red}};
    for (const auto& m : marks) {
        EXPECT_EQ(Get_Pixel(dc, x0 + m.dx + 3, y0 - m.dy), m.c) << m.dx;
        EXPECT_EQ(Get_Pixel(dc, x0 + m.dx, y0 - m.dy - 3), m.c) << m.dx;
        EXPECT_EQ(Get_Pixel(dc, x0 + m.dx + 2, y0 - m.dy + 2), Rgb(255, 255, 255)) << m.dx;
    }
    EXPECT_NE(Find_Recorded_Text("Measured and calculated apparent resistivy correlation plot"), nullptr);
    EXPECT_NE(Find_Recorded_Text("Measured apparent resistivity (ohm.m)"), nullptr);
    // L1 = (0.1 + 0.3 + 0.2) / 3, L2 = sqrt((0.01 + 0.09 + 0.04) / 3).
    EXPECT_NE(Find_Recorded_Text("L1-norm data misift = 20.00%,  L2-norm data misfit = 21.60%"), nullptr);
    // Log ticks: the label 100 (10^2) under the x axis at 104 pixels,
    // centred by its width in the font.
    const Recorded_Text* label = Find_Recorded_Text("100");
    ASSERT_NE(label, nullptr);
    Text_Size size;
    Get_Text_Extent(dc, "100", 3, &size);
    EXPECT_EQ(label->x, x0 + 104 - size.width / 2);
    Record_Texts(false);
    Delete_Image_Context(dc);
}

TEST_F(Statistics, IPDataDrawResistivityBelowAndIPAbove)
{
    // IP misfits 2, 0 and 3: L1 5/3, L2 sqrt(13/3); both plots share the
    // selection of the IP misfits (at most 2.5 kept).
    st.num_data = 3;
    st.ip_type = 1;
    st.show_ip_misfit = 1;
    Fill(STAT_OBS_RES, {100.0f, 200.0f, 300.0f});
    Fill(STAT_CAL_RES, {105.0f, 190.0f, 300.0f});
    Fill(STAT_OBS_IP, {10.0f, 20.0f, 30.0f});
    Fill(STAT_CAL_IP, {12.0f, 20.0f, 27.0f});
    Compute_Error_Analysis(&st);
    Build_Misfit_Bins(&st);
    EXPECT_FLOAT_EQ(st.bin_width, 0.2f);   // largest IP misfit 3: below 6, not below 3
    st.char_width = 8, st.char_height = 16;
    st.window_width = 1400, st.window_height = 900;
    st.limits_placed = 0;
    Draw_Context* dc = Create_Image_Context(1400, 900);
    ASSERT_NE(dc, nullptr);
    Record_Texts(true);
    Draw_Misfit_Histogram(&st, &Graphics_Settings, dc);
    // The line on bar 12's left edge: the limit is bar 13's lower edge,
    // 2.6, which keeps the misfit 2 and cuts 3.
    st.limits_placed = 1;
    st.upper_position = st.bar_left[12];
    Fill_Image(dc, Rgb(255, 255, 255));
    Draw_Misfit_Histogram(&st, &Graphics_Settings, dc);
    Save_Image_File(dc, (start_folder + "/statistics_ip_plots.png").c_str(), IMAGE_PNG);
    EXPECT_FLOAT_EQ(st.upper_limit, st.bounds[13]);
    EXPECT_EQ(st.selected_count, 2);
    EXPECT_EQ(st.selected_flags[2], 0);
    EXPECT_EQ(st.show_ip_misfit, 1);   // restored after the two plots
    EXPECT_NE(Find_Recorded_Text("Measured and calculated apparent I.P. correlation plot"), nullptr);
    EXPECT_NE(Find_Recorded_Text("Measured and calculated apparent resistivy correlation plot"), nullptr);
    EXPECT_NE(Find_Recorded_Text("L1-norm data misift = 1.67,  L2-norm data misfit = 2.08"), nullptr);
    EXPECT_NE(Find_Recorded_Text("App. I.P. misfit"), nullptr);
    Record_Texts(false);
    Delete_Image_Context(dc);
}

TEST_F(Statistics, ForwardModelFileOfTwoByTwoCells)
{
    auto survey = std::make_unique<Survey_Data>();
    auto model = std::make_unique<Inversion_Model>();
    Survey_Data& s = *survey;
    Inversion_Model& m = *model;
    s.ngridx = 3, s.ngridy = 3;
    s.spxx = 2.0, s.spyy = 2.0;
    m.nmodel_blocks = 8;
    m.nlevels = 2;
    float depths[3] = {0.0f, 0.5f, 1.25f};   // the surface, then the bottoms of layers 1 and 2
    m.layer_depth = depths;
    m.results_display = new Results_Display_Data();
    m.results_display->iterations_read = 2;
    // Log values 0 .. 9 give centres 0.45 + 0.9 k; cells (per layer, x
    // fastest) with classes 0, 1 / 2, 9 on layer 1 and all 5 on layer 2.
    // Iteration 1 is all ones (never read).
    auto Value = [](float log_value) { return std::exp(log_value); };
    std::vector<float> file(16, 1.0f);
    const float last[8] = {Value(0.0f), Value(1.0f), Value(2.0f), Value(9.0f),
                           Value(4.95f), Value(4.95f), Value(4.95f), Value(4.95f)};
    for (int k = 0; k < 8; ++k)
        file[8 + k] = last[k];
    const std::string rt = folder + "rt_test.bin";
    FILE* f = std::fopen(rt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 4, file.size(), f), file.size());
    std::fclose(f);
    char reason[512] = "";
    const std::string path = folder + "model.mod";
    ASSERT_EQ(Write_Forward_Model_File(&s, &m, rt.c_str(), path.c_str(), reason, sizeof reason), 0) << reason;
    const std::string text = File_Text_Of(path);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[0], "Test model");
    EXPECT_EQ(lines[1], "3,3");
    EXPECT_EQ(lines[2], "2.000,2.000");
    EXPECT_EQ(lines[3], "10");
    // The class values are exp of the centres 0.45 + 0.9 k.
    std::istringstream classes(lines[4]);
    for (int k = 0; k < 10; ++k) {
        double v = 0;
        classes >> v;
        EXPECT_NEAR(v, std::exp(0.45 + 0.9 * k), 1e-3 * std::exp(0.45 + 0.9 * k)) << k;
    }
    EXPECT_EQ(lines[5], "2");
    EXPECT_EQ(lines[6], "Number of nodes in x and y direction");
    EXPECT_EQ(lines[7], "2,2");
    const std::vector<std::string> levels = {"Level 1", "0011", "0011", "2299", "2299",
                                             "Level 2", "5555", "5555", "5555", "5555"};
    for (size_t i = 0; i < levels.size(); ++i)
        EXPECT_EQ(lines[8 + i], levels[i]) << i;
    EXPECT_EQ(lines[18], "1");
    EXPECT_EQ(lines[19], "1.0000");
    EXPECT_EQ(lines[20], "2.5000");
    EXPECT_EQ(lines[21], "0,0,0,0");

    // Equal cells: step 0, every digit 0.
    for (int k = 0; k < 8; ++k)
        file[8 + k] = 50.0f;
    f = std::fopen(rt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 4, file.size(), f), file.size());
    std::fclose(f);
    ASSERT_EQ(Write_Forward_Model_File(&s, &m, rt.c_str(), path.c_str(), reason, sizeof reason), 0) << reason;
    EXPECT_NE(File_Text_Of(path).find("Level 2\n0000\n0000\n0000\n0000\n"), std::string::npos);

    // IP data: the IP block follows with the IP classes (no logarithm):
    // values 0 .. 10 give centres 0.5 .. 9.5, so 1, 3 and 5 lie halfway
    // between two centres and take the lower digit. A short file is refused
    // with nothing left behind.
    s.ip_type = 1;
    file.resize(32, 0.0f);
    const float ip_cells[8] = {0, 1, 3, 10, 5, 5, 5, 5};
    for (int k = 0; k < 8; ++k)
        file[24 + k] = ip_cells[k];
    f = std::fopen(rt.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 4, file.size(), f), file.size());
    std::fclose(f);
    ASSERT_EQ(Write_Forward_Model_File(&s, &m, rt.c_str(), path.c_str(), reason, sizeof reason), 0) << reason;
    const std::string with_ip = File_Text_Of(path);
    const size_t at = with_ip.find("IP model values\n10\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(with_ip.find("Level 1\n0000\n0000\n2299\n2299\nLevel 2\n4444\n4444\n4444\n4444\n1\n", at),
              std::string::npos);
    std::remove(path.c_str());
    f = std::fopen(rt.c_str(), "wb");
    ASSERT_EQ(std::fwrite(file.data(), 4, 20, f), 20u);
    std::fclose(f);
    EXPECT_EQ(Write_Forward_Model_File(&s, &m, rt.c_str(), path.c_str(), reason, sizeof reason), 1);
    EXPECT_NE(std::string(reason).find("Error in reading"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
    m.layer_depth = nullptr;
    Free_Results_Display(&m);
}

}  // namespace
