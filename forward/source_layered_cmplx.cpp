// Layered references of the complex model's electrode sources
// (source_layered_cmplx.h).
#include "forward/source_layered_cmplx.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "forward/forward_mesh.h"
#include "forward/forward_model.h"
#include "forward/source_field.h"
#include "forward/source_layered.h"
#include "forward/source_point.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"
#include "platform/kernel.h"
#include "shell/binary_io.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

using Complex = std::complex<double>;

// The area-weighted geometric mean of count cells of re + i im into *value;
// false when a cell's real part is not positive or there is none. Cells of
// one conductivity give it exactly.
// logs holds the logarithm of each cell's conductivity.
bool Complex_Footprint_Mean(const float* re, const float* im, const Complex* logs, const int64_t* cells,
                            const double* areas, int count, Complex* value)
{
    // The mean is exp(sum of area times log over the sum of areas), with the complex logs averaged
    // so that amplitude and phase are both taken geometrically. Two real cells of equal area with
    // 0.01 and 0.04 give exp((ln 0.01 + ln 0.04) / 2) = 0.02. The equal flag bypasses the log and
    // exp, whose rounding would otherwise make a uniform footprint differ slightly from its own
    // cells.
    Complex sum = 0.0;
    double weight = 0.0;
    bool equal = count > 0;
    for (int i = 0; i < count; ++i) {
        const Complex v(re[cells[i]], im[cells[i]]);
        // Written as a negated comparison so that a NaN fails as well as zero or a negative value.
        // It also keeps the placeholder 0 that logs holds for such cells from entering the sum.
        if (!(v.real() > 0.0) || !std::isfinite(v.real()) || !std::isfinite(v.imag()))
            return false;
        equal = equal && re[cells[i]] == re[cells[0]] && im[cells[i]] == im[cells[0]];
        sum += areas[i] * logs[cells[i]];
        weight += areas[i];
    }
    // An empty footprint, or one whose areas add up to nothing, ends here before the division.
    if (!(weight > 0.0))
        return false;
    *value = equal ? Complex(re[cells[0]], im[cells[0]]) : std::exp(sum / weight);
    return true;
}

// The conductivities of the row of node level `level` (1-based): its cell
// layers above and below.
inline void Row_Sigma(const Source_Field* f, const Complex* sigma, int level, Complex* above, Complex* below)
{
    // The clamps serve the first and last node levels, which have a cell layer on one side: both
    // results are then that layer. With 5 levels (4 layers), level 1 gives layers 0 and 0, level 3
    // gives 1 and 2, level 5 gives 3 and 3.
    const int layers = f->levels - 1;
    *above = sigma[level - 2 < 0 ? 0 : level - 2];
    *below = sigma[level - 1 > layers - 1 ? layers - 1 : level - 1];
}

// The complex conductivities of the field's column c.
inline const Complex* Column_Sigma(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column)
{
    // The column is identified by its position in f->columns, so the pointer must be an element of
    // that array and not a copy. The same position indexes c->table.
    return c->sigma.data() + static_cast<size_t>(column - f->columns) * static_cast<size_t>(f->levels - 1);
}

}  // namespace

// Averages the model's cells into one complex conductivity per layer and column, then makes one
// table for each distinct non-uniform set. A table index of -1 marks a column whose potential is
// the half-space part alone. Returns 1 when an input is absent, a footprint has no valid mean or a
// table cannot be made; c may then be partly filled and must not be used.
int Build_Complex_Layered_Columns(Complex_Layered_Columns* c, const Source_Field* f, const float* re,
                                  const float* im)
{
    const int layers = f->levels - 1;
    c->sigma.assign(static_cast<size_t>(f->column_count) * static_cast<size_t>(layers > 0 ? layers : 0), 0.0);
    c->table.assign(static_cast<size_t>(f->column_count), -1);
    c->tables.clear();
    if (f->column_count == 0)
        return 0;
    // Tested after the column count, so a field without columns succeeds even when no
    // conductivities are given.
    if (re == nullptr || im == nullptr || layers < 1)
        return 1;
    // One layer's worth of cells is the largest footprint, so these two buffers serve every layer
    // of every column in turn.
    std::vector<int64_t> cells(static_cast<size_t>(f->lx - 1) * (f->ly - 1));
    std::vector<double> areas(cells.size());
    std::vector<int> table_column;   // the column of each table
    // The logarithms of the cells' conductivities, once.
    const int64_t cell_count = static_cast<int64_t>(cells.size()) * layers;
    std::vector<Complex> logs(static_cast<size_t>(cell_count));
#pragma omp parallel for schedule(static) num_threads(f->threads > 0 ? f->threads : 1)
    // Footprints of neighbouring electrodes overlap, so a cell's logarithm would otherwise be
    // taken many times. Cells without a positive real part get 0 here and are rejected later, but
    // only if a footprint includes them.
    for (int64_t q = 0; q < cell_count; ++q)
        logs[static_cast<size_t>(q)] = re[q] > 0.0f ? std::log(Complex(re[q], im[q])) : Complex(0.0);
    // This loop runs serially because each column is compared with the tables assigned to the
    // columns before it, which also makes the table numbers independent of the thread count.
    for (int i = 0; i < f->column_count; ++i) {
        const Layered_Column* column = &f->columns[i];
        Complex* s = c->sigma.data() + static_cast<size_t>(i) * layers;
        for (int k = 0; k < layers; ++k) {
            const int count = column->point ? Layered_Point_Cells(f, &column->point->at, k, cells.data(), areas.data())
                                            : Layered_Column_Cells(f, column, k, cells.data(), areas.data());
            if (!Complex_Footprint_Mean(re, im, logs.data(), cells.data(), areas.data(), count, &s[k]))
                return 1;
        }
        // A ground whose layers agree to 1e-12 has no remainder beyond the half-space of its first
        // layer, so it keeps table -1 and costs no transform. A single layer passes without any
        // comparison.
        bool uniform = true;
        for (int k = 1; k < layers && uniform; ++k)
            uniform = std::abs(s[k] - s[0]) <= 1e-12 * std::abs(s[0]);
        if (uniform)
            continue;
        // Columns share a table when all their layer values are exactly equal. Conductivity sets
        // A, B, A get the tables 0, 1, 0, and table_column becomes {0, 1}, the columns whose
        // values the tables are computed from.
        for (size_t t = 0; t < table_column.size() && c->table[static_cast<size_t>(i)] < 0; ++t)
            if (std::equal(s, s + layers, c->sigma.data() + static_cast<size_t>(table_column[t]) * layers))
                c->table[static_cast<size_t>(i)] = static_cast<int>(t);
        if (c->table[static_cast<size_t>(i)] < 0) {
            c->table[static_cast<size_t>(i)] = static_cast<int>(table_column.size());
            table_column.push_back(i);
        }
    }
    if (table_column.empty())
        return 0;
    const int T = static_cast<int>(table_column.size());
    const size_t per = static_cast<size_t>(f->levels) * static_cast<size_t>(f->column_table_count);
    // Tables lie one after another, each of levels times column_table_count values, so the threads
    // below write to separate ranges. Their return codes are joined by OR: one failure fails the
    // build, though the other tables are still computed.
    c->tables.assign(per * static_cast<size_t>(T), 0.0);
    int failed = 0;
#pragma omp parallel for schedule(dynamic) num_threads(f->threads > 0 ? f->threads : 1) reduction(| : failed)
    for (int t = 0; t < T; ++t)
        failed |= Layered_Table_cmplx(f, c->sigma.data() + static_cast<size_t>(table_column[t]) * layers,
                                      c->tables.data() + per * t);
    return failed ? 1 : 0;
}

