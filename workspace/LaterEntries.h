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

// The setup program to start after the window is gone, or empty.
std::string RunUpdateWizard(QWidget* owner, bool& cancelled);
// The Mixmaster setup wizard: 1 installed, 2 not.
int RunMixInstall();

} // namespace workspace
