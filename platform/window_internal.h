// The window record behind a Window_Handle, shared by the platform layer and
// its back end. Nothing outside platform/ includes this.
#pragma once

#include <string>
#include <vector>

#include "resources/resources.h"
#include "platform/window.h"

struct Dialog_State;

struct Platform_Window {
    Window_Class window_class;
    std::string class_name;
    std::string title;
    int style = 0;
    int x = 0, y = 0;               // position in the parent's client area
    int width = 0, height = 0;      // client size
    int visible = 0;
    int show_mode = SHOW_HIDE;
    Window_Handle parent = nullptr;
    std::vector<Window_Handle> children;
    Draw_Context* image = nullptr;
    int invalid = 0;
    int erase_pending = 0;
    intptr_t words[8] = {};
    const Menu_Resource* menu = nullptr;
    void* native = nullptr;          // the back end's window
    Dialog_State* dialog = nullptr;  // set for dialogs
    int alive = 1;
};

// Called by the back end when the window system gave a window a new client
// size (the user resized or maximised it): the image follows, the window is
// invalidated and gets MSG_SIZE.
void Window_Resized(Window_Handle window, int width, int height);

// The dialog procedure of a dialog's controls (platform/dialog.cpp).
intptr_t Dialog_Window_Proc(Window_Handle window, int message, intptr_t wparam, intptr_t lparam);
