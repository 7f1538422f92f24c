// Directional roughness operators and the sparse filter product.
#include "lsq/directional_roughness.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "lsq/roughness_filter.h"
#include "shell/alloc.h"
#include "shell/inversion_model.h"
#include "shell/thread_count.h"
#include "shell/status.h"

// Weights of the neighbours 1, 2, 3 and 4 cells away in an extended row.
static const float Extension_Factor[4] = {1.0f, 0.6f, 0.36f, 0.216f};

// Any arrays m still holds are dropped without being freed, so call Free_Sparse_Rows before
// reusing an operator. On success every row is empty; on failure m is back to no rows and no
// arrays.
int Alloc_Sparse_Rows(Sparse_Rows* m, int64_t rows, int64_t capacity)
{
    *m = Sparse_Rows{};
    // One spare entry in each array, so a capacity of 0 still asks for an array of one element.
    if (Alloc_Array(&m->row_starts, rows + 1) != 0 || Alloc_Array(&m->columns, capacity + 1) != 0 ||
        Alloc_Array(&m->values, capacity + 1) != 0) {
        Free_Sparse_Rows(m);
        return 1;
    }
    m->rows = rows;
    m->capacity = capacity;
    // Equal row starts mean empty rows, so loops over row_starts[i] - 1 up to row_starts[i + 1] -
    // 1 visit nothing until a builder or the transpose fills the operator.
    for (int64_t i = 0; i <= rows; ++i)
        m->row_starts[i] = 1;
    return 0;
}

void Free_Sparse_Rows(Sparse_Rows* m)
{
    Free_Array(&m->row_starts);
    Free_Array(&m->columns);
    Free_Array(&m->values);
    m->rows = m->capacity = 0;
}

// Counts the centre entry plus the neighbours in the layer below: 1 + 9 with the full 3 x 3 patch,
// 1 + 5 with the cross, 1 + 1 with the cell straight below. Must change together with the branches
// of Build_Z_Filter.
int Z_Filter_Row_Limit(const Inversion_Model* model)
{
    if (model->vertical_cross_diagonal_filter)
        return 10;
    return model->vertical_diagonal_filter ? 6 : 2;
}

int Y_Filter_Row_Limit(const Inversion_Model* model)
{
    const int e = static_cast<int>(model->extend_horizontal_filter);
    // Each of the e + 1 rows ahead gives up to three neighbours. With e = 1 the limit is 1 + 3 * 2
    // = 7.
    if (model->horizontal_diagonal_filter)
        return 1 + 3 * (e + 1);
    return 2 + e;
}

// The centre, the next cell and e further ones. The x operator has no diagonal neighbours, so the
// diagonal options do not matter here.
int X_Filter_Row_Limit(const Inversion_Model* model)
{
    return 2 + static_cast<int>(model->extend_horizontal_filter);
}

namespace {

// Appends the rows of one operator; every append is checked against the
// capacity, so a too-small operator stops the build instead of overrunning.
struct Row_Writer {
    // Borrowed from the builder's caller; the writer fills the arrays but does not allocate or
    // free them.
    Sparse_Rows* q;
    int64_t pos = 1;       // next free entry, 1-based
    int overflow = 0;
    // Neighbours of the row in progress. The z patch needs 9 slots and the diagonal y row 3 * (e +
    // 1), that is 12 for e = 3, the largest e that Extension_Factor covers. A wider stencil needs
    // larger arrays, because add drops whatever comes after the 16th.
    int64_t nb_col[16] = {};
    float nb_w[16] = {};
    int count = 0;

