// The inversion results file (.inv): writers, readers and the display data
// read back from it.
//
// Layout of the file, in this order:
//   A  the header, written once after the response of the starting model:
//      a copy of the survey data set (grid, array, electrodes, IP and
//      time-lapse headers, data lines with the measured values, topography,
//      fixed regions, underwater survey, sharp boundaries, global
//      coordinates), the model layers (and the block corners of grids that
//      are not normal), the starting misfit, the invalid-IP count and the
//      variable-electrode flag;
//   B  one iteration block per saved iteration ("MODEL", the model of every
//      series, the IP model, the calculated values with the misfit, the
//      calculated IP values with the IP misfit, and with moving electrodes
//      the grid section and block corners of the moved electrodes);
//      iteration numbers are not written, the reader counts the blocks;
//   C  the closing sections of a finished run (topography removal, finer
//      topography, cell sensitivities, reference model, resolution table,
//      the settings block, error distribution, iteration summary, program
//      and system, mesh, electrode shifts, removed data count), recognised
//      by the reader only in this order.
//
// Positions are written in the survey's own units (metres, x and y with the
// origin added); the records hold model units (see shell/survey_data.h).
// IP values are held as chargeability and written in the survey's IP
// quantity. Every writer opens the file for appending, writes its part and
// closes it again, so an interrupted run leaves every finished iteration.
//
// Decisions of this implementation where the layout leaves a choice:
// - time-lapse IP lists hold one calculated IP value per datum of the series
//   (invalid data included); the series' IP misfit is taken over its valid
//   IP data and divided by their number. A single data set lists only its
//   valid IP data, as announced by the "Invalid IP data points" line.
// - the display survey record holds what Read_Data_File would hold for the
//   same data set (positions in model units, topography relative to
//   zaverage); measured and calculated values are kept in the units of the
//   file (resistance data as written, not scaled).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/window_types.h"

struct Survey_Data;
struct Inversion_Model;
struct System_Info_Record;
struct Electrode_Position_Record;

// Limits of a results-file read: iterations kept for display, and the values
// one value array (model, IP model, calculated, calculated IP) may hold.
constexpr int Results_Max_Iterations = 30;
constexpr int64_t Results_Value_Capacity = 67108864;
// A results file shorter than this is not one.
constexpr int64_t Results_Minimum_File_Bytes = 500;

// ---------------------------------------------------------------- writing

// What one header or iteration block is written from (the run's arrays).
// Series s of the model starts at s x model_stride, of the IP model at
// s x ip_model_stride; per-datum arrays are series-major (datum i of series
// s at series_first[s] + i, the full layout).
struct Results_Step {
    int iteration = 0;                     // 0 (or a tank-correction run): the header
    float rms = 0;                         // misfit of the model, a fraction
    const float* model = nullptr;          // resistivity of every cell (ohm.m)
    int64_t model_stride = 0;              // values of one series of model (0: model cells)
    const float* ip_model = nullptr;       // chargeability of every cell, or null
    int64_t ip_model_stride = 0;           // (0: model cells)
    const float* calculated = nullptr;     // calculated value of every datum
    const float* calculated_ip = nullptr;  // calculated chargeability of every datum, or null
    const float* ip_conversion = nullptr;  // resistivities for the IP conversion of the
                                           // calculated IP (null: calculated)
    const float* geofac_ratio = nullptr;   // exact-geometric-factor ratio per datum, or null
    const float* measured_ip = nullptr;    // header: the measured IP as read (null: survey ip_value)
    int dataconstrip = 0;                  // non-zero: IP misfit as mean absolute difference
    int data_count = 0;                    // data of the run (0: survey num_data)
};

