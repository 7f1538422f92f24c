// Whole IP inversion runs (sequential method) on the 6 x 6 grid of the
// resistivity run tests, with dipole-dipole data along every grid line: a
// chargeable block, a chargeable half-space, data with missing IP values
// (after a run, a Quit and a least-squares failure), and the results file.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/invert_data_set.h"
#include "inversion/ip_inversion.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "lsq/least_squares.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/numeric.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Grid = 6;

struct Datum {
    int c1[2], c2[2], p1[2], p2[2];
};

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

const int Data_Count = static_cast<int>(Survey_Layout().size());

// The data file with chargeabilities in mV/V; a NaN is written as the
// missing-value marker "*".
std::string IP_Data_File_Text(const std::vector<float>& res, const std::vector<float>& ip_mv)
{
    const std::vector<Datum> d = Survey_Layout();
    std::ostringstream out;
    out << "Dipole-dipole 6 by 6 grid with IP\n" << Grid << "," << Grid
        << "\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n0\n" << d.size()
        << "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
    for (size_t i = 0; i < d.size(); ++i) {
        const Datum& e = d[i];
        out << "4 " << e.c1[0] << " " << e.c1[1] << " " << e.c2[0] << " " << e.c2[1] << " " << e.p1[0] << " "
            << e.p1[1] << " " << e.p2[0] << " " << e.p2[1] << " " << res[i] << " ";
        if (std::isnan(ip_mv[i]))
            out << "*\n";
        else
            out << ip_mv[i] << "\n";
    }
    out << "0\n0\n0\n0\n0\n";
    return out.str();
}

struct IP_Observer {
    int quit_in = 0;            // IP iteration whose solved step meets a Quit
    int fail_after_saved = 0;   // IP iteration after whose save the solver fails
    std::vector<std::vector<float>> ip_models;  // V/V, every IP iteration saved
    std::vector<float> ip_misfits;              // fractions
    std::vector<float> resistivity;             // the run's model when the IP stage saves
    int ncells = 0;
    bool complex = false;                       // the run uses the complex resistivity model
    std::vector<float> ipm;                     // complex: calculated IP of the last iteration saved
    std::vector<float> start_ip_model, start_ip_param;  // complex: the starting IP model
    std::vector<float> misfits;                 // complex: resistivity misfit of every iteration saved
    std::vector<float> final_model;             // complex: resistivities and IP values of the last one
    Run_Timing timing;                          // as the last stage saw it
};

int Failing_Solver(const Iterative_Solve_Args*) { return 7; }

void Observe(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* timing, void* context)
{
    auto* o = static_cast<IP_Observer*>(context);
    if (timing)
        o->timing = *timing;
    if (stage == STAGE_IP_LEAST_SQUARES && iteration == o->quit_in)
        User_Abort_Flag = 1;
    // The complex method: a Quit during the resistivity step of an
    // iteration, or a solver that fails from the IP step of an iteration on.
    if (o->complex && stage == STAGE_LEAST_SQUARES && iteration == o->quit_in)
        User_Abort_Flag = 1;
    if (o->complex && o->fail_after_saved > 0 && stage == STAGE_LEAST_SQUARES && iteration == o->fail_after_saved + 1)
        Least_Squares_Iterative_Solver = Failing_Solver;
    if (o->complex && stage == STAGE_STARTING_MODEL) {
        o->start_ip_model.assign(lsq->ip_model, lsq->ip_model + o->ncells);
        o->start_ip_param.assign(lsq->ip_param, lsq->ip_param + o->ncells);
    }
    // The complex method saves the IP model with every iteration.
    if (stage == STAGE_IP_ITERATION_SAVED || (stage == STAGE_ITERATION_SAVED && o->complex)) {
        o->ip_models.emplace_back(lsq->ip_model, lsq->ip_model + o->ncells);
        o->ip_misfits.push_back(lsq->rms_ip);
        o->resistivity.assign(lsq->rt, lsq->rt + o->ncells);
        if (o->complex) {
            o->ipm.assign(lsq->ipm, lsq->ipm + lsq->run_data_count);
            o->misfits.push_back(lsq->rmslog_res);
            o->final_model.assign(lsq->rt, lsq->rt + 2 * o->ncells);
        }
        if (iteration == o->fail_after_saved && !o->complex)
            Least_Squares_Iterative_Solver = Failing_Solver;
    }
}

