#include "core/FileManBlocks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <exception>

#include "core/FileManBytes.h"
#include "core/FolderCache.h"

namespace core {

namespace {

// The root block starts with one int32, the offset of the top record, which SetTopRecord writes
// and ReadTopRecord reads.
constexpr int32_t RootPayload = 4;
// An empty free list is just its int32 count, so a new file takes 46 + 4 = 50 bytes.
constexpr int32_t EmptyFileSize = FirstBlockOffset + 4;

// One flag for the whole process, so SetSyncs affects every manager. With it off, the writes are
// still issued in the same order, but nothing forces them to the disk in that order.
bool& SyncOn()
{
    static bool on = true;
    return on;
}

[[noreturn]] void ThrowDamaged(const std::string& fileName, const char* why)
{
    throw platform::DbFileError(fileName,
                                "Cannot open file \"" + fileName + "\". The database file is damaged (" + why + ").");
}

} // namespace

std::string_view DbMagic()
{
    // Static because the function returns a view, which must outlive the call.
    static const std::string magic = "lwdb1" + std::string(32, 'x') + "\n";
    return magic;
}

// ---- TFreeList ----

int32_t TFreeList::TakeFirstFit(int32_t w)
{
    // The lowest block that fits wins, not the tightest. Taking w = 24 from a block at 100 of size
    // 40 returns 100 and leaves 16 bytes listed at 124. The -1 tells Allocate to append instead.
    for (size_t i = 0; i < starts_.size(); ++i) {
        if (sizes_[i] < w)
            continue;
        const int32_t s = starts_[i];
        sizes_[i] -= w;
        if (sizes_[i] > 0) {
            starts_[i] += w; // the front is taken; any remainder stays listed
        } else {
            starts_.erase(starts_.begin() + static_cast<long>(i));
            sizes_.erase(sizes_.begin() + static_cast<long>(i));
        }
        return s;
    }
    return -1;
}

void TFreeList::Release(int32_t s, int32_t w)
{
    // The first block behind s; only it and the one before can touch [s, s + w).
    const auto at = std::upper_bound(starts_.begin(), starts_.end(), s);
    const size_t i = size_t(at - starts_.begin());
    // Merges with both neighbours where they touch, so freed space does not splinter. With blocks
    // [50, 60) and [70, 80) listed, releasing 10 bytes at 60 grows the first to [50, 70), which
    // now meets the second, and one block [50, 80) remains. The caller must have ruled out an
    // overlap; none is looked for here.
    if (i > 0 && starts_[i - 1] + sizes_[i - 1] == s) {
        sizes_[i - 1] += w;
        if (i < starts_.size() && starts_[i - 1] + sizes_[i - 1] == starts_[i]) {
            sizes_[i - 1] += sizes_[i];
            starts_.erase(starts_.begin() + static_cast<long>(i));
            sizes_.erase(sizes_.begin() + static_cast<long>(i));
        }
        return;
    }
    if (i < starts_.size() && s + w == starts_[i]) {
        starts_[i] = s;
        sizes_[i] += w;
        return;
    }
    starts_.insert(starts_.begin() + static_cast<long>(i), s);
    sizes_.insert(sizes_.begin() + static_cast<long>(i), w);
}

bool TFreeList::Overlaps(int32_t s, int32_t w) const
{
    // Summed in 64 bits so it cannot wrap. Ranges are half-open: a block at 50 of size 10 does not
    // overlap a range starting at 60.
    const int64_t end = int64_t(s) + w;
    // Listed blocks never overlap, so their ends ascend with their starts.
    const auto at = std::upper_bound(starts_.begin(), starts_.end(), s);
    size_t i = size_t(at - starts_.begin());
    if (i > 0 && int64_t(starts_[i - 1]) + sizes_[i - 1] > s)
        return true;
    return i < starts_.size() && starts_[i] < end;
}

void TFreeList::Clear()
{
    starts_.clear();
    sizes_.clear();
}

void TFreeList::RemoveLast()
{
    starts_.pop_back();
    sizes_.pop_back();
}

bool TFreeList::Load(TFileManager& manager)
{
    int32_t count = 0;
    if (!manager.ReadInt32(count))
        return false;
    // The list is the last thing in the used part of the file: a count that
    // does not fit the file is damage, never an allocation request.
    const int64_t room = manager.FileSize() - manager.EndOfUsedSpace() - 4;
    if (count < 0 || int64_t(count) * 8 > room)
        return false;
    // The spare byte keeps the buffer non-empty when count is 0.
    std::vector<unsigned char> raw(size_t(count) * 8 + 1);
    if (count > 0 && !manager.ReadBytes(raw.data(), count * 8))
        return false;
    starts_.resize(size_t(count));
    sizes_.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // All starts come first, then all sizes. With count 2 the starts sit at bytes 0 and 4 of
        // raw and the sizes at 8 and 12.
        starts_[size_t(i)] = GetInt32(raw.data() + 4 * i);
        sizes_[size_t(i)] = GetInt32(raw.data() + 4 * (count + i));
    }
    return true;
}

