// Whole inversion runs of a trapezoidal-grid data set whose electrodes
// stood elsewhere than recorded: the run moves them back towards where the
// data were measured, under the smoothness and under the blocky constraint
// of the shifts, and writes their shifts into the results file, which reads
// back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/batch_inversion.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "settings/read_command.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Grid = 6;
// What the damped shift inversion recovers of a known displacement. Its
// regularisation keeps part of every move, and a finer mesh is the reference:
// at 3 and 4 nodes per spacing a run settles at 0.74 of the displacement
// (projection) and at 0.46 of the y move of the IP survey's electrode, with
// either cell matrix of the finite elements; the 2-node runs are held to
// these bounds, a tenth below.
constexpr double Recovered_Projection = 0.7;
constexpr double Recovered_Share_Of_A_Move = 0.42;

// Dipole-dipole data of dipole length 1 and n = 1 .. 3 along every line in x
// and y: C2 C1 P1 P2 in a row; (x, y) of C1, C2, P1, P2.
std::vector<std::array<int, 8>> Layout()
{
    std::vector<std::array<int, 8>> d;
    for (int line = 0; line < Grid; ++line)
        for (int n = 1; n <= 3; ++n)
            for (int i = 0; i + n + 2 < Grid; ++i) {
                d.push_back({i + 1, line, i, line, i + n + 1, line, i + n + 2, line});
                d.push_back({line, i + 1, line, i, line, i + n + 1, line, i + n + 2});
            }
    return d;
}

struct Point {
    double x, y;
};

// 1/C1P1 - 1/C1P2 - 1/C2P1 + 1/C2P2 of electrodes on the surface.
double Inverse_Distance_Sum(const Point& c1, const Point& c2, const Point& p1, const Point& p2)
{
    auto inv = [](const Point& a, const Point& b) { return 1.0 / std::hypot(a.x - b.x, a.y - b.y); };
    return inv(c1, p1) - inv(c1, p2) - inv(c2, p1) + inv(c2, p2);
}

// With ip_mv > 0 every datum has that chargeability (mV/V).
// values: the apparent resistivity of every datum (100 ohm m without them).
std::string Data_File_Text(double ip_mv = 0, const std::vector<double>* values = nullptr)
{
    std::ostringstream out;
    out << "Trapezoidal grid with moved electrodes\n" << Grid << "," << Grid << "\nTrapezoidal grid\n"
        << "Location of electrodes given line by line\n";
    for (int j = 0; j < Grid; ++j) {
        out << "Row " << j + 1 << " electrodes coordinates\n";
        for (int i = 0; i < Grid; ++i)
            out << i << ".0 " << j << ".0 0.0\n";
    }
    out << "Type of geometric factor (0=horizontal distance, 1=linear distance, 2=user defined)\n0\n11\n0\n"
        << "Type of data (0=Apparent Resistivity,1=Resistance)\n0\nNumber of data points\n";
    const auto d = Layout();
    out << d.size() << "\n";
    if (ip_mv > 0)
        out << "IP present\nChargeability\nmV/V\n0.12,1.0\n";
    for (size_t k = 0; k < d.size(); ++k) {
        out << "4";
        for (int v : d[k])
            out << " " << v;
        if (values)
            out << " " << std::setprecision(9) << (*values)[k];
        else
            out << " 100.0";
        if (ip_mv > 0)
            out << " " << ip_mv;
        out << "\n";
    }
    out << "0\n0\n0\n0\n0\n";
    return out.str();
}

// The misfit of the starting model and of every iteration, and the blocky
// form's flag as each iteration's filter left it.
struct Run_Record {
    float start = -1;
    std::vector<float> misfit;
    int64_t cells = 0;
    std::vector<float> ip_model;  // V/V, the last IP iteration saved
    std::vector<float> series_models;  // every series' model of the last iteration saved
    const Inversion_Model* model = nullptr;  // its cells, for series_models
    int series = 1;
    int data_factor = 0;  // rows of the resistivity step per datum, as the run set them
};

void Observe(int stage, int, const Lsq3d* lsq, const Run_Timing*, void* context)
{
    Run_Record* record = static_cast<Run_Record*>(context);
    if (stage == STAGE_STARTING_MODEL) {
        record->start = lsq->rms;
        record->data_factor = lsq->data_factor;
    }
    if (stage == STAGE_ITERATION_SAVED) {
        record->misfit.push_back(lsq->rms);
        if (lsq->rt && record->model && record->model->nmodel_blocks > 0)
            record->series_models.assign(lsq->rt, lsq->rt + record->series * record->model->nmodel_blocks);
        // The complex resistivity model refines the IP model in every
        // iteration.
        if (lsq->ip_model && record->model && record->model->use_complex_model == 1 &&
            record->model->nmodel_blocks > 0)
            record->ip_model.assign(lsq->ip_model, lsq->ip_model + record->series * record->model->nmodel_blocks);
    }
    if (stage == STAGE_IP_ITERATION_SAVED && lsq->ip_model)
        record->ip_model.assign(lsq->ip_model, lsq->ip_model + record->cells);
}

// A survey and model record sized for the small grid.
struct Records {
    std::unique_ptr<Survey_Data> survey = std::make_unique<Survey_Data>();
    std::unique_ptr<Inversion_Model> model = std::make_unique<Inversion_Model>();
    bool ready = false;

    Records()
    {
        const System_Info_Record& si = System_Info;
        Survey_Limits limits;
        limits.data_points = si.Max_Data_Points;
        limits.electrode_positions = si.Max_Electrode_Positions;
        limits.time_series = si.Max_Time_Series;
        limits.point_electrodes = 10;
        limits.long_electrodes = 10;
        limits.boreholes = 4;
        limits.borehole_electrodes = 40;
        limits.fixed_regions = 10;
        ready = Init_Survey_Data_Record(survey.get()) == 0 && Allocate_Data_Arrays(survey.get(), &limits) == 0 &&
                Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                      si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes) == 0 &&
                Allocate_Inversion_Model_Members(model.get()) == 0;
    }
    ~Records()
    {
        Inversion_Model* m = model.get();
        if (m->results_display) {
            Release_Results_Display_Data(m->results_display);
            delete m->results_display;
            m->results_display = nullptr;
        }
        Free_Model_Arrays(m);
        Release_Inversion_Model_Part_B(&m->user_layers);
        Release_Inversion_Model_Part_C(&m->positivity);
        Release_Inversion_Model_Part_E(&m->elec_position);
        Release_Survey_Data_Record(survey.get());
    }
};

// The shift section of the results file: x, y, z of every grid electrode's
// final position and shift, in grid-row order. Empty when it is missing.
struct Listed_Shifts {
    std::vector<std::array<double, 3>> final_position, shift;
};

Listed_Shifts Read_Shift_Section(const std::string& path)
{
    Listed_Shifts listed;
    std::ifstream in(path);
    std::string line;
    bool found = false;
    while (!found && std::getline(in, line))
        found = line.find("Shift in electrodes positions") != std::string::npos;
    if (!found)
        return listed;
    listed.final_position.resize(Grid * Grid);
    listed.shift.resize(Grid * Grid);
    for (int k = 0; k < Grid * Grid; ++k) {
        if (!std::getline(in, line))
            return {};
        for (char& c : line)
            if (c == ',')
                c = ' ';
        std::istringstream row(line);
        int i = 0, j = 0;
        double v[9];
        row >> i >> j;
        for (double& x : v)
            row >> x;
        if (!row || i < 1 || i > Grid || j < 1 || j > Grid)
            return {};
        const int r = (j - 1) * Grid + (i - 1);
        listed.final_position[r] = {v[3], v[4], v[5]};
        listed.shift[r] = {v[6], v[7], v[8]};
    }
    return listed;
}

// How a run with one constraint of the shifts must end: each moved
// coordinate recovers at least `recovered` of its true shift with its sign,
// every other coordinate moves at most `others`, the misfit (RMS of the log
// residuals, in percent) ends below `misfit_percent`.
struct Shift_Case {
    const char* what;
    int constraint;  // 1 smoothness (L2), 2 blocky (L1)
    double recovered, others, misfit_percent;
    int blocky_in_force;
    int iterations;
};

}  // namespace

