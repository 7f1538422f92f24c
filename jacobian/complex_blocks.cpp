// The blocks of the complex Jacobian, their layouts in the Jacobian files,
// and the extraction of the resistivity and IP blocks from the joint file
// (jacobian/complex_jacobian.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jacobian/complex_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/status.h"
#include "shell/system_info.h"

namespace {

// Turns rows of complex potential derivatives into four real blocks, resistivity and IP data
// against resistivity and IP cells (RR, RI, IR, II), and stores them in Jacobian files. Loads go
// through Layout_Begin, Layout_Add and Layout_Finish, driven by Modify_Jacobian_cmplx_in_place for
// rows in memory or Calculate_Complex_Jacobian for rows on disk. Complex_Layout carries the
// descriptors, work buffer and progress between calls, and loads must arrive in data order. From a
// joint file, Read_Save_Complex_Jacobian and Derive_IP_Jacobian later copy blocks out;
// complex_jacobian_saved equal to 1 tells them that the separate files already exist.
constexpr int Slot_Gradarra2 = 12;
constexpr int Slot_Gradarra3 = 13;
constexpr int Slot_Gradarra4 = 14;
constexpr int Slot_Gradarra_Cmplx = 15;

const char* Slot(const Inversion_Model* model, int slot)
{
    return model->buffer_file_names[slot];
}

// A new output file: whatever is at the name is removed first, and a link is
// never followed.
int Create_Output(const char* path)
{
    // The result of unlink is ignored because a missing file is the usual case; if something still
    // stands at the name, O_EXCL makes the open fail.
    unlink(path);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int Open_Input(const char* path)
{
    return open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// count values at value index `at` of fd. 0, or 1 on a short read or write.
int Read_At(int fd, int64_t at, float* to, int64_t count)
{
    if (count == 0)
        return 0;
    if (fd < 0 || Seek_File_Element(fd, at) < 0)
        return 1;
    return Read_File_Float32_ll(fd, to, count) == 4 * count ? 0 : 1;
}
int Write_At(int fd, int64_t at, const float* from, int64_t count)
{
    if (count == 0)
        return 0;
    if (fd < 0 || Seek_File_Element(fd, at) < 0)
        return 1;
    return Write_File_Int32_ll(fd, from, count) == 4 * count ? 0 : 1;
}

// The descriptor becomes -1, so closing twice does nothing. Writers pass failed because close can
// report a write error that came late; readers pass null, as it tells them nothing.
void Close(int* fd, int* failed)
{
    if (*fd >= 0 && close(*fd) != 0 && failed)
        *failed = 1;
    *fd = -1;
}

void Report_Complex_File_Error(const char* what, const char* path, Run_Report* report)
{
    char text[1400];
    snprintf(text, sizeof text, "Error in %s the complex Jacobian file\n%s", what, path);
    Show_Status_Progress(text, 0.0f);
    Report_Error(report, text, "Jacobian Save Error");
}

// The parts of d sigma* / d rho (P, Q) and d sigma* / dK (Pk, Qk) of a
// cell, rounded to single precision.
void Sigma_Derivatives(double rho, double K, float* P, float* Q, float* Pk, float* Qk)
{
    const double k2 = 1.0 + K * K;
    const double L = k2 * rho * rho, M = k2 * k2 * rho;
    *P = static_cast<float>(-1.0 / L);
    *Q = static_cast<float>(K / L);
    *Pk = static_cast<float>(-2.0 * K / M);
    *Qk = static_cast<float>(-(1.0 - K * K) / M);
}

// The part of the potential difference the apparent values are formed
// from: Vr, or with amplitudes |V|.
double Reference_Part(const Complex_Block_Inputs* in, int64_t i)
{
    return in->amplitude ? std::hypot(static_cast<double>(in->Vr[i]), static_cast<double>(in->Vi[i]))
                         : static_cast<double>(in->Vr[i]);
}

// With amplitudes the change of |V|, (Vr dVr + Vi dVi) / |V|, stands for the
// change of Vr (0 when |V| is 0).
float Amplitude_Change(const Complex_Block_Inputs* in, int64_t i, double a, float dvr, float dvi)
{
    // For V = 3 + 4i with changes 1 and 2 the result is (3 * 1 + 4 * 2) / 5 = 2.2. The amplitude
    // has no derivative at 0, so such a datum gets zeros.
    if (a == 0.0)
        return 0.0f;
    return static_cast<float>((in->Vr[i] * static_cast<double>(dvr) + in->Vi[i] * static_cast<double>(dvi)) / a);
}

// The factor of the resistivity rows of datum i (0 when a divisor is 0).
double Res_Factor(const Complex_Block_Inputs* in, int64_t i)
{
    double D;
    // From amplitudes the apparent resistivity is |F| |V|.
    const double F = in->amplitude ? std::fabs(in->F[i]) : in->F[i];
    if (in->ohminv == 0) {
        // Dividing by R makes the row a relative change: with F / R = 0.5, a potential change of
        // 0.02 counts as 0.01.
        D = in->R[i] != 0.0f ? F / in->R[i] : 0.0;
    } else {
        // Weighted resistances and apparent resistivities: the data factor
        // (the resistance scale or the geometric factor) times the weight.
        D = F * (in->A ? in->A[i] : 1.0f);
    }
    if (in->error_type >= 1)
        D = in->W && in->W[i] != 0.0f ? D / in->W[i] : 0.0;
    // An overflow or a NaN from the inputs is turned into 0 as well, so that a single datum cannot
    // spread it through sums over the matrix.
    return std::isfinite(D) ? D : 0.0;
}

// The factor s / Vr^2 of the IP rows of datum i, with the IP error (0 when a
// divisor is 0).
double IP_Factor(const Complex_Block_Inputs* in, int64_t i)
{
    const double vr = Reference_Part(in, i);
    if (vr == 0.0)
        return 0.0;
    // For a reference part of 2 this is 0.25, and an ip_scale of 1000 would make the factor 250.
    // The inverse square is rounded to single precision before it is scaled.
    double f = static_cast<float>(1.0 / (vr * vr));
    f *= in->ip_scale;
    if (in->ip_error_type >= 1)
        f = in->Wp && in->Wp[i] != 0.0f ? f / in->Wp[i] : 0.0;
    return std::isfinite(f) ? f : 0.0;
}

}  // namespace

// The derivative dK/dx for the variable x in which the IP parameter is inverted; multiplying a
// column by it turns a derivative by K into one by x. With any other transform, x is K itself and
// the factor is 1.
float IP_Transform_Factor(const Complex_Block_Inputs* in, float K)
{
    switch (in->transform) {
    case 1:
        // For x = sqrt(K) the derivative is 2 sqrt(K), so K = 0.09 gives 0.6. A K of 0 or less has
        // no usable root and takes 2K.
        return K > 0.0f ? 2.0f * std::sqrt(K) : 2.0f * K;
    case 2:
        // For x = ln K the derivative is K.
        return K;
    case 3: {
        // K = lower + range * sin^2(x) keeps K between its limits, and dK/dx = range * sin(2x).
        // With limits 0 and 1 and K = 0.25, r is 0.5 and the factor is sin(60 degrees) = 0.866.
        const double range = static_cast<double>(in->upper) - in->lower;
        if (range == 0.0)
            return 0.0f;
        const double q = (K - in->lower) / range;
        const double r = q > 0.0 ? std::sqrt(q) : q;
        // Keeps asin inside its domain when K lies outside the limits. Above the upper limit the
        // factor comes out practically 0.
        const double rr = r > 1.0 ? 1.0 : r < -1.0 ? -1.0 : r;
        return static_cast<float>(range * std::sin(2.0 * std::asin(rr)));
    }
    default:
        return 1.0f;
    }
}

namespace {

// One row of the resistivity part, with respect to the resistivity (wrt_ip
// false) or to the IP parameter of every cell.
void Resistivity_Row(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr, const float* Gi,
                     bool wrt_ip, float* out)
{
    const double D = Res_Factor(in, i);
    const double a = Reference_Part(in, i);
#pragma omp parallel for schedule(static) if (m > 4096)
    // Each pass of the loop writes its own out[j] and reads shared input, so threads cannot
    // disturb one another. Rows of up to 4096 cells stay on one thread.
    for (int64_t j = 0; j < m; ++j) {
        float P, Q, Pk, Qk;
        Sigma_Derivatives(in->rho[j], in->K[j], &P, &Q, &Pk, &Qk);
        const float p = wrt_ip ? Pk : P, q = wrt_ip ? Qk : Q;
        // The real part of the product (Gr + iGi)(p + iq). The imaginary part, Gr q + Gi p, is
        // needed here just for amplitudes.
        float dvr = static_cast<float>(static_cast<double>(Gr[j]) * p - static_cast<double>(Gi[j]) * q);
        if (in->amplitude)
            dvr = Amplitude_Change(in, i, a, dvr,
                                   static_cast<float>(static_cast<double>(Gr[j]) * q + static_cast<double>(Gi[j]) * p));
        // Multiplying by rho gives the derivative by ln(rho), since d/d ln(rho) = rho d/d rho; the
        // IP columns take the factor of their transform instead.
        out[j] = wrt_ip ? static_cast<float>(dvr * D * IP_Transform_Factor(in, in->K[j]))
                        : static_cast<float>(dvr * static_cast<double>(in->rho[j]) * D);
    }
}

// One row of the IP part, likewise.
void IP_Row(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr, const float* Gi, bool wrt_ip,
            float* out)
{
    // Both factors belong to the datum and not to the cell, so they are found once before the loop
    // over cells.
    const double f = IP_Factor(in, i);
    const double vr = Reference_Part(in, i), vi = in->Vi[i];
#pragma omp parallel for schedule(static) if (m > 4096)
    for (int64_t j = 0; j < m; ++j) {
        float P, Q, Pk, Qk;
        Sigma_Derivatives(in->rho[j], in->K[j], &P, &Q, &Pk, &Qk);
        const float p = wrt_ip ? Pk : P, q = wrt_ip ? Qk : Q;
        float dvr = static_cast<float>(static_cast<double>(Gr[j]) * p - static_cast<double>(Gi[j]) * q);
        const float dvi = static_cast<float>(static_cast<double>(Gr[j]) * q + static_cast<double>(Gi[j]) * p);
        // dvr is replaced after dvi has been found, as the amplitude change needs both original
        // parts. From here vr and dvr both refer to |V|.
        if (in->amplitude)
            dvr = Amplitude_Change(in, i, vr, dvr, dvi);
        // The quotient rule for Vi / Vr, whose divisor Vr^2 is already in f. With Vr 2, Vi 0.1,
        // dVr 0.5 and dVi 0.3 the bracket is 0.6 - 0.05 = 0.55.
        const float t = static_cast<float>((dvi * vr - dvr * vi) * f);
        out[j] = wrt_ip ? static_cast<float>(static_cast<double>(t) * IP_Transform_Factor(in, in->K[j]))
                        : static_cast<float>(static_cast<double>(t) * in->rho[j]);
    }
}

}  // namespace

// The four routines from here on share one signature so that Block_Routines can hold them. Gr, Gi
// and out each point at one row of m values, and i picks the datum whose factors apply.
void Jacobian_Res_wrt_Res(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                          const float* Gi, float* out)
{
    Resistivity_Row(in, i, m, Gr, Gi, false, out);
}

void Jacobian_Res_wrt_IP(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                         const float* Gi, float* out)
{
    Resistivity_Row(in, i, m, Gr, Gi, true, out);
}

void Jacobian_IP_wrt_Res(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                         const float* Gi, float* out)
{
    IP_Row(in, i, m, Gr, Gi, false, out);
}

void Jacobian_IP_wrt_IP(const Complex_Block_Inputs* in, int64_t i, int64_t m, const float* Gr,
                        const float* Gi, float* out)
{
    IP_Row(in, i, m, Gr, Gi, true, out);
}

// ---- Layouts -----------------------------------------------------------------

int Complex_Layout_Of(const Inversion_Model* model)
{
    if (model->complex_ip_model == 1)
        return COMPLEX_LAYOUT_JOINT;
    return model->apparent_ip_in_res == 1 ? COMPLEX_LAYOUT_IP_IN_RES : COMPLEX_LAYOUT_SEPARATE;
}

namespace {

using Block_Routine = void (*)(const Complex_Block_Inputs*, int64_t, int64_t, const float*,
                               const float*, float*);
// The order is part of the file format: block k starts at row k * n of the first file, and
// Assemble_Joint_File finds its blocks by the same number, 0 for RR, 1 for RI, 2 for IR and 3 for
// II.
constexpr Block_Routine Block_Routines[4] = {Jacobian_Res_wrt_Res, Jacobian_Res_wrt_IP,
                                             Jacobian_IP_wrt_Res, Jacobian_IP_wrt_IP};

// The output files a failed conversion must not leave behind.
void Remove_Layout_Outputs(Complex_Layout* st)
{
    // The files are closed before they are deleted, and slots without a name are passed over.
    Close(&st->fd_first, nullptr);
    Close(&st->fd_ir, nullptr);
    Close(&st->fd_ip, nullptr);
    const Inversion_Model* model = st->model;
    for (int slot : {Slot_Gradarra2, Slot_Gradarra3, Slot_Gradarra4, Slot_Gradarra_Cmplx, Slot_Grrowtip})
        if (Slot(model, slot)[0] != '\0')
            Delete_Buffer_File(Slot(model, slot));
    // With icg 0 the resorted files are outputs of this conversion too; a half-written one would
    // otherwise pass for a finished matrix.
    if (st->model_order) {
        Delete_Buffer_File(Slot(model, Slot_Gradmatrix));
        Delete_Buffer_File(Slot(model, Slot_Gradmatrix_Bpp));
    }
    // Must be cleared together with the files, since the readers below skip their work when it is
    // 1.
    st->model->complex_jacobian_saved = 0;
}

// The common way out after a failure, with the error value as its result so that callers can
// return it directly. Clearing started makes a later call begin a new conversion.
int Layout_Fail(Complex_Layout* st)
{
    Remove_Layout_Outputs(st);
    Free_Array(&st->work);
    st->started = 0;
    return 1;
}

// Sets the layout, the order and the sums anew and opens the output files that the layout needs.
// started is set at the end, when there is something for Complex_Layout_Release to remove.
int Layout_Begin(Complex_Layout* st, int64_t capacity)
{
    Inversion_Model* model = st->model;
    model->complex_jacobian_saved = 0;
    st->layout = Complex_Layout_Of(model);
    st->model_order = model->icg == 0 ? 1 : 0;
    st->converted = 0;
    st->sum_res = 0;
    st->sum_ip = 0;
    // At least one row, so that the loop in Layout_Add moves forward even when the capacity passed
    // in is 0.
    st->work_rows = capacity < 1 ? 1 : capacity;
    // No file has been opened yet, so this failure returns directly instead of through
    // Layout_Fail.
    if (Alloc_Array(&st->work, st->work_rows * st->m + 1) != 0) {
        Report_Box(st->report, REPORT_NO_BEEP,
                   "Insufficient memory space to use the direct\ncalculation of complex Jacoban "
                   "matrices.\nDisable this option for thsi data set.",
                   "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        return 1;
    }
    const char* first = Slot(model, Slot_Gradarra2);
    st->fd_first = Create_Output(first);
    if (st->fd_first < 0) {
        Report_Complex_File_Error("creating", first, st->report);
        return Layout_Fail(st);
    }
    if (st->layout != COMPLEX_LAYOUT_JOINT) {
        st->fd_ip = Create_Output(Slot(model, Slot_Grrowtip));
        if (st->fd_ip < 0) {
            Report_Complex_File_Error("creating", Slot(model, Slot_Grrowtip), st->report);
            return Layout_Fail(st);
        }
    }
    // The IR rows have a file of their own while rows arrive, because RR and IR rows come in turn;
    // Append_IR_Rows joins them at the end.
    if (st->layout == COMPLEX_LAYOUT_IP_IN_RES) {
        st->fd_ir = Create_Output(Slot(model, Slot_Gradarra4));
        if (st->fd_ir < 0) {
            Report_Complex_File_Error("creating", Slot(model, Slot_Gradarra4), st->report);
            return Layout_Fail(st);
        }
    }
    st->started = 1;
    return 0;
}

// The rows of one block for `count` data into st->work (at most work_rows
// data at a time); with sum, their absolute values added in order.
void Block_Rows(Complex_Layout* st, int k, int64_t start, int64_t count, const float* Gr,
                const float* Gi, float* sum)
{
    const int64_t m = st->m;
    // The sum is single precision and depends on the order of addition. It is therefore taken
    // outside the parallel loop, and the number of threads does not change it.
    for (int64_t r = 0; r < count; ++r) {
        float* out = st->work + r * m;
        Block_Routines[k](st->in, start + r, m, Gr + r * m, Gi + r * m, out);
        if (sum)
            for (int64_t j = 0; j < m; ++j)
                *sum += std::fabs(out[j]);
    }
}

int Layout_Add(Complex_Layout* st, int64_t start, int64_t count, const float* Gr, const float* Gi)
{
    const int64_t m = st->m, n = st->n;
    // Rows are placed by their number, and Layout_Finish just compares a count, so a gap or a
    // repeated load has to be caught here.
    if (start != st->converted || start + count > n) {
        Report_Error(st->report, "The rows of the complex Jacobian do not follow one another.", "Error Message");
        return Layout_Fail(st);
    }
    // Loads larger than the work buffer go in pieces.
    for (int64_t done = 0; done < count;) {
        // With 250 rows loaded and room for 100, the pieces are 100, 100 and 50.
        const int64_t c = count - done < st->work_rows ? count - done : st->work_rows;
        const float* gr = Gr + done * m;
        const float* gi = Gi + done * m;
        const int64_t at = start + done;
        int bad = 0;
        if (st->layout == COMPLEX_LAYOUT_JOINT) {
            for (int k = 0; k < 4 && !bad; ++k) {
                if (k == 3)
                    Show_Status_Progress("Jacobian ip wrt ip", 0.75f);
                Block_Rows(st, k, at, c, gr, gi, nullptr);
                // The four blocks lie one after another, each n rows of m values. With n = 100 and
                // m = 10, row 5 of block 2 starts at value (200 + 5) * 10 = 2050.
                bad = Write_At(st->fd_first, (k * n + at) * m, st->work, c * m);
            }
        } else {
            // The sums cover the RR and II blocks alone, as the two mean values are taken from
            // them; the IR rows are left out.
            Block_Rows(st, 0, at, c, gr, gi, &st->sum_res);
            bad = Write_At(st->fd_first, at * m, st->work, c * m);
            if (!bad && st->layout == COMPLEX_LAYOUT_IP_IN_RES) {
                Block_Rows(st, 2, at, c, gr, gi, nullptr);
                bad = Write_At(st->fd_ir, at * m, st->work, c * m);
            }
            if (!bad) {
                Block_Rows(st, 3, at, c, gr, gi, &st->sum_ip);
                bad = Write_At(st->fd_ip, at * m, st->work, c * m);
            }
        }
        if (bad) {
            Report_Complex_File_Error("writing", Slot(st->model, Slot_Gradarra2), st->report);
            return Layout_Fail(st);
        }
        done += c;
        // Advanced after each written piece, so it is both the next row expected and the test for
        // completeness.
        st->converted += c;
    }
    return 0;
}

// The joint file from the four blocks of gradarra2.bin: 2n rows of 2m values
// (RR RI, then IR II) into target.
int Assemble_Joint_File(Complex_Layout* st, const char* target)
{
    const int64_t m = st->m, n = st->n;
    const int64_t g = st->work_rows;
    float* rows = nullptr;
    if (Alloc_Array(&rows, 2 * g * m + 1) != 0) {
        Report_Allocation(st->report, "the complex Jacobian rows", static_cast<size_t>(8 * g * m));
        return 1;
    }
    const char* source = Slot(st->model, Slot_Gradarra2);
    const int in = Open_Input(source);
    // The target is created after the source has opened, so a missing source does not cost an
    // existing target.
    const int out = in >= 0 ? Create_Output(target) : -1;
    int bad = in < 0 || out < 0;
    Show_Status_Message("Resorting complex resistivity Jacobian values");
    // Rounded up: 250 rows in chunks of 100 make 3, the last holding 50.
    const int64_t chunks = (n + g - 1) / g;
    for (int half = 0; half < 2 && !bad; ++half)
        for (int64_t c = 0; c < chunks && !bad; ++c) {
            char text[96];
            snprintf(text, sizeof text, "Resorting Complex Jacobian values %d %.1f", half + 1,
                     50.0 * half + 50.0 * c / chunks);
            Show_Status_Progress(text, 0.5f * half + 0.5f * c / chunks);
            const int64_t r0 = c * g, count = (c == chunks - 1) ? n - r0 : g;
            // Left block into the first m of each row, right block after it.
            for (int side = 0; side < 2 && !bad; ++side) {
                // Half 0 joins blocks 0 and 1, half 1 joins blocks 2 and 3.
                const int64_t block = 2 * half + side;
                bad = Read_At(in, (block * n + r0) * m, st->work, count * m);
                // Row r of the result is 2m values wide, so with m = 10 the right half of row 3
                // starts at value 3 * 20 + 10 = 70.
                for (int64_t r = 0; r < count && !bad; ++r)
                    std::memcpy(rows + r * 2 * m + side * m, st->work + r * m, sizeof(float) * m);
            }
            if (!bad)
                bad = Write_At(out, (half * n + r0) * 2 * m, rows, count * 2 * m);
        }
    int failed = 0;
    int a = in, b = out;
    Close(&a, nullptr);
    Close(&b, &failed);
    Free_Array(&rows);
    if (bad || failed) {
        Report_Complex_File_Error(in < 0 ? "reading" : "writing", in < 0 ? source : target, st->report);
        return 1;
    }
    return 0;
}

// Appends the IR rows of gradarra4.bin to the RR rows of gradarra2.bin.
int Append_IR_Rows(Complex_Layout* st)
{
    const int64_t m = st->m, n = st->n, g = st->work_rows;
    const char* ir = Slot(st->model, Slot_Gradarra4);
    int in = Open_Input(ir);
    int bad = in < 0;
    const int64_t chunks = (n + g - 1) / g;
    for (int64_t c = 0; c < chunks && !bad; ++c) {
        char text[96];
        snprintf(text, sizeof text, "Appending complex Jacobian values %.1f", 100.0 * c / chunks);
        Show_Status_Progress(text, static_cast<float>(c) / chunks);
        const int64_t r0 = c * g, count = (c == chunks - 1) ? n - r0 : g;
        // IR row r0 becomes row n + r0, directly behind the n RR rows, which gives 2n rows of m
        // values. A failed read skips the write.
        bad = Read_At(in, r0 * m, st->work, count * m) ||
              Write_At(st->fd_first, (n + r0) * m, st->work, count * m);
    }
    Close(&in, nullptr);
    if (bad) {
        Report_Complex_File_Error("appending", ir, st->report);
        return 1;
    }
    Delete_Buffer_File(ir);
    return 0;
}

int Layout_Finish(Complex_Layout* st)
{
    Inversion_Model* model = st->model;
    const int64_t m = st->m, n = st->n;
    // A finish after too few rows would leave a file with gaps, so the conversion is given up and
    // its files are removed.
    if (st->converted != n) {
        Report_Error(st->report, "The complex Jacobian is incomplete.", "Error Message");
        return Layout_Fail(st);
    }
    int failed = 0;
    if (st->layout == COMPLEX_LAYOUT_JOINT) {
        // The four blocks are closed before they are read back, so that a late write error is
        // found while it can still stop the conversion.
        Close(&st->fd_first, &failed);
        if (failed) {
            Report_Complex_File_Error("writing", Slot(model, Slot_Gradarra2), st->report);
            return Layout_Fail(st);
        }
        // icg 0 reads the joint file in model order: the data-order file
        // goes through a transpose.
        const char* joint = Slot(model, Slot_Gradarra_Cmplx);
        // In model order the assembled file is just the input of the transpose, so it goes to a
        // different slot from the final joint file.
        const char* target = st->model_order ? Slot(model, Slot_Gradarra3) : joint;
        if (Assemble_Joint_File(st, target) != 0)
            return Layout_Fail(st);
        Delete_Buffer_File(Slot(model, Slot_Gradarra2));
        if (st->model_order && Resort_Jacobian(0, 2 * m, 2 * n, target, joint, st->report) != 0)
            return Layout_Fail(st);
    } else {
        if (st->layout == COMPLEX_LAYOUT_IP_IN_RES) {
            Close(&st->fd_ir, &failed);
            // The order matters: the IR file is closed, then appended through fd_first, and
            // fd_first itself is closed after that.
            if (failed || Append_IR_Rows(st) != 0)
                return Layout_Fail(st);
        }
        Close(&st->fd_first, &failed);
        Close(&st->fd_ip, &failed);
        if (failed) {
            Report_Complex_File_Error("writing", Slot(model, Slot_Gradarra2), st->report);
            return Layout_Fail(st);
        }
        const char* grrowt = Slot(model, Slot_Grrowt);
        Delete_Buffer_File(grrowt);
        // The finished rows take the place of the row file by a rename, which avoids copying them.
        if (rename(Slot(model, Slot_Gradarra2), grrowt) != 0) {
            Report_Complex_File_Error("renaming", grrowt, st->report);
            return Layout_Fail(st);
        }
        // The appended IR rows are transposed together with the RR rows; the IP file has n rows in
        // either layout.
        const int64_t rows = st->layout == COMPLEX_LAYOUT_IP_IN_RES ? 2 * n : n;
        if (st->model_order &&
            (Resort_Jacobian(0, m, rows, grrowt, Slot(model, Slot_Gradmatrix), st->report) != 0 ||
             Resort_Jacobian(0, m, n, Slot(model, Slot_Grrowtip), Slot(model, Slot_Gradmatrix_Bpp),
                             st->report) != 0)) {
            // The renamed file is not among those Layout_Fail removes, so it is deleted here
            // first.
            Delete_Buffer_File(grrowt);
            return Layout_Fail(st);
        }
        // The mean absolute value of one n by m block: a sum of 50 over 10 cells and 100 data
        // gives 0.05.
        model->mean_abs_jacobian_res = st->sum_res / static_cast<float>(m) / static_cast<float>(n);
        model->mean_abs_jacobian_ip = st->sum_ip / static_cast<float>(m) / static_cast<float>(n);
        // Set last, when the files are in place. The joint layout leaves it at 0, so the blocks
        // are later taken from the joint file.
        model->complex_jacobian_saved = 1;
    }
    Free_Array(&st->work);
    st->started = 0;
    return 0;
}

}  // namespace

// Called once for each load of rows. The first call opens the files and fixes the work buffer from
// capacity, and a call with phase 1 finishes them after adding its rows; it may bring none. Times
// add up over the calls of one conversion.
int Modify_Jacobian_cmplx_in_place(Complex_Layout* st, int phase, int64_t capacity, int64_t count,
                                   int64_t start, const float* Gr, const float* Gi)
{
    const auto clock = std::chrono::steady_clock::now();
    Show_Status_Message("Calculating complex Jacobian values in place");
    if (!st->started) {
        st->model->complex_conversion_seconds = 0;
        if (Layout_Begin(st, capacity) != 0)
            return 1;
    }
    int rc = 0;
    if (count > 0)
        rc = Layout_Add(st, start, count, Gr, Gi);
    if (rc == 0 && phase == 1)
        rc = Layout_Finish(st);
    st->model->complex_conversion_seconds += static_cast<float>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count());
    return rc;
}

// To be called after success as well as failure. A finished or failed conversion has started at 0
// and keeps its files as they are, while one broken off midway has its outputs removed.
void Complex_Layout_Release(Complex_Layout* st)
{
    if (st->started)
        Remove_Layout_Outputs(st);
    Close(&st->fd_first, nullptr);
    Close(&st->fd_ir, nullptr);
    Close(&st->fd_ip, nullptr);
    Free_Array(&st->work);
    st->started = 0;
}

int Calculate_Complex_Jacobian(Inversion_Model* model, const Complex_Block_Inputs* in, int64_t n,
                               int64_t m, const char* row_path, const char* row_i_path,
                               Run_Report* report)
{
    const auto clock = std::chrono::steady_clock::now();
    Show_Status_Message("Calculating complex Jacobian values");
    model->complex_jacobian_saved = 0;
    // Wide models get fewer rows per block to limit the buffer: 60000 cells give 4096 rows.
    int64_t h = m <= 50000 ? 8192 : m <= 100000 ? 4096 : m <= 200000 ? 2048 : m <= 400000 ? 1024 : 512;
    // Never more than half the data, rounded up: 1001 data give blocks of at most 501 rows, so two
    // blocks cover them.
    if (h > (n + 1) / 2)
        h = (n + 1) / 2;
    if (h < 1)
        h = 1;
    float* rows = nullptr;
    // One buffer for both parts, the real rows in its first h * m values and the imaginary rows
    // behind them. If it does not fit, half the rows are tried once.
    if (Alloc_Array(&rows, 2 * h * m + 1) != 0) {
        h = h / 2 < 1 ? 1 : h / 2;
        if (Alloc_Array(&rows, 2 * h * m + 1) != 0) {
            char text[256];
            snprintf(text, sizeof text,
                     "Insufficient memory to calculate complex\nJacobian values with buffer size\nof "
                     "%lld and number of model cells %lld.",
                     static_cast<long long>(h), static_cast<long long>(m));
            Report_Box(report, REPORT_NO_BEEP, text, "Jacobian Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
            return 1;
        }
    }
    Complex_Layout st;
    st.model = model;
    st.in = in;
    st.n = n;
    st.m = m;
    st.report = report;
    int fr = Open_Input(row_path);
    int fi = Open_Input(row_i_path);
    int rc = 0;
    if (fr < 0 || fi < 0) {
        Report_Complex_File_Error("opening", fr < 0 ? row_path : row_i_path, report);
        rc = 1;
    }
    // The work buffer is given the same h rows as the blocks, so each Layout_Add below is done in
    // one piece.
    if (rc == 0)
        rc = Layout_Begin(&st, h);
    const int64_t blocks = (n + h - 1) / h;
    for (int64_t b = 0; b < blocks && rc == 0; ++b) {
        char text[96];
        snprintf(text, sizeof text, "Calculating complex Jacobian values %.1f", 100.0 * b / blocks);
        Show_Status_Progress(text, static_cast<float>(b) / blocks);
        const int64_t r0 = b * h, count = b == blocks - 1 ? n - r0 : h;
        if (Read_At(fr, r0 * m, rows, count * m) != 0 || Read_At(fi, r0 * m, rows + h * m, count * m) != 0) {
            Report_Complex_File_Error("reading", row_path, report);
            rc = 1;
            break;
        }
        rc = Layout_Add(&st, r0, count, rows, rows + h * m);
    }
    Close(&fr, nullptr);
    Close(&fi, nullptr);
    if (rc == 0)
        rc = Layout_Finish(&st);
    // After a read error the conversion is still marked as started, and this call removes its
    // outputs; after Layout_Finish it finds nothing to undo.
    Complex_Layout_Release(&st);
    Free_Array(&rows);
    // The derivative rows are used up; after a failure they would be taken
    // for a Jacobian.
    Delete_Buffer_File(row_i_path);
    // Release does not clear the layout, so it can still be read here. If Layout_Begin never ran,
    // rc is already 1 and decides alone. In the other layouts a successful run leaves this path
    // untouched.
    if (rc != 0 || st.layout == COMPLEX_LAYOUT_JOINT)
        Delete_Buffer_File(row_path);
    if (rc == 0)
        Show_Status_Progress("Calculating complex Jacobian values 100.0", 1.0f);
    model->complex_conversion_seconds = static_cast<float>(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count());
    return rc;
}

// ---- Extraction --------------------------------------------------------------

namespace {

// The block of a matrix file that Extract_Block copies into a file of its own.
struct Block_Extraction {
    const char* source = nullptr;  // matrix file of Cf values per row
    int64_t Cf = 0;
    int64_t r0 = 0, r1 = 0;        // rows r0 .. r1 - 1
    int64_t c0 = 0, c1 = 0;        // columns c0 .. c1 - 1
    int64_t sum_rows = 0;          // entries summed: row < sum_rows and column < sum_cols
    int64_t sum_cols = 0;
    const char* target = nullptr;
    int64_t g = 1;                 // rows per chunk
    const char* status = "";       // status text, followed by the percentage done
};

// The block into its target file (row by row); the absolute values of
// the entries with row < sum_rows and column < sum_cols are added to *sum in
// order. In chunks of g rows (one chunk when g is the row count). 0, or 1
// after a report.
int Extract_Block(const Block_Extraction* block, float* sum, Run_Report* report)
{
    const char* source = block->source;
    const char* target = block->target;
    const int64_t Cf = block->Cf, r0 = block->r0, r1 = block->r1, c0 = block->c0, c1 = block->c1;
    const int64_t sum_rows = block->sum_rows, sum_cols = block->sum_cols;
    int64_t g = block->g;
    const int64_t rows = r1 - r0, cols = c1 - c0;
    // Held between 1 and the number of rows, which keeps the buffers no larger than needed and the
    // division into chunks valid.
    if (g > rows)
        g = rows;
    if (g < 1)
        g = 1;
    float* chunk = nullptr;
    float* out = nullptr;
    // chunk holds whole source rows of Cf values and out just the wanted columns, since the file
    // is read by full rows.
    if (Alloc_Array(&chunk, g * Cf + 1) != 0 || Alloc_Array(&out, g * cols + 1) != 0) {
        Free_Array(&chunk);
        Report_Allocation(report, "the complex Jacobian extraction", static_cast<size_t>(4 * g * (Cf + cols)));
        return 1;
    }
    int in = Open_Input(source);
    int out_fd = in >= 0 ? Create_Output(target) : -1;
    // 1 stands for a failure of the source and 2 for one of the target; the message at the end
    // picks its wording and path by it.
    int bad = in < 0 ? 1 : out_fd < 0 ? 2 : 0;
    const int64_t chunks = (rows + g - 1) / g;
    for (int64_t k = 0; k < chunks && bad == 0; ++k) {
        char text[96];
        snprintf(text, sizeof text, "%s %.2f%%", block->status, 100.0 * k / chunks);
        Show_Status_Progress(text, static_cast<float>(k) / chunks);
        const int64_t a = r0 + k * g, count = k == chunks - 1 ? r1 - a : g;
        if (Read_At(in, a * Cf, chunk, count * Cf) != 0) {
            bad = 1;
            break;
        }
        for (int64_t r = 0; r < count; ++r) {
            const float* from = chunk + r * Cf + c0;
            float* to = out + r * cols;
            std::memcpy(to, from, sizeof(float) * cols);
            // a + r is the row number in the source, not in the block. When IR rows are copied
            // along with RR rows, the limits therefore keep them out of the mean.
            if (a + r < sum_rows)
                for (int64_t j = 0; j < cols && c0 + j < sum_cols; ++j)
                    *sum += std::fabs(to[j]);
        }
        if (Write_At(out_fd, (a - r0) * cols, out, count * cols) != 0)
            bad = 2;
    }
    int failed = 0;
    Close(&in, nullptr);
    Close(&out_fd, &failed);
    Free_Array(&chunk);
    Free_Array(&out);
    if (bad || failed) {
        Report_Complex_File_Error(bad == 1 ? "reading" : "writing", bad == 1 ? source : target, report);
        // A partly written block would have the right name but too few rows, so it is removed.
        Delete_Buffer_File(target);
        return 1;
    }
    return 0;
}

// Rows per chunk: all of them when 16 bytes per value of the two blocks fit
// the run's budget, else half the data, at most 8192 (4096 for wide rows).
int64_t Extraction_Rows(const System_Info_Record* si, int64_t n, int64_t m, int64_t rows)
{
    // For 1000 data and 5000 cells the test value is 80000004 bytes; a larger budget lets the
    // block pass in one chunk.
    if (16.0 * n * m + 4 < static_cast<double>(si->Block_Budget_Bytes))
        return rows;
    // For 20000 data and 40000 cells, half the data is 10000, which the cap brings down to 4096.
    int64_t g = n / 2;
    const int64_t cap = m <= 32768 ? 8192 : 4096;
    return g > cap ? cap : g < 1 ? 1 : g;
}

}  // namespace

int Read_Save_Complex_Jacobian(const System_Info_Record* si, Inversion_Model* model, int series,
                               int64_t n, int64_t m, float* mean, Run_Report* report)
{
    // The separate files exist already, so the stored mean is handed back and no file is read.
    if (model->complex_jacobian_saved == 1) {
        *mean = model->mean_abs_jacobian_res;
        return 0;
    }
    *mean = 0;
    // For later series nothing is extracted, and the mean stays 0.
    if (series > 1)
        return 0;
    if (n < 1 || m < 1)
        return 1;
    const int both = model->apparent_ip_in_res == 1;
    float sum = 0;
    int rc;
    Show_Status_Progress("Complex Resistivity Jacobian", 0.0f);
    Block_Extraction block;
    block.source = Slot(model, Slot_Gradarra_Cmplx);
    if (model->icg == 0) {
        // Model order, 2m rows of 2n values: rows 0 .. m - 1, the first n (or
        // 2n) values of each.
        block.Cf = 2 * n;
        block.r0 = 0;
        block.r1 = m;
        block.c0 = 0;
        block.c1 = both ? 2 * n : n;
        block.sum_rows = m;
        block.sum_cols = n;
        block.target = Slot(model, Slot_Gradmatrix);
        block.g = Extraction_Rows(si, n, m, m);
        block.status = "Complex Resistivity Jacobian A";
    } else {
        // In data order the same blocks are the left m columns: rows 0 to n - 1 for RR, and the
        // next n rows for IR when both are wanted.
        block.Cf = 2 * m;
        block.r0 = 0;
        block.r1 = both ? 2 * n : n;
        block.c0 = 0;
        block.c1 = m;
        // Limits the mean to the RR block even when 2n rows are copied.
        block.sum_rows = n;
        block.sum_cols = m;
        block.target = Slot(model, Slot_Grrowt);
        block.g = Extraction_Rows(si, n, m, both ? 2 * n : n);
        block.status = "Complex Resistivity Jacobian B";
    }
    rc = Extract_Block(&block, &sum, report);
    Show_Status_Progress("Complex Resistivity Jacobian", 1.0f);
    if (rc != 0)
        return 1;
    *mean = sum / static_cast<float>(m) / static_cast<float>(n);
    return 0;
}

int Derive_IP_Jacobian(const System_Info_Record* si, Inversion_Model* model, int series, int64_t N,
                       int64_t M, const char* source, float* mean, Run_Report* report)
{
    if (model->complex_jacobian_saved == 1) {
        *mean = model->mean_abs_jacobian_ip;
        return 0;
    }
    *mean = 0;
    const char* grrowtip = Slot(model, Slot_Grrowtip);
    // The file is copied as one long row, so its shape need not be known. The mean stays 0 on this
    // path.
    if (series > 1) {
        // The merged IP Jacobian of the series replaces the IP row file.
        int64_t size = 0;
        float* all = nullptr;
        // The steps run in order and stop at the first failure: the size must be known and divide
        // into 4-byte values before the array is allocated.
        int rc = Get_File_Size(source, &size) != 0 || size % 4 != 0 ||
                 Alloc_Array(&all, size / 4 + 1) != 0 ? 1 : 0;
        if (rc == 0)
            rc = Read_Matrix_File(source, all, 1, size / 4, report) != 0 ||
                 Save_Jacobian_Matrix_File(grrowtip, all, 1, size / 4, report) != 0;
        Free_Array(&all);
        if (rc != 0)
            Report_Complex_File_Error("copying", source, report);
        return rc;
    }
    if (N < 1 || M < 1)
        return 1;
    float sum = 0;
    int rc;
    Show_Status_Progress("IP Jacobian", 0.0f);
    Block_Extraction block;
    block.source = source;
    block.status = "IP jacobian";
    if (model->icg == 0) {
        // In model order the IP block is the lower right quarter: with N = 100 and M = 10, rows 10
        // to 19 and columns 100 to 199 of a file with 200 values per row.
        block.Cf = 2 * N;
        block.r0 = M;
        block.r1 = 2 * M;
        block.c0 = N;
        block.c1 = 2 * N;
        // The limits are those of the whole matrix, so each copied entry counts towards the mean.
        block.sum_rows = 2 * M;
        block.sum_cols = 2 * N;
        block.target = Slot(model, Slot_Gradmatrix_Bpp);
        block.g = Extraction_Rows(si, N, M, M);
    } else {
        // In data order the same quarter lies in rows N to 2N - 1 and columns M to 2M - 1, and it
        // goes to the IP row file.
        block.Cf = 2 * M;
        block.r0 = N;
        block.r1 = 2 * N;
        block.c0 = M;
        block.c1 = 2 * M;
        block.sum_rows = 2 * N;
        block.sum_cols = 2 * M;
        block.target = grrowtip;
        block.g = Extraction_Rows(si, N, M, N);
    }
    rc = Extract_Block(&block, &sum, report);
    Show_Status_Progress("IP Jacobian", 1.0f);
    if (rc != 0)
        return 1;
    *mean = sum / static_cast<float>(M) / static_cast<float>(N);
    return 0;
}
