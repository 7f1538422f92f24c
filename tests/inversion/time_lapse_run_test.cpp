// Time-lapse inversion runs on the 6 x 6 grid of electrodes one metre apart
// with dipole-dipole data along every grid line: three series of a block that
// grows more conductive, the same data three times, the forward model of one
// series, the results file of a time-lapse run and a batch list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/batch_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "lsq/cg_truncated.h"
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
constexpr int Series = 3;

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

// A data file of three series (values: series after series), with optional
// sections after the data (fixed regions, say).
std::string Time_Lapse_File_Text(const std::vector<float>& values, const std::string& tail_sections = "",
                                 const std::vector<Datum>& d = Survey_Layout())
{
    const size_t n = d.size();
    std::ostringstream out;
    out << "Time-lapse 6 by 6 grid\n" << Grid << "," << Grid
        << "\n1.0,1.0\n11\n0\nType of measurement (0=app. resistivity,1=resistance)\n0\n" << n << "\n"
        << "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n" << Series
        << "\nTime unit\nDays\nTime series 2\n3.00\nTime series 3\n7.50\n";
    for (size_t i = 0; i < n; ++i) {
        const Datum& e = d[i];
        out << "4 " << e.c1[0] << " " << e.c1[1] << " " << e.c2[0] << " " << e.c2[1] << " " << e.p1[0] << " "
            << e.p1[1] << " " << e.p2[0] << " " << e.p2[1];
        for (int t = 0; t < Series; ++t)
            out << " " << values[t * n + i];
        out << "\n";
    }
    out << tail_sections << "0\n0\n0\n0\n0\n";
    return out.str();
}

struct Observer_State {
    std::vector<float> model;     // all series' models of the last iteration saved
    std::vector<float> residuals; // the residuals of every datum of every series then
    int iterations = 0;
    int quit_after_saved = 0;
};

void Observe(int stage, int iteration, const Lsq3d* lsq, const Run_Timing*, void* context)
{
    auto* s = static_cast<Observer_State*>(context);
    if (stage != STAGE_ITERATION_SAVED)
        return;
    s->iterations = iteration;
    s->model.assign(lsq->rt, lsq->rt + s->model.size());
    s->residuals.assign(lsq->residuals, lsq->residuals + s->residuals.size());
    if (iteration == s->quit_after_saved)
        User_Abort_Flag = 1;
}

