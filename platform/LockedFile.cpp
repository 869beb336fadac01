/*
 * Opens a file under an exclusive lock and keeps descriptor and lock together until Close or
 * destruction. The constructor either yields an open, locked file or throws DbFileError. Reads and
 * writes loop until the full count has moved, so a short count means end of file or an error.
 * FailNthWrite sets a process-wide counter that Write consults through AllowedWrite.
 */
#include "platform/LockedFile.h"

#include "platform/PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int& WritesUntilFault()
{
    static int n = 0;
    return n;
}

// The count a write may move: short when the test seam says so.
size_t AllowedWrite(size_t count)
{
    int& n = WritesUntilFault();
    if (n <= 0)
        return count;
    // After FailNthWrite(2) the first write passes whole and the second moves half, 5 bytes of 10;
    // the counter is then 0 and later writes are whole again.
    if (--n == 0)
        return count / 2;
    return count;
}

std::string OpenFailureText(const std::string& path, bool creating, int error)
{
    return std::string(creating ? "Cannot create file \"" : "Cannot open file \"") + path + "\". " +
        std::strerror(error);
}

} // namespace

void FailNthWrite(int n) { WritesUntilFault() = n; }

TLockedFile::TLockedFile(const std::string& path, Mode mode) : path_(path)
{
    const bool creating = mode == Mode::CreateAlways || mode == Mode::OpenOrCreate;
    int flags = mode == Mode::OpenRead ? O_RDONLY : O_RDWR;
    if (creating)
        flags |= O_CREAT;
    // No link followed, only a regular file, mode 0600 whatever it had.
    // Locked before any truncation, so a file in use is never emptied.
    fd_ = OpenPrivateFile(path, flags, LOCK_EX | LOCK_NB, &opened_);
    if (fd_ < 0) {
        // A lock held elsewhere shows up as EWOULDBLOCK; it is worded as EBUSY, so the message
        // speaks of a busy file.
        const int error = errno;
        throw DbFileError(path, OpenFailureText(path, creating, error == EWOULDBLOCK ? EBUSY : error));
    }
    // opened_ was filled before the truncation, so it is read again to show the emptied file.
    if (mode == Mode::CreateAlways && (::ftruncate(fd_, 0) != 0 || ::fstat(fd_, &opened_) != 0)) {
        // Saved before close can change it. The descriptor must be closed here, since the
        // destructor does not run when the constructor throws.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw DbFileError(path, OpenFailureText(path, true, error));
    }
}

TLockedFile::~TLockedFile() { Close(); }

TLockedFile::TLockedFile(TLockedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), opened_(other.opened_)
{
    // Without this both objects would close the same descriptor, and the lock would go with the
    // first of them.
    other.fd_ = -1;
}

void TLockedFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_); // releases the lock
        fd_ = -1;
    }
}

int64_t TLockedFile::Size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

bool TLockedFile::Seek(int64_t position) { return position >= 0 && ::lseek(fd_, position, SEEK_SET) == position; }

int64_t TLockedFile::Position() const { return ::lseek(fd_, 0, SEEK_CUR); }

size_t TLockedFile::Read(void* data, size_t count)
{
    size_t done = 0;
    auto* p = static_cast<char*>(data);
    while (done < count) {
        ssize_t r = ::read(fd_, p + done, count - done);
        if (r < 0 && errno == EINTR)
            continue;
        // 0 is the end of the file, a negative value an error; both end the loop with the bytes
        // read so far.
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

size_t TLockedFile::Write(const void* data, size_t count)
{
    const size_t allowed = AllowedWrite(count);
    size_t done = 0;
    auto* p = static_cast<const char*>(data);
    while (done < allowed) {
        ssize_t w = ::write(fd_, p + done, allowed - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    return done;
}

// The file position stays where it was, even when it now lies past the end.
bool TLockedFile::Truncate(int64_t size) { return ::ftruncate(fd_, size) == 0; }

bool TLockedFile::Sync() { return ::fdatasync(fd_) == 0; }

} // namespace platform