// Chooses how a source is made: a column means the layered reference, nullptr tells the loop to
// put the field's ordinary source instead. Electrodes with a contact get nullptr even when a
// column exists. A single node is looked up directly, several nodes through the point source they
// belong to, and an empty list has no column.
const Layered_Column* Source_Layered_Column(const Source_Field* f, const int32_t* nodes, int count)
{
    if (count == 1)
        return Find_Contact(f, nodes[0]) == nullptr ? Find_Layered_Column(f, nodes[0]) : nullptr;
    const Point_Source* ps = count > 1 ? Find_Point_Source(f, nodes, count) : nullptr;
    if (ps == nullptr || Find_Point_Contact(f, ps) != nullptr)
        return nullptr;
    return Find_Point_Column(f, ps);
}

// Fills g with the potential of the electrode's current on the column's layered ground in two
// stages: the analytic and tabulated values at all nodes, then a small dense solve that replaces
// those next to the source. The second stage reads the first stage's values outside the zone, so
// the order matters.
void Complex_Layered_Potential(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                               const int32_t* nodes, const float* weights, int count, Complex* g)
{
    const int64_t n = f->n;
    const Complex* sigma = Column_Sigma(f, c, column);
    const int table = c->table[static_cast<size_t>(column - f->columns)];
    const int J = f->column_table_count;
    // A point column's current comes from its point source, as its weights are spread over several
    // nodes; a node column has one node, whose weight is the whole current.
    const double current = column->point ? Point_Source_Current(column->point) : weights[0];
    // The place functions return the half-space potential at unit conductivity, so multiplying by
    // this gives the first layer's.
    const Complex s0 = 1.0 / sigma[0];   // the first layer's resistivity
    // The value of node p at its place in the tables (j, w) and half-space
    // potential hs.
    auto value = [&](int64_t p, int j, const double* w, double hs) {
        // The row of the table is chosen by node level and the start within it by j, followed by a
        // four-term interpolation. With 5 levels and J = 40, table 1 at level 3 starts at (1 * 5 +
        // 2) * 40 = 280, plus j. The tables already belong to the actual conductivities, so only
        // hs is scaled by s0.
        Complex v = hs * s0;
        if (table >= 0) {
            const Complex* t =
                c->tables.data() + (static_cast<size_t>(table) * f->levels + (Source_Node_Level(f, p) - 1)) * J + j;
            v += t[0] * w[0] + t[1] * w[1] + t[2] * w[2] + t[3] * w[3];
        }
        return current * v;
    };
    // Valid for node columns only: the distance is measured from a mesh node, and verticality lets
    // one j and w serve a whole line of nodes.
    if (column->point == nullptr && f->columns_vertical) {
        // One place in the tables per node column (its nodes share the
        // horizontal distance), the half-space part level by level.
        const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
        const int64_t s = column->node;
        for (int64_t h = 0; h < columns; ++h) {
            // The two numberings differ: with fem 0 nodes run across a level first, so levels are
            // lx * ly apart; otherwise they run down a column first. With lx * ly = 100 and 5
            // levels, column 7 at l = 2 is node 207 or node 37.
            const int64_t p0 = f->fem == 0 ? h : h * f->levels;
            int j = 0;
            double w[4];
            // The returned half-space value belongs to the top node alone and is dropped; hs is
            // worked out again below for each level's own depth.
            Layered_Column_Place(f, column, p0, &j, w);
            const double dx = f->px[p0] - f->px[s], dy = f->py[p0] - f->py[s];
            const double r2 = dx * dx + dy * dy;
            for (int l = 0; l < f->levels; ++l) {
                const int64_t p = f->fem == 0 ? h + static_cast<int64_t>(f->lx) * f->ly * l : h * f->levels + l;
                const double z = f->pz[p] - f->top[s];
                const double R2 = r2 + z * z;
                // The potential of a unit current on a half-space of unit conductivity, 1 / (2 pi
                // R), about 0.159 at R = 1. The threshold avoids dividing by zero where a node
                // coincides with the source.
                const double hs = R2 > 1e-18 ? 1.0 / (2.0 * 3.14159265358979323846 * std::sqrt(R2)) : 0.0;
                g[p] = p == s ? Complex(0.0) : value(p, j, w, hs);
            }
        }
    }
    // Runs zero times when the branch above has filled g, and otherwise finds a place in the
    // tables for each node separately, as point columns and slanted node columns need.
    for (int64_t p = 0; p < (column->point == nullptr && f->columns_vertical ? 0 : n); ++p) {
        // A point current's potential is infinite at its own node, so 0 stands there in place of a
        // value.
        if (column->point == nullptr && p == column->node) {
            g[p] = 0.0;
            continue;
        }
        int j = 0;
        double w[4];
        const double hs = column->point ? Layered_Point_Place(f, &column->point->at, p, &j, w)
                                        : Layered_Column_Place(f, column, p, &j, w);
        g[p] = value(p, j, w, hs);
    }
    // Next to the source: the values that make the rows there carry the
    // electrode's current and nothing else, those beyond kept.
    int64_t zone[SOURCE_NEAR_MAX];
    // Row a of the system is the reference matrix's row at zone[a]. Its zone neighbours stay
    // unknown in A, while the known g of neighbours outside moves to the right-hand side with the
    // node's share of the current. A node outside the zone with entry -0.2 and g = 3 thus adds 0.6
    // to r[a].
    const int Z = Source_Zone(f, nodes, count, zone);
    std::vector<Complex> A(static_cast<size_t>(Z) * Z, 0.0), r(static_cast<size_t>(Z), 0.0);
    for (int a = 0; a < Z; ++a) {
        const int64_t p = zone[a];
        for (int q = 0; q < count; ++q)
            if (nodes[q] - 1 == p)
                r[a] += static_cast<double>(weights[q]);
        Complex above, below;
        Row_Sigma(f, sigma, Source_Node_Level(f, p), &above, &below);
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
            const int64_t j = f->col[e];
            // up is the part of the unit matrix entry from the layer above, and val less up the
            // part from below. With val 5, up 2, above 0.1 and below 0.01 the entry is 0.2 + 0.03
            // = 0.23. The same formula is used in the two functions that follow, and it must stay
            // the same in all three for the source and g to agree.
            const Complex v = above * f->up[e] + below * (f->val[e] - f->up[e]);
            int in = -1;
            for (int t = 0; t < Z && in < 0; ++t)
                if (zone[t] == j)
                    in = t;
            if (in >= 0)
                A[static_cast<size_t>(a) * Z + in] += v;
            else
                r[a] -= v * g[j];
        }
    }
    // The solution comes back in r, which is then copied over g at the zone nodes.
    Solve_Zone(A.data(), r.data(), Z);
    for (int a = 0; a < Z; ++a)
        g[zone[a]] = r[a];
}

