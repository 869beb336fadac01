// One folder of a database file: its names, each with the record offset it
// leads to, alive for one operation. The names are kept as the folder's own
// text (each name followed by CR LF) beside the array of offsets, so a lookup
// scans bytes and an edit splices them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataBuf.h"
#include "core/FileManBlocks.h"

namespace core {

struct TFolderData;

class TFMindex {
public:
    // Loads the folder of that name inside parent, or the top folder when
    // parent is null or the name is empty. A record that is no folder, or
    // that does not fit the file, leaves the folder empty, Loaded() false
    // and the manager's code at 2.
    TFMindex(TFileManager& manager, TFMindex* parent, std::string_view name);
    ~TFMindex();
    TFMindex(const TFMindex&) = delete;
    TFMindex& operator=(const TFMindex&) = delete;

    // The list of names with their record offsets.
    int Count() const { return count_; }
    std::string Name(int i) const;
    int32_t Offset(int i) const;
    void SetName(int i, std::string_view name);
    void SetOffset(int i, int32_t offset);
    // The first name equal to name without regard to case, or -1.
    int IndexOf(std::string_view name) const;
    int Add(std::string_view name, int32_t offset);
    void Delete(int i);
    void Sort();

    int32_t EntryOffset(std::string_view name) const;
    int32_t StoredLengthOf(std::string_view name);
    int RecordType(std::string_view name);
    int32_t SetEntryOffset(std::string_view name, int32_t offset);

    int32_t WriteFolderRecord();
    int32_t SaveFolder();
    // The bytes read into buffer, or null when buffer is null or the name
    // has no readable record (the buffer is then emptied on a read error).
    const unsigned char* ReadFolderEntry(std::string_view name, TDataBuf* buffer);
    // One lookup: reads the name's record into buffer when it stores bytes;
    // otherwise the buffer stays as it was. The stored length read, or 0.
    int32_t ReadStoredEntry(std::string_view name, TDataBuf& buffer);
    int32_t WriteFolderEntry(std::string_view name, TDataBuf* buffer, bool save);

    // The folder's names as stored: each followed by CR LF (no NUL).
    std::string_view Text() const { return TextRef(); }
    const std::string& OwnName() const { return ownName_; }
    int32_t OwnOffset() const { return ownOffset_; }
    TFMindex* Parent() const { return parent_; }
    TFileManager& Manager() const { return manager_; }
    bool Loaded() const { return loaded_; }

private:
    struct RecordHead {
        unsigned char header[4];
        int32_t storedLength;
        int32_t uncompressedLength;
        int32_t payloadSize;
    };

    bool ReadRecordHead(int32_t offset, RecordHead& head);
    bool ReadRecordHead(int32_t offset, RecordHead& head, std::vector<unsigned char>& raw, bool whole);
    bool ReadRecordData(int32_t offset, RecordHead& head, std::vector<unsigned char>& raw);
    bool ReadRecordAt(int32_t offset, TDataBuf& buffer, RecordHead& head);
    bool LoadRecord(int32_t offset);
    // The folder at offset as an earlier operation read or wrote it, when
    // the file still holds that record; false leaves the folder empty.
    bool TakeCached(int32_t offset);
    void KeepInCache(const unsigned char prefix[16], std::string_view record);
    // An entry's bytes at offset as an earlier read handed them out, into
    // buffer with the record's head; false leaves both as they were.
    bool TakeCachedEntry(int32_t offset, TDataBuf& buffer, RecordHead& head);
    void KeepEntry(int32_t offset, const RecordHead& head, const TDataBuf& buffer);
    // Local copies of shared names before they change.
    void Unshare();
    const std::string& TextRef() const;
    const std::string& OffsetsRef() const;
    const std::vector<uint32_t>& StartsRef() const;
    int32_t StoreRecord(const unsigned char* bytes, size_t size);
    // Byte range of name i in the text, its CR LF excluded.
    std::pair<size_t, size_t> Span(int i) const;

    TFileManager& manager_;
    TFMindex* parent_;
    std::string ownName_;
    int32_t ownOffset_ = -1;
    bool loaded_ = true;
    int count_ = 0;
    std::string text_;
    std::string offsets_;                       // 4 little-endian bytes per name
    mutable std::vector<uint32_t> starts_;      // where each name starts, and the text's end
    mutable bool startsBuilt_ = true;           // false until a read folder's starts are needed
    std::shared_ptr<const TFolderData> shared_; // in place of the three above while unchanged
};

// Folder names as stored: each followed by CR LF, then one NUL.
std::string FolderText(const TFMindex& folder);
// The names of a folder's data up to the first NUL; empty names are kept.
std::vector<std::string> SplitFolderNames(std::string_view data);

} // namespace core
