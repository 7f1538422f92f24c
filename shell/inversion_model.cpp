/*
 * Builds, grows and releases the arrays that hang off an Inversion_Model, and names and deletes
 * its buffer files. Allocation, growth and release walk the arrays through the same visitor
 * templates, so a table of sizes and a small functor decide what happens to each pointer. The
 * record keeps three matching descriptions: array_limits is the ceiling, array_work the counts
 * provided for at present, and array_sizes the element counts that follow from them. Arrays start
 * at a modest work size and Grow_Model_Arrays raises them towards the limits. The two static
 * records are built by initialisers at the end and released by one exit handler.
 */
#include "shell/inversion_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/system_info.h"

// Both records are constant-initialised with their defaults (so every other
// initialiser that runs before ours already sees the defaults); the dynamic
// initialisers below add the member arrays and register the exit release.
constinit Inversion_Model Inversion_Model_1;
constinit Inversion_Model Inversion_Model_2;

// The position in this table is the slot number in buffer_file_names, and the name building and
// both delete routines use those numbers as literals. Moving an entry therefore means changing
// them too. The null entries are skipped by the table loop and filled afterwards from slots 11 and
// 16.
const char* const Buffer_File_Table_Names[Buffer_File_Count] = {
    "grrowt",                 // 0
    "grrowt_i",               // 1
    "grrowtip",               // 2
    "gradcomp.bin",           // 3
    "gradcomp_i.bin",         // 4
    "gradcomp_nw.bin",        // 5
    "gradtemp.bin",           // 6
    "gradtemp_i.bin",         // 7
    "backupfile.bin",         // 8
    "potentials_nodes.bin",   // 9
    "potentials_nodes_i.bin", // 10
    "gradmatrix.bin",         // 11
    "gradarra2.bin",          // 12
    "gradarra3.bin",          // 13
    "gradarra4.bin",          // 14
    "gradarra_cmplx.bin",     // 15
    "hessarra.bin",           // 16
    nullptr,                  // 17: entry 11 ending in "qq"
    nullptr,                  // 18: entry 11 ending in "pp"
    nullptr,                  // 19: entry 16 ending in "pp"
    "rc_file.tmp",            // 20
    "filegr_adjt.bin",        // 21
    "filegr_grvt.bin",        // 22
    "filegr_xadt.bin",        // 23
    "gradtime.bin",           // 24
    "gradtime_ip.bin",        // 25
    "space_filter_file.bin",  // 26
    "tmfilfl.bin",            // 27
    "tpfilfl.bin",            // 28
    "hess_file.bin",          // 29
    "hess_file_damp.bin",     // 30
    "hess_file_ip.bin",       // 31
    "hess_file_damp_ip.bin",  // 32
};

