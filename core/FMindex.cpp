/*
 * Reads one folder of the database into a text of names, a parallel array of record offsets and an
 * index of line starts, answers lookups and edits on them, and stores folder and entry records
 * through the file manager. Loading tries the folder cache first and reads and inflates the record
 * otherwise; names held by the cache are read through shared_, and an edit first takes them back
 * with Unshare. Edits stay in memory until the folder's record is written. A written record gets a
 * new offset, so saving a folder also rewrites its parents up to the top record, all within one
 * manager operation.
 */
#include "core/FMindex.h"

#include <algorithm>
#include <climits>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string.h>
#include <utility>

#include "core/FileManBytes.h"
#include "core/FolderCache.h"
#include "core/FolderSlots.h"
#include "platform/MessageBox.h"
#include "platform/Names.h"
#include "platform/Secrets.h"

namespace core {

namespace {

// Four header bytes (byte 0 the record type, byte 3 the coding), then two int32 values: the stored
// length at 4 and the uncompressed length at 8. The stored bytes follow at 12, and in a folder
// record the offsets come behind them.
constexpr int32_t RecordHeadSize = 12;
constexpr const char* InflateCaption = "Inflate Error";

// Deflate never expands more than 1032 to 1; a larger claim is damage, and
// must not become an allocation.
bool PlausibleInflatedSize(int32_t stored, int32_t uncompressed)
{
    // The sum is done in 64 bits because stored times 1032 can exceed int32. Ten stored bytes may
    // claim at most 10 * 1032 + 64 = 10384.
    return int64_t(uncompressed) <= int64_t(stored) * 1032 + 64;
}

// The result points into data, so it is valid only as long as the caller's bytes are.
std::string_view UpToNul(std::string_view data)
{
    const size_t nul = data.find('\0');
    return nul == std::string_view::npos ? data : data.substr(0, nul);
}

// Buffers that outlive one operation, so large folders do not cost fresh
// memory (and its page faults) every time. Folder names are no secret.
template <class T>
struct Pool {
    std::vector<T> spare;
    T Take()
    {
        if (spare.empty())
            return T();
        // The buffer comes back empty but with its capacity, which is the point of the pool.
        T t = std::move(spare.back());
        spare.pop_back();
        t.clear();
        return t;
    }
    void Give(T&& t)
    {
        // Bounds what an idle thread holds on to: at most 16 buffers, and none with a capacity
        // above 64 Mi elements. Others are simply freed by their owner.
        if (spare.size() < 16 && t.capacity() <= (size_t(64) << 20))
            spare.push_back(std::move(t));
    }
};

Pool<std::string>& StringPool()
{
    // One pool per thread, so taking and giving need no lock. A buffer goes to the pool of the
    // thread that destroys the folder.
    thread_local Pool<std::string> pool;
    return pool;
}

Pool<std::vector<uint32_t>>& IndexPool()
{
    thread_local Pool<std::vector<uint32_t>> pool;
    return pool;
}

// A record as read or about to be written.
std::vector<unsigned char>& RecordScratch()
{
    // Shared by folder and entry writes on this thread and only ever grown, so its size says
    // nothing about the current record; writers pass the length separately. SaveFolder can reuse
    // it for the parent because the child's record is already written by then.
    thread_local std::vector<unsigned char> scratch;
    return scratch;
}

// Records as read; entry bytes are zeroed once copied out.
std::vector<unsigned char>& ReadScratch()
{
    // The next record read on this thread overwrites it, so pointers into it must not be kept
    // across another read.
    thread_local std::vector<unsigned char> scratch;
    return scratch;
}

} // namespace

std::string FolderText(const TFMindex& folder)
{
    std::string text(folder.Text());
    text += '\0';
    return text;
}

std::vector<std::string> SplitFolderNames(std::string_view data)
{
    // CR LF, a lone CR and a lone LF each end one name, and an end at the very end of the text
    // adds no empty name. "a\r\nb\n\nc" gives "a", "b", "" and "c".
    const std::string_view text = UpToNul(data);
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        const size_t start = i;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n')
            ++i;
        names.emplace_back(text.substr(start, i - start)); // empty names stay
        if (i < text.size())
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    }
    return names;
}

