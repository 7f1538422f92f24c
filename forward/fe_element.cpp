#include "forward/fe_element.h"

#include <algorithm>
#include <cmath>

const int FE_Cell_Pairs[32][2] = {
    {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 7},
    {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6},
    {2, 2}, {2, 3}, {2, 5}, {2, 6}, {2, 7},
    {3, 3}, {3, 4}, {3, 6}, {3, 7},
    {4, 4}, {4, 5}, {4, 6}, {4, 7},
    {5, 5}, {5, 6}, {5, 7},
    {6, 6}, {6, 7},
    {7, 7},
};

namespace {

// Position of (a, b), a <= b, of a tetrahedron in the ten-entry upper triangle.
constexpr int TETRA_INDEX[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};

// The five tetrahedra of a split, by position (1-based).
constexpr int SPLIT[5][4] = {{1, 3, 6, 2}, {3, 1, 8, 4}, {6, 8, 1, 5}, {8, 6, 3, 7}, {1, 3, 6, 8}};

void Cross(const double* a, const double* b, double* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Dot_N(const double* a, const double* b, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += a[i] * b[i];
    return sum;
}

enum { FACE_X = 0, FACE_Y = 1, FACE_BOTTOM = 2 };

// Half the absolute cross product of (b - a) and (c - a) in the plane (u, v).
double Triangle_Area(const double* u, const double* v, int a, int b, int c)
{
    return 0.5 * std::fabs((u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a]));
}

// The mixed boundary condition dV/dn + (cos(theta) / r) V = 0 on one face: the
// face integral of cos(theta) / r with the bilinear mass pattern.
double Boundary_Face_Weight(const int corner[4], int face, const FE_Boundary_Cell* cell)
{
    const float *x = cell->x, *y = cell->y, *z = cell->z;
    const float xs = cell->xs, ys = cell->ys;
    const double sigma = cell->sigma;
    double cx[4], cy[4], cz[4];
    double xf = 0.0, yf = 0.0, zf = 0.0;
    for (int q = 0; q < 4; q++) {
        cx[q] = x[corner[q]];
        cy[q] = y[corner[q]];
        cz[q] = z[corner[q]];
        xf += cx[q];
        yf += cy[q];
        zf += cz[q];
    }
    xf *= 0.25;
    yf *= 0.25;
    zf *= 0.25;
    const double* u = face == FACE_X ? cy : cx;
    const double* v = face == FACE_BOTTOM ? cy : cz;
    const double area = Triangle_Area(u, v, 0, 1, 2) + Triangle_Area(u, v, 0, 2, 3);
    const double r2 = (xs - xf) * (xs - xf) + (ys - yf) * (ys - yf) + zf * zf;
    const double dn = face == FACE_X ? std::fabs(xs - xf) : face == FACE_Y ? std::fabs(ys - yf) : zf;
    return r2 > 0.0 ? sigma * dn * area / r2 : 0.0;
}

// Adds one face's terms, as Add_Boundary_Face does, into an upper-triangle
// cell matrix.
void Add_Face_To_Cell(const int corner[4], double w, double b[8][8])
{
    auto add = [b](int p, int q, double v) { b[p < q ? p : q][p < q ? q : p] += v; };
    for (int q = 0; q < 4; q++)
        add(corner[q], corner[q], w / 9.0);
    for (int q = 0; q < 4; q++)
        add(corner[q], corner[(q + 1) % 4], w / 18.0);
    add(corner[0], corner[2], w / 36.0);
    add(corner[1], corner[3], w / 36.0);
}

int Add_Boundary_Face(Sparse_Solver_Data* s, const int corner[4], int face, const FE_Boundary_Cell* cell)
{
    const double w = Boundary_Face_Weight(corner, face, cell);
    const int* nodes = cell->nodes;
    int failed = 0;
    for (int q = 0; q < 4; q++)
        failed += Add_Sparse_Entry(s, nodes[corner[q]], nodes[corner[q]], w / 9.0);
    for (int q = 0; q < 4; q++)
        failed += Add_Sparse_Entry(s, nodes[corner[q]], nodes[corner[(q + 1) % 4]], w / 18.0);
    failed += Add_Sparse_Entry(s, nodes[corner[0]], nodes[corner[2]], w / 36.0);
    failed += Add_Sparse_Entry(s, nodes[corner[1]], nodes[corner[3]], w / 36.0);
    return failed;
}

}  // namespace

