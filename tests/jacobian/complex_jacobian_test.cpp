// The complex (IP) Jacobian against independent truths: central differences
// of the complex forward model for every block (RR, RI, IR, II), the
// zero-IP identities and the resistivity Jacobian, the chain rule against
// std::complex, the agreement of its methods and paths, the layouts and the
// extraction of the joint file, and its refusal of missing or short inputs.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "run_report_capture.h"
#include "forward/forward_complex.h"
#include "forward/forward_fixture.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "shell/binary_io.h"
#include "shell/numeric.h"
#include "shell/thread_count.h"

namespace {

// Returns an empty vector when the file cannot be opened, and drops a tail shorter than four
// bytes. Callers therefore compare the size before they index. The layout tests use the empty
// result on purpose: a file that a layout does not write reads as empty.
std::vector<float> Read_All(const std::string& path)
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

// The assertions end only this helper, not the test that calls it: after a failed write the caller
// runs on, with the failure recorded.
void Write_All(const std::string& path, const std::vector<float>& v)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(v.data(), 4, v.size(), f), v.size());
    fclose(f);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The IP parameter of K and back, for the four transforms (limits lo, up).
double To_Param(int t, double K, double lo, double up)
{
    // Type 3 maps K between lo and up onto 0 to pi/2. With lo = 0.01, up = 0.82 and K = 0.1 the
    // fraction is 0.09 / 0.81 = 0.1111, its root 0.3333 and the parameter 0.3398. K must be above
    // 0 for type 2 and within the limits for type 3, or the result is not finite.
    switch (t) {
    case 1: return std::sqrt(K);
    case 2: return std::log(K);
    case 3: return std::asin(std::sqrt((K - lo) / (up - lo)));
    default: return K;
    }
}
double From_Param(int t, double x, double lo, double up)
{
    // Undoes To_Param for the same type and limits: 0.3398 goes back to 0.01 + 0.81 * 0.1111 =
    // 0.1. The chain rule test also differentiates this function numerically to get dK/dx, so a
    // change here moves the expected values there.
    switch (t) {
    case 1: return x * x;
    case 2: return std::exp(x);
    case 3: return lo + (up - lo) * std::sin(x) * std::sin(x);
    default: return x;
    }
}

// A 5 x 5 grid, three layers, a conductive chargeable block; dipole-dipole
// and pole-dipole data (general array).
struct Complex_Jacobian_Fixture : Forward_Fixture {
    // calc2, misfit2 and errors2 hold two values for each datum, the n resistivity values first
    // and the n IP values after them.
    std::vector<float> obs_ip, ip_model, calc2, misfit2, errors2;
    std::vector<char> ip_valid;
    float res_rms = 0, ip_rms = 0;
    int n = 0;
    int64_t m = 0;

    // The mesh is fixed here, but there are no data yet: Set_Survey or Set_Data, with vectors of
    // matching length, has to follow before Run_Complex.
    explicit Complex_Jacobian_Fixture(int fem) : Forward_Fixture(5, 5, Layer_Depths(0.5f, 1.3f, 3), 2, fem)
    {
        EXPECT_EQ(Build_Buffer_File_Names(model.get(), folder.c_str()), 0);
        m = Model_Cells();
        // A layer of the 5 x 5 grid has 4 x 4 = 16 cells, so layer 1 starts at index 16 and this
        // cell is 16 + 4 + 1 = 21.
        resistivity[static_cast<size_t>(16 + 4 * 1 + 1)] = 20.0f;  // layer 1, x 1, y 1
        resistivity[static_cast<size_t>(2 * 1 + 2)] = 300.0f;      // layer 0, x 2, y 2
        ip_model.assign(static_cast<size_t>(m), 0.02f);
        // Cells 21 and 26 stand out from the background of 0.02. They are also the first two cells
        // that Expect_Central_Differences steps, so the check is made where the IP effect is
        // strongest.
        ip_model[static_cast<size_t>(16 + 4 * 1 + 1)] = 0.12f;
        ip_model[static_cast<size_t>(16 + 4 * 2 + 2)] = 0.08f;
        model->use_complex_model = 1;
        // With 1 the run writes the joint matrix of all four blocks to slot 15, which
        // Joint_Jacobian reads. Tests that set it to 0 get the RR and II blocks in slots 0 and 2
        // instead.
        model->complex_ip_model = 1;
        model->ip_transform = 0;
        // The unit source, whose Jacobian the tests below check; those of
        // the layered references set their mode.
        Get_Forward_Model_Data(model.get())->complex_source_mode = 0;
    }
    ~Complex_Jacobian_Fixture()
    {
        // The names of the files are kept in the model, so this has to run while the model still
        // exists, before the base fixture is destroyed. The node files are removed by their own
        // paths; unlinking one that is already gone does no harm.
        Delete_All_Buffer_Files(model.get());
        if (model->forward_data) {
            unlink(model->forward_data->nodes_path);
            unlink(model->forward_data->nodes_i_path);
        }
    }
    // Slots used below, in data order: 0 resistivity rows, 2 IP rows, 15 the joint matrix. In
    // model order the first two are in 11 and 18. Slots 0 and 1 also carry the real and imaginary
    // derivative rows that the conversion takes as its input.
    std::string Slot(int k) const { return model->buffer_file_names[k]; }

    // Gives 3 * 4 + 1 = 13 data, or 3 * 3 + 1 = 10 without the three-electrode sets. The last
    // datum runs along y where the others run along x.
    void Set_Survey(bool with_three = true)
    {
        std::vector<Test_Datum> data;
        for (int y : {1, 2, 3}) {
            data.push_back({{1, y}, {0, y}, {2, y}, {3, y}, 4});
            data.push_back({{1, y}, {0, y}, {3, y}, {4, y}, 4});
            data.push_back({{2, y}, {1, y}, {3, y}, {4, y}, 4});
            if (with_three)
                data.push_back({{0, y}, {0, 0}, {2, y}, {3, y}, 3});
        }
        data.push_back({{2, 0}, {2, 1}, {2, 3}, {2, 4}, 4});
        Set_Data(data, 11);
        n = static_cast<int>(data.size());
        obs_ip.assign(static_cast<size_t>(n), 0.05f);
        ip_valid.assign(static_cast<size_t>(n), 1);
        calc2.assign(2 * static_cast<size_t>(n), 0.0f);
        misfit2.assign(2 * static_cast<size_t>(n), 0.0f);
        errors2.assign(2 * static_cast<size_t>(n), 1.0f);
        survey->ip_type = IP_TYPE_CHARGEABILITY;
        // The survey holds plain pointers into the fixture's vectors. Anything that makes these
        // vectors grow later must set the pointers again, and the fixture has to outlive each run.
        survey->ip_value = obs_ip.data();
        survey->ip_valid = ip_valid.data();
        survey->num_data_total = n;
    }

    // Runs the complex forward model on the present resistivity and ip_model, with the Jacobian
    // when asked. The results land in calc2, and the run's report is shown whether or not it
    // failed, before the code is returned.
    int Run_Complex(int jacobian)
    {
        // The model vector is the m resistivities followed by the m IP values. It is a local copy
        // that the request points to, so it is valid only until this function returns.
        std::vector<float> v = resistivity;
        v.insert(v.end(), ip_model.begin(), ip_model.end());
        Forward_Model_Request request = Request("", jacobian);
        request.model_res = v.data();
        request.calc = calc2.data();
        request.data_errors = errors2.data();
        request.ndata = n;
        request.misfit = misfit2.data();
        request.obs_ip = obs_ip.data();
        request.res_rms = &res_rms;
        request.ip_rms = &ip_rms;
        request.series_present = valid.data();
        const int rc = Forward_Model_And_Jacobian(&System_Info, survey.get(), model.get(), &request);
        Show_Run_Report(Forward_Model_Report(model.get()), &System_Info, nullptr);
        return rc;
    }

