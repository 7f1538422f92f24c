// The model export engine: writes the model of one iteration of a results
// file that Read_Inversion_File has read into the display records (and into
// the display buffer files rt2file_x.bin and rm2file_x.bin) in one of the
// formats chosen by a format code:
//   0 XYZ text file (export_xyz.cpp)
//   4 VTK legacy unstructured grid, with "_global.vtk" beside it when the
//     survey has global coordinates (export_vtk.cpp)
//   1 Slicer/Dicer header and float volume, 3 depth-slice volume: the model
//     sampled on a regular grid of output points (export_gridded.cpp,
//     export_interpolation.cpp)
//   2 CTech CSV with its ".gmf" surfaces file (export_ctech.cpp)
//   5 internal text file, 6 internal binary file (export_internal_files.cpp)
//   7 Voxler XYZC with the time-lapse change files, the Surfer grids of the
//     model top and bottom or the electrodes file (export_voxler.cpp)
// Other codes are refused with a message.
//
// Coordinates of the model record are in units of the unit electrode spacing
// (x and y relative to the grid origin, depth positive downwards); the files
// hold metres. Corner k of a cell: corners 1 to 4 on the top face at
// (low x, low y), (low x, high y), (high x, high y), (high x, low y), corners
// 5 to 8 below them in the same order.
//
// Every open, write and close is checked. A failed export names the file,
// shows no success box, removes what it had written of a regular file and
// returns 0; the work arrays are released on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/window_types.h"

struct Electrode_Position_Record;
struct Export_Settings_Record;
struct Inversion_Model;
struct Survey_Data;
struct System_Info_Record;

// Format codes of the engine.
enum {
    EXPORT_FORMAT_XYZ = 0,
    EXPORT_FORMAT_SLICER_DICER = 1,
    EXPORT_FORMAT_CTECH = 2,
    EXPORT_FORMAT_SLICE_VOLUME = 3,
    EXPORT_FORMAT_VTK = 4,
    EXPORT_FORMAT_INTERNAL_TEXT = 5,
    EXPORT_FORMAT_INTERNAL_BINARY = 6,
    EXPORT_FORMAT_VOXLER = 7,
};

// The arguments of one engine call. Set_Model_Export_Call fills it from the
// display records; tests and benchmarks may fill it themselves.
struct Model_Export_Call {
    Export_Settings_Record* settings = nullptr;
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    const System_Info_Record* system = nullptr;  // Batch_XYZ_Active 1: no question, no XYZ box
    int grid_type = 0;            // 0 normal, 1 non-uniform, 2 trapezoidal
    int value_kind = 0;           // 0 resistivity, 1 conductivity, 2 IP
    int format = 0;               // EXPORT_FORMAT_*
    int mesh_division = 2;        // mesh nodes per unit spacing; 3 makes finer cells thirds
    char* file_name = nullptr;    // the file to create (the "_global.vtk" name on return)
    size_t file_name_size = 0;
    int topography_mode = 0;      // 0 none, 1 topography, 2 positions along the ground surface
    // Surface height of every grid node, x fastest: (topography + shift) x
    // scale metres (the survey holds units relative to its mean height).
    const float* topography = nullptr;
    float topography_shift = 0.0f;
    float topography_scale = 1.0f;
    int ip_type = 0;              // 0 none, else the IP quantity; IP blocks follow in the buffer files
    const char* ip_unit = "";
    int iterations = 0;           // iterations held in the buffer files
    int iteration = 1;            // 1-based iteration to export
    int layers = 0;
    int nx = 0, ny = 0;           // survey grid lines
    const double* grid_x = nullptr;   // their positions (units; needed with topography)
    const double* grid_y = nullptr;
    const Electrode_Position_Record* grid_nodes = nullptr;  // trapezoidal grids: node positions (units)
    int64_t data_count = 0;       // data of one time series
    int64_t cell_count = 0;
    int series = 1;               // time series
    float unit_spacing = 1.0f;    // metres
    float spacing_ratio = 1.0f;   // y/x spacing ratio of the survey (output grid spacing)
    const float* sensitivity = nullptr;  // per cell, or null
    const char* model_file = nullptr;    // rt2file_x.bin
    const char* data_file = nullptr;     // rm2file_x.bin
    const char* title = "";
    double x_origin = 0, y_origin = 0;   // metres (modelxyzc_dbl: the global offset)
    const int32_t* layer_nx = nullptr;   // cells along x and y of every layer
    const int32_t* layer_ny = nullptr;
    const float* corner_x = nullptr;     // 8 per cell, units
    const float* corner_y = nullptr;
    const float* corner_z = nullptr;     // depth, units
    const double* corner_x_dbl = nullptr;  // modelxyzc_dbl: global corners, units
    const double* corner_y_dbl = nullptr;
    Window_Handle window = nullptr;
};

