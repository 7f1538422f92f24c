/*
 * Checks what Alloc_Array and Free_Array leave in the caller's pointer: a zero-filled block after
 * a result of 0, null after a release, and still null after a refused count, which returns
 * nonzero.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "shell/alloc.h"

TEST(Alloc, BlocksAreZeroFilledAndReleasedToNull)
{
    double* a = nullptr;
    ASSERT_EQ(Alloc_Array(&a, 1001), 0);
    for (int i = 0; i < 1001; ++i)
        ASSERT_EQ(a[i], 0.0);
    Free_Array(&a);
    EXPECT_EQ(a, nullptr);
    Free_Array(&a);  // a second release is harmless
}

TEST(Alloc, RefusesNegativeAndOverflowingCounts)
{
    float* a = nullptr;
    EXPECT_NE(Alloc_Array(&a, -1), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(Alloc_Array(&a, std::numeric_limits<int64_t>::max()), 0);  // count x 4 overflows
    EXPECT_EQ(a, nullptr);
}
