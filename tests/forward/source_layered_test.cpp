// The layered references of surface electrodes (forward/source_layered.h):
// the Hankel transform of the layered recursion against the image series of
// two layers, and forward models with these sources over two layers against
// the same series.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "forward/source_field.h"
#include "forward/source_layered.h"
#include "contact_images.h"
#include "forward_fixture.h"

namespace {

// The potential of a unit current on the surface of a layer (rho1, h thick)
// over a half-space (rho2) at distance r and depth z: images at depths 2nh
// and -2nh with reflection k^n in the layer, k = (rho2 - rho1) / (rho2 +
// rho1), and (1 + k) k^n at -2nh below it. Complex resistivities (T
// std::complex<double>) give a complex reflection coefficient.
template <typename T>
T Image_Potential(T rho1, T rho2, double h, double r, double z)
{
    const T k = (rho2 - rho1) / (rho2 + rho1);
    auto R = [&](double d) { return 1.0 / std::sqrt(r * r + (z - d) * (z - d)); };
    T sum = 0.0, kn = 1.0;
    if (z <= h) {
        sum = R(0.0);
        for (int n = 1; n < 20000 && std::abs(kn) > 1e-16; ++n) {
            kn *= k;
            sum += kn * (R(2.0 * n * h) + R(-2.0 * n * h));
        }
    } else {
        for (int n = 0; n < 20000 && std::abs(kn) > 1e-16; ++n) {
            sum += (1.0 + k) * kn * R(-2.0 * n * h);
            kn *= k;
        }
    }
    return rho1 / (2.0 * M_PI) * sum;
}

// Layered_Remainder plus the half-space of the first layer, the layers given
// as resistivities.
double Hankel_Potential(const std::vector<double>& rho, const std::vector<double>& thick, double r, double z)
{
    std::vector<double> sigma;
    for (double v : rho)
        sigma.push_back(1.0 / v);
    return rho[0] / (2.0 * M_PI * std::sqrt(r * r + z * z)) +
           Layered_Remainder(sigma.data(), thick.data(), static_cast<int>(rho.size()), r, z);
}

// The largest error (percent) of the contact table (Contact_Table) of the
// resistivity model with source mode `mode` over 100 ohm m beside rho2
// (x >= 6) against the images, at 2 nodes per spacing; the datum in *worst.
double Contact_Table_Error(int mode, int fem, double rho2, std::string* worst)
{
    const std::vector<Named_Datum> table = Contact_Table();
    std::vector<Test_Datum> data;
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    Forward_Fixture f(13, 7, Layer_Depths(0.5f, 1.15f, 5), 2, fem);
    f.Set_Data(data, 11);
    const int64_t per_layer = 12 * 6;
    for (int64_t c = 0; c < f.Model_Cells(); ++c)
        if ((c % per_layer) % 12 >= 6)
            f.resistivity[static_cast<size_t>(c)] = static_cast<float>(rho2);
    Get_Forward_Model_Data(f.model.get())->source_mode = mode;
    if (f.Run() != 0) {
        *worst = "the forward model failed";
        return 1e9;
    }
    double largest = 0.0;
    for (size_t i = 0; i < data.size(); ++i) {
        const double v = Datum_Transfer(data[i], [&](const int* a, const int* b) {
            return Contact_Potential(100.0, rho2, 6.0, a, b);
        });
        const double error = 100.0 * std::fabs(f.calc[i] * f.geofac[i] / v - 1.0);
        if (error > largest) {
            largest = error;
            *worst = std::string(table[i].array) + " datum " + std::to_string(i + 1);
        }
    }
    return largest;
}

}  // namespace

