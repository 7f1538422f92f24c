// Survey_Data: one survey data set.
//
// Units, held by every routine that touches the record:
// - every horizontal position (grid lines, electrodes, datum electrodes,
//   remote electrodes, tank walls, water rectangle, fixed regions, boundary
//   and topography points) is stored as (file value - origin) / spxx, the
//   origin being xmin for x and ymin for y; y is divided by spxx too, never
//   by spyy. Writers turn it back with stored x spxx + origin;
// - vertical positions and depths are divided by spxx; elevations of grid
//   electrodes, point electrodes, topography and the water surface are also
//   relative to zaverage: file elevation = (zaverage + stored) x spxx.
//   Borehole depths, remote electrode depths and per-datum z carry no zaverage;
// - per-datum arrays are series-major: datum i of series j (from 0) is at
//   i + j x num_data; num_data x ntime never exceeds the data-point limit.
//
// The two instances, Survey_Data_1 (the data set of the main window: read,
// checked, combined, collated, inverted) and Survey_Data_2 (Display Window,
// statistics windows and batch run), are constant-initialised globals that
// hold every default of the record before any code runs.
// Init_Survey_Data_Record then allocates the initialiser's arrays,
// Allocate_Data_Arrays the limit-bounded ones (from the System_Info limits):
// the per-datum arrays start at Initial_Data_Capacity data points and 12
// series and grow with the data read (Grow_Data_Arrays) up to the limits.
// Every array is a zero-filled block owned by the record (shell/alloc.h),
// released whole, its pointer nulled; every release tests the pointer first,
// so a release is safe on a record whose arrays were never allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One electrode-position record (elec_pos and its copies): 15 doubles.
struct Electrode_Position_Record {
    double x = 0, y = 0, z = 0;             // model units
    double extra1[3] = {0, 0, 0};           // three further values
    double x_shift_min = 0, x_shift_max = 0;  // bounds of the shifts used by the
    double y_shift_min = 0, y_shift_max = 0;  // electrode-position inversion
    double z_shift_min = 0, z_shift_max = 0;
    double extra2[3] = {0, 0, 0};           // three further values
};
static_assert(sizeof(Electrode_Position_Record) == 120, "15 doubles");

// One point-electrode record, 168 bytes.
struct Point_Electrode_Record {
    int64_t close_mark = 0;          // 1 when it stands too close to another
    double x = 0, y = 0, z = 0;      // model units; z is the elevation
    double depth = 0;                // depth below the surface
    int32_t used = 0;                // used flag (Count_Electrodes_Used)
    int32_t current = 0;             // current-electrode flag
    int32_t partner = 0;             // index of the nearest used point electrode (-1 none)
    int32_t close_class = 0;         // closeness class (Classify_Electrode_Closeness)
    int32_t step_dx = 0, step_dy = 0;  // node steps to the partner
    int32_t same_datum = 0;          // 0, 1 or 2 (Check_Electrodes_Same_Datum)
    int32_t pad = 0;
    int32_t mesh_node[8] = {};       // mesh-node numbers set by the mesh set-up
    double mesh_weight[8] = {};      // and their weights
};
static_assert(sizeof(Point_Electrode_Record) == 168, "record of 168 bytes");

// One long-electrode record, 144 bytes.
struct Long_Electrode_Record {
    int64_t close_mark = 0;
    double top_x = 0, top_y = 0, top_z = 0;            // model units
    double bottom_x = 0, bottom_y = 0, bottom_z = 0;
    float resistivity = 0;
    float pad = 0;
    double area = 0;                 // cross-sectional area, squared model units
    double mesh_values[9] = {};      // set by the mesh set-up
};
static_assert(sizeof(Long_Electrode_Record) == 144, "record of 144 bytes");

// One per-datum record (datum_records), 168 bytes, filled by Copy_Data_Parameters.
struct Datum_Record {
    int32_t nelec = 0;                       // electrode count
    int32_t c1 = 0, c2 = 0, p1 = 0, p2 = 0;  // electrode numbers
    float geofac = 0;
    double c1_x = 0, c1_y = 0, c1_z = 0;
    double c2_x = 0, c2_y = 0, c2_z = 0;
    double p1_x = 0, p1_y = 0, p1_z = 0;
    double p2_x = 0, p2_y = 0, p2_z = 0;
    float app_res = 0, ip_value = 0;         // first series
    double centre_x = 0, centre_y = 0, centre_z = 0;
    double pseudodepth = 0;
    double spare = 0;
};
static_assert(sizeof(Datum_Record) == 168, "record of 168 bytes");

