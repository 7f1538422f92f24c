// Underwater surveys: electrodes on a flat ground under a water layer of
// thickness h, against the image series of a source and receiver on the
// bottom of a layer (the water) with a free surface over a half-space (the
// rock); the water cells of the mesh and their conductivities; the complex
// (IP) model of the same survey against the sensitivities of the series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "complex_fixture.h"
#include "forward_fixture.h"

namespace {

constexpr double PI = 3.14159265358979323846;

void Set_Underwater(Forward_Fixture* f, double h, float water_res)
{
    Survey_Data* s = f->survey.get();
    s->underwater = 2;
    s->water_mesh = 0;
    s->water_depth = static_cast<float>(h);
    s->zwater = static_cast<float>(h);
    s->water_res = water_res;
    s->topo_type = 1;
    Set_Mesh_Surface_Elevations(s, f->model.get());
}

// Water of 20 ohm m and 1 or 2 spacings deep over rock of 200 or 5 ohm m:
// pole-pole and dipole-dipole data on the bottom, and the same data with
// current and potential electrodes exchanged. The tolerance is that of
// layered ground on the default mesh (the largest errors, about 4 %, are
// those of the closest pole-pole pair over resistive rock).
TEST(ForwardUnderwater, WaterOverRockAgainstTheImageSeries)
{
    struct Case {
        double h;
        float rock;
    } cases[] = {{1.0, 200.0f}, {2.0, 5.0f}};
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 5; ++s) {
        data.push_back({{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2});
        data.push_back({{4 + s, 3}, {0, 0}, {4, 3}, {0, 0}, 2});
        data.push_back({{4, 3}, {3, 3}, {4 + s, 3}, {5 + s, 3}, 4});
        data.push_back({{4 + s, 3}, {5 + s, 3}, {4, 3}, {3, 3}, 4});
    }
    for (const Case& c : cases) {
        Forward_Fixture f(14, 7, Layer_Depths(0.5f, 1.15f, 7), 2, 0);
        Set_Underwater(&f, c.h, 20.0f);
        f.Set_Data(data, 11);
        f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), c.rock);
        ASSERT_EQ(f.Run(), 0) << "h " << c.h;
        const Forward_Model_Data* fd = f.model->forward_data;
        EXPECT_EQ(fd->fem, 1);  // underwater meshes are finite-element meshes
        ASSERT_GT(fd->mesh.water_levels, 0);
        auto G = [&](const int* a, const int* b) {
            return Water_Bottom_Potential(std::hypot(a[0] - b[0], a[1] - b[1]), 20.0, c.rock, c.h);
        };
        for (size_t i = 0; i < data.size(); ++i) {
            const Test_Datum& d = data[i];
            double v = G(d.c1, d.p1);
            if (d.count == 4)
                v += -G(d.c1, d.p2) - G(d.c2, d.p1) + G(d.c2, d.p2);
            const double exact = v / f.geofac[i];
            EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, 4.5)
                << "h " << c.h << " datum " << i << ": " << f.calc[i] << " against " << exact;
            if (i % 2 == 1)
                EXPECT_NEAR(f.calc[i], f.calc[i - 1], 1e-4 * std::fabs(f.calc[i])) << i;
        }
    }
}

