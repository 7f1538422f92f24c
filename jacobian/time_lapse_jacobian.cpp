// The time-lapse Jacobian file: merge of the series' Jacobians, the copy of one
// series' block and the electrode-shift columns.
#include "jacobian/time_lapse_jacobian.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>

#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/trace_log.h"

namespace {

// An ntime of zero or below counts as one series, so a single data set takes the same loops as a
// time-lapse set and S is at least 1 wherever it divides or multiplies.
int Series_Count(const Survey_Data* survey) { return survey->ntime > 0 ? survey->ntime : 1; }

// The number n_s of data in series s. With fewer than two series, or without a count array, the
// whole data set stands for the series and s is not looked at.
int64_t Series_Data(const Survey_Data* survey, int s)
{
    if (survey->ntime < 2 || survey->series_data_count == nullptr)
        return survey->num_data;
    return survey->series_data_count[s];
}

// The first datum g_s of series s, which is also its first column in an N-wide row. It falls back
// to 0 under the same ntime test as Series_Data, so a single series covers columns 0 to num_data -
// 1.
int64_t Series_First(const Survey_Data* survey, int s)
{
    if (survey->ntime < 2 || survey->series_first == nullptr)
        return 0;
    return survey->series_first[s];
}

// N, the row length of the block-diagonal matrix. It is summed through Series_Data so that it
// agrees with the per-series counts used to place the blocks, the single-series case included.
int64_t Total_Data(const Survey_Data* survey)
{
    int64_t total = 0;
    for (int s = 0; s < Series_Count(survey); ++s)
        total += Series_Data(survey, s);
    return total;
}

// Takes a format with exactly one %s, filled with path, and sends the text to both the status
// display and the report. It returns 1 so that a caller can report and fail in one statement; a
// text longer than the buffer is cut, not overrun.
int File_Failure(const char* format, const char* path, Run_Report* report)
{
    char text[1400];
    snprintf(text, sizeof text, format, path);
    Show_Status_Progress(text, 0.0f);
    Report_Error(report, text, "File Error");
    return 1;
}

// Counts values in elements of 4 bytes and converts them to bytes for the report. Like
// File_Failure it returns the callers' failure status, 1.
int Memory_Failure(const char* what, int64_t values, Run_Report* report)
{
    Report_Allocation(report, what, static_cast<size_t>(values) * 4);
    return 1;
}

// Copies the whole of source over target. 0, or 1 after a report.
int Copy_Whole_File(const char* source, const char* target, Run_Report* report)
{
    // Counted in floats, so one pass moves up to 8 MiB.
    const int64_t chunk = 2 * 1024 * 1024;
    float* buffer = nullptr;
    if (Alloc_Array(&buffer, chunk) != 0)
        return Memory_Failure("copying the time-lapse Jacobian", chunk, report);
    FILE* in = Open_Buffer_File(source, "rb");
    if (in == nullptr) {
        Free_Array(&buffer);
        return File_Failure("Error in opening the Jacobian file\n%s", source, report);
    }
    FILE* out = Open_Buffer_File(target, "wb");
    if (out == nullptr) {
        std::fclose(in);
        Free_Array(&buffer);
        return File_Failure("Error in creating the Jacobian file\n%s", target, report);
    }
    int status = 0;
    for (;;) {
        // The item size is one byte, so a short read returns the exact number of bytes left and a
        // tail smaller than the buffer is still copied in full.
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(chunk) * 4, in);
        if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
            status = File_Failure("Error in writing the Jacobian file\n%s", target, report);
            break;
        }
        // A short count means either the end of the file or a read error, and only ferror tells
        // them apart. A file that is an exact multiple of the chunk needs one more pass, which
        // reads 0 bytes and ends here.
        if (got < static_cast<size_t>(chunk) * 4) {
            if (std::ferror(in))
                status = File_Failure("Error in reading the Jacobian file\n%s", source, report);
            break;
        }
    }
    std::fclose(in);
    // Buffered bytes may reach the disk only at the close, so its result counts as a write result.
    // The status test keeps an earlier failure from being reported twice.
    if (std::fclose(out) != 0 && status == 0)
        status = File_Failure("Error in writing the Jacobian file\n%s", target, report);
    Free_Array(&buffer);
    return status;
}

