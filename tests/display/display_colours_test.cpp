// The Display Window's colour commands: colour scheme files written and read
// back, the files refused, the rainbow ramp, the reversed order, and the
// commands through the menu.
#include <cstring>

#include "display/display_commands.h"
#include "display_shell.h"
#include "resources/resources.h"
#include "shell/colour_table.h"

namespace {

using namespace display_test;

// Exercises the colour, font and fade-out settings of the Display Window, some through direct
// calls on local records and some through menu commands. Answers for dialogs, file choices and
// message boxes are queued before the command that uses them. The commands work on the global
// Graphics_Settings, which outlives a single test, so the tests that change it put values back at
// their end.
class Display_Colours : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("display_colours"); }

    // Packs the words low byte first into a file of exactly size bytes and returns its path. Words
    // that don't fit whole are dropped and the remainder stays zero: seven words in 100 bytes give
    // 28 bytes of data and 72 zeros. Length and contents can thus be made to disagree on purpose.
    std::string Write_Bytes(const char* name, const std::vector<uint32_t>& words, size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t k = 0; k < words.size() && 4 * k + 3 < size; ++k)
            for (int b = 0; b < 4; ++b)
                bytes[4 * k + b] = static_cast<char>(words[k] >> (8 * b));
        const std::string path = folder + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

TEST_F(Display_Colours, SchemeFilesRoundTripAndBadFilesAreRefused)
{
    // n counts boundaries, so a scheme has n + 1 colours and the file n + 2 words with the leading
    // count: 72 bytes for 16, 132 for 31.
    for (const int n : {16, 31}) {
        Graphics_Settings_Record gs;
        // The three channels follow different formulas, so a swapped channel or a shifted index
        // shows up in the comparison.
        for (int i = 0; i < 32; ++i)
            gs.colours[i] = Rgb(i * 7, 255 - i * 3, (i * 29) % 256);
        const std::string path = folder + "scheme.col";
        ASSERT_EQ(Write_Colour_Scheme_File(path.c_str(), &gs, n), 0);
        EXPECT_EQ(std::filesystem::file_size(path), 4u * (n + 2));
        Graphics_Settings_Record back;
        int read = 0;
        ASSERT_EQ(Read_Colour_Scheme_File(path.c_str(), &back, &read), 0);
        EXPECT_EQ(read, n);
        for (int i = 0; i <= n; ++i)
            EXPECT_EQ(back.colours[i], gs.colours[i]) << i;
    }
    // n = 5 in a 100-byte file: read, the rest ignored.
    std::vector<uint32_t> five = {5, 1, 2, 3, 4, 5, 6};
    Graphics_Settings_Record gs;
    int n = 0;
    EXPECT_EQ(Read_Colour_Scheme_File(Write_Bytes("five.col", five, 100).c_str(), &gs, &n), 0);
    EXPECT_EQ(n, 5);
    // Word 0 is the count, so colour i is word i + 1 and colours[5] is the 6.
    EXPECT_EQ(gs.colours[5], 6u);
    // n = 4 and n = 32 (33 colours for 32 pens), 12 and 260 bytes.
    std::vector<uint32_t> many(65, 0x123456);
    // The first two are refused for their count: 100 bytes is ample for n = 4, and 136 is exactly
    // 4 * (32 + 2). The last two have a valid count but a refused length, since n = 16 needs 72
    // bytes.
    const struct {
        uint32_t n;
        size_t size;
    } bad[] = {{4, 100}, {32, 136}, {16, 12}, {16, 260}};
    for (const auto& b : bad) {
        many[0] = b.n;
        Graphics_Settings_Record t;
        // Taken before the read, because a refused file must leave the caller's table as it was.
        const Colour first = t.colours[1];
        EXPECT_EQ(Read_Colour_Scheme_File(Write_Bytes("bad.col", many, b.size).c_str(), &t, &n), 1) << b.n;
        EXPECT_EQ(t.colours[1], first);
    }
    // The folder "none" is not created here, so the file can't be opened and the writer returns 1.
    EXPECT_EQ(Write_Colour_Scheme_File((folder + "none/x.col").c_str(), &gs, 16), 1);
}

