// Whole inversion runs on a 6 x 6 grid of electrodes one metre apart with
// dipole-dipole data along every grid line: a homogeneous half-space, a
// conductive block, a Quit after the first iteration and a forward model that
// fails in the middle of a run; and the small rules of the run steps.
#include <gtest/gtest.h>

#include <malloc.h>
#include <omp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "display/display_analysis.h"
#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "inversion/voi.h"
#include "platform/dialog.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "settings/read_command.h"
#include "settings/settings_dialogs.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

// Calculated data with 5 % Gaussian noise (the same noise every call).
std::vector<float> With_Noise(const std::vector<float>& calculated)
{
    std::vector<float> data = calculated;
    std::vector<float> noise(data.size());
    Seed_Gaussian_Noise(15);
    Fill_Gaussian_Noise(static_cast<int64_t>(noise.size()), noise.data());
    for (size_t i = 0; i < data.size(); ++i)
        data[i] *= 1.0f + 0.05f * noise[i];
    return data;
}

constexpr int Grid = 6;

struct Datum {
    int c1[2], c2[2], p1[2], p2[2];
};

// Dipole-dipole data of dipole length 1 and n = 1 .. 3 along every x and y
// grid line: C2 C1 P1 P2 in a row.
std::vector<Datum> Survey_Layout()
{
    std::vector<Datum> d;
    for (int line = 0; line < Grid; ++line)
        for (int n = 1; n <= 3; ++n)
            for (int i = 0; i + n + 2 < Grid; ++i) {
                d.push_back({{i + 1, line}, {i, line}, {i + n + 1, line}, {i + n + 2, line}});
                d.push_back({{line, i + 1}, {line, i}, {line, i + n + 1}, {line, i + n + 2}});
            }
    return d;
}

// The data file; head_sections (a tank section, say) go after the type of
// measurement, tail_sections (topography, a water layer) after the data.
std::string Data_File_Text(const std::vector<float>& values, const std::string& head_sections = "",
                           const std::string& tail_sections = "")
{
    const std::vector<Datum> d = Survey_Layout();
    std::ostringstream out;
    out << "Dipole-dipole 6 by 6 grid\n" << Grid << "," << Grid << "\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n0\n"
        << head_sections << d.size() << "\n";
    for (size_t i = 0; i < d.size(); ++i) {
        const Datum& e = d[i];
        out << "4 " << e.c1[0] << " " << e.c1[1] << " " << e.c2[0] << " " << e.c2[1] << " " << e.p1[0] << " "
            << e.p1[1] << " " << e.p2[0] << " " << e.p2[1] << " " << values[i] << "\n";
    }
    out << tail_sections << "0\n0\n0\n0\n0\n";
    return out.str();
}

struct Observer_State {
    int quit_after_saved = 0;       // iteration after whose save Quit is clicked (0 never)
    int fail_after_solve = 0;       // iteration whose new model meets a failing forward model
    int full_disk_after_solve = 0;  // iteration whose results go to a full disk
    int full_disk_after_saved = 0;  // iteration after whose save the disk is full
    int kill_stage = 0;             // stage at which the process kills itself (0 never)
    int kill_iteration = 0;
    std::string results_path;
    System_Info_Record* system = nullptr;
    std::vector<float> model;       // the model of the last iteration saved
    float misfit = -1;              // its misfit (fraction)
    std::vector<float> misfits;     // the misfit of every iteration saved (fraction)
    std::vector<float> start_model; // the model the first step starts from
    float start_misfit = -1;        // its misfit (fraction)
    float damping = -1;             // the damping factor after the last iteration saved
    int iterations = 0;
    Run_Timing timing;              // the run's timing record at the last iteration saved
};

void Observe(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* timing, void* context)
{
    auto* s = static_cast<Observer_State*>(context);
    if (stage == STAGE_STARTING_MODEL) {
        s->start_model.assign(lsq->rt, lsq->rt + s->model.size());
        s->start_misfit = lsq->rmslog_res;
    }
    if (stage == STAGE_ITERATION_SAVED) {
        s->iterations = iteration;
        s->misfit = lsq->rmslog_res;
        s->misfits.push_back(lsq->rms);
        s->damping = lsq->fmarq;
        s->model.assign(lsq->rt, lsq->rt + s->model.size());
        if (timing)
            s->timing = *timing;
        if (iteration == s->quit_after_saved)
            User_Abort_Flag = 1;  // as a click on the Quit window does
    }
    if (stage == STAGE_LEAST_SQUARES && iteration == s->fail_after_solve)
        // The forward model's work files can no longer be made.
        snprintf(s->system->Buffer_Folder, sizeof s->system->Buffer_Folder, "/nonexistent/quorvel/");
    if ((stage == STAGE_LEAST_SQUARES && iteration == s->full_disk_after_solve) ||
        (stage == STAGE_ITERATION_SAVED && iteration == s->full_disk_after_saved)) {
        // Every later write to the results file meets a full disk.
        std::remove(s->results_path.c_str());
        EXPECT_EQ(symlink("/dev/full", s->results_path.c_str()), 0);
    }
    if (stage == s->kill_stage && iteration == s->kill_iteration)
        raise(SIGKILL);
}

class Run_Inversion : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!App_Strings[3])
            Init_Program_Strings();
    }

    void SetUp() override
    {
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
        Data_Read_Wait_Ms = 0;
        Forward_Check_Wait_Ms = 0;
        // A child process of the kill test works in its parent's folder.
        if (const char* given = std::getenv("QUORVEL_KILL_FOLDER")) {
            folder = given;
        } else {
            char pattern[] = "/tmp/run_inversion_XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            folder = pattern;
        }
        buffer = folder + "/buffer/";
        std::filesystem::create_directories(buffer);
        snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
        si.Max_Data_Points = 3000;  // the bundled example has 2304
        si.Max_Electrode_Positions = 1500;
        si.Max_Time_Series = 12;
        si.Max_Model_Layers = 40;
        si.Max_Model_Cells = 20000;
        si.Max_Mesh_Plane_Nodes = 200000;
        si.Max_Point_Electrodes = 100;
        si.Max_Long_Electrodes = 20;
        si.Max_Boreholes = 20;
        si.Max_Borehole_Electrodes = 400;
        survey = Make_Survey();
        model = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
                  0);
        observer.system = &si;
        Set_Run_Stage_Observer(Observe, &observer);
    }

    void TearDown() override
    {
        Set_Run_Stage_Observer(nullptr, nullptr);
        Free_Model_Arrays(model.get());
        Release_Survey_Data_Record(survey.get());
        std::error_code ignored;
        if (!std::getenv("QUORVEL_KILL_FOLDER"))
            std::filesystem::remove_all(folder, ignored);
        User_Abort_Flag = 0;
        Next_Step_Flag = 0;
    }

    std::unique_ptr<Survey_Data> Make_Survey()
    {
        auto s = std::make_unique<Survey_Data>();
        EXPECT_EQ(Init_Survey_Data_Record(s.get()), 0);
        Survey_Limits limits;
        limits.data_points = si.Max_Data_Points;
        limits.electrode_positions = si.Max_Electrode_Positions;
        limits.time_series = si.Max_Time_Series;
        limits.point_electrodes = 100;
        limits.long_electrodes = 20;
        limits.boreholes = 20;
        limits.borehole_electrodes = 400;
        limits.fixed_regions = 100;
        EXPECT_EQ(Allocate_Data_Arrays(s.get(), &limits), 0);
        return s;
    }

    // Reads the data set and sets the model up as a data read does; the
    // standard Gauss-Newton method.
    void Load(const std::vector<float>& values, const std::string& head_sections = "",
              const std::string& tail_sections = "")
    {
        data_path = folder + "/survey.dat";
        std::ofstream(data_path) << Data_File_Text(values, head_sections, tail_sections);
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, data_path.c_str(), 1), 1);
        snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", data_path.c_str());
        Set_Inversion_Settings_From_Data(&si, survey.get(), model.get(), &y, nullptr);
        ASSERT_EQ(survey->data_loaded, 1);
        ASSERT_GT(model->nmodel_blocks, 0);
        model->icg = 0;
        model->data_compression = 0;
        model->data_compression_choice = 0;
        observer.model.assign(static_cast<size_t>(model->nmodel_blocks), 0.0f);
        results_path = folder + "/survey.inv";
        observer.results_path = results_path;
    }

    // New measured values for the data as the survey holds them (the reader
    // may have sorted them), with the geometric mean that starts the model.
    void Set_Data(const std::vector<float>& values)
    {
        double log_sum = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            survey->app_res[i] = values[i];
            log_sum += std::log(values[i]);
        }
        survey->data_scale = std::exp(log_sum / static_cast<double>(values.size()));
    }

    int Run(int unattended = 0)
    {
        return Invert_Data_Set(&si, &Graphics_Settings, model.get(), survey.get(), data_path.c_str(), unattended,
                               results_path.c_str(), nullptr);
    }

    // The calculated data of a model on a mesh of nodes mesh intervals per
    // spacing (the data set's own geometry).
    std::vector<float> Forward(const std::vector<float>& resistivity, int nodes)
    {
        Survey_Data* s = survey.get();
        Inversion_Model* m = model.get();
        const int saved_nodes = m->nenodes;
        m->nenodes = nodes;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                              static_cast<float>(s->grid_extent));
        const int n = s->num_data;
        std::vector<float> rho = resistivity, calc(n), misfit(n), weights(n, 1.0f), errors(n, 1.0f);
        float rms = 0;
        const Forward_Model_Request request =
            Plain_Forward_Request(rho.data(), s->app_res, n, calc.data(),
                                  misfit.data(), &rms, weights.data(), errors.data());
        EXPECT_EQ(Forward_Model_And_Jacobian(&si, s, m, &request), 0);
        Release_Forward_Model_Data(m);
        m->nenodes = saved_nodes;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        return calc;
    }

    // The model of 100 ohm.m holding a conductive block of 10 ohm.m: the
    // top two layers of the cells 1 and 2 in x and in y.
    std::vector<float> Conductive_Block()
    {
        const int nx = Grid - 1, per_layer = nx * nx;
        std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
        for (int c = 0; c < model->nmodel_blocks; ++c) {
            const int layer = c / per_layer, ix = c % nx, iy = (c % per_layer) / nx;
            if (layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2)
                truth[static_cast<size_t>(c)] = 10.0f;
        }
        return truth;
    }

    // 5 % noisy data of a block of 1 ohm.m in 100 ohm.m (of a loaded data
    // set): with little damping the full steps overshoot and are replaced
    // by shorter ones.
    std::vector<float> Overshooting_Block_Data()
    {
        std::vector<float> truth = Conductive_Block();
        for (float& r : truth)
            r = r < 50.0f ? 1.0f : r;
        return With_Noise(Forward(truth, 4));
    }

    // New data set and model records, as for a run in a new process.
    void Fresh_Records()
    {
        Release_Forward_Model_Data(model.get());
        Free_Model_Arrays(model.get());
        Release_Survey_Data_Record(survey.get());
        survey = Make_Survey();
        model = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
                  0);
    }

    int Boxes_With(const char* part)
    {
        int count = 0;
        for (const Recorded_Box& b : Recorded_Boxes())
            count += b.text.find(part) != std::string::npos;
        return count;
    }

    bool Buffer_Folder_Empty()
    {
        for (auto& e : std::filesystem::directory_iterator(buffer)) {
            ADD_FAILURE() << "left behind: " << e.path();
            return false;
        }
        return true;
    }

    std::string Results_Text()
    {
        std::ifstream in(results_path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The iterations the results reader finds in a results file, or -1 when
    // it refuses the file.
    int Iterations_In(const std::string& path)
    {
        std::unique_ptr<Survey_Data> display_survey = Make_Survey();
        auto display_model = std::make_unique<Inversion_Model>();
        EXPECT_EQ(Allocate_Display_Model_Arrays(display_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                                si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes,
                                                si.Max_Electrode_Positions, 30, 12),
                  0);
        snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
        snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
        int iterations = -1;
        if (Read_Inversion_File(1, &si, display_model.get(), display_survey.get(), path.c_str(), nullptr) == 1 &&
            Results_Display(display_model.get()))
            iterations = Results_Display(display_model.get())->iterations_read;
        Destroy_Inversion_Model(display_model.get());
        Release_Survey_Data_Record(display_survey.get());
        return iterations;
    }

    // Files of the folder whose names begin with stem (temporary results
    // files left behind).
    int Files_Beginning(const std::string& stem)
    {
        int count = 0;
        for (auto& e : std::filesystem::directory_iterator(folder))
            count += e.path().filename().string().rfind(stem, 0) == 0;
        return count;
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    Observer_State observer;
    std::string folder, buffer, data_path, results_path;
};

const int Data_Count = static_cast<int>(Survey_Layout().size());

}  // namespace

// Apparent resistivity 100 ohm.m everywhere: the analytic response of a
// half-space of 100 ohm.m. Two iterations on the default mesh (two mesh
// intervals per spacing) recover it in every cell and fit the data: the
// forward model's own error next to the electrodes is not absorbed by the
// top layer.
TEST_F(Run_Inversion, HalfSpaceDataGiveTheHalfSpace)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 2;
    ASSERT_EQ(model->nenodes, 2);
    EXPECT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(observer.iterations, 2);
    EXPECT_LT(observer.misfit, 0.01f);
    for (float r : observer.model)
        EXPECT_NEAR(r, 100.0f, 5.0f);
    EXPECT_EQ(Boxes_With("Inversion completed."), 1);
    EXPECT_NE(Results_Text().find("Inversion parameters used"), std::string::npos);
    EXPECT_EQ(si.Show_Last_Results, 1);
    EXPECT_TRUE(Buffer_Folder_Empty());
}

