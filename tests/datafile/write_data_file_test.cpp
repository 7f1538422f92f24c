// Writers of the survey data file: read -> save -> read round trips of the
// reader's fixtures (the two data sets must agree), and the text of small
// hand-made data sets (layout, units, trimming, the mended layouts of lowered
// electrode counts and floating-electrode surveys, write failures).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <dirent.h>

#include "datafile/write_data_file.h"
#include "read_fixture.h"
#include "shell/numeric.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        lines.push_back(line);
    return lines;
}

// The line after the one equal to label ("" when absent).
std::string Line_After(const std::string& text, const std::string& label)
{
    auto lines = Lines(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == label)
            return lines[i + 1];
    return "";
}

std::vector<double> Numbers(const std::string& line)
{
    std::vector<double> v;
    std::string token;
    std::stringstream ss(line);
    while (ss >> token) {
        for (char& c : token)
            if (c == ',')
                c = ' ';
        std::stringstream t(token);
        double d;
        while (t >> d)
            v.push_back(d);
    }
    return v;
}

// Every fixture of the reader's folder (the writer's own included).
std::vector<std::string> Fixture_Names()
{
    std::vector<std::string> names;
    DIR* dir = opendir((std::string(QUORVEL_TEST_DATA) + "/datafile").c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dat")
            names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class Writer_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        Data_File_Test::SetUp();
        second.reset(new Survey_Data());
        ASSERT_EQ(Init_Survey_Data_Record(second.get()), 0);
        Survey_Limits limits = Reader_Test_Survey_Limits(si);
        ASSERT_EQ(Allocate_Data_Arrays(second.get(), &limits), 0);
        out_path = ::testing::TempDir() + "writer_out.dat";
        std::remove(out_path.c_str());
    }
    void TearDown() override
    {
        Release_Survey_Data_Record(second.get());
        Data_File_Test::TearDown();
    }

    int Save(Survey_Data* s, std::string* path)
    {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%s", path->c_str());
        int rc = Save_Data_File(s, buffer, sizeof buffer);
        *path = buffer;
        return rc;
    }

    int Read_Second(const std::string& path)
    {
        int y = 0;
        return Read_Data_File(nullptr, &si, model.get(), second.get(), &y, path.c_str(), 1);
    }

    // A small data set in model units: a nonuniform grid of nx x ny lines at
    // x = 2 i, y = 3 j metres with origin (100, 200), spxx 2, dipole-dipole
    // data along y line 0.
    void Make_Data_Set(Survey_Data* s, int nx, int ny, int n)
    {
        std::snprintf(s->title, sizeof s->title, "Hand-made set");
        s->grid_type = 1;
        s->ngridx = nx;
        s->ngridy = ny;
        s->spxx = 2.0;
        s->spyy = 3.0;
        s->spx = 1.0;
        s->spy = 1.5;
        s->xmin = 100.0;
        s->ymin = 200.0;
        for (int i = 0; i < nx; ++i)
            s->xgrid[i] = i;
        for (int j = 0; j < ny; ++j)
            s->ygrid[j] = 1.5 * j;
        s->array_type = s->array_subtype = 5;
        s->num_data = n;
        s->ntime = 1;
        for (int i = 0; i < n; ++i) {
            s->data_nelec[i] = 4;
            s->c1_x[i] = i % (nx - 3);
            s->c2_x[i] = s->c1_x[i] + 1;
            s->p1_x[i] = s->c1_x[i] + 2;
            s->p2_x[i] = s->c1_x[i] + 3;
            s->app_res[i] = 10.0f + i;
        }
    }

    std::unique_ptr<Survey_Data> second;
    std::string out_path;
};

