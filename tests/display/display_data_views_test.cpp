// Display Window views of results files written by the results writer:
// pseudosections of pole-dipole data over a two-layer earth (the analytic
// response of 10 over 100 ohm.m), and the model change of a time-lapse file
// whose second series is 1.2 times its first.
#include <fstream>

#include "display_shell.h"
#include "grid/model_layers.h"
#include "results/plot_positions.h"

namespace {

using namespace display_test;

// Apparent resistivity of a pole-dipole array (P1 at n, P2 at n + 1 unit
// spacings from C1) on a layer of rho1 and thickness h over rho2: the image
// series of the surface potential, rho1 (1/r + 2 sum k^m / sqrt(r^2 + (2mh)^2)).
double Two_Layer_Pole_Dipole(double rho1, double rho2, double h, double n)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    auto kernel = [&](double r) {
        double sum = 1.0 / r, km = 1.0;
        for (int m = 1; m <= 400; ++m) {
            km *= k;
            sum += 2.0 * km / std::sqrt(r * r + 4.0 * m * m * h * h);
        }
        return sum;
    };
    const double r1 = n, r2 = n + 1;
    return rho1 * (kernel(r1) - kernel(r2)) / (1.0 / r1 - 1.0 / r2);
}

class Display_Data_Views : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("display_views"); }

    // Reads data-file text into the run records, lays out levels with the
    // given depths, and writes the header and the iterations of the results
    // file: the model of series s is 1.2^s times 50 ohm.m, the calculated
    // values are the measured ones.
    std::string Write_Results(const std::string& name, const std::string& data_text, const std::vector<float>& depths,
                              int iterations)
    {
        const std::string data = folder + name + ".dat";
        std::ofstream(data, std::ios::binary) << data_text;
        Survey_Data* s = &Survey_Data_1;
        Inversion_Model* m = &Inversion_Model_1;
        int y = 0;
        EXPECT_EQ(Read_Data_File(nullptr, &System_Info, m, s, &y, data.c_str(), 1), 1)
            << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
        const int levels = static_cast<int>(depths.size()) - 1;
        for (int k = 0; k <= levels; ++k)
            m->layer_depth[k] = depths[k];
        m->nlevels = levels;
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, levels, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
        const int series = s->ntime > 1 ? s->ntime : 1;
        const int64_t values = static_cast<int64_t>(s->num_data) * series;
        std::vector<float> model(static_cast<size_t>(written) * series + 1), calc(static_cast<size_t>(values) + 1);
        for (int t = 0; t < series; ++t)
            for (int c = 0; c < written; ++c)
                model[static_cast<size_t>(t) * written + c] = 50.0f * std::pow(1.2f, static_cast<float>(t));
        for (int64_t i = 0; i < values; ++i)
            calc[i] = s->app_res[i];
        const std::string path = folder + name + ".inv";
        for (int it = 0; it <= iterations; ++it) {
            Results_Step step;
            step.iteration = it;
            step.rms = 0.02f;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            EXPECT_EQ(Save_Model_Data(s, m, &step, path.c_str(), &misfit), 0);
        }
        return path;
    }
    Window_Handle Open_With(const std::string& path)
    {
        Window_Handle w = Open();
        Script_File_Dialog_Answers({path});
        Command(w, 1110);
        EXPECT_EQ(Display_Window_Data.results_loaded, 1);
        return w;
    }
    // The contour bands down a column of the image from y0 to y1 (pixels of
    // other colours skipped).
    std::vector<int> Bands_Down(int x, int y0, int y1) const
    {
        std::vector<int> bands;
        for (int y = y0; y < y1; ++y) {
            const Colour c = Get_Pixel(System_Info.Screen_DC, x, y);
            for (int b = 0; b <= Graphics_Settings.contour_count; ++b)
                if (c == Graphics_Settings.colours[b] && c != Rgb(255, 255, 255)) {
                    bands.push_back(b);
                    break;
                }
        }
        return bands;
    }
};

// Ten lines along x of pole-dipole data, forward (P1, P2 beyond C1 in +x)
// and reverse, n = 1 to 3, over 10 ohm.m of one unit spacing on 100 ohm.m.
std::string Pole_Dipole_Text()
{
    std::string lines;
    int count = 0;
    char line[160];
    for (int y = 0; y < 10; ++y)
        for (int n = 1; n <= 3; ++n)
            for (int i = 0; i < 16; ++i)
                for (int sign : {1, -1}) {
                    const int p1 = i + sign * n, p2 = i + sign * (n + 1);
                    if (p2 < 0 || p2 > 15)
                        continue;
                    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %.4f\n", i, y, p1, y, p2, y,
                                  Two_Layer_Pole_Dipole(10.0, 100.0, 1.0, n));
                    lines += line;
                    ++count;
                }
    return "Pole-dipole over two layers\n16,10\n1.0,1.0\n6\n" + std::to_string(count) + "\n" + lines +
           "0\n0\n0\n0\n0\n";
}