TFMindex::TFMindex(TFileManager& manager, TFMindex* parent, std::string_view name)
    : manager_(manager), parent_(parent), ownName_(name), text_(StringPool().Take()), offsets_(StringPool().Take()),
      starts_(IndexPool().Take())
{
    // starts_ holds one value more than there are names, the last being the text's length; an
    // empty folder therefore still needs the 0.
    starts_.push_back(0);
    int32_t offset = -1;
    if (parent_ && !ownName_.empty()) {
        // A name the parent does not have gives -1: the folder is then new and empty, and Loaded()
        // stays true.
        offset = parent_->EntryOffset(ownName_);
    } else if (manager_.RootOffset() == -1) {
        // A file without a root block gets one now, holding "no top folder".
        if (!manager_.SetTopRecord(-1))
            loaded_ = false;
    } else if (!manager_.ReadTopRecord(offset)) {
        loaded_ = false;
        offset = -1;
    }
    // Must be set before loading, since KeepInCache files the names under ownOffset_.
    ownOffset_ = offset;
    if (offset != -1 && !TakeCached(offset) && !LoadRecord(offset)) {
        // LoadRecord can fail after it has filled part of the members, so all of them go back to
        // the empty folder together.
        loaded_ = false;
        text_.clear();
        offsets_.clear();
        starts_.assign(1, 0);
        startsBuilt_ = true;
        count_ = 0;
    }
}

TFMindex::~TFMindex()
{
    StringPool().Give(std::move(text_));
    StringPool().Give(std::move(offsets_));
    IndexPool().Give(std::move(starts_));
}

// Reading code goes through these three accessors, so it need not know whether the names sit in
// the cache's copy or in this object. The members themselves are empty while shared_ is set.
const std::string& TFMindex::TextRef() const { return shared_ ? shared_->text : text_; }
const std::string& TFMindex::OffsetsRef() const { return shared_ ? shared_->offsets : offsets_; }
const std::vector<uint32_t>& TFMindex::StartsRef() const
{
    if (shared_)
        return shared_->Starts();
    // Built on first need, which is why starts_ and startsBuilt_ are mutable. A folder opened for
    // one lookup may never need them.
    if (!startsBuilt_) {
        size_t lines = 0;
        ScanLines(text_, &starts_, lines); // checked when the record was read
        startsBuilt_ = true;
    }
    return starts_;
}

// Must run before any change to text_, offsets_ or starts_. Afterwards shared_ is null, the three
// members hold the names and the line starts are built, so an edit can adjust them instead of
// scanning again.
void TFMindex::Unshare()
{
    if (!shared_) {
        StartsRef(); // the edits keep the line starts up to date
        return;
    }
    // The record is about to be written anew: the cache lets go of it, and
    // names nobody else holds are taken over instead of copied.
    FolderCacheErase(manager_.FolderCache(), ownOffset_);
    // The erase above has to come first, because the cache's own reference would keep the count
    // above 1 and force a copy. With one holder left, nobody else can see the swap.
    if (shared_.use_count() == 1) {
        auto& own = const_cast<TFolderData&>(*shared_); // made non-const by KeepInCache
        text_.swap(own.text);
        offsets_.swap(own.offsets);
        starts_.swap(own.starts);
        startsBuilt_ = own.startsBuilt;
    } else {
        text_ = shared_->text;
        offsets_ = shared_->offsets;
        starts_ = shared_->starts;
        startsBuilt_ = shared_->startsBuilt;
    }
    shared_.reset();
    StartsRef(); // the edits keep the line starts up to date
}

