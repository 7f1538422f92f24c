// The whole forward model over ground whose response is known in closed form,
// for the survey kinds beyond a flat half-space: a closed tank (the lattice of
// images of its insulating walls, bottom and surface), a tilted plane of
// topography (the half-space potential in rotated coordinates), with and
// without the damped topography model, and reciprocity on each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "forward_fixture.h"
#include "rod_survey.h"
#include "shell/binary_io.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The tank of a fixture: walls at x0, x1, y0, y1 and the bottom at depth z1,
// relative to the first grid lines; the mesh sizes of a tank data set.
void Set_Tank(Forward_Fixture* f, double x0, double x1, double y0, double y1, double z1)
{
    Survey_Data* s = f->survey.get();
    s->tank_model = 1;
    s->tank_xmin = x0;
    s->tank_xmax = x1;
    s->tank_ymin = y0;
    s->tank_ymax = y1;
    s->tank_zmax = z1;
    s->tank_dist_xmin = std::fabs(x0);
    s->tank_dist_xmax = x1 - (s->ngridx - 1);
    s->tank_dist_ymin = std::fabs(y0);
    s->tank_dist_ymax = y1 - (s->ngridy - 1);
    Set_Mesh_Edge_Counts(s, f->model.get());
    f->model->lz = Calculate_Vertical_Mesh_Nodes(f->model.get(), 0, static_cast<float>(z1), 1,
                                                 static_cast<float>(s->grid_extent));
    f->Set_Node_Arrays(static_cast<size_t>(s->ngridx) * s->ngridy + 16);
}

