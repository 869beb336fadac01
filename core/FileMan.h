// One open database file: the header, the free-space list and the block
// allocator. The chief header of the database store; it brings in the
// records, folders, the path interface and the settings list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LockedFile.h"

namespace core {

class TFileManager;

// Error codes of every database operation.
constexpr int DbOk = 0;
constexpr int DbWriteError = 1;
constexpr int DbReadError = 2;
constexpr int DbSeekError = 3;

// File layout constants.
constexpr int32_t MagicLength = 38;
constexpr int32_t HeaderOffset = 38;   // root offset, then end of used space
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
    int32_t Start(int i) const { return starts_.at(i); }
    int32_t Size(int i) const { return sizes_.at(i); }
    void Clear();

private:
    friend class TFileManager;
    std::vector<int32_t> starts_;
    std::vector<int32_t> sizes_;
};

class TFileManager {
public:
    // Opens the file without sharing, or creates it; throws
    // platform::DbFileError when it cannot, or when the file is damaged.
    explicit TFileManager(const std::string& fileName);
    ~TFileManager();
    TFileManager(const TFileManager&) = delete;
    TFileManager& operator=(const TFileManager&) = delete;

    // Within one operation the first error code sticks; the outermost scope
    // starts the operation with code 0. Outside any scope every file
    // operation starts afresh.
    class TOperation {
    public:
        explicit TOperation(TFileManager& manager);
        ~TOperation();
        TOperation(const TOperation&) = delete;
        TOperation& operator=(const TOperation&) = delete;

    private:
        TFileManager& manager_;
    };

    // Payload offset of a new block of n payload bytes, or -1.
    int32_t AllocateBlock(int32_t n);
    // Gives a block back; -1 and the root block are ignored.
    void ReleaseBlock(int32_t payloadOffset);

    bool SeekTo(int64_t offset);
    bool ReadBytes(void* destination, int32_t n);
    bool WriteBytes(const void* source, int32_t n);
    bool ReadInt32(int32_t& value);
    bool WriteInt32(int32_t value);

    int32_t RootOffset() const { return root_; }
    int32_t EndOfUsedSpace() const { return end_; }
    int ErrorCode() const { return error_; }
    const std::string& FileName() const { return file_.Path(); }
    int64_t FileSize() const { return file_.Size(); }
    const TFreeList& FreeList() const { return freeList_; }

    // Notes an error code; within an operation the first one stays.
    void NoteError(int code) { Fail(code); }

    // True when a record of len bytes at offset lies inside one allocated
    // block of the used space; the block's payload size is returned.
    bool PayloadFits(int32_t offset, int64_t len, int32_t* payloadSize = nullptr);

    bool WriteMagic();
    bool ReadHeader();
    bool WriteHeader();
    bool LoadFreeList();
    bool SaveFreeList();

private:
    void Fail(int code);
    void BeginFileStep();
    void ValidateOpened();
    bool ReturnSpace(int32_t s, int32_t w);

    platform::TLockedFile file_;
    TFreeList freeList_;
    int32_t root_ = -1;
    int32_t end_ = FirstBlockOffset;
    int error_ = DbOk;
    int depth_ = 0;
};

} // namespace core

#include "core/DataBuf.h"
#include "core/FMindex.h"
#include "core/DbPath.h"
#include "core/Settings.h"
