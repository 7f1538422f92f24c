// Electrode loops: unit-current solves of every source electrode against one
// factorised mesh matrix, and the electrode potential matrix rebuilt from
// their runs.
//
// By reciprocity the potential at electrode j for a unit current at k equals
// the potential at k for a current at j, so each source only keeps the
// potentials at the electrodes on one side of it: the finite-difference loop
// those numbered below it, the finite-element loop those numbered above it.
// Without a Jacobian the source whose run is empty (electrode 1, resp. the
// last electrode) is not solved at all.
//
// The sources are solved in blocks of s->nrhs columns. The solver's solve
// runs on one thread, so with threads to spare the factorised system is
// copied into further solver instances, each solving blocks on a thread of
// its own (Solve_Instances); the blocks are taken in source order, exactly as
// one after another. On a shared factor the instances are workspaces beside
// the one factor, and each writes its sources straight into its rows of the
// solve and takes the solutions from there, so that a further thread costs
// that workspace alone; as those workspaces hold a bounded number of columns
// together, the threads beyond the instances share the sweeps of each
// instance's blocks. The blocks and the factors are the same whatever the
// thread count, and so are the potentials, to the last bit.
//
// A complex system (the IP model) is solved by the same loop: its sources are
// real unit currents, its solutions complex potentials, held as float pairs
// (real part first) in b_cmplx and x_cmplx, and written to two parallel files
// of the same layout, the real parts to v_file.tmp and potentials_nodes.bin,
// the imaginary parts to v_file_i.tmp and potentials_nodes_i.bin, so that one
// offset serves both.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "forward/forward_model.h"
#include "forward/forward_mesh.h"
#include "forward/source_point.h"
#include "forward/source_field.h"
#include "forward/source_layered.h"
#include "forward/source_layered_cmplx.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "forward/thread_team.h"
#include "platform/kernel.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

struct Loop_Files {
    FILE* v_file = nullptr;
    FILE* nodes = nullptr;
    FILE* v_file_i = nullptr;   // complex systems: the imaginary parts
    FILE* nodes_i = nullptr;
    ~Loop_Files()
    {
        if (v_file)
            fclose(v_file);
        if (nodes)
            fclose(nodes);
        if (v_file_i)
            fclose(v_file_i);
        if (nodes_i)
            fclose(nodes_i);
    }
};