// Potential at surface point p of a unit current at surface point c in a
// closed box of 100 ohm m with insulating faces x = x0, x1, y = y0, y1, z = 0,
// z1: the images of c in every face, summed over a cube of lattice cells
// (the four-electrode sums of N = 8 lie within 0.2 % of their limit, those
// of N = 24 within 0.02 %).
double Box_Potential(const int* c, const int* p, double x0, double x1, double y0, double y1,
                     double z1, int N = 8)
{
    double sum = 0.0;
    for (int n = -N; n <= N; ++n)
        for (int m = -N; m <= N; ++m)
            for (int k = -N; k <= N; ++k)
                for (int sx = 0; sx < 2; ++sx)
                    for (int sy = 0; sy < 2; ++sy) {
                        // The surface image coincides with the source: twice.
                        const double x = (sx ? 2 * x0 - c[0] : c[0]) + 2.0 * n * (x1 - x0);
                        const double y = (sy ? 2 * y0 - c[1] : c[1]) + 2.0 * m * (y1 - y0);
                        const double z = 2.0 * k * z1;
                        sum += 2.0 / std::sqrt((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + z * z);
                    }
    return 100.0 / (4.0 * PI) * sum;
}

// A closed tank: dipole-dipole data of n = 1 to 6 along three lines (the
// middle of the tank and a line on each side), with their current and
// potential pairs exchanged (pole data have no finite value in a closed
// tank), against the image lattice. Walls 3 spacings outside the grid, and
// walls 1 spacing from the outermost electrodes, where the discretisation
// error next to the electrodes meets the walls' images; the widest dipoles of
// the middle line then keep the mesh's own error of about 3 % at 2 intervals
// per spacing, and 4 intervals bring them within 2 %. The walls insulate:
// made ten times more insulating still, the data stay where they are.
TEST(ForwardTank, ClosedTankAgainstItsImageLattice)
{
    struct Tank_Case {
        double x0, x1, y0, y1, z1;
        int nodes;
        double near_tolerance[2], far_tolerance[2];  // percent, FD and FE; n <= 4, n = 5 and 6
    } cases[] = {{-3, 11, -3, 9, 6, 2, {2.0, 2.0}, {2.0, 2.0}},
                 {-1, 9, -1, 7, 5, 2, {2.5, 2.5}, {3.5, 3.5}},
                 {-1, 9, -1, 7, 5, 4, {2.0, 2.0}, {2.0, 2.0}}};
    std::vector<Test_Datum> data;
    std::vector<int> separation;
    for (int line = 1; line <= 5; line += 2)
        for (int s = 1; s <= 6; ++s) {
            data.push_back({{1, line}, {0, line}, {1 + s, line}, {2 + s, line}, 4});
            data.push_back({{1 + s, line}, {2 + s, line}, {1, line}, {0, line}, 4});  // exchanged
            separation.insert(separation.end(), {s, s});
        }
    data.push_back({{0, 0}, {0, 1}, {0, 2}, {0, 3}, 4});  // along the corner's wall
    data.push_back({{0, 2}, {0, 3}, {0, 0}, {0, 1}, 4});
    separation.insert(separation.end(), {1, 1});
    for (const Tank_Case& t : cases)
        for (int fem = 0; fem <= 1; ++fem) {
            std::vector<float> calc[2];
            for (int tighter = 0; tighter <= (t.nodes == 2 ? 1 : 0); ++tighter) {
                Forward_Fixture f(9, 7, Layer_Depths(0.5f, 1.15f, 6), t.nodes, fem);
                f.Set_Data(data, 11);
                Set_Tank(&f, t.x0, t.x1, t.y0, t.y1, t.z1);
                if (tighter)
                    f.model->conductivity_limit = 1e-6f;  // the exterior conductivity (else 1e-5)
                f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), 100.0f);
                // The unit source (the singularity-free sources have the
                // test below).
                Get_Forward_Model_Data(f.model.get())->source_mode = 0;
                ASSERT_EQ(f.Run(), 0) << fem << " walls " << t.x0 << " nodes " << t.nodes;
                calc[tighter] = f.calc;
                if (tighter) {
                    for (size_t i = 0; i < data.size(); ++i)
                        EXPECT_NEAR(f.calc[i], calc[0][i], 2e-3 * calc[0][i])
                            << (fem ? "FE" : "FD") << " walls " << t.x0 << " datum " << i;
                    continue;
                }
                for (size_t i = 0; i < data.size(); ++i) {
                    const Test_Datum& d = data[i];
                    auto G = [&](const int* c, const int* p) {
                        return Box_Potential(c, p, t.x0, t.x1, t.y0, t.y1, t.z1);
                    };
                    const double v = G(d.c1, d.p1) - G(d.c1, d.p2) - G(d.c2, d.p1) + G(d.c2, d.p2);
                    const double exact = v / f.geofac[i];
                    const double tolerance = separation[i] <= 4 ? t.near_tolerance[fem] : t.far_tolerance[fem];
                    EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, tolerance)
                        << (fem ? "FE" : "FD") << " walls " << t.x0 << " nodes " << t.nodes << " datum " << i
                        << ": " << f.calc[i] << " against " << exact;
                    if (i % 2 == 1)
                        EXPECT_NEAR(f.calc[i], f.calc[i - 1], 1e-4 * std::fabs(f.calc[i])) << i;
                }
            }
        }
}

