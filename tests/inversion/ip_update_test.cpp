// IP parameter transforms, the IP model update and the IP line search.
#include "inversion/ip_update.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "shell/survey_data.h"
#include "shell/inversion_model.h"
#include "shell/system_info.h"

namespace {

std::unique_ptr<Inversion_Model> Model(int transform, float lo = 0.0f, float hi = 0.82f, int cells = 1)
{
    auto m = std::make_unique<Inversion_Model>();
    m->ip_transform = transform;
    m->ip_lower_limit = lo;
    m->ip_upper_limit = hi;
    m->nmodel_blocks = cells;
    return m;
}

}  // namespace

TEST(IPTransform, RoundTripsWithinTheRangeOfEachTransform)
{
    for (int type : {0, 1, 2, 3, 7}) {
        auto m = Model(type, -0.01f, 0.8f);
        for (float value : {0.001f, 0.01f, 0.05f, 0.2f, 0.5f, 0.79f}) {
            const float p = Transform_IP_Parameter(m.get(), 0, value);
            EXPECT_NEAR(Transform_IP_Parameter(m.get(), 1, p), value, 2e-6f) << type << " " << value;
        }
    }
}

TEST(IPTransform, EdgeCases)
{
    const struct {
        int type;
        int direction;
        float value;
        double expected;
    } cases[] = {
        {1, 0, 0.0f, std::sqrt(1e-7)},                  // zero and negative values take 1e-7
        {1, 0, -0.2f, std::sqrt(1e-7)},
        {1, 1, static_cast<float>(std::sqrt(1e-7)), 1e-7},
        {2, 0, 0.0f, std::log(1e-7)},
        {2, 1, 0.0f, 1.0},
        {3, 0, 0.0f, 0.0},                              // m = lo
        {3, 0, -0.041f, std::asin(-0.05)},              // below lo: no square root
        {3, 1, static_cast<float>(std::asin(-0.05)), 0.82 * 0.0025},  // lo + (hi - lo) t^2, not m
        {3, 0, 0.82f, M_PI / 2},                        // the upper limit
        {3, 0, 1.5f, M_PI / 2},                         // above it: the limit, not NaN
        {3, 0, -10.0f, -M_PI / 2},
        {0, 0, -0.3f, -0.3},
        {5, 1, 0.4f, 0.4},                              // unknown types act as none
    };
    for (const auto& c : cases) {
        auto m = Model(c.type);
        const float got = Transform_IP_Parameter(m.get(), c.direction, c.value);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, c.expected, 1e-5 * (1 + std::fabs(c.expected))) << c.type << " " << c.value;
    }
}

TEST(IPUpdate, ClampsByTransform)
{
    const struct {
        int type;
        float m, p, step;
        float m_after, p_after;
    } cases[] = {
        {1, 0.04f, 0.2f, 0.1f, 0.09f, 0.3f},
        {1, 0.04f, 0.2f, 1.0f, 0.81f, 0.9f},      // pinned at 0.9
        {1, 0.04f, -0.2f, -1.0f, 0.81f, -0.9f},   // and at -0.9
        {1, 0.04f, 0.2f, -0.2f, 1e-6f, 0.0f},     // p = 0 gives 1e-6
        {2, 0.04f, -3.0f, 5.0f, 0.9f, 2.0f},      // the parameter itself is not pinned
        {2, 0.04f, -3.0f, 1.0f, std::exp(-2.0f), -2.0f},
        {3, 0.1f, 0.3f, 0.2f, 0.82f * std::sin(0.5f) * std::sin(0.5f), 0.5f},
        {0, 0.85f, 0.85f, 0.1f, 0.9f, 0.95f},     // m and p part from here on
        {0, 0.05f, 0.05f, -0.1f, 1e-6f, -0.05f},
    };
    for (const auto& c : cases) {
        auto m = Model(c.type, 0.0f, 0.82f, 2);
        // One series of two cells; the second cell takes no step.
        float model[2] = {c.m, c.m}, param[2] = {c.p, c.p};
        const float step[2] = {c.step, 0.0f};
        EXPECT_EQ(Update_IP_Model(m.get(), 1, model, param, step), 0);
        EXPECT_NEAR(model[0], c.m_after, 1e-6f) << c.type << " " << c.step;
        EXPECT_NEAR(param[0], c.p_after, 1e-6f) << c.type << " " << c.step;
        EXPECT_NEAR(param[1], c.p, 1e-7f);
    }
}

TEST(IPUpdate, CoversEverySeries)
{
    auto m = Model(2, 0.0f, 0.82f, 3);
    std::vector<float> model(7, 0.5f), param(7, 0.0f), step(7, -1.0f);
    Update_IP_Model(m.get(), 2, model.data(), param.data(), step.data());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(model[i], std::exp(-1.0f), 1e-6f);
    EXPECT_EQ(model[6], 0.5f);  // beyond the two series of three cells
}

