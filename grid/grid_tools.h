// Pieces shared by the model grid tools (rotation, optimum spacings, spacing
// changes): the table of the electrodes the data use, one entry per
// electrode number.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window_types.h"

struct Draw_Context;
struct Survey_Data;

struct Unique_Electrodes {
    int64_t count = 0;
    std::vector<int32_t> number;        // electrode numbers, ascending
    std::vector<double> x, y, z;        // positions of the datum arrays (unit spacings)
    std::vector<double> h;              // elevation at the position (0 without topography)
};

// Every electrode of every datum (C1, P1, then P2 and C2 when the datum has
// them), sorted by electrode number and reduced to one entry per number.
// With grid topography the elevation of each entry is that of
// Find_Grid_Point_Elevation. When dc is not null the progress texts are
// drawn at x 10 from row *y on, 20 pixels apart; *y is left on the last.
void Build_Unique_Electrodes(const Survey_Data* survey, Unique_Electrodes* table, Draw_Context* dc, int* y);

// True when |a - b| is below tol.
inline bool Within_Tolerance(double a, double b, double tol) { return (a > b ? a - b : b - a) < tol; }

struct System_Info_Record;

// The Save dialog "Output data file" for "*.dat", then Save_Data_File. 1 when
// the file was written, 0 when the dialog was cancelled, -1 when the writer
// failed (it has told the user). *state is set to 0.
int Save_Data_As(int* state, System_Info_Record* system, Survey_Data* survey, Window_Handle window);

// The checks of the grid tools for point electrodes on a nonuniform grid:
// false after their message when no data set is loaded, or when it has no
// point electrodes or another kind of grid.
bool Point_Electrode_Grid_Ready(const Survey_Data* survey);
// After a tool changed the grid: the Save dialog offering the data file's
// name with ending (such as "_r.dat"), the written file, the advice to read
// it (not after a failed write, which the writer told), and the data set
// unloaded, as its record no longer matches any file read.
void Save_Changed_Grid_And_Unload(System_Info_Record* system, Survey_Data* survey, const char* ending,
                                  Window_Handle window);
