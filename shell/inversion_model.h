// Inversion_Model: the model and every option of one inversion run.
//
// The record holds the settings (written to and read from the inversion
// settings file and the settings block of a results file), the mesh and model
// sizes, the run's buffer-file names, three member records that own arrays of
// their own, the electrode node table and the model arrays sized from the
// program's data and model limits.
//
// Every instance has the same defaults: the default member initialisers below
// are the program's defaults (the values after Set_Default_Damping_Settings and
// Set_Diagonal_Filter_Default_Weights). Two static records exist for the whole
// run (Inversion_Model_1 for the main window, Inversion_Model_2 for the display
// windows and the batch run); other records are built with
// Construct_Inversion_Model and released with Destroy_Inversion_Model.
//
// Positions and lengths are in unit electrode spacings (model units) unless a
// comment says otherwise. Every array pointer is null until allocated and is
// set back to null when released; every release tests each pointer, so it may
// run on a record whose arrays were never allocated, and may run twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/run_report.h"

struct System_Info_Record;

// Fixed sizes of the record's texts and tables.
constexpr int Buffer_File_Count = 33;         // entries of buffer_file_names
constexpr int Buffer_File_Name_Size = 512;    // bytes of one buffer-file path
constexpr int Run_File_Name_Slot = 512;       // bytes of one entry of run_file_names
constexpr int Vertical_Nodes_Count = 21;      // entries of vertical_nodes
constexpr int Positivity_Series_Count = 400;  // entries of positivity_series (1600 bytes)
constexpr int Movable_Electrode_Capacity = 100000;
constexpr int Electrode_Node_Max = 8;         // nodes of one electrode (one element)
// The cell limit used for the cell arrays is kept within these bounds.
constexpr int Model_Cell_Limit_Min = 300000;
constexpr int Model_Cell_Limit_Max = 5000000;
// Time-series limit used for the per-series display arrays.
constexpr int Time_Series_Limit_Min = 12;
constexpr int Time_Series_Limit_Max = 120;
// The display value buffer: 4,000,000 bytes.
constexpr int Display_Buffer_Floats = 1000000;

// One entry of the electrode node table (80 bytes): an electrode sits on
// node_count mesh nodes (1 for an electrode on a node; up to the 8 corners of
// a mesh element for a point electrode between nodes), with interpolation
// weights that sum to 1, and offset is the electrode's position relative to
// its first node.
struct Electrode_Node_Entry {
    int32_t node_count;
    int32_t nodes[Electrode_Node_Max];
    float weights[Electrode_Node_Max];
    float offset[3];
};
static_assert(sizeof(Electrode_Node_Entry) == 80, "electrode node entries are 80 bytes");

// User-depth member: the vertical node spacing of the borehole mesh.
// Released by Release_Inversion_Model_Part_B.
struct Inversion_Model_Part_B {
    int32_t* vertical_nodes = nullptr;  // Vertical_Nodes_Count values
};

// Positivity member: arrays of the bounded model transforms and of the
// positivity constraint. The model-size arrays hold `capacity` values; they
// are allocated before the model size is known, so capacity is the largest
// cell count the program works with, plus one.
// Released by Release_Inversion_Model_Part_C.
struct Inversion_Model_Part_C {
    int64_t capacity = 0;
    float* transform_a = nullptr;
    float* transform_b = nullptr;
    float* transform_c = nullptr;
    float* transform_d = nullptr;
    float* transform_e = nullptr;
    float* transform_f = nullptr;
    int32_t* positivity_series = nullptr;  // Positivity_Series_Count values, one per series
    float* positivity_work_a = nullptr;
    float* positivity_work_b = nullptr;
};

// Electrode-position member: the buffer files and arrays of the inversion of
// electrode positions. elec_shift is one block of 3 x movable_capacity floats;
// elec_shift_x, _y and _z point into it (x, y and z shift of every movable
// electrode) and are not released by themselves.
// Released by Release_Inversion_Model_Part_E.
struct Inversion_Model_Part_E {
    char elec_jacob_sort_file_name[512] = "";   // elec_jacob_inv-sort.txt
    char cap_matrix_elec_file_name[512] = "";   // cap_matrix_elec_file.bin
    char jacobian_elec_file_name[512] = "";     // jacobian_elec_file.bin
    int32_t movable_capacity = Movable_Electrode_Capacity;
    int32_t* movable_list = nullptr;            // movable_capacity electrode numbers
    float* elec_work[7] = {};                   // movable_capacity values each
    float* elec_shift = nullptr;                // 3 x movable_capacity
    float* elec_shift_x = nullptr;
    float* elec_shift_y = nullptr;
    float* elec_shift_z = nullptr;
    // Mean magnitude of the derivative of the position mapping per axis (x, y,
    // z), set at the start of a run (electrodes/electrode_parameters.h).
    float mean_derivative[3] = {1.0f, 1.0f, 1.0f};
};

