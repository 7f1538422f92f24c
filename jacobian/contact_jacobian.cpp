// The Jacobian term of the contact references (jacobian/contact_jacobian.h).
#include "jacobian/contact_jacobian.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "forward/forward_mesh.h"
#include "forward/forward_model.h"
#include "forward/source_field.h"
#include "forward/source_layered.h"
#include "forward/source_point.h"
#include "jacobian/forward_jacobian.h"
#include "jacobian/forward_jacobian_call.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/sensitivity_kernel.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/thread_count.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"

namespace {

// Derivative vectors of the sources held at once (doubles of the mesh); for
// the layered columns their records and tables and the threads' partner
// buffers together.
constexpr int64_t DERIVATIVE_VALUES = 4 * 1024 * 1024;
// Sources whose products with one partner are formed at once (the bins of
// each, column_table_count x padded levels, are held for them).
constexpr int PRODUCT_SOURCES = 16;
// Floats of a Jacobian file read, changed and written back at once.
constexpr int64_t FILE_SPAN = 1024 * 1024;

// The potential vector of slot e (0-based; nelec, nelec + 1 the far
// electrodes) for its unit current, w = ((u + w) - (u - w)) / 2 from the
// node file (files[0]) and the file of the u - w vectors (files[1]).
bool Read_Unit_Potential(const int* files, const Forward_Model_Data* fd, int e, int64_t n, float* plus, float* minus,
                         double* w)
{
    const int64_t o = fd->node_offsets[e];
    if (o < 0)
        return false;
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);
    if (pread(files[0], plus, bytes, static_cast<off_t>(o) * 4) != static_cast<ssize_t>(bytes) ||
        pread(files[1], minus, bytes, static_cast<off_t>(o) * 4) != static_cast<ssize_t>(bytes))
        return false;
    for (int64_t p = 0; p < n; ++p)
        w[p] = 0.5 * (static_cast<double>(plus[p]) - minus[p]);
    return true;
}

}  // namespace

int Datum_Terms(const Survey_Data* survey, int array_code, int remote, int nelec, int i, int terms[4][3])
{
    const int c1 = survey->c1_index[i], c2 = survey->c2_index[i];
    const int p1 = survey->p1_index[i], p2 = survey->p2_index[i];
    const int n = survey->data_nelec[i];
    const int F1 = nelec, F2 = nelec + 1;
    int count = 0;
    auto add = [&](int a, int b, int sign) {
        terms[count][0] = a;
        terms[count][1] = b;
        terms[count][2] = sign;
        ++count;
    };
    add(c1, p1, 1);
    if (n <= 2) {
        if (remote == 1) {
            add(F1, p1, -1);
            add(c1, F2, -1);
        }
    } else if (n == 3) {
        add(c1, p2, -1);
        if (remote == 1) {
            add(F1, p1, -1);
            add(F1, p2, 1);
        }
    } else if (array_code != 12) {
        add(c1, p2, -1);
        add(c2, p1, -1);
        add(c2, p2, 1);
    }
    return count;
}