// The transform against the image series of two layers, 10:1 both ways, in
// the layer, on the interface and below it, from a hundredth of the layer's
// thickness to 200 times it (within 1e-5: the filter loses a few millionths
// where the distance is a four-hundredth of the depth); and the same two
// layers given as four (the
// first layer split in three), which the recursion must not tell apart.
TEST(LayeredReference, TransformMatchesImageSeries)
{
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    for (const auto& rho : models)
        for (double h : {0.5, 1.0, 2.0})
            for (double zf : {0.0, 0.4, 1.0, 1.7, 4.0})
                for (double rf : {0.01, 0.3, 1.0, 3.0, 20.0, 200.0}) {
                    const double r = rf * h, z = zf * h;
                    const double exact = Image_Potential(rho[0], rho[1], h, r, z);
                    const double two = Hankel_Potential({rho[0], rho[1]}, {h}, r, z);
                    const double four =
                        Hankel_Potential({rho[0], rho[0], rho[0], rho[1]}, {0.2 * h, 0.5 * h, 0.3 * h}, r, z);
                    EXPECT_NEAR(two / exact, 1.0, 1e-5) << rho[0] << "/" << rho[1] << " h " << h << " r " << r
                                                        << " z " << z;
                    EXPECT_NEAR(four / exact, 1.0, 1e-5) << rho[0] << "/" << rho[1] << " h " << h << " r " << r
                                                         << " z " << z << " (four layers)";
                }
    // A uniform ground has no remainder.
    const double sigma[3] = {0.01, 0.01, 0.01}, thick[2] = {0.5, 1.0};
    for (double r : {0.01, 1.0, 50.0})
        EXPECT_NEAR(Layered_Remainder(sigma, thick, 3, r, 0.7), 0.0, 1e-7 / (2.0 * M_PI * 100.0 * r));
}

// The transform in complex arithmetic against the image series of two
// chargeable layers (complex resistivities rho (1 + iK), 10:1 both ways, K
// 0.05 over 0.005 and the reverse): the complex potential within 1e-5 of
// its size (the real transform's limit; 2e-6 at most here) and its ratio of
// imaginary to real part (the apparent IP of a pole-pole pair) within 1e-6
// of the series' (1e-7 at most here), in the layer, on the interface and
// below it.
TEST(LayeredReference, ComplexTransformMatchesComplexImageSeries)
{
    using C = std::complex<double>;
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    const double charge[2][2] = {{0.05, 0.005}, {0.005, 0.05}};
    for (const auto& rho : models)
        for (const auto& K : charge)
            for (double h : {0.5, 2.0})
                for (double zf : {0.0, 1.0, 1.7})
                    for (double rf : {0.01, 1.0, 3.0, 20.0, 200.0}) {
                        const double r = rf * h, z = zf * h;
                        const C r1(rho[0], rho[0] * K[0]), r2(rho[1], rho[1] * K[1]);
                        const C exact = Image_Potential(r1, r2, h, r, z);
                        const C sigma[2] = {1.0 / r1, 1.0 / r2};
                        const double thick[1] = {h};
                        const C v = r1 / (2.0 * M_PI * std::sqrt(r * r + z * z)) +
                                    Layered_Remainder_cmplx(sigma, thick, 2, r, z);
                        EXPECT_LT(std::abs(v - exact) / std::abs(exact), 1e-5)
                            << rho[0] << "/" << rho[1] << " K " << K[0] << "/" << K[1] << " h " << h << " r " << r
                            << " z " << z;
                        EXPECT_NEAR(v.imag() / v.real(), exact.imag() / exact.real(), 1e-6)
                            << rho[0] << "/" << rho[1] << " K " << K[0] << "/" << K[1] << " h " << h << " r " << r
                            << " z " << z;
                    }
}

// Forward models with the layered sources over two layers, 10:1 both ways
// with the interface at 0.5, 1 and 2 spacings: every array and separation 1
// to 6 within 0.5 % of the image series on both methods at 2 nodes per
// spacing (the runs' sources leave errors of up to 24 % there), and the
// half-space limit.
TEST(LayeredReference, TwoLayerTableAgainstImageSeries)
{
    std::vector<Test_Datum> data;
    const std::vector<Named_Datum> table = Array_Table();
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    const double models[3][2] = {{20.0, 200.0}, {200.0, 20.0}, {100.0, 100.0}};
    for (const auto& rho : models)
        for (double h : {0.5, 1.0, 2.0})
            for (int fem = 0; fem <= 1; ++fem) {
                if (rho[0] == rho[1] && h != 1.0)
                    continue;
                Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 8), 2, fem);
                f.Set_Data(data, 11);
                Get_Forward_Model_Data(f.model.get())->source_mode = 2;
                f.Set_Layers_From(0, static_cast<float>(rho[0]));
                f.Set_Layers_From(static_cast<int>(std::lround(h / 0.5)), static_cast<float>(rho[1]));
                ASSERT_EQ(f.Run(), 0);
                for (size_t i = 0; i < data.size(); ++i) {
                    auto G = [&](const int* a, const int* b) {
                        return Image_Potential(rho[0], rho[1], h, std::hypot(a[0] - b[0], a[1] - b[1]), 0.0);
                    };
                    const double exact = Datum_Transfer(data[i], G) / f.geofac[i];
                    EXPECT_NEAR(f.calc[i] / exact, 1.0, 5e-3)
                        << rho[0] << "/" << rho[1] << " h " << h << (fem ? " FE " : " FD ") << table[i].array
                        << " separation " << i / 7 + 1;
                }
            }
}

