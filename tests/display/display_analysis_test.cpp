// The Display Window's analysis displays on results files written by the
// results writer with closing sections of known values: the model resolution
// and the cell sensitivity (high in one known cell), drawn offscreen.
#include <fstream>
#include <memory>

#include <omp.h>

#include "display/display_analysis.h"
#include "display_shell.h"
#include "grid/model_layers.h"

namespace {

using namespace display_test;

// Pole-dipole lines along x and along y on a 4 x 4 grid of unit spacings.
std::string Small_Grid_Text()
{
    std::string lines;
    int count = 0;
    char line[160];
    for (int along_y = 0; along_y < 2; ++along_y)
        for (int y = 0; y < 4; ++y)
            for (int n = 1; n <= 2; ++n)
                for (int i = 0; i < 4; ++i)
                    for (int sign : {1, -1}) {
                        const int p1 = i + sign * n, p2 = i + sign * (n + 1);
                        if (p2 < 0 || p2 > 3)
                            continue;
                        if (along_y)
                            std::snprintf(line, sizeof line, "%d %d %d %d %d %d %.4f\n", y, i, y, p1, y, p2,
                                          100.0 + i);
                        else
                            std::snprintf(line, sizeof line, "%d %d %d %d %d %d %.4f\n", i, y, p1, y, p2, y,
                                          100.0 + i);
                        lines += line;
                        ++count;
                    }
    return "Small grid\n4,4\n1.0,1.0\n6\n" + std::to_string(count) + "\n" + lines + "0\n0\n0\n0\n0\n";
}

constexpr int Known_Cell = 4;   // the middle cell of the top layer

class Display_Analysis : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("display_analysis"); }

    // The closing sections of a results file.
    struct Closing {
        std::vector<float> sensitivity, volumes, resolution;   // resolution: 2 K (then the PSF values)
        float reference = 100.0f;                              // ohm.m; 0 leaves the section out
        bool psf = true;
    };

    // The small grid with two levels (3 x 3 x 2 cells), iterations whose last
    // model is last_model (the earlier ones 50 ohm.m), and the closing sections.
    std::string Write_Results(const std::string& name, const std::vector<float>& last_model, int iterations,
                              const Closing* closing, int levels = 2)
    {
        const std::string data = folder + name + ".dat";
        std::ofstream(data, std::ios::binary) << Small_Grid_Text();
        Survey_Data* s = &Survey_Data_1;
        Inversion_Model* m = &Inversion_Model_1;
        int y = 0;
        EXPECT_EQ(Read_Data_File(nullptr, &System_Info, m, s, &y, data.c_str(), 1), 1)
            << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
        const float depths[4] = {0.0f, 0.5f, 1.1f, 1.8f};
        for (int k = 0; k <= levels; ++k)
            m->layer_depth[k] = depths[k];
        m->nlevels = levels;
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, levels, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
        EXPECT_EQ(written, 9 * levels);
        std::vector<float> model(static_cast<size_t>(written) + 1, 50.0f), calc(static_cast<size_t>(s->num_data) + 1);
        for (int i = 0; i < s->num_data; ++i)
            calc[i] = s->app_res[i];
        const std::string path = folder + name + ".inv";
        std::remove(path.c_str());
        for (int it = 0; it <= iterations; ++it) {
            if (it == iterations && iterations > 0)
                std::copy(last_model.begin(), last_model.begin() + std::min<size_t>(last_model.size(), written),
                          model.begin());
            Results_Step step;
            step.iteration = it;
            step.rms = 0.02f + 0.01f * it;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            EXPECT_EQ(Save_Model_Data(s, m, &step, path.c_str(), &misfit), 0);
        }
        if (closing) {
            m->nenodes = 2;
            FILE* f = std::fopen(path.c_str(), "a");
            EXPECT_NE(f, nullptr);
            EXPECT_EQ(Print_Topography_Removal(s, f), 0);
            EXPECT_EQ(Print_Sensitivity_Section(s, written, closing->sensitivity.data(), closing->volumes.data(), 1, f),
                      0);
            if (closing->reference > 0)
                EXPECT_EQ(Print_Reference_Model_Section(closing->reference, -1.0f, f), 0);
            if (!closing->resolution.empty())
                EXPECT_EQ(Print_Resolution_Table(written, closing->resolution.data(), nullptr,
                                                 closing->volumes.data(), 2.0f, closing->psf ? 1 : 0, 0, f),
                          0);
            EXPECT_EQ(Print_Settings_Section(m, s, f), 0);
            std::fclose(f);
        }
        return path;
    }
    // Values high in the known cell, low elsewhere; cell volumes 1 and 2.
    static Closing Known_Closing()
    {
        return Known_Closing(18);
    }
    static Closing Known_Closing(int K)
    {
        Closing c;
        c.sensitivity.assign(K, 0.02f);
        c.volumes.assign(K, 1.0f);
        c.resolution.assign(2 * K, 0.05f);
        for (int k = 9; k < K; ++k)
            c.volumes[k] = 2.0f;
        c.sensitivity[Known_Cell] = 0.9f;
        c.resolution[Known_Cell] = 0.8f;
        for (int k = 0; k < K; ++k)
            c.resolution[K + k] = 1.5f + 0.1f * k;   // point-spread values
        return c;
    }
    Window_Handle Open_With(const std::string& path)
    {
        Window_Handle w = Open();
        Script_File_Dialog_Answers({path});
        Command(w, 1110);
        EXPECT_EQ(Display_Window_Data.results_loaded, 1);
        return w;
    }
    // The two runs of a volume of investigation: a first results file of a
    // uniform 10 ohm m model (3 iterations, reference 10) opened in the window
    // (*first_path), and a second one of `second` (2 iterations, reference
    // 100) written to *second_path; neither with resolution values.
    Window_Handle Open_VOI_Pair(const std::vector<float>& second, std::string* first_path, std::string* second_path)
    {
        Closing c1 = Known_Closing(), c2 = Known_Closing();
        c1.reference = 10.0f;
        c2.reference = 100.0f;
        c1.resolution.clear();
        c2.resolution.clear();
        *first_path = Write_Results("voi1", std::vector<float>(18, 10.0f), 3, &c1);
        *second_path = Write_Results("voi2", second, 2, &c2);
        return Open_With(*first_path);
    }
    // Layers (horizontal sections) of the iteration dialog, default contours
    // (the dialog of ranges reaching 0 too). Blocks: each cell shows its own band.
    void Script_Layers()
    {
        Display_Window_Data.show_blocks = 1;
        Script_Dialog("ContourNegBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
        Script_Dialog("DisplayIterBox", [](Window_Handle d) {
            Press_Dlg_Button(d, 734);
            Press_Dlg_Button(d, ID_OK);
        });
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    }
};