// The results file of a run. A run must not destroy an earlier results file
// of the same name before it has something better: the run writes its header
// and first iteration into a private temporary file beside the target
// ("<name>.tmpXXXXXX", same folder, so the rename stays on one file system),
// which replaces the target once the first iteration is complete (or the run
// completes without one); later writes append to the target. A run that
// fails, is stopped or is killed before then leaves the earlier file as it
// was. The temporary file gets the permissions of the file it replaces.
//
// A results file belongs to one run at a time: the run holds an exclusive
// lock on "<name>.lock" beside it from Begin_Results_File to
// Abandon_Results_File (the end of the run), and one on the results file
// itself (where it exists, and on the committed file after the rename), so
// that every name of the file, hard links included, shares it; a second run
// on the same file is refused at once. Holding the lock, the run removes the temporary
// files a killed run left beside the results file (no other run can be
// writing them).
struct Results_File_Target {
    char path[1024] = "";       // the results file the user named
    char temp_path[1040] = "";  // the temporary file while pending
    int pending = 0;            // 1: writes go to temp_path
    int lock_fd = -1;           // the lock file, held for the run
    char lock_path[1040] = "";
    int file_lock_fd = -1;      // the results file itself, held for the run
};
// The error number Begin_Results_File gives when another run holds the
// results file.
constexpr int Results_File_Busy = EBUSY;
// Takes the lock, removes the leftovers of killed runs and makes the
// temporary file (empty). 0, or 1 with the system's error number in
// *error_number (Results_File_Busy: another run holds it; the target is a
// folder, not a regular file, or not writable, or the folder cannot take a
// new file).
int Begin_Results_File(Results_File_Target* target, const char* path, int* error_number);
// The reason of a failed Begin_Results_File or Commit_Results_File for the
// user: strerror, or the name of the conflict.
const char* Results_File_Error_Text(int error_number);
// Where the writers append now.
const char* Results_Write_Path(const Results_File_Target* target);
// Flushes the temporary file to disk and renames it over the target (nothing
// when that was done already). 0, or 1 with *error_number; the temporary
// file then stays pending for Abandon_Results_File.
int Commit_Results_File(Results_File_Target* target, int* error_number);
// Removes a temporary file that was never committed and gives up the lock
// (the end of every run that began a results file).
void Abandon_Results_File(Results_File_Target* target);

// Appends section A (iteration 0, or a tank-correction run) or one section
// B. *ip_misfit receives the starting IP misfit (A) or the IP misfit of the
// block (of the last series in time-lapse data); unchanged without IP data.
// 0 when written. 1 when the file could not be opened or written: the
// failure is reported once per run (a "File Error" box, or the temporary
// message in unattended runs) and model->results_save_failed is set, so that
// the run can tell the user its results were not saved.
int Save_Model_Data(Survey_Data* survey, Inversion_Model* model, const Results_Step* step,
                    const char* path, float* ip_misfit);

// After a run that removed data (data_kept 0) and a trim_mode chosen in the
// offer of dataset/data_selection.h: applies the selection to the data set
// (trim_mode 2 negates the removed values, otherwise drops them), proposes
// the data file's name with "_trim" (mode 1) or "_sign" before ".dat" in the
// input folder ("File Name for trimmed data") and writes the data set there.
// Nothing is asked or written without a data file name. 0 when written or
// cancelled, 1 when the file could not be written (reported by the writer).
int Save_Trimmed_Data(System_Info_Record* system, Survey_Data* survey, Window_Handle window);
// The name it proposes: data_file_name less its extension, "_trim" (trim_mode
// 1) or "_sign", ".dat". 1 when there is no data file name or out is short.
int Trimmed_Data_File_Name(const Survey_Data* survey, char* out, size_t size);

// Section writers for an open file.
// The block corners of the model (grids other than normal, and each block of
// a run with moving electrodes), from block_corner_x/_y/_z.
void Print_Block_Coordinates(const Inversion_Model* model, FILE* file, const Survey_Data* survey);
// "Variable electrode positions used (0=No,1=Yes)\n1\n" when electrodes move.
void Print_Variable_Electrodes_Flag(const Inversion_Model* model, FILE* file);

