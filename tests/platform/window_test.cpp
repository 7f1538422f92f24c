// Windows, the message queue and loop, menus and accelerators, with the Qt
// back end on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

#include "platform/qt/qt_platform.h"
#include "resources/resources.h"
#include "platform/window.h"

namespace {

// Both window classes share Recording_Proc, so messages of all test windows land here; clear it
// before checking what one action causes.
std::vector<std::pair<int, intptr_t>> seen;   // message, wparam

// Records a message before acting on it, so that messages handled here are seen too. Command 105
// leads to MSG_DESTROY, which posts quit code 7.
intptr_t Recording_Proc(Window_Handle w, int message, intptr_t wparam, intptr_t lparam)
{
    seen.emplace_back(message, wparam);
    if (message == MSG_COMMAND && Low_Word(wparam) == 105) {
        // Returns at once afterwards, because w no longer names a window that the default
        // procedure could work on.
        Destroy_Window(w);
        return 0;
    }
    if (message == MSG_DESTROY)
        Post_Quit_Message(7);
    if (message == MSG_PAINT) {
        Draw_Context* dc = Begin_Paint(w);
        // A blue corner square marks a painted window; the rest keeps the class background.
        Draw_Rect r{0, 0, 10, 10};
        Draw_Object* b = Create_Solid_Brush(Rgb(0, 0, 255));
        Fill_Rect(dc, &r, b);
        Delete_Object(b);
        End_Paint(w);
        return 0;
    }
    return Default_Window_Proc(w, message, wparam, lparam);
}

// A negative wparam matches any value, so a negative one cannot be searched for.
bool Saw(int message, intptr_t wparam = -1)
{
    for (auto& m : seen)
        if (m.first == message && (wparam < 0 || m.second == wparam))
            return true;
    return false;
}

class Windows : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        Window_Class c;
        c.name = "Test Main";
        c.proc = Recording_Proc;
        c.menu_id = 109;
        Register_Window_Class(&c);
        Window_Class k;
        k.name = "Test Child";
        k.proc = Recording_Proc;
        k.background = Rgb(255, 0, 0);
        Register_Window_Class(&k);
        seen.clear();
    }
    // Takes every pending message, dispatching as the loop would.
    void Drain()
    {
        Message m;
        // Ends when the queue is empty. A quit message is taken but not dispatched.
        while (Peek_Message(&m))
            if (m.message != MSG_QUIT)
                Dispatch_Message(&m);
    }
};

TEST_F(Windows, MenuCommandsAndAcceleratorsReachTheProcedure)
{
    Window_Handle w = Create_Window("Test Main", "Title", WINDOW_OVERLAPPED, USE_DEFAULT, USE_DEFAULT,
                                    USE_DEFAULT, USE_DEFAULT, nullptr);
    ASSERT_NE(w, nullptr);
    // Seen before any message is taken from the queue, so creation calls the procedure directly.
    EXPECT_TRUE(Saw(MSG_CREATE));
    Show_Window(w, SHOW_NORMAL);
    Drain();
    EXPECT_TRUE(Saw(MSG_PAINT));
    EXPECT_EQ(Get_Pixel(Get_Window_DC(w), 5, 5), Rgb(0, 0, 255));

    // The menu bar made from menu 109: triggering an item posts its command.
    QMainWindow* frame = nullptr;
    // Other top-level widgets may exist in the process, so the frame is picked by its title.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<QMainWindow*>(top); f && f->windowTitle() == "Title")
            frame = f;
    ASSERT_NE(frame, nullptr);
    QAction* info = nullptr;
    int items = 0;
    std::vector<QMenu*> menus;
    for (QAction* a : frame->menuBar()->actions())
        if (a->menu())
            menus.push_back(a->menu());
    // Walks the submenus with an explicit stack. An action that opens a submenu is pushed rather
    // than counted, and separators are left out.
    while (!menus.empty()) {
        QMenu* m = menus.back();
        menus.pop_back();
        for (QAction* a : m->actions()) {
            if (a->menu())
                menus.push_back(a->menu());
            else if (!a->isSeparator())
                ++items;
            if (a->text() == "&Program Info")
                info = a;
        }
    }
    EXPECT_EQ(items, 75);   // every item of menu 109
    ASSERT_NE(info, nullptr);
    seen.clear();
    info->trigger();
    Drain();
    // The low word is the command and the high word its source: 0 from the menu here, 1 from an
    // accelerator below.
    EXPECT_TRUE(Saw(MSG_COMMAND, Make_Param(104, 0)));

    // Alt+? and Alt+/ are command 104; a plain ? is not.
    seen.clear();
    Message alt_q{w, MSG_SYSCHAR, '?', 0}, plain{w, MSG_CHAR, '?', 0};
    // A translated key reaches the procedure without a Drain in between, so its command is sent,
    // not posted.
    EXPECT_EQ(Translate_Accelerator(w, 109, &alt_q), 1);
    EXPECT_EQ(Translate_Accelerator(w, 109, &plain), 0);
    EXPECT_TRUE(Saw(MSG_COMMAND, Make_Param(104, 1)));

    // Exit destroys the window inside its own command; the loop ends with the quit code.
    Post_Message(w, MSG_SYSCHAR, '/', 0);
    Post_Message(w, MSG_COMMAND, Make_Param(105, 0), 0);
    // Command 105 destroys the window, MSG_DESTROY posts quit code 7, and the loop returns that
    // code.
    EXPECT_EQ(Run_Message_Loop(109), 7);
    EXPECT_FALSE(Is_Window(w));
    EXPECT_TRUE(Saw(MSG_DESTROY));
}

