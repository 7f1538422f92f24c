// Data files read the same as they were saved: one small fixture per kind of
// data set the reader accepts (tests/data/datafile/roundtrip), read, saved by
// each writer, read again and compared field by field with the first read;
// and a read leaves nothing of the data set read before it.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "datafile/write_data_file.h"
#include "read_fixture.h"
#include "shell/numeric.h"

namespace {

// These tests send survey data files through the reader, out through two writers and back through
// the reader, and compare the records field by field. Round_Trip_Fixtures lists the files,
// Read_Into fills one of three records, and Save_Data_File or Write_All turns the first record
// back into a file. Expect_Same_Read then judges the two reads in metres, because two records may
// differ in spacing and origin. The reads of a test share one system record and one inversion
// model, so their order matters where a test checks what an earlier read leaves behind. When a
// read is refused, Why_Refused adds the reader's own messages to the failure.
std::string Round_Trip_Path(const std::string& name) { return Fixture_Path("roundtrip/" + name); }

// Gives the names of the fixture directory's .dat files without their path. The list is empty when
// the directory cannot be opened, so the tests that loop over it first assert its size; otherwise
// they would pass without reading anything.
std::vector<std::string> Round_Trip_Fixtures()
{
    std::vector<std::string> names;
    DIR* dir = opendir((std::string(QUORVEL_TEST_DATA) + "/datafile/roundtrip").c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        // The length test comes first because size() - 4 would wrap round for a name such as "."
        // and substr would throw. For "tank.dat", 8 characters, the last four from position 4 are
        // compared.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dat")
            names.push_back(n);
    }
    closedir(dir);
    // readdir gives names in no particular order. Sorting keeps the order of the reads, and the
    // pairs formed by index in NothingOfTheDataSetBeforeSurvivesARead, the same on every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// Tolerances: positions are written in millimetres (a tenth of one in the
// wide fields), values with Format_Value's significant digits.
constexpr double POSITION_TOLERANCE = 2e-3;

// The tolerance is relative to a, the reference read, plus a small fixed part that still allows
// rounding when a is zero. For a = 100 the values may differ by 2e-5 * 100 + 1e-6 = 0.002001. A
// NaN on either side compares as not near.
bool Near_Value(double a, double b) { return std::fabs(a - b) <= 2e-5 * std::fabs(a) + 1e-6; }

// Compares two reads of one data set, field by field, in metres where the
// record holds model units.
void Expect_Same_Read(const Survey_Data& a, const Survey_Data& b, const std::string& what, bool same_title = true)
{
    // Names the compared writer or pair in each failure reported below, since the same checks run
    // for several callers.
    SCOPED_TRACE(what);
    // Turns a stored position into metres with the spacing and origin of its own record: with spxx
    // = 2 and xmin = 10, a stored 3 is 16 m. Comparing the stored numbers directly would fail for
    // equal positions if the two records had different units.
    auto X = [](const Survey_Data& s, double v) { return v * s.spxx + s.xmin; };
    // The y positions are scaled by spxx as well, not by spyy: the record has one length unit for
    // all directions.
    auto Y = [](const Survey_Data& s, double v) { return v * s.spxx + s.ymin; };
    // Depths and vertical shifts have no origin to add, unlike the elevations that go through H.
    auto Z = [](const Survey_Data& s, double v) { return v * s.spxx; };
    // zaverage is itself in model units, so it is added before scaling: (1.5 + 4) * 2 = 11 m for
    // spxx = 2. Using Z for an elevation would hide a difference in the average level.
    auto H = [](const Survey_Data& s, double v) { return (v + s.zaverage) * s.spxx; };
    // A failed position does not stop the comparison, so one run shows all the fields that differ.
    // The field name and index serve the message alone.
    auto near_xyz = [&](double ax, double bx, const char* field, int64_t i) {
        EXPECT_NEAR(ax, bx, POSITION_TOLERANCE) << field << " " << i;
    };

    // Titles are skipped when the two records come from different fixture files that describe the
    // same data.
    if (same_title) {
        EXPECT_STREQ(a.title, b.title);
    }
    EXPECT_EQ(a.grid_type, b.grid_type);
    EXPECT_EQ(a.ngridx, b.ngridx);
    EXPECT_EQ(a.ngridy, b.ngridy);
    EXPECT_NEAR(a.spxx, b.spxx, 1e-3);
    EXPECT_NEAR(a.spyy, b.spyy, 1e-3);
    EXPECT_NEAR(a.xmin, b.xmin, POSITION_TOLERANCE);
    EXPECT_NEAR(a.ymin, b.ymin, POSITION_TOLERANCE);
    EXPECT_NEAR(a.zaverage * a.spxx, b.zaverage * b.spxx, POSITION_TOLERANCE);
    EXPECT_EQ(a.array_type, b.array_type);
    EXPECT_EQ(a.array_subtype, b.array_subtype);
    EXPECT_EQ(a.data_type, b.data_type);
    EXPECT_EQ(a.geofac_type, b.geofac_type);
    EXPECT_EQ(a.trap_along_y, b.trap_along_y);

    // Electrodes of the grid.
    const int64_t G = static_cast<int64_t>(a.ngridx) * a.ngridy;
    for (int64_t k = 0; k < G; ++k) {
        near_xyz(X(a, a.elec_pos[k].x), X(b, b.elec_pos[k].x), "grid electrode x", k);
        near_xyz(Y(a, a.elec_pos[k].y), Y(b, b.elec_pos[k].y), "grid electrode y", k);
        // Grid electrodes have their elevation compared for grid type 2 alone; for the other types
        // the ground level is covered by the topography checks further down.
        if (a.grid_type == 2)
            near_xyz(H(a, a.elec_pos[k].z), H(b, b.elec_pos[k].z), "grid electrode z", k);
    }
    // Keywords of the trapezoidal grid.
    EXPECT_EQ(a.elec_filter_type, b.elec_filter_type);
    EXPECT_EQ(a.elec_shift_type, b.elec_shift_type);
    EXPECT_EQ(a.elec_move_x, b.elec_move_x);
    EXPECT_EQ(a.elec_move_y, b.elec_move_y);
    EXPECT_EQ(a.elec_move_z, b.elec_move_z);
    EXPECT_EQ(a.elec_bounded, b.elec_bounded);
    // The shift ranges are compared when the reference read has them switched on; the type itself
    // has been compared above, so a range lost in saving still shows as a failure.
    if (a.elec_shift_type == 1)
        for (int64_t k = 0; k < G; ++k) {
            const Electrode_Position_Record &ea = a.elec_pos[k], &eb = b.elec_pos[k];
            near_xyz(X(a, ea.x_shift_min), X(b, eb.x_shift_min), "x range", k);
            near_xyz(X(a, ea.x_shift_max), X(b, eb.x_shift_max), "x range", k);
            near_xyz(Y(a, ea.y_shift_min), Y(b, eb.y_shift_min), "y range", k);
            near_xyz(Y(a, ea.y_shift_max), Y(b, eb.y_shift_max), "y range", k);
            // Vertical shift limits are converted without the average elevation, in contrast to
            // the electrode's own z.
            near_xyz(Z(a, ea.z_shift_min), Z(b, eb.z_shift_min), "z range", k);
            near_xyz(Z(a, ea.z_shift_max), Z(b, eb.z_shift_max), "z range", k);
        }
    // The first extra1 entry carries the damping of an electrode. It is a plain factor, so it is
    // compared without conversion to metres.
    if (a.elec_filter_type == 1)
        for (int64_t k = 0; k < G; ++k)
            EXPECT_NEAR(a.elec_pos[k].extra1[0], b.elec_pos[k].extra1[0], 1e-4) << "damping " << k;

    // Remote electrodes and the tank.
    EXPECT_EQ(a.num_remote, b.num_remote);
    EXPECT_EQ(a.p2_remote, b.p2_remote);
    EXPECT_EQ(a.exact_geofac, b.exact_geofac);
    if (a.num_remote > 0) {
        near_xyz(X(a, a.c2_remote_x), X(b, b.c2_remote_x), "remote C2 x", 0);
        near_xyz(Y(a, a.c2_remote_y), Y(b, b.c2_remote_y), "remote C2 y", 0);
    }
    EXPECT_EQ(a.tank_model, b.tank_model);
    // The tank limits are compared as stored, without the spacing or origin used for electrode
    // positions.
    if (a.tank_model == 1) {
        EXPECT_NEAR(a.tank_xmin, b.tank_xmin, 1e-3);
        EXPECT_NEAR(a.tank_xmax, b.tank_xmax, 1e-3);
        EXPECT_NEAR(a.tank_ymin, b.tank_ymin, 1e-3);
        EXPECT_NEAR(a.tank_ymax, b.tank_ymax, 1e-3);
        EXPECT_NEAR(a.tank_zmax, b.tank_zmax, 1e-3);
    }

    // Boreholes, long and point electrodes, user layer depths.
    EXPECT_EQ(a.num_boreholes, b.num_boreholes);
    EXPECT_EQ(a.issbor, b.issbor);
    for (int64_t k = 0; k < a.issbor; ++k) {
        near_xyz(X(a, a.bore_x[k]), X(b, b.bore_x[k]), "borehole electrode x", k);
        near_xyz(Y(a, a.bore_y[k]), Y(b, b.bore_y[k]), "borehole electrode y", k);
        near_xyz(Z(a, a.bore_z[k]), Z(b, b.bore_z[k]), "borehole electrode z", k);
    }
    EXPECT_EQ(a.num_long, b.num_long);
    // A difference in the counts is reported above but does not end the function, so the loop is
    // bounded by both counts and stays within the entries that both records hold.
    for (int k = 0; k < a.num_long && k < b.num_long; ++k) {
        const Long_Electrode_Record &la = a.long_elec[k], &lb = b.long_elec[k];
        near_xyz(X(a, la.top_x), X(b, lb.top_x), "long electrode top x", k);
        near_xyz(Z(a, la.bottom_z), Z(b, lb.bottom_z), "long electrode bottom z", k);
        EXPECT_NEAR(la.resistivity, lb.resistivity, 1e-4);
        // An area in model units scales with the square of the spacing: 0.25 with spxx = 2 is 1
        // square metre.
        EXPECT_NEAR(la.area * a.spxx * a.spxx, lb.area * b.spxx * b.spxx, 1e-4);
    }
    EXPECT_EQ(a.num_point_elecs, b.num_point_elecs);
    EXPECT_EQ(a.subsurface_point_elecs, b.subsurface_point_elecs);
    EXPECT_EQ(a.sub_point_elecs, b.sub_point_elecs);
    EXPECT_EQ(a.borehole_format_converted_to_subsurface_point, b.borehole_format_converted_to_subsurface_point);
    for (int k = 0; k < a.num_point_elecs && k < b.num_point_elecs; ++k) {
        near_xyz(X(a, a.point_elec[k].x), X(b, b.point_elec[k].x), "point electrode x", k);
        near_xyz(Y(a, a.point_elec[k].y), Y(b, b.point_elec[k].y), "point electrode y", k);
        // z is an elevation and takes the average level, while depth on the next line is measured
        // from the ground and does not.
        near_xyz(H(a, a.point_elec[k].z), H(b, b.point_elec[k].z), "point electrode z", k);
        near_xyz(Z(a, a.point_elec[k].depth), Z(b, b.point_elec[k].depth), "point electrode depth", k);
    }
    EXPECT_EQ(a.num_user_depths, b.num_user_depths);
    for (int k = 0; k < a.num_user_depths && k < b.num_user_depths; ++k)
        EXPECT_NEAR(a.user_depths[k] * a.spxx, b.user_depths[k] * b.spxx, 1e-3) << "user depth " << k;

    // Headers.
    EXPECT_EQ(a.ip_type, b.ip_type);
    if (a.ip_type > 0) {
        EXPECT_NEAR(a.ip_param1, b.ip_param1, 1e-4);
        EXPECT_NEAR(a.ip_param2, b.ip_param2, 1e-4);
    }
    EXPECT_EQ(a.data_err, b.data_err);
    EXPECT_EQ(a.error_flag, b.error_flag);
    EXPECT_EQ(a.error_type, b.error_type);
    EXPECT_EQ(a.ntime, b.ntime);
    EXPECT_EQ(a.timelapse_type, b.timelapse_type);
    EXPECT_EQ(a.complete_series, b.complete_series);
    EXPECT_EQ(a.missing_count, b.missing_count);
    EXPECT_EQ(a.num_data_total, b.num_data_total);
    // Starts at the second series; the time entry of the first is not compared.
    for (int t = 1; t < a.ntime; ++t)
        EXPECT_NEAR(a.time_interval[t], b.time_interval[t], 5e-3) << "time of series " << t;

    // Data: electrodes, roles, values, errors, IP values, missing markers.
    ASSERT_EQ(a.num_data, b.num_data);
    const int64_t N = a.num_data;
    for (int64_t i = 0; i < N; ++i) {
        // The number of electrodes decides which indices are compared below, so a difference here
        // ends the comparison. ASSERT returns from this function alone; the calling test goes on
        // with its next step.
        ASSERT_EQ(a.data_nelec[i], b.data_nelec[i]) << "datum " << i;
        const int n = a.data_nelec[i];
        EXPECT_EQ(a.c1_index[i], b.c1_index[i]) << "datum " << i;
        EXPECT_EQ(a.p1_index[i], b.p1_index[i]) << "datum " << i;
        // C2 takes part for four electrodes and P2 for three or more. With two electrodes just C1
        // and P1 are compared, and what the record holds for the other roles is ignored.
        if (n == 4) {
            EXPECT_EQ(a.c2_index[i], b.c2_index[i]) << "datum " << i;
        }
        if (n >= 3) {
            EXPECT_EQ(a.p2_index[i], b.p2_index[i]) << "datum " << i;
        }
        near_xyz(X(a, a.c1_x[i]), X(b, b.c1_x[i]), "C1 x of datum", i);
        near_xyz(Y(a, a.c1_y[i]), Y(b, b.c1_y[i]), "C1 y of datum", i);
        near_xyz(Z(a, a.c1_z[i]), Z(b, b.c1_z[i]), "C1 z of datum", i);
        near_xyz(X(a, a.p1_x[i]), X(b, b.p1_x[i]), "P1 x of datum", i);
        near_xyz(Y(a, a.p1_y[i]), Y(b, b.p1_y[i]), "P1 y of datum", i);
        // The geometric factor is judged relative to its size, as it varies widely between data:
        // for 62.83 the allowed difference is about 0.0126. The small fixed part covers factors
        // near zero.
        EXPECT_NEAR(a.geofac[i], b.geofac[i], 2e-4 * std::fabs(a.geofac[i]) + 1e-7) << "datum " << i;
        for (int t = 0; t < a.ntime; ++t) {
            // Values lie series after series, N data in each: with N = 50, datum 3 of series 2 is
            // entry 3 + 2 * 50 = 103. The errors, IP values and missing markers use the same
            // index.
            const int64_t k = i + t * N;
            EXPECT_TRUE(Near_Value(a.app_res[k], b.app_res[k]))
                << "value " << a.app_res[k] << " " << b.app_res[k] << " of datum " << i << " series " << t;
            // The missing markers are compared for time series alone.
            if (a.ntime > 1) {
                EXPECT_EQ(a.data_valid[k], b.data_valid[k]) << "missing marker of datum " << i << " series " << t;
            }
            if (a.data_err > 0) {
                EXPECT_TRUE(Near_Value(a.data_error[k], b.data_error[k]))
                    << "error " << a.data_error[k] << " " << b.data_error[k] << " of datum " << i;
            }
            if (a.ip_type > 0) {
                EXPECT_NEAR(a.ip_value[k], b.ip_value[k], 1e-5) << "IP of datum " << i << " series " << t;
                // IP errors need both an IP data set and the error flag, so the test sits inside
                // the IP branch.
                if (a.error_flag > 0) {
                    EXPECT_NEAR(a.ip_error[k], b.ip_error[k], 1e-5) << "IP error of datum " << i;
                }
            }
        }
    }

    // Trailing sections.
    EXPECT_EQ(a.topo_type, b.topo_type);
    EXPECT_EQ(a.topo_list_set, b.topo_list_set);
    EXPECT_EQ(a.num_topo_points, b.num_topo_points);
    if (a.topo_type > 0) {
        for (int64_t k = 0; k < G; ++k)
            near_xyz(H(a, a.topo_grid[k]), H(b, b.topo_grid[k]), "topography at node", k);
        // The listed points are compared just when the reference read kept a list; a topography
        // given as a grid is covered by the node loop above.
        for (int k = 0; k < a.num_topo_points && k < b.num_topo_points && a.topo_list_set; ++k)
            near_xyz(H(a, a.topo_z[k]), H(b, b.topo_z[k]), "listed topography point", k);
    }
    EXPECT_EQ(a.num_fixed, b.num_fixed);
    for (int j = 0; j < a.num_fixed && j < b.num_fixed; ++j) {
        // A region is given by two corners stored side by side: region 1 uses entries 2 and 3. Its
        // resistivity, weight and IP value are stored once per region, under j.
        for (int c = 2 * j; c <= 2 * j + 1; ++c) {
            near_xyz(X(a, a.fixed_x[c]), X(b, b.fixed_x[c]), "fixed region corner x", c);
            near_xyz(Z(a, a.fixed_z[c]), Z(b, b.fixed_z[c]), "fixed region corner z", c);
        }
        EXPECT_NEAR(a.fixed_res[j], b.fixed_res[j], 1e-3);
        EXPECT_NEAR(a.fixed_weight[j], b.fixed_weight[j], 1e-3);
        if (a.ip_type > 0) {
            EXPECT_NEAR(a.fixed_ip[j], b.fixed_ip[j], 1e-4);
        }
    }
    EXPECT_EQ(a.underwater, b.underwater);
    if (a.underwater > 0) {
        EXPECT_NEAR(a.water_res, b.water_res, 1e-4);
        // The water level is an elevation and goes through H, unlike the boundary depths below.
        EXPECT_NEAR(H(a, a.zwater), H(b, b.zwater), POSITION_TOLERANCE);
        EXPECT_NEAR(X(a, a.water_x1), X(b, b.water_x1), POSITION_TOLERANCE);
        EXPECT_NEAR(Y(a, a.water_y2), Y(b, b.water_y2), POSITION_TOLERANCE);
    }
    EXPECT_EQ(a.num_boundary_groups, b.num_boundary_groups);
    EXPECT_EQ(a.boundary_points_total, b.boundary_points_total);
    // Settings per boundary are compared when there is more than one group; for a single group the
    // counts and the point depths are the whole check.
    for (int g = 0; g < a.num_boundary_groups && g < b.num_boundary_groups && a.num_boundary_groups > 1; ++g) {
        EXPECT_EQ(a.boundary_fix[g], b.boundary_fix[g]) << "boundary " << g;
        EXPECT_NEAR(a.boundary_weight[g], b.boundary_weight[g], 1e-3) << "boundary " << g;
        EXPECT_NEAR(a.boundary_res[g], b.boundary_res[g], 1e-2) << "boundary " << g;
    }
    for (int k = 0; k < a.boundary_points_total; ++k)
        EXPECT_NEAR(Z(a, a.boundary_z[k]), Z(b, b.boundary_z[k]), POSITION_TOLERANCE) << "boundary point " << k;
    EXPECT_EQ(a.temperature_count, b.temperature_count);
    // The profile has one set of depths and values per series, so three depths in three series
    // make nine entries.
    for (int64_t k = 0; k < static_cast<int64_t>(a.temperature_count) * a.ntime; ++k) {
        EXPECT_NEAR(a.temperature_depth[k] * a.spxx, b.temperature_depth[k] * b.spxx, 1e-3);
        EXPECT_NEAR(a.temperature_value[k], b.temperature_value[k], 1e-3);
    }
    EXPECT_EQ(a.global_coords, b.global_coords);
    // (An origin-and-angle section sets up no transform and is not written
    // back: only the reference points make a data set's global coordinates.)
    if (a.global_coords == 1) {
        EXPECT_EQ(a.global_type, b.global_type);
        EXPECT_EQ(a.num_global_points, b.num_global_points);
    }
    for (int k = 0; k < a.num_global_points && k < b.num_global_points && a.global_coords == 1; ++k) {
        EXPECT_NEAR(a.local_x[k], b.local_x[k], 1e-3);
        EXPECT_NEAR(a.global_y[k], b.global_y[k], 1e-3);
    }
}

// Adds two more records to the base fixture, so that a first read can be kept unchanged while the
// output of each writer is read into a record of its own.
class Round_Trip_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        // Must come first: it sets the limits in si from which the sizes of the two further
        // records are taken. They get the same sizes as survey, so whatever fits the first read
        // fits the second.
        Data_File_Test::SetUp();
        for (auto* r : {&second, &third}) {
            r->reset(new Survey_Data());
            // The record is initialised before its arrays are allocated, in the same order as in
            // the base class.
            ASSERT_EQ(Init_Survey_Data_Record(r->get()), 0);
            Survey_Limits limits = Reader_Test_Survey_Limits(si);
            ASSERT_EQ(Allocate_Data_Arrays(r->get(), &limits), 0);
        }
        // The two writers get separate files, so both outputs can be looked at after both have
        // been written, as the missing marker test does.
        const std::string base = ::testing::TempDir() + "round_trip_" + std::to_string(getpid());
        save_path = base + "_save.dat";
        write_path = base + "_write.dat";
    }
    void TearDown() override
    {
        // A test that stopped early or wrote nothing has no file here; the failed removal is
        // ignored.
        std::remove(save_path.c_str());
        std::remove(write_path.c_str());
        // The two records of this class are released here and survey by the base class, so each is
        // released once.
        Release_Survey_Data_Record(second.get());
        Release_Survey_Data_Record(third.get());
        Data_File_Test::TearDown();
    }

