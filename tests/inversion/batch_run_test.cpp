// Batch runs: lists of small surveys worked through to the end without a
// click, entries that cannot be read failing alone, the exit status, and the
// bundled example inverted to its noise level with both blocks in place.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "datafile/datafile.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "shell/thread_count.h"
#include "small_survey_records.h"

namespace {

// Removes a folder this test made, with its files and sub-folders (the
// program's buffer folder is made inside it).
void Remove_Folder(const std::string& folder)
{
    if (!folder.empty())
        example::Remove_Example_Folder(folder);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An IP data file of the example survey on a 6 x 6 grid, titled title: datum
// i has the apparent resistivity 100 (1 + 0.1 sin 0.37 i) ohm.m and the
// chargeability ip_mean + ip_swing cos 0.21 i mV/V.
std::string IP_Data_Text(const std::string& title, double ip_mean, double ip_swing)
{
    const std::vector<example::Datum> data = example::Survey_Data_Points(6);
    std::string text = title + "\n6,6\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    text += std::to_string(data.size()) + "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
    for (size_t i = 0; i < data.size(); ++i) {
        const example::Datum& d = data[i];
        const double v = 100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i)));
        const double ip = ip_mean + ip_swing * std::cos(0.21 * static_cast<double>(i));
        char line[256];
        if (d.count == 4)
            std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y,
                          d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y, v, ip);
        else
            std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y, d.p1x,
                          d.p1y, d.p2x, d.p2y, v, ip);
        text += line;
    }
    return text + "0\n0\n0\n0\n0\n";
}

// The shared records as the program builds them, with limits for small
// surveys and the buffer folder in a folder of this process.
class Batch_Run : public ::testing::Test {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        ASSERT_NO_FATAL_FAILURE(Set_Up_Batch_Run_Records("batch_buffer", &buffer_folder));
    }

    static void TearDownTestSuite()
    {
        Release_Batch_Run_Records(buffer_folder);
    }

    void SetUp() override
    {
        folder = Make_Temp_Folder("batch_case");
        ASSERT_FALSE(folder.empty());
        Start_Box_Recording();
        Take_Report_Lines();
    }
    void TearDown() override { Remove_Folder(folder); }

    // A survey of 8 x 8 electrodes with the example's layout and smoothly
    // varying values, and settings for two Gauss-Newton iterations.
    void Write_Small_Survey(const std::string& name)
    {
        const std::vector<example::Datum> data = example::Survey_Data_Points(8);
        std::vector<float> values(data.size());
        for (size_t i = 0; i < data.size(); ++i)
            values[i] = static_cast<float>(100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i))));
        Write(folder + name, example::Data_File_Text(data, values, "Small survey", 8));
    }
    void Write_Settings(const std::string& name, int iterations)
    {
        Inversion_Model* m = &Inversion_Model_1;
        m->icg = 0;
        m->data_compression = 0;
        m->max_iterations = iterations;
        m->ohminv_setting = 0;
        m->thick1 = 0.35f;
        m->layer_thickness_factor = 1.15f;
        ASSERT_EQ(Write_Inversion_Settings(m, (folder + name).c_str(), &Survey_Data_1), 0);
    }

    int Run(const std::string& list_text, Batch_Summary* summary)
    {
        Write(folder + "list.bth", list_text);
        return Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                              (folder + "list.bth").c_str(), nullptr, summary);
    }

    // The results reader's verdict on a results file: iterations read, or -1.
    int Iterations_In(const std::string& path)
    {
        if (Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, path.c_str(), nullptr) != 1)
            return -1;
        return Results_Display(&Inversion_Model_2)->iterations_read;
    }

    std::vector<std::string> Temporary_Messages()
    {
        std::vector<std::string> texts;
        for (const Recorded_Box& b : Recorded_Boxes())
            if (b.title == "Temporary Message")
                texts.push_back(b.text);
        return texts;
    }

    std::string folder;
};

