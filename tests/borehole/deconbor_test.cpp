// Borehole inversion runs: homogeneous data, a conductive block between four
// boreholes (unattended and interactive), the results file read back, the
// line-search step, the starting model with far electrodes, resistance
// weights, a batch list with a borehole and a surface entry, and the ways a
// run can end early.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "app/dispatch.h"
#include "app/main_window.h"
#include "inversion/borehole_steps.h"
#include "inversion/invert_data_set.h"
#include "borehole_fixture.h"
#include "examples/example_survey.h"
#include "inversion/batch_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/voi.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/settings_file.h"

namespace {

// Four holes at the corners of a square 3 apart, electrodes 1 to depth deep.
std::vector<Bore_Hole> Four_Holes(int depth)
{
    std::vector<double> z;
    for (int k = 1; k <= depth; ++k)
        z.push_back(k);
    return {{1, 1, z}, {4, 1, z}, {1, 4, z}, {4, 4, z}};
}

// Pole-pole data between every pair of holes, electrodes no more than
// reach levels apart, and one datum from the surface.
std::vector<Bore_Datum> Cross_Hole_Data(const std::vector<Bore_Hole>& holes, int reach)
{
    std::vector<Bore_Datum> data = {{2, {0, 1, 0}, {}, {1, 1, 1}, {}}};
    for (size_t a = 0; a < holes.size(); ++a)
        for (size_t b = a + 1; b < holes.size(); ++b)
            for (double za : holes[a].depths)
                for (double zb : holes[b].depths)
                    if (std::fabs(za - zb) <= reach)
                        data.push_back({2, {holes[a].x, holes[a].y, za}, {}, {holes[b].x, holes[b].y, zb}, {}});
    return data;
}

struct Misfit_Log {
    std::vector<float> saved;    // misfit of every saved iteration
    std::vector<float> weights;  // data weights of the starting model
    float start_rms = 0;
    int quit_after = -1;         // sets the Quit flag when this iteration is saved
    std::vector<float> ip_model; // IP model of the last IP iteration saved
    int ip_iterations = 0;
};

void Observe(int stage, int iteration, const Lsq3d* lsq, const Run_Timing*, void* context)
{
    auto* log = static_cast<Misfit_Log*>(context);
    if (stage == STAGE_STARTING_MODEL) {
        log->start_rms = lsq->rms;
        log->weights.assign(lsq->data_weights, lsq->data_weights + Survey_Data_1.num_data);
    }
    if (stage == STAGE_IP_ITERATION_SAVED) {
        log->ip_model.assign(lsq->ip_model, lsq->ip_model + Inversion_Model_1.nmodel_blocks);
        ++log->ip_iterations;
    }
    if (stage == STAGE_ITERATION_SAVED) {
        log->saved.push_back(lsq->rms);
        if (log->quit_after == iteration)
            User_Abort_Flag = 1;
    }
}

class Bore_Run : public Bore_Test {
protected:
    static void SetUpTestSuite()
    {
        Bore_Test::SetUpTestSuite();
        // Room for four holes of up to 16 electrodes.
        System_Info.Max_Boreholes = 8;
        System_Info.Max_Borehole_Electrodes = 128;
        Free_Data_Arrays(&Survey_Data_1);
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &System_Info, &failure), 0);
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &System_Info, &failure), 0);
        ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &System_Info), 0);
        Batch_Wait_Ms = 0;
    }
    static void TearDownTestSuite()
    {
        Free_Results_Display(&Inversion_Model_2);
        Free_Model_Arrays(&Inversion_Model_2);
        Free_Data_Arrays(&Survey_Data_2);
        Bore_Test::TearDownTestSuite();
    }
    void SetUp() override
    {
        Bore_Test::SetUp();
        Inversion_Model* m = &Inversion_Model_1;
        m->icg = 0;
        m->data_compression = 0;
        m->data_compression_choice = 0;  // Carry out inversion sets it from data_compression
        m->max_iterations = 5;
        m->line_search = 0;
        m->robust_data = 0;
        m->robust_model = 0;
        m->convergence_limit = 1.0f;
        m->initial_damping = 0.1f;
        m->min_damping = 0.01f;
        m->use_reference_model = 0;
        m->unattended_runs = 0;
        m->silent_run = 0;
        System_Info.Show_Messages_Flag = 0;
        Set_Run_Stage_Observer(Observe, &log);
    }
    void TearDown() override
    {
        Set_Run_Stage_Observer(nullptr, nullptr);
        Inversion_Model_1.unattended_runs = 0;
        Bore_Test::TearDown();
    }

    int Run(const std::string& results, int unattended)
    {
        Inversion_Model_1.unattended_runs = unattended;
        return deconbor(&System_Info, &Graphics_Settings, &Inversion_Model_1, &Survey_Data_1, "test.dat", unattended,
                        results.c_str(), nullptr);
    }

    // The data set of the block survey: values by the forward model of a
    // 10 ohm m block in 100 ohm m on a mesh of 4 nodes per layer, with 2 %
    // noise, read on the run's mesh of 2 nodes.
    bool Read_Block_Survey()
    {
        const std::vector<Bore_Hole> holes = Four_Holes(8);
        const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 3);
        if (!Read("block.dat", Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; })))
            return false;
        Inversion_Model_1.nenodes_bor = 4;
        std::vector<float> calc;
        const std::vector<float> model = Block_Model();
        const int rc = Forward(model, &calc);
        Inversion_Model_1.nenodes_bor = 2;
        if (rc != 0)
            return false;
        std::vector<double> values(data.size());
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (size_t k = 0; k < data.size(); ++k) {
            const int i = Find_Datum(data[k]);
            if (i < 0)
                return false;
            values[k] = calc[static_cast<size_t>(i)] * (1.0 + noise(random));
        }
        return Read("block2.dat", Bore_Data_File(6, 6, holes, data, [&](int k) { return values[k]; }));
    }

    // True for a cell of the block: 2 x 2 cells between the four holes, 3 to
    // 6 deep.
    bool In_Block(int64_t c) const
    {
        const Inversion_Model& m = Inversion_Model_1;
        const double x = 0.5 * (m.block_corner_x[8 * c] + m.block_corner_x[8 * c + 6]) + Bore_File_Origin[0];
        const double y = 0.5 * (m.block_corner_y[8 * c] + m.block_corner_y[8 * c + 6]) + Bore_File_Origin[1];
        const double z = 0.5 * (m.block_corner_z[8 * c] + m.block_corner_z[8 * c + 6]);
        return x > 2 && x < 4 && y > 2 && y < 4 && z > 3 && z < 6;
    }
    std::vector<float> Block_Model() const
    {
        std::vector<float> res(static_cast<size_t>(Cells()), 100.0f);
        for (int64_t c = 0; c < Cells(); ++c)
            if (In_Block(c))
                res[static_cast<size_t>(c)] = 10.0f;
        return res;
    }

    bool Buffer_Files_Left() const
    {
        const Inversion_Model& m = Inversion_Model_1;
        for (int slot : {Jacobian_File_Slot, Hessian_Array_File_Slot}) {
            struct stat st;
            if (stat(m.buffer_file_names[slot], &st) == 0 && st.st_size > 0)
                return true;
        }
        return false;
    }

    // The error table of the closing sections: every error is the log ratio
    // of its written values, the statistics are those of the errors, and a
    // datum is marked exactly when its error exceeds 2.5 deviations.
    static void Check_Error_Table(const std::string& path, int n)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        size_t at = 0;
        double average = -1, deviation = -1;
        for (; at < lines.size() && lines[at] != "Error distribution"; ++at) {
            std::sscanf(lines[at].c_str(), "Average absolute error %lf", &average);
            std::sscanf(lines[at].c_str(), "Standard deviation of error distribution %lf", &deviation);
        }
        ASSERT_LT(at + 2 + n, lines.size());
        ASSERT_GT(deviation, 0);
        double abs_sum = 0, square_sum = 0;
        int marked = 0;
        for (int i = 0; i < n; ++i) {
            const std::string& line = lines[at + 3 + i];
            // The count of electrodes, then x, y and z of each.
            std::istringstream fields(line);
            int count = 0;
            fields >> count;
            ASSERT_TRUE(count >= 2 && count <= 4) << line;
            std::vector<double> c(static_cast<size_t>(3 * count));
            for (double& v : c)
                fields >> v;
            double observed = 0, calculated = 0, error = 0;
            fields >> observed >> calculated >> error;
            ASSERT_FALSE(fields.fail()) << line;
            EXPECT_NEAR(error, std::log(observed / calculated), 2e-4) << line;
            abs_sum += std::fabs(error);
            square_sum += error * error;
            const bool mark = line.find("***") != std::string::npos;
            marked += mark ? 1 : 0;
            EXPECT_EQ(mark, std::fabs(error) > 2.5 * deviation) << line;
        }
        EXPECT_NEAR(average, abs_sum / n, 2e-4);
        EXPECT_NEAR(deviation, std::sqrt(square_sum / n), 2e-4);
        EXPECT_LT(marked, n / 10);
    }

    Misfit_Log log;
};

