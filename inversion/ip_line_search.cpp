// The IP line search: the predicted IP misfit, its bracketing and
// minimisation, and the linearised change of the calculated IP
// (inversion/ip_update.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "inversion/ip_update.h"
#include "inversion/iteration_steps.h"
#include "jacobian/jacobian_files.h"
#include "inversion/run_report.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/binary_io.h"
#include "shell/error_boxes.h"
#include "shell/inversion_model.h"
#include "shell/status.h"
#include "shell/system_info.h"

// Models every residual as a parabola in the step length s and takes the root mean square as the
// misfit, so a length can be tried without a forward model. Bracket_Line_Search_Minimum walks
// downhill on that misfit until three points enclose a minimum, and Brent_Line_Search_Minimum
// narrows such a triplet to a step. Calculate_Line_Search is separate from both: it multiplies the
// Jacobian by a step vector into d, through one of three readers chosen by how the matrix is
// stored. Nothing is kept between calls.
float Predicted_IP_Misfit(float s, int64_t ndata, const float* r0, const float* r1, const float* d)
{
    // Each term is formed in double precision and squared in single, as the
    // misfits of the IP iterations always were.
    float sum = 0.0f;
    const double ds = s;
    for (int64_t i = 0; i < ndata; ++i) {
        // The parabola equals r0 at s = 0 and r1 at s = 1, and has slope d at s = 0. With r0 = 2,
        // r1 = 1, d = -2 and s = 0.5 it gives 2 - 1 + 0.25 * 1 = 1.25.
        const float t = static_cast<float>(r0[i] + ds * d[i] +
                                           ds * ds * (static_cast<double>(r1[i]) - r0[i] - d[i]));
        sum += t * t;
    }
    // Without data the division below would be 0/0, so the misfit is given as zero.
    if (ndata < 1)
        return 0.0f;
    return std::sqrt(sum / static_cast<float>(ndata));
}

// Reads only x1 and x2 as starting points and overwrites all six fields. Steps grow by the golden
// ratio or jump to the vertex of a parabola through the last three points, until the misfit stops
// falling.
void Bracket_Line_Search_Minimum(Line_Search_Bracket* bracket, int64_t ndata, const float* r0, const float* r1,
                                 const float* d)
{
    constexpr float gold = 1.618034f, limit = 100.0f, tiny = 1e-20f;
    float a = bracket->x1, b = bracket->x2;
    float fa = Predicted_IP_Misfit(a, ndata, r0, r1, d);
    float fb = Predicted_IP_Misfit(b, ndata, r0, r1, d);
    // Makes a to b the downhill direction, which may turn the search to negative steps: from 0 and
    // 1 with the higher misfit at 1, the third point is 0 - 1.618 = -1.618.
    if (fb > fa) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    float c = b + gold * (b - a);
    float fc = Predicted_IP_Misfit(c, ndata, r0, r1, d);
    while (fb > fc) {
        const float r = (b - a) * (fb - fc);
        const float q = (b - c) * (fb - fa);
        const float diff = q - r;
        // Keeps the sign of diff but holds its size at 1e-20 or more, so three points on a
        // straight line do not divide by zero.
        const float denom = diff > 0.0f ? std::max(std::fabs(diff), tiny) : -std::max(std::fabs(diff), tiny);
        float u = b - ((b - c) * q - (b - a) * r) / (2.0f * denom);
        // Limits one extrapolation to 100 times the interval b to c: b = 1 and c = 2.618 give
        // about 162.8.
        const float ulim = b + limit * (c - b);
        float fu;
        if ((b - u) * (u - c) > 0.0f) {
            fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
            // The vertex lies between b and c and is lower than both, so b, u, c is the bracket.
            if (fu < fc) {
                a = b;
                b = u;
                fa = fb;
                fb = fu;
                break;
            }
            // The misfit rises again before c, so a, b, u is the bracket.
            if (fu > fb) {
                c = u;
                fc = fu;
                break;
            }
            u = c + gold * (c - b);
            fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
        } else if ((c - u) * (u - ulim) > 0.0f) {
            fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
            // Still falling beyond c: move on one point here and take a further golden step, so
            // that the shift at the loop's end leaves the three newest points.
            if (fu < fc) {
                b = c;
                c = u;
                fb = fc;
                fc = fu;
                u = c + gold * (c - b);
                fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
            }
        } else if ((u - ulim) * (ulim - c) >= 0.0f) {
            u = ulim;
            fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
        } else {
            // The vertex lies behind b, against the downhill direction, so it is ignored for a
            // plain golden step.
            u = c + gold * (c - b);
            fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
        }
        a = b;
        b = c;
        c = u;
        fa = fb;
        fb = fc;
        fc = fu;
    }
    // x2 lies between the other two and its misfit is no higher than theirs, but x1 may be larger
    // than x3.
    bracket->x1 = a;
    bracket->x2 = b;
    bracket->x3 = c;
    bracket->f1 = fa;
    bracket->f2 = fb;
    bracket->f3 = fc;
}

