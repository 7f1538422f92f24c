// The resistivity forward model of whole data sets against independent
// truths: a homogeneous half-space (every array gives the true resistivity),
// the analytic two-layer Wenner sounding, reciprocity, and the agreement of
// the finite-difference and finite-element models on a model with a block.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>

#include "forward_fixture.h"
#include "shell/binary_io.h"
#include "shell/status.h"

namespace {

struct Array_Case {
    const char* name;
    int array_type;
    std::vector<Test_Datum> data;
};

// Data along the middle grid line y = 3 of a 12 x 7 grid (x from 0 to 11).
std::vector<Array_Case> Array_Cases()
{
    std::vector<Array_Case> cases;
    Array_Case pp{"pole-pole", 4, {}};
    for (int a = 1; a <= 4; ++a)
        pp.data.push_back({{3, 3}, {0, 0}, {3 + a, 3}, {0, 0}, 2});
    cases.push_back(pp);
    Array_Case pd{"pole-dipole", 6, {}};
    for (int n = 1; n <= 4; ++n)
        pd.data.push_back({{2, 3}, {0, 0}, {2 + n, 3}, {3 + n, 3}, 3});
    cases.push_back(pd);
    Array_Case dd{"dipole-dipole", 5, {}};
    for (int n = 1; n <= 4; ++n)
        dd.data.push_back({{2, 3}, {1, 3}, {2 + n, 3}, {3 + n, 3}, 4});
    cases.push_back(dd);
    Array_Case wn{"Wenner", 1, {}};
    for (int a = 1; a <= 3; ++a)
        wn.data.push_back({{1, 3}, {1 + 3 * a, 3}, {1 + a, 3}, {1 + 2 * a, 3}, 4});
    cases.push_back(wn);
    Array_Case ws{"Wenner-Schlumberger", 7, {}};
    for (int n = 1; n <= 3; ++n)
        ws.data.push_back({{5 - n, 3}, {6 + n, 3}, {5, 3}, {6, 3}, 4});
    cases.push_back(ws);
    // A general array off the line and across it.
    Array_Case ga{"general", 11, {}};
    ga.data.push_back({{2, 1}, {2, 5}, {5, 2}, {7, 4}, 4});
    ga.data.push_back({{3, 3}, {0, 0}, {6, 5}, {0, 0}, 2});
    ga.data.push_back({{4, 2}, {0, 0}, {6, 3}, {8, 4}, 3});
    cases.push_back(ga);
    return cases;
}

// Largest discretisation error (percent) of a datum whose nearest current
// and potential electrodes are r unit spacings apart, at 2 mesh intervals per
// spacing; the linear elements of the finite-element mesh overestimate the
// potential next to a source more than the finite-difference stencil does.
double Tolerance(double r, int fem)
{
    if (r < 1.5)
        return fem ? 21.0 : 9.0;
    if (r < 2.5)
        return fem ? 10.0 : 4.0;
    return 4.0;
}

TEST(ForwardHalfSpace, EveryArrayGivesTheTrueResistivity)
{
    std::vector<Test_Datum> all;
    std::vector<const char*> names;
    for (const Array_Case& c : Array_Cases())
        for (const Test_Datum& d : c.data) {
            all.push_back(d);
            names.push_back(c.name);
        }
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(12, 7, Layer_Depths(0.5f, 1.15f, 6), 2, fem);
        f.Set_Data(all, 11);
        ASSERT_EQ(f.Run(), 0) << (fem ? "FE" : "FD");
        for (size_t i = 0; i < all.size(); ++i) {
            const Test_Datum& d = all[i];
            double r = std::hypot(d.c1[0] - d.p1[0], d.c1[1] - d.p1[1]);
            if (d.count >= 3)
                r = std::min(r, std::hypot(d.c1[0] - d.p2[0], d.c1[1] - d.p2[1]));
            if (d.count == 4)
                r = std::min({r, std::hypot(d.c2[0] - d.p1[0], d.c2[1] - d.p1[1]),
                              std::hypot(d.c2[0] - d.p2[0], d.c2[1] - d.p2[1])});
            const double err = 100.0 * (f.calc[i] - 100.0) / 100.0;
            EXPECT_LT(std::fabs(err), Tolerance(r, fem))
                << names[i] << (fem ? " FE" : " FD") << " datum " << i + 1 << ": " << f.calc[i];
        }
        EXPECT_EQ(Next_Step_Flag, 0);
    }
}

