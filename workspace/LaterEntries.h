// Entry functions of windows and dialogs that later work brings. Until then
// each says in a box that its feature is not available yet and does nothing
// else; the queries answer as if the feature were absent.
#pragma once

#include "platform/StringList.h"

#include <functional>
#include <string>

class QMdiSubWindow;
class QPlainTextEdit;
class QWidget;

namespace workspace {

// The send session over "Mail Queue" and the pool.
bool SendQueuedMail();
// The open send window's transcript, or null.
QPlainTextEdit* SendWindowDisplay();

// The incoming-message window over a stored mailbox entry; false when
// none opened.
bool OpenIncomingMessage(const std::string& mailbox, const std::string& entryName);
// Test seam: while set, OpenIncomingMessage calls it instead.
void SetOpenIncomingHook(std::function<bool(const std::string&, const std::string&)> hook);

// Replies from the clipboard and the template chooser.
void ClipboardReply(bool askTemplate);
void ClipboardFollowup(bool askTemplate);
// The chosen template's name, or empty. kind 0: message templates.
std::string ChooseTemplate(const std::string& caption, int kind);

// The setup program to start after the window is gone, or empty.
std::string RunUpdateWizard(QWidget* owner, bool& cancelled);
// The Mixmaster setup wizard: 1 installed, 2 not.
int RunMixInstall();

} // namespace workspace
