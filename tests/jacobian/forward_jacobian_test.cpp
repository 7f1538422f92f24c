// The Jacobian of whole forward models (finite differences and finite
// elements) against central differences of the forward model, the agreement
// of its memory, file and cached paths (also with far electrodes on the
// mesh), and its refusal of a missing or short node-potential file.
#include <gtest/gtest.h>
#include <unistd.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_report_capture.h"
#include "forward/forward_fixture.h"
#include "jacobian/forward_jacobian_call.h"
#include "jacobian/complex_jacobian.h"
#include "jacobian/data_hits.h"
#include "jacobian/jacobian_by_data.h"
#include "jacobian/forward_jacobian.h"
#include "jacobian/jacobian_files.h"
#include "forward/fe_assembly.h"
#include "forward/sparse_solver.h"
#include "shell/binary_io.h"

namespace {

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

// A 7 x 6 grid, four layers, a conductive block in the middle.
struct Jacobian_Fixture : Forward_Fixture {
    std::string row_path, model_path;

    explicit Jacobian_Fixture(int fem) : Forward_Fixture(7, 6, Layer_Depths(0.5f, 1.2f, 4), 2, fem)
    {
        row_path = folder + "grrowt";
        model_path = folder + "gradmatrix.bin";
        snprintf(model->buffer_file_names[Slot_Grrowt], Buffer_File_Name_Size, "%s", row_path.c_str());
        resistivity[static_cast<size_t>(30 + 6 * 2 + 3)] = 10.0f;  // layer 2, x 4, y 3
        resistivity[static_cast<size_t>(30 * 2 + 6 * 2 + 2)] = 400.0f;
    }
    ~Jacobian_Fixture()
    {
        for (const std::string& p : {row_path, model_path, std::string(model->forward_data ? model->forward_data->nodes_path : "")})
            if (!p.empty())
                unlink(p.c_str());
    }
    // Dipole-dipole lines along x with four potential dipoles per current
    // dipole, and one pole-dipole datum after each (general array).
    void Set_Survey()
    {
        std::vector<Test_Datum> data;
        for (int y : {1, 2, 3, 4}) {
            const int dir = y == 4 ? -1 : 1, a = y == 4 ? 6 : 0;
            for (int k = 1; k <= 4; ++k)
                data.push_back({{a, y}, {a + dir, y}, {a + dir * (1 + k), y}, {a + dir * (2 + k), y}, 4});
            data.push_back({{a, y}, {0, 0}, {a + dir * 2, y}, {a + dir * 3, y}, 3});
        }
        Set_Data(data, 11);
    }
    std::vector<float> Read_All_Model_Order(int, int) const { return Read_All(model_path); }
    int Run_Jacobian()
    {
        const Forward_Model_Request request = Request(model_path.c_str(), 1);
        const int rc = Forward_Model_And_Jacobian(&System_Info, survey.get(), model.get(), &request);
        Show_Run_Report(Forward_Model_Report(model.get()), &System_Info, nullptr);
        return rc;
    }
};

// Every entry of the Jacobian columns (model order, n data per block) of
// every block whose whole volume the Jacobian integral covers, against
// central differences of the forward model in log resistivity: all blocks
// but those of the first and last columns and rows and of the last layer,
// which reach the sides and the bottom of the mesh, where the side-block
// rule cuts their integral short.
// Each entry within absolute + relative |difference|; worst, when given,
// receives the largest relative difference over the entries of at least
// 0.01 and the largest absolute one. With edges the blocks of the first and
// last columns and rows are checked too: the rule keeps their integral off
// the outermost cell column and row alone, where the potentials' change is
// small (the last layer's integral loses its lowest cell layer, where the
// thick layer's share is not: 25-35 % off).
void Expect_Central_Differences(Jacobian_Fixture* f, const std::vector<float>& J, int n, int fem,
                                bool every_block = true, double worst[2] = nullptr, double absolute = 2e-3,
                                double relative = 0.02, bool edges = false)
{
    const std::vector<float> base = f->resistivity;
    const double h = 0.02;
    const int cx = f->survey->ngridx - 1, cy = f->survey->ngridy - 1, layers = f->model->nlevels;
    int checked = 0;
    // Many forward models of a small mesh: one thread each is the fastest.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    for (int layer = 0; layer + 1 < layers; ++layer)
        for (int y = edges ? 0 : 1; y < (edges ? cy : cy - 1); ++y)
            for (int x = edges ? 0 : 1; x < (edges ? cx : cx - 1); ++x) {
                const int b = (layer * cy + y) * cx + x;
                // The short check: the conductive block and its neighbours.
                if (!every_block && !(layer == 1 && y == 2 && x >= 2 && x <= 4))
                    continue;
                std::vector<double> lnV[2];
                for (int s = 0; s < 2; ++s) {
                    f->resistivity = base;
                    f->resistivity[b] = static_cast<float>(base[b] * std::exp(s == 0 ? h : -h));
                    if (f->Run(0) != 0) {
                        omp_set_num_threads(threads);
                        FAIL() << "forward model of block " << b;
                    }
                    for (int i = 0; i < n; ++i)
                        lnV[s].push_back(std::log(static_cast<double>(f->calc[i])));
                }
                for (int i = 0; i < n; ++i) {
                    const double fd = (lnV[0][i] - lnV[1][i]) / (2 * h);
                    const double j = J[static_cast<size_t>(b) * n + i];
                    EXPECT_NEAR(j, fd, absolute + relative * std::fabs(fd))
                        << (fem ? "FE" : "FD") << " block " << b << " datum " << i;
                    if (worst && std::fabs(fd) >= 0.01)
                        worst[0] = std::max(worst[0], std::fabs(j - fd) / std::fabs(fd));
                    if (worst)
                        worst[1] = std::max(worst[1], std::fabs(j - fd));
                }
                ++checked;
            }
    omp_set_num_threads(threads);
    EXPECT_EQ(checked, every_block ? (edges ? cx * cy : (cx - 2) * (cy - 2)) * (layers - 1) : 3);
    f->resistivity = base;
}

TEST(JacobianForward, EntriesMatchCentralDifferencesOfTheForwardModel)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Jacobian_Fixture f(fem);
        f.Set_Survey();
        ASSERT_EQ(f.Run_Jacobian(), 0) << fem;
        const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
        const std::vector<float> J = f.Read_All_Model_Order(n, m);
        ASSERT_EQ(J.size(), static_cast<size_t>(n) * m);
        Expect_Central_Differences(&f, J, n, fem);
    }
}

