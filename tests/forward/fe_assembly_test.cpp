// Parallel finite-element assembly: independence of the thread count, the
// element coefficient file and the failure results.
#include <gtest/gtest.h>

#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "forward/fe_assembly.h"
#include "forward/fe_element.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "shell/binary_io.h"
#include "run_report_capture.h"

namespace {

// The assembly record of nx x ny x nz nodes (x fastest) and their cells.
FE_Assembly_Mesh Assembly_Mesh(const std::vector<float>& node_x, const std::vector<float>& node_y,
                               const std::vector<float>& node_z, int nx, int ny, int nz,
                               const std::vector<float>& sigma)
{
    // The record only points into the vectors, so they must stay alive and unresized until the
    // assembly returns.
    FE_Assembly_Mesh mesh;
    mesh.node_x = node_x.data();
    mesh.node_y = node_y.data();
    mesh.node_z = node_z.data();
    mesh.nx = nx;
    mesh.ny = ny;
    mesh.nz = nz;
    mesh.sigma = sigma.data();
    return mesh;
}

// A mesh with uneven spacings, a bumpy surface and random conductivities.
struct Fe_Mesh {
    // Node counts, not cell counts: the node arrays hold nx x ny x nz values with x fastest, sigma
    // one value for each of the (nx - 1) x (ny - 1) x (nz - 1) cells.
    int nx, ny, nz;
    std::vector<float> node_x, node_y, node_z, sigma;

    Fe_Mesh(int nx_, int ny_, int nz_, unsigned seed) : nx(nx_), ny(ny_), nz(nz_)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.6f, 1.4f);
        std::vector<float> xl(nx), yl(ny), zl(nz);
        float acc = 0.0f;
        // The position is stored before the step is added, so the first line lies at 0 and the
        // others follow at steps of at least 0.6.
        for (float& v : xl) { v = acc; acc += u(rng); }
        acc = 0.0f;
        for (float& v : yl) { v = acc; acc += u(rng); }
        acc = 0.0f;
        for (float& v : zl) { v = acc; acc += 0.5f * u(rng); }
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    node_x.push_back(xl[i]);
                    node_y.push_back(yl[j]);
                    // Topography damped with depth, as the mesh builders do.
                    const float bump = 0.2f * std::sin(0.7f * i + 0.3f * j) * std::exp(-0.5f * k);
                    // The bump shrinks by at most 0.2 x (1 - exp(-0.5)), about 0.08, from one
                    // level to the next, while levels are at least 0.3 apart, so no cell is turned
                    // over.
                    node_z.push_back(zl[k] - bump);
                }
        sigma.resize(static_cast<size_t>(nx - 1) * (ny - 1) * (nz - 1));
        for (float& v : sigma) v = u(rng);
    }

    // Returns -1 when the slots cannot be allocated, otherwise the assembly's result: 0 for
    // success, 1 when only the coefficient file failed, 3 when the matrix did. save_flag goes both
    // ways: nonzero asks for the file at path, and it comes back 0 when the file could not be
    // created.
    int Assemble(Sparse_Solver_Data* s, const char* path, int* save_flag) const
    {
        if (Allocate_Sparse_Slots(s, 1, nx, ny, nz) != SPARSE_OK)
            return -1;
        const FE_Assembly_Mesh mesh = Assembly_Mesh(node_x, node_y, node_z, nx, ny, nz, sigma);
        return fdiffem3dav1bnd_coo_ll_omp(s, &mesh, path, save_flag, 1);
    }
};

std::vector<double> Slots(const Sparse_Solver_Data& s)
{
    return std::vector<double>(s.slot_value, s.slot_value + s.slot_total);
}