class IP_Run : public ::testing::Test {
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
        char pattern[] = "/tmp/ip_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        buffer = folder + "/buffer/";
        std::filesystem::create_directories(buffer);
        snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
        si.Max_Data_Points = 3000;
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
        solver = Least_Squares_Iterative_Solver;
        Set_Run_Stage_Observer(Observe, &observer);
    }

    void TearDown() override
    {
        Least_Squares_Iterative_Solver = solver;
        Set_Run_Stage_Observer(nullptr, nullptr);
        Free_Model_Arrays(model.get());
        Release_Survey_Data_Record(survey.get());
        std::error_code ignored;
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

    // Reads the data file and sets the model up for the sequential method
    // with the standard Gauss-Newton solution.
    void Load(const std::vector<float>& res, const std::vector<float>& ip_mv)
    {
        data_path = folder + "/survey.dat";
        std::ofstream(data_path) << IP_Data_File_Text(res, ip_mv);
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, data_path.c_str(), 1), 1);
        Set_Inversion_Settings_From_Data(&si, survey.get(), model.get(), &y, nullptr);
        ASSERT_EQ(survey->ip_type, 1);
        model->icg = 0;
        model->data_compression = 0;
        model->data_compression_choice = 0;
        model->use_complex_model = 0;
        model->ip_method = 1;
        observer.ncells = model->nmodel_blocks;
        results_path = folder + "/survey.inv";
    }

    // New measured values in the order the survey holds its data (the reader
    // may have sorted them): resistivities and chargeabilities in mV/V.
    void Set_Data(const std::vector<float>& res, const std::vector<float>& ip_mv)
    {
        double log_sum = 0;
        int valid = 0;
        for (size_t i = 0; i < res.size(); ++i) {
            survey->app_res[i] = res[i];
            log_sum += std::log(res[i]);
            survey->ip_value[i] = ip_mv[i] / 1000.0f;
            survey->ip_valid[i] = std::fabs(survey->ip_value[i]) < survey->ip_cutoff ? 1 : 0;
            valid += survey->ip_valid[i];
        }
        survey->num_ip_valid = valid;
        survey->data_scale = std::exp(log_sum / static_cast<double>(res.size()));
    }

    int Run(int unattended = 0)
    {
        return Invert_Data_Set(&si, &Graphics_Settings, model.get(), survey.get(), data_path.c_str(), unattended,
                               results_path.c_str(), nullptr);
    }

    // Calculated apparent resistivities of a model on a mesh of `nodes`
    // intervals per spacing.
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

    // Apparent chargeability (mV/V) of a model of resistivity rho and
    // chargeability k: 1 - F(rho) / F(rho / (1 - k)), on a fine mesh.
    // dc_out (when given) receives F(rho).
    std::vector<float> Chargeability_Data(const std::vector<float>& rho, const std::vector<float>& k,
                                          std::vector<float>* dc_out = nullptr)
    {
        std::vector<float> rho_ip(rho.size());
        for (size_t c = 0; c < rho.size(); ++c)
            rho_ip[c] = rho[c] / (1.0f - k[c]);
        const std::vector<float> dc = Forward(rho, 4), ip = Forward(rho_ip, 4);
        std::vector<float> out(dc.size());
        for (size_t i = 0; i < dc.size(); ++i)
            out[i] = 1000.0f * (1.0f - dc[i] / ip[i]);
        if (dc_out)
            *dc_out = dc;
        return out;
    }

    // Apparent resistivities and IP values (mV/V) of the complex model of
    // cell resistivities rho and IP values k on a mesh of `nodes` intervals
    // per spacing.
    void Complex_Data(const std::vector<float>& rho, const std::vector<float>& k, int nodes,
                      std::vector<float>* res, std::vector<float>* ip_mv)
    {
        Survey_Data* s = survey.get();
        Inversion_Model* m = model.get();
        const int saved_nodes = m->nenodes;
        const uint32_t saved_complex = m->use_complex_model;
        m->nenodes = nodes;
        m->use_complex_model = 1;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, static_cast<float>(s->tank_zmax), s->tank_model,
                                              static_cast<float>(s->grid_extent));
        const int n = s->num_data;
        // Every datum takes part (a run sets the same flags at its start).
        for (int i = 0; i < n; ++i)
            s->data_kept[i] = 1;
        std::vector<float> values = rho;
        values.insert(values.end(), k.begin(), k.end());
        std::vector<float> calc(2 * n), misfit(2 * n), weights(2 * n, 1.0f), errors(2 * n, 1.0f);
        float rms = 0, res_rms = 0, ip_rms = 0;
        Forward_Model_Request request =
            Plain_Forward_Request(values.data(), s->app_res, n, calc.data(),
                                  misfit.data(), &rms, weights.data(), errors.data());
        request.obs_ip = s->ip_value;
        request.res_rms = &res_rms;
        request.ip_rms = &ip_rms;
        request.series_present = s->data_valid;
        EXPECT_EQ(Forward_Model_And_Jacobian(&si, s, m, &request), 0);
        Release_Forward_Model_Data(m);
        m->nenodes = saved_nodes;
        m->use_complex_model = saved_complex;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        res->assign(calc.begin(), calc.begin() + n);
        ip_mv->resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            (*ip_mv)[static_cast<size_t>(i)] = 1000.0f * calc[static_cast<size_t>(n + i)];
    }

    // Sets the model up for the complex method (after Load).
    void Use_Complex_Method(int icg)
    {
        model->use_complex_model = 1;
        model->icg = icg;
        model->data_compression = icg == 2 ? 1 : 0;
        observer.complex = true;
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

    std::string Results_Text()
    {
        std::ifstream in(results_path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    bool Buffer_Folder_Empty()
    {
        for (auto& e : std::filesystem::directory_iterator(buffer)) {
            ADD_FAILURE() << "left behind: " << e.path();
            return false;
        }
        return true;
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    IP_Observer observer;
    Iterative_Solver_Function solver = nullptr;
    std::string folder, buffer, data_path, results_path;
};

}  // namespace

// K 0.1 in a block of four cells under the middle of the grid, K 0.01
// elsewhere, 100 ohm.m everywhere; IP data on a mesh twice as fine with 2 %
// noise. The four most chargeable cells lie in the block, the IP misfit
// falls to about the noise, the resistivities stay near 100 ohm.m, and the
// results file holds one IP block per IP iteration, which the reader gives
// back.
TEST_F(IP_Run, ChargeableBlockIsFoundWhereItIs)
{
    Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
    const int nx = Grid - 1, per_layer = nx * nx;
    auto in_block = [&](int cell) {
        const int layer = cell / per_layer, ix = cell % nx, iy = (cell % per_layer) / nx;
        return layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2;
    };
    const int cells = model->nmodel_blocks;
    std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.01f);
    for (int c = 0; c < cells; ++c)
        if (in_block(c))
            k[static_cast<size_t>(c)] = 0.1f;
    std::vector<float> res;
    std::vector<float> ip = Chargeability_Data(rho, k, &res);
    std::vector<float> noise(ip.size());
    Seed_Gaussian_Noise(29);
    Fill_Gaussian_Noise(static_cast<int64_t>(noise.size()), noise.data());
    double noise_rms = 0;
    for (size_t i = 0; i < ip.size(); ++i) {
        const float e = 0.02f * ip[i] * noise[i];
        ip[i] += e;
        noise_rms += static_cast<double>(e) * e;
    }
    noise_rms = std::sqrt(noise_rms / static_cast<double>(ip.size())) / 1000.0;  // V/V
    Set_Data(res, ip);
    model->max_iterations = 4;
    model->convergence_limit = -1000.0f;  // every iteration runs
    EXPECT_EQ(Run(1), RUN_COMPLETED);

    ASSERT_EQ(observer.ip_models.size(), 4u);
    const std::vector<float>& last = observer.ip_models.back();
    std::vector<int> order(last.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return last[a] > last[b]; });
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(in_block(order[j])) << "cell " << order[j] << " " << last[order[j]];
    EXPECT_LT(observer.ip_misfits.back(), 3.0 * noise_rms + 2e-4);
    EXPECT_LT(observer.ip_misfits.back(), 0.5f * observer.ip_misfits.front());
    for (float r : observer.resistivity)
        EXPECT_NEAR(r, 100.0f, 15.0f);

    const std::string text = Results_Text();
    EXPECT_NE(text.find("IP MODEL"), std::string::npos);
    EXPECT_NE(text.find("CALCULATED APPARENT IP"), std::string::npos);
    EXPECT_NE(text.find("Resistivity and IP inversion summary\n"), std::string::npos);
    EXPECT_NE(text.find("IP inversion section\n"), std::string::npos);
    EXPECT_EQ(Boxes_With("Inversion completed."), 0);  // unattended
    EXPECT_TRUE(Buffer_Folder_Empty());

    // The reader gives back every IP model to print precision (mV/V after
    // the resistivity models of all iterations).
    std::unique_ptr<Survey_Data> display_survey = Make_Survey();
    auto display_model = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Allocate_Display_Model_Arrays(display_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                            si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes, si.Max_Electrode_Positions,
                                            30, 12),
              0);
    snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
    snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
    ASSERT_EQ(Read_Inversion_File(1, &si, display_model.get(), display_survey.get(), results_path.c_str(), nullptr), 1);
    ASSERT_NE(Results_Display(display_model.get()), nullptr);
    const int read = Results_Display(display_model.get())->iterations_read;
    EXPECT_EQ(read, 4);
    std::vector<float> values(static_cast<size_t>(2 * read * cells));
    FILE* f = std::fopen(si.Rt2file_X_Path, "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(values.data(), 4, values.size(), f), values.size());
    std::fclose(f);
    for (int it = 0; it < read; ++it)
        for (int c = 0; c < cells; ++c) {
            const float got = values[static_cast<size_t>(read * cells + it * cells + c)];
            const float want = 1000.0f * observer.ip_models[static_cast<size_t>(it)][static_cast<size_t>(c)];
            EXPECT_NEAR(got, want, 0.01f + 1e-4f * want) << it << " " << c;
        }
    Destroy_Inversion_Model(display_model.get());
    Release_Survey_Data_Record(display_survey.get());
}