// Data with a long electrode (a rod of 1.2 units at grid position (3, 3)
// through the first two layers) as current electrode, pole-dipole and
// four-electrode, and as potential electrode: the Jacobian of the corrected
// data (unit sources) matches central differences of the forward model on
// the blocks of the second layer around the rod, which it passes through;
// that of the singularity-free sources (the rod a line source, its cells
// following the model) on every block the check covers.
TEST(JacobianForward, LongElectrodeDataMatchCentralDifferences)
{
    for (int run = 0; run < 4; ++run) {
        const int fem = run % 2, mode = run / 2;
        Jacobian_Fixture f(fem);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        const int rod = f.Add_Long_Electrode(3, 3, 1.2, 1e-3f, 0.01);
        f.Set_Survey();
        const int ngx = f.survey->ngridx;
        const int extra[][4] = {{rod, 0, 5 + 2 * ngx, 6 + 2 * ngx},
                                {rod, 0 + 3 * ngx, 5 + 4 * ngx, 5 + 5 * ngx},
                                {1 + 1 * ngx, 0, rod, 6 + 5 * ngx}};
        for (int i = 0; i < 3; ++i) {
            f.c1[i] = extra[i][0];
            f.c2[i] = extra[i][1];
            f.p1[i] = extra[i][2];
            f.p2[i] = extra[i][3];
            f.count[i] = extra[i][1] != 0 ? 4 : 3;
            f.geofac[i] = 0.05f;  // any scale: the check is of log values
        }
        ASSERT_EQ(f.Run_Jacobian(), 0) << fem;
        EXPECT_EQ(f.model->forward_data->correction_active, mode == 0 ? 1 : 0);
        for (int i = 0; i < 3 && mode == 0; ++i)
            EXPECT_NE(f.model->forward_data->datum_correction[i], 1.0f) << i;
        EXPECT_EQ(f.model->forward_data->mesh.rod_sources, mode);
        const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
        const std::vector<float> J = f.Read_All_Model_Order(n, m);
        ASSERT_EQ(J.size(), static_cast<size_t>(n) * m);
        Expect_Central_Differences(&f, J, n, fem, mode == 1);
    }
}

