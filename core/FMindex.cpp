#include "core/FMindex.h"

#include <algorithm>
#include <climits>

#include "core/FileManBytes.h"
#include "platform/Names.h"

namespace core {

namespace {

constexpr int32_t RecordHeadSize = 12;

// Deflate never expands more than 1032 to 1; a larger claim is damage, and
// must not become an allocation.
bool PlausibleInflatedSize(int32_t stored, int32_t uncompressed)
{
    return int64_t(uncompressed) <= int64_t(stored) * 1032 + 64;
}

std::string_view UpToNul(std::string_view data)
{
    const size_t nul = data.find('\0');
    return nul == std::string_view::npos ? data : data.substr(0, nul);
}

size_t CountLines(std::string_view text)
{
    size_t lines = 0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] != '\r' && text[i] != '\n')
            ++i;
        ++lines;
        if (i < text.size())
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    }
    return lines;
}

} // namespace

std::string FolderText(const TFMindex& folder)
{
    std::string text;
    for (int i = 0; i < folder.Count(); ++i) {
        text += folder.Name(i);
        text += "\r\n";
    }
    text += '\0';
    return text;
}

std::vector<std::string> SplitFolderNames(std::string_view data)
{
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
    : manager_(manager), parent_(parent), ownName_(name)
{
    int32_t offset = -1;
    if (parent_ && !ownName_.empty()) {
        offset = parent_->EntryOffset(ownName_);
    } else if (manager_.RootOffset() == -1) {
        // A file without a root block gets one now, holding "no top folder".
        const int32_t root = manager_.AllocateBlock(4);
        if (root != -1 && !(manager_.SeekTo(root) && manager_.WriteInt32(-1)))
            loaded_ = false;
        if (root == -1)
            loaded_ = false;
    } else {
        if (!(manager_.SeekTo(manager_.RootOffset()) && manager_.ReadInt32(offset))) {
            loaded_ = false;
            offset = -1;
        }
    }
    ownOffset_ = offset;
    if (offset != -1 && !LoadRecord(offset)) {
        loaded_ = false;
        names_.clear();
    }
}

int TFMindex::IndexOf(std::string_view name) const
{
    for (size_t i = 0; i < names_.size(); ++i) {
        if (platform::SameName(names_[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

int TFMindex::Add(std::string_view name, int32_t offset)
{
    names_.push_back({std::string(name), offset});
    return Count() - 1;
}

void TFMindex::Delete(int i) { names_.erase(names_.begin() + i); }

void TFMindex::Sort()
{
    std::stable_sort(names_.begin(), names_.end(), [](const Item& a, const Item& b) {
        return platform::CompareNames(a.name, b.name) < 0;
    });
}

int32_t TFMindex::EntryOffset(std::string_view name) const
{
    const int i = IndexOf(name);
    return i < 0 ? -1 : names_[size_t(i)].offset;
}

bool TFMindex::ReadRecordHead(int32_t offset, RecordHead& head)
{
    if (!manager_.PayloadFits(offset, RecordHeadSize, &head.payloadSize))
        return false;
    unsigned char raw[RecordHeadSize];
    if (!(manager_.SeekTo(offset) && manager_.ReadBytes(raw, RecordHeadSize)))
        return false;
    std::copy(raw, raw + 4, head.header);
    head.storedLength = GetInt32(raw + 4);
    head.uncompressedLength = GetInt32(raw + 8);
    if (head.storedLength < 0 || head.uncompressedLength < 0 ||
        int64_t(RecordHeadSize) + head.storedLength > head.payloadSize || head.header[3] > CodingZlib ||
        (head.header[3] == CodingZlib && !PlausibleInflatedSize(head.storedLength, head.uncompressedLength))) {
        manager_.NoteError(DbReadError);
        return false;
    }
    return true;
}

int32_t TFMindex::StoredLengthOf(std::string_view name)
{
    const int32_t offset = EntryOffset(name);
    RecordHead head{};
    if (offset == -1 || !ReadRecordHead(offset, head))
        return 0;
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
    TDataBuf data;
    RecordHead head{};
    if (!ReadRecordAt(offset, data, true, head))
        return false;
    const std::string_view text = UpToNul(
        std::string_view(reinterpret_cast<const char*>(data.Data()), size_t(data.StoredLength())));
    // Every name has an offset behind the data; count before building names.
    const size_t n = CountLines(text);
    const int64_t needed = int64_t(RecordHeadSize) + head.storedLength + 4 * int64_t(n);
    if (needed > head.payloadSize) {
        manager_.NoteError(DbReadError);
        return false;
    }
    std::vector<unsigned char> raw(4 * n + 1);
    if (n > 0 && !(manager_.SeekTo(int64_t(offset) + RecordHeadSize + head.storedLength) &&
                   manager_.ReadBytes(raw.data(), static_cast<int32_t>(4 * n))))
        return false;
    std::vector<std::string> names = SplitFolderNames(text);
    names_.clear();
    names_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        names_.push_back({std::move(names[i]), GetInt32(raw.data() + 4 * i)});
    return true;
}

bool TFMindex::ReadRecordAt(int32_t offset, TDataBuf& buffer, bool mustBeFolder, RecordHead& head)
{
    if (!ReadRecordHead(offset, head)) {
        buffer.Clear();
        return false;
    }
    if (mustBeFolder && head.header[0] != RecordFolder) {
        // A folder part of a key that names an entry: never read data as names.
        manager_.NoteError(DbReadError);
        return false;
    }
    buffer.SetHeaderBytes(head.header);
    buffer.ReplaceData(nullptr, head.storedLength);
    buffer.SetUncompressedLength(head.uncompressedLength);
    if (head.storedLength > 0 && !manager_.ReadBytes(buffer.Data(), head.storedLength)) {
        buffer.Clear();
        return false;
    }
    if (buffer.Coding() == CodingZlib && buffer.DecompressBuf() != 0) {
        // The box has been shown; compressed bytes are never handed out as data.
        manager_.NoteError(DbReadError);
        buffer.Clear();
        return false;
    }
    return true;
}

const unsigned char* TFMindex::ReadFolderEntry(std::string_view name, TDataBuf* buffer)
{
    if (!buffer)
        return nullptr;
    const int32_t offset = EntryOffset(name);
    if (offset == -1)
        return nullptr;
    RecordHead head{};
    if (!ReadRecordAt(offset, *buffer, false, head))
        return nullptr;
    return buffer->Data();
}

int32_t TFMindex::SetEntryOffset(std::string_view name, int32_t offset)
{
    if (name.empty())
        return -1;
    const int i = IndexOf(name);
    if (i < 0)
        Add(name, offset);
    else
        names_[size_t(i)].offset = offset;
    return offset;
}

bool TFMindex::WriteRecord(int32_t offset, const TDataBuf& data)
{
    const size_t stored = size_t(data.StoredLength());
    std::vector<unsigned char> raw(RecordHeadSize + stored + 4 * names_.size());
    std::copy(data.Header(), data.Header() + 4, raw.begin());
    PutInt32(raw.data() + 4, data.StoredLength());
    PutInt32(raw.data() + 8, data.UncompressedLength());
    if (stored > 0)
        std::copy(data.Data(), data.Data() + stored, raw.begin() + RecordHeadSize);
    for (size_t i = 0; i < names_.size(); ++i)
        PutInt32(raw.data() + RecordHeadSize + stored + 4 * i, names_[i].offset);
    return manager_.SeekTo(offset) && manager_.WriteBytes(raw.data(), static_cast<int32_t>(raw.size()));
}

// Allocates and writes a record for data; -1 when either fails.
int32_t TFMindex::StoreRecord(const TDataBuf& data)
{
    const int64_t size = RecordHeadSize + int64_t(data.StoredLength()) + 4 * int64_t(names_.size());
    if (size > INT32_MAX - 16) {
        manager_.NoteError(DbWriteError);
        return -1;
    }
    const int32_t offset = manager_.AllocateBlock(static_cast<int32_t>(size));
    if (offset == -1)
        return -1;
    return WriteRecord(offset, data) ? offset : -1;
}

int32_t TFMindex::WriteFolderRecord()
{
    if (ownOffset_ != -1)
        manager_.ReleaseBlock(ownOffset_);
    const std::string text = FolderText(*this);
    TDataBuf data(text.data(), static_cast<int32_t>(text.size()));
    data.SetHeader(RecordFolder, CodingPlain);
    data.CompressBuf();
    ownOffset_ = StoreRecord(data);
    return ownOffset_;
}

void TFMindex::WriteRootPayload(int32_t offset)
{
    const int32_t root = manager_.RootOffset();
    if (root == -1) {
        manager_.NoteError(DbWriteError);
        return;
    }
    if (manager_.SeekTo(root))
        manager_.WriteInt32(offset);
}

int32_t TFMindex::SaveFolder()
{
    const int32_t offset = WriteFolderRecord();
    if (parent_) {
        parent_->SetEntryOffset(ownName_, offset);
        parent_->SaveFolder();
    } else {
        WriteRootPayload(offset);
    }
    return offset;
}

int32_t TFMindex::WriteFolderEntry(std::string_view name, TDataBuf* buffer, bool save)
{
    int i = IndexOf(name);
    if (i < 0)
        i = Add(name, -1);
    const int32_t old = names_[size_t(i)].offset;
    if (old != -1)
        manager_.ReleaseBlock(old);
    int32_t result = -1;
    if (buffer) {
        buffer->SetHeader(RecordEntry, CodingPlain);
        buffer->CompressBuf();
        // The record carries the folder's offsets as they stand, its own old one included.
        result = StoreRecord(*buffer);
        names_[size_t(i)].offset = result;
    } else {
        // Only the name's own record is freed; a folder's records below stay
        // allocated until the file is packed.
        Delete(i);
    }
    if (save)
        SaveFolder();
    return result;
}

} // namespace core
