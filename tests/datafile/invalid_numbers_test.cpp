// Numbers beyond single precision in a data file: a token such as 1e39 is
// held as an infinity. The reader refuses it where it stands (with the
// datum's number in the data lines), or drops the optional section that
// holds it, as it does with other unusable values of that section.
#include "read_fixture.h"

namespace {

std::string Box_And_Lines()
{
    std::string all;
    for (const auto& b : Recorded_Boxes())
        all += b.text + " | ";
    for (const auto& l : Take_Report_Lines())
        all += l + " | ";
    return all;
}

}  // namespace

TEST_F(Data_File_Test, NumbersBeyondSinglePrecisionRefused)
{
    const struct {
        const char* fixture;
        const char* from;
        const char* to;
        const char* told;  // part of the box that refuses the file
    } cases[] = {
        {"code3_dipole.dat", "3,0 50.0000", "3,0 1e39", "Error in data point 1!\nThe measured value"},
        {"code3_dipole.dat", "3,0 50.0000", "3,0 -1e40", "Error in data point 1!\nThe measured value"},
        {"timelapse_missing.dat", "50.0000 60.0000", "50.0000 1e39", "Error in data point 1!\nThe measured value"},
        {"errors_ip.dat", "71.3702 0.5390", "71.3702 1e39", "Error in data point 4!\nThe error estimate"},
        {"errors_ip.dat", "71.3702 0.5390 7.500 0.280", "71.3702 0.5390 7.500 1e39",
         "Error in data point 4!\nThe IP error estimate"},
        {"topography_grid.dat", "\n100.000 100.250", "\n1e39 100.250", "elevation of a topography data point"},
        {"topography_list.dat", "1 0.00 0.00 50.000", "1 0.00 0.00 1e39", "elevation of a topography data point"},
        {"underwater.dat", "water surface\n103.500", "water surface\n1e39", "elevation of the water surface"},
        {"floating.dat", "0.0 0.0 97.000", "0.0 0.0 1e39", "elevation of the water bottom"},
        {"ip1_chargeability.dat", "0.12,1.0", "1e39,1.0", "first IP parameter"},
        {"long_electrodes.dat", "0.00100,0.01000", "0.00100,1e39", "cross-sectional area of a long electrode"},
        {"timelapse_missing.dat", "Time series 2\n3.00", "Time series 2\n1e39", "time of a time series"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.to);
        Start_Box_Recording();
        Take_Report_Lines();
        EXPECT_EQ(Read_Text(Edited(std::string("roundtrip/") + c.fixture, c.from, c.to)), 0);
        EXPECT_EQ(survey->num_data, 0);
        const std::string told = Box_And_Lines();
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
    }
    // A user layer depth beyond the range is refused like one that is no number.
    Take_Report_Lines();
    EXPECT_EQ(Read_Text(Edited("roundtrip/user_depths.dat", "2 0.8000", "2 1e39")), 0);
}

// Boundary depths and temperatures beyond the range: the read goes on
// without the section, as with the section's other unusable values.
TEST_F(Data_File_Test, SectionsWithNumbersBeyondSinglePrecisionDropped)
{
    ASSERT_EQ(Read_Text(Edited("roundtrip/sharp_boundaries.dat", "0.0,0.0,1.500", "0.0,0.0,1e39"), 1), 1);
    EXPECT_EQ(survey->num_boundary_groups, 1);
    ASSERT_EQ(Read_Text(Edited("roundtrip/temperature.dat", "0.5 12.5", "0.5 1e39"), 1), 1);
    EXPECT_EQ(survey->temperature_count, 0);
    EXPECT_FLOAT_EQ(survey->average_temperature, 25.0f);
}