// The merged file opened to add the block of series s: created anew for the
// first series, positioned at its end for the later ones.
FILE* Open_Merged_File(const char* path, int s)
{
    // Mode "wb" empties a merged file left by an earlier run, so its old blocks cannot end up in
    // front of the new ones.
    if (s == 0)
        return Open_Buffer_File(path, "wb");
    // Mode "r+b" needs an existing file, so a later series fails if series 0 has not made it.
    // Blocks carry no series number and are found by position alone: the series must be merged in
    // the order 0, 1, 2 and so on, each once.
    FILE* f = Open_Buffer_File(path, "r+b");
    if (f && fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// The block-diagonal model-order matrix of the standard method from the
// merged file: m S rows of N values, streamed one row at a time.
// The block-diagonal model-order matrix of the series (m rows per series,
// each series' block in the merged file being m + shared rows of n_s
// values), then the shared rows: row k of every series' shift rows, series
// s in columns g_s .. g_s + n_s - 1.
int Write_Block_Diagonal_Columns(const Survey_Data* survey, int64_t m, int64_t shared, const char* merged_path,
                                 const char* final_path, Run_Report* report)
{
    const int S = Series_Count(survey);
    const int64_t N = Total_Data(survey);
    float* row = nullptr;
    // The extra element keeps the request above zero when N is 0.
    if (Alloc_Array(&row, N + 1) != 0)
        return Memory_Failure("the time-lapse Jacobian row", N + 1, report);
    FILE* in = Open_Buffer_File(merged_path, "rb");
    if (in == nullptr) {
        Free_Array(&row);
        return File_Failure("Error in opening the time-lapse Jacobian file\n%s", merged_path, report);
    }
    FILE* out = Open_Buffer_File(final_path, "wb");
    if (out == nullptr) {
        std::fclose(in);
        Free_Array(&row);
        return File_Failure("Error in creating the Jacobian file\n%s", final_path, report);
    }
    int status = 0;
    for (int s = 0; s < S && status == 0; ++s) {
        const int64_t n = Series_Data(survey, s);
        const int64_t g = Series_First(survey, s);
        // One clearing per series is enough: each read below overwrites the same columns g to g +
        // n - 1 and the rest stay zero. It must be repeated for the next series, or the last row
        // of this one would remain in its columns. With n_0 = 3 and n_1 = 2, a row of series 1 is
        // 0 0 0 a b.
        std::fill(row, row + N, 0.0f);
        for (int64_t j = 0; j < m; ++j) {
            if (Fread_Float32(in, row + g, n) != n) {
                status = File_Failure("Error in reading the time-lapse Jacobian file\n%s", merged_path, report);
                break;
            }
            if (Fwrite_Float32(out, row, N) != N) {
                status = File_Failure("Error in writing the Jacobian file\n%s", final_path, report);
                break;
            }
        }
        // Steps over this series' shared rows so that the next read starts at the first model row
        // of the next series. The shared rows are gathered in the second pass.
        if (status == 0 && shared > 0 && fseeko(in, static_cast<off_t>(4 * shared * n), SEEK_CUR) != 0)
            status = File_Failure("Error in reading the time-lapse Jacobian file\n%s", merged_path, report);
    }
    // Row k of the shared part is collected from all series before it is written, as a shared
    // parameter has derivatives in the data of every series. The row is not cleared here, because
    // the series' columns lie end to end and together overwrite all N values.
    for (int64_t k = 0; k < shared && status == 0; ++k) {
        int64_t block = 0;
        for (int s = 0; s < S && status == 0; ++s) {
            const int64_t n = Series_Data(survey, s);
            // The seek is absolute from the start of the file, with block as the byte offset of
            // series s. For m = 10, shared = 2, n_0 = 3 and n_1 = 2, row k = 1 of series 1 begins
            // at 4 * 12 * 3 + 4 * 11 * 2 = 232.
            if (fseeko(in, static_cast<off_t>(block + 4 * (m + k) * n), SEEK_SET) != 0 ||
                Fread_Float32(in, row + Series_First(survey, s), n) != n)
                status = File_Failure("Error in reading the time-lapse Jacobian file\n%s", merged_path, report);
            block += 4 * (m + shared) * n;
        }
        if (status == 0 && Fwrite_Float32(out, row, N) != N)
            status = File_Failure("Error in writing the Jacobian file\n%s", final_path, report);
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0)
        status = File_Failure("Error in writing the Jacobian file\n%s", final_path, report);
    Free_Array(&row);
    return status;
}

}  // namespace

// An icg of 0 or 1 gives model order whatever jacobian_compressed says. The result must not change
// between merging and reading, since the file itself does not record its layout.
int Time_Lapse_Jacobian_Layout(const Inversion_Model* model)
{
    // The compressed series blocks only where the solvers read compressed
    // rows; the row file of the incomplete method is otherwise block rows.
    if (model->icg < 2)
        return TIME_LAPSE_MODEL_ORDER;
    return model->jacobian_compressed ? TIME_LAPSE_COMPRESSED : TIME_LAPSE_BLOCK_ROWS;
}

// Must match byte for byte what Merge_Jacobian_Files_Shared writes, as block offsets are sums of
// these sizes. For n = 3, m = 10 and S = 2 a block takes 240 bytes as block rows, 120 in model
// order, and 120 or, with indexes, 264 when compressed. The sizes cover m rows only; shared rows
// are not added.
int64_t Time_Lapse_Block_Bytes(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m)
{
    const int64_t n = Series_Data(survey, s);
    switch (Time_Lapse_Jacobian_Layout(model)) {
    case TIME_LAPSE_BLOCK_ROWS:
        return 4 * n * m * Series_Count(survey);
    case TIME_LAPSE_COMPRESSED:
        // The index part is n row starts of 8 bytes and n copies of m column numbers of 4 bytes.
        return 4 * n * m + (model->time_jacobian_indexes == 1 ? 8 * n + 4 * n * m : 0);
    default:
        return 4 * n * m;
    }
}

// Adds up the earlier blocks, since series may differ in their number of data. Series 0 gives 0,
// and s = S would give the length of the whole file.
int64_t Time_Lapse_Block_Offset(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m)
{
    int64_t offset = 0;
    for (int t = 0; t < s; ++t)
        offset += Time_Lapse_Block_Bytes(survey, model, t, m);
    return offset;
}

int Merge_Jacobian_Files(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m,
                         const char* series_path, const char* merged_path, const char* final_path,
                         Run_Report* report)
{
    return Merge_Jacobian_Files_Shared(survey, model, s, m, 0, series_path, merged_path, final_path, report);
}

// Called once per series in rising s. Each call appends one block to merged_path, and the call for
// the last series also builds final_path, which therefore does not exist in its new form until
// then.
int Merge_Jacobian_Files_Shared(const Survey_Data* survey, const Inversion_Model* model, int s, int64_t m,
                                int64_t shared, const char* series_path, const char* merged_path,
                                const char* final_path, Run_Report* report)
{
    // Only model order has whole rows per parameter that can be put after the others; the row
    // layouts have no place for shared rows, so the request is refused before any file is touched.
    if (shared < 0 || (shared > 0 && Time_Lapse_Jacobian_Layout(model) != TIME_LAPSE_MODEL_ORDER))
        return File_Failure("The shared electrode shifts of time-lapse data need\nthe standard Gauss-Newton "
                            "method:\n%s", merged_path, report);
    const int S = Series_Count(survey);
    const int64_t n = Series_Data(survey, s);
    const int64_t g = Series_First(survey, s);
    const int layout = Time_Lapse_Jacobian_Layout(model);
    // Returns 1 without a report. A series with no data passes: in the two row layouts it adds
    // nothing to the merged file, and the last one still leads to the final step.
    if (s < 0 || s >= S || m < 1 || n < 0)
        return 1;
    char text[160];
    snprintf(text, sizeof text, "Merging Jacobian Files %d %d", s + 1, S);
    Show_Status_Progress(text, static_cast<float>(s) / S);
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Merge_Jacobian_Files series %d of %d layout %d data %lld first %lld m %lld\n",
                     s + 1, S, layout, static_cast<long long>(n), static_cast<long long>(g),
                     static_cast<long long>(m));

    // One row of the series file at a time (a row of m S values for block rows).
    const int64_t width = layout == TIME_LAPSE_BLOCK_ROWS ? m * S : std::max(m, n);
    float* row = nullptr;
    if (Alloc_Array(&row, width + 1) != 0)
        return Memory_Failure("merging the time-lapse Jacobian", width + 1, report);
    FILE* in = Open_Buffer_File(series_path, "rb");
    if (in == nullptr) {
        Free_Array(&row);
        return File_Failure("Error in opening the Jacobian file\n%s", series_path, report);
    }
    FILE* out = Open_Merged_File(merged_path, s);
    if (out == nullptr) {
        std::fclose(in);
        Free_Array(&row);
        return File_Failure("Error in opening the time-lapse Jacobian file\n%s", merged_path, report);
    }
    int status = 0;
    auto read_failed = [&]() { return File_Failure("Error in reading the Jacobian file\n%s", series_path, report); };
    auto write_failed = [&]() { return File_Failure("Error in writing the time-lapse Jacobian file\n%s", merged_path,
                                                    report); };
    if (layout == TIME_LAPSE_BLOCK_ROWS) {
        // Cleared once before the loop, because each read replaces only columns s m to s m + m -
        // 1. With m = 10, S = 3 and s = 1, values 10 to 19 of the 30 change from row to row and
        // the others stay zero.
        std::fill(row, row + width, 0.0f);
        for (int64_t i = 0; i < n && status == 0; ++i) {
            if (Fread_Float32(in, row + s * m, m) != m)
                status = read_failed();
            else if (Fwrite_Float32(out, row, width) != width)
                status = write_failed();
        }
    } else {
        // The series' values as its file holds them: n rows of m (compressed
        // blocks) or m rows of n (model order).
        const int64_t rows = layout == TIME_LAPSE_COMPRESSED ? n : m + shared;
        // Data are copied unchanged in both cases; the row shape only sets how much is moved at a
        // time. Any shared rows follow the m model rows and are kept inside the block.
        const int64_t columns = layout == TIME_LAPSE_COMPRESSED ? m : n;
        for (int64_t i = 0; i < rows && status == 0; ++i) {
            if (Fread_Float32(in, row, columns) != columns)
                status = read_failed();
            else if (Fwrite_Float32(out, row, columns) != columns)
                status = write_failed();
        }
        if (status == 0 && layout == TIME_LAPSE_COMPRESSED && model->time_jacobian_indexes == 1) {
            for (int64_t j = 0; j < n && status == 0; ++j) {
                // The 1-based position of the datum's first value, counted over all series and not
                // within this block, hence g + j. For m = 10, g = 3 and j = 1 it is 41. It is
                // 64-bit because m N can pass the range of an int32.
                const int64_t start = m * (g + j) + 1;
                if (std::fwrite(&start, sizeof start, 1, out) != 1)
                    status = write_failed();
            }
            // The values in row are written already, so its storage is reused for the column
            // numbers; both types take 4 bytes and width is at least m.
            int32_t* columns_1 = reinterpret_cast<int32_t*>(row);
            // Each datum of a series touches the same m columns, so the list is built once and
            // written n times. With m = 10 and s = 1 it is 11 to 20.
            for (int64_t k = 0; k < m; ++k)
                columns_1[k] = static_cast<int32_t>(s * m + k + 1);
            for (int64_t j = 0; j < n && status == 0; ++j)
                if (Fwrite_Int32(out, columns_1, m) != m)
                    status = write_failed();
        }
    }
    std::fclose(in);
    // The close has to come before the final step, which opens the merged file again by name and
    // needs all its bytes there.
    if (std::fclose(out) != 0 && status == 0)
        status = write_failed();
    Free_Array(&row);
    if (status != 0 || s + 1 < S)
        return status;

    // After the last series: the run's Jacobian file.
    if (layout == TIME_LAPSE_BLOCK_ROWS ||
        (layout == TIME_LAPSE_MODEL_ORDER && model->time_block_storage == 1 && shared == 0)) {
        // The merged file already has the form of the final one here, so a plain copy is enough.
        // Shared rows rule this out, because they sit inside each series' block and have to be
        // moved to the end.
        Show_Status_Progress("Merging Jacobian Copy Files", 1.0f);
        return Copy_Whole_File(merged_path, final_path, report);
    }
    // The blocks have rows of only n_s values, so they are widened to N columns with zeros.
    if (layout == TIME_LAPSE_MODEL_ORDER)
        return Write_Block_Diagonal_Columns(survey, m, shared, merged_path, final_path, report);
    return 0;  // the compressed blocks are read from the merged file itself
}