// The limits that size the model arrays (the data and model limits of the
// machine). iterations and time_series are used by the display arrays only.
struct Model_Array_Limits {
    int32_t data_points = 0;          // N
    int32_t electrode_positions = 0;  // E
    int32_t model_layers = 0;         // L
    int32_t model_cells = 0;          // C before clamping
    int32_t mesh_plane_nodes = 0;     // M
    int32_t iterations = 0;
    int32_t time_series = 0;
};

// Element counts of the model arrays, derived from Model_Array_Limits. Kept in
// the record after an allocation so that users can test their indexes.
struct Model_Array_Sizes {
    int64_t cell_limit = 0;         // C clamped to Model_Cell_Limit_Min..Max
    int64_t cell_limit_raw = 0;     // C as given (display corner arrays)
    int64_t k = 0;                  // max(N, C)
    int64_t r = 0;                  // int(4 sqrt(E) + 35)
    int64_t mesh_xy = 0;            // mesh_x, mesh_y (and _b): (E / 3) x 4 + 35
    int64_t mesh_z = 0;             // mesh_z, mesh_z_b: 3 L
    int64_t sensitivity_weight = 0; // K + 1
    int64_t param_offset = 0;       // C + 1 (eight-byte elements)
    int64_t layers = 0;             // L: layer_blocks_x/y, layer_depth
    int64_t layer_values = 0;       // L + 1
    int64_t corners = 0;            // 8 C: block corners and their copies
    int64_t mesh_nodes = 0;         // M
    int64_t sparse_index = 0;       // C + 1
    int64_t cell_fraction = 0;      // R x R x L x 3
    int64_t electrodes = 0;         // E: elec_index, elec_nodes
    int64_t cell_arrays = 0;        // 2 K + 2: cell_sensitivity, cell_flags, cell_value_a
    int64_t cell_value_b = 0;       // 2 (K + 1) four-byte elements ((K + 1) x 8 bytes)
    int64_t resolution = 0;         // K + 1
    // Display arrays (zero when only the main arrays were allocated).
    int64_t time_series = 0;        // S clamped to Time_Series_Limit_Min..Max
    int64_t display_data = 0;       // N x S
    int64_t plot_index = 0;         // 2 E
    int64_t plot_work = 0;          // N
    int64_t display_corners = 0;    // 2 C (unclamped)
    int64_t iteration_misfit = 0;   // max_iterations_kept x S
};

struct Inversion_Model {
    // ---- Texts and file names ------------------------------------------
    char settings_text[2056] = "";   // work text of the settings-file keyword readers
    int32_t dialog_result = 0;       // result of the last modal dialog of a run or read
    char coord_file_name[512] = "";  // coord_xyz_arrays.bin
    char flatfil_res_name[512] = ""; // flatfil_file_res.bin
    char flatfil_ip_name[512] = "";  // flatfil_file_ip.bin
    // Buffer folder written to and read from the settings file ("Buffer drive
    // to set"), written only when set_buffer_drive is 1.
    char buffer_drive[2044] = "";
    // File names of the current run in 512-byte entries; entry 1 (from byte
    // Run_File_Name_Slot) is the inversion results file name.
    char run_file_names[2044] = "";
    // Full paths of the run's binary buffer files (see Build_Buffer_File_Names).
    char buffer_file_names[Buffer_File_Count][Buffer_File_Name_Size] = {};
    char jacobian_file_name[512] = "";    // jacobian.bin
    char jacobian_i_file_name[512] = "";  // jacobian_i.bin

    // ---- Damping and iterations ----------------------------------------
    float initial_damping = 0.1f;
    float min_damping = 0.01f;
    uint32_t line_search = 0;
    float convergence_limit = 5.0f;
    float min_rms_change = 0.2f;
    int32_t max_iterations = 6;
    float damping_depth_factor = 1.01f;
    uint32_t first_layer_damping = 0;
    float first_layer_damping_factor = 2.0f;
    uint32_t marquardt_occam = 0;
    float marquardt_weight = 0.1f;
    float rms_convergence_percent = 5.0f;
    uint32_t extra_iterations = 1;
    uint32_t auto_continue = 1;
    uint32_t model_resolution = 0;
    int32_t point_spread = 0;                 // 1: point-spread values with the model resolution
    int32_t approximate_resolution_mode = 2;  // 0 d/(d+damping), 1 d/dmax, 2 their blend

    // ---- Roughness filter ----------------------------------------------
    float vh_filter_ratio = 1.0f;
    float x_filter_weight = 1.0f;
    float y_filter_weight = 1.0f;
    uint32_t sm = 1;
    uint32_t reduce_side_blocks = 0;
    uint32_t uniform_filter_weights = 1;
    uint32_t horizontal_diagonal_filter = 0;
    uint32_t vertical_diagonal_filter = 0;
    uint32_t vertical_cross_diagonal_filter = 0;
    float diagonal_weight = 1.0f;
    float diagonal_component_weights[3] = {0.612f, 0.369f, 0.16f};
    uint32_t extend_horizontal_filter = 0;