// The fixture's blocks over two layers (30 ohm m under the first two layers
// of 100 ohm m) in a source mode with sources of both ways of each pair: the
// Jacobian, from the two halves of the node file, matches central
// differences of that forward model within absolute + relative; with
// print, the largest differences are printed.
void Expect_Layered_Ground_Jacobian(int source_mode, double absolute, double relative, bool print,
                                    bool edges = false)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Jacobian_Fixture f(fem);
        f.Set_Survey();
        for (size_t c = 2 * 30; c < f.resistivity.size(); ++c)
            if (f.resistivity[c] == 100.0f)
                f.resistivity[c] = 30.0f;
        Get_Forward_Model_Data(f.model.get())->source_mode = source_mode;
        ASSERT_EQ(f.Run_Jacobian(), 0) << fem;
        ASSERT_EQ(f.model->forward_data->paired_node_files, 1);
        const int n = f.survey->num_data;
        const std::vector<float> J = Read_All(f.model_path);
        ASSERT_EQ(J.size(), static_cast<size_t>(n) * f.Model_Cells());
        double worst[2] = {0.0, 0.0};
        Expect_Central_Differences(&f, J, n, fem, true, worst, absolute, relative, edges);
        if (print)
            printf("%s: largest relative difference %.2e, absolute %.2e\n", fem ? "FE" : "FD", worst[0], worst[1]);
    }
}

// Singularity-free sources: the means of both ways of each pair.
TEST(JacobianForward, FieldSourcesOnLayeredGroundMatchCentralDifferences)
{
    Expect_Layered_Ground_Jacobian(1, 2e-3, 0.02, false);
}

// Layered references of the surface electrodes (source_mode 2), over the
// same ground, where the blocks make the columns differ from electrode to
// electrode: the sources follow the cells under each electrode, and the
// Jacobian with their term matches central differences on every block but
// those of the last layer, the blocks at the grid's edges among them, whose
// cells are in the footprints of the edge electrodes' columns. The bounds
// are a fifth to a half of those of the other checks: without the term the
// entries are off by up to 5 % (3e-3), with it by 0.5 % (7e-5, the edge
// blocks as the others).
TEST(JacobianForward, LayeredSourcesMatchCentralDifferences)
{
    Expect_Layered_Ground_Jacobian(2, 3e-4, 0.01, true, true);
}