class Time_Lapse_Run : public ::testing::Test {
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
        char pattern[] = "/tmp/time_lapse_run_XXXXXX";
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
        Set_Run_Stage_Observer(Observe, &observer);
    }

    void TearDown() override
    {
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

    void Load(const std::vector<float>& values, const std::string& tail_sections = "",
              const std::vector<Datum>& layout = Survey_Layout())
    {
        data_path = folder + "/series.dat";
        std::ofstream(data_path) << Time_Lapse_File_Text(values, tail_sections, layout);
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, model.get(), survey.get(), &y, data_path.c_str(), 1), 1);
        snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", data_path.c_str());
        Set_Inversion_Settings_From_Data(&si, survey.get(), model.get(), &y, nullptr);
        ASSERT_EQ(survey->data_loaded, 1);
        ASSERT_EQ(survey->ntime, Series);
        ASSERT_GT(model->nmodel_blocks, 0);
        model->icg = 0;
        model->data_compression = 0;
        model->data_compression_choice = 0;
        observer.model.assign(static_cast<size_t>(Series * model->nmodel_blocks), 0.0f);
        observer.residuals.assign(static_cast<size_t>(survey->num_data_total), 0.0f);  // data kept, all series
        results_path = folder + "/series.inv";
    }

    // New measured values of every series, with the geometric mean that
    // starts the model.
    void Set_Data(const std::vector<float>& values)
    {
        double log_sum = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            survey->app_res[i] = values[i];
            log_sum += std::log(values[i]);
        }
        survey->data_scale = std::exp(log_sum / static_cast<double>(values.size()));
    }

    int Run(int unattended = 1)
    {
        return Invert_Data_Set(&si, &Graphics_Settings, model.get(), survey.get(), data_path.c_str(), unattended,
                               results_path.c_str(), nullptr);
    }

    // The calculated data of one model on a mesh of nodes intervals per
    // spacing (the geometry of the first series, which all series share).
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
        EXPECT_EQ(Forward_Model_Resistivity(&si, s, m, &request), 0);
        Release_Forward_Model_Data(m);
        m->nenodes = saved_nodes;
        EXPECT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        return calc;
    }

    // The electrodes of the data in the order the data set holds them (the
    // reader sorts the data of a file); positions in metres from the first
    // grid line, the spacing being 1 m.
    std::vector<Datum> Loaded_Layout() const
    {
        const Survey_Data* s = survey.get();
        auto at = [](float v) { return static_cast<int>(std::lround(v)); };
        std::vector<Datum> d;
        for (int i = 0; i < s->num_data; ++i)
            d.push_back({{at(s->c1_x[i]), at(s->c1_y[i])},
                         {at(s->c2_x[i]), at(s->c2_y[i])},
                         {at(s->p1_x[i]), at(s->p1_y[i])},
                         {at(s->p2_x[i]), at(s->p2_y[i])}});
        return d;
    }

    bool In_Block(int cell) const
    {
        const int nx = Grid - 1, per_layer = nx * nx;
        const int layer = cell / per_layer, ix = cell % nx, iy = (cell % per_layer) / nx;
        return layer <= 1 && ix >= 1 && ix <= 2 && iy >= 1 && iy <= 2;
    }

    // Three series of data of the block at 100, 50 and 20 ohm.m in 100 ohm.m
    // (series 1 is the half-space), on the fine mesh, with noise of `noise`.
    std::vector<float> Block_Series_Data(float noise)
    {
        const float block[Series] = {100.0f, 50.0f, 20.0f};
        std::vector<float> all;
        Seed_Gaussian_Noise(31);
        for (int t = 0; t < Series; ++t) {
            std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
            for (int c = 0; c < model->nmodel_blocks; ++c)
                if (In_Block(c))
                    truth[static_cast<size_t>(c)] = block[t];
            std::vector<float> data = Forward(truth, 4);
            std::vector<float> e(data.size());
            Fill_Gaussian_Noise(static_cast<int64_t>(e.size()), e.data());
            for (size_t i = 0; i < data.size(); ++i)
                all.push_back(data[i] * (1.0f + noise * e[i]));
        }
        return all;
    }

    // 100 ln(rho_s / rho_1) of every cell of series s (from 0).
    std::vector<float> Change(int s) const
    {
        const int cells = model->nmodel_blocks;
        std::vector<float> c(static_cast<size_t>(cells));
        for (int i = 0; i < cells; ++i)
            c[i] = 100.0f * std::log(observer.model[s * cells + i] / observer.model[i]);
        return c;
    }

    // RMS of the residuals of series s (fraction), over the data the series
    // holds.
    float Series_Misfit(int s) const
    {
        const int first = survey->series_first[s], count = survey->series_data_count[s];
        double sum = 0;
        for (int i = first; i < first + count; ++i)
            sum += static_cast<double>(observer.residuals[i]) * observer.residuals[i];
        return static_cast<float>(std::sqrt(sum / count));
    }

    int Boxes_With(const char* part)
    {
        int count = 0;
        for (const Recorded_Box& b : Recorded_Boxes())
            count += b.text.find(part) != std::string::npos;
        return count;
    }

    System_Info_Record si;
    std::unique_ptr<Survey_Data> survey;
    std::unique_ptr<Inversion_Model> model;
    Observer_State observer;
    std::string folder, buffer, data_path, results_path;
};

