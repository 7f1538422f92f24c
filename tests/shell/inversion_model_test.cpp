/*
 * Follows an Inversion_Model record through its life: defaults, construction, allocation, growth,
 * release and destruction. New_Record gives the defaults without arrays, Construct_Inversion_Model
 * adds the arrays of the member records, and the two allocation calls add the model and display
 * arrays, which Grow_Model_Arrays enlarges up to the limits. Releases set the pointers to null so
 * that they can be repeated. Destroying a record also deletes certain run files, found by the
 * names that Build_Buffer_File_Names stored in it. Records are compared byte for byte, which works
 * only while their padding is zeroed.
 */
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"

namespace {

// The tests copy, fill and compare records as raw bytes, which needs this property. It also means
// that the record has no destructor that frees anything: dropping the unique_ptr returns the
// record itself, and its arrays must be released by a call first.
static_assert(std::is_trivially_copyable_v<Inversion_Model>);

// Records are large (tens of kilobytes of names); keep them off the stack.
std::unique_ptr<Inversion_Model> New_Record()
{
    // make_unique value-initialises the record. As long as the record has no constructor of its
    // own, this zeroes it, padding included, before the member defaults are set. A form that skips
    // the zeroing would leave random padding and break the memcmp checks.
    return std::make_unique<Inversion_Model>();
}

// A copy of the record with the member-array addresses cleared, so that two
// records can be compared byte for byte (padding included: both records are
// zero-filled before their defaults are set).
std::unique_ptr<Inversion_Model> Without_Member_Addresses(const Inversion_Model& from)
{
    auto copy = New_Record();
    // Copying bytes takes the padding along, which a member-by-member copy need not do. The copy
    // shares its array pointers with the source and owns none of them, so it must not be passed to
    // a release.
    std::memcpy(static_cast<void*>(copy.get()), &from, sizeof from);
    // This part goes back to its defaults as a whole, so the comparison says nothing about its
    // other fields. In the next two parts just the pointers are cleared and the remaining fields
    // are still compared.
    copy->user_layers = Inversion_Model_Part_B{};
    Inversion_Model_Part_C& c = copy->positivity;
    c.transform_a = c.transform_b = c.transform_c = nullptr;
    c.transform_d = c.transform_e = c.transform_f = nullptr;
    c.positivity_series = nullptr;
    c.positivity_work_a = c.positivity_work_b = nullptr;
    Inversion_Model_Part_E& e = copy->elec_position;
    e.movable_list = nullptr;
    e.elec_shift = nullptr;
    e.elec_shift_x = e.elec_shift_y = e.elec_shift_z = nullptr;
    // The reference matters: a plain loop variable would set a copy to null and leave the array as
    // it was.
    for (float*& a : e.elec_work)
        a = nullptr;
    return copy;
}

// One row of the table of defaults. Values are held as double so that integer and float fields fit
// in the same table.
struct Default_Case {
    const char* field;
    double value;
    double expected;
};

// Expects a record named m in scope. The # turns the field expression into text, so a failure
// names the field, index included, such as elec_damping_transformed[2].
#define DEFAULT(field, expected) Default_Case{#field, static_cast<double>(m.field), expected}

TEST(InversionModel, DefaultsOfAConstructedRecord)
{
    auto rec = New_Record();
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    const Inversion_Model& m = *rec;
    const Default_Case cases[] = {
        DEFAULT(initial_damping, 0.1), DEFAULT(min_damping, 0.01), DEFAULT(line_search, 0),
        DEFAULT(convergence_limit, 5.0), DEFAULT(min_rms_change, 0.2), DEFAULT(max_iterations, 6),
        DEFAULT(damping_depth_factor, 1.01), DEFAULT(first_layer_damping_factor, 2.0),
        DEFAULT(rms_convergence_percent, 5.0), DEFAULT(extra_iterations, 1), DEFAULT(auto_continue, 1),
        DEFAULT(sm, 1), DEFAULT(uniform_filter_weights, 1), DEFAULT(diagonal_weight, 1.0),
        DEFAULT(diagonal_component_weights[0], 0.612), DEFAULT(diagonal_component_weights[1], 0.369),
        DEFAULT(diagonal_component_weights[2], 0.16),
        DEFAULT(data_cutoff, 0.05), DEFAULT(model_cutoff, 0.01),
        DEFAULT(nenodes, 2), DEFAULT(nenodes_bor, 2), DEFAULT(thick1, 0.5),
        DEFAULT(layer_thickness_factor, 1.15), DEFAULT(scaledepth, 1.0),
        DEFAULT(topo_damping_factor, 0.5), DEFAULT(topo_estimate_method, 1), DEFAULT(ohminv, 0),
        DEFAULT(upper_limit_factor, 25.0), DEFAULT(lower_limit_factor, 0.04),
        DEFAULT(reference_damping, 0.07), DEFAULT(reference_factor, 1.0),
        DEFAULT(icg, 2), DEFAULT(ncg_convlim, 0.01), DEFAULT(compression_type, 1),
        DEFAULT(compression_cutoff, 0.003), DEFAULT(potentials_in_ram, 1),
        DEFAULT(sparse_electrode_routines, 1),
        DEFAULT(ip_method, 1), DEFAULT(dampip, 0.2), DEFAULT(ip_damping_min, 0.04),
        DEFAULT(ip_damping_max, 2.0), DEFAULT(ip_transform, 1), DEFAULT(ip_lower_limit, 0.0),
        DEFAULT(ip_upper_limit, 0.82), DEFAULT(use_complex_model, 1), DEFAULT(direct_ip_jacobian, 1),
        DEFAULT(ip_same_reference_damping, 1), DEFAULT(ip_reference_damping, 0.1),
        DEFAULT(timelapse_constraint, 2), DEFAULT(cross_time_damping, 0.2),
        DEFAULT(reduce_timelapse_damping, 1), DEFAULT(ip_cross_time_damping, 0.04),
        DEFAULT(elec_damping[0], 5.0), DEFAULT(elec_damping_transformed[2], 5.0),
        DEFAULT(elec_shift_damping_type, 0), DEFAULT(positivity_iterations, 2),
        DEFAULT(positivity_overshoot, 0.01), DEFAULT(set_buffer_drive, 0),
        DEFAULT(lx, 100), DEFAULT(ly, 100), DEFAULT(lz, 18), DEFAULT(sensitivity_weight_max, 4.0),
        DEFAULT(sensitivity_weight_power, 2.5), DEFAULT(voi_factor_low, 0.1), DEFAULT(voi_factor_high, 10.0),
        DEFAULT(ixfirst, 11), DEFAULT(jyfirst, 11), DEFAULT(nlevels, 6), DEFAULT(nlayerset, 35),
        DEFAULT(nmodel_blocks, 0), DEFAULT(modelfac, 600), DEFAULT(edge_distance, 300.0),
        DEFAULT(mesh_growth, 1.2), DEFAULT(topo_refine_factor, 4), DEFAULT(fem_block_size, 32),
        DEFAULT(resistivity_limit, 100000.0), DEFAULT(conductivity_limit, 0.00001),
        DEFAULT(large_mesh_nodes, 500000), DEFAULT(cg_tolerance_run, 0.0025), DEFAULT(botharray, 2),
        DEFAULT(forward_setup_flag, 1), DEFAULT(water_damping_weight, 5.0),
        DEFAULT(topo_grid_counts[1], 25), DEFAULT(extension_values[1], 3.0),
        DEFAULT(param_count_work, 10000), DEFAULT(elec_coef_rows, 27), DEFAULT(elec_coef_cols, 64),
        DEFAULT(elec_roughness_weight[1], 0.002), DEFAULT(unattended_runs, 0),
        DEFAULT(elec_position.movable_capacity, 100000), DEFAULT(max_iterations_kept, 0),
    };
    // The relative part allows for float rounding: 0.1f is about 1.5e-9 away from 0.1, and the
    // tolerance there is about 1e-7. The fixed 1e-9 is what remains when the expected value is 0,
    // where a relative tolerance would vanish.
    for (const Default_Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 1e-6 * std::fabs(c.expected) + 1e-9) << c.field;
    EXPECT_STREQ(m.buffer_drive, "");
    EXPECT_STREQ(m.buffer_file_names[0], "");
    // Construction allocates the arrays of the member records but none of these; they wait for the
    // allocation calls or the display set-up.
    EXPECT_EQ(m.mesh_x, nullptr);
    EXPECT_EQ(m.elec_nodes, nullptr);
    EXPECT_EQ(m.display_buffer, nullptr);
    Destroy_Inversion_Model(rec.get());
}

TEST(InversionModel, ConstructedRecordEqualsTheStaticRecord)
{
    // The display record is built before the entry point and no test changes it.
    ASSERT_TRUE(Inversion_Model_Members_Ready(&Inversion_Model_2));
    auto rec = New_Record();
    std::memset(static_cast<void*>(rec.get()), 0x5a, sizeof *rec);  // construction must not rely on a clean record
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    // The 0x5a fill reached the padding and the pointers too. Construction therefore has to reset
    // the whole record, not just assign fields, and must not try to free the addresses it finds
    // there.
    auto a = Without_Member_Addresses(*rec);
    auto b = Without_Member_Addresses(Inversion_Model_2);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(Inversion_Model)), 0);
    Destroy_Inversion_Model(rec.get());
}