    // Reads as an unattended read with the si and model of the fixture, whichever record is
    // filled. The result is the reader's own; the tests take 1 as a completed read. The position y
    // is needed by the call and then dropped.
    int Read_Into(Survey_Data* s, const std::string& path)
    {
        int y = 0;
        return Read_Data_File(nullptr, &si, model.get(), s, &y, path.c_str(), 1);
    }

    // Write_Data_File of every datum, with the IP values in the survey's IP
    // quantity as its callers hand them.
    int Write_All(Survey_Data* s, const std::string& path)
    {
        const int64_t N = s->num_data;
        const int64_t entries = N * s->ntime;
        // One mark per datum, not per series, whereas the IP values below run over all series: 40
        // data in 3 series give 40 marks and 120 IP values.
        std::vector<char> selected(static_cast<size_t>(N), 1);
        // The extra entry keeps the vector from being empty, so data() points to storage even when
        // there are no values.
        std::vector<float> ip(static_cast<size_t>(entries + 1), 0.0f);
        // The condition on ip_type stops the loop at once for data without IP, and the zeros stay.
        // Otherwise the stored chargeability is turned back into the data set's own IP quantity
        // with its two parameters.
        for (int64_t k = 0; k < entries && s->ip_type > 0; ++k)
            ip[k] = IP_Value_From_Chargeability(s->ip_value[k], s->app_res[k], s->ip_type, s->ip_param1,
                                                s->ip_param2);
        return Write_Data_File(s, 1, selected.data(), ip.data(), path.c_str());
    }

