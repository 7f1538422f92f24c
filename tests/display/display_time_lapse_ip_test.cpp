// The Display Window opens the results file of a time-lapse IP run made by a
// batch list: two series of a uniformly chargeable ground (15 and 30 mV/V
// over 100 ohm.m) on the example layout of a 6 x 6 grid.
#include <fstream>

#include "display_shell.h"
#include "examples/example_survey.h"
#include "shell/settings_file.h"

namespace {

using namespace display_test;

std::string Time_Lapse_IP_Text()
{
    const std::vector<example::Datum> data = example::Survey_Data_Points(6);
    std::string text = "Time-lapse IP\n6,6\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    text += std::to_string(data.size()) +
            "\nIP present\nChargeability\nmV/V\n0.12,1.0\n"
            "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n2\n"
            "Time unit\nDays\nTime series 2\n5.00\n";
    for (const example::Datum& d : data) {
        char line[256];
        if (d.count == 4)
            std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f 100 100 15 30\n", d.c1x, d.c1y,
                          d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y);
        else
            std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f 100 100 15 30\n", d.c1x, d.c1y, d.p1x,
                          d.p1y, d.p2x, d.p2y);
        text += line;
    }
    return text + "0\n0\n0\n0\n0\n";
}

class Display_Time_Lapse_IP : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("display_tlip"); }
};

TEST_F(Display_Time_Lapse_IP, ResultsOfABatchRunOpenWithBothSeries)
{
    std::ofstream(folder + "tlip.dat", std::ios::binary) << Time_Lapse_IP_Text();
    Inversion_Model* m = &Inversion_Model_1;
    m->icg = 2;
    m->max_iterations = 2;
    m->thick1 = 0.35f;
    m->layer_thickness_factor = 1.15f;
    ASSERT_EQ(Write_Inversion_Settings(m, (folder + "tlip.ivp").c_str(), &Survey_Data_1), 0);
    std::ofstream(folder + "tlip.bth") << "N\n1\nIN\nS\n0\nEntry\n" << folder << "tlip.dat\n"
                                       << folder << "tlip.inv\n" << folder << "tlip.ivp\n";
    Batch_Summary summary;
    ASSERT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                             (folder + "tlip.bth").c_str(), nullptr, &summary),
              BATCH_ALL_COMPLETED);
    System_Info.Show_Last_Results = 0;
    Start_Box_Recording();

    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Script_File_Dialog_Answers({folder + "tlip.inv"});
    Command(w, 1110);
    ASSERT_EQ(Display_Window_Data.results_loaded, 1);
    EXPECT_EQ(Survey_Data_2.ntime, 2);
    EXPECT_GT(Survey_Data_2.ip_type, 0);
    const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->series, 2);
    EXPECT_EQ(d->iterations_read, 2);
    // Every datum's calculated IP of the last iteration is its series' value.
    const int64_t n = Survey_Data_2.num_data;
    for (int64_t i = 0; i < n; ++i) {
        EXPECT_NEAR(d->calculated_ip[i], 15.0f, 1.5f) << i;
        EXPECT_NEAR(d->calculated_ip[n + i], 30.0f, 3.0f) << i;
    }
    // The model of series 2 of the last iteration is drawn: the ground of
    // the data is 100 ohm.m throughout, so with contours 91, 93, ..., 109
    // every cell falls in the band of 100.
    Script_Dialog("DisplayIterTimeBox", [](Window_Handle dialog) {
        Type_Dlg_Item_Text(dialog, 739, "2");
        Type_Dlg_Item_Text(dialog, 733, "2");
        Press_Dlg_Button(dialog, ID_OK);
    });
    Script_Dialog("ContourChoiceBox", [](Window_Handle dialog) {
        Press_Dlg_Button(dialog, 192);
        Press_Dlg_Button(dialog, ID_OK);
    });
    Script_Dialog("ContourLinearBox", [](Window_Handle dialog) {
        Type_Dlg_Item_Text(dialog, 162, "91");
        Type_Dlg_Item_Text(dialog, 163, "109");
        Type_Dlg_Item_Text(dialog, 164, "2");
        Press_Dlg_Button(dialog, ID_OK);
    });
    Script_Dialog("PlaneNoBox", [](Window_Handle dialog) {
        Type_Dlg_Item_Text(dialog, 742, "1");
        Press_Dlg_Button(dialog, ID_OK);
    });
    Command(w, 1120);
    Clear_Dialog_Scripts();
    EXPECT_EQ(Count_Boxes("", "Error Message"), 0);
    ASSERT_NE(Band_Of(99.0f), Band_Of(101.0f));
    EXPECT_EQ(Bands_Drawn(), std::set<int>{Band_Of(100.0f)});
}

}  // namespace