// The setters have to restore the same values that the record declares as its defaults, so a
// default changed in one place and not the other shows up here. Neither record is constructed, so
// there are no arrays to release and the pointers are equal as nulls.
TEST(InversionModel, DampingSetterRestoresTheRecordDefaults)
{
    auto fresh = New_Record();
    auto changed = New_Record();
    changed->initial_damping = 0.5f;
    changed->min_damping = 0.2f;
    changed->icg = 0;
    changed->ncg_convlim = 0.1f;
    changed->jacobian_compression_mode = 3;
    changed->use_reference_model = 1;
    changed->reference_damping = 0.5f;
    changed->reference_factor = 4.0f;
    changed->line_search = 1;
    changed->ip_same_reference_damping = 0;
    changed->ip_reference_damping = 0.9f;
    changed->diagonal_component_weights[1] = 0.0f;
    Set_Default_Damping_Settings(changed.get());
    Set_Diagonal_Filter_Default_Weights(changed.get());
    // Comparing the whole record also shows that the setters moved no other field away from its
    // default.
    EXPECT_EQ(std::memcmp(fresh.get(), changed.get(), sizeof(Inversion_Model)), 0);
}

TEST(InversionModel, MemberRecordsAndTheirReleases)
{
    auto rec = New_Record();
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    Inversion_Model_Part_E& e = rec->elec_position;
    ASSERT_NE(rec->user_layers.vertical_nodes, nullptr);
    ASSERT_NE(rec->positivity.positivity_series, nullptr);
    ASSERT_NE(e.elec_shift, nullptr);
    // The factor 4 is the element size in bytes. malloc_usable_size may report more than was asked
    // for, so these checks set a lower bound and would not notice a block that is too large.
    EXPECT_GE(malloc_usable_size(rec->user_layers.vertical_nodes), Vertical_Nodes_Count * 4u);
    EXPECT_GE(malloc_usable_size(rec->positivity.positivity_series), 1600u);
    EXPECT_GE(malloc_usable_size(rec->positivity.transform_f), 4u * static_cast<size_t>(rec->positivity.capacity));
    EXPECT_GE(malloc_usable_size(e.elec_shift), 3u * 4u * Movable_Electrode_Capacity);
    // The three shift views split the one block in x, y, z order.
    EXPECT_EQ(e.elec_shift_x, e.elec_shift);
    EXPECT_EQ(e.elec_shift_y - e.elec_shift_x, Movable_Electrode_Capacity);
    EXPECT_EQ(e.elec_shift_z - e.elec_shift_y, Movable_Electrode_Capacity);
    // This is element 3 * Movable_Electrode_Capacity - 1 counted from elec_shift, the last that
    // fits. A memory checker would report the write if the block were shorter.
    e.elec_shift_z[Movable_Electrode_Capacity - 1] = 1.0f;  // last element is inside the block

    // The second pass finds nulls and must do nothing; a pointer left set by the first would be
    // freed twice. The x, y and z views point into the elec_shift block, so they have to be
    // cleared along with it and not freed by themselves.
    for (int pass = 0; pass < 2; ++pass) {
        Release_Inversion_Model_Part_B(&rec->user_layers);
        Release_Inversion_Model_Part_C(&rec->positivity);
        Release_Inversion_Model_Part_E(&e);
        EXPECT_EQ(rec->user_layers.vertical_nodes, nullptr);
        EXPECT_EQ(rec->positivity.transform_a, nullptr);
        EXPECT_EQ(rec->positivity.positivity_work_b, nullptr);
        EXPECT_EQ(e.movable_list, nullptr);
        EXPECT_EQ(e.elec_work[6], nullptr);
        EXPECT_EQ(e.elec_shift_z, nullptr);
    }
    // Destroying still has to work after its member records were released one by one.
    Destroy_Inversion_Model(rec.get());
}

