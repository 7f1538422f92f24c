// The Qt back end of the platform layer: each of the program's windows is
// mirrored by a widget that shows the window's image and turns the user's
// input into the program's messages; dialogs are built from their templates
// with Qt widgets; file dialogs, the document viewer, the cursor and the
// screen size come from Qt.
#include <clocale>

#include <QApplication>
#include <QLocale>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/qt_internal.h"
#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"
#include "platform/window_internal.h"

namespace {

// Each program window is tied to its Qt widgets by the Native record in the handle's native field.
// Calls arrive through the function table that Make_Backend fills: windows are created, changed
// and destroyed by handle, and the widgets are brought into line. In the other direction, Qt
// events become Post_Message calls, while dialog controls report through the Dialog_User_
// functions. Widgets can outlive their window, so destruction clears the handle stored in them and
// their event handlers test it before use. Start_Qt_Platform has to run first, because it creates
// the QApplication and installs the table.
class Image_Widget;

// Made in Qt_Window_Created and deleted in Qt_Window_Destroyed. For child windows and for
// top-level windows without a menu, frame and client are the same widget; with a menu, the client
// sits inside the frame.
struct Native {
    QWidget* frame = nullptr;          // what is shown and hidden
    Image_Widget* client = nullptr;    // shows the image (not for dialogs)
    std::vector<QWidget*> controls;    // a dialog's controls, in template order
};

// Gives null for a null handle and for a window that has no widgets, so callers test the result.
// Any other handle is dereferenced and must still be alive.
Native* Native_Of(Window_Handle w) { return w ? static_cast<Native*>(w->native) : nullptr; }

// Returns 0 for a key that has no code here, which Post_Key takes as "post no key message".
int Key_Code(int qt_key)
{
    // Qt numbers these keys by their ASCII capitals and digits, so they pass through unchanged:
    // the A key gives 65 with or without Shift.
    if ((qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) || (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9))
        return qt_key;
    // Relies on the KEY_F codes being consecutive: F5 becomes KEY_F1 + 4.
    if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12)
        return KEY_F1 + (qt_key - Qt::Key_F1);
    switch (qt_key) {
    case Qt::Key_Escape: return KEY_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return KEY_RETURN;
    case Qt::Key_Backspace: return KEY_BACK;
    case Qt::Key_Tab: return KEY_TAB;
    case Qt::Key_Space: return KEY_SPACE;
    case Qt::Key_PageUp: return KEY_PRIOR;
    case Qt::Key_PageDown: return KEY_NEXT;
    case Qt::Key_End: return KEY_END;
    case Qt::Key_Home: return KEY_HOME;
    case Qt::Key_Left: return KEY_LEFT;
    case Qt::Key_Up: return KEY_UP;
    case Qt::Key_Right: return KEY_RIGHT;
    case Qt::Key_Down: return KEY_DOWN;
    case Qt::Key_Delete: return KEY_DELETE;
    default: return 0;
    }
}

// One press can post two messages, the key and then the character: typing a small "a" posts
// MSG_KEYDOWN with 65, then MSG_CHAR with 97. F1 posts only the first, since it has no text.
void Post_Key(Window_Handle w, QKeyEvent* e)
{
    if (!Is_Window(w))
        return;
    int code = Key_Code(e->key());
    if (code)
        Post_Message(w, MSG_KEYDOWN, code, 0);
    QString text = e->text();
    // Characters are sent as single Latin-1 codes from 32 to 255. Control characters such as 13
    // for Enter or 27 for Escape are left out, so those keys are known by their key code only.
    if (!text.isEmpty() && text[0].unicode() < 256 && text[0].unicode() >= 32) {
        int alt = (e->modifiers() & Qt::AltModifier) != 0;
        Post_Message(w, alt ? MSG_SYSCHAR : MSG_CHAR, text[0].unicode(), 0);
    }
}