// Capacities with which Allocate_Data_Arrays sized the record, kept so that
// readers and tests can check an index against them.
struct Survey_Capacities {
    int64_t data_points = 0;          // N
    int64_t series = 0;               // S, the time-series limit clamped to 12..120
    int64_t electrode_positions = 0;  // E
    int64_t long_electrodes = 0;
    int64_t point_electrodes = 0;
    int64_t boreholes = 0;
    int64_t borehole_electrodes = 0;
    int64_t fixed_regions = 0;
    int64_t boundaries = 0;           // boundary count in 3..5, else 3
    int64_t boundary_points = 0;      // the sharp-boundary point arrays: data-point limit (+ 10)
};

struct Survey_Data {
    // ---- Texts and the file dialog
    char box_text[4096] = "";
    char message_text[8192] = "";
    FILE* writer_file = nullptr;
    char title[512] = "";
    char dialog_path[512] = "";
    char dialog_title[512] = "";
    char data_file_name[512] = "";

    // ---- Remote electrodes
    int32_t num_remote = 0;
    uint32_t p2_remote = 0;
    uint32_t exact_geofac = 0;
    double c2_remote_x = 0, c2_remote_y = 0, c2_remote_z = 0;
    double p2_remote_x = 0, p2_remote_y = 0, p2_remote_z = 0;

    // ---- Temperature
    int32_t temperature_count = 0;
    int32_t temperature_capacity = 10000;
    float reference_temperature = 25.0f;
    float average_temperature = 25.0f;
    float temperature_coefficient = 0.0183f;
    float* temperature_depth = nullptr;   // 10001 (initialiser)
    float* temperature_value = nullptr;   // 10001 (initialiser)

    // ---- Read state
    int32_t data_loaded = 0;

    // ---- Grid geometry
    double spxx = 1.0;
    double spyy = 1.0;
    double spx = 1.0, spy = 1.0;
    float geofac_scale = 1.0f;
    double xmin = 0, ymin = 0;
    double xmax = 10000001.0, ymax = 10000001.0;
    float grid_x_extent = 0;
    float grid_aspect = 0;
    uint32_t data_z_present = 0;
    uint32_t save_sorted_data = 0;
    int32_t ngridx = 0, ngridy = 0;
    int32_t num_elec_positions = 0;
    uint32_t ngridx_saved = 0, ngridy_saved = 0;
    uint32_t grid_type = 0;
    uint32_t trap_along_y = 0;
    float trap_mean_dx = 0, trap_mean_dy = 0;
    int32_t trap_grid_result = 0;
    int32_t degenerate_cells = 0, small_angle_cells = 0;   // shapes of trapezoidal cells, as last drawn
    uint32_t elec_index_input = 0;
    double* xgrid = nullptr;        // 1025 (initialiser)
    double* ygrid = nullptr;        // 1025 (initialiser)
    int32_t* xgrid_flag = nullptr;  // 2049 (initialiser)
    int32_t* ygrid_flag = nullptr;  // 2049 (initialiser)
    int32_t grid_extend[4] = {0, 0, 0, 0};
    float min_spacing = 1.0f;
    float grid_check_spacing = 1.0f;

    // ---- Electrode position records
    Electrode_Position_Record* elec_pos = nullptr;              // E + 1
    Electrode_Position_Record* elec_pos_saved1 = nullptr;       // E + 1
    Electrode_Position_Record* elec_pos_saved2 = nullptr;       // E + 1
    Electrode_Position_Record* elec_pos_saved3 = nullptr;       // E + 1
    Electrode_Position_Record* elec_pos_transformed = nullptr;  // E + 1
    // point-electrode box (survey coordinates), set by the survey grid check
    float point_box_xmin = 0, point_box_xmax = 0;
    float point_box_ymin = 0, point_box_ymax = 0;
    float point_box_depth_min = 0, point_box_depth_max = 0;
    float xgrid_last = 0, ygrid_last = 0;
    double grid_extent = 0;
    double node_tolerance = 0.005;

