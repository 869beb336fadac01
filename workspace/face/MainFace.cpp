/*
 * Holds the pointer to the registered main window and passes messages and store changes on to it,
 * doing nothing or giving 0 or null while none is registered. SendToMain calls Perform directly,
 * while PostToMain queues the call and watches both the main window's widget and, for UM_SENDNOW,
 * the compose window.
 */
#include "workspace/face/MainFace.h"

#include "platform/Dates.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace workspace {

namespace {

TMainFace* theFace = nullptr;

} // namespace

TMainFace* MainFace() { return theFace; }

void RegisterMainFace(TMainFace* face) { theFace = face; }

QWidget* MainWidget() { return theFace ? theFace->Widget() : nullptr; }

intptr_t SendToMain(int msg, intptr_t wParam, intptr_t lParam)
{
    return theFace ? theFace->Perform(msg, wParam, lParam) : 0;
}

void PostToMain(int msg, intptr_t wParam, intptr_t lParam)
{
    if (!theFace)
        return;
    TMainFace* face = theFace;
    QPointer<QWidget> target(face->Widget());
    // The window in L may be closed before the message arrives.
    QPointer<QWidget> window;
    if (msg == UM_SENDNOW && lParam)
        window = reinterpret_cast<QWidget*>(lParam);
    QMetaObject::invokeMethod(
        target.data(),
        [face, target, window, msg, wParam, lParam]() {
            if (!target)
                return;
            intptr_t l = lParam;
            // Just UM_SENDNOW has its pointer watched. Another message gets lParam as it was
            // posted, so whatever that points to must live until the dispatch.
            if (msg == UM_SENDNOW)
                l = window ? reinterpret_cast<intptr_t>(window.data()) : 0;
            face->Perform(msg, wParam, l);
        },
        Qt::QueuedConnection);
}

void TellMailboxChanged(const std::string& mailbox)
{
    if (theFace)
        theFace->MailboxChanged(mailbox);
}

void TellStoredEntryMoved(const std::string& oldKey, const std::string& newKey)
{
    if (theFace)
        theFace->StoredEntryMoved(oldKey, newKey);
}

std::string DateStamp(const QDateTime& when) { return platform::CLocaleDateText(when, u"MMM dd, yyyy HH:mm:ss (ddd)"); }

} // namespace workspace