    // Must be called for every cell in ascending order, also for cells that get no row: the start
    // it stores is what closes the row before.
    void begin(int64_t cell) { q->row_starts[cell - 1] = static_cast<int32_t>(pos); count = 0; }
    void add(int64_t col, float w)
    {
        if (count < 16) {
            nb_col[count] = col;
            nb_w[count] = w;
            ++count;
        }
    }
    // Writes the row: centre (minus the neighbour sum) then the neighbours.
    void finish(int64_t cell)
    {
        // A cell without neighbours gets no centre entry either. Its row stays empty, because the
        // next begin stores the same position.
        if (count == 0)
            return;
        // The row takes count + 1 entries. With capacity 10, pos 9 and 2 neighbours, 8 + 3 = 11
        // does not fit; the row is left out whole and the builder returns 1.
        if (pos - 1 + count + 1 > q->capacity) {
            overflow = 1;
            return;
        }
        float sum = 0;
        for (int k = 0; k < count; ++k)
            sum += nb_w[k];
        // The centre goes first because the neighbours all have higher cell numbers; this keeps
        // the columns of the row ascending.
        q->columns[pos - 1] = static_cast<int32_t>(cell);
        q->values[pos - 1] = -sum;
        ++pos;
        for (int k = 0; k < count; ++k) {
            q->columns[pos - 1] = static_cast<int32_t>(nb_col[k]);
            q->values[pos - 1] = nb_w[k];
            ++pos;
        }
    }
    // Closes the last row. From here row_starts[cells] - 1 is the number of entries, which the
    // transpose and the product rely on.
    void end(int64_t cells)
    {
        q->row_starts[cells] = static_cast<int32_t>(pos);
    }
};

inline bool Same_Region(const Filter_Geometry* g, int64_t cell, int64_t other)
{
    // Without regions every pair of cells counts as connected, and the region array is not read.
    if (g->region_count < 2 || g->regions == nullptr)
        return true;
    return g->regions[cell - 1] == g->regions[other - 1];
}

// w = L(k, a) B u g s for the cell (1-based), with B = b to the number of side
// conditions that hold (a corner counts once more).
float Row_Weight(const Inversion_Model* model, const Filter_Geometry* g, int layer, float a,
                 int side_conditions_y, int side_conditions_x, float cell_weight, int64_t cell)
{
    float w = Get_Layer_Damping_Factor(model, layer, a);
    int count = side_conditions_y + side_conditions_x;
    if (side_conditions_y > 0 && side_conditions_x > 0)
        ++count;
    // A corner cell has 1 + 1 side conditions and one extra, so b enters three times: b = 0.5
    // gives a factor of 0.125. A cell on a single side gets b once.
    for (int k = 0; k < count; ++k)
        w *= g->side_factor;
    w *= cell_weight;
    // The same condition under which Same_Region looks at regions: with one region the fixed
    // weights have no effect.
    if (g->region_count > 1 && g->fixed_region_weights != nullptr)
        w *= g->fixed_region_weights[cell - 1];
    if (model->use_sensitivity_damping > 0 && model->sensitivity_weight != nullptr)
        w *= model->sensitivity_weight[cell - 1];
    return w;
}

// Adds the neighbours 1 to 4 cells ahead along one direction, p being the cell's position among n.
// The caller makes sure that p < n, since the first neighbour is not checked against the edge.
// With e = 2, p = 5 and n = 7, cells 6 and 7 are added with w and 0.6 w; the third step stops
// because 5 > 7 - 3.
void Extended_Row(Row_Writer* wr, const Filter_Geometry* g, int e, int p, int n, float w,
                  int64_t cell, int64_t stride)
{
    for (int q = 1; q <= 4; ++q) {
        if (q >= 2 && !(e >= q - 1 && p <= n - q))
            break;
        const int64_t nb = cell + q * stride;
        // A neighbour in another region is skipped without ending the loop, so one further away in
        // the cell's own region can still take part.
        if (Same_Region(g, cell, nb))
            wr->add(nb, w * Extension_Factor[q - 1]);
    }
}

}  // namespace

