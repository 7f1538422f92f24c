// The wavelet-compressed Jacobian files (jacobian/compressed_jacobian.h).
#include "jacobian/compressed_jacobian.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/wavelet.h"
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
#include "shell/trace_log.h"

// Turns a Jacobian file of rows of floats into two sparse files, one of wavelet coefficients and
// one of their column positions, and turns single rows back. Compress_Rows transforms each row,
// drops coefficients that are small against the row's largest, and records in
// compressed_row_starts where each row begins, counted in elements. The two files and that array
// belong together: readers step through the files by it, so it has to change whenever they do.
// When the result exceeds the memory budget, it is either compressed again from the full file with
// a higher cut-off or thinned in place from the compressed files.
int Compression_Error_Wait_Ms = 1000;
double Compression_Seconds = 0;

namespace {

// Returns a write-only descriptor that the caller must close, or -1. Whatever stood at the path is
// deleted first, so the file starts empty; O_NOFOLLOW makes the open fail if a symbolic link is
// still there. Mode 0600 limits access to the owner.
int Create_Compressed_File(const char* path)
{
    Delete_Buffer_File(path);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// A failure filled into report for the run to show: the beep, a pause, the
// box.
void Compression_Failure(const char* text, const char* title, Run_Report* report)
{
    Show_Status_Progress(text, 0.0f);
    Report_Error(report, text, title);
    Report_Wait(report, Compression_Error_Wait_Ms);
}

// Work arrays of one compression, released on every exit.
struct Compression_Work {
    float* raw = nullptr;        // b rows of N
    float* rows = nullptr;       // b rows of L, transformed in place
    float* kept = nullptr;       // kept values of the block
    uint16_t* pos16 = nullptr;   // their positions
    int32_t* pos32 = nullptr;
    int64_t* counts = nullptr;   // kept per row of the block
    float* thread_work = nullptr;  // two rows of L + 1 per thread
    // -1 marks a descriptor as not open, and the destructor closes only those from 0 up. Code that
    // closes one itself must set it back to -1, or it would be closed twice.
    int in = -1, values = -1, positions = -1;
    ~Compression_Work()
    {
        Free_Array(&raw);
        Free_Array(&rows);
        Free_Array(&kept);
        Free_Array(&pos16);
        Free_Array(&pos32);
        Free_Array(&counts);
        Free_Array(&thread_work);
        if (in >= 0)
            close(in);
        if (values >= 0)
            close(values);
        if (positions >= 0)
            close(positions);
    }
};

}  // namespace

// The limits are inclusive and keep a block of rows times L at or below 204.8 million values up to
// L = 800000: 8192 * 25000 and 1024 * 200000 both give that figure. Beyond 800000 the count stays
// at 128, so a block grows with L. The caller may still lower the result to suit its budget.
int64_t Compression_Block_Rows(int64_t L)
{
    return L <= 25000 ? 8192 : L <= 50000 ? 4096 : L <= 100000 ? 2048 : L <= 200000 ? 1024
         : L <= 300000 ? 512 : L <= 400000 ? 256 : L <= 800000 ? 192 : 128;
}

namespace {

// Works block by block: read the raw rows, pad and transform them in parallel, then threshold and
// write them serially. Returns 0, or 1 after a message. The row starts are filled in as blocks
// pass and the closing entry is set only on success, so after a 1 they describe no usable matrix.
int Compress_Rows(const System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model, int64_t R,
                  const char* path, Run_Report* report)
{
    const int64_t N = model->nmodel_blocks;
    // Row length after padding. Each row of N cells is later copied into a slot of L values, so L
    // must not be smaller than N.
    const int64_t L = Set_Wavelet_Length(model, survey->ngridx, survey->ngridy);
    const char* values_path = model->buffer_file_names[Slot_Gradcomp];
    const char* positions_path = model->buffer_file_names[Slot_Gradcomp_I];
    int64_t* starts = model->compressed_row_starts;
    // One start per row plus a closing entry at index R are needed, hence a capacity of at least R
    // + 1. The length of row r is then starts[r + 1] - starts[r] for the last row too.
    if (R < 1 || N < 1 || model->wavelet_index == nullptr || starts == nullptr ||
        model->compressed_row_capacity < R + 1) {
        Compression_Failure("Data compression routine error.\nThe wavelet buffers of the run do not hold the "
                            "Jacobian rows.",
                            "Error Message", report);
        return 1;
    }
    const int threads = omp_get_max_threads();
    const bool narrow = L <= Wavelet_Narrow_Positions;
    int64_t b = Compression_Block_Rows(L);
    // Splits the rows into at least two blocks whenever R is 2 or more. With R = 5 and a table
    // value of 8192, b becomes 3 and the blocks hold 3 and 2 rows.
    if (R / 2 < b)
        b = (R + 1) / 2;
    // Two blocks of rows and two rows per thread against the memory figures;
    // at least one row per block.
    const int64_t budget = si->Block_Budget_Bytes;
    // Bytes of per-thread scratch: two rows of L + 1 floats of 4 bytes for each thread.
    const int64_t T = static_cast<int64_t>(threads) * 8 * (L + 1);
    // For example, L = 100000 with 8 threads gives T = 6400064 and starts at b = 2048, which needs
    // about 1645 million bytes. Under a budget of 1000 million, b is halved once to 1024, needing
    // about 826 million. The loop stops at one row even if that is still over the budget.
    while (b > 1 && budget < T + 8 * b * L)
        b /= 2;
    if (b < 1)
        b = 1;

    Compression_Work w;
    // kept and the position array have room for every coefficient of a block, so the thresholding
    // loop needs no bounds check even when nothing is dropped. Only the position array of the
    // width in use is allocated. Returning from here on releases whatever was obtained, through
    // the destructor of w.
    if (Alloc_Array(&w.raw, b * N + 1) != 0 || Alloc_Array(&w.rows, b * L + 1) != 0 ||
        Alloc_Array(&w.kept, b * L + 1) != 0 ||
        (narrow ? Alloc_Array(&w.pos16, b * (L + 2)) : Alloc_Array(&w.pos32, b * (L + 2))) != 0 ||
        Alloc_Array(&w.counts, b + 1) != 0 || Alloc_Array(&w.thread_work, 2 * threads * (L + 1)) != 0) {
        Report_Allocation(report, "the Jacobian compression",
                          static_cast<size_t>(4 * (b * (N + 3 * L) + 2 * threads * L)));
        return 1;
    }
    // Compressed files of an earlier Jacobian must not outlive a failure.
    Delete_Buffer_File(values_path);
    // Done before the input is even opened, so that each failure below leaves no old pair on disk
    // that could be taken for the result of this run.
    Delete_Buffer_File(positions_path);
    w.in = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (w.in < 0) {
        char text[1200];
        snprintf(text, sizeof text, "Data compression routine error.\nCould not find the Jacobian file\n%s", path);
        Compression_Failure(text, "Jacobian File Error", report);
        return 1;
    }
    struct stat st;
    // Only a file too short for R rows of N floats is refused. A longer one is accepted and its
    // tail is never read.
    if (fstat(w.in, &st) != 0 || st.st_size < 4 * R * N) {
        char text[600];
        snprintf(text, sizeof text,
                 "Different files sizes.\nExpected %lld.\nFound %lld\nNumber of data points %lld\nNumber of model "
                 "cells %lld\n",
                 static_cast<long long>(4 * R * N), static_cast<long long>(st.st_size), static_cast<long long>(R),
                 static_cast<long long>(N));
        Compression_Failure(text, "File Size", report);
        return 1;
    }
    Trace_Format(&Trace_Log, "\nAttempt to create compressed files %s and %s\n", values_path, positions_path);
    w.values = Create_Compressed_File(values_path);
    w.positions = Create_Compressed_File(positions_path);
    if (w.values < 0 || w.positions < 0) {
        char text[1400];
        if (w.values < 0 && w.positions < 0)
            snprintf(text, sizeof text, "Error in creating compressed buffer files\n%s and\n%s\n", values_path,
                     positions_path);
        else
            snprintf(text, sizeof text, "Error in creating compressed buffer file\n%s",
                     w.values < 0 ? values_path : positions_path);
        Report_Box(report, REPORT_NO_BEEP, text, "Compressed buffer file error", BOX_OK | BOX_ICON_EXCLAMATION);
        // One of the two may have been created before the other failed, so both are deleted.
        Delete_Buffer_File(values_path);
        Delete_Buffer_File(positions_path);
        return 1;
    }
    // The padding below goes through the model's wavelet index, so the ordering is set before the
    // first row is handled.
    Set_Wavelet_Ordering(model);
    const int32_t* index = model->wavelet_index;
    const double t = model->compression_cutoff_run;
    int64_t total = 0;
    int rc = 0;
    for (int64_t first = 0; first < R && rc == 0; first += b) {
        const int64_t count = std::min(b, R - first);
        char text[96];
        snprintf(text, sizeof text, "Compressing Jacobian Matrix %.2f%%", 100.0 * static_cast<double>(first) / R);
        Show_Status_Progress(text, static_cast<float>(first) / static_cast<float>(R));
        // Blocks are read one after another with no seek, so first must advance in file order. The
        // last block may be shorter than b, which is why count and not b sets the size.
        if (Read_File_Float32_ll(w.in, w.raw, count * N) != 4 * count * N) {
            char msg[1200];
            snprintf(msg, sizeof msg, "Data compression routine error.\nError in reading the Jacobian file\n%s", path);
            Compression_Failure(msg, "Jacobian File Error", report);
            rc = 1;
            break;
        }
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t k = 0; k < count; ++k) {
            // Each thread owns two scratch rows of L + 1: the first serves the padding, the second
            // the transform. Row k writes only to its own slot of w.rows, so the iterations do not
            // touch each other's data.
            float* scratch = w.thread_work + 2 * static_cast<int64_t>(omp_get_thread_num()) * (L + 1);
            float* row = w.rows + k * L;
            std::memcpy(row, w.raw + k * N, sizeof(float) * static_cast<size_t>(N));
            Pad_Row_For_Wavelet(index, static_cast<int>(N), static_cast<int>(L), row, scratch);
            Wavelet_Transform(row, L, 1, scratch + L + 1);
        }
        // Thresholds and positions in row order, on this thread.
        int64_t kept = 0;
        for (int64_t k = 0; k < count; ++k) {
            // The threshold is relative to the row's own peak: with a peak of 2.0 and a cut-off of
            // 0.01, only magnitudes above 0.02 stay. Rows of weak data therefore keep their shape
            // as well as rows of strong data.
            const float* row = w.rows + k * L;
            double g = 0;
            for (int64_t j = 0; j < L; ++j)
                g = std::max(g, static_cast<double>(std::fabs(row[j])));
            const double tau = g * t;
            // Elements written in earlier blocks plus those kept so far in this one. It is set
            // before the row's own values are counted, so a row that keeps nothing has the same
            // start as the next.
            starts[first + k] = total + kept;
            int64_t c = 0;
            for (int64_t j = 0; j < L; ++j)
                if (static_cast<double>(std::fabs(row[j])) > tau) {
                    // The comparison is strict, so a row of zeros, with peak and threshold both 0,
                    // stores no element at all. Value and position go to the same index, which
                    // keeps the two files in step.
                    w.kept[kept + c] = row[j];
                    if (narrow)
                        w.pos16[kept + c] = static_cast<uint16_t>(j);
                    else
                        w.pos32[kept + c] = static_cast<int32_t>(j);
                    ++c;
                }
            w.counts[k] = c;
            kept += c;
        }
        // Positions take 2 bytes each when L is within the narrow limit and 4 otherwise. Readers
        // derive the width from L by the same test, since the files carry no header to say which
        // was used.
        const int64_t position_bytes = narrow ? 2 * kept : 4 * kept;
        if (Write_File_Bytes(w.positions, narrow ? static_cast<const void*>(w.pos16) : static_cast<const void*>(w.pos32),
                             position_bytes) != position_bytes ||
            Write_File_Int32_ll(w.values, w.kept, kept) != 4 * kept) {
            char msg[1200];
            snprintf(msg, sizeof msg, "Error in writing the compressed buffer files\n%s and\n%s\n", values_path,
                     positions_path);
            Compression_Failure(msg, "Compressed buffer file error", report);
            rc = 1;
            break;
        }
        // Advanced only after both writes succeeded, as the row starts of the next block are built
        // on it.
        total += kept;
    }
    // The results of close are checked because a write error can surface only there. The
    // descriptors are then set to -1 to keep the destructor from closing them again.
    const int closed_values = close(w.values), closed_positions = close(w.positions);
    w.values = w.positions = -1;
    if (rc == 0 && (closed_values != 0 || closed_positions != 0)) {
        Compression_Failure("Error in writing the compressed buffer files.", "Compressed buffer file error",
                            report);
        rc = 1;
    }
    if (rc != 0) {
        Delete_Buffer_File(values_path);
        Delete_Buffer_File(positions_path);
        return 1;
    }
    // The closing entry, which is also the element count of the whole matrix that the memory
    // checks read.
    starts[R] = total;
    Trace_Format(&Trace_Log, "Compress_Jacobian_File_One rows %lld cells %lld L %lld kept %lld cut-off %.5f\n",
                 static_cast<long long>(R), static_cast<long long>(N), static_cast<long long>(L),
                 static_cast<long long>(total), t);
    return 0;
}

}  // namespace

