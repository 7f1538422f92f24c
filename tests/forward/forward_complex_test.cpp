// The complex (IP) forward model against independent truths: a homogeneous
// chargeable half-space (the complex matrix is the real one divided by
// rho (1 + iK), so every potential is the real one times (1 + iK)), the
// resistivity model at K = 0, reciprocity of the complex solve, the two
// discretisations on a chargeable block, far electrodes against the analytic
// point-source potential, the file layouts read back by the test, and
// failures that leave the caller's arrays alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "forward/forward_complex.h"
#include "complex_fixture.h"
#include "forward_fixture.h"
#include "shell/binary_io.h"
#include "shell/numeric.h"
#include "shell/status.h"

namespace {

// Data of every array along and across the middle of a 12 x 7 grid.
std::vector<Named_Datum> Every_Array()
{
    std::vector<Named_Datum> v;
    for (int a = 1; a <= 3; ++a)
        v.push_back({"pole-pole", {{3, 3}, {0, 0}, {3 + a, 3}, {0, 0}, 2}});
    for (int n = 1; n <= 3; ++n)
        v.push_back({"pole-dipole", {{2, 3}, {0, 0}, {2 + n, 3}, {3 + n, 3}, 3}});
    for (int n = 1; n <= 3; ++n)
        v.push_back({"dipole-dipole", {{2, 3}, {1, 3}, {2 + n, 3}, {3 + n, 3}, 4}});
    for (int a = 1; a <= 3; ++a)
        v.push_back({"Wenner", {{1, 3}, {1 + 3 * a, 3}, {1 + a, 3}, {1 + 2 * a, 3}, 4}});
    for (int n = 1; n <= 2; ++n)
        v.push_back({"Wenner-Schlumberger", {{5 - n, 3}, {6 + n, 3}, {5, 3}, {6, 3}, 4}});
    v.push_back({"equatorial", {{3, 1}, {5, 1}, {3, 3}, {5, 3}, 4}});
    v.push_back({"equatorial", {{6, 2}, {8, 2}, {6, 5}, {8, 5}, 4}});
    v.push_back({"general", {{2, 1}, {2, 5}, {5, 2}, {7, 4}, 4}});
    v.push_back({"general", {{4, 2}, {0, 0}, {6, 3}, {8, 4}, 3}});
    return v;
}

// Percent error allowed for the data of the default mesh (2 mesh intervals
// per spacing) after the discretisation correction, as for the resistivity
// model; r, the nearest current-potential distance, and the method no longer
// matter.
double Tolerance(double, int)
{
    return 2.0;
}

double Nearest(const Test_Datum& d)
{
    auto h = [](const int* a, const int* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
    double r = h(d.c1, d.p1);
    if (d.count >= 3)
        r = std::min(r, h(d.c1, d.p2));
    if (d.count == 4)
        r = std::min({r, h(d.c2, d.p1), h(d.c2, d.p2)});
    return r;
}

// The homogeneous chargeable half-space, every array, both methods, two
// chargeabilities, both IP definitions; the IP in every IP quantity.
TEST(ComplexHalfSpace, EveryArrayGivesKAndTheResistivityModel)
{
    const std::vector<Named_Datum> all = Every_Array();
    std::vector<Test_Datum> data;
    for (const Named_Datum& d : all)
        data.push_back(d.d);
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Fixture f(12, 7, Layer_Depths(0.5f, 1.15f, 6), fem);
        f.Set_Complex_Data(data, 11, 0.0f);
        ASSERT_EQ(f.Run_Resistivity(), 0);
        const std::vector<float> real = f.calc;
        for (float K : {0.02f, 0.2f}) {
            for (int amplitude = 0; amplitude <= 1; ++amplitude) {
                f.ip_model.assign(f.ip_model.size(), K);
                f.model->use_potential_amplitude = static_cast<uint32_t>(amplitude);
                ASSERT_EQ(f.Run_Complex(), 0) << (fem ? "FE" : "FD") << " K " << K;
                const double s = std::sqrt(1.0 + static_cast<double>(K) * K);
                const double ip = amplitude ? K / s : K;
                const double scale = amplitude ? s : 1.0;
                for (size_t i = 0; i < data.size(); ++i) {
                    const double error = Tolerance(Nearest(data[i]), fem);
                    const std::string what = std::string(all[i].array) + (fem ? " FE" : " FD") +
                                             " K " + std::to_string(K) + " amplitude " +
                                             std::to_string(amplitude) + " datum " +
                                             std::to_string(i + 1);
                    EXPECT_NEAR(f.Calc_IP(i), ip, 2e-4 * ip) << what;
                    const double rho = f.calc2[i];
                    EXPECT_NEAR(rho, scale * real[i], 1e-4 * scale * real[i]) << what;
                    EXPECT_LT(100.0 * std::fabs(rho / scale - 100.0) / 100.0, error) << what;
                    // Each IP quantity written back from the calculated data
                    // against the one of the true K and rho.
                    for (int type = 1; type <= 4; ++type) {
                        const float got = IP_Value_From_Chargeability(
                            f.Calc_IP(i), static_cast<float>(rho), type, 0.3f, 3.0f);
                        const float want = IP_Value_From_Chargeability(
                            static_cast<float>(ip), static_cast<float>(100.0 * scale), type, 0.3f,
                            3.0f);
                        const double tol = type == 2 ? 0.01 * error : 1e-3;
                        EXPECT_NEAR(got, want, tol * std::fabs(want) + 1e-6)
                            << what << " IP type " << type;
                    }
                }
            }
        }
        EXPECT_EQ(Next_Step_Flag, 0);
    }
}

// K = 0: the calculated data and misfits are the resistivity model's; the
// imaginary potentials are zeros. The test reads the files itself.
struct Layout_Check {
    int64_t count = 0, remote_start = -1, nelec = 0;
    std::vector<float> re, im;
};
Layout_Check Layout;
void Read_Layout(const Forward_Model_Data* fd)
{
    Layout.count = fd->potential_count;
    Layout.remote_start = fd->remote_block_start;
    Layout.nelec = fd->nelec;
    int64_t size = 0, size_i = 0;
    Get_File_Size(fd->v_file_path, &size);
    Get_File_Size(fd->v_file_i_path, &size_i);
    Layout.re.assign(static_cast<size_t>(size / 4), 0.0f);
    Layout.im.assign(static_cast<size_t>(size_i / 4), 1.0f);
    FILE* f = fopen(fd->v_file_path, "rb");
    if (f) {
        Fread_Float32(f, Layout.re.data(), static_cast<int64_t>(Layout.re.size()));
        fclose(f);
    }
    f = fopen(fd->v_file_i_path, "rb");
    if (f) {
        Fread_Float32(f, Layout.im.data(), static_cast<int64_t>(Layout.im.size()));
        fclose(f);
    }
}

TEST(ComplexZeroIP, EqualsTheResistivityModel)
{
    std::vector<Test_Datum> data;
    for (const Named_Datum& d : Every_Array())
        data.push_back(d.d);
    // Both sources of the complex model: the unit source with its correction
    // and the complex layered references, each against the resistivity
    // model of the same source, whose real solve is separate code.
    for (int mode : {0, 2})
    for (int fem = 0; fem <= 1; ++fem) {
        SCOPED_TRACE(testing::Message() << "source " << mode << " fem " << fem);
        Complex_Fixture f(12, 7, Layer_Depths(0.5f, 1.15f, 5), fem);
        f.Set_Complex_Data(data, 11, 0.0f);
        f.app_res[2] = 130.0f;
        f.app_res[7] = 80.0f;
        // A block of 20 ohm m under the line.
        for (int j = 2; j < 4; ++j)
            f.resistivity[static_cast<size_t>(11 * 6 + 11 * j + 5)] = 20.0f;
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
        ASSERT_EQ(f.Run_Resistivity(), 0);
        const std::vector<float> calc = f.calc, misfit = f.misfit;
        const float rms = f.rms;
        Forward_Complex_After_Solve = Read_Layout;
        const int rc = f.Run_Complex();
        Forward_Complex_After_Solve = nullptr;
        ASSERT_EQ(rc, 0);
        for (size_t i = 0; i < data.size(); ++i) {
            EXPECT_NEAR(f.calc2[i], calc[i], 1e-5 * std::fabs(calc[i])) << "datum " << i + 1;
            EXPECT_NEAR(f.misfit2[i], misfit[i], 1e-5 * std::fabs(calc[i]) / std::fabs(f.app_res[i]))
                << "datum " << i + 1;
            EXPECT_EQ(f.Calc_IP(i), 0.0f);
        }
        EXPECT_NEAR(f.res_rms, rms, 1e-5 * rms);
        // Measured IP 0.05 everywhere, calculated 0: the IP misfit is 0.05.
        EXPECT_NEAR(f.ip_rms, 0.05f, 1e-6);
        const double n = static_cast<double>(data.size());
        EXPECT_NEAR(f.rms, std::sqrt((rms * rms * n + 0.0025 * n) / (2 * n)), 1e-5);

        // The two electrode-potential files: runs of every solved electrode,
        // then the remote block of 2 N + 1 zeros; the imaginary file holds
        // zeros only.
        ASSERT_EQ(static_cast<int64_t>(Layout.re.size()), Layout.count);
        ASSERT_EQ(static_cast<int64_t>(Layout.im.size()), Layout.count);
        EXPECT_EQ(Layout.count - Layout.remote_start, 2 * Layout.nelec + 1);
        for (float v : Layout.im)
            ASSERT_EQ(v, 0.0f);
        for (int64_t q = Layout.remote_start; q < Layout.count; ++q)
            ASSERT_EQ(Layout.re[static_cast<size_t>(q)], 0.0f);
        const Forward_Model_Data* fd = f.model->forward_data;
        int64_t runs = 0;
        for (int k = 1; k <= fd->nelec; ++k) {
            const bool solved = fd->electrode_use[k - 1] && (fem ? k < fd->nelec : k > 1);
            if (!solved)
                continue;
            EXPECT_EQ(fd->potential_offsets[k - 1], runs) << "electrode " << k;
            runs += fem ? fd->nelec - k : k - 1;
        }
        EXPECT_EQ(runs, Layout.remote_start);
    }
}

// A chargeable block: the complex solve is reciprocal (the node potential of
// electrode a for a unit current at b equals that of b for a unit current at
// a, real and imaginary parts), the node files have one record per source
// at the offsets given, and the two methods agree within their
// discretisation errors. Under the unit source the node files hold the
// unit-current potentials w; under the layered references they hold u + w
// and, in their ".minus" twins, u - w, whose half difference is w.
TEST(ComplexBlock, ReciprocalNodeFilesAndMethodsAgree)
{
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 3; ++n) {
        data.push_back({{1, 3}, {0, 3}, {1 + n, 3}, {2 + n, 3}, 4});
        data.push_back({{2, 1}, {0, 0}, {2 + n, 5}, {0, 0}, 2});
    }
    for (int mode : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "source " << mode);
    std::vector<float> rho[2], ip[2];
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Fixture f(7, 7, Layer_Depths(0.5f, 1.15f, 5), fem);
        Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
        f.Set_Complex_Data(data, 11, 0.01f);
        for (int layer = 0; layer < 3; ++layer)
            for (int j = 2; j < 4; ++j) {
                const size_t c = static_cast<size_t>(36 * layer + 6 * j + 2);
                f.resistivity[c] = 20.0f;
                f.ip_model[c] = 0.3f;
            }
        // With the Jacobian asked the node files are written; the complex
        // Jacobian uses them up, so they are read right after the solve.
        ASSERT_EQ(Build_Buffer_File_Names(f.model.get(), f.folder.c_str()), 0);
        static std::vector<float> Nodes[2];
        static int Paired;
        Forward_Complex_After_Solve = [](const Forward_Model_Data* fd) {
            Paired = fd->paired_node_files;
            for (int part = 0; part < 2; ++part) {
                Nodes[part].clear();
                const std::string path = part == 0 ? fd->nodes_path : fd->nodes_i_path;
                FILE* h = fopen(path.c_str(), "rb");
                float v;
                while (h && fread(&v, 4, 1, h) == 1)
                    Nodes[part].push_back(v);
                if (h)
                    fclose(h);
                if (!Paired)
                    continue;
                // w = ((u + w) - (u - w)) / 2, in double before rounding.
                h = fopen((path + ".minus").c_str(), "rb");
                size_t q = 0;
                while (h && q < Nodes[part].size() && fread(&v, 4, 1, h) == 1) {
                    Nodes[part][q] = static_cast<float>(0.5 * (static_cast<double>(Nodes[part][q]) - v));
                    ++q;
                }
                if (h)
                    fclose(h);
                if (q != Nodes[part].size())
                    Nodes[part].clear();
            }
        };
        const int rc = f.Run_Complex(1);
        Forward_Complex_After_Solve = nullptr;
        EXPECT_EQ(rc, 0);
        Delete_All_Buffer_Files(f.model.get());
        EXPECT_EQ(Paired, mode == 2 ? 1 : 0);
        const Forward_Model_Data* fd = f.model->forward_data;
        const Forward_Mesh* m = &fd->mesh;
        const int64_t n = static_cast<int64_t>(m->lx) * m->ly * Mesh_Level_Count(m);
        const std::vector<float> re = Nodes[0], im = Nodes[1];
        EXPECT_EQ(static_cast<int64_t>(re.size()), fd->source_count * n);
        EXPECT_EQ(im.size(), re.size());
        std::vector<int> sources;
        int64_t expected = 0;
        for (int e = 0; e < fd->nelec; ++e)
            if (fd->electrode_use[e]) {
                EXPECT_EQ(fd->node_offsets[e], expected);
                expected += n;
                sources.push_back(e);
            }
        double largest_im = 0.0;
        for (int s : sources)
            for (int t : sources) {
                if (s >= t)
                    continue;
                const int64_t ns = m->electrode_node[s] - 1, nt = m->electrode_node[t] - 1;
                const size_t st = static_cast<size_t>(fd->node_offsets[s] + nt);
                const size_t ts = static_cast<size_t>(fd->node_offsets[t] + ns);
                EXPECT_NEAR(re[st], re[ts], 1e-4 * std::fabs(re[st])) << s << " " << t;
                EXPECT_NEAR(im[st], im[ts], 1e-4 * std::fabs(re[st])) << s << " " << t;
                largest_im = std::max(largest_im, std::fabs(static_cast<double>(im[st])));
            }
        EXPECT_GT(largest_im, 0.0);