TEST_F(Display_Colours, RainbowAndReversal)
{
    Graphics_Settings_Record gs;
    Set_Default_Colours(&gs);
    Set_Voxler_Rainbow_Colours(&gs);
    // Blue is at index 3, green at 6, yellow at 10 and red at 16, with even steps between the
    // first four stops. From green to yellow, red grows by 255 / 4 = 63.75, which rounds to 64,
    // 128 and 191.
    const int ramp[17][3] = {{153, 102, 255}, {102, 68, 255}, {51, 34, 255}, {0, 0, 255},  {0, 85, 170},
                             {0, 170, 85},    {0, 255, 0},    {64, 255, 0},  {128, 255, 0}, {191, 255, 0},
                             {255, 255, 0},   {255, 204, 0},  {255, 153, 0}, {255, 102, 0}, {255, 68, 0},
                             {255, 34, 0},    {255, 0, 0}};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(gs.colours[i], Rgb(ramp[i][0], ramp[i][1], ramp[i][2])) << i;
    EXPECT_EQ(gs.colours_in_use, 17);

    // The ramp is spread over the table size in use, so with 32 colours blue moves to index 7 and
    // green to 13, and the last entry is (255, 15, 0) instead of pure red.
    Set_Extended_Colours(&gs);
    Set_Voxler_Rainbow_Colours(&gs);
    EXPECT_EQ(gs.colours[0], Rgb(153, 102, 255));
    EXPECT_EQ(gs.colours[7], Rgb(0, 0, 255));
    EXPECT_EQ(gs.colours[13], Rgb(0, 255, 0));
    EXPECT_EQ(gs.colours[31], Rgb(255, 15, 0));
    EXPECT_EQ(gs.colours_in_use, 32);

    Colour before[32];
    std::memcpy(before, gs.colours, sizeof before);
    // The argument is the last index, not a count: entry i trades places with entry 31 - i, and a
    // second call restores the table.
    Reverse_Colour_Table(&gs, 31);
    EXPECT_EQ(gs.colours[0], before[31]);
    EXPECT_EQ(gs.colours[30], before[1]);
    Reverse_Colour_Table(&gs, 31);
    EXPECT_EQ(0, std::memcmp(before, gs.colours, sizeof before));
    // With 16 only entries 0 to 16 are turned round. Entry 8 is the middle and stays, and 17 lies
    // outside the range.
    Reverse_Colour_Table(&gs, 16);
    EXPECT_EQ(gs.colours[16], before[0]);
    EXPECT_EQ(gs.colours[8], before[8]);
    EXPECT_EQ(gs.colours[17], before[17]);
}