// Adds the elapsed time to Compression_Seconds whether or not the compression succeeded, so
// repeated passes accumulate.
int Compress_Jacobian_File_One(const System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model,
                               int64_t R, const char* path, Run_Report* report)
{
    const double start = omp_get_wtime();
    const int rc = Compress_Rows(si, survey, model, R, path, report);
    Compression_Seconds += omp_get_wtime() - start;
    return rc;
}

// Compresses from the full Jacobian file up to three times, so that file must still exist at each
// pass. The cut-off rises by 0.003 and then 0.002, for example 0.010 to 0.013 to 0.015, and the
// raised value stays in the model. The third result is returned without a size check, so a 0 does
// not promise that the matrix fits the budget.
int Compress_Jacobian_To_Memory_Limit(const System_Info_Record* si, const Survey_Data* survey, Inversion_Model* model,
                                      int64_t R, const char* path, Run_Report* report)
{
    const int64_t budget = si->Block_Budget_Bytes;
    const double raise[2] = {0.003, 0.002};
    for (int pass = 0;; ++pass) {
        const int rc = Compress_Jacobian_File_One(si, survey, model, R, path, report);
        if (rc != 0 || pass == 2)
            return rc;
        const int64_t e = Compressed_Element_Bytes(model->wavelet_size);
        // Integer division gives the whole elements the budget can hold, and comparing counts
        // avoids multiplying the total by the element size.
        if (budget / e >= model->compressed_row_starts[R])
            return 0;
        model->compression_cutoff_run = static_cast<float>(model->compression_cutoff_run + raise[pass]);
    }
}

