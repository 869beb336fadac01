// One open database file: the header, the free-space list and the block
// allocator. Writes are crash-safe: within an outermost operation nothing that
// the file on disk still uses is written over, and the operation becomes the
// file's state only with the final 8-byte header write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/LockedFile.h"

struct stat;

namespace core {

class TFileManager;
class TFolderCacheFile;
struct TFolderData;

// Error codes of every database operation.
constexpr int DbOk = 0;
constexpr int DbWriteError = 1;
constexpr int DbReadError = 2;
constexpr int DbSeekError = 3;
// A rename onto a name the folder already holds, refused; nothing written.
constexpr int DbNameTaken = 4;

// File layout constants.
constexpr int32_t MagicLength = 38;
constexpr int32_t HeaderOffset = 38; // root offset, then end of used space
constexpr int32_t FirstBlockOffset = 46;
std::string_view DbMagic(); // "lwdb1", 32 'x', LF

// The free blocks of a file: block starts and whole sizes, ascending.
class TFreeList {
public:
    // The start of the front of the first block of at least w bytes, or -1.
    int32_t TakeFirstFit(int32_t w);
    // Gives a block back, joined to the blocks it touches.
    void Release(int32_t s, int32_t w);
    // True when [s, s + w) overlaps a listed block.
    bool Overlaps(int32_t s, int32_t w) const;

    // Read and written at the manager's current position.
    bool Load(TFileManager& manager);
    bool Save(TFileManager& manager) const;

    int Count() const { return static_cast<int>(starts_.size()); }
    int32_t Start(int i) const { return starts_.at(size_t(i)); }
    int32_t Size(int i) const { return sizes_.at(size_t(i)); }
    // Bytes the list takes in the file.
    int64_t StoredSize() const { return 4 + 8 * int64_t(starts_.size()); }
    void Clear();

private:
    friend class TFileManager;
    void RemoveLast();
    std::vector<int32_t> starts_;
    std::vector<int32_t> sizes_;
};

class TFileManager {
public:
    // Opens the file without sharing, or creates it; throws
    // platform::DbFileError when it cannot, or when the file is damaged.
    explicit TFileManager(const std::string& fileName);
    // With create false, a missing file is not created: the open throws.
    TFileManager(const std::string& fileName, bool create);
    ~TFileManager();
    TFileManager(const TFileManager&) = delete;
    TFileManager& operator=(const TFileManager&) = delete;

    // Brackets a piece of work. Within it the first error code sticks; when
    // the outermost one ends, whatever it wrote becomes the file's state at
    // once (synced, header last), or, after an error or an exception, none of
    // it. Bulk callers hold one around many folder changes.
    class TOperation {
    public:
        explicit TOperation(TFileManager& manager);
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;
        // Ends the operation now (the outermost one commits) and returns the
        // manager's error code.
        int Finish();

    private:
        void End(bool unwinding);
        TFileManager& manager_;
        int exceptions_;
        bool open_ = true;
    };

    // Payload offset of a new block of n payload bytes, or -1.
    int32_t AllocateBlock(int32_t n);
    // Gives a block back; -1 and the root block are ignored.
    void ReleaseBlock(int32_t payloadOffset);
    // The blocks this operation gives back are overwritten with zeros once
    // its commit is on the disk (for secrets: costs one more write and sync).
    void WipeReleasedAtCommit() { wipeReleased_ = true; }
    // Points the root block at the top folder's record (a new root block
    // while the file's own one is still in use on disk).
    bool SetTopRecord(int32_t recordOffset);
    // The top folder's record offset, -1 when there is none.
    bool ReadTopRecord(int32_t& recordOffset);

    bool SeekTo(int64_t offset);
    bool ReadBytes(void* destination, int32_t n);
    // Writes only into blocks allocated in the current operation.
    bool WriteBytes(const void* source, int32_t n);
    bool ReadInt32(int32_t& value);
    bool WriteInt32(int32_t value);

