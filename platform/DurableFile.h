// The durable steps of replacing a whole file: a file's data synced, a name
// made, changed or removed, a directory synced. Every whole-file replacement
// takes them through here, so the order can be watched and the files looked
// at between any two of them.
#pragma once

#include <functional>
#include <string>

namespace platform {

enum class DurableStep { SyncData, SyncDir, Rename, Exchange, Link, Remove, Wipe, Check };

// "sync-data", "sync-dir", "rename", "exchange", "link", "remove", "wipe", "check".
const char* DurableStepName(DurableStep step);

// One step as the watcher sees it: path, and for a rename, link or exchange
// the second name.
struct DurableCall {
    DurableStep step;
    std::string path;
    std::string to;
    bool ok = true;
};

// fdatasync of the file at path (opened read-only; a link is not followed).
bool SyncFileData(const std::string& path);

// fsync of the directory that holds path, so the names made, changed and
// removed in it survive a power cut. A directory that cannot be synced at
// all (EINVAL) counts as synced.
bool SyncDirectoryOf(const std::string& path);

// rename(2): to is replaced in one step.
bool RenameFile(const std::string& from, const std::string& to);

// Swaps the two names in one step (RENAME_EXCHANGE). errno EINVAL or ENOSYS
// when the file system cannot.
bool ExchangeFiles(const std::string& a, const std::string& b);

// A second name for the file (link(2)); never replaces.
bool LinkFile(const std::string& from, const std::string& to);

// unlink(2); true when the name is gone, or was not there.
bool RemoveFile(const std::string& path);

// Tells the watcher about a step taken elsewhere (a wipe, a check, a job's
// sync).
void NoteDurableStep(DurableStep step, const std::string& path, bool ok = true);

// Test seam: while one exists, it is told of every step once it has been
// taken.
class DurableStepWatch {
public:
    explicit DurableStepWatch(std::function<void(const DurableCall&)> seen);
    ~DurableStepWatch();
    DurableStepWatch(const DurableStepWatch&) = delete;
    DurableStepWatch& operator=(const DurableStepWatch&) = delete;

    void Seen(const DurableCall& call) const { seen_(call); }

private:
    std::function<void(const DurableCall&)> seen_;
    DurableStepWatch* previous_ = nullptr;
};

} // namespace platform