bool TFMindex::TakeCached(int32_t offset)
{
    std::shared_ptr<const TFolderData> data = FolderCacheFind(manager_.FolderCache(), offset);
    // The file is as it was when the record was read: only the block's
    // bounds are checked again, against this operation's state.
    const int32_t block = data ? GetInt32(data->head) : 0;
    if (!data || int64_t(offset) - 4 + block > manager_.EndOfUsedSpace()) {
        FolderCacheErase(manager_.FolderCache(), offset);
        return false;
    }
    if (FolderCacheMustCheck(manager_.FolderCache())) {
        // Reading and comparing the record is still far less than inflating it.
        std::vector<unsigned char>& disk = ReadScratch();
        // Size prefix and record are read in one go and compared with the cached bytes. A single
        // difference drops the cached copy, and the constructor goes on to LoadRecord.
        disk.resize(4 + data->record.size());
        if (!manager_.ReadAt(int64_t(offset) - 4, disk.data(), disk.size()) ||
            std::memcmp(disk.data(), data->head, 4) != 0 ||
            std::memcmp(disk.data() + 4, data->record.data(), data->record.size()) != 0) {
            FolderCacheErase(manager_.FolderCache(), offset);
            return false;
        }
    }
    // A cached folder bypasses ReadPayload, where a block is checked against the free list, so the
    // manager is told of the block here.
    manager_.NoteRecordRead(offset, block);
    shared_ = std::move(data);
    text_.clear();
    offsets_.clear();
    starts_.clear();
    count_ = shared_->count;
    return true;
}

// prefix is the block's size followed by the 12 byte record head; record is the payload from its
// head through the last offset. TakeCached compares both with the file later, so they must be the
// bytes as stored. Nothing happens without a cache or when the names are already shared.
void TFMindex::KeepInCache(const unsigned char prefix[16], std::string_view record)
{
    TFolderCacheFile* cache = manager_.FolderCache();
    if (!cache || shared_ || ownOffset_ == -1)
        return;
    // The names move into the cache and are read from there.
    auto data = std::make_shared<TFolderData>();
    data->text = std::move(text_);
    data->offsets = std::move(offsets_);
    data->starts = std::move(starts_);
    data->startsBuilt = startsBuilt_;
    data->count = count_;
    std::memcpy(data->head, prefix, sizeof data->head);
    data->record.assign(record);
    // A moved-from string or vector has unspecified contents, so each is emptied explicitly.
    text_.clear();
    offsets_.clear();
    starts_.clear();
    // Set before data is moved away below; from here on this object reads the names through the
    // cache's copy.
    shared_ = data;
    // A record of the open operation counts only once the operation does.
    if (manager_.FreshRecord(ownOffset_))
        manager_.NoteFolderWritten(ownOffset_, std::move(data));
    else
        FolderCachePut(cache, ownOffset_, std::move(data));
}

std::pair<size_t, size_t> TFMindex::Span(int i) const
{
    const std::vector<uint32_t>& starts = StartsRef();
    // For "ab\r\ncde\r\n" the starts are 0, 4, 9, so name 1 begins at 4 and has 9 - 2 - 4 = 3
    // bytes. at() throws for a negative index as well, as the cast makes it huge.
    const size_t start = starts.at(size_t(i));
    return {start, starts.at(size_t(i) + 1) - 2 - start};
}

std::string TFMindex::Name(int i) const
{
    const auto [start, length] = Span(i);
    return TextRef().substr(start, length);
}

int32_t TFMindex::Offset(int i) const
{
    if (i < 0 || i >= count_)
        throw std::out_of_range("folder index out of range");
    return GetInt32(reinterpret_cast<const unsigned char*>(OffsetsRef().data()) + 4 * size_t(i));
}

void TFMindex::SetOffset(int i, int32_t offset)
{
    // Checked before Unshare, so a bad index leaves the cached copy in place.
    if (i < 0 || i >= count_)
        throw std::out_of_range("folder index out of range");
    Unshare();
    PutInt32(reinterpret_cast<unsigned char*>(offsets_.data()) + 4 * size_t(i), offset);
}

void TFMindex::SetName(int i, std::string_view name)
{
    Unshare();
    const auto [start, length] = Span(i);
    text_.replace(start, length, name);
    // The difference may be negative, hence the signed 64-bit type. Only the starts behind name i
    // move: with starts 0, 4, 9, renaming "ab" to "wxyz" gives delta 2 and starts 0, 6, 11.
    const int64_t delta = int64_t(name.size()) - int64_t(length);
    for (size_t k = size_t(i) + 1; k < starts_.size(); ++k)
        starts_[k] = static_cast<uint32_t>(starts_[k] + delta);
}

