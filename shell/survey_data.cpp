/*
 * Allocates, enlarges and frees the arrays of the two global survey records. Visit_Arrays is the
 * one table of these arrays, with the element count and owner of each, and allocation, growth and
 * release are passes over it with different lambdas. Initialising a record comes first and gives
 * it defaults, fixed-size arrays and an exit handler. Allocate_Data_Arrays then adds the data
 * arrays at a small starting size, and Grow_Data_Arrays enlarges them as data arrive. In the
 * record, capacity tells the size in force and capacity_limit the highest that growth may reach.
 */
#include "shell/survey_data.h"

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <type_traits>

#include "shell/alloc.h"
#include "shell/system_info.h"

// Constant initialisation: both records hold their defaults before any
// dynamic initialiser of any file runs.
constinit Survey_Data Survey_Data_1;
constinit Survey_Data Survey_Data_2;

namespace {

// Which routine owns an array.
enum Array_Owner {
    OWNER_INITIALISER,  // Init_Survey_Data_Record; freed only at exit
    OWNER_DATA,         // Allocate_Data_Arrays; freed by Free_Data_Arrays
    OWNER_ELECTRODES,   // Allocate_Data_Arrays; kept by Free_Data_Arrays
    OWNER_BOUNDARIES,   // Allocate_Data_Arrays; kept by Free_Data_Arrays
    OWNER_ELSEWHERE,    // allocated by another subsystem (calc_res); freed at exit
};

// Element counts of the initialiser's arrays.
constexpr int64_t GRID_LINE_CAPACITY = 1025;
constexpr int64_t GRID_FLAG_CAPACITY = 2049;
constexpr int64_t CONTROL_POINT_CAPACITY = 2049;
constexpr int64_t TEMPERATURE_CAPACITY = 10001;

// Calls f(pointer, element count, owner, name) for every array of the record,
// with the counts of the capacities c (counts of OWNER_ELSEWHERE are unused).
template <class F>
void Visit_Arrays(Survey_Data* s, const Survey_Capacities& c, int64_t max_pairs, F&& f)
{
    const int64_t N = c.data_points;
    const int64_t S = c.series;
    const int64_t E = c.electrode_positions;
    // Counts for the arrays that run over data points and series. With N 1000 and S 12, NS2 is
    // 24000, NS4 is 48000 and flag_bytes is 3000, one eighth of NS2.
    const int64_t NS2 = 2 * N * S;
    const int64_t NS4 = 4 * N * S;
    const int64_t flag_bytes = N * S / 4;
    const int64_t B2 = c.boundaries + 2;
    const int64_t NB = c.boundary_points;

    // The order of these calls must be the same at each visit, because Grow_Data_Arrays matches
    // two passes by position. A new array of the record needs a line here, or it is neither
    // allocated, grown nor freed by the passes.
    f(s->temperature_depth, TEMPERATURE_CAPACITY, OWNER_INITIALISER, "temperature_depth");
    f(s->temperature_value, TEMPERATURE_CAPACITY, OWNER_INITIALISER, "temperature_value");
    f(s->xgrid, GRID_LINE_CAPACITY, OWNER_INITIALISER, "xgrid");
    f(s->ygrid, GRID_LINE_CAPACITY, OWNER_INITIALISER, "ygrid");
    f(s->xgrid_flag, GRID_FLAG_CAPACITY, OWNER_INITIALISER, "xgrid_flag");
    f(s->ygrid_flag, GRID_FLAG_CAPACITY, OWNER_INITIALISER, "ygrid_flag");
    f(s->local_x, CONTROL_POINT_CAPACITY, OWNER_INITIALISER, "local_x");
    f(s->local_y, CONTROL_POINT_CAPACITY, OWNER_INITIALISER, "local_y");
    f(s->global_x, CONTROL_POINT_CAPACITY, OWNER_INITIALISER, "global_x");
    f(s->global_y, CONTROL_POINT_CAPACITY, OWNER_INITIALISER, "global_y");

    f(s->elec_pos, E + 1, OWNER_ELECTRODES, "elec_pos");
    f(s->elec_pos_saved1, E + 1, OWNER_ELECTRODES, "elec_pos_saved1");
    f(s->elec_pos_saved2, E + 1, OWNER_ELECTRODES, "elec_pos_saved2");
    f(s->elec_pos_saved3, E + 1, OWNER_ELECTRODES, "elec_pos_saved3");
    f(s->elec_pos_transformed, E + 1, OWNER_ELECTRODES, "elec_pos_transformed");
    f(s->point_elec, c.point_electrodes + 1, OWNER_ELECTRODES, "point_elec");
    f(s->long_elec, c.long_electrodes + 1, OWNER_ELECTRODES, "long_elec");

    f(s->bore_nelec, c.boreholes + 1, OWNER_DATA, "bore_nelec");
    f(s->bore_x, c.borehole_electrodes + 1, OWNER_DATA, "bore_x");
    f(s->bore_y, c.borehole_electrodes + 1, OWNER_DATA, "bore_y");
    f(s->bore_z, c.borehole_electrodes + 1, OWNER_DATA, "bore_z");
    f(s->bore_depth, c.borehole_electrodes + 1, OWNER_DATA, "bore_depth");
    f(s->bore_depth_file, c.borehole_electrodes + 1, OWNER_DATA, "bore_depth_file");
    f(s->user_depths, c.borehole_electrodes + 1, OWNER_DATA, "user_depths");

    f(s->topo_grid, E + 1, OWNER_DATA, "topo_grid");
    f(s->topo_nodes, 144 * E + 1, OWNER_DATA, "topo_nodes");
    f(s->topo_x, 2 * E + 1, OWNER_DATA, "topo_x");
    f(s->topo_y, 2 * E + 1, OWNER_DATA, "topo_y");
    f(s->topo_z, 2 * E + 1, OWNER_DATA, "topo_z");

    f(s->fixed_x, 2 * c.fixed_regions, OWNER_DATA, "fixed_x");
    f(s->fixed_y, 2 * c.fixed_regions, OWNER_DATA, "fixed_y");
    f(s->fixed_z, 2 * c.fixed_regions, OWNER_DATA, "fixed_z");
    f(s->fixed_weight, c.fixed_regions, OWNER_DATA, "fixed_weight");
    f(s->fixed_res, c.fixed_regions, OWNER_DATA, "fixed_res");
    f(s->fixed_ip, c.fixed_regions, OWNER_DATA, "fixed_ip");

    f(s->float_bottom_x, E + 1, OWNER_DATA, "float_bottom_x");
    f(s->float_bottom_y, E + 1, OWNER_DATA, "float_bottom_y");
    f(s->float_bottom_z, E + 1, OWNER_DATA, "float_bottom_z");

    // These counts depend on boundaries and boundary_points, not on N or S, so growing the data
    // leaves the boundary arrays as they are.
    f(s->cell_group, NB + 10, OWNER_BOUNDARIES, "cell_group");
    f(s->boundary_type, B2, OWNER_BOUNDARIES, "boundary_type");
    f(s->boundary_points, B2, OWNER_BOUNDARIES, "boundary_points");
    f(s->boundary_fix, B2, OWNER_BOUNDARIES, "boundary_fix");
    f(s->boundary_x, NB + 10, OWNER_BOUNDARIES, "boundary_x");
    f(s->boundary_y, NB + 10, OWNER_BOUNDARIES, "boundary_y");
    f(s->boundary_z, NB + 10, OWNER_BOUNDARIES, "boundary_z");
    f(s->boundary_z_file, NB + 10, OWNER_BOUNDARIES, "boundary_z_file");
    f(s->boundary_weight, B2, OWNER_BOUNDARIES, "boundary_weight");
    f(s->boundary_res, B2, OWNER_BOUNDARIES, "boundary_res");

    f(s->series_data_count, S + 1, OWNER_DATA, "series_data_count");
    f(s->series_first, S + 1, OWNER_DATA, "series_first");
    f(s->series_value, S + 1, OWNER_DATA, "series_value");
    f(s->datum_time, NS2, OWNER_DATA, "datum_time");
    f(s->time_interval, S + 1, OWNER_DATA, "time_interval");

    f(s->data_nelec, NS2, OWNER_DATA, "data_nelec");
    f(s->c1_x, NS4, OWNER_DATA, "c1_x");
    f(s->c1_y, NS4, OWNER_DATA, "c1_y");
    f(s->c1_z, NS4, OWNER_DATA, "c1_z");
    f(s->c2_x, NS4, OWNER_DATA, "c2_x");
    f(s->c2_y, NS4, OWNER_DATA, "c2_y");
    f(s->c2_z, NS4, OWNER_DATA, "c2_z");
    f(s->p1_x, NS4, OWNER_DATA, "p1_x");
    f(s->p1_y, NS4, OWNER_DATA, "p1_y");
    f(s->p1_z, NS4, OWNER_DATA, "p1_z");
    f(s->p2_x, NS4, OWNER_DATA, "p2_x");
    f(s->p2_y, NS4, OWNER_DATA, "p2_y");
    f(s->p2_z, NS4, OWNER_DATA, "p2_z");
    f(s->app_res, NS2, OWNER_DATA, "app_res");
    f(s->ip_value, NS2, OWNER_DATA, "ip_value");
    f(s->data_error, NS2, OWNER_DATA, "data_error");
    f(s->ip_error, NS2, OWNER_DATA, "ip_error");
    f(s->pseudodepth, N + 10, OWNER_DATA, "pseudodepth");
    f(s->geofac_rel_error, NS2, OWNER_DATA, "geofac_rel_error");
    f(s->geofac, NS2, OWNER_DATA, "geofac");
    // Listed so that a full release frees it. No allocation pass selects its owner and growth
    // skips it, so the count 0 is not used.
    f(s->calc_res, 0, OWNER_ELSEWHERE, "calc_res");
    f(s->elec_separation, N, OWNER_DATA, "elec_separation");
    f(s->datum_work3, N, OWNER_DATA, "datum_work3");
    f(s->ip_valid, flag_bytes, OWNER_DATA, "ip_valid");
    f(s->data_valid, flag_bytes, OWNER_DATA, "data_valid");
    f(s->data_kept, flag_bytes, OWNER_DATA, "data_kept");
    f(s->c1_index, NS2, OWNER_DATA, "c1_index");
    f(s->c2_index, NS2, OWNER_DATA, "c2_index");
    f(s->p1_index, NS2, OWNER_DATA, "p1_index");
    f(s->p2_index, NS2, OWNER_DATA, "p2_index");
    f(s->datum_work4, N + 10, OWNER_DATA, "datum_work4");
    f(s->elec_used, 4 * E + 4, OWNER_DATA, "elec_used");
    f(s->misaligned, NS2, OWNER_DATA, "misaligned");
    f(s->current_elec_flag, 4 * E + 4, OWNER_DATA, "current_elec_flag");
    f(s->used_elec_list, 4 * E + 4, OWNER_DATA, "used_elec_list");
    // The number of pairs is not among the capacities; allocation and growth pass in the record's
    // own max_pairs.
    f(s->pair_index_a, max_pairs + 1, OWNER_DATA, "pair_index_a");
    f(s->pair_index_b, max_pairs + 1, OWNER_DATA, "pair_index_b");
    f(s->pair_count, E + 1, OWNER_DATA, "pair_count");
    f(s->pair_first, E + 1, OWNER_DATA, "pair_first");

    f(s->series_positivity, S + 1, OWNER_DATA, "series_positivity");
    f(s->datum_records, N + 10, OWNER_DATA, "datum_records");
}

// Releases the arrays of the owners for which wanted(owner) is true.
template <class Pred>
void Release_Arrays(Survey_Data* s, Pred wanted)
{
    // Freeing needs no counts, so default capacities and 0 pairs will do. Null pointers are
    // skipped, which lets this clean up after an allocation that stopped halfway.
    Visit_Arrays(s, Survey_Capacities{}, 0, [&](auto*& array, int64_t, Array_Owner owner, const char*) {
        if (array && wanted(owner))
            Free_Array(&array);
    });
}

// Shared by allocation, its cleanup and growth, so that all three act on the same set of arrays.
bool Allocated_By_Data_Arrays(Array_Owner owner)
{
    return owner == OWNER_DATA || owner == OWNER_ELECTRODES || owner == OWNER_BOUNDARIES;
}

// Allocates the arrays of the owners for which wanted(owner) is true; on the
// first failure fills *failure and returns 1 (arrays already obtained stay).
template <class Pred>
int Allocate_Arrays(Survey_Data* s, const Survey_Capacities& c, int64_t max_pairs, Pred wanted,
                    Survey_Alloc_Failure* failure)
{
    int rc = 0;
    Visit_Arrays(s, c, max_pairs, [&](auto*& array, int64_t count, Array_Owner owner, const char* name) {
        // After a failure the visit still runs to the end of the table but does nothing more, so
        // the failure record keeps the name of the first array that could not be had.
        if (rc != 0 || !wanted(owner))
            return;
        if (Alloc_Array(&array, count) != 0) {
            rc = 1;
            if (failure) {
                failure->what = name;
                size_t bytes = 0;
                // When the byte count cannot be formed, SIZE_MAX is reported in its place.
                if (Checked_Block_Size(count, sizeof *array, &bytes) != 0)
                    bytes = SIZE_MAX;
                failure->bytes = bytes;
            }
        }
    });
    return rc;
}

// Initialises the record and sets up its release at exit. The flag that registered points to lives
// in the calling function, one for each record, so initialising again adds no second handler.
int Init_And_Register(Survey_Data* survey, void (*release)(), bool* registered,
                     Survey_Alloc_Failure* failure)
{
    const int rc = Init_Survey_Data_Record(survey, failure);
    if (!*registered) {
        // Registered even after a failed allocation: the release frees what
        // was obtained.
        std::atexit(release);
        *registered = true;
    }
    return rc;
}

// std::atexit takes a function without arguments, so each record has a release function of its
// own.
void Release_Survey_Data_1() { Release_Survey_Data_Record(&Survey_Data_1); }
void Release_Survey_Data_2() { Release_Survey_Data_Record(&Survey_Data_2); }

}  // namespace

