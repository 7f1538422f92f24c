// Sections of the results file written character for character as the
// layout gives them: the water layer and sharp boundaries of the header (and
// read back), boreholes, and the closing sections for distorted topography,
// moved electrodes and removed data; and the trimmed data set saved after a
// run.
#include <cmath>
#include <cstring>

#include "datafile/write_data_file.h"
#include "platform/files.h"
#include "results_fixture.h"

namespace {

std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a section writer into a file and returns what it wrote.
template <class Writer>
std::string Written(const std::string& path, Writer writer)
{
    FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f)
        return "";
    EXPECT_EQ(writer(f), 0);
    std::fclose(f);
    return Text_Of(path);
}

class Results_Sections : public Results_Test {
protected:
    // Reads data-file text into the run survey and lays out two levels.
    void Load_Text(const std::string& text)
    {
        const std::string path = Path("data.dat");
        std::ofstream(path, std::ios::binary) << text;
        int y = 0;
        ASSERT_EQ(Read_Data_File(nullptr, &si, run_model.get(), run_survey.get(), &y, path.c_str(), 1), 1)
            << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
        Inversion_Model* m = run_model.get();
        Survey_Data* s = run_survey.get();
        m->layer_depth[0] = 0.0f;
        m->layer_depth[1] = 0.5f;
        m->layer_depth[2] = 1.2f;
        m->nlevels = 2;
        int written = 0;
        Block_Corners_Request corners;
        Set_Model_Corners_Request(s, m, 2, 0, &corners);
        m->nlayers = Set_Model_Block_Corners(s, &written, &corners);
        m->nmodel_blocks = written;
        m->nparams = written;
    }

    // The header and one iteration of constant values.
    void Write_Run(const std::string& path)
    {
        const int64_t cells = run_model->nmodel_blocks, n = run_survey->num_data;
        std::vector<float> model(static_cast<size_t>(cells) + 1, 42.0f), calc(static_cast<size_t>(n) + 1, 55.0f);
        for (int it = 0; it <= 1; ++it) {
            Results_Step step;
            step.iteration = it;
            step.rms = 0.04f;
            step.model = model.data();
            step.calculated = calc.data();
            float misfit = 0;
            ASSERT_EQ(Save_Model_Data(run_survey.get(), run_model.get(), &step, path.c_str(), &misfit), 0);
        }
    }
};

// The water layer of an underwater survey and the sharp boundaries follow the
// fixed regions in the header, in the layout's formats, and read back.
TEST_F(Results_Sections, WaterLayerAndSharpBoundariesInTheHeader)
{
    std::string text = File_Text(std::string(QUORVEL_TEST_DATA) + "/datafile/writer_trailing_sections.dat");
    const size_t sharp = text.find("Sharp layers present");
    ASSERT_NE(sharp, std::string::npos);
    text.insert(sharp, "Underwater survey parameters\nResistivity of water layer\n0.25\n"
                       "Rectangular limits of water layer\n1.0,0.5,10.0,5.5\nElevation of water surface\n15.5\n"
                       "Type of geometric factor (1=surface,0=exact)\n1\n");
    Load_Text(text);
    const Survey_Data* a = run_survey.get();
    ASSERT_EQ(a->underwater, 1);
    ASSERT_EQ(a->num_boundary_groups, 2);
    const std::string path = Path("run.inv");
    Write_Run(path);
    const std::string results = Text_Of(path);
    // The reader has put the boundary on the grid: the records hold its
    // points there, and those are written.
    const int points = a->boundary_points[0];
    char first_point[64];
    std::snprintf(first_point, sizeof first_point, "%14.4f,%14.4f,%14.4f\n", X_Out(a, a->boundary_x[0]),
                  Y_Out(a, a->boundary_y[0]), Z_Out(a, a->boundary_z[0]));
    const std::string expected = "\nUnderwater survey parameters\nResistivity of water layer\n0.25000\n"
                                 "Rectangular limits of water layer\n        1.0000,        0.5000,       10.0000,"
                                 "        5.5000\nElevation of water surface\n       15.5000\n"
                                 "Type of geometric factor (1=surface,0=exact)\n1\n"
                                 "Sharp layers present\nNumber of boundaries\n1\nBoundary 1 parameters\n"
                                 "Boundary type\nLayer\nGroup weight\n0.5\nNumber of points on boundary\n" +
                                 std::to_string(points) + "\nx and y and z coordinates of points\n" + first_point;
    EXPECT_NE(results.find(expected), std::string::npos) << results.substr(results.find("FIXED REGIONS"), 900);
    const size_t global = results.find("Global coordinates information present\n");
    ASSERT_NE(global, std::string::npos);
    EXPECT_EQ(results.find(expected) + expected.size() + static_cast<size_t>(points - 1) * 45, global);

    ASSERT_EQ(Read_Results(path), 1) << (Recorded_Boxes().empty() ? "" : Recorded_Boxes().back().text);
    const Survey_Data* b = show_survey.get();
    EXPECT_EQ(b->underwater, a->underwater);
    EXPECT_FLOAT_EQ(b->water_res, a->water_res);
    EXPECT_NEAR(b->water_x2, a->water_x2, 1e-4);
    EXPECT_NEAR(b->zwater, a->zwater, 1e-4);
    ASSERT_EQ(b->num_boundary_groups, 2);
    EXPECT_EQ(b->boundary_points[0], points);
    for (int k = 0; k < points; ++k) {
        EXPECT_NEAR(b->boundary_x[k], a->boundary_x[k], 1e-4) << k;
        EXPECT_NEAR(b->boundary_z[k], a->boundary_z[k], 1e-4) << k;
    }
}