// Creates path anew for writing, private to the run; null after a message
// when it cannot be created. A link planted under the name is not followed
// (that would overwrite whatever it points to): the file is refused.
FILE* Create_Loop_File(const char* path, Run_Report* report)
{
    FILE* f = Open_Buffer_File(path, "wb");
    if (f == nullptr) {
        char text[1400];
        snprintf(text, sizeof text, "Unable to create the file %s", path);
        Report_Box(report, REPORT_NO_BEEP, text, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return f;
}

// Writes the real (part 0) or imaginary (part 1) parts of columns complex
// columns of n pairs to f, through stage (room for n x 8 floats), eight
// columns at a time. Returns the values written.
int64_t Write_Complex_Part(FILE* f, const float* x, int64_t n, int64_t columns, int part,
                           float* stage)
{
    int64_t written = 0;
    for (int64_t c0 = 0; c0 < columns; c0 += 8) {
        const int64_t c1 = columns - c0 < 8 ? columns : c0 + 8;
        const int64_t count = (c1 - c0) * n;
        const float* from = x + 2 * c0 * n + part;
        for (int64_t q = 0; q < count; ++q)
            stage[q] = from[2 * q];
        const int64_t w = Fwrite_Float32_ll(f, stage, count);
        written += w;
        if (w != count)
            break;
    }
    return written;
}

// The nodes and weights over which electrode k's current enters the mesh.
int Source_Nodes(const Inversion_Model* model, const Forward_Model_Data* fd, int k, int32_t* nodes,
                 float* weights)
{
    const Electrode_Node_Entry* e = model->elec_nodes ? &model->elec_nodes[k - 1] : nullptr;
    if (e == nullptr || e->node_count < 2 || fd->mesh.distorted_grid != 0) {
        nodes[0] = fd->mesh.electrode_node[k - 1];
        weights[0] = 1.0f;
        return 1;
    }
    int count = 0;
    for (int q = 0; q < e->node_count && q < Electrode_Node_Max; ++q) {
        nodes[count] = e->nodes[q];
        weights[count++] = e->weights[q];
    }
    return count;
}

// Nodes of the reads of one electrode.
constexpr int READ_NODE_MAX = ROD_NODE_MAX > POINT_READ_MAX ? ROD_NODE_MAX : POINT_READ_MAX;

// The nodes (1-based) whose potentials make electrode j's and their weights
// (room for READ_NODE_MAX): a long electrode with a line source reads the
// mean over its rod (*rod set), any other electrode the nodes its current
// enters by; under the singularity-free sources (corrected) a point
// electrode off the node lines reads by the interpolation of
// source_point.h.
int Potential_Nodes(const Inversion_Model* model, const Forward_Model_Data* fd, int j, int32_t* nodes,
                    float* weights, bool* rod, bool corrected = false, const Source_Field* field = nullptr)
{
    const int count = fd->mesh.rod_sources ? Rod_Nodes(&fd->mesh, j, nodes, weights) : 0;
    *rod = count > 0;
    if (*rod)
        return count;
    const int spread = Source_Nodes(model, fd, j, nodes, weights);
    if (!corrected || spread < 2)
        return spread;
    int32_t read[POINT_READ_MAX];
    float share[POINT_READ_MAX];
    // Not across the contact of the reference at its point.
    const Contact_Reference* contact =
        field != nullptr ? Find_Point_Contact(field, Find_Point_Source(field, nodes, spread)) : nullptr;
    const int reads = Point_Read_Nodes(&fd->mesh, nodes, weights, spread, read, share,
                                       contact ? contact->contact_level : 0);
    for (int q = 0; q < reads; ++q) {
        nodes[q] = read[q];
        weights[q] = share[q];
    }
    return reads > 0 ? reads : spread;
}

// Potential at electrode j (1-based) in solution column x: its node, or the
// weighted sum over its interpolation nodes, each partial sum rounded to
// single precision as the potentials are stored (over a rod, the sum in
// double precision). Node p's value is at x[stride (p - 1)] (stride 2 for
// one part of a complex column).
float Electrode_Potential(const Inversion_Model* model, const Forward_Model_Data* fd,
                          const float* x, int j, int64_t stride = 1, bool corrected = false,
                          const Source_Field* field = nullptr)
{
    int32_t nodes[READ_NODE_MAX];
    float weights[READ_NODE_MAX];
    bool rod = false;
    const int count = Potential_Nodes(model, fd, j, nodes, weights, &rod, corrected, field);
    if (rod) {
        double sum = 0.0;
        for (int q = 0; q < count; ++q)
            sum += static_cast<double>(weights[q]) * x[stride * (nodes[q] - 1)];
        return static_cast<float>(sum);
    }
    if (count == 1)
        return x[stride * (nodes[0] - 1)];
    float sum = 0.0f;
    for (int q = 0; q < count; ++q)
        sum = static_cast<float>(sum + static_cast<double>(weights[q]) * x[stride * (nodes[q] - 1)]);
    return sum;
}

// The singularity-free source of electrode k (source_field.h).
void Put_Field_Source_Of(const Inversion_Model* model, const Forward_Model_Data* fd,
                         const Source_Field* field, float* b, int k, double* work)
{
    int32_t axis[ROD_NODE_MAX];
    float share[ROD_NODE_MAX];
    Field_Line line;
    const int rod = fd->mesh.rod_sources ? Rod_Nodes(&fd->mesh, k, axis, share, &line) : 0;
    if (rod > 0) {
        Put_Field_Source(field, axis, share, rod, b, 1, work, &line);
        return;
    }
    int32_t nodes[Electrode_Node_Max];
    float weights[Electrode_Node_Max];
    const int count = Source_Nodes(model, fd, k, nodes, weights);
    Put_Field_Source(field, nodes, weights, count, b, 1, work);
}

// Where the field potentials g of a block's sources are kept under the
// secondary potential (source_field.h), column `slot` of the block: whole
// (full, n floats a column) for the node files, or at the nodes the
// electrode potentials read (read, read_count doubles a column).
struct Secondary_Store {
    int64_t n = 0;
    float* full = nullptr;
    double* read = nullptr;
    const int64_t* read_nodes = nullptr;
    int64_t read_count = 0;
};

// The nodes of electrode k's source (its rod's axis for a long electrode
// with a line source, *line set).
int Field_Source_Nodes(const Inversion_Model* model, const Forward_Model_Data* fd, int k, int32_t* nodes,
                       float* weights, Field_Line* line, bool* rod)
{
    const int count = fd->mesh.rod_sources ? Rod_Nodes(&fd->mesh, k, nodes, weights, line) : 0;
    *rod = count > 0;
    return *rod ? count : Source_Nodes(model, fd, k, nodes, weights);
}

// Per electrode of list (count of them), 1 when the reference of its source
// is the model itself: its potential is then g, with nothing to solve.
// Layered columns of the same conductivities are looked at once.
std::vector<char> Sources_Of_The_Model(const Inversion_Model* model, const Forward_Model_Data* fd,
                                       const Source_Field* field, const float* model_entries,
                                       const int32_t* list, int count)
{
    std::vector<char> is_model(static_cast<size_t>(fd->nelec) + 1, 0);
    std::vector<std::pair<const double*, char>> seen;
    const int layers = field->levels - 1;
    for (int i = 0; i < count; ++i) {
        const int k = list[i];
        int32_t nodes[Electrode_Node_Max > ROD_NODE_MAX ? Electrode_Node_Max : ROD_NODE_MAX];
        float weights[Electrode_Node_Max > ROD_NODE_MAX ? Electrode_Node_Max : ROD_NODE_MAX];
        Field_Line line;
        bool rod = false;
        const int n = Field_Source_Nodes(model, fd, k, nodes, weights, &line, &rod);
        const Layered_Column* c = !rod && n == 1 && Find_Contact(field, nodes[0]) == nullptr
                                      ? Find_Layered_Column(field, nodes[0])
                                      : nullptr;
        int known = -1;
        for (size_t a = 0; c && a < seen.size() && known < 0; ++a)
            if (std::equal(c->sigma, c->sigma + layers, seen[a].first))
                known = seen[a].second;
        if (known < 0) {
            known = Source_Matches_Model(field, model_entries, nodes, n, rod ? &line : nullptr);
            if (c)
                seen.push_back({c->sigma, static_cast<char>(known)});
        }
        is_model[static_cast<size_t>(k)] = static_cast<char>(known);
    }
    return is_model;
}

// g of a source (work, n values) kept in column slot of store.
void Keep_Field_Potential(const Secondary_Store* store, int64_t slot, const double* work)
{
    if (store->full) {
        float* to = store->full + slot * store->n;
        for (int64_t p = 0; p < store->n; ++p)
            to[p] = static_cast<float>(work[p]);
    }
    if (store->read)
        for (int64_t r = 0; r < store->read_count; ++r)
            store->read[slot * store->read_count + r] = work[store->read_nodes[r]];
}

// The secondary sources r = q - K g of count electrodes k[i] (at most
// SECONDARY_SOURCE_GROUP) added to b[i], in one pass over the matrix
// entries, g of each kept in column slot[i] of store; work holds count x n
// doubles. With no b (and no model entries) g alone: sources whose
// references are the model, so that their potentials are g.
void Put_Secondary_Sources_Of(const Inversion_Model* model, const Forward_Model_Data* fd, const Source_Field* field,
                              const float* model_entries, int count, float* const* b, const int32_t* k,
                              double* work, const Secondary_Store* store, const int* slot)
{
    constexpr int NODES = Electrode_Node_Max > ROD_NODE_MAX ? Electrode_Node_Max : ROD_NODE_MAX;
    int32_t nodes[SECONDARY_SOURCE_GROUP][NODES];
    float weights[SECONDARY_SOURCE_GROUP][NODES];
    Field_Line line[SECONDARY_SOURCE_GROUP];
    Secondary_Source s[SECONDARY_SOURCE_GROUP];
    for (int i = 0; i < count; ++i) {
        bool rod = false;
        s[i].count = Field_Source_Nodes(model, fd, k[i], nodes[i], weights[i], &line[i], &rod);
        s[i].nodes = nodes[i];
        s[i].weights = weights[i];
        s[i].line = rod ? &line[i] : nullptr;
        if (b)
            s[i].b = b[i];
        s[i].work = work + i * store->n;
    }
    if (b)
        Put_Secondary_Sources(field, model_entries, count, s);
    else
        Put_Field_Potentials(field, count, s);
    for (int i = 0; i < count; ++i)
        Keep_Field_Potential(store, slot[i], work + i * store->n);
}

void Put_Source(const Inversion_Model* model, const Forward_Model_Data* fd, float* b, int k,
                int64_t stride = 1, bool corrected = false, const Source_Field* field = nullptr)
{
    const Electrode_Node_Entry* e = model->elec_nodes ? &model->elec_nodes[k - 1] : nullptr;
    if (corrected) {
        // The unit current of the singularity-free solves' Jacobian: shared
        // as the electrode's potential is read.
        int32_t nodes[READ_NODE_MAX];
        float weights[READ_NODE_MAX];
        bool rod = false;
        const int count = Potential_Nodes(model, fd, k, nodes, weights, &rod, true, field);
        for (int q = 0; q < count; ++q)
            b[stride * (nodes[q] - 1)] += weights[q];
        return;
    }
    if (fd->mesh.rod_sources) {
        // A long electrode with a line source: its unit current shared as
        // its potential is read.
        int32_t axis[ROD_NODE_MAX];
        float share[ROD_NODE_MAX];
        const int count = Rod_Nodes(&fd->mesh, k, axis, share);
        for (int q = 0; q < count; ++q)
            b[stride * (axis[q] - 1)] += share[q];
        if (count > 0)
            return;
    }
    if (e == nullptr || e->node_count < 2 || fd->mesh.distorted_grid != 0) {
        b[stride * (fd->mesh.electrode_node[k - 1] - 1)] = 1.0f;
        return;
    }
    for (int q = 0; q < e->node_count && q < Electrode_Node_Max; ++q)
        b[stride * (e->nodes[q] - 1)] += e->weights[q];
}

// The members of an instance's team beside a shared factor (at most
// SPARSE_BLOCK_TEAM_THREADS): a column of n floats each, kept zeroed
// between uses, and a field of n doubles each (the instance's own for the
// first member).
struct Source_Team {
    int members = 1;
    int64_t n = 0;
    float* columns = nullptr;
    double* const* work = nullptr;
    Thread_Team* threads = nullptr;   // the instance's team of threads
};

// The group of secondary sources formed last for a shared factor's block
// by an instance alone: columns first + 1 .. first + count - 1
// wait in columns (n floats each), column first having gone straight to
// the solver.
struct Secondary_Group {
    int64_t first = -1;
    int64_t count = 0;
    float* columns = nullptr;
};

// The right-hand sides of one block written straight into a shared
// factor's rows (Solve_Sparse_Block_Put): column h is source sources[h],
// its singularity-free field or its unit current.
struct Block_Sources {
    const Inversion_Model* model;
    const Forward_Model_Data* fd;
    const Source_Field* field;
    const int32_t* sources;
    double* work;
    bool field_source;
    // The secondary potential: the model matrix beside the field's rows,
    // where g is kept and each column's place in its block.
    const float* model_entries = nullptr;
    const Secondary_Store* store = nullptr;
    const int* slots = nullptr;
    // The instance's team (Source_Team): with more than one member the
    // field sources of the block are formed `team` at a time, a column a
    // member, before they are put.
    const Source_Team* team = nullptr;
    int64_t count = 0;                 // the block's columns
    Secondary_Group* group = nullptr;  // the group of columns formed last
};

void Put_Field_Column(const Block_Sources* c, int64_t h, float* column, double* work)
{
    if (c->model_entries) {
        float* b[1] = {column};
        Put_Secondary_Sources_Of(c->model, c->fd, c->field, c->model_entries, 1, b, c->sources + h, work, c->store,
                                 c->slots + h);
    } else
        Put_Field_Source_Of(c->model, c->fd, c->field, column, c->sources[h], work);
}

// Columns first .. first + members - 1 of a block (those there are) formed
// side by side, one a member of the team, each exactly as alone: the field
// of a source over the whole mesh and (K_ref - K) g cost a pass over every
// node and matrix entry a column, which an instance's thread alone would
// form while its team waits for the sweeps.
void Form_Team_Columns(const Block_Sources* c, int64_t first)
{
    const Source_Team* team = c->team;
    const int64_t m = std::min<int64_t>(team->members, c->count - first);
    auto form = [&](int j, int) {
        if (j < m)
            Put_Field_Column(c, first + j, team->columns + j * team->n, team->work[j]);
    };
    Team_Run(team->threads, form);
}

// Column h of a block; with a built field (the singularity-free solves) a
// unit current is shared as its electrode's potential is read. The
// secondary sources are formed a group at a time (Put_Secondary_Sources):
// the column asked for goes straight into the solver's column, the rest of
// its group into the group's columns, and from there as they are asked for.
void Put_Block_Source(void* context, int64_t h, float* column)
{
    const Block_Sources* c = static_cast<const Block_Sources*>(context);
    if (c->field_source && c->team && c->team->members > 1) {
        // The column comes in zeroed and the member's column was zeroed
        // before it was formed: the copy is the column put here alone.
        const int64_t first = h - h % c->team->members;
        if (h == first)
            Form_Team_Columns(c, first);
        float* formed = c->team->columns + (h - first) * c->team->n;
        std::memcpy(column, formed, static_cast<size_t>(c->team->n) * sizeof(float));
        std::memset(formed, 0, static_cast<size_t>(c->team->n) * sizeof(float));
        return;
    }
    if (c->field_source && c->model_entries) {
        Secondary_Group* q = c->group;
        const int64_t n = c->store->n;
        if (h > q->first && h < q->first + q->count) {
            std::memcpy(column, q->columns + (h - q->first - 1) * n, sizeof(float) * static_cast<size_t>(n));
            return;
        }
        const int count = static_cast<int>(std::min<int64_t>(SECONDARY_SOURCE_GROUP, c->count - h));
        std::memset(q->columns, 0, sizeof(float) * static_cast<size_t>(n * (count - 1)));
        float* b[SECONDARY_SOURCE_GROUP];
        for (int i = 0; i < count; ++i)
            b[i] = i == 0 ? column : q->columns + (i - 1) * n;
        Put_Secondary_Sources_Of(c->model, c->fd, c->field, c->model_entries, count, b, c->sources + h, c->work,
                                 c->store, c->slots + h);
        q->first = h;
        q->count = count;
    } else if (c->field_source)
        Put_Field_Source_Of(c->model, c->fd, c->field, column, c->sources[h], c->work);
    else
        Put_Source(c->model, c->fd, column, c->sources[h], 1, c->field != nullptr && c->field->n > 0, c->field);
}

// A far electrode on the mesh: its nodes (1 to 4 surface nodes around its
// position) and the weights that spread its unit current over them.
struct Far_Electrode {
    int count = 0;
    int32_t node[MESH_REMOTE_NODES_MAX] = {};
    float weight[MESH_REMOTE_NODES_MAX] = {};
};

// The far current electrode (which 0) or far potential electrode (which 1)
// from the mesh's far-electrode table: count, then (x line, y line) pairs,
// 0-based, of the far current electrode, then the same of the far potential
// electrode. Two nodes share the current linearly along their line, four
// nodes bilinearly over their cell; a single node takes all of it.
Far_Electrode Far_Electrode_Nodes(const Forward_Mesh* mesh, int which)
{
    Far_Electrode f;
    const int32_t* t = mesh->remote_electrode_nodes;
    int pos = 0;
    int first = 0;  // position of its nodes in remote_node_x / _y
    for (int w = 0; w < which; ++w) {
        const int c = t[pos];
        if (c < 0 || c > MESH_REMOTE_NODES_MAX)
            return f;
        first += c;
        pos += 1 + 2 * c;
    }
    int m = t[pos];
    // The placement lists 1, 2 or 4 nodes.
    if (m < 1 || m == 3 || m > MESH_REMOTE_NODES_MAX || first + m > 2 * MESH_REMOTE_NODES_MAX)
        return f;
    const int surface = mesh->water_levels + 1;
    for (int k = 0; k < m; ++k) {
        const int ix = t[pos + 1 + 2 * k] + 1, iy = t[pos + 2 + 2 * k] + 1;
        if (ix < 1 || ix > mesh->lx || iy < 1 || iy > mesh->ly)
            return f;
        f.node[k] = Mesh_Node_Number(mesh, ix, iy, surface);
    }
    // Node positions rounded to single precision, as the mesh stores them.
    const double xe = mesh->remote_electrode_xy[2 * which];
    const double ye = mesh->remote_electrode_xy[2 * which + 1];
    double X[MESH_REMOTE_NODES_MAX], Y[MESH_REMOTE_NODES_MAX];
    for (int k = 0; k < m; ++k) {
        X[k] = static_cast<float>(mesh->remote_node_x[first + k]);
        Y[k] = static_cast<float>(mesh->remote_node_y[first + k]);
    }
    if (m == 1 || (m == 2 && X[1] == X[0] && Y[1] == Y[0]) ||
        (m == 4 && (X[1] == X[0] || Y[2] == Y[0]))) {
        // One node, or coinciding node lines: the whole current at the first.
        f.weight[0] = 1.0f;
        m = 1;
    } else if (m == 2) {
        const double d = X[1] != X[0] ? (xe - X[0]) / (X[1] - X[0]) : (ye - Y[0]) / (Y[1] - Y[0]);
        f.weight[0] = static_cast<float>(1.0 - d);
        f.weight[1] = static_cast<float>(d);
    } else {
        // Corners in the order (x, y), (x', y), (x', y'), (x, y').
        const double u = (xe - X[0]) / (X[1] - X[0]);
        const double v = (ye - Y[0]) / (Y[2] - Y[0]);
        f.weight[0] = static_cast<float>((1 - u) * (1 - v));
        f.weight[1] = static_cast<float>(u * (1 - v));
        f.weight[2] = static_cast<float>(u * v);
        f.weight[3] = static_cast<float>((1 - u) * v);
    }
    f.count = m;
    return f;
}

// Weighted potential at a far electrode in solution column x, each partial
// sum rounded to single precision (stride as for Electrode_Potential).
float Far_Electrode_Potential(const Far_Electrode& f, const float* x, int64_t stride = 1)
{
    float sum = 0.0f;
    for (int k = 0; k < f.count; ++k)
        sum = static_cast<float>(sum + static_cast<double>(f.weight[k]) *
                                           x[stride * (f.node[k] - 1)]);
    return sum;
}

// The solver's error for a solve of a remote electrode (which: 0 or 1). 1.
int Report_Remote_Solve_Error(int error, const char* kind, int which, Run_Report* report)
{
    char box[512];
    snprintf(box, sizeof box,
             "ERROR C %d\nError in solving the %s matrix for the remote "
             "electrode %d.\n%s",
             error, kind, which + 1, Sparse_Solver_Error_Text(error));
    Report_Box(report, REPORT_NO_BEEP, box, "Info", BOX_OK);
    return 1;
}

// Solver instances that solve blocks of sources at the same time (1: one
// block after another). Every instance shares the one factor: a further
// instance costs its workspace (and, on a complex factor, two blocks of
// columns of its own). The count is at most the threads the run may use on
// the idle processors, what a quarter of the available memory holds and the
// instances whose blocks fit the columns the workspaces beside a shared
// factor hold together (on a real one the bytes of those columns' rows:
// more instances when each holds a part of the rows,
// Sparse_Shared_Solve_Instances); within that the smallest count whose last
// block ends first, the blocks taken as the instances come free, is chosen. The
// count changes only how the blocks are shared out: every block is solved
// alike on any instance. Each instance beyond the first also holds
// loop_bytes of the loop's own (a source's field, its held block): the
// instances together keep within the room the run's peak memory so far
// leaves (Threads_Within_Peak), so that a run on many threads peaks little
// above the same run on one.
int Solve_Instances(const Sparse_Solver_Data* s, int64_t blocks, int64_t block, int64_t width, double loop_bytes)
{
    if (blocks < 2 || block < 1)
        return 1;
    int64_t limit = Stage_Threads(blocks, 1);
    const int64_t factor = Sparse_Solver_Factor_Bytes(s);
    Kernel_Memory_Status memory;
    if (limit < 2 || factor <= 0 || Kernel_Query_Memory_Status(&memory) != 0)
        return 1;
    // Two blocks of columns beside a complex instance; none beside a real
    // shared factor's workspace, which holds its block itself.
    const double columns = Sparse_Solver_Shares_Factor(s) ? 0.0 : 8.0;
    const double each = static_cast<double>(factor) + columns * static_cast<double>(width * s->n) * block;
    limit = std::min<int64_t>({limit, 1 + static_cast<int64_t>(0.25 * memory.available_physical / each), 64});
    limit = std::min<int64_t>(limit, width == 2 ? std::max<int64_t>(1, SPARSE_COMPLEX_FACTOR_COLUMNS /
                                                                           std::max<int64_t>(1, block))
                                                : Sparse_Shared_Solve_Instances(s, block));
    limit = Threads_Within_Peak(static_cast<int>(limit), each + loop_bytes, 1);
    if (limit < 2)
        return 1;
    // t instances end after ceil(blocks / t) blocks each: the fewest
    // instances that end as early as `limit` of them.
    const int64_t rounds = (blocks + limit - 1) / limit;
    return static_cast<int>((blocks + rounds - 1) / rounds);
}

// The complex system under the layered references (source_layered_cmplx.h):
// the field of the real parts of the conductivities, the electrodes' source
// and read nodes of the singularity-free sources, then the complex loop.
int Layered_Loop_cmplx(Sparse_Solver_Data* s, Inversion_Model* model, Forward_Model_Data* fd, int fem,
                       int want_jacobian)
{
    const int nelec = fd->nelec;
    const std::vector<Point_Source> points = Point_Sources_Of(model, &fd->mesh, nelec);
    Source_Field field;
    struct Field_Release {
        Source_Field* f;
        ~Field_Release() { Release_Source_Field(f); }
    } field_release{&field};
    if (Build_Source_Field(&field, &fd->mesh, fem, fd->sigma, s->report, 0, 1, points.data(),
                           static_cast<int>(points.size())) != 0 ||
        field.n != s->n)
        return 1;
    Complex_Loop_Nodes nodes;
    nodes.source.resize(static_cast<size_t>(nelec));
    nodes.read.resize(static_cast<size_t>(nelec));
    for (int k = 1; k <= nelec; ++k) {
        Complex_Electrode_Nodes& src = nodes.source[static_cast<size_t>(k - 1)];
        src.count = Source_Nodes(model, fd, k, src.nodes, src.weights);
        Complex_Electrode_Nodes& read = nodes.read[static_cast<size_t>(k - 1)];
        bool rod = false;
        read.count = Potential_Nodes(model, fd, k, read.nodes, read.weights, &rod, true, &field);
        if (fd->electrode_use[k - 1] >= 1)
            nodes.list.push_back(k);
    }
    for (int which = 0; which < 2; ++which) {
        const Far_Electrode f = Far_Electrode_Nodes(&fd->mesh, which);
        nodes.far[which].count = f.count;
        for (int q = 0; q < f.count; ++q) {
            nodes.far[which].nodes[q] = f.node[q];
            nodes.far[which].weights[q] = f.weight[q];
        }
    }
    return Complex_Layered_Loop(s, fd, &field, &nodes, want_jacobian);
}

}  // namespace

int Report_Write_Failure(const char* path, Run_Report* report)
{
    char text[1400];
    snprintf(text, sizeof text,
             "Error in saving the electrode potentials to the file\n%s\n\n"
             "Make sure that there is sufficient space\nin the buffer hard-disk drive.\n",
             path);
    Report_Box(report, REPORT_BEEP_BEFORE, text, "Save File Error", BOX_OK | BOX_ICON_QUESTION);
    return 1;
}

int Electrode_Loop(Sparse_Solver_Data* s, Inversion_Model* model, Forward_Model_Data* fd,
                   int fem, int want_jacobian, Window_Handle /*window*/)
{
    const int nelec = fd->nelec;
    const int64_t n = s->n;
    const bool cmplx = s->complex_matrix != 0;
    // Complex columns hold n float pairs; one part of them is read at stride 2.
    const int64_t width = cmplx ? 2 : 1;
    const char* kind = cmplx ? (fem ? "FEM complex" : "FDF complex") : (fem ? "FEM" : "FDF");
    // A complex system in source mode 2: the complex layered references
    // (source_layered_cmplx.h), with a Jacobian their paired node files.
    if (cmplx && fd->source_mode == 2 && fd->sigma_im != nullptr)
        return Layered_Loop_cmplx(s, model, fd, fem, want_jacobian);

    // 1. Sources in ascending order.
    int32_t* list = nullptr;
    if (Alloc_Array(&list, static_cast<int64_t>(nelec) + 1) != 0) {
        Report_Allocation(s->report, "the electrode list", static_cast<size_t>(nelec + 1) * 4);
        return 1;
    }
    // Real systems solve singularity-free sources (source_field.h). Their
    // potentials are not exactly reciprocal, so every electrode is solved
    // and each pair keeps the mean of its two ways; with a Jacobian the unit
    // sources are solved too, and the node file holds u + w, a second file
    // u - w (u the potentials of the source, w of the unit current), from
    // which the Jacobian of those means follows exactly
    // (Forward_Model_Jacobian_Steps).
    const bool corrected = !cmplx && fd->source_mode != 0;
    const std::vector<Point_Source> points =
        corrected ? Point_Sources_Of(model, &fd->mesh, nelec) : std::vector<Point_Source>();
    Source_Field field;
    struct Field_Release {
        Source_Field* f;
        ~Field_Release() { Release_Source_Field(f); }
    } field_release{&field};
    if (corrected &&
        (Build_Source_Field(&field, &fd->mesh, fem, fd->sigma, s->report, 0, fd->source_mode == 2 ? 2 : 0,
                            points.data(), static_cast<int>(points.size())) != 0 ||
         field.n != n)) {
        Free_Array(&list);
        return 1;
    }
    // Mode 2 solves for the secondary potential s = u - g (source_field.h):
    // its right-hand sides are zero wherever the model equals a source's
    // reference, and a source whose reference is the model needs no solve.
    std::vector<float> model_entries;
    // Not in a closed tank: its rows outside the tank are never the
    // reference's, and its nearly insulated potentials carry a large
    // common part that the sum g + s would round afresh.
    if (corrected && fd->source_mode == 2 && field.outside == nullptr && s->ia && s->ja && s->a) {
        model_entries.resize(static_cast<size_t>(field.row[n]) + 1);
        if (Model_Matrix_Entries(&field, s->ia, s->ja, s->a, model_entries.data()) != 0)
            model_entries.clear();
    }
    const bool secondary = !model_entries.empty();
    const int first = corrected ? 1 : (fem == 0 && want_jacobian == 0) ? 2 : 1;
    const int last = corrected ? nelec : (fem == 1 && want_jacobian == 0) ? nelec - 1 : nelec;
    int count = 0;
    for (int k = first; k <= last; ++k)
        if (fd->electrode_use[k - 1] >= 1)
            list[count++] = k;

    // 2-3. Block size and the right-hand-side and solution blocks; one retry at
    // half the size.
    // On a shared factor every instance writes its right-hand sides straight
    // into its own rows of the solve and takes the solutions from there
    // (Solve_Sparse_Block_Put): no block of floats is held beside them, and
    // the record's columns serve the far electrodes alone.
    Set_Sparse_Solver_Rhs_Count(s, count);
    int64_t block = s->nrhs;
    const bool shared = Sparse_Solver_Shares_Factor(s) != 0;
    if (Alloc_Sparse_Rhs(s, shared ? 1 : block) != 0) {
        block /= 2;
        if (shared || block < 1 || Alloc_Sparse_Rhs(s, block) != 0) {
            Free_Array(&list);
            Report_Box(s->report, REPORT_NO_BEEP, "Insufficient memory...\n", "Info", BOX_OK);
            return 1;
        }
    }

    // Staged electrode potentials: written out whenever more than
    // n - 2 nelec - 1 are held; a run adds at most nelec - 1 more, and the
    // remote block 2 nelec + 1.
    int64_t threshold = n - 2 * static_cast<int64_t>(nelec) - 1;
    if (threshold < 0)
        threshold = 0;
    const int64_t stage_size = threshold + 3 * static_cast<int64_t>(nelec) + 2;
    float* stage = nullptr;
    float* stage_i = nullptr;      // complex: the imaginary parts
    float* node_stage = nullptr;   // complex: one part of up to 8 node vectors
    if (Alloc_Array(&stage, stage_size) != 0 ||
        (cmplx && (Alloc_Array(&stage_i, stage_size) != 0 ||
                   (want_jacobian && Alloc_Array(&node_stage, 8 * n + 1) != 0)))) {
        Free_Array(&stage);
        Free_Array(&stage_i);
        Free_Array(&list);
        Report_Box(s->report, REPORT_NO_BEEP, "Insufficient memory...\n", "Info", BOX_OK);
        return 1;
    }

    // The potentials of every solved source at every electrode and at the
    // two far electrodes (corrected sources), row k - 1 for electrode k.
    const int64_t row = static_cast<int64_t>(nelec) + 2;
    std::vector<float> both(corrected ? static_cast<size_t>(row * nelec) : 0);
    std::vector<float> minus_stage(corrected && want_jacobian ? static_cast<size_t>(n) : 0);
    std::vector<float> plus_stage(minus_stage.size());
    const Far_Electrode far_nodes[2] = {Far_Electrode_Nodes(&fd->mesh, 0), Far_Electrode_Nodes(&fd->mesh, 1)};
    const std::string minus_path = std::string(fd->nodes_path) + ".minus";
    fd->paired_node_files = 0;
    fd->minus_nodes_path[0] = '\0';

    // 4. Output files.
    Loop_Files files;
    FILE* minus_file = nullptr;
    struct Minus_Close {
        FILE** f;
        ~Minus_Close() { if (*f) fclose(*f); }
    } minus_close{&minus_file};
    int rc = 0;
    if (want_jacobian) {
        files.nodes = Create_Loop_File(fd->nodes_path, s->report);
        if (files.nodes == nullptr ||
            (cmplx && (files.nodes_i = Create_Loop_File(fd->nodes_i_path, s->report)) == nullptr))
            rc = 1;
        if (rc == 0 && corrected && (minus_file = Create_Loop_File(minus_path.c_str(), s->report)) == nullptr)
            rc = 1;
    }
    if (rc == 0) {
        files.v_file = Create_Loop_File(fd->v_file_path, s->report);
        if (files.v_file == nullptr ||
            (cmplx && (files.v_file_i = Create_Loop_File(fd->v_file_i_path, s->report)) == nullptr))
            rc = 1;
    }
    fd->potential_count = 0;
    int64_t staged = 0;
    int64_t node_position = 0;
    char text[256];

    // The nodes Electrode_Potential reads (no Jacobian).
    std::vector<int64_t> read_nodes;
    auto read_node = [&](int64_t node) {
        if (node >= 1 && node <= n)
            read_nodes.push_back(node - 1);
    };
    if (!want_jacobian && (shared || secondary)) {
        for (int j = 1; j <= nelec; ++j) {
            int32_t nodes[READ_NODE_MAX];
            float weights[READ_NODE_MAX];
            bool rod = false;
            const int count = Potential_Nodes(model, fd, j, nodes, weights, &rod, corrected, &field);
            for (int q = 0; q < count; ++q)
                read_node(nodes[q]);
        }
        for (const Far_Electrode& f : far_nodes)
            for (int k = 0; k < f.count; ++k)
                read_node(f.node[k]);
    }
    const int64_t read_count = static_cast<int64_t>(read_nodes.size());
    // Point sources read at the electrodes alone (no Jacobian): each
    // source puts its current at the nodes its electrode is read at
    // (Put_Source, Potential_Nodes), so the block solves are held to the
    // nodes read, a part of the sweeps and of the workspace of the whole
    // rows (Set_Sparse_Solve_Nodes), which lets more instances solve at
    // once in the same memory (Solve_Instances).
    const bool held_to_reads = shared && !want_jacobian && !corrected && !secondary && read_count > 0 && rc == 0;
    // A hold that cannot be made (a node outside the matrix, or no memory
    // for its map) leaves the whole rows, which give the same potentials:
    // its result needs no action.
    if (held_to_reads)
        (void)Set_Sparse_Solve_Nodes(s, read_nodes.data(), read_count);
    // The singularity-free and secondary sources are nonzero at most nodes:
    // their forward sweeps take every row, and without a Jacobian the
    // backward sweeps are held to the nodes read (Set_Sparse_Read_Nodes),
    // with the very values of the whole sweeps there. A hold that cannot be
    // made leaves the whole sweeps.
    const bool back_held = shared && !want_jacobian && corrected && read_count > 0 && rc == 0;
    if (back_held)
        (void)Set_Sparse_Read_Nodes(s, read_nodes.data(), read_count);
    // 5. Blocks of sources. Each solver instance has a thread and a block of
    // its own; the threads take the next block as they come free, and the
    // blocks are taken in source order, exactly as one after another. All
    // the instances read the one factor and start at once.
    const int64_t blocks = count == 0 ? 0 : (count + block - 1) / block;
    const int64_t block_values = width * n * block;
    // Per instance: the field of a source (n values; under the secondary
    // potential those of a group of sources, formed in one pass over the
    // matrix).
    const int64_t field_values = (secondary ? SECONDARY_SOURCE_GROUP : 1) * n;
    // What each instance holds of the loop's buffers below: its field work,
    // its held block, its solution taken out, a shared factor's columns of
    // a group of secondary sources beyond its first, and g at the nodes read.
    const double loop_bytes =
        (corrected ? 8.0 * static_cast<double>(field_values) : 0.0) +
        (corrected && want_jacobian ? 4.0 * static_cast<double>(block_values) : 0.0) +
        (secondary && want_jacobian && shared ? 4.0 * static_cast<double>(n) : 0.0) +
        (secondary && shared ? 4.0 * (SECONDARY_SOURCE_GROUP - 1) * static_cast<double>(n) : 0.0) +
        (secondary && !want_jacobian ? 8.0 * static_cast<double>(block * read_count) : 0.0);
    int instances = rc == 0 ? Solve_Instances(s, blocks, block, width, loop_bytes) : 1;
    // The blocks of instances 1 .. instances - 1 of a complex factor (a
    // real shared factor's instances take their columns in their workspaces).
    float* round_b = nullptr;
    float* round_x = nullptr;
    if (instances > 1 && !shared && (Alloc_Array(&round_b, (instances - 1) * block_values + 1) != 0 ||
                                     Alloc_Array(&round_x, (instances - 1) * block_values + 1) != 0)) {
        Free_Array(&round_b);
        Free_Array(&round_x);
        instances = 1;
    }
    if (instances > 1)
        instances = Prepare_Sparse_Solver_Instances(s, instances);
    // Per instance: the field work (field_values) and, with a Jacobian, the
    // block of source potentials while the unit currents are solved.
    std::vector<double> field_work(corrected ? static_cast<size_t>(field_values * instances) : 0);
    std::vector<float> held(corrected && want_jacobian ? static_cast<size_t>(block_values * instances) : 0);
    // A shared factor's solutions being taken (under the turn's lock): the
    // whole block for the node file, else a column at the nodes the
    // potentials read alone. One for all the instances.
    std::vector<float> taken(shared ? static_cast<size_t>(want_jacobian ? block_values : n) : 0);
    const std::vector<char> is_model =
        secondary ? Sources_Of_The_Model(model, fd, &field, model_entries.data(), list, count) : std::vector<char>();
    // Per instance under the secondary potential: the block's sources to
    // solve, the column of each, the solution of each column (-1: none, its
    // potential is g), g at the nodes read (without a Jacobian), and one
    // solution taken out while it is added to g (a shared factor with a
    // Jacobian). One column of electrode potentials being made for all.
    const size_t per_block = secondary ? static_cast<size_t>(block * instances) : 0;
    std::vector<int32_t> secondary_list(per_block), own_list(per_block);
    std::vector<int> own_slots(per_block);
    std::vector<int> secondary_slot(per_block), secondary_place(per_block);
    std::vector<double> secondary_read(secondary && !want_jacobian ? per_block * static_cast<size_t>(read_count) : 0);
    // A shared factor's columns of a group of secondary sources beyond its
    // first, per instance, while they wait for the solver to take them (an
    // instance with a team of more than one forms its columns a member).
    std::vector<float> secondary_group(
        secondary && shared ? static_cast<size_t>((SECONDARY_SOURCE_GROUP - 1) * n * instances) : 0);
    std::vector<float> assembled(secondary && !want_jacobian ? static_cast<size_t>(n) : 0);
    Prepare_Sparse_Block_Solves();
    // The instances beside a shared real factor are few (their workspaces
    // hold a bounded number of columns): the threads left over share the
    // sweeps of the instances' blocks, a team an instance, of at most
    // SPARSE_BLOCK_TEAM_THREADS threads.
    const int team_threads =
        shared && blocks > 0
            ? std::min(Stage_Threads(blocks * n, 50000), instances * SPARSE_BLOCK_TEAM_THREADS)
            : 1;
    const bool teams = team_threads > instances;
    // The instances and their teams' helpers run in one parallel region
    // (Thread_Team): a region opened inside it would start its threads
    // anew each time, so the regions of the routines the instances call
    // (a source's field over the mesh among them) run on the calling thread.
    const int nesting = omp_get_max_active_levels();
    omp_set_max_active_levels(1);
    std::unique_ptr<Thread_Team[]> thread_team(new Thread_Team[static_cast<size_t>(instances)]);
    if (teams)
        for (int t = 0; t < instances; ++t)
            Set_Sparse_Block_Team(s, t, &thread_team[static_cast<size_t>(t)]);
    // A team forms its block's field sources too, a column a member
    // (Form_Team_Columns), and under the secondary potential with a
    // Jacobian takes the block's solutions out and adds them to g, a column
    // a member, in the members' columns. Without teams one solution taken
    // out an instance does.
    const bool team_sources = teams && corrected;
    std::vector<Source_Team> source_team(static_cast<size_t>(instances));
    std::vector<float> team_columns(team_sources ? static_cast<size_t>(n * team_threads) : 0);
    std::vector<double> team_work(team_sources ? static_cast<size_t>(n * (team_threads - instances)) : 0);
    std::vector<double*> member_work(team_sources ? static_cast<size_t>(team_threads) : 0);
    if (team_sources) {
        int64_t member = 0, extra = 0;
        for (int t = 0; t < instances; ++t) {
            Source_Team& team = source_team[static_cast<size_t>(t)];
            team.members = team_threads / instances + (t < team_threads % instances ? 1 : 0);
            team.n = n;
            team.columns = team_columns.data() + n * member;
            team.work = member_work.data() + member;
            team.threads = &thread_team[static_cast<size_t>(t)];
            member_work[static_cast<size_t>(member)] = field_work.data() + field_values * t;
            for (int j = 1; j < team.members; ++j)
                member_work[static_cast<size_t>(member + j)] = team_work.data() + n * extra++;
            member += team.members;
        }
    }
    std::vector<float> secondary_add(secondary && want_jacobian && shared && !team_sources
                                         ? static_cast<size_t>(n * instances)
                                         : 0);

    // Takes solved block e of instance t (its w columns in block_solution,
    // or on a shared factor in the instance's rows): the electrode
    // potentials staged for v_file, the node potentials to the node file.
    auto take_block = [&](int64_t e, int t, int error, const float* block_solution, int64_t w,
                          const float* unit_solution) -> int {
        const int64_t done = e * block;
        // Solution h of the block (null when it cannot be had).
        bool block_taken = false;
        auto solution = [&](int64_t h) -> const float* {
            if (!shared)
                return block_solution + h * width * n;
            if (want_jacobian) {
                if (!block_taken && Sparse_Block_Solution(s, t, -1, taken.data()) != 0)
                    return nullptr;
                block_taken = true;
                return taken.data() + h * n;
            }
            return Sparse_Block_Solution(s, t, h, taken.data(), read_nodes.data(),
                                         static_cast<int64_t>(read_nodes.size())) == 0
                       ? taken.data()
                       : nullptr;
        };
        auto report_solve = [&](int code) {
            char box[512];
            snprintf(box, sizeof box,
                     "ERROR C %d\nError in solving the %s matrix for the electrode potentials.\n%s",
                     code, kind, Sparse_Solver_Error_Text(code));
            Report_Box(s->report, REPORT_NO_BEEP, box, "Info", BOX_OK);
            return 1;
        };
        if (error != 0)
            return report_solve(error);
        if (cmplx && fem) {
            // A zero first solution means a failed solve, not a potential.
            double sum = 0.0;
            for (int64_t q = 0; q < 100 && q < n; ++q)
                sum += std::fabs(static_cast<double>(block_solution[2 * q]));
            if (sum < 1e-9) {
                Report_Box(s->report, REPORT_NO_BEEP,
                           "Error in calculating complex potentials.\nZero real potentials.", "Error Message",
                           BOX_OK | BOX_ICON_EXCLAMATION);
                return 1;
            }
        }
        if (corrected) {
            for (int64_t h = 0; h < w; ++h) {
                const int k = list[done + h];
                // With a Jacobian the source's solutions are held apart
                // while the unit currents are solved.
                const float* x = nullptr;
                if (secondary && !want_jacobian) {
                    // u = g + s at the nodes read.
                    const int i = secondary_place[static_cast<size_t>(block * t + h)];
                    const float* sx = nullptr;
                    if (i >= 0 && shared)
                        sx = Sparse_Block_Solution(s, t, i, taken.data(), read_nodes.data(), read_count) == 0
                                 ? taken.data()
                                 : nullptr;
                    else if (i >= 0)
                        sx = block_solution + i * n;
                    if (i >= 0 && sx == nullptr)
                        return report_solve(SPARSE_SOLVER_ERROR_INPUT);
                    const double* g = secondary_read.data() + static_cast<size_t>((block * t + h) * read_count);
                    for (int64_t r = 0; r < read_count; ++r) {
                        const int64_t p = read_nodes[static_cast<size_t>(r)];
                        assembled[static_cast<size_t>(p)] = static_cast<float>(g[r] + (sx ? sx[p] : 0.0f));
                    }
                    x = assembled.data();
                } else {
                    x = shared && !want_jacobian ? solution(h) : block_solution + h * n;
                }
                if (x == nullptr)
                    return report_solve(SPARSE_SOLVER_ERROR_INPUT);
                float* to = both.data() + row * (k - 1);
                for (int j = 1; j <= nelec; ++j)
                    to[j - 1] = Electrode_Potential(model, fd, x, j, 1, true, &field);
                for (int which = 0; which < 2; ++which)
                    to[nelec + which] = far_nodes[which].count >= 1 ? Far_Electrode_Potential(far_nodes[which], x) : 0.0f;
                if (!want_jacobian)
                    continue;
                const float* u = x;
                const float* wv = shared ? solution(h) : unit_solution + h * n;
                if (wv == nullptr)
                    return report_solve(SPARSE_SOLVER_ERROR_INPUT);
                for (int64_t p = 0; p < n; ++p) {
                    plus_stage[static_cast<size_t>(p)] = u[p] + wv[p];
                    minus_stage[static_cast<size_t>(p)] = u[p] - wv[p];
                }
                fd->node_offsets[k - 1] = node_position;
                node_position += n;
                if (Fwrite_Float32_ll(files.nodes, plus_stage.data(), n) != n)
                    return Report_Write_Failure(fd->nodes_path, s->report);
                if (Fwrite_Float32_ll(minus_file, minus_stage.data(), n) != n)
                    return Report_Write_Failure(minus_path.c_str(), s->report);
            }
            return 0;
        }
        for (int64_t h = 0; h < w; ++h) {
            const int k = list[done + h];
            const float* x = solution(h);
            if (x == nullptr)
                return report_solve(SPARSE_SOLVER_ERROR_INPUT);
            fd->potential_offsets[k - 1] = fd->potential_count;
            const int from = fem ? k + 1 : 1;
            const int to = fem ? nelec : k - 1;
            const int64_t first = staged;
            for (int j = from; j <= to; ++j)
                stage[staged++] = Electrode_Potential(model, fd, x, j, width);
            if (cmplx)
                for (int j = from; j <= to; ++j)
                    stage_i[first + (j - from)] = Electrode_Potential(model, fd, x + 1, j, width);
            fd->potential_count += to - from + 1 > 0 ? to - from + 1 : 0;
            if (staged > threshold) {
                if (Fwrite_Float32(files.v_file, stage, staged) != staged)
                    return Report_Write_Failure(fd->v_file_path, s->report);
                if (cmplx && Fwrite_Float32(files.v_file_i, stage_i, staged) != staged)
                    return Report_Write_Failure(fd->v_file_i_path, s->report);
                staged = 0;
            }
        }
        if (!want_jacobian)
            return 0;
        for (int64_t h = 0; h < w; ++h) {
            fd->node_offsets[list[done + h] - 1] = node_position;
            node_position += n;
        }
        int64_t written = 0;
        if (shared) {
            // The block as taken out of the instance's rows.
            for (int64_t h = 0; h < w; ++h) {
                const float* x = solution(h);
                if (x == nullptr)
                    return report_solve(SPARSE_SOLVER_ERROR_INPUT);
                const int64_t put = Fwrite_Float32_ll(files.nodes, x, n);
                written += put;
                if (put != n)
                    break;
            }
        } else if (!cmplx) {
            written = Fwrite_Float32_ll(files.nodes, block_solution, n * w);
        } else {
            // Real parts to one file, imaginary parts to the other; both
            // must be whole.
            written = Write_Complex_Part(files.nodes, block_solution, n, w, 0, node_stage);
            if (written == n * w && Write_Complex_Part(files.nodes_i, block_solution, n, w, 1, node_stage) != n * w)
                written = 0;
        }
        if (written == n * w)
            return 0;
        char box[1024];
        snprintf(box, sizeof box,
                 "Error in saving potential values to grfinite file.\n\n"
                 "Makesure the program has 'Administrator'\nprivileges and your have "
                 "sufficient space\nin the buffer hard-disk drive.\n\n"
                 "Number of bytes actually saved is %lld.\nNumber of bytes to save is "
                 "%lld.\n",
                 static_cast<long long>(written * 4), static_cast<long long>(n * w * 4));
        Report_Box(s->report, REPORT_NO_BEEP, box, "Save File Error", BOX_OK | BOX_ICON_QUESTION);
        Report_Box(s->report, REPORT_NO_BEEP, "Error in saving Jacobian.\n", "Info", BOX_OK);
        return 1;
    };
    auto status_text = [&](int64_t done) {
        if (cmplx && fd->time_series_index > 0)
            snprintf(text, sizeof text,
                     fem ? "FEM complex modelling T%d - electrode %lld/%d "
                         : "FDF complex modeling T%d - electrode %lld/%d ",
                     fd->time_series_index, static_cast<long long>(done), count);
        else if (cmplx)
            snprintf(text, sizeof text, "%s complex modeling - electrode %lld/%d ",
                     fem ? "FEM" : "FDF", static_cast<long long>(done), count);
        else if (fd->time_series_index > 0)
            snprintf(text, sizeof text, "%s modelling T%d - electrode %lld/%d ", kind,
                     fd->time_series_index, static_cast<long long>(done), count);
        else
            snprintf(text, sizeof text, "%s modelling - electrode %lld/%d ", kind,
                     static_cast<long long>(done), count);
        Show_Status_Progress(text, static_cast<float>(done) / static_cast<float>(count));
    };

    std::atomic<int64_t> next_block{0};
    std::atomic<int> failed{rc};
    std::mutex order_mutex;
    std::condition_variable order_turn;
    int64_t next_taken = 0;   // the block whose turn it is to be taken
#pragma omp parallel num_threads(teams ? team_threads : instances)
    {
        // Threads 0 .. leaders - 1 lead the instances; the rest are their
        // teams' helpers, each team's share of them in turn.
        const int g = omp_get_num_threads(), id = omp_get_thread_num();
        const int leaders = std::min(instances, g);
#pragma omp single
        for (int u = 0; u < leaders; ++u) {
            const int members = 1 + (g - leaders) / leaders + (u < (g - leaders) % leaders ? 1 : 0);
            thread_team[static_cast<size_t>(u)].members = members;
            if (team_sources)
                source_team[static_cast<size_t>(u)].members = members;
        }
        if (id >= leaders) {
            int u = 0, first = leaders;
            while (id >= first + thread_team[static_cast<size_t>(u)].members - 1)
                first += thread_team[static_cast<size_t>(u++)].members - 1;
            Team_Serve(&thread_team[static_cast<size_t>(u)], id - first + 1);
        } else {
            const int t = id;
            float* b = shared ? nullptr : t == 0 ? (cmplx ? s->b_cmplx : s->b) : round_b + (t - 1) * block_values;
            float* x = shared ? nullptr : t == 0 ? (cmplx ? s->x_cmplx : s->x) : round_x + (t - 1) * block_values;
            for (int64_t e = next_block++; e < blocks; e = next_block++) {
                const int64_t w = e == blocks - 1 ? count - e * block : block;
                int error = 0;
                const float* source_solution = x;
                if (failed.load() == 0 && secondary) {
                    int32_t* solve_list = secondary_list.data() + block * t;
                    int* slot = secondary_slot.data() + block * t;
                    int* place = secondary_place.data() + block * t;
                    float* keep = want_jacobian ? held.data() + block_values * t : nullptr;
                    double* read_g = want_jacobian ? nullptr : secondary_read.data() + block * read_count * t;
                    const Secondary_Store store{n, keep, read_g, read_nodes.data(), read_count};
                    double* work = field_work.data() + field_values * t;
                    const float* entries = model_entries.data();
                    int64_t solved = 0;
                    // The model's own sources (their potentials g) a group at a
                    // time; on a team a source a member, each in the member's
                    // field work (a source's g is the same alone or in a group).
                    const Source_Team* own_team = team_sources ? &source_team[static_cast<size_t>(t)] : nullptr;
                    if (own_team && own_team->members < 2)
                        own_team = nullptr;
                    int32_t* own = own_list.data() + block * t;
                    int* own_slot = own_slots.data() + block * t;
                    int owned = 0, formed = 0;
                    for (int64_t h = 0; h < w; ++h) {
                        const int k = list[e * block + h];
                        if (is_model[static_cast<size_t>(k)]) {
                            place[h] = -1;
                            own[owned] = k;
                            own_slot[owned++] = static_cast<int>(h);
                            if (!own_team && owned - formed == SECONDARY_SOURCE_GROUP) {
                                Put_Secondary_Sources_Of(model, fd, &field, nullptr, owned - formed, nullptr,
                                                         own + formed, work, &store, own_slot + formed);
                                formed = owned;
                            }
                        } else {
                            place[h] = static_cast<int>(solved);
                            slot[solved] = static_cast<int>(h);
                            solve_list[solved++] = k;
                        }
                    }
                    if (own_team) {
                        auto own_sources = [&](int j, int members) {
                            for (int i = j; i < owned; i += members)
                                Put_Secondary_Sources_Of(model, fd, &field, nullptr, 1, nullptr, own + i,
                                                         own_team->work[j], &store, own_slot + i);
                        };
                        Team_Run(own_team->threads, own_sources);
                    } else if (owned > formed) {
                        Put_Secondary_Sources_Of(model, fd, &field, nullptr, owned - formed, nullptr, own + formed,
                                                 work, &store, own_slot + formed);
                    }
                    if (shared) {
                        const Source_Team* team = team_sources ? &source_team[static_cast<size_t>(t)] : nullptr;
                        Secondary_Group group;
                        group.columns = secondary_group.data() + (SECONDARY_SOURCE_GROUP - 1) * n * t;
                        Block_Sources sources{model, fd, &field, solve_list, work, true, entries, &store, slot,
                                              team, solved, &group};
                        if (solved > 0)
                            error = Solve_Sparse_Block_Put_Dense(s, t, solved, Put_Block_Source, &sources);
                        if (error == 0 && want_jacobian) {
                            // Solution i to member i modulo the team; a
                            // failure of any fails the block.
                            const int members = team ? team->members : 1;
                            int failure[SPARSE_BLOCK_TEAM_THREADS] = {};
                            auto take_out = [&](int j, int) {
                                float* add = team ? team->columns + n * j : secondary_add.data() + n * t;
                                for (int64_t i = j; i < solved && failure[j] == 0; i += members) {
                                    const int got = Sparse_Block_Solution(s, t, i, add);
                                    if (got != 0) {
                                        failure[j] = got;
                                        break;
                                    }
                                    float* u = keep + slot[i] * n;
                                    for (int64_t p = 0; p < n; ++p)
                                        u[p] = static_cast<float>(static_cast<double>(u[p]) + add[p]);
                                }
                                if (team)
                                    std::memset(add, 0, static_cast<size_t>(n) * sizeof(float));
                            };
                            if (team)
                                Team_Run(team->threads, take_out);
                            else
                                take_out(0, 1);
                            for (int j = 0; j < members && error == 0; ++j)
                                error = failure[j];
                            source_solution = keep;
                            Block_Sources units{model, fd, &field, list + e * block, nullptr, false};
                            if (error == 0)
                                error = Solve_Sparse_Block_Put(s, t, w, Put_Block_Source, &units);
                        }
                    } else {
                        std::memset(b, 0, static_cast<size_t>(n * solved) * sizeof(float));
                        for (int64_t i = 0; i < solved; i += SECONDARY_SOURCE_GROUP) {
                            const int group = static_cast<int>(std::min<int64_t>(SECONDARY_SOURCE_GROUP, solved - i));
                            float* columns[SECONDARY_SOURCE_GROUP];
                            for (int a = 0; a < group; ++a)
                                columns[a] = b + (i + a) * n;
                            Put_Secondary_Sources_Of(model, fd, &field, entries, group, columns, solve_list + i, work,
                                                     &store, slot + i);
                        }
                        if (solved > 0)
                            error = Solve_Sparse_Block(s, t, b, x, solved);
                        if (error == 0 && want_jacobian) {
                            for (int64_t i = 0; i < solved; ++i) {
                                float* u = keep + slot[i] * n;
                                const float* add = x + i * n;
                                for (int64_t p = 0; p < n; ++p)
                                    u[p] = static_cast<float>(static_cast<double>(u[p]) + add[p]);
                            }
                            source_solution = keep;
                            std::memset(b, 0, static_cast<size_t>(n * w) * sizeof(float));
                            for (int64_t h = 0; h < w; ++h)
                                Put_Source(model, fd, b + h * n, list[e * block + h]);
                            error = Solve_Sparse_Block(s, t, b, x, w);
                        }
                    }
                } else if (failed.load() == 0 && shared) {
                    Block_Sources sources{model, fd, &field, list + e * block,
                                          corrected ? field_work.data() + field_values * t : nullptr, corrected};
                    sources.team = team_sources ? &source_team[static_cast<size_t>(t)] : nullptr;
                    sources.count = w;
                    // The singularity-free fields are nonzero at most nodes.
                    error = corrected ? Solve_Sparse_Block_Put_Dense(s, t, w, Put_Block_Source, &sources)
                                      : Solve_Sparse_Block_Put(s, t, w, Put_Block_Source, &sources);
                    if (error == 0 && corrected && want_jacobian) {
                        float* keep = held.data() + block_values * t;
                        const int members = sources.team ? sources.team->members : 1;
                        int failure[SPARSE_BLOCK_TEAM_THREADS] = {};
                        auto take_out = [&](int j, int) {
                            for (int64_t h = j; h < w && failure[j] == 0; h += members)
                                failure[j] = Sparse_Block_Solution(s, t, h, keep + h * n);
                        };
                        if (sources.team)
                            Team_Run(sources.team->threads, take_out);
                        else
                            take_out(0, 1);
                        for (int j = 0; j < members && error == 0; ++j)
                            error = failure[j];
                        source_solution = keep;
                        sources.field_source = false;
                        if (error == 0)
                            error = Solve_Sparse_Block_Put(s, t, w, Put_Block_Source, &sources);
                    }
                } else if (failed.load() == 0) {
                    std::memset(b, 0, static_cast<size_t>(width * n * w) * sizeof(float));
                    for (int64_t h = 0; h < w; ++h) {
                        if (corrected)
                            Put_Field_Source_Of(model, fd, &field, b + h * n, list[e * block + h],
                                                field_work.data() + field_values * t);
                        else
                            Put_Source(model, fd, b + h * width * n, list[e * block + h], width);
                    }
                    error = Solve_Sparse_Block(s, t, b, x, w);
                    if (error == 0 && corrected && want_jacobian) {
                        float* keep = held.data() + block_values * t;
                        std::memcpy(keep, x, static_cast<size_t>(n * w) * sizeof(float));
                        source_solution = keep;
                        std::memset(b, 0, static_cast<size_t>(n * w) * sizeof(float));
                        for (int64_t h = 0; h < w; ++h)
                            Put_Source(model, fd, b + h * n, list[e * block + h], 1, true, &field);
                        error = Solve_Sparse_Block(s, t, b, x, w);
                    }
                }
                std::unique_lock<std::mutex> lock(order_mutex);
                order_turn.wait(lock, [&] { return next_taken == e; });
                if (failed.load() == 0) {
                    status_text(e * block);
                    if (take_block(e, t, error, source_solution, w, x) != 0)
                        failed = 1;
                }
                ++next_taken;
                order_turn.notify_all();
            }
            Team_End(&thread_team[static_cast<size_t>(t)]);
        }
    }
    if (teams)
        for (int t = 0; t < instances; ++t)
            Set_Sparse_Block_Team(s, t, nullptr);
    omp_set_max_active_levels(nesting);
    if (held_to_reads)
        Set_Sparse_Solve_Nodes(s, nullptr, 0);
    if (back_held)
        Set_Sparse_Read_Nodes(s, nullptr, 0);
    rc = failed.load();
    Free_Array(&round_b);
    Free_Array(&round_x);

    // 6-9. The staged rest, then the remote block: the potentials at every
    // electrode for a unit current at the far current electrode (R1) and at
    // the far potential electrode (R2), and the potential at the far current
    // electrode for a unit current at the far potential electrode (R12); all
    // 0 for an absent far electrode. The node file gets the two far
    // electrodes' node vectors (zeros for an absent one).
    if (rc == 0) {
        if (!fem)
            Show_Status_Message("Forward modelling - remote electrodes");
        fd->remote_block_start = fd->potential_count;
        const int64_t remote = 2 * static_cast<int64_t>(nelec) + 1;
        float* R = stage + staged;
        float* R_i = cmplx ? stage_i + staged : nullptr;
        for (int64_t i = 0; i < remote; ++i) {
            R[i] = 0.0f;
            if (cmplx)
                R_i[i] = 0.0f;
        }
        staged += remote;
        fd->potential_count += remote;
        float far1_at_far2 = 0.0f;   // corrected: the far current electrode's potential at the other
        std::vector<float> far_u(corrected && want_jacobian ? static_cast<size_t>(n) : 0);
        if (fd->remote_electrodes == 1) {
            const Far_Electrode far[2] = {Far_Electrode_Nodes(&fd->mesh, 0),
                                          Far_Electrode_Nodes(&fd->mesh, 1)};
            s->nrhs = 1;
            for (int which = 0; which < 2 && rc == 0; ++which) {
                const Far_Electrode& f = far[which];
                float* b = cmplx ? s->b_cmplx : s->b;
                const float* x = cmplx ? s->x_cmplx : s->x;
                std::memset(b, 0, static_cast<size_t>(width * n) * sizeof(float));
                if (f.count >= 1) {
                    if (corrected)
                        Put_Field_Source(&field, f.node, f.weight, f.count, b, 1, field_work.data());
                    else
                        for (int k = 0; k < f.count; ++k)
                            b[width * (f.node[k] - 1)] += f.weight[k];
                    if (which == 0 && fem)
                        Show_Status_Progress("Remote electrode 1", 0.0f);
                    else
                        Show_Status_Message(which == 0 ? "Remote electrode 1" : "Remote electrode 2");
                    const int error = Call_Sparse_Solver(s, SPARSE_PHASE_SOLVE);
                    if (error != 0) {
                        rc = Report_Remote_Solve_Error(error, kind, which, s->report);
                        break;
                    }
                    for (int j = 1; j <= nelec; ++j)
                        R[which * nelec + (j - 1)] = Electrode_Potential(model, fd, x, j, width, corrected, &field);
                    if (which == 1)
                        R[2 * nelec] = Far_Electrode_Potential(far[0], x, width);
                    if (corrected && which == 0 && far[1].count >= 1)
                        far1_at_far2 = Far_Electrode_Potential(far[1], x);
                    if (corrected && want_jacobian) {
                        // The unit current of the far electrode, for the
                        // pair of node files.
                        std::memcpy(far_u.data(), x, static_cast<size_t>(n) * sizeof(float));
                        std::memset(b, 0, static_cast<size_t>(n) * sizeof(float));
                        for (int k = 0; k < f.count; ++k)
                            b[f.node[k] - 1] += f.weight[k];
                        const int unit_error = Call_Sparse_Solver(s, SPARSE_PHASE_SOLVE);
                        if (unit_error != 0) {
                            rc = Report_Remote_Solve_Error(unit_error, kind, which, s->report);
                            break;
                        }
                    }
                    if (cmplx) {
                        for (int j = 1; j <= nelec; ++j)
                            R_i[which * nelec + (j - 1)] =
                                Electrode_Potential(model, fd, x + 1, j, width);
                        if (which == 1)
                            R_i[2 * nelec] = Far_Electrode_Potential(far[0], x + 1, width);
                    }
                }
                if (want_jacobian) {
                    // An absent far electrode writes the zero right-hand side.
                    const float* vector = f.count >= 1 ? x : b;
                    fd->node_offsets[nelec + which] = node_position;
                    node_position += n;
                    int64_t written = 0;
                    if (corrected) {
                        for (int64_t p = 0; p < n; ++p) {
                            const float u = f.count >= 1 ? far_u[static_cast<size_t>(p)] : 0.0f;
                            const float wv = f.count >= 1 ? x[p] : 0.0f;
                            plus_stage[static_cast<size_t>(p)] = u + wv;
                            minus_stage[static_cast<size_t>(p)] = u - wv;
                        }
                        written = Fwrite_Float32_ll(files.nodes, plus_stage.data(), n);
                        if (written == n && Fwrite_Float32_ll(minus_file, minus_stage.data(), n) != n)
                            written = 0;
                    } else if (!cmplx) {
                        written = Fwrite_Float32_ll(files.nodes, vector, n);
                    } else {
                        written = Write_Complex_Part(files.nodes, vector, n, 1, 0, node_stage);
                        if (written == n &&
                            Write_Complex_Part(files.nodes_i, vector, n, 1, 1, node_stage) != n)
                            written = 0;
                    }
                    if (written != n) {
                        rc = Report_Write_Failure(fd->nodes_path, s->report);
                        Report_Box(s->report, REPORT_NO_BEEP, "Error in saving Jacobian.\n", "Info", BOX_OK);
                    }
                }
            }
        }
        if (rc == 0 && corrected) {
            // The runs of v_file.tmp from the means of both ways of every
            // pair of solved electrodes, then the remote block.
            std::vector<float> remote_block(R, R + remote);
            std::vector<float> out;
            out.reserve(static_cast<size_t>(count) * static_cast<size_t>(nelec) / 2 + static_cast<size_t>(remote));
            auto solved = [&](int j) { return fd->electrode_use[j - 1] >= 1; };
            auto mean = [&](int k, int j) {
                const float a = both[static_cast<size_t>(row * (k - 1) + (j - 1))];
                if (!solved(j))
                    return a;
                const float c = both[static_cast<size_t>(row * (j - 1) + (k - 1))];
                return static_cast<float>(0.5 * (static_cast<double>(a) + c));
            };
            fd->potential_count = 0;
            for (int h = 0; h < count; ++h) {
                const int k = list[h];
                fd->potential_offsets[k - 1] = fd->potential_count;
                const int from = fem ? k + 1 : 1;
                const int to = fem ? nelec : k - 1;
                for (int j = from; j <= to; ++j)
                    out.push_back(mean(k, j));
                fd->potential_count += to - from + 1 > 0 ? to - from + 1 : 0;
            }
            fd->remote_block_start = fd->potential_count;
            if (fd->remote_electrodes == 1) {
                for (int which = 0; which < 2; ++which)
                    if (far_nodes[which].count >= 1)
                        for (int j = 1; j <= nelec; ++j) {
                            float& v = remote_block[static_cast<size_t>(which * nelec + (j - 1))];
                            if (solved(j))
                                v = static_cast<float>(0.5 * (static_cast<double>(v) +
                                                              both[static_cast<size_t>(row * (j - 1) + nelec + which)]));
                        }
                if (far_nodes[0].count >= 1 && far_nodes[1].count >= 1)
                    remote_block[static_cast<size_t>(2 * nelec)] = static_cast<float>(
                        0.5 * (static_cast<double>(remote_block[static_cast<size_t>(2 * nelec)]) + far1_at_far2));
            }
            out.insert(out.end(), remote_block.begin(), remote_block.end());
            fd->potential_count += remote;
            const int64_t values = static_cast<int64_t>(out.size());
            if (Fwrite_Float32(files.v_file, out.data(), values) != values)
                rc = Report_Write_Failure(fd->v_file_path, s->report);
            fd->paired_node_files = rc == 0 && want_jacobian ? 1 : 0;
        } else if (rc == 0 && Fwrite_Float32(files.v_file, stage, staged) != staged)
            rc = Report_Write_Failure(fd->v_file_path, s->report);
        if (rc == 0 && cmplx && Fwrite_Float32(files.v_file_i, stage_i, staged) != staged)
            rc = Report_Write_Failure(fd->v_file_i_path, s->report);
    }
    if (fem)
        Show_Status_Progress(" ", 0.0f);
    else
        Show_Status_Message("Forward modelling - end electrodes");

    // 10. Close (a failed close of a written file loses data too).
    if (files.v_file) {
        if (fclose(files.v_file) != 0 && rc == 0)
            rc = Report_Write_Failure(fd->v_file_path, s->report);
        files.v_file = nullptr;
    }
    if (files.nodes) {
        if (fclose(files.nodes) != 0 && rc == 0)
            rc = Report_Write_Failure(fd->nodes_path, s->report);
        files.nodes = nullptr;
    }
    if (minus_file) {
        if (fclose(minus_file) != 0 && rc == 0)
            rc = Report_Write_Failure(minus_path.c_str(), s->report);
        minus_file = nullptr;
        // The u - w vectors stay in their own file, at the offsets of the
        // u + w vectors in the node file.
        if (rc == 0 && minus_path.size() < sizeof fd->minus_nodes_path)
            std::memcpy(fd->minus_nodes_path, minus_path.c_str(), minus_path.size() + 1);
        else
            Delete_Buffer_File(minus_path.c_str());
    }
    if (rc != 0)
        fd->paired_node_files = 0;
    if (files.v_file_i) {
        if (fclose(files.v_file_i) != 0 && rc == 0)
            rc = Report_Write_Failure(fd->v_file_i_path, s->report);
        files.v_file_i = nullptr;
    }
    if (files.nodes_i) {
        if (fclose(files.nodes_i) != 0 && rc == 0)
            rc = Report_Write_Failure(fd->nodes_i_path, s->report);
        files.nodes_i = nullptr;
    }
    if (rc == 0 && cmplx && fem) {
        // The finite-element potentials read back: all-zero values mean
        // that the solves failed without saying so.
        float first[20] = {};
        const int64_t want = fd->potential_count < 20 ? fd->potential_count : 20;
        FILE* f = Open_Buffer_File(fd->v_file_path, "rb");
        const int64_t got = f ? Fread_Float32(f, first, want) : -1;
        if (f)
            fclose(f);
        double sum = 0.0;
        for (int64_t q = 0; q < want; ++q)
            sum += std::fabs(static_cast<double>(first[q]));
        if (got != want || sum < 1e-8) {
            Report_Box(s->report, REPORT_NO_BEEP, "Error in Finite-Element routine.\nZero potentials.",
                       "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            rc = 1;
        }
    }
    Free_Array(&stage);
    Free_Array(&stage_i);
    Free_Array(&node_stage);
    Free_Array(&list);
    return rc;
}

void Sort_Potentials(int fem, int nelec, const int32_t* electrode_use,
                     const int64_t* potential_offsets, const float* values, float* matrix)
{
    const int64_t N = nelec;
    for (int k = 1; k <= nelec; ++k) {
        if (electrode_use[k - 1] < 1)
            continue;
        const float* run = values + potential_offsets[k - 1];
        const int from = fem ? k + 1 : 1;
        const int to = fem ? nelec : k - 1;
        for (int j = from; j <= to; ++j) {
            const float v = run[j - from];
            matrix[(k - 1) + N * (j - 1)] = v;
            matrix[(j - 1) + N * (k - 1)] = v;
        }
    }
}