// Two data sets agree to the precision of the file's number fields.
void Expect_Same_Data_Set(const Survey_Data& a, const Survey_Data& b, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_STREQ(a.title, b.title);
    EXPECT_EQ(a.grid_type, b.grid_type);
    EXPECT_EQ(a.ngridx, b.ngridx);
    EXPECT_EQ(a.ngridy, b.ngridy);
    // Positions carry millimetres in the file.
    EXPECT_NEAR(a.spxx, b.spxx, 1e-3);
    EXPECT_NEAR(a.spyy, b.spyy, 1e-3);
    EXPECT_EQ(a.array_type, b.array_type);
    EXPECT_EQ(a.array_subtype, b.array_subtype);
    EXPECT_EQ(a.data_type, b.data_type);
    EXPECT_EQ(a.geofac_type, b.geofac_type);
    EXPECT_EQ(a.num_remote, b.num_remote);
    EXPECT_EQ(a.num_point_elecs, b.num_point_elecs);
    EXPECT_EQ(a.num_long, b.num_long);
    EXPECT_EQ(a.num_boreholes, b.num_boreholes);
    EXPECT_EQ(a.ip_type, b.ip_type);
    EXPECT_EQ(a.data_err, b.data_err);
    EXPECT_EQ(a.ntime, b.ntime);
    EXPECT_EQ(a.topo_type, b.topo_type);
    EXPECT_EQ(a.num_fixed, b.num_fixed);
    EXPECT_EQ(a.underwater, b.underwater);
    EXPECT_EQ(a.num_boundary_groups, b.num_boundary_groups);
    ASSERT_EQ(a.num_data, b.num_data);
    // Positions compared in metres: model units times spxx plus the origin.
    auto mx = [](const Survey_Data& s, double v) { return v * s.spxx + s.xmin; };
    auto my = [](const Survey_Data& s, double v) { return v * s.spxx + s.ymin; };
    for (int i = 0; i < a.ngridx && a.grid_type == 1; ++i)
        EXPECT_NEAR(mx(a, a.xgrid[i]), mx(b, b.xgrid[i]), 2e-3) << "x grid line " << i;
    for (int j = 0; j < a.ngridy && a.grid_type == 1; ++j)
        EXPECT_NEAR(my(a, a.ygrid[j]), my(b, b.ygrid[j]), 2e-3) << "y grid line " << j;
    const int64_t N = a.num_data;
    for (int64_t i = 0; i < N; ++i) {
        ASSERT_EQ(a.data_nelec[i], b.data_nelec[i]) << "datum " << i;
        const int n = a.data_nelec[i];
        EXPECT_NEAR(mx(a, a.c1_x[i]), mx(b, b.c1_x[i]), 2e-3) << "datum " << i;
        EXPECT_NEAR(my(a, a.c1_y[i]), my(b, b.c1_y[i]), 2e-3) << "datum " << i;
        EXPECT_NEAR(mx(a, a.p1_x[i]), mx(b, b.p1_x[i]), 2e-3) << "datum " << i;
        EXPECT_NEAR(my(a, a.p1_y[i]), my(b, b.p1_y[i]), 2e-3) << "datum " << i;
        if (n == 4) {
            EXPECT_NEAR(mx(a, a.c2_x[i]), mx(b, b.c2_x[i]), 2e-3) << "datum " << i;
            EXPECT_NEAR(my(a, a.c2_y[i]), my(b, b.c2_y[i]), 2e-3) << "datum " << i;
        }
        if (n >= 3) {
            EXPECT_NEAR(mx(a, a.p2_x[i]), mx(b, b.p2_x[i]), 2e-3) << "datum " << i;
            EXPECT_NEAR(my(a, a.p2_y[i]), my(b, b.p2_y[i]), 2e-3) << "datum " << i;
        }
        for (int t = 0; t < a.ntime; ++t) {
            const int64_t k = i + t * N;
            EXPECT_NEAR(a.app_res[k], b.app_res[k], 1e-5 * std::fabs(a.app_res[k]) + 1e-6)
                << "datum " << i << " series " << t;
            if (a.data_err > 0) {
                EXPECT_NEAR(a.data_error[k], b.data_error[k], 1e-5 * std::fabs(a.data_error[k]) + 1e-6);
            }
            if (a.ip_type > 0) {
                EXPECT_NEAR(a.ip_value[k], b.ip_value[k], 2e-6) << "datum " << i << " series " << t;
            }
        }
        if (a.geofac_type == 2) {
            EXPECT_NEAR(a.geofac[i], b.geofac[i], 1e-4 * std::fabs(a.geofac[i]));
        }
    }
}

}  // namespace