// A release may run on a record that never got as far as allocation, for instance after a failed
// start. It must then leave the defaults as they were, byte for byte.
TEST(InversionModel, ReleasesAreSafeOnRecordsWithoutArrays)
{
    auto rec = New_Record();  // defaults only: no array was ever allocated
    Destroy_Inversion_Model(rec.get());
    Free_Model_Arrays(rec.get());
    Free_Display_Model_Arrays(rec.get());
    auto fresh = New_Record();
    EXPECT_EQ(std::memcmp(fresh.get(), rec.get(), sizeof(Inversion_Model)), 0);
}

// ---- Array capacities -------------------------------------------------------

TEST(InversionModel, ArrayCapacitiesFromTheLimits)
{
    // The int columns are the limits handed in, the int64_t columns the sizes that must come out.
    // The rows are chosen to fall below, inside and above the ranges to which some limits are
    // held.
    struct Case {
        int n, e, l, c, m, iterations, series;
        int64_t cell_limit, k, r, mesh_xy, cell_fraction, time_series;
    };
    // r = int(4 sqrt(E) + 35): sqrt(10500) = 102.47 -> 444; sqrt(100) = 10 -> 75;
    // sqrt(204000) = 451.66 -> 1841.
    const Case cases[] = {
        {75000, 10500, 40, 90000, 5290820, 30, 80, 300000, 300000, 444, 14035, 444LL * 444 * 40 * 3, 80},
        {600000, 100, 10, 100000, 500, 30, 5, 300000, 600000, 75, 167, 75LL * 75 * 10 * 3, 12},
        {1000000, 204000, 100, 8000000, 1000, 30, 200, 5000000, 5000000, 1841, 272035, 1841LL * 1841 * 100 * 3, 120},
        {2000000, 3, 40, 2000000, 1000, 0, 120, 2000000, 2000000, 41, 39, 41LL * 41 * 40 * 3, 120},
    };
    for (const Case& k : cases) {
        Model_Array_Limits lim;
        lim.data_points = k.n;
        lim.electrode_positions = k.e;
        lim.model_layers = k.l;
        lim.model_cells = k.c;
        lim.mesh_plane_nodes = k.m;
        lim.iterations = k.iterations;
        lim.time_series = k.series;
        Model_Array_Sizes s;
        ASSERT_EQ(Compute_Model_Array_Sizes(&lim, &s), 0);
        // Names the row in a failure message by its cell count, which differs in the four rows.
        SCOPED_TRACE(k.c);
        // The cell count is held between 300000 and 5000000: 90000 is raised, 8000000 is cut and
        // 2000000 passes unchanged. The raw count is kept beside it because the display corners
        // are sized from that.
        EXPECT_EQ(s.cell_limit, k.cell_limit);
        EXPECT_EQ(s.cell_limit_raw, k.c);
        // The larger of the data points and the held cell count. In the second row 600000 data
        // points exceed 300000 cells, so 600000 is used; in the first row the cells win.
        EXPECT_EQ(s.k, k.k);
        EXPECT_EQ(s.r, k.r);
        // The expected values fit 4 * (E / 3) + 35 in whole numbers: 100 / 3 gives 33, and 4 * 33
        // + 35 = 167. Dividing last would give 133 + 35 = 168.
        EXPECT_EQ(s.mesh_xy, k.mesh_xy);
        EXPECT_EQ(s.mesh_z, 3 * k.l);
        EXPECT_EQ(s.corners, 8 * k.cell_limit);
        EXPECT_EQ(s.sensitivity_weight, k.k + 1);
        EXPECT_EQ(s.param_offset, k.cell_limit + 1);
        EXPECT_EQ(s.cell_arrays, 2 * k.k + 2);
        EXPECT_EQ(s.cell_fraction, k.cell_fraction);
        // The series count is held between 12 and 120, so 5 becomes 12 and 200 becomes 120, while
        // 80 stays. The display and misfit sizes below use the held count.
        EXPECT_EQ(s.time_series, k.time_series);
        EXPECT_EQ(s.display_data, int64_t{k.n} * k.time_series);
        EXPECT_EQ(s.display_corners, 2LL * k.c);  // the display corners take the limit unclamped
        // The last row has 0 iterations, so a size of 0 is a valid result and not a reason to
        // refuse the limits.
        EXPECT_EQ(s.iteration_misfit, int64_t{k.iterations} * k.time_series);
    }
}