int Tetra_Element_Stiffness(const float* p1, const float* p2, const float* p3, const float* p4,
                            double k[10])
{
    double e1[3], e2[3], e3[3];
    for (int c = 0; c < 3; c++) {
        e1[c] = static_cast<double>(p2[c]) - p1[c];
        e2[c] = static_cast<double>(p3[c]) - p1[c];
        e3[c] = static_cast<double>(p4[c]) - p1[c];
    }
    // g[i] = det x grad N_i; det = 6 V with sign.
    double g[4][3];
    Cross(e2, e3, g[1]);
    Cross(e3, e1, g[2]);
    Cross(e1, e2, g[3]);
    for (int c = 0; c < 3; c++)
        g[0][c] = -(g[1][c] + g[2][c] + g[3][c]);
    const double det = Dot(e1, g[1]);
    if (det == 0.0 || !std::isfinite(det)) {
        for (int q = 0; q < 10; q++)
            k[q] = 0.0;
        return 1;
    }
    const double scale = 1.0 / (6.0 * std::fabs(det));   // 1 / (36 V)
    for (int a = 0; a < 4; a++)
        for (int b = a + 1; b < 4; b++)
            k[TETRA_INDEX[a][b]] = Dot(g[a], g[b]) * scale;
    for (int a = 0; a < 4; a++) {
        double sum = 0.0;
        for (int b = 0; b < 4; b++)
            if (b != a)
                sum += k[TETRA_INDEX[a][b]];
        k[TETRA_INDEX[a][a]] = -sum;
    }
    return 0;
}

int Brick_Element_Stiffness(const float x[8], const float y[8], const float z[8],
                            const int labels[8], double acc[8][8])
{
    int flat = 0;
    for (const auto& tet : SPLIT) {
        int lab[4];
        float p[4][3];
        for (int q = 0; q < 4; q++) {
            lab[q] = labels[tet[q] - 1] - 1;
            p[q][0] = x[lab[q]];
            p[q][1] = y[lab[q]];
            p[q][2] = z[lab[q]];
        }
        double k[10];
        flat += Tetra_Element_Stiffness(p[0], p[1], p[2], p[3], k);
        for (int a = 0; a < 4; a++)
            for (int b = a; b < 4; b++) {
                const int r = lab[a] < lab[b] ? lab[a] : lab[b];
                const int c = lab[a] < lab[b] ? lab[b] : lab[a];
                acc[r][c] += k[TETRA_INDEX[a][b]];
            }
    }
    return flat;
}