// Picks the cheapest search for the state the folder is in: the hash slots for a shared folder
// that is looked up repeatedly, a plain scan of the text while the line starts are not built, and
// a walk over the line starts otherwise.
int TFMindex::IndexOf(std::string_view name) const
{
    const size_t length = name.size();
    const auto* wanted = reinterpret_cast<const unsigned char*>(name.data());
    // A folder the cache shares gets its hash slots at its second lookup.
    if (shared_ && (!shared_->slots.empty() || ++shared_->lookups > 1))
        return FindInSlots(*shared_, wanted, length);
    // Asking for the starts here would build them for a single lookup; the scan counts lines as it
    // goes and needs no index.
    if (!(shared_ ? shared_->startsBuilt : startsBuilt_)) {
        const std::string& text = TextRef();
        return FindInText(reinterpret_cast<const unsigned char*>(text.data()), text.size(), wanted, length);
    }
    return FindInLines(reinterpret_cast<const unsigned char*>(TextRef().data()), StartsRef().data(), count_, wanted,
                       length);
}

// Appends without looking for an equal name, so callers check with IndexOf first. The name must
// hold no CR, LF or NUL: reading the record back would split it at a line end or cut the text at
// the NUL.
int TFMindex::Add(std::string_view name, int32_t offset)
{
    Unshare();
    text_.append(name);
    text_.append("\r\n");
    starts_.push_back(static_cast<uint32_t>(text_.size()));
    unsigned char raw[4];
    PutInt32(raw, offset);
    offsets_.append(reinterpret_cast<const char*>(raw), 4);
    return count_++;
}

void TFMindex::Delete(int i)
{
    Unshare();
    const auto [start, length] = Span(i);
    // The CR LF goes with the name. Deleting "ab" from "ab\r\ncde\r\n" removes 4 bytes; the starts
    // 0, 4, 9 lose their first value and become 0, 5.
    const size_t removed = length + 2;
    text_.erase(start, removed);
    offsets_.erase(4 * size_t(i), 4);
    starts_.erase(starts_.begin() + i);
    for (size_t k = size_t(i); k < starts_.size(); ++k)
        starts_[k] = static_cast<uint32_t>(starts_[k] - removed);
    --count_;
}

void TFMindex::Sort()
{
    struct Item {
        std::string_view name;
        int32_t offset;
    };
    Unshare();
    std::vector<Item> items;
    items.reserve(size_t(count_));
    for (int i = 0; i < count_; ++i) {
        const auto [start, length] = Span(i);
        items.push_back({std::string_view(text_).substr(start, length), Offset(i)});
    }
    // A stable sort keeps names that compare equal in their former order, and their offsets travel
    // with them.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return platform::CompareNames(a.name, b.name) < 0; });
    // The items are views into text_, so the sorted text is built in a separate string and swapped
    // in only when every item has been copied.
    std::string text;
    text.reserve(text_.size());
    std::string offsets;
    offsets.reserve(offsets_.size());
    starts_.assign(1, 0);
    for (const Item& item : items) {
        text.append(item.name);
        text.append("\r\n");
        starts_.push_back(static_cast<uint32_t>(text.size()));
        unsigned char raw[4];
        PutInt32(raw, item.offset);
        offsets.append(reinterpret_cast<const char*>(raw), 4);
    }
    text_.swap(text);
    offsets_.swap(offsets);
}

int32_t TFMindex::EntryOffset(std::string_view name) const
{
    const int i = IndexOf(name);
    // -1 means either that the name is missing or that it has no record yet, as after
    // WriteFolderEntry adds it; callers treat both alike.
    return i < 0 ? -1 : Offset(i);
}

// On success raw begins with the record head, the block's size prefix already removed. With whole
// false it may hold more than the 12 bytes asked for, as ReadPayload can read ahead.
bool TFMindex::ReadRecordHead(int32_t offset, RecordHead& head, std::vector<unsigned char>& raw, bool whole)
{
    if (!manager_.ReadPayload(offset, whole ? -1 : RecordHeadSize, raw, head.payloadSize))
        return false;
    std::copy(raw.data(), raw.data() + 4, head.header);
    head.storedLength = GetInt32(raw.data() + 4);
    head.uncompressedLength = GetInt32(raw.data() + 8);
    // These lengths later size buffers and reads, so they are tested here first: none negative,
    // the stored bytes within the payload, a known coding, and a believable inflated size.
    if (head.storedLength < 0 || head.uncompressedLength < 0 ||
        int64_t(RecordHeadSize) + head.storedLength > head.payloadSize || head.header[3] > CodingZlib ||
        (head.header[3] == CodingZlib && !PlausibleInflatedSize(head.storedLength, head.uncompressedLength))) {
        manager_.NoteError(DbReadError);
        return false;
    }
    return true;
}

