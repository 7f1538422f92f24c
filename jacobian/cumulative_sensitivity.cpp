// Cumulative sensitivity of the model parameters.
#include "jacobian/cumulative_sensitivity.h"

#include <cmath>
#include <cstdio>

#include "jacobian/jacobian_files.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/thread_count.h"

namespace {

// Turns a parameter's sum of squares into percent for both readers: rms 5 with Q 100 gives the
// exponent 0.5 and about 64.9.
float Uncertainty(double Q, float rms)
{
    // The negated test also catches a NaN sum, which Q <= 0.0 would let through to the square
    // root.
    if (!(Q > 0.0))
        return Sensitivity_Uncertainty_Limit;
    const double u = (std::exp(rms / std::sqrt(Q)) - 1.0) * 100.0;
    // A small positive Q can overflow the exponential: rms 5 with Q 1e-6 asks for exp(5000),
    // infinite in double. The limit takes its place.
    return std::isfinite(u) && u < Sensitivity_Uncertainty_Limit ? static_cast<float>(u)
                                                                   : Sensitivity_Uncertainty_Limit;
}

// The callers return 1 whether or not the box is shown, so an unattended run learns of the failure
// from that code alone.
void Cannot_Open(const Inversion_Model* model, const char* path, const char* title, Run_Report* report)
{
    if (model->unattended_runs != 0)
        return;
    char text[1200];
    snprintf(text, sizeof text, "Cannot open Jacobian matrix file\n%s\nfor sensitivity calculations.",
             path);
    Report_Box(report, REPORT_NO_BEEP, text, title, BOX_OK | BOX_ICON_EXCLAMATION);
}

// The values of the Jacobian that make a thread's share of reading and
// summing worth starting.
constexpr int64_t Sensitivity_Thread_Values = 0x40000;

// Model order: P rows of n values, read a group of rows at a time.
int Model_Order_Sums(const Inversion_Model* model, int64_t n, int64_t P, float damping, float rms,
                     float* values, Run_Report* report)
{
    const char* path = model->buffer_file_names[Slot_Gradmatrix];
    FILE* f = Open_Buffer_File(path, "rb");
    if (f == nullptr) {
        Cannot_Open(model, path, "Sensitivity calculation error message", report);
        return 1;
    }
    // 4 << 20 values of four bytes make the 16 MB, so 1000 data give groups of 4194 rows. Above
    // 4194304 data the division yields 0, and the lower bound of one row keeps the loop advancing.
    int64_t group = (4 << 20) / n;  // rows of about 16 MB
    if (group < 1)
        group = 1;
    if (group > P)
        group = P;
    float* rows = nullptr;
    if (Alloc_Array(&rows, group * n + 1) != 0) {
        fclose(f);
        return 1;
    }
    int rc = 0;
    for (int64_t j0 = 0; j0 < P && rc == 0; j0 += group) {
        const int64_t count = j0 + group <= P ? group : P - j0;
        // Each parameter's sums run over its own row in the same order on
        // any thread.
        const int threads = Stage_Threads(count * n, Sensitivity_Thread_Values);
        // The result is compared in bytes, four per value. A short read leaves the loop with code
        // 3, and the file and buffer are still released below.
        if (Read_File_Int32_At(fileno(f), rows, count * n, j0 * n, threads) != 4 * count * n) {
            rc = 3;
            break;
        }
#pragma omp parallel for schedule(static) num_threads(threads)
        for (int64_t k = 0; k < count; ++k) {
            const int64_t j = j0 + k;
            const float* J = rows + k * n;
            float S = 0.0f;
            double Q = 0.0;
            for (int64_t i = 0; i < n; ++i) {
                S += std::fabs(J[i]);
                // Squares are summed in double while S stays single. The filter term below enters
                // Q alone, so damping alters the uncertainty and not S.
                Q += static_cast<double>(J[i]) * J[i];
            }
            // Damping of the parameter's roughness term: the diagonal entry
            // of its filter row (1-based row starts and columns).
            if (damping > 0.0f && model->filter_row_starts && model->filter_columns &&
                model->filter_values)
                for (int32_t e = model->filter_row_starts[j]; e < model->filter_row_starts[j + 1]; ++e)
                    if (model->filter_columns[e - 1] == j + 1)
                        Q += static_cast<double>(damping) * model->filter_values[e - 1];
            // Each j belongs to one thread, which writes only its own two slots, so the loop needs
            // no lock.
            values[j] = S;
            values[P + j] = Uncertainty(Q, rms);
        }
        if ((j0 / group) % 256 == 0) {
            char text[96];
            snprintf(text, sizeof text, "Saving sensitivity information %.1f", 100.0 * j0 / P);
            Show_Status_Message(text);
        }
    }
    fclose(f);
    Free_Array(&rows);
    if (rc == 3 && model->unattended_runs == 0) {
        char text[1200];
        snprintf(text, sizeof text, "The Jacobian matrix file\n%s\nis shorter than %lld x %lld values.",
                 path, static_cast<long long>(P), static_cast<long long>(n));
        Report_Box(report, REPORT_NO_BEEP, text, "Sensitivity calculation error message",
                   BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return rc;
}

// Data order: n rows of P values in blocks of at most 1024 rows.
int Data_Order_Sums(const Inversion_Model* model, int64_t n, int64_t P, float rms, float* values,
                    Run_Report* report)
{
    const char* path = model->buffer_file_names[Slot_Grrowt];
    FILE* f = Open_Buffer_File(path, "rb");
    if (f == nullptr) {
        Cannot_Open(model, path, "Sensitivity Error Message", report);
        return 1;
    }
    // 300 data are read as two blocks of 150, while 5000 take four blocks of 1024 and a last one
    // of 904.
    int64_t d = (n + 1) / 2;
    if (d > 1024)
        d = 1024;
    if (d < 1)
        d = 1;
    float* rows = nullptr;
    if (Alloc_Array(&rows, d * P + 1) != 0) {
        fclose(f);
        if (model->unattended_runs == 0)
            Report_Box(report, REPORT_NO_BEEP, "Cannot allocate memory\nfor sensitivity calculations.",
                       "Sensitivity Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    // A row here holds one datum, so a parameter's sums grow across all blocks and must start from
    // zero.
    for (int64_t j = 0; j < 2 * P; ++j)
        values[j] = 0.0f;
    int rc = 0;
    for (int64_t done = 0; done < n; done += d) {
        const int64_t count = done + d <= n ? d : n - done;
        char text[96];
        snprintf(text, sizeof text, "Saving sensitivity information %.2f%%", 100.0 * done / n);
        Show_Status_Progress(text, static_cast<float>(done) / static_cast<float>(n));
        // Reading continues from the current file position, so the blocks must be taken in order.
        // The count returned is in values, not bytes.
        if (Fread_Float32(f, rows, count * P) != count * P) {
            rc = 3;
            break;
        }
        for (int64_t i = 0; i < count; ++i)
            for (int64_t j = 0; j < P; ++j) {
                const float v = rows[i * P + j];
                values[j] += std::fabs(v);
                // The upper half of values holds Q until the whole file is read; converting it to
                // U any earlier would spoil the running sum.
                values[P + j] += v * v;
            }
    }
    fclose(f);
    Free_Array(&rows);
    if (rc == 0)
        for (int64_t j = 0; j < P; ++j)
            values[P + j] = Uncertainty(values[P + j], rms);
    return rc;
}

}  // namespace

// After either reader has filled values, only the S half is worked on. With normalisation on, S of
// 2, 4 and 6 has mean 4 and becomes 0.5, 1 and 1.5; the summary keeps 4 as the mean and 0.5 and
// 1.5 as the extremes. U is left as the reader made it.
int Calculate_Sensitivity_From_Jacobian(const Inversion_Model* model, int64_t n, int64_t P,
                                        float damping, float rms, float* values,
                                        Sensitivity_Summary* summary, Run_Report* report)
{
    summary->ready = 0;
    // The readers rely on this check, since the group size divides by n and the progress text by n
    // or P.
    if (n < 1 || P < 1)
        return 1;
    const int rc = model->jacobian_in_data_order != 0
                       ? Data_Order_Sums(model, n, P, rms, values, report)
                       : Model_Order_Sums(model, n, P, damping, rms, values, report);
    if (rc != 0)
        return rc;
    double sum = 0.0;
    for (int64_t j = 0; j < P; ++j)
        sum += values[j];
    const float mean = static_cast<float>(sum / static_cast<double>(P));
    // A Jacobian of zeros has mean 0: the values stay unnormalised rather
    // than become 0/0.
    if (model->sensitivity_normalised == 1 && mean > 0.0f)
        for (int64_t j = 0; j < P; ++j)
            values[j] /= mean;
    float lo = values[0], hi = values[0];
    for (int64_t j = 1; j < P; ++j) {
        const float v = values[j];
        // A NaN in S makes the mean NaN too, so the normalisation above was skipped. Met after the
        // first parameter, it ends the scan with the maximum forced to 1e10, and the summary is
        // still marked ready.
        if (std::isnan(v)) {
            hi = 1e10f;
            if (lo > 9.9e-7f)
                lo = 9.9e-7f;
            break;
        }
        if (v < lo)
            lo = v;
        else if (v > hi)
            hi = v;
    }
    summary->mean = mean;
    summary->max = hi;
    summary->min = lo;
    summary->ready = 1;
    return 0;
}
