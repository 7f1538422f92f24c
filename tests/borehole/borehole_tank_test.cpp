// Tank correction of borehole data and the 2D data file.
#include <sys/stat.h>

#include <cmath>

#include "inversion/borehole_tank.h"
#include "borehole_fixture.h"
#include "inversion/lsq3d.h"
#include "platform/files.h"
#include "app/dispatch.h"

namespace {

const std::vector<Bore_Hole> Holes = {{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, {4, 1, {1, 2, 3, 4, 5, 6, 7, 8}}};
const char* Tank = "Tank Model\nBoundary positions\nx boundary positions (-x,+x)\n-0.5,6.5\n"
                   "y boundary positions (-y,+y)\n-0.5,2.5\nz boundary position\n9.5\n";

// Dipole-dipole data of dipoles 3 long across the holes, both ways, and
// one from the surface (a normal grid needs some surface electrode in use);
// all on the line y = 1. Unlike pole-pole data, whose current leaves the
// tank for the far electrode, they measure the tank alone.
std::vector<Bore_Datum> Tank_Data()
{
    std::vector<Bore_Datum> data = {{4, {2, 1, 0}, {0, 1, 0}, {4, 1, 1}, {4, 1, 4}}};
    for (int k = 1; k <= 5; ++k)
        for (int j = k - 2; j <= k + 2; ++j) {
            if (j < 1 || j > 5)
                continue;
            data.push_back({4, {2, 1, double(k)}, {2, 1, k + 3.0}, {4, 1, double(j)}, {4, 1, j + 3.0}});
            data.push_back({4, {4, 1, double(k)}, {4, 1, k + 3.0}, {2, 1, double(j)}, {2, 1, j + 3.0}});
        }
    return data;
}

class Bore_Tank : public Bore_Test {
protected:
    void TearDown() override
    {
        Inversion_Model_1.tank_correction = 0;
        Bore_Test::TearDown();
    }
    // The correction of the data set read last over a homogeneous model of
    // 100 ohm m, into path.
    int Correct(const std::string& path)
    {
        const int n = Survey_Data_1.num_data;
        rt.assign(static_cast<size_t>(Cells()) + 1, 100.0f);
        calc.assign(static_cast<size_t>(n) + 1, 0.0f);
        ones.assign(static_cast<size_t>(n) + 1, 1.0f);
        Lsq3d lsq;
        lsq.rt = rt.data();
        lsq.calc_app_res = calc.data();
        lsq.data_weights = ones.data();
        lsq.error_vector = ones.data();
        std::fclose(std::fopen(path.c_str(), "w"));
        Inversion_Model_1.tank_correction = 1;
        return Calculate_Tank_Correction_Bore(&System_Info, &Inversion_Model_1, &Survey_Data_1, &lsq, path.c_str(),
                                              nullptr);
    }
    std::vector<float> rt, calc, ones;
};

// Data of a homogeneous tank of 100 ohm m, made with the walls, are
// corrected to 100; the corrected data file reads back without the tank,
// and the 2D data file of the data on one line lies beside it.
TEST_F(Bore_Tank, HomogeneousTankIsCorrectedToItsResistivity)
{
    Inversion_Model_1.use_fem = 1;
    const std::vector<Bore_Datum> data = Tank_Data();
    ASSERT_TRUE(Read("tank.dat", Bore_Data_File(7, 3, Holes, data, [](int) { return 100.0; }, 1, Tank))) << why;
    ASSERT_EQ(Survey_Data_1.tank_model, 1);
    std::vector<float> walls;
    Start_Box_Recording();
    ASSERT_EQ(Forward(std::vector<float>(static_cast<size_t>(Cells()), 100.0f), &walls), 0)
        << (Recorded_Boxes().empty() ? "" : Recorded_Boxes()[0].text);
    std::vector<double> made;
    double least = 1e30, most = 0;
    for (const Bore_Datum& d : data) {
        const int i = Find_Datum(d);
        ASSERT_GE(i, 0);
        made.push_back(walls[static_cast<size_t>(i)]);
        least = std::min(least, made.back());
        most = std::max(most, made.back());
    }
    // The walls matter to these data.
    EXPECT_GT(most, 105.0);

    ASSERT_TRUE(Read("tank_made.dat",
                     Bore_Data_File(7, 3, Holes, data, [&](int i) { return made[static_cast<size_t>(i)]; }, 1, Tank)))
        << why;
    // The user's path: Carry out inversion on tank data computes the
    // correction; the file dialog is answered with the corrected file's name.
    const int n = Survey_Data_1.num_data;
    Start_Box_Recording();
    const std::string path = folder + "tank_corr.dat";
    Script_File_Dialog_Answers({path});
    // The dialog makes the chosen file's folder the current one.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(Dispatch_Command(nullptr, 506), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(Survey_Data_1.tank_model, 0);
    EXPECT_EQ(Survey_Data_1.data_loaded, 0) << "the corrected data set must be read again";
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(Survey_Data_1.app_res[i], 100.0f, 3.0f) << i + 1;
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "2D data set saved as\n" + folder + "tank_corr_2d.dat\n");

    // The 2D file: its header and one line per datum, closed by zeros.
    std::ifstream in(folder + "tank_corr_2d.dat");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 6u);
    EXPECT_EQ(lines[2], "12");
    EXPECT_EQ(std::stoi(lines[3]), n);
    size_t measured = 0;
    while (measured < lines.size() && lines[measured] != "Measured Data")
        ++measured;
    ASSERT_LT(measured + n + 1, lines.size());
    EXPECT_EQ(lines[measured + n + 1], "0,0,0,0,0");
    for (int k = 1; k <= n; ++k) {
        double c[8], v;
        int count = 0;
        ASSERT_EQ(sscanf(lines[measured + k].c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &count, &c[0], &c[1],
                         &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &v),
                  10);
        EXPECT_EQ(count, 4);
        EXPECT_NEAR(v, 100.0, 3.0);
    }

