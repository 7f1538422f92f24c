// Jacobian files: rows per buffer, whole-matrix reads and writes, the re-sort
// (a transpose) and the cumulative sensitivity on hand-worked matrices.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run_report_capture.h"
#include "jacobian/cumulative_sensitivity.h"
#include "forward/forward_model.h"
#include "forward/sparse_solver.h"
#include "inversion/lsq3d.h"
#include "jacobian/jacobian_files.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/thread_count.h"

namespace {

struct Temp_Folder {
    std::string path;
    Temp_Folder()
    {
        char pattern[] = "/tmp/jacobian_filesXXXXXX";
        if (mkdtemp(pattern))
            path = std::string(pattern) + "/";
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
    }
    ~Temp_Folder()
    {
        for (const char* name : {"rows", "columns", "grrowt", "gradmatrix.bin"})
            unlink((path + name).c_str());
        rmdir(path.c_str());
    }
    std::string File(const char* name) const { return path + name; }
};

void Write(const std::string& path, const std::vector<float>& v)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(v.data(), 4, v.size(), f);
    fclose(f);
}

TEST(JacobianFiles, RowsPerBuffer)
{
    struct Case {
        int64_t m, n, rows, elements;
    } cases[] = {
        {30000, 100000, 4096, 30000LL * 4104 + 1}, {30000, 5001, 2501, 30000LL * 2509 + 1},
        {25000, 100000, 8192, 25000LL * 8200 + 1}, {25001, 100000, 4096, 25001LL * 4104 + 1},
        {800001, 100000, 128, 800001LL * 136 + 1}, {10, 1, 1, 10 * 9 + 1},
    };
    for (const Case& c : cases) {
        int64_t elements = 0;
        EXPECT_EQ(Jacobian_Row_Buffer_Size(c.m, c.n, &elements), c.rows) << c.m << " " << c.n;
        EXPECT_EQ(elements, c.elements);
    }
}

// The row buffer of a run that holds a reduced Jacobian: at most 32 MiB of
// rows, at least 64 rows, never more than the ordinary rule's.
TEST(JacobianFiles, ReducedRunsRowBuffer)
{
    struct Case {
        int64_t R, m, rows;
    } cases[] = {
        {8192, 6084, 1378},     // 33554432 / 24336 = 1378.8
        {2205, 3364, 2205},     // 33554432 / 13456 = 2493.6, more than R
        {4096, 200000, 64},     // 41.9 rows in 32 MiB: the floor of 64
        {30, 200000, 30},       // never more than R
    };
    for (const Case& c : cases) {
        int64_t elements = 0;
        EXPECT_EQ(Lean_Row_Buffer_Rows(c.R, c.m, &elements), c.rows) << c.R << " " << c.m;
        EXPECT_EQ(elements, c.m * (c.rows + 8) + 1);
    }
}

namespace {

// The small case of the forecasts worked by hand below: 1000 mesh nodes, 10
// sources, 100 data, 50 parameters, 2 threads, blocks of 4 right-hand sides,
// a solver forecast of 1e6 bytes and 5e6 bytes held.
Run_Memory_Sizes Small_Forecast_Case()
{
    Run_Memory_Sizes z;
    z.resident = 5e6;
    z.solver_bytes = 1e6;
    z.nodes = 1000;
    z.sources = 10;
    z.rhs_block = 4;
    z.threads = 2;
    z.data = 100;
    z.params = 50;
    z.potentials_limit = 1e9;
    return z;
}
}  // namespace

