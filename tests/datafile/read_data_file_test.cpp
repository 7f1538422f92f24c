// Reading whole survey data files: one fixture per grid kind, array code and
// data layout, each with the values it must yield (worked out by hand from
// the file), and the resistance-to-apparent-resistivity conversion against
// hand-computed geometric factors.
#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/dialog.h"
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

// The reader sorts the data by their electrodes, so a datum of a fixture is
// found by what the file says about it, never by its line number.
struct Spot {
    double x, y;
};

bool Same(double a, double b) { return std::fabs(a - b) <= 1e-9; }

// Whether entry i has n electrodes at c1, c2, p1, p2 (model units); the
// electrodes it does not have (C2 below 4, P2 below 3) are not compared.
bool Datum_Is(const Survey_Data& s, int i, int n, Spot c1, Spot c2, Spot p1, Spot p2)
{
    return s.data_nelec[i] == n && Same(s.c1_x[i], c1.x) && Same(s.c1_y[i], c1.y) && Same(s.p1_x[i], p1.x) &&
           Same(s.p1_y[i], p1.y) && (n < 3 || (Same(s.p2_x[i], p2.x) && Same(s.p2_y[i], p2.y))) &&
           (n < 4 || (Same(s.c2_x[i], c2.x) && Same(s.c2_y[i], c2.y)));
}

