// The complex Jacobian under the complex layered references
// (jacobian/complex_source_terms.h).
#include "jacobian/complex_source_terms.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "forward/forward_complex.h"
#include "forward/forward_jacobian_steps.h"
#include "forward/forward_mesh.h"
#include "forward/forward_model.h"
#include "forward/source_field.h"
#include "forward/source_layered.h"
#include "forward/source_layered_cmplx.h"
#include "forward/source_point.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/contact_jacobian.h"
#include "jacobian/forward_jacobian_call.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"
#include "shell/thread_count.h"

namespace {

using Complex = std::complex<double>;

// Step of the central differences of a source by the logarithm of a layer's
// conductivity. The source is holomorphic in the layer's complex
// conductivity, so the difference along the real direction of ln sigma_k is
// its complex derivative; the error is of order h^2 (1e-8 relative) and the
// rounding of the double-precision sources divided by 2h about 1e-12.
constexpr double LAYER_STEP = 1e-4;
// Complex values of the shifted tables kept for the sources' distinct
// columns (64 MiB), and the cell layers a kept table is made for at most.
constexpr int64_t SHIFTED_TABLE_VALUES = 4 * 1024 * 1024;
// Also the length of the stack array that each table job fills below. A column with more layers
// gets no kept table and takes the route with a null table instead.
constexpr int SHIFTED_LAYERS_MAX = 512;

// Shows the text as an error and returns 1, so that a caller can report and leave in one return
// statement.
int Failure(Run_Report* report, const char* text)
{
    Report_Error(report, text, "Error Message");
    return 1;
}

// The unit potential w of slot e (complex, n values) from the four node
// files: w = ((u + w) - (u - w)) / 2 per part.
bool Read_Unit_Potential_cmplx(const int* files, const Forward_Model_Data* fd, int e, int64_t n,
                               std::vector<float>* scratch, Complex* w)
{
    // A negative offset marks a slot without stored potentials. The caller treats this false like
    // a failed read.
    const int64_t o = fd->node_offsets[e];
    if (o < 0)
        return false;
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    // Four blocks of n floats in the order of the files: plus real, plus imaginary, minus real,
    // minus imaginary. The pointers below rely on this order.
    scratch->resize(4 * static_cast<size_t>(n));
    // The offset counts floats, so it is multiplied by 4 to give bytes: offset 1000 starts at byte
    // 4000 in each of the four files. A short read counts as a failure.
    for (int q = 0; q < 4; ++q)
        if (pread(files[q], scratch->data() + q * n, bytes, static_cast<off_t>(o) * 4) != static_cast<ssize_t>(bytes))
            return false;
    const float* pr = scratch->data();
    const float* pi = pr + n;
    const float* mr = pr + 2 * n;
    const float* mi = pr + 3 * n;
    // The parts are widened to double before the subtraction, and the large common field u
    // cancels. With u = 3 and w = 0.5 the files hold 3.5 and 2.5, and half their difference is
    // 0.5.
    for (int64_t p = 0; p < n; ++p)
        w[p] = Complex(0.5 * (static_cast<double>(pr[p]) - mr[p]), 0.5 * (static_cast<double>(pi[p]) - mi[p]));
    return true;
}

// The nodes and weights of electrode k's current (1-based), as the loop
// puts its source.
int Electrode_Source_Nodes(const Inversion_Model* model, const Forward_Mesh* m, int k, int32_t* nodes,
                           float* weights)
{
    const Electrode_Node_Entry* e = model->elec_nodes ? &model->elec_nodes[k - 1] : nullptr;
    // Without a list of at least two nodes, or on a distorted grid, the whole current goes into
    // the electrode's own mesh node with weight 1.
    if (e == nullptr || e->node_count < 2 || m->distorted_grid != 0) {
        nodes[0] = m->electrode_node[k - 1];
        weights[0] = 1.0f;
        return 1;
    }
    int count = 0;
    // Both limits bound the count, so the caller's arrays must hold the smaller of the two
    // constants.
    for (int q = 0; q < e->node_count && q < Electrode_Node_Max && q < COMPLEX_SOURCE_NODE_MAX; ++q) {
        nodes[count] = e->nodes[q];
        weights[count++] = e->weights[q];
    }
    return count;
}

}  // namespace