// The run's memory forecast on a small case worked by hand: 1000 mesh
// nodes, 10 sources, 100 data, 50 parameters, 2 threads, blocks of 4
// right-hand sides, a solver forecast of 1e6 bytes and 5e6 bytes held.
// Row buffer: 50 rows ((100 + 1) / 2) of 50 values plus 8 rows and one
// value, 2901 floats.
TEST(JacobianFiles, RunMemoryForecastByHand)
{
    Run_Memory_Sizes z = Small_Forecast_Case();
    struct Case {
        int icg, reduced, shared, complex_system;
        double forward, jacobian, solution;
    } cases[] = {
        // forward, shared factor: 1e6 + 48 x 1000 + 2 instances x 1000 x 8 x (4 + 1).
        // Jacobian, potentials held: 32 x 50 + 4 x 2901 + 8 x 1000 + 2 x 4 x 5000 + 4 x 10 x 1000,
        // and the product caches of the driver and the 2 threads, 8 doubles
        // a mesh cell (the cells taken as the nodes): 3 x 64 x 1000.
        // Solution, rows in memory: 4 x 100 x 50 + 8 x (100 + 400) + 8 x 2 x 50.
        {2, 0, 1, 0, 1128000, 293204, 24800},
        // Standard method: the packed normal equations too, 8 x 50 x 51 / 2.
        {0, 0, 1, 0, 1128000, 293204, 35000},
        // Reduced: each thread's four vectors from the file beside its
        // fields in place of the potentials held (2 x 4 x 9000), a quarter
        // of the elements at 6 bytes (7500).
        {2, 1, 1, 0, 1128000, 285204, 12300},
        // A factor not shared: 1e6 + 48 x 1000 + 2 threads x 1000 x 4 x 12,
        // and it is kept beside the later stages.
        {2, 0, 0, 0, 1144000, 1293204, 1024800},
        // A complex system on the shared factor: each of the 2 instances its
        // rows in double complex (16 bytes) and its right-hand sides and
        // solutions in float pairs (8 + 8), 1e6 + 48000 + 2 x 1000 x 4 x 32;
        // nothing is kept beside the later stages.
        {2, 0, 1, 1, 1304000, 293204, 24800},
        // A complex system not shared: a block of float pairs (8 bytes) and
        // the solver's work in double complex (16) on every thread,
        // 1e6 + 48000 + 2 x 1000 x 4 x 24, its factor kept.
        {2, 0, 0, 1, 1240000, 1293204, 1024800},
    };
    for (const Case& c : cases) {
        z.icg = c.icg;
        z.reduced = c.reduced;
        z.shared_factor = c.shared;
        z.complex_system = c.complex_system;
        Run_Memory_Forecast f;
        Forecast_Run_Memory(&z, &f);
        const std::string label = std::to_string(c.icg) + std::to_string(c.reduced) + std::to_string(c.shared) +
                                  std::to_string(c.complex_system);
        EXPECT_DOUBLE_EQ(f.forward, c.forward) << label;
        EXPECT_DOUBLE_EQ(f.jacobian, c.jacobian) << label;
        EXPECT_DOUBLE_EQ(f.solution, c.solution) << label;
        EXPECT_DOUBLE_EQ(f.peak, 5e6 + std::max({c.forward, c.jacobian, c.solution})) << label;
    }
    z.complex_system = 0;
    // Beside a real shared factor at most 64 columns are solved at once: on
    // 40 threads 16 instances of 4, 1e6 + 48000 + 16 x 1000 x 8 x 5; on one
    // thread a single instance, 1e6 + 48000 + 40000.
    // A complex system's blocks are at most 16 wide, 128 columns at once: on
    // 40 threads 8 instances of 16, 1e6 + 48000 + 8 x 1000 x 16 x 32 =
    // 5144000, above what the instances beyond one may add to the peak of
    // the run on one thread (5e6 held + 1e6 + 48000 + 1000 x 16 x 32 =
    // 6560000): 1.15 x 6560000 - 5e6 = 2544000.
    struct Cap {
        int threads, complex_system;
        int64_t block;
        double forward;
    } caps[] = {{40, 0, 4, 1688000.0}, {1, 0, 4, 1088000.0}, {40, 1, 16, 2544000.0}};
    for (const Cap& c : caps) {
        z.icg = 2;
        z.reduced = 0;
        z.shared_factor = 1;
        z.threads = c.threads;
        z.complex_system = c.complex_system;
        z.rhs_block = c.block;
        Run_Memory_Forecast g;
        Forecast_Run_Memory(&z, &g);
        EXPECT_DOUBLE_EQ(g.forward, c.forward) << c.threads << " " << c.complex_system;
    }
    z.complex_system = 0;
    z.rhs_block = 4;
    z.threads = 2;
    // Node potentials larger than the limit stay on disk even when allowed.
    z.icg = 2;
    z.reduced = 0;
    z.shared_factor = 1;
    z.potentials_limit = 39999;
    Run_Memory_Forecast f;
    Forecast_Run_Memory(&z, &f);
    EXPECT_DOUBLE_EQ(f.jacobian, 285204);
}