    // ---- Long and point electrodes
    int32_t num_long = 0;
    int32_t num_point_elecs = 0;
    int32_t long_close = 0;
    int32_t point_close = 0;
    int32_t point_compressed = 0;
    int32_t sub_point_elecs = 0;
    int32_t subsurface_point_elecs = 0;
    int32_t point_elevations = 0;
    uint32_t borehole_format_converted_to_subsurface_point = 0;
    int32_t close_point_count = 0, close_same_array = 0, close_same_node = 0;
    int32_t selected_datum = 0;
    int32_t grid_changes = 0;
    float subsurface_depth_max = 0, subsurface_depth_min = 0;
    float long_length_max = 0, long_length_min = 0;
    float long_distance_max = 0, long_distance_min = 0;
    float point_distance_max = 1.0f, point_distance_min = 1.0f;
    float point_vertical_min = 1.0f;
    Point_Electrode_Record* point_elec = nullptr;  // point-electrode limit + 1
    Long_Electrode_Record* long_elec = nullptr;    // long-electrode limit + 1

    // ---- Boreholes
    int32_t num_boreholes = 0;
    int32_t issbor = 0;
    int32_t bore_nelec_max = 0;
    int32_t* bore_nelec = nullptr;       // borehole limit + 1
    double* bore_x = nullptr;            // borehole-electrode limit + 1
    double* bore_y = nullptr;
    double* bore_z = nullptr;
    double* bore_depth = nullptr;
    double* bore_depth_file = nullptr;
    uint32_t bore_depth_type = 0;
    // borehole survey values, set by the survey grid check (Check_Survey_Grid)
    int32_t bore_surface_elecs_used = 1;
    int32_t deep_borehole_survey = 0;
    float bore_depth_min = 0;            // shallowest borehole electrode depth
    float bore_depth_max = 0;            // deepest
    float bore_mean_spacing = 1.0f;      // mean in-hole electrode spacing
    int32_t num_user_depths = 0;
    float* user_depths = nullptr;        // borehole-electrode limit + 1

    // ---- Topography
    int32_t topo_type = 0;
    uint32_t topo_on_grid = 0;
    int32_t topo_from_points = 0;
    float* topo_grid = nullptr;          // E + 1
    float* topo_nodes = nullptr;         // 144 x E + 1
    int32_t topo_list_set = 0;
    int32_t num_topo_points = 0;
    double* topo_x = nullptr;            // 2 x E + 1
    double* topo_y = nullptr;
    double* topo_z = nullptr;

    // ---- Fixed regions
    int32_t num_fixed = 0;
    float* fixed_x = nullptr;            // 2 x fixed-region limit
    float* fixed_y = nullptr;
    float* fixed_z = nullptr;
    float* fixed_weight = nullptr;       // fixed-region limit
    float* fixed_res = nullptr;
    float* fixed_ip = nullptr;           // V/V, written x 1000

    // ---- Tank model
    int32_t tank_model = 0;
    uint32_t remote_check = 1;
    double tank_xmin = -90.0, tank_xmax = 90.0;
    double tank_ymin = -80.0, tank_ymax = 80.0;
    double tank_zmax = 0.5;
    // tank-check values: distances of the outermost electrodes from the walls
    double tank_dist_xmin = 0, tank_dist_xmax = 0;
    double tank_dist_ymin = 0, tank_dist_ymax = 0;

    // ---- Underwater and floating-electrode survey
    int32_t underwater = 0;
    int32_t water_mesh = 0;
    float water_x1 = 0, water_y1 = 0, water_x2 = 0, water_y2 = 0;
    float zwater = 0;
    float water_depth = 0;
    float water_depth_min = 0;
    float water_bottom = 0;
    float water_res = 0;
    float zaverage = 0;
    float zaverage_saved = 0;
    float* float_bottom_x = nullptr;     // E + 1
    float* float_bottom_y = nullptr;
    float* float_bottom_z = nullptr;