// Thins the compressed files one row at a time, so memory depends on L and R and not on the matrix
// size. Coefficients already dropped do not come back; the row peak survives as long as the
// cut-off is at most 1, so limits stay relative to the same peak. Returns the new element count,
// which may be 0, or -1 after a message. *t is raised by half at once and stays raised on failure.
int64_t Recompress_Jacobian_Matrix(int64_t L, int64_t R, const char* values_path, const char* positions_path,
                                   const char* temp_values_path, const char* temp_positions_path, int64_t* starts,
                                   float* t, Run_Report* report)
{
    const double start = omp_get_wtime();
    // The destructor adds the elapsed time on every way out, the early return after a failed
    // allocation included.
    struct Clock {
        double start;
        ~Clock() { Compression_Seconds += omp_get_wtime() - start; }
    } clock{start};
    *t = 1.5f * *t;
    const bool narrow = L <= Wavelet_Narrow_Positions;
    const int64_t width = narrow ? 2 : 4;
    float* values = nullptr;
    char* positions = nullptr;
    int64_t* new_starts = nullptr;
    // The position buffer is sized for 4-byte entries and so serves both widths. New starts are
    // gathered apart, leaving the caller's array untouched until the files have been replaced.
    if (Alloc_Array(&values, L + 1) != 0 || Alloc_Array(&positions, 4 * (L + 1)) != 0 ||
        Alloc_Array(&new_starts, R + 1) != 0) {
        Free_Array(&values);
        Free_Array(&positions);
        Report_Allocation(report, "the recompression of the Jacobian", static_cast<size_t>(8 * (L + R + 2)));
        return -1;
    }
    const int in_values = open(values_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int in_positions = open(positions_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The temporary files are created only once both inputs are open. rc then tells the cases
    // apart: 1 an input is missing, 2 an output failed, 3 a read failed, 4 a rename failed.
    const int out_values = in_values >= 0 && in_positions >= 0 ? Create_Compressed_File(temp_values_path) : -1;
    const int out_positions = out_values >= 0 ? Create_Compressed_File(temp_positions_path) : -1;
    int rc = in_values < 0 || in_positions < 0 ? 1 : out_values < 0 || out_positions < 0 ? 2 : 0;
    int64_t total = 0;
    for (int64_t r = 0; r < R && rc == 0; ++r) {
        const int64_t k = starts[r + 1] - starts[r];
        if ((r + 1) % 128 == 0) {
            char text[96];
            snprintf(text, sizeof text, "Recompressing matrix %lld/%lld  %.4f", static_cast<long long>(r + 1),
                     static_cast<long long>(R), *t);
            Show_Status_Progress(text, static_cast<float>(r + 1) / static_cast<float>(R));
        }
        // The length from the row starts is checked against 0 and L before it is used, since the
        // buffers hold one row of at most L elements. Both files are read in sequence from their
        // beginning, so rows must be taken in order.
        if (k < 0 || k > L || Read_File_Bytes(in_positions, positions, width * k) != width * k ||
            Read_File_Float32_ll(in_values, values, k) != 4 * k) {
            rc = 3;
            break;
        }
        float top = 0;
        for (int64_t j = 0; j < k; ++j)
            top = std::max(top, std::fabs(values[j]));
        // With *t raised from 0.01 to 0.015 and a peak of 2.0, values below 0.03 go. A value equal
        // to the limit is kept.
        const float limit = *t * top;
        int64_t c = 0;
        for (int64_t j = 0; j < k; ++j)
            if (std::fabs(values[j]) >= limit) {
                // Compacts in place: c never passes j, so no unread element is overwritten. When
                // nothing has been dropped yet, source and target are the same bytes, which
                // memmove allows.
                values[c] = values[j];
                std::memmove(positions + width * c, positions + width * j, static_cast<size_t>(width));
                ++c;
            }
        new_starts[r] = total;
        if (Write_File_Bytes(out_positions, positions, width * c) != width * c ||
            Write_File_Int32_ll(out_values, values, c) != 4 * c) {
            rc = 2;
            break;
        }
        total += c;
    }
    for (int fd : {in_values, in_positions})
        if (fd >= 0)
            close(fd);
    // A failing close on an output counts as a write error and so prevents the renames, but it
    // does not hide an earlier error code.
    for (int fd : {out_values, out_positions})
        if (fd >= 0 && close(fd) != 0 && rc == 0)
            rc = 2;
    // The new files replace the old ones only when both are complete.
    if (rc == 0 && (rename(temp_values_path, values_path) != 0 || rename(temp_positions_path, positions_path) != 0))
        rc = 4;
    if (rc == 0) {
        // The starts are replaced only after both renames, so that they match the files now at the
        // original paths.
        std::memcpy(starts, new_starts, sizeof(int64_t) * static_cast<size_t>(R));
        starts[R] = total;
    } else {
        Delete_Buffer_File(temp_values_path);
        Delete_Buffer_File(temp_positions_path);
        char text[1400];
        if (rc == 1)
            snprintf(text, sizeof text, "File %s not found", in_values < 0 ? values_path : positions_path);
        else if (rc == 3)
            snprintf(text, sizeof text, "Error in reading the compressed Jacobian files\n%s and\n%s", values_path,
                     positions_path);
        else
            snprintf(text, sizeof text, "Error in writing the compressed Jacobian files\n%s and\n%s",
                     temp_values_path, temp_positions_path);
        Compression_Failure(text, "Error Message", report);
    }
    Free_Array(&values);
    Free_Array(&positions);
    Free_Array(&new_starts);
    // After a failed rename the original files may already be partly
    // replaced: report that the matrix is gone rather than a total.
    return rc == 0 ? total : -1;
}

// Checks the matrix already compressed against the budget and thins it up to three times, with a
// check after each. The cut-off grows by 1.5 each time, for example 0.01, 0.015, 0.0225, 0.03375.
// Returns 0 once it fits, otherwise 1. *kept holds the latest element count, or 0 when a thinning
// failed or left nothing.
int Compress_Jacobian_With_Refilter(const System_Info_Record* si, Inversion_Model* model, int64_t R, int64_t* kept,
                                    Run_Report* report)
{
    Show_Status_Message("Checking memory requirements");
    int64_t n = model->compressed_row_starts != nullptr && model->compressed_row_capacity > R
                    ? model->compressed_row_starts[R]
                    : 0;
    *kept = n;
    if (n < 1) {
        char text[96];
        snprintf(text, sizeof text, "Error in compressed matrix %lld", static_cast<long long>(n));
        Compression_Failure(text, "Error Message", report);
        return 1;
    }
    const int64_t L = model->wavelet_size;
    const int64_t e = Compressed_Element_Bytes(L);
    auto fits = [&](int64_t count) { return count <= (si->Block_Budget_Bytes - 12) / e; };
    const char* done[4] = {"Compression sucessful", "Compression 2 sucessful", "Compression 3 sucessful",
                           "Compression 4 sucessful"};
    const char* refilter[3] = {"Refiltering", "Refiltering 2", "Refiltering 3"};
    for (int pass = 0; pass < 4; ++pass) {
        if (fits(n)) {
            Show_Status_Progress(done[pass], 1.0f);
            *kept = n;
            return 0;
        }
        // The fourth check has no thinning after it, which is why there are four success texts and
        // only three for refiltering.
        if (pass == 3)
            break;
        Show_Status_Progress(refilter[pass], 1.0f);
        n = Recompress_Jacobian_Matrix(L, R, model->buffer_file_names[Slot_Gradcomp],
                                       model->buffer_file_names[Slot_Gradcomp_I],
                                       model->buffer_file_names[Slot_Gradtemp],
                                       model->buffer_file_names[Slot_Gradtemp_I], model->compressed_row_starts,
                                       &model->compression_cutoff_run, report);
        // Covers both the -1 of a failure and a matrix with no elements left.
        if (n < 1) {
            *kept = 0;
            Show_Status_Progress("Compression failed", 1.0f);
            return 1;
        }
        *kept = n;
    }
    Show_Status_Progress("Compression failed", 1.0f);
    return 1;
}

// Loads the elements of R rows into arrays of the caller, which must have room for starts[R] -
// starts[0] of them. L decides the position width, so only the matching position array is filled.
// Reading begins at the first byte of each file. Returns 0, 1 if the values file does not open, 2
// if the positions file does not, 3 on a short read; it shows no message itself.
int Read_Compressed_Jacobian_Block(int64_t L, int64_t R, const int64_t* starts, uint16_t* positions16,
                                   int32_t* positions32, float* values, const char* values_path,
                                   const char* positions_path)
{
    const int fv = open(values_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fv < 0)
        return 1;
    const int fp = open(positions_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fp < 0) {
        close(fv);
        return 2;
    }
    const int64_t n = starts[R] - starts[0];
    const bool narrow = L <= Wavelet_Narrow_Positions;
    const int64_t got_positions = narrow ? Read_File_Int16_ll(fp, positions16, n) : Read_File_Int32_ll(fp, positions32, n);
    const int64_t got_values = Read_File_Float32_ll(fv, values, n);
    close(fv);
    close(fp);
    return got_positions == (narrow ? 2 : 4) * n && got_values == 4 * n ? 0 : 3;
}

// Reverses the compression of one row: the kept coefficients are scattered into zeros, transformed
// back with direction -1, and then put into model order. With starts of 5 and 8 for rows r and r +
// 1, elements 5, 6 and 7 are used. out must hold L values, not just one per model cell, and work
// must be a separate buffer. The dropped coefficients count as zero, so the row is an
// approximation.
void Rebuild_Compressed_Row(const Compressed_Jacobian* G, int64_t r, float* out, float* work)
{
    std::fill(out, out + G->L, 0.0f);
    for (int64_t k = G->starts[r]; k < G->starts[r + 1]; ++k)
        out[G->positions16 ? G->positions16[k] : G->positions32[k]] = G->values[k];
    Wavelet_Transform(out, G->L, -1, work);
    Wavelet_To_Model_Order(G->index, static_cast<int>(G->L), out, work);
}