bool TFMindex::ReadRecordHead(int32_t offset, RecordHead& head)
{
    return ReadRecordHead(offset, head, ReadScratch(), false);
}

// The record's head and its stored bytes into raw.
bool TFMindex::ReadRecordData(int32_t offset, RecordHead& head, std::vector<unsigned char>& raw)
{
    if (!ReadRecordHead(offset, head, raw, false))
        return false;
    // Only what the first read did not bring is fetched. With 6000 stored bytes, need is 6012; if
    // raw already has 4092, the other 1920 are read from offset + 4092.
    const size_t need = RecordHeadSize + size_t(head.storedLength);
    if (raw.size() < need) {
        const size_t have = raw.size();
        raw.resize(need);
        return manager_.ReadAt(int64_t(offset) + int64_t(have), raw.data() + have, need - have);
    }
    return true;
}

int32_t TFMindex::StoredLengthOf(std::string_view name)
{
    const int32_t offset = EntryOffset(name);
    RecordHead head{};
    if (offset == -1 || !ReadRecordHead(offset, head))
        return 0;
    // The length as it lies in the file, so for a compressed entry it is not the size of the data.
    // 0 also stands for a missing name or an unreadable record.
    return head.storedLength;
}

int TFMindex::RecordType(std::string_view name)
{
    const int32_t offset = EntryOffset(name);
    RecordHead head{};
    if (offset == -1 || !ReadRecordHead(offset, head))
        return -1;
    return head.header[0];
}

bool TFMindex::LoadRecord(int32_t offset)
{
    RecordHead head{};
    std::vector<unsigned char>& raw = ReadScratch();
    // Data and offsets: the whole payload in one or two reads.
    if (!ReadRecordHead(offset, head, raw, true))
        return false;
    if (head.header[0] != RecordFolder) {
        // A folder part of a key that names an entry: never read data as names.
        manager_.NoteError(DbReadError);
        return false;
    }
    const unsigned char* stored = raw.data() + RecordHeadSize;
    const size_t storedLength = size_t(head.storedLength);
    if (head.header[3] == CodingZlib) {
        text_.resize(size_t(head.uncompressedLength));
        size_t produced = 0;
        const int rc = InflateBytes(stored, storedLength, text_.data(), text_.size(), produced, false);
        if (rc != 0) {
            platform::ShowMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK, nullptr);
            manager_.NoteError(DbReadError);
            return false;
        }
        // Inflating may yield less than the head claimed; the unused tail must not count as names.
        text_.resize(produced);
    } else {
        text_.assign(reinterpret_cast<const char*>(stored), storedLength);
    }
    // The stored text ends in a NUL that is not part of the names in memory; WriteFolderRecord
    // puts it back.
    const size_t nul = text_.find('\0');
    if (nul != std::string::npos)
        text_.resize(nul);
    // Each name ends in CR LF as the store writes them; other line ends
    // are read as a string list reads them and written back in that form.
    // The line starts wait until something needs them: a lookup counts lines.
    size_t n = 0;
    startsBuilt_ = false;
    if (!ScanLines(text_, nullptr, n)) {
        // These names are written into text_ with CR LF, so their starts are known at once and
        // need no later scan.
        const std::vector<std::string> names = SplitFolderNames(text_);
        text_.clear();
        starts_.assign(1, 0);
        for (const std::string& name : names) {
            text_ += name;
            text_ += "\r\n";
            starts_.push_back(static_cast<uint32_t>(text_.size()));
        }
        n = names.size();
        startsBuilt_ = true;
    }
    // Every name has an offset behind the data.
    if (int64_t(RecordHeadSize) + head.storedLength + 4 * int64_t(n) > head.payloadSize) {
        manager_.NoteError(DbReadError);
        return false;
    }
    // The offsets follow the stored bytes directly, in the same 4-byte form that offsets_ uses, so
    // they are copied without conversion. The check above guarantees that the payload holds 4 * n
    // bytes there.
    offsets_.assign(reinterpret_cast<const char*>(stored) + storedLength, 4 * n);
    count_ = static_cast<int>(n);
    unsigned char prefix[16];
    // ReadPayload strips the size prefix, so it is rebuilt as payload size plus its own 4 bytes to
    // match what TakeCached reads from the file.
    PutInt32(prefix, head.payloadSize + 4);
    std::memcpy(prefix + 4, raw.data(), RecordHeadSize);
    KeepInCache(prefix,
                std::string_view(reinterpret_cast<const char*>(raw.data()), RecordHeadSize + storedLength + 4 * n));
    return true;
}