        ASSERT_EQ(f.Run_Complex(0), 0);
        rho[fem].assign(f.calc2.begin(), f.calc2.begin() + static_cast<long>(data.size()));
        ip[fem].assign(f.calc2.begin() + static_cast<long>(data.size()), f.calc2.end());
    }
    bool chargeable = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const double r = Nearest(data[i]);
        const double tol = 0.01 * (Tolerance(r, 0) + Tolerance(r, 1));
        EXPECT_NEAR(rho[1][i], rho[0][i], tol * rho[0][i]) << "datum " << i + 1;
        // The IP of the block is diluted by the unchargeable ground around
        // it. The IP, a ratio of potentials, takes no correction: its
        // anomaly above the background 0.01 carries the error of each
        // method's sensitivities next to the electrodes (up to about 9 % at
        // the closest separation), so the methods agree within 12 % of it.
        EXPECT_NEAR(ip[1][i], ip[0][i], 0.12 * std::fabs(ip[0][i] - 0.01) + 2e-4)
            << "datum " << i + 1;
        chargeable |= ip[0][i] > 0.02f;
    }
    EXPECT_TRUE(chargeable);
    }
}

// Far electrodes on the mesh: pole-dipole data with the far current
// electrode three spacings behind the line give the true resistivity with
// the exact geometric factor (the analytic point-source potential) and the
// chargeability of the ground.
TEST(ComplexRemote, FarCurrentElectrodeOnTheMesh)
{
    const double cx = -3.0, cy = 2.0;
    for (int fem = 0; fem <= 1; ++fem) {
        Complex_Fixture f(9, 5, Layer_Depths(0.5f, 1.15f, 6), fem);
        std::vector<Test_Datum> data;
        for (int n = 1; n <= 4; ++n)
            data.push_back({{2, 2}, {0, 0}, {2 + n, 2}, {3 + n, 2}, 3});
        f.Set_Complex_Data(data, 6, 0.1f);
        Survey_Data* s = f.survey.get();
        s->num_remote = 1;
        s->exact_geofac = 1;
        s->c2_remote_x = cx;
        s->c2_remote_y = cy;
        s->p2_remote = 0;
        s->p2_remote_x = s->p2_remote_y = 999999.0;
        Set_Mesh_Edge_Counts(s, f.model.get());
        f.model->lz = Calculate_Vertical_Mesh_Nodes(f.model.get(), 1, 0.0f, 0,
                                                    static_cast<float>(s->grid_extent));
        f.Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
        ASSERT_EQ(f.model->remote_electrodes_on_mesh, 1);
        ASSERT_EQ(f.Run_Complex(), 0) << (fem ? "FE" : "FD");
        EXPECT_EQ(f.model->forward_data->remote_electrodes, 1);
        for (size_t i = 0; i < data.size(); ++i) {
            auto h = [](double x0, double y0, double x1, double y1) { return std::hypot(x0 - x1, y0 - y1); };
            const Test_Datum& d = data[i];
            const double ideal = 1 / h(d.c1[0], d.c1[1], d.p1[0], d.p1[1]) -
                                 1 / h(d.c1[0], d.c1[1], d.p2[0], d.p2[1]);
            const double exact = ideal - 1 / h(cx, cy, d.p1[0], d.p1[1]) + 1 / h(cx, cy, d.p2[0], d.p2[1]);
            const double rho = f.calc2[i] * ideal / exact;
            EXPECT_LT(100.0 * std::fabs(rho - 100.0) / 100.0, Tolerance(Nearest(d), fem))
                << (fem ? "FE" : "FD") << " datum " << i + 1 << ": " << rho;
            EXPECT_NEAR(f.Calc_IP(i), 0.1f, 2e-5) << "datum " << i + 1;
        }
    }
}