int Build_Z_Filter(const Inversion_Model* model, const Filter_Geometry* g, float z_weight,
                   const float* cell_weights, Sparse_Rows* q)
{
    const int nx = g->nx, ny = g->ny, nl = g->nl;
    const int64_t layer_cells = static_cast<int64_t>(nx) * ny;
    const int64_t cells = layer_cells * nl;
    const float d = model->diagonal_weight;
    Row_Writer wr{q};
    // Multiplied by damping_depth_factor after each layer, so layer k uses the start value times
    // that factor to the power k - 1. A factor of 1.1 gives 1.21 in layer 3.
    float a = z_weight * g->normalisation;
    int64_t cell = 0;
    for (int k = 1; k <= nl; ++k) {
        if (k < nl) {
            char text[64];
            snprintf(text, sizeof text, "Flatness filter Z direction %d/%d", k - 1, nl);
            Show_Status_Progress(text, static_cast<float>(k - 1) / nl);
        }
        for (int iy = 1; iy <= ny; ++iy) {
            for (int ix = 1; ix <= nx; ++ix) {
                // Cells are numbered with x fastest, then y, then layer: cell = ix + (iy - 1) nx +
                // (k - 1) nx ny. The neighbour offsets 1, nx and layer_cells depend on this order.
                ++cell;
                wr.begin(cell);
                // The bottom layer has nothing below it. Its rows were begun but are not finished,
                // so they stay empty.
                if (k == nl)
                    continue;
                const int cy = (iy == 1) + (iy == ny);
                const int cx = (ix == 1) + (ix == nx);
                const float w = Row_Weight(model, g, k, a, cy, cx, cell_weights ? cell_weights[cell - 1] : 1.0f, cell);
                const int64_t below = cell + layer_cells;
                if (model->vertical_cross_diagonal_filter) {
                    // Going through dy outside and dx inside adds the neighbours in ascending cell
                    // order, as the column order of a row requires.
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int jx = ix + dx, jy = iy + dy;
                            // Checked on ix and iy, because a cell number past the edge of a row
                            // is still a valid number, that of a cell on the other side of the
                            // grid.
                            if (jx < 1 || jx > nx || jy < 1 || jy > ny)
                                continue;
                            const int64_t nb = below + dx + static_cast<int64_t>(dy) * nx;
                            if (Same_Region(g, cell, nb))
                                wr.add(nb, (dx == 0 && dy == 0) ? w : w * d);
                        }
                    }
                } else if (model->vertical_diagonal_filter) {
                    // (ix, iy-1), (ix-1, iy), (ix, iy), (ix+1, iy), (ix, iy+1) of the layer below
                    const int jx[5] = {ix, ix - 1, ix, ix + 1, ix};
                    const int jy[5] = {iy - 1, iy, iy, iy, iy + 1};
                    // The five positions are listed in ascending cell order; m == 2 is the cell
                    // straight below, the one that does not take the diagonal weight.
                    for (int m = 0; m < 5; ++m) {
                        if (jx[m] < 1 || jx[m] > nx || jy[m] < 1 || jy[m] > ny)
                            continue;
                        const int64_t nb = below + (jx[m] - ix) + static_cast<int64_t>(jy[m] - iy) * nx;
                        if (Same_Region(g, cell, nb))
                            wr.add(nb, m == 2 ? w : w * d);
                    }
                } else if (Same_Region(g, cell, below)) {
                    wr.add(below, w);
                }
                wr.finish(cell);
            }
        }
        a *= model->damping_depth_factor;
    }
    wr.end(cells);
    return wr.overflow;
}

