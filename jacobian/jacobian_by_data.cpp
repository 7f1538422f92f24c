// Drivers of the resistivity Jacobian by data values (finite differences and
// finite elements): node potentials, hit runs, the kernels, the row file.
#include "jacobian/jacobian_by_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/complex_jacobian.h"
#include "jacobian/data_hits.h"
#include "jacobian/jacobian_files.h"
#include "jacobian/sensitivity_kernel.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

int Jacobian_Row_Cache_Limit = -1;

namespace {

// The node potentials file of the forward model is missing or short.
void Report_Missing_Potentials_File(const char* path, int fem, Run_Report* report)
{
    char text[1400];
    snprintf(text, sizeof text, "%s\nCannot find file with potential values in mesh.\n%s",
             fem ? "Finite-element method. Potentials data values."
                 : "Finite-difference method. Potentials data values.",
             path);
    Report_Error(report, text, "Error Message");
}

// File-mode slots of the potential buffer, in vectors of n values.
enum { SLOT_C1 = 0, SLOT_C2 = 1, SLOT_P1 = 2, SLOT_P2 = 3, SLOT_COUNT = Potential_Slots_File_Mode };

bool Has_Second_Source(const Jacobian_Data_Request* r, int i)
{
    return Datum_Has_Second_Source(r->array_code, r->E[i]);
}
bool Has_Second_Receiver(const Jacobian_Data_Request* r, int i)
{
    return Datum_Has_Second_Receiver(r->array_code, r->E[i]);
}

// Value index of electrode e's vector, or -1 when the file holds none.
int64_t Vector_Offset(const Jacobian_Data_Request* r, const Potential_State* st, int32_t e)
{
    if (e < 0)
        return -1;
    const int64_t o = r->node_offsets[e];
    return o >= 0 && o + st->n <= st->file_values ? o : -1;
}

// One vector by its position in the file, without moving the file's offset:
// the threads of the file mode read through one descriptor.
int Read_Vector(Potential_State* st, int64_t offset, float* to)
{
    char* at = reinterpret_cast<char*>(to);
    int64_t left = 4 * st->n;
    off_t position = static_cast<off_t>(4 * offset);
    while (left > 0) {
        const ssize_t got = pread(st->fd, at, static_cast<size_t>(std::min<int64_t>(left, 1 << 23)), position);
        if (got <= 0)
            return 1;
        at += got;
        position += got;
        left -= got;
    }
    return 0;
}

}  // namespace

// The fields of datum i (and its three partners under code 4). 0; 1 when an
// electrode has no potentials in the file or a read came short.
int Read_Data_Electrode_Potentials(const Jacobian_Data_Request* r, Potential_State* st, int i,
                                   int hit)
{
    const int64_t n = st->n;
    const int group = hit == 4 ? 4 : 1;
    const float* C1 = nullptr;
    const float* C2 = nullptr;
    // Far electrodes stand in for the missing second source (fewer than 4
    // electrodes) and second receiver (2 electrodes), as in the forward
    // model's superposition. Partners of a group share the electrode count.
    const bool far_source = st->far_current != nullptr && r->E[i] < 4;
    const int64_t oa = Vector_Offset(r, st, r->A[i]);
    const int64_t ob = Has_Second_Source(r, i) ? Vector_Offset(r, st, r->B[i]) : 0;
    if (oa < 0 || ob < 0)
        return 1;
    for (int k = 0; k < group; ++k) {
        const int64_t om = Vector_Offset(r, st, r->M[i + k]);
        const int64_t on = Has_Second_Receiver(r, i + k) ? Vector_Offset(r, st, r->N[i + k]) : 0;
        if (om < 0 || on < 0)
            return 1;
        const bool far_receiver = st->far_potential != nullptr && r->E[i + k] <= 2;
        const float* P1 = nullptr;
        const float* P2 = nullptr;
        if (st->memory) {
            P1 = st->buffer + om;
            P2 = Has_Second_Receiver(r, i + k) ? st->buffer + on : nullptr;
        } else {
            // Each receiver of a group in turn through the two role slots.
            float* p1 = st->buffer + n * SLOT_P1;
            float* p2 = st->buffer + n * SLOT_P2;
            if (Read_Vector(st, om, p1) != 0)
                return 1;
            P1 = p1;
            if (Has_Second_Receiver(r, i + k)) {
                if (Read_Vector(st, on, p2) != 0)
                    return 1;
                P2 = p2;
            }
        }
        if (far_receiver)
            P2 = st->far_potential;
        if (group == 1) {
            if (P2)
                for (int64_t j = 0; j < n; ++j)
                    st->receiver[j] = P1[j] - P2[j];
            else
                std::memcpy(st->receiver, P1, sizeof(float) * static_cast<size_t>(n));
        } else {
            for (int64_t j = 0; j < n; ++j)
                st->receiver[4 * j + k] = P2 ? P1[j] - P2[j] : P1[j];
        }
    }
    if (st->memory) {
        C1 = st->buffer + oa;
        C2 = Has_Second_Source(r, i) ? st->buffer + ob : nullptr;
        if (far_source)
            C2 = st->far_current;
    } else {
        if (Has_Second_Source(r, i)) {
            if (ob != st->held_b) {
                st->held_b = -1;
                if (Read_Vector(st, ob, st->buffer + n * SLOT_C2) != 0)
                    return 1;
                st->held_b = ob;
            }
            C2 = st->buffer + n * SLOT_C2;
        }
        if (oa != st->held_a) {
            st->held_a = -1;
            if (Read_Vector(st, oa, st->buffer + n * SLOT_C1) != 0)
                return 1;
            st->held_a = oa;
        }
        C1 = st->buffer + n * SLOT_C1;
        if (far_source)
            C2 = st->far_current;
    }
    // Codes 2 and 4 keep the source field of their run.
    if (hit <= 1) {
        if (C2)
            for (int64_t j = 0; j < n; ++j)
                st->source[j] = C1[j] - C2[j];
        else
            std::memcpy(st->source, C1, sizeof(float) * static_cast<size_t>(n));
    }
    return 0;
}

