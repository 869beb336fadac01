// What the windows see of the main window: the messages they send it and the
// few questions they ask. The main window registers itself here, so no room
// needs its class.
#pragma once

#include "core/HostMessages.h"

#include <QDateTime>

#include <cstdint>
#include <string>
#include <string_view>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

namespace workspace {

using core::WM_USER;
using enum core::HostMessage;
using core::ParamText;
using core::TextParam;
using core::TMessage;

class TMainFace {
public:
    // The main window itself: the owner of boxes and dialogs.
    virtual QWidget* Widget() = 0;
    virtual QMdiArea* MdiArea() const = 0;
    // Adds a child (a QMdiSubWindow with WA_DeleteOnClose) and shows it.
    virtual QMdiSubWindow* AddChild(QMdiSubWindow* child) = 0;
    virtual QMdiSubWindow* ActiveChild() const = 0;
    // A window hands over its Edit menu once; while that window is the
    // active child, its menu stands in the menu bar instead of the frame's.
    virtual void RegisterEditMenu(QMdiSubWindow* child, QMenu* editMenu, QAction* cut, QAction* copy,
                                  QAction* paste) = 0;
    // 1 when the test-hook file existed at start.
    virtual unsigned char TestFlag() const = 0;
    // A synchronous send through the main window's message dispatch.
    virtual intptr_t Perform(int msg, intptr_t wParam, intptr_t lParam) = 0;

    // The store changed under the open windows: the mailbox's window reloads;
    // the windows on a moved entry (or below it) follow its new key.
    virtual void MailboxChanged(const std::string& mailbox) = 0;
    virtual void StoredEntryMoved(const std::string& oldKey, const std::string& newKey) = 0;
    // The open window of the mailbox, or null.
    virtual QWidget* MailboxWindow(std::string_view mailbox) const = 0;

protected:
    ~TMainFace() = default;
};

// The one main window of the process; null before it is made and after it
// is gone.
TMainFace* MainFace();
void RegisterMainFace(TMainFace* face);
// The main window as the owner of boxes and dialogs, or null.
QWidget* MainWidget();

// A synchronous send: the main window's dispatch runs inside this call.
// 0 when there is no main window.
intptr_t SendToMain(int msg, intptr_t wParam = 0, intptr_t lParam = 0);

// A post: the dispatch runs later from the event loop. For UM_SENDNOW, L is
// the compose window (a QWidget*); when that window is gone before delivery,
// the message arrives with L = 0.
void PostToMain(int msg, intptr_t wParam = 0, intptr_t lParam = 0);

// The main window is told of the store's changes; nothing without one.
void TellMailboxChanged(const std::string& mailbox);
void TellStoredEntryMoved(const std::string& oldKey, const std::string& newKey);

// A log entry's name stamp, "mmm dd, yyyy hh:nn:ss (ddd)" with English names.
std::string DateStamp(const QDateTime& when);

} // namespace workspace
