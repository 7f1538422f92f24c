/*
 * Checks the numeric helpers and the fixed-width number text against values worked out by hand.
 * The tests call the functions directly and share no data; the noise generator keeps a state
 * between calls, so its test seeds it first. Limits, ties, NaN and empty input have their own
 * cases, because a defined value comes back there instead of an error. The conversions between
 * chargeability and measured values also run there and back, so the two directions have to stay
 * inverses.
 */
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/format_value.h"
#include "shell/numeric.h"

TEST(Numeric, RoundingHalvesAwayFromZero)
{
    // Values beyond the range of int stop at INT_MAX or INT_MIN and NaN gives 0; a plain cast of
    // these would be undefined in C++. A new case has to round the same way after its cast to
    // float.
    struct Case {
        double value;
        int expected;
    } cases[] = {
        {2.5, 3},   {2.49, 2},   {-2.5, -3}, {-2.3, -2}, {-2.7, -3}, {0.0, 0},
        {0.5, 1},   {-0.5, -1},  {1.0, 1},   {-1.0, -1}, {3.4999, 3}, {-3.4999, -3},
        {1e12, INT_MAX}, {-1e12, INT_MIN}, {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Round_Double_To_Int(c.value), c.expected) << c.value;
        EXPECT_EQ(Round_To_Int(static_cast<float>(c.value)), c.expected) << c.value;
    }
    // The largest doubles that must not reach the next integer.
    EXPECT_EQ(Round_Double_To_Int(std::nextafter(0.5, 0.0)), 0);
    // In double arithmetic this size plus 0.5 is exactly 1.0, so rounding by adding a half and
    // truncating would reach 1 instead of 0.
    EXPECT_EQ(Round_Double_To_Int(-std::nextafter(0.5, 0.0)), 0);
}

TEST(Numeric, DataRangeAndUndefinedGuard)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float mx = 0;
    const float a[] = {3, 1, 4};
    EXPECT_EQ(Data_Range(3, a, &mx), 1.0f);
    EXPECT_EQ(mx, 4.0f);
    const float b[] = {3, nan, 1};  // the scan stops at the NaN
    EXPECT_EQ(Data_Range(3, b, &mx), 9.9e-7f);
    EXPECT_EQ(mx, 1e10f);
    // After a NaN the minimum is the smaller of the values seen so far and 9.9e-7, so 0.5e-7 is
    // kept here while the 3 of the case before gives way; the maximum becomes 1e10 in both.
    const float c[] = {0.5e-7f, nan};
    EXPECT_EQ(Data_Range(2, c, &mx), 0.5e-7f);
    EXPECT_EQ(mx, 1e10f);
    const float d[] = {nan, 2};
    EXPECT_EQ(Data_Range(2, d, &mx), 9.9e-7f);
    EXPECT_EQ(mx, 1e10f);
    const float e[] = {-5, 2, -1};
    EXPECT_EQ(Data_Range_Abs(3, e, &mx), 1.0f);
    EXPECT_EQ(mx, 5.0f);
    EXPECT_EQ(Data_Range(0, e, &mx), 0.0f);
    EXPECT_EQ(mx, 0.0f);
    const double f[] = {2.0, -7.5, 9.0};
    double dmx = 0;
    EXPECT_EQ(Min_Max_Double(3, f, &dmx), -7.5);
    EXPECT_EQ(dmx, 9.0);
}

TEST(Numeric, MedianParabolaDot)
{
    const float v[] = {-4, 1, 3, 2};
    const uint8_t all[] = {1, 1, 1, 1}, some[] = {1, 0, 1, 1}, none[] = {0, 0, 0, 0};
    // The sizes in order are 1, 2, 3, 4 and an even count takes the lower middle one, 2, with no
    // averaging. Masking out the 1 leaves 2, 3, 4 and so 3; with nothing selected the result is 0.
    EXPECT_EQ(Median_Absolute_Value(4, v, all), 2.0f);
    EXPECT_EQ(Median_Absolute_Value(4, v, some), 3.0f);
    EXPECT_EQ(Median_Absolute_Value(4, v, none), 0.0f);

    // Vertex of a(x - c)^2 + d through x = 0, x1, x2.
    for (double c : {1.0, -0.3, 2.7}) {
        auto p = [c](double x) { return 2.0 * (x - c) * (x - c) + 0.5; };
        EXPECT_NEAR(Parabola_Minimum_Dbl(p(0), 1.0, p(1.0), 3.0, p(3.0)), c, 1e-12);
        EXPECT_NEAR(Parabola_Minimum(static_cast<float>(p(0)), 1.0f, static_cast<float>(p(1.0)),
                                     3.0f, static_cast<float>(p(3.0))),
                    c, 1e-5);
    }
    EXPECT_EQ(Parabola_Minimum(1, 1, 0, 2, 1), 1.0f);

    const float a[] = {1, 2, 3}, b[] = {4, -5, 6};
    EXPECT_EQ(Dot_Product(a, b, 3), 12.0);

    float out[2];
    const float rho[] = {100, 50}, m[] = {0.5f, 0.0f};
    IP_Apparent_Resistivity(2, out, rho, m);
    EXPECT_FLOAT_EQ(out[0], 200.0f);
    EXPECT_FLOAT_EQ(out[1], 50.0f);
}

