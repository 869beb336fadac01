// Files opened "without sharing": an exclusive flock held for as long as the
// file is open, so a second open, in this process or another, fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace platform {

// The open exception; its text names the file.
class DbFileError : public std::runtime_error {
public:
    DbFileError(std::string fileName, const std::string& message)
        : std::runtime_error(message), fileName_(std::move(fileName))
    {
    }
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

class TLockedFile {
public:
    enum class Mode {
        OpenReadWrite, // the file must exist
        OpenRead,      // the file must exist; read only, still exclusive
        CreateAlways,  // created (mode 0600) or emptied
        OpenOrCreate,  // created (mode 0600) when missing, else kept
    };

    // Throws DbFileError when the file cannot be opened or is locked.
    TLockedFile(const std::string& path, Mode mode);
    ~TLockedFile();
    TLockedFile(TLockedFile&& other) noexcept;
    TLockedFile& operator=(TLockedFile&&) = delete;
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }
    // The file's fstat once the lock was held (and any truncation done).
    const struct stat& Opened() const { return opened_; }
    int64_t Size() const;
    bool Seek(int64_t position);
    int64_t Position() const;
    // Full reads and writes; the count actually moved is returned.
    size_t Read(void* data, size_t count);
    size_t Write(const void* data, size_t count);
    bool Truncate(int64_t size);
    bool Sync();
    void Close();

private:
    std::string path_;
    int fd_ = -1;
    struct stat opened_ {};
};

// Test seam: the Nth write from now (1 = the next) moves fewer bytes than
// asked; 0 switches it off.
void FailNthWrite(int n);

} // namespace platform
