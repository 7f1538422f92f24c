// Program entry of quorvelx64: starts the window system (offscreen when
// there is no display), builds the shared records, runs the main window and
// releases the records.
#include <string>

#include "platform/kernel.h"
#include "platform/qt/qt_platform.h"
#include "settings/message_dialog.h"
#include "shell/main_window.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    int headless = Start_Qt_Platform(argc, argv);
    if (!headless)
        Use_Temporary_Message_Dialog();
    Build_Shared_Records();
    std::string command_line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            command_line += ' ';
        command_line += argv[i];
    }
    int code = Quorvel_Main(command_line.c_str());
    Release_Shared_Records();
    return code;
}