// Expects x2 inside x1 and x3, which may come in either order. x holds the best point so far, w
// the second best and v the earlier w; if 100 iterations do not converge, the best point is still
// returned.
float Brent_Line_Search_Minimum(float x1, float x2, float x3, float tol, float* best_step,
                                int64_t ndata, const float* r0, const float* r1, const float* d)
{
    constexpr float golden = 0.381966f, zeps = 1e-10f;
    constexpr int max_iterations = 100;
    float low = std::min(x1, x3), high = std::max(x1, x3);
    float x = x2, w = x2, v = x2;
    float fx = Predicted_IP_Misfit(x2, ndata, r0, r1, d);
    float fw = fx, fv = fx;
    float e = 0.0f, dd = 0.0f;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
        const float xm = 0.5f * (low + high);
        // The tolerance is relative to x; zeps keeps it above zero when x is zero.
        const float tol1 = tol * std::fabs(x) + zeps;
        const float tol2 = 2.0f * tol1;
        // True once both ends lie within tol2 of x. With tol = 0.01 and x = 1, that is 0.02 on
        // either side.
        if (std::fabs(x - xm) <= tol2 - 0.5f * (high - low))
            break;
        bool golden_step = true;
        // e is the step before last; it starts at zero, so the first pass always takes a golden
        // section.
        if (std::fabs(e) > tol1) {
            const float r = (x - w) * (fx - fv);
            float q = (x - v) * (fx - fw);
            float p = (x - v) * q - (x - w) * r;
            q = 2.0f * (q - r);
            if (q > 0.0f)
                p = -p;
            q = std::fabs(q);
            const float etemp = e;
            e = dd;
            // The parabola is used only if its step is under half the step before last and lands
            // strictly inside the interval. A zero q fails the first test, so p / q never divides
            // by zero.
            if (!(std::fabs(p) >= std::fabs(0.5f * q * etemp) || p <= q * (low - x) || p >= q * (high - x))) {
                golden_step = false;
                dd = p / q;
                const float u = x + dd;
                if (u - low < tol2 || high - u < tol2)
                    dd = xm > x ? tol1 : -tol1;
            }
        }
        if (golden_step) {
            // Goes into the longer part of the interval: for 0 to 1 with x = 0.382, e = 0.618 and
            // the step is 0.236, giving u = 0.618.
            e = x >= xm ? low - x : high - x;
            dd = golden * e;
        }
        // Trial points stay at least tol1 from x, since closer ones would not show a meaningful
        // difference in misfit.
        const float u = std::fabs(dd) >= tol1 ? x + dd : (dd > 0.0f ? x + tol1 : x - tol1);
        const float fu = Predicted_IP_Misfit(u, ndata, r0, r1, d);
        if (fu <= fx) {
            // u is the new best, so the old x becomes the end on the side away from it.
            if (u >= x)
                low = x;
            else
                high = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                low = u;
            else
                high = u;
            // At the start x, w and v coincide; the equality tests let u replace such duplicates
            // even when its misfit is higher.
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    *best_step = x;
    return fx;
}

namespace {

void Report_Line_Search_Error(System_Info_Record* system, int unattended, const char* path,
                              Window_Handle window)
{
    char text[1200];
    std::snprintf(text, sizeof text, "Line search error %s\n", path);
    Error_Beep();
    Report_Run_Message(system, unattended, text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION,
                       "The following error has occurred.", text, "The inversion routine will now stop.",
                       window);
}

// At least one row, since the callers divide by the result and advance their loops by it: one
// datum gives 1 / 2 = 0, raised to 1. At most 1024 limits the buffer.
int64_t Block_Rows(int64_t candidate)
{
    return std::max<int64_t>(1, std::min<int64_t>(candidate, 1024));
}

// Data-order rows: d_r = sum over j of J[r][j] step_j (assigned).
int Line_Search_Rows(System_Info_Record* system, const IP_Line_Search_Jacobian* q, int unattended,
                     float* d, const float* step, Window_Handle window)
{
    const int64_t n = q->ndata, m = q->nparameters;
    const int64_t rows = Block_Rows(n / 2);
    float* block = nullptr;
    float* out = nullptr;
    if (Alloc_Array(&block, rows * m + 1) != 0 || Alloc_Array(&out, n + 1) != 0) {
        Free_Array(&block);
        Report_Allocation_Failure("the IP line search", static_cast<size_t>(4 * (rows * m + n)));
        return 1;
    }
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    const int fd = open(q->row_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Free_Array(&block);
        Free_Array(&out);
        Report_Line_Search_Error(system, unattended, q->row_path, window);
        return 1;
    }
    Show_Status_Progress("Calculating Line Search", 0.0f);
    const int64_t full_blocks = n / rows;
    int bad = 0;
    int64_t block_no = 0;
    for (int64_t first = 0; first < n; first += rows, ++block_no) {
        // The last block may be short: 2500 rows are read as 1024, 1024 and 452.
        const int64_t count = std::min(rows, n - first);
        if (block_no < full_blocks && block_no % 2 == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Calculating Line Search %lld/%lld",
                          static_cast<long long>(block_no), static_cast<long long>(full_blocks));
            Show_Status_Progress(text, 0.0f);
        }
        // This reader's result is compared in bytes, four per value; a short read ends the
        // calculation.
        if (Read_File_Float32_ll(fd, block, count * m) != 4 * count * m) {
            bad = 1;
            break;
        }
        for (int64_t r = 0; r < count; ++r) {
            const float* row = block + r * m;
            double sum = 0.0;
            for (int64_t j = 0; j < m; ++j)
                sum += static_cast<double>(row[j]) * step[j];
            out[first + r] = static_cast<float>(sum);
        }
    }
    close(fd);
    Free_Array(&block);
    if (bad) {
        Free_Array(&out);
        Report_Line_Search_Error(system, unattended, q->row_path, window);
        return 1;
    }
    // d is replaced only after every block was read, so a failure leaves it as it was.
    std::copy(out, out + n, d);
    Free_Array(&out);
    return 0;
}

// Model-order records streamed in blocks: d_i += J[k][i] step_k.
int Line_Search_Streamed(System_Info_Record* system, const IP_Line_Search_Jacobian* q,
                         int unattended, float* d, const float* step, Window_Handle window)
{
    const int64_t n = q->ndata, m = q->nparameters;
    const int64_t records = Block_Rows(m / 2 - 1);
    float* block = nullptr;
    double* sums = nullptr;
    if (Alloc_Array(&block, records * n + 1) != 0 || Alloc_Array(&sums, n + 1) != 0) {
        Free_Array(&block);
        Report_Allocation_Failure("the IP line search", static_cast<size_t>(4 * records * n + 8 * n));
        return 1;
    }
    const int fd = open(q->matrix_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both; only when it
    // fails is fd closed directly.
    FILE* in = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        if (fd >= 0)
            close(fd);
        Free_Array(&block);
        Free_Array(&sums);
        Report_Line_Search_Error(system, unattended, q->matrix_path, window);
        return 1;
    }
    // Starts from the values already in d, so the product is added to them, unlike in
    // Line_Search_Rows. Double sums are rounded once at the end.
    for (int64_t i = 0; i < n; ++i)
        sums[i] = d[i];
    const int64_t full_blocks = m / records;
    int bad = 0;
    int64_t block_no = 0;
    for (int64_t first = 0; first < m; first += records, ++block_no) {
        const int64_t count = std::min(records, m - first);
        if (block_no % 2 == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Calculating Line Search %lld/%lld",
                          static_cast<long long>(block_no), static_cast<long long>(full_blocks));
            Show_Status_Progress(text, 0.0f);
        }
        // Counted in values here, not in bytes as in the row reader.
        if (Fread_Float32(in, block, count * n) != count * n) {
            bad = 1;
            break;
        }
        for (int64_t k = 0; k < count; ++k) {
            const float* record = block + k * n;
            const double s = step[first + k];
            for (int64_t i = 0; i < n; ++i)
                sums[i] += record[i] * s;
        }
    }
    std::fclose(in);
    Free_Array(&block);
    if (bad) {
        Free_Array(&sums);
        Report_Line_Search_Error(system, unattended, q->matrix_path, window);
        return 1;
    }
    for (int64_t i = 0; i < n; ++i)
        d[i] = static_cast<float>(sums[i]);
    Free_Array(&sums);
    return 0;
}