TEST(Bore_Line_Search, StepFromThreeMisfits)
{
    struct Case {
        float rms0, rms1, trial, rms2, step;
    } cases[] = {
        {10, 8, 1.5f, 7, 1.65f},     // still falling at 1.5
        {10, 12, 0.5f, 9, 0.375f},   // vertex of the parabola
        {10, 12, 0.5f, 11, 0.5f},    // collinear: the better step tried
        {10, 8, 1.5f, 8.5f, 1.0f},   // vertex within the bounds
        {10, 12, 0.5f, 10.75f, -0.1f},  // vertex below the lower bound
    };
    for (const Case& c : cases) {
        const float s = Bore_Line_Search_Step(c.rms0, c.rms1, c.trial, c.rms2);
        if (c.step == 1.0f) {
            // The vertex of 10, 8, 8.5 at 0, 1, 1.5 by hand.
            const double a = ((8.0 - 10.0) / 1.0 - (8.5 - 10.0) / 1.5) / (1.0 - 1.5);
            const double b = (8.0 - 10.0) - a;
            EXPECT_NEAR(s, -b / (2 * a), 1e-4);
        } else {
            EXPECT_NEAR(s, c.step, 1e-4) << c.rms0 << " " << c.rms1 << " " << c.trial << " " << c.rms2;
        }
        EXPECT_GE(s, -0.1f);
        EXPECT_LE(s, 1.65f);
    }
}

// Exact data of a homogeneous ground (cross-hole sets, and in-hole
// pole-pole, pole-dipole, Wenner and dipole-dipole at separation 1) invert at
// once: with no cap on the iterations the run ends within two of them, the
// model within 2 % of the ground's resistivity.
TEST_F(Bore_Run, HomogeneousDataKeepTheirResistivity)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 2);
    for (const Bore_Hole& h : holes) {
        const auto at = [&h](double z) { return Bore_Point{h.x, h.y, z}; };
        data.push_back({2, at(2), {}, at(3), {}});
        data.push_back({3, at(2), {}, at(3), at(4)});
        data.push_back({4, at(2), at(5), at(3), at(4)});
        data.push_back({4, at(3), at(4), at(5), at(6)});
    }
    ASSERT_TRUE(Read("homogeneous.dat", Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; }))) << why;
    double log_sum = 0;
    for (int i = 0; i < Survey_Data_1.num_data; ++i)
        log_sum += std::log(Survey_Data_1.app_res[i]);
    Survey_Data_1.data_scale = std::exp(log_sum / Survey_Data_1.num_data);
    Inversion_Model_1.max_iterations = 20;
    // The user's path: Carry out inversion, Yes to go on, the results file
    // named in the file dialog.
    const std::string results = folder + "homogeneous.inv";
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_YES});
    Script_File_Dialog_Answers({results});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(Dispatch_Command(nullptr, 501), 0);
    ASSERT_EQ(chdir(cwd), 0);
    bool completed = false;
    for (const Recorded_Box& b : Recorded_Boxes())
        completed = completed || b.text == "Inversion completed.\nClick OK to continue.";
    EXPECT_TRUE(completed);
    ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), nullptr), 1);
    const int iterations = Results_Display(&Inversion_Model_2)->iterations_read;
    // The convergence test of a borehole run first looks at iteration 3, so
    // the run ends there; every model it saves, the first two included, is
    // already within 2 % of the ground.
    ASSERT_GE(iterations, 2);
    ASSERT_LE(iterations, 3);
    const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
    const int64_t cells = Cells();
    ASSERT_GE(static_cast<int64_t>(models.size()), iterations * cells);
    for (int it = 0; it < iterations; ++it)
        for (int64_t c = 0; c < cells; ++c)
            EXPECT_NEAR(models[static_cast<size_t>(it * cells + c)], 100.0f, 2.0f) << "iteration " << it + 1
                                                                                  << " cell " << c;
    EXPECT_FALSE(Buffer_Files_Left());
}