// ---- Closing sections (section C), each for an open file, in file order.
// The run's end-of-run writer calls them in this order; every routine
// returns 0, or 1 when the stream reports a write error.

// C1: "Topography removal parameters" with the mean topography height.
int Print_Topography_Removal(const Survey_Data* survey, FILE* file);
// C2: the damped distorted topography: the damping factor and, per model
// cell, the 24 corner values of corner_file (x, y and depth of 8 corners,
// float32, model units; x and y relative to the grid origin). Nothing when
// the file cannot be opened or is short (then 0: the section is optional).
int Print_Distorted_Topography(const Survey_Data* survey, float damping, int64_t cells, const char* corner_file,
                               FILE* file);
// C3: the finer topography grid (factor f, the heights in metres of
// ((ngridy-1) f + 1) rows of ((ngridx-1) f + 1) values, relative to
// zaverage in model units as topo_nodes holds them). Nothing when f < 1.
int Print_Finer_Topography(const Survey_Data* survey, int factor, const float* heights, FILE* file);
// C4: per-cell sensitivity and sensitivity per volume (volumes in cubed unit
// spacings), the average, the cell-volume range and the normalised line.
int Print_Sensitivity_Section(const Survey_Data* survey, int64_t cells, const float* sensitivity,
                              const float* cell_volumes, int normalised, FILE* file);
// C5: the constant reference model; reference_ip < 0 leaves its line out.
int Print_Reference_Model_Section(float reference_resistivity, float reference_ip, FILE* file);
// C6: the resolution table. resolution holds the resolution of every cell,
// then (from cells on) its point-spread value when psf is 1; ip_resolution
// the same for the IP model, or null. cell_volumes as above.
int Print_Resolution_Table(int64_t cells, const float* resolution, const float* ip_resolution,
                           const float* cell_volumes, float minimum_volume, int psf,
                           int approximate, FILE* file);
// C7: "\nInversion parameters used\n", the settings block, "\n".
int Print_Settings_Section(Inversion_Model* model, const Survey_Data* survey, FILE* file);
// C8: the error statistics and the error distribution of the first series:
// measured values of the survey, calculated values (and IP) of the run,
// data_weights (null: 1) for ohminv other than 0.
int Print_Error_Distribution(const Survey_Data* survey, const Inversion_Model* model,
                             const float* calculated, const float* calculated_ip,
                             const float* geofac_ratio, const float* data_weights, FILE* file);
// C9: one line per iteration: seconds[i] the time of iteration i + 1,
// rms[i] and ip_rms[i] (percent, ip_rms may be null) its misfits; ip_first
// > 0 starts the "IP inversion section" before iteration ip_first.
int Print_Iteration_Summary(int iterations, const double* seconds, const float* rms,
                            const float* ip_rms, int absolute_error, int ip_first, FILE* file);
// C10 and C11: version texts, system resources and the mesh line.
int Print_System_Section(const System_Info_Record* system, int fem, int lx, int ly, int lz,
                         FILE* file);
// C12: original, final and shift of every grid electrode (model units in the
// two records, written in metres).
int Print_Electrode_Shifts(const Survey_Data* survey, const Electrode_Position_Record* original,
                           const Electrode_Position_Record* final_positions, FILE* file);
// C13: the count of data removed for negative calculated values (nothing for 0).
int Print_Removed_Data_Count(int removed, FILE* file);

// ---------------------------------------------------------------- reading