namespace {

// ---- Defaults and member arrays -------------------------------------------

void Set_Record_Defaults(Inversion_Model* model)
{
    // The record is trivially destructible: building it anew in place sets
    // every default initialiser without a large temporary on the stack.
    ::new (static_cast<void*>(model)) Inversion_Model();
}

constexpr int Max_Static_Records = 4;
// Constant-initialised, so the table can already be used by a dynamic initialiser that registers a
// record before main. The pointers are borrowed: the records themselves are never freed, just what
// they hold.
Inversion_Model* Static_Records[Max_Static_Records] = {};
int Static_Record_Count = 0;

// Exit handler for the registered records. The count is lowered before each release, so it doubles
// as the index of the last entry and reaches 0 when the table is empty. Releasing a record also
// deletes its buffer files.
void Release_Static_Records()
{
    // Last built, first released.
    while (Static_Record_Count > 0)
        Release_Inversion_Model_Record(Static_Records[--Static_Record_Count]);
}

// ---- Model arrays -----------------------------------------------------------

// Calls visit(&pointer, element count, name) for every array of the main
// model-array set, in one fixed order shared by allocation and release.
template <class Visit>
void Visit_Model_Arrays(Inversion_Model* m, const Model_Array_Sizes& s, Visit&& visit)
{
    // Array_Grower pairs each visit with an old count by position alone. An array added here has
    // to be visited unconditionally, since a visit skipped for some sizes would shift the counts
    // of the arrays after it.
    visit(&m->mesh_x, s.mesh_xy, "mesh_x");
    visit(&m->mesh_y, s.mesh_xy, "mesh_y");
    visit(&m->mesh_z, s.mesh_z, "mesh_z");
    visit(&m->sensitivity_weight, s.sensitivity_weight, "sensitivity_weight");
    visit(&m->param_offset_a, s.param_offset, "param_offset_a");
    visit(&m->param_offset_b, s.param_offset, "param_offset_b");
    visit(&m->mesh_x_b, s.mesh_xy, "mesh_x_b");
    visit(&m->mesh_y_b, s.mesh_xy, "mesh_y_b");
    visit(&m->mesh_z_b, s.mesh_z, "mesh_z_b");
    visit(&m->layer_blocks_x, s.layers, "layer_blocks_x");
    visit(&m->layer_blocks_y, s.layers, "layer_blocks_y");
    visit(&m->block_corner_x, s.corners, "block_corner_x");
    visit(&m->block_corner_y, s.corners, "block_corner_y");
    visit(&m->block_corner_z, s.corners, "block_corner_z");
    // The loop variable is a reference to the pointer, so the visitor receives the address of the
    // record's own member. With a plain copy the new block would be lost and the member left
    // unchanged.
    for (float*& a : m->block_corner_work)
        visit(&a, s.corners, "block_corner_work");
    visit(&m->corner_x_saved, s.corners, "corner_x_saved");
    visit(&m->corner_y_saved, s.corners, "corner_y_saved");
    for (double*& a : m->corner_work_dbl)
        visit(&a, s.corners, "corner_work_dbl");
    visit(&m->layer_depth, s.layers, "layer_depth");
    visit(&m->layer_values, s.layer_values, "layer_values");
    visit(&m->mesh_work_a, s.mesh_nodes, "mesh_work_a");
    visit(&m->mesh_work_b, s.mesh_nodes, "mesh_work_b");
    visit(&m->node_depth, s.mesh_nodes, "node_depth");
    for (int32_t*& a : m->sparse_index)
        visit(&a, s.sparse_index, "sparse_index");
    visit(&m->cell_fraction_a, s.cell_fraction, "cell_fraction_a");
    visit(&m->cell_fraction_b, s.cell_fraction, "cell_fraction_b");
    // These two lengths are fixed and do not come from the size table, so growth finds the count
    // no larger than before and leaves them alone.
    visit(&m->mesh_param_a, int64_t{10}, "mesh_param_a");
    visit(&m->mesh_param_b, int64_t{2}, "mesh_param_b");
    visit(&m->elec_index, s.electrodes, "elec_index");
    visit(&m->cell_sensitivity, s.cell_arrays, "cell_sensitivity");
    visit(&m->cell_flags, s.cell_arrays, "cell_flags");
    visit(&m->cell_value_a, s.cell_arrays, "cell_value_a");
    visit(&m->cell_value_b, s.cell_value_b, "cell_value_b");
    visit(&m->cell_index_b, s.cell_value_b, "cell_index_b");
    visit(&m->section_value, s.resolution, "section_value");
    for (float*& a : m->resolution_value)
        visit(&a, s.resolution, "resolution_value");
    visit(&m->section_index, s.resolution, "section_index");
    for (int32_t*& a : m->resolution_index)
        visit(&a, s.resolution, "resolution_index");
    visit(&m->elec_nodes, s.electrodes, "elec_nodes");
}

// The arrays that only the display records hold.
template <class Visit>
void Visit_Display_Arrays(Inversion_Model* m, const Model_Array_Sizes& s, Visit&& visit)
{
    // In a record allocated without display arrays these pointers are null and their counts 0. The
    // releaser and the grower both pass over null pointers, so the walk can be made for either
    // kind of record.
    visit(&m->display_data, s.display_data, "display_data");
    visit(&m->display_data_b, s.display_data, "display_data_b");
    visit(&m->plot_index_a, s.plot_index, "plot_index_a");
    visit(&m->plot_index_b, s.plot_index, "plot_index_b");
    visit(&m->plot_work, s.plot_work, "plot_work");
    visit(&m->display_corner_x, s.display_corners, "display_corner_x");
    visit(&m->display_corner_y, s.display_corners, "display_corner_y");
    visit(&m->display_corner_z, s.display_corners, "display_corner_z");
    for (float*& a : m->display_corner_extra)
        visit(&a, s.display_corners, "display_corner_extra");
    visit(&m->iteration_rms, s.iteration_misfit, "iteration_rms");
    visit(&m->iteration_misfit_b, s.iteration_misfit, "iteration_misfit_b");
    visit(&m->iteration_misfit_c, s.iteration_misfit, "iteration_misfit_c");
}

// Allocates each visited array until the first failure; afterwards it only
// adds up the bytes that the whole set would need, for the report.
struct Array_Allocator {
    int failed = 0;
    size_t total_bytes = 0;