// A conductive block between four holes, from data of a finer mesh with 2 %
// noise: every iteration fits better, the fit reaches the noise, the most
// conductive cells lie in the block, and the results file gives back what
// the run wrote. Unattended, and interactive with its boxes answered.
TEST_F(Bore_Run, BlockBetweenFourBoreholes)
{
    for (int unattended : {1, 0}) {
        SCOPED_TRACE(unattended ? "unattended" : "interactive");
        ASSERT_TRUE(Read_Block_Survey()) << why;
        // The program's damping factors (0.1, falling to 0.01) with the line
        // search on. Without it the run settles at the smoother model of the
        // minimum damping, about 3.4 % here: the misfit stops falling there
        // (0.03387, 0.03385), as the damping asks, above the 3 % wanted.
        const Inversion_Model defaults;
        Inversion_Model_1.initial_damping = defaults.initial_damping;
        Inversion_Model_1.min_damping = defaults.min_damping;
        Inversion_Model_1.line_search = 1;
        Inversion_Model_1.max_iterations = 5;
        Inversion_Model_1.convergence_limit = 0.2f;
        log = Misfit_Log();
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_NO});  // the convergence question, when asked
        const std::string results = folder + (unattended ? "block_u.inv" : "block_i.inv");
        ASSERT_EQ(Run(results, unattended), RUN_COMPLETED);
        bool completion_box = false;
        for (const Recorded_Box& b : Recorded_Boxes()) {
            completion_box = completion_box || b.text == "Inversion completed.\nClick OK to continue.";
            if (unattended)
                ADD_FAILURE() << "box in an unattended run: " << b.title << ": " << b.text;
        }
        EXPECT_EQ(completion_box, unattended == 0);
        ASSERT_GE(log.saved.size(), 2u);
        EXPECT_LT(log.saved[0], log.start_rms);
        for (size_t k = 1; k < log.saved.size(); ++k)
            EXPECT_LT(log.saved[k], log.saved[k - 1]) << "iteration " << k + 1;
        std::string misfits;
        for (float v : log.saved)
            misfits += std::to_string(v) + " ";
        EXPECT_LT(log.saved.back(), 0.03f) << misfits;

        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), nullptr),
                  1);
        const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
        const int iterations = d->iterations_read;
        ASSERT_EQ(iterations, static_cast<int>(log.saved.size()));
        ASSERT_EQ(Survey_Data_2.num_data, Survey_Data_1.num_data);
        for (int i = 0; i < Survey_Data_1.num_data; ++i)
            ASSERT_NEAR(Survey_Data_2.app_res[i], Survey_Data_1.app_res[i], 1e-3 * Survey_Data_1.app_res[i]);
        for (int k = 0; k < iterations; ++k)
            EXPECT_NEAR(d->iteration_rms_file[k] * 0.01f, log.saved[static_cast<size_t>(k)], 1e-4f) << k;
        const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
        const std::vector<float> calculated = Buffer_Values(System_Info.Rm2file_X_Path);
        const int64_t cells = Cells();
        const int n = Survey_Data_1.num_data;
        ASSERT_GE(static_cast<int64_t>(models.size()), iterations * cells);
        ASSERT_GE(static_cast<int64_t>(calculated.size()), static_cast<int64_t>(iterations) * n);
        // The last model: its most conductive cells are in the block.
        const float* last = models.data() + (iterations - 1) * cells;
        std::vector<int64_t> order(static_cast<size_t>(cells));
        for (int64_t c = 0; c < cells; ++c)
            order[static_cast<size_t>(c)] = c;
        std::sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return last[a] < last[b]; });
        for (int k = 0; k < 4; ++k) {
            const int64_t c = order[static_cast<size_t>(k)];
            const Inversion_Model& m = Inversion_Model_1;
            EXPECT_TRUE(In_Block(c)) << "cell " << c << " " << last[c] << " at "
                                     << 0.5 * (m.block_corner_x[8 * c] + m.block_corner_x[8 * c + 6]) << " "
                                     << 0.5 * (m.block_corner_y[8 * c] + m.block_corner_y[8 * c + 6]) << " "
                                     << 0.5 * (m.block_corner_z[8 * c] + m.block_corner_z[8 * c + 6]);
        }
        // The calculated values written are those of the misfit written.
        const float* calc = calculated.data() + static_cast<int64_t>(iterations - 1) * n;
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const double r = std::log(Survey_Data_2.app_res[i] / calc[i]);
            sum += r * r;
        }
        EXPECT_NEAR(std::sqrt(sum / n), log.saved.back(), 2e-3);
        EXPECT_FALSE(Buffer_Files_Left());
        Check_Error_Table(results, n);
    }
}

// Quit after the first iteration: the header and one block stay, the stop
// message is shown and no completion box.
TEST_F(Bore_Run, QuitAfterTheFirstIteration)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    ASSERT_TRUE(Read("quit.dat", Bore_Data_File(6, 6, holes, Cross_Hole_Data(holes, 2),
                                                [](int i) { return 100.0 + 7 * (i % 5); })))
        << why;
    log.quit_after = 1;
    Start_Box_Recording();
    const std::string results = folder + "quit.inv";
    EXPECT_EQ(Run(results, 0), RUN_STOPPED);
    bool stop = false;
    for (const Recorded_Box& b : Recorded_Boxes()) {
        stop = stop || b.text == "Inversion terminated by user!";
        EXPECT_EQ(b.text.find("Inversion completed"), std::string::npos);
    }
    EXPECT_TRUE(stop);
    ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), nullptr), 1);
    EXPECT_EQ(Results_Display(&Inversion_Model_2)->iterations_read, 1);
    EXPECT_FALSE(Buffer_Files_Left());
}

// A results file that cannot be made, a forward model that fails and data
// out of the modelled range: each its message, no buffer file left, the
// settings as they were.
TEST_F(Bore_Run, FailuresEndTheRunWithTheirMessage)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    ASSERT_TRUE(Read("fail.dat", Bore_Data_File(6, 6, holes, Cross_Hole_Data(holes, 2), [](int) { return 100.0; })))
        << why;
    const float damping = Inversion_Model_1.dampip;
    const double scale = Survey_Data_1.data_scale;
    for (int unattended : {0, 1}) {
        Start_Box_Recording();
        System_Info.Show_Messages_Flag = 1;
        EXPECT_EQ(Run(folder + "no such folder/x.inv", unattended), RUN_FAILED);
        bool told = false;
        for (const Recorded_Box& b : Recorded_Boxes())
            told = told || b.text.find("Error in creating") != std::string::npos;
        EXPECT_TRUE(told) << unattended;
        System_Info.Show_Messages_Flag = 0;
    }
    // A forward model that fails: a geometric factor of the wrong sign makes
    // a negative calculated value.
    const float factor = Survey_Data_1.geofac[3];
    Survey_Data_1.geofac[3] = -factor;
    Start_Box_Recording();
    EXPECT_EQ(Run(folder + "negative.inv", 0), RUN_FAILED);
    Survey_Data_1.geofac[3] = factor;
    bool negative = false;
    for (const Recorded_Box& b : Recorded_Boxes())
        negative = negative || b.title == "Negative calculated apparent resistivity";
    EXPECT_TRUE(negative);
    EXPECT_FALSE(Buffer_Files_Left());
    EXPECT_EQ(Inversion_Model_1.dampip, damping);
    EXPECT_EQ(Survey_Data_1.data_scale, scale);

    // Data far beyond the modelled range fail the check of the starting
    // model's values, which lists them in chkres1.txt.
    for (int i = 0; i < Survey_Data_1.num_data; ++i)
        Survey_Data_1.app_res[i] = 1e9f;
    Survey_Data_1.data_scale = 1e9;
    const std::string listing = std::string(System_Info.Buffer_Folder) + "chkres1.txt";
    unlink(listing.c_str());
    Start_Box_Recording();
    EXPECT_EQ(Run(folder + "fail.inv", 0), RUN_FAILED);
    EXPECT_GE(Recorded_Boxes().size(), 2u);  // the check's text, then the end of the run
    EXPECT_EQ(access(listing.c_str(), F_OK), 0);
    EXPECT_NE(access((folder + "fail.inv").c_str(), F_OK), 0);  // nothing half-written
    Survey_Data_1.data_scale = scale;
    EXPECT_FALSE(Buffer_Files_Left());
    EXPECT_EQ(Inversion_Model_1.dampip, damping);
}

