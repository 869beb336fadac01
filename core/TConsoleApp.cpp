#include "core/TConsoleApp.h"

#include "platform/Events.h"
#include "platform/Names.h"
#include "platform/ProgramPaths.h"
#include "platform/Registry.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace core {

namespace {

// The longest wait of one pass. It bounds how long events, progress and the cancel flag go
// unattended while a child is silent.
constexpr int kPassMs = 100;
constexpr int kChunk = 1023;
constexpr int kPipeHint = 2'500'000;

// Children whose exit status was not collected by their run. RunAndCapture adds to the list and
// ReapAbandonedChildren removes from it; there is no lock around it.
std::vector<pid_t>& Abandoned()
{
    static std::vector<pid_t> pids;
    return pids;
}

// Signals the parent blocks or ignores must not reach the child's program.
void ResetSignals(posix_spawnattr_t& attr)
{
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, whereas handlers are reset by it, so these are put
    // back to their default action explicitly. The empty mask set below does the same for blocked
    // signals.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Starts the program with an argument vector. With outFd >= 0 its standard
// input is /dev/null and its output and errors go to outFd. No other
// descriptor of ours reaches it. An errno value, 0 on success.
int Spawn(const CommandLine& command, int outFd, pid_t* pid)
{
    // An empty vector has no element 0, so this test must come before anything that uses
    // command[0].
    if (command.empty() || command[0].empty())
        return ENOENT;
    std::string program = ResolveProgram(command[0]);
    std::vector<char*> argv;
    // The pointers borrow the strings of command, which must stay unchanged until the spawn call
    // returns. Element 0 keeps the caller's spelling even when ResolveProgram found a full path.
    for (const std::string& arg : command)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    // File actions run in the order they were added. Closing from 3 upwards must come last,
    // because outFd has to be open while it is copied to 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ResetSignals(attr);

    // A name that still has no '/' was not found in the program directory, so posix_spawnp
    // searches PATH for it.
    bool searchPath = program.find('/') == std::string::npos;
    int err = searchPath ? posix_spawnp(pid, program.c_str(), &actions, &attr, argv.data(), environ)
                         : posix_spawn(pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

// A descriptor that becomes readable when the process ends, or -1.
int ProcessFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // On failure syscall gives -1, the same answer as a build without the call. Callers then poll
    // no descriptor at all, and the wait becomes a plain 100 ms sleep.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Reaps a child left running by a cancel as soon as it ends, from the event
// loop, without waiting for it. Takes over processFd; false when there is no
// event loop to watch it from (the next run reaps it then).
bool ReapWhenItEnds(int processFd)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A QSocketNotifier works only in a thread with an event loop, and its parent must live in the
    // same thread, hence the comparison with the application's thread.
    if (processFd < 0 || !app || QThread::currentThread() != app->thread())
        return false;
    auto* notifier = new QSocketNotifier(processFd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, processFd] {
        // The descriptor stays readable once the process has ended, so the notifier is switched
        // off first or it would fire again. It is deleted later because this code runs inside its
        // own signal.
        notifier->setEnabled(false);
        ReapAbandonedChildren();
        ::close(processFd);
        notifier->deleteLater();
    });
    return true;
}

// A normal exit gives its own code, so 3 stays 3. A death by signal gives 128 plus the signal
// number, so signal 9 becomes 137. Other states give 1.
uint32_t ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 1;
}

// The number of bytes that can be read without blocking. A failed query counts as 0, which ends
// the caller's drain loop.
int BytesWaiting(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

} // namespace

// The list is borrowed and must outlive the run. It may be null, in which case AddLine discards
// the text.
TConsoleApp::TConsoleApp(CommandLine command, TStringList* lines, int showWindow)
    : showWindow_(showWindow), command_(std::move(command)), lines_(lines)
{
}

TConsoleApp::~TConsoleApp() = default;

void TConsoleApp::AddLine(std::string line)
{
    if (lines_)
        lines_->Add(line);
}

uint32_t TConsoleApp::Fail(std::string_view what)
{
    AddLine(std::string(what));
    return kRunFailed;
}

// Splits the bytes at LF and drops CR and NUL. An unfinished line waits in pending_ for the next
// call, so "ab\r\ncd" adds "ab" and keeps "cd". End of file and read errors both return false.
bool TConsoleApp::ReadPipeChunk(int fd)
{
    char buf[kChunk];
    ssize_t n;
    do {
        // A signal can interrupt the read before data arrives; that is no end of output, so it is
        // tried again.
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    for (ssize_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (c == '\0' || c == '\r')
            continue;
        if (c == '\n') {
            AddLine(std::move(pending_));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            pending_.clear();
        } else {
            pending_ += c;
        }
    }
    return n == kChunk;
}

// Each pass waits, asks for the child's status, advances the progress, looks at the cancel flag
// and then drains the pipe. The loop ends when the child ends, a wait fails or the caller cancels.
uint32_t TConsoleApp::RunAndCapture()
{
    (void)showWindow_; // no console windows on Linux
    ReapAbandonedChildren();
    pending_.clear();
    waitStatus_ = 0;
    exitCode_ = 0;

    int fds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of programs started elsewhere in the process; the copies
    // that dup2 makes for our child do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Fail("CreatePipe Error: " + LastErrorText());
    if (fds[0] < 0 || fds[1] < 0)
        return Fail("CreatePipe Error: Not a valid Handle for STDIN/STDOUT");
    // Only a hint: the pipe is drained every pass whatever its size.
    if (fcntl(fds[0], F_SETPIPE_SZ, kPipeHint) < 0)
        fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);

    pid_t pid = 0;
    int err = Spawn(command_, fds[1], &pid);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        // posix_spawn returns its error instead of setting errno, and the close above may change
        // errno, so it is set just before LastErrorText reads it.
        errno = err;
        return Fail("CreateProcess Error: " + LastErrorText());
    }