bool TFreeList::Save(TFileManager& manager) const
{
    const size_t n = starts_.size();
    std::vector<unsigned char> raw(4 + 8 * n);
    PutInt32(raw.data(), static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        PutInt32(raw.data() + 4 + 4 * i, starts_[i]);
        PutInt32(raw.data() + 4 + 4 * (n + i), sizes_[i]);
    }
    // Written raw because the list lies in no fresh block, so WriteBytes would refuse it. Commit
    // must set position_ beforehand.
    if (!manager.WriteRaw(manager.position_, raw.data(), raw.size())) {
        manager.Fail(DbWriteError);
        return false;
    }
    return true;
}

// ---- TFileManager ----

void TFileManager::SetSyncs(bool on) { SyncOn() = on; }

TFileManager::TFileManager(const std::string& fileName) : TFileManager(fileName, true) {}

TFileManager::TFileManager(const std::string& fileName, bool create)
    : file_(fileName, create ? platform::TLockedFile::Mode::OpenOrCreate : platform::TLockedFile::Mode::OpenReadWrite)
{
    struct stat st = file_.Opened(); // taken with the lock held
    const int64_t size = st.st_size;
    if (size == 0) {
        // Magic, root -1, end 46 and an empty free list, in one write.
        unsigned char raw[EmptyFileSize];
        std::copy(DbMagic().begin(), DbMagic().end(), raw);
        PutInt32(raw + HeaderOffset, -1);
        PutInt32(raw + HeaderOffset + 4, FirstBlockOffset);
        PutInt32(raw + FirstBlockOffset, 0);
        if (!WriteRaw(0, raw, sizeof raw) || (SyncOn() && !file_.Sync()))
            throw platform::DbFileError(
                fileName, "Cannot create file \"" + fileName + "\". The database header could not be written.");
        listLoaded_ = true;
        // Its new header is written: the stamp is taken after it.
        if (::fstat(file_.Fd(), &st) == 0)
            cache_ = FolderCacheOpen(fileName, file_.Fd(), st, diskRoot_, diskEnd_);
        return;
    }
    ValidateOpened(st);
    cache_ = FolderCacheOpen(fileName, file_.Fd(), st, diskRoot_, diskEnd_);
}

TFileManager::~TFileManager() { FolderCacheClose(cache_, file_.Fd(), diskRoot_, diskEnd_, wrote_); }

void TFileManager::NoteFolderWritten(int32_t offset, std::shared_ptr<const TFolderData> data)
{
    if (cache_ && offset != -1)
        cacheSteps_.emplace_back(offset, std::move(data));
}