    template <class T>
    void operator()(T** array, int64_t count, const char*)
    {
        size_t bytes = 0;
        // The second test catches a sum that wraps round. Once the total is SIZE_MAX, adding a
        // further non-zero size wraps again and lands here, so the total stays at SIZE_MAX for the
        // report.
        if (Checked_Block_Size(count, sizeof(T), &bytes) != 0 || total_bytes + bytes < total_bytes) {
            failed = 1;
            total_bytes = SIZE_MAX;
            return;
        }
        total_bytes += bytes;
        // After a failure nothing more is allocated, but the visits go on for the sake of the
        // total. The blocks already obtained stay in the record until the caller releases them.
        if (failed == 0 && Alloc_Array(array, count) != 0)
            failed = 1;
    }
};

// Ignores the counts, so a walk releases correctly whatever the size table holds, including a
// table of zeros or a set that was allocated only in part.
struct Array_Releaser {
    template <class T>
    void operator()(T** array, int64_t, const char*)
    {
        if (*array)
            Free_Array(array);
    }
};

// False on overflow, when *out holds the wrapped product and must not be used.
bool Mul_Checked(int64_t a, int64_t b, int64_t* out)
{
    return !__builtin_mul_overflow(a, b, out);
}

// Zeroes the counts of the main arrays and carries over those of the display arrays, which
// Free_Model_Arrays leaves allocated. array_sizes thus goes on describing what the record still
// holds.
void Clear_Main_Sizes(Model_Array_Sizes* s)
{
    Model_Array_Sizes kept{};
    kept.time_series = s->time_series;
    kept.display_data = s->display_data;
    kept.plot_index = s->plot_index;
    kept.plot_work = s->plot_work;
    kept.display_corners = s->display_corners;
    kept.iteration_misfit = s->iteration_misfit;
    *s = kept;
}

// Gives each weight the neutral value 1 and each electrode a single node with full weight. The
// loops run to the counts in array_sizes, so that table has to be stored in the record first.
void Fill_Initial_Values(Inversion_Model* m)
{
    const Model_Array_Sizes& s = m->array_sizes;
    for (int64_t i = 0; i < s.sensitivity_weight; ++i)
        m->sensitivity_weight[i] = 1.0f;
    for (int64_t i = 0; i < s.electrodes; ++i) {
        m->elec_nodes[i].node_count = 1;
        m->elec_nodes[i].weights[0] = 1.0f;
    }
}

// Releases the main and display arrays but not the display buffer, which the
// display-record set-up owns.
void Free_Model_And_Display_Arrays(Inversion_Model* model)
{
    Visit_Model_Arrays(model, model->array_sizes, Array_Releaser{});
    Visit_Display_Arrays(model, model->array_sizes, Array_Releaser{});
    // array_limits and array_work keep their old values; Grow_Model_Arrays recognises a released
    // record by its null pointers, not by these.
    model->array_sizes = Model_Array_Sizes{};
}

// The sizes of the arrays for the work w within the limits: the model-cell
// count of the work is not raised to Model_Cell_Limit_Min.
int Work_Array_Sizes(const Model_Array_Limits* limits, const Model_Array_Limits* w, Model_Array_Sizes* sizes)
{
    // Compute_Model_Array_Sizes raises a small cell count to the minimum, which would defeat a
    // small starting size. The fields that depend on the cells are therefore worked out again
    // below from the cut count, and these formulas have to stay in step with the ones there. With
    // 300 data and 200 cells inside the limits, c is 200, k 300, corners 1600, cell_arrays 602 and
    // display_corners 400.
    Model_Array_Sizes full{};
    if (Compute_Model_Array_Sizes(limits, &full) != 0 || Compute_Model_Array_Sizes(w, sizes) != 0)
        return 1;
    // The two cell counts can differ. When the limit itself lies below Model_Cell_Limit_Min,
    // growth may take the work up to that minimum; cell_limit follows it, while cell_limit_raw
    // stops at the limit as given.
    const int64_t c = std::min<int64_t>(w->model_cells, full.cell_limit);
    Model_Array_Sizes& s = *sizes;
    s.cell_limit = c;
    s.cell_limit_raw = std::min<int64_t>(w->model_cells, full.cell_limit_raw);
    s.k = std::max<int64_t>(w->data_points, c);
    s.sensitivity_weight = s.k + 1;
    s.param_offset = c + 1;
    s.corners = 8 * c;
    s.sparse_index = c + 1;
    s.cell_arrays = 2 * s.k + 2;
    s.cell_value_b = 2 * (s.k + 1);
    s.resolution = s.k + 1;
    s.display_corners = 2 * s.cell_limit_raw;
    return 0;
}

// The work the arrays start with: the limits, with the counts that follow the
// data, the electrodes, the cells and the mesh cut to the initial sizes.
Model_Array_Limits Initial_Work(const Model_Array_Limits* limits)
{
    // Layers, iterations and time series are copied uncut, so the arrays that depend on them alone
    // have their full size from the start.
    Model_Array_Limits w = *limits;
    w.data_points = std::min(w.data_points, Initial_Model_Work_Data);
    w.electrode_positions = std::min(w.electrode_positions, Initial_Model_Work_Electrodes);
    w.model_cells = std::min(w.model_cells, Initial_Model_Work_Cells);
    w.mesh_plane_nodes = std::min(w.mesh_plane_nodes, Initial_Model_Work_Mesh_Nodes);
    return w;
}

// Shared by the main and display allocations. The sizes are worked out before anything is
// released, so unusable limits leave the present arrays as they were. After that point the old
// arrays are gone, and a failed allocation leaves the record with none and with zero counts.
// Returns 0 on success and 1 after reporting a failure.
int Allocate_Arrays(Inversion_Model* model, const Model_Array_Limits* limits, bool display)
{
    Model_Array_Sizes sizes{};
    const Model_Array_Limits work = Initial_Work(limits);
    if (Work_Array_Sizes(limits, &work, &sizes) != 0) {
        Report_Allocation_Failure("the inversion model arrays", SIZE_MAX);
        return 1;
    }
    Free_Model_And_Display_Arrays(model);
    model->array_limits = *limits;
    model->array_work = work;

    Array_Allocator alloc;
    // The allocator is passed as a named object and taken by reference, so both walks add to the
    // same failure flag and byte total. A temporary for each walk would lose the first one's
    // result.
    Visit_Model_Arrays(model, sizes, alloc);
    if (display)
        Visit_Display_Arrays(model, sizes, alloc);
    if (alloc.failed) {
        Free_Model_And_Display_Arrays(model);
        Report_Allocation_Failure("the inversion model arrays", alloc.total_bytes);
        return 1;
    }
    // The sizes were computed for the full set. Without display arrays their counts go back to 0,
    // so that array_sizes records just what was allocated.
    if (!display) {
        sizes.time_series = sizes.display_data = sizes.plot_index = 0;
        sizes.plot_work = sizes.display_corners = sizes.iteration_misfit = 0;
    }
    model->array_sizes = sizes;
    if (display)
        model->max_iterations_kept = limits->iterations;
    // Has to follow the assignment of array_sizes, which gives the loops their ends.
    Fill_Initial_Values(model);
    return 0;
}

// Grows one array to count elements, keeping its first before elements.
struct Array_Grower {
    const int64_t* before = nullptr;   // the old counts in visiting order
    int index = 0;
    int failed = 0;
    size_t total_bytes = 0;