// The block grows more conductive: for series 2 and 3 the most negative
// changes lie in the block, series 3's is the larger, the changes outside
// are smaller, and every series fits to its 2 % noise; the standard method
// with and without the Hessian time blocks and the incomplete method.
struct Method_Case {
    const char* name;
    int icg, time_blocks;
};

class Time_Lapse_Methods : public Time_Lapse_Run, public ::testing::WithParamInterface<Method_Case> {};

TEST_P(Time_Lapse_Methods, ThreeSeriesShowTheBlockChange)
{
    const Method_Case c = GetParam();
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    Set_Data(Block_Series_Data(0.02f));
    model->icg = c.icg;
    model->time_block_hessian = c.time_blocks;
    model->max_iterations = 4;
    Truncated_Elements_Held = 0;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    // The incomplete method holds the series blocks of the time-lapse file whole.
    if (c.icg == 2)
        EXPECT_EQ(Truncated_Elements_Held, static_cast<int64_t>(survey->num_data_total) * model->nparams);
    const int cells = model->nmodel_blocks;
    float block_change[Series] = {0, 0, 0};
    for (int s = 1; s < Series; ++s) {
        const std::vector<float> change = Change(s);
        std::vector<int> order(static_cast<size_t>(cells));
        for (int i = 0; i < cells; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) { return change[a] < change[b]; });
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(In_Block(order[k])) << "series " << s + 1 << " cell " << order[k] << " " << change[order[k]];
        float outside = 0;
        for (int i = 0; i < cells; ++i)
            if (In_Block(i))
                block_change[s] = std::min(block_change[s], change[i]);
            else
                outside = std::max(outside, std::fabs(change[i]));
        EXPECT_LT(outside, std::fabs(block_change[s])) << "series " << s + 1;
    }
    EXPECT_LT(block_change[2], block_change[1]);
    for (int s = 0; s < Series; ++s)
        EXPECT_LT(Series_Misfit(s), 0.03f) << "series " << s + 1;
}

INSTANTIATE_TEST_SUITE_P(Methods, Time_Lapse_Methods,
                         ::testing::Values(Method_Case{"StandardTimeBlocks", 0, 1},
                                           Method_Case{"StandardWholeHessian", 0, 0},
                                           Method_Case{"Incomplete", 2, 0}),
                         [](const ::testing::TestParamInfo<Method_Case>& info) { return info.param.name; });

// The same noise-free data three times: the three models agree to rounding.
TEST_F(Time_Lapse_Run, EqualSeriesGiveEqualModels)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
    for (int c = 0; c < model->nmodel_blocks; ++c)
        if (In_Block(c))
            truth[static_cast<size_t>(c)] = 20.0f;
    const std::vector<float> one = Forward(truth, 4);
    std::vector<float> data;
    for (int t = 0; t < Series; ++t)
        data.insert(data.end(), one.begin(), one.end());
    Set_Data(data);
    model->max_iterations = 3;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    for (int s = 1; s < Series; ++s)
        for (float c : Change(s))
            EXPECT_LT(std::fabs(c), 0.1f);
    // The run compresses time-lapse Jacobians for itself only: the user's
    // choice is back when it ends.
    EXPECT_EQ(model->data_compression_choice, 0u);
    EXPECT_EQ(model->data_compression, 0u);
}