// Adds (K_ref - K_model) g to b, the right-hand side for the secondary potential s: with K_model u
// = K_ref g and u = g + s, K_model s is exactly that product. g must come from the same column and
// columns object. b is added to, not set, so the caller clears it first.
void Put_Complex_Secondary_Source(const Source_Field* f, const Complex_Layered_Columns* c,
                                  const Layered_Column* column, const float* model_re, const float* model_im,
                                  const Complex* g, float* b)
{
    const Complex* sigma = Column_Sigma(f, c, column);
    for (int64_t p = 0; p < f->n; ++p) {
        Complex above, below;
        Row_Sigma(f, sigma, Source_Node_Level(f, p), &above, &below);
        Complex sum = 0.0;
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e) {
            const Complex ref = above * f->up[e] + below * (f->val[e] - f->up[e]);
            // The matrices are subtracted entry by entry before g is applied, in double precision.
            // Near the source g is large, and subtracting two finished products instead would lose
            // the small difference.
            sum += (ref - Complex(model_re[e], model_im[e])) * g[f->col[e]];
        }
        b[2 * p] = static_cast<float>(b[2 * p] + sum.real());
        b[2 * p + 1] = static_cast<float>(b[2 * p + 1] + sum.imag());
    }
}

// Multiplies the reference matrix by g in double precision, giving the source itself and not its
// difference from the model. Each row reads g at its neighbours, so q and g must be different
// arrays.
void Complex_Reference_Source(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                              const Complex* g, Complex* q)
{
    const Complex* sigma = Column_Sigma(f, c, column);
    for (int64_t p = 0; p < f->n; ++p) {
        Complex above, below;
        Row_Sigma(f, sigma, Source_Node_Level(f, p), &above, &below);
        Complex sum = 0.0;
        for (int64_t e = f->row[p]; e < f->row[p + 1]; ++e)
            sum += (above * f->up[e] + below * (f->val[e] - f->up[e])) * g[f->col[e]];
        q[p] = sum;
    }
}