// read -> save -> read for every fixture; every fixture is a valid data set.
TEST_F(Writer_Test, RoundTripOfEveryReadableFixture)
{
    std::vector<std::string> unreadable;
    int tried = 0;
    for (const std::string& name : Fixture_Names()) {
        Start_Box_Recording();
        Take_Report_Lines();
        if (Read(name, 1) != 1) {
            std::string why;
            for (const auto& l : Take_Report_Lines())
                why = l;
            for (const auto& b : Recorded_Boxes())
                why += " | " + b.text;
            unreadable.push_back(name + ": " + why);
            continue;
        }
        ++tried;
        std::string path = out_path;
        ASSERT_EQ(Save(survey.get(), &path), 0) << name;
        ASSERT_EQ(Read_Second(path), 1) << name << "\n" << File_Text(path);
        Expect_Same_Data_Set(*survey, *second, name);
    }
    EXPECT_GT(tried, 0);
    for (const auto& n : unreadable)
        ADD_FAILURE() << "fixture not read (no round trip): " << n;
}

// A path ending in .txt is saved as .dat, and the caller's buffer says so.
TEST_F(Writer_Test, SaveForcesTheDatExtension)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    std::string path = ::testing::TempDir() + "writer_ext.txt";
    ASSERT_EQ(Save(survey.get(), &path), 0);
    EXPECT_EQ(path, ::testing::TempDir() + "writer_ext.dat");
    EXPECT_FALSE(File_Text(path).empty());
    std::remove(path.c_str());
}

// Nonuniform grid lines in metres, ten to a line; resistances written in
// file units (the record keeps them times spxx).
TEST_F(Writer_Test, GridLinesTenToALineAndResistancesInFileUnits)
{
    Make_Data_Set(survey.get(), 23, 3, 35);
    survey->array_type = 11;
    survey->array_subtype = 0;
    survey->data_type = 1;
    survey->app_res[0] = 10.0f;  // spxx 2: written as 5
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    auto lines = Lines(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "X-location of grid lines")
        ++at;
    ASSERT_LT(at + 4, lines.size());
    EXPECT_EQ(Numbers(lines[at + 1]).size(), 10u);
    EXPECT_EQ(Numbers(lines[at + 2]).size(), 10u);
    EXPECT_EQ(Numbers(lines[at + 3]).size(), 3u);
    EXPECT_DOUBLE_EQ(Numbers(lines[at + 1])[1], 102.0);  // x = 1 x 2 + 100
    EXPECT_EQ(lines[at + 4], "Y-location of grid lines");
    EXPECT_DOUBLE_EQ(Numbers(lines[at + 5])[2], 206.0);   // y = 3 x 2 + 200
    EXPECT_EQ(Line_After(text, "Type of data (0=Apparent Resistivity,1=Resistance)"), "1");
    // First data line: count 4, four x,y pairs, then the value.
    std::string first = Line_After(text, "35");
    std::vector<double> v = Numbers(first);
    ASSERT_EQ(v.size(), 10u);
    EXPECT_EQ(v[0], 4);
    EXPECT_DOUBLE_EQ(v[1], 100.0);
    EXPECT_DOUBLE_EQ(v[2], 200.0);
    EXPECT_DOUBLE_EQ(v[9], 5.0);
}

