// The Read data file command as the menu runs it, with scripted answers to
// its Open and Save dialogs: what it leaves loaded, the buffer files it
// empties, the save offer of converted or sorted data and the file it
// saves, the refusals, and the mesh settings it restores.
#include <sys/stat.h>
#include <unistd.h>

#include "datafile/read_fixture.h"
#include "platform/files.h"
#include "settings/read_command.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int Boxes_Titled(const std::string& title)
{
    int n = 0;
    for (const auto& b : Recorded_Boxes())
        n += b.title == title;
    return n;
}

class Read_Command_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        Data_File_Test::SetUp();
        si.Max_Model_Cells = 20000;
        si.Max_Mesh_Plane_Nodes = 200000;
        ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
                  0);
        const std::string base = ::testing::TempDir() + "read_command_" + std::to_string(getpid());
        dump = base + "_dumpdata.bin";
        nodes = base + "_nodesfile_x.bin";
        saved = base + "_sorted.txt";
        std::snprintf(si.Dumpdata_Path, sizeof si.Dumpdata_Path, "%s", dump.c_str());
        std::snprintf(si.Nodesfile_X_Path, sizeof si.Nodesfile_X_Path, "%s", nodes.c_str());
    }
    void TearDown() override
    {
        Script_File_Dialog_Answers({});
        for (const std::string& p : {dump, nodes, saved, Saved_Name()})
            std::remove(p.c_str());
        Free_Model_Arrays(model.get());
        Data_File_Test::TearDown();
    }

    // The command with the answers of its file dialogs.
    void Run(const std::vector<std::string>& answers)
    {
        Script_File_Dialog_Answers(answers);
        Start_Box_Recording();
        Take_Report_Lines();
        state = 0;
        Read_Data_File_Command(&state, &si, survey.get(), model.get(), nullptr);
    }
    // The save forces the extension .dat.
    std::string Saved_Name() const { return saved.substr(0, saved.size() - 4) + ".dat"; }

    std::string dump, nodes, saved;
    int state = 0;
};

}  // namespace

// A file read through the command is loaded with its settings step (the
// data dump written), a cancelled Open dialog leaves nothing loaded and the
// buffer files removed, and a file that cannot be read is told once.
TEST_F(Read_Command_Test, LoadsCancelsAndRefuses)
{
    Run({Fixture_Path("roundtrip/code1_wenner.dat"), saved});
    EXPECT_EQ(state, 201);
    ASSERT_EQ(survey->data_loaded, 1) << Recorded_Boxes().back().text;
    EXPECT_EQ(survey->array_type, 1u);
    EXPECT_EQ(Boxes_Titled("Message"), 1);  // "Reading of data file completed."
    EXPECT_TRUE(Exists(dump));
    // No save offer for apparent resistivities with the option off: the
    // scripted answer for a Save dialog is left unused.
    EXPECT_FALSE(Exists(Saved_Name()));

    Write_Text(nodes, "node potentials");
    Run({""});
    EXPECT_EQ(survey->data_loaded, 0);
    EXPECT_FALSE(Exists(dump));
    EXPECT_FALSE(Exists(nodes));
    EXPECT_TRUE(Recorded_Boxes().empty());

    Run({Fixture_Path("no_such_file.dat")});
    EXPECT_EQ(survey->data_loaded, 0);
    EXPECT_EQ(Boxes_Titled("File Error"), 1);
    ASSERT_FALSE(Recorded_Boxes().empty());
    EXPECT_EQ(Recorded_Boxes().back().text, "There was an error in reading this file!");
    EXPECT_EQ(Recorded_Boxes().back().title, "Error Message");
}

// dumpdata.bin is a buffer file: a link planted at its name is replaced by
// the run's own file, and the file it named keeps its bytes.
TEST_F(Read_Command_Test, DataDumpIsNeverWrittenThroughALink)
{
    const std::string victim = dump + "_victim";
    Write_Text(victim, "a file the link points at\n");
    std::remove(dump.c_str());
    ASSERT_EQ(symlink(victim.c_str(), dump.c_str()), 0);
    Run({Fixture_Path("roundtrip/code1_wenner.dat"), saved});
    ASSERT_EQ(survey->data_loaded, 1);
    struct stat st;
    ASSERT_EQ(lstat(dump.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The dump begins with the count of the data read.
    FILE* f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int32_t count = -1;
    EXPECT_EQ(std::fread(&count, sizeof count, 1, f), 1u);
    std::fclose(f);
    EXPECT_EQ(count, survey->num_data);
    FILE* v = std::fopen(victim.c_str(), "rb");
    ASSERT_NE(v, nullptr);
    char text[64] = "";
    const size_t n = std::fread(text, 1, sizeof text - 1, v);
    std::fclose(v);
    EXPECT_EQ(std::string(text, n), "a file the link points at\n");
    std::remove(victim.c_str());
}

// Resistances turned into apparent resistivities: the conversion notice, then
// the save offer, whose file (extension .dat) reads back as the same data
// set in apparent resistivity. From then on every read goes straight to the
// offer, without the notice.
TEST_F(Read_Command_Test, ConvertedDataOfferedAndSaved)
{
    survey->save_sorted_data = 0;
    model->ohminv_setting = 0;
    Run({Fixture_Path("trapezoidal_general_resistance.dat"), saved});
    ASSERT_EQ(survey->data_loaded, 1);
    EXPECT_EQ(survey->data_type, 0u);
    EXPECT_EQ(Boxes_Titled("Data conversion message"), 1);
    EXPECT_EQ(survey->save_sorted_data, 1u);
    ASSERT_TRUE(Exists(Saved_Name()));
    const int N = survey->num_data;
    std::vector<float> values(survey->app_res, survey->app_res + N);

    Run({Saved_Name(), ""});
    ASSERT_EQ(survey->data_loaded, 1);
    EXPECT_EQ(Boxes_Titled("Data conversion message"), 0);
    EXPECT_EQ(survey->input_data_type, 0u);
    ASSERT_EQ(survey->num_data, N);
    for (int i = 0; i < N; ++i)
        EXPECT_NEAR(survey->app_res[i], values[i], 2e-5 * values[i]) << "datum " << i;
}

// While a paged display waits for ESC or Q the command only refuses; the mesh
// settings it lowers for the read come back, except the lowered nodes of an
// underwater survey.
TEST_F(Read_Command_Test, BusyRefusalAndMeshSettings)
{
    si.Busy_Flag = 1;
    model->nenodes_bor = 1;
    Run({Fixture_Path("roundtrip/code1_wenner.dat")});
    si.Busy_Flag = 0;
    ASSERT_EQ(Recorded_Boxes().size(), 1u);
    EXPECT_EQ(Recorded_Boxes()[0].text, "Please press ESC or Q\nto exit the current mode.");
    EXPECT_EQ(state, 0);
    EXPECT_EQ(survey->data_loaded, 0);
    EXPECT_EQ(model->nenodes_bor, 2u);

    model->nenodes = 4;
    Run({Fixture_Path("roundtrip/underwater.dat")});
    ASSERT_EQ(survey->data_loaded, 1);
    EXPECT_EQ(model->nenodes, 2);
    model->nenodes = 4;
    Run({Fixture_Path("roundtrip/topography_grid.dat")});
    ASSERT_EQ(survey->data_loaded, 1);
    EXPECT_EQ(model->nenodes, 4);
}
