// Message boxes of the windowed program, shown by Qt.
#include <QApplication>
#include <QMessageBox>

#include "platform/qt/qt_platform.h"
#include "platform/reporter.h"

namespace {

// Null text or title becomes an empty string.
int Qt_Message_Box(const char* text, const char* title, int style)
{
    QMessageBox box;
    box.setWindowTitle(QString::fromUtf8(title ? title : ""));
    box.setText(QString::fromUtf8(text ? text : ""));
    // Icon and button set occupy separate hex digits of style: 0x24 is BOX_ICON_QUESTION (0x20)
    // with BOX_YES_NO (0x4). An unlisted button value falls back to a single Ok button.
    switch (style & 0xF0) {
    case BOX_ICON_STOP: box.setIcon(QMessageBox::Critical); break;
    case BOX_ICON_QUESTION: box.setIcon(QMessageBox::Question); break;
    case BOX_ICON_EXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case BOX_ICON_INFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    switch (style & 0xF) {
    case BOX_YES_NO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case BOX_YES_NO_CANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case BOX_OK_CANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    // exec() holds the caller until the box closes, then its Qt button is translated to the
    // matching ANSWER_ code.
    switch (box.exec()) {
    case QMessageBox::Yes: return ANSWER_YES;
    case QMessageBox::No: return ANSWER_NO;
    case QMessageBox::Cancel: return ANSWER_CANCEL;
    default: return ANSWER_OK;
    }
}

void Qt_Beep() { QApplication::beep(); }

// Needs static lifetime, because Set_Reporter_Backend stores the pointer and not a copy.
const Reporter_Backend qt_backend = {Qt_Message_Box, Qt_Beep};

}  // namespace

void Use_Qt_Reporter() { Set_Reporter_Backend(&qt_backend); }
