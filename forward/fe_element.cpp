#include "forward/fe_element.h"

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

enum { FACE_X = 0, FACE_Y = 1, FACE_BOTTOM = 2 };

// Half the absolute cross product of (b - a) and (c - a) in the plane (u, v).
double Triangle_Area(const double* u, const double* v, int a, int b, int c)
{
    return 0.5 * std::fabs((u[b] - u[a]) * (v[c] - v[a]) - (v[b] - v[a]) * (u[c] - u[a]));
}

// The mixed boundary condition dV/dn + (cos(theta) / r) V = 0 on one face: the
// face integral of cos(theta) / r with the bilinear mass pattern.
double Boundary_Face_Weight(const int corner[4], int face, float xs, float ys, double sigma,
                            const float x[8], const float y[8], const float z[8])
{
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

int Add_Boundary_Face(Sparse_Solver_Data* s, const int corner[4], int face, float xs, float ys,
                      double sigma, const int nodes[8], const float x[8], const float y[8],
                      const float z[8])
{
    const double w = Boundary_Face_Weight(corner, face, xs, ys, sigma, x, y, z);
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

int FE_Cell_Stiffness(const float x[8], const float y[8], const float z[8], double e[8][8])
{
    static const int FIRST[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const int SECOND[8] = {4, 3, 7, 8, 1, 2, 6, 5};
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            e[r][c] = 0.0;
    return Brick_Element_Stiffness(x, y, z, FIRST, e) + Brick_Element_Stiffness(x, y, z, SECOND, e);
}

namespace {

constexpr int X_LOW[4] = {0, 1, 5, 4}, X_HIGH[4] = {3, 2, 6, 7};
constexpr int Y_LOW[4] = {0, 1, 2, 3}, Y_HIGH[4] = {4, 5, 6, 7};
constexpr int BOTTOM[4] = {1, 2, 6, 5};

}  // namespace

void Cell_Boundary_Matrix(int cell_x, int x_cells, int cell_y, int y_cells, int bottom, float xs,
                          float ys, double sigma, const float x[8], const float y[8],
                          const float z[8], double b[8][8])
{
    if (cell_x == 1)
        Add_Face_To_Cell(X_LOW, Boundary_Face_Weight(X_LOW, FACE_X, xs, ys, sigma, x, y, z), b);
    else if (cell_x == x_cells)
        Add_Face_To_Cell(X_HIGH, Boundary_Face_Weight(X_HIGH, FACE_X, xs, ys, sigma, x, y, z), b);
    if (cell_y == 1)
        Add_Face_To_Cell(Y_LOW, Boundary_Face_Weight(Y_LOW, FACE_Y, xs, ys, sigma, x, y, z), b);
    else if (cell_y == y_cells)
        Add_Face_To_Cell(Y_HIGH, Boundary_Face_Weight(Y_HIGH, FACE_Y, xs, ys, sigma, x, y, z), b);
    if (bottom)
        Add_Face_To_Cell(BOTTOM, Boundary_Face_Weight(BOTTOM, FACE_BOTTOM, xs, ys, sigma, x, y, z), b);
}

int Side_Face_Boundary(Sparse_Solver_Data* s, int cell_x, int x_cells, int cell_y, int y_cells,
                       float xs, float ys, double sigma, const int nodes[8], const float x[8],
                       const float y[8], const float z[8])
{
    int failed = 0;
    if (cell_x == 1)
        failed += Add_Boundary_Face(s, X_LOW, FACE_X, xs, ys, sigma, nodes, x, y, z);
    else if (cell_x == x_cells)
        failed += Add_Boundary_Face(s, X_HIGH, FACE_X, xs, ys, sigma, nodes, x, y, z);
    if (cell_y == 1)
        failed += Add_Boundary_Face(s, Y_LOW, FACE_Y, xs, ys, sigma, nodes, x, y, z);
    else if (cell_y == y_cells)
        failed += Add_Boundary_Face(s, Y_HIGH, FACE_Y, xs, ys, sigma, nodes, x, y, z);
    return failed;
}

int Bottom_Face_Boundary(Sparse_Solver_Data* s, float xs, float ys, double sigma,
                         const int nodes[8], const float x[8], const float y[8],
                         const float z[8])
{
    return Add_Boundary_Face(s, BOTTOM, FACE_BOTTOM, xs, ys, sigma, nodes, x, y, z);
}