void TFileManager::ValidateOpened(const struct stat& st)
{
    const std::string& name = file_.Path();
    const int64_t size = st.st_size;
    if (size < FirstBlockOffset)
        ThrowDamaged(name, "shorter than its header");
    if (!FolderCacheHeader(name, st, root_, end_)) {
        unsigned char raw[8];
        if (!ReadAt(HeaderOffset, raw, 8))
            ThrowDamaged(name, "unreadable header");
        root_ = GetInt32(raw);
        end_ = GetInt32(raw + 4);
    }
    if (end_ < FirstBlockOffset || int64_t(end_) + 4 > size)
        ThrowDamaged(name, "end of used space outside the file");
    if (root_ != -1 && (root_ < FirstBlockOffset + 4 || int64_t(root_) + RootPayload > end_))
        ThrowDamaged(name, "root block outside the used space");
    // The free list waits for the first allocation or release: a read never
    // needs it.
    diskRoot_ = root_;
    diskEnd_ = end_;
    error_ = DbOk;
}

// The free list is read at the first allocation or release. It must not
// reach the root block or any record read so far: such a file would hand out
// live data as free space.
void TFileManager::EnsureFreeList()
{
    if (listLoaded_)
        return;
    const std::string& name = file_.Path();
    if (!(SeekTo(diskEnd_) && freeList_.Load(*this)))
        ThrowDamaged(name, "unreadable free-space list");
    // Requires ascending, non-empty blocks that do not overlap and stay inside the used space.
    // Overlaps and Release search by binary search and would give wrong answers on an unsorted
    // list.
    int64_t previousEnd = FirstBlockOffset;
    for (int i = 0; i < freeList_.Count(); ++i) {
        const int32_t s = freeList_.Start(i);
        const int32_t w = freeList_.Size(i);
        if (s < previousEnd || w <= 0 || int64_t(s) + w > diskEnd_)
            ThrowDamaged(name, "inconsistent free-space list");
        previousEnd = int64_t(s) + w;
    }
    // root_ is a payload offset, so the range checked begins 4 bytes earlier, at the block's
    // prefix.
    if (root_ != -1 && freeList_.Overlaps(root_ - 4, 4 + RootPayload))
        ThrowDamaged(name, "the free-space list holds the root block");
    for (const auto& [s, w] : walked_) {
        if (freeList_.Overlaps(s, w))
            ThrowDamaged(name, "the free-space list holds a record in use");
    }
    walked_.clear();
    // The copy is what Rollback restores after an operation has changed freeList_.
    committedFree_ = freeList_;
    diskListSize_ = freeList_.StoredSize();
    listLoaded_ = true;
}

void TFileManager::CheckNotFree(int32_t s, int32_t w)
{
    // Without the list the check cannot be made yet, so the block is noted and EnsureFreeList
    // makes it later. Reads alone therefore never load the list.
    if (!listLoaded_) {
        walked_.emplace_back(s, w);
        return;
    }
    if (freeList_.Overlaps(s, w) || pending_.Overlaps(s, w))
        ThrowDamaged(file_.Path(), "the free-space list holds a record in use");
}

const TFreeList& TFileManager::FreeList()
{
    EnsureFreeList();
    return freeList_;
}

TFileManager::TOperation::TOperation(TFileManager& manager) : manager_(manager), exceptions_(std::uncaught_exceptions())
{
    if (manager_.depth_++ == 0)
        manager_.error_ = DbOk;
}

TFileManager::TOperation::~TOperation()
{
    // Compared with the count at construction, not with zero, so an operation begun while another
    // exception is already unwinding can still commit.
    if (open_)
        End(std::uncaught_exceptions() > exceptions_);
}

int TFileManager::TOperation::Finish()
{
    // Committing here rather than in the destructor lets the caller see a failed commit in the
    // returned code. For an inner operation nothing is committed yet, so the code covers just the
    // steps so far.
    if (open_)
        End(false);
    return manager_.error_;
}