// Internal array codes go back to the file's codes.
TEST_F(Writer_Test, ArrayCodesMappedBack)
{
    struct Case {
        uint32_t type, subtype, data_type;
        std::string code, arrangement;
    } cases[] = {{4, 4, 0, "2", ""},  {5, 5, 0, "3", ""},  {1, 1, 0, "1", ""},   {6, 6, 0, "6", ""},
                 {11, 2, 0, "11", "4"}, {11, 4, 0, "11", "2"}, {11, 3, 0, "11", "5"}, {11, 5, 0, "11", "3"},
                 {11, 10, 0, "11", "10"}};
    for (const Case& c : cases) {
        Make_Data_Set(survey.get(), 12, 3, 35);
        survey->array_type = c.type;
        survey->array_subtype = c.subtype;
        std::string path = out_path;
        ASSERT_EQ(Save(survey.get(), &path), 0);
        auto lines = Lines(File_Text(path));
        // title, sizes, grid label, X label, x lines, Y label, y lines, code
        size_t at = 0;
        while (at < lines.size() && lines[at] != "Y-location of grid lines")
            ++at;
        ASSERT_LT(at + 3, lines.size());
        EXPECT_EQ(lines[at + 2], c.code) << c.type << "/" << c.subtype;
        if (!c.arrangement.empty()) {
            EXPECT_EQ(lines[at + 3], c.arrangement) << c.type << "/" << c.subtype;
        }
    }
    EXPECT_EQ(File_Array_Code(12, 1), 13);
    EXPECT_EQ(File_Array_Code(12, 0), 12);
}

// A dipole-dipole datum whose count the reader lowered to 3 (C2 on C1) and
// one lowered to 2 keep the four position slots of the array code: the
// missing electrodes stand on their partners again.
TEST_F(Writer_Test, LoweredElectrodeCountsKeepTheArraySlots)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->data_nelec[0] = 3;
    survey->c2_x[0] = 80.0;  // the far C2 the checks put there
    survey->data_nelec[1] = 2;
    survey->p2_x[1] = -80.0;
    survey->c2_x[1] = 80.0;
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    auto lines = Lines(File_Text(path));
    size_t at = 0;
    while (at < lines.size() && lines[at] != "35")
        ++at;
    ASSERT_LT(at + 3, lines.size());
    std::vector<double> d0 = Numbers(lines[at + 1]);
    std::vector<double> d1 = Numbers(lines[at + 2]);
    ASSERT_EQ(d0.size(), 9u);
    ASSERT_EQ(d1.size(), 9u);
    EXPECT_EQ(d0[2], d0[0]);  // C2 x = C1 x
    EXPECT_EQ(d0[3], d0[1]);
    EXPECT_EQ(d1[2], d1[0]);  // C2 on C1
    EXPECT_EQ(d1[6], d1[4]);  // P2 on P1
    EXPECT_EQ(d1[7], d1[5]);
    // A pole-dipole datum lowered to 2 electrodes: C1, P1, P2 = P1.
    survey->array_type = survey->array_subtype = 6;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    lines = Lines(File_Text(path));
    std::vector<double> p = Numbers(lines[at + 2]);
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[4], p[2]);
    EXPECT_EQ(p[5], p[3]);
}

// Subsurface point electrodes with a standard array code: the data lines
// hold x, y, z per electrode and no electrode count.
TEST_F(Writer_Test, SubsurfacePointDataWithAStandardArrayCode)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->num_point_elecs = 2;
    survey->subsurface_point_elecs = 1;
    survey->point_elec[0].x = 1.0;
    survey->point_elec[0].depth = 2.0;
    survey->point_elec[1].x = 3.0;
    survey->point_elec[1].depth = 2.5;
    survey->c1_z[0] = 2.0;
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    EXPECT_NE(text.find("Subsurface point electrodes present\nCompressed format used"), std::string::npos);
    EXPECT_EQ(Numbers(Line_After(text, "Compressed format used for point electrodes coordinates")),
              (std::vector<double>{1, 102, 200, 0, 4}));
    std::vector<double> d0 = Numbers(Line_After(text, "35"));
    ASSERT_EQ(d0.size(), 13u);  // four x,y,z and the value
    EXPECT_DOUBLE_EQ(d0[2], 4.0);
}