// Keeps no pixels of its own: every paint reads the window's current image. The handle is public
// so that Qt_Window_Destroyed can clear it.
class Image_Widget : public QWidget {
public:
    Image_Widget(Window_Handle w, QWidget* parent) : QWidget(parent), window(w)
    {
        // A plain QWidget takes no keyboard focus, and without focus keyPressEvent would not be
        // called.
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, Qt reports mouse moves only while a button is held down.
        setMouseTracking(true);
        // Tells Qt that the paint covers the widget, so the background is not erased first and
        // redrawing does not flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    Window_Handle window;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!Is_Window(window) || !window->image)
            return;
        const Draw_Context* dc = window->image;
        // The QImage borrows the pixels without copying them, so it must not outlive this paint.
        // Rows are packed, 4 bytes per pixel with no padding.
        QImage img(reinterpret_cast<const uchar*>(dc->image.pixels), dc->image.width,
                   dc->image.height, dc->image.width * 4, QImage::Format_RGB32);
        QPainter p(this);
        p.drawImage(0, 0, img);
        // The thin border of a child window is drawn on the screen only; the
        // window's image is its client area.
        if ((window->style & WINDOW_CHILD) && (window->style & WINDOW_BORDER)) {
            p.setPen(QColor(100, 100, 100));
            // An outline drawn with a one-pixel pen reaches one pixel past the given width and
            // height. With the subtraction, a widget 200 wide has its border on columns 0 and 199.
            p.drawRect(0, 0, width() - 1, height() - 1);
        }
    }
    void resizeEvent(QResizeEvent*) override
    {
        // Tells the window the size Qt has given it. If the same size comes back as
        // CHANGE_GEOMETRY, the comparison there finds nothing to do, so the two sides do not keep
        // resizing each other.
        if (Is_Window(window))
            Window_Resized(window, width(), height());
    }
    void mousePressEvent(QMouseEvent* e) override { Mouse(e, MSG_LBUTTONDOWN, MSG_RBUTTONDOWN); }
    void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, MSG_LBUTTONUP, MSG_RBUTTONUP); }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (Is_Window(window))
            Post_Message(window, MSG_MOUSEMOVE, 0, Make_Param(e->position().toPoint().x(), e->position().toPoint().y()));
    }
    void keyPressEvent(QKeyEvent* e) override { Post_Key(window, e); }
    // Ignoring the event keeps the widget open. The program gets MSG_CLOSE and decides; the widget
    // goes away only when the window is destroyed.
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (Is_Window(window))
            Post_Message(window, MSG_CLOSE, 0, 0);
    }

private:
    void Mouse(QMouseEvent* e, int left, int right)
    {
        if (!Is_Window(window))
            return;
        // Other buttons give 0 and post nothing. Qt's default double-click handler calls
        // mousePressEvent, so the second press of a double click arrives as an ordinary
        // button-down message.
        int msg = e->button() == Qt::RightButton ? right : e->button() == Qt::LeftButton ? left : 0;
        if (msg)
            Post_Message(window, msg, 0, Make_Param(e->position().toPoint().x(), e->position().toPoint().y()));
    }
};

// The outer window when there is a menu. It handles only closing; painting, mouse and keys belong
// to the Image_Widget inside it.
class Frame_Window : public QMainWindow {
public:
    explicit Frame_Window(Window_Handle w) : window(w) {}
    Window_Handle window;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        if (Is_Window(window))
            Post_Message(window, MSG_CLOSE, 0, 0);
    }
};

// Escape and the close box both end in reject(), which here posts the cancel command instead of
// hiding the dialog as QDialog would. The dialog stays up until the program acts on that command.
class Dialog_Frame : public QDialog {
public:
    Dialog_Frame(Window_Handle w, QWidget* parent) : QDialog(parent), window(w) {}
    Window_Handle window;
    void reject() override
    {
        if (Is_Window(window))
            Post_Message(window, MSG_COMMAND, Make_Param(ID_CANCEL, NOTIFY_CLICKED), 0);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        e->ignore();
        reject();
    }
};