void TFileManager::TOperation::End(bool unwinding)
{
    open_ = false;
    if (--manager_.depth_ > 0)
        return;
    if (unwinding)
        manager_.Rollback();
    else
        manager_.Commit();
}

void TFileManager::Touch() { dirty_ = true; }

void TFileManager::Rollback()
{
    root_ = diskRoot_;
    end_ = diskEnd_;
    if (listLoaded_)
        freeList_ = committedFree_;
    pending_.Clear();
    wipeReleased_ = false;
    fresh_.clear();
    dirty_ = false;
    listMoved_ = false;
    cacheSteps_.clear();
}

// The operation's blocks are written; now the free list goes into space the
// file on disk does not use, then the header switches to the new state.
void TFileManager::Commit()
{
    if (!dirty_) {
        wipeReleased_ = false;
        return;
    }
    if (error_ != DbOk) {
        Rollback();
        return;
    }
    TFreeList next = freeList_;
    for (int i = 0; i < pending_.Count(); ++i)
        next.Release(pending_.Start(i), pending_.Size(i));
    // Free space at the end of the used space is given up.
    int32_t end = end_;
    if (next.Count() > 0 && next.starts_.back() + next.sizes_.back() == end) {
        end = next.starts_.back();
        next.RemoveLast();
    }
    // The list may not cover anything the file on disk still uses: the
    // blocks released in this operation and the old list.
    int64_t top = end;
    bool clash = false;
    const int64_t listEnd = int64_t(end) + next.StoredSize();
    auto consider = [&](int64_t s, int64_t w) {
        if (s + w <= end)
            return;
        top = std::max(top, s + w);
        clash = clash || s < listEnd;
    };
    for (int i = 0; i < pending_.Count(); ++i)
        consider(pending_.Start(i), pending_.Size(i));
    if (!listMoved_)
        consider(diskEnd_, diskListSize_);
    if (clash) {
        next.Release(end, static_cast<int32_t>(top - end));
        end = static_cast<int32_t>(top);
    }
    if (int64_t(end) + next.StoredSize() > INT32_MAX) {
        Fail(DbWriteError);
        Rollback();
        return;
    }
    position_ = end;
    if (!next.Save(*this) || (SyncOn() && !file_.Sync())) {
        Fail(DbWriteError);
        Rollback();
        return;
    }
    if (!WriteHeaderOf(root_, end)) {
        WriteHeaderOf(diskRoot_, diskEnd_); // a torn header would point nowhere
        Fail(DbWriteError);
        Rollback();
        return;
    }
    const bool durable = !SyncOn() || file_.Sync();
    if (!durable)
        Fail(DbWriteError); // the new state is written, but not known to be on the disk
    // Only once the old state can no longer come back.
    if (wipeReleased_ && durable)
        WipeReleased(pending_, end, int64_t(end) + next.StoredSize());
    wipeReleased_ = false;
    diskRoot_ = root_;
    diskEnd_ = end_ = end;
    diskListSize_ = next.StoredSize();
    committedFree_ = next;
    freeList_ = std::move(next);
    pending_.Clear();
    fresh_.clear();
    dirty_ = false;
    listMoved_ = false;
    FolderCacheSetTop(cache_, -1, -1); // the root may have moved or changed in place
    for (auto& [offset, data] : cacheSteps_) {
        if (data)
            FolderCachePut(cache_, offset, std::move(data));
        else
            FolderCacheErase(cache_, offset);
    }
    cacheSteps_.clear();
}

