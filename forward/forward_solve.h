// The steps that the real and complex solves of a forward model share once
// their matrix is assembled: compaction through tempfile.bin, read-back,
// analysis, factorisation and the electrode loop (Electrode_Loop, which
// solves complex systems when the record's complex_matrix is 1).
#pragma once

#include "platform/window_types.h"

struct Run_Report;
struct Sparse_Solver_Data;
struct Inversion_Model;
struct Forward_Model_Data;
struct Survey_Data;
struct System_Info_Record;

// Status texts of one kind of solve; the *_series forms take "T%d".
struct Solve_Texts {
    const char* kind;         // "FDF", "FEM", "complex FDF", "complex FEM" (in "ERROR A")
    const char* grid;         // status before the compaction
    const char* grid_series;  // the same with "T%d"
    const char* mesh;
    const char* mesh_series;
    const char* solving;
    const char* solving_series;
    const char* solved;
    // Box text of a failed factorisation with "%d" for the solver error;
    // null: the real solves' own texts.
    const char* factor_error = nullptr;
};

// Shows plain, or series formatted with index when index is above 0.
void Series_Status(const char* plain, const char* series, int index);

// Compaction, read-back, analysis, factorisation and the electrode loop of an
// assembled system (fem 0 finite differences, 1 finite elements). The record
// is released by the caller. 0, or 1 after a message.
int Factorise_And_Solve(Sparse_Solver_Data* s, Inversion_Model* model, Forward_Model_Data* fd,
                        const char* folder, int fem, int want_jacobian, const Solve_Texts* t,
                        Window_Handle window);

// The electrode numbering of a forward model (grid, borehole, long, then
// point electrodes, into the survey's first_*_elec and nelec and fd->nelec)
// and the paths of its work files in the buffer folder, the Jacobian work
// file named jacobian_name. 0; 1 after the message, in report, that the
// buffer folder's name is too long.
int Set_Forward_Electrodes_And_Files(System_Info_Record* si, Survey_Data* survey, const Inversion_Model* model,
                                     Forward_Model_Data* fd, const char* jacobian_name, Run_Report* report);