// Fills call from the display records after Read_Inversion_File: every
// argument except format, value kind, topography mode, iteration and file.
void Set_Model_Export_Call(Model_Export_Call* call, Export_Settings_Record* settings, Survey_Data* survey,
                           Inversion_Model* model, const System_Info_Record* system, char* file_name,
                           size_t file_name_size);

// The engine: 1 when the chosen format reached its normal end, 0 when it
// stopped on an error (told to the user).
int modelxyzc(const Model_Export_Call* call);
// The twin with double-precision global corners (corner_x_dbl, corner_y_dbl
// and the global offset as origin); it serves the Voxler export only.
int modelxyzc_dbl(const Model_Export_Call* call);

// Base-10 logarithm in single precision.
float Log10_Float(float value);
// Divides the cell sensitivities of the display results by their maximum
// (and the per-volume ones by theirs) unless that maximum is already 1
// within 1e-5, and marks them normalised.
void Normalise_Sensitivity(Inversion_Model* model);
// ip_column of the export settings: 1 when ip_type is 1 or more, else 0.
void Set_Export_IP_Flag(Export_Settings_Record* settings, int ip_type);

// ---- The VTK writer record ------------------------------------------------

struct VTK_Writer {
    FILE* file = nullptr;
    int binary = 0;               // 0 text output (the only value used)
    int dimension = 3;
    int cell_type = 12;           // hexahedron
    int64_t point_count = 0;      // corners listed: 8 per cell
    int64_t cell_count = 0;
    int corners_per_cell = 8;
    int ip_flag = 0;              // above 0: an "I.P." array follows the values
    char scalar_name[64] = "Resistivity";
    char title_line[96] = "Resistivity values";
    // Corner positions in metres, 8 per cell in corner order: the local set
    // and the global set (the same z in both).
    double* local_x = nullptr;
    double* local_y = nullptr;
    double* z = nullptr;
    double* global_x = nullptr;
    double* global_y = nullptr;
    // Cell values written (values, then IP values when ip_flag > 0).
    float* values = nullptr;
    float* ip_values = nullptr;
    // Merged point numbers of the listed corners, and the distinct points.
    int64_t* point_number = nullptr;
    int64_t distinct_points = 0;
};

// Defaults: no arrays, placeholder counts.
void Init_VTK_Writer(VTK_Writer* writer);
// Counts and texts for n cells, and the arrays; 0, or 1 when the memory is
// not there (the bytes needed in *bytes).
int Setup_VTK_Writer(VTK_Writer* writer, int ip_flag, int64_t n, int dimension, const char* scalar_name,
                     size_t* bytes);
// Opens name for writing ("wb" when the binary flag is 1, else "w") into the
// record; a null file is the caller's failure signal.
FILE* Open_Export_File(VTK_Writer* writer, const char* name);
// Writes the whole file from the local (coordinate_set 0) or the global (1)
// corners, the values and the IP values times ip_scale, and closes it.
// 0 when written and closed, 1 on a write or close failure.
int Write_VTK_Unstructured_Grid(VTK_Writer* writer, int coordinate_set, float ip_scale);
// Releases the record's arrays (safe to call twice).
void Free_Export_Arrays(VTK_Writer* writer);

// Numbers the count points (x[i], y[i], z[i]) as the first-match rule does:
// a point takes the number of the first earlier distinct point whose x, y and
// z each differ from it by less than tolerance, or else the next new number.
// Found through a hash on the coordinates quantised to steps of a few
// tolerances, so the cost grows with the count, not its square. number receives count values;
// returns the number of distinct points, or -1 when the memory is not there.
int64_t Merge_Export_Points(int64_t count, const double* x, const double* y, const double* z, double tolerance,
                            int64_t* number);

// ---- Geometric interpolation -----------------------------------------------

