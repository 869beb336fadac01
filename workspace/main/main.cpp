// The program's entry: the application object with its exception box, the
// main window, the message loop, and what runs after the window is gone.
#include "workspace/main/Application.h"
#include "workspace/main/MainMDI.h"

#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/MessageBoxGui.h"
#include "platform/ProgramPaths.h"

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The updater's setup program, by its exact path: no shell, no command line.
void StartSetupProgram(const std::string& path)
{
    if (path.empty())
        return;
    QThread::msleep(200); // lets the process finish releasing its files
    QProcess::startDetached(platform::PathText(path), {});
}

// Test aid: LW_AUTOCLOSE_MS closes the main window that many milliseconds
// after it is shown, through the ordinary close.
int AutoCloseMs()
{
    const char* value = std::getenv("LW_AUTOCLOSE_MS");
    return value && *value ? std::atoi(value) : -1;
}

// SIGTERM, SIGHUP and SIGINT end the program through the main window's
// final close, so a decrypted database is secured and wiped, not left plain.
int signalPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

bool CatchEndSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
    return true;
}

// The pass phrase and the decrypted texts live in this process's memory:
// no core dump may carry them to disk.
void ForbidCoreDumps()
{
    const struct rlimit none {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    ForbidCoreDumps();
    workspace::TLwApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromLatin1(core::kProductName.data(), qsizetype(core::kProductName.size())));
    platform::InitProgramPaths();
    core::InitVersion();
    platform::InstallWidgetMessageBoxes();
    // Before the first dialog (the Mixmaster wizard, the pass phrase): a
    // signal is read in whatever loop runs, and ends the program at once.
    std::unique_ptr<QSocketNotifier> endSignals;
    if (CatchEndSignals()) {
        endSignals = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(endSignals.get(), &QSocketNotifier::activated, &app, [] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
            if (workspace::TMainForm* form = workspace::MainForm())
                form->EndSession(); // does not return
            workspace::UnlockProgramDir();
            ::_exit(0);
        });
    }
    if (!workspace::LockProgramDir(platform::Program().programDir))
        return 1;

    std::string setup;
    try {
        auto* form = new workspace::TMainForm;
        switch (form->Started()) {
        case workspace::TMainForm::StartResult::Exit0:
            // Ends at once: nothing is stored, closed or released.
            delete form;
            return 0;
        case workspace::TMainForm::StartResult::QuitAfterInstall: delete form; break;
        case workspace::TMainForm::StartResult::Run: {
            form->show();
            if (const int ms = AutoCloseMs(); ms >= 0)
                QTimer::singleShot(ms, form, [form] { form->close(); });
            QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
            app.exec();
            // An end of the loop without the window's own close still closes it.
            if (!form->ClosedFinally())
                form->close();
            setup = form->SetupProgram();
            delete form;
            break;
        }
        }
    } catch (const std::exception& e) {
        workspace::ShowEndingException(e.what());
        workspace::ReleaseModules();
        return 0;
    } catch (...) {
        workspace::ShowEndingException(nullptr);
        workspace::ReleaseModules();
        return 0;
    }
    workspace::ReleaseModules();
    // The setup program replaces this program's files and may start it again.
    if (!setup.empty())
        workspace::UnlockProgramDir();
    StartSetupProgram(setup);
    return 0;
}