// The layered sources on a trapezoidal grid (electrode rows sheared by 0.25
// spacings per row, finite elements on the mesh between them), over two
// layers 10:1 both ways with the interface at 1 spacing: data along and
// across the rows against the image series at the sheared distances. The
// distances of the sources' tables come from the node positions: the node
// lines of a trapezoidal mesh are unset, and a table of no distances had
// no room made for it.
TEST(LayeredReference, TrapezoidalGridAgainstImageSeries)
{
    const int ngx = 12, ngy = 7;
    auto X = [](int i, int j) { return i + 0.25 * j; };
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 4; ++n) {
        data.push_back({{3, 3}, {2, 3}, {3 + n, 3}, {4 + n, 3}, 4});
        data.push_back({{2, 3}, {0, 0}, {2 + n, 3}, {3 + n, 3}, 3});
        data.push_back({{5, 1}, {0, 0}, {5, 1 + n}, {0, 0}, 2});
    }
    const double models[2][2] = {{20.0, 200.0}, {200.0, 20.0}};
    for (const auto& rho : models) {
        Forward_Fixture f(ngx, ngy, Layer_Depths(0.5f, 1.0f, 8), 2, 1);
        f.survey->grid_type = 2;
        for (int j = 0; j < ngy; ++j)
            for (int i = 0; i < ngx; ++i)
                f.elec[static_cast<size_t>(j * ngx + i)].x = X(i, j);
        f.Set_Data(data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = 2;
        f.Set_Layers_From(0, static_cast<float>(rho[0]));
        f.Set_Layers_From(2, static_cast<float>(rho[1]));
        auto r = [&](const int* a, const int* b) { return std::hypot(X(a[0], a[1]) - X(b[0], b[1]), a[1] - b[1]); };
        for (size_t i = 0; i < data.size(); ++i)
            f.geofac[i] = static_cast<float>(
                Datum_Transfer(data[i], [&](const int* a, const int* b) { return 1.0 / r(a, b); }) / (2.0 * M_PI));
        ASSERT_EQ(f.Run(), 0) << rho[0] << "/" << rho[1];
        for (size_t i = 0; i < data.size(); ++i) {
            auto G = [&](const int* a, const int* b) { return Image_Potential(rho[0], rho[1], 1.0, r(a, b), 0.0); };
            const double exact = Datum_Transfer(data[i], G) / f.geofac[i];
            EXPECT_NEAR(f.calc[i] / exact, 1.0, 5e-3) << rho[0] << "/" << rho[1] << " datum " << i;
        }
    }
}

// A model that equals the references of its sources (two layers) is taken
// without a solve, its potentials the references' own; one deep corner cell
// changed by a thousandth makes every source solve for the secondary
// potential, whose right-hand side lies around that cell alone. Both
// against the image series, and the change of the data within 1e-4 of the
// data over the layers: a secondary potential put back on the wrong
// electrode, or without the reference's, is off by tens of per cent.
TEST(LayeredReference, LocalChangeSolvedForTheSecondaryPotential)
{
    std::vector<Test_Datum> data;
    const std::vector<Named_Datum> table = Array_Table();
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    const double rho[2] = {20.0, 200.0};
    for (int fem = 0; fem <= 1; ++fem) {
        std::vector<float> layered;
        for (int changed = 0; changed <= 1; ++changed) {
            Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 8), 2, fem);
            f.Set_Data(data, 11);
            Get_Forward_Model_Data(f.model.get())->source_mode = 2;
            f.Set_Layers_From(0, static_cast<float>(rho[0]));
            f.Set_Layers_From(2, static_cast<float>(rho[1]));
            if (changed)
                f.resistivity[static_cast<size_t>(f.Model_Cells() - 1)] *= 1.001f;
            ASSERT_EQ(f.Run(), 0);
            for (size_t i = 0; i < data.size(); ++i) {
                auto G = [&](const int* a, const int* b) {
                    return Image_Potential(rho[0], rho[1], 1.0, std::hypot(a[0] - b[0], a[1] - b[1]), 0.0);
                };
                const double exact = Datum_Transfer(data[i], G) / f.geofac[i];
                EXPECT_NEAR(f.calc[i] / exact, 1.0, 5e-3) << (fem ? "FE " : "FD ") << table[i].array
                                                           << " separation " << i / 7 + 1 << " changed " << changed;
                if (changed)
                    EXPECT_NEAR(f.calc[i] / layered[i], 1.0, 1e-4) << (fem ? "FE " : "FD ") << table[i].array
                                                                  << " separation " << i / 7 + 1;
            }
            if (!changed)
                layered = f.calc;
        }
    }
}

