// Jacobian buffer files: row buffers, whole-matrix files and the re-sort.
#include "jacobian/jacobian_files.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "forward/forward_model.h"
#include "forward/source_field.h"
#include "forward/sparse_solver.h"
#include "platform/reporter.h"
#include "shell/run_report.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"
#include "shell/trace_log.h"

int Jacobian_Row_Buffer_Size(int64_t m, int64_t n, int64_t* elements)
{
    int64_t R = m <= 25000    ? 8192
                : m <= 50000  ? 4096
                : m <= 100000 ? 2048
                : m <= 200000 ? 1024
                : m <= 300000 ? 512
                : m <= 400000 ? 256
                : m <= 800000 ? 192
                              : 128;
    if (R > n / 2)
        R = (n + 1) / 2;
    if (R < 1)  // one datum still needs one row
        R = 1;
    if (elements)
        *elements = (m < 1 ? 1 : m) * (R + 8) + 1;
    return static_cast<int>(R);
}

namespace {

// The values of a matrix file that make a reading thread's share worth
// starting (one piece of the reader).
constexpr int64_t Matrix_Thread_Values = 0x100000;

}  // namespace

int Read_Matrix_File(const char* path, float* buffer, int64_t R, int64_t Q, Run_Report* report)
{
    char text[1600];
    int64_t size = 0;
    const int query = Get_File_Size(path, &size);
    if (buffer == nullptr) {
        const char* t = "Error in allocating memory for Jacobian matrix\nwhen loading matrix.";
        Show_Status_Progress(t, 0.0f);
        Report_Box(report, REPORT_BEEP_BEFORE, t, "Memory error", BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    if (query != 0) {
        snprintf(text, sizeof text, "Error %d in Jacobian matrix file\n%s.\nFile size %lld\n", query,
                 path, static_cast<long long>(size));
        Show_Status_Progress(text, 0.0f);
        Report_Box(report, REPORT_BEEP_BEFORE, text, "File opening error B", BOX_OK | BOX_ICON_QUESTION);
        return 2;
    }
    FILE* f = Open_Buffer_File(path, "rb");
    if (f == nullptr) {
        snprintf(text, sizeof text, "Cannot open file\n%s", path);
        Report_Box(report, REPORT_NO_BEEP, text, "File read error", BOX_YES_NO | BOX_ICON_QUESTION);
        Show_Status_Message("End reading Jacobian matrix");
        return 4;
    }
    // Read by threads side by side, each making the pages of its pieces.
    const int64_t want = R * Q;
    const int64_t got = Read_File_Int32_At(fileno(f), buffer, want, 0, Stage_Threads(want, Matrix_Thread_Values)) / 4;
    fclose(f);
    Show_Status_Message("End reading Jacobian matrix");
    if (got != want) {
        snprintf(text, sizeof text,
                 "Number of bytes to read %lld\nActual number of bytes read %lld.\n\nFile name is\n%s",
                 static_cast<long long>(4 * want), static_cast<long long>(4 * got), path);
        Report_Box(report, REPORT_NO_BEEP, text, "File read error", BOX_YES_NO | BOX_ICON_QUESTION);
        return 3;
    }
    return 0;
}

int Save_Jacobian_Matrix_File(const char* path, const float* values, int64_t a, int64_t b, Run_Report* report)
{
    char text[1600];
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        snprintf(text, sizeof text, "Error in creating Jacobian matrix file %s.", path);
        Show_Status_Progress(text, 0.0f);
        Report_Box(report, REPORT_NO_BEEP, text, "Jacobian Matrix Save", BOX_OK | BOX_ICON_EXCLAMATION);
        return 2;
    }
    const int64_t N = a * b;
    const int64_t K = N / CHUNK_2MI;
    int64_t written = 0;
    bool failed = false;
    for (int64_t k = 1; k <= K && !failed; ++k) {
        const int64_t bytes = Write_File_Int32_ll(fd, values + (k - 1) * CHUNK_2MI, CHUNK_2MI);
        written += bytes / 4;
        failed = bytes != 4 * CHUNK_2MI;
        if (!failed && k < K) {
            snprintf(text, sizeof text, "Saving Jacobian matrix %.2f%%", 100.0 * k / K);
            Show_Status_Progress(text, static_cast<float>(k) / K);
        }
    }
    if (!failed && N % CHUNK_2MI != 0)
        written += Write_File_Int32_ll(fd, values + K * CHUNK_2MI, N % CHUNK_2MI) / 4;
    const int closed = close(fd);
    if (written != N || closed != 0) {
        snprintf(text, sizeof text, "Jacobian matrix save error %s.\n%lld/%lld", path,
                 static_cast<long long>(written), static_cast<long long>(N));
        Show_Status_Progress(text, 0.0f);
        Report_Error(report, text, "Jacobian Matrix Save");
        return 1;
    }
    return 0;
}

namespace {

int Write_Rows(int* fd, int64_t m, int64_t* rows, const float* buffer, const char* format,
               int64_t datum, const char* title, Run_Report* report)
{
    const int64_t want = *rows * m;
    const int64_t bytes = *fd >= 0 ? Write_File_Int32_ll(*fd, buffer, want) : 0;
    *rows = 0;
    if (bytes == 4 * want)
        return 0;
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
    Show_Status_Progress("Error in saving Jacobian values.", 0.0f);
    char text[512];
    if (datum >= 0)
        snprintf(text, sizeof text, format, static_cast<int>(datum + 1),
                 static_cast<long long>(want), static_cast<long long>(bytes / 4));
    else
        snprintf(text, sizeof text, format, static_cast<long long>(want),
                 static_cast<long long>(bytes / 4));
    Report_Error(report, text, title);
    return 1;
}

}  // namespace

int Save_Jacobian_Row_Buffer(int* fd, int64_t m, int64_t n, int64_t i, int64_t R, int64_t* rows,
                             const float* buffer, Run_Report* report)
{
    if (*rows < R && i != n - 1)
        return 0;
    return Write_Rows(fd, m, rows, buffer,
                      "Error in saving Jacobian values for data point %d.\nNumber should be saved "
                      "is %lld.\nNumber actually saved is %lld.\n",
                      i, "Jacobian Save Error", report);
}

int Save_Final_Jacobian_Rows(int* fd, int64_t m, int64_t* rows, const float* buffer,
                             Run_Report* report)
{
    return Write_Rows(fd, m, rows, buffer,
                      "Error in saving Jacobian values for final data points.\nNumber should be "
                      "saved is %lld.\nNumber actually saved is %lld.\n",
                      -1, "Jacobian Save Error Message", report);
}

namespace {

// The re-sort's block of model-order rows (columns of the data-order
// matrix), the data rows a thread gathers at a time and the values of the
// block that make a thread's share worth starting.
constexpr int64_t Resort_Block_Columns = 64;
constexpr int64_t Resort_Slice_Rows = 64;
constexpr int64_t Resort_Thread_Values = 16384;

}  // namespace

int Resort_Jacobian(int in_data_order, int64_t m, int64_t n, const char* source,
                    const char* target, Run_Report* report)
{
    Trace_Format(&Trace_Log, "Resorting Jacobian function nmodel %lld mdata %lld\n",
                 static_cast<long long>(m), static_cast<long long>(n));
    if (in_data_order != 0) {
        Show_Status_Progress("No resorting Jacobian matrix.", 0.0f);
        return 0;
    }
    Show_Status_Progress("Resorting partial derivatives.", 1.0f);
    float* all = nullptr;
    float* column = nullptr;
    size_t bytes = 0;
    if (m < 0 || n < 0 || Checked_Block_Size(n * m + 1, sizeof(float), &bytes) != 0 ||
        Alloc_Array(&all, n * m + 1) != 0) {
        Show_Status_Progress("Resorting partial derivatives memory error.", 1.0f);
        char text[256];
        snprintf(text, sizeof text, "Memory allocation error for Jacobian\nSize is %lld",
                 static_cast<long long>(n * m + 1));
        Report_Box(report, REPORT_NO_BEEP, text, "Jacobian resort memory error message",
                   BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    Show_Status_Progress("Resorting partial derivatives in memory.", 1.0f);
    // The model-order rows are gathered a block of columns at a time, the
    // threads sharing out slices of the data rows, and each block is written
    // at once.
    const int64_t block = std::max<int64_t>(1, std::min<int64_t>(Resort_Block_Columns, m));
    if (Alloc_Array(&column, block * n + 1) != 0) {
        Free_Array(&all);
        Report_Box(report, REPORT_NO_BEEP, "Insufficient memory for pvall and grtemp", "Memory error",
                   BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    if (Read_Matrix_File(source, all, n, m, report) != 0) {
        Free_Array(&all);
        Free_Array(&column);
        Report_Box(report, REPORT_NO_BEEP, "File read error in grtemp", "File error", BOX_OK | BOX_ICON_QUESTION);
        return 1;
    }
    // The source is removed only after it has been read whole: the matrix
    // then lives in memory until the target is complete.
    Delete_Buffer_File(source);
    Delete_Buffer_File(target);
    const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    int rc = fd < 0 ? 1 : 0;
    const int threads = Stage_Threads(block * n, Resort_Thread_Values);
    for (int64_t j0 = 0; j0 < m && rc == 0; j0 += block) {
        const int64_t width = std::min(block, m - j0);
        char text[128];
        snprintf(text, sizeof text, "Resorting partial derivatives %lld/%lld M",
                 static_cast<long long>(j0 + width), static_cast<long long>(m));
        Show_Status_Progress(text, static_cast<float>(j0 + width) / static_cast<float>(m));
        // Rows of the data file in slices, each slice's part of the block's
        // columns read along the rows.
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t i0 = 0; i0 < n; i0 += Resort_Slice_Rows) {
            const int64_t i1 = std::min(n, i0 + Resort_Slice_Rows);
            for (int64_t i = i0; i < i1; ++i) {
                const float* row = all + i * m + j0;
                for (int64_t c = 0; c < width; ++c)
                    column[c * n + i] = row[c];
            }
        }
        for (int64_t j = j0; j < j0 + width && j <= 1; ++j)
            Trace_Jacobian_By_Model_Header(j);
        if (Write_File_Int32_ll(fd, column, width * n) != 4 * width * n)
            rc = 1;
    }
    if (fd >= 0 && close(fd) != 0)
        rc = 1;
    if (rc != 0) {
        // The matrix is still in memory: put the data-order file back so that
        // nothing is lost.
        Save_Jacobian_Matrix_File(source, all, n, m, report);
        Report_Box(report, REPORT_BEEP_BEFORE, "File write error in grfile", "File error", BOX_OK | BOX_ICON_QUESTION);
    }
    Free_Array(&all);
    Free_Array(&column);
    return rc;
}

int Check_Jacobian_Memory(System_Info_Record* si, Inversion_Model* model, int64_t jacobian_bytes, int unattended,
                          Run_Report* report)
{
    // Every solver but the truncated one holds the whole Jacobian.
    const bool held_whole = !(model->icg >= 2 && model->jacobian_compressed);
    const bool standard_on_disk = model->icg < 2 && model->botharray > 2;
    const bool too_large = held_whole && jacobian_bytes > si->Block_Budget_Bytes;
    if (!standard_on_disk && !too_large)
        return 0;
    if (unattended == 0)
        Report_Box(report, REPORT_NO_BEEP,
                   "Memory check 1\nJacobian memory allocation error\nProgram will now use a disk buffer.\n",
                   "Jacobian Memory Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    else
        Report_Temporary(report, REPORT_NO_BEEP, "Memory check 1", "Jacobian memory allocation error",
                         "Program will now use a disk buffer.");
    if (model->complex_ip_model != 0)
        return 0;
    // The truncated rows need no second Jacobian file and pick their limit
    // from the same memory budget.
    model->botharray = 3;
    model->icg = 2;
    model->data_compression = 1;
    model->data_compression_choice = 1;
    model->compression_type = 0;
    model->jacobian_in_data_order = 1;
    Set_Jacobian_Compression_Flags(model, 1);
    return 1;
}

bool Jacobian_Held_Reduced(const Inversion_Model* model)
{
    return model->icg >= 2 && model->jacobian_compressed != 0;
}

int64_t Lean_Row_Buffer_Rows(int64_t R, int64_t m, int64_t* elements)
{
    const int64_t per_row = 4 * (m < 1 ? 1 : m);
    const int64_t rows = std::min(R, std::max<int64_t>(64, (32LL << 20) / per_row));
    if (elements)
        *elements = (m < 1 ? 1 : m) * (rows + 8) + 1;
    return rows;
}

int64_t Jacobian_Row_Thread_Bytes(int64_t n, int64_t Q, int hits, int memory, int paired)
{
    const int64_t vectors = 4;   // the role slots (the receivers of a group of four in turn)
    const int64_t fields = 4 * (n + 4) + 4 * (n * (hits >= 1 ? 4 : 1) + 4);
    return fields + (Q >= 1 ? 8 * (Q + 12) : 0) + (memory ? 0 : 4 * vectors * n) +
           (paired ? fields + 4 * vectors * n : 0);
}

namespace {

// The budget of the layered references' products in the Jacobian
// (DERIVATIVE_VALUES of jacobian/contact_jacobian.cpp, in doubles), or less
// when the records of every source fit in it: a source's record is the
// node columns of the mesh by their padded levels and five more.
constexpr double Layered_Product_Budget = 8.0 * 4 * 1024 * 1024;

double Layered_Product_Bytes(const Run_Memory_Sizes* z)
{
    const double records = 8.0 * static_cast<double>(z->sources) * static_cast<double>(z->nodes) *
                           (1.0 + 5.0 / std::max<double>(1.0, static_cast<double>(z->levels)));
    return std::min(Layered_Product_Budget, records);
}

}  // namespace

namespace {

// The three stages on `T` threads (the peak is left to the caller).
void Forecast_Stages(const Run_Memory_Sizes* z, double T, Run_Memory_Forecast* f)
{
    const double n = static_cast<double>(z->nodes);
    const double N = static_cast<double>(z->data), P = static_cast<double>(z->params);
    // Forward model: the factorisation's own forecast, the assembled rows
    // (four entries of a value and a column a node) and, per solving
    // instance, a block of right-hand sides: beside a shared factor its rows
    // in double and a column in single precision, for at most
    // SPARSE_SHARED_FACTOR_COLUMNS columns together whatever the threads (a
    // complex system: SPARSE_COMPLEX_FACTOR_COLUMNS, its rows in double
    // complex, and its right-hand sides and solutions in float pairs beside
    // them, 32 bytes a node and column); else the one instance of the
    // single-precision factor, which solves the blocks one after another (no
    // copies of its factors): its block of right-hand sides and solutions in
    // single precision and the solutions and residuals of their refinement in
    // double, 24 bytes a node and column (48 for complex values). A forward
    // model without a Jacobian holds its solves to the electrodes' nodes
    // (Set_Sparse_Solve_Nodes): its instances hold fewer rows each, and more
    // of them solve at once within the same bytes
    // (Sparse_Shared_Solve_Instances), so the figure holds for it too.
    const double block = static_cast<double>(std::max<int64_t>(1, z->rhs_block));
    const double columns =
        static_cast<double>(z->complex_system ? SPARSE_COMPLEX_FACTOR_COLUMNS : SPARSE_SHARED_FACTOR_COLUMNS);
    const double instances = z->shared_factor ? std::min(T, std::max(1.0, std::floor(columns / block))) : 1.0;
    const double per_instance = z->shared_factor ? (z->complex_system ? 32.0 * n * block : 8.0 * n * (block + 1.0))
                                                 : n * block * (z->complex_system ? 48.0 : 24.0);
    f->forward = z->solver_bytes + 48.0 * n + instances * per_instance;
    // The sources of source_mode 1 and 2 (real systems only; the complex
    // model takes the unit source) and the paired node files they write:
    // beside the above, the source field (the full matrix of unit
    // conductivity, a row start, a column and a double a value, and four
    // doubles of positions a node), the staged u + w and u - w columns, and
    // per instance a source's field in double and the block of source
    // potentials held while the unit currents are solved. The layered
    // references also keep the model's matrix entries in single precision,
    // each instance's sum of its secondary and reference potentials, the
    // fields of the further sources of its group that one pass over the
    // matrix serves (SECONDARY_SOURCE_GROUP - 1 in double and, beside a
    // shared factor, their right-hand sides in single precision), and the
    // heap the Jacobian's layered products took (Layered_Product_Bytes, at
    // most their budget), which the allocator keeps for the process: every
    // stage after the first Jacobian works on top of it.
    const bool paired = z->source_mode != 0 && !z->complex_system;
    const double entries = (z->fem ? 27.0 : 7.0) * n;
    const double cells = z->mesh_cells > 0 ? static_cast<double>(z->mesh_cells) : n;
    const double layered = z->source_mode == 2 ? Layered_Product_Bytes(z) : 0.0;
    if (paired) {
        f->forward += 8.0 * n + 12.0 * entries + 32.0 * n + 8.0 * n + instances * (8.0 * n + 4.0 * n * block);
        if (z->source_mode == 2)
            f->forward += 4.0 * entries + instances * 4.0 * n + layered +
                          instances * (SECONDARY_SOURCE_GROUP - 1) * (z->shared_factor ? 12.0 : 8.0) * n;
        // The threads beyond the instances of a shared factor share their
        // sweeps in teams and form the blocks' field sources a column a
        // member: a column in single precision a member and a field in
        // double a member beyond the instance's own.
        const double members = z->shared_factor ? std::min(T, instances * SPARSE_BLOCK_TEAM_THREADS) : instances;
        if (members > instances)
            f->forward += 4.0 * n * members + 8.0 * n * (members - instances);
    }
    // The complex layered references (complex_source_terms.h): the source
    // field as above, the model's matrix entries of both parts and one part
    // of the complex matrix in single precision, per thread a source's g and
    // field work in double complex, per instance its potentials in double
    // complex and, with the Jacobian, the block of whole source potentials
    // in float pairs held while the unit currents are solved.
    const bool complex_layered = z->source_mode == 2 && z->complex_system;
    if (complex_layered)
        f->forward += 8.0 * n + 12.0 * entries + 32.0 * n + 12.0 * entries + T * 32.0 * n +
                      instances * (16.0 * n + 8.0 * n * block);
    // A factor not shared is kept with its analysis between the forward
    // models, beside the stages that follow.
    const double kept = z->shared_factor ? 0.0 : z->solver_bytes;
    // Jacobian: the block tables, the row buffer, each thread's source and
    // receiver fields (four receivers a node for groups of four), and either
    // every node potential or each thread's own four vectors read from the
    // file.
    int64_t elements = 0;
    const int64_t R = Jacobian_Row_Buffer_Size(z->params, z->data, &elements);
    if (z->reduced)
        Lean_Row_Buffer_Rows(R, z->params, &elements);
    const double all_potentials = 4.0 * static_cast<double>(z->sources) * n;
    const bool held = z->potentials_in_ram == 1 && !z->reduced && all_potentials < z->potentials_limit;
    // The product cache (Build_Block_Table: at most 8 doubles a mesh cell),
    // the driver's and at most each thread's.
    f->jacobian = kept + 32.0 * P + 4.0 * static_cast<double>(elements) + 8.0 * n + 64.0 * cells +
                  T * (4.0 * (5.0 * n + (held ? 0.0 : 4.0 * n)) + 64.0 * cells) + (held ? all_potentials : 0.0);
    // Paired node files: the u - w vectors come from their own file, never
    // held whole: the driver's four vectors, source, receivers and far
    // vectors (11 floats a node) and each thread's source, receivers and
    // vectors (9 a node); the product cache of both fields, 16 doubles a
    // mesh cell at most, twice the unit source's, for the driver and at most
    // each thread. The layered products' heap of the last Jacobian lies
    // under this one too.
    if (paired)
        f->jacobian += 44.0 * n + 64.0 * cells + T * (36.0 * n + 64.0 * cells) + layered;
    // The complex sources' terms, before the rows: the complex conductivities
    // (two floats a cell), the source field, the derivatives of one source
    // by each cell layer and its partner's unit potential in double complex
    // with the four node files' floats, and per thread a g and a source in
    // double complex; then the rows of the unit source's steps, run twice.
    if (complex_layered)
        f->jacobian = std::max(f->jacobian, kept + 8.0 * cells + 8.0 * n + 12.0 * entries + 32.0 * n +
                                                16.0 * n * std::max(1, z->levels - 1) + 32.0 * n + T * 32.0 * n);
    // Least squares: the Jacobian the solver holds (a truncated or
    // compressed Jacobian keeps about a quarter of the elements, 6 bytes
    // each with their columns), the normal equations of the standard method
    // (packed doubles) and the vectors of the iteration.
    const double whole = 4.0 * N * P * z->row_factor;
    double held_jacobian = z->reduced ? 0.25 * N * P * z->row_factor * (z->params <= 65534 ? 6.0 : 8.0) : whole;
    if (z->icg < 2)
        held_jacobian += 8.0 * P * (P + 1.0) / 2.0 * z->row_factor;
    f->solution = kept + held_jacobian + 8.0 * (N + 8.0 * P) + 8.0 * T * P + (paired ? layered : 0.0);
}

}  // namespace

void Forecast_Run_Memory(const Run_Memory_Sizes* z, Run_Memory_Forecast* f)
{
    // The solver instances of the forward models and the threads of the
    // Jacobian's rows beyond one keep within Peak_Growth_Share of the peak
    // of the same run on one thread (Threads_Within_Peak): each of those
    // stages is at most that far above the one-thread peak.
    Run_Memory_Forecast one;
    Forecast_Stages(z, 1.0, &one);
    Forecast_Stages(z, std::max(1, z->threads), f);
    const double one_peak = z->resident + std::max({one.forward, one.jacobian, one.solution});
    const double bound = (1.0 + Peak_Growth_Share) * one_peak - z->resident;
    f->forward = std::max(one.forward, std::min(f->forward, bound));
    f->jacobian = std::max(one.jacobian, std::min(f->jacobian, bound));
    f->peak = z->resident + std::max({f->forward, f->jacobian, f->solution});
}

void Forecast_Run_Memory_Of(const System_Info_Record* si, Inversion_Model* model, const Survey_Data* survey,
                            int row_factor, Run_Memory_Forecast* forecast)
{
    Run_Memory_Sizes z;
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    z.resident = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
    z.solver_bytes = model->forward_memory_mib * 1048576.0;
    z.nodes = static_cast<int64_t>(model->lx) * model->ly * model->lz;
    // Complex systems of the same size share one factor too (in double
    // complex), with blocks of at most 8 columns.
    z.complex_system = survey->ip_type >= 1 && model->use_complex_model > 0 ? 1 : 0;
    z.shared_factor = Sparse_Shared_Factor_Of(z.nodes, z.complex_system);
    z.sources = static_cast<int64_t>(survey->nelec) + 2;
    z.threads = omp_get_max_threads();
    z.rhs_block = Sparse_Solver_Rhs_Count(z.threads, z.nodes, z.complex_system, static_cast<int>(z.sources));
    const int64_t widest = z.complex_system ? 8 : 16;
    if (z.shared_factor && z.rhs_block > widest)
        z.rhs_block = widest;
    z.data = survey->num_data;
    z.params = model->nparams;
    z.row_factor = std::max(1, row_factor);
    z.icg = model->icg;
    z.reduced = Jacobian_Held_Reduced(model) ? 1 : 0;
    z.potentials_in_ram = static_cast<int>(model->potentials_in_ram);
    z.potentials_limit = static_cast<double>(si->Block_Bytes) / 19.0 * 18.0;
    // The sources the forward model takes: the record's mode (a new
    // record's, Default_Source_Mode, before the first forward model), the
    // unit source for electrodes that move with a finite-element trapezoidal
    // mesh and for a shore (an underwater survey whose land rises above the
    // water); a complex system takes its own source (complex_source_mode),
    // the unit source also for buried electrodes, long electrodes and
    // closed tanks (Forward_Model_Complex).
    z.fem = model->use_fem != 0 || survey->underwater == 1 || survey->underwater == 2 ? 1 : 0;
    z.source_mode = model->forward_data ? model->forward_data->source_mode : Default_Source_Mode;
    if (Electrodes_Move_With_Mesh(model, survey, z.fem))
        z.source_mode = 0;
    if ((survey->underwater == 1 || survey->underwater == 2) && survey->water_mesh != 0)
        z.source_mode = 0;
    if (z.complex_system) {
        z.source_mode = model->forward_data ? model->forward_data->complex_source_mode : Default_Source_Mode;
        if (Electrodes_Move_With_Mesh(model, survey, z.fem) || survey->underwater == 1 || survey->underwater == 2 ||
            survey->read_buried_count > 0 || survey->tank_model > 0)
            z.source_mode = 0;
    }
    z.levels = std::max(1, model->lz);
    z.mesh_cells = static_cast<int64_t>(std::max(1, model->lx - 1)) * std::max(1, model->ly - 1) *
                   std::max(1, model->lz - 1);
    Forecast_Run_Memory(&z, forecast);
    model->run_memory_forecast_mib = forecast->peak / 1048576.0;
    Trace_Format(&Trace_Log,
                 "Check_Jacobian_Memory forecast %.1f MB (source mode %d): held %.1f, forward %.1f, "
                 "Jacobian %.1f, solution %.1f\n",
                 forecast->peak / 1048576.0, z.source_mode, z.resident / 1048576.0, forecast->forward / 1048576.0,
                 forecast->jacobian / 1048576.0, forecast->solution / 1048576.0);
}

void Set_Jacobian_Compression_Flags(Inversion_Model* model, int ntime)
{
    // Time-lapse data sets keep their series blocks whole in the truncated
    // solver's block layout; the wavelet order covers the model cells of one
    // series only, so parameters beyond them (electrode positions) and time
    // series take the truncated solver.
    model->jacobian_compressed = model->icg >= 2 && model->data_compression_choice != 0 ? 1 : 0;
    model->wavelet_compression = model->jacobian_compressed && model->compression_type == 1 && ntime < 2 &&
                                         model->nparams == model->nmodel_blocks
                                     ? 1
                                     : 0;
    // The run's own copy of the cut-off, which the memory rules may raise.
    model->compression_cutoff_run = model->compression_cutoff;
}