TEST_F(Batch_Run, TwoEntriesRunToTheirEndWithoutAnyBox)
{
    Write_Small_Survey("a.dat");
    Write_Small_Survey("b.dat");
    Write_Settings("two.ivp", 2);
    Batch_Summary summary;
    const int status = Run("N\n2\nIN\nS\n0\n"
                           "Entry 1\na.dat\na.inv\ntwo.ivp\n"
                           "Entry 2\nb.dat\nresults b.inv\ntwo.ivp\n",
                           &summary);
    EXPECT_EQ(status, BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    EXPECT_EQ(summary.failed, 0);
    // With messages off nothing at all is shown, so nothing can wait for a click.
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
    EXPECT_EQ(System_Info.Show_Messages_Flag, 1);   // put back at the end
    EXPECT_GE(Iterations_In(folder + "a.inv"), 1);
    EXPECT_GE(Iterations_In(folder + "results b.inv"), 1);
    EXPECT_STREQ(System_Info.Last_Results_File, (folder + "results b.inv").c_str());
}

// A time-lapse data file of two series in a batch list: the entry runs to its
// end without a box, and its results file holds both series; so it does with
// a value not measured (a 0) in series 2.
TEST_F(Batch_Run, TimeLapseEntryRunsHeadless)
{
    for (int gap : {0, 1}) {
        SCOPED_TRACE(gap ? "a value missing from series 2" : "complete series");
        const std::vector<example::Datum> data = example::Survey_Data_Points(6);
        std::string text = "Two series\n6,6\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
        text += std::to_string(data.size()) +
                "\nTime lapse data\nType of time lapse data (0=static,1=dynamic)\n0\nNumber of time sections\n2\n"
                "Time unit\nHours\nTime series 2\n12.00\n";
        for (size_t i = 0; i < data.size(); ++i) {
            const example::Datum& d = data[i];
            const double v = 100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i)));
            char line[256];
            if (d.count == 4)
                std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y,
                              d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y, v, gap && i == 3 ? 0.0 : 0.95 * v);
            else
                std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y, d.p1x,
                              d.p1y, d.p2x, d.p2y, v, gap && i == 3 ? 0.0 : 0.95 * v);
            text += line;
        }
        text += "0\n0\n0\n0\n0\n";
        Write(folder + "series.dat", text);
        Write_Settings("two.ivp", 2);
        Batch_Summary summary;
        const int status = Run("N\n1\nIN\nS\n0\nEntry 1\nseries.dat\nseries.inv\ntwo.ivp\n", &summary);
        EXPECT_EQ(status, BATCH_ALL_COMPLETED);
        EXPECT_EQ(summary.completed, 1);
        for (const Recorded_Box& b : Recorded_Boxes())
            ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
        // Both iterations: a block misread would end the read after the first.
        EXPECT_EQ(Iterations_In(folder + "series.inv"), 2);
        EXPECT_EQ(Survey_Data_2.ntime, 2);
        EXPECT_EQ(Results_Display(&Inversion_Model_2)->series, 2);
        Start_Box_Recording();
    }
}

TEST_F(Batch_Run, MissingDataFileFailsItsEntryAndTheNextStillRuns)
{
    Write_Small_Survey("good.dat");
    Write_Settings("two.ivp", 1);
    Batch_Summary summary;
    const int status = Run("N\n2\nIN\n"
                           "Entry 1\nmissing.dat\nmissing.inv\ntwo.ivp\n"
                           "Entry 2\ngood.dat\ngood.inv\ntwo.ivp\n",
                           &summary);
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(summary.entries, 2);
    EXPECT_EQ(summary.completed, 1);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_FALSE(Exists(folder + "missing.inv"));
    EXPECT_GE(Iterations_In(folder + "good.inv"), 1);

    const std::vector<std::string> messages = Temporary_Messages();
    const std::string refused = "Error in reading data file\n" + folder + "missing.dat\nFile will not be processed.";
    bool told = false;
    for (const std::string& m : messages)
        told = told || m == refused;
    EXPECT_TRUE(told) << "no message naming the missing file";
    ASSERT_FALSE(messages.empty());
    // The closing message does not count the failed entry as completed.
    EXPECT_EQ(messages.back(), "Batch file inversion of\n1 data files completed\n1 data files failed or skipped.");
}

TEST_F(Batch_Run, ClosingTheProgramStopsBeforeTheNextEntry)
{
    Write_Small_Survey("a.dat");
    Write_Settings("one.ivp", 1);
    // The user has closed the main window while the batch runs.
    ASSERT_EQ(Begin_Run(), 0);
    ASSERT_EQ(Close_When_Run_Ends(), 1);
    Batch_Summary summary;
    const int status = Run("N\n2\nIN\n"
                           "Entry 1\na.dat\na.inv\none.ivp\n"
                           "Entry 2\na.dat\nb.inv\none.ivp\n",
                           &summary);
    End_Run();   // posts the close to a main window, of which there is none here
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(summary.completed, 0);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_FALSE(Exists(folder + "a.inv"));
    EXPECT_FALSE(Exists(folder + "b.inv"));
    EXPECT_EQ(Close_Requested(), 0);
    User_Abort_Flag = 0;
}

