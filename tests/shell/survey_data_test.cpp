/*
 * Checks the life of a survey record: its default values, the arrays made by
 * Init_Survey_Data_Record and Allocate_Data_Arrays, their growth through Grow_Data_Arrays, and
 * their release in part or in full. Most tests build a record of their own with Fresh_Record and a
 * set of limits with Make_Limits, then measure the blocks with Expect_Capacity. The order matters:
 * Allocate_Data_Arrays sets the capacities and their limits, and Grow_Data_Arrays works within
 * them. Two tests use the global instances instead, so what they change there is shared by the
 * whole test program.
 */
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/survey_data.h"

namespace {

// Makes a record without calling an initialiser, so a test sees the defaults that construction
// alone gives. The arrays are not owned by the unique_ptr; tests that allocate them successfully
// call Release_Survey_Data_Record before it goes out of scope.
std::unique_ptr<Survey_Data> Fresh_Record()
{
    return std::make_unique<Survey_Data>();
}

TEST(SurveyData, FreshRecordHoldsTheDefaults)
{
    auto s = Fresh_Record();
    // Integer fields are widened to double so that one table can hold them all; the values listed
    // here are small enough to convert exactly. Expected values with an f suffix are rounded to
    // float first, because 0.0183f widened to double differs from 0.0183 by far more than
    // EXPECT_DOUBLE_EQ allows.
    struct Case {
        const char* field;
        double value;
        double expected;
    };
    const Case cases[] = {
        {"ntime", double(s->ntime), 1},
        {"num_boundary_groups", double(s->num_boundary_groups), 1},
        {"num_data", double(s->num_data), 0},
        {"data_loaded", double(s->data_loaded), 0},
        {"spxx", s->spxx, 1.0},
        {"spyy", s->spyy, 1.0},
        {"xmin", s->xmin, 0},
        {"ymin", s->ymin, 0},
        {"xmax", s->xmax, 10000001.0},
        {"ymax", s->ymax, 10000001.0},
        {"tank_xmin", s->tank_xmin, -90},
        {"tank_xmax", s->tank_xmax, 90},
        {"tank_ymin", s->tank_ymin, -80},
        {"tank_ymax", s->tank_ymax, 80},
        {"tank_zmax", s->tank_zmax, 0.5},
        {"temperature_capacity", double(s->temperature_capacity), 10000},
        {"reference_temperature", s->reference_temperature, 25.0},
        {"temperature_coefficient", s->temperature_coefficient, 0.0183f},
        {"low_potential_cutoff", s->low_potential_cutoff, 0.00333f},
        {"geofac_error_cutoff", s->geofac_error_cutoff, 5.0},
        {"auto_resort", double(s->auto_resort), 1},
        {"auto_positive", double(s->auto_positive), 1},
        {"auto_switch", double(s->auto_switch), 1},
        {"max_pairs", double(s->max_pairs), 1000000},
        {"node_tolerance", s->node_tolerance, 0.005},
        {"data_scale", s->data_scale, 100.0},
        {"mean_log_res", s->mean_log_res, std::log(100.0)},
        {"min_app_res", s->min_app_res, 1.0e7},
        {"ip_cutoff", s->ip_cutoff, 0.8f},
        {"noise_per_current", s->noise_per_current, 0.005f},
        {"background_noise", s->background_noise, 0.5f},
        {"current_ma", s->current_ma, 100.0},
        {"min_error_fraction", s->min_error_fraction, 0.002f},
        {"nelec_max", double(s->nelec_max), 4},
        {"nelec_min", double(s->nelec_min), 4},
        {"complete_series", double(s->complete_series), 1},
        {"large_geofac_choice", double(s->large_geofac_choice), 1},
        {"remote_check", double(s->remote_check), 1},
        {"trap_write_flag", double(s->trap_write_flag), 1},
        {"elec_roughness", double(s->elec_roughness), 1},
        {"elec_damping_max", s->elec_damping_max, 100.0},
        {"elec_range_offsets[0]", s->elec_range_offsets[0], -5},
        {"elec_range_offsets[4]", s->elec_range_offsets[4], 5},
        {"xdata_min", s->xdata_min, -80},
        {"ydata_max", s->ydata_max, 10000001.0},
        {"nenodes", double(s->nenodes), 4},
        {"bore_surface_elecs_used", double(s->bore_surface_elecs_used), 1},
        {"bore_mean_spacing", s->bore_mean_spacing, 1.0},
        {"point_distance_min", s->point_distance_min, 1.0},
        {"min_elec_separation", s->min_elec_separation, 1.0},
    };
    // EXPECT rather than ASSERT, so one run reports each default that differs, by field name.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.value, c.expected) << c.field;

    EXPECT_EQ(s->title[0], '\0');
    EXPECT_EQ(s->writer_file, nullptr);
    EXPECT_EQ(s->xgrid, nullptr);
    EXPECT_EQ(s->app_res, nullptr);
    EXPECT_EQ(s->datum_records, nullptr);
}

TEST(SurveyData, BothInstancesStartWithTheDefaults)
{
    // Constant-initialised: the defaults are there before any start-up code.
    for (const Survey_Data* s : {&Survey_Data_1, &Survey_Data_2}) {
        // These are the shared globals, so a test that changes one of these fields has to put the
        // default back, or this check comes to depend on the order in which the tests run.
        EXPECT_EQ(s->ntime, 1);
        EXPECT_DOUBLE_EQ(s->spxx, 1.0);
        EXPECT_EQ(s->max_pairs, 1000000u);
        EXPECT_FLOAT_EQ(s->low_potential_cutoff, 0.00333f);
    }
}

TEST(SurveyData, CapacityClamps)
{
    // A true clamp to 12..120: -3 and 5 rise to 12, 200 drops to 120, and the ends 12 and 120 are
    // kept as they are.
    const int series[][2] = {{-3, 12}, {5, 12}, {12, 12}, {80, 80}, {120, 120}, {200, 120}};
    for (const auto& c : series)
        EXPECT_EQ(Survey_Series_Capacity(c[0]), c[1]) << c[0];
    // Not a clamp at the upper end: 3, 4 and 5 are kept, but 6 falls back to 3 rather than to 5.
    const int boundaries[][2] = {{0, 3}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {6, 3}};
    for (const auto& c : boundaries)
        EXPECT_EQ(Survey_Boundary_Capacity(c[0]), c[1]) << c[0];
}

// Checks that a block holds at least count elements: the allocator's usable
// size (exact under AddressSanitizer), and a write to the last element.
template <class T>
void Expect_Capacity(T* array, int64_t count, const char* name)
{
    // Stops here on a null pointer, because the memset below would write through it. The array
    // must point to the start of a heap block, which malloc_usable_size requires, and count must
    // be at least 1 for count - 1 to be a valid index.
    ASSERT_NE(array, nullptr) << name;
    // The comparison is "at least" because an ordinary allocator may round a block up. For the
    // same reason a shortage of a few bytes can go unnoticed outside the sanitizer build.
    EXPECT_GE(malloc_usable_size(array), size_t(count) * sizeof(T)) << name;
    std::memset(static_cast<void*>(&array[count - 1]), 0, sizeof(T));
}

TEST(SurveyData, InitialiserAllocatesItsArrays)
{
    auto s = Fresh_Record();
    // A value other than the default of 1, so that the check after the initialiser proves the
    // field was written again and not just left alone.
    s->ntime = 7;
    ASSERT_EQ(Init_Survey_Data_Record(s.get()), 0);
    EXPECT_EQ(s->ntime, 1);  // the defaults are set again
    // These counts are fixed and do not depend on any Survey_Limits, which is why the initialiser
    // can make the arrays before limits are known. A change of size there has to be repeated here.
    Expect_Capacity(s->xgrid, 1025, "xgrid");
    Expect_Capacity(s->ygrid, 1025, "ygrid");
    Expect_Capacity(s->xgrid_flag, 2049, "xgrid_flag");
    Expect_Capacity(s->ygrid_flag, 2049, "ygrid_flag");
    Expect_Capacity(s->local_x, 2049, "local_x");
    Expect_Capacity(s->global_y, 2049, "global_y");
    Expect_Capacity(s->temperature_depth, 10001, "temperature_depth");
    Expect_Capacity(s->temperature_value, 10001, "temperature_value");
    EXPECT_EQ(s->app_res, nullptr);  // limit-sized arrays come later
    Release_Survey_Data_Record(s.get());
    EXPECT_EQ(s->xgrid, nullptr);
    EXPECT_EQ(s->temperature_value, nullptr);
}

// One set of limits with the element counts it should lead to. N is data_points, S the series
// count after clamping and E electrode_positions. The counts are written as plain numbers so that
// the test does not repeat the allocator's own arithmetic.
struct Size_Case {
    Survey_Limits limits;
    // expected counts, worked out by hand
    int64_t series, boundaries;
    int64_t datum_xyz;     // 4 x N x S
    int64_t datum_value;   // 2 x N x S
    int64_t flag_bytes;    // N x S / 4
    int64_t topo_nodes;    // 144 x E + 1
    int64_t elec_lists;    // 4 x E + 4
};

// All nine arguments are plain ints, so two that are swapped still compile; keep to the order of
// the assignments below.
Survey_Limits Make_Limits(int boundary, int lng, int point, int series, int data, int elec, int bore,
                          int bore_elec, int fixed)
{
    Survey_Limits l;
    l.boundary_count = boundary;
    l.long_electrodes = lng;
    l.point_electrodes = point;
    l.time_series = series;
    l.data_points = data;
    l.electrode_positions = elec;
    l.boreholes = bore;
    l.borehole_electrodes = bore_elec;
    l.fixed_regions = fixed;
    return l;
}

TEST(SurveyData, ArraySizesFollowTheLimits)
{
    // The first case has both clamped limits replaced, the second has the series limit cut and the
    // boundary count kept. For the first, N = 1000, S = 12 and E = 200 give 4 x 1000 x 12 = 48000,
    // half of that for the 2 x N x S arrays, 12000 / 4 = 3000, 144 x 200 + 1 = 28801 and 4 x 200 +
    // 4 = 804.
    const Size_Case cases[] = {
        // time-series limit 5 -> 12 series; boundary count 6 -> 3
        {Make_Limits(6, 10, 20, 5, 1000, 200, 3, 30, 50), 12, 3, 48000, 24000, 3000, 28801, 804},
        // time-series limit 200 -> 120 series; boundary count 4 -> 4
        {Make_Limits(4, 7, 9, 200, 500, 64, 2, 11, 5), 120, 4, 240000, 120000, 15000, 9217, 260},
    };
    for (const Size_Case& c : cases) {
        // Expect_Capacity reports just an array name, so the trace adds the data point limit, 1000
        // or 500, to tell which case failed.
        SCOPED_TRACE(c.limits.data_points);
        auto s = Fresh_Record();
        ASSERT_EQ(Allocate_Data_Arrays(s.get(), &c.limits), 0);
        const Survey_Limits& l = c.limits;
        // The per-datum arrays start at 12 series and grow to the limits.
        EXPECT_EQ(s->capacity.series, 12);
        // capacity is what the arrays hold now, capacity_limit what they may grow to. In the
        // second case these are 12 and 120 until the call below.
        EXPECT_EQ(s->capacity_limit.series, c.series);
        // Grows straight to the limits, since the sizes checked below are those of a record at
        // full capacity.
        ASSERT_EQ(Grow_Data_Arrays(s.get(), l.data_points, c.series), 0);
        EXPECT_EQ(s->capacity.series, c.series);
        EXPECT_EQ(s->capacity.boundaries, c.boundaries);

        Expect_Capacity(s->c1_x, c.datum_xyz, "c1_x");
        Expect_Capacity(s->p2_z, c.datum_xyz, "p2_z");
        Expect_Capacity(s->app_res, c.datum_value, "app_res");
        Expect_Capacity(s->datum_time, c.datum_value, "datum_time");
        Expect_Capacity(s->p2_index, c.datum_value, "p2_index");
        Expect_Capacity(s->data_nelec, c.datum_value, "data_nelec");
        // One element for every four datum and series pairs, so this array is an eighth of the
        // length of the 2 x N x S ones.
        Expect_Capacity(s->data_valid, c.flag_bytes, "data_valid");
        Expect_Capacity(s->pseudodepth, l.data_points + 10, "pseudodepth");
        Expect_Capacity(s->datum_records, l.data_points + 10, "datum_records");
        // Exactly N elements, without the 10 spare ones that its neighbours here have.
        Expect_Capacity(s->elec_separation, l.data_points, "elec_separation");
        Expect_Capacity(s->cell_group, l.data_points + 10, "cell_group");
        Expect_Capacity(s->boundary_z_file, l.data_points + 10, "boundary_z_file");
        Expect_Capacity(s->series_first, c.series + 1, "series_first");
        Expect_Capacity(s->time_interval, c.series + 1, "time_interval");
        Expect_Capacity(s->series_positivity, c.series + 1, "series_positivity");
        Expect_Capacity(s->elec_pos, l.electrode_positions + 1, "elec_pos");
        Expect_Capacity(s->elec_pos_transformed, l.electrode_positions + 1, "elec_pos_transformed");
        Expect_Capacity(s->topo_grid, l.electrode_positions + 1, "topo_grid");
        Expect_Capacity(s->topo_nodes, c.topo_nodes, "topo_nodes");
        Expect_Capacity(s->topo_z, 2 * l.electrode_positions + 1, "topo_z");
        Expect_Capacity(s->float_bottom_z, l.electrode_positions + 1, "float_bottom_z");
        Expect_Capacity(s->elec_used, c.elec_lists, "elec_used");
        Expect_Capacity(s->used_elec_list, c.elec_lists, "used_elec_list");
        Expect_Capacity(s->pair_first, l.electrode_positions + 1, "pair_first");
        // Does not follow the limits: the count is the default max_pairs of 1000000, plus one.
        Expect_Capacity(s->pair_index_b, int64_t(1000000) + 1, "pair_index_b");
        Expect_Capacity(s->point_elec, l.point_electrodes + 1, "point_elec");
        Expect_Capacity(s->long_elec, l.long_electrodes + 1, "long_elec");
        Expect_Capacity(s->bore_nelec, l.boreholes + 1, "bore_nelec");
        Expect_Capacity(s->bore_depth_file, l.borehole_electrodes + 1, "bore_depth_file");
        Expect_Capacity(s->user_depths, l.borehole_electrodes + 1, "user_depths");
        Expect_Capacity(s->fixed_z, 2 * l.fixed_regions, "fixed_z");
        Expect_Capacity(s->fixed_ip, l.fixed_regions, "fixed_ip");
        EXPECT_EQ(s->calc_res, nullptr);  // the inversion allocates it

        // Per-boundary arrays: capacity + 2 entries with their start values.
        const int64_t nb = c.boundaries + 2;
        // The start values are read before Expect_Capacity runs on boundary_res, because that call
        // zeroes the last entry. With boundary capacities 3 and 4 the loop covers 5 and 6 entries.
        for (int64_t b = 0; b < nb; ++b) {
            EXPECT_EQ(s->boundary_type[b], 0);
            EXPECT_EQ(s->boundary_points[b], 2);
            EXPECT_EQ(s->boundary_fix[b], 0u);
            EXPECT_FLOAT_EQ(s->boundary_weight[b], 1.0f);
            EXPECT_FLOAT_EQ(s->boundary_res[b], 100.0f);
        }
        Expect_Capacity(s->boundary_res, nb, "boundary_res");  // writes the last entry
        // Blocks are zero-filled.
        EXPECT_EQ(s->app_res[c.datum_value - 1], 0.0f);
        EXPECT_EQ(s->elec_pos[l.electrode_positions].x, 0.0);

        Release_Survey_Data_Record(s.get());
    }
}

// The per-datum arrays start small, grow to the data with what they hold
// kept (series-major entries i + j x num_data stay where they were written),
// and are never taken past the limits.
TEST(SurveyData, DatumArraysGrowToTheDataUpToTheLimits)
{
    auto s = Fresh_Record();
    // The limits of 50000 points and 30 series lie above the starting capacity, which leaves room
    // for the growth steps below.
    const Survey_Limits l = Make_Limits(3, 4, 4, 30, 50000, 50, 2, 10, 5);
    ASSERT_EQ(Allocate_Data_Arrays(s.get(), &l), 0);
    EXPECT_EQ(s->capacity.data_points, Initial_Data_Capacity);
    EXPECT_EQ(s->capacity.series, 12);
    EXPECT_EQ(s->capacity_limit.data_points, 50000);
    EXPECT_EQ(s->capacity_limit.series, 30);
    // A small limit-sized block: the arrays hold 4 N S (x, y, z) and 2 N S values.
    Expect_Capacity(s->c1_x, 4 * Initial_Data_Capacity * 12, "c1_x");
    Expect_Capacity(s->cell_group, 50000 + 10, "cell_group");   // the boundary points keep the limit

    // Fills the first 1000 entries of arrays with three element types: double, float and a struct.
    // They belong to series 0, whose entries i + 0 x num_data do not depend on the data count.
    // Multiples of 0.5 and offsets of 0.25 are exact in binary at this size, so the later
    // comparisons can use plain equality.
    const int64_t n = 1000;
    for (int64_t i = 0; i < n; ++i) {
        s->c1_x[i] = 0.5 * static_cast<double>(i);
        s->app_res[i] = static_cast<float>(i) + 0.25f;
        s->datum_records[i].c1 = static_cast<int32_t>(i);
    }
    // Kept to show that the small request does not reallocate. Such a request does not shrink the
    // arrays either, so callers may ask for less than they have.
    const Datum_Record* before = s->datum_records;
    ASSERT_EQ(Grow_Data_Arrays(s.get(), 100, 2), 0);   // within the capacity: nothing moves
    EXPECT_EQ(s->datum_records, before);

    // Raises both dimensions in one call. c1_x then holds 4 x 30000 x 20 = 2400000 values and
    // app_res half as many.
    ASSERT_EQ(Grow_Data_Arrays(s.get(), 30000, 20), 0);
    EXPECT_EQ(s->capacity.data_points, 30000);
    EXPECT_EQ(s->capacity.series, 20);
    Expect_Capacity(s->c1_x, int64_t{4} * 30000 * 20, "c1_x");
    Expect_Capacity(s->app_res, int64_t{2} * 30000 * 20, "app_res");
    Expect_Capacity(s->datum_records, 30000 + 10, "datum_records");
    Expect_Capacity(s->series_first, 20 + 1, "series_first");
    for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(s->c1_x[i], 0.5 * static_cast<double>(i)) << i;
        ASSERT_EQ(s->app_res[i], static_cast<float>(i) + 0.25f) << i;
        ASSERT_EQ(s->datum_records[i].c1, i) << i;
    }
    // Index 1000 is the first entry the loop above did not write.
    EXPECT_EQ(s->c1_x[n], 0.0);   // the grown part is zero-filled
    EXPECT_EQ(s->app_res[2 * 30000 * 20 - 1], 0.0f);

