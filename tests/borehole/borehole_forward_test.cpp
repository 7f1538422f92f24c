// The borehole forward model against the buried-source solution of a
// homogeneous half-space, reciprocity, scaling, the two discretisations
// against each other, and the Jacobian against finite differences.
#include <algorithm>
#include <cmath>
#include <utility>

#include "run_report_capture.h"
#include "borehole/borehole_forward.h"
#include "inversion/iteration_steps.h"
#include "borehole_fixture.h"
#include "jacobian/time_lapse_jacobian.h"
#include "inversion/lsq3d.h"
#include "shell/binary_io.h"

namespace {

// Two holes 2 apart on a 9 x 5 grid, electrodes 1 to 8 units deep.
const std::vector<Bore_Hole> Two_Holes = {{3, 2, {1, 2, 3, 4, 5, 6, 7, 8}}, {5, 2, {1, 2, 3, 4, 5, 6, 7, 8}}};

Bore_Point A(double z)
{
    return {3, 2, z};
}
Bore_Point B(double z)
{
    return {5, 2, z};
}

// Cross-hole data of 2, 3 and 4 electrodes, and reciprocal twins (current
// and potential pairs exchanged) of three of them.
const std::vector<Bore_Datum> Cross_Data = {
    {2, A(4), {}, B(4), {}},
    {2, B(4), {}, A(4), {}},
    {2, A(2), {}, B(6), {}},
    {2, B(6), {}, A(2), {}},
    {3, A(4), {}, B(3), B(6)},
    {3, A(5), {}, B(4), B(8)},
    {4, A(3), A(6), B(4), B(5)},
    {4, B(4), B(5), A(3), A(6)},
    {4, A(2), A(7), B(3), B(6)},
};

class Bore_Forward : public Bore_Test {
protected:
    bool Read_Cross()
    {
        return Read("cross.dat",
                    Bore_Data_File(9, 5, Two_Holes, Padded(Cross_Data, Two_Holes), [](int) { return 100.0; }));
    }
    std::vector<float> Uniform(float rho) const { return std::vector<float>(static_cast<size_t>(Cells()), rho); }
    // A conductive block of 10 ohm m between the holes from 3 to 6 deep in
    // 100 ohm m.
    std::vector<float> Block_Model() const
    {
        std::vector<float> res = Uniform(100.0f);
        const Survey_Data& s = Survey_Data_1;
        const int cx = s.ngridx - 1, cy = s.ngridy - 1;
        for (int k = 3; k < 6; ++k)
            for (int j = 1; j < 3; ++j)
                for (int i = 3; i < 5; ++i)
                    res[static_cast<size_t>(i + cx * (j + cy * k))] = 10.0f;
        return res;
    }
    // The Jacobian of model (the data-order rows of grrowt) into *J, and the
    // columns of the checked cells against central differences of the
    // forward model in the logarithms of data and cell resistivity.
    void Check_Jacobian_Columns(const std::vector<float>& model, std::initializer_list<int> checked,
                                std::vector<float>* J)
    {
        Inversion_Model& m = Inversion_Model_1;
        const int n = Survey_Data_1.num_data;
        const int64_t cells = Cells();
        const int fem = static_cast<int>(m.use_fem);
        std::vector<float> calc;
        const std::string path = buffer_folder + "bore_jacobian.bin";
        ASSERT_EQ(Forward(model, &calc, path.c_str()), 0) << "fem " << fem;
        J->assign(static_cast<size_t>(n * cells), 0.0f);
        {
            FILE* f = Open_Buffer_File(m.buffer_file_names[0], "rb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(Fread_Float32(f, J->data(), n * cells), n * cells);
            fclose(f);
        }
        const double h = 0.02;
        for (int cell : checked) {
            std::vector<float> lnv[2];
            for (int k = 0; k < 2; ++k) {
                std::vector<float> changed = model;
                changed[static_cast<size_t>(cell)] = static_cast<float>(model[cell] * std::exp(k == 0 ? h : -h));
                ASSERT_EQ(Forward(changed, &lnv[k]), 0);
            }
            for (int i = 0; i < n; ++i) {
                const double numeric = (std::log(lnv[0][i]) - std::log(lnv[1][i])) / (2 * h);
                const double analytic = (*J)[static_cast<size_t>(i * cells + cell)];
                EXPECT_NEAR(analytic, numeric, 2e-3 + 0.02 * std::fabs(numeric))
                    << "fem " << fem << " datum " << i + 1 << " cell " << cell;
            }
        }
    }
};

// The apparent resistivity of every datum over a homogeneous ground is the
// ground's: the geometric factors are those of buried electrodes with their
// images above the surface.
TEST_F(Bore_Forward, HomogeneousGroundGivesItsResistivity)
{
    ASSERT_TRUE(Read_Cross()) << why;
    for (int fem : {0, 1}) {
        Inversion_Model_1.use_fem = static_cast<uint32_t>(fem);
        std::vector<float> calc;
        float rms = 0;
        Start_Box_Recording();
        ASSERT_EQ(Forward(Uniform(100.0f), &calc, nullptr, &rms), 0)
            << "fem " << fem << (Recorded_Boxes().empty() ? "" : Recorded_Boxes()[0].text);
        for (size_t i = 0; i < calc.size(); ++i)
            EXPECT_NEAR(calc[i], 100.0f, 1.0f) << "fem " << fem << " datum " << i + 1;
        // The observed values are 100: the misfit is that of the errors.
        EXPECT_LT(rms, 0.03f);
    }
}

// In-hole arrays at separation 1 (pole-pole, pole-dipole, Wenner,
// dipole-dipole) and the closest cross-hole sets over 100 ohm m: the
// potentials of buried electrodes, whose closest values a unit source at the
// electrode node leaves 6-19 % off at this mesh, give the ground's
// resistivity to 1 %.
TEST_F(Bore_Forward, InHoleArraysOverAUniformGround)
{
    const std::vector<Bore_Datum> in_hole = {
        {2, A(4), {}, A(5), {}},          {2, A(2), {}, A(3), {}},
        {3, A(3), {}, A(4), A(5)},        {3, A(6), {}, A(5), A(4)},
        {4, A(3), A(6), A(4), A(5)},      {4, A(2), A(5), A(3), A(4)},
        {4, A(2), A(3), A(4), A(5)},      {4, A(5), A(6), A(7), A(8)},
        {2, A(4), {}, B(4), {}},          {4, A(3), A(4), B(3), B(4)},
    };
    ASSERT_TRUE(Read("inhole.dat", Bore_Data_File(9, 5, Two_Holes, Padded(in_hole, Two_Holes), [](int) {
                         return 100.0;
                     }))) << why;
    for (int fem : {0, 1}) {
        Inversion_Model_1.use_fem = static_cast<uint32_t>(fem);
        std::vector<float> calc;
        Start_Box_Recording();
        ASSERT_EQ(Forward(Uniform(100.0f), &calc), 0)
            << "fem " << fem << (Recorded_Boxes().empty() ? "" : Recorded_Boxes()[0].text);
        for (size_t i = 0; i < calc.size(); ++i)
            EXPECT_NEAR(calc[i], 100.0f, 1.0f) << "fem " << fem << " datum " << i + 1;
    }
}

// Potential at depth zb, horizontal distance r, of a unit current at depth
// za in a two-layer earth (rho1 down to h over rho2): the image series of
// buried sources, summed to convergence.
double Two_Layer_Buried(double r, double za, double zb, double rho1, double rho2, double h)
{
    constexpr double PI = 3.14159265358979323846;
    const double k = (rho2 - rho1) / (rho2 + rho1);
    auto f = [r](double d) { return 1.0 / std::sqrt(r * r + d * d); };
    if (za >= h && zb < h)
        std::swap(za, zb);
    double sum = 0.0;
    if (za < h && zb < h) {
        sum = f(zb - za) + f(zb + za);
        double kn = 1.0;
        for (int n = 1; n < 4000 && std::fabs(kn) > 1e-14; ++n) {
            kn *= k;
            sum += kn * (f(zb - za + 2 * n * h) + f(zb + za + 2 * n * h) + f(zb - za - 2 * n * h) +
                         f(zb + za - 2 * n * h));
        }
        return rho1 * sum / (4 * PI);
    }
    if (za < h) {
        double kn = 1.0;
        for (int n = 0; n < 4000 && std::fabs(kn) > 1e-14; ++n, kn *= k)
            sum += kn * (f(zb - za + 2 * n * h) + f(zb + za + 2 * n * h));
        return rho1 * (1 + k) * sum / (4 * PI);
    }
    double kn = 1.0, series = 0.0;
    for (int n = 0; n < 4000 && std::fabs(kn) > 1e-14; ++n, kn *= k)
        series += kn * f(zb + za + 2 * n * h);
    sum = f(zb - za) - k * f(zb + za - 2 * h) + (1 - k * k) * series;
    return rho2 * sum / (4 * PI);
}

double Bore_Transfer(const Bore_Datum& d, double rho1, double rho2, double h)
{
    auto G = [&](const Bore_Point& a, const Bore_Point& b) {
        return Two_Layer_Buried(std::hypot(a.x - b.x, a.y - b.y), a.z, b.z, rho1, rho2, h);
    };
    double v = G(d.c1, d.p1);
    if (d.count >= 3)
        v -= G(d.c1, d.p2);
    if (d.count == 4)
        v += G(d.c2, d.p2) - G(d.c2, d.p1);
    return v;
}

// Index of the datum with d's current and potential electrodes in either
// order within each pair (the apparent resistivity is the same); -1 when
// there is none.
int Find_Any_Order(const Bore_Datum& d)
{
    const Survey_Data& s = Survey_Data_1;
    auto at = [](const double* x, const double* y, const double* z, int i, const Bore_Point& p) {
        return x[i] + Bore_File_Origin[0] == p.x && y[i] + Bore_File_Origin[1] == p.y && z[i] == p.z;
    };
    for (int i = 0; i < s.num_data; ++i) {
        if (s.data_nelec[i] != d.count)
            continue;
        const bool c = d.count < 4 ? at(s.c1_x, s.c1_y, s.c1_z, i, d.c1)
                                   : (at(s.c1_x, s.c1_y, s.c1_z, i, d.c1) && at(s.c2_x, s.c2_y, s.c2_z, i, d.c2)) ||
                                         (at(s.c1_x, s.c1_y, s.c1_z, i, d.c2) && at(s.c2_x, s.c2_y, s.c2_z, i, d.c1));
        const bool p = d.count < 3 ? at(s.p1_x, s.p1_y, s.p1_z, i, d.p1)
                                   : (at(s.p1_x, s.p1_y, s.p1_z, i, d.p1) && at(s.p2_x, s.p2_y, s.p2_z, i, d.p2)) ||
                                         (at(s.p1_x, s.p1_y, s.p1_z, i, d.p2) && at(s.p2_x, s.p2_y, s.p2_z, i, d.p1));
        if (c && p)
            return i;
    }
    return -1;
}

// In-hole arrays above, below and across the interface of two layers at
// 10:1 both ways (the interface at 2 and at 4 units), and cross-hole sets,
// against the image series of buried sources in a two-layer earth. The
// pole-pole data were 5-11 % low while the mesh ended where the potential
// over a conductive layer still falls off slower than 1 / r. Every source
// within four node levels of the interface has the reference of the two
// half-spaces (the contact through it or beside it), whose potentials the
// mesh then carries to the rounding of the source's near zone. With the
// half-space reference for every electrode the data with an electrode on the
// interface were 7-42 % low; with it kept for the electrodes one and two
// spacings off the interface, the pole-dipole and dipole-dipole data at
// separation 1 beside the interface were 2.3-4.0 % high (finite
// differences) and 2.0-2.7 % (finite elements). What is left is largest for
// the long pole-pole data over the conductive layer (A(2) to B(7)).
const std::vector<Bore_Datum> Layered_Data = {
    {2, A(2), {}, A(3), {}},       {2, A(4), {}, A(5), {}},       {2, A(6), {}, A(7), {}},
    {2, A(3), {}, A(6), {}},       {3, A(2), {}, A(3), A(4)},     {3, A(3), {}, A(4), A(5)},
    {3, A(6), {}, A(5), A(4)},     {3, A(5), {}, A(6), A(7)},     {4, A(1), A(4), A(2), A(3)},
    {4, A(3), A(6), A(4), A(5)},   {4, A(5), A(8), A(6), A(7)},   {4, A(2), A(3), A(4), A(5)},
    {4, A(4), A(5), A(6), A(7)},   {2, A(4), {}, B(4), {}},       {2, A(4), {}, B(5), {}},
    {2, A(2), {}, B(7), {}},       {2, A(7), {}, B(7), {}},       {4, A(3), A(6), B(4), B(5)},
    {4, A(2), A(3), B(2), B(3)},   {4, A(6), A(7), B(6), B(7)},   {3, A(3), {}, B(4), B(6)},
};

TEST_F(Bore_Forward, LayeredGroundAgainstTheImageSeries)
{
    const std::vector<Bore_Datum>& data = Layered_Data;
    ASSERT_TRUE(Read("layered.dat", Bore_Data_File(9, 5, Two_Holes, Padded(data, Two_Holes), [](int) {
                         return 100.0;
                     }))) << why;
    const Survey_Data& s = Survey_Data_1;
    const int cx = s.ngridx - 1, cy = s.ngridy - 1;
    // The model layers end at the electrode depths 1, 2, ... 8.
    ASSERT_FLOAT_EQ(Inversion_Model_1.layer_depth[2], 2.0f);
    ASSERT_FLOAT_EQ(Inversion_Model_1.layer_depth[4], 4.0f);
    // The interface (model layers above it), the two resistivities, the
    // method and the largest error of any datum, in per cent.
    struct Layered_Case {
        int layer;
        double rho1, rho2;
        int fem;
        double bound;
    };
    const Layered_Case cases[] = {
        {2, 20, 200, 0, 0.6}, {2, 20, 200, 1, 0.6}, {2, 200, 20, 0, 0.2}, {2, 200, 20, 1, 0.2},
        {4, 20, 200, 0, 1.1}, {4, 20, 200, 1, 1.1}, {4, 200, 20, 0, 0.6}, {4, 200, 20, 1, 0.6},
    };
    for (const Layered_Case& t : cases) {
        const double h = t.layer;
        std::vector<float> res(static_cast<size_t>(Cells()));
        for (int64_t c = 0; c < Cells(); ++c)
            res[static_cast<size_t>(c)] = static_cast<float>(c / (cx * cy) < t.layer ? t.rho1 : t.rho2);
        Inversion_Model_1.use_fem = static_cast<uint32_t>(t.fem);
        std::vector<float> calc;
        ASSERT_EQ(Forward(res, &calc), 0);
        double worst = 0;
        for (size_t i = 0; i < data.size(); ++i) {
            const Bore_Datum& d = data[i];
            const int at = Find_Any_Order(d);
            ASSERT_GE(at, 0) << i;
            const double exact = Bore_Transfer(d, t.rho1, t.rho2, h) / Bore_Transfer(d, 1, 1, h);
            const double e = 100.0 * (calc[at] - exact) / exact;
            EXPECT_LT(std::fabs(e), t.bound) << (t.fem ? "FE " : "FD ") << t.rho1 << "/" << t.rho2 << " interface "
                                             << h << " datum " << i + 1 << ": " << calc[at] << " against " << exact;
            if (std::fabs(e) > std::fabs(worst))
                worst = e;
        }
        std::printf("%s %3g/%-3g interface %g: largest error %+.2f %%\n", t.fem ? "FE" : "FD", t.rho1, t.rho2, h,
                    worst);
    }
}

TEST_F(Bore_Forward, ReciprocityScalingAndTheTwoMethodsAgree)
{
    ASSERT_TRUE(Read_Cross()) << why;
    std::vector<float> fd, fe;
    Inversion_Model_1.use_fem = 0;
    ASSERT_EQ(Forward(Block_Model(), &fd), 0);
    Inversion_Model_1.use_fem = 1;
    ASSERT_EQ(Forward(Block_Model(), &fe), 0);
    for (const auto& pair : {std::pair<int, int>{0, 1}, {2, 3}, {6, 7}}) {
        const int a = Find_Datum(Cross_Data[pair.first]), b = Find_Datum(Cross_Data[pair.second]);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        for (const auto* calc : {&fd, &fe})
            EXPECT_NEAR((*calc)[b] / (*calc)[a], 1.0f, 0.005f) << pair.first;
    }
    for (size_t i = 0; i < fd.size(); ++i)
        EXPECT_NEAR(fe[i] / fd[i], 1.0f, 0.03f) << i + 1;
    // The block lowers the values of data across it.
    const int across = Find_Datum(Cross_Data[6]);
    EXPECT_LT(fe[across], 80.0f);
    EXPECT_LT(fd[across], 80.0f);

    std::vector<float> scaled = Block_Model(), calc;
    for (float& r : scaled)
        r *= 7.0f;
    ASSERT_EQ(Forward(scaled, &calc), 0);
    for (size_t i = 0; i < calc.size(); ++i)
        EXPECT_NEAR(calc[i] / fe[i], 7.0f, 7.0f * 2e-4f) << i + 1;
}

// Jacobian entries of log apparent resistivity against log resistivity,
// against central differences of the forward model, for cells whose whole
// volume the Jacobian integral covers (not the side columns and rows of the
// model, nor its last layer, which the side-block rule cuts short).
TEST_F(Bore_Forward, JacobianMatchesForwardDifferences)
{
    ASSERT_TRUE(Read_Cross()) << why;
    Inversion_Model& m = Inversion_Model_1;
    m.icg = 0;
    m.jacobian_in_data_order = 1;  // the rows stay in grrowt
    const int64_t cells = Cells();
    const Survey_Data& s = Survey_Data_1;
    const int cx = s.ngridx - 1, cy = s.ngridy - 1;
    for (int fem : {0, 1}) {
        m.use_fem = static_cast<uint32_t>(fem);
        // A cell of the block and one between the holes above it.
        std::vector<float> J;
        Check_Jacobian_Columns(Block_Model(), {4 + cx * (2 + cy * 3), 3 + cx * (2 + cy * 2)}, &J);
        if (HasFatalFailure())
            return;
        // Scaling every cell by c scales every value by c: the entries of a
        // row sum to 1, up to the share of the side blocks, which is small
        // for four-electrode data.
        for (const Bore_Datum& d : {Cross_Data[6], Cross_Data[8]}) {
            const int i = Find_Datum(d);
            ASSERT_GE(i, 0);
            double sum = 0;
            for (int64_t c = 0; c < cells; ++c)
                sum += J[static_cast<size_t>(i * cells + c)];
            EXPECT_NEAR(sum, 1.0, 0.01) << "fem " << fem << " datum " << i + 1;
        }
    }
}

// The Jacobian over two layers (20 over 200 ohm m, the contact at 4, the
// depth of electrodes A(4) and B(4)) against central differences of the
// forward model, for model cells whose mesh cells touch those electrodes
// from above and from below and one beside the hole: the sources of
// electrodes on the contact and of those within a few levels of it (A(3),
// A(5), B(3), B(5), ...) follow the cells above and below it, and so must
// the Jacobian (without the term of the electrodes beside the contact most
// data miss the check in the first cell).
TEST_F(Bore_Forward, JacobianOverLayersMatchesForwardDifferences)
{
    ASSERT_TRUE(Read("layered.dat", Bore_Data_File(9, 5, Two_Holes, Padded(Layered_Data, Two_Holes), [](int) {
                         return 100.0;
                     }))) << why;
    Inversion_Model& m = Inversion_Model_1;
    m.icg = 0;
    m.jacobian_in_data_order = 1;  // the rows stay in grrowt
    const int64_t cells = Cells();
    const Survey_Data& s = Survey_Data_1;
    const int cx = s.ngridx - 1, cy = s.ngridy - 1;
    std::vector<float> base(static_cast<size_t>(cells));
    for (int64_t c = 0; c < cells; ++c)
        base[static_cast<size_t>(c)] = c / (cx * cy) < 4 ? 20.0f : 200.0f;
    for (int fem : {0, 1}) {
        m.use_fem = static_cast<uint32_t>(fem);
        // The holes lie in the first row of model cells: above A(4) towards
        // B, below A(4) away from B, below B(4) between the holes.
        std::vector<float> J;
        Check_Jacobian_Columns(base, {3 + cx * cy * 3, 2 + cx * cy * 4, 4 + cx * cy * 4}, &J);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Bore_Forward, EachTimeSeriesIsModelledAsAlone)
{
    // Two series: the second a tenth of the first.
    ASSERT_TRUE(Read("series.dat", Bore_Data_File(9, 5, Two_Holes, Padded(Cross_Data, Two_Holes),
                                                  [](int i) { return i < 36 ? 100.0 : 10.0; }, 2)))
        << why;
    Survey_Data* s = &Survey_Data_1;
    Inversion_Model& m = Inversion_Model_1;
    ASSERT_EQ(s->ntime, 2);
    m.use_fem = 1;
    const int n = s->num_data;
    const int64_t cells = Cells();
    std::vector<float> rt(static_cast<size_t>(2 * m.nparams + 2), 100.0f);
    std::fill(rt.begin() + m.nparams, rt.end(), 10.0f);
    std::vector<float> calc(static_cast<size_t>(2 * n), 0.0f), residual(calc.size(), 0.0f);
    std::vector<float> weights(calc.size(), 1.0f), errors(calc.size(), 1.0f);

    Lsq3d lsq;
    lsq.rt = rt.data();
    lsq.calc_app_res = calc.data();
    lsq.residuals = residual.data();
    lsq.data_weights = weights.data();
    lsq.error_vector = errors.data();
    ASSERT_EQ(Bore_Forward_Model_Call(&System_Info, &m, s, &lsq, nullptr), 0);

    // The second series alone: the same model block, the same values.
    std::vector<float> alone;
    ASSERT_EQ(Forward(std::vector<float>(rt.begin() + m.nparams, rt.begin() + m.nparams + cells), &alone), 0);
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(calc[static_cast<size_t>(n + i)], alone[static_cast<size_t>(i)]) << i;
        EXPECT_NEAR(calc[static_cast<size_t>(n + i)], 10.0f, 0.3f) << i;
        EXPECT_NEAR(calc[static_cast<size_t>(i)], 100.0f, 3.0f) << i;
    }

    // With the Jacobian: the series' Jacobians are merged into the
    // time-lapse file, whose block of the second series is the Jacobian of
    // that series alone.
    // (the standard method: the Jacobian in model order)
    m.icg = 0;
    m.jacobian_in_data_order = 0;
    lsq.save_jacobian = 1;
    Start_Box_Recording();
    ASSERT_EQ(Bore_Forward_Model_Call(&System_Info, &m, s, &lsq, nullptr), 0);
    EXPECT_TRUE(Recorded_Boxes().empty());
    const std::string block = folder + "block2.bin", own = folder + "own2.bin";
    ASSERT_EQ(Copy_Jacobian_File_Block(s, &m, 1, m.nparams, block.c_str(), m.buffer_file_names[24], &Test_Report), 0);
    ASSERT_EQ(Forward(std::vector<float>(rt.begin() + m.nparams, rt.begin() + m.nparams + cells), &alone,
                      own.c_str()),
              0);
    auto values = [](const std::string& path) {
        std::vector<float> v;
        FILE* f = std::fopen(path.c_str(), "rb");
        float x;
        while (f && std::fread(&x, sizeof x, 1, f) == 1)
            v.push_back(x);
        if (f)
            std::fclose(f);
        return v;
    };
    const std::vector<float> merged = values(block), expected = values(own);
    ASSERT_EQ(merged.size(), static_cast<size_t>(m.nparams) * static_cast<size_t>(n));
    ASSERT_GE(expected.size(), merged.size());
    for (size_t k = 0; k < merged.size(); ++k)
        ASSERT_NEAR(merged[k], expected[k], 1e-5f * (std::fabs(expected[k]) + 1e-3f)) << k;
    lsq.rt = lsq.calc_app_res = lsq.residuals = lsq.data_weights = lsq.error_vector = nullptr;
}

TEST(Check_Listing, ValuesOutOfRangeAreListedAndMarked)
{
    Survey_Data s;
    double c1x[3] = {0, 1, 2}, c1y[3] = {0, 0, 0}, p1x[3] = {1, 2, 3}, p1y[3] = {0, 0, 0};
    float obs[3] = {100, 100, 100};
    s.c1_x = c1x;
    s.c1_y = c1y;
    s.p1_x = p1x;
    s.p1_y = p1y;
    s.app_res = obs;
    s.num_data = 3;
    Set_Quiet_Boxes(true);
    const std::string path = ::testing::TempDir() + "chkres2_" + std::to_string(getpid()) + ".txt";
    char text[512];
    const float fine[3] = {90, 110, 120};
    EXPECT_EQ(checkresis(&s, path.c_str(), text, sizeof text, 1, 0, fine, 3, nullptr), 0);
    const float high[3] = {90, 5e7f, 2e8f};
    EXPECT_EQ(checkresis(&s, path.c_str(), text, sizeof text, 1, 1, high, 3, nullptr), 0) << "skipped";
    ASSERT_EQ(checkresis(&s, path.c_str(), text, sizeof text, 1, 0, high, 3, nullptr), 1);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " No.  xc1   yc1   xp1   yp1  rm");
    EXPECT_EQ(lines[1].substr(0, 5), "    0");
    struct Parsed {
        int i;
        float c1x, c1y, p1x, p1y, obs, calc;
    };
    for (int i = 0; i < 3; ++i) {
        Parsed p{};
        ASSERT_EQ(sscanf(lines[static_cast<size_t>(i + 1)].c_str(), "%d %f %f %f %f %f %f", &p.i, &p.c1x, &p.c1y,
                         &p.p1x, &p.p1y, &p.obs, &p.calc),
                  7);
        EXPECT_EQ(p.i, i);
        EXPECT_FLOAT_EQ(p.c1x, static_cast<float>(c1x[i]));
        EXPECT_FLOAT_EQ(p.p1x, static_cast<float>(p1x[i]));
        EXPECT_FLOAT_EQ(p.calc, high[i]);
    }
    // 5e7 fails the check (above 1e7) but is not marked; 2e8 is.
    EXPECT_EQ(lines[2].find("****"), std::string::npos);
    EXPECT_NE(lines[3].find("****"), std::string::npos);
    std::remove(path.c_str());
    s.c1_x = s.c1_y = s.p1_x = s.p1_y = nullptr;
    s.app_res = nullptr;
}

}  // namespace