    // ---- Sharp boundaries
    int32_t num_boundary_groups = 1;
    int32_t boundary_points_total = 0;
    int32_t fix_above_boundary = 0;
    int32_t variable_boundary = 0;
    int32_t boundary_cells = 0;
    int32_t* cell_group = nullptr;       // N + 10
    int32_t* boundary_type = nullptr;    // boundary capacity + 2
    int32_t* boundary_points = nullptr;
    uint32_t* boundary_fix = nullptr;
    double* boundary_x = nullptr;        // N + 10
    double* boundary_y = nullptr;
    double* boundary_z = nullptr;
    double* boundary_z_file = nullptr;
    float* boundary_weight = nullptr;    // boundary capacity + 2
    float* boundary_res = nullptr;

    // ---- Global coordinates
    int32_t global_coords = 0;
    uint32_t global_type = 0;
    float global_angle = 0;
    float global_origin_x = 0, global_origin_y = 0;
    int32_t num_global_points = 0;
    double global_transform[6] = {0, 0, 0, 0, 0, 0};  // gx = a x + b y + e, gy = c x + d y + f (double: map
                                                      // coordinates of 1e6 m keep their centimetres)
    double global_offset_x = 0, global_offset_y = 0;
    double global_work[2] = {0, 0};      // 16 bytes, work value of the export set-up
    double* local_x = nullptr;           // 2049 each (initialiser)
    double* local_y = nullptr;
    double* global_x = nullptr;
    double* global_y = nullptr;

    // ---- Electrode numbering and grid options
    int32_t first_bore_elec = 0, first_long_elec = 0, first_point_elec = 0;
    uint32_t grid_spacing_option = 0, uniform_spacing_option = 0;
    // Options of the model grid spacing dialog, kept between its uses until
    // the next read: a new uniform grid, two edge lines on each side, and
    // spacings adjusted to the electrodes afterwards.
    int32_t use_uniform_grid = 0, add_edge_lines = 0, adjust_spacings = 0;

    // ---- Array and data description
    uint32_t geofac_type = 0;
    uint32_t array_type = 0;
    uint32_t array_subtype = 0;
    uint32_t data_type = 0;
    uint32_t input_data_type = 0;
    int32_t plot_state = 0;
    int32_t num_data = 0;
    int32_t num_data_display = 0, num_valid = 0;
    int32_t dump_data_count = 0;
    int32_t num_data_total = 0;
    int32_t* series_data_count = nullptr;  // S + 1
    int32_t* series_first = nullptr;       // S + 1
    int32_t* series_value = nullptr;       // S + 1
    uint32_t series_check = 0;
    int32_t error_divisor = 0;
    int32_t ntime = 1;
    uint32_t timelapse_type = 0;
    uint32_t complete_series = 1;
    uint32_t timelapse_flag = 0;
    int32_t missing_lines = 0, max_missing_per_line = 0;
    float* datum_time = nullptr;           // 2 x N x S
    char time_unit[512] = "";
    float* time_interval = nullptr;        // S + 1

    // ---- Errors and IP
    int32_t data_err = 0;
    uint32_t error_flag = 0;
    uint32_t error_type = 0;
    uint32_t error_scaling = 0;
    uint32_t estimate_errors = 0;
    float noise_per_current = 0.005f;
    float background_noise = 0.5f;
    float current_ma = 100.0f;
    float min_error_fraction = 0.002f;
    double elec_position_error = 0;
    int32_t nelec_max = 4, nelec_min = 4;