// Trimming keeps the lines inside the rectangle and one line beyond each
// limit; data, point electrodes and topography outside are left out; a
// point electrode on the boundary stays.
TEST_F(Writer_Test, TrimmingKeepsOneLineBeyondEachLimit)
{
    Make_Data_Set(survey.get(), 12, 4, 35);
    // x lines at 100, 102, ..., 122; [105, 113] holds 106 .. 112, and one
    // line beyond each limit adds 104 and 114.
    survey->trim_limits = 1;
    survey->xdata_min = 105.0;
    survey->xdata_max = 113.0;
    survey->ydata_min = 199.0;
    survey->ydata_max = 1000.0;
    survey->num_point_elecs = 2;
    survey->point_elec[0].x = 2.5;  // 105: on the boundary
    survey->point_elec[1].x = 8.0;  // 116: outside
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    EXPECT_EQ(Lines(text)[1], "6,4");
    EXPECT_EQ(Numbers(Line_After(text, "X-location of grid lines")),
              (std::vector<double>{104, 106, 108, 110, 112, 114}));
    EXPECT_EQ(Line_After(text, "Number of point electrodes"), "1");
    EXPECT_EQ(survey->trim_point_count, 1u);
    EXPECT_EQ(survey->ngridx_trim, 6u);
    // Data: C1 at 100 + 2 (i % 9) m, P2 6 m further: only C1 = 106 fits.
    EXPECT_EQ(survey->trim_data_count, 4);
    EXPECT_EQ(Line_After(text, "Compressed format used for point electrodes coordinates").substr(0, 4), "   1");
    // A rectangle that leaves two x lines writes the whole set.
    survey->trim_limits = 1;
    survey->xdata_min = 100.0;
    survey->xdata_max = 100.5;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    EXPECT_EQ(Lines(File_Text(path))[1], "12,4");
    EXPECT_EQ(survey->trim_limits, 0u);
}