// The sources of source_mode 1 and 2 on the case above (icg 2, rows in
// memory, shared factor, 500 mesh cells, 10 node levels), worked by hand.
// Forward, mode 1: the source field 8 n + 12 x 7 n + 32 n, the staged u + w
// and u - w columns 8 n, and per instance (2) a field in double and the held
// block of 4 potentials, 8 n + 16 n: 1128000 + 132000 + 48000. Mode 2 adds
// the model's matrix entries 4 x 7 n, 4 n an instance and the layered
// products' heap, 8 x 10 sources x 1000 nodes x (1 + 5 / 10) = 120000 (below
// its budget): 1464000, and per instance the 3 further fields of a group of
// secondary sources in double with their columns in single precision beside
// the shared factor, 3 x 12 n: 1464000 + 2 x 36000 = 1536000. Jacobian: the
// unit source's 101204 and its product caches of 8 doubles a cell, the
// driver's and each thread's, 3 x 64 x 500: 197204; paired, the driver's
// 44 n and 64 a cell more, each thread's 36 n and 64 a cell more: 197204 +
// 44000 + 32000 + 2 x 68000, and in mode 2 the products' heap beside it, as
// beside the solution. A complex system with the unit source adds nothing;
// under the complex layered references (mode 2) its forward model adds the
// source field 8 n + 12 x 7 n + 32 n, the matrix entries of both parts and
// one complex part 12 x 7 n, a g and its work per thread 2 x 32 n and per
// instance (2) its potentials and the held block of 4 whole potentials
// 16 n + 32 n: 1304000 + 368000; its Jacobian the sources' terms, the cells'
// conductivities 8 x 500, the field 8 n + 12 x 7 n + 32 n, the derivatives
// of 9 layers 9 x 16 n, the partner's potential and floats 32 n and per
// thread 32 n: 368000, above the unit source's rows.
TEST(JacobianFiles, RunMemoryForecastOfThePairedSourcesByHand)
{
    Run_Memory_Sizes z = Small_Forecast_Case();
    z.mesh_cells = 500;
    z.levels = 10;
    struct Case {
        int mode, complex_system;
        double forward, jacobian, solution;
    } cases[] = {
        {0, 0, 1128000, 197204, 24800},
        {1, 0, 1308000, 409204, 24800},
        {2, 0, 1536000, 529204, 144800},
        {0, 1, 1304000, 197204, 24800},
        {2, 1, 1672000, 368000, 24800},
    };
    for (const Case& c : cases) {
        z.source_mode = c.mode;
        z.complex_system = c.complex_system;
        Run_Memory_Forecast f;
        Forecast_Run_Memory(&z, &f);
        EXPECT_DOUBLE_EQ(f.forward, c.forward) << c.mode << " " << c.complex_system;
        EXPECT_DOUBLE_EQ(f.jacobian, c.jacobian) << c.mode << " " << c.complex_system;
        EXPECT_DOUBLE_EQ(f.solution, c.solution) << c.mode << " " << c.complex_system;
    }
    // Mode 2 on 16 threads in blocks of 16: 4 instances (64 columns) and
    // teams of 16 threads. Forward: 1e6 + 48 n + 4 x 8 n x 17; the source
    // field and staged columns 132 n, 4 x (8 n + 4 n x 16); mode 2's
    // 28 n + 4 x 4 n + 120000; the teams' columns 4 n x 16 and fields 8 n x
    // 12, and each instance's 3 further fields and columns of a group of
    // secondary sources, 3 x 12 n: 1592000 + 420000 + 164000 + 160000 +
    // 4 x 36000.
    z.source_mode = 2;
    z.complex_system = 0;
    z.threads = 16;
    z.rhs_block = 16;
    {
        Run_Memory_Forecast g;
        Forecast_Run_Memory(&z, &g);
        EXPECT_DOUBLE_EQ(g.forward, 2480000);
    }
    z.threads = 2;
    z.rhs_block = 4;
    // The products' heap never beyond its budget of 4 Mi doubles.
    z.sources = 100000;
    Run_Memory_Forecast f;
    Forecast_Run_Memory(&z, &f);
    EXPECT_DOUBLE_EQ(f.solution, 24800 + 8.0 * 4 * 1024 * 1024);
}

