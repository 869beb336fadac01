// Destroys files that held plain text: overwrites them in place in several
// passes, renames them to a name that tells nothing, and deletes them.
//
// The overwrite reaches the file's own blocks only where the file system
// writes in place; copy-on-write file systems (btrfs) and ext4 with
// data=journal give no such guarantee.
#pragma once

#include "core/LocalClock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace core {

inline constexpr int kWipeBlock = 32768;

// One block about to be written, for the write seam.
struct WipeBlock {
    int pass = 0; // 1-based
    int code = 0; // 0 = 0x00, 1 = 0xFF, 2 = 0x55, 3 = 0xAA, 4 = random byte
    int64_t offset = 0;
    unsigned char byte = 0;
    int length = 0;
};

// Writes one block at its offset; returns the bytes written.
using WipeWriter = std::function<ssize_t(int fd, const unsigned char* data, const WipeBlock& block)>;

struct WipeOptions {
    LocalClock clock;  // null: the local clock
    WipeWriter writer; // null: positional writes to the file
};

// 1 when the file was overwritten, renamed and deleted (a write error is
// reported in a box and still counts), 0 when it could not be opened.
int WipeFile(const std::string& name, int passes);
int WipeFile(const std::string& name, int passes, const WipeOptions& options);

// The time-based name a wiped file passes through: the directory, "hhnnss",
// 'X' until as long as the old full path, then ".tmp".
std::string WipeTempName(const std::string& fullPath, const LocalTime& time);

// Renames without ever replacing a file; *taken (when given) tells that the
// new name exists already.
bool RenameNoReplace(const std::string& from, const std::string& to, bool* taken = nullptr);

// The size in bytes, or -1 when there is no such file.
int64_t FileSizeByName(const std::string& name);

// The last-write time in nanoseconds since the epoch, 0 when there is no
// such file; meant for equality tests only.
int64_t FileModifiedTime(const std::string& name);

} // namespace core