    // They hold the reads of the saved files; survey keeps the first read that they are compared
    // with.
    std::unique_ptr<Survey_Data> second, third;
    std::string save_path, write_path;
};

// Streamed into the assertions on reads, so it runs when one has failed. It takes the report
// lines, so a second call would not give the same ones again.
std::string Why_Refused()
{
    // The last report lines and every box tell why a read stopped.
    std::string why;
    const auto lines = Take_Report_Lines();
    for (size_t k = lines.size() > 4 ? lines.size() - 4 : 0; k < lines.size(); ++k)
        why += lines[k] + " / ";
    for (const auto& b : Recorded_Boxes())
        why += " | " + b.text;
    return why;
}

// What each fixture must hold after its first read, so that the table covers
// every kind it names.
struct Kind {
    const char* fixture;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    bool (*holds)(const Survey_Data&);
};
// The table states what the record holds after the read, which can differ from the number in a
// fixture's name: code2_polepole.dat is held as array type 4 and code4_wenner_beta.dat as 5. A
// fixture without an entry, such as trapezoidal.dat, still makes the round trip, just without this
// check. A new kind of data set needs its file in the directory and a line here.
const Kind KINDS[] = {
    {"borehole12.dat", [](const Survey_Data& s) { return s.num_boreholes == 2 && s.array_type == 12; }},
    {"borehole13.dat", [](const Survey_Data& s) { return s.num_boreholes == 2 && s.input_data_type == 1; }},
    {"code11_general_nolabels.dat", [](const Survey_Data& s) { return s.array_type == 11 && s.array_subtype == 0; }},
    {"code11_general_schlumberger.dat", [](const Survey_Data& s) { return s.array_type == 11 && s.read_roles_exchanged == 1; }},
    {"code1_wenner.dat", [](const Survey_Data& s) { return s.array_type == 1 && s.grid_type == 0; }},
    {"code2_polepole.dat", [](const Survey_Data& s) { return s.array_type == 4; }},
    {"code3_dipole.dat", [](const Survey_Data& s) { return s.array_type == 5; }},
    {"code4_wenner_beta.dat", [](const Survey_Data& s) { return s.array_type == 5; }},
    {"code6_poledipole.dat", [](const Survey_Data& s) { return s.array_type == 6 && s.num_remote == 1; }},
    {"code7_schlumberger.dat", [](const Survey_Data& s) { return s.array_type == 7 && s.read_roles_exchanged == 1; }},
    {"code8_equatorial.dat", [](const Survey_Data& s) { return s.array_type == 8; }},
    {"errors_ip.dat", [](const Survey_Data& s) { return s.data_err > 0 && s.error_flag > 0 && s.ip_type == 1; }},
    {"fixed_regions.dat", [](const Survey_Data& s) { return s.num_fixed == 2; }},
    {"floating.dat", [](const Survey_Data& s) { return s.underwater == 3; }},
    {"global_points.dat", [](const Survey_Data& s) { return s.global_coords == 1; }},
    {"index_nonuniform.dat", [](const Survey_Data& s) { return s.elec_index_input == 1 && s.grid_type == 1; }},
    {"index_normal.dat", [](const Survey_Data& s) { return s.elec_index_input == 1 && s.grid_type == 0; }},
    {"index_trapezoidal.dat", [](const Survey_Data& s) { return s.elec_index_input == 1 && s.grid_type == 2; }},
    {"ip1_chargeability.dat", [](const Survey_Data& s) { return s.ip_type == 1; }},
    {"ip2_metal.dat", [](const Survey_Data& s) { return s.ip_type == 2; }},
    {"ip3_percent.dat", [](const Survey_Data& s) { return s.ip_type == 3; }},
    {"ip4_phase.dat", [](const Survey_Data& s) { return s.ip_type == 4; }},
    {"long_electrodes.dat", [](const Survey_Data& s) { return s.num_long == 2; }},
    {"point_buried.dat", [](const Survey_Data& s) { return s.sub_point_elecs == 4; }},
    {"point_surface.dat", [](const Survey_Data& s) { return s.num_point_elecs == 3 && s.sub_point_elecs == 0; }},
    {"remote_polepole.dat", [](const Survey_Data& s) { return s.num_remote == 1 && s.p2_remote == 1; }},
    {"sharp_boundaries.dat", [](const Survey_Data& s) { return s.num_boundary_groups == 2; }},
    {"tank.dat", [](const Survey_Data& s) { return s.tank_model == 1; }},
    {"temperature.dat", [](const Survey_Data& s) { return s.temperature_count == 3; }},
    {"timelapse_missing.dat", [](const Survey_Data& s) { return s.ntime == 3 && s.complete_series == 0; }},
    {"timelapse_missing_ip.dat", [](const Survey_Data& s) { return s.ntime == 3 && s.complete_series == 0 && s.ip_type == 1; }},
    {"topography_grid.dat", [](const Survey_Data& s) { return s.topo_type == 1 && s.topo_list_set == 0; }},
    {"topography_list.dat", [](const Survey_Data& s) { return s.topo_type == 2 && s.topo_list_set == 1; }},
    {"trapezoidal_movement.dat", [](const Survey_Data& s) { return s.elec_shift_type == 1 && s.elec_bounded == 1; }},
    {"underwater.dat", [](const Survey_Data& s) { return s.underwater == 1; }},
    {"user_depths.dat", [](const Survey_Data& s) { return s.num_user_depths == 4; }},
};

}  // namespace