// Undoes the merge for one series: the target gets the values as that series' own file held them,
// without the zero columns of block rows and without index arrays. The merged file must already
// hold the blocks up to and including b.
int Copy_Jacobian_File_Block(const Survey_Data* survey, const Inversion_Model* model, int b, int64_t m,
                             const char* target, const char* source, Run_Report* report)
{
    const int layout = Time_Lapse_Jacobian_Layout(model);
    const int S = Series_Count(survey);
    if (b < 0 || b >= S || m < 1)
        return 1;
    const int64_t n = Series_Data(survey, b);
    // Rows of the block and values kept of each: model order keeps its m
    // rows of n_b values.
    const bool model_order = layout == TIME_LAPSE_MODEL_ORDER;
    const int64_t rows = model_order ? m : n;
    const int64_t kept = model_order ? n : m;
    // Block rows are stored m S wide and must be read at full width to stay in step with the file,
    // though only m values of each are kept.
    const int64_t width = layout == TIME_LAPSE_BLOCK_ROWS ? m * S : kept;
    float* row = nullptr;
    if (Alloc_Array(&row, width + 1) != 0)
        return Memory_Failure("copying a time-lapse Jacobian block", width + 1, report);
    FILE* in = Open_Buffer_File(source, "rb");
    if (in == nullptr) {
        Free_Array(&row);
        return File_Failure("Error in opening the time-lapse Jacobian file\n%s", source, report);
    }
    FILE* out = Open_Buffer_File(target, "wb");
    if (out == nullptr) {
        std::fclose(in);
        Free_Array(&row);
        return File_Failure("Error in creating the Jacobian file\n%s", target, report);
    }
    int status = 0;
    // The seek lands on the first value of block b. Index arrays of earlier blocks are counted in
    // the offset, and those of block b lie after the rows that the loop reads.
    if (fseeko(in, static_cast<off_t>(Time_Lapse_Block_Offset(survey, model, b, m)), SEEK_SET) != 0)
        status = File_Failure("Error in reading the time-lapse Jacobian file\n%s", source, report);
    // Points at the part of the buffer to write. With m = 10 and b = 1 this is values 10 to 19 of
    // each block row; in the other layouts a row holds nothing but the series' own values.
    const float* own = layout == TIME_LAPSE_BLOCK_ROWS ? row + b * m : row;
    for (int64_t i = 0; i < rows && status == 0; ++i) {
        if (Fread_Float32(in, row, width) != width)
            status = File_Failure("Error in reading the time-lapse Jacobian file\n%s", source, report);
        else if (Fwrite_Float32(out, own, kept) != kept)
            status = File_Failure("Error in writing the Jacobian file\n%s", target, report);
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0)
        status = File_Failure("Error in writing the Jacobian file\n%s", target, report);
    Free_Array(&row);
    return status;
}