    template <class T>
    void operator()(T** array, int64_t count, const char*)
    {
        // The index advances before any early return, so the old counts stay aligned with the
        // visits even when an array is skipped or an earlier one has failed.
        const int64_t old = before[index++];
        size_t bytes = 0;
        if (Checked_Block_Size(count, sizeof(T), &bytes) != 0)
            bytes = SIZE_MAX;
        // Adds up the whole set at its new sizes, arrays that need no growth included, and sticks
        // at SIZE_MAX instead of wrapping.
        total_bytes = total_bytes + bytes < total_bytes ? SIZE_MAX : total_bytes + bytes;
        // Growth never shrinks an array and never creates one that the record does not hold.
        if (failed || *array == nullptr || count <= old)
            return;
        // The new block is obtained before the old one is freed, so a failure leaves the old array
        // and its contents in place. For a moment both blocks exist, which raises the peak memory
        // need. The bytewise copy requires element types that can be copied that way.
        T* larger = nullptr;
        if (Alloc_Array(&larger, count) != 0) {
            failed = 1;
            return;
        }
        if (old > 0)
            std::memcpy(static_cast<void*>(larger), static_cast<const void*>(*array),
                        static_cast<size_t>(old) * sizeof(T));
        Free_Array(array);
        *array = larger;
    }
};

struct Count_Taker {
    int64_t* counts = nullptr;
    int capacity = 0;
    int n = 0;
    template <class T>
    void operator()(T**, int64_t count, const char*)
    {
        // Counting goes on past the capacity without storing, so the caller can see from n that
        // its table was too small.
        if (n < capacity)
            counts[n] = count;
        ++n;
    }
};

// True when the path names an existing file or link (a link is not followed).
bool Path_Exists(const char* path)
{
    struct stat st;
    return path[0] != '\0' && lstat(path, &st) == 0;
}

void Delete_If_Present(const char* path)
{
    if (Path_Exists(path))
        Delete_Buffer_File(path);
}

// Copies folder + name into a slot of `size` bytes; false when it does not fit.
bool Compose_Path(char* slot, size_t size, const char* folder, bool add_separator, const char* name)
{
    // snprintf returns the length the whole path needs without its terminator, so a result equal
    // to size is already cut short. For a slot of 8 bytes, "abc/" with "defg" gives 8 and is
    // refused. A refused slot is emptied so that no shortened path can be used as a file name.
    const int n = std::snprintf(slot, size, "%s%s%s", folder, add_separator ? "/" : "", name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        slot[0] = '\0';
        return false;
    }
    return true;
}

// A copy of the entry `from` whose last two characters are replaced.
bool Derive_Name(char* slot, const char* from, const char* ending)
{
    // From a path ending in "gradmatrix.bin" the ending "qq" makes "gradmatrix.bqq": the "in" is
    // replaced and the length stays the same. No size is passed, so the slot has to be at least as
    // large as the one copied from, which holds for two entries of buffer_file_names.
    const size_t len = std::strlen(from);
    if (len < 2) {
        slot[0] = '\0';
        return false;
    }
    std::memcpy(slot, from, len + 1);
    slot[len - 2] = ending[0];
    slot[len - 1] = ending[1];
    return true;
}

// An empty name means that there is no file: both delete routines pass over it.
void Clear_Buffer_File_Names(Inversion_Model* m)
{
    for (auto& name : m->buffer_file_names)
        name[0] = '\0';
    m->coord_file_name[0] = m->flatfil_res_name[0] = m->flatfil_ip_name[0] = '\0';
    m->jacobian_file_name[0] = m->jacobian_i_file_name[0] = '\0';
    m->elec_position.elec_jacob_sort_file_name[0] = '\0';
    m->elec_position.cap_matrix_elec_file_name[0] = '\0';
    m->elec_position.jacobian_elec_file_name[0] = '\0';
}

}  // namespace

// ---- Defaults -------------------------------------------------------------

void Set_Default_Damping_Settings(Inversion_Model* model)
{
    // Build_Record calls this after the member initialisers have run, so for these fields the
    // values here are the ones that count.
    model->ip_same_reference_damping = 1;
    model->ip_reference_damping = 0.1f;
    model->initial_damping = 0.1f;
    model->min_damping = 0.01f;
    model->icg = 2;
    model->ncg_convlim = 0.01f;
    model->jacobian_compression_mode = 0;
    model->use_reference_model = 0;
    model->reference_damping = 0.07f;
    model->reference_factor = 1.0f;
    model->line_search = 0;
}

void Set_Diagonal_Filter_Default_Weights(Inversion_Model* model)
{
    model->diagonal_component_weights[0] = 0.612f;
    model->diagonal_component_weights[1] = 0.369f;
    model->diagonal_component_weights[2] = 0.16f;
}

// ---- Member records ---------------------------------------------------------

void Release_Inversion_Model_Part_B(Inversion_Model_Part_B* part)
{
    Free_Array(&part->vertical_nodes);
}

// A capacity of 0 marks the member as not built. Grow_Model_Arrays tests it and then leaves the
// transform arrays alone.
void Release_Inversion_Model_Part_C(Inversion_Model_Part_C* part)
{
    Free_Array(&part->transform_a);
    Free_Array(&part->transform_b);
    Free_Array(&part->transform_c);
    Free_Array(&part->transform_d);
    Free_Array(&part->transform_e);
    Free_Array(&part->transform_f);
    Free_Array(&part->positivity_series);
    Free_Array(&part->positivity_work_a);
    Free_Array(&part->positivity_work_b);
    part->capacity = 0;
}

void Release_Inversion_Model_Part_E(Inversion_Model_Part_E* part)
{
    Free_Array(&part->movable_list);
    for (float*& a : part->elec_work)
        Free_Array(&a);
    Free_Array(&part->elec_shift);
    // These three point into elec_shift and own nothing, so they are cleared and not freed.
    part->elec_shift_x = part->elec_shift_y = part->elec_shift_z = nullptr;
}

