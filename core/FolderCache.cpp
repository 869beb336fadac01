/*
 * Keeps decoded folder and entry records in memory between openings of a database file, one cache
 * per thread, found by file name and record offset. FolderCacheOpen compares a stamp of the file
 * (identity, size, times, header values) with the one FolderCacheClose left, and drops the file's
 * records when they differ. Close also judges whether the file's times are old enough for an equal
 * stamp to prove it unchanged. If not, the next opening sets mustCheck, which holds back entries
 * and the top record, while folders are still handed out. Records of all files share one recency
 * list, trimmed from its old end.
 */
#include "core/FolderCache.h"

#include <climits>
#include <ctime>
#include <list>
#include <map>
#include <string.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unordered_map>

#include "platform/Secrets.h"

namespace core {

namespace {

// At most this much is held for all files of the thread.
constexpr size_t kCacheBytes = size_t(32) << 20;

// Change times this close to the moment the file was left cannot tell a
// later change from the last one seen. File systems that keep coarse times
// get a wide margin.
constexpr int64_t kFineMarginNs = 50'000'000;
constexpr int64_t kCoarseMarginNs = 3'000'000'000;

bool& On()
{
    static bool on = true;
    return on;
}

int64_t Ns(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// INT64_MIN means no override, so MarginFor picks the margin by file system.
int64_t& MarginSeam()
{
    static int64_t margin = INT64_MIN;
    return margin;
}

int64_t MarginFor(int fd)
{
    if (MarginSeam() != INT64_MIN)
        return MarginSeam();
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return kCoarseMarginNs;
    // f_type is signed on some platforms; the unsigned cast lets a number with bit 31 set, such as
    // the f2fs one, still match its case.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0x794C7630: // overlay
    case 0x2FC12FC1: // zfs
    case 0xF2F52010: // f2fs
        return kFineMarginNs;
    default: return kCoarseMarginNs;
    }
}

bool& MarksIgnored()
{
    static bool ignored = false;
    return ignored;
}

// The default size of -1 equals no real file's size, so a fresh or reset stamp fails the
// comparison at the next opening.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = -1;
    int64_t mtime = 0;
    int64_t ctime = 0;
    int32_t root = -1;
    int32_t end = -1;
    bool trusted = false;

    // trusted is left out on purpose: equal stamps keep the records, and the flag then decides
    // whether they need checking.
    bool Same(const Stamp& o) const
    {
        if (MarksIgnored())
            return dev == o.dev && ino == o.ino && size != -1 && o.size != -1;
        return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && ctime == o.ctime &&
            root == o.root && end == o.end;
    }
};

void StampFrom(const struct stat& st, int32_t root, int32_t end, Stamp& s)
{
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = Ns(st.st_mtim);
    s.ctime = Ns(st.st_ctim);
    s.root = root;
    s.end = end;
}

bool StampOf(int fd, int32_t root, int32_t end, Stamp& s)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    StampFrom(st, root, end, s);
    return true;
}

// One record kept: a folder's names or an entry's bytes.
struct Entry {
    int32_t offset;
    std::shared_ptr<const TFolderData> folder;
    std::shared_ptr<const TEntryData> entry;
    // Exactly one of the two pointers is set; its address identifies the record in Cache::owner.
    const void* Key() const { return folder ? static_cast<const void*>(folder.get()) : entry.get(); }
    size_t Bytes() const { return folder ? folder->Bytes() : entry->Bytes(); }
};

} // namespace

// Runs when the last shared_ptr goes, so a record dropped from the cache stays intact for a caller
// that still holds it.
TFolderData::~TFolderData()
{
    // Names may be what the user filed messages under.
    platform::WipeBytes(text.data(), text.size());
}

TEntryData::~TEntryData() { platform::WipeBytes(bytes.data(), bytes.size()); }

class TFolderCacheFile {
public:
    std::string name;
    Stamp stamp;
    int64_t margin = kCoarseMarginNs;
    int32_t topRoot = -1; // the root block whose record offset is known
    int32_t topRecord = -1;
    bool mustCheck = false;
    std::unordered_map<int32_t, std::list<Entry>::iterator> folders; // and entries
};

