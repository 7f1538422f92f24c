// The element tables around a moved electrode and the mesh nodes rebuilt from
// a changed electrode table.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "electrodes/electrode_mesh.h"
#include "forward/mesh_test_fixture.h"

namespace {

// A mesh of one node box: lx x ly x lz nodes on a unit lattice scaled by a
// and shifted by (tx, ty, tz), with every cell of conductivity sigma.
struct Lattice_Mesh {
    Forward_Mesh mesh;
    // One conductivity per cell, so its length is (lx-1)(ly-1)(lz-1), one less than the node count
    // along each axis.
    std::vector<float> sigma;
    Lattice_Mesh(int lx, int ly, int lz, double a = 1.0, double tx = 0, double ty = 0, double tz = 0,
                 float s = 1.0f)
    {
        // EXPECT and not ASSERT, because the ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(Allocate_Forward_Mesh(&mesh, lx, ly, lz, 1, 1), MESH_OK);
        mesh.lx = lx;
        mesh.ly = ly;
        mesh.lz = lz;
        // Node indices count from 1. The sine and cosine terms move a node by at most 0.05 of a
        // spacing, too little to turn a cell inside out, and they are scaled by a with the rest,
        // so lattices of different a stay similar in shape.
        for (int k = 1; k <= lz; ++k)
            for (int j = 1; j <= ly; ++j)
                for (int i = 1; i <= lx; ++i) {
                    const int64_t at = Mesh_Node_Index(&mesh, i, j, k);
                    // a gently distorted lattice, so that no two cells are alike
                    mesh.node_x[at] = static_cast<float>(a * (i - 1 + 0.05 * std::sin(j + 2.0 * k)) + tx);
                    mesh.node_y[at] = static_cast<float>(a * (j - 1 + 0.05 * std::cos(i + k)) + ty);
                    mesh.node_z[at] = static_cast<float>(a * (k - 1 + 0.04 * std::sin(i * j)) + tz);
                }
        sigma.assign(static_cast<size_t>(lx - 1) * (ly - 1) * (lz - 1), s);
    }
    ~Lattice_Mesh() { Free_Forward_Mesh(&mesh); }
};

// Runs the table routine on the cell columns ix1..ix2 by iy1..iy2 through all lz-1 layers and
// returns the tables, ELEC_ELEMENT_TABLE floats per cell. A list passed in must already hold
// ELEC_ELEMENT_NODES entries per cell, since it is not resized here.
std::vector<float> Tables(const Lattice_Mesh& m, int ix1, int ix2, int iy1, int iy2, int64_t* count,
                          std::vector<int32_t>* list = nullptr)
{
    // Columns 2..4 by 1..3 with lz = 4 give 3 * 3 * 3 = 27 cells. A reversed range such as 3..2
    // gives 0, and the buffers then still get room for one cell so that their pointers are valid.
    const int64_t cells = static_cast<int64_t>(ix2 - ix1 + 1) * (iy2 - iy1 + 1) * (m.mesh.lz - 1);
    // The fill of -7 makes an entry that was never written stand out from a computed one.
    std::vector<float> t(ELEC_ELEMENT_TABLE * (cells > 0 ? cells : 1), -7.0f);
    std::vector<int32_t> own(ELEC_ELEMENT_NODES * (cells > 0 ? cells : 1), -3);
    Electrode_Element_Request rq;
    rq.mesh = &m.mesh;
    rq.sigma = m.sigma.data();
    rq.build_list = list ? 1 : 0;
    rq.tables = t.data();
    rq.list = list ? list->data() : own.data();
    rq.ix1 = ix1;
    rq.ix2 = ix2;
    rq.iy1 = iy1;
    rq.iy2 = iy2;
    *count = Electrode_Element_Tables(&rq);
    return t;
}

}  // namespace

