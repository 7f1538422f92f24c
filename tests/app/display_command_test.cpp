// Display results (1100) from the main window's menu: the Display Window
// opens over the main window with its own menu, one at a time, and closing
// the main window takes it along.
#include <string>

#include "display/display_window.h"
#include "platform/reporter.h"
#include "resources/resources.h"
#include "shell/graphics_settings.h"
#include "shell/survey_data.h"
#include "shell_fixture.h"

namespace {

TEST(Display_Command, OpensTheDisplayWindowOnce)
{
    Start_Shell_Once();
    Window_Handle main = Create_Main_Window("quorvelx64");
    ASSERT_NE(main, nullptr);
    Start_Box_Recording();
    Send_Message(main, MSG_COMMAND, Make_Param(1100, 0), 0);
    Window_Handle w = Display_Window_Handle();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Program_State, 1100);
    EXPECT_EQ(std::string(Get_Class_Name(w)), "Display Window");
    EXPECT_EQ(std::string(Get_Window_Text(w)), std::string(System_Info.Version_Text) + " - Display Window");
    EXPECT_NE(Find_Menu_Text(111, 1110), nullptr);
    Drain_Messages();   // the first paint
    EXPECT_EQ(Count_Boxes("Message", "Welcome to Display Window"), 1);
    EXPECT_NE(Survey_Data_2.app_res, nullptr);
    // A second 1100 brings the same window forward.
    Send_Message(main, MSG_COMMAND, Make_Param(1100, 0), 0);
    EXPECT_EQ(Display_Window_Handle(), w);
    Close_Main_Window();
    EXPECT_EQ(Display_Window_Handle(), nullptr);
    EXPECT_EQ(Survey_Data_2.app_res, nullptr);
}

}  // namespace
