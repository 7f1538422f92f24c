// Element matrices of the finite-element mesh against hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "forward/fe_element.h"
#include "forward/sparse_system.h"

namespace {

// Unit cube corners by label.
const float CUBE_X[8] = {0, 0, 1, 1, 0, 0, 1, 1};
const float CUBE_Y[8] = {0, 0, 0, 0, 1, 1, 1, 1};
const float CUBE_Z[8] = {0, 1, 1, 0, 0, 1, 1, 0};

double Upper(const double e[8][8], int a, int b)
{
    return a <= b ? e[a][b] : e[b][a];
}

TEST(FeElement, UnitCubeCellMatrix)
{
    double e[8][8];
    ASSERT_EQ(FE_Cell_Stiffness(CUBE_X, CUBE_Y, CUBE_Z, e), 0);
    // Corners are neighbours along an edge when one coordinate differs, across a
    // face diagonal when two differ, across the body when all three differ.
    for (int a = 0; a < 8; a++) {
        double row = 0.0;
        for (int b = 0; b < 8; b++) {
            const double v = 0.5 * Upper(e, a, b);
            row += v;
            const int differ = (CUBE_X[a] != CUBE_X[b]) + (CUBE_Y[a] != CUBE_Y[b]) + (CUBE_Z[a] != CUBE_Z[b]);
            const double expected[4] = {5.0 / 8.0, -1.0 / 6.0, -1.0 / 24.0, 0.0};
            EXPECT_NEAR(v, expected[differ], 1e-14) << "labels " << a + 1 << " " << b + 1;
        }
        EXPECT_NEAR(row, 0.0, 1e-14);
    }

    // The first split alone, before halving.
    double first[8][8] = {};
    const int identity[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Brick_Element_Stiffness(CUBE_X, CUBE_Y, CUBE_Z, identity, first), 0);
    const double row1[8] = {0.75, -1.0 / 6, -1.0 / 12, -1.0 / 6, -1.0 / 6, -1.0 / 12, 0.0, -1.0 / 12};
    for (int b = 0; b < 8; b++)
        EXPECT_NEAR(first[0][b], row1[b], 1e-14) << b + 1;
}

// A linear potential u = a + g . r on a cell that is an affine image of the
// unit cube (a box of any aspect ratio, or a sheared one): the two-split
// cell matrix must give the exact bilinear form, u' K v = V g_u . g_v, and
// annihilate a constant, whatever the cell's shape.
TEST(FeElement, LinearFieldsAreExactOnFlatAndStretchedCells)
{
    struct Cell {
        double dx, dy, dz, shear_xz, shear_yz;
    };
    const Cell cells[] = {
        {1, 1, 1, 0, 0},        {1, 1, 0.25, 0, 0},    {1, 1, 0.125, 0, 0},  {1, 1, 1.0 / 16, 0, 0},
        {0.25, 0.25, 1, 0, 0},  {4, 1, 1, 0, 0},       {1, 16, 0.5, 0, 0},   {0.25, 0.5, 1.0 / 48, 0, 0},
        {1, 1, 0.125, 0.1, -0.05}, {2, 0.5, 0.0625, -0.02, 0.03},
    };
    const double gradients[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -1.7, 2.9}};
    for (const Cell& c : cells) {
        // Corner coordinates by label: x = dx X + shear_xz Z, y = dy Y + shear_yz Z, z = dz Z.
        float x[8], y[8], z[8];
        for (int q = 0; q < 8; q++) {
            x[q] = static_cast<float>(c.dx * CUBE_X[q] + c.shear_xz * CUBE_Z[q] + 0.5);
            y[q] = static_cast<float>(c.dy * CUBE_Y[q] + c.shear_yz * CUBE_Z[q] - 0.25);
            z[q] = static_cast<float>(c.dz * CUBE_Z[q] + 0.75);
        }
        const double volume = c.dx * c.dy * c.dz;
        double e[8][8];
        ASSERT_EQ(FE_Cell_Stiffness(x, y, z, e), 0);
        const double scale = (c.dx * c.dx + c.dy * c.dy + c.dz * c.dz) / volume;   // size of K's entries
        for (int a = 0; a < 8; a++) {
            double row = 0.0;
            for (int b = 0; b < 8; b++)
                row += Upper(e, a, b);
            EXPECT_NEAR(row, 0.0, 1e-6 * scale) << "row " << a + 1;
        }
        for (const auto& gu : gradients)
            for (const auto& gv : gradients) {
                double u[8], v[8];
                for (int q = 0; q < 8; q++) {
                    u[q] = 1.5 + gu[0] * x[q] + gu[1] * y[q] + gu[2] * z[q];
                    v[q] = -0.5 + gv[0] * x[q] + gv[1] * y[q] + gv[2] * z[q];
                }
                double form = 0.0;
                for (int a = 0; a < 8; a++)
                    for (int b = 0; b < 8; b++)
                        form += 0.5 * Upper(e, a, b) * u[a] * v[b];
                const double exact = volume * (gu[0] * gv[0] + gu[1] * gv[1] + gu[2] * gv[2]);
                const double size = volume * std::sqrt((gu[0] * gu[0] + gu[1] * gu[1] + gu[2] * gu[2]) *
                                                       (gv[0] * gv[0] + gv[1] * gv[1] + gv[2] * gv[2]));
                EXPECT_NEAR(form, exact, 1e-5 * size)
                    << "cell " << c.dx << " x " << c.dy << " x " << c.dz;
            }
    }
}