// The model resolution is not calculated for time series data: the resolution
// step says so in the words it always used, as the box of an attended run
// (after the error beep) and as the temporary message of an unattended one,
// before the run's closing message, and the run completes.
TEST_F(Time_Lapse_Run, ResolutionRefusalReachesTheUserThroughTheRun)
{
    const char* const text =
        "Resolution values not calculated for time series data.\nYou can calculate for an individual data set.";
    for (int unattended = 0; unattended <= 1; ++unattended) {
        SCOPED_TRACE(unattended);
        Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
        model->max_iterations = 1;
        model->model_resolution = 1;
        si.Show_Messages_Flag = 1;
        Start_Box_Recording();
        ASSERT_EQ(Run(unattended), RUN_COMPLETED);
        const std::vector<Recorded_Box> boxes = Recorded_Boxes();
        size_t at = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            const bool box = boxes[i].title == "Error Message" && boxes[i].text == text;
            const bool lines = boxes[i].title == "Temporary Message" &&
                               boxes[i].text == std::string(text) + "\n";
            if (unattended ? lines : box) {
                EXPECT_EQ(at, boxes.size()) << "shown twice";
                at = i;
            }
        }
        ASSERT_LT(at, boxes.size());
        EXPECT_EQ(boxes[at].style, unattended ? (BOX_OK | BOX_ICON_INFORMATION) : (BOX_OK | BOX_ICON_EXCLAMATION));
        EXPECT_EQ(at + 1, boxes.size() - 1) << "the closing message follows it";
        EXPECT_EQ(model->model_resolution, 1u);
    }
}

// A time-lapse run that stops before its first iteration (its results file
// cannot be made) puts back the user's compression choice as well.
TEST_F(Time_Lapse_Run, StoppedRunPutsBackTheCompressionChoice)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    results_path = folder + "/no such folder/series.inv";
    EXPECT_NE(Run(), RUN_COMPLETED);
    EXPECT_EQ(model->data_compression_choice, 0u);
    EXPECT_EQ(model->data_compression, 0u);
}

// Series of unequal counts (values missing from series 2 and 3, the data
// kept series after series): noise-free data are fitted in every series and
// the block change of series 3 lies in the block.
TEST_F(Time_Lapse_Run, SeriesWithMissingDataLandRight)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    std::vector<float> data = Block_Series_Data(0.0f);
    const std::vector<Datum> layout = Loaded_Layout();
    Release_Survey_Data_Record(survey.get());
    survey = Make_Survey();
    int missing = 0;
    for (int i = 0; i < Data_Count; i += 7) {
        data[Data_Count + i] = 0.0f;  // a 0 marks a value not measured
        ++missing;
    }
    for (int i = 3; i < Data_Count; i += 5) {
        data[2 * Data_Count + i] = 0.0f;
        ++missing;
    }
    Load(data, "", layout);
    ASSERT_EQ(survey->num_data_total, Series * Data_Count - missing);
    for (int i = 0; i < Data_Count; ++i)
        ASSERT_NEAR(survey->app_res[i], data[i], 1e-4f * data[i]) << "the data set keeps the file's order";
    ASSERT_LT(survey->series_data_count[2], survey->series_data_count[0]);
    model->max_iterations = 4;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    for (int s = 0; s < Series; ++s)
        EXPECT_LT(Series_Misfit(s), 0.025f) << "series " << s + 1;
    const std::vector<float> change = Change(2);
    const int lowest = static_cast<int>(std::min_element(change.begin(), change.end()) - change.begin());
    EXPECT_TRUE(In_Block(lowest)) << lowest << " " << change[lowest];
    EXPECT_LT(change[lowest], -100.0f);
}

