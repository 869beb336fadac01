/*
 * Wraps the system calls of a file replacement, one step to a function. Each passes its outcome
 * through Told, which reports it to the active watch, if there is one, and hands the same result
 * back. A caller can still read errno after a failure, because each step keeps it across its own
 * clean-up and the watch's callback.
 */
#include "platform/DurableFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

DurableStepWatch*& ActiveWatch()
{
    static DurableStepWatch* watch = nullptr;
    return watch;
}

bool Told(DurableStep step, const std::string& path, const std::string& to, bool ok)
{
    if (const DurableStepWatch* watch = ActiveWatch()) {
        // The callback may make system calls of its own, which would overwrite the errno the
        // caller is about to read.
        const int error = errno;
        watch->Seen(DurableCall{step, path, to, ok});
        errno = error;
    }
    return ok;
}

std::string DirectoryOf(const std::string& path)
{
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDescriptor(int fd, bool data)
{
    int r;
    do
        r = data ? ::fdatasync(fd) : ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

} // namespace

const char* DurableStepName(DurableStep step)
{
    switch (step) {
    case DurableStep::SyncData: return "sync-data";
    case DurableStep::SyncDir: return "sync-dir";
    case DurableStep::Rename: return "rename";
    case DurableStep::Exchange: return "exchange";
    case DurableStep::Link: return "link";
    case DurableStep::Remove: return "remove";
    case DurableStep::Wipe: return "wipe";
    case DurableStep::Check: return "check";
    }
    return "?";
}

bool SyncFileData(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    bool ok = fd >= 0 && SyncDescriptor(fd, true);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return Told(DurableStep::SyncData, path, {}, ok);
}

bool SyncDirectoryOf(const std::string& path)
{
    const std::string dir = DirectoryOf(path);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // EINVAL is forgiven only from the sync itself; a directory that cannot be opened stays a
    // failure.
    bool ok = fd >= 0 && (SyncDescriptor(fd, false) || errno == EINVAL);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    return Told(DurableStep::SyncDir, dir, {}, ok);
}

bool RenameFile(const std::string& from, const std::string& to)
{
    return Told(DurableStep::Rename, from, to, ::rename(from.c_str(), to.c_str()) == 0);
}

bool ExchangeFiles(const std::string& a, const std::string& b)
{
    const bool ok = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    return Told(DurableStep::Exchange, a, b, ok);
}

bool LinkFile(const std::string& from, const std::string& to)
{
    return Told(DurableStep::Link, from, to, ::link(from.c_str(), to.c_str()) == 0);
}

bool RemoveFile(const std::string& path)
{
    return Told(DurableStep::Remove, path, {}, ::unlink(path.c_str()) == 0 || errno == ENOENT);
}

void NoteDurableStep(DurableStep step, const std::string& path, bool ok) { Told(step, path, {}, ok); }

// Watches nest: the newest one hears the steps, and its destructor puts the previous one back.
// They must therefore end in the reverse order of their creation.
DurableStepWatch::DurableStepWatch(std::function<void(const DurableCall&)> seen)
    : seen_(std::move(seen)), previous_(ActiveWatch())
{
    ActiveWatch() = this;
}

DurableStepWatch::~DurableStepWatch() { ActiveWatch() = previous_; }

} // namespace platform