// The forecast's sources follow the forward model's: the record's mode (the
// complex model's own for a complex system), and the unit source for
// electrodes that move with a finite-element trapezoidal mesh, for a shore
// and, in a complex system, for buried electrodes; the unit source's
// forecast is the same whatever the mode it came from.
TEST(JacobianFiles, RunMemoryForecastTakesTheForwardModelsSources)
{
    const int threads = omp_get_max_threads();
    omp_set_num_threads(2);
    struct Case {
        int record_mode, moving_fe, shore, complex_run, buried;
        bool unit;
    } cases[] = {
        {2, 0, 0, 0, 0, false}, {1, 0, 0, 0, 0, false}, {0, 0, 0, 0, 0, true}, {2, 1, 0, 0, 0, true},
        {2, 0, 1, 0, 0, true},  {2, 0, 0, 1, 0, false}, {0, 0, 0, 1, 0, true}, {2, 0, 0, 1, 1, true},
        {2, 1, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        auto model = std::make_unique<Inversion_Model>();
        auto survey = std::make_unique<Survey_Data>();
        System_Info_Record si;
        model->lx = 10;
        model->ly = 10;
        model->lz = 10;
        model->forward_memory_mib = 1.0;
        model->nparams = 50;
        model->icg = 2;
        survey->nelec = 10;
        survey->num_data = 100;
        Forward_Model_Data* fd = Get_Forward_Model_Data(model.get());
        ASSERT_NE(fd, nullptr);
        fd->source_mode = c.record_mode;
        fd->complex_source_mode = c.record_mode;
        survey->read_buried_count = c.buried;
        if (c.moving_fe) {
            model->electrodes_move = 1;
            survey->grid_type = 2;
            model->use_fem = 1;
        }
        if (c.shore) {
            survey->underwater = 1;
            survey->water_mesh = 1;
        }
        if (c.complex_run) {
            survey->ip_type = 1;
            model->use_complex_model = 1;
        }
        Run_Memory_Forecast f, unit;
        Forecast_Run_Memory_Of(&si, model.get(), survey.get(), 1, &f);
        fd->source_mode = 0;
        fd->complex_source_mode = 0;
        Forecast_Run_Memory_Of(&si, model.get(), survey.get(), 1, &unit);
        const std::string label = std::to_string(c.record_mode) + std::to_string(c.moving_fe) +
                                  std::to_string(c.shore) + std::to_string(c.complex_run) + std::to_string(c.buried);
        EXPECT_EQ(f.forward == unit.forward && f.jacobian == unit.jacobian, c.unit) << label;
        if (!c.unit)
            EXPECT_GT(f.jacobian, unit.jacobian) << label;
        Release_Forward_Model_Data(model.get());
    }
    omp_set_num_threads(threads);
}

// The sizes a run's records give: a complex IP run below the shared-factor
// limit solves on the shared double-complex factor, as the solver layer
// does, and above it on the one instance of a single-precision factor.
TEST(JacobianFiles, RunMemoryForecastOfAComplexRunFollowsTheSolver)
{
    auto model = std::make_unique<Inversion_Model>();
    auto survey = std::make_unique<Survey_Data>();
    auto lsq = std::make_unique<Lsq3d>();
    System_Info_Record si;
    model->lx = 10;
    model->ly = 10;
    model->lz = 10;             // 1000 nodes
    model->forward_memory_mib = 1.0;
    model->nparams = 50;
    model->icg = 2;
    survey->nelec = 10;         // 12 sources: blocks of (12 + 1) / 2 = 6 columns
    survey->num_data = 100;
    survey->ip_type = 1;
    model->use_complex_model = 1;
    lsq->jacobian_row_factor = 4;
    // The unit source (the stages of the layered references are worked by
    // hand above).
    Get_Forward_Model_Data(model.get())->complex_source_mode = 0;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(2);
    const int64_t limit = Sparse_Shared_Factor_Limit;
    struct Case {
        int64_t limit;
        double forward;
    } cases[] = {
        // Shared: 1 MiB + 48 x 1000 + 2 instances x 32 x 1000 x 6.
        {1000, 1048576.0 + 48000.0 + 2 * 32.0 * 1000 * 6},
        // Not shared: the one instance's 1000 x 6 columns, 48 bytes each
        // (right-hand sides and solutions in float pairs, the refinement's
        // solutions and residuals in double complex), beside the factor.
        {999, 1048576.0 + 48000.0 + 1000.0 * 6 * 48},
    };
    for (const Case& c : cases) {
        Sparse_Shared_Factor_Limit = c.limit;
        Run_Memory_Forecast f;
        Forecast_Run_Memory_Of(&si, model.get(), survey.get(), lsq->jacobian_row_factor, &f);
        EXPECT_DOUBLE_EQ(f.forward, c.forward) << c.limit;
        EXPECT_NEAR(model->run_memory_forecast_mib, f.peak / 1048576.0, 1e-9);
    }
    Sparse_Shared_Factor_Limit = limit;
    omp_set_num_threads(threads);
    Release_Forward_Model_Data(model.get());
}

// The re-sort of matrices wider than its block of columns (64) and taller
// than a thread's slice of rows (64), on one thread and on four.
TEST(JacobianFiles, ResortOfManyBlocksIsATranspose)
{
    Temp_Folder t;
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    struct Case {
        int64_t n, m;
        int threads;
    } cases[] = {{70, 150, 1}, {70, 150, 4}, {130, 64, 3}, {1, 65, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " x " << c.m << " on " << c.threads);
        omp_set_num_threads(c.threads);
        std::vector<float> rows(c.n * c.m);
        for (int64_t k = 0; k < c.n * c.m; ++k)
            rows[k] = static_cast<float>(k) * 0.5f - 7.0f;
        const std::string source = t.File("rows"), target = t.File("columns");
        Write(source, rows);
        ASSERT_EQ(Resort_Jacobian(0, c.m, c.n, source.c_str(), target.c_str(), &Test_Report), 0);
        std::vector<float> columns(c.n * c.m + 1, -99.0f);
        ASSERT_EQ(Read_Matrix_File(target.c_str(), columns.data(), c.m, c.n, &Test_Report), 0);
        int64_t wrong = 0;
        for (int64_t i = 0; i < c.n; ++i)
            for (int64_t j = 0; j < c.m; ++j)
                wrong += columns[j * c.n + i] != rows[i * c.m + j];
        EXPECT_EQ(wrong, 0);
        // Exactly the matrix: one more value would be a read past its end.
        EXPECT_EQ(Read_Matrix_File(target.c_str(), columns.data(), c.m * c.n + 1, 1, &Test_Report), 3);
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}

TEST(JacobianFiles, ResortIsATransposeAndReadsAreChecked)
{
    Temp_Folder t;
    const int64_t n = 7, m = 5;
    std::vector<float> rows(n * m);
    for (int64_t k = 0; k < n * m; ++k)
        rows[k] = static_cast<float>(k * 0.37 - 3.0);
    const std::string source = t.File("rows"), target = t.File("columns");
    Write(source, rows);
    // Data order kept: nothing happens.
    EXPECT_EQ(Resort_Jacobian(1, m, n, source.c_str(), target.c_str(), &Test_Report), 0);
    EXPECT_NE(access(source.c_str(), F_OK), -1);
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
    ASSERT_EQ(Resort_Jacobian(0, m, n, source.c_str(), target.c_str(), &Test_Report), 0);
    EXPECT_EQ(access(source.c_str(), F_OK), -1);
    std::vector<float> columns(n * m + 1, -99.0f);
    ASSERT_EQ(Read_Matrix_File(target.c_str(), columns.data(), m, n, &Test_Report), 0);
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j)
            EXPECT_EQ(columns[j * n + i], rows[i * m + j]);
    EXPECT_EQ(columns[n * m], -99.0f);
    // A short file, a missing file, no buffer.
    EXPECT_EQ(Read_Matrix_File(target.c_str(), columns.data(), m + 1, n, &Test_Report), 3);
    EXPECT_EQ(Read_Matrix_File(source.c_str(), columns.data(), m, n, &Test_Report), 2);
    EXPECT_EQ(Read_Matrix_File(target.c_str(), nullptr, m, n, &Test_Report), 1);
    // A re-sort of a short source fails and keeps it.
    Write(source, std::vector<float>(rows.begin(), rows.end() - 1));
    EXPECT_EQ(Resort_Jacobian(0, m, n, source.c_str(), target.c_str(), &Test_Report), 1);
    EXPECT_NE(access(source.c_str(), F_OK), -1);
    // Whole-matrix save writes over an existing file from its start.
    ASSERT_EQ(Save_Jacobian_Matrix_File(target.c_str(), rows.data(), n, m, &Test_Report), 0);
    ASSERT_EQ(Read_Matrix_File(target.c_str(), columns.data(), n, m, &Test_Report), 0);
    EXPECT_EQ(std::vector<float>(columns.begin(), columns.end() - 1), rows);
}

TEST(CumulativeSensitivity, ModelAndDataOrderOnAHandExample)
{
    Temp_Folder t;
    auto model = std::make_unique<Inversion_Model>();
    snprintf(model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", t.File("grrowt").c_str());
    snprintf(model->buffer_file_names[Slot_Gradmatrix], Buffer_File_Name_Size, "%s", t.File("gradmatrix.bin").c_str());
    model->unattended_runs = 1;
    // Parameters 0 and 1 of data 0 and 1 (model order): (1, -2), (0, 3).
    Write(t.File("gradmatrix.bin"), {1, -2, 0, 3});
    Write(t.File("grrowt"), {1, 0, -2, 3});
    for (int order = 0; order <= 1; ++order)
        for (int normalised = 0; normalised <= 1; ++normalised) {
            model->jacobian_in_data_order = order;
            model->sensitivity_normalised = normalised;
            float v[4] = {};
            Sensitivity_Summary s;
            ASSERT_EQ(Calculate_Sensitivity_From_Jacobian(model.get(), 2, 2, 0.0f, 1.0f, v, &s, &Test_Report), 0);
            const float S = normalised ? 1.0f : 3.0f;
            EXPECT_FLOAT_EQ(v[0], S);
            EXPECT_FLOAT_EQ(v[1], S);
            EXPECT_NEAR(v[2], (std::exp(1 / std::sqrt(5.0)) - 1) * 100, 1e-4);
            EXPECT_NEAR(v[3], (std::exp(1 / 3.0) - 1) * 100, 1e-4);
            EXPECT_FLOAT_EQ(s.mean, 3.0f);
            EXPECT_FLOAT_EQ(s.max, S);
            EXPECT_FLOAT_EQ(s.min, S);
            EXPECT_EQ(s.ready, 1);
        }
    // A parameter that no datum sees: finite uncertainty limit, and an
    // all-zero Jacobian keeps finite (unnormalised) sensitivities.
    Write(t.File("gradmatrix.bin"), {0, 0, 0, 0});
    model->jacobian_in_data_order = 0;
    float v[4];
    Sensitivity_Summary s;
    ASSERT_EQ(Calculate_Sensitivity_From_Jacobian(model.get(), 2, 2, 0.0f, 1.0f, v, &s, &Test_Report), 0);
    for (float x : v)
        EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(v[2], Sensitivity_Uncertainty_Limit);
    // A model-order file of two groups of rows (three rows of 2^20 + 1
    // values make a group), summed on four threads: parameter j has the
    // values +-(j + 1), so S = (j + 1) n and Q = (j + 1)^2 n exactly.
    {
        const int64_t n = (int64_t(1) << 20) + 1, P = 5;
        std::vector<float> big(P * n);
        for (int64_t j = 0; j < P; ++j)
            for (int64_t i = 0; i < n; ++i)
                big[j * n + i] = static_cast<float>((i % 2 ? -1 : 1) * (j + 1));
        Write(t.File("gradmatrix.bin"), big);
        const int saved = omp_get_max_threads();
        Stage_Threads_Ignore_Work = true;
        omp_set_num_threads(4);
        model->sensitivity_normalised = 0;
        float w[2 * P];
        ASSERT_EQ(Calculate_Sensitivity_From_Jacobian(model.get(), n, P, 0.0f, 2.0f, w, &s, &Test_Report), 0);
        Stage_Threads_Ignore_Work = false;
        omp_set_num_threads(saved);
        for (int64_t j = 0; j < P; ++j) {
            EXPECT_EQ(w[j], static_cast<float>((j + 1) * n)) << j;
            const double Q = static_cast<double>((j + 1) * (j + 1)) * n;
            EXPECT_NEAR(w[P + j], (std::exp(2.0 / std::sqrt(Q)) - 1) * 100, 1e-4) << j;
        }
        // One value short: the second group is not whole.
        big.pop_back();
        Write(t.File("gradmatrix.bin"), big);
        EXPECT_EQ(Calculate_Sensitivity_From_Jacobian(model.get(), n, P, 0.0f, 2.0f, w, &s, &Test_Report), 3);
    }
    // A missing file in an unattended run: an error and no box.
    unlink(t.File("grrowt").c_str());
    model->jacobian_in_data_order = 1;
    Start_Report_Recording();
    EXPECT_NE(Calculate_Sensitivity_From_Jacobian(model.get(), 2, 2, 0.0f, 1.0f, v, &s, &Test_Report), 0);
    EXPECT_EQ(s.ready, 0);
    EXPECT_TRUE(Shown_Boxes().empty());
}

}  // namespace
