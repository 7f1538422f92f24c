// The sensitivity kernels against a dense reference problem: a small mesh
// whose outer two cell columns and bottom two cell layers are grounded (zero
// potential), solved exactly in double precision. With the boundary grounded
// the sensitivities of ln V to ln rho summed over all cells equal 1 exactly
// (V is homogeneous of degree 1 in the resistivities), each block's value
// equals the central finite difference of ln V, and the cached runs (hit codes
// 1, 2, 4) give the rows of the single-datum path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "forward/fe_element.h"
#include "jacobian/data_hits.h"
#include "jacobian/sensitivity_kernel.h"

namespace {

// The reference problem: mesh, blocks and a dense direct solver for the finite-element or the
// finite-difference cell matrices, as fem selects. Nodes, cells and cuts count from 1. A block
// covers the cells from one cut up to, but not including, the next, so the last cut equals the
// node count and the cuts give 4 x 3 x 3 = 36 blocks.
struct Dense_Problem {
    int fem = 0;
    int nx = 11, ny = 10, nz = 8;
    std::vector<int> xcut = {1, 4, 6, 8, 11}, ycut = {1, 4, 7, 10}, zcut = {1, 2, 4, 8};
    std::vector<float> wx, wy, wz;
    std::vector<int32_t> xn1, xn2, yn1, yn2, zn1, zn2;
    std::vector<float> rho;           // per block
    std::vector<float> coefficients;  // finite elements
    int64_t sx = 0, sy = 0;

