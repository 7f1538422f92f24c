// The Display Window on the bundled example, inverted by its batch list into
// this test's folder: opened with 1100, read by 1110 through a scripted Open
// dialog, drawn in the views of its menu (each saved as a PNG in the folder
// the tests run in, for a person to look at), stepped with its keys, closed
// and opened again; and the commands' refusals.
#include "display_shell.h"
#include "examples/example_survey.h"

namespace {

using namespace display_test;

class Display_Window : public Display_Shell {
protected:
    static inline std::string results;

    static void SetUpTestSuite()
    {
        Start_Shell("display_window");
        // The example as its list names it, inverted into the folder.
        Invert_Example(&results);
    }
    void Read(Window_Handle w)
    {
        Script_File_Dialog_Answers({results});
        Command(w, 1110);
    }
    // Both blocks and the background in the bands of their resistivities:
    // the conductive block (10 ohm.m) below a third of the background, the
    // resistive one (1000 ohm.m) above three times it.
    void Expect_Blocks_Drawn(const char* view)
    {
        const std::set<int> bands = Bands_Drawn();
        ASSERT_FALSE(bands.empty()) << view;
        EXPECT_TRUE(bands.count(Band_Of(example::Background_Resistivity))) << view;
        EXPECT_LE(*bands.begin(), Band_Of(example::Background_Resistivity / 3)) << view << ": no conductive band";
        EXPECT_GE(*bands.rbegin(), Band_Of(3 * example::Background_Resistivity)) << view << ": no resistive band";
    }
};

TEST_F(Display_Window, ExampleReadShownSteppedClosedAndReopened)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Display_State, 0);
    EXPECT_EQ(Count_Boxes("Welcome to Display Window"), 1);
    EXPECT_EQ(Program_State, 1100);

    Read(w);
    ASSERT_EQ(Display_Window_Data.results_loaded, 1);
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    ASSERT_NE(rd, nullptr);
    const int last = rd->iterations_read;
    ASSERT_GE(last, 2);
    EXPECT_EQ(Export_Settings.selected_iteration, last);
    EXPECT_EQ(std::string(Get_Window_Text(w)), std::string(System_Info.Version_Text) + " - Display Window : " + results);
    EXPECT_EQ(std::string(System_Info.Data_Folder), folder);
    EXPECT_NEAR(Survey_Data_2.grid_x_extent, 11.0f, 1e-5f);
    // Step B with the window's measures.
    const Display_Window_Record& dw = Display_Window_Data;
    const double numerator = dw.window_width - dw.right_margin - dw.char_width / 2 -
                             (dw.sections_per_row * (dw.label_columns + 3) + 2) * dw.char_width;
    EXPECT_NEAR(dw.pixels_per_spacing, numerator / (dw.sections_per_row * 11.0), 1e-4);

    // Two sections a row fit the test's screen: through 2020.
    Script_Dialog("ScalexDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2022, "2");
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 2020);
    ASSERT_EQ(Display_Window_Data.sections_per_row, 2);
    EXPECT_EQ(Display_Window_Data.user_scale, 0);

    // Layers, then X-Z and Y-Z sections.
    Show_Model(w, 734, 736);
    EXPECT_EQ(Display_State, 1120);
    Save_Picture("layers");
    Expect_Blocks_Drawn("layers");
    Show_Model(w, 735, 736);
    Save_Picture("xz");
    Expect_Blocks_Drawn("X-Z");
    Show_Model(w, 735, 737);
    Save_Picture("yz");
    Expect_Blocks_Drawn("Y-Z");

    // Blocks, then the extended contoured section.
    Script_Dialog("DisplayModelExtBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1173);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1170);
    EXPECT_EQ(Display_Window_Data.show_blocks, 1);
    Show_Model(w, 735, 736);
    Save_Picture("blocks");
    Expect_Blocks_Drawn("blocks");
    Script_Dialog("DisplayModelExtBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1172);
        Press_Dlg_Button(d, 1175);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1170);
    Show_Model(w, 735, 736);
    Save_Picture("extended");
    Expect_Blocks_Drawn("extended");

    // Flipped layers, and vertical sections twice as tall.
    Script_Dialog("FlipDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1311);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1310);
    EXPECT_EQ(Display_Window_Data.flip_slices, 0);
    Show_Model(w, 734, 736);
    Save_Picture("flipped");
    Expect_Blocks_Drawn("flipped");
    Script_Dialog("VtsfDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 1052, "2");
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1050);
    EXPECT_FLOAT_EQ(Display_Window_Data.vh_scale, 0.5f);
    Show_Model(w, 735, 736);
    Save_Picture("vertical_scale_2");
    Expect_Blocks_Drawn("vertical scale 2");

    // The keys: PgDn stops at the last iteration, PgUp at the first.
    Show_Model(w, 734, 736);
    Key(w, KEY_NEXT);
    EXPECT_EQ(Export_Settings.selected_iteration, last);
    for (int k = 0; k < last + 1; ++k)
        Key(w, KEY_PRIOR);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    Save_Picture("iteration_1");
    Key(w, KEY_END);
    EXPECT_EQ(Export_Settings.selected_iteration, 1);
    Key(w, KEY_NEXT);
    EXPECT_EQ(Export_Settings.selected_iteration, 2);
    // Options not confirmed: the keys redraw the iteration already shown,
    // and the sections are not limited; a page of 12 x 12 grid lines and 70
    // sections (10,080) is redrawn off the screen with a word, unless blocks
    // are drawn.
    Inversion_Model_2.display_confirmed = 0;
    Display_Window_Data.num_sections = 70;
    Record_Texts(true);
    Key(w, KEY_NEXT);
    EXPECT_EQ(Export_Settings.selected_iteration, 2);
    EXPECT_NE(Find_Recorded_Text("Redrawing . . ."), nullptr);
    Record_Texts(true);
    Display_Window_Data.show_blocks = 1;
    Key(w, 'R');
    EXPECT_EQ(Find_Recorded_Text("Redrawing . . ."), nullptr);
    Record_Texts(false);
    Display_Window_Data.show_blocks = 0;

    // A depth slice at the proposed depth.
    Script_Dialog("LayerSliceDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Command(w, 1044);
    EXPECT_EQ(Display_State, 1044);
    Save_Picture("depth_slice");
    EXPECT_FALSE(Bands_Drawn().empty());

    // Refusals on the example: one series, general arrays, no IP.
    Start_Box_Recording();
    Command(w, 1910);
    EXPECT_EQ(Count_Boxes("The file with the inversion results\ndoes not have time-lapse data!", "Error Message"), 1);
    Command(w, 1181);
    EXPECT_EQ(Count_Boxes("This option cannot be used for\ndata in the general array format!"), 1);
    Command(w, 1180);
    EXPECT_EQ(Count_Boxes("There is no IP data!"), 1);
    Command(w, 1524);
    EXPECT_EQ(Count_Boxes("there is option is not relevant to this data set"), 1);
    Command(w, 5530);
    EXPECT_EQ(Count_Boxes("model with a trapezoidal grid!"), 1);
    Command(w, 5360);
    EXPECT_EQ(Count_Boxes("also contain the global\ncoordinates information!"), 1);
    Command(w, 5630);   // the forward model file: its notice, then the Save dialog (cancelled)
    EXPECT_EQ(Count_Boxes("Forward Model"), 1);

    // Esc closes; the records go with the window.
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_NO});
    Key(w, KEY_ESCAPE);
    Drain();
    EXPECT_EQ(Display_Window_Handle(), nullptr);
    EXPECT_EQ(Survey_Data_2.app_res, nullptr);
    EXPECT_EQ(Inversion_Model_2.results_display, nullptr);
    EXPECT_FALSE(std::filesystem::exists(System_Info.Rt2file_X_Path));

    // Reopened, the window holds no data until a file is read.
    w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Display_Window_Data.results_loaded, 0);
    Start_Box_Recording();
    Command(w, 1120);
    EXPECT_EQ(Count_Boxes("You must first read a file\nwith the inversion results!"), 1);
    Command(w, 1910);
    EXPECT_EQ(Count_Boxes("You need to read in a file\nwith the inversion results!", "Error Message"), 1);
    Command(w, 1181);
    Command(w, 1182);
    EXPECT_EQ(Count_Boxes("You must first read a file\nwith some data!"), 2);
    Command(w, 5330);
    EXPECT_EQ(Count_Boxes("You must first read a file\nwith the inversion results!"), 2);
    Command(w, 1160);
    Drain();
    ASSERT_EQ(Display_Window_Handle(), nullptr);

    // The first paint reads the results of the last completed run, and sets
    // the extent and x scale too: the settings dialog divides by them.
    Copy_Text(System_Info.Last_Results_File, sizeof System_Info.Last_Results_File, results.c_str());
    System_Info.Show_Last_Results = 1;
    w = Open();
    System_Info.Show_Last_Results = 0;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Display_Window_Data.results_loaded, 1);
    EXPECT_EQ(Display_Window_Data.num_sections, 6);
    EXPECT_EQ(Export_Settings.selected_iteration, last);
    EXPECT_NEAR(Survey_Data_2.grid_x_extent, 11.0f, 1e-5f);
    Script_Dialog("ScalexDiaBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 2022, "3");
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 2020);
    EXPECT_EQ(Display_Window_Data.sections_per_row, 3);
    EXPECT_TRUE(std::isfinite(Display_Window_Data.pixels_per_spacing));
    EXPECT_GT(Display_Window_Data.pixels_per_spacing, 0.5f);
    EXPECT_EQ(Display_Window_Data.user_scale, 0);
}

}  // namespace
