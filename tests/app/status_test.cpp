// The status line, the Next and Quit flags in a pumped loop, boxes and
// status texts from parallel regions, and the temporary message dialog.
#include <omp.h>

#include <string>

#include "settings/message_dialog.h"
#include "shell/status.h"
#include "shell_fixture.h"

namespace {

// Puts a main window with its status windows on the offscreen platform before a test and removes
// them afterwards, and checks what the status calls leave in the shared window records and flags.
// A click or a quit request is posted to the message queue and has no effect until a status call
// or Pump_Messages meets it there, so the tests post first, pump next and look at flag and label
// last. The flags are global and outlive a test, so a test that raises one has to see it cleared
// again.
class Status_Line : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Shell_Once();
        window = Create_Main_Window("quorvelx64");
        ASSERT_NE(window, nullptr);
        Start_Box_Recording();
        Show_Status_Windows();
    }
    void TearDown() override
    {
        Hide_Status_Windows();
        Close_Main_Window();
    }
    Window_Handle window = nullptr;
};

TEST_F(Status_Line, ProgressBarAndTextLimits)
{
    const int full = Status_Window_Data.bar_width;
    // A bar without width would give length 0 in the four cases alike and prove nothing.
    ASSERT_GT(full, 100);
    struct Case {
        // Fractions outside 0 to 1 are clamped and a length between is rounded to the nearest
        // pixel: with a width of 202 a quarter is 50.5, and (5050 + 50) / 100 gives 51.
        float fraction;
        int length;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.25f, (full * 25 + 50) / 100}, {1.7f, full}};
    for (const Case& c : cases) {
        Show_Status_Progress("Saving Jacobian matrix", c.fraction);
        EXPECT_EQ(Status_Window_Data.bar_length, c.length) << c.fraction;
    }
    // The text is cut at 71 characters. A message without a fraction leaves the bar as the last
    // progress call set it, here full from the 1.7 case.
    Show_Status_Message(std::string(100, 'x').c_str());
    EXPECT_EQ(std::string(Status_Window_Data.status_text), std::string(71, 'x'));
    EXPECT_EQ(Status_Window_Data.bar_length, full);
}

TEST_F(Status_Line, QuitClickStopsAPumpedLoopAndASecondClickTakesItBack)
{
    // A long task: one status call per stage, the flag tested after each.
    int stages = 0;
    for (int i = 0; i < 100; ++i) {
        Show_Status_Progress("Inversion iteration", i / 100.0f);
        // The click is posted once the fourth stage (i = 3) is counted. The status call at i = 4
        // takes it and sets the flag, so the loop ends before a fifth stage counts.
        if (User_Abort_Flag == 1)
            break;
        ++stages;
        if (i == 3)   // the user clicks Quit while the task runs
            Post_Message(Quit_Window_Data.window, MSG_LBUTTONDOWN, 0, Make_Param(5, 5));
    }
    EXPECT_EQ(stages, 4);
    Drain_Messages();
    EXPECT_STREQ(Quit_Window_Data.label, "Quitting");

    Post_Message(Quit_Window_Data.window, MSG_LBUTTONDOWN, 0, Make_Param(5, 5));
    Pump_Messages();
    Drain_Messages();
    EXPECT_EQ(User_Abort_Flag, 0);
    EXPECT_STREQ(Quit_Window_Data.label, "    Quit");

    Post_Message(Next_Window_Data.window, MSG_LBUTTONDOWN, 0, 0);
    Pump_Messages();
    Drain_Messages();
    EXPECT_EQ(Next_Step_Flag, 1);
    EXPECT_STREQ(Next_Window_Data.label, "Exit Next");
    // Hiding the windows also clears the Next flag. TearDown hides them a second time, so the call
    // must stand being repeated.
    Hide_Status_Windows();
    EXPECT_EQ(Next_Step_Flag, 0);
}

TEST_F(Status_Line, QuitMessageDuringATaskIsKeptForTheMainLoop)
{
    User_Abort_Flag = 0;
    Post_Quit_Message(0);
    EXPECT_EQ(Show_Status_Message("Forward modelling"), 1);
    EXPECT_EQ(User_Abort_Flag, 1);
    Message m;
    // The status call has to leave the quit message in the queue, or the main loop would miss it.
    // This call takes it out before TearDown.
    ASSERT_EQ(Peek_Message(&m), 1);
    EXPECT_EQ(m.message, MSG_QUIT);
    User_Abort_Flag = 0;
}

TEST_F(Status_Line, BoxesAndStatusFromAParallelRegionWaitForTheInterfaceThread)
{
#pragma omp parallel for num_threads(4) schedule(static)
    for (int i = 0; i < 8; ++i) {
        Message_Box("Error in one block", "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
        Show_Status_Progress("Calculating Jacobian", 0.5f);
    }
    // Recorded (and answered) at once, shown only after the region.
    EXPECT_EQ(Count_Boxes("Error Message"), 8);
    // The static schedule gives the thread that opened the region a share of the iterations too,
    // and its status calls are held back like the others.
    EXPECT_STREQ(Status_Window_Data.status_text, "Inversion status window");
    // Pump_Messages shows the held boxes, so printing to stderr must be on before it runs.
    Set_Quiet_Boxes(false);
    testing::internal::CaptureStderr();
    Pump_Messages();
    std::string shown = testing::internal::GetCapturedStderr();
    Set_Quiet_Boxes(true);
    EXPECT_NE(shown.find("[Error Message] Error in one block"), std::string::npos);
    EXPECT_STREQ(Status_Window_Data.status_text, "Calculating Jacobian");
    EXPECT_EQ(Status_Window_Data.bar_length, (Status_Window_Data.bar_width + 1) / 2);
}

TEST_F(Status_Line, TemporaryMessageShowsItsLinesAndClosesItself)
{
    // As with a display: the dialog waits for its first paint, keeps the
    // lines up for the given time and closes without any click.
    const int headless = Platform_Is_Headless();
    Set_Platform_Headless(0);
    uint64_t start = Tick_Milliseconds();
    intptr_t result = Show_Temporary_Message_Dialog(window, "Program has converged!",
                                                    "Relative change in RMS error on last",
                                                    "two iterations was 1.234.", 300);
    uint64_t elapsed = Tick_Milliseconds() - start;
    Set_Platform_Headless(headless);
    EXPECT_EQ(result, 1);
    // The lower bound proves the lines stayed up for their 300 ms; the upper one leaves room for a
    // slow machine but catches a dialog that waits for a click.
    EXPECT_GE(elapsed, 300u);
    EXPECT_LT(elapsed, 5000u);
}

TEST_F(Status_Line, ReportLinesGoDownTheWindow)
{
    Take_Report_Lines();
    int y = 20;
    Draw_Context* dc = Get_Window_DC(window);
    Set_Text_Colour(dc, Rgb(255, 128, 0));
    EXPECT_EQ(Print_Report_Line(&y, 18, "Reading data file", dc), 1);
    EXPECT_EQ(Print_Report_Line_If(0, &y, 18, "not shown", dc), 0);
    EXPECT_EQ(y, 38);
    EXPECT_EQ(Take_Report_Lines(), std::vector<std::string>{"Reading data file"});
    int orange = 0;
    for (int yy = 20; yy < 38; ++yy)
        for (int x = 10; x < 200; ++x)
            orange += Get_Pixel(dc, x, yy) == Rgb(255, 128, 0);
    EXPECT_GT(orange, 20);
    Set_Text_Colour(dc, 0);
}

}  // namespace
