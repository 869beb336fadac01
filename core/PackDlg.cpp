/*
 * Runs the packing copy inside a modal dialog and turns its outcome into the dialog's result.
 * Showing the window starts a one-shot timer, its timeout runs the copy, and the end of the copy
 * calls done(), which swaps the files or wipes the spare copy. Until finished_ is set, done() and
 * closeEvent() refuse to end the dialog, because the copy still calls back into it.
 */
#include "core/PackDlg.h"

#include "core/GuiUtil.h"
#include "core/Version.h"
#include "core/Wiper.h"
#include "platform/Cp1252.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>

#include <sys/stat.h>

namespace core {

// newName_ is computed from dbFile_, so dbFile_ has to stay declared before it in the class.
TPackForm::TPackForm(QWidget* owner, std::string dbFile, PackHooks hooks)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dbFile_(dbFile.empty() ? MainDbFile() : std::move(dbFile)), newName_(PackTempName(dbFile_)),
      hooks_(std::move(hooks))
{
    setObjectName("PackForm");
    setWindowTitle("Packing Database");
    setFixedSize(209, 82);

    StatusLabel = new QLabel("  wait...", this);
    StatusLabel->setObjectName("Label1");
    StatusLabel->setAlignment(Qt::AlignCenter);
    StatusLabel->setGeometry(0, 0, 209, 82);

    StartTimer = new QTimer(this);
    StartTimer->setObjectName("Timer1");
    StartTimer->setInterval(100);
    StartTimer->setSingleShot(true);
    connect(StartTimer, &QTimer::timeout, this, &TPackForm::StartPack);

    if (owner)
        CenterOver(this, owner);
    // A copy left by an interrupted packing.
    if (platform::PathTaken(newName_))
        WipeFile(newName_, 10);
}

void TPackForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once; started_ keeps a second show from starting a second
    // copy.
    if (!started_) {
        started_ = true;
        StartTimer->start();
    }
}

void TPackForm::StartPack() { DoPack(); }

void TPackForm::DoPack()
{
    StartTimer->stop();
    packing_ = true;
    PackHooks hooks = hooks_;
    auto show = hooks_.showLabel;
    // The caller's own showLabel is wrapped, so it still runs, after the window's text has
    // changed.
    hooks.showLabel = [this, show](const std::string& label) {
        StatusLabel->setText(platform::ToWidgetText(label));
        if (show)
            show(label);
    };
    const PackResult result = core::DoPack(dbFile_, newName_, hooks);
    packing_ = false;
    // Set before done(), which would otherwise return at once and leave the window open.
    finished_ = true;
    if (!result.ok) {
        platform::ShowMessageBox("Unable to pack the database: " + result.error + ".\nThe database was left unchanged.",
                                 kProductName, platform::MB_OK | platform::MB_ICONERROR, this);
    }
    done(result.ok ? 1 : 2);
}

void TPackForm::done(int result)
{
    if (!finished_)
        return; // the copy has not run, or still runs
    // A result of 1 is provisional: when the swap fails it becomes 2, so exec() reports 1 only for
    // a replaced database.
    if (result == 1 && !SwapPackedFile(dbFile_, newName_)) {
        result = 2;
        platform::ShowMessageBox("Unable to pack the database: the packed copy could not take its place.\n"
                                 "The database was left unchanged.",
                                 kProductName, platform::MB_OK | platform::MB_ICONERROR, this);
    }
    // Only while the database is there is the copy beside it a spare.
    if (result != 1 && platform::PathTaken(newName_) && platform::FileExists(dbFile_))
        WipeFile(newName_, 10);
    QDialog::done(result);
}

void TPackForm::reject()
{
    // No Cancel button and no close box: Escape does nothing either.
}

void TPackForm::closeEvent(QCloseEvent* event)
{
    if (!finished_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

int PackDatabase(QWidget* owner)
{
    TPackForm form(owner ? owner : platform::DefaultBoxOwner());
    return form.exec();
}

} // namespace core