// What a read of a results file leaves besides the survey and model records:
// the display values of every iteration, the misfits and the closing
// sections. Owned by the model record (results_display), replaced by every
// read, released by Release_Results_Display_Data. Arrays are blocks of
// shell/alloc.h; counts say how many entries hold values.
struct Results_Display_Data {
    int32_t iterations_read = 0;
    int32_t series = 1;                    // time series of the file
    int64_t model_cells = 0;
    int64_t values_per_iteration = 0;      // model_cells x series
    int64_t data_per_iteration = 0;        // num_data, or num_data_total for several series
    float initial_rms = 0;                 // fraction
    float initial_ip_misfit = 0;
    int32_t absolute_error = 0;            // 1: the misfits are mean absolute errors
    int32_t electrodes_move = 0;
    int32_t nodes_per_spacing = 2;
    int32_t ip_count_in_file = 0;          // valid IP data of the file (single data set)
    // Misfit of iteration j (from 1) and series s (from 0) at j - 1 + s x 30.
    float* iteration_rms = nullptr;        // percent, the reader's own log misfit for several series
    float* iteration_rms_file = nullptr;   // as written
    float* iteration_ip_misfit = nullptr;
    int64_t misfit_entries = 0;
    // Per datum (series after series), last iteration read.
    float* calculated_values = nullptr;
    float* calculated_ip = nullptr;
    float* measured_ip_raw = nullptr;      // the IP value of each data line as read
    int64_t datum_entries = 0;
    // Per grid electrode: RMS relative misfit, then (from n on) the mean
    // absolute one; -1 where no datum uses the electrode.
    float* electrode_misfit = nullptr;
    float* electrode_current_misfit = nullptr;
    int64_t grid_electrodes = 0;
    // Block corners (model units, 8 per cell): the header's set (also in the
    // model record's block_corner_x/_y/_z), then one set per iteration when
    // electrodes move: iteration j at 8 x model_cells x j.
    float* corner_x = nullptr;
    float* corner_y = nullptr;
    float* corner_z = nullptr;
    int64_t corner_sets = 0;
    // Electrode records of every iteration (moving electrodes), electrode
    // count records a set, the header's set first.
    Electrode_Position_Record* iteration_electrodes = nullptr;
    int64_t electrode_sets = 0;
    // Closing sections.
    float topography_removal[5] = {0, 0, 0, 0, 0};
    int32_t topography_modelling_type = 0; // 1 topography, 2 damped distorted grid
    float distortion_damping = 0;
    float* distorted_corner_x = nullptr;   // 8 per cell, as written
    float* distorted_corner_y = nullptr;
    float* distorted_corner_z = nullptr;
    int32_t topography_interpolation_factor = 0;
    float* fine_topography = nullptr;      // metres, as written
    int64_t fine_topography_count = 0;
    int32_t sensitivity_present = 0;
    int32_t sensitivity_per_volume = 0;
    int32_t sensitivity_normalised = 0;    // as the file says its values are
    // The display's own normalisation of both sensitivity arrays (1 while
    // they are divided by the maxima kept here); a new read starts at 0.
    int32_t sensitivity_shown_normalised = 0;
    float sensitivity_maxima[2] = {1.0f, 1.0f};
    float average_sensitivity = 0;
    float minimum_cell_volume = 0;
    float maximum_cell_volume = 0;
    float* cell_sensitivity = nullptr;
    float* cell_sensitivity_per_volume = nullptr;
    int32_t use_reference_model = 0;
    int32_t use_reference_model_ip = 0;
    float reference_resistivity = 0;       // natural logarithm when the file's value is positive
    float reference_ip = 0;
    int32_t resolution_present = 0;
    int32_t resolution_per_volume = 0;
    int32_t psf_present = 0;
    int32_t spread_present = 0;
    int32_t ip_resolution_present = 0;
    float average_resolution = 0;
    float average_psf = 0;
    float* cell_resolution = nullptr;      // resolution, then (from cells) the point-spread value
    float* cell_resolution_per_volume = nullptr;
    float* cell_psf = nullptr;
    float* cell_spread = nullptr;
    float* resolution_times_cells = nullptr;
    float* resolution_per_volume_times_cells = nullptr;
    float* scaled_resolution_per_volume = nullptr;
    float* resolution_display_values = nullptr;
    float* ip_cell_resolution = nullptr;
    float* ip_cell_resolution_per_volume = nullptr;
    float* ip_cell_psf = nullptr;
    float* ip_cell_spread = nullptr;
    // Corners in global coordinates (Set_Global_Cell_Corners): 8 per cell,
    // units relative to (global_x_min, global_y_min); null without global
    // coordinates.
    double* corner_x_global = nullptr;
    double* corner_y_global = nullptr;
    double* corner_z_global = nullptr;
    double global_x_min = 0, global_x_max = 0;
    double global_y_min = 0, global_y_max = 0;
    // Corner heights for the plots of a model with topography (8 per cell,
    // model units, upward): the surface elevation at the grid node nearest
    // to the corner less the corner's depth; the same in the global corner
    // order when there are global coordinates. Null without topography.
    float* corner_height = nullptr;
    float* global_corner_height = nullptr;
    // Section counts of the model display.
    int32_t horizontal_section_count = 0;
    int32_t xz_section_count = 0;
    int32_t yz_section_count = 0;
};