namespace {

// The shared records of a run in a new folder of this process (*folder),
// its buffer files in folder/buffer/, with limits for small surveys.
void Prepare_Run_Folder(std::string* folder);

// The runs on the data of moved electrodes: both constraints of the shifts,
// or (with_ip) the smoothness form and the same data with IP values.
void Moved_Electrode_Runs(bool with_ip)
{
    std::string folder;
    ASSERT_NO_FATAL_FAILURE(Prepare_Run_Folder(&folder));
    System_Info_Record& si = System_Info;

    Records run, shown;
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(shown.ready);
    Survey_Data* s = run.survey.get();
    Inversion_Model* m = run.model.get();

    // The data: a uniform 100 ohm m ground measured with three electrodes
    // elsewhere than recorded, point-source potentials of the half-space at
    // the true places made apparent resistivities with the geometric factors
    // of the recorded places, with 2 % noise, written into the data file.
    struct Move {
        int row, axis;
        double by;
    };
    const Move moves[3] = {{14, 0, 0.25}, {21, 0, 0.25}, {15, 1, 0.2}};
    std::vector<double> values;
    {
        std::vector<Point> truth(Grid * Grid);
        for (int r = 0; r < Grid * Grid; ++r)
            truth[r] = {static_cast<double>(r % Grid), static_cast<double>(r / Grid)};
        for (const Move& v : moves)
            (v.axis == 0 ? truth[v.row].x : truth[v.row].y) += v.by;
        const auto d = Layout();
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.02);
        for (size_t i = 0; i < d.size(); ++i) {
            auto at = [&](int e) { return truth[d[i][2 * e + 1] * Grid + d[i][2 * e]]; };
            auto grid = [&](int e) {
                return Point{static_cast<double>(d[i][2 * e]), static_cast<double>(d[i][2 * e + 1])};
            };
            values.push_back(100.0 * Inverse_Distance_Sum(at(0), at(1), at(2), at(3)) /
                             Inverse_Distance_Sum(grid(0), grid(1), grid(2), grid(3)) * (1.0 + noise(random)));
        }
    }
    const std::string data_path = folder + "/moved.dat";
    std::ofstream(data_path) << Data_File_Text(0, &values);
    int y = 0;
    ASSERT_EQ(Read_Data_File(nullptr, &si, m, s, &y, data_path.c_str(), 1), 1);
    Set_Inversion_Settings_From_Data(&si, s, m, &y, nullptr);
    ASSERT_EQ(s->grid_type, 2u);
    const int n = s->num_data;
    ASSERT_EQ(static_cast<size_t>(n), values.size());
    std::vector<Electrode_Position_Record> recorded(s->elec_pos, s->elec_pos + Grid * Grid);
    const std::vector<float> measured(s->app_res, s->app_res + n);
    {
        double log_sum = 0;
        for (float v : measured)
            log_sum += std::log(v);
        s->data_scale = std::exp(log_sum / n);
    }


    // The smoothness form recovers the moved electrodes; its neighbours take
    // up part of their shifts, since the in-line data fix mostly the gaps
    // between neighbours (0.077 measured for the electrode next to a moved
    // one in x). The blocky form (the default), reweighted from the shifts
    // of the first iteration, holds them near where that iteration put them
    // and every other electrode still. On these analytic data the smoothness
    // form recovers 0.47 of the y shift of electrode 15 (0.46 at 4 nodes per
    // spacing).
    const Shift_Case cases[] = {{"smoothness (L2)", 1, Recovered_Share_Of_A_Move, 0.1, 3.0, 0, 3},
                                {"blocky (L1)", 2, 0.25, 0.05, 10.0, 1, 2}};
    Listed_Shifts smooth_shifts;  // the smoothness form's, for the IP run below
    for (const Shift_Case& c : cases) {
        if (with_ip && c.constraint != 1)
            continue;
        SCOPED_TRACE(c.what);
        std::copy(measured.begin(), measured.end(), s->app_res);
        Start_Box_Recording();
        const std::string results_path = folder + "/moved_" + std::to_string(c.constraint) + ".inv";
        // The run, with "Allow electrodes positions to change".
        m->electrodes_move = 1;
        m->max_iterations = c.iterations;
        m->elec_shift_damping_type = static_cast<uint32_t>(c.constraint);
        Run_Record record;
        Set_Run_Stage_Observer(Observe, &record);
        const int outcome = Check_Grid_And_Invert(&si, &Graphics_Settings, m, s, data_path.c_str(), 1,
                                                  results_path.c_str(), nullptr);
        Set_Run_Stage_Observer(nullptr, nullptr);
        // An unattended run only shows its passing temporary messages.
        for (const Recorded_Box& b : Recorded_Boxes())
            if (b.title != "Temporary Message")
                ADD_FAILURE() << b.title << ": " << b.text;
        ASSERT_EQ(outcome, RUN_COMPLETED);
        ASSERT_FALSE(record.misfit.empty());
        // The misfit is the RMS of the log residuals, a fraction.
        EXPECT_LT(100.0 * record.misfit.back(), c.misfit_percent);
        EXPECT_LT(record.misfit.back(), record.start);
        EXPECT_EQ(static_cast<int>(s->elec_filter_scaled), c.blocky_in_force);
        EXPECT_EQ(m->electrodes_move, 1);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(m->elec_damping_transformed[a], m->elec_damping[a]);
        for (int r = 0; r < Grid * Grid; ++r) {  // the data set as it was read
            EXPECT_EQ(s->elec_pos[r].x, recorded[r].x);
            EXPECT_EQ(s->elec_pos[r].z, recorded[r].z);
        }

        // The shifts as the results file lists them.
        const Listed_Shifts listed = Read_Shift_Section(results_path);
        ASSERT_EQ(listed.shift.size(), static_cast<size_t>(Grid * Grid));
        if (c.constraint == 1)
            smooth_shifts = listed;
        for (int r = 0; r < Grid * Grid; ++r)
            for (int a = 0; a < 3; ++a) {
                const Move* moved = nullptr;
                for (const Move& v : moves)
                    if (v.row == r && v.axis == a)
                        moved = &v;
                const double got = listed.shift[r][a];
                if (moved)
                    EXPECT_GE(got / moved->by, c.recovered) << "electrode " << r << " axis " << a;
                else
                    EXPECT_LE(std::fabs(got), c.others) << "electrode " << r << " axis " << a;
            }

        // The results file reads back, with the electrodes of the last
        // iteration where the shift section puts them.
        Inversion_Model* shown_model = shown.model.get();
        ASSERT_EQ(Read_Inversion_File(1, &si, shown_model, shown.survey.get(), results_path.c_str(), nullptr), 1);
        const Results_Display_Data* d = Results_Display(shown_model);
        ASSERT_EQ(d->iterations_read, static_cast<int>(record.misfit.size()));
        ASSERT_EQ(d->electrode_sets, d->iterations_read + 1);
        const Electrode_Position_Record* last = d->iteration_electrodes + Grid * Grid * d->iterations_read;
        for (int r = 0; r < Grid * Grid; ++r) {
            EXPECT_NEAR(last[r].x, listed.final_position[r][0], 2e-4) << r;
            EXPECT_NEAR(last[r].y, listed.final_position[r][1], 2e-4) << r;
            EXPECT_NEAR(last[r].z, listed.final_position[r][2], 2e-4) << r;
        }
    }