// Gives the three member records their arrays, all or none. What they held is released first, so a
// repeated call does not leak. Returns 1 with everything released again when one allocation fails.
int Allocate_Inversion_Model_Members(Inversion_Model* model)
{
    Inversion_Model_Part_B* b = &model->user_layers;
    Inversion_Model_Part_C* c = &model->positivity;
    Inversion_Model_Part_E* e = &model->elec_position;
    Release_Inversion_Model_Part_B(b);
    Release_Inversion_Model_Part_C(c);
    Release_Inversion_Model_Part_E(e);

    // The transform arrays are built before the model size is known: they
    // start at the initial model work and grow with the model arrays
    // (Grow_Model_Arrays).
    const int64_t cells = int64_t{Initial_Model_Work_Cells} + 1;
    // A capacity that is zero or negative is taken as 0 electrodes, which keeps a negative count
    // away from the allocations and the offsets below.
    const int64_t movable = e->movable_capacity > 0 ? e->movable_capacity : 0;
    int rc = 0;
    // The results are gathered with |= and looked at once at the end, where a single clean-up
    // handles a failure at whichever array it happened.
    rc |= Alloc_Array(&b->vertical_nodes, Vertical_Nodes_Count);
    for (float** a : {&c->transform_a, &c->transform_b, &c->transform_c, &c->transform_d,
                      &c->transform_e, &c->transform_f, &c->positivity_work_a, &c->positivity_work_b})
        rc |= Alloc_Array(a, cells);
    rc |= Alloc_Array(&c->positivity_series, Positivity_Series_Count);
    rc |= Alloc_Array(&e->movable_list, movable);
    for (float*& a : e->elec_work)
        rc |= Alloc_Array(&a, movable);
    rc |= Alloc_Array(&e->elec_shift, 3 * movable);
    if (rc != 0) {
        Release_Inversion_Model_Part_B(b);
        Release_Inversion_Model_Part_C(c);
        Release_Inversion_Model_Part_E(e);
        return 1;
    }
    // Set only after every allocation has succeeded, since a capacity above 0 is what tells others
    // that the members are ready.
    c->capacity = cells;
    // One block serves the three directions. With 100 movable electrodes x takes elements 0 to 99,
    // y 100 to 199 and z 200 to 299.
    e->elec_shift_x = e->elec_shift;
    e->elec_shift_y = e->elec_shift + movable;
    e->elec_shift_z = e->elec_shift + 2 * movable;
    return 0;
}

// ---- Lifetime -------------------------------------------------------------

size_t Inversion_Model_Member_Bytes()
{
    // Mirrors the allocations of Allocate_Inversion_Model_Members for the failure report, at four
    // bytes an element, and has to be changed along with them. The factor 8 stands for the six
    // transform arrays and the two positivity work arrays.
    return Vertical_Nodes_Count * 4 + 8 * (size_t{Initial_Model_Work_Cells} + 1) * 4 +
           Positivity_Series_Count * 4 + 11 * size_t{Movable_Electrode_Capacity} * 4;
}

namespace {
// Overwrites the record without freeing anything, so a caller has to release earlier contents
// first. The defaults come before the members because the allocation reads movable_capacity from
// them. The settings are filled in even when the allocation failed.
int Build_Record(Inversion_Model* model)
{
    Set_Record_Defaults(model);
    const int rc = Allocate_Inversion_Model_Members(model);
    Set_Default_Damping_Settings(model);
    Set_Diagonal_Filter_Default_Weights(model);
    return rc;
}
}  // namespace

// For records with an owner of their own: a failure is reported at once, and nothing is registered
// for release at exit, so the owner has to call Destroy_Inversion_Model.
int Construct_Inversion_Model(Inversion_Model* model)
{
    const int rc = Build_Record(model);
    if (rc != 0)
        Report_Allocation_Failure("the inversion model record", Inversion_Model_Member_Bytes());
    return rc;
}

int Init_Inversion_Model_Record(Inversion_Model* model)
{
    // Runs before the entry point, when no message box can be shown yet: the
    // caller finds a failure as positivity.capacity 0 (Inversion_Model_Members_Ready).
    // A record built before (by its static initialiser, then again at
    // start-up) gives back what it holds first: building anew in place
    // forgets its arrays.
    bool known = false;
    for (int i = 0; i < Static_Record_Count; ++i)
        known = known || Static_Records[i] == model;
    if (known) {
        // Releasing the old contents also deletes the record's buffer files and calls its two
        // release hooks, all of which has to happen while the names and pointers are still there.
        Free_Model_Arrays(model);
        Release_Inversion_Model_Record(model);
    }
    const int rc = Build_Record(model);
    // The record is registered even if the build failed, which does no harm because a failed build
    // holds no member arrays. The exit handler is installed with the first record alone, as one
    // run of it empties the whole table.
    if (!known && Static_Record_Count < Max_Static_Records) {
        if (Static_Record_Count == 0)
            std::atexit(Release_Static_Records);
        Static_Records[Static_Record_Count++] = model;
    }
    return rc;
}