// Children go inside the client, so their coordinates do not include a menu bar. A dialog has no
// client and its frame is used; a null result makes the new widget a top-level one.
QWidget* Client_Parent(Window_Handle parent)
{
    Native* n = Native_Of(parent);
    if (!n)
        return nullptr;
    return n->client ? static_cast<QWidget*>(n->client) : n->frame;
}

// The entries are a flat list in which MENU_POPUP opens a level and MENU_END closes it. The stack
// holds the open popups, innermost last, and an empty stack means the menu bar itself. So popup
// File, item Open, popup Recent, item A, end, end puts Recent inside File.
void Build_Menu(QMainWindow* frame, Window_Handle w, const Menu_Resource* menu)
{
    std::vector<QMenu*> stack;
    QMenuBar* bar = frame->menuBar();
    for (int i = 0; i < menu->count; ++i) {
        const Menu_Entry& e = menu->entries[i];
        switch (e.kind) {
        case MENU_POPUP: {
            QString title = QString::fromLatin1(e.text);
            stack.push_back(stack.empty() ? bar->addMenu(title) : stack.back()->addMenu(title));
            break;
        }
        case MENU_END:
            // A surplus end mark is passed over, because popping an empty vector is undefined.
            if (!stack.empty())
                stack.pop_back();
            break;
        case MENU_SEPARATOR:
            if (!stack.empty())
                stack.back()->addSeparator();
            break;
        default: {
            int id = e.id;
            QAction* a = stack.empty() ? bar->addAction(QString::fromLatin1(e.text))
                                       : stack.back()->addAction(QString::fromLatin1(e.text));
            // The action lives until the event loop deletes the frame, which can be after the
            // window has gone, so the handle is tested at each trigger. The handle and id are
            // captured by value.
            QObject::connect(a, &QAction::triggered, [w, id]() {
                if (Is_Window(w))
                    Post_Message(w, MSG_COMMAND, Make_Param(id, 0), 0);
            });
            break;
        }
        }
    }
}

// The order of the tests matters: a dialog is recognised by its class name before the style is
// looked at, and a child window gets no menu bar even if it has a menu. Nothing is shown yet; that
// waits for CHANGE_SHOWN.
int Qt_Window_Created(Window_Handle w)
{
    Native* n = new Native;
    if (w->class_name == "#Dialog") {
        Native* owner = Native_Of(w->parent);
        // The parent is the top-level window around the owner, so the dialog belongs to the whole
        // window even when its owner is a child.
        Dialog_Frame* d = new Dialog_Frame(w, owner ? owner->frame->window() : nullptr);
        // Blocks input to the program's other windows while the dialog is shown. No nested event
        // loop is started, as the dialog is shown with show() and not exec().
        d->setWindowModality(Qt::ApplicationModal);
        d->setWindowTitle(QString::fromLatin1(w->title.c_str()));
        // A first size only: Qt_Dialog_Created sets it again once the controls are known.
        d->setFixedSize(w->width, w->height);
        n->frame = d;
    } else if (w->style & WINDOW_CHILD) {
        Image_Widget* c = new Image_Widget(w, Client_Parent(w->parent));
        c->setGeometry(w->x, w->y, w->width, w->height);
        // An explicit hide keeps the child hidden when its parent is shown; otherwise Qt would
        // show both together.
        c->hide();
        n->frame = c;
        n->client = c;
    } else if (w->menu) {
        Frame_Window* f = new Frame_Window(w);
        Image_Widget* c = new Image_Widget(w, f);
        // The main window takes ownership of the client and fits it into the space below the menu
        // bar.
        f->setCentralWidget(c);
        Build_Menu(f, w, w->menu);
        f->setWindowTitle(QString::fromLatin1(w->title.c_str()));
        // The window's size is that of its client area, so the bar's height is added: 800 by 600
        // with a bar 22 high gives a frame of 800 by 622.
        f->resize(w->width, w->height + f->menuBar()->sizeHint().height());
        n->frame = f;
        n->client = c;
    } else {
        Image_Widget* c = new Image_Widget(w, nullptr);
        c->setWindowTitle(QString::fromLatin1(w->title.c_str()));
        c->resize(w->width, w->height);
        n->frame = c;
        n->client = c;
    }
    w->native = n;
    return 0;
}