// Every fixture: read, saved by Save_Data_File and by Write_Data_File, each
// saved file read again into a data set equal to the first read.
TEST_F(Round_Trip_Test, EveryKindReadsBackAsSaved)
{
    const auto names = Round_Trip_Fixtures();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Recording starts afresh for each fixture, so that Why_Refused tells of this one and not
        // of those before it.
        Start_Box_Recording();
        Take_Report_Lines();
        // A refused read ends the whole test, as there is nothing to compare; differences found by
        // Expect_Same_Read let the loop go on to the next fixture.
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path(name)), 1) << Why_Refused();
        for (const Kind& k : KINDS)
            if (name == k.fixture) {
                // Without this check a fixture read as some plainer kind of data would still agree
                // with itself after saving, and the test would no longer cover the kind it is
                // named for.
                EXPECT_TRUE(k.holds(*survey)) << "the fixture is not of its kind";
            }

        std::string path = save_path;
        // Save_Data_File takes a writable name and its size, so the path is copied into a buffer.
        // The file is then read under the name the buffer holds after the call.
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
        ASSERT_EQ(Save_Data_File(survey.get(), buffer, sizeof buffer), 0);
        ASSERT_EQ(Read_Into(second.get(), buffer), 1) << Why_Refused() << "\n" << File_Text(buffer);
        Expect_Same_Read(*survey, *second, "Save_Data_File");

        // Writes from the first read again, not from the record just read back, so a loss in one
        // writer cannot affect the result of the other.
        ASSERT_EQ(Write_All(survey.get(), write_path), 0);
        ASSERT_EQ(Read_Into(third.get(), write_path), 1) << Why_Refused() << "\n" << File_Text(write_path);
        Expect_Same_Read(*survey, *third, "Write_Data_File");
    }
}