// A limit of 5 gives 12, 40 stays 40 and 500 gives 120. Zero and negative limits end at 12 as
// well.
int Survey_Series_Capacity(int time_series_limit)
{
    if (time_series_limit < 12)
        return 12;
    if (time_series_limit > 120)
        return 120;
    return time_series_limit;
}

// A count outside 3 to 5 falls back to 3, not to the nearer end: 5 stays 5, but 6 gives 3.
int Survey_Boundary_Capacity(int boundary_count)
{
    return (boundary_count >= 3 && boundary_count <= 5) ? boundary_count : 3;
}

// Gives the record its defaults and the fixed-size arrays, nothing sized by the data. The pointers
// already in it must be null or valid, since they are released first, so raw memory may not be
// passed. On failure the result is 1 and the arrays obtained so far stay in the record.
int Init_Survey_Data_Record(Survey_Data* survey, Survey_Alloc_Failure* failure)
{
    // Has to come before the assignment below, which overwrites the pointers and would leak their
    // arrays.
    Release_Survey_Data_Record(survey);
    *survey = Survey_Data{};
    return Allocate_Arrays(survey, Survey_Capacities{}, 0,
                           [](Array_Owner owner) { return owner == OWNER_INITIALISER; }, failure);
}

// Replaces the data, electrode and boundary arrays with new ones, losing their contents, and
// stores the limits for later growth. It either obtains them all or, with result 1, leaves none of
// them; the initialiser's arrays are not touched. Needs a record that has been initialised,
// because the old pointers are released first.
int Allocate_Data_Arrays(Survey_Data* survey, const Survey_Limits* limits, Survey_Alloc_Failure* failure)
{
    // A second allocation (the display records are set up again after they
    // were released) must not leak the arrays that Free_Data_Arrays keeps.
    Release_Arrays(survey, Allocated_By_Data_Arrays);
    // Reset together with the release, so that an early return does not leave the counts of arrays
    // that are gone.
    survey->capacity = Survey_Capacities{};
    survey->capacity_limit = Survey_Capacities{};

    // time_series and boundary_count are left out because their capacity functions bring whatever
    // value they hold into range.
    const int plain_limits[] = {limits->long_electrodes, limits->point_electrodes, limits->data_points,
                                limits->electrode_positions, limits->boreholes, limits->borehole_electrodes,
                                limits->fixed_regions};
    for (int limit : plain_limits) {
        if (limit < 0) {
            if (failure) {
                failure->what = "survey data arrays (negative limit)";
                failure->bytes = 0;
            }
            return 1;
        }
    }

    Survey_Capacities c;
    c.data_points = limits->data_points;
    c.series = Survey_Series_Capacity(limits->time_series);
    c.electrode_positions = limits->electrode_positions;
    c.long_electrodes = limits->long_electrodes;
    c.point_electrodes = limits->point_electrodes;
    c.boreholes = limits->boreholes;
    c.borehole_electrodes = limits->borehole_electrodes;
    c.fixed_regions = limits->fixed_regions;
    c.boundaries = Survey_Boundary_Capacity(limits->boundary_count);
    // Set from the full data limit and copied into start unchanged, so the boundary arrays have
    // their final size at once, unlike the arrays per datum.
    c.boundary_points = c.data_points;

    // The per-datum arrays follow the data read: they start small and grow
    // up to the limits (Grow_Data_Arrays).
    Survey_Capacities start = c;
    // The smaller of the two, so that a data limit below the initial capacity is not exceeded. The
    // series likewise start at the least capacity, 12.
    start.data_points = std::min<int64_t>(c.data_points, Initial_Data_Capacity);
    start.series = Survey_Series_Capacity(0);
    if (Allocate_Arrays(survey, start, survey->max_pairs, Allocated_By_Data_Arrays, failure) != 0) {
        // Allocate_Arrays leaves what it obtained before the failure, so it is given back here.
        Release_Arrays(survey, Allocated_By_Data_Arrays);
        return 1;
    }
    survey->capacity = start;
    survey->capacity_limit = c;

    // The + 2 matches the count B2 in Visit_Arrays: 3 boundaries have entries 0 to 4. Start and
    // limit share the same boundary count, so the loop stays within the arrays just allocated.
    for (int64_t b = 0; b < c.boundaries + 2; ++b) {
        survey->boundary_type[b] = 0;
        survey->boundary_points[b] = 2;
        survey->boundary_fix[b] = 0;
        survey->boundary_weight[b] = 1.0f;
        survey->boundary_res[b] = 100.0f;
    }
    return 0;
}