namespace {

void Box_Unless_Unattended(const Jacobian_Data_Request* r, const char* text, const char* title,
                           int style)
{
    if (r->model->unattended_runs < 1)
        Report_Box(r->report, REPORT_NO_BEEP, text, title, style);
}

// Work arrays of one call, released on every exit.
struct Driver_Work {
    int64_t* ijk_vals = nullptr;
    int32_t* table = nullptr;
    int32_t* codes = nullptr;
    double* cp18 = nullptr;
    float* coefficients = nullptr;
    float* buffer = nullptr;
    float* gtemp = nullptr;
    float* source = nullptr;
    float* receiver = nullptr;
    float* far = nullptr;
    // The u - w vectors of paired rows, always read from their file.
    float* minus_buffer = nullptr;
    float* minus_source = nullptr;
    float* minus_receiver = nullptr;
    float* minus_far = nullptr;
    int nodes_fd = -1;
    int minus_fd = -1;
    int row_fd = -1;

    ~Driver_Work()
    {
        Free_Array(&ijk_vals);
        Free_Array(&table);
        Free_Array(&codes);
        Free_Array(&cp18);
        Free_Array(&coefficients);
        Free_Array(&buffer);
        Free_Array(&gtemp);
        Free_Array(&source);
        Free_Array(&receiver);
        Free_Array(&far);
        Free_Array(&minus_buffer);
        Free_Array(&minus_source);
        Free_Array(&minus_receiver);
        Free_Array(&minus_far);
        if (nodes_fd >= 0)
            close(nodes_fd);
        if (minus_fd >= 0)
            close(minus_fd);
        if (row_fd >= 0)
            close(row_fd);
    }
};

int Load_Element_Coefficients(const Jacobian_Data_Request* r, Driver_Work* w)
{
    const int64_t count = 32LL * r->ncx * r->ncy * r->ncz;
    if (Alloc_Array(&w->coefficients, count + 1) != 0) {
        Report_Box(r->report, REPORT_NO_BEEP, "Insufficient memory for finite-element Jacobian matrix calculation",
                   "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const int fd = open(r->coefficient_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Show_Status_Progress("Error in opening Jacobian file", 0.0f);
        Report_Error(r->report, "Error in opening Jacobian file", "Error Message");
        return 1;
    }
    const int64_t got = Read_File_Float32_ll(fd, w->coefficients, count);
    close(fd);
    if (got != 4 * count) {
        char text[1400];
        snprintf(text, sizeof text,
                 "Error in reading FEM coefficients file\n%s\nNumber to read %lld.\nNumber actually "
                 "read %lld.",
                 r->coefficient_path, static_cast<long long>(4 * count), static_cast<long long>(got));
        Show_Status_Progress(text, 0.0f);
        Report_Error(r->report, text, "Error Message");
        return 1;
    }
    return 0;
}

}  // namespace

// The values of the node-potential file that make a reading thread's share
// worth starting (one piece of the reader).
constexpr int64_t Potential_Thread_Values = 0x100000;

// Memory mode: the whole node-potential file into the buffer. 0, or 1 after
// a report (missing or short file).
int Read_All_Potentials(const Jacobian_Data_Request* r, Potential_State* st, int fem)
{
    int fd = open(r->nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Wait_Ticks(30);
        fd = open(r->nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int64_t n = st->n;
    const int64_t S = r->source_count;
    if (fd >= 0) {
        Show_Status_Progress("Reading Potentials", 0.0f);
        // Threads read pieces of the file side by side: one thread would
        // also make every page of the buffer alone.
        const int64_t count = S * n;
        const int64_t got = Read_File_Int32_At(fd, st->buffer, count, 0, Stage_Threads(count, Potential_Thread_Values));
        close(fd);
        if (got == 4 * count)
            return 0;
    }
    // A missing or short file would leave rows of zeros that look like a
    // valid Jacobian: the calculation stops.
    Report_Missing_Potentials_File(r->nodes_path, fem, r->report);
    return 1;
}

int Read_Far_Electrode_Vectors(const Jacobian_Data_Request* r, Potential_State* st, float** far)
{
    if (r->remote != 1)
        return 0;
    bool current = false, potential = false;
    for (int i = 0; i < r->ndata; ++i) {
        current = current || r->E[i] < 4;
        potential = potential || r->E[i] <= 2;
    }
    if (!current)
        return 0;
    const int64_t n = st->n;
    if (Alloc_Array(far, 2 * n + 1) != 0) {
        Report_Allocation(r->report, "the far electrode potentials", static_cast<size_t>(2 * n + 1) * 4);
        return 1;
    }
    const int fd = open(r->nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int bad = fd < 0;
    for (int which = 0; which < (potential ? 2 : 1) && !bad; ++which) {
        const int64_t o = r->remote_offsets[which];
        bad = o < 0 || Seek_File_Element(fd, o) < 0 || Read_File_Float32_ll(fd, *far + which * n, n) != 4 * n;
    }
    if (fd >= 0)
        close(fd);
    if (bad)
        return 2;
    st->far_current = *far;
    st->far_potential = potential ? *far + n : nullptr;
    return 0;
}

namespace {

// The far-electrode vectors of a data Jacobian: 0, or 1 after a report (a
// Jacobian without the far-electrode terms would not be the derivative of
// the forward model).
int Read_Far_Electrode_Potentials(const Jacobian_Data_Request* r, Potential_State* st,
                                  Driver_Work* w, int fem)
{
    const int rc = Read_Far_Electrode_Vectors(r, st, &w->far);
    if (rc == 2) {
        Report_Beep(r->report);
        Show_Status_Progress("Error in remote electrodes", 0.0f);
        Report_Missing_Potentials_File(r->nodes_path, fem, r->report);
    }
    return rc == 0 ? 0 : 1;
}

}  // namespace

// The hit code a datum is computed with: groups of four are not formed for
// surveys with long electrodes or fixed cells.
int Effective_Hit(const Survey_Data* survey, int fixed, int code)
{
    return (survey->num_long > 0 || fixed) && code > 2 ? 2 : code;
}

namespace {

// Vectors of n values a thread of the file mode reads its electrodes into
// (the receivers of a group of four in turn through the same two).
constexpr int64_t File_Mode_Vectors = SLOT_COUNT;

// Threads that compute whole rows at once, each with its own fields (and
// in file mode its own potential vectors): as many as the work keeps busy
// and a sixteenth of the largest memory block holds, and no more than the
// run's peak memory so far leaves room for (Threads_Within_Peak; on one
// thread the rows take the driver's fields, so every thread's buffers
// count). *caches of them (the first) also keep a product cache of their
// own, as many as the room left beside the threads holds; the others form
// the products of every datum again, which gives the same values (1.4
// times the work of a datum that reuses them, measured on the example,
// but the threads without caches add more than they cost). 1: compute one
// datum at a time instead.
int Row_Parallel_Threads(const Jacobian_Data_Request* r, int64_t n, int64_t Q, int hits, int memory, int paired,
                         int* caches)
{
    const int64_t per_thread = Jacobian_Row_Thread_Bytes(n, 0, hits, memory, paired);
    const int64_t cache_bytes = Q >= 1 ? Jacobian_Row_Thread_Bytes(n, Q, hits, memory, paired) - per_thread : 0;
    const int64_t fit = r->si->Block_Bytes / 16 / (per_thread > 0 ? per_thread : 1);
    const int threads =
        static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(Sensitivity_Threads(r->ndata, n), fit)));
    double left = -1.0;
    const int within = Threads_Within_Peak(threads, static_cast<double>(per_thread), 0, &left);
    *caches = 0;
    if (within < 2)
        return 1;
    if (cache_bytes > 0)
        *caches = left < 0.0 ? within
                             : static_cast<int>(std::min<double>(within, std::floor(left / static_cast<double>(cache_bytes))));
    if (Jacobian_Row_Cache_Limit >= 0)
        *caches = std::min(*caches, Jacobian_Row_Cache_Limit);
    return within;
}

// A multi-threaded pass over the rows of a Jacobian request: the driver's
// potentials and kernel inputs, which every thread copies, and its work.
struct Thread_Rows_Request {
    const Jacobian_Data_Request* r = nullptr;
    const Potential_State* shared = nullptr;          // copied per thread: its own fields and slots
    const Potential_State* minus = nullptr;           // paired rows: the u - w vectors (file mode), as shared
    Driver_Work* w = nullptr;                         // hit codes, row buffer and row file
    const Sensitivity_Kernel_Inputs* shared_in = nullptr;  // copied per thread: its own fields and cache
    int fem = 0;
    int fixed = 0;           // 1: some mesh cells are fixed (no groups of four)
    int64_t Q = 0;           // product cache entries per thread (0: no cache)
    int caches = 0;          // the threads (the first) that keep a product cache
    int hits = 0;            // data sharing their sources with both neighbours
    int64_t R = 0;           // rows of the row buffer
    int threads = 1;
    const char* status_tail = "";  // the status text's last word
};

// The rows of all data on `threads` threads. The data fall into runs: a datum whose source products are computed (hit code 0 or 1)
// and the data after it that reuse them (codes 2 and 4). A run is the unit
// of work of one thread, with its own source and receiver fields and its own
// product cache; the runs of one row-buffer load are shared out, and the
// load is written in data order. In file mode each thread reads the vectors
// of its run into slots of its own. Every row is computed exactly as on one
// thread, so the Jacobian does not depend on the thread count. 0: all rows
// written; 1: failed, after a report; -1 (no memory for the threads' fields)
// or 2 (a run longer than the row buffer): the rows before *next_datum are
// written, the caller computes the rest one datum at a time.
int Rows_On_Threads(const Thread_Rows_Request* q, int* next_datum)
{
    const Jacobian_Data_Request* r = q->r;
    const Potential_State* shared = q->shared;
    const Potential_State* minus = q->minus;
    Driver_Work* w = q->w;
    const Sensitivity_Kernel_Inputs* shared_in = q->shared_in;
    const int fem = q->fem, fixed = q->fixed, hits = q->hits, threads = q->threads;
    const int64_t Q = q->Q, R = q->R;
    const char* status_tail = q->status_tail;
    *next_datum = 0;
    const int ndata = r->ndata;
    const int64_t n = shared->n, m = r->m;
    const int64_t receiver_values = n * (hits >= 1 ? 4 : 1) + 4;
    float* sources = nullptr;
    float* receivers = nullptr;
    double* caches = nullptr;
    int32_t* run_starts = nullptr;
    int32_t* longest_first = nullptr;   // a load's runs, the longest first
    float* slots = nullptr;
    float* minus_fields = nullptr;   // paired: per thread its u - w source, receiver and slots
    const int64_t T = threads;
    const int64_t slot_values = shared->memory ? 0 : File_Mode_Vectors * n;
    const int64_t minus_values = minus ? (n + 4) + receiver_values + File_Mode_Vectors * n : 0;
    if (Alloc_Array(&sources, T * (n + 4)) != 0 || Alloc_Array(&receivers, T * receiver_values) != 0 ||
        (Q >= 1 && q->caches > 0 && Alloc_Array(&caches, q->caches * (Q + 12)) != 0) ||
        Alloc_Array(&run_starts, static_cast<int64_t>(ndata) + 1) != 0 ||
        Alloc_Array(&longest_first, static_cast<int64_t>(ndata) + 1) != 0 ||
        (slot_values > 0 && Alloc_Array(&slots, T * slot_values) != 0) ||
        (minus_values > 0 && Alloc_Array(&minus_fields, T * minus_values) != 0)) {
        Free_Array(&sources);
        Free_Array(&receivers);
        Free_Array(&caches);
        Free_Array(&run_starts);
        Free_Array(&longest_first);
        Free_Array(&slots);
        Free_Array(&minus_fields);
        return -1;   // the caller goes on with one datum at a time
    }
    // Run starts in data order; a group of four takes its three partners.
    int64_t runs = 0;
    for (int i = 0; i < ndata;) {
        const int hit = Effective_Hit(r->survey, fixed, w->codes[i]);
        if (hit <= 1 || runs == 0)
            run_starts[runs++] = i;
        i += hit == 4 ? 4 : 1;
    }
    run_starts[runs] = ndata;

    int rc = 0;
    int64_t rows = 0;
    for (int64_t first_run = 0; first_run < runs && rc == 0;) {
        // One load: whole runs up to the row buffer's R rows (a run longer than
        // that is a load of its own; the buffer holds R + 8 rows).
        int64_t end_run = first_run + 1;
        while (end_run < runs && run_starts[end_run + 1] - run_starts[first_run] <= R)
            ++end_run;
        const int first_datum = run_starts[first_run];
        const int end_datum = run_starts[end_run];
        if (end_datum - first_datum > R + 8) {
            rc = 2;   // a run longer than the buffer: one datum at a time from here
            break;
        }
        char text[160];
        snprintf(text, sizeof text, "%s %.2f%% %s", fem ? "Calculating FEM partial derivatives" : "Calculating partial derivatives",
                 first_datum * 100.0 / ndata, status_tail);
        Show_Status_Progress(text, static_cast<float>(first_datum) / static_cast<float>(ndata));
        // The runs are taken longest first, so that the load does not end
        // waiting for a long run taken last; each run writes its own rows.
        const int64_t load_runs = end_run - first_run;
        for (int64_t k = 0; k < load_runs; ++k)
            longest_first[k] = static_cast<int32_t>(first_run + k);
        std::stable_sort(longest_first, longest_first + load_runs, [&](int32_t a, int32_t b) {
            return run_starts[a + 1] - run_starts[a] > run_starts[b + 1] - run_starts[b];
        });
        int first_failed = INT_MAX;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads) reduction(min : first_failed)
        for (int64_t k = 0; k < load_runs; ++k) {
            const int64_t run = longest_first[k];
            const int t = omp_get_thread_num();
            Potential_State st = *shared;
            if (!st.memory) {
                st.buffer = slots + t * slot_values;
                st.held_a = st.held_b = -1;
            }
            st.source = sources + t * (n + 4);
            st.receiver = receivers + t * receiver_values;
            Sensitivity_Kernel_Inputs in = *shared_in;
            in.u = st.source;
            in.w = st.receiver;
            in.cp18 = caches && t < q->caches ? caches + t * (Q + 12) : nullptr;
            Potential_State sm;
            if (minus) {
                sm = *minus;
                sm.source = minus_fields + t * minus_values;
                sm.receiver = sm.source + (n + 4);
                sm.buffer = sm.receiver + receiver_values;
                sm.held_a = sm.held_b = -1;
                in.u_minus = sm.source;
                in.w_minus = sm.receiver;
            }
            for (int i = run_starts[run]; i < run_starts[run + 1];) {
                const int hit = Effective_Hit(r->survey, fixed, w->codes[i]);
                if (Read_Data_Electrode_Potentials(r, &st, i, hit) != 0 ||
                    (minus && Read_Data_Electrode_Potentials(r, &sm, i, hit) != 0)) {
                    first_failed = std::min(first_failed, i);
                    break;
                }
                double f[4];
                Jacobian_Data_Factors(&in, i, hit, f);
                const int64_t offset = static_cast<int64_t>(i - first_datum) * m;
                for (int b = 0; b < m; ++b) {
                    if (fem)
                        FEM_Block_Sensitivity(&in, b, offset, hit, f);
                    else
                        FDF_Block_Sensitivity(&in, b, offset, hit, f);
                }
                i += hit == 4 ? 4 : 1;
            }
        }
        if (first_failed != INT_MAX) {
            char msg[1400];
            snprintf(msg, sizeof msg, "Error in reading the node potentials of data point %d from the file\n%s%s%s",
                     first_failed + 1, r->nodes_path, minus ? "\nor\n" : "", minus ? r->minus_nodes_path : "");
            Show_Status_Progress("Error in reading potential file", 0.0f);
            Report_Error(r->report, msg, "Error Message");
            rc = 1;
            break;
        }
        rows = end_datum - first_datum;
        // R = 0: the load is written now, whatever its size.
        if (Save_Jacobian_Row_Buffer(&w->row_fd, m, ndata, end_datum - 1, 0, &rows, w->gtemp, r->report) != 0) {
            rc = 1;
            break;
        }
        first_run = end_run;
        *next_datum = end_datum;
    }
    Free_Array(&sources);
    Free_Array(&receivers);
    Free_Array(&caches);
    Free_Array(&run_starts);
    Free_Array(&longest_first);
    Free_Array(&slots);
    Free_Array(&minus_fields);
    return rc;
}

// The rows of every item of r (the data, or with pairs 1 the electrode pairs
// as pole-pole data with unit factors) into r->row_path, in item order. 0, or
// 1 after a report.
int Jacobian_Rows(const Jacobian_Data_Request* r, int fem, int pairs)
{
    Survey_Data* survey = r->survey;
    Inversion_Model* model = r->model;
    const int m = r->m, ndata = r->ndata;
    if (m < 1 || ndata < 1 || r->ncx < 1 || r->ncy < 1 || r->ncz < 1 || r->source_count < 1) {
        Report_Error(r->report, "There are no data, model blocks or node potentials for the Jacobian matrix.",
                     "Error Message");
        return 1;
    }
    // The Jacobian's own side-block mode; the setting itself is not touched.
    int mode = static_cast<int>(model->reduce_side_blocks);
    const bool deep = survey->num_boreholes > 0 || model->borehole_survey_mesh == 1 ||
                      (fem && survey->num_point_elecs > 0);
    if (deep && (mode == SIDE_BLOCKS_SLIGHT || mode == SIDE_BLOCKS_MODERATE))
        mode = SIDE_BLOCKS_JACOBIAN_NONE;
    if (!fem && !pairs)
        Trace_Format(&Trace_Log, "grad3dfrw_elec data %d model %d time %d lx1 %d ly1 %d lz1 %d\n",
                     ndata, m, r->time_series_index, r->ncx, r->ncy, r->ncz);

    Driver_Work w;
    const int nx = r->ncx + 1, ny = r->ncy + 1, nz = r->ncz + 1;
    const int64_t n = static_cast<int64_t>(nx) * ny * nz;
    if (Alloc_Array(&w.ijk_vals, static_cast<int64_t>(m) + 1) != 0 ||
        (!fem && Alloc_Array(&w.table, 6 * static_cast<int64_t>(m) + 1) != 0) ||
        Alloc_Array(&w.codes, static_cast<int64_t>(ndata) + 1) != 0) {
        Report_Allocation(r->report, "the Jacobian block tables", static_cast<size_t>(m) * 32);
        return 1;
    }
    // Pair rows come in runs of one first electrode: the cache always pays.
    const int cache = pairs || (survey->auto_resort == 1 && r->source_repeat_ratio > 0.4f) ? 1 : 0;
    Block_Table_Request blocks;
    blocks.mesh.mode = mode;
    blocks.mesh.nx = nx;
    blocks.mesh.ny = ny;
    blocks.mesh.nz = nz;
    blocks.mesh.d = r->d;
    blocks.m = m;
    blocks.xn1 = r->xn1;
    blocks.xn2 = r->xn2;
    blocks.yn1 = r->yn1;
    blocks.yn2 = r->yn2;
    blocks.zn1 = r->zn1;
    blocks.zn2 = r->zn2;
    blocks.cache = cache;
    blocks.table = w.table;
    blocks.ijk_vals = w.ijk_vals;
    int64_t Q = Build_Block_Table(&blocks);
    // Paired rows keep the products of both source fields: 16 values a cell.
    const bool paired = r->minus_nodes_path != nullptr && r->minus_nodes_path[0] != '\0';
    if (paired && Q >= 1) {
        for (int b = 0; b < m; ++b)
            w.ijk_vals[b] *= 2;
        Q *= 2;
    }
    if (!fem && !pairs)
        Trace_Block_Table_Header();
    int hits = 0;
    if (Q >= 1) {
        if (Alloc_Array(&w.cp18, Q + 12) != 0) {
            Report_Box(r->report, REPORT_NO_BEEP, "Insufficient memory for cp18", "Error Message",
                       BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
        hits = Classify_Data_Hits(ndata, r->E, r->A, r->B, w.codes);
    }
    if (fem && Load_Element_Coefficients(r, &w) != 0)
        return 1;

    // Memory mode when allowed and the whole file fits in 18/19 of the
    // largest block; the trial allocation is the buffer itself. A run whose
    // solver holds a truncated or compressed Jacobian (chosen to save memory)
    // reads the vectors from the file instead: the whole file is larger
    // than the Jacobian it makes.
    Potential_State st;
    st.n = n;
    st.file_values = static_cast<int64_t>(r->source_count) * n;
    const double estimate =
        (static_cast<double>(m) * 32 + static_cast<double>(r->source_count + (fem ? 36 : 6)) * n +
         static_cast<double>(Q)) * 4.0;
    const bool lean = Jacobian_Held_Reduced(model);
    if (model->potentials_in_ram == 1 && !lean && estimate < static_cast<double>(r->si->Block_Bytes) / 19.0 * 18.0 &&
        Alloc_Array(&w.buffer, st.file_values + 1) == 0)
        st.memory = 1;
    if (fem)
        Show_Status_Progress("Start calculating partial derivatives", 0.0f);
    if (st.memory) {
        st.buffer = w.buffer;
        if (Read_All_Potentials(r, &st, fem) != 0)
            return 1;
    } else {
        const int64_t vectors = SLOT_COUNT;
        if (Alloc_Array(&w.buffer, vectors * n + 1) != 0) {
            Report_Allocation(r->report, "the node potentials", static_cast<size_t>(vectors * n * 4));
            return 1;
        }
        st.buffer = w.buffer;
    }

    if (Read_Far_Electrode_Potentials(r, &st, &w, fem) != 0)
        return 1;
    // Paired rows: the u - w vectors are read from their own file as they
    // are needed (the whole file would double the memory the vectors take).
    Potential_State sm;
    if (paired) {
        Jacobian_Data_Request minus_request = *r;
        minus_request.nodes_path = r->minus_nodes_path;
        sm.n = n;
        sm.file_values = st.file_values;
        const int64_t vectors = SLOT_COUNT;
        if (Alloc_Array(&w.minus_buffer, vectors * n + 1) != 0 ||
            Alloc_Array(&w.minus_receiver, n * (hits >= 1 ? 4 : 1) + 4) != 0 ||
            Alloc_Array(&w.minus_source, n + 4) != 0) {
            Report_Allocation(r->report, "the node potentials", static_cast<size_t>((vectors + 5) * n * 4));
            return 1;
        }
        sm.buffer = w.minus_buffer;
        sm.source = w.minus_source;
        sm.receiver = w.minus_receiver;
        // The far vectors of this file go to their own array.
        std::swap(w.far, w.minus_far);
        const int far_rc = Read_Far_Electrode_Potentials(&minus_request, &sm, &w, fem);
        std::swap(w.far, w.minus_far);
        if (far_rc != 0)
            return 1;
        w.minus_fd = open(r->minus_nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        // A short file is refused whole, as the memory mode refuses a short
        // node file.
        if (w.minus_fd < 0 || fstat(w.minus_fd, &info) != 0 || info.st_size < 4 * st.file_values) {
            Report_Missing_Potentials_File(r->minus_nodes_path, fem, r->report);
            return 1;
        }
        sm.fd = w.minus_fd;
    }

    // Row buffer: R rows plus room for a group of four that overruns R.
    int64_t elements = 0;
    int64_t R = Jacobian_Row_Buffer_Size(m, ndata, &elements);
    if (lean)
        R = Lean_Row_Buffer_Rows(R, m, &elements);
    if (Alloc_Array(&w.gtemp, elements) != 0) {
        for (const int64_t fallback : {64, 32}) {
            R = fallback < R ? fallback : R;
            if (Alloc_Array(&w.gtemp, (R + 8) * m + 1) == 0)
                break;
        }
    }
    if (w.gtemp == nullptr || Alloc_Array(&w.receiver, n * (hits >= 1 ? 4 : 1) + 4) != 0 ||
        Alloc_Array(&w.source, n + 4) != 0) {
        Report_Box(r->report, REPORT_NO_BEEP, "Insufficient memory for gtemp", fem ? "Memory Error" : "Memory error",
                   BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    st.source = w.source;
    st.receiver = w.receiver;

    if (fem)
        Show_Status_Progress("Calculating partial derivatives 0..", 0.0f);
    Delete_Buffer_File(r->row_path);
    w.row_fd = open(r->row_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (w.row_fd < 0) {
        char text[1200];
        snprintf(text, sizeof text, "Error in creating FDF file %s", r->row_path);
        Show_Status_Progress(text, 0.0f);
        snprintf(text, sizeof text, "Error in creating file\n%s", r->row_path);
        Box_Unless_Unattended(r, text, "FDF Jacobian Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    Show_Status_Progress(fem ? "Calculating FEM partial derivatives.."
                             : "Calculating FDF partial derivatives..",
                         0.0f);
    if (!st.memory) {
        w.nodes_fd = open(r->nodes_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (w.nodes_fd < 0) {
            Report_Missing_Potentials_File(r->nodes_path, fem, r->report);
            return 1;
        }
        st.fd = w.nodes_fd;
    }

    int fixed = 0;
    if (r->mask) {
        const int64_t cells = static_cast<int64_t>(r->ncx) * r->ncy * r->ncz;
        for (int64_t c = 0; c < cells && !fixed; ++c)
            fixed = r->mask[c] == 0;
    }
    Trace_Hits_Reset_Header();

    Sensitivity_Kernel_Inputs in;
    in.unit_factor = pairs ? 1 : 0;
    in.m = m;
    in.nx = nx;
    in.ny = ny;
    in.nz = nz;
    in.d = r->d;
    in.side_mode = mode;
    in.table = w.table;
    in.xn1 = r->xn1;
    in.xn2 = r->xn2;
    in.yn1 = r->yn1;
    in.yn2 = r->yn2;
    in.zn1 = r->zn1;
    in.zn2 = r->zn2;
    in.ijk_vals = w.ijk_vals;
    in.ohminv = r->ohminv;
    in.error_type = r->error_type;
    in.scale = r->scale;
    in.geofac = r->geofac;
    in.calc = r->calc;
    in.errors = r->errors;
    in.weights = r->weights;
    in.resistivity = r->resistivity;
    in.wx = r->wx;
    in.wy = r->wy;
    in.wz = r->wz;
    in.mask = r->mask;
    // Finite-element node steps: level fastest, then the horizontal
    // direction with fewer node lines.
    in.sx = ny < nx ? static_cast<int64_t>(ny) * nz : nz;
    in.sy = ny < nx ? nz : static_cast<int64_t>(nx) * nz;
    in.coefficients = w.coefficients;
    in.u = w.source;
    in.w = w.receiver;
    in.cp18 = w.cp18;
    in.gtemp = w.gtemp;
    if (paired) {
        in.u_minus = w.minus_source;
        in.w_minus = w.minus_receiver;
    }

    int mask_steps = 31;
    if (fem)
        mask_steps = n < 500000 ? 63 : n < 1000000 ? 31 : n < 2000000 ? 15 : n < 4000000 ? 7
                   : n < 8000000 ? 3 : 1;
    else if (ndata > 4096)
        mask_steps = 63;
    int64_t rows = 0;
    int caches = 0;
    const int threads = Row_Parallel_Threads(r, n, Q, hits, st.memory, paired ? 1 : 0, &caches);
    int start = 0;
    if (threads > 1) {
        char tail[16];
        snprintf(tail, sizeof tail, "%s%s%s", Q >= 1 ? "R" : "", st.memory ? "M" : "D", fixed ? " f" : "");
        Thread_Rows_Request pass;
        pass.r = r;
        pass.shared = &st;
        pass.minus = paired ? &sm : nullptr;
        pass.w = &w;
        pass.shared_in = &in;
        pass.fem = fem;
        pass.fixed = fixed;
        pass.Q = Q;
        pass.caches = caches;
        pass.hits = hits;
        pass.R = R;
        pass.threads = threads;
        pass.status_tail = tail;
        const int done = Rows_On_Threads(&pass, &start);
        if (done == 1)
            return 1;
        // Not enough memory for the threads' fields (start 0), or a run longer
        // than the row buffer: the rows not yet written, one datum at a time.
    }
    for (int i = start, t = 0; i < ndata; ++t) {
        const int hit = Effective_Hit(survey, fixed, w.codes[i]);
        if ((t & mask_steps) == 0) {
            char text[160];
            const char* head = fem ? "Calculating FEM partial derivatives" : "Calculating partial derivatives";
            int len = r->time_series_index > 0
                          ? snprintf(text, sizeof text, "%s T%d %.2f%% ", head, r->time_series_index,
                                     i * 100.0 / ndata)
                          : snprintf(text, sizeof text, "%s %.2f%% ", head, i * 100.0 / ndata);
            snprintf(text + len, sizeof text - len, "%s%s%s%s", Q >= 1 ? "R" : "",
                     hit == 4 ? "4" : hit > 1 ? "2" : "", st.memory ? "M" : "D", fixed ? " f" : "");
            Show_Status_Progress(text, static_cast<float>(i) / static_cast<float>(ndata));
        }
        const bool read_plus = Read_Data_Electrode_Potentials(r, &st, i, hit) == 0;
        if (!read_plus || (paired && Read_Data_Electrode_Potentials(r, &sm, i, hit) != 0)) {
            char text[1400];
            snprintf(text, sizeof text,
                     "Error in reading the node potentials of data point %d from the file\n%s",
                     i + 1, read_plus ? r->minus_nodes_path : r->nodes_path);
            Show_Status_Progress("Error in reading potential file", 0.0f);
            Report_Error(r->report, text, "Error Message");
            return 1;
        }
        if (fem)
            Calculate_Jacobian_One_Data_Point_Hit_OMP(&in, 0, m, i, rows * m, hit);
        else
            Jacobian_FDF_One_Block_Range_OMP(&in, 0, m, i, rows * m, hit);
        rows += hit == 4 ? 4 : 1;
        const int last = i + (hit == 4 ? 4 : 1) - 1;
        if (Save_Jacobian_Row_Buffer(&w.row_fd, m, ndata, last, R, &rows, w.gtemp, r->report) != 0) {
            if (!fem) {
                char text[128];
                snprintf(text, sizeof text, "Grad error %d at data %d", 1, i);
                Report_Box(r->report, REPORT_NO_BEEP, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            }
            return 1;
        }
        i += hit == 4 ? 4 : 1;
    }
    if (rows > 0 && Save_Final_Jacobian_Rows(&w.row_fd, m, &rows, w.gtemp, r->report) != 0)
        return 1;
    const int closed = close(w.row_fd);
    w.row_fd = -1;
    if (closed != 0) {
        Report_Error(r->report, "Error in saving Jacobian values.", "Jacobian Save Error");
        return 1;
    }
    return 0;
}

int Jacobian_By_Data_Values(const Jacobian_Data_Request* r, int fem)
{
    if (Jacobian_Rows(r, fem, 0) != 0)
        return 1;
    return Resort_Jacobian(r->model->jacobian_in_data_order, r->m, r->ndata, r->row_path, r->jacobian_path,
                           r->report);
}

}  // namespace

int grad3dfrw_elec(const Jacobian_Data_Request* request)
{
    return Jacobian_By_Data_Values(request, 0);
}

int FEM_Jacobian_Data(const Jacobian_Data_Request* request)
{
    return Jacobian_By_Data_Values(request, 1);
}

// ---- By electrode pairs ------------------------------------------------------

namespace {

// With far electrodes a pair row would hold (first - far current) against
// (second - far potential), which depends on which electrode of the pair is
// the source, while a datum looks its pair up without regard to order: those
// surveys take the data method.
bool Pair_Rows_Usable(const Jacobian_Data_Request* r)
{
    if (r->remote != 1)
        return true;
    for (int i = 0; i < r->ndata; ++i)
        if (r->E[i] < 4)
            return false;
    return true;
}

int Jacobian_By_Pairs(const Jacobian_Data_Request* r, int fem)
{
    if (!Pair_Rows_Usable(r))
        return Jacobian_By_Data_Values(r, fem);
    Electrode_Pair_List list;
    if (Build_Electrode_Pair_List(r->ndata, r->E, r->A, r->M, r->B, r->N, &list) != 0 ||
        list.count > INT_MAX - 1) {
        Release_Electrode_Pair_List(&list);
        Report_Allocation(r->report, "the electrode pair list", static_cast<size_t>(r->ndata) * 32);
        return 1;
    }
    int32_t* two = nullptr;
    if (Alloc_Array(&two, list.count + 1) != 0) {
        Release_Electrode_Pair_List(&list);
        Report_Allocation(r->report, "the electrode pair list", static_cast<size_t>(list.count + 1) * 4);
        return 1;
    }
    // Every pair is a pole-pole item: the source field is the first
    // electrode's node potentials, the receiver field the second's.
    for (int64_t k = 0; k <= list.count; ++k)
        two[k] = 2;
    Jacobian_Data_Request q = *r;
    q.ndata = static_cast<int>(list.count);
    q.array_code = 4;
    q.E = two;
    q.A = list.a;
    q.B = list.a;
    q.M = list.b;
    q.N = list.b;
    q.remote = 0;
    q.source_repeat_ratio = 1.0f;
    int rc = Jacobian_Rows(&q, fem, 1);
    if (rc == 0)
        rc = Reconstruct_Jacobian(r, &list);
    Free_Array(&two);
    Release_Electrode_Pair_List(&list);
    if (rc != 0) {
        // Pair rows in the row file must not pass for data rows.
        Delete_Buffer_File(r->row_path);
        return 1;
    }
    return Resort_Jacobian(r->model->jacobian_in_data_order, r->m, r->ndata, r->row_path, r->jacobian_path,
                           r->report);
}

void Report_Reconstruction_Failure(const Jacobian_Data_Request* r, const char* what)
{
    char text[1400];
    snprintf(text, sizeof text, "Error in reconstructing the Jacobian matrix:\n%s\n%s", what, r->row_path);
    Report_Beep(r->report);
    Show_Status_Progress("Error in reconstructing Jacobian", 0.0f);
    Box_Unless_Unattended(r, text, "Jacobian Save Error", BOX_OK | BOX_ICON_EXCLAMATION);
}

}  // namespace

int Reconstruct_Jacobian(const Jacobian_Data_Request* r, const Electrode_Pair_List* list)
{
    Show_Status_Progress("Reconstructing Jacobian", 1.0f);
    const int64_t m = r->m, P = list->count, n = r->ndata;
    float* pairs = nullptr;
    float* row = nullptr;
    if (P < 1 || m < 1 || P > INT64_MAX / 4 / m) {
        Report_Reconstruction_Failure(r, "no pair rows.");
        return 1;
    }
    if (Alloc_Array(&pairs, P * m + 1) != 0 || Alloc_Array(&row, m + 1) != 0) {
        Free_Array(&pairs);
        Report_Allocation(r->report, "the Jacobian pair rows", static_cast<size_t>(4 * (P * m + m + 2)));
        return 1;
    }
    int fd = open(r->row_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int64_t got = fd >= 0 ? Read_File_Float32_ll(fd, pairs, P * m) : -1;
    if (fd >= 0)
        close(fd);
    int rc = 0;
    if (got != 4 * P * m) {
        Report_Reconstruction_Failure(r, "the pair rows could not be read from the file");
        rc = 1;
    }
    fd = -1;
    if (rc == 0) {
        Delete_Buffer_File(r->row_path);
        fd = open(r->row_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            Report_Reconstruction_Failure(r, "the file of data rows could not be created");
            rc = 1;
        }
    }
    for (int64_t i = 0; i < n && rc == 0; ++i) {
        if (i % 512 == 0 || i == n - 1) {
            char text[96];
            snprintf(text, sizeof text, "Reconstructing Jacobian %lld/%lld M", static_cast<long long>(i),
                     static_cast<long long>(n));
            Show_Status_Progress(text, static_cast<float>(i + 1) / static_cast<float>(n));
        }
        std::memset(row, 0, sizeof(float) * static_cast<size_t>(m));
        const int E = r->E[i];
        const bool second_source = Datum_Has_Second_Source(r->array_code, E);
        const bool second_receiver = Datum_Has_Second_Receiver(r->array_code, E);
        const struct {
            bool used;
            int32_t x, y;
            float sign;
        } terms[4] = {{true, r->A[i], r->M[i], 1.0f},
                      {second_receiver, r->A[i], r->N[i], -1.0f},
                      {second_source, r->B[i], r->M[i], -1.0f},
                      {second_source && second_receiver, r->B[i], r->N[i], 1.0f}};
        for (const auto& t : terms)
            if (t.used && rc == 0 && Add_Pair_Sensitivity_Row(list, pairs, m, t.x, t.y, t.sign, row) != 0) {
                char text[160];
                snprintf(text, sizeof text, "the electrode pairs of data point %lld are not in the pair list.",
                         static_cast<long long>(i + 1));
                Report_Reconstruction_Failure(r, text);
                rc = 1;
            }
        if (rc != 0)
            break;
        const double f = Jacobian_Normalising_Factor(r->ohminv, r->error_type, static_cast<int>(i), r->geofac,
                                                     r->calc, r->errors, r->scale, r->weights);
        for (int64_t j = 0; j < m; ++j)
            row[j] = static_cast<float>(f * static_cast<double>(row[j]));
        if (Write_File_Int32_ll(fd, row, m) != 4 * m) {
            Report_Reconstruction_Failure(r, "the data rows could not be written to the file");
            rc = 1;
        }
    }
    if (fd >= 0 && close(fd) != 0 && rc == 0) {
        Report_Reconstruction_Failure(r, "the data rows could not be written to the file");
        rc = 1;
    }
    Free_Array(&pairs);
    Free_Array(&row);
    return rc;
}

int FDF_Jacobian_Pairs(const Jacobian_Data_Request* request)
{
    return Jacobian_By_Pairs(request, 0);
}

int FEM_Jacobian_Pairs(const Jacobian_Data_Request* request)
{
    return Jacobian_By_Pairs(request, 1);
}