// Makes in out a copy of the columns with layer k of one column scaled. The real factor changes
// the magnitude and leaves the phase: 1.1 turns 0.01 + 0.001i into 0.011 + 0.0011i. The caller may
// hand in a finished table for the shifted ground, otherwise one is computed. Returns 1, with out
// untouched, when k is not a layer.
int Shift_Complex_Layer(const Source_Field* f, const Complex_Layered_Columns* c, const Layered_Column* column,
                        int k, double factor, Complex_Layered_Columns* out, const Complex* table)
{
    const int layers = f->levels - 1;
    if (k < 0 || k >= layers)
        return 1;
    const size_t i = static_cast<size_t>(column - f->columns);
    out->sigma = c->sigma;
    out->sigma[i * static_cast<size_t>(layers) + static_cast<size_t>(k)] *= factor;
    // The sigma array keeps its full layout so the column's index still works, but out holds a
    // single table. Every other column is set to -1, so out gives layered potentials for this
    // column alone.
    out->table.assign(c->table.size(), -1);
    out->table[i] = 0;
    const size_t per = static_cast<size_t>(f->levels) * static_cast<size_t>(f->column_table_count);
    if (table != nullptr) {
        out->tables.assign(table, table + per);
        return 0;
    }
    out->tables.assign(per, 0.0);
    return Layered_Table_cmplx(f, out->sigma.data() + i * static_cast<size_t>(layers), out->tables.data());
}