    Dense_Problem(int fem_) : fem(fem_)
    {
        // Uneven widths in all three directions, so that a mix-up of axes or of cell indices in a
        // kernel shows in its values.
        for (int i = 0; i < nx - 1; ++i)
            wx.push_back(0.5f + 0.1f * (i % 3));
        for (int j = 0; j < ny - 1; ++j)
            wy.push_back(0.6f + 0.15f * (j % 2));
        for (int k = 0; k < nz - 1; ++k)
            wz.push_back(0.4f + 0.1f * k);
        // Blocks are numbered with x fastest, then y, then z: block a + 4 b + 12 c. Kernel output
        // and rho share this numbering.
        for (size_t c = 0; c + 1 < zcut.size(); ++c)
            for (size_t b = 0; b + 1 < ycut.size(); ++b)
                for (size_t a = 0; a + 1 < xcut.size(); ++a) {
                    xn1.push_back(xcut[a]);
                    xn2.push_back(xcut[a + 1]);
                    yn1.push_back(ycut[b]);
                    yn2.push_back(ycut[b + 1]);
                    zn1.push_back(zcut[c]);
                    zn2.push_back(zcut[c + 1]);
                    // Resistivities from 10 to 195 in steps of 37, for example a = b = c = 1 gives
                    // 15 % 6 = 3 and 10 + 3 x 37 = 121. Blocks that share a face always differ.
                    rho.push_back(10.0f + 37.0f * static_cast<float>((a * 7 + b * 3 + c * 5) % 6));
                }
        // Strides of the finite-element numbering: z runs fastest, then the shorter of x and y.
        // Here ny < nx, so sx = 10 x 8 = 80 and sy = 8. The kernels get the same strides through
        // Kernel_Setup.
        sx = ny < nx ? static_cast<int64_t>(ny) * nz : nz;
        sy = ny < nx ? nz : static_cast<int64_t>(nx) * nz;
        if (fem)
            Build_Coefficients();
    }
    int Blocks() const { return static_cast<int>(rho.size()); }
    int64_t Nodes() const { return static_cast<int64_t>(nx) * ny * nz; }
    // Coordinate of the 1-based node i: the sum of the i - 1 widths before it, 0 for node 1.
    float Pos(const std::vector<float>& w, int i) const
    {
        float s = 0;
        for (int k = 0; k < i - 1; ++k)
            s += w[k];
        return s;
    }
    // Potential-vector index of node (x, y, z) in the numbering of the mesh.
    int64_t Node(int x, int y, int z) const
    {
        // Both numberings start at 0 for node (1, 1, 1). Node (2, 1, 1) is 80 here and 1 in the
        // finite-difference numbering below, where x runs fastest.
        if (fem)
            return z + sx * (x - 1) + sy * (y - 1) - 1;
        return (x - 1) + static_cast<int64_t>(nx) * ((y - 1) + static_cast<int64_t>(ny) * (z - 1));
    }
    // Corner a of a cell: the finite-element order, or x, y, z bits.
    void Corner(int a, int* dx, int* dy, int* dz) const
    {
        // This order has to agree with the corner order of FE_Cell_Pairs, because
        // Build_Coefficients passes the coordinates in it and Solve scatters the cell matrix by
        // it.
        static const int fe[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                                     {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
        if (fem) {
            *dx = fe[a][0];
            *dy = fe[a][1];
            *dz = fe[a][2];
        } else {
            *dx = a & 1;
            *dy = (a >> 1) & 1;
            *dz = (a >> 2) & 1;
        }
    }
    // Fills 32 coefficients a cell from the element stiffness. It is a void function of its own
    // because ASSERT_EQ returns from the function it stands in, which a constructor does not
    // allow.
    void Build_Coefficients()
    {
        const int ncx = nx - 1, ncy = ny - 1, ncz = nz - 1;
        coefficients.assign(static_cast<size_t>(32) * ncx * ncy * ncz, 0.0f);
        for (int z = 1; z <= ncz; ++z)
            for (int y = 1; y <= ncy; ++y)
                for (int x = 1; x <= ncx; ++x) {
                    float X[8], Y[8], Z[8];
                    for (int a = 0; a < 8; ++a) {
                        int dx, dy, dz;
                        Corner(a, &dx, &dy, &dz);
                        X[a] = Pos(wx, x + dx);
                        Y[a] = Pos(wy, y + dy);
                        Z[a] = Pos(wz, z + dz);
                    }
                    double e[8][8] = {};
                    ASSERT_EQ(FE_Cell_Stiffness(X, Y, Z, e), 0);
                    const int64_t at = Element_Coefficient_Index(32, x, y, z, ncx, ncy, ncz);
                    // Half the stiffness is stored. The reference solve and the kernel both read
                    // these values, so the common factor cancels in the derivatives of ln V.
                    for (int p = 0; p < 32; ++p)
                        coefficients[at + p] = static_cast<float>(0.5 * e[FE_Cell_Pairs[p][0]][FE_Cell_Pairs[p][1]]);
                }
    }
    // The cell matrix per unit conductivity, corners in the order of Corner.
    void Cell_Matrix(int x, int y, int z, double k[8][8]) const
    {
        if (fem) {
            // Reads back the stored single-precision coefficients instead of computing the
            // stiffness again, so the reference problem has exactly the matrix the kernel works
            // with.
            const int64_t at = Element_Coefficient_Index(32, x, y, z, nx - 1, ny - 1, nz - 1);
            for (int a = 0; a < 8; ++a)
                for (int b = 0; b < 8; ++b)
                    k[a][b] = 0;
            // Each pair fills both symmetric places. The 8 x 8 matrix has 36 distinct entries, and
            // those without a pair stay zero.
            for (int p = 0; p < 32; ++p) {
                const int a = FE_Cell_Pairs[p][0], b = FE_Cell_Pairs[p][1];
                k[a][b] = k[b][a] = coefficients[at + p];
            }
            return;
        }
        const double dx = wx[x - 1], dy = wy[y - 1], dz = wz[z - 1];
        // Conductance of a cell edge in x, y and z: a quarter of the cell's cross-section over its
        // length, as up to four cells meet at an edge. Cell (1, 1, 1) of 0.5 x 0.6 x 0.4 has 0.25
        // x 0.6 x 0.4 / 0.5 = 0.12 in x.
        const double weight[3] = {0.25 * dy * dz / dx, 0.25 * dx * dz / dy, 0.25 * dx * dy / dz};
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b)
                k[a][b] = 0;
        for (int a = 0; a < 8; ++a)
            for (int bit = 0; bit < 3; ++bit) {
                // Flipping one bit gives the neighbour along that axis, with the bits as in
                // Corner. The diagonal collects the three weights, so each row sums to zero and a
                // constant potential drives no current.
                const int b = a ^ (1 << bit);
                k[a][b] = -weight[bit];
                k[a][a] += weight[bit];
            }
    }
    // Linear search over the half-open cell ranges. The cuts cover the whole mesh, so Solve uses
    // the result as an index without testing for -1.
    int Block_Of_Cell(int x, int y, int z) const
    {
        for (int b = 0; b < Blocks(); ++b)
            if (x >= xn1[b] && x < xn2[b] && y >= yn1[b] && y < yn2[b] && z >= zn1[b] && z < zn2[b])
                return b;
        return -1;
    }
    bool Grounded(int x, int y, int z) const
    {
        // Leaves x 4 to 8, y 4 to 7 and z 1 to 5 free: 5 x 4 x 5 = 100 unknowns. The surface z = 1
        // is not grounded, so no current crosses it. Electrodes must stand on free nodes.
        return x <= 3 || x >= nx - 2 || y <= 3 || y >= ny - 2 || z >= nz - 2;
    }
    // Potentials of a unit current at node (x, y, 1) for resistivities r.
    std::vector<double> Solve(const std::vector<float>& r, int x0, int y0) const
    {
        const int64_t n = Nodes();
        // Maps a mesh node to its row in the reduced system, -1 for a grounded node; node_of is
        // the way back.
        std::vector<int64_t> unknown(n, -1);
        std::vector<int64_t> node_of;
        for (int z = 1; z <= nz; ++z)
            for (int y = 1; y <= ny; ++y)
                for (int x = 1; x <= nx; ++x)
                    if (!Grounded(x, y, z)) {
                        unknown[Node(x, y, z)] = static_cast<int64_t>(node_of.size());
                        node_of.push_back(Node(x, y, z));
                    }
        const size_t u = node_of.size();
        std::vector<double> K(u * u, 0.0), q(u, 0.0);
        for (int z = 1; z < nz; ++z)
            for (int y = 1; y < ny; ++y)
                for (int x = 1; x < nx; ++x) {
                    double k[8][8];
                    Cell_Matrix(x, y, z, k);
                    // The cell matrices are per unit conductivity, hence the reciprocal of the
                    // block's resistivity.
                    const double sigma = 1.0 / r[Block_Of_Cell(x, y, z)];
                    int64_t g[8];
                    for (int a = 0; a < 8; ++a) {
                        int dx, dy, dz;
                        Corner(a, &dx, &dy, &dz);
                        g[a] = unknown[Node(x + dx, y + dy, z + dz)];
                    }
                    // Entries of grounded corners are dropped. With their potential at zero they
                    // add nothing to the equations of the free nodes, while the diagonal keeps the
                    // current that flows to them.
                    for (int a = 0; a < 8; ++a)
                        for (int b = 0; b < 8; ++b)
                            if (g[a] >= 0 && g[b] >= 0)
                                K[g[a] * u + g[b]] += sigma * k[a][b];
                }
        // Needs a free node: a grounded one has -1 here and would index outside q.
        q[unknown[Node(x0, y0, 1)]] = 1.0;
        // Cholesky of the symmetric positive definite system.
        for (size_t j = 0; j < u; ++j) {
            // Works in place on the lower triangle; the upper one keeps its assembled values and
            // is not read again. The grounded nodes make the matrix definite, so d stays positive
            // under the root.
            double d = K[j * u + j];
            for (size_t k = 0; k < j; ++k)
                d -= K[j * u + k] * K[j * u + k];
            K[j * u + j] = std::sqrt(d);
            for (size_t i = j + 1; i < u; ++i) {
                double s = K[i * u + j];
                for (size_t k = 0; k < j; ++k)
                    s -= K[i * u + k] * K[j * u + k];
                K[i * u + j] = s / K[j * u + j];
            }
        }
        // Forward substitution with the factor, then backward with its transpose, which is why the
        // second loop reads K[k * u + i]. Both overwrite q.
        for (size_t i = 0; i < u; ++i) {
            double s = q[i];
            for (size_t k = 0; k < i; ++k)
                s -= K[i * u + k] * q[k];
            q[i] = s / K[i * u + i];
        }
        // The index is unsigned, so it is tested before the decrement; i >= 0 would hold forever.
        for (size_t i = u; i-- > 0;) {
            double s = q[i];
            for (size_t k = i + 1; k < u; ++k)
                s -= K[k * u + i] * q[k];
            q[i] = s / K[i * u + i];
        }
        // Back to the numbering of Node, with grounded nodes left at zero, so that the kernels can
        // index the fields directly.
        std::vector<double> phi(n, 0.0);
        for (size_t i = 0; i < u; ++i)
            phi[node_of[i]] = q[i];
        return phi;
    }
};

struct Test_Electrodes {
    int a[2], b[2], m[2], n[2];
};

// Source field, receiver field and V of a datum.
void Fields(const Dense_Problem& p, const std::vector<float>& r, const Test_Electrodes& e,
            std::vector<float>* u, std::vector<float>* w, double* V)
{
    // The receiver field is that of a unit current sent through M and N. The derivative of V to a
    // cell's conductivity follows from the product of the two fields in that cell, so no solve per
    // block is needed.
    const auto A = p.Solve(r, e.a[0], e.a[1]), B = p.Solve(r, e.b[0], e.b[1]);
    const auto M = p.Solve(r, e.m[0], e.m[1]), N = p.Solve(r, e.n[0], e.n[1]);
    u->resize(A.size());
    w->resize(A.size());
    for (size_t j = 0; j < A.size(); ++j) {
        (*u)[j] = static_cast<float>(A[j] - B[j]);
        (*w)[j] = static_cast<float>(M[j] - N[j]);
    }
    *V = (A[p.Node(e.m[0], e.m[1], 1)] - B[p.Node(e.m[0], e.m[1], 1)]) -
         (A[p.Node(e.n[0], e.n[1], 1)] - B[p.Node(e.n[0], e.n[1], 1)]);
}

// Owns the work arrays of a kernel call and points the inputs at them and at the Dense_Problem,
// which must outlive it. A copy would still point into the original's arrays. The fields in.u and
// in.w are not set here: a test sets them before each Run.
struct Kernel_Setup {
    std::vector<int32_t> table;
    std::vector<int64_t> ijk;
    std::vector<double> cp18;
    std::vector<float> gtemp, geofac, calc, errors, weights;
    Sensitivity_Kernel_Inputs in;

