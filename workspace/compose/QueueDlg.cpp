#include "workspace/compose/QueueDlg.h"

#include "core/DbPath.h"
#include "core/EntryNames.h"
#include "core/FileMan.h"
#include "core/THeaderManager.h"
#include "core/Version.h"
#include "platform/Events.h"
#include "platform/MessageBox.h"
#include "workspace/face/MainFace.h"
#include "workspace/text/TextWin.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

namespace workspace {

namespace {

void Centre(QWidget* box)
{
    if (QWidget* main = MainWidget()) {
        const QRect m = main->frameGeometry();
        box->move(m.left() + (m.width() - box->width()) / 2, m.top() + (m.height() - box->height()) / 2);
    }
}

void WriteFailedBox(int code)
{
    platform::CoreMessageBox("The message could not be queued (database error " + std::to_string(code) +
                                 ").\n\nIt is still in its window.",
                             "Mail Queue", platform::MB_OK | platform::MB_ICONERROR);
}

} // namespace

int WriteQueueLines(const TStringList& lines, std::string& name)
{
    TStringList copy = lines;
    core::THeaderManager* shared = core::SharedHeaderManager();
    core::THeaderManager local;
    name = (shared ? shared : &local)->SentEntryName(&copy);
    if (shared && shared->Lines() == &copy)
        shared->SetLines(nullptr);
    // Two messages alike in one second keep both.
    name = core::FreeEntryNameIn(core::kDbMailQueue, name, core::MainDbFile());
    if (name.empty())
        return core::DbNameTaken;
    return core::WriteDbStrings(std::string(core::kDbMailQueue) + core::KeySeparator + name, &lines,
                                core::MainDbFile());
}

TQueueForm::TQueueForm(QWidget* owner) : QDialog(owner) { Build(); }

TQueueForm::TQueueForm(QWidget* owner, const TStringList* lines) : QDialog(owner), lines_(lines) { Build(); }

void TQueueForm::Build()
{
    setObjectName("QueueForm");
    setWindowTitle("Mail Queue");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(228, 96);
    Display = new QLabel("  wait...", this);
    Display->setObjectName("Display");
    Display->setAlignment(Qt::AlignCenter);
    Display->setGeometry(8, 12, 212, 20);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setGeometry(76, 50, 75, 25);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(2); });
    StartTimer.setInterval(100);
    StartTimer.setSingleShot(true);
    CloseTimer.setInterval(500);
    CloseTimer.setSingleShot(true);
    connect(&StartTimer, &QTimer::timeout, this, &TQueueForm::StartQueueing);
    connect(&CloseTimer, &QTimer::timeout, this, &TQueueForm::CloseWhenQueued);
    Centre(this);
}

void TQueueForm::WriteQueueEntry()
{
    if (!lines_)
        return;
    std::string name;
    code_ = WriteQueueLines(*lines_, name);
    if (code_ == 0)
        written_ = name;
}

void TQueueForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    StartTimer.start();
}

void TQueueForm::StartQueueing()
{
    StartTimer.stop();
    // The second 100 ms of the wait, without blocking the loop.
    QTimer::singleShot(100, this, [this] {
        if (pending_ != 0)
            return;
        Display->setText("Queueing message...");
        platform::ProcessPendingEvents();
        if (pending_ != 0)
            return;
        if (lines_) {
            WriteQueueEntry();
            if (code_ != 0) {
                WriteFailedBox(code_);
                done(2);
                return;
            }
        }
        CloseTimer.start();
    });
}

void TQueueForm::CloseWhenQueued()
{
    CloseTimer.stop();
    if (pending_ == 0)
        done(1);
}

void TQueueForm::reject() { done(2); }

void TQueueForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    done(2);
}

void TQueueForm::done(int result)
{
    if (pending_ != 0)
        return;
    pending_ = result;
    StartTimer.stop();
    CloseTimer.stop();
    if (result == 2 && lines_ && code_ == 0) {
        platform::ShowMessageBox("      Operation cancelled!      ", "Cancel", platform::MB_OK, MainWidget());
        // Nothing was written when no name was remembered.
        if (!written_.empty())
            core::WriteDbStrings(std::string(core::kDbMailQueue) + core::KeySeparator + written_, nullptr,
                                 core::MainDbFile());
        written_.clear();
    }
    QDialog::done(result);
}

bool RunQueueBox(TQueueForm& box) { return box.exec() == 1; }

bool QueueMessage(TTextEditor* editor, int wrapColumn, bool showBox)
{
    QWidget* owner = editor->window();
    const bool updates = owner->updatesEnabled();
    owner->setUpdatesEnabled(false);
    TStringList lines = editor->Lines();
    int banner = 0;
    while (banner < lines.Count() && !lines[banner].empty() && lines[banner][0] == '#')
        ++banner;
    if (banner > 0) {
        for (int i = 0; i < banner; ++i)
            lines.Delete(0);
        const bool modified = editor->document()->isModified();
        editor->SetLines(lines);
        editor->document()->setModified(modified);
    }
    // The Word-Wrap line goes on the stored copy only.
    lines.Insert(0, "Word-Wrap: " + std::to_string(wrapColumn));
    bool result = true;
    TQueueForm box(MainWidget(), &lines);
    if (showBox) {
        result = RunQueueBox(box) && box.WriteCode() == 0;
    } else {
        box.WriteQueueEntry();
        if (box.WriteCode() != 0) {
            WriteFailedBox(box.WriteCode());
            result = false;
        }
    }
    owner->setUpdatesEnabled(updates);
    return result;
}

} // namespace workspace