// The singularity-free sources in a closed tank: the analytic potential's
// current through the walls and bottom goes back to the wall nodes, so the
// tank's own field is left to the mesh. Every four-electrode array (pole
// data have no finite value in a closed tank) against the image lattice:
// dipole-dipole n = 1 to 6 on three lines, Wenner, Wenner-Schlumberger,
// equatorial dipole-dipole and non-collinear sets, with the walls 1 and 3
// spacings outside the grid, at 2 intervals per spacing. With the
// half-space's own current left on the walls the widest dipoles of walls 1
// spacing out came out 15 % high; the unit source keeps about 3 % there.
TEST(ForwardTank, SingularityFreeSourcesAgainstTheImageLattice)
{
    std::vector<Test_Datum> data;
    for (int line = 1; line <= 5; line += 2)
        for (int s = 1; s <= 6; ++s)
            data.push_back({{1, line}, {0, line}, {1 + s, line}, {2 + s, line}, 4});
    for (int a = 1; a <= 2; ++a)
        for (int x = 0; x + 3 * a <= 8; ++x)
            data.push_back({{x, 3}, {x + 3 * a, 3}, {x + a, 3}, {x + 2 * a, 3}, 4});
    for (int n = 1; n <= 3; ++n)
        for (int x = 0; x + 2 * n + 1 <= 8; x += 2)
            data.push_back({{x, 3}, {x + 2 * n + 1, 3}, {x + n, 3}, {x + n + 1, 3}, 4});
    for (int s = 1; s <= 6; ++s)
        data.push_back({{1, 1}, {1, 5}, {1 + s, 1}, {1 + s, 5}, 4});
    data.push_back({{1, 1}, {6, 5}, {3, 4}, {7, 2}, 4});
    data.push_back({{0, 0}, {8, 6}, {2, 5}, {6, 1}, 4});
    data.push_back({{0, 6}, {3, 0}, {5, 5}, {8, 1}, 4});
    const struct {
        double x0, x1, y0, y1, z1, tolerance;  // percent
    } cases[] = {{-1, 9, -1, 7, 5, 1.0}, {-3, 11, -3, 9, 6, 0.5}};
    for (const auto& t : cases)
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture f(9, 7, Layer_Depths(0.5f, 1.15f, 6), 2, fem);
            f.Set_Data(data, 11);
            Set_Tank(&f, t.x0, t.x1, t.y0, t.y1, t.z1);
            Get_Forward_Model_Data(f.model.get())->source_mode = 1;
            f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), 100.0f);
            ASSERT_EQ(f.Run(), 0) << fem << " walls " << t.x0;
            for (size_t i = 0; i < data.size(); ++i) {
                auto G = [&](const int* c, const int* p) {
                    return Box_Potential(c, p, t.x0, t.x1, t.y0, t.y1, t.z1, 24);
                };
                const double exact = Datum_Transfer(data[i], G) / f.geofac[i];
                EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, t.tolerance)
                    << (fem ? "FE" : "FD") << " walls " << t.x0 << " datum " << i << ": " << f.calc[i]
                    << " against " << exact;
            }
        }
}

// Ground rising along x as a plane of slope 0.2 over the middle of a wide
// grid: electrodes at (x, y, -0.2 (x - 9.5)), the potential of a half-space
// with 3-D distances. The mesh follows the relief (finite elements), with
// and without the damped topography model, which also writes the corners of
// every model cell to coord_topo.bin.
TEST(ForwardTopography, TiltedPlaneIsAHalfSpace)
{
    const double slope = 0.2;
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 5; ++s) {
        data.push_back({{7, 4}, {6, 4}, {7 + s, 4}, {8 + s, 4}, 4});
        data.push_back({{7 + s, 4}, {8 + s, 4}, {7, 4}, {6, 4}, 4});  // exchanged
        data.push_back({{7, 4}, {0, 0}, {7 + s, 4}, {0, 0}, 2});
        data.push_back({{7 + s, 4}, {0, 0}, {7, 4}, {0, 0}, 2});
    }
    for (int damped = 0; damped <= 1; ++damped) {
        Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.15f, 7), 2, 1);
        Survey_Data* s = f.survey.get();
        s->topo_type = 1;
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 20; ++i)
                f.topo[static_cast<size_t>(j * 20 + i)] = static_cast<float>(-slope * (i - 9.5));
        Set_Mesh_Surface_Elevations(s, f.model.get());
        f.model->topo_modelling = damped ? 2 : 0;
        f.Set_Data(data, 11);
        auto r = [&](const int* u, const int* v) {
            const double dz = slope * (u[0] - v[0]);
            return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) + dz * dz);
        };
        for (size_t i = 0; i < data.size(); ++i) {
            const Test_Datum& d = data[i];
            double S = 1.0 / r(d.c1, d.p1);
            if (d.count == 4)
                S += -1.0 / r(d.c1, d.p2) - 1.0 / r(d.c2, d.p1) + 1.0 / r(d.c2, d.p2);
            f.geofac[i] = static_cast<float>(S / (2.0 * PI));
        }
        const std::string corners = f.folder + "coord_topo.bin";
        snprintf(System_Info.Coord_Topo_Path, sizeof System_Info.Coord_Topo_Path, "%s", corners.c_str());
        ASSERT_EQ(f.Run(), 0) << damped;
        for (size_t i = 0; i < data.size(); ++i) {
            EXPECT_LT(std::fabs(f.calc[i] - 100.0f), 1.5f) << "damped " << damped << " datum " << i;
            if (i % 2 == 1)
                EXPECT_NEAR(f.calc[i], f.calc[i - 1], 1e-4 * std::fabs(f.calc[i])) << i;
        }
        int64_t size = 0;
        if (damped) {
            ASSERT_EQ(Get_File_Size(corners.c_str(), &size), 0);
            EXPECT_EQ(size, 24 * 4 * f.Model_Cells());
            // The first cell's top corners lie on the ground of its corner
            // columns: the grid's first line rises to 0.2 x 9.5.
            FILE* in = fopen(corners.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            float record[24];
            ASSERT_EQ(fread(record, sizeof record, 1, in), 1u);
            fclose(in);
            EXPECT_NEAR(record[16], -slope * 9.5, 1e-4);
            unlink(corners.c_str());
        } else {
            EXPECT_NE(Get_File_Size(corners.c_str(), &size), 0);
        }
        System_Info.Coord_Topo_Path[0] = '\0';
    }
}

}  // namespace