TEST(FeAssembly, ParallelAssemblyIsBitIdenticalToOneThread)
{
    const int saved = omp_get_max_threads();
    // One mesh is longer in y and the other in x, so both choices of the inner direction are run.
    for (const Fe_Mesh& mesh : {Fe_Mesh(7, 20, 5, 1), Fe_Mesh(23, 6, 4, 2)}) {
        int no_save = 0;
        omp_set_num_threads(1);
        Sparse_Solver_Data serial;
        ASSERT_EQ(mesh.Assemble(&serial, "", &no_save), 0);
        const std::vector<double> reference = Slots(serial);
        // The long sides have 19 and 22 cells, which 3, 4 and 7 threads cannot share out evenly.
        for (int threads : {2, 3, 4, 7}) {
            omp_set_num_threads(threads);
            Sparse_Solver_Data parallel;
            ASSERT_EQ(mesh.Assemble(&parallel, "", &no_save), 0);
            // Floating-point sums depend on their order, so equal bits require that contributions
            // reach each slot in an order that does not change with the thread count.
            EXPECT_EQ(std::memcmp(reference.data(), parallel.slot_value, sizeof(double) * reference.size()), 0)
                << threads << " threads, mesh " << mesh.nx << " x " << mesh.ny;
            EXPECT_EQ(std::memcmp(serial.slot_used, parallel.slot_used, serial.slot_total), 0);
            Release_Sparse_Solver(&parallel);
        }
        omp_set_num_threads(saved);

        // Every column added exactly once: the same matrix, to rounding, as
        // columns added one after the other in their natural order.
        Sparse_Solver_Data natural;
        ASSERT_EQ(Allocate_Sparse_Slots(&natural, 1, mesh.nx, mesh.ny, mesh.nz), SPARSE_OK);
        // The full assembly takes no xs and ys from its caller, but a request for single columns
        // needs them. They are summed in float because the comparison below is far finer than
        // float rounding: a mean taken in double could differ near the seventh digit.
        float xs = 0.0f, ys = 0.0f;
        for (size_t p = 0; p < mesh.node_x.size(); p++) {
            xs += mesh.node_x[p];
            ys += mesh.node_y[p];
        }
        xs /= static_cast<float>(mesh.node_x.size());
        ys /= static_cast<float>(mesh.node_y.size());
        FE_Column_Request columns;
        columns.mesh.node_x = mesh.node_x.data();
        columns.mesh.node_y = mesh.node_y.data();
        columns.mesh.node_z = mesh.node_z.data();
        columns.mesh.nx = mesh.nx;
        columns.mesh.ny = mesh.ny;
        columns.mesh.nz = mesh.nz;
        columns.mesh.sigma = mesh.sigma.data();
        columns.save_flag = &no_save;
        columns.xs = xs;
        columns.ys = ys;
        // c runs over the cells of the shorter direction and d over those of the longer: 7 x 20
        // nodes give 6 x 19 = 114 columns.
        const int inner = std::min(mesh.nx, mesh.ny) - 1, outer = std::max(mesh.nx, mesh.ny) - 1;
        for (int d = 1; d <= outer; d++)
            for (int c = 1; c <= inner; c++)
                ASSERT_EQ(fem_cap_z_coo_omp(&natural, &columns, 0, nullptr, c, d), 0);
        // The order of additions differs here, so bits may differ; the tolerance is absolute for
        // small entries and relative for large ones.
        for (int64_t q = 0; q < serial.slot_total; q++)
            ASSERT_NEAR(natural.slot_value[q], reference[q], 1e-12 * (1.0 + std::fabs(reference[q]))) << q;

        // Symmetric rows: away from the sides and the bottom a row sums to 0,
        // the boundary faces add a positive amount.
        std::vector<double> row_sum(serial.n + 1, 0.0);
        for (int64_t r = 1; r <= serial.n; r++)
            for (int k = 0; k < serial.slots_per_row; k++) {
                const int64_t q = serial.slots_per_row * (r - 1) + k;
                // An unused slot near the end of the matrix can point past the last node, so it
                // must be skipped before its offset is used as an index.
                if (!serial.slot_used[q]) continue;
                row_sum[r] += serial.slot_value[q];
                // Slot 0 is the diagonal and counts once; any other entry stands for two matrix
                // entries and also belongs to the row of its column.
                if (k > 0) row_sum[r + serial.slot_offset[k]] += serial.slot_value[q];
            }
        const bool inner_y = mesh.ny < mesh.nx;
        const int m = inner_y ? mesh.ny : mesh.nx;
        for (int64_t p = 1; p <= serial.n; p++) {
            const int64_t level = (p - 1) % mesh.nz + 1;
            const int64_t sline = ((p - 1) / mesh.nz) % m + 1, lline = (p - 1) / (mesh.nz * m) + 1;
            const bool side = sline == 1 || sline == m || lline == 1 || lline == outer + 1 || level == mesh.nz;
            if (side)
                EXPECT_GT(row_sum[p], 0.0) << p;
            else
                EXPECT_NEAR(row_sum[p], 0.0, 1e-12) << p;
        }
        Release_Sparse_Solver(&serial);
        Release_Sparse_Solver(&natural);
    }
}