    // The fitted resistivity value of datum i of the last model.
    double Fitted(int i) const
    {
        // The Jacobian's resistivity rows are derivatives of this value, not of the apparent
        // resistivity itself: its logarithm for ohminv 0, otherwise the value times the datum's
        // weight. Differences of raw calc2 values would not match the RR and RI blocks.
        const double c = calc2[static_cast<size_t>(i)];
        return model->ohminv == 0 ? std::log(c) : c * weights[static_cast<size_t>(i)];
    }
};

// The four blocks of the joint data-order file.
struct Blocks {
    std::vector<float> J;
    int n = 0;
    int64_t m = 0;
    float at(int block, int i, int64_t j) const
    {
        // The matrix has 2n rows of 2m values: blocks 0 and 1 (RR, RI) share the upper rows, 2 and
        // 3 (IR, II) the lower. With n = 13 and m = 48, at(3, 2, 5) is in row 15, at 15 * 96 + 48
        // + 5 = 1493. Indices are not checked, so J must have its full 4nm values.
        const int64_t row = (block >= 2 ? n : 0) + i;
        return J[static_cast<size_t>(row * 2 * m + (block % 2) * m + j)];
    }
};

// Every block entry of four interior cells (away from the mesh sides and
// bottom, where the side-block rule shortens the integral) against central
// differences of the forward model.
void Expect_Central_Differences(Complex_Jacobian_Fixture* f, const Blocks& b, const char* what,
                                size_t cells = 4)
{
    // The step in the parameter, for ln(rho) as for the transformed IP value: a resistivity is
    // multiplied by exp(0.02) and exp(-0.02), about 2 % either way. The noise allowance below
    // becomes 4e-6 / 0.02 = 2e-4.
    const double h = 0.02;
    // The forward solve is single precision: a calculated value carries a
    // relative noise of about 2e-6, which the difference quotient divides
    // by 2h. It matters for RI, the small change of the resistivity with
    // the IP values.
    const double noise = 4e-6 / h;
    const int t = static_cast<int>(f->model->ip_transform);
    const double lo = f->model->ip_lower_limit, up = f->model->ip_upper_limit;
    // Copies of the undisturbed models. Each run below starts from them, and they go back into the
    // fixture at the end so that the caller can go on using it.
    const std::vector<float> rho0 = f->resistivity, ip0 = f->ip_model;
    const int threads = omp_get_max_threads();
    // The thread count stays in force after this function, so the caller's count is read first and
    // put back after the loop.
    omp_set_num_threads(1);
    // The largest absolute entry of each block. The four blocks differ much in size, so each needs
    // its own measure of what counts as a small error.
    double scale[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < b.n; ++i)
            for (int64_t j = 0; j < b.m; ++j)
                scale[k] = std::max(scale[k], static_cast<double>(std::fabs(b.at(k, i, j))));
    int checked = 0;
    // The two chargeable cells of layer 1 and two of layer 0.
    for (const size_t j : {size_t{16 + 4 * 1 + 1}, size_t{16 + 4 * 2 + 2}, size_t{4 * 1 + 2}, size_t{4 * 2 + 1}}) {
                // The list is cells 21, 26, 6 and 9, and the argument takes that many from the
                // front: with cells = 1 only the conductive chargeable cell 21 is stepped.
                if (checked >= static_cast<int>(cells))
                    break;
                // Each parameter takes two forward runs, so a cell costs four. Stepping the
                // resistivity tests a column of RR and of IR, stepping the IP value a column of RI
                // and of II.
                for (int param = 0; param < 2; ++param) {
                    std::vector<double> res[2], ip[2];
                    for (int s = 0; s < 2; ++s) {
                        f->resistivity = rho0;
                        f->ip_model = ip0;
                        const double d = s == 0 ? h : -h;
                        // The IP step is made in the transformed parameter and then taken back to
                        // K. For the log transform 0.12 becomes 0.12 * exp(0.02) = 0.1224; with no
                        // transform the background 0.02 goes to 0.04 and to 0. Stepping K directly
                        // would leave out the factor dK/dx that the Jacobian contains.
                        if (param == 0)
                            f->resistivity[j] = static_cast<float>(rho0[j] * std::exp(d));
                        else
                            f->ip_model[j] = static_cast<float>(From_Param(t, To_Param(t, ip0[j], lo, up) + d, lo, up));
                        // Only data are calculated here. The Jacobian under test is already in
                        // memory in b, so these runs cannot change it.
                        ASSERT_EQ(f->Run_Complex(0), 0);
                        for (int i = 0; i < f->n; ++i) {
                            res[s].push_back(f->Fitted(i));
                            ip[s].push_back(f->calc2[static_cast<size_t>(f->n + i)]);
                        }
                    }
                    for (int i = 0; i < f->n; ++i) {
                        const double dres = (res[0][i] - res[1][i]) / (2 * h);
                        const double dip = (ip[0][i] - ip[1][i]) / (2 * h);
                        // The odd blocks are the IP columns, the even ones the resistivity
                        // columns; kr picks the block in the upper rows and ki the one in the
                        // lower rows.
                        const int kr = param == 0 ? 0 : 1, ki = param == 0 ? 2 : 3;
                        // Three allowances add up: a part of the block's largest entry, a part of
                        // the difference itself, and the solver noise. With a largest entry of 0.5
                        // and a difference of 0.1 this is 0.001 + 0.002 + 0.0002 = 0.0032.
                        EXPECT_NEAR(b.at(kr, i, j), dres, 2e-3 * scale[kr] + 0.02 * std::fabs(dres) + noise)
                            << what << " block " << kr << " datum " << i << " cell " << j;
                        EXPECT_NEAR(b.at(ki, i, j), dip, 2e-3 * scale[ki] + 0.02 * std::fabs(dip) + noise)
                            << what << " block " << ki << " datum " << i << " cell " << j;
                    }
                }
                ++checked;
            }
    omp_set_num_threads(threads);
    f->resistivity = rho0;
    f->ip_model = ip0;
    // Fails when more cells are asked for than the list holds, so a call cannot pass with fewer
    // checks than it asked for.
    EXPECT_EQ(checked, static_cast<int>(cells));
}

// Runs the model with the Jacobian and loads the joint file. It needs complex_ip_model = 1. The
// size check here does not stop the test, so a caller asserts the size again before it uses at().
// The matrix is a copy in memory, which later runs that rewrite slot 15 leave alone.
Blocks Joint_Jacobian(Complex_Jacobian_Fixture* f)
{
    Blocks b;
    b.n = f->n;
    b.m = f->m;
    EXPECT_EQ(f->Run_Complex(1), 0);
    b.J = Read_All(f->Slot(15));
    EXPECT_EQ(b.J.size(), static_cast<size_t>(4 * f->n * f->m));
    return b;
}