// Far electrodes: the starting resistivity is the geometric mean of the data
// corrected to their four-electrode factor, recomputed here.
TEST_F(Bore_Run, StartingModelWithFarElectrodes)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 2);
    const char* remote = "Remote electrodes present\nC2 electrode location\n-12.0,1.0,0.0\n"
                         "P2 remote electrode location\n14.0,9.0,0.0\n";
    ASSERT_TRUE(Read("far.dat", Bore_Data_File(6, 6, holes, data, [](int i) { return 80.0 + i % 7; }, 1, remote)))
        << why;
    const Survey_Data& s = Survey_Data_1;
    ASSERT_EQ(s.num_remote, 1);
    auto term = [](double ax, double ay, double az, double bx, double by, double bz) {
        const double d = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
        const double e = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az + bz) * (az + bz));
        return 1 / d + 1 / e;
    };
    double log_sum = 0;
    for (int i = 0; i < s.num_data; ++i) {
        const double g = term(s.c1_x[i], s.c1_y[i], s.c1_z[i], s.p1_x[i], s.p1_y[i], s.p1_z[i]) -
                         term(s.c1_x[i], s.c1_y[i], s.c1_z[i], s.p2_remote_x, s.p2_remote_y, s.p2_remote_z) -
                         term(s.c2_remote_x, s.c2_remote_y, s.c2_remote_z, s.p1_x[i], s.p1_y[i], s.p1_z[i]) +
                         term(s.c2_remote_x, s.c2_remote_y, s.c2_remote_z, s.p2_remote_x, s.p2_remote_y,
                              s.p2_remote_z);
        const double r = std::sqrt((s.c1_x[i] - s.p1_x[i]) * (s.c1_x[i] - s.p1_x[i]) +
                                   (s.c1_y[i] - s.p1_y[i]) * (s.c1_y[i] - s.p1_y[i]) +
                                   (s.c1_z[i] - s.p1_z[i]) * (s.c1_z[i] - s.p1_z[i]));
        log_sum += std::log(s.app_res[i] / (2 * M_PI * r) * 4 * M_PI / g);
    }
    const double expected = std::exp(log_sum / s.num_data);
    Lsq3d lsq;
    ASSERT_EQ(LS_Set_Initial_Settings(&lsq, &System_Info, &Inversion_Model_1, &Survey_Data_1), 0);
    const double scale = Survey_Data_1.data_scale;
    ASSERT_EQ(Calculate_Initial_Misfit_Bore(&System_Info, &Inversion_Model_1, &Survey_Data_1, &lsq, 1, nullptr), 0);
    EXPECT_NEAR(lsq.rt[0], expected, 1e-4 * expected);
    EXPECT_NEAR(lsq.rt[Cells() - 1], expected, 1e-4 * expected);
    EXPECT_NEAR(Survey_Data_1.data_scale, expected, 1e-4 * expected);
    Survey_Data_1.data_scale = scale;
    Release_Lsq3d(&lsq);
}

// Linear (resistance-type) data are weighted by 1 / (|d| + F), F a hundredth
// of the mean |d|, and inverted with the robust data constraint.
TEST_F(Bore_Run, LinearDataWeights)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    ASSERT_TRUE(Read("linear.dat",
                     Bore_Data_File(6, 6, holes, Cross_Hole_Data(holes, 2), [](int i) { return 60.0 + 3 * (i % 11); })))
        << why;
    Inversion_Model_1.ohminv = 2;
    Inversion_Model_1.max_iterations = 1;
    EXPECT_EQ(Run(folder + "linear.inv", 1), RUN_COMPLETED);
    Inversion_Model_1.ohminv = 0;
    const int n = Survey_Data_1.num_data;
    double total = 0;
    for (int i = 0; i < n; ++i)
        total += std::fabs(Survey_Data_1.app_res[i]);
    const double f = 0.01 * total / n;
    ASSERT_EQ(log.weights.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(log.weights[static_cast<size_t>(i)], 1.0 / (std::fabs(Survey_Data_1.app_res[i]) + f), 1e-7);
    EXPECT_EQ(Inversion_Model_1.robust_data, 1u);
    Inversion_Model_1.robust_data = 0;
}

// A batch list with a borehole entry and a surface entry inverts both.
TEST_F(Bore_Run, BatchListWithBoreholeAndSurfaceEntries)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    std::ofstream(folder + "bore.dat") << Bore_Data_File(6, 6, holes, Cross_Hole_Data(holes, 2),
                                                          [](int i) { return 100.0 + (i % 5); });
    const std::vector<example::Datum> points = example::Survey_Data_Points(8);
    std::vector<float> values(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        values[i] = static_cast<float>(100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i))));
    std::ofstream(folder + "surface.dat") << example::Data_File_Text(points, values, "Small survey", 8);
    Inversion_Model_1.max_iterations = 3;
    Inversion_Model_1.ohminv_setting = 0;
    ASSERT_EQ(Write_Inversion_Settings(&Inversion_Model_1, (folder + "two.ivp").c_str(), &Survey_Data_1), 0);
    std::ofstream(folder + "list.bth") << "N\n2\nIN\nS\n0\nBorehole\nbore.dat\nbore.inv\ntwo.ivp\n"
                                          "Surface\nsurface.dat\nsurface.inv\ntwo.ivp\n";
    Batch_Summary summary;
    const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                      (folder + "list.bth").c_str(), nullptr, &summary);
    EXPECT_EQ(status, BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    for (const char* name : {"bore.inv", "surface.inv"}) {
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, (folder + name).c_str(),
                                      nullptr),
                  1)
            << name;
        EXPECT_GE(Results_Display(&Inversion_Model_2)->iterations_read, 1) << name;
    }
}