// Point electrodes off the grid lines under the singularity-free sources
// (source modes 1 and 2), over the fixture's blocks on two layers (30 ohm m
// under the first two layers of 100 ohm m): one on the surface at
// (3.25, 2.4) and one at (2.4, 3.0) 1.3 deep, each spread over the nodes
// around it, as current and as potential electrodes with grid electrodes
// and with each other. Their sources are the potentials of currents at
// their points and their potentials the cubic reads, whose weights are
// their unit currents: the Jacobian of the means of both ways matches
// central differences of the forward model on every block the check covers,
// within 3e-4 + 1 % (the largest differences 8e-5 and 0.5 %). In mode 2
// the surface electrode's source is the layered column at its point and the
// buried one's the contact reference at its point (below the interface at
// 1.1), both following the cells: without the column's term the entries
// were off by up to 2.8e-2 (27 %), without the contact's by 1.6e-3 (5.6 %).
TEST(JacobianForward, PointElectrodeDataMatchCentralDifferences)
{
    for (int mode = 1; mode <= 2; ++mode)
        for (int fem = 0; fem <= 1; ++fem) {
            Jacobian_Fixture f(fem);
            Survey_Data* s = f.survey.get();
            f.points[0].x = 3.25;
            f.points[0].y = 2.4;
            f.points[0].used = 1;
            f.points[1].x = 2.4;
            f.points[1].y = 3.0;
            f.points[1].depth = 1.3;
            f.points[1].used = 1;
            s->num_point_elecs = 2;
            s->sub_point_elecs = 1;
            f.Set_Survey();
            for (size_t c = 2 * 30; c < f.resistivity.size(); ++c)
                if (f.resistivity[c] == 100.0f)
                    f.resistivity[c] = 30.0f;
            Get_Forward_Model_Data(f.model.get())->source_mode = mode;
            const int ngx = s->ngridx, surface = ngx * s->ngridy, buried = surface + 1;
            const int extra[][4] = {{surface, 0, 5 + 2 * ngx, 6 + 2 * ngx},
                                    {1 + 1 * ngx, 0 + 1 * ngx, surface, buried},
                                    {buried, 0, 5 + 4 * ngx, 5 + 5 * ngx},
                                    {surface, 0, buried, 0},
                                    {4 + 4 * ngx, 0, surface, 0}};
            for (int i = 0; i < 5; ++i) {
                f.c1[i] = extra[i][0];
                f.c2[i] = extra[i][1];
                f.p1[i] = extra[i][2];
                f.p2[i] = extra[i][3];
                f.count[i] = extra[i][1] != 0 ? 4 : extra[i][3] != 0 ? 3 : 2;
                f.geofac[i] = 0.05f;  // any scale: the check is of log values
            }
            ASSERT_EQ(f.Run_Jacobian(), 0) << "mode " << mode << (fem ? " FE" : " FD");
            ASSERT_EQ(f.model->forward_data->paired_node_files, 1);
            const int n = s->num_data;
            const std::vector<float> J = Read_All(f.model_path);
            ASSERT_EQ(J.size(), static_cast<size_t>(n) * f.Model_Cells());
            Expect_Central_Differences(&f, J, n, fem, true, nullptr, 3e-4, 0.01);
        }
}

// The fixture's Run(1) asks the Jacobian with files of its own folder: it
// succeeds in every source mode (a Jacobian asked without files failed in
// all of them with "Error in creating file") and writes the Jacobian of
// Run_Jacobian's call, value for value.
TEST(JacobianForward, FixtureRunWithTheJacobianWritesItInEverySourceMode)
{
    for (int mode = 0; mode <= 2; ++mode) {
        Jacobian_Fixture f(0);
        f.Set_Survey();
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        ASSERT_EQ(f.Run_Jacobian(), 0) << mode;
        const std::vector<float> J = Read_All(f.model_path);
        ASSERT_EQ(J.size(), static_cast<size_t>(f.survey->num_data) * f.Model_Cells()) << mode;
        ASSERT_EQ(f.Run(1), 0) << mode;
        EXPECT_EQ(Read_All(f.folder + "jacobian.bin"), J) << mode;
    }
}

// The request of the Jacobian steps of the fixture's last forward model.
Forward_Jacobian_Request Request_Of(Jacobian_Fixture* f)
{
    Forward_Jacobian_Request q;
    q.si = &System_Info;
    q.survey = f->survey.get();
    q.model = f->model.get();
    q.fd = f->model->forward_data;
    q.jacobian_path = f->model_path.c_str();
    q.weights = f->weights.data();
    q.data_errors = f->errors.data();
    q.model_res = f->resistivity.data();
    q.calc = f->calc.data();
    q.misfit = f->misfit.data();
    q.ndata = f->survey->num_data;
    q.report = &Test_Report;
    return q;
}

// The forward model removes the element coefficients when it ends: they are
// assembled again from its mesh and conductivities.
void Rewrite_Element_Coefficients(Forward_Model_Data* fd)
{
    const Forward_Mesh* m = &fd->mesh;
    Sparse_Solver_Data s;
    Init_Sparse_Solver_Parameters(&s);
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 1, m->lx, m->ly, Mesh_Level_Count(m)), 0);
    int save = 1;
    const FE_Assembly_Mesh mesh = FE_Assembly_Mesh_Of(m, fd->sigma);
    EXPECT_EQ(fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, fd->jacobfx_path, &save, 0), 0);
    Release_Sparse_Solver(&s);
}

