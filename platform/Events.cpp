/*
 * Drains the event queue, blocks the thread, or waits in a nested event loop.
 */
#include "platform/Events.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

namespace platform {

void ProcessPendingEvents()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

void Pause(int ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

void PauseRunningEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Event handlers run during this wait and may call back into the caller.
    loop.exec();
}

} // namespace platform