// Time-lapse data: a first series over 100 ohm m and a second after the
// block between the holes fell to 10 ohm m, both by the run's own forward
// model. The run fits both series and the second series' model is lower in
// the block than the first's; the results file holds both series.
TEST_F(Bore_Run, TimeLapseBlockAppearsInTheSecondSeries)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 2);
    ASSERT_TRUE(Read("tl1.dat", Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; }))) << why;
    const int64_t cells = Cells();
    std::vector<float> before, after;
    ASSERT_EQ(Forward(std::vector<float>(static_cast<size_t>(cells), 100.0f), &before), 0);
    std::vector<float> changed(static_cast<size_t>(cells), 100.0f);
    for (int64_t c = 0; c < cells; ++c)
        if (In_Block(c))
            changed[static_cast<size_t>(c)] = 10.0f;
    ASSERT_EQ(Forward(changed, &after), 0);
    const size_t n = data.size();
    std::vector<double> values(2 * n);
    for (size_t k = 0; k < n; ++k) {
        const int i = Find_Datum(data[k]);
        ASSERT_GE(i, 0);
        values[k] = before[static_cast<size_t>(i)];
        values[n + k] = after[static_cast<size_t>(i)];
    }
    ASSERT_TRUE(Read("tl.dat", Bore_Data_File(6, 6, holes, data, [&](int k) { return values[static_cast<size_t>(k)]; },
                                              2)))
        << why;
    ASSERT_EQ(Survey_Data_1.ntime, 2);
    Inversion_Model_1.max_iterations = 3;
    // The user's path: Carry out inversion, Yes to go on, the results file
    // named in the file dialog, No to the convergence question when it comes.
    const std::string results = folder + "tl.inv";
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_YES, ANSWER_NO});
    Script_File_Dialog_Answers({results});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(Dispatch_Command(nullptr, 501), 0);
    ASSERT_EQ(chdir(cwd), 0);
    bool completed = false;
    for (const Recorded_Box& b : Recorded_Boxes()) {
        completed = completed || b.text == "Inversion completed.\nClick OK to continue.";
        if (b.title != "Convergence Warning" && b.title != "Continue Inversion" &&
            b.text.find("Inversion completed") == std::string::npos)
            ADD_FAILURE() << b.title << ": " << b.text;
    }
    EXPECT_TRUE(completed);
    ASSERT_GE(log.saved.size(), 2u);
    EXPECT_LT(log.saved[0], log.start_rms);
    EXPECT_LT(log.saved.back(), log.saved[0]);
    EXPECT_FALSE(Buffer_Files_Left());

    ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), nullptr), 1);
    const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
    ASSERT_EQ(d->iterations_read, static_cast<int>(log.saved.size()));
    EXPECT_EQ(Survey_Data_2.ntime, 2);
    const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
    ASSERT_GE(static_cast<int64_t>(models.size()), 2 * d->iterations_read * cells);
    // The last iteration's two series.
    const float* first = models.data() + 2 * (d->iterations_read - 1) * cells;
    const float* second = first + cells;
    double block_ratio = 0, outside_ratio = 0;
    int in = 0, out = 0;
    for (int64_t c = 0; c < cells; ++c) {
        const double r = std::log(second[c] / first[c]);
        if (In_Block(c)) {
            block_ratio += r;
            ++in;
        } else {
            outside_ratio += r;
            ++out;
        }
    }
    ASSERT_GT(in, 0);
    EXPECT_LT(block_ratio / in, outside_ratio / out - 0.1);
}

// A sharp boundary at 3 units depth over two layers, 100 ohm m above and
// 20 ohm m below: the roughness filter does not join the cells across it,
// so the inverted contrast between the cells just above and just below the
// boundary is larger with it than without it.
TEST_F(Bore_Run, SharpBoundarySharpensTheContrast)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 2);
    ASSERT_TRUE(Read("layers0.dat", Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; }))) << why;
    const int64_t cells = Cells();
    auto depth = [&](int64_t c) {
        return 0.5 * (Inversion_Model_1.block_corner_z[8 * c] + Inversion_Model_1.block_corner_z[8 * c + 6]);
    };
    std::vector<float> layered(static_cast<size_t>(cells));
    for (int64_t c = 0; c < cells; ++c)
        layered[static_cast<size_t>(c)] = depth(c) < 3.0 ? 100.0f : 20.0f;
    std::vector<float> calc;
    ASSERT_EQ(Forward(layered, &calc), 0);
    std::vector<double> values(data.size());
    for (size_t k = 0; k < data.size(); ++k) {
        const int i = Find_Datum(data[k]);
        ASSERT_GE(i, 0);
        values[k] = calc[static_cast<size_t>(i)];
    }
    const std::string plain = Bore_Data_File(6, 6, holes, data, [&](int k) { return values[static_cast<size_t>(k)]; });
    std::string sharp = plain;
    const size_t end = sharp.rfind("0\n0\n0\n0\n0\n");
    ASSERT_NE(end, std::string::npos);
    sharp.insert(end, "Sharp layers present\nNumber of boundaries\n1\nBoundary 1 parameters\nBoundary type\nLayer\n"
                      "Group weight\n1.0\nNumber of points on boundary\n4\nx and y and z coordinates of points\n"
                      "0.0,0.0,3.0\n5.0,0.0,3.0\n0.0,5.0,3.0\n5.0,5.0,3.0\n");
    double contrast[2] = {0, 0};
    for (int with : {0, 1}) {
        SCOPED_TRACE(with ? "with the boundary" : "without");
        ASSERT_TRUE(Read(with ? "sharp.dat" : "plain.dat", with ? sharp : plain)) << why;
        ASSERT_EQ(Survey_Data_1.num_boundary_groups, with ? 2 : 1);
        Inversion_Model_1.max_iterations = 3;
        log = Misfit_Log();
        ASSERT_EQ(Run(folder + "layers.inv", 1), RUN_COMPLETED);
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                      (folder + "layers.inv").c_str(), nullptr),
                  1);
        const int iterations = Results_Display(&Inversion_Model_2)->iterations_read;
        const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
        ASSERT_GE(static_cast<int64_t>(models.size()), iterations * cells);
        const float* last = models.data() + (iterations - 1) * cells;
        // The levels next to the boundary: the deepest level above 3 and the
        // shallowest below.
        double above_depth = -1, below_depth = 1e30;
        for (int64_t c = 0; c < cells; ++c) {
            const double z = depth(c);
            if (z < 3.0 && z > above_depth)
                above_depth = z;
            if (z > 3.0 && z < below_depth)
                below_depth = z;
        }
        double above = 0, below = 0;
        int na = 0, nb = 0;
        for (int64_t c = 0; c < cells; ++c) {
            if (depth(c) == above_depth) {
                above += std::log(last[c]);
                ++na;
            } else if (depth(c) == below_depth) {
                below += std::log(last[c]);
                ++nb;
            }
        }
        ASSERT_GT(na, 0);
        ASSERT_GT(nb, 0);
        contrast[with] = above / na - below / nb;
    }
    // The true contrast is ln 5 = 1.61.
    EXPECT_GT(contrast[0], 0.0);
    EXPECT_GT(contrast[1], contrast[0] + 0.3) << contrast[0] << " " << contrast[1];
    EXPECT_NEAR(contrast[1], std::log(5.0), 0.3);
}