namespace {

// Point electrodes off the grid lines of a 12 x 7 grid, their current spread
// over the surrounding nodes: one on the surface at (7.25, 3.5) and one
// buried at (5.5, 3.0) 1.3 spacings deep, off the node lines in one axis,
// and one on the surface at (3.4, 1.7) and one at (8.3, 4.6) 0.65 deep, off
// them in every axis; pole-pole data between them and with grid electrodes,
// each pair both ways round: the electrode numbers of the pairs and the
// electrodes' positions.
struct Point_Survey {
    static constexpr int grid = 12 * 7, surface = grid, buried = grid + 1, plane = grid + 2, deep = grid + 3;
    static constexpr int pairs[14][2] = {{3 * 12 + 3, buried}, {buried, 3 * 12 + 3}, {surface, buried},
                                         {buried, surface},   {3 * 12 + 5, surface}, {surface, 3 * 12 + 5},
                                         {2 * 12 + 9, buried}, {buried, 2 * 12 + 9}, {2 * 12 + 1, plane},
                                         {plane, 2 * 12 + 1}, {plane, deep},         {deep, plane},
                                         {deep, 5 * 12 + 10}, {5 * 12 + 10, deep}};
    static constexpr int n = 14;
    static constexpr double points[4][3] = {{7.25, 3.5, 0.0}, {5.5, 3.0, 1.3}, {3.4, 1.7, 0.0}, {8.3, 4.6, 0.65}};

    static void Position(int e, double* p)
    {
        for (int a = 0; a < 3; ++a)
            p[a] = e >= grid ? points[e - grid][a] : a == 0 ? e % 12 : a == 1 ? e / 12 : 0.0;
    }

    // Horizontal distance and the two depths of pair i.
    static void Geometry(int i, double* r, double* zc, double* zp)
    {
        double c[3], p[3];
        Position(pairs[i][0], c);
        Position(pairs[i][1], p);
        *r = std::hypot(c[0] - p[0], c[1] - p[1]);
        *zc = c[2];
        *zp = p[2];
    }

