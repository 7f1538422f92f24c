// Turning the model grid of a data set with arbitrary point electrodes on a
// nonuniform grid so that a regular grid along the turned axes needs as few
// nodes as possible. The turned data set is saved as a new data file with
// three global-coordinate reference points that map its local coordinates
// back onto the coordinates of the file that was read.
//
// Positions are in unit spacings relative to the survey origin (see
// shell/survey_data.h); the turn is about local (0, 0). Angles in radians.
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Survey_Data;
struct System_Info_Record;

// Converts between radians and degrees.
constexpr double Radians_To_Degrees = 57.29577951;

// x cos a - y sin a, with *new_y = x sin a + y cos a. cos and sin are taken
// in single precision of the single-precision angle, the products in double.
double Rotate_Point(double* new_y, double x, double y, float angle);

// The angle search of Try_Angles_Min_Grid_Size: the positions, the grid
// spacings, room for the counts of every angle tried and the choice.
struct Grid_Angle_Search {
    const double* x = nullptr;        // n positions (unit spacings)
    const double* y = nullptr;
    int64_t n = 0;
    float spacing_x = 1;
    float spacing_y = 1;
    int32_t* lines_x = nullptr;       // receive, for each angle, the x and y line counts
    int32_t* lines_y = nullptr;
    int64_t* nodes = nullptr;         // and the node count
    int32_t nx = 0;                   // out: the line counts of the chosen angle
    int32_t ny = 0;
    double angle = 0;                 // out: the chosen angle
};

// For each of the m angles, the x and y line counts and the node count of a
// regular grid with the given spacings over the n positions turned by it.
// The angle with the fewest nodes is chosen (the first of equal minima);
// when later angles give the same minimum, the angle in the middle of the
// first and the last of them is taken. Writes the chosen angle to
// search->angle and its line counts to search->nx, ny.
void Try_Angles_Min_Grid_Size(const double* angles, int m, Grid_Angle_Search* search);

// The elevation at position (x, y): the grid topography of the first node
// within the node tolerance, else the elevation of the first point electrode
// within it, else 0.
double Find_Grid_Point_Elevation(const Survey_Data* survey, double x, double y);

// Searches the angle (mode 0 automatically, mode 1 with the angle confirmed or
// typed in UserAngleMinDiaBox), rebuilds the grid lines and turns every
// stored position. 0 when the data set was turned; 1 when it was refused
// with a message (more grid lines or point electrodes than the arrays hold),
// the record then being unchanged. *angle_out receives the angle used.
int Find_Minimum_Model_Grid(Survey_Data* survey, int mode, Window_Handle window, double* angle_out);

// The commands "Rotate model grid to minimize grid size" (mode 0) and
// "Rotate model grid with user defined angle" (mode 1): checks, the turn,
// the Save dialog for "<name>_r.dat", then the data set is unloaded.
void Rotate_Model_Grid_Command(System_Info_Record* system, Survey_Data* survey, int mode, Window_Handle window);