    // ---- Robust constraints --------------------------------------------
    int32_t robust_data = 0;
    float data_cutoff = 0.05f;
    int32_t robust_model = 0;
    float model_cutoff = 0.01f;

    // ---- Model layers and mesh -----------------------------------------
    int32_t nenodes = 2;
    uint32_t nenodes_bor = 2;
    uint32_t use_fem = 0;
    uint32_t vertical_mesh_size = 0;
    uint32_t extended_mesh_buffer_nodes = 0;
    float thick1 = 0.5f;  // unit spacings
    float layer_thickness_factor = 1.15f;
    float scaledepth = 1.0f;
    uint32_t long_elec_mesh = 0;
    uint32_t point_elec_mesh = 0;

    // ---- Topography ----------------------------------------------------
    uint32_t topo_modelling = 0;
    float topo_damping_factor = 0.5f;
    uint32_t topo_trend_removal = 0;
    uint32_t topo_estimate_method = 1;
    uint32_t refine_topography = 0;

    // ---- Data and misfit -----------------------------------------------
    uint32_t ohminv = 0;          // 0 log of apparent resistivity, 1 resistance, 2 apparent resistivity
    uint32_t ohminv_setting = 0;  // ohminv as the last settings file gave it
    uint32_t remove_negative_calc = 0;

    // ---- Resistivity limits and reference model ------------------------
    uint32_t limit_resistivity = 0;
    float upper_limit_factor = 25.0f;
    float lower_limit_factor = 0.04f;
    uint32_t reference_type = 0;
    int32_t use_reference_model = 0;
    float reference_damping = 0.07f;
    float reference_factor = 1.0f;
    uint32_t reference_constraint = 0;

    // ---- Least-squares method and Jacobian -----------------------------
    int32_t icg = 2;  // 0 Gauss-Newton, 2 Incomplete Gauss-Newton
    float ncg_convlim = 0.01f;
    uint32_t data_compression = 0;
    uint32_t compression_type = 1;
    float compression_cutoff = 0.003f;
    uint32_t scale_incomplete_gn = 1;
    uint32_t lsq_single_precision = 0;
    uint32_t fast_jacobian = 0;
    uint32_t potentials_in_ram = 1;
    uint32_t sparse_electrode_routines = 1;
    uint32_t jacobian_compression_mode = 0;

    // ---- IP inversion --------------------------------------------------
    uint32_t ip_method = 1;  // 0 concurrent, 1 sequential
    uint32_t ip_proceed_auto = 0;
    float dampip = 0.2f;
    uint32_t auto_ip_damping = 0;
    float ip_damping_min = 0.04f;  // range into which dampip is clamped
    float ip_damping_max = 2.0f;
    uint32_t ip_constraint_type = 1;
    uint32_t ip_transform = 1;
    float ip_lower_limit = 0.0f;   // V/V (written x 1000 as mV/V)
    float ip_upper_limit = 0.82f;  // V/V (written x 1000 as mV/V)
    uint32_t approximate_ip = 0;
    uint32_t use_complex_model = 1;
    uint32_t apparent_ip_in_res = 0;
    uint32_t direct_ip_jacobian = 1;
    uint32_t use_potential_amplitude = 0;
    uint32_t ip_same_reference_damping = 1;
    float ip_reference_damping = 0.1f;
    uint32_t zero_ip_reference = 0;

    // ---- Time-lapse inversion ------------------------------------------
    int32_t timelapse_constraint = 2;  // 0 none, 1 smooth, 2 blocky
    float cross_time_damping = 0.2f;
    uint32_t reduce_timelapse_damping = 1;
    float run_cross_time_damping = 0.2f;
    float ip_cross_time_damping = 0.04f;

    // ---- Electrode-position inversion ----------------------------------
    int32_t electrodes_move = 0;
    float elec_damping[3] = {5.0f, 5.0f, 5.0f};              // x, y, z
    float elec_damping_transformed[3] = {5.0f, 5.0f, 5.0f};  // x, y, z
    // 0 damped, 1 L2, 2 L1. The damped form is the default: it damps each
    // step of the shifts, which then add up over the iterations to the
    // displacement the data show; the L2 and L1 forms hold the whole shift
    // back against the grid's neighbours, and the L1 form's weights
    // (1 / sqrt(r^2 + 0.002^2) per difference of shifts, 500 for neighbours
    // that have not moved apart) freeze the shifts where its first, L2,
    // iteration left them.
    uint32_t elec_shift_damping_type = 0;
    uint32_t read_initial_model = 0;
    uint32_t fix_elec_first_iteration = 0;
    uint32_t disable_model_smoothness = 0;

    // ---- Positivity constraint -----------------------------------------
    int32_t positivity_used = 0;
    uint32_t positivity_in_file = 0;
    int32_t positivity_iterations = 2;
    float positivity_overshoot = 0.01f;

    // ---- Buffer drive --------------------------------------------------
    uint32_t set_buffer_drive = 0;  // the folder itself is buffer_drive above