// At the iteration limit an interactive run asks how many iterations to add:
// 2 gives two more iterations in the results file, and Cancel at the next
// limit ends the run there.
TEST_F(Run_Inversion, IterationLimitAsksForMoreIterations)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 2;
    // No convergence stop: every relative change passes this limit.
    model->convergence_limit = -1000.0f;
    Ask_Iterations_To_Add = Ask_Iterations_Dialog;
    int asked = 0;
    Script_Dialog("IterDiaBox", [&asked](Window_Handle d) {
        ++asked;
        Type_Dlg_Item_Text(d, 725, "2");
        Press_Dlg_Button(d, ID_OK);
    });
    Script_Dialog("IterDiaBox", [&asked](Window_Handle d) {
        ++asked;
        Press_Dlg_Button(d, ID_CANCEL);
    });
    const int result = Run();
    Ask_Iterations_To_Add = nullptr;
    Clear_Dialog_Scripts();
    EXPECT_EQ(result, RUN_COMPLETED);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(observer.iterations, 4);
    EXPECT_EQ(Iterations_In(results_path), 4);
    EXPECT_EQ(model->extra_iterations, 2u);   // the new default
}

// Data of a 10 ohm.m block under the middle of the grid in a 100 ohm.m
// half-space, computed on a mesh twice as fine as the inversion's, with 5 %
// noise: the most conductive cells of the model are those of the block.
TEST_F(Run_Inversion, ConductiveBlockIsFoundWhereItIs)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const int nx = Grid - 1, per_layer = nx * nx;
    auto in_block = [&](int cell) {
        const int layer = cell / per_layer, ix = cell % nx, iy = (cell % per_layer) / nx;
        return layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2;
    };
    std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
    for (int c = 0; c < model->nmodel_blocks; ++c)
        if (in_block(c))
            truth[static_cast<size_t>(c)] = 10.0f;
    std::vector<float> data = With_Noise(Forward(truth, 4));
    Set_Data(data);
    model->max_iterations = 5;
    EXPECT_EQ(Run(1), RUN_COMPLETED);
    // The four lowest resistivities lie in the block.
    std::vector<int> order(observer.model.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return observer.model[a] < observer.model[b]; });
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(in_block(order[k])) << "cell " << order[k] << " " << observer.model[order[k]];
    EXPECT_LT(observer.misfit, 0.05f);  // below the noise level
    EXPECT_TRUE(Buffer_Folder_Empty());
}

// A step whose model is worse than the one it started from is replaced by
// shorter steps: the replaced model's Jacobian is never formed (one Jacobian
// for the starting model and one for each model kept), and the run is the
// run that forms the Jacobian of every such trial model at once: the same
// misfit at every iteration and the same model, to the last bit, on both
// meshes, and with the line search. A block of 1 ohm.m in
// 100 ohm.m and little damping make the full steps overshoot.
TEST_F(Run_Inversion, ReplacedStepsCostNoJacobianAndChangeNothing)
{
    struct Case {
        const char* name;
        int fem, line_search;
    };
    const Case cases[] = {{"finite differences", 0, 0},
                          {"finite elements", 1, 0},
                          {"finite differences, line search", 0, 1}};
    const int iterations = 4;
    Load(std::vector<float>(Data_Count, 100.0f));
    std::vector<float> data = Overshooting_Block_Data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> misfits[2], models[2];
        Run_Timing timing[2];
        for (int defer = 0; defer < 2; ++defer) {
            // Both runs start from records as a new process has them.
            Fresh_Records();
            Load(std::vector<float>(Data_Count, 100.0f));
            Set_Data(data);
            model->use_fem = static_cast<uint32_t>(c.fem);
            model->line_search = static_cast<uint32_t>(c.line_search);
            model->max_iterations = iterations;
            model->initial_damping = 0.0002f;
            model->min_damping = 0.00005f;
            model->convergence_limit = 0.1f;  // every iteration runs
            model->min_rms_change = 0.0f;
            observer.misfits.clear();
            Defer_Trial_Jacobians = defer;
            const int outcome = Run(1);
            Defer_Trial_Jacobians = 1;
            EXPECT_EQ(outcome, RUN_COMPLETED);
            EXPECT_EQ(observer.iterations, iterations);
            EXPECT_TRUE(Buffer_Folder_Empty());
            misfits[defer] = observer.misfits;
            models[defer] = observer.model;
            timing[defer] = observer.timing;
        }
        EXPECT_EQ(timing[1].forward_models, timing[0].forward_models);
        EXPECT_EQ(timing[1].jacobians, iterations + 1);
        // Without the line search full steps were replaced (each by a
        // trial and a final step); the line search's trials form none.
        if (c.line_search == 0)
            EXPECT_GT(timing[0].jacobians, timing[1].jacobians);
        else
            EXPECT_EQ(timing[0].jacobians, timing[1].jacobians);
        ASSERT_EQ(misfits[1].size(), misfits[0].size());
        for (size_t i = 0; i < misfits[0].size(); ++i)
            EXPECT_EQ(misfits[1][i], misfits[0][i]) << "iteration " << i + 1;
        ASSERT_EQ(models[1].size(), models[0].size());
        for (size_t i = 0; i < models[0].size(); ++i)
            EXPECT_EQ(models[1][i], models[0][i]) << "cell " << i;
    }
}

// Quit clicked after the first iteration: the stop message and no completion
// box; the results file holds the data and that iteration, and the reader
// takes it; every buffer file of the run is gone.
TEST_F(Run_Inversion, QuitAfterTheFirstIterationLeavesAReadableFile)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 4;
    observer.quit_after_saved = 1;
    EXPECT_EQ(Run(), RUN_STOPPED);
    EXPECT_EQ(Boxes_With("Inversion terminated by user!"), 1);
    EXPECT_EQ(Boxes_With("Inversion completed."), 0);
    EXPECT_EQ(Results_Text().find("Inversion parameters used"), std::string::npos);
    EXPECT_EQ(si.Show_Last_Results, 0);
    EXPECT_TRUE(Buffer_Folder_Empty());

    std::unique_ptr<Survey_Data> display_survey = Make_Survey();
    auto display_model = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Allocate_Display_Model_Arrays(display_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                            si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes, si.Max_Electrode_Positions,
                                            30, 12),
              0);
    snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
    snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
    EXPECT_EQ(Read_Inversion_File(1, &si, display_model.get(), display_survey.get(), results_path.c_str(), nullptr), 1);
    ASSERT_NE(Results_Display(display_model.get()), nullptr);
    EXPECT_EQ(Results_Display(display_model.get())->iterations_read, 1);
    Destroy_Inversion_Model(display_model.get());
    Release_Survey_Data_Record(display_survey.get());
}

// The forward model of the new model fails (its work files cannot be made):
// the run ends with the failure's message and says it did not complete; the
// settings the run lowered for itself are the user's again.
TEST_F(Run_Inversion, ForwardFailureEndsTheRunWithTheSettingsIntact)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 4;
    model->robust_model = 1;        // the run lowers the minimum damping to 0.7 of it
    model->min_damping = 0.02f;
    model->reference_damping = 0.3f;  // and the reference damping to a tenth
    model->damping_depth_factor = 1.05f;
    const int data = survey->num_data;
    const double mean = survey->data_scale;
    observer.fail_after_solve = 1;
    EXPECT_EQ(Run(), RUN_FAILED);
    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
    EXPECT_GE(static_cast<int>(Recorded_Boxes().size()), 2);
    EXPECT_EQ(Boxes_With("The inversion did not complete"), 1);
    // The forward model's own box (its matrix file cannot be made), with its
    // text and title, comes before the run's.
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    size_t told = boxes.size(), ended = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (told == boxes.size() && boxes[i].text == "Unable to create the file /nonexistent/quorvel/tempfile.bin")
            told = i;
        if (boxes[i].text.find("The inversion did not complete") != std::string::npos)
            ended = i;
    }
    ASSERT_LT(told, boxes.size());
    EXPECT_EQ(boxes[told].title, "Error Message");
    EXPECT_LT(told, ended);
    EXPECT_EQ(Boxes_With("Inversion completed."), 0);
    EXPECT_FLOAT_EQ(model->min_damping, 0.02f);
    EXPECT_FLOAT_EQ(model->reference_damping, 0.3f);
    EXPECT_FLOAT_EQ(model->damping_depth_factor, 1.05f);
    EXPECT_EQ(model->data_compression, 0u);
    EXPECT_EQ(survey->num_data, data);
    EXPECT_DOUBLE_EQ(survey->data_scale, mean);
    EXPECT_EQ(Results_Text().find("Inversion parameters used"), std::string::npos);
    EXPECT_TRUE(Buffer_Folder_Empty());
}

// No method number beyond the incomplete Gauss-Newton method reaches a run:
// the settings file holds 0 (Gauss-Newton) or 2 (incomplete), and a file
// that says 3, or -1, is read as the nearest of them, so the run that
// follows is the incomplete (standard) method and completes.
TEST_F(Run_Inversion, MethodNumberOfTheSettingsFileIsOneTheRunHas)
{
    const struct {
        const char* written;
        int read;
    } cases[] = {{"3", 2}, {"-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Load(std::vector<float>(Data_Count, 100.0f));
        // In the test's own folder, which Load names.
        const std::string settings = folder + "/method.ivp";
        model->max_iterations = 1;
        ASSERT_EQ(Write_Inversion_Settings(model.get(), settings.c_str(), survey.get()), 0);
        std::ifstream in(settings);
        std::ostringstream out;
        bool next = false, found = false;
        for (std::string line; std::getline(in, line);) {
            out << (next ? std::string(c.written) : line) << "\n";
            found = found || next;
            next = line == "Type of optimisation method (0=Gauss-Newton,2=Incomplete GN)";
        }
        in.close();
        ASSERT_TRUE(found);
        std::ofstream(settings) << out.str();
        ASSERT_EQ(Read_Inversion_Settings(model.get(), 0, settings.c_str(), survey.get(), nullptr), IVP_READ_OK);
        EXPECT_EQ(model->icg, c.read);
        Set_Data_Compression_For_Method(model.get());  // as the run command does
        Start_Box_Recording();
        EXPECT_EQ(Run(), RUN_COMPLETED);
        EXPECT_EQ(Boxes_With("cannot carry out"), 0);
        EXPECT_TRUE(std::filesystem::exists(results_path));
    }
}

// The incomplete Gauss-Newton method (conjugate gradients on the Jacobian
// rows, no J'WJ) reaches the model of the standard method on the data of a
// resistive block in a 100 ohm.m ground. The run leaves the user's settings
// as they were.
// With the user's "Simple" data compression the rows are truncated for the
// solver, with "Aggressive" compression they are wavelet-compressed; the
// models stay close to the standard one.
TEST_F(Run_Inversion, IncompleteGaussNewtonReachesTheStandardModel)
{
    std::vector<float> models[4];
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass == 0 ? "standard" : pass == 1 ? "incomplete" : pass == 2 ? "truncated" : "wavelet");
        Load(std::vector<float>(Data_Count, 100.0f));
        // Layer 1, cells 2 and 3 of rows 2 and 3: 300 ohm.m.
        std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
        for (int iy = 2; iy <= 3; ++iy)
            for (int ix = 2; ix <= 3; ++ix)
                truth[static_cast<size_t>((Grid - 1) * iy + ix)] = 300.0f;
        Set_Data(Forward(truth, 2));
        Start_Box_Recording();
        model->max_iterations = 2;
        if (pass >= 1) {
            model->icg = 2;
            model->data_compression = 1;  // as the run command sets them
            model->data_compression_choice = pass >= 2 ? 1 : 0;
            model->compression_type = pass == 3 ? 1 : 0;
            model->truncation_limit_used = 0;
        }
        EXPECT_EQ(Run(), RUN_COMPLETED);
        EXPECT_EQ(observer.iterations, 2);
        EXPECT_LT(observer.misfit, 0.05f);
        EXPECT_EQ(Boxes_With("Inversion completed."), 1);
        EXPECT_EQ(Recorded_Boxes().size(), 1u);  // no error of any kind
        EXPECT_TRUE(Buffer_Folder_Empty());
        models[pass] = observer.model;
        if (pass == 2)
            EXPECT_GT(model->truncation_limit_used, 0.0f);   // a limit was chosen
    }
    EXPECT_EQ(model->jacobian_compressed, 0);   // a run flag only
    EXPECT_EQ(model->icg, 2);
    EXPECT_EQ(model->data_compression, 1u);   // the user's choice of the last run
    EXPECT_EQ(model->jacobian_in_data_order, 0);
    ASSERT_EQ(models[0].size(), models[1].size());
    float largest_gap = 0;  // how far the standard model strays from 100
    for (float r : models[0])
        largest_gap = std::max(largest_gap, std::fabs(r - 100.0f));
    EXPECT_GT(largest_gap, 10.0f);  // otherwise the comparison below says little
    for (size_t i = 0; i < models[0].size(); ++i) {
        EXPECT_NEAR(models[1][i], models[0][i], 0.01f * models[0][i]) << "cell " << i;
        EXPECT_NEAR(models[2][i], models[0][i], 0.05f * models[0][i]) << "cell " << i;
        EXPECT_NEAR(models[3][i], models[0][i], 0.05f * models[0][i]) << "cell " << i;
    }
}