// A homogeneous chargeable half-space (100 ohm.m, K 0.05): two IP
// iterations give K within 10 % in every cell, the standard and the
// incomplete Gauss-Newton solutions alike.
TEST_F(IP_Run, HalfSpaceGivesItsChargeability)
{
    std::vector<float> res, ip;
    for (int icg : {0, 2}) {
        SCOPED_TRACE(icg);
        observer.ip_models.clear();
        Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
        if (res.empty()) {
            const int cells = model->nmodel_blocks;
            const std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.05f);
            ip = Chargeability_Data(rho, k, &res);
        }
        Set_Data(res, ip);
        Start_Box_Recording();
        model->max_iterations = 2;
        if (icg == 2) {
            model->icg = 2;
            model->data_compression = 1;  // as the run command sets them
        }
        EXPECT_EQ(Run(1), RUN_COMPLETED);
        ASSERT_EQ(observer.ip_models.size(), 2u);
        for (float m : observer.ip_models.back())
            EXPECT_NEAR(m, 0.05f, 0.005f);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
}

// The L-curve with IP data: the curve of the first two IP steps chooses
// their damping (recorded in lcurve_damping_ip), and the half-space is still
// found within 10 %.
TEST_F(IP_Run, LCurveChoosesTheIPDamping)
{
    Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
    const int cells = model->nmodel_blocks;
    const std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.05f);
    std::vector<float> res;
    const std::vector<float> ip = Chargeability_Data(rho, k, &res);
    Set_Data(res, ip);
    model->max_iterations = 2;
    model->icg = 2;
    model->use_lcurve = 1;
    model->lcurve_damping_ip = -1.0f;
    EXPECT_EQ(Run(1), RUN_COMPLETED);
    ASSERT_EQ(observer.ip_models.size(), 2u);
    for (float m : observer.ip_models.back())
        EXPECT_NEAR(m, 0.05f, 0.005f);
    EXPECT_GT(model->lcurve_damping_ip, 0.0f);
    EXPECT_NE(model->lcurve_damping_ip, model->initial_damping);
    EXPECT_TRUE(Buffer_Folder_Empty());
}