// Deletes the buffer files first, while the record still has their names, then releases the
// members, the model and display arrays and lastly whatever the two hooks look after. The hooks
// run when the arrays are already gone, so they must not read them.
void Destroy_Inversion_Model(Inversion_Model* model)
{
    Delete_All_Buffer_Files(model);
    Release_Inversion_Model_Part_B(&model->user_layers);
    Release_Inversion_Model_Part_C(&model->positivity);
    Release_Inversion_Model_Part_E(&model->elec_position);
    // A record left by an error path may still hold its model arrays.
    Free_Display_Model_Arrays(model);
    // The forward model's state and the display data of the last results file
    // read, released by the routines their owners left on the record.
    if (model->release_forward_data)
        model->release_forward_data(model);
    if (model->release_results_display)
        model->release_results_display(model);
}

void Release_Inversion_Model_Record(Inversion_Model* model)
{
    Destroy_Inversion_Model(model);
}

// ---- Model arrays ---------------------------------------------------------

int Compute_Model_Array_Sizes(const Model_Array_Limits* limits, Model_Array_Sizes* sizes)
{
    *sizes = Model_Array_Sizes{};
    // The results are collected in a local table and stored at the end, so after a return of 1 the
    // caller's table is all zeros. Negative limits are refused.
    const int64_t n = limits->data_points;
    const int64_t e = limits->electrode_positions;
    const int64_t l = limits->model_layers;
    const int64_t c_raw = limits->model_cells;
    const int64_t m = limits->mesh_plane_nodes;
    if (n < 0 || e < 0 || l < 0 || c_raw < 0 || m < 0 || limits->iterations < 0 || limits->time_series < 0)
        return 1;

    Model_Array_Sizes s{};
    // The cell count is brought into the permitted range for the model arrays, while
    // cell_limit_raw keeps the number given, from which the display corners are sized.
    const int64_t c = c_raw < Model_Cell_Limit_Min ? Model_Cell_Limit_Min
                      : c_raw > Model_Cell_Limit_Max ? Model_Cell_Limit_Max : c_raw;
    s.cell_limit = c;
    s.cell_limit_raw = c_raw;
    s.k = n > c ? n : c;
    // For 100 electrodes r is 4 * 10 + 35 = 75. In mesh_xy the division comes first and drops the
    // remainder: 100 / 3 is 33, and 33 * 4 + 35 makes 167.
    s.r = static_cast<int64_t>(4.0 * std::sqrt(static_cast<double>(e)) + 35.0);
    s.mesh_xy = (e / 3) * 4 + 35;
    s.mesh_z = 3 * l;
    s.sensitivity_weight = s.k + 1;
    s.param_offset = c + 1;
    s.layers = l;
    s.layer_values = l + 1;
    s.corners = 8 * c;
    s.mesh_nodes = m;
    s.sparse_index = c + 1;
    int64_t rr = 0, rrl = 0;
    // The size is 3 * r * r * layers: with r 75 and 10 layers, 168750. This is the one product
    // that can pass 64 bits; the other sizes are at most two 32-bit counts multiplied together or
    // one count times a small factor.
    if (!Mul_Checked(s.r, s.r, &rr) || !Mul_Checked(rr, l, &rrl) || !Mul_Checked(rrl, 3, &s.cell_fraction))
        return 1;
    s.electrodes = e;
    s.cell_arrays = 2 * s.k + 2;
    s.cell_value_b = 2 * (s.k + 1);
    s.resolution = s.k + 1;

    int64_t ts = limits->time_series;
    // Clamped before use, so display_data and iteration_misfit are sized for the number of series
    // after clamping and not for the number passed in.
    ts = ts < Time_Series_Limit_Min ? Time_Series_Limit_Min : ts > Time_Series_Limit_Max ? Time_Series_Limit_Max : ts;
    s.time_series = ts;
    s.display_data = n * ts;
    s.plot_index = 2 * e;
    s.plot_work = n;
    s.display_corners = 2 * c_raw;
    s.iteration_misfit = int64_t{limits->iterations} * ts;
    *sizes = s;
    return 0;
}

// The arguments are ceilings, not the sizes allocated now. Iterations and time series keep the
// defaults of Model_Array_Limits, as no display arrays are made.
int Allocate_Model_Arrays(Inversion_Model* model, int data_points, int electrode_positions,
                          int model_layers, int model_cells, int mesh_plane_nodes)
{
    Model_Array_Limits limits;
    limits.data_points = data_points;
    limits.electrode_positions = electrode_positions;
    limits.model_layers = model_layers;
    limits.model_cells = model_cells;
    limits.mesh_plane_nodes = mesh_plane_nodes;
    return Allocate_Arrays(model, &limits, false);
}

// The electrode count comes after the mesh nodes here but second in Allocate_Model_Arrays. All the
// arguments are plain ints, so the compiler does not notice a swapped pair.
int Allocate_Display_Model_Arrays(Inversion_Model* model, int data_points, int model_layers,
                                  int model_cells, int mesh_plane_nodes, int electrode_positions,
                                  int iterations, int time_series)
{
    Model_Array_Limits limits;
    limits.data_points = data_points;
    limits.electrode_positions = electrode_positions;
    limits.model_layers = model_layers;
    limits.model_cells = model_cells;
    limits.mesh_plane_nodes = mesh_plane_nodes;
    limits.iterations = iterations;
    limits.time_series = time_series;
    return Allocate_Arrays(model, &limits, true);
}

int Allocate_Model_Arrays(Inversion_Model* model, const System_Info_Record* info)
{
    return Allocate_Model_Arrays(model, info->Max_Data_Points, info->Max_Electrode_Positions,
                                 info->Max_Model_Layers, info->Max_Model_Cells,
                                 info->Max_Mesh_Plane_Nodes);
}