TEST_F(Display_Analysis, ResolutionFormsAndTheirLegends)
{
    const Closing closing = Known_Closing();
    const std::string path = Write_Results("resolution", std::vector<float>(18, 60.0f), 2, &closing);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    ASSERT_NE(rd, nullptr);
    ASSERT_EQ(rd->resolution_present, 1);
    ASSERT_EQ(rd->psf_present, 1);

    // Each type: the array drawn and the legend's text (a table of the
    // forms, by hand from the file's values).
    struct Case {
        int button;
        const char* legend;
        float known;   // the known cell's value
        float other;   // cell 0 (volume 1)
    };
    const float K = 18.0f;
    // Per unit volume: resolution x minimum volume (2) / volume (1 at the top).
    const float vol_known = 0.8f * 2.0f, vol_other = 0.05f * 2.0f;
    const float ratio = 0.8f / vol_known;   // the largest per-volume value scaled to the largest total
    const Case cases[] = {
        {5270, "Model resolution values ", 0.8f, 0.05f},
        {5271, "Model resolution values per unit vol.", vol_known, vol_other},
        {5272, "Model resolution values per unit vol. ratio", vol_known * ratio, vol_other * ratio},
        {5273, "Model resolution values index", 0.8f * K, 0.05f * K},
        {5274, "Model resolution values per unit vol. ratio index", vol_known * ratio * K, vol_other * ratio * K},
        {5275, "Spread function values ", 1.5f + 0.1f * Known_Cell, 1.5f},
    };
    for (const Case& c : cases) {
        Script_Layers();
        Script_Dialog("TypeMRPSFDispDiaBox", [&](Window_Handle d) {
            Press_Dlg_Button(d, c.button);
            Press_Dlg_Button(d, ID_OK);
        });
        Record_Texts(true);
        Command(w, 2045);
        EXPECT_NE(Find_Recorded_Text(c.legend, true), nullptr) << c.legend;
        Record_Texts(false);
        EXPECT_EQ(Display_State, 2045) << c.legend;
        EXPECT_EQ(Display_Window_Data.display_ip, c.button == 5275 ? 5 : 4);
        std::vector<float> values(18);
        char legend[256];
        int quantity = 0;
        ASSERT_EQ(Resolution_Display_Values(rd, 1.0f, c.button - 5270, 0, values.data(), legend, sizeof legend,
                                            &quantity),
                  0);
        EXPECT_NEAR(values[Known_Cell], c.known, 1e-4f * c.known) << c.legend;
        EXPECT_NEAR(values[0], c.other, 1e-4f * c.known) << c.legend;
        // The known cell is the largest value: the top band is drawn.
        const std::set<int> bands = Bands_Drawn();
        ASSERT_FALSE(bands.empty()) << c.legend;
        if (c.button != 5275)
            EXPECT_EQ(*bands.rbegin(), Band_Of(values[Known_Cell])) << c.legend;
    }
    Script_Layers();
    Script_Dialog("TypeMRPSFDispDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5271);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 2045);
    Save_Picture("resolution_per_volume");

    // An IP choice without IP resolution values draws the total resolution.
    std::vector<float> values(18);
    char legend[256];
    int quantity = 0;
    ASSERT_EQ(Resolution_Display_Values(rd, 1.0f, 3, 1, values.data(), legend, sizeof legend, &quantity), 0);
    EXPECT_STREQ(legend, "");
    EXPECT_FLOAT_EQ(values[Known_Cell], 0.8f);
    EXPECT_EQ(quantity, 4);
    // Cancel keeps the type; Cancel of the iteration dialog draws nothing.
    const int type = Display_Window_Data.resolution_display_type;
    Script_Layers();
    Script_Dialog("TypeMRPSFDispDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5273);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 2045);
    EXPECT_EQ(Display_Window_Data.resolution_display_type, type);
    Script_Dialog("DisplayIterBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    Command(w, 2045);
    EXPECT_EQ(Display_State, 0);
}

TEST_F(Display_Analysis, SensitivityNormalisedAndBack)
{
    const Closing closing = Known_Closing();
    const std::string path = Write_Results("sensitivity", std::vector<float>(18, 60.0f), 1, &closing);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    ASSERT_NE(rd, nullptr);
    ASSERT_EQ(rd->sensitivity_per_volume, 1);
    const std::vector<float> total(rd->cell_sensitivity, rd->cell_sensitivity + 18);
    const std::vector<float> per_volume(rd->cell_sensitivity_per_volume, rd->cell_sensitivity_per_volume + 18);
    EXPECT_NEAR(total[Known_Cell], 0.9f, 1e-6f);
    EXPECT_NEAR(per_volume[10], 0.02f / 2.0f, 1e-6f);

    auto show = [&](int type_button, int value_button) {
        Script_Layers();
        Script_Dialog("TypeSensDispDiaBox", [=](Window_Handle d) {
            Press_Dlg_Button(d, type_button);
            Press_Dlg_Button(d, value_button);
            Press_Dlg_Button(d, ID_OK);
        });
        Command(w, 1184);
        EXPECT_EQ(Display_State, 1184);
    };
    // Normalised total values: the known cell at 1, the others in proportion.
    Record_Texts(true);
    show(5240, 5243);
    EXPECT_NE(Find_Recorded_Text("Sensitivity ", true), nullptr);
    Record_Texts(false);
    EXPECT_FLOAT_EQ(rd->cell_sensitivity[Known_Cell], 1.0f);
    EXPECT_NEAR(rd->cell_sensitivity[0], 0.02f / 0.9f, 1e-6f);
    EXPECT_NEAR(rd->cell_sensitivity_per_volume[10], (0.02f / 2.0f) / 0.9f, 1e-6f);
    EXPECT_EQ(*Bands_Drawn().rbegin(), Band_Of(1.0f));
    Save_Picture("sensitivity_normalised");
    // Normalising again changes nothing (the flag decides, not the maximum).
    Record_Texts(true);
    show(5241, 5243);
    EXPECT_NE(Find_Recorded_Text("Sensitivity per unit vol.", true), nullptr);
    Record_Texts(false);
    EXPECT_FLOAT_EQ(rd->cell_sensitivity[Known_Cell], 1.0f);
    EXPECT_NEAR(rd->cell_sensitivity[0], 0.02f / 0.9f, 1e-6f);
    // Actual values: the file's values again.
    show(5240, 5242);
    for (int k = 0; k < 18; ++k) {
        EXPECT_NEAR(rd->cell_sensitivity[k], total[k], 1e-6f * total[k]) << k;
        EXPECT_NEAR(rd->cell_sensitivity_per_volume[k], per_volume[k], 1e-6f * per_volume[k]) << k;
    }
    // A file whose largest value is 1 is still normalised by the flag and
    // restored exactly (the old test of "maximum near 1" would skip it).
    Set_Sensitivity_Normalised(rd, 1);
    Set_Sensitivity_Normalised(rd, 1);
    Set_Sensitivity_Normalised(rd, 0);
    EXPECT_NEAR(rd->cell_sensitivity[0], total[0], 1e-7f);

    // A new read starts from actual values with fresh maxima.
    show(5240, 5243);
    Script_File_Dialog_Answers({path});
    Command(w, 1110);
    rd = Results_Display(&Inversion_Model_2);
    ASSERT_NE(rd, nullptr);
    EXPECT_EQ(rd->sensitivity_shown_normalised, 0);
    EXPECT_FLOAT_EQ(rd->sensitivity_maxima[0], 1.0f);
    EXPECT_NEAR(rd->cell_sensitivity[Known_Cell], 0.9f, 1e-6f);
}

TEST_F(Display_Analysis, RefusedWithoutResultsOrInformation)
{
    // A file without closing sections.
    const std::string path = Write_Results("bare", std::vector<float>(18, 60.0f), 1, nullptr);
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Start_Box_Recording();
    Command(w, 2045);
    Command(w, 1184);
    EXPECT_EQ(Count_Boxes("You must first read a file\nwith the inversion results!", "Message"), 2);
    Script_File_Dialog_Answers({path});
    Command(w, 1110);
    Command(w, 2045);
    EXPECT_EQ(Count_Boxes("does not have\nthe required model resolution information!"), 1);
    EXPECT_EQ(Display_State, 0);
    Command(w, 1184);
    EXPECT_EQ(Count_Boxes("does not have\nthe required sensitivty information!"), 1);
    EXPECT_EQ(Count_Boxes("not built yet"), 0);
}

// The VOI on the 3 x 3 x 2 grid: the first run's last model is 10 ohm.m
// everywhere, the second's 10 x 10^v with v 1 in the middle of the top layer,
// 0 around it and 0.5 in the lower layer; reference resistivities 10 and 100.
TEST_F(Display_Analysis, VolumeOfInvestigationByHand)
{
    std::vector<float> second(18, 10.0f);
    second[Known_Cell] = 100.0f;
    for (int k = 9; k < 18; ++k)
        second[k] = 10.0f * std::sqrt(10.0f);
    std::string first_path, second_path;
    Window_Handle w = Open_VOI_Pair(second, &first_path, &second_path);
    ASSERT_NE(w, nullptr);
    Start_Box_Recording();
    Command(w, 1456);   // no second file yet
    EXPECT_EQ(Count_Boxes("does not have\nthe required VOI information!"), 1);

    Script_File_Dialog_Answers({second_path});
    Command(w, 1455);
    ASSERT_EQ(Count_Boxes("VOI values calculated.", "VOI calculation"), 1);
    ASSERT_EQ(Export_Settings.voi_computed, 1);
    // The index |ln(r2 / r1)| / ln 10 is v; its maximum is 1.
    const float* smoothed = Export_Settings.voi_value_a;
    const float* index = Export_Settings.voi_value_b;
    const float* normalised = Export_Settings.voi_value_c;
    const float* smoothed_normalised = Export_Settings.voi_value_d;
    for (int k = 0; k < 18; ++k) {
        const float v = k == Known_Cell ? 1.0f : k >= 9 ? 0.5f : 0.0f;
        EXPECT_NEAR(index[k], v, 1e-5f) << k;
        EXPECT_NEAR(normalised[k], v, 1e-5f) << k;
    }
    // Five-point means within the layer: the middle (1 + 4 x 0) / 5, the
    // edge middles (1 + 3 x 0) / 4, the corners 0; the lower layer stays 0.5.
    const float layer[9] = {0.0f, 0.25f, 0.0f, 0.25f, 0.2f, 0.25f, 0.0f, 0.25f, 0.0f};
    for (int k = 0; k < 18; ++k) {
        const float expected = k < 9 ? layer[k] : 0.5f;
        EXPECT_NEAR(smoothed[k], expected, 1e-5f) << k;
        EXPECT_NEAR(smoothed_normalised[k], expected, 1e-5f) << k;
    }
    // The window shows the second run, titled still by the first file.
    EXPECT_NE(std::string(Get_Window_Text(w)).find(first_path), std::string::npos);

    // Drawn: the original values, the middle cell in the top band.
    Script_Layers();
    Script_Dialog("TypeDispDtiDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1459);
        Press_Dlg_Button(d, ID_OK);
    });
    Record_Texts(true);
    Command(w, 1456);
    EXPECT_NE(Find_Recorded_Text("Original VOI values", true), nullptr);
    Record_Texts(false);
    EXPECT_EQ(Display_State, 1456);
    EXPECT_EQ(Graphics_Settings.doi_display_type, 2);
    EXPECT_EQ(Display_Window_Data.display_ip, 3);
    EXPECT_EQ(*Bands_Drawn().rbegin(), Band_Of(1.0f));
    Save_Picture("voi_original");

    // A read with 1110 forgets the VOI.
    Script_File_Dialog_Answers({second_path});
    Command(w, 1110);
    EXPECT_EQ(Export_Settings.voi_computed, 0);
    Start_Box_Recording();
    Command(w, 1456);
    EXPECT_EQ(Count_Boxes("does not have\nthe required VOI information!"), 1);
}

// What the user sees first is the index scaled by its largest value: runs
// whose models part by at most a quarter of the step between their
// references (the middle cell of the top layer 10^0.25 times the other run's,
// the lower layer 10^0.05 times) are drawn from 0 to 1, the middle cell 1 and
// the lower layer 0.2, and the original values stay 0.25 and 0.05.
TEST_F(Display_Analysis, VolumeOfInvestigationShownNormalisedFirst)
{
    std::vector<float> second(18, 10.0f);
    second[Known_Cell] = 10.0f * std::pow(10.0f, 0.25f);
    for (int k = 9; k < 18; ++k)
        second[k] = 10.0f * std::pow(10.0f, 0.05f);
    std::string first_path, second_path;
    Window_Handle w = Open_VOI_Pair(second, &first_path, &second_path);
    ASSERT_NE(w, nullptr);
    Start_Box_Recording();
    Script_File_Dialog_Answers({second_path});
    Command(w, 1455);
    ASSERT_EQ(Export_Settings.voi_computed, 1);
    for (int k = 0; k < 18; ++k) {
        const float v = k == Known_Cell ? 0.25f : k >= 9 ? 0.05f : 0.0f;
        EXPECT_NEAR(Export_Settings.voi_value_b[k], v, 1e-5f) << k;
        EXPECT_NEAR(Export_Settings.voi_value_c[k], v / 0.25f, 1e-5f) << k;
    }
    // The type a program starts with (an earlier test may have chosen another).
    Graphics_Settings.doi_display_type = Graphics_Settings_Record().doi_display_type;
    EXPECT_EQ(Graphics_Settings.doi_display_type, 0);
    Script_Layers();
    bool normalised_checked = false;
    Script_Dialog("TypeDispDtiDiaBox", [&](Window_Handle d) {
        normalised_checked = Is_Dlg_Button_Checked(d, 1457) == 1;
        Press_Dlg_Button(d, ID_OK);
    });
    Record_Texts(true);
    Command(w, 1456);
    EXPECT_NE(Find_Recorded_Text("Normalized VOI values", true), nullptr);
    Record_Texts(false);
    EXPECT_TRUE(normalised_checked);
    EXPECT_EQ(Graphics_Settings.doi_display_type, 0);
    // The middle cell is drawn in the band of 1, the lower layer in that of 0.2.
    const std::set<int> bands = Bands_Drawn();
    ASSERT_FALSE(bands.empty());
    EXPECT_EQ(*bands.rbegin(), Band_Of(1.0f));
    EXPECT_NE(bands.count(Band_Of(0.2f)), 0u);
}

TEST_F(Display_Analysis, IncompatibleModelsRefused)
{
    Closing c = Known_Closing();
    c.resolution.clear();
    const std::string path = Write_Results("same", std::vector<float>(18, 20.0f), 1, &c);
    Closing deeper = Known_Closing(27);
    deeper.resolution.clear();
    deeper.reference = 300.0f;
    const std::string other = Write_Results("deeper", std::vector<float>(27, 20.0f), 1, &deeper, 3);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    Start_Box_Recording();
    Script_File_Dialog_Answers({path});
    Command(w, 1455);
    EXPECT_EQ(Count_Boxes("The first model has a reference model value of 4.61\nwhile the second model has "
                          "reference model value of 4.61.",
                          "Incompatible Models"),
              1);
    EXPECT_EQ(Export_Settings.voi_computed, 0);
    Script_File_Dialog_Answers({other});
    Command(w, 1455);
    EXPECT_EQ(Count_Boxes("The first model has 18 cells while the second model has 27 cells.", "Incompatible Models"),
              1);
    EXPECT_EQ(Export_Settings.voi_computed, 0);
    // The second results stay loaded and displayable.
    EXPECT_EQ(Display_Window_Data.results_loaded, 1);
    EXPECT_EQ(Inversion_Model_2.nmodel_blocks, 27);
    EXPECT_EQ(Display_Window_Data.levels, 3);

    // Identical models give zeros, not a division by a zero maximum.
    std::vector<float> a(18, 30.0f), smoothed(18), index(18), normalised(18), smoothed_normalised(18);
    VOI_Request same;
    same.first = a.data();
    same.second = a.data();
    same.cells = 18;
    same.nx = 4;
    same.ny = 4;
    same.ref1 = std::log(10.0f);
    same.ref2 = std::log(100.0f);
    same.smoothed = smoothed.data();
    same.index = index.data();
    same.normalised = normalised.data();
    same.smoothed_normalised = smoothed_normalised.data();
    Compute_VOI_Values(&same);
    for (int k = 0; k < 18; ++k)
        EXPECT_EQ(normalised[k], 0.0f) << k;
    // One column of cells (nx = 2): only the neighbours along y are used.
    const std::vector<float> column = {10, 10, 10}, raised = {100, 10, 10};
    std::vector<float> s3(3), i3(3), n3(3), sn3(3);
    VOI_Request one_column;
    one_column.first = column.data();
    one_column.second = raised.data();
    one_column.cells = 3;
    one_column.nx = 2;
    one_column.ny = 4;
    one_column.ref1 = 0.0f;
    one_column.ref2 = std::log(10.0f);
    one_column.smoothed = s3.data();
    one_column.index = i3.data();
    one_column.normalised = n3.data();
    one_column.smoothed_normalised = sn3.data();
    Compute_VOI_Values(&one_column);
    EXPECT_NEAR(s3[0], 0.5f, 1e-6f);
    EXPECT_NEAR(s3[1], 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(s3[2], 0.0f, 1e-6f);
}

// The sensitivity of one pair by hand: P = (1, 2, 1), A = (0, 0), B = (3, 0):
// a = (1, 2, 1), b = (-2, 2, 1), a.b = 3, |a|^2 = 6, |b|^2 = 9.
TEST(Data_Sensitivity, PairSensitivityByHand)
{
    const double expected = 0.0253303 * 3.0 / (std::pow(6.0, 1.5) * 27.0);
    EXPECT_NEAR(Surface_Sensitivity(1, 2, 1, 0, 0, 3, 0), expected, 1e-6 * expected);
    // Buried electrodes at depth 0: the four image terms are the same one.
    EXPECT_NEAR(Halfspace_Sensitivity(1, 2, 1, 0, 0, 0, 3, 0, 0), expected, 1e-6 * expected);
    // A and B exchanged: the same.
    EXPECT_FLOAT_EQ(Halfspace_Sensitivity(1.5f, 2, 0.7f, 0, 0, 1, 3, 0, 2),
                    Halfspace_Sensitivity(1.5f, 2, 0.7f, 3, 0, 2, 0, 0, 1));
    EXPECT_FLOAT_EQ(Surface_Sensitivity(1.5f, 2, 0.7f, 0, 0, 3, 0), Surface_Sensitivity(1.5f, 2, 0.7f, 3, 0, 0, 0));
    // A point on a buried electrode: only the image terms, finite.
    const float on_electrode = Halfspace_Sensitivity(0, 0, 1, 0, 0, 1, 3, 0, 1);
    EXPECT_TRUE(std::isfinite(on_electrode));
    // Which are, with A' = (0, 0, -1): r1 = (0, 0, 2); B = (3, 0, 1): r2 = (-3, 0, 0), B' : (-3, 0, 2).
    const double t_ab_image = 0.0 / (8.0 * 27.0);
    const double t_a_image_b_image = 4.0 / (8.0 * std::pow(13.0, 1.5));
    EXPECT_NEAR(on_electrode, 0.25 * 0.0253303 * (t_ab_image + t_a_image_b_image), 1e-9);
    EXPECT_EQ(Surface_Sensitivity(0, 0, 0, 0, 0, 3, 0), 0.0f);

    // The display factor brings the largest value to 1000 or more.
    EXPECT_FLOAT_EQ(Sensitivity_Display_Factor(0.05f), 100000.0f);
    EXPECT_FLOAT_EQ(Sensitivity_Display_Factor(999.0f), 10.0f);
    EXPECT_FLOAT_EQ(Sensitivity_Display_Factor(1500.0f), 1.0f);
    EXPECT_FLOAT_EQ(Sensitivity_Display_Factor(0.0f), 1.0f);
}

TEST_F(Display_Analysis, DataSensitivityShownAndSaved)
{
    const Closing closing = Known_Closing();
    const std::string path = Write_Results("data_sens", std::vector<float>(18, 60.0f), 1, &closing);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    const Survey_Data* s = &Survey_Data_2;
    ASSERT_EQ(s->ngridx, 4);

    // The point grid: 13 x 13 points a level; levels capped at 100, and at
    // the model's 2 layers with model depths.
    Sensitivity_Point_Grid g;
    ASSERT_EQ(Build_Sensitivity_Point_Grid(s, &Inversion_Model_2, 0, 150, 0.25f, 0.25f, &g), 0);
    EXPECT_EQ(g.levels, Max_Sensitivity_Levels);
    EXPECT_EQ(g.columns, 13);
    EXPECT_EQ(g.rows, 13);
    EXPECT_FLOAT_EQ(g.column_x[5], 1.25f);
    EXPECT_FLOAT_EQ(g.level_depth[2], 0.75f);
    ASSERT_EQ(Build_Sensitivity_Point_Grid(s, &Inversion_Model_2, 1, 10, 0.25f, 0.25f, &g), 0);
    EXPECT_EQ(g.levels, 2);
    EXPECT_FLOAT_EQ(g.depth[1], (0.5f + 1.1f) / 2);
    EXPECT_FLOAT_EQ(g.level_depth[2], 1.1f);

    // One thread and all threads give the same values.
    std::vector<float> one(169), all(169);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const double total_one = Compute_Sensitivity_Level(s, &g, 1, one.data());
    omp_set_num_threads(std::max(2, threads));
    const double total_all = Compute_Sensitivity_Level(s, &g, 1, all.data());
    omp_set_num_threads(threads);
    EXPECT_EQ(one, all);
    EXPECT_NEAR(total_one, total_all, 1e-9 * total_one);
    // The first datum alone, by hand at one point.
    std::unique_ptr<Survey_Data> single(new Survey_Data(*s));
    single->num_data = 1;
    float v = 0;
    Sensitivity_Point_Grid one_point = g;
    one_point.columns = one_point.rows = 1;
    one_point.column_x = {0.5f};
    one_point.row_y = {0.25f};
    Compute_Sensitivity_Level(single.get(), &one_point, 0, &v);
    const float x = 0.5f, y = 0.25f, z = g.depth[0];
    const double h = Surface_Sensitivity(x, y, z, s->c1_x[0], s->c1_y[0], s->p1_x[0], s->p1_y[0]) -
                     Surface_Sensitivity(x, y, z, s->c1_x[0], s->c1_y[0], s->p2_x[0], s->p2_y[0]);
    EXPECT_EQ(s->data_nelec[0], 3);
    EXPECT_NEAR(v, std::fabs(h), 1e-6 * std::fabs(h));

    // The command: constant spacing, 5 levels, saved as XYZ.
    const std::string xyz = folder + "data_sens_points.xyz";
    Script_Dialog("SensDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 2032);
        Type_Dlg_Item_Text(d, 2033, "0.2");
        Type_Dlg_Item_Text(d, 2034, "0.3");
        Type_Dlg_Item_Text(d, 2035, "5");
        Press_Dlg_Button(d, 2047);
        Press_Dlg_Button(d, ID_OK);
    });
    Script_File_Dialog_Answers({xyz});
    Script_Layers();
    Display_Window_Data.num_sections = 6;   // all five levels on one page
    Start_Box_Recording();
    Record_Texts(true);
    Command(w, 2030);
    EXPECT_NE(Find_Recorded_Text("Sensitivity  x ", true), nullptr);
    EXPECT_NE(Find_Recorded_Text("Start calculating sensitivity values for 5 layers"), nullptr);
    Record_Texts(false);
    EXPECT_EQ(Display_State, 2030);
    EXPECT_EQ(Display_Window_Data.sens_constant_spacing, 1);
    EXPECT_FLOAT_EQ(Display_Window_Data.sens_initial_depth, 0.2f);
    EXPECT_EQ(Count_Boxes("The program will save the sensitivity values in a XYZ file"), 1);
    EXPECT_EQ(Count_Boxes("in the form of horizontal sections."), 1);
    EXPECT_FALSE(Bands_Drawn().empty());
    Save_Picture("data_sensitivity");
    // Two header lines and L (4(nx - 1) + 1)(4(ny - 1) + 1) points.
    const std::string text = File_Text_Of(xyz);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 5 * 13 * 13);
    EXPECT_EQ(text.rfind("/Name of survey line is Small grid\n/      X            Y            Z      Sensitivity\n", 0),
              0u);
    // The last line: the last point of level 5 at 0.2 + 4 x 0.3.
    const size_t last = text.rfind('\n', text.size() - 2);
    float px = 0, py = 0, pz = 0, value = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + last + 1, "%f %f %f %f", &px, &py, &pz, &value), 4);
    EXPECT_FLOAT_EQ(px, 3.0f);
    EXPECT_FLOAT_EQ(py, 3.0f);
    EXPECT_NEAR(pz, 1.4f, 1e-4f);
    EXPECT_GT(value, 0.0f);

    // Cancel records the command and keeps the stored depths.
    Script_Dialog("SensDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2033, "3");
        Press_Dlg_Button(d, 2031);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Display_State = 0;
    Command(w, 2030);
    EXPECT_EQ(Display_State, 2030);
    EXPECT_EQ(Display_Window_Data.sens_constant_spacing, 1);
    EXPECT_FLOAT_EQ(Display_Window_Data.sens_initial_depth, 0.2f);

    // 2250: the Slicer-Dicer choices, Cancel restores them.
    Script_Dialog("SDSensTextDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 2254);
        Press_Dlg_Button(d, 2252);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 2250);
    EXPECT_EQ(Display_State, 2250);
    EXPECT_EQ(Export_Settings.sd_sens_save, 1);
    EXPECT_EQ(Export_Settings.sd_sens_format, 1);
    Script_Dialog("SDSensTextDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 2253);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 2250);
    EXPECT_EQ(Export_Settings.sd_sens_save, 1);
}

}  // namespace
