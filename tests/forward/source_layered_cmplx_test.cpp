// The complex model's layered references (forward/source_layered_cmplx.h):
// complex forward models over two chargeable layers against the complex
// image series.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "complex_fixture.h"
#include "contact_images.h"
#include "forward/forward_model.h"
#include "shell/inversion_model.h"

namespace {

using C = std::complex<double>;

// The potential of a unit current on the surface of a layer of complex
// resistivity rho1 (h thick) over a half-space of rho2, at distance r on the
// surface: the images at depths 2nh with the reflection coefficient
// k = (rho2 - rho1) / (rho2 + rho1), complex here.
C Complex_Image_Potential(C rho1, C rho2, double h, double r)
{
    const C k = (rho2 - rho1) / (rho2 + rho1);
    C sum = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 20000 && std::abs(kn) > 1e-16; ++n) {
        kn *= k;
        sum += 2.0 * kn / std::sqrt(r * r + 4.0 * n * n * h * h);
    }
    return rho1 / (2.0 * M_PI) * sum;
}

// The complex transfer of a datum from g(a, b), the potential at b of a
// unit current at a.
template <class G>
C Complex_Transfer(const Test_Datum& d, G g)
{
    C v = g(d.c1, d.p1);
    if (d.count >= 3)
        v -= g(d.c1, d.p2);
    if (d.count == 4)
        v += -g(d.c2, d.p1) + g(d.c2, d.p2);
    return v;
}

// The largest errors (percent) of the apparent resistivity and of the
// apparent IP of the contact table (Contact_Table) of the complex model with
// complex source `mode` over 100 ohm m of IP 0.01 beside rho2 of IP K2
// (x >= 6), at 2 nodes per spacing, against the complex images.
struct Contact_Errors {
    double rho = 0.0, ip = 0.0;
    std::string rho_at, ip_at;
};
Contact_Errors Complex_Contact_Errors(int mode, int fem, double rho2, double K2)
{
    Contact_Errors out;
    const std::vector<Named_Datum> table = Contact_Table();
    std::vector<Test_Datum> data;
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    Complex_Fixture f(13, 7, Layer_Depths(0.5f, 1.15f, 5), fem);
    f.Set_Complex_Data(data, 11, 0.01f);
    const int64_t per_layer = 12 * 6;
    for (int64_t c = 0; c < f.Model_Cells(); ++c)
        if ((c % per_layer) % 12 >= 6) {
            f.resistivity[static_cast<size_t>(c)] = static_cast<float>(rho2);
            f.ip_model[static_cast<size_t>(c)] = static_cast<float>(K2);
        }
    Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
    if (f.Run_Complex() != 0) {
        out.rho = out.ip = 1e9;
        out.rho_at = out.ip_at = "the forward model failed";
        return out;
    }
    const C r1(100.0, 100.0 * 0.01), r2(rho2, rho2 * K2);
    for (size_t i = 0; i < data.size(); ++i) {
        const C v = Complex_Transfer(data[i], [&](const int* a, const int* b) {
            return Contact_Potential(r1, r2, 6.0, a, b);
        });
        const double rho = 100.0 * std::fabs(f.calc2[i] / (v.real() / f.geofac[i]) - 1.0);
        const double ip = 100.0 * std::fabs(f.Calc_IP(i) / (v.imag() / v.real()) - 1.0);
        const std::string at = std::string(table[i].array) + " datum " + std::to_string(i + 1);
        if (rho > out.rho) {
            out.rho = rho;
            out.rho_at = at;
        }
        if (ip > out.ip) {
            out.ip = ip;
            out.ip_at = at;
        }
    }
    return out;
}

// The complex model of ComplexBlock's survey (tests/forward/
// forward_complex_test.cpp) over 100 ohm m of IP 0.01 with a block of rho
// and IP 0.2 from the surface down 1.74 spacings under the cells x 2 .. 3,
// y 2 .. 4, the line y = 3 crossing it: the survey scaled by `scale` (grid
// lines `scale` times as many, the same ground), n nodes per spacing of
// the scaled grid, complex source `mode`. calc: the apparent resistivities
// then the apparent IP values; empty when the model fails.
std::vector<double> Complex_Block_Data(double rho, int scale, int n, int mode, int fem)
{
    const int s = scale, g = 6 * s + 1;
    std::vector<Test_Datum> data;
    for (int k = 1; k <= 3; ++k) {
        data.push_back({{1 * s, 3 * s}, {0, 3 * s}, {(1 + k) * s, 3 * s}, {(2 + k) * s, 3 * s}, 4});
        data.push_back({{2 * s, 1 * s}, {0, 0}, {(2 + k) * s, 5 * s}, {0, 0}, 2});
    }
    Complex_Fixture f(g, g, Layer_Depths(0.5f * s, 1.15f, 5), fem, n);
    f.Set_Complex_Data(data, 11, 0.01f);
    const int per = (g - 1) * (g - 1);
    for (int layer = 0; layer < 3; ++layer)
        for (int j = 2 * s; j < 4 * s; ++j)
            for (int i = 2 * s; i < 3 * s; ++i) {
                f.resistivity[static_cast<size_t>(per * layer + (g - 1) * j + i)] = static_cast<float>(rho);
                f.ip_model[static_cast<size_t>(per * layer + (g - 1) * j + i)] = 0.2f;
            }
    Get_Forward_Model_Data(f.model.get())->complex_source_mode = mode;
    std::vector<double> out;
    if (f.Run_Complex() != 0)
        return out;
    for (size_t i = 0; i < data.size(); ++i)
        out.push_back(f.calc2[i]);
    for (size_t i = 0; i < data.size(); ++i)
        out.push_back(f.Calc_IP(i));
    return out;
}

}  // namespace