// A standard-method run whose Jacobian exceeds the memory budget of
// System_Info falls back to the disk buffer (incomplete Gauss-Newton with
// truncated rows) after "Memory check 1" (the temporary message when
// unattended), completes, and leaves the user's method as it was; the reader
// accepts its results file.
TEST_F(Run_Inversion, JacobianBeyondTheMemoryBudgetFallsBackToTheDiskBuffer)
{
    // The run takes its budget from the largest block (less 64 MiB); the
    // solvers read the program's record.
    const double largest = si.Largest_Block_MiB;
    const int64_t global = System_Info.Block_Budget_Bytes;
    for (int unattended = 0; unattended <= 1; ++unattended) {
        SCOPED_TRACE(unattended);
        Load(std::vector<float>(Data_Count, 100.0f));
        std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
        truth[static_cast<size_t>(Grid + 1)] = 300.0f;
        Set_Data(Forward(truth, 2));
        model->icg = 0;
        model->data_compression = 0;
        model->data_compression_choice = 0;
        model->compression_type = 1;
        model->truncation_limit_used = 0;
        model->max_iterations = 2;
        // Below the Jacobian's bytes, above the Hessian's.
        const int64_t jacobian = 4LL * survey->num_data * model->nparams;
        si.Largest_Block_MiB = 64.0 + static_cast<double>(jacobian * 19 / 20) / 1048576.0;
        System_Info.Block_Budget_Bytes = jacobian * 19 / 20;
        si.Show_Messages_Flag = 1;
        Start_Box_Recording();
        const int outcome = Run(unattended);
        si.Largest_Block_MiB = largest;
        System_Info.Block_Budget_Bytes = global;
        EXPECT_EQ(outcome, RUN_COMPLETED);
        EXPECT_EQ(observer.iterations, 2);
        EXPECT_LT(observer.misfit, 0.05f);
        int shown = 0;
        for (const Recorded_Box& b : Recorded_Boxes())
            shown += b.text.find("Memory check 1\nJacobian memory allocation error\nProgram will now use a disk "
                                 "buffer.") == 0 &&
                     b.title == (unattended ? "Temporary Message" : "Jacobian Memory Error Message");
        EXPECT_EQ(shown, 1);
        // and the completion message (unattended also the iteration limit's)
        EXPECT_EQ(Recorded_Boxes().size(), unattended ? 3u : 2u);
        EXPECT_EQ(model->icg, 0);
        EXPECT_EQ(model->compression_type, 1u);
        EXPECT_EQ(model->data_compression, 0u);
        EXPECT_EQ(model->data_compression_choice, 0u);
        EXPECT_GT(model->truncation_limit_used, 0.0f);
        EXPECT_EQ(Iterations_In(results_path), 2);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
}

// A data set in a closed tank (walls one spacing outside the grid, bottom 3
// deep): the data of a 100 ohm.m tank on the run's own mesh are inverted back
// to 100 ohm.m in every cell; the cells outside the walls stay insulating.
TEST_F(Run_Inversion, TankDataSetInvertsToItsGround)
{
    const std::string tank =
        "Tank Model\nBoundary positions\nx boundary positions (-x,+x)\n-1.0,6.0\n"
        "y boundary positions (-y,+y)\n-1.0,6.0\nz boundary position\n3.0\n";
    Load(std::vector<float>(Data_Count, 100.0f), tank);
    ASSERT_EQ(survey->tank_model, 1);
    Set_Data(Forward(std::vector<float>(static_cast<size_t>(model->nmodel_blocks), 100.0f), 2));
    for (int i = 0; i < Data_Count; ++i)
        ASSERT_GT(survey->app_res[i], 0.0f) << i;
    model->max_iterations = 2;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    EXPECT_LT(observer.misfit, 0.01f);
    for (float r : observer.model)
        EXPECT_NEAR(r, 100.0f, 5.0f);
    EXPECT_EQ(Boxes_With("Inversion completed."), 1);
}

// An underwater survey: the electrodes on a flat bottom under 1 m of water
// of 20 ohm.m. The data of a 100 ohm.m ground under that water, on the run's
// own mesh with its water levels, are inverted back to 100 ohm.m in every
// cell (the start, the mean of the data, lies far below it: five iterations);
// the water stays where the data file put it.
TEST_F(Run_Inversion, UnderwaterDataSetInvertsToItsGround)
{
    std::ostringstream tail;
    tail << "Topography present\n1\n";
    for (int j = 0; j < Grid; ++j) {
        for (int i = 0; i < Grid; ++i)
            tail << "0.0 ";
        tail << "\n";
    }
    tail << "Underwater survey parameters\nResistivity of water layer\n20.0\n"
            "Rectangular limits of water layer\n-10.0,-10.0,15.0,15.0\n"
            "Elevation of water surface\n1.0\nType of geometric factor (1=surface,0=exact)\n1\n";
    Load(std::vector<float>(Data_Count, 100.0f), "", tail.str());
    ASSERT_EQ(survey->underwater, 1);
    ASSERT_FLOAT_EQ(survey->water_res, 20.0f);
    model->use_fem = 1;  // as the run sets it
    Set_Data(Forward(std::vector<float>(static_cast<size_t>(model->nmodel_blocks), 100.0f), 2));
    model->max_iterations = 5;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(model->use_fem, 1u);  // water levels need the finite-element mesh
    EXPECT_LT(observer.misfit, 0.01f);
    for (float r : observer.model)
        EXPECT_NEAR(r, 100.0f, 5.0f);
    EXPECT_EQ(Boxes_With("Inversion completed."), 1);
    EXPECT_FLOAT_EQ(survey->water_res, 20.0f);
}

namespace {

// One sharp boundary given by the four corners of the grid at depth 1; the
// tests set its depth under every node afterwards.
const std::string Sharp_Boundary_Section =
    "Sharp layers present\nNumber of boundaries\n1\nBoundary 1 parameters\nBoundary type\nLayer\n"
    "Group weight\n1\nNumber of points on boundary\n4\nx and y and z coordinates of points\n"
    "0,0,1\n5,0,1\n0,5,1\n5,5,1\n";

}  // namespace

// The region of every cell: a boundary sloping down in x (depth 0.2 + 0.15 x
// under the node at x) puts a cell below it when the cell's centre lies
// deeper than the mean depth under its four corners, 0.2 + 0.15 (ix + 0.5).
// A model too large for the data-point limit loses its boundaries with a
// message, and the run goes on without them.
TEST_F(Run_Inversion, SharpBoundaryRegionsFollowTheCellCorners)
{
    Load(std::vector<float>(Data_Count, 100.0f), "", Sharp_Boundary_Section);
    ASSERT_EQ(survey->num_boundary_groups, 2);
    for (int iy = 0; iy < Grid; ++iy)
        for (int ix = 0; ix < Grid; ++ix)
            survey->boundary_z[iy * Grid + ix] = 0.2 + 0.15 * ix;
    ASSERT_EQ(Set_Sharp_Boundary(&si, survey.get(), model.get(), 0, nullptr), 0);
    const int nx = Grid - 1, per_layer = nx * nx;
    int below = 0;
    for (int c = 0; c < model->nmodel_blocks; ++c) {
        const float* z = model->block_corner_z + 8 * c;
        const double centre = 0.5 * (z[0] + z[4]);
        const double boundary = 0.2 + 0.15 * (c % nx + 0.5);
        EXPECT_EQ(model->cell_regions[c], centre > boundary ? 1 : 0) << "cell " << c;
        below += model->cell_regions[c];
    }
    EXPECT_GT(below, per_layer);                          // both regions are there
    EXPECT_LT(below, model->nmodel_blocks - per_layer);
    Release_Sharp_Boundary(model.get());
    EXPECT_EQ(model->cell_regions, nullptr);

    si.Max_Data_Points = per_layer * model->nlevels;  // the cells must lie below the limit
    EXPECT_EQ(Set_Sharp_Boundary(&si, survey.get(), model.get(), 0, nullptr), 1);
    EXPECT_EQ(survey->num_boundary_groups, 1);
    EXPECT_EQ(Boxes_With("Sharp boundary removed"), 1);
    for (int c = 0; c < model->nmodel_blocks; ++c)
        EXPECT_EQ(model->cell_regions[c], 0);
    Release_Sharp_Boundary(model.get());
}

// A two-layer ground, 100 ohm.m over 10 ohm.m with the interface at a layer
// boundary, its data computed on a mesh twice as fine as the run's. With a
// sharp boundary at the interface the step of the model across it is at
// least twice as large as in the smooth model. A region fixed at 100 ohm.m
// starts there and stays there.
TEST_F(Run_Inversion, SharpBoundarySharpensTheTwoLayerModel)
{
    Load(std::vector<float>(Data_Count, 100.0f), "", Sharp_Boundary_Section);
    ASSERT_EQ(survey->num_boundary_groups, 2);
    const int per_layer = (Grid - 1) * (Grid - 1);
    const int upper_layers = 2;
    const float interface = model->block_corner_z[8 * per_layer * (upper_layers - 1) + 4];
    ASSERT_GT(interface, 0.3f);
    for (int k = 0; k < Grid * Grid; ++k)
        survey->boundary_z[k] = interface;
    std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
    for (int c = per_layer * upper_layers; c < model->nmodel_blocks; ++c)
        truth[static_cast<size_t>(c)] = 10.0f;
    Set_Data(Forward(truth, 4));
    model->max_iterations = 4;

    // Geometric mean of the inner cells of a layer.
    auto layer_mean = [&](int layer) {
        double sum = 0;
        int n = 0;
        for (int iy = 1; iy < Grid - 2; ++iy)
            for (int ix = 1; ix < Grid - 2; ++ix, ++n)
                sum += std::log(observer.model[static_cast<size_t>(layer * per_layer + iy * (Grid - 1) + ix)]);
        return std::exp(sum / n);
    };
    double ratio[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "smooth" : "sharp");
        survey->num_boundary_groups = pass == 0 ? 1 : 2;
        Start_Box_Recording();
        EXPECT_EQ(Run(), RUN_COMPLETED);
        EXPECT_EQ(Boxes_With("Inversion completed."), 1);
        EXPECT_EQ(Boxes_With("Sharp boundary removed"), 0);
        ratio[pass] = layer_mean(upper_layers - 1) / layer_mean(upper_layers);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
    EXPECT_GT(ratio[0], 1.0);
    EXPECT_GE(ratio[1], 2.0 * ratio[0]) << "smooth " << ratio[0] << " sharp " << ratio[1];

    // The upper region fixed at its true 100 ohm.m with the largest weight.
    survey->num_boundary_groups = 2;
    survey->fix_above_boundary = 1;
    survey->boundary_fix[0] = 1;
    survey->boundary_res[0] = 100.0f;
    survey->boundary_weight[0] = 20.0f;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    for (int c = 0; c < per_layer * upper_layers; ++c) {
        EXPECT_FLOAT_EQ(observer.start_model[static_cast<size_t>(c)], 100.0f) << "cell " << c;
        EXPECT_NEAR(observer.model[static_cast<size_t>(c)], 100.0f, 5.0f) << "cell " << c;
    }
    EXPECT_LT(observer.start_model[static_cast<size_t>(per_layer * upper_layers)], 100.0f);
}

// Floating electrodes on water of 10 ohm.m whose flat bottom is the base of
// the second model layer, over ground of 100 ohm.m: the forward model of the
// true model against the image series of surface electrodes on a two-layer
// earth, and an inversion of the series' data, which starts the water at its
// resistivity and holds it there while the ground below comes out uniform.
TEST_F(Run_Inversion, FloatingElectrodesOverATwoLayerEarth)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const int per_layer = (Grid - 1) * (Grid - 1);
    const int water_layers = 2;
    const double h = model->block_corner_z[8 * per_layer * (water_layers - 1) + 4];
    ASSERT_GT(h, 0.5);
    const double water = 10.0, ground = 100.0;
    std::ostringstream section;
    section << "Floating electrodes survey\nResistivity of water layer\n" << water
            << "\nRectangular limits of water layer\n0,0,5,5\nElevation of water surface\n0\n"
               "Water layer damping weight\n5\nWater bottom elevations at the grid nodes (x,y,z)\n";
    section.precision(9);
    for (int iy = 0; iy < Grid; ++iy)
        for (int ix = 0; ix < Grid; ++ix)
            section << ix << " " << iy << " " << -h << "\n";
    Load(std::vector<float>(Data_Count, 100.0f), "", section.str());
    ASSERT_EQ(survey->underwater, 3);
    ASSERT_EQ(survey->num_boundary_groups, 2);
    EXPECT_EQ(survey->fix_above_boundary, 1);

    // Potential of a unit current at the surface of a layer of thickness h
    // over a half-space: images at depths 2nh with strength k^n.
    const double k = (ground - water) / (ground + water);
    auto G = [&](double dx, double dy) {
        const double r2 = dx * dx + dy * dy;
        double sum = 1.0 / std::sqrt(r2), kn = 1.0;
        for (int n = 1; n < 400; ++n) {
            kn *= k;
            sum += 2.0 * kn / std::sqrt(r2 + 4.0 * n * n * h * h);
        }
        return water * sum;
    };
    auto H = [](double dx, double dy) { return 1.0 / std::hypot(dx, dy); };
    const int n = survey->num_data;
    std::vector<float> series(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto four = [&](auto f) {
            return f(survey->c1_x[i] - survey->p1_x[i], survey->c1_y[i] - survey->p1_y[i]) -
                   f(survey->c1_x[i] - survey->p2_x[i], survey->c1_y[i] - survey->p2_y[i]) -
                   f(survey->c2_x[i] - survey->p1_x[i], survey->c2_y[i] - survey->p1_y[i]) +
                   f(survey->c2_x[i] - survey->p2_x[i], survey->c2_y[i] - survey->p2_y[i]);
        };
        series[static_cast<size_t>(i)] = static_cast<float>(four(G) / four(H));
    }

    std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), static_cast<float>(ground));
    for (int c = 0; c < per_layer * water_layers; ++c)
        truth[static_cast<size_t>(c)] = static_cast<float>(water);
    const std::vector<float> calc = Forward(truth, 2);
    EXPECT_EQ(Boxes_With("not available"), 0);
    double worst = 0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::fabs(calc[static_cast<size_t>(i)] / series[static_cast<size_t>(i)] - 1.0));
    EXPECT_LT(worst, 0.03);

    Set_Data(series);
    model->max_iterations = 4;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(Boxes_With("Inversion completed."), 1);
    for (int c = 0; c < per_layer * water_layers; ++c) {
        EXPECT_FLOAT_EQ(observer.start_model[static_cast<size_t>(c)], static_cast<float>(water)) << "cell " << c;
        EXPECT_NEAR(observer.model[static_cast<size_t>(c)], water, 0.05 * water) << "cell " << c;
    }
    // The ground under the inner cells.
    ASSERT_GT(model->nlevels, water_layers);
    for (int layer = water_layers; layer < model->nlevels; ++layer)
        for (int iy = 1; iy < Grid - 2; ++iy)
            for (int ix = 1; ix < Grid - 2; ++ix) {
                const size_t c = static_cast<size_t>(layer * per_layer + iy * (Grid - 1) + ix);
                EXPECT_NEAR(observer.model[c], ground, 0.15 * ground) << "cell " << c;
            }
    EXPECT_TRUE(Buffer_Folder_Empty());
}