// Forms the part of the Jacobian that comes from the sources' own dependence on the
// conductivities. It differentiates each layered source by the layers of its column, multiplies by
// the partners' unit potentials, and spreads the result over model cells by the chain rule.
// Returns 0 with an empty list when there is nothing to add, and 1 after a reported failure.
// Entries come out ordered by datum, then by cell, and Add_Complex_Row_Entries needs them grouped
// by datum.
int Complex_Layered_Source_Entries(const Forward_Complex_Jacobian_Request* q, std::vector<Complex_Row_Entry>* entries)
{
    // Cleared before any return, so an early exit with 0 leaves an empty list, which the adding
    // step takes as nothing to do.
    entries->clear();
    Forward_Model_Data* fd = q->fd;
    Inversion_Model* model = q->model;
    const Survey_Data* survey = q->survey;
    // The unit potentials are recovered from the difference of two node files, so the paired files
    // are a precondition here.
    if (fd == nullptr || fd->source_mode != 2 || fd->paired_node_files != 1 || q->ndata < 1)
        return 0;
    const Forward_Mesh* m = &fd->mesh;
    // The two slots after the electrodes get no column below. They can therefore be the partner in
    // a pair but not its source.
    const int nelec = fd->nelec, slots = nelec + 2;
    const int64_t model_cells = fd->model_cells;

    // The complex conductivities of the model, as the forward model set them.
    std::vector<float> re(static_cast<size_t>(fd->sigma_capacity) + 1, 0.0f), im(re.size(), 0.0f);
    // A copy is handed over, so the request's own resistivities stay as they are whatever the call
    // does with the array.
    std::vector<float> res(q->model_res, q->model_res + model_cells);
    Set_Mesh_Conductivity_cmplx(fd, model_cells, res.data(), q->model_ip, re.data(), im.data());

    // The guard below releases the field on every return from here on, including the one after a
    // failed build.
    Source_Field field;
    struct Release {
        Source_Field* f;
        ~Release() { Release_Source_Field(f); }
    } release{&field};
    const std::vector<Point_Source> points = Point_Sources_Of(model, m, nelec);
    if (Build_Source_Field(&field, m, fd->fem, re.data(), q->report, 0, 1, points.data(),
                           static_cast<int>(points.size())) != 0)
        return 1;
    if (field.column_count == 0)
        return 0;
    Complex_Layered_Columns columns;
    if (Build_Complex_Layered_Columns(&columns, &field, re.data(), im.data()) != 0)
        return Failure(q->report, "The complex layered references of the Jacobian could not be made.");
    // The layers lie between the levels, so 5 levels give 4 layers. Every per-layer array below
    // has this length.
    const int64_t n = field.n;
    const int layers = field.levels - 1;

    // The column of every electrode whose source is a layered reference.
    std::vector<const Layered_Column*> column_of(static_cast<size_t>(slots), nullptr);
    std::vector<Complex_Electrode_Nodes> source(static_cast<size_t>(slots));
    for (int k = 1; k <= nelec; ++k) {
        // Electrode k is 1-based while slots are 0-based, hence k - 1. A null column means that
        // the source has no layered reference, and such a slot is passed over as a source in all
        // later steps.
        Complex_Electrode_Nodes& src = source[static_cast<size_t>(k - 1)];
        src.count = Electrode_Source_Nodes(model, m, k, src.nodes, src.weights);
        column_of[static_cast<size_t>(k - 1)] = Source_Layered_Column(&field, src.nodes, src.count);
    }
    // The pairs (source electrode, partner) of the data.
    const int ndata = q->ndata;
    const int remote = fd->remote_electrodes;
    const int array_code = static_cast<int>(survey->array_type);
    // The map is ordered by source first, so all partners of one source stand next to each other.
    // The main loop relies on this to form the derivatives once per source. Each value holds one
    // product per layer.
    std::map<std::pair<int, int>, std::vector<Complex>> product;
    for (int i = 0; i < ndata; ++i) {
        int terms[4][3];
        const int count = Datum_Terms(survey, array_code, remote, nelec, i, terms);
        for (int t = 0; t < count; ++t)
            for (int side = 0; side < 2; ++side) {
                // Both directions of a term are wanted: slots 3 and 7 give the pairs {3, 7} and
                // {7, 3}. Slots out of range and sources without a column are left out, and a pair
                // used by several data is stored once.
                const int a = terms[t][side], b = terms[t][1 - side];
                if (a >= 0 && a < slots && b >= 0 && b < slots && column_of[static_cast<size_t>(a)])
                    product[{a, b}].assign(static_cast<size_t>(layers), 0.0);
            }
    }
    if (product.empty())
        return 0;

    // Paired_Complex_Rows builds the same name for its second pass, so the two must change
    // together.
    const std::string minus_i = std::string(fd->nodes_i_path) + ".minus";
    // The order must match the blocks that Read_Unit_Potential_cmplx expects: plus real, plus
    // imaginary, minus real, minus imaginary.
    int files[4] = {open(fd->nodes_path, O_RDONLY | O_CLOEXEC), open(fd->nodes_i_path, O_RDONLY | O_CLOEXEC),
                    open(fd->minus_nodes_path, O_RDONLY | O_CLOEXEC), open(minus_i.c_str(), O_RDONLY | O_CLOEXEC)};
    // Declared before the check of the descriptors, so that those which did open are closed even
    // when another failed.
    struct Close_Files {
        int* f;
        ~Close_Files()
        {
            for (int q = 0; q < 4; ++q)
                if (f[q] >= 0)
                    close(f[q]);
        }
    } close_files{files};
    for (int f : files)
        if (f < 0)
            return Failure(q->report, "The node potentials of the source terms of the Jacobian cannot be read.");

    // Per source: dq / d ln sigma_k of every layer (layers x n), then its
    // products with the unit potentials of its partners.
    const int threads = Stage_Threads(static_cast<int64_t>(layers) * n, 20000);
    // Layer k occupies the n values from k * n. The array is reused for every source, so its
    // products must be taken before the next source starts.
    std::vector<Complex> dq(static_cast<size_t>(layers) * static_cast<size_t>(n));
    std::vector<Complex> work(static_cast<size_t>(threads) * 2 * static_cast<size_t>(n));
    std::vector<Complex_Layered_Columns> shifted(static_cast<size_t>(threads));
    std::vector<Complex> w(static_cast<size_t>(n));
    std::vector<float> scratch;
    // The calls inside the parallel loops get this copy with one thread each, since the loops
    // already share out the work. The copy is not released, because the guard releases the field
    // itself.
    Source_Field serial = field;
    serial.threads = 1;
    // The shifted tables of the sources' distinct columns (equal layers
    // share them: a model of few distinct columns makes them once), as many
    // as SHIFTED_TABLE_VALUES holds; any other source makes its own.
    const int64_t per = static_cast<int64_t>(field.levels) * field.column_table_count;
    std::vector<std::vector<Complex>> kinds;       // a column's layers
    std::vector<int> kind_of(static_cast<size_t>(slots), -1);
    for (const auto& p : product) {
        const int a = p.first.first;
        if (kind_of[static_cast<size_t>(a)] >= 0)
            continue;
        // The position of the column within the field's array also locates its layer
        // conductivities in the complex columns.
        const size_t ci = static_cast<size_t>(column_of[static_cast<size_t>(a)] - field.columns);
        const Complex* sigma = columns.sigma.data() + ci * static_cast<size_t>(layers);
        int kind = -1;
        // Kinds are matched by exact equality of all layer values, so a shared table is the one
        // that the column would have got by itself.
        for (size_t i = 0; i < kinds.size() && kind < 0; ++i)
            if (std::equal(sigma, sigma + layers, kinds[i].begin()))
                kind = static_cast<int>(i);
        // A kind takes two tables per layer, one for each direction of the shift. With 20 layers,
        // 21 levels and 100 table columns, per is 2100 and a kind takes 84000 values, so 49 kinds
        // fit and a 50th is refused.
        if (kind < 0 && layers <= SHIFTED_LAYERS_MAX &&
            static_cast<int64_t>(kinds.size() + 1) * 2 * layers * per <= SHIFTED_TABLE_VALUES) {
            kind = static_cast<int>(kinds.size());
            kinds.emplace_back(sigma, sigma + layers);
        }
        kind_of[static_cast<size_t>(a)] = kind;
    }
    std::vector<Complex> kind_tables(kinds.size() * 2 * static_cast<size_t>(layers) * static_cast<size_t>(per));
    int table_failed = 0;
    // One job per kind, layer and direction. With 20 layers, job 45 is kind 1, layer 2, direction
    // 1, and the lookup below finds it again as (1 * 20 + 2) * 2 + 1 = 45.
    const int64_t kind_jobs = static_cast<int64_t>(kinds.size()) * 2 * layers;
#pragma omp parallel for schedule(dynamic) num_threads(threads) reduction(| : table_failed)
    for (int64_t job = 0; job < kind_jobs; ++job) {
        const size_t kind = static_cast<size_t>(job / (2 * layers));
        const int k = static_cast<int>(job / 2 % layers), s = static_cast<int>(job % 2);
        const std::vector<Complex>& sigma = kinds[kind];
        Complex shifted_sigma[SHIFTED_LAYERS_MAX];
        for (int l = 0; l < layers && l < SHIFTED_LAYERS_MAX; ++l)
            shifted_sigma[l] = sigma[static_cast<size_t>(l)];
        // Multiplying by exp(h) adds h to the real part of the logarithm and leaves the phase
        // alone. Direction 0 is the step up and direction 1 the step down.
        shifted_sigma[k] *= std::exp(s == 0 ? LAYER_STEP : -LAYER_STEP);
        table_failed |= Layered_Table_cmplx(&serial, shifted_sigma, kind_tables.data() + job * per);
    }
    // Tested after the loop because a parallel loop cannot be left by a return. The flags of the
    // threads are joined by the reduction.
    if (table_failed)
        return Failure(q->report, "The derivatives of the complex layered electrode sources cannot be formed.");
    // There is no increment here: the loop over the partners below moves the iterator past all
    // pairs of this source.
    for (auto at = product.begin(); at != product.end();) {
        const int a = at->first.first;
        const Layered_Column* column = column_of[static_cast<size_t>(a)];
        const Complex_Electrode_Nodes& src = source[static_cast<size_t>(a)];
        int failed = 0;
#pragma omp parallel for schedule(dynamic) num_threads(threads) reduction(| : failed)
        for (int k = 0; k < layers; ++k) {
            const int t = omp_get_thread_num();
            // Each thread owns 2 * n values of the work array, the first half for the potential
            // and the second for the source made from it.
            Complex* g = work.data() + static_cast<size_t>(t) * 2 * n;
            Complex* qs = g + n;
            Complex* d = dq.data() + static_cast<size_t>(k) * n;
            // The flag is the thread's own copy under the reduction, so a failure stops the work
            // of that thread but not of the others.
            for (int s = 0; s < 2 && !failed; ++s) {
                const int kind = kind_of[static_cast<size_t>(a)];
                // A null table makes the shift build its own, for sources whose kind did not fit
                // the limits.
                const Complex* table =
                    kind >= 0 ? kind_tables.data() + ((static_cast<int64_t>(kind) * layers + k) * 2 + s) * per : nullptr;
                if (Shift_Complex_Layer(&serial, &columns, column, k, std::exp(s == 0 ? LAYER_STEP : -LAYER_STEP),
                                        &shifted[static_cast<size_t>(t)], table) != 0) {
                    failed = 1;
                    break;
                }
                // The potential must be formed first, since the source on the next step is
                // computed from it and from the same shifted column.
                Complex_Layered_Potential(&serial, &shifted[static_cast<size_t>(t)], column, src.nodes, src.weights,
                                          src.count, g);
                Complex_Reference_Source(&serial, &shifted[static_cast<size_t>(t)], column, g, qs);
                // The first pass stores the source of the step up, and the second turns it into
                // the central difference. Values 1.0002 and 0.9998 give 0.0004 / 0.0002 = 2. Each
                // layer writes to its own block, so the threads do not collide.
                for (int64_t p = 0; p < n; ++p)
                    d[p] = s == 0 ? qs[p] : (d[p] - qs[p]) / (2.0 * LAYER_STEP);
            }
        }
        if (failed)
            return Failure(q->report, "The derivatives of the complex layered electrode sources cannot be formed.");
        for (; at != product.end() && at->first.first == a; ++at) {
            if (!Read_Unit_Potential_cmplx(files, fd, at->first.second, n, &scratch, w.data()))
                return Failure(q->report, "The node potentials of the source terms of the Jacobian cannot be read.");
            for (int k = 0; k < layers; ++k) {
                const Complex* d = dq.data() + static_cast<size_t>(k) * n;
                // The plain product without a conjugate, which keeps the result a complex
                // derivative like dq itself.
                Complex sum = 0.0;
                for (int64_t p = 0; p < n; ++p)
                    sum += w[static_cast<size_t>(p)] * d[p];
                at->second[static_cast<size_t>(k)] = sum;
            }
        }
    }

    // The model cell of every mesh cell (-1: none or a cell of fixed
    // conductivity).
    const int ncx = m->lx - 1, ncy = m->ly - 1;
    const int64_t layer_cells = static_cast<int64_t>(ncx) * ncy;
    const int64_t mesh_cells = layer_cells * (Mesh_Level_Count(m) - 1);
    std::vector<int64_t> model_cell(static_cast<size_t>(mesh_cells > 0 ? mesh_cells : 0), -1);
    // The index ranges are 1-based and leave out their end: from 1 to 3 covers cells 1 and 2.
    for (int64_t j = 0; j < model_cells; ++j)
        for (int iz = fd->cell_iz1[j]; iz < fd->cell_iz2[j]; ++iz)
            for (int iy = fd->cell_iy1[j]; iy < fd->cell_iy2[j]; ++iy)
                for (int ix = fd->cell_ix1[j]; ix < fd->cell_ix2[j]; ++ix) {
                    // With ncx = 10 and ncy = 5, the cell (3, 2, 2) gets 2 + 10 * (1 + 5 * 1) =
                    // 62.
                    const int64_t cell = (ix - 1) + ncx * ((iy - 1) + static_cast<int64_t>(ncy) * (iz - 1));
                    // The bounds are tested before the array is read. A mesh cell already claimed
                    // keeps its first model cell.
                    if (ix < 1 || ix > ncx || iy < 1 || iy > ncy || cell < 0 || cell >= mesh_cells ||
                        model_cell[static_cast<size_t>(cell)] >= 0)
                        continue;
                    // Without an activity array all cells count as active. An inactive cell stays
                    // at -1 and receives no share.
                    if (m->mesh_cell_active == nullptr || m->mesh_cell_active[cell] != 0)
                        model_cell[static_cast<size_t>(cell)] = j;
                }
    // Per source and layer the model cells and d ln sigma_k / d sigma_j:
    // the area share of each mesh cell of the footprint over its complex
    // conductivity, summed per model cell.
    std::vector<std::vector<std::vector<std::pair<int64_t, Complex>>>> shares(static_cast<size_t>(slots));
    std::vector<int64_t> cells(static_cast<size_t>(layer_cells));
    std::vector<double> areas(cells.size());
    // The position of a model cell in the list being built, or -1. It is -1 throughout whenever a
    // new layer starts.
    std::vector<int64_t> place(static_cast<size_t>(model_cells > 0 ? model_cells : 0), -1);
    for (int a = 0; a < slots; ++a) {
        const Layered_Column* c = column_of[static_cast<size_t>(a)];
        if (c == nullptr)
            continue;
        auto& to = shares[static_cast<size_t>(a)];
        to.resize(static_cast<size_t>(layers));
        for (int k = 0; k < layers; ++k) {
            const int count = c->point ? Layered_Point_Cells(&field, &c->point->at, k, cells.data(), areas.data())
                                       : Layered_Column_Cells(&field, c, k, cells.data(), areas.data());
            // The total includes footprint cells that belong to no model cell. With areas 2, 1 and
            // 1, the last one in a fixed cell, the weights are 0.5 and 0.25, and the remaining
            // 0.25 is dropped rather than spread over the others.
            double total = 0.0;
            for (int i = 0; i < count; ++i)
                total += areas[static_cast<size_t>(i)];
            auto& list = to[static_cast<size_t>(k)];
            // A total of zero skips the loop, which avoids the division by zero and leaves the
            // layer's list empty.
            for (int i = 0; i < count && total > 0.0; ++i) {
                const int64_t cell = cells[static_cast<size_t>(i)];
                const int64_t b = cell >= 0 && cell < mesh_cells ? model_cell[static_cast<size_t>(cell)] : -1;
                if (b < 0)
                    continue;
                // The derivative of an area-weighted mean of ln sigma by one cell's conductivity:
                // a weight of 0.25 over a conductivity of 0.5 gives 0.5.
                const Complex share = areas[static_cast<size_t>(i)] / total / Complex(re[cell], im[cell]);
                // A model cell can span several mesh cells of the footprint, so later ones are
                // added to its first entry.
                if (place[static_cast<size_t>(b)] < 0) {
                    place[static_cast<size_t>(b)] = static_cast<int64_t>(list.size());
                    list.push_back({b, share});
                } else {
                    list[static_cast<size_t>(place[static_cast<size_t>(b)])].second += share;
                }
            }
            // Resets just the positions that were used, which is cheaper than clearing an array of
            // all model cells for every layer.
            for (const auto& e : list)
                place[static_cast<size_t>(e.first)] = -1;
        }
    }

    // Each datum's entries: dV* / d sigma*_j of its terms' halves.
    std::vector<Complex> row(static_cast<size_t>(model_cells > 0 ? model_cells : 0), 0.0);
    // A separate flag is needed because a sum in the row may cancel to zero. Testing the value
    // instead could list the same cell twice.
    std::vector<char> touched(row.size(), 0);
    std::vector<int64_t> in_row;
    for (int i = 0; i < ndata; ++i) {
        int terms[4][3];
        const int count = Datum_Terms(survey, array_code, remote, nelec, i, terms);
        in_row.clear();
        for (int t = 0; t < count; ++t)
            for (int side = 0; side < 2; ++side) {
                const int a = terms[t][side], b = terms[t][1 - side];
                // A lookup that does not insert: a pair without a layered source is absent and
                // adds nothing.
                auto at = product.find({a, b});
                if (at == product.end())
                    continue;
                const auto& to = shares[static_cast<size_t>(a)];
                for (int k = 0; k < layers; ++k) {
                    // Each direction of a term counts half. With factor 2 and a product of 3 in
                    // both directions, each gives 3 and the term 6. A direction without a column
                    // contributes nothing.
                    const Complex dv = 0.5 * terms[t][2] * at->second[static_cast<size_t>(k)];
                    for (const auto& c : to[static_cast<size_t>(k)]) {
                        if (!touched[static_cast<size_t>(c.first)]) {
                            touched[static_cast<size_t>(c.first)] = 1;
                            in_row.push_back(c.first);
                        }
                        row[static_cast<size_t>(c.first)] += dv * c.second;
                    }
                }
            }
        // The cells were collected in the order of the terms, and sorting gives every datum its
        // entries by ascending cell.
        std::sort(in_row.begin(), in_row.end());
        // Row and flags are cleared entry by entry while they are written out, so the next datum
        // starts from zeros.
        for (int64_t b : in_row) {
            entries->push_back({i, b, row[static_cast<size_t>(b)]});
            row[static_cast<size_t>(b)] = 0.0;
            touched[static_cast<size_t>(b)] = 0;
        }
    }
    return 0;
}

