// Export_Settings: the names of the two slice buffer files, the four per-cell
// arrays of the volume-of-investigation and slice displays, the depth-slice
// display state and the options of the model and data export dialogs, kept
// from one use to the next.
#pragma once

#include <cstdint>

struct System_Info_Record;

struct Export_Settings_Record {
    char current_slice_file[1024] = "";   // the slice file in use (blksfile_name once the display is set up)
    char blksfile_name[1024] = "";        // buffer folder + "blksfile"
    char slicefile_name[1024] = "";       // buffer folder + "slicefile"
    // Choices of the model export commands of the Display Window, kept from
    // one command to the next (every export dialog opens on them).
    int32_t value_kind = 0;               // Voxler/VTK quantity: 0 resistivity, 1 conductivity, 2 I.P.,
                                          // 3 resistivity and I.P.
    int32_t value_type = 0;               // 1-based choice of the export dialogs; 0 none
    int32_t log_values = 0;               // 0 values, 1 base-10 logarithms
    int32_t binary_values = 0;            // Slicer/Dicer values: 0 text, 1 a ".bin" volume
    int32_t model_kind = 0;               // RockWorks and Slicer/Dicer: 0 resistivity, 1 conductivity, 2 I.P.
    int32_t interpolated_layers = 1;      // Slicer/Dicer: 0 actual layers, 1 interpolated layers
    int32_t uniform_spacing = 0;          // Slicer/Dicer: 0 non-uniform, 1 uniform
    int32_t sd_sens_format = 0;           // 0 binary, 1 text
    int32_t sd_sens_save = 0;             // 0 no, 1 yes
    int32_t points_per_spacing = 5;       // Slicer/Dicer points per unit electrode spacing, 2 to 10
    int32_t selected_iteration = 1;       // the iteration shown and exported (1..iterations)
    int32_t selected_series = 1;
    int32_t slice_files_written = 0;      // 1 once the slice files exist
    float model_elev_min = 0.0f;
    float model_elev_max = 0.0f;
    float slice_elevation = 0.0f;
    float ground_elev_min = 0.0f;
    float ground_elev_max = 1.0f;
    float* voi_value_a = nullptr;         // per-cell arrays of the volume-of-investigation display
    float* voi_value_b = nullptr;
    float* voi_value_c = nullptr;
    float* voi_value_d = nullptr;
    int32_t with_topography = 0;          // Voxler model: 0 without, 1 with topography
    int32_t export_format = 0;            // format code of the last Voxler (7) or VTK (4) export
    int32_t timelapse_change_type = 1;    // 0 relative, 1 logarithmic change
    int32_t save_global = 0;              // 1 model values in global coordinates (Voxler and VTK)
    // Fields of the model export engine (export/export.h).
    int32_t ip_column = 0;                // 1 when the exported data carry IP values
    int32_t voi_computed = 0;             // 1 once voi_value_a (original) and voi_value_b
                                          // (normalised) hold the VOI of every cell
};

extern Export_Settings_Record Export_Settings;

// The defaults (the name buffers are part of the record). Touches no file.
void Init_Batch_Record(Export_Settings_Record* rec);
// Releases whatever the record still holds (the arrays).
void Release_Batch_Record(Export_Settings_Record* rec);

// blksfile_name and slicefile_name from the buffer folder.
void Set_Slice_File_Names(Export_Settings_Record* rec, const System_Info_Record* si);
// Clears slice_files_written and value_type, current_slice_file := blksfile_name,
// and allocates the four per-cell arrays of count floats (zeroed). 1 when
// memory is short (reported; no array kept).
int Allocate_Slice_Buffers(Export_Settings_Record* rec, int64_t count);
// Removes the slice files when they were written, then frees the arrays.
void Release_Slice_Buffers(Export_Settings_Record* rec);