// Eigenvalues of a symmetric 8 x 8 matrix (cyclic Jacobi), ascending.
void Symmetric_Eigenvalues(double a[8][8], double out[8])
{
    for (int sweep = 0; sweep < 60; sweep++) {
        double off = 0.0;
        for (int p = 0; p < 8; p++)
            for (int q = p + 1; q < 8; q++)
                off += a[p][q] * a[p][q];
        if (off < 1e-300)
            break;
        for (int p = 0; p < 8; p++)
            for (int q = p + 1; q < 8; q++) {
                if (a[p][q] == 0.0)
                    continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 8; k++) {
                    const double kp = a[k][p], kq = a[k][q];
                    a[k][p] = c * kp - s * kq;
                    a[k][q] = s * kp + c * kq;
                }
                for (int k = 0; k < 8; k++) {
                    const double pk = a[p][k], qk = a[q][k];
                    a[p][k] = c * pk - s * qk;
                    a[q][k] = s * pk + c * qk;
                }
            }
    }
    for (int i = 0; i < 8; i++)
        out[i] = a[i][i];
    std::sort(out, out + 8);
}

// Cells of every aspect ratio whose corners are displaced off a
// parallelepiped (relief and moved electrodes do that), from a hair, as an
// electrode-position difference step makes it, to a third of the cell's
// thickness: the cell matrix keeps the four body diagonals empty, gives a
// linear potential the fluxes of the two five-tetrahedra splits (which the
// neighbouring cell balances on the shared face), is positive semi-definite
// with the constants as its only null vector, and changes smoothly with a
// corner's position (central differences of two step sizes agree).
TEST(FeElement, WarpedCellsStayExactDefiniteAndSmooth)
{
    static const int FIRST[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const int SECOND[8] = {4, 3, 7, 8, 1, 2, 6, 5};
    static const int BODY[4][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}};
    const double thickness[] = {1.0, 0.5, 0.25, 0.125, 1.0 / 16};
    const double warps[] = {1e-4, 1e-3, 1e-2, 0.1, 0.3};
    unsigned seed = 12345;
    auto uniform = [&seed]() {   // in [-1, 1)
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    for (double t : thickness)
        for (double w : warps)
            for (int trial = 0; trial < 20; trial++) {
                float x[8], y[8], z[8];
                for (int q = 0; q < 8; q++) {
                    x[q] = static_cast<float>(CUBE_X[q] + 0.2 * CUBE_Z[q] * t + 0.5 * w * t * uniform());
                    y[q] = static_cast<float>(CUBE_Y[q] - 0.1 * CUBE_Z[q] * t + 0.5 * w * t * uniform());
                    z[q] = static_cast<float>(t * CUBE_Z[q] + 0.05 * CUBE_X[q] + w * t * uniform());
                }
                double e[8][8];
                ASSERT_EQ(FE_Cell_Stiffness(x, y, z, e), 0);
                double split[8][8] = {};
                ASSERT_EQ(Brick_Element_Stiffness(x, y, z, FIRST, split), 0);
                ASSERT_EQ(Brick_Element_Stiffness(x, y, z, SECOND, split), 0);
                double full[8][8], largest = 0.0;
                for (int a = 0; a < 8; a++)
                    for (int b = 0; b < 8; b++) {
                        full[a][b] = Upper(e, a, b);
                        largest = std::max(largest, std::fabs(full[a][b]));
                    }
                SCOPED_TRACE(testing::Message() << "thickness " << t << " warp " << w << " trial " << trial);
                for (const auto& body : BODY)
                    EXPECT_EQ(full[body[0]][body[1]], 0.0);
                const float* axes[3] = {x, y, z};
                for (int a = 0; a < 8; a++)
                    for (int c = 0; c < 3; c++) {
                        double flux = 0.0, expected = 0.0;
                        for (int b = 0; b < 8; b++) {
                            flux += full[a][b] * axes[c][b];
                            expected += Upper(split, a, b) * axes[c][b];
                        }
                        EXPECT_NEAR(flux, expected, 1e-9 * largest) << "corner " << a + 1 << " axis " << c;
                    }
                double ev[8];
                Symmetric_Eigenvalues(full, ev);
                EXPECT_GT(ev[0], -1e-12 * ev[7]);
                EXPECT_LT(std::fabs(ev[0]), 1e-12 * ev[7]);
                EXPECT_GT(ev[1], 1e-4 * ev[7]);
                // Corner 7 (high x, high y, bottom) moved along each axis.
                for (int c = 0; c < 3; c++) {
                    float* moved = c == 0 ? x : c == 1 ? y : z;
                    const float at = moved[6];
                    double slope[2][8][8];
                    const double steps[2] = {1e-2 * t, 1e-3 * t};
                    for (int k = 0; k < 2; k++) {
                        double up[8][8], down[8][8];
                        moved[6] = static_cast<float>(at + steps[k]);
                        const double h_up = static_cast<double>(moved[6]) - at;
                        ASSERT_EQ(FE_Cell_Stiffness(x, y, z, up), 0);
                        moved[6] = static_cast<float>(at - steps[k]);
                        const double h_down = at - static_cast<double>(moved[6]);
                        ASSERT_EQ(FE_Cell_Stiffness(x, y, z, down), 0);
                        moved[6] = at;
                        for (int a = 0; a < 8; a++)
                            for (int b = a; b < 8; b++)
                                slope[k][a][b] = (up[a][b] - down[a][b]) / (h_up + h_down);
                    }
                    double size = 0.0, gap = 0.0;
                    for (int a = 0; a < 8; a++)
                        for (int b = a; b < 8; b++) {
                            size = std::max(size, std::fabs(slope[1][a][b]));
                            gap = std::max(gap, std::fabs(slope[0][a][b] - slope[1][a][b]));
                        }
                    EXPECT_LT(gap, 0.02 * size) << "axis " << c;
                }
            }
}

TEST(FeElement, TetrahedronIndependentOfCornerOrder)
{
    const float p[4][3] = {{0.1f, 0.2f, 0.0f}, {1.3f, 0.1f, 0.2f}, {0.2f, 1.1f, 0.3f}, {0.4f, 0.3f, 1.7f}};
    auto entry = [](const double k[10], int a, int b) {
        static const int index[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
        return k[index[a][b]];
    };
    double ref[10];
    ASSERT_EQ(Tetra_Element_Stiffness(p[0], p[1], p[2], p[3], ref), 0);
    int order[4] = {0, 1, 2, 3};
    do {
        double k[10];
        ASSERT_EQ(Tetra_Element_Stiffness(p[order[0]], p[order[1]], p[order[2]], p[order[3]], k), 0);
        for (int a = 0; a < 4; a++)
            for (int b = 0; b < 4; b++)
                EXPECT_NEAR(entry(k, a, b), entry(ref, order[a], order[b]), 1e-12);
    } while (std::next_permutation(order, order + 4));

    // A flat tetrahedron is refused.
    const float flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    double k[10];
    EXPECT_EQ(Tetra_Element_Stiffness(flat[0], flat[1], flat[2], flat[3], k), 1);
}

TEST(FeElement, BoundaryFaceWeights)
{
    // A unit cube whose x-low face lies 1 unit from the source in x, centred
    // on it in y, with its centre at depth 0.5: A = 1, R2 = 1.25, w = 0.8 sigma.
    Sparse_Solver_Data s;
    ASSERT_EQ(Allocate_Sparse_Slots(&s, 1, 2, 2, 2), SPARSE_OK);
    // Nodes by label in the depth-fastest numbering of a 2 x 2 x 2 mesh.
    const int nodes[8] = {1, 2, 4, 3, 5, 6, 8, 7};
    const double sigma = 2.0;
    FE_Boundary_Cell cell;
    cell.cell_x = 1;
    cell.x_cells = 1;
    cell.cell_y = 2;
    cell.y_cells = 3;
    cell.xs = -1.0f;
    cell.ys = 0.5f;
    cell.sigma = sigma;
    cell.nodes = nodes;
    cell.x = CUBE_X;
    cell.y = CUBE_Y;
    cell.z = CUBE_Z;
    ASSERT_EQ(Side_Face_Boundary(&s, &cell), 0);
    auto value = [&](int a, int b) {
        int r = std::min(a, b), d = std::max(a, b) - r;
        for (int k = 0; k < s.slots_per_row; k++)
            if (s.slot_offset[k] == d) return s.slot_value[s.slots_per_row * (r - 1) + k];
        return -1.0;
    };
    const double w = 0.8 * sigma;
    // x-low face 1, 2, 6, 5 -> nodes 1, 2, 6, 5.
    EXPECT_NEAR(value(1, 1), w / 9, 1e-12);
    EXPECT_NEAR(value(6, 6), w / 9, 1e-12);
    EXPECT_NEAR(value(1, 2), w / 18, 1e-12);
    EXPECT_NEAR(value(2, 6), w / 18, 1e-12);
    EXPECT_NEAR(value(1, 6), w / 36, 1e-12);
    EXPECT_NEAR(value(2, 5), w / 36, 1e-12);
    EXPECT_EQ(value(3, 3), 0.0);   // the y index 2 of 3 touches no y side
    Release_Sparse_Solver(&s);
}

}  // namespace