namespace {

// The reference of an electrode's source that follows the model's cells.
struct Reference_Of {
    const Contact_Reference* contact = nullptr;
    const Layered_Column* column = nullptr;
    int params = 0;   // 0: none
};

int Failure(const Forward_Jacobian_Request* q, const char* text)
{
    Report_Error(q->report, text, "Error Message");
    return 1;
}

// 1 when columns a and b have the same layers to rounding (the geometric
// means of equal cells over different footprints), so that they may share
// their tables.
bool Same_Layers(const Layered_Column* a, const Layered_Column* b, int layers)
{
    if ((a->table < 0) != (b->table < 0))
        return false;
    for (int k = 0; k < layers; ++k)
        if (!(std::fabs(a->sigma[k] - b->sigma[k]) <= 1e-12 * std::fabs(a->sigma[k])))
            return false;
    return true;
}

// The products of the layered columns' sources with their partners
// (forward/source_field.h): the sources in batches whose records and tables
// fit in DERIVATIVE_VALUES; per batch the partners a wave of groups at a
// time, every thread on the same wave: its unit potentials are read a
// partner a task, the layer parts of each group formed a range of node
// columns a task, and then the products with the batch's sources shared out
// a few sources a task (each product in one fixed order, the sums of a
// source alone, so that the products do not depend on the threads). Only
// the bins of a task are a thread's own; the wave's vectors are held once.
// f is a field of one thread a source. 0, 1 when a unit potential cannot be read, 2 when a
// source's record or tables cannot be formed.
int Layered_Products(const Source_Field* f, const int* file, const Forward_Model_Data* fd,
                     const std::vector<int>& sources,
                     const std::vector<Reference_Of>& reference,
                     std::map<std::pair<int, int>, std::vector<double>>* product, int threads_wanted)
{
    constexpr int G = LAYERED_PARTNER_GROUP;
    const int64_t n = f->n;
    const int nzp = Layered_Padded_Levels(f), layers = f->levels - 1, J = f->column_table_count;
    const int64_t columns = static_cast<int64_t>(f->lx) * f->ly;
    const int64_t partner_values = 2 * columns * nzp;
    const int64_t source_values = columns * (nzp + 5);
    const int64_t table_values = static_cast<int64_t>(layers) * J * nzp;
    const int64_t bin_values = static_cast<int64_t>(PRODUCT_SOURCES) * J * nzp;
    // The group's buffers (per partner the node files' vectors, two of
    // floats, its unit potential and its layer parts in doubles) and each
    // thread's bins. The threads whose bins leave at least half the budget
    // to the batches' records and tables (a batch of one source would form
    // each partner's layer parts again for every source).
    const int64_t group_values = G * (n + n + partner_values);
    int threads = std::max(1, threads_wanted);
    while (threads > 1 && group_values + threads * bin_values > DERIVATIVE_VALUES / 2)
        --threads;
    // The groups of a wave: a partner a thread to read, as many as the
    // same half holds (each group held takes room from the batches).
    const int64_t wave_groups = std::clamp<int64_t>(
        (DERIVATIVE_VALUES / 2 - threads * bin_values) / std::max<int64_t>(1, group_values), 1, std::max(1, threads / G));
    const int64_t budget =
        std::max<int64_t>(DERIVATIVE_VALUES - wave_groups * group_values - threads * bin_values, 0);
    const size_t slots = reference.size();
    // The sources of each partner: (source, product).
    std::vector<std::vector<std::pair<int, double*>>> pairs(slots);
    for (auto& p : *product)
        if (reference[static_cast<size_t>(p.first.first)].column)
            pairs[static_cast<size_t>(p.first.second)].push_back({p.first.first, p.second.data()});
    // The tables of the columns of the last batch, kept for the next
    // (equal columns share theirs).
    std::vector<const Layered_Column*> kept_sigma;
    std::vector<std::vector<double>> kept;
    std::vector<int> in_batch(slots, -1);
    // The vectors of a wave, for every batch (the layer parts' padded levels
    // stay as zeroed here; every other value is written for each partner).
    const int64_t wave_partners = G * wave_groups;
    std::vector<float> plus(static_cast<size_t>(wave_partners * n)), minus(plus.size());
    std::vector<double> w(plus.size()), parts(static_cast<size_t>(wave_partners * partner_values));
    for (size_t first = 0; first < sources.size();) {
        size_t end = first;
        int64_t values = 0;
        std::vector<const Layered_Column*> distinct;
        while (end < sources.size()) {
            const Layered_Column* c = reference[static_cast<size_t>(sources[end])].column;
            bool shared = false;
            for (size_t i = 0; i < distinct.size() && !shared; ++i)
                shared = Same_Layers(distinct[i], c, layers);
            const int64_t more = source_values + (shared ? 0 : table_values);
            if (end > first && values + more > budget)
                break;
            if (!shared)
                distinct.push_back(c);
            values += more;
            ++end;
        }
        // The batch's tables: one per distinct column.
        std::vector<const Layered_Column*> sigma;
        std::vector<std::vector<double>> tables;
        std::vector<int> table_of(end - first), fresh;
        for (size_t a = first; a < end; ++a) {
            const Layered_Column* c = reference[static_cast<size_t>(sources[a])].column;
            int t = -1;
            for (size_t i = 0; i < sigma.size() && t < 0; ++i)
                if (Same_Layers(sigma[i], c, layers))
                    t = static_cast<int>(i);
            if (t < 0) {
                t = static_cast<int>(sigma.size());
                sigma.push_back(c);
                tables.emplace_back();
                for (size_t i = 0; i < kept_sigma.size() && tables.back().empty(); ++i)
                    if (!kept[i].empty() && Same_Layers(kept_sigma[i], c, layers))
                        tables.back().swap(kept[i]);
                if (tables.back().empty())
                    fresh.push_back(t);
            }
            table_of[a - first] = t;
            in_batch[static_cast<size_t>(sources[a])] = static_cast<int>(a - first);
        }
        std::vector<char> failed(sigma.size(), 0);
#pragma omp parallel for schedule(dynamic) num_threads(threads)
        for (int64_t i = 0; i < static_cast<int64_t>(fresh.size()); ++i) {
            const int t = fresh[static_cast<size_t>(i)];
            tables[static_cast<size_t>(t)].resize(static_cast<size_t>(table_values));
            failed[static_cast<size_t>(t)] =
                static_cast<char>(Layered_Source_Tables(f, sigma[static_cast<size_t>(t)], tables[static_cast<size_t>(t)].data()));
        }
        // The sources' records.
        std::vector<Layered_Source> record(end - first);
        std::vector<char> unbuilt(end - first, 0);
#pragma omp parallel num_threads(threads)
        {
            std::vector<double> work(static_cast<size_t>(n));
#pragma omp for schedule(dynamic)
            for (int64_t a = static_cast<int64_t>(first); a < static_cast<int64_t>(end); ++a)
                unbuilt[static_cast<size_t>(a) - first] = static_cast<char>(Prepare_Layered_Source(
                    f, reference[static_cast<size_t>(sources[static_cast<size_t>(a)])].column,
                    &record[static_cast<size_t>(a) - first], work.data()));
        }
        for (char x : failed)
            if (x)
                return 2;
        for (char u : unbuilt)
            if (u)
                return 2;
        // The partners of the batch, each with the batch's sources it pairs
        // with (their records, tables and products).
        std::vector<int> list;
        std::vector<std::vector<const Layered_Source*>> with;
        std::vector<std::vector<const double*>> tables_of;
        std::vector<std::vector<double*>> to;
        for (size_t b = 0; b < slots; ++b) {
            bool listed = false;
            for (const auto& p : pairs[b]) {
                const int a = in_batch[static_cast<size_t>(p.first)];
                if (a < 0)
                    continue;
                if (!listed) {
                    list.push_back(static_cast<int>(b));
                    with.emplace_back();
                    tables_of.emplace_back();
                    to.emplace_back();
                    listed = true;
                }
                with.back().push_back(&record[static_cast<size_t>(a)]);
                tables_of.back().push_back(tables[static_cast<size_t>(table_of[static_cast<size_t>(a)])].data());
                to.back().push_back(p.second);
            }
        }
        // The partners a wave of groups at a time: the wave's unit
        // potentials read a partner a task, the layer parts of each group
        // (in one pass over its rows) a range of node columns a task, then
        // the products of each partner with its sources a few sources a
        // task.
        const int64_t groups = (static_cast<int64_t>(list.size()) + G - 1) / G;
        // The tasks of products of each wave: (partner of the wave, first
        // source, sources), enough for every thread, at most
        // PRODUCT_SOURCES sources each.
        struct Task {
            int k, first, count;
        };
        const int64_t waves = (groups + wave_groups - 1) / wave_groups;
        std::vector<std::vector<Task>> wave_tasks(static_cast<size_t>(waves));
        for (int64_t v = 0; v < waves; ++v) {
            const int64_t first_partner = v * wave_groups * G;
            const int64_t partners = std::min<int64_t>(G * wave_groups, static_cast<int64_t>(list.size()) - first_partner);
            int64_t wave_pairs = 0;
            for (int64_t k = 0; k < partners; ++k)
                wave_pairs += static_cast<int64_t>(with[static_cast<size_t>(first_partner + k)].size());
            const int per_task = static_cast<int>(
                std::clamp<int64_t>((wave_pairs + 2 * threads - 1) / (2 * threads), 1, PRODUCT_SOURCES));
            for (int64_t k = 0; k < partners; ++k) {
                const int sources_of = static_cast<int>(with[static_cast<size_t>(first_partner + k)].size());
                for (int a0 = 0; a0 < sources_of; a0 += per_task)
                    wave_tasks[static_cast<size_t>(v)].push_back(
                        {static_cast<int>(k), a0, std::min(per_task, sources_of - a0)});
            }
        }
        const int64_t column_chunk = std::max<int64_t>(64, (columns + 2 * threads - 1) / (2 * threads));
        const int64_t column_chunks = (columns + column_chunk - 1) / column_chunk;
        int unread = 0;
        // Two meetings of the threads a wave: after its reads (which the
        // products of the wave before, reading only their layer parts, may
        // still be taking), and after its layer parts.
#pragma omp parallel num_threads(threads)
        {
            std::vector<double> bins(static_cast<size_t>(bin_values));
            for (int64_t v = 0; v < waves; ++v) {
                const int64_t first_group = v * wave_groups;
                const int64_t wave = std::min<int64_t>(wave_groups, groups - first_group);
                const int64_t first_partner = first_group * G;
                const int64_t partners = std::min<int64_t>(G * wave, static_cast<int64_t>(list.size()) - first_partner);
#pragma omp for schedule(dynamic, 1)
                for (int64_t k = 0; k < partners; ++k) {
                    const size_t at = static_cast<size_t>(k * n);
                    if (!Read_Unit_Potential(file, fd, list[static_cast<size_t>(first_partner + k)], n,
                                             plus.data() + at, minus.data() + at, w.data() + at)) {
#pragma omp atomic write
                        unread = 1;
                    }
                }
                // After the loop's barrier every thread sees the same flag.
                int failed;
#pragma omp atomic read
                failed = unread;
                if (failed)
                    break;
#pragma omp for schedule(dynamic, 1)
                for (int64_t c = 0; c < wave * column_chunks; ++c) {
                    const int64_t group = c / column_chunks, h0 = (c % column_chunks) * column_chunk;
                    const int count = static_cast<int>(std::min<int64_t>(G, partners - G * group));
                    const double* w_of[G];
                    double* parts_of[G];
                    for (int g = 0; g < G; ++g) {
                        const int64_t k = G * group + std::min(g, count - 1);
                        w_of[g] = w.data() + k * n;
                        parts_of[g] = parts.data() + k * partner_values;
                    }
                    Put_Layered_Partner_Columns(f, count, w_of, parts_of, h0, std::min(columns, h0 + column_chunk));
                }
                const std::vector<Task>& tasks = wave_tasks[static_cast<size_t>(v)];
#pragma omp for schedule(dynamic, 1) nowait
                for (int64_t t = 0; t < static_cast<int64_t>(tasks.size()); ++t) {
                    const Task& task = tasks[static_cast<size_t>(t)];
                    const size_t b = static_cast<size_t>(first_partner + task.k);
                    Layered_Source_Products(f, task.count, with[b].data() + task.first, tables_of[b].data() + task.first,
                                            parts.data() + task.k * partner_values, to[b].data() + task.first,
                                            bins.data());
                }
            }
        }
        if (unread)
            return 1;
        for (size_t a = first; a < end; ++a)
            in_batch[static_cast<size_t>(sources[a])] = -1;
        // Only the tables of columns still to come are kept.
        for (size_t t = 0; t < tables.size(); ++t) {
            bool later = false;
            for (size_t a = end; a < sources.size() && !later; ++a)
                later = Same_Layers(sigma[t], reference[static_cast<size_t>(sources[a])].column, layers);
            if (!later)
                std::vector<double>().swap(tables[t]);
        }
        kept_sigma.swap(sigma);
        kept.swap(tables);
        first = end;
    }
    return 0;
}

}  // namespace