// Data with missing IP values: whatever ends the IP stage (its end, a Quit
// in IP iteration 2, a least-squares failure in IP iteration 2), every data
// array is as it was, the data without IP keep calculated IP = measured, and
// the results file holds a model.
TEST_F(IP_Run, MissingIPDataLeaveTheDataArraysAlone)
{
    enum { END, QUIT, FAILURE };
    for (int ending : {END, QUIT, FAILURE}) {
        SCOPED_TRACE(ending);
        observer = IP_Observer{};
        User_Abort_Flag = 0;
        Least_Squares_Iterative_Solver = solver;
        std::vector<float> ip(static_cast<size_t>(Data_Count));
        for (int i = 0; i < Data_Count; ++i)
            ip[static_cast<size_t>(i)] = i % 7 == 3 ? std::nanf("") : 8.0f + static_cast<float>(i % 5);
        Load(std::vector<float>(Data_Count, 100.0f), ip);
        Start_Box_Recording();
        model->max_iterations = 3;
        model->convergence_limit = -1000.0f;
        model->icg = 2;  // the failure is that of the iterative solver
        model->data_compression = 1;
        observer.ncells = model->nmodel_blocks;
        if (ending == QUIT)
            observer.quit_in = 2;
        if (ending == FAILURE)
            observer.fail_after_saved = 1;
        const int n = survey->num_data;
        ASSERT_LT(survey->num_ip_valid, n);
        const std::vector<float> app_res(survey->app_res, survey->app_res + n);
        const std::vector<float> ip_value(survey->ip_value, survey->ip_value + n);
        const std::vector<char> ip_valid(survey->ip_valid, survey->ip_valid + n);
        const std::vector<float> geofac(survey->geofac, survey->geofac + n);
        const std::vector<double> c1x(survey->c1_x, survey->c1_x + n), p2y(survey->p2_y, survey->p2_y + n);
        const std::vector<int32_t> c1i(survey->c1_index, survey->c1_index + n);
        const int valid = survey->num_ip_valid;

        const int outcome = Run(0);
        EXPECT_EQ(outcome, ending == QUIT ? RUN_STOPPED : RUN_COMPLETED);
        EXPECT_EQ(survey->num_data, n);
        EXPECT_EQ(survey->num_ip_valid, valid);
        EXPECT_EQ(std::vector<float>(survey->app_res, survey->app_res + n), app_res);
        EXPECT_EQ(std::vector<float>(survey->ip_value, survey->ip_value + n), ip_value);
        EXPECT_EQ(std::vector<char>(survey->ip_valid, survey->ip_valid + n), ip_valid);
        EXPECT_EQ(std::vector<float>(survey->geofac, survey->geofac + n), geofac);
        EXPECT_EQ(std::vector<double>(survey->c1_x, survey->c1_x + n), c1x);
        EXPECT_EQ(std::vector<double>(survey->p2_y, survey->p2_y + n), p2y);
        EXPECT_EQ(std::vector<int32_t>(survey->c1_index, survey->c1_index + n), c1i);
        EXPECT_EQ(observer.ip_models.size(), ending == END ? 3u : 1u);
        if (ending == FAILURE)
            EXPECT_EQ(Boxes_With("in least-squares routine in IP inversion"), 1);
        if (ending == QUIT)
            EXPECT_EQ(Boxes_With("Inversion terminated by user!"), 1);
        EXPECT_NE(Results_Text().find("IP MODEL"), std::string::npos);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
}

// The misfit of the data in use: a hand-worked example with one datum out.
TEST(IP_Misfit, DataOutOfUseKeepTheirMeasuredValue)
{
    const float dc[3] = {90, 100, 80};
    const float ip[3] = {100, 125, 100};    // calculated IP 0.1, 0.2, 0.2
    const float measured[3] = {0.12f, 0.5f, 0.18f};
    const char use[3] = {1, 0, 1};
    float work[3], ipm[3], residual[3];
    IP_Misfit_Request request;
    request.n = 3;
    request.dc = dc;
    request.ip = ip;
    request.measured = measured;
    request.use = use;
    request.used = 2;
    request.work = work;
    request.ipm = ipm;
    request.residual = residual;
    const float rms = IP_Misfit_Of_Data_In_Use(0, &request);
    EXPECT_NEAR(ipm[0], 0.1f, 1e-6f);
    EXPECT_EQ(ipm[1], 0.5f);
    EXPECT_EQ(residual[1], 0.0f);
    EXPECT_NEAR(ipm[2], 0.2f, 1e-6f);
    EXPECT_NEAR(rms, std::sqrt((0.02 * 0.02 + 0.02 * 0.02) / 2), 1e-6);
    const float mean_abs = IP_Misfit_Of_Data_In_Use(1, &request);
    EXPECT_NEAR(mean_abs, 0.02f, 1e-6f);
}

// The complex method on the chargeable block above, with data of the
// complex model on a mesh twice as fine and 2 % noise: the four most
// chargeable cells lie in the block, the IP misfit falls to about the
// noise, the resistivities stay near 100 ohm.m, every iteration's block has
// both models, the reader gives every IP model back, and the summary lines
// carry the two misfits.
TEST_F(IP_Run, ComplexMethodFindsTheChargeableBlock)
{
    Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
    const int nx = Grid - 1, per_layer = nx * nx;
    auto in_block = [&](int cell) {
        const int layer = cell / per_layer, ix = cell % nx, iy = (cell % per_layer) / nx;
        return layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2;
    };
    const int cells = model->nmodel_blocks;
    std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.01f);
    for (int c = 0; c < cells; ++c)
        if (in_block(c))
            k[static_cast<size_t>(c)] = 0.1f;
    std::vector<float> res, ip;
    Complex_Data(rho, k, 4, &res, &ip);
    std::vector<float> noise(ip.size());
    Seed_Gaussian_Noise(31);
    Fill_Gaussian_Noise(static_cast<int64_t>(noise.size()), noise.data());
    double noise_rms = 0;
    for (size_t i = 0; i < ip.size(); ++i) {
        const float e = 0.02f * ip[i] * noise[i];
        ip[i] += e;
        noise_rms += static_cast<double>(e) * e;
    }
    noise_rms = std::sqrt(noise_rms / static_cast<double>(ip.size())) / 1000.0;  // V/V
    Set_Data(res, ip);
    Use_Complex_Method(0);
    model->max_iterations = 3;
    model->convergence_limit = -1000.0f;  // every iteration runs
    EXPECT_EQ(Run(1), RUN_COMPLETED);

    ASSERT_EQ(observer.ip_models.size(), 3u);
    const std::vector<float>& last = observer.ip_models.back();
    std::vector<int> order(last.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return last[a] > last[b]; });
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(in_block(order[j])) << "cell " << order[j] << " " << last[order[j]];
    EXPECT_LT(observer.ip_misfits.back(), 3.0 * noise_rms + 2e-4);
    EXPECT_LT(observer.ip_misfits.back(), 0.5f * observer.ip_misfits.front());
    for (float r : observer.resistivity)
        EXPECT_NEAR(r, 100.0f, 15.0f);

    const std::string text = Results_Text();
    EXPECT_NE(text.find("IP MODEL"), std::string::npos);
    EXPECT_NE(text.find("CALCULATED APPARENT IP"), std::string::npos);
    EXPECT_EQ(text.find("IP inversion section\n"), std::string::npos);
    // "Iteration 4 - Time taken in seconds ..., RMS error  x.xxx,  y.yyy"
    const size_t line = text.find("Iteration 3 - Time taken in seconds");
    ASSERT_NE(line, std::string::npos);
    const std::string summary = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(summary.find("RMS error"), std::string::npos);
    EXPECT_NE(summary.find(','), std::string::npos) << summary;
    EXPECT_TRUE(Buffer_Folder_Empty());

    std::unique_ptr<Survey_Data> display_survey = Make_Survey();
    auto display_model = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Allocate_Display_Model_Arrays(display_model.get(), si.Max_Data_Points, si.Max_Model_Layers,
                                            si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes, si.Max_Electrode_Positions,
                                            30, 12),
              0);
    snprintf(si.Rt2file_X_Path, sizeof si.Rt2file_X_Path, "%s/rt2file_x.bin", folder.c_str());
    snprintf(si.Rm2file_X_Path, sizeof si.Rm2file_X_Path, "%s/rm2file_x.bin", folder.c_str());
    ASSERT_EQ(Read_Inversion_File(1, &si, display_model.get(), display_survey.get(), results_path.c_str(), nullptr), 1);
    ASSERT_NE(Results_Display(display_model.get()), nullptr);
    const int read = Results_Display(display_model.get())->iterations_read;
    EXPECT_EQ(read, 3);
    std::vector<float> values(static_cast<size_t>(2 * read * cells));
    FILE* f = std::fopen(si.Rt2file_X_Path, "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(values.data(), 4, values.size(), f), values.size());
    std::fclose(f);
    for (int it = 0; it < read; ++it)
        for (int c = 0; c < cells; ++c) {
            const float got = values[static_cast<size_t>(read * cells + it * cells + c)];
            const float want = 1000.0f * observer.ip_models[static_cast<size_t>(it)][static_cast<size_t>(c)];
            EXPECT_NEAR(got, want, 0.01f + 1e-4f * want) << it << " " << c;
        }
    Destroy_Inversion_Model(display_model.get());
    Release_Survey_Data_Record(display_survey.get());
}

