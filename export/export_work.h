// The work record of one engine call, shared by the engine and its format
// writers. Internal to export/.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "export/export.h"

struct Results_Display_Data;

struct Export_Work {
    const Model_Export_Call* call = nullptr;
    const Results_Display_Data* results = nullptr;  // sensitivity and resolution columns (may be null)
    int64_t cells = 0;
    int64_t series = 1;
    int64_t data = 0;
    int topography_mode = 0;
    int division = 2;              // finer cells are halves (2) or thirds (3) of a grid interval
    int finer_layers = 0;
    int quiet = 0;                 // a batch export: no question, no XYZ box
    // Corners (8 per cell, units): x and y relative to the origin, z the
    // depth or, with topography, the elevation. Double, so that corners of a
    // survey laid out at 1e5 to 1e7 m keep their centimetres.
    double* corner_x = nullptr;
    double* corner_y = nullptr;
    double* corner_z = nullptr;
    // Cell centres in metres (x, y with the origin; z depth or elevation).
    double* centre_x = nullptr;
    double* centre_y = nullptr;
    double* centre_z = nullptr;
    // The chosen iteration: series x cells values, then the IP values.
    float* values = nullptr;
    float* ip_values = nullptr;
    // Calculated data (first series) of the chosen iteration.
    float* calculated = nullptr;
    float* calculated_ip = nullptr;
    float* psf_metres = nullptr;   // point-spread value x unit spacing, or null
    // The output file.
    FILE* file = nullptr;
    int write_failed = 0;
    char path[1024] = "";
};

// The regular output grid of formats 1, 2 and 3 and the interpolation of
// topography and model values onto it (export_interpolation.cpp). Positions
// in units of the unit spacing, x and y relative to the survey origin, z the
// corner elevation (growing upwards).
struct Export_Grid {
    // Spacing s along x, y and z, the extents of all cell corners, the counts.
    float s = 1;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
    int64_t nX = 0, nY = 0, nZ = 0;
    // Surface (top faces of the top layer) and base (bottom faces of the
    // deepest layer) quadrilaterals with their extensions out to XE, YE.
    Export_Quad* surface = nullptr;
    Quad_Bounds* surface_bounds = nullptr;
    int64_t surface_count = 0;
    Export_Quad* base = nullptr;
    Quad_Bounds* base_bounds = nullptr;
    int64_t base_count = 0;
    int64_t quad_capacity = 0;
    // Per output column (i + j nX): model top and bottom elevations, inside flag.
    float* model_top = nullptr;
    float* model_bottom = nullptr;
    int16_t* inside = nullptr;
    // Interpolation points, sorted by x: one per cell at its centre, then
    // one under each cell of the deepest layer.
    Export_Point* points = nullptr;
    int64_t point_count = 0;
    float half_width = 0;          // search half-width w in x
    int narrow = 0;                // 1: windowed search (more than 8 grid lines along x)
    int grid_lines_x = 0;          // nx of the survey: sets the halving steps
    int extend = 0;                // 1: values continue below the model base
    int ip = 0;                    // 1: IP values are interpolated too
    int nearest = 0;               // 1: each point takes the value of the nearest cell centre (depth slices)
    float value_max = 0, ip_max = 0;
    // One level: nX x nY values and IP values.
    float* level = nullptr;
    float* level_ip = nullptr;
    // Per-thread distance work arrays, each point_count + 1 long.
    float* distances = nullptr;
    int threads = 0;
};

// The output spacing: d from the larger top-layer cell count, s = 1/d for a
// y/x spacing ratio of at least 1, otherwise ratio/d.
float Export_Output_Spacing(int64_t top_cells_x, int64_t top_cells_y, float ratio);
// Points along x or y over [low, high] (levels 0), or levels along z (levels 1).
int64_t Export_Output_Count(float low, float high, float s, int levels);
// Spacing, extents and counts from the work's corners. 0, or 1 when the grid
// is empty or too large to count.
int Set_Export_Output_Grid(const Export_Work* w, Export_Grid* g);
// Steps 1 to 3: the surface and base sets and every column's model top,
// bottom and inside flag. 0; 1 on a memory failure (reported); 2 when the
// topography could not be interpolated ("Error in interpolating topography"
// shown).
int Build_Export_Surfaces(const Export_Work* w, Export_Grid* g);
// The per-column arrays and the two level arrays, (nX + 1)(nY + 1) each.
// 0, or 1 with "Insufficient memory space for this option..." shown.
int Allocate_Export_Columns(Export_Grid* g);
// Step 4: the interpolation points with values[c] and ip_values[c] (ip_values
// null: no IP), sorted by x, the search width, the largest values, and the
// distance work of up to threads threads. 0, or 1 on a memory failure
// (reported).
int Build_Interpolation_Points(const Export_Work* w, Export_Grid* g, const float* values, const float* ip_values,
                               int threads);
// Fills g->level (and g->level_ip) for the level at elevation z, rows shared
// among up to g->threads threads with a static schedule.
void Fill_Export_Level(Export_Grid* g, float z);
// One row of a level (row j): nX values written from offset j nX on.
void Interpolate_Row_Values(const Export_Grid* g, int64_t row, float z, float* distances);
// Releases every array of the grid.
void Free_Export_Grid(Export_Grid* g);
// Progress text: drawn at (8, 8) in the window when it is shown, else on the
// status line.
void Export_Progress(const Export_Work* w, const char* text);

// Formatted output into the work's file; a failed write is remembered.
void Export_Print(Export_Work* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes and closes the work's file and puts it in place of any earlier
// file of its name; 0, or 1 when a write or the close failed (the earlier
// file is then left as it was).
int Close_Export_Output(Export_Work* w);
// Flushes and closes a side file opened with Open_Output_File and puts it in
// place; ok false says a write failed already. 0, or 1 with the failure
// reported and the earlier file left as it was.
int Finish_Export_File(FILE* f, bool ok, const char* path);
// "Error in writing the file\n<path>.\n..." (title "Error Message").
void Report_Export_Write_Failure(const char* path);
// The size of the file at path in bytes, or -1 when it cannot be opened.
int64_t Export_File_Bytes(const char* path);
// count floats of the file at path, starting offset floats in. 1 when all
// of them were read, 0 otherwise.
int Read_Export_Floats(const char* path, int64_t offset, float* values, int64_t count);
// Takes back a file of an export that failed later: removed only when this
// export created it (devices, links and files that stood there before are
// left alone). The file being written needs no removal: it is never put in
// place unless complete.
void Remove_Partial_Export(const char* path);
// The information box of a finished export, unless quiet.
void Report_Export_Saved(const char* path, const char* title);
// The error box of a CTech table whose surfaces file (its name with ".gmf")
// would be the table itself.
void Tell_CTech_Surfaces_Replace_Table(const char* path);

// The format writers; each returns 1 at its normal end, 0 after a failure
// that it has told the user about (its files closed, partial files removed).
int Write_XYZ_Model(Export_Work* w);
int Write_VTK_Model(Export_Work* w);
int Write_Internal_Model_File(Export_Work* w, int binary);
int Write_Gridded_Model(Export_Work* w);   // formats 1 and 3
int Write_CTech_Model(Export_Work* w);
int Write_Voxler_Model(Export_Work* w, int global_corners);