// The forward model of series 2 writes only series 2's calculated values and
// misfits, and they equal the one-data-set driver's on series 2's data.
TEST_F(Time_Lapse_Run, SeriesForwardModelWritesItsOwnPart)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    std::vector<float> data = Block_Series_Data(0.0f);
    Set_Data(data);
    Set_Surface_Topography_Nodes(survey.get(), model.get(), &si, nullptr);
    const int n = Data_Count, cells = model->nmodel_blocks;
    std::vector<float> rho(static_cast<size_t>(Series * cells), 100.0f);
    for (int c = 0; c < cells; ++c)
        if (In_Block(c))
            rho[cells + c] = 50.0f;
    std::vector<float> calc(static_cast<size_t>(Series * n), -1.0f), misfit(calc), weights(calc.size(), 1.0f),
        errors(calc.size(), 1.0f);
    float rms = 0;
    const Forward_Model_Request request =
        Plain_Forward_Request(rho.data(), survey->app_res, n, calc.data(),
                              misfit.data(), &rms, weights.data(), errors.data());
    ASSERT_EQ(Forward_Model_Select(&si, survey.get(), model.get(), 1, &request), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(calc[i], -1.0f);
        EXPECT_EQ(misfit[i], -1.0f);
        EXPECT_EQ(calc[2 * n + i], -1.0f);
    }
    // Series 2 alone as a one-data-set forward model on the same mesh.
    std::vector<float> alone(static_cast<size_t>(n)), alone_misfit(alone);
    float alone_rms = 0;
    Survey_Data view;
    ASSERT_EQ(Make_Series_View(survey.get(), 1, &view), 0);
    Forward_Model_Request alone_request = request;
    alone_request.model_res = rho.data() + cells;
    alone_request.calc = alone.data();
    alone_request.obs = view.app_res;
    alone_request.rms = &alone_rms;
    alone_request.misfit = alone_misfit.data();
    ASSERT_EQ(Forward_Model_Resistivity(&si, &view, model.get(), &alone_request), 0);
    End_Series_View(survey.get(), &view);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(calc[n + i], alone[i]);
        EXPECT_EQ(misfit[n + i], alone_misfit[i]);
        // Noise-free data of that very model on a finer mesh: close.
        EXPECT_NEAR(calc[n + i] / data[n + i], 1.0f, 0.05f);
    }
    EXPECT_EQ(rms, alone_rms);
    Release_Forward_Model_Data(model.get());
}

