#include "workspace/main/Application.h"

#include "core/Version.h"
#include "platform/MessageBox.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace workspace {

TLwApplication::TLwApplication(int& argc, char** argv) : QApplication(argc, argv) { SetProgramLook(); }

namespace {

// The application's style with each standard icon made once: Qt's styles
// build them anew from image files at every call, and every MDI child asks
// for six (its menu button and its system menu).
class TProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (option != nullptr) // an option may ask for another direction or state
            return QProxyStyle::standardIcon(which, option, widget);
        const int key = int(which) * 2 + (QGuiApplication::isRightToLeft() ? 1 : 0);
        auto known = icons_.constFind(key);
        if (known == icons_.constEnd())
            known = icons_.insert(key, QProxyStyle::standardIcon(which, nullptr, widget));
        return *known;
    }

    void unpolish(QApplication* application) override
    {
        icons_.clear();
        QProxyStyle::unpolish(application);
    }

private:
    mutable QHash<int, QIcon> icons_;
};

} // namespace

void SetProgramLook()
{
    if (!dynamic_cast<TProgramStyle*>(QApplication::style()))
        QApplication::setStyle(new TProgramStyle(QApplication::style()->name()));
    // Only a desktop's platform theme names the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (!paths.contains(dir + QStringLiteral("/icons")))
            paths << dir + QStringLiteral("/icons");
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mail-send")));
}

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

int programLock = -1;
std::string programLockPath;

enum class LockResult { Taken, Running, NoPermission, Failed };

// An flock held for the whole run: the system drops it when the program
// ends in any way, so a lock file left by a crash is simply taken over, and
// taking it costs no sync to the disk.
LockResult TakeLock(const std::string& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == EACCES || errno == EPERM || errno == EROFS ? LockResult::NoPermission : LockResult::Failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? LockResult::Running : LockResult::Failed;
        }
        // A program that ended meanwhile removed the file it held: its
        // name may now stand for another one.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const std::string owner = std::to_string(::getpid()) + "\n" + std::string(core::kProductName) + "\n" +
                QSysInfo::machineHostName().toStdString() + "\n";
            if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, owner.data(), owner.size(), 0) == ssize_t(owner.size())) {
                programLock = fd;
                return LockResult::Taken;
            }
            ::close(fd);
            return LockResult::Failed;
        }
        ::close(fd);
    }
    return LockResult::Failed;
}

} // namespace

bool LockProgramDir(const std::string& programDir)
{
    const std::string path = programDir + "LW.lock";
    const LockResult result = TakeLock(path);
    if (result == LockResult::Taken) {
        programLockPath = path;
        return true;
    }
    std::string text;
    if (result == LockResult::Running) {
        text = std::string(core::kProductName) + " is already running in " + programDir +
            "\n\nOnly one program at a time may use its data files. This one ends.";
    } else {
        text = "Cannot create the lock file " + path + " (" +
            (result == LockResult::NoPermission ? "permission denied" : "unknown error") + ").\n\n" +
            std::string(core::kProductName) + " ends without touching its data files.";
    }
    platform::ShowMessageBox(text, core::kProductName, platform::MB_OK | platform::MB_ICONERROR, nullptr);
    return false;
}

void UnlockProgramDir()
{
    if (programLock < 0)
        return;
    // Removed while still held, so no other program takes the name between.
    ::unlink(programLockPath.c_str());
    ::close(programLock);
    programLock = -1;
}

} // namespace workspace
