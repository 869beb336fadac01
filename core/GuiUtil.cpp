/*
 * Gives the dialogs their shared behaviour: position, fixed frame, button row, plain-text paste,
 * beep and damage report. Placement runs as a chain, where the centred frame is clamped to the
 * owner's screen before the form moves. Two pieces of state outlive a call: the files already
 * reported, and the counter that currently takes the beeps.
 */
#include "core/GuiUtil.h"

#include "core/Version.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include <set>

namespace core {

void CenterOver(QWidget* form, QWidget* owner)
{
    if (!form || !owner)
        return;
    const QRect o = owner->frameGeometry();
    const QRect f = form->frameGeometry();
    // C++ division truncates toward zero, as the halves must.
    const QRect centred(o.left() + (o.width() - f.width()) / 2, o.top() + (o.height() - f.height()) / 2, f.width(),
                        f.height());
    form->move(KeptOnArea(centred, AvailableArea(owner)));
}

QPoint KeptOnArea(const QRect& frame, const QRect& area)
{
    // With no screen the area is empty, and clamping to it would force the frame to the origin.
    if (area.isEmpty())
        return frame.topLeft();
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0, 1920 wide, a frame 300
    // wide at 1800 moves to 1620. One 2000 wide gives -80, which the outer max lifts to 0, so the
    // left edge wins.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

QRect AvailableArea(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool PastePlainText(QPlainTextEdit* edit)
{
    if (!edit)
        return false;
    const QString text = QApplication::clipboard()->text();
    // Checked before the cursor is touched, so a refusal leaves text and selection as they were.
    if (!AcceptStorableText(text, edit->window()))
        return false;
    QTextCursor cursor = edit->textCursor();
    cursor.insertText(text);
    // textCursor() returned a copy; setting it back moves the visible caret behind the pasted
    // text.
    edit->setTextCursor(cursor);
    return true;
}

namespace {
BeepCounter* gBeepCounter = nullptr;
} // namespace

// Counters nest like a stack, so they must be destroyed in reverse order of creation.
BeepCounter::BeepCounter() : previous_(gBeepCounter) { gBeepCounter = this; }
BeepCounter::~BeepCounter() { gBeepCounter = previous_; }
bool AcceptStorableText(const QString& text, QWidget* owner, std::string_view caption)
{
    return platform::AcceptStorableText(text, owner, caption.empty() ? kProductName : caption);
}

std::string DamagedDataFileText(const std::string& file)
{
    return "The data file " + file +
        " is damaged: a record in it cannot be read, so some folders may look empty.\n\n"
        "Nothing has been written over it. Pack Database (File menu) keeps what can still be read, "
        "or put back a backup of the file while " +
        std::string(kProductName) + " is not running.";
}

void ReportDamagedDataFile(const std::string& file, QWidget* owner)
{
    static std::set<std::string> told;
    // Recorded before the box opens. The key is the exact string, so two spellings of one path are
    // reported separately.
    if (!told.insert(file).second)
        return;
    platform::ShowMessageBox(DamagedDataFileText(file), kProductName, platform::MB_OK | platform::MB_ICONERROR, owner);
}

void SetFixedDialogFlags(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

TOkCancelRow MakeOkCancelRow(QDialog* dialog)
{
    // The buttons belong to dialog, but the row has no parent until the caller adds it to a
    // layout.
    TOkCancelRow made{new QHBoxLayout, new QPushButton("Ok", dialog), new QPushButton("Cancel", dialog)};
    made.ok->setObjectName("OkBtn");
    made.ok->setDefault(true);
    made.cancel->setObjectName("CancelBtn");
    made.row->addStretch();
    made.row->addWidget(made.ok);
    made.row->addWidget(made.cancel);
    QObject::connect(made.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(made.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return made;
}

void SoundBeep(unsigned type)
{
    (void)type;
    if (gBeepCounter) {
        gBeepCounter->Heard();
        return;
    }
    QApplication::beep();
}

int TProgressBarAdapter::Position() const { return bar_ ? bar_->value() : 0; }

void TProgressBarAdapter::SetPosition(int position)
{
    if (bar_)
        bar_->setValue(position);
}

} // namespace core
