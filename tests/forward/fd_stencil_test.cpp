// The finite-difference stencil: hand-computed coefficients, the structure of
// the assembled matrix, and the parallel row assembly.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "forward/fd_stencil.h"
#include "forward/sparse_system.h"
#include "platform/reporter.h"
#include "run_report_capture.h"

namespace {

// Builds small box meshes, lets fdiff3d_coo_ll_omp assemble their matrix into preallocated slots,
// and checks the result against hand-computed coefficients, row-sum rules and runs with other
// thread counts. Mesh owns the arrays and Stencil_Mesh lends them out as pointers, so a Mesh must
// outlive the assembly that uses it. Assemble allocates the slots before it fills them, and Entry
// reads single coefficients back from the half of the symmetric matrix that is stored.
struct Mesh {
    int nx, ny, nz;
    std::vector<float> x, y, z, dx, dy, dz, sigma;
};

// Node lines at the running sums of the spacings.
Mesh Make_Mesh(const std::vector<float>& dx, const std::vector<float>& dy,
               const std::vector<float>& dz, std::vector<float> sigma = {})
{
    Mesh m{static_cast<int>(dx.size()) + 1, static_cast<int>(dy.size()) + 1,
           static_cast<int>(dz.size()) + 1, {0.0f}, {0.0f}, {0.0f}, dx, dy, dz, sigma};
    for (float d : dx) m.x.push_back(m.x.back() + d);
    for (float d : dy) m.y.push_back(m.y.back() + d);
    for (float d : dz) m.z.push_back(m.z.back() + d);
    // Conductivity is per cell, not per node; an empty list means 1 everywhere.
    if (m.sigma.empty())
        m.sigma.assign(dx.size() * dy.size() * dz.size(), 1.0f);
    return m;
}

FD_Stencil_Mesh Stencil_Mesh(const Mesh& m)
{
    FD_Stencil_Mesh mesh;
    mesh.nx = m.nx;
    mesh.ny = m.ny;
    mesh.nz = m.nz;
    mesh.x = m.x.data();
    mesh.y = m.y.data();
    mesh.z = m.z.data();
    mesh.dx = m.dx.data();
    mesh.dy = m.dy.data();
    mesh.dz = m.dz.data();
    mesh.sigma = m.sigma.data();
    return mesh;
}

// Returns -1 when the slots cannot be allocated, otherwise the assembly's own result, which is 0
// on success.
int Assemble(Sparse_Solver_Data* s, const Mesh& m)
{
    if (Allocate_Sparse_Slots(s, 0, m.nx, m.ny, m.nz) != SPARSE_OK)
        return -1;
    const FD_Stencil_Mesh mesh = Stencil_Mesh(m);
    return fdiff3d_coo_ll_omp(s, &mesh);
}

// Entry (i, j) of the assembled matrix from the slots.
double Entry(const Sparse_Solver_Data& s, int64_t i, int64_t j)
{
    // Only entries on or above the diagonal are stored, each in the row of its smaller index: (5,
    // 2) is found in row 2 at offset 3. Rows count from 1.
    int64_t r = std::min(i, j), d = std::max(i, j) - r;
    for (int k = 0; k < s.slots_per_row; k++)
        if (s.slot_offset[k] == d)
            return s.slot_value[s.slots_per_row * (r - 1) + k];
    return 0.0;
}

TEST(FdStencil, ThreeByThreeByThreeUnitMesh)
{
    const Mesh m = Make_Mesh({1, 1}, {1, 1}, {1, 1});
    Sparse_Solver_Data s;
    ASSERT_EQ(Assemble(&s, m), 0);
    // Nodes count from 1 with x fastest: node(2, 2, 2) = 2 + 3 + 9 = 14.
    auto node = [](int i, int j, int k) { return i + 3 * (j - 1) + 9 * (k - 1); };
    auto row_sum = [&](int64_t p) {
        double sum = 0.0;
        for (int64_t q = 1; q <= s.n; q++) sum += Entry(s, p, q);
        return sum;
    };

    // Each of the six faces has area 1, distance 1 and conductivity 1, so each neighbour gets -1
    // and the diagonal their sum, 6.
    const int centre = node(2, 2, 2);
    EXPECT_DOUBLE_EQ(Entry(s, centre, centre), 6.0);
    for (int other : {node(1, 2, 2), node(3, 2, 2), node(2, 1, 2), node(2, 3, 2), node(2, 2, 1), node(2, 2, 3)})
        EXPECT_DOUBLE_EQ(Entry(s, centre, other), -1.0);

    // A surface node has only half a cell below it, so its four sideways faces have area 0.5: the
    // diagonal is 4 x 0.5 + 1 = 3. No boundary term is added at the surface.
    const int top = node(2, 2, 1);
    EXPECT_DOUBLE_EQ(Entry(s, top, node(1, 2, 1)), -0.5);
    EXPECT_DOUBLE_EQ(Entry(s, top, node(2, 3, 1)), -0.5);
    EXPECT_DOUBLE_EQ(Entry(s, top, node(2, 2, 2)), -1.0);
    EXPECT_DOUBLE_EQ(Entry(s, top, top), 3.0);
    EXPECT_NEAR(row_sum(top), 0.0, 1e-15);

    // The neighbours give 3 as at the top; the boundary term is depth 2 over squared distance 4
    // from the surface centre, times face area 1.
    const int bottom = node(2, 2, 3);
    EXPECT_DOUBLE_EQ(Entry(s, bottom, bottom), 3.5);   // boundary term 2 / 4 x 1

    // The neighbours give 0.5 along x, 2 x 0.25 along y and 0.5 downwards, 1.5 in all. The side
    // face adds distance 1 over squared distance 1 times area 0.5, which is what the row sum
    // shows.
    const int side = node(1, 2, 1);
    EXPECT_DOUBLE_EQ(Entry(s, side, side), 2.0);
    EXPECT_NEAR(row_sum(side), 0.5, 1e-15);
    Release_Sparse_Solver(&s);
}

TEST(FdStencil, GradedMeshMatrixStructure)
{
    // Uneven spacings and conductivities; nx even, so the centre is node line nx / 2.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.5f, 2.0f);
    std::vector<float> dx(5), dy(6), dz(4), sigma(5 * 6 * 4);
    for (auto* v : {&dx, &dy, &dz, &sigma})
        for (float& e : *v) e = u(rng);
    const Mesh m = Make_Mesh(dx, dy, dz, sigma);
    Sparse_Solver_Data s;
    ASSERT_EQ(Assemble(&s, m), 0);

    // One used slot per node and one per grid edge, since each coupling is stored once. Here 6 x 7
    // x 5 nodes give 210 + 175 + 180 + 168 = 733.
    int64_t used = 0;
    for (int64_t q = 0; q < s.slot_total; q++) used += s.slot_used[q];
    const int64_t nx = m.nx, ny = m.ny, nz = m.nz;
    EXPECT_EQ(used, s.n + (nx - 1) * ny * nz + nx * (ny - 1) * nz + nx * ny * (nz - 1));

    // Every row sums to its boundary term: 0 inside and on the surface,
    // positive on the sides and the bottom.
    const double xc = m.x[(m.nx + 1) / 2 - 1], yc = m.y[(m.ny + 1) / 2 - 1];
    EXPECT_EQ(xc, m.x[2]);
    for (int k = 1; k <= m.nz; k++)
        for (int j = 1; j <= m.ny; j++)
            for (int i = 1; i <= m.nx; i++) {
                const int64_t p = i + nx * (j - 1) + nx * ny * (k - 1);
                double sum = 0.0;
                // At the end of a grid line p + 1 is a node of the next line, not a neighbour;
                // such an entry must read 0 for the sum to hold.
                for (int64_t q : {p - nx * ny, p - nx, p - 1, p, p + 1, p + nx, p + nx * ny})
                    if (q >= 1 && q <= s.n)
                        sum += Entry(s, p, q);
                const bool boundary = i == 1 || i == m.nx || j == 1 || j == m.ny || k == m.nz;
                const double r2 = std::pow(m.x[i - 1] - xc, 2) + std::pow(m.y[j - 1] - yc, 2) +
                                  std::pow(m.z[k - 1], 2);
                if (!boundary || r2 == 0.0)
                    EXPECT_NEAR(sum, 0.0, 1e-12) << i << " " << j << " " << k;
                else
                    EXPECT_GT(sum, 0.0) << i << " " << j << " " << k;
            }
    // A bottom corner collects the x, y and bottom terms.
    const int64_t corner = nx * ny * nz;
    const double dxl = m.x[m.nx - 1] - xc, dyl = m.y[m.ny - 1] - yc, zb = m.z[m.nz - 1];
    const double r2 = dxl * dxl + dyl * dyl + zb * zb;
    const double cell = sigma.back();
    // Each term is the distance along one axis times a quarter of the corner cell's face normal to
    // it, times the conductivity, over the squared distance.
    const double expected = (dxl * 0.25 * cell * dy.back() * dz.back() + dyl * 0.25 * cell * dx.back() * dz.back() +
                             zb * 0.25 * cell * dx.back() * dy.back()) / r2;
    double sum = 0.0;
    for (int64_t q : {corner - nx * ny, corner - nx, corner - 1, corner})
        sum += Entry(s, corner, q);
    EXPECT_NEAR(sum, expected, 1e-6 * expected);
    Release_Sparse_Solver(&s);
}

TEST(FdStencil, ParallelRowsEqualOneThreadAndCounting)
{
    const Mesh m = Make_Mesh(std::vector<float>(9, 1.0f), std::vector<float>(23, 0.5f),
                             std::vector<float>(6, 1.5f));
    // The thread count is shared by the whole process, so it is put back for the tests that
    // follow.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    Sparse_Solver_Data one;
    ASSERT_EQ(Assemble(&one, m), 0);
    omp_set_num_threads(6);
    Sparse_Solver_Data many;
    ASSERT_EQ(Assemble(&many, m), 0);
    omp_set_num_threads(saved);
    // Compared bit by bit, so even a different order of additions into a slot would show.
    EXPECT_EQ(std::memcmp(one.slot_value, many.slot_value, sizeof(double) * one.slot_total), 0);
    EXPECT_EQ(std::memcmp(one.slot_used, many.slot_used, one.slot_total), 0);

    // Counting mode adds nothing and counts one coefficient per used slot.
    Sparse_Solver_Data counting;
    ASSERT_EQ(Allocate_Sparse_Slots(&counting, 0, m.nx, m.ny, m.nz), SPARSE_OK);
    counting.counting = 1;
    const FD_Stencil_Mesh mesh = Stencil_Mesh(m);
    ASSERT_EQ(fdiff3d_coo_ll_omp(&counting, &mesh), 0);
    int64_t used = 0;
    for (int64_t q = 0; q < one.slot_total; q++) used += one.slot_used[q];
    EXPECT_EQ(counting.entry_count, used);
    for (int64_t q = 0; q < counting.slot_total; q++) ASSERT_EQ(counting.slot_used[q], 0);
    for (auto* s : {&one, &many, &counting}) Release_Sparse_Solver(s);
}

TEST(FdStencil, MissingSlotFailsTheAssembly)
{
    Start_Report_Recording();
    Set_Quiet_Boxes(true);
    const Mesh m = Make_Mesh({1, 1, 1}, {1, 1, 1}, {1, 1});
    Sparse_Solver_Data s;
    s.report = &Test_Report;
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 0, m.nx, m.ny, m.nz), SPARSE_OK);
    // With 4 nodes along x the y neighbour lies at offset 4, and no coupling has offset 5.
    s.slot_offset[2] = 5;   // the y neighbours lose their slot
    const FD_Stencil_Mesh mesh = Stencil_Mesh(m);
    const int failed = fdiff3d_coo_ll_omp(&s, &mesh);
    EXPECT_EQ(failed, m.ny - 1);   // every row after the first
    const auto boxes = Shown_Boxes();
    // Three rows fail but the user gets a single box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error in parallel finite-difference routine");
    Release_Sparse_Solver(&s);
}

}  // namespace
