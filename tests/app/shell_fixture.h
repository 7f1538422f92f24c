// The shell started once per test program: the window system on the
// offscreen platform, the shared records built with folders of their own,
// box recording on and silent.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include "platform/dialog.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "shell/system_info.h"

inline std::string Shell_Test_Folder()
{
    static std::string folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("quorvel_shell_ui_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

inline void Start_Shell_Once()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // Registered before the records' own exit releases (and after the
    // folder name was made), so it runs after them.
    Shell_Test_Folder();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Shell_Test_Folder(), ignored);
    });
    Start_Qt_Platform(0, nullptr);
    Set_Quiet_Boxes(true);
    System_Start_Options options;
    options.buffer_candidates = {Shell_Test_Folder()};
    options.program_path = Shell_Test_Folder() + "/quorvelx64";
    options.ini_path = Shell_Test_Folder() + "/quorvel.ini";
    Build_Shared_Records(&options);
}

// Takes every pending message as the main loop would (the quit message is
// put back for the caller to find).
inline void Drain_Messages()
{
    Message m;
    while (Peek_Message(&m)) {
        if (m.message == MSG_QUIT) {
            Post_Quit_Message(static_cast<int>(m.wparam));
            return;
        }
        Dispatch_Message(&m);
    }
}

// Destroys the main window if a test left it and takes its quit message.
inline void Close_Main_Window()
{
    if (Is_Window(Main_Window))
        Destroy_Window(Main_Window);
    Message m;
    while (Peek_Message(&m))
        if (m.message != MSG_QUIT)
            Dispatch_Message(&m);
}

inline int Count_Boxes(const char* title, const char* text_part = "")
{
    int n = 0;
    for (const Recorded_Box& b : Recorded_Boxes())
        if (b.title == title && b.text.find(text_part) != std::string::npos)
            ++n;
    return n;
}