TEST(ComplexJacobian, BlocksMatchCentralDifferencesOfTheComplexForwardModel)
{
    // Between them the five cases take both solvers, all four transforms, both conversion paths,
    // ohminv 0 and 1, and the data taken from the amplitude of the potential.
    struct Case {
        int fem, ohminv, transform, direct, amplitude;
    } cases[] = {{0, 0, 0, 0, 0}, {1, 0, 3, 1, 0}, {0, 1, 2, 1, 0}, {1, 0, 1, 0, 0}, {0, 0, 0, 1, 1}};
    for (const Case& c : cases) {
        // A new fixture for each case, so that no setting or buffer file carries over from the
        // case before.
        Complex_Jacobian_Fixture f(c.fem);
        f.Set_Survey();
        f.model->use_potential_amplitude = static_cast<uint32_t>(c.amplitude);
        f.model->ohminv = static_cast<uint32_t>(c.ohminv);
        f.model->ip_transform = static_cast<uint32_t>(c.transform);
        f.model->direct_ip_jacobian = static_cast<uint32_t>(c.direct);
        // Fitted multiplies by these weights for ohminv 1. They run 0.5, 0.6, 0.7 and repeat, so a
        // row scaled by its neighbour's weight or by none would miss the differences.
        if (c.ohminv == 1)
            for (int i = 0; i < f.n; ++i)
                f.weights[static_cast<size_t>(i)] = 0.5f + 0.1f * static_cast<float>(i % 3);
        const Blocks b = Joint_Jacobian(&f);
        ASSERT_EQ(b.J.size(), static_cast<size_t>(4 * f.n * f.m));
        char what[96];
        snprintf(what, sizeof what, "%s ohminv %d transform %d direct %d amplitude %d", c.fem ? "FE" : "FD",
                 c.ohminv, c.transform, c.direct, c.amplitude);
        Expect_Central_Differences(&f, b, what);
    }
}

// Pole-dipole data with the far current electrode on the mesh and pole-pole
// data with both far electrodes: the far vectors enter the source and
// receiver fields; the pair method falls back to the data method.
TEST(ComplexJacobian, FarElectrodesMatchCentralDifferences)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (int pole_pole = 0; pole_pole <= 1; ++pole_pole) {
            // The checks on remote_electrodes_on_mesh and remote_electrodes below guard the test
            // itself: without far electrodes in the mesh the differences could agree and say
            // nothing about the far vectors.
            Complex_Jacobian_Fixture f(fem);
            std::vector<Test_Datum> data;
            for (int y : {1, 2, 3}) {
                data.push_back({{0, y}, {0, 0}, {2, y}, {3, y}, pole_pole ? 2 : 3});
                data.push_back({{1, y}, {0, 0}, {3, y}, {4, y}, pole_pole ? 2 : 3});
            }
            // Set_Survey comes first for the IP type and the validity flags; Set_Data then
            // replaces its 13 data by the 6 built above, and each vector sized by the number of
            // data has to follow.
            f.Set_Survey();
            f.Set_Data(data, pole_pole ? 4 : 6);
            f.n = static_cast<int>(data.size());
            f.obs_ip.assign(data.size(), 0.05f);
            f.ip_valid.assign(data.size(), 1);
            f.calc2.assign(2 * data.size(), 0.0f);
            f.misfit2.assign(2 * data.size(), 0.0f);
            f.errors2.assign(2 * data.size(), 1.0f);
            // Set again because the vectors were just assigned anew; num_data_total must shrink
            // with them from 13 to 6.
            f.survey->ip_value = f.obs_ip.data();
            f.survey->ip_valid = f.ip_valid.data();
            f.survey->num_data_total = f.n;
            Survey_Data* s = f.survey.get();
            s->num_remote = 1;
            s->exact_geofac = 1;
            // The far current electrode lies at x = -2, outside the electrode grid, which starts
            // at 0. The far potential electrode is given a place only for the pole-pole data, on
            // the other side at x = 6.
            s->c2_remote_x = -2.0;
            s->c2_remote_y = 2.0;
            s->p2_remote = pole_pole ? 1 : 0;
            s->p2_remote_x = pole_pole ? 6.0 : 999999.0;
            s->p2_remote_y = pole_pole ? 1.0 : 999999.0;
            // The fixture's mesh was built before the far electrodes were given, so edge counts,
            // vertical nodes and node arrays are made again, in this order. The node arrays come
            // last because their size is taken from ngridx and ngridy of the survey.
            Set_Mesh_Edge_Counts(s, f.model.get());
            f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 1, 0.0f, 0,
                                                        static_cast<float>(s->grid_extent));
            f.Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
            ASSERT_EQ(f.model->remote_electrodes_on_mesh, 1) << fem << " " << pole_pole;
            const Blocks b = Joint_Jacobian(&f);
            ASSERT_EQ(b.J.size(), static_cast<size_t>(4 * f.n * f.m));
            ASSERT_EQ(f.model->forward_data->remote_electrodes, 1);
            // Because the pair method falls back here, both runs do the same sums and the matrices
            // must be equal to the bit. Where pairs are really used, the other tests need a
            // tolerance.
            f.model->fast_jacobian = 1;
            const Blocks pairs = Joint_Jacobian(&f);
            EXPECT_EQ(pairs.J, b.J);
            f.model->fast_jacobian = 0;
            Expect_Central_Differences(&f, b, fem ? "FE far" : "FD far", 1);
        }
}

// The complex source 2 with a Jacobian: the complex layered references
// (forward/source_layered_cmplx.h) give the same data with and without a
// Jacobian, to the bit, data that differ from the unit source's, and a
// Jacobian that follows those references: every block against central
// differences of the complex forward model in the same mode, on the
// fixture's layered ground with its conductive chargeable and resistive
// blocks, finite differences and finite elements. The pair method with the
// in-place path gives the same Jacobian as the data method with the files,
// and no node file is left.
TEST(ComplexJacobian, LayeredSourceModeTakesItsOwnJacobian)
{
    for (int fem = 0; fem <= 1; ++fem) {
        const char* kind = fem ? "FE" : "FD";
        Complex_Jacobian_Fixture f(fem);
        f.Set_Survey();
        // The run settings changed below live in this record, which the model keeps between runs.
        // A mode set once therefore also holds for the forward runs in Expect_Central_Differences.
        Forward_Model_Data* fd = Get_Forward_Model_Data(f.model.get());
        fd->source_mode = Default_Source_Mode;
        fd->complex_source_mode = 0;
        ASSERT_EQ(f.Run_Complex(0), 0);
        // A copy, since the next run writes over calc2.
        const std::vector<float> unit_data = f.calc2;
        fd->complex_source_mode = 2;
        const Blocks layered = Joint_Jacobian(&f);
        ASSERT_EQ(layered.J.size(), static_cast<size_t>(4 * f.n * f.m));
        // The mode must still be 2 after a run with a Jacobian. A silent return to the unit source
        // would make the comparisons below compare the wrong thing.
        EXPECT_EQ(fd->complex_source_mode, 2);
        EXPECT_EQ(fd->paired_node_files, 1) << kind;
        for (const std::string& p : {std::string(fd->nodes_path), std::string(fd->nodes_i_path),
                                     std::string(fd->minus_nodes_path), std::string(fd->nodes_i_path) + ".minus"})
            EXPECT_FALSE(Exists(p)) << p;
        // calc2 still holds the data of the Jacobian run at this point; the plain forward run that
        // follows must reproduce every float of it.
        const std::vector<float> with_jacobian = f.calc2;
        ASSERT_EQ(f.Run_Complex(0), 0);
        EXPECT_EQ(f.calc2, with_jacobian) << kind;
        // The largest relative change against the unit source has to exceed 0.1 %: data of 100 and
        // 100.2 give 0.002 and pass. Without this check a mode 2 that did nothing would go
        // unnoticed.
        double moved = 0.0;
        for (int i = 0; i < f.n; ++i)
            moved = std::max(moved, std::fabs(static_cast<double>(f.calc2[static_cast<size_t>(i)]) /
                                                  unit_data[static_cast<size_t>(i)] - 1.0));
        EXPECT_GT(moved, 1e-3) << kind;
        f.model->fast_jacobian = 1;
        f.model->direct_ip_jacobian = 1;
        const Blocks pairs = Joint_Jacobian(&f);
        ASSERT_EQ(pairs.J.size(), layered.J.size());
        float largest = 0.0f;
        for (float v : layered.J)
            largest = std::max(largest, std::fabs(v));
        // The tolerance is tied to the largest entry of the whole matrix, because the pair method
        // adds its terms in another order and small entries lose relative accuracy. With a largest
        // entry of 0.5 it is 5e-6.
        for (size_t e = 0; e < layered.J.size(); ++e)
            ASSERT_NEAR(pairs.J[e], layered.J[e], 1e-5f * largest) << kind << " entry " << e;
        // Back to the settings that gave the matrix passed on below. The complex source mode stays
        // at 2, so that the differences are taken with the same sources as the Jacobian.
        f.model->fast_jacobian = 0;
        f.model->direct_ip_jacobian = 0;
        Expect_Central_Differences(&f, layered, fem ? "layered FE" : "layered FD");
    }
}