// Two sources differ in name from their target: boundary_count comes from Max_Sharp_Boundaries and
// fixed_regions from Max_Boundary_Points.
Survey_Limits Survey_Limits_From_System_Info(const System_Info_Record* info)
{
    Survey_Limits limits;
    limits.boundary_count = info->Max_Sharp_Boundaries;
    limits.long_electrodes = info->Max_Long_Electrodes;
    limits.point_electrodes = info->Max_Point_Electrodes;
    limits.time_series = info->Max_Time_Series;
    limits.data_points = info->Max_Data_Points;
    limits.electrode_positions = info->Max_Electrode_Positions;
    limits.boreholes = info->Max_Boreholes;
    limits.borehole_electrodes = info->Max_Borehole_Electrodes;
    limits.fixed_regions = info->Max_Boundary_Points;
    return limits;
}

int Allocate_Data_Arrays(Survey_Data* survey, const System_Info_Record* info, Survey_Alloc_Failure* failure)
{
    const Survey_Limits limits = Survey_Limits_From_System_Info(info);
    return Allocate_Data_Arrays(survey, &limits, failure);
}

// Makes room for at least the given data points and series, keeping the contents. It visits the
// table twice, first to note the present counts and then to replace each array whose count rises.
// A request already covered returns 0 without work, and one that is negative or above
// capacity_limit returns 1 and changes nothing. The caller chooses the step: no reserve is added
// to the size asked for.
int Grow_Data_Arrays(Survey_Data* survey, int64_t data_points, int64_t series, Survey_Alloc_Failure* failure)
{
    const Survey_Capacities& limit = survey->capacity_limit;
    if (data_points < 0 || series < 0 || data_points > limit.data_points || series > limit.series) {
        if (failure) {
            failure->what = "survey data arrays (over the data limits)";
            failure->bytes = 0;
        }
        return 1;
    }
    const Survey_Capacities old = survey->capacity;
    if (data_points <= old.data_points && series <= old.series)
        return 0;
    Survey_Capacities grown = old;
    // Neither dimension shrinks: a capacity of 1000 x 12 asked for 3000 x 6 becomes 3000 x 12.
    grown.data_points = std::max(old.data_points, data_points);
    grown.series = std::max(old.series, series);

    // The old counts in visiting order, then each array that must grow is
    // copied into a larger zero-filled block.
    constexpr int max_arrays = 256;
    int64_t old_count[max_arrays];
    int n = 0;
    Visit_Arrays(survey, old, survey->max_pairs, [&](auto*&, int64_t count, Array_Owner, const char*) {
        // Counting goes on past the end of the table without writing, so that the check after the
        // visit sees the true number of arrays.
        if (n < max_arrays)
            old_count[n] = count;
        ++n;
    });
    if (n > max_arrays)
        std::abort();   // the table above is too small for the record: a fault of this file
    int rc = 0;
    int k = 0;
    Visit_Arrays(survey, grown, survey->max_pairs, [&](auto*& array, int64_t count, Array_Owner owner, const char* name) {
        // Read before the early return below, since k has to advance for each array visited.
        // Otherwise later arrays would be compared with the count of a neighbour.
        const int64_t before = old_count[k++];
        // A null array stays null: growth enlarges what exists and creates nothing. Arrays whose
        // count depends on neither dimension have equal counts in both visits and are passed over
        // here.
        if (rc != 0 || !array || !Allocated_By_Data_Arrays(owner) || count <= before)
            return;
        using T = std::remove_reference_t<decltype(*array)>;
        T* larger = nullptr;
        if (Alloc_Array(&larger, count) != 0) {
            rc = 1;
            if (failure) {
                failure->what = name;
                size_t bytes = 0;
                if (Checked_Block_Size(count, sizeof(T), &bytes) != 0)
                    bytes = SIZE_MAX;
                failure->bytes = bytes;
            }
            return;
        }
        // Each element keeps its linear index, and the entries from before to count - 1 stay zero.
        // The copy is bytewise, so an array added to the table needs a trivially copyable element
        // type.
        if (before > 0)
            std::memcpy(static_cast<void*>(larger), static_cast<const void*>(array),
                        static_cast<size_t>(before) * sizeof(T));
        // Pointers taken from the record before the call are invalid from here on; callers have to
        // read them from the record again.
        Free_Array(&array);
        array = larger;
    });
    // After a failure the old counts stay in force. Some arrays may by then be longer than
    // capacity says, while the rest keep their old blocks, so the record remains usable at its
    // former size and the call can be repeated.
    if (rc == 0)
        survey->capacity = grown;
    return rc;
}

