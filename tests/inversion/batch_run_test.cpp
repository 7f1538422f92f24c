// Batch runs: lists of small surveys worked through to the end without a
// click, entries that cannot be read failing alone, the exit status, and the
// bundled example inverted to its noise level with both blocks in place.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "settings/settings_file.h"
#include "shell/dispatch.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"
#include "small_survey_records.h"

namespace {

// Removes a folder this test made, with its files and sub-folders (the
// program's buffer folder is made inside it).
void Remove_Folder(const std::string& folder)
{
    if (!folder.empty())
        example::Remove_Example_Folder(folder);
}

std::string Make_Temp_Folder(const char* stem)
{
    std::string pattern = std::string("/tmp/") + stem + "XXXXXX";
    std::vector<char> p(pattern.begin(), pattern.end());
    p.push_back('\0');
    return mkdtemp(p.data()) ? std::string(p.data()) + "/" : std::string();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void Write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The shared records as the program builds them, with limits for small
// surveys and the buffer folder in a folder of this process.
class Batch_Run : public ::testing::Test {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        buffer_folder = Make_Temp_Folder("batch_buffer");
        ASSERT_FALSE(buffer_folder.empty());
        ASSERT_EQ(Build_Small_Survey_Records(buffer_folder), 0);
        System_Info_Record& si = System_Info;
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &si, &failure), 0);
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &si, &failure), 0);
        ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &si), 0);
        ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &si), 0);
        Build_Buffer_File_Names(&Inversion_Model_1, si.Buffer_Folder);
        Batch_Wait_Ms = 0;
        Data_Read_Wait_Ms = 0;
        Forward_Check_Wait_Ms = 0;
    }

    static void TearDownTestSuite()
    {
        Release_Forward_Model_Data(&Inversion_Model_1);
        Delete_All_Buffer_Files(&Inversion_Model_1);
        Free_Model_Arrays(&Inversion_Model_1);
        Free_Model_Arrays(&Inversion_Model_2);
        Free_Data_Arrays(&Survey_Data_1);
        Free_Data_Arrays(&Survey_Data_2);
        Release_Shared_Records();
        Remove_Folder(buffer_folder);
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

// The bundled example, as its list names it, inverted into this test's
// folder: the misfit ends near the 3 % noise and both blocks show where
// they were put.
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

    Batch_Summary summary;
    ASSERT_EQ(Run("1\nIN\nS\n0\nExample\n" + std::string(entry.data_file) + "\nexample.inv\n" +
                      entry.settings_file + "\n",
                  &summary),
              BATCH_ALL_COMPLETED);
    ASSERT_GE(Iterations_In(folder + "example.inv"), 1);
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
    EXPECT_TRUE(example::Blocks_Found(b)) << "conductive " << b.block_mean[0] << ", resistive " << b.block_mean[1]
                                          << ", elsewhere " << b.outside_mean << ", distances "
                                          << b.extreme_distance[0] << " " << b.extreme_distance[1];
}

}  // namespace

// Two IP data files in a batch list, one with settings for the sequential
// IP inversion and one for the complex resistivity model: both run headless
// to their end, each results file reads back with its iterations and the
// summary of its method, and the user's IP settings are as they were.
TEST_F(Batch_Run, IPEntriesRunHeadless)
{
    const std::vector<example::Datum> data = example::Survey_Data_Points(6);
    std::string text = "IP survey\n6,6\n1.0,1.0\n11\n0\nType of data (0=Apparent Resistivity,1=Resistance)\n0\n";
    text += std::to_string(data.size()) + "\nIP present\nChargeability\nmV/V\n0.12,1.0\n";
    for (size_t i = 0; i < data.size(); ++i) {
        const example::Datum& d = data[i];
        const double v = 100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i)));
        const double ip = 10.0 + 2.0 * std::cos(0.21 * static_cast<double>(i));
        char line[256];
        if (d.count == 4)
            std::snprintf(line, sizeof line, "4 %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y,
                          d.c2x, d.c2y, d.p1x, d.p1y, d.p2x, d.p2y, v, ip);
        else
            std::snprintf(line, sizeof line, "3 %.1f %.1f %.1f %.1f %.1f %.1f %.4f %.4f\n", d.c1x, d.c1y, d.p1x,
                          d.p1y, d.p2x, d.p2y, v, ip);
        text += line;
    }
    text += "0\n0\n0\n0\n0\n";
    Write(folder + "ip.dat", text);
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