    // ---- Further options and sizes -------------------------------------
    int32_t lx = 100;  // mesh nodes in x, y and z of the forward-model mesh
    int32_t ly = 100;
    int32_t lz = 18;
    float min_cell_volume = 1.0f;  // cubed unit spacings
    float max_cell_volume = 1.0f;
    int32_t use_sensitivity_damping = 0;
    float sensitivity_weight_max = 4.0f;
    float sensitivity_weight_power = 2.5f;
    float sensitivity_weight_threshold = 0.2f;
    float ip_step_factor_a = 0.3f;
    float ip_step_factor_b = 0.3f;
    float ip_refine_value = 0.001f;
    float voi_factor_low = 0.1f;
    float voi_factor_high = 10.0f;
    int32_t voi_optimize = 0;        // 1: adapt the layers and damping for the VOI runs
    int32_t voi_settings_ok = 0;     // 1: the VOI dialog ended with OK
    int32_t use_lcurve = 0;
    int32_t lcurve_same_norm = 0;
    int32_t user_depth = 0;
    int32_t ixfirst = 11;
    int32_t jyfirst = 11;
    int32_t nlevels = 6;
    int32_t nlayerset = 35;
    int32_t nblocks = 0;
    int32_t nmodel_blocks = 0;
    int32_t nparams = 0;
    int32_t modelfac = 600;
    float edge_distance = 300.0f;
    int32_t top_nodes_bore = 2;
    int32_t borehole_survey_mesh = 0;
    float error_vector_value = 0.25f;

    // ---- Further run and mesh values -----------------------------------
    float mesh_growth = 1.2f;
    float mesh_growth_default = 1.2f;
    float depth_growth_default = 1.15f;
    float mesh_extension_factor = 2.0f;
    float mesh_extension_depth = 4.0f;
    int32_t mesh_extension_count = 1;
    int32_t mesh_extension_count_z = 1;
    int32_t vertical_nodes_per_layer = 6;
    uint32_t topo_refined = 0;
    uint32_t topo_refine_factor = 4;
    int32_t fem_block_size = 32;
    float point_node_distance = 0.1f;
    float resistivity_limit_factor = 1000.0f;
    float resistivity_limit = 100000.0f;
    float conductivity_limit = 0.00001f;
    float lcurve_damping = 0.1f;
    float lcurve_damping_ip = 0.1f;
    float forward_scale_a = 1.0f;
    float forward_scale_b = 1.0f;
    int32_t large_mesh_nodes = 500000;
    int32_t display_each_iteration = 1;
    int32_t check_convergence = 1;
    float iteration_scale = 50.0f;
    int32_t sensitivity_normalised = 1;
    int32_t botharray = 2;
    float compression_cutoff_run = 0.003f;
    float cg_tolerance_run = 0.0025f;
    int32_t wavelet_length = 2;
    int32_t wavelet_order = 1;
    int32_t complex_forward_a = 1;
    int32_t complex_forward_b = 1;
    int32_t time_block_hessian = 1;
    int32_t auto_sort_electrodes = 1;
    int32_t solver_option = 1;
    int32_t forward_setup_flag = 1;
    int32_t compress_option = 1;
    float ip_block_scale = 1.0f;
    int32_t depth_method = 1;
    int32_t layers_option = 1;
    int32_t auto_reset_pole_pole = 1;
    int32_t ip_approx_option = 1;
    float borehole_ratio = 1.0f;
    int32_t bore_layer_count = 20;
    float node_tolerance_b = 0.05f;
    int32_t layer_work = 1;
    float water_damping_weight = 5.0f;
    int32_t topo_grid_counts[2] = {25, 25};
    float topo_edge_distance = 300.0f;
    float extension_values[2] = {0.3f, 3.0f};
    float positivity_sums[2] = {1.0f, 1.0f};
    int32_t resolution_type = 2;
    float sensitivity_scale[2] = {1.0f, 1.0f};
    int64_t param_count_work = 10000;
    int32_t elec_coef_rows = 27;
    int32_t elec_coef_cols = 64;
    int32_t element_nodes = 8;
    int32_t elec_move_start_iteration = 1;
    float elec_damping_run = 5.0f;
    float elec_damping_initial = 5.0f;
    float elec_roughness_weight[3] = {0.002f, 0.002f, 0.002f};
    int32_t elec_shift_option = 0;
    int32_t unattended_runs = 0;  // batch or multi-file steps in progress; 0 interactive

    // ---- Run flags named by the shell and the data-file reader ---------
    int32_t tank_correction = 0;  // 1 while the tank-correction run of a tank data set runs
    int32_t sens_saved = 0;       // 1 when sensitivities were saved with the last run's results
    uint32_t ohminv_saved = 0;    // ohminv as it was when the current data read started

    // ---- Member records with their own release -------------------------
    Inversion_Model_Part_B user_layers;
    Inversion_Model_Part_C positivity;
    Inversion_Model_Part_E elec_position;