    int processFd = ProcessFd(pid);
    bool reaped = false;
    for (;;) {
        platform::ProcessPendingEvents();

        // One pass: the process ends or 100 ms go by. Output does not end a
        // pass, so the bar keeps time however much the program writes; the
        // pipe is drained after the wait.
        pollfd watch{processFd, POLLIN, 0};
        const int polled = ::poll(&watch, processFd >= 0 ? 1 : 0, kPassMs);
        int status = 0;
        // An interrupted poll is not a failure, so the child is still asked. waitpid gives 0 while
        // it runs and its pid once it has ended, which also collects the status.
        pid_t waited = (polled < 0 && errno != EINTR) ? -1 : ::waitpid(pid, &status, WNOHANG);
        if (waited < 0) {
            AddLine("WaitForSingle Error: " + LastErrorText());
            waitStatus_ = kWaitFailed;
            // Callers that test only the exit-code half must see a failure too.
            if ((exitCode_ & 0xFFFF) == 0)
                exitCode_ = 0xFFFF;
            break;
        }
        const bool ended = waited == pid;
        reaped = ended;
        waitStatus_ = ended ? kWaitObject0 : kWaitTimeout;

        if (progress_) {
            int next = progress_->Position() + 1;
            // After 100 the display goes back to 20, so a long run cycles between 20 and 100.
            progress_->SetPosition(next > 100 ? 20 : next);
        }

        if (cancel_ && *cancel_) {
            // The program keeps running and no exit code is read; a cancelled
            // run never reads as finished, however soon the program ended.
            waitStatus_ = kWaitTimeout;
            break;
        }

        platform::ProcessPendingEvents();
        // The read end is blocking, so only bytes known to be waiting are read. Draining in
        // running passes keeps the child from stalling on a full pipe. In the last pass, the
        // status was taken before this loop, so what the child wrote before ending is already in
        // the pipe.
        while (BytesWaiting(fds[0]) > 0) {
            platform::ProcessPendingEvents();
            ReadPipeChunk(fds[0]);
        }

        exitCode_ = ended ? ExitCodeOf(status) : kStillActive;
        if (ended)
            break;
    }

    // Reached unreaped after a cancel or a failed wait. If the notifier takes the descriptor over,
    // it also closes it, so it must not be closed here as well.
    if (!reaped) {
        Abandoned().push_back(pid);
        if (ReapWhenItEnds(processFd))
            processFd = -1;
    }
    if (processFd >= 0)
        ::close(processFd);
    ::close(fds[0]);
    pending_.clear();
    // Exit code 3 after a normal end gives 0x00030000. A cancel in the first pass gives
    // 0x00000102, and after a completed pass 0x01030102, as the exit code is then kStillActive.
    return ((exitCode_ & 0xFFFF) << 16) | (waitStatus_ & 0xFFFF);
}

uint32_t RunConsoleProgram(const CommandLine& command, TStringList* lines, int showWindow, TProgress* progress,
                           const bool* cancel)
{
    TConsoleApp app(command, lines, showWindow);
    app.SetProgress(progress);
    app.SetCancel(cancel);
    return app.RunAndCapture();
}

int ReapAbandonedChildren()
{
    auto& pids = Abandoned();
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t pid) {
                                  int status = 0;
                                  pid_t r = ::waitpid(pid, &status, WNOHANG);
                                  return r == pid || (r < 0 && errno == ECHILD);
                              }),
               pids.end());
    return static_cast<int>(pids.size());
}

std::string ResolveProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const std::string& dir = platform::Program().programDir;
    if (!dir.empty()) {
        std::string candidate = platform::AddBackslash(dir) + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return program;
}

// The child shares our standard input and output. Its pid does not enter the Abandoned list, so
// collecting its status is left to the caller, as StartProgramAndWait does.
pid_t StartProgram(const CommandLine& command, int showWindow)
{
    (void)showWindow;
    ReapAbandonedChildren();
    pid_t pid = 0;
    return Spawn(command, -1, &pid) == 0 ? pid : 0;
}

uint32_t StartProgramAndWait(const CommandLine& command, int showWindow)
{
    pid_t pid = StartProgram(command, showWindow);
    if (pid == 0)
        return kRunFailed;
    const int processFd = ProcessFd(pid);
    uint32_t result = kRunFailed;
    for (;;) {
        pollfd watch{processFd, POLLIN, 0};
        ::poll(&watch, processFd >= 0 ? 1 : 0, kPassMs);
        int status = 0;
        pid_t waited = ::waitpid(pid, &status, WNOHANG);
        platform::ProcessPendingEvents();
        if (waited == pid) {
            result = kWaitObject0;
            break;
        }
        // Any failure but an interruption leaves the result at kRunFailed. The child's own exit
        // code is not passed on.
        if (waited < 0 && errno != EINTR)
            break;
    }
    if (processFd >= 0)
        ::close(processFd);
    return result;
}

std::string LastErrorText()
{
    const int e = errno;
    char buf[256];
    return strerror_r(e, buf, sizeof buf);
}
} // namespace core
