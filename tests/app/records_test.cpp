// The graphics objects made at start-up and the shared file dialogs.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "shell/file_dialogs.h"
#include "shell/graphics_settings.h"
#include "shell_fixture.h"
#include "platform/files.h"

namespace {

// Looks at two shared records after start-up: the graphics objects in Graphics_Settings, then the
// dialog state in System_Info, driven by scripted answers so that no user is needed. Both tests
// call Start_Shell_Once before they read these globals. The dialog test also moves the current
// folder of the whole process and ends with it in the start folder.
TEST(Graphics_Settings, ColourObjectsAndTheExtraBrushesPensAndFonts)
{
    Start_Shell_Once();
    const Graphics_Settings_Record& gs = Graphics_Settings;
    EXPECT_EQ(gs.num_colours, 32);
    EXPECT_EQ(gs.colours_in_use, 17);
    EXPECT_EQ(gs.contour_count, 16);
    EXPECT_EQ(gs.colours[0], Rgb(0, 0, 128));
    EXPECT_EQ(gs.colours[13], Rgb(255, 0, 0));
    // All 32 slots must hold a brush and a pen, not just the 17 in use. The ASSERTs stop the test
    // before a null pointer is followed.
    for (int i = 0; i < 32; ++i) {
        ASSERT_NE(gs.colour_brushes[i], nullptr);
        ASSERT_NE(gs.colour_pens[i], nullptr);
        EXPECT_EQ(gs.colour_brushes[i]->kind, OBJECT_BRUSH);
        EXPECT_EQ(gs.colour_brushes[i]->colour, gs.colours[i]);
        EXPECT_EQ(gs.colour_pens[i]->colour, gs.colours[i]);
        EXPECT_EQ(gs.colour_pens[i]->width, 1);
    }
    // This array holds more than brushes: pens and fonts sit in it too, so an index must match the
    // kind of object stored there.
    EXPECT_EQ(gs.colour_brushes[RED_BRUSH]->colour, Rgb(255, 0, 0));
    EXPECT_EQ(gs.colour_brushes[GREEN_BRUSH]->colour, Rgb(0, 255, 0));
    EXPECT_EQ(gs.colour_brushes[YELLOW_BRUSH]->colour, Rgb(255, 255, 0));
    EXPECT_EQ(gs.colour_brushes[LIGHT_GREEN_BRUSH]->colour, Rgb(150, 255, 150));
    EXPECT_EQ(gs.colour_brushes[GREEN_PEN]->style, PEN_INSIDEFRAME);
    EXPECT_STREQ(gs.colour_brushes[ARIAL_FONT]->face, "Arial");
    EXPECT_EQ(gs.colour_brushes[ARIAL_FONT]->height, 15);
    EXPECT_EQ(gs.colour_brushes[ARIAL_FONT]->weight, 600);
    EXPECT_STREQ(gs.colour_brushes[SYMBOL_FONT]->face, "Symbol");
    EXPECT_EQ(gs.colour_brushes[SYSTEM_FIXED_FONT]->stock, 1);
    // The offscreen screen is narrower than 1000 pixels, as the main window's warning expects.
    int w = 0;
    Get_Screen_Size(&w, nullptr);
    EXPECT_EQ(gs.screen_width, w);
    // 0.2 lies below the lower limit and comes back as 0.5.
    EXPECT_FLOAT_EQ(Clamp_Pixels_Per_Spacing(0.2f), 0.5f);
}

TEST(File_Dialogs, ChosenNameTitleAndFolder)
{
    Start_Shell_Once();
    namespace fs = std::filesystem;
    fs::path start = fs::path(Shell_Test_Folder()) / "start";
    fs::path other = fs::path(Shell_Test_Folder()) / "other";
    fs::create_directories(start);
    fs::create_directories(other);
    // Both buffers go in and out: the name enters as a pattern and returns as the full path, and
    // the title is overwritten by the bare file name.
    char name[260] = "*.inv";
    char title[512] = "Read inversion file";
    // One answer for each dialog below, used in order: the open dialog takes the model file, the
    // save dialog ends as cancelled.
    Script_File_Dialog_Answers({(other / "model.inv").string(), ""});
    ASSERT_NE(Choose_Open_File(nullptr, &System_Info.File_Dialog, name, title, start.string().c_str(), 1), 0);
    EXPECT_EQ(std::string(name), (other / "model.inv").string());
    EXPECT_STREQ(title, "model.inv");                // the name without its folder
    EXPECT_EQ(fs::current_path(), other);            // the folder the user ended in
    EXPECT_EQ(System_Info.File_Dialog.filter_index, 2);   // counted from 1
    // Cancelled: nothing changes but the current folder, which is the start folder.
    std::strcpy(name, "*.ivp");
    EXPECT_EQ(Choose_Save_File(nullptr, &System_Info.File_Dialog, name, title, start.string().c_str(), 13), 0);
    EXPECT_STREQ(name, "*.ivp");
    EXPECT_EQ(fs::current_path(), start);
    // The 13 passed to the save dialog is this entry's index counted from 0, so a filter inserted
    // before it would shift the number callers must pass.
    EXPECT_STREQ(System_Info.File_Dialog.filters[13].description, "Inversion Parameters Files (*.ivp)");
}

}  // namespace