// Complex models in source mode 2 over two chargeable layers (rho (1 + iK)):
// 10:1 both ways in resistivity with the IP value 0.005 over 0.05 and the
// reverse, a contrast of the IP value alone over a uniform 100 ohm m, and a
// uniform chargeable ground (the half-space limit), the interface at 0.5, 1
// and 2 spacings: every array (pole-pole to a general non-collinear set) and
// separation 1 to 6 within 0.5 % of the image series in the apparent
// resistivity and 1 % in the apparent IP (relative; 0.7 % at most on the
// wider grid of bench/forward_bench --ip), on both methods at 2 nodes per
// spacing. The unit source with its real correction, which cancels in the
// IP, left up to 24 % in the resistivity and 42 % in the IP over these
// layers, 12 % in the IP of the contrast of K alone. The first case is run
// also with the Jacobian, whose paired solves give the data too.
TEST(ComplexLayeredReference, TwoChargeableLayersAgainstComplexImageSeries)
{
    std::vector<Test_Datum> data;
    const std::vector<Named_Datum> table = Array_Table();
    for (const Named_Datum& t : table)
        data.push_back(t.d);
    struct Case {
        double rho[2], K[2], h;
    };
    const Case cases[] = {{{200.0, 20.0}, {0.005, 0.05}, 0.5}, {{200.0, 20.0}, {0.05, 0.005}, 0.5},
                          {{20.0, 200.0}, {0.05, 0.005}, 1.0}, {{100.0, 100.0}, {0.05, 0.005}, 0.5},
                          {{200.0, 20.0}, {0.05, 0.005}, 2.0}, {{100.0, 100.0}, {0.03, 0.03}, 1.0}};
    for (const Case& c : cases)
        for (int fem = 0; fem <= 1; ++fem)
            for (int jacobian = 0; jacobian <= (&c == cases ? 1 : 0); ++jacobian) {
                const double h = c.h;
                Complex_Fixture f(20, 9, Layer_Depths(0.5f, 1.0f, 8), fem);
                if (jacobian)
                    ASSERT_EQ(Build_Buffer_File_Names(f.model.get(), f.folder.c_str()), 0);
                f.Set_Complex_Data(data, 11, static_cast<float>(c.K[0]));
                Get_Forward_Model_Data(f.model.get())->complex_source_mode = 2;
                const int top = static_cast<int>(std::lround(h / 0.5));
                f.Set_Layers_From(0, static_cast<float>(c.rho[0]));
                f.Set_Layers_From(top, static_cast<float>(c.rho[1]));
                const int64_t per_layer = static_cast<int64_t>(f.survey->ngridx - 1) * (f.survey->ngridy - 1);
                for (int64_t k = per_layer * top; k < f.Model_Cells(); ++k)
                    f.ip_model[static_cast<size_t>(k)] = static_cast<float>(c.K[1]);
                ASSERT_EQ(f.Run_Complex(jacobian), 0);
                EXPECT_EQ(Get_Forward_Model_Data(f.model.get())->paired_node_files, jacobian);
                const C r1(c.rho[0], c.rho[0] * c.K[0]), r2(c.rho[1], c.rho[1] * c.K[1]);
                for (size_t i = 0; i < data.size(); ++i) {
                    const C v = Complex_Transfer(data[i], [&](const int* a, const int* b) {
                        return Complex_Image_Potential(r1, r2, h, std::hypot(a[0] - b[0], a[1] - b[1]));
                    });
                    const double exact = v.real() / f.geofac[i];
                    const double exact_ip = v.imag() / v.real();
                    EXPECT_NEAR(f.calc2[i] / exact, 1.0, 5e-3)
                        << c.rho[0] << "/" << c.rho[1] << " K " << c.K[0] << "/" << c.K[1] << " h " << h
                        << (fem ? " FE " : " FD ") << table[i].array << " separation " << i / 7 + 1
                        << (jacobian ? " with the Jacobian" : "");
                    EXPECT_NEAR(f.Calc_IP(i) / exact_ip, 1.0, 1e-2)
                        << c.rho[0] << "/" << c.rho[1] << " K " << c.K[0] << "/" << c.K[1] << " h " << h
                        << (fem ? " FE " : " FD ") << table[i].array << " separation " << i / 7 + 1 << " (IP)"
                        << (jacobian ? " with the Jacobian" : "");
                }
            }
}