void Release_Results_Display_Data(Results_Display_Data* data);
// Releases and forgets the display data a model record holds (safe when none).
void Free_Results_Display(Inversion_Model* model);

// Reads a results file into the display records and writes the display
// buffer files (System_Info Rt2file_X_Path, Rm2file_X_Path), whose layout is:
//   rt2file_x.bin: float32, the model of iteration 1..N, within an iteration
//     series 1..S, within a series every cell in model order; then, with IP
//     data, the IP model in the same order;
//   rm2file_x.bin: float32, the calculated values of iteration 1..N, within
//     an iteration series 1..S, within a series its data; then with IP data
//     the calculated IP values (one per datum) in the same order.
// IP values there and in calculated_ip are in the survey's IP quantity, as
// the file holds them (mV/V for chargeability).
// Iteration i, series s starts at value ((i-1) S + (s-1)) x model_cells of
// rt2file_x.bin and at ((i-1) S + (s-1)) x num_data of rm2file_x.bin.
// Result 1 when the file was read whole and both buffer files written, else
// 0 after a message naming what is wrong (a malformed or truncated file is
// refused, never read as zeros). quiet 1 leaves out the closing message box.
// survey and model must hold their limit-sized arrays (Allocate_Data_Arrays;
// Allocate_Model_Arrays or Allocate_Display_Model_Arrays).
int Read_Inversion_File(int quiet, System_Info_Record* system, Inversion_Model* model,
                        Survey_Data* survey, const char* path, Window_Handle window);

// The display data of the last successful read (null before one).
Results_Display_Data* Results_Display(Inversion_Model* model);

// The cell corners of the display model in global coordinates (when the
// survey's global_coords is 1): corner_x_global, corner_y_global and
// corner_z_global of the display data, in units relative to global_x_min and
// global_y_min (also set as the survey's global offset). Read_Inversion_File
// calls it. 0, or 1 when the memory is not there.
int Set_Global_Cell_Corners(Survey_Data* survey, Inversion_Model* model);

// The corner heights of the display model (corner_height, and
// global_corner_height with global coordinates) when the survey has
// topography. Read_Inversion_File calls it. 0, or 1 when the memory is not
// there.
int Set_Corner_Heights(const Survey_Data* survey, Inversion_Model* model);

// Per-grid-electrode misfits of the last iteration read.
void Calculate_Electrode_Misfits(const Survey_Data* survey, Results_Display_Data* data);

// Copies all electrode records by mode: 0 current to copy A, 1 current to
// copy B, 2 copy A to current, 3 copy B to current, 4 current to copy C,
// 5 copy C to current (copies A, B, C: elec_pos_saved1, 2, 3); other modes
// do nothing.
void Copy_Electrode_Position_Records(Survey_Data* survey, int mode);
