// The two statistics windows on the bundled example, inverted by its batch
// list into this test's folder and read into the Display Window: the
// apparent-resistivity histogram (1130) with its lines moved by keys and the
// trimmed file read back, the RMS window (1131) with the noise estimate, the
// green line and the copy with the misfits as errors, and the file of
// command 5230. A picture of each window is saved in the folder the tests
// run in.
#include "datafile/datafile.h"
#include "display/statistics.h"
#include "display_shell.h"

namespace {

using namespace display_test;

class Statistics_Window : public Display_Shell {
protected:
    static inline std::string results;

    static void SetUpTestSuite()
    {
        Start_Shell("statistics_window");
        Invert_Example(&results);
    }
    Window_Handle Open_And_Read()
    {
        Window_Handle w = Open();
        if (!w)
            return nullptr;
        Script_File_Dialog_Answers({results});
        Command(w, 1110);
        return Display_Window_Data.results_loaded == 1 ? w : nullptr;
    }
    // Reads a written data file into the first survey record.
    bool Read_Back(const std::string& path)
    {
        int y = 0;
        return Read_Data_File(nullptr, &System_Info, &Inversion_Model_1, &Survey_Data_1, &y, path.c_str(), 1) == 1;
    }
    void Save_Window_Picture(const char* name)
    {
        Save_Image_File(System_Info.Screen_DC, (start_folder + "/statistics_window_" + name + ".png").c_str(),
                        IMAGE_PNG);
    }
    static bool Near(float a, float b, float relative) { return std::fabs(a - b) <= relative * std::fabs(b) + 1e-4f; }