    // ---- Per-datum arrays (N = data-point limit, S = series capacity)
    int32_t* data_nelec = nullptr;         // 2 x N x S
    float pseudodepth_min = 0, pseudodepth_max = 0;
    double* c1_x = nullptr;                // 4 x N x S each
    double* c1_y = nullptr;
    double* c1_z = nullptr;
    double* c2_x = nullptr;
    double* c2_y = nullptr;
    double* c2_z = nullptr;
    double* p1_x = nullptr;
    double* p1_y = nullptr;
    double* p1_z = nullptr;
    double* p2_x = nullptr;
    double* p2_y = nullptr;
    double* p2_z = nullptr;
    float* app_res = nullptr;              // 2 x N x S
    float* ip_value = nullptr;             // 2 x N x S
    float* data_error = nullptr;           // 2 x N x S
    float* ip_error = nullptr;             // 2 x N x S
    float* pseudodepth = nullptr;          // N + 10
    float* geofac_rel_error = nullptr;     // 2 x N x S
    float* geofac = nullptr;               // 2 x N x S; spxx / k per datum
    float* calc_res = nullptr;             // allocated by the inversion
    float* elec_separation = nullptr;      // N
    double* datum_work3 = nullptr;         // N eight-byte values
    char* ip_valid = nullptr;              // N x S / 4 bytes
    char* data_valid = nullptr;            // N x S / 4 bytes
    char* data_kept = nullptr;             // N x S / 4 bytes
    int32_t trim_count = 0;
    int32_t trim_mode = 0;
    int32_t* c1_index = nullptr;           // 2 x N x S each
    int32_t* c2_index = nullptr;
    int32_t* p1_index = nullptr;
    int32_t* p2_index = nullptr;
    int32_t* datum_work4 = nullptr;        // N + 10 four-byte values
    int32_t* elec_used = nullptr;          // 4 x E + 4
    int32_t* misaligned = nullptr;         // 2 x N x S
    int32_t* current_elec_flag = nullptr;  // 4 x E + 4
    int32_t* used_elec_list = nullptr;     // 4 x E + 4
    int32_t* pair_index_a = nullptr;       // max_pairs + 1
    int32_t* pair_index_b = nullptr;
    int32_t* pair_count = nullptr;         // E + 1
    uint32_t* pair_first = nullptr;        // E + 1

    // ---- Electrode pairs and sizes
    int32_t missing_count = 0;
    int32_t num_elecs_used = 0;
    int32_t nelec = 0;
    int32_t num_elecs_in_data = 0;
    float elec_used_fraction = 0;
    uint32_t max_pairs = 1000000;
    uint32_t num_pairs = 0;
    float pair_ratio = 1.0f;
    float pair_saving = 0;
    float current_sharing = 0, potential_sharing = 0;
    double data_scale = 100.0;
    double ip_median = 0;
    double mean_log_res = 4.605170185988092;  // ln 100
    float min_app_res = 10000000.0f, max_app_res = 0;
    // data-read statistics, kept by the data-line reader
    float read_geosum_min = 0, read_geosum_max = 0;
    float read_ip_max = 0, read_ip_min = 0;
    double min_elec_separation = 1.0;
    uint32_t nonpositive_count = 0;
    uint32_t skip_nonpositive = 0;
    uint32_t positivity_by_series = 0;
    int32_t* series_positivity = nullptr;  // S + 1
    char ip_text[1024] = "";
    char ip_unit_text[1024] = "";
    int32_t ip_type = 0;
    int32_t ip_type_saved = 0, ip_type_run = 0;
    float ip_param1 = 0, ip_param2 = 0;
    float ip_cutoff = 0.8f;
    Datum_Record* datum_records = nullptr;  // N + 10 records

    // ---- Electrode-position inversion options
    uint32_t elec_filter_type = 0;
    uint32_t trap_write_flag = 1;
    int32_t elec_filter_scaled = 1;
    int32_t elec_shift_type = 0;
    uint32_t elec_bounded = 0;
    int32_t elec_shift_written = 0;
    uint32_t elec_move_x = 0, elec_move_y = 0, elec_move_z = 0;
    uint32_t elec_roughness = 1;
    double elec_scale_x = 1.0, elec_scale_y = 1.0, elec_scale_z = 1.0;
    double elec_range_offsets[6] = {-5.0, 5.0, -5.0, 5.0, 5.0, 5.0};
    double elec_damping_min = 1.0, elec_damping_max = 100.0;

    // ---- Data handling options
    uint32_t auto_resort = 1;
    uint32_t auto_positive = 1;
    uint32_t auto_switch = 1;
    float geofac_error_cutoff = 5.0f;
    uint32_t use_geofac_error = 0;
    uint32_t remove_nonpositive = 0;
    float low_potential_cutoff = 0.00333f;
    int32_t combine_mode = 0;
    uint32_t large_geofac_choice = 1;
    uint32_t convert_borehole = 0;

    // ---- Trimming of the written data set
    uint32_t trim_limits = 0;
    int32_t trim_data_count = 0;
    uint32_t trim_point_count = 0;
    uint32_t ngridx_trim = 0, ngridy_trim = 0;
    uint32_t trim_topo = 0;
    char trim_line_flag[2000] = {};  // [0, 1000) x grid lines, [1000, 2000) y grid lines
    double xdata_min = -80.0, xdata_max = 10000001.0;
    double ydata_min = -80.0, ydata_max = 10000001.0;
    uint32_t nenodes = 4;