TEST(InversionModel, RefusesLimitsThatCannotBeAllocated)
{
    Model_Array_Limits lim;
    // One negative limit is enough for a refusal; the other limits keep their defaults here.
    lim.data_points = -1;
    Model_Array_Sizes s;
    EXPECT_EQ(Compute_Model_Array_Sizes(&lim, &s), 1);
    // R x R x L x 3 beyond 64 bits.
    lim.data_points = 10;
    // By the rule above r = int(4 * 46340.95 + 35) = 185398. Then r * r * L * 3 is about 2.2e20,
    // far beyond the 9.2e18 that a signed 64-bit number can hold, so the product must be caught
    // before it wraps to a small size.
    lim.electrode_positions = 2147483647;
    lim.model_layers = 2147483647;
    EXPECT_EQ(Compute_Model_Array_Sizes(&lim, &s), 1);

    Set_Quiet_Boxes(true);
    // Recording has to start before the allocation call, because the number of reports made by
    // that call is checked at the end.
    Start_Box_Recording();
    auto rec = New_Record();
    EXPECT_EQ(Allocate_Model_Arrays(rec.get(), 10, 2147483647, 2147483647, 1000, 10), 1);
    // The refusal comes before anything is allocated, or what was allocated is given back: the
    // arrays looked at are null. The test therefore has nothing to free.
    EXPECT_EQ(rec->mesh_x, nullptr);
    EXPECT_EQ(rec->sensitivity_weight, nullptr);
    EXPECT_EQ(Recorded_Boxes().size(), 1u);  // reported once
}