// Electrode and boundary arrays, the fixed-size arrays and calc_res survive this call, so their
// contents can still be used afterwards.
void Free_Data_Arrays(Survey_Data* survey)
{
    Release_Arrays(survey, [](Array_Owner owner) { return owner == OWNER_DATA; });
}

// Frees the arrays of all owners, calc_res included, and closes the writer file if it is open.
// Other fields keep their values; Init_Survey_Data_Record is what brings back the defaults.
void Release_Survey_Data_Record(Survey_Data* survey)
{
    Release_Arrays(survey, [](Array_Owner) { return true; });
    // The point nodes are not in the table of Visit_Arrays and need a call of their own.
    Free_Point_Electrode_Nodes(survey);
    if (survey->writer_file) {
        std::fclose(survey->writer_file);
        // Cleared so that a second release, such as the one at exit, does not close the file
        // again.
        survey->writer_file = nullptr;
    }
    survey->capacity = Survey_Capacities{};
}

int Init_Survey_Data_1(Survey_Alloc_Failure* failure)
{
    // Static, so it outlasts the call and the exit handler is registered once however often the
    // record is initialised.
    static bool registered = false;
    return Init_And_Register(&Survey_Data_1, Release_Survey_Data_1, &registered, failure);
}

int Init_Survey_Data_2(Survey_Alloc_Failure* failure)
{
    static bool registered = false;
    return Init_And_Register(&Survey_Data_2, Release_Survey_Data_2, &registered, failure);
}

void Free_Point_Electrode_Nodes(Survey_Data* s)
{
    if (s->point_nodes)
        Free_Array(&s->point_nodes);
}

// k indexes the array directly and is not checked, so it has to lie within the borehole electrodes
// allocated. Both conditions must hold for bore_depth to be used: grid type 2 with another depth
// type still reads bore_z.
double Bore_Electrode_Depth(const Survey_Data* survey, int64_t k)
{
    // Trapezoidal grids may give elevations; bore_depth then holds the depth
    // below the top of the hole. Otherwise bore_z is that depth.
    if (survey->grid_type == 2 && survey->bore_depth_type == 1)
        return survey->bore_depth[k];
    return survey->bore_z[k];
}
