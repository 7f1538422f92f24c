// Model resolution: both routes (Jacobian and saved Hessian files) for n
// model cells, with and without point-spread values. Prints the threads,
// wall seconds and CPU use ((user + system) / wall) of each stage, and the
// peak memory of each case against 3 x 4 n^2 bytes (Jacobian route,
// Jacobian streamed from the data-major file) and 12 n^2 bytes (Hessian
// route). Usage: resolution_bench [n ...] (default 1000 2000).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "lsq/model_resolution.h"
#include "lsq/normal_equations.h"
#include "platform/reporter.h"
#include "shell/alloc.h"
#include "shell/blas_lapack.h"
#include "shell/inversion_model.h"
#include "shell/run_report.h"
#include "shell/survey_data.h"

namespace {

// The messages of a failed step (a benchmark shows none: it reports its result).
Run_Report Bench_Report;

// The problem of n cells in a folder: grrowt (data-major J), the filter, the
// cell corners and, from H = J'J, the two packed Hessian files.
bool Build_Problem(int64_t n, int64_t nd, const std::string& folder, Survey_Data* s, Inversion_Model* m)
{
    for (int k = 0; k < Buffer_File_Count; ++k)
        snprintf(m->buffer_file_names[k], Buffer_File_Name_Size, "%s/slot%02d.bin", folder.c_str(), k);
    s->num_data = static_cast<int32_t>(nd);
    s->ntime = 1;
    m->nmodel_blocks = m->nparams = static_cast<int32_t>(n);
    m->data_compression = 1;  // stream J: only the n x n matrices in memory
    m->model_resolution = 1;
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    {
        std::vector<float> row(static_cast<size_t>(n));
        FILE* f = std::fopen(m->buffer_file_names[0], "wb");
        if (!f)
            return false;
        for (int64_t d = 0; d < nd; ++d) {
            for (auto& v : row)
                v = u(gen);
            if (std::fwrite(row.data(), sizeof(float), row.size(), f) != row.size()) {
                std::fclose(f);
                return false;
            }
        }
        std::fclose(f);
    }
    if (Alloc_Array(&m->filter_row_starts, n + 1) || Alloc_Array(&m->filter_columns, 2 * n + 1) ||
        Alloc_Array(&m->filter_values, 2 * n + 1) || Alloc_Array(&m->block_corner_x, 8 * n) ||
        Alloc_Array(&m->block_corner_y, 8 * n) || Alloc_Array(&m->block_corner_z, 8 * n))
        return false;
    int64_t k = 0;
    const int64_t nx = 50;
    for (int64_t i = 1; i <= n; ++i) {
        m->filter_row_starts[i - 1] = static_cast<int32_t>(k + 1);
        m->filter_columns[k] = static_cast<int32_t>(i);
        m->filter_values[k++] = 2.0f;
        if (i < n) {
            m->filter_columns[k] = static_cast<int32_t>(i + 1);
            m->filter_values[k++] = -1.0f;
        }
        const int64_t c = i - 1;
        for (int q = 0; q < 8; ++q) {
            m->block_corner_x[8 * c + q] = static_cast<float>(c % nx + (q & 1));
            m->block_corner_y[8 * c + q] = static_cast<float>((c / nx) % nx + ((q >> 1) & 1));
            m->block_corner_z[8 * c + q] = static_cast<float>(c / (nx * nx) + (q >= 4));
        }
    }
    m->filter_row_starts[n] = static_cast<int32_t>(k + 1);
    return true;
}

// The Hessian files of the same problem from the normal matrix the Jacobian
// route forms (run once without timing).
bool Write_Hessian_Files(int64_t n, Survey_Data* s, Inversion_Model* m, float damp)
{
    // The resolution of a copy gives nothing here; H comes from J directly.
    const int64_t nd = s->num_data;
    std::vector<float> j(static_cast<size_t>(nd * n));
    FILE* f = std::fopen(m->buffer_file_names[0], "rb");
    if (!f || std::fread(j.data(), sizeof(float), j.size(), f) != j.size()) {
        if (f)
            std::fclose(f);
        return false;
    }
    std::fclose(f);
    std::vector<float> h(static_cast<size_t>(n * n), 0.0f);
    const blas_int bn = static_cast<blas_int>(n), bk = static_cast<blas_int>(nd);
    const float one = 1.0f, zero = 0.0f;
    // j is data-major: as a column-major n x nd matrix it is J'.
    ssyrk_("L", "N", &bn, &bk, &one, j.data(), &bn, &zero, h.data(), &bn, 1, 1);
    j.clear();
    j.shrink_to_fit();
    std::vector<double> packed(static_cast<size_t>(n * (n + 1) / 2));
    size_t p = 0;
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c; r < n; ++r)
            packed[p++] = h[c * n + r];
    if (hess_save(m, 0, 0, packed.data(), n, &Bench_Report) != 0)
        return false;
    p = 0;
    for (int64_t c = 0; c < n; ++c)
        for (int64_t r = c; r < n; ++r) {
            double v = h[c * n + r];
            if (r == c)
                v += damp * 2.0;
            if (r == c + 1)
                v += damp * -1.0;
            packed[p++] = v;
        }
    return hess_save(m, 1, 0, packed.data(), n, &Bench_Report) == 0;
}