// One point with two carried values (x, y, z, value, second value).
struct Export_Point {
    float x = 0, y = 0, z = 0, value = 0, value2 = 0;
};
// Four corners in ring order (either orientation).
struct Export_Quad {
    Export_Point corner[4];
};
// Bounding rectangle of one quadrilateral.
struct Quad_Bounds {
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// Value at (px, py) inside the quadrilateral of corners cx, cy with values
// cv (elements 0 to 3; element 4 is overwritten with element 0), from the
// four triangles around the centre. 1 when a triangle holds the point, else 0
// with *value = -9999.
int Interpolate_In_Quadrilateral(float cx[5], float cy[5], float cv[5], float px, float py, float* value);
// The z interpolated in the first quadrilateral that holds the point, else
// the z of the nearest corner (distances in whole units, under 1,000,000).
// 1 with *found 1, or 0 with *found 0 and *value unchanged.
int Find_Quadrilateral_Value(float px, float py, const Export_Quad* quads, const Quad_Bounds* bounds,
                             int64_t count, float* value, int* found);
// Copies the corners of quadrilateral index into c0..c3 and sets its bounds.
void Set_Quadrilateral_Bounds(const Export_Quad* quads, Quad_Bounds* bounds, int64_t index, Export_Point* c0,
                              Export_Point* c1, Export_Point* c2, Export_Point* c3);
// Inverse-distance (fourth power) mean of the n values at (px, py); the value
// of a point within about 0.056 units is taken as it is. n at least 1.
float Inverse_Distance_Value(int64_t n, float px, float py, const float* x, const float* y, const float* values);
// Two tables of values at the nodes of an nx x ny grid (x fastest), the
// grid lines in unit spacings, and how the model's cells divide the grid:
// finer_layers above 0 when layers have cells finer than the grid, division 3
// for thirds of a grid interval, else halves.
struct Grid_Node_Tables {
    int64_t nx = 0;
    int64_t ny = 0;
    const float* grid_x = nullptr;
    const float* grid_y = nullptr;
    const float* table_a = nullptr;
    const float* table_b = nullptr;
    int finer_layers = 0;
    int division = 2;
};
// Reads the tables at (*x, *y), snapped to thirds (division 3) or halves of
// a grid interval, and writes the two values back into *x and *y (table_a
// into *x). Points beyond the outer grid lines are clamped to the outer
// interval.
void Bilinear_Grid_Value(const Grid_Node_Tables* g, double* x, double* y);

// ---- Voxler data and electrodes files --------------------------------------

// The electrodes in use, each with a colour value, in the file named like
// file_name cut at its extension followed by "_data_electrodes.dat" (depth
// above 0.01: two bounding rows follow, the lower at -depth metres) or
// "_electrodes.dat". 0, or 1 after naming the file that failed.
int Write_Electrodes_File(const Survey_Data* survey, const char* file_name, double depth);
// The default name of the data file: the data file name with
// "_voxler_app_res.dat", "_voxler_log10_app_res.dat", "_voxler_app_cond.dat",
// "_voxler_log10_app_cond.dat" or "_voxler_app_ip.dat". 0, or 1 when too long.
int Voxler_Data_File_Name(char* out, size_t capacity, const char* data_file, int kind, int log_option);
// The value written for a datum: kind 0 the apparent resistivity, 1 the
// conductivity (100 for a zero resistivity), each as log10 with the log
// option (-1 when not positive); other kinds the IP value x 1000.
float Voxler_Data_Value(float app_res, float ip, int kind, int log_option);
// The measured data of the survey as a Voxler XYZC file, then its
// electrodes file. 0, or 1 after naming the file that failed.
int Write_Voxler_Data_File(const Survey_Data* survey, int kind, int log_option, const char* file_name);

// The electrodes in use with their heights, in base_name with its last
// extension replaced by "_electrodes_topo.dat": grid, borehole, long and
// point electrodes in that order (x, y in metres, z = stored z x unit
// spacing, colour 1000000.0), then two rows spanning the survey box from
// one spacing outside the origin at the lowest z to one spacing beyond
// (x_max, y_max) at the highest. 0, or 1 after naming the file that failed.
int Write_Electrodes_Topo_File(const Survey_Data* survey, const char* base_name);
// rows lines of count - 1 comma-separated items, each line starting again
// at the running index's value on entry: each item the value at the index
// written twice ("%11.4e,%11.4e"), four times when rows is 4; the index
// advances by one per item (it ends one row's worth on). Nothing when rows
// is below 1; empty lines when count is below 2. 0, or 1 on a write failure.
int Write_Repeated_Value_Rows(FILE* file, const float* values, int64_t count, int rows, int64_t* index);

// ---- Commands ---------------------------------------------------------------

// The XYZ export of the display records: format 0, value kind 0, the
// survey's topography mode, the iteration chosen in the export settings, to
// file_name. The menu command comes with the export commands; batch runs
// call it with the results path and ".xyz". The engine's result.
int Export_Model_XYZ(Export_Settings_Record* settings, Survey_Data* survey, Inversion_Model* model,
                     const System_Info_Record* system, const char* file_name, Window_Handle window);
