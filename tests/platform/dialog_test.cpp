// Dialogs from templates driven through the platform layer: a script sets
// controls and presses buttons as a user would; the procedure reads them back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include "platform/dialog.h"
#include "platform/qt/qt_platform.h"
#include "resources/resources.h"

namespace {

const Dialog_Control_Template test_controls[] = {
    {101, CONTROL_EDIT, "", 10, 10, 60, 12, 0},
    {102, CONTROL_CHECKBOX, "Use it", 10, 26, 60, 10, 0},
    {103, CONTROL_RADIO, "First", 10, 40, 60, 10, CONTROL_GROUP},
    {104, CONTROL_RADIO, "Second", 10, 52, 60, 10, 0},
    {105, CONTROL_RADIO, "Third", 10, 64, 60, 10, 0},
    {106, CONTROL_LISTBOX, "", 80, 10, 60, 40, 0},
    {1, CONTROL_DEFAULT_BUTTON, "OK", 20, 80, 40, 14, CONTROL_GROUP},
    {2, CONTROL_BUTTON, "Cancel", 80, 80, 40, 14, 0},
};
const Dialog_Template test_template = {"TestDiaBox", 0, "Test dialog", 0, 0, 160, 100, "Arial", 8,
                                       test_controls, 8};

// The settings the dialog edits, with the usual pattern: radio buttons and
// the check box write at once, the number only on OK, Cancel restores.
struct Settings {
    float damping = 0.15f;
    int use_it = 0;
    int choice = 0;
    int list_choice = -1;
} settings;
Settings saved;

intptr_t TestDiaProc(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    switch (message) {
    case MSG_INITDIALOG:
        saved = settings;
        Set_Dlg_Item_Float(d, 101, settings.damping, "%.3f");
        Check_Dlg_Button(d, 102, settings.use_it);
        Check_Radio_Button(d, 103, 105, 103 + settings.choice);
        Add_Dlg_List_Item(d, 106, "one");
        Add_Dlg_List_Item(d, 106, "two");
        return 1;
    case MSG_COMMAND:
        switch (Low_Word(wparam)) {
        case 102: settings.use_it = Is_Dlg_Button_Checked(d, 102); return 1;
        case 103:
        case 104:
        case 105: settings.choice = Low_Word(wparam) - 103; return 1;
        case 106: settings.list_choice = Get_Dlg_List_Selection(d, 106); return 1;
        case ID_OK: {
            double v = Get_Dlg_Item_Float(d, 101, 20);
            settings.damping = static_cast<float>(v < 0.01 ? 0.01 : v > 1.0 ? 1.0 : v);
            End_Dialog(d, 1);
            return 1;
        }
        case ID_CANCEL:
            settings = saved;
            End_Dialog(d, 0);
            return 1;
        }
        return 0;
    }
    return 0;
}

class Dialogs : public testing::Test {
protected:
    void SetUp() override
    {
        Start_Qt_Platform(0, nullptr);
        static bool added = false;
        if (!added)
            Add_Dialog_Template(&test_template);
        added = true;
        settings = Settings{};
        Clear_Dialog_Scripts();
    }
};

TEST_F(Dialogs, ScriptedOkStoresTheTypedAndClickedValues)
{
    Script_Dialog("TestDiaBox", [](Window_Handle d) {
        char text[32];
        Get_Dlg_Item_Text(d, 101, text, sizeof text);
        EXPECT_STREQ(text, "0.150");
        EXPECT_TRUE(Is_Dlg_Button_Checked(d, 103));
        Type_Dlg_Item_Text(d, 101, "2.5");   // above the range: clamped on OK
        Press_Dlg_Button(d, 105);
        EXPECT_FALSE(Is_Dlg_Button_Checked(d, 103));
        Press_Dlg_Button(d, 102);
        Choose_Dlg_List_Item(d, 106, 1);
        Press_Dlg_Button(d, ID_OK);
    });
    EXPECT_EQ(Dialog_Box("TestDiaBox", nullptr, TestDiaProc), 1);
    EXPECT_FLOAT_EQ(settings.damping, 1.0f);
    EXPECT_EQ(settings.choice, 2);
    EXPECT_EQ(settings.use_it, 1);
    EXPECT_EQ(settings.list_choice, 1);
}

TEST_F(Dialogs, CancelRestoresAndAnUnscriptedDialogIsCancelled)
{
    Script_Dialog("TestDiaBox", [](Window_Handle d) {
        Press_Dlg_Button(d, 104);
        Type_Dlg_Item_Text(d, 101, "junk");
        Press_Dlg_Button(d, ID_CANCEL);
    });
    EXPECT_EQ(Dialog_Box("TestDiaBox", nullptr, TestDiaProc), 0);
    EXPECT_EQ(settings.choice, 0);
    EXPECT_FLOAT_EQ(settings.damping, 0.15f);

    // Nobody can answer on the offscreen platform: the dialog is cancelled
    // through its own Cancel handling instead of waiting.
    settings.choice = 1;
    EXPECT_EQ(Dialog_Box("TestDiaBox", nullptr, TestDiaProc), 0);
    EXPECT_EQ(settings.choice, 1);
    EXPECT_EQ(Dialog_Box("NoSuchDiaBox", nullptr, TestDiaProc), -1);
}

TEST_F(Dialogs, QtWidgetsShowTheControlsAndReportClicks)
{
    Script_Dialog("TestDiaBox", [](Window_Handle d) {
        QDialog* q = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<QDialog*>(top); f && f->isVisible() && f->windowTitle() == "Test dialog")
                q = f;
        ASSERT_NE(q, nullptr);
        QLineEdit* edit = q->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "0.150");
        // Controls sit at their template positions in dialog units, so
        // those further down the template are further down the dialog.
        QList<QRadioButton*> radios = q->findChildren<QRadioButton*>();
        ASSERT_EQ(radios.size(), 3);
        EXPECT_LT(radios[0]->y(), radios[1]->y());
        EXPECT_TRUE(radios[0]->isChecked());
        // A click on the widget reaches the procedure as a command.
        radios[1]->click();
        Message m;
        while (Peek_Message(&m))
            Dispatch_Message(&m);
        EXPECT_EQ(settings.choice, 1);
        EXPECT_FALSE(radios[0]->isChecked());
        Set_Dlg_Item_Text(d, 101, "0.3");
        EXPECT_EQ(edit->text(), "0.3");
        Press_Dlg_Button(d, ID_OK);
    });
    EXPECT_EQ(Dialog_Box("TestDiaBox", nullptr, TestDiaProc), 1);
    EXPECT_FLOAT_EQ(settings.damping, 0.3f);
}

}  // namespace
