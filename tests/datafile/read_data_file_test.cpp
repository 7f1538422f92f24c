// Reading whole survey data files: one fixture per grid kind, array code and
// data layout, each with the values it must yield (worked out by hand from
// the file), and the resistance-to-apparent-resistivity conversion against
// hand-computed geometric factors.
#include <cmath>

#include "read_fixture.h"

namespace {

constexpr double PI = 3.14159265358979;

bool Has_Report(const std::vector<std::string>& lines, const std::string& text)
{
    for (const auto& l : lines)
        if (l == text)
            return true;
    return false;
}

int Count_Boxes(const std::string& title)
{
    int n = 0;
    for (const auto& b : Recorded_Boxes())
        n += b.title == title;
    return n;
}

}  // namespace

TEST_F(Data_File_Test, NormalGridWenner)
{
    ASSERT_EQ(Read("normal_wenner.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.data_loaded, 1);
    EXPECT_EQ(s.grid_type, 0u);
    EXPECT_EQ(s.ngridx, 20);
    EXPECT_EQ(s.ngridy, 3);
    EXPECT_DOUBLE_EQ(s.spxx, 1.0);
    EXPECT_EQ(s.array_type, 1u);
    EXPECT_EQ(s.array_subtype, 1u);
    EXPECT_EQ(s.num_data, 35);
    EXPECT_EQ(s.ntime, 1);
    EXPECT_EQ(s.ip_type, 0);
    EXPECT_EQ(s.num_remote, 0);
    EXPECT_EQ(s.c2_remote_x, -999999.0);
    // Entry 18 is the second datum of spacing 2: C1 1, C2 7, P1 3, P2 5.
    EXPECT_EQ(s.c1_x[18], 1.0);
    EXPECT_EQ(s.c2_x[18], 7.0);
    EXPECT_EQ(s.p1_x[18], 3.0);
    EXPECT_EQ(s.p2_x[18], 5.0);
    EXPECT_EQ(s.data_nelec[18], 4);
    EXPECT_FLOAT_EQ(s.app_res[34], 134.0f);
    EXPECT_FLOAT_EQ(s.geofac[0], 0.0f);  // apparent resistivities need no factor
    EXPECT_FLOAT_EQ(s.min_app_res, 100.0f);
    EXPECT_FLOAT_EQ(s.max_app_res, 134.0f);
    double log_sum = 0;
    for (int i = 0; i < 35; ++i)
        log_sum += std::log(100.0 + i);
    EXPECT_NEAR(s.data_scale, std::exp(log_sum / 35), 1e-3);
    EXPECT_EQ(s.xmin, 0.0);
    EXPECT_EQ(s.xmax, 19.0);
    auto lines = Take_Report_Lines();
    EXPECT_TRUE(Has_Report(lines, "Wenner line, normal grid"));
    EXPECT_TRUE(Has_Report(lines, "Normal rectangular grid"));
    EXPECT_TRUE(Has_Report(lines, "Wenner array"));
    EXPECT_TRUE(Has_Report(lines, "Number of data points 35"));
    EXPECT_TRUE(Has_Report(lines, "Unit x spacing is 1.00.   Unit y spacing is 1.00."));
    auto boxes = Recorded_Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Message");
    EXPECT_EQ(boxes.back().text, "Reading of data file completed.");
}

TEST_F(Data_File_Test, NonuniformDipoleDipoleWithIPAndErrorsAndCrlf)
{
    ASSERT_EQ(Read("nonuniform_dipole_ip.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.grid_type, 1u);
    EXPECT_DOUBLE_EQ(s.spxx, 1.0);  // the smallest x interval
    EXPECT_DOUBLE_EQ(s.spyy, 2.0);
    EXPECT_DOUBLE_EQ(s.xgrid[11], 11.5);
    EXPECT_EQ(s.array_type, 5u);
    EXPECT_EQ(s.ip_type, 1);
    EXPECT_STREQ(s.ip_text, "Chargeability");
    EXPECT_STREQ(s.ip_unit_text, "mV/V");
    EXPECT_FLOAT_EQ(s.ip_param1, 0.12f);
    EXPECT_EQ(s.data_err, 1);
    EXPECT_EQ(s.error_flag, 1u);
    EXPECT_EQ(s.c1_x[0], 1.0);
    EXPECT_EQ(s.c2_x[0], 0.0);
    EXPECT_EQ(s.p1_y[0], 2.0);
    EXPECT_FLOAT_EQ(s.app_res[0], 50.0f);
    EXPECT_FLOAT_EQ(s.data_error[0], 1.5f);
    EXPECT_FLOAT_EQ(s.ip_value[0], 0.010f);          // 10 mV/V
    EXPECT_FLOAT_EQ(s.ip_error[0], 0.0005f);
    EXPECT_FLOAT_EQ(s.ip_value[3], MISSING_IP_VALUE);  // "*"
    EXPECT_FLOAT_EQ(s.ip_value[4], 0.014f);
}

TEST_F(Data_File_Test, TrapezoidalGeneralArrayResistancesBecomeApparentResistivities)
{
    // The user keeps the default answer: invert apparent resistivities.
    ASSERT_EQ(Read("trapezoidal_general_resistance.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.grid_type, 2u);
    EXPECT_DOUBLE_EQ(s.spxx, 1.0);
    EXPECT_DOUBLE_EQ(s.spyy, 2.0);
    EXPECT_EQ(s.elec_pos[21].x, 1.0);
    EXPECT_EQ(s.elec_pos[21].y, 2.0);
    EXPECT_EQ(s.array_type, 11u);
    EXPECT_EQ(s.array_subtype, 1u);
    EXPECT_EQ(s.input_data_type, 1u);
    EXPECT_EQ(s.data_type, 0u);
    EXPECT_EQ(model->ohminv, 0u);
    EXPECT_EQ(Count_Boxes("Select inversion data type"), 1);
    // Wenner spacing a at the surface: 1/k = S / 4 pi with S = 2 (1/a - 1/2a - 1/2a + 1/a)
    // = 2/a, so k = 2 pi a; a resistance of 1/a gives 2 pi ohm.m for every spacing.
    for (int i : {0, 16, 17, 30, 34})
        EXPECT_NEAR(s.app_res[i], 2 * PI, 2e-5) << "datum " << i;
    EXPECT_NEAR(s.geofac[0], 1 / (2 * PI), 1e-7);   // spxx / k, a = 1
    EXPECT_NEAR(s.geofac[17], 1 / (4 * PI), 1e-7);  // a = 2
    EXPECT_NEAR(s.geofac[31], 1 / (6 * PI), 1e-7);  // a = 3
}

TEST_F(Data_File_Test, ResistancesKeptWhenTheUserChoosesThem)
{
    Script_Box_Answers({ANSWER_YES});
    ASSERT_EQ(Read("trapezoidal_general_resistance.dat"), 1);
    EXPECT_EQ(model->ohminv, 1u);
    EXPECT_EQ(model->robust_data, 1);
    EXPECT_EQ(survey->data_type, 1u);
    EXPECT_NEAR(survey->app_res[17], 0.5, 1e-6);  // x spxx = 1
    EXPECT_FLOAT_EQ(survey->geofac[17], 0.0f);
}

TEST_F(Data_File_Test, ResistanceConversionOfThreeAndSwappedFourElectrodeData)
{
    // Pole-dipole C1 0, P1 1, P2 2: S = 2 (1/1 - 1/2) = 1, k = 4 pi.
    // Four electrodes given with C1 and C2 exchanged: S = -2, so the value
    // comes out negative, is made positive and C1 and C2 are put back.
    std::string text = Edited("trapezoidal_general_resistance.dat", "4 0 0 3 0 1 0 2 0 1.000000",
                              "3 0 0 1 0 2 0 1.0");
    size_t at = text.find("4 1 0 4 0 2 0 3 0 1.000000");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 26, "4 4 0 1 0 2 0 3 0 1.000000");
    ASSERT_EQ(Read_Text(text), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.data_nelec[0], 3);
    EXPECT_NEAR(s.app_res[0], 4 * PI, 2e-5);
    EXPECT_NEAR(s.geofac[0], 1 / (4 * PI), 1e-7);
    EXPECT_NEAR(s.app_res[1], 2 * PI, 2e-5);
    EXPECT_EQ(s.c1_x[1], 1.0);
    EXPECT_EQ(s.c2_x[1], 4.0);
}

TEST_F(Data_File_Test, TrapezoidalPolePoleInElectrodeIndexMode)
{
    ASSERT_EQ(Read("trapezoidal_polepole_index.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.grid_type, 2u);
    EXPECT_EQ(s.trap_along_y, 0u);  // rows listed along y are stored in grid order
    EXPECT_NEAR(s.spxx, std::sqrt(4.01), 1e-12);
    EXPECT_DOUBLE_EQ(s.spyy, 3.0);
    EXPECT_EQ(s.elec_pos[1].x, 2.0);
    EXPECT_DOUBLE_EQ(s.elec_pos[1].z, 0.1);
    EXPECT_EQ(s.elec_pos[10].y, 3.0);
    EXPECT_EQ(s.array_type, 4u);
    EXPECT_EQ(s.elec_index_input, 1u);
    EXPECT_EQ(s.data_z_present, 1u);
    EXPECT_EQ(s.num_data, 40);
    EXPECT_EQ(s.data_nelec[0], 2);
    EXPECT_EQ(s.c1_x[0], 0.0);
    EXPECT_EQ(s.p1_x[0], 2.0);
    EXPECT_EQ(s.p1_x[3], 8.0);  // electrode 5
    // Entry 39: electrodes 10 and 13 (the second row, y 3).
    EXPECT_EQ(s.c1_x[39], 18.0);
    EXPECT_EQ(s.p1_x[39], 4.0);
    EXPECT_EQ(s.p1_y[39], 3.0);
    EXPECT_FLOAT_EQ(s.app_res[39], 239.0f);
}

TEST_F(Data_File_Test, TimeLapseSeriesOverTwoLinesPerEntry)
{
    ASSERT_EQ(Read("normal_wenner_timelapse.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.ntime, 3);
    EXPECT_STREQ(s.time_unit, "days");
    EXPECT_FLOAT_EQ(s.time_interval[1], 10.5f);
    EXPECT_FLOAT_EQ(s.time_interval[2], 20.0f);
    EXPECT_FLOAT_EQ(s.app_res[0], 100.0f);
    EXPECT_FLOAT_EQ(s.app_res[35], 110.0f);  // given as -110
    EXPECT_FLOAT_EQ(s.app_res[70], 120.0f);
    EXPECT_FLOAT_EQ(s.datum_time[34 + 35], 10.5f);
    EXPECT_FLOAT_EQ(s.datum_time[34 + 70], 20.0f);
    EXPECT_EQ(s.c2_x[34], 12.0);
}

TEST_F(Data_File_Test, PoleDipoleWithRemoteElectrodeAndUserGeometricFactors)
{
    ASSERT_EQ(Read("nonuniform_poledipole_remote.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.array_type, 6u);
    EXPECT_EQ(s.num_remote, 1);
    EXPECT_EQ(s.exact_geofac, 1u);
    EXPECT_EQ(s.c2_remote_x, -500.0);
    EXPECT_EQ(s.p2_remote, 0u);
    EXPECT_EQ(s.geofac_type, 2u);
    EXPECT_EQ(s.data_nelec[0], 3);
    EXPECT_EQ(s.p2_x[0], 2.0);
    // k = 2 pi n (n + 1) a with a = 1: geofac = spxx / k.
    EXPECT_NEAR(s.geofac[0], 1 / (4 * PI), 1e-6);
    EXPECT_NEAR(s.geofac[13], 1 / (12 * PI), 1e-6);
}

TEST_F(Data_File_Test, UnattendedReadFinishesWithTheTemporaryMessage)
{
    ASSERT_EQ(Read("normal_wenner.dat", 1), 1);
    EXPECT_STREQ(Message_Lines[0], "Reading of data file completed.");
    EXPECT_STREQ(Message_Lines[1], "No errors were found.");
    EXPECT_STREQ(Message_Lines[2], "The inversion will now start.");
    EXPECT_EQ(Count_Boxes("Temporary Message"), 1);
    EXPECT_EQ(Count_Boxes("Message"), 0);
}

TEST_F(Data_File_Test, CoincidentElectrodesReduceTheElectrodeCount)
{
    // General array: C2 given equal to C1, and P2 equal to P1.
    std::string text = Edited("trapezoidal_general_resistance.dat", "4 0 0 3 0 1 0 2 0 1.000000",
                              "4 0 0 0 0 1 0 2 0 1.000000");
    size_t at = text.find("4 1 0 4 0 2 0 3 0 1.000000");
    text.replace(at, 26, "4 1 0 4 0 2 0 2 0 1.000000");
    ASSERT_EQ(Read_Text(text), 1);
    EXPECT_EQ(survey->data_nelec[0], 3);
    EXPECT_EQ(survey->data_nelec[1], 2);
    EXPECT_EQ(survey->read_reduced_count, 2);
}

// Dipole-dipole on a line of 25 electrodes; the last datum (n = 19) has
// H = 2 / (19 x 20 x 21) = 2.5e-4 per metre, below T = 0.00333 x 0.5 / 6.284.
std::string Large_Factor_File()
{
    std::string t = "Dipole-dipole with one far datum\n25,3\n1.0,1.0\n3\n36\n";
    char line[128];
    int count = 0;
    for (int n = 1; n <= 6 && count < 35; ++n)
        for (int x = 0; x + n + 2 <= 24 && count < 35; ++x, ++count) {
            std::snprintf(line, sizeof line, "%d 0 %d 0 %d 0 %d 0 %.1f\n", x + 1, x, x + 1 + n, x + 2 + n, 100.0 + count);
            t += line;
        }
    t += "1 0 0 0 20 0 21 0 150.0\n0\n0\n0\n0\n0\n";
    return t;
}

TEST_F(Data_File_Test, VeryLargeGeometricFactorChoices)
{
    struct Case {
        int answer;
        int result;
        int num_data;
    } cases[] = {{ANSWER_CANCEL, 0, 0}, {ANSWER_YES, 1, 35}, {ANSWER_NO, 1, 36}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Script_Box_Answers({c.answer});
        EXPECT_EQ(Read_Text(Large_Factor_File()), c.result) << c.answer;
        EXPECT_EQ(survey->num_data, c.num_data) << c.answer;
        EXPECT_EQ(Count_Boxes("Data points with large geometric factors present"), 1);
        if (c.answer == ANSWER_YES) {
            EXPECT_EQ(Count_Boxes("Data Change"), 1);
            EXPECT_FLOAT_EQ(survey->max_app_res, 134.0f);
        }
    }
}

TEST_F(Data_File_Test, NegativeGeometricFactorSwitchedOrRefused)
{
    // Wenner entry with P1 and P2 exchanged: H = 1/2 - 1 - 1 + 1/2 = -1.
    const std::string text = Edited("normal_wenner.dat", "0.0,0.0  3.0,0.0  1.0,0.0  2.0,0.0",
                                    "0.0,0.0  3.0,0.0  2.0,0.0  1.0,0.0");
    ASSERT_EQ(Read_Text(text), 1);
    EXPECT_EQ(survey->p1_x[0], 1.0);
    EXPECT_EQ(survey->p2_x[0], 2.0);

    TearDown();
    SetUp();
    survey->auto_switch = 0;
    EXPECT_EQ(Read_Text(text), 0);
    auto boxes = Recorded_Boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, "Data Error");
    EXPECT_NE(boxes.back().text.find("will result in a negative geometric\nfactor value."), std::string::npos);
    EXPECT_NE(boxes.back().text.find("P1        2.00        0.00"), std::string::npos);
}

TEST_F(Data_File_Test, FailedReadLeavesNoDataSetLoaded)
{
    ASSERT_EQ(Read("normal_wenner.dat"), 1);
    ASSERT_EQ(survey->data_loaded, 1);
    EXPECT_EQ(Read_Text(Edited("normal_wenner.dat", "\n35\n", "\n34\n")), 0);
    EXPECT_EQ(survey->data_loaded, 0);
    EXPECT_EQ(survey->num_data, 0);
}

TEST_F(Data_File_Test, RepeatedPointElectrodesAreRemovedWithANoticeInBothModes)
{
    const std::string text =
        Edited("nonuniform_dipole_ip.dat", "\r\n3\r\n",
               "\r\n3\r\nPoint Electrodes outside grid present\r\nNumber of point electrodes\r\n3\r\n"
               "Compressed format used for point electrodes coordinates\r\n"
               "1, 2.5, 1.0, 0.0\r\n2, 3.5, 1.0, 0.0\r\n3, 2.5, 1.0, 0.0\r\n");
    for (int batch : {0, 1}) {
        TearDown();
        SetUp();
        EXPECT_EQ(Read_Text(text, batch), 1);
        EXPECT_EQ(survey->num_point_elecs, 2);
        EXPECT_EQ(survey->point_compressed, 1);
        EXPECT_EQ(survey->point_elec[1].x, 3.5);
        EXPECT_EQ(Count_Boxes("Error in point electrode position"), 1);
        EXPECT_EQ(survey->nelec, 12 * 3 + 2);
    }
}