// The complex model of water over chargeable rock. To first order in the
// chargeabilities the apparent IP is the sum of each medium's chargeability
// times the sensitivity d ln(rho_a) / d ln(rho) of the datum to it, taken
// here from the image series; the water carries the small imaginary
// conductivity of the water levels (1e-5, a chargeability of -1e-5 times the
// water resistivity). With no chargeable rock the apparent resistivities are
// those of the resistivity model.
TEST(ForwardUnderwater, ComplexModelAgainstTheSensitivitiesOfTheSeries)
{
    const double h = 1.0, water = 20.0, rock = 200.0, K = 0.05;
    const double K_water = -1e-5 * water;
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 4; ++s) {
        data.push_back({{4, 3}, {0, 0}, {4 + s, 3}, {0, 0}, 2});
        data.push_back({{4, 3}, {3, 3}, {4 + s, 3}, {5 + s, 3}, 4});
    }
    {
        // Underwater meshes are finite-element meshes.
        Complex_Fixture f(14, 7, Layer_Depths(0.5f, 1.15f, 7), 1);
        Set_Underwater(&f, h, static_cast<float>(water));
        f.Set_Complex_Data(data, 11, 0.0f);
        f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), static_cast<float>(rock));
        // The complex model's own sources: the unit source with its correction.
        Get_Forward_Model_Data(f.model.get())->source_mode = 0;
        ASSERT_EQ(f.Run_Resistivity(), 0);
        const std::vector<float> real = f.calc;
        ASSERT_EQ(f.Run_Complex(), 0);
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_NEAR(f.calc2[i], real[i], 1e-4 * real[i]) << "datum " << i;

        f.ip_model.assign(f.ip_model.size(), static_cast<float>(K));
        ASSERT_EQ(f.Run_Complex(), 0);
        auto V = [&](const Test_Datum& d, double rho2) {
            auto G = [&](const int* a, const int* b) {
                return Water_Bottom_Potential(std::hypot(a[0] - b[0], a[1] - b[1]), water, rho2, h);
            };
            double v = G(d.c1, d.p1);
            if (d.count == 4)
                v += -G(d.c1, d.p2) - G(d.c2, d.p1) + G(d.c2, d.p2);
            return v;
        };
        for (size_t i = 0; i < data.size(); ++i) {
            const double e = 1e-3;
            const double S_rock =
                (std::log(V(data[i], rock * std::exp(e))) - std::log(V(data[i], rock * std::exp(-e)))) /
                (2 * e);
            const double expected = K * S_rock + K_water * (1.0 - S_rock);
            EXPECT_NEAR(f.Calc_IP(i), expected, 0.04 * K)
                << "datum " << i << " sensitivity to the rock " << S_rock;
            EXPECT_NEAR(f.calc2[i], real[i], 0.01 * real[i]) << "datum " << i;
        }
    }
}

// Potential at horizontal distance r of a unit current, both on the surface
// of a layer of rho1 and thickness h over a half-space of rho2: images at
// depths 2nh with strength k^n.
double Surface_Potential(double r, double rho1, double rho2, double h)
{
    const double k = (rho2 - rho1) / (rho2 + rho1);
    double sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * PI) * sum;
}

// Potential at horizontal distance r of a unit current, both on the surface
// of layers of resistivity rho[i] and thickness t[i] (the last one a
// half-space): 1 / (2 pi) times the integral over lambda of T(lambda)
// J0(lambda r), T the resistivity transform of the layers, taken as rho[0] / r
// plus the integral of T - rho[0], which falls off as exp(-2 lambda t[0])
// (Simpson's rule).
double Layered_Surface_Potential(double r, const std::vector<double>& rho, const std::vector<double>& t)
{
    auto T = [&](double lambda) {
        double v = rho.back();
        for (int i = static_cast<int>(rho.size()) - 2; i >= 0; --i) {
            const double th = std::tanh(lambda * t[static_cast<size_t>(i)]);
            v = (v + rho[static_cast<size_t>(i)] * th) / (1.0 + v * th / rho[static_cast<size_t>(i)]);
        }
        return v;
    };
    const double end = 40.0 / t[0], step = 0.02 / std::max(1.0, r);
    const int n = 2 * static_cast<int>(std::ceil(0.5 * end / step));
    const double d = end / n;
    double sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double lambda = i * d;
        const double w = i == 0 || i == n ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += w * (T(lambda) - rho[0]) * j0(lambda * r);
    }
    return (rho[0] / r + sum * d / 3.0) / (2.0 * PI);
}