// Adds the entries in place to the stored rows of m floats, the real parts in one file and the
// imaginary parts in the other. Entries of one datum must be adjacent, so that its row is read and
// written once, and every cell must be below m. A failure can leave the files partly updated, and
// Paired_Complex_Rows then deletes them.
int Add_Complex_Row_Entries(const std::vector<Complex_Row_Entry>& entries, int64_t m, const char* row_path,
                            const char* row_i_path, Run_Report* report)
{
    if (entries.empty())
        return 0;
    const char* paths[2] = {row_path, row_i_path};
    std::vector<float> row(static_cast<size_t>(m));
    for (int part = 0; part < 2; ++part) {
        const int f = open(paths[part], O_RDWR | O_CLOEXEC);
        bool done = f >= 0;
        const ssize_t bytes = static_cast<ssize_t>(sizeof(float) * static_cast<size_t>(m));
        // The index moves in the inner loop over one datum's entries. If the row cannot be read,
        // done ends both loops.
        for (size_t e = 0; e < entries.size() && done;) {
            const int i = entries[e].datum;
            // Rows lie one after another: with m = 1000, datum 3 starts at byte 12000.
            const off_t at = static_cast<off_t>(i) * bytes;
            done = pread(f, row.data(), static_cast<size_t>(bytes), at) == bytes;
            for (; e < entries.size() && entries[e].datum == i && done; ++e) {
                const double v = part == 0 ? entries[e].value.real() : entries[e].value.imag();
                float& x = row[static_cast<size_t>(entries[e].cell)];
                x = static_cast<float>(static_cast<double>(x) + v);
            }
            done = done && pwrite(f, row.data(), static_cast<size_t>(bytes), at) == bytes;
        }
        // The file is closed even after an error, and a failing close counts as an error too,
        // since writes may be reported as failed only then.
        if (f >= 0 && close(f) != 0)
            done = false;
        if (!done)
            return Failure(report, "Error in adding the source terms to the complex Jacobian rows.");
    }
    return 0;
}

