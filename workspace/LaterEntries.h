// Entry functions of windows and dialogs that later work brings. Until then
// each says in a box that its feature is not available yet and does nothing
// else; the queries answer as if the feature were absent.
#pragma once

#include "platform/StringList.h"

#include <string>

class QMdiSubWindow;
class QPlainTextEdit;
class QWidget;

namespace workspace {

// Compose window: a new one over the lines, with its entry name, mailbox
// name, database key and kind set as the main window's commands set them;
// modified marks the editor modified. Null when none could be opened.
QMdiSubWindow* OpenComposeWindow(const platform::TStringList& lines, const std::string& entryName,
                                 const std::string& mailbox, const std::string& dbKey, int kind,
                                 bool modified);
bool IsComposeWindow(const QMdiSubWindow* child);
// The compose window's own commands.
void SendThisMessage(QMdiSubWindow* compose);
void QueueThisMessage(QMdiSubWindow* compose);
void SaveAsTemplate(QMdiSubWindow* compose);
void SaveAsDefaultMessage(QMdiSubWindow* compose);
void SaveAsDefaultArticle(QMdiSubWindow* compose);
void PlaceCaret(QMdiSubWindow* compose);

// The send session over "Mail Queue" and the pool.
void SendQueuedMail();
// The open send window's transcript, or null.
QPlainTextEdit* SendWindowDisplay();

// The Open dialog over the database: true when an entry was chosen; folder
// comes back as the folder finally used.
bool OpenStoredItem(std::string& folder, std::string& name, platform::TStringList& lines);

// Mailboxes.
QMdiSubWindow* OpenMailboxWindow(const std::string& mailbox);
// Reloads the mailbox window's grid and selects the first of its trailing new messages.
void ShowNewMessages(QMdiSubWindow* mailboxWindow);
// Asks for a name when none is given; the created name, or empty.
std::string CreateMailbox(const std::string& name);
void RunMailboxesDialog();
void OpenIncomingMessage(const std::string& mailbox, const std::string& entryName);

// Replies from the clipboard and the template chooser.
void ClipboardReply(bool askTemplate);
void ClipboardFollowup(bool askTemplate);
// The chosen template's name, or empty. kind 0: message templates.
std::string ChooseTemplate(const std::string& caption, int kind);

void RunHttpDocumentTool(QWidget* owner, int interactive);
// The setup program to start after the window is gone, or empty.
std::string RunUpdateWizard(QWidget* owner, bool& cancelled);
// The Mixmaster setup wizard: 1 installed, 2 not.
int RunMixInstall();

} // namespace workspace
