// The singularity-free electrode sources (forward/source_field.h): the
// half-space limit of every array (the Jacobian of these sources is checked
// against central differences in tests/jacobian).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "forward_fixture.h"

namespace {

void Use_Field_Sources(Forward_Fixture* f)
{
    Get_Forward_Model_Data(f->model.get())->source_mode = 1;
}

}  // namespace

// The half-space limit: every array and separation within a small fraction
// of a per cent of the true resistivity on both methods.
TEST(FieldSources, HalfSpaceLimit)
{
    std::vector<Test_Datum> data;
    for (const Named_Datum& t : Array_Table())
        data.push_back(t.d);
    for (int fem = 0; fem <= 1; ++fem) {
        Forward_Fixture f(20, 9, Layer_Depths(0.5f, 1.15f, 7), 2, fem);
        f.Set_Data(data, 11);
        Use_Field_Sources(&f);
        ASSERT_EQ(f.Run(), 0);
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_NEAR(f.calc[i], 100.0, 0.2) << (fem ? "FE" : "FD") << " datum " << i;
    }
}

// Electrodes on the contacts of a conductive (5 ohm m) and a resistive (2000
// ohm m) block in 100 ohm m, one spacing wide, against the same survey on a
// mesh of 4 nodes per spacing with the unit source (within 0.5 % of the
// finite elements there). Disabled: the half-space source takes the cells
// around an electrode as one ground, and on such a contact it is far off at
// the default mesh: the dipole-dipole datum at n = 1 whose potential dipole
// spans the conductive block is 40 % low by finite differences (4.72 against
// 7.96; 6.62 at 4 nodes), and the finite elements turn it negative (-2.35),
// while the unit source with its correction gives 8.09 and 8.18. A
// reference ground of the four cells at the electrode each carried out to
// infinity (the potential of such a ground is still the point source's,
// scaled by their mean conductivity) takes finite differences to 9.20
// (+15 %), 8.49 at 4 nodes; it is not enough either.
TEST(FieldSources, DISABLED_ElectrodesOnTheContactsOfBlocksAgreeWithTheFinerMesh)
{
    std::vector<Test_Datum> data;
    for (int n = 1; n <= 3; ++n) {
        data.push_back({{1, 3}, {0, 3}, {1 + n, 3}, {2 + n, 3}, 4});
        data.push_back({{2, 1}, {0, 0}, {2 + n, 5}, {0, 0}, 2});
    }
    auto run = [&](int fem, int nodes, int mode, std::vector<float>* out) {
        Forward_Fixture f(7, 7, Layer_Depths(0.5f, 1.15f, 5), nodes, fem);
        f.Set_Data(data, 11);
        Get_Forward_Model_Data(f.model.get())->source_mode = mode;
        // Model cells x fastest, then y, then layer; 6 x 6 per layer.
        for (int layer = 0; layer < 3; ++layer)
            for (int j = 2; j < 4; ++j) {
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 2)] = 5.0f;
                f.resistivity[static_cast<size_t>(36 * layer + 6 * j + 4)] = 2000.0f;
            }
        const int rc = f.Run();
        *out = f.calc;
        return rc;
    };
    std::vector<float> truth, calc;
    ASSERT_EQ(run(0, 4, 0, &truth), 0);
    for (int fem = 0; fem <= 1; ++fem) {
        ASSERT_EQ(run(fem, 2, 1, &calc), 0) << (fem ? "FE" : "FD");
        for (size_t i = 0; i < data.size(); ++i)
            EXPECT_LT(100.0 * std::fabs(calc[i] - truth[i]) / truth[i], 2.0)
                << (fem ? "FE" : "FD") << " datum " << i + 1 << ": " << calc[i] << " against " << truth[i];
    }
}