// K = 0: RI = IR = 0, II = RR, and RR is the resistivity Jacobian of the
// same sources: the unit source with its correction, and the layered
// references, whose real Jacobian differentiates the layered tables in
// closed form where the complex one takes central differences of its
// complex sources.
TEST(ComplexJacobian, ZeroIPGivesTheResistivityJacobian)
{
    for (int mode : {0, 2})
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Jacobian_Fixture f(fem);
        f.Set_Survey();
        // Filled before either run, so the complex and the real Jacobian belong to the same
        // ground.
        std::fill(f.ip_model.begin(), f.ip_model.end(), 0.0f);
        Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
        const Blocks b = Joint_Jacobian(&f);
        ASSERT_EQ(b.J.size(), static_cast<size_t>(4 * f.n * f.m));
        // The resistivity Jacobian of the same model, in data order.
        f.model->jacobian_in_data_order = 1;
        // The IP type is cleared for this one run so that the plain resistivity Jacobian is
        // calculated, and put back after it. The blocks in b were read earlier and are not touched
        // when the run writes its own slot 0.
        const int type = f.survey->ip_type;
        f.survey->ip_type = 0;
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        ASSERT_EQ(f.Run(1), 0);
        f.survey->ip_type = type;
        const std::vector<float> real = Read_All(f.Slot(0));
        ASSERT_EQ(real.size(), static_cast<size_t>(f.n * f.m));
        // The complex and the real solve round differently (single
        // precision): small entries are compared against the largest.
        float top = 0;
        // The largest real entry sets an absolute floor for the comparison below, in which a
        // purely relative limit would fail on entries near zero.
        for (float v : real)
            top = std::max(top, std::fabs(v));
        for (int i = 0; i < f.n; ++i)
            for (int64_t j = 0; j < f.m; ++j) {
                // With K = 0 and no imaginary potential, dV/drho is real and dV/dK purely
                // imaginary, so RI and IR vanish exactly. RR is -G / rho times F / R and II is -G
                // / rho divided by Vr; the two are equal because the apparent resistivity R is F
                // times Vr.
                const float rr = b.at(0, i, j);
                EXPECT_EQ(b.at(1, i, j), 0.0f);
                EXPECT_EQ(b.at(2, i, j), 0.0f);
                EXPECT_NEAR(b.at(3, i, j), rr, 1e-5f * std::fabs(rr) + 1e-9f);
                EXPECT_NEAR(rr, real[static_cast<size_t>(i * f.m + j)], 2e-4f * std::fabs(rr) + 1e-5f * top)
                    << (fem ? "FE" : "FD") << " mode " << mode << " datum " << i << " cell " << j;
            }
    }
}

// The pair method, memory and file mode, the product cache, direct and
// file-based conversion and the thread count give the same files.
TEST(ComplexJacobian, MethodsAndPathsGiveTheSameFiles)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Jacobian_Fixture f(fem);
        f.Set_Survey();
        // Two separate files in place of the joint one, so the comparisons read slots 0 and 2 and
        // not 15.
        f.model->complex_ip_model = 0;  // grrowt and grrowtip
        f.model->direct_ip_jacobian = 0;
        ASSERT_EQ(f.Run_Complex(1), 0);
        // Read into memory at once, since every run below writes the same two slots again.
        const std::vector<float> rr = Read_All(f.Slot(0)), ii = Read_All(f.Slot(2));
        ASSERT_EQ(rr.size(), static_cast<size_t>(f.n * f.m));
        ASSERT_EQ(ii.size(), static_cast<size_t>(f.n * f.m));
        // The flag tells that the separate files were written; the joint layout leaves it at 0.
        // The imaginary rows in slot 1 and the imaginary node file are working files and must be
        // gone after a run that succeeded.
        EXPECT_EQ(f.model->complex_jacobian_saved, 1);
        EXPECT_FALSE(Exists(f.Slot(1)));
        EXPECT_FALSE(Exists(f.model->forward_data->nodes_i_path));
        // threads = 0 keeps the present count. The three cases with the data method must repeat
        // the first matrices to the bit whatever the storage, the cache or the number of threads;
        // the two with the pair method only within a tolerance.
        struct Path_Case {
            int pairs, in_ram, resort, direct, threads;
            bool exact;
        } cases[] = {{0, 0, 1, 1, 0, true}, {0, 1, 0, 0, 3, true}, {0, 0, 0, 1, 1, true},
                     {1, 1, 1, 0, 0, false}, {1, 0, 1, 1, 2, false}};
        const int threads = omp_get_max_threads();
        for (const Path_Case& c : cases) {
            f.model->fast_jacobian = static_cast<uint32_t>(c.pairs);
            f.model->potentials_in_ram = static_cast<uint32_t>(c.in_ram);
            f.survey->auto_resort = static_cast<uint32_t>(c.resort);
            f.model->direct_ip_jacobian = static_cast<uint32_t>(c.direct);
            if (c.threads > 0)
                omp_set_num_threads(c.threads);
            ASSERT_EQ(f.Run_Complex(1), 0);
            // Put back before anything is compared, so a failed comparison cannot leave the
            // changed count to later tests.
            omp_set_num_threads(threads);
            const std::vector<float> rr2 = Read_All(f.Slot(0)), ii2 = Read_All(f.Slot(2));
            ASSERT_EQ(rr2.size(), rr.size());
            ASSERT_EQ(ii2.size(), ii.size());
            for (size_t k = 0; k < rr.size(); ++k) {
                if (c.exact) {
                    ASSERT_EQ(rr2[k], rr[k]) << fem << " " << c.pairs << c.in_ram << c.resort << c.direct << " " << k;
                    ASSERT_EQ(ii2[k], ii[k]) << k;
                } else {
                    // Sums of pair rows round differently.
                    ASSERT_NEAR(rr2[k], rr[k], 1e-4f * std::fabs(rr[k]) + 1e-6f) << fem << " pairs " << k;
                    ASSERT_NEAR(ii2[k], ii[k], 1e-4f * std::fabs(ii[k]) + 1e-6f) << k;
                }
            }
        }
        f.model->fast_jacobian = 0;
    }
}