// Sensitivity damping weights, worked by hand with the default options
// (largest weight 4, power 2.5, threshold 0.2): 1000 cells of 10 layers with
// sensitivities 1 .. 1000 take the 161st largest, 840, as the reference, so
// that 160 cells lie above it.
TEST(Sensitivity_Damping, WeightsFromTheReferenceSensitivity)
{
    Inversion_Model model;
    model.nlevels = 10;
    std::vector<float> weights(1000, -1.0f), sensitivity(1000);
    model.sensitivity_weight = weights.data();
    for (int c = 0; c < 1000; ++c)
        sensitivity[static_cast<size_t>(c)] = static_cast<float>((c * 7919) % 1000 + 1);  // 1 .. 1000 shuffled
    EXPECT_EQ(Set_Sensitivity_Damping_Weights(&model, sensitivity.data(), 1000), 0);
    auto weight_of = [&](float value) {
        for (int c = 0; c < 1000; ++c)
            if (sensitivity[static_cast<size_t>(c)] == value)
                return weights[static_cast<size_t>(c)];
        return -1.0f;
    };
    struct Case {
        float sensitivity, weight;
    } cases[] = {
        {1.0f, 1.0f},
        {168.0f, 1.0f},                                   // s = 0.2 exactly: not above the threshold
        {420.0f, 4.0f * std::exp(std::pow(0.5f, 2.5f)) / 2.7183f},  // s = 0.5: 1.7561
        {840.0f, 4.0f * std::exp(1.0f) / 2.7183f},        // s = 1: just below 4
        {1000.0f, 4.0f},                                  // capped
    };
    for (const Case& c : cases)
        EXPECT_NEAR(weight_of(c.sensitivity), c.weight, 1e-5f) << c.sensitivity;
    EXPECT_NEAR(weight_of(420.0f), 1.7561f, 1e-4f);

    // 16 cells per layer or more than the model has: the largest is the
    // reference; no sensitivity at all: every weight 1.
    model.nlevels = 100;
    EXPECT_EQ(Set_Sensitivity_Damping_Weights(&model, sensitivity.data(), 1000), 0);
    EXPECT_NEAR(weight_of(500.0f), 4.0f * std::exp(std::pow(0.5f, 2.5f)) / 2.7183f, 1e-5f);
    std::vector<float> none(1000, 0.0f);
    EXPECT_EQ(Set_Sensitivity_Damping_Weights(&model, none.data(), 1000), 0);
    for (float w : weights)
        EXPECT_EQ(w, 1.0f);
}

// A run with sensitivity damping over a homogeneous half-space: the most
// sensitive cells get weights above 1, and the weights damp the steps
// without pulling the model off the half-space's 100 ohm m. The next run
// without the option starts from weights of 1 again.
TEST_F(Run_Inversion, SensitivityDampingWeighsTheCellsNearTheElectrodes)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 2;
    model->use_sensitivity_damping = 1;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(Boxes_With("Inversion completed."), 1);
    EXPECT_LT(observer.misfit, 0.01f);
    for (float r : observer.model)
        EXPECT_NEAR(r, 100.0f, 5.0f);
    float largest = 0;
    for (int c = 0; c < model->nmodel_blocks; ++c)
        largest = std::max(largest, model->sensitivity_weight[c]);
    EXPECT_GT(largest, 1.5f);
    EXPECT_TRUE(Buffer_Folder_Empty());

    model->use_sensitivity_damping = 0;
    EXPECT_EQ(Run(), RUN_COMPLETED);
    for (int c = 0; c < model->nmodel_blocks; ++c)
        EXPECT_EQ(model->sensitivity_weight[c], 1.0f) << "cell " << c;
}

// A run started from the results file of an earlier run on the same data
// starts from that run's last model, at its misfit; the data file name stays.
// An unattended run cannot ask for the file: it says so and starts
// homogeneous.
TEST_F(Run_Inversion, StartingModelFromAnEarlierResultsFile)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    Set_Data(Forward(Conductive_Block(), 2));
    model->max_iterations = 2;
    ASSERT_EQ(Run(1), RUN_COMPLETED);
    const std::vector<float> earlier = observer.model;
    const float earlier_misfit = observer.misfit;
    const std::string earlier_path = folder + "/earlier.inv";
    std::filesystem::copy_file(results_path, earlier_path);
    const std::string data_name = survey->data_file_name;

    model->read_initial_model = 1;
    model->max_iterations = 1;
    Script_File_Dialog_Answers({earlier_path});
    ASSERT_EQ(Run(), RUN_COMPLETED);
    ASSERT_EQ(observer.start_model.size(), earlier.size());
    for (size_t c = 0; c < earlier.size(); ++c)
        EXPECT_NEAR(observer.start_model[c], earlier[c], 1e-3f * earlier[c]) << c;
    EXPECT_NEAR(observer.start_misfit, earlier_misfit, 0.01f * earlier_misfit + 1e-4f);
    EXPECT_EQ(std::string(survey->data_file_name), data_name);
    EXPECT_EQ(model->model_from_file, 1);
    EXPECT_TRUE(Buffer_Folder_Empty());

    Start_Box_Recording();
    si.Show_Messages_Flag = 0;
    ASSERT_EQ(Run(1), RUN_COMPLETED);
    for (float r : observer.start_model)
        EXPECT_FLOAT_EQ(r, observer.start_model[0]);
    EXPECT_EQ(model->model_from_file, 0);
}

// The L-curve on the data of a conductive block: its corner lies below the
// initial damping factor, so the run's damping falls lower than in the same
// run without the curve; the user's minimum damping is back after the run.
TEST_F(Run_Inversion, LCurveLowersTheDampingFloor)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    Set_Data(Forward(Conductive_Block(), 2));
    model->max_iterations = 3;
    model->initial_damping = 0.3f;
    model->min_damping = 0.1f;
    float damping[2], misfit[2];
    for (int lcurve = 0; lcurve <= 1; ++lcurve) {
        model->icg = 2;   // as the L-curve run sets it
        model->use_lcurve = lcurve;
        ASSERT_EQ(Run(1), RUN_COMPLETED) << lcurve;
        damping[lcurve] = observer.damping;
        misfit[lcurve] = observer.misfit;
        EXPECT_FLOAT_EQ(model->min_damping, 0.1f);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
    EXPECT_LT(model->lcurve_damping, 0.3f);
    EXPECT_GT(model->lcurve_damping, 0.001f);
    EXPECT_LT(damping[1], damping[0]);
    EXPECT_LE(misfit[1], misfit[0] * 1.05f);
}

// A user's minimum damping below the corner of the curve stays the floor of
// the run: the curve never raises it, so the run damps as the same run
// without the curve and ends at no worse a misfit (a floor raised to the
// corner, 0.003, ends at 1.38 % against 1.06 %).
TEST_F(Run_Inversion, LCurveNeverRaisesTheDampingFloor)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    Set_Data(Forward(Conductive_Block(), 2));
    model->max_iterations = 5;
    model->convergence_limit = 0.0f;   // every iteration runs
    model->initial_damping = 0.03f;
    model->min_damping = 0.001f;
    float damping[2];
    std::vector<float> misfit[2];
    for (int lcurve = 0; lcurve <= 1; ++lcurve) {
        model->icg = 2;
        model->use_lcurve = lcurve;
        model->line_search = 1;   // as the L-curve run sets it
        observer.misfits.clear();
        ASSERT_EQ(Run(1), RUN_COMPLETED) << lcurve;
        misfit[lcurve] = observer.misfits;
        damping[lcurve] = observer.damping;
        EXPECT_FLOAT_EQ(model->min_damping, 0.001f);
    }
    EXPECT_GT(model->lcurve_damping, 0.001f);
    ASSERT_EQ(misfit[1].size(), misfit[0].size());
    EXPECT_FLOAT_EQ(damping[1], damping[0]);
    EXPECT_LE(misfit[1].back(), misfit[0].back() * 1.001f);
}

// The command without a data set says so and runs nothing.
TEST_F(Run_Inversion, CommandNeedsADataSet)
{
    int state = 0;
    EXPECT_EQ(Carry_Out_Inversion(&state, &si, &Graphics_Settings, survey.get(), model.get(), nullptr),
              RUN_NOT_STARTED);
    EXPECT_EQ(Boxes_With("You must first read in a data file!"), 1);
    EXPECT_EQ(state, 0);
}

