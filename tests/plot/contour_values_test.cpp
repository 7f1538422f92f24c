// Contour boundary values: the rules on the worked examples, with the
// dialogs driven by scripts as a user would drive them.
#include <cmath>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/files.h"
#include "plot/contour_values.h"
#include "plot_fixture.h"
#include "shell/colour_table.h"
#include "shell/temp_folder.h"

namespace {

class Contour_Values : public Plot_Test {
protected:
    void SetUp() override
    {
        Plot_Test::SetUp();
        Copy_Text(si.Program_Folder, sizeof si.Program_Folder, (folder.path + "/").c_str());
        ASSERT_NE(getcwd(start_folder, sizeof start_folder), nullptr);
    }
    void TearDown() override
    {
        // The file dialog enters the chosen file's folder, which goes with the test.
        EXPECT_EQ(chdir(start_folder), 0);
        Plot_Test::TearDown();
    }
    char start_folder[4096] = "";
    // Queues a type dialog answer: the radio of the type, then OK.
    void Choose_Type(const char* box, int radio)
    {
        Script_Dialog(box, [radio](Window_Handle d) {
            Press_Dlg_Button(d, radio);
            Press_Dlg_Button(d, ID_OK);
        });
    }
    std::string Write_File(const std::string& name, const std::string& text)
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    Temp_Folder folder;
    System_Info_Record si;
    float values[32] = {};
};

TEST_F(Contour_Values, LinearAndLogarithmicRulesOnTheWorkedExamples)
{
    // A minimum of 0 opens ContourNegBox (no logarithmic types); linear
    // gives the centres of 16 classes.
    Choose_Type("ContourNegBox", 190);
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 0.0f, 160.0f, values, 1, nullptr), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(values[k], 5.0f + 10.0f * k) << k;

    // Resistivity presets the logarithmic type: OK alone takes it.
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) {
        EXPECT_EQ(Is_Dlg_Button_Checked(d, 191), 1);
        char heading[64];
        Get_Dlg_Item_Text(d, 196, heading, sizeof heading);
        EXPECT_STREQ(heading, "Set Resistivity Contour Values");
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 131072.0f, values, 1, nullptr), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(values[k], std::pow(2.0, k + 0.5), 2e-5 * std::pow(2.0, k + 0.5)) << k;

    // Equal ends: the range becomes 50 to 150 (IP presets linear).
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) {
        EXPECT_EQ(Is_Dlg_Button_Checked(d, 190), 1);
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 1, 50.0f, 50.0f, values, 1, nullptr), 16);
    EXPECT_FLOAT_EQ(gs.contour_max, 150.0f);
    EXPECT_FLOAT_EQ(values[0], 50.0f + 100.0f / 32.0f);
    EXPECT_FLOAT_EQ(values[15], 150.0f - 100.0f / 32.0f);

    // Reversed ends are exchanged.
    Choose_Type("ContourChoiceBox", 190);
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 2, 160.0f, 1.0f, values, 1, nullptr), 16);
    EXPECT_FLOAT_EQ(gs.contour_min, 1.0f);
    EXPECT_FLOAT_EQ(gs.contour_max, 160.0f);

    // Without a dialog: ratio 100^(1/17) from 10 sqrt(r).
    ASSERT_EQ(Set_Contour_Values(&gs, 16, values, 2, 1000.0f, 10.0f, nullptr), 1);
    const double r = std::pow(100.0, 1.0 / 17.0);
    EXPECT_NEAR(values[0], 10.0 * std::sqrt(r), 1e-4);
    for (int k = 1; k < 16; ++k)
        EXPECT_NEAR(values[k] / values[k - 1], r, 1e-5) << k;
    // A logarithmic range reaching 0 cannot be spaced by ratios: linear, no NaN.
    ASSERT_EQ(Set_Contour_Values(&gs, 10, values, 2, 100.0f, 0.0f, nullptr), 1);
    EXPECT_FLOAT_EQ(values[0], 5.0f);
    EXPECT_FLOAT_EQ(values[9], 95.0f);
    EXPECT_TRUE(Recorded_Boxes().empty());
}

TEST_F(Contour_Values, CancelledTypeDialogEndsWithNothing)
{
    gs.contour_interval_type = 4;
    Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
    EXPECT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 100.0f, values, 1, nullptr), 0);
    EXPECT_EQ(gs.contour_interval_type, 1);
}

