#include <gtest/gtest.h>

#include "platform/reporter.h"

TEST(Reporter, HeadlessBoxesTakeScriptedAnswersThenDefaults)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    Script_Box_Answers({ANSWER_NO});
    EXPECT_EQ(Message_Box("Go on?", "Question", BOX_YES_NO | BOX_ICON_QUESTION), ANSWER_NO);
    EXPECT_EQ(Message_Box("Go on?", "Question", BOX_YES_NO), ANSWER_YES);
    EXPECT_EQ(Message_Box("Go on?", "Question", BOX_YES_NO | BOX_DEFAULT_SECOND), ANSWER_NO);
    EXPECT_EQ(Message_Box("Done", "Message", BOX_OK), ANSWER_OK);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].answer, ANSWER_NO);
    EXPECT_EQ(boxes[3].title, "Message");
}

TEST(Reporter, BoxesFromParallelRegionsAreQueued)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    int answers[8] = {};
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 8; ++i)
        answers[i] = Message_Box("from a worker", "Error Message", BOX_OK);
    for (int a : answers)
        EXPECT_EQ(a, ANSWER_OK);
    EXPECT_EQ(Recorded_Boxes().size(), 8u);
    Flush_Queued_Boxes();
}

namespace {
int backend_calls = 0;
int Counting_Box(const char*, const char*, int)
{
    ++backend_calls;
    return ANSWER_NO;
}
}  // namespace

TEST(Reporter, UnattendedRunsNeverReachTheWindowedBackend)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    static const Reporter_Backend counting = {Counting_Box, nullptr};
    Set_Reporter_Backend(&counting);
    backend_calls = 0;
    EXPECT_EQ(Message_Box("Go on?", "Question", BOX_YES_NO), ANSWER_NO);
    EXPECT_EQ(backend_calls, 1);
    const int previous = Set_Unattended_Boxes(1);
    EXPECT_EQ(Message_Box("Go on?", "Question", BOX_YES_NO), ANSWER_YES);   // the default
    EXPECT_EQ(backend_calls, 1);
    Set_Unattended_Boxes(previous);
    Set_Reporter_Backend(nullptr);
    EXPECT_EQ(Recorded_Boxes().size(), 2u);
}