    // The same data with a uniformly chargeable ground of 20 mV/V (whatever
    // the resistivities, its apparent chargeability is then 20 mV/V): the
    // sequential IP method moves the electrodes as the resistivity run does
    // and finds 20 mV/V in every cell. (The complex resistivity model is run
    // by ComplexModelMovesTheElectrodesThroughABatchList.)
    if (with_ip) {
        Records ip_run;
        ASSERT_TRUE(ip_run.ready);
        Survey_Data* ips = ip_run.survey.get();
        Inversion_Model* ipm = ip_run.model.get();
        const std::string ip_path = folder + "/moved_ip.dat";
        std::ofstream(ip_path) << Data_File_Text(20.0);
        ASSERT_EQ(Read_Data_File(nullptr, &si, ipm, ips, &y, ip_path.c_str(), 1), 1);
        Set_Inversion_Settings_From_Data(&si, ips, ipm, &y, nullptr);
        ASSERT_GT(ips->ip_type, 0u);
        ASSERT_EQ(ips->num_data, n);
        // The reader puts the data of both files in the same order.
        std::copy(measured.begin(), measured.end(), ips->app_res);
        ips->data_scale = s->data_scale;
        struct IP_Case {
            const char* what;
            int complex;
        } ip_cases[] = {{"sequential IP method", 0}};
        for (const IP_Case& c : ip_cases) {
            SCOPED_TRACE(c.what);
            Start_Box_Recording();
            const std::string results_path = folder + "/moved_ip_" + std::to_string(c.complex) + ".inv";
            ipm->electrodes_move = 1;
            ipm->max_iterations = 3;
            ipm->elec_shift_damping_type = 1;
            ipm->use_complex_model = static_cast<uint32_t>(c.complex);
            ipm->ip_method = 1;
            ipm->ip_proceed_auto = 1;
            const int shown_messages = si.Show_Messages_Flag;
            si.Show_Messages_Flag = 1;  // the refusal's passing message is recorded
            Run_Record record;
            record.cells = ipm->nmodel_blocks;
            Set_Run_Stage_Observer(Observe, &record);
            const int outcome = Check_Grid_And_Invert(&si, &Graphics_Settings, ipm, ips, ip_path.c_str(), 1,
                                                      results_path.c_str(), nullptr);
            Set_Run_Stage_Observer(nullptr, nullptr);
            si.Show_Messages_Flag = shown_messages;
            for (const Recorded_Box& b : Recorded_Boxes())
                EXPECT_EQ(b.text.find("read error"), std::string::npos) << b.title << ": " << b.text;
            for (const Recorded_Box& b : Recorded_Boxes())
                if (b.title != "Temporary Message")
                    ADD_FAILURE() << b.title << ": " << b.text;
            ASSERT_EQ(outcome, RUN_COMPLETED);
            ASSERT_FALSE(record.misfit.empty());
            EXPECT_LT(100.0 * record.misfit.back(), 3.0);
            ASSERT_EQ(record.ip_model.size(), static_cast<size_t>(ipm->nmodel_blocks));
            for (size_t k = 0; k < record.ip_model.size(); ++k)
                EXPECT_NEAR(1000.0 * record.ip_model[k], 20.0, 1.0) << "cell " << k;
            const Listed_Shifts listed = Read_Shift_Section(results_path);
            ASSERT_EQ(listed.shift.size(), static_cast<size_t>(Grid * Grid));
            for (const Move& v : moves)
                EXPECT_GE(listed.shift[v.row][v.axis] / v.by, Recovered_Share_Of_A_Move)
                    << "electrode " << v.row << " axis " << v.axis;
            // The resistivity stage does not see the IP values: its shifts
            // are those of the run without them.
            ASSERT_EQ(smooth_shifts.shift.size(), listed.shift.size());
            for (int r = 0; r < Grid * Grid; ++r)
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(listed.shift[r][a], smooth_shifts.shift[r][a], 2e-3) << r << " " << a;
            // The calculated chargeabilities of the results file, read back.
            Inversion_Model* shown_model = shown.model.get();
            ASSERT_EQ(Read_Inversion_File(1, &si, shown_model, shown.survey.get(), results_path.c_str(), nullptr),
                      1);
            const Results_Display_Data* d = Results_Display(shown_model);
            ASSERT_NE(d->calculated_ip, nullptr);
            ASSERT_GE(d->datum_entries, static_cast<int64_t>(n));
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(d->calculated_ip[i], 20.0, 0.5) << "datum " << i;
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

TEST(ElectrodeRun, MovedElectrodesAreFoundAgain) { Moved_Electrode_Runs(false); }

TEST(ElectrodeRun, IPDataMoveTheElectrodesAsTheResistivityRunDoes) { Moved_Electrode_Runs(true); }

namespace {

struct Move {
    int row, axis;
    double by;
};
const Move True_Moves[3] = {{14, 0, 0.2}, {21, 1, -0.2}, {16, 0, -0.15}};

// What a run recovered of the true displacement: each moved coordinate's
// share of its true shift (signed), the largest move of the others, the
// projection of all the shifts on the true displacement over its square
// (sum got.true / sum true.true) and the last misfit in percent.
struct Recovery {
    double share[3] = {0, 0, 0};
    double others = 0, projection = 0, misfit = -1;
    int outcome = -1;
};

// The listed shifts against True_Moves: each moved coordinate's share of its
// true shift, the largest move of the others and the projection on the true
// displacement (got->share, others, projection).
void Tally_True_Moves(const Listed_Shifts& listed, Recovery* got)
{
    double along = 0, square = 0;
    for (int r = 0; r < Grid * Grid; ++r)
        for (int a = 0; a < 3; ++a) {
            int moved = -1;
            for (int v = 0; v < 3; ++v)
                if (True_Moves[v].row == r && True_Moves[v].axis == a)
                    moved = v;
            if (moved >= 0) {
                got->share[moved] = listed.shift[r][a] / True_Moves[moved].by;
                along += listed.shift[r][a] * True_Moves[moved].by;
                square += True_Moves[moved].by * True_Moves[moved].by;
            } else {
                got->others = std::max(got->others, std::fabs(listed.shift[r][a]));
            }
        }
    got->projection = along / square;
}

// The shifts of a batch run's results file recover True_Moves as the damped
// shift inversion does: each move at least 0.55 of itself, the displacement
// Recovered_Projection, the other electrodes within 0.25. The shifts go to
// *listed.
void Expect_True_Moves_Recovered(const std::string& results_path, Listed_Shifts* listed)
{
    *listed = Read_Shift_Section(results_path);
    ASSERT_EQ(listed->shift.size(), static_cast<size_t>(Grid * Grid));
    Recovery got;
    Tally_True_Moves(*listed, &got);
    for (int v = 0; v < 3; ++v)
        EXPECT_GE(got.share[v], 0.55) << "move " << v;
    EXPECT_GE(got.projection, Recovered_Projection);
    EXPECT_LT(got.others, 0.25);
}

// Writes m's settings to folder/name.ivp and a batch list folder/name.bth
// that inverts folder/name.dat into folder/name.inv under `title`, runs the
// list with *record observing and fails the test on every message box shown.
// *status is the batch list's outcome. With messages the list turns the
// temporary messages on (the flag is restored after the run) and the boxes
// are left, recorded, to the caller.
void Run_Batch(const std::string& folder, const char* name, const char* title, Inversion_Model* m, Survey_Data* s,
               Run_Record* record, int* status, bool messages = false)
{
    const std::string base = folder + "/" + name;
    ASSERT_EQ(Write_Inversion_Settings(m, (base + ".ivp").c_str(), s), 0);
    std::ofstream(base + ".bth") << "N\n1\nIN\nS\n" << (messages ? 1 : 0) << "\n" << title << "\n" << base
                                 << ".dat\n" << base << ".inv\n" << base << ".ivp\n";
    const int shown_messages = System_Info.Show_Messages_Flag;
    Start_Box_Recording();
    Set_Run_Stage_Observer(Observe, record);
    Batch_Summary summary;
    *status = Run_Batch_List(&System_Info, &Graphics_Settings, s, m, (base + ".bth").c_str(), nullptr, &summary);
    Set_Run_Stage_Observer(nullptr, nullptr);
    if (messages) {
        System_Info.Show_Messages_Flag = shown_messages;
        return;
    }
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << b.title << ": " << b.text;
}

// Reads the results file back into *shown: at least one iteration, one set
// of electrode positions per iteration and the starting one, the last set
// where the listed shifts put the moved electrodes (*read: what was read).
void Check_Positions_Read_Back(const std::string& results_path, Records* shown, const Listed_Shifts& listed,
                               const Move* moves, int n_moves, const Results_Display_Data** read)
{
    ASSERT_EQ(Read_Inversion_File(1, &System_Info, shown->model.get(), shown->survey.get(), results_path.c_str(),
                                  nullptr),
              1);
    const Results_Display_Data* d = Results_Display(shown->model.get());
    *read = d;
    ASSERT_GE(d->iterations_read, 1);
    ASSERT_EQ(d->electrode_sets, d->iterations_read + 1);
    const Electrode_Position_Record* last = d->iteration_electrodes + Grid * Grid * d->iterations_read;
    for (int k = 0; k < n_moves; ++k) {
        const Move& v = moves[k];
        EXPECT_NEAR(v.axis == 0 ? last[v.row].x : last[v.row].y, listed.final_position[v.row][v.axis], 2e-4);
    }
}

// A run of the moved-electrode data of uniform 100 ohm m (ip_mv mV/V of
// uniform chargeability, 0 without IP) that record observed and that wrote
// results_path: a misfit below 1 %, the true moves recovered, every cell of
// every series within 10 ohm m of the ground's, every IP cell within 1 mV/V,
// and the results file read back into *shown with the last positions and the
// series of the run (*read: what was read).
void Expect_Uniform_Ground_Recovered(const std::string& results_path, const Run_Record& record, double ip_mv,
                                     int64_t cells, Records* shown, const Results_Display_Data** read)
{
    ASSERT_FALSE(record.misfit.empty());
    EXPECT_LT(100.0 * record.misfit.back(), 1.0);
    Listed_Shifts listed;
    ASSERT_NO_FATAL_FAILURE(Expect_True_Moves_Recovered(results_path, &listed));
    for (size_t k = 0; k < record.series_models.size(); ++k)
        EXPECT_NEAR(record.series_models[k], 100.0, 10.0) << "cell " << k;
    if (ip_mv > 0) {
        ASSERT_EQ(record.ip_model.size(), static_cast<size_t>(cells));
        for (size_t k = 0; k < record.ip_model.size(); ++k)
            EXPECT_NEAR(1000.0 * record.ip_model[k], ip_mv, 1.0) << "cell " << k;
    }
    ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, shown, listed, True_Moves, 3, read));
    EXPECT_EQ((*read)->series, record.series);
}

void Prepare_Run_Folder(std::string* folder)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    if (!App_Strings[3])
        Init_Program_Strings();
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    char pattern[] = "/tmp/electrode_run_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    *folder = pattern;
    const std::string buffer = *folder + "/buffer/";
    std::filesystem::create_directories(buffer);
    System_Info_Record& si = System_Info;
    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
    for (auto [path, name] : {std::pair{si.Rt2file_X_Path, "rt2file_x.bin"}, {si.Rm2file_X_Path, "rm2file_x.bin"},
                              {si.Sortfile_X_Path, "sortfile_x.bin"}, {si.Sortfile_Y_Path, "sortfile_y.bin"}})
        snprintf(path, sizeof si.Rt2file_X_Path, "%s%s", buffer.c_str(), name);
    si.Max_Data_Points = 1000;
    si.Max_Electrode_Positions = 200;
    si.Max_Time_Series = 12;
    si.Max_Model_Layers = 40;
    si.Max_Model_Cells = 20000;
    si.Max_Mesh_Plane_Nodes = 200000;
    si.Max_Point_Electrodes = 10;
    si.Max_Long_Electrodes = 10;
    si.Max_Boreholes = 4;
    si.Max_Borehole_Electrodes = 40;
}

// A run on noise-free data of a uniform 100 ohm m ground measured with three
// grid electrodes elsewhere than recorded: point-source potentials of the
// half-space at the true places, made apparent resistivities with the
// geometric factors of the recorded places, written into the data file.
// constraint < 0 keeps the record's default.
Recovery Uniform_Ground_Recovery(int constraint, float damping, int iterations, const std::string& folder)
{
    Recovery got;
    System_Info_Record& si = System_Info;
    Records run;
    if (!run.ready)
        return got;
    Survey_Data* s = run.survey.get();
    Inversion_Model* m = run.model.get();
    std::vector<Point> truth(Grid * Grid);
    for (int r = 0; r < Grid * Grid; ++r)
        truth[r] = {static_cast<double>(r % Grid), static_cast<double>(r / Grid)};
    for (const Move& v : True_Moves)
        (v.axis == 0 ? truth[v.row].x : truth[v.row].y) += v.by;
    const auto d = Layout();
    std::vector<double> values(d.size());
    double log_sum = 0;
    for (size_t k = 0; k < d.size(); ++k) {
        auto at = [&](int e) { return truth[d[k][2 * e + 1] * Grid + d[k][2 * e]]; };
        auto grid = [&](int e) { return Point{static_cast<double>(d[k][2 * e]), static_cast<double>(d[k][2 * e + 1])}; };
        values[k] = 100.0 * Inverse_Distance_Sum(at(0), at(1), at(2), at(3)) /
                    Inverse_Distance_Sum(grid(0), grid(1), grid(2), grid(3));
        log_sum += std::log(values[k]);
    }
    const std::string data_path = folder + "/uniform.dat";
    std::ofstream(data_path) << Data_File_Text(0, &values);
    int y = 0;
    if (Read_Data_File(nullptr, &si, m, s, &y, data_path.c_str(), 1) != 1)
        return got;
    Set_Inversion_Settings_From_Data(&si, s, m, &y, nullptr);
    if (static_cast<size_t>(s->num_data) != d.size())
        return got;
    s->data_scale = std::exp(log_sum / s->num_data);
    m->electrodes_move = 1;
    m->max_iterations = iterations;
    if (constraint >= 0)
        m->elec_shift_damping_type = static_cast<uint32_t>(constraint);
    for (float& f : m->elec_damping)
        f = damping;
    Run_Record record;
    Set_Run_Stage_Observer(Observe, &record);
    const std::string results_path = folder + "/uniform.inv";
    got.outcome = Check_Grid_And_Invert(&si, &Graphics_Settings, m, s, data_path.c_str(), 1, results_path.c_str(),
                                        nullptr);
    Set_Run_Stage_Observer(nullptr, nullptr);
    if (record.misfit.empty())
        return got;
    got.misfit = 100.0 * record.misfit.back();
    const Listed_Shifts listed = Read_Shift_Section(results_path);
    if (listed.shift.size() != static_cast<size_t>(Grid * Grid))
        return got;
    Tally_True_Moves(listed, &got);
    return got;
}

}  // namespace

