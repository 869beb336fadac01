#include "core/FileMan.h"

#include <algorithm>
#include <climits>

#include "core/FileManBytes.h"

namespace core {

namespace {

constexpr int32_t RootPayload = 4;

[[noreturn]] void ThrowDamaged(const std::string& fileName, const char* why)
{
    throw platform::DbFileError(fileName, "Cannot open file \"" + fileName +
                                              "\". The database file is damaged (" + why + ").");
}

} // namespace

std::string_view DbMagic()
{
    static const std::string magic = "lwdb1" + std::string(32, 'x') + "\n";
    return magic;
}

// ---- TFreeList ----

int32_t TFreeList::TakeFirstFit(int32_t w)
{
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
    const size_t n = starts_.size();
    for (size_t i = 0; i < n; ++i) {
        if (s == starts_[i] + sizes_[i]) {
            sizes_[i] += w;
            if (i + 1 < n && starts_[i] + sizes_[i] == starts_[i + 1]) {
                sizes_[i] += sizes_[i + 1];
                starts_.erase(starts_.begin() + static_cast<long>(i + 1));
                sizes_.erase(sizes_.begin() + static_cast<long>(i + 1));
            }
            return;
        }
        if (s + w == starts_[i]) {
            starts_[i] = s;
            sizes_[i] += w;
            return;
        }
    }
    auto at = std::upper_bound(starts_.begin(), starts_.end(), s);
    const auto index = at - starts_.begin();
    starts_.insert(at, s);
    sizes_.insert(sizes_.begin() + index, w);
}

bool TFreeList::Overlaps(int32_t s, int32_t w) const
{
    const int64_t end = int64_t(s) + w;
    for (size_t i = 0; i < starts_.size(); ++i) {
        if (starts_[i] < end && s < int64_t(starts_[i]) + sizes_[i])
            return true;
    }
    return false;
}

void TFreeList::Clear()
{
    starts_.clear();
    sizes_.clear();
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
    std::vector<unsigned char> raw(size_t(count) * 8 + 1);
    if (count > 0 && !manager.ReadBytes(raw.data(), count * 8))
        return false;
    starts_.clear();
    sizes_.clear();
    for (int32_t i = 0; i < count; ++i)
        starts_.push_back(GetInt32(raw.data() + 4 * i));
    for (int32_t i = 0; i < count; ++i)
        sizes_.push_back(GetInt32(raw.data() + 4 * (count + i)));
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
    return manager.WriteBytes(raw.data(), static_cast<int32_t>(raw.size()));
}

// ---- TFileManager ----

TFileManager::TFileManager(const std::string& fileName)
    : file_(fileName, platform::TLockedFile::Mode::OpenOrCreate)
{
    if (file_.Size() == 0) {
        if (!(WriteMagic() && WriteHeader() && SaveFreeList()))
            throw platform::DbFileError(fileName, "Cannot create file \"" + fileName +
                                                      "\". The database header could not be written.");
        return;
    }
    ValidateOpened();
}

TFileManager::~TFileManager() = default;

void TFileManager::ValidateOpened()
{
    const std::string& name = file_.Path();
    const int64_t size = file_.Size();
    if (size < FirstBlockOffset)
        ThrowDamaged(name, "shorter than its header");
    if (!ReadHeader())
        ThrowDamaged(name, "unreadable header");
    if (end_ < FirstBlockOffset || int64_t(end_) + 4 > size)
        ThrowDamaged(name, "end of used space outside the file");
    if (root_ != -1 && (root_ < FirstBlockOffset + 4 || int64_t(root_) + RootPayload > end_))
        ThrowDamaged(name, "root block outside the used space");
    if (!LoadFreeList())
        ThrowDamaged(name, "unreadable free-space list");
    int64_t previousEnd = FirstBlockOffset;
    for (int i = 0; i < freeList_.Count(); ++i) {
        const int32_t s = freeList_.Start(i);
        const int32_t w = freeList_.Size(i);
        if (s < previousEnd || w <= 0 || int64_t(s) + w > end_)
            ThrowDamaged(name, "inconsistent free-space list");
        previousEnd = int64_t(s) + w;
    }
    error_ = DbOk;
}

TFileManager::TOperation::TOperation(TFileManager& manager) : manager_(manager)
{
    if (manager_.depth_++ == 0)
        manager_.error_ = DbOk;
}

TFileManager::TOperation::~TOperation() { --manager_.depth_; }

void TFileManager::BeginFileStep()
{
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
    return true;
}

bool TFileManager::ReadBytes(void* destination, int32_t n)
{
    BeginFileStep();
    if (n < 0 || file_.Read(destination, size_t(n)) != size_t(n)) {
        Fail(DbReadError);
        return false;
    }
    return true;
}

bool TFileManager::WriteBytes(const void* source, int32_t n)
{
    BeginFileStep();
    if (n < 0 || file_.Write(source, size_t(n)) != size_t(n)) {
        Fail(DbWriteError);
        return false;
    }
    return true;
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

bool TFileManager::WriteMagic()
{
    const std::string_view magic = DbMagic();
    return SeekTo(0) && WriteBytes(magic.data(), MagicLength);
}

bool TFileManager::ReadHeader()
{
    unsigned char raw[8];
    if (!(SeekTo(HeaderOffset) && ReadBytes(raw, 8)))
        return false;
    root_ = GetInt32(raw);
    end_ = GetInt32(raw + 4);
    return true;
}

bool TFileManager::WriteHeader()
{
    unsigned char raw[8];
    PutInt32(raw, root_);
    PutInt32(raw + 4, end_);
    return SeekTo(HeaderOffset) && WriteBytes(raw, 8);
}

bool TFileManager::LoadFreeList()
{
    if (!SeekTo(end_))
        return false;
    if (!freeList_.Load(*this)) {
        Fail(DbReadError);
        return false;
    }
    return true;
}

bool TFileManager::SaveFreeList() { return SeekTo(end_) && freeList_.Save(*this); }

int32_t TFileManager::AllocateBlock(int32_t n)
{
    TOperation operation(*this);
    if (n <= 0)
        return -1;
    // Offsets are int32: a file never grows past 2 GB.
    if (int64_t(n) + 4 + end_ + 4 > INT32_MAX) {
        Fail(DbWriteError);
        return -1;
    }
    const int32_t w = n + 4;
    const TFreeList before = freeList_;
    const int32_t oldEnd = end_;
    const int32_t oldRoot = root_;
    bool ok = false;
    int32_t s = freeList_.TakeFirstFit(w);
    if (s != -1) {
        ok = SeekTo(s) && WriteInt32(w) && SaveFreeList();
    } else {
        s = end_;
        ok = SeekTo(s) && WriteInt32(w);
        if (ok) {
            end_ += w;
            ok = WriteHeader();
        }
    }
    const int32_t result = s + 4;
    if (ok && root_ == -1) {
        root_ = result;
        ok = WriteHeader();
    }
    ok = ok && SaveFreeList();
    if (!ok) {
        // Put header and list back as they were; the first error code stays.
        freeList_ = before;
        end_ = oldEnd;
        root_ = oldRoot;
        WriteHeader();
        SaveFreeList();
        return -1;
    }
    return result;
}

void TFileManager::ReleaseBlock(int32_t payloadOffset)
{
    TOperation operation(*this);
    if (payloadOffset == -1 || payloadOffset == root_)
        return;
    const int32_t s = payloadOffset - 4;
    if (payloadOffset < FirstBlockOffset + 4 || payloadOffset > end_) {
        Fail(DbReadError);
        return;
    }
    int32_t w = 0;
    if (!(SeekTo(s) && ReadInt32(w)))
        return;
    // A prefix that does not describe a block of the used space, or one
    // already free, would corrupt the list: give nothing back.
    if (w <= 4 || int64_t(s) + w > end_ || freeList_.Overlaps(s, w)) {
        Fail(DbReadError);
        return;
    }
    if (ReturnSpace(s, w))
        SaveFreeList();
}

bool TFileManager::ReturnSpace(int32_t s, int32_t w)
{
    if (w == 0)
        return true;
    if (s + w < end_) {
        freeList_.Release(s, w);
        return true;
    }
    // The last block: the used space ends at its start. Free blocks that now
    // end there stay listed.
    end_ = s;
    return WriteHeader();
}

bool TFileManager::PayloadFits(int32_t offset, int64_t len, int32_t* payloadSize)
{
    if (offset < FirstBlockOffset + 4 || offset >= end_) {
        Fail(DbReadError);
        return false;
    }
    int32_t w = 0;
    if (!(SeekTo(offset - 4) && ReadInt32(w)))
        return false;
    if (w <= 4 || int64_t(offset) - 4 + w > end_ || len > int64_t(w) - 4) {
        Fail(DbReadError);
        return false;
    }
    if (payloadSize)
        *payloadSize = w - 4;
    return true;
}

} // namespace core
