// The forward model and the Jacobian give the same numbers, bit for bit, on
// 1, 4 and 16 threads: every sum is formed by one thread in a fixed order.
// The stages normally keep small meshes on one thread; here they are made to
// use every thread.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "forward/forward_fixture.h"
#include "forward/forward_model.h"
#include "jacobian/forward_jacobian.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/jacobian_files.h"
#include "shell/thread_count.h"

namespace {

std::vector<float> Read_Floats(const std::string& path)
{
    std::vector<float> v;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return v;
    float x;
    while (fread(&x, 4, 1, f) == 1)
        v.push_back(x);
    fclose(f);
    return v;
}

struct Run_Result {
    std::vector<float> calc, jacobian;
};

// A 9 x 8 grid with a conductive and a resistive block; dipole-dipole and
// pole-dipole lines (the cached source products of runs of data with the
// same current electrodes are used when resort is on).
// long_run: a few short runs, then many data of one current dipole (a run
// longer than the row buffer, which the threads hand back to the one-datum
// path part way).
// jacobian 0: the forward model's data alone (no node potentials; the
// sources and blocks of that path).
// in_ram 0: the node potentials read from their file by each thread; lean 1:
// a run whose solver holds truncated rows (potentials from the file, the
// smaller row buffer of such runs).
// source_mode >= 0: the electrode sources of that mode.
Run_Result Run_On_Threads(int fem, int threads, int resort, int long_run = 0, int jacobian = 1, int in_ram = 1,
                          int lean = 0, int source_mode = -1)
{
    omp_set_num_threads(threads);
    Forward_Fixture f(9, 8, Layer_Depths(0.5f, 1.2f, 5), 2, fem);
    if (source_mode >= 0)
        Get_Forward_Model_Data(f.model.get())->source_mode = source_mode;
    f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
    if (lean) {
        f.model->icg = 2;
        f.model->data_compression_choice = 1;
        f.model->compression_type = 0;
        Set_Jacobian_Compression_Flags(f.model.get(), 1);
    }
    f.resistivity[static_cast<size_t>(48 + 9 * 3 + 4)] = 10.0f;
    f.resistivity[static_cast<size_t>(2 * 48 + 9 * 4 + 2)] = 500.0f;
    std::vector<Test_Datum> data;
    if (long_run) {
        for (int y = 1; y <= 6; ++y)
            data.push_back({{7, y}, {8, y}, {5, y}, {4, y}, 4});
        for (int y = 1; y <= 5; ++y)
            for (int i = 2; i + 1 < 9; ++i)
                data.push_back({{1, 3}, {0, 3}, {i, y}, {i + 1, y}, 4});
    } else {
        for (int y = 1; y <= 6; ++y)
            for (int i = 0; i + 3 < 9; ++i)
                for (int n = 1; n <= 4 && i + n + 2 < 9; ++n)
                    data.push_back({{i + 1, y}, {i, y}, {i + n + 1, y}, {i + n + 2, y}, 4});
    }
    f.Set_Data(data, 11);
    f.survey->auto_resort = resort;
    const std::string rows = f.folder + "grrowt", columns = f.folder + "gradmatrix.bin";
    snprintf(f.model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", rows.c_str());
    Run_Result r;
    const Forward_Model_Request request = f.Request(columns.c_str(), jacobian);
    const int rc = Forward_Model_And_Jacobian(&System_Info, f.survey.get(), f.model.get(), &request);
    EXPECT_EQ(rc, 0);
    r.calc = f.calc;
    r.jacobian = Read_Floats(columns);
    unlink(rows.c_str());
    unlink(columns.c_str());
    if (f.model->forward_data)
        unlink(f.model->forward_data->nodes_path);
    return r;
}

// The same values to the bit (two empty arrays are the same).
bool Same_Bits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0);
}

}  // namespace