// The results file of a time-lapse run: the reader finds three series with
// their times and unit, and the display buffer holds iteration i, series s at
// ((i - 1) S + s - 1) x cells equal to the run's model, and the calculated
// values of every series as the file lists them. A Quit after the first
// iteration leaves a file the reader takes; so do data with values missing
// from series 2 and 3, whose series list fewer calculated values.
TEST_F(Time_Lapse_Run, ResultsFileRoundTrip)
{
    for (int quit : {0, 1, 2}) {
        SCOPED_TRACE(quit == 1 ? "quit after iteration 1" : quit == 2 ? "values missing" : "completed");
        // Data that vary from datum to datum and from series to series.
        std::vector<float> data;
        for (int t = 0; t < Series; ++t)
            for (int i = 0; i < Data_Count; ++i)
                data.push_back(100.0f * (1.0f + 0.05f * std::sin(0.37f * i)) * (1.0f - 0.1f * t));
        Load(data);
        Set_Data(data);
        if (quit == 2) {
            // One value missing from series 2 (a 0), two from series 3.
            const std::vector<Datum> layout = Loaded_Layout();
            Release_Survey_Data_Record(survey.get());
            survey = Make_Survey();
            data[Data_Count + 5] = 0.0f;
            data[2 * Data_Count + 1] = 0.0f;
            data[2 * Data_Count + 17] = 0.0f;
            Load(data, "", layout);
        }
        const bool gaps = quit == 2;
        if (gaps)
            quit = 0;
        model->max_iterations = 2;
        observer.quit_after_saved = quit;
        ASSERT_EQ(Run(), quit ? RUN_STOPPED : RUN_COMPLETED);
        User_Abort_Flag = 0;
        const int iterations = observer.iterations;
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
        const Results_Display_Data* d = Results_Display(display_model.get());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->iterations_read, iterations);
        EXPECT_EQ(d->series, Series);
        EXPECT_EQ(display_survey->ntime, Series);
        EXPECT_STREQ(display_survey->time_unit, "Days");
        EXPECT_FLOAT_EQ(display_survey->time_interval[1], 3.0f);
        EXPECT_FLOAT_EQ(display_survey->time_interval[2], 7.5f);
        const int cells = model->nmodel_blocks;
        FILE* f = std::fopen(si.Rt2file_X_Path, "rb");
        ASSERT_NE(f, nullptr);
        std::vector<float> last(static_cast<size_t>(Series * cells));
        ASSERT_EQ(fseeko(f, static_cast<off_t>(4) * (iterations - 1) * Series * cells, SEEK_SET), 0);
        ASSERT_EQ(std::fread(last.data(), 4, last.size(), f), last.size());
        std::fclose(f);
        for (size_t k = 0; k < last.size(); ++k)
            EXPECT_NEAR(last[k], observer.model[k], 1e-3f * observer.model[k]) << k;
        // The calculated values of the last iteration, field by field: the
        // file's own text of each series (read here up to its misfit line)
        // against the display buffer, which holds every series in the full
        // layout with 0 for a value not measured.
        {
            std::ifstream in(results_path);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const int64_t n = display_survey->num_data;
            ASSERT_EQ(n, Data_Count);
            std::vector<float> shown(static_cast<size_t>(Series * n));
            FILE* g = std::fopen(si.Rm2file_X_Path, "rb");
            ASSERT_NE(g, nullptr);
            ASSERT_EQ(fseeko(g, static_cast<off_t>(4) * (iterations - 1) * Series * n, SEEK_SET), 0);
            ASSERT_EQ(std::fread(shown.data(), 4, shown.size(), g), shown.size());
            std::fclose(g);
            const int expected_missing[Series] = {0, gaps ? 1 : 0, gaps ? 2 : 0};
            for (int t = 0; t < Series; ++t) {
                SCOPED_TRACE(t + 1);
                const std::string heading = "TIME DATA SERIES " + std::to_string(t + 1) + "\n";
                const size_t at = text.rfind(heading);
                ASSERT_NE(at, std::string::npos);
                std::istringstream block(text.substr(at + heading.size()));
                std::vector<float> listed;
                std::string word;
                while (block >> word && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '.'))
                    listed.push_back(std::strtof(word.c_str(), nullptr));
                ASSERT_FALSE(listed.empty());
                listed.pop_back();  // the misfit
                ASSERT_EQ(static_cast<int64_t>(listed.size()), n - expected_missing[t]);
                size_t next = 0;
                int missing = 0;
                for (int64_t m = 0; m < n; ++m) {
                    const float v = shown[static_cast<size_t>(t * n + m)];
                    if (display_survey->data_valid[t * n + m] != 1) {
                        ++missing;
                        EXPECT_EQ(v, 0.0f) << m;
                    } else {
                        ASSERT_LT(next, listed.size());
                        EXPECT_FLOAT_EQ(v, listed[next++]) << m;
                    }
                }
                EXPECT_EQ(missing, expected_missing[t]);
                EXPECT_EQ(next, listed.size());
            }
        }
        Destroy_Inversion_Model(display_model.get());
        Release_Survey_Data_Record(display_survey.get());
        Release_Survey_Data_Record(survey.get());
        survey = Make_Survey();
    }
}

// A data file with a fixed region: the run leaves it out (time-lapse data)
// but the data set keeps it, so the file written back still has it.
TEST_F(Time_Lapse_Run, FixedRegionsStayInTheDataSet)
{
    const std::string fixed = "FIXED REGIONS\n1\nR\n1.000  1.000  0.000\n2.000  2.000  0.500\n50.000\n1.0\n";
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f), fixed);
    const int regions = survey->num_fixed;
    ASSERT_EQ(regions, 1);
    model->max_iterations = 1;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(survey->num_fixed, regions);
}