// Borehole electrodes of a borehole tomography data set, hole by hole.
TEST_F(Results_Sections, BoreholesInTheHeader)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f});
    Survey_Data* s = run_survey.get();
    s->array_type = 12;
    s->num_boreholes = 2;
    s->bore_nelec[0] = 2;
    s->bore_nelec[1] = 1;
    const double xyz[3][3] = {{1, 0, 0.5}, {1, 0, 1.5}, {4, 1, 2}};
    for (int k = 0; k < 3; ++k) {
        s->bore_x[k] = xyz[k][0];
        s->bore_y[k] = xyz[k][1];
        s->bore_z[k] = xyz[k][2];
    }
    const std::string path = Path("bore.inv");
    std::vector<float> model(static_cast<size_t>(run_model->nmodel_blocks) + 1, 42.0f);
    std::vector<float> calc(static_cast<size_t>(s->num_data) + 1, 55.0f);
    Results_Step step;
    step.model = model.data();
    step.calculated = calc.data();
    float misfit = 0;
    ASSERT_EQ(Save_Model_Data(s, run_model.get(), &step, path.c_str(), &misfit), 0);
    const double sx = s->spxx, x0 = s->xmin, y0 = s->ymin;
    char expected[600];
    std::snprintf(expected, sizeof expected,
                  "\nNumber of boreholes\n2\nBorehole 1\n2\n%14.4f  %14.4f  %14.4f\n%14.4f  %14.4f  %14.4f\n"
                  "Borehole 2\n1\n%14.4f  %14.4f  %14.4f\n",
                  1 * sx + x0, 0 * sx + y0, 0.5 * sx, 1 * sx + x0, 0 * sx + y0, 1.5 * sx, 4 * sx + x0, 1 * sx + y0,
                  2 * sx);
    EXPECT_NE(Text_Of(path).find(expected), std::string::npos) << Text_Of(path).substr(0, 400);
    s->num_boreholes = 0;
    s->array_type = 1;
}