// Reading fixture A then fixture B gives what reading B alone gives, for
// every pair of neighbours in the fixture list and both orders.
TEST_F(Round_Trip_Test, NothingOfTheDataSetBeforeSurvivesARead)
{
    const auto names = Round_Trip_Fixtures();
    // With a single fixture the index below would pair it with itself, and nothing left over could
    // be noticed.
    ASSERT_GT(names.size(), 1u);
    for (size_t k = 0; k < names.size(); ++k) {
        const std::string& a = names[k];
        // The partner lies half the list further on, wrapping at the end: of 6 names, 0 goes with
        // 3 and 4 with 1. With an even number of names the later passes repeat the pairs in
        // reverse order. Over the loop each fixture is read once as the first and once as the
        // second of a pair.
        const std::string& b = names[(k + names.size() / 2) % names.size()];
        SCOPED_TRACE(a + " then " + b);
        // No run is in progress and no results are written after a read.
        si.Bitmap_Drawing_Flag = 1;
        // Both flags are set before the read, so the checks below pass just when the read has
        // cleared them.
        si.Show_Last_Results = 1;
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path(a)), 1) << Why_Refused();
        EXPECT_EQ(si.Bitmap_Drawing_Flag, 0);
        EXPECT_EQ(si.Show_Last_Results, 0);
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path(b)), 1) << Why_Refused();
        // In the first pass second is still as SetUp left it; in later passes it holds the b of
        // the pass before. survey has always just read a.
        ASSERT_EQ(Read_Into(second.get(), Round_Trip_Path(b)), 1) << Why_Refused();
        Expect_Same_Read(*second, *survey, "after " + a);
    }
}