int Build_Y_Filter(const Inversion_Model* model, const Filter_Geometry* g, float y_weight,
                   const float* cell_weights, Sparse_Rows* q)
{
    const int nx = g->nx, ny = g->ny, nl = g->nl;
    const int64_t cells = static_cast<int64_t>(nx) * ny * nl;
    const int e = static_cast<int>(model->extend_horizontal_filter);
    const float d = model->diagonal_weight;
    Row_Writer wr{q};
    float a = y_weight * g->normalisation;
    int64_t cell = 0;
    for (int k = 1; k <= nl; ++k) {
        for (int iy = 1; iy <= ny; ++iy) {
            for (int ix = 1; ix <= nx; ++ix) {
                ++cell;
                wr.begin(cell);
                // The last y line has no neighbour ahead, so its rows stay empty.
                if (iy == ny)
                    continue;
                const int cy = (iy == 1) + (iy == ny - 1);
                const int cx = (ix == 1) + (ix == nx);
                float w = Row_Weight(model, g, k, a, cy, cx, cell_weights ? cell_weights[cell - 1] : 1.0f, cell);
                if (!model->horizontal_diagonal_filter) {
                    // Direction value 1 turns the extension off for y. Line ny - 1 has one
                    // neighbour ahead and takes the plain branch, which gives the same single
                    // entry.
                    if (e > 0 && model->filter_extension_direction != 1 && iy + 2 <= ny) {
                        Extended_Row(&wr, g, e, iy, ny, w, cell, nx);
                    } else if (Same_Region(g, cell, cell + nx)) {
                        wr.add(cell + nx, w);
                    }
                } else if (e == 0) {
                    if (ix > 1 && Same_Region(g, cell, cell + nx - 1))
                        wr.add(cell + nx - 1, w * d);
                    if (Same_Region(g, cell, cell + nx))
                        wr.add(cell + nx, w);
                    if (ix < nx && Same_Region(g, cell, cell + nx + 1))
                        wr.add(cell + nx + 1, w * d);
                } else {
                    // In the extended diagonal form the diagonal weight applies to the straight
                    // neighbours too, unlike the branch above. With w = 1, d = 0.5 and e = 1 the
                    // three neighbours of the first line get 0.5, those of the second 0.5 * 0.6 =
                    // 0.3, and the centre -2.4.
                    w *= d;
                    for (int qd = 1; qd <= e + 1 && iy + qd <= ny; ++qd) {
                        const float wq = w * Extension_Factor[qd - 1];
                        const int64_t centre = cell + static_cast<int64_t>(qd) * nx;
                        // The diagonals widen with distance: qd lines ahead they lie qd cells to
                        // either side. Each side is tested against the grid edge on its own.
                        if (ix > qd && Same_Region(g, cell, centre - qd))
                            wr.add(centre - qd, wq);
                        if (Same_Region(g, cell, centre))
                            wr.add(centre, wq);
                        if (ix + qd <= nx && Same_Region(g, cell, centre + qd))
                            wr.add(centre + qd, wq);
                    }
                }
                wr.finish(cell);
            }
        }
        a *= model->damping_depth_factor;
    }
    wr.end(cells);
    return wr.overflow;
}

int Build_X_Filter(const Inversion_Model* model, const Filter_Geometry* g, float x_weight,
                   const float* cell_weights, Sparse_Rows* q)
{
    const int nx = g->nx, ny = g->ny, nl = g->nl;
    const int64_t cells = static_cast<int64_t>(nx) * ny * nl;
    const int e = static_cast<int>(model->extend_horizontal_filter);
    Row_Writer wr{q};
    const float a = x_weight * g->normalisation;
    int64_t cell = 0;
    for (int k = 1; k <= nl; ++k) {
        for (int iy = 1; iy <= ny; ++iy) {
            for (int ix = 1; ix <= nx; ++ix) {
                ++cell;
                wr.begin(cell);
                if (ix == nx)
                    continue;
                const int cy = (iy == 1) + (iy == ny);
                const int cx = (ix == 1);  // the last-x condition falls on cells without an x row
                const float w = Row_Weight(model, g, k, a, cy, cx, cell_weights ? cell_weights[cell - 1] : 1.0f, cell);
                // Direction value 2 turns the extension off for x, the counterpart of value 1 in
                // Build_Y_Filter. The stride is 1 because x neighbours have consecutive numbers.
                if (e > 0 && model->filter_extension_direction != 2 && ix + 2 <= nx)
                    Extended_Row(&wr, g, e, ix, nx, w, cell, 1);
                else if (Same_Region(g, cell, cell + 1))
                    wr.add(cell + 1, w);
                wr.finish(cell);
            }
        }
    }
    wr.end(cells);
    return wr.overflow;
}

