/*
 * Assembles the finite-element matrix of a mesh of eight-cornered cells, one vertical cell column
 * at a time, and can save the element coefficients to a file. The driver derives a source point
 * from the node positions, then walks the cell lines of the longer horizontal direction in two
 * parallel passes. Each column adds its cells' stiffness entries and boundary terms to the slots
 * of the shared sparse record, which must be laid out beforehand for the node numbering used here.
 * Saved coefficients gather in one array, where each column owns a fixed range, and are written
 * once both passes have succeeded.
 */
#include "forward/fe_assembly.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "forward/fe_element.h"
#include "forward/forward_mesh.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

// Corner offsets (x, y, level) of the labels 1 .. 8.
constexpr int CORNER[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                              {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

}  // namespace

// Adds the cell column at position c along the shorter horizontal direction and d along the longer
// one, both 1-based, from the top level down. Returns 1 at the first cell that fails, leaving the
// entries already added in place, so a non-zero result means an incomplete matrix. Columns that
// share nodes must not run concurrently; the caller's two passes see to that.
int fem_cap_z_coo_omp(Sparse_Solver_Data* s, const FE_Column_Request* request, int64_t start, float* block,
                      int c, int d)
{
    const float *node_x = request->mesh.node_x, *node_y = request->mesh.node_y, *node_z = request->mesh.node_z;
    const int nx = request->mesh.nx, ny = request->mesh.ny, nz = request->mesh.nz;
    const float* sigma = request->mesh.sigma;
    // With nx equal to ny, x counts as the shorter direction; the driver's min and max give the
    // same cell counts either way.
    const bool inner_y = ny < nx;
    const int64_t m = inner_y ? ny : nx;
    const int ix = inner_y ? d : c;
    const int iy = inner_y ? c : d;
    const int64_t plane = static_cast<int64_t>(nx) * ny;
    const bool save = *request->save_flag == 1 && block != nullptr;

    int nodes[8];
    float x[8], y[8], z[8];
    double sig = 0.0;
    // The boundary faces read the cell's corners from these arrays; only the
    // conductivity changes from cell to cell.
    FE_Boundary_Cell cell;
    cell.cell_x = ix;
    cell.x_cells = nx - 1;
    cell.cell_y = iy;
    cell.y_cells = ny - 1;
    cell.xs = request->xs;
    cell.ys = request->ys;
    cell.nodes = nodes;
    cell.x = x;
    cell.y = y;
    cell.z = z;
    for (int k = 1; k <= nz - 1; k++) {
        for (int q = 0; q < 8; q++) {
            const int i = ix + CORNER[q][0], j = iy + CORNER[q][1], kk = k + CORNER[q][2];
            const int64_t sline = inner_y ? j : i, lline = inner_y ? i : j;
            // Matrix numbers run fastest over levels, then along the shorter direction, then the
            // longer. With nx = 5, ny = 3, nz = 4, node i = 2, j = 3, level 1 gets 1 + 4 * 2 + 12
            // * 1 = 21.
            nodes[q] = static_cast<int>(kk + nz * (sline - 1) + nz * m * (lline - 1));
            // The coordinate arrays keep another order, x fastest, then y, then level: the same
            // node lies at 1 + 5 * 2 + 0 = 11.
            const int64_t at = (i - 1) + static_cast<int64_t>(nx) * (j - 1) + plane * (kk - 1);
            x[q] = node_x[at];
            y[q] = node_y[at];
            z[q] = node_z[at];
        }
        sig = sigma[(ix - 1) + static_cast<int64_t>(nx - 1) * (iy - 1) +
                    static_cast<int64_t>(nx - 1) * (ny - 1) * (k - 1)];

        double e[8][8];
        // A flat cell has no finite element matrix; it fails the assembly.
        if (FE_Cell_Stiffness(x, y, z, e) != 0)
            return 1;
        int failed = 0;
        for (const auto& pair : FE_Cell_Pairs)
            failed += Add_Sparse_Entry(s, nodes[pair[0]], nodes[pair[1]],
                                       0.5 * sig * e[pair[0]][pair[1]]);
        // The saved values leave out the conductivity that the matrix entries carry, so they
        // depend on geometry alone. Their order within a cell is that of FE_Cell_Pairs.
        if (save) {
            float* out = block + start + FEM_COEFFICIENTS_PER_CELL * static_cast<int64_t>(k - 1);
            for (int q = 0; q < FEM_COEFFICIENTS_PER_CELL; q++)
                out[q] = static_cast<float>(0.5 * e[FE_Cell_Pairs[q][0]][FE_Cell_Pairs[q][1]]);
        }
        if (failed != 0)
            return 1;
        cell.sigma = sig;
        if (Side_Face_Boundary(s, &cell) != 0)
            return 1;
    }
    // The cell still holds the corners and conductivity of the deepest level, left by the last
    // turn of the loop. With fewer than two levels the loop never ran and the corner arrays are
    // unset, hence the test.
    if (nz >= 2 && Bottom_Face_Boundary(s, &cell) != 0)
        return 1;
    return 0;
}

// Copies pointers, not arrays: the mesh arrays and sigma must stay alive until the assembly is
// done.
FE_Assembly_Mesh FE_Assembly_Mesh_Of(const Forward_Mesh* m, const float* sigma)
{
    FE_Assembly_Mesh mesh;
    mesh.node_x = m->node_x;
    mesh.node_y = m->node_y;
    mesh.node_z = m->node_z;
    mesh.nx = m->lx;
    mesh.ny = m->ly;
    mesh.nz = Mesh_Level_Count(m);
    mesh.sigma = sigma;
    return mesh;
}

// Returns 0 on success, 3 when a column failed, and 1 when the matrix was assembled but its
// coefficients could not be kept or written. In that last case save_flag is cleared, so the caller
// can tell that there is no usable coefficient file.
int fdiffem3dav1bnd_coo_ll_omp(Sparse_Solver_Data* s, const FE_Assembly_Mesh* mesh, const char* coefficient_path,
                               int* save_flag, int progress)
{
    const float* node_x = mesh->node_x;
    const float* node_y = mesh->node_y;
    const int nx = mesh->nx, ny = mesh->ny, nz = mesh->nz;
    // Source point of the boundary condition: the mean node position, summed
    // in single precision in storage order.
    const int64_t nodes = static_cast<int64_t>(nx) * ny * nz;
    float sx = 0.0f, sy = 0.0f;
    for (int64_t p = 0; p < nodes; p++) {
        sx += node_x[p];
        sy += node_y[p];
    }
    const float xs = sx / static_cast<float>(nodes);
    const float ys = sy / static_cast<float>(nodes);

    const int64_t inner_cells = std::min(nx, ny) - 1;
    const int64_t outer_cells = std::max(nx, ny) - 1;
    const int64_t column_floats = FEM_COEFFICIENTS_PER_CELL * static_cast<int64_t>(nz - 1);
    const int64_t cells = inner_cells * outer_cells * (nz - 1);

    int result = 0;
    float* coefficients = nullptr;
    // Failure here gives up the saving, not the assembly: the matrix is still built below.
    if (*save_flag == 1 && Alloc_Array(&coefficients, FEM_COEFFICIENTS_PER_CELL * cells + 1) != 0) {
        Report_Allocation(s->report, "the finite-element coefficients",
                          sizeof(float) * static_cast<size_t>(FEM_COEFFICIENTS_PER_CELL * cells));
        *save_flag = 0;
        result = 1;
    }
    const int save = *save_flag == 1 ? 1 : 0;
    Show_Status_Progress("Finite-element modeling - Calculating matrices", 0.0f);

    // Neighbouring outer cell lines share the nodes of their common node line;
    // lines of the same parity share none. The odd lines are added in one
    // parallel pass and the even lines in a second, so no slot is written by
    // two threads at once and each slot always sees its additions in the same
    // order.
    const int threads = Assembly_Threads(outer_cells, static_cast<int64_t>(inner_cells + 1) * nz);
    FE_Column_Request columns;
    columns.mesh = *mesh;
    columns.save_flag = &save;
    columns.xs = xs;
    columns.ys = ys;
    int failed_columns = 0;
    for (int pass = 0; pass < 2; pass++) {
        const int64_t lines = (outer_cells - pass + 1) / 2;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(+ : failed_columns)
        for (int64_t h = 0; h < lines; h++) {
            const int d = static_cast<int>(2 * h + pass + 1);
            if (progress == 1 && omp_get_thread_num() == 0) {
                // Thread 0 reports for all threads. The static schedule gives it the first share
                // of the lines, so h * threads / lines runs from 0 towards 1: with 40 lines and 4
                // threads, h = 5 gives 0.5, shown as 25 % in the first pass and 75 % in the
                // second.
                const float done = (pass + std::min(1.0f, static_cast<float>(h * threads) / lines)) / 2.0f;
                char text[128];
                std::snprintf(text, sizeof text, "Finite-element modeling - Setting up matrices %.1f %%",
                              100.0f * done);
                Show_Status_Progress(text, done);
            }
            // The offset depends on d, c and the level alone, so the array comes out the same for
            // every thread count and pass order.
            float* block = coefficients ? coefficients + column_floats * inner_cells * (d - 1) : nullptr;
            // Neighbouring columns of one line share nodes, so a single thread adds them one after
            // another.
            for (int c = 1; c <= inner_cells; c++)
                failed_columns += fem_cap_z_coo_omp(s, &columns, column_floats * (c - 1), block, c, d);
        }
    }
    s->entry_count = s->slot_total;

    if (failed_columns > 0) {
        Report_Box(s->report, REPORT_NO_BEEP, "Error in fem_cap_z_coo_omp", "Error Message",
                   BOX_OK | BOX_ICON_EXCLAMATION);
        Report_Box(s->report, REPORT_NO_BEEP, "Error in parallel finite-element\ncapacitence matrix routine",
                   "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Free_Array(&coefficients);
        return 3;
    }

    if (save == 1) {
        char text[1200];
        Show_Status_Message("Finite-element modeling - Creating Jacobian file");
        FILE* f = Open_Buffer_File(coefficient_path, "wb");
        if (!f) {
            result = 1;
            *save_flag = 0;
            std::snprintf(text, sizeof text, "Unable to create the file %s", coefficient_path);
            Report_Error(s->report, text, "Message");
        } else {
            Show_Status_Message("Finite-element modeling - Saving Jacobian file");
            const int64_t count = FEM_COEFFICIENTS_PER_CELL * cells;
            bool ok = Fwrite_Float32_ll(f, coefficients, count) == count;
            // Buffered data may reach the disk only at the close, so a failed close counts as a
            // failed write.
            if (std::fclose(f) != 0)
                ok = false;
            if (!ok) {
                // The Jacobian must not read a truncated coefficient file.
                Delete_Buffer_File(coefficient_path);
                result = 1;
                *save_flag = 0;
                std::snprintf(text, sizeof text, "Error in writing the file %s", coefficient_path);
                Report_Error(s->report, text, "Message");
            }
        }
    }
    Show_Status_Message("Finite-Element Modeling - Setting Up Matrices Completed");
    Free_Array(&coefficients);
    return result;
}