// The data file text with the IP header and the value ip(k) (mV/V) after
// data line k; with time series, the values ip(k + s count) of series s
// after it.
std::string With_IP(const std::string& text, size_t count, const std::function<double(size_t)>& ip, int series = 1)
{
    std::istringstream in(text);
    std::ostringstream out;
    size_t datum = 0;
    bool in_data = false;
    int header = series > 1 ? 7 + 2 * (series - 1) : 0;  // the time-lapse lines before the data
    for (std::string line; std::getline(in, line);) {
        if (in_data && header > 0) {
            --header;
        } else if (in_data && datum < count) {
            out << line;
            for (int k = 0; k < series; ++k)
                out << " " << ip(datum + static_cast<size_t>(k) * count);
            out << "\n";
            ++datum;
            continue;
        }
        out << line << "\n";
        if (line == "Number of data points") {
            std::getline(in, line);
            out << line << "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
            in_data = true;
        }
    }
    return out.str();
}

// IP: a block of chargeability 0.1 in 0.01 (data 1 - R_dc / R_ip from two
// forward models) gets the highest chargeability from the sequential IP
// stage, and the IP blocks read back.
TEST_F(Bore_Run, ChargeableBlockFromSequentialIP)
{
    const std::vector<Bore_Hole> holes = Four_Holes(6);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 2);
    ASSERT_TRUE(Read("ipdc.dat", Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; }))) << why;
    const int64_t cells = Cells();
    std::vector<float> dc, ip;
    ASSERT_EQ(Forward(std::vector<float>(static_cast<size_t>(cells), 100.0f), &dc), 0);
    std::vector<float> rho_ip(static_cast<size_t>(cells));
    for (int64_t c = 0; c < cells; ++c)
        rho_ip[static_cast<size_t>(c)] = 100.0f / (1.0f - (In_Block(c) ? 0.1f : 0.01f));
    ASSERT_EQ(Forward(rho_ip, &ip), 0);
    // The data file with the apparent chargeability (mV/V) after each value.
    std::vector<double> rho(data.size()), m(data.size());
    for (size_t k = 0; k < data.size(); ++k) {
        const int i = Find_Datum(data[k]);
        ASSERT_GE(i, 0);
        rho[k] = dc[static_cast<size_t>(i)];
        m[k] = 1000.0 * (1.0 - dc[static_cast<size_t>(i)] / ip[static_cast<size_t>(i)]);
    }
    const std::string text = Bore_Data_File(6, 6, holes, data, [&](int k) { return rho[static_cast<size_t>(k)]; });
    ASSERT_TRUE(Read("ip.dat", With_IP(text, data.size(), [&](size_t k) { return m[k]; }))) << why;
    ASSERT_GT(Survey_Data_1.ip_type, 0);
    Inversion_Model_1.max_iterations = 3;
    const std::string results = folder + "ip.inv";
    ASSERT_EQ(Run(results, 1), RUN_COMPLETED);
    ASSERT_GE(log.ip_iterations, 1);
    ASSERT_EQ(static_cast<int64_t>(log.ip_model.size()), cells);
    int64_t highest = 0;
    for (int64_t c = 1; c < cells; ++c)
        if (log.ip_model[static_cast<size_t>(c)] > log.ip_model[static_cast<size_t>(highest)])
            highest = c;
    EXPECT_TRUE(In_Block(highest)) << "cell " << highest << " " << log.ip_model[static_cast<size_t>(highest)];
    ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results.c_str(), nullptr), 1);
    EXPECT_GE(Results_Display(&Inversion_Model_2)->iterations_read, 1);
    EXPECT_GT(Survey_Data_2.ip_type, 0);
}

// A uniform ground of chargeability m gives the apparent chargeability m
// for every array. A batch list inverts two borehole IP surveys over 100
// ohm m, one of 50 mV/V (its IP inversion starts from a tenth of the mean,
// so the IP iterations must bring the model up) and one of 0 mV/V: the
// results files, read back, hold IP iterations whose last IP model is
// within 5 % of 50 mV/V (within 0.5 mV/V of 0) in every cell, and whose
// calculated IP agrees with the measured IP to 2 % (0.5 mV/V). A third
// entry inverts the 50 mV/V survey with the damping factor chosen from the
// L-curve after each iteration, to the same models.
TEST_F(Bore_Run, UniformChargeableGroundFromABatchList)
{
    const std::vector<Bore_Hole> holes = Four_Holes(4);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 1);
    const std::string plain = Bore_Data_File(6, 6, holes, data, [](int) { return 100.0; });
    const double chargeability[3] = {50.0, 0.0, 50.0};
    std::ofstream(folder + "m50.dat") << With_IP(plain, data.size(), [](size_t) { return 50.0; });
    std::ofstream(folder + "m0.dat") << With_IP(plain, data.size(), [](size_t) { return 0.0; });
    ASSERT_TRUE(Read("m50.dat", With_IP(plain, data.size(), [](size_t) { return 50.0; }))) << why;
    const int64_t cells = Cells();
    Inversion_Model_1.max_iterations = 3;
    Inversion_Model_1.ohminv_setting = 0;
    Inversion_Model_1.zero_ip_reference = 1;
    ASSERT_EQ(Write_Inversion_Settings(&Inversion_Model_1, (folder + "ip.ivp").c_str(), &Survey_Data_1), 0);
    Inversion_Model_1.zero_ip_reference = 0;
    std::ofstream(folder + "ip.bth") << "N\n2\nIN\nS\n0\nChargeable\nm50.dat\nm50.inv\nip.ivp\n"
                                        "Zero\nm0.dat\nm0.inv\nip.ivp\n";
    std::ofstream(folder + "lc.bth") << "N\n1\nIN\nS\n0\nL-curve\nm50.dat\nlc50.inv\nip.ivp\n";
    log.ip_iterations = 0;
    Batch_Summary summary;
    EXPECT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                             (folder + "ip.bth").c_str(), nullptr, &summary),
              BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    // The L-curve is chosen in the dialog of the damping factors (the
    // settings file does not hold it) and kept for the batch list.
    Inversion_Model_1.use_lcurve = 1;
    EXPECT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                             (folder + "lc.bth").c_str(), nullptr, &summary),
              BATCH_ALL_COMPLETED);
    EXPECT_EQ(Inversion_Model_1.use_lcurve, 1);
    // The run starts the curve's factor at the initial damping; the curve of
    // each iteration puts its corner there (exact data: far below it).
    EXPECT_LT(Inversion_Model_1.lcurve_damping, 0.1f * Inversion_Model_1.initial_damping);
    Inversion_Model_1.use_lcurve = 0;
    EXPECT_EQ(summary.completed, 1);
    EXPECT_GE(log.ip_iterations, 3);
    const char* names[3] = {"m50.inv", "m0.inv", "lc50.inv"};
    for (int k = 0; k < 3; ++k) {
        const double m = chargeability[k];
        const double tolerance = m > 0 ? 0.05 * m : 0.5;
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                      (folder + names[k]).c_str(), nullptr),
                  1)
            << names[k];
        ASSERT_GT(Survey_Data_2.ip_type, 0);
        const Results_Display_Data* shown = Results_Display(&Inversion_Model_2);
        const int read = shown->iterations_read;
        // The resistivity iterations, then at least one IP iteration.
        ASSERT_GE(read, 2) << names[k];
        ASSERT_EQ(Inversion_Model_2.nmodel_blocks, cells);
        const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
        ASSERT_GE(static_cast<int64_t>(models.size()), 2 * read * cells);
        for (int64_t c = 0; c < cells; ++c)
            EXPECT_NEAR(models[static_cast<size_t>(read * cells + (read - 1) * cells + c)], m, tolerance)
                << names[k] << " cell " << c;
        ASSERT_GE(shown->datum_entries, Survey_Data_2.num_data);
        for (int i = 0; i < Survey_Data_2.num_data; ++i)
            EXPECT_NEAR(shown->calculated_ip[i], m, m > 0 ? 0.02 * m : 0.5) << names[k] << " datum " << i;
    }
}