// The released ranges minus what the new state uses: the root block, the
// blocks written in this operation and the free list's own place. Released
// blocks were never handed out again (only freeList_ is), so this is belt
// and braces. A failure here leaves a consistent file, so it is not an error.
void TFileManager::WipeReleased(const TFreeList& released, int64_t listStart, int64_t listEnd)
{
    std::vector<std::pair<int64_t, int64_t>> kept; // [start, end)
    if (root_ != -1)
        kept.emplace_back(int64_t(root_) - 4, int64_t(root_) + RootPayload);
    for (const auto& [s, w] : fresh_)
        kept.emplace_back(s, int64_t(s) + w);
    kept.emplace_back(listStart, listEnd);
    kept.emplace_back(0, FirstBlockOffset);
    std::sort(kept.begin(), kept.end());
    static const std::vector<unsigned char> zeros(64 * 1024, 0);
    const int64_t size = file_.Size();
    bool any = false;
    for (int i = 0; i < released.Count(); ++i) {
        int64_t at = released.Start(i);
        const int64_t stop = std::min<int64_t>(int64_t(released.Start(i)) + released.Size(i), size);
        for (const auto& [ks, ke] : kept) {
            if (at >= stop)
                break;
            if (ke <= at)
                continue;
            for (int64_t from = at, to = std::min(ks, stop); from < to;) {
                const int64_t n = std::min<int64_t>(to - from, int64_t(zeros.size()));
                if (!WriteRaw(from, zeros.data(), size_t(n)))
                    return;
                from += n;
                any = true;
            }
            at = std::max(at, ke);
        }
        for (; at < stop;) {
            const int64_t n = std::min<int64_t>(stop - at, int64_t(zeros.size()));
            if (!WriteRaw(at, zeros.data(), size_t(n)))
                return;
            at += n;
            any = true;
        }
    }
    if (any && SyncOn())
        file_.Sync();
}

void TFileManager::BeginFileStep()
{
    // Outside an operation each file step starts with a clean code. Inside one the code is kept,
    // so a later success cannot hide an earlier failure from Commit.
    if (depth_ == 0)
        error_ = DbOk;
}

void TFileManager::Fail(int code)
{
    if (error_ == DbOk)
        error_ = code;
}

bool TFileManager::SeekTo(int64_t offset)
{
    BeginFileStep();
    if (offset < 0 || offset > INT32_MAX || !file_.Seek(offset)) {
        Fail(DbSeekError);
        return false;
    }
    position_ = offset;
    return true;
}

bool TFileManager::ReadBytes(void* destination, int32_t n)
{
    BeginFileStep();
    const size_t got = n < 0 ? 0 : file_.Read(destination, size_t(n));
    position_ += int64_t(got);
    if (n < 0 || got != size_t(n)) {
        Fail(DbReadError);
        return false;
    }
    return true;
}

bool TFileManager::InFreshBlock(int64_t at, int64_t n) const
{
    // Finds the last fresh block starting at or before the position; the clamp keeps the int32 key
    // from wrapping. With a block at 50 of size 104, 100 bytes at 54 fit exactly, since both end
    // at 154, and 101 do not.
    auto it = fresh_.upper_bound(static_cast<int32_t>(std::min<int64_t>(at, INT32_MAX)));
    if (it == fresh_.begin())
        return false;
    --it;
    return at >= it->first && at + n <= int64_t(it->first) + it->second;
}

bool TFileManager::WriteBytes(const void* source, int32_t n)
{
    BeginFileStep();
    // Anything else is in use on disk until the operation ends.
    if (n < 0 || !InFreshBlock(position_, n) || !WriteRaw(position_, source, size_t(n))) {
        Fail(DbWriteError);
        return false;
    }
    return true;
}

bool TFileManager::WriteRaw(int64_t at, const void* source, size_t n)
{
    wrote_ = true;
    if (!file_.Seek(at))
        return false;
    const size_t done = file_.Write(source, n);
    position_ = at + int64_t(done);
    return done == n;
}

bool TFileManager::ReadInt32(int32_t& value)
{
    unsigned char raw[4];
    if (!ReadBytes(raw, 4))
        return false;
    value = GetInt32(raw);
    return true;
}

bool TFileManager::WriteInt32(int32_t value)
{
    unsigned char raw[4];
    PutInt32(raw, value);
    return WriteBytes(raw, 4);
}

