// Logarithmic bounded transforms, the positivity limit tables and the model
// truncation of the positivity constraint.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lsq/positivity_limits.h"

namespace {

struct Transform_Case {
    const char* name;
    int type;
    float lo, hi;
    std::vector<float> values;  // inside the allowed range
};

const Transform_Case Transform_Cases[] = {
    {"both limits", 0, 10.0f, 1000.0f, {10.5f, 31.6f, 100.0f, 500.0f, 990.0f}},
    {"lower only (2)", 2, 10.0f, 1000.0f, {10.2f, 50.0f, 900.0f, 5000.0f}},
    {"lower only (4)", 4, 10.0f, 1000.0f, {11.0f, 2000.0f}},
    {"upper only (1)", 1, 10.0f, 1000.0f, {0.5f, 20.0f, 999.0f}},
    {"upper only (3)", 3, 10.0f, 1000.0f, {3.0f, 700.0f}},
};

}  // namespace

// u of a value and back gives the value; d(ln m)/du matches a central
// difference of ln m in u.
TEST(Log_Bounded_Transform, RoundTripsAndDerivatives)
{
    for (const Transform_Case& c : Transform_Cases) {
        SCOPED_TRACE(c.name);
        for (float m : c.values) {
            const float u = Log_Bounded_Transform(m, c.lo, c.hi, c.type);
            EXPECT_NEAR(Log_Bounded_Inverse_Transform(u, c.lo, c.hi, c.type), m, 2e-5f * m) << m;
            const float h = 1e-3f;
            const double difference = (std::log(static_cast<double>(Log_Bounded_Inverse_Transform(u + h, c.lo, c.hi, c.type))) -
                                       std::log(static_cast<double>(Log_Bounded_Inverse_Transform(u - h, c.lo, c.hi, c.type)))) /
                                      (2.0 * h);
            EXPECT_NEAR(Log_Bounded_Transform_Derivative(u, c.lo, c.hi, c.type), difference,
                        2e-3 * (1.0 + std::fabs(difference)))
                << m;
        }
    }
}

// Every parameter maps into the allowed range; values on the wrong side of a
// one-sided limit map to their mirror image; above hi in type 0 is hi.
TEST(Log_Bounded_Transform, RangeAndMirrors)
{
    for (float u : {-3.0f, -0.7f, 0.0f, 0.4f, 1.3f, 2.0f, 5.0f}) {
        const float both = Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 0);
        EXPECT_GE(both, 10.0f * 0.99999f);
        EXPECT_LE(both, 1000.0f * 1.00001f);
        EXPECT_GE(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 2), 10.0f * 0.99999f);
        EXPECT_LE(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 1), 1000.0f * 1.00001f);
    }
    // Lower limit 10: 10 / e^2 mirrors to 10 e^2; upper limit 1000: 1000 e^3
    // mirrors to 1000 / e^3.
    float u = Log_Bounded_Transform(10.0f * std::exp(-2.0f), 10.0f, 1000.0f, 2);
    EXPECT_NEAR(u, std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 2), 10.0f * std::exp(2.0f), 1e-3f);
    u = Log_Bounded_Transform(1000.0f * std::exp(3.0f), 10.0f, 1000.0f, 3);
    EXPECT_NEAR(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 3), 1000.0f * std::exp(-3.0f), 1e-3f);
    // Type 0: below lo mirrors about lo in the logarithm; above hi is hi.
    u = Log_Bounded_Transform(1.0f, 10.0f, 1000.0f, 0);
    EXPECT_NEAR(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 0), 100.0f, 1e-2f);
    u = Log_Bounded_Transform(5000.0f, 10.0f, 1000.0f, 0);
    EXPECT_FALSE(std::isnan(u));
    EXPECT_NEAR(u, 0.5f * 3.14159265f, 1e-5f);
    EXPECT_NEAR(Log_Bounded_Inverse_Transform(u, 10.0f, 1000.0f, 0), 1000.0f, 0.1f);
    // The geometric mean of the limits is the middle of type 0: u = pi/4.
    EXPECT_NEAR(Log_Bounded_Transform(100.0f, 10.0f, 1000.0f, 0), 0.25f * 3.14159265f, 1e-5f);
    // At a one-sided limit u and the derivative are 0.
    EXPECT_EQ(Log_Bounded_Transform(10.0f, 10.0f, 1000.0f, 2), 0.0f);
    EXPECT_EQ(Log_Bounded_Transform_Derivative(0.0f, 10.0f, 1000.0f, 2), 0.0f);
}