// An unwritable buffer folder, a truncated v_file_i.tmp and a link planted
// under the name of v_file_i.tmp: a non-zero result after a message, the
// caller's arrays as they were, and the link's target untouched.
void Truncate_Imaginary(const Forward_Model_Data* fd)
{
    FILE* f = fopen(fd->v_file_i_path, "r+b");
    if (f) {
        fclose(f);
        if (truncate(fd->v_file_i_path, 4 * (fd->potential_count / 2)) != 0)
            return;
    }
}

TEST(ComplexFailures, CallerArraysUnchanged)
{
    std::vector<Test_Datum> data = {{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}, {{0, 2}, {0, 0}, {2, 2}, {0, 0}, 2}};
    for (int which = 0; which < 3; ++which) {
        Complex_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 0);
        f.Set_Complex_Data(data, 11, 0.1f);
        const std::string folder = System_Info.Buffer_Folder;
        const std::string victim = folder + "victim.txt", link = folder + "v_file_i.tmp";
        if (which == 0) {
            snprintf(System_Info.Buffer_Folder, sizeof System_Info.Buffer_Folder,
                     "/nonexistent-quorvel-folder/");
        } else if (which == 1) {
            Forward_Complex_After_Solve = Truncate_Imaginary;
        } else {
            FILE* v = fopen(victim.c_str(), "w");
            ASSERT_NE(v, nullptr);
            fputs("keep", v);
            fclose(v);
            ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        }
        Start_Box_Recording();
        Next_Step_Flag = 0;
        const int rc = f.Run_Complex();
        Forward_Complex_After_Solve = nullptr;
        snprintf(System_Info.Buffer_Folder, sizeof System_Info.Buffer_Folder, "%s", folder.c_str());
        if (which == 2) {
            // A link planted under a buffer file's name is replaced by a new
            // file of the run, never followed: the model runs and the file
            // the link pointed at keeps its text.
            EXPECT_EQ(rc, 0);
            int64_t size = 0;
            EXPECT_EQ(Get_File_Size(victim.c_str(), &size), 0);
            EXPECT_EQ(size, 4);
            struct stat st;
            if (lstat(link.c_str(), &st) == 0)
                EXPECT_FALSE(S_ISLNK(st.st_mode));
            unlink(link.c_str());
            unlink(victim.c_str());
            continue;
        }
        EXPECT_NE(rc, 0);
        EXPECT_EQ(Next_Step_Flag, 1);
        Next_Step_Flag = 0;
        const auto boxes = Recorded_Boxes();
        ASSERT_FALSE(boxes.empty());
        if (which == 1) {
            EXPECT_EQ(boxes[0].title, "File Error");
            EXPECT_NE(boxes[0].text.find("v_file_i.tmp"), std::string::npos);
        } else {
            EXPECT_NE(boxes[0].text.find("tempfile.bin"), std::string::npos) << boxes[0].text;
        }
        for (float v : f.calc2)
            EXPECT_EQ(v, -7.0f);
        for (float v : f.misfit2)
            EXPECT_EQ(v, -7.0f);
    }
}

}  // namespace

