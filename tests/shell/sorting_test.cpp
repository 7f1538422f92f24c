/*
 * Checks the sort routines that return an index against std::sort, then the helpers that apply
 * such an order to a companion array, the 1-based grid index functions and the ordering of a pair.
 * Check_Against_Std_Sort is the shared judge: the random test feeds it integer, float and double
 * tables in both directions, while the later tests compare small cases with answers worked out by
 * hand.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "shell/sorting.h"

namespace {

// Sorts a copy of keys with the routine and checks it against std::sort: the
// keys come out in order, and the index is a 1-based permutation that maps
// every sorted key back to its former position.
template <class Key, class Sort>
void Check_Against_Std_Sort(const std::vector<Key>& original, int direction, Sort sort)
{
    std::vector<Key> keys = original;
    std::vector<int32_t> index(keys.size(), 0);
    sort(direction, keys.data(), index.data(), static_cast<int64_t>(keys.size()));

    std::vector<Key> expected = original;
    // Direction 0 asks for descending order; the nonzero values used below, 1 and -3, both ask for
    // ascending.
    if (direction == 0)
        std::sort(expected.begin(), expected.end(), std::greater<Key>());
    else
        std::sort(expected.begin(), expected.end());
    ASSERT_EQ(keys, expected) << "direction " << direction << ", n " << original.size();

    std::vector<int32_t> seen(keys.size(), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        ASSERT_GE(index[k], 1);
        ASSERT_LE(index[k], static_cast<int32_t>(keys.size()));
        // The range checks above must come first, because index[k] - 1 is a subscript here. n
        // entries within 1..n and no repeat make a full permutation. Equal keys may come in any
        // order, so the index is judged by the values it points to.
        ASSERT_EQ(seen[index[k] - 1]++, 0) << "index entry repeated";
        ASSERT_EQ(keys[k], original[index[k] - 1]);
    }
}

}  // namespace

TEST(Sorting, RandomTablesAgainstStdSort)
{
    std::mt19937 rng(12345);
    for (int n : {0, 1, 2, 3, 7, 16, 100, 1023, 5000}) {
        std::vector<int32_t> ints(n);
        std::vector<float> floats(n);
        std::vector<double> doubles(n);
        std::uniform_int_distribution<int32_t> few(-5, 5);  // many equal keys
        std::uniform_real_distribution<double> wide(-1e6, 1e6);
        for (int i = 0; i < n; ++i) {
            // Every third key is one of 11 values, so long tables are sure to hold ties; the rest
            // span the whole 32-bit range.
            ints[i] = (i % 3 == 0) ? few(rng) : static_cast<int32_t>(rng());
            doubles[i] = wide(rng);
            floats[i] = static_cast<float>(i % 4 == 0 ? few(rng) : wide(rng));
        }
        if (n > 2) {
            ints[1] = INT_MIN;  // would overflow if the keys were negated
            ints[2] = INT_MAX;
        }
        for (int direction : {0, 1, -3}) {
            Check_Against_Std_Sort(ints, direction, Sort_Ints_With_Index);
            Check_Against_Std_Sort(floats, direction, Sort_Floats_With_Index);
            Check_Against_Std_Sort(doubles, direction, Sort_Doubles_With_Index);
        }
    }
}

TEST(Sorting, HandExamplesAndPermutation)
{
    int32_t keys[3] = {3, 1, 2}, index[3];
    Sort_Ints_With_Index(1, keys, index, 3);
    EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(index, index + 3), (std::vector<int32_t>{2, 3, 1}));
    int32_t down[3] = {3, 1, 2};
    Sort_Ints_With_Index(0, down, index, 3);
    EXPECT_EQ(std::vector<int32_t>(down, down + 3), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(std::vector<int32_t>(index, index + 3), (std::vector<int32_t>{1, 3, 2}));

    // The order of one sort applied to a companion array.
    double rho[4] = {40.0, 10.0, 30.0, 20.0}, work[4];
    double depth[4] = {4.0, 1.0, 3.0, 2.0};
    int32_t order[4];
    Sort_Doubles_With_Index(1, rho, order, 4);
    // Sorting rho gives the order {2, 4, 3, 1}, so depth becomes its old entries 2, 4, 3 and 1,
    // that is 1, 2, 3, 4. work is scratch space and needs no start values.
    Permute_Doubles_By_Index(depth, work, order, 4);
    EXPECT_EQ(std::vector<double>(depth, depth + 4), (std::vector<double>{1, 2, 3, 4}));

    float values[3] = {10, 20, 30}, fwork[3];
    int32_t perm[3] = {3, 1, 2};
    Permute_Floats_By_Index(values, fwork, perm, 3);
    // Entry k takes old entry perm[k]. Sending entry k to place perm[k] would give {20, 30, 10}
    // instead.
    EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{30, 10, 20}));

    int32_t one = 7, one_index = 0;
    Sort_Ints_With_Index(0, &one, &one_index, 1);
    EXPECT_EQ(one, 7);
    EXPECT_EQ(one_index, 1);
}

TEST(Sorting, GridIndexes)
{
    EXPECT_EQ(Index_2D(1, 1, 9), 0);
    EXPECT_EQ(Index_2D(3, 2, 10), 12);
    EXPECT_EQ(Index_3D(2, 1, 1, 5, 4), 1);
    EXPECT_EQ(Index_3D(1, 1, 2, 5, 4), 20);
    // The first subscript runs fastest: (5 - 1) + (4 - 1) x 5 + (3 - 1) x 5 x 4 = 4 + 15 + 40 =
    // 59.
    EXPECT_EQ(Index_3D(5, 4, 3, 5, 4), 59);  // the last node of a 5 x 4 x 3 grid
    // Beyond 32 bits.
    EXPECT_EQ(Index_3D(1, 1, 3001, 1000, 1000), int64_t(3000) * 1000 * 1000);

    int32_t a = 5, b = 2;
    Order_Int_Pair(&a, &b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
    Order_Int_Pair(&a, &b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
}
