// Every dialog template as the window system builds it: each control's text
// measured with the font metrics of the widget that shows it fits the
// widget (nothing is cut), and one push button is the default that Enter
// presses; Enter in an edit field ends a dialog as its default button does;
// the colour editor's swatches show their colours on the screen.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <string>
#include <vector>

#include "display/display_analysis.h"
#include "display/display_commands.h"
#include "display/statistics.h"
#include "platform/dialog.h"
#include "resources/resources.h"
#include "shell/graphics_settings.h"
#include "shell_fixture.h"

namespace {

// The shown dialog of that caption (closed ones may not be deleted yet).
QDialog* Shown_Dialog(const char* caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QString::fromLatin1(caption))
            return d;
    return nullptr;
}

// A button's text as drawn: '&' marks the mnemonic, "&&" is one '&'.
QString Without_Mnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// What is wrong with the widgets of one shown dialog, one line each.
std::vector<std::string> Cut_Texts(QDialog* d, int* default_buttons, int* push_buttons)
{
    std::vector<std::string> faults;
    auto fault = [&](const QWidget* w, const QString& text, int need, int have) {
        faults.push_back("\"" + text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
                         std::to_string(have) + " (" + w->metaObject()->className() + ")");
    };
    *default_buttons = *push_buttons = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        const QFontMetrics fm(w->font());
        QStyle* style = w->style();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty())
                continue;
            if (l->wordWrap()) {
                const int h = fm.boundingRect(QRect(0, 0, l->width(), 100000), Qt::TextWordWrap, text).height();
                if (h > l->height())
                    fault(l, text, h, l->height());
            } else if (fm.horizontalAdvance(text) > l->width()) {
                fault(l, text, fm.horizontalAdvance(text), l->width());
            }
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            ++*push_buttons;
            *default_buttons += b->isDefault();
            const int need = fm.horizontalAdvance(Without_Mnemonic(b->text())) +
                             2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
            if (need > b->width())
                fault(b, b->text(), need, b->width());
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            const int need = fm.horizontalAdvance(Without_Mnemonic(c->text())) +
                             style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                             style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
            if (need > c->width())
                fault(c, c->text(), need, c->width());
        } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
            const int need = fm.horizontalAdvance(Without_Mnemonic(r->text())) +
                             style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, r) +
                             style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, r);
            if (need > r->width())
                fault(r, r->text(), need, r->width());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            const int need = fm.horizontalAdvance(Without_Mnemonic(g->title()));
            if (need > g->width())
                fault(g, g->title(), need, g->width());
        }
    }
    return faults;
}

intptr_t Ok_Ends(Window_Handle d, int message, intptr_t wparam, intptr_t)
{
    if (message != MSG_COMMAND)
        return 0;
    if (Low_Word(wparam) == ID_OK)
        End_Dialog(d, 1);
    else if (Low_Word(wparam) == ID_CANCEL)
        End_Dialog(d, 2);
    return 1;
}

}  // namespace

TEST(Dialog_Text_Fit, EveryTemplateFitsItsTextsAndHasADefaultButton)
{
    Start_Shell_Once();
    Register_Display_Colour_Templates();
    Register_Statistics_Templates();
    Register_Display_Analysis_Templates();
    int dialogs = 0;
    for (int i = 0; const Dialog_Template* t = Dialog_Template_At(i); ++i) {
        bool seen = false;
        Script_Dialog(t->name, [&](Window_Handle d) {
            QDialog* shown = Shown_Dialog(t->caption);
            ASSERT_NE(shown, nullptr) << t->name;
            seen = true;
            int defaults = 0, buttons = 0;
            for (const std::string& f : Cut_Texts(shown, &defaults, &buttons))
                ADD_FAILURE() << t->name << ": " << f;
            if (buttons > 0) {
                EXPECT_EQ(defaults, 1) << t->name;
                EXPECT_NE(Default_Dlg_Button(d), 0) << t->name;
            }
        });
        Dialog_Box(t->name, nullptr, nullptr);
        EXPECT_TRUE(seen) << t->name;
        dialogs += seen;
    }
    EXPECT_GT(dialogs, 100);
}