// Data that share their source are summed together, up to eight receivers
// in a pass over the source's products (further passes take the products
// from the cache), on one thread or several: every row is the row of its
// datum computed alone, without the cache, to the last bit.
TEST(ComplexJacobian, RunsOfOneSourceGiveTheRowsOfTheirDataAlone)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Jacobian_Fixture f(fem);
        // Nine receiver dipoles of one source (a group of eight, then one),
        // three of a second, then three data of their own (the last three
        // data never share their products).
        std::vector<Test_Datum> data;
        // Each y adds three receiver dipoles to the source at (1, 2) and (0, 2), nine in all: one
        // more than a pass takes, so a second pass has to fetch the products from the cache.
        for (int y : {1, 2, 3}) {
            data.push_back({{1, 2}, {0, 2}, {2, y}, {3, y}, 4});
            data.push_back({{1, 2}, {0, 2}, {3, y}, {4, y}, 4});
            data.push_back({{1, 2}, {0, 2}, {2, y}, {4, y}, 4});
        }
        for (int y : {1, 2, 3})
            data.push_back({{3, 2}, {4, 2}, {1, y}, {0, y}, 4});
        data.push_back({{1, 1}, {0, 1}, {2, 1}, {3, 1}, 4});
        data.push_back({{1, 3}, {0, 3}, {2, 3}, {3, 3}, 4});
        data.push_back({{2, 0}, {2, 1}, {2, 3}, {2, 4}, 4});
        f.Set_Data(data, 11);
        // Set_Survey is not used in this test, so the vectors, the IP type and the pointers are
        // all set here for the 15 data.
        f.n = static_cast<int>(data.size());
        f.obs_ip.assign(static_cast<size_t>(f.n), 0.05f);
        f.ip_valid.assign(static_cast<size_t>(f.n), 1);
        f.calc2.assign(2 * static_cast<size_t>(f.n), 0.0f);
        f.misfit2.assign(2 * static_cast<size_t>(f.n), 0.0f);
        f.errors2.assign(2 * static_cast<size_t>(f.n), 1.0f);
        f.survey->ip_type = IP_TYPE_CHARGEABILITY;
        f.survey->ip_value = f.obs_ip.data();
        f.survey->ip_valid = f.ip_valid.data();
        f.survey->num_data_total = f.n;
        f.model->complex_ip_model = 0;  // grrowt and grrowtip
        f.model->direct_ip_jacobian = 0;
        f.model->fast_jacobian = 0;
        // Without the cache every datum is computed alone.
        f.survey->auto_resort = 0;
        ASSERT_EQ(f.Run_Complex(1), 0);
        const std::vector<float> rr = Read_All(f.Slot(0)), ii = Read_All(f.Slot(2));
        ASSERT_EQ(rr.size(), static_cast<size_t>(f.n * f.m));
        // The four cases combine memory and file mode with both conversion paths, on one to three
        // threads.
        struct Case {
            int threads, in_ram, direct;
        } cases[] = {{1, 1, 0}, {3, 1, 1}, {2, 0, 0}, {3, 0, 1}};
        const int threads = omp_get_max_threads();
        for (const Case& c : cases) {
            f.survey->auto_resort = 1;
            f.model->potentials_in_ram = static_cast<uint32_t>(c.in_ram);
            f.model->direct_ip_jacobian = static_cast<uint32_t>(c.direct);
            omp_set_num_threads(c.threads);
            // A global switch. The return code is kept and the switch cleared before the
            // assertion, because a failing assertion leaves the test at once and would keep the
            // switch on for the tests that follow.
            Stage_Threads_Ignore_Work = true;  // rows on every thread, however little the work
            const int rc = f.Run_Complex(1);
            Stage_Threads_Ignore_Work = false;
            omp_set_num_threads(threads);
            ASSERT_EQ(rc, 0);
            const std::vector<float> rr2 = Read_All(f.Slot(0)), ii2 = Read_All(f.Slot(2));
            ASSERT_EQ(rr2.size(), rr.size());
            ASSERT_EQ(ii2.size(), ii.size());
            for (size_t k = 0; k < rr.size(); ++k) {
                ASSERT_EQ(rr2[k], rr[k]) << fem << " threads " << c.threads << " " << k;
                ASSERT_EQ(ii2[k], ii[k]) << fem << " threads " << c.threads << " " << k;
            }
        }
    }
}

