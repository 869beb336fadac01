// Folders and entries inflated once in this thread, kept while their database
// file is unchanged: the file's identity, size, change times and header are
// checked at every open, and any change this process did not make itself
// drops them. When the file was left so recently that a later change could
// carry the same times, each folder is used only while its record's bytes on
// disk are the ones it was read from, and entries are read from the disk.
// Writes of this process replace the folders they rewrite and drop the
// records they give back. Memory is bounded;
// bytes are zeroed when they leave the cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct stat;

namespace core {

// A folder's names and offsets as read; never changed once shared.
struct TFolderData {
    std::string text;    // each name followed by CR LF
    std::string offsets; // 4 little-endian bytes per name
    // Where each name starts, and the end: built at the first need, as
    // the slots are (a folder read for one lookup needs neither).
    mutable std::vector<uint32_t> starts;
    mutable bool startsBuilt = true;
    const std::vector<uint32_t>& Starts() const;
    int count = 0;
    unsigned char head[16] = {}; // the block's size prefix and the record head
    std::string record;          // the record's bytes as on disk, to check it against
    // Open addressing over folded names, built at the second lookup (a
    // folder read to be changed is looked up once): index + 1.
    mutable std::vector<uint32_t> slots;
    mutable int lookups = 0;
    // With room for the line starts and the lookup slots, which come later.
    size_t Bytes() const { return text.capacity() + offsets.capacity() + record.capacity() + 12 * (size_t(count) + 1); }
    ~TFolderData();
};

// An entry's bytes as a read handed them out; never changed once shared.
struct TEntryData {
    std::string bytes;
    unsigned char header[4] = {}; // the record's, as stored
    int32_t storedLength = 0;     // as on disk
    int32_t uncompressedLength = 0;
    int32_t block = 0; // the block's whole size
    size_t Bytes() const { return bytes.capacity() + sizeof(TEntryData); }
    ~TEntryData();
};

class TFolderCacheFile;

// The file's cache after the open of fd (st: its fstat), emptied when the
// file changed.
TFolderCacheFile* FolderCacheOpen(const std::string& fileName, int fd, const struct stat& st, int32_t root,
                                  int32_t end);
// The header as this process left the file, when the file's marks (st:
// its fstat) show it cannot have changed since: the open need not read it.
bool FolderCacheHeader(const std::string& fileName, const struct stat& st, int32_t& root, int32_t& end);
// Remembers the file as this process leaves it; wrote: anything was written
// to it since the open.
void FolderCacheClose(TFolderCacheFile* file, int fd, int32_t root, int32_t end, bool wrote);
std::shared_ptr<const TFolderData> FolderCacheFind(TFolderCacheFile* file, int32_t offset);
// True when the file's marks are as left but a change in the same moment
// would not show in them: each folder must then match its bytes on disk.
bool FolderCacheMustCheck(TFolderCacheFile* file);
// The top folder's record offset that the root block at root holds, as read before.
bool FolderCacheTop(TFolderCacheFile* file, int32_t root, int32_t& record);
void FolderCacheSetTop(TFolderCacheFile* file, int32_t root, int32_t record);
void FolderCachePut(TFolderCacheFile* file, int32_t offset, std::shared_ptr<const TFolderData> data);
// The entry kept at offset; only while FolderCacheMustCheck is false.
std::shared_ptr<const TEntryData> FolderCacheFindEntry(TFolderCacheFile* file, int32_t offset);
void FolderCachePutEntry(TFolderCacheFile* file, int32_t offset, std::shared_ptr<const TEntryData> data);
// Drops whatever is kept at offset, folder or entry.
void FolderCacheErase(TFolderCacheFile* file, int32_t offset);
// Drops every folder of the file (all files for an empty name), zeroed.
void WipeFolderCache(const std::string& fileName = {});
// Only the benchmark switches it off, to time the store without it.
void SetFolderCache(bool on);
bool FolderCacheOn();
// Test seams: the bytes held for a file, and a margin for change times in
// nanoseconds instead of the file system's (INT64_MIN: the file system's
// again; a negative one trusts every change time).
size_t FolderCacheBytes(const std::string& fileName);
void SetFolderCacheMargin(int64_t ns);
// Test seam: the file's marks other than its identity taken as unchanged, so
// only the comparison of each record with its bytes on disk is left.
void SetFolderCacheMarksIgnored(bool ignored);

} // namespace core