    // The electrodes and the data on fixture f (12 x 7) in the given source
    // mode; 1/k of the half-space with the buried electrode's image,
    // V = rho (1/r + 1/r') / (4 pi).
    static void Set(Forward_Fixture* f, int mode)
    {
        Survey_Data* s = f->survey.get();
        for (int e = 0; e < 4; ++e) {
            f->points[static_cast<size_t>(e)].x = points[e][0];
            f->points[static_cast<size_t>(e)].y = points[e][1];
            f->points[static_cast<size_t>(e)].depth = points[e][2];
            f->points[static_cast<size_t>(e)].used = 1;
        }
        s->num_point_elecs = 4;
        s->sub_point_elecs = 1;
        Get_Forward_Model_Data(f->model.get())->source_mode = mode;
        f->Set_Data(std::vector<Test_Datum>(n, Test_Datum{{0, 0}, {0, 0}, {1, 0}, {0, 0}, 2}), 11);
        for (int i = 0; i < n; ++i) {
            f->c1[static_cast<size_t>(i)] = pairs[i][0];
            f->p1[static_cast<size_t>(i)] = pairs[i][1];
            double r, zc, zp;
            Geometry(i, &r, &zc, &zp);
            const double direct = 1.0 / std::hypot(r, zc - zp), image = 1.0 / std::hypot(r, zc + zp);
            f->geofac[static_cast<size_t>(i)] = static_cast<float>((direct + image) / (4.0 * PI));
        }
    }
};

// The point survey against the half-space, and reciprocity, with the unit
// source and its correction (source mode 0) and with the singularity-free
// sources of the half-space (1) and of the layered references (2). Under
// the singularity-free sources the off-grid electrode's source is the
// potential of a current at its own point and its potential is read by
// cubic interpolation (forward/source_point.h), and the data hold within
// 0.1 %: with the current of point sources at the spread's nodes and the
// linear read, each left half of an error of 1.1 % in the pairs of the
// surface electrode with grid electrodes.
TEST(ForwardPointElectrodes, SurfaceAndBuriedAgainstTheHalfSpace)
{
    for (int mode = 0; mode <= 2; ++mode)
        for (int fem = 0; fem <= 1; ++fem) {
            Forward_Fixture f(12, 7, Layer_Depths(0.5f, 1.15f, 7), 2, fem);
            Point_Survey::Set(&f, mode);
            ASSERT_EQ(f.Run(), 0) << "mode " << mode << (fem ? " FE" : " FD");
            for (int i = 0; i < Point_Survey::n; ++i) {
                const float v = f.calc[static_cast<size_t>(i)];
                EXPECT_LT(std::fabs(v - 100.0f), 0.01f * 100.0f)
                    << "mode " << mode << (fem ? " FE" : " FD") << " datum " << i << ": " << v;
                if (i % 2 == 1)
                    EXPECT_NEAR(v, f.calc[static_cast<size_t>(i - 1)], 1e-3 * v)
                        << "mode " << mode << (fem ? " FE" : " FD") << " datum " << i;
            }
        }
}

// The point survey over two layers with the interface 2 spacings down (the
// buried electrodes in the first layer), 100 over 10 ohm m and 10 over
// 100, against the image series of a two-layer earth
// (rod_survey::Layer_Pair), under the singularity-free sources. The
// half-space reference of mode 1 holds within 0.45 % over the resistive
// first layer (with the current of point sources at the spread's nodes and
// the linear read the off-grid electrodes were up to 2.6 % off). Under the
// layered references of mode 2 the surface electrodes off the node lines
// take the layered column at their own point, the buried ones the contact
// reference at theirs, and the data hold within 0.15 % over either layer;
// with the half-space reference at those points the pairs of an off-grid
// electrode were 1.3-4.6 % low over the conductive first layer. With the
// interface 1.5 down, 0.2 under the buried electrode at 1.3, its potential
// is read on its side of the contact (Point_Read_Nodes): read across it, its
// pairs were 0.9-2.5 % low, on its side they are 0.2-0.7 % high.
TEST(ForwardPointElectrodes, SurfaceAndBuriedAgainstTheTwoLayerSeries)
{
    const struct {
        double rho1, rho2, h;
        int mode;
        double tolerance;  // share of the series
    } cases[] = {{100, 10, 2.0, 1, 0.01},
                 {100, 10, 2.0, 2, 0.005},
                 {10, 100, 2.0, 2, 0.005},
                 {100, 10, 1.5, 2, 0.01}};
    for (const auto& t : cases)
        for (int fem = 0; fem <= 1; ++fem) {
            const double h = t.h;
            const double k = (t.rho2 - t.rho1) / (t.rho2 + t.rho1);
            Forward_Fixture f(12, 7, Layer_Depths(0.5f, 1.0f, 9), 2, fem);
            Point_Survey::Set(&f, t.mode);
            f.Set_Layers_From(0, static_cast<float>(t.rho1));
            f.Set_Layers_From(static_cast<int>(std::lround(h / 0.5)), static_cast<float>(t.rho2));
            ASSERT_EQ(f.Run(), 0) << "mode " << t.mode << (fem ? " FE" : " FD");
            for (int i = 0; i < Point_Survey::n; ++i) {
                double r, zc, zp;
                Point_Survey::Geometry(i, &r, &zc, &zp);
                const double exact =
                    rod_survey::Layer_Pair(r, zp, zc, t.rho1, h, k) / f.geofac[static_cast<size_t>(i)];
                const double v = f.calc[static_cast<size_t>(i)];
                EXPECT_LT(std::fabs(v - exact), t.tolerance * exact)
                    << t.rho1 << "/" << t.rho2 << " h " << h << " mode " << t.mode << (fem ? " FE" : " FD") << " datum " << i
                    << ": " << v << " against " << exact;
            }
        }
}

}  // namespace

