// Colour tables slot by slot, boundary counts of the schemes, faded colours.
#include <cmath>

#include "plot/plot_fixture.h"
#include "shell/colour_table.h"

namespace {

using Colour_Table = Plot_Test;

// One row of the fixed-colour list in the grey table test: a table slot and the red, green and
// blue it must hold.
struct Slot {
    int slot, r, g, b;
};

// The extended table goes in first on purpose. It overwrites slots 17 to 31 with band colours, so
// the later check of the standard table also proves that those slots are written again and not
// just left over.
TEST_F(Colour_Table, StandardAndExtendedTablesHoldTheirColours)
{
    // Every slot of both tables, as R, G, B.
    const int standard[32][3] = {
        {0, 0, 128},     {0, 0, 170},   {0, 0, 211},     {0, 0, 255},   {0, 128, 255}, {0, 255, 255},
        {0, 192, 128},   {0, 255, 0},   {0, 128, 0},     {128, 192, 0}, {255, 255, 0}, {191, 128, 0},
        {255, 128, 0},   {255, 0, 0},   {211, 0, 0},     {132, 0, 64},  {96, 0, 96},   {255, 0, 255},
        {255, 255, 255}, {0, 0, 0},     {0, 0, 0},       {0, 0, 128},   {0, 165, 0},   {255, 255, 255},
        {0, 0, 0},       {255, 255, 255}, {255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 0, 255},
        {255, 255, 0},   {0, 255, 255}};
    // All 32 slots are band colours here, while the standard table has bands in slots 0 to 16
    // only. That is why the counts checked below are 32 and 17.
    const int extended[32][3] = {
        {0, 0, 128},   {0, 0, 211},   {0, 0, 255},   {0, 32, 255},  {0, 64, 255},  {0, 96, 255},
        {0, 128, 255}, {0, 160, 255}, {0, 192, 255}, {0, 224, 255}, {0, 255, 255}, {0, 224, 192},
        {0, 192, 128}, {0, 224, 64},  {0, 255, 0},   {0, 192, 0},   {0, 128, 0},   {64, 160, 0},
        {128, 192, 0}, {192, 224, 0}, {255, 255, 0}, {223, 192, 0}, {191, 128, 0}, {223, 128, 0},
        {255, 128, 0}, {255, 64, 0},  {255, 0, 0},   {233, 0, 0},   {211, 0, 0},   {172, 0, 32},
        {132, 0, 64},  {96, 0, 96}};
    Set_Extended_Colours(&gs);
    EXPECT_EQ(gs.colours_in_use, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(gs.colours[i], Rgb(extended[i][0], extended[i][1], extended[i][2])) << "extended slot " << i;
    // The standard table brings the fixed drawing colours back.
    Set_Default_Colours(&gs);
    EXPECT_EQ(gs.colours_in_use, 17);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(gs.colours[i], Rgb(standard[i][0], standard[i][1], standard[i][2])) << "standard slot " << i;
    // Red in the low byte.
    EXPECT_EQ(gs.colours[13], 0x0000FFu);
}

TEST_F(Colour_Table, GreyTableFollowsItsFormulaAndKeepsTheColourCount)
{
    // This leaves the count at 32, so a grey routine that set a count of its own would show up in
    // the check after it.
    Set_Extended_Colours(&gs);
    Set_Grey_Shades(&gs);
    EXPECT_EQ(gs.colours_in_use, 32);
    // Written out by hand so that the formula in the loop is itself checked. For i = 1 it gives
    // 234.0625, hence 234, and for i = 15 it gives 10.9375, hence 11.
    const int expected[16] = {250, 234, 218, 202, 186, 170, 154, 138, 123, 107, 91, 75, 59, 43, 27, 11};
    for (int i = 0; i < 16; ++i) {
        // g = 250 - 15.9375 i, halves going up (i = 8 gives 122.5 -> 123).
        int g = static_cast<int>(std::floor(250 - 15.9375 * i + 0.5));
        EXPECT_EQ(g, expected[i]);
        EXPECT_EQ(gs.colours[i], Rgb(g, g, g)) << i;
    }
    // A sample of the slots behind the 16 greys. Apart from slot 26, which is red in both tables,
    // each differs from what the extended table left there, so a match shows that the grey routine
    // wrote it.
    const Slot fixed[] = {{16, 0, 0, 0},     {17, 255, 0, 255}, {18, 255, 255, 255}, {21, 0, 0, 128},
                          {22, 0, 0, 192},   {23, 255, 255, 255}, {26, 255, 0, 0},   {31, 0, 255, 255}};
    for (const Slot& s : fixed)
        EXPECT_EQ(gs.colours[s.slot], Rgb(s.r, s.g, s.b)) << s.slot;
}

TEST_F(Colour_Table, SchemesSetTheirBoundaryCountsAndTables)
{
    // Slot 0 tells a grey table (250) from a coloured one (0, 0, 128), but the standard and
    // extended tables share that colour, so only the count separates schemes 1 and 5. The order of
    // the rows matters: the grey scheme 9 after scheme 5 lets the last check see that the 32
    // survives.
    const struct {
        int scheme, count;
        Colour slot0;
    } cases[] = {{1, 16, Rgb(0, 0, 128)}, {2, 10, Rgb(250, 250, 250)}, {3, 11, Rgb(250, 250, 250)},
                 {4, 16, Rgb(250, 250, 250)}, {5, 31, Rgb(0, 0, 128)}, {9, 16, Rgb(250, 250, 250)}};
    // The same plot state goes through all the schemes, so each one has to replace what the one
    // before it left behind.
    for (const auto& c : cases) {
        EXPECT_EQ(Apply_Colour_Scheme(&gs, c.scheme), c.count) << c.scheme;
        EXPECT_EQ(gs.contour_count, c.count);
        EXPECT_EQ(gs.contour_count_2, c.count);
        EXPECT_EQ(gs.colour_scheme, c.scheme);
        EXPECT_EQ(gs.colours[0], c.slot0) << c.scheme;
        // The band brushes and pens were made again from the new table.
        ASSERT_NE(gs.colour_brushes[1], nullptr);
        EXPECT_EQ(gs.colour_brushes[1]->colour, gs.colours[1]);
        EXPECT_EQ(gs.colour_pens[30]->colour, gs.colours[30]);
    }
    EXPECT_EQ(gs.colours_in_use, 32);   // scheme 5 was the last table with a count
}

TEST_F(Colour_Table, FadingMovesTowardsWhiteByTheResolution)
{
    gs.colours[4] = Rgb(0, 128, 255);
    // The expected colours follow from a = threshold / value, held at 0.75 at most, with each
    // channel moved towards 255 by the fraction sqrt(a). A larger value therefore fades less. For
    // 40, a = 10 / 40 and the fraction is 0.5, so green goes from 128 to 191.5, rounded to 192.
    gs.fade_threshold = 10.0f;
    // With the switch off the colour comes back unchanged, even for a value of 1, far below the
    // threshold.
    gs.fade_low_resolution = 0;
    EXPECT_EQ(Faded_Colour(&gs, 4, 1.0f), Rgb(0, 128, 255));
    gs.fade_low_resolution = 1;
    // 4 times the limit: a = 0.25, halfway to white (0 -> 127.5 -> 128).
    EXPECT_EQ(Faded_Colour(&gs, 4, 40.0f), Rgb(128, 192, 255));
    // At or below 4/3 of the limit (and 0, without a division): sqrt(0.75).
    for (float v : {40.0f / 3.0f, 5.0f, 0.0f}) {
        // 40/3 lands exactly on the cap of 0.75, and 5 would give a = 2 without it. Red becomes
        // 255 x 0.866 = 220.8, rounded to 221.
        Colour c = Faded_Colour(&gs, 4, v);
        EXPECT_EQ(Red_Of(c), 221) << v;
        EXPECT_EQ(Green_Of(c), 238) << v;   // 128 + 127 x 0.866
        EXPECT_EQ(Blue_Of(c), 255) << v;
    }

    Draw_Context* dc = Create_Image_Context(20, 20);
    ASSERT_NE(dc, nullptr);
    ASSERT_EQ(Select_Faded_Colour(&gs, 4, 40.0f, dc), 0);
    EXPECT_EQ(gs.faded_colour, Rgb(128, 192, 255));
    ASSERT_NE(gs.colour_brushes[38], nullptr);
    ASSERT_NE(gs.colour_brushes[41], nullptr);
    // Pixel (5, 5) lies in the filling and (2, 2) on the outline, so the two reads check that both
    // are drawn in the faded colour.
    Rectangle(dc, 2, 2, 10, 10);
    EXPECT_EQ(Get_Pixel(dc, 5, 5), Rgb(128, 192, 255));
    EXPECT_EQ(Get_Pixel(dc, 2, 2), Rgb(128, 192, 255));
    // The slots must be null again afterwards, so that no pointer to a deleted brush stays in the
    // table.
    Delete_Faded_Colour(&gs);
    EXPECT_EQ(gs.colour_brushes[38], nullptr);
    EXPECT_EQ(gs.colour_brushes[41], nullptr);
    Delete_Image_Context(dc);
}

}  // namespace