    // Past a limit: refused, the record as it was.
    Survey_Alloc_Failure failure;
    // One point past the limit of 50000, with a series count that would be accepted.
    EXPECT_EQ(Grow_Data_Arrays(s.get(), 50001, 1, &failure), 1);
    EXPECT_NE(failure.what, nullptr);
    // Now the series count is one past its limit of 30 while the data count is small: each limit
    // is checked on its own. The failure argument may be left out.
    EXPECT_EQ(Grow_Data_Arrays(s.get(), 10, 31), 1);
    EXPECT_EQ(s->capacity.data_points, 30000);
    EXPECT_EQ(s->capacity.series, 20);
    // Growth to exactly the limits is accepted, and the refusals before it have not spoiled the
    // record for further use.
    ASSERT_EQ(Grow_Data_Arrays(s.get(), 50000, 30), 0);
    Expect_Capacity(s->p2_z, int64_t{4} * 50000 * 30, "p2_z");
    Release_Survey_Data_Record(s.get());
}

TEST(SurveyData, FreeDataArraysKeepsElectrodeAndBoundaryArrays)
{
    auto s = Fresh_Record();
    const Survey_Limits l = Make_Limits(3, 4, 4, 12, 100, 50, 2, 10, 5);
    ASSERT_EQ(Init_Survey_Data_Record(s.get()), 0);
    ASSERT_EQ(Allocate_Data_Arrays(s.get(), &l), 0);
    // Drops the per-datum and fixed-region arrays but keeps the electrode, boundary and grid ones.
    // cell_group stays although its length follows the data point limit, because it counts among
    // the boundary arrays.
    Free_Data_Arrays(s.get());
    EXPECT_EQ(s->app_res, nullptr);
    EXPECT_EQ(s->c1_x, nullptr);
    EXPECT_EQ(s->datum_records, nullptr);
    EXPECT_EQ(s->fixed_ip, nullptr);
    EXPECT_NE(s->elec_pos, nullptr);
    EXPECT_NE(s->point_elec, nullptr);
    EXPECT_NE(s->boundary_res, nullptr);
    EXPECT_NE(s->cell_group, nullptr);
    EXPECT_NE(s->xgrid, nullptr);
    // Setting the record up again does not leak what Free_Data_Arrays kept
    // (the leak checker of the sanitizer build watches this).
    ASSERT_EQ(Allocate_Data_Arrays(s.get(), &l), 0);
    EXPECT_NE(s->app_res, nullptr);
    Release_Survey_Data_Record(s.get());
}

