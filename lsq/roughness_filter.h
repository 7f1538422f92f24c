// The roughness (flatness) filter R of the smoothness-constrained least-squares
// step, its storage in Inversion_Model and its buffer file.
//
// R is symmetric, sparse and positive semi-definite over the model parameters
// (natural logarithms of resistivity, or IP values, so R is dimensionless):
//     R = sum over d in {x, y, z} of Q_d' W_d Q_d  + diagonal damping terms,
// Q_d the difference operator of direction d (lsq/directional_roughness.h).
// The least-squares step adds damp * R to the normal equations and
// -damp * R (m - mref) to the right-hand side.
//
// Storage (compressed rows, every index 1-based): filter_row_starts[i-1] is
// the position (from 1) of the first entry of row i in filter_columns and the
// value arrays, filter_row_starts[N] = entries + 1. A row holds one triangle,
// the diagonal included and zeros left out: the diagonal and the columns to
// its right when botharray is at most 4 (always so for the direct solutions),
// the columns to its left and then the diagonal when botharray is 5 or more.
// filter_values holds the resistivity filter, filter_values_ip the IP filter;
// both share the pattern of the filter built last.
//
// Cells are numbered from 1 with x fastest, then y, then layers from the top:
// cell (ix, iy, k) is ix + nx (iy - 1) + nx ny (k - 1), nx and ny one fewer
// than the grid lines.
//
// Filter file (space_filter_file.bin and its copies flatfil_file_res.bin,
// flatfil_file_ip.bin), raw little-endian, no header beyond the count:
//     int32 n; int32 row starts[n + 1]; int32 columns[row starts[n]];
//     float values[row starts[n]]
// The last column and value (position row starts[n]) belong to no row.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Inversion_Model;
struct Run_Report;

// Arguments of one filter build (see flatfilch).
struct Flatfilch_Args {
    const float* model_vector = nullptr;      // all series: log resistivity or IP values
    float cutoff = 0.01f;                     // epsilon of the robust (L1) model constraint
    int robust = 0;                           // 1: robust model constraint for this build
    int storage_mode = 2;                     // botharray
    float* values = nullptr;                  // filter_values or filter_values_ip
    int reference_flag = 0;                   // use_reference_model(_ip)
    float reference_damping = 0;              // reference-model damping factor
    float reference_value = 0;                // constant reference (log resistivity or IP)
    float damping = 0;                        // current damping factor (fmarq / ip_fmarq)
    const float* fixed_region_weights = nullptr;  // per cell (may be null: 1)
    float time_damping = 0;                   // cross-time damping factor
    int model_kind = 0;                       // 0 resistivity, 1 IP
    const float* reference_model = nullptr;   // per cell (used when read_initial_model is 1)
    Run_Report* report = nullptr;             // takes the messages of a failure
};

// Builds R for every series into the filter arrays of the model record and,
// for a time-lapse data set inverted together under a time constraint, merges
// the time filter into it; otherwise saves it to its buffer file when asked.
// 0 on success; 1 when a work array cannot be allocated or the filter arrays
// are too small (reported; the filter arrays are then not valid); 2 when a
// filter file cannot be written (reported).
int flatfilch(Survey_Data* survey, Inversion_Model* model, const Flatfilch_Args* args);

// Filter arrays for a run of `series` time series of `components` model
// kinds (2 when resistivity and IP form one vector), sized from nparams and
// the filter options (timelapse_constraint adds room for the blocky time
// filter). All zero-filled; the capacities are kept in the record. 0, or 1
// after filling the memory needed into report (nothing is then left
// allocated).
int Allocate_Filter_Arrays(Inversion_Model* model, int series, int components, int grid_lines_x,
                           int grid_lines_y, Run_Report* report);
void Free_Filter_Arrays(Inversion_Model* model);

// Keeps a copy of one direction operator (0 x, 1 y, 2 z) for the L-curve;
// nothing unless use_lcurve is 1. rows is model_cells.
void Store_Flatness_Filter_Direction(Inversion_Model* model, int direction, int64_t rows,
                                     const int32_t* row_starts, const int32_t* columns,
                                     const float* values);

// Writes a filter file of n rows from 1-based CSR arrays (the padding column
// and value after the last entry are written as 0). 0, or 1 when the file
// cannot be created or written.
int Write_Space_Filter_File(const char* path, int32_t n, const int32_t* row_starts,
                            const int32_t* columns, const float* values);

// Reads a filter file into caller-owned arrays and returns n; -1 when the
// file cannot be opened ("Cannot open space filter file\n%s" into report), -2 when it is
// shorter than its counts say or its counts are not valid, -3 when the arrays
// given are too small (row capacity: entries of row_starts; entry capacity:
// entries of columns and of values).
int Read_Space_Filter_File(const char* path, int32_t* row_starts, int32_t* columns,
                           float* values, int64_t row_capacity, int64_t entry_capacity, Run_Report* report);

// Layer weight: w f for layer 1, w (1 + (f - 1) p(L)) for layers 2 to
// first_layer_damping_layers, w deeper; only when first_layer_damping is 1 and
// 1 < f < 100 (f = first_layer_damping_factor).
float Get_Layer_Damping_Factor(const Inversion_Model* model, int layer, float weight);

// Adds the cell's sensitivity damping weight minus 1 to *value when
// use_sensitivity_damping > 0 (cell from 0).
void Add_Sensitivity_Damping_Weight(const Inversion_Model* model, int64_t cell, float* value);

// Direction weights of the x, y and z operators from vh_filter_ratio,
// x_filter_weight and y_filter_weight (before the diagonal normalisation).
void Filter_Direction_Weights(const Inversion_Model* model, float* x_weight, float* y_weight,
                              float* z_weight);
// Side factor b that strengthens the rows of cells at the x and y sides.
float Filter_Side_Factor(const Inversion_Model* model, const Survey_Data* survey);
// The normalisation of the direction weights chosen by the diagonal options.
float Diagonal_Filter_Normalisation(const Inversion_Model* model);

// Per-cell damping, x, y and z weights (cells values each) from the cell
// corners and the layer depths, each clamped to [0.5, 2]; all 1 with
// uniform_filter_weights on or without corner arrays.
void Cell_Filter_Weights(const Inversion_Model* model, int nx, int ny, int nl, float* damping,
                         float* wx, float* wy, float* wz);