int Add_Source_Reference_Terms(const Forward_Jacobian_Request* q, const char* data_order_path,
                               const char* column_path)
{
    Forward_Model_Data* fd = q->fd;
    if (fd == nullptr || fd->source_mode == 0 || fd->paired_node_files != 1 || q->ndata < 1)
        return 0;
    const Forward_Mesh* m = &fd->mesh;
    Source_Field field;
    struct Release {
        Source_Field* f;
        ~Release() { Release_Source_Field(f); }
    } release{&field};
    const std::vector<Point_Source> points = Point_Sources_Of(q->model, m, fd->nelec);
    if (Build_Source_Field(&field, m, fd->fem, fd->sigma, q->report, 1, fd->source_mode == 2 ? 1 : 0, points.data(),
                           static_cast<int>(points.size())) != 0)
        return 1;
    if (field.contact_count == 0 && field.column_count == 0)
        return 0;
    const Survey_Data* survey = q->survey;
    const int nelec = fd->nelec, slots = nelec + 2;
    const int64_t n = field.n;
    const int layers = field.levels - 1;
    // The reference of every electrode whose source is a point at one node:
    // a contact (one parameter, tau) or a layered column (one per cell
    // layer, ln sigma_k), as Put_Field_Source chooses them.
    std::vector<Reference_Of> reference(static_cast<size_t>(slots));
    for (int k = 1; k <= nelec; ++k) {
        int32_t axis[ROD_NODE_MAX];
        float share[ROD_NODE_MAX];
        if (m->rod_sources && Rod_Nodes(m, k, axis, share) > 0)
            continue;
        const Electrode_Node_Entry* e = q->model->elec_nodes ? &q->model->elec_nodes[k - 1] : nullptr;
        Reference_Of& r = reference[static_cast<size_t>(k - 1)];
        if (e != nullptr && e->node_count >= 2 && m->distorted_grid == 0) {
            // Off the node lines: the references at its point.
            const Point_Source* ps = Find_Point_Source(&field, e->nodes, e->node_count);
            if (const Contact_Reference* c = Find_Point_Contact(&field, ps)) {
                r.contact = c;
                r.params = 1;
            } else if (const Layered_Column* c = Find_Point_Column(&field, ps)) {
                r.column = c;
                r.params = layers;
            }
            continue;
        }
        if (const Contact_Reference* c = Find_Contact(&field, m->electrode_node[k - 1])) {
            r.contact = c;
            r.params = 1;
        } else if (const Layered_Column* c = Find_Layered_Column(&field, m->electrode_node[k - 1])) {
            r.column = c;
            r.params = layers;
        }
    }
    // The pairs (source electrode, partner) of the data: the partner's unit
    // potential against the derivatives of the source.
    const int ndata = q->ndata;
    const int remote = fd->remote_electrodes;
    const int array_code = q->array_code >= 0 ? q->array_code : static_cast<int>(survey->array_type);
    std::map<std::pair<int, int>, std::vector<double>> product;
    for (int i = 0; i < ndata; ++i) {
        int terms[4][3];
        const int count = Datum_Terms(survey, array_code, remote, nelec, i, terms);
        for (int t = 0; t < count; ++t)
            for (int side = 0; side < 2; ++side) {
                const int a = terms[t][side], b = terms[t][1 - side];
                if (a >= 0 && a < slots && b >= 0 && b < slots && reference[static_cast<size_t>(a)].params > 0)
                    product[{a, b}].assign(static_cast<size_t>(reference[static_cast<size_t>(a)].params), 0.0);
            }
    }
    if (product.empty())
        return 0;
    std::vector<int> sources;
    for (const auto& p : product)
        if (sources.empty() || sources.back() != p.first.first)
            sources.push_back(p.first.first);
    int file[2] = {open(fd->nodes_path, O_RDONLY | O_CLOEXEC), open(fd->minus_nodes_path, O_RDONLY | O_CLOEXEC)};
    if (file[0] < 0 || file[1] < 0) {
        for (int f : file)
            if (f >= 0)
                close(f);
        return Failure(q, "The node potentials of the source terms of the Jacobian cannot be read.");
    }
    std::vector<int> contacts, columns;
    for (int a : sources)
        (reference[static_cast<size_t>(a)].contact ? contacts : columns).push_back(a);
    std::vector<float> plus(static_cast<size_t>(n)), minus(static_cast<size_t>(n));
    std::vector<double> w(static_cast<size_t>(n));
    const int threads = Stage_Threads(static_cast<int64_t>(sources.size()) * n * layers, 200000);
    // Each source's derivatives on one thread.
    Source_Field serial = field;
    serial.threads = 1;
    bool read = true, built = true;
    std::vector<double> pool;   // the derivatives of one batch of contact sources
    for (size_t first = 0; first < contacts.size() && read && built;) {
        size_t end = first;
        int64_t values = 0;
        while (end < contacts.size() && (end == first || values + n <= DERIVATIVE_VALUES)) {
            values += n;
            ++end;
        }
        std::vector<double*> dq(end - first);
        pool.resize(static_cast<size_t>(values));
        for (size_t a = first; a < end; ++a)
            dq[a - first] = pool.data() + static_cast<size_t>(a - first) * n;
#pragma omp parallel for schedule(dynamic) num_threads(threads)
        for (int64_t a = static_cast<int64_t>(first); a < static_cast<int64_t>(end); ++a) {
            const Reference_Of& r = reference[static_cast<size_t>(contacts[static_cast<size_t>(a)])];
            std::vector<double> work(static_cast<size_t>(2 * n));
            Put_Contact_Source_Derivative(&serial, r.contact, dq[static_cast<size_t>(a) - first], work.data());
        }
        for (int b = 0; b < slots && read; ++b) {
            bool wanted = false;
            for (size_t a = first; a < end && !wanted; ++a)
                wanted = product.count({contacts[a], b}) > 0;
            if (!wanted)
                continue;
            read = Read_Unit_Potential(file, fd, b, n, plus.data(), minus.data(), w.data());
            if (!read)
                break;
            // One thread per product, each summed in node order.
            std::vector<std::pair<double*, const double*>> to;
            for (size_t a = first; a < end; ++a) {
                auto at = product.find({contacts[a], b});
                if (at != product.end())
                    to.push_back({&at->second[0], dq[a - first]});
            }
#pragma omp parallel for schedule(dynamic) num_threads(threads)
            for (int64_t a = 0; a < static_cast<int64_t>(to.size()); ++a) {
                const double* d = to[static_cast<size_t>(a)].second;
                double sum = 0.0;
                for (int64_t p = 0; p < n; ++p)
                    sum += w[static_cast<size_t>(p)] * d[p];
                *to[static_cast<size_t>(a)].first = sum;
            }
        }
        first = end;
    }
    if (read && !columns.empty()) {
        const int rc = Layered_Products(&serial, file, fd, columns, reference, &product, threads);
        read = rc != 1;
        built = rc != 2;
    }
    close(file[0]);
    close(file[1]);
    if (!built)
        return Failure(q, "The derivatives of the layered electrode sources cannot be formed.");
    if (!read)
        return Failure(q, "The node potentials of the source terms of the Jacobian cannot be read.");

    // The model cell of every mesh cell (-1: none, or a cell of fixed
    // conductivity).
    const int64_t model_cells = fd->model_cells;
    const int ncx = m->lx - 1, ncy = m->ly - 1;
    const int64_t layer_cells = static_cast<int64_t>(ncx) * ncy;
    const int64_t mesh_cells = layer_cells * (Mesh_Level_Count(m) - 1 - m->water_levels);
    std::vector<int64_t> model_cell(static_cast<size_t>(mesh_cells > 0 ? mesh_cells : 0), -1);
    for (int64_t j = 0; j < model_cells; ++j)
        for (int iz = fd->cell_iz1[j]; iz < fd->cell_iz2[j]; ++iz)
            for (int iy = fd->cell_iy1[j]; iy < fd->cell_iy2[j]; ++iy)
                for (int ix = fd->cell_ix1[j]; ix < fd->cell_ix2[j]; ++ix) {
                    const int64_t cell = (ix - 1) + ncx * ((iy - 1) + static_cast<int64_t>(ncy) *
                                                                          (iz - 1 - m->water_levels));
                    if (ix < 1 || ix > ncx || iy < 1 || iy > ncy || cell < 0 || cell >= mesh_cells ||
                        model_cell[static_cast<size_t>(cell)] >= 0)
                        continue;
                    if (m->mesh_cell_active == nullptr || m->mesh_cell_active[cell] != 0)
                        model_cell[static_cast<size_t>(cell)] = j;
                }
    // The model cells of each parameter and the change of the parameter per
    // unit of their ln sigma (the shares of a model cell's mesh cells
    // added, in the order of their first mesh cell).
    std::vector<std::vector<std::vector<std::pair<int64_t, double>>>> shares(static_cast<size_t>(slots));
    std::vector<int64_t> cells(static_cast<size_t>(layer_cells));
    std::vector<double> areas(cells.size());
    std::vector<int64_t> place(static_cast<size_t>(model_cells > 0 ? model_cells : 0), -1);
    auto add = [&](std::vector<std::pair<int64_t, double>>* to, int64_t cell, double share) {
        const int64_t b = cell >= 0 && cell < mesh_cells ? model_cell[static_cast<size_t>(cell)] : -1;
        if (b < 0)
            return;
        if (place[static_cast<size_t>(b)] < 0) {
            place[static_cast<size_t>(b)] = static_cast<int64_t>(to->size());
            to->push_back({b, share});
        } else {
            (*to)[static_cast<size_t>(place[static_cast<size_t>(b)])].second += share;
        }
    };
    for (int a : sources) {
        const Reference_Of& r = reference[static_cast<size_t>(a)];
        auto& to = shares[static_cast<size_t>(a)];
        to.resize(static_cast<size_t>(r.params));
        if (r.contact) {
            const Contact_Reference& c = *r.contact;
            for (int k = 0; k < c.cells_up + c.cells_low; ++k)
                add(&to[0], c.cells[k], k < c.cells_up ? 1.0 / c.cells_up : -1.0 / c.cells_low);
            for (const auto& e : to[0])
                place[static_cast<size_t>(e.first)] = -1;
        } else {
            for (int k = 0; k < layers; ++k) {
                const int count = r.column->point
                                      ? Layered_Point_Cells(&field, &r.column->point->at, k, cells.data(), areas.data())
                                      : Layered_Column_Cells(&field, r.column, k, cells.data(), areas.data());
                double total = 0.0;
                for (int i = 0; i < count; ++i)
                    total += areas[static_cast<size_t>(i)];
                for (int i = 0; i < count && total > 0.0; ++i)
                    add(&to[static_cast<size_t>(k)], cells[static_cast<size_t>(i)], areas[static_cast<size_t>(i)] / total);
                for (const auto& e : to[static_cast<size_t>(k)])
                    place[static_cast<size_t>(e.first)] = -1;
            }
        }
    }

    // The entries to add: datum, model cell, value.
    Jacobian_Data_Request r;
    Forward_Jacobian_Request part = *q;
    part.ndata = ndata;
    part.array_code = array_code;
    Set_Jacobian_Request_From_Forward(&r, &part, static_cast<int>(model_cells));
    // A datum's row: the sum of each model cell (in the order of the terms)
    // and the cells it touches; the data in runs, a run a task, each with
    // its own entries, which are then taken in data order.
    constexpr int RUN_DATA = 32;
    const int runs = (ndata + RUN_DATA - 1) / RUN_DATA;
    std::vector<std::vector<std::pair<int64_t, float>>> run_entries(static_cast<size_t>(runs));
    const int row_threads = Stage_Threads(runs, 2);
#pragma omp parallel num_threads(row_threads)
    {
        std::vector<double> row(static_cast<size_t>(model_cells > 0 ? model_cells : 0), 0.0);
        std::vector<char> touched(row.size(), 0);
        std::vector<int64_t> in_row;
#pragma omp for schedule(dynamic, 1)
        for (int run = 0; run < runs; ++run) {
            auto& entries = run_entries[static_cast<size_t>(run)];
            for (int i = run * RUN_DATA; i < std::min(ndata, (run + 1) * RUN_DATA); ++i) {
                int terms[4][3];
                const int count = Datum_Terms(survey, array_code, remote, nelec, i, terms);
                in_row.clear();
                for (int t = 0; t < count; ++t)
                    for (int side = 0; side < 2; ++side) {
                        const int a = terms[t][side], b = terms[t][1 - side];
                        auto at = product.find({a, b});
                        if (at == product.end())
                            continue;
                        // d V / d (parameter) of this term's half, then per cell.
                        const auto& to = shares[static_cast<size_t>(a)];
                        for (size_t k = 0; k < at->second.size(); ++k) {
                            const double dv = 0.5 * terms[t][2] * at->second[k];
                            for (const auto& c : to[k]) {
                                const int64_t b_cell = c.first;
                                if (!touched[static_cast<size_t>(b_cell)]) {
                                    touched[static_cast<size_t>(b_cell)] = 1;
                                    in_row.push_back(b_cell);
                                }
                                row[static_cast<size_t>(b_cell)] += dv * c.second;
                            }
                        }
                    }
                if (in_row.empty())
                    continue;
                std::sort(in_row.begin(), in_row.end());
                const double f = Jacobian_Normalising_Factor(r.ohminv, r.error_type, i, r.geofac, r.calc, r.errors,
                                                             r.scale, r.weights);
                // d ln rho = -d ln sigma.
                for (int64_t b : in_row) {
                    entries.push_back({static_cast<int64_t>(i) * model_cells + b,
                                       static_cast<float>(-f * row[static_cast<size_t>(b)])});
                    row[static_cast<size_t>(b)] = 0.0;
                    touched[static_cast<size_t>(b)] = 0;
                }
            }
        }
    }
    std::vector<std::pair<int64_t, float>> entries;   // (i * model_cells + b, value)
    size_t total = 0;
    for (const auto& e : run_entries)
        total += e.size();
    entries.reserve(total);
    for (auto& e : run_entries) {
        entries.insert(entries.end(), e.begin(), e.end());
        std::vector<std::pair<int64_t, float>>().swap(e);
    }

    // The entries into the files.
    for (int layout = 0; layout < 2; ++layout) {
        const char* path = layout == 0 ? data_order_path : column_path;
        struct stat st;
        if (path == nullptr || path[0] == '\0' || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Rows in data order may carry electrode columns after the cells.
        const int64_t width = static_cast<int64_t>(st.st_size) / 4 / ndata;
        if (width < model_cells)
            return Failure(q, "The Jacobian file is shorter than its data and model cells.");
        const int out = open(path, O_RDWR | O_CLOEXEC);
        bool written = out >= 0;
        // In file order, a span of the file at a time: the entries are in
        // data order (that of the rows' file), then sorted by model cell.
        auto offset = [&](const std::pair<int64_t, float>& e) {
            const int64_t i = e.first / model_cells, b = e.first % model_cells;
            return layout == 0 ? i * width + b : b * ndata + i;
        };
        if (layout == 1) {
            // By model cell, each cell's entries keeping their data order.
            std::vector<int64_t> start(static_cast<size_t>(model_cells) + 1, 0);
            for (const auto& e : entries)
                ++start[static_cast<size_t>(e.first % model_cells) + 1];
            for (int64_t b = 0; b < model_cells; ++b)
                start[static_cast<size_t>(b) + 1] += start[static_cast<size_t>(b)];
            std::vector<std::pair<int64_t, float>> sorted(entries.size());
            for (const auto& e : entries)
                sorted[static_cast<size_t>(start[static_cast<size_t>(e.first % model_cells)]++)] = e;
            entries.swap(sorted);
        }
        std::vector<float> span;
        for (size_t s0 = 0; s0 < entries.size() && written;) {
            const int64_t from = offset(entries[s0]);
            size_t s1 = s0 + 1;
            while (s1 < entries.size() && offset(entries[s1]) - from < FILE_SPAN)
                ++s1;
            const int64_t count = offset(entries[s1 - 1]) - from + 1;
            span.resize(static_cast<size_t>(count));
            const ssize_t bytes = static_cast<ssize_t>(4 * count);
            written = pread(out, span.data(), static_cast<size_t>(bytes), 4 * static_cast<off_t>(from)) == bytes;
            for (size_t e = s0; e < s1 && written; ++e)
                span[static_cast<size_t>(offset(entries[e]) - from)] += entries[e].second;
            written = written && pwrite(out, span.data(), static_cast<size_t>(bytes), 4 * static_cast<off_t>(from)) == bytes;
            s0 = s1;
        }
        if (out >= 0 && close(out) != 0)
            written = false;
        if (!written)
            return Failure(q, "Error in adding the source terms to the Jacobian file.");
    }
    return 0;
}