TEST_F(Batch_Run, NoBoxOfABatchReachesTheWindowedBackend)
{
    // As on a desktop: a windowed back end that would wait for a click.
    static int windowed_boxes = 0;
    static const Reporter_Backend windowed = {[](const char*, const char*, int) -> int {
                                                  ++windowed_boxes;
                                                  return ANSWER_OK;
                                              },
                                              nullptr};
    Set_Reporter_Backend(&windowed);
    windowed_boxes = 0;
    Write_Settings("one.ivp", 1);
    Batch_Summary summary;
    Run("N\n1\nIN\nEntry 1\nmissing.dat\nmissing.inv\none.ivp\n", &summary);
    Set_Reporter_Backend(nullptr);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_FALSE(Temporary_Messages().empty());   // the user was still told
    EXPECT_EQ(windowed_boxes, 0);
}

TEST_F(Batch_Run, EntriesThatCannotBeSetUpAndListsThatNameNothing)
{
    Write_Small_Survey("a.dat");
    Batch_Summary summary;
    // A settings file that does not exist skips its entry before any run.
    EXPECT_EQ(Run("N\n1\nIN\nEntry\na.dat\na.inv\nnone.ivp\n", &summary), BATCH_ENTRIES_FAILED);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_FALSE(Exists(folder + "a.inv"));
    const std::vector<std::string> messages = Temporary_Messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], "Cannot find IVP file.\nThe program will now skip\nto the next data file.");

    // A results file that is the entry's own data file is refused before the
    // run could create it empty (with settings in force that would run).
    Write_Settings("runs.ivp", 1);
    EXPECT_EQ(Run("N\n1\nEntry\na.dat\n./a.dat\n", &summary), BATCH_ENTRIES_FAILED);
    std::ifstream kept(folder + "a.dat");
    std::string first_line;
    std::getline(kept, first_line);
    EXPECT_EQ(first_line, "Small survey");

    // A count of 0 ends the batch after its first message; no list at all
    // ends it at once. Neither ran anything.
    EXPECT_EQ(Run("N\n0\n", &summary), BATCH_NOT_RUN);
    EXPECT_EQ(summary.entries, 0);
    EXPECT_EQ(Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                             (folder + "absent.bth").c_str(), nullptr, &summary),
              BATCH_NOT_RUN);
}