// Random rows and cells: the block formulas against std::complex.
TEST(ComplexJacobian, ChainRuleAgainstComplexArithmetic)
{
    // The fixed seed repeats the same rows from run to run with one standard library. The
    // distribution's results are not laid down by the standard, so another library may give other
    // values; no expected value may be written in as a number.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int m = 9;
    std::vector<float> rho(m), K(m), Gr(m), Gi(m), out(m);
    for (int j = 0; j < m; ++j) {
        // Resistivities from exp(1) to exp(5), about 2.7 to 148, and IP values from 0.01 to 0.19,
        // none below the lower limit used for type 3.
        rho[j] = static_cast<float>(std::exp(3.0 + 2.0 * u(gen)));
        K[j] = static_cast<float>(0.1 + 0.09 * u(gen));
        Gr[j] = static_cast<float>(u(gen) * 1e-3);
        Gi[j] = static_cast<float>(u(gen) * 1e-4);
    }
    // Edge values of the transforms: K <= 0 (type 1), K below the lower limit (type 3).
    K[7] = -0.01f;
    K[8] = 0.0f;
    // One datum only, so the addresses of these single values serve as arrays of length one, and
    // the routines are called with row 0.
    float F = 3.5f, R = 80.0f, A = 0.7f, W = 0.04f, Wp = 0.02f, Vr = 0.011f, Vi = 0.0009f;
    for (int amplitude = 0; amplitude <= 1; ++amplitude)
    for (int ohminv : {0, 1, 2})
        for (int transform = 0; transform <= 3; ++transform)
            for (int err = 0; err <= 1; ++err) {
                Complex_Block_Inputs in;
                in.amplitude = amplitude;
                in.ohminv = ohminv;
                in.error_type = err;
                in.ip_error_type = err;
                in.transform = transform;
                in.lower = transform == 3 ? 0.01f : 0.0f;
                in.upper = 0.82f;
                in.rho = rho.data();
                in.K = K.data();
                in.F = &F;
                in.R = &R;
                in.A = &A;
                in.W = &W;
                in.Wp = &Wp;
                in.Vr = &Vr;
                in.Vi = &Vi;
                // The factor from potential to fitted value: 3.5 / 80 = 0.04375 for the logarithm,
                // 3.5 * 0.7 = 2.45 for ohminv 1 and 2. With weighting it is divided by W = 0.04,
                // which makes the first 1.094. The IP rows have their own factor s, 1 or 1 / 0.02
                // = 50.
                const double D = (ohminv == 0 ? F / R : F * A) / (err ? W : 1.0f);
                const double s = 1.0 / (err ? Wp : 1.0f);
                for (int block = 0; block < 4; ++block) {
                    // Runs for every block; for blocks 1 to 3 the routine called next puts its own
                    // row into out, so the RR row is compared only for block 0.
                    Jacobian_Res_wrt_Res(&in, 0, m, Gr.data(), Gi.data(), out.data());
                    if (block == 1)
                        Jacobian_Res_wrt_IP(&in, 0, m, Gr.data(), Gi.data(), out.data());
                    if (block == 2)
                        Jacobian_IP_wrt_Res(&in, 0, m, Gr.data(), Gi.data(), out.data());
                    if (block == 3)
                        Jacobian_IP_wrt_IP(&in, 0, m, Gr.data(), Gi.data(), out.data());
                    for (int j = 0; j < m; ++j) {
                        using C = std::complex<double>;
                        // G is the derivative of the complex potential difference with respect to
                        // the cell's complex conductivity 1 / (rho (1 + iK)), with its real and
                        // imaginary parts from the two input rows.
                        const C G(Gr[j], Gi[j]);
                        const double r = rho[j], k = K[j];
                        // dK / dx of the transform, from the numeric derivative
                        // of the inverse transform where the parameter exists.
                        double T = 1;
                        if (transform == 1)
                            T = k > 0 ? 2 * std::sqrt(k) : 2 * k;
                        if (transform == 2)
                            T = k;
                        if (transform == 3) {
                            // For K = 0.1 the fraction q is 0.1111 and T = 0.81 * sin(2 * 0.3398)
                            // = 0.509. For K at or below the limit the routine is expected to use
                            // q without the root, which keeps T finite: K = -0.01 gives q =
                            // -0.0247.
                            const double q = (k - in.lower) / (in.upper - in.lower);
                            const double rr = q > 0 ? std::sqrt(q) : q;
                            T = (in.upper - in.lower) * std::sin(2 * std::asin(rr));
                            // Below the limit To_Param would take the root of a negative number,
                            // so the numeric check is left to cells whose parameter exists.
                            if (q > 0) {
                                const double x = To_Param(3, k, in.lower, in.upper), e = 1e-6;
                                const double num = (From_Param(3, x + e, in.lower, in.upper) -
                                                    From_Param(3, x - e, in.lower, in.upper)) / (2 * e);
                                EXPECT_NEAR(T, num, 1e-6);
                            }
                        }
                        // The complex potential difference as a function of the
                        // cell's rho and K (first order in the change of sigma*).
                        auto V = [&](double rr, double kk) {
                            // At the cell's own rho and K the bracket is zero and this returns
                            // exactly Vr + i Vi, so the steps taken below are centred on the
                            // datum's potential.
                            return C(Vr, Vi) + G * (1.0 / (rr * C(1, kk)) - 1.0 / (r * C(1, k)));
                        };
                        // The derivatives of 1 / (rho (1 + iK)) with respect to rho and to K;
                        // times G they give the complex change of the potential difference.
                        const C dsr = -1.0 / (r * r * C(1, k));
                        const C dsk = -C(0, 1) / (r * std::pow(C(1, k), 2));
                        const C dVr = G * dsr, dVk = G * dsk;
                        // The part the apparent values come from: Vr, or |V|.
                        const C V0(Vr, Vi);
                        // The divisor of the IP ratio. With the amplitude it is sqrt(0.011^2 +
                        // 0.0009^2) = 0.01104 in place of Vr = 0.011, near enough that only a
                        // tight tolerance tells the two apart.
                        const double a = amplitude ? std::abs(V0) : static_cast<double>(Vr);
                        // For the amplitude, d|V| is the part of the complex change along V
                        // itself. Taking only its real part would lose the share of the imaginary
                        // potential.
                        auto change = [&](C d) {
                            return amplitude ? (V0.real() * d.real() + V0.imag() * d.imag()) / a : d.real();
                        };
                        const double Da = amplitude ? (ohminv == 0 ? std::fabs(F) / R : std::fabs(F) * A) / (err ? W : 1.0f) : D;
                        double expect;
                        // The factor r turns the derivative by rho into one by ln(rho). The IP
                        // column takes T, dK/dx, in its place.
                        if (block == 0)
                            expect = change(dVr) * r * Da;
                        else if (block == 1)
                            expect = change(dVk) * Da * T;
                        else {
                            const C d = block == 2 ? dVr * r : dVk * T;
                            // The quotient rule for Vi / a, where a is Vr or |V|: the change of
                            // the imaginary part times a, less the change of a times Vi, over a
                            // squared.
                            expect = s * (d.imag() * a - change(d) * Vi) / (a * a);
                            // A numeric derivative of Vi / Vr (Vi / |V|).
                            const double e = 1e-6;
                            // The same ratio taken from the potential function at two nearby
                            // models, with no use of the quotient rule. This checks the expected
                            // value before the routine is held against it.
                            auto ratio = [&](double sgn) {
                                const C v = block == 2 ? V(r * std::exp(sgn * e), k) : V(r, k + sgn * e * T);
                                return v.imag() / (amplitude ? std::abs(v) : v.real());
                            };
                            const double num = s * (ratio(1) - ratio(-1)) / (2 * e);
                            EXPECT_NEAR(expect, num, 1e-4 * std::fabs(num) + 1e-9);
                        }
                        // The routines return single precision, which sets the relative limit; the
                        // tiny floor is for entries that are zero, such as the RI entry of a cell
                        // with T = 0.
                        EXPECT_NEAR(out[j], expect, 2e-5 * std::fabs(expect) + 1e-12)
                            << "ohminv " << ohminv << " transform " << transform << " block " << block
                            << " cell " << j;
                    }
                }
            }
    // A zero potential difference gives zero IP rows.
    Complex_Block_Inputs in;
    // R and Vr are both zero here, so F / R and Vi / Vr have no finite value. The routines must
    // give plain zeros: an infinity or a NaN would also fail the comparison below.
    float zero = 0.0f;
    in.rho = rho.data();
    in.K = K.data();
    in.F = &F;
    in.R = &zero;
    in.A = &A;
    in.Vr = &zero;
    in.Vi = &Vi;
    for (auto* routine : {Jacobian_Res_wrt_Res, Jacobian_IP_wrt_Res, Jacobian_IP_wrt_IP}) {
        routine(&in, 0, m, Gr.data(), Gi.data(), out.data());
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
    }
}

// Derivative rows of n data on m cells written as grrowt and grrowt_i: the
// three layouts, model order for icg 0, in-place loads equal to the
// file-based conversion, and the extraction of the joint file.
struct Layout_Fixture {
    std::string folder;
    // Owned by this struct and deleted in its destructor, while the block inputs point into the
    // struct's own vectors. A copy would delete the model twice and read the vectors of the first,
    // so fixtures are built in place and not copied.
    Inversion_Model* model = new Inversion_Model;
    int n = 7;
    int64_t m = 5;
    std::vector<float> Gr, Gi, rho, K, F, R, A, W, Vr, Vi;
    Complex_Block_Inputs in;