// Time-lapse data over a uniform ground, whose apparent resistivity and
// apparent chargeability are those of the ground for buried electrodes in a
// half-space: 100 ohm m in the first series and 50 ohm m in the second.
// A batch list inverts them with IP values of 30 mV/V in both series (equal
// IP series: no IP change) by the incomplete Gauss-Newton method, and with
// 30 then 60 mV/V by the standard method. The results files, read
// back, hold IP iterations whose last block has calculated values within 5 %
// of 100 and 50 ohm m and IP models within 5 % of the series' chargeability in every cell (the
// two equal series within 0.5 mV/V of each other), and calculated IP within
// 2 % of the measured.
TEST_F(Bore_Run, TimeLapseUniformGroundWithBothMethodsFromABatchList)
{
    const std::vector<Bore_Hole> holes = Four_Holes(4);
    const std::vector<Bore_Datum> data = Cross_Hole_Data(holes, 1);
    const size_t n = data.size();
    const std::string plain = Bore_Data_File(6, 6, holes, data, [&](int k) { return k < static_cast<int>(n) ? 100.0 : 50.0; }, 2);
    struct Case {
        const char* name;
        int icg;
        double ip[2];  // mV/V of the two series
    };
    const Case cases[] = {{"same_ign", 2, {30, 30}}, {"rise_std", 0, {30, 60}}};
    for (const Case& c : cases)
        std::ofstream(folder + c.name + ".dat")
            << With_IP(plain, n, [&](size_t k) { return c.ip[k < n ? 0 : 1]; }, 2);
    ASSERT_TRUE(Read("same_ign.dat", With_IP(plain, n, [](size_t) { return 30.0; }, 2))) << why;
    ASSERT_EQ(Survey_Data_1.ntime, 2);
    ASSERT_GT(Survey_Data_1.ip_type, 0);
    const int64_t cells = Cells();
    Inversion_Model_1.max_iterations = 3;
    Inversion_Model_1.ohminv_setting = 0;
    for (int icg : {0, 2}) {
        Inversion_Model_1.icg = icg;
        ASSERT_EQ(Write_Inversion_Settings(&Inversion_Model_1, (folder + "m" + std::to_string(icg) + ".ivp").c_str(),
                                           &Survey_Data_1),
                  0);
    }
    std::string list = "N\n2\nIN\nS\n0\n";
    for (const Case& c : cases)
        list += std::string(c.name) + "\n" + c.name + ".dat\n" + c.name + ".inv\nm" + std::to_string(c.icg) + ".ivp\n";
    std::ofstream(folder + "tl.bth") << list;
    Batch_Summary summary;
    EXPECT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                             (folder + "tl.bth").c_str(), nullptr, &summary),
              BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2,
                                      (folder + c.name + ".inv").c_str(), nullptr),
                  1);
        ASSERT_EQ(Survey_Data_2.ntime, 2);
        ASSERT_GT(Survey_Data_2.ip_type, 0);
        ASSERT_EQ(Inversion_Model_2.nmodel_blocks, cells);
        const Results_Display_Data* shown = Results_Display(&Inversion_Model_2);
        const int read = shown->iterations_read;
        ASSERT_GE(read, 2);  // the blocks of the IP iterations
        // The resistivity models of every iteration and series, then their
        // IP models in the same order.
        const std::vector<float> models = Buffer_Values(System_Info.Rt2file_X_Path);
        ASSERT_GE(static_cast<int64_t>(models.size()), 4 * read * cells);
        const float* ip_last[2];
        for (int t = 0; t < 2; ++t) {
            ip_last[t] = models.data() + 2 * read * cells + (2 * (read - 1) + t) * cells;
            for (int64_t k = 0; k < cells; ++k)
                EXPECT_NEAR(ip_last[t][k], c.ip[t], 0.05 * c.ip[t]) << "series " << t + 1 << " cell " << k;
        }
        for (int i = 0; i < 2 * Survey_Data_2.num_data; ++i)
            EXPECT_NEAR(shown->calculated_values[i], i < Survey_Data_2.num_data ? 100.0 : 50.0,
                        i < Survey_Data_2.num_data ? 5.0 : 2.5)
                << "datum " << i;
        if (c.ip[0] == c.ip[1])
            for (int64_t k = 0; k < cells; ++k)
                EXPECT_NEAR(ip_last[1][k], ip_last[0][k], 0.5) << "cell " << k;
        ASSERT_GE(shown->datum_entries, 2 * Survey_Data_2.num_data);
        for (int i = 0; i < 2 * Survey_Data_2.num_data; ++i) {
            const double m = c.ip[i < Survey_Data_2.num_data ? 0 : 1];
            EXPECT_NEAR(shown->calculated_ip[i], m, 0.02 * m) << "datum " << i;
        }
    }
}