int Allocate_Display_Model_Arrays(Inversion_Model* model, const System_Info_Record* info)
{
    return Allocate_Display_Model_Arrays(model, info->Max_Data_Points, info->Max_Model_Layers,
                                         info->Max_Model_Cells, info->Max_Mesh_Plane_Nodes,
                                         info->Max_Electrode_Positions,
                                         info->Max_Result_Iterations, info->Max_Time_Series);
}

// Raises the arrays to at least the counts in need, keeping their contents. Arrays that grow move
// to new blocks, so pointers into them taken before the call are no longer valid. A need above its
// limit is cut to the limit without an error, so 0 does not mean that the whole need was met. 0 is
// also returned when nothing has to grow.
int Grow_Model_Arrays(Inversion_Model* model, const Model_Array_Limits* need)
{
    // Arrays released (or never allocated) are not brought back here.
    if (model->block_corner_x == nullptr || model->node_depth == nullptr)
        return 0;
    const Model_Array_Limits& limit = model->array_limits;
    Model_Array_Limits w = model->array_work;
    // Counts only go up. With 500 held and a limit of 1500, a wish for 2000 gives 1500 and a wish
    // for 300 leaves 500.
    auto take = [](int32_t* have, int32_t wanted, int32_t most) {
        if (wanted > *have)
            *have = std::min(wanted, most);
    };
    take(&w.data_points, need->data_points, limit.data_points);
    take(&w.electrode_positions, need->electrode_positions, limit.electrode_positions);
    take(&w.model_layers, need->model_layers, limit.model_layers);
    take(&w.model_cells, need->model_cells, limit.model_cells > Model_Cell_Limit_Min ? limit.model_cells
                                                                                      : Model_Cell_Limit_Min);
    take(&w.mesh_plane_nodes, need->mesh_plane_nodes, limit.mesh_plane_nodes);
    const Model_Array_Limits& had = model->array_work;
    if (w.data_points == had.data_points && w.electrode_positions == had.electrode_positions &&
        w.model_layers == had.model_layers && w.model_cells == had.model_cells &&
        w.mesh_plane_nodes == had.mesh_plane_nodes)
        return 0;
    Model_Array_Sizes sizes{};
    if (Work_Array_Sizes(&limit, &w, &sizes) != 0) {
        Report_Allocation_Failure("the inversion model arrays", SIZE_MAX);
        return 1;
    }
    // The record itself does not say which kind it is; a display_data pointer that is set
    // identifies one with display arrays.
    const bool display = model->display_data != nullptr;
    const Model_Array_Sizes old = model->array_sizes;
    if (!display) {
        sizes.time_series = sizes.display_data = sizes.plot_index = 0;
        sizes.plot_work = sizes.display_corners = sizes.iteration_misfit = 0;
    }
    constexpr int max_arrays = 128;
    int64_t counts[max_arrays];
    // Notes the present counts in visiting order. Both walks fill one table, and the two growing
    // walks below have to follow in the same order to read it back.
    Count_Taker taker{counts, max_arrays};
    Visit_Model_Arrays(model, old, taker);
    Visit_Display_Arrays(model, old, taker);
    if (taker.n > max_arrays)
        std::abort();   // the table above is too small for the record: a fault of this file
    Array_Grower grow{counts};
    Visit_Model_Arrays(model, sizes, grow);
    Visit_Display_Arrays(model, sizes, grow);
    // array_sizes and array_work are left as they were. Arrays already enlarged then hold more
    // than the recorded counts, which does no harm: a later call copies the recorded part and
    // grows again.
    if (grow.failed) {
        Report_Allocation_Failure("the inversion model arrays", grow.total_bytes);
        return 1;
    }
    // The transform arrays of the positivity member follow the model cells.
    Inversion_Model_Part_C* c = &model->positivity;
    // One element more than the cell count, as in the first allocation of these arrays.
    const int64_t transform_cells = sizes.cell_limit + 1;
    if (c->capacity > 0 && transform_cells > c->capacity) {
        // One old count for each of the eight arrays listed below, all equal to the capacity.
        // Adding an array to the list needs a larger table here.
        int64_t kept[8];
        for (int64_t& k : kept)
            k = c->capacity;
        Array_Grower transforms{kept};
        for (float** a : {&c->transform_a, &c->transform_b, &c->transform_c, &c->transform_d, &c->transform_e,
                          &c->transform_f, &c->positivity_work_a, &c->positivity_work_b})
            transforms(a, transform_cells, "positivity transforms");
        if (transforms.failed) {
            Report_Allocation_Failure("the inversion model arrays", grow.total_bytes + transforms.total_bytes);
            return 1;
        }
        // Stored only when all eight have grown, since it is the length that every one of them is
        // known to have.
        c->capacity = transform_cells;
    }
    // The grown parts start as a new allocation does.
    for (int64_t i = old.sensitivity_weight; i < sizes.sensitivity_weight; ++i)
        model->sensitivity_weight[i] = 1.0f;
    for (int64_t i = old.electrodes; i < sizes.electrodes; ++i) {
        model->elec_nodes[i].node_count = 1;
        model->elec_nodes[i].weights[0] = 1.0f;
    }
    // Recorded last, once every array really has these lengths.
    model->array_sizes = sizes;
    model->array_work = w;
    return 0;
}

// Leaves the display arrays allocated and their counts in place. Later calls of Grow_Model_Arrays
// do nothing, because block_corner_x is gone.
void Free_Model_Arrays(Inversion_Model* model)
{
    Visit_Model_Arrays(model, model->array_sizes, Array_Releaser{});
    Clear_Main_Sizes(&model->array_sizes);
}

void Free_Display_Model_Arrays(Inversion_Model* model)
{
    Free_Model_And_Display_Arrays(model);
    if (model->display_buffer)
        Free_Array(&model->display_buffer);
}