// Floating electrodes: the water is the model cells above the bottom, as the
// run holds them, and the mesh puts the bottom where it is (between the layer
// boundaries 0.5 and 1.075 for the water of 1, which at the base of that
// layer left every array 5 to 7 % low). The correction of the unit source
// keeps the water in its reference, over a uniform ground of the observed
// data's mean (the ground the run starts from), which differs from the
// model's ground: measured on a uniform ground it left 2-2.7 % at the closest
// separations. Pole-pole, pole-dipole, dipole-dipole and Wenner data of
// separations 1 to 6, the observed values the exact ones, against the layered
// earth (image series of two layers; the transform integral of three, itself
// checked on two layers against the image series): water of 20 ohm m over
// rock of 100, and over 100 ohm m down to the layer boundary 1.74 (1.24
// below the bottom) and 20 ohm m below.
TEST(ForwardFloating, WaterOverLayeredGroundAgainstTheLayeredEarth)
{
    const double water = 20.0;
    for (double h : {0.5, 1.0})
        for (double r : {1.0, 2.5, 6.0})
            EXPECT_NEAR(Layered_Surface_Potential(r, {water, 100.0}, {h}) / Surface_Potential(r, water, 100.0, h),
                        1.0, 1e-5)
                << h << " " << r;
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{4, 4}, {0, 0}, {4 + s, 4}, {0, 0}, 2});
        data.push_back({{3, 4}, {0, 0}, {3 + s, 4}, {4 + s, 4}, 3});
        data.push_back({{3, 4}, {2, 4}, {3 + s, 4}, {4 + s, 4}, 4});
        data.push_back({{1, 4}, {1 + 3 * s, 4}, {1 + s, 4}, {1 + 2 * s, 4}, 4});
    }
    struct Case {
        double h;
        std::vector<double> rho;  // below the water: the ground's layers
        int contact;              // the layer boundary of the ground's contact (0: none)
    };
    const Case cases[] = {
        {0.5, {100.0}, 0},
        {1.0, {100.0}, 0},
        {0.5, {100.0, 20.0}, 3},
    };
    for (const Case& c : cases) {
        std::vector<double> transfer;
        for (int mode = 0; mode <= 1; ++mode)
            for (int fem = 0; fem <= 1; ++fem) {
                Forward_Fixture f(20, 8, Layer_Depths(0.5f, 1.15f, 8), 2, fem);
                f.Set_Data(data, 11);
                Get_Forward_Model_Data(f.model.get())->source_mode = mode;
                // The survey as the floating-electrode section leaves it.
                Survey_Data* s = f.survey.get();
                std::vector<float> bottom(static_cast<size_t>(s->ngridx) * s->ngridy, static_cast<float>(-c.h));
                s->underwater = 3;
                s->zwater = 0.0f;
                s->water_res = static_cast<float>(water);
                s->water_depth = static_cast<float>(c.h);
                s->float_bottom_z = bottom.data();
                const float* depth = f.model->layer_depth;
                const double contact = c.contact > 0 ? depth[c.contact] : HUGE_VAL;
                const int64_t per_layer = static_cast<int64_t>(s->ngridx - 1) * (s->ngridy - 1);
                for (int64_t cell = 0; cell < f.Model_Cells(); ++cell) {
                    const int k = static_cast<int>(cell / per_layer);
                    const double mid = 0.5 * (depth[k] + depth[k + 1]);
                    const double rho = mid < c.h ? water : mid < contact ? c.rho[0] : c.rho[1];
                    f.resistivity[static_cast<size_t>(cell)] = static_cast<float>(rho);
                }
                std::vector<double> rho = {water}, t = {c.h};
                rho.insert(rho.end(), c.rho.begin(), c.rho.end());
                if (c.contact > 0)
                    t.push_back(contact - c.h);
                for (size_t i = transfer.size(); i < data.size(); ++i) {
                    auto G = [&](const int* a, const int* b) {
                        const double d = std::hypot(a[0] - b[0], a[1] - b[1]);
                        return c.contact == 0 ? Surface_Potential(d, water, c.rho[0], c.h)
                                              : Layered_Surface_Potential(d, rho, t);
                    };
                    transfer.push_back(Datum_Transfer(data[i], G));
                }
                std::vector<double> exact(data.size());
                for (size_t i = 0; i < data.size(); ++i) {
                    exact[i] = transfer[i] / f.geofac[i];
                    f.app_res[i] = static_cast<float>(exact[i]);
                }
                const int rc = f.Run();
                s->float_bottom_z = nullptr;
                ASSERT_EQ(rc, 0) << mode << fem;
                // A node level lies on the bottom.
                const Forward_Mesh* m = &f.model->forward_data->mesh;
                bool level = false;
                for (int k = 0; k < m->lz; ++k)
                    level = level || std::fabs(m->znode[k] - c.h) < 1e-5;
                EXPECT_TRUE(level);
                // The runs' unit source within 1.5 %; the singularity-free
                // sources, whose reference is the half-space, 3 % (2.6 % at
                // the closest dipole-dipole set on 0.5 of water, the mesh's
                // error of the thin water's field).
                const double tolerance = mode == 0 ? 1.5 : 3.0;
                double worst = 0.0;
                for (size_t i = 0; i < data.size(); ++i) {
                    const double e = 100.0 * (f.calc[i] - exact[i]) / exact[i];
                    worst = std::max(worst, std::fabs(e));
                    EXPECT_LT(std::fabs(e), tolerance) << "water " << c.h << " ground layers " << c.rho.size()
                                                       << " mode " << mode << (fem ? " FE" : " FD") << " datum "
                                                       << i << ": " << f.calc[i] << " against " << exact[i];
                }
                std::printf("water %.1f, %zu ground layers, mode %d %s: largest error %.2f %%\n", c.h,
                            c.rho.size(), mode, fem ? "FE" : "FD", worst);
            }
    }
}

