// Pseudosection plotting positions of the data of a results file read into
// the Display Window.
//
// For every grid line of the survey the data whose electrodes all lie on it
// get a plotting position along the line (the array's midpoint), an electrode
// spacing a, an n factor and a pseudodepth (median depth of investigation),
// and are grouped into pseudosection levels, each sorted by midpoint. Lines
// along x (one per y grid line) go to sortfile_x.bin, lines along y to
// sortfile_y.bin; a line without data has no record. Positions, spacings and
// pseudodepths are in unit electrode spacings relative to the grid origin.
//
// Record of one line (v points, g levels), raw little-endian 4-byte values:
//   midpoints[v], spacings[v], measured[v], n factors[v], pseudodepths[v]
//   (float); datum indexes[v] (int32, 0-based); points per level[g] (int32);
//   measured IP[v], calculated[v], calculated IP[v] (float).
// Points are in plotting order: level after level, each by rising midpoint;
// reversed pole-dipole data (negative n) follow all forward levels.
#pragma once

#include <cstdint>

struct Survey_Data;
struct Results_Display_Data;

constexpr int Plot_Line_Capacity = 1024;

// The counts a reader needs to walk one of the two files: per recorded line,
// in file order.
struct Plot_Line_Table {
    int32_t lines = 0;
    int32_t points[Plot_Line_Capacity] = {};
    int32_t levels[Plot_Line_Capacity] = {};
    int32_t forward_levels[Plot_Line_Capacity] = {};
    int32_t reversed_points[Plot_Line_Capacity] = {};
    float position[Plot_Line_Capacity] = {};   // y of a line along x, x of a line along y
};

struct Plot_Line_Tables {
    Plot_Line_Table along_x;
    Plot_Line_Table along_y;
    // 1 for pole-dipole data (array 6) whose lines hold both the forward and
    // the reverse arrangement: the display can show either.
    int32_t pole_dipole_lines = 0;
};

// Median depth of investigation over a, by n: one value for n = 0.25, one
// for n = 0.5 and one for each whole n from 1 to length.
struct Depth_Factor_Table {
    float quarter = 0;
    float half = 0;
    float whole[50] = {};   // whole[k] for n = k, 1 <= k <= length
    int length = 0;
};

void Set_Depth_Factors_Wenner_Schlumberger(Depth_Factor_Table* table);
void Set_Depth_Factors_Pole_Dipole(Depth_Factor_Table* table);
void Set_Depth_Factors_Dipole_Dipole(Depth_Factor_Table* table);
// Linear interpolation in the table; beyond its last entry the last step goes on.
float Interpolate_Depth_Factor(const Depth_Factor_Table* table, float n);
// Rounded to 0.001, halves away from zero.
float Round_To_Thousandth(float value);

// Writes both files and fills the tables. data supplies the calculated and IP
// values (null: zeros). 0 on success; 1 when a file could not be written or
// the work memory could not be had (reported).
int Compute_Data_Plot_Positions(const Survey_Data* survey, const Results_Display_Data* data,
                                Plot_Line_Tables* tables, const char* file_x, const char* file_y);
