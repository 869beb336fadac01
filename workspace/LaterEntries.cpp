#include "workspace/LaterEntries.h"

#include "platform/MessageBox.h"

#include <string_view>

namespace workspace {

namespace {

void NotYet(std::string_view feature)
{
    platform::CoreMessageBox(std::string(feature) + " is not available yet.", "Lanternwick",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
}

} // namespace

QMdiSubWindow* OpenComposeWindow(const platform::TStringList&, const std::string&,
                                 const std::string&, const std::string&, int, bool)
{
    NotYet("The compose window");
    return nullptr;
}

bool IsComposeWindow(const QMdiSubWindow*) { return false; }
void SendThisMessage(QMdiSubWindow*) { NotYet("Sending"); }
void QueueThisMessage(QMdiSubWindow*) { NotYet("The mail queue"); }
void SaveAsTemplate(QMdiSubWindow*) { NotYet("Saving as a template"); }
void SaveAsDefaultMessage(QMdiSubWindow*) { NotYet("Saving the default message"); }
void SaveAsDefaultArticle(QMdiSubWindow*) { NotYet("Saving the default article"); }
void PlaceCaret(QMdiSubWindow*) {}

void SendQueuedMail() { NotYet("Sending queued mail"); }
QPlainTextEdit* SendWindowDisplay() { return nullptr; }

bool OpenStoredItem(std::string&, std::string&, platform::TStringList&)
{
    NotYet("The Open dialog");
    return false;
}

QMdiSubWindow* OpenMailboxWindow(const std::string&)
{
    NotYet("The mailbox window");
    return nullptr;
}

void ShowNewMessages(QMdiSubWindow*) {}

std::string CreateMailbox(const std::string&)
{
    NotYet("Creating a mailbox");
    return {};
}

void RunMailboxesDialog() { NotYet("The Mailboxes dialog"); }
void OpenIncomingMessage(const std::string&, const std::string&) { NotYet("The message window"); }
void ClipboardReply(bool) { NotYet("Replying from the clipboard"); }
void ClipboardFollowup(bool) { NotYet("Following up from the clipboard"); }

std::string ChooseTemplate(const std::string&, int)
{
    NotYet("Choosing a template");
    return {};
}

void RunHttpDocumentTool(QWidget*, int) { NotYet("Fetching remailer documents"); }

std::string RunUpdateWizard(QWidget*, bool& cancelled)
{
    NotYet("The update wizard");
    cancelled = true;
    return {};
}

int RunMixInstall() { return 2; }

} // namespace workspace