TEST(ElectrodeElementTables, UnitCubeHasTheExactCellMatrix)
{
    Lattice_Mesh m(2, 2, 2);
    // Corners 1 to 4 go round the y = 0 face as (x, z) = (0,0), (0,1), (1,1), (1,0); corners 5 to
    // 8 repeat this at y = 1. The coordinates replace the distorted lattice, as the values below
    // hold for an exact cube.
    const float x[8] = {0, 0, 1, 1, 0, 0, 1, 1}, y[8] = {0, 0, 0, 0, 1, 1, 1, 1}, z[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    const int dx[8] = {0, 0, 1, 1, 0, 0, 1, 1}, dy[8] = {0, 0, 0, 0, 1, 1, 1, 1}, dz[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    for (int q = 0; q < 8; ++q) {
        const int64_t at = Mesh_Node_Index(&m.mesh, 1 + dx[q], 1 + dy[q], 1 + dz[q]);
        m.mesh.node_x[at] = x[q];
        m.mesh.node_y[at] = y[q];
        m.mesh.node_z[at] = z[q];
    }
    std::vector<int32_t> list(8);
    int64_t count = 0;
    const std::vector<float> t = Tables(m, 1, 1, 1, 1, &count, &list);
    ASSERT_EQ(count, 1);
    for (int i = 1; i <= 8; ++i)
        EXPECT_NEAR(t[Element_Node_Pair_Index(i, i)], 5.0 / 8.0, 1e-6) << i;
    // Row 1 by distance: the edge neighbours 2, 4 and 5 have -1/6, the face diagonals 3, 6 and 8
    // have -1/24 and the body diagonal 7 has 0. With the diagonal the row closes: 5/8 - 3/6 - 3/24
    // = 0. The first entry is a filler, so the loop starts at 2.
    const double corner1[8] = {0, -1.0 / 6, -1.0 / 24, -1.0 / 6, -1.0 / 6, -1.0 / 24, 0, -1.0 / 24};
    for (int j = 2; j <= 8; ++j)
        EXPECT_NEAR(t[Element_Node_Pair_Index(1, j)], corner1[j - 1], 1e-6) << j;
    // Body diagonals carry nothing; unused positions are 0.
    for (const auto& p : {std::pair{1, 7}, {2, 8}, {3, 5}, {4, 6}})
        EXPECT_EQ(t[Element_Node_Pair_Index(p.first, p.second)], 0.0f);
    // Corner nodes in the finite-element numbering (lx = ly: y outer).
    const int32_t expect[8] = {1, 2, 4, 3, 5, 6, 8, 7};
    // The numbers run fastest in z, then x, then y: 1 + z + 2x + 4y. Corner 3 at x = 1, z = 1 is
    // node 4, and corner 4 at x = 1, z = 0 is node 3.
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(list[q], expect[q]) << q;
}

TEST(ElectrodeElementTables, RowsSumToZeroAndScaleWithTheCell)
{
    Lattice_Mesh base(6, 5, 4);
    Lattice_Mesh moved(6, 5, 4, 1.0, 3.25, -1.5, 0.75);
    Lattice_Mesh scaled(6, 5, 4, 2.5);
    Lattice_Mesh doubled(6, 5, 4, 1.0, 0, 0, 0, 2.0f);
    int64_t n0 = 0, n1 = 0, n2 = 0, n3 = 0;
    const std::vector<float> t0 = Tables(base, 2, 4, 1, 3, &n0);
    const std::vector<float> t1 = Tables(moved, 2, 4, 1, 3, &n1);
    const std::vector<float> t2 = Tables(scaled, 2, 4, 1, 3, &n2);
    const std::vector<float> t3 = Tables(doubled, 2, 4, 1, 3, &n3);
    ASSERT_EQ(n0, 3 * 3 * 3);
    ASSERT_EQ(n1, n0);
    for (int64_t e = 0; e < n0; ++e) {
        const float* a = &t0[ELEC_ELEMENT_TABLE * e];
        for (int i = 1; i <= 8; ++i) {
            // A constant potential drives no current, so each row must cancel. The tolerance
            // follows the sum of magnitudes because the rounding error grows with the terms added.
            double sum = 0.0, scale = 0.0;
            for (int j = 1; j <= 8; ++j) {
                sum += a[Element_Node_Pair_Index(i, j)];
                scale += std::fabs(a[Element_Node_Pair_Index(i, j)]);
            }
            EXPECT_NEAR(sum, 0.0, 1e-6 * scale) << e << " " << i;
        }
        // Entries are conductivity times gradient products integrated over the volume: length^-2 *
        // length^3 leaves one power of length, hence the factor 2.5, while conductivity enters
        // linearly. An unwritten -7 would fail here too, as 2.5 * -7 is -17.5.
        for (int p = 0; p < ELEC_ELEMENT_TABLE; ++p) {
            const float v = a[p];
            EXPECT_NEAR(t1[ELEC_ELEMENT_TABLE * e + p], v, 2e-5 * (1 + std::fabs(v))) << e << " " << p;
            EXPECT_NEAR(t2[ELEC_ELEMENT_TABLE * e + p], 2.5 * v, 2e-5 * (1 + std::fabs(v))) << e << " " << p;
            EXPECT_NEAR(t3[ELEC_ELEMENT_TABLE * e + p], 2.0 * v, 1e-6 * (1 + std::fabs(v))) << e << " " << p;
        }
    }
}

TEST(ElectrodeElementTables, EmptyBoxFlatCellAndThreadCount)
{
    Lattice_Mesh m(9, 7, 5);
    // A start value that is no valid result, so the 0 expected below has to come from the call.
    int64_t count = -5;
    std::vector<int32_t> list(ELEC_ELEMENT_NODES * 4 * 4 * 4, 99);
    Tables(m, 3, 2, 1, 3, &count);
    EXPECT_EQ(count, 0);
    // Without build_list the list is not touched.
    Tables(m, 1, 2, 1, 2, &count, nullptr);
    EXPECT_EQ(count, 2 * 2 * 4);

    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    int64_t c1 = 0, c4 = 0;
    const std::vector<float> one = Tables(m, 1, 8, 1, 6, &c1);
    omp_set_num_threads(4);
    const std::vector<float> four = Tables(m, 1, 8, 1, 6, &c4);
    // Put back before the assertion, which leaves the test on failure and would otherwise pass the
    // changed thread count on to later tests.
    omp_set_num_threads(saved);
    ASSERT_EQ(c1, c4);
    // Exact equality: the split of the 8 * 6 * 4 = 192 cells among threads may not change a single
    // value.
    EXPECT_EQ(one, four);

    // A cell squashed flat has no matrix.
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 2; ++i) {
            // Moving the four nodes of level 2 onto level 1 leaves the top cell of column (1, 1)
            // without volume. The three cells below it still have some, yet the whole call must
            // report -1.
            const int64_t top = Mesh_Node_Index(&m.mesh, i, j, 1), below = Mesh_Node_Index(&m.mesh, i, j, 2);
            m.mesh.node_x[below] = m.mesh.node_x[top];
            m.mesh.node_y[below] = m.mesh.node_y[top];
            m.mesh.node_z[below] = m.mesh.node_z[top];
        }
    Tables(m, 1, 1, 1, 1, &count);
    EXPECT_EQ(count, -1);
}

namespace {

// A trapezoidal-grid mesh of ngx x ngy electrodes with m nodes per spacing,
// built by the mesh set-up.
struct Trapezoid_Mesh : Mesh_Test_Setup {
    std::vector<float> elevation;
    // Taken once in the constructor, before a test moves an electrode, so each Rebuild works with
    // the extent of the unmoved grid.
    float extent[4] = {};
    Trapezoid_Mesh(int ngx, int ngy, int m, bool relief)
        : Mesh_Test_Setup(ngx, ngy, {0.0f, 0.5f, 1.075f, 1.8f}, m, 4)
    {
        survey->grid_type = 2;
        if (relief) {
            survey->topo_type = 1;
            for (int j = 0; j < ngy; ++j)
                for (int i = 0; i < ngx; ++i) {
                    // The electrode and topography tables get the same height, and both must be
                    // filled before the surface elevations are set from them.
                    const float z = 0.1f * std::sin(1.3f * i) + 0.07f * j;
                    elec[j * ngx + i].z = z;
                    topo[j * ngx + i] = z;
                }
            Set_Mesh_Surface_Elevations(survey.get(), model.get());
        }
        EXPECT_EQ(Allocate(), MESH_OK);
        EXPECT_EQ(Set_Forward_Mesh(survey.get(), model.get(), &mesh, 0), MESH_OK);
        elevation.assign(static_cast<size_t>(mesh.lx) * mesh.ly, 0.0f);
        Electrode_Grid_Extent(survey.get(), extent);
    }
    int64_t Nodes() const { return static_cast<int64_t>(mesh.lx) * mesh.ly * mesh.lz; }
    // Overwrites the nodes in place from the current electrode table, so a test copies the
    // coordinates it wants to compare beforehand.
    void Rebuild() { Build_Shifted_Mesh_Nodes(survey.get(), model.get(), extent, 0, elevation.data(), &mesh); }
};

}  // namespace

TEST(ShiftedMeshNodes, UnchangedTableGivesTheMeshOfTheSetUp)
{
    for (bool relief : {false, true}) {
        Trapezoid_Mesh t(4, 3, 3, relief);
        const int64_t N = t.Nodes();
        const std::vector<float> x(t.mesh.node_x, t.mesh.node_x + N), y(t.mesh.node_y, t.mesh.node_y + N),
            z(t.mesh.node_z, t.mesh.node_z + N);
        t.Rebuild();
        // The second call would show a rebuild that adds to the nodes it finds instead of starting
        // again from the table.
        t.Rebuild();
        for (int64_t p = 0; p < N; ++p) {
            ASSERT_EQ(t.mesh.node_x[p], x[p]) << relief << " " << p;
            ASSERT_EQ(t.mesh.node_y[p], y[p]) << relief << " " << p;
            ASSERT_EQ(t.mesh.node_z[p], z[p]) << relief << " " << p;
        }
    }
}

TEST(ShiftedMeshNodes, InteriorShiftMovesOnlyItsFourCells)
{
    for (int m : {2, 3, 4}) {
        Trapezoid_Mesh t(5, 5, m, false);
        const int64_t N = t.Nodes();
        const std::vector<float> x(t.mesh.node_x, t.mesh.node_x + N), y(t.mesh.node_y, t.mesh.node_y + N),
            z(t.mesh.node_z, t.mesh.node_z + N);
        // Both are powers of two and exact in binary, which suits the exact comparison of node_x
        // once dx has been taken off again.
        const double dx = 0.125, dz = 0.0625;
        const int e = 2 * 5 + 2;  // centre electrode
        t.elec[e].x += dx;
        t.Rebuild();
        // Electrodes lie m nodes apart from ixfirst and jyfirst, so the centre one, two spacings
        // in, is 2m nodes on: 6 for m = 3.
        const int ex = t.mesh.ixfirst + 2 * m, ey = t.mesh.jyfirst + 2 * m;
        for (int k = 1; k <= t.mesh.lz; ++k)
            for (int j = 1; j <= t.mesh.ly; ++j)
                for (int i = 1; i <= t.mesh.lx; ++i) {
                    const int64_t at = Mesh_Node_Index(&t.mesh, i, j, k);
                    const int p = std::abs(i - ex), q = std::abs(j - ey);
                    // Bilinear weight, 1 at the electrode and 0 from the neighbouring electrodes
                    // outwards. For m = 4, a node one step away in x and two in y gets 0.75 * 0.5
                    // = 0.375 of the shift. The level k does not enter, so a whole column moves
                    // alike.
                    const double w = p < m && q < m ? (1.0 - double(p) / m) * (1.0 - double(q) / m) : 0.0;
                    ASSERT_NEAR(t.mesh.node_x[at] - x[at], dx * w, 1e-6) << m << " " << i << " " << j << " " << k;
                    ASSERT_EQ(t.mesh.node_y[at], y[at]);
                    ASSERT_EQ(t.mesh.node_z[at], z[at]);
                }
        // A z shift lowers every level but the flat bottom by the elevation change.
        t.elec[e].x -= dx;
        t.elec[e].z += dz;
        t.Rebuild();
        for (int k = 1; k <= t.mesh.lz; ++k)
            for (int j = 1; j <= t.mesh.ly; ++j)
                for (int i = 1; i <= t.mesh.lx; ++i) {
                    const int64_t at = Mesh_Node_Index(&t.mesh, i, j, k);
                    const int p = std::abs(i - ex), q = std::abs(j - ey);
                    double w = p < m && q < m ? (1.0 - double(p) / m) * (1.0 - double(q) / m) : 0.0;
                    if (k == t.mesh.lz)
                        w = 0.0;
                    // The sign is negative because node_z grows downwards while the electrode's z
                    // is an elevation. Above the bottom level the change is not tapered with
                    // depth.
                    ASSERT_NEAR(t.mesh.node_z[at] - z[at], -dz * w, 1e-6) << m << " " << i << " " << j << " " << k;
                    ASSERT_EQ(t.mesh.node_x[at], x[at]);
                }
    }
}

TEST(ShiftedMeshNodes, EdgeElectrodeCarriesTheEdgeNodesButNotTheBoundary)
{
    Trapezoid_Mesh t(3, 3, 2, false);
    const int64_t N = t.Nodes();
    const std::vector<float> x(t.mesh.node_x, t.mesh.node_x + N);
    t.elec[3].x += 0.1;  // left column, middle line
    t.Rebuild();
    const int ey = t.mesh.jyfirst + 2;
    // From the outer boundary to the edge electrode's own node: those outside the grid follow with
    // the full 0.1, not a fading share, while node 1 stays put.
    for (int i = 1; i <= t.mesh.ixfirst; ++i) {
        const int64_t at = Mesh_Node_Index(&t.mesh, i, ey, 1);
        EXPECT_NEAR(t.mesh.node_x[at] - x[at], i == 1 ? 0.0 : 0.1, 1e-6) << i;
    }
}
