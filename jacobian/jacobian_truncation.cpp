// Truncation of the Jacobian rows (jacobian/jacobian_truncation.h).
#include "jacobian/jacobian_truncation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/file_names.h"
#include "shell/run_report.h"
#include "shell/status.h"

// The ascending order matters. In Truncation_Test_Limit the counting loop stops at the first
// threshold above an element, and the choice of limit walks down from the last entry; both give
// wrong results if the values are reordered.
const float Truncation_Candidates[Truncation_Candidate_Count] = {0.0004f, 0.001f, 0.002f, 0.005f,
                                                                 0.01f,   0.02f,  0.05f};

int Truncation_Read_Error_Wait_Ms = 1000;

namespace {

// Starts from 0, so a row of zeros gives 0. A NaN fails the comparison and never becomes the
// maximum.
float Largest_Magnitude(const float* row, int64_t N)
{
    float top = 0.0f;
    for (int64_t j = 0; j < N; ++j)
        top = std::fabs(row[j]) > top ? std::fabs(row[j]) : top;
    return top;
}

// Gives -1 when fstat fails; the value is only printed in the read error message.
long long File_Size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// N is in values and got in bytes, so the required size is 4 N, that of one row and not of the
// whole file. A negative got is shown as 0.
void Read_Error_Box(const char* routine, const char* title, const char* path, int64_t N, int64_t got, int fd,
                    Run_Report* report)
{
    char text[1600];
    snprintf(text, sizeof text,
             "%s\nError in reading file\n%s.\nNumber of bytes required %lld.\nNumber of bytes read %lld.\n"
             "File size is %lld\n",
             routine, path, static_cast<long long>(4 * N), static_cast<long long>(got < 0 ? 0 : got),
             File_Size(fd));
    Report_Error(report, text, title);
}

// The row file opened and a row buffer of N + 1 floats: 0, or 1 after a
// message ("<routine>\nError in opening file\n<path><end>") or an
// allocation report, with nothing left open.
int Open_Row_File(const char* routine, const char* end, const char* path, int64_t N, int* fd, float** row,
                  Run_Report* report)
{
    *fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (*fd < 0) {
        char text[1200];
        snprintf(text, sizeof text, "%s\nError in opening file\n%s%s", routine, path, end);
        Report_Error(report, text, "Error Message");
        return 1;
    }
    // The descriptor is already open here, so a failed allocation must close it before returning;
    // callers return at once on 1 and clean up nothing.
    if (Alloc_Array(row, N + 1) != 0) {
        close(*fd);
        *fd = -1;
        Report_Allocation(report, "a Jacobian row", static_cast<size_t>(4 * (N + 1)));
        return 1;
    }
    return 0;
}

// "<what> <percent>%" on the status line every 1024 rows of R.
void Show_Row_Progress(const char* what, int64_t i, int64_t R)
{
    if (i % 1024 != 0)
        return;
    char text[64];
    snprintf(text, sizeof text, "%s %.2f%%", what, 100.0 * static_cast<double>(i) / R);
    Show_Status_Message(text);
}

}  // namespace

int Truncation_Test_Limit(int64_t R, int64_t N, const char* path, float* limit, int64_t budget,
                          int64_t* count, Run_Report* report)
{
    Show_Status_Message("Checking memory requirements");
    // An empty matrix gives 1 without a message and before the file is opened.
    if (R < 1 || N < 1)
        return 1;
    int fd = -1;
    float* row = nullptr;
    if (Open_Row_File("Truncation Test Limit", "", path, N, &fd, &row, report) != 0)
        return 1;
    int64_t counts[Truncation_Candidate_Count];
    for (int64_t& c : counts)
        c = 1;
    int rc = 0;
    for (int64_t i = 0; i < R; ++i) {
        Show_Row_Progress("Checking memory", i, R);
        const int64_t got = Read_File_Float32_ll(fd, row, N);
        // The read result is a byte count. A short row ends the test, since counts from part of
        // the file would understate the storage needed.
        if (got != 4 * N) {
            Read_Error_Box("Truncation Test Limit", "Error Message", path, N, got, fd, report);
            rc = 1;
            break;
        }
        const float top = Largest_Magnitude(row, N);
        float threshold[Truncation_Candidate_Count];
        for (int c = 0; c < Truncation_Candidate_Count; ++c)
            threshold[c] = top * Truncation_Candidates[c];
        // Example: with a row maximum of 2 the thresholds begin 0.0008, 0.002, 0.004, so a
        // magnitude of 0.003 raises counts[0] and counts[1] only. In a row of zeros every
        // threshold is 0 and each element counts for all candidates, although Truncation_Data then
        // keeps none of them.
        for (int64_t j = 0; j < N; ++j) {
            const float a = std::fabs(row[j]);
            // Thresholds rise with c: count up to the first one above a.
            for (int c = 0; c < Truncation_Candidate_Count && a >= threshold[c]; ++c)
                ++counts[c];
        }
    }
    close(fd);
    Free_Array(&row);
    if (rc != 0)
        return 1;
    // The counts grow as the limit falls: from the largest candidate down,
    // the last one below the budget is the smallest that fits.
    int chosen = -1;
    // With a budget of 1000 and counts 5000, 3000, 1500, 900, 600, 300, 100, the walk goes from
    // index 6 down to 3, stops at 1500 and leaves the limit 0.005.
    for (int c = Truncation_Candidate_Count - 1; c >= 0 && counts[c] < budget; --c)
        chosen = c;
    // Even the largest candidate does not fit; *limit and *count stay as the caller set them.
    if (chosen < 0)
        return 1;
    *limit = Truncation_Candidates[chosen];
    *count = counts[chosen];
    return 0;
}

