/*
 * Runs the trace log against a real folder on disk and checks switching on, printing, and the
 * cases where the file cannot be made or reopened. Each test builds its own fixture, which aims
 * the buffer folder at a temporary folder and starts box recording. The test then sets fields of
 * the shared trace record, calls the log, and compares the file text, the record and the recorded
 * boxes.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/reporter.h"
#include "shell/system_info.h"
#include "shell/trace_log.h"
#include "temp_folder.h"

namespace {

struct Trace_Fixture {
    Temp_Folder tmp;
    System_Info_Record* si = new System_Info_Record;
    Trace_Log_Record* trace = new Trace_Log_Record;
    Trace_Fixture()
    {
        // The folder must be set before Init_Trace_Record, which derives the path from it, and
        // must end in a slash because the file name is joined on directly.
        Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp.path + "/").c_str());
        Init_Trace_Record(trace, si);
        Start_Box_Recording();
        Set_Quiet_Boxes(true);
    }
    ~Trace_Fixture()
    {
        delete trace;
        delete si;
    }
    void Turn_On()
    {
        // The value before the change decides the outcome: 0 to 1 starts a new file, 1 to 1 keeps
        // the old one.
        int entry = trace->enabled;
        trace->enabled = 1;
        Apply_Trace_Choice(trace, si, entry);
    }
};

}  // namespace

TEST(TraceLog, OffWritesNothing)
{
    Trace_Fixture f;
    EXPECT_EQ(std::string(f.trace->path), f.tmp / "qvltracesx64.txt");
    EXPECT_EQ(f.trace->enabled, 0);
    Copy_Text(f.trace->text, sizeof f.trace->text, "line\n");
    EXPECT_EQ(Trace_Print(f.trace), 0);
    // The return value is 0 whether or not a line was written; status tells them apart, 1 here and
    // 0 after a write.
    EXPECT_EQ(f.trace->status, 1);
    EXPECT_FALSE(std::filesystem::exists(f.trace->path));
}

TEST(TraceLog, TurnedOnItCreatesTheFileAndAppends)
{
    Trace_Fixture f;
    f.Turn_On();
    ASSERT_EQ(f.trace->enabled, 1);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Trace File Message");
    EXPECT_EQ(boxes[0].text, "Program trace file\n" + std::string(f.trace->path) + "\nwas created.");

    Copy_Text(f.trace->text, sizeof f.trace->text, "Least_squares solver sm 1 icg 0\n");
    EXPECT_EQ(Trace_Print(f.trace), 0);
    EXPECT_EQ(f.trace->status, 0);
    EXPECT_EQ(f.trace->stream, nullptr);
    Trace_Format(f.trace, "setmesh %d %d", 12, 34);   // no line end added
    const std::string expected =
        "3D trace file\n\n\nTemporary buffer files\nLeast_squares solver sm 1 icg 0\nsetmesh 12 34";
    EXPECT_EQ(Read_Text_File(f.trace->path), expected);

    // On again while on: the file is kept and appended to.
    f.Turn_On();
    EXPECT_EQ(Read_Text_File(f.trace->path), expected);
    // Off and on again: a new file.
    f.trace->enabled = 0;
    f.Turn_On();
    EXPECT_EQ(Read_Text_File(f.trace->path), "3D trace file\n\n\nTemporary buffer files\n");
}

TEST(TraceLog, TurnsItselfOffWhenTheFileCannotBeOpened)
{
    Trace_Fixture f;
    f.Turn_On();
    ASSERT_EQ(f.trace->enabled, 1);
    // The buffer folder goes away during a run.
    std::filesystem::remove_all(f.tmp.path);
    Copy_Text(f.trace->text, sizeof f.trace->text, "lost\n");
    EXPECT_EQ(Trace_Print(f.trace), 0);
    EXPECT_EQ(f.trace->enabled, 0);
    EXPECT_EQ(f.trace->stream, nullptr);
    EXPECT_EQ(Recorded_Boxes().size(), 1u);   // only the box of turning it on: the failure is silent
}

TEST(TraceLog, CreationFailureIsReportedAndLeavesTracingOff)
{
    Trace_Fixture f;
    // Changed after Init_Trace_Record, so the box can name this folder only if turning on rebuilds
    // the path.
    Copy_Text(f.si->Buffer_Folder, sizeof f.si->Buffer_Folder, (f.tmp / "missing/").c_str());
    f.Turn_On();
    EXPECT_EQ(f.trace->enabled, 0);
    auto boxes = Recorded_Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Trace File Error Message");
    EXPECT_EQ(boxes[0].text, "Could not create trace file\n" + (f.tmp / "missing/qvltracesx64.txt") +
                                 "\nYou need to check the buffer drive set is valid.");
}