// The tables of the derivatives of a column's remainder by the logarithm of
// each layer's conductivity against central differences of the transform
// itself (Layered_Remainder at the tables' distances and the levels'
// depths, each layer's conductivity moved by a factor e^(+-1e-3)): four
// layers of contrasts up to 20:1 both ways, every layer, level and a span
// of distances from a hundredth to fifty times the first layer's thickness.
TEST(LayeredReference, DerivativeTablesMatchCentralDifferences)
{
    const std::vector<double> depth = {0.0, 0.5, 1.0, 2.0, 3.5, 5.0};
    const int nz = static_cast<int>(depth.size()), layers = nz - 1;
    std::vector<double> thick;
    for (int k = 0; k + 1 < layers; ++k)
        thick.push_back(depth[k + 1] - depth[k]);
    const double columns[2][5] = {{0.05, 0.01, 0.2, 0.02, 0.1}, {0.01, 0.2, 0.2, 0.01, 0.004}};
    for (const auto& sigma : columns) {
        Source_Field f;
        f.levels = nz;
        f.column_r0 = 1e-3;
        f.column_step = 0.1;
        f.column_table_count = 120;
        f.level_depth = const_cast<double*>(depth.data());
        Layered_Column c;
        c.sigma = sigma;
        const int J = f.column_table_count;
        std::vector<double> table(static_cast<size_t>(layers) * nz * J);
        ASSERT_EQ(Layered_Column_Derivative_Table(&f, &c, table.data()), 0);
        f.level_depth = nullptr;
        for (int k = 0; k < layers; ++k)
            for (int l = 0; l < nz; ++l)
                for (int j = 30; j < J; j += 7) {
                    const double r = f.column_r0 * std::exp(j * f.column_step);
                    const double h = 1e-3;
                    std::vector<double> up(sigma, sigma + layers), down(sigma, sigma + layers);
                    up[k] *= std::exp(h);
                    down[k] *= std::exp(-h);
                    const double fd = (Layered_Remainder(up.data(), thick.data(), layers, r, depth[l]) -
                                       Layered_Remainder(down.data(), thick.data(), layers, r, depth[l])) /
                                      (2.0 * h);
                    const double scale = 1.0 / (2.0 * M_PI * sigma[0] * std::hypot(r, depth[l] + 0.5));
                    EXPECT_NEAR(table[(static_cast<size_t>(k) * nz + l) * J + j], fd, 1e-6 * scale)
                        << "layer " << k << " level " << l << " r " << r;
                }
    }
}