// ---- Buffer-file names ----------------------------------------------------

int Build_Buffer_File_Names(Inversion_Model* model, const char* folder)
{
    // Cleared before the folder is checked, so a failure never leaves names from an earlier folder
    // behind.
    Clear_Buffer_File_Names(model);
    // An empty folder would put the buffer files into whatever the current
    // directory happens to be.
    if (folder == nullptr || folder[0] == '\0')
        return 1;
    const size_t len = std::strlen(folder);
    // "/data/run" gets a '/' before the name and "/data/run/" does not.
    const bool sep = folder[len - 1] != '/';
    bool ok = true;
    for (int i = 0; i < Buffer_File_Count; ++i)
        if (Buffer_File_Table_Names[i])
            ok = ok && Compose_Path(model->buffer_file_names[i], Buffer_File_Name_Size, folder, sep,
                                    Buffer_File_Table_Names[i]);
    // Has to come after the table loop, which composes the slots 11 and 16 that these names are
    // derived from.
    ok = ok && Derive_Name(model->buffer_file_names[17], model->buffer_file_names[11], "qq");
    ok = ok && Derive_Name(model->buffer_file_names[18], model->buffer_file_names[11], "pp");
    ok = ok && Derive_Name(model->buffer_file_names[19], model->buffer_file_names[16], "pp");
    Inversion_Model_Part_E* e = &model->elec_position;
    ok = ok && Compose_Path(model->coord_file_name, sizeof model->coord_file_name, folder, sep, "coord_xyz_arrays.bin");
    ok = ok && Compose_Path(model->flatfil_res_name, sizeof model->flatfil_res_name, folder, sep, "flatfil_file_res.bin");
    ok = ok && Compose_Path(model->flatfil_ip_name, sizeof model->flatfil_ip_name, folder, sep, "flatfil_file_ip.bin");
    ok = ok && Compose_Path(model->jacobian_file_name, sizeof model->jacobian_file_name, folder, sep, "jacobian.bin");
    ok = ok && Compose_Path(model->jacobian_i_file_name, sizeof model->jacobian_i_file_name, folder, sep, "jacobian_i.bin");
    ok = ok && Compose_Path(e->elec_jacob_sort_file_name, sizeof e->elec_jacob_sort_file_name, folder, sep, "elec_jacob_inv-sort.txt");
    ok = ok && Compose_Path(e->cap_matrix_elec_file_name, sizeof e->cap_matrix_elec_file_name, folder, sep, "cap_matrix_elec_file.bin");
    ok = ok && Compose_Path(e->jacobian_elec_file_name, sizeof e->jacobian_elec_file_name, folder, sep, "jacobian_elec_file.bin");
    // One path that does not fit discards the whole set, so the record has either a full set of
    // names or none.
    if (!ok) {
        Clear_Buffer_File_Names(model);
        return 1;
    }
    return 0;
}

// Covers slots 0 to 12 and 15 to 24 and two of the electrode files. The set overlaps with that of
// Delete_Run_Buffer_Files, but neither contains the other, so the two calls cannot stand in for
// each other.
void Delete_All_Buffer_Files(Inversion_Model* model)
{
    for (int i = 0; i < Buffer_File_Count; ++i)
        if (i <= 12 || (i >= 15 && i <= 24))
            Delete_If_Present(model->buffer_file_names[i]);
    Delete_If_Present(model->elec_position.jacobian_elec_file_name);
    Delete_If_Present(model->elec_position.cap_matrix_elec_file_name);

    // The last step creates the first buffer file once more with 64 bytes
    // and removes it.
    const char* first = model->buffer_file_names[0];
    if (first[0] == '\0')
        return;
    // O_NOFOLLOW makes the open fail on a symbolic link, so the file a link points to is not
    // truncated. The result of the write is ignored because the file is removed straight
    // afterwards.
    const int fd = open(first, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char block[64] = {};
    const ssize_t written = write(fd, block, sizeof block);
    (void)written;
    close(fd);
    unlink(first);
}

// ---- The static records -------------------------------------------------

namespace {
// The main record first, then the display record.
[[maybe_unused]] const int Main_Record_Built = Init_Inversion_Model_Record(&Inversion_Model_1);
// The constants exist for the calls in their initialisers. Within one source file these run from
// top to bottom, which registers the main record first and so has the display record released
// first at exit.
[[maybe_unused]] const int Display_Record_Built = Init_Inversion_Model_Record(&Inversion_Model_2);
}  // namespace

// Hands each non-empty name to Delete_Buffer_File without testing first whether the file exists,
// unlike Delete_All_Buffer_Files. The numbers are slots of Buffer_File_Table_Names, and the files
// go in the order listed.
void Delete_Run_Buffer_Files(Inversion_Model* m)
{
    auto remove = [](const char* path) {
        if (path != nullptr && path[0] != '\0')
            Delete_Buffer_File(path);
    };
    const int before[] = {0, 1, 2};
    for (int slot : before)
        remove(m->buffer_file_names[slot]);
    remove(m->elec_position.jacobian_elec_file_name);
    remove(m->elec_position.cap_matrix_elec_file_name);
    const int middle[] = {9, 10, 29, 30, 11, 16, 12, 3, 4, 31, 32, 15, 18, 19, 25, 20, 8, 26};
    for (int slot : middle)
        remove(m->buffer_file_names[slot]);
    remove(m->flatfil_res_name);
    remove(m->flatfil_ip_name);
    remove(m->buffer_file_names[27]);
    remove(m->buffer_file_names[24]);
}