    // ---- The capacities of the arrays as allocated, and the limits up to
    // which Grow_Data_Arrays may take them
    Survey_Capacities capacity;
    Survey_Capacities capacity_limit;

    // ---- Fields appended by other subsystems (keep below this line) ----
    // (constant default initialisers only: the two instances are constinit)
    // -- data set checks (dataset/)
    float geofac_rel_error_min = 0, geofac_rel_error_max = 0;  // range of geofac_rel_error
    uint32_t errors_scaled = 0;            // 1 when estimated errors were normalised to a smallest of 1
    float mean_rel_error = 0;              // mean |error / value| (Mean_Relative_Error)
    float mean_rel_error_percent = 0;      // the same in percent: the data noise level
    float error_rel_min = 0, error_rel_max = 0, error_rel_mean = 0;  // Error_Estimate_Statistics
    int32_t error_rel_above_4pct = 0;      // data whose relative error is above 0.04
    float electrode_use_mean = 0;          // mean number of data per used electrode
    int32_t num_data_present = 0;          // entries present over all series (Index_Time_Series_Data)
    int32_t series_data_count_saved[121] = {};  // series_data_count and series_first of the
    int32_t series_first_saved[121] = {};       // compact layout, kept by Index_Time_Series_Data
    // mesh-node brackets of the point electrodes (dataset/electrode_checks.h),
    // point-electrode limit + 1 records; null until Allocate_Point_Electrode_Nodes
    struct Point_Electrode_Nodes* point_nodes = nullptr;
    // -- survey data file reader (datafile/): statistics of the data lines read
    int32_t num_surface_data = 0;          // data whose electrodes are all at the surface
    int32_t read_buried_count = 0;         // data with an electrode below the surface (z above 0)
    int32_t read_reduced_count = 0;        // data whose electrode count was lowered (C2 = C1, P2 = P1)
    int32_t read_log_count = 0;            // values summed into mean_log_res
    int32_t read_fewer_than_three = 0;     // 1 when some datum has fewer than three electrodes
    float read_cp_dist_min = 0, read_cp_dist_max = 0;    // current-potential distance in one datum
    float read_any_dist_min = 0, read_any_dist_max = 0;  // any two electrodes of one datum
    float read_smallest_abs_value = 0;     // smallest absolute value (Smallest_Absolute_Value)
    // -- inversion run (inversion/lsq3d.h)
    double mean_app_ip = 0;                // mean measured IP of the valid data (V/V), set by the run
    // -- survey data file reader (datafile/): checks and derived data
    int32_t num_current_elecs = 0;         // electrodes used as a current electrode (Count_Electrodes_Used)
    int32_t num_point_elecs_used = 0;      // point electrodes used by some datum
    int32_t missing_data_flag = 0;         // 1 when some value of a time-lapse series is missing
    int32_t num_ip_valid = 0;              // valid IP values of the first series (Check_IP_Data_Validity)
    int32_t ip_missing_lines = 0;          // data lines with an invalid IP value in some series
    int32_t ip_max_missing_per_line = 0;   // the most invalid IP values of one data line
    int32_t read_roles_exchanged = 0;      // 1 when the reader exchanged C1/P1 and C2/P2 of every datum
    int32_t read_negative_exchanged = 0;   // 1 when the low-potential screening exchanged P1/P2 of data with a negative geofac
    // -- settings dialogs (settings/settings_dialogs.h)
    uint32_t save_positive_only = 0;       // the sorted data file holds only positive apparent resistivities
    int32_t elec_range_x = 0, elec_range_y = 0, elec_range_z = 0;  // range constraint on that coordinate
};

// The two instances: main window, and display / batch run.
extern Survey_Data Survey_Data_1;
extern Survey_Data Survey_Data_2;

// The System_Info limits that size the arrays of Allocate_Data_Arrays (the
// main window passes Max_Sharp_Boundaries, Max_Long_Electrodes,
// Max_Point_Electrodes, Max_Time_Series, Max_Data_Points,
// Max_Electrode_Positions, Max_Boreholes, Max_Borehole_Electrodes and
// Max_Boundary_Points as the fixed-region limit).
struct Survey_Limits {
    int boundary_count = 3;
    int long_electrodes = 1024;
    int point_electrodes = 8192;
    int time_series = 80;
    int data_points = 0;
    int electrode_positions = 0;
    int boreholes = 1500;
    int borehole_electrodes = 25000;
    int fixed_regions = 75000;
};