// "Select iteration number" has no button marked default in its template:
// OK is the default, and Enter in its edit field presses it.
TEST(Dialog_Text_Fit, EnterInAnEditFieldPressesTheDefaultButton)
{
    Start_Shell_Once();
    bool pressed = false;
    Script_Dialog("ChooseIterDiaBox", [&](Window_Handle d) {
        EXPECT_EQ(Default_Dlg_Button(d), ID_OK);
        QDialog* shown = Shown_Dialog("Select iteration number");
        ASSERT_NE(shown, nullptr);
        QLineEdit* edit = shown->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &press);
        Drain_Messages();   // the click the window system posted
        pressed = true;
    });
    EXPECT_EQ(Dialog_Box("ChooseIterDiaBox", nullptr, Ok_Ends), 1);
    EXPECT_TRUE(pressed);
    // Without the window system: the same button.
    Script_Dialog("ChooseIterDiaBox", [](Window_Handle d) { EXPECT_EQ(Press_Dlg_Enter(d), 0); });
    EXPECT_EQ(Dialog_Box("ChooseIterDiaBox", nullptr, Ok_Ends), 1);
}

// The Old and New swatches and the sample of the colour editor are drawn by
// the window system: each shows its colour table entry on the screen, and a
// scroll bar moved makes the New swatch and the sample follow.
TEST(Dialog_Text_Fit, ColourEditorShowsItsSwatches)
{
    Start_Shell_Once();
    Register_Display_Colour_Templates();
    const Dialog_Template* t = Find_Dialog_Template("ColDiaBox");
    ASSERT_NE(t, nullptr);
    Script_Dialog("ColDiaBox", [&](Window_Handle d) {
        QDialog* shown = Shown_Dialog(t->caption);
        ASSERT_NE(shown, nullptr);
        auto colour_at = [&](int id) {
            Dialog_Control_View v;
            for (int k = 0; k < Dialog_Control_Count(d); ++k)
                if (Dialog_Control_At(d, k, &v) == 0 && v.id == id)
                    return shown->grab().toImage().pixel(v.x + v.width / 2, v.y + v.height / 2) & 0xFFFFFFu;
            return 0xFFFFFFFFu;
        };
        auto rgb = [](Colour c) { return static_cast<unsigned>(Red_Of(c) << 16 | Green_Of(c) << 8 | Blue_Of(c)); };
        for (int k : {0, 5, 16}) {
            EXPECT_EQ(colour_at(3920 + k), rgb(Graphics_Settings.colours[k])) << "old " << k;
            EXPECT_EQ(colour_at(2920 + k), rgb(Graphics_Settings.colours[k])) << "new " << k;
        }
        EXPECT_EQ(colour_at(943), rgb(Graphics_Settings.colours[0]));
        // The captions read without their mnemonic marks.
        bool red = false;
        for (QLabel* l : shown->findChildren<QLabel*>())
            red |= l->text() == QStringLiteral("Red");
        EXPECT_TRUE(red);
        // Red to 10: the first New swatch and the sample change, Old stays.
        Set_Dlg_Scroll(d, 10, 0, 255, 10);
        Press_Dlg_Button(d, 10);
        const Colour c = Graphics_Settings.colours[0];
        const unsigned changed = rgb(Rgb(10, Green_Of(c), Blue_Of(c)));
        EXPECT_EQ(colour_at(2920), changed);
        EXPECT_EQ(colour_at(943), changed);
        EXPECT_EQ(colour_at(3920), rgb(c));
        Press_Dlg_Button(d, ID_CANCEL);
    });
    Dialog_Box("ColDiaBox", nullptr, ColDiaProc);
}