TEST_F(Contour_Values, LogarithmicDialogPresetsTheNearestFactor)
{
    struct Case {
        float minimum, maximum;
        const char* r0;
        int preset_radio, choice;
    } cases[] = {{1.0f, 100.0f, "1.311", 143, 1}, {1.0f, 10000.0f, "1.719", 145, 3}};
    for (const Case& c : cases) {
        Choose_Type("ContourChoiceBox", 193);
        Script_Dialog("ContourLogBox", [c](Window_Handle d) {
            char text[64];
            Get_Dlg_Item_Text(d, 156, text, sizeof text);
            EXPECT_STREQ(text, c.r0);
            EXPECT_EQ(Is_Dlg_Button_Checked(d, c.preset_radio), 1);
            Get_Dlg_Item_Text(d, 141, text, sizeof text);
            EXPECT_STREQ(text, "Minimum value is 1.00000");
            Type_Dlg_Item_Text(d, 154, "2");
            Press_Dlg_Button(d, ID_OK);
        });
        Script_Box_Answers({ANSWER_YES});
        ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, c.minimum, c.maximum, values, 1, nullptr), 16);
        EXPECT_EQ(gs.contour_option, c.choice);
        const double factor = c.choice == 1 ? 1.2599181 : 2.0;
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(values[k], 2.0 * std::pow(factor, k), 1e-4 * values[k]) << k;
        ASSERT_FALSE(Recorded_Boxes().empty());
        EXPECT_EQ(Recorded_Boxes().back().title, "Retain Contour Values");
        Start_Box_Recording();
    }

    // Typed values are clamped: the minimum to 0.001, the maximum to 0.01,
    // the factor's size to 1.05 .. 2.5; a typed factor chooses "User defined factor".
    struct Clamp {
        const char* minimum;
        const char* maximum;
        const char* factor;
        float min_stored, max_stored, factor_stored;
    } clamps[] = {{"0", "50", "3", 0.001f, 50.0f, 2.5f},
                  {"0.001", "0.005", "1.01", 0.001f, 0.01f, 1.05f},
                  {"5", "4", "-1.5", 5.0f, 10.0f, 1.5f}};
    for (const Clamp& c : clamps) {
        gs.contour_min = 1.0f;
        gs.contour_max = 100.0f;
        Script_Dialog("ContourLogBox", [c](Window_Handle d) {
            Type_Dlg_Item_Text(d, 154, c.minimum);
            Type_Dlg_Item_Text(d, 155, c.maximum);
            Type_Dlg_Item_Text(d, 156, c.factor);
            EXPECT_EQ(Is_Dlg_Button_Checked(d, 151), 1);
            Press_Dlg_Button(d, ID_OK);
        });
        ASSERT_EQ(Contour_Log_Dialog(&gs, nullptr), 1);
        EXPECT_FLOAT_EQ(gs.contour_min, c.min_stored) << c.minimum;
        EXPECT_FLOAT_EQ(gs.contour_max, c.max_stored) << c.maximum;
        EXPECT_FLOAT_EQ(gs.contour_ratio, c.factor_stored) << c.factor;
        EXPECT_EQ(gs.contour_option, 10);
    }
    // "Use minimum-maximum range": the typed ends, evenly spaced in the logarithm.
    Choose_Type("ContourChoiceBox", 193);
    Script_Dialog("ContourLogBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 152);
        Type_Dlg_Item_Text(d, 154, "10");
        Type_Dlg_Item_Text(d, 155, "1000");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Box_Answers({ANSWER_YES});
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 5000.0f, values, 1, nullptr), 16);
    EXPECT_FLOAT_EQ(values[0], 10.0f);
    EXPECT_FLOAT_EQ(values[15], 1000.0f);
    EXPECT_NEAR(values[5], 10.0 * std::pow(100.0, 5.0 / 15.0), 1e-3);
}