    // ---- Model arrays (Allocate_Model_Arrays) --------------------------
    Model_Array_Sizes array_sizes;       // counts of the arrays below; zero when not allocated
    Model_Array_Limits array_limits;     // the limits the arrays may grow to (Grow_Model_Arrays)
    Model_Array_Limits array_work;       // the work the arrays are sized for now
    float* mesh_x = nullptr;             // mesh-line positions of the forward-model mesh
    float* mesh_y = nullptr;
    float* mesh_z = nullptr;             // mesh-line depths
    float* sensitivity_weight = nullptr; // damping weight of every model parameter, 1.0 after allocation
    uint64_t* param_offset_a = nullptr;
    uint64_t* param_offset_b = nullptr;
    float* mesh_x_b = nullptr;
    float* mesh_y_b = nullptr;
    float* mesh_z_b = nullptr;
    int32_t* layer_blocks_x = nullptr;   // model blocks in x and y of each layer
    int32_t* layer_blocks_y = nullptr;
    // The eight corners of every model block, block after block, layer after layer.
    float* block_corner_x = nullptr;
    float* block_corner_y = nullptr;
    float* block_corner_z = nullptr;
    float* block_corner_work[4] = {};    // work and saved copies of the corners
    double* corner_x_saved = nullptr;
    double* corner_y_saved = nullptr;
    double* corner_work_dbl[2] = {};
    float* layer_depth = nullptr;        // layer boundary depths: [0] the surface, [k] the bottom of layer k
    float* layer_values = nullptr;
    float* mesh_work_a = nullptr;
    float* mesh_work_b = nullptr;
    float* node_depth = nullptr;         // node depths below the surface
    int32_t* sparse_index[6] = {};       // index arrays of the sparse matrix assembly
    float* cell_fraction_a = nullptr;
    float* cell_fraction_b = nullptr;
    double* mesh_param_a = nullptr;      // 80 bytes (10 values)
    double* mesh_param_b = nullptr;      // 16 bytes (2 values)
    int32_t* elec_index = nullptr;
    float* cell_sensitivity = nullptr;
    char* cell_flags = nullptr;
    float* cell_value_a = nullptr;
    float* cell_value_b = nullptr;
    int32_t* cell_index_b = nullptr;
    float* section_value = nullptr;      // resolution, spread and section-plot arrays
    float* resolution_value[9] = {};
    int32_t* section_index = nullptr;
    int32_t* resolution_index[8] = {};
    Electrode_Node_Entry* elec_nodes = nullptr;  // the electrode node table

    // ---- Display arrays (Allocate_Display_Model_Arrays) -----------------
    float* display_data = nullptr;       // N x S per-datum, per-series values
    float* display_data_b = nullptr;
    int32_t* plot_index_a = nullptr;     // 2 E
    int32_t* plot_index_b = nullptr;
    float* plot_work = nullptr;          // N
    float* display_corner_x = nullptr;   // 2 C (cell limit unclamped)
    float* display_corner_y = nullptr;
    float* display_corner_z = nullptr;
    float* display_corner_extra[3] = {};
    int32_t max_iterations_kept = 0;
    float* iteration_rms = nullptr;      // max_iterations_kept x S, percent
    float* iteration_misfit_b = nullptr;
    float* iteration_misfit_c = nullptr;
    // The display value buffer (Display_Buffer_Floats), allocated by the
    // display-record set-up; Free_Display_Model_Arrays releases it when set.
    float* display_buffer = nullptr;