// The volume of investigation of borehole data, made as the user makes it:
// command 1931 with its dialog accepted, two borehole runs with reference
// models of 0.1 and 10 times the geometric mean of the data, and both
// results files read back with the program's reader. The data are those of a
// uniform 100 ohm m ground (for buried electrodes in a half-space the
// apparent resistivity is the resistivity itself), pole-pole and
// bipole-bipole across two holes 2 apart in the middle of a wider grid. Both
// runs fit them; the second run's model lies above the first's, and the
// index |ln(r2 / r1)| / (ln ref2 - ln ref1) is lowest in the cells beside
// the holes and grows away from them, along the plane of the holes and out
// of it.
TEST_F(Bore_Run, VolumeOfInvestigationBesideTwoBoreholes)
{
    std::vector<double> z;
    for (int k = 1; k <= 6; ++k)
        z.push_back(k);
    const std::vector<Bore_Hole> holes = {{3, 3, z}, {5, 3, z}};
    std::vector<Bore_Datum> data = {{2, {0, 0, 0}, {}, {3, 3, 1}, {}}};
    for (size_t a = 0; a < holes.size(); ++a)
        for (size_t b = a + 1; b < holes.size(); ++b)
            for (double za : holes[a].depths)
                for (double zb : holes[b].depths)
                    if (std::fabs(za - zb) <= 6)
                        data.push_back({2, {holes[a].x, holes[a].y, za}, {}, {holes[b].x, holes[b].y, zb}, {}});
    // Bipole-bipole data across the holes: C1 C2 in one hole, P1 P2 in the other.
    for (double za = 1; za <= 5; ++za)
        for (double zb = 1; zb <= 5; ++zb)
            if (std::fabs(za - zb) <= 2)
                data.push_back({4, {3, 3, za}, {3, 3, za + 1}, {5, 3, zb}, {5, 3, zb + 1}});
    ASSERT_TRUE(Read("voi.dat", Bore_Data_File(9, 7, holes, data, [](int) { return 100.0; }))) << why;
    ASSERT_EQ(Survey_Data_1.num_boreholes, 2);
    ASSERT_EQ(Bore_File_Origin[0], 0.0);
    ASSERT_EQ(Bore_File_Origin[1], 0.0);
    const double mean = 100.0;  // geometric mean of the data
    Inversion_Model_1.max_iterations = 4;
    Inversion_Model_1.scaledepth = 3.0f;   // a borehole model follows its electrodes
    Inversion_Model_1.voi_factor_low = 0.1f;
    Inversion_Model_1.voi_factor_high = 10.0f;
    const int64_t cells = Cells();
    const Voi_File_Names names = Voi_Names(Survey_Data_1.data_file_name);
    Start_Box_Recording();
    Script_Dialog("DoiCalDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(Dispatch_Command(nullptr, 1931), 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(Program_State, 1931);
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_FALSE(boxes.empty());
    for (const Recorded_Box& b : boxes)
        EXPECT_EQ(b.text.find("cannot"), std::string::npos) << b.text;
    EXPECT_NE(boxes.back().text.find("(factor 0.10): completed"), std::string::npos) << boxes.back().text;
    EXPECT_NE(boxes.back().text.find("(factor 10.00): completed"), std::string::npos) << boxes.back().text;
    EXPECT_EQ(Inversion_Model_1.unattended_runs, 0);
    EXPECT_EQ(Inversion_Model_1.silent_run, 0);

    const double factors[2] = {0.1, 10.0};
    const std::string* results[2] = {&names.results_1, &names.results_2};
    std::vector<float> models[2];
    float references[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(*results[pass]);
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, results[pass]->c_str(),
                                      nullptr),
                  1);
        const Results_Display_Data* d = Results_Display(&Inversion_Model_2);
        ASSERT_GE(d->iterations_read, 2);
        ASSERT_EQ(d->model_cells, cells);
        EXPECT_LT(d->iteration_rms_file[d->iterations_read - 1], 5.0f);  // percent
        references[pass] = d->reference_resistivity;
        EXPECT_NEAR(references[pass], std::log(factors[pass] * mean), 1e-3);
        const std::vector<float> values = Buffer_Values(System_Info.Rt2file_X_Path);
        ASSERT_GE(static_cast<int64_t>(values.size()), d->iterations_read * cells);
        models[pass].assign(values.begin() + (d->iterations_read - 1) * cells,
                            values.begin() + d->iterations_read * cells);
    }
    // In the plane of the holes (y 2 to 4): the cells beside each hole on
    // its outer side (x 2 to 3 and 5 to 6) and one cell further out; out of
    // the plane, the cells beside the holes (y 1 to 2 and 4 to 5).
    enum { BESIDE, FURTHER, OUT_OF_PLANE, GROUPS };
    double sums[GROUPS] = {0, 0, 0};
    int counts[GROUPS] = {0, 0, 0};
    double log_ratio = 0;
    const Inversion_Model& m = Inversion_Model_1;
    for (int64_t c = 0; c < cells; ++c) {
        const double x = 0.5 * (m.block_corner_x[8 * c] + m.block_corner_x[8 * c + 6]);
        const double y = 0.5 * (m.block_corner_y[8 * c] + m.block_corner_y[8 * c + 6]);
        const float r1 = models[0][static_cast<size_t>(c)], r2 = models[1][static_cast<size_t>(c)];
        const double ratio = std::log(r2 / r1) / (references[1] - references[0]);
        log_ratio += ratio;
        const bool in_plane = y > 2 && y < 4, beside_y = (y > 1 && y < 2) || (y > 4 && y < 5);
        const bool beside_x = (x > 2 && x < 3) || (x > 5 && x < 6), further_x = (x > 1 && x < 2) || (x > 6 && x < 7);
        const int group = in_plane && beside_x ? BESIDE : in_plane && further_x ? FURTHER
                                                    : beside_y && beside_x  ? OUT_OF_PLANE : -1;
        if (group < 0)
            continue;
        sums[group] += std::fabs(ratio);
        ++counts[group];
    }
    // Each run goes towards its own reference.
    EXPECT_GT(log_ratio / cells, 0.03);
    double index[GROUPS];
    for (int g = 0; g < GROUPS; ++g) {
        ASSERT_EQ(counts[g], 4 * 6) << g;
        index[g] = sums[g] / counts[g];
    }
    EXPECT_LT(index[BESIDE], 0.05);
    EXPECT_GT(index[FURTHER], 1.5 * index[BESIDE]);
    EXPECT_GT(index[OUT_OF_PLANE], 1.5 * index[BESIDE]);
}

}  // namespace
