// A unit current at the surface of a homogeneous half-space: the potential of
// the finite-difference and finite-element models, through the whole chain of
// assembly, compaction, read-back, factorisation and solve, against the
// analytic V = I rho / (2 pi r).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "forward/fd_stencil.h"
#include "forward/fe_assembly.h"
#include "forward/sparse_solver.h"
#include "forward/sparse_system.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr float RHO = 10.0f;   // ohm m

// Node lines at unit spacing for |x| <= inner, then growing by a factor.
std::vector<float> Lines(int inner, int outer, float growth)
{
    std::vector<float> right = {0.0f};
    float step = 1.0f;
    for (int i = 0; i < inner; i++)
        right.push_back(right.back() + 1.0f);
    for (int i = 0; i < outer; i++) {
        step *= growth;
        right.push_back(right.back() + step);
    }
    std::vector<float> lines;
    for (size_t i = right.size() - 1; i > 0; i--)
        lines.push_back(-right[i]);
    lines.insert(lines.end(), right.begin(), right.end());
    return lines;
}

std::vector<float> Depths(int inner, int outer, float growth)
{
    std::vector<float> z = {0.0f};
    float step = 1.0f;
    for (int k = 0; k < inner; k++)
        z.push_back(z.back() + 1.0f);
    for (int k = 0; k < outer; k++) {
        step *= growth;
        z.push_back(z.back() + step);
    }
    return z;
}

std::vector<float> Spacings(const std::vector<float>& lines)
{
    std::vector<float> d;
    for (size_t i = 1; i < lines.size(); i++)
        d.push_back(lines[i] - lines[i - 1]);
    return d;
}

class HalfSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/halfspace_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = std::string(pattern) + "/";
        // Edge spacings grow by 1.2, as in the program's meshes: much faster
        // growth gives cells so elongated that the tetrahedra lose accuracy.
        x_ = Lines(8, 14, 1.2f);
        y_ = x_;
        z_ = Depths(8, 16, 1.2f);
        nx_ = static_cast<int>(x_.size());
        ny_ = static_cast<int>(y_.size());
        nz_ = static_cast<int>(z_.size());
        sigma_.assign(static_cast<size_t>(nx_ - 1) * (ny_ - 1) * (nz_ - 1), 1.0f / RHO);
    }
    void TearDown() override { rmdir(folder_.c_str()); }

    // Compacts, factorises and solves for a unit current at node source;
    // returns the potentials of all nodes in the record's numbering.
    std::vector<float> Solve(Sparse_Solver_Data* s, int source)
    {
        std::vector<float> v;
        s->entry_count = s->slot_total;
        EXPECT_EQ(Compact_Sparse_Index(s, folder_.c_str()), SPARSE_OK);
        Free_Sparse_Slots(s);
        EXPECT_EQ(Read_Sparse_Index(s), SPARSE_OK);
        EXPECT_EQ(Call_Sparse_Solver(s, SPARSE_PHASE_ANALYSIS), 0);
        Set_Sparse_Solver_Rhs_Count(s, 1);
        EXPECT_EQ(Call_Sparse_Solver(s, SPARSE_PHASE_FACTOR), 0);
        EXPECT_EQ(Alloc_Sparse_Rhs(s, s->nrhs), 0);
        if (s->error == 0 && s->b) {
            const int nodes[1] = {source};
            const float weights[1] = {1.0f};
            Set_Node_Source_Rhs(s, s->n, 1, 0, nodes, weights);
            s->nrhs = 1;
            EXPECT_EQ(Call_Sparse_Solver(s, SPARSE_PHASE_SOLVE), 0);
            v.assign(s->x, s->x + s->n);
        }
        Free_Sparse_Rows(s);
        Call_Sparse_Solver(s, SPARSE_PHASE_RELEASE);
        Release_Sparse_Solver(s);
        return v;
    }

    // The finite-element system on the fixture's nodes (depth fastest,
    // nx = ny: inner x) solved for a unit current at surface node (i, j);
    // empty when it could not be built.
    std::vector<float> Solve_Finite_Elements(int i, int j)
    {
        std::vector<float> node_x, node_y, node_z;
        for (int k = 0; k < nz_; k++)
            for (int jy = 0; jy < ny_; jy++)
                for (int ix = 0; ix < nx_; ix++) {
                    node_x.push_back(x_[ix]);
                    node_y.push_back(y_[jy]);
                    node_z.push_back(z_[k]);
                }
        Sparse_Solver_Data fe;
        Init_Sparse_Solver_Parameters(&fe);
        if (Allocate_Sparse_Slots(&fe, 1, nx_, ny_, nz_) != SPARSE_OK) {
            ADD_FAILURE() << "no slots for the finite-element system";
            return {};
        }
        int no_save = 0;
        FE_Assembly_Mesh mesh;
        mesh.node_x = node_x.data();
        mesh.node_y = node_y.data();
        mesh.node_z = node_z.data();
        mesh.nx = nx_;
        mesh.ny = ny_;
        mesh.nz = nz_;
        mesh.sigma = sigma_.data();
        if (fdiffem3dav1bnd_coo_ll_omp(&fe, &mesh, "", &no_save, 0) != 0) {
            ADD_FAILURE() << "the finite-element system was not assembled";
            return {};
        }
        return Solve(&fe, 1 + nz_ * (i - 1) + nz_ * nx_ * (j - 1));
    }

    std::string folder_;
    std::vector<float> x_, y_, z_, sigma_;
    int nx_ = 0, ny_ = 0, nz_ = 0;
};