// ---- Allocation ---------------------------------------------------------------

void Expect_Block(const void* p, int64_t count, size_t elem, const char* what)
{
    // A failed assertion in a helper returns from the helper alone, so the calling test goes on to
    // its next block. That is also why the helper returns void, as ASSERT macros require.
    ASSERT_NE(p, nullptr) << what;
    // The count is in elements and elem in bytes. The cast is there because malloc_usable_size
    // takes a pointer to non-const memory.
    EXPECT_GE(malloc_usable_size(const_cast<void*>(p)), static_cast<size_t>(count) * elem) << what;
}

TEST(InversionModel, ModelArraysAreSizedAndInitialised)
{
    auto rec = New_Record();
    Inversion_Model* m = rec.get();
    // N 1000, E 100, L 10, C 1000 (used as 300000), M 500.
    ASSERT_EQ(Allocate_Model_Arrays(m, 1000, 100, 10, 1000, 500), 0);
    // The arrays start at the work of a small model and grow to it, up to
    // the limits, keeping what they hold.
    EXPECT_EQ(m->array_sizes.corners, 8 * 1000);
    EXPECT_EQ(m->array_sizes.sensitivity_weight, 1000 + 1);
    // Marks are put in the last elements of the small arrays, here index 7999, so that a growth
    // which copies too little is noticed.
    m->block_corner_x[8 * 1000 - 1] = 7.5f;
    m->sensitivity_weight[1000] = 3.0f;
    m->elec_nodes[99].node_count = 4;
    Model_Array_Limits work;
    work.model_cells = 5000000;   // beyond the limit: taken at the limit
    work.mesh_plane_nodes = 500;
    work.electrode_positions = 100;
    ASSERT_EQ(Grow_Model_Arrays(m, &work), 0);
    EXPECT_EQ(m->array_sizes.corners, 8 * 300000);
    EXPECT_EQ(m->block_corner_x[8 * 1000 - 1], 7.5f);
    EXPECT_EQ(m->sensitivity_weight[1000], 3.0f);
    EXPECT_EQ(m->elec_nodes[99].node_count, 4);
    // The marks go back to the starting values because the loops below expect the arrays to hold
    // nothing else.
    m->sensitivity_weight[1000] = 1.0f;
    m->elec_nodes[99].node_count = 1;
    m->block_corner_x[8 * 1000 - 1] = 0.0f;
    // The limit of 1000 cells is raised to 300000, and the 1000 data points are fewer than that,
    // so both kinds of size rest on this number.
    const int64_t k = 300000;
    // 100 electrode positions give 4 * 33 + 35 = 167 entries, as in the capacity table; the 30 of
    // the next check is three times the 10 layers.
    Expect_Block(m->mesh_x, 167, 4, "mesh_x");
    Expect_Block(m->mesh_z_b, 30, 4, "mesh_z_b");
    Expect_Block(m->sensitivity_weight, k + 1, 4, "sensitivity_weight");
    Expect_Block(m->param_offset_b, k + 1, 8, "param_offset_b");
    Expect_Block(m->block_corner_z, 8 * k, 4, "block_corner_z");
    Expect_Block(m->block_corner_work[3], 8 * k, 4, "block_corner_work");
    Expect_Block(m->corner_y_saved, 8 * k, 8, "corner_y_saved");
    Expect_Block(m->corner_work_dbl[1], 8 * k, 8, "corner_work_dbl");
    Expect_Block(m->layer_values, 11, 4, "layer_values");
    Expect_Block(m->node_depth, 500, 4, "node_depth");
    Expect_Block(m->sparse_index[5], k + 1, 4, "sparse_index");
    // With 100 electrode positions r is 4 * 10 + 35 = 75, hence 75 * 75 * 10 * 3 = 168750
    // elements.
    Expect_Block(m->cell_fraction_b, 75 * 75 * 10 * 3, 4, "cell_fraction_b");
    Expect_Block(m->mesh_param_a, 1, 80, "mesh_param_a");
    Expect_Block(m->mesh_param_b, 1, 16, "mesh_param_b");
    Expect_Block(m->cell_flags, 2 * k + 2, 1, "cell_flags");
    Expect_Block(m->cell_value_b, k + 1, 8, "cell_value_b");
    Expect_Block(m->cell_index_b, k + 1, 8, "cell_index_b");
    Expect_Block(m->resolution_index[7], k + 1, 4, "resolution_index");
    Expect_Block(m->elec_nodes, 100, 80, "elec_nodes");
    EXPECT_EQ(m->display_data, nullptr);  // display arrays belong to the display records
    EXPECT_EQ(m->array_sizes.display_data, 0);

    // Runs through the whole array, because elements from 1001 on were added by growing and need
    // the start value 1 just as much as the first ones. ASSERT stops at the first wrong element
    // instead of reporting up to 300001 of them.
    for (int64_t i = 0; i <= k; ++i)
        ASSERT_EQ(m->sensitivity_weight[i], 1.0f) << i;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(m->elec_nodes[i].node_count, 1);
        ASSERT_EQ(m->elec_nodes[i].weights[0], 1.0f);
        ASSERT_EQ(m->elec_nodes[i].weights[1], 0.0f);
    }
    // The last element exists only since the growth, so this shows that added room is zeroed and
    // not left with what the heap held.
    EXPECT_EQ(m->block_corner_x[8 * k - 1], 0.0f);
    EXPECT_EQ(m->corner_x_saved[8 * k - 1], 0.0);

    // A second allocation replaces the first (no leak under the leak checker).
    ASSERT_EQ(Allocate_Model_Arrays(m, 1000, 200, 10, 1000, 500), 0);
    // Index 199 lies beyond the first allocation of 100, so the new limits were really used and
    // the new entries set up.
    EXPECT_EQ(m->elec_nodes[199].node_count, 1);

    for (int pass = 0; pass < 2; ++pass) {
        Free_Model_Arrays(m);
        EXPECT_EQ(m->mesh_x, nullptr);
        EXPECT_EQ(m->sensitivity_weight, nullptr);
        EXPECT_EQ(m->corner_work_dbl[1], nullptr);
        EXPECT_EQ(m->resolution_value[8], nullptr);
        EXPECT_EQ(m->elec_nodes, nullptr);
        // The recorded sizes have to go to 0 together with the pointers, or a later growth could
        // take the room as still present.
        EXPECT_EQ(m->array_sizes.corners, 0);
    }
}

