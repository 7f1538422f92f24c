// Cell depths of the temperature correction and the corrected data file name.
#include "inversion/temperature_data.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/alloc.h"
#include "shell/inversion_model.h"

TEST(TemperatureData, CellDepthIsTheMeanOfItsCorners)
{
    auto m = std::make_unique<Inversion_Model>();
    ASSERT_EQ(Alloc_Array(&m->block_corner_z, 16), 0);
    // Cell 1 from depth 1 to 2; cell 2 a sloping cell (0.5 .. 1 at the top,
    // 3 .. 4 at the bottom).
    const float z[16] = {1, 1, 1, 1, 2, 2, 2, 2, 0.5f, 1, 1, 0.5f, 3, 4, 4, 3};
    for (int k = 0; k < 16; ++k)
        m->block_corner_z[k] = z[k];
    EXPECT_FLOAT_EQ(Block_Depth_For_Temperature(m.get(), 1), 1.5f);
    EXPECT_FLOAT_EQ(Block_Depth_For_Temperature(m.get(), 2), 2.125f);
    Free_Array(&m->block_corner_z);
}

TEST(TemperatureData, CorrectedFileLiesBesideTheDataFile)
{
    const struct {
        const char* data;
        const char* corrected;
    } cases[] = {
        {"/data/site.dat", "/data/site_tc.dat"},
        {"/data/site.survey.dat", "/data/site.survey_tc.dat"},
        {"/data/run.2024/site", "/data/run.2024/site_tc.dat"},  // no extension, dotted folder
        {"site.DAT", "site_tc.dat"},
    };
    for (const auto& c : cases) {
        char out[256];
        ASSERT_EQ(Temperature_Data_File_Name(c.data, out, sizeof out), 0) << c.data;
        EXPECT_STREQ(out, c.corrected);
    }
    char tiny[8];
    EXPECT_NE(Temperature_Data_File_Name("/data/site.dat", tiny, sizeof tiny), 0);
}