bool TFMindex::ReadRecordAt(int32_t offset, TDataBuf& buffer, RecordHead& head)
{
    if (TakeCachedEntry(offset, buffer, head))
        return true;
    std::vector<unsigned char>& raw = ReadScratch();
    if (!ReadRecordData(offset, head, raw)) {
        buffer.Clear();
        return false;
    }
    // The header goes in first because its coding byte decides below whether the buffer must be
    // inflated.
    buffer.SetHeaderBytes(head.header);
    buffer.ReplaceData(raw.data() + RecordHeadSize, head.storedLength);
    buffer.SetUncompressedLength(head.uncompressedLength);
    platform::WipeBytes(raw.data(), raw.size()); // entry bytes stay in the buffer only
    if (buffer.Coding() == CodingZlib && buffer.DecompressBuf() != 0) {
        // The box has been shown; compressed bytes are never handed out as data.
        manager_.NoteError(DbReadError);
        buffer.Clear();
        return false;
    }
    // head still describes the record as stored while buffer now holds the inflated bytes; the
    // cache keeps both.
    KeepEntry(offset, head, buffer);
    return true;
}

bool TFMindex::TakeCachedEntry(int32_t offset, TDataBuf& buffer, RecordHead& head)
{
    TFolderCacheFile* cache = manager_.FolderCache();
    if (!cache)
        return false;
    const std::shared_ptr<const TEntryData> data = FolderCacheFindEntry(cache, offset);
    if (!data)
        return false;
    // As for folders: the bounds again, against this operation's state.
    if (int64_t(offset) - 4 + data->block > manager_.EndOfUsedSpace()) {
        FolderCacheErase(cache, offset);
        return false;
    }
    manager_.NoteRecordRead(offset, data->block);
    // The caller's head reports coding and lengths as in the file, while the buffer gets the
    // inflated bytes. Hence the separate header copy below, marked plain so that nothing inflates
    // them a second time.
    std::memcpy(head.header, data->header, 4);
    head.storedLength = data->storedLength;
    head.uncompressedLength = data->uncompressedLength;
    head.payloadSize = data->block - 4;
    unsigned char read[4];
    std::memcpy(read, data->header, 4);
    read[3] = CodingPlain; // as inflated
    buffer.SetHeaderBytes(read);
    buffer.ReplaceData(data->bytes.data(), static_cast<int32_t>(data->bytes.size()));
    buffer.SetUncompressedLength(data->uncompressedLength);
    return true;
}

void TFMindex::KeepEntry(int32_t offset, const RecordHead& head, const TDataBuf& buffer)
{
    TFolderCacheFile* cache = manager_.FolderCache();
    // Bytes marked for wiping are not kept; neither is a record of the open
    // operation, which a rollback would leave free with no release seen.
    if (!cache || buffer.Wipe() || head.header[0] != RecordEntry || head.storedLength <= 0 ||
        manager_.FreshRecord(offset))
        return;
    auto data = std::make_shared<TEntryData>();
    data->bytes.assign(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.StoredLength()));
    std::memcpy(data->header, head.header, 4);
    data->storedLength = head.storedLength;
    data->uncompressedLength = head.uncompressedLength;
    data->block = head.payloadSize + 4;
    FolderCachePutEntry(cache, offset, std::move(data));
}