// Reads the blocks in file order without seeking to each, so every branch must consume its block
// exactly. The caller's rows array is filled in place, and after a failure it may be partly
// filled.
int Read_Time_Lapse_Block_Rows(const Survey_Data* survey, const Inversion_Model* model, int64_t m,
                               const char* merged_path, float* rows, Run_Report* report)
{
    const int layout = Time_Lapse_Jacobian_Layout(model);
    // Returns 1 without a report, as model order has parameters and not data along its rows.
    if (layout == TIME_LAPSE_MODEL_ORDER || m < 1)
        return 1;
    const int S = Series_Count(survey);
    const int64_t width = m * S;
    FILE* in = Open_Buffer_File(merged_path, "rb");
    if (in == nullptr)
        return File_Failure("Error in opening the time-lapse Jacobian file\n%s", merged_path, report);
    int status = 0;
    for (int s = 0; s < S && status == 0; ++s) {
        const int64_t n = Series_Data(survey, s);
        const int64_t g = Series_First(survey, s);
        if (layout == TIME_LAPSE_BLOCK_ROWS) {
            // Block rows already have the wanted form, zeros included, so a whole series goes
            // straight to its place at datum g.
            if (Fread_Float32(in, rows + g * width, n * width) != n * width)
                status = 1;
            continue;
        }
        // Compressed blocks: n rows of the series' m values, then the index
        // arrays when the file has them.
        for (int64_t j = 0; j < n && status == 0; ++j) {
            float* row = rows + (g + j) * width;
            // The file holds only the m values of the datum, so the zeros of the other series are
            // made here before the read fills columns s m onward.
            std::fill(row, row + width, 0.0f);
            if (Fread_Float32(in, row + s * m, m) != m)
                status = 1;
        }
        // Skips the row starts and column numbers to reach the next series' values. For n = 3 and
        // m = 10 that is 3 * 48 = 144 bytes, the index part counted by Time_Lapse_Block_Bytes.
        if (status == 0 && model->time_jacobian_indexes == 1 &&
            fseeko(in, static_cast<off_t>(n * (8 + 4 * m)), SEEK_CUR) != 0)
            status = 1;
    }
    std::fclose(in);
    if (status != 0)
        return File_Failure("Error in reading the time-lapse Jacobian file\n%s", merged_path, report);
    return 0;
}