// An empty row gives 0, so cells without a neighbour ahead count as perfectly flat.
void Operator_Times_Vector(const Sparse_Rows* q, const float* m, float* rho)
{
    for (int64_t r = 0; r < q->rows; ++r) {
        double s = 0;
        for (int64_t k = q->row_starts[r] - 1; k < q->row_starts[r + 1] - 1; ++k)
            s += static_cast<double>(q->values[k]) * m[q->columns[k] - 1];
        rho[r] = static_cast<float>(s);
    }
}

void Transpose_Sparse_Rows(const Sparse_Rows* q, int64_t columns, Sparse_Rows* t)
{
    // Counting sort by column; rows are visited in ascending order, so each
    // row of the transpose lists its r ascending.
    for (int64_t j = 0; j <= columns; ++j)
        t->row_starts[j] = 0;
    const int64_t entries = q->row_starts[q->rows] - 1;
    // The 1-based column c is counted in slot c, one past its own 0-based row, so that the running
    // sum below yields starts instead of ends.
    for (int64_t k = 0; k < entries; ++k)
        ++t->row_starts[q->columns[k]];
    t->row_starts[0] = 1;
    // For entries in columns 1, 2, 2 the counts 1 and 2 turn the slots into 1, 2, 4: row 1 starts
    // at 1, row 2 at 2, and 4 is the end.
    for (int64_t j = 1; j <= columns; ++j)
        t->row_starts[j] += t->row_starts[j - 1];
    // row_starts[j] is now the start of row j+1; fill with a moving cursor.
    for (int64_t r = 0; r < q->rows; ++r) {
        for (int64_t k = q->row_starts[r] - 1; k < q->row_starts[r + 1] - 1; ++k) {
            const int64_t j = q->columns[k] - 1;
            const int64_t at = t->row_starts[j] - 1;
            t->columns[at] = static_cast<int32_t>(r + 1);
            t->values[at] = q->values[k];
            ++t->row_starts[j];
        }
    }
    // Filling moved each cursor to the start of the next row, so the slots are shifted up by one
    // to restore the starts. It runs downwards so that no value is overwritten before it is
    // copied.
    for (int64_t j = columns; j > 0; --j)
        t->row_starts[j] = t->row_starts[j - 1];
    t->row_starts[0] = 1;
    t->rows = columns;
}

void Sparse_Row_Dot_Product(float* sum, int guard, int64_t row_j, int64_t row_i,
                            const Sparse_Rows* t, const float* values_j, const float* values_i)
{
    if (guard <= 1)
        return;
    int64_t a = t->row_starts[row_i - 1] - 1, a_end = t->row_starts[row_i] - 1;
    int64_t b = t->row_starts[row_j - 1] - 1, b_end = t->row_starts[row_j] - 1;
    // A merge of two ascending rows: the smaller column moves on until both agree. Rows that are
    // not sorted would lose matches.
    while (a < a_end && b < b_end) {
        if (t->columns[a] < t->columns[b]) {
            ++a;
        } else if (t->columns[a] > t->columns[b]) {
            ++b;
        } else {
            *sum = static_cast<float>(*sum + static_cast<double>(values_i[a]) * values_j[b]);
            ++a;
            ++b;
        }
    }
}