const unsigned char* TFMindex::ReadFolderEntry(std::string_view name, TDataBuf* buffer)
{
    if (!buffer)
        return nullptr;
    const int32_t offset = EntryOffset(name);
    if (offset == -1)
        return nullptr;
    RecordHead head{};
    if (!ReadRecordAt(offset, *buffer, head))
        return nullptr;
    // The pointer belongs to buffer and lasts until the buffer is next changed.
    return buffer->Data();
}

// Unlike ReadRecordAt, this tests the head and finishes reading before it touches buffer, so a
// missing name, an empty record or a failed read leaves the caller's bytes alone. Only a failed
// inflate empties it.
int32_t TFMindex::ReadStoredEntry(std::string_view name, TDataBuf& buffer)
{
    const int32_t offset = EntryOffset(name);
    RecordHead head{};
    if (offset == -1)
        return 0;
    if (TakeCachedEntry(offset, buffer, head))
        return head.storedLength;
    std::vector<unsigned char>& raw = ReadScratch();
    if (!ReadRecordHead(offset, head, raw, false) || head.storedLength <= 0)
        return 0;
    const size_t need = RecordHeadSize + size_t(head.storedLength);
    if (raw.size() < need) {
        const size_t have = raw.size();
        raw.resize(need);
        if (!manager_.ReadAt(int64_t(offset) + int64_t(have), raw.data() + have, need - have))
            return 0;
    }
    buffer.SetHeaderBytes(head.header);
    buffer.ReplaceData(raw.data() + RecordHeadSize, head.storedLength);
    buffer.SetUncompressedLength(head.uncompressedLength);
    platform::WipeBytes(raw.data(), raw.size()); // entry bytes stay in the buffer only
    if (buffer.Coding() == CodingZlib && buffer.DecompressBuf() != 0) {
        manager_.NoteError(DbReadError);
        buffer.Clear();
        return 0;
    }
    KeepEntry(offset, head, buffer);
    return head.storedLength;
}

// Adds the name when it is new, otherwise redirects it. This changes memory only and does not
// release the record the old offset led to.
int32_t TFMindex::SetEntryOffset(std::string_view name, int32_t offset)
{
    if (name.empty())
        return -1;
    const int i = IndexOf(name);
    if (i < 0)
        Add(name, offset);
    else
        SetOffset(i, offset);
    return offset;
}

// Allocates and writes a record; -1 when either fails.
int32_t TFMindex::StoreRecord(const unsigned char* bytes, size_t size)
{
    // Leaves room for the size prefix the manager adds and keeps the casts to int32 in range.
    if (size > size_t(INT32_MAX) - 16) {
        manager_.NoteError(DbWriteError);
        return -1;
    }
    // The caller must hold an operation open. WriteBytes accepts only blocks allocated in the
    // current operation, and without an outer one AllocateBlock would commit by itself and the
    // write below would be refused.
    const int32_t offset = manager_.AllocateBlock(static_cast<int32_t>(size));
    if (offset == -1)
        return -1;
    return manager_.SeekTo(offset) && manager_.WriteBytes(bytes, static_cast<int32_t>(size)) ? offset : -1;
}