TEST(InversionModel, DisplayArraysAreSizedAndReleased)
{
    auto rec = New_Record();
    Inversion_Model* m = rec.get();
    // N 2000, L 12, C 100000 (display corners unclamped: 200000), M 400, E 50,
    // 30 iterations, 5 series (used as 12).
    ASSERT_EQ(Allocate_Display_Model_Arrays(m, 2000, 12, 100000, 400, 50, 30, 5), 0);
    // Beside the arrays, the display allocation stores the number of iterations in the record; its
    // default is 0.
    EXPECT_EQ(m->max_iterations_kept, 30);
    Model_Array_Limits work;   // the work of the limits
    work.data_points = 2000;
    // The limit of 100000 cells is raised to 300000, so growth can go that far. The display
    // corners keep to the raw count and stay at 2 * 100000.
    work.model_cells = 300000;
    work.mesh_plane_nodes = 400;
    work.electrode_positions = 50;
    ASSERT_EQ(Grow_Model_Arrays(m, &work), 0);
    // The 5 series asked for are raised to 12, which is why the factor is 12 here and in the
    // misfit check.
    Expect_Block(m->display_data_b, 2000 * 12, 4, "display_data_b");
    Expect_Block(m->plot_index_b, 100, 4, "plot_index_b");
    Expect_Block(m->plot_work, 2000, 4, "plot_work");
    Expect_Block(m->display_corner_extra[2], 200000, 4, "display_corner_extra");
    Expect_Block(m->iteration_misfit_c, 30 * 12, 4, "iteration_misfit_c");
    Expect_Block(m->block_corner_x, 8 * 300000, 4, "block_corner_x");
    EXPECT_EQ(m->display_buffer, nullptr);  // the display set-up allocates it

    // Releasing only the main arrays leaves the display arrays alone.
    Free_Model_Arrays(m);
    EXPECT_EQ(m->block_corner_x, nullptr);
    ASSERT_NE(m->display_data, nullptr);
    EXPECT_EQ(m->array_sizes.display_data, 2000 * 12);

    // Allocated here in place of the display set-up, so that the display release has this block to
    // free as well.
    ASSERT_EQ(Alloc_Array(&m->display_buffer, Display_Buffer_Floats), 0);
    // The second pass meets null pointers and has to leave them alone.
    for (int pass = 0; pass < 2; ++pass) {
        Free_Display_Model_Arrays(m);
        EXPECT_EQ(m->display_data, nullptr);
        EXPECT_EQ(m->display_corner_extra[0], nullptr);
        EXPECT_EQ(m->iteration_rms, nullptr);
        EXPECT_EQ(m->display_buffer, nullptr);
    }
}