// The widgets live a little longer than the window, because deleteLater waits for the event loop.
// Their handles are cleared first, so a late event meets a null handle and not a stale one.
void Qt_Window_Destroyed(Window_Handle w)
{
    Native* n = Native_Of(w);
    if (!n)
        return;
    if (n->client)
        n->client->window = nullptr;
    // A frame that is an Image_Widget matches neither cast; its handle was already cleared through
    // client.
    if (auto* f = dynamic_cast<Frame_Window*>(n->frame))
        f->window = nullptr;
    if (auto* d = dynamic_cast<Dialog_Frame*>(n->frame))
        d->window = nullptr;
    n->frame->hide();
    // A widget must not be deleted while one of its own handlers is running, so deletion is put
    // off until control is back in the event loop. Child widgets, a dialog's controls among them,
    // are deleted with it.
    n->frame->deleteLater();
    delete n;
    w->native = nullptr;
}

// The new state is read from the window itself; the change code only says which part to copy to
// the widget.
void Qt_Window_Changed(Window_Handle w, int change)
{
    Native* n = Native_Of(w);
    if (!n)
        return;
    switch (change) {
    case CHANGE_SHOWN:
        if (!w->visible)
            n->frame->hide();
        else if (w->show_mode == SHOW_MAXIMIZED && !(w->style & WINDOW_CHILD)) {
            // Without a window manager nobody maximises the window: it is
            // given the screen's free area itself (a manager then keeps it).
            if (QScreen* screen = n->frame->screen())
                n->frame->setGeometry(screen->availableGeometry());
            n->frame->showMaximized();
        }
        else
            n->frame->show();
        // In a window with a menu the frame would otherwise be the active widget and keys would
        // not reach the client. Showing a child window leaves the focus where it is.
        if (w->visible && n->client && !(w->style & WINDOW_CHILD))
            n->client->setFocus();
        break;
    case CHANGE_GEOMETRY:
        // A child takes both position and size from the window; a top-level window takes only its
        // size here.
        if (w->style & WINDOW_CHILD) {
            if (n->frame->geometry() != QRect(w->x, w->y, w->width, w->height))
                n->frame->setGeometry(w->x, w->y, w->width, w->height);
        } else if (n->client && n->client->size() != QSize(w->width, w->height) &&
                   !n->frame->isMaximized()) {
            // The frame changes by the difference between the wanted and the present client size,
            // which keeps the menu bar's share. With a frame of 800 by 622, a client of 800 by 600
            // and a wanted 640 by 480, the frame becomes 640 by 502.
            n->frame->resize(n->frame->size() + QSize(w->width, w->height) - n->client->size());
        }
        break;
    case CHANGE_TITLE:
        n->frame->setWindowTitle(QString::fromLatin1(w->title.c_str()));
        break;
    case CHANGE_IMAGE:
        // Only schedules a repaint, so several image changes before the next round of events cost
        // one paint.
        if (n->client)
            n->client->update();
        break;
    default:
        break;
    }
}

