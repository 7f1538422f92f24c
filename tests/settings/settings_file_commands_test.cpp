// The two menu commands on the settings file and the choice after a run that
// removed data.
#include <gtest/gtest.h>

#include <string>

#include "datafile/datafile.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/reporter.h"
#include "settings/data_read_dialogs.h"
#include "settings/settings_file_commands.h"
#include "shell/inversion_model.h"
#include "shell/ivp_fixture.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

TEST_F(Ivp_Test, MenuCommandsReportFailures)
{
    int state = 0;
    // Save into a folder that does not exist.
    Script_File_Dialog_Answers({Path("no/such/folder/x.ivp")});
    EXPECT_EQ(Save_Inversion_Parameters(&state, &System_Info, model.get(), survey.get(),
                                        folder.c_str(), nullptr), 1);
    EXPECT_EQ(state, 416);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error Message");

    Start_Box_Recording();
    Script_File_Dialog_Answers({Path("ok.ivp")});
    EXPECT_EQ(Save_Inversion_Parameters(&state, &System_Info, model.get(), survey.get(),
                                        folder.c_str(), nullptr), 0);
    boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Inversion parameters saved in file\n" + Path("ok.ivp"));

    Start_Box_Recording();
    Write_All(Path("bad.ivp"), "Inversion settings\nInitial damping factor\n0.1\n" + std::string(60, ' '));
    Script_File_Dialog_Answers({Path("bad.ivp")});
    EXPECT_EQ(Read_Inversion_Parameters(&state, &System_Info, model.get(), survey.get(),
                                        folder.c_str(), nullptr), 1);
    EXPECT_EQ(state, 417);
    boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error Message");
    EXPECT_NE(boxes[0].text.find("bad.ivp"), std::string::npos);

    Start_Box_Recording();
    Script_File_Dialog_Answers({Path("ok.ivp")});
    EXPECT_EQ(Read_Inversion_Parameters(&state, &System_Info, model.get(), survey.get(),
                                        folder.c_str(), nullptr), 0);
    boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Inversion parameters from file\n" + Path("ok.ivp") + " restored.");
}

// Reading settings with a data set loaded lays the model out again and then
// offers the incomplete Gauss-Newton method when the new model is large for
// the machine (here a square limit below the model's cell count squared).
TEST_F(Ivp_Test, ReadingSettingsWithDataLoadedOffersTheIncompleteMethod)
{
    System_Info_Record si;
    si.Max_Data_Points = 200;
    si.Max_Electrode_Positions = 200;
    si.Max_Model_Layers = 30;
    si.Max_Model_Cells = 5000;
    si.Max_Mesh_Plane_Nodes = 50000;
    Survey_Limits limits;
    limits.data_points = si.Max_Data_Points;
    limits.electrode_positions = si.Max_Electrode_Positions;
    limits.time_series = 2;
    limits.point_electrodes = 4;
    limits.long_electrodes = 4;
    limits.boreholes = 2;
    limits.borehole_electrodes = 8;
    limits.fixed_regions = 4;
    ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
    ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
    ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions, si.Max_Model_Layers,
                                    si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
              0);
    int y = 0;
    ASSERT_EQ(Read_Data_File(nullptr, &si, model.get(), survey.get(), &y,
                             QUORVEL_TEST_DATA "/datafile/normal_wenner.dat", 1),
              1);
    ASSERT_GT(survey->data_loaded, 0);
    model->icg = 0;
    model->data_compression = 0;
    ASSERT_EQ(Write_Inversion_Settings(model.get(), Path("s.ivp").c_str(), survey.get()), 0);

    for (int answer : {ANSWER_NO, ANSWER_YES}) {
        SCOPED_TRACE(answer == ANSWER_YES ? "Yes" : "No");
        si.Suggestion_Memory_Bytes = 100;  // below any model's cell count squared
        Start_Box_Recording();
        Script_File_Dialog_Answers({Path("s.ivp")});
        Script_Box_Answers({ANSWER_OK, answer});  // "restored", then the offer
        int state = 0;
        EXPECT_EQ(Read_Inversion_Parameters(&state, &si, model.get(), survey.get(), folder.c_str(), nullptr), 0);
        const auto boxes = Recorded_Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].title, "Incomplete Gauss-Newton method");
        EXPECT_EQ(model->icg, answer == ANSWER_YES ? 2 : 0);
    }
    // A model that is not large is not asked about.
    model->icg = 0;
    si.Suggestion_Memory_Bytes = 25600000000LL;
    Start_Box_Recording();
    Script_File_Dialog_Answers({Path("s.ivp")});
    int state = 0;
    EXPECT_EQ(Read_Inversion_Parameters(&state, &si, model.get(), survey.get(), folder.c_str(), nullptr), 0);
    EXPECT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(model->icg, 0);
    Free_Model_Arrays(model.get());
    Release_Survey_Data_Record(survey.get());
}

// The choice after a run that removed data: Yes removes them, No negates
// them, Cancel saves nothing.
TEST_F(Ivp_Test, TrimmedDataChoiceAfterARun)
{
    // The radio pressed (0: none) and OK or Cancel; the mode given is 1.
    const struct {
        int radio, ok, mode;
    } cases[] = {{5571, 1, 0}, {5572, 1, 1}, {5573, 1, 2}, {0, 1, 1}, {5573, 0, 1}};
    for (const auto& c : cases) {
        std::string shown;
        Script_Dialog("SaveTrimDataDiaBox", [&shown, c](Window_Handle d) {
            char text[200];
            Get_Dlg_Item_Text(d, 5574, text, sizeof text);
            shown = text;
            if (c.radio)
                Press_Dlg_Button(d, c.radio);
            Press_Dlg_Button(d, c.ok ? ID_OK : ID_CANCEL);
        });
        EXPECT_EQ(SaveTrimDataDiaBox(nullptr, 7, 1), c.mode) << c.radio;
        EXPECT_EQ(shown, "Number of data points with negative calculated values was 7.");
    }
}