// Sensitivity damping of time-lapse data: the weights of the cells come
// from the first series' Jacobian of the starting model, so the standard
// method (model-order file) and the incomplete method (row file) give the
// same weights, which differ from cell to cell.
TEST_F(Time_Lapse_Run, SensitivityWeightsFromTheFirstSeries)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    Set_Data(Block_Series_Data(0.0f));
    std::vector<float> weights[2];
    for (int icg : {0, 2}) {
        model->icg = icg;
        model->use_sensitivity_damping = 1;
        model->max_iterations = 1;
        ASSERT_EQ(Run(), RUN_COMPLETED) << icg;
        weights[icg / 2].assign(model->sensitivity_weight, model->sensitivity_weight + model->nmodel_blocks);
    }
    for (int c = 0; c < model->nmodel_blocks; ++c)
        EXPECT_NEAR(weights[0][c], weights[1][c], 1e-4f * weights[0][c]) << c;
    const auto [low, high] = std::minmax_element(weights[0].begin(), weights[0].end());
    EXPECT_GT(*high, *low);
    EXPECT_GT(*high, 1.0f);
}

// The L-curve on time-lapse data with a time constraint: the run completes
// and fits every series (within the 3 iterations), the damping curve leaves a factor in the trial
// range and the cross-time curve moves the run's cross-time factor by its
// rule; no filter file of the curve is left behind.
TEST_F(Time_Lapse_Run, LCurveChoosesBothFactors)
{
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    Set_Data(Block_Series_Data(0.0f));
    model->use_lcurve = 1;
    model->timelapse_constraint = 1;
    model->max_iterations = 3;
    model->initial_damping = 0.3f;
    model->min_damping = 0.1f;
    const float cross = model->cross_time_damping;
    ASSERT_EQ(Run(), RUN_COMPLETED);
    EXPECT_FLOAT_EQ(model->min_damping, 0.1f);
    EXPECT_GT(model->lcurve_damping, 0.3f * 0.01f * 0.99f);
    EXPECT_LT(model->lcurve_damping, 0.3f * 100.0f * 1.01f);
    EXPECT_NE(model->run_cross_time_damping, cross);
    EXPECT_GT(model->run_cross_time_damping, 0.0f);
    EXPECT_FLOAT_EQ(model->cross_time_damping, cross);
    for (int s = 0; s < Series; ++s)
        EXPECT_LT(Series_Misfit(s), 0.05f) << "series " << s + 1;
    EXPECT_TRUE(std::filesystem::is_empty(buffer));
}

// The positivity constraint: a block that grows more resistive (types 1
// and 3, which forbid it) or more conductive (types 2 and 4). After the
// refinement every later series lies on the allowed side of the first (types
// 1 and 2) or of the previous series (3 and 4) within the overshoot d; the
// refinement appends its models to the results file; and at every model it
// accepts the Jacobian files hold the Jacobian of that model (a fresh
// forward model and Jacobian of it writes the same files).
struct Positivity_Case {
    const char* name;
    int type, icg, time_blocks;
    float block[Series];
    int missing = 0;  // 1: values missing from series 2 and 3 (series of unequal counts)
};

class Time_Lapse_Positivity : public Time_Lapse_Run, public ::testing::WithParamInterface<Positivity_Case> {
protected:
    static std::vector<char> File_Bytes(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // At every model the refinement saves: the Jacobian files against a
    // fresh forward model and Jacobian of the same model.
    static void Check_Jacobian(int stage, int iteration, const Lsq3d* lsq, const Run_Timing* timing, void* context)
    {
        auto* self = static_cast<Time_Lapse_Positivity*>(context);
        Observe(stage, iteration, lsq, timing, &self->observer);
        if (stage != STAGE_ITERATION_SAVED || iteration <= self->model->max_iterations)
            return;
        self->refinement_models += 1;
        // The standard method's model-order file, or the incomplete
        // method's row file; and the time-lapse file they are made from.
        const int slot = self->model->icg >= 2 ? Jacobian_Row_File_Slot : Jacobian_File_Slot;
        const char* files[2] = {self->model->buffer_file_names[slot], self->model->buffer_file_names[24]};
        std::vector<char> before[2];
        for (int i = 0; i < 2; ++i)
            before[i] = File_Bytes(files[i]);
        Lsq3d* run = const_cast<Lsq3d*>(lsq);
        const float rms = run->rms;
        ASSERT_EQ(LS_Forward_Model_Call(&self->si, self->model.get(), self->survey.get(), run, nullptr), 0);
        EXPECT_FLOAT_EQ(run->rms, rms);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(before[i].empty()) << files[i];
            EXPECT_TRUE(before[i] == File_Bytes(files[i])) << files[i] << " after model " << iteration;
        }
    }

