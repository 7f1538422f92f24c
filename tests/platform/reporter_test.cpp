/*
 * Exercises the ways a message box gets its answer without a user: a scripted answer, the default
 * button, a replaced backend, or the default while an unattended run's sink is told of the box.
 * The tests switch quiet boxes on and restart the recording first, then count what Recorded_Boxes
 * holds. Backend, sink and unattended flag outlive a single test, so a test that changes one
 * restores it before it ends. Boxes raised in a parallel region are answered at once but stay
 * queued until Flush_Queued_Boxes runs after the region.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/reporter.h"

TEST(Reporter, HeadlessBoxesTakeScriptedAnswersThenDefaults)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    // One answer for four boxes: the first takes No although its default is Yes, and the rest fall
    // back to their defaults.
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
    // Each iteration writes its own element of answers, so the threads need no lock.
    for (int i = 0; i < 8; ++i)
        answers[i] = Message_Box("from a worker", "Error Message", BOX_OK);
    for (int a : answers)
        EXPECT_EQ(a, ANSWER_OK);
    // Boxes count as recorded while they are still queued, before the flush.
    EXPECT_EQ(Recorded_Boxes().size(), 8u);
    Flush_Queued_Boxes();
}

namespace {
int backend_calls = 0;
// Answers No where the default is Yes, so the answer itself tells whether the backend was asked.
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
    // The box that bypassed the backend is recorded as well.
    EXPECT_EQ(Recorded_Boxes().size(), 2u);
}

namespace {
struct Sunk {
    std::vector<std::string> titles;
    int nested_answer = 0;
};
void Sink_Box(const char*, const char* title, int, void* context)
{
    auto* sunk = static_cast<Sunk*>(context);
    sunk->titles.push_back(title);
    // The run's reporter may show a box itself (the temporary message without
    // a display): that one is not sent back to the sink.
    sunk->nested_answer = Message_Box("shown by the reporter", "Temporary Message", BOX_OK);
}
}  // namespace

// An unattended run's boxes, whoever asks for them (also from a parallel
// region), reach the run's own reporter; attended boxes never do.
TEST(Reporter, UnattendedBoxesGoToTheRunsSink)
{
    Set_Quiet_Boxes(true);
    Start_Box_Recording();
    Sunk sunk;
    // Starts non-null so that the check below proves the setter stored a null context here.
    void* previous_context = reinterpret_cast<void*>(1);
    const Unattended_Box_Sink previous = Set_Unattended_Box_Sink(Sink_Box, &sunk, &previous_context);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(previous_context, nullptr);
    Message_Box("attended", "Error Message", BOX_OK);
    EXPECT_TRUE(sunk.titles.empty());

    const int was = Set_Unattended_Boxes(1);
    // The sink returns nothing, so the caller still gets the default answer.
    EXPECT_EQ(Message_Box("Solver error 3", "Least-squares solution error message", BOX_YES_NO), ANSWER_YES);
#pragma omp parallel for num_threads(2)
    for (int i = 0; i < 2; ++i)
        Message_Box("from a worker", "Worker", BOX_OK);
    EXPECT_EQ(sunk.titles.size(), 1u);   // queued boxes wait for the flush
    // Flushed while the sink is still installed, so that the two worker boxes reach it.
    Flush_Queued_Boxes();
    Set_Unattended_Boxes(was);
    // The sink holds a pointer to the local sunk, so it must be removed before this function
    // returns.
    Set_Unattended_Box_Sink(previous, previous_context, nullptr);
    Message_Box("after the run", "Error Message", BOX_OK);

    const std::vector<std::string> expected = {"Least-squares solution error message", "Worker", "Worker"};
    EXPECT_EQ(sunk.titles, expected);
    EXPECT_EQ(sunk.nested_answer, ANSWER_OK);
    int temporary = 0;
    for (const Recorded_Box& b : Recorded_Boxes())
        temporary += b.title == "Temporary Message";
    EXPECT_EQ(temporary, 3);   // one nested box per sunk box, none sunk again
}
