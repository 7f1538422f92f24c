// Help (602) when the desktop cannot show the page: the opener that fails
// (here a stand-in for xdg-open on the PATH that exits with an error, as
// the real one does when no viewer is set up) is told in a box, not passed
// over in silence; one that succeeds shows nothing more.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/help.h"
#include "shell/system_info.h"
#include "shell_fixture.h"

namespace {

void Write_Opener(const std::string& folder, int exit_code)
{
    const std::string path = folder + "/xdg-open";
    std::ofstream(path) << "#!/bin/sh\nexit " << exit_code << "\n";
    chmod(path.c_str(), 0700);
}

}  // namespace

TEST(Help_Command, AnOpenerThatFailsIsToldAndOneThatWorksIsNot)
{
    Start_Shell_Once();
    const std::string folder = Shell_Test_Folder() + "/help";
    std::filesystem::create_directories(folder + "/bin");
    std::ofstream(folder + "/" + Help_File_Name) << "<html></html>\n";
    char saved_folder[sizeof System_Info.Program_Folder];
    Copy_Text(saved_folder, sizeof saved_folder, System_Info.Program_Folder);
    Copy_Text(System_Info.Program_Folder, sizeof System_Info.Program_Folder, (folder + "/").c_str());
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + "/bin:" + saved_path).c_str(), 1);
    const int headless = Platform_Is_Headless();
    Set_Platform_Headless(0);   // the window system's opener is run

    struct Case {
        int exit_code;
        int result;
        int boxes;
    } cases[] = {{3, 1, 1}, {0, 0, 0}};
    for (const Case& c : cases) {
        Write_Opener(folder + "/bin", c.exit_code);
        Start_Box_Recording();
        int state = 0;
        EXPECT_EQ(Show_Help_File(&state, nullptr), c.result) << c.exit_code;
        EXPECT_EQ(state, 602);
        EXPECT_EQ(Count_Boxes("Message", "could not be opened"), c.boxes) << c.exit_code;
    }
    Set_Platform_Headless(headless);
    setenv("PATH", saved_path.c_str(), 1);
    Copy_Text(System_Info.Program_Folder, sizeof System_Info.Program_Folder, saved_folder);
}
