/*
 * Checks how the program finds its memory figures and limits, sets up its strings and folders at
 * start-up, and cleans up at exit. The data flows in one direction: Set_Memory_Figures turns
 * kernel memory counts into a largest block, and Set_Data_Model_Limits reads that block from the
 * same record to choose a row of limits. The start-up tests run the whole chain in a temporary
 * folder, with memory, paths and buffer folders passed in through System_Start_Options so that the
 * result does not depend on the machine. Message boxes are recorded and kept quiet, which lets the
 * tests check their text or their absence. The last test covers the export settings and their
 * slice files.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/reporter.h"
#include "shell/export_settings.h"
#include "shell/ini_file.h"
#include "shell/buffer_folder.h"
#include "shell/system_info.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Takes MiB and stores bytes. The parameters are 64-bit, so the shift by 20 does not overflow:
// 16384 MiB gives 17179869184 bytes, far beyond 32 bits.
Kernel_Memory_Status Memory_Of(uint64_t total_mib, uint64_t available_mib)
{
    Kernel_Memory_Status m;
    m.total_physical = total_mib << 20;
    m.available_physical = available_mib << 20;
    return m;
}

}  // namespace

// The largest block follows the stepped search from 4 GiB upward: the step
// size grows with the machine, the result stays below the physical size and
// within the available memory, and is never under 1024 units (4 GiB).
TEST(SystemInfo, LargestBlockFollowsTheSteppedSearch)
{
    // Sizes are in units of 4 MiB, so 4096 units are 16 GiB. With step 8 the last trial below
    // 20000 is 1024 + 8 x 2371 = 19992, as one more step would reach 20000 itself. With step 96
    // the next trial after 393184 is 393280, which is past 393216. The floor of 1024 holds even
    // when nothing is available.
    struct Case {
        int64_t physical, available, expected;
    } cases[] = {
        {1024, 1024, 1024},          // 4 GiB or less: no search
        {512, 0, 1024},
        {4096, 4096, 4092},          // 16 GiB all free: step 4, stops before N
        {4096, 2048, 2048},          // only 8 GiB free
        {4096, 2050, 2048},          // the next step (2052) is not covered
        {4096, 100, 1024},           // less than the first trial
        {20000, 20000, 19992},       // step 8: 1024 + 8k < 20000
        {393216, 393216, 393184},    // step 96: 1024 + 96*4085
    };
    for (const Case& c : cases)
        EXPECT_EQ(Largest_Block_Units(c.physical, c.available), c.expected)
            << c.physical << " units, " << c.available << " available";
}

TEST(SystemInfo, MemoryFiguresAndTheirClass)
{
    System_Info_Record si;
    Kernel_Memory_Status m = Memory_Of(16384, 16384);
    // Has to run before Set_Data_Model_Limits, which picks its row by the Largest_Block_MiB stored
    // here.
    Set_Memory_Figures(&si, &m);
    EXPECT_EQ(si.Physical_Memory_Units, 4096);
    EXPECT_DOUBLE_EQ(si.Physical_Memory_MiB, 16384.0);
    // The search ends at 4092 units, one step below the physical 4096, and 4092 x 4 = 16368 MiB.
    EXPECT_DOUBLE_EQ(si.Largest_Block_MiB, 16368.0);
    EXPECT_EQ(si.Block_Bytes, 16368LL << 20);
    // The budget is 64 MiB below the block: 67108864 = 64 x 1048576. The LL suffix keeps the shift
    // in 64 bits.
    EXPECT_EQ(si.Block_Budget_Bytes, (16368LL << 20) - 67108864);
    EXPECT_EQ(si.Block_Less_1MiB_Bytes, 16367LL << 20);
    // 16 GiB that can all be used: the 14000-20000 row.
    Set_Data_Model_Limits(&si);
    EXPECT_EQ(si.Max_Data_Points, 900000);
    EXPECT_EQ(si.Max_Electrode_Positions, 204000);
    EXPECT_EQ(si.Max_Model_Layers, 48);

    // 4 GiB machines get 4096 MiB without a search, the 3500-6000 row.
    m = Memory_Of(4096, 1000);
    Set_Memory_Figures(&si, &m);
    EXPECT_DOUBLE_EQ(si.Largest_Block_MiB, 4096.0);
    // Runs on the record that already holds the larger limits, so it also shows that a second call
    // replaces 900000 with the lower 160000.
    Set_Data_Model_Limits(&si);
    EXPECT_EQ(si.Max_Data_Points, 160000);

    // No memory figures at all: the unit count is the ceiling, the block the floor.
    m = Kernel_Memory_Status{};
    // A physical size of zero is taken as 393216 units, that is 1536 GiB, while the zero available
    // memory leaves the block at its floor of 1024 units, or 4096 MiB.
    Set_Memory_Figures(&si, &m);
    EXPECT_EQ(si.Physical_Memory_Units, 393216);
    EXPECT_DOUBLE_EQ(si.Largest_Block_MiB, 4096.0);
}

TEST(SystemInfo, LimitLadder)
{
    // The upper end of a row belongs to it: 3500 still takes the first row and 3500.5 the second,
    // and 250000 and 250001 part in the same way. The limits are looked up and not scaled, so they
    // need not all rise together: the electrode limit is 204000 at 16368 MiB but 198000 at 250000.
    // The plane nodes follow the X lines, for example (4 x 510 + 70) x (4 x 1024 + 70) = 2110 x
    // 4166 = 8790260.
    struct Case {
        double mib;
        int data, electrodes, cells, layers, series, resolution, lines_x, lines_y, plane_nodes;
    } cases[] = {
        // first row: electrodes 300 x 35, cells at least 90000, plane (4*300+70) x (4*1024+70)
        {1000, 75000, 10500, 90000, 40, 16, 20000, 300, 1024, 5290820},
        {3500, 75000, 10500, 90000, 40, 16, 20000, 300, 1024, 5290820},
        {3500.5, 160000, 14436, 160000, 40, 16, 20000, 401, 1024, 6973884},
        {6000, 160000, 14436, 160000, 40, 16, 20000, 401, 1024, 6973884},
        {16368, 900000, 204000, 900000, 48, 26, 46330, 510, 1024, 8790260},
        {250000, 900000, 198000, 900000, 60, 200, 132000, 1100, 1024, 18622020},
        {250001, 1000000, 225625, 1000000, 60, 200, 150000, 1200, 1024, 20288420},
    };
    for (const Case& c : cases) {
        System_Info_Record si;
        // Sets the block directly, which reaches every row without having to find memory figures
        // that lead to it.
        si.Largest_Block_MiB = c.mib;
        Set_Data_Model_Limits(&si);
        SCOPED_TRACE(c.mib);
        EXPECT_EQ(si.Max_Data_Points, c.data);
        EXPECT_EQ(si.Max_Electrode_Positions, c.electrodes);
        // The three electrode limits share one value, so a change to one in the ladder must be
        // made to the others.
        EXPECT_EQ(si.Max_Electrodes_Allowed, c.electrodes);
        EXPECT_EQ(si.Max_Point_Electrodes, c.electrodes);
        EXPECT_EQ(si.Max_Model_Cells, c.cells);
        EXPECT_EQ(si.Max_Model_Layers, c.layers);
        EXPECT_EQ(si.Max_Time_Series, c.series);
        EXPECT_EQ(si.Max_Resolution_Cells, c.resolution);
        EXPECT_EQ(si.Max_Grid_Lines_X, c.lines_x);
        EXPECT_EQ(si.Max_Grid_Lines_Y, c.lines_y);
        EXPECT_EQ(si.Max_Mesh_Plane_Nodes, c.plane_nodes);
        // The borehole limits are the same in all rows and equal the defaults of a fresh record.
        EXPECT_EQ(si.Max_Borehole_Electrodes, 25000);
        EXPECT_EQ(si.Max_Boreholes, 1500);
    }
}

TEST(SystemInfo, DataPointLimitNeverFallsAfterTheMiddleRows)
{
    // From 20000 MiB upward the limits rise with memory; the top row must not
    // fall below the row beneath it.
    int previous = 0;
    // Steps of 1000 from 20001 reach both 249001 and 250001, so the change to the top row is among
    // the pairs compared. The last value tried is 399001.
    for (double mib = 20001; mib < 400000; mib += 1000) {
        System_Info_Record si;
        si.Largest_Block_MiB = mib;
        Set_Data_Model_Limits(&si);
        EXPECT_GE(si.Max_Data_Points, previous) << mib;
        previous = si.Max_Data_Points;
    }
    EXPECT_GE(previous, 900000);
}

TEST(SystemInfo, ThreadCountIsCappedAt160)
{
    struct Case {
        int processors, threads;
    } cases[] = {{1, 1}, {64, 64}, {160, 160}, {256, 160}};
    for (const Case& c : cases) {
        System_Info_Record si;
        // The count is passed in, so the cap can be tested on a machine with few processors. The
        // record keeps the real number, 256 in the last case, and cuts just the thread count.
        Set_Core_Counts(&si, c.processors);
        EXPECT_EQ(si.Processor_Count, c.processors);
        EXPECT_EQ(si.Thread_Count, c.threads);
    }
}

TEST(SystemInfo, FreshRecordHoldsTheDefaults)
{
    System_Info_Record si;
    // The values are copied when the table is built, so the record must not be changed before
    // that. They are 64-bit because Buffer_Free_Bytes, 68719476736, does not fit in 32. Several
    // limits here are mere starting values that Set_Data_Model_Limits replaces, such as the 200
    // electrodes.
    struct Case {
        const char* name;
        int64_t value, expected;
    } ints[] = {
        {"Memory_Unit", si.Memory_Unit, 1048576},
        {"Version_Major", si.Version_Major, 3},
        {"Version_Minor", si.Version_Minor, 14},
        {"Version_Build", si.Version_Build, 20},
        {"Max_Borehole_Electrodes", si.Max_Borehole_Electrodes, 25000},
        {"Max_Boreholes", si.Max_Boreholes, 1500},
        {"Max_Resolution_Cells", si.Max_Resolution_Cells, 20000},
        {"Priority_Option", si.Priority_Option, 0},
        {"Max_Electrodes_Allowed", si.Max_Electrodes_Allowed, 200},
        {"Max_Boundary_Points", si.Max_Boundary_Points, 75000},
        {"Max_Iterations_Cap", si.Max_Iterations_Cap, 30},
        {"Display_Work_Count", si.Display_Work_Count, 128},
        {"Max_Result_Iterations", si.Max_Result_Iterations, 30},
        {"Max_Time_Series", si.Max_Time_Series, 80},
        {"Thread_Count", si.Thread_Count, 2},
        {"Processor_Count", si.Processor_Count, 2},
        {"Max_Model_Layers", si.Max_Model_Layers, 40},
        {"Priority_Class", si.Priority_Class, 32},
        {"Buffer_Free_Bytes", si.Buffer_Free_Bytes, 68719476736LL},
        {"Suggestion_Memory_Bytes", si.Suggestion_Memory_Bytes, 25600000000LL},
        {"Batch_Count_Limit", si.Batch_Count_Limit, 10000},
        {"Show_Messages_Flag", si.Show_Messages_Flag, 1},
        {"Max_Long_Electrodes", si.Max_Long_Electrodes, 1024},
        {"Max_Point_Electrodes", si.Max_Point_Electrodes, 8192},
        {"Max_Sharp_Boundaries", si.Max_Sharp_Boundaries, 3},
        {"Busy_Flag", si.Busy_Flag, 0},
        {"Bitmap_Drawing_Flag", si.Bitmap_Drawing_Flag, 0},
        {"Bitmap_Made", si.Bitmap_Made, 0},
        {"Command_Line_Batch_Flag", si.Command_Line_Batch_Flag, 0},
        {"Ini_Buffer_Flag", si.Ini_Buffer_Flag, 0},
        {"Graphics_File_Type", si.Graphics_File_Type, 1},
        {"File_Dialog.struct_size", si.File_Dialog.struct_size, 152},
        {"File_Dialog.file_buffer_size", si.File_Dialog.file_buffer_size, 260},
        {"File_Dialog.file_title_size", si.File_Dialog.file_title_size, 512},
        {"File_Dialog.filter_index", si.File_Dialog.filter_index, 0},
    };
    for (const Case& c : ints)
        EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_STREQ(si.Version_Text, "QUORVELx64 ver. 3.14.20");
    EXPECT_STREQ(si.Inversion_File_Filter, "*.inv");
    EXPECT_STREQ(si.Data_Extension, "*.dat");
    EXPECT_EQ(si.Screen_Bitmap, nullptr);
    EXPECT_EQ(si.Screen_DC, nullptr);
    // Compares addresses: the dialog points at the shared filter table and holds no copy of it.
    EXPECT_EQ(si.File_Dialog.filters, File_Dialog_Filters);
    // Entries 13 and 14 are checked by position, so a filter inserted before them shows up here.
    EXPECT_STREQ(File_Dialog_Filters[13].description, "Inversion Parameters Files (*.ivp)");
    EXPECT_STREQ(File_Dialog_Filters[14].pattern, "*.*");
}

TEST(SystemInfo, LimitsBoxShowsTheFiveLimits)
{
    System_Info_Record si;
    si.Largest_Block_MiB = 16368;
    Set_Data_Model_Limits(&si);
    // Recording starts before the call under test, so that its box is captured.
    Start_Box_Recording();
    Set_Quiet_Boxes(true);
    int program_state = 0;
    // The box is the one output, apart from the state variable that goes from 0 to 228. The null
    // last argument is accepted.
    Show_Data_Model_Limits(&si, &program_state, nullptr);
    auto boxes = Recorded_Boxes();
    // ASSERT, because the checks that follow read boxes[0], which must exist.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Maximum data and model limits");
    EXPECT_EQ(boxes[0].text,
              "Maximum data points allowed 900000\nMaximum number of electrode positions 204000\n"
              "Maximum number of model layers 48\nMaximum number of model cells 900000\n"
              "Maximum number of cells for model resolution calculations 46330\n");
    EXPECT_EQ(boxes[0].style, BOX_OK | BOX_ICON_INFORMATION);
    EXPECT_EQ(program_state, 228);
}

TEST(SystemInfo, ProgramStringsAndMessageLines)
{
    ASSERT_EQ(Init_Program_Strings(), 0);
    EXPECT_STREQ(App_Strings[0], "Quorvel");
    EXPECT_STREQ(App_Strings[1], "Alteration");
    EXPECT_STREQ(App_Strings[2], "DiaIcon");
    EXPECT_EQ(App_String_Bytes(18), 2048u);
    EXPECT_EQ(App_String_Bytes(17), 1024u);
    // The line holds 1024 bytes, so 1023 of the 5000 characters fit together with the terminating
    // null.
    Set_Message_Line(1, std::string(5000, 'x').c_str());   // cut to fit
    // A message line is a pointer into App_Strings and has no storage of its own, so its text
    // lasts until Release_Program_Strings and no longer.
    EXPECT_EQ(Message_Lines[1], App_Strings[4]);
    EXPECT_EQ(std::strlen(Message_Lines[1]), 1023u);
    Release_Program_Strings();
    for (char* s : App_Strings)
        EXPECT_EQ(s, nullptr);
    Set_Message_Line(0, "after release");   // harmless
    Release_Program_Strings();
}

// The whole start-up in folders of the test's own: the buffer folder, the
// program folder, quorvel.ini with its buffer setting, and the write at exit.
TEST(SystemInfo, StartUpAndExit)
{
    Temp_Folder tmp;
    ASSERT_FALSE(tmp.path.empty());
    mkdir((tmp / "scratch").c_str(), 0755);
    mkdir((tmp / "fast").c_str(), 0755);
    mkdir((tmp / "bin").c_str(), 0755);
    // Input and buffer are given without a closing slash, and there is no output key. The checks
    // below depend on both facts.
    Write_Text_File(tmp / "quorvel.ini",
                    "[files]\ninput=/data/in\nbuffer=" + (tmp / "fast") + "\n[Settings]\nGraphics file type=png\n");
    Kernel_Memory_Status memory = Memory_Of(16384, 16384);
    System_Start_Options options;
    // The sole candidate is scratch, so the search has to settle there before the ini file moves
    // the buffer to fast.
    options.buffer_candidates = {tmp / "scratch"};
    options.program_path = tmp / "bin/quorvelx64";
    options.ini_path = tmp / "quorvel.ini";
    // The options hold a pointer, so memory must outlive the call to Init_System_Record.
    options.memory = &memory;

    Start_Box_Recording();
    Set_Quiet_Boxes(true);
    System_Info_Record* si = new System_Info_Record;
    ASSERT_EQ(Init_System_Record(si, &options), 0);
    EXPECT_TRUE(Recorded_Boxes().empty());   // the buffer setting is tried silently
    EXPECT_DOUBLE_EQ(si->Largest_Block_MiB, 16368.0);
    EXPECT_STREQ(si->Program_Folder, (tmp / "bin/").c_str());
    EXPECT_STREQ(si->Input_Folder, "/data/in");
    // With no output setting the current folder is used, closed with a slash, and the data folder
    // follows it.
    EXPECT_EQ(std::string(si->Output_Folder), std::filesystem::current_path().string() + "/");
    EXPECT_STREQ(si->Data_Folder, si->Output_Folder);
    EXPECT_EQ(si->Graphics_File_Type, 2);
    // The run's private folder: first in the folder of the search, then,
    // with the buffer setting, in its folder; the first one is gone.
    const std::string first_run = si->Previous_Buffer_Folder;
    // rfind with start position 0 tests for a prefix. The end of the name differs from run to run,
    // so it cannot be compared whole.
    EXPECT_EQ(first_run.rfind(tmp / "scratch/temp_buffer_qvt/run.", 0), 0u) << first_run;
    EXPECT_FALSE(fs::exists(first_run));
    EXPECT_STREQ(si->Buffer_Drive_Folder, (tmp / "fast/temp_buffer/").c_str());
    // Copied to a string because the folder name is still needed after the record has been
    // released.
    const std::string run = si->Buffer_Folder;
    EXPECT_EQ(run.rfind(tmp / "fast/temp_buffer/run.", 0), 0u) << run;
    EXPECT_TRUE(fs::is_directory(run));
    EXPECT_STREQ(si->Dumpdata_Path, (run + "dumpdata.bin").c_str());
    EXPECT_STREQ(si->Version_Text, "QUORVELx64 ver. 3.14.20");
    EXPECT_EQ(std::strncmp(si->Windows_Version_Text, "Linux", 5), 0);
    EXPECT_NE(si->Editor_Program[0], '\0');

    // Differs from the png of the file, so the gif found below must come from the record and not
    // from the old text.
    si->Graphics_File_Type = 4;
    // The processor count is used to set the threads again after the release; without that, later
    // tests in the same process would run on one thread.
    const int threads = Kernel_Processor_Count();
    Release_System_Record(si);
    Kernel_Set_Thread_Count(threads);   // the release leaves one thread for the exit
    EXPECT_FALSE(fs::exists(run));      // the run's folder goes at exit
    EXPECT_TRUE(fs::is_directory(tmp / "fast/temp_buffer"));
    // Read after the release, since that is when the settings are written. The input folder comes
    // back with a closing slash, while the buffer keeps the folder the user gave, without the
    // temp_buffer part that the program adds.
    std::string written = Read_Text_File(tmp / "quorvel.ini");
    EXPECT_NE(written.find("input=/data/in/\n"), std::string::npos) << written;
    EXPECT_NE(written.find("buffer=" + (tmp / "fast") + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Graphics file type=gif\n"), std::string::npos) << written;
    // The release clears what the record refers to but leaves the record itself to whoever made
    // it.
    delete si;
}

TEST(SystemInfo, BufferSettingThatFailsKeepsTheSearchedFolder)
{
    Temp_Folder tmp;
    mkdir((tmp / "scratch").c_str(), 0755);
    // The folder gone is never created, so the buffer setting cannot be used and the one found by
    // the search must stay in force.
    Write_Text_File(tmp / "quorvel.ini", "[files]\nbuffer=" + (tmp / "gone") + "\n");
    Kernel_Memory_Status memory = Memory_Of(8192, 8192);
    System_Start_Options options;
    options.buffer_candidates = {tmp / "scratch"};
    options.program_path = tmp / "quorvelx64";
    options.ini_path = tmp / "quorvel.ini";
    options.memory = &memory;

    Start_Box_Recording();
    Set_Quiet_Boxes(true);
    System_Info_Record* si = new System_Info_Record;
    Init_System_Record(si, &options);
    EXPECT_TRUE(Recorded_Boxes().empty());
    EXPECT_STREQ(si->Buffer_Drive_Folder, (tmp / "scratch/temp_buffer_qvt/").c_str());
    EXPECT_EQ(std::string(si->Buffer_Folder).rfind(tmp / "scratch/temp_buffer_qvt/run.", 0), 0u);
    EXPECT_EQ(si->Silent_Buffer_Check, 0);
    // Called directly because this test does not go through Release_System_Record, which would
    // otherwise remove the run's folder.
    Remove_Run_Folder();
    // Zero also replaces the 1 that a fresh record starts with.
    EXPECT_EQ(si->Graphics_File_Type, 0);   // a file without the key means BMP
    delete si;
}

TEST(ExportSettings, DefaultsSliceNamesAndRelease)
{
    Export_Settings_Record* rec = new Export_Settings_Record;
    Init_Batch_Record(rec);
    EXPECT_EQ(rec->interpolated_layers, 1);
    EXPECT_EQ(rec->points_per_spacing, 5);
    EXPECT_EQ(rec->selected_iteration, 1);
    EXPECT_EQ(rec->selected_series, 1);
    EXPECT_EQ(rec->timelapse_change_type, 1);
    EXPECT_FLOAT_EQ(rec->ground_elev_min, 0.0f);
    EXPECT_FLOAT_EQ(rec->ground_elev_max, 1.0f);
    EXPECT_EQ(rec->value_type, 0);
    EXPECT_EQ(rec->voi_value_a, nullptr);

    Temp_Folder tmp;
    System_Info_Record* si = new System_Info_Record;
    // The closing slash is needed, as the file names are appended to the folder text as it stands.
    Copy_Text(si->Buffer_Folder, sizeof si->Buffer_Folder, (tmp.path + "/").c_str());
    // Comes before Allocate_Slice_Buffers, which sets the current slice file from the name made
    // here.
    Set_Slice_File_Names(rec, si);
    EXPECT_EQ(std::string(rec->blksfile_name), tmp / "blksfile");
    EXPECT_EQ(std::string(rec->slicefile_name), tmp / "slicefile");

    // A value other than the default, to show that the allocation sets it back to 0.
    rec->value_type = 2;
    ASSERT_EQ(Allocate_Slice_Buffers(rec, 1000), 0);
    EXPECT_EQ(rec->value_type, 0);
    EXPECT_STREQ(rec->current_slice_file, rec->blksfile_name);
    EXPECT_EQ(rec->voi_value_d[999], 0.0f);

    // Files not marked as written are left alone; the arrays go all the same.
    Write_Text_File(rec->blksfile_name, "slices");
    Write_Text_File(rec->slicefile_name, "slices");
    Release_Slice_Buffers(rec);
    EXPECT_EQ(rec->voi_value_a, nullptr);
    EXPECT_EQ(rec->voi_value_d, nullptr);
    EXPECT_TRUE(std::filesystem::exists(rec->blksfile_name));

    // A second allocation with another size shows that a released record can be used again.
    ASSERT_EQ(Allocate_Slice_Buffers(rec, 10), 0);
    // The two files from above are still on disk; with the flag set, the same release call now
    // deletes them.
    rec->slice_files_written = 1;
    Release_Slice_Buffers(rec);
    EXPECT_FALSE(std::filesystem::exists(rec->blksfile_name));
    EXPECT_FALSE(std::filesystem::exists(rec->slicefile_name));
    delete si;
    delete rec;
}