// A homogeneous chargeable half-space (100 ohm.m, K 0.05) of the complex
// model: two iterations give rho and K in every cell (the incomplete
// Gauss-Newton solution; the standard one is that of the block above).
TEST_F(IP_Run, ComplexMethodGivesTheHalfSpace)
{
    std::vector<float> res, ip;
    for (int icg : {2}) {
        SCOPED_TRACE(icg);
        observer = IP_Observer{};
        Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
        observer.ncells = model->nmodel_blocks;
        if (res.empty()) {
            const int cells = model->nmodel_blocks;
            const std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.05f);
            Complex_Data(rho, k, 4, &res, &ip);
        }
        Set_Data(res, ip);
        Start_Box_Recording();
        Use_Complex_Method(icg);
        model->max_iterations = 2;
        EXPECT_EQ(Run(1), RUN_COMPLETED);
        ASSERT_EQ(observer.ip_models.size(), 2u);
        for (float m : observer.ip_models.back())
            EXPECT_NEAR(m, 0.05f, 0.005f);
        for (float r : observer.resistivity)
            EXPECT_NEAR(r, 100.0f, 5.0f);
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
}

// The complex method forms the Jacobian of a model only when the model is
// kept: a full step that a trial length and a final length replace (in the
// resistivity step or in the IP step) costs no Jacobian. A chargeable
// conductive block with noisy data and little damping makes full steps
// overshoot. Each case runs with the Jacobian of every such model formed at
// once and with the new flow: the resistivity and IP misfits of every
// iteration and the final resistivity and IP models are the same to the last
// bit; the new flow forms one Jacobian for the starting model and two per
// iteration (one per step), the old flow more; the buffer folder is empty
// after both.
TEST_F(IP_Run, ComplexMethodFormsNoJacobianOfAReplacedModel)
{
    struct Case {
        const char* name;
        int icg, line_search;
    };
    const Case cases[] = {{"standard", 0, 0}, {"standard, line search", 0, 1}, {"incomplete", 2, 0}};
    const int iterations = 4;
    Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
    const int cells = model->nmodel_blocks;
    const int nx = Grid - 1, per_layer = nx * nx;
    std::vector<float> rho(static_cast<size_t>(cells), 100.0f), k(static_cast<size_t>(cells), 0.01f);
    for (int c = 0; c < cells; ++c) {
        const int layer = c / per_layer, ix = c % nx, iy = (c % per_layer) / nx;
        if (layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2) {
            rho[static_cast<size_t>(c)] = 2.0f;
            k[static_cast<size_t>(c)] = 0.2f;
        }
    }
    std::vector<float> res, ip;
    Complex_Data(rho, k, 4, &res, &ip);
    std::vector<float> noise(2 * res.size());
    Seed_Gaussian_Noise(17);
    Fill_Gaussian_Noise(static_cast<int64_t>(noise.size()), noise.data());
    for (size_t i = 0; i < res.size(); ++i) {
        res[i] *= 1.0f + 0.05f * noise[i];
        ip[i] *= 1.0f + 0.05f * noise[res.size() + i];
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IP_Observer runs[2];
        for (int defer = 0; defer < 2; ++defer) {
            // Both runs start from records as a new process has them.
            observer = IP_Observer{};
            Fresh_Records();
            Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
            Set_Data(res, ip);
            Use_Complex_Method(c.icg);
            model->line_search = static_cast<uint32_t>(c.line_search);
            model->max_iterations = iterations;
            model->initial_damping = 0.0005f;
            model->min_damping = 0.0001f;
            model->convergence_limit = -1000.0f;  // every iteration runs
            model->min_rms_change = 0.0f;
            Defer_Trial_Jacobians = defer;
            const int outcome = Run(1);
            Defer_Trial_Jacobians = 1;
            EXPECT_EQ(outcome, RUN_COMPLETED);
            EXPECT_EQ(observer.ip_models.size(), static_cast<size_t>(iterations));
            EXPECT_TRUE(Buffer_Folder_Empty());
            runs[defer] = observer;
        }
        const Run_Timing& before = runs[0].timing;
        const Run_Timing& after = runs[1].timing;
        EXPECT_EQ(after.forward_models, before.forward_models);
        EXPECT_EQ(after.ip_step_models, before.ip_step_models);
        EXPECT_EQ(after.jacobians, 1 + 2 * iterations);
        EXPECT_EQ(after.ip_step_jacobians, iterations);
        EXPECT_GT(before.jacobians, after.jacobians);
        ASSERT_EQ(runs[1].misfits.size(), runs[0].misfits.size());
        for (size_t i = 0; i < runs[0].misfits.size(); ++i) {
            EXPECT_EQ(runs[1].misfits[i], runs[0].misfits[i]) << "iteration " << i + 1;
            EXPECT_EQ(runs[1].ip_misfits[i], runs[0].ip_misfits[i]) << "iteration " << i + 1;
        }
        ASSERT_EQ(runs[1].final_model.size(), runs[0].final_model.size());
        for (size_t i = 0; i < runs[0].final_model.size(); ++i)
            EXPECT_EQ(runs[1].final_model[i], runs[0].final_model[i]) << "value " << i;
    }
}