// The one entry with those electrodes; -1 when none has them or several do.
int Find_Datum(const Survey_Data& s, int n, Spot c1, Spot c2, Spot p1, Spot p2)
{
    int found = -1;
    for (int i = 0; i < s.num_data; ++i)
        if (Datum_Is(s, i, n, c1, c2, p1, p2)) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

// The one entry whose first-series value is value; -1 when none or several.
int Find_Value(const Survey_Data& s, float value)
{
    int found = -1;
    for (int i = 0; i < s.num_data; ++i)
        if (s.app_res[i] == value) {
            if (found >= 0)
                return -1;
            found = i;
        }
    return found;
}

// The Wenner data of the 20-electrode line fixtures (normal_wenner,
// normal_wenner_timelapse, trapezoidal_general_resistance), line k of the data
// in file order: spacing a 1 with C1 at 0 .. 16, a 2 with C1 at 0 .. 13, a 3
// with C1 at 0 .. 3; C1 c, P1 c + a, P2 c + 2a, C2 c + 3a, all on y 0.
struct Wenner_Line {
    int k;
    double a, c;
    Spot c1() const { return {c, 0}; }
    Spot c2() const { return {c + 3 * a, 0}; }
    Spot p1() const { return {c + a, 0}; }
    Spot p2() const { return {c + 2 * a, 0}; }
};

std::vector<Wenner_Line> Line_Wenner_Data()
{
    std::vector<Wenner_Line> lines;
    const struct {
        int a, first_c, last_c;
    } spacings[] = {{1, 0, 16}, {2, 0, 13}, {3, 0, 3}};
    for (const auto& sp : spacings)
        for (int c = sp.first_c; c <= sp.last_c; ++c)
            lines.push_back({static_cast<int>(lines.size()), static_cast<double>(sp.a), static_cast<double>(c)});
    return lines;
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
    // Every line of the file, with its value 100 + k, wherever the sort put
    // it; spxx = 1, so model units are metres. The file gives no factors:
    // Wenner k = 2 pi a, and geofac holds spxx / k = 1 / (2 pi a).
    const auto data = Line_Wenner_Data();
    ASSERT_EQ(data.size(), 35u);
    for (const Wenner_Line& w : data) {
        const int d = Find_Datum(s, 4, w.c1(), w.c2(), w.p1(), w.p2());
        ASSERT_GE(d, 0) << "line " << w.k;
        EXPECT_FLOAT_EQ(s.app_res[d], 100.0f + w.k) << "line " << w.k;
        EXPECT_NEAR(s.geofac[d], 1 / (2 * PI * w.a), 1e-7) << "line " << w.k;
    }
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
    EXPECT_EQ(s.ngridx, 13);
    EXPECT_DOUBLE_EQ(s.xgrid[11], 11.0);
    EXPECT_DOUBLE_EQ(s.xgrid[12], 12.5);
    EXPECT_EQ(s.array_type, 5u);
    EXPECT_EQ(s.ip_type, 1);
    EXPECT_STREQ(s.ip_text, "Chargeability");
    EXPECT_STREQ(s.ip_unit_text, "mV/V");
    EXPECT_FLOAT_EQ(s.ip_param1, 0.12f);
    EXPECT_EQ(s.data_err, 1);
    EXPECT_EQ(s.error_flag, 1u);
    EXPECT_EQ(s.num_data, 35);
    // The data repeat electrode sets (lines 1 .. 8 again as 28 .. 35), but
    // every resistivity is its own: lines 1, 4 and 5 of the file, on y 2.
    const int d1 = Find_Value(s, 50.0f);
    ASSERT_GE(d1, 0);
    EXPECT_TRUE(Datum_Is(s, d1, 4, {1, 2}, {0, 2}, {2, 2}, {3, 2}));
    EXPECT_FLOAT_EQ(s.data_error[d1], 1.5f);
    EXPECT_FLOAT_EQ(s.ip_value[d1], 0.010f);  // 10 mV/V
    EXPECT_FLOAT_EQ(s.ip_error[d1], 0.0005f);
    const int d4 = Find_Value(s, 53.0f);
    ASSERT_GE(d4, 0);
    EXPECT_TRUE(Datum_Is(s, d4, 4, {4, 2}, {3, 2}, {5, 2}, {6, 2}));
    EXPECT_FLOAT_EQ(s.ip_value[d4], MISSING_IP_VALUE);  // "*"
    const int d5 = Find_Value(s, 54.0f);
    ASSERT_GE(d5, 0);
    EXPECT_TRUE(Datum_Is(s, d5, 4, {5, 2}, {4, 2}, {6, 2}, {7, 2}));
    EXPECT_FLOAT_EQ(s.ip_value[d5], 0.014f);
    // The last line reaches the grid line at 11.
    const int d35 = Find_Value(s, 84.0f);
    ASSERT_GE(d35, 0);
    EXPECT_TRUE(Datum_Is(s, d35, 4, {9, 2}, {8, 2}, {10, 2}, {11, 2}));
}

TEST_F(Data_File_Test, TrapezoidalGeneralArrayResistancesBecomeApparentResistivities)
{
    // The user keeps the apparent resistivities offered first.
    int asked = 0;
    Script_Dialog("OhmInvDiaBox", [&asked](Window_Handle d) {
        asked = Is_Dlg_Button_Checked(d, 1481);
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Read("trapezoidal_general_resistance.dat"), 1);
    EXPECT_EQ(asked, 1);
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
    // Wenner spacing a at the surface: 1/k = S / 4 pi with S = 2 (1/a - 1/2a - 1/2a + 1/a)
    // = 2/a, so k = 2 pi a; a resistance of 1/a gives 2 pi ohm.m for every spacing,
    // and geofac holds spxx / k = 1 / (2 pi a) (spxx = 1).
    for (const Wenner_Line& w : Line_Wenner_Data()) {
        const int d = Find_Datum(s, 4, w.c1(), w.c2(), w.p1(), w.p2());
        ASSERT_GE(d, 0) << "line " << w.k;
        EXPECT_NEAR(s.app_res[d], 2 * PI, 2e-5) << "line " << w.k;
        EXPECT_NEAR(s.geofac[d], 1 / (2 * PI * w.a), 1e-7) << "line " << w.k;
    }
}

TEST_F(Data_File_Test, ResistancesKeptWhenTheUserChoosesThem)
{
    Script_Dialog("OhmInvDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1482);
        Press_Dlg_Button(d, ID_OK);
    });
    ASSERT_EQ(Read("trapezoidal_general_resistance.dat"), 1);
    EXPECT_EQ(model->ohminv, 1u);
    EXPECT_EQ(model->robust_data, 1);
    EXPECT_EQ(survey->data_type, 1u);
    // The file's resistances (1/a for spacing a) stay as they are (x spxx = 1);
    // the factors are still there, spxx / k = 1 / (2 pi a).
    for (const Wenner_Line& w : Line_Wenner_Data()) {
        const int d = Find_Datum(*survey, 4, w.c1(), w.c2(), w.p1(), w.p2());
        ASSERT_GE(d, 0) << "line " << w.k;
        const double resistance = w.a == 1 ? 1.0 : w.a == 2 ? 0.5 : 0.333333;
        EXPECT_NEAR(survey->app_res[d], resistance, 1e-6) << "line " << w.k;
        EXPECT_NEAR(survey->geofac[d], 1 / (2 * PI * w.a), 1e-7) << "line " << w.k;
    }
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
    const int pole = Find_Datum(s, 3, {0, 0}, {}, {1, 0}, {2, 0});
    ASSERT_GE(pole, 0);
    EXPECT_NEAR(s.app_res[pole], 4 * PI, 2e-5);
    EXPECT_NEAR(s.geofac[pole], 1 / (4 * PI), 1e-7);
    const int swapped = Find_Datum(s, 4, {1, 0}, {4, 0}, {2, 0}, {3, 0});  // C1 1, C2 4 again
    ASSERT_GE(swapped, 0);
    EXPECT_NEAR(s.app_res[swapped], 2 * PI, 2e-5);
}

TEST_F(Data_File_Test, TrapezoidalPolePoleInElectrodeIndexMode)
{
    ASSERT_EQ(Read("trapezoidal_polepole_index.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.grid_type, 2u);
    EXPECT_EQ(s.trap_along_y, 0u);  // rows listed along y are stored in grid order
    // The closest electrodes: x 2 apart with elevations 0.1 apart.
    const double spxx = std::sqrt(4.01);
    EXPECT_NEAR(s.spxx, spxx, 1e-12);
    EXPECT_DOUBLE_EQ(s.spyy, 3.0);
    // Electrode index k (from 1) stands at x 2 ((k - 1) mod 10), y 3 ((k - 1) div 10),
    // elevation 0.1 ((k - 1) mod 10); the mean elevation of the 40 is 0.45. In model
    // units every position is divided by spxx, elevations taken from the mean.
    auto x_of = [&](int k) { return 2.0 * ((k - 1) % 10) / spxx; };
    auto y_of = [&](int k) { return 3.0 * ((k - 1) / 10) / spxx; };
    EXPECT_NEAR(s.zaverage, 0.45 / spxx, 1e-6);
    EXPECT_NEAR(s.elec_pos[1].x, 2.0 / spxx, 1e-12);
    EXPECT_NEAR(s.elec_pos[1].z, (0.1 - 0.45) / spxx, 1e-6);
    EXPECT_NEAR(s.elec_pos[10].y, 3.0 / spxx, 1e-12);
    EXPECT_EQ(s.array_type, 4u);
    EXPECT_EQ(s.elec_index_input, 1u);
    EXPECT_EQ(s.data_z_present, 1u);
    EXPECT_EQ(s.num_data, 40);
    // The data lines in file order, values 200, 201, ...: C1 1 .. 9 each with P1
    // at the next (up to) four electrodes not beyond 10, then C1 k with P1 k + 3
    // for k 1 .. 10 (the last, 10 and 13, reaching the second row).
    struct Pair {
        int c1, p1;
    };
    std::vector<Pair> pairs;
    for (int c = 1; c <= 9; ++c)
        for (int p = c + 1; p <= std::min(c + 4, 10); ++p)
            pairs.push_back({c, p});
    for (int c = 1; c <= 10; ++c)
        pairs.push_back({c, c + 3});
    ASSERT_EQ(pairs.size(), 40u);
    for (size_t j = 0; j < pairs.size(); ++j) {
        const int d = Find_Value(s, 200.0f + static_cast<float>(j));
        ASSERT_GE(d, 0) << "line " << j;
        const Pair& e = pairs[j];
        EXPECT_TRUE(Datum_Is(s, d, 2, {x_of(e.c1), y_of(e.c1)}, {}, {x_of(e.p1), y_of(e.p1)}, {}))
            << "line " << j << ": C1 " << s.c1_x[d] << "," << s.c1_y[d] << " P1 " << s.p1_x[d] << ","
            << s.p1_y[d];
    }
}

TEST_F(Data_File_Test, TimeLapseSeriesOverTwoLinesPerEntry)
{
    ASSERT_EQ(Read("normal_wenner_timelapse.dat"), 1);
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.ntime, 3);
    EXPECT_STREQ(s.time_unit, "days");
    EXPECT_FLOAT_EQ(s.time_interval[1], 10.5f);
    EXPECT_FLOAT_EQ(s.time_interval[2], 20.0f);
    ASSERT_EQ(s.num_data, 35);
    // Line k of the data holds 100 + k, -(110 + k) and 120 + k; the three
    // series of an entry stay together, num_data apart, wherever the sort put it.
    for (const Wenner_Line& w : Line_Wenner_Data()) {
        const int d = Find_Datum(s, 4, w.c1(), w.c2(), w.p1(), w.p2());
        ASSERT_GE(d, 0) << "line " << w.k;
        EXPECT_FLOAT_EQ(s.app_res[d], 100.0f + w.k) << "line " << w.k;
        EXPECT_FLOAT_EQ(s.app_res[d + 35], 110.0f + w.k) << "line " << w.k;  // given negative
        EXPECT_FLOAT_EQ(s.app_res[d + 70], 120.0f + w.k) << "line " << w.k;
        EXPECT_FLOAT_EQ(s.datum_time[d + 35], 10.5f) << "line " << w.k;
        EXPECT_FLOAT_EQ(s.datum_time[d + 70], 20.0f) << "line " << w.k;
    }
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
    // Line j of the data (value 80 + j): n = 1 with C1 at 0 .. 12, n = 2 with
    // C1 at 0 .. 11, n = 3 with C1 at 0 .. 10; P1 C1 + n, P2 C1 + n + 1, on y 1.
    // The file's factor is k = 2 pi n (n + 1) a with a = 1: geofac = spxx / k.
    int j = 0;
    for (int n = 1; n <= 3; ++n)
        for (int c = 0; c <= 13 - n; ++c, ++j) {
            const int d = Find_Value(s, 80.0f + static_cast<float>(j));
            ASSERT_GE(d, 0) << "line " << j;
            EXPECT_TRUE(Datum_Is(s, d, 3, {1.0 * c, 1}, {}, {1.0 * (c + n), 1}, {1.0 * (c + n + 1), 1}))
                << "line " << j;
            EXPECT_NEAR(s.geofac[d], 1 / (2 * PI * n * (n + 1)), 1e-6) << "line " << j;
        }
    EXPECT_EQ(j, 36);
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
    int count[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < survey->num_data; ++i)
        ++count[std::clamp(survey->data_nelec[i], 0, 4)];
    EXPECT_EQ(count[3], 1);
    EXPECT_EQ(count[2], 1);
    EXPECT_EQ(count[4], 33);
    EXPECT_GE(Find_Datum(*survey, 3, {0, 0}, {}, {1, 0}, {2, 0}), 0);  // C2 dropped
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
    // 0: Cancel (abort the reading); else the radio pressed before OK.
    struct Case {
        int answer;
        int result;
        int num_data;
    } cases[] = {{0, 0, 0}, {1491, 0, 0}, {1492, 1, 35}, {1493, 1, 36}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        survey->large_geofac_choice = 0;   // ask
        int opened = 0;
        Script_Dialog("CheckGF0DiaBox", [&opened, c](Window_Handle d) {
            ++opened;
            if (c.answer == 0) {
                Press_Dlg_Button(d, 1493);   // Cancel puts back the value at opening
                Press_Dlg_Button(d, ID_CANCEL);
                return;
            }
            Press_Dlg_Button(d, c.answer);
            Press_Dlg_Button(d, ID_OK);
        });
        EXPECT_EQ(Read_Text(Large_Factor_File()), c.result) << c.answer;
        EXPECT_EQ(survey->num_data, c.num_data) << c.answer;
        EXPECT_EQ(opened, 1) << c.answer;
        if (c.answer == 1492) {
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
    EXPECT_GE(Find_Datum(*survey, 4, {0, 0}, {3, 0}, {1, 0}, {2, 0}), 0);  // switched back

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

    // A file too short to be a data file says that it does not follow the format.
    Start_Box_Recording();
    EXPECT_EQ(Read_Text("Title\n2,2\n"), 0);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_NE(Recorded_Boxes().back().text.find("It does not follow the format"), std::string::npos);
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
        EXPECT_EQ(survey->nelec, 13 * 3 + 2);
    }
}

namespace {

// A pole-dipole survey over a 20 x 20 grid of unit spacing, 6,840 data: C1
// at a, P1 at a + n, P2 at a + n + 1 along every x line and every y line.
std::string Large_Pole_Dipole_File()
{
    std::ostringstream f;
    f << "Large pole-dipole survey\n20,20\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    std::ostringstream lines;
    int count = 0;
    char line[160];
    for (int along_y = 0; along_y < 2; ++along_y)
        for (int row = 0; row < 20; ++row)
            for (int a = 0; a <= 17; ++a)
                for (int n = 1; a + n + 1 <= 19; ++n) {
                    const double value = 50.0 + 0.0137 * ((count * 7919) % 10007);
                    const int c = a, p1 = a + n, p2 = a + n + 1;
                    if (along_y)
                        std::snprintf(line, sizeof line, "3 %d.000 %d.000 %d.000 %d.000 %d.000 %d.000 %.4f\n", row, c,
                                      row, p1, row, p2, value);
                    else
                        std::snprintf(line, sizeof line, "3 %d.000 %d.000 %d.000 %d.000 %d.000 %d.000 %.4f\n", c, row,
                                      p1, row, p2, row, value);
                    lines << line;
                    ++count;
                }
    f << count << "\n" << lines.str() << "0\n0\n0\n0\n";
    return f.str();
}

}  // namespace

// A data set larger than the record holds before any data is read: the
// per-datum arrays grow to it, and every datum the file holds is read back
// with its electrodes and its value, as the file's own text gives them
// (parsed here, independently of the reader).
TEST_F(Data_File_Test, DataSetLargerThanTheFirstAllocationIsReadWhole)
{
    si.Max_Data_Points = 20000;
    Survey_Limits limits = Reader_Test_Survey_Limits(si);
    ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
    ASSERT_LT(survey->capacity.data_points, 6840);

    const std::string text = Large_Pole_Dipole_File();
    // The file's own data lines: electrodes -> value.
    std::map<std::array<int, 6>, double> expected;
    {
        std::istringstream in(text);
        std::string line;
        for (int i = 0; i < 8; ++i)
            std::getline(in, line);
        const int count = std::stoi(line);
        for (int i = 0; i < count; ++i) {
            std::getline(in, line);
            std::istringstream fields(line);
            int n = 0;
            double xy[6], value = 0;
            fields >> n;
            for (double& v : xy)
                fields >> v;
            fields >> value;
            std::array<int, 6> key;
            for (int k = 0; k < 6; ++k)
                key[k] = static_cast<int>(std::lround(xy[k]));
            ASSERT_TRUE(expected.emplace(key, value).second) << line;
        }
    }
    ASSERT_EQ(expected.size(), 6840u);

    ASSERT_EQ(Read_Text(text, 1), 1) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
    ASSERT_EQ(survey->num_data, 6840);
    EXPECT_GE(survey->capacity.data_points, 6840);
    std::set<std::array<int, 6>> seen;
    for (int i = 0; i < survey->num_data; ++i) {
        ASSERT_EQ(survey->data_nelec[i], 3) << i;
        const double xy[6] = {survey->c1_x[i], survey->c1_y[i], survey->p1_x[i],
                              survey->p1_y[i], survey->p2_x[i], survey->p2_y[i]};
        std::array<int, 6> key;
        for (int k = 0; k < 6; ++k) {
            key[k] = static_cast<int>(std::lround(xy[k]));
            ASSERT_NEAR(xy[k], key[k], 1e-9) << i;
        }
        const auto found = expected.find(key);
        ASSERT_NE(found, expected.end()) << "entry " << i << " is not a datum of the file";
        ASSERT_TRUE(seen.insert(key).second) << "entry " << i << " read twice";
        EXPECT_EQ(survey->app_res[i], static_cast<float>(found->second)) << i;
    }
}