// Memory mode, file mode, with and without the product cache, and the
// data-order file, from the same node potentials: the same Jacobian to the
// last bit (every sum is formed in the same order on every path).
TEST(JacobianForward, MemoryFileAndCachedPathsAgree)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Jacobian_Fixture f(fem);
        f.Set_Survey();
        ASSERT_EQ(f.Run_Jacobian(), 0);
        const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
        const std::vector<float> reference = Read_All(f.model_path);
        ASSERT_EQ(reference.size(), static_cast<size_t>(n) * m);
        EXPECT_TRUE(Read_All(f.row_path).empty());  // the re-sort removes the row file
        if (fem)
            Rewrite_Element_Coefficients(f.model->forward_data);
        const Forward_Jacobian_Request q = Request_Of(&f);
        struct Path_Case {
            int in_ram, resort, data_order;
        } cases[] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
        for (const Path_Case& c : cases) {
            f.model->potentials_in_ram = static_cast<uint32_t>(c.in_ram);
            f.survey->auto_resort = static_cast<uint32_t>(c.resort);
            f.model->jacobian_in_data_order = c.data_order;
            unlink(f.model_path.c_str());
            ASSERT_EQ(Forward_Model_Jacobian_Steps(&q), 0);
            std::vector<float> J;
            if (c.data_order) {
                EXPECT_TRUE(Read_All(f.model_path).empty());
                const std::vector<float> rows = Read_All(f.row_path);
                ASSERT_EQ(rows.size(), static_cast<size_t>(n) * m);
                J.resize(rows.size());
                for (int i = 0; i < n; ++i)
                    for (int b = 0; b < m; ++b)
                        J[static_cast<size_t>(b) * n + i] = rows[static_cast<size_t>(i) * m + b];
            } else {
                J = Read_All(f.model_path);
            }
            EXPECT_EQ(J, reference) << fem << " " << c.in_ram << c.resort << c.data_order;
        }
        unlink(f.model->forward_data->jacobfx_path);
    }
}

// Far current and far potential electrodes on the mesh, three spacings off
// the grid, and data of every electrode count (general array): pole-pole data
// take both far electrodes, pole-dipole data the far current electrode,
// dipole-dipole data none. Runs of data share their sources, so the cached
// paths and groups of four are taken too.
void Set_Far_Electrode_Survey(Jacobian_Fixture* f)
{
    std::vector<Test_Datum> data;
    for (int y : {1, 2, 3, 4}) {
        for (int k = 1; k <= 4; ++k)
            data.push_back({{1, y}, {0, 0}, {1 + k, y}, {0, 0}, 2});
        for (int k = 1; k <= 3; ++k)
            data.push_back({{1, y}, {0, 0}, {1 + k, y}, {2 + k, y}, 3});
        data.push_back({{1, y}, {0, y}, {2, y}, {3, y}, 4});
    }
    f->Set_Data(data, 11);
    Survey_Data* s = f->survey.get();
    Inversion_Model* m = f->model.get();
    s->num_remote = 1;
    s->exact_geofac = 1;
    s->c2_remote_x = -3.0;
    s->c2_remote_y = 2.0;
    s->p2_remote = 1;
    s->p2_remote_x = 9.0;
    s->p2_remote_y = 3.5;
    s->array_subtype = 4;
    s->auto_resort = 1;
    Set_Mesh_Edge_Counts(s, m);
    m->lz = Calculate_Vertical_Mesh_Nodes(m, 1, 0.0f, 0, static_cast<float>(s->grid_extent));
    f->Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
}