// Zero handles what is pending and returns at once, a positive value waits up to about that many
// milliseconds for an event, and a negative one waits without limit.
void Qt_Process_Events(int wait_ms)
{
    if (wait_ms == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The empty handler is enough, since the timer's expiry is itself an event that ends the wait
    // below. If another event comes first the timer still runs on and can cut a later wait short,
    // so callers cannot count on the full time.
    if (wait_ms > 0)
        QTimer::singleShot(wait_ms, qApp, []() {});
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Returns 1 and leaves both outputs untouched when there is no screen.
int Qt_Screen_Size(int* width, int* height)
{
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return 1;
    *width = s->geometry().width();
    *height = s->geometry().height();
    return 0;
}

// Qt stacks override cursors, so the flag keeps pushes and pops paired: two requests for the wait
// cursor push it once, and the first request for another cursor removes it. Every cursor but
// CURSOR_WAIT means "no override" here.
void Qt_Set_Cursor(int cursor)
{
    static bool waiting = false;
    if (cursor == CURSOR_WAIT && !waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting = true;
    } else if (cursor != CURSOR_WAIT && waiting) {
        QApplication::restoreOverrideCursor();
        waiting = false;
    }
}

// Copies one control's state from the dialog to its widget. The index counts the same way in the
// template and in Native::controls. It is used for the first fill and again after each change.
void Sync_Control(Window_Handle dialog, int index, QWidget* widget)
{
    Dialog_Control_View v;
    if (Dialog_Control_At(dialog, index, &v) != 0 || !widget)
        return;
    // Changing a list row or a scroll position makes Qt emit the same signals as the user's input
    // does. Blocked until the function returns, they cannot come back as Dialog_User_ calls.
    QSignalBlocker block(widget);
    QString text = QString::fromLatin1(v.text);
    widget->setEnabled(v.enabled != 0);
    switch (v.kind) {
    case CONTROL_STATIC: {
        auto* l = static_cast<QLabel*>(widget);
        if (v.fill != COLOUR_INVALID) {
            // A swatch: the control is a patch of its colour.
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, QColor(Red_Of(v.fill), Green_Of(v.fill), Blue_Of(v.fill)));
            l->setPalette(pal);
            // A label does not paint its background by itself, so without this the palette colour
            // would not show. The other branch switches it off again for a control that stops
            // being a swatch.
            l->setAutoFillBackground(true);
            l->setText(QString());
        } else {
            l->setAutoFillBackground(false);
            l->setText(QString::fromLatin1(Dialog_Shown_Text(v.text).c_str()));
        }
        break;
    }
    case CONTROL_EDIT:
        // Setting the text moves the cursor to the end and clears the undo history, so equal text
        // is left alone. This lets the user type in the middle of a field while the dialog echoes
        // the same text back.
        if (static_cast<QLineEdit*>(widget)->text() != text)
            static_cast<QLineEdit*>(widget)->setText(text);
        break;
    case CONTROL_BUTTON:
    case CONTROL_DEFAULT_BUTTON: static_cast<QPushButton*>(widget)->setText(text); break;
    case CONTROL_CHECKBOX:
    case CONTROL_RADIO: {
        auto* b = static_cast<QAbstractButton*>(widget);
        b->setText(text);
        b->setChecked(v.checked != 0);
        break;
    }
    case CONTROL_GROUPBOX: static_cast<QGroupBox*>(widget)->setTitle(text); break;
    case CONTROL_LISTBOX: {
        auto* l = static_cast<QListWidget*>(widget);
        // Lists are refilled from the start, until Dialog_List_Item returns null, and the
        // selection is set last because clearing loses it.
        l->clear();
        for (int i = 0; const char* item = Dialog_List_Item(dialog, v.id, i); ++i)
            l->addItem(QString::fromLatin1(item));
        l->setCurrentRow(Get_Dlg_List_Selection(dialog, v.id));
        break;
    }
    case CONTROL_COMBOBOX: {
        auto* c = static_cast<QComboBox*>(widget);
        c->clear();
        for (int i = 0; const char* item = Dialog_List_Item(dialog, v.id, i); ++i)
            c->addItem(QString::fromLatin1(item));
        c->setCurrentIndex(Get_Dlg_List_Selection(dialog, v.id));
        break;
    }
    case CONTROL_SCROLLBAR: {
        int mn = 0, mx = 0, pos = 0;
        Dialog_Scroll_Range(dialog, v.id, &mn, &mx, &pos);
        auto* s = static_cast<QScrollBar*>(widget);
        // The range goes first because setValue clamps to the range in force: going from 0..10 to
        // 0..100 with position 50, the opposite order would stop at 10.
        s->setRange(mn, mx);
        s->setValue(pos);
        break;
    }
    default: break;
    }
    // Only positive ids can take the focus, so a control numbered 0 or -1 does not grab it by
    // matching a focus value of the same number.
    if (Get_Dlg_Focus(dialog) == v.id && v.id > 0)
        widget->setFocus();
}

// Fills the frame that Qt_Window_Created made. Each control is created, connected to its
// Dialog_User_ function, placed and then filled by Sync_Control. Returns 1 if the window has no
// widgets.
int Qt_Dialog_Created(Window_Handle dialog)
{
    Native* n = Native_Of(dialog);
    if (!n)
        return 1;
    QWidget* parent = n->frame;
    // The controls speak in the dialog's own font, the one its layout was
    // measured in; the size may have grown to fit their texts.
    if (const Draw_Object* font = Dialog_Font(dialog))
        parent->setFont(Qt_Font_Of(font));
    parent->setFixedSize(dialog->width, dialog->height);
    int count = Dialog_Control_Count(dialog);
    // One slot per template entry, left null for a kind that gets no widget, so that positions
    // still match Dialog_Control_At. Sync_Control passes over the null ones.
    n->controls.assign(static_cast<size_t>(count), nullptr);
    for (int i = 0; i < count; ++i) {
        Dialog_Control_View v;
        Dialog_Control_At(dialog, i, &v);
        QWidget* widget = nullptr;
        int id = v.id;
        switch (v.kind) {
        case CONTROL_STATIC: {
            auto* l = new QLabel(parent);
            if (v.flags & CONTROL_CENTRE)
                l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            else if (v.flags & CONTROL_RIGHT)
                l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            l->setWordWrap((v.flags & CONTROL_MULTILINE) != 0);
            // Keeps Qt from reading a text that contains tags as rich text.
            l->setTextFormat(Qt::PlainText);
            widget = l;
            break;
        }
        case CONTROL_ICON: {
            auto* l = new QLabel(parent);
            l->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(v.width, v.height));
            widget = l;
            break;
        }
        case CONTROL_EDIT: {
            auto* e = new QLineEdit(parent);
            e->setReadOnly((v.flags & CONTROL_READONLY) != 0);
            // textEdited reports only the user's typing, not setText. The Latin-1 bytes exist only
            // during the call, and characters outside Latin-1 do not survive the conversion.
            QObject::connect(e, &QLineEdit::textEdited, [dialog, id](const QString& t) {
                Dialog_User_Edited(dialog, id, t.toLatin1().constData());
            });
            widget = e;
            break;
        }
        case CONTROL_BUTTON:
        case CONTROL_DEFAULT_BUTTON: {
            auto* b = new QPushButton(parent);
            // Inside a QDialog Qt makes push buttons auto-default, so Enter would press whichever
            // has the focus. With that off, only the button marked as default answers it.
            b->setAutoDefault(false);
            b->setDefault(v.is_default != 0);
            QObject::connect(b, &QPushButton::clicked, [dialog, id]() { Dialog_User_Clicked(dialog, id); });
            widget = b;
            break;
        }
        case CONTROL_CHECKBOX:
        case CONTROL_RADIO: {
            QAbstractButton* b = v.kind == CONTROL_CHECKBOX ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                                            : static_cast<QAbstractButton*>(new QRadioButton(parent));
            // All radio buttons share the dialog as parent, so Qt would treat them as one group
            // and clear the others. The dialog decides which are checked and Sync_Control shows
            // it.
            b->setAutoExclusive(false);
            QObject::connect(b, &QAbstractButton::clicked, [dialog, id]() { Dialog_User_Clicked(dialog, id); });
            widget = b;
            break;
        }
        case CONTROL_LISTBOX: {
            auto* l = new QListWidget(parent);
            QObject::connect(l, &QListWidget::currentRowChanged,
                             [dialog, id](int row) { Dialog_User_Selected(dialog, id, row); });
            widget = l;
            break;
        }
        case CONTROL_COMBOBOX: {
            auto* c = new QComboBox(parent);
            // activated is emitted for the user's choice only, even when the same row is picked
            // again, and not when the code sets the index.
            QObject::connect(c, &QComboBox::activated, [dialog, id](int row) { Dialog_User_Selected(dialog, id, row); });
            widget = c;
            break;
        }
        case CONTROL_SCROLLBAR: {
            auto* s = new QScrollBar((v.flags & CONTROL_VERTICAL) ? Qt::Vertical : Qt::Horizontal, parent);
            QObject::connect(s, &QScrollBar::valueChanged, [dialog, id](int pos) { Dialog_User_Scrolled(dialog, id, pos); });
            widget = s;
            break;
        }
        case CONTROL_GROUPBOX: {
            auto* g = new QGroupBox(parent);
            widget = g;
            break;
        }
        default: break;
        }
        if (!widget)
            continue;
        widget->setGeometry(v.x, v.y, v.width, v.height);
        n->controls[static_cast<size_t>(i)] = widget;
        // The signals are already connected at this point, so the first fill depends on the
        // blocker in Sync_Control to stay silent.
        Sync_Control(dialog, i, widget);
        // Later siblings lie on top of earlier ones, so a group box would cover controls created
        // before it and take their clicks. It is moved to the bottom.
        if (v.kind == CONTROL_GROUPBOX)
            widget->lower();
    }
    return 0;
}