// Electrode numbers address the grid positions of every grid type, also
// after a data set of another grid: the data read as numbers equal the same
// data read as positions.
TEST_F(Round_Trip_Test, ElectrodeNumbersOnEveryGrid)
{
    // Each pair describes one data set twice, once with electrode numbers and once with positions,
    // for a uniform, a non-uniform and a trapezoidal grid.
    const struct {
        const char* numbers;
        const char* positions;
    } cases[] = {{"index_normal.dat", "code3_dipole.dat"},
                 {"index_nonuniform.dat", "nonuniform_dipole.dat"},
                 {"index_trapezoidal.dat", "trapezoidal.dat"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbers);
        // A data set of other electrode positions first.
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path("trapezoidal_movement.dat")), 1) << Why_Refused();
        // Reads over the positions and shift ranges just loaded. If the numbers were looked up
        // before the new grid is in place, the electrodes would get the old coordinates and differ
        // from the positions file.
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path(c.numbers)), 1) << Why_Refused();
        ASSERT_EQ(Read_Into(second.get(), Round_Trip_Path(c.positions)), 1) << Why_Refused();
        // Titles are left out because the two records come from different files. The check does
        // not look at elec_index_input, which tells the two forms of input apart.
        Expect_Same_Read(*second, *survey, "numbers against positions", false);
    }
}