// In every source mode: under the singularity-free sources (modes 1 and 2,
// over 30 ohm m under the first two layers) the rows of both ways of each
// pair take the far electrodes' vectors of both node files.
TEST(JacobianForward, FarElectrodeDataMatchCentralDifferencesOnEveryPath)
{
    for (int mode = 0; mode <= 2; ++mode)
        for (int fem = 0; fem <= 1; ++fem) {
            Jacobian_Fixture f(fem);
            Set_Far_Electrode_Survey(&f);
            ASSERT_EQ(f.model->remote_electrodes_on_mesh, 1);
            Get_Forward_Model_Data(f.model.get())->source_mode = mode;
            if (mode != 0)
                for (size_t c = 2 * 30; c < f.resistivity.size(); ++c)
                    if (f.resistivity[c] == 100.0f)
                        f.resistivity[c] = 30.0f;
            ASSERT_EQ(f.Run_Jacobian(), 0) << mode << fem;
            ASSERT_EQ(f.model->forward_data->remote_electrodes, 1);
            ASSERT_EQ(f.model->forward_data->paired_node_files, mode != 0 ? 1 : 0);
            const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
            const std::vector<float> J = Read_All(f.model_path);
            ASSERT_EQ(J.size(), static_cast<size_t>(n) * m);

            // Memory and file mode, with and without the product cache, from
            // the same node potentials: the same Jacobian (both ways of each
            // pair: a datum without cached products sums the finite-difference
            // cells over their edges, the same to rounding).
            if (fem)
                Rewrite_Element_Coefficients(f.model->forward_data);
            const Forward_Jacobian_Request q = Request_Of(&f);
            for (int in_ram = 0; in_ram <= 1; ++in_ram)
                for (int resort = 0; resort <= 1; ++resort) {
                    f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
                    f.survey->auto_resort = static_cast<uint32_t>(resort);
                    unlink(f.model_path.c_str());
                    ASSERT_EQ(Forward_Model_Jacobian_Steps(&q), 0);
                    const std::vector<float> K = Read_All(f.model_path);
                    if (mode == 0) {
                        EXPECT_EQ(K, J) << fem << " " << in_ram << resort;
                        continue;
                    }
                    ASSERT_EQ(K.size(), J.size());
                    double top = 0, apart = 0;
                    for (size_t k = 0; k < J.size(); ++k) {
                        top = std::max(top, std::fabs(static_cast<double>(J[k])));
                        apart = std::max(apart, std::fabs(static_cast<double>(K[k]) - J[k]));
                    }
                    EXPECT_LE(apart, 1e-6 * top) << mode << " " << fem << " " << in_ram << resort;
                }
            unlink(f.model->forward_data->jacobfx_path);

            // Every block is checked by the tests without far electrodes.
            Expect_Central_Differences(&f, J, n, fem, false);
        }
}

// Apparent resistivities fitted as they are (not their logarithms): the
// Jacobian rows carry the discretisation correction of their data, so they
// match central differences of the corrected calculated values.
TEST(JacobianForward, LinearDataRowsCarryTheCorrection)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Jacobian_Fixture f(fem);
        f.Set_Survey();
        // The unit sources and their correction.
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        f.model->ohminv = 2;
        ASSERT_EQ(f.Run_Jacobian(), 0) << fem;
        ASSERT_EQ(f.model->forward_data->correction_active, 1);
        const int n = f.survey->num_data;
        const std::vector<float> J = Read_All(f.model_path);
        ASSERT_EQ(J.size(), static_cast<size_t>(n) * f.Model_Cells());
        const std::vector<float> base = f.resistivity;
        const double h = 0.02;
        for (int b : {45, 15, 76}) {
            std::vector<double> calc[2];
            for (int s = 0; s < 2; ++s) {
                f.resistivity = base;
                f.resistivity[b] = static_cast<float>(base[b] * std::exp(s == 0 ? h : -h));
                ASSERT_EQ(f.Run(0), 0);
                calc[s].assign(f.calc.begin(), f.calc.begin() + n);
            }
            for (int i = 0; i < n; ++i) {
                const double d = (calc[0][i] - calc[1][i]) / (2 * h);
                EXPECT_NEAR(J[static_cast<size_t>(b) * n + i], d, 0.2 + 0.02 * std::fabs(d))
                    << (fem ? "FE" : "FD") << " block " << b << " datum " << i;
            }
        }
        f.resistivity = base;
    }
}