    // ---- Fields added by other subsystems ------------------------------
    // Append new fields below this line, each with its default initialiser
    // and, for arrays, a note of who allocates and releases them.
    // -- model layers and forward mesh (grid/model_layers.h, forward/mesh.h)
    int32_t nlayers = 0;                   // layers with block corners (setmodelh)
    float mesh_bottom = 0;                 // depth of the lowest mesh node level, unit spacings
    int32_t movable_electrodes = 0;        // electrodes whose x, y, z are inverted (3 parameters each)
    float long_electrode_shrink = 0.1f;    // node pull towards a long electrode in the smaller mesh
    int32_t remote_electrodes_on_mesh = 0; // 1: the far electrodes are placed on mesh nodes
    int32_t far_padding_levels = 0;        // mesh levels below the model that grow by the far factor
    int32_t far_padding_lines = 0;         // edge node lines on each side that grow by the far factor
    // -- forward model (forward/forward_model.h): its state between the forward
    //    models of a run; allocated by the first forward model, released by
    //    Release_Forward_Model_Data
    struct Forward_Model_Data* forward_data = nullptr;
    // the release of forward_data, set with it by the forward model; the
    // record's own release calls it
    void (*release_forward_data)(Inversion_Model* model) = nullptr;
    // the messages the forward model and its Jacobian steps filled in, which
    // the caller shows once the call has returned (Show_Run_Report)
    Run_Report forward_report;
    // -- roughness filters, normal equations, least squares (lsq/)
    // Filter arrays: allocated by Allocate_Filter_Arrays before a run and
    // released by Free_Filter_Arrays (lsq/roughness_filter.h). CSR, 1-based.
    int32_t* filter_row_starts = nullptr;
    int32_t* filter_columns = nullptr;
    float* filter_values = nullptr;           // first half of one value block
    float* filter_values_ip = nullptr;        // points into the same block (not freed alone)
    int32_t* time_filter_row_starts = nullptr;
    int32_t* time_filter_columns = nullptr;
    float* time_filter_values = nullptr;
    int32_t* direction_filter_row_starts_x = nullptr;  // copies of the x, y, z operators
    int32_t* direction_filter_row_starts_y = nullptr;  // (only with use_lcurve 1)
    int32_t* direction_filter_row_starts_z = nullptr;
    int32_t* direction_filter_columns_x = nullptr;
    int32_t* direction_filter_columns_y = nullptr;
    int32_t* direction_filter_columns_z = nullptr;
    float* direction_filter_values_x = nullptr;
    float* direction_filter_values_y = nullptr;
    float* direction_filter_values_z = nullptr;
    double* column_square_sums = nullptr;
    int64_t filter_row_capacity = 0;          // entries of filter_row_starts and time_filter_row_starts
    int64_t filter_entry_capacity = 0;        // entries of filter_columns
    int64_t filter_value_capacity = 0;        // entries of filter_values (and of filter_values_ip)
    int64_t time_filter_entry_capacity = 0;   // entries of time_filter_columns / _values
    int64_t direction_filter_row_capacity = 0;
    int64_t direction_filter_entry_capacity = 0;
    int32_t cells_x = 0, cells_y = 0;         // model cells in x and y of the last filter
    int32_t cells_x_copy = 0, cells_y_copy = 0;
    int32_t filter_component_factor = 1;
    int32_t filter_extension_direction = 0;   // 0 x and y, 1 x only, 2 y only
    float first_layer_damping_profile[5] = {1.0f, 0.6f, 0.36f, 0.216f, 0.1296f};
    int32_t first_layer_damping_layers = 5;
    int32_t save_filters = 0;                 // 1: the next filter built is written to its file
    int32_t time_filter_builds = 0;           // time-filter builds since the run started
    float time_l1_cutoff = 0.001f;            // epsilon of the blocky time constraint
    int32_t* cell_regions = nullptr;          // per model cell, its sharp-boundary region
                                              // (owned by the sharp-boundary set-up; null: one region)
    int32_t separate_time_series = 0;
    int32_t time_block_storage = 0;
    int32_t time_block_band_width = 0;
    int32_t approximate_resolution = 0;
    int32_t complex_ip_model = 0;             // run flag: resistivity and IP in one vector
    int32_t use_reference_model_ip = 0;
    int32_t shift_rhs_smoothing = 0;
    int32_t jacobian_compressed = 0;
    int32_t wavelet_compression = 0;
    // -- wavelet-compressed Jacobian (jacobian/wavelet.h, jacobian/compressed_jacobian.h):
    //    the model block's cells along x and y and its layers, the wavelet
    //    length L (power of two >= cells), the wavelet order of the cells
    //    (L + 2 entries) and the start of every compressed row (row capacity
    //    x 4 + 4 entries), owned by the run commands (Allocate_Wavelet_Buffers)
    int32_t wavelet_cells_x = 0;
    int32_t wavelet_cells_y = 0;
    int32_t wavelet_layers = 0;
    int32_t wavelet_size = 2;
    int32_t* wavelet_index = nullptr;
    int64_t* compressed_row_starts = nullptr;
    int64_t compressed_row_capacity = 0;
    float truncation_limit_used = 0;       // the limit of the last truncated solution (lsq/cg_truncated.h)
    double forward_memory_mib = 0;         // the forward-model memory check's forecast of the mesh (MiB)
    double run_memory_forecast_mib = 0;    // the run's forecast peak memory (jacobian/jacobian_files.h)
    int32_t time_jacobian_indexes = 1;
    int32_t ip_time_lapse_refine = 0;
    double* sensitivity_sums = nullptr;       // nparams values, owned by the run driver (may be null)
    double* sensitivity_sums_ip = nullptr;
    // -- settings file and run set-up (shell/settings_file.h, inversion/buffer_files.h)
    int64_t jacobian_size = 0;             // elements of the run's Jacobian
    int32_t reference_model_in_use = 0;    // reference model used by the run (copy of use_reference_model)
    float reference_log_mean = 4.6051702f; // ln of the reference resistivity of the run
    float reference_ip = 0;                // IP value of the reference model (V/V)
    float reference_ip_param = 0;          // reference_ip after the IP transform
    int32_t complex_time_lapse = 0;        // IP data, complex model and 2 or more series
    int32_t diag_filter_code = 1;          // 1 none, 4 xy, 8 vertical, 32 both; x 12 with cross-diagonal
    int32_t nparam_all = 0;                // nparams x ntime
    float average_sensitivity = 0;
    int32_t cg_block_form = 0;             // 1: block form of the iterative solution (time-lapse)
    int32_t time_jacobian_flag = 0;
    uint32_t data_compression_choice = 0;  // the user's compression choice; a run restores data_compression from it
    float max_change_factor = 50.0f;       // largest factor of one cell's change in one update
    // -- settings dialogs (settings/settings_dialogs.h)
    int32_t change_para_ok = 0;            // 1 when the inversion parameters dialog closed with OK
    int32_t iterations_to_add = 0;         // the answer of the last "Add additional iterations" dialog
    int32_t electrode_smoothness_form = 1; // smoothness form of the step with movable electrodes
    // Settings that the run lowers while it works (reference dampings / 10 for
    // the first iteration, minimum damping x 0.7 with the robust model
    // constraint): the user's values, put back by Restore_Run_Damping_Settings
    // in the run's clean-up on every path.
    int32_t run_damping_saved = 0;         // 1 while the copies below hold the user's values
    float minimum_damping_saved = 0.01f;
    float reference_damping_saved = 0.07f;
    float ip_reference_damping_saved = 0.1f;
    uint32_t use_complex_model_saved = 1;  // a run on data without IP switches the complex model off
    int32_t all_data_present = 0;          // 1: every datum counts as present in every time series
    // -- inversion results file (results/results_file.h)
    int32_t results_save_failed = 0;       // 1: a results-file write of this run failed (reported once)
    // display data of the last results file read; owned by the results
    // reader (Release_Results_Display_Data), replaced by every read
    struct Results_Display_Data* results_display = nullptr;
    // the release of results_display, set with it by the results reader; the
    // record's own release calls it
    void (*release_results_display)(Inversion_Model* model) = nullptr;
    int32_t display_confirmed = 0;       // 1 after OK in a model display dialog of the Display Window
    int32_t show_model_change = 0;       // 1 while the time-lapse change is the model display
    int32_t model_from_file = 0;         // 1 when the starting cell values came from a results file
    // -- Jacobian (jacobian/): 1 keeps the Jacobian in the data-order row file
    //    grrowt (no model-order gradmatrix.bin is made), as the row-file readers
    //    (compressed or row-wise solutions) need it; set by the run set-up
    int32_t jacobian_in_data_order = 0;
    // -- complex Jacobian (jacobian/complex_jacobian.h): 1 when the last
    //    complex Jacobian wrote the resistivity and IP row files itself (not
    //    the joint layout); the mean absolute values of its RR and II blocks;
    //    the scale of the apparent-IP derivatives
    int32_t complex_jacobian_saved = 0;
    float mean_abs_jacobian_res = 0;
    float mean_abs_jacobian_ip = 0;
    float ip_derivative_scale = 1.0f;
    float complex_conversion_seconds = 0;  // block conversion of the last complex Jacobian
    // -- inversion run (inversion/invert_data_set.h)
    int32_t silent_run = 0;                // 1 during the volume-of-investigation runs: no end-of-run box
    // -- borehole mesh (forward/mesh_borehole.h), set by its sizing step
    float bore_spacing_series[20] = {};    // z intervals above the borehole electrodes of a deep survey
    int32_t bore_bottom_nodes = 0;         // node intervals below the deepest layer boundary
    float bore_zbottom = 0;                // depth they reach
    float bore_spacing_ratio = 1.0f;       // smallest / largest mesh spacing of the last borehole mesh
};