    Layout_Fixture()
    {
        Set_Quiet_Boxes(true);
        char pattern[] = "/tmp/complex_layoutXXXXXX";
        if (mkdtemp(pattern))
            folder = std::string(pattern) + "/";
        EXPECT_EQ(Build_Buffer_File_Names(model, folder.c_str()), 0);
        // Every fixture draws from the same seed, so two of them in one test hold identical rows.
        // The comparison of the in-place path with the file-based one depends on this.
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int64_t k = 0; k < n * m; ++k) {
            Gr.push_back(u(gen) * 1e-3f);
            Gi.push_back(u(gen) * 1e-4f);
        }
        for (int64_t j = 0; j < m; ++j) {
            rho.push_back(50.0f + 10.0f * static_cast<float>(j));
            K.push_back(0.02f + 0.01f * static_cast<float>(j));
        }
        for (int i = 0; i < n; ++i) {
            F.push_back(2.0f + static_cast<float>(i));
            R.push_back(90.0f + static_cast<float>(i));
            A.push_back(1.0f);
            W.push_back(0.05f);
            Vr.push_back(0.02f + 0.001f * static_cast<float>(i));
            Vi.push_back(0.001f);
        }
        // Set only after all values are pushed: a vector that grows moves its storage, and a
        // pointer taken earlier would be left dangling.
        in.rho = rho.data();
        in.K = K.data();
        in.F = F.data();
        in.R = R.data();
        in.A = A.data();
        in.W = W.data();
        in.Wp = W.data();
        in.Vr = Vr.data();
        in.Vi = Vi.data();
    }
    ~Layout_Fixture()
    {
        // The files go first, because rmdir removes only an empty folder, and the model last,
        // because it holds their names.
        Delete_All_Buffer_Files(model);
        rmdir(folder.c_str());
        delete model;
    }
    std::string Slot(int k) const { return model->buffer_file_names[k]; }
    // Input for the file-based conversion only; the in-place entry takes the same rows straight
    // from memory.
    void Write_Rows()
    {
        Write_All(Slot(0), Gr);
        Write_All(Slot(1), Gi);
    }
    // Block k of datum i by the block routines.
    std::vector<float> Row(int k, int i) const
    {
        // The expected rows come from the block routines themselves, with k numbered as in Blocks.
        // The layout tests thus judge where rows are put, not the formulas, which the chain rule
        // test covers.
        std::vector<float> out(static_cast<size_t>(m));
        using Routine = void (*)(const Complex_Block_Inputs*, int64_t, int64_t, const float*, const float*, float*);
        const Routine r[4] = {Jacobian_Res_wrt_Res, Jacobian_Res_wrt_IP, Jacobian_IP_wrt_Res, Jacobian_IP_wrt_IP};
        r[k](&in, i, m, Gr.data() + i * m, Gi.data() + i * m, out.data());
        return out;
    }
    // The output files of the layout.
    std::vector<std::vector<float>> Outputs() const
    {
        // The order here is what the index into the result means: 0 and 1 are the data-order
        // resistivity and IP files, 2 the joint file, 3 and 4 the model-order files. A file that
        // does not exist gives an empty entry.
        return {Read_All(Slot(0)), Read_All(Slot(2)), Read_All(Slot(15)), Read_All(Slot(11)), Read_All(Slot(18))};
    }
};

TEST(ComplexJacobianLayouts, SizesOrderAndInPlaceEqualsFileBased)
{
    // Layout 0 is the joint matrix, 1 the resistivity file with the IR rows added below it plus
    // the IP file, and 2 the RR and II files alone. Each is run with icg 2 for data order and icg
    // 0 for model order.
    for (int layout = 0; layout < 3; ++layout)
        for (int icg : {2, 0}) {
            Layout_Fixture f;
            f.model->complex_ip_model = layout == 0 ? 1 : 0;
            f.model->apparent_ip_in_res = layout == 1 ? 1 : 0;
            f.model->icg = icg;
            f.Write_Rows();
            // Slot 0 is the input here and, for layouts 1 and 2 in data order, the output as well,
            // so after the call it no longer holds the derivative rows.
            ASSERT_EQ(Calculate_Complex_Jacobian(f.model, &f.in, f.n, f.m, f.Slot(0).c_str(), f.Slot(1).c_str(), nullptr), 0);
            EXPECT_FALSE(Exists(f.Slot(1)));
            EXPECT_FALSE(Exists(f.Slot(12)));
            EXPECT_FALSE(Exists(f.Slot(14)));
            const auto files = f.Outputs();
            const int64_t n = f.n, m = f.m;
            // The data-order matrix of the layout and where it must be.
            std::vector<float> expect, expect_ip;
            if (layout == 0) {
                // Each joint row is a datum's resistivity part followed at once by its IP part: RR
                // and RI for all seven data, then IR and II, 4 * 35 = 140 values.
                for (int half = 0; half < 2; ++half)
                    for (int i = 0; i < n; ++i)
                        for (int side = 0; side < 2; ++side) {
                            const auto row = f.Row(2 * half + side, i);
                            expect.insert(expect.end(), row.begin(), row.end());
                        }
            } else {
                for (int i = 0; i < n; ++i) {
                    const auto row = f.Row(0, i);
                    expect.insert(expect.end(), row.begin(), row.end());
                    const auto ip = f.Row(3, i);
                    expect_ip.insert(expect_ip.end(), ip.begin(), ip.end());
                }
                // The IR rows follow after all the RR rows and are not mixed in datum by datum,
                // which makes 2n = 14 rows of m = 5.
                if (layout == 1)
                    for (int i = 0; i < n; ++i) {
                        const auto row = f.Row(2, i);
                        expect.insert(expect.end(), row.begin(), row.end());
                    }
            }
            // Turns rows x cols into cols x rows. With 7 rows of 5, the entry of row 2 and column
            // 3 moves from 2 * 5 + 3 = 13 to 3 * 7 + 2 = 23.
            auto transpose = [](const std::vector<float>& v, int64_t rows, int64_t cols) {
                std::vector<float> t(v.size());
                for (int64_t r = 0; r < rows; ++r)
                    for (int64_t c = 0; c < cols; ++c)
                        t[static_cast<size_t>(c * rows + r)] = v[static_cast<size_t>(r * cols + c)];
                return t;
            };
            if (layout == 0) {
                EXPECT_EQ(files[2], icg == 0 ? transpose(expect, 2 * n, 2 * m) : expect);
                EXPECT_FALSE(Exists(f.Slot(0)));
                EXPECT_EQ(f.model->complex_jacobian_saved, 0);
            } else {
                const int64_t rows = layout == 1 ? 2 * n : n;
                EXPECT_EQ(files[icg == 0 ? 3 : 0], icg == 0 ? transpose(expect, rows, m) : expect);
                EXPECT_EQ(files[icg == 0 ? 4 : 1], icg == 0 ? transpose(expect_ip, n, m) : expect_ip);
                // In model order the result goes to slots 11 and 18, and the derivative rows in
                // slot 0 must not stay behind.
                EXPECT_EQ(Exists(f.Slot(0)), icg != 0);
                EXPECT_EQ(f.model->complex_jacobian_saved, 1);
                float sum = 0, sum_ip = 0;
                // The sum stops after n * m entries, so for layout 1 the IR rows below the RR
                // block do not enter the mean.
                for (int64_t k = 0; k < n * m; ++k) {
                    sum += std::fabs(expect[static_cast<size_t>(k)]);
                    sum_ip += std::fabs(expect_ip[static_cast<size_t>(k)]);
                }
                EXPECT_FLOAT_EQ(f.model->mean_abs_jacobian_res, sum / m / n);
                EXPECT_FLOAT_EQ(f.model->mean_abs_jacobian_ip, sum_ip / m / n);
            }

            // The same rows in loads of 3 (and 1) rows through the in-place entry.
            Layout_Fixture g;
            g.model->complex_ip_model = f.model->complex_ip_model;
            g.model->apparent_ip_in_res = f.model->apparent_ip_in_res;
            g.model->icg = icg;
            Complex_Layout st;
            st.model = g.model;
            st.in = &g.in;
            st.n = g.n;
            st.m = g.m;
            int64_t done = 0;
            while (done < g.n) {
                const int64_t count = std::min<int64_t>(3, g.n - done);
                // The phase marks the first load with -1, those between with 0 and the last with
                // 1. Seven rows in loads of three give 3, 3 and 1 rows with phases -1, 0 and 1.
                // The test for the last load comes first, so a single load holding every row would
                // count as last.
                const int phase = done + count >= g.n ? 1 : done == 0 ? -1 : 0;
                ASSERT_EQ(Modify_Jacobian_cmplx_in_place(&st, phase, 3, count, done, g.Gr.data() + done * g.m,
                                                         g.Gi.data() + done * g.m),
                          0);
                done += count;
            }
            Complex_Layout_Release(&st);
            // Compares all five files at once, absent ones included: a file that only one of the
            // two paths leaves behind fails here.
            EXPECT_EQ(g.Outputs(), files) << "layout " << layout << " icg " << icg;
        }
}