TEST(JacobianForward, MissingOrShortPotentialFileFails)
{
    Jacobian_Fixture f(0);
    f.Set_Survey();
    // The unit sources and their correction.
    Get_Forward_Model_Data(f.model.get())->source_mode = 0;
    ASSERT_EQ(f.Run_Jacobian(), 0);
    Forward_Model_Data* fd = f.model->forward_data;
    const std::vector<float> nodes = Read_All(fd->nodes_path);
    ASSERT_FALSE(nodes.empty());
    const Forward_Jacobian_Request q = Request_Of(&f);
    for (int in_ram = 0; in_ram <= 1; ++in_ram)
        for (size_t keep : {nodes.size() - 1, nodes.size() / 2, size_t{0}}) {
            f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
            FILE* out = fopen(fd->nodes_path, "wb");
            ASSERT_NE(out, nullptr);
            fwrite(nodes.data(), 4, keep, out);
            fclose(out);
            if (keep == 0)
                unlink(fd->nodes_path);
            Start_Report_Recording();
            EXPECT_NE(Calculate_Forward_Model_Jacobian(&q), 0) << in_ram << " " << keep;
            EXPECT_FALSE(Shown_Boxes().empty());
        }
}

// Both ways of each pair: a short or missing file of the u - w vectors stops
// the Jacobian with a report as the node file does, in memory and file mode
// and on the threads' rows.
TEST(JacobianForward, MissingOrShortMinusPotentialFileFails)
{
    Jacobian_Fixture f(0);
    f.Set_Survey();
    Get_Forward_Model_Data(f.model.get())->source_mode = 2;
    ASSERT_EQ(f.Run_Jacobian(), 0);
    Forward_Model_Data* fd = f.model->forward_data;
    ASSERT_EQ(fd->paired_node_files, 1);
    const std::string minus = fd->minus_nodes_path;
    const std::vector<float> nodes = Read_All(minus);
    ASSERT_FALSE(nodes.empty());
    const Forward_Jacobian_Request q = Request_Of(&f);
    const int threads = omp_get_max_threads();
    for (int t : {1, 4})
        for (int in_ram = 0; in_ram <= 1; ++in_ram)
            for (size_t keep : {nodes.size() - 1, nodes.size() / 2, size_t{0}}) {
                omp_set_num_threads(t);
                f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
                FILE* out = fopen(minus.c_str(), "wb");
                ASSERT_NE(out, nullptr);
                fwrite(nodes.data(), 4, keep, out);
                fclose(out);
                if (keep == 0)
                    unlink(minus.c_str());
                Start_Report_Recording();
                unlink(f.model_path.c_str());
                EXPECT_NE(Forward_Model_Jacobian_Steps(&q), 0) << t << " " << in_ram << " " << keep;
                EXPECT_FALSE(Shown_Boxes().empty());
            }
    omp_set_num_threads(threads);
    unlink(minus.c_str());
}