TEST_F(Contour_Values, LinearDialogListsValuesAndWarnsOfAShortRange)
{
    // A spacing of 1 from 0 with a maximum of 100: the last of 16 values is
    // 15, under a quarter of the range. No reopens the dialog, whose fields
    // then start from the values typed; Cancel there ends with nothing.
    Choose_Type("ContourNegBox", 192);
    Script_Dialog("ContourLinearBox", [](Window_Handle d) {
        char text[64];
        Get_Dlg_Item_Text(d, 164, text, sizeof text);
        EXPECT_STREQ(text, "6.250");   // the start spacing (100 - 0) / 16, below 10: "%.3f"
        Type_Dlg_Item_Text(d, 162, "0");
        Type_Dlg_Item_Text(d, 163, "100");
        Type_Dlg_Item_Text(d, 164, "1");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("ContourLinearBox", [](Window_Handle d) {
        char text[64];
        Get_Dlg_Item_Text(d, 161, text, sizeof text);
        EXPECT_STREQ(text, "Maximum value is 100.0");
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Script_Box_Answers({ANSWER_NO});
    EXPECT_EQ(Select_Contour_Intervals(&gs, &si, 2, 0.0f, 100.0f, values, 1, nullptr), 0);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Retain Contour Values");
    EXPECT_NE(boxes[0].text.find("    16     15.0000\n"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("Warning! The maximum contour value is less than"), std::string::npos);

    // Minimum-maximum range: 10 to 160 in 16 values, step 10, no warning.
    Start_Box_Recording();
    Choose_Type("ContourChoiceBox", 192);
    Script_Dialog("ContourLinearBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 152);
        Type_Dlg_Item_Text(d, 162, "10");
        Type_Dlg_Item_Text(d, 163, "160");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Box_Answers({ANSWER_YES});
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 2, 1.0f, 200.0f, values, 1, nullptr), 16);
    EXPECT_FLOAT_EQ(gs.contour_ratio, 10.0f);
    EXPECT_FLOAT_EQ(values[15], 160.0f);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text.find("Warning"), std::string::npos);

    // A typed maximum not above the minimum: minimum + 16 start spacings.
    gs.contour_min = 0.0f;
    gs.contour_max = 160.0f;
    Script_Dialog("ContourLinearBox", [](Window_Handle d) {
        Type_Dlg_Item_Text(d, 162, "20");
        Type_Dlg_Item_Text(d, 163, "5");
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Contour_Linear_Dialog(&gs, nullptr), 1);
    EXPECT_FLOAT_EQ(gs.contour_max, 20.0f + 160.0f);
}

TEST_F(Contour_Values, TypedValuesAreSortedAndRepeatsAsked)
{
    Choose_Type("ContourChoiceBox", 194);
    Script_Dialog("UdfDiaBox", [](Window_Handle d) {
        char text[32];
        Get_Dlg_Item_Text(d, 187, text, sizeof text);
        EXPECT_STREQ(text, "1.00");
        Get_Dlg_Item_Text(d, 188, text, sizeof text);
        EXPECT_STREQ(text, "300.00");
        // Enter in the last field moves to the first, Esc in the first to the last.
        EXPECT_EQ(Get_Dlg_Focus(d), 171);
        Send_Message(d, MSG_COMMAND, Make_Param(ID_CANCEL, NOTIFY_CLICKED), 0);
        EXPECT_EQ(Get_Dlg_Focus(d), 186);
        Send_Message(d, MSG_COMMAND, Make_Param(ID_OK, NOTIFY_CLICKED), 0);
        EXPECT_EQ(Get_Dlg_Focus(d), 171);
        Send_Message(d, MSG_COMMAND, Make_Param(ID_OK, NOTIFY_CLICKED), 0);
        EXPECT_EQ(Get_Dlg_Focus(d), 172);
        for (int k = 0; k < 16; ++k)
            Type_Dlg_Item_Text(d, 171 + k, std::to_string(160 - 10 * k).c_str());
        Press_Dlg_Button(d, 1320);
    });
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 300.0f, values, 1, nullptr), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(values[k], 10.0f + 10.0f * k);

    // Two equal values: asked again; No ends with nothing, Yes starts again
    // at the type choice.
    for (int answer : {ANSWER_NO, ANSWER_YES}) {
        Start_Box_Recording();
        Choose_Type("ContourChoiceBox", 194);
        Script_Dialog("UdfDiaBox", [](Window_Handle d) {
            for (int k = 0; k < 16; ++k)
                Type_Dlg_Item_Text(d, 171 + k, k == 3 ? "5" : std::to_string(5 * k).c_str());
            Press_Dlg_Button(d, 1320);
        });
        if (answer == ANSWER_YES)
            Script_Dialog("ContourChoiceBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_CANCEL); });
        Script_Box_Answers({answer});
        EXPECT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 300.0f, values, 1, nullptr), 0);
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_EQ(Recorded_Boxes()[0].title, "Select contour intervals again");
    }
}

TEST_F(Contour_Values, ExtendedSchemeOffersOneFieldPerBoundary)
{
    Apply_Colour_Scheme(&gs, 5);
    Choose_Type("ContourChoiceBox", 194);
    Script_Dialog("UdfExtDiaBox", [](Window_Handle d) {
        // Esc from the first field goes to the 31st.
        Send_Message(d, MSG_COMMAND, Make_Param(ID_CANCEL, NOTIFY_CLICKED), 0);
        EXPECT_EQ(Get_Dlg_Focus(d), Contour_Value_Field_Id(30));
        for (int k = 0; k < 31; ++k)
            ASSERT_EQ(Type_Dlg_Item_Text(d, Contour_Value_Field_Id(k), std::to_string(100 + k).c_str()), 0) << k;
        Press_Dlg_Button(d, 1320);
    });
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 300.0f, values, 5, nullptr), 31);
    for (int k = 0; k < 31; ++k)
        EXPECT_FLOAT_EQ(values[k], 100.0f + k);
    // The black-and-white scheme opens the ten-field dialog.
    Apply_Colour_Scheme(&gs, 2);
    Choose_Type("ContourChoiceBox", 194);
    Script_Dialog("UdfBWDiaBox", [](Window_Handle d) {
        for (int k = 0; k < 10; ++k)
            Type_Dlg_Item_Text(d, 171 + k, std::to_string(k + 1).c_str());
        Press_Dlg_Button(d, 1320);
    });
    EXPECT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 300.0f, values, 2, nullptr), 10);
    EXPECT_FLOAT_EQ(values[9], 10.0f);
}

