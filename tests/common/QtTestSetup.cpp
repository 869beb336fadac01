// Linked into every Qt test.
//
// A modal that nothing answers would keep its test in exec() until ctest
// kills the whole binary: the modal watchdog fails that test and closes it.
//
// QtTest's watchdog is a QThread: its wait() returns before the thread has
// run its thread-local clean-up, and a process that exits in that window
// shows LeakSanitizer the thread's data (152 bytes) as lost. At exit, give
// threads started since the application object a moment to end, so the leak
// check sees a settled process.
#include "tests/common/ModalWait.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

int ThreadCount()
{
    std::error_code error;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

int threadsAtStart = 0;

void AwaitLateThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (ThreadCount() > threadsAtStart && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RecordThreads()
{
    threadsAtStart = ThreadCount();
    // Registered after the sanitizer's own handler, so it runs before the check.
    std::atexit(AwaitLateThreads);
}

void StartModalWatchdog()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    auto watchdog = std::make_shared<testutil::TModalWatchdog>();
    QObject::connect(timer, &QTimer::timeout, [watchdog] { watchdog->Poll(); });
    timer->start(50);
}

void AtStartup()
{
    RecordThreads();
    StartModalWatchdog();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(AtStartup)