TEST(Numeric, IpConversions)
{
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(25, 100, 1, 0, 0), 0.025f);
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(25, 100, 4, 0, 0), 0.025f);
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(10, 100, 2, 0, 0), 0.01f);
    EXPECT_FLOAT_EQ(IP_Value_From_Chargeability(0.01f, 100, 2, 0, 0), 10.0f);
    // Type 3 goes through p / (1 + p), here with p = 0.05. The next two lines hold its limits: 950
    // gives 0.99 where the formula with p = 9.5 would give about 0.905, and 0.95 / 0.05 = 19, or
    // 1900 on this scale, is cut to 1000.
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(5, 100, 3, 0, 1), 0.05f / 1.05f);
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(950, 100, 3, 0, 1), 0.99f);
    EXPECT_FLOAT_EQ(IP_Value_From_Chargeability(0.95f, 100, 3, 0, 1), 1000.0f);
    EXPECT_FLOAT_EQ(Chargeability_From_IP_Value(7, 100, 9, 0, 0), 7.0f);

    // Round trips for each quantity, with and without the two frequencies.
    for (int type : {1, 2, 3, 4}) {
        // The values stay well below the limits above, since a cut value cannot be turned back
        // into its m.
        for (float m : {0.001f, 0.02f, 0.3f}) {
            for (float f2 : {0.0f, 4.0f}) {
                float v = IP_Value_From_Chargeability(m, 250.0f, type, 1.0f, f2);
                EXPECT_NEAR(Chargeability_From_IP_Value(v, 250.0f, type, 1.0f, f2), m, 1e-5f * (1 + m))
                    << "type " << type << " m " << m << " f2 " << f2;
            }
        }
    }
}

TEST(Numeric, MedianDepthOfInvestigation)
{
    EXPECT_FLOAT_EQ(Median_Depth_Of_Investigation(10, 0, 0, 0, 2), 8.4133f);
    // Median depths of common arrays in units of the spacing a (Edwards' table
    // of the depth above which half the signal of a homogeneous ground comes):
    // Wenner 0.519 a; dipole-dipole n = 1: 0.416 a, n = 2: 0.697 a.
    EXPECT_NEAR(Median_Depth_Of_Investigation(1, 2, 2, 1, 4), 0.519f, 0.003f);  // Wenner
    // The distances come as C1-P1, C1-P2, C2-P1, C2-P2, here 1, 2, 2, 3 at unit spacing. The last
    // argument is the number of electrodes.
    EXPECT_NEAR(Median_Depth_Of_Investigation(1, 2, 2, 3, 4), 0.416f, 0.003f);  // C2 C1 P1 P2
    EXPECT_NEAR(Median_Depth_Of_Investigation(2, 3, 3, 4, 4), 0.697f, 0.003f);
    // Pole-dipole n = 1 (the absent C2 at equal distances): 0.519 a.
    EXPECT_NEAR(Median_Depth_Of_Investigation(1, 2, 0.01f, 0.01f, 3), 0.519f, 0.003f);
    // Scales with the array.
    EXPECT_NEAR(Median_Depth_Of_Investigation(10, 20, 20, 10, 4),
                10 * Median_Depth_Of_Investigation(1, 2, 2, 1, 4), 1e-3f);
}