// Entries whose results name would overwrite a file the list needs, and
// inputs that are not regular files, are refused before any run; a list that
// announces more entries than it holds stops at the end of its text.
TEST_F(Batch_Run, DangerousNamesAndMissingEntriesAreRefusedWithoutARun)
{
    Write_Small_Survey("a.dat");
    Write_Small_Survey("b.dat");
    Write_Settings("one.ivp", 1);
    ASSERT_EQ(link((folder + "a.dat").c_str(), (folder + "hard.inv").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "pipe.dat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "pipe.ivp").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "pipe.inv").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string list;
        const char* told;   // first line of the temporary message
        int entries, missing;
    } cases[] = {
        {"hard link of the data file", "N\n1\nE\na.dat\nhard.inv\n", "The results file is the data file of the entry.", 1, 0},
        {"the list itself", "N\n1\nE\na.dat\nlist.bth\n", "The results file is the batch file itself.", 1, 0},
        {"another entry's data", "N\n2\nE1\nmissing.dat\nb.dat\nE2\nb.dat\nb.dat\n",
         "The results file is the data file of another entry.", 2, 0},
        {"another entry's settings", "N\n2\nIN\nE1\nmissing.dat\none.ivp\nnone.ivp\nE2\nmissing2.dat\nb.inv\none.ivp\n",
         "The results file is the settings file of another entry.", 2, 0},
        {"an earlier entry's results", "N\n2\nE1\nmissing.dat\nr.inv\nE2\nmissing2.dat\n./r.inv\n",
         "The results file is that of an earlier entry.", 2, 0},
        {"pipe as data", "N\n1\nE\npipe.dat\np.inv\n", "This is not a regular file:", 1, 0},
        {"pipe as settings", "N\n1\nIN\nE\na.dat\np.inv\npipe.ivp\n", "This is not a regular file:", 1, 0},
        {"pipe as results", "N\n1\nE\na.dat\npipe.inv\n", "The results file is not a regular file.", 1, 0},
        {"huge count", "N\n10000\nE\nmissing.dat\nm.inv\n", "The batch file announces 10000 entries", 1, 9999},
        {"non-ASCII name", "N\n1\nE\n\xC3\x96" "daten.dat\n\xC3\x96" "daten.inv\n", "Error in reading data file", 1, 0},
    };
    for (const Case& c : cases) {
        Start_Box_Recording();
        Batch_Summary summary;
        EXPECT_EQ(Run(c.list, &summary), BATCH_ENTRIES_FAILED) << c.what;
        EXPECT_EQ(summary.completed, 0) << c.what;
        EXPECT_EQ(summary.entries, c.entries) << c.what;
        EXPECT_EQ(summary.failed, c.entries + c.missing) << c.what;
        EXPECT_EQ(summary.missing, c.missing) << c.what;
        bool told = false;
        for (const std::string& m : Temporary_Messages())
            told = told || m.rfind(c.told, 0) == 0;
        EXPECT_TRUE(told) << c.what;
        // Nothing the list names was touched.
        std::ifstream kept(folder + "a.dat");
        std::string first_line;
        std::getline(kept, first_line);
        EXPECT_EQ(first_line, "Small survey") << c.what;
        struct stat st;
        ASSERT_EQ(stat((folder + "list.bth").c_str(), &st), 0);
        EXPECT_GT(st.st_size, 0) << c.what;
        EXPECT_TRUE(stat((folder + "b.dat").c_str(), &st) == 0 && st.st_size > 100) << c.what;
        EXPECT_TRUE(stat((folder + "one.ivp").c_str(), &st) == 0 && st.st_size > 100) << c.what;
    }
    // The name with its first byte outside ASCII was taken whole.
    bool whole = false;
    for (const std::string& m : Temporary_Messages())
        whole = whole || m.find(folder + "\xC3\x96" "daten.dat") != std::string::npos;
    EXPECT_TRUE(whole);
}

TEST_F(Batch_Run, CommandLineBatchSetsTheExitCode)
{
    Write(folder + "list.bth", "N\n1\nEntry\nnowhere.dat\nnowhere.inv\n");
    System_Info.Command_Line_Batch_Flag = 1;
    Copy_Text(System_Info.Command_Line_File, sizeof System_Info.Command_Line_File, (folder + "list.bth").c_str());
    Batch_Exit_Code = 1;
    int state = 0;
    const int status = Batch_Inversion(&state, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                       nullptr);
    System_Info.Command_Line_Batch_Flag = 0;
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(Batch_Exit_Code, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(state, 502);
}

// The lines of a results file that say how long the run took and on what
// machine (times, cores, free memory and disk) left out: the rest is the
// run's result.
std::vector<std::string> Result_Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find("Time taken in seconds") == std::string::npos &&
            line.rfind("Number of CPU Cores", 0) != 0 && line.rfind("Free Physical Memory", 0) != 0 &&
            line.rfind("Free Disk Space", 0) != 0)
            lines.push_back(line);
    return lines;
}