void Print_Case(const char* route, int64_t n, int psf, const Stage_Clock* total, double target_mib)
{
    const Resolution_Stage_Seconds& t = Resolution_Timing;
    const int threads = total->threads;
    char name[64];
    std::snprintf(name, sizeof name, "%s, n %lld, psf %s", route, static_cast<long long>(n), psf ? "yes" : "no");
    std::printf("%s\n", name);
    Print_Stage_Line("  normal equations", threads, t.normal, t.normal_cpu);
    Print_Stage_Line("  factorisation", threads, t.factor, t.factor_cpu);
    Print_Stage_Line("  inverse", threads, t.inverse, t.inverse_cpu);
    Print_Stage_Line("  products", threads, t.products, t.products_cpu);
    if (psf)
        Print_Stage_Line("  point spread", threads, t.spread, t.spread_cpu);
    Print_Stage_Line("  total", total);
    char target[64];
    std::snprintf(target, sizeof target, "(target %.1f MiB)", target_mib);
    std::printf("%-30s peak memory %.1f MiB %s\n", "", Peak_Memory_MiB(), target);
}

}  // namespace

int main(int argc, char** argv)
{
    Set_Quiet_Boxes(true);
    std::vector<int64_t> sizes;
    for (int a = 1; a < argc; ++a)
        sizes.push_back(std::atoll(argv[a]));
    if (sizes.empty())
        sizes = {1000, 2000};
    std::printf("Model resolution, %d threads: each stage's threads, wall seconds and CPU use; each case's\n"
                "peak memory against its target.\n",
                omp_get_max_threads());
    Print_Stage_Header("route, cells, point spread");
    const float damp = 0.05f;
    for (int64_t n : sizes) {
        char pattern[] = "/tmp/resolution_bench_XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        const std::string folder = pattern;
        auto s = std::make_unique<Survey_Data>();
        auto m = std::make_unique<Inversion_Model>();
        const int64_t nd = n + n / 2;
        if (!Build_Problem(n, nd, folder, s.get(), m.get()) || !Write_Hessian_Files(n, s.get(), m.get(), damp)) {
            std::printf("%lld: the problem could not be built\n", static_cast<long long>(n));
            return 1;
        }
        std::vector<float> res(static_cast<size_t>(n)), psf(static_cast<size_t>(n));
        for (int with_psf = 0; with_psf < 2; ++with_psf) {
            Resolution_Timing = Resolution_Stage_Seconds();
            Start_Case_Peak_Memory();
            Stage_Clock total;
            Resolution_Request request;
            request.damp = damp;
            request.psf = with_psf;
            request.resolution = res.data();
            request.spread = psf.data();
            Calculate_Model_Resolution(s.get(), m.get(), nullptr, &request);
            total.Stop();
            Print_Case("jacobian", n, with_psf, &total, 3.0 * 4.0 * n * n / 1048576.0);
            Resolution_Timing = Resolution_Stage_Seconds();
            Start_Case_Peak_Memory();
            total.Restart();
            Model_Quorv_Files_Dbl_Sgl(m.get(), 0, with_psf, nullptr, nullptr, res.data(), psf.data());
            total.Stop();
            Print_Case("hessian", n, with_psf, &total, 12.0 * n * n / 1048576.0);
        }
        Free_Array(&m->filter_row_starts);
        Free_Array(&m->filter_columns);
        Free_Array(&m->filter_values);
        Free_Array(&m->block_corner_x);
        Free_Array(&m->block_corner_y);
        Free_Array(&m->block_corner_z);
        const std::string cmd = "rm -rf '" + folder + "'";
        if (std::system(cmd.c_str()) != 0)
            std::printf("cannot remove %s\n", folder.c_str());
    }
    return 0;
}
