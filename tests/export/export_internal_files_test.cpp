// The internal text and binary model files: the binary file, parsed from
// its documented layout, holds what the text file holds.
#include "export_fixture.h"

namespace {

// Builds the value from four bytes, lowest first, whatever the byte order of the host. The caller
// must make sure that at + 3 lies inside b, as nothing is checked here.
int32_t Int_At(const std::string& b, size_t at)
{
    uint32_t u = 0;
    // Through unsigned char, a byte of 0x80 or more cannot sign-extend into the higher bits of u.
    for (int k = 0; k < 4; ++k)
        u |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return static_cast<int32_t>(u);
}

// Copies the bits from Int_At unchanged, so even the sign of a zero survives.
float Float_At(const std::string& b, size_t at)
{
    const int32_t i = Int_At(b, at);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// Exports one model of 3 x 1 cells and two layers in both formats, without and with IP, then
// compares each binary record, found by its offset, with the text row of the same cell.
TEST_F(Export_Test, BinaryInternalFileEqualsTheTextFile)
{
    for (bool ip : {false, true}) {
        std::vector<float> values = {11, 12, 13, 14, 15, 16}, charge;
        if (ip)
            charge = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
        Model_Export_Call text_call =
            Synthetic_Call(EXPORT_FORMAT_INTERNAL_TEXT, Path("m.txt"),
                           {3, 1, {0.0f, 1.25f, 2.5f}, 2.0f, 1000.0, 2000.0}, values, charge);
        ASSERT_EQ(modelxyzc(&text_call), 1);
        Model_Export_Call binary_call =
            Synthetic_Call(EXPORT_FORMAT_INTERNAL_BINARY, Path("m.bin"),
                           {3, 1, {0.0f, 1.25f, 2.5f}, 2.0f, 1000.0, 2000.0}, values, charge);
        ASSERT_EQ(modelxyzc(&binary_call), 1);
        EXPECT_EQ(Boxes_Titled("Internal text file"), 1);
        EXPECT_EQ(Boxes_Titled("Internal binary file"), 1);
        // The next pass again expects one box of each title, so the record starts afresh.
        Start_Box_Recording();

        const int P = ip ? 2 : 1;
        const size_t header = 256 + 4 + 256 * P + 12, record = 4 + 4 * (24 + P);
        EXPECT_EQ(header, ip ? 784u : 528u);
        EXPECT_EQ(record, ip ? 108u : 104u);
        const std::string b = File_Text(Path("m.bin"));
        // Must hold before the offsets below are read: 528 + 6 x 104 = 1152 bytes without IP, 784
        // + 6 x 108 = 1432 with it.
        ASSERT_EQ(b.size(), header + 6 * record);
        EXPECT_STREQ(b.c_str(), "Synthetic model");
        EXPECT_EQ(Int_At(b, 256), P);
        EXPECT_STREQ(b.c_str() + 260, "Resistivity");
        if (ip)
            EXPECT_STREQ(b.c_str() + 516, "IP");
        EXPECT_EQ(Int_At(b, 260 + 256 * P), 3);
        EXPECT_EQ(Int_At(b, 264 + 256 * P), 1);
        EXPECT_EQ(Int_At(b, 268 + 256 * P), 2);

        const std::vector<std::string> lines = Lines_Of(File_Text(Path("m.txt")));
        const size_t first = ip ? 16 : 14;   // title, properties, 8 count lines, column line
        ASSERT_EQ(lines.size(), first + 6 + 1);
        EXPECT_EQ(lines[2], ip ? "2" : "1");
        EXPECT_EQ(lines.back(), "End of file");
        for (int c = 0; c < 6; ++c) {
            const std::vector<double> v = Numbers_Of(lines[first + c]);
            ASSERT_EQ(v.size(), static_cast<size_t>(1 + 24 + P));
            const size_t at = header + c * record;
            EXPECT_EQ(Int_At(b, at), c + 1);
            EXPECT_EQ(v[0], c + 1);
            for (int k = 0; k < 24 + P; ++k)
                EXPECT_NEAR(Float_At(b, at + 4 + 4 * k), v[1 + k], 2e-4) << "cell " << c << " value " << k;
        }
        // No topography: the surface at 0 (not -0), depths negative: 1.25 x 2 m.
        EXPECT_EQ(Float_At(b, header + 4 + 8), 0.0f);
        // The equality above also passes for -0, so the sign needs its own check.
        EXPECT_FALSE(std::signbit(Float_At(b, header + 4 + 8)));
        // Skips four corners of three floats, 48 bytes, to the z of the cell's fifth corner, on
        // its base.
        EXPECT_FLOAT_EQ(Float_At(b, header + 4 + 4 * 3 * 4 + 8), -2.5f);
    }
}

}  // namespace