// The Jacobian by electrode pairs against the one by data values, row by
// row, from the same node potentials: pole-pole, pole-dipole and
// dipole-dipole data of a general array, some with the current electrode of
// the higher index (the reversed pair), several sharing pairs. The pair rows
// are summed in single precision, so the rows agree to float rounding of the
// pair rows' size. With far electrodes on the mesh the pair method takes
// the data method: the same file to the bit.
TEST(JacobianForward, PairMethodEqualsDataMethodRowByRow)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (int far = 0; far <= 1; ++far) {
            Jacobian_Fixture f(fem);
            if (far) {
                Set_Far_Electrode_Survey(&f);
            } else {
                std::vector<Test_Datum> data;
                for (int y : {1, 3}) {
                    for (int k = 1; k <= 3; ++k) {
                        data.push_back({{1, y}, {0, 0}, {1 + k, y}, {0, 0}, 2});
                        data.push_back({{5, y}, {0, 0}, {5 - k, y}, {0, 0}, 2});   // C1 > P1
                        data.push_back({{1, y}, {0, 0}, {1 + k, y}, {2 + k, y}, 3});
                        data.push_back({{6, y}, {0, 0}, {5 - k, y}, {4 - k, y}, 3});
                        data.push_back({{0, y}, {1, y}, {1 + k, y}, {2 + k, y}, 4});
                        data.push_back({{6, y}, {5, y}, {5 - k, y}, {4 - k, y}, 4});
                    }
                    data.push_back({{2, y}, {2, y + 1}, {3, y}, {3, y + 1}, 4});   // equatorial
                }
                f.Set_Data(data, 11);
            }
            f.model->fast_jacobian = 0;
            ASSERT_EQ(f.Run_Jacobian(), 0) << fem << far;
            const int n = f.survey->num_data, m = static_cast<int>(f.Model_Cells());
            const std::vector<float> J = Read_All(f.model_path);
            ASSERT_EQ(J.size(), static_cast<size_t>(n) * m);
            if (fem)
                Rewrite_Element_Coefficients(f.model->forward_data);
            f.model->fast_jacobian = 1;
            const Forward_Jacobian_Request q = Request_Of(&f);
            for (int in_ram = 0; in_ram <= 1; ++in_ram) {
                f.model->potentials_in_ram = static_cast<uint32_t>(in_ram);
                unlink(f.model_path.c_str());
                ASSERT_EQ(Forward_Model_Jacobian_Steps(&q), 0) << fem << far << in_ram;
                const std::vector<float> K = Read_All(f.model_path);
                ASSERT_EQ(K.size(), J.size());
                if (far) {
                    EXPECT_EQ(K, J) << fem << in_ram;
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    double top = 0;
                    for (int b = 0; b < m; ++b)
                        top = std::max(top, std::fabs(static_cast<double>(J[static_cast<size_t>(b) * n + i])));
                    ASSERT_GT(top, 0) << i;
                    for (int b = 0; b < m; ++b)
                        ASSERT_NEAR(K[static_cast<size_t>(b) * n + i], J[static_cast<size_t>(b) * n + i], 2e-4 * top)
                            << (fem ? "FE" : "FD") << " datum " << i << " block " << b << " ram " << in_ram;
                }
            }
            unlink(f.model->forward_data->jacobfx_path);
        }
}

// A short or missing pair-row file, or a datum whose pair the list lacks,
// stops the reconstruction with a report and leaves no row file behind.
TEST(JacobianForward, ReconstructionRefusesShortFilesAndMissingPairs)
{
    std::string dir = ::testing::TempDir() + "pairsXXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/grrowt";
    const int32_t E[2] = {2, 4}, A[2] = {0, 0}, M[2] = {1, 2}, B[2] = {0, 3}, N[2] = {0, 1};
    Electrode_Pair_List list;
    ASSERT_EQ(Build_Electrode_Pair_List(2, E, A, M, B, N, &list), 0);
    ASSERT_EQ(list.count, 4);   // {0,1} {0,2} {1,3} {2,3}
    Inversion_Model model;
    model.unattended_runs = 1;
    const float calc[2] = {1, 1}, geofac[2] = {1, 2};
    Jacobian_Data_Request r;
    r.model = &model;
    r.calc = calc;
    r.geofac = geofac;
    r.ndata = 2;
    r.m = 3;
    r.array_code = 11;
    r.E = E;
    r.A = A;
    r.M = M;
    r.B = B;
    r.N = N;
    r.row_path = path.c_str();
    // Pair row k holds in block j the value (k + 1)^2 (j + 1).
    std::vector<float> rows;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            rows.push_back(static_cast<float>((k + 1) * (k + 1) * (j + 1)));
    auto write = [&](size_t count) {
        FILE* out = fopen(path.c_str(), "wb");
        fwrite(rows.data(), 4, count, out);
        fclose(out);
    };
    write(rows.size());
    ASSERT_EQ(Reconstruct_Jacobian(&r, &list), 0);
    // Datum 0: + {0,1} times 1 / (K calc) = 1. Datum 1 (C1 0, C2 3, P1 2,
    // P2 1): {0,2} - {0,1} - {3,2} + {3,1} = 4 - 1 - 16 + 9 = -4 times 1/2.
    const std::vector<float> out = Read_All(path);
    const std::vector<float> expected = {1, 2, 3, -2, -4, -6};
    EXPECT_EQ(out, expected);
    write(rows.size() - 1);
    EXPECT_NE(Reconstruct_Jacobian(&r, &list), 0);
    write(rows.size());
    const int32_t M2[2] = {1, 5};   // pair {0,5} is not in the list
    r.M = M2;
    EXPECT_NE(Reconstruct_Jacobian(&r, &list), 0);
    Release_Electrode_Pair_List(&list);
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