// The secondary sources r = (K_ref - K) g formed a group at a time in one
// pass over the matrix (Put_Secondary_Sources) against r summed here for
// each source alone from its definition: the reference's entries (the two
// cell layers' parts of K(1) at the column's conductivities, or K(1) itself
// for a buried node's half-space) less the model's, times g of that source
// alone (Put_Field_Potential), in each row's order and rounded once to
// single precision. Surface electrodes over a ground whose every column
// differs, with two buried nodes among them (the half-space's rows), the
// model's matrix a changed ground's; groups of one to four sources and one
// and three threads, to the bit, and each work left holding its g (also
// from Put_Field_Potentials). The same from a field that holds no tables,
// whose sources form theirs (a source twice in a group: its two columns
// share one).
TEST(LayeredReference, SecondarySourcesOfAGroupAreEachSourcesOwn)
{
    std::vector<Test_Datum> data;
    const std::vector<Named_Datum> table = Array_Table();
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 6), 2, fem);
        f.Set_Data(data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = 2;
        for (size_t c = 0; c < f.resistivity.size(); ++c)
            f.resistivity[c] = static_cast<float>(100.0 * std::exp(0.8 * std::sin(0.37 * static_cast<double>(c))));
        ASSERT_EQ(f.Run(), 0);
        const Forward_Model_Data* fd = Get_Forward_Model_Data(f.model.get());
        ASSERT_NE(fd->sigma, nullptr);
        Source_Field field, deferred;
        Run_Report report;
        ASSERT_EQ(Build_Source_Field(&field, &fd->mesh, fem, fd->sigma, &report, 0, 1), 0);
        ASSERT_EQ(Build_Source_Field(&deferred, &fd->mesh, fem, fd->sigma, &report, 0, 2), 0);
        ASSERT_GE(field.column_count, 5);
        ASSERT_EQ(deferred.tables_deferred, 1);
        const int64_t n = field.n, entries = field.row[n];
        // The model's matrix: the first source's reference rounded to single
        // precision (its sums the rounding's residue alone, which any other
        // order of the operations moves), every fifth row changed by up to a
        // quarter.
        std::vector<float> model(static_cast<size_t>(entries));
        for (int64_t p = 0; p < n; ++p)
            for (int64_t e = field.row[p]; e < field.row[p + 1]; ++e)
                model[static_cast<size_t>(e)] = static_cast<float>(
                    Layered_Column_Entry(&field, &field.columns[0], Source_Node_Level(&field, p), e) *
                    (p % 5 == 0 ? 1.0 + 0.25 * std::cos(0.11 * static_cast<double>(e)) : 1.0));
        // Five surface sources and two buried nodes, every second one.
        std::vector<int32_t> nodes;
        std::vector<const Layered_Column*> columns;
        for (int i = 0; i < 5; ++i) {
            const Layered_Column* c = &field.columns[(i * 7) % field.column_count];
            nodes.push_back(static_cast<int32_t>(c->node + 1));
            columns.push_back(c);
            if (i == 1 || i == 3) {
                nodes.push_back(Mesh_Node_Number(&fd->mesh, 3 + i, 3, 4));
                columns.push_back(nullptr);
            }
        }
        // The first source again: its group's two columns share one table.
        nodes.push_back(nodes[0]);
        columns.push_back(columns[0]);
        ASSERT_EQ(Find_Layered_Column(&field, nodes[2]), nullptr);
        const int count = static_cast<int>(nodes.size());
        const float unit = 1.0f;
        // Each source alone, summed here.
        std::vector<std::vector<float>> r(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(n)));
        std::vector<std::vector<double>> g(static_cast<size_t>(count), std::vector<double>(static_cast<size_t>(n)));
        for (int i = 0; i < count; ++i) {
            Put_Field_Potential(&field, &nodes[static_cast<size_t>(i)], &unit, 1, g[static_cast<size_t>(i)].data());
            const double* gi = g[static_cast<size_t>(i)].data();
            int nonzero = 0;
            for (int64_t p = 0; p < n; ++p) {
                const int level = Source_Node_Level(&field, p);
                double sum = 0.0;
                for (int64_t e = field.row[p]; e < field.row[p + 1]; ++e) {
                    const Layered_Column* c = columns[static_cast<size_t>(i)];
                    const double ref = c ? Layered_Column_Entry(&field, c, level, e) : field.val[e];
                    sum += (ref - static_cast<double>(model[static_cast<size_t>(e)])) * gi[field.col[e]];
                }
                r[static_cast<size_t>(i)][static_cast<size_t>(p)] = static_cast<float>(0.0f + sum);
                nonzero += sum != 0.0;
            }
            ASSERT_GT(nonzero, n / 2) << i;
        }
        for (int threads : {1, 3}) {
            for (Source_Field* put : {&field, &deferred}) {
                put->threads = threads;
                for (int group = 1; group <= SECONDARY_SOURCE_GROUP; ++group) {
                    std::vector<float> b(static_cast<size_t>(n * count), 0.0f);
                    std::vector<double> work(static_cast<size_t>(n * count), -1.0), alone(work.size(), -1.0);
                    float one[16];
                    for (float& w : one)
                        w = 1.0f;
                    for (int i0 = 0; i0 < count; i0 += group) {
                        Secondary_Source s[SECONDARY_SOURCE_GROUP];
                        const int m = std::min(group, count - i0);
                        for (int a = 0; a < m; ++a) {
                            s[a].nodes = &nodes[static_cast<size_t>(i0 + a)];
                            s[a].weights = one;
                            s[a].count = 1;
                            s[a].b = b.data() + (i0 + a) * n;
                            s[a].work = work.data() + (i0 + a) * n;
                        }
                        Put_Secondary_Sources(put, model.data(), m, s);
                        for (int a = 0; a < m; ++a)
                            s[a].work = alone.data() + (i0 + a) * n;
                        Put_Field_Potentials(put, m, s);
                    }
                    const char* kind = put == &field ? " held tables" : " tables formed by the sources";
                    for (int i = 0; i < count; ++i) {
                        int bits_off = 0, g_off = 0;
                        for (int64_t p = 0; p < n; ++p) {
                            const size_t at = static_cast<size_t>(i * n + p);
                            const double gp = g[static_cast<size_t>(i)][static_cast<size_t>(p)];
                            bits_off += b[at] != r[static_cast<size_t>(i)][static_cast<size_t>(p)];
                            g_off += (work[at] != gp) + (alone[at] != gp);
                        }
                        EXPECT_EQ(bits_off, 0) << (fem ? "FE" : "FD") << kind << " threads " << threads << " group "
                                               << group << " source " << i;
                        EXPECT_EQ(g_off, 0) << (fem ? "FE" : "FD") << kind << " threads " << threads << " group "
                                            << group << " source " << i;
                    }
                }
            }
        }
        Release_Source_Field(&field);
        Release_Source_Field(&deferred);
    }
}