TEST(Numeric, NearestValuesAndPolygons)
{
    const float gx[] = {0, 1, 2}, gy[] = {0, 10};
    const float gv[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Nearest_Grid_Value(1.4f, 8.0f, 3, 2, gx, gy, gv), 5.0f);
    EXPECT_EQ(Nearest_Grid_Value(0.5f, 5.0f, 3, 2, gx, gy, gv), 1.0f);  // ties: first
    const float px[] = {0, 5, 5}, py[] = {0, 0, 5}, pv[] = {7, 8, 9};
    EXPECT_EQ(Nearest_Point_Value(4, 4, 3, px, py, pv), 9.0f);

    const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float reversed[] = {0, 1, 1, 1, 1, 0, 0, 0};
    const float repeated[] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 1};
    const float dart[] = {0, 0, 2, 1, 4, 0, 2, 3};
    EXPECT_EQ(Polygon_Convexity(square, 4), -1);
    EXPECT_EQ(Polygon_Convexity(reversed, 4), 1);
    // A repeated vertex counts as not convex, like the inward corner of the dart and a figure of
    // two points.
    EXPECT_EQ(Polygon_Convexity(repeated, 5), 0);
    EXPECT_EQ(Polygon_Convexity(dart, 4), 0);
    EXPECT_EQ(Polygon_Convexity(square, 2), 0);

    int32_t x[] = {0, 0, 1, 1}, y[] = {0, 1, 1, 0};
    // The first vertex keeps its place and the others are reversed, which turns the order from
    // clockwise to counter-clockwise with y upwards.
    Orient_Polygon(4, x, y);
    EXPECT_EQ(std::vector<int32_t>(x, x + 4), (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(std::vector<int32_t>(y, y + 4), (std::vector<int32_t>{0, 0, 1, 1}));
    Orient_Polygon(4, x, y);  // already positive: unchanged
    EXPECT_EQ(std::vector<int32_t>(x, x + 4), (std::vector<int32_t>{0, 1, 1, 0}));
    // Ten vertices of a clockwise circle (more than a fixed table of 8 holds).
    std::vector<int32_t> cx, cy;
    for (int i = 0; i < 10; ++i) {
        cx.push_back(static_cast<int32_t>(std::lround(100 * std::cos(-i * 0.6283185))));
        cy.push_back(static_cast<int32_t>(std::lround(100 * std::sin(-i * 0.6283185))));
    }
    Orient_Polygon(10, cx.data(), cy.data());
    std::vector<float> xy;
    for (int i = 0; i < 10; ++i) {
        xy.push_back(static_cast<float>(cx[i]));
        xy.push_back(static_cast<float>(cy[i]));
    }
    EXPECT_EQ(Polygon_Convexity(xy.data(), 10), -1);

    float mdx = 0, mdy = 0;
    // The angle is measured from the y axis, so (1, 0) gives a right angle.
    EXPECT_FLOAT_EQ(Electrode_Pair_Angle(1, 0, &mdx, &mdy), 1.5707963f);
    EXPECT_FLOAT_EQ(Electrode_Pair_Angle(1, 1, &mdx, &mdy), 0.78539816f);
    EXPECT_EQ(mdx, 1.0f);
    EXPECT_EQ(mdy, 1.0f);
}

TEST(Numeric, GaussianNoise)
{
    Seed_Gaussian_Noise(42);
    float one;
    Fill_Gaussian_Noise(1, &one);
    EXPECT_FLOAT_EQ(std::fabs(one), 1.0f);

    std::vector<float> a(20001), b(20001);
    Fill_Gaussian_Noise(20001, a.data());
    Fill_Gaussian_Noise(20001, b.data());
    double sum = 0, sum_sq = 0, sum_4 = 0;
    for (float v : a) {
        sum += v;
        sum_sq += double(v) * v;
        sum_4 += double(v) * v * v * v;
    }
    // The rms holds to 1e-5 because the scaling forces it; the other two are sampling bounds, with
    // 1 / sqrt(20001) = 0.007 as the sigma of the mean.
    EXPECT_NEAR(sum_sq / a.size(), 1.0, 1e-5);        // scaled to rms 1
    EXPECT_NEAR(sum / a.size(), 0.0, 0.03);           // mean 0 within 4 sigma
    EXPECT_NEAR(sum_4 / a.size(), 3.0, 0.25);         // normal kurtosis
    EXPECT_NE(a, b);  // consecutive calls give new noise

    float m[] = {1, 2}, c[] = {5, 6}, r[] = {0.5f, 0.7f};
    Fill_Missing_Datum(m, c, r, 1);
    EXPECT_EQ(m[1], 6.0f);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_EQ(m[0], 1.0f);
}

TEST(Numeric, FormatValueTable)
{
    // The number of decimals is chosen from the value before rounding: 999.99999 still gets four
    // and prints as 1000.0000, while 1000.0 gets two. Non-zero sizes below 0.0001 and sizes from
    // 100000 up go to exponent form, and each text is 14 characters long with its closing blank.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "        0.000 "},
        {0.00005, "   5.0000e-05 "},
        {-0.00005, "  -5.0000e-05 "},
        {0.0001, "    0.0001000 "},
        {0.05, "    0.0500000 "},
        {0.1, "     0.100000 "},
        {0.5, "     0.500000 "},
        {1.0, "      1.00000 "},
        {-3.14159, "     -3.14159 "},
        {10.0, "      10.0000 "},
        {123.456789, "     123.4568 "},
        {999.99999, "    1000.0000 "},
        {1000.0, "      1000.00 "},
        {99999.994, "     99999.99 "},
        {100000.0, "   1.0000e+05 "},
        {-2.5e7, "  -2.5000e+07 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format_Value_Text(c.value), c.text) << c.value;

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Format_Value(f, 12.5), 0);
    // C requires a repositioning between writing to a stream and reading from it.
    std::rewind(f);
    char buf[32] = "";
    ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "      12.5000 ");
    std::fclose(f);
}
