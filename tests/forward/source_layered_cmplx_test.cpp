// The complex model's layered references (forward/source_layered_cmplx.h):
// complex forward models over two chargeable layers against the complex
// image series.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "complex_fixture.h"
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