class Limit_Tables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Allocate_Positivity_Limits(&t, 8), 0); }
    void TearDown() override { Free_Positivity_Limits(&t); }
    Positivity_Limits t;
};

// The worked values: two series, d = 0.01, one cell.
TEST_F(Limit_Tables, DecreaseFromFirstModel)
{
    const float rising[2] = {100.0f, 120.0f};
    Set_Model_Limit_Table(&t, 2, 1, rising, 0.01f);
    EXPECT_FLOAT_EQ(t.lower[0], 99.5f);
    EXPECT_FLOAT_EQ(t.upper[0], 1000.0f);
    EXPECT_EQ(t.type[0], 2);
    EXPECT_EQ(t.type[1], 1);
    EXPECT_FLOAT_EQ(t.lower[1], 12.0f);
    EXPECT_FLOAT_EQ(t.upper[1], 100.5f);
    EXPECT_FLOAT_EQ(t.reference[1], 120.0f);
    const float falling[2] = {100.0f, 50.0f};
    Set_Model_Limit_Table(&t, 2, 1, falling, 0.01f);
    EXPECT_NEAR(t.lower[0], 70.7107f, 1e-3f);
    EXPECT_NEAR(t.upper[1], 70.7107f, 1e-3f);
}

// Type 2 is the mirror image of type 1: the later series bounded from below,
// the first from above.
TEST_F(Limit_Tables, IncreaseFromFirstModelIsTheMirror)
{
    const float falling[2] = {100.0f, 80.0f};
    Set_Model_Limit_Table_Increase(&t, 2, 1, falling, 0.01f);
    EXPECT_EQ(t.type[0], 1);
    EXPECT_FLOAT_EQ(t.upper[0], 100.5f);
    EXPECT_EQ(t.type[1], 2);
    EXPECT_FLOAT_EQ(t.lower[1], 99.5f);
    EXPECT_FLOAT_EQ(t.upper[1], 800.0f);
    const float rising[2] = {100.0f, 200.0f};
    Set_Model_Limit_Table_Increase(&t, 2, 1, rising, 0.01f);
    EXPECT_NEAR(t.upper[0], std::sqrt(20000.0f), 1e-3f);
    EXPECT_NEAR(t.lower[1], std::sqrt(20000.0f), 1e-3f);
}

// Monotonic tables: every later series bounded by the previous one, the
// bound never looser than the previous series' bound; the increasing table
// gives the first series an upper limit.
TEST_F(Limit_Tables, MonotonicTablesFollowThePreviousSeries)
{
    const float down[3] = {100.0f, 90.0f, 95.0f};
    Set_Model_Limit_Table_Decrease_Monotonic(&t, 3, 1, down, 0.01f);
    EXPECT_EQ(t.type[0], 2);
    EXPECT_EQ(t.type[1], 3);
    EXPECT_EQ(t.type[2], 3);
    EXPECT_NEAR(t.upper[1], std::sqrt(9000.0f), 1e-3f);   // 90 is well below 100
    // 95 is not well below 90: 1.0025 x min(100, 90).
    EXPECT_FLOAT_EQ(t.upper[2], 1.0025f * 90.0f);
    EXPECT_LE(t.upper[2], t.upper[1]);
    const float up[3] = {100.0f, 110.0f, 105.0f};
    Set_Model_Limit_Table_Increase_Monotonic(&t, 3, 1, up, 0.01f);
    // The first series lies well below every later one (smallest 105).
    EXPECT_EQ(t.type[0], 1);
    EXPECT_NEAR(t.upper[0], std::sqrt(10500.0f), 1e-3f);
    EXPECT_EQ(t.type[1], 4);
    EXPECT_EQ(t.type[2], 4);
    // 110 lies well above 100: 0.9975 x max(100, 100); 105 does not lie
    // well above 110: the geometric mean.
    EXPECT_FLOAT_EQ(t.lower[1], 99.75f);
    EXPECT_NEAR(t.lower[2], std::sqrt(105.0f * 110.0f), 1e-3f);
}