    void Histogram_Lines_Moved_And_The_Trimmed_File_Read_Back();
    void Misfit_Window_Noise_Estimate_And_Copies();
    void Data_File_With_The_Misfits_As_Errors();
};

// One test: the inversion that makes the results runs once.
TEST_F(Statistics_Window, HistogramMisfitWindowAndErrorFiles)
{
    {
        SCOPED_TRACE("1130");
        Histogram_Lines_Moved_And_The_Trimmed_File_Read_Back();
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("1131");
        Misfit_Window_Noise_Estimate_And_Copies();
    }
    TearDown();
    SetUp();
    {
        SCOPED_TRACE("5230");
        Data_File_With_The_Misfits_As_Errors();
    }
}

void Statistics_Window::Histogram_Lines_Moved_And_The_Trimmed_File_Read_Back()
{
    Window_Handle dw = Open();
    ASSERT_NE(dw, nullptr);
    Command(dw, 1130);   // nothing read yet
    EXPECT_EQ(Count_Boxes("Hello, you must first read in a data file!", "Message"), 1);
    Destroy_Window(dw);
    dw = Open_And_Read();
    ASSERT_NE(dw, nullptr);
    Start_Box_Recording();
    Command(dw, 1130);
    Window_Handle w = Res_Display_Window_Data.window;
    ASSERT_NE(w, nullptr);
    Update_Window(w);
    EXPECT_EQ(std::string(Get_Window_Text(w)), std::string(System_Info.Version_Text) + "- Statistical Analysis Window");
    EXPECT_EQ(Count_Boxes("Welcome to Apparent Resistivity Statistics Window."), 1);
    Statistics_Window_Record& st = Statistics_Window_Data;
    const int n = Survey_Data_2.num_data;
    ASSERT_EQ(st.num_data, n);
    ASSERT_GE(st.num_bars, 3);
    Save_Window_Picture("app_res");

    // Blue bars whose heights follow the counts: the blue run of a column
    // inside each bar is its height less the outline.
    const Draw_Context* back = System_Info.Screen_DC;
    const int d = 2 * st.window_height / 3;
    const int y0 = d + 3 * st.char_height;
    int largest = 1;
    for (int j = 0; j < st.num_bars; ++j)
        largest = std::max(largest, st.bin_count[j]);
    for (int j = 0; j < st.num_bars; ++j) {
        int blue = 0;
        for (int y = 0; y <= y0; ++y)
            blue += Get_Pixel(back, st.bar_left[j] + st.key_step / 3, y) == Graphics_Settings.colours[28];
        const double expected = static_cast<double>(st.bin_count[j]) * d / largest;
        EXPECT_NEAR(blue, std::max(0.0, expected - 1), 1.5) << "bar " << j;
    }

    // Home cannot take the cyan line below its first place; PgUp and Left
    // move the lines a bar each, leaving the bars between the first and the
    // last.
    const int lower0 = st.lower_position, upper0 = st.upper_position;
    Key(w, KEY_HOME);
    EXPECT_EQ(st.lower_position, lower0);
    Key(w, KEY_PRIOR);
    Key(w, KEY_LEFT);
    EXPECT_EQ(st.lower_position, lower0 + st.key_step);
    EXPECT_EQ(st.upper_position, upper0 - st.key_step);
    const float lo = st.lower_limit, hi = st.upper_limit;
    EXPECT_EQ(lo, st.bounds[1]);
    EXPECT_EQ(hi, st.bounds[st.num_bars - 1]);
    int inside = 0;
    for (int i = 0; i < n; ++i)
        inside += Survey_Data_2.app_res[i] >= lo && Survey_Data_2.app_res[i] <= hi;
    ASSERT_GT(inside, 0);
    ASSERT_LT(inside, n);
    Save_Window_Picture("app_res_moved");

    // Esc asks; Yes, the notice and the Save dialog.
    const std::string trimmed = folder + "trimmed.dat";
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({folder + "trimmed.txt"});
    Key(w, KEY_ESCAPE);
    Drain();
    EXPECT_FALSE(Is_Window(w));
    EXPECT_EQ(Count_Boxes("Would you like to trim the data set\nusing the limits selected?", "Trim data set"), 1);
    EXPECT_EQ(Count_Boxes("In order to use the edited data"), 1);
    EXPECT_EQ(Last_File_Dialog().title, "Output edited data file");
    EXPECT_EQ(Count_Boxes(("Edited data saved in file\n" + trimmed).c_str()), 1);
    ASSERT_TRUE(Read_Back(trimmed));
    EXPECT_EQ(Survey_Data_1.num_data, inside);
    for (int i = 0; i < Survey_Data_1.num_data; ++i) {
        EXPECT_GE(Survey_Data_1.app_res[i], lo * (1 - 1e-4f)) << i;
        EXPECT_LE(Survey_Data_1.app_res[i], hi * (1 + 1e-4f)) << i;
    }

    // Again: the lines can be pushed against each other but never cross;
    // Cancel in the Save dialog writes nothing.
    Start_Box_Recording();
    Command(dw, 1130);
    w = Res_Display_Window_Data.window;
    ASSERT_NE(w, nullptr);
    Update_Window(w);
    for (int k = 0; k < 40; ++k) {
        Key(w, KEY_PRIOR);
        Key(w, KEY_LEFT);
    }
    EXPECT_LT(st.lower_position, st.upper_position);
    EXPECT_LE(st.lower_limit, st.upper_limit);
    const std::string cancelled = folder + "cancelled.dat";
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({""});
    Key(w, 'Q');
    Drain();
    EXPECT_FALSE(Is_Window(w));
    EXPECT_EQ(Count_Boxes("Edited data saved"), 0);
    EXPECT_FALSE(std::filesystem::exists(cancelled));

    // Nothing selected: refused before any dialog.
    std::vector<unsigned char> none(n, 0);
    Start_Box_Recording();
    EXPECT_EQ(Save_Edited_Data(&Survey_Data_2, Survey_Data_2.ip_value, none.data(), nullptr, nullptr, 0, "*.dat",
                               "%s", dw),
              1);
    EXPECT_EQ(Count_Boxes("No data point lies within the selected limits."), 1);
}

void Statistics_Window::Misfit_Window_Noise_Estimate_And_Copies()
{
    Window_Handle dw = Open_And_Read();
    ASSERT_NE(dw, nullptr);
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    ASSERT_NE(rd, nullptr);
    const int n = Survey_Data_2.num_data;
    const int own_error_type = Survey_Data_2.data_err;
    // The misfits as the test computes them: |ln(observed / calculated)|.
    std::vector<float> misfit(n);
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        misfit[i] = std::fabs(std::log(Survey_Data_2.app_res[i] / rd->calculated_values[i]));
        sum += misfit[i];
        squares += static_cast<double>(misfit[i]) * misfit[i];
    }
    char l1_line[160];
    std::snprintf(l1_line, sizeof l1_line, "L1-norm data misift = %.2f%%,  L2-norm data misfit = %.2f%%",
                  100.0 * sum / n, 100.0 * std::sqrt(squares / n));