namespace {

// A trapezoidal grid: electrode rows sheared by 0.25 spacings per row, the
// mesh built between the electrodes of the table (finite elements), and data
// along and across the rows against the half-space, with reciprocity.
TEST(ForwardTrapezoidalGrid, ShearedGridIsAHalfSpace)
{
    const int ngx = 12, ngy = 7;
    Forward_Fixture f(ngx, ngy, Layer_Depths(0.5f, 1.15f, 7), 2, 1);
    Survey_Data* s = f.survey.get();
    s->grid_type = 2;
    auto X = [](int i, int j) { return i + 0.25 * j; };
    for (int j = 0; j < ngy; ++j)
        for (int i = 0; i < ngx; ++i) {
            f.elec[static_cast<size_t>(j * ngx + i)].x = X(i, j);
            f.elec[static_cast<size_t>(j * ngx + i)].y = j;
        }
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 4; ++n) {
        data.push_back({{3, 3}, {2, 3}, {3 + n, 3}, {4 + n, 3}, 4});
        data.push_back({{3 + n, 3}, {4 + n, 3}, {3, 3}, {2, 3}, 4});
        data.push_back({{5, 1}, {0, 0}, {5, 1 + n}, {0, 0}, 2});
        data.push_back({{5, 1 + n}, {0, 0}, {5, 1}, {0, 0}, 2});
    }
    f.Set_Data(data, 11);
    auto r = [&](const int* a, const int* b) {
        return std::hypot(X(a[0], a[1]) - X(b[0], b[1]), a[1] - b[1]);
    };
    for (size_t i = 0; i < data.size(); ++i) {
        const Test_Datum& d = data[i];
        double S = 1.0 / r(d.c1, d.p1);
        if (d.count == 4)
            S += -1.0 / r(d.c1, d.p2) - 1.0 / r(d.c2, d.p1) + 1.0 / r(d.c2, d.p2);
        f.geofac[i] = static_cast<float>(S / (2.0 * PI));
    }
    ASSERT_EQ(f.Run(), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_LT(std::fabs(f.calc[i] - 100.0f), 2.0f) << "datum " << i << ": " << f.calc[i];
        if (i % 2 == 1)
            EXPECT_NEAR(f.calc[i], f.calc[i - 1], 1e-4 * std::fabs(f.calc[i])) << i;
    }
}

}  // namespace