// An empty topography list beside point electrodes: the ground is the
// surface through the electrodes' elevations (all 12.5 m here), not the grid
// that the data set read before left behind.
TEST_F(Round_Trip_Test, EmptyTopographyListTakesThePointElectrodeElevations)
{
    // Puts a grid topography into the record first, so that heights left in topo_grid would show
    // at the nodes below.
    ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path("topography_grid.dat")), 1) << Why_Refused();
    ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path("topography_points_only.dat")), 1) << Why_Refused();
    const Survey_Data& s = *survey;
    EXPECT_EQ(s.topo_type, 1);
    EXPECT_NEAR(s.zaverage * s.spxx, 12.5, 1e-4);
    // The average is 12.5 m as well, so the stored node heights must be close to zero: (0 +
    // zaverage) * spxx = 12.5.
    for (int64_t k = 0; k < static_cast<int64_t>(s.ngridx) * s.ngridy; ++k)
        EXPECT_NEAR((s.topo_grid[k] + s.zaverage) * s.spxx, 12.5, 1e-4) << "node " << k;
}

// The "*" of a missing IP reading is written back as "*" by both writers.
TEST_F(Round_Trip_Test, MissingIPReadingsKeepTheirMarker)
{
    // Covers two IP quantities and a time series, where the markers are spread over several
    // series.
    for (const char* name : {"ip1_chargeability.dat", "timelapse_missing_ip.dat", "ip3_percent.dat"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path(name)), 1) << Why_Refused();
        int64_t missing = 0;
        // The marker is a fixed constant stored as it is, so an exact comparison finds it; each
        // match adds one to the count.
        for (int64_t k = 0; k < static_cast<int64_t>(survey->num_data) * survey->ntime; ++k)
            missing += survey->ip_value[k] == MISSING_IP_VALUE;
        // Without a missing reading the counts below would agree at zero and prove nothing.
        ASSERT_GT(missing, 0);
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%s", save_path.c_str());
        ASSERT_EQ(Save_Data_File(survey.get(), buffer, sizeof buffer), 0);
        ASSERT_EQ(Write_All(survey.get(), write_path), 0);
        // Counts over the whole text of each file, so the fixtures must have no other asterisk,
        // for example in the title. A marker written as a number gives too few, and a real value
        // written as missing too many.
        for (const std::string& text : {File_Text(buffer), File_Text(write_path)})
            EXPECT_EQ(std::count(text.begin(), text.end(), '*'), missing);
    }
}