// The patch test on the assembled matrix: a linear potential on the nodes of
// a mesh of uniform conductivity leaves no residual K u at any node away from
// the sides and the bottom (which carry the boundary faces), and none at the
// surface either when the potential does not vary with depth, whatever the
// cells' aspect ratio; on flat, stretched and graded meshes like the
// program's (uniform core, edge cells growing outwards, levels growing with
// depth).
TEST(FeAssembly, LinearPotentialPassesThePatchTest)
{
    struct Lines {
        std::vector<float> x, y, z;
        float bump = 0.0f;   // relief of the node levels, damped with depth
    };
    auto uniform = [](int n, float h) {
        std::vector<float> v;
        for (int i = 0; i < n; i++) v.push_back(h * i);
        return v;
    };
    // Returns core + 2 x edge + 1 lines. Edge steps go in at the front of the list, so the widest
    // ends up outermost on the left, and the right side repeats them in growing order. With h =
    // 0.25 and growth 1.5 the steps next to the core are 0.375, then 0.5625.
    auto graded = [](int core, float h, int edge, float growth) {
        std::vector<float> v = {0.0f};
        float step = h;
        std::vector<float> steps;
        for (int e = 0; e < edge; e++) { step *= growth; steps.insert(steps.begin(), step); }
        for (float d : steps) v.push_back(v.back() + d);
        for (int i = 0; i < core; i++) v.push_back(v.back() + h);
        step = h;
        for (int e = 0; e < edge; e++) { step *= growth; v.push_back(v.back() + step); }
        return v;
    };
    // n counts the levels, so there are n - 1 layers, the first of thickness first.
    auto levels = [](float first, float growth, int n) {
        std::vector<float> v = {0.0f};
        float t = first;
        for (int k = 1; k < n; k++) { v.push_back(v.back() + t); t *= growth; }
        return v;
    };
    const Lines meshes[] = {
        {uniform(6, 1.0f), uniform(5, 1.0f), uniform(5, 1.0f)},             // aspect 1
        {uniform(6, 1.0f), uniform(5, 1.0f), uniform(5, 0.25f)},            // flat, 4
        {uniform(5, 1.0f), uniform(6, 1.0f), uniform(5, 0.125f)},           // flat, 8
        {uniform(6, 1.0f), uniform(6, 1.0f), uniform(6, 1.0f / 16)},        // flat, 16
        {uniform(5, 0.25f), uniform(6, 4.0f), uniform(5, 1.0f)},            // stretched sideways
        {graded(4, 0.25f, 4, 1.5f), graded(3, 0.25f, 3, 1.5f), levels(1.0f / 48, 1.15f, 12)},
        {uniform(7, 1.0f), uniform(6, 1.0f), levels(0.125f, 1.2f, 6), 0.1f},   // topography
        {graded(4, 0.25f, 3, 1.5f), uniform(6, 0.5f), levels(1.0f / 32, 1.15f, 9), 0.01f},
    };
    // Two gradients of the potential: one purely horizontal, one with a depth component. Only the
    // first can be checked at the surface.
    const double g[2][3] = {{0.7, -1.3, 0.0}, {0.4, 0.9, -2.1}};
    for (const Lines& l : meshes) {
        const int nx = static_cast<int>(l.x.size()), ny = static_cast<int>(l.y.size()),
                  nz = static_cast<int>(l.z.size());
        std::vector<float> node_x, node_y, node_z;
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    node_x.push_back(l.x[i]);
                    node_y.push_back(l.y[j]);
                    node_z.push_back(l.z[k] - l.bump * std::sin(0.9f * i + 0.4f * j + 0.3f * i * j) *
                                                 std::exp(-0.5f * k));
                }
        // The conductivity must be uniform: where it jumps between cells, a linear potential no
        // longer keeps the current continuous and the residual would not vanish.
        const std::vector<float> sigma(static_cast<size_t>(nx - 1) * (ny - 1) * (nz - 1), 0.01f);
        Sparse_Solver_Data s;
        ASSERT_EQ(Allocate_Sparse_Slots(&s, 1, nx, ny, nz), SPARSE_OK);
        int no_save = 0;
        const FE_Assembly_Mesh mesh = Assembly_Mesh(node_x, node_y, node_z, nx, ny, nz, sigma);
        ASSERT_EQ(fdiffem3dav1bnd_coo_ll_omp(&s, &mesh, "", &no_save, 0), 0);
        // Node numbers of the depth-fastest ordering.
        const bool inner_y = ny < nx;
        const int m = inner_y ? ny : nx;
        for (const auto& gr : g) {
            // Index 0 is unused, as node numbers start at 1. size collects the absolute values of
            // the products summed in ku and serves as the scale for their rounding error.
            std::vector<double> u(s.n + 1, 0.0), ku(s.n + 1, 0.0), size(s.n + 1, 0.0);
            std::vector<int> where(s.n + 1, 0);   // 0 inside, 1 surface, 2 side or bottom
            for (int k = 1; k <= nz; k++)
                for (int j = 1; j <= ny; j++)
                    for (int i = 1; i <= nx; i++) {
                        const int sl = inner_y ? j : i, ll = inner_y ? i : j;
                        // Two numberings meet here: p is the matrix row, depth fastest, and at the
                        // place in the node arrays, x fastest. With 6 x 5 x 5 nodes, i = 2, j = 3,
                        // k = 1 gives p = 1 + 5 x 2 + 25 x 1 = 36 but at = 1 + 6 x 2 = 13.
                        const int64_t p = k + static_cast<int64_t>(nz) * (sl - 1) + static_cast<int64_t>(nz) * m * (ll - 1);
                        const int64_t at = (i - 1) + static_cast<int64_t>(nx) * (j - 1) +
                                           static_cast<int64_t>(nx) * ny * (k - 1);
                        // The constant 2 has to drop out as well, which tests that the rows sum to
                        // 0.
                        u[p] = 2.0 + gr[0] * node_x[at] + gr[1] * node_y[at] + gr[2] * node_z[at];
                        where[p] = (i == 1 || i == nx || j == 1 || j == ny || k == nz) ? 2 : k == 1 ? 1 : 0;
                    }
            // Multiplies by the whole symmetric matrix from its stored half: an off-diagonal entry
            // acts on both its rows, the diagonal once.
            for (int64_t r = 1; r <= s.n; r++)
                for (int q = 0; q < s.slots_per_row; q++) {
                    const int64_t at = s.slots_per_row * (r - 1) + q;
                    if (!s.slot_used[at]) continue;
                    const int64_t c = r + s.slot_offset[q];
                    const double v = s.slot_value[at];
                    ku[r] += v * u[c];
                    size[r] += std::fabs(v * u[c]);
                    if (c != r) {
                        ku[c] += v * u[r];
                        size[c] += std::fabs(v * u[r]);
                    }
                }
            int checked = 0;
            for (int64_t p = 1; p <= s.n; p++) {
                // A gradient with a component across the surface drives current through it and
                // leaves a residual there. That happens with a depth component, and also with a
                // horizontal gradient once the surface has relief.
                if (where[p] == 2 || (where[p] == 1 && (gr[2] != 0.0 || l.bump != 0.0f))) continue;
                // Flat cells give large entries that cancel, so the error is measured against the
                // size of the terms and not against a fixed number.
                EXPECT_NEAR(ku[p], 0.0, 1e-12 * size[p]) << nx << " x " << ny << " x " << nz << " node " << p;
                ++checked;
            }
            // Fails if the skips above left no node to check, which would otherwise pass
            // unnoticed.
            EXPECT_GT(checked, 0);
        }
        Release_Sparse_Solver(&s);
    }
}