// The bundled example, as its list names it, inverted into this test's
// folder on 1, 4 and 16 threads (every stage on all of them, whatever its
// work): the misfit ends near the 3 % noise and both blocks show where
// they were put, and the results file is the same on every thread count,
// line for line, but for its times and the machine's figures.
TEST_F(Batch_Run, BundledExampleReachesItsNoiseLevelWithBothBlocks)
{
    const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
    Text_Buffer list;
    ASSERT_EQ(Read_Text_File((examples + "survey3d.bth").c_str(), &list), 0);
    Batch_List_Head head;
    Parse_Batch_List_Head(list.bytes.data(), list.length, &head);
    ASSERT_EQ(head.count, 1);
    ASSERT_EQ(head.settings_files, 1);
    Batch_Entry entry;
    int64_t cursor = head.cursor;
    ASSERT_EQ(Read_Batch_Entry(list.bytes.data(), list.length, &cursor, 1, examples.c_str(), &entry), 0);
    ASSERT_TRUE(Exists(entry.data_file)) << entry.data_file;
    ASSERT_TRUE(Exists(entry.settings_file)) << entry.settings_file;

    const int saved_threads = omp_get_max_threads();
    Stage_Threads_Ignore_Work = true;
    std::vector<std::string> first;
    for (const int threads : {1, 4, 16}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        omp_set_num_threads(threads);
        const std::string results = "example_" + std::to_string(threads) + ".inv";
        Batch_Summary summary;
        ASSERT_EQ(Run("1\nIN\nS\n0\nExample\n" + std::string(entry.data_file) + "\n" + results + "\n" +
                          entry.settings_file + "\n",
                      &summary),
                  BATCH_ALL_COMPLETED);
        ASSERT_GE(Iterations_In(folder + results), 1);
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        const double last = r->iteration_rms[r->iterations_read - 1];
        EXPECT_GT(last, 0.7 * 100 * example::Noise_Fraction);
        EXPECT_LT(last, 1.6 * 100 * example::Noise_Fraction);

        // The last model, from the display buffer file that the reader wrote.
        const int64_t cells = r->model_cells;
        std::vector<float> rho(static_cast<size_t>(cells));
        FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, static_cast<long>((r->iterations_read - 1) * cells * 4), SEEK_SET), 0);
        ASSERT_EQ(std::fread(rho.data(), sizeof(float), rho.size(), f), rho.size());
        std::fclose(f);
        const Survey_Data* s = &Survey_Data_2;
        const Inversion_Model* m = &Inversion_Model_2;
        std::vector<double> x(rho.size()), y(rho.size()), z(rho.size());
        for (int64_t c = 0; c < cells; ++c) {
            x[c] = 0.5 * (m->block_corner_x[8 * c] + m->block_corner_x[8 * c + 2]) * s->spxx + s->xmin;
            y[c] = 0.5 * (m->block_corner_y[8 * c] + m->block_corner_y[8 * c + 2]) * s->spxx + s->ymin;
            z[c] = 0.5 * (m->block_corner_z[8 * c] + m->block_corner_z[8 * c + 4]) * s->spxx;
        }
        const example::Block_Recovery b = example::Evaluate_Blocks(x, y, z, rho);
        EXPECT_TRUE(example::Blocks_Found(b)) << "conductive " << b.block_mean[0] << ", resistive "
                                              << b.block_mean[1] << ", elsewhere " << b.outside_mean
                                              << ", distances " << b.extreme_distance[0] << " "
                                              << b.extreme_distance[1];

        const std::vector<std::string> lines = Result_Lines(folder + results);
        if (first.empty()) {
            first = lines;
            continue;
        }
        ASSERT_EQ(lines.size(), first.size());
        for (size_t k = 0; k < lines.size(); ++k)
            ASSERT_EQ(lines[k], first[k]) << "line " << k + 1;
    }
    Stage_Threads_Ignore_Work = false;
    omp_set_num_threads(saved_threads);
}

}  // namespace

