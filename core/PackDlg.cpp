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

TPackForm::TPackForm(QWidget* owner, std::string dbFile, PackHooks hooks)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      dbFile_(dbFile.empty() ? MainDbFile() : std::move(dbFile)), newName_(PackTempName(dbFile_)),
      hooks_(std::move(hooks))
{
    setObjectName("PackForm");
    setWindowTitle("Packing Database");
    setFixedSize(209, 82);

    Label1 = new QLabel("  wait...", this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(0, 0, 209, 82);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TPackForm::Timer1Timer);

    if (owner)
        CenterOver(this, owner);
    // A copy left by an interrupted packing.
    if (platform::PathTaken(newName_))
        WipeFile(newName_, 10);
}

void TPackForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!started_) {
        started_ = true;
        Timer1->start();
    }
}

void TPackForm::Timer1Timer() { DoPack(); }

void TPackForm::DoPack()
{
    Timer1->stop();
    packing_ = true;
    PackHooks hooks = hooks_;
    auto show = hooks_.showLabel;
    hooks.showLabel = [this, show](const std::string& label) {
        Label1->setText(platform::ToWidgetText(label));
        if (show)
            show(label);
    };
    const PackResult result = core::DoPack(dbFile_, newName_, hooks);
    packing_ = false;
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
