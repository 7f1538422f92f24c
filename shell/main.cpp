// Program entry of quorvelx64: starts the window system (offscreen when
// there is no display), builds the shared records, runs the main window and
// releases the records.
#include <unistd.h>

#include <string>

#include "platform/kernel.h"
#include "platform/qt/qt_platform.h"
#include "settings/message_dialog.h"
#include "shell/buffer_folder.h"
#include "shell/dispatch.h"
#include "shell/main_window.h"
#include "shell/startup.h"

namespace {
// Seconds a run has, after SIGINT or SIGTERM, to reach its next stage before
// the process ends at once (its buffer folder still removed).
constexpr int Termination_Grace_Seconds = 60;

// The thread environment is settled before any library starts: the BLAS
// starts its threads when it is loaded, and under a limit of the address
// space a thread it cannot make ends the process before main. Functions of
// the executable's pre-initialisation array run before the libraries' own
// initialisation (they may use the C library only), before the C library
// has set up the environment it is handed.
void Early_Thread_Environment(int, char** argv, char** envp)
{
    environ = envp;
    Kernel_Thread_Environment_Defaults(argv);
}
__attribute__((section(".preinit_array"), used)) void (*const Early_Start)(int, char**, char**) =
    Early_Thread_Environment;
}  // namespace

int main(int argc, char** argv)
{
    Kernel_Thread_Environment_Defaults(argv);
    Install_Termination_Signals(Remove_Run_Folder, Termination_Grace_Seconds);
    Set_Termination_Hook(Shell_Termination_Hook);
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
    if (Termination_Signal() != 0)
        code = 128 + Termination_Signal();
    return code;
}