TEST(IPLineSearch, LinearResponseFindsTheLeastSquaresStep)
{
    // r1 = r0 + d: f(s) is the RMS of r0 + s d, least at -(r0.d)/(d.d).
    const struct {
        std::vector<float> r0, d;
    } cases[] = {
        {{1.0f, 2.0f, -1.0f, 0.5f}, {-1.5f, -1.0f, 0.8f, 0.0f}},  // minimum inside (0, 1)
        {{1.0f, 1.0f, 1.0f}, {-0.2f, -0.3f, -0.1f}},               // far beyond 1
        {{1.0f, -2.0f}, {1.0f, 0.5f}},                             // behind 0
        {{0.3f, 0.1f, -0.2f}, {-0.3f, -0.1f, 0.2f}},               // exactly at 1
    };
    for (const auto& c : cases) {
        const int64_t n = static_cast<int64_t>(c.r0.size());
        std::vector<float> r1(n);
        double rd = 0, dd = 0;
        for (int64_t i = 0; i < n; ++i) {
            r1[i] = c.r0[i] + c.d[i];
            rd += c.r0[i] * c.d[i];
            dd += c.d[i] * c.d[i];
        }
        const double expected = -rd / dd;
        Line_Search_Bracket bracket;
        Bracket_Line_Search_Minimum(&bracket, n, c.r0.data(), r1.data(), c.d.data());
        const float x1 = bracket.x1, x2 = bracket.x2, x3 = bracket.x3;
        const float f1 = bracket.f1, f2 = bracket.f2, f3 = bracket.f3;
        EXPECT_LE(f2, f1);
        EXPECT_LE(f2, f3);
        EXPECT_GE(expected, std::min(x1, x3) - 1e-6);
        EXPECT_LE(expected, std::max(x1, x3) + 1e-6);
        float best = -99;
        const float f = Brent_Line_Search_Minimum(x1, x2, x3, 0.01f, &best, n, c.r0.data(), r1.data(),
                                                  c.d.data());
        EXPECT_NEAR(best, expected, 0.01 * (1 + std::fabs(expected))) << expected;
        EXPECT_NEAR(f, Predicted_IP_Misfit(static_cast<float>(expected), n, c.r0.data(), r1.data(), c.d.data()),
                    1e-4f);
    }
}

TEST(IPLineSearch, PredictedMisfitMeetsBothResiduals)
{
    const float r0[3] = {0.1f, -0.2f, 0.05f}, r1[3] = {0.02f, 0.01f, -0.03f}, d[3] = {-0.3f, 0.1f, 0.0f};
    const float rms0 = std::sqrt((0.01f + 0.04f + 0.0025f) / 3);
    const float rms1 = std::sqrt((0.0004f + 0.0001f + 0.0009f) / 3);
    EXPECT_NEAR(Predicted_IP_Misfit(0, 3, r0, r1, d), rms0, 1e-7f);
    EXPECT_NEAR(Predicted_IP_Misfit(1, 3, r0, r1, d), rms1, 1e-7f);
}

namespace {

struct Line_Search_Files : ::testing::Test {
    std::string folder;
    System_Info_Record* si = nullptr;
    void SetUp() override
    {
        char pattern[] = "/tmp/ip_line_searchXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        si = new System_Info_Record();
        Set_Quiet_Boxes(true);
        Start_Box_Recording();
    }
    void TearDown() override
    {
        for (const char* name : {"rows.bin", "matrix.bin"})
            unlink((folder + name).c_str());
        rmdir(folder.c_str());
        delete si;
    }
    void Write(const char* name, const std::vector<float>& v)
    {
        FILE* f = std::fopen((folder + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(v.data(), 4, v.size(), f), v.size());
        std::fclose(f);
    }
};

}  // namespace

TEST_F(Line_Search_Files, EveryFormEqualsTheDirectProduct)
{
    // 5 data, 2100 parameters: more than one block of records in every form.
    const int64_t n = 5, m = 2100;
    std::vector<float> rows(n * m), matrix(n * m), step(m);
    for (int64_t j = 0; j < m; ++j)
        step[j] = std::sin(0.37f * j);
    std::vector<double> expected(n, 0.0);
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j) {
            const float v = std::cos(0.11f * j + i) / (1 + i);
            rows[i * m + j] = v;
            matrix[j * n + i] = v;
            expected[i] += static_cast<double>(v) * step[j];
        }
    Write("rows.bin", rows);
    Write("matrix.bin", matrix);
    auto model = Model(1);
    const std::string rp = folder + "rows.bin", mp = folder + "matrix.bin";
    for (int form = 0; form < 3; ++form) {
        IP_Line_Search_Jacobian q;
        q.model = model.get();
        q.row_files = form == 0;
        q.storage_mode = form == 1 ? 3 : 2;
        q.row_path = rp.c_str();
        q.matrix_path = mp.c_str();
        q.ndata = n;
        q.nparameters = m;
        // The row form assigns, the model-order forms add to what is there.
        std::vector<float> d(n, form == 0 ? 7.0f : 0.0f);
        ASSERT_EQ(Calculate_Line_Search(si, &q, 0, d.data(), step.data(), nullptr), 0) << form;
        for (int64_t i = 0; i < n; ++i)
            EXPECT_NEAR(d[i], expected[i], 1e-4 * (1 + std::fabs(expected[i]))) << form << " " << i;
    }
    EXPECT_TRUE(Recorded_Boxes().empty());
}