// Root and end in one write: the moment the operation takes effect.
bool TFileManager::WriteHeaderOf(int32_t root, int32_t end)
{
    unsigned char raw[8];
    PutInt32(raw, root);
    PutInt32(raw + 4, end);
    return WriteRaw(HeaderOffset, raw, 8);
}

int32_t TFileManager::AllocateBlock(int32_t n)
{
    TOperation operation(*this);
    // Read after the operation has raised depth_, so 1 means no other operation encloses this
    // call.
    const bool outermost = depth_ == 1;
    const int32_t result = Allocate(n);
    // Alone, the block exists only once its commit succeeded.
    const int code = operation.Finish();
    return result != -1 && (!outermost || code == DbOk) ? result : -1;
}

int32_t TFileManager::Allocate(int32_t n)
{
    if (n <= 0)
        return -1;
    EnsureFreeList();
    // Offsets are int32: a file never grows past 2 GB, list included.
    const int64_t listRoom = 4 + 8 * (int64_t(freeList_.Count()) + pending_.Count() + 2);
    // Takes the worst case, an append behind both the used space and the old list, and leaves room
    // for a list two entries longer than now.
    if (int64_t(n) + 4 + std::max<int64_t>(end_, diskEnd_ + diskListSize_) + listRoom > INT32_MAX) {
        Fail(DbWriteError);
        return -1;
    }
    const int32_t w = n + 4;
    int32_t s = freeList_.TakeFirstFit(w);
    Touch();
    if (s == -1) {
        // Appended behind the file's old list, which stays intact until the
        // header moves; its place is free from the next operation on.
        if (!listMoved_) {
            // Example: with the used space ending at 46 and a 4-byte list there, Allocate(100)
            // puts [46, 50) into pending_, places the block at 50, sets end_ to 154 and returns
            // 54.
            const int64_t behindList = int64_t(diskEnd_) + diskListSize_;
            pending_.Release(end_, static_cast<int32_t>(behindList - end_));
            end_ = static_cast<int32_t>(behindList);
            listMoved_ = true;
        }
        s = end_;
        end_ += w;
    }
    fresh_[s] = w;
    unsigned char prefix[4];
    PutInt32(prefix, w);
    BeginFileStep();
    if (!WriteRaw(s, prefix, 4)) {
        Fail(DbWriteError);
        return -1;
    }
    const int32_t result = s + 4;
    if (root_ == -1)
        root_ = result; // the first block of a file is its root block
    return result;
}

void TFileManager::ReleaseBlock(int32_t payloadOffset)
{
    TOperation operation(*this);
    // The root block is skipped, as the header must keep pointing to it; SetTopRecord is what
    // replaces it.
    if (payloadOffset == -1 || payloadOffset == root_)
        return;
    ReleaseAny(payloadOffset);
    operation.Finish();
}

bool TFileManager::ReleaseAny(int32_t payloadOffset)
{
    const int32_t s = payloadOffset - 4;
    if (payloadOffset < FirstBlockOffset + 4 || payloadOffset > end_) {
        Fail(DbReadError);
        return false;
    }
    EnsureFreeList();
    int32_t w = 0;
    if (!(SeekTo(s) && ReadInt32(w)))
        return false;
    // A prefix that does not describe a block of the used space, or one
    // already free, would corrupt the list: give nothing back.
    if (w <= 4 || int64_t(s) + w > end_ || freeList_.Overlaps(s, w) || pending_.Overlaps(s, w)) {
        Fail(DbReadError);
        return false;
    }
    Touch();
    if (cache_)
        cacheSteps_.emplace_back(payloadOffset, nullptr);
    const auto fresh = fresh_.find(s);
    if (fresh != fresh_.end() && fresh->second == w) {
        fresh_.erase(fresh);
        freeList_.Release(s, w); // never on disk: free at once
    } else {
        pending_.Release(s, w);
    }
    return true;
}

