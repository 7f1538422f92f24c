// The real finite-difference and finite-element solves of one forward model:
// assembly into fixed-slot rows, compaction through tempfile.bin, one
// analysis and factorisation, and the electrode loop. The slot arrays are
// freed before the compressed rows are read back, so the two forms of the
// matrix never occupy memory together.
#include <cstdio>

#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/forward_model.h"
#include "forward/forward_solve.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/trace_log.h"

namespace {

// Filled by position, so the order must follow Solve_Texts. The ninth member, factor_error, is
// left out and stays null, which makes Factorise_And_Solve choose its own text for a failed
// factorisation. The series entries are used as snprintf formats and may take one int at most.
const Solve_Texts FD_Texts = {
    "FDF",
    "FDF Modeling - Setting grid",
    "FDF Modeling - Setting grid",
    "Finite-difference modelling - Setting mesh",
    "Finite-difference modelling - Setting mesh T%d",
    "Finite-difference modelling - Solving matrices",
    "Finite-difference modelling T%d - Solving matrices",
    "Finite-difference modelling - End solving matrices",
};

// The kind "FEM" ends up inside the analysis error box, while the choice between the two
// factorisation messages hangs on the fem argument. This table and fem = 1 must therefore be
// passed together.
const Solve_Texts FE_Texts = {
    "FEM",
    "FEM Modeling - Setting grid",
    "FEM modeling T%d - Setting grid",
    "Finite-element modeling - Setting mesh",
    "FEM modeling - Setting mesh T%d",
    "Finite-element modeling - Solving matrices",
    "FEM modelling T%d - Solving matrices",
    "Finite-element modeling - End solving matrices",
};

}  // namespace

// An index of 0 or below selects plain. Index 3 with "FEM modeling T%d - Setting grid" shows "FEM
// modeling T3 - Setting grid".
void Series_Status(const char* plain, const char* series, int index)
{
    if (index > 0) {
        char text[256];
        // A formatted text longer than 255 characters is cut, not overrun.
        snprintf(text, sizeof text, series, index);
        Show_Status_Message(text);
    } else {
        Show_Status_Message(plain);
    }
}

