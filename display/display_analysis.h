// The Display Window's per-cell analysis displays: model resolution and cell
// sensitivity of the results file (2045, 1184), the volume of investigation
// from two results files (1455, 1456) and the sensitivity of the data set to
// the ground below it (2030, with 2250).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_types.h"

struct Display_Window_Record;
struct Export_Settings_Record;
struct Inversion_Model;
struct Results_Display_Data;
struct Survey_Data;

// ---- Model resolution and sensitivity (display_resolution.cpp)

// Command 2045: the chosen resolution form of the iteration's cells drawn as
// sections (quantity 4, or 5 for the spread function).
int Display_Model_Resolution(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                             Export_Settings_Record* es, Window_Handle window);
// Command 1184: the total or per-unit-volume cell sensitivity (quantity 2),
// as read or normalised by its maximum.
int Display_Model_Sensitivity(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                              Export_Settings_Record* es, Window_Handle window);

// The resolution form that the display draws: type 0 total, 1 per unit
// volume, 2 resolution/volume ratio, 3 total index, 4 ratio index, 5 spread
// function (ip 1: of the IP model). A choice the results cannot serve (no
// spread values, no IP resolution, no per-volume values) falls back to the
// total resolution of the resistivity model. Fills values (cells entries)
// and the legend text; *quantity becomes 4, or 5 for the spread function.
// 0, or 1 when the results hold no resolution values.
int Resolution_Display_Values(const Results_Display_Data* rd, float unit_spacing, int type, int ip, float* values,
                              char* legend, int legend_size, int* quantity);
// Normalises both sensitivity arrays by their maxima (normalise 1) or puts
// back the values read (normalise 0); nothing when already in that state.
void Set_Sensitivity_Normalised(Results_Display_Data* rd, int normalise);

intptr_t TypeSensDispDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
intptr_t TypeMRDispDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// ---- Volume of investigation (display_voi.cpp)

// The VOI index of every cell from the last models of two runs whose
// reference resistivities are ref1 and ref2 (natural logarithms):
// index = |ln(r2 / r1) / (ref2 - ref1)|, normalised by its maximum (zeros when
// every index is 0), and both smoothed within each layer of (nx - 1)(ny - 1)
// cells by the mean of the cell and its neighbours in x and y. Writes the
// four arrays of cells entries: smoothed, index, normalised, smoothed
// normalised.
struct VOI_Request {
    const float* first = nullptr;         // cells: last model of the first run (ohm.m)
    const float* second = nullptr;        // cells: last model of the second run
    int64_t cells = 0;
    int nx = 0;                           // grid lines in x and y
    int ny = 0;
    float ref1 = 0;                       // ln of the reference resistivities of the runs
    float ref2 = 0;
    float* smoothed = nullptr;            // out: cells each
    float* index = nullptr;
    float* normalised = nullptr;
    float* smoothed_normalised = nullptr;
};
void Compute_VOI_Values(const VOI_Request* request);
// Command 1455: reads a second results file and, when it matches the loaded
// one, computes the VOI arrays of Export_Settings. 0 when computed.
int Read_Second_Inversion_File(int* state, Survey_Data* survey, Inversion_Model* model, Inversion_Model* comparison,
                               Display_Window_Record* dw, Export_Settings_Record* es, Window_Handle window);
// Command 1456: draws the chosen form of the VOI arrays.
int Display_VOI(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                Export_Settings_Record* es, Window_Handle window);
intptr_t TypeDispDtiDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);

// ---- Data sensitivity (display_data_sensitivity.cpp)

// Sensitivity of one electrode pair A, B to a small volume at the point
// (x, y, z) of a homogeneous half-space with buried electrodes (depths
// positive downwards): 0.25 / (4 pi^2) times the sum over the pairs (A, B),
// (A', B), (A, B'), (A', B') of r1.r2 / (|r1|^3 |r2|^3), A' and B' the images
// above the surface. A pair at zero distance from the point contributes 0.
float Halfspace_Sensitivity(float x, float y, float z, float xA, float yA, float zA, float xB, float yB, float zB);
// The same for electrodes on the surface: 0.0253303 (a.b) / (|a|^3 |b|^3).
float Surface_Sensitivity(float x, float y, float z, float xA, float yA, float xB, float yB);

// The points below the survey of command 2030: per level the positions
// x_i + k (x_{i+1} - x_i) / 4 (k = 0..3) of every grid interval and the last
// grid line, in x and in y, row by row in y, x fastest; levels one after
// another. Units of the unit electrode spacing, depths positive downwards.
struct Sensitivity_Point_Grid {
    int32_t levels = 0;
    int64_t columns = 0;                 // points along x, 4 (nx - 1) + 1
    int64_t rows = 0;                    // points along y, 4 (ny - 1) + 1
    std::vector<float> column_x, row_y;  // the positions along x and y
    std::vector<float> level_depth;      // L + 1 layer boundaries of the display
    std::vector<float> depth;            // depth of each level
};
// Most levels of one run (the per-level tables of the display hold 100).
constexpr int Max_Sensitivity_Levels = 100;
// Levels and depths of the grid for the settings: model_depths 1 takes the
// middles of the model's layers (levels capped at the model's layers),
// else levels at initial_depth, initial_depth + spacing, ... raised by 2 %
// for every electrode of a borehole data set that lies at that depth.
// 0, or 1 when the counts cannot be served (nothing allocated is kept).
int Build_Sensitivity_Point_Grid(const Survey_Data* survey, const Inversion_Model* model, int model_depths,
                                 int levels, float initial_depth, float spacing, Sensitivity_Point_Grid* grid);
// The values of one level (columns x rows entries): the sum over all data of
// the absolute sensitivity of the datum to each point, in parallel over the
// points. Returns the level's total.
double Compute_Sensitivity_Level(const Survey_Data* survey, const Sensitivity_Point_Grid* grid, int level,
                                 float* values);
// The factor that brings the largest value to at least 1000: 10^(3 -
// floor(log10(largest))) below 1000, otherwise 1.
float Sensitivity_Display_Factor(float largest);
// The sensitivity XYZ file: two header lines, then x, y, depth and value of
// every point, level after level. 0 when written whole; 1 otherwise (nothing
// left at path).
int Write_Sensitivity_XYZ_File(const char* path, const char* title, const Sensitivity_Point_Grid* grid,
                               const float* values);
// Command 2030.
int Call_Display_Sens_Data(int* state, Survey_Data* survey, Inversion_Model* model, Display_Window_Record* dw,
                           Export_Settings_Record* es, Window_Handle window);
intptr_t SensDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
// Command 2250: the Slicer-Dicer sensitivity output choices.
int Choose_SD_Sensitivity_Output(int* state, Window_Handle window);
intptr_t SDSensTextDiaProc(Window_Handle dialog, int message, intptr_t wparam, intptr_t lparam);