// The transform arrays of the positivity member follow the model cells.
TEST(InversionModel, TransformArraysGrowWithTheModelCells)
{
    auto rec = New_Record();
    // Has to come before the allocation: the transform arrays are made here, and growth enlarges
    // them later.
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    // The capacity is one more than the cell count, so the cell count itself is a valid index. The
    // mark below is put at exactly that last place.
    EXPECT_EQ(rec->positivity.capacity, Initial_Model_Work_Cells + 1);
    ASSERT_EQ(Allocate_Model_Arrays(rec.get(), 1000, 100, 10, 400000, 500), 0);
    rec->positivity.transform_c[Initial_Model_Work_Cells] = 2.5f;
    Model_Array_Limits work;
    // Lies between the starting work and the limit of 400000, so it is taken as it stands and
    // leads to a capacity of 350001.
    work.model_cells = 350000;
    ASSERT_EQ(Grow_Model_Arrays(rec.get(), &work), 0);
    EXPECT_EQ(rec->positivity.capacity, 350001);
    EXPECT_GE(malloc_usable_size(rec->positivity.transform_f), 4u * 350001u);
    EXPECT_EQ(rec->positivity.transform_c[Initial_Model_Work_Cells], 2.5f);
    // The last of the added elements: growth has to zero the new room as well as keep the old
    // values.
    EXPECT_EQ(rec->positivity.transform_c[350000], 0.0f);
    Destroy_Inversion_Model(rec.get());
}

TEST(InversionModel, DestroyReleasesEverythingAndMayRunTwice)
{
    auto rec = New_Record();
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    // With construction before it, the record now holds member, model and display arrays together,
    // so a single destroy call has to deal with the three kinds.
    ASSERT_EQ(Allocate_Display_Model_Arrays(rec.get(), 100, 5, 1000, 100, 10, 30, 12), 0);
    Destroy_Inversion_Model(rec.get());
    // Would free the same blocks again if the first call had left a pointer set.
    Destroy_Inversion_Model(rec.get());
    EXPECT_EQ(rec->positivity.transform_a, nullptr);
    EXPECT_EQ(rec->elec_position.elec_shift, nullptr);
    EXPECT_EQ(rec->mesh_x, nullptr);
    EXPECT_EQ(rec->display_data, nullptr);
}

// ---- Buffer-file names ----------------------------------------------------