// A table built after another writes every type again.
TEST_F(Limit_Tables, FileTablesSetEveryType)
{
    const float m[2] = {100.0f, 120.0f};
    Set_Model_Limit_Table_Increase_Monotonic(&t, 2, 1, m, 0.01f);
    Set_Positivity_Limit_Table(&t, 1, 1, 2, 1, m, 0.01f);
    EXPECT_EQ(t.type[0], 2);
    EXPECT_EQ(t.type[1], 1);
    EXPECT_FLOAT_EQ(t.upper[1], 100.5f);
    Set_Positivity_Limit_Table(&t, 2, 2, 2, 1, m, 0.01f);
    EXPECT_EQ(t.type[1], 2);
    EXPECT_FLOAT_EQ(t.lower[1], 99.75f);
    EXPECT_FLOAT_EQ(t.upper[1], 1200.0f);
}

// The worked truncations: type 1 with 100 and 144; type 3 with 100, 90 and
// 110; the mirrors; a cell already inside is left alone.
TEST(Positivity_Truncation, WorkedCases)
{
    std::vector<float> m = {100.0f, 50.0f, 144.0f, 40.0f};  // two cells, two series
    Truncate_Positivity_Model(1, 2, 2, m.data());
    EXPECT_FLOAT_EQ(m[0], 120.0f);
    EXPECT_FLOAT_EQ(m[2], 120.0f);
    EXPECT_FLOAT_EQ(m[1], 50.0f);
    EXPECT_FLOAT_EQ(m[3], 40.0f);

    const float h = std::sqrt(11000.0f), pair = std::sqrt(90.0f * h);  // 104.88 and 97.16
    m = {100.0f, 90.0f, 110.0f};
    Truncate_Positivity_Model(3, 3, 1, m.data());
    EXPECT_NEAR(m[0], h, 1e-3f);
    EXPECT_NEAR(m[1], pair, 1e-3f);
    EXPECT_NEAR(m[2], pair, 1e-3f);

    m = {100.0f, 100.0f / 1.44f};
    Truncate_Positivity_Model(2, 2, 1, m.data());
    EXPECT_NEAR(m[0], 100.0f / 1.2f, 1e-3f);
    EXPECT_NEAR(m[1], 100.0f / 1.2f, 1e-3f);

    // Type 4 with the reciprocals (x 10^4) of the type-3 case.
    m = {100.0f, 10000.0f / 90.0f, 10000.0f / 110.0f};
    Truncate_Positivity_Model(4, 3, 1, m.data());
    EXPECT_NEAR(m[0], 10000.0f / h, 1e-3f);
    EXPECT_NEAR(m[1], 10000.0f / pair, 2e-3f);
    EXPECT_NEAR(m[2], 10000.0f / pair, 2e-3f);

    m = {100.0f, 80.0f};
    Truncate_Positivity_Model(1, 2, 1, m.data());
    EXPECT_FLOAT_EQ(m[0], 100.0f);
    EXPECT_FLOAT_EQ(m[1], 80.0f);
}

// The derivatives of a table and their mean magnitude.
TEST(Positivity_Derivatives, MeanMagnitude)
{
    Positivity_Limits t;
    ASSERT_EQ(Allocate_Positivity_Limits(&t, 2), 0);
    const float m[2] = {100.0f, 50.0f};
    Set_Model_Limit_Table(&t, 2, 1, m, 0.01f);
    const double a = Positivity_Transform_Derivatives(&t);
    // Series 1: lower sqrt(5000), u = sqrt(ln(100 / sqrt(5000))) = sqrt(ln 2 / 2);
    // series 2: upper sqrt(5000), the same u; d = +-2u.
    const double u = std::sqrt(0.5 * std::log(2.0));
    EXPECT_NEAR(t.u[0], u, 1e-5);
    EXPECT_NEAR(t.derivative[0], 2 * u, 1e-5);
    EXPECT_NEAR(t.derivative[1], -2 * u, 1e-5);
    EXPECT_NEAR(a, 2 * u, 1e-5);
    Free_Positivity_Limits(&t);
}