// The distorted block corners of damped topography modelling, from the
// corner file: x and y in metres from the origin, depth less the mean
// topography height. A missing or short file writes nothing.
TEST_F(Results_Sections, DistortedTopographyCorners)
{
    Survey_Data s;
    s.spxx = 2.0;
    s.xmin = 10.0;
    s.ymin = 20.0;
    s.zaverage = 0.5f;
    std::vector<float> corners(48);
    for (int c = 0; c < 2; ++c)
        for (int q = 0; q < 8; ++q) {
            corners[24 * c + q] = static_cast<float>(q + c);             // x
            corners[24 * c + 8 + q] = 0.5f * static_cast<float>(q);      // y
            corners[24 * c + 16 + q] = 1.0f + 0.25f * static_cast<float>(q);  // depth
        }
    const std::string corner_file = Path("coord_topo.bin");
    FILE* f = std::fopen(corner_file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(corners.data(), sizeof(float), corners.size(), f), corners.size());
    std::fclose(f);
    const std::string text = Written(Path("c2.txt"), [&](FILE* out) {
        return Print_Distorted_Topography(&s, 0.75f, 2, corner_file.c_str(), out);
    });
    EXPECT_EQ(text,
              "Damped distorted topography modelling used\nDamping factor\n0.750\nCoordinates for model blocks\n"
              "10.00,12.00,14.00,16.00,18.00,20.00,22.00,24.00\n"
              "20.00,21.00,22.00,23.00,24.00,25.00,26.00,27.00\n"
              "1.000,1.500,2.000,2.500,3.000,3.500,4.000,4.500\n"
              "12.00,14.00,16.00,18.00,20.00,22.00,24.00,26.00\n"
              "20.00,21.00,22.00,23.00,24.00,25.00,26.00,27.00\n"
              "1.000,1.500,2.000,2.500,3.000,3.500,4.000,4.500\n");
    EXPECT_EQ(Written(Path("c2short.txt"),
                      [&](FILE* out) { return Print_Distorted_Topography(&s, 0.75f, 3, corner_file.c_str(), out); }),
              "");
    EXPECT_EQ(Written(Path("c2none.txt"),
                      [&](FILE* out) {
                          return Print_Distorted_Topography(&s, 0.75f, 2, Path("absent.bin").c_str(), out);
                      }),
              "");
}

// Original, final and shift of every grid electrode, rows of y lines.
TEST_F(Results_Sections, ElectrodeShiftsAndRemovedData)
{
    Survey_Data s;
    s.spxx = 2.0;
    s.xmin = 100.0;
    s.ymin = 200.0;
    s.zaverage = 1.0f;
    s.ngridx = 2;
    s.ngridy = 1;
    Electrode_Position_Record start[2] = {}, end[2] = {};
    start[0].x = 0; start[0].y = 0; start[0].z = 0;
    start[1].x = 1; start[1].y = 0; start[1].z = 0.5;
    end[0] = start[0];
    end[1] = start[1];
    end[1].x = 1.25; end[1].z = 0.25;
    EXPECT_EQ(Written(Path("c12.txt"), [&](FILE* out) { return Print_Electrode_Shifts(&s, start, end, out); }),
              "x-row y-col   Original electrodes positions      Final electrodes positions       Shift in "
              "electrodes positions\n"
              "   1    1    100.0000,  200.0000,    2.0000    100.0000,  200.0000,    2.0000      0.0000,    "
              "0.0000,    0.0000\n"
              "   2    1    102.0000,  200.0000,    3.0000    102.5000,  200.0000,    2.5000      0.5000,    "
              "0.0000,   -0.5000\n");
    EXPECT_EQ(Written(Path("c13.txt"), [](FILE* out) { return Print_Removed_Data_Count(3, out); }),
              "\nNumber of negative calculated apparent resistivity values removed from inversion routine is 3\n");
    EXPECT_EQ(Written(Path("c13none.txt"), [](FILE* out) { return Print_Removed_Data_Count(0, out); }), "");
}