TEST(InversionModel, BufferFileTable)
{
    auto rec = New_Record();
    Inversion_Model* m = rec.get();
    // The folder is given with and without its closing slash, and both must lead to the same
    // names, with one slash and not two or none.
    for (const char* folder : {"/var/tmp/temp_buffer_qvt/", "/var/tmp/temp_buffer_qvt"}) {
        ASSERT_EQ(Build_Buffer_File_Names(m, folder), 0);
        // Positions matter as well as names: other code reaches a file by its index, as the
        // deletion test below does.
        EXPECT_STREQ(m->buffer_file_names[0], "/var/tmp/temp_buffer_qvt/grrowt");
        EXPECT_STREQ(m->buffer_file_names[11], "/var/tmp/temp_buffer_qvt/gradmatrix.bin");
        EXPECT_STREQ(m->buffer_file_names[17], "/var/tmp/temp_buffer_qvt/gradmatrix.bqq");
        EXPECT_STREQ(m->buffer_file_names[18], "/var/tmp/temp_buffer_qvt/gradmatrix.bpp");
        EXPECT_STREQ(m->buffer_file_names[19], "/var/tmp/temp_buffer_qvt/hessarra.bpp");
        EXPECT_STREQ(m->buffer_file_names[20], "/var/tmp/temp_buffer_qvt/rc_file.tmp");
        EXPECT_STREQ(m->buffer_file_names[32], "/var/tmp/temp_buffer_qvt/hess_file_damp_ip.bin");
        EXPECT_STREQ(m->coord_file_name, "/var/tmp/temp_buffer_qvt/coord_xyz_arrays.bin");
        EXPECT_STREQ(m->flatfil_ip_name, "/var/tmp/temp_buffer_qvt/flatfil_file_ip.bin");
        EXPECT_STREQ(m->jacobian_i_file_name, "/var/tmp/temp_buffer_qvt/jacobian_i.bin");
        EXPECT_STREQ(m->elec_position.cap_matrix_elec_file_name,
                     "/var/tmp/temp_buffer_qvt/cap_matrix_elec_file.bin");
        EXPECT_STREQ(m->elec_position.elec_jacob_sort_file_name,
                     "/var/tmp/temp_buffer_qvt/elec_jacob_inv-sort.txt");
    }
    // A folder too long for the slots gives no names at all rather than cut
    // ones (a cut path names some other file); so does an empty folder.
    const std::string deep = "/" + std::string(490, 'd') + "/";
    EXPECT_EQ(Build_Buffer_File_Names(m, deep.c_str()), 1);
    // The table still held the names of the build before, so failure must empty the slots and not
    // just leave them. Old names would let a later destroy delete files in the former folder.
    for (const auto& name : m->buffer_file_names)
        EXPECT_STREQ(name, "");
    EXPECT_STREQ(m->jacobian_file_name, "");
    // Without a folder the names would be relative and point into whatever the current folder
    // happens to be.
    EXPECT_EQ(Build_Buffer_File_Names(m, ""), 1);
    EXPECT_STREQ(m->buffer_file_names[0], "");
}

// Gives bare names in a set, because a directory is listed in no fixed order and the result is
// compared with a fixed list.
std::set<std::string> Files_In(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The file gets some content and is closed before returning, so it is complete on disk when the
// test goes on.
void Touch(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fputs("data", f);
    std::fclose(f);
}

TEST(InversionModel, DestroyDeletesTheRunBufferFiles)
{
    // A writable array is needed because mkdtemp puts the real name over the X characters in
    // place; the same array then serves as the folder name.
    char tmpl[] = "/tmp/im_buffer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    auto rec = New_Record();
    ASSERT_EQ(Construct_Inversion_Model(rec.get()), 0);
    // Has to follow construction, which resets the record and would wipe names stored earlier.
    ASSERT_EQ(Build_Buffer_File_Names(rec.get(), tmpl), 0);

    // Present: entries 0, 9, 17, 24 (deleted), 13, 14, 25, 32 (kept: not run
    // files of this list), the electrode files (deleted) and a file of
    // another program (kept).
    for (int i : {0, 9, 17, 24, 13, 14, 25, 32})
        Touch(rec->buffer_file_names[i]);
    Touch(rec->elec_position.jacobian_elec_file_name);
    Touch(rec->elec_position.cap_matrix_elec_file_name);
    // Shows that destroying goes by the stored names and does not empty the folder, which may hold
    // files of others.
    Touch((dir / "notes.txt").string());

    Destroy_Inversion_Model(rec.get());
    // The four kept table entries and notes.txt. The entries 0, 9, 17 and 24 and both electrode
    // files must be gone.
    const std::set<std::string> expected = {"gradarra3.bin", "gradarra4.bin", "gradtime_ip.bin",
                                            "hess_file_damp_ip.bin", "notes.txt"};
    EXPECT_EQ(Files_In(dir), expected);  // and no empty files left for absent names
    // A second destroy must not fail on files that are already deleted, nor touch those that were
    // kept.
    Destroy_Inversion_Model(rec.get());
    EXPECT_EQ(Files_In(dir), expected);
    // The folder was made by the test and still holds the kept files, so it is removed with its
    // contents.
    std::filesystem::remove_all(dir);
}

}  // namespace