namespace {

// Every kept record has one node in lru, one iterator in its file's folders, one owner item and
// its share of bytes; the four must change together. Nothing is erased from files, so pointers to
// its values stay valid.
struct Cache {
    std::map<std::string, TFolderCacheFile> files;
    std::list<Entry> lru; // most recent first
    std::map<const void*, TFolderCacheFile*> owner;
    size_t bytes = 0;

    void Drop(TFolderCacheFile& file, int32_t offset)
    {
        auto it = file.folders.find(offset);
        if (it == file.folders.end())
            return;
        // Size and key are read through the list node, so both steps must come before lru.erase.
        bytes -= it->second->Bytes();
        owner.erase(it->second->Key());
        lru.erase(it->second);
        file.folders.erase(it);
    }
    void DropAll(TFolderCacheFile& file)
    {
        file.topRoot = -1;
        while (!file.folders.empty())
            Drop(file, file.folders.begin()->first);
    }
    void Trim()
    {
        // The newest record is at the front and at most 8 MiB, so it is never trimmed by its own
        // Put. With 31 MiB held, adding 3 MiB makes 34, and records leave from the back until 32
        // or less remain.
        while (bytes > kCacheBytes && !lru.empty()) {
            const Entry& last = lru.back();
            Drop(*owner.at(last.Key()), last.offset);
        }
    }
    void Put(TFolderCacheFile& file, Entry entry)
    {
        // Whatever was kept at this offset goes first, even when the new record is then found too
        // large to keep.
        Drop(file, entry.offset);
        if (entry.Bytes() > kCacheBytes / 4)
            return;
        bytes += entry.Bytes();
        owner[entry.Key()] = &file;
        // Copied out because entry is moved from on the next line.
        const int32_t offset = entry.offset;
        lru.push_front(std::move(entry));
        file.folders[offset] = lru.begin();
        Trim();
    }
    const Entry* Find(TFolderCacheFile& file, int32_t offset)
    {
        auto it = file.folders.find(offset);
        if (it == file.folders.end())
            return nullptr;
        // splice relinks the node without invalidating iterators, so the one stored in folders
        // still holds.
        lru.splice(lru.begin(), lru, it->second);
        return &*it->second;
    }
};

// No locking is needed, but a TFolderCacheFile pointer must be used only on the thread that opened
// it.
Cache& TheCache()
{
    thread_local Cache cache;
    return cache;
}

} // namespace

TFolderCacheFile* FolderCacheOpen(const std::string& fileName, int fd, const struct stat& st, int32_t root, int32_t end)
{
    if (!On())
        return nullptr;
    Cache& cache = TheCache();
    TFolderCacheFile& file = cache.files[fileName];
    file.name = fileName;
    Stamp now;
    StampFrom(st, root, end, now);
    if (!file.stamp.Same(now)) {
        cache.DropAll(file);
        file.margin = MarginFor(fd);
    }
    // Reads the flag from the last close, so it must precede the assignment of the new stamp. It
    // then holds for this whole opening.
    file.mustCheck = !file.stamp.trusted;
    file.stamp = now;
    file.stamp.trusted = false; // until the file is left again
    return &file;
}

// Supplies root and end from the last close without reading the file. It has to be asked before
// FolderCacheOpen, which clears the flag it depends on.
bool FolderCacheHeader(const std::string& fileName, const struct stat& st, int32_t& root, int32_t& end)
{
    if (!On() || MarksIgnored())
        return false;
    Cache& cache = TheCache();
    const auto it = cache.files.find(fileName);
    if (it == cache.files.end() || !it->second.stamp.trusted)
        return false;
    const Stamp& left = it->second.stamp;
    Stamp now;
    // The remembered root and end are put into both stamps, so only identity, size and times can
    // differ.
    StampFrom(st, left.root, left.end, now);
    if (!left.Same(now))
        return false;
    root = left.root;
    end = left.end;
    return true;
}

