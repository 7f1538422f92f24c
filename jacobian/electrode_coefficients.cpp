#include "jacobian/electrode_coefficients.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "electrodes/electrode_mesh.h"
#include "electrodes/electrode_parameters.h"
#include "forward/fe_element.h"
#include "forward/forward_mesh.h"
#include "forward/mesh.h"
#include "jacobian/data_hits.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/sensitivity_kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"

namespace {

// Half the step of the central difference, in unit electrode spacings, and
// the step itself, both single-precision constants.
constexpr float SHIFT_H = 0.005f;
constexpr float SHIFT_DIVISOR = 0.01f;

// Corner offsets (x, y, level) of the corners 1 .. 8 (forward/fe_element.h).
constexpr int CORNER[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                              {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

// Work of the writer, released on every path.
struct Coefficient_Work {
    float* rows = nullptr;           // 27 values per mesh node
    float* plus = nullptr;           // element tables at +h
    float* minus = nullptr;          // and at -h
    int32_t* elements = nullptr;     // element corner nodes
    float* saved_x = nullptr;
    float* saved_y = nullptr;
    float* saved_z = nullptr;
    float* elevation = nullptr;
    float* sigma = nullptr;          // cell conductivities with the long electrodes' of a shifted mesh
    float* long_sigma = nullptr;     // per long electrode
    Electrode_Position_Record* saved_pos = nullptr;
    int32_t* box = nullptr;          // x1, x2, y1, y2 of every movable electrode
    int32_t* row_starts = nullptr;
    int32_t* nodes = nullptr;
    float* values = nullptr;
    void release()
    {
        Free_Array(&rows);
        Free_Array(&plus);
        Free_Array(&minus);
        Free_Array(&elements);
        Free_Array(&saved_x);
        Free_Array(&saved_y);
        Free_Array(&saved_z);
        Free_Array(&elevation);
        Free_Array(&sigma);
        Free_Array(&long_sigma);
        Free_Array(&saved_pos);
        Free_Array(&box);
        Free_Array(&row_starts);
        Free_Array(&nodes);
        Free_Array(&values);
    }
};

// Slot (0-based) of neighbour (dx, dy, dz) along x, y and z in a node row.
int Neighbour_Slot(const Forward_Mesh* m, int dx, int dy, int dz)
{
    const bool slow_x = m->ly < m->lx;
    const int a = slow_x ? dx : dy, b = slow_x ? dy : dx;
    return 13 + 9 * a + 3 * b + dz;
}

// Adds one element table into the node rows of its corners.
void Assemble_Element_Rows(const Forward_Mesh* m, const int32_t* corners, const float* table, float* rows)
{
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const float t = table[Element_Node_Pair_Index(i + 1, j + 1)];
            const int slot = Neighbour_Slot(m, CORNER[j][0] - CORNER[i][0], CORNER[j][1] - CORNER[i][1],
                                            CORNER[j][2] - CORNER[i][2]);
            rows[ELEC_COEFFICIENT_SLOTS * static_cast<int64_t>(corners[i] - 1) + slot] += t;
        }
}

// The listed nodes and values of one row: the nodes of the box (node lines
// x1 .. x2 + 1, y1 .. y2 + 1, every level) in increasing number whose row
// holds a nonzero value; every box row is cleared for the next pass.
int64_t Compact_Node_Rows(const Forward_Mesh* m, int x1, int x2, int y1, int y2, float* rows,
                          int32_t* nodes, float* values)
{
    const bool slow_x = m->ly < m->lx;
    const int o1 = slow_x ? x1 : y1, o2 = (slow_x ? x2 : y2) + 1;
    const int i1 = slow_x ? y1 : x1, i2 = (slow_x ? y2 : x2) + 1;
    int64_t count = 0;
    for (int o = o1; o <= o2; ++o)
        for (int i = i1; i <= i2; ++i)
            for (int l = 1; l <= Mesh_Level_Count(m); ++l) {
                const int ix = slow_x ? o : i, iy = slow_x ? i : o;
                const int32_t node = Mesh_Node_Number_In(1, m->lx, m->ly, Mesh_Level_Count(m), ix, iy, l);
                float* r = rows + ELEC_COEFFICIENT_SLOTS * static_cast<int64_t>(node - 1);
                bool keep = false;
                for (int s = 0; s < ELEC_COEFFICIENT_SLOTS; ++s)
                    keep = keep || std::fabs(r[s]) > 0.0f;  // a NaN counts as 0
                if (keep) {
                    nodes[count] = node;
                    std::memcpy(values + ELEC_COEFFICIENT_SLOTS * count, r, sizeof(float) * ELEC_COEFFICIENT_SLOTS);
                    ++count;
                }
                std::memset(r, 0, sizeof(float) * ELEC_COEFFICIENT_SLOTS);
            }
    return count;
}

double& Coordinate(Electrode_Position_Record& e, int axis)
{
    return axis == 0 ? e.x : axis == 1 ? e.y : e.z;
}

// Mean node position in double precision: the motion of the source point of
// the boundary condition is differenced from it.
void Mean_Node_Position(const Forward_Mesh* m, double* x, double* y)
{
    const int64_t N = static_cast<int64_t>(m->lx) * m->ly * Mesh_Level_Count(m);
    double sx = 0.0, sy = 0.0;
    for (int64_t p = 0; p < N; ++p) {
        sx += m->node_x[p];
        sy += m->node_y[p];
    }
    *x = sx / static_cast<double>(N);
    *y = sy / static_cast<double>(N);
}

// Bx (axis 0) or By (axis 1): the derivative of the boundary-face terms of
// every side and bottom cell with respect to the source point, by a central
// difference over +-0.125 spacings (the faces lie many spacings away, so the
// difference is exact to a few parts in 10^5), assembled into the node rows
// and compacted into nodes and values. The count of listed nodes.
int64_t Source_Point_Rows(const Forward_Mesh* m, const float* sigma, float xs, float ys, int axis, float* rows,
                          int32_t* nodes, float* values)
{
    const int lx = m->lx, ly = m->ly, lz = Mesh_Level_Count(m);
    const float delta = 0.125f;
    for (int l = 1; l < lz; ++l)
        for (int j = 1; j < ly; ++j)
            for (int i = 1; i < lx; ++i) {
                if (i != 1 && i != lx - 1 && j != 1 && j != ly - 1 && l != lz - 1)
                    continue;
                float x[8], y[8], z[8];
                int32_t corners[8];
                for (int q = 0; q < 8; ++q) {
                    const int a = i + CORNER[q][0], b = j + CORNER[q][1], c = l + CORNER[q][2];
                    const int64_t at = (a - 1) + static_cast<int64_t>(lx) * (b - 1) +
                                       static_cast<int64_t>(lx) * ly * (c - 1);
                    x[q] = m->node_x[at];
                    y[q] = m->node_y[at];
                    z[q] = m->node_z[at];
                    corners[q] = Mesh_Node_Number_In(1, lx, ly, lz, a, b, c);
                }
                const double s = sigma[(i - 1) + static_cast<int64_t>(lx - 1) * (j - 1) +
                                       static_cast<int64_t>(lx - 1) * (ly - 1) * (l - 1)];
                double plus[8][8] = {}, minus[8][8] = {};
                const float dx = axis == 0 ? delta : 0.0f, dy = axis == 1 ? delta : 0.0f;
                FE_Boundary_Cell cell;
                cell.cell_x = i;
                cell.x_cells = lx - 1;
                cell.cell_y = j;
                cell.y_cells = ly - 1;
                cell.sigma = s;
                cell.x = x;
                cell.y = y;
                cell.z = z;
                cell.xs = xs + dx;
                cell.ys = ys + dy;
                Cell_Boundary_Matrix(&cell, l == lz - 1, plus);
                cell.xs = xs - dx;
                cell.ys = ys - dy;
                Cell_Boundary_Matrix(&cell, l == lz - 1, minus);
                float table[ELEC_ELEMENT_TABLE] = {};
                for (int r = 0; r < 8; ++r)
                    for (int c = r; c < 8; ++c)
                        table[Element_Node_Pair_Index(r + 1, c + 1)] =
                            static_cast<float>((plus[r][c] - minus[r][c]) / (2.0 * delta));
                Assemble_Element_Rows(m, corners, table, rows);
            }
    return Compact_Node_Rows(m, 1, lx - 1, 1, ly - 1, rows, nodes, values);
}

int Coefficient_Failure(const char* text, const char* path, Run_Report* report)
{
    char line[700];
    std::snprintf(line, sizeof line, text, path);
    Report_Error(report, line, "Error Message");
    return 1;
}

}  // namespace

void Release_Electrode_Source_Terms(Electrode_Source_Terms* terms)
{
    Free_Array(&terms->motion);
    for (int a = 0; a < 2; ++a) {
        Free_Array(&terms->nodes[a]);
        Free_Array(&terms->values[a]);
        terms->count[a] = 0;
    }
    terms->rows = 0;
}

int Write_Electrode_Coefficient_Matrix(Survey_Data* survey, Inversion_Model* model, Forward_Mesh* mesh,
                                       const float* sigma, int array_subtype, const char* path,
                                       Electrode_Source_Terms* terms, Run_Report* report)
{
    // lz counts every node level, the water levels of an underwater survey
    // included: the file and the node potentials number them all.
    const int lx = mesh->lx, ly = mesh->ly, lz = Mesh_Level_Count(mesh);
    const int m = mesh->nodes_per_spacing;
    const int nelec = survey->ngridx * survey->ngridy;
    const int64_t N = static_cast<int64_t>(lx) * ly * lz;
    const int64_t positions = survey->num_elec_positions > nelec ? survey->num_elec_positions : nelec;
    float extent[4];
    Electrode_Grid_Extent(survey, extent);
    Trace_Format(&Trace_Log, "Set_Mesh_Limits_Jacobian_Elec %d\nielec index0 nodenum  xn_yn_shift  xn1_yn1_elec  xn2_yn2_elec\n",
                 nelec);
    model->movable_electrodes = nelec - 1;
    int32_t* list = model->elec_position.movable_list;
    const int nmov = model->movable_electrodes;
    if (nmov < 1 || nmov > model->elec_position.movable_capacity || !list)
        return Coefficient_Failure("No movable electrodes for the file\n%s", path, report);
    for (int k = 0; k < nmov; ++k)
        list[k] = k + 1;

    Coefficient_Work w;
    int failed = 0;
    failed |= Alloc_Array(&w.rows, ELEC_COEFFICIENT_SLOTS * N + 1);
    failed |= Alloc_Array(&w.saved_x, N + 1);
    failed |= Alloc_Array(&w.saved_y, N + 1);
    failed |= Alloc_Array(&w.saved_z, N + 1);
    failed |= Alloc_Array(&w.elevation, static_cast<int64_t>(lx) * ly + 1);
    // The cells of long electrodes take the conductance of the rod over
    // their area, which moves with the electrodes around them.
    const bool longs = survey->num_long > 0;
    const int64_t cells = static_cast<int64_t>(lx - 1) * (ly - 1) * (lz - 1);
    if (longs) {
        failed |= Alloc_Array(&w.sigma, cells + 1);
        failed |= Alloc_Array(&w.long_sigma, static_cast<int64_t>(survey->num_long) + 1);
    }
    failed |= Alloc_Array(&w.saved_pos, positions + 1);
    failed |= Alloc_Array(&w.box, 4 * static_cast<int64_t>(nmov) + 1);
    failed |= Alloc_Array(&w.row_starts, 3 * static_cast<int64_t>(nmov) + 1);
    // Each row lists at most the nodes of its box (its cells' node lines
    // through every level): the list is sized from the boxes.
    int64_t capacity = 0;
    if (!failed) {
        for (int k = 0; k < nmov; ++k) {
            const int32_t node = mesh->electrode_node[list[k]];
            const int64_t column = (node - 1) / lz;
            const int ix = ly < lx ? static_cast<int>(column / ly) + 1 : static_cast<int>(column % lx) + 1;
            const int iy = ly < lx ? static_cast<int>(column % ly) + 1 : static_cast<int>(column / lx) + 1;
            int32_t* b = w.box + 4 * k;
            b[0] = std::max(1, ix - m - 1);
            b[1] = std::min(lx - 1, ix + m);
            b[2] = std::max(1, iy - m - 1);
            b[3] = std::min(ly - 1, iy + m);
            // An electrode on the outer line of the grid carries the edge
            // nodes beyond it (and their ground) out to the mesh boundary.
            const int gx = list[k] % survey->ngridx, gy = list[k] / survey->ngridx;
            if (gx == 0)
                b[0] = 1;
            if (gx == survey->ngridx - 1)
                b[1] = lx - 1;
            if (gy == 0)
                b[2] = 1;
            if (gy == survey->ngridy - 1)
                b[3] = ly - 1;
            capacity += 3 * static_cast<int64_t>(b[1] - b[0] + 2) * (b[3] - b[2] + 2) * lz;
        }
        int64_t box_cells = 1;
        for (int k = 0; k < nmov; ++k) {
            const int32_t* b = w.box + 4 * k;
            box_cells = std::max<int64_t>(box_cells, static_cast<int64_t>(b[1] - b[0] + 1) * (b[3] - b[2] + 1) * (lz - 1));
        }
        failed |= Alloc_Array(&w.plus, ELEC_ELEMENT_TABLE * box_cells + 1);
        failed |= Alloc_Array(&w.minus, ELEC_ELEMENT_TABLE * box_cells + 1);
        failed |= Alloc_Array(&w.elements, ELEC_ELEMENT_NODES * box_cells + 1);
        failed |= Alloc_Array(&w.nodes, capacity + 1);
        failed |= Alloc_Array(&w.values, ELEC_COEFFICIENT_SLOTS * capacity + 1);
    }
    // The source-point terms list the nodes of the mesh's side and bottom faces.
    const int64_t face_nodes = 2 * static_cast<int64_t>(lx + ly) * lz + static_cast<int64_t>(lx) * ly;
    if (terms) {
        Release_Electrode_Source_Terms(terms);
        failed |= Alloc_Array(&terms->motion, 6 * static_cast<int64_t>(nmov) + 1);
        for (int a = 0; a < 2; ++a) {
            failed |= Alloc_Array(&terms->nodes[a], face_nodes + 1);
            failed |= Alloc_Array(&terms->values[a], ELEC_COEFFICIENT_SLOTS * face_nodes + 1);
        }
    }
    if (failed) {
        if (terms)
            Release_Electrode_Source_Terms(terms);
        w.release();
        Report_Allocation(report, "the electrode coefficient matrix",
                          static_cast<size_t>(4 * (ELEC_COEFFICIENT_SLOTS + 3) * (N + capacity)));
        return 1;
    }
    std::memcpy(w.saved_pos, survey->elec_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(positions));
    std::memcpy(w.saved_x, mesh->node_x, sizeof(float) * static_cast<size_t>(N));
    std::memcpy(w.saved_y, mesh->node_y, sizeof(float) * static_cast<size_t>(N));
    std::memcpy(w.saved_z, mesh->node_z, sizeof(float) * static_cast<size_t>(N));
    if (longs)
        std::memcpy(w.sigma, sigma, sizeof(float) * static_cast<size_t>(cells));
    const float* cell_sigma = longs ? w.sigma : sigma;

    // The box cells see the source point of the unmoved mesh; its motion is
    // carried by the source-point terms.
    float xs = 0.0f, ys = 0.0f;
    Mesh_Source_Point(mesh, &xs, &ys);
    int status = 0;
    int64_t nnz = 0;
    w.row_starts[0] = 0;
    for (int k = 0; k < nmov && status == 0; ++k) {
        if (k % 8 == 0) {
            char text[512];
            std::snprintf(text, sizeof text, "Jacobian electrode matrix %d/%d", k + 1, nmov);
            Show_Status_Progress(text, static_cast<float>(k) / static_cast<float>(nmov));
        }
        const int32_t* b = w.box + 4 * k;
        for (int d = 0; d < 3 && status == 0; ++d) {
            std::memcpy(survey->elec_pos, w.saved_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(positions));
            Coordinate(survey->elec_pos[list[k]], d) += SHIFT_H;
            Build_Shifted_Mesh_Nodes(survey, model, extent, array_subtype, w.elevation, mesh, w.long_sigma);
            if (longs)
                Long_Electrode_Cell_Values(survey, mesh, w.long_sigma, w.sigma);
            double mx_plus = 0.0, my_plus = 0.0, mx_minus = 0.0, my_minus = 0.0;
            if (terms)
                Mean_Node_Position(mesh, &mx_plus, &my_plus);
            Electrode_Element_Request box;
            box.mesh = mesh;
            box.sigma = cell_sigma;
            box.build_list = 1;
            box.boundary = 1;
            box.xs = xs;
            box.ys = ys;
            box.tables = w.plus;
            box.list = w.elements;
            box.ix1 = b[0];
            box.ix2 = b[1];
            box.iy1 = b[2];
            box.iy2 = b[3];
            const int64_t E = Electrode_Element_Tables(&box);
            std::memcpy(survey->elec_pos, w.saved_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(positions));
            Coordinate(survey->elec_pos[list[k]], d) -= SHIFT_H;
            Build_Shifted_Mesh_Nodes(survey, model, extent, array_subtype, w.elevation, mesh, w.long_sigma);
            if (longs)
                Long_Electrode_Cell_Values(survey, mesh, w.long_sigma, w.sigma);
            if (terms) {
                Mean_Node_Position(mesh, &mx_minus, &my_minus);
                terms->motion[2 * (3 * static_cast<int64_t>(k) + d)] = (mx_plus - mx_minus) / SHIFT_DIVISOR;
                terms->motion[2 * (3 * static_cast<int64_t>(k) + d) + 1] = (my_plus - my_minus) / SHIFT_DIVISOR;
            }
            // The same box on the mesh shifted the other way; the element
            // list of the first pass stands.
            box.build_list = 0;
            box.tables = w.minus;
            const int64_t E2 = Electrode_Element_Tables(&box);
            if (E < 0 || E2 < 0) {
                status = 2;
                break;
            }
            for (int64_t q = 0; q < E * ELEC_ELEMENT_TABLE; ++q)
                w.plus[q] = static_cast<float>((static_cast<double>(w.plus[q]) - w.minus[q]) / SHIFT_DIVISOR);
            for (int64_t e = 0; e < E; ++e)
                Assemble_Element_Rows(mesh, w.elements + ELEC_ELEMENT_NODES * e, w.plus + ELEC_ELEMENT_TABLE * e, w.rows);
            const int64_t count = Compact_Node_Rows(mesh, b[0], b[1], b[2], b[3], w.rows, w.nodes + nnz,
                                                    w.values + ELEC_COEFFICIENT_SLOTS * nnz);
            nnz += count;
            w.row_starts[3 * k + d + 1] = static_cast<int32_t>(nnz);
        }
    }
    // The electrode table and the mesh as they were.
    std::memcpy(survey->elec_pos, w.saved_pos, sizeof(Electrode_Position_Record) * static_cast<size_t>(positions));
    std::memcpy(mesh->node_x, w.saved_x, sizeof(float) * static_cast<size_t>(N));
    std::memcpy(mesh->node_y, w.saved_y, sizeof(float) * static_cast<size_t>(N));
    std::memcpy(mesh->node_z, w.saved_z, sizeof(float) * static_cast<size_t>(N));
    if (status == 0 && terms) {
        terms->rows = 3 * static_cast<int64_t>(nmov);
        for (int a = 0; a < 2; ++a)
            terms->count[a] = Source_Point_Rows(mesh, sigma, xs, ys, a, w.rows, terms->nodes[a], terms->values[a]);
    }
    if (status != 0 && terms)
        Release_Electrode_Source_Terms(terms);
    if (status == 2) {
        w.release();
        return Coefficient_Failure("A mesh element has no volume when an electrode moves.\nThe electrode "
                                   "coefficients cannot be written to\n%s",
                                   path, report);
    }

    FILE* f = Open_Buffer_File(path, "wb");
    if (!f) {
        w.release();
        if (terms)
            Release_Electrode_Source_Terms(terms);
        return Coefficient_Failure("Unable to create the file\n%s", path, report);
    }
    const int32_t header[7] = {nmov, ELEC_COEFFICIENT_SLOTS, lx, ly, lz, 3 * nmov, static_cast<int32_t>(nnz)};
    bool ok = Fwrite_Int32(f, header, 7) == 7 && Fwrite_Int32(f, list, nmov) == nmov &&
              Fwrite_Int32(f, w.row_starts, 3 * static_cast<int64_t>(nmov) + 1) == 3 * static_cast<int64_t>(nmov) + 1 &&
              Fwrite_Int32(f, w.nodes, nnz) == nnz &&
              Fwrite_Float32(f, w.values, ELEC_COEFFICIENT_SLOTS * nnz) == ELEC_COEFFICIENT_SLOTS * nnz;
    if (std::fclose(f) != 0)
        ok = false;
    w.release();
    if (!ok) {
        Delete_Buffer_File(path);
        if (terms)
            Release_Electrode_Source_Terms(terms);
        return Coefficient_Failure("Error in writing the file\n%s", path, report);
    }
    return 0;
}

// ---- The data derivatives -----------------------------------------------

namespace {

// The coefficient file in memory.
struct Coefficient_File {
    int32_t header[7] = {};
    int32_t* electrodes = nullptr;
    int32_t* starts = nullptr;
    int32_t* nodes = nullptr;
    float* values = nullptr;
    void release()
    {
        Free_Array(&electrodes);
        Free_Array(&starts);
        Free_Array(&nodes);
        Free_Array(&values);
    }
};

// Reads and checks the coefficient file against the mesh and the movable
// electrodes. 0, or 1 after a message.
int Read_Coefficient_File(const char* path, int lx, int ly, int lz, int nmov, Coefficient_File* c,
                          Run_Report* report)
{
    FILE* f = Open_Buffer_File(path, "rb");
    if (!f)
        return Coefficient_Failure("Unable to open the file\n%s", path, report);
    int status = 0;
    if (Fread_Float32(f, c->header, 7) != 7) {
        status = Coefficient_Failure("Error in reading the file\n%s", path, report);
    } else if (c->header[2] != lx || c->header[3] != ly || c->header[4] != lz) {
        char text[800];
        std::snprintf(text, sizeof text, "Error in file\n%s\nlx %d %d ly %d %d lz %d %d", path, c->header[2], lx,
                      c->header[3], ly, c->header[4], lz);
        Report_Box(report, REPORT_NO_BEEP, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        status = 1;
    } else if (c->header[0] != nmov || c->header[1] != ELEC_COEFFICIENT_SLOTS || c->header[5] != 3 * nmov ||
               c->header[6] < 0) {
        status = Coefficient_Failure("The file\n%s\ndoes not belong to the movable electrodes of this run.", path,
                                     report);
    }
    const int64_t rows = c->header[5], nnz = c->header[6];
    if (status == 0) {
        if (Alloc_Array(&c->electrodes, nmov + 1) != 0 || Alloc_Array(&c->starts, rows + 2) != 0 ||
            Alloc_Array(&c->nodes, nnz + 1) != 0 || Alloc_Array(&c->values, ELEC_COEFFICIENT_SLOTS * nnz + 1) != 0) {
            Report_Allocation(report, "the electrode coefficients", static_cast<size_t>(4 * (28 * nnz + rows)));
            status = 1;
        } else if (Fread_Float32(f, c->electrodes, nmov) != nmov || Fread_Float32(f, c->starts, rows + 1) != rows + 1 ||
                   Fread_Float32(f, c->nodes, nnz) != nnz ||
                   Fread_Float32(f, c->values, ELEC_COEFFICIENT_SLOTS * nnz) != ELEC_COEFFICIENT_SLOTS * nnz) {
            status = Coefficient_Failure("Error in reading the file\n%s", path, report);
        }
    }
    std::fclose(f);
    if (status == 0) {
        // Offsets and node numbers are used as indexes: a damaged file must
        // not send them outside the arrays.
        const int64_t N = static_cast<int64_t>(lx) * ly * lz;
        bool sound = c->starts[0] == 0 && c->starts[rows] == nnz;
        for (int64_t r = 0; r < rows && sound; ++r)
            sound = c->starts[r + 1] >= c->starts[r];
        for (int64_t j = 0; j < nnz && sound; ++j)
            sound = c->nodes[j] >= 1 && c->nodes[j] <= N;
        if (!sound)
            status = Coefficient_Failure("The file\n%s\nis damaged.", path, report);
    }
    if (status != 0)
        c->release();
    return status;
}

// Far-electrode vectors that the data use. Without them the derivatives
// would not be those of the forward model: the calculation stops, the
// survey as it was.
int Read_Far_Vectors(const Jacobian_Data_Request* r, Potential_State* st, float** far)
{
    Run_Report* report = r->report;
    const int rc = Read_Far_Electrode_Vectors(r, st, far);
    if (rc != 2)
        return rc;
    Report_Beep(report);
    Show_Status_Message("Error in reading potential file for far electrodes");
    return Coefficient_Failure("Error in reading potential file for far electrodes\n%s", r->nodes_path, report);
}

// The 27-slot coefficient row v of the node `node` (1-based) times the
// source potentials at its neighbours: slot s reaches the node a S + b lz + t
// further, a, b, t = s / 9 - 1, (s / 3) % 3 - 1, s % 3 - 1; neighbours off the
// mesh (outside 1 .. N) and empty slots add nothing.
double Stencil_Product(const float* v, int64_t node, int64_t S, int64_t lz, int64_t N, const float* source)
{
    double sum = 0.0;
    for (int s = 0; s < ELEC_COEFFICIENT_SLOTS; ++s) {
        const int a = s / 9 - 1, b = (s / 3) % 3 - 1, t = s % 3 - 1;
        const int64_t nb = node + a * S + b * lz + t;
        if (v[s] != 0.0f && nb >= 1 && nb <= N)
            sum += static_cast<double>(v[s]) * source[nb - 1];
    }
    return sum;
}

}  // namespace

int FEM_Electrode_Jacobian(const Jacobian_Data_Request* r, const Survey_Data* survey,
                           const Inversion_Model* model, int lx, int ly, int lz,
                           const char* coefficient_path, const Electrode_Source_Terms* terms,
                           const char* output_path)
{
    Show_Status_Progress("Jacobian electrodes", 1.0f);
    Run_Report* report = r->report;
    const int nmov = model->movable_electrodes;
    const int ndata = r->ndata;
    const int64_t N = static_cast<int64_t>(lx) * ly * lz;
    const int64_t rows = 3 * static_cast<int64_t>(nmov);
    Coefficient_File c;
    if (Read_Coefficient_File(coefficient_path, lx, ly, lz, nmov, &c, report) != 0)
        return 1;
    const int64_t nnz = c.header[6];

    Potential_State st;
    st.n = N;
    st.file_values = static_cast<int64_t>(r->source_count) * N;
    float* buffer = nullptr;
    float* far = nullptr;
    float* source = nullptr;
    float* receiver = nullptr;
    float* out = nullptr;
    float* derivative = nullptr;
    double* kept = nullptr;
    double* kept_source[2] = {nullptr, nullptr};
    const bool source_terms = terms && terms->motion && terms->rows == rows;
    int status = 0;
    // All potentials in memory when the option allows and they fit in the
    // largest block, as for the model Jacobian; otherwise read per datum.
    const bool fits = r->model && r->model->potentials_in_ram == 1 && r->si &&
                      4.0 * static_cast<double>(st.file_values) < static_cast<double>(r->si->Block_Bytes) / 19.0 * 18.0;
    if (fits && Alloc_Array(&buffer, st.file_values + 1) == 0) {
        st.memory = 1;
        st.buffer = buffer;
        Show_Status_Progress("Start calculating partial derivatives", 0.0f);
        status = Read_All_Potentials(r, &st, 1);
    } else if (Alloc_Array(&buffer, Potential_Slots_File_Mode * N + 1) == 0) {
        st.buffer = buffer;
        st.fd = open(r->nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (st.fd < 0)
            status = Coefficient_Failure("Unable to open the file\n%s", r->nodes_path, report);
    } else {
        Report_Allocation(report, "the node potentials", static_cast<size_t>(10 * N * 4));
        status = 1;
    }
    if (status == 0)
        status = Read_Far_Vectors(r, &st, &far);
    // Runs of data with the same current electrodes: the first computes the
    // sums over the coefficient rows (they depend on the source field only),
    // the later ones reuse them, four at a time where the run allows
    // (receiver fields interleaved node by node).
    int32_t* codes = nullptr;
    int groups = 0;
    if (status == 0 && Alloc_Array(&codes, static_cast<int64_t>(ndata) + 1) != 0) {
        Report_Box(report, REPORT_NO_BEEP, "Insufficient memory for gtemp", "Memory Error",
                   BOX_YES_NO | BOX_ICON_QUESTION);
        status = 1;
    }
    if (status == 0)
        groups = Classify_Data_Hits(ndata, r->E, r->A, r->B, codes);
    if (status == 0 &&
        (Alloc_Array(&source, N + 4) != 0 || Alloc_Array(&receiver, (groups > 0 ? 4 * N : N) + 4) != 0 ||
         Alloc_Array(&out, static_cast<int64_t>(ndata) * rows + 1) != 0 || Alloc_Array(&kept, nnz + 1) != 0 ||
         Alloc_Array(&derivative, 4 * rows + 1) != 0 ||
         (source_terms && (Alloc_Array(&kept_source[0], terms->count[0] + 1) != 0 ||
                           Alloc_Array(&kept_source[1], terms->count[1] + 1) != 0)))) {
        Report_Box(report, REPORT_NO_BEEP, "Insufficient memory for gtemp", "Memory Error",
                   BOX_YES_NO | BOX_ICON_QUESTION);
        status = 1;
    }
    st.source = source;
    st.receiver = receiver;
    const int64_t S = static_cast<int64_t>(lz) * (ly < lx ? ly : lx);

    Show_Status_Progress("Calculating FEM partial derivatives..", 0.0f);
    for (int i = 0, pass = 0; i < ndata && status == 0; ++pass) {
        if (pass % 64 == 0) {
            char text[128];
            std::snprintf(text, sizeof text, "Jacobian electrode data %d/%d", i + 1, ndata);
            Show_Status_Progress(text, static_cast<float>(i) / static_cast<float>(ndata));
        }
        const int hit = Effective_Hit(survey, 0, codes[i]);
        const int group = hit == 4 ? 4 : 1;
        const bool reuse = hit == 2 || hit == 4;
        if (Read_Data_Electrode_Potentials(r, &st, i, hit) != 0) {
            status = Coefficient_Failure("Error in reading the node potentials of the file\n%s", r->nodes_path, report);
            break;
        }
        double f[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < group; ++k)
            f[k] = Jacobian_Normalising_Factor(r->ohminv, r->error_type, i + k, r->geofac, r->calc, r->errors,
                                               r->scale, r->weights);
        // w' Bx u and w' By u of the source-point terms for each datum of the
        // pass, summed in node order.
        double q[2][4] = {};
        for (int a = 0; a < 2 && source_terms; ++a) {
            const int64_t count = terms->count[a];
            const int32_t* tn = terms->nodes[a];
            const float* tv = terms->values[a];
            double* g = kept_source[a];
            if (!reuse) {
#pragma omp parallel for schedule(static)
                for (int64_t j = 0; j < count; ++j)
                    g[j] = Stencil_Product(tv + ELEC_COEFFICIENT_SLOTS * j, tn[j], S, lz, N, source);
            }
            for (int64_t j = 0; j < count; ++j)
                for (int k = 0; k < group; ++k)
                    q[a][k] += g[j] * receiver[group * (tn[j] - 1) + k];
        }
#pragma omp parallel for schedule(static)
        for (int64_t row = 0; row < rows; ++row) {
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            for (int64_t j = c.starts[row]; j < c.starts[row + 1]; ++j) {
                const int64_t node = c.nodes[j];
                if (!reuse)
                    kept[j] = Stencil_Product(c.values + ELEC_COEFFICIENT_SLOTS * j, node, S, lz, N, source);
                const float* w = receiver + group * (node - 1);
                for (int k = 0; k < group; ++k)
                    sum[k] += kept[j] * w[k];
            }
            for (int k = 0; k < group; ++k) {
                if (source_terms)
                    sum[k] += terms->motion[2 * row] * q[0][k] + terms->motion[2 * row + 1] * q[1][k];
                derivative[k * rows + row] = static_cast<float>(-f[k] * sum[k]);
            }
        }
        // Coefficient-row order (x, y, z of each electrode) to the file's
        // x block, y block, z block.
        for (int k = 0; k < group; ++k) {
            float* o = out + rows * (i + k);
            const float* from = derivative + k * rows;
            for (int e = 0; e < nmov; ++e)
                for (int d = 0; d < 3; ++d)
                    o[static_cast<int64_t>(d) * nmov + e] = from[3 * static_cast<int64_t>(e) + d];
        }
        i += group;
    }
    if (st.fd >= 0)
        close(st.fd);
    if (status == 0 && survey->elec_shift_type == 1) {
        // Derivatives with respect to the electrode parameters.
        Electrode_Transform_Derivatives(survey, model, nmov, derivative);
        for (int i = 0; i < ndata; ++i)
            for (int64_t q = 0; q < rows; ++q)
                out[rows * i + q] *= derivative[q];
    }
    if (status == 0) {
        FILE* f = Open_Buffer_File(output_path, "wb");
        if (!f) {
            status = Coefficient_Failure("Unable to create the file\n%s", output_path, report);
        } else {
            const int64_t count = rows * ndata;
            bool ok = Fwrite_Float32(f, out, count) == count;
            if (std::fclose(f) != 0)
                ok = false;
            if (!ok) {
                Delete_Buffer_File(output_path);
                status = Coefficient_Failure("Error in writing the file\n%s", output_path, report);
            }
        }
    }
    c.release();
    Free_Array(&buffer);
    Free_Array(&far);
    Free_Array(&source);
    Free_Array(&receiver);
    Free_Array(&out);
    Free_Array(&kept);
    Free_Array(&kept_source[0]);
    Free_Array(&kept_source[1]);
    Free_Array(&derivative);
    Free_Array(&codes);
    return status;
}