// The singularity-free sources of an underwater survey take the water layer
// over the ground under the electrodes as their reference. Over uniform rock
// that reference is the model, and the run's image series of the layer (in
// the water and in the rock) meets this file's series on the bottom:
// pole-pole, pole-dipole, dipole-dipole and Wenner data of separations 1 to
// 6 on 0.5 and 1 of water, of 20 over 100 ohm m and of 100 over 20 ohm m.
// With the half-space of the water alone, 0.5 of water left 4.7 % and 12 %.
// Over rock of 100 ohm m down to 1.5 below the bottom and 20 ohm m below it,
// which the reference does not hold, the same data against the survey at 4
// intervals per spacing (within 1 %; 0.4 % measured).
TEST(ForwardUnderwater, SingularityFreeSourcesOnTheBottom)
{
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 6; ++s) {
        data.push_back({{4, 2}, {0, 0}, {4 + s, 2}, {0, 0}, 2});
        data.push_back({{3, 2}, {0, 0}, {3 + s, 2}, {4 + s, 2}, 3});
        data.push_back({{3, 2}, {2, 2}, {3 + s, 2}, {4 + s, 2}, 4});
        data.push_back({{1, 2}, {1 + 3 * s, 2}, {1 + s, 2}, {1 + 2 * s, 2}, 4});
    }
    auto run = [&](double h, double water, double rock, double deep, int nodes, std::vector<float>* calc,
                   std::vector<float>* geofac) {
        Forward_Fixture f(20, 5, Layer_Depths(0.5f, 1.15f, 8), nodes, 1);
        Set_Underwater(&f, h, static_cast<float>(water));
        f.Set_Data(data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = 1;
        f.resistivity.assign(static_cast<size_t>(f.Model_Cells()), static_cast<float>(rock));
        f.Set_Layers_From(3, static_cast<float>(deep));  // below 1.5 of the bottom
        ASSERT_EQ(f.Run(), 0) << h << " " << water << " " << rock << " " << nodes;
        *calc = f.calc;
        *geofac = f.geofac;
    };
    const struct {
        double h, water, rock;
    } uniform[] = {{0.5, 20, 100}, {1.0, 20, 100}, {0.5, 100, 20}};
    for (const auto& c : uniform) {
        std::vector<float> calc, geofac;
        run(c.h, c.water, c.rock, c.rock, 2, &calc, &geofac);
        for (size_t i = 0; i < data.size(); ++i) {
            auto G = [&](const int* a, const int* b) {
                return Water_Bottom_Potential(std::hypot(a[0] - b[0], a[1] - b[1]), c.water, c.rock, c.h);
            };
            const double exact = Datum_Transfer(data[i], G) / geofac[i];
            EXPECT_LT(100.0 * std::fabs(calc[i] - exact) / exact, 0.05)
                << "h " << c.h << " water " << c.water << " datum " << i << ": " << calc[i] << " against " << exact;
        }
    }
    std::vector<float> coarse, fine, geofac;
    run(0.5, 20, 100, 20, 2, &coarse, &geofac);
    run(0.5, 20, 100, 20, 4, &fine, &geofac);
    for (size_t i = 0; i < data.size(); ++i)
        EXPECT_LT(100.0 * std::fabs(coarse[i] - fine[i]) / fine[i], 1.0)
            << "datum " << i << ": " << coarse[i] << " against " << fine[i] << " at 4 intervals";
}

