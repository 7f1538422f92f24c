// The Daubechies-4 wavelet transform against its defining properties
// (orthogonality, inverse, norm, vanishing moments) and the worked examples
// of the wavelet length, the serpentine order and the two paddings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "jacobian/wavelet.h"

TEST(Wavelet, NextPowerOfTwo)
{
    const struct {
        uint32_t n;
        int32_t L;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {12, 16}, {65536, 65536}, {65537, 131072}};
    for (const auto& c : cases)
        EXPECT_EQ(Next_Power_Of_Two(c.n), c.L) << c.n;
}

// The transforms of the unit vectors are the columns of W: W'W = I, so the
// transform is orthogonal and keeps the norm; the inverse is its transpose.
TEST(Wavelet, TransformIsOrthogonalAndInvertible)
{
    for (int L : {16, 64}) {
        std::vector<std::vector<float>> W(L);
        for (int k = 0; k < L; ++k) {
            W[k].assign(L, 0.0f);
            W[k][k] = 1.0f;
            ASSERT_EQ(Wavelet_Transform(W[k].data(), L, 1), 0);
        }
        for (int a = 0; a < L; ++a)
            for (int b = 0; b < L; ++b) {
                double dot = 0;
                for (int i = 0; i < L; ++i)
                    dot += static_cast<double>(W[a][i]) * W[b][i];
                EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6) << L << " " << a << " " << b;
            }
        // Inverse after forward, and the norm, for pseudo-random entries in [-1, 1).
        std::vector<float> v(L);
        uint32_t s = 99u + static_cast<uint32_t>(L);
        for (float& x : v) {
            s = s * 1664525u + 1013904223u;
            x = static_cast<float>((s >> 8) / 8388608.0 - 1.0);
        }
        std::vector<float> w = v;
        ASSERT_EQ(Wavelet_Transform(w.data(), L, 1), 0);
        double n0 = 0, n1 = 0;
        for (int i = 0; i < L; ++i) {
            n0 += static_cast<double>(v[i]) * v[i];
            n1 += static_cast<double>(w[i]) * w[i];
        }
        EXPECT_NEAR(n1, n0, 1e-6 * n0);
        ASSERT_EQ(Wavelet_Transform(w.data(), L, -1), 0);
        for (int i = 0; i < L; ++i)
            EXPECT_NEAR(w[i], v[i], 1e-7 * 4) << i;   // a few roundings of values below 1
    }
}

// Two vanishing moments: a constant or a linear ramp has no finest-level
// detail except the wrap-around pair; a constant of 16 ones transforms to
// 2 sqrt 2 in the two coarsest smooth places and 0 elsewhere. Vectors
// shorter than 4 are left alone.
TEST(Wavelet, VanishingMomentsAndShortVectors)
{
    std::vector<float> ones(16, 1.0f);
    ASSERT_EQ(Wavelet_Transform(ones.data(), 16, 1), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ones[i], i < 2 ? 2.0 * std::sqrt(2.0) : 0.0, 1e-6) << i;
    for (int n : {16, 64}) {
        std::vector<float> ramp(n);
        for (int i = 0; i < n; ++i)
            ramp[i] = 0.5f + 0.25f * i;
        ASSERT_EQ(Wavelet_Transform(ramp.data(), n, 1), 0);
        for (int i = n / 2; i < n - 1; ++i)
            EXPECT_NEAR(ramp[i], 0.0, 1e-5) << n << " " << i;
        EXPECT_GT(std::fabs(ramp[n - 1]), 1.0f);   // the wrap-around pair sees the jump
    }
    float three[3] = {1, 2, 3};
    ASSERT_EQ(Wavelet_Transform(three, 3, 1), 0);
    EXPECT_EQ(three[0], 1);
    EXPECT_EQ(three[2], 3);
}

TEST(Wavelet, SerpentineOrderAndPaddings)
{
    std::vector<int32_t> index(18);
    Set_Wavelet_Order_Index(3, 2, 2, 12, 16, index.data());
    const std::vector<int32_t> want = {0, 1, 2, 5, 4, 3, 9, 10, 11, 8, 7, 6, 12, 13, 14, 15};
    EXPECT_EQ(std::vector<int32_t>(index.begin(), index.begin() + 16), want);
    // A power of two: no padding, the index ends with the last cell of the path.
    Set_Wavelet_Order_Index(2, 2, 2, 8, 8, index.data());
    EXPECT_EQ(index[7], 4);   // 0 1 3 2 | 6 7 5 4

    // N = 5, L = 8, last value 8: the row ramps to 0, the vector halves.
    std::vector<int32_t> identity = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<float> row = {1, 2, 3, 4, 8, 0, 0, 0}, work(17);
    Pad_Row_For_Wavelet(identity.data(), 5, 8, row.data(), work.data());
    EXPECT_NEAR(row[5], 16.0 / 3, 1e-5);
    EXPECT_NEAR(row[6], 8.0 / 3, 1e-5);
    EXPECT_EQ(row[7], 0.0f);
    std::vector<float> v = {1, 2, 3, 4, 8, 0, 0, 0};
    Model_To_Wavelet_Order(identity.data(), 5, 8, v.data(), work.data());
    EXPECT_EQ(v[5], 4.0f);
    EXPECT_EQ(v[6], 2.0f);
    EXPECT_EQ(v[7], 1.0f);

    // Into the serpentine order and back.
    Set_Wavelet_Order_Index(3, 2, 2, 12, 16, index.data());
    std::vector<float> cells(16), back;
    for (int i = 0; i < 12; ++i)
        cells[i] = static_cast<float>(i * i);
    back = cells;
    Model_To_Wavelet_Order(index.data(), 12, 16, back.data(), work.data());
    EXPECT_EQ(back[3], 25.0f);   // cell 5 at position 3
    Wavelet_To_Model_Order(index.data(), 16, back.data(), work.data());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back[i], cells[i]) << i;
}