    Kernel_Setup(const Dense_Problem& p, int data)
    {
        const int m = p.Blocks();
        table.resize(6 * m);
        ijk.resize(m);
        Block_Table_Request blocks;
        blocks.mesh.mode = SIDE_BLOCKS_NONE;
        blocks.mesh.nx = p.nx;
        blocks.mesh.ny = p.ny;
        blocks.mesh.nz = p.nz;
        blocks.mesh.d = 2;
        blocks.m = m;
        blocks.xn1 = p.xn1.data();
        blocks.xn2 = p.xn2.data();
        blocks.yn1 = p.yn1.data();
        blocks.yn2 = p.yn2.data();
        blocks.zn1 = p.zn1.data();
        blocks.zn2 = p.zn2.data();
        blocks.cache = 1;
        blocks.table = table.data();
        blocks.ijk_vals = ijk.data();
        // Must come before cp18 is sized, since the length of the product cache is known only from
        // its result.
        const int64_t Q = Build_Block_Table(&blocks);
        cp18.assign(Q + 8, 0.0);
        // One row of m values a datum and four spare rows. The fill of -1 makes a value that a
        // kernel leaves unwritten show up in the sums.
        gtemp.assign(static_cast<size_t>(m) * (data + 4), -1.0f);
        geofac.assign(data, 1.0f);
        calc.assign(data, 1.0f);
        errors.assign(data, 1.0f);
        weights.assign(data, 1.0f);
        in.m = m;
        in.nx = p.nx;
        in.ny = p.ny;
        in.nz = p.nz;
        in.d = 2;
        in.side_mode = SIDE_BLOCKS_NONE;
        // Pointers are taken only after all arrays have their final size, as a later resize could
        // move them. Tests may still change single values, such as calc, in place.
        in.table = table.data();
        in.xn1 = p.xn1.data();
        in.xn2 = p.xn2.data();
        in.yn1 = p.yn1.data();
        in.yn2 = p.yn2.data();
        in.zn1 = p.zn1.data();
        in.zn2 = p.zn2.data();
        in.ijk_vals = ijk.data();
        in.geofac = geofac.data();
        in.calc = calc.data();
        in.errors = errors.data();
        in.weights = weights.data();
        in.resistivity = p.rho.data();
        in.wx = p.wx.data();
        in.wy = p.wy.data();
        in.wz = p.wz.data();
        in.sx = p.sx;
        in.sy = p.sy;
        in.coefficients = p.coefficients.data();
        in.cp18 = cp18.data();
        in.gtemp = gtemp.data();
    }
    // Runs the kernel over all blocks. The offset is where the datum's row starts in gtemp, datum
    // x m in these tests; hit 0 is the single-datum path.
    void Run(int fem, int datum, int64_t offset, int hit)
    {
        if (fem)
            Calculate_Jacobian_One_Data_Point_Hit_OMP(&in, 0, in.m, datum, offset, hit);
        else
            Jacobian_FDF_One_Block_Range_OMP(&in, 0, in.m, datum, offset, hit);
    }
};

TEST(SensitivityKernel, SumsToOneAndMatchesCentralDifferences)
{
    const Test_Electrodes e = {{5, 5}, {8, 6}, {6, 4}, {7, 7}};
    for (int fem = 0; fem <= 1; ++fem) {
        Dense_Problem p(fem);
        std::vector<float> u, w;
        double V = 0;
        Fields(p, p.rho, e, &u, &w, &V);
        Kernel_Setup k(p, 1);
        k.calc[0] = static_cast<float>(V);  // factor 1 / V: d ln V / d ln rho
        k.in.u = u.data();
        k.in.w = w.data();
        k.Run(fem, 0, 0, 0);
        double sum = 0, largest = 0;
        for (int b = 0; b < p.Blocks(); ++b) {
            sum += k.gtemp[b];
            // The largest value sets the scale of the tolerance below, since blocks that hardly
            // matter have values near zero, where a relative test would fail on rounding.
            largest = std::max(largest, std::fabs(static_cast<double>(k.gtemp[b])));
        }
        EXPECT_NEAR(sum, 1.0, 1e-4) << "fem " << fem;
        // The error of a central difference goes with h squared, about 1e-6 here, well below the
        // tolerance. Each method takes 36 blocks x 2 steps x 4 electrodes = 288 solves.
        const double h = 1e-3;
        for (int b = 0; b < p.Blocks(); ++b) {
            std::vector<float> r = p.rho;
            double lnV[2];
            for (int s = 0; s < 2; ++s) {
                // Both steps start from p.rho, so the second does not build on the first; r is a
                // fresh copy for each block.
                r[b] = p.rho[b] * static_cast<float>(std::exp(s == 0 ? h : -h));
                std::vector<float> uu, ww;
                double v = 0;
                Fields(p, r, e, &uu, &ww, &v);
                lnV[s] = std::log(v);
            }
            // The perturbation in ln rho is exactly ln(float(rho e^h)) - ln(rho).
            const double up = std::log(static_cast<double>(p.rho[b] * static_cast<float>(std::exp(h))) / p.rho[b]);
            const double down = std::log(static_cast<double>(p.rho[b] * static_cast<float>(std::exp(-h))) / p.rho[b]);
            EXPECT_NEAR(k.gtemp[b], (lnV[0] - lnV[1]) / (up - down), 2e-4 * largest + 1e-6)
                << "fem " << fem << " block " << b;
        }
    }
}

TEST(SensitivityKernel, CachedRunsGiveTheRowsOfSingleData)
{
    // Six data sharing their current electrodes: a group of four after the
    // first datum, then the last one of the run.
    const int a[2] = {5, 5}, b[2] = {8, 6};
    // Nodes (x, y) of M and N for each datum, all within the free nodes.
    const int mn[6][4] = {{6, 4, 7, 7}, {4, 5, 6, 6}, {7, 4, 7, 5}, {5, 6, 8, 7},
                          {6, 5, 6, 7}, {4, 4, 8, 4}};
    for (int fem = 0; fem <= 1; ++fem) {
        Dense_Problem p(fem);
        const int n = 6;
        std::vector<int32_t> E(n, 4), A(n, 1), B(n, 2), codes(n);
        Classify_Data_Hits(n, E.data(), A.data(), B.data(), codes.data());
        // The loop below relies on these codes: it stops at data 0, 1 and 5, and the group at
        // datum 1 covers data 1 to 4, so the codes of data 2 to 4 are not used.
        ASSERT_EQ(codes, (std::vector<int32_t>{1, 4, 4, 1, 1, 2}));
        std::vector<std::vector<float>> u(n), w(n);
        // Separate setups, so that the single runs cannot fill the product cache that the cached
        // runs depend on. The cached one has to be kept through the whole run of data.
        Kernel_Setup single(p, n), cached(p, n);
        for (int i = 0; i < n; ++i) {
            const Test_Electrodes e = {{a[0], a[1]}, {b[0], b[1]}, {mn[i][0], mn[i][1]}, {mn[i][2], mn[i][3]}};
            double V = 0;
            Fields(p, p.rho, e, &u[i], &w[i], &V);
            single.calc[i] = cached.calc[i] = static_cast<float>(V);
        }
        const int m = p.Blocks();
        for (int i = 0; i < n; ++i) {
            single.in.u = u[i].data();
            single.in.w = w[i].data();
            single.Run(fem, i, static_cast<int64_t>(i) * m, 0);
        }
        // The four receiver fields of a group are interleaved by node: the value of datum i + k at
        // node j is at 4 j + k.
        std::vector<float> group(4 * u[0].size());
        for (int i = 0; i < n;) {
            const int hit = codes[i];
            cached.in.u = u[i].data();  // a run's later data reuse the cached products
            if (hit == 4) {
                for (size_t j = 0; j < u[0].size(); ++j)
                    for (int k = 0; k < 4; ++k)
                        group[4 * j + k] = w[i + k][j];
                cached.in.w = group.data();
            } else {
                cached.in.w = w[i].data();
            }
            // A group writes four rows from this offset on, which the comparison below checks row
            // by row.
            cached.Run(fem, i, static_cast<int64_t>(i) * m, hit);
            i += hit == 4 ? 4 : 1;
        }
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int bl = 0; bl < m; ++bl) {
                // Compared exactly, without a tolerance: a cached path must give the same floats
                // as the single path, not merely close ones.
                EXPECT_EQ(cached.gtemp[i * m + bl], single.gtemp[i * m + bl]) << fem << " " << i << " " << bl;
                sum += single.gtemp[i * m + bl];
            }
            EXPECT_NEAR(sum, 1.0, 1e-4) << "datum " << i;
        }
    }
}

TEST(SensitivityKernel, NormalisingFactors)
{
    // By hand for datum 0: 1 / (2 x 50) = 0.01; divided by the error 0.05 it is 0.2; the weight 3
    // times the factor 1.5 passed in is 4.5; and the last is that factor alone. Datum 1 has a zero
    // potential and a zero error.
    const float K[2] = {2.0f, 4.0f}, calc[2] = {50.0f, 0.0f}, err[2] = {0.05f, 0.0f}, w[2] = {3.0f, 1.0f};
    struct Case {
        int ohminv, error_type, i;
        float want;
    } cases[] = {
        {0, 0, 0, 0.01f}, {0, 1, 0, 0.2f},  {1, 0, 0, 3.0f * 1.5f}, {2, 0, 0, 1.5f},
        {0, 0, 1, 0.0f},  // a zero potential adds nothing rather than infinity
        {2, 1, 1, 0.0f},  // a zero data error likewise
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Jacobian_Normalising_Factor(c.ohminv, c.error_type, c.i, K, calc, err, 1.5f, w), c.want, 1e-7)
            << c.ohminv << " " << c.error_type << " " << c.i;
}

}  // namespace
