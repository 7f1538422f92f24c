// The convergence question of an interactive run: "Do you want to continue
// with the inversion?" answered Yes goes on to the next iteration, whether
// the limit is then lowered or kept; No stops.
#include <gtest/gtest.h>

#include <memory>

#include "inversion/iteration_steps.h"
#include "inversion/lsq3d.h"
#include "platform/reporter.h"
#include "shell/inversion_model.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"

namespace {

float lowered_to = -1;   // <0 keeps the limit
void Answer_Limit(Inversion_Model* model, Window_Handle)
{
    if (lowered_to >= 0)
        model->convergence_limit = lowered_to;
}

}  // namespace

TEST(Convergence_Question, YesContinuesWithTheLimitKeptOrLowered)
{
    struct Case {
        int answer;
        float lowered;
        int stops;
    } cases[] = {
        {ANSWER_YES, -1.0f, 0},   // Yes, limit kept: the run goes on
        {ANSWER_YES, 0.5f, 0},    // Yes, limit lowered
        {ANSWER_NO, -1.0f, 1},    // No: converged
    };
    auto* saved_ask = Ask_Convergence_Limit;
    Ask_Convergence_Limit = Answer_Limit;
    Set_Quiet_Boxes(true);
    for (const Case& c : cases) {
        auto system = std::make_unique<System_Info_Record>();
        auto model = std::make_unique<Inversion_Model>();
        auto survey = std::make_unique<Survey_Data>();
        auto lsq = std::make_unique<Lsq3d>();
        model->convergence_limit = 5.0f;
        model->silent_run = 0;
        lsq->nitcount = 3;
        lsq->nitmax = 6;
        lsq->nitcap = 40;
        lsq->rms_old = 10.0f;   // 10 % to 9.9 %: a change of 1 %, below 5 %
        lsq->rms = 9.9f;
        lowered_to = c.lowered;
        Start_Box_Recording();
        Script_Box_Answers({c.answer});
        EXPECT_EQ(Check_Convergence(system.get(), model.get(), survey.get(), lsq.get(), 0, nullptr), c.stops)
            << c.answer << " " << c.lowered;
        ASSERT_EQ(Recorded_Boxes().size(), 1u);
        EXPECT_EQ(Recorded_Boxes()[0].title, "Convergence Warning");
        EXPECT_EQ(lsq->nitcount, c.stops ? 3 : 4);   // the next iteration is counted
    }
    Ask_Convergence_Limit = saved_ask;
}
