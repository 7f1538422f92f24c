// The level typed for a depth slice kept inside the model.
#include <gtest/gtest.h>

#include "plot/depth_slice.h"

namespace {

TEST(Slice_Level, TypedLevelsAreKeptInsideTheModel)
{
    const struct {
        float typed, expected;
    } cases[] = {{-1.0f, 0.00001f}, {5.0f, 1.8f - 0.00001f}, {0.7f, 0.7f}, {0.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(Limit_Slice_Level(c.typed, 0.0f, 1.8f), c.expected, 1e-7f) << c.typed;
}

}  // namespace