// Two layers under a Wenner sounding: rho1 = 20 ohm m down to h = 1, rho2 =
// 200 ohm m below, against the image series
//   rho_a = rho1 (1 + 4 sum k^n (1 / sqrt(1 + (2nh/a)^2) - 1 / sqrt(4 + (2nh/a)^2))),
// k = (rho2 - rho1) / (rho2 + rho1).
TEST(ForwardTwoLayer, WennerSoundingAgainstImageSeries)
{
    const float rho1 = 20.0f, rho2 = 200.0f;
    const double k = (rho2 - rho1) / (rho2 + rho1), h = 1.0;
    std::vector<Test_Datum> data;
    for (int a = 1; a <= 3; ++a)
        data.push_back({{1, 2}, {1 + 3 * a, 2}, {1 + a, 2}, {1 + 2 * a, 2}, 4});
    for (int fem = 0; fem <= 1; ++fem) {
        // Layer boundaries 0, 0.5, 1.0, ...: the interface lies on a layer boundary.
        Forward_Fixture f(11, 5, Layer_Depths(0.5f, 1.0f, 7), 2, fem);
        f.Set_Data(data, 1);
        f.Set_Layers_From(0, rho1);
        f.Set_Layers_From(2, rho2);
        ASSERT_EQ(f.Run(), 0);
        for (int a = 1; a <= 3; ++a) {
            double sum = 0.0;
            for (int n = 1; n < 400; ++n) {
                const double t = 2.0 * n * h / a;
                sum += std::pow(k, n) * (1.0 / std::sqrt(1.0 + t * t) - 1.0 / std::sqrt(4.0 + t * t));
            }
            const double exact = rho1 * (1.0 + 4.0 * sum);
            // The same tolerance as for the half-space: a Wenner array of
            // spacing a has its nearest electrodes a apart.
            EXPECT_LT(100.0 * std::fabs(f.calc[a - 1] - exact) / exact, Tolerance(a, fem))
                << (fem ? "FE" : "FD") << " a = " << a << ": " << f.calc[a - 1] << " against " << exact;
        }
    }
}

// A conductive block beside a resistive one in a 100 ohm m ground: the
// finite-difference and finite-element models agree, and exchanging the
// current and potential pairs of a datum leaves its value unchanged.
TEST(ForwardBlock, FiniteDifferencesAndElementsAgreeAndReciprocityHolds)
{
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 3; ++n) {
        data.push_back({{1, 3}, {0, 3}, {1 + n, 3}, {2 + n, 3}, 4});
        data.push_back({{1 + n, 3}, {2 + n, 3}, {1, 3}, {0, 3}, 4});  // pairs exchanged
        data.push_back({{2, 1}, {0, 0}, {2 + n, 5}, {0, 0}, 2});
        data.push_back({{2 + n, 5}, {0, 0}, {2, 1}, {0, 0}, 2});      // pole-pole exchanged
    }
    std::vector<float> results[2];
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(7, 7, Layer_Depths(0.5f, 1.15f, 5), 2, fem);
        f.Set_Data(data, 11);
        // Model cells x fastest, then y, then layer; 6 x 6 per layer.
        for (int layer = 0; layer < 3; ++layer)
            for (int j = 2; j < 4; ++j) {
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 2)] = 5.0f;
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 4)] = 2000.0f;
            }
        ASSERT_EQ(f.Run(), 0);
        for (size_t i = 0; i < data.size(); i += 2)
            EXPECT_NEAR(f.calc[i], f.calc[i + 1], 1e-4 * std::fabs(f.calc[i]))
                << (fem ? "FE" : "FD") << " datum " << i + 1;
        results[fem] = f.calc;
    }
    // Each method lies within its discretisation error of the truth, so the
    // two lie within the sum of both errors of each other; the block changes
    // the values by far more.
    bool changed = false;
    for (size_t i = 0; i < data.size(); ++i) {
        const Test_Datum& d = data[i];
        const double r = d.count == 2 ? std::hypot(d.c1[0] - d.p1[0], d.c1[1] - d.p1[1])
                                      : static_cast<double>(i / 4 + 1);
        changed |= std::fabs(results[0][i] - 100.0f) > 30.0f;
        EXPECT_NEAR(results[1][i], results[0][i],
                    0.01 * (Tolerance(r, 0) + Tolerance(r, 1)) * results[0][i])
            << "datum " << i + 1;
    }
    EXPECT_TRUE(changed);
}

// With the Jacobian asked the node potentials of every source go to
// potentials_nodes.bin, one vector of n values each; the Jacobian steps that
// would read them are not part of this build, so the run stops and the
// iterations are told to end.
TEST(ForwardJacobianCall, NodePotentialsWrittenAndRunStopped)
{
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(5, 4, Layer_Depths(0.5f, 1.15f, 3), 2, fem);
        f.Set_Data({{{0, 1}, {4, 1}, {1, 1}, {3, 1}, 4}, {{0, 2}, {0, 0}, {2, 2}, {0, 0}, 2}}, 11);
        Next_Step_Flag = 0;
        EXPECT_NE(f.Run(1), 0);
        EXPECT_EQ(Next_Step_Flag, 1);
        Next_Step_Flag = 0;
        const Forward_Model_Data* fd = f.model->forward_data;
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->source_count, 6);
        const int64_t n = static_cast<int64_t>(fd->mesh.lx) * fd->mesh.ly * fd->mesh.lz;
        int64_t size = 0;
        ASSERT_EQ(Get_File_Size(fd->nodes_path, &size), 0);
        EXPECT_EQ(size, 6 * n * 4);
        int64_t expected = 0;
        for (int e = 0; e < fd->nelec; ++e)
            if (fd->electrode_use[e]) {
                EXPECT_EQ(fd->node_offsets[e], expected);
                expected += n;
            }
        // The forward model's own files are gone.
        EXPECT_NE(Get_File_Size(fd->v_file_path, &size), 0);
        Delete_Buffer_File(fd->nodes_path);
    }
}

}  // namespace