TEST_F(HalfSpace, PotentialOfASurfaceSource)
{
    const int ic = (nx_ + 1) / 2, jc = (ny_ + 1) / 2;   // the centre node lines, 1-based
    ASSERT_EQ(x_[ic - 1], 0.0f);

    // Finite differences, x fastest.
    Sparse_Solver_Data fd;
    Init_Sparse_Solver_Parameters(&fd);
    ASSERT_EQ(Allocate_Sparse_Slots(&fd, 0, nx_, ny_, nz_), SPARSE_OK);
    const std::vector<float> dx = Spacings(x_), dy = Spacings(y_), dz = Spacings(z_);
    FD_Stencil_Mesh mesh;
    mesh.nx = nx_;
    mesh.ny = ny_;
    mesh.nz = nz_;
    mesh.x = x_.data();
    mesh.y = y_.data();
    mesh.z = z_.data();
    mesh.dx = dx.data();
    mesh.dy = dy.data();
    mesh.dz = dz.data();
    mesh.sigma = sigma_.data();
    ASSERT_EQ(fdiff3d_coo_ll_omp(&fd, &mesh), 0);
    auto fd_node = [&](int i, int j, int k) { return i + nx_ * (j - 1) + nx_ * ny_ * (k - 1); };
    const std::vector<float> v_fd = Solve(&fd, fd_node(ic, jc, 1));
    ASSERT_FALSE(v_fd.empty());

    // Finite elements on the same nodes, depth fastest (nx = ny: inner x).
    auto fe_node = [&](int i, int j, int k) { return k + nz_ * (i - 1) + nz_ * nx_ * (j - 1); };
    const std::vector<float> v_fe = Solve_Finite_Elements(ic, jc);
    ASSERT_FALSE(v_fe.empty());

    std::printf("Half-space, rho = %.1f ohm m, I = 1 A, mesh %d x %d x %d nodes\n", RHO, nx_, ny_, nz_);
    std::printf("%6s %6s %10s %10s %8s %10s %8s\n", "dx", "dy", "exact", "FD", "err %", "FE", "err %");
    double worst_fd = 0.0, worst_fe = 0.0;
    const int offsets[][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {8, 0}, {0, 2}, {0, 5}, {2, 2}, {4, 3}, {5, 5}};
    for (const auto& o : offsets) {
        const int i = ic + o[0], j = jc + o[1];
        const double r = std::hypot(x_[i - 1], y_[j - 1]);
        const double exact = RHO / (2.0 * PI * r);
        const double vfd = v_fd[fd_node(i, j, 1) - 1], vfe = v_fe[fe_node(i, j, 1) - 1];
        const double efd = 100.0 * (vfd - exact) / exact, efe = 100.0 * (vfe - exact) / exact;
        std::printf("%6d %6d %10.5f %10.5f %8.2f %10.5f %8.2f\n", o[0], o[1], exact, vfd, efd, vfe, efe);
        // The nodes within two spacings of the source carry the error of the
        // point-source singularity, which falls as (h / r)^2.
        EXPECT_LT(std::fabs(efd), 10.0) << "r " << r;
        EXPECT_LT(std::fabs(efe), 10.0) << "r " << r;
        if (r >= 2.9) {
            worst_fd = std::max(worst_fd, std::fabs(efd));
            worst_fe = std::max(worst_fe, std::fabs(efe));
        }
    }
    EXPECT_LT(worst_fd, 4.0);
    EXPECT_LT(worst_fe, 2.0);
}

// Thin node levels (cells eight times wider than they are thick near the
// surface, as under thin model layers): the finite-element potential must
// stay as close to the analytic one as on the cubic cells above, and must
// improve as the levels thin, as the finite differences do.
TEST_F(HalfSpace, FlatCellsKeepTheFiniteElementPotential)
{
    const int ic = (nx_ + 1) / 2, jc = (ny_ + 1) / 2;
    const int offsets[][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {0, 2}, {2, 2}, {4, 3}};
    double worst[2] = {0.0, 0.0};   // levels 1/2 and 1/8 thick
    for (int fine = 0; fine <= 1; fine++) {
        const float t = fine ? 0.125f : 0.5f;
        // Levels t thick down to depth 3, then growing by 1.2 to below 20.
        z_ = {0.0f};
        while (z_.back() < 3.0f - 1e-4f)
            z_.push_back(z_.back() + t);
        float step = t;
        while (z_.back() < 25.0f) {
            step = std::min(step * 1.2f, 3.0f);
            z_.push_back(z_.back() + step);
        }
        nz_ = static_cast<int>(z_.size());
        sigma_.assign(static_cast<size_t>(nx_ - 1) * (ny_ - 1) * (nz_ - 1), 1.0f / RHO);
        auto fe_node = [&](int i, int j, int k) { return k + nz_ * (i - 1) + nz_ * nx_ * (j - 1); };
        const std::vector<float> v = Solve_Finite_Elements(ic, jc);
        ASSERT_FALSE(v.empty());
        for (const auto& o : offsets) {
            const int i = ic + o[0], j = jc + o[1];
            const double r = std::hypot(x_[i - 1], y_[j - 1]);
            const double exact = RHO / (2.0 * PI * r);
            const double err = 100.0 * (v[fe_node(i, j, 1) - 1] - exact) / exact;
            std::printf("levels %.3f: r %6.3f FE error %+7.2f %%\n", static_cast<double>(t), r, err);
            worst[fine] = std::max(worst[fine], std::fabs(err));
        }
    }
    // The error of the unit horizontal spacing near the source is about 5 %
    // (the finite differences' too); thinner levels must not add to it.
    EXPECT_LT(worst[0], 8.0);
    EXPECT_LE(worst[1], worst[0] + 0.5);
}

}  // namespace
