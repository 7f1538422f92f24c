// The settings that follow a data read (first-layer thickness by array,
// the data dump) and the default name of the sorted-data file.
#include <sys/stat.h>

#include "datafile/read_fixture.h"
#include "settings/read_command.h"

TEST(Sorted_Data_Name, ExtensionOfTheLastComponentOnly)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/d/survey/site.dat", "/d/survey/site_s.dat"},
                 {"/d/site.north.dat", "/d/site.north_s.dat"},
                 {"/d/data.d/survey", "/d/data.d/survey_s.dat"}};
    for (const Case& c : cases) {
        char out[256];
        Sorted_Data_File_Name(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

class Settings_From_Data_Test : public Data_File_Test {
protected:
    void SetUp() override
    {
        Data_File_Test::SetUp();
        si.Max_Model_Cells = 20000;
        si.Max_Mesh_Plane_Nodes = 200000;
        ASSERT_EQ(Allocate_Model_Arrays(model.get(), si.Max_Data_Points, si.Max_Electrode_Positions,
                                        si.Max_Model_Layers, si.Max_Model_Cells, si.Max_Mesh_Plane_Nodes),
                  0);
    }
    void TearDown() override
    {
        Free_Model_Arrays(model.get());
        Data_File_Test::TearDown();
    }
};

// First-layer thickness by array type, and a dumpdata.bin of
// 4 + 4N + 64N + 4N (ntime - 1) bytes.
TEST_F(Settings_From_Data_Test, FirstLayerByArrayAndDataDump)
{
    // A thick1 of 0 marks a case whose first layer is not compared; its layer factor, file name
    // and dump size still are.
    struct Case {
        const char* fixture;
        float thick1;
    } cases[] = {{"normal_wenner.dat", 0.5f},
                 {"writer_collate_t1.dat", 0.35f},
                 {"writer_general_ip_timelapse.dat", 0.0f}};
    const std::string dump = ::testing::TempDir() + "dumpdata_test.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        snprintf(si.Dumpdata_Path, sizeof si.Dumpdata_Path, "%s", dump.c_str());
        ASSERT_EQ(Read(c.fixture, 1), 1);
        snprintf(survey->dialog_path, sizeof survey->dialog_path, "%s", Fixture_Path(c.fixture).c_str());
        si.Settings_From_Data_Flag = 0;
        // No case expects 9, so a first layer left untouched would fail the comparison below.
        model->thick1 = 9.0f;
        model->icg = 2;
        model->data_compression = 1;
        int y = 100;
        Set_Inversion_Settings_From_Data(&si, survey.get(), model.get(), &y, nullptr);
        ASSERT_EQ(survey->data_loaded, 1);
        if (c.thick1 > 0) {
            EXPECT_FLOAT_EQ(model->thick1, c.thick1);
        }
        EXPECT_FLOAT_EQ(model->layer_thickness_factor, 1.15f);
        EXPECT_STREQ(survey->data_file_name, Fixture_Path(c.fixture).c_str());
        struct stat st;
        ASSERT_EQ(stat(dump.c_str(), &st), 0);
        const long long N = survey->num_data;
        // With ntime 1 the last term is 0: 100 points give 4 + 400 + 6400 = 6804 bytes. A second
        // time adds one 4-byte value per point, 7204 in all.
        EXPECT_EQ(st.st_size, 4 + 4 * N + 64 * N + 4 * N * (survey->ntime - 1));
        // Removed so that stat in the next case cannot find this case's dump.
        std::remove(dump.c_str());
    }
}

// A settings file read just before keeps its first layer for one read.
TEST_F(Settings_From_Data_Test, SettingsFileFirstLayerKeptOnce)
{
    ASSERT_EQ(Read("normal_wenner.dat", 1), 1);
    si.Settings_From_Data_Flag = 1;
    // 0.8 differs from the 0.5 this data file gives with the flag at 0, so a value taken from the
    // data would show.
    model->thick1 = 0.8f;
    model->icg = 2;
    model->data_compression = 1;
    int y = 100;
    Set_Inversion_Settings_From_Data(&si, survey.get(), model.get(), &y, nullptr);
    EXPECT_FLOAT_EQ(model->thick1, 0.8f);
    // The call clears the flag itself, which limits the keeping to one read.
    EXPECT_EQ(si.Settings_From_Data_Flag, 0);
}