int Truncation_Data(const Truncation_Data_Request* q, Run_Report* report)
{
    const int64_t R = q->R, N = q->N, storage = q->storage;
    const char* path = q->path;
    const float limit = q->limit;
    int64_t* starts = q->starts;
    uint16_t* columns16 = q->columns16;
    int32_t* columns32 = q->columns32;
    float* values = q->values;
    int fd = -1;
    float* row = nullptr;
    if (Open_Row_File("Truncation_Data", ".", path, N, &fd, &row, report) != 0)
        return 1;
    Show_Status_Message("Data transformation simple");
    // Columns are stored from 1, so the largest one written is N itself, which must fit the 16-bit
    // type.
    const bool narrow = N <= Truncation_Narrow_Columns;
    const int64_t capacity = storage + N + 1;
    // Rows that keep 3, 0 and 2 elements give starts 1, 4, 4, 6; an empty row repeats the position
    // before it.
    starts[0] = 1;
    int64_t p = 1;
    int rc = 0;
    for (int64_t i = 0; i < R && rc == 0; ++i) {
        Show_Row_Progress("Data transformation simple", i, R);
        const int64_t got = Read_File_Float32_ll(fd, row, N);
        if (got != 4 * N) {
            char text[1200];
            snprintf(text, sizeof text, "Error in reading file %s.", path);
            Show_Status_Message(text);
            Wait_Ticks(Truncation_Read_Error_Wait_Ms);
            Read_Error_Box("Truncation_Data", "Error Message", path, N, got, fd, report);
            rc = 1;
            break;
        }
        const float top = Largest_Magnitude(row, N);
        const float threshold = limit * top;
        for (int64_t j = 0; j < N; ++j) {
            // The negated test also skips NaN elements, for which every comparison is false.
            if (!(std::fabs(row[j]) > threshold))
                continue;
            // p is the 1-based position about to be written, so p equal to capacity still fits, as
            // array element capacity - 1. The check must come before the stores below.
            if (p > capacity) {
                char text[600];
                snprintf(text, sizeof text, "Compressed number of elements exceeds storage %lld",
                         static_cast<long long>(storage));
                Show_Status_Message(text);
                Wait_Ticks(Truncation_Read_Error_Wait_Ms);
                snprintf(text, sizeof text,
                         "Truncation_Data\nTest Reducing Data Limit %.3f value %.3f %.3f\nData point %lld Data size "
                         "%lld Model size %lld\nCompressed number of elements exceeds storage %lld\n",
                         limit, threshold, top, static_cast<long long>(i + 1), static_cast<long long>(R),
                         static_cast<long long>(N), static_cast<long long>(storage));
                Report_Box(report, REPORT_BEEP_AFTER, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
                rc = 1;
                // Leaves only the column loop; the row loop then ends through its rc test, and the
                // file and row buffer are released below.
                break;
            }
            values[p - 1] = row[j];
            if (narrow)
                columns16[p - 1] = static_cast<uint16_t>(j + 1);
            else
                columns32[p - 1] = static_cast<int32_t>(j + 1);
            ++p;
        }
        starts[i + 1] = p;
    }
    close(fd);
    Free_Array(&row);
    return rc;
}