// Where an allocation failed: the array's name and the bytes asked for.
struct Survey_Alloc_Failure {
    const char* what = nullptr;
    size_t bytes = 0;
};

// Capacity clamps of the record: the time-series limit is used between 12
// and 120; the boundary count when it lies in 3..5, else 3.
int Survey_Series_Capacity(int time_series_limit);
int Survey_Boundary_Capacity(int boundary_count);

// Sets every default of the record (releasing any arrays first) and allocates
// the initialiser's arrays: xgrid, ygrid (1025 f64), xgrid_flag, ygrid_flag
// (2049 i32), local_x, local_y, global_x, global_y (2049 f64) and
// temperature_depth, temperature_value (10001 f32). 0, or 1 with *failure set.
int Init_Survey_Data_Record(Survey_Data* survey, Survey_Alloc_Failure* failure = nullptr);

// The data points the per-datum arrays hold before any data is read.
constexpr int64_t Initial_Data_Capacity = 4096;

// Allocates every array of the record (zero-filled; the per-datum ones at
// Initial_Data_Capacity data points, or the limit when smaller, and 12
// series; the others at their limits), keeps the limits in capacity_limit and sets the
// per-boundary arrays to type 0, points 2, fix 0, weight 1.0, resistivity
// 100.0. Arrays already held are released first, so a second call does not
// leak. 0 on success; 1 when a block could not be had (the arrays of this call
// are then released again and *failure names the array and its size; the
// caller reports it with Report_Allocation_Failure).
int Allocate_Data_Arrays(Survey_Data* survey, const Survey_Limits* limits,
                         Survey_Alloc_Failure* failure = nullptr);

// The same with the limits of System_Info (Max_Sharp_Boundaries,
// Max_Long_Electrodes, Max_Point_Electrodes, Max_Time_Series, Max_Data_Points,
// Max_Electrode_Positions, Max_Boreholes, Max_Borehole_Electrodes and
// Max_Boundary_Points as the fixed-region limit).
struct System_Info_Record;
Survey_Limits Survey_Limits_From_System_Info(const System_Info_Record* info);
int Allocate_Data_Arrays(Survey_Data* survey, const System_Info_Record* info,
                         Survey_Alloc_Failure* failure = nullptr);

// Grows the per-datum arrays so that they hold data_points data (all series
// together, num_data x ntime) and series time series, keeping what they hold
// and zero-filling the rest; arrays already large enough, and arrays not held,
// are left alone. A reader calls it once it knows the count, after checking
// the count against the limits with its own message. 0 when the arrays hold
// the count; 1 when the count is over capacity_limit or a block could not be
// had (*failure then names the array and its size; the record keeps the
// capacity it had, every array at least that large).
int Grow_Data_Arrays(Survey_Data* survey, int64_t data_points, int64_t series,
                     Survey_Alloc_Failure* failure = nullptr);

// Releases the arrays of Allocate_Data_Arrays except the electrode records
// (elec_pos and copies, point_elec, long_elec) and the sharp-boundary arrays
// (cell_group, boundary_*), which the exit release frees; nulls each pointer.
void Free_Data_Arrays(Survey_Data* survey);
// Releases survey->point_nodes (Allocate_Point_Electrode_Nodes, dataset/).
void Free_Point_Electrode_Nodes(Survey_Data* survey);

// Depth below the top of its hole of borehole electrode k (0-based over all
// boreholes), model units.
double Bore_Electrode_Depth(const Survey_Data* survey, int64_t k);

// The release at exit: every array of the record that is still allocated
// (calc_res included), pointer nulled; closes writer_file if still open.
void Release_Survey_Data_Record(Survey_Data* survey);

// Start-up of the two instances in the program's start-up order: Init_Survey_Data_Record
// and registration of the exit release (std::atexit). 0 or 1 as above.
int Init_Survey_Data_1(Survey_Alloc_Failure* failure = nullptr);
int Init_Survey_Data_2(Survey_Alloc_Failure* failure = nullptr);