TEST_F(Line_Search_Files, MissingRowFileIsNamedAndLeavesTheChangeAlone)
{
    auto model = Model(1);
    const std::string rp = folder + "no_rows.bin", mp = folder + "matrix.bin";
    IP_Line_Search_Jacobian q;
    q.model = model.get();
    q.row_files = 1;
    q.row_path = rp.c_str();
    q.matrix_path = mp.c_str();
    q.ndata = 2;
    q.nparameters = 3;
    float d[2] = {5, 6};
    const float step[3] = {1, 1, 1};
    EXPECT_EQ(Calculate_Line_Search(si, &q, 0, d, step, nullptr), 1);
    EXPECT_EQ(d[0], 5);
    EXPECT_EQ(d[1], 6);
    const auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error Message");
    EXPECT_NE(boxes[0].text.find("Line search error " + rp), std::string::npos);
    // Unattended with messages off: no box at all, the same result.
    Start_Box_Recording();
    si->Show_Messages_Flag = 0;
    EXPECT_EQ(Calculate_Line_Search(si, &q, 1, d, step, nullptr), 1);
    EXPECT_TRUE(Recorded_Boxes().empty());
}

// The model at step length s of a vector of resistivity and IP changes, one
// cell per row of the table: rt = rtold exp(s dm) and the IP value from the
// moved parameter by the transform.
TEST(IPUpdate, ModelStepMovesTheIPHalfByItsTransform)
{
    struct Case {
        int transform;
        float old_value, change, length, want;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {1, 0.25f, 0.6f, 1.0f, 0.81f},           // sqrt: p 0.5 + 0.6 held at 0.9
        {1, 0.09f, 0.2f, 0.5f, 0.16f},           // sqrt: p 0.3 + 0.1
        {2, 0.1f, std::log(2.0f), 1.0f, 0.2f},   // log: 0.1 x 2
        {2, 0.5f, 1.0f, 1.0f, 0.9f},             // log: above 0.9 held
        {3, 0.0f, pi / 2, 1.0f, 0.82f},          // range: the upper limit
        {3, 0.0f, pi / 4, 1.0f, 0.41f},          // range: half way
        {0, 0.1f, 0.05f, 1.0f, 0.15f},           // none: value plus the step
        {0, 0.1f, -0.5f, 1.0f, 1e-6f},           // none: 0 or less becomes 1e-6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        auto m = Model(c.transform, 0.0f, 0.82f, 1);
        m->nparams = 1;
        m->complex_ip_model = 1;
        Survey_Data s;
        s.ip_type = 1;
        s.ntime = 1;
        std::vector<float> rt(2), rtold = {50.0f, c.old_value}, param(1), param_old(1), dm = {0.2f, c.change},
                           step(2);
        param_old[0] = Transform_IP_Parameter(m.get(), 0, c.old_value);
        Lsq3d lsq;
        lsq.rt = rt.data();
        lsq.rtold = rtold.data();
        lsq.ip_model = rt.data() + 1;
        lsq.ip_model_old = rtold.data() + 1;
        lsq.ip_param = param.data();
        lsq.ip_param_old = param_old.data();
        lsq.dm = dm.data();
        lsq.dm_step = step.data();
        Apply_Model_Step(c.length, m.get(), &s, &lsq);
        EXPECT_NEAR(rt[0], 50.0f * std::exp(0.2f * c.length), 1e-4f);
        EXPECT_NEAR(rt[1], c.want, 1e-5f);
        EXPECT_FLOAT_EQ(step[1], c.length * c.change);
        // The state at the start of the step is left as it was.
        EXPECT_EQ(rtold[1], c.old_value);
        lsq = Lsq3d{};  // the arrays are the test's own
    }
}