namespace {

// A failed assembly fails the model: flat finite-element cells (two node
// levels at one depth) give no element matrix, and the incomplete matrix is
// not solved.
TEST(ComplexFailures, FailedAssemblyFailsTheModel)
{
    std::vector<Test_Datum> data = {{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}};
    Complex_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 1);
    f.Set_Complex_Data(data, 11, 0.1f);
    ASSERT_EQ(f.Run_Complex(), 0);
    Forward_Model_Data* fd = f.model->forward_data;
    Forward_Mesh* m = &fd->mesh;
    const int64_t plane = static_cast<int64_t>(m->lx) * m->ly;
    std::vector<float> re(static_cast<size_t>(fd->sigma_capacity), 0.01f), im(re.size(), -0.001f);
    for (int64_t p = 0; p < plane; ++p)
        m->node_z[plane + p] = m->node_z[p];
    Start_Box_Recording();
    int want = 0;
    EXPECT_EQ(Forward_Model_FEM_cmplx_ll(f.model.get(), fd, System_Info.Buffer_Folder, re.data(),
                                         im.data(), &want, nullptr),
              1);
    EXPECT_TRUE(Recorded_Boxes().empty());   // the assembly's boxes wait in the forward report
    Show_Run_Report(Forward_Model_Report(f.model.get()), &System_Info, nullptr);
    EXPECT_FALSE(Recorded_Boxes().empty());
    int64_t size = 0;
    EXPECT_NE(Get_File_Size(fd->v_file_path, &size), 0);  // nothing solved, nothing written
}

}  // namespace

namespace {

// The damped topography model gets the cell-corner file once per run: the
// first forward model writes it (24 floats per model cell) and sets the
// caller's flag; later ones leave it.
TEST(ComplexCornerFile, WrittenOncePerRun)
{
    std::vector<Test_Datum> data = {{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}};
    Complex_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 0);
    f.Set_Complex_Data(data, 11, 0.1f);
    f.model->topo_modelling = 2;
    const std::string path = f.folder + "coord_topo.bin";
    snprintf(System_Info.Coord_Topo_Path, sizeof System_Info.Coord_Topo_Path, "%s", path.c_str());
    int corner_flag = 0;
    ASSERT_EQ(f.Run_Complex(0, &corner_flag), 0);
    EXPECT_EQ(corner_flag, 1);
    int64_t size = 0;
    ASSERT_EQ(Get_File_Size(path.c_str(), &size), 0);
    EXPECT_EQ(size, 24 * 4 * f.Model_Cells());
    Delete_Buffer_File(path);
    ASSERT_EQ(f.Run_Complex(0, &corner_flag), 0);
    EXPECT_NE(Get_File_Size(path.c_str(), &size), 0);
    System_Info.Coord_Topo_Path[0] = '\0';
}

}  // namespace
