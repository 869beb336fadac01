#include "core/Wiper.h"

#include "core/FolderCache.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core {

namespace {

// Row n holds the wipe code of each of its n passes.
constexpr std::array<std::array<int, 10>, 10> kPassTable = {{
    {4},
    {0, 4},
    {0, 1, 4},
    {0, 1, 0, 4},
    {0, 1, 0, 1, 4},
    {0, 1, 0, 1, 0, 4},
    {0, 1, 0, 1, 0, 1, 4},
    {4, 0, 1, 0, 1, 3, 2, 4},
    {4, 0, 1, 0, 1, 3, 2, 3, 4},
    {4, 0, 1, 0, 1, 3, 2, 3, 2, 4},
}};

// Indexed by codes 0 to 3. Code 4 has no byte here, so the code must be tested before the lookup.
constexpr unsigned char kPatternByte[4] = {0x00, 0xFF, 0x55, 0xAA};

void Box(const std::string& text) { platform::CoreMessageBox(text, kProductName); }

// One pwrite may write less than asked, so the loop goes on from where it stopped, and it retries
// after a signal. A result below block.length tells the caller that the block is incomplete.
ssize_t WriteAt(int fd, const unsigned char* data, const WipeBlock& block)
{
    ssize_t done = 0;
    while (done < block.length) {
        ssize_t n = ::pwrite(fd, data + done, static_cast<size_t>(block.length - done), block.offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Opens for overwriting in place: never truncated, never through a symbolic
// link, only a regular file, and only when nobody holds it without sharing.
// size is the open file's own, -1 for a file created here (nothing to
// overwrite, but the name still goes through the rename and delete).
int OpenForWiping(const std::string& name, int64_t& size)
{
    size = -1;
    bool created = false;
    int fd = platform::OpenPrivateFile(name, O_WRONLY);
    if (fd < 0 && errno == ENOENT) {
        fd = platform::OpenPrivateFile(name, O_WRONLY | O_CREAT | O_EXCL);
        created = true;
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. The lock is kept until
    // WipeFile() closes the descriptor.
    if (::fstat(fd, &st) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    if (!created)
        size = static_cast<int64_t>(st.st_size);
    return fd;
}

std::string TimeDigits(const LocalTime& t)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d%02d%02d", t.hour % 100, t.minute % 100, t.second % 100);
    return digits;
}

} // namespace

bool RenameNoReplace(const std::string& from, const std::string& to, bool* taken)
{
    bool ignored = false;
    if (!taken)
        taken = &ignored;
    *taken = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        *taken = true;
        return false;
    }
    // Other errors are final. *taken stays false for them, which makes WipeFile() stop trying new
    // names.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) {
        *taken = errno == EEXIST;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// For /home/a/letter.txt at 14:25:30 the directory and digits make 14 characters and the old path
// has 18, so four X follow: /home/a/142530XXXX.tmp. A base that is already as long gets none.
std::string WipeTempName(const std::string& fullPath, const LocalTime& time)
{
    size_t slash = fullPath.rfind('/');
    std::string base = (slash == std::string::npos ? std::string() : fullPath.substr(0, slash + 1)) + TimeDigits(time);
    if (base.size() < fullPath.size())
        base.append(fullPath.size() - base.size(), 'X');
    return base + ".tmp";
}

int WipeFile(const std::string& name, int passes) { return WipeFile(name, passes, WipeOptions{}); }

int WipeFile(const std::string& name, int passes, const WipeOptions& options)
{
    // Folder names read from the file go with it.
    WipeFolderCache(name);
    const LocalClock clock = options.clock ? options.clock : LocalClock(LocalNow);
    const WipeWriter writer = options.writer ? options.writer : WipeWriter(WriteAt);

    std::vector<unsigned char> buffer;
    try {
        buffer.resize(kWipeBlock + 1);
    } catch (const std::bad_alloc&) {
        Box("Out of memory!");
        return 0;
    }

    int64_t n = -1;
    const int fd = OpenForWiping(name, n);
    if (fd < 0) {
        Box("Unable to open " + name + " for wiping!");
        return 0;
    }

    const LocalTime seedTime = clock();
    std::minstd_rand random(static_cast<unsigned>(seedTime.second) ^
                            (static_cast<unsigned>(seedTime.hundredths) << 11));
    if (passes < 1 || passes > 10)
        passes = 10;

    const auto& row = kPassTable[passes - 1];
    for (int pass = 0; pass < passes; ++pass) {
        const int code = row[pass];
        if (code < 4)
            std::memset(buffer.data(), kPatternByte[code], kWipeBlock);
        for (int64_t offset = 0; n >= 0 && offset <= n; offset += kWipeBlock) {
            if (code == 4)
                std::memset(buffer.data(), static_cast<int>(random() % 256), kWipeBlock);
            WipeBlock block{pass + 1, code, offset, buffer[0], kWipeBlock};
            if (writer(fd, buffer.data(), block) != kWipeBlock) {
                Box("Error writing to " + name + "!");
                break;
            }
        }
        // Each pass must reach the disk before the next one overwrites it.
        ::fdatasync(fd);
    }
    ::close(fd);

    std::error_code ec;
    const std::string full = std::filesystem::absolute(name, ec).string();
    const std::string first = WipeTempName(ec ? name : full, clock());
    const std::string stem = first.substr(0, first.size() - 4);
    std::string temp = first;
    bool renamed = false;
    for (int attempt = 1; attempt <= 64; ++attempt) {
        bool taken = false;
        renamed = RenameNoReplace(name, temp, &taken);
        if (renamed || !taken)
            break;
        // That name belongs to another file: a longer one, still unused.
        temp = stem + std::string(static_cast<size_t>(attempt), 'X') + ".tmp";
    }
    if (platform::PathTaken(name))
        ::unlink(name.c_str());
    if (renamed && platform::PathTaken(temp))
        ::unlink(temp.c_str());
    return 1;
}

int64_t FileSizeByName(const std::string& name)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t FileModifiedTime(const std::string& name)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return 0;
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace core