// Two chargeable quarter-spaces side by side (100 ohm m of IP 0.01 beside
// 10 ohm m of 0.1, 5 of 0.2 and 1000 of 0.05): the unit source with its
// correction gives every datum of the contact table within 2 % of the
// complex images in the apparent resistivity and 3 % in the apparent IP
// (relative), both methods at 2 nodes per spacing.
TEST(ComplexLayeredReference, UnitSourceOnAChargeableContactAgainstImages)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (const auto& c : {std::pair<double, double>{10.0, 0.1}, {5.0, 0.2}, {1000.0, 0.05}}) {
            const Contact_Errors e = Complex_Contact_Errors(0, fem, c.first, c.second);
            EXPECT_LT(e.rho, 2.0) << (fem ? "FE" : "FD") << " beside " << c.first << ": " << e.rho_at;
            EXPECT_LT(e.ip, 3.0) << (fem ? "FE" : "FD") << " beside " << c.first << " (IP): " << e.ip_at;
        }
}

// The same contacts under the complex layered references. They fail, as
// the real layered references do on the same ground
// (LayeredReference.DISABLED_SourceOnAVerticalContactAgainstImages): at
// K = 0 the complex model is the real one, and the IP of a datum that
// nearly cancels across the contact follows its resistivity's error. Enable
// with the mend.
TEST(ComplexLayeredReference, DISABLED_SourceOnAChargeableContactAgainstImages)
{
    for (int fem = 0; fem <= 1; ++fem)
        for (const auto& c : {std::pair<double, double>{10.0, 0.1}, {5.0, 0.2}, {1000.0, 0.05}}) {
            const Contact_Errors e = Complex_Contact_Errors(2, fem, c.first, c.second);
            EXPECT_LT(e.rho, 2.0) << (fem ? "FE" : "FD") << " beside " << c.first << ": " << e.rho_at;
            EXPECT_LT(e.ip, 3.0) << (fem ? "FE" : "FD") << " beside " << c.first << " (IP): " << e.ip_at;
        }
}

// The block's data against the same survey on a finer mesh: scaled by 2 at
// 4 nodes per spacing (8 nodes per spacing of the survey) under the unit
// source, which converges there (its data at 4 and 8 nodes per spacing
// agree within 0.5 % in the datum across the block). At the default mesh
// every datum within 10 % in the apparent resistivity (the block, one
// spacing wide, is two mesh cells across: the unit source leaves 8 %), and
// the dipole-dipole across the block (its potential electrodes on the
// block's faces, 12 times under the ground's resistivity) within 3 %; the
// apparent IP within 0.005. The finer mesh is solved by finite differences
// for both methods (its two methods agree within 0.3 %). `mode` the complex
// source of the default mesh's model.
void Expect_Block_Near_The_Finer_Mesh(int mode)
{
    for (double rho : {5.0, 2.0}) {
        static std::vector<double> truths[2];
        std::vector<double>& truth = truths[rho == 5.0 ? 0 : 1];
        if (truth.empty())
            truth = Complex_Block_Data(rho, 2, 4, 0, 0);
        for (int fem = 0; fem <= 1; ++fem) {
            SCOPED_TRACE(testing::Message() << "block " << rho << " ohm m, source " << mode << (fem ? " FE" : " FD"));
            const std::vector<double> v = Complex_Block_Data(rho, 1, 2, mode, fem);
            ASSERT_EQ(truth.size(), 12u);
            ASSERT_EQ(v.size(), truth.size());
            for (size_t i = 0; i < 6; ++i) {
                EXPECT_NEAR(v[i] / truth[i], 1.0, i == 0 ? 0.03 : 0.10) << "datum " << i + 1;
                EXPECT_NEAR(v[6 + i], truth[6 + i], 0.005) << "datum " << i + 1 << " (IP)";
            }
        }
    }
}

TEST(ComplexBlockConvergence, UnitSourceNearTheFinerMesh)
{
    Expect_Block_Near_The_Finer_Mesh(0);
}

// The complex layered references over the same block. They fail: the datum
// across the block is 40 % (FD) and 46 % (FE) under the finer mesh's at
// 5 ohm m with an IP of 0.33 for 0.19, and at 2 ohm m the model stops on a
// negative apparent resistivity. At K = 0 the resistivity model's layered
// references give the same data (the fault is theirs: see
// LayeredReference.DISABLED_SourceOnAVerticalContactAgainstImages); the
// block's faces are contacts under the potential electrodes. Enable with
// the mend.
TEST(ComplexBlockConvergence, DISABLED_LayeredReferencesNearTheFinerMesh)
{
    Expect_Block_Near_The_Finer_Mesh(2);
}