// Misfits at steps 0, 1 and the trial step give the final step length.
TEST(Line_Search_Step, FromThreeMisfits)
{
    struct Case {
        float rms0, rms1, trial, rms2, step;
    } cases[] = {
        {10, 8, 3, 7, 3.01f},     // still falling at the trial step
        {10, 8, 3, 9, 1.7f},      // y = (5s^2 - 17s) / 6 + 10
        {10, 12, 0.5f, 9, 0.375f},  // worse at 1: y = 8s^2 - 6s + 10
        {10, 10, 3, 10, 1.0f},    // a flat line has no vertex: the step tried first
        {10, 9, 3, 9.5f, 1.7f},   // y = (5s^2 - 17s) / 12 + 10
        {10, 11, 3, 9, 3.0f},     // opens downwards: the better step tried
        {10, 10.5f, 0.5f, 10.4f, 0.5f},  // opens downwards: the better of 1 and 0.5
        {10, 20, 0.5f, 14, -0.1f},  // vertex below -0.1 is held at -0.1
        {10, 9.99f, 3, 9.999f, 1.5345f},  // shallow: y = (0.029s^2 - 0.089s) / 6 + 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rms0 << " " << c.rms1 << " " << c.trial << " " << c.rms2);
        const float d = Choose_Line_Search_Step(c.rms0, c.rms1, c.trial, c.rms2);
        EXPECT_TRUE(std::isfinite(d));
        EXPECT_GE(d, -0.1f);
        EXPECT_LE(d, std::max(c.trial, 1.0f) + 0.01f);
        EXPECT_NEAR(d, c.step, 0.02f);
    }
}

TEST(Convergence, RelativeChangeOfTheMisfit)
{
    EXPECT_NEAR(Relative_Misfit_Change(10.0f, 9.8f), 2.0f, 1e-4f);
    EXPECT_NEAR(Relative_Misfit_Change(10.0f, 11.0f), -10.0f, 1e-4f);
    EXPECT_EQ(Relative_Misfit_Change(0.0f, 0.0f), 0.0f);   // an exact fit stays exact
    EXPECT_LT(Relative_Misfit_Change(0.0f, 0.01f), 0.0f);  // worse than an exact fit
    // Two misfits at the rounding floor are one exact fit, whatever their ratio.
    EXPECT_EQ(Relative_Misfit_Change(8e-6f, 2e-6f), 0.0f);
    EXPECT_LT(Relative_Misfit_Change(8e-6f, 0.02f), 0.0f);
    EXPECT_NEAR(Relative_Misfit_Change(0.02f, 0.01f), 50.0f, 1e-3f);
}

TEST(Fixed_Regions, ShareOfACellInABox)
{
    const Box_Extent cell{0, 1, 0, 1, 0, 1};
    const Box_Extent same{0, 1, 0, 1, 0, 1}, half{0.5f, 5, -5, 5, -5, 5}, quarter{0.5f, 5, 0.5f, 5, -5, 5},
        apart{2, 3, 2, 3, 2, 3};
    EXPECT_FLOAT_EQ(Cell_Fraction_In_Box(&cell, &same), 1.0f);  // faces count as inside
    EXPECT_NEAR(Cell_Fraction_In_Box(&cell, &half), 0.5f, 1e-6f);
    EXPECT_NEAR(Cell_Fraction_In_Box(&cell, &quarter), 0.25f, 1e-6f);
    EXPECT_EQ(Cell_Fraction_In_Box(&cell, &apart), 0.0f);
}

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

// The closing sections of a completed run, line by line as the layout gives
// them: every number is checked by printing it again with its format, and
// against values computed here (cell volumes of the inner cells from the
// spacings and the layer depths, the misfit of every datum from its observed
// and calculated values, the summary against the misfit of every iteration).
TEST_F(Run_Inversion, ClosingSectionsFollowTheLayout)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    for (int i = 0; i < Data_Count; ++i)
        survey->app_res[i] = 100.0f * (1.0f + 0.05f * std::sin(0.7f * static_cast<float>(i)));
    model->max_iterations = 3;
    model->min_rms_change = 0;      // all three iterations run
    model->rms_convergence_percent = 0;
    model->convergence_limit = 0;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    ASSERT_EQ(observer.iterations, 3);
    const std::string text = Results_Text();
    const size_t at = text.find("Topography removal parameters\n");
    ASSERT_NE(at, std::string::npos);
    std::istringstream in(text.substr(at));
    std::string line;
    auto next = [&]() -> const std::string& {
        if (!std::getline(in, line))
            line = "<end of file>";
        return line;
    };

    EXPECT_EQ(next(), "Topography removal parameters");
    EXPECT_EQ(next(), "0.00, 0.00, 0.00, 0.00, 0.000");
    EXPECT_EQ(next(), "Blocks sensitivity values");
    EXPECT_EQ(next(), "          Resistivity");
    EXPECT_EQ(next(), "Block No.  Sensitivity  Sensitivity/vol");
    const int cells = model->nmodel_blocks, nx = Grid - 1, layers = model->nlevels;
    ASSERT_EQ(cells, nx * nx * layers);
    double sensitivity_sum = 0, smallest_inner = 1e30, largest_inner = 0;
    for (int c = 0; c < cells; ++c) {
        int number = 0;
        double sensitivity = 0, per_volume = 0;
        ASSERT_EQ(std::sscanf(next().c_str(), "%d %lf %lf", &number, &sensitivity, &per_volume), 3) << line;
        EXPECT_EQ(line, Format("%6d   %12.4e   %12.4e", c + 1, sensitivity, per_volume));
        EXPECT_EQ(number, c + 1);
        sensitivity_sum += sensitivity;
        ASSERT_GT(per_volume, 0);
        EXPECT_GT(std::fabs(sensitivity / per_volume - 1.0), 1e-3) << "cell " << c << ": no volume applied";
        // Inner cells (not at the sides, not in the bottom layer) span one
        // spacing in x and y and their layer in depth (spacing 1 m).
        const int ix = c % nx, iy = (c / nx) % nx, k = c / (nx * nx);
        if (ix == 0 || iy == 0 || ix == nx - 1 || iy == nx - 1 || k == layers - 1)
            continue;
        const double volume = model->layer_depth[k + 1] - model->layer_depth[k];
        EXPECT_NEAR(sensitivity / per_volume, volume, 2e-4 * volume) << "cell " << c;
        smallest_inner = std::min(smallest_inner, volume);
        largest_inner = std::max(largest_inner, volume);
    }
    double average = 0, smallest = 0, largest = 0;
    ASSERT_EQ(std::sscanf(next().c_str(), "Average Sensitivity %lf", &average), 1) << line;
    EXPECT_EQ(line, Format("Average Sensitivity %12.4e", average));
    EXPECT_NEAR(average, sensitivity_sum / cells, 1e-3 * std::fabs(average));
    EXPECT_EQ(next(), "Minimum cell volume");
    smallest = std::atof(next().c_str());
    EXPECT_EQ(line, Format("%11.4f", smallest));
    EXPECT_EQ(next(), "Maximum cell volume");
    largest = std::atof(next().c_str());
    EXPECT_EQ(line, Format("%11.4f", largest));
    EXPECT_GT(smallest, 0);
    EXPECT_LE(smallest, smallest_inner + 1e-4);
    EXPECT_GE(largest, largest_inner - 1e-4);
    EXPECT_EQ(next(), model->sensitivity_normalised == 1 ? "Sensitivity values normalised"
                                                         : "Sensitivity values not normalised");

    EXPECT_EQ(next(), "");
    EXPECT_EQ(next(), "Inversion parameters used");
    EXPECT_EQ(next(), "Inversion settings");
    int settings_lines = 0;
    while (next() != "End of file" && line != "<end of file>")
        ++settings_lines;
    EXPECT_GT(settings_lines, 200);
    EXPECT_EQ(next(), "");

    double rms_line = 0, average_error = 0, deviation = 0;
    ASSERT_EQ(std::sscanf(next().c_str(), "Last iteration least-squares RMS error is %lf", &rms_line), 1) << line;
    EXPECT_EQ(line, Format("Last iteration least-squares RMS error is %.2f", rms_line));
    EXPECT_EQ(next(), "");
    ASSERT_EQ(std::sscanf(next().c_str(), "Average absolute error %lf", &average_error), 1) << line;
    EXPECT_EQ(line, Format("Average absolute error %.4f", average_error));
    ASSERT_EQ(std::sscanf(next().c_str(), "Standard deviation of error distribution %lf", &deviation), 1) << line;
    EXPECT_EQ(line, Format("Standard deviation of error distribution %.4f", deviation));
    EXPECT_EQ(next(), "Error distribution");
    EXPECT_EQ(next(), "No. Elec.    CURRENT ELEC.1              CURRENT ELEC.2              POT. ELEC. P1           "
                      "     POT. ELEC. P2         OBSERVED  CALCULATED");
    EXPECT_EQ(next(), "            XC            YC            XC           YC            XP            YP         "
                      "    XP          YP           APP.RES.   APP.RES.   ERROR");
    double abs_sum = 0, square_sum = 0;
    std::vector<double> errors;
    for (int i = 0; i < Data_Count; ++i) {
        int n = 0;
        double v[11] = {};
        ASSERT_EQ(std::sscanf(next().c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &n, &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]),
                  12)
            << line;
        EXPECT_EQ(n, 4);
        const std::string body = Format(" %1d  %13.3f %13.3f %13.3f %13.3f %13.3f %13.3f %13.3f %13.3f %10.2f %10.2f %11.4f",
                                        n, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
        EXPECT_EQ(line.substr(0, body.size()), body);
        const std::string tail = line.substr(std::min(body.size(), line.size()));
        EXPECT_TRUE(tail.empty() || tail == "   ***") << line;
        // The misfit of the datum: the log ratio of observed to calculated.
        EXPECT_NEAR(v[10], std::log(v[8] / v[9]), 2e-4) << line;
        errors.push_back(v[10]);
        abs_sum += std::fabs(v[10]);
        square_sum += v[10] * v[10];
    }
    const double expected_deviation = std::sqrt(square_sum / Data_Count);
    EXPECT_NEAR(deviation, expected_deviation, 2e-4);
    EXPECT_NEAR(average_error, abs_sum / Data_Count, 2e-4);
    EXPECT_NEAR(rms_line, 100 * expected_deviation, 0.011);
    EXPECT_NEAR(rms_line, 100 * observer.misfits.back(), 0.05);
    EXPECT_EQ(next(), "");

    EXPECT_EQ(next(), "Resistivity inversion summary");
    double previous_time = 0;
    for (int k = 1; k <= observer.iterations; ++k) {
        int number = 0;
        double seconds = 0, rms = 0;
        ASSERT_EQ(std::sscanf(next().c_str(), "Iteration %d - Time taken in seconds %lf, RMS error %lf", &number,
                              &seconds, &rms),
                  3)
            << line;
        EXPECT_EQ(line, Format("Iteration %d - Time taken in seconds %13.3f, RMS error %8.3f", number, seconds, rms));
        EXPECT_EQ(number, k);
        EXPECT_NEAR(rms, 100 * observer.misfits[static_cast<size_t>(k - 1)], 6e-4);
        EXPECT_GE(seconds, previous_time);
        previous_time = seconds;
    }
    EXPECT_EQ(next(), "");
    EXPECT_EQ(next(), si.Version_Text);
    EXPECT_EQ(next(), si.Windows_Version_Text);
    EXPECT_EQ(next(), "");
    EXPECT_EQ(next(), "System Resources");
    EXPECT_EQ(next(), Format("Number of CPU Cores is %d", si.Thread_Count));
    EXPECT_EQ(next().rfind("Total Physical Memory ", 0), 0u) << line;
    EXPECT_EQ(next().rfind("Free Physical Memory ", 0), 0u) << line;
    EXPECT_EQ(next().rfind("Free Disk Space is ", 0), 0u) << line;
    EXPECT_EQ(next(), "");
    const long long nodes = static_cast<long long>(model->lx) * model->ly * model->lz;
    EXPECT_EQ(next(), Format("%s mesh used %dx%dx%d = %lld nodes", model->use_fem ? "Finite-element" : "Finite-difference",
                             model->lx, model->ly, model->lz, nodes));
    EXPECT_EQ(next(), "<end of file>");
    EXPECT_EQ(text.back(), '\n');
}