// The complex method on data with missing IP values: after a run, a Quit
// in iteration 2 and a failure of the IP least-squares step in iteration 2,
// the data arrays are as they were, the data without IP keep calculated IP
// = measured, and the results file holds the iterations completed.
TEST_F(IP_Run, ComplexMethodLeavesMissingIPDataAlone)
{
    enum { END, QUIT, FAILURE };
    for (int ending : {END, QUIT, FAILURE}) {
        SCOPED_TRACE(ending);
        observer = IP_Observer{};
        User_Abort_Flag = 0;
        Least_Squares_Iterative_Solver = solver;
        std::vector<float> ip(static_cast<size_t>(Data_Count));
        for (int i = 0; i < Data_Count; ++i)
            ip[static_cast<size_t>(i)] = i % 7 == 3 ? std::nanf("") : 8.0f + static_cast<float>(i % 5);
        Load(std::vector<float>(Data_Count, 100.0f), ip);
        Start_Box_Recording();
        Use_Complex_Method(2);  // the failure is that of the iterative solver
        model->max_iterations = 2;
        model->convergence_limit = -1000.0f;
        observer.ncells = model->nmodel_blocks;
        if (ending == QUIT)
            observer.quit_in = 2;
        if (ending == FAILURE)
            observer.fail_after_saved = 1;
        const int n = survey->num_data;
        ASSERT_LT(survey->num_ip_valid, n);
        const std::vector<float> app_res(survey->app_res, survey->app_res + n);
        const std::vector<float> ip_value(survey->ip_value, survey->ip_value + n);
        const std::vector<char> ip_valid(survey->ip_valid, survey->ip_valid + n);
        const int valid = survey->num_ip_valid;
        const uint32_t complex_before = model->use_complex_model;

        const int outcome = Run(0);
        EXPECT_EQ(outcome, ending == END ? RUN_COMPLETED : ending == QUIT ? RUN_STOPPED : RUN_FAILED);
        EXPECT_EQ(survey->num_data, n);
        EXPECT_EQ(survey->num_ip_valid, valid);
        EXPECT_EQ(std::vector<float>(survey->app_res, survey->app_res + n), app_res);
        EXPECT_EQ(std::vector<float>(survey->ip_value, survey->ip_value + n), ip_value);
        EXPECT_EQ(std::vector<char>(survey->ip_valid, survey->ip_valid + n), ip_valid);
        EXPECT_EQ(model->use_complex_model, complex_before);
        EXPECT_EQ(observer.ip_models.size(), ending == END ? 2u : 1u);
        if (ending == FAILURE)
            EXPECT_EQ(Boxes_With("in least-squares routine in IP inversion"), 1);
        const std::string text = Results_Text();
        EXPECT_NE(text.find("IP MODEL"), std::string::npos);
        if (ending == END) {
            // A datum without IP keeps calculated IP = measured.
            EXPECT_NE(text.find("Invalid IP data points present"), std::string::npos);
            ASSERT_EQ(observer.ipm.size(), static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                if (ip_valid[static_cast<size_t>(i)] != 1)
                    EXPECT_EQ(observer.ipm[static_cast<size_t>(i)], ip_value[static_cast<size_t>(i)]) << i;
            for (float m : observer.ip_models.back())
                EXPECT_TRUE(m > 0.0f && m < 0.1f) << m;
        }
        EXPECT_TRUE(Buffer_Folder_Empty());
    }
}

// A fixed region with an IP value: the starting IP model of the complex
// method is the blend m x region IP + (1 - m) x mean IP of every cell, m
// its share inside the region's box, and the IP parameter of the
// least-squares step (square-root transform) follows it.
TEST_F(IP_Run, ComplexMethodStartsFromTheFixedRegionsIP)
{
    Load(std::vector<float>(Data_Count, 100.0f), std::vector<float>(Data_Count, 10.0f));
    Use_Complex_Method(0);
    observer.ncells = model->nmodel_blocks;
    survey->num_fixed = 1;
    const float box[6] = {0.0f, 2.5f, 0.0f, 2.0f, 0.0f, 100.0f};
    for (int k = 0; k < 6; ++k)
        (k < 2 ? survey->fixed_x : k < 4 ? survey->fixed_y : survey->fixed_z)[k % 2] = box[k];
    survey->fixed_res[0] = 100.0f;
    survey->fixed_ip[0] = 0.2f;
    survey->fixed_weight[0] = 1.0f;
    model->max_iterations = 1;
    EXPECT_EQ(Run(1), RUN_COMPLETED);
    ASSERT_EQ(observer.start_ip_model.size(), static_cast<size_t>(model->nmodel_blocks));
    int whole = 0, part = 0;
    for (int c = 0; c < model->nmodel_blocks; ++c) {
        const float* x = model->block_corner_x + 8 * c;
        const float* y = model->block_corner_y + 8 * c;
        const float* z = model->block_corner_z + 8 * c;
        const Box_Extent cell{x[0], x[6], y[0], y[6], z[0], z[6]};
        const Box_Extent region{box[0], box[1], box[2], box[3], box[4], box[5]};
        const float m = Cell_Fraction_In_Box(&cell, &region);
        whole += m == 1.0f;
        part += m > 0.0f && m < 1.0f;
        const float want = m * 0.2f + (1.0f - m) * 0.01f;
        EXPECT_NEAR(observer.start_ip_model[static_cast<size_t>(c)], want, 1e-6f) << c;
        EXPECT_NEAR(observer.start_ip_param[static_cast<size_t>(c)], std::sqrt(want), 1e-5f) << c;
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(part, 0);
    survey->num_fixed = 0;
}

// The forward model's own files at the run's end, as a complex model under
// the layered references leaves them when it stops between writing its node
// files and the Jacobian that reads them: both parts' node files, their
// ".minus" twins (the real twin not yet named in minus_nodes_path) and the
// imaginary potentials. Every one is removed; a file of another name in
// the folder stays.
TEST(IP_Run_Files, ForwardFilesOfBothPartsAndTheirTwinsAreRemoved)
{
    char pattern[] = "/tmp/ip_run_filesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/";
    Inversion_Model model;
    Forward_Model_Data* fd = Get_Forward_Model_Data(&model);
    ASSERT_NE(fd, nullptr);
    auto put = [&](char* to, const char* name) {
        snprintf(to, FORWARD_PATH_SIZE, "%s%s", folder.c_str(), name);
    };
    put(fd->v_file_path, "v_file.tmp");
    put(fd->v_file_i_path, "v_file_i.tmp");
    put(fd->nodes_path, "potentials_nodes.bin");
    put(fd->nodes_i_path, "potentials_nodes_i.bin");
    put(fd->jacobfx_path, "jacobfx.tmp");
    fd->minus_nodes_path[0] = '\0';
    const char* names[] = {"v_file.tmp",           "v_file_i.tmp",           "potentials_nodes.bin",
                           "potentials_nodes_i.bin", "potentials_nodes.bin.minus", "potentials_nodes_i.bin.minus",
                           "jacobfx.tmp",          "kept.dat"};
    for (const char* name : names) {
        std::ofstream out(folder + name);
        out << "x";
    }
    Delete_Forward_Files(&model);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept.dat"});
    Release_Forward_Model_Data(&model);
    std::filesystem::remove_all(folder);
}