namespace {

// Corner (x, y, depth) offsets of the labels 1 .. 8 in the cell's own
// coordinates.
constexpr int REF[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0},
                           {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

}  // namespace

// The cell matrix couples the 12 edges and the 12 face diagonals only. Two
// forms of it reproduce every linear potential: the two five-tetrahedra
// splits, and the finite-volume form of the cell's mean metric (with J the
// mean edge vectors of the three cell directions and M = |det J| (J' J)^-1,
// an edge along direction a couples -M_aa / 4 and a face diagonal along
// (da, db) couples -M_ab da db / 4), the latter on a parallelepiped only.
// On a flat or stretched cell the splits' central tetrahedron degenerates
// into a sliver, which couples the top and bottom face diagonals by
// 1 / thickness and over-stiffens every field that is not linear.
//
// Any cell matrix K with K Y = S Y, Y = (1, x, y, z) of the corners and S the
// splits' matrix, gives a linear potential the splits' own fluxes, which the
// neighbouring cell balances on the shared face: K = S + P H P with P the
// projector onto the complement of Y (the four hourglass patterns of the
// cell) and H symmetric. The finite-volume form takes over the hourglass
// part, H = F - S (plus, on a cell that is not a parallelepiped, the square
// that keeps the splits' coupling of linear and hourglass patterns positive);
// a least correction within the same patterns then clears the four body
// diagonals, which the matrix layout does not hold. On a
// parallelepiped the result is the finite-volume form itself. P depends on
// the corner positions only through the span of Y, which no affine map
// changes, so the construction is as well conditioned on a flat cell as on a
// cube, and smooth in the corner positions (the electrode-position
// derivatives difference the cell matrix).
int FE_Cell_Stiffness(const float x[8], const float y[8], const float z[8], double e[8][8])
{
    static const int FIRST[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const int SECOND[8] = {4, 3, 7, 8, 1, 2, 6, 5};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            e[r][c] = 0.0;
    // The two five-tetrahedra splits; a cell with a flat tetrahedron in
    // either has collapsed.
    const int flat = Brick_Element_Stiffness(x, y, z, FIRST, e) + Brick_Element_Stiffness(x, y, z, SECOND, e);
    if (flat != 0) {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                e[r][c] = 0.0;
        return flat;
    }

    double r[8][3];
    for (int q = 0; q < 8; q++) {
        r[q][0] = static_cast<double>(x[q]) - x[0];
        r[q][1] = static_cast<double>(y[q]) - y[0];
        r[q][2] = static_cast<double>(z[q]) - z[0];
    }
    // Mean edge vectors (columns of J) of the three cell directions.
    double jac[3][3] = {};
    for (int p = 0; p < 8; p++)
        for (int q = 0; q < 8; q++) {
            int differ = 0, along = 0;
            for (int a = 0; a < 3; a++)
                if (REF[p][a] != REF[q][a]) {
                    differ++;
                    along = a;
                }
            if (differ != 1 || REF[q][along] == 0)
                continue;
            for (int c = 0; c < 3; c++)
                jac[c][along] += 0.25 * (r[q][c] - r[p][c]);
        }
    double cof[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = jac[i1][j1] * jac[i2][j2] - jac[i1][j2] * jac[i2][j1];
        }
    const double det = jac[0][0] * cof[0][0] + jac[0][1] * cof[0][1] + jac[0][2] * cof[0][2];
    if (det == 0.0 || !std::isfinite(det))
        return 1;
    // inverse(J)[a][c] = cof[c][a] / det; M = |det| inv inv'.
    double metric[3][3];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double sum = 0.0;
            for (int c = 0; c < 3; c++)
                sum += cof[c][a] * cof[c][b];
            metric[a][b] = sum / std::fabs(det);
        }

    // The splits' matrix S (full, symmetric) and the finite-volume form F,
    // both in the accumulated form of the two-split sum (twice the cell
    // matrix).
    double split[8][8], diff[8][8] = {};
    for (int p = 0; p < 8; p++)
        for (int q = 0; q < 8; q++)
            split[p][q] = p <= q ? e[p][q] : e[q][p];
    for (const auto& pair : FE_Cell_Pairs) {
        const int p = pair[0], q = pair[1];
        if (p == q)
            continue;
        int dir[2], d[2], n = 0;
        for (int a = 0; a < 3; a++)
            if (REF[p][a] != REF[q][a]) {
                dir[n] = a;
                d[n] = REF[q][a] - REF[p][a];
                n++;
            }
        const double k = n == 1 ? -0.5 * metric[dir[0]][dir[0]] : -0.5 * metric[dir[0]][dir[1]] * d[0] * d[1];
        diff[p][q] = diff[q][p] = k;
        diff[p][p] -= k;
        diff[q][q] -= k;
    }
    for (int p = 0; p < 8; p++)
        for (int q = 0; q < 8; q++)
            diff[p][q] -= split[p][q];

    // On a parallelepiped (every cell of a mesh without relief, and most
    // cells below it) the corner positions have no hourglass part, and the
    // construction below gives the finite-volume form itself.
    static const int BODY[4][2] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}};
    bool parallelepiped = true;
    for (int h = 0; h < 4 && parallelepiped; h++)
        for (int c = 0; c < 3; c++) {
            double sum = 0.0;
            for (int q = 0; q < 8; q++) {
                // Hourglass patterns: products of two or three of the
                // corner's (x, y, depth) signs.
                const int sx = 2 * REF[q][0] - 1, sy = 2 * REF[q][1] - 1, sz = 2 * REF[q][2] - 1;
                const int sign = h == 0 ? sx * sy : h == 1 ? sy * sz : h == 2 ? sz * sx : sx * sy * sz;
                sum += sign * r[q][c];
            }
            if (sum != 0.0) {
                parallelepiped = false;
                break;
            }
        }
    double full[8][8];
    if (parallelepiped) {
        for (int p = 0; p < 8; p++)
            for (int q = 0; q < 8; q++)
                full[p][q] = split[p][q] + diff[p][q];
    } else {
        // An orthonormal basis of Y (modified Gram-Schmidt, twice), from
        // coordinates about the centre in units of the cell's sides; then
        // P = I - sum of its outer products.
        double basis[4][8];
        for (int q = 0; q < 8; q++)
            basis[0][q] = 1.0;
        for (int a = 0; a < 3; a++) {
            const double side =
                std::sqrt(jac[0][a] * jac[0][a] + jac[1][a] * jac[1][a] + jac[2][a] * jac[2][a]);
            for (int q = 0; q < 8; q++)
                basis[a + 1][q] = r[q][a] / side;
        }
        for (int b = 0; b < 4; b++) {
            for (int pass = 0; pass < 2; pass++)
                for (int c = 0; c < b; c++) {
                    const double proj = Dot_N(basis[b], basis[c], 8);
                    for (int q = 0; q < 8; q++)
                        basis[b][q] -= proj * basis[c][q];
                }
            const double norm = std::sqrt(Dot_N(basis[b], basis[b], 8));
            if (!(norm > 0.0))
                return 1;
            for (int q = 0; q < 8; q++)
                basis[b][q] /= norm;
        }
        double proj[8][8];
        for (int p = 0; p < 8; p++)
            for (int q = 0; q < 8; q++) {
                double sum = p == q ? 1.0 : 0.0;
                for (int b = 0; b < 4; b++)
                    sum -= basis[b][p] * basis[b][q];
                proj[p][q] = sum;
            }
        // Sandwich of a symmetric matrix between the projectors.
        // P A P of a symmetric A: A - B Y' - Y B' + Y (Y' B) Y' with B = A Y.
        auto sandwich = [&basis](const double in[8][8], double out[8][8]) {
            double b[8][4], c[4][4];
            for (int p = 0; p < 8; p++)
                for (int k = 0; k < 4; k++) {
                    double sum = 0.0;
                    for (int u = 0; u < 8; u++)
                        sum += in[p][u] * basis[k][u];
                    b[p][k] = sum;
                }
            for (int k = 0; k < 4; k++)
                for (int l = 0; l < 4; l++) {
                    double sum = 0.0;
                    for (int u = 0; u < 8; u++)
                        sum += basis[k][u] * b[u][l];
                    c[k][l] = sum;
                }
            // w = B - Y (Y' B) / 2, so that P A P = A - w Y' - Y w'.
            double w[8][4];
            for (int p = 0; p < 8; p++)
                for (int k = 0; k < 4; k++) {
                    double sum = b[p][k];
                    for (int l = 0; l < 4; l++)
                        sum -= 0.5 * basis[l][p] * c[l][k];
                    w[p][k] = sum;
                }
            for (int p = 0; p < 8; p++)
                for (int q = p; q < 8; q++) {
                    double sum = in[p][q];
                    for (int k = 0; k < 4; k++)
                        sum -= w[p][k] * basis[k][q] + basis[k][p] * w[q][k];
                    out[p][q] = out[q][p] = sum;
                }
        };
        sandwich(diff, full);
        for (int p = 0; p < 8; p++)
            for (int q = 0; q < 8; q++)
                full[p][q] += split[p][q];
        // S - P S P keeps the splits' coupling of linear and hourglass patterns
        // (B = Y' S P, nonzero on a cell that is not a parallelepiped); adding
        // B' (Y' S Y)^-1 B makes that part a square, so that the matrix is
        // positive semi-definite as the splits and the finite-volume form are.
        // Y here: the three orthonormal non-constant columns of the basis
        // (S has the constants in its null space).
        double sy[3][8], coupling[3][8], lin[3][3];
        for (int a = 0; a < 3; a++)
            for (int p = 0; p < 8; p++) {
                double sum = 0.0;
                for (int q = 0; q < 8; q++)
                    sum += split[p][q] * basis[a + 1][q];
                sy[a][p] = sum;
            }
        for (int a = 0; a < 3; a++) {
            for (int b = 0; b < 3; b++)
                lin[a][b] = Dot_N(sy[a], basis[b + 1], 8);
            for (int p = 0; p < 8; p++) {
                double sum = 0.0;
                for (int q = 0; q < 8; q++)
                    sum += sy[a][q] * proj[q][p];
                coupling[a][p] = sum;
            }
        }
        double inv[3][3];
        {
            double c[3][3];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                    c[i][j] = lin[i1][j1] * lin[i2][j2] - lin[i1][j2] * lin[i2][j1];
                }
            const double d = lin[0][0] * c[0][0] + lin[0][1] * c[0][1] + lin[0][2] * c[0][2];
            if (!(d > 0.0) || !std::isfinite(d))
                return 1;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++)
                    inv[i][j] = c[j][i] / d;
        }
        double scaled[3][8];
        for (int a = 0; a < 3; a++)
            for (int q = 0; q < 8; q++)
                scaled[a][q] = inv[a][0] * coupling[0][q] + inv[a][1] * coupling[1][q] + inv[a][2] * coupling[2][q];
        for (int p = 0; p < 8; p++)
            for (int q = p; q < 8; q++) {
                const double sum = coupling[0][p] * scaled[0][q] + coupling[1][p] * scaled[1][q] + coupling[2][p] * scaled[2][q];
                full[p][q] += sum;
                if (q != p)
                    full[q][p] += sum;
            }

        // Clear the body diagonals: the correction sum_j c_j P D_j P, D_j the
        // symmetric unit pattern of body diagonal j, whose values on the body
        // diagonals cancel those of the matrix (a 4 x 4 system, the same on
        // every parallelepiped).
        // P D_j P at (a, b) is P(a, p) P(q, b) + P(a, q) P(p, b) for the body
        // diagonal (p, q).
        auto pattern = [&proj](int j, int a, int b) {
            const int p = BODY[j][0], q = BODY[j][1];
            return proj[a][p] * proj[q][b] + proj[a][q] * proj[p][b];
        };
        double gram[4][5];
        for (int k = 0; k < 4; k++) {
            for (int j = 0; j < 4; j++)
                gram[k][j] = pattern(j, BODY[k][0], BODY[k][1]);
            gram[k][4] = -full[BODY[k][0]][BODY[k][1]];
        }
        // Gaussian elimination with partial pivoting.
        for (int c = 0; c < 4; c++) {
            int pivot = c;
            for (int k = c + 1; k < 4; k++)
                if (std::fabs(gram[k][c]) > std::fabs(gram[pivot][c]))
                    pivot = k;
            if (!(std::fabs(gram[pivot][c]) > 1e-12))
                return 1;
            for (int j = 0; j < 5; j++)
                std::swap(gram[c][j], gram[pivot][j]);
            for (int k = c + 1; k < 4; k++) {
                const double f = gram[k][c] / gram[c][c];
                for (int j = c; j < 5; j++)
                    gram[k][j] -= f * gram[c][j];
            }
        }
        double weight[4];
        for (int c = 3; c >= 0; c--) {
            double sum = gram[c][4];
            for (int j = c + 1; j < 4; j++)
                sum -= gram[c][j] * weight[j];
            weight[c] = sum / gram[c][c];
        }
        for (int j = 0; j < 4; j++)
            for (int p = 0; p < 8; p++)
                for (int q = 0; q < 8; q++)
                    full[p][q] += weight[j] * pattern(j, p, q);
        for (const auto& body : BODY)
            full[body[0]][body[1]] = full[body[1]][body[0]] = 0.0;
    }

    // Clearing the body diagonals can leave a cell whose faces are warped by
    // a sizeable part of its thickness without a positive semi-definite
    // matrix. Such a cell keeps the splits (its rows sum to zero, so the
    // matrix without the first corner must be positive definite).
    bool definite = true;
    {
        double chol[7][7];
        for (int i = 0; i < 7 && definite; i++)
            for (int j = 0; j <= i && definite; j++) {
                double sum = full[i + 1][j + 1];
                for (int k = 0; k < j; k++)
                    sum -= chol[i][k] * chol[j][k];
                if (i == j) {
                    if (!(sum > 1e-10 * full[i + 1][i + 1]))
                        definite = false;
                    else
                        chol[i][i] = std::sqrt(sum);
                } else {
                    chol[i][j] = sum / chol[j][j];
                }
            }
    }

    // Both forms are exact for linear potentials with the same fluxes, and
    // so is any blend of them. The tetrahedra are the more accurate on a cell
    // of even sides, the finite-volume form as soon as the cell flattens or
    // stretches. The sliver's couplings grow as the square of the aspect
    // ratio, so the tetrahedra keep a weight that falls as aspect^-8.
    double side[3];
    for (int a = 0; a < 3; a++)
        side[a] = std::sqrt(jac[0][a] * jac[0][a] + jac[1][a] * jac[1][a] + jac[2][a] * jac[2][a]);
    // Evenness 3 (s0 s1 s2)^(2/3) / (s0^2 + s1^2 + s2^2): 1 on a cube, smooth
    // in the corner positions, about 1.5 / aspect^(2/3) on a flat or long
    // cell.
    const double even = 3.0 * std::cbrt(side[0] * side[1] * side[2]) * std::cbrt(side[0] * side[1] * side[2]) /
                        (side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    double keep = definite ? std::pow(even, 12.0) : 1.0;
    // The mean metric stands for the cell only while its faces stay nearly
    // parallel. Beside a long electrode the mesh pulls the nodes around the
    // rod towards it, which leaves cells whose opposite faces differ several
    // times in size (tapers); there the finite-volume form gives a potential
    // that is not even monotone across the rod (a potential dipole straddling
    // it changes sign), and the tetrahedra, which stay exact on each of
    // their pieces, take over. The taper: the four hourglass vectors of the
    // corner positions in the cell's own directions (J^-1, unchanged by any
    // affine map), 0 on a parallelepiped, (b - a) / (b + a) for a side that
    // grows from a to b across the cell. The tetrahedra's share grows
    // smoothly from a taper of 0.35 (a moved electrode or relief leaves a
    // few hundredths) to all of it at 0.6.
    double taper = 0.0;
    for (int h = 0; h < 4; h++) {
        double g[3] = {};
        for (int q = 0; q < 8; q++) {
            const int sx = 2 * REF[q][0] - 1, sy = 2 * REF[q][1] - 1, sz = 2 * REF[q][2] - 1;
            const int sign = h == 0 ? sx * sy : h == 1 ? sy * sz : h == 2 ? sz * sx : sx * sy * sz;
            for (int c = 0; c < 3; c++)
                g[c] += sign * r[q][c];
        }
        for (int a = 0; a < 3; a++) {
            const double t = (cof[0][a] * g[0] + cof[1][a] * g[1] + cof[2][a] * g[2]) / (4.0 * det);
            taper += t * t;
        }
    }
    taper = std::sqrt(taper);
    if (taper > 0.35) {
        const double u = std::min(1.0, (taper - 0.35) / 0.25), w = u * u * (3.0 - 2.0 * u);
        keep += (1.0 - keep) * w;
    }
    for (int p = 0; p < 8; p++)
        for (int q = p; q < 8; q++)
            e[p][q] = keep * split[p][q] + (1.0 - keep) * full[p][q];
    return 0;
}