void FolderCacheClose(TFolderCacheFile* file, int fd, int32_t root, int32_t end, bool wrote)
{
    if (!file)
        return;
    // Nobody else writes while the lock is held: unwritten, it is as opened.
    Stamp left = file->stamp;
    // Our own writes changed size and times, so the stamp is taken anew; if that fails, the
    // records can't be tied to a file state and are dropped.
    if (wrote && !StampOf(fd, root, end, left)) {
        TheCache().DropAll(*file);
        file->stamp = Stamp();
        return;
    }
    // With the 50 ms margin, a file changed 30 ms ago is left with trusted false, one changed 60
    // ms ago with true. A change time in the future gives a negative age and also fails.
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &clock);
    // A change by someone else from now on must get a later change time.
    left.trusted = Ns(clock) - left.ctime > file->margin && Ns(clock) - left.mtime > file->margin;
    file->stamp = left;
}

// Null also when the record at this offset is an entry. While FolderCacheMustCheck is true, the
// caller has to compare the result with the disk.
std::shared_ptr<const TFolderData> FolderCacheFind(TFolderCacheFile* file, int32_t offset)
{
    const Entry* kept = file ? TheCache().Find(*file, offset) : nullptr;
    return kept ? kept->folder : nullptr;
}

std::shared_ptr<const TEntryData> FolderCacheFindEntry(TFolderCacheFile* file, int32_t offset)
{
    // Entries keep no bytes to compare with the disk.
    const Entry* kept = file && !file->mustCheck ? TheCache().Find(*file, offset) : nullptr;
    return kept ? kept->entry : nullptr;
}

bool FolderCacheMustCheck(TFolderCacheFile* file) { return file && file->mustCheck; }

// The record counts only for the root block it was stored with; a moved root makes it a miss.
bool FolderCacheTop(TFolderCacheFile* file, int32_t root, int32_t& record)
{
    if (!file || file->mustCheck || root == -1 || file->topRoot != root)
        return false;
    record = file->topRecord;
    return true;
}

void FolderCacheSetTop(TFolderCacheFile* file, int32_t root, int32_t record)
{
    if (!file)
        return;
    file->topRoot = root;
    file->topRecord = record;
}

void FolderCachePut(TFolderCacheFile* file, int32_t offset, std::shared_ptr<const TFolderData> data)
{
    if (file && data)
        TheCache().Put(*file, Entry{offset, std::move(data), nullptr});
}

void FolderCachePutEntry(TFolderCacheFile* file, int32_t offset, std::shared_ptr<const TEntryData> data)
{
    if (file && data)
        TheCache().Put(*file, Entry{offset, nullptr, std::move(data)});
}

void FolderCacheErase(TFolderCacheFile* file, int32_t offset)
{
    if (file)
        TheCache().Drop(*file, offset);
}

// An empty name means every file of the calling thread. The map items stay, since an open manager
// may still point at one; the reset stamp forces a mismatch at the next opening.
void WipeFolderCache(const std::string& fileName)
{
    Cache& cache = TheCache();
    for (auto& [name, file] : cache.files) {
        if (fileName.empty() || name == fileName) {
            cache.DropAll(file);
            file.stamp = Stamp();
        }
    }
}

void SetFolderCache(bool on)
{
    On() = on;
    if (!on)
        WipeFolderCache();
}

bool FolderCacheOn() { return On(); }

size_t FolderCacheBytes(const std::string& fileName)
{
    Cache& cache = TheCache();
    auto it = cache.files.find(fileName);
    if (it == cache.files.end())
        return 0;
    size_t bytes = 0;
    for (const auto& [offset, entry] : it->second.folders)
        bytes += entry->Bytes();
    return bytes;
}

void SetFolderCacheMarksIgnored(bool ignored) { MarksIgnored() = ignored; }

// Flags set under the earlier margin are withdrawn, so the next opening of those files sets
// mustCheck.
void SetFolderCacheMargin(int64_t ns)
{
    MarginSeam() = ns;
    for (auto& [name, file] : TheCache().files)
        file.stamp.trusted = false;
}

} // namespace core