// The main and the display record.
extern Inversion_Model Inversion_Model_1;
extern Inversion_Model Inversion_Model_2;

// The result file name of the run: entry 1 of run_file_names.
inline char* Run_Results_File_Name(Inversion_Model* model)
{
    return model->run_file_names + Run_File_Name_Slot;
}

// ---- Defaults -------------------------------------------------------------

// Damping defaults of a run (the values of the default initialisers above).
void Set_Default_Damping_Settings(Inversion_Model* model);
// Weights of the three diagonal roughness-filter components.
void Set_Diagonal_Filter_Default_Weights(Inversion_Model* model);

// ---- Lifetime -------------------------------------------------------------

// Builds a record that is not static: the defaults, the member arrays, every
// other pointer null. Overwrites the record without releasing it. 0 on
// success; 1 when a member array could not be allocated (reported; the
// record then holds no arrays).
int Construct_Inversion_Model(Inversion_Model* model);
// The initialiser of a static record: as Construct_Inversion_Model, and the
// release is registered for program exit. It runs before the entry point and
// reports nothing: the start-up tests Inversion_Model_Members_Ready and
// reports a failure with Inversion_Model_Member_Bytes.
int Init_Inversion_Model_Record(Inversion_Model* model);
inline bool Inversion_Model_Members_Ready(const Inversion_Model* model)
{
    return model->positivity.capacity > 0;
}
// Bytes that the member arrays of one record take.
size_t Inversion_Model_Member_Bytes();
// Deletes the run's buffer files, then releases every array of the record
// (members, model and display arrays) and nulls the pointers. Safe on a
// record that holds no arrays and safe to call twice.
void Destroy_Inversion_Model(Inversion_Model* model);
// Exit release of a static record: Destroy_Inversion_Model.
void Release_Inversion_Model_Record(Inversion_Model* model);

