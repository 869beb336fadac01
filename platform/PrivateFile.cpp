#include "platform/PrivateFile.h"

#include "platform/DurableFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Continues after a partial write: if 3 of 10 bytes went out, the next call starts at byte 3 with
// 7 left. Empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A return of 0 sets no errno, so EIO gives the caller a reason.
            if (w == 0)
                errno = EIO;
            return false;
        }
        done += size_t(w);
    }
    return true;
}

// "<dir>/.<name>.<12 hex digits>.tmp": hidden, beside the target, so the
// rename never crosses a file system.
std::string TempNameFor(const std::string& path)
{
    uint64_t r = 0;
    // The fallback mixes the process id with a stack address. A name that is already taken is
    // still caught by O_EXCL in WritePrivateFile.
    if (::getrandom(&r, sizeof r, 0) != sizeof r)
        r = uint64_t(::getpid()) * 0x9E3779B97F4A7C15ull ^ uint64_t(reinterpret_cast<uintptr_t>(&r));
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFull));
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + suffix;
}

mode_t PrivateMode(bool executable) { return executable ? 0700 : 0600; }

// Opens path without following a link (O_NONBLOCK: a FIFO does not stall
// the open), lets change pick the new mode from the old one, and sets it
// through the descriptor. The close counts as part of the change.
bool ChangeMode(const std::string& path, mode_t (*change)(const struct stat&, bool), bool executable)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        error = EINVAL;
    else if (const mode_t mode = change(st, executable); mode == mode_t(-1))
        error = EINVAL;
    else if (::fchmod(fd, mode) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    errno = error;
    return error == 0;
}

// Replaces path, or with replace false takes only a free name, as the two
// whole-file writes promise.
bool WriteThroughTemporary(const std::string& path, std::string_view bytes, mode_t mode, bool replace)
{
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The umask can only narrow the mode; fchmod makes it exact.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fdatasync(fd) == 0;
    int error = errno;
    NoteDurableStep(DurableStep::SyncData, temp, ok);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && replace && RenameFile(temp, path))
        return SyncDirectoryOf(path);
    if (ok && !replace && LinkFile(temp, path)) {
        // The new name holds the bytes; the temporary name must still go.
        if (!RemoveFile(temp)) {
            error = errno;
            RemoveFile(path);
            errno = error;
            return false;
        }
        return SyncDirectoryOf(path);
    }
    if (ok)
        error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

} // namespace

bool WritePrivateFile(const std::string& path, std::string_view bytes, bool executable)
{
    return WriteThroughTemporary(path, bytes, PrivateMode(executable), true);
}

bool CreatePrivateFile(const std::string& path, std::string_view bytes)
{
    return WriteThroughTemporary(path, bytes, PrivateMode(false), false);
}

bool MakePrivate(const std::string& path, bool executable)
{
    return ChangeMode(
        path,
        [](const struct stat& st, bool program) { return S_ISDIR(st.st_mode) ? mode_t(0700) : PrivateMode(program); },
        executable);
}

bool AddOwnerRunBit(const std::string& path)
{
    return ChangeMode(
        path,
        [](const struct stat& st, bool) {
            return S_ISREG(st.st_mode) ? mode_t((st.st_mode & 07777) | S_IXUSR) : mode_t(-1);
        },
        false);
}

int OpenPrivateFile(const std::string& path, int flags) { return OpenPrivateFile(path, flags, 0, nullptr); }

int OpenPrivateFile(const std::string& path, int flags, int lock, struct stat* opened)
{
    // Truncation waits until the file is known to be a regular file, and
    // O_NONBLOCK keeps a FIFO at the name from stalling the open.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    int error = 0;
    bool changed = false;
    if (lock != 0 && ::flock(fd, lock) != 0)
        error = errno;
    else if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if ((st.st_mode & 07777) != 0600 && !(changed = ::fchmod(fd, 0600) == 0) &&
             !(errno == EPERM && (flags & O_ACCMODE) == O_RDONLY))
        error = errno; // another user's file may still be read as it is
    else if (truncate && !(changed = ::ftruncate(fd, 0) == 0))
        error = errno;
    else if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags & ~(O_TRUNC | O_NONBLOCK)) != 0)
        error = errno; // F_SETFL leaves the access mode alone: one call, no F_GETFL
    else if (opened && changed && ::fstat(fd, &st) != 0)
        error = errno;
    if (error == 0) {
        if (opened)
            *opened = st;
        return fd;
    }
    ::close(fd);
    errno = error;
    return -1;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    // A directory gives false here but true from PathTaken.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathTaken(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace platform