TEST_F(Display_Colours, MenuCommandsChangeTheTable)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Graphics_Settings_Record* gs = &Graphics_Settings;

    // Extended colours through BWChoiceExtBox, then back to colour.
    Script_Dialog("BWChoiceExtBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1016);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1010);
    EXPECT_EQ(gs->colour_scheme, 5);
    EXPECT_EQ(gs->contour_count, 31);
    EXPECT_EQ(Display_Window_Data.colour_count, 31);
    Script_Dialog("BWChoiceExtBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1015);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 1010);
    EXPECT_EQ(gs->colour_scheme, 5);
    // Returning to 16 boundaries also fixes the size of the scheme saved below: 17 colours and the
    // count, 72 bytes.
    Script_Dialog("BWChoiceExtBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1012);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1010);
    EXPECT_EQ(gs->colour_scheme, 1);
    EXPECT_EQ(gs->contour_count, 16);

    // The editor: colour 3 made (10, 20, 30), saved as a 72-byte file that
    // 1124 reads back.
    Script_Dialog("ColDiaBox", [](Window_Handle d) {
        // Colours are numbered from 1 in the dialog, so colour 3 is colours[2]. Controls 10, 11
        // and 12 carry its red, green and blue, and the notification is sent once all three are
        // set.
        Press_Dlg_Button(d, 902);
        Set_Dlg_Scroll(d, 10, 0, 255, 10);
        Set_Dlg_Scroll(d, 11, 0, 255, 20);
        Set_Dlg_Scroll(d, 12, 0, 255, 30);
        Send_Message(d, MSG_COMMAND, Make_Param(12, NOTIFY_SELECTION_CHANGE), 0);
        Press_Dlg_Button(d, ID_OK);
    });
    const std::string saved = folder + "mine.col";
    Script_File_Dialog_Answers({saved});
    Script_Box_Answers({ANSWER_YES});
    Command(w, 1122);
    EXPECT_EQ(gs->colours[2], Rgb(10, 20, 30));
    ASSERT_EQ(std::filesystem::file_size(saved), 72u);
    EXPECT_EQ(Count_Boxes("Colour scheme has been saved in the file", "Colour scheme file"), 1);

    // The edited colour is wiped first, so finding (10, 20, 30) again proves that it came from the
    // file.
    Set_Default_Colours(gs);
    Script_File_Dialog_Answers({saved});
    Command(w, 1124);
    EXPECT_EQ(gs->colours[2], Rgb(10, 20, 30));
    EXPECT_EQ(Count_Boxes("Number of boundaries 16\nNumber of colors 17"), 1);

    // A bad file: the default colours and the message.
    Script_File_Dialog_Answers({Write_Bytes("bad.col", {4, 1, 2, 3, 4, 5}, 24)});
    Command(w, 1124);
    Graphics_Settings_Record defaults;
    Set_Default_Colours(&defaults);
    // Before the command this entry was (10, 20, 30). The reader itself leaves a table alone on
    // failure, but the menu command replaces it with the defaults.
    EXPECT_EQ(gs->colours[2], defaults.colours[2]);
    EXPECT_EQ(Count_Boxes("Error in reading colour cofiguration file", "Error Message"), 1);

    // Reversed on Yes, kept on No; the rainbow.
    const Colour first = gs->colours[0];
    Script_Box_Answers({ANSWER_NO});
    Command(w, 1121);
    EXPECT_EQ(gs->colours[0], first);
    Script_Box_Answers({ANSWER_YES});
    Command(w, 1121);
    EXPECT_EQ(gs->colours[16], first);
    Command(w, 1125);
    EXPECT_EQ(gs->colours[16], Rgb(255, 0, 0));
    EXPECT_EQ(Count_Boxes("The Volxler Rainbow colour scheme has been set."), 1);
    // The table is shared with later tests, so the defaults go back and the colour objects are
    // rebuilt to match.
    Set_Default_Colours(gs);
    Rebuild_Colour_Objects(gs);
}

}  // namespace

namespace {

using namespace display_test;

// Needs no window: height and family are computed from the arguments alone. For face 0 at size 2
// the height grows with the client extent, 14 at 520, 16 at 700, 20 at 781 and 24 at 1001, while
// size 0 stays at 14 even at 1200.
TEST(Display_Fonts, HeightTableAndFamilies)
{
    int symbol = 0;
    // The symbol height is returned separately because it can differ from the text height, as in
    // the third case with 16 and 14.
    const struct {
        int face, size, client, height, symbol;
    } cases[] = {{3, 2, 700, 14, 14}, {0, 2, 700, 16, 16}, {2, 1, 700, 16, 14}, {0, 1, 1001, 20, 20},
                 {0, 2, 1001, 24, 24}, {3, 1, 900, 18, 18}, {0, 2, 781, 20, 20}, {0, 2, 520, 14, 14},
                 {0, 0, 1200, 14, 14}};
    for (const auto& c : cases) {
        EXPECT_EQ(Display_Font_Height(c.face, c.size, c.client, &symbol), c.height) << c.face << c.size << c.client;
        EXPECT_EQ(symbol, c.symbol);
    }
    EXPECT_STREQ(Display_Font_Family(0), "Liberation Sans");
    EXPECT_STREQ(Display_Font_Family(2), "Liberation Mono");
    EXPECT_STREQ(Display_Font_Family(3), "Liberation Serif");
}

}  // namespace

namespace {

TEST_F(Display_Colours, FontChoiceMakesTheDisplayFont)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Graphics_Settings_Record* gs = &Graphics_Settings;
    // The pointer is kept to show that Cancel leaves the very same font object in place, not
    // merely an equal one.
    Draw_Object* before = gs->colour_brushes[ARIAL_FONT];
    Script_Dialog("FontChoiceBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1425);
        Press_Dlg_Button(d, 1427);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Command(w, 1420);
    EXPECT_EQ(gs->font_option_a, 0);
    EXPECT_EQ(gs->font_option_b, 0);
    EXPECT_EQ(gs->colour_brushes[ARIAL_FONT], before);
    Script_Dialog("FontChoiceBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 1425);
        Press_Dlg_Button(d, 1427);
        Press_Dlg_Button(d, 1430);
        Press_Dlg_Button(d, ID_OK);
    });
    Command(w, 1420);
    EXPECT_EQ(gs->font_option_a, 3);
    EXPECT_EQ(gs->font_option_b, 1);
    EXPECT_EQ(gs->font_choice, 2);
    EXPECT_NE(gs->colour_brushes[ARIAL_FONT], nullptr);
    EXPECT_NE(gs->colour_brushes[SYMBOL_FONT], nullptr);
    // Both options must be 0 when the Cancel part runs, so they are put back.
    gs->font_option_a = gs->font_option_b = 0;
    gs->font_choice = 1;
}

}  // namespace

