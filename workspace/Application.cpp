/*
 * Sets up the Qt application's look, reports errors in message boxes and keeps a second program
 * off the same data folder. LockProgramDir holds its lock in a file-wide pointer until
 * UnlockProgramDir or the end of the process, so it belongs before the first use of the data
 * files.
 */
#include "workspace/Application.h"

#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"

#include <QIcon>
#include <QStringList>
#include <QLockFile>

#include <exception>
#include <memory>

namespace workspace {

TLwApplication::TLwApplication(int& argc, char** argv) : QApplication(argc, argv) { SetProgramLook(); }

void SetProgramLook()
{
    // Only a desktop's platform theme names the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    // An unset or empty variable falls back to the two standard XDG data folders.
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (!paths.contains(dir + QStringLiteral("/icons")))
            paths << dir + QStringLiteral("/icons");
    // The search paths and the theme name must be set before fromTheme looks up the window icon.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
}

// Qt does not support exceptions passing through its event loop, so they end here; false reports
// the event as not handled.
bool TLwApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

void ShowException(const char* what)
{
    // The pointer is tested before its first character, so null and empty text both become
    // "Unknown error".
    platform::ShowMessageBox(what && *what ? what : "Unknown error", core::kProductName,
                             platform::MB_OK | platform::MB_ICONERROR, nullptr);
}

void ShowEndingException(const char* what)
{
    const std::string text = std::string(what && *what ? what : "Unknown error") + "\n\n" +
                             std::string(core::kProductName) + " cannot go on and ends now.";
    platform::ShowMessageBox(text, core::kProductName, platform::MB_OK | platform::MB_ICONERROR, nullptr);
}

namespace {

std::unique_ptr<QLockFile> programLock;

} // namespace

bool LockProgramDir(const std::string& programDir)
{
    // The name is appended directly, so programDir must end with a slash.
    const std::string path = programDir + "LW.lock";
    auto lock = std::make_unique<QLockFile>(platform::PathText(path));
    // Stale only when its program is gone, never by age: a run may last days.
    lock->setStaleLockTime(0);
    // A wait of 0 tries once and returns at once.
    if (lock->tryLock(0)) {
        // The lock has to outlive this function: left in the local pointer, it would be released
        // on return.
        programLock = std::move(lock);
        return true;
    }
    std::string text;
    if (lock->error() == QLockFile::LockFailedError) {
        text = std::string(core::kProductName) + " is already running in " + programDir +
               "\n\nOnly one program at a time may use its data files. This one ends.";
    } else {
        text = "Cannot create the lock file " + path + " (" +
               (lock->error() == QLockFile::PermissionError ? "permission denied" : "unknown error") + ").\n\n" +
               std::string(core::kProductName) + " ends without touching its data files.";
    }
    platform::ShowMessageBox(text, core::kProductName, platform::MB_OK | platform::MB_ICONERROR, nullptr);
    return false;
}

// Destroying the QLockFile releases it; with no lock held this does nothing.
void UnlockProgramDir() { programLock.reset(); }

} // namespace workspace