// Model-order matrix read whole.
int Line_Search_Whole(const IP_Line_Search_Jacobian* q, float* d, const float* step)
{
    // Needs memory for all n * m values at once, in exchange for a single read.
    const int64_t n = q->ndata, m = q->nparameters;
    float* all = nullptr;
    double* sums = nullptr;
    if (Alloc_Array(&all, n * m + 1) != 0 || Alloc_Array(&sums, n + 1) != 0) {
        Free_Array(&all);
        Report_Allocation_Failure("the IP line search", static_cast<size_t>(4 * n * m + 8 * n));
        return 1;
    }
    Run_Report report;
    const int rc = Read_Matrix_File(q->matrix_path, all, m, n, &report);
    // Shown before rc is tested, so the messages of a failed read appear too.
    Show_Run_Report(&report, &System_Info, nullptr);
    if (rc != 0) {
        Free_Array(&all);
        Free_Array(&sums);
        return rc;
    }
    for (int64_t i = 0; i < n; ++i)
        sums[i] = d[i];
    for (int64_t k = 0; k < m; ++k) {
        if (k % 1024 == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "Calculating Line Search %lld/%lld", static_cast<long long>(k + 1),
                          static_cast<long long>(m));
            Show_Status_Progress(text, 0.0f);
        }
        const float* record = all + k * n;
        const double s = step[k];
        for (int64_t i = 0; i < n; ++i)
            sums[i] += record[i] * s;
    }
    for (int64_t i = 0; i < n; ++i)
        d[i] = static_cast<float>(sums[i]);
    Free_Array(&all);
    Free_Array(&sums);
    return 0;
}

}  // namespace

// Returns 0 on success and non-zero after a failure. Row files overwrite d, while the two
// model-order readers add to it, so the caller's starting values matter for those.
int Calculate_Line_Search(System_Info_Record* system, const IP_Line_Search_Jacobian* q,
                          int unattended, float* d, const float* step, Window_Handle window)
{
    // An empty problem counts as success and leaves d untouched.
    if (q->ndata < 1 || q->nparameters < 1)
        return 0;
    // The IP row file stays plain whatever the solver reads: the wavelet
    // store is a copy of it.
    if (q->row_files)
        return Line_Search_Rows(system, q, unattended, d, step, window);
    if (q->storage_mode > 2)
        return Line_Search_Streamed(system, q, unattended, d, step, window);
    return Line_Search_Whole(q, d, step);
}