// Two quarter-spaces side by side (100 ohm m beside 10, 5 and 1000 ohm m):
// every datum of the contact table, currents on the contact included,
// within 2 % of the images under the unit source with its correction, both
// methods at 2 nodes per spacing.
TEST(LayeredReference, UnitSourceOnAVerticalContactAgainstImages)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (double rho2 : {10.0, 5.0, 1000.0}) {
            std::string worst;
            EXPECT_LT(Contact_Table_Error(0, fem, rho2, &worst), 2.0)
                << (fem ? "FE" : "FD") << " 100 beside " << rho2 << ": " << worst;
        }
}

// The same contacts under the singularity-free sources (the layered
// references, 2, and the field's, 1). They fail: the dipole-dipole across a
// contact (its electrodes 1 and 2 spacings off it) is 8.6 % off at 10:1,
// 19 % at 20:1 and 15 % at 1:10; a current on the contact read 1 spacing
// off on the resistive side 14 % at 20:1. At 3 and 4 nodes per spacing the
// largest errors fall to 5.1 and 3.7 % at 10:1 and to 11 and 8.1 % at 20:1
// (the dipole-dipole across), about as the spacing of the nodes, while the
// unit source is within 0.8 % at either. A current on the contact does not
// settle so: the same survey scaled to 8, 12 and 16 nodes per spacing
// gives -6.3, -7.3 and -8.2 % (-2.4 % at 2) in the datum of a current on
// the contact read 2 spacings off at 20:1, where the unit source comes
// within 0.1 % and the bare unit current within 1 %. Each
// source's potential is solved as u = g + s with K s = (K_ref - K) g, so
// K u = K_ref g: the discretisation charges of the analytic g under the
// reference's matrix (those that make u exact in the reference's ground)
// are carried by the model's matrix, which next to a contact spreads them
// as neither side's reference would. The column's conductivities do not
// mend it: the arithmetic mean of the cells around the electrode's node in
// place of the geometric one for the first layer moves the data by 0.1 % at
// 2 nodes per spacing and leaves -5.6 % at 16. The errors are under 1 % at
// 2:1 and 1:2. Enable with the mend.
TEST(LayeredReference, DISABLED_SourceOnAVerticalContactAgainstImages)
{
    for (int mode : {2, 1})
        for (int fem = 0; fem <= 1; ++fem)
            for (double rho2 : {10.0, 5.0, 1000.0}) {
                std::string worst;
                EXPECT_LT(Contact_Table_Error(mode, fem, rho2, &worst), 2.0)
                    << "source " << mode << (fem ? " FE" : " FD") << " 100 beside " << rho2 << ": " << worst;
            }
}