// Compaction, read-back, analysis, factorisation and the electrode loop of an
// assembled system. The record is released by the caller.
int Factorise_And_Solve(Sparse_Solver_Data* s, Inversion_Model* model, Forward_Model_Data* fd,
                        const char* folder, int fem, int want_jacobian, const Solve_Texts* t,
                        Window_Handle window)
{
    Series_Status(t->grid, t->grid_series, fd->time_series_index);
    // Reads the slots, so it has to succeed before they are freed. On failure they are still held,
    // and the caller's Release_Sparse_Solver ends the record.
    int rc = Compact_Sparse_Index(s, folder);
    if (rc != SPARSE_OK) {
        Report_Sparse_Index_Error(s, rc);
        return 1;
    }
    Free_Sparse_Slots(s);
    rc = Read_Sparse_Index(s);
    if (rc != SPARSE_OK) {
        Report_Sparse_Index_Error(s, rc);
        return 1;
    }

    Series_Status(t->mesh, t->mesh_series, fd->time_series_index);
    char text[512];
    // Must be set before the analysis call. The target lies in fd, so it outlives s, which both
    // solves below hold as a local variable.
    s->kept = &fd->kept_analysis;
    int error = Call_Sparse_Solver(s, SPARSE_PHASE_ANALYSIS);
    // Logged before the error test, so the trace gets this line even when the analysis has failed.
    if (fem && Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Number of non-zeros %lld\n", static_cast<long long>(s->iparm[17]));
    if (error != 0) {
        snprintf(text, sizeof text, "ERROR A %d\nError in setting up %s matrix.", error, t->kind);
        Report_Box(&model->forward_report, REPORT_NO_BEEP, text, "Info", BOX_OK);
        return 1;
    }
    Set_Sparse_Solver_Rhs_Count(s, fd->source_count);
    Series_Status(t->solving, t->solving_series, fd->time_series_index);
    error = Call_Sparse_Solver(s, SPARSE_PHASE_FACTOR);
    if (error != 0) {
        // A text supplied by the table wins over the two built-in ones. It is itself the format
        // and receives only the solver error.
        if (t->factor_error) {
            snprintf(text, sizeof text, t->factor_error, error);
            Report_Box(&model->forward_report, REPORT_NO_BEEP, text, "Info", BOX_OK);
        } else if (fem) {
            snprintf(text, sizeof text,
                     "Error in solving finite-element real matrix.\nError code %d\n", error);
            Report_Box(&model->forward_report, REPORT_NO_BEEP, text, "Finite-element solution real routine", BOX_OK);
        } else {
            snprintf(text, sizeof text, "ERROR B1 %d\nError in solving FDF matrix.", error);
            Report_Box(&model->forward_report, REPORT_NO_BEEP, text, "Info", BOX_OK);
        }
        return 1;
    }
    Show_Status_Message(t->solved);
    if (fem)
        fd->sort_listed = 0;
    rc = Electrode_Loop(s, model, fd, fem, want_jacobian, window);
    // Runs only after a successful electrode loop, and before the caller releases s.
    if (rc == 0)
        Keep_Sparse_Analysis(s);
    return rc;
}

// Returns 0 on success and 1 on any failure. The sparse record lives on this stack frame, so every
// exit after its initialisation has to release it.
int Forward_Model_FDF_MKL_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                             int want_jacobian, Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    Sparse_Solver_Data s;
    // Comes first because Release_Sparse_Solver is called even when the slot allocation fails.
    Init_Sparse_Solver_Parameters(&s);
    s.report = &model->forward_report;
    int rc = Allocate_Sparse_Slots(&s, 0, nx, ny, nz);
    if (rc != SPARSE_OK) {
        // Only the size error gets a box here; any other code also ends the solve with 1, but
        // without a message from this function.
        if (rc == SPARSE_ERROR_SIZE)
            Report_Box(&model->forward_report, REPORT_NO_BEEP,
                       "The finite-difference mesh is too large for the sparse solver.",
                       "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Release_Sparse_Solver(&s);
        return 1;
    }
    // Coefficients without a slot leave the matrix incomplete: such a matrix
    // is not solved (the assembly has said so).
    const FD_Stencil_Mesh mesh = FD_Stencil_Mesh_Of(m, fd->sigma);
    if (fdiff3d_coo_ll_omp(&s, &mesh) != 0) {
        Release_Sparse_Solver(&s);
        return 1;
    }
    rc = Factorise_And_Solve(&s, model, fd, folder, 0, want_jacobian, &FD_Texts, window);
    Release_Sparse_Solver(&s);
    return rc;
}

// Follows the same path as the finite-difference solve, except that want_jacobian is a pointer:
// the assembly can clear it, and the caller then sees that no Jacobian will come.
int Forward_Model_FEM_M_ll(Inversion_Model* model, Forward_Model_Data* fd, const char* folder,
                           int* want_jacobian, Window_Handle window)
{
    const Forward_Mesh* m = &fd->mesh;
    const int nx = m->lx, ny = m->ly, nz = Mesh_Level_Count(m);
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = &model->forward_report;
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Forward_Model_FEM_M_ll ll\n");
    int rc = Allocate_Sparse_Slots(&s, 1, nx, ny, nz);
    if (rc != SPARSE_OK) {
        if (rc == SPARSE_ERROR_SIZE)
            Report_Box(&model->forward_report, REPORT_NO_BEEP,
                       "The finite-element mesh is too large for the sparse solver.",
                       "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Release_Sparse_Solver(&s);
        return 1;
    }
    Series_Status("FEM Modeling - Setting matrix", "FEM Modeling T%d - Setting matrices",
                  fd->time_series_index);
    // 1: the element coefficients were not written (reported; the flag is
    // then 0 and the matrix complete); 3: cells failed, the matrix is
    // incomplete and is not solved.
    const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, fd->sigma);
    rc = fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, fd->jacobfx_path, want_jacobian, 1);
    // Only 3 stops the solve. A result of 1 goes on, and since rc is overwritten below, the caller
    // learns of it through *want_jacobian and not through the return value.
    if (rc == 3) {
        Release_Sparse_Solver(&s);
        return 1;
    }
    // The flag is read here, after the assembly, so a cleared one reaches the electrode loop as 0.
    // Copying it earlier would request a Jacobian whose element coefficients were not written.
    rc = Factorise_And_Solve(&s, model, fd, folder, 1, *want_jacobian, &FE_Texts, window);
    Release_Sparse_Solver(&s);
    return rc;
}