// A borehole data set read with the conversion to subsurface point
// electrodes has no boreholes left; both writers save it in a form the
// reader accepts (a general array of the same electrodes and values).
TEST_F(Round_Trip_Test, BoreholesConvertedToPointElectrodes)
{
    // Set before any read because the conversion takes place while reading. The records for the
    // saved files get the same setting, so all three reads run under the same conditions.
    for (Survey_Data* s : {survey.get(), second.get(), third.get()})
        s->convert_borehole = 1;
    ASSERT_EQ(Read_Into(survey.get(), Round_Trip_Path("borehole12.dat")), 1) << Why_Refused();
    // Shows that the conversion took place; otherwise the rest would be an ordinary borehole round
    // trip.
    ASSERT_EQ(survey->num_boreholes, 0);
    ASSERT_EQ(survey->borehole_format_converted_to_subsurface_point, 1u);
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s", save_path.c_str());
    ASSERT_EQ(Save_Data_File(survey.get(), buffer, sizeof buffer), 0);
    ASSERT_EQ(Read_Into(second.get(), buffer), 1) << Why_Refused() << File_Text(buffer);
    ASSERT_EQ(Write_All(survey.get(), write_path), 0);
    ASSERT_EQ(Read_Into(third.get(), write_path), 1) << Why_Refused() << File_Text(write_path);
    // The same data set under the general array code, on its grid lines.
    std::unique_ptr<Survey_Data> expected(new Survey_Data(*survey));
    // The first read keeps the array and grid type of the borehole file, while the saved file
    // comes back as a general array on a non-uniform grid. These three fields are therefore
    // changed in the expected record. All else that Expect_Same_Read looks at, including the
    // conversion flag and the point electrodes, must equal the first read.
    expected->array_type = 11;
    expected->array_subtype = 0;
    expected->grid_type = 1;
    Expect_Same_Read(*expected, *second, "Save_Data_File");
    Expect_Same_Read(*expected, *third, "Write_Data_File");
}