    int32_t RootOffset() const { return root_; }
    int32_t EndOfUsedSpace() const { return end_; }
    int ErrorCode() const { return error_; }
    const std::string& FileName() const { return file_.Path(); }
    int64_t FileSize() const { return file_.Size(); }
    // The blocks free for the next allocation.
    const TFreeList& FreeList();

    // Notes an error code; within an operation the first one stays.
    void NoteError(int code) { Fail(code); }

    // True when a record of len bytes at offset lies inside one allocated
    // block of the used space; the block's payload size is returned.
    bool PayloadFits(int32_t offset, int64_t len, int32_t* payloadSize = nullptr);
    // Reads the block at offset, checked as PayloadFits does, with at least
    // the first want bytes of its payload into out (all of it for -1); out
    // may hold more. Two reads at most; the file position is not used. With
    // ahead false the first read takes no more than the prefix and want.
    bool ReadPayload(int32_t offset, int32_t want, std::vector<unsigned char>& out, int32_t& payloadSize,
                     bool ahead = true);
    // n bytes at offset; code 2 when they are not all there.
    bool ReadAt(int64_t offset, void* destination, size_t n);

    // The folders of this file kept from earlier operations, or null.
    TFolderCacheFile* FolderCache() const { return cache_; }
    // A folder record written in this operation: kept once it commits.
    void NoteFolderWritten(int32_t offset, std::shared_ptr<const TFolderData> data);
    // True for a block allocated in the operation that is still open.
    bool FreshRecord(int32_t payloadOffset) const { return fresh_.count(payloadOffset - 4) != 0; }
    // A record taken from the cache counts as read for the free-list checks.
    void NoteRecordRead(int32_t offset, int32_t blockSize) { CheckNotFree(offset - 4, blockSize); }

    // The two fdatasync calls of every commit. Only the benchmark (to show
    // their cost) and the fuzz target (for speed) switch them off.
    static void SetSyncs(bool on);

private:
    friend class TFreeList;
    void Fail(int code);
    void BeginFileStep();
    void ValidateOpened(const struct stat& st);
    void EnsureFreeList();
    int32_t Allocate(int32_t n);
    void CheckNotFree(int32_t s, int32_t w);
    void Touch();
    void Commit();
    void Rollback();
    bool WriteRaw(int64_t at, const void* source, size_t n);
    bool WriteHeaderOf(int32_t root, int32_t end);
    bool ReleaseAny(int32_t payloadOffset);
    bool InFreshBlock(int64_t at, int64_t n) const;
    void WipeReleased(const TFreeList& released, int64_t listStart, int64_t listEnd);

    platform::TLockedFile file_;
    int64_t position_ = 0;
    int32_t root_ = -1;
    int32_t end_ = FirstBlockOffset;
    int error_ = DbOk;
    int depth_ = 0;

    // What the file on disk holds: header and the free list's place.
    int32_t diskRoot_ = -1;
    int32_t diskEnd_ = FirstBlockOffset;
    int64_t diskListSize_ = 4;

    bool listLoaded_ = false;
    bool dirty_ = false;
    bool listMoved_ = false;                          // the first append moved past the old list
    TFreeList freeList_;                              // free now: free on disk and not taken, or fresh and given back
    TFreeList pending_;                               // given back, still used on disk until the commit
    bool wipeReleased_ = false;                       // zero pending_ after this operation's commit
    TFreeList committedFree_;                         // the list on disk, for a rollback
    std::map<int32_t, int32_t> fresh_;                // blocks allocated in this operation
    std::vector<std::pair<int32_t, int32_t>> walked_; // blocks read before the list was loaded
    TFolderCacheFile* cache_ = nullptr;
    bool wrote_ = false;
    // Folder records released (no data) and written, in order, until the commit.
    std::vector<std::pair<int32_t, std::shared_ptr<const TFolderData>>> cacheSteps_;
};

} // namespace core