// Grids of more than 1000 lines trim by the whole run (the record's tag
// table holds 1000 entries per direction).
TEST_F(Writer_Test, TrimmingBeyondTheThousandthLine)
{
    Make_Data_Set(survey.get(), 1024, 3, 35);
    survey->trim_limits = 1;
    survey->xdata_min = 100.0 + 2 * 1010;
    survey->xdata_max = 100.0 + 2 * 1015;
    survey->ydata_min = 0;
    survey->ydata_max = 1000;
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    EXPECT_EQ(survey->ngridx_trim, 6u);
    std::vector<double> lines = Numbers(Line_After(File_Text(path), "X-location of grid lines"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_DOUBLE_EQ(lines[0], 100.0 + 2 * 1010);
}

// With skip_nonpositive, non-positive first-series values are left out and
// the count says so.
TEST_F(Writer_Test, NonPositiveValuesLeftOut)
{
    Make_Data_Set(survey.get(), 12, 3, 40);
    survey->skip_nonpositive = 1;
    survey->app_res[3] = 0.0f;
    survey->app_res[7] = -2.0f;
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    auto lines = Lines(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "38")
        ++at;
    ASSERT_LT(at, lines.size());
    int data_lines = 0;
    for (size_t k = at + 1; k < lines.size() && Numbers(lines[k]).size() == 9; ++k)
        ++data_lines;
    EXPECT_EQ(data_lines, 38);
}

// Grid topography of a nonuniform grid, trimmed: listed at the true
// grid-line positions.
TEST_F(Writer_Test, TrimmedGridTopographyAtTrueNodePositions)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->xgrid[11] = 12.0;  // last line at 124 m
    survey->topo_type = 1;
    survey->topo_on_grid = 1;
    survey->num_topo_points = 36;
    survey->zaverage = 5.0f;
    for (int m = 0; m < 36; ++m) {
        survey->topo_grid[m] = 0.5f * (m % 12);
        survey->topo_x[m] = m % 12;  // the uniform positions of the grid form
        survey->topo_y[m] = 1.5 * (m / 12);
    }
    survey->trim_limits = 1;
    survey->xdata_min = 117.0;
    survey->xdata_max = 200.0;
    survey->ydata_min = 199.0;
    survey->ydata_max = 1000.0;
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    // Columns at 118, 120 and 124 m in each of the three rows.
    EXPECT_EQ(Line_After(text, "Number of topography data points"), "9");
    auto lines = Lines(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "Topography data points (index,x,y,z)")
        ++at;
    ASSERT_LT(at + 3, lines.size());
    EXPECT_EQ(Numbers(lines[at + 1]), (std::vector<double>{10, 118, 200, 19}));
    // Node 11 of row 0 stands on the last x line, 124 m, elevation (5.5 + 5) x 2.
    EXPECT_EQ(Numbers(lines[at + 3]), (std::vector<double>{12, 124, 200, 21}));
    // Untrimmed: the grid form, rows of 12 elevations.
    survey->trim_limits = 0;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string whole = File_Text(path);
    ASSERT_EQ(Line_After(whole, "Topography present"), "1");
    auto wl = Lines(whole);
    size_t t = 0;
    while (t < wl.size() && wl[t] != "Topography present")
        ++t;
    ASSERT_LT(t + 2, wl.size());
    std::vector<double> row = Numbers(wl[t + 2]);
    ASSERT_EQ(row.size(), 12u);
    EXPECT_DOUBLE_EQ(row[0], 10.0);   // (0 + 5) x 2
    EXPECT_DOUBLE_EQ(row[11], 21.0);  // (5.5 + 5) x 2
    EXPECT_EQ(whole.find("unstructured"), std::string::npos);
}

// A floating-electrode survey is written in the floating form (the reader
// refuses an underwater section without topography), with its water bottom.
TEST_F(Writer_Test, FloatingElectrodeSurveyWrittenAsFloating)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->underwater = 3;
    survey->water_res = 20.0f;
    survey->zwater = 5.0f;
    for (int i = 0; i < 36; ++i) {
        survey->float_bottom_x[i] = i % 12;
        survey->float_bottom_y[i] = 1.5 * (i / 12);
        survey->float_bottom_z[i] = 1.0f;
    }
    std::string path = out_path;
    ASSERT_EQ(Save(survey.get(), &path), 0);
    const std::string text = File_Text(path);
    EXPECT_NE(text.find("Floating electrodes survey parameters\nResistivity of water layer\n20.00000\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Underwater"), std::string::npos);
    EXPECT_EQ(Numbers(Line_After(text, "Elevation of water surface")), (std::vector<double>{10}));
    EXPECT_EQ(Numbers(Line_After(text, "Water bottom elevations at the grid nodes (x,y,z)")),
              (std::vector<double>{100, 200, 2}));
}

// A file that cannot be created, or a write that fails, is reported once as
// "File Error" and returns 1; a good file already there stays as it was.
TEST_F(Writer_Test, WriteFailuresAreReportedAndKeepTheOldFile)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    std::string missing = ::testing::TempDir() + "no_such_folder_q/x.dat";
    Start_Box_Recording();
    EXPECT_EQ(Save(survey.get(), &missing), 1);
    std::vector<char> all(35, 1);
    EXPECT_EQ(Write_Data_File(survey.get(), 1, all.data(), survey->ip_value, missing.c_str()), 1);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, "File Error");
    EXPECT_NE(boxes[0].text.find("no_such_folder_q/x.dat"), std::string::npos);

    // A folder that refuses the temporary file: the good file there stays.
    std::string folder = ::testing::TempDir() + "writer_ro";
    mkdir(folder.c_str(), 0755);
    std::string target = folder + "/kept.dat";
    ASSERT_EQ(Save(survey.get(), &target), 0);
    const std::string kept = File_Text(target);
    chmod(folder.c_str(), 0555);
    survey->app_res[0] = 999.0f;
    Start_Box_Recording();
    int rc = Save(survey.get(), &target);
    chmod(folder.c_str(), 0755);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(File_Text(target), kept);
        EXPECT_EQ(Recorded_Boxes().size(), 1u);
    }
    std::remove(target.c_str());
    rmdir(folder.c_str());
}