    // The corrected data file reads as a borehole data set without the tank.
    ASSERT_TRUE(Read("tank_corr.dat", [&] {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }())) << why;
    EXPECT_EQ(Survey_Data_1.tank_model, 0);
    EXPECT_EQ(Survey_Data_1.num_boreholes, 2);
    for (int i = 0; i < Survey_Data_1.num_data; ++i)
        EXPECT_NEAR(Survey_Data_1.app_res[i], 100.0f, 3.0f) << i + 1;
}

TEST_F(Bore_Tank, NothingIsCorrectedWithoutTankOrForTimeSeries)
{
    const std::vector<Bore_Datum> data = Padded({}, Holes);
    ASSERT_TRUE(Read("plain.dat", Bore_Data_File(7, 3, Holes, data, [](int) { return 50.0; }))) << why;
    const std::string path = folder + "plain_corr.dat";
    EXPECT_EQ(Correct(path), 0);
    for (int i = 0; i < Survey_Data_1.num_data; ++i)
        EXPECT_EQ(Survey_Data_1.app_res[i], 50.0f);

    ASSERT_TRUE(Read("series.dat", Bore_Data_File(7, 3, Holes, data, [](int) { return 50.0; }, 2, Tank))) << why;
    Start_Box_Recording();
    EXPECT_EQ(Correct(path), 1);
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_NE(Recorded_Boxes()[0].text.find("time-lapse"), std::string::npos);
    for (int i = 0; i < Survey_Data_1.num_data; ++i)
        EXPECT_EQ(Survey_Data_1.app_res[i], 50.0f);
}

// A results path with dots in its folder keeps them; an unwritable folder
// is reported.
TEST_F(Bore_Tank, TwoDimensionalFileNameAndFailure)
{
    const std::vector<Bore_Datum> data = Padded({}, Holes);
    ASSERT_TRUE(Read("plain.dat", Bore_Data_File(7, 3, Holes, data, [](int) { return 50.0; }))) << why;
    const std::string dotted = folder + "site.v2/";
    ASSERT_EQ(mkdir(dotted.c_str(), 0700), 0);
    Start_Box_Recording();
    ASSERT_EQ(Save_2D_Data_File(&Inversion_Model_1, &Survey_Data_1, (dotted + "corrected").c_str(), nullptr), 0);
    EXPECT_EQ(access((dotted + "corrected_2d.dat").c_str(), F_OK), 0);
    EXPECT_EQ(Save_2D_Data_File(&Inversion_Model_1, &Survey_Data_1, (folder + "missing/corr.dat").c_str(), nullptr),
              1);
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find("could not be written"), std::string::npos);
}

}  // namespace