TEST(FeAssembly, CoefficientFileHoldsHalfTheCellMatrices)
{
    // mkdtemp writes the folder's name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/fe_assembly_testXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/jacobfx.tmp";
    const Fe_Mesh mesh(6, 8, 4, 5);   // inner x: C = 5, outer y: 7 cells
    int save = 1;
    Sparse_Solver_Data s;
    ASSERT_EQ(mesh.Assemble(&s, path.c_str(), &save), 0);
    EXPECT_EQ(save, 1);
    const int64_t cells = 5 * 7 * 3;
    int64_t size = 0;
    ASSERT_EQ(Get_File_Size(path.c_str(), &size), 0);
    // Each cell holds 32 floats of 4 bytes: 105 cells make 13440 bytes.
    EXPECT_EQ(size, 128 * cells);

    std::vector<float> coefficients(32 * cells);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(coefficients.data(), sizeof(float), coefficients.size(), f), coefficients.size());
    std::fclose(f);
    // Cell at level 2, x index (inner) 3, y index (outer) 4.
    const int k = 2, c = 3, d = 4, ix = c, iy = d;
    // Cells are stored depth fastest, then inner, then outer, with 3 cells in depth and 5 inwards:
    // 1 + 3 x 2 + 15 x 3 = 52 cells come before this one, so its block starts at 1664.
    const int64_t block = 32 * ((k - 1) + 3 * (c - 1) + 3 * 5 * (d - 1));
    // The x, y and z steps to the eight corners in local order. FE_Cell_Pairs indexes the matrix
    // by this order, so changing it would compare the wrong entries.
    const int corner[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
    float x[8], y[8], z[8];
    for (int q = 0; q < 8; q++) {
        // Node arrays run x fastest with 6 x 8 = 48 nodes per level: the first corner is 2 + 6 x 3
        // + 48 = 68.
        const int64_t at = (ix + corner[q][0] - 1) + 6 * (iy + corner[q][1] - 1) + 48 * (k + corner[q][2] - 1);
        x[q] = mesh.node_x[at];
        y[q] = mesh.node_y[at];
        z[q] = mesh.node_z[at];
    }
    double e[8][8];
    ASSERT_EQ(FE_Cell_Stiffness(x, y, z, e), 0);
    // Halved in double and then rounded to float, as the stored values must be for an exact match.
    for (int q = 0; q < 32; q++)
        EXPECT_EQ(coefficients[block + q], static_cast<float>(0.5 * e[FE_Cell_Pairs[q][0]][FE_Cell_Pairs[q][1]])) << q;

    // The matrix does not depend on whether the coefficients are saved.
    int no_save = 0;
    Sparse_Solver_Data unsaved;
    ASSERT_EQ(mesh.Assemble(&unsaved, "", &no_save), 0);
    EXPECT_EQ(std::memcmp(s.slot_value, unsaved.slot_value, sizeof(double) * s.slot_total), 0);
    Release_Sparse_Solver(&s);
    Release_Sparse_Solver(&unsaved);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(FeAssembly, FailuresAreReported)
{
    Start_Report_Recording();
    Set_Quiet_Boxes(true);
    const Fe_Mesh mesh(5, 6, 3, 9);

    // A coefficient file that cannot be created: result 1, flag cleared,
    // matrix complete; the box after the error beep.
    int save = 1;
    Sparse_Solver_Data s;
    // Set before the assembly, so that its messages reach the recorder.
    s.report = &Test_Report;
    EXPECT_EQ(mesh.Assemble(&s, "/nonexistent-folder/jacobfx.tmp", &save), 1);
    EXPECT_EQ(save, 0);
    EXPECT_EQ(Recorded_Boxes().size(), 0u);   // nothing shown before the report
    auto boxes = Shown_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to create the file /nonexistent-folder/jacobfx.tmp");
    EXPECT_EQ(boxes[0].title, "Message");
    EXPECT_EQ(boxes[0].style, BOX_OK | BOX_ICON_EXCLAMATION);
    EXPECT_EQ(Beep_Count(), 1);
    Release_Sparse_Solver(&s);

    // An entry without a slot fails the assembly.
    Start_Report_Recording();
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 1, mesh.nx, mesh.ny, mesh.nz), SPARSE_OK);
    // With nz = 3 and m = 5 the lost offset is 3 x 6 = 18. Stored offsets run towards higher node
    // numbers, so no coupling matches a negative one.
    s.slot_offset[9] = -7;   // the face diagonal across nz (m + 1) loses its slot
    int no_save = 0;
    const FE_Assembly_Mesh record =
        Assembly_Mesh(mesh.node_x, mesh.node_y, mesh.node_z, mesh.nx, mesh.ny, mesh.nz, mesh.sigma);
    EXPECT_EQ(fdiffem3dav1bnd_coo_ll_omp(&s, &record, "", &no_save, 0), 3);
    boxes = Shown_Boxes();
    // The column routine's message comes first, then that of the assembly which called it.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error in fem_cap_z_coo_omp");
    EXPECT_EQ(boxes[1].text, "Error in parallel finite-element\ncapacitence matrix routine");
    Release_Sparse_Solver(&s);

    // A flat cell (two node levels at the same depth) fails it too.
    Fe_Mesh flat = mesh;
    // A level has 5 x 6 = 30 nodes, so nodes 30 to 59 take the depths of 0 to 29 and the top layer
    // of cells has no volume.
    for (size_t p = 0; p < flat.node_z.size(); p++)
        if (p / (flat.nx * flat.ny) == 1)
            flat.node_z[p] = flat.node_z[p - flat.nx * flat.ny];
    EXPECT_EQ(flat.Assemble(&s, "", &no_save), 3);
    Release_Sparse_Solver(&s);
}

}  // namespace