// Member releases: free what is set and null the pointers.
void Release_Inversion_Model_Part_B(Inversion_Model_Part_B* part);
void Release_Inversion_Model_Part_C(Inversion_Model_Part_C* part);
void Release_Inversion_Model_Part_E(Inversion_Model_Part_E* part);
// Allocation of the member arrays (called by the constructors); 0 or 1.
int Allocate_Inversion_Model_Members(Inversion_Model* model);

// Empties and deletes the 27 files of a run (Jacobian, potentials, Hessians,
// filters, work files); names that are empty and files that do not exist are
// passed over.
void Delete_Run_Buffer_Files(Inversion_Model* model);

// ---- Model arrays ---------------------------------------------------------

// Element counts for the given limits; 1 when a limit is negative or a count
// does not fit 64 bits.
int Compute_Model_Array_Sizes(const Model_Array_Limits* limits, Model_Array_Sizes* sizes);

// Allocates every model array (zero-filled), sets sensitivity_weight to 1.0
// and every electrode node entry to one node of weight 1.0. Any arrays the
// record already holds are released first. On failure the amount needed is
// reported, nothing is left allocated and 1 is returned.
int Allocate_Model_Arrays(Inversion_Model* model, int data_points, int electrode_positions,
                          int model_layers, int model_cells, int mesh_plane_nodes);
// The same plus the display arrays; keeps iterations in max_iterations_kept.
// The time-series limit is used within Time_Series_Limit_Min..Max.
int Allocate_Display_Model_Arrays(Inversion_Model* model, int data_points, int model_layers,
                                  int model_cells, int mesh_plane_nodes, int electrode_positions,
                                  int iterations, int time_series);
// The same with the limits of System_Info (Max_Data_Points,
// Max_Electrode_Positions, Max_Model_Layers, Max_Model_Cells,
// Max_Mesh_Plane_Nodes; for the display record also Max_Result_Iterations and
// Max_Time_Series).
int Allocate_Model_Arrays(Inversion_Model* model, const System_Info_Record* info);
int Allocate_Display_Model_Arrays(Inversion_Model* model, const System_Info_Record* info);
// The allocation routines above take the limits as the bounds of the arrays:
// the arrays that follow the data, the electrodes, the model cells and the
// mesh start at the Initial_Model_Work sizes (or the limit when smaller) and
// grow with the work (Grow_Model_Arrays); the per-layer arrays and the
// iteration counts start at their limits.
constexpr int32_t Initial_Model_Work_Data = 4096;
constexpr int32_t Initial_Model_Work_Electrodes = 1024;
constexpr int32_t Initial_Model_Work_Cells = 4096;
constexpr int32_t Initial_Model_Work_Mesh_Nodes = 16384;

// Grows the model arrays (and the display arrays when held) so that they hold
// the work given (each field a count of the kind of Model_Array_Limits; a
// field of 0 or below leaves that count as it is), keeping what they hold;
// the grown parts get the initial values of Allocate_Model_Arrays. A count
// above array_limits is taken at the limit: the caller's own check against
// the limit gives its message. 0 when the arrays hold the work; 1 when a block
// could not be had, after reporting the bytes needed (the arrays keep at
// least their former sizes, array_sizes unchanged).
int Grow_Model_Arrays(Inversion_Model* model, const Model_Array_Limits* work);

// Free_Model_Arrays releases the arrays of Allocate_Model_Arrays;
// Free_Display_Model_Arrays also the display arrays and display_buffer.
void Free_Model_Arrays(Inversion_Model* model);
void Free_Display_Model_Arrays(Inversion_Model* model);

// ---- Buffer-file names ----------------------------------------------------

// Fixed file names of the buffer-file table; entries 17 to 19 are derived
// (see Build_Buffer_File_Names) and hold null here.
extern const char* const Buffer_File_Table_Names[Buffer_File_Count];

// Sets every entry of buffer_file_names and the other name fields
// (coord_file_name, flatfil_*_name, jacobian*_file_name and the electrode
// member's files) to folder + fixed file name; a separator is added when the
// folder does not end with one. Entries 17, 18 and 19 are entries 11, 11 and
// 16 with their last two characters replaced by "qq", "pp" and "pp".
// 1 (and every name empty) when a path does not fit its 512 bytes: a cut path
// would name another file.
int Build_Buffer_File_Names(Inversion_Model* model, const char* folder);

// Empties and deletes the buffer files of entries 0 to 12 and 15 to 24 and
// the electrode member's jacobian_elec_file.bin and cap_matrix_elec_file.bin,
// then creates entry 0 again with 64 bytes and deletes it. Empty names and
// files that do not exist are skipped.
void Delete_All_Buffer_Files(Inversion_Model* model);