TEST_F(Windows, ChildrenShowInTheGrabbedImageAndTimersFire)
{
    Window_Handle w = Create_Window("Test Main", "Grab", WINDOW_OVERLAPPED, 0, 0, 200, 100, nullptr);
    // Placed in the parent's coordinates, it covers x 150 to 189 and y 70 to 89, so the samples at
    // (160, 80), (152, 72) and (185, 85) fall inside it and (140, 80) outside.
    Window_Handle child = Create_Window("Test Child", "", WINDOW_CHILD | WINDOW_BORDER, 150, 70, 40, 20, w);
    ASSERT_NE(child, nullptr);
    Show_Window(w, SHOW_NORMAL);
    Drain();
    Draw_Context* grab = Grab_Window_Image(w);
    EXPECT_EQ(Get_Pixel(grab, 160, 80), Rgb(255, 255, 255));   // the child is hidden
    Delete_Image_Context(grab);

    Show_Window(child, SHOW_NORMAL);
    Drain();
    grab = Grab_Window_Image(w);
    // The child's own paint (blue corner) over its class background (red).
    EXPECT_EQ(Get_Pixel(grab, 152, 72), Rgb(0, 0, 255));
    // More than ten pixels from the child's corner, so beyond the blue square.
    EXPECT_EQ(Get_Pixel(grab, 185, 85), Rgb(255, 0, 0));
    EXPECT_EQ(Get_Pixel(grab, 140, 80), Rgb(255, 255, 255));
    Delete_Image_Context(grab);

    seen.clear();
    ASSERT_EQ(Set_Timer(w, 3, 5), 0);
    Message m;
    do {
        // Get_Message returns 0 for a quit message, so the assertion ends the test instead of
        // waiting on for a timer. Other messages may come first and are dispatched.
        ASSERT_EQ(Get_Message(&m), 1);
        Dispatch_Message(&m);
    } while (m.message != MSG_TIMER);
    // The timer's message carries its identifier in wparam.
    EXPECT_EQ(m.wparam, 3);
    Kill_Timer(w, 3);
    Destroy_Window(w);
    // Destroying the parent takes its children with it.
    EXPECT_FALSE(Is_Window(child));
    // The destroyed main window posted its quit message: take it.
    while (Get_Message(&m))
        Dispatch_Message(&m);
    // The quit message is still stored in m when Get_Message returns 0, so the exit code can be
    // read from it.
    EXPECT_EQ(m.wparam, 7);
}

TEST(Resources, StringTableAndMenuTexts)
{
    char text[100];
    // The result is the text's length without the terminating null; an unknown identifier gives 0,
    // as with 5 below.
    EXPECT_EQ(Load_String(103, text, sizeof text), 9);
    EXPECT_STREQ(text, "Dozuvoz64");
    Load_String(109, text, sizeof text);
    EXPECT_STREQ(text, "DOZUVOZ64");
    EXPECT_EQ(Load_String(5, text, sizeof text), 0);
    // Looked up by menu and command number; the & that marks the shortcut letter stays in the
    // text.
    EXPECT_STREQ(Find_Menu_Text(109, 210), "Import  data in ABEM format for &perimeter survey");
    EXPECT_EQ(Find_Menu_Text(109, 208), nullptr);
}

}  // namespace