// The three constraints of the shifts on noise-free data with a known
// displacement (uniform ground, analytic values). The damped form, the
// default, adds up damped steps of the shifts and fits the data; the
// smoothness form holds the whole shift back against the neighbours; the
// blocky form keeps the shifts where its first (smoothness) iteration left
// them, with the misfit stalled. The 72 in-line data of this grid cannot
// tell a y shift of electrode 21 from the y and z shifts of its neighbour on
// the same line (15), which take up a third of it under every constraint.
// (The smoothness form, which comes between the two, is left out for time.)
TEST(ElectrodeRun, DefaultConstraintRecoversAKnownDisplacement)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    EXPECT_EQ(Inversion_Model().elec_shift_damping_type, 0u);
    struct Case {
        const char* what;
        int constraint;
        double projection_min, share_min, misfit_max;
    };
    // Measured after 4 iterations: default 0.80 of the displacement (0.93,
    // 0.65, 0.85 per coordinate) at 0.54 %; blocky 0.33 (0.39, 0.25, 0.37) at
    // 5.3 %, stalled. The smoothness form (0.57 at 1.4 %) lies between them.
    // The damped inversion's recovery is a property of its regularisation, not
    // of the mesh: at 3 and 4 nodes per spacing it settles at 0.74 of the
    // displacement, so a run at 2 nodes is held to 0.7 (Recovered_Projection).
    const Case cases[] = {{"damped (default)", -1, Recovered_Projection, 0.55, 1.0},
                          {"blocky (L1)", 2, 0.2, 0.15, 8.0}};
    double projection[2] = {};
    for (int k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.what);
        Start_Box_Recording();
        const Recovery r = Uniform_Ground_Recovery(c.constraint, 5.0f, 4, folder);
        for (const Recorded_Box& b : Recorded_Boxes())
            if (b.title != "Temporary Message")
                ADD_FAILURE() << b.title << ": " << b.text;
        ASSERT_EQ(r.outcome, RUN_COMPLETED);
        EXPECT_GE(r.projection, c.projection_min);
        for (int v = 0; v < 3; ++v)
            EXPECT_GE(r.share[v], c.share_min) << "move " << v;
        EXPECT_LT(r.misfit, c.misfit_max);
        EXPECT_LT(r.others, 0.25);
        projection[k] = r.projection;
    }
    EXPECT_GT(projection[0], projection[1] + 0.3);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