// Write_Data_File: all flags 0 gives a complete file with no data; the
// caller's IP values are written; no topography without topo_on_grid.
TEST_F(Writer_Test, WriteDataFileSelectionAndIPValues)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->ip_type = 1;
    std::snprintf(survey->ip_unit_text, sizeof survey->ip_unit_text, "mV/V");
    survey->topo_type = 1;
    survey->topo_on_grid = 0;
    std::vector<char> none(35, 0);
    std::vector<float> ip(35, 0.0f);
    ASSERT_EQ(Write_Data_File(survey.get(), 1, none.data(), ip.data(), out_path.c_str()), 0);
    std::string text = File_Text(out_path);
    auto lines = Lines(text);
    EXPECT_EQ(Line_After(text, "mV/V"), std::string("        0.0000          0.0000"));
    EXPECT_NE(text.find("\n0\nIP present\nChargeability\nmV/V\n"), std::string::npos);
    EXPECT_EQ(text.find("Topography"), std::string::npos);
    EXPECT_EQ(lines.back(), "0");

    std::vector<char> some(35, 0);
    some[2] = some[5] = 1;
    ip[5] = 12.25f;
    ASSERT_EQ(Write_Data_File(survey.get(), 1, some.data(), ip.data(), out_path.c_str()), 0);
    text = File_Text(out_path);
    EXPECT_NE(text.find("\n2\nIP present\n"), std::string::npos);
    lines = Lines(text);
    size_t at = 0;
    while (at < lines.size() && lines[at] != "mV/V")
        ++at;
    ASSERT_LT(at + 3, lines.size());
    std::vector<double> d = Numbers(lines[at + 3]);
    ASSERT_EQ(d.size(), 10u);
    EXPECT_DOUBLE_EQ(d[8], 15.0);   // app_res of datum 5
    EXPECT_DOUBLE_EQ(d[9], 12.25);  // the caller's IP value
}

// The listing of measured and calculated values: x, y and z of every
// electrode, so that electrodes at one place of a borehole pair and
// different depths are told apart.
TEST_F(Writer_Test, OutputListingValues)
{
    Make_Data_Set(survey.get(), 12, 3, 35);
    survey->num_data = 2;
    survey->app_res[0] = 100.0f;
    survey->data_nelec[1] = 2;
    survey->app_res[1] = 50.0f;
    // Depths in units of the electrode spacing.
    survey->c1_z[0] = 0.5, survey->c2_z[0] = 1.0, survey->p1_z[0] = 1.5, survey->p2_z[0] = 2.25;
    survey->c1_z[1] = 3.0, survey->p1_z[1] = 4.0;
    const double u = survey->spxx;
    float calc[2] = {110.0f, -50.0f};
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Print_Output_Listing(survey.get(), f, calc, nullptr);
    std::rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    auto lines = Lines(text);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[3].find("ZC1"), std::string::npos);
    std::vector<double> a = Numbers(lines[4]);
    ASSERT_EQ(a.size(), 17u);
    EXPECT_NEAR(a[3], 0.5 * u, 1e-3);
    EXPECT_NEAR(a[6], 1.0 * u, 1e-3);
    EXPECT_NEAR(a[9], 1.5 * u, 1e-3);
    EXPECT_NEAR(a[12], 2.25 * u, 1e-3);
    EXPECT_NEAR(a[13], 100.0, 1e-6);
    EXPECT_NEAR(a[16], 9.53, 0.005);
    std::vector<double> b = Numbers(lines[5]);
    ASSERT_EQ(b.size(), 17u);
    EXPECT_NEAR(b[3], 3.0 * u, 1e-3);
    EXPECT_NEAR(b[9], 4.0 * u, 1e-3);
    for (int k : {4, 5, 6, 10, 11, 12})   // C2 and P2 absent
        EXPECT_EQ(b[k], -100000) << k;
    EXPECT_NEAR(b[16], -200.0, 1e-6);  // 200 (c - m) / (|c| + |m|)
}
