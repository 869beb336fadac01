#include "core/DbPath.h"

#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <utility>

#include "core/FileMan.h"
#include "platform/ByteText.h"
#include "platform/PrivateFile.h"
#include "platform/Secrets.h"

namespace core {

namespace {

// Opens the file and the folders on the key's way, acts on the last name
// inside the deepest folder and returns the operation's first error code.
// A folder that cannot be read stops the walk before anything is written.
template <class Act>
int WalkKey(const std::vector<std::string>& names, const std::string& fileName, Act&& act, bool create = true)
{
    TFileManager manager(fileName, create);
    TFileManager::TOperation operation(manager);
    std::vector<std::unique_ptr<TFMindex>> folders;
    folders.push_back(std::make_unique<TFMindex>(manager, nullptr, std::string_view()));
    for (size_t i = 0;; ++i) {
        if (!folders.back()->Loaded() || manager.ErrorCode() != DbOk)
            return manager.ErrorCode() != DbOk ? manager.ErrorCode() : DbReadError;
        if (i + 1 >= names.size())
            break;
        folders.push_back(std::make_unique<TFMindex>(manager, folders.back().get(), names[i]));
    }
    act(*folders.back(), names.back());
    const int code = operation.Finish(); // a write takes effect here
    while (!folders.empty())
        folders.pop_back(); // deepest first
    return code;
}

// Names that would corrupt a folder record are refused before anything is
// opened or created.
bool StorableKey(const std::vector<std::string>& names)
{
    if (names.size() > MaxKeyNames)
        return false;
    for (const std::string& name : names) {
        if (!IsStorableName(name))
            return false;
    }
    return true;
}

} // namespace

// Leading, trailing and doubled separators leave no trace: A FF FF B gives A and B.
std::vector<std::string> SplitKey(std::string_view key)
{
    std::vector<std::string> names;
    size_t i = 0;
    while (i <= key.size()) {
        size_t next = key.find(KeySeparator, i);
        if (next == std::string_view::npos)
            next = key.size();
        if (next > i)
            names.emplace_back(key.substr(i, next - i));
        i = next + 1;
    }
    return names;
}

std::string JoinKey(const std::vector<std::string>& names)
{
    std::string key;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            key += KeySeparator;
        key += names[i];
    }
    return key;
}

bool IsStorableName(std::string_view name)
{
    // The explicit length 4 is needed because the set begins with a NUL, which would otherwise end
    // it at once.
    return name.find_first_of(std::string_view("\0\r\n\xFF", 4)) == std::string_view::npos;
}

int WriteDbEntry(std::string_view key, TDataBuf* buffer, const std::string& fileName)
{
    const std::vector<std::string> names = SplitKey(key);
    if (names.empty())
        return DbOk;
    if (!StorableKey(names))
        return DbWriteError;
    return WalkKey(names, fileName, [buffer](TFMindex& folder, const std::string& last) {
        // true saves the folder and its parents, creating the missing ones.
        folder.WriteFolderEntry(last, buffer, true);
    });
}

int WriteDbEntryNamed(std::string_view folderKey, const std::function<std::string(const TFMindex&)>& choose,
                      TDataBuf* buffer, const std::string& fileName, std::string* written)
{
    std::vector<std::string> names = SplitKey(folderKey);
    if (written)
        written->clear();
    if (names.empty() || names.size() >= MaxKeyNames || !StorableKey(names))
        return DbWriteError;
    names.emplace_back(); // the entry's place; its name is chosen in the walk
    std::string chosen;
    bool storable = true;
    int code = WalkKey(names, fileName, [&](TFMindex& folder, const std::string&) {
        chosen = choose(folder);
        storable = IsStorableName(chosen);
        if (!chosen.empty() && storable)
            folder.WriteFolderEntry(chosen, buffer, true);
    });
    if (code == DbOk && !storable)
        code = DbWriteError;
    else if (code == DbOk && chosen.empty())
        code = DbNameTaken;
    if (written)
        *written = chosen;
    return code;
}

int ReadDbEntry(std::string_view key, TDataBuf& buffer, const std::string& fileName)
{
    const std::vector<std::string> names = SplitKey(key);
    if (names.empty())
        return DbOk;
    if (names.size() > MaxKeyNames)
        return DbReadError;
    try {
        return WalkKey(
            names, fileName,
            [&buffer](TFMindex& folder, const std::string& last) { folder.ReadStoredEntry(last, buffer); }, false);
    } catch (const platform::DbFileError&) {
        // A read creates no file: a missing one holds nothing. The name is
        // looked at only now, so a read of an existing file costs no lstat.
        if (!platform::PathTaken(fileName))
            return DbOk;
        throw;
    }
}

