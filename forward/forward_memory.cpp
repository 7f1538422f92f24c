// The memory check before a run: the sparse direct solver's own forecast of
// the memory it needs to factorise the run's mesh matrix, from its analysis
// of a matrix with exactly the sparsity pattern of the real assembly.
//
// The pattern comes from a dry run that enters placeholder values (6 and -1
// for the finite-difference stencil, 7 and -1 for the finite-element cells)
// into the same fixed-slot rows that the real assembly fills; only the values
// differ, and the analysis looks at the pattern alone.
#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "forward/forward_model.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"

namespace {

// Threads for the finite-element dry run's loop over `lines` node lines of
// `line_nodes` nodes: the real assembly's rule, as the dry run fills the
// same fresh slots (the finite-difference dry run keeps to one). One per
// three lines alone gave the bundled example's mesh (49 x 49 x 14 nodes)
// 16 threads for 1.8 ms of work, and they took 5.4-8.3 ms, their first
// writes faulting in the slots' pages side by side; the rule's 20,000
// nodes a thread leave it one.
int Dry_Run_Threads(int64_t lines, int64_t line_nodes)
{
    return Assembly_Threads(lines, line_nodes);
}

// Finite differences: node (x, y, z) couples to its preceding neighbour in
// each direction. A coupling is stored in the row of the smaller node, at the
// slot of its direction, and entered only by the plane of the larger node, so
// the planes write disjoint slots. On one thread: its four placeholders a
// node cost less than the first writes to the fresh slot pages, which
// threads fault in no faster side by side than one does alone. Measured
// with the memory check repeated 21 times on a shared machine (load 17-20
// on 16 cores), medians: the 30 x 30 mesh (115,600 nodes) 4.1-4.3 ms on one
// thread at 1, 4 and 16 program threads against 14.0 and 16.2 ms on the
// assembly's five; the 60 x 60 grid's mesh 17.5 ms against 36.7 ms on 16.
// (The finite-element dry run, seven times the work a node, gains from its
// threads from that size on: 62 ms on 16 against 105 ms on one.)
int64_t FD_Dry_Run(Sparse_Solver_Data* s, int nx, int ny, int nz)
{
    int64_t failed = 0;
    const int64_t plane = static_cast<int64_t>(nx) * ny;
    for (int y = 1; y <= ny; ++y) {
        int bad = 0;
        for (int x = 1; x <= nx && !bad; ++x) {
            for (int z = 1; z <= nz && !bad; ++z) {
                const int node = static_cast<int>(x + static_cast<int64_t>(nx) * (y - 1) + plane * (z - 1));
                bad |= Add_Sparse_Entry(s, node, node, 6.0);
                if (x > 1)
                    bad |= Add_Sparse_Entry(s, node, node - 1, -1.0);
                if (y > 1)
                    bad |= Add_Sparse_Entry(s, node, node - nx, -1.0);
                if (z > 1)
                    bad |= Add_Sparse_Entry(s, node, static_cast<int>(node - plane), -1.0);
            }
        }
        failed += bad;
    }
    return failed;
}

// Finite elements: every cell couples its eight corners along its 12 edges
// and 12 face diagonals (not its 4 body diagonals). Cells of neighbouring
// outer lines share a plane of nodes, so the outer lines are taken in two
// passes, odd then even: the lines of one pass share no node.
int64_t FE_Dry_Run(Sparse_Solver_Data* s, int nx, int ny, int nz)
{
    const bool inner_x = nx <= ny;
    const int inner_cells = (inner_x ? nx : ny) - 1;
    const int outer_cells = (inner_x ? ny : nx) - 1;
    int64_t failed = 0;
    for (int pass = 0; pass < 2; ++pass) {
#pragma omp parallel for schedule(static) reduction(+ : failed) \
    num_threads(Dry_Run_Threads(outer_cells, static_cast<int64_t>(inner_cells + 1) * nz))
        for (int d = 1 + pass; d <= outer_cells; d += 2) {
            int bad = 0;
            for (int c = 1; c <= inner_cells && !bad; ++c) {
                for (int k = 1; k < nz && !bad; ++k) {
                    int node[8];
                    for (int q = 0; q < 8; ++q) {
                        const int a = c + (q & 1), b = d + ((q >> 1) & 1), z = k + ((q >> 2) & 1);
                        node[q] = inner_x ? Mesh_Node_Number_In(1, nx, ny, nz, a, b, z)
                                          : Mesh_Node_Number_In(1, nx, ny, nz, b, a, z);
                    }
                    for (int p = 0; p < 8; ++p) {
                        bad |= Add_Sparse_Entry(s, node[p], node[p], 7.0);
                        for (int q = p + 1; q < 8; ++q)
                            if ((p ^ q) != 7)  // opposite corners differ in all three bits
                                bad |= Add_Sparse_Entry(s, node[p], node[q], -1.0);
                    }
                }
            }
            failed += bad;
        }
    }
    return failed;
}

void Report_Insufficient(const System_Info_Record* si, const Inversion_Model* model, double needed,
                         int unattended, Run_Report* report)
{
    Show_Status_Progress("Insufficient memory", 0.0f);
    if (unattended == 0) {
        char text[1024];
        int length = snprintf(text, sizeof text,
                              "The is insufficient memory for %s\nsubroutine to model your data "
                              "set. You need\n%.2f MB RAM to model this data set which is\nmore "
                              "than the amount of free memory %.2f MB\nthat you have.\n",
                              model->use_fem != 0 ? "finite-element" : "finite-difference",
                              needed, si->Largest_Block_MiB);
        if (length > 0 && length < static_cast<int>(sizeof text)) {
            if (model->nenodes == 4)
                snprintf(text + length, sizeof text - length,
                         "\nYou are using the 4 nodes option.\nTry again using the 3 nodes option.\n");
            else if (model->nenodes == 3)
                snprintf(text + length, sizeof text - length,
                         "\nYou are using the 3 nodes option.\nTry again using the 2 nodes option.\n");
        }
        Report_Box(report, REPORT_NO_BEEP, text, "Memory Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    } else if (si->Show_Messages_Flag == 1) {
        Report_Temporary(report, REPORT_NO_BEEP, "Insufficient RAM for this data set.",
                         "If you are using the 3 or 4 nodes option", "change to a smaller number of nodes.");
    }
}

}  // namespace

int Calculate_Forward_Model_Routine_Grid_Memory_Check(System_Info_Record* si,
                                                      Inversion_Model* model, int ip_type,
                                                      int unattended, Window_Handle /*window*/,
                                                      double* needed_mb)
{
    Run_Report* report = Forward_Model_Report(model);
    Show_Status_Progress("Setting grid", 0.0f);
    const int fem = model->use_fem != 0 ? 1 : 0;
    const int nx = model->lx, ny = model->ly, nz = model->lz;
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    s.report = report;
    if (ip_type >= 1 && model->use_complex_model > 0) {
        s.complex_matrix = 1;
        s.mtype = 6;
    }
    int rc = Allocate_Sparse_Slots(&s, fem, nx, ny, nz);
    if (rc != SPARSE_OK) {
        if (rc == SPARSE_ERROR_SIZE)
            Report_Box(report, REPORT_NO_BEEP, "The forward-model mesh is too large for the sparse solver.",
                       "Memory Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Release_Sparse_Solver(&s);
        return 1;
    }
    if ((fem ? FE_Dry_Run(&s, nx, ny, nz) : FD_Dry_Run(&s, nx, ny, nz)) > 0)
        Report_Box(report, REPORT_NO_BEEP,
                   fem ? "Error in parallel finite-element routine" : "Error in parallel finite-difference routine",
                   "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    s.entry_count = s.slot_total;
    if (s.complex_matrix)
        Move_Sparse_Slots_To_Complex(&s, 0);

    Show_Status_Message("Forward Modeling Memory Check - Setting grid");
    rc = Compact_Sparse_Index(&s, si->Buffer_Folder);
    if (rc == SPARSE_OK) {
        Free_Sparse_Slots(&s);
        rc = Read_Sparse_Index(&s);
    }
    if (rc != SPARSE_OK) {
        Report_Sparse_Index_Error(&s, rc);
        Release_Sparse_Solver(&s);
        return 1;
    }

    Show_Status_Progress("Forward Modeling - Calculating memory required", 0.0f);
    s.nrhs = 32;
    // The forward models of this mesh have the same pattern: the analysis
    // is handed to them (Keep_Sparse_Analysis) instead of being made again,
    // an ordering that runs on one thread.
    Forward_Model_Data* fd = Get_Forward_Model_Data(model);
    s.kept = fd ? &fd->kept_analysis : nullptr;
    const int error = Call_Sparse_Solver(&s, SPARSE_PHASE_ANALYSIS);
    const int64_t forecast_kb = error == 0 ? Sparse_Solver_Memory_Forecast(&s) : 0;
    if (error == 0)
        Keep_Sparse_Analysis(&s);
    Release_Sparse_Solver(&s);
    Show_Status_Progress("End setting grid", 0.0f);
    // Without an analysis there is no forecast: going on would let the run
    // fail later in the factorisation of its first forward model.
    if (error != 0) {
        char text[512];
        snprintf(text, sizeof text,
                 "Error %d in the analysis of the forward-model matrix.\n%s\n"
                 "The memory needed could not be determined.",
                 error, Sparse_Solver_Error_Text(error));
        Report_Error(report, text, "Memory Error Message");
        return 1;
    }
    const double needed = static_cast<double>(forecast_kb) / 1024.0;
    model->forward_memory_mib = needed;
    if (needed_mb)
        *needed_mb = needed;
    if (needed > si->Largest_Block_MiB) {
        Report_Insufficient(si, model, needed, unattended, report);
        return 1;
    }
    return 0;
}