namespace {

TEST_F(Display_Colours, FadeOutDialogKeepsTheLimitInRangeAndIsRefusedWithoutResolution)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    // No results file has been opened in this window, so the command answers with a message
    // instead of the dialog.
    Start_Box_Recording();
    Command(w, 5380);
    EXPECT_EQ(Count_Boxes("model files that also contain the model\nresolution information!", "Message"), 1);

    Graphics_Settings_Record* gs = &Graphics_Settings;
    // The command refuses to open the dialog here, so its templates are registered and the loop
    // runs it directly.
    Register_Display_Colour_Templates();
    const struct {
        const char* typed;
        float stored;
    } limits[] = {{"2", 5.0f}, {"500", 100.0f}, {"abc", 5.0f}, {"12.5", 12.5f}};
    for (const auto& l : limits) {
        // Cleared on each round, so the 1 found afterwards must come from button 5382.
        gs->fade_low_resolution = 0;
        Script_Dialog("FadeMrDiaBox", [&](Window_Handle d) {
            Press_Dlg_Button(d, 5382);
            Type_Dlg_Item_Text(d, 5383, l.typed);
            Press_Dlg_Button(d, ID_OK);
        });
        Dialog_Box("FadeMrDiaBox", w, FadeMrDiaProc);
        EXPECT_EQ(gs->fade_low_resolution, 1);
        EXPECT_FLOAT_EQ(gs->fade_threshold, l.stored) << l.typed;
    }
    // Cancel puts back the switch only.
    Script_Dialog("FadeMrDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 5381);
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Dialog_Box("FadeMrDiaBox", w, FadeMrDiaProc);
    EXPECT_EQ(gs->fade_low_resolution, 1);
    // Without resolution per unit volume nothing is faded.
    Results_Display_Data rd;
    EXPECT_EQ(Fade_Resolution_Values(&rd), nullptr);
    float values[4] = {1, 2, 3, 4};
    rd.resolution_per_volume = 1;
    rd.resolution_display_values = values;
    // The result is the caller's own array, not a copy. It needs the switch, the per-volume flag
    // and the values; the checks around it show null when the record is unset or the switch is
    // off.
    EXPECT_EQ(Fade_Resolution_Values(&rd), values);
    gs->fade_low_resolution = 0;
    EXPECT_EQ(Fade_Resolution_Values(&rd), nullptr);
    // values is a local array that goes out of scope before rd does, so the borrowed pointer is
    // dropped first.
    rd.resolution_display_values = nullptr;
    gs->fade_threshold = 10.0f;
}

}  // namespace