// The search goes on after a match, because several controls can carry the same id and each is
// then refreshed.
void Qt_Dialog_Item_Changed(Window_Handle dialog, int id)
{
    Native* n = Native_Of(dialog);
    if (!n)
        return;
    for (size_t i = 0; i < n->controls.size(); ++i) {
        Dialog_Control_View v;
        if (Dialog_Control_At(dialog, static_cast<int>(i), &v) == 0 && v.id == id)
            Sync_Control(dialog, static_cast<int>(i), n->controls[i]);
    }
}

// Returns 1 with path filled, or 0 when the user cancels or the name does not fit; path is then
// left untouched.
int Qt_File_Dialog(const File_Dialog_Request* r, char* path, int size)
{
    QStringList filters;
    QString selected;
    for (int i = 0; i < r->filter_count; ++i) {
        // Filters come in pairs, description then patterns. "Images" with "*.bmp;*.png" becomes
        // "Images (*.bmp *.png)", since Qt separates patterns by spaces and whole filters by ";;".
        QString f = QString::fromLatin1(r->filters[2 * i]);
        // The pattern list goes in brackets when the description lacks it.
        QString pattern = QString::fromLatin1(r->filters[2 * i + 1]).replace(';', ' ');
        if (!f.contains('('))
            f += " (" + pattern + ")";
        filters << f;
        if (i == r->filter_index)
            selected = f;
    }
    Native* owner = Native_Of(r->owner);
    QWidget* parent = owner ? owner->frame : nullptr;
    QString start = QString::fromLocal8Bit(r->folder);
    // A name with a star in it is a pattern and not a file, so the dialog then opens on the folder
    // alone.
    if (r->initial_name && r->initial_name[0] && !std::strchr(r->initial_name, '*'))
        start = QDir(start).filePath(QString::fromLocal8Bit(r->initial_name));
    QString name = r->save ? QFileDialog::getSaveFileName(parent, QString::fromLatin1(r->title), start,
                                                          filters.join(";;"), &selected)
                           : QFileDialog::getOpenFileName(parent, QString::fromLatin1(r->title), start,
                                                          filters.join(";;"), &selected);
    if (name.isEmpty())
        return 0;
    QByteArray bytes = QDir::toNativeSeparators(name).toLocal8Bit();
    // The byte count leaves out the closing zero, so a buffer of 260 takes at most 259 bytes of
    // name. The copy below takes one byte more to bring the zero along.
    if (bytes.size() >= size)
        return 0;
    std::memcpy(path, bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
    return 1;
}

// The desktop's opener is run and given a few seconds: one that ends with
// a failure (no viewer for the file, no desktop) is a failure told to the
// user, not a silent nothing. One still running then has started a viewer
// and is left to it.
int Qt_Open_Document(const char* path)
{
    const QString file = QString::fromLocal8Bit(path);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file)) ? 0 : 1;
    // On the heap and owned by the application, because the process object has to outlive this
    // call when the opener is still running.
    auto* process = new QProcess(qApp);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(opener, {file});
    // This wait and the one below block the caller, for up to about seven seconds together, and no
    // window events are handled meanwhile.
    if (!process->waitForStarted(3000)) {
        delete process;
        return 1;
    }
    if (process->waitForFinished(4000)) {
        // The exit code means something only after a normal exit, so a crashed opener counts as a
        // failure.
        const int ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return ok ? 0 : 1;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return 0;
}