TEST_F(Contour_Values, ContourValuesFileIsCheckedAgainstTheScheme)
{
    // A short file whose count and values parse is read, and sorted.
    const std::string three = Write_File("contour.val", "3\n30\n10\n20\n");
    Choose_Type("ContourChoiceBox", 195);
    Script_File_Dialog_Answers({three});
    ASSERT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 100.0f, values, 1, nullptr), 3);
    EXPECT_FLOAT_EQ(values[0], 10.0f);
    EXPECT_FLOAT_EQ(values[1], 20.0f);
    EXPECT_FLOAT_EQ(values[2], 30.0f);
    EXPECT_TRUE(Recorded_Boxes().empty());

    // 0 values, or more than the scheme's 16 boundaries (40 would overrun
    // the 32 values), are refused naming both counts.
    std::string forty = "40\n";
    for (int k = 0; k < 40; ++k)
        forty += std::to_string(k + 1) + ".0\n";
    const struct {
        std::string text;
        const char* names;
    } refused[] = {{"0\n1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0\n", "gives 0 values"},
                   {forty, "gives 40 values"}};
    for (const auto& c : refused) {
        Start_Box_Recording();
        values[0] = -7.0f;
        EXPECT_EQ(Read_Contour_Values_File(Write_File("bad.val", c.text).c_str(), 16, values, nullptr), 0);
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_NE(Recorded_Boxes()[0].text.find(c.names), std::string::npos) << Recorded_Boxes()[0].text;
        EXPECT_NE(Recorded_Boxes()[0].text.find("1 to 16"), std::string::npos);
        EXPECT_FLOAT_EQ(values[0], -7.0f);   // nothing written
    }
    // A count with too few values, and a file over 1999 bytes, are format errors.
    for (const std::string& text : {std::string("5\n1 2 3\n"), std::string(2000, ' ') + "1\n2\n"}) {
        Start_Box_Recording();
        EXPECT_EQ(Read_Contour_Values_File(Write_File("bad.val", text).c_str(), 16, values, nullptr), 0);
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_EQ(Recorded_Boxes()[0].text, "There is an error in the file with the contour values!\n");
    }
    // Repeated values are reported and kept.
    Start_Box_Recording();
    EXPECT_EQ(Read_Contour_Values_File(Write_File("rep.val", "3\n5\n5\n1\n").c_str(), 16, values, nullptr), 3);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].title, "Error message");
    // A file that is not there: asked whether to choose again.
    Start_Box_Recording();
    Choose_Type("ContourChoiceBox", 195);
    Script_File_Dialog_Answers({folder / "missing.val"});
    Script_Box_Answers({ANSWER_NO});
    EXPECT_EQ(Select_Contour_Intervals(&gs, &si, 0, 1.0f, 100.0f, values, 1, nullptr), 0);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_NE(Recorded_Boxes()[0].text.find("missing.val.\nDo you want"), std::string::npos);
}

TEST_F(Contour_Values, PlaneNumberTakesOnlyANumber)
{
    Set_Message_Line(0, "Sections 1 to 12");
    Set_Message_Line(1, "are available.");
    Set_Message_Line(2, "1");
    for (const char* typed : {"abc", "7"}) {
        Script_Dialog("PlaneNoBox", [typed](Window_Handle d) {
            char text[64];
            Get_Dlg_Item_Text(d, 740, text, sizeof text);
            EXPECT_STREQ(text, "Sections 1 to 12");
            EXPECT_EQ(Get_Dlg_Focus(d), 742);
            Type_Dlg_Item_Text(d, 742, typed);
            Press_Dlg_Button(d, ID_OK);
        });
        EXPECT_EQ(Plane_Number_Dialog(nullptr), 1);
        EXPECT_STREQ(Message_Lines[2], typed[0] == 'a' ? "1" : "7");
    }
}

}  // namespace
