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

// Formatted output into the work's file; a failed write is remembered.
void Export_Print(Export_Work* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes and closes the work's file; 0, or 1 when a write or the close failed.
int Close_Export_Output(Export_Work* w);
// "Error in writing the file\n<path>.\n..." (title "Error Message").
void Report_Export_Write_Failure(const char* path);
// Removes a partly written regular file (devices and links are left alone).
void Remove_Partial_Export(const char* path);
// The information box of a finished export, unless quiet.
void Report_Export_Saved(const char* path, const char* title);

// The format writers; each returns 1 at its normal end, 0 after a failure
// that it has told the user about (its files closed, partial files removed).
int Write_XYZ_Model(Export_Work* w);
int Write_VTK_Model(Export_Work* w);
int Write_Internal_Model_File(Export_Work* w, int binary);