TEST(ComplexJacobianLayouts, ExtractionGivesTheResistivityAndIPBlocks)
{
    for (int icg : {2, 0})
        for (int ip_in_res : {0, 1})
            for (int chunked : {0, 1}) {
                Layout_Fixture f;
                f.model->complex_ip_model = 1;
                f.model->icg = icg;
                f.Write_Rows();
                ASSERT_EQ(Calculate_Complex_Jacobian(f.model, &f.in, f.n, f.m, f.Slot(0).c_str(), f.Slot(1).c_str(), nullptr), 0);
                // Set only now, after the joint file was made, so that it acts on the extraction
                // alone.
                f.model->apparent_ip_in_res = static_cast<uint32_t>(ip_in_res);
                System_Info_Record si;
                // 64 bytes are 16 floats, little more than one joint row of 10, while the whole
                // matrix takes 560 bytes. The extraction cannot hold it all within this budget and
                // has to work in parts.
                si.Block_Budget_Bytes = chunked ? 64 : si.Block_Budget_Bytes;
                // Starts at an impossible value for a mean of absolute values, so a call that
                // succeeds without setting it is caught below.
                float mean = -1;
                ASSERT_EQ(Read_Save_Complex_Jacobian(&si, f.model, 1, f.n, f.m, &mean, &Test_Report), 0);
                float ip_mean = -1;
                // The second of two steps on the same joint file: the resistivity part was taken
                // out above and the IP part follows from slot 15, which the first step must
                // therefore leave in place.
                ASSERT_EQ(Derive_IP_Jacobian(&si, f.model, 1, f.n, f.m, f.Slot(15).c_str(), &ip_mean, &Test_Report), 0);
                std::vector<float> rr, ir, ii;
                float sum = 0, sum_ip = 0;
                for (int i = 0; i < f.n; ++i) {
                    // The RR, IR and II rows. Block 1, RI, appears in neither extracted file.
                    const auto a = f.Row(0, i), b = f.Row(2, i), c = f.Row(3, i);
                    rr.insert(rr.end(), a.begin(), a.end());
                    ir.insert(ir.end(), b.begin(), b.end());
                    ii.insert(ii.end(), c.begin(), c.end());
                    for (int64_t j = 0; j < f.m; ++j) {
                        sum += std::fabs(a[static_cast<size_t>(j)]);
                        sum_ip += std::fabs(c[static_cast<size_t>(j)]);
                    }
                }
                if (ip_in_res)
                    rr.insert(rr.end(), ir.begin(), ir.end());
                const int64_t rows = ip_in_res ? 2 * f.n : f.n;
                std::vector<float> got = Read_All(f.Slot(icg == 0 ? 11 : 0));
                std::vector<float> got_ip = Read_All(f.Slot(icg == 0 ? 18 : 2));
                if (icg == 0) {
                    // Model order: the transposes.
                    std::vector<float> t(got.size()), t_ip(got_ip.size());
                    // Puts the model-order file back into data order, so that one expected matrix
                    // serves both values of icg. The stride is the number of rows, 14 with the IR
                    // rows and 7 without.
                    for (int64_t r = 0; r < rows; ++r)
                        for (int64_t j = 0; j < f.m; ++j)
                            t[static_cast<size_t>(r * f.m + j)] = got[static_cast<size_t>(j * rows + r)];
                    for (int64_t r = 0; r < f.n; ++r)
                        for (int64_t j = 0; j < f.m; ++j)
                            t_ip[static_cast<size_t>(r * f.m + j)] = got_ip[static_cast<size_t>(j * f.n + r)];
                    got = t;
                    got_ip = t_ip;
                }
                ASSERT_EQ(got.size(), rr.size());
                EXPECT_EQ(got, rr) << "icg " << icg << " ip " << ip_in_res << " chunked " << chunked;
                EXPECT_EQ(got_ip, ii);
                // The mean covers the RR block only, also when the IR rows are in the same file.
                EXPECT_NEAR(mean, sum / f.m / f.n, 1e-6f * mean);
                EXPECT_NEAR(ip_mean, sum_ip / f.m / f.n, 1e-6f * ip_mean);
            }
}

// Missing or truncated inputs and an unwritable row file: result 1 after a
// message, and no Jacobian file left that could pass for this model's.
TEST(ComplexJacobianFailures, MissingShortOrUnwritableFilesFail)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (int fault = 0; fault < 3; ++fault)
            for (int in_ram : {0, 1}) {
                Complex_Jacobian_Fixture f(fem);
                f.Set_Survey();
                f.model->complex_ip_model = 0;
                f.model->direct_ip_jacobian = 0;
                f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
                // Static, so that the hook below can read it without a capture.
                static int Fault = 0;
                Fault = fault;
                std::string saved;
                if (fault == 2) {
                    // The row file's name is pointed into a folder that does not exist, where it
                    // cannot be created. The true name is kept to be put back after the run.
                    saved = f.Slot(0);
                    snprintf(f.model->buffer_file_names[0], Buffer_File_Name_Size, "%s", (f.folder + "no/such/grrowt").c_str());
                }
                // Called between the solve and the Jacobian, this removes the imaginary node file
                // or cuts it to 400 bytes, that is 100 floats. Fault 2 needs nothing here.
                Forward_Complex_After_Solve = [](const Forward_Model_Data* fd) {
                    if (Fault == 0)
                        unlink(fd->nodes_i_path);
                    if (Fault == 1 && truncate(fd->nodes_i_path, 4 * 100) != 0)
                        return;
                };
                Start_Box_Recording();
                const int rc = f.Run_Complex(1);
                // The hook is global: it is cleared before any check, so that it cannot damage the
                // files of a later run.
                Forward_Complex_After_Solve = nullptr;
                EXPECT_EQ(rc, 1) << fem << " fault " << fault;
                EXPECT_FALSE(Recorded_Boxes().empty());
                EXPECT_FALSE(Exists(f.Slot(2)));
                EXPECT_FALSE(Exists(f.Slot(0)));
                // For the unwritable file, slot 0 is tested under the false name above and under
                // the true one below. The name also has to be right again before the fixture's
                // destructor deletes the files by it.
                if (fault == 2)
                    snprintf(f.model->buffer_file_names[0], Buffer_File_Name_Size, "%s", saved.c_str());
                EXPECT_FALSE(Exists(f.Slot(0)));
            }
}

}  // namespace