// Writes the folder as a new record and returns its offset, without telling the parent or the top
// record; SaveFolder does that.
int32_t TFMindex::WriteFolderRecord()
{
    TFileManager::TOperation operation(manager_);
    // Has to come before ownOffset_ changes, since it drops the cache entry filed under the old
    // offset.
    Unshare();
    if (ownOffset_ != -1)
        manager_.ReleaseBlock(ownOffset_);
    std::vector<unsigned char>& record = RecordScratch();
    // The NUL is stored and counted but is not part of the names in memory, so it is removed again
    // once the head is filled in. A folder holding only "ab" has uncompressed length 5.
    text_.push_back('\0');
    size_t stored = 0;
    unsigned char coding = CodingZlib;
    // The compressed bytes are placed behind the first 12 bytes, which are left free for the head.
    const int rc = DeflateBytes(text_.data(), text_.size(), record, RecordHeadSize, stored, false);
    if (rc != 0) {
        platform::CoreMessageBox(ZlibErrorText(rc), InflateCaption, platform::MB_OK);
        coding = CodingPlain; // written as it is
        stored = text_.size();
        if (record.size() < RecordHeadSize + stored)
            record.resize(RecordHeadSize + stored);
        std::memcpy(record.data() + RecordHeadSize, text_.data(), stored);
    }
    // Passed on instead of record.size(), as the scratch buffer may still be longer from an
    // earlier record.
    const size_t size = RecordHeadSize + stored + offsets_.size();
    if (record.size() < size)
        record.resize(size);
    record[0] = RecordFolder;
    record[1] = 0;
    record[2] = 0;
    record[3] = coding;
    PutInt32(record.data() + 4, static_cast<int32_t>(stored));
    PutInt32(record.data() + 8, static_cast<int32_t>(text_.size()));
    text_.pop_back();
    std::memcpy(record.data() + RecordHeadSize + stored, offsets_.data(), offsets_.size());
    ownOffset_ = StoreRecord(record.data(), size);
    if (ownOffset_ != -1 && manager_.FolderCache()) {
        unsigned char prefix[16];
        PutInt32(prefix, static_cast<int32_t>(size) + 4);
        std::memcpy(prefix + 4, record.data(), RecordHeadSize);
        auto data = std::make_shared<TFolderData>();
        // Copied, not moved, because this object may be edited further. The copy is handed to the
        // manager, which puts it into the cache only when the operation commits.
        data->text = text_;
        data->offsets = offsets_;
        data->starts = starts_;
        data->count = count_;
        std::memcpy(data->head, prefix, sizeof prefix);
        data->record.assign(reinterpret_cast<const char*>(record.data()), size);
        manager_.NoteFolderWritten(ownOffset_, std::move(data));
    }
    return ownOffset_;
}

int32_t TFMindex::SaveFolder()
{
    // The outermost operation covers the whole chain. Saving "b" inside "a" writes b, puts its new
    // offset into a, writes a, and last sets the top record; the header switches once, at the end,
    // so the file never shows half of it.
    TFileManager::TOperation operation(manager_);
    const int32_t offset = WriteFolderRecord();
    if (parent_) {
        parent_->SetEntryOffset(ownName_, offset);
        parent_->SaveFolder();
    } else {
        manager_.SetTopRecord(offset);
    }
    return offset;
}

int32_t TFMindex::WriteFolderEntry(std::string_view name, TDataBuf* buffer, bool save)
{
    TFileManager::TOperation operation(manager_);
    // The index stays valid to the end, as no name is added or removed before Delete. A null
    // buffer removes the name, even one that was added just above.
    int i = IndexOf(name);
    if (i < 0)
        i = Add(name, -1);
    // Releasing the old record before writing the new one does not lose it: a block from the file
    // on disk waits in the manager's pending list and is not reused until the operation has
    // committed.
    const int32_t old = Offset(i);
    if (old != -1)
        manager_.ReleaseBlock(old);
    int32_t result = -1;
    if (buffer) {
        // Starts from plain; the header, lengths and bytes are read from the buffer only after
        // CompressBuf, so they describe the same form of the data.
        buffer->SetHeader(RecordEntry, CodingPlain);
        buffer->CompressBuf();
        // An entry record holds no offsets: nothing reads them.
        std::vector<unsigned char>& record = RecordScratch();
        const size_t stored = size_t(buffer->StoredLength());
        const size_t size = RecordHeadSize + stored;
        if (record.size() < size)
            record.resize(size);
        std::copy(buffer->Header(), buffer->Header() + 4, record.begin());
        PutInt32(record.data() + 4, buffer->StoredLength());
        PutInt32(record.data() + 8, buffer->UncompressedLength());
        if (stored > 0)
            std::memcpy(record.data() + RecordHeadSize, buffer->Data(), stored);
        // -1 when allocation or writing failed. The name then stays with offset -1, and the
        // manager's error makes the commit roll the file back.
        result = StoreRecord(record.data(), size);
        // The scratch buffer outlives this call, so bytes marked for wiping are cleared from it as
        // soon as they are written.
        if (buffer->Wipe())
            platform::WipeBytes(record.data(), size);
        SetOffset(i, result);
    } else {
        // Only the name's own record is freed; a folder's records below stay
        // allocated until the file is packed.
        Delete(i);
    }
    // Without save the new offset is only in memory, and the caller has to save the folder within
    // the same operation, or the file's folder record still leads to the released block.
    if (save)
        SaveFolder();
    return result;
}

} // namespace core