// An earlier results file of the same name is left as it was until the run
// has its first complete iteration; then the new file takes its place with
// its permissions. No temporary file is left behind.
TEST_F(Run_Inversion, EarlierResultsStayUntilTheFirstIterationIsComplete)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const std::string earlier = "earlier results\n";
    std::ofstream(results_path) << earlier;
    ASSERT_EQ(chmod(results_path.c_str(), 0640), 0);
    model->max_iterations = 3;
    observer.fail_after_solve = 1;
    EXPECT_EQ(Run(), RUN_FAILED);
    EXPECT_EQ(Results_Text(), earlier);
    EXPECT_EQ(Files_Beginning("survey.inv.tmp"), 0);

    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
    observer.fail_after_solve = 0;
    observer.quit_after_saved = 1;
    EXPECT_EQ(Run(), RUN_STOPPED);
    EXPECT_EQ(Iterations_In(results_path), 1);
    EXPECT_EQ(Files_Beginning("survey.inv.tmp"), 0);
    struct stat st {};
    ASSERT_EQ(stat(results_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A results file that cannot be made says why, in the system's words, and
// nothing runs.
TEST_F(Run_Inversion, UncreatableResultsFileGivesTheReason)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{folder + "/no/such/folder/r.inv", "No such file or directory"},
                 {folder + "/buffer", "Is a directory"}};
    for (const auto& c : cases) {
        Start_Box_Recording();
        results_path = c.path;
        EXPECT_EQ(Run(), RUN_NOT_STARTED) << c.path;
        EXPECT_EQ(Boxes_With(("Error in creating file\n" + c.path + ".\n" + c.reason).c_str()), 1) << c.path;
        EXPECT_EQ(Boxes_With("Inversion completed."), 0);
    }
}

// The disk fills up after the first iteration: the run stops at the first
// failed write, says so with the system's reason, and ends as failed, not
// completed.
TEST_F(Run_Inversion, FullDiskEndsTheRunAsFailed)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 4;
    observer.full_disk_after_solve = 2;
    EXPECT_EQ(Run(), RUN_FAILED);
    EXPECT_EQ(observer.iterations, 1);
    EXPECT_EQ(Boxes_With("No space left on device"), 1);
    EXPECT_EQ(Boxes_With("The inversion did not complete"), 1);
    EXPECT_EQ(Boxes_With("Inversion completed."), 0);
    EXPECT_EQ(si.Show_Last_Results, 0);
    EXPECT_EQ(model->results_save_failed, 1);

    // Full when the closing sections are written: the run fails all the same.
    std::remove(results_path.c_str());
    Start_Box_Recording();
    observer = Observer_State{};
    observer.system = &si;
    observer.results_path = results_path;
    observer.model.assign(static_cast<size_t>(model->nmodel_blocks), 0.0f);
    model->max_iterations = 2;
    observer.full_disk_after_saved = 2;
    EXPECT_EQ(Run(), RUN_FAILED);
    EXPECT_EQ(observer.iterations, 2);
    EXPECT_EQ(Boxes_With("Error in writing the closing sections of the results file"), 1);
    EXPECT_EQ(Boxes_With("No space left on device"), 1);
    EXPECT_EQ(Boxes_With("Inversion completed."), 0);
    EXPECT_EQ(si.Show_Last_Results, 0);
}

// A trapezoidal grid with degenerate cells is refused before anything is
// written.
TEST_F(Run_Inversion, DegenerateTrapezoidalGridIsRefused)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    survey->grid_type = 2;
    survey->trap_grid_result = 3;
    EXPECT_EQ(Check_Grid_And_Invert(&si, &Graphics_Settings, model.get(), survey.get(), data_path.c_str(), 0,
                                    results_path.c_str(), nullptr),
              RUN_NOT_STARTED);
    EXPECT_EQ(Boxes_With("The input trapeziodal grid has 3 degenerate cells.\nThe program will now quit from the "
                         "inversion routine."),
              1);
    EXPECT_FALSE(std::filesystem::exists(results_path));
    survey->grid_type = 0;
}

// The child of the kill test below (run only in a child process): a run of
// two iterations that kills itself at the stage named by its environment.
TEST_F(Run_Inversion, DISABLED_KilledRunChild)
{
    const char* stage = std::getenv("QUORVEL_KILL_STAGE");
    const char* iteration = std::getenv("QUORVEL_KILL_ITERATION");
    Load(std::vector<float>(Data_Count, 100.0f));
    observer.kill_stage = stage ? std::atoi(stage) : 0;
    observer.kill_iteration = iteration ? std::atoi(iteration) : 0;
    model->max_iterations = 2;
    model->min_rms_change = 0;
    model->rms_convergence_percent = 0;
    model->convergence_limit = 0;
    Run(1);
}

// A run killed (SIGKILL) at several moments leaves the earlier results file
// as it was or a results file that the reader takes, never an empty or cut
// one: at fixed stages of the run, and after several delays.
TEST_F(Run_Inversion, KilledRunLeavesTheEarlierFileOrAReadableOne)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const std::string earlier = "earlier results\n";
    struct Case {
        int stage, iteration, delay_ms;
        int expected;  // 0 the earlier file, n > 0 a file of n iterations, -1 either
    } cases[] = {
        {STAGE_STARTING_MODEL, 0, 0, 0}, {STAGE_LEAST_SQUARES, 1, 0, 0}, {STAGE_ITERATION_SAVED, 1, 0, 1},
        {STAGE_LEAST_SQUARES, 2, 0, 1},  {0, 0, 300, -1},                 {0, 0, 900, -1},
    };
    // The killed child never removes the scratch folder its test program
    // makes at start: it makes it in the case folder, which goes with the
    // fixture.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0)
            environment.emplace_back(*e);
    environment.push_back("TMPDIR=" + folder);
    environment.push_back("QUORVEL_KILL_FOLDER=" + folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " iteration " << c.iteration << " delay "
                                        << c.delay_ms);
        std::ofstream(results_path, std::ios::trunc) << earlier;
        std::vector<std::string> own = environment;
        own.push_back("QUORVEL_KILL_STAGE=" + std::to_string(c.stage));
        own.push_back("QUORVEL_KILL_ITERATION=" + std::to_string(c.iteration));
        std::vector<char*> envp;
        for (std::string& e : own)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char program[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=Run_Inversion.DISABLED_KilledRunChild";
        char disabled[] = "--gtest_also_run_disabled_tests";
        char* argv[] = {program, filter, disabled, nullptr};
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child starts in the case folder: an earlier test of this
            // process may have left it in a folder that is gone by now.
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            execve(program, argv, envp.data());
            _exit(127);
        }
        if (c.delay_ms > 0) {
            usleep(static_cast<useconds_t>(c.delay_ms) * 1000);
            kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.delay_ms == 0)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        const std::string text = Results_Text();
        ASSERT_FALSE(text.empty());
        if (text == earlier) {
            EXPECT_LE(c.expected, 0);
            continue;
        }
        const int iterations = Iterations_In(results_path);
        EXPECT_NE(c.expected, 0);
        EXPECT_GE(iterations, 1);
        if (c.expected > 0)
            EXPECT_EQ(iterations, c.expected);
    }
}

// The bundled example inverted with its own settings: the closing sections
// against values worked out from the rest of the file and the model layers.
// The summary lists every iteration block of the file, in order, each with
// the misfit that its block gives; the last misfit is that of the last
// calculated values against the measured ones; the inner cells' volumes are
// their spacings times their layer thickness.
TEST_F(Run_Inversion, ExampleClosingSectionsAgreeWithTheRestOfTheFile)
{
    const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
    ASSERT_EQ(Read_Inversion_Settings(model.get(), 0, (examples + "survey3d.ivp").c_str(), survey.get(), nullptr),
              IVP_READ_OK);
    data_path = examples + "survey3d.dat";
    int y = 0;
    ASSERT_EQ(Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, data_path.c_str(), 1), 1);
    ASSERT_EQ(Set_Surface_Topography_Nodes(survey.get(), model.get(), &si, nullptr), 0);
    snprintf(survey->data_file_name, sizeof survey->data_file_name, "%s", data_path.c_str());
    model->user_depth = 0;
    model->nmodel_blocks = setmodelh(survey.get(), model.get(), &si, 1, &y, nullptr);
    ASSERT_GT(model->nmodel_blocks, 0);
    observer.model.assign(static_cast<size_t>(model->nmodel_blocks), 0.0f);
    model->max_iterations = 2;   // enough for a summary of several iterations
    results_path = folder + "/survey3d.inv";
    ASSERT_EQ(Run(1), RUN_COMPLETED);
    const int n = survey->num_data;
    const std::string text = Results_Text();

    // The measured values of the data lines (the last number of each).
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line != std::to_string(n)) {
    }
    std::vector<double> measured;
    for (int i = 0; i < n && std::getline(in, line); ++i)
        measured.push_back(std::atof(line.substr(line.find_last_of(' ', line.find_last_not_of(' ')) + 1).c_str()));
    ASSERT_EQ(static_cast<int>(measured.size()), n);

    // Every iteration block: its calculated values and its misfit line.
    std::vector<double> block_misfits, last_calculated;
    for (size_t at = text.find("CALCULATED APPARENT RESISTIVITY\n"); at != std::string::npos;
         at = text.find("CALCULATED APPARENT RESISTIVITY\n", at + 1)) {
        std::istringstream block(text.substr(at));
        std::getline(block, line);
        last_calculated.clear();
        for (int i = 0; i < n; ++i) {
            double v = 0;
            block >> v;
            last_calculated.push_back(v);
        }
        double misfit = 0;
        block >> misfit;
        block_misfits.push_back(misfit);
    }
    ASSERT_GE(block_misfits.size(), 2u);
    EXPECT_EQ(block_misfits.size(), observer.misfits.size());
    double square_sum = 0;
    for (int i = 0; i < n; ++i) {
        const double e = std::log(measured[static_cast<size_t>(i)] / last_calculated[static_cast<size_t>(i)]);
        square_sum += e * e;
    }
    EXPECT_NEAR(block_misfits.back(), 100 * std::sqrt(square_sum / n), 0.05);

    const size_t summary = text.find("Resistivity inversion summary\n");
    ASSERT_NE(summary, std::string::npos);
    std::istringstream lines(text.substr(summary));
    std::getline(lines, line);
    for (size_t k = 1; k <= block_misfits.size(); ++k) {
        int number = 0;
        double seconds = 0, rms = 0;
        std::getline(lines, line);
        ASSERT_EQ(std::sscanf(line.c_str(), "Iteration %d - Time taken in seconds %lf, RMS error %lf", &number,
                              &seconds, &rms),
                  3)
            << line;
        EXPECT_EQ(number, static_cast<int>(k));
        EXPECT_NEAR(rms, block_misfits[k - 1], 0.0051) << line;
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "");   // nothing more in the summary

    // Sensitivity per volume of the inner cells.
    const size_t table = text.find("Block No.  Sensitivity  Sensitivity/vol\n");
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(text.substr(table));
    std::getline(rows, line);
    const int nx = survey->ngridx - 1, ny = survey->ngridy - 1, layers = model->nlevels;
    ASSERT_EQ(model->nmodel_blocks, nx * ny * layers);
    int inner = 0;
    for (int c = 0; c < model->nmodel_blocks; ++c) {
        int number = 0;
        double sensitivity = 0, per_volume = 0;
        rows >> number >> sensitivity >> per_volume;
        ASSERT_EQ(number, c + 1);
        const int ix = c % nx, iy = (c / nx) % ny, k = c / (nx * ny);
        if (ix == 0 || iy == 0 || ix == nx - 1 || iy == ny - 1 || k == layers - 1 || per_volume <= 0)
            continue;
        const double volume = survey->spxx * survey->spyy * (model->layer_depth[k + 1] - model->layer_depth[k]) *
                              survey->spxx;
        EXPECT_NEAR(sensitivity / per_volume, volume, 2e-4 * volume) << "cell " << c;
        ++inner;
    }
    EXPECT_GT(inner, 100);
}

// The buffer folder cannot take the run's files (here it is a plain file):
// the messages name the folder's file and none blames the data file.
TEST_F(Run_Inversion, UnusableBufferFolderIsNotBlamedOnTheDataFile)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    const std::string plain = folder + "/plain";
    std::ofstream(plain) << "not a folder\n";
    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s/", plain.c_str());
    si.Show_Messages_Flag = 1;
    EXPECT_NE(Run(1), RUN_COMPLETED);
    for (const Recorded_Box& b : Recorded_Boxes())
        EXPECT_EQ(b.text.find("Please check your data file"), std::string::npos) << b.title << ": " << b.text;
    EXPECT_GE(Boxes_With((plain + "/").c_str()), 1);  // the message names the folder's file
    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
}

