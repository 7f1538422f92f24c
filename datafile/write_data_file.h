// Writers of the survey data file (.dat) and the section writers that the
// results-file writers share.
//
// Save_Data_File writes the whole data set of a record (or the part inside
// the trim rectangle); Write_Data_File writes the data whose selection flag
// is 1 with IP values given by the caller. Both write exactly the layout that
// Read_Data_File reads back (datafile/datafile.h): the saved file reads into
// the same data set.
//
// Units: the record holds positions in model units (relative to xmin, ymin,
// divided by spxx, y by spxx too); the writers turn them back into metres:
// x = X spxx + xmin, y = Y spxx + ymin, z = Z spxx. Surface elevations (grid
// electrodes, point electrodes, topography, the water surface of an
// underwater survey) are held relative to zaverage and written as
// (Z + zaverage) spxx.
//
// What the reader changed in memory is written as the file gave it: the
// values of a time-lapse set at their own data with 0 where a datum was
// missing (the reader compacts such a set or fills it with means), "*" for a
// missing IP reading, the current and potential roles that the reader
// exchanged (Wenner-Schlumberger with automatic re-sorting, P1/P2 of data
// kept with a negative geometric factor), movement ranges as elevations.
// A borehole set converted to subsurface point electrodes is written as a
// general array on its grid lines.
//
// Files are written with LF line ends in the C locale, into a temporary file
// beside the target that replaces it only when every write succeeded: a
// failed save never leaves a half-written file in place of a good one. On any
// failure the writer shows one "File Error" box naming the file and returns
// 1; the caller reports nothing more. 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Survey_Data;

// The whole data set (or the trimmed part when trim_limits is 1). The path
// in the caller's buffer (capacity bytes) gets the extension ".dat" first and
// keeps it. A trimmed save leaves the trim tags and counts in the record
// (trim_line_flag holds the tags of the first 1000 lines of each direction;
// ngridx_trim, ngridy_trim, trim_data_count, trim_point_count, trim_topo)
// and turns trim_limits off when fewer than 3 lines remain in a direction.
int Save_Data_File(Survey_Data* survey, char* path, size_t capacity);

// The data whose flag in selected (num_data bytes) is 1, with the IP values
// of ip_values (datum i of series s at i + s num_data, in the survey's IP
// quantity, as the caller holds them). topo_scaling 1 writes grid topography
// as elevations in metres, 0 as the record holds it. The path is used as
// given. Values and errors of resistance data (data_type 1) are written in
// file units, as Save_Data_File writes them.
int Write_Data_File(Survey_Data* survey, int topo_scaling, const char* selected,
                    const float* ip_values, const char* path);

// ---- Section writers of Save_Data_File, in file order. They write to
// survey->writer_file; a write error shows in ferror of the stream.

// Title to the IP header.
void Print_Grid(Survey_Data* survey);
void Print_Trapezoidal_Grid(Survey_Data* survey, FILE* file);
void Print_Nonuniform_Grid(Survey_Data* survey, FILE* file);
void Print_Long_Point_Electrodes(Survey_Data* survey, FILE* file);
// Sets the grid-line tags and counts of a trimmed save (writes nothing).
void Print_Nonuniform_Grid_Trim(Survey_Data* survey);
// The time-lapse and error-estimate headers and the data lines.
void Print_Time_Lapse_Data(Survey_Data* survey);
// Topography, fixed regions, the underwater or floating-electrode survey,
// sharp boundaries and temperature.
void Print_Topography(Survey_Data* survey);

// ---- Units of the written files, shared with the results-file writers: the
// record holds positions in model units (relative to the grid origin xmin,
// ymin, in units of the x spacing spxx), the files hold the survey's own.
double X_Out(const Survey_Data* survey, double x);
double Y_Out(const Survey_Data* survey, double y);
double Z_Out(const Survey_Data* survey, double z);
// Surface elevations are held relative to zaverage.
double H_Out(const Survey_Data* survey, double z);

// ---- Section writers shared with the results-file writers.

// User-defined layer depths (nothing when fewer than 3 are set).
void Print_User_Layer_Depths(const Survey_Data* survey, FILE* file, double spxx);
// The global-coordinates section (nothing unless global_coords is 1).
void Print_Global_Coordinates(const Survey_Data* survey, FILE* file);
// The grid section as Print_Grid writes it.
void Print_Grid_Section(Survey_Data* survey, FILE* file);
// The fixed last region of the sharp boundaries.
void Print_Last_Region_Settings(const Survey_Data* survey, FILE* file);
// The tank section (nothing unless tank_model is 1).
void Print_Tank_Boundaries(const Survey_Data* survey, FILE* file);
// The listing of measured and calculated values of the first series
// (calc_ip may be null when the data set has no IP values).
void Print_Output_Listing(const Survey_Data* survey, FILE* file, const float* calc_res,
                          const float* calc_ip);

// The file code of an internal array code (data_type decides 12 or 13) and
// of an internal general-array arrangement.
int File_Array_Code(uint32_t array_type, uint32_t data_type);
int File_Arrangement_Code(uint32_t array_subtype);