bool TFileManager::SetTopRecord(int32_t recordOffset)
{
    TOperation operation(*this);
    bool ok = false;
    // A root block already on disk is replaced, not overwritten, so the old top record stays
    // reachable until the header moves. root_ moves to the new block before the old one is
    // released.
    if (root_ != -1 && InFreshBlock(root_, RootPayload)) {
        ok = SeekTo(root_) && WriteInt32(recordOffset);
    } else {
        const int32_t old = root_;
        const int32_t block = Allocate(RootPayload);
        ok = block != -1 && SeekTo(block) && WriteInt32(recordOffset);
        if (ok && old != -1) {
            root_ = block;
            ok = ReleaseAny(old);
        }
    }
    return operation.Finish() == DbOk && ok;
}

bool TFileManager::ReadTopRecord(int32_t& recordOffset)
{
    recordOffset = -1;
    if (root_ == -1)
        return true;
    // A root block of the file on disk holds what it held when read before.
    const bool onDisk = root_ == diskRoot_ && !InFreshBlock(root_, RootPayload);
    if (onDisk && FolderCacheTop(cache_, root_, recordOffset))
        return true;
    std::vector<unsigned char> payload;
    int32_t size = 0;
    if (!ReadPayload(root_, RootPayload, payload, size, false))
        return false;
    recordOffset = GetInt32(payload.data());
    if (onDisk)
        FolderCacheSetTop(cache_, root_, recordOffset);
    return true;
}

bool TFileManager::PayloadFits(int32_t offset, int64_t len, int32_t* payloadSize)
{
    std::vector<unsigned char> head;
    int32_t size = 0;
    if (len < 0 || len > INT32_MAX || !ReadPayload(offset, 0, head, size, false))
        return false;
    if (len > size) {
        Fail(DbReadError);
        return false;
    }
    if (payloadSize)
        *payloadSize = size;
    return true;
}

bool TFileManager::ReadAt(int64_t offset, void* destination, size_t n)
{
    BeginFileStep();
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(destination);
    while (done < n) {
        // pread leaves the file position alone, so position_ stays right. A result of 0 is the end
        // of the file and counts as a failed read.
        const ssize_t r = ::pread(file_.Fd(), p + done, n - done, off_t(offset) + off_t(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += size_t(r);
    }
    if (done != n) {
        Fail(DbReadError);
        return false;
    }
    return true;
}

bool TFileManager::ReadPayload(int32_t offset, int32_t want, std::vector<unsigned char>& out, int32_t& payloadSize,
                               bool ahead)
{
    BeginFileStep();
    if (offset < FirstBlockOffset + 4 || offset >= end_ || want < -1) {
        Fail(DbReadError);
        return false;
    }
    // Most records fit one read of a few pages together with their prefix.
    const int64_t wanted = ahead || want < 0 ? 4096 : 4 + int64_t(want);
    const size_t first = size_t(std::min<int64_t>(wanted, int64_t(end_) - (offset - 4)));
    out.resize(first);
    size_t got = 0;
    while (got < first) {
        const ssize_t r = ::pread(file_.Fd(), out.data() + got, first - got, off_t(offset - 4) + off_t(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    if (got < 4) {
        Fail(DbReadError);
        return false;
    }
    const int32_t w = GetInt32(out.data());
    if (w <= 4 || int64_t(offset) - 4 + w > end_ || int64_t(want) > int64_t(w) - 4) {
        Fail(DbReadError);
        return false;
    }
    CheckNotFree(offset - 4, w);
    const size_t payload = size_t(w) - 4;
    const size_t have = std::min(got - 4, payload);
    std::memmove(out.data(), out.data() + 4, have);
    out.resize(have);
    const size_t need = want < 0 ? payload : size_t(want);
    if (have < need) {
        out.resize(need);
        if (!ReadAt(int64_t(offset) + int64_t(have), out.data() + have, need - have))
            return false;
    }
    payloadSize = w - 4;
    return true;
}

} // namespace core
