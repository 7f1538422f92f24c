// A whole inversion run of a trapezoidal-grid data set whose electrodes
// stood elsewhere than recorded: the run moves them back towards where the
// data were measured and writes their shifts into the results file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "datafile/read_command.h"
#include "forward/forward_model.h"
#include "forward/mesh.h"
#include "grid/model_layers.h"
#include "inversion/carry_out_inversion.h"
#include "inversion/invert_data_set.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

constexpr int Grid = 6;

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

std::string Data_File_Text()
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
    for (const auto& e : d) {
        out << "4";
        for (int v : e)
            out << " " << v;
        out << " 100.0\n";
    }
    out << "0\n0\n0\n0\n0\n";
    return out.str();
}

struct Run_Record {
    float misfit = -1;
};

void Observe(int stage, int, const Lsq3d* lsq, const Run_Timing*, void* context)
{
    if (stage == STAGE_ITERATION_SAVED)
        static_cast<Run_Record*>(context)->misfit = lsq->rms;
}

}  // namespace

TEST(ElectrodeRun, MovedElectrodesAreFoundAgain)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    if (!App_Strings[3])
        Init_Program_Strings();
    Data_Read_Wait_Ms = 0;
    Forward_Check_Wait_Ms = 0;
    char pattern[] = "/tmp/electrode_run_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string buffer = folder + "/buffer/";
    std::filesystem::create_directories(buffer);
    System_Info_Record& si = System_Info;
    snprintf(si.Buffer_Folder, sizeof si.Buffer_Folder, "%s", buffer.c_str());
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

    auto survey = std::make_unique<Survey_Data>();
    ASSERT_EQ(Init_Survey_Data_Record(survey.get()), 0);
    Survey_Limits limits;
    limits.data_points = si.Max_Data_Points;
    limits.electrode_positions = si.Max_Electrode_Positions;
    limits.time_series = si.Max_Time_Series;
    limits.point_electrodes = 10;
    limits.long_electrodes = 10;
    limits.boreholes = 4;
    limits.borehole_electrodes = 40;
    limits.fixed_regions = 10;
    ASSERT_EQ(Allocate_Data_Arrays(survey.get(), &limits), 0);
    auto model = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions, si.Max_Model_Layers,
                                    si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
              0);
    ASSERT_EQ(Allocate_Inversion_Model_Members(model.get()), 0);
    Survey_Data* s = survey.get();
    Inversion_Model* m = model.get();

    const std::string data_path = folder + "/moved.dat", results_path = folder + "/moved.inv";
    std::ofstream(data_path) << Data_File_Text();
    int y = 0;
    ASSERT_EQ(Read_Data_File(nullptr, &si, m, s, &y, data_path.c_str(), 1), 1);
    Set_Inversion_Settings_From_Data(&si, s, m, &y, nullptr);
    ASSERT_EQ(s->grid_type, 2u);
    const int n = s->num_data;

    // The data: a conductive block under electrodes that stood elsewhere,
    // modelled on a finer mesh, with 2 % noise.
    const int moved_x[2] = {14, 21}, moved_z = 15;
    std::vector<Electrode_Position_Record> recorded(s->elec_pos, s->elec_pos + Grid * Grid);
    std::vector<float> topo(s->topo_grid, s->topo_grid + Grid * Grid);
    for (int r : moved_x)
        s->elec_pos[r].x += 0.25;
    s->elec_pos[moved_z].z += 0.2;
    s->topo_grid[moved_z] += 0.2f;
    std::vector<float> rho(static_cast<size_t>(m->nmodel_blocks), 100.0f);
    rho[static_cast<size_t>(25 + 2 * 5 + 2)] = 30.0f;
    {
        const int saved_nodes = m->nenodes;
        m->nenodes = 3;
        ASSERT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, 0.0f, 0, static_cast<float>(s->grid_extent));
        std::vector<float> calc(n), misfit(n), weights(n, 1.0f), errors(n, 1.0f);
        float rms = 0;
        ASSERT_EQ(Forward_Model_And_Jacobian(&si, s, m, errors.data(), nullptr, weights.data(), 0, "", 0, rho.data(),
                                             calc.data(), s->app_res, n, &rms, misfit.data(), 0.05f, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        Release_Forward_Model_Data(m);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 0.02);
        double log_sum = 0;
        for (int i = 0; i < n; ++i) {
            s->app_res[i] = static_cast<float>(calc[i] * (1.0 + noise(random)));
            log_sum += std::log(s->app_res[i]);
        }
        s->data_scale = std::exp(log_sum / n);
        m->nenodes = saved_nodes;
        std::copy(recorded.begin(), recorded.end(), s->elec_pos);
        std::copy(topo.begin(), topo.end(), s->topo_grid);
        ASSERT_EQ(Set_Surface_Topography_Nodes(s, m, &si, nullptr), 0);
        m->lz = Calculate_Vertical_Mesh_Nodes(m, s->num_remote, 0.0f, 0, static_cast<float>(s->grid_extent));
    }

    // The run, with "Allow electrodes positions to change".
    m->electrodes_move = 1;
    m->max_iterations = 6;
    // The smoothness constraint of the shifts: the blocky form, reweighted
    // from the shifts of each iteration, holds every electrode whose shift
    // is still small after the first iteration.
    m->elec_shift_damping_type = 1;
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
    // The misfit is the RMS of the log residuals, a fraction: below 3 %.
    EXPECT_LT(100.0 * record.misfit, 3.0);
    EXPECT_EQ(m->electrodes_move, 1);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(m->elec_damping_transformed[a], m->elec_damping[a]);
    for (int r = 0; r < Grid * Grid; ++r)
        EXPECT_EQ(s->elec_pos[r].x, recorded[r].x);  // the data set as it was read

    // The shifts as the results file lists them.
    std::ifstream in(results_path);
    std::string line;
    bool found = false;
    while (std::getline(in, line))
        if (line.find("Shift in electrodes positions") != std::string::npos) {
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    std::vector<std::array<double, 3>> shift(Grid * Grid);
    for (int k = 0; k < Grid * Grid && std::getline(in, line); ++k) {
        for (char& c : line)
            if (c == ',')
                c = ' ';
        std::istringstream row(line);
        int i = 0, j = 0;
        double v[9];
        row >> i >> j;
        for (double& x : v)
            row >> x;
        ASSERT_TRUE(row) << line;
        shift[(j - 1) * Grid + (i - 1)] = {v[6], v[7], v[8]};
    }
    for (int r : moved_x) {
        EXPECT_GE(shift[r][0], 0.125) << r;
        EXPECT_NEAR(shift[r][1], 0.0, 0.05) << r;
    }
    EXPECT_GE(shift[moved_z][2], 0.1);
    // The neighbours of a moved electrode take up a little of its shift
    // under the noise; none moves by as much as 0.4 of the largest shift.
    for (int r = 0; r < Grid * Grid; ++r) {
        if (r == moved_x[0] || r == moved_x[1] || r == moved_z)
            continue;
        for (int a = 0; a < 3; ++a)
            EXPECT_LE(std::fabs(shift[r][a]), 0.1) << r << " " << a;
    }

    Free_Model_Arrays(m);
    Release_Inversion_Model_Part_B(&m->user_layers);
    Release_Inversion_Model_Part_C(&m->positivity);
    Release_Inversion_Model_Part_E(&m->elec_position);
    Release_Survey_Data_Record(s);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