// The model resolution with point-spread values, from the saved Hessian
// (standard method) and from the Jacobian (incomplete Gauss-Newton, no
// Hessian files), in an unattended run: one line per cell that the reader
// takes back, values between 0 and 1, and the average line is their mean.
TEST_F(Run_Inversion, ModelResolutionSectionIsWrittenAndReadBack)
{
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        Load(std::vector<float>(Data_Count, 100.0f));
        Set_Data(With_Noise(Forward(Conductive_Block(), 4)));
        model->icg = method;
        model->max_iterations = 3;
        model->model_resolution = 1;
        model->point_spread = 1;
        Start_Box_Recording();
        ASSERT_EQ(Run(1), RUN_COMPLETED);
        EXPECT_EQ(model->model_resolution, 1u);  // the user's option stays
        const std::string text = Results_Text();
        const size_t at = text.find("Resolution and PSF values\n");
        ASSERT_NE(at, std::string::npos);
        std::istringstream in(text.substr(at));
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        EXPECT_EQ(line, "Block No.  Resolution  Resolution/vol        PSF");
        const int cells = model->nmodel_blocks;
        std::vector<double> resolution(cells), psf(cells);
        double sum = 0;
        for (int c = 0; c < cells; ++c) {
            ASSERT_TRUE(std::getline(in, line));
            int number = 0;
            double per_volume = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf", &number, &resolution[c], &per_volume, &psf[c]), 4)
                << line;
            EXPECT_EQ(number, c + 1);
            EXPECT_GT(resolution[c], 0.0);
            EXPECT_LE(resolution[c], 1.0 + 1e-4);
            EXPECT_GT(psf[c], 0.0);
            sum += resolution[c];
        }
        ASSERT_TRUE(std::getline(in, line));
        double average = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "Average Resolution %lf", &average), 1) << line;
        EXPECT_NEAR(average, sum / cells, 1e-4 * average);
        // The near-surface cells under the electrodes resolve better than
        // the deepest layer.
        const int per_layer = (Grid - 1) * (Grid - 1);
        double top = 0, bottom = 0;
        for (int c = 0; c < per_layer; ++c) {
            top += resolution[c];
            bottom += resolution[cells - per_layer + c];
        }
        EXPECT_GT(top, bottom);

        // The reader takes the table back.
        std::unique_ptr<Survey_Data> display_survey = Make_Survey();
        auto display_model = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Allocate_Display_Model_Arrays(display_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                                si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes,
                                                si.Max_Electrode_Positions, 30, 12),
                  0);
        snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
        snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
        ASSERT_EQ(Read_Inversion_File(1, &si, display_model.get(), display_survey.get(), results_path.c_str(), nullptr),
                  1);
        const Results_Display_Data* rd = Results_Display(display_model.get());
        ASSERT_NE(rd, nullptr);
        EXPECT_EQ(rd->resolution_present, 1);
        EXPECT_EQ(rd->psf_present, 1);
        for (int c = 0; c < cells; ++c) {
            EXPECT_NEAR(rd->cell_resolution[c], resolution[c], 1e-4 * resolution[c]);
            EXPECT_NEAR(rd->cell_psf[c], psf[c], 1e-4 * psf[c]);
        }
        EXPECT_NEAR(rd->average_resolution, average, 1e-4 * average);
        Destroy_Inversion_Model(display_model.get());
        Release_Survey_Data_Record(display_survey.get());
        EXPECT_TRUE(Buffer_Folder_Empty());
        std::remove(results_path.c_str());
    }
}

// Above the cell limit the run says so at its start, goes on without the
// resolution and leaves the option as the user set it.
TEST_F(Run_Inversion, ModelResolutionAboveTheLimitIsLeftOut)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 1;
    model->model_resolution = 1;
    si.Max_Resolution_Cells = model->nparams - 1;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(Boxes_With("Maximum allowed for model resolution calculations is"), 1);
    EXPECT_EQ(Results_Text().find("Resolution"), std::string::npos);
    EXPECT_EQ(model->model_resolution, 1u);
}

// A temperature profile of 35 degrees at every depth with the reference 25:
// every cell's resistivity grows by 1 + 0.0183 x 10 = 1.183, so does every
// calculated value, and the "_tc.dat" file holds the measured values times
// 1.183. A profile of 25 degrees leaves them as measured.
TEST_F(Run_Inversion, TemperatureCorrectedDataFileScalesTheMeasuredValues)
{
    for (float temperature : {35.0f, 25.0f}) {
        SCOPED_TRACE(temperature);
        Load(std::vector<float>(Data_Count, 100.0f));
        for (int i = 0; i < Data_Count; ++i)
            survey->app_res[i] = 100.0f * (1.0f + 0.05f * std::sin(0.7f * static_cast<float>(i)));
        std::vector<float> measured(survey->app_res, survey->app_res + Data_Count);
        survey->temperature_count = 2;
        survey->temperature_depth[0] = 0.0f;
        survey->temperature_depth[1] = 50.0f;
        survey->temperature_value[0] = temperature;
        survey->temperature_value[1] = temperature;
        survey->reference_temperature = 25.0f;
        survey->temperature_coefficient = 0.0183f;
        model->max_iterations = 2;
        ASSERT_EQ(Run(), RUN_COMPLETED);
        for (int i = 0; i < Data_Count; ++i)
            EXPECT_EQ(survey->app_res[i], measured[i]);  // put back

        const std::string corrected = folder + "/survey_tc.dat";
        std::unique_ptr<Survey_Data> back = Make_Survey();
        auto back_model = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Allocate_Model_Arrays(back_model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
                  0);
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, back_model.get(), back.get(), &y, corrected.c_str(), 1), 1);
        ASSERT_EQ(back->num_data, Data_Count);
        const double factor = 1.0 + 0.0183 * (temperature - 25.0);
        for (int i = 0; i < Data_Count; ++i)
            EXPECT_NEAR(back->app_res[i], measured[i] * factor, 2e-4 * measured[i] * factor) << i;
        Free_Model_Arrays(back_model.get());
        Release_Survey_Data_Record(back.get());
        std::remove(corrected.c_str());
        EXPECT_EQ(model->results_save_failed, 0);
    }
    // A corrected data file that cannot be written (a folder holds its
    // name): the results are complete, and the run is marked as having lost
    // one of its files, which fails a batch entry.
    const std::string corrected = folder + "/survey_tc.dat";
    std::filesystem::create_directory(corrected);
    ASSERT_EQ(Run(1), RUN_COMPLETED);
    EXPECT_EQ(model->results_save_failed, 1);
    EXPECT_GE(Iterations_In(results_path), 2);
    std::filesystem::remove(corrected);
}

// The volume of investigation of a 100 ohm.m half-space: two unattended runs
// with reference factors 0.1 and 10, five files beside the data file, both
// results files with their reference model, and afterwards the IP type and
// the settings the dialog left. An existing settings file of that name is
// replaced only when the user agrees.
TEST_F(Run_Inversion, VolumeOfInvestigationWritesItsFiveFiles)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 3;
    survey->ip_type = 0;
    const Voi_File_Names names = Voi_Names(data_path.c_str());
    EXPECT_EQ(names.settings, folder + "/survey.ivp");
    EXPECT_EQ(names.results_2, folder + "/survey_VOI2.INV");

    // A settings file of the user's: No ends the command untouched.
    std::ofstream(names.settings) << "the user's settings\n";
    Script_Dialog("DoiCalDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Script_Box_Answers({ANSWER_NO});
    int state = 0;
    EXPECT_EQ(Calculate_VOI(&state, &si, &Graphics_Settings, survey.get(), model.get(), nullptr), 0);
    EXPECT_EQ(state, 1931);
    EXPECT_FALSE(std::filesystem::exists(names.results_1));
    {
        std::ifstream in(names.settings);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first, "the user's settings");
    }

    const float factor_before = model->reference_factor;
    Script_Dialog("DoiCalDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_YES});
    EXPECT_EQ(Calculate_VOI(&state, &si, &Graphics_Settings, survey.get(), model.get(), nullptr), 2);
    for (const std::string* f : {&names.settings, &names.settings_1, &names.settings_2, &names.results_1,
                                 &names.results_2})
        EXPECT_TRUE(std::filesystem::exists(*f)) << *f;
    const float factors[2] = {0.1f, 10.0f};
    const std::string* settings[2] = {&names.settings_1, &names.settings_2};
    for (int pass = 0; pass < 2; ++pass) {
        auto back = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Read_Inversion_Settings(back.get(), 0, settings[pass]->c_str(), survey.get(), nullptr),
                  IVP_READ_OK);
        EXPECT_FLOAT_EQ(back->reference_factor, factors[pass]);
        EXPECT_EQ(back->use_reference_model, 1);
        std::ifstream in(pass == 0 ? names.results_1 : names.results_2);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_NE(ss.str().find("REFERENCE MODEL USED"), std::string::npos);
        EXPECT_GE(Iterations_In(pass == 0 ? names.results_1 : names.results_2), 1);
    }
    // The settings of the dialog are back, not those of the second pass.
    EXPECT_FLOAT_EQ(model->reference_factor, factor_before);
    EXPECT_EQ(model->unattended_runs, 0);
    EXPECT_EQ(model->silent_run, 0);
    EXPECT_EQ(survey->ip_type, 0);
    // The closing box names both results files and how both runs ended.
    const std::vector<Recorded_Box> boxes = Recorded_Boxes();
    ASSERT_FALSE(boxes.empty());
    const std::string& last = boxes.back().text;
    EXPECT_NE(last.find("survey_VOI1.INV"), std::string::npos) << last;
    EXPECT_NE(last.find("survey_VOI2.INV"), std::string::npos) << last;
    EXPECT_NE(last.find("(factor 0.10): completed"), std::string::npos) << last;
    EXPECT_NE(last.find("(factor 10.00): completed"), std::string::npos) << last;
}

// The volume of investigation of a conductive body near the surface, its
// data from a mesh twice as fine as the runs' own, made as the user makes it:
// command 1931 with its dialog accepted, two runs with the reference model at
// 0.1 and 10 times the mean apparent resistivity, and the two results files
// read back with the program's reader. Where the data see the ground (the
// body and above it) both runs find the same model; below the reach of the
// survey each keeps towards its own reference, so the index is low in the top
// layers and grows to the bottom, and there the run with the higher reference
// has the higher resistivity.
TEST_F(Run_Inversion, VolumeOfInvestigationOfABody)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    // Layers down to three times the usual depth, as the calculation sets
    // them up.
    model->scaledepth = 3.0f;
    model->user_depth = 0;
    ASSERT_EQ(Set_Surface_Topography_Nodes(survey.get(), model.get(), &si, nullptr), 0);
    int layer_y = 8;
    model->nmodel_blocks = setmodelh(survey.get(), model.get(), &si, 0, &layer_y, nullptr);
    observer.model.assign(static_cast<size_t>(model->nmodel_blocks), 0.0f);
    const int nx = Grid - 1, per_layer = nx * nx;
    const int64_t cells = model->nmodel_blocks;
    const int layers = static_cast<int>(cells / per_layer);
    ASSERT_GE(layers, 5);
    std::vector<float> truth(static_cast<size_t>(cells), 100.0f);
    for (int c = 0; c < cells; ++c)
        if (c / per_layer <= 1 && c % nx >= 1 && c % nx <= 3 && (c % per_layer) / nx >= 1 && (c % per_layer) / nx <= 3)
            truth[static_cast<size_t>(c)] = 20.0f;
    Set_Data(Forward(truth, 4));
    model->max_iterations = 4;
    survey->ip_type = 0;
    const Voi_File_Names names = Voi_Names(data_path.c_str());
    std::remove(names.settings.c_str());
    // The dialog as it opens: factors 0.1 and 10, the depth factor of 3, the
    // settings not optimised; the runs raise the reference damping to 0.1.
    Script_Dialog("DoiCalDiaBox", [](Window_Handle d) { Press_Dlg_Button(d, ID_OK); });
    int state = 0;
    ASSERT_EQ(Calculate_VOI(&state, &si, &Graphics_Settings, survey.get(), model.get(), nullptr), 2);

    std::vector<float> models[2];
    float references[2] = {0, 0};
    const std::string* results[2] = {&names.results_1, &names.results_2};
    const float factors[2] = {0.1f, 10.0f};
    for (int pass = 0; pass < 2; ++pass) {
        std::unique_ptr<Survey_Data> back = Make_Survey();
        auto back_model = std::make_unique<Inversion_Model>();
        ASSERT_EQ(Allocate_Display_Model_Arrays(back_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                                si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes,
                                                si.Max_Electrode_Positions, 30, 12),
                  0);
        snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
        snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
        ASSERT_EQ(Read_Inversion_File(1, &si, back_model.get(), back.get(), results[pass]->c_str(), nullptr), 1);
        const Results_Display_Data* r = Results_Display(back_model.get());
        ASSERT_NE(r, nullptr);
        ASSERT_GE(r->iterations_read, 2);
        ASSERT_EQ(r->model_cells, cells);
        EXPECT_LT(r->iteration_rms[r->iterations_read - 1], 5.0f) << pass;   // percent
        references[pass] = r->reference_resistivity;
        EXPECT_NEAR(references[pass], std::log(factors[pass] * static_cast<float>(survey->data_scale)), 1e-3f);
        // The last model: the cells of the last iteration in the reader's
        // model file.
        models[pass].assign(static_cast<size_t>(cells), 0.0f);
        std::ifstream in(si.Rt2file_X_Path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>((r->iterations_read - 1) * cells * 4));
        in.read(reinterpret_cast<char*>(models[pass].data()), static_cast<std::streamsize>(cells * 4));
        ASSERT_TRUE(in.good()) << pass;
        Destroy_Inversion_Model(back_model.get());
        Release_Survey_Data_Record(back.get());
    }
    std::vector<float> smoothed(cells), index(cells), normalised(cells), smoothed_normalised(cells);
    VOI_Request voi;
    voi.first = models[0].data();
    voi.second = models[1].data();
    voi.cells = cells;
    voi.nx = Grid;
    voi.ny = Grid;
    voi.ref1 = references[0];
    voi.ref2 = references[1];
    voi.smoothed = smoothed.data();
    voi.index = index.data();
    voi.normalised = normalised.data();
    voi.smoothed_normalised = smoothed_normalised.data();
    Compute_VOI_Values(&voi);
    auto layer_mean = [&](const std::vector<float>& v, int layer) {
        double sum = 0;
        for (int c = layer * per_layer; c < (layer + 1) * per_layer; ++c)
            sum += v[static_cast<size_t>(c)];
        return sum / per_layer;
    };
    // The body and the ground above it are resolved (the index, scaled by
    // its largest value, stays near 0).
    for (int layer = 0; layer <= 2; ++layer)
        EXPECT_LT(layer_mean(normalised, layer), 0.2) << layer;
    // Below the body the index grows with depth towards 1, and each run
    // keeps towards its own reference.
    for (int layer = 2; layer + 1 < layers; ++layer)
        EXPECT_LT(layer_mean(normalised, layer), layer_mean(normalised, layer + 1)) << layer;
    EXPECT_GT(layer_mean(normalised, layers - 1), 0.7);
    // The index itself: the two models agree to a few hundredths of the
    // step between the references in the top layers, and the bottom layer
    // differs several times more.
    for (int layer = 0; layer <= 2; ++layer)
        EXPECT_LT(layer_mean(index, layer), 0.02) << layer;
    EXPECT_GT(layer_mean(index, layers - 1), 4.0 * layer_mean(index, 0));
    for (int64_t c = (layers - 1) * per_layer; c < cells; ++c)
        EXPECT_GT(models[1][static_cast<size_t>(c)], 1.1f * models[0][static_cast<size_t>(c)]) << c;
}