int ReadDbStrings(platform::TStringList& list, std::string_view key, const std::string& fileName)
{
    list.Clear();
    TDataBuf buffer;
    const int code = ReadDbEntry(key, buffer, fileName);
    const std::string bytes = buffer.Bytes();
    // Text counts up to the first NUL; without one, find gives npos and substr takes everything.
    list.SetText(std::string_view(bytes).substr(0, bytes.find('\0')));
    return code;
}

int WriteDbStrings(std::string_view key, const platform::TStringList* list, const std::string& fileName)
{
    if (!list)
        return WriteDbEntry(key, nullptr, fileName);
    const std::string text = list->Text();
    TDataBuf buffer(text.data(), static_cast<int32_t>(text.size()));
    return WriteDbEntry(key, &buffer, fileName);
}

int WriteDbSecretEntry(std::string_view key, TDataBuf* buffer, const std::string& fileName)
{
    const std::vector<std::string> names = SplitKey(key);
    if (names.empty())
        return DbOk;
    if (!StorableKey(names))
        return DbWriteError;
    if (buffer)
        buffer->SetWipe(true);
    return WalkKey(names, fileName, [buffer](TFMindex& folder, const std::string& last) {
        folder.Manager().WipeReleasedAtCommit();
        folder.WriteFolderEntry(last, buffer, true);
    });
}

int WriteDbSecretStrings(std::string_view key, const platform::TStringList* list, const std::string& fileName)
{
    if (!list)
        return WriteDbSecretEntry(key, nullptr, fileName);
    std::string text = list->Text();
    TDataBuf buffer(text.data(), static_cast<int32_t>(text.size()));
    platform::WipeBytes(text.data(), text.size());
    return WriteDbSecretEntry(key, &buffer, fileName);
}

// The error code is dropped, so a failed read looks like nothing stored. The caller's buffer is
// replaced in either case.
bool ReadDbBuf(std::string_view key, TDataBuf* buffer, const std::string& fileName)
{
    TDataBuf read;
    ReadDbEntry(key, read, fileName);
    if (buffer)
        buffer->SetData(read.Data(), read.StoredLength());
    return read.StoredLength() != 0;
}

bool ReadDbList(std::string_view key, platform::TStringList* list, const std::string& fileName)
{
    if (!list) {
        // Only whether a line is there: a folder's names are counted, not copied.
        const std::vector<std::string> names = SplitKey(key);
        if (names.empty() || names.size() > MaxKeyNames || !platform::PathTaken(fileName))
            return false;
        bool any = false;
        WalkKey(names, fileName, [&any](TFMindex& folder, const std::string& last) {
            if (folder.RecordType(last) == RecordFolder) {
                TFMindex child(folder.Manager(), &folder, last);
                any = child.Loaded() && child.Count() > 0;
                return;
            }
            TDataBuf buffer;
            folder.ReadStoredEntry(last, buffer);
            any = buffer.StoredLength() > 0 && buffer.Data()[0] != '\0';
        });
        return any;
    }
    platform::TStringList read;
    ReadDbStrings(read, key, fileName);
    *list = std::move(read); // the list is left as it was when the read throws
    return list->Count() >= 1;
}

int RenameDbEntry(std::string_view key, std::string_view newName, const std::string& fileName)
{
    const std::vector<std::string> names = SplitKey(key);
    if (names.empty())
        return DbOk;
    if (!StorableKey(names) || !IsStorableName(newName))
        return DbWriteError;
    bool taken = false;
    const int code = WalkKey(names, fileName, [newName, &taken](TFMindex& folder, const std::string& last) {
        const int i = folder.IndexOf(last);
        if (i < 0)
            return;
        // Two entries under one name would hide one of them from every lookup.
        const int other = folder.IndexOf(newName);
        if (other >= 0 && other != i) {
            taken = true;
            return;
        }
        folder.SetName(i, newName);
        folder.SaveFolder();
    });
    return code == DbOk && taken ? DbNameTaken : code;
}

int RenameDbEntryTrimmed(std::string_view key, std::string_view newName, const std::string& fileName)
{
    return RenameDbEntry(platform::TrimText(key), newName, fileName);
}

} // namespace core