// What the electrodes of True_Moves, placed elsewhere than recorded, measure
// on a uniform 100 ohm m ground: the point-source potentials at the true
// places, as apparent resistivities (the geometric factors of the recorded
// places) or, with resistances, in ohm for a unit current (100 / (2 pi) x
// the inverse distances of the true places).
std::vector<double> Moved_Uniform_Ground_Data(bool resistances)
{
    std::vector<Point> truth(Grid * Grid);
    for (int r = 0; r < Grid * Grid; ++r)
        truth[r] = {static_cast<double>(r % Grid), static_cast<double>(r / Grid)};
    for (const Move& v : True_Moves)
        (v.axis == 0 ? truth[v.row].x : truth[v.row].y) += v.by;
    const auto d = Layout();
    std::vector<double> values(d.size());
    for (size_t k = 0; k < d.size(); ++k) {
        auto at = [&](int e) { return truth[d[k][2 * e + 1] * Grid + d[k][2 * e]]; };
        auto grid = [&](int e) { return Point{static_cast<double>(d[k][2 * e]), static_cast<double>(d[k][2 * e + 1])}; };
        const double sum = Inverse_Distance_Sum(at(0), at(1), at(2), at(3));
        values[k] = resistances ? 100.0 / (2.0 * M_PI) * sum
                                : 100.0 * sum / Inverse_Distance_Sum(grid(0), grid(1), grid(2), grid(3));
    }
    return values;
}

std::vector<double> Moved_Uniform_Ground_Values() { return Moved_Uniform_Ground_Data(false); }

// The moved-electrode data file with two time series: series s has the
// values times factor[s] and, with ip_mv, the chargeability ip_mv[s] (mV/V)
// in every datum.
std::string Time_Lapse_Data_File_Text(const std::vector<double>& values, const double factor[2],
                                      const double* ip_mv = nullptr)
{
    std::string text = Data_File_Text(0, &values);
    std::ostringstream head, body;
    const auto d = Layout();
    const std::string count = "Number of data points\n" + std::to_string(d.size()) + "\n";
    const size_t at = text.find(count);
    head << text.substr(0, at + count.size()) << (ip_mv ? "IP present\nChargeability\nmV/V\n0.12,1.0\n" : "")
         << "Time lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n2\n"
         << "Time unit\nDays\nTime series 2\n3.00\n";
    body << std::setprecision(9);
    for (size_t k = 0; k < d.size(); ++k) {
        body << "4";
        for (int v : d[k])
            body << " " << v;
        for (int t = 0; t < 2; ++t)
            body << " " << values[k] * factor[t];
        for (int t = 0; ip_mv && t < 2; ++t)
            body << " " << ip_mv[t];
        body << "\n";
    }
    return head.str() + body.str() + "0\n0\n0\n0\n0\n";
}

}  // namespace

