// The inversion settings file (.ivp) and the settings block of results files.
//
// Layout: the title line "Inversion settings", then label/value pairs in a
// fixed order (one label line, then one value line holding one number; the
// buffer folder row holds a text), then an empty line and "End of file". The
// same writer appends the block to every inversion results file.
//
// The reader identifies rows by position, not by wording: rows 1-59 are
// always present; later groups are recognised by the first letter of their
// first label line ("gates"), the last rows only while more than 100
// characters of text remain; rows that no positional stage reaches are found
// by a phrase anywhere in the text (keyword stage). An older, shorter file
// therefore sets the rows it has and leaves every other field as it was.
//
// A file is read whole into copies of the two records and committed only
// when every row that was started could be read: a file that is not a
// settings file (title), ends inside its rows, or has a value line that is
// not a number is refused with a message naming it, and both records stay
// exactly as they were. Every value read is kept within the range that its
// dialog allows.
//
// Field names of the records used here (settings-file name: record field):
//   minimum_damping: min_damping          depth_damping_factor: damping_depth_factor
//   nodes_per_spacing: nenodes            borehole_nodes_per_spacing: nenodes_bor
//   topo_model_type: topo_modelling       first_layer_thickness: thick1
//   rms_convergence_limit: rms_convergence_percent
//   ohminv_chosen: ohminv_setting         ip_auto_proceed: ip_proceed_auto
//   ipdamp (_min, _max): dampip (ip_damping_min, ip_damping_max)
//   ip_auto_damping: auto_ip_damping      reference_resistivity_type: reference_type
//   ign_convergence_limit: ncg_convlim    time_constraint: timelapse_constraint
//   side_block_reduction: reduce_side_blocks
//   ign_scaling: scale_incomplete_gn      ip_min, ip_max: ip_lower_limit, ip_upper_limit
//   cross_diagonal_filter: vertical_cross_diagonal_filter
//   long/point_electrode_mesh: long_elec_mesh, point_elec_mesh
//   time_damping: cross_time_damping      complex_resistivity: use_complex_model
//   ivp_buffer_drive: set_buffer_drive    buffer_folder_setting: buffer_drive
//   use_ip_data: apparent_ip_in_res       reduce_time_damping: reduce_timelapse_damping
//   single_precision: lsq_single_precision
//   reference_constraint_type: reference_constraint
//   combined_marquardt: marquardt_occam   compression_cutoff_in_use: compression_cutoff_run
//   remove_negative: remove_negative_calc filter_range_extension: extend_horizontal_filter
//   ip_zero_reference: zero_ip_reference  potential_amplitude: use_potential_amplitude
//   electrode_damping (in use): elec_damping_transformed
//   electrode_damping_initial: elec_damping
//   electrode_constraint_type: elec_shift_damping_type
//   initial_model_from_file: read_initial_model
//   fix_electrodes_first: fix_elec_first_iteration
//   no_smoothness_initial_model: disable_model_smoothness
//   Survey_Data: low_potential_cutoff, auto_resort, auto_switch_electrodes
//   (auto_switch), force_positive (auto_positive), use_gf_error
//   (use_geofac_error), gf_error_cutoff (geofac_error_cutoff),
//   error_scaling_type (error_scaling), survey_nodes_per_spacing (nenodes).
//
// The buffer folder row: the folder is an absolute path; the rows are written
// only while set_buffer_drive is 1 and the folder is absolute, and a folder
// read that is not absolute switches set_buffer_drive off (the current buffer
// folder then stays in use).
#pragma once

#include <cstdio>

#include "platform/window_types.h"

struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

constexpr const char* Default_Settings_File_Name = "quorvel.ivp";
constexpr const char* Pole_Pole_Settings_File_Name = "PolePole3D.ivp";

// Results of Read_Inversion_Settings and Read_Default_Inversion_Settings.
enum {
    IVP_READ_OK = 0,
    IVP_CANNOT_OPEN = 1,   // the file cannot be opened (or, for the default file, none exists)
    IVP_FORMAT_ERROR = 2,  // refused: too short, not a settings file, ends early, a value is not a number
};

// Writes title, rows and closing lines into an open text stream and flushes
// it; the stream stays open. Used for the settings block of results files.
// Normalises two fields first: ip_method other than 0 and 1 becomes 1, and
// set_buffer_drive becomes 0 when the folder is not an absolute path.
// 0, or 1 when the stream reports a write error.
int Print_Inversion_Settings(Inversion_Model* model, FILE* stream, const Survey_Data* survey);

// Writes a settings file. The text goes to a temporary file in the same
// folder, which replaces file_name only when it was written whole, so an
// existing file is never left half-written. 0 when written, 1 otherwise
// (nothing else changed).
int Write_Inversion_Settings(Inversion_Model* model, const char* file_name,
                             const Survey_Data* survey);

// Reads a settings file into the model and the survey (see above). With
// listing 1 it writes what it read as report lines on the window. The
// result is IVP_READ_OK, IVP_CANNOT_OPEN or IVP_FORMAT_ERROR; on failure
// model->settings_text holds the message (naming the file), which the
// listing shows and the callers may show in a box, and the records are
// unchanged except survey->nenodes, which always takes model->nenodes.
int Read_Inversion_Settings(Inversion_Model* model, int listing, const char* file_name,
                            Survey_Data* survey, Window_Handle window);

// The default settings file: quorvel.ivp beside the program, else in the
// data folder <prefix>/share/quorvel/ (the program being in <prefix>/bin/).
// 0 with the path when one exists, 1 when there is none.
int Find_Default_Settings_File(const char* program_folder, char* path, size_t capacity);

// Start-up: reads the default settings file without a listing when there is
// one. IVP_READ_OK, IVP_CANNOT_OPEN when there is none (nothing reported),
// or IVP_FORMAT_ERROR after a box titled "Error Message" that names the file
// (the defaults then stay in force).
int Read_Default_Inversion_Settings(Inversion_Model* model, const char* program_folder,
                                    Survey_Data* survey, Window_Handle window);

// Keeps dampip within ip_damping_min .. ip_damping_max.
void Clamp_IP_Damping_Factor(Inversion_Model* model);