// The data set without the removed data: the proposed name, the saved file
// with the kept data only, and nothing asked without a data file name.
TEST_F(Results_Sections, TrimmedDataSetAfterARun)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f});
    Survey_Data* s = run_survey.get();
    const int n = s->num_data;
    std::snprintf(s->data_file_name, sizeof s->data_file_name, "%s", Path("line3.dat").c_str());
    char name[1024];
    s->trim_mode = 2;
    ASSERT_EQ(Trimmed_Data_File_Name(s, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), Path("line3_sign.dat"));
    s->trim_mode = 1;
    ASSERT_EQ(Trimmed_Data_File_Name(s, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), Path("line3_trim.dat"));

    for (int i = 0; i < n; ++i)
        s->data_kept[i] = i % 5 == 0 ? 0 : 1;
    const int removed = (n + 4) / 5;
    Script_File_Dialog_Answers({Path("kept.dat")});
    EXPECT_EQ(Save_Trimmed_Data(&si, s, nullptr), 0);
    EXPECT_EQ(s->num_data, n - removed);
    // The saved file announces the kept data and starts with the first kept
    // datum (datum 0, 100 ohm.m, was removed).
    const std::string saved = Text_Of(Path("kept.dat"));
    EXPECT_NE(saved.find("\n1\n" + std::to_string(n - removed) + "\n"), std::string::npos) << saved.substr(0, 200);
    EXPECT_EQ(saved.find("100.0000"), std::string::npos);
    EXPECT_NE(saved.find("101.0000"), std::string::npos);

    // Without a data file name nothing is asked or written.
    s->data_file_name[0] = '\0';
    Script_File_Dialog_Answers({Path("never.dat")});
    EXPECT_EQ(Save_Trimmed_Data(&si, s, nullptr), 0);
    EXPECT_FALSE(std::ifstream(Path("never.dat")).good());
    Script_File_Dialog_Answers({});
}

}  // namespace

namespace {

// The error table of a survey in boreholes: two data of one hole pair at
// the same x and y and different depths are told apart by the z of every
// electrode, and each row's error is the log ratio of its own values.
TEST_F(Results_Sections, BoreholeErrorTableGivesEveryElectrodeDepth)
{
    Load_Run("normal_wenner.dat", {0.0f, 0.5f, 1.1f});
    Survey_Data* s = run_survey.get();
    s->num_boreholes = 2;
    s->num_data = 2;
    // C1 and P1 at (1, 0) and (4, 1) in units; depths 0.5 / 1.5 and 2 / 3.
    const double depth[2][2] = {{0.5, 2.0}, {1.5, 3.0}};
    for (int i = 0; i < 2; ++i) {
        s->data_nelec[i] = 2;
        s->c1_x[i] = 1, s->c1_y[i] = 0, s->c1_z[i] = depth[i][0];
        s->p1_x[i] = 4, s->p1_y[i] = 1, s->p1_z[i] = depth[i][1];
        s->app_res[i] = 100.0f * (i + 1);
    }
    const float calculated[2] = {110.0f, 190.0f};
    const std::string text = Written(Path("table.txt"), [&](FILE* f) {
        return Print_Error_Distribution(s, run_model.get(), calculated, nullptr, nullptr, nullptr, f);
    });
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "Error distribution")
        ++at;
    ASSERT_LT(at + 4, lines.size()) << text;
    EXPECT_NE(lines[at + 2].find("ZC"), std::string::npos) << lines[at + 2];
    EXPECT_NE(lines[at + 2].find("ZP"), std::string::npos) << lines[at + 2];
    const double u = s->spxx;
    for (int i = 0; i < 2; ++i) {
        std::istringstream row(lines[at + 3 + i]);
        int count = 0;
        double v[9] = {};
        row >> count;
        for (double& x : v)
            row >> x;
        ASSERT_FALSE(row.fail()) << lines[at + 3 + i];
        EXPECT_EQ(count, 2);
        EXPECT_NEAR(v[0], 1 * u + s->xmin, 1e-3);
        EXPECT_NEAR(v[1], 0 * u + s->ymin, 1e-3);
        EXPECT_NEAR(v[2], depth[i][0] * u, 1e-3);
        EXPECT_NEAR(v[3], 4 * u + s->xmin, 1e-3);
        EXPECT_NEAR(v[4], 1 * u + s->ymin, 1e-3);
        EXPECT_NEAR(v[5], depth[i][1] * u, 1e-3);
        EXPECT_NEAR(v[6], 100.0 * (i + 1), 1e-2);
        EXPECT_NEAR(v[7], calculated[i], 1e-2);
        EXPECT_NEAR(v[8], std::log(100.0 * (i + 1) / calculated[i]), 1e-4);
    }
    s->num_boreholes = 0;
}

}  // namespace