namespace {

// The potential of a read (nodes and weights) of the complex potentials u.
inline Complex Read_Potential(const Complex_Electrode_Nodes& r, const Complex* u)
{
    // Node numbers are 1-based. A read without nodes gives 0, which is how an absent far electrode
    // reads.
    Complex sum = 0.0;
    for (int q = 0; q < r.count; ++q)
        sum += static_cast<double>(r.weights[q]) * u[r.nodes[q] - 1];
    return sum;
}

// Sources of one block of the complex loop, at most; with the Jacobian,
// whose whole potentials of a block are held while its unit currents are
// solved.
constexpr int64_t COMPLEX_LOOP_BLOCK_MAX = 256;
// Each source with the Jacobian keeps 2 n floats per instance, so 32 sources on a million nodes
// take 256 MB. The bound above also sizes the place array in the loop, so no block may exceed it.
constexpr int64_t COMPLEX_NODE_BLOCK_MAX = 32;

// The unit current of an electrode, put as its potential is read (n float
// pairs of b).
void Put_Read_Current(const Complex_Electrode_Nodes& r, int64_t n, float* b)
{
    // The weights go into the real parts, leaving the current's imaginary part as the caller
    // cleared it. Entries outside 1 to n are passed over, and a node listed twice receives both
    // weights.
    for (int q = 0; q < r.count; ++q)
        if (r.nodes[q] >= 1 && r.nodes[q] <= n)
            b[2 * (r.nodes[q] - 1)] += r.weights[q];
}

// The node files of the complex Jacobian under the layered references: the
// real and imaginary parts of u + w (the node files of the unit source) and
// of u - w (beside them, ".minus"), u the potentials of an electrode's
// source and w those of its unit current, each at the value index of its
// electrode (Forward_Model_Data::node_offsets) in all four.
struct Node_Pair_Files {
    // Files are numbered 2 * sign + part: 0 and 1 hold the real and imaginary parts of the sum, 2
    // and 3 those of the difference. The opening, writing and closing functions all rely on this
    // order.
    std::string paths[4];
    int fd[4] = {-1, -1, -1, -1};
    // Points into one of the strings in paths, so it must be read while this object still exists.
    const char* failed_path = "";
    ~Node_Pair_Files()
    {
        // Covers the early returns of the loop; descriptors already closed are -1 and are skipped.
        for (int& f : fd)
            if (f >= 0)
                close(f);
    }
};

int Open_Node_Pair_Files(const Forward_Model_Data* fd, Node_Pair_Files* files, int64_t n, Run_Report* report)
{
    files->paths[0] = fd->nodes_path;
    files->paths[1] = fd->nodes_i_path;
    files->paths[2] = std::string(fd->nodes_path) + ".minus";
    files->paths[3] = std::string(fd->nodes_i_path) + ".minus";
    for (int q = 0; q < 4; ++q) {
        // An existing file is emptied. When a later file cannot be created, those opened before it
        // are closed by the destructor.
        files->fd[q] = open(files->paths[q].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (files->fd[q] < 0) {
            char box[1400];
            snprintf(box, sizeof box, "Unable to create the file %s", files->paths[q].c_str());
            Report_Box(report, REPORT_NO_BEEP, box, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
    }
    (void)n;
    return 0;
}

// u + w and u - w of one electrode (n float pairs each) at value index at of
// the four files; scratch holds 2 n floats. 0, or 1 (failed_path set).
int Write_Node_Pair(Node_Pair_Files* files, int64_t at, const float* u, const float* w, int64_t n, float* scratch)
{
    // Separates the interleaved pairs into a run of n real parts and a run of n imaginary parts,
    // once for the sum and once for the difference. Values u = 3 and w = 1 are stored as 4 and 2.
    // scratch is overwritten for each sign, so it must not overlap u or w.
    for (int sign = 0; sign < 2; ++sign) {
        for (int part = 0; part < 2; ++part) {
            float* to = scratch + part * n;
            for (int64_t p = 0; p < n; ++p) {
                const double a = u[2 * p + part], b = w[2 * p + part];
                to[p] = static_cast<float>(sign == 0 ? a + b : a - b);
            }
        }
        for (int part = 0; part < 2; ++part) {
            const int q = 2 * sign + part;
            const size_t bytes = sizeof(float) * static_cast<size_t>(n);
            // at counts float values, hence the factor 4 to bytes. pwrite takes its own offset and
            // leaves the shared file position alone, so several instances can write their
            // electrodes at once in any order. A short write counts as a failure.
            if (pwrite(files->fd[q], scratch + part * n, bytes, static_cast<off_t>(at) * 4) !=
                static_cast<ssize_t>(bytes)) {
                files->failed_path = files->paths[q].c_str();
                return 1;
            }
        }
    }
    return 0;
}

// Closing can report a write error that pwrite did not, so its result counts. The first failure is
// kept for the message, the remaining files are still closed, and -1 stops the destructor from
// closing them again.
int Close_Node_Pair_Files(Node_Pair_Files* files)
{
    int rc = 0;
    for (int q = 0; q < 4; ++q) {
        if (files->fd[q] >= 0 && close(files->fd[q]) != 0 && rc == 0) {
            files->failed_path = files->paths[q].c_str();
            rc = 1;
        }
        files->fd[q] = -1;
    }
    return rc;
}

int Loop_Solve_Failure(int error, Run_Report* report)
{
    char box[512];
    snprintf(box, sizeof box, "ERROR C %d\nError in solving the %s complex matrix for the electrode potentials.\n%s",
             error, "layered", Sparse_Solver_Error_Text(error));
    Report_Box(report, REPORT_NO_BEEP, box, "Info", BOX_OK);
    return 1;
}

}  // namespace

// Solves the complex model for each listed electrode and writes the potentials between electrodes
// to two files, real and imaginary. A source with a layered column is solved for its secondary
// potential and g added back; others are solved whole. With want_jacobian each electrode's unit
// current is solved too, and the pair goes to the node files. Returns 0, or 1 after a message.
int Complex_Layered_Loop(Sparse_Solver_Data* s, Forward_Model_Data* fd, const Source_Field* field,
                         const Complex_Loop_Nodes* nodes, int want_jacobian)
{
    const int64_t n = s->n;
    const int nelec = fd->nelec;
    const int fem = fd->fem;
    if (s->a_cmplx == nullptr || s->ia == nullptr || s->ja == nullptr || field->n != n) {
        Report_Box(s->report, REPORT_NO_BEEP, "The complex layered sources have no complex matrix.", "Info", BOX_OK);
        return 1;
    }
    // The complex columns and the model matrix beside the field's rows.
    Complex_Layered_Columns columns;
    if (Build_Complex_Layered_Columns(&columns, field, fd->sigma, fd->sigma_im) != 0) {
        Report_Box(s->report, REPORT_NO_BEEP, "The complex layered references could not be made.", "Info", BOX_OK);
        return 1;
    }
    // The row pointers are 1-based, so the last one less 1 is the number of stored entries.
    const int64_t nnz = s->ia[n] - 1;
    std::vector<float> part(static_cast<size_t>(nnz) + 1);
    const size_t entries = static_cast<size_t>(field->row[n]) + 1;
    std::vector<float> model_re(entries), model_im(entries);
    for (int q = 0; q < 2; ++q) {
        for (int64_t k = 0; k < nnz; ++k)
            part[static_cast<size_t>(k)] = s->a_cmplx[2 * k + q];
        // Puts the solver's entries in the order of the field's rows, so that entry e of the model
        // can be subtracted from entry e of the reference. It is done once for the real and once
        // for the imaginary parts, both through the buffer part.
        if (Model_Matrix_Entries(field, s->ia, s->ja, part.data(), q == 0 ? model_re.data() : model_im.data()) != 0) {
            Report_Box(s->report, REPORT_NO_BEEP, "The complex matrix does not match the mesh's rows.", "Info",
                       BOX_OK);
            return 1;
        }
    }

    const int count = static_cast<int>(nodes->list.size());
    Set_Sparse_Solver_Rhs_Count(s, count);
    int64_t block = std::min<int64_t>(s->nrhs > 0 ? s->nrhs : 1,
                                      want_jacobian ? COMPLEX_NODE_BLOCK_MAX : COMPLEX_LOOP_BLOCK_MAX);
    // One retry at half the size: a block of 32 falls back to 16, and a block of 1 becomes 0 and
    // ends in the message.
    if (Alloc_Sparse_Rhs(s, block) != 0) {
        block /= 2;
        if (block < 1 || Alloc_Sparse_Rhs(s, block) != 0) {
            Report_Box(s->report, REPORT_NO_BEEP, "Insufficient memory...\n", "Info", BOX_OK);
            return 1;
        }
    }
    // The potentials of every solved source at every electrode and at the
    // two far electrodes, row k - 1 for electrode k.
    const int64_t row = static_cast<int64_t>(nelec) + 2;
    std::vector<Complex> both(static_cast<size_t>(row * nelec), 0.0);
    // The nodes the potentials are read at: g of a block's sources is kept
    // there alone (a whole g per thread while its source is made).
    std::vector<char> is_read(static_cast<size_t>(n), 0);
    auto mark = [&](const Complex_Electrode_Nodes& r) {
        for (int q = 0; q < r.count; ++q)
            if (r.nodes[q] >= 1 && r.nodes[q] <= n)
                is_read[static_cast<size_t>(r.nodes[q] - 1)] = 1;
    };
    for (const Complex_Electrode_Nodes& r : nodes->read)
        mark(r);
    mark(nodes->far[0]);
    mark(nodes->far[1]);
    std::vector<int64_t> reads;
    for (int64_t p = 0; p < n; ++p)
        if (is_read[static_cast<size_t>(p)])
            reads.push_back(p);
    const int64_t read_count = static_cast<int64_t>(reads.size());

    // Solver instances that solve blocks at the same time, as in the unit
    // source's loop: at most the threads the run may use, what a quarter
    // of the available memory holds beside the factor and the columns a
    // complex factor's workspaces hold together. Every block is solved alike
    // on any instance, so the potentials do not depend on the count.
    const int64_t blocks = (count + block - 1) / block;
    int instances = static_cast<int>(std::min<int64_t>(
        {Stage_Threads(blocks, 1), std::max<int64_t>(1, SPARSE_COMPLEX_FACTOR_COLUMNS / block), 64}));
    Kernel_Memory_Status memory;
    const int64_t factor = Sparse_Solver_Factor_Bytes(s);
    // Without a known factor size or memory status the share below cannot be worked out, so one
    // instance is used.
    if (instances > 1 && (factor <= 0 || Kernel_Query_Memory_Status(&memory) != 0))
        instances = 1;
    if (instances > 1) {
        // Bytes for one more instance: its factor and two blocks, right-hand sides and solutions,
        // of 2 n floats per source. The first instance uses memory already held, hence the 1 + :
        // with 16 GB available and 1 GB each, at most 1 + 4 = 5 run.
        const double each = static_cast<double>(factor) + 8.0 * static_cast<double>(2 * n) * block;
        instances = static_cast<int>(
            std::min<int64_t>(instances, 1 + static_cast<int64_t>(0.25 * memory.available_physical / each)));
    }
    const int64_t block_values = 2 * n * block;
    std::vector<float> round;
    if (instances > 1) {
        // Each instance after the first gets a right-hand side block followed by a solution block.
        // The size follows the count asked for, and the solver may then grant fewer.
        round.assign(static_cast<size_t>(2 * (instances - 1) * block_values), 0.0f);
        instances = Prepare_Sparse_Solver_Instances(s, instances);
    }
    // One instance: the threads share the making of a block's sources.
    const int inner = instances == 1 ? Stage_Threads(block, 1) : 1;
    // Either instances or inner is 1, so the larger of them is enough scratch vectors for
    // whichever level of threads is at work.
    const int scratch = std::max(instances, inner);
    std::vector<double> work(static_cast<size_t>(2 * n * scratch));
    std::vector<Complex> g(static_cast<size_t>(n * scratch));
    std::vector<Complex> g_read(static_cast<size_t>(block * read_count * instances));
    std::vector<Complex> u(static_cast<size_t>(n * instances), 0.0);
    // With the Jacobian: each instance's block of whole source potentials
    // (float pairs, g then u = g + s), and the node files.
    std::vector<float> whole(want_jacobian ? static_cast<size_t>(block_values * instances) : 0);
    Node_Pair_Files files;
    // Cleared before anything can fail and set again after the node files have closed without
    // error, so a failed run does not leave the pair marked as present.
    fd->paired_node_files = 0;
    fd->minus_nodes_path[0] = '\0';
    if (want_jacobian && Open_Node_Pair_Files(fd, &files, n, s->report) != 0)
        return 1;
    Prepare_Sparse_Block_Solves();
    std::atomic<int64_t> next_block{0};
    std::atomic<int> failed{0};
    std::atomic<int64_t> done{0};
#pragma omp parallel num_threads(instances)
    {
        const int t = omp_get_thread_num();
        // Instance 0 works in the solver's own arrays, the others in their parts of round.
        float* bt = t == 0 ? s->b_cmplx : round.data() + (t - 1) * 2 * block_values;
        float* xt = t == 0 ? s->x_cmplx : round.data() + (t - 1) * 2 * block_values + block_values;
        Complex* kept_t = g_read.data() + block * read_count * t;
        Complex* ut = u.data() + n * t;
        // Instances take block numbers from one shared counter, so a slow block does not hold up
        // the rest. A failure in any instance is seen before the next block is begun.
        for (int64_t e = next_block++; e < blocks && failed.load() == 0; e = next_block++) {
            const int64_t e0 = e * block;
            const int64_t w = std::min<int64_t>(block, count - e0);
            // The sources are added into b, so what the previous block left there has to go first.
            std::memset(bt, 0, static_cast<size_t>(2 * n * w) * sizeof(float));
#pragma omp parallel for schedule(dynamic) num_threads(inner)
            for (int64_t h = 0; h < w; ++h) {
                const Complex_Electrode_Nodes& src = nodes->source[static_cast<size_t>(nodes->list[e0 + h] - 1)];
                float* b = bt + 2 * n * h;
                // With several instances the inner region has one thread, numbered 0 in each of
                // them, so the instance number must select the scratch vector. With one instance
                // it is the inner thread number that tells the workers apart.
                const int at = instances == 1 ? omp_get_thread_num() : t;
                Complex* gh = g.data() + n * at;
                Complex* kept = kept_t + read_count * h;
                const Layered_Column* column = Source_Layered_Column(field, src.nodes, src.count);
                float* gw = want_jacobian ? whole.data() + block_values * t + 2 * n * h : nullptr;
                if (column != nullptr) {
                    Complex_Layered_Potential(field, &columns, column, src.nodes, src.weights, src.count, gh);
                    Put_Complex_Secondary_Source(field, &columns, column, model_re.data(), model_im.data(), gh, b);
                    for (int64_t r = 0; r < read_count; ++r)
                        kept[r] = gh[reads[static_cast<size_t>(r)]];
                    for (int64_t p = 0; gw && p < n; ++p) {
                        gw[2 * p] = static_cast<float>(gh[p].real());
                        gw[2 * p + 1] = static_cast<float>(gh[p].imag());
                    }
                } else {
                    // Without a reference the solution is the whole potential, so the part added
                    // back later is 0.
                    std::fill(kept, kept + read_count, Complex(0.0));
                    Put_Field_Source(field, src.nodes, src.weights, src.count, b, 2, work.data() + 2 * n * at);
                    if (gw)
                        std::fill(gw, gw + 2 * n, 0.0f);
                }
            }
            // A source whose reference is the model (every entry equal in
            // single precision) has a zero right-hand side and no secondary
            // potential: only the others are solved, moved to the front.
            int64_t place[COMPLEX_LOOP_BLOCK_MAX];
            // Of three sources with the second all zero, place becomes 0, -1, 1 and the third
            // moves to position 1. A right-hand side moves only to an earlier position already
            // examined, so none is overwritten before it is tested.
            int64_t solve = 0;
            for (int64_t h = 0; h < w; ++h) {
                const float* b = bt + 2 * n * h;
                bool zero = true;
                for (int64_t q = 0; q < 2 * n && zero; ++q)
                    zero = b[q] == 0.0f;
                place[h] = zero ? -1 : solve;
                if (!zero && solve != h)
                    std::memcpy(bt + 2 * n * solve, b, static_cast<size_t>(2 * n) * sizeof(float));
                solve += zero ? 0 : 1;
            }
            const int error = solve > 0 ? Solve_Sparse_Block(s, t, bt, xt, solve) : 0;
            if (error != 0) {
                failed = error;
                break;
            }
            for (int64_t h = 0; h < w; ++h) {
                const int k = nodes->list[e0 + h];
                const float* x = place[h] >= 0 ? xt + 2 * n * place[h] : nullptr;
                const Complex* kept = kept_t + read_count * h;
                for (int64_t r = 0; r < read_count; ++r) {
                    const int64_t p = reads[static_cast<size_t>(r)];
                    // ut is filled at the read nodes alone; its other values are not current and
                    // must not be read. A source that was not solved has its reference potential
                    // as the full result.
                    ut[p] = x ? kept[r] + Complex(x[2 * p], x[2 * p + 1]) : kept[r];
                }
                // Each source writes its own row, so the instances need no lock here.
                Complex* to = both.data() + row * (k - 1);
                for (int j = 1; j <= nelec; ++j)
                    to[j - 1] = Read_Potential(nodes->read[static_cast<size_t>(j - 1)], ut);
                for (int which = 0; which < 2; ++which)
                    to[nelec + which] = Read_Potential(nodes->far[which], ut);
                if (want_jacobian) {
                    // u = g + s at every node, in the float pairs of g.
                    float* gw = whole.data() + block_values * t + 2 * n * h;
                    for (int64_t q = 0; x && q < 2 * n; ++q)
                        gw[q] = static_cast<float>(static_cast<double>(gw[q]) + x[q]);
                }
            }
            if (want_jacobian) {
                // The unit currents of the block's electrodes, put as their
                // potentials are read, then u + w and u - w to the node files.
                std::memset(bt, 0, static_cast<size_t>(2 * n * w) * sizeof(float));
                for (int64_t h = 0; h < w; ++h)
                    Put_Read_Current(nodes->read[static_cast<size_t>(nodes->list[e0 + h] - 1)], n, bt + 2 * n * h);
                const int unit_error = Solve_Sparse_Block(s, t, bt, xt, w);
                if (unit_error != 0) {
                    failed = unit_error;
                    break;
                }
                for (int64_t h = 0; h < w; ++h) {
                    // The slot is the place in the list, not the electrode number. With n = 1000
                    // and the list 1, 2, 4, electrode 4 has slot 2 and its values start at 2000,
                    // which is what node_offsets[3] records.
                    const int64_t slot = e0 + h;
                    // The right-hand side just solved is no longer needed, and its 2 n floats
                    // serve as scratch.
                    if (Write_Node_Pair(&files, slot * n, whole.data() + block_values * t + 2 * n * h,
                                        xt + 2 * n * h, n, bt + 2 * n * h) != 0) {
                        failed = -1;
                        break;
                    }
                    fd->node_offsets[nodes->list[slot] - 1] = slot * n;
                }
                // The break above leaves the loop over the electrodes; this one leaves the loop
                // over the blocks.
                if (failed.load() != 0)
                    break;
            }
            const int64_t solved = done += w;
            if (t == 0) {
                char text[160];
                snprintf(text, sizeof text, "%s complex modeling - electrode %lld/%d ", fem ? "FEM" : "FDF",
                         static_cast<long long>(solved), count);
                Show_Status_Progress(text, static_cast<float>(solved) / static_cast<float>(count > 0 ? count : 1));
            }
        }
    }
    // -1 marks a failed write to a node file, for which the path is reported; other nonzero values
    // are the solver's error codes.
    if (failed.load() == -1)
        return Report_Write_Failure(files.failed_path, s->report);
    if (failed.load() != 0)
        return Loop_Solve_Failure(failed.load(), s->report);

    // The far electrodes: the potentials at every electrode for a current
    // at each of them, and at the far current electrode for one at the far
    // potential electrode.
    const int64_t remote = 2 * static_cast<int64_t>(nelec) + 1;
    std::vector<Complex> R(static_cast<size_t>(remote), 0.0);
    Complex far1_at_far2 = 0.0;
    if (fd->remote_electrodes == 1) {
        for (int which = 0; which < 2; ++which) {
            const Complex_Electrode_Nodes& f = nodes->far[which];
            // The far electrodes take the two slots after those of the listed electrodes, in the
            // same files.
            const int64_t slot = static_cast<int64_t>(count) + which;
            if (want_jacobian) {
                // An absent far electrode has zero vectors.
                fd->node_offsets[nelec + which] = slot * n;
                if (f.count < 1) {
                    std::memset(s->b_cmplx, 0, static_cast<size_t>(2 * n) * sizeof(float));
                    if (Write_Node_Pair(&files, slot * n, s->b_cmplx, s->b_cmplx, n, s->x_cmplx) != 0)
                        return Report_Write_Failure(files.failed_path, s->report);
                }
            }
            if (f.count < 1)
                continue;
            Show_Status_Message(which == 0 ? "Remote electrode 1" : "Remote electrode 2");
            std::memset(s->b_cmplx, 0, static_cast<size_t>(2 * n) * sizeof(float));
            Put_Field_Source(field, f.nodes, f.weights, f.count, s->b_cmplx, 2, work.data());
            const int error = Solve_Sparse_Block(s, 0, s->b_cmplx, s->x_cmplx, 1);
            if (error != 0)
                return Loop_Solve_Failure(error, s->report);
            for (const int64_t p : reads)
                u[p] = Complex(s->x_cmplx[2 * p], s->x_cmplx[2 * p + 1]);
            for (int j = 1; j <= nelec; ++j)
                R[static_cast<size_t>(which * nelec + (j - 1))] =
                    Read_Potential(nodes->read[static_cast<size_t>(j - 1)], u.data());
            // The pair of far electrodes is measured both ways: a current at the second read at
            // the first goes to the last place of R, and the reverse is held in far1_at_far2 until
            // they are averaged.
            if (which == 1)
                R[static_cast<size_t>(2 * nelec)] = Read_Potential(nodes->far[0], u.data());
            if (which == 0 && nodes->far[1].count >= 1)
                far1_at_far2 = Read_Potential(nodes->far[1], u.data());
            if (want_jacobian) {
                // Its source's potentials held while its unit current is solved.
                std::copy(s->x_cmplx, s->x_cmplx + 2 * n, whole.begin());
                std::memset(s->b_cmplx, 0, static_cast<size_t>(2 * n) * sizeof(float));
                Put_Read_Current(f, n, s->b_cmplx);
                const int unit_error = Solve_Sparse_Block(s, 0, s->b_cmplx, s->x_cmplx, 1);
                if (unit_error != 0)
                    return Loop_Solve_Failure(unit_error, s->report);
                if (Write_Node_Pair(&files, slot * n, whole.data(), s->x_cmplx, n, s->b_cmplx) != 0)
                    return Report_Write_Failure(files.failed_path, s->report);
            }
        }
    }

    // The runs of v_file.tmp and v_file_i.tmp from the means of both ways of
    // every pair of solved electrodes, then the remote block.
    auto solved = [&](int j) { return fd->electrode_use[j - 1] >= 1; };
    std::vector<float> out_re, out_im;
    out_re.reserve(static_cast<size_t>(count) * static_cast<size_t>(nelec) / 2 + static_cast<size_t>(remote));
    out_im.reserve(out_re.capacity());
    auto put = [&](Complex v) {
        out_re.push_back(static_cast<float>(v.real()));
        out_im.push_back(static_cast<float>(v.imag()));
    };
    fd->potential_count = 0;
    for (int h = 0; h < count; ++h) {
        const int k = nodes->list[static_cast<size_t>(h)];
        fd->potential_offsets[k - 1] = fd->potential_count;
        // Each pair is stored once: with fem set a run holds the electrodes after k, otherwise
        // those before it. Of 4 electrodes, k = 2 stores 3 and 4, or just 1. A run may be empty,
        // and its offset is still recorded.
        const int from = fem ? k + 1 : 1;
        const int to = fem ? nelec : k - 1;
        for (int j = from; j <= to; ++j) {
            const Complex a = both[static_cast<size_t>(row * (k - 1) + (j - 1))];
            // Exchanging source and receiver gives the same potential in theory, so the mean evens
            // out solver error: 1.02 and 0.98 become 1.00. An electrode that was not solved has a
            // zero row, and averaging with it would halve the value, so the one known value is
            // taken.
            put(solved(j) ? 0.5 * (a + both[static_cast<size_t>(row * (j - 1) + (k - 1))]) : a);
        }
        fd->potential_count += to - from + 1 > 0 ? to - from + 1 : 0;
    }
    fd->remote_block_start = fd->potential_count;
    if (fd->remote_electrodes == 1) {
        for (int which = 0; which < 2; ++which)
            if (nodes->far[which].count >= 1)
                for (int j = 1; j <= nelec; ++j)
                    if (solved(j)) {
                        Complex& v = R[static_cast<size_t>(which * nelec + (j - 1))];
                        // The other way is electrode j's own row, whose last two values are its
                        // potentials at the far electrodes.
                        v = 0.5 * (v + both[static_cast<size_t>(row * (j - 1) + nelec + which)]);
                    }
        if (nodes->far[0].count >= 1 && nodes->far[1].count >= 1)
            R[static_cast<size_t>(2 * nelec)] = 0.5 * (R[static_cast<size_t>(2 * nelec)] + far1_at_far2);
    }
    // Written even without far electrodes, as zeros, so the remote block has the same length in
    // either case and potential_count covers it.
    for (const Complex& v : R)
        put(v);
    fd->potential_count += remote;
    if (want_jacobian) {
        // The files are closed before the pair is announced, since a close may still fail.
        if (Close_Node_Pair_Files(&files) != 0)
            return Report_Write_Failure(files.failed_path, s->report);
        std::snprintf(fd->minus_nodes_path, sizeof fd->minus_nodes_path, "%s", files.paths[2].c_str());
        fd->paired_node_files = 1;
    }
    const int64_t values = static_cast<int64_t>(out_re.size());
    for (int q = 0; q < 2; ++q) {
        const char* path = q == 0 ? fd->v_file_path : fd->v_file_i_path;
        FILE* file = Open_Buffer_File(path, "wb");
        if (file == nullptr) {
            char box[1400];
            snprintf(box, sizeof box, "Unable to create the file %s", path);
            Report_Box(s->report, REPORT_NO_BEEP, box, "Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
        const bool written = Fwrite_Float32(file, (q == 0 ? out_re : out_im).data(), values) == values;
        // fclose comes first in the condition so that the file is closed even after a short write,
        // and a failure of either is reported.
        if (fclose(file) != 0 || !written)
            return Report_Write_Failure(path, s->report);
    }
    Show_Status_Message("Forward modelling - end electrodes");
    return 0;
}