TEST_F(Display_Data_Views, PseudosectionsOfTwoLayers)
{
    // The analytic response rises from the layer's 10 ohm.m towards 100.
    EXPECT_LT(Two_Layer_Pole_Dipole(10, 100, 1, 1), Two_Layer_Pole_Dipole(10, 100, 1, 3));
    EXPECT_NEAR(Two_Layer_Pole_Dipole(10, 10, 1, 2), 10.0, 1e-9);
    const std::string path = Write_Results("pole_dipole", Pole_Dipole_Text(), {0.0f, 0.5f, 1.1f, 1.8f}, 1);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(Display_Window_Data.line_tables, nullptr);
    EXPECT_EQ(Display_Window_Data.line_tables->along_x.lines, 10);
    EXPECT_EQ(Display_Window_Data.line_tables->pole_dipole_lines, 1);

    // 10 lines, 4 a screen, first line 9: lines 7 to 10 are drawn.
    Script_Dialog("DisplayAppResBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 1033, "4");
        Type_Dlg_Item_Text(d, 1038, "9");
        Press_Dlg_Button(d, 1034);
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Record_Texts(true);
    Command(w, 1181);
    EXPECT_EQ(Display_State, 1181);
    EXPECT_EQ(Display_Window_Data.first_section, 7);
    EXPECT_EQ(Find_Recorded_Text("Line Y loc. - 5.0 M."), nullptr);
    for (const char* label : {"Line Y loc. - 6.0 M.", "Line Y loc. - 9.0 M."})
        EXPECT_NE(Find_Recorded_Text(label), nullptr) << label;
    Save_Picture("pseudosections");
    // Down the first panel the colours rise with the pseudodepth.
    const Recorded_Text* first = Find_Recorded_Text("Line Y loc. - 6.0 M.");
    ASSERT_NE(first, nullptr);
    int widest = 0;
    for (int x = first->x; x < first->x + 150; x += 3) {
        const std::vector<int> bands = Bands_Down(x, 0, first->y - 2);
        EXPECT_TRUE(std::is_sorted(bands.begin(), bands.end())) << "column " << x;
        widest = std::max(widest, bands.empty() ? 0 : bands.back() - bands.front());
    }
    EXPECT_GE(widest, 3);
    Record_Texts(false);

    // Measured and calculated rows of three lines.
    Script_Dialog("DisplayAppResBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Record_Texts(true);
    Command(w, 1182);
    EXPECT_NE(Find_Recorded_Text("Measured apparent resistivity pseudosections"), nullptr);
    EXPECT_NE(Find_Recorded_Text("Calculated apparent resistivity pseudosections"), nullptr);
    EXPECT_EQ(Find_Recorded_Text("Line Y loc. - 9.0 M."), nullptr);   // three lines from line 7
    Record_Texts(false);
    Save_Picture("measured_calculated");
    EXPECT_EQ(Display_Window_Data.app_res_sections, 4);   // the setting before the command

    // Normal and reverse arrangements: the pole-dipole display can be chosen.
    Script_Dialog("DispNegDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 998);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1524);
    EXPECT_EQ(Display_Window_Data.pole_dipole_reverse, 1);

    // A plotting file that went missing is reported; nothing is drawn.
    std::remove(System_Info.Sortfile_X_Path);
    Start_Box_Recording();
    Script_Dialog("DisplayAppResBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Command(w, 1181);
    EXPECT_EQ(Count_Boxes("is missing or shorter than its lines"), 1);
}

TEST_F(Display_Data_Views, ModelChangeOfTwoSeries)
{
    const std::string data = File_Text_Of(std::string(QUORVEL_TEST_DATA) + "/results/normal_wenner_timelapse.dat");
    const std::string path = Write_Results("time_lapse", data, {0.0f, 0.5f, 1.2f}, 2);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    ASSERT_GE(Survey_Data_2.ntime, 2);
    // Contours 1, 3, ..., 31: 18.23 and 20 fall in neighbouring bands.
    auto change = [&]() {
        Script_Dialog("DisplayIterTimeBox", [](Window_Handle d) {
            Type_Dlg_Item_Text(d, 739, "2");
            Press_Dlg_Button(d, 734);
            Type_Dlg_Item_Text(d, 733, "2");
            Press_Dlg_Button(d, ID_OK);
        });
        Script_Dialog("ContourChoiceBox", [](Window_Handle d) {
            Press_Dlg_Button(d, 192);
            Press_Dlg_Button(d, ID_OK);
        });
        Script_Dialog("ContourLinearBox", [](Window_Handle d) {
            Type_Dlg_Item_Text(d, 162, "1");
            Type_Dlg_Item_Text(d, 163, "31");
            Type_Dlg_Item_Text(d, 164, "2");
            Press_Dlg_Button(d, ID_OK);
        });
        Command(w, 1910);
        Clear_Dialog_Scripts();
    };
    change();
    EXPECT_EQ(Display_State, 1910);
    EXPECT_EQ(Export_Settings.selected_series, 2);
    ASSERT_NE(Band_Of(18.23f), Band_Of(20.0f));
    EXPECT_EQ(Bands_Drawn(), std::set<int>{Band_Of(18.23f)});   // 100 ln 1.2
    Save_Picture("model_change_log");
    // Home never goes below the second series; End steps to the third.
    Key(w, KEY_HOME);
    EXPECT_EQ(Export_Settings.selected_series, 2);
    EXPECT_EQ(Bands_Drawn(), std::set<int>{Band_Of(18.23f)});
    Key(w, KEY_END);
    EXPECT_EQ(Export_Settings.selected_series, 3);
    EXPECT_EQ(Bands_Drawn(), std::set<int>{Band_Of(36.46f)});   // 100 ln 1.44

    Script_Dialog("TimeLapseChangeDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5321);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 5320);
    EXPECT_EQ(Export_Settings.timelapse_change_type, 0);
    change();
    EXPECT_EQ(Bands_Drawn(), std::set<int>{Band_Of(20.0f)});   // 100 (1.2 - 1)
    Save_Picture("model_change_relative");

    // temp.txt of the second series (command 5330 never writes a change).
    Script_Dialog("DisplayIterTimeBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 739, "2");
        Press_Dlg_Button(d, ID_OK);
    });
    Start_Box_Recording();
    Command(w, 5330);
    EXPECT_EQ(Inversion_Model_2.show_model_change, 0);
    const std::string temp = File_Text_Of(std::string(System_Info.Buffer_Folder) + "temp.txt");
    EXPECT_NE(temp.find(" 6.0000e+01"), std::string::npos);   // 50 x 1.2
    EXPECT_EQ(Count_Boxes("Model values saved in file"), 1);
}

}  // namespace

namespace {

using namespace display_test;

// A survey with topography and global coordinates: layers drawn in global
// coordinates, and sections with the topography, which only vertical
// sections can show.
TEST_F(Display_Data_Views, GlobalLayersAndSectionsWithTopography)
{
    const std::string data =
        File_Text_Of(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat");
    const std::string path = Write_Results("topography", data, {0.0f, 0.5f, 1.2f}, 1);
    Window_Handle w = Open_With(path);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(Survey_Data_2.global_coords, 1);
    ASSERT_GT(Survey_Data_2.topo_type, 0);

    Script_Dialog("DisplayGlobalDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5362);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 5360);
    EXPECT_EQ(Display_Window_Data.display_global, 1);
    Script_Dialog("DisplayIterBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 734);
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Command(w, 1120);
    EXPECT_EQ(Display_State, 1120);
    EXPECT_EQ(Display_Window_Data.global_in_effect, 0);   // only while drawing
    EXPECT_FALSE(Bands_Drawn().empty());
    Save_Picture("global_layers");

    // Horizontal sections are switched to vertical ones, with a word.
    Start_Box_Recording();
    Script_Dialog("DisplayIterBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Command(w, 1183);
    EXPECT_EQ(Count_Boxes("can only show vertical slices!"), 1);
    EXPECT_EQ(Display_State, 1183);
    EXPECT_EQ(Display_Window_Data.section_type, 1);
    EXPECT_EQ(Display_Window_Data.topography_switch, 1);
    EXPECT_FALSE(Bands_Drawn().empty());
    Save_Picture("topography");
    // A key redraws with the topography: still vertical sections.
    Key(w, 'R');
    EXPECT_EQ(Display_Window_Data.section_type, 1);
    EXPECT_FALSE(Bands_Drawn().empty());
}

}  // namespace