// Runs the given row routine twice, on the plus and on the minus node files, combines both results
// and adds the source terms. Once a step fails, the later computing steps are skipped but the
// cleaning up still runs. The node files are gone afterwards in every case, so a second call needs
// new ones.
int Paired_Complex_Rows(const Forward_Complex_Jacobian_Request* q, const Complex_Jacobian_Request* request,
                        int (*rows)(const Complex_Jacobian_Request*))
{
    const Forward_Model_Data* fd = q->fd;
    std::vector<Complex_Row_Entry> entries;
    // The source terms read both node files, which the passes remove.
    int rc = Complex_Layered_Source_Entries(q, &entries);
    const std::string minus_i = std::string(fd->nodes_i_path) + ".minus";
    // The passes work on a copy, because the node paths are switched between them and the caller's
    // request must stay unchanged.
    Complex_Jacobian_Request r = *request;
    r.direct = 0;
    const std::string halves[2] = {std::string(r.row_path) + ".plus", std::string(r.row_i_path) + ".plus"};
    if (rc == 0)
        rc = rows(&r);
    // Both passes write to the same row paths, so the first result is moved aside before the
    // second pass can overwrite it. A leftover file under the new name is removed first.
    for (int k = 0; k < 2 && rc == 0; ++k) {
        const char* path = k == 0 ? r.row_path : r.row_i_path;
        Delete_Buffer_File(halves[k].c_str());
        if (rename(path, halves[k].c_str()) != 0)
            rc = Failure(q->report, "Error in keeping the complex Jacobian rows.");
    }
    if (rc == 0) {
        // The pointer into minus_i stays valid because the string lives until the function
        // returns.
        r.nodes_path = fd->minus_nodes_path;
        r.nodes_i_path = minus_i.c_str();
        rc = rows(&r);
    }
    // Runs after a failure as well, because the files set aside must be deleted either way. Only
    // the combining depends on success.
    for (int k = 0; k < 2; ++k) {
        const char* path = k == 0 ? r.row_path : r.row_i_path;
        if (rc == 0 && Combine_Paired_Halves(halves[k].c_str(), path) != 0)
            rc = Failure(q->report, "Error in combining the complex Jacobian rows.");
        Delete_Buffer_File(halves[k].c_str());
    }
    // The source terms go into the combined rows, not into one of the halves, so that the
    // combining does not act on them.
    if (rc == 0)
        rc = Add_Complex_Row_Entries(entries, r.m, r.row_path, r.row_i_path, q->report);
    // The node files of both ways are used up on every path.
    for (const char* p : {fd->nodes_path, fd->nodes_i_path, fd->minus_nodes_path, minus_i.c_str()})
        Delete_Buffer_File(p);
    // After a failure the row files may be incomplete or hold one pass alone, so they are removed
    // rather than left for a reader.
    if (rc != 0)
        for (const char* p : {r.row_path, r.row_i_path})
            Delete_Buffer_File(p);
    return rc;
}
