// The main window's own commands: new windows, the stored folders, the
// logs, sending, Update on Send and Help > Update.
#include "workspace/main/MainMDI.h"
#include "workspace/main/MainPeers.h"
#include "workspace/main/MainMessages.h"

#include "workspace/compose/AddressInsert.h"
#include "workspace/compose/BugReport.h"
#include "workspace/compose/ClipReply.h"
#include "workspace/compose/MsgWin.h"
#include "workspace/options/AddrsDlg.h"
#include "workspace/pickers/OpenDlg.h"
#include "workspace/main/MainMDIUi.h"
#include "workspace/main/AboutDlg.h"
#include "workspace/text/NoteWin.h"
#include "workspace/text/ReportWin.h"
#include "workspace/send/SmtpDlg.h"
#include "workspace/text/TextFileWin.h"
#include "workspace/text/TextWin.h"
#include "workspace/setup/UPDateDlg.h"

#include "core/DbPath.h"
#include "core/GuiUtil.h"
#include "core/Mixmaster.h"
#include "core/PackDlg.h"
#include "core/PlugIns.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "platform/ByteText.h"

#include <QCoreApplication>

namespace workspace {

using namespace mainunits;

// The article flag picks both the stored default text and the window's kind. The text is read
// afresh from the database at each call, so a changed default shows in the next window.
void TMainForm::NewMessageClick(bool article)
{
    platform::TStringList lines;
    core::ReadDbStrings(lines, article ? core::kDbDefaultArticle : core::kDbDefaultMessage, Db());
    OpenComposeWindow(lines, "", "", "", article ? KindNewArticle : KindNewMessage, false);
}

void TMainForm::NewNoteClick()
{
    auto* note = new TNoteWin(this);
    note->SetCaption(core::kNewNote);
    ShowTextChild(note);
}

void TMainForm::CheckMailClick() { core::CallGetPop3Mail(this, this, 0); }

void TMainForm::OpenLogClick(std::string_view folder)
{
    // OpenStoredItem gets its own copy of the folder and fills in name and lines; a false result
    // or an empty name opens nothing.
    std::string used(folder), name;
    platform::TStringList lines;
    if (!OpenStoredItem(used, name, lines) || name.empty())
        return;
    ShowTextChild(new TReportWin(lines, this, name));
}

void TMainForm::PackClick() { core::PackDatabase(this); }

void TMainForm::AboutClick() { ShowAboutBox(this); }

void TMainForm::ShowStartDocument(const std::string& path) { ShowDocument(path); }

void TMainForm::OpenFromSection(const std::string& folder)
{
    std::string used = folder, name;
    platform::TStringList lines;
    if (!OpenStoredItem(used, name, lines) || name.empty())
        return;
    // The key is built from the folder as OpenStoredItem left it, not from the one asked for.
    OpenStoredEntry(used, name, lines);
}

// Queue entries leave the database and open as new messages without a key. Templates, drafts and
// notes stay stored, and their window gets the key. Any other folder opens nothing. The lines come
// by value because the queue branch cuts some off.
void TMainForm::OpenStoredEntry(const std::string& folder, const std::string& name, platform::TStringList lines)
{
    if (folder == core::kDbProblemsQueue || folder == core::kDbMailQueue) {
        // Only leading marker lines go: with two of them before "To: x", both are deleted and "To:
        // x" becomes lines[0], while a marker further down stays. The IsEmpty test must come
        // first, as the list may run out.
        while (!lines.IsEmpty() && platform::BeginsWith(lines[0], core::kWordWrapLine))
            lines.Delete(0);
        // The entry is deleted only once a window holds the text.
        QMdiSubWindow* compose = OpenComposeWindow(lines, "", "", "", KindNewMessage, true);
        if (!compose)
            return;
        // A null list deletes the entry.
        core::WriteDbStrings(Key(folder, name), nullptr, Db());
        QToolButton* button = folder == core::kDbMailQueue ? ui_->OpenQueueBtn : ui_->OpenProbsBtn;
        // Asked after the deletion, so taking the last entry disables the button.
        button->setEnabled(HasLines(folder));
        SetStatusText("Message removed from queue!");
        core::SoundBeep(0);
    } else if (folder == core::kDbTemplates) {
        OpenComposeWindow(lines, name, folder, Key(folder, name), KindTemplate, false);
    } else if (folder == core::kDbDrafts) {
        OpenComposeWindow(lines, name, folder, Key(folder, name), KindDraft, false);
    } else if (folder == core::kDbNotes) {
        auto* note = new TNoteWin(this);
        note->DbKey = Key(folder, name);
        note->LoadText(name, lines);
        note->Kind = KindStoredNote;
        ShowTextChild(note);
    }
}

void TMainForm::UpdateOnSendClick()
{
    ui_->ToolsUpdateOnSendItem->setChecked(!ui_->ToolsUpdateOnSendItem->isChecked());
    UpdateOnSendFollow();
}

// The menu item holds the state; the box and the stored setting are copied from it. Startup reads
// the same "1" or "0" back.
void TMainForm::UpdateOnSendFollow()
{
    const bool on = ui_->ToolsUpdateOnSendItem->isChecked();
    ui_->UpdateStatsBox->setChecked(on);
    core::PutSetting(core::kSetUpdateOnSend, on ? "1" : "0");
}

void TMainForm::UpdateBoxClick()
{
    // Acts only on a difference. With the item off and the box just ticked, the item flips on and
    // "1" is stored; a call caused by UpdateOnSendFollow setting the box finds both equal and
    // ends, so the two cannot toggle each other forever.
    if (ui_->UpdateStatsBox->isChecked() != ui_->ToolsUpdateOnSendItem->isChecked())
        UpdateOnSendClick();
}

void TMainForm::SendMailNowClick()
{
    // An active compose window takes precedence: its message is sent and the queue is left alone.
    QMdiSubWindow* child = ActiveChild();
    if (IsComposeWindow(child))
        SendThisMessage(child);
    else if (HasLines(core::kDbMailQueue))
        SendQueuedMail(peers_->smtp);
}

void TMainForm::SendTimerTimer()
{
    // Stopped before the send, which may run a nested event loop in which a further tick could
    // start a second one.
    ui_->SendTimer->stop();
    SendQueuedMail(peers_->smtp);
    SendToMain(UM_ENABLEUPDATEONSEND, core::HaveMixmaster() ? 1 : 0);
}

void TMainForm::RunTestHook()
{
    ui_->TestHookTimer->stop();
    const std::string file = core::ProgramDir() + std::string(core::kTestHookFile);
    // Startup saw the file when it started the timer, but it may be gone by now.
    if (!FileExistsHere(file))
        return;
    platform::TStringList lines;
    lines.LoadFromFile(file);
    OpenComposeWindow(lines, "", "", "", KindNewMessage, false);
}

void TMainForm::HelpUpdateClick()
{
    bool cancelled = false;
    const std::string setup = RunUpdateWizard(this, cancelled, peers_->ftp);
    // Kept before the cancel test, so each run of the wizard replaces the path of an earlier one.
    setupProgram_ = setup;
    if (cancelled) {
        show();
        raise();
        activateWindow();
        return;
    }
    // File > Exit's close; the window is hidden, so no last-window signal
    // ends the loop: end it here once the close went through.
    close();
    // closeEvent may refuse when a child does, so the outcome is checked before the loop is ended.
    if (ClosedFinally()) {
        QCoreApplication::exit(0);
        return;
    }
    // A child kept the window open: it comes back; the path still starts at exit.
    show();
    raise();
    activateWindow();
}

// Tools > Address Book: the picked addresses go into the active compose
// window's header.
void TMainForm::AddressBookClick()
{
    QMdiSubWindow* child = ActiveChild();
    const bool compose = IsComposeWindow(child);
    platform::TStringList picked;
    // The picker runs even without a compose window; its picks are then dropped.
    if (!PickAddresses(compose ? 2 : 3, picked) || !compose)
        return;
    TTextWin* window = AsTextWin(child);
    if (!window)
        return;
    // Painting is held back while the lines go in, and must be switched on again on every path
    // from here.
    setUpdatesEnabled(false);
    InsertAddressLines(*window->Editor(), picked);
    setUpdatesEnabled(true);
    PlaceCaret(child);
}

// File > New > Bug Report.
void TMainForm::NewBugReportClick()
{
    const std::string chosen = ChooseTemplate("Create Bug Report using...", 0);
    if (chosen.empty())
        return;
    platform::TStringList lines;
    core::ReadDbStrings(lines, chosen, Db());
    OpenComposeWindow(BugReportLines(lines), "", "", "", KindNewMessage, false);
}

} // namespace workspace