    Start_Box_Recording();
    Record_Texts(true);
    Script_Dialog("ChooseEstNoiseDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 2014);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(dw, 1131);
    Statistics_Window_Record& st = Statistics_Window_Data;
    Window_Handle w = st.window;
    ASSERT_NE(w, nullptr);
    Update_Window(w);
    EXPECT_EQ(std::string(Get_Window_Text(w)), std::string(System_Info.Version_Text) + "- RMS Error Analysis Window");
    EXPECT_EQ(st.show_noise_estimate, 1);
    EXPECT_EQ(st.data_errors, 1);
    EXPECT_NE(Find_Recorded_Text(l1_line), nullptr) << l1_line;
    EXPECT_NE(Find_Recorded_Text("Normalized L1 misfit = ", true), nullptr);
    Save_Window_Picture("rms");

    // The green line: every datum whose misfit is at most the limit stays.
    const int initial = st.upper_position;
    Key(w, KEY_RIGHT);   // not past its first place
    EXPECT_EQ(st.upper_position, initial);
    for (int k = 0; k < 25; ++k)
        Key(w, KEY_LEFT);
    EXPECT_LT(st.upper_position, initial);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        kept += misfit[i] <= st.upper_limit * (1 + 1e-5f);
    EXPECT_EQ(st.selected_count, kept);
    ASSERT_LT(kept, n);
    Record_Texts(false);
    Save_Window_Picture("rms_moved");
    std::vector<unsigned char> flags(st.selected_flags, st.selected_flags + n);

    // 272: the copy with the misfits as errors, saved on closing together
    // with the trim.
    Script_Box_Answers({ANSWER_YES});
    Send_Message(w, MSG_COMMAND, 272, 0);
    EXPECT_EQ(st.copy_with_misfits, 1);
    const std::string copy = folder + "misfit_copy.dat";
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({copy});
    Key(w, KEY_ESCAPE);
    Drain();
    EXPECT_FALSE(Is_Window(w));
    EXPECT_EQ(Count_Boxes("Would you like to trim", "Trim data set using data misfit"), 1);
    EXPECT_EQ(Count_Boxes(("Edited data saved in file\n" + copy).c_str()), 1);
    EXPECT_EQ(Survey_Data_2.data_err, own_error_type);   // the display survey keeps its own
    ASSERT_TRUE(Read_Back(copy));
    ASSERT_EQ(Survey_Data_1.num_data, kept);
    ASSERT_GT(Survey_Data_1.data_err, 0);
    for (int i = 0, r = 0; i < n; ++i) {
        if (flags[i] != 1)
            continue;
        const float expected = std::fabs(Survey_Data_2.app_res[i] - rd->calculated_values[i]);
        EXPECT_TRUE(Near(Survey_Data_1.data_error[r], expected, 2e-3f)) << i << " " << Survey_Data_1.data_error[r];
        EXPECT_TRUE(Near(Survey_Data_1.app_res[r], Survey_Data_2.app_res[i], 1e-4f)) << i;
        ++r;
    }
}

void Statistics_Window::Data_File_With_The_Misfits_As_Errors()
{
    Window_Handle dw = Open_And_Read();
    ASSERT_NE(dw, nullptr);
    const Results_Display_Data* rd = Results_Display(&Inversion_Model_2);
    const int n = Survey_Data_2.num_data;
    const int own_error_type = Survey_Data_2.data_err;
    const std::string saved = folder + "estimated.dat";
    Script_File_Dialog_Answers({saved});
    Command(dw, 5230);
    EXPECT_EQ(Display_State, 5230);
    const std::string proposed = Last_File_Dialog().initial_name;
    EXPECT_EQ(proposed.substr(proposed.size() - 12), "_err_est.dat");
    EXPECT_EQ(Count_Boxes(("Data saved in file\n" + saved).c_str()), 1);
    EXPECT_EQ(Survey_Data_2.data_err, own_error_type);
    ASSERT_TRUE(Read_Back(saved));
    ASSERT_EQ(Survey_Data_1.num_data, n);
    ASSERT_GT(Survey_Data_1.data_err, 0);
    for (int i = 0; i < n; ++i) {
        const float expected = std::fabs(Survey_Data_2.app_res[i] - rd->calculated_values[i]);
        EXPECT_TRUE(Near(Survey_Data_1.data_error[i], expected, 2e-3f)) << i;
        EXPECT_TRUE(Near(Survey_Data_1.app_res[i], Survey_Data_2.app_res[i], 1e-4f)) << i;
    }
    // Cancel: no file.
    Start_Box_Recording();
    Script_File_Dialog_Answers({""});
    Command(dw, 5230);
    EXPECT_EQ(Count_Boxes("Data saved"), 0);

    // A copy asked for in the RMS window is not saved when the Display
    // Window closes under it: its records are gone.
    Script_Dialog("ChooseEstNoiseDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Command(dw, 1131);
    Window_Handle w = Statistics_Window_Data.window;
    ASSERT_NE(w, nullptr);
    Update_Window(w);
    Script_Box_Answers({ANSWER_YES});
    Send_Message(w, MSG_COMMAND, 272, 0);
    Start_Box_Recording();
    Script_File_Dialog_Answers({folder + "never.dat"});
    Script_Box_Answers({ANSWER_NO});   // the output folder question
    Destroy_Window(dw);
    EXPECT_FALSE(Is_Window(w));
    EXPECT_EQ(Count_Boxes("Edited data saved"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder + "never.dat"));
    Script_File_Dialog_Answers({});
}

}  // namespace
