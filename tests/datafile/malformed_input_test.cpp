// Malformed survey data files that once reached arithmetic or memory faults
// in the reader: each is refused with its message like any other bad file.
#include "read_fixture.h"

namespace {

bool Has_Box_With(const std::string& title, const std::string& part)
{
    for (const auto& b : Recorded_Boxes())
        if (b.title == title && b.text.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// A position some 3e12 m along x spans more grid positions than an int
// counts; the count saturates rather than overflowing, and the grid-size
// check refuses the file.
TEST_F(Data_File_Test, PositionBeyondAnyGridCountIsRefused)
{
    const std::string text = Edited("normal_wenner.dat", "16.0,0.0  19.0,0.0", "16.0,0.0  3e12,0.0");
    EXPECT_EQ(Read_Text(text, 0), 0);
    EXPECT_TRUE(Has_Box_With("Data Error", "grid size in the x-direction.\nThe data file has a grid size value of 20\n"
                                            "but there seems to be actually 2147483647"));
    EXPECT_EQ(survey->num_data, 0);
    EXPECT_EQ(survey->data_loaded, 0);
}