// The braces set every entry to null first, so an entry that is not assigned stays null.
Platform_Backend Make_Backend()
{
    Platform_Backend b{};
    Fill_Qt_Draw_Entries(&b);
    b.window_created = Qt_Window_Created;
    b.window_destroyed = Qt_Window_Destroyed;
    b.window_changed = Qt_Window_Changed;
    b.process_events = Qt_Process_Events;
    b.screen_size = Qt_Screen_Size;
    b.set_cursor = Qt_Set_Cursor;
    b.dialog_created = Qt_Dialog_Created;
    b.dialog_item_changed = Qt_Dialog_Item_Changed;
    b.file_dialog = Qt_File_Dialog;
    b.open_document = Qt_Open_Document;
    return b;
}

// Built before main runs, which works because it only stores function pointers and calls nothing
// in Qt.
const Platform_Backend qt_backend = Make_Backend();

// A variable that is set but empty counts as unset, so an empty DISPLAY means no display.
bool Unset(const char* name)
{
    const char* v = std::getenv(name);
    return !v || !v[0];
}

}  // namespace

// Returns 1 for a headless start and 0 for one with a screen. Later calls return the first result
// and ignore their arguments.
int Start_Qt_Platform(int argc, char** argv)
{
    static int started = -1;
    if (started >= 0)
        return started;
    // A platform already chosen in the environment is respected. The choice has to be made before
    // the QApplication is constructed, because it reads the variable then.
    if (Unset("QT_QPA_PLATFORM")) {
        // No display: offscreen. With one, the window system's own platform
        // first and offscreen after it: a DISPLAY that names a server that is
        // gone (a closed ssh session) would otherwise abort the program.
        if (Unset("DISPLAY") && Unset("WAYLAND_DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else if (Unset("WAYLAND_DISPLAY"))
            setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
        else if (Unset("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "wayland;offscreen", 1);
        else
            setenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen", 1);
    }
    // QApplication keeps references to its arguments for its whole life.
    static int qt_argc = 1;
    static char program_name[] = "quorvelx64";
    // Only the program's name is passed on, so Qt does not interpret the program's own options.
    // The closing null follows the convention for main's arguments.
    static char* qt_argv[] = {argc > 0 && argv && argv[0] ? argv[0] : program_name, nullptr};
    static QApplication* app = new QApplication(qt_argc, qt_argv);
    // Qt has just taken the user's locale for the whole C library. Numbers
    // in every file and every dialog field are read and written with a
    // decimal point whatever that locale is: the C library's numeric
    // category and Qt's default locale go back to C (the character type
    // stays the user's, for file names).
    setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QString name = QGuiApplication::platformName();
    int headless = name == QLatin1String("offscreen") || name == QLatin1String("minimal");
    // Installed only once the QApplication exists, since no widget may be created before it.
    Set_Platform_Backend(&qt_backend);
    Set_Platform_Headless(headless);
    if (!headless)
        Use_Qt_Reporter();
    (void)app;
    started = headless;
    return headless;
}