namespace {

constexpr int X_LOW[4] = {0, 1, 5, 4}, X_HIGH[4] = {3, 2, 6, 7};
constexpr int Y_LOW[4] = {0, 1, 2, 3}, Y_HIGH[4] = {4, 5, 6, 7};
constexpr int BOTTOM[4] = {1, 2, 6, 5};

}  // namespace

void Cell_Boundary_Matrix(const FE_Boundary_Cell* cell, int bottom, double b[8][8])
{
    if (cell->cell_x == 1)
        Add_Face_To_Cell(X_LOW, Boundary_Face_Weight(X_LOW, FACE_X, cell), b);
    else if (cell->cell_x == cell->x_cells)
        Add_Face_To_Cell(X_HIGH, Boundary_Face_Weight(X_HIGH, FACE_X, cell), b);
    if (cell->cell_y == 1)
        Add_Face_To_Cell(Y_LOW, Boundary_Face_Weight(Y_LOW, FACE_Y, cell), b);
    else if (cell->cell_y == cell->y_cells)
        Add_Face_To_Cell(Y_HIGH, Boundary_Face_Weight(Y_HIGH, FACE_Y, cell), b);
    if (bottom)
        Add_Face_To_Cell(BOTTOM, Boundary_Face_Weight(BOTTOM, FACE_BOTTOM, cell), b);
}

int Side_Face_Boundary(Sparse_Solver_Data* s, const FE_Boundary_Cell* cell)
{
    int failed = 0;
    if (cell->cell_x == 1)
        failed += Add_Boundary_Face(s, X_LOW, FACE_X, cell);
    else if (cell->cell_x == cell->x_cells)
        failed += Add_Boundary_Face(s, X_HIGH, FACE_X, cell);
    if (cell->cell_y == 1)
        failed += Add_Boundary_Face(s, Y_LOW, FACE_Y, cell);
    else if (cell->cell_y == cell->y_cells)
        failed += Add_Boundary_Face(s, Y_HIGH, FACE_Y, cell);
    return failed;
}

int Bottom_Face_Boundary(Sparse_Solver_Data* s, const FE_Boundary_Cell* cell)
{
    return Add_Boundary_Face(s, BOTTOM, FACE_BOTTOM, cell);
}