// The water and air levels of a mesh of 2 x 1 cell columns, 2 ground levels,
// 3 water levels of which the top one is above the water surface (land
// present), worked by hand: the ground moves below the water levels; the top
// level is air; a cell column with 4 wet corners keeps water in both lower
// levels, one with 2 or 3 in the lowest only, one with 0 or 1 in none.
TEST(ForwardUnderwater, ShiftConductivityByWetCorners)
{
    const float W_ = 1.0f / 20.0f, A = 1e-6f;
    struct Case {
        const char* what;
        int land_present;
        uint8_t wet[6];      // node columns (x fastest) of the 3 x 2 node lines
        float expected[10];  // 5 levels of 2 cells, top first
    } cases[] = {
        {"no land", 0, {1, 1, 1, 1, 1, 1}, {W_, W_, W_, W_, W_, W_, 1, 2, 3, 4}},
        {"4 and 2 wet corners", 1, {1, 1, 0, 1, 1, 0}, {A, A, W_, A, W_, W_, 1, 2, 3, 4}},
        {"3 and 1 wet corners", 1, {1, 1, 0, 1, 0, 0}, {A, A, A, A, W_, A, 1, 2, 3, 4}},
        {"dry", 1, {0, 0, 0, 0, 0, 0}, {A, A, A, A, A, A, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        std::vector<float> sigma(12, -1.0f);
        for (int i = 0; i < 4; ++i)
            sigma[static_cast<size_t>(i)] = static_cast<float>(i + 1);
        Set_Shift_Conductivity(20.0f, c.land_present, c.wet, 1, 3, sigma.data(), 3, 2, 3);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(sigma[static_cast<size_t>(i)], c.expected[i]) << c.what << " cell " << i;
    }
}

// Ground rising out of the water along x (land present): the mesh takes air
// above the land and water above the wet bottom, both methods' reciprocity
// holds across the shore, and water of the rock's resistivity leaves the
// data under the water those of electrodes buried under the flat water
// surface in a half-space, where the land is far.
TEST(ForwardUnderwater, ShoreWithLandAboveTheWater)
{
    std::vector<Test_Datum> data;
    for (int s = 1; s <= 2; ++s) {
        data.push_back({{2, 3}, {1, 3}, {2 + s, 3}, {3 + s, 3}, 4});
        data.push_back({{2 + s, 3}, {3 + s, 3}, {2, 3}, {1, 3}, 4});
    }
    data.push_back({{3, 3}, {0, 0}, {13, 3}, {0, 0}, 2});  // across the shore
    data.push_back({{13, 3}, {0, 0}, {3, 3}, {0, 0}, 2});
    Forward_Fixture f(14, 7, Layer_Depths(0.5f, 1.15f, 7), 2, 1);
    Survey_Data* s = f.survey.get();
    // Bottom 1 deep for x up to 8, rising to 0.5 above the water at x = 13.
    for (int j = 0; j < s->ngridy; ++j)
        for (int i = 0; i < s->ngridx; ++i)
            s->topo_grid[j * s->ngridx + i] = i <= 8 ? -1.0f : -1.0f + 0.3f * (i - 8);
    s->underwater = 2;
    s->water_mesh = 1;
    s->water_depth = 1.0f;
    s->zwater = 0.0f;
    s->water_bottom = 0.5f + 0.1f;  // the land top, as the reader leaves it
    s->water_res = 100.0f;
    s->topo_type = 1;
    Set_Mesh_Surface_Elevations(s, f.model.get());
    f.Set_Data(data, 11);
    ASSERT_EQ(f.Run(), 0);
    const Forward_Model_Data* fd = f.model->forward_data;
    const Forward_Mesh* m = &fd->mesh;
    ASSERT_GT(m->land_levels, 0);
    ASSERT_GT(m->water_levels, m->land_levels);
    // The top level is air everywhere; the lowest water level is water over
    // the deep bottom and air over the land.
    const int64_t nxc = m->lx - 1, nyc = m->ly - 1;
    const int W = m->water_levels;
    auto cell = [&](int ix, int iy, int level) { return fd->sigma[(ix - 1) + nxc * ((iy - 1) + nyc * (level - 1))]; };
    const int deep = m->ixfirst + 2 * 2, land = m->ixfirst + 2 * 13 - 1, mid = m->jyfirst + 2 * 3;
    EXPECT_EQ(cell(deep, mid, 1), 1e-6f);
    EXPECT_EQ(cell(deep, mid, W), 1.0f / 100.0f);
    EXPECT_EQ(cell(land, mid, W), 1e-6f);
    for (size_t i = 0; i < data.size(); i += 2)
        EXPECT_NEAR(f.calc[i], f.calc[i + 1], 1e-4 * std::fabs(f.calc[i])) << "datum " << i;
    // The dipole-dipole data under 1 of water: their electrodes are buried 1
    // deep in ground of 100 ohm m with the water surface as its top.
    for (size_t i = 0; i < 4; i += 2) {
        const Test_Datum& d = data[i];
        auto G = [](const int* a, const int* b) {
            const double r = std::hypot(a[0] - b[0], a[1] - b[1]);
            return 100.0 / (4.0 * PI) * (1.0 / r + 1.0 / std::sqrt(r * r + 4.0));
        };
        const double v = G(d.c1, d.p1) - G(d.c1, d.p2) - G(d.c2, d.p1) + G(d.c2, d.p2);
        const double exact = v / f.geofac[i];
        EXPECT_LT(100.0 * std::fabs(f.calc[i] - exact) / exact, 2.0) << "datum " << i << ": " << f.calc[i] << " against " << exact;
    }
}

}  // namespace