// Rewrites the Jacobian file in place, so both inputs are held in memory before it is opened for
// writing. It expects a file of n m cell values: a second run on its own row output would take
// shift values for cell values.
int Combine_Jacobian_Blocks_Electrodes(const Inversion_Model* model, int64_t n, int64_t m,
                                       const char* electrode_path, const char* row_path,
                                       const char* column_path, Run_Report* report)
{
    if (model->electrodes_move < 1 || model->movable_electrodes < 1)
        return 0;
    Show_Status_Message("Combining Jacobian for Blocks and Electrodes");
    // Three shifts per movable electrode, widened first so that the products with n are formed in
    // 64 bits.
    const int64_t E = 3 * static_cast<int64_t>(model->movable_electrodes);
    float* cells = nullptr;
    float* shifts = nullptr;
    size_t bytes = 0;
    if (Checked_Block_Size(n * (m + E) + 1, sizeof(float), &bytes) != 0 || Alloc_Array(&cells, n * m + 1) != 0) {
        char text[160];
        snprintf(text, sizeof text, "Error allocating gblocks memory size %lld",
                 static_cast<long long>(m * n + n * E));
        Report_Box(report, REPORT_NO_BEEP, text, "Blocks Jacobian Memory Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    if (Alloc_Array(&shifts, n * E + 1) != 0) {
        Free_Array(&cells);
        char text[160];
        snprintf(text, sizeof text, "Error allocating electrodes Jacobian memory.\nMemory needed %lld",
                 static_cast<long long>(n * E));
        Report_Box(report, REPORT_NO_BEEP, text, "Electrodes Jacobian Memory Error", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    if (Trace_Log.enabled == 1)
        Trace_Format(&Trace_Log, "Read electrodes Jacobian file %s with %lld elements\n", electrode_path,
                     static_cast<long long>(n * E));
    int status = 0;
    FILE* f = Open_Buffer_File(electrode_path, "rb");
    if (f == nullptr) {
        status = File_Failure("Error in opening the electrodes Jacobian file\n%s", electrode_path, report);
    } else {
        if (Fread_Float32(f, shifts, n * E) != n * E)
            status = File_Failure("Error in reading the electrodes Jacobian file\n%s", electrode_path, report);
        std::fclose(f);
    }
    // Any nonzero icg selects the row file and 0 the model-order file. Both hold n m values, so
    // the read is the same and only the writing depends on the order.
    const bool rows = model->icg != 0;
    const char* path = rows ? row_path : column_path;
    char text[1400];
    // Reached only when the shifts were read in full, so a bad electrode file leaves the Jacobian
    // file as it was.
    if (status == 0) {
        f = Open_Buffer_File(path, "rb");
        if (f == nullptr) {
            snprintf(text, sizeof text, rows ? "Jacobian row matrix file\n%s\nnot found." : "Jacobian matrix file\n%s\nnot found.", path);
            Report_Box(report, REPORT_NO_BEEP, text, "Combine Jacobian Error", BOX_OK | BOX_ICON_EXCLAMATION);
            status = 1;
        } else {
            if (Fread_Float32(f, cells, n * m) != n * m)
                status = File_Failure("Error in reading the Jacobian file\n%s", path, report);
            std::fclose(f);
        }
    }
    if (status == 0) {
        // Opening with "wb" discards the old contents, which now exist only in cells. A failure
        // after this point leaves an incomplete file and status 1.
        f = Open_Buffer_File(path, "wb");
        if (f == nullptr) {
            snprintf(text, sizeof text, rows ? "Jacobian row matrix file\n%s\ncannot be open." : "Jacobian matrix file\n%s\ncannot be opened.", path);
            Report_Box(report, REPORT_NO_BEEP, text, rows ? "Combine Jacobian Error" : "Saving Jacobian Error",
                       BOX_OK | BOX_ICON_EXCLAMATION);
            status = 1;
        } else {
            // The shifts must be interleaved, since each datum's row grows. With m = 10 and E = 6
            // every row becomes 16 values, 10 from cells and 6 from shifts.
            if (rows) {
                // Rows of m cell values then E shift values.
                for (int64_t i = 0; i < n && status == 0; ++i)
                    if (Fwrite_Float32(f, cells + i * m, m) != m || Fwrite_Float32(f, shifts + i * E, E) != E)
                        status = 1;
            } else {
                // m rows of n, then E rows of n: the transpose of the shift file.
                if (Fwrite_Float32(f, cells, n * m) != n * m)
                    status = 1;
                // Collects shift k of every datum by stepping E places through the shift file's
                // rows: for E = 6 and k = 2 these are elements 2, 8, 14 and so on. The n values
                // fit in cells when m is at least 1.
                for (int64_t k = 0; k < E && status == 0; ++k) {
                    for (int64_t i = 0; i < n; ++i)
                        cells[i] = shifts[i * E + k];  // the cell values are written already
                    if (Fwrite_Float32(f, cells, n) != n)
                        status = 1;
                }
            }
            // The writes above only set status, so the one report below covers them and a failed
            // close alike.
            if (std::fclose(f) != 0)
                status = 1;
            if (status != 0)
                File_Failure("Error in writing the Jacobian file\n%s", path, report);
        }
    }
    Free_Array(&cells);
    Free_Array(&shifts);
    return status;
}