TEST(Voi_Names, FilesLieBesideTheDataFile)
{
    const Voi_File_Names a = Voi_Names("/data/run.2024/site");
    EXPECT_EQ(a.settings, "/data/run.2024/site.ivp");
    EXPECT_EQ(a.settings_1, "/data/run.2024/site_1.ivp");
    EXPECT_EQ(a.results_1, "/data/run.2024/site_VOI1.INV");
    const Voi_File_Names b = Voi_Names("/data/site.dat");
    EXPECT_EQ(b.settings_2, "/data/site_2.ivp");
    EXPECT_EQ(b.results_2, "/data/site_VOI2.INV");
}

// Links planted at every buffer file name of the run (and at the display
// buffer files the run's results are read into) point at a file of the
// user's: the run completes and never writes or cuts that file.
TEST_F(Run_Inversion, LinksPlantedAtEveryBufferFileNameAreNeverFollowed)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    model->max_iterations = 1;
    const std::string victim = folder + "/victim.txt";
    {
        std::ofstream out(victim);
        out << "a file of the user's\n";
    }
    Inversion_Model probe;
    ASSERT_EQ(Build_Buffer_File_Names(&probe, buffer.c_str()), 0);
    std::vector<std::string> names;
    for (int k = 0; k < Buffer_File_Count; ++k)
        names.push_back(probe.buffer_file_names[k]);
    for (const char* n : {probe.coord_file_name, probe.flatfil_res_name, probe.flatfil_ip_name,
                          probe.jacobian_file_name, probe.jacobian_i_file_name,
                          probe.elec_position.elec_jacob_sort_file_name,
                          probe.elec_position.cap_matrix_elec_file_name,
                          probe.elec_position.jacobian_elec_file_name})
        names.push_back(n);
    int planted = 0;
    for (const std::string& n : names) {
        if (n.empty())
            continue;
        std::filesystem::remove(n);
        ASSERT_EQ(symlink(victim.c_str(), n.c_str()), 0) << n;
        ++planted;
    }
    ASSERT_GT(planted, 20);
    EXPECT_EQ(Run(1), RUN_COMPLETED);
    std::ifstream in(victim);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a file of the user's\n");
    // Nothing of the run stays; a planted link of a file this run never
    // uses may stay, as it was.
    for (auto& e : std::filesystem::directory_iterator(buffer)) {
        EXPECT_TRUE(std::filesystem::is_symlink(e.symlink_status())) << "left behind: " << e.path();
        if (std::filesystem::is_symlink(e.symlink_status()))
            EXPECT_EQ(std::filesystem::read_symlink(e.path()).string(), victim);
    }
}

// The Inversion command's results file chosen as the data file itself, or a
// link to it, is refused before the run: the data file keeps its bytes.
TEST_F(Run_Inversion, CommandRefusesTheDataFileAsItsResultsFile)
{
    Load(std::vector<float>(Data_Count, 100.0f));
    std::ifstream in(data_path, std::ios::binary);
    std::stringstream before;
    before << in.rdbuf();
    const std::string alias = folder + "/alias.inv";
    ASSERT_EQ(symlink(data_path.c_str(), alias.c_str()), 0);
    for (const std::string& chosen : {data_path, alias}) {
        Start_Box_Recording();
        Script_Box_Answers({ANSWER_YES, ANSWER_YES, ANSWER_YES});
        Script_File_Dialog_Answers({chosen});
        int state = 0;
        Carry_Out_Inversion(&state, &si, &Graphics_Settings, survey.get(), model.get(), nullptr);
        EXPECT_EQ(Boxes_With("is the data file being inverted"), 1) << chosen;
        std::ifstream again(data_path, std::ios::binary);
        std::stringstream after;
        after << again.rdbuf();
        EXPECT_EQ(after.str(), before.str()) << chosen;
    }
}

namespace {

// A figure of /proc/self/status in bytes (VmRSS, VmHWM), -1 when unread.
double Status_Bytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string head = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(head, 0) == 0)
            return 1024.0 * std::atof(line.c_str() + head.size());
    return -1.0;
}

}  // namespace

// The run's memory forecast against the memory the run takes: whole runs of
// the layered references (the default sources) on a mesh of four intervals a
// spacing, finite differences and finite elements, on one thread and on
// four. The peak resident size the kernel measures (reset at the start)
// stays within the forecast, and its growth over the size held at the start
// is at least half of the growth forecast (a forecast of any size would pass
// the first alone).
TEST_F(Run_Inversion, MemoryForecastHoldsForTheLayeredReferences)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's red zones and freed-memory quarantine add to
    // every allocation what no run of the program holds.
    GTEST_SKIP() << "an address-sanitizer build holds more memory than the program";
#endif
    if (Kernel_Reset_Peak_Memory() != 0)
        GTEST_SKIP() << "the peak memory cannot be reset here";
    ASSERT_EQ(Default_Source_Mode, 2);
    const int threads = omp_get_max_threads();
    struct Case {
        int fem, threads;
    } cases[] = {{0, 1}, {0, 4}, {1, 1}, {1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fem " << c.fem << ", " << c.threads << " threads");
        Fresh_Records();
        Load(std::vector<float>(Data_Count, 100.0f));
        model->max_iterations = 2;
        model->use_fem = static_cast<uint32_t>(c.fem);
        model->nenodes = 4;
        ASSERT_EQ(Set_Surface_Topography_Nodes(survey.get(), model.get(), &si, nullptr), 0);
        model->lz = Calculate_Vertical_Mesh_Nodes(model.get(), survey->num_remote, static_cast<float>(survey->tank_zmax),
                                                  survey->tank_model, static_cast<float>(survey->grid_extent));
        omp_set_num_threads(c.threads);
        // The heap the cases before freed goes back to the system: the
        // size at the start is what this run's records hold.
        malloc_trim(0);
        const double start = Status_Bytes("VmRSS");
        ASSERT_EQ(Kernel_Reset_Peak_Memory(), 0);
        EXPECT_EQ(Run(1), RUN_COMPLETED);
        const double peak = Status_Bytes("VmHWM");
        ASSERT_GT(start, 0);
        ASSERT_GT(peak, 0);
        const double forecast = model->run_memory_forecast_mib * 1048576.0;
        std::printf("fem %d, %d threads: mesh %d x %d x %d, start %.1f MiB, peak %.1f MiB, forecast %.1f MiB\n",
                    c.fem, c.threads, model->lx, model->ly, model->lz, start / 1048576.0, peak / 1048576.0,
                    forecast / 1048576.0);
        EXPECT_LE(peak, forecast);
        EXPECT_GE(peak - start, 0.5 * (forecast - start));
    }
    omp_set_num_threads(threads);
}

// Runs one after another in one process on the same model and data-set
// records, as the Carry out inversion command makes them after the data file
// is read again (and once with the data left as the last run left them):
// finite differences, finite elements and finite elements with the line
// search, in turn, and a run stopped by Quit after its first iteration. Each
// gives the misfit of every iteration and the final model of a run of its
// method on new records, as in a new process. The damping is so low that
// full steps are replaced by shorter ones (the trial Jacobians are deferred).
TEST_F(Run_Inversion, RunsOnTheSameRecordsAreRunsOnNewRecords)
{
    struct Case {
        const char* name;
        int fem, line_search;
    };
    const Case cases[] = {{"finite differences", 0, 0},
                          {"finite elements", 1, 0},
                          {"finite elements, line search", 1, 1}};
    const int iterations = 2;
    Load(std::vector<float>(Data_Count, 100.0f));
    const std::vector<float> data = Overshooting_Block_Data();
    struct Result {
        std::vector<float> misfits, model;
    };
    // A run of case c (the data file read again first when reload is set).
    auto run = [&](const Case& c, bool reload, int quit_after) {
        if (reload) {
            Load(std::vector<float>(Data_Count, 100.0f));
            Set_Data(data);
        }
        model->use_fem = static_cast<uint32_t>(c.fem);
        model->line_search = static_cast<uint32_t>(c.line_search);
        model->max_iterations = iterations;
        model->initial_damping = 0.0002f;
        model->min_damping = 0.00005f;
        model->convergence_limit = 0.1f;  // every iteration runs
        model->min_rms_change = 0.0f;
        observer.misfits.clear();
        observer.quit_after_saved = quit_after;
        const int outcome = Run(1);
        observer.quit_after_saved = 0;
        User_Abort_Flag = 0;
        EXPECT_EQ(outcome, quit_after > 0 ? RUN_STOPPED : RUN_COMPLETED);
        EXPECT_TRUE(Buffer_Folder_Empty());
        return Result{observer.misfits, observer.model};
    };
    auto expect_same = [](const Result& got, const Result& fresh) {
        ASSERT_EQ(got.misfits.size(), static_cast<size_t>(iterations));
        ASSERT_EQ(got.misfits.size(), fresh.misfits.size());
        for (size_t i = 0; i < fresh.misfits.size(); ++i)
            EXPECT_EQ(got.misfits[i], fresh.misfits[i]) << "iteration " << i + 1;
        ASSERT_EQ(got.model.size(), fresh.model.size());
        for (size_t i = 0; i < fresh.model.size(); ++i)
            EXPECT_EQ(got.model[i], fresh.model[i]) << "cell " << i;
    };
    Result fresh[3];
    for (int k = 0; k < 3; ++k) {
        Fresh_Records();
        fresh[k] = run(cases[k], true, 0);
    }
    Fresh_Records();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(cases[k].name);
        {
            SCOPED_TRACE("data read again");
            expect_same(run(cases[k], true, 0), fresh[k]);
        }
        {
            SCOPED_TRACE("data as the last run left them");
            expect_same(run(cases[k], false, 0), fresh[k]);
        }
    }
    SCOPED_TRACE("after a run stopped in its first iteration");
    run(cases[2], true, 1);
    expect_same(run(cases[2], true, 0), fresh[2]);
}