TEST(SurveyData, ReleaseIsSafeTwiceAndOnANeverAllocatedRecord)
{
    auto s = Fresh_Record();
    // Works because the pointers of a fresh record are null. The scalar fields are not cleared, as
    // the ntime check below shows.
    Release_Survey_Data_Record(s.get());  // never allocated
    Free_Data_Arrays(s.get());
    EXPECT_EQ(s->ntime, 1);

    const Survey_Limits l = Make_Limits(5, 4, 4, 16, 100, 50, 2, 10, 5);
    ASSERT_EQ(Init_Survey_Data_Record(s.get()), 0);
    ASSERT_EQ(Allocate_Data_Arrays(s.get(), &l), 0);
    // Each routine runs twice, and the full release follows the partial one. This holds as long as
    // every free also sets its pointer to null; a pointer left behind would be freed a second
    // time.
    Free_Data_Arrays(s.get());
    Free_Data_Arrays(s.get());
    Release_Survey_Data_Record(s.get());
    Release_Survey_Data_Record(s.get());
    // A sample from each group of arrays, held as const void* because the element types differ.
    const void* pointers[] = {s->xgrid, s->temperature_depth, s->global_x, s->elec_pos, s->point_elec,
                              s->long_elec, s->boundary_x, s->boundary_res, s->app_res, s->c1_index,
                              s->data_kept, s->pair_index_a, s->datum_records, s->calc_res};
    for (const void* p : pointers)
        EXPECT_EQ(p, nullptr);
}