// Two IP data files in a batch list, one with settings for the sequential
// IP inversion and one for the complex resistivity model: both run headless
// to their end, each results file reads back with its iterations and the
// summary of its method, and the user's IP settings are as they were.
TEST_F(Batch_Run, IPEntriesRunHeadless)
{
    Write(folder + "ip.dat", IP_Data_Text("IP survey", 10.0, 2.0));
    Inversion_Model* m = &Inversion_Model_1;
    const uint32_t complex_before = m->use_complex_model, method_before = m->ip_method;
    const float dampip_before = m->dampip;
    m->use_complex_model = 0;
    m->ip_method = 1;
    Write_Settings("sequential.ivp", 2);
    m->use_complex_model = 1;
    Write_Settings("complex.ivp", 2);
    m->use_complex_model = complex_before;
    Batch_Summary summary;
    const int status = Run("N\n2\nIN\nS\n0\n"
                           "Entry 1\nip.dat\nsequential.inv\nsequential.ivp\n"
                           "Entry 2\nip.dat\ncomplex.inv\ncomplex.ivp\n",
                           &summary);
    EXPECT_EQ(status, BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    EXPECT_EQ(summary.failed, 0);
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
    EXPECT_EQ(Iterations_In(folder + "sequential.inv"), 2);
    EXPECT_EQ(Iterations_In(folder + "complex.inv"), 2);
    auto text_of = [&](const std::string& name) {
        std::ifstream in(folder + name);
        std::stringstream results;
        results << in.rdbuf();
        return results.str();
    };
    const std::string sequential = text_of("sequential.inv"), joint = text_of("complex.inv");
    EXPECT_NE(sequential.find("IP inversion section"), std::string::npos);
    EXPECT_EQ(joint.find("IP inversion section"), std::string::npos);
    EXPECT_NE(joint.find("IP MODEL"), std::string::npos);
    // The complex method's summary lines carry the resistivity and the IP misfit.
    const size_t line = joint.find("Iteration 2 - Time taken in seconds");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(joint.substr(line, joint.find('\n', line) - line).find(','), std::string::npos);
    EXPECT_EQ(m->use_complex_model, complex_before);
    EXPECT_EQ(m->ip_method, method_before);
    EXPECT_FLOAT_EQ(m->dampip, dampip_before);
}

// IP data in the resistivity inversion (complex resistivity model): with a
// ground of no chargeability the IP rows of the Jacobian and their misfits
// are zero, so every iteration's resistivity model and the cell
// sensitivities are those of the run without them; with chargeable data
// the run ends with both misfits in its summary.
TEST_F(Batch_Run, IPDataInTheResistivityInversion)
{
    Write(folder + "zero.dat", IP_Data_Text("IP rows", 0.0, 0.0));
    Write(folder + "charged.dat", IP_Data_Text("IP rows", 10.0, 2.0));
    Inversion_Model* m = &Inversion_Model_1;
    const uint32_t complex_before = m->use_complex_model, rows_before = m->apparent_ip_in_res;
    m->use_complex_model = 1;
    m->apparent_ip_in_res = 0;
    Write_Settings("plain.ivp", 3);
    m->apparent_ip_in_res = 1;
    Write_Settings("rows.ivp", 3);
    m->use_complex_model = complex_before;
    m->apparent_ip_in_res = rows_before;
    Batch_Summary summary;
    ASSERT_EQ(Run("N\n3\nIN\nS\n0\n"
                  "Entry 1\nzero.dat\nplain.inv\nplain.ivp\n"
                  "Entry 2\nzero.dat\nrows.inv\nrows.ivp\n"
                  "Entry 3\ncharged.dat\ncharged.inv\nrows.ivp\n",
                  &summary),
              BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 3);
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;

    // Every iteration's model (the display file the reader writes) and the
    // cell sensitivities.
    struct Read_Back {
        int iterations = -1;
        std::vector<float> models, sensitivity;
    };
    auto read_back = [&](const std::string& name) {
        Read_Back b;
        b.iterations = Iterations_In(folder + name);
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        if (b.iterations < 1 || r->sensitivity_present != 1)
            return b;
        b.models.resize(static_cast<size_t>(b.iterations * r->model_cells));
        FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
        if (!f || std::fread(b.models.data(), sizeof(float), b.models.size(), f) != b.models.size())
            b.models.clear();
        if (f)
            std::fclose(f);
        b.sensitivity.assign(r->cell_sensitivity, r->cell_sensitivity + r->model_cells);
        return b;
    };
    const Read_Back plain = read_back("plain.inv"), rows = read_back("rows.inv");
    ASSERT_EQ(plain.iterations, 3);
    ASSERT_EQ(rows.iterations, 3);
    ASSERT_FALSE(plain.models.empty());
    ASSERT_EQ(rows.models.size(), plain.models.size());
    for (size_t k = 0; k < plain.models.size(); ++k)
        EXPECT_NEAR(rows.models[k], plain.models[k], 1e-4 * plain.models[k]) << "value " << k;
    ASSERT_EQ(rows.sensitivity.size(), plain.sensitivity.size());
    for (size_t k = 0; k < plain.sensitivity.size(); ++k)
        EXPECT_NEAR(rows.sensitivity[k], plain.sensitivity[k], 1e-4 * plain.sensitivity[k]) << "cell " << k;

    ASSERT_EQ(Iterations_In(folder + "charged.inv"), 3);
    std::ifstream in(folder + "charged.inv");
    std::stringstream text;
    text << in.rdbuf();
    const std::string charged = text.str();
    const size_t line = charged.find("Iteration 3 - Time taken in seconds");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(charged.substr(line, charged.find('\n', line) - line).find(','), std::string::npos);
    const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
    EXPECT_GT(r->iteration_ip_misfit[2], 0.0f);
    EXPECT_LT(r->iteration_ip_misfit[2], 2.0f);  // mV/V, of data 8 to 12 mV/V
}

// The concurrent IP method without the complex resistivity model: the run's
// set-up takes the sequential method, so the results are those of a run that
// asks for it.
TEST_F(Batch_Run, ConcurrentIPWithoutTheComplexModelRunsSequentially)
{
    Write(folder + "ip.dat", IP_Data_Text("IP survey", 10.0, 2.0));
    Inversion_Model* m = &Inversion_Model_1;
    const uint32_t complex_before = m->use_complex_model, method_before = m->ip_method,
                   proceed_before = m->ip_proceed_auto;
    m->use_complex_model = 0;
    m->ip_proceed_auto = 1;
    m->ip_method = 0;
    Write_Settings("concurrent.ivp", 2);
    m->ip_method = 1;
    Write_Settings("sequential.ivp", 2);
    m->use_complex_model = complex_before;
    m->ip_method = method_before;
    m->ip_proceed_auto = proceed_before;
    Batch_Summary summary;
    ASSERT_EQ(Run("N\n2\nIN\nS\n0\n"
                  "Entry 1\nip.dat\nconcurrent.inv\nconcurrent.ivp\n"
                  "Entry 2\nip.dat\nsequential.inv\nsequential.ivp\n",
                  &summary),
              BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 2);
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
    // The display file the reader writes: every iteration's resistivity
    // and IP model.
    auto models_of = [&](const std::string& name, int* iterations) {
        *iterations = Iterations_In(folder + name);
        std::ifstream in(System_Info.Rt2file_X_Path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    int concurrent_iterations = 0, sequential_iterations = 0;
    const std::string concurrent = models_of("concurrent.inv", &concurrent_iterations);
    const std::string sequential = models_of("sequential.inv", &sequential_iterations);
    EXPECT_GE(sequential_iterations, 2);
    EXPECT_EQ(concurrent_iterations, sequential_iterations);
    ASSERT_FALSE(sequential.empty());
    EXPECT_TRUE(concurrent == sequential);
    std::ifstream in(folder + "concurrent.inv");
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_NE(file.str().find("IP inversion section"), std::string::npos);
}

// The model resolution of IP data (sequential method, saved Hessians): the
// results file holds the IP resolution beside the resistivity one, and the
// reader takes both back. Raising the IP damping factor fifty-fold lowers the
// mean IP resolution (the trace of (H + lambda C)^-1 H falls as lambda
// grows) and leaves the resistivity resolution as it was, since the
// resistivity stage does not see it.
TEST_F(Batch_Run, IPModelResolutionFollowsTheIPDamping)
{
    Write(folder + "ip.dat", IP_Data_Text("IP resolution", 10.0, 2.0));
    Inversion_Model* m = &Inversion_Model_1;
    const uint32_t complex_before = m->use_complex_model, method_before = m->ip_method,
                   proceed_before = m->ip_proceed_auto, resolution_before = m->model_resolution;
    const float damping_before = m->dampip;
    m->use_complex_model = 0;
    m->ip_method = 1;
    m->ip_proceed_auto = 1;
    m->model_resolution = 1;
    m->dampip = 0.02f;
    Write_Settings("low.ivp", 2);
    m->dampip = 1.0f;
    Write_Settings("high.ivp", 2);
    m->use_complex_model = complex_before;
    m->ip_method = method_before;
    m->ip_proceed_auto = proceed_before;
    m->model_resolution = resolution_before;
    m->dampip = damping_before;
    Batch_Summary summary;
    ASSERT_EQ(Run("N\n2\nIN\nS\n0\n"
                  "Entry 1\nip.dat\nlow.inv\nlow.ivp\n"
                  "Entry 2\nip.dat\nhigh.inv\nhigh.ivp\n",
                  &summary),
              BATCH_ALL_COMPLETED);
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
    struct Resolutions {
        std::vector<float> res, ip;
    };
    auto read_back = [&](const std::string& name) {
        Resolutions out;
        if (Iterations_In(folder + name) < 1)
            return out;
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        if (r->resolution_present != 1 || r->ip_resolution_present != 1 || !r->ip_cell_resolution)
            return out;
        out.res.assign(r->cell_resolution, r->cell_resolution + r->model_cells);
        out.ip.assign(r->ip_cell_resolution, r->ip_cell_resolution + r->model_cells);
        return out;
    };
    const Resolutions low = read_back("low.inv"), high = read_back("high.inv");
    ASSERT_FALSE(low.ip.empty());
    ASSERT_EQ(high.ip.size(), low.ip.size());
    double low_mean = 0, high_mean = 0;
    for (size_t c = 0; c < low.ip.size(); ++c) {
        EXPECT_GT(low.ip[c], 0.0f) << c;
        EXPECT_LE(low.ip[c], 1.0001f) << c;
        EXPECT_GT(high.ip[c], 0.0f) << c;
        EXPECT_LE(high.ip[c], 1.0001f) << c;
        EXPECT_EQ(low.res[c], high.res[c]) << c;
        low_mean += low.ip[c];
        high_mean += high.ip[c];
    }
    low_mean /= static_cast<double>(low.ip.size());
    high_mean /= static_cast<double>(low.ip.size());
    EXPECT_GT(low_mean, high_mean + 0.05) << low_mean << " " << high_mean;
}

// IP runs with the incomplete Gauss-Newton method and wavelet-compressed
// Jacobian rows, by the sequential method and with the complex resistivity
// model: each agrees with the same run on uncompressed rows within 2 % in
// resistivity and 2 mV/V in IP, cell by cell, and the compression shows (the
// models are not identical).
TEST_F(Batch_Run, CompressedIPRunsAgreeWithUncompressedOnes)
{
    Write(folder + "ip.dat", IP_Data_Text("IP compression", 20.0, 15.0));
    Inversion_Model* m = &Inversion_Model_1;
    const Inversion_Model before = *m;
    m->ohminv_setting = 0;
    m->thick1 = 0.35f;
    m->layer_thickness_factor = 1.15f;
    m->max_iterations = 2;
    m->ip_method = 1;
    m->ip_proceed_auto = 1;
    m->icg = 2;
    m->compression_type = 1;
    const char* names[4] = {"sequential", "sequential_compressed", "complex", "complex_compressed"};
    for (int k = 0; k < 4; ++k) {
        m->use_complex_model = k >= 2 ? 1 : 0;
        m->data_compression = k % 2;
        ASSERT_EQ(Write_Inversion_Settings(m, (folder + names[k] + ".ivp").c_str(), &Survey_Data_1), 0);
    }
    m->use_complex_model = before.use_complex_model;
    m->ip_method = before.ip_method;
    m->ip_proceed_auto = before.ip_proceed_auto;
    m->icg = before.icg;
    m->compression_type = before.compression_type;
    m->data_compression = before.data_compression;
    m->max_iterations = before.max_iterations;
    std::string list = "N\n4\nIN\nS\n0\n";
    for (const char* n : names)
        list += std::string("Entry\nip.dat\n") + n + ".inv\n" + n + ".ivp\n";
    Batch_Summary summary;
    ASSERT_EQ(Run(list, &summary), BATCH_ALL_COMPLETED);
    EXPECT_EQ(summary.completed, 4);
    for (const Recorded_Box& b : Recorded_Boxes())
        ADD_FAILURE() << "box shown: " << b.title << ": " << b.text;
    // The last resistivity and IP model of each results file, from the
    // display file the reader writes (models of every iteration, then the
    // IP models).
    struct Models {
        std::vector<float> res, ip;
    };
    auto read_back = [&](const char* name) {
        Models out;
        const int iterations = Iterations_In(folder + name + ".inv");
        const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
        if (iterations < 1)
            return out;
        const int64_t cells = r->model_cells;
        std::vector<float> all(static_cast<size_t>(2 * iterations * cells));
        FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
        const size_t got = f ? std::fread(all.data(), sizeof(float), all.size(), f) : 0;
        if (f)
            std::fclose(f);
        if (got != all.size())
            return out;
        out.res.assign(all.begin() + (iterations - 1) * cells, all.begin() + iterations * cells);
        out.ip.assign(all.begin() + (2 * iterations - 1) * cells, all.begin() + 2 * iterations * cells);
        return out;
    };
    for (int k = 0; k < 4; k += 2) {
        SCOPED_TRACE(names[k]);
        const Models plain = read_back(names[k]), compressed = read_back(names[k + 1]);
        ASSERT_FALSE(plain.res.empty());
        ASSERT_EQ(compressed.res.size(), plain.res.size());
        double res_change = 0, ip_change = 0;
        for (size_t c = 0; c < plain.res.size(); ++c) {
            ASSERT_GT(plain.res[c], 0.0f);
            ASSERT_GT(compressed.res[c], 0.0f);
            res_change = std::max(res_change, std::fabs(std::log(static_cast<double>(compressed.res[c]) / plain.res[c])));
            ip_change = std::max(ip_change, std::fabs(static_cast<double>(compressed.ip[c] - plain.ip[c])));
        }
        EXPECT_LT(res_change, std::log(1.02));
        EXPECT_LT(ip_change, 2.0);  // mV/V
        EXPECT_GT(res_change + ip_change, 0.0);
    }
}