// Two time series measured with the same misplaced electrodes (a monitoring
// survey, whose electrodes stay where they are): the run moves one set of
// electrodes for both series. Through a batch list with a settings file that
// allows the electrodes to move; the shifts of the results file are read
// back, and the file reads back with the results reader. With equal series
// the shifts are those a single data set recovers (the damped default of
// DefaultConstraintRecoversAKnownDisplacement) and the two models agree;
// with series 2 of a ground 1.25 times as resistive the same shifts are
// recovered and series 2's model is 1.25 times series 1's.
TEST(ElectrodeRun, TimeLapseSeriesShareTheShiftsThroughABatchList)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const std::vector<double> values = Moved_Uniform_Ground_Values();
    struct Case {
        const char* what;
        double factor[2];
    } cases[] = {{"equal series", {1.0, 1.0}}, {"series 2 more resistive", {1.0, 1.25}}};
    std::vector<std::array<double, 3>> first_shifts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder + "/lapse.dat") << Time_Lapse_Data_File_Text(values, c.factor);
        Records run, shown;
        ASSERT_TRUE(run.ready);
        ASSERT_TRUE(shown.ready);
        Inversion_Model* m = run.model.get();
        m->electrodes_move = 1;
        m->max_iterations = 4;
        Run_Record record;
        record.model = m;
        record.series = 2;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "lapse", "Lapse", m, run.survey.get(), &record, &status));
        ASSERT_EQ(status, BATCH_ALL_COMPLETED);
        ASSERT_EQ(run.survey->ntime, 2);
        ASSERT_FALSE(record.misfit.empty());
        EXPECT_LT(100.0 * record.misfit.back(), 1.0);
        const std::string results_path = folder + "/lapse.inv";
        Listed_Shifts listed;
        ASSERT_NO_FATAL_FAILURE(Expect_True_Moves_Recovered(results_path, &listed));
        // The results file reads back: both series, one set of electrode
        // positions per iteration, the last one where the shifts put them.
        const Results_Display_Data* d = nullptr;
        ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, &shown, listed, True_Moves, 3, &d));
        EXPECT_EQ(d->series, 2);
        // The models of the two series: uniform, in the ratio of the series.
        ASSERT_EQ(record.series_models.size() % 2, 0u);
        const size_t cells = record.series_models.size() / 2;
        ASSERT_GT(cells, 0u);
        double log_ratio = 0, lo = 1e9, hi = 0;
        for (size_t k = 0; k < cells; ++k) {
            const double first = record.series_models[k], second = record.series_models[cells + k];
            EXPECT_NEAR(first, 100.0, 10.0) << "cell " << k;
            log_ratio += std::log(second / first);
            lo = std::min(lo, second / first);
            hi = std::max(hi, second / first);
        }
        // The time constraint holds the change back where the data see
        // little (measured: geometric mean 1.2345, from 1.147 to 1.310 with
        // series 2 1.25 times as resistive; 1 to 1e-4 with equal series).
        EXPECT_NEAR(std::exp(log_ratio / cells), c.factor[1], 0.025 * c.factor[1]);
        EXPECT_GT(lo, 0.88 * c.factor[1]);
        EXPECT_LT(hi, 1.12 * c.factor[1]);
        if (c.factor[1] == 1.0)
            EXPECT_LT(hi - lo, 1e-3);
        // The same electrode positions explain both sets of series.
        if (first_shifts.empty()) {
            first_shifts = listed.shift;
        } else {
            double apart = 0;
            for (int r = 0; r < Grid * Grid; ++r)
                for (int a = 0; a < 3; ++a)
                    apart = std::max(apart, std::fabs(listed.shift[r][a] - first_shifts[r][a]));
            EXPECT_LT(apart, 0.01);  // measured 0.0004
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Time-lapse IP data (which every run inverts with the complex resistivity
// model) of a uniform ground measured with the misplaced electrodes of
// DefaultConstraintRecoversAKnownDisplacement, uniformly chargeable at 20
// mV/V in series 1 and 30 mV/V in series 2 (whatever the resistivities and
// wherever the electrodes stand, the apparent chargeability is the ground's):
// through a batch list, the series share the shifts that the resistivity
// data of both give, as without IP, and every cell of each series takes its
// series' chargeability; the results file reads back. Measured after 4
// iterations: 0.79 of the displacement (0.90, 0.66, 0.82 per coordinate) at
// 0.37 %; IP models of mean 19.86 (18.1 to 21.4) and 30.59 (28.9 to 32.6)
// mV/V, calculated values within 0.52 mV/V of the data. The single IP step
// of the series spreads the cells so on its own: the same data at the
// recorded places without moving the electrodes give 20.38 (18.8 to 22.4)
// and 29.57 (27.0 to 31.6) mV/V.
TEST(ElectrodeRun, TimeLapseIPSeriesShareTheShiftsThroughABatchList)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const std::vector<double> values = Moved_Uniform_Ground_Values();
    const double factor[2] = {1.0, 1.0}, ip_mv[2] = {20.0, 30.0};
    std::ofstream(folder + "/lapseip.dat") << Time_Lapse_Data_File_Text(values, factor, ip_mv);
    Records run, shown;
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(shown.ready);
    Inversion_Model* m = run.model.get();
    m->electrodes_move = 1;
    m->max_iterations = 4;
    Run_Record record;
    record.model = m;
    record.series = 2;
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "lapseip", "Lapse IP", m, run.survey.get(), &record, &status));
    ASSERT_EQ(status, BATCH_ALL_COMPLETED);
    ASSERT_EQ(run.survey->ntime, 2);
    ASSERT_GT(run.survey->ip_type, 0u);
    ASSERT_FALSE(record.misfit.empty());
    EXPECT_LT(100.0 * record.misfit.back(), 1.0);
    const std::string results_path = folder + "/lapseip.inv";
    Listed_Shifts listed;
    ASSERT_NO_FATAL_FAILURE(Expect_True_Moves_Recovered(results_path, &listed));
    const size_t cells = static_cast<size_t>(m->nmodel_blocks);
    ASSERT_EQ(record.ip_model.size(), 2 * cells);
    for (int t = 0; t < 2; ++t) {
        double mean = 0, lo = 1e9, hi = -1e9;
        for (size_t k = 0; k < cells; ++k) {
            const double v = 1000.0 * record.ip_model[t * cells + k];
            mean += v / static_cast<double>(cells);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_NEAR(mean, ip_mv[t], 1.0) << "series " << t;
        EXPECT_GT(lo, ip_mv[t] - 4.0) << "series " << t;
        EXPECT_LT(hi, ip_mv[t] + 4.0) << "series " << t;
    }
    const Results_Display_Data* d = nullptr;
    ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, &shown, listed, True_Moves, 3, &d));
    EXPECT_EQ(d->series, 2);
    ASSERT_NE(d->calculated_ip, nullptr);
    const int n = run.survey->num_data;
    ASSERT_GE(d->datum_entries, 2 * static_cast<int64_t>(n));
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(d->calculated_ip[t * n + i], ip_mv[t], 1.0) << "series " << t << " datum " << i;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// IP data of a uniformly chargeable ground of 20 mV/V (whatever the
// resistivities and wherever the electrodes stand, its apparent
// chargeability is 20 mV/V) measured with the misplaced electrodes of
// DefaultConstraintRecoversAKnownDisplacement, under the complex resistivity
// model (the default IP set-up), through a batch list: the shifts come from
// the resistivity data as in the run without IP, every cell takes 20 mV/V,
// and the results file reads back with 20 mV/V calculated for every datum.
// Measured after 4 iterations: 0.79 of the displacement (0.89, 0.66, 0.84
// per coordinate) at 0.43 %, as the run without IP (0.80; 0.93, 0.65, 0.85
// at 0.54 %); 20.000 mV/V in every cell. With the IP data also in the
// resistivity step (settings row "Use apparent IP data in resistivity
// inversion"), whose rows of a uniform chargeability do not depend on the
// resistivities, the same shifts are found (measured: within 1e-5).
TEST(ElectrodeRun, ComplexModelMovesTheElectrodesThroughABatchList)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const std::vector<double> values = Moved_Uniform_Ground_Values();
    std::ofstream(folder + "/complex.dat") << Data_File_Text(20.0, &values);
    struct Case {
        const char* what;
        uint32_t ip_in_res;
    } cases[] = {{"IP step apart", 0}, {"IP data in the resistivity step", 1}};
    std::vector<std::array<double, 3>> first_shifts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Records run, shown;
        ASSERT_TRUE(run.ready);
        ASSERT_TRUE(shown.ready);
        Inversion_Model* m = run.model.get();
        ASSERT_EQ(m->use_complex_model, 1u);  // the default
        m->electrodes_move = 1;
        m->max_iterations = 4;
        m->apparent_ip_in_res = c.ip_in_res;
        Run_Record record;
        record.model = m;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "complex", "Complex", m, run.survey.get(), &record, &status));
        ASSERT_EQ(status, BATCH_ALL_COMPLETED);
        ASSERT_GT(run.survey->ip_type, 0u);
        EXPECT_EQ(m->use_complex_model, 1u);
        EXPECT_EQ(record.data_factor, c.ip_in_res == 1 ? 2 : 1);  // the IP rows in the resistivity step
        ASSERT_FALSE(record.misfit.empty());
        EXPECT_LT(100.0 * record.misfit.back(), 1.0);
        const std::string results_path = folder + "/complex.inv";
        Listed_Shifts listed;
        ASSERT_NO_FATAL_FAILURE(Expect_True_Moves_Recovered(results_path, &listed));
        ASSERT_EQ(record.ip_model.size(), static_cast<size_t>(m->nmodel_blocks));
        for (size_t k = 0; k < record.ip_model.size(); ++k)
            EXPECT_NEAR(1000.0 * record.ip_model[k], 20.0, 1.0) << "cell " << k;
        const Results_Display_Data* d = nullptr;
        ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, &shown, listed, True_Moves, 3, &d));
        ASSERT_NE(d->calculated_ip, nullptr);
        const int n = run.survey->num_data;
        ASSERT_GE(d->datum_entries, static_cast<int64_t>(n));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(d->calculated_ip[i], 20.0, 0.5) << "datum " << i;
        if (first_shifts.empty()) {
            first_shifts = listed.shift;
        } else {
            double apart = 0;
            for (int r = 0; r < Grid * Grid; ++r)
                for (int a = 0; a < 3; ++a)
                    apart = std::max(apart, std::fabs(listed.shift[r][a] - first_shifts[r][a]));
            EXPECT_LT(apart, 0.01);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Point electrodes beside the grid (each on a node column the mesh moves onto
// it) take part in the data while grid electrodes stood elsewhere than
// recorded: noise-free values of a uniform 100 ohm m ground from the
// point-source potentials at the true places. The run goes through a batch
// list with a settings file that allows the electrodes to move; the shifts
// of its results file are read back, and the file reads back with the
// results reader.
TEST(ElectrodeRun, PointElectrodesBesideAMovedGridThroughABatchList)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const Point points[2] = {{1.5, 2.0}, {3.0, 1.5}};
    std::vector<Point> truth(Grid * Grid);
    for (int r = 0; r < Grid * Grid; ++r)
        truth[r] = {static_cast<double>(r % Grid), static_cast<double>(r / Grid)};
    const Move moves[2] = {{14, 0, 0.2}, {21, 0, -0.15}};
    for (const Move& v : moves)
        truth[v.row].x += v.by;
    // The in-line data of the grid, and data with a point electrode as C1
    // (C2 the grid electrode beside it) against in-line grid dipoles near it.
    struct Datum {
        Point recorded[4], actual[4];
    };
    std::vector<Datum> data;
    auto grid_electrode = [&](int x, int y, Point* recorded, Point* actual) {
        *recorded = {static_cast<double>(x), static_cast<double>(y)};
        *actual = truth[y * Grid + x];
    };
    for (const auto& q : Layout()) {
        Datum d;
        for (int e = 0; e < 4; ++e)
            grid_electrode(q[2 * e], q[2 * e + 1], &d.recorded[e], &d.actual[e]);
        data.push_back(d);
    }
    int with_points = 0;
    for (const Point& p : points) {
        const int bx = static_cast<int>(std::floor(p.x)), by = static_cast<int>(std::round(p.y));
        for (int line = 0; line < Grid; ++line)
            for (int i = 0; i + 1 < Grid; ++i) {
                Datum d;
                d.recorded[0] = d.actual[0] = p;
                grid_electrode(bx, by, &d.recorded[1], &d.actual[1]);
                grid_electrode(i, line, &d.recorded[2], &d.actual[2]);
                grid_electrode(i + 1, line, &d.recorded[3], &d.actual[3]);
                const double g = Inverse_Distance_Sum(d.recorded[0], d.recorded[1], d.recorded[2], d.recorded[3]);
                const double near = std::hypot(i + 0.5 - p.x, line - p.y);
                if (near > 2.6 || std::fabs(g) < 0.1 || (i == bx && line == by) || (i + 1 == bx && line == by))
                    continue;
                data.push_back(d);
                ++with_points;
            }
    }
    ASSERT_GE(with_points, 10);
    std::ostringstream out;
    out << "Trapezoidal grid with point electrodes\n" << Grid << "," << Grid << "\nTrapezoidal grid\n"
        << "Location of electrodes given line by line\n";
    for (int j = 0; j < Grid; ++j) {
        out << "Row " << j + 1 << " electrodes coordinates\n";
        for (int i = 0; i < Grid; ++i)
            out << i << ".0 " << j << ".0 0.0\n";
    }
    out << "Type of geometric factor (0=horizontal distance, 1=linear distance, 2=user defined)\n0\n11\n0\n"
        << "Type of data (0=Apparent Resistivity,1=Resistance)\n0\n"
        << "Point Electrodes outside grid present\nNumber of point electrodes\n2\n"
        << "Compressed format used for point electrodes coordinates\n";
    for (int k = 0; k < 2; ++k)
        out << k + 1 << ", " << points[k].x << ", " << points[k].y << ", 0.0\n";
    out << "Number of data points\n" << data.size() << "\n";
    out << std::setprecision(9);
    for (const Datum& d : data) {
        out << "4";
        for (const Point& e : d.recorded)
            out << " " << e.x << " " << e.y;
        const double rho = 100.0 * Inverse_Distance_Sum(d.actual[0], d.actual[1], d.actual[2], d.actual[3]) /
                           Inverse_Distance_Sum(d.recorded[0], d.recorded[1], d.recorded[2], d.recorded[3]);
        out << " " << rho << "\n";
    }
    out << "0\n0\n0\n0\n0\n";
    std::ofstream(folder + "/points.dat") << out.str();

    Records run, shown;
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(shown.ready);
    Inversion_Model* m = run.model.get();
    m->electrodes_move = 1;
    m->max_iterations = 6;
    m->icg = 0;
    m->data_compression = 0;
    Run_Record record;
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "points", "Points", m, run.survey.get(), &record, &status));
    ASSERT_EQ(status, BATCH_ALL_COMPLETED);
    ASSERT_EQ(run.survey->num_point_elecs, 2);
    const std::string results_path = folder + "/points.inv";
    const Listed_Shifts listed = Read_Shift_Section(results_path);
    ASSERT_EQ(listed.shift.size(), static_cast<size_t>(Grid * Grid));
    // Measured: 1.23 and 1.35 of the true shifts, the others within 0.06, the
    // misfit from 12.4 % to 0.55 %.
    ASSERT_FALSE(record.misfit.empty());
    EXPECT_LT(100.0 * record.misfit.back(), 1.0);
    for (const Move& v : moves) {
        EXPECT_GE(listed.shift[v.row][0] / v.by, 0.7) << "electrode " << v.row;
        EXPECT_LE(listed.shift[v.row][0] / v.by, 1.6) << "electrode " << v.row;
    }
    double others = 0;
    for (int r = 0; r < Grid * Grid; ++r)
        for (int a = 0; a < 3; ++a)
            if (!(a == 0 && (r == 14 || r == 21)))
                others = std::max(others, std::fabs(listed.shift[r][a]));
    EXPECT_LT(others, 0.12);
    const Results_Display_Data* d = nullptr;
    ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, &shown, listed, moves, 2, &d));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