TEST(SurveyData, NegativeLimitIsRefusedWithNoArrays)
{
    auto s = Fresh_Record();
    Survey_Limits l = Make_Limits(3, 4, 4, 12, -1, 50, 2, 10, 5);
    Survey_Alloc_Failure failure;
    // Just data_points is negative. elec_pos depends on the electrode limit of 50, which is valid,
    // so finding it null shows that one bad limit refuses the whole set and not merely the arrays
    // that use it.
    EXPECT_EQ(Allocate_Data_Arrays(s.get(), &l, &failure), 1);
    EXPECT_NE(failure.what, nullptr);
    EXPECT_EQ(s->app_res, nullptr);
    EXPECT_EQ(s->elec_pos, nullptr);
}

TEST(SurveyData, InstanceStartUpAllocatesAndReleases)
{
    // Works on the global instance, so the test releases it again and leaves no arrays behind for
    // other tests.
    ASSERT_EQ(Init_Survey_Data_2(), 0);
    EXPECT_NE(Survey_Data_2.xgrid, nullptr);
    EXPECT_EQ(Survey_Data_2.num_boundary_groups, 1);
    Release_Survey_Data_Record(&Survey_Data_2);  // the exit release runs again later, harmlessly
    EXPECT_EQ(Survey_Data_2.xgrid, nullptr);
}

}  // namespace