    int refinement_models = 0;
};

TEST_P(Time_Lapse_Positivity, LaterSeriesKeepToTheirSide)
{
    const Positivity_Case c = GetParam();
    Load(std::vector<float>(static_cast<size_t>(Series * Data_Count), 100.0f));
    std::vector<float> all;
    for (int t = 0; t < Series; ++t) {
        std::vector<float> truth(static_cast<size_t>(model->nmodel_blocks), 100.0f);
        for (int k = 0; k < model->nmodel_blocks; ++k)
            if (In_Block(k))
                truth[static_cast<size_t>(k)] = c.block[t];
        const std::vector<float> data = Forward(truth, 4);
        all.insert(all.end(), data.begin(), data.end());
    }
    if (c.missing) {
        const std::vector<Datum> layout = Loaded_Layout();
        Release_Survey_Data_Record(survey.get());
        survey = Make_Survey();
        for (int i = 0; i < Data_Count; i += 6)
            all[Data_Count + i] = 0.0f;  // a 0 marks a value not measured
        for (int i = 2; i < Data_Count; i += 4)
            all[2 * Data_Count + i] = 0.0f;
        Load(all, "", layout);
        ASSERT_LT(survey->series_data_count[2], survey->series_data_count[1]);
    } else {
        Set_Data(all);
    }
    model->icg = c.icg;
    model->time_block_hessian = c.time_blocks;
    model->max_iterations = 1;
    model->positivity_used = c.type;
    model->positivity_iterations = 2;
    model->positivity_overshoot = 0.01f;
    const float sm = static_cast<float>(model->sm);
    Set_Run_Stage_Observer(Check_Jacobian, this);
    ASSERT_EQ(Run(), RUN_COMPLETED);
    EXPECT_EQ(refinement_models, 3) << "the truncated model and two refinements";
    EXPECT_EQ(observer.iterations, 4);
    EXPECT_EQ(static_cast<float>(model->sm), sm);
    const int cells = model->nmodel_blocks;
    const float d = model->positivity_overshoot;
    const bool increase = c.type == 2 || c.type == 4;
    const bool monotonic = c.type == 3 || c.type == 4;
    float worst = 0;
    for (int s = 1; s < Series; ++s)
        for (int k = 0; k < cells; ++k) {
            const float later = observer.model[s * cells + k];
            const float earlier = observer.model[(monotonic ? s - 1 : 0) * cells + k];
            const float ratio = increase ? earlier / later : later / earlier;
            worst = std::max(worst, ratio);
        }
    EXPECT_LE(worst, 1.0f + d + 1e-4f);
    // The results file holds the refinement's models too.
    std::ifstream in(results_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Iteration " + std::to_string(observer.iterations) + " -"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Time_Lapse_Positivity,
    ::testing::Values(Positivity_Case{"DecreaseFromFirst", 1, 0, 0, {100.0f, 150.0f, 250.0f}},
                      Positivity_Case{"IncreaseFromFirst", 2, 0, 1, {100.0f, 60.0f, 30.0f}},
                      Positivity_Case{"DecreaseMonotonic", 3, 2, 0, {100.0f, 250.0f, 150.0f}},
                      Positivity_Case{"IncreaseMonotonic", 4, 0, 0, {100.0f, 40.0f, 70.0f}},
                      Positivity_Case{"UnequalSeriesTimeBlocks", 1, 0, 1, {100.0f, 150.0f, 250.0f}, 1}),
    [](const ::testing::TestParamInfo<Positivity_Case>& info) { return info.param.name; });

}  // namespace