// An underwater survey on a trapezoidal grid whose electrodes stood elsewhere
// than recorded: the electrodes on a flat bottom under 1 spacing of water of
// 50 ohm m over rock of 100 ohm m, the data the image series of the water
// layer at the true places, made apparent resistivities with the surface
// geometric factor of the recorded places. The water levels of the mesh
// move with the electrodes under them. The run goes through a batch list;
// its shifts are read from the results file, which reads back with the
// results reader.
TEST(ElectrodeRun, ShiftsUnderWaterRecoverAKnownDisplacementThroughABatchList)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const double water = 50.0, rock = 100.0, h = 1.0;
    std::vector<Point> truth(Grid * Grid);
    for (int r = 0; r < Grid * Grid; ++r)
        truth[r] = {static_cast<double>(r % Grid), static_cast<double>(r / Grid)};
    for (const Move& v : True_Moves)
        (v.axis == 0 ? truth[v.row].x : truth[v.row].y) += v.by;
    const auto d = Layout();
    std::vector<double> values(d.size());
    for (size_t k = 0; k < d.size(); ++k) {
        auto at = [&](int e) { return truth[d[k][2 * e + 1] * Grid + d[k][2 * e]]; };
        auto grid = [&](int e) { return Point{static_cast<double>(d[k][2 * e]), static_cast<double>(d[k][2 * e + 1])}; };
        auto G = [&](const Point& a, const Point& b) {
            return Water_Bottom_Potential(std::hypot(a.x - b.x, a.y - b.y), water, rock, h);
        };
        const double v = G(at(0), at(2)) - G(at(0), at(3)) - G(at(1), at(2)) + G(at(1), at(3));
        values[k] = 2.0 * PI * v / Inverse_Distance_Sum(grid(0), grid(1), grid(2), grid(3));
    }
    std::string text = Data_File_Text(0, &values);
    const std::string tail = "0\n0\n0\n0\n0\n";
    ASSERT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
    text.resize(text.size() - tail.size());
    text += "Underwater survey parameters\nResistivity of water layer\n50.0\n"
            "Rectangular limits of water layer\n-10.0,-10.0,15.0,15.0\n"
            "Elevation of water surface\n1.0\nType of geometric factor (1=surface,0=exact)\n1\n" + tail;
    std::ofstream(folder + "/water.dat") << text;

    Records run, shown;
    ASSERT_TRUE(run.ready);
    ASSERT_TRUE(shown.ready);
    Inversion_Model* m = run.model.get();
    m->electrodes_move = 1;
    m->max_iterations = 5;
    m->icg = 0;
    m->data_compression = 0;
    Run_Record record;
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "water", "Water", m, run.survey.get(), &record, &status));
    ASSERT_EQ(status, BATCH_ALL_COMPLETED);
    ASSERT_EQ(run.survey->underwater, 1);
    ASSERT_EQ(run.survey->grid_type, 2);
    const std::string results_path = folder + "/water.inv";
    const Listed_Shifts listed = Read_Shift_Section(results_path);
    ASSERT_EQ(listed.shift.size(), static_cast<size_t>(Grid * Grid));
    ASSERT_FALSE(record.misfit.empty());
    Recovery got;
    Tally_True_Moves(listed, &got);
    for (int v = 0; v < 3; ++v) {
        EXPECT_GE(got.share[v], 0.7) << "move " << v;
        EXPECT_LE(got.share[v], 1.4) << "move " << v;
    }
    // Measured after 5 iterations: 1.11, 0.96 and 1.16 of the three true
    // shifts (0.2 in x, -0.2 in y, -0.15 in x), 1.06 of the displacement, the
    // others within 0.06, the misfit from 20.9 % to 0.50 %.
    EXPECT_GE(got.projection, 0.85);
    EXPECT_LE(got.projection, 1.25);
    EXPECT_LT(got.others, 0.12);
    EXPECT_LT(100.0 * record.misfit.back(), 1.0);
    const Results_Display_Data* r = nullptr;
    ASSERT_NO_FATAL_FAILURE(Check_Positions_Read_Back(results_path, &shown, listed, True_Moves, 3, &r));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A tank on a trapezoidal grid is refused when the data file is read (the
// trapezoidal-grid mesh has no tank walls), so no run, with or without
// movable electrodes, models such a tank without its walls. The same grid
// without the tank section reads.
TEST(ElectrodeRun, TankOnATrapezoidalGridIsRefusedByTheReader)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    System_Info_Record& si = System_Info;
    const std::string plain = Data_File_Text();
    const std::string after = "Type of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    const size_t at = plain.find(after);
    ASSERT_NE(at, std::string::npos);
    std::string tank = plain;
    tank.insert(at + after.size(), "Tank Model\nBoundary positions\nx boundary positions (-x,+x)\n-2.0,7.0\n"
                                   "y boundary positions (-y,+y)\n-2.0,7.0\nz boundary position\n4.0\n");
    for (int with_tank = 0; with_tank <= 1; ++with_tank) {
        SCOPED_TRACE(with_tank ? "tank" : "no tank");
        const std::string path = folder + (with_tank ? "/tank.dat" : "/plain.dat");
        std::ofstream(path) << (with_tank ? tank : plain);
        Records run;
        ASSERT_TRUE(run.ready);
        Start_Box_Recording();
        int y = 0;
        const int read = Read_Data_File(nullptr, &si, run.model.get(), run.survey.get(), &y, path.c_str(), 0);
        int refusals = 0;
        for (const Recorded_Box& b : Recorded_Boxes())
            if (b.title == "File format error" &&
                b.text.find("Tank boundary option cannot be\nused with trapezoidal grid format!") != std::string::npos)
                ++refusals;
        EXPECT_EQ(read, with_tank ? 0 : 1);
        EXPECT_EQ(refusals, with_tank);
        EXPECT_EQ(run.survey->num_data, with_tank ? 0 : static_cast<int>(Layout().size()));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

std::vector<double> Moved_Uniform_Ground_Resistances() { return Moved_Uniform_Ground_Data(true); }

}  // namespace

// Resistance values (the data type of the file and the settings row
// "Inversion of resistance values"), which one data set inverts by the
// incomplete method, keep the standard method where the shift columns live
// only in the whole Jacobian: time-lapse data (shifts shared by the series)
// and IP data under the complex resistivity model. Exact resistances of a
// uniform 100 ohm m ground (20 mV/V chargeable in the IP case) measured with
// the misplaced electrodes of DefaultConstraintRecoversAKnownDisplacement,
// through a batch list: the shifts go towards the true displacement, every
// cell takes 100 ohm m (and 20 mV/V), and the results file reads back.
// Measured after 4 iterations, both with the standard method: time-lapse
// 0.78 of the displacement (0.82, 0.65, 0.94 per coordinate) at 0.03 %,
// cells 96.5 to 105.3 ohm m; complex model 0.76 (0.81, 0.63, 0.91) at
// 0.06 %, cells 96.2 to 105.5 ohm m and 20.000 mV/V.
TEST(ElectrodeRun, ResistanceValuesMoveTheElectrodesOfTimeLapseAndComplexModelRuns)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const double factor[2] = {1.0, 1.0};
    struct Case {
        const char* what;
        bool lapse;
        double ip_mv;
    } cases[] = {{"time-lapse", true, 0.0}, {"complex resistivity model", false, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> values = Moved_Uniform_Ground_Resistances();
        std::string text = c.lapse ? Time_Lapse_Data_File_Text(values, factor) : Data_File_Text(c.ip_mv, &values);
        const std::string key = "Type of data (0=Apparent Resistivity,1=Resistance)\n0\n";
        ASSERT_NE(text.find(key), std::string::npos);
        text.replace(text.find(key), key.size(), "Type of data (0=Apparent Resistivity,1=Resistance)\n1\n");
        std::ofstream(folder + "/res.dat") << text;
        Records run, shown;
        ASSERT_TRUE(run.ready);
        ASSERT_TRUE(shown.ready);
        Inversion_Model* m = run.model.get();
        m->electrodes_move = 1;
        m->max_iterations = 4;
        ASSERT_EQ(m->use_complex_model, 1u);  // the default
        m->ohminv = 1;
        Run_Record record;
        record.model = m;
        record.series = c.lapse ? 2 : 1;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "res", "Res", m, run.survey.get(), &record, &status));
        ASSERT_EQ(status, BATCH_ALL_COMPLETED);
        EXPECT_EQ(m->ohminv, 1u);
        EXPECT_EQ(run.survey->ntime, c.lapse ? 2 : 1);
        EXPECT_EQ(run.survey->ip_type > 0, c.ip_mv > 0);
        const Results_Display_Data* d = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            Expect_Uniform_Ground_Recovered(folder + "/res.inv", record, c.ip_mv, m->nmodel_blocks, &shown, &d));
        if (c.ip_mv > 0) {
            ASSERT_NE(d->calculated_ip, nullptr);
            for (int i = 0; i < run.survey->num_data; ++i)
                EXPECT_NEAR(d->calculated_ip[i], c.ip_mv, 0.5) << "datum " << i;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The L-curve with moved electrodes, through a batch list: exact apparent
// resistivities of a uniform 100 ohm m ground (20 mV/V chargeable in the IP
// case) measured with the misplaced electrodes of
// DefaultConstraintRecoversAKnownDisplacement. Time-lapse data (shifts shared
// by the series) and IP data under the complex resistivity model keep the
// standard method, and the curve measures its trials on the whole Jacobian;
// one data set takes the incomplete method and its rows. In each the curve
// chooses a factor within its trials (two decades about the run's damping),
// the shifts go towards the true displacement, every cell takes 100 ohm m
// (and 20 mV/V), and the results file reads back.
// Measured after 4 iterations: time-lapse 0.75 of the displacement (0.82,
// 0.63, 0.83 per coordinate) at 0.25 %, cells 98.0 to 103.4 ohm m, last
// corner 0.014; complex model 0.75 (0.81, 0.62, 0.84) at 0.25 %, cells 97.7
// to 104.3 ohm m, corner 0.0053; one data set 0.74 (0.80, 0.62, 0.84) at
// 0.25 %, cells 97.7 to 104.6 ohm m, corner 0.0053.
TEST(ElectrodeRun, LCurveRunsMoveTheElectrodesOfTimeLapseAndComplexModelRuns)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    const double factor[2] = {1.0, 1.0};
    struct Case {
        const char* what;
        bool lapse;
        double ip_mv;
        int method;  // the optimisation method the run keeps
    } cases[] = {{"time-lapse", true, 0.0, 0},
                 {"complex resistivity model", false, 20.0, 0},
                 {"one data set", false, 0.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> values = Moved_Uniform_Ground_Values();
        std::ofstream(folder + "/lc.dat")
            << (c.lapse ? Time_Lapse_Data_File_Text(values, factor) : Data_File_Text(c.ip_mv, &values));
        Records run, shown;
        ASSERT_TRUE(run.ready);
        ASSERT_TRUE(shown.ready);
        Inversion_Model* m = run.model.get();
        m->electrodes_move = 1;
        m->max_iterations = 4;
        m->use_lcurve = 1;
        ASSERT_EQ(m->use_complex_model, 1u);  // the default
        Run_Record record;
        record.model = m;
        record.series = c.lapse ? 2 : 1;
        int status = -1;
        ASSERT_NO_FATAL_FAILURE(Run_Batch(folder, "lc", "Lc", m, run.survey.get(), &record, &status));
        ASSERT_EQ(status, BATCH_ALL_COMPLETED);
        EXPECT_EQ(run.survey->ntime, c.lapse ? 2 : 1);
        EXPECT_EQ(static_cast<int>(m->icg), c.method);
        // The last curve's factor lies within its 25 trials about the
        // damping of the run (at most the initial factor), above the 0.001
        // below which a corner is not taken: the curve was defined. (With
        // the shifts read as logarithms of resistivities, as one data set's
        // curve read them before, it was not, and gave 0.00017 in each case.)
        EXPECT_TRUE(std::isfinite(m->lcurve_damping));
        EXPECT_GT(m->lcurve_damping, 0.001f);
        EXPECT_LE(m->lcurve_damping, 100.0f * m->initial_damping * 1.01f);
        const Results_Display_Data* d = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            Expect_Uniform_Ground_Recovered(folder + "/lc.inv", record, c.ip_mv, m->nmodel_blocks, &shown, &d));
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A machine whose memory cannot hold the Hessian of a run makes the run take
// the incomplete method; the electrode shifts of the complex resistivity
// model exist only in the whole Jacobian of the standard method, so a batch
// entry of IP data with moved electrodes on such a machine stops with a
// message that names the cause before its first forward model (it used to
// stop in its first Jacobian), with no results file.
TEST(ElectrodeRun, ComplexModelShiftsWithoutMemoryForTheWholeJacobianStopBeforeTheForwardModel)
{
    std::string folder;
    Prepare_Run_Folder(&folder);
    std::ofstream(folder + "/mem.dat") << Data_File_Text(20.0, nullptr);
    Records run;
    ASSERT_TRUE(run.ready);
    Inversion_Model* m = run.model.get();
    m->electrodes_move = 1;
    m->max_iterations = 2;
    ASSERT_EQ(m->use_complex_model, 1u);  // the default
    const std::string base = folder + "/mem";
    System_Info_Record& si = System_Info;
    const double largest = si.Largest_Block_MiB;
    // 100 kB: more than the Jacobian (72 data x 180 parameters in floats),
    // less than the Hessian (180 x 180 doubles).
    si.Largest_Block_MiB = 64.0 + 100000.0 / 1048576.0;
    Run_Record record;
    int status = 0;
    Run_Batch(folder, "mem", "Mem", m, run.survey.get(), &record, &status, true);
    si.Largest_Block_MiB = largest;
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_GT(run.survey->ip_type, 0u);
    EXPECT_LT(record.start, 0.0f);  // no forward model of the run
    EXPECT_FALSE(std::filesystem::exists(base + ".inv"));
    int named = 0;
    for (const Recorded_Box& b : Recorded_Boxes()) {
        EXPECT_EQ(b.text.find("standard\nGauss-Newton method and the IP step"), std::string::npos) << b.text;
        named += b.text.find("The electrode shifts of this data set need") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 1);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