namespace {

// The entries of row i (1-based, of this series) of R in the stored triangle,
// ascending, into cols/vals; returns their count (zeros left out). scratch
// columns and sums hold `limit` entries.
int64_t Product_Row(const Inversion_Model* model, const Filter_Product_Input* in,
                    const Sparse_Rows* const* t, const float* const* weighted, int64_t i,
                    int32_t* cols, float* vals, int64_t limit)
{
    // Modes up to 4 keep columns j >= i, higher modes j <= i. The diagonal belongs to both.
    const bool upper = in->storage_mode <= 4;
    int64_t count = 0;
    // The diagonal is given slot 0 before any operator is read, so the damping terms have a place
    // even when no operator row holds this cell.
    cols[count] = static_cast<int32_t>(i);
    vals[count] = 0;
    ++count;
    for (int d = 0; d < 3; ++d) {
        if (!in->use[d])
            continue;
        const Sparse_Rows* q = in->q[d];
        const Sparse_Rows* td = t[d];
        // The robust weight of an operator row must enter each term once. It is already in the
        // transposed values, so the other factor below comes from the plain operator.
        const float* wv = weighted[d] ? weighted[d] : td->values;
        // Row i of the transpose lists the operator rows r that hold column i; row r then gives
        // every j that i is paired with. For three cells in a line with weight 1, rows (-1, 1) and
        // (-1, 1) give cell 2 a diagonal of 1 + 1 = 2 and an entry of -1 for cell 3.
        for (int64_t a = td->row_starts[i - 1] - 1; a < td->row_starts[i] - 1; ++a) {
            const int64_t r = td->columns[a];
            const double vi = wv[a];
            for (int64_t b = q->row_starts[r - 1] - 1; b < q->row_starts[r] - 1; ++b) {
                const int32_t j = q->columns[b];
                if (upper ? j < i : j > i)
                    continue;
                int64_t at = 0;
                // A linear search is enough for the short candidate list; several operator rows
                // can reach the same j and have to add to one entry.
                while (at < count && cols[at] != j)
                    ++at;
                if (at == count) {
                    if (count >= limit)
                        continue;  // cannot happen: limit bounds the candidates
                    cols[count] = j;
                    vals[count] = 0;
                    ++count;
                }
                vals[at] = static_cast<float>(vals[at] + vi * q->values[b]);
            }
        }
    }
    // Diagonal damping terms (entry 0 is the diagonal).
    float v = vals[0];
    if (in->reference_flag > 0) {
        const float u = in->damping_weights[i - 1] * in->reference_damping;
        // With v = 2 and u = 0.1 this form gives 2 * 1.1 + 0.1 = 2.3, the other one 2.1.
        if (model->reference_constraint == 1)
            v = v * (1 + u) + u;
        else
            v = v + u;
    }
    Add_Sensitivity_Damping_Weight(model, i - 1, &v);
    // Must be stored before the sort: in the lower triangle the diagonal has the largest column
    // and leaves slot 0.
    vals[0] = v;
    // Ascending columns (insertion sort of a few dozen entries), zeros dropped.
    for (int64_t k = 1; k < count; ++k) {
        const int32_t c = cols[k];
        const float x = vals[k];
        int64_t m = k - 1;
        while (m >= 0 && cols[m] > c) {
            cols[m + 1] = cols[m];
            vals[m + 1] = vals[m];
            --m;
        }
        cols[m + 1] = c;
        vals[m + 1] = x;
    }
    int64_t kept = 0;
    for (int64_t k = 0; k < count; ++k) {
        // Whether an entry is kept depends on its exact value. Both passes of Filter_XYZ_Product
        // must therefore compute the row identically, or the counts and the entries would
        // disagree.
        if (vals[k] != 0) {
            cols[kept] = cols[k];
            vals[kept] = vals[k];
            ++kept;
        }
    }
    return kept;
}

// The work arrays of Filter_XYZ_Product, released on every path.
struct Product_Work {
    Sparse_Rows t[3];               // the transposed operators
    float* rho[3] = {};             // robust row weights of each operator
    float* weighted[3] = {};        // the transposed operators times those weights
    int64_t* row_count = nullptr;   // entries of each product row, then their offsets
    int32_t* scratch_cols = nullptr;  // one candidate row per thread
    float* scratch_vals = nullptr;
    ~Product_Work()
    {
        for (int d = 0; d < 3; ++d) {
            Free_Sparse_Rows(&t[d]);
            Free_Array(&rho[d]);
            Free_Array(&weighted[d]);
        }
        Free_Array(&row_count);
        Free_Array(&scratch_cols);
        Free_Array(&scratch_vals);
    }
};

}  // namespace

