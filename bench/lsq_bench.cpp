// One least-squares step of the direct method for growing models: the
// roughness filter, J'WJ (DSYRK) and the damped Cholesky solution (DPOTRF),
// with the threads, wall seconds and CPU use ((user + system) / wall) and the
// memory of each, and the peak resident memory of each model size's case.
//
//     lsq_bench [cells ...]      (default 2000 5000; 20000 needs ~10 GB)
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "lsq/least_squares.h"
#include "lsq/normal_equations.h"
#include "lsq/roughness_filter.h"
#include "platform/kernel.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"
#include "shell/thread_count.h"

namespace {

// The messages of a failed step (a benchmark shows none: it reports its result).
Run_Report Bench_Report;

// Builds a synthetic problem, takes one step through the filter, the normal matrix and the
// solution, and prints one table row. Each stage feeds the next: the filter arrays stay in the
// model for the solver, while J'WJ goes out to a file in folder and is read back. Returns 0, or 1
// at the first stage that fails, in which case no row is printed.
int Run(int cells_wanted, const std::string& folder)
{
    auto survey = std::make_unique<Survey_Data>();
    auto model = std::make_unique<Inversion_Model>();
    // A grid of about cells_wanted cells: 8 layers, square in plan.
    const int nl = 8;
    // The count is rounded to a whole square, so the model rarely has exactly cells_wanted cells:
    // 2000 gives sqrt(250) = 15.8, side 16 and n = 2048, while 5000 gives side 25 and exactly
    // 5000. The floor of 2 keeps at least 32 cells.
    const int side = std::max(2, static_cast<int>(std::lround(std::sqrt(cells_wanted / double(nl)))));
    const int64_t n = static_cast<int64_t>(side) * side * nl;
    // Half as many rows again as cells, 3072 for n = 2048, keeps the system overdetermined.
    const int64_t rows = n + n / 2;
    // Grid lines bound the cells, so side cells need side + 1 lines each way.
    survey->ngridx = survey->ngridy = side + 1;
    survey->ntime = 1;
    model->nlevels = nl;
    model->nmodel_blocks = model->nparams = static_cast<int32_t>(n);
    model->icg = 0;
    model->sm = 1;
    for (int k = 0; k < Buffer_File_Count; ++k)
        snprintf(model->buffer_file_names[k], Buffer_File_Name_Size, "%s/slot%02d.bin", folder.c_str(), k);

    std::vector<float> log_model(n), model_res(n), reference(n, std::log(100.0f)), update(n), fixed(n, 1.0f);
    for (int64_t i = 0; i < n; ++i) {
        // The ripple of 0.3 in the logarithm keeps the cell values between about 74 and 135.
        log_model[i] = std::log(100.0f) + 0.3f * std::sin(0.01f * i);
        model_res[i] = std::exp(log_model[i]);
    }

    // Roughness filter.
    Start_Case_Peak_Memory();
    Stage_Clock filter;
    if (Allocate_Filter_Arrays(model.get(), 1, 1, side + 1, side + 1, &Bench_Report) != 0)
        return 1;
    Flatfilch_Args a;
    a.model_vector = log_model.data();
    a.values = model->filter_values;
    a.damping = 0.1f;
    if (flatfilch(survey.get(), model.get(), &a) != 0)
        return 1;
    filter.Stop();
    // Row starts count from 1, so the start past the last row is one more than the number of
    // entries.
    const int64_t entries = model->filter_row_starts[n] - 1;
    const double filter_mib = (model->filter_entry_capacity * 4.0 + model->filter_value_capacity * 8.0 +
                               model->filter_row_capacity * 4.0) / 1048576.0;

    // J'WJ: the Jacobian (rows x n floats) and the n x n work matrix.
    std::vector<float> jac(rows * n);
    // The fixed seed gives the same Jacobian on every run, so timings are compared on equal data.
    uint32_t s = 12345;
    for (auto& v : jac) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, map to [-1, 1) and then to [-0.01, 0.01): 12582912 gives
        // 1.5 - 1 = 0.5, stored as 0.005.
        v = static_cast<float>((s >> 8) / 8388608.0 - 1.0) * 1e-2f;
    }
    std::vector<float> weights(rows, 1.0f);
    const std::string hess = folder + "/hessarra.bin";
    Stage_Clock jtj;
    jtj.threads = Dense_Threads(n);
    if (normhbuf(weights.data(), 0, n, jac.data(), rows, hess.c_str(), &Bench_Report) != 0)
        return 1;
    jtj.Stop();
    // Doubles for the square matrix plus floats for the Jacobian: 32 + 24 = 56 MiB for n = 2048.
    const double jtj_mib = (n * n * 8.0 + rows * n * 4.0) / 1048576.0;
    jac.clear();
    // clear() alone keeps the capacity; the storage is given up here so that the Jacobian does not
    // sit beside the n x n matrix allocated next and raise the peak.
    jac.shrink_to_fit();

