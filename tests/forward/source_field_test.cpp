// The singularity-free electrode sources (forward/source_field.h): the
// half-space limit of every array (the Jacobian of these sources is checked
// against central differences in tests/jacobian).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "forward_fixture.h"

namespace {

struct Named_Datum {
    const char* array;
    Test_Datum d;
};

// Every array at separations 1 to 6 along the line y = 4 of a 20 x 9 grid,
// the equatorial dipoles across it, and non-collinear general sets.
std::vector<Named_Datum> Array_Table()
{
    std::vector<Named_Datum> t;
    for (int s = 1; s <= 6; ++s) {
        t.push_back({"pole-pole", {{3, 4}, {0, 0}, {3 + s, 4}, {0, 0}, 2}});
        t.push_back({"pole-dipole", {{2, 4}, {0, 0}, {2 + s, 4}, {3 + s, 4}, 3}});
        t.push_back({"dipole-dipole", {{2, 4}, {1, 4}, {2 + s, 4}, {3 + s, 4}, 4}});
        t.push_back({"Wenner", {{1, 4}, {1 + 3 * s, 4}, {1 + s, 4}, {1 + 2 * s, 4}, 4}});
        t.push_back({"Wenner-Schlumberger", {{9 - s, 4}, {10 + s, 4}, {9, 4}, {10, 4}, 4}});
        t.push_back({"equatorial", {{5, 1}, {6, 1}, {5, 1 + s}, {6, 1 + s}, 4}});
        t.push_back({"general", {{2, 1}, {2 + s, 7}, {4, 3}, {5 + s, 6}, 4}});
    }
    return t;
}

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
