// The XYZ model file of every batch entry: the bundled example inverted in
// a command-line batch gets its XYZ file beside its results file without a
// box, holding the last model, whose VTK export shows the conductive block;
// an export that fails fails its entry; a failed run exports nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/startup.h"
#include "datafile/datafile.h"
#include "examples/example_records.h"
#include "examples/example_survey.h"
#include "export/export.h"
#include "forward/forward_model.h"
#include "inversion/batch_inversion.h"
#include "platform/reporter.h"
#include "results/results_file.h"
#include "shell/export_settings.h"
#include "shell/graphics_settings.h"
#include "shell/inversion_model.h"
#include "shell/settings_file.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "small_survey_records.h"
#include "vtk_reader.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string Text_Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The display records are left unallocated, as in the program before a
// Display Window opens: the batch sets them up and releases them itself.
class Batch_XYZ : public ::testing::Test {
protected:
    static inline std::string buffer_folder;

    static void SetUpTestSuite()
    {
        Set_Quiet_Boxes(true);
        char pattern[] = "/tmp/batch_xyz_bufferXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        buffer_folder = std::string(pattern) + "/";
        ASSERT_EQ(Build_Small_Survey_Records(buffer_folder), 0);
        System_Info_Record& si = System_Info;
        Survey_Alloc_Failure failure;
        ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_1, &si, &failure), 0);
        ASSERT_EQ(Allocate_Model_Arrays(&Inversion_Model_1, &si), 0);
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
        Free_Display_Model_Arrays(&Inversion_Model_2);
        Free_Data_Arrays(&Survey_Data_1);
        Free_Data_Arrays(&Survey_Data_2);
        Release_Shared_Records();
        example::Remove_Example_Folder(buffer_folder);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/batch_xyz_caseXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        Start_Box_Recording();
        System_Info.Batch_Save_XYZ = 0;
    }
    void TearDown() override
    {
        System_Info.Command_Line_Batch_Flag = 0;
        System_Info.Batch_Save_XYZ = 0;
        example::Remove_Example_Folder(folder);
    }

    // Reads a results file into the display records (allocated here, after
    // the batch has released its own).
    void Read_Back(const std::string& path)
    {
        Survey_Alloc_Failure failure;
        if (!Survey_Data_2.app_res)
            ASSERT_EQ(Allocate_Data_Arrays(&Survey_Data_2, &System_Info, &failure), 0);
        if (!Inversion_Model_2.block_corner_x)
            ASSERT_EQ(Allocate_Display_Model_Arrays(&Inversion_Model_2, &System_Info), 0);
        ASSERT_EQ(Read_Inversion_File(1, &System_Info, &Inversion_Model_2, &Survey_Data_2, path.c_str(), nullptr), 1);
    }

    void Write_Small_Survey(const std::string& name)
    {
        const std::vector<example::Datum> data = example::Survey_Data_Points(6);
        std::vector<float> values(data.size());
        for (size_t i = 0; i < data.size(); ++i)
            values[i] = static_cast<float>(100.0 * (1.0 + 0.1 * std::sin(0.37 * static_cast<double>(i))));
        std::ofstream(folder + name) << example::Data_File_Text(data, values, "Small survey", 6);
        Inversion_Model* m = &Inversion_Model_1;
        m->icg = 0;
        m->data_compression = 0;
        m->max_iterations = 1;
        m->ohminv_setting = 0;
        m->thick1 = 0.35f;
        m->layer_thickness_factor = 1.15f;
        ASSERT_EQ(Write_Inversion_Settings(m, (folder + "one.ivp").c_str(), &Survey_Data_1), 0);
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

TEST_F(Batch_XYZ, CommandLineBatchWritesTheLastModelBesideTheResults)
{
    // As on a desktop: a windowed back end, which must see no box at all.
    static int windowed_boxes = 0;
    static const Reporter_Backend windowed = {[](const char*, const char*, int) -> int {
                                                  ++windowed_boxes;
                                                  return ANSWER_OK;
                                              },
                                              nullptr};
    const std::string examples = std::string(QUORVEL_SOURCE_DIR) + "/examples/";
    std::ofstream(folder + "list.bth") << "1\nIN\nS\n0\nExample\n" << examples << "survey3d.dat\nsurvey3d.inv\n"
                                       << examples << "survey3d.ivp\n";
    System_Info.Command_Line_Batch_Flag = 1;
    Copy_Text(System_Info.Command_Line_File, sizeof System_Info.Command_Line_File, (folder + "list.bth").c_str());
    Set_Reporter_Backend(&windowed);
    windowed_boxes = 0;
    int state = 0;
    const int status =
        Batch_Inversion(&state, &System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1, nullptr);
    Set_Reporter_Backend(nullptr);
    EXPECT_EQ(status, BATCH_ALL_COMPLETED);
    EXPECT_EQ(windowed_boxes, 0);
    EXPECT_EQ(System_Info.Batch_XYZ_Active, 0);        // off again after the batch
    EXPECT_EQ(Survey_Data_2.app_res, nullptr);         // the batch released what it set up
    ASSERT_TRUE(Exists(folder + "survey3d.xyz"));

    // Its block rows hold the last iteration's model.
    Read_Back(folder + "survey3d.inv");
    const Results_Display_Data* r = Results_Display(&Inversion_Model_2);
    ASSERT_NE(r, nullptr);
    const int64_t cells = r->model_cells;
    std::vector<float> rho(static_cast<size_t>(cells));
    FILE* f = std::fopen(System_Info.Rt2file_X_Path, "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, static_cast<long>((r->iterations_read - 1) * cells * 4), SEEK_SET), 0);
    ASSERT_EQ(std::fread(rho.data(), sizeof(float), rho.size(), f), rho.size());
    std::fclose(f);
    const std::string text = Text_Of(folder + "survey3d.xyz");
    char results_line[64];
    std::snprintf(results_line, sizeof results_line, "/Results for iteration %d\n", r->iterations_read);
    EXPECT_NE(text.find(results_line), std::string::npos);
    const size_t heading =
        text.find("/       X            Y        Depth       Resistivity     Conductivity      Sensitivity");
    ASSERT_NE(heading, std::string::npos);
    std::istringstream rows(text.substr(text.find('\n', heading) + 1));
    for (int64_t c = 0; c < cells; ++c) {
        double x, y, z, value;
        ASSERT_TRUE(rows >> x >> y >> z >> value) << "row " << c;
        rows.ignore(1 << 20, '\n');
        EXPECT_NEAR(value, rho[c], 5e-5 * rho[c] + 1e-4) << "cell " << c;
        EXPECT_GE(z, 0.0);   // no question in a batch: depths stay positive
    }

    // The same model as a VTK file, read by VTK: the most conductive cells
    // lie in the conductive block.
    REQUIRE_VTK();
    char name[1024];
    std::snprintf(name, sizeof name, "%s", (folder + "survey3d.vtk").c_str());
    Model_Export_Call call;
    Export_Settings.selected_iteration = r->iterations_read;
    Set_Model_Export_Call(&call, &Export_Settings, &Survey_Data_2, &Inversion_Model_2, &System_Info, name,
                          sizeof name);
    call.format = EXPORT_FORMAT_VTK;
    ASSERT_EQ(modelxyzc(&call), 1);
    VTK_Facts v;
    ASSERT_TRUE(Read_With_VTK(folder + "survey3d.vtk", &v));
    ASSERT_EQ(v.cells, cells);
    std::vector<std::pair<double, int64_t>> order;
    for (int64_t c = 0; c < cells; ++c)
        order.emplace_back(v.cell[c].arrays.at("Resistivity"), c);
    std::sort(order.begin(), order.end());
    for (int k = 0; k < 3; ++k) {
        const VTK_Cell& cell = v.cell[order[k].second];
        EXPECT_EQ(example::Block_Of(cell.centre[0], cell.centre[1], -cell.centre[2]), 0)
            << "cell of " << order[k].first << " ohm.m at " << cell.centre[0] << " " << cell.centre[1] << " "
            << cell.centre[2];
    }
}

// An XYZ name that cannot be a file (a folder) is refused before the run:
// no run is made whose export must fail; a failed run exports nothing.
TEST_F(Batch_XYZ, XYZNameThatIsNoFileRefusesItsEntryAndAFailedRunExportsNothing)
{
    Write_Small_Survey("a.dat");
    ASSERT_EQ(mkdir((folder + "a.xyz").c_str(), 0700), 0);   // the XYZ name cannot be a file
    System_Info.Batch_Save_XYZ = 1;
    std::ofstream(folder + "list.bth") << "N\n2\nIN\nEntry 1\na.dat\na.inv\none.ivp\n"
                                       << "Entry 2\nmissing.dat\nmissing.inv\none.ivp\n";
    Batch_Summary summary;
    const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                      (folder + "list.bth").c_str(), nullptr, &summary);
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(summary.completed, 0);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_FALSE(Exists(folder + "a.inv"));
    EXPECT_FALSE(Exists(folder + "missing.xyz"));
    struct stat st;
    ASSERT_EQ(stat((folder + "a.xyz").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    bool told = false;
    for (const std::string& m : Temporary_Messages())
        told = told || m.find("The XYZ model file of the entry is not a regular file.") != std::string::npos;
    EXPECT_TRUE(told);
    int try_again = 0;
    for (const Recorded_Box& b : Recorded_Boxes())
        try_again += b.title == "Try again";
    EXPECT_EQ(try_again, 0);   // no entry reached the export
}

// No XYZ file of a batch may land on a file of the batch: the entry's own
// results file, a data or settings file (by name, hard link or symbolic
// link), another entry's results or XYZ file. Each such entry is refused
// before its run, every file keeps its bytes, and the batch reports failed
// entries (exit 2 on the command line). The entries that are not refused
// name a data file that does not exist, so that no case runs an inversion.
TEST_F(Batch_XYZ, XYZNamesThatWouldDestroyAFileOfTheBatchAreRefusedBeforeTheRun)
{
    const std::string keep = "a file of the batch\n";
    struct Case {
        const char* why;
        std::vector<std::string> lines;   // entries: title, data, results, settings
        std::vector<std::string> files;   // plain files made first (content keep)
        std::vector<std::pair<std::string, std::string>> hard_links, soft_links;   // (name, target)
        std::string refusal;
    } cases[] = {
        {"results named .xyz", {"E1", "d.dat", "out.xyz", "s.ivp"}, {"d.dat", "s.ivp", "out.xyz"}, {}, {},
         "is its results file"},
        {"data file", {"E1", "b.xyz", "b.inv", "s.ivp"}, {"b.xyz", "s.ivp"}, {}, {}, "is its data file"},
        {"settings file", {"E1", "d.dat", "s.inv", "s.xyz"}, {"d.dat", "s.xyz"}, {}, {}, "is its settings file"},
        {"hard link to the data", {"E1", "d.dat", "h.inv", "s.ivp"}, {"d.dat", "s.ivp"}, {{"h.xyz", "d.dat"}}, {},
         "is its data file"},
        {"symbolic link to the settings", {"E1", "d.dat", "l.inv", "s.ivp"}, {"d.dat", "s.ivp"}, {},
         {{"l.xyz", "s.ivp"}}, "is its settings file"},
        {"two entries share one XYZ", {"E1", "none1.dat", "run.inv", "s.ivp", "E2", "none2.dat", "run.res", "s.ivp"},
         {"s.ivp"}, {}, {}, "is that of an earlier entry"},
        {"XYZ is another entry's results",
         {"E1", "none1.dat", "r.inv", "s.ivp", "E2", "none2.dat", "r.xyz", "s.ivp"}, {"s.ivp"}, {}, {},
         "is the results file of another entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const std::string& f : c.files)
            std::ofstream(folder + f) << keep;
        for (const auto& [name, target] : c.hard_links)
            ASSERT_EQ(link((folder + target).c_str(), (folder + name).c_str()), 0);
        for (const auto& [name, target] : c.soft_links)
            ASSERT_EQ(symlink(target.c_str(), (folder + name).c_str()), 0);
        const int entries = static_cast<int>(c.lines.size() / 4);
        std::ostringstream list;
        list << "N\n" << entries << "\nIN\n";
        for (const std::string& l : c.lines)
            list << l << "\n";
        std::ofstream(folder + "list.bth") << list.str();
        System_Info.Batch_Save_XYZ = 1;
        Start_Box_Recording();
        Batch_Summary summary;
        const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                          (folder + "list.bth").c_str(), nullptr, &summary);
        EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
        EXPECT_EQ(summary.completed, 0);
        bool told = false;
        for (const std::string& m : Temporary_Messages())
            told = told || m.find("The XYZ model file of the entry " + c.refusal) != std::string::npos;
        EXPECT_TRUE(told) << c.refusal;
        // Every file of the case keeps its bytes; links stay links.
        for (const std::string& f : c.files)
            EXPECT_EQ(Text_Of(folder + f), keep) << f;
        for (const auto& [name, target] : c.soft_links) {
            struct stat st;
            ASSERT_EQ(lstat((folder + name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        // Nothing but the case's own files (and the refused run's nothing).
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            bool known = name == "list.bth";
            for (const std::string& f : c.files)
                known = known || name == f;
            for (const auto& l : c.hard_links)
                known = known || name == l.first;
            for (const auto& l : c.soft_links)
                known = known || name == l.first;
            EXPECT_TRUE(known) << "left in the folder: " << name;
        }
        example::Remove_Example_Folder(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
}

// A second run on a results file another run holds is refused at once: the
// entry fails (the batch ends with failed entries, exit 2 on the command
// line) with the reason told, and the file and the holder's temporary file
// are as they were.
TEST_F(Batch_XYZ, ResultsFileHeldByAnotherRunFailsItsEntryAtOnce)
{
    Write_Small_Survey("a.dat");
    std::ofstream(folder + "a.inv") << "results being written by another run\n";
    Results_File_Target holder;
    int e = 0;
    ASSERT_EQ(Begin_Results_File(&holder, (folder + "a.inv").c_str(), &e), 0);
    const std::string held_temp = holder.temp_path;
    std::ofstream(folder + "list.bth") << "N\n1\nIN\nEntry 1\na.dat\na.inv\none.ivp\n";
    Batch_Summary summary;
    const int status = Run_Batch_List(&System_Info, &Graphics_Settings, &Survey_Data_1, &Inversion_Model_1,
                                      (folder + "list.bth").c_str(), nullptr, &summary);
    EXPECT_EQ(status, BATCH_ENTRIES_FAILED);
    EXPECT_EQ(summary.completed, 0);
    EXPECT_EQ(summary.failed, 1);
    bool told = false;
    for (const std::string& m : Temporary_Messages())
        told = told || m.find("in use by another run") != std::string::npos;
    for (const Recorded_Box& b : Recorded_Boxes())
        told = told || b.text.find("in use by another run") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(Text_Of(folder + "a.inv"), "results being written by another run\n");
    EXPECT_TRUE(Exists(held_temp));
    EXPECT_FALSE(Exists(folder + "a.xyz"));
    Abandon_Results_File(&holder);
}

}  // namespace