    // Damped Cholesky solution.
    std::vector<double> matrix(n * n), rhs(n);
    for (int64_t i = 0; i < n; ++i)
        rhs[i] = std::cos(0.02 * i);
    // Reading the matrix back has its own clock, which keeps file time out of the Cholesky figure.
    Stage_Clock read;
    read.threads = 1;
    if (Read_Hessian_File(hess.c_str(), matrix.data(), n, 0, 0, &Bench_Report) != 0)
        return 1;
    read.Stop();
    // The Cholesky factor runs on one BLAS thread.
    Stage_Clock solve;
    solve.threads = 1;
    Least_Squares_Request request;
    request.damping.limit_references = reference.data();
    request.damping.fixed_region_weights = fixed.data();
    request.damping.model_vector = model_res.data();
    request.damping.damp = 0.1f;
    request.reference_model = reference.data();
    request.data_weights = weights.data();
    request.jacobian_file = "";
    request.jacobian_rows = rows;
    request.rhs = rhs.data();
    request.update = update.data();
    request.matrix = matrix.data();
    const int rc = Least_squares(survey.get(), model.get(), &request, &Bench_Report);
    solve.Stop();
    if (rc != 0)
        return 1;
    // One buffer per stage, because all four texts are formatted before printf uses them.
    char st[4][48];
    printf("%7lld %7lld | %s %8.1f %9lld | %s %8.1f | %s | %s %8.1f | %9.1f\n", static_cast<long long>(n),
           static_cast<long long>(rows), Stage_Text(st[0], sizeof st[0], &filter), filter_mib,
           static_cast<long long>(entries), Stage_Text(st[1], sizeof st[1], &jtj), jtj_mib,
           Stage_Text(st[2], sizeof st[2], &read), Stage_Text(st[3], sizeof st[3], &solve),
           n * n * 8.0 / 1048576.0, Peak_Memory_MiB());
    fflush(stdout);
    Free_Filter_Arrays(model.get());
    // rmdir in main removes only an empty folder, so the matrix file has to go first.
    Delete_Buffer_File(hess.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    Set_Quiet_Boxes(true);
    std::vector<int> sizes;
    // Text that is not a number becomes 0, which Run raises to its smallest grid.
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 5000};
    // mkdtemp writes the unique name over the X characters, so this must be a writable array that
    // outlives folder.
    char tmpl[] = "/tmp/lsq_bench_XXXXXX";
    const char* folder = mkdtemp(tmpl);
    if (folder == nullptr)
        return 1;
    std::printf("Each stage: threads, wall seconds and CPU use ((user + system) / wall), and its arrays in MiB;\n"
                "peak: the highest resident memory of the case.\n");
    std::printf("%7s %7s | %-16s %8s %9s | %-16s %8s | %-16s | %-16s %8s | %9s\n", "cells", "rows",
                "filter " STAGE_HEADER, "MiB", "entries", "J'WJ " STAGE_HEADER, "MiB", "read " STAGE_HEADER,
                "Cholesky " STAGE_HEADER, "MiB", "peak MiB");
    int rc = 0;
    for (int cells : sizes)
        if (Run(cells, folder) != 0) {
            fprintf(stderr, "step failed for %d cells\n", cells);
            rc = 1;
            // A failed size ends the run; the sizes after it are not tried.
            break;
        }
    rmdir(folder);
    return rc;
}