TEST(ThreadIndependence, ForwardModelAndJacobianAreTheSameOnAnyThreadCount)
{
    const int saved = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    for (int fem = 0; fem <= 1; ++fem)
        for (int resort = 1; resort <= 1; ++resort) {
            const Run_Result one = Run_On_Threads(fem, 1, resort);
            ASSERT_FALSE(one.jacobian.empty());
            for (int threads : {4, 16}) {
                const Run_Result r = Run_On_Threads(fem, threads, resort);
                ASSERT_EQ(r.calc.size(), one.calc.size());
                ASSERT_EQ(r.jacobian.size(), one.jacobian.size());
                EXPECT_TRUE(Same_Bits(r.calc, one.calc))
                    << "fem " << fem << " resort " << resort << " threads " << threads;
                EXPECT_TRUE(Same_Bits(r.jacobian, one.jacobian))
                    << "fem " << fem << " resort " << resort << " threads " << threads;
            }
        }
    // Node potentials read from the file by each of 16 threads, and a run
    // that holds truncated rows on 4 (potentials from the file whatever the
    // setting, its own row buffer): the Jacobian of the memory mode on one
    // thread.
    for (int fem = 0; fem <= 1; ++fem) {
        const Run_Result one = Run_On_Threads(fem, 1, 1);
        ASSERT_FALSE(one.jacobian.empty());
        for (int lean = 0; lean <= 1; ++lean) {
            const int threads = lean ? 4 : 16;
            const Run_Result r = Run_On_Threads(fem, threads, 1, 0, 1, lean ? 1 : 0, lean);
            ASSERT_EQ(r.jacobian.size(), one.jacobian.size());
            EXPECT_TRUE(Same_Bits(r.calc, one.calc))
                << "fem " << fem << " lean " << lean << " threads " << threads;
            EXPECT_TRUE(Same_Bits(r.jacobian, one.jacobian))
                << "fem " << fem << " lean " << lean << " threads " << threads;
        }
    }
    // The forward model alone, as each iteration's line search runs it.
    for (int fem = 0; fem <= 1; ++fem) {
        const Run_Result one = Run_On_Threads(fem, 1, 1, 0, 0);
        ASSERT_FALSE(one.calc.empty());
        for (int threads : {4, 16}) {
            const Run_Result r = Run_On_Threads(fem, threads, 1, 0, 0);
            ASSERT_EQ(r.calc.size(), one.calc.size());
            EXPECT_TRUE(Same_Bits(r.calc, one.calc))
                << "forward model alone, fem " << fem << " threads " << threads;
        }
    }
    // The layered references of the surface electrodes, whose sources follow
    // the blocks' cells and add their own term to the Jacobian, and the
    // singularity-free sources of mode 1, with and without the Jacobian: on
    // 16 threads the solving instances' teams form their blocks' sources a
    // column a member.
    const struct {
        int source_mode, jacobian;
    } sources[] = {{2, 1}, {1, 1}, {1, 0}};
    for (const auto& c : sources)
        for (int fem = 0; fem <= 1; ++fem) {
            const Run_Result one = Run_On_Threads(fem, 1, 1, 0, c.jacobian, 1, 0, c.source_mode);
            ASSERT_FALSE(c.jacobian ? one.jacobian.empty() : one.calc.empty());
            for (int threads : {4, 16}) {
                const Run_Result r = Run_On_Threads(fem, threads, 1, 0, c.jacobian, 1, 0, c.source_mode);
                ASSERT_EQ(r.calc.size(), one.calc.size());
                ASSERT_EQ(r.jacobian.size(), one.jacobian.size());
                EXPECT_TRUE(Same_Bits(r.calc, one.calc))
                    << "source mode " << c.source_mode << ", fem " << fem << " threads " << threads;
                EXPECT_TRUE(Same_Bits(r.jacobian, one.jacobian))
                    << "source mode " << c.source_mode << ", fem " << fem << " threads " << threads;
            }
        }
    // Row threads without product caches of their own, and some with and
    // some without (each of those forms the products of every datum again):
    // the Jacobian of one thread, which reuses the cached products; in
    // memory and in file mode, and with the paired node files of the
    // layered references.
    const struct {
        int limit, in_ram, source_mode;
    } uncached[] = {{0, 1, -1}, {3, 1, -1}, {0, 0, -1}, {0, 1, 2}, {5, 0, 2}};
    for (const auto& c : uncached)
        for (int fem = 0; fem <= 1; ++fem) {
            const Run_Result alone = Run_On_Threads(fem, 1, 1, 0, 1, 1, 0, c.source_mode);
            ASSERT_FALSE(alone.jacobian.empty());
            Jacobian_Row_Cache_Limit = c.limit;
            const Run_Result r = Run_On_Threads(fem, 16, 1, 0, 1, c.in_ram, 0, c.source_mode);
            Jacobian_Row_Cache_Limit = -1;
            EXPECT_TRUE(Same_Bits(r.jacobian, alone.jacobian))
                << "caches " << c.limit << " in memory " << c.in_ram << " source mode " << c.source_mode << " fem "
                << fem;
        }
    // A run longer than the row buffer.
    const Run_Result one = Run_On_Threads(0, 1, 1, 1);
    const Run_Result many = Run_On_Threads(0, 16, 1, 1);
    ASSERT_FALSE(one.jacobian.empty());
    ASSERT_EQ(many.jacobian.size(), one.jacobian.size());
    EXPECT_TRUE(Same_Bits(many.jacobian, one.jacobian));
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved);
}