// Transposes the operators in use, applies the robust weights, then runs Product_Row twice per
// row: once to count the entries, once to store them at the offsets found. On failure *counter and
// the filter arrays are unchanged, but the robust form may already have divided damping_weights in
// place.
int Filter_XYZ_Product(Inversion_Model* model, const Filter_Product_Input* in, float* values,
                       int64_t value_capacity, int64_t* counter)
{
    const int64_t n = in->cells;
    // Goes into the progress text and nothing else.
    const char form = in->robust ? (in->storage_mode <= 4 ? 'C' : 'D') : (in->storage_mode <= 4 ? 'A' : 'B');
    Product_Work w;
    const Sparse_Rows* tp[3] = {&w.t[0], &w.t[1], &w.t[2]};
    int64_t limit = 1;
    // A row's product costs a few hundred operations: a thread per some
    // thousand rows, and the scratch rows of as many threads.
    const int threads = Stage_Threads(n, 2000);

    for (int d = 0; d < 3; ++d) {
        const int64_t entries = in->q[d] ? in->q[d]->row_starts[in->q[d]->rows] - 1 : 0;
        if (!in->use[d] || in->q[d] == nullptr)
            continue;
        // The operators are square, one row and one column per cell of the series, so the
        // transpose also has n rows.
        if (Alloc_Sparse_Rows(&w.t[d], n, entries) != 0)
            return 1;
        Transpose_Sparse_Rows(in->q[d], n, &w.t[d]);
        if (in->robust) {
            if (Alloc_Array(&w.rho[d], n + 1) != 0 || Alloc_Array(&w.weighted[d], entries + 1) != 0)
                return 1;
        }
    }
    if (Alloc_Array(&w.row_count, n + 1) != 0)
        return 1;

    if (in->robust) {
        // Row weights 1/sqrt(rho^2 + eps^2) of the roughness of the current
        // model, and the damping weights over the distance from the reference.
        const float eps2 = in->cutoff * in->cutoff;
        for (int d = 0; d < 3; ++d) {
            if (!in->use[d] || in->q[d] == nullptr)
                continue;
            Operator_Times_Vector(in->q[d], in->model_vector, w.rho[d]);
            // With a cutoff of 0.01 a flat row (rho = 0) gets weight 100 and a row with rho = 1 a
            // weight of about 1, so sharp changes are penalised less than in the plain form.
            for (int64_t r = 0; r < n; ++r)
                w.rho[d][r] = 1.0f / std::sqrt(w.rho[d][r] * w.rho[d][r] + eps2);
            const int64_t entries = w.t[d].row_starts[n] - 1;
            // The columns of the transpose are the operator's rows, so they pick the weight that
            // belongs to each entry.
            for (int64_t k = 0; k < entries; ++k)
                w.weighted[d][k] = w.t[d].values[k] * w.rho[d][w.t[d].columns[k] - 1];
        }
        for (int64_t i = 0; i < n; ++i) {
            const float ref = (model->read_initial_model == 1 && in->reference_model)
                                  ? in->reference_model[i] : in->reference_value;
            float delta = std::fabs(in->model_vector[i] - ref);
            // Keeps the distance above zero for a cell that sits on its reference. With a cutoff
            // of 0.01 such a cell's damping weight is divided by about 0.01, so it grows some 100
            // times.
            if (delta < 0.0001f)
                delta = 0.0001f;
            in->damping_weights[i] /= std::sqrt(delta * delta + eps2);
        }
    }

    // Bound of the candidates of a row: the entries of every operator row
    // that holds column i, plus the diagonal.
    {
        int64_t worst = 1;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(max : worst)
        for (int64_t i = 1; i <= n; ++i) {
            int64_t c = 1;
            for (int d = 0; d < 3; ++d) {
                if (!in->use[d] || in->q[d] == nullptr)
                    continue;
                for (int64_t a = w.t[d].row_starts[i - 1] - 1; a < w.t[d].row_starts[i] - 1; ++a) {
                    const int64_t r = w.t[d].columns[a];
                    // Adds the full length of operator row r, so columns reached more than once
                    // are counted each time. In a line of cells with two entries per row, an inner
                    // cell gives 1 + 2 + 2 = 5, although its stored half has 2 entries.
                    c += in->q[d]->row_starts[r] - in->q[d]->row_starts[r - 1];
                }
            }
            if (c > worst)
                worst = c;
        }
        limit = worst;
    }
    // Each thread works in its own stretch of limit entries, starting at its number times limit.
    if (Alloc_Array(&w.scratch_cols, limit * threads) != 0 || Alloc_Array(&w.scratch_vals, limit * threads) != 0)
        return 1;

    {
        const Sparse_Rows* const* tq = tp;
        const float* const* wq = w.weighted;
        char text[64];
        snprintf(text, sizeof text, "Flatness filter %lld/%lld %c", 0LL, static_cast<long long>(n), form);
        Show_Status_Progress(text, 0);
        // First pass: entries per row.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t i = 1; i <= n; ++i) {
            const int th = omp_get_thread_num();
            w.row_count[i - 1] = Product_Row(model, in, tq, wq, i, w.scratch_cols + th * limit,
                                             w.scratch_vals + th * limit, limit);
        }
        int64_t total = 0;
        // Turns counts into offsets: 3, 2, 4 become 0, 3, 5 with a total of 9. Each row then has
        // its own range, so the second pass can write from several threads.
        for (int64_t i = 0; i < n; ++i) {
            const int64_t c = w.row_count[i];
            w.row_count[i] = total;
            total += c;
        }
        w.row_count[n] = total;
        // Room for the entries and the padding entry after them.
        const int64_t needed = *counter - 1 + total + 1;
        // All limits are checked before the first write. The INT32_MAX test is there because row
        // starts are stored as 32-bit numbers.
        if (needed > model->filter_entry_capacity || needed > value_capacity ||
            in->row_offset + n + 1 > model->filter_row_capacity || *counter + total > INT32_MAX) {
            return 1;
        }
        const int64_t base = *counter;
        // Stores the starts of this series' n rows. The position after the last row is not written
        // here; it equals *counter on return.
        for (int64_t i = 0; i < n; ++i)
            model->filter_row_starts[in->row_offset + i] = static_cast<int32_t>(base + w.row_count[i]);
        const int32_t offset = static_cast<int32_t>(in->row_offset);
        // Second pass: the entries themselves.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t i = 1; i <= n; ++i) {
            const int th = omp_get_thread_num();
            int32_t* cols = w.scratch_cols + th * limit;
            float* vals = w.scratch_vals + th * limit;
            const int64_t c = Product_Row(model, in, tq, wq, i, cols, vals, limit);
            // Turns the 1-based base into a 0-based index and adds the row's offset.
            const int64_t at = base - 1 + w.row_count[i - 1];
            for (int64_t k = 0; k < c; ++k) {
                // Columns are shifted by the series' row offset, like the rows, so the block of
                // each series lies on the diagonal of the whole matrix.
                model->filter_columns[at + k] = cols[k] + offset;
                values[at + k] = vals[k];
            }
        }
        *counter = base + total;
        // The padding entry sits at the next free position and is not counted in *counter, so the
        // entries of a following series overwrite it.
        model->filter_columns[*counter - 1] = 0;
        values[*counter - 1] = 0;
        snprintf(text, sizeof text, "Flatness filter %lld/%lld %c", static_cast<long long>(n),
                 static_cast<long long>(n), form);
        Show_Status_Progress(text, 1);
    }
    return 0;
}
